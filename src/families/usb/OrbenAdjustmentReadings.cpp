// The adjustment readings of the two-path supply modules: visiting the finished tests and the
// value rules of the amplifier record's calibration fields.
#include "families/usb/OrbenAdjustmentReadings.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Exception.h"
#include "families/usb/OrbenModule.h"
#include "families/usb/OrbenStoredValues.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velmora::families::usb {

namespace {

// The single-precision value of a finite result inside its range; nullopt otherwise.
std::optional<float> OrbenSingle(double AValue)
{
    // The range is tested before the cast because converting a double beyond the float range, such
    // as 1e39, is undefined. Zero passes, so callers that divide by the result test for it
    // themselves.
    if (!std::isfinite(AValue) || std::fabs(AValue) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(AValue);
}

// A reading of a measured value: none when it is not a number (a reading that got no samples).
TOrbenReading OrbenMeasured(double AValue)
{
    // Infinite values also become an empty reading, so whatever a reading holds is finite.
    return std::isfinite(AValue) ? TOrbenReading(AValue) : std::nullopt;
}

} // namespace

// Tests presence, not value: a reading of 0.0 counts as read.
bool OrbenAllRead(std::initializer_list<TOrbenReading> AReadings)
{
    return std::all_of(AReadings.begin(), AReadings.end(), [](const TOrbenReading& AReading) { return AReading.has_value(); });
}

bool OrbenPairComputableOrLogged(const procedure::TDeviceModule& AModule, const procedure::TSingleTest& ATest,
                                 const procedure::TAnalogMeasGroup& AGroup, const core::TExtendedLogData& ALogData)
{
    // Each point is checked on its own. An empty group passes this step, which leaves the decision
    // to the gain and offset below.
    const bool measured = std::all_of(AGroup.SingleMeasurements.begin(), AGroup.SingleMeasurements.end(),
                                      [](const procedure::TASingleMeasurement& APoint) {
                                          return std::isfinite(APoint.MeasuredValue);
                                      });
    // The gain is compared with zero after narrowing to float, so a tiny value such as 1e-50,
    // which becomes 0 in single precision, is refused as well.
    const std::optional<float> gain = OrbenSingle(AGroup.CalculateGain(false));
    if (measured && gain && *gain != 0.0f && OrbenSingle(AGroup.CalculateOffset()))
        return true;
    // The range appears in the message only for tests that have one. The channel is shown counting
    // from 1, so index 0 reads as channel 1.
    const auto* ranged = dynamic_cast<const procedure::TSRRangeTest*>(&ATest);
    const QString range = ranged != nullptr ? QStringLiteral(" range %1").arg(ranged->RangeIndex()) : QString();
    core::LogProcedureWarn(ALogData, QStringLiteral("%1 channel %2%3: no valid gain; the stored values are kept.")
                                         .arg(AModule.SerialNumber())
                                         .arg(ATest.ModuleChIndex() + 1)
                                         .arg(range));
    return false;
}

bool OrbenPairComputableOrLogged(const procedure::TDeviceModule& AModule,
                                 const procedure::TAnalogMeasurementGroupTest& ATest,
                                 const core::TExtendedLogData& ALogData)
{
    return OrbenPairComputableOrLogged(AModule, ATest, ATest.MeasGroup(), ALogData);
}

// Returns the double unchanged and only proves that it fits a float, so the caller's later cast is
// defined. AWhat names the computed field in the error text.
double OrbenFinite(double AValue, const char* AWhat)
{
    if (!OrbenSingle(AValue))
        throw core::EInvalidOp(QStringLiteral("Invalid floating point operation computing %1").arg(QLatin1String(AWhat)));
    return AValue;
}

// Fits y = k * x + o through two points. With Y values 2 and 1 and X values 1.9 and 0.9, k is 1
// and o is 0.1; numerator 1 and divisor 1 then pass 1 and 10000 to OrbenRound16.
void OrbenLineValues16(double AY0, double AY1, double AX0, double AX1, double ANumerator, double ADivisor,
                       std::int16_t AFallback, std::int16_t& AFactor, std::int16_t& AOffset)
{
    const double k = (AY0 - AY1) / (AX0 - AX1);
    const double o = AY0 - k * AX0;
    const std::optional<std::int16_t> factor = OrbenRound16(ANumerator / k);
    const std::optional<std::int16_t> off = OrbenRound16(o * 100000 / ADivisor);
    // Factor and offset belong together: if either has no 16-bit value, both are replaced, the
    // factor by the fallback and the offset by 0.
    AFactor = factor && off ? *factor : AFallback;
    AOffset = factor && off ? *off : std::int16_t{0};
}

// The results satisfy (reading + offset) * factor = reference / divisor. References 2 and 10 with
// divisor 1 and readings 2.1 and 10.1 give factor 1 and offset -0.1. Equal readings leave no
// finite factor and raise core::EInvalidOp.
void OrbenExcitationCurrentValues(double ALowReference, double AHighReference, double ALowReading, double AHighReading,
                                  double ADivisor, bool AOffsetAtHigh, float& AFactor, float& AOffset)
{
    const auto factor = static_cast<float>(
        OrbenFinite(((AHighReference - ALowReference) / ADivisor) / (AHighReading - ALowReading), "ExcmAFactor"));
    AFactor = factor;
    // Works with the factor already rounded to float, so the offset fits the value that is stored.
    // Both ends lie on the same line, so the choice of end changes the result only by rounding.
    const double offset = AOffsetAtHigh ? (AHighReference / ADivisor) / static_cast<double>(factor) - AHighReading
                                        : (ALowReference / ADivisor) / static_cast<double>(factor) - ALowReading;
    AOffset = static_cast<float>(OrbenFinite(offset, "ExcmAOffset"));
}

// Same relation as for the excitation current, but a result that cannot be computed gives neutral
// values instead of an exception. Span 10, low reference 2 and readings 5.5 and 0.5 give factor 2
// and offset 0.5: (0.5 + 0.5) * 2 = 2.
void OrbenTwoPointValues(double ASpan, double ALowReference, double AHighReading, double ALowReading, float& AFactor,
                         float& AOffset)
{
    const std::optional<float> factor = OrbenSingle(ASpan / (AHighReading - ALowReading));
    // A factor of zero, as from a span of 0, would make the offset a division by zero, so it
    // counts as no result.
    const std::optional<float> off =
        factor && *factor != 0.0f
            ? OrbenSingle((ALowReference - ALowReading * static_cast<double>(*factor)) / static_cast<double>(*factor))
            : std::nullopt;
    // The factor depends on the offset being valid too, so a new factor is not combined with a
    // default offset.
    AFactor = off ? *factor : 1.0f;
    AOffset = off ? *off : 0.0f;
}

// An exact comparison: 1.0 is point 1 and any other reference is point 0, so the result always
// fits the two-point arrays.
std::size_t OrbenStrainVoltagePoint(double AReference)
{
    return AReference == 1.0 ? 1 : 0;
}

// Here 5.0 V is point 0 and any other excitation is point 1.
std::size_t OrbenStrainBridgePoint(const procedure::TBridgeResistanceTest& ATest)
{
    return ATest.ExcitationV == 5.0 ? 0 : 1;
}

// ---- TOrbenNotFinishedLog

TOrbenNotFinishedLog::TOrbenNotFinishedLog(const TOrbenModule& AModule, QString AUnit, QString AClass)
    : FModule(AModule), FUnit(std::move(AUnit)), FClass(std::move(AClass))
{
}

// Only writes the log line. Keeping the stored values is up to the caller, which must skip its
// assignment.
void TOrbenNotFinishedLog::Warn(const QString& AWhat) const
{
    core::LogProcedureWarn(core::TExtendedLogData::Create(FUnit, FClass, QStringLiteral("StoreAdjustmentResults")),
                           QStringLiteral("Module=%1 Index=%2: %3 not finished; the stored values stay")
                               .arg(FModule.ModuleName(), FModule.LongIdx(), AWhat));
}

bool TOrbenNotFinishedLog::PairComputable(const procedure::TAnalogMeasurementGroupTest& ATest) const
{
    return OrbenPairComputableOrLogged(
        FModule, ATest, core::TExtendedLogData::Create(FUnit, FClass, QStringLiteral("StoreAdjustmentResults")));
}

// ---- TOrbenAdjustmentReadings

TOrbenAdjustmentReadings::TOrbenAdjustmentReadings(TOrbenAdjustmentRules ARules, const TTestList& ATests,
                                                   const amplifiers::TKVAmplStatus& AStatus, TOrbenNotFinishedLog ALog)
    : FRules(std::move(ARules)), FLog(std::move(ALog))
{
    // All readings are gathered here, so the Store methods work on a fixed set. Tests are visited
    // in list order, and a later test replaces an earlier one that fills the same slot.
    for (const auto& item : ATests)
        if (item->TestStatus() == procedure::tsDone)
            Collect(*item, AStatus);
}

// Sorts one finished test by group and type into its slot. The FHave flags are set even when the
// value is unusable, which lets the Store methods tell a kind of test that did not finish, where
// they stay silent, from an incomplete set, where they warn.
void TOrbenAdjustmentReadings::Collect(const procedure::TSingleTest& ATest, const amplifiers::TKVAmplStatus& AStatus)
{
    if (ATest.TestGroupType() == procedure::tgAI) {
        const auto* test = dynamic_cast<const procedure::TAnalogMeasurementGroupTest*>(&ATest);
        if (test == nullptr)
            return;
        const std::int32_t r = test->RangeIndex();
        // Path index 0 is the Bivane path and 1 the other; the record's arrays use the same order.
        const std::size_t p = test->Bivane() ? 0 : 1;
        if (test->SampleRate() == FRules.AIRate) {
            // The index is checked before it reaches the fixed-size arrays. A range outside them
            // raises rather than being dropped.
            if (r < 0 || r >= static_cast<std::int32_t>(FGain.size()))
                throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(r));
            // One decision covers gain and offset, so both are present or both empty. An unusable
            // test also clears what an earlier test left in this slot.
            const bool usable = FLog.PairComputable(*test);
            const auto ri = static_cast<std::size_t>(r);
            FGain[ri][p] = usable ? TOrbenReading(test->MeasGroup().CalculateGain(false)) : std::nullopt;
            FOffset[ri][p] = usable ? TOrbenReading(test->MeasGroup().CalculateOffset()) : std::nullopt;
            FHaveAI = true;
        } else if (r == 0) {
            // A rate other than AIRate matters only on range 0, where its gain becomes the
            // numerator of the sample-rate ratio in StoreAIPath. On other ranges such tests are
            // ignored.
            FRateGain[p] =
                FLog.PairComputable(*test) ? TOrbenReading(test->MeasGroup().CalculateGain(false)) : std::nullopt;
            FHaveAI = true;
        }
    } else if (ATest.TestGroupType() == procedure::tgExcitation) {
        if (const auto* voltage = dynamic_cast<const procedure::TExcitationVoltageTest*>(&ATest)) {
            // VoltagePoint is called without a check, so the rules must supply it when excitation
            // voltage tests are present, and it must return 0 or 1.
            const std::size_t point = FRules.VoltagePoint(voltage->Reference);
            FExcitation[point] = {voltage->Reference, OrbenMeasured(voltage->MeasuredValue)};
            FHaveExcitation = true;
            if (voltage->InternalCheckEnabled) {
                // Filed under the same point as the external reading, because StoreInternalCheck
                // pairs the two by index.
                FInternal[point] = OrbenMeasured(voltage->InternalCheck().MeasuredValue);
                FHaveInternal = true;
            }
        } else if (const auto* amps = dynamic_cast<const procedure::TExcitationCurrentTest*>(&ATest)) {
            if (!FRules.CurrentPoints)
                return;
            // The first matching point takes the reading. A reference that matches none is dropped
            // without a warning.
            for (std::size_t i = 0; i < FRules.CurrentPoints->size(); ++i)
                if (OrbenSameValue(amps->Reference, (*FRules.CurrentPoints)[i])) {
                    FCurrent[i] = {amps->Reference, OrbenMeasured(amps->MeasuredValue)};
                    FHaveCurrent = true;
                    break;
                }
        } else if (const auto* supply = dynamic_cast<const procedure::TIEPECurrentTest*>(&ATest)) {
            if (FRules.IEPEPoint == nullptr)
                return;
            FIEPE[FRules.IEPEPoint(supply->Reference)] = {supply->Reference, OrbenMeasured(supply->MeasuredValue)};
            FHaveIEPE = true;
        }
    } else if (ATest.TestGroupType() == procedure::tgBridge) {
        if (const auto* bridge = dynamic_cast<const procedure::TBridgeResistanceTest*>(&ATest)) {
            const std::size_t point = FRules.BridgePoint(*bridge);
            FMeasuredCurrent[point] = OrbenMeasured(bridge->MeasuredCurrent);
            // The load resistance is taken from the status while collecting, so a later change to
            // the record does not alter this value.
            FRealCurrent[point] = OrbenMeasured(bridge->CalculateRealCurrent(AStatus.ExcInternalLoadResistance()));
            FHaveBridge = true;
        }
    } else if (FRules.OtherTest) {
        FRules.OtherTest(ATest);
    }
}

// Each range is stored on its own: one incomplete range is logged and keeps its old values while
// the others are updated.
void TOrbenAdjustmentReadings::StoreAIPath(devices::TKVAmplStatusStruc& ARecord, std::size_t APath) const
{
    if (!FHaveAI)
        return;
    for (std::size_t r = 0; r < FGain.size(); ++r) {
        if (OrbenAllRead({FGain[r][APath], FOffset[r][APath]})) {
            ARecord.RFactor[r][APath] = static_cast<float>(*FGain[r][APath]);
            ARecord.ROffset[r][APath] = static_cast<float>(*FOffset[r][APath]);
        } else {
            FLog.Warn(QStringLiteral("AI range %1 path %2 at %3 S/s").arg(r).arg(APath).arg(FRules.AIRate));
        }
    }
    // The ratio compares the gain at the other rate with that at AIRate, so 1.002 against 1.000
    // stores 1.002. PairComputable has already refused a zero gain, so the divisor is not zero.
    if (OrbenAllRead({FRateGain[APath], FGain[0][APath]}))
        ARecord.RSRDif[APath] = static_cast<float>(OrbenFinite(*FRateGain[APath] / *FGain[0][APath], "RSRDif"));
    else
        FLog.Warn(QStringLiteral("AI range 0 path %1 sample-rate gain").arg(APath));
}

void TOrbenAdjustmentReadings::StoreExcitationVoltage(devices::TKVAmplStatusStruc& ARecord, std::size_t ALowPoint,
                                                      std::optional<double> ASpan, const QString& AMissing) const
{
    if (!FHaveExcitation)
        return;
    // ALowPoint must be 0 or 1, as the other point is found by subtraction. With
    // OrbenStrainVoltagePoint as the rule, the 1.0 reference sits at point 1, so 1 would be the
    // low point there.
    const TPoint& low = FExcitation[ALowPoint];
    const TPoint& high = FExcitation[1 - ALowPoint];
    if (!OrbenAllRead({FExcitation[0].Reading, FExcitation[1].Reading})) {
        FLog.Warn(AMissing);
        return;
    }
    // Without a given span the difference of the two test references is used.
    OrbenTwoPointValues(ASpan.value_or(high.Reference - low.Reference), low.Reference, *high.Reading, *low.Reading,
                        ARecord.ExcVFactor[0], ARecord.ExcVOffset[0]);
}

void TOrbenAdjustmentReadings::StoreInternalCheck(devices::TKVAmplStatusStruc& ARecord) const
{
    if (!FHaveInternal)
        return;
    const auto& e = FExcitation;
    if (!OrbenAllRead({e[0].Reading, e[1].Reading, FInternal[0], FInternal[1]})) {
        FLog.Warn(QStringLiteral("Excitation voltage internal check"));
        return;
    }
    // The internal readings are the X values and the external ones the Y values, so the line
    // corrects the device's own measurement. If it cannot be expressed in 16 bits, factor 1000 and
    // offset 0 are stored.
    OrbenLineValues16(*e[0].Reading, *e[1].Reading, *FInternal[0], *FInternal[1], 1.0, 1, 1000, ARecord.BRVolFactor[0],
                      ARecord.BRVolOffset[0]);
}

void TOrbenAdjustmentReadings::StoreExcitationCurrent(devices::TKVAmplStatusStruc& ARecord, std::size_t ARange,
                                                      TOrbenCurrentRule ARule) const
{
    if (!FHaveCurrent)
        return;
    // Range 0 is computed from current points 2 and 3 with divisor 10, any other range from points
    // 0 and 1 with divisor 1. The order of CurrentPoints in the rules must follow this.
    const std::size_t lowIndex = ARange == 0 ? 2 : 0;
    const std::size_t highIndex = ARange == 0 ? 3 : 1;
    const TPoint& low = FCurrent[lowIndex];
    const TPoint& high = FCurrent[highIndex];
    if (!OrbenAllRead({low.Reading, high.Reading})) {
        FLog.Warn(QStringLiteral("Excitation current range %1").arg(ARange));
        return;
    }
    // The rule picks two things together: the nominal points with the offset taken at the low end,
    // or the tests' own references with the offset taken at the high end. CurrentPoints can be
    // dereferenced because Collect sets FHaveCurrent only when it exists.
    const bool points = ARule == ocrAdjustmentPointsLowOffset;
    OrbenExcitationCurrentValues(points ? (*FRules.CurrentPoints)[lowIndex] : low.Reference,
                                 points ? (*FRules.CurrentPoints)[highIndex] : high.Reference, *low.Reading,
                                 *high.Reading, ARange == 0 ? 10 : 1, !points, ARecord.ExcmAFactor[0][ARange],
                                 ARecord.ExcmAOffset[0][ARange]);
}

void TOrbenAdjustmentReadings::StoreIEPECurrent(devices::TKVAmplStatusStruc& ARecord, const QString& AMissing) const
{
    if (!FHaveIEPE)
        return;
    if (!OrbenAllRead({FIEPE[0].Reading, FIEPE[1].Reading})) {
        FLog.Warn(AMissing);
        return;
    }
    // Point 0 serves as the low end and point 1 as the high end. Equal readings do not raise here
    // but store factor 1 and offset 0.
    OrbenTwoPointValues(FIEPE[1].Reference - FIEPE[0].Reference, FIEPE[0].Reference, *FIEPE[1].Reading,
                        *FIEPE[0].Reading, ARecord.ExcIEPEmAFactor[0][0], ARecord.ExcIEPEmAOffset[0][0]);
}

void TOrbenAdjustmentReadings::StoreBridgeResistance(devices::TKVAmplStatusStruc& ARecord, double ADivisor,
                                                     const QString& AMissing) const
{
    if (!FHaveBridge)
        return;
    const auto& m = FMeasuredCurrent;
    const auto& r = FRealCurrent;
    if (!OrbenAllRead({m[0], m[1], r[0], r[1]})) {
        FLog.Warn(AMissing);
        return;
    }
    // Maps the measured current to the calculated real current. The factor is 10 / k, and an
    // offset o of 0.01 with divisor 10 gives 0.01 * 100000 / 10 = 100. The fallback is factor
    // 10000 with offset 0.
    OrbenLineValues16(*r[0], *r[1], *m[0], *m[1], 10.0, ADivisor, 10000, ARecord.BRCurrentFactor[0],
                      ARecord.BRCurrentOffset[0]);
}

} // namespace velmora::families::usb
