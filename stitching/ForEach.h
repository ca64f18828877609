#pragma once

#include <functional>

namespace stitching {

// Runs work(0) .. work(count - 1) on up to `threads` threads, the calling one among them; each
// index once. Returns when all have ended. `done`, when given, is told on the calling thread after
// each piece it finished how many have ended in all.
void ForEach(int count, int threads, const std::function<void(int)>& work,
             const std::function<void(int ended)>& done = {});

}  // namespace stitching
