// The connections of the remote-control server: its own listening socket (a backlog that holds
// many clients connecting at once) and accept loop, and a thread for each connection, which does
// the TLS handshake and then serves the connection's requests through the HTTP library's routing
// for as long as the client keeps the connection open. Bounds: connections in all and per client
// address (checked at the accept, before any handshake: when all are taken, the address with the
// most connections gives up its oldest one that is not being served, so that many connections
// from a few addresses never shut out another address), the head of each request (lines and
// bytes, answered with 431 before the library holds more of it), and a deadline from the start of
// a connection, or the end of its last answer, until its next request has been read whole.
// Refused connections and failed handshakes are logged once per client address and interval,
// with the count of the others.
// Threads: Listen runs the accept loop on the caller's thread until Stop (any thread); each
// connection has its own thread; the destructor waits for all of them.
#pragma once

#include <QString>

#include <httplib.h>

#include <openssl/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::app {

struct TRemoteConnectionLimits {
    // Connections open at once.
    int MaxConnections = 512;
    // Connections of one client address at once; a further one is closed at its accept.
    int MaxConnectionsPerPeer = 128;
    // From the accept of a connection, or the end of its last answer, until its next request has
    // been read whole; the TLS handshake is part of the first request's time.
    std::chrono::milliseconds RequestReadDeadline{10000};
    // A request's first line and header lines: at most this many lines and bytes.
    int MaxHeadLines = 101;
    std::size_t MaxHeadBytes = 16 * 1024;
    // The interval in which further refusals of one client address are counted, not logged.
    std::chrono::milliseconds RefusalLogInterval{60000};
};

// Connections waiting to be accepted; the kernel may cap it lower (net.core.somaxconn).
constexpr int RemoteServerListenBacklog = 1024;

class TRemoteHttpServer final : public httplib::Server {
public:
    // Takes AContext (the TLS settings of every connection).
    TRemoteHttpServer(SSL_CTX* AContext, TRemoteConnectionLimits ALimits = TRemoteConnectionLimits());
    // Stops and waits for the accept loop and every connection thread.
    ~TRemoteHttpServer() override;
    TRemoteHttpServer(const TRemoteHttpServer&) = delete;
    TRemoteHttpServer& operator=(const TRemoteHttpServer&) = delete;

    // Binds an IPv4 address: APort 0 takes a free port. The port, or -1 (errno tells why).
    int Bind(const std::string& AHost, int APort);
    // The accept loop, until Stop; then the connections are ended and waited for.
    void Listen();
    bool Listening() const;
    // Ends the accept loop and every connection (any thread; the threads end by themselves).
    void Stop();

    // The client address of the connection served on this thread; empty elsewhere.
    static QString CurrentPeerAddress();

    struct TConnection;

    const TRemoteConnectionLimits& Limits() const { return FLimits; }

private:
    // Admits an accepted socket, or closes it; FLock held.
    bool Admit(int ASocket, const QString& APeer);
    void Serve(TConnection& AConnection);
    void SetServing(TConnection& AConnection, bool AServing);
    static void DiscardWhatFollows(int ASocket);
    void Ended(TConnection& AConnection);
    void JoinFinished();
    // Logs the refusal of APeer, or counts it when one was logged within the interval.
    void NoteRefusal(const QString& APeer, const QString& AText);
    // The same for an admitted connection, unless its refusal has been counted already.
    void NoteConnectionRefusal(TConnection& AConnection, const QString& AText);
    void FlushRefusals(bool AAll);
    struct TRefusals;
    void LogRefusalCount(const QString& APeer, const TRefusals& ARefusals, std::chrono::steady_clock::time_point ANow);

    SSL_CTX* FContext;
    TRemoteConnectionLimits FLimits;
    int FListenSocket = -1;
    int FWake[2] = {-1, -1};

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::list<TConnection> FConnections; // guarded by FLock
    std::vector<std::thread> FFinished;  // guarded by FLock
    bool FListening = false;             // guarded by FLock
    bool FStopping = false;              // guarded by FLock

    struct TRefusals {
        std::chrono::steady_clock::time_point Since;
        int Count = 0;
        QString Last;
    };
    std::mutex FRefusalLock;
    std::map<QString, TRefusals> FRefusals; // guarded by FRefusalLock
};

} // namespace velmora::app
