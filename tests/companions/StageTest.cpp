/*
 * Checks how quiltwise::RunStages drives a list of stages: in order, each moving the bar by its
 * share, until one fails or a stop is requested. Runs builds the stages and shares its records and
 * the stop flag between them and the test. An empty outcome means success, so a test either
 * expects none or looks at the reason in it.
 */
#include "companions/quiltwise/Stage.h"

#include <gtest/gtest.h>

namespace {

using protocol::Reason;
using protocol::StitchResult;
using quiltwise::InProcessStage;
using quiltwise::StageOutcome;
using quiltwise::StageRun;

// The stage callbacks hold a pointer to this object, so it must stay where it is once Add has been
// called.
struct Runs {
    std::vector<std::string> ran;
    std::vector<int> reported;
    std::atomic<bool> stop = false;
    quiltwise::Stages stages;

    void Add(const std::string& name, int share, InProcessStage::Work work = {}, InProcessStage::Checker check = {})
    {
        stages.push_back(std::make_unique<InProcessStage>(
            name, share,
            [this, name, work](const StageRun& run) {
                // Noted before the work runs, so a stage that fails is still in the list.
                ran.push_back(name);
                return work ? work(run) : StageOutcome();
            },
            check ? check : [] { return StageOutcome(); }));
    }

    StageOutcome Run(int start = 0)
    {
        return quiltwise::RunStages(stages, stop, start, [this](int percent) { reported.push_back(percent); });
    }
};

TEST(RunStages, MovesTheBarThroughEachSharePercentByPercentAndOnlyForward)
{
    Runs runs;
    runs.Add("first", 10);
    runs.Add("quiet", 0);
    runs.Add("steps", 20, [](const StageRun& run) {
        // The share starts at 5 + 10 = 15, so 0.1 gives 17, 0.5 gives 25 and 2.0 is held at 35.
        for (const double done : {0.0, 0.1, 0.12, 0.5, 0.4, 2.0})
            run.Progress(done);
        return StageOutcome();
    });
    EXPECT_FALSE(runs.Run(5));
    EXPECT_EQ(runs.ran, (std::vector<std::string>{"first", "quiet", "steps"}));
    // 0.12 of 20 is no new percent; 0.4 after 0.5 does not move back; done beyond 1 stays in the share.
    EXPECT_EQ(runs.reported, (std::vector<int>{15, 17, 25, 35}));
}

TEST(RunStages, TheFirstFailureEndsTheJobWithItsReason)
{
    const StitchResult broken{Reason::ToolFailed, "render", {}};
    const StitchResult junk{Reason::NoOverlap, "a.jpg", "b.jpg"};
    struct Case {
        const char* comment;
        InProcessStage::Work work;
        InProcessStage::Checker check;
        StitchResult reason;
    };
    const Case cases[] = {
        {"its work fails", [&](const StageRun&) { return StageOutcome(broken); }, {}, broken},
        {"what it made does not hold up", {}, [&] { return StageOutcome(junk); }, junk},
    };
    for (const Case& row : cases) {
        Runs runs;
        runs.Add("good", 10);
        runs.Add("bad", 10, row.work, row.check);
        runs.Add("never", 10);
        const auto outcome = runs.Run();
        ASSERT_TRUE(outcome) << row.comment;
        EXPECT_EQ(outcome->reason, row.reason.reason) << row.comment;
        EXPECT_EQ(outcome->first, row.reason.first) << row.comment;
        EXPECT_EQ(runs.ran, (std::vector<std::string>{"good", "bad"})) << row.comment;
        // The failing stage adds nothing: its share would have brought 20.
        EXPECT_EQ(runs.reported, std::vector<int>{10}) << row.comment;
    }
}

TEST(RunStages, AStopRequestEndsTheJobBeforeTheNextStage)
{
    Runs runs;
    runs.Add("raises", 10, [&runs](const StageRun& run) {
        // The stage itself succeeds; the flag it leaves behind is what ends the job.
        runs.stop = true;
        EXPECT_TRUE(run.StopRequested());
        return StageOutcome();
    });
    runs.Add("never", 10);
    const auto outcome = runs.Run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->reason, Reason::Stopped);
    EXPECT_EQ(runs.ran, std::vector<std::string>{"raises"});
}

}  // namespace
