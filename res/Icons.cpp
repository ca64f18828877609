#include "res/Icons.h"

#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>

namespace res {

namespace {

// The picture at `path`, read with the built-in PNG reader once while the pixmap cache holds it:
// every dialog that opens again finds its pictures decoded. Null when there is no such picture.
QPixmap Picture(const QString& path, qreal devicePixelRatio)
{
    QPixmap picture;
    if (QPixmapCache::find(path, &picture))
        return picture;
    // Without a fixed format the reader asks every image format plugin whether it reads PNG.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return picture;
    image.setDevicePixelRatio(devicePixelRatio);
    picture = QPixmap::fromImage(image);
    QPixmapCache::insert(path, picture);
    return picture;
}

}  // namespace

QIcon Icon(const char* picturePath)
{
    QString base = QString::fromLatin1(picturePath);
    if (base.endsWith(QLatin1String(".svg")))
        base.chop(4);
    QIcon icon;
    const QPixmap picture = Picture(base + QLatin1String(".png"), 1);
    if (picture.isNull())
        return icon;
    icon.addPixmap(picture);
    const QPixmap doubled = Picture(base + QLatin1String("@2x.png"), 2);
    if (!doubled.isNull())
        icon.addPixmap(doubled);
    return icon;
}

}  // namespace res
