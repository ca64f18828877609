#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

QString InstanceName(const QString& key)
{
    // Socket paths are short (108 bytes), so the key goes in as a digest.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("vistaloom-") + QString::fromLatin1(digest.toHex().left(24));
}

bool PeerIsThisUser(QLocalSocket* socket)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    const int descriptor = static_cast<int>(socket->socketDescriptor());
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

QByteArray Encode(const InstanceMessage& message)
{
    if (message.kind == InstanceMessage::Kind::Raise)
        return "raise\n";
    return "progress " + QByteArray::number(message.value) + "\n";
}

}  // namespace

SingleInstance::SingleInstance(const QString& runtimeDir, const QString& key, QObject* parent)
    : QObject(parent)
    , m_strLockPath(runtimeDir + "/" + InstanceName(key) + ".lock")
    , m_strSocketPath(runtimeDir + "/" + InstanceName(key) + ".sock")
{
}

SingleInstance::~SingleInstance()
{
    if (m_pServer)
        m_pServer->close();
    if (m_hLock >= 0)
        close(m_hLock);
}

SingleInstance::Outcome SingleInstance::Claim(const InstanceMessage& request, int attempts,
                                              std::chrono::milliseconds pause)
{
    // O_CLOEXEC: the tools we start must not inherit the lock and outlive us holding it.
    m_hLock = open(QFile::encodeName(m_strLockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_hLock >= 0 && flock(m_hLock, LOCK_EX | LOCK_NB) == 0) {
        m_pServer = new QLocalServer(this);
        m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
        // Whoever held the lock before us is gone, so a socket file left behind is stale.
        QLocalServer::removeServer(m_strSocketPath);
        m_pServer->listen(m_strSocketPath);
        connect(m_pServer, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
        return Outcome::Primary;
    }
    if (m_hLock >= 0) {
        close(m_hLock);
        m_hLock = -1;
    }

    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(static_cast<unsigned long>(pause.count()));
        if (Send(request))
            return Outcome::HandedOver;
    }
    return Outcome::Unreachable;
}

bool SingleInstance::Send(const InstanceMessage& message)
{
    QLocalSocket socket;
    socket.connectToServer(m_strSocketPath);
    if (!socket.waitForConnected(1000))
        return false;
    const QByteArray line = Encode(message);
    const bool sent = socket.write(line) == line.size() && socket.waitForBytesWritten(1000) &&
                      socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::AcceptConnections()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().chopped(1);
                if (const auto message = ParseInstanceMessage(std::string_view(line.constData(), line.size())))
                    emit messageReceived(*message);
            }
            // A peer that sends a long line without an end gets no room to grow it.
            if (socket->bytesAvailable() > static_cast<qint64>(kMaxInstanceMessageLength) + 1)
                socket->abort();
        });
    }
}

}  // namespace platform
