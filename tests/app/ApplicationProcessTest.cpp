// The built application as a process: start-up without a display, single instance, signals.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ProgramFolder;

namespace {

// Runs the built program as real child processes and judges it from outside, by its exit status,
// its standard error and whether it is still running. GoogleTest builds a fresh fixture for each
// test, so instances started within one test share a session and can meet there. The
// single-instance tests first bring up an instance through the session, then start a plain child
// with that session's environment and look at both processes. The `--progress` tests tell outcomes
// apart by status: 0 for delivered, 1 for no running instance, 2 for a malformed command line.
class ApplicationProcessTest : public testing::Test {
protected:
    testing_support::ProgramSession m_session;
    ProgramFolder m_folder;
};

TEST_F(ApplicationProcessTest, WithoutADisplayItSaysSoAndExitsWithOne)
{
    ChildProcess child(m_folder.Executable(), {},
                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(child.Wait(20s), 1);
    const std::string message = child.Stderr();
    EXPECT_NE(message.find("no display"), std::string::npos) << message;
    // Exactly one line feed means one complete line; any further output line would raise the
    // count.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST_F(ApplicationProcessTest, SecondStartRaisesTheFirstAndExitsWithZero)
{
    const auto first = m_session.StartInstance(m_folder);
    ChildProcess second(m_folder.Executable(), {}, m_session.Environment());
    EXPECT_EQ(second.Wait(10s), 0);
    EXPECT_TRUE(first->WaitForStderr("raised by a second start", 10s)) << first->Stderr();
    // A wait of 0 ms only polls: no value means that the first instance has not ended, so the
    // second start did not replace it.
    EXPECT_FALSE(first->Wait(0ms).has_value());
}

// Both starts use the same session and differ in the program's folder, so the path must be part of
// what identifies an instance.
TEST_F(ApplicationProcessTest, CopyAtAnotherPathIsAnotherInstance)
{
    const auto first = m_session.StartInstance(m_folder);
    ProgramFolder otherFolder;
    // Comes up as a running instance of its own instead of handing over.
    const auto other = m_session.StartInstance(otherFolder);
    EXPECT_FALSE(first->Wait(0ms).has_value());
    EXPECT_EQ(first->Stderr().find("raised"), std::string::npos);
}

TEST_F(ApplicationProcessTest, TerminationSignalsEndWithZeroAndNextStartRuns)
{
    // The rounds share one session and folder, so whatever an ended instance left behind to block
    // a start would fail the next round.
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        const auto first = m_session.StartInstance(m_folder);
        first->Signal(signalNumber);
        EXPECT_EQ(first->Wait(20s), 0) << signalNumber;
    }
}

TEST_F(ApplicationProcessTest, CrashedInstanceBlocksNothing)
{
    {
        const auto crashed = m_session.StartInstance(m_folder);
        crashed->Signal(SIGKILL);
        // A process killed by a signal has no exit status of its own; it is reported as in a
        // shell, here 128 + 9 = 137.
        EXPECT_EQ(crashed->Wait(10s), 128 + SIGKILL);
    }
    const auto next = m_session.StartInstance(m_folder);
    // Coming up is not enough: a further start must also find the new instance, not remains of the
    // killed one.
    ChildProcess second(m_folder.Executable(), {}, m_session.Environment());
    EXPECT_EQ(second.Wait(10s), 0);
    EXPECT_TRUE(next->WaitForStderr("raised by a second start", 10s));
}

// `--progress` with anything but one whole number: status 2 and one usage line, with or without
// a display, and no running instance needed.
struct BadProgressCase {
    std::vector<std::string> arguments;
    const char* why;
};

class BadProgressArgumentTest : public testing::TestWithParam<BadProgressCase> {
protected:
    testing_support::ProgramSession m_session;
    ProgramFolder m_folder;
};

TEST_P(BadProgressArgumentTest, ExitsWithTwoAndOneUsageLine)
{
    ChildProcess child(m_folder.Executable(), GetParam().arguments,
                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(child.Wait(20s), 2) << GetParam().why;
    const std::string message = child.Stderr();
    // With start position 0, `rfind` can match only at the very beginning, so this is a "starts
    // with" check.
    EXPECT_EQ(message.rfind("usage: vistaloom --progress N", 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadProgressArgumentTest,
    testing::Values(
        BadProgressCase{{"--progress"}, "no number"},
        BadProgressCase{{"--progress", ""}, "empty number"},
        BadProgressCase{{"--progress", "fifty"}, "not a number"},
        BadProgressCase{{"--progress", "50%"}, "trailing sign"},
        BadProgressCase{{"--progress", "+50"}, "plus sign"},
        BadProgressCase{{"--progress", " 50"}, "leading space"},
        BadProgressCase{{"--progress", "5.0"}, "not whole"},
        BadProgressCase{{"--progress", "0x32"}, "hexadecimal"},
        BadProgressCase{{"--progress", "2147483648"}, "one past the largest int"},
        BadProgressCase{{"--progress", "-2147483649"}, "one below the smallest int"},
        BadProgressCase{{"--progress", std::string(100000, '9')}, "huge"},
        BadProgressCase{{"--progress", "50\nraise"}, "a second line smuggled in"},
        BadProgressCase{{"--progress", "50", "60"}, "two numbers"},
        BadProgressCase{{"--progress=50"}, "joined spelling"}));

// `sh -c` takes the argument after the script as `$0`, which passes the path without quoting
// trouble. `exec` puts the program in the shell's place, so the status waited for is the program's
// own.
TEST_F(ApplicationProcessTest, HelpListsProgressAndExitsWithZero)
{
    // The shell sends the help text, printed on standard output, to the captured standard error.
    ChildProcess child("/bin/sh", {"-c", "exec \"$0\" --help 1>&2", m_folder.Executable().string()},
                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(child.Wait(20s), 0);
    EXPECT_NE(child.Stderr().find("--progress N"), std::string::npos) << child.Stderr();
}

TEST_F(ApplicationProcessTest, ProgressWithoutARunningInstanceExitsWithOneAndStartsNothing)
{
    // These are all well-formed, negative and largest int included, so the status is 1 and not the
    // 2 of a usage error.
    for (const char* value : {"50", "100", "-1", "2147483647"}) {
        ChildProcess child(m_folder.Executable(), {"--progress", value},
                           {{"XDG_RUNTIME_DIR", m_session.Environment().at("XDG_RUNTIME_DIR")},
                            {"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(child.Wait(20s), 1) << value;
        const std::string message = child.Stderr();
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
    // It did not become the running instance: a start still comes up as one.
    m_session.StartInstance(m_folder);
}

TEST_F(ApplicationProcessTest, ProgressReachesTheRunningInstanceWithoutADisplay)
{
    const auto running = m_session.StartInstance(m_folder);
    // The runtime folder is the one session setting handed over, and it is enough to reach the
    // instance.
    ChildProcess child(m_folder.Executable(), {"--progress", "50"},
                       {{"XDG_RUNTIME_DIR", m_session.Environment().at("XDG_RUNTIME_DIR")},
                        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(child.Wait(20s), 0) << child.Stderr();
    EXPECT_EQ(child.Stderr(), "");
    EXPECT_FALSE(running->Wait(0ms).has_value());
    // Progress must arrive without bringing the window forward, unlike a plain second start.
    EXPECT_EQ(running->Stderr().find("raised"), std::string::npos);
}

}  // namespace
