// Termination signals that keep coming while the program ends must not cost it its settings.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testing_support::ProgramFolder;

namespace {

struct Burst {
    const char* name;
    std::vector<int> signals;  // sent in turn, over and over, after the first SIGTERM
    std::chrono::microseconds gap;
};

class SignalExitTest : public testing::TestWithParam<Burst> {
protected:
    // Starts the program on a settings file that holds only its section line.
    std::unique_ptr<testing_support::ChildProcess> Start()
    {
        testing_support::WriteFile(SettingsFile(), "[AppConfig]\n");
        return m_session.StartInstance(m_folder);
    }
    std::filesystem::path SettingsFile() const { return m_folder / "configImage.ini"; }

    testing_support::ProgramSession m_session;
    ProgramFolder m_folder;
};

TEST_P(SignalExitTest, SignalsDuringTheExitStillEndInOneCompleteSave)
{
    const auto calm = Start();
    calm->Signal(SIGTERM);
    ASSERT_EQ(calm->Wait(20s), 0);
    const std::optional<std::string> expected = testing_support::ReadFile(SettingsFile());
    ASSERT_TRUE(expected.has_value());
    ASSERT_NE(*expected, "[AppConfig]\n") << "a calm exit saved nothing";

    // Several runs, since each one meets the exit at a different moment.
    for (int run = 0; run < 5; ++run) {
        const auto program = Start();
        program->Signal(SIGTERM);
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        for (size_t sent = 0; !program->Wait(0ms) && std::chrono::steady_clock::now() < giveUp; ++sent) {
            std::this_thread::sleep_for(GetParam().gap);
            program->Signal(GetParam().signals[sent % GetParam().signals.size()]);
        }
        EXPECT_EQ(program->Wait(0ms), 0) << "run " << run;
        EXPECT_EQ(testing_support::ReadFile(SettingsFile()), expected) << "run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(
        Bursts, SignalExitTest,
        testing::Values(
                // the same signal again and again, as an impatient session manager sends it
                Burst{"Sigterm", {SIGTERM}, 200us},
                // a terminal closing while Ctrl+C is held
                Burst{"Mixed", {SIGINT, SIGHUP, SIGTERM}, 500us},
                // a few stragglers spread over the exit
                Burst{"Sparse", {SIGHUP}, 5ms}),
        [](const testing::TestParamInfo<Burst>& info) { return std::string(info.param.name); });

}  // namespace
