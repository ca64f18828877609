#include "res/Icons.h"

#include <QImageReader>
#include <QPixmap>

namespace res {

namespace {

QImage ReadPng(const QString& path)
{
    // Without a fixed format the reader asks every image format plugin whether it reads PNG.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace

QIcon Icon(const char* picturePath)
{
    QString base = QString::fromLatin1(picturePath);
    if (base.endsWith(QLatin1String(".svg")))
        base.chop(4);
    QIcon icon;
    const QImage picture = ReadPng(base + QLatin1String(".png"));
    if (picture.isNull())
        return icon;
    icon.addPixmap(QPixmap::fromImage(picture));
    QImage doubled = ReadPng(base + QLatin1String("@2x.png"));
    if (!doubled.isNull()) {
        doubled.setDevicePixelRatio(2);
        icon.addPixmap(QPixmap::fromImage(doubled));
    }
    return icon;
}

}  // namespace res
