#pragma once

#include "tests/support/TestSupport.h"

#include <filesystem>

// The tool runner threads of this process, by the name they give themselves.
inline int RunnerThreads()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (testing_support::ReadFile(task.path() / "comm") == "tool runner\n")
            ++count;
    }
    return count;
}
