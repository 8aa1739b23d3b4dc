// The TCP/IP transport over a socket used without an event loop: every wait is a poll of at most
// 1 ms on the socket followed by a sleep on the core clock, so deadlines follow the core clock.
#include "instruments/transports/TCPIPDeviceInterface.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "instruments/transports/ComTalk.h"

#include <QTcpSocket>

#include <algorithm>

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
// Characters of an answer that the log line quotes.
constexpr qsizetype kTcpLogExcerptChars = 200;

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

} // namespace

TTCPIPDeviceInterface::TTCPIPDeviceInterface() : FClient(std::make_unique<QTcpSocket>()) {}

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

bool TTCPIPDeviceInterface::IsConnected()
{
    if (FClient->state() == QAbstractSocket::ConnectedState) {
        // Take in what the system holds, then throw all unread input away.
        FClient->waitForReadyRead(0);
        FClient->readAll();
    }
    return FClient->state() == QAbstractSocket::ConnectedState;
}

bool TTCPIPDeviceInterface::Connect()
{
    if (FClient->state() == QAbstractSocket::ConnectedState)
        return true;
    try {
        FClient->abort();
        FClient->connectToHost(FIPAddress, static_cast<quint16>(FPort));
        const std::int64_t deadline = core::NowMs() + kConnectTimeoutMs;
        while (FClient->state() != QAbstractSocket::ConnectedState) {
            if (FClient->state() == QAbstractSocket::UnconnectedState || core::NowMs() >= deadline) {
                FClient->abort();
                return false;
            }
            if (!FClient->waitForConnected(1))
                core::SleepMs(1);
        }
        return true;
    } catch (...) {
        FClient->abort();
        return false;
    }
}

bool TTCPIPDeviceInterface::Disconnect()
{
    if (FClient->state() != QAbstractSocket::UnconnectedState) {
        FClient->disconnectFromHost();
        if (FClient->state() != QAbstractSocket::UnconnectedState)
            FClient->abort();
    }
    return true;
}

void TTCPIPDeviceInterface::SendLine(const QString& AData)
{
    if (FClient->state() != QAbstractSocket::ConnectedState)
        throw core::Exception(QStringLiteral("Not connected."));
    const QByteArray line = AData.toLatin1() + "\r\n";
    if (FClient->write(line) != line.size())
        throw core::Exception(FClient->errorString());
    while (FClient->bytesToWrite() > 0) {
        if (!FClient->waitForBytesWritten(1000))
            throw core::Exception(FClient->errorString());
    }
}

bool TTCPIPDeviceInterface::WaitReadable(int ATimeout)
{
    const std::int64_t deadline = core::NowMs() + ATimeout;
    for (;;) {
        if (FClient->bytesAvailable() > 0)
            return true;
        if (FClient->state() != QAbstractSocket::ConnectedState || core::NowMs() >= deadline)
            return false;
        if (!FClient->waitForReadyRead(1))
            core::SleepMs(1);
    }
}

QString TTCPIPDeviceInterface::ReadLine(int ATimeout, bool ASkipEmpty, qint64 AMaxLength)
{
    const std::int64_t deadline = core::NowMs() + ATimeout;
    for (;;) {
        // An overlong line is split into pieces, not waited for to its end.
        while (FClient->canReadLine() || (AMaxLength > 0 && FClient->bytesAvailable() >= AMaxLength)) {
            QByteArray line = AMaxLength > 0 ? FClient->readLine(AMaxLength) : FClient->readLine();
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty() || !ASkipEmpty)
                return QString::fromLatin1(line);
        }
        if (FClient->state() != QAbstractSocket::ConnectedState)
            throw core::Exception(QStringLiteral("Connection closed gracefully."));
        if (core::NowMs() >= deadline)
            throw core::Exception(QStringLiteral("Read timed out."));
        if (!FClient->waitForReadyRead(1))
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
            if (!WaitReadable(static_cast<int>(std::min<std::int64_t>(dynamicTimeout, left))))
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
