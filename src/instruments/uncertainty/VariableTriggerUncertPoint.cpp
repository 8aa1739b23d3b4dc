// The interpolation and the budget terms of one variable-trigger crossing.
#include "instruments/uncertainty/VariableTriggerUncertPoint.h"

#include "core/runtime/Exception.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"

namespace velmora::instruments {

namespace {

double StandardMultimeterDCVoltageUncert(double ARange, double AVoltage)
{
    TMultimeter* multimeter = StandardExternalDevices().Multimeter();
    if (!multimeter)
        throw core::Exception(QStringLiteral("Multimeter is not assigned."));
    return multimeter->Uncertainties().GetDCVoltageUncert(ARange, AVoltage);
}

} // namespace

double TVariableTriggerUncertPoint::GetVoltageAtTrigger() const
{
    if (FTimeAtMeasure1 == FTimeAtMeasure2)
        return FVoltageAtMeasure1;
    return FVoltageAtMeasure1 + (FTimeAtTrigger - FTimeAtMeasure1) * (FVoltageAtMeasure2 - FVoltageAtMeasure1) /
                                    (FTimeAtMeasure2 - FTimeAtMeasure1);
}

double TVariableTriggerUncertPoint::GetSecondMeasurementSensCoefficient(int ACount) const
{
    // A trigger on a reading's own time stamp is that reading: the second carries no weight
    // (and 0 / 0 would make the whole budget NaN).
    if (FTimeAtMeasure1 == FTimeAtMeasure2)
        return 0;
    return (FTimeAtTrigger - FTimeAtMeasure1) / (ACount * (FTimeAtMeasure2 - FTimeAtMeasure1));
}

double TVariableTriggerUncertPoint::GetFirstMeasurementSensCoefficient(int ACount) const
{
    return 1.0 / ACount - GetSecondMeasurementSensCoefficient(ACount);
}

double TVariableTriggerUncertPoint::GetTimeDelaySensCoefficient(int ACount) const
{
    // One reading tells no slope.
    if (FTimeAtMeasure1 == FTimeAtMeasure2)
        return 0;
    return (FVoltageAtMeasure2 - FVoltageAtMeasure1) / (ACount * (FTimeAtMeasure2 - FTimeAtMeasure1) * 0.001);
}

double TVariableTriggerUncertPoint::GetFirstMeasurementUncertEst(double ARange) const
{
    return StandardMultimeterDCVoltageUncert(ARange, FVoltageAtMeasure1);
}

double TVariableTriggerUncertPoint::GetSecondMeasurementUncertEst(double ARange) const
{
    return StandardMultimeterDCVoltageUncert(ARange, FVoltageAtMeasure2);
}

} // namespace velmora::instruments
