// The station's high-current DC power supply on the wire.
#include "platform/station/instruments/SimulatedTDKLambdaSupply.h"

#include "platform/station/instruments/SimulatedScpiText.h"

#include <algorithm>

namespace velmora::platform::station {

namespace {

// Answers end with CR LF; the error queue's texts are quoted.
constexpr TScpiSupplyDialect TDKLambdaDialect{"\r\n", "0,\"No error\"", "-222,\"Data out of range\"",
                                          "-100,\"Command error\""};

} // namespace

// Starts unaddressed, so even *IDN? stays unanswered until the chain selection names AAddress. The
// dialect is a namespace-scope constant, which meets the base class's need for one that outlives
// the supply.
TSimulatedTDKLambdaSupply::TSimulatedTDKLambdaSupply(int AAddress)
    : TSimulatedScpiSupply(TDKLambdaDialect, QStringLiteral("TDK-LAMBDA"), QStringLiteral("GS10-1000"),
                           QStringLiteral("1A2345-0001"), QStringLiteral("GS:1.2.1")),
      FAddress(AAddress)
{
}

bool TSimulatedTDKLambdaSupply::InterceptLocked(const QString& AHeader, const TScpiCommand& ACommand)
{
    // Handled in the intercept hook because selection has to work while the supply is unaddressed,
    // when the other commands never get past this point.
    if (AHeader == QLatin1String("INST:NSEL") || AHeader == QLatin1String("INST:SEL")) {
        // multi-drop selection: every supply listens, only the one with that address answers after it
        double number = 0;
        // With address 6, INST:NSEL 6 selects this supply and INST:NSEL 7 deselects it. A missing
        // or non-numeric parameter also deselects it, without an error entry.
        FAddressed = ParseSimNumber(ACommand.Parameter, number) && static_cast<int>(number) == FAddress;
        return true;
    }
    // not addressed: every other command is ignored
    return !FAddressed;
}

// The base class has already switched the output off and zeroed the voltage. Addressing and load
// are kept, so the supply goes on answering after *RST.
void TSimulatedTDKLambdaSupply::ResetModelLocked() { FCurrent = 0; }

bool TSimulatedTDKLambdaSupply::ExecuteModelLocked(const QString& AHeader, const TScpiCommand& ACommand,
                                                   const QString& AParameter, QStringList& AAnswers)
{
    double number = 0;
    if (AHeader == QLatin1String("SYST:SET") || AHeader == QLatin1String("SYST:REM")) {
        // "SYST:SET REM" and the driver's "SYST:REM LOC" on the way out
        if (AParameter == QLatin1String("REM") || AParameter == QLatin1String("LLO"))
            FRemote = true;
        else if (AParameter == QLatin1String("LOC"))
            FRemote = false;
        else
            OutOfRangeLocked();
    } else if (AHeader == QLatin1String("CURR")) {
        // Both limits are inclusive. A refused value, including one with a unit such as 100A,
        // leaves the old set point in force.
        if (ParseSimNumber(ACommand.Parameter, number) && number >= 0 && number <= MaxCurrent)
            FCurrent = number;
        else
            OutOfRangeLocked();
    } else if (AHeader == QLatin1String("VOLT")) {
        if (ParseSimNumber(ACommand.Parameter, number) && number >= 0 && number <= MaxVoltage)
            FVoltage = number;
        else
            OutOfRangeLocked();
    } else if (AHeader == QLatin1String("CURR?")) {
        // The queries without MEAS return the set point, even while the output is off.
        AAnswers.append(QString::number(FCurrent, 'f', 3));
    } else if (AHeader == QLatin1String("VOLT?")) {
        AAnswers.append(QString::number(FVoltage, 'f', 3));
    } else if (AHeader == QLatin1String("MEAS:CURR?")) {
        AAnswers.append(QString::number(OutputCurrentLocked(), 'f', 3));
    } else if (AHeader == QLatin1String("MEAS:VOLT?")) {
        // Voltage follows from the current through the load, so it reads 0.000 while the output is
        // off.
        AAnswers.append(QString::number(OutputCurrentLocked() * FLoad, 'f', 3));
    } else {
        // Makes the common part queue the command error; the branches above return true even when
        // they refuse a parameter, so one command does not queue two entries.
        return false;
    }
    return true;
}

double TSimulatedTDKLambdaSupply::OutputCurrentLocked() const
{
    if (!FOutputOn)
        return 0;
    // The lower of the two limits wins. At 0.001 ohm and 100 A, a 1 V set point would allow 1000
    // A, so the current stays at 100 A and the voltage is 0.1 V; a 0.05 V set point limits the
    // current to 50 A. A load of 0 is kept out of the division and gets the current set point.
    return FLoad > 0 ? std::min(FCurrent, FVoltage / FLoad) : FCurrent;
}

bool TSimulatedTDKLambdaSupply::IsAddressed() const
{
    std::lock_guard lock(FLock);
    return FAddressed;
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
    // Uses the Locked variant, as the MEAS queries do, because FLock is already held and is not
    // recursive.
    return OutputCurrentLocked();
}

double TSimulatedTDKLambdaSupply::OutputVoltage() const
{
    std::lock_guard lock(FLock);
    return OutputCurrentLocked() * FLoad;
}

} // namespace velmora::platform::station
