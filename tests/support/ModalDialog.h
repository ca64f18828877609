#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

namespace testing_support {

// Result of a dialog that no test action ended in time.
inline constexpr int kDialogTimedOut = -1;

// Runs `dialog` modally with `whileShown` called inside its loop. A dialog still open after
// `timeoutMs` ends with kDialogTimedOut, so a fault fails the test instead of hanging it.
inline int RunModal(QDialog& dialog, const std::function<void()>& whileShown, int timeoutMs = 30000)
{
    QTimer::singleShot(0, &dialog, whileShown);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&dialog] { dialog.done(kDialogTimedOut); });
    guard.start(timeoutMs);
    return dialog.exec();
}

}  // namespace testing_support
