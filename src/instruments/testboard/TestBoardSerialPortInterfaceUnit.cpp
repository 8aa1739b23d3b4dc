// The serial test-board transports: the port set-up, connection, the exchanges of frame versions
// 1 and 2 (read by frame length, then the end marker checked) and the simulated answers.
#include "instruments/testboard/TestBoardSerialPortInterfaceUnit.h"

#include "core/runtime/Clock.h"
#include "instruments/transports/ComTalk.h"

#include <QSerialPort>

namespace velmora::instruments {

TTestBoardSerialPortInterface::TTestBoardSerialPortInterface() : FComTalk(std::make_unique<TComTalk>())
{
    QSerialPort* port = FComTalk->ComPort();
    port->setBaudRate(115200);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setParity(QSerialPort::NoParity);
    port->setFlowControl(QSerialPort::NoFlowControl);
}

TTestBoardSerialPortInterface::~TTestBoardSerialPortInterface()
{
    try {
        TTestBoardSerialPortInterface::Disconnect();
    } catch (const std::exception&) {
        // A port error while the transport goes away has nobody left to tell.
    }
}

bool TTestBoardSerialPortInterface::IsConnected() const
{
    return IsSimulated() ? FConnected : FComTalk->ComPort()->isOpen();
}

QString TTestBoardSerialPortInterface::SerialPort() const { return FComTalk->ComPort()->portName(); }

void TTestBoardSerialPortInterface::SetSerialPort(const QString& AValue) { FComTalk->ComPort()->setPortName(AValue); }

bool TTestBoardSerialPortInterface::SerialPortExists(const QString& ASerialPort)
{
    return TComTalk::PortExists(ASerialPort);
}

bool TTestBoardSerialPortInterface::Connect()
{
    TTestBoardDeviceCanPortInterface::Connect();
    if (!IsSimulated()) {
        try {
            QSerialPort* port = FComTalk->ComPort();
            if (TComTalk::PortExists(port->portName()) && !port->isOpen() && FComTalk->OpenPort())
                port->setDataTerminalReady(false);
        } catch (const std::exception&) {
            // A port that cannot be opened leaves the transport not connected.
        }
    }
    return IsConnected();
}

bool TTestBoardSerialPortInterface::Disconnect()
{
    TTestBoardDeviceCanPortInterface::Disconnect();
    if (!IsSimulated()) {
        try {
            if (FComTalk->ComPort()->isOpen())
                FComTalk->ComPort()->close();
        } catch (const std::exception&) {
        }
    }
    return true;
}

bool TTestBoardSerialPortInterface::PerformCommand(TTestBoardCommand& ACommand)
{
    return IsSimulated() ? PerformSimulatedCommand(ACommand) : PerformSerialPortCommand(ACommand);
}

bool TTestBoardSerialPortInterface::PerformSimulatedCommand(TTestBoardCommand& ACommand)
{
    return SimulateEightByteAnswer(ACommand, "TTestBoardSerialPortInterface");
}

void TTestBoardSerialPortInterface::ReadUntil(int ASize, std::int64_t ADeadlineMs)
{
    const int missing = ASize - static_cast<int>(FComTalk->Buffer().size());
    const std::int64_t remaining = ADeadlineMs - core::NowMs();
    // A fail time of 0 would never expire: a spent deadline reads nothing more.
    if (missing > 0 && remaining > 0)
        FComTalk->Read(missing, static_cast<int>(remaining));
}

bool TTestBoardSerialPortInterface::PerformSerialPortCommand(TTestBoardCommand& ACommand)
{
    static const QString prefix = QStringLiteral("TTestBoardSerialPortInterface.PerformSerialPortCommand: ");
    ACommand.ClearResponse();
    try {
        const QByteArray request = testboardframes::BuildSerialFrameV1(ACommand);
        const std::int64_t deadline = core::NowMs() + ACommand.Timeout();
        // Sent once; the answer is collected by its length below, not up to the first end marker.
        FComTalk->Command(request, QByteArray(), ACommand.Timeout(), ACommand.Timeout());
        ReadUntil(SerialFrameV1AnswerSize, deadline);
        // Bytes that follow within the pause show that what came was no single answer frame.
        core::SleepMs(FrameV1SettleMs);
        FComTalk->Read(FComTalk->BufSize(), 1);
        const QByteArray answer = FComTalk->Buffer();
        if (const std::optional<QByteArray> data = testboardframes::ParseSerialFrameV1(answer)) {
            ACommand.InitResponseData(8, *data).WithResponseId(TestBoardAnswerId).WithResponseValid(true);
        } else if (answer.size() != SerialFrameV1AnswerSize) {
            DebugLine(QStringLiteral("WARNING: ") + prefix + TTestBoardCommand::PrintCommand(ACommand)
                      + QStringLiteral(", response was truncated (%1).").arg(answer.size()));
        } else {
            DebugLine(QStringLiteral("WARNING: ") + prefix + TTestBoardCommand::PrintCommand(ACommand)
                      + QStringLiteral(", response is not framed (%1).").arg(TTestBoardCommand::BytesToText(answer)));
        }
    } catch (const std::exception&) {
        ACommand.ClearResponse();
    }
    DebugLine(QStringLiteral("INFO: ") + prefix + TTestBoardCommand::PrintCommand(ACommand));
    return ACommand.ResponseValid();
}

// ---------------------------------------------------------------------------------------------
// Frame version 2

int TTestBoardSerialPortInterfaceV2::ExpectedAnswerSize(TTestBoardCommandType ACommand)
{
    switch (ACommand) {
    case tbcGetSerial: return 8;
    case tbcGetVersion: return 6;
    case tbcEepromRead: return 1;
    default: return 0;
    }
}

bool TTestBoardSerialPortInterfaceV2::PerformSimulatedCommand(TTestBoardCommand& ACommand)
{
    ACommand.ClearResponse();
    ACommand.InitResponseData(ExpectedAnswerSize(ACommand.Command()), ACommand.CommandData())
        .WithResponseId(0)
        .WithResponseValid(true);
    DebugLine(QStringLiteral("INFO: TTestBoardSerialPortInterface.PerformSimulatedCommand: ")
              + TTestBoardCommand::PrintCommand(ACommand));
    return true;
}

bool TTestBoardSerialPortInterfaceV2::PerformSerialPortCommand(TTestBoardCommand& ACommand)
{
    ACommand.ClearResponse();
    try {
        const QByteArray request = testboardframes::BuildSerialFrameV2(ACommand);
        const std::int64_t deadline = core::NowMs() + ACommand.Timeout();
        ComTalk().Command(request, QByteArray(), ACommand.Timeout(), ACommand.Timeout());
        // The start byte and the length byte first, then the rest of the frame they announce.
        ReadUntil(2, deadline);
        const QByteArray head = ComTalk().Buffer();
        if (head.size() >= 2)
            ReadUntil(std::uint8_t(head.at(1)) + SerialFrameV2AnswerOverhead, deadline);
        const std::optional<testboardframes::TSerialFrameV2Answer> answer = testboardframes::ParseSerialFrameV2(
            ComTalk().Buffer(), TTestBoardCommand::GetCommandTypeToId(ACommand.Command()));
        if (answer)
            ACommand.InitResponseData(int(answer->Data.size()), answer->Data)
                .WithResponseId(answer->Status)
                .WithResponseValid(true);
    } catch (const std::exception&) {
        ACommand.ClearResponse();
    }
    DebugLine(QStringLiteral("INFO: TTestBoardSerialPortInterfaceV2.PerformSerialPortCommand: ")
              + TTestBoardCommand::PrintCommand(ACommand));
    return ACommand.ResponseValid();
}

} // namespace velmora::instruments
