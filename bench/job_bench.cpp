// What a flood of progress messages costs the main dialog while a job's progress dialog is shown:
// a burst of N messages and the event processing after it, measured inside a real job's modal
// loop. The anchor is the burst of 1 (one message and one repaint of the bar): a handling that
// repainted per message would cost N times the anchor.
//
//   build/bench/job_bench
#include "settings/CAppSettings.h"
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "app/CMainDlg.h"
#include "app/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "tests/support/SamplePictures.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

CMainDlg* g_pDialog = nullptr;

void SendBurst(int count)
{
    for (int i = 0; i < count; ++i)
        g_pDialog->OnInstanceMessage({protocol::InstanceMessage::Kind::Progress, i % 100});
    QCoreApplication::processEvents();
}

void BM_ProgressBurst(benchmark::State& state)
{
    for (auto _ : state)
        SendBurst(static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ProgressBurst)->Arg(1)->Arg(100)->Arg(10000);

void WriteExecutable(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    // A program folder whose stitcher runs until the benchmark lets it go.
    char pattern[] = "/tmp/vistaloom-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path folder = pattern;
    fs::create_directories(folder / "photos");
    std::ofstream(folder / "photos" / "p1.jpg", std::ios::binary) << samples::EncodeJpeg(samples::Photo());
    WriteExecutable(folder / "Quiltwise", "#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.05; done\n");

    int status = 0;
    {
        CAppSettings settings((folder / "vistaloom").string());
        settings.m_strIDCardEXE = (folder / "photos").wstring() + L"/";
        CMainDlg dialog(nullptr, {}, &settings);
        g_pDialog = &dialog;
        dialog.show();

        QTimer poll;
        bool measured = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* picker = qobject_cast<CImagePickerDlg*>(modal)) {
                QAbstractItemView& list = *picker->m_list;
                QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                                  list.visualRect(list.model()->index(0, 0)).center());
                picker->CommandActions().pickOk->trigger();
            } else if (modal && modal != &dialog && !measured) {
                measured = true;
                poll.stop();
                benchmark::RunSpecifiedBenchmarks();
                dialog.OnInstanceMessage({protocol::InstanceMessage::Kind::Progress, 100});
            }
        });
        poll.start(10);
        QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(&dialog, res::IDC_SELECT_IMAGE)), Qt::LeftButton);
        status = measured ? 0 : 1;
    }
    std::ofstream(folder / "release");
    benchmark::Shutdown();
    QTest::qWait(200);  // the stitcher sees the release and ends before its folder goes
    fs::remove_all(folder);
    return status;
}
