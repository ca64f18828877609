#pragma once

class QAbstractScrollArea;
class QMouseEvent;

// Lets a finger flick `view` with Qt's kinetic scrolling for touch screens; the pen and the mouse
// keep their own meaning in it.
void FlickWithFinger(QAbstractScrollArea* view);

// Whether `event` is one that Qt made of a finger on a touch screen.
bool IsFromFinger(const QMouseEvent* event);
