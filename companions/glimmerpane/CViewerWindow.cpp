/*
 * Steps through a list of pages, each showing either a panorama or a message. ShowPage is the one
 * way to a page: it drops the old view, then shows the message or starts a load. The loader
 * answers later through ShowPreview and ShowDetail, which compare the request number with the
 * latest one. A null m_pView means that a message is showing, and several methods rely on that.
 * Swipes are picked up by an event filter on the view and on the message label.
 */
#include "companions/glimmerpane/CViewerWindow.h"

#include "companions/glimmerpane/CPanoramaView.h"
#include "companions/glimmerpane/CSavedPlaceLabel.h"
#include "companions/glimmerpane/Swipe.h"
#include "handheld/DisplayText.h"
#include "res/DialogWidgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace glimmerpane {
namespace {

QPushButton* AddButton(const QString& text, QWidget* parent, QBoxLayout* row)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumSize(128, 64);  // a finger's width on the handheld's screen
    row->addWidget(button);
    return button;
}

}  // namespace

CViewerWindow::CViewerWindow(ViewerContent content, QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
{
    // Gives ShowPage(0) a page to show, so empty content opens as a blank message.
    if (m_content.pages.empty())
        m_content.pages.push_back({});
    setWindowTitle(QStringLiteral("Glimmerpane"));
    res::FitToHandheldScreen(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);

    // A name in the reason is the file system's, never markup: plain text only.
    m_pMessage = new QLabel(this);
    m_pMessage->setTextFormat(Qt::PlainText);
    m_pMessage->setWordWrap(true);
    m_pMessage->setAlignment(Qt::AlignCenter);
    m_pMessage->setMargin(24);
    QFont font = m_pMessage->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    m_pMessage->setFont(font);
    // Lets a swipe leave a message page, where there is no view to catch it.
    m_pMessage->installEventFilter(this);
    layout->addWidget(m_pMessage, 1);

    m_pSavedPlace = new CSavedPlaceLabel(this);
    layout->addWidget(m_pSavedPlace);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_pNewer = AddButton(QStringLiteral("Newer"), this, buttons);
    auto* close = AddButton(QStringLiteral("Close"), this, buttons);
    m_pOlder = AddButton(QStringLiteral("Older"), this, buttons);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // On page 0 the subtraction wraps to the largest size_t, which ShowPage turns away as out of
    // range.
    connect(m_pNewer, &QPushButton::clicked, this, [this] { ShowPage(m_page - 1); });
    connect(m_pOlder, &QPushButton::clicked, this, [this] { ShowPage(m_page + 1); });
    const bool browsing = m_content.pages.size() > 1;
    m_pNewer->setVisible(browsing);
    m_pOlder->setVisible(browsing);

    m_pLoader = new PanoramaLoader(this);
    connect(m_pLoader, &PanoramaLoader::previewReady, this, &CViewerWindow::ShowPreview);
    connect(m_pLoader, &PanoramaLoader::detailReady, this, &CViewerWindow::ShowDetail);
    // Comes last because it uses the label, the buttons and the loader made above. If the first
    // page is a message, pageShown is emitted here, before a caller can connect to it.
    ShowPage(0);
}

void CViewerWindow::ShowPage(std::size_t index)
{
    if (index >= m_content.pages.size())
        return;
    m_page = index;
    const ViewerPage& page = m_content.pages[index];
    m_pNewer->setEnabled(index > 0);
    m_pOlder->setEnabled(index + 1 < m_content.pages.size());
    m_pSavedPlace->SetPath(page.savedPath);

    if (m_pView) {
        // Not deleted at once: this may run inside the view's own input event.
        m_pView->hide();
        m_pView->deleteLater();
        m_pView = nullptr;
    }
    if (page.panoramaPath.empty()) {
        // m_request keeps the number of the last load. A result still on its way for it is dropped
        // because m_pView is null.
        ShowMessage(page.message);
        return;
    }
    m_pView = new CPanoramaView(this);
    m_pView->installEventFilter(this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_pView, 1);
    // The layout places the view later; until then it has the window's size.
    m_pView->resize(size());
    m_pMessage->hide();
    // The preview covers the screen at the device's pixel ratio: sharp while fitted.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : size();
    // Screen sizes are in logical pixels: 1280 by 800 at a ratio of 2 asks for 2560 by 1600.
    // Storing the new number makes the results of earlier loads stale.
    m_request = m_pLoader->Load(page.panoramaPath, screenSize * devicePixelRatio());
}

void CViewerWindow::ShowPreview(quint64 request, OpenResult result, QSize fullSize, const QImage& preview,
                                bool fullCircle)
{
    // After two quick page changes, the first page's preview may still arrive. It carries the
    // older number and must not land in the second page's view.
    if (request != m_request || !m_pView)
        return;
    if (result != OpenResult::kOpened) {
        // Clearing m_pView lets Message() report the text and SwipeMayStart() allow a swipe, and
        // it makes ShowDetail ignore this request.
        m_pView->hide();
        m_pView->deleteLater();
        m_pView = nullptr;
        ShowMessage(result == OpenResult::kDamaged ? kDamagedPanorama : kUnreadablePanorama);
        return;
    }
    m_pView->SetPicture(fullSize, preview, fullCircle);
    emit pageShown();
}

void CViewerWindow::ShowDetail(quint64 request, const QImage& detail)
{
    if (request == m_request && m_pView)
        m_pView->SetDetail(detail);
}

void CViewerWindow::ShowMessage(const std::string& text)
{
    m_pMessage->setText(QString::fromStdString(handheld::SafeDisplayText(text)));
    m_pMessage->show();
    emit pageShown();
}

// The label keeps its old text while a panorama is shown, so the view is asked first.
QString CViewerWindow::Message() const
{
    return m_pView ? QString() : m_pMessage->text();
}

QString CViewerWindow::SavedPlace() const
{
    // isVisibleTo also answers before the window itself is on screen, when isVisible would be
    // false.
    return m_pSavedPlace->isVisibleTo(this) ? m_pSavedPlace->text() : QString();
}

bool CViewerWindow::SwipeMayStart() const
{
    // A zoomed picture is dragged to pan; only a fitted one (or a message) is swiped away.
    return !m_pView || m_pView->Transform().IsFitted();
}

// A press arms the swipe, a second finger disarms it, and the release judges it. Events are passed
// on to the base class, so the view still pans and zooms with them.
bool CViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressAt = static_cast<QMouseEvent*>(event)->globalPosition();
        m_swipeStarted = SwipeMayStart();
    } else if (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate) {
        // A second finger makes it a pinch, even one that leaves the picture fitted.
        if (static_cast<QTouchEvent*>(event)->pointCount() > 1)
            m_swipeStarted = false;
    } else if (event->type() == QEvent::MouseButtonRelease && m_swipeStarted) {
        m_swipeStarted = false;
        const QPointF moved = static_cast<QMouseEvent*>(event)->globalPosition() - m_pressAt;
        // Asked again at the release, because the picture may have been zoomed since the press,
        // for example with the wheel.
        if (SwipeMayStart()) {
            const SwipeDirection direction = ClassifySwipe(moved.x(), moved.y(), width());
            // Older panoramas lie to the right: moving the finger left brings the next one in.
            if (direction == SwipeDirection::Left)
                ShowPage(m_page + 1);
            else if (direction == SwipeDirection::Right && m_page > 0)
                ShowPage(m_page - 1);
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace glimmerpane
