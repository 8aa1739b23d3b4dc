// The ISO 17025 DC-voltage budget: terms, offset compensation, effective degrees of freedom,
// coverage factor and the CMC floor, each step logged to the uncertainty log; and the rounding
// helpers and fixed budgets of TUncertaintyHelper.
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"

#include "core/VelmoraUtils.h"
#include "core/logs/LogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/InstrumentHelpers.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/StatisticsUnit.h"
#include "instruments/uncertainty/UncertaintyHelpers.h"

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>

namespace velmora::instruments {

namespace {

const QString HelperUnit = QStringLiteral("ISO17025UncertaintyHelper");
const QString HelperClass = QStringLiteral("TISO17025UncertaintyHelper");

core::TExtendedLogData HelperLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(HelperUnit, HelperClass, AMethod);
}

double Pow4(double AValue) { return Sq(Sq(AValue)); }

// The format's escapes turned into line breaks first, then the values put in.
QString FormatLog(const char* AFormat, std::initializer_list<core::TVarRec> AArgs)
{
    return core::Format(core::UnescapeControlChars(QString::fromLatin1(AFormat)), AArgs,
                        core::InvariantFormatSettings());
}

void Info(const core::TExtendedLogData& AData, const QString& AText) { core::LogUncertaintyInfo(AData, AText); }
void Warn(const core::TExtendedLogData& AData, const QString& AText) { core::LogUncertaintyWarn(AData, AText); }

// n - 1 in 32-bit signed arithmetic; an overflow raises.
std::int32_t DegreesOfFreedomOf(std::int32_t ASamplesCount)
{
    if (ASamplesCount == INT32_MIN)
        throw core::ERangeError(QStringLiteral("Integer overflow"));
    return ASamplesCount - 1;
}

TMultimeter& RequireMultimeter(TMultimeter* AMultimeter)
{
    if (!AMultimeter)
        throw core::Exception(QStringLiteral("Multimeter is not assigned."));
    return *AMultimeter;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Builders

TISO17025UncertaintyHelper& TISO17025UncertaintyHelper::WithConnectionType(TConnectionType AValue)
{
    FConnectionType = AValue;
    return *this;
}

TISO17025UncertaintyHelper& TISO17025UncertaintyHelper::WithADCResolution(double AValue)
{
    FADCResolution = AValue;
    return *this;
}

TISO17025UncertaintyHelper& TISO17025UncertaintyHelper::WithGainAccuracy(double AValue)
{
    FGainAccuracy = AValue;
    return *this;
}

TISO17025UncertaintyHelper& TISO17025UncertaintyHelper::WithOffsetAccuracy(double AValue)
{
    FOffsetAccuracy = AValue;
    return *this;
}

TISO17025UncertaintyHelper& TISO17025UncertaintyHelper::WithMaxGainDrift(double AValue)
{
    FMaxGainDrift = AValue;
    return *this;
}

TISO17025UncertaintyHelper& TISO17025UncertaintyHelper::WithMaxOffsetDrift(double AValue)
{
    FMaxOffsetDrift = AValue;
    return *this;
}

TISO17025UncertaintyHelper& TISO17025UncertaintyHelper::WithAccuracy(double AGainAccuracy, double AOffsetAccuracy)
{
    WithGainAccuracy(AGainAccuracy);
    return WithOffsetAccuracy(AOffsetAccuracy);
}

TISO17025UncertaintyHelper& TISO17025UncertaintyHelper::WithMaxDrift(double AMaxGainDrift, double AMaxOffsetDrift)
{
    WithMaxGainDrift(AMaxGainDrift);
    return WithMaxOffsetDrift(AMaxOffsetDrift);
}

// ---------------------------------------------------------------------------------------------
// Fixed values, distributions and terms

double TISO17025UncertaintyHelper::GetDuvEziMaxVoltageShortTemperatureDriftUncertaintyOfEstimate()
{
    return GetDuvEziVoltageShortTemperatureDriftUncertaintyOfEstimate() * GetCalibrationLaboratoryMaxTemperatureChange();
}

double TISO17025UncertaintyHelper::GetDuvEziVoltageShortThermoelectricUncertaintyOfEstimate(
    TConnectionType AConnectionType)
{
    switch (AConnectionType) {
    case ctDCV_LV:
        return 4.1e-6;
    case ctDCV_HV:
        return 3.7e-6;
    default:
        return NaN;
    }
}

double TISO17025UncertaintyHelper::GetDuvEziVoltageConnectionThermoelectricUncertaintyOfEstimate(
    TConnectionType AConnectionType)
{
    switch (AConnectionType) {
    case ctDCV_LV:
        return 1.46e-5;
    case ctDCV_HV:
        return 4.3e-6;
    default:
        return NaN;
    }
}

double TISO17025UncertaintyHelper::GetTriangularDistribution(double AValue) { return AValue / std::sqrt(6.0); }

double TISO17025UncertaintyHelper::GetRectangularDistribution(double AValue) { return AValue / std::numbers::sqrt3; }

double TISO17025UncertaintyHelper::GetDuvEziVoltageShortThermoelectricUncertainty(TConnectionType AConnectionType)
{
    return GetRectangularDistribution(GetDuvEziVoltageShortThermoelectricUncertaintyOfEstimate(AConnectionType));
}

double TISO17025UncertaintyHelper::GetDuvEziVoltageShortThermoelectricUncertainty() const
{
    return GetDuvEziVoltageShortThermoelectricUncertainty(FConnectionType);
}

double TISO17025UncertaintyHelper::GetDuvEziVoltageConnectionThermoelectricUncertainty(TConnectionType AConnectionType)
{
    return GetRectangularDistribution(GetDuvEziVoltageConnectionThermoelectricUncertaintyOfEstimate(AConnectionType));
}

double TISO17025UncertaintyHelper::GetDuvEziVoltageConnectionThermoelectricUncertainty() const
{
    return GetDuvEziVoltageConnectionThermoelectricUncertainty(FConnectionType);
}

double TISO17025UncertaintyHelper::GetDuvEziVoltageShortTemperatureDriftUncertainty()
{
    return GetRectangularDistribution(GetDuvEziMaxVoltageShortTemperatureDriftUncertaintyOfEstimate());
}

double TISO17025UncertaintyHelper::GetDeviceZeroMeasurementGainErrorUncertainty(double AGainAccuracy,
                                                                                TConnectionType AConnectionType)
{
    return GetRectangularDistribution(AGainAccuracy / 100.0 *
                                      GetDuvEziVoltageShortThermoelectricUncertaintyOfEstimate(AConnectionType));
}

double TISO17025UncertaintyHelper::GetDeviceZeroMeasurementGainErrorUncertainty() const
{
    return GetDeviceZeroMeasurementGainErrorUncertainty(FGainAccuracy, FConnectionType);
}

double TISO17025UncertaintyHelper::GetDeviceShortMeasurementGainErrorUncertainty(double AGainAccuracy,
                                                                                 TConnectionType AConnectionType)
{
    return GetRectangularDistribution(AGainAccuracy / 100.0 *
                                      GetDuvEziVoltageConnectionThermoelectricUncertaintyOfEstimate(AConnectionType));
}

double TISO17025UncertaintyHelper::GetDeviceShortMeasurementGainErrorUncertainty() const
{
    return GetDeviceShortMeasurementGainErrorUncertainty(FGainAccuracy, FConnectionType);
}

double TISO17025UncertaintyHelper::GetDeviceGainTemperatureDriftUncertainty(double AMaxGainDrift,
                                                                            TConnectionType AConnectionType)
{
    return GetTriangularDistribution(AMaxGainDrift * 1e-6 * GetDeviceMaxTemperatureChange() *
                                     GetDuvEziVoltageConnectionThermoelectricUncertaintyOfEstimate(AConnectionType));
}

double TISO17025UncertaintyHelper::GetDeviceGainTemperatureDriftUncertainty() const
{
    return GetDeviceGainTemperatureDriftUncertainty(FMaxGainDrift, FConnectionType);
}

double TISO17025UncertaintyHelper::GetDeviceOffsetTemperatureDriftUncertainty(double AMaxOffsetDrift)
{
    return GetTriangularDistribution(AMaxOffsetDrift * 1e-6 * GetDeviceMaxTemperatureChange());
}

double TISO17025UncertaintyHelper::GetDeviceOffsetTemperatureDriftUncertainty() const
{
    return GetDeviceOffsetTemperatureDriftUncertainty(FMaxOffsetDrift);
}

double TISO17025UncertaintyHelper::GetResolutionUncertainty(double AADCResolution)
{
    return GetRectangularDistribution(AADCResolution * 1e-6 / 2.0);
}

double TISO17025UncertaintyHelper::GetResolutionUncertainty() const { return GetResolutionUncertainty(FADCResolution); }

double TISO17025UncertaintyHelper::GetSignalGeneratorDCVSpecificationUncertainty(double AReference)
{
    const TSignalGeneratorUncertainties& table = StandardCalibrator().Uncertainties();
    return table.GetDCVoltageUncert(AReference, table.InputConfidenceLevel(), clStandard);
}

double TISO17025UncertaintyHelper::GetReproducibilityDCVUncertainty(double AReference)
{
    return ReproducibilityUncertainty().FindReproducibility(std::fabs(AReference));
}

double TISO17025UncertaintyHelper::GetReproducibilityDCVZeroMeasurementUncertainty(TConnectionType AConnectionType)
{
    switch (AConnectionType) {
    case ctDCV_LV:
        return TReproducibilityUncertainty::GetDCVZeroLVReproducibility();
    case ctDCV_HV:
        return TReproducibilityUncertainty::GetDCVZeroHVReproducibility();
    default:
        return NaN;
    }
}

double TISO17025UncertaintyHelper::GetReproducibilityDCVZeroMeasurementUncertainty() const
{
    return GetReproducibilityDCVZeroMeasurementUncertainty(FConnectionType);
}

// ---------------------------------------------------------------------------------------------
// Degrees of freedom, coverage factor, CMC

double TISO17025UncertaintyHelper::GetEffectiveDegreesOfFreedomForOffsetCompensation(const TMeasurement& AMeasurement)
{
    double nuZero = NaN, nuShort = NaN, cZero = NaN, cShort = NaN, combined = NaN, result = NaN;
    try {
        nuZero = DegreesOfFreedomOf(AMeasurement.SamplesCount());
        nuShort = DegreesOfFreedomOf(AMeasurement.SamplesCount());
        cZero = Pow4(AMeasurement.StandardDeviationOfZeroMeasurement()) / nuZero;
        cShort = Pow4(AMeasurement.StandardDeviationOfShortMeasurement()) / nuShort;
        combined = cShort + cZero;
        result = Pow4(AMeasurement.OffsetCompensationUncertainty()) / combined;
    } catch (const std::exception&) {
        // The values not reached stay NaN.
    }
    Info(HelperLogData(QStringLiteral("GetEffectiveDegreesOfFreedomForOffsetCompensation")),
         FormatLog("\\n  DegreesOfFreedomOfZeroMeasurementRepeatability=%e"
                   "\\n  DegreesOfFreedomOfShortMeasurementRepeatability=%e"
                   "\\n  ZeroMeasurementRepeatabilityContribution=%e"
                   "\\n  ShortMeasurementRepeatabilityContribution=%e"
                   "\\n  CombinedContribution=%e"
                   "\\n  GetEffectiveDegreesOfFreedomForOffsetCompensation=%e\\n",
                   {nuZero, nuShort, cZero, cShort, combined, result}));
    return result;
}

double TISO17025UncertaintyHelper::GetEffectiveDegreesOfFreedomForMeasurement(double ACombinedUncertainty,
                                                                              const TMeasurement& AMeasurement)
{
    double nuM = NaN, nuOC = NaN, cM = NaN, cOC = NaN, combined = NaN, result = NaN;
    try {
        nuM = DegreesOfFreedomOf(AMeasurement.SamplesCount());
        cM = Pow4(AMeasurement.StandardDeviation()) / nuM;
        nuOC = GetEffectiveDegreesOfFreedomForOffsetCompensation(AMeasurement);
        cOC = Pow4(AMeasurement.OffsetCompensationUncertainty()) / nuOC;
        combined = cM + cOC;
        result = Pow4(ACombinedUncertainty) / combined;
    } catch (const std::exception&) {
    }
    Info(HelperLogData(QStringLiteral("GetEffectiveDegreesOfFreedomForMeasurement")),
         FormatLog("\\n  DegreesOfFreedomOfMeasurementRepeatability=%e"
                   "\\n  DegreesOfFreedomOfOffsetCompensation=%e"
                   "\\n  MeasurementRepeatabilityContribution=%e"
                   "\\n  OffsetCompensationContribution=%e"
                   "\\n  CombinedContribution=%e"
                   "\\n  GetEffectiveDegreesOfFreedom=%e\\n",
                   {nuM, nuOC, cM, cOC, combined, result}));
    return result;
}

double TISO17025UncertaintyHelper::GetEffectiveDegreesOfFreedomForZeroMeasurement(double ACombinedUncertainty,
                                                                                  const TMeasurement& AMeasurement)
{
    double nuShort = NaN, cShort = NaN, combined = NaN, result = NaN;
    try {
        nuShort = DegreesOfFreedomOf(AMeasurement.SamplesCount());
        cShort = Pow4(AMeasurement.StandardDeviationOfShortMeasurement()) / nuShort;
        combined = cShort;
        result = Pow4(ACombinedUncertainty) / combined;
    } catch (const std::exception&) {
    }
    Info(HelperLogData(QStringLiteral("GetEffectiveDegreesOfFreedomForZeroMeasurement")),
         FormatLog("\\n  DegreesOfFreedomOfShortMeasurementRepeatability=%e"
                   "\\n  ShortMeasurementRepeatabilityContribution=%e"
                   "\\n  CombinedContribution=%e"
                   "\\n  GetEffectiveDegreesOfFreedom=%e\\n",
                   {nuShort, cShort, combined, result}));
    return result;
}

double TISO17025UncertaintyHelper::GetCoverageFactorConfidenceLevel()
{
    return (2.0 * TStatisticsFunctions::NormCDF(2.0, 0.0, 1.0) - 1.0) * 100.0;
}

double TISO17025UncertaintyHelper::GetCoverageFactor(double ADegreesOfFreedom)
{
    const double probability = (GetCoverageFactorConfidenceLevel() / 100.0 + 1.0) / 2.0;
    const double k = TStatisticsFunctions::TInv(probability, ADegreesOfFreedom);
    // This one formats first and turns the escapes into line breaks afterwards.
    Info(HelperLogData(QStringLiteral("GetCoverageFactor")),
         core::UnescapeControlChars(core::Format(
             QStringLiteral("\\n  Probability=%g\\n  DegreesOfFreedom=%e\\n  CoverageFactor=%e\\n"),
             {probability, ADegreesOfFreedom, k}, core::InvariantFormatSettings())));
    return k;
}

double TISO17025UncertaintyHelper::CheckCalibrationMeasurementCapability(
    TCalibrationMeasurementCapabilityQuantity AQuantity, double AReference, double AUncertainty)
{
    const core::TExtendedLogData logData = HelperLogData(QStringLiteral("CheckCalibrationMeasurementCapability"));
    const TCalibrationMeasurementCapabilityItem* item = nullptr;
    if (!CalibrationMeasurementCapability().FindCalibrationMeasurementCapability(AQuantity, AReference, item)) {
        Warn(logData, QStringLiteral("Calibration measurement capability uncertainty is not defined!"));
        return NaN;
    }
    const double cmc = item->GetUncertainty(AReference);
    Info(logData, FormatLog("\\n  Quantity=%s\\n  RangeLow=%f\\n  RangeHigh=%f\\n  AbsoluteUncertainty=%e"
                            "\\n  RelativeUncertainty=%e\\n  CMCUncertainty=%e\\n  CalculatedUncertainty=%e\\n",
                            {TCalibrationMeasurementCapabilityItem::QuantityToString(AQuantity), item->RangeLow(),
                             item->RangeHigh(), item->AbsoluteUncertainty(), item->RelativeUncertainty(), cmc,
                             AUncertainty}));
    if (cmc > AUncertainty) {
        Warn(logData, QStringLiteral("Expanded uncertainty is lower than calibration measurement capability uncertainty!"));
        return cmc;
    }
    return AUncertainty;
}

// ---------------------------------------------------------------------------------------------
// The budgets

double TISO17025UncertaintyHelper::CalcOffsetCompensationUncertainty(TMeasurement& AMeasurement) const
{
    try {
        const core::TExtendedLogData logData = HelperLogData(QStringLiteral("CalcOffsetCompensationUncertainty"));
        const double resolution = GetResolutionUncertainty();
        const double terms[] = {
            AMeasurement.StandardDeviationOfZeroMeasurement(),
            AMeasurement.StandardDeviationOfShortMeasurement(),
            GetDuvEziVoltageShortThermoelectricUncertainty(),
            GetDuvEziVoltageConnectionThermoelectricUncertainty(),
            GetDuvEziVoltageShortTemperatureDriftUncertainty(),
            GetDeviceGainTemperatureDriftUncertainty(),
            GetDeviceOffsetTemperatureDriftUncertainty(),
            GetDeviceZeroMeasurementGainErrorUncertainty(),
            GetDeviceShortMeasurementGainErrorUncertainty(),
            resolution,
            resolution,
            GetSignalGeneratorDCVSpecificationUncertainty(0),
        };
        Info(logData, FormatLog("\\n  RepeatabilityZeroMeasurementUncertainty=%e"
                                "\\n  RepeatabilityShortMeasurementUncertainty=%e"
                                "\\n  DuvEziVoltageShortThermoelectricUncertainty=%e"
                                "\\n  DuvEziVoltageConnectionThermoelectricUncertainty=%e"
                                "\\n  DuvEziVoltageShortTemperatureDriftUncertainty=%e"
                                "\\n  DeviceGainTemperatureDriftUncertainty=%e"
                                "\\n  DeviceOffsetTemperatureDriftUncertainty=%e"
                                "\\n  DeviceZeroMeasurementGainErrorUncertainty=%e"
                                "\\n  DeviceShortMeasurementGainErrorUncertainty=%e"
                                "\\n  ResolutionZeroMeasurementUncertainty=%e"
                                "\\n  ResolutionShortMeasurementUncertainty=%e"
                                "\\n  SignalGeneratorSpecificationUncertainty=%e\\n",
                                {terms[0], terms[1], terms[2], terms[3], terms[4], terms[5], terms[6], terms[7],
                                 terms[8], terms[9], terms[10], terms[11]}));
        double sum = 0;
        for (double term : terms)
            sum += Sq(term);
        const double result = std::sqrt(sum);
        AMeasurement.WithOffsetCompensationUncertainty(result);
        return result;
    } catch (const std::exception&) {
        return NaN;
    }
}

double TISO17025UncertaintyHelper::Expand(const QString& AMethod, double ACombined, double ADegreesOfFreedom,
                                          double AReference) const
{
    const core::TExtendedLogData logData = HelperLogData(AMethod);
    const double k = GetCoverageFactor(ADegreesOfFreedom);
    const double expanded = k * ACombined;
    const double cmcCompliant = CheckCalibrationMeasurementCapability(cmcqDCV_DuvEzi, AReference, expanded);
    const int digits = GetUncertaintySignificantDigits();
    Info(logData, FormatLog("\\n  CombinedUncertainty=%e\\n  DegreesOfFreedom=%e\\n  CoverageFactor=%e"
                            "\\n  ExpandedUncertainty=%e\\n  ExpandedUncertaintyRounded=%e"
                            "\\n  CMCCompliantExpandedUncertainty=%e\\n  CMCCompliantExpandedUncertaintyRounded=%e\\n",
                            {ACombined, ADegreesOfFreedom, k, expanded,
                             TUncertaintyHelper::RoundSignificantDigits(expanded, digits), cmcCompliant,
                             TUncertaintyHelper::RoundSignificantDigits(cmcCompliant, digits)}));
    if (cmcCompliant > expanded)
        Warn(logData, QStringLiteral("Expanded uncertainty is lower than CMC compliant uncertainty!"));
    return cmcCompliant;
}

double TISO17025UncertaintyHelper::CalcUncertainty(TMeasurement& AMeasurement) const
{
    try {
        const QString method = QStringLiteral("CalcUncertainty");
        const core::TExtendedLogData logData = HelperLogData(method);
        Info(logData, AMeasurement.GetLogEntryString());
        const double reference = AMeasurement.Reference();
        const double repeatability = AMeasurement.StandardDeviation();
        const double signalGenerator = GetSignalGeneratorDCVSpecificationUncertainty(reference);
        const double offsetCompensation = CalcOffsetCompensationUncertainty(AMeasurement);
        const double reproducibility = GetReproducibilityDCVUncertainty(reference);
        const double resolution = GetResolutionUncertainty();
        const double combined = std::sqrt(Sq(repeatability) + Sq(signalGenerator) + Sq(offsetCompensation) +
                                          Sq(reproducibility) + Sq(resolution));
        Info(logData, FormatLog("\\n  RepeatabilityMeasurementUncertainty=%e\\n  SignalGeneratorSpecificationUncertainty=%e"
                                "\\n  OffsetCompensationUncertainty=%e\\n  ReproducibilityUncertainty=%e"
                                "\\n  ResolutionMeasurementUncertainty=%e\\n",
                                {repeatability, signalGenerator, offsetCompensation, reproducibility, resolution}));
        const double nu = GetEffectiveDegreesOfFreedomForMeasurement(combined, AMeasurement);
        return Expand(method, combined, nu, reference);
    } catch (const std::exception&) {
        return NaN;
    }
}

double TISO17025UncertaintyHelper::CalcZeroVUncertainty(TMeasurement& AMeasurement) const
{
    try {
        const QString method = QStringLiteral("CalcZeroVUncertainty");
        const core::TExtendedLogData logData = HelperLogData(method);
        Info(logData, AMeasurement.GetLogEntryString());
        const double repeatability = AMeasurement.StandardDeviationOfShortMeasurement();
        const double thermoelectric = GetDuvEziVoltageShortThermoelectricUncertainty();
        const double drift = GetDuvEziVoltageShortTemperatureDriftUncertainty();
        const double reproducibility = GetReproducibilityDCVZeroMeasurementUncertainty();
        const double resolution = GetResolutionUncertainty();
        const double combined =
            std::sqrt(Sq(repeatability) + Sq(thermoelectric) + Sq(drift) + Sq(reproducibility) + Sq(resolution));
        Info(logData, FormatLog("\\n  RepeatabilityShortMeasurementUncertainty=%e"
                                "\\n  DuvEziVoltageShortThermoelectricUncertainty=%e"
                                "\\n  DuvEziVoltageShortTemperatureDriftUncertainty=%e"
                                "\\n  ReproducibilityZeroMeasurementUncertainty=%e"
                                "\\n  ResolutionMeasurementUncertainty=%e\\n",
                                {repeatability, thermoelectric, drift, reproducibility, resolution}));
        const double nu = GetEffectiveDegreesOfFreedomForZeroMeasurement(combined, AMeasurement);
        return Expand(method, combined, nu, AMeasurement.Reference());
    } catch (const std::exception&) {
        return NaN;
    }
}

// ---------------------------------------------------------------------------------------------
// TUncertaintyHelper

double TUncertaintyHelper::RoundSignificantDigits(double AValue, int ADigits)
{
    if (std::isnan(AValue) || std::isinf(AValue) || AValue == 0.0)
        return AValue;
    const int exponent = static_cast<int>(std::ceil(std::log10(std::fabs(AValue))));
    const double factor = std::pow(10.0, ADigits - exponent);
    const double scaled = AValue * factor;
    double rounded = AValue >= 0 ? std::floor(scaled) : std::ceil(scaled);
    if (std::fabs(scaled - rounded) >= 0.05)
        rounded = AValue >= 0 ? std::ceil(scaled) : std::floor(scaled);
    return rounded / factor;
}

int TUncertaintyHelper::GetLeadingZeroCount(double AValue, int ADefault)
{
    if (std::isnan(AValue) || std::isinf(AValue))
        return ADefault;
    double value = std::fabs(AValue);
    int count = 0;
    while (value < 1.0 && value > 2.2250738585072014e-308) {
        if (count == INT_MAX)
            return ADefault;
        value *= 10.0;
        ++count;
    }
    return count;
}

double TUncertaintyHelper::CalcHighCurrentDCUncertainty(double ATypeAUncertainty)
{
    THighCurrentExternalDevices& devices = HighCurrentExternalDevices();
    const double a = RequireMultimeter(devices.ReferenceMultimeter()).LastUncertainty();
    const double c = devices.ReferenceNolvo().GetUncertainty();
    return 2.0 * std::sqrt(Sq(a) + Sq(ATypeAUncertainty) + Sq(c));
}

double TUncertaintyHelper::CalcCurrentClampDCUncertainty()
{
    THighCurrentExternalDevices& devices = HighCurrentExternalDevices();
    const double a = RequireMultimeter(devices.ReferenceMultimeter()).LastUncertainty();
    const double b = RequireMultimeter(devices.UUTMultimeter()).LastUncertainty();
    const double c = devices.ReferenceNolvo().GetUncertainty();
    return 2.0 * std::sqrt(Sq(a) + Sq(b) + Sq(c));
}

double TUncertaintyHelper::CalcPolarizationVoltageUncertainty(double AValue, double AModuleImpedance)
{
    TMultimeter& multimeter = RequireMultimeter(StandardExternalDevices().Multimeter());
    const double rd = multimeter.VoltageInputImpedanceValue();
    const double rm = AModuleImpedance;
    const double s = Sq(rm + rd);
    const double t1 = ((rd / 100.0) / std::numbers::sqrt3) * (-rm * AValue / s);
    const double t2 = ((rm / 100.0) / std::numbers::sqrt3) * (rd * AValue / s);
    const double t3 = (multimeter.LastUncertainty() / 2.0) * (rm / (rm + rd) + 1.0);
    return 2.0 * std::sqrt(Sq(t1) + Sq(t2) + Sq(t3));
}

} // namespace velmora::instruments
