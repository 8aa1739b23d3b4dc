// The serial transport: delimiter handling and the mapping of each transport call onto TComTalk.
#include "instruments/transports/SerialDeviceInterface.h"

#include "core/runtime/Clock.h"

#include <QSerialPort>

namespace velmora::instruments {

namespace {

// The port takes 8-bit characters; anything outside Latin-1 becomes "?".
QByteArray ToPortBytes(const QString& AText)
{
    return AText.toLatin1();
}

} // namespace

TSerialDeviceInterface::TSerialDeviceInterface() : FComTalk(std::make_unique<TComTalk>()) {}

TSerialDeviceInterface::~TSerialDeviceInterface() = default;

TExternalDeviceInterfaceClass TSerialDeviceInterface::Class()
{
    static const TExternalDeviceInterfaceClassInfo info{
        "TSerialDeviceInterface", []() -> std::unique_ptr<TExternalDeviceInterface> {
            return std::make_unique<TSerialDeviceInterface>();
        }};
    return &info;
}

QSerialPort* TSerialDeviceInterface::ComPort() const { return FComTalk->ComPort(); }

bool TSerialDeviceInterface::IsConnected() { return ComPort()->isOpen(); }

QString TSerialDeviceInterface::SerialPort() const { return ComPort()->portName(); }

void TSerialDeviceInterface::SetSerialPort(const QString& AValue)
{
    if (TComTalk::PortExists(AValue))
        ComPort()->setPortName(AValue);
}

bool TSerialDeviceInterface::Connect()
{
    if (IsConnected())
        return true;
    if (!TComTalk::PortExists(ComPort()->portName()))
        return true; // nothing opened; the drivers look at IsConnected
    try {
        return FComTalk->OpenPort();
    } catch (...) {
        return false;
    }
}

bool TSerialDeviceInterface::Disconnect()
{
    if (ComPort()->isOpen())
        ComPort()->close();
    return true;
}

void TSerialDeviceInterface::Write(const QString& AData, int ATimeout)
{
    try {
        WriteToPort(*ComPort(), ToPortBytes(AData + FDelimiter));
        core::SleepMs(ATimeout);
    } catch (...) {
    }
}

bool TSerialDeviceInterface::Write(const QString& AData, const QString& AWaitForResponse, int ARetryTime,
                                   int ATimeout)
{
    try {
        return FComTalk->Command(ToPortBytes(AData + FDelimiter), ToPortBytes(AWaitForResponse), ARetryTime,
                                 ATimeout);
    } catch (...) {
        return false;
    }
}

QString TSerialDeviceInterface::WriteAndRead(const QString& AData, const QString& AWaitForResponse,
                                             int ARetryTime, int ATimeout)
{
    try {
        FComTalk->Command(ToPortBytes(AData + FDelimiter), ToPortBytes(AWaitForResponse), ARetryTime, ATimeout);
        return QString::fromLatin1(FComTalk->Buffer());
    } catch (...) {
        return QString();
    }
}

QString TSerialDeviceInterface::WriteAndRead(const QString& AData, int ATimeout)
{
    // A retry time beyond the fail time: the command is never sent twice.
    return WriteAndRead(AData, FDelimiter, ATimeout + 1, ATimeout);
}

} // namespace velmora::instruments
