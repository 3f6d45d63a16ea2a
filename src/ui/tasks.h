// Background tasks: a routine on a detached std::thread, superseded - never
// killed - by a newer task of its lane.
//
// Two lanes, each an atomic generation number:
//   * listing: searches and listing pages (window handlers advance it too);
//   * detail:  the book detail loader.
// A task whose generation is no longer its lane's newest is superseded: its
// transfers abort (hand abortPredicate() to the HTTP calls), and the controls
// refuse its changes, so it stops changing the window before its next change
// even if it does not look. It should still check superseded() in its loops
// and return early.
//
// The window thread never waits for a task. Headless commands and tests wait
// for every task with waitForAll() before they read the outcome.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kestrune::ui {

enum class Lane { listing = 0, detail = 1 };

class TaskToken {
public:
    TaskToken(const std::atomic<std::uint64_t>* laneGeneration, std::uint64_t generation, Lane lane)
        : laneGeneration_(laneGeneration), generation_(generation), lane_(lane) {}

    // A newer task (or a window handler) has taken the lane.
    bool superseded() const { return laneGeneration_->load(std::memory_order_acquire) != generation_; }
    // For HTTP transfers: true once the transfer should be aborted.
    std::function<bool()> abortPredicate() const {
        TaskToken copy = *this;
        return [copy] { return copy.superseded(); };
    }
    Lane lane() const { return lane_; }
    std::uint64_t generation() const { return generation_; }

private:
    const std::atomic<std::uint64_t>* laneGeneration_;
    std::uint64_t generation_;
    Lane lane_;
};

using TaskRoutine = std::function<void(const TaskToken&)>;

class TaskLanes {
public:
    TaskLanes() = default;
    TaskLanes(const TaskLanes&) = delete;
    TaskLanes& operator=(const TaskLanes&) = delete;

    // Advances the lane (superseding its running task) and runs routine on a
    // new detached thread. Never waits for an older task.
    void startBackgroundTask(Lane lane, TaskRoutine routine);
    // Advances the lane without starting a task: a window handler that takes
    // the lane over (a search supersedes a listing still running).
    void advance(Lane lane);
    // The token a routine running now on the window thread can hand to its
    // transfers: it is superseded once the lane advances again.
    TaskToken currentToken(Lane lane) const;

    // Blocks until no task started here is running.
    void waitForAll();
    int runningTasks() const;

private:
    std::array<std::atomic<std::uint64_t>, 2> generations_{};
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

// The token of the background task running on this thread; nullptr on a
// thread that is not a background task (the window thread, a command's
// thread).
const TaskToken* currentTask();
// False when this thread is a superseded background task: the controls call
// this before every change and refuse it when false.
bool mayChangeControls();

}  // namespace kestrune::ui
