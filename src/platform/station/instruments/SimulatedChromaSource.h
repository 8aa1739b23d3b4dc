// The station's programmable AC power source on the wire (serial lines ended by LF): identity,
// remote and local, output on and off, frequency and AC voltage with their queries, and the
// error queue. Shows the station what it applies to its output terminals.
#pragma once

#include "platform/station/instruments/SimulatedScpiSupply.h"

namespace velmora::platform::station {

// Threads: as the common part says; the set points are guarded by its lock.
class TSimulatedChromaSource : public TSimulatedScpiSupply {
public:
    TSimulatedChromaSource();

    double Voltage() const;   // set AC voltage, V RMS
    double Frequency() const; // set frequency, Hz
    // The voltage at the output terminals: the set voltage while the output is on, else 0.
    double AppliedVoltage() const;

    // Limits of the 61505: 0 to 300 V, 15 to 1200 Hz.
    static constexpr double MaxVoltage = 300;
    static constexpr double MinFrequency = 15;
    static constexpr double MaxFrequency = 1200;

private:
    bool ExecuteModelLocked(const QString& AHeader, const TScpiCommand& ACommand, const QString& AParameter,
                            QStringList& AAnswers) override;
    void ResetModelLocked() override;

    double FFrequency = 50;
};

} // namespace velmora::platform::station
