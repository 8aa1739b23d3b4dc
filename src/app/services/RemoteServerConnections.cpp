// The listening socket, accept loop, connection bounds and connection threads of the
// remote-control server.
#include "app/services/RemoteServerConnections.h"

#include "core/logs/LogUtilsUnit.h"
#include "platform/http/BoundedTlsStream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

namespace velmora::app {

namespace {

using TRemoteConnectionClock = std::chrono::steady_clock;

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

QString RemoteConnectionSeconds(std::chrono::milliseconds AValue)
{
    return QString::number(static_cast<double>(AValue.count()) / 1000.0);
}

// The answer to a request whose head passes a bound; the connection closes after it.
constexpr char RemoteHeadRefusalAnswer[] = "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                           "Connection: close\r\nContent-Length: 0\r\n\r\n";

} // namespace

struct TRemoteHttpServer::TConnection {
    TRemoteHttpServer* Server = nullptr;
    int Socket = -1;
    QString Peer;
    TRemoteConnectionClock::time_point Accepted;
    std::thread Thread;
    bool Serving = false; // a request has been begun and is not yet answered
    bool Closed = false;  // its socket has been shut by the server
    bool Refused = false; // its refusal has been counted: a connection is refused once at most
};

namespace {

thread_local TRemoteHttpServer::TConnection* GRemoteConnection = nullptr;

// TLS alerts: a closing connection's "close notify" at debug level, as it is no fault; those of
// a handshake count as its refusal (a client that sends anything at all must not fill the log);
// later ones go to the general log. Never any key material.
void RemoteConnectionTlsInfo(const SSL* ASsl, int AWhere, int AValue)
{
    if ((AWhere & SSL_CB_ALERT) == 0)
        return;
    const QString text = QStringLiteral("SSL alert %1: %2")
                             .arg(QString::fromLatin1(SSL_alert_type_string_long(AValue)),
                                  QString::fromLatin1(SSL_alert_desc_string_long(AValue)));
    if ((AValue & 0xFF) == SSL_AD_CLOSE_NOTIFY)
        core::LogDebug(RemoteConnectionLogData("OnSSLStatusInfo"), text);
    else if (SSL_in_init(ASsl) == 0)
        core::LogError(RemoteConnectionLogData("OnSSLStatusInfo"), text);
}

} // namespace

TRemoteHttpServer::TRemoteHttpServer(SSL_CTX* AContext, TRemoteConnectionLimits ALimits)
    : FContext(AContext), FLimits(ALimits)
{
    SSL_CTX_set_info_callback(FContext, RemoteConnectionTlsInfo);
    if (pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0)
        FWake[0] = FWake[1] = -1;
    // The library's Keep-Alive header names these; the connection itself stays open as long as
    // its client keeps it and sends its requests within the deadline.
    set_keep_alive_timeout(static_cast<time_t>(
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(FLimits.RequestReadDeadline).count())));
    set_keep_alive_max_count(1000000);
}

TRemoteHttpServer::~TRemoteHttpServer()
{
    Stop();
    {
        std::unique_lock lock(FLock);
        for (TConnection& connection : FConnections)
            if (!connection.Closed) {
                ::shutdown(connection.Socket, SHUT_RDWR);
                connection.Closed = true;
            }
        FChanged.wait(lock, [this]() { return FConnections.empty() && !FListening; });
    }
    JoinFinished();
    if (FListenSocket >= 0)
        ::close(FListenSocket);
    for (const int end : FWake)
        if (end >= 0)
            ::close(end);
    SSL_CTX_free(FContext);
}

int TRemoteHttpServer::Bind(const std::string& AHost, int APort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(APort));
    if (inet_pton(AF_INET, AHost.c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0)
        return -1;
    const int yes = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    socklen_t length = sizeof(address);
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listening, RemoteServerListenBacklog) != 0
        || getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listening);
        errno = error;
        return -1;
    }
    FListenSocket = listening;
    return ntohs(address.sin_port);
}

bool TRemoteHttpServer::Listening() const
{
    const std::lock_guard lock(FLock);
    return FListening;
}

void TRemoteHttpServer::Stop()
{
    {
        // A request being served is still answered; its connection ends after the answer.
        const std::lock_guard lock(FLock);
        FStopping = true;
        // The port is given up at once, not when the last connection has ended: a server started
        // again on it right away binds it (the socket itself is closed with this object).
        if (FListenSocket >= 0)
            ::shutdown(FListenSocket, SHUT_RDWR);
        for (TConnection& connection : FConnections)
            if (!connection.Closed && !connection.Serving) {
                ::shutdown(connection.Socket, SHUT_RDWR);
                connection.Closed = true;
            }
    }
    if (FWake[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWake[1], &wake, 1);
    }
}

QString TRemoteHttpServer::CurrentPeerAddress()
{
    return GRemoteConnection != nullptr ? GRemoteConnection->Peer : QString();
}

void TRemoteHttpServer::SetServing(TConnection& AConnection, bool AServing)
{
    const std::lock_guard lock(FLock);
    AConnection.Serving = AServing;
}

void TRemoteHttpServer::Listen()
{
    {
        const std::lock_guard lock(FLock);
        if (FListenSocket < 0 || FStopping)
            return;
        FListening = true;
    }
    for (;;) {
        pollfd descriptors[2] = {{FListenSocket, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        ::poll(descriptors, FWake[0] >= 0 ? 2 : 1, 1000);
        {
            const std::lock_guard lock(FLock);
            if (FStopping)
                break;
        }
        for (;;) {
            sockaddr_storage peer{};
            socklen_t length = sizeof(peer);
            const int socket = accept4(FListenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (socket < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the connection waits in the backlog
                break;
            }
            const int noDelay = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
            const QString address = RemoteConnectionAddressText(peer);
            std::unique_lock lock(FLock);
            if (!Admit(socket, address)) {
                lock.unlock();
                ::close(socket);
            }
        }
        JoinFinished();
        FlushRefusals(false);
    }
    {
        // The port is given up at once, so that a server started again on it can listen while
        // this one still finishes the requests it serves.
        const std::lock_guard lock(FLock);
        ::close(FListenSocket);
        FListenSocket = -1;
    }
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this]() { return FConnections.empty(); });
        FListening = false;
    }
    FChanged.notify_all();
    JoinFinished();
    FlushRefusals(true);
}

bool TRemoteHttpServer::Admit(int ASocket, const QString& APeer)
{
    int open = 0;
    int samePeer = 0;
    std::map<QString, int> perPeer;
    for (const TConnection& connection : FConnections) {
        if (connection.Closed)
            continue;
        ++open;
        ++perPeer[connection.Peer];
        if (connection.Peer == APeer)
            ++samePeer;
    }
    if (samePeer >= FLimits.MaxConnectionsPerPeer) {
        NoteRefusal(APeer, QStringLiteral("Connection from %1 refused: %2 connections of that address are open")
                               .arg(APeer)
                               .arg(samePeer));
        return false;
    }
    if (open >= FLimits.MaxConnections) {
        // The address holding the most connections gives up its oldest one that waits for a
        // request, if it holds more than the newcomer's address would.
        const auto most = std::max_element(perPeer.begin(), perPeer.end(),
                                           [](const auto& A, const auto& B) { return A.second < B.second; });
        TConnection* oldest = nullptr;
        if (most != perPeer.end() && most->second > samePeer + 1)
            for (TConnection& connection : FConnections)
                if (!connection.Closed && !connection.Serving && connection.Peer == most->first
                    && (oldest == nullptr || connection.Accepted < oldest->Accepted))
                    oldest = &connection;
        if (oldest == nullptr) {
            NoteRefusal(APeer, QStringLiteral("Connection from %1 refused: %2 connections are open")
                                   .arg(APeer)
                                   .arg(open));
            return false;
        }
        ::shutdown(oldest->Socket, SHUT_RDWR);
        oldest->Closed = true;
        // One whose handshake has just failed, and that has not yet left the list, was counted then.
        if (!std::exchange(oldest->Refused, true))
            NoteRefusal(oldest->Peer, QStringLiteral("Connection from %1 closed: %2 connections are open, %3 of them from "
                                                 "that address, and %4 connects")
                                      .arg(oldest->Peer)
                                      .arg(open)
                                      .arg(most->second)
                                      .arg(APeer));
    }
    TConnection& connection = FConnections.emplace_back();
    connection.Server = this;
    connection.Socket = ASocket;
    connection.Peer = APeer;
    connection.Accepted = TRemoteConnectionClock::now();
    TConnection* entry = &connection;
    try {
        connection.Thread = std::thread([this, entry]() {
            Serve(*entry);
            Ended(*entry);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the connection is closed as if refused.
        FConnections.pop_back();
        NoteRefusal(APeer, QStringLiteral("Connection from %1 refused: no thread could be started for it").arg(APeer));
        return false;
    }
    return true;
}

void TRemoteHttpServer::Serve(TConnection& AConnection)
{
    // A write to a client that has gone fails with EPIPE on this thread of ours; it must not
    // raise SIGPIPE, which would end the program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    GRemoteConnection = &AConnection;
    struct TForget {
        ~TForget() { GRemoteConnection = nullptr; }
    } forget;
    SSL* ssl = SSL_new(FContext);
    if (ssl == nullptr)
        return;
    struct TFree {
        SSL* Ssl;
        ~TFree() { SSL_free(Ssl); }
    } freeSsl{ssl};
    SSL_set_fd(ssl, AConnection.Socket);
    SSL_set_accept_state(ssl);
    platform::http::TBoundedTlsStream stream(AConnection.Socket, ssl, {FLimits.MaxHeadLines, FLimits.MaxHeadBytes});
    stream.SetIdleTimeout(FLimits.RequestReadDeadline);
    stream.SetWriteTimeout(FLimits.RequestReadDeadline);
    const QString late = QStringLiteral("Connection from %1 closed: no whole request within %2 s")
                             .arg(AConnection.Peer, RemoteConnectionSeconds(FLimits.RequestReadDeadline));

    // The handshake counts against the first request's deadline.
    TRemoteConnectionClock::time_point deadline = AConnection.Accepted + FLimits.RequestReadDeadline;
    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl);
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl, result);
        const bool again = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
        const TRemoteConnectionClock::time_point now = TRemoteConnectionClock::now();
        if (again && now < deadline) {
            pollfd descriptor{AConnection.Socket, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
            continue;
        }
        if (again) {
            NoteConnectionRefusal(AConnection, late);
        } else {
            const unsigned long reason = ERR_peek_last_error();
            const char* text = reason != 0 ? ERR_reason_error_string(reason) : nullptr;
            NoteConnectionRefusal(AConnection, QStringLiteral("TLS handshake with %1 failed: %2")
                                              .arg(AConnection.Peer,
                                                   text != nullptr ? QString::fromLatin1(text)
                                                                   : QStringLiteral("the connection was closed")));
        }
        return;
    }

    stream.SetRefusalAnswer(RemoteHeadRefusalAnswer);
    bool served = false;
    for (;;) {
        stream.BeginHead();
        stream.SetReadDeadline(deadline);
        bool closing = false;
        // From its head on, a request is served: neither given up for another address nor cut by
        // a stop before its answer.
        bool answered =
            process_request(stream, false, closing, [this, &AConnection](httplib::Request&) { SetServing(AConnection, true); });
        // The answer the library has written goes out whole, head and body in one piece.
        answered = stream.Flush() && answered;
        SetServing(AConnection, false);
        {
            const std::lock_guard lock(FLock);
            if (FStopping)
                closing = true;
        }
        if (!answered || closing || stream.Closed())
            break;
        served = true;
        deadline = TRemoteConnectionClock::now() + FLimits.RequestReadDeadline;
    }
    if (stream.HeadRefused()) {
        NoteConnectionRefusal(AConnection, QStringLiteral("Request from %1 refused: its header has more than %2 lines or %3 bytes")
                                          .arg(AConnection.Peer)
                                          .arg(FLimits.MaxHeadLines - 1)
                                          .arg(FLimits.MaxHeadBytes));
        DiscardWhatFollows(AConnection.Socket);
    } else if (stream.DeadlinePassed()) {
        // A kept-alive connection with nothing more to ask is no fault.
        if (served && stream.BytesSinceBegin() == 0)
            core::LogDebug(RemoteConnectionLogData("Watch"), late);
        else
            NoteConnectionRefusal(AConnection, late);
    }
    if (!stream.Closed()) {
        ERR_clear_error();
        SSL_shutdown(ssl); // one try: a peer gone needs no closing alert
    }
}

void TRemoteHttpServer::DiscardWhatFollows(int ASocket)
{
    // Closing with unread bytes would reset the connection, and the client might lose the answer
    // before it reads it: what it still sends is read and dropped for a short while.
    ::shutdown(ASocket, SHUT_WR);
    const TRemoteConnectionClock::time_point until = TRemoteConnectionClock::now() + std::chrono::seconds(1);
    char buffer[16384];
    for (;;) {
        const TRemoteConnectionClock::time_point now = TRemoteConnectionClock::now();
        if (now >= until)
            return;
        pollfd descriptor{ASocket, POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (::poll(&descriptor, 1, static_cast<int>(left)) <= 0)
            return;
        const ssize_t got = ::recv(ASocket, buffer, sizeof(buffer), 0);
        if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR)))
            return;
    }
}

void TRemoteHttpServer::Ended(TConnection& AConnection)
{
    {
        const std::lock_guard lock(FLock);
        FFinished.push_back(std::move(AConnection.Thread));
        const int socket = AConnection.Socket;
        FConnections.remove_if([&AConnection](const TConnection& AOther) { return &AOther == &AConnection; });
        // Closed under the lock: a connection is shut only while it is listed, so its number is
        // never one that a new connection has taken over.
        ::close(socket);
    }
    FChanged.notify_all();
}

void TRemoteHttpServer::JoinFinished()
{
    std::vector<std::thread> finished;
    {
        const std::lock_guard lock(FLock);
        finished.swap(FFinished);
    }
    for (std::thread& thread : finished)
        if (thread.joinable())
            thread.join();
}

void TRemoteHttpServer::NoteConnectionRefusal(TConnection& AConnection, const QString& AText)
{
    {
        // A connection given up for a newcomer was counted as it was shut: what its own thread
        // then sees (a handshake cut short, a closed socket) is that same refusal.
        const std::lock_guard lock(FLock);
        if (std::exchange(AConnection.Refused, true))
            return;
    }
    NoteRefusal(AConnection.Peer, AText);
}

void TRemoteHttpServer::NoteRefusal(const QString& APeer, const QString& AText)
{
    const TRemoteConnectionClock::time_point now = TRemoteConnectionClock::now();
    TRefusals ended;
    {
        const std::lock_guard lock(FRefusalLock);
        const auto it = FRefusals.find(APeer);
        if (it != FRefusals.end() && now - it->second.Since < FLimits.RefusalLogInterval) {
            ++it->second.Count;
            it->second.Last = AText;
            return;
        }
        // An interval that ended before the accept loop could write its count (a loop kept busy
        // accepting) has it written here, before the new interval's first line.
        if (it != FRefusals.end())
            ended = it->second;
        FRefusals[APeer] = TRefusals{now, 0, QString()};
    }
    if (ended.Count > 0)
        LogRefusalCount(APeer, ended, now);
    core::LogWarn(RemoteConnectionLogData("Connect"), AText);
}

void TRemoteHttpServer::LogRefusalCount(const QString& APeer, const TRefusals& ARefusals, TRemoteConnectionClock::time_point ANow)
{
    core::LogWarn(RemoteConnectionLogData("Connect"),
                  QStringLiteral("%1 more refusals of %2 within %3 s, the last: %4")
                      .arg(ARefusals.Count)
                      .arg(APeer, RemoteConnectionSeconds(std::chrono::duration_cast<std::chrono::milliseconds>(ANow - ARefusals.Since)),
                           ARefusals.Last));
}

void TRemoteHttpServer::FlushRefusals(bool AAll)
{
    const TRemoteConnectionClock::time_point now = TRemoteConnectionClock::now();
    std::vector<std::pair<QString, TRefusals>> due;
    {
        const std::lock_guard lock(FRefusalLock);
        for (auto it = FRefusals.begin(); it != FRefusals.end();) {
            if (AAll || now - it->second.Since >= FLimits.RefusalLogInterval) {
                if (it->second.Count > 0)
                    due.emplace_back(it->first, it->second);
                it = FRefusals.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [peer, refusals] : due)
        LogRefusalCount(peer, refusals, now);
}

} // namespace velmora::app
