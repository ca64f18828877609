#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP (the end of a session or terminal) into a Qt signal on the
// thread that owns this object, so the program leaves through its normal exit path. Only one
// object may exist at a time; it restores the default handlers when destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void Drain();

    QSocketNotifier* m_pNotifier = nullptr;
};

}  // namespace platform
