// The signal path of one analog input: the stretch that starts with every change of input or
// settings, the first-order high-pass coupling and low-pass filter in closed form within a
// stretch (their state carried across), the sine part at its steady-state attenuation, gain,
// offset, noise, clipping and the device's coefficients.
#include "platform/station/StationChannel.h"

#include "platform/station/StationDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

namespace velmora::platform::station {

namespace {
std::atomic<std::uint64_t> GStationInputChanges{0};
std::atomic<std::int64_t> GStationInputChangedMs{0};
// The time first, then the count: whoever reads a count reads the time of that change or a later one.
void CountStationInputChange()
{
    GStationInputChangedMs.store(SteadyNowMs(), std::memory_order_relaxed);
    GStationInputChanges.fetch_add(1, std::memory_order_release);
}
} // namespace

std::uint64_t StationInputChangeCount() { return GStationInputChanges.load(std::memory_order_acquire); }

std::int64_t StationInputChangedSteadyMs() { return GStationInputChangedMs.load(std::memory_order_relaxed); }

namespace {

constexpr std::uint16_t StationDefaultCmrSetting = 127;
constexpr std::size_t StationMaxStretches = 4096;
// After this many time constants a filter's response has settled (e^-10: 4.5 x 10^-5).
constexpr double StationSettleTimeConstants = 10;
// Readings of the voltage kind stop at this part of the range's full scale (the overload).
constexpr double StationClipFactor = 1.05;
// What an input measuring resistance meets across open terminals (far beyond every range).
constexpr double StationOpenInputOhm = 1e12;
// What the IEPE source sees in anything the board connects other than an open or a shorted
// input (the sensor load among them).
constexpr double StationIEPELoadOhm = 1500;

// The standard normal quantile of AP in (0, 1): a rational approximation (relative error below
// 1.2e-9) refined by one Halley step on the normal distribution function.
double StationNormalQuantile(double AP)
{
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    const double low = 0.02425;
    double x = 0;
    if (AP < low) {
        const double q = std::sqrt(-2 * std::log(AP));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (AP <= 1 - low) {
        const double q = AP - 0.5;
        const double r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q
            / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        const double q = std::sqrt(-2 * std::log(1 - AP));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    const double e = 0.5 * std::erfc(-x / std::numbers::sqrt2) - AP;
    const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

// A standard normal value that depends only on the seed and the time, so a sample reads the same
// however often it is read: the quantile of the middle of one of 2^16 equal bins of probability,
// the bin drawn from a hash of both (every sample of the station's noise takes one, so it is a
// table look-up, not a logarithm and a cosine a sample). The bins' values reach 4.33 standard
// deviations and keep the variance within 2e-4 of 1.
const std::vector<float>& StationNoiseQuantiles()
{
    static const std::vector<float> quantiles = [] {
        std::vector<float> values(std::size_t(1) << 16);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = float(StationNormalQuantile((double(i) + 0.5) / double(values.size())));
        return values;
    }();
    return quantiles;
}

std::size_t StationNoiseBin(std::uint32_t ASeed, std::int64_t AMicroseconds)
{
    return std::size_t(StationMix((std::uint64_t(ASeed) << 44) ^ std::uint64_t(AMicroseconds)) >> 48);
}

double StationNoiseAt(std::uint32_t ASeed, std::int64_t AMicroseconds)
{
    return double(StationNoiseQuantiles()[StationNoiseBin(ASeed, AMicroseconds)]);
}

// The table of 2^16 bins is larger than the fastest caches, and the bins a run of samples draws
// lie anywhere in it: a block of samples has the bin of a sample some samples ahead fetched
// while it works out the ones before.
void StationNoisePrefetch(std::uint32_t ASeed, std::int64_t AMicroseconds)
{
    __builtin_prefetch(StationNoiseQuantiles().data() + StationNoiseBin(ASeed, AMicroseconds));
}

// The time constant of the filter at AIndex of ACorners with the corner off by AError; 0 for no
// filter.
double StationTau(const std::vector<double>& ACorners, std::int32_t AIndex, double AError)
{
    if (AIndex < 0 || std::size_t(AIndex) >= ACorners.size() || !(ACorners[std::size_t(AIndex)] > 0))
        return 0;
    const double corner = ACorners[std::size_t(AIndex)] * (1 + AError);
    return corner > 0 ? 1 / (2 * std::numbers::pi * corner) : 0;
}

// |H| of a first-order low-pass and high-pass with time constant ATau at AFrequency.
double StationLowPassGain(double ATau, double AFrequency, std::int32_t AOrder = 1)
{
    if (ATau <= 0)
        return 1;
    const double x = 2 * std::numbers::pi * AFrequency * ATau; // f / fc
    return 1 / std::sqrt(1 + std::pow(x, 2 * AOrder));
}

// |H| of a second-order Bessel low-pass, 3 / (s^2 + 3 s + 3) at s = j w, scaled so that it is
// 3 dB down at the corner of the time constant ATau: 9 / (w^4 + 3 w^2 + 9) = 1/2 at w^2 =
// (sqrt(45) - 3) / 2.
double StationBesselLowPassGain(double ATau, double AFrequency)
{
    if (ATau <= 0)
        return 1;
    const double w = std::sqrt((std::sqrt(45.0) - 3) / 2) * 2 * std::numbers::pi * AFrequency * ATau;
    const double w2 = w * w;
    return 3 / std::sqrt(w2 * w2 + 3 * w2 + 9);
}

// |H| of a Butterworth low-pass of AOrder with its -3 dB corner at ACorner, at AFrequency.
double StationAntiAliasGain(std::int32_t AOrder, double ACorner, double AFrequency)
{
    if (AOrder <= 0 || !(ACorner > 0))
        return 1;
    return 1 / std::sqrt(1 + std::pow(AFrequency / ACorner, 2 * AOrder));
}

double StationHighPassGain(double ATau, double AFrequency)
{
    if (ATau <= 0)
        return 1;
    const double x = 2 * std::numbers::pi * AFrequency * ATau;
    return x / std::sqrt(1 + x * x);
}

struct TStationSine {
    double Rms = 0;
    double Frequency = 0;
};

// Which of TStationCoefficients::ClockFilterPairs a reading at ASampleRate goes through.
std::size_t StationClockFilterIndex(double ASampleRate, bool AFilterOn)
{
    const bool highClock = ASampleRate > 0 && std::fmod(15e6, ASampleRate) == 0 && std::fmod(10e6, ASampleRate) != 0;
    return (highClock ? 2 : 0) + (AFilterOn ? 1 : 0);
}

} // namespace

std::size_t StationRateGroup(const std::array<double, 3>& ABounds, double ASampleRate)
{
    for (std::size_t g = 0; g < ABounds.size(); ++g)
        if (ASampleRate <= ABounds[g])
            return g;
    return ABounds.size();
}

TStationChannel::TStationChannel(std::recursive_mutex& ALock, TTimeSource ANow, std::uint32_t ASeed)
    : FLock(ALock), FNow(ANow ? std::move(ANow) : TTimeSource(SteadyNowMs)), FSeed(ASeed)
{
    FStretches.emplace_back(); // nothing connected since ever
}

TStationChannelErrors TStationChannel::Errors() const
{
    std::lock_guard guard(FLock);
    return FErrors;
}

void TStationChannel::SetErrors(const TStationChannelErrors& AErrors)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FErrors = AErrors;
    UpdateLocked();
}

void TStationChannel::SetRangeError(std::int32_t ARange, double AGainError, double AOffset, bool ASecondPath)
{
    std::lock_guard guard(FLock);
    FRangeErrors[{ARange, ASecondPath}] = {AGainError, AOffset};
    CountStationInputChange();
}

void TStationChannel::SetExcitationError(const QString& AType, const TStationExcitationError& AError)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FExcitationErrors[AType.toUpper()] = AError;
    UpdateLocked();
}

void TStationChannel::SetCmrOptimum(std::int32_t AIndex, double ASetting)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FCmrOptima[AIndex] = ASetting;
    UpdateLocked();
}

TStationAmplifierModel TStationChannel::Model() const
{
    std::lock_guard guard(FLock);
    return FModel;
}

void TStationChannel::SetModel(const TStationAmplifierModel& AModel)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FModel = AModel;
    UpdateLocked();
}

void TStationChannel::SetChargeAdapter(double ACapacitance, const QString& ARecords)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FAdapterCapacitance = ACapacitance;
    FAdapterRecords = ARecords;
    UpdateLocked();
}

double TStationChannel::ChargeAdapterCapacitance() const
{
    std::lock_guard guard(FLock);
    return FAdapterCapacitance;
}

QString TStationChannel::ChargeAdapterRecords() const
{
    std::lock_guard guard(FLock);
    return FAdapterRecords;
}

TStationCoefficients TStationChannel::Coefficients(std::int32_t ARange, bool ASecondPath) const
{
    std::lock_guard guard(FLock);
    const auto it = FCoefficients.find({ARange, ASecondPath});
    return it == FCoefficients.end() ? TStationCoefficients() : it->second;
}

void TStationChannel::SetCoefficients(std::int32_t ARange, const TStationCoefficients& ACoefficients, bool ASecondPath)
{
    std::lock_guard guard(FLock);
    FCoefficients[{ARange, ASecondPath}] = ACoefficients;
    CountStationInputChange();
}

void TStationChannel::SetExcitationCoefficients(const QString& AType, const TStationCoefficients& ACoefficients)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FExcitationCoefficients[AType.toUpper()] = ACoefficients;
    UpdateLocked();
}

void TStationChannel::SetFastRateCorrection(double AFactor)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FFastRateCorrection = AFactor;
}

double TStationChannel::FastRateCorrection() const
{
    std::lock_guard guard(FLock);
    return FFastRateCorrection;
}

void TStationChannel::ResetCoefficients()
{
    ReplaceCoefficients({}, {}, 1);
}

void TStationChannel::ReplaceCoefficients(const std::map<std::pair<std::int32_t, bool>, TStationCoefficients>& ARanges,
                                          const std::map<QString, TStationCoefficients>& AExcitation,
                                          double AFastRateCorrection)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FCoefficients = ARanges;
    FExcitationCoefficients.clear();
    for (const auto& [type, coefficients] : AExcitation)
        FExcitationCoefficients[type.toUpper()] = coefficients;
    FFastRateCorrection = AFastRateCorrection;
    UpdateLocked();
}

bool TStationChannel::WriteCmrSetting(std::int32_t AIndex, bool AVolatile, std::uint16_t AValue)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    (AVolatile ? FVolatileCmr : FPermanentCmr)[AIndex] = AValue;
    UpdateLocked();
    return true;
}

std::uint16_t TStationChannel::CmrSetting(std::int32_t AIndex) const
{
    std::lock_guard guard(FLock);
    if (const auto it = FVolatileCmr.find(AIndex); it != FVolatileCmr.end())
        return it->second;
    if (const auto it = FPermanentCmr.find(AIndex); it != FPermanentCmr.end())
        return it->second;
    return StationDefaultCmrSetting;
}

std::optional<std::uint16_t> TStationChannel::PermanentCmrSetting(std::int32_t AIndex) const
{
    std::lock_guard guard(FLock);
    const auto it = FPermanentCmr.find(AIndex);
    return it == FPermanentCmr.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
}

void TStationChannel::FollowCmrSettings(std::int32_t AIndex, std::optional<std::uint16_t> AVolatile,
                                        std::optional<std::uint16_t> APermanent)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    for (auto [settings, value] : {std::pair{&FVolatileCmr, AVolatile}, std::pair{&FPermanentCmr, APermanent}}) {
        if (value)
            (*settings)[AIndex] = *value;
        else
            settings->erase(AIndex);
    }
    UpdateLocked();
}

void TStationChannel::PowerCycle()
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FVolatileCmr.clear();
    UpdateLocked();
}

TStationAmplifierState TStationChannel::Amplifier() const
{
    std::lock_guard guard(FLock);
    return FAmplifier;
}

double TStationChannel::RangeFullScale() const
{
    std::lock_guard guard(FLock);
    return FullScaleLocked(FAmplifier.Range, KindLocked());
}

double TStationChannel::FullScaleLocked(std::int32_t ARange, TStationMeasurementKind AKind) const
{
    if (AKind == mkThermocouple && FModel.ThermocoupleFullScale > 0)
        return FModel.ThermocoupleFullScale;
    if (AKind == mkRtdTemperature && FModel.RtdFullScale > 0)
        return FModel.RtdFullScale;
    if (AKind == mkResistance && !FModel.ResistanceRanges.empty())
        return FModel.ResistanceRanges[std::size_t(
            std::clamp<std::int32_t>(ARange, 0, std::int32_t(FModel.ResistanceRanges.size()) - 1))];
    if (AKind == mkSenseLines && !FModel.SenseRanges.empty())
        return FModel.SenseRanges[std::size_t(std::clamp<std::int32_t>(ARange, 0, std::int32_t(FModel.SenseRanges.size()) - 1))];
    if (AKind == mkCharge && !FModel.ChargeRanges.empty())
        return FModel.ChargeRanges[std::size_t(std::clamp<std::int32_t>(ARange, 0, std::int32_t(FModel.ChargeRanges.size()) - 1))];
    if (FModel.Ranges.empty())
        return 0;
    const double range = FModel.Ranges[std::size_t(std::clamp<std::int32_t>(ARange, 0, std::int32_t(FModel.Ranges.size()) - 1))];
    if (AKind == mkExcitationSense && FModel.ExcitationSenseFullScale > 0)
        return FModel.ExcitationSenseFullScale;
    if (AKind != mkBridge || !FModel.BridgeRatioOfRanges)
        return range;
    // The converter's volts over the excitation set.
    const bool volts = FAmplifier.ExcitationUnit.compare(QLatin1String("V"), Qt::CaseInsensitive) == 0;
    const double excitation = volts ? std::fabs(FAmplifier.Excitation) : 0;
    return range * 1000 / (excitation > 0 ? excitation : 1);
}

TStationChannelInput TStationChannel::Input() const
{
    std::lock_guard guard(FLock);
    return FInput;
}

bool TStationChannel::Uncalibrated() const
{
    std::lock_guard guard(FLock);
    return FUncalibrated;
}

double TStationChannel::ExcitationOutput() const
{
    std::lock_guard guard(FLock);
    return ExcitationLocked();
}

double TStationChannel::ExcitationShortCircuitCurrent() const
{
    std::lock_guard guard(FLock);
    if (FModel.ExcitationCurrentLimit <= 0 || FAmplifier.Excitation == 0
        || FAmplifier.ExcitationUnit.compare(QLatin1String("V"), Qt::CaseInsensitive) != 0)
        return 0;
    return FModel.ExcitationCurrentLimit * (1 + FErrors.ExcitationCurrentLimitError);
}

double TStationChannel::IEPECurrent() const
{
    std::lock_guard guard(FLock);
    return IEPECurrentLocked();
}

double TStationChannel::IEPEOpenVoltage() const
{
    std::lock_guard guard(FLock);
    return IEPEOpenVoltageLocked();
}

double TStationChannel::InputTypeResistance() const
{
    std::lock_guard guard(FLock);
    const std::int32_t type = FAmplifier.InputType;
    if (type < 0 || std::size_t(type) >= FModel.InputTypeOhms.size())
        return std::numeric_limits<double>::infinity();
    return FModel.InputTypeOhms[std::size_t(type)];
}

void TStationChannel::SetInput(const TStationChannelInput& AInput)
{
    std::lock_guard guard(FLock);
    FInput = AInput;
    UpdateLocked();
}

void TStationChannel::SetAmplifier(const TStationAmplifierState& AState)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    const bool enteringCharge =
        KindLocked() != mkCharge && AState.MeasurementMode >= 0
        && std::size_t(AState.MeasurementMode) < FModel.MeasurementKinds.size()
        && FModel.MeasurementKinds[std::size_t(AState.MeasurementMode)] == mkCharge;
    FAmplifier = AState;
    if (enteringCharge)
        FChargeResetMs = double(FNow()); // the charge amplifier starts from its reset
    UpdateLocked();
}

void TStationChannel::SetUncalibrated(bool AValue)
{
    std::lock_guard guard(FLock);
    CountStationInputChange();
    FUncalibrated = AValue;
    UpdateLocked();
}

double TStationChannel::ExcitationLocked() const
{
    QString type = FAmplifier.ExcitationType.toUpper();
    if (FAmplifier.Excitation == 0 && FModel.AcExcitationOpenVolts > 0 && type == QLatin1String("AC")) {
        const auto it = FExcitationErrors.find(type);
        return FModel.AcExcitationOpenVolts * (1 + (it != FExcitationErrors.end() ? it->second.GainError : 0.0));
    }
    if (FAmplifier.Excitation == 0)
        return 0;
    QString coefficients = type;
    // A current source with ranges of its own: the error of its type, the coefficients of the
    // smallest range that holds the current set.
    const QString current = QLatin1String(StationExcitationCurrentType);
    if (!FModel.ExcitationCurrentRanges.empty() && FExcitationErrors.count(current) != 0
        && FAmplifier.ExcitationUnit.compare(QLatin1String("mA"), Qt::CaseInsensitive) == 0) {
        type = current;
        std::int32_t range = -1;
        for (std::size_t r = 0; r < FModel.ExcitationCurrentRanges.size(); ++r)
            if (std::fabs(FAmplifier.Excitation) <= FModel.ExcitationCurrentRanges[r]
                && (range < 0 || FModel.ExcitationCurrentRanges[r] < FModel.ExcitationCurrentRanges[std::size_t(range)]))
                range = std::int32_t(r);
        coefficients = current + QString::number(std::max<std::int32_t>(range, 0));
    }
    // The device drives its output through what it keeps for the type, then the output's own
    // error applies.
    double driven = FAmplifier.Excitation;
    if (!FUncalibrated)
        if (const auto it = FExcitationCoefficients.find(coefficients); it != FExcitationCoefficients.end())
            driven = driven * it->second.Gain + it->second.Offset;
    if (const auto it = FExcitationErrors.find(type); it != FExcitationErrors.end())
        return driven * (1 + it->second.GainError) + it->second.Offset;
    return driven * (1 + FErrors.ExcitationGainError) + FErrors.ExcitationOffset;
}

double TStationChannel::IEPECurrentLocked() const
{
    if (KindLocked() != mkIEPE || FErrors.IEPECurrentError <= -1)
        return 0;
    // A family that sets the IEPE current as an excitation in mA; otherwise the current of the
    // excitation index.
    if (FAmplifier.ExcitationUnit.compare(QLatin1String("mA"), Qt::CaseInsensitive) == 0 && FAmplifier.Excitation > 0) {
        if (!FModel.IEPESourceApart)
            return std::max(0.0, ExcitationLocked() * (1 + FErrors.IEPECurrentError));
        double driven = FAmplifier.Excitation;
        if (!FUncalibrated)
            if (const auto it = FExcitationCoefficients.find(QLatin1String(StationIEPECurrentType));
                it != FExcitationCoefficients.end())
                driven = driven * it->second.Gain + it->second.Offset;
        return std::max(0.0, driven * (1 + FErrors.IEPECurrentError));
    }
    const std::int32_t index = FAmplifier.IEPEIndex;
    if (index < 0 || std::size_t(index) >= FModel.IEPECurrents.size())
        return 0;
    double driven = FModel.IEPECurrents[std::size_t(index)];
    if (FModel.IEPESourceApart && !FUncalibrated)
        if (const auto it = FExcitationCoefficients.find(QLatin1String(StationIEPECurrentType)); it != FExcitationCoefficients.end())
            driven = driven * it->second.Gain + it->second.Offset;
    return std::max(0.0, driven * (1 + FErrors.IEPECurrentError));
}

double TStationChannel::IEPEOpenVoltageLocked() const
{
    return IEPECurrentLocked() > 0 ? FModel.IEPEComplianceVolts * (1 + FErrors.IEPEVoltageError) : 0;
}

std::int32_t TStationChannel::SensorStatusLocked() const
{
    // 0 present, 1 open, 2 short.
    const bool shorted = FAmplifier.Short || FInput.Kind == sikShort;
    if (KindLocked() != mkIEPE)
        return shorted ? 2 : FInput.Kind == sikOpen ? 1 : 0;
    // The IEPE source tells them apart by the voltage it drives into what the board connects.
    double volts = 0;
    if (!shorted) {
        const double open = IEPEOpenVoltageLocked();
        const double current = IEPECurrentLocked();
        const double load = FModel.IEPELoadBiasVolts > 0 ? (current > 0 ? FModel.IEPELoadBiasVolts : 0)
                                                         : current / 1000 * StationIEPELoadOhm;
        volts = FInput.Kind == sikOpen ? open : std::min(open, load);
    }
    if (volts >= FModel.SensorOpenVolts)
        return 1;
    return volts <= FModel.SensorShortVolts ? 2 : 0;
}

TStationMeasurementKind TStationChannel::KindLocked() const
{
    const std::int32_t mode = FAmplifier.MeasurementMode;
    if (mode < 0 || std::size_t(mode) >= FModel.MeasurementKinds.size())
        return mkVoltage;
    return FModel.MeasurementKinds[std::size_t(mode)];
}

double TStationChannel::CmrResidueLocked() const
{
    std::set<std::int32_t> indexes;
    for (const auto& item : FCmrOptima)
        indexes.insert(item.first);
    for (const auto& item : FVolatileCmr)
        indexes.insert(item.first);
    for (const auto& item : FPermanentCmr)
        indexes.insert(item.first);
    double residue = 0;
    for (const std::int32_t index : indexes) {
        const auto optimum = FCmrOptima.find(index);
        const double best = optimum == FCmrOptima.end() ? FErrors.CmrOptimum : optimum->second;
        double setting = StationDefaultCmrSetting;
        if (const auto it = FVolatileCmr.find(index); it != FVolatileCmr.end())
            setting = it->second;
        else if (const auto permanent = FPermanentCmr.find(index); permanent != FPermanentCmr.end())
            setting = permanent->second;
        residue += FErrors.CmrSlope * (setting - best);
    }
    return residue;
}

bool TStationChannel::SecondPathLocked() const
{
    return FModel.HasSecondPath && FAmplifier.SecondPath;
}

const std::pair<double, double>* TStationChannel::RangeErrorLocked(std::int32_t ARange, bool ASecondPath) const
{
    auto it = FRangeErrors.find({ARange, ASecondPath});
    if (it == FRangeErrors.end() && ASecondPath)
        it = FRangeErrors.find({ARange, false});
    return it == FRangeErrors.end() ? nullptr : &it->second;
}

double TStationChannel::GainLocked(std::int32_t ARange, bool ASecondPath) const
{
    const std::pair<double, double>* error = RangeErrorLocked(ARange, ASecondPath);
    return 1 + (error ? error->first : FErrors.GainError);
}

double TStationChannel::OffsetLocked(std::int32_t ARange, bool ASecondPath, TStationMeasurementKind AKind,
                                     double AMs) const
{
    switch (AKind) {
    case mkBridge: return FErrors.BridgeOffset;
    case mkCharge: {
        // The charge path's own offset, and the drift since the last reset: a ramp, or under a
        // high-pass what the filter makes of it (drift x tau once settled).
        const std::pair<double, double>* path = RangeErrorLocked(ARange, ASecondPath);
        double drift = 0;
        if (AMs > FChargeResetMs && FErrors.ChargeDrift != 0) {
            const double seconds = (AMs - FChargeResetMs) / 1000;
            const double tau = StationTau(HighPassCornersLocked(mkCharge), FAmplifier.HighPass, FErrors.HighPassCornerError);
            drift = FErrors.ChargeDrift * (tau > 0 ? tau * (1 - std::exp(-seconds / tau)) : seconds);
        }
        return FErrors.ChargeOffset + (path != nullptr && FModel.ChargeRangeBase >= 0 ? path->second : 0) + drift;
    }
    case mkVoltage:
    case mkCurrent:
    case mkIEPE:
    case mkThermocouple:
    case mkResistance:
    case mkRtdTemperature: break;
    case mkExcitationSense: return FErrors.SenseVoltageOffset;
    case mkSenseLines: break;
    }
    const std::pair<double, double>* error = RangeErrorLocked(ARange, ASecondPath);
    return error ? error->second : FErrors.Offset;
}

std::int32_t TStationChannel::ResistanceRangeLocked(TStationMeasurementKind AKind, std::int32_t ARange) const
{
    std::int32_t range = -1;
    if (AKind == mkResistance)
        range = ARange;
    else if (AKind == mkRtdTemperature && ARange >= 0 && std::size_t(ARange) < FModel.RtdResistanceRanges.size())
        range = FModel.RtdResistanceRanges[std::size_t(ARange)];
    return range >= 0 && std::size_t(range) < FModel.ResistanceRanges.size() ? range : -1;
}

std::int32_t TStationChannel::ResistancePathLocked(TStationMeasurementKind AKind, std::int32_t ARange) const
{
    const std::int32_t range = ResistanceRangeLocked(AKind, ARange);
    return range >= 0 && FModel.ResistancePathBase >= 0 ? FModel.ResistancePathBase + range : -1;
}

const std::vector<double>& TStationChannel::HighPassCornersLocked(TStationMeasurementKind AKind) const
{
    const std::int32_t range = FAmplifier.Range;
    const auto ofRange = [range](const std::vector<std::vector<double>>& ALists) -> const std::vector<double>* {
        return range >= 0 && std::size_t(range) < ALists.size() && !ALists[std::size_t(range)].empty()
                   ? &ALists[std::size_t(range)]
                   : nullptr;
    };
    if (AKind == mkCharge) {
        if (const std::vector<double>* corners = ofRange(FModel.RangeChargeHighPassCorners))
            return *corners;
        if (!FModel.ChargeHighPassCorners.empty())
            return FModel.ChargeHighPassCorners;
    }
    if (const std::vector<double>* corners = ofRange(FModel.RangeHighPassCorners))
        return *corners;
    return FModel.HighPassCorners;
}

TStationChannel::TStretch TStationChannel::TargetLocked() const
{
    TStretch target;
    target.Kind = KindLocked();
    target.Range = FAmplifier.Range;
    target.SecondPath = SecondPathLocked();
    target.TauHigh = StationTau(HighPassCornersLocked(target.Kind), FAmplifier.HighPass, FErrors.HighPassCornerError);
    // A Bessel low-pass shapes the sines only, as the converter's anti-alias filter does: it
    // settles within a few time constants of its corner (well under a millisecond at 1 kHz), so
    // the readings show no step response of it.
    const bool lowPassBessel = FAmplifier.LowPass >= 0 && std::size_t(FAmplifier.LowPass) < FModel.LowPassBessel.size()
                               && FModel.LowPassBessel[std::size_t(FAmplifier.LowPass)];
    const double lowPassTau = StationTau(FModel.LowPassCorners, FAmplifier.LowPass, FErrors.LowPassCornerError);
    target.TauLow = lowPassBessel ? 0 : lowPassTau;

    // What reaches the amplifier, in volts between the inputs.
    double dc = 0;
    std::vector<TStationSine> sines;
    const TStationBusSignal& bus = FInput.Bus;
    if (FInput.Kind == sikCalibrator) {
        dc = bus.Dc;
        sines.push_back({bus.AcRms, bus.Frequency});
    } else if (FInput.Kind == sikCommonMode) {
        // The common-mode signal leaks through by the trim's residue; the floor adds in quadrature.
        const double residue = CmrResidueLocked();
        dc = bus.Dc * residue;
        sines.push_back({bus.AcRms * std::hypot(residue, FErrors.CmrFloor), bus.Frequency});
    }
    const bool bridge = FInput.Kind == sikBridge && !FAmplifier.Short;
    const double bridgeRatio = bridge ? BridgeRatioLocked() : 0; // mV/V at the bridge completion
    if (FAmplifier.Short) {
        dc = 0;
        sines.clear();
    }
    const double excitationVolts =
        FAmplifier.ExcitationUnit.compare(QLatin1String("V"), Qt::CaseInsensitive) == 0 ? ExcitationLocked() : 0;
    // The adapter's capacitor is in the path only in its charge mode.
    const double adapter = FInput.AdapterCharging ? FAdapterCapacitance : 0;
    switch (target.Kind) {
    case mkVoltage:
    case mkIEPE:
        if (bridge)
            dc = bridgeRatio / 1000 * excitationVolts;
        if (target.Kind == mkVoltage && FModel.OffsetDac && FAmplifier.OffsetDacCode >= 0)
            dc += (FAmplifier.OffsetDacCode - 32768) / 32768.0 * FullScaleLocked(FAmplifier.Range, mkVoltage)
                  * (1 + FErrors.OffsetDacGainError);
        break;
    case mkBridge:
        if (bridge) {
            dc = bridgeRatio;
        } else {
            const double scale = excitationVolts != 0 ? 1000 / excitationVolts : 0;
            dc *= scale;
            for (TStationSine& sine : sines)
                sine.Rms *= std::fabs(scale);
        }
        break;
    case mkCharge: {
        // The adapter's capacitor turns the voltage into charge (pF x V = pC).
        dc *= adapter;
        for (TStationSine& sine : sines)
            sine.Rms *= adapter;
        if (FAmplifier.ChargeInjection)
            sines.push_back({(adapter + FErrors.InternalCapacitance) * FModel.ChargeInjectionVolts,
                             FModel.ChargeInjectionFrequency});
        break;
    }
    case mkCurrent: {
        // Only a current source reaches the shunt, a direct or an alternating current; the
        // reading is in mA.
        const bool driven = FInput.Kind == sikCalibrator && !FAmplifier.Short;
        dc = driven ? bus.DcCurrent * 1000 : 0;
        sines.clear();
        if (driven && bus.AcCurrentRms > 0)
            sines.push_back({bus.AcCurrentRms * 1000, bus.Frequency});
        break;
    }
    case mkExcitationSense:
        dc = excitationVolts;
        sines.clear();
        break;
    case mkSenseLines:
        // What the board puts on the sense lines, else the excitation at a bridge completion.
        dc = FAmplifier.Short ? 0 : FInput.SenseCalibrator ? bus.Dc : bridge ? excitationVolts : 0;
        sines.clear();
        break;
    case mkThermocouple:
        // A thermocouple's voltage, read as it stands.
        break;
    case mkResistance:
    case mkRtdTemperature:
        // The resistance the input's excitation current meets between its terminals: open unless
        // the board connects a resistance there, none across a short.
        dc = FAmplifier.Short || FInput.Kind == sikShort ? 0
             : FInput.Kind == sikCalibrator && std::isfinite(bus.Ohm) ? bus.Ohm
                                                                        : StationOpenInputOhm;
        sines.clear();
        break;
    }
    target.Dc = dc;

    const std::int32_t lowPassOrder =
        FAmplifier.LowPass >= 0 && std::size_t(FAmplifier.LowPass) < FModel.LowPassOrders.size()
            ? std::max<std::int32_t>(1, FModel.LowPassOrders[std::size_t(FAmplifier.LowPass)])
            : 1;
    const double rangeCorner = FAmplifier.Range >= 0 && std::size_t(FAmplifier.Range) < FModel.RangeInputCorners.size()
                                   ? FModel.RangeInputCorners[std::size_t(FAmplifier.Range)]
                                   : 0;
    // Sines of different frequencies add in power; the stretch carries the largest one's frequency.
    double power = 0;
    double largest = 0;
    for (const TStationSine& sine : sines) {
        if (!(sine.Rms > 0) || !(sine.Frequency > 0))
            continue;
        const double lowPass = lowPassBessel ? StationBesselLowPassGain(lowPassTau, sine.Frequency)
                                             : StationLowPassGain(target.TauLow, sine.Frequency, lowPassOrder);
        const double rms = sine.Rms * lowPass
                           * StationHighPassGain(target.TauHigh, sine.Frequency)
                           * (FModel.AntiAliasCornerPerRate > 0
                                  ? 1
                                  : StationAntiAliasGain(FModel.AntiAliasOrder, FModel.AntiAliasCorner, sine.Frequency))
                           * StationAntiAliasGain(1, rangeCorner, sine.Frequency);
        power += rms * rms;
        if (rms > largest) {
            largest = rms;
            target.Frequency = sine.Frequency;
        }
    }
    target.Ac = std::sqrt(power);
    return target;
}

namespace {

// exp(AX), without calling it where it is 0 in a double anyway (a filter settled long ago).
double StationDecay(double AX) { return AX < -746 ? 0.0 : std::exp(AX); }

} // namespace

TStationChannel::TFilterState TStationChannel::FilterStateAt(const TStretch& AStretch, double ADtSeconds)
{
    // High-pass coupling: its capacitor (state h) follows the input x with TauHigh; the output is
    // x - h. The low-pass (state l) follows that output with TauLow.
    const double x = AStretch.Dc;
    const double tauHigh = AStretch.TauHigh;
    const double tauLow = AStretch.TauLow;
    TFilterState state;
    double eHigh = 0;
    double u0 = x; // the coupling's output at the stretch's start
    if (tauHigh > 0) {
        eHigh = StationDecay(-ADtSeconds / tauHigh);
        state.High = x + (AStretch.High0 - x) * eHigh;
        u0 = x - AStretch.High0;
    } else {
        state.High = x; // DC coupled: a coupling switched in later starts charged
    }
    const double u = tauHigh > 0 ? u0 * eHigh : x;
    if (!(tauLow > 0)) {
        state.Low = u;
        return state;
    }
    const double eLow = StationDecay(-ADtSeconds / tauLow);
    if (!(tauHigh > 0)) {
        state.Low = x + (AStretch.Low0 - x) * eLow;
    } else if (std::fabs(tauHigh - tauLow) > 1e-9 * std::max(tauHigh, tauLow)) {
        const double k = u0 * tauHigh / (tauHigh - tauLow);
        state.Low = AStretch.Low0 * eLow + k * (eHigh - eLow);
    } else {
        state.Low = AStretch.Low0 * eLow + u0 * (ADtSeconds / tauLow) * eLow;
    }
    return state;
}

void TStationChannel::UpdateLocked()
{
    const double now = double(FNow());
    TStretch target = TargetLocked();
    TStretch& last = FStretches.back();
    if (target.Kind == last.Kind && target.Range == last.Range && target.SecondPath == last.SecondPath
        && target.Dc == last.Dc && target.Ac == last.Ac
        && target.Frequency == last.Frequency && target.TauHigh == last.TauHigh && target.TauLow == last.TauLow)
        return;
    CountStationInputChange();
    target.StartMs = now;
    target.StartSteadyMs = double(SteadyNowMs());
    if (last.StartMs >= now) {
        // A second change at the same moment replaces the first; the state is the one before it.
        target.High0 = last.High0;
        target.Low0 = last.Low0;
        last = target;
        return;
    }
    const TFilterState state = FilterStateAt(last, (now - last.StartMs) / 1000);
    target.High0 = state.High;
    target.Low0 = state.Low;
    FStretches.push_back(target);
    if (FStretches.size() > StationMaxStretches)
        FStretches.erase(FStretches.begin() + 1, FStretches.begin() + std::ptrdiff_t(StationMaxStretches / 2));
}

TStationChannel::TConverterState TStationChannel::ConverterState() const
{
    std::lock_guard guard(FLock);
    return {Evolution(), LastChangeMs(), RangeFullScale()};
}

std::optional<TStationEvolution> TStationChannel::Evolution() const
{
    std::lock_guard guard(FLock);
    const TStretch& last = FStretches.back();
    if (!(last.TauHigh > 0 || last.TauLow > 0))
        return std::nullopt;
    return TStationEvolution{last.StartMs, last.StartSteadyMs,
                             StationSettleTimeConstants * std::max(last.TauHigh, last.TauLow) * 1000};
}

double TStationChannel::LastChangeMs() const
{
    std::lock_guard guard(FLock);
    return FStretches.size() > 1 ? FStretches.back().StartMs : -std::numeric_limits<double>::infinity();
}

double TStationChannel::SampleAt(double AMs, double ASampleRate) const
{
    std::lock_guard guard(FLock);
    return SampleLocked(AMs, ASampleRate, KeptTermsLocked(ASampleRate));
}

TStationChannel::TStretchTerms& TStationChannel::KeptTermsLocked(double ASampleRate) const
{
    // Every change of what the terms are made of is counted under the lock held here; the
    // stretch they point to must still be one of this channel's.
    const std::uint64_t changes = StationInputChangeCount();
    const TStretch* stretch = FKeptTerms.Stretch;
    if (changes != FKeptTermsChanges || !(ASampleRate == FKeptTermsRate) || stretch < FStretches.data()
        || stretch >= FStretches.data() + FStretches.size()) {
        FKeptTerms = TStretchTerms();
        FKeptTermsChanges = changes;
        FKeptTermsRate = ASampleRate;
    }
    return FKeptTerms;
}

void TStationChannel::SamplesAt(double AStartMs, std::int64_t AFirst, std::int64_t ACount, double AStepRate,
                                double ASampleRate, std::vector<double>& AValues) const
{
    std::lock_guard guard(FLock);
    TStretchTerms terms;
    const std::int64_t count = std::max<std::int64_t>(0, ACount);
    AValues.reserve(AValues.size() + std::size_t(count));
    constexpr std::int64_t NoiseAhead = 8;
    for (std::int64_t i = AFirst; i < AFirst + count; ++i) {
        if (AStepRate > 0 && i + NoiseAhead < AFirst + count)
            StationNoisePrefetch(FSeed, std::llround((AStartMs + double(i + NoiseAhead) / AStepRate * 1000) * 1000));
        AValues.push_back(SampleLocked(AStartMs + (AStepRate > 0 ? double(i) / AStepRate : 0.0) * 1000, ASampleRate, terms));
    }
}

void TStationChannel::StretchTermsLocked(double AMs, double ASampleRate, TStretchTerms& ATerms) const
{
    const auto after = std::upper_bound(FStretches.begin(), FStretches.end(), AMs,
                                        [](double AValue, const TStretch& AStretch) { return AValue < AStretch.StartMs; });
    const auto chosen = after == FStretches.begin() ? FStretches.begin() : after - 1;
    const TStretch& stretch = *chosen;
    ATerms.Stretch = &stretch;
    ATerms.FromMs = chosen == FStretches.begin() ? -std::numeric_limits<double>::infinity() : stretch.StartMs;
    ATerms.ToMs = chosen + 1 == FStretches.end() ? std::numeric_limits<double>::infinity() : (chosen + 1)->StartMs;
    // A converter filter that follows the rate shapes the sine at the rate it is read at.
    ATerms.AntiAlias = FModel.AntiAliasCornerPerRate > 0 && ASampleRate > 0
                           ? StationAntiAliasGain(FModel.AntiAliasOrder,
                                                  FModel.AntiAliasCornerPerRate * ASampleRate * (1 + FErrors.LowPassCornerError),
                                                  stretch.Frequency)
                           : 1;
    // The path whose errors and coefficients the reading goes through.
    const bool sense = stretch.Kind == mkExcitationSense;
    ATerms.Path = sense ? StationExcitationSensePath
                  : stretch.Kind == mkCurrent && FModel.ShuntRangeBase >= 0 ? FModel.ShuntRangeBase + stretch.Range
                  : stretch.Kind == mkCharge && FModel.ChargeRangeBase >= 0 ? FModel.ChargeRangeBase + stretch.Range
                  : stretch.Kind == mkSenseLines ? FModel.SenseRangeBase + std::max<std::int32_t>(stretch.Range, 0)
                  : stretch.Kind == mkThermocouple && FModel.ThermocoupleRange >= 0 ? FModel.ThermocoupleRange
                  : ResistancePathLocked(stretch.Kind, stretch.Range) >= 0 ? ResistancePathLocked(stretch.Kind, stretch.Range)
                                                                            : stretch.Range;
    ATerms.FastMode = !sense && FModel.FastRateAbove > 0 && ASampleRate > FModel.FastRateAbove;
    ATerms.Gain = sense ? 1 + FErrors.SenseVoltageError
                        : GainLocked(ATerms.Path, stretch.SecondPath) * (ATerms.FastMode ? 1 + FErrors.FastRateGainError : 1);
    if (!sense && FModel.RateGroupBounds[0] > 0)
        ATerms.Gain *= 1 + FErrors.RateGroupGainErrors[StationRateGroup(FModel.RateGroupBounds, ASampleRate)];
    ATerms.Offset = stretch.Kind == mkCharge ? 0 : OffsetLocked(ATerms.Path, stretch.SecondPath, stretch.Kind, AMs);
    ATerms.Noise = NoiseLocked(stretch, ASampleRate);
    ATerms.Limit = (stretch.Kind == mkVoltage || stretch.Kind == mkIEPE) && stretch.Range >= 0
                           && std::size_t(stretch.Range) < FModel.Ranges.size()
                       ? FModel.Ranges[std::size_t(stretch.Range)] * StationClipFactor
                       : -1;
    // A resistance beyond its range (an open input) reads at the converter's limit.
    if (const std::int32_t range = ResistanceRangeLocked(stretch.Kind, stretch.Range); range >= 0)
        ATerms.Limit = FModel.ResistanceRanges[std::size_t(range)] * StationClipFactor;
    ATerms.Coefficients = nullptr;
    if (!FUncalibrated) {
        const auto it = FCoefficients.find({ATerms.Path, stretch.SecondPath});
        if (it != FCoefficients.end())
            ATerms.Coefficients = &it->second;
    }
}

double TStationChannel::SampleLocked(double AMs, double ASampleRate, TStretchTerms& ATerms) const
{
    if (ATerms.Stretch == nullptr || !(AMs >= ATerms.FromMs && AMs < ATerms.ToMs))
        StretchTermsLocked(AMs, ASampleRate, ATerms);
    const TStretch& stretch = *ATerms.Stretch;
    // Without filters in the path the input is the stretch's level itself.
    double value = stretch.TauHigh > 0 || stretch.TauLow > 0
                       ? FilterStateAt(stretch, std::max(0.0, (AMs - stretch.StartMs) / 1000)).Low
                       : stretch.Dc;
    if (stretch.Ac > 0 && stretch.Frequency > 0)
        value += ATerms.AntiAlias * stretch.Ac * std::numbers::sqrt2
                 * std::sin(2 * std::numbers::pi * stretch.Frequency * AMs / 1000);
    const double offset = stretch.Kind == mkCharge ? OffsetLocked(ATerms.Path, stretch.SecondPath, stretch.Kind, AMs)
                                                   : ATerms.Offset;
    value = value * ATerms.Gain + offset;
    if (ATerms.Noise != 0) {
        const std::int64_t microseconds = std::llround(AMs * 1000);
        if (microseconds != ATerms.NoiseMicroseconds) {
            ATerms.NoiseMicroseconds = microseconds;
            ATerms.NoiseValue = StationNoiseAt(FSeed, microseconds);
        }
        value += ATerms.Noise * ATerms.NoiseValue;
    }
    if (ATerms.Limit >= 0)
        value = std::clamp(value, -ATerms.Limit, ATerms.Limit);
    if (!FUncalibrated) {
        if (const TStationCoefficients* c = ATerms.Coefficients) {
            if (c->ByClockAndFilter) {
                const auto& [gain, offset] = c->ClockFilterPairs[StationClockFilterIndex(ASampleRate, stretch.TauLow > 0)];
                value = value * gain + offset;
            } else if (c->ByRateGroup) {
                const auto& [gain, offset] = c->RateGroupPairs[StationRateGroup(c->RateGroupBounds, ASampleRate)];
                value = value * gain + offset;
            } else {
                const bool fast = c->FastAboveRate > 0 && ASampleRate > c->FastAboveRate;
                value = value * (fast ? c->FastGain : c->Gain) + (fast ? c->FastOffset : c->Offset);
            }
            if (c->RateGroupBounds[0] > 0)
                value *= c->RateGroupCorrections[StationRateGroup(c->RateGroupBounds, ASampleRate)];
        }
        if (ATerms.FastMode)
            value *= FFastRateCorrection;
    } else {
        value *= FModel.RawScale;
    }
    if (stretch.Kind == mkThermocouple && FModel.ThermocoupleTemperature)
        value = FModel.ThermocoupleTemperature(value, ASampleRate);
    if (stretch.Kind == mkRtdTemperature && FModel.RtdTemperature)
        value = FModel.RtdTemperature(stretch.Range, value);
    return value;
}

double TStationChannel::BridgeRatioLocked() const
{
    // The input reads the measured arm's share of the excitation across the half of the bridge
    // it sits in, against the other half's midpoint (balanced: half of it).
    const auto parallel = [](double A, double B) { return A * B / (A + B); };
    double measured = FInput.CompletionOhm;
    double facing = FInput.CompletionOhm;
    // The debalance relay shunts the board's arm; in a quarter bridge the amplifier completes the
    // bridge with an arm of its own and the gauge reaches the input through the lead.
    if (FInput.Debalance)
        measured = parallel(measured, StationDebalanceShuntOhm);
    const std::int32_t type = FAmplifier.BridgeType;
    if (type >= 0 && std::size_t(type) < FModel.QuarterBridgeCompletions.size() && FModel.QuarterBridgeCompletions[std::size_t(type)] > 0) {
        facing = FModel.QuarterBridgeCompletions[std::size_t(type)];
        measured += FErrors.QuarterBridgeLeadOhm;
    }
    const std::int32_t shunt = FAmplifier.Shunt;
    if (FAmplifier.ShuntOn && shunt >= 1) {
        const std::size_t index = FModel.ShuntArmPairs ? std::size_t(shunt - 1) / 2 : std::size_t(shunt - 1);
        // A shunt kept as a negative value sits across the measured arm.
        const double ohm = index < FModel.ShuntOhms.size() ? FModel.ShuntOhms[index] : 0;
        const bool acrossMeasured = FModel.ShuntArmPairs ? (shunt - 1) % 2 == 1 : ohm < 0;
        if (ohm != 0) {
            double& arm = acrossMeasured ? measured : facing;
            arm = parallel(arm, std::fabs(ohm));
        }
    }
    const double ratio = measured + facing > 0 ? (measured / (measured + facing) - 0.5) * 1000 : 0;
    return FInput.InvertedBridge ? -ratio : ratio;
}

double TStationChannel::NoiseLocked(const TStretch& AStretch, double ASampleRate) const
{
    double variance = FErrors.Noise * FErrors.Noise;
    if (ASampleRate > 0 && (FModel.InputNoiseDensity > 0 || FModel.RangeNoiseDensity > 0)) {
        // A thermocouple input's converter noise is that of the voltage range it measures through.
        const bool thermocouple = AStretch.Kind == mkThermocouple && FModel.ThermocoupleRange >= 0;
        const std::int32_t range = thermocouple ? FModel.ThermocoupleRange : AStretch.Range;
        const TStationMeasurementKind kind = AStretch.Kind == mkThermocouple ? mkVoltage : AStretch.Kind;
        // A resistance thermometer's, that of the resistance range it reads through.
        const std::int32_t resistanceRange = ResistanceRangeLocked(AStretch.Kind, AStretch.Range);
        const double fullScale = resistanceRange >= 0 ? FModel.ResistanceRanges[std::size_t(resistanceRange)]
                                 : range >= 0 && std::size_t(range) < FModel.Ranges.size() ? FullScaleLocked(range, kind)
                                                                                           : 0;
        const double converter =
            FModel.RangeNoiseDensity * fullScale * (AStretch.SecondPath ? FModel.SecondPathNoiseScale : 1);
        // A first-order low-pass passes white noise over pi / 2 of its corner: 1 / (4 tau).
        double bandwidth = ASampleRate / 2;
        if (AStretch.TauLow > 0)
            bandwidth = std::min(bandwidth, 1 / (4 * AStretch.TauLow));
        variance += (FModel.InputNoiseDensity * FModel.InputNoiseDensity + converter * converter) * bandwidth;
    }
    return std::sqrt(variance);
}

double TStationChannel::SensedCurrentLocked() const
{
    // Through the sense's hidden gain and offset, then the pair the module keeps for it.
    double sensed = ExcitationLocked() / FInput.ExcitationLoadOhm * 1000 * (1 + FErrors.SenseCurrentError) + FErrors.SenseCurrentOffset;
    if (!FUncalibrated)
        if (const auto it = FCoefficients.find({StationExcitationSenseCurrentPath, false}); it != FCoefficients.end())
            sensed = sensed * it->second.Gain + it->second.Offset;
    return sensed;
}

double TStationChannel::SensedExcitationLocked() const
{
    // Through the sense's hidden gain and offset, then the pair the module keeps for it.
    double sensed = ExcitationLocked() * (1 + FErrors.SenseVoltageError) + FErrors.SenseVoltageOffset;
    if (!FUncalibrated)
        if (const auto it = FCoefficients.find({StationExcitationSensePath, false}); it != FCoefficients.end())
            sensed = sensed * it->second.Gain + it->second.Offset;
    return sensed;
}

bool TStationChannel::Answer(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam)
{
    std::lock_guard guard(FLock);
    const bool volts = FAmplifier.ExcitationUnit.compare(QLatin1String("V"), Qt::CaseInsensitive) == 0;
    const bool bridge = FInput.Kind == sikBridge;
    switch (ACode) {
    case 110: // number of ranges
        AOutParam = std::int32_t(FModel.Ranges.size());
        return true;
    case 212: // the range at a list position, in the unit of the measurement in force
        if (FModel.Ranges.empty())
            return false;
        AOutParam = FullScaleLocked(AInParam.toInt(), KindLocked());
        return true;
    case 221: { // bridge resistance: the sense voltage over the sensed current
        if (!bridge)
            return false;
        const double sensed = volts && FInput.ExcitationLoadOhm > 0 ? SensedCurrentLocked() : 0;
        const double voltage = FModel.ExcitationSenseMonitor ? SensedExcitationLocked() : ExcitationLocked();
        AOutParam = sensed != 0 ? voltage / (sensed / 1000) : FInput.ExcitationLoadOhm / (1 + FErrors.SenseCurrentError);
        return true;
    }
    case 222: // bridge voltage
        if (!volts)
            return false;
        AOutParam = ExcitationLocked();
        return true;
    case 226: // excitation sense voltage
        if (!volts)
            return false;
        AOutParam = FModel.ExcitationSenseMonitor ? SensedExcitationLocked() : ExcitationLocked();
        return true;
    case 223: // bridge current
        if (!bridge || !volts || !(FInput.ExcitationLoadOhm > 0))
            return false;
        AOutParam = ExcitationLocked() / FInput.ExcitationLoadOhm * (1 + FErrors.SenseCurrentError);
        return true;
    case 225: // excitation sense current, in mA
        if (!bridge || !volts || !(FInput.ExcitationLoadOhm > 0))
            return false;
        AOutParam = SensedCurrentLocked();
        return true;
    case 224: // sensor status: 0 present, 1 open, 2 short
        AOutParam = SensorStatusLocked();
        return true;
    case 240: { // overload status: the input's peak beyond the overload level of the range set
        if (!(FModel.OverloadAbove > 0))
            return false;
        const TStretch target = TargetLocked();
        const double peak = std::fabs(target.Dc) + target.Ac * std::numbers::sqrt2;
        AOutParam = peak > FModel.OverloadAbove * FullScaleLocked(FAmplifier.Range, target.Kind);
        return true;
    }
    case 251: // charge reset: the drift starts again; the answer is the time it takes
        FChargeResetMs = double(FNow());
        AOutParam = FModel.ChargeResetMs;
        return true;
    case 261: { // status input of a current clamp: its contact closed
        const bool closed = FInput.StatusLoop && volts && ExcitationLocked() >= FModel.StatusMinExcitation;
        AOutParam = FErrors.StatusFault == ssfStuckClosed || (FErrors.StatusFault == ssfNone && closed);
        return true;
    }
    default:
        return false;
    }
}

} // namespace velmora::platform::station
