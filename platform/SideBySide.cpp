#include "platform/SideBySide.h"

#include <exception>
#include <system_error>
#include <thread>

void RunSideBySide(const std::vector<std::function<void()>>& tasks) {
    std::vector<std::exception_ptr> errors(tasks.size());
    auto run = [&tasks, &errors](std::size_t iTask) {
        try {
            tasks[iTask]();
        } catch (...) {
            errors[iTask] = std::current_exception();
        }
    };
    std::vector<std::size_t> aiLeftOver;
    {
        std::vector<std::jthread> threads;
        threads.reserve(tasks.size());
        for (std::size_t iTask = 1; iTask < tasks.size(); ++iTask) {
            try {
                threads.emplace_back(run, iTask);
            } catch (const std::system_error&) {
                aiLeftOver.push_back(iTask);
            }
        }
        if (!tasks.empty()) {
            run(0);
        }
        for (const std::size_t iTask : aiLeftOver) {
            run(iTask);
        }
    } // joins
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}
