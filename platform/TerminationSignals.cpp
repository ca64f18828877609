#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is read by the event loop, [1] written by the handler; write() is async-signal-safe. Never
// closed: a handler running on another thread could otherwise write into whatever file reused the
// number, such as the settings being saved.
int g_wakeSockets[2] = {-1, -1};

void OnSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nobody reads once the object is gone; a full socket just drops the byte.
    [[maybe_unused]] const ssize_t written = write(g_wakeSockets[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_wakeSockets[0] < 0
        && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wakeSockets) != 0)
        return;
    // Signals that came while no object listened belong to no exit path of ours.
    unsigned char stale[64];
    while (read(g_wakeSockets[0], stale, sizeof stale) > 0) {
    }
    m_pNotifier = new QSocketNotifier(g_wakeSockets[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &TerminationSignals::Drain);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        sigaction(signalNumber, &action, nullptr);
}

void TerminationSignals::Drain()
{
    unsigned char byte = 0;
    while (read(g_wakeSockets[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}

}  // namespace platform
