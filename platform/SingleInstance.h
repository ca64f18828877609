#pragma once

#include "InstanceMessage.h"

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace platform {

// Keeps one running instance per executable path and user. The first process takes a file lock
// (released by the kernel when the process dies, so a crash blocks nothing) and listens on a local
// socket that only its user can reach; later processes hand a request to it and end.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Primary,      // this process is the running instance and listens for requests
        HandedOver,   // another instance runs and took the request
        Unreachable,  // another instance holds the lock but never answered; start normally
    };

    // `runtimeDir` must be private to the user (see UserRuntimeDir); `key` names the instance,
    // normally the executable's path.
    SingleInstance(const QString& runtimeDir, const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `request` to the one that runs, trying to reach it
    // `attempts` times with `pause` between tries while it is still starting.
    Outcome Claim(const InstanceMessage& request, int attempts = 40,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(250));

    // Hands `message` to the running instance of this key without taking the lock or listening.
    // True when it accepted it (connected and the whole line was written), false when none
    // listens. Blocks about 2 s at most; needs no QCoreApplication.
    bool Send(const InstanceMessage& message);

    QString SocketPath() const { return m_strSocketPath; }

signals:
    // A well-formed request from another process of the same user.
    void messageReceived(const platform::InstanceMessage& message);

private:
    void AcceptConnections();

    QString m_strLockPath;
    QString m_strSocketPath;
    int m_hLock = -1;
    QLocalServer* m_pServer = nullptr;
};

}  // namespace platform
