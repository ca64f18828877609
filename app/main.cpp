#include "settings/CAppSettings.h"
#include "app/CStitchApp.h"
#include "platform/ExecutablePath.h"
#include "protocol/InstanceMessage.h"
#include "platform/SingleInstance.h"
#include "platform/UserFolders.h"

#include <QApplication>
#include <QFile>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr char kHelp[] =
    "usage: vistaloom [--progress N]\n"
    "Without arguments, starts Vistaloom, or brings the one already running to the front.\n"
    "  --progress N  moves the progress bar of the running Vistaloom (this same executable) to N\n"
    "                percent; 100 ends its progress dialog. Exit status: 0 when it took the\n"
    "                message, 1 when none runs, 2 when N is not a whole number. Needs no display.\n"
    "  --help        shows this text.\n";

constexpr char kProgressUsage[]
    = "usage: vistaloom --progress N (N a whole number, such as 50; 100 ends the job's progress dialog)\n";

enum ExitStatus { kTaken = 0, kNoneRuns = 1, kBadArgument = 2 };

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// `vistaloom --progress N`: hands "progress N" to the running instance of this executable and
// ends; starts no application and needs no display. `number` is null without exactly one value.
int SendProgress(const char* number)
{
    const auto message
        = number ? protocol::ParseInstanceMessage("progress " + std::string(number)) : std::nullopt;
    if (!message || message->kind != protocol::InstanceMessage::Kind::Progress) {
        std::fputs(kProgressUsage, stderr);
        return kBadArgument;
    }
    const std::string runtimeDir = platform::UserRuntimeDir();
    const std::string executable = platform::ExecutablePath();
    if (!runtimeDir.empty() && !executable.empty()) {
        platform::SingleInstance instance(QFile::decodeName(runtimeDir.c_str()),
                                          QFile::decodeName(executable.c_str()));
        if (instance.Send(*message))
            return kTaken;
    }
    std::fputs("vistaloom: no running Vistaloom took the progress\n", stderr);
    return kNoneRuns;
}

// The token the launcher gave this start to bring a window to the front: Wayland's xdg-activation
// token, or else an X11 startup id. Read before the application object exists, since Qt's platform
// plugins take them out of the environment. Empty when there is none or it is not one we can pass.
std::string LauncherActivationToken()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value && protocol::IsActivationToken(value))
            return value;
    }
    return {};
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc >= 2) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // "--progress=50" and the like get the usage rather than a window.
        if (option.starts_with("--progress"))
            return SendProgress(option == "--progress" && argc == 3 ? argv[2] : nullptr);
    }
    if (!HasDisplay()) {
        std::fputs("vistaloom: no display to show a window on (set DISPLAY or WAYLAND_DISPLAY, "
                   "or QT_QPA_PLATFORM=offscreen)\n", stderr);
        return 1;
    }
    // Paths, INI files and the job file use the locale's character set.
    std::setlocale(LC_ALL, "");
    // Loaded before the application object; saved at the very end of the run.
    TheSettings();
    std::string activationToken = LauncherActivationToken();

    QApplication application(argc, argv);
    // The token belongs to this start alone: its first window takes it (CStitchApp), and no program we
    // start may find it and pass it off as its own. Qt's X11 plugin has read its startup id by now.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        qunsetenv(name);
    QApplication::setApplicationName(QStringLiteral("Vistaloom"));
    // The installed desktop entry's name: Wayland's app id, so docks show the entry's icon.
    QApplication::setDesktopFileName(QStringLiteral(VISTALOOM_APP_ID));

    CStitchApp theApp(std::move(activationToken));
    theApp.InitInstance();
    return 0;
}
