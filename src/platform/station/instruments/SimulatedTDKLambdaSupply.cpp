// The station's high-current DC power supply on the wire.
#include "platform/station/instruments/SimulatedTDKLambdaSupply.h"

#include "platform/station/instruments/SimulatedScpiText.h"

#include <algorithm>

namespace velmora::platform::station {

TSimulatedTDKLambdaSupply::TSimulatedTDKLambdaSupply(int AAddress) : FAddress(AAddress) {}

TInstrumentAnswerFunction TSimulatedTDKLambdaSupply::AnswerFunction()
{
    return [this](const QByteArray& ALine) { return ReplyNow(ReceiveLine(QString::fromLatin1(ALine))); };
}

QByteArray TSimulatedTDKLambdaSupply::ReceiveLine(const QString& ALine)
{
    std::lock_guard lock(FLock);
    QStringList answers;
    for (const QString& command : SplitScpiCommands(ALine)) {
        FReceived.append(command);
        if (FReceived.size() > MaxReceivedCommands)
            FReceived.removeFirst();
        ExecuteLocked(command, answers);
    }
    if (FSilent)
        return {};
    QByteArray result;
    for (const QString& answer : answers)
        result.append(answer.toLatin1()).append("\r\n");
    return result;
}

void TSimulatedTDKLambdaSupply::ExecuteLocked(const QString& ACommand, QStringList& AAnswers)
{
    const TScpiCommand command = ParseScpiCommand(ACommand);
    QString header = command.Header;
    if (header.startsWith(QLatin1String("SOUR:")))
        header.remove(0, 5);
    const QString parameter = command.Parameter.toUpper();
    double number = 0;
    const auto outOfRange = [this] { FErrors.append(QStringLiteral("-222,\"Data out of range\"")); };

    if (header == QLatin1String("INST:NSEL") || header == QLatin1String("INST:SEL")) {
        // multi-drop selection: every supply listens, only the one with that address answers after it
        FAddressed = ParseSimNumber(command.Parameter, number) && static_cast<int>(number) == FAddress;
        return;
    }
    if (!FAddressed)
        return;
    if (header == QLatin1String("*IDN?")) {
        AAnswers.append(FCompany + QLatin1Char(',') + FModel + QLatin1Char(',') + FSerial + QLatin1Char(',') + FFirmware);
    } else if (header == QLatin1String("*RST")) {
        FOutputOn = false;
        FVoltage = 0;
        FCurrent = 0;
    } else if (header == QLatin1String("*CLS")) {
        FErrors.clear();
    } else if (header == QLatin1String("*OPC?")) {
        AAnswers.append(QStringLiteral("1"));
    } else if (header == QLatin1String("SYST:SET") || header == QLatin1String("SYST:REM")) {
        // "SYST:SET REM" and the driver's "SYST:REM LOC" on the way out
        if (parameter == QLatin1String("REM") || parameter == QLatin1String("LLO"))
            FRemote = true;
        else if (parameter == QLatin1String("LOC"))
            FRemote = false;
        else
            outOfRange();
    } else if (header == QLatin1String("SYST:ERR?")) {
        AAnswers.append(FErrors.isEmpty() ? QStringLiteral("0,\"No error\"") : FErrors.takeFirst());
    } else if (header == QLatin1String("OUTP:STAT") || header == QLatin1String("OUTP")) {
        if (parameter == QLatin1String("ON") || parameter == QLatin1String("1"))
            FOutputOn = true;
        else if (parameter == QLatin1String("OFF") || parameter == QLatin1String("0"))
            FOutputOn = false;
        else
            outOfRange();
    } else if (header == QLatin1String("CURR")) {
        if (ParseSimNumber(command.Parameter, number) && number >= 0 && number <= MaxCurrent)
            FCurrent = number;
        else
            outOfRange();
    } else if (header == QLatin1String("VOLT")) {
        if (ParseSimNumber(command.Parameter, number) && number >= 0 && number <= MaxVoltage)
            FVoltage = number;
        else
            outOfRange();
    } else if (header == QLatin1String("CURR?")) {
        AAnswers.append(QString::number(FCurrent, 'f', 3));
    } else if (header == QLatin1String("VOLT?")) {
        AAnswers.append(QString::number(FVoltage, 'f', 3));
    } else if (header == QLatin1String("MEAS:CURR?")) {
        AAnswers.append(QString::number(OutputCurrentLocked(), 'f', 3));
    } else if (header == QLatin1String("MEAS:VOLT?")) {
        AAnswers.append(QString::number(OutputCurrentLocked() * FLoad, 'f', 3));
    } else {
        FErrors.append(QStringLiteral("-100,\"Command error\""));
    }
}

double TSimulatedTDKLambdaSupply::OutputCurrentLocked() const
{
    if (!FOutputOn)
        return 0;
    return FLoad > 0 ? std::min(FCurrent, FVoltage / FLoad) : FCurrent;
}

bool TSimulatedTDKLambdaSupply::IsAddressed() const
{
    std::lock_guard lock(FLock);
    return FAddressed;
}

bool TSimulatedTDKLambdaSupply::IsRemote() const
{
    std::lock_guard lock(FLock);
    return FRemote;
}

bool TSimulatedTDKLambdaSupply::IsOutputOn() const
{
    std::lock_guard lock(FLock);
    return FOutputOn;
}

double TSimulatedTDKLambdaSupply::VoltageSetPoint() const
{
    std::lock_guard lock(FLock);
    return FVoltage;
}

double TSimulatedTDKLambdaSupply::CurrentSetPoint() const
{
    std::lock_guard lock(FLock);
    return FCurrent;
}

void TSimulatedTDKLambdaSupply::SetLoadResistance(double AOhm)
{
    std::lock_guard lock(FLock);
    FLoad = AOhm;
}

double TSimulatedTDKLambdaSupply::OutputCurrent() const
{
    std::lock_guard lock(FLock);
    return OutputCurrentLocked();
}

double TSimulatedTDKLambdaSupply::OutputVoltage() const
{
    std::lock_guard lock(FLock);
    return OutputCurrentLocked() * FLoad;
}

QStringList TSimulatedTDKLambdaSupply::ReceivedCommands() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

void TSimulatedTDKLambdaSupply::ClearReceivedCommands()
{
    std::lock_guard lock(FLock);
    FReceived.clear();
}

void TSimulatedTDKLambdaSupply::SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial,
                                            const QString& AFirmware)
{
    std::lock_guard lock(FLock);
    FCompany = ACompany;
    FModel = AModel;
    FSerial = ASerial;
    FFirmware = AFirmware;
}

void TSimulatedTDKLambdaSupply::SetSilent(bool AValue)
{
    std::lock_guard lock(FLock);
    FSilent = AValue;
}

} // namespace velmora::platform::station
