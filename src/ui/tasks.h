// Tasks: work of a lane (listing or detail) that a newer piece of work of the
// same lane supersedes - never kills.
//
// Two lanes, each an atomic generation number:
//   * listing: searches and listing pages;
//   * detail:  the book detail loader.
// Work takes its lane in one of two ways: as a background task (a routine on
// a detached std::thread, startBackgroundTask) or in place, on the calling
// thread, for as long as a LaneScope lives (a search runs on the window
// thread and handles pending messages; an event handled inside that may start
// another search, which takes the lane from the first).
//
// Work whose generation is no longer its lane's newest is superseded: its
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

    // Advances the lane (superseding its running work) and runs routine on a
    // new detached thread. Never waits for an older task.
    void startBackgroundTask(Lane lane, TaskRoutine routine);
    // Advances the lane and returns the new generation's token.
    TaskToken claim(Lane lane);

    // Blocks until no task started here is running.
    void waitForAll();
    int runningTasks() const;

private:
    std::array<std::atomic<std::uint64_t>, 2> generations_{};
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

// Work of a lane done in place on this thread: the lane is claimed when the
// scope opens, and until it closes this thread's control changes are judged
// by the new token. Scopes nest; closing one puts back the work it
// interrupted, which by then may be superseded.
class LaneScope {
public:
    LaneScope(TaskLanes& tasks, Lane lane);
    ~LaneScope();
    LaneScope(const LaneScope&) = delete;
    LaneScope& operator=(const LaneScope&) = delete;

    const TaskToken& token() const { return token_; }
    bool superseded() const { return token_.superseded(); }

private:
    TaskToken token_;
    const TaskToken* interrupted_;
};

// A window event handled on this thread: the handler is the user's act, not
// part of the work it interrupted, so for its duration no work is current
// here (its changes are never refused because that work is superseded).
class EventScope {
public:
    EventScope();
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    const TaskToken* interrupted_;
};

// The work of a lane current on this thread (a background task, or the
// innermost LaneScope); nullptr when none (an event handler, a command's
// own steps).
const TaskToken* currentTask();
// False when the work current on this thread is superseded: the controls
// call this before every change and refuse it when false.
bool mayChangeControls();

}  // namespace kestrune::ui
