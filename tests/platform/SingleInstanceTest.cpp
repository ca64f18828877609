#include "SingleInstance.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::InstanceMessage;
using platform::SingleInstance;
using namespace std::chrono_literals;

namespace {

class SingleInstanceTest : public testing::Test {
protected:
    QString RuntimeDir() const { return QString::fromStdString(m_dir.Path().string()); }

    testing_support::TempDir m_dir;
    const InstanceMessage m_raise{InstanceMessage::Kind::Raise, 0};
};

TEST_F(SingleInstanceTest, FirstClaimListensOnAUserOnlySocket)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(m_raise, 1, 0ms), SingleInstance::Outcome::Primary);

    struct stat info {};
    ASSERT_EQ(stat(first.SocketPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, SecondClaimOfTheSameKeyHandsItsRequestOver)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(m_raise, 1, 0ms), SingleInstance::Outcome::Primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    SingleInstance second(RuntimeDir(), "/opt/a/vistaloom");
    EXPECT_EQ(second.Claim(m_raise, 3, 10ms), SingleInstance::Outcome::HandedOver);
    ASSERT_TRUE(received.wait(2000));
    EXPECT_EQ(received.first().first().value<InstanceMessage>(), m_raise);
}

TEST_F(SingleInstanceTest, OtherExecutablePathIsAnotherInstance)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    SingleInstance other(RuntimeDir(), "/opt/b/vistaloom");
    EXPECT_EQ(first.Claim(m_raise, 1, 0ms), SingleInstance::Outcome::Primary);
    EXPECT_EQ(other.Claim(m_raise, 1, 0ms), SingleInstance::Outcome::Primary);
}

TEST_F(SingleInstanceTest, ReleasedLockAndStaleSocketBlockNothing)
{
    QString socketPath;
    {
        SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
        ASSERT_EQ(first.Claim(m_raise, 1, 0ms), SingleInstance::Outcome::Primary);
        socketPath = first.SocketPath();
    }
    // A crashed instance leaves its socket file; the kernel has dropped its lock.
    testing_support::WriteFile(socketPath.toStdString(), "");
    SingleInstance next(RuntimeDir(), "/opt/a/vistaloom");
    EXPECT_EQ(next.Claim(m_raise, 1, 0ms), SingleInstance::Outcome::Primary);
}

TEST_F(SingleInstanceTest, GarbageAndOverlongLinesAreIgnored)
{
    SingleInstance first(RuntimeDir(), "/opt/a/vistaloom");
    ASSERT_EQ(first.Claim(m_raise, 1, 0ms), SingleInstance::Outcome::Primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    QLocalSocket peer;
    peer.connectToServer(first.SocketPath());
    ASSERT_TRUE(peer.waitForConnected(1000));
    peer.write("hello\n" + QByteArray(200, 'x') + "\nprogress 42\n");
    peer.flush();
    ASSERT_TRUE(received.wait(2000));
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().first().value<InstanceMessage>(),
              (InstanceMessage{InstanceMessage::Kind::Progress, 42}));
}

}  // namespace
