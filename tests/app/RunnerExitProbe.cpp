// Stands in for the application in a test: starts a job's runner beside itself, lets the user's OK
// end the progress dialog as soon as the stitcher runs, then ends while the runner still waits, as
// the main dialog's runners end with it.
#include "progress/CDlgProcessInfo.h"
#include "handheld/TextEncoding.h"
#include "app/ToolRunner.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <filesystem>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const QString log = QString::fromStdString((folder / "tools.log").string());

    CDlgProcessInfo dialog;
    ToolRunners runners;
    if (!runners.Start(FromMultiByte(folder.string()), dialog.BeginJob()))
        return 2;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (QFile::exists(log))
            dialog.accept();
    });
    poll.start(10);
    return dialog.exec() == QDialog::Accepted ? 0 : 3;
}
