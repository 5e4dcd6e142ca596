// Bounded side-by-side runs on worker threads.
#include "AtOnce.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void RunAtOnce(std::size_t count, std::size_t limit, const std::function<void(std::size_t)>& run) {
    std::atomic<std::size_t> next{0};
    const auto work = [&next, count, &run] {
        for (std::size_t item; (item = next.fetch_add(1)) < count;) {
            run(item);
        }
    };
    const std::size_t workers = count < limit ? count : (limit ? limit : 1);
    // The caller's thread is one of the workers.
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads started so far, and this one, share the items
        }
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
}
