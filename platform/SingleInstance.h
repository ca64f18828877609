#pragma once

#include "protocol/InstanceMessage.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace platform {

// Keeps one running instance per executable path and user. The first process takes a file lock
// (released by the kernel when the process dies, so a crash blocks nothing) and listens on a
// Unix-domain socket that only its user can reach; later processes hand a request to it and end.
//
// The running instance keeps listening whatever its peers do: it holds at most
// kMaxInstanceConnections connections (a new one pushes out the oldest), drops a connection that
// has not completed a line for kInstanceIdleLimit, pauses accepting while the process is out of
// descriptors instead of giving up, and reads a bounded slice per wakeup so that a flood of
// requests cannot starve the user interface.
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
    Outcome Claim(const protocol::InstanceMessage& request, int attempts = 40,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(250));

    // Hands `message` to the running instance of this key without taking the lock or listening.
    // True when an instance of this user accepted the connection and took the whole line; false
    // when none listens. Blocks for at most about 2 s and needs no event loop.
    bool Send(const protocol::InstanceMessage& message);

    QString SocketPath() const { return m_strSocketPath; }

signals:
    // A well-formed request from another process of the same user.
    void messageReceived(const protocol::InstanceMessage& message);

private:
    struct Connection;

    bool Listen();
    void AcceptConnections();
    void ReadFrom(Connection* connection);
    void Drop(Connection* connection);
    void DropIdleConnections();
    void PauseAccepting();
    void TakeReserve();
    void ReleaseReserve();

    QString m_strLockPath;
    QString m_strSocketPath;
    int m_hLock = -1;
    int m_hListener = -1;
    // Two descriptors held while accepting and given back while the process has run out, so that
    // the rest of the program (saving its settings at exit, say) can still open a file meanwhile.
    int m_hReserve[2] = {-1, -1};
    QSocketNotifier* m_pListenerNotifier = nullptr;
    QTimer* m_pIdleTimer = nullptr;    // runs while connections are open
    QTimer* m_pResumeTimer = nullptr;  // retries listening or accepting after a shortage
    std::vector<std::unique_ptr<Connection>> m_arrConnections;  // oldest first
};

// Connections the running instance holds at once; real requests take a few milliseconds each.
inline constexpr size_t kMaxInstanceConnections = 32;
// How long a connection may stay open without completing a line.
inline constexpr std::chrono::milliseconds kInstanceIdleLimit{2000};

}  // namespace platform
