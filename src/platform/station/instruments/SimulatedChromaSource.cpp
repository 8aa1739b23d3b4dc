// The station's programmable AC power source on the wire.
#include "platform/station/instruments/SimulatedChromaSource.h"

#include "platform/station/instruments/SimulatedScpiText.h"

namespace velmora::platform::station {

namespace {

// Answers end with LF; the error queue's texts are not quoted.
constexpr TScpiSupplyDialect ChromaDialect{"\n", "0,No Error", "-222,Data out of range", "-100,Command error"};

} // namespace

TSimulatedChromaSource::TSimulatedChromaSource()
    : TSimulatedScpiSupply(ChromaDialect, QStringLiteral("Chroma ATE"), QStringLiteral("61505"), QStringLiteral("000123"),
                           QStringLiteral("1.07"))
{
}

void TSimulatedChromaSource::ResetModelLocked() { FFrequency = 50; }

bool TSimulatedChromaSource::ExecuteModelLocked(const QString& AHeader, const TScpiCommand& ACommand, const QString&,
                                                QStringList& AAnswers)
{
    // Returns false only for a header that is none of this model's own. A refused value is still a
    // handled command: it is reported through OutOfRangeLocked and the result is true.
    double number = 0;
    if (AHeader == QLatin1String("SYST:REM")) {
        FRemote = true;
    } else if (AHeader == QLatin1String("SYST:LOC")) {
        FRemote = false;
    } else if (AHeader == QLatin1String("FREQ")) {
        // Both limits belong to the range: 15 and 1200 are accepted, 14.9 is not. Text that is no
        // number takes the same error path, and the old frequency stays.
        if (ParseSimNumber(ACommand.Parameter, number) && number >= MinFrequency && number <= MaxFrequency)
            FFrequency = number;
        else
            OutOfRangeLocked();
    } else if (AHeader == QLatin1String("VOLT:AC") || AHeader == QLatin1String("VOLT")) {
        if (ParseSimNumber(ACommand.Parameter, number) && number >= 0 && number <= MaxVoltage)
            FVoltage = number;
        else
            OutOfRangeLocked();
    } else if (AHeader == QLatin1String("FREQ?")) {
        // Two decimals are sent, so 50 is answered as "50.00".
        AAnswers.append(QString::number(FFrequency, 'f', 2));
    } else if (AHeader == QLatin1String("VOLT:AC?") || AHeader == QLatin1String("VOLT?")) {
        // Answers the set point, also while the output is off.
        AAnswers.append(QString::number(FVoltage, 'f', 2));
    } else {
        return false;
    }
    return true;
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
    // Reads the switch and the set point under one lock, so the result belongs to one moment.
    // Switching off leaves the set point untouched.
    return FOutputOn ? FVoltage : 0;
}

} // namespace velmora::platform::station
