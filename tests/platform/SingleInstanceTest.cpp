#include "platform/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using protocol::InstanceMessage;
using platform::SingleInstance;
using namespace std::chrono_literals;

namespace {

const InstanceMessage kRaise{InstanceMessage::Kind::Raise, 0};

InstanceMessage Progress(int value)
{
    return {InstanceMessage::Kind::Progress, value};
}

std::vector<InstanceMessage> Messages(const QSignalSpy& spy)
{
    std::vector<InstanceMessage> messages;
    for (const QList<QVariant>& arguments : spy)
        messages.push_back(arguments.first().value<InstanceMessage>());
    return messages;
}

// A raw client of the instance's socket, the way any local program could talk to it.
class Peer {
public:
    explicit Peer(const QString& socketPath)
    {
        m_hSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_hSocket < 0) {
            m_iError = errno;
            return;
        }
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath.toLocal8Bit();
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (connect(m_hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            m_iError = errno;
            close(m_hSocket);
            m_hSocket = -1;
        }
    }
    ~Peer() { Close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Connected() const { return m_hSocket >= 0; }
    int Error() const { return m_iError; }  // errno of a failed connection
    bool Write(const std::string& bytes)
    {
        return send(m_hSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    void FinishWriting() { shutdown(m_hSocket, SHUT_WR); }
    void Close()
    {
        if (m_hSocket >= 0)
            close(m_hSocket);
        m_hSocket = -1;
    }
    // True once the instance has closed its end (the peer reads the end of input).
    bool ClosedByInstance() const
    {
        pollfd entry{m_hSocket, POLLIN, 0};
        char byte = 0;
        return poll(&entry, 1, 0) == 1 && recv(m_hSocket, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int m_hSocket = -1;
    int m_iError = 0;
};

// Runs the event loop until `condition` holds or five seconds pass.
template <typename Condition>
bool ProcessEventsUntil(Condition condition)
{
    return testing_support::WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return condition();
            },
            5000ms);
}

// Lowers this process's descriptor limit while it lives.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(limit, m_saved.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~ScopedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved {};
};

class SingleInstanceTest : public testing::Test {
protected:
    QString RuntimeDir() const { return QString::fromStdString(m_dir.Path().string()); }

    testing_support::TempDir m_dir;
};

TEST_F(SingleInstanceTest, FirstClaimListensOnAUserOnlySocket)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);

    struct stat info {};
    ASSERT_EQ(stat(first.SocketPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, SecondClaimOfTheSameKeyHandsItsRequestOver)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    SingleInstance second(RuntimeDir(), "/opt/a/vistaloom");
    EXPECT_EQ(second.Claim(kRaise, 3, 10ms), SingleInstance::Outcome::HandedOver);
    ASSERT_TRUE(received.wait(2000));
    EXPECT_EQ(received.first().first().value<InstanceMessage>(), kRaise);
}

TEST_F(SingleInstanceTest, SendReachesTheRunningInstanceWithoutClaiming)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    SingleInstance sender(RuntimeDir(), "/opt/a/vistaloom");
    EXPECT_TRUE(sender.Send(Progress(-3)));
    ASSERT_TRUE(received.wait(2000));
    EXPECT_EQ(received.first().first().value<InstanceMessage>(), Progress(-3));
    // Sending took no lock: the running instance still holds it.
    EXPECT_EQ(SingleInstance(RuntimeDir(), "/opt/a/vistaloom").Claim(kRaise, 1, 0ms),
              SingleInstance::Outcome::HandedOver);
}

TEST_F(SingleInstanceTest, SendFailsWhenNothingListens)
{
    SingleInstance sender(RuntimeDir(), "/opt/a/vistaloom");
    EXPECT_FALSE(sender.Send(kRaise));
    // A crashed instance's socket file, with no listener behind it.
    {
        SingleInstance crashed(RuntimeDir(), "/opt/a/vistaloom");
        ASSERT_EQ(crashed.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    }
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = sender.SocketPath().toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(stale);
    EXPECT_FALSE(sender.Send(kRaise));
}

TEST_F(SingleInstanceTest, SendGivesUpOnAnInstanceThatNeverAccepts)
{
    // A listener whose backlog is full and that never accepts: Send must return, not hang.
    SingleInstance sender(RuntimeDir(), "/opt/a/vistaloom");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = sender.SocketPath().toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    Peer queued(sender.SocketPath());
    ASSERT_TRUE(queued.Connected());

    EXPECT_FALSE(sender.Send(kRaise));
    close(listener);
}

TEST_F(SingleInstanceTest, OtherExecutablePathIsAnotherInstance)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    SingleInstance other(RuntimeDir(), "/opt/b/vistaloom");
    EXPECT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    EXPECT_EQ(other.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
}

TEST_F(SingleInstanceTest, ReleasedLockAndStaleSocketBlockNothing)
{
    QString socketPath;
    {
        SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
        ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
        socketPath = first.SocketPath();
    }
    // A crashed instance leaves its socket file; the kernel has dropped its lock.
    testing_support::WriteFile(socketPath.toStdString(), "");
    SingleInstance next(RuntimeDir(), "/opt/a/vistaloom");
    EXPECT_EQ(next.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    SingleInstance sender(RuntimeDir(), "/opt/a/vistaloom");
    EXPECT_TRUE(sender.Send(kRaise));
}

struct InputCase {
    const char* name;
    std::string bytes;  // written on one connection, which is then closed
    std::vector<InstanceMessage> expected;
};

class SingleInstanceInputTest : public SingleInstanceTest, public testing::WithParamInterface<InputCase> {};

TEST_P(SingleInstanceInputTest, OnlyWholeWellFormedLinesTakeEffect)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    Peer peer(first.SocketPath());
    ASSERT_TRUE(peer.Connected());
    ASSERT_TRUE(peer.Write(GetParam().bytes));
    peer.FinishWriting();
    // The instance closes its end once it has read everything to the end of the peer's input.
    ASSERT_TRUE(ProcessEventsUntil([&] { return peer.ClosedByInstance(); }));
    QCoreApplication::processEvents();

    const std::vector<InstanceMessage> messages = Messages(received);
    EXPECT_EQ(messages, GetParam().expected);
}

const std::string kLongestLine
        = "progress " + std::string(protocol::kMaxInstanceMessageLength - 10, '0') + "7";

INSTANTIATE_TEST_SUITE_P(
        Lines, SingleInstanceInputTest,
        testing::Values(
                // the two requests, several on one connection
                InputCase{"Requests", "raise\nprogress 42\nraise\n", {kRaise, Progress(42), kRaise}},
                // a second start's activation token comes along with its raise
                InputCase{"RaiseWithToken", "raise 9d51-host_TIME42\n",
                          {InstanceMessage{InstanceMessage::Kind::Raise, 0, "9d51-host_TIME42"}}},
                // garbage and an overlong line are skipped; the line after them still counts
                InputCase{"GarbageThenRequest", "hello\n" + std::string(2 * protocol::kMaxInstanceMessageLength, 'x') + "\nprogress 42\n",
                          {Progress(42)}},
                // an overlong line spread over many reads is skipped to its very end
                InputCase{"HugeLine", std::string(5000, 'r') + "aise\nraise\n", {kRaise}},
                // the longest line accepted, and one byte more
                InputCase{"LongestLine", kLongestLine + "\n", {Progress(7)}},
                InputCase{"OneByteTooLong", "progress 0" + kLongestLine.substr(9) + "\n", {}},
                // an overlong "raise" must not come through as a raise after the cut
                InputCase{"CutAtTheLimit", std::string(protocol::kMaxInstanceMessageLength, ' ') + "raise\n", {}},
                // a line without its end, from a peer that then goes away
                InputCase{"HalfSent", "raise", {}},
                InputCase{"NoBytes", "", {}}),
        [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, IdleHalfSentConnectionIsClosed)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    Peer idle(first.SocketPath());
    ASSERT_TRUE(idle.Connected());
    ASSERT_TRUE(idle.Write("rai"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return idle.ClosedByInstance(); }));
}

TEST_F(SingleInstanceTest, NewConnectionsPushOutTheOldestBeyondTheCap)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    std::vector<std::unique_ptr<Peer>> peers;
    for (size_t index = 0; index <= platform::kMaxInstanceConnections; ++index) {
        peers.push_back(std::make_unique<Peer>(first.SocketPath()));
        ASSERT_TRUE(peers.back()->Connected());
        ASSERT_TRUE(peers.back()->Write("progress"));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return peers.front()->ClosedByInstance(); }));
    EXPECT_FALSE(peers.back()->ClosedByInstance());
    ASSERT_TRUE(SingleInstance(RuntimeDir(), "/opt/a/vistaloom").Send(kRaise));
    ASSERT_TRUE(received.wait(2000));
    EXPECT_EQ(Messages(received), std::vector<InstanceMessage>{kRaise});
}

TEST_F(SingleInstanceTest, KeepsListeningWhenHalfSentConnectionsExhaustDescriptors)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    {
        // Clients and instance share this process's descriptors, so the clients run it dry.
        const ScopedDescriptorLimit limit(160);
        std::vector<std::unique_ptr<Peer>> peers;
        int error = 0;
        // All queued before the instance accepts one, so that its accept finds no descriptor.
        for (int index = 0; index < 1000 && error == 0; ++index) {
            auto peer = std::make_unique<Peer>(first.SocketPath());
            error = peer->Error();
            if (peer->Connected() && peer->Write("rai"))
                peers.push_back(std::move(peer));
        }
        ASSERT_EQ(error, EMFILE);
        ASSERT_GT(peers.size(), platform::kMaxInstanceConnections);
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
        // The instance gave back its reserve, so the rest of the program can still open a file.
        EXPECT_TRUE(ProcessEventsUntil([] {
            const int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (spare >= 0)
                close(spare);
            return spare >= 0;
        }));
    }

    struct stat info {};
    ASSERT_EQ(stat(first.SocketPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    SingleInstance later(RuntimeDir(), "/opt/a/vistaloom");
    EXPECT_EQ(later.Claim(kRaise, 3, 10ms), SingleInstance::Outcome::HandedOver);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(Messages(received), std::vector<InstanceMessage>{kRaise});
}

TEST_F(SingleInstanceTest, FloodOfRequestsIsReadInSlicesAndNoneIsLost)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(kRaise, 1, 0ms), SingleInstance::Outcome::Primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    constexpr int kLines = 3000;
    std::string flood;
    for (int index = 0; index < kLines; ++index)
        flood += "progress " + std::to_string(index % 100) + "\n";
    Peer peer(first.SocketPath());
    ASSERT_TRUE(peer.Connected());
    ASSERT_TRUE(peer.Write(flood));

    // Each pass of the event loop hands over a slice, so other events get their turn.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    EXPECT_GT(received.size(), 0);
    EXPECT_LT(received.size(), kLines / 4);
    ASSERT_TRUE(ProcessEventsUntil([&] { return received.size() >= kLines; }));
    EXPECT_EQ(received.size(), kLines);
    EXPECT_EQ(Messages(received).back(), Progress((kLines - 1) % 100));
}

}  // namespace
