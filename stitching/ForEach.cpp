/*
 * Hands out indexes from one shared counter, so threads that draw quick pieces take more of them.
 */
#include "stitching/ForEach.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace stitching {

void ForEach(int count, int threads, const std::function<void(int)>& work, const std::function<void(int ended)>& done)
{
    std::atomic<int> next{0};
    std::atomic<int> ended{0};
    const auto worker = [&](bool caller) {
        for (int index = next++; index < count; index = next++) {
            work(index);
            const int all = ++ended;
            if (caller && done)
                done(all);
        }
    };
    // Declared after the counters and worker, so its destructor joins the helpers before what they
    // refer to goes away.
    std::vector<std::jthread> helpers;
    for (int i = 1; i < std::min(threads, count); ++i)
        helpers.emplace_back(worker, false);
    worker(true);
}

}  // namespace stitching
