#include "CAppSettings.h"
#include "CStitchApp.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!HasDisplay()) {
        std::fputs("vistaloom: no display to show a window on (set DISPLAY or WAYLAND_DISPLAY, "
                   "or QT_QPA_PLATFORM=offscreen)\n", stderr);
        return 1;
    }
    // Paths, INI files and the job file use the locale's character set.
    std::setlocale(LC_ALL, "");
    // Loaded before the application object; saved at the very end of the run.
    TheSettings();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vistaloom"));
    QApplication::setDesktopFileName(QStringLiteral("vistaloom"));

    CStitchApp theApp;
    theApp.InitInstance();
    return 0;
}
