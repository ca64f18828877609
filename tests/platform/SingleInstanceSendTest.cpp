// Send as `vistaloom --progress N` uses it: no QCoreApplication, no event loop, and the exact
// line that reaches whoever listens on the instance's socket.
#include "platform/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using protocol::InstanceMessage;
using platform::SingleInstance;

namespace {

// A message and the exact bytes expected on the socket for it, newline included.
struct SendCase {
    InstanceMessage message;
    std::string line;
};

class SingleInstanceSendTest : public testing::TestWithParam<SendCase> {};

TEST_P(SingleInstanceSendTest, WritesOneLineWithoutAnEventLoop)
{
    testing_support::TempDir runtime;
    // This object never claims the instance. It supplies the socket path, where the test itself
    // listens.
    SingleInstance sender(QString::fromStdString(runtime.Path().string()), "/opt/a/vistaloom");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = sender.SocketPath().toLocal8Bit();
    // The address was zeroed, so the copied path stays null-terminated.
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    // Send can finish before accept is called, because the kernel queues the connection in the
    // backlog and buffers the line. One thread is therefore enough.
    ASSERT_TRUE(sender.Send(GetParam().message));
    const int connection = accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    std::string received;
    char buffer[64];
    // Reads until end of input, which comes only when the sender's end is closed. The sender
    // object is still alive here, so Send must not keep its connection open.
    for (ssize_t count; (count = read(connection, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<size_t>(count));
    EXPECT_EQ(received, GetParam().line);
    close(connection);
    close(listener);
}

INSTANTIATE_TEST_SUITE_P(Messages, SingleInstanceSendTest,
                         testing::Values(SendCase{{InstanceMessage::Kind::Raise, 0}, "raise\n"},
                                         SendCase{{InstanceMessage::Kind::Raise, 0, "a1-b2"}, "raise a1-b2\n"},
                                         SendCase{{InstanceMessage::Kind::Progress, 42}, "progress 42\n"},
                                         SendCase{{InstanceMessage::Kind::Progress, -7}, "progress -7\n"}));

}  // namespace
