#pragma once

#include "progress/CDlgProcessInfo.h"
#include "protocol/InstanceMessage.h"
#include "app/JobFile.h"
#include "app/ToolRunner.h"

#include <QDialog>
#include <QIcon>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

class CAppSettings;
class QPushButton;

// The handheld's WM_USER + 1010: carries a progress percentage from another process to the main
// dialog. Here it arrives as a "progress N" line on the running instance's socket.
inline constexpr int WM_STITCH_PROGRESS = 0x0400 + 1010;

// The job of `arrFileNames` in `strFolder`: each path is the folder followed directly by a name,
// with no separator inserted, in the names' order.
StitchJob MakeStitchJob(const std::wstring& strFolder, const std::vector<std::wstring>& arrFileNames);

// The main dialog: "Select Image" and "Close", laid out from template 102 while the screen is
// portrait. Closing it by any means ends it with Accepted, as the title-bar OK did. "Select Image"
// runs one stitching job: picker, job file, tool runner, progress dialog.
class CMainDlg : public QDialog {
    Q_OBJECT

public:
    // Size of the whole screen; injected so tests can turn the screen.
    using ScreenSizeProvider = std::function<QSize()>;

    // Jobs read and write `pSettings`: the run's settings record when null; not owned, must
    // outlive the dialog.
    explicit CMainDlg(QWidget* parent = nullptr, ScreenSizeProvider screenSize = {},
                      CAppSettings* pSettings = nullptr);

    // Shows the dialog, and the job's dialog that it owns, in front of other windows and asks for
    // the user's attention; used when a second start of the program hands over to this one.
    void BringToFront();

    // A message posted to the dialog; true when it was taken. WM_STITCH_PROGRESS moves the bar of
    // the progress dialog to `wParam` while that dialog is shown (100 ends it); otherwise nothing.
    // Key presses are kept from the dialog by its event filter instead.
    bool PreTranslateMessage(int nMessage, int wParam);

    // A request from another process of this user to the running instance: Raise brings the
    // dialog to the front, Progress is a posted WM_STITCH_PROGRESS.
    void OnInstanceMessage(const protocol::InstanceMessage& message);

protected:
    bool OnInitDialog();
    void OnSize(int width, int height);
    void OnSelectImage();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSize ScreenSize() const;
    void FitToScreen();

    QIcon m_hIcon;
    // The folder the picker opens at and last returned.
    std::wstring m_strFolder;
    // Shown modally once per job, owned here; the job's runner reports to it.
    CDlgProcessInfo m_dlgProcessInfo;
    // Every job's runner, until it has ended; the dialog lives for the whole run, so the program's
    // end stops and joins those still waiting for a tool.
    ToolRunners m_runners;
    ScreenSizeProvider m_screenSize;
    CAppSettings& m_settings;
    QPushButton* m_pSelectImage = nullptr;
    QPushButton* m_pClose = nullptr;
};
