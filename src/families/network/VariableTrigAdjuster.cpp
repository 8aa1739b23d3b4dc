// The variable-trigger adjuster and checker.
#include "families/network/VariableTrigAdjuster.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "network/KVRTLinuxClient.h"
#include "procedure/TestKindsUnit.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velmora::families::network {

namespace {

// DisableTriggering in the adjuster writes this raw pair to each input before a setup's own levels
// are applied, so levels left from synchronisation or an earlier setup don't stay active.
constexpr std::uint16_t KDisabledLowRaw = 3000;
constexpr std::uint16_t KDisabledHighRaw = 3001;
constexpr std::uint16_t KSyncLowRaw = 185;
constexpr std::uint16_t KSyncHighRaw = 186;
// The checker's counterpart in volts. ApplyTriggerLevels multiplies by 1000, so 40 and 41 leave
// here as 40000 and 41000.
constexpr double KDisabledLowVolts = 40;
constexpr double KDisabledHighVolts = 41;
// Counted in register steps and applied on both sides of a setup's register pair by
// WithinRegisters.
constexpr std::int32_t KRegisterMargin = 50;

core::TExtendedLogData AdjusterLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("VariableTrigCalibratorUnit"),
                                          QStringLiteral("TVariableTrigAdjuster"), AMethod);
}

// Rounds first and checks afterwards, so -0.4 becomes 0 and is accepted while -1 throws. The upper
// check must come before the cast, because 65536 would otherwise wrap to 0 and look like a valid
// point. AName only labels the negative-value message.
std::uint16_t RoundRawPoint(double AValue, const char* AName)
{
    const std::int64_t rounded = core::Round(AValue);
    if (rounded < 0)
        throw core::Exception(QStringLiteral("%1 is negative. This is not correct").arg(QLatin1String(AName)));
    if (rounded > 65535)
        throw core::ERangeError(QStringLiteral("Range check error"));
    return std::uint16_t(rounded);
}

// Both bounds are inclusive: with registers 1000 and 1200, points from 950 to 1250 pass. The
// signed arithmetic matters for small registers, where a low register of 20 gives a lower bound of
// -30 rather than a huge unsigned number.
bool WithinRegisters(std::uint16_t APoint, const TVariableTrigAdjustSetup& ASetup)
{
    return std::int32_t(APoint) >= std::int32_t(ASetup.LowRegisterValue()) - KRegisterMargin &&
           std::int32_t(APoint) <= std::int32_t(ASetup.HighRegisterValue()) + KRegisterMargin;
}

} // namespace

// Fits a straight line through two measurements (voltage AU, register AR) and reads off the
// register at each setup's reference voltage. With registers 1000 and 2000 measured at 1 V and 3
// V, the slope is 500 and the intercept 500, so a 2 V reference gives 1500. AU0 and AU1 must
// differ, since the slope divides by their difference.
TVariableTrigRawPoints CalculateVariableTrigRawPoints(double AR0, double AR1, double AU0, double AU1,
                                                      const TVariableTrigAdjustSetup& ASetup0,
                                                      const TVariableTrigAdjustSetup& ASetup1)
{
    const double slope = (AR0 - AR1) / (AU0 - AU1);
    const double intercept = AR0 - slope * AU0;
    TVariableTrigRawPoints points;
    points.Point1 = RoundRawPoint(slope * ASetup0.ReferenceVoltage() + intercept, "RawValue1");
    points.Point2 = RoundRawPoint(slope * ASetup1.ReferenceVoltage() + intercept, "RawValue2");
    // Each point is held against the register window of its own setup, so a line that extrapolates
    // far from the levels actually used is rejected instead of being returned.
    if (!WithinRegisters(points.Point1, ASetup0))
        throw core::Exception(QStringLiteral(
            "Variable trigger RawPoint1 value is outside acceptable register levels. Readjust the device!"));
    if (!WithinRegisters(points.Point2, ASetup1))
        throw core::Exception(QStringLiteral(
            "Variable trigger RawPoint2 value is outside acceptable register levels. Readjust the device!"));
    return points;
}

// ---------------------------------------------------------------------------------------------

TVariableTrigAdjuster::TVariableTrigAdjuster(velmora::network::TDeviceInfoTool& ADeviceTool,
                                             const TVariableTrigAdjustSetups& ASetups)
    : FDeviceTool(ADeviceTool), FSetups(ASetups)
{
}

// The low level goes first, and if it is refused the high level is not attempted. The exception
// leaves the inputs written earlier at their new levels.
void TVariableTrigAdjuster::WriteLevels(std::int32_t AInput, std::uint16_t ALow, std::uint16_t AHigh)
{
    if (!FDeviceTool.SetVariableCntLowRawValue(std::uint32_t(AInput), ALow) ||
        !FDeviceTool.SetVariableCntHighRawValue(std::uint32_t(AInput), AHigh))
        throw core::Exception(
            QStringLiteral("Device adjustment failed: the trigger levels of input %1 could not be set").arg(AInput));
}

void TVariableTrigAdjuster::DisableTriggering()
{
    for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input)
        WriteLevels(input, KDisabledLowRaw, KDisabledHighRaw);
    // One pause after the last input covers the whole batch, so callers can write new levels
    // straight after this returns.
    core::SleepMs(100);
}

// Only input 0 is changed; the other inputs keep whatever levels they had.
void TVariableTrigAdjuster::SetSyncTriggerLevels() { WriteLevels(0, KSyncLowRaw, KSyncHighRaw); }

// A setup passes only if it exists, both registers are nonzero and the sine peak is strictly above
// the reference voltage. An amplitude equal to the reference fails, since the wave would only
// touch that level and not cross it.
bool TVariableTrigAdjuster::ValidateSetups(const TVariableTrigAdjustSetups& ASetups)
{
    for (const std::unique_ptr<TVariableTrigAdjustSetup>& setup : ASetups) {
        if (!setup || setup->LowRegisterValue() == 0 || setup->HighRegisterValue() == 0)
            return false;
        // NaN (no amplitude set) fails too.
        if (!(setup->SineWave().Amplitude() > setup->ReferenceVoltage()))
            return false;
    }
    return true;
}

// Rejects an index that is negative or past the end as well as an empty slot, so callers may use
// the reference without a null check.
const TVariableTrigAdjustSetup& TVariableTrigAdjuster::GetCurrentSetup() const
{
    if (FSetupIndex < 0 || FSetupIndex >= std::int32_t(FSetups.size()) || !FSetups[std::size_t(FSetupIndex)])
        throw core::ERangeError(QStringLiteral("Range check error"));
    return *FSetups[std::size_t(FSetupIndex)];
}

void TVariableTrigAdjuster::SaveLevels()
{
    for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input) {
        TSavedLevels& saved = FSavedLevels[std::size_t(input)];
        // Valid is true only when both reads succeed. RestoreLevels relies on this flag, so a
        // half-read pair is never written back.
        saved.Valid = FDeviceTool.GetVariableCntLowRawValue(std::uint32_t(input), saved.Low) &&
                      FDeviceTool.GetVariableCntHighRawValue(std::uint32_t(input), saved.High);
        if (!saved.Valid)
            core::LogProcedureWarn(AdjusterLogData(QStringLiteral("SaveLevels")),
                                      QStringLiteral("Input=%1 the device keeps no levels").arg(input));
    }
}

// Inputs without a valid saved pair are skipped. A refused write is logged rather than thrown, so
// one failing input doesn't keep the remaining ones from getting their levels back.
void TVariableTrigAdjuster::RestoreLevels()
{
    for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input) {
        const TSavedLevels& saved = FSavedLevels[std::size_t(input)];
        if (!saved.Valid)
            continue;
        if (!FDeviceTool.SetVariableCntLowRawValue(std::uint32_t(input), saved.Low) ||
            !FDeviceTool.SetVariableCntHighRawValue(std::uint32_t(input), saved.High))
            core::LogProcedureError(AdjusterLogData(QStringLiteral("RestoreLevels")),
                                    QStringLiteral("Input=%1 the levels could not be restored").arg(input));
    }
}

// Measures one setup and stores the voltage at which each input triggered. Setup i fills row 2i
// with low-level voltages and row 2i + 1 with high-level ones, so setup 0 uses rows 0 and 1 and
// setup 1 uses rows 2 and 3. Both setups must have been measured before CalculateRawPoints
// combines those rows.
void TVariableTrigAdjuster::PerformAdjust()
{
    const TVariableTrigAdjustSetup& setup = GetCurrentSetup();
    const std::size_t row = std::size_t(FSetupIndex) * 2;
    std::vector<TTimeStampedData> samples;
    double offset = 0;
    try {
        StartSynchronisation(setup.SineWave().Amplitude());
        // The offset found here is handed to PointAtEdge below, together with the samples, so both
        // must come from the same run.
        offset = Synchronise();
        // Comes after synchronisation and before the setup's levels are written, so the new levels
        // are applied from the disabled state and are in place before the measuring sine wave
        // starts.
        DisableTriggering();
        for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input)
            WriteLevels(input, setup.LowRegisterValue(), setup.HighRegisterValue());
        StartSineWave(setup.SineWave().Amplitude(), setup.SineWave().Frequency());
        samples = AcquireMultimeterSamples(setup.SineWave().MultimeterSampleCount());
    } catch (...) {
        // The measurement is stopped on the failure path too, then the original exception
        // continues to the caller. No voltages have been stored at this point, so the rows keep
        // their previous contents.
        StopMeasurement();
        throw;
    }
    StopMeasurement();
    for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input) {
        FCalculatedVoltages.at(row)[std::size_t(input)] = PointAtEdge(samples, input, false, offset).GetVoltageAtTrigger();
        FCalculatedVoltages.at(row + 1)[std::size_t(input)] = PointAtEdge(samples, input, true, offset).GetVoltageAtTrigger();
    }
}

// The result is indexed by input, then by level: 0 for low, 1 for high. Each entry holds the two
// calibration points for that level.
std::array<std::array<TVariableTrigRawPoints, 2>, VariableTriggerInputCount> TVariableTrigAdjuster::CalculateRawPoints() const
{
    // Must precede the dereferences below, because it is what rules out empty setups.
    if (!ValidateSetups(FSetups))
        throw core::Exception(QStringLiteral("Variable triggers adjuster tests configured wrong"));
    const TVariableTrigAdjustSetup& setup0 = *FSetups[0];
    const TVariableTrigAdjustSetup& setup1 = *FSetups[1];
    std::array<std::array<TVariableTrigRawPoints, 2>, VariableTriggerInputCount> points{};
    for (std::size_t input = 0; input < std::size_t(VariableTriggerInputCount); ++input) {
        // The low level pairs rows 0 and 2, the low voltages of setups 0 and 1, with the two low
        // registers. The high level below does the same with rows 1 and 3.
        points[input][0] = CalculateVariableTrigRawPoints(setup0.LowRegisterValue(), setup1.LowRegisterValue(),
                                                          FCalculatedVoltages[0][input], FCalculatedVoltages[2][input],
                                                          setup0, setup1);
        points[input][1] = CalculateVariableTrigRawPoints(setup0.HighRegisterValue(), setup1.HighRegisterValue(),
                                                          FCalculatedVoltages[1][input], FCalculatedVoltages[3][input],
                                                          setup0, setup1);
    }
    return points;
}

void TVariableTrigAdjuster::WriteRawPointsToDevice()
{
    // All points are calculated before the first write, so a point that is out of range throws
    // while the device still holds its old calibration points.
    const auto points = CalculateRawPoints();
    using velmora::network::vtmHighPass;
    using velmora::network::vtmLowPass;
    for (const velmora::network::TVariableTriggerDIMode mode : {vtmLowPass, vtmHighPass}) {
        // The low-pass mode carries the low level's points and the high-pass mode the high
        // level's, matching the second index of CalculateRawPoints.
        const std::size_t level = mode == vtmLowPass ? 0 : 1;
        for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input) {
            const TVariableTrigRawPoints& point = points[std::size_t(input)][level];
            // Point numbers on the device start at 1. A refusal ends the whole run, and points
            // already accepted stay written.
            if (!FDeviceTool.SetVariableCntRawPoint(std::uint32_t(input), mode, 1, point.Point1) ||
                !FDeviceTool.SetVariableCntRawPoint(std::uint32_t(input), mode, 2, point.Point2))
                throw core::Exception(QStringLiteral("Device adjustment failed: the %1 level's calibration points of "
                                                     "input %2 were refused")
                                          .arg(level == 0 ? QStringLiteral("low") : QStringLiteral("high"))
                                          .arg(input));
        }
    }
}

// Sends the voltages for which the raw points were calculated, so reference point n and raw point
// n describe the same voltage. Volts become whole millivolts: 1.5 V is sent as 1500, and 65.535 V
// is the largest value that fits.
void TVariableTrigAdjuster::WriteReferencePointsToDevice()
{
    for (std::int32_t point = 1; point <= 2; ++point) {
        const std::int64_t millivolts = core::Round(FSetups.at(std::size_t(point - 1))->ReferenceVoltage() * 1000);
        if (millivolts < 0 || millivolts > 65535)
            throw core::ERangeError(QStringLiteral("Range check error"));
        if (!FDeviceTool.SetVariableCntCalReferencePoint(point, std::uint16_t(millivolts)))
            throw core::Exception(
                QStringLiteral("Device adjustment failed: reference point %1 was refused").arg(point));
    }
}

// ---------------------------------------------------------------------------------------------

TVariableTrigChecker::TVariableTrigChecker(const QString& ASystemSerialNumber,
                                           std::vector<procedure::TVariableTriggerTest*> ATests,
                                           const TVariableTrigCheckSetups& ASetups, std::int32_t ARepeatCount)
    : FSystemSerialNumber(ASystemSerialNumber), FTests(std::move(ATests)), FSetups(ASetups),
      FRepeatCount(ARepeatCount), FCalculatedVoltages(std::size_t(std::max(ARepeatCount, 0)))
{
}

void TVariableTrigChecker::DisableTriggering()
{
    ApplyTriggerLevels(KDisabledLowVolts, KDisabledHighVolts);
    core::SleepMs(100);
}

void TVariableTrigChecker::SetSyncTriggerLevels()
{
    // Levels are passed in thousandths of a volt, as in ApplyTriggerLevels, so pin 0 gets 0 V and
    // 0.1 V here. The other pins are left alone.
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    marokin.BeginTarvikUpdate(FSystemSerialNumber);
    try {
        marokin.SetVariableTrigLevels(0, 0, 100);
    } catch (...) {
        // Each BeginTarvikUpdate is matched by one EndTarvikUpdate, whether setting the levels
        // succeeds or throws.
        marokin.EndTarvikUpdate(FSystemSerialNumber);
        throw;
    }
    marokin.EndTarvikUpdate(FSystemSerialNumber);
}

// Takes volts and passes thousandths, so 2.5 becomes 2500. All pins are set inside a single
// begin/end pair, which is closed on failure as well.
void TVariableTrigChecker::ApplyTriggerLevels(double ALow, double AHigh)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    marokin.BeginTarvikUpdate(FSystemSerialNumber);
    try {
        for (std::uint32_t pin = 0; pin < std::uint32_t(VariableTriggerInputCount); ++pin)
            marokin.SetVariableTrigLevels(pin, ALow * 1000, AHigh * 1000);
    } catch (...) {
        marokin.EndTarvikUpdate(FSystemSerialNumber);
        throw;
    }
    marokin.EndTarvikUpdate(FSystemSerialNumber);
}

bool TVariableTrigChecker::ValidateSetups(const TVariableTrigCheckSetups& ASetups, std::int32_t ARepeatCount)
{
    if (ASetups.empty() || ARepeatCount <= 0)
        return false;
    for (const std::unique_ptr<TVariableTrigCheckSetup>& setup : ASetups) {
        if (!setup)
            return false;
        const double amplitude = setup->SineWave().Amplitude();
        // Written as a negated comparison so that a NaN level or amplitude fails too. Both levels
        // must lie strictly below the sine peak.
        if (!(setup->SetTriggerLow() < amplitude && setup->SetTriggerHigh() < amplitude))
            return false;
    }
    return true;
}

// Only the index is checked here. Empty entries are ruled out by ValidateSetups, so the setups
// need to have passed it first.
const TVariableTrigCheckSetup& TVariableTrigChecker::GetCurrentSetup() const
{
    if (FSetupIndex < 0 || FSetupIndex >= std::int32_t(FSetups.size()))
        throw core::Exception(QStringLiteral("List index out of bounds (%1)").arg(FSetupIndex));
    return *FSetups[std::size_t(FSetupIndex)];
}

// Gives writable access in the order round, edge, input, where edge 0 is the low level and edge 1
// the high. Each index is bounds-checked and throws when out of range.
instruments::TVariableTriggerUncertPoint& TVariableTrigChecker::CalculatedVoltage(std::int32_t ARound, std::int32_t AEdge,
                                                                               std::int32_t AInput)
{
    return FCalculatedVoltages.at(std::size_t(ARound)).at(std::size_t(AEdge)).at(std::size_t(AInput));
}

// Repeats the complete measurement, synchronisation included, for every round, so each round's
// samples are evaluated with their own offset. Tests are filled in only after the last round; an
// exception in any round leaves them untouched.
void TVariableTrigChecker::PerformCheck()
{
    const TVariableTrigCheckSetup& setup = GetCurrentSetup();
    for (std::int32_t round = 0; round < FRepeatCount; ++round) {
        std::vector<TTimeStampedData> samples;
        double offset = 0;
        try {
            StartSynchronisation(setup.SineWave().Amplitude());
            offset = Synchronise();
            DisableTriggering();
            ApplyTriggerLevels(setup.SetTriggerLow(), setup.SetTriggerHigh());
            StartSineWave(setup.SineWave().Amplitude(), setup.SineWave().Frequency());
            samples = AcquireMultimeterSamples(setup.SineWave().MultimeterSampleCount());
        } catch (...) {
            StopMeasurement();
            throw;
        }
        StopMeasurement();
        for (std::int32_t edge = 0; edge < 2; ++edge)
            for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input)
                CalculatedVoltage(round, edge, input) = PointAtEdge(samples, input, edge == 1, offset);
    }
    FinishTests(setup);
}

// Uses up one test per edge and input: first the low level of all inputs, then the high level.
// FTestIndex carries on between calls, so the test list must follow the order in which setups are
// checked, with low before high inside each setup.
void TVariableTrigChecker::FinishTests(const TVariableTrigCheckSetup& ASetup)
{
    for (std::int32_t edge = 0; edge < 2; ++edge) {
        for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input) {
            if (FTestIndex >= std::int32_t(FTests.size()))
                throw core::ERangeError(QStringLiteral("Range check error"));
            procedure::TVariableTriggerTest& test = *FTests[std::size_t(FTestIndex++)];
            std::vector<instruments::TVariableTriggerUncertPoint> points;
            double sum = 0;
            for (std::int32_t round = 0; round < FRepeatCount; ++round) {
                // The single points are kept for the uncertainty calculation, while their sum
                // gives the mean. Two rounds at 2.48 V and 2.52 V report 2.50 V.
                points.push_back(CalculatedVoltage(round, edge, input));
                sum += points.back().GetVoltageAtTrigger();
            }
            // Needs a repeat count above zero, which ValidateSetups demands.
            const double measured = sum / FRepeatCount;
            const bool low = edge == 0;
            test.SetReportDescriptionColName(QStringLiteral("VariableTrigger"));
            // Has to be set before the finishing call below, which reads it back as the nominal
            // value for the tolerance percentage.
            test.SetTrigger = low ? ASetup.SetTriggerLow() : ASetup.SetTriggerHigh();
            NameVariableTriggerTest(test, DiChannelName(input), low ? QStringLiteral("Low") : QStringLiteral("High"));
            test.SetLimit(NonAdjustedLimit);
            test.TriggerAt = measured;
            test.SetUncertainty(test.CalculateUncertainty(points, ASetup.SineWave().Amplitude()));
            test.FinishVariableCounterTest(test.GetPercentageOfTolerance(measured, test.SetTrigger));
        }
    }
}

// Splits a name such as "DI 1/Pin 3" into channel "DI 1" and pin "Pin 3", and with level "Low"
// builds the XML name "DI1.Pin3.Low". A name without exactly one slash stays whole as the channel
// name, and the pin and XML names are not touched.
void NameVariableTriggerTest(procedure::TVariableTriggerTest& ATest, const QString& AChannelName,
                             const QString& ALevelType)
{
    ATest.ChannelName = AChannelName;
    ATest.LevelType = ALevelType;
    const QStringList parts = AChannelName.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return;
    ATest.ChannelName = parts[0];
    ATest.PinName = parts[1];
    // Spaces are removed from copies, so the names stored in the test keep theirs.
    QString channel = parts[0];
    QString pin = parts[1];
    channel.remove(QLatin1Char(' '));
    pin.remove(QLatin1Char(' '));
    ATest.SetXMLName(channel + QLatin1Char('.') + pin + QLatin1Char('.') + ALevelType);
}

} // namespace velmora::families::network
