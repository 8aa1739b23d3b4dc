// The self-pipe of the termination signals.
#include "platform/system/TerminationSignal.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace velmora::platform {

namespace {

constexpr int TerminationSignals[] = {SIGTERM, SIGINT};

int GTerminationPipe[2] = {-1, -1};
struct sigaction GPreviousActions[2];

void TerminationSignalHandler(int ASignal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(ASignal);
    [[maybe_unused]] const ssize_t written = ::write(GTerminationPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TTerminationSignalNotifier::TTerminationSignalNotifier(std::function<void(int ASignal)> AHandler)
    : FHandler(std::move(AHandler))
{
    if (GTerminationPipe[0] >= 0 || pipe2(GTerminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(GTerminationPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, this, [this]() { Readable(); });
    struct sigaction action {};
    action.sa_handler = TerminationSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        sigaction(TerminationSignals[i], &action, &GPreviousActions[i]);
    FInstalled = true;
}

TTerminationSignalNotifier::~TTerminationSignalNotifier()
{
    if (!FInstalled)
        return;
    for (int i = 0; i < 2; ++i)
        sigaction(TerminationSignals[i], &GPreviousActions[i], nullptr);
    FNotifier.reset();
    ::close(GTerminationPipe[0]);
    ::close(GTerminationPipe[1]);
    GTerminationPipe[0] = GTerminationPipe[1] = -1;
}

void TTerminationSignalNotifier::Readable()
{
    unsigned char byte = 0;
    while (::read(GTerminationPipe[0], &byte, 1) == 1)
        if (FHandler)
            FHandler(byte);
}

} // namespace velmora::platform
