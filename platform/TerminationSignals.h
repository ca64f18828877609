#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP (the end of a session or terminal) into a Qt signal on the
// thread that owns this object, so the program leaves through its normal exit path. Only one
// object may exist at a time. The handlers stay installed for the rest of the process: signals
// that come after the object is gone (while the settings are saved at exit, say) are swallowed,
// so they cannot kill the program half-way through its exit. Started programs get the default
// actions back, as exec always does for handled signals.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);

signals:
    void terminationRequested(int signalNumber);

private:
    void Drain();

    QSocketNotifier* m_pNotifier = nullptr;
};

}  // namespace platform
