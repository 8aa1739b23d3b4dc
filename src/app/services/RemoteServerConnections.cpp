// The connection threads, per-client bound and request deadline of the remote-control server.
#include "app/services/RemoteServerConnections.h"

#include "core/logs/LogUtilsUnit.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace velmora::app {

namespace {

using TRemoteConnectionClock = std::chrono::steady_clock;

constexpr TRemoteConnectionClock::time_point RemoteConnectionNoDeadline = TRemoteConnectionClock::time_point::max();

core::TExtendedLogData RemoteConnectionLogData(const char* AOperation)
{
    return core::TExtendedLogData::Create(QStringLiteral("RemoteServerConnections"), QStringLiteral("TRemoteServer"),
                                          QString::fromLatin1(AOperation));
}

// The numeric address of a socket's peer, without the port.
QString RemoteConnectionAddressText(const sockaddr_storage& AAddress)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (AAddress.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(AAddress).sin_addr, text, sizeof(text));
    else if (AAddress.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(AAddress).sin6_addr, text, sizeof(text));
    return QString::fromLatin1(text);
}

} // namespace

struct TRemoteServerConnections::TConnection {
    std::thread::id Thread;
    int Socket = -1;
    sockaddr_storage Peer{};
    socklen_t PeerLength = 0;
    QString PeerAddress;
    TRemoteConnectionClock::time_point Deadline = RemoteConnectionNoDeadline;
    bool Closed = false;
};

namespace {

// The connection of the calling thread (one connection a thread at a time).
thread_local TRemoteServerConnections* GRemoteConnectionOwner = nullptr;
thread_local QString GRemoteConnectionPeer;

} // namespace

// A thread for each connection the listening thread hands over, up to MaxConnections at once;
// later connections wait for the first thread to come free. Finished threads are joined at the
// next hand-over and at shutdown, which waits for all of them.
class TRemoteServerConnections::TThreads final : public httplib::TaskQueue {
public:
    explicit TThreads(TRemoteServerConnections& AOwner) : FOwner(AOwner) {}
    ~TThreads() override { shutdown(); }

    void enqueue(std::function<void()> ATask) override
    {
        std::vector<std::thread> finished;
        {
            const std::lock_guard lock(FLock);
            finished = TakeFinished();
            if (FRunning >= FOwner.FLimits.MaxConnections) {
                FWaiting.push_back(std::move(ATask));
            } else {
                ++FRunning;
                std::thread thread([this, task = std::move(ATask)]() mutable { Run(std::move(task)); });
                const std::thread::id id = thread.get_id();
                FThreads.emplace(id, std::move(thread));
            }
        }
        for (std::thread& thread : finished)
            thread.join();
    }

    void shutdown() override
    {
        std::unique_lock lock(FLock);
        FIdle.wait(lock, [this]() { return FRunning == 0; });
        std::vector<std::thread> finished = TakeFinished();
        std::vector<std::thread> rest;
        for (auto& [id, thread] : FThreads)
            rest.push_back(std::move(thread));
        FThreads.clear();
        lock.unlock();
        for (std::thread& thread : finished)
            thread.join();
        for (std::thread& thread : rest)
            thread.join();
    }

private:
    void Run(std::function<void()> ATask)
    {
        for (;;) {
            ATask();
            FOwner.ConnectionEnded();
            const std::lock_guard lock(FLock);
            if (FWaiting.empty()) {
                --FRunning;
                FFinished.push_back(std::this_thread::get_id());
                FIdle.notify_all();
                return;
            }
            ATask = std::move(FWaiting.front());
            FWaiting.pop_front();
        }
    }

    // The threads that have ended their last task; FLock held.
    std::vector<std::thread> TakeFinished()
    {
        std::vector<std::thread> threads;
        for (const std::thread::id id : FFinished) {
            const auto it = FThreads.find(id);
            if (it != FThreads.end()) {
                threads.push_back(std::move(it->second));
                FThreads.erase(it);
            }
        }
        FFinished.clear();
        return threads;
    }

    TRemoteServerConnections& FOwner;
    std::mutex FLock;
    std::condition_variable FIdle;
    int FRunning = 0;
    std::deque<std::function<void()>> FWaiting;
    std::map<std::thread::id, std::thread> FThreads;
    std::vector<std::thread::id> FFinished;
};

TRemoteServerConnections::TRemoteServerConnections(TRemoteConnectionLimits ALimits)
    : FLimits(ALimits), FWatchdog([this]() { Watch(); })
{
}

TRemoteServerConnections::~TRemoteServerConnections()
{
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    FWatchdog.join();
}

httplib::TaskQueue* TRemoteServerConnections::NewTaskQueue()
{
    return new TThreads(*this);
}

void TRemoteServerConnections::ConnectionStarted(const SSL* ASsl)
{
    if (GRemoteConnectionOwner != nullptr)
        return; // a later handshake of a connection already counted
    const int socket = SSL_get_fd(ASsl);
    if (socket < 0)
        return;
    TConnection connection;
    connection.Thread = std::this_thread::get_id();
    connection.Socket = socket;
    connection.PeerLength = sizeof(connection.Peer);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&connection.Peer), &connection.PeerLength) != 0)
        connection.PeerLength = 0;
    connection.PeerAddress = RemoteConnectionAddressText(connection.Peer);
    const int noDelay = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    {
        const std::lock_guard lock(FLock);
        int sameAddress = 0;
        for (const TConnection& other : FConnections)
            if (!other.Closed && other.PeerAddress == connection.PeerAddress)
                ++sameAddress;
        if (sameAddress >= FLimits.MaxConnectionsPerPeer) {
            // Closing the socket's read and write side ends the handshake; the library closes it.
            ::shutdown(socket, SHUT_RDWR);
            core::LogWarn(RemoteConnectionLogData("Connect"),
                          QStringLiteral("Connection from %1 refused: %2 connections of that address are open")
                              .arg(connection.PeerAddress)
                              .arg(sameAddress));
            return;
        }
        connection.Deadline = TRemoteConnectionClock::now() + FLimits.RequestReadDeadline;
        FConnections.push_back(connection);
    }
    GRemoteConnectionOwner = this;
    GRemoteConnectionPeer = connection.PeerAddress;
    FChanged.notify_all();
}

void TRemoteServerConnections::RequestRead()
{
    if (GRemoteConnectionOwner != this)
        return;
    const std::lock_guard lock(FLock);
    for (TConnection& connection : FConnections)
        if (connection.Thread == std::this_thread::get_id())
            connection.Deadline = RemoteConnectionNoDeadline;
}

void TRemoteServerConnections::RequestAnswered()
{
    if (GRemoteConnectionOwner != this)
        return;
    {
        const std::lock_guard lock(FLock);
        for (TConnection& connection : FConnections)
            if (connection.Thread == std::this_thread::get_id())
                connection.Deadline = TRemoteConnectionClock::now() + FLimits.RequestReadDeadline;
    }
    FChanged.notify_all();
}

QString TRemoteServerConnections::CurrentPeerAddress()
{
    return GRemoteConnectionOwner != nullptr ? GRemoteConnectionPeer : QString();
}

void TRemoteServerConnections::ConnectionEnded()
{
    if (GRemoteConnectionOwner == this) {
        const std::lock_guard lock(FLock);
        FConnections.remove_if([](const TConnection& AConnection) { return AConnection.Thread == std::this_thread::get_id(); });
    }
    GRemoteConnectionOwner = nullptr;
    GRemoteConnectionPeer.clear();
}

void TRemoteServerConnections::Watch()
{
    std::unique_lock lock(FLock);
    while (!FStopping) {
        TRemoteConnectionClock::time_point next = RemoteConnectionNoDeadline;
        const TRemoteConnectionClock::time_point now = TRemoteConnectionClock::now();
        for (TConnection& connection : FConnections) {
            if (connection.Closed || connection.Deadline == RemoteConnectionNoDeadline)
                continue;
            if (connection.Deadline > now) {
                next = std::min(next, connection.Deadline);
                continue;
            }
            // The socket is still this connection's while its entry exists (the entry goes only
            // after the library has closed it, and then under this lock); the peer is compared all
            // the same, so that a number taken over by a new connection is never cut.
            sockaddr_storage peer{};
            socklen_t length = sizeof(peer);
            if (connection.PeerLength != 0 && getpeername(connection.Socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                && length == connection.PeerLength && std::memcmp(&peer, &connection.Peer, length) == 0)
                ::shutdown(connection.Socket, SHUT_RDWR);
            connection.Closed = true;
            core::LogWarn(RemoteConnectionLogData("Watch"),
                          QStringLiteral("Connection from %1 closed: no whole request within %2 s")
                              .arg(connection.PeerAddress)
                              .arg(FLimits.RequestReadDeadline.count() / 1000.0));
        }
        if (next == RemoteConnectionNoDeadline)
            FChanged.wait(lock);
        else
            FChanged.wait_until(lock, next);
    }
}

} // namespace velmora::app
