/*
 * Each lane keeps a generation counter, and every claim on a lane makes a new token for it. A
 * thread-local pointer names the token of the work running on this thread. mayChangeControls asks
 * that token whether it is superseded. Background tasks are counted so that waitForAll can block
 * until every detached thread has finished.
 */
#include "ui/tasks.h"

#include <thread>
#include <utility>

namespace kestrune::ui {

namespace {
thread_local const TaskToken* currentWork = nullptr;
}  // namespace

void TaskLanes::startBackgroundTask(Lane lane, TaskRoutine routine) {
    // The claim happens on the calling thread before the thread starts, so a later claim on the
    // same lane already counts against this task.
    const TaskToken token = claim(lane);
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    std::thread([this, token, routine = std::move(routine)] {
        // Points at the lambda's own copy of the token, which lives as long as the thread.
        currentWork = &token;
        routine(token);
        currentWork = nullptr;
        // Notify under the lock: once waitForAll() sees zero, this thread no
        // longer touches the lanes object.
        std::lock_guard lock(mutex_);
        --running_;
        idle_.notify_all();
    }).detach();
}

TaskToken TaskLanes::claim(Lane lane) {
    auto& generation = generations_[static_cast<int>(lane)];
    // The token gets the incremented value: a counter at 3 returns 3 from fetch_add, and the token
    // holds 4.
    return TaskToken(&generation, generation.fetch_add(1, std::memory_order_acq_rel) + 1, lane);
}

void TaskLanes::waitForAll() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

int TaskLanes::runningTasks() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// The previous current work is saved and restored by the destructor, so scopes nest.
LaneScope::LaneScope(TaskLanes& tasks, Lane lane) : token_(tasks.claim(lane)), interrupted_(currentWork) {
    currentWork = &token_;
}

LaneScope::~LaneScope() { currentWork = interrupted_; }

// Event handling runs with no current work, so mayChangeControls is true inside it.
EventScope::EventScope() : interrupted_(currentWork) { currentWork = nullptr; }

EventScope::~EventScope() { currentWork = interrupted_; }

const TaskToken* currentTask() { return currentWork; }

bool mayChangeControls() { return currentWork == nullptr || !currentWork->superseded(); }

}  // namespace kestrune::ui
