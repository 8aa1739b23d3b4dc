// The factory uncertainty formulas and the instrument look-ups behind them.
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"

#include "core/runtime/Exception.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/Measurement.h"
#include "instruments/uncertainty/UncertaintyHelpers.h"
#include "instruments/uncertainty/VariableTriggerUncertPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velmora::instruments {

namespace {

constexpr double Sqrt3 = std::numbers::sqrt3;
const double Sqrt6 = std::sqrt(6.0);
// The sensitivity that stands in for a division by zero.
constexpr double ZeroDivisorSensitivity = 1e30;

// a / b, or the stand-in sensitivity when b is zero.
double SafeQuotient(double ANumerator, double ADenominator)
{
    return NumIsZero(ADenominator) ? ZeroDivisorSensitivity : ANumerator / ADenominator;
}

TMultimeter& StandardMultimeter()
{
    TMultimeter* multimeter = StandardExternalDevices().Multimeter();
    if (!multimeter)
        throw core::Exception(QStringLiteral("Multimeter is not assigned."));
    return *multimeter;
}

// The nominal trigger levels of the counter inputs and their two level-dependent contributions.
struct TTriggerLevelRow {
    double Level;
    double A;
    double B;
};
constexpr TTriggerLevelRow TriggerLevelRows[] = {
    {2.5, 0.014, 0.0048},
    {3.0, 0.014, 0.0048},
    {24.5, 0.022, 0.0048},
    {25.0, 0.022, 0.0048},
};

// The row nearest to AVoltage; the first of equal distances.
const TTriggerLevelRow& NearestTriggerLevel(double AVoltage)
{
    const TTriggerLevelRow* best = &TriggerLevelRows[0];
    for (const TTriggerLevelRow& row : TriggerLevelRows)
        if (std::fabs(row.Level - AVoltage) < std::fabs(best->Level - AVoltage))
            best = &row;
    return *best;
}

} // namespace

double TFactoryUncertaintyHelper::GetADCResolutionUncertainty() const
{
    if (NumIsZero(FADCResolution))
        throw core::Exception(
            QStringLiteral("Resolution of ADC not defined. Uncertainty will not be calculated correctly!"));
    return FADCResolution / 2.0 / Sqrt3;
}

double TFactoryUncertaintyHelper::CalcAIUncertainty(const TMeasurement& AMeasurement) const
{
    const double r = GetADCResolutionUncertainty();
    return 2.0 * 1e-6 *
           std::sqrt(Sq(FExternalDevicesUncertainty * 1e6) + Sq(AMeasurement.StandardDeviation() * 1e6) + Sq(r));
}

double TFactoryUncertaintyHelper::CalcTemperatureUncertainty(const TMeasurement& AMeasurement) const
{
    return 2.0 * std::sqrt(Sq(FExternalDevicesUncertainty) + Sq(AMeasurement.StandardDeviation()));
}

double TFactoryUncertaintyHelper::CalcFilterUncertainty(const TMeasurement& AMeasurement) const
{
    const double a = SafeQuotient(-20.0, AMeasurement.Reference());
    const double b = SafeQuotient(20.0, AMeasurement.Measured());
    return 2.0 * std::sqrt(Sq(FExternalDevicesUncertainty * a) + Sq(AMeasurement.StandardDeviation() * b));
}

double TFactoryUncertaintyHelper::CalcNoiseFloorUncertainty(const TMeasurement& AMeasurement) const
{
    return 2.0 * AMeasurement.StandardDeviation() * SafeQuotient(20.0, AMeasurement.Measured());
}

double TFactoryUncertaintyHelper::CalcHPFilterUncertainty(const THPFilterDecayMeasurement& AMeasurement) const
{
    const double v0 = AMeasurement.ReferenceStart();
    const double v1 = AMeasurement.ReferenceStop();
    const double t = AMeasurement.MeasureTime();
    const double twoPi = 2.0 * std::numbers::pi;
    const double c0 = 1.0 / (twoPi * v0 * t);
    const double c1 = -1.0 / (twoPi * v1 * t);
    const double u1 = (AMeasurement.AccuracyStart() / Sqrt3) * c0;
    const double u2 = (AMeasurement.AccuracyStop() / Sqrt3) * c1;
    const double u3 = (AMeasurement.TimeAccuracy() / Sqrt6) * std::log(v0 / v1) / (twoPi * t * t);
    const double u4 = (AMeasurement.NoiseFloor() / Sqrt3) * c0;
    const double u5 = (AMeasurement.NoiseFloor() / Sqrt3) * c1;
    return 2.0 * std::sqrt(Sq(AMeasurement.StandardDeviation()) + Sq(u1) + Sq(u2) + Sq(u3) + Sq(u4) + Sq(u5));
}

double TFactoryUncertaintyHelper::CalcChargeAccuracyUncertainty(const TMeasurement& AMeasurement,
                                                                double ACapacitorValue,
                                                                double AChargeAdapterUncertainty) const
{
    const double adapter = AChargeAdapterUncertainty / Sqrt3 * (-AMeasurement.Reference()) * 1e12;
    return 2.0 * std::sqrt(Sq(FExternalDevicesUncertainty * ACapacitorValue) + Sq(AMeasurement.StandardDeviation()) +
                           Sq(adapter));
}

double TFactoryUncertaintyHelper::CalcChargeOffsetUncertainty(const TMeasurement& AMeasurement) const
{
    return 2.0 * std::fabs(AMeasurement.StandardDeviation());
}

double TFactoryUncertaintyHelper::CalcVCXOUncertainty(const TMeasurement& AMeasurement, double ACounterTimeBase) const
{
    const double q = NumIsZero(ACounterTimeBase) ? ZeroDivisorSensitivity : (1.0 / ACounterTimeBase) / 2.0;
    const double uT = q / Sqrt3 * 1e6;
    const double uS = 1e6 * AMeasurement.StandardDeviation();
    // A local copy: dividing the field itself would change the answer of every later call.
    const double external = FExternalDevicesUncertainty / Sqrt3;
    const double uE = -1e6 * external;
    return 2.0 * std::sqrt(Sq(uT) + Sq(uS) + Sq(uE));
}

double TFactoryUncertaintyHelper::CalcVariableCntUncertainty(const std::vector<TVariableTriggerUncertPoint>& APoints,
                                                             double ARMSValue) const
{
    try {
        if (APoints.empty())
            throw core::ERangeError(QStringLiteral("No variable trigger points."));
        const int n = static_cast<int>(APoints.size());
        const double range = StandardMultimeter().Range();

        double sum = 0;
        double lowest = APoints.front().GetVoltageAtTrigger();
        double highest = lowest;
        for (const TVariableTriggerUncertPoint& point : APoints) {
            const double voltage = point.GetVoltageAtTrigger();
            sum += voltage;
            lowest = std::min(lowest, voltage);
            highest = std::max(highest, voltage);
        }
        const double mean = sum / n;
        const double halfSpread = (highest - lowest) / 2.0;

        const double uSet = -TVariableTriggerUncertPoint::GetSetTriggerUncertEst() / Sqrt3;
        double pointTerms = 0;
        for (const TVariableTriggerUncertPoint& point : APoints) {
            const double a = (point.GetFirstMeasurementUncertEst(range) / Sqrt3) * point.GetFirstMeasurementSensCoefficient(n);
            const double b =
                (point.GetSecondMeasurementUncertEst(range) / Sqrt3) * point.GetSecondMeasurementSensCoefficient(n);
            const double c =
                (TVariableTriggerUncertPoint::GetTimeDelayUncertEst() / Sqrt3) * point.GetTimeDelaySensCoefficient(n);
            pointTerms += Sq(a) + Sq(b) + Sq(c);
        }
        const double uSine = (0.0015 * ARMSValue + 0.002) / 2.0;
        const TTriggerLevelRow& row = NearestTriggerLevel(mean);
        const double uA = row.A / 2.0;
        const double uB = row.B / 2.0;
        const double uH = halfSpread / Sqrt3;
        return std::sqrt(pointTerms + Sq(uSet) + Sq(uSine) + Sq(uA) + Sq(uB) + Sq(uH)) * VariableCntCoverageFactor;
    } catch (const std::exception&) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

double TFactoryUncertaintyHelper::CalcDMMDCVoltageUncert(double ARange, double AVoltage)
{
    return StandardMultimeter().Uncertainties().GetDCVoltageUncert(ARange, AVoltage, cl99, clStandard);
}

double TFactoryUncertaintyHelper::CalcSigGenDCVoltageUncert(double AReference)
{
    return StandardCalibrator().Uncertainties().GetDCVoltageUncert(AReference, cl99, clStandard);
}

double TFactoryUncertaintyHelper::CalcSigGenDCCurrentUncert(double AReference)
{
    return StandardCalibrator().Uncertainties().GetDCCurrentUncert(AReference, cl99, clStandard);
}

double TFactoryUncertaintyHelper::CalcSigGenResistanceUncert(double AReference)
{
    return StandardCalibrator().Uncertainties().GetResistanceUncert(AReference, cl99, clStandard);
}

double TFactoryUncertaintyHelper::CalcSigGenACVoltageUncert(double AReference, double AFrequency)
{
    return StandardCalibrator().Uncertainties().GetACVoltageUncert(AReference, AFrequency, cl99, clStandard);
}

double TFactoryUncertaintyHelper::CalcSigGenACCurrentUncert(double AReference, double AFrequency)
{
    return StandardCalibrator().Uncertainties().GetACCurrentUncert(AReference, AFrequency, cl99, clStandard);
}

double TFactoryUncertaintyHelper::CalcSigGenTemperatureUncert(double AReference, const QString& AThermocoupleType)
{
    return StandardCalibrator().Uncertainties().GetTemperatureUncert(AReference, AThermocoupleType, cl99, clStandard);
}

} // namespace velmora::instruments
