// Stands in for the application in a test: starts a job's runner beside itself, lets the user's OK
// end the progress dialog as soon as the stitcher runs, then ends while the runner still waits.
#include "progress/CDlgProcessInfo.h"
#include "platform/Process.h"
#include "handheld/TextEncoding.h"
#include "app/ToolRunner.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <filesystem>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const QString log = QString::fromStdString((folder / "tools.log").string());

    CDlgProcessInfo dialog;
    if (!StartStitchTools(FromMultiByte(folder.string()), std::make_shared<platform::PosixProcesses>(),
                          dialog.BeginJob()))
        return 2;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (QFile::exists(log))
            dialog.accept();
    });
    poll.start(10);
    return dialog.exec() == QDialog::Accepted ? 0 : 3;
}
