// TComTalk and its time limit: the command-and-answer loop over one serial port, polled on the
// core clock, and the list of serial ports the program offers.
#include "instruments/transports/ComTalk.h"

#include "core/runtime/Clock.h"
#include "platform/station/instruments/InstrumentHost.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <mutex>

#include <algorithm>

namespace velmora::instruments {

// ---------------------------------------------------------------------------------------------
// TTimeOut

TTimeOut::TTimeOut() : FStartTime(core::NowMs()) {}

void TTimeOut::StartTime(float ATimeLimit)
{
    FTimeLimit = ATimeLimit;
    FStartTime = core::NowMs();
}

bool TTimeOut::TimeOut() const
{
    if (FTimeLimit == 0)
        return false;
    return static_cast<double>(core::NowMs() - FStartTime) > static_cast<double>(FTimeLimit);
}

// ---------------------------------------------------------------------------------------------
// TComTalk

namespace {

// Set on a thread while it works a port that no event loop serves (see TComTalk's constructor):
// the port component asks for socket notifiers as it opens the port and at its first write, and
// warns that it cannot make them on a thread without an event loop. That is what this port is
// meant to be; the warning is kept out of the output while such a call runs, every other message
// passes.
thread_local bool GComTalkWorkingUnservedPort = false;
QtMessageHandler GComTalkPreviousHandler = nullptr;

void ComTalkMessageFilter(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage)
{
    if (GComTalkWorkingUnservedPort && AType == QtWarningMsg && AMessage.startsWith(QLatin1String("QSocketNotifier:")))
        return;
    GComTalkPreviousHandler(AType, AContext, AMessage);
}

class TComTalkUnservedPortCall {
public:
    TComTalkUnservedPortCall() : FWas(GComTalkWorkingUnservedPort)
    {
        static std::once_flag installed;
        std::call_once(installed, [] { GComTalkPreviousHandler = qInstallMessageHandler(ComTalkMessageFilter); });
        GComTalkWorkingUnservedPort = true;
    }
    ~TComTalkUnservedPortCall() { GComTalkWorkingUnservedPort = FWas; }
    TComTalkUnservedPortCall(const TComTalkUnservedPortCall&) = delete;
    TComTalkUnservedPortCall& operator=(const TComTalkUnservedPortCall&) = delete;

private:
    bool FWas;
};

} // namespace

bool WriteToPort(QSerialPort& APort, const QByteArray& AData)
{
    const TComTalkUnservedPortCall call;
    if (!APort.isOpen() || APort.write(AData) != AData.size())
        return false;
    // The port component buffers writes; hand them to the system now, so that a purge before the
    // next command cannot drop them. Bounded: a port that takes nothing for a second gives up.
    for (int i = 0; i < 10 && APort.bytesToWrite() > 0; ++i)
        APort.waitForBytesWritten(100);
    return APort.bytesToWrite() == 0;
}

bool TComTalk::OpenPort()
{
    const TComTalkUnservedPortCall call;
    return FComPort->open(QIODevice::ReadWrite);
}

TComTalk::TComTalk() : FComPort(std::make_unique<QSerialPort>())
{
    // Whichever thread talks to the instrument uses the port (the user-interface thread, a
    // procedure's thread), and every exchange waits for it synchronously. No thread's event loop
    // may serve the port meanwhile: the user-interface thread's would read the port into its
    // buffer while the procedure's thread reads from it.
    FComPort->moveToThread(nullptr);
}

TComTalk::~TComTalk()
{
    if (FComPort->isOpen())
        FComPort->close();
}

void TComTalk::SetBufSize(int AValue)
{
    FBufSize = std::max(AValue, 0);
    if (FBuffer.size() > FBufSize)
        FBuffer = FBuffer.right(FBufSize);
}

void TComTalk::Append(char AByte)
{
    FBuffer.append(AByte);
    if (FBuffer.size() > FBufSize)
        FBuffer.remove(0, FBuffer.size() - FBufSize);
}

bool TComTalk::ReadOneByte()
{
    if (!FComPort->isOpen())
        return false;
    // Without an event loop the port only takes in what the system holds when asked to.
    if (FComPort->bytesAvailable() == 0)
        FComPort->waitForReadyRead(0);
    char byte = 0;
    if (FComPort->read(&byte, 1) != 1)
        return false;
    Append(byte);
    return true;
}

bool TComTalk::Command(const QByteArray& ACommand, const QByteArray& AWaitForResponse, int ARetryTime,
                       int AFailTime)
{
    TTimeOut failTimer;
    TTimeOut retryTimer;
    failTimer.StartTime(static_cast<float>(AFailTime));
    const auto matches = [&] { return FBuffer.endsWith(AWaitForResponse); };
    bool matched = false;
    do {
        FBuffer.clear();
        if (FComPort->isOpen()) {
            // Only the input is purged: purging the output as well would drop a command written
            // just before (Write with a short pause) while it is still on its way.
            FComPort->clear(QSerialPort::Input);
            WriteToPort(*FComPort, ACommand);
        }
        retryTimer.StartTime(static_cast<float>(ARetryTime));
        for (;;) {
            const bool got = ReadOneByte();
            matched = matches();
            if (matched || failTimer.TimeOut() || retryTimer.TimeOut())
                break;
            if (!got)
                core::SleepMs(1);
        }
    } while (!matched && !failTimer.TimeOut());
    return matched;
}

QByteArray TComTalk::Read(int ARequestedBytes, int AFailTime)
{
    TTimeOut timer;
    timer.StartTime(static_cast<float>(AFailTime));
    int arrived = 0;
    while (arrived < ARequestedBytes && !timer.TimeOut()) {
        if (ReadOneByte())
            ++arrived;
        else
            core::SleepMs(1);
    }
    return FBuffer.right(std::min<qsizetype>(arrived, FBuffer.size()));
}

namespace {

// The port name of a device path ("/dev/pts/3" -> "pts/3"), the form the port component reports
// and the list shows; other names stay as they are.
QString PortNameOf(const QString& AName)
{
    static const QString dev = QStringLiteral("/dev/");
    return AName.startsWith(dev, Qt::CaseInsensitive) ? AName.mid(dev.size()) : AName;
}

} // namespace

bool TComTalk::PortExists(const QString& APortName)
{
    if (APortName.isEmpty())
        return false;
    const QString name = PortNameOf(APortName);
    const auto named = [&name](const QString& AListed) { return AListed.compare(name, Qt::CaseInsensitive) == 0; };
    // The station's ports first, as GetSerialPortNames() lists them: they are known at once, where
    // the system's list walks every terminal device it has (several hundred file opens), and an
    // instrument connects on every run.
    const QStringList simulated = platform::station::SimulatedSerialPorts();
    if (std::any_of(simulated.begin(), simulated.end(), [&named](const QString& APath) { return named(PortNameOf(APath)); }))
        return true;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&named](const QSerialPortInfo& AInfo) { return named(AInfo.portName()); });
}

QStringList GetSerialPortNames()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
    for (const QString& path : platform::station::SimulatedSerialPorts())
        names.append(PortNameOf(path));
    names.sort();
    names.removeDuplicates();
    return names;
}

} // namespace velmora::instruments
