#include "companions/glimmerpane/CViewerWindow.h"

#include "companions/glimmerpane/CPanoramaView.h"
#include "res/DialogWidgets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace glimmerpane {

CViewerWindow::CViewerWindow(const ViewerContent& content, QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Glimmerpane"));
    res::FitToHandheldScreen(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);

    if (!content.panoramaPath.empty()) {
        m_pView = new CPanoramaView(this);
        layout->addWidget(m_pView, 1);
        m_pView->resize(size());
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->size() : size();
        const auto opened = m_pView->Open(QString::fromStdString(content.panoramaPath), screenSize);
        if (opened != PanoramaImage::OpenResult::kOpened) {
            delete m_pView;
            m_pView = nullptr;
            ShowMessage(QString::fromUtf8(
                opened == PanoramaImage::OpenResult::kDamaged ? kDamagedPanorama : kUnreadablePanorama));
        }
    } else {
        ShowMessage(QString::fromStdString(content.message));
    }

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setMinimumHeight(64);  // a finger's width on the handheld's screen
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignHCenter);
}

void CViewerWindow::ShowMessage(const QString& text)
{
    m_pMessage = new QLabel(text, this);
    m_pMessage->setWordWrap(true);
    m_pMessage->setAlignment(Qt::AlignCenter);
    m_pMessage->setMargin(24);
    QFont font = m_pMessage->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    m_pMessage->setFont(font);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_pMessage, 1);
}

QString CViewerWindow::Message() const
{
    return m_pMessage ? m_pMessage->text() : QString();
}

}  // namespace glimmerpane
