// The TCP/IP transport over a plain socket of its own, which belongs to no thread: the interface
// is made on one thread (the settings) and talks on another (the procedure). Every wait is a poll
// of at most 1 ms on the socket followed by a sleep on the core clock, so deadlines follow the
// core clock. What the instrument sent and nobody read yet waits in the interface's own buffer.
#include "instruments/transports/TCPIPDeviceInterface.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "instruments/transports/ComTalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::instruments {

namespace {

constexpr int kConnectTimeoutMs = 1000;
// The line read of WriteAndReadFast has no time-out of its own; a bound keeps a silent
// instrument from holding the procedure thread for ever.
constexpr int kFastReadTimeoutMs = 10000;
// The longest answer a driver asks for is a 34410A's "R?" with up to 50000 stored readings of at
// most 16 characters (about 800 kB); beyond this limit an answer is cut off, so an instrument
// that never falls silent cannot fill the memory before the time-out.
constexpr qsizetype kTcpMaxAnswerChars = 1024 * 1024;
// The step of the wait for an answer's further lines. An instrument's answer is one line, which
// the line read completes by itself; the wait after it is the silence of a tenth of the time-out
// that ends the answer (a second for a multimeter's reading), which few long steps span as well
// as many short ones, and a further line is at most one step late.
constexpr int kTcpSilenceStepMs = 100;
// Characters of an answer that the log line quotes.
constexpr qsizetype kTcpLogExcerptChars = 200;
// How long a send may wait for room in the socket.
constexpr int kSendTimeoutMs = 1000;

// The answer as the log line quotes it: the whole of a short one, the start and the length of a
// long one.
QString TcpAnswerLogExcerpt(const QString& AAnswer)
{
    if (AAnswer.size() <= kTcpLogExcerptChars)
        return AAnswer;
    return AAnswer.left(kTcpLogExcerptChars) + QStringLiteral("... (%1 characters)").arg(AAnswer.size());
}

core::TExtendedLogData TcpLogData(const char* AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("TCPIPDeviceInterface"),
                                          QStringLiteral("TTCPIPDeviceInterface"), QString::fromLatin1(AMethod));
}

QString TcpErrorText(int AError) { return QString::fromLocal8Bit(std::strerror(AError)); }

// Polls ASocket for AEvents for at most AMs ms; the events seen (0 on time-out or failure).
short TcpPoll(int ASocket, short AEvents, int AMs)
{
    pollfd fd{ASocket, AEvents, 0};
    const int result = ::poll(&fd, 1, AMs);
    return result > 0 ? fd.revents : 0;
}

// A connected, non-blocking socket to the first address of AHost that answers within the
// connect time-out (core clock); -1 when none does.
int TcpOpen(const QString& AHost, int APort)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = AHost.trimmed().toUtf8();
    const QByteArray port = QByteArray::number(APort);
    if (host.isEmpty() || APort <= 0 || APort > 65535 || ::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return -1;
    const std::int64_t deadline = core::NowMs() + kConnectTimeoutMs;
    int result = -1;
    for (addrinfo* address = found; address != nullptr && result < 0; address = address->ai_next) {
        const int socket = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (socket < 0)
            continue;
        bool connected = ::connect(socket, address->ai_addr, address->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS) {
            for (;;) {
                if (TcpPoll(socket, POLLOUT, 1) != 0) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    connected = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                    break;
                }
                if (core::NowMs() >= deadline)
                    break;
                core::SleepMs(1);
            }
        }
        if (!connected) {
            ::close(socket);
            continue;
        }
        // A command line goes out at once, not after the acknowledgement of the one before.
        const int noDelay = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        result = socket;
    }
    ::freeaddrinfo(found);
    return result;
}

} // namespace

TTCPIPDeviceInterface::TTCPIPDeviceInterface() = default;

TTCPIPDeviceInterface::~TTCPIPDeviceInterface()
{
    Disconnect();
}

TExternalDeviceInterfaceClass TTCPIPDeviceInterface::Class()
{
    static const TExternalDeviceInterfaceClassInfo info{
        "TTCPIPDeviceInterface", []() -> std::unique_ptr<TExternalDeviceInterface> {
            return std::make_unique<TTCPIPDeviceInterface>();
        }};
    return &info;
}

bool TTCPIPDeviceInterface::Connected() const { return FSocket >= 0 && !FPeerClosed; }

void TTCPIPDeviceInterface::Receive()
{
    if (FSocket < 0 || FPeerClosed)
        return;
    char chunk[16384];
    for (;;) {
        const ssize_t count = ::recv(FSocket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count > 0) {
            FInput.append(chunk, count);
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            FPeerClosed = true; // the instrument closed the connection, or it broke
        if (count < 0 && errno == EINTR)
            continue;
        return;
    }
}

bool TTCPIPDeviceInterface::IsConnected()
{
    // Take in what the system holds, then throw all unread input away.
    Receive();
    FInput.clear();
    return Connected();
}

bool TTCPIPDeviceInterface::Connect()
{
    if (Connected())
        return true;
    Disconnect();
    try {
        FSocket = TcpOpen(FIPAddress, FPort);
    } catch (...) {
        FSocket = -1;
    }
    return FSocket >= 0;
}

bool TTCPIPDeviceInterface::Disconnect()
{
    if (FSocket >= 0) {
        ::shutdown(FSocket, SHUT_RDWR);
        ::close(FSocket);
    }
    FSocket = -1;
    FPeerClosed = false;
    FInput.clear();
    return true;
}

void TTCPIPDeviceInterface::SendLine(const QString& AData)
{
    if (!Connected())
        throw core::Exception(QStringLiteral("Not connected."));
    const QByteArray line = AData.toLatin1() + "\r\n";
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t count = ::send(FSocket, line.constData() + sent, static_cast<std::size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (TcpPoll(FSocket, POLLOUT, kSendTimeoutMs) & POLLOUT)
                continue;
            throw core::Exception(QStringLiteral("Socket operation timed out"));
        }
        const int error = errno;
        FPeerClosed = true;
        throw core::Exception(TcpErrorText(error));
    }
}

bool TTCPIPDeviceInterface::WaitReadable(int ATimeout, int AStepMs)
{
    const std::int64_t deadline = core::NowMs() + ATimeout;
    for (;;) {
        Receive();
        if (!FInput.isEmpty())
            return true;
        const std::int64_t left = deadline - core::NowMs();
        if (!Connected() || left <= 0)
            return false;
        // In longer steps the clock's pause does the waiting, not the look at the socket.
        if (TcpPoll(FSocket, POLLIN, AStepMs > 1 ? 0 : 1) == 0)
            core::SleepMs(std::min<std::int64_t>(AStepMs, left));
    }
}

QString TTCPIPDeviceInterface::ReadLine(int ATimeout, bool ASkipEmpty, qint64 AMaxLength)
{
    const std::int64_t deadline = core::NowMs() + ATimeout;
    for (;;) {
        Receive();
        // An overlong line is split into pieces, not waited for to its end.
        for (;;) {
            const qsizetype end = FInput.indexOf('\n');
            qsizetype take = end >= 0 ? end + 1 : 0;
            if (AMaxLength > 0 && (take == 0 || take > AMaxLength) && FInput.size() >= AMaxLength)
                take = AMaxLength;
            if (take == 0)
                break;
            QByteArray line = FInput.left(take);
            FInput.remove(0, take);
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty() || !ASkipEmpty)
                return QString::fromLatin1(line);
        }
        if (!Connected())
            throw core::Exception(QStringLiteral("Connection closed gracefully."));
        if (core::NowMs() >= deadline)
            throw core::Exception(QStringLiteral("Read timed out."));
        if (TcpPoll(FSocket, POLLIN, 1) == 0)
            core::SleepMs(1);
    }
}

void TTCPIPDeviceInterface::Write(const QString& AData, int ATimeout)
{
    try {
        SendLine(AData);
    } catch (const std::exception& e) {
        core::LogProcedureInfo(TcpLogData("Write"),
                               core::Format(QStringLiteral("Transmit=%s Timeout=%d Exception=%s"),
                                            {AData, ATimeout, QString::fromUtf8(e.what())}));
        throw;
    }
    core::SleepMs(ATimeout);
    core::LogProcedureInfo(TcpLogData("Write"),
                           core::Format(QStringLiteral("Transmit=%s Timeout=%d"), {AData, ATimeout}));
}

QString TTCPIPDeviceInterface::WriteAndRead(const QString& AData, int ATimeout)
{
    QString result;
    int dynamicTimeout = ATimeout;
    try {
        SendLine(AData);
    } catch (const std::exception& e) {
        core::LogProcedureInfo(TcpLogData("WriteAndRead"),
                               core::Format(QStringLiteral("Transmit=%s Timeout=%d DynamicTimeout=%d Exception=%s"),
                                            {AData, ATimeout, dynamicTimeout, QString::fromUtf8(e.what())}));
        throw;
    }
    // The first line may take the whole time-out, each further one a tenth of it: a multi-line
    // answer is collected until the instrument falls silent. One that never falls silent is cut
    // off once the time-out has passed since the send, or at the answer limit.
    const std::int64_t deadline = core::NowMs() + ATimeout;
    for (;;) {
        const std::int64_t left = deadline - core::NowMs();
        if (left < 0 || result.size() >= kTcpMaxAnswerChars)
            break;
        try {
            // Once the answer has begun, the wait for its end (or for the instrument to fall
            // silent) looks at the socket in longer steps: a further line is one step late at
            // most, against a silence of a tenth of the time-out.
            if (!WaitReadable(static_cast<int>(std::min<std::int64_t>(dynamicTimeout, left)),
                              result.isEmpty() ? 1 : kTcpSilenceStepMs))
                break;
            dynamicTimeout = ATimeout / 10;
            const std::int64_t lineTimeout = std::min<std::int64_t>(dynamicTimeout, deadline - core::NowMs());
            result += ReadLine(static_cast<int>(std::max<std::int64_t>(lineTimeout, 0)), true, ComTalkDefaultBufSize);
        } catch (...) {
            break;
        }
    }
    result.truncate(kTcpMaxAnswerChars);
    core::LogProcedureInfo(TcpLogData("WriteAndRead"),
                           core::Format(QStringLiteral("Transmit=%s Timeout=%d DynamicTimeout=%d Received=%s"),
                                        {AData, ATimeout, dynamicTimeout, TcpAnswerLogExcerpt(result)}));
    return result;
}

QString TTCPIPDeviceInterface::WriteAndReadFast(const QString& AData)
{
    try {
        SendLine(AData);
        return ReadLine(kFastReadTimeoutMs, false);
    } catch (...) {
        throw core::Exception(QStringLiteral("Connection to Multimeter lost"));
    }
}

} // namespace velmora::instruments
