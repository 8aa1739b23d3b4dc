// The connections of the remote-control server: a thread for each connection (up to a total
// bound, and a bound per client address), TCP_NODELAY on each, and a deadline for reading each
// request whole, so that clients that send slowly or not at all never starve the others.
// Threads: NewTaskQueue's queue runs on the HTTP library's listening thread; ConnectionStarted,
// RequestRead and RequestAnswered run on a connection's own thread; a watchdog thread of this
// object closes the connections whose request is late. One mutex guards the registry.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include <openssl/types.h>

namespace httplib {
class TaskQueue;
}

namespace velmora::app {

struct TRemoteConnectionLimits {
    // Connections served at once; further accepted connections wait for a free thread.
    int MaxConnections = 512;
    // Connections of one client address at once; a further one is closed at its handshake.
    int MaxConnectionsPerPeer = 128;
    // From the start of a connection's handshake, or the end of its last answer, until its next
    // request has been read whole.
    std::chrono::milliseconds RequestReadDeadline{10000};
};

class TRemoteServerConnections {
public:
    explicit TRemoteServerConnections(TRemoteConnectionLimits ALimits = TRemoteConnectionLimits());
    // Requires every connection thread to have ended (the task queue's shutdown waits for them).
    ~TRemoteServerConnections();
    TRemoteServerConnections(const TRemoteServerConnections&) = delete;
    TRemoteServerConnections& operator=(const TRemoteServerConnections&) = delete;

    // A new task queue for the HTTP library (owned by it): a thread for each connection.
    httplib::TaskQueue* NewTaskQueue();

    // On the connection's thread at the start of its TLS handshake: registers the connection
    // (its socket, its client address, the deadline) and sets TCP_NODELAY; a client address
    // beyond its bound has its connection closed.
    void ConnectionStarted(const SSL* ASsl);
    // On the connection's thread: its request has been read whole (no deadline while it is
    // served), and it has been answered (the next one is due within the deadline).
    void RequestRead();
    void RequestAnswered();
    // The client address of the connection on this thread; empty when it has none.
    static QString CurrentPeerAddress();

    const TRemoteConnectionLimits& Limits() const { return FLimits; }

private:
    struct TConnection;
    class TThreads;
    friend class TThreads;

    // On the connection's thread when the library is done with it (the socket is closed).
    void ConnectionEnded();
    void Watch();

    TRemoteConnectionLimits FLimits;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::list<TConnection> FConnections; // guarded by FLock
    bool FStopping = false;              // guarded by FLock
    std::thread FWatchdog;
};

} // namespace velmora::app
