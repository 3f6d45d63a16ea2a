#include "ui/tasks.h"

#include <thread>
#include <utility>

namespace kestrune::ui {

namespace {
thread_local const TaskToken* runningTask = nullptr;
}  // namespace

void TaskLanes::startBackgroundTask(Lane lane, TaskRoutine routine) {
    auto& generation = generations_[static_cast<int>(lane)];
    const TaskToken token(&generation, generation.fetch_add(1, std::memory_order_acq_rel) + 1, lane);
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    std::thread([this, token, routine = std::move(routine)] {
        runningTask = &token;
        routine(token);
        runningTask = nullptr;
        // Notify under the lock: once waitForAll() sees zero, this thread no
        // longer touches the lanes object.
        std::lock_guard lock(mutex_);
        --running_;
        idle_.notify_all();
    }).detach();
}

void TaskLanes::advance(Lane lane) {
    generations_[static_cast<int>(lane)].fetch_add(1, std::memory_order_acq_rel);
}

TaskToken TaskLanes::currentToken(Lane lane) const {
    const auto& generation = generations_[static_cast<int>(lane)];
    return TaskToken(&generation, generation.load(std::memory_order_acquire), lane);
}

void TaskLanes::waitForAll() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

int TaskLanes::runningTasks() const {
    std::lock_guard lock(mutex_);
    return running_;
}

const TaskToken* currentTask() { return runningTask; }

bool mayChangeControls() { return runningTask == nullptr || !runningTask->superseded(); }

}  // namespace kestrune::ui
