#pragma once

#include <functional>
#include <vector>

// Runs the tasks at the same time: the first on the calling thread, each other on a thread of its
// own, and returns once all are done. A task whose thread cannot be started (the limit on
// processes and threads) runs on the calling thread after the first. Rethrows the first exception
// a task threw, in the tasks' order, once every task has ended.
void RunSideBySide(const std::vector<std::function<void()>>& tasks);
