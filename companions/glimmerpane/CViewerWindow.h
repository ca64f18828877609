#pragma once

#include "companions/glimmerpane/ViewerContent.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace glimmerpane {

class CPanoramaView;

// The viewer's window, the main dialog's size: the panorama (or the reason there is none) above a
// "Close" button.
class CViewerWindow : public QWidget {
    Q_OBJECT

public:
    explicit CViewerWindow(const ViewerContent& content, QWidget* parent = nullptr);

    // The panorama view, or nullptr when a message is shown.
    CPanoramaView* PanoramaView() const { return m_pView; }
    // The message shown, or "" with a panorama.
    QString Message() const;

private:
    void ShowMessage(const QString& text);

    CPanoramaView* m_pView = nullptr;
    QLabel* m_pMessage = nullptr;
};

}  // namespace glimmerpane
