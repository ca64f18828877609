// What the running program has loaded: start-up stays near a bare Qt dialog, so neither the
// network stack (the instance socket is a plain Unix-domain socket) nor an SVG engine (the
// artwork is drawn at build time).
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(LoadedLibrariesTest, RunningProgramHasNoNetworkOrSvgLibraries)
{
    testing_support::ProgramSession session;
    testing_support::ProgramFolder folder;
    const auto program = session.StartInstance(folder);
    // Once a second start has raised it, the main dialog with its icon is up.
    testing_support::ChildProcess second(folder.Executable(), {}, session.Environment());
    ASSERT_EQ(second.Wait(20s), 0);
    ASSERT_TRUE(program->WaitForStderr("raised by a second start", 20s)) << program->Stderr();

    const std::optional<std::string> maps
            = testing_support::ReadFile("/proc/" + std::to_string(program->Pid()) + "/maps");
    ASSERT_TRUE(maps.has_value());
    ASSERT_NE(maps->find("libQt6Widgets"), std::string::npos);
    // A bare dialog loads no image format plugin either.
    for (const char* library : {"libQt6Network", "libgssapi", "libqsvgicon", "libQt6Svg", "/imageformats/"})
        EXPECT_EQ(maps->find(library), std::string::npos) << library;
}

}  // namespace
