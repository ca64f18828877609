#pragma once

#include <string>

namespace platform {

// Starting a program and waiting for its end, behind an interface so tests can stand in a fake.
class Processes {
public:
    virtual ~Processes() = default;

    // Starts the executable at `path` (file system bytes) with no arguments but argv[0], this
    // process's environment and working folder, and no descriptors but 0, 1 and 2.
    // Returns the child's id, or 0 when it could not be started.
    virtual int Start(const std::string& path) = 0;
    // Waits without a time-out until child `id` has ended, however it ended, and reaps it so no
    // zombie is left. Returns at once for 0.
    virtual void Wait(int id) = 0;
};

// The real thing: posix_spawn and waitpid. Holds no state; safe to use from any thread.
class PosixProcesses : public Processes {
public:
    int Start(const std::string& path) override;
    void Wait(int id) override;
};

}  // namespace platform
