// inotify and an eventfd behind one poll(): the event counter is the wake event, the inotify
// descriptor reports the watched file's writes, truncations and replacement.
#include "platform/system/FileChangeNotifier.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

// Reads whatever the descriptor holds without blocking; true when it held anything.
bool DrainFileChangeFd(int AFd)
{
    if (AFd < 0)
        return false;
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(AFd, buffer, sizeof buffer);
        if (count > 0) {
            any = true;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return any;
    }
}

} // namespace

TFileChangeNotifier::TFileChangeNotifier()
{
    FNotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TFileChangeNotifier::~TFileChangeNotifier()
{
    if (FNotifyFd >= 0)
        ::close(FNotifyFd);
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

bool TFileChangeNotifier::Watch(const QString& AFileName)
{
    if (FNotifyFd < 0)
        return AFileName.isEmpty();
    if (FWatch >= 0) {
        ::inotify_rm_watch(FNotifyFd, FWatch);
        FWatch = -1;
    }
    DrainFileChangeFd(FNotifyFd);
    if (AFileName.isEmpty())
        return true;
    const QByteArray path = QFile::encodeName(AFileName);
    FWatch = ::inotify_add_watch(FNotifyFd, path.constData(),
                                 IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
    return FWatch >= 0 || errno == ENOENT;
}

void TFileChangeNotifier::Wake()
{
    if (FWakeFd < 0)
        return;
    const std::uint64_t one = 1;
    while (::write(FWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TFileChangeNotifier::ResetWake() { DrainFileChangeFd(FWakeFd); }

TFileChangeWait TFileChangeNotifier::Wait(std::int64_t ATimeoutMs)
{
    pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {FNotifyFd, POLLIN, 0}};
    const int timeout = static_cast<int>(std::clamp<std::int64_t>(ATimeoutMs, 0, INT_MAX));
    int ready = ::poll(fds, 2, timeout);
    while (ready < 0 && errno == EINTR)
        ready = ::poll(fds, 2, 0);
    if (ready <= 0)
        return fcwTimeout;
    if ((fds[0].revents & POLLIN) != 0)
        return fcwWoken;
    if ((fds[1].revents & POLLIN) != 0 && DrainFileChangeFd(FNotifyFd))
        return fcwChanged;
    return fcwTimeout;
}

} // namespace velmora::platform
