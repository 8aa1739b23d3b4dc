/*
 * Computes what the multimeter reads on a simulated sensor adapter's output, and answers the
 * commands of the adapter's controller. Output derives each reading from the calibrator's setting
 * and leaves the adapter's state as it is. The charge and IEPE kinds depend on history, so
 * FollowInput must be told of input changes: it stores a start value with its time, from which
 * readings work out the decay. Answer changes the configuration byte, range code and calibration
 * values that later readings use, and the kept image carries these as bytes. Methods ending in
 * Locked need FLock held by their caller.
 */
#include "platform/station/StationAdapters.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace velmora::platform::station {

namespace {

// The command frames of the two controllers, after the leading count byte.
const QByteArray StationChargeFrame = QByteArray::fromHex("55ff4b5649434847fa");   // 85 255 "KVICHG" 250
const QByteArray StationTemperatureFrame = QByteArray::fromHex("55ff4b5649544855af"); // 85 255 "KVITHU" 175

// What the common-mode path lets through of the calibrator's voltage.
constexpr double StationAdapterCommonModeLeak = 1e-5;
// The charge adapter's output stage saturates here (V).
constexpr double StationChargeOutputLimit = 10.5;
// The IEPE coupling's shunt alone against the shunt beside output impedance and 10 MOhm load:
// 1.1 MOhm / (1.1 MOhm || 11 MOhm).
constexpr double StationIEPEShuntToLoaded = 1.1;

} // namespace

TStationAdapter::TStationAdapter(const TStationAdapterSpec& ASpec, TStationThermocoupleEmf AEmf)
    : FSpec(ASpec), FEmf(std::move(AEmf))
{
}

double TStationAdapter::Output(const TSimCalibratorOutput& ACalibrator, TStationInputKind AInput,
                               TSimMultimeterFunction AFunction, double ANowMs) const
{
    const bool dc = AFunction == smfDCVoltage;
    const bool ac = AFunction == smfACVoltage;
    if (!dc && !ac)
        return 0;
    // The calibrator counts as connected only while it operates and the board routes it to the
    // input, directly or in common mode.
    const bool driven = ACalibrator.Operate && (AInput == sikCalibrator || AInput == sikCommonMode);
    const double leak = AInput == sikCommonMode ? StationAdapterCommonModeLeak : 1.0;
    // Gives 0 when the calibrator generates the other kind of voltage, so a DC setting reads 0 on
    // the AC function. In common mode 10 V leaves 10 x 1e-5 = 0.1 mV.
    const auto volts = [&](TSimCalibratorFunction AAcFunction, TSimCalibratorFunction ADcFunction) {
        if (!driven)
            return 0.0;
        if (ac)
            return ACalibrator.Function == AAcFunction ? ACalibrator.Value * leak : 0.0;
        return ACalibrator.Function == ADcFunction ? ACalibrator.Value * leak : 0.0;
    };
    double value = 0;
    switch (FSpec.Kind) {
    case sakVoltage: value = volts(scfACVoltage, scfDCVoltage) * FSpec.Ratio; break;
    case sakShunt: {
        // The current flows from the calibrator's current posts through the adapter, whatever the
        // board switches.
        const bool on = ACalibrator.Operate;
        if (ac)
            value = on && ACalibrator.Function == scfACCurrent ? ACalibrator.Value * FSpec.Ratio : 0;
        else
            value = on && ACalibrator.Function == scfDCCurrent ? ACalibrator.Value * FSpec.Ratio : 0;
        break;
    }
    case sakCharge: {
        // Returns from here because ChargeOutputLocked has applied the range's gain error and
        // offset already; going on to the end would apply the adapter's own on top.
        std::lock_guard<std::mutex> guard(FLock);
        return ChargeOutputLocked(ACalibrator, driven, leak, AFunction, ANowMs);
    }
    case sakThermocouple:
        if (ac)
            break;
        if (FSpec.Controller == 2) {
            // The lock ends with this block: FEmf then runs without it, and the correction at the
            // end can take it again. A std::mutex must not be locked twice by one thread.
            std::lock_guard<std::mutex> guard(FLock);
            if (const std::optional<double> reference = TemperatureReferenceLocked()) {
                // The adapter's own reference voltage, whatever reaches its input.
                value = *reference / 1000;
                break;
            }
        }
        if (driven && ACalibrator.Function == scfTemperature && FEmf) {
            // The calibrator's own type wins by its first letter (" k" gives 'K'); only an empty
            // one falls back to the adapter's type.
            const QString type = ACalibrator.ThermocoupleType.trimmed().toUpper();
            const char letter = type.isEmpty() ? FSpec.Thermocouple : type.at(0).toLatin1();
            const double mv = FEmf(letter, ACalibrator.Value);
            // An EMF of 4 mV becomes 0.004 V before Ratio; a NaN or infinite one reads as 0
            // instead of spreading into the output.
            value = std::isfinite(mv) ? mv / 1000 * FSpec.Ratio : 0;
        } else {
            // A plain DC voltage from the calibrator stands in for the thermocouple here; a
            // temperature setting without an EMF function ends up at 0.
            value = volts(scfACVoltage, scfDCVoltage) * FSpec.Ratio;
        }
        break;
    case sakRTD:
        // 100 ohm at a sense current of 0.001 A gives 0.1 V.
        if (dc && ACalibrator.Operate && ACalibrator.Function == scfResistance)
            value = ACalibrator.Value * FSpec.SenseCurrent;
        break;
    case sakIEPE:
        // The calibrator plays no part at this point: its effect on the supply line came in
        // earlier through FollowInput.
        if (dc) {
            std::lock_guard<std::mutex> guard(FLock);
            value = CoupledStepLocked(ANowMs) * FSpec.OutputGain;
        }
        break;
    }
    // An AC reading is a magnitude, so the sign is dropped and the DC offset left out.
    if (!dc)
        return std::abs(value * (1 + FSpec.GainError));
    // The temperature adapter's reference passes through here too, which is how its reading shows
    // the gain error and offset that the stored calibration later removes.
    const double output = value * (1 + FSpec.GainError) + FSpec.Offset;
    if (FSpec.Controller == 2 && FSpec.Kind == sakThermocouple) {
        std::lock_guard<std::mutex> guard(FLock);
        return TemperatureCorrectedLocked(output);
    }
    return output;
}

std::optional<double> TStationAdapter::TemperatureReferenceLocked() const
{
    switch (FRangeCode) {
    case 9: return -1.0;
    case 10: return 0.0;
    case 11: return 5.0;
    default: return std::nullopt;
    }
}

// Solves a line through two points. Stored values of 920 and 5200 give low = -0.92 mV and high =
// 5.2 mV, so gain = 6.12 / 6 = 1.02 and offset = -0.92 + 1.02 = 0.1 mV; an output of 10.3 mV is
// then corrected to 10 mV.
double TStationAdapter::TemperatureCorrectedLocked(double AOutput) const
{
    // The references read through the output as the adapter was told at its calibration (mV,
    // magnitudes as stored; the -1 mV reference reads negative).
    const auto minusOne = FCalVoltages.find(9);
    const auto five = FCalVoltages.find(11);
    // In a reference range the output stays uncorrected, and a thermocouple range needs both
    // stored readings, since one point cannot give gain and offset.
    if (TemperatureReferenceLocked() || minusOne == FCalVoltages.end() || five == FCalVoltages.end())
        return AOutput;
    const double low = -minusOne->second / 1000.0;
    const double high = five->second / 1000.0;
    const double gain = (high - low) / 6;
    // Implausible readings leave the output as it is; two stored zeros would give a gain of 0 and
    // a division by it.
    if (!(gain > 0.5 && gain < 1.5))
        return AOutput;
    // The low reading is -1 x gain + offset, so adding the gain leaves the offset.
    const double offset = low + gain;
    return (AOutput * 1000 - offset) / gain / 1000;
}

double TStationAdapter::IEPEOpenVoltage() const
{
    return FSpec.Kind == sakIEPE ? FSpec.SupplyVolts * (1 + FSpec.GainError) : std::nan("");
}

double TStationAdapter::IEPECurrent() const
{
    return FSpec.Kind == sakIEPE ? FSpec.SupplyMilliamps / 1000 * (1 + FSpec.GainError) : std::nan("");
}

double TStationAdapter::HighImpedanceCornerHz() const
{
    // Written as a negation so that a NaN corner is turned away along with zero and negative ones.
    if (FSpec.Kind != sakIEPE || !(FSpec.DecayHz > 0))
        return std::nan("");
    // The stated corner holds for the coupling's 1.1 MOhm shunt beside the 1 MOhm output
    // impedance and a 10 MOhm load (1 MOhm in all); alone the shunt discharges 1.1 times slower.
    return FSpec.DecayHz / StationIEPEShuntToLoaded / (1 + FSpec.CouplingError);
}

double TStationAdapter::CoupledStepLocked(double ANowMs) const
{
    // A DecayHz of 0.8 without coupling error gives a corner of 0.727 Hz and a time constant of
    // about 0.219 s. A NaN corner makes tau NaN, and the step then counts as 0.
    const double tau = 1 / (2 * M_PI * HighImpedanceCornerHz());
    return std::isfinite(tau) ? FStepVolts * std::exp(-std::max(0.0, ANowMs - FStepMs) / 1000 / tau) : 0.0;
}

TStationChargeRange TStationAdapter::ChargeRangeLocked() const
{
    if (FSpec.ChargeRanges.empty())
        return {FSpec.Ratio, FSpec.GainError, FSpec.Offset};
    // Bits 6-5 pick the range: 0x40 gives 2, which a list of two ranges limits to its last entry.
    // The empty list has returned above, so size() - 1 cannot wrap.
    const std::size_t range = (FConfig >> 5) & 3;
    return FSpec.ChargeRanges[std::min(range, FSpec.ChargeRanges.size() - 1)];
}

double TStationAdapter::ChargeCornerLocked() const
{
    // A filter number past the end of the list yields a corner of 0, which ChargeLocked treats as
    // DC coupled.
    const std::size_t filter = FSpec.Controller == 1 ? (FConfig >> 2) & 7 : 0;
    return filter < FSpec.ChargeFilterHz.size() ? FSpec.ChargeFilterHz[filter] : 0.0;
}

bool TStationAdapter::ChargeResetLocked() const
{
    return FSpec.Controller == 1 && ((FConfig >> 2) & 7) == StationChargeResetFilter;
}

double TStationAdapter::ChargeLocked(double ANowMs) const
{
    if (ChargeResetLocked())
        return 0;
    // A time before the anchor counts as no time passed, so the charge never grows backwards
    // through the exponential.
    const double seconds = std::max(0.0, ANowMs - FChargeMs) / 1000;
    const double corner = ChargeCornerLocked();
    // At a corner of 0.07 Hz, 1000 pC fall to about 644 pC after one second. Drift applies only
    // without a corner, and linearly.
    if (corner > 0)
        return FCharge * std::exp(-2 * M_PI * corner * seconds);
    return FCharge + FSpec.ChargeDrift * seconds;
}

void TStationAdapter::AnchorChargeLocked(double ANowMs)
{
    // The charge must be worked out before FChargeMs moves, because ChargeLocked measures from it.
    // In reset this stores 0, so drift after a reset starts from its end.
    FCharge = ChargeLocked(ANowMs);
    FChargeMs = std::max(FChargeMs, ANowMs);
}

double TStationAdapter::ChargeOutputLocked(const TSimCalibratorOutput& ACalibrator, bool ADriven, double ALeak,
                                           TSimMultimeterFunction AFunction, double ANowMs) const
{
    // With the default Ratio, 1000 pF stepped by 10 V hold 10000 pC, which gives 10000 x 1e-4 = 1
    // V before errors.
    const TStationChargeRange range = ChargeRangeLocked();
    if (AFunction == smfDCVoltage)
        return std::clamp(ChargeLocked(ANowMs) * range.Ratio * (1 + range.GainError) + range.Offset,
                          -StationChargeOutputLimit, StationChargeOutputLimit);
    // A sine across the capacitor moves its charge in and out at its frequency: through the
    // high-pass corner (none while the input is held in reset) and the output's low-pass.
    if (!ADriven || !FCapacitorInPath || ChargeResetLocked() || ACalibrator.Function != scfACVoltage)
        return 0;
    const double f = ACalibrator.Frequency;
    const double corner = ChargeCornerLocked();
    // First-order high-pass: at f equal to the corner the factor is 1 / sqrt(2), about 0.707.
    const double highPass = corner > 0 ? f / std::hypot(f, corner) : 1.0;
    // The fourth power under the root makes the roll-off second order: 0.707 at the corner, about
    // 0.01 at ten times it.
    const double lowPass = FSpec.ChargeLowPassHz > 0 ? 1 / std::sqrt(1 + std::pow(f / FSpec.ChargeLowPassHz, 4)) : 1.0;
    const double charge = ACalibrator.Value * ALeak * FSpec.Capacitance;
    return std::abs(charge * highPass * lowPass * range.Ratio * (1 + range.GainError));
}

void TStationAdapter::FollowInput(const TSimCalibratorOutput& ACalibrator, TStationInputKind AInput, double ANowMs,
                                  bool ACapacitorInPath)
{
    if (FSpec.Kind == sakCharge) {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FChargeStarted) {
            // Powered up with the carrier: the input holds no charge and drifts from now on.
            FChargeStarted = true;
            FChargeMs = ANowMs;
        }
        // Stored ahead of the early returns below, since the AC reading depends on it even when no
        // charge moves.
        FCapacitorInPath = ACapacitorInPath;
        // Bypassed, or its far side open (or on a calibrator in standby), the capacitor keeps its
        // voltage.
        const bool driven = ACalibrator.Operate && (AInput == sikCalibrator || AInput == sikCommonMode);
        // FLineVolts stays untouched here, so a change made meanwhile arrives as one step later: a
        // capacitor bypassed at 2 V and put back at 5 V moves 3 V x Capacitance.
        if (!ACapacitorInPath || FSpec.Capacitance <= 0 || (AInput != sikShort && !driven))
            return;
        const double leak = AInput == sikCommonMode ? StationAdapterCommonModeLeak : 1.0;
        const double line = driven && ACalibrator.Function == scfDCVoltage ? ACalibrator.Value * leak : 0.0;
        if (!FLineKnown) {
            // Plugged in and settled.
            FLineKnown = true;
            FLineVolts = line;
            return;
        }
        if (line == FLineVolts)
            return;
        // The old charge is brought up to now before the new one is added; otherwise the new
        // charge would decay or drift over time before it arrived.
        AnchorChargeLocked(ANowMs);
        // A reset input takes the charge away at once.
        if (!ChargeResetLocked())
            FCharge += (line - FLineVolts) * FSpec.Capacitance;
        // Updated in reset as well, so that the change is not made up for once the reset ends.
        FLineVolts = line;
        return;
    }
    if (FSpec.Kind != sakIEPE)
        return;
    double line = 0;
    if (AInput == sikOpen)
        line = FSpec.SupplyVolts; // the output's own gain error applies to it
    else if (AInput != sikShort && ACalibrator.Operate && ACalibrator.Function == scfDCVoltage)
        line = ACalibrator.Value;
    std::lock_guard<std::mutex> guard(FLock);
    if (!FLineKnown) {
        // Plugged in and settled: the coupling holds the line's voltage, the output is at rest.
        FLineKnown = true;
        FLineVolts = line;
        FStepMs = ANowMs;
        return;
    }
    if (line == FLineVolts)
        return;
    // What remains of the previous step adds to the new change, and must be read before FStepMs
    // moves. Shorting a settled, open 24 V line steps by -24 V, which an OutputGain of 0.4 turns
    // into -9.6 V.
    FStepVolts = CoupledStepLocked(ANowMs) + (line - FLineVolts);
    FStepMs = ANowMs;
    FLineVolts = line;
}

std::uint8_t TStationAdapter::Status(TStationInputKind AInput)
{
    return AInput == sikOpen ? std::uint8_t(2 << 2) : std::uint8_t(0);
}

std::optional<QByteArray> TStationAdapter::Answer(const QByteArray& ARequest, double ANowMs)
{
    std::optional<QByteArray> answer;
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Copies the values that KeptImage writes, so that only a command that really changes one
        // of them notifies; storing the same value again does not.
        const std::tuple<std::uint8_t, int, std::uint16_t, std::uint16_t, std::map<int, std::uint16_t>> before{
            FConfig, FRangeCode, FCalTemperature, FCalVoltage, FCalVoltages};
        answer = AnswerLocked(ARequest, ANowMs);
        if (before != std::tuple{FConfig, FRangeCode, FCalTemperature, FCalVoltage, FCalVoltages})
            notify = FOnKeptChanged;
    }
    // Called on a copy and after the lock is released, so the callback may call KeptImage, which
    // takes the same lock.
    if (notify)
        notify();
    return answer;
}

namespace {

// The kept image: "KVIC", version 1, the configuration byte, the range code, the temperature
// and the last voltage value, then the count of voltage values by range code and each code with
// its value (numbers little-endian).
constexpr char StationAdapterKeptTag[] = "KVIC";
constexpr std::uint8_t StationAdapterKeptVersion = 1;

void StationAdapterPut16(QByteArray& ABytes, std::uint16_t AValue)
{
    ABytes.append(char(AValue & 0xFF)).append(char(AValue >> 8));
}

// Each byte goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise extend its sign over the high byte.
std::uint16_t StationAdapterTake16(const QByteArray& ABytes, qsizetype AAt)
{
    return std::uint16_t(std::uint8_t(ABytes.at(AAt)) | (std::uint8_t(ABytes.at(AAt + 1)) << 8));
}

} // namespace

// The image takes 12 bytes plus 3 for each stored voltage value, so two values make 18.
QByteArray TStationAdapter::KeptImage() const
{
    std::lock_guard<std::mutex> guard(FLock);
    QByteArray bytes(StationAdapterKeptTag, 4);
    bytes.append(char(StationAdapterKeptVersion)).append(char(FConfig)).append(char(FRangeCode));
    StationAdapterPut16(bytes, FCalTemperature);
    StationAdapterPut16(bytes, FCalVoltage);
    bytes.append(char(FCalVoltages.size()));
    for (const auto& [code, value] : FCalVoltages) {
        bytes.append(char(code));
        StationAdapterPut16(bytes, value);
    }
    return bytes;
}

void TStationAdapter::RestoreKeptImage(const QByteArray& AImage)
{
    constexpr qsizetype head = 4 + 1 + 1 + 1 + 2 + 2 + 1;
    if (AImage.size() < head || !AImage.startsWith(QByteArray(StationAdapterKeptTag, 4)) ||
        std::uint8_t(AImage.at(4)) != StationAdapterKeptVersion)
        return;
    const qsizetype count = std::uint8_t(AImage.at(head - 1));
    // The exact length is checked before any field changes, so a cut image alters nothing and the
    // reads below stay within it.
    if (AImage.size() != head + 3 * count)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    FConfig = std::uint8_t(AImage.at(5));
    FRangeCode = std::uint8_t(AImage.at(6));
    FCalTemperature = StationAdapterTake16(AImage, 7);
    FCalVoltage = StationAdapterTake16(AImage, 9);
    FCalVoltages.clear();
    for (qsizetype i = 0; i < count; ++i)
        FCalVoltages[std::uint8_t(AImage.at(head + 3 * i))] = StationAdapterTake16(AImage, head + 3 * i + 1);
}

void TStationAdapter::SetOnKeptChanged(std::function<void()> AOnChanged)
{
    std::lock_guard<std::mutex> guard(FLock);
    // An Answer already under way may still call the previous callback, having copied it.
    FOnKeptChanged = std::move(AOnChanged);
}

std::optional<QByteArray> TStationAdapter::AnswerLocked(const QByteArray& ARequest, double ANowMs)
{
    if (ARequest.isEmpty())
        return std::nullopt;
    const QByteArray body = ARequest.mid(1);
    if (FSpec.Controller == 1 && body.startsWith(StationChargeFrame) && body.size() > StationChargeFrame.size()) {
        const std::uint8_t command = std::uint8_t(body.at(StationChargeFrame.size()));
        // Asked before the command is carried out, so a missed one leaves the state alone; each
        // call also uses up one occasion of the fault.
        if (MissesCommandLocked(command))
            return std::nullopt;
        if (command == 139)
            return QByteArray(1, char(FConfig));
        if (command == 138 && body.size() > StationChargeFrame.size() + 1) {
            // 0x54 means range 2 (bits 6-5) with filter 5, the reset. 0x18 asks for filter 6 and
            // is refused: a kept 0x08 is answered as 0x88.
            const std::uint8_t config = std::uint8_t(body.at(StationChargeFrame.size() + 1));
            // A configuration with its low bits set or a filter beyond 5 is refused: the adapter
            // reports the error bit with its kept configuration.
            if ((config & 0x83) != 0 || ((config >> 2) & 7) > 5)
                return QByteArray(1, char(FConfig | 0x80));
            // The input's charge up to now under the old setting; a reset empties it.
            AnchorChargeLocked(ANowMs);
            // Set only after the anchoring above, which reads the old filter from FConfig.
            FConfig = config;
            if (ChargeResetLocked())
                FCharge = 0;
            return QByteArray(1, char(FConfig));
        }
        return std::nullopt;
    }
    if (FSpec.Controller == 2 && body.startsWith(StationTemperatureFrame) &&
        body.size() > StationTemperatureFrame.size()) {
        const qsizetype at = StationTemperatureFrame.size();
        const std::uint8_t command = std::uint8_t(body.at(at));
        if (MissesCommandLocked(command))
            return std::nullopt;
        // The request carries its high byte first, unlike the kept image: 0x03 0x98 is 920.
        const auto word = [&]() {
            const auto byte = [&](qsizetype AIndex) { return AIndex < body.size() ? std::uint8_t(body.at(AIndex)) : std::uint8_t(0); };
            return std::uint16_t((byte(at + 1) << 8) | byte(at + 2));
        };
        if (command == 0)
            return QByteArray(1, char(FRangeCode));
        if (command >= 1 && command <= 12) {
            FRangeCode = command;
            return QByteArray(1, '\0');
        }
        switch (command) {
        case 32:
            if (body.size() < at + 3)
                return std::nullopt;
            FCalTemperature = word();
            return QByteArray(1, '\0');
        case 34:
            if (body.size() < at + 3)
                return std::nullopt;
            FCalVoltage = word();
            // Filed under the range set now, so code 9 or 11 must be selected before its reading
            // is stored for the correction to find it.
            FCalVoltages[FRangeCode] = FCalVoltage;
            return QByteArray(1, '\0');
        case 33: return QByteArray(1, char(FCalTemperature >> 8)) + QByteArray(1, char(FCalTemperature & 0xFF));
        case 35: return QByteArray(1, char(FCalVoltage >> 8)) + QByteArray(1, char(FCalVoltage & 0xFF));
        // Clearing the map also ends the output correction; the range code stays.
        case 37:
            FCalTemperature = 0;
            FCalVoltage = 0;
            FCalVoltages.clear();
            return QByteArray(1, '\0');
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

void TStationAdapter::SetControllerFault(const TStationControllerFault& AFault)
{
    std::lock_guard<std::mutex> guard(FLock);
    FFault = AFault;
}

bool TStationAdapter::MissesCommandLocked(std::uint8_t ACommand)
{
    // Both sides are compared as 32-bit numbers, so a Command of -1 matches no command byte.
    if (FFault.Command != std::int32_t(ACommand) || FFault.Count == 0)
        return false;
    // With After 2 and Count 1, the first two such commands work, the third is missed and the
    // fourth works again.
    if (FFault.After > 0) {
        --FFault.After;
        return false;
    }
    // A negative Count is not counted down, so that fault lasts until SetControllerFault replaces
    // it.
    if (FFault.Count > 0)
        --FFault.Count;
    return true;
}

std::uint8_t TStationAdapter::ChargeConfig() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FConfig;
}

int TStationAdapter::TemperatureRangeCode() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FRangeCode;
}

} // namespace velmora::platform::station
