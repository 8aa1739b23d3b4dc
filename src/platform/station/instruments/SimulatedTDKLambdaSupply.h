// The station's high-current DC power supply on the wire (serial lines ended by CR LF, one supply
// of a multi-drop chain at address 6): it ignores every command until it is addressed with
// "INST:NSEL", then keeps its set points and output state and drives a resistive load.
#pragma once

#include "platform/station/instruments/SimulatedScpiSupply.h"

namespace velmora::platform::station {

// Threads: as the common part says; the addressing, set points and load are guarded by its lock.
class TSimulatedTDKLambdaSupply : public TSimulatedScpiSupply {
public:
    explicit TSimulatedTDKLambdaSupply(int AAddress = 6);

    bool IsAddressed() const;
    double VoltageSetPoint() const;
    double CurrentSetPoint() const;
    // The load between the output terminals (ohm); 1 milliohm at start (a current loop).
    void SetLoadResistance(double AOhm);
    // Output current and voltage into the load: constant current up to the voltage set point,
    // then constant voltage; 0 while the output is off.
    double OutputCurrent() const;
    double OutputVoltage() const;

    // Ratings of the GS10-1000 with the usual 5 % programming headroom.
    static constexpr double MaxVoltage = 10.5;
    static constexpr double MaxCurrent = 1050;

private:
    bool InterceptLocked(const QString& AHeader, const TScpiCommand& ACommand) override;
    bool ExecuteModelLocked(const QString& AHeader, const TScpiCommand& ACommand, const QString& AParameter,
                            QStringList& AAnswers) override;
    void ResetModelLocked() override;
    double OutputCurrentLocked() const;

    int FAddress;
    bool FAddressed = false;
    double FCurrent = 0;
    double FLoad = 0.001;
};

} // namespace velmora::platform::station
