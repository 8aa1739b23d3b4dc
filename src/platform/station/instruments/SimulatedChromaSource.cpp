// The station's programmable AC power source on the wire.
#include "platform/station/instruments/SimulatedChromaSource.h"

#include "platform/station/instruments/SimulatedScpiText.h"

namespace velmora::platform::station {

TSimulatedChromaSource::TSimulatedChromaSource() = default;

TInstrumentAnswerFunction TSimulatedChromaSource::AnswerFunction()
{
    return [this](const QByteArray& ALine) { return ReplyNow(ReceiveLine(QString::fromLatin1(ALine))); };
}

QByteArray TSimulatedChromaSource::ReceiveLine(const QString& ALine)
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
        result.append(answer.toLatin1()).append('\n');
    return result;
}

void TSimulatedChromaSource::ExecuteLocked(const QString& ACommand, QStringList& AAnswers)
{
    const TScpiCommand command = ParseScpiCommand(ACommand);
    QString header = command.Header;
    if (header.startsWith(QLatin1String("SOUR:")))
        header.remove(0, 5);
    const QString parameter = command.Parameter.toUpper();
    double number = 0;
    const auto outOfRange = [this] { FErrors.append(QStringLiteral("-222,Data out of range")); };

    if (header == QLatin1String("*IDN?")) {
        AAnswers.append(FCompany + QLatin1Char(',') + FModel + QLatin1Char(',') + FSerial + QLatin1Char(',') + FFirmware);
    } else if (header == QLatin1String("*RST")) {
        FOutputOn = false;
        FVoltage = 0;
        FFrequency = 50;
    } else if (header == QLatin1String("*CLS")) {
        FErrors.clear();
    } else if (header == QLatin1String("*OPC?")) {
        AAnswers.append(QStringLiteral("1"));
    } else if (header == QLatin1String("SYST:REM")) {
        FRemote = true;
    } else if (header == QLatin1String("SYST:LOC")) {
        FRemote = false;
    } else if (header == QLatin1String("SYST:ERR?")) {
        AAnswers.append(FErrors.isEmpty() ? QStringLiteral("0,No Error") : FErrors.takeFirst());
    } else if (header == QLatin1String("OUTP:STAT") || header == QLatin1String("OUTP")) {
        if (parameter == QLatin1String("ON") || parameter == QLatin1String("1"))
            FOutputOn = true;
        else if (parameter == QLatin1String("OFF") || parameter == QLatin1String("0"))
            FOutputOn = false;
        else
            outOfRange();
    } else if (header == QLatin1String("FREQ")) {
        if (ParseSimNumber(command.Parameter, number) && number >= MinFrequency && number <= MaxFrequency)
            FFrequency = number;
        else
            outOfRange();
    } else if (header == QLatin1String("VOLT:AC") || header == QLatin1String("VOLT")) {
        if (ParseSimNumber(command.Parameter, number) && number >= 0 && number <= MaxVoltage)
            FVoltage = number;
        else
            outOfRange();
    } else if (header == QLatin1String("FREQ?")) {
        AAnswers.append(QString::number(FFrequency, 'f', 2));
    } else if (header == QLatin1String("VOLT:AC?") || header == QLatin1String("VOLT?")) {
        AAnswers.append(QString::number(FVoltage, 'f', 2));
    } else {
        FErrors.append(QStringLiteral("-100,Command error"));
    }
}

bool TSimulatedChromaSource::IsOutputOn() const
{
    std::lock_guard lock(FLock);
    return FOutputOn;
}

bool TSimulatedChromaSource::IsRemote() const
{
    std::lock_guard lock(FLock);
    return FRemote;
}

double TSimulatedChromaSource::Voltage() const
{
    std::lock_guard lock(FLock);
    return FVoltage;
}

double TSimulatedChromaSource::Frequency() const
{
    std::lock_guard lock(FLock);
    return FFrequency;
}

double TSimulatedChromaSource::AppliedVoltage() const
{
    std::lock_guard lock(FLock);
    return FOutputOn ? FVoltage : 0;
}

QStringList TSimulatedChromaSource::ReceivedCommands() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

void TSimulatedChromaSource::ClearReceivedCommands()
{
    std::lock_guard lock(FLock);
    FReceived.clear();
}

void TSimulatedChromaSource::SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial,
                                         const QString& AFirmware)
{
    std::lock_guard lock(FLock);
    FCompany = ACompany;
    FModel = AModel;
    FSerial = ASerial;
    FFirmware = AFirmware;
}

void TSimulatedChromaSource::SetSilent(bool AValue)
{
    std::lock_guard lock(FLock);
    FSilent = AValue;
}

} // namespace velmora::platform::station
