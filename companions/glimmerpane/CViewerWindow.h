#pragma once

#include "companions/glimmerpane/PanoramaLoader.h"
#include "companions/glimmerpane/ViewerContent.h"

#include <QPointF>
#include <QWidget>

class QLabel;
class QPushButton;

namespace glimmerpane {

class CPanoramaView;
class CSavedPlaceLabel;

// The viewer's window, the main dialog's size: the panorama (or the reason there is none), where
// it was saved, and "Newer", "Close" and "Older" buttons. The buttons, or a swipe over a fitted
// picture or a message, step through the content's pages; each panorama opens fitted, decoded off
// the GUI thread (the view stays black until its preview has come).
class CViewerWindow : public QWidget {
    Q_OBJECT

public:
    explicit CViewerWindow(ViewerContent content, QWidget* parent = nullptr);

    // The panorama view, or nullptr when a message is shown.
    CPanoramaView* PanoramaView() const { return m_pView; }
    // The message shown, or "" with a panorama.
    QString Message() const;
    // The text under the picture, or "" when it does not say where the panorama was saved.
    QString SavedPlace() const;

signals:
    // The page's panorama has its preview, or its message is shown.
    void pageShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPage(std::size_t index);
    void ShowPreview(quint64 request, OpenResult result, QSize fullSize, const QImage& preview, bool fullCircle);
    void ShowDetail(quint64 request, const QImage& detail);
    void ShowMessage(const std::string& text);
    bool SwipeMayStart() const;

    ViewerContent m_content;
    std::size_t m_page = 0;
    PanoramaLoader* m_pLoader = nullptr;
    quint64 m_request = 0;
    CPanoramaView* m_pView = nullptr;
    QLabel* m_pMessage = nullptr;
    CSavedPlaceLabel* m_pSavedPlace = nullptr;
    QPushButton* m_pNewer = nullptr;
    QPushButton* m_pOlder = nullptr;
    QPointF m_pressAt;
    bool m_swipeStarted = false;
};

}  // namespace glimmerpane
