#pragma once

#include "protocol/StitchResult.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiltwise {

// Nothing while the job goes on; else the reason it ends.
using StageOutcome = std::optional<protocol::StitchResult>;

// What a stage is given while it runs.
class StageRun {
public:
    StageRun(const std::atomic<bool>& stop, std::function<void(double)> moved)
        : m_stop(stop)
        , m_moved(std::move(moved))
    {
    }

    // Raised when the job is to end: long work polls it and ends as soon as it can, leaving nothing.
    bool StopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    const std::atomic<bool>& StopFlag() const { return m_stop; }
    // How much of the stage's work is done (0 to 1): the bar moves within the stage's share.
    void Progress(double done) const { m_moved(done); }

private:
    const std::atomic<bool>& m_stop;
    std::function<void(double)> m_moved;
};

// One step of a stitch: an outside tool or work in this process.
class Stage {
public:
    Stage(std::string name, int share)
        : m_name(std::move(name))
        , m_share(share)
    {
    }
    virtual ~Stage() = default;

    // Who ended the job when the stage failed ("cpfind", "render").
    const std::string& Name() const { return m_name; }
    // Its part of the progress bar, in percent; 0 reports nothing after it.
    int Share() const { return m_share; }

    virtual StageOutcome Run(const StageRun& run) = 0;
    // Whether what it made holds up: the tools often exit 0 on bad input.
    virtual StageOutcome Check() = 0;

private:
    std::string m_name;
    int m_share;
};

// A stage of this process's own work.
class InProcessStage : public Stage {
public:
    using Work = std::function<StageOutcome(const StageRun&)>;
    using Checker = std::function<StageOutcome()>;

    InProcessStage(std::string name, int share, Work work, Checker check)
        : Stage(std::move(name), share)
        , m_work(std::move(work))
        , m_check(std::move(check))
    {
    }

    StageOutcome Run(const StageRun& run) override { return m_work(run); }
    StageOutcome Check() override { return m_check(); }

private:
    Work m_work;
    Checker m_check;
};

using Stages = std::vector<std::unique_ptr<Stage>>;

// Runs and checks `stages` in order, the bar going from `start` through each one's share, each
// percent reported once; `stop` raised ends the job between stages as stopped. The first failure's
// reason, else nothing.
StageOutcome RunStages(const Stages& stages, const std::atomic<bool>& stop, int start,
                       const std::function<void(int percent)>& report);

}  // namespace quiltwise
