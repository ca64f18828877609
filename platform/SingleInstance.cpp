#include "platform/SingleInstance.h"

#include "platform/FileDescriptor.h"

#include "protocol/InstanceLineReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Per wakeup: a few accepts and one short read per connection, then back to the event loop.
constexpr int kAcceptsPerWakeup = 8;
constexpr size_t kReadSlice = 256;
constexpr auto kResumeDelay = 100ms;
constexpr auto kRelistenDelay = 1s;
// Send's whole budget, connecting and writing together.
constexpr auto kSendBudget = 1900ms;

// The sticky bit keeps a runtime folder's periodic clean-up away from the lock and the socket.
constexpr mode_t kPrivateMode = S_ISVTX | S_IRUSR | S_IWUSR;

QString InstanceName(const QString& key)
{
    // Socket paths are short (108 bytes), so the key goes in as a digest.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("vistaloom-") + QString::fromLatin1(digest.toHex().left(24));
}

bool MakeAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof address.sun_path)
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// On the listening side the peer is the client; on the client side it is whoever listens.
bool PeerIsThisUser(int descriptor)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// Waits until `descriptor` is writable or `deadline` passes.
bool WaitWritable(int descriptor, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            return false;
        pollfd entry{descriptor, POLLOUT, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return (entry.revents & POLLOUT) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

struct SingleInstance::Connection {
    int m_hSocket = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    protocol::InstanceLineReader m_reader;
    Clock::time_point m_lastLine;  // when it connected or last completed a line
};

SingleInstance::SingleInstance(const QString& runtimeDir, const QString& key, QObject* parent)
    : QObject(parent)
    , m_strLockPath(runtimeDir + "/" + InstanceName(key) + ".lock")
    , m_strSocketPath(runtimeDir + "/" + InstanceName(key) + ".sock")
{
}

SingleInstance::~SingleInstance()
{
    while (!m_arrConnections.empty())
        Drop(m_arrConnections.back().get());
    if (m_hListener >= 0) {
        m_pListenerNotifier->setEnabled(false);
        close(m_hListener);
        // Removed while we still hold the lock, so it never removes a successor's socket.
        unlink(QFile::encodeName(m_strSocketPath).constData());
    }
    ReleaseReserve();
    if (m_hLock >= 0)
        close(m_hLock);
}

SingleInstance::Outcome SingleInstance::Claim(const protocol::InstanceMessage& request, int attempts,
                                              std::chrono::milliseconds pause)
{
    // O_CLOEXEC: the tools we start must not inherit the lock and outlive us holding it.
    m_hLock = open(QFile::encodeName(m_strLockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_hLock >= 0 && flock(m_hLock, LOCK_EX | LOCK_NB) == 0) {
        fchmod(m_hLock, kPrivateMode);
        m_pIdleTimer = new QTimer(this);
        m_pIdleTimer->setInterval(kInstanceIdleLimit / 4);
        connect(m_pIdleTimer, &QTimer::timeout, this, &SingleInstance::DropIdleConnections);
        m_pResumeTimer = new QTimer(this);
        m_pResumeTimer->setSingleShot(true);
        connect(m_pResumeTimer, &QTimer::timeout, this, [this] {
            if (m_hListener >= 0) {
                TakeReserve();
                m_pListenerNotifier->setEnabled(true);
            } else if (!Listen()) {
                m_pResumeTimer->start(kRelistenDelay);
            }
        });
        // Without a socket yet (no descriptor left, say) we stay the instance and keep trying.
        if (!Listen())
            m_pResumeTimer->start(kResumeDelay);
        return Outcome::Primary;
    }
    if (m_hLock >= 0) {
        close(m_hLock);
        m_hLock = -1;
    }

    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(pause);
        if (Send(request))
            return Outcome::HandedOver;
    }
    return Outcome::Unreachable;
}

bool SingleInstance::Listen()
{
    sockaddr_un address;
    if (!MakeAddress(m_strSocketPath, address))
        return false;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return false;
    // Whoever held the lock before us is gone, so a socket file left behind is stale.
    unlink(address.sun_path);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || chmod(address.sun_path, kPrivateMode) != 0 || listen(listener, SOMAXCONN) != 0) {
        close(listener);
        return false;
    }
    m_hListener = listener;
    TakeReserve();
    m_pListenerNotifier = new QSocketNotifier(m_hListener, QSocketNotifier::Read, this);
    connect(m_pListenerNotifier, &QSocketNotifier::activated, this, &SingleInstance::AcceptConnections);
    return true;
}

bool SingleInstance::Send(const protocol::InstanceMessage& message)
{
    const Clock::time_point deadline = Clock::now() + kSendBudget;
    sockaddr_un address;
    if (!MakeAddress(m_strSocketPath, address))
        return false;
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.Get() < 0)
        return false;

    while (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        // A full backlog: the instance is busy, not gone.
        if (errno == EAGAIN && Clock::now() + 10ms < deadline) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        if (errno != EINPROGRESS || !WaitWritable(socket.Get(), deadline))
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return false;
        break;
    }
    if (!PeerIsThisUser(socket.Get()))
        return false;

    const std::string line = protocol::FormatInstanceMessage(message);
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = send(socket.Get(), line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (count > 0)
            written += static_cast<size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && errno == EAGAIN && WaitWritable(socket.Get(), deadline))
            continue;
        else
            return false;
    }
    return true;
}

void SingleInstance::AcceptConnections()
{
    for (int accepted = 0; accepted < kAcceptsPerWakeup; ++accepted) {
        const int descriptor = accept4(m_hListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: the backlog keeps the callers until we can take them.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                PauseAccepting();
            return;
        }
        if (!PeerIsThisUser(descriptor)) {
            close(descriptor);
            continue;
        }
        if (m_arrConnections.size() >= kMaxInstanceConnections)
            Drop(m_arrConnections.front().get());

        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        raw->m_hSocket = descriptor;
        raw->m_lastLine = Clock::now();
        raw->m_pNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(raw->m_pNotifier, &QSocketNotifier::activated, this, [this, raw] { ReadFrom(raw); });
        m_arrConnections.push_back(std::move(connection));
        if (!m_pIdleTimer->isActive())
            m_pIdleTimer->start();
    }
}

void SingleInstance::ReadFrom(Connection* connection)
{
    char buffer[kReadSlice];
    const ssize_t count = recv(connection->m_hSocket, buffer, sizeof buffer, 0);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (count <= 0) {
        // The end of the peer's input; a line it left unfinished has no effect.
        Drop(connection);
        return;
    }

    bool completedLine = false;
    const std::vector<protocol::InstanceMessage> messages
            = connection->m_reader.Feed(std::string_view(buffer, static_cast<size_t>(count)), completedLine);
    if (completedLine)
        connection->m_lastLine = Clock::now();

    // A receiver may run a nested event loop or even destroy us, so nothing is touched after.
    const QPointer<SingleInstance> alive(this);
    for (const protocol::InstanceMessage& message : messages) {
        emit messageReceived(message);
        if (!alive)
            return;
    }
}

void SingleInstance::Drop(Connection* connection)
{
    const auto found = std::find_if(m_arrConnections.begin(), m_arrConnections.end(),
                                    [connection](const auto& entry) { return entry.get() == connection; });
    if (found == m_arrConnections.end())
        return;
    // Dropped from its own notifier's signal at times, so the notifier goes later.
    connection->m_pNotifier->setEnabled(false);
    connection->m_pNotifier->deleteLater();
    close(connection->m_hSocket);
    m_arrConnections.erase(found);
    if (m_arrConnections.empty() && m_pIdleTimer)
        m_pIdleTimer->stop();
}

void SingleInstance::DropIdleConnections()
{
    const Clock::time_point limit = Clock::now() - kInstanceIdleLimit;
    std::vector<Connection*> idle;
    for (const auto& connection : m_arrConnections) {
        if (connection->m_lastLine <= limit)
            idle.push_back(connection.get());
    }
    for (Connection* connection : idle)
        Drop(connection);
}

void SingleInstance::PauseAccepting()
{
    ReleaseReserve();
    // A level-triggered notifier would spin on a backlog we cannot take yet.
    m_pListenerNotifier->setEnabled(false);
    m_pResumeTimer->start(kResumeDelay);
}

void SingleInstance::TakeReserve()
{
    if (m_hReserve[0] < 0 && pipe2(m_hReserve, O_CLOEXEC) != 0)
        m_hReserve[0] = m_hReserve[1] = -1;
}

void SingleInstance::ReleaseReserve()
{
    for (int& descriptor : m_hReserve) {
        if (descriptor >= 0)
            close(descriptor);
        descriptor = -1;
    }
}

}  // namespace platform
