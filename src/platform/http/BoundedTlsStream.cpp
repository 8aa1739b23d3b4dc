// The bounded TLS stream: reads and writes on a non-blocking socket, each wait bounded by poll.
#include "platform/http/BoundedTlsStream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace velmora::platform::http {

namespace {

// The most one TLS record carries: one read of the connection takes what the record holds, and
// writes are gathered up to it.
constexpr std::size_t KBoundedTlsReadChunk = 16384;
constexpr std::size_t KBoundedTlsWriteGather = 16384;

void BoundedTlsAddressOf(const sockaddr_storage& AAddress, std::string& AIp, int& APort)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (AAddress.ss_family == AF_INET) {
        const auto& address = reinterpret_cast<const sockaddr_in&>(AAddress);
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
        APort = ntohs(address.sin_port);
    } else if (AAddress.ss_family == AF_INET6) {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(AAddress);
        inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof(text));
        APort = ntohs(address.sin6_port);
    }
    AIp = text;
}

} // namespace

TBoundedTlsStream::TBoundedTlsStream(int ASocket, SSL* ASsl, THttpHeadLimits ALimits)
    : FSocket(ASocket), FSsl(ASsl), FLimits(ALimits)
{
    const int flags = fcntl(FSocket, F_GETFL, 0);
    if (flags >= 0)
        fcntl(FSocket, F_SETFL, flags | O_NONBLOCK);
}

void TBoundedTlsStream::BeginHead()
{
    FInHead = true;
    FLineEmpty = true;
    FHeadLines = 0;
    FHeadBytes = 0;
    FBytesSinceBegin = 0;
}

bool TBoundedTlsStream::WaitFor(bool AForWrite, TClock::time_point AUntil) const
{
    for (;;) {
        const TClock::time_point now = TClock::now();
        if (now >= AUntil)
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(AUntil - now).count();
        pollfd descriptor{FSocket, static_cast<short>(AForWrite ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready > 0)
            return true; // also an error or hang-up: the next call reports it
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool TBoundedTlsStream::is_readable() const
{
    if (FClosed)
        return false;
    // The peer answers only what it has been sent.
    if (!FGathered.empty() && !const_cast<TBoundedTlsStream*>(this)->Flush())
        return false;
    if (FHeldAt < FHeldEnd || SSL_pending(FSsl) > 0)
        return true;
    return WaitFor(false, std::min(FReadDeadline, TClock::now() + FIdleTimeout));
}

bool TBoundedTlsStream::is_writable() const
{
    return !FClosed && WaitFor(true, TClock::now() + FWriteTimeout);
}

bool TBoundedTlsStream::CountHead(const char* AData, std::size_t ALength)
{
    for (std::size_t i = 0; i < ALength; ++i) {
        if (++FHeadBytes > FLimits.MaxBytes)
            return false;
        const char c = AData[i];
        if (c == '\n') {
            if (FLineEmpty && FHeadLines > 0) {
                FInHead = false; // the empty line: what follows is the body
                return true;
            }
            if (++FHeadLines > FLimits.MaxLines)
                return false;
            FLineEmpty = true;
        } else if (c != '\r') {
            FLineEmpty = false;
        }
    }
    return true;
}

void TBoundedTlsStream::Refuse()
{
    FHeadRefused = true;
    if (!FRefusalAnswer.empty()) {
        const std::string answer = std::move(FRefusalAnswer);
        FRefusalAnswer.clear();
        if (write(answer.data(), answer.size()) > 0)
            Flush();
    }
    FClosed = true;
}

ssize_t TBoundedTlsStream::read(char* APtr, size_t ASize)
{
    if (FClosed || !Flush())
        return -1;
    if (ASize == 0)
        return 0;
    if (FHeldAt == FHeldEnd) {
        // A large read goes straight into the caller's memory.
        if (ASize >= KBoundedTlsReadChunk) {
            const ssize_t got = ReadFromConnection(APtr, ASize);
            return got > 0 ? HandOut(APtr, static_cast<std::size_t>(got)) : got;
        }
        if (!FHeld)
            FHeld = std::make_unique<char[]>(KBoundedTlsReadChunk);
        const ssize_t got = ReadFromConnection(FHeld.get(), KBoundedTlsReadChunk);
        if (got <= 0)
            return got;
        FHeldAt = 0;
        FHeldEnd = static_cast<std::size_t>(got);
    }
    const std::size_t length = std::min(ASize, FHeldEnd - FHeldAt);
    std::memcpy(APtr, FHeld.get() + FHeldAt, length);
    FHeldAt += length;
    return HandOut(APtr, length);
}

ssize_t TBoundedTlsStream::HandOut(const char* AData, std::size_t ALength)
{
    if (FInHead && !CountHead(AData, ALength)) {
        Refuse();
        return -1;
    }
    FBytesSinceBegin += ALength;
    return static_cast<ssize_t>(ALength);
}

ssize_t TBoundedTlsStream::ReadFromConnection(char* AData, std::size_t ASize)
{
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int got = SSL_read(FSsl, AData, static_cast<int>(std::min<std::size_t>(ASize, INT_MAX)));
        if (got > 0)
            return got;
        const int error = SSL_get_error(FSsl, got);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const TClock::time_point until = std::min(FReadDeadline, TClock::now() + FIdleTimeout);
            if (WaitFor(error == SSL_ERROR_WANT_WRITE, until))
                continue;
            FDeadlinePassed = TClock::now() >= FReadDeadline;
            FClosed = true;
            return -1;
        }
        FClosed = true;
        // The peer's end (with or without its closing alert) ends what is read; other failures
        // are errors.
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && errno == 0))
            return 0;
        if (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            return 0;
        return -1;
    }
}

ssize_t TBoundedTlsStream::write(const char* APtr, size_t ASize)
{
    if (FClosed)
        return -1;
    if (ASize == 0)
        return 0;
    if (FGathered.size() + ASize <= KBoundedTlsWriteGather) {
        FGathered.append(APtr, ASize);
        return static_cast<ssize_t>(ASize);
    }
    if (!Flush())
        return -1;
    if (ASize < KBoundedTlsWriteGather) {
        FGathered.append(APtr, ASize);
        return static_cast<ssize_t>(ASize);
    }
    return WriteToConnection(APtr, ASize);
}

bool TBoundedTlsStream::Flush()
{
    if (FGathered.empty())
        return !FClosed;
    if (FClosed)
        return false;
    std::size_t sent = 0;
    while (sent < FGathered.size()) {
        const ssize_t written = WriteToConnection(FGathered.data() + sent, FGathered.size() - sent);
        if (written <= 0) {
            FGathered.clear();
            return false;
        }
        sent += static_cast<std::size_t>(written);
    }
    FGathered.clear();
    return true;
}

ssize_t TBoundedTlsStream::WriteToConnection(const char* APtr, std::size_t ASize)
{
    const TClock::time_point until = TClock::now() + FWriteTimeout;
    for (;;) {
        ERR_clear_error();
        const int sent = SSL_write(FSsl, APtr, static_cast<int>(std::min<size_t>(ASize, INT_MAX)));
        if (sent > 0)
            return sent;
        const int error = SSL_get_error(FSsl, sent);
        if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && WaitFor(error == SSL_ERROR_WANT_WRITE, until))
            continue;
        FClosed = true;
        return -1;
    }
}

void TBoundedTlsStream::get_remote_ip_and_port(std::string& AIp, int& APort) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    AIp.clear();
    APort = 0;
    if (getpeername(FSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        BoundedTlsAddressOf(address, AIp, APort);
}

void TBoundedTlsStream::get_local_ip_and_port(std::string& AIp, int& APort) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    AIp.clear();
    APort = 0;
    if (getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        BoundedTlsAddressOf(address, AIp, APort);
}

bool TBoundedSslClient::process_socket(const Socket& ASocket, std::function<bool(httplib::Stream& strm)> ACallback)
{
    TBoundedTlsStream stream(ASocket.sock, ASocket.ssl, FLimits);
    stream.SetIdleTimeout(FReadTimeout);
    stream.SetWriteTimeout(FReadTimeout);
    const bool called = ACallback(stream);
    const bool done = stream.Flush() && called;
    FHeadRefused = stream.HeadRefused();
    return done;
}

} // namespace velmora::platform::http
