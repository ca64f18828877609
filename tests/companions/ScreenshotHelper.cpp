// Helper of scripts/screenshots:
//   vistaloom_screenshot_helper layout FOLDER   prints where to tap, in window coordinates:
//       "select X Y" (the main dialog's Select Image), "rowN X Y" for each file the picker lists
//       in FOLDER (N from 0, in the list's order), "ok X Y" (the picker's OK), and "close X Y" and
//       "older X Y" (Glimmerpane's buttons, with earlier panoramas to step to); laid out here
//       offscreen exactly as on the X server.
//   vistaloom_screenshot_helper crop SCREEN X Y W H OUT   cuts a rectangle out of Xvfb's screen
//       file (XWD, written by Xvfb -fbdir) into the PNG OUT.
#include "companions/glimmerpane/CViewerWindow.h"
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "res/DialogTemplates.h"
#include "res/DialogWidgets.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolBar>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>

namespace {

int Layout(const char* folder)
{
    for (const handheld::DialogItem& item : res::FindDialogTemplate(res::IDD_MAIN_PORTRAIT)->items) {
        if (item.id == res::IDC_SELECT_IMAGE) {
            const QPoint centre = res::ToQRect(handheld::ItemRect(item)).center();
            std::printf("select %d %d\n", centre.x(), centre.y());
        }
    }
    CImagePickerDlg picker;
    picker.m_strFolder = QString::fromLocal8Bit(folder).toStdWString();
    picker.show();
    picker.resize(480, 640);
    QApplication::processEvents();
    QAbstractItemView& list = *picker.m_list;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QModelIndex index = list.model()->index(row, 0);
        const QPoint at = list.viewport()->mapTo(&picker, list.visualRect(index).center());
        std::printf("row%d %d %d\n", row, at.x(), at.y());
    }
    QWidget* ok = picker.CommandBar()->widgetForAction(picker.CommandActions().pickOk);
    if (!ok)
        return 1;
    const QPoint at = ok->mapTo(&picker, ok->rect().center());
    std::printf("ok %d %d\n", at.x(), at.y());

    glimmerpane::CViewerWindow viewer({{{{}, "now", {}}, {{}, "earlier", {}}}});
    viewer.show();
    QApplication::processEvents();
    for (QPushButton* button : viewer.findChildren<QPushButton*>()) {
        const QPoint centre = button->mapTo(&viewer, button->rect().center());
        std::printf("%s %d %d\n", qPrintable(button->text().toLower()), centre.x(), centre.y());
    }
    return 0;
}

// XWD: a header of big-endian 32-bit fields, the window name, the colour map, then the pixels.
int Crop(const char* screenFile, QRect rect, const char* out)
{
    QFile file(QString::fromLocal8Bit(screenFile));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray data = file.readAll();
    if (data.size() < 100)
        return 1;
    auto field = [&data](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
    const quint32 headerSize = field(0);
    const int width = static_cast<int>(field(4));
    const int height = static_cast<int>(field(5));
    const bool littleEndian = field(7) == 0;
    const quint32 bitsPerPixel = field(11);
    const quint32 bytesPerLine = field(12);
    const quint32 colours = field(19);
    const qint64 pixels = headerSize + 12ll * colours;
    if (bitsPerPixel != 32 || pixels + static_cast<qint64>(bytesPerLine) * height > data.size())
        return 1;
    QImage screen(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const char* line = data.constData() + pixels + static_cast<qint64>(bytesPerLine) * y;
        auto* row = reinterpret_cast<QRgb*>(screen.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 value = littleEndian ? qFromLittleEndian<quint32>(line + 4 * x)
                                               : qFromBigEndian<quint32>(line + 4 * x);
            row[x] = 0xFF000000u | (value & 0xFFFFFFu);
        }
    }
    return screen.copy(rect).save(QString::fromLocal8Bit(out), "PNG") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (argc == 3 && std::string(argv[1]) == "layout")
        return Layout(argv[2]);
    if (argc == 8 && std::string(argv[1]) == "crop")
        return Crop(argv[2],
                    QRect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])),
                    argv[7]);
    std::fprintf(stderr, "usage: %s layout FOLDER | crop SCREEN X Y W H OUT.png\n", argv[0]);
    return 2;
}
