#include "app/CMainDlg.h"

#include "res/Assets.h"
#include "settings/CAppSettings.h"
#include "picker/CImagePickerDlg.h"
#include "res/Icons.h"
#include "app/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "res/DialogWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace {

// The handheld's VGA screen; dialogs open at this size or fill a smaller screen.
constexpr QSize kHandheldScreen(480, 640);

bool IsDialogKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

QPushButton* AddButton(QWidget* dialog, int id)
{
    auto* button = new QPushButton(dialog);
    button->setAutoDefault(false);
    SetControlId(button, id);
    return button;
}

}  // namespace

StitchJob MakeStitchJob(const std::wstring& strFolder, const std::vector<std::wstring>& arrFileNames)
{
    StitchJob job;
    job.reserve(arrFileNames.size());
    for (const std::wstring& name : arrFileNames)
        job.push_back(strFolder + name);
    return job;
}

CMainDlg::CMainDlg(QWidget* parent, ScreenSizeProvider screenSize, CAppSettings* pSettings)
    : QDialog(parent)
    , m_hIcon(res::Icon(res::kAppIconPath))
    // Parented, as the picker is, so that a compositor keeps each job's dialog above this one.
    , m_dlgProcessInfo(this)
    , m_screenSize(std::move(screenSize))
    , m_settings(pSettings ? *pSettings : TheSettings())
{
    res::ApplyCaptionAndFont(this, *res::FindDialogTemplate(res::IDD_MAIN_PORTRAIT));

    m_pSelectImage = AddButton(this, res::IDC_SELECT_IMAGE);
    m_pClose = AddButton(this, res::IDOK);
    ApplyDialogTemplate(this, res::IDD_MAIN_PORTRAIT);
    connect(m_pSelectImage, &QPushButton::clicked, this, &CMainDlg::OnSelectImage);
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::accept);

    // Sees key presses for this dialog and its children before they do, also while another of
    // the program's dialogs runs modally.
    qApp->installEventFilter(this);
    OnInitDialog();
}

bool CMainDlg::OnInitDialog()
{
    FitToScreen();
    if (QScreen* current = screen())
        connect(current, &QScreen::geometryChanged, this, &CMainDlg::FitToScreen);
    setWindowIcon(m_hIcon);
    return true;
}

void CMainDlg::FitToScreen()
{
    res::FitToHandheldScreen(this);
}

QSize CMainDlg::ScreenSize() const
{
    if (m_screenSize)
        return m_screenSize();
    return screen() ? screen()->size() : kHandheldScreen;
}

void CMainDlg::OnSize(int /*width*/, int /*height*/)
{
    const QSize screenSize = ScreenSize();
    ApplyDialogTemplate(this, screenSize.height() > screenSize.width() ? res::IDD_MAIN_PORTRAIT
                                                                       : res::IDD_MAIN_LANDSCAPE);
}

void CMainDlg::OnSelectImage()
{
    CImagePickerDlg picker(this);
    m_strFolder = m_settings.m_strIDCardEXE;
    picker.m_strFolder = m_strFolder;
    if (picker.exec() != QDialog::Accepted)
        return;

    m_strFolder = picker.m_strFolder;
    m_settings.m_strIDCardEXE = m_strFolder;
    if (!WriteJobFile(MakeStitchJob(m_strFolder, picker.m_arrFileNames), m_settings.m_strAppDir))
        return;
    // Without a runner nothing would ever end the dialog by itself.
    if (!m_runners.Start(m_settings.m_strAppDir, m_dlgProcessInfo.BeginJob()))
        return;
    m_dlgProcessInfo.exec();
}

bool CMainDlg::PreTranslateMessage(int nMessage, int wParam)
{
    if (nMessage != WM_STITCH_PROGRESS)
        return false;
    // Does nothing unless the dialog is shown; only repaints later, so a flood stays cheap.
    m_dlgProcessInfo.SetProgress(wParam);
    return true;
}

void CMainDlg::OnInstanceMessage(const protocol::InstanceMessage& message)
{
    switch (message.kind) {
    case protocol::InstanceMessage::Kind::Raise:
        BringToFront();
        break;
    case protocol::InstanceMessage::Kind::Progress:
        PreTranslateMessage(WM_STITCH_PROGRESS, message.value);
        break;
    }
}

void CMainDlg::BringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    // A job's picker or progress dialog, which blocks this one, comes to the front with it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
    // Wayland lets no window raise itself without a token; there this asks for attention.
    QApplication::alert(this);
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if ((widget == this || isAncestorOf(widget)) && IsDialogKey(static_cast<QKeyEvent*>(event)->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CMainDlg::resizeEvent(QResizeEvent* event)
{
    OnSize(event->size().width(), event->size().height());
}

void CMainDlg::closeEvent(QCloseEvent* event)
{
    event->accept();
    accept();
}
