// Runs one task per thread, the calling thread among them, and waits for all.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace vk {

// Runs task(0) .. task(count - 1), on up to `count` threads, the calling one
// among them, and returns when all are done.
inline void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& task)
{
    std::vector<std::thread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t t = 1; t < count; ++t)
        threads.emplace_back(task, t);
    if (count > 0)
        task(0);
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace vk
