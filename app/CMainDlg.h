#pragma once

#include <QDialog>
#include <QIcon>
#include <QSize>

#include <functional>

class QPushButton;

// The main dialog: "Select Image" and "Close", laid out from template 102 while the screen is
// portrait. Closing it by any means ends it with Accepted, as the title-bar OK did.
class CMainDlg : public QDialog {
    Q_OBJECT

public:
    // Size of the whole screen; injected so tests can turn the screen.
    using ScreenSizeProvider = std::function<QSize()>;

    explicit CMainDlg(QWidget* parent = nullptr, ScreenSizeProvider screenSize = {});

    // Shows the dialog in front of other windows and asks for the user's attention; used when a
    // second start of the program hands over to this one.
    void BringToFront();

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
    ScreenSizeProvider m_screenSize;
    QPushButton* m_pSelectImage = nullptr;
    QPushButton* m_pClose = nullptr;
};
