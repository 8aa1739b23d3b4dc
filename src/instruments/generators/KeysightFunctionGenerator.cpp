// The function generator of a standard station.
#include "instruments/generators/KeysightFunctionGenerator.h"

#include "core/VelmoraUtils.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "instruments/InstrumentHelpers.h"
#include "instruments/transports/NullDeviceInterface.h"
#include "instruments/transports/TCPIPDeviceInterface.h"

#include <cmath>

namespace velmora::instruments {

TKeysight33500FunctionGenerator::TKeysight33500FunctionGenerator() { CreateDefaultInterface(); }

TKeysight33500FunctionGenerator::~TKeysight33500FunctionGenerator() = default;

TExternalDeviceInterfaceClassList TKeysight33500FunctionGenerator::SupportedInterfaceList() const
{
    return {TTCPIPDeviceInterface::Class(), TNullDeviceInterface::Class()};
}

TExternalDeviceInterfaceClass TKeysight33500FunctionGenerator::GetDefaultInterfaceClass() const
{
    return TTCPIPDeviceInterface::Class();
}

QString TKeysight33500FunctionGenerator::ChannelText() const { return core::IntToStr(FChannel); }

void TKeysight33500FunctionGenerator::SendSetting(const QString& ACommand)
{
    if (HasInterface())
        FInterface->WriteAndRead(ACommand, GetCommandTimeout());
}

bool TKeysight33500FunctionGenerator::Connect()
{
    FSubType = kfgsUnknown;
    bool result = true;
    if (!IsConnected())
        result = HasInterface() && FInterface->Connect();
    if (IsConnected()) {
        GetInfo(FCompany, FModel, FDescription, FSerialNumber);
        if (FModel.contains(QLatin1String("33509B")))
            FSubType = kfgs33509B;
        Initialize();
    }
    return result;
}

void TKeysight33500FunctionGenerator::Disconnect()
{
    if (!IsConnected())
        return;
    Uninitialize();
    FInterface->Disconnect();
}

void TKeysight33500FunctionGenerator::GetInfo(QString& ACompany, QString& AModel, QString& ADescription,
                                              QString& ASerialNumber)
{
    const QString answer = HasInterface() ? FInterface->WriteAndRead(QStringLiteral("*IDN?"), GetCommandTimeout()) : QString();
    const QStringList items = core::RemoveLineBreaks(answer).split(QLatin1Char(','));
    if (items.size() < 3) {
        ACompany = AModel = ADescription = ASerialNumber = QStringLiteral("/");
        return;
    }
    ACompany = items.at(0);
    AModel = items.at(1);
    ADescription = QStringLiteral("Function generator");
    ASerialNumber = items.at(2);
}

void TKeysight33500FunctionGenerator::Initialize()
{
    if (!HasInterface())
        return;
    FInterface->Write(QStringLiteral("*RST"), GetCommandTimeout());
    FInterface->Write(QStringLiteral("*CLS"), GetCommandTimeout());
}

void TKeysight33500FunctionGenerator::Uninitialize()
{
    if (!IsConnected())
        return;
    FInterface->Write(QStringLiteral("*RST"), GetCommandTimeout());
    FInterface->Write(QStringLiteral("*CLS"), GetCommandTimeout());
}

void TKeysight33500FunctionGenerator::EnterOperateMode()
{
    if (HasInterface())
        FInterface->Write(QStringLiteral("OUTP") + ChannelText() + QStringLiteral(" ON"), GetCommandTimeout());
}

void TKeysight33500FunctionGenerator::EnterStandbyMode()
{
    if (HasInterface())
        FInterface->Write(QStringLiteral("OUTP") + ChannelText() + QStringLiteral(" OFF"), GetCommandTimeout());
}

void TKeysight33500FunctionGenerator::SetChannel(int AValue)
{
    TSignalGenerator::SetChannel(AValue);
    if (FSubType != kfgs33509B || AValue == 1) // the 33509B has one channel
        FChannel = AValue;
}

void TKeysight33500FunctionGenerator::SetFunctionShape(TFunctionShape AValue)
{
    TSignalGenerator::SetFunctionShape(AValue);
    FFunctionShape = AValue;
    SendSetting(QStringLiteral("SOUR") + ChannelText() + QStringLiteral(":FUNC ") + GetFunctionShapeName(FFunctionShape));
}

void TKeysight33500FunctionGenerator::SetAmplitude(double AValue)
{
    TSignalGenerator::SetAmplitude(AValue);
    if (FSubType != kfgs33509B || (AValue >= -10 && AValue <= 10))
        FAmplitude = AValue;
    SendSetting(QStringLiteral("SOUR") + ChannelText() + QStringLiteral(":VOLT ") + Num(FAmplitude));
}

void TKeysight33500FunctionGenerator::SetFrequency(double AValue)
{
    TSignalGenerator::SetFrequency(AValue);
    if (FSubType != kfgs33509B || (AValue >= 1e-6 && AValue <= 2e7))
        FFrequency = AValue;
    SendSetting(QStringLiteral("SOUR") + ChannelText() + QStringLiteral(":FREQ ") + Num(FFrequency));
}

void TKeysight33500FunctionGenerator::SetOffset(double AValue)
{
    TSignalGenerator::SetOffset(AValue);
    if (FSubType != kfgs33509B || (AValue >= -10 && AValue <= 10))
        FOffset = AValue;
    SendSetting(QStringLiteral("SOUR") + ChannelText() + QStringLiteral(":VOLT:OFFS ") + Num(FOffset));
}

void TKeysight33500FunctionGenerator::SetTerminationLoad(double AValue)
{
    TSignalGenerator::SetTerminationLoad(AValue);
    if (FSubType != kfgs33509B || std::isinf(AValue) || (AValue >= 1 && AValue <= 10000))
        FTerminationLoad = AValue;
    SendSetting(QStringLiteral("OUTP") + ChannelText() + QStringLiteral(":LOAD ") +
                (std::isinf(FTerminationLoad) ? QStringLiteral("INF") : Num(FTerminationLoad)));
}

} // namespace velmora::instruments
