/*
 * Ties touch scrolling to the viewport, the child widget that receives a scroll area's touch
 * input, and tells finger events by device type.
 */
#include "picker/TouchScrolling.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScroller>

void FlickWithFinger(QAbstractScrollArea* view)
{
    QScroller::grabGesture(view->viewport(), QScroller::TouchGesture);
}

bool IsFromFinger(const QMouseEvent* event)
{
    const QPointingDevice* device = event->pointingDevice();
    return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}
