#include "CMainDlg.h"

#include "Assets.h"
#include "Icons.h"
#include "DialogLayout.h"
#include "DialogTemplates.h"
#include "DialogWidgets.h"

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

CMainDlg::CMainDlg(QWidget* parent, ScreenSizeProvider screenSize)
    : QDialog(parent)
    , m_hIcon(res::Icon(res::kAppIconPath))
    , m_screenSize(std::move(screenSize))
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
}

void CMainDlg::BringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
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
