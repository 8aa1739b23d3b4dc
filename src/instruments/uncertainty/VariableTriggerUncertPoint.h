// One measured crossing of a variable trigger level of a counter input: two multimeter readings
// around the trigger and the trigger's time, with the interpolated voltage at the trigger and the
// sensitivity coefficients and estimates of its uncertainty budget. A plain value; the estimates
// read the standard instrument set's multimeter table (one thread at a time).
#pragma once

namespace velmora::instruments {

struct TVariableTriggerUncertPoint {
    double FTimeAtMeasure1 = 0;    // ms
    double FTimeAtMeasure2 = 0;    // ms
    double FVoltageAtMeasure1 = 0; // V
    double FVoltageAtMeasure2 = 0; // V
    double FTimeAtTrigger = 0;     // ms

    // The straight line through the two readings at the trigger's time; the first reading when
    // both readings have the same time.
    double GetVoltageAtTrigger() const;
    // (trigger - t1) / (n * (t2 - t1)); 0 for a point on one reading (equal times).
    double GetSecondMeasurementSensCoefficient(int ACount) const;
    // 1/n minus the second coefficient.
    double GetFirstMeasurementSensCoefficient(int ACount) const;
    // (V2 - V1) / (n * (t2 - t1) * 0.001), in V per s; 0 for a point on one reading.
    double GetTimeDelaySensCoefficient(int ACount) const;
    // The standard multimeter's DC-voltage uncertainty in ARange at the first or second reading
    // (the table's own confidence levels). core::Exception when the set has no multimeter.
    double GetFirstMeasurementUncertEst(double ARange) const;
    double GetSecondMeasurementUncertEst(double ARange) const;
    // 0.005 and 0.
    static double GetTimeDelayUncertEst() { return 0.005; }
    static double GetSetTriggerUncertEst() { return 0; }
};

} // namespace velmora::instruments
