// The X-series strain-gauge and universal modules (STGS8, UNI8, UNI4): constant tables, plans,
// write-backs and the universal module's hardware-version change.
#include "families/network/PelmirXModules.h"

#include "core/MessageDialogUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "core/VelmoraUtils.h"
#include "core/runtime/RangeCheck.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "network/records/PelmirXCalibrationStructUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <optional>

namespace velmora::families::network {

using velmora::network::TSingleGainOffset;

namespace {

// Stands in as the typical noise-floor figure when a module has no table entry for the asked range
// and rate. The GetNoiseFloorSpec methods set it first and overwrite it on a match.
constexpr double XBNoFigure = 999;
const QString XBOhmSign = QString(QChar(0x03A9));

// The array is taken by reference so that its length comes from the type and cannot drift from the
// table. A negative or too large index gives 0.0 instead of a read past the end: index 3 of the
// three STGS8 ranges yields 0.0.
template <std::size_t N>
double XBTableAt(const double (&ATable)[N], std::int32_t AIndex)
{
    return AIndex >= 0 && static_cast<std::size_t>(AIndex) < N ? ATable[AIndex] : 0.0;
}

bool XBIsDone(const procedure::TSingleTest& ATest) { return ATest.TestStatus() == procedure::tsDone; }

// Narrows a fit's doubles to the floats that the calibration records hold. A double that is finite
// can stop being so here, which is why the STGS8 write-back checks the finished pair and not the
// fit.
TSingleGainOffset XBPair(double AGain, double AOffset)
{
    return TSingleGainOffset{static_cast<float>(AGain), static_cast<float>(AOffset)};
}

bool XBFinitePair(const TSingleGainOffset& APair) { return std::isfinite(APair.Gain) && std::isfinite(APair.Offset); }

// Gives for 240 the text "Excitation sense monitoring (240 Ω)". The sign is joined on as a QString
// rather than put into the format string, so asprintf handles plain ASCII alone.
QString XBMonitoringName(double AResistance)
{
    return QString::asprintf("Excitation sense monitoring (%.0f ", AResistance) + XBOhmSign + QStringLiteral(")");
}

// Adds the voltage for plans that run one load at several voltages, where the load alone would
// give two tests the same name: 700 and 15 end in "(700 Ω, 15 V)".
QString XBMonitoringName(double AResistance, double AExcitation)
{
    return QString::asprintf("Excitation sense monitoring (%.0f ", AResistance) + XBOhmSign
           + QString::asprintf(", %.0f V)", AExcitation);
}

// ---- STGS8

constexpr double XBSTGSRanges[] = {1.0, 0.1, 0.02};
// Expected adjustment gains, in the same order as the range table above. InitAdjustmentGainLimits
// picks one by range index, so a range added there needs an entry here as well.
constexpr float XBSTGSGains[] = {1.106f, 1.228f, 1.227f};
constexpr double XBSTGSShuntResistance = 100000;
// Each row is one common-mode test: range index, frequency and the typical figure to compare with.
// AddCMRChecks walks the rows as they stand, so a new row becomes a new test on each channel.
constexpr struct {
    std::int32_t Range;
    double Frequency;
    double Typical;
} XBSTGSCMR[] = {{0, 400, 77}, {0, 1000, 76}, {1, 400, 89}, {1, 1000, 82}, {2, 400, 90}, {2, 1000, 83}};

// ---- UNI8 / UNI4

constexpr double XBUNI8NewRanges[] = {100, 10, 5, 1, 0.1};
// The older hardware lacks the range of 5, so from index 2 on the same index means different
// ranges: index 2 is 5 in the table above but 1 here. Range indexes must therefore be read
// together with IsNewHW.
constexpr double XBUNI8OldRanges[] = {100, 10, 1, 0.1};
constexpr float XBUNI8NewGains[] = {1.09f, 1.09f, 1.09f, 1.05f, 1.31f};
constexpr float XBUNI8OldGains[] = {1.09f, 1.09f, 1.05f, 1.31f};
// Expected gains for shunt ranges 0 and 1, shared by UNI8 and UNI4. Their InitAdjustmentGainLimits
// methods allow 0.2 to either side.
constexpr float XBUNIShuntGains[] = {1.11f, 1.39f};
constexpr double XBUNIShuntCurrents[] = {20, 2};
// The low and high adjustment points of excitation current ranges 0 to 2. XBAddExcitationCurrents
// builds the tests from these two tables and XBFillUNIRecord finds them again by exact comparison,
// so both must keep using the same constants.
constexpr double XBUNICurrentLow[] = {26, 2, 0.015};
constexpr double XBUNICurrentHigh[] = {95, 18, 0.95};
// Typical noise figures by sample rate, with one column per range index. The old hardware's
// columns are the new ones without index 2, in line with the range of 5 that it lacks.
constexpr struct {
    std::int32_t Rate;
    double New[5];
    double Old[4];
} XBUNI8Noise[] = {{200000, {104, 104, 104, 102, 86}, {104, 104, 102, 86}},
                 {10000, {115, 115, 115, 114, 99}, {115, 115, 114, 99}},
                 {1000, {125, 125, 125, 124, 108}, {125, 125, 124, 108}},
                 {100, {131, 132, 132, 131, 117}, {131, 132, 131, 117}}};
// One input level with its typical figures. The three columns follow XBUNICMRFrequencies, and
// XBAddUNICMRRow walks both with one index, so their order and length must change together.
struct XBTUNICMRRow {
    double InV;
    double Typical[3]; // 50, 400, 1000 Hz
};
constexpr double XBUNICMRFrequencies[] = {50, 400, 1000};
constexpr XBTUNICMRRow XBUNI8CMR63 = {63, {85, 69, 60}};
constexpr XBTUNICMRRow XBUNI8CMR6 = {6.3, {85, 85, 85}};
constexpr XBTUNICMRRow XBUNI8CMR3 = {3.15, {80, 80, 80}};
constexpr XBTUNICMRRow XBUNICMR06 = {0.63, {105, 105, 102}};
constexpr XBTUNICMRRow XBUNI4CMR63 = {63, {81, 63, 55}};
// The check's excitation-current tolerances (relative, absolute) by current range.
constexpr double XBUNI8CurrentErrors[3][2] = {{0.2, 0.04}, {0.15, 0.002}, {0.01, 0.0005}};
constexpr double XBUNI4CurrentErrors[3][2] = {{0.01, 0.04}, {0.15, 0.002}, {0.2, 0.0005}};
constexpr double XBUNIIEPEChecks[] = {4, 8, 12, 16, 20};
constexpr double XBUNI4IEPECurrents[] = {2, 4, 8, 12, 16, 20};
constexpr double XBUNI4Ranges[] = {100, 10, 1, 0.1};
constexpr float XBUNI4Gains[] = {1.09f, 1.09f, 1.05f, 1.31f};
// FillSampleRateLists adds the rates in this order, and the check plan runs all ranges at the
// first two entries of the list but range 0 alone at the rest. Reordering the rates therefore
// changes which tests are planned.
constexpr std::int32_t XBUNI4Rates[] = {500000, 100000, 10000, 1000, 100};
// One row per rate in XBUNI4Rates, with the columns in the order of XBUNI4Ranges. A rate without a
// row here would be reported with XBNoFigure.
constexpr struct {
    std::int32_t Rate;
    double Typical[4];
} XBUNI4Noise[] = {{500000, {99, 103, 99, 81}},
                 {100000, {108, 109, 106, 90}},
                 {10000, {117, 118, 116, 99}},
                 {1000, {127, 128, 125, 108}},
                 {100, {135, 137, 134, 116}}};
// The firmware version from which IsFirmwareForNewHW counts a UNI8 as running firmware for the
// newer hardware.
const QString XBUNINewHWFirmware = QStringLiteral("0.0.0.64");

// Gives "20mA" for 0 and "2mA" for 1. The index is not checked, so callers must stay within those
// two values, as the loop in XBAddShuntTests does.
QString XBShuntRangeName(std::int32_t AShunt) { return QString::number(XBUNIShuntCurrents[AShunt]) + QStringLiteral("mA"); }

// The CMR trim of a universal module: nine references 0 .. 255.
void XBAddCMRTrim(TPelmirXTestModule& AModule, std::int32_t AChIndex)
{
    auto& test = AModule.AddCMRPolynomialSetTest(0, 10000, 30, 10);
    test.WithInputType(0).WithMeasureTime(300).WithTestWaitTime(200);
    test.SetIndex(0);
    test.SetModuleChIndex(AChIndex);
    // The limits are the ends of the reference series added below. If the series is changed, these
    // two have to follow it.
    test.Measurements().MinReference = 0;
    test.Measurements().MaxReference = 255;
    // The step is 255 / 8, and truncation gives 0, 31, 63, 95, 127, 159, 191, 223 and 255. The
    // step has an exact binary form, so the last product is exactly 255 and is not cut down to
    // 254.
    for (std::int32_t k = 0; k <= 8; ++k)
        test.Measurements().Add(static_cast<std::int32_t>(std::trunc(k * 31.875)));
}

// Adds three checks at one input level, one per frequency, with the frequency and its typical
// figure taken from the same position of their tables.
void XBAddUNICMRRow(TPelmirXTestModule& AModule, std::int32_t AChIndex, std::int32_t ARange, const XBTUNICMRRow& ARow)
{
    for (int i = 0; i < 3; ++i) {
        auto& test = AModule.AddCMRCheckTest(ARange, 10000, ARow.InV, XBUNICMRFrequencies[i]);
        test.WithInputType(0);
        test.TypicalCMR = ARow.Typical[i];
        test.MaxErr = 3;
        test.SetModuleChIndex(AChIndex);
    }
}

// The readings a universal module's write-back collects for one channel.
struct XBTUNIChannelReadings {
    // The three flags say that a finished test of that kind was seen, whether or not its points
    // make a fit. They decide if a fit is tried at all, so a kind that was never run leaves the
    // record alone and writes no log entry.
    bool Excitation = false;
    bool Current = false;
    bool Monitoring = false;
    // Slot 0 holds the point whose reference is above 10 and slot 1 the other one. With the
    // planned 23 V and 1 V tests that is 23 V in slot 0 and 1 V in slot 1.
    std::optional<TPelmirXPoint> Unipolar[2];
    std::optional<TPelmirXPoint> Bipolar[2];
    // The first index is the current range 0 to 2. The second is 0 for the point from
    // XBUNICurrentLow and 1 for the one from XBUNICurrentHigh.
    std::optional<TPelmirXPoint> ExcCurrent[3][2];
    std::optional<TPelmirXPoint> Sense[2]; // (excitation, sense voltage)
    std::optional<TPelmirXPoint> SenseCurrent[2]; // (sense voltage / 700, current)
};

// The universal modules' write-back: the finished tests of the module into the record; fits
// that cannot be made keep the stored values. With AModuleFlags a kind of test seen on any
// channel refits that kind on every channel (the 8-channel module), else per channel.
template <class TRecord>
void XBFillUNIRecord(TPelmirXTestModule& AModule, TRecord& ARecord, std::int32_t AAIRate, bool AFastCorrection,
                   bool AModuleFlags)
{
    // The work runs in three steps: store what needs one test alone and collect the points of the
    // rest, then work out the fast-rate correction, then fit the collected points. The correction
    // reads gains that the first step has stored, so it cannot move ahead of it.
    const std::int32_t channels = AModule.GetChannelCount();
    std::vector<XBTUNIChannelReadings> readings(static_cast<std::size_t>(channels));
    for (const auto& single : AModule.Tests()) {
        // Tests that did not finish are passed over, so whatever the record already holds for them
        // survives the write-back.
        if (!XBIsDone(*single))
            continue;
        const std::int32_t ch = single->ModuleChIndex();
        // The channel index is used on the readings vector right after this, so a test outside the
        // module's channels has to be dropped first.
        if (ch < 0 || ch >= channels)
            continue;
        XBTUNIChannelReadings& r = readings[static_cast<std::size_t>(ch)];
        if (const auto* ai = dynamic_cast<const procedure::TAITest*>(single.get())) {
            // Only readings at the adjustment rate become a range's stored pair. The UNI8 plan
            // also measures range 0 at 200000, and without this test that reading could be stored
            // as the range's normal gain.
            if (ai->SampleRate() != AAIRate)
                continue;
            float gain = 1;
            float offset = 0;
            // On failure nothing is written, so the stored pair stays, and the log says which one.
            // The log counts channels from 1 while the range keeps its index from 0.
            if (TPelmirXTestModule::AIGainOffset(*ai, gain, offset))
                ARecord.SetAnalogIn(ch, ai->RangeIndex(), TSingleGainOffset{gain, offset});
            else
                AModule.LogKept(QStringLiteral("channel %1, range %2").arg(ch + 1).arg(ai->RangeIndex()));
        } else if (const auto* shunt = dynamic_cast<const procedure::TInternalShuntCurrentTest*>(single.get())) {
            float gain = 1;
            float offset = 0;
            if (TPelmirXTestModule::AIGainOffset(*shunt, gain, offset))
                ARecord.SetCurrentModeIntShunt(ch, shunt->RangeIndex(), TSingleGainOffset{gain, offset});
            else
                AModule.LogKept(QStringLiteral("the internal shunt %1 of channel %2").arg(shunt->RangeIndex()).arg(ch + 1));
        } else if (const auto* exc = dynamic_cast<const procedure::TExcitationVoltageTest*>(single.get())) {
            r.Excitation = true;
            // Sorts by size rather than by equality: a reference of 23 goes to slot 0 and a
            // reference of 1 to slot 1. Two voltages on the same side of 10 would overwrite each
            // other and leave the fit one point short.
            const int p = exc->Reference > 10 ? 0 : 1;
            const TPelmirXPoint point{exc->Reference, exc->MeasuredValue};
            if (exc->ExcitationType == procedure::etBipolar)
                r.Bipolar[p] = point;
            else if (exc->ExcitationType == procedure::etUnipolar)
                r.Unipolar[p] = point;
        } else if (const auto* cur = dynamic_cast<const procedure::TExcitationCurrentTest*>(single.get())) {
            r.Current = true;
            for (int k = 0; k < 3; ++k) {
                // Exact comparison of doubles is sound here because the references come from these
                // very tables. The six values all differ, so a test fills one slot at most, and a
                // reference that is in neither table is left out of the fit.
                if (cur->Reference == XBUNICurrentLow[k])
                    r.ExcCurrent[k][0] = TPelmirXPoint{cur->Reference, cur->MeasuredValue};
                if (cur->Reference == XBUNICurrentHigh[k])
                    r.ExcCurrent[k][1] = TPelmirXPoint{cur->Reference, cur->MeasuredValue};
            }
        } else if (const auto* mon = dynamic_cast<const procedure::TExcitationMonitoringTest*>(single.get())) {
            r.Monitoring = true;
            // The 5 V test goes to slot 0 and any other voltage to slot 1, which is 15 V for UNI8
            // and 10 V for UNI4. The plan must keep one test at exactly 5.0.
            const int p = mon->ExcitationV == 5.0 ? 0 : 1;
            r.Sense[p] = TPelmirXPoint{mon->MeasuredExcV, mon->MeasuredExcSenseVoltage};
            // Dividing the sense voltage by the 700 ohm load gives the expected current, about
            // 0.00714 A at 5 V, and the measured value is divided by 1000 to bring it to the same
            // unit. This holds because both adjustment plans use 700 as the load of their
            // monitoring tests; another load there needs another divisor here.
            r.SenseCurrent[p] = TPelmirXPoint{mon->MeasuredExcSenseVoltage / 700, mon->MeasuredCurrent / 1000};
        } else if (const auto* cmr = dynamic_cast<const procedure::TCMRPolynomialSetTest*>(single.get())) {
            ARecord.SetCMR(ch, cmr->PotApproximated);
        }
    }
    // A second pass, because the correction compares with the gain of range 0, which the first
    // pass may have just replaced. Run inside the first loop it could divide by the old gain,
    // since the 200000 test is planned ahead of the 5000 ones.
    if (AFastCorrection)
        for (const auto& single : AModule.Tests()) {
            const auto* ai = dynamic_cast<const procedure::TAITest*>(single.get());
            if (ai == nullptr || !XBIsDone(*ai) || ai->SampleRate() != 200000)
                continue;
            float gain = 1;
            float offset = 0;
            const std::int32_t ch = ai->ModuleChIndex();
            // The correction is the gain at 200000 over the stored gain of range 0: 1.10 over 1.09
            // gives about 1.009. A failed fit is turned into NAN, so that it and a division by a
            // zero gain end in the same branch below and keep the stored value.
            const float correction =
                TPelmirXTestModule::AIGainOffset(*ai, gain, offset) ? gain / ARecord.GetAnalogIn(ch, 0).Gain : NAN;
            if (std::isfinite(correction))
                ARecord.SetAnalogInFastSRCorr(ch, correction);
            else
                AModule.LogKept(QStringLiteral("the fast sample-rate correction of channel %1").arg(ch + 1));
        }
    // These gather the channel flags for the whole module. They matter when AModuleFlags is set,
    // where one finished test makes all channels go through that kind of fit.
    bool anyExcitation = false;
    bool anyCurrent = false;
    bool anyMonitoring = false;
    for (const XBTUNIChannelReadings& r : readings) {
        anyExcitation = anyExcitation || r.Excitation;
        anyCurrent = anyCurrent || r.Current;
        anyMonitoring = anyMonitoring || r.Monitoring;
    }
    for (std::int32_t k = 0; k < channels; ++k) {
        const XBTUNIChannelReadings& r = readings[static_cast<std::size_t>(k)];
        const QString channel = QString::number(k + 1);
        // With module flags a channel without readings of its own still enters here, with empty
        // points. Without them such a channel is skipped silently and gets no log entry.
        if (AModuleFlags ? anyExcitation : r.Excitation) {
            // Unipolar and bipolar are fitted and stored apart, so if one of them fails the other
            // is still written. The fit's base is stored as the offset without scaling.
            if (const auto fit = PelmirXTwoPointFit(r.Unipolar[0], r.Unipolar[1]))
                ARecord.SetExcitationVoltageUnipolar(k, XBPair(fit->Gain, fit->Base));
            else
                AModule.LogKept(QStringLiteral("the unipolar excitation voltage of channel ") + channel);
            if (const auto fit = PelmirXTwoPointFit(r.Bipolar[0], r.Bipolar[1]))
                ARecord.SetExcitationVoltageBipolar(k, XBPair(fit->Gain, fit->Base));
            else
                AModule.LogKept(QStringLiteral("the bipolar excitation voltage of channel ") + channel);
        }
        if (AModuleFlags ? anyCurrent : r.Current)
            for (int range = 0; range < 3; ++range) {
                // Unlike the voltage pairs, the offset stored here is the base multiplied by the
                // gain: a gain of 1.02 and a base of 0.5 give 0.51. The three ranges are
                // independent, so a failed one is logged and the others are still written.
                if (const auto fit = PelmirXTwoPointFit(r.ExcCurrent[range][0], r.ExcCurrent[range][1]))
                    ARecord.SetExcitationCurrent(k, range, XBPair(fit->Gain, fit->Base * fit->Gain));
                else
                    AModule.LogKept(QStringLiteral("excitation current range %1 of channel %2").arg(range).arg(k + 1));
            }
        if (AModuleFlags ? anyMonitoring : r.Monitoring) {
            if (const auto fit = PelmirXTwoPointFit(r.Sense[0], r.Sense[1]))
                ARecord.SetVoltageSense(k, XBPair(fit->Gain, fit->Base));
            else
                AModule.LogKept(QStringLiteral("the voltage sense of channel ") + channel);
            // The points were collected in the unit of volts per ohm, so the base is multiplied by
            // 1000 to undo the division made on collecting: a base of 0.00002 is stored as 0.02.
            // The gain is a ratio of like units and needs no scaling.
            if (const auto fit = PelmirXTwoPointFit(r.SenseCurrent[0], r.SenseCurrent[1]))
                ARecord.SetCurrentSense(k, XBPair(fit->Gain, fit->Base * 1000));
            else
                AModule.LogKept(QStringLiteral("the current sense of channel ") + channel);
        }
    }
}

} // namespace

// ---- STGS8

TPelmirXSTGS8TestModule::TPelmirXSTGS8TestModule(devices::TUnitUnderTest* AUUT) : TPelmirXTestModule(AUUT)
{
    // While the base constructor runs, an override of this class cannot be reached, so the lists
    // are filled again here. Without this call they would keep the base class's rates.
    TPelmirXSTGS8TestModule::FillSampleRateLists();
}

QString TPelmirXSTGS8TestModule::ClassName() const { return QStringLiteral("TPelmirXSTGS8TestModule"); }
bool TPelmirXSTGS8TestModule::GetNeedsGroundedCalibrator() const { return false; }
std::int32_t TPelmirXSTGS8TestModule::GetDefaultMeasurementMode() const { return 2; }
double TPelmirXSTGS8TestModule::GetRange(std::int32_t ARangeIndex) const { return XBTableAt(XBSTGSRanges, ARangeIndex); }
std::int32_t TPelmirXSTGS8TestModule::GetRangeCount() const { return 3; }
std::int32_t TPelmirXSTGS8TestModule::GetChannelCount() const { return 8; }
std::int32_t TPelmirXSTGS8TestModule::GetBridgeShuntCount() const { return 2; }
bool TPelmirXSTGS8TestModule::UsesVerifiedWrite() const { return true; }

// Both shunts have the same size and differ in sign. An index other than 0 or 1 gives 0.0 and does
// not raise an error, so callers should stay below GetBridgeShuntCount.
double TPelmirXSTGS8TestModule::GetBridgeShuntResistance(std::int32_t AIndex) const
{
    return AIndex == 0 ? XBSTGSShuntResistance : AIndex == 1 ? -XBSTGSShuntResistance : 0.0;
}

// The base method must run first, since Replace works on the lists it has filled. This module uses
// 50000 where the base lists have 200000, and the plans and noise figures below count on that.
void TPelmirXSTGS8TestModule::FillSampleRateLists()
{
    TPelmirXTestModule::FillSampleRateLists();
    FAISamplerates.Replace(200000, 50000);
    FNoiseFloorSamplerates.Replace(200000, 50000);
}

void TPelmirXSTGS8TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                             double& AAbsolute) const
{
    ARelative = 0.03;
    // The fixed 0.0001 outweighs the part that grows with the range: range 1.0 gets 0.0003 and
    // range 0.02 gets 0.000104.
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + 0.0001;
}

void TPelmirXSTGS8TestModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.02;
    AAbsolute = 0.00025;
}

// All three ranges have a figure at 10000, while at 100, 1000 and 50000 range 0 alone has one.
// Other pairs report XBNoFigure, and PrepareCheck avoids them for ranges 1 and 2 by planning those
// at 10000 alone.
void TPelmirXSTGS8TestModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                                double& AMaxError) const
{
    AMaxError = 3;
    ATypical = XBNoFigure;
    if (ASampleRate == 10000) {
        constexpr double figures[] = {111, 100, 87};
        // The figures are indexed directly, so a range outside 0 to 2 is stopped here. At other
        // rates the same bad index is not an error and ends in XBNoFigure.
        if (ARangeIndex < 0 || ARangeIndex > 2)
            core::RangeError();
        ATypical = figures[ARangeIndex];
    } else if (ARangeIndex == 0) {
        ATypical = ASampleRate == 100 ? 123 : ASampleRate == 1000 ? 119 : ASampleRate == 50000 ? 105 : XBNoFigure;
    }
}

void TPelmirXSTGS8TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The base class sets its limits first, and the analog input tests then get this module's own
    // window. In the other order the base call could undo it.
    TPelmirXTestModule::InitAdjustmentGainLimits(ATest);
    if (const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest)) {
        const std::int32_t range = test->RangeIndex();
        SetGainWindow(ATest, range >= 0 && range <= 2 ? XBSTGSGains[range] : 1.0f);
    }
}

void TPelmirXSTGS8TestModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    // The base call comes first because the loop below changes tests that are already in the
    // module's list. Range tests added later would not get this short type.
    TPelmirXTestModule::PrepareModule(ACalibrationStep);
    for (const auto& single : Tests())
        if (auto* range = dynamic_cast<procedure::TSRRangeTest*>(single.get()))
            range->WithShortType(instruments::stNoGndMidExc);
}

void TPelmirXSTGS8TestModule::AddCMRChecks(std::int32_t AChIndex)
{
    // The input level is the same for all rows. The tests are set to a 2.5 DC offset, so
    // PrepareCheck calls this method only when the calibrator can supply one.
    for (const auto& row : XBSTGSCMR) {
        auto& test = AddCMRCheck(row.Range, 50000, 0.6302, row.Frequency, row.Typical);
        test.WithDCOffset(2.5).WithMeasurementType(2);
        test.SetModuleChIndex(AChIndex);
    }
}

void TPelmirXSTGS8TestModule::AddLPFilterChecks()
{
    // Has its own loop over the channels, so it is to be called once per plan and not from inside
    // another channel loop.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        auto& fast = AddLPFilterTest(0, 50000, 0, 0, 0.7, ch);
        fast.WithMeasurementType(2);
        fast.AddFilterPoint(1000, 0, -1);
        // The -3 point lies at 0.433 of the sample rate, here 21650 for 50000. The slower test
        // below keeps the ratio with 4330 for 10000, so a change of rate means moving its point
        // too.
        fast.AddFilterPoint(21650, -3, -1);
        fast.UseMultimeter = false;
        auto& slow = AddLPFilterTest(0, 10000, 0, 0, 0.7, ch);
        slow.WithMeasurementType(2);
        slow.AddFilterPoint(1000, 0, -1);
        slow.AddFilterPoint(4330, -3, -1);
        slow.UseMultimeter = false;
    }
}

void TPelmirXSTGS8TestModule::PrepareAdjustment()
{
    TPelmirXTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, 5000, ch, 0.9).WithMeasurementType(2);
        // Two voltages give the two points that AdjustModule needs for its straight-line fit.
        for (const double voltage : {1.0, 5.0}) {
            auto& test = AddExcitationVoltageTest(voltage, ch);
            // AdjustModule tells the two excitation tests apart by this field: exactly 1.0 is the
            // first point and anything else the second. Left unset, both tests could land in the
            // same slot.
            test.Range = voltage;
            test.HasMultimeterReference = true;
            test.HasMeasurementTypeIndex = true;
            test.MeasurementIdx = 3;
            test.Samplerate = 5000;
        }
        // Voltage and load belong together: 5 V with 240 ohm and 1 V with 700 ohm. AdjustModule
        // knows the load only from the voltage and has both values written into it, so these pairs
        // and the divisors there must change together.
        for (const auto& [voltage, load] : {std::pair{5.0, 240.0}, std::pair{1.0, 700.0}}) {
            auto& test = AddExcitationMonitoringTest(ch, 0, voltage, 0.5, load);
            if (load == 240.0)
                test.ResistanceMode = instruments::bmResistance240;
            test.Name = XBMonitoringName(load);
        }
    }
}

void TPelmirXSTGS8TestModule::PrepareCheck()
{
    TPelmirXTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.1"));
    // With no standard devices assigned there is no calibrator to ask. The plan is then still
    // built, but without the common-mode checks, as if the calibrator had no DC offset.
    instruments::TSignalGenerator* calibrator =
        instruments::IsStandardExternalDevicesAssigned() ? instruments::StandardExternalDevices().SigGen() : nullptr;
    const bool dcOffset = calibrator != nullptr && calibrator->SupportsDCOffset();
    const std::int32_t connector = UnitConnectorType();
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            for (const std::int32_t rate : FAISamplerates)
                AddAITest(range, rate, ch, 0.98).WithMeasurementType(2);
        // Range 0 is checked at all listed rates, the others at 10000 alone, because those are the
        // pairs for which GetNoiseFloorSpec has figures.
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (range == 0 || rate == 10000)
                    AddNoiseFloorTest(range, rate, ch).WithMeasurementType(2);
        if (dcOffset)
            AddCMRChecks(ch);
        // Three tests per voltage, on the reference, the sense and the loaded output. The last two
        // also take the ADC resolution of range 0 into their uncertainty calculation.
        for (const double voltage : {1.0, 2.0, 5.0}) {
            auto& reference = AddExcitationReferenceTest(voltage, 3.0, 0.05, ch);
            reference.Range = voltage;
            reference.MeasurementIdx = 3;
            reference.Samplerate = 20000;
            auto& sense = AddExcitationSenseTest(voltage, ch);
            sense.Range = voltage;
            sense.HasMultimeterReference = true;
            sense.MeasurementIdx = 3;
            sense.Samplerate = 20000;
            sense.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(0)));
            auto& load = AddExcitationVoltageLoadTest(voltage, ch);
            load.Range = voltage;
            load.HasMultimeterReference = true;
            load.MeasurementIdx = 3;
            load.Samplerate = 20000;
            load.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(0)));
            // Sets the relative limit to 3.0 while passing the test's own reference and absolute
            // limit back in, so those two keep the values they got when the test was added.
            load.InitAbsRelTest(load.Reference, 3.0, load.AbsErr);
        }
        for (const double load : {240.0, 700.0}) {
            auto& test = AddExcitationMonitoringTest(ch, 0, 2, 0.1, load);
            if (load == 240.0)
                test.ResistanceMode = instruments::bmResistance240;
            test.Name = XBMonitoringName(load);
        }
        if (connector == 1 || connector == 2)
            AddTEDSTest(instruments::tbmTeds, 0, 100, ch);
        // The flag in the last column decides which part of the bridge test is left out: quarter
        // bridges skip the voltage measurement, full and half bridges skip the shorts.
        const struct {
            instruments::TBridgeMode Mode;
            double Resistance;
            bool Quarter;
        } bridges[] = {{instruments::bmFull, 120, false},
                       {instruments::bmHalf, 350, false},
                       {instruments::bmQ120, 120, true},
                       {instruments::bmQ350_4wire, 350, true}};
        for (const auto& bridge : bridges) {
            auto& test = AddBridgeTest(2, bridge.Mode, instruments::bstNormal, bridge.Resistance, 1.0, 2.0, ch);
            test.MeasurementIndex = 0;
            test.ExcReference = 2;
            test.HasMultimeterReference = true;
            if (bridge.Quarter)
                test.MeasureVoltage = false;
            else
                test.MeasureShorts = false;
        }
    }
    // Stands outside the channel loop because the method goes through the channels itself. Inside
    // the loop each filter test would be added once for every channel.
    AddLPFilterChecks();
}

void TPelmirXSTGS8TestModule::PrepareSRCheck()
{
    TPelmirXTestModule::PrepareSRCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    // The callback sets measurement type 2 on the linearity tests, the same type that the other
    // analog input tests of this module use.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddLinearityTests(ch, 200, [](procedure::TAITest& ATest) { ATest.WithMeasurementType(2); });
}

void TPelmirXSTGS8TestModule::AdjustModule()
{
    using velmora::network::TPelmirXSTGS8TestModuleCalibration;
    // The callback changes the record in place and leaves alone each value it has no good result
    // for. Analog inputs are stored as they are met; excitation and monitoring need two tests per
    // channel, so their points are collected first and fitted after the loop.
    WriteBackRecord<TPelmirXSTGS8TestModuleCalibration>(
        [this](TPelmirXSTGS8TestModuleCalibration& ARecord) {
            // Slot 0 is the 1 V point and slot 1 the 5 V point. The monitoring array below is the
            // other way round, with the 5 V test in slot 0.
            std::optional<TPelmirXPoint> excitation[8][2];
            std::optional<TPelmirXPoint> monitoring[8][2]; // (measured excitation, current)
            bool seenExcitation = false;
            bool seenMonitoring = false;
            for (const auto& single : Tests()) {
                if (!XBIsDone(*single))
                    continue;
                const std::int32_t ch = single->ModuleChIndex();
                if (const auto* ai = dynamic_cast<const procedure::TAITest*>(single.get())) {
                    float gain = 1;
                    float offset = 0;
                    if (AIGainOffset(*ai, gain, offset))
                        ARecord.SetAnalogIn(ch, ai->RangeIndex(), TSingleGainOffset{gain, offset});
                    else
                        LogKept(QStringLiteral("channel %1, range %2").arg(ch + 1).arg(ai->RangeIndex()));
                    // An analog input test is finished with at this point, whether it was stored
                    // or logged. The rest of the loop body deals with the kinds that need two
                    // points.
                    continue;
                }
                // The two arrays have room for eight channels, so an index outside them must not
                // get any further.
                if (ch < 0 || ch >= 8)
                    continue;
                if (const auto* exc = dynamic_cast<const procedure::TExcitationVoltageTest*>(single.get())) {
                    seenExcitation = true;
                    excitation[ch][exc->Range == 1.0 ? 0 : 1] = TPelmirXPoint{exc->Reference, exc->MeasuredValue};
                } else if (const auto* mon = dynamic_cast<const procedure::TExcitationMonitoringTest*>(single.get())) {
                    seenMonitoring = true;
                    // Exactly 5.0 selects slot 0, which later stands for the 240 ohm load, and any
                    // other voltage selects slot 1 for 700 ohm. The current is divided by 1000 so
                    // that it can be compared with volts per ohm.
                    monitoring[ch][mon->ExcitationV == 5.0 ? 0 : 1] =
                        TPelmirXPoint{mon->MeasuredExcV, mon->MeasuredCurrent / 1000};
                }
            }
            // The second condition keeps the index within the fixed arrays, whatever channel count
            // the module reports.
            for (std::int32_t k = 0; k < FNumOfChannels && k < 8; ++k) {
                // The flag covers the whole module: once one channel has a finished excitation
                // test, a channel without its two points is logged as kept and not passed over
                // silently.
                if (seenExcitation) {
                    const auto fit = PelmirXTwoPointFit(excitation[k][0], excitation[k][1]);
                    // The offset is the negated base multiplied by the gain, so a gain of 1.02 and
                    // a base of 0.01 give -0.0102. The universal modules store the plain base for
                    // their excitation voltage; the two forms are not interchangeable.
                    const TSingleGainOffset pair = fit ? XBPair(fit->Gain, -fit->Base * fit->Gain) : TSingleGainOffset{};
                    // A fit can exist and still give a gain or offset that is not finite as a
                    // float. Such a pair is not written, and the stored one stays.
                    if (fit && XBFinitePair(pair))
                        ARecord.SetExcVoltage(k, pair);
                    else
                        LogKept(QStringLiteral("the excitation voltage of channel %1").arg(k + 1));
                }
                if (seenMonitoring) {
                    // The loads of the two monitoring tests: 240 ohm at 5 V, 700 ohm at the other.
                    std::optional<TPelmirXPoint> cur[2];
                    // The measured excitation over its load is the expected current, near 5 / 240
                    // = 0.0208 A here and 1 / 700 = 0.0014 A below. A missing reading leaves its
                    // slot empty, which the fit is then given as it is.
                    if (monitoring[k][0])
                        cur[0] = TPelmirXPoint{monitoring[k][0]->Reference / 240, monitoring[k][0]->Measured};
                    if (monitoring[k][1])
                        cur[1] = TPelmirXPoint{monitoring[k][1]->Reference / 700, monitoring[k][1]->Measured};
                    const auto fit = PelmirXTwoPointFit(cur[0], cur[1]);
                    // The base is multiplied by 1000 to match the unit of the measured current
                    // before it was divided on collecting.
                    const TSingleGainOffset pair = fit ? XBPair(fit->Gain, fit->Base * 1000) : TSingleGainOffset{};
                    if (fit && XBFinitePair(pair))
                        ARecord.SetCurrentSense(k, pair);
                    else
                        LogKept(QStringLiteral("the current sense of channel %1").arg(k + 1));
                }
            }
        },
        true);
}

// ---- UNI8

TPelmirXUNI8TestModule::TPelmirXUNI8TestModule(devices::TUnitUnderTest* AUUT) : TPelmirXTestModule(AUUT) {}

QString TPelmirXUNI8TestModule::ClassName() const { return QStringLiteral("TPelmirXUNI8TestModule"); }
bool TPelmirXUNI8TestModule::GetNeedsGroundedCalibrator() const { return false; }
std::int32_t TPelmirXUNI8TestModule::GetDefaultMeasurementMode() const { return 0; }
std::int32_t TPelmirXUNI8TestModule::GetChannelCount() const { return 8; }
bool TPelmirXUNI8TestModule::UsesVerifiedWrite() const { return true; }
bool TPelmirXUNI8TestModule::UsesExcitationForIEPE() const { return true; }

// Decides which range table, range count, gains and noise columns apply, so it runs through nearly
// all of this class. With no module assigned the answer is false, and the older tables are used.
bool TPelmirXUNI8TestModule::IsNewHW() const
{
    devices::TUnitUnderTestModule* module = UnitModule();
    return module != nullptr && module->HWMajorVersion() > 1;
}

bool TPelmirXUNI8TestModule::IsFirmwareForNewHW() const
{
    devices::TUnitUnderTestModule* module = UnitModule();
    // Equal, or the module's version the higher one; a version that does not compare is older.
    return module != nullptr && core::CompareVersionStrings(XBUNINewHWFirmware, module->FWVersion()) >= 0;
}

double TPelmirXUNI8TestModule::GetRange(std::int32_t ARangeIndex) const
{
    // Index 2 is 5 on the newer hardware and 1 on the older, and index 4 exists on the newer
    // alone; on the older it gives 0.0.
    return IsNewHW() ? XBTableAt(XBUNI8NewRanges, ARangeIndex) : XBTableAt(XBUNI8OldRanges, ARangeIndex);
}

std::int32_t TPelmirXUNI8TestModule::GetRangeCount() const { return IsNewHW() ? 5 : 4; }

void TPelmirXUNI8TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                            double& AAbsolute) const
{
    const double fs = GetRange(ARangeIndex);
    ARelative = 0.03;
    // The fixed part depends on the size of the range: 10 gets 0.0025 + 0.001 = 0.0035, while 5
    // gets 0.00125 + 0.00004 = 0.00129.
    AAbsolute = fs * 0.00025 + (fs >= 10 ? 0.001 : 0.00004);
}

void TPelmirXUNI8TestModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

// The count must agree with GetBridgeShuntResistance, which makes the same distinction: two values
// of 100000 with opposite signs for capability 1, otherwise four values in two pairs.
std::int32_t TPelmirXUNI8TestModule::GetBridgeShuntCount() const { return UnitHWCapabilities() == 1 ? 2 : 4; }

double TPelmirXUNI8TestModule::GetBridgeShuntResistance(std::int32_t AIndex) const
{
    if (UnitHWCapabilities() == 1)
        return AIndex == 0 ? 100000.0 : AIndex == 1 ? -100000.0 : 0.0;
    constexpr double shunts[] = {59880, -59880, 175000, -175000};
    return XBTableAt(shunts, AIndex);
}

void TPelmirXUNI8TestModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                               double& AMaxError) const
{
    AMaxError = 3;
    ATypical = XBNoFigure;
    const bool newHW = IsNewHW();
    for (const auto& row : XBUNI8Noise)
        if (row.Rate == ASampleRate) {
            // The range is checked only once a row matches the rate. An unknown rate therefore
            // gives XBNoFigure for any range index and raises no error.
            if (ARangeIndex < 0 || ARangeIndex >= GetRangeCount())
                core::RangeError();
            ATypical = newHW ? row.New[ARangeIndex] : row.Old[ARangeIndex];
        }
}

// A range outside 0 to 2 throws here, unlike GetRange, which answers a bad index with 0.0.
double TPelmirXUNI8TestModule::GetExcitationCurrentLowPoint(std::int32_t ARange)
{
    if (ARange < 0 || ARange > 2)
        throw core::Exception(QStringLiteral("Unsupported excitation current range."));
    return XBUNICurrentLow[ARange];
}

double TPelmirXUNI8TestModule::GetExcitationCurrentHighPoint(std::int32_t ARange)
{
    if (ARange < 0 || ARange > 2)
        throw core::Exception(QStringLiteral("Unsupported excitation current range."));
    return XBUNICurrentHigh[ARange];
}

void TPelmirXUNI8TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirXTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* shunt = dynamic_cast<procedure::TInternalShuntCurrentTest*>(&ATest)) {
        const std::int32_t range = shunt->RangeIndex();
        const float gain = range == 0 || range == 1 ? XBUNIShuntGains[range] : 1.0f;
        // With the expected gains of 1.11 and 1.39 the windows are 0.91 to 1.31 and 1.19 to 1.59.
        // Another range index falls back to 0.8 to 1.2.
        shunt->SetExpectedAdjustmentGain(gain - 0.2f, gain + 0.2f);
    } else if (const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest)) {
        const std::int32_t range = test->RangeIndex();
        float gain = 1.0f;
        // The two gain tables differ from index 2 on, just as the ranges do. Reading the wrong one
        // would centre range index 3 on 1.31 instead of 1.05.
        if (IsNewHW() && range >= 0 && range < 5)
            gain = XBUNI8NewGains[range];
        else if (!IsNewHW() && range >= 0 && range < 4)
            gain = XBUNI8OldGains[range];
        SetGainWindow(ATest, gain);
    }
}

void TPelmirXUNI8TestModule::AddCMRChecks(std::int32_t AChIndex)
{
    XBAddUNICMRRow(*this, AChIndex, 0, XBUNI8CMR63);
    XBAddUNICMRRow(*this, AChIndex, 1, XBUNI8CMR6);
    // The newer hardware has the range of 5 at index 2, which moves the range of 1 to index 3, so
    // the 0.63 row moves with it. The range of 0.1 gets no common-mode check on either.
    if (IsNewHW()) {
        XBAddUNICMRRow(*this, AChIndex, 2, XBUNI8CMR3);
        XBAddUNICMRRow(*this, AChIndex, 3, XBUNICMR06);
    } else {
        XBAddUNICMRRow(*this, AChIndex, 2, XBUNICMR06);
    }
}

namespace {

// The internal-shunt tests of a universal module on ranges 0 and 1.
void XBAddShuntTests(TPelmirXTestModule& AModule, std::int32_t AChIndex, std::int32_t ASampleRate, bool ACheck,
                   bool APositiveFirst, std::int32_t AWaitTime)
{
    // Adds one test per shunt range, and the loop index serves as both the range index of the test
    // and the index into the current table.
    for (std::int32_t shunt = 0; shunt < 2; ++shunt) {
        const double current = XBUNIShuntCurrents[shunt];
        // The adjustment works with wide limits because the module is not yet corrected. In the
        // check the absolute limit follows the range: 0.0061 mA for 20 mA and 0.0025 mA for 2 mA.
        const double relative = ACheck ? 0.03 : 0.2;
        // Each range's own allowance: current x 0.0002 + 0.0021 mA in the check.
        const double absolute = ACheck ? current * 0.0002 + 0.0021 : 0.0005;
        auto& test = AModule.AddInternalShuntCurrentTest(shunt, XBShuntRangeName(shunt), ASampleRate, relative, absolute,
                                                         QStringLiteral("mA"));
        test.WithMeasurementType(3).WithInputType(2).WithTestBoardMode(instruments::tbmAICurrentAux);
        // A wait time of 0 means that the test keeps the one it already has. It does not set the
        // wait to zero.
        if (AWaitTime > 0)
            test.WithTestWaitTime(AWaitTime);
        test.SetModuleChIndex(AChIndex);
        // The points lie at 90 % of the range, so 18 mA and 1.8 mA, each with both signs and zero.
        // The flag changes the order in which they are measured but not the points.
        const double point = current * 0.9;
        if (APositiveFirst)
            test.AddMeasurements({point, -point, 0});
        else
            test.AddMeasurements({-point, 0, point});
    }
}

// The excitation voltage tests 1 V and 23 V, bipolar then unipolar.
template <class TModule>
void XBAddExcitationPairs(TModule& AModule, std::int32_t AChIndex, bool AExternalSense)
{
    // Makes four tests per channel, since the unipolar and the bipolar fit in XBFillUNIRecord each
    // need both voltages. One of them has to stay above 10 and the other at or below it to land in
    // separate slots.
    for (const double voltage : {1.0, 23.0})
        for (const procedure::TExcitationType kind : {procedure::etBipolar, procedure::etUnipolar}) {
            auto& test = AModule.AddTypedExcitationVoltageTest(voltage, kind, AChIndex);
            test.InputTypeIndex = 0;
            if (AExternalSense)
                test.ExcitationSense = procedure::esExternal;
        }
}

// The excitation current tests at the two points of ranges 0 .. 2.
template <class TModule>
void XBAddExcitationCurrents(TModule& AModule, std::int32_t AChIndex, const double (*AErrors)[2])
{
    // Six tests per channel, two for each range. A null AErrors, as in the adjustment plans, gives
    // limits of 0.0; otherwise the table must have a row for each of the three ranges.
    for (std::int32_t range = 0; range < 3; ++range)
        for (const double reference : {XBUNICurrentLow[range], XBUNICurrentHigh[range]}) {
            const double relative = AErrors != nullptr ? AErrors[range][0] : 0.0;
            const double absolute = AErrors != nullptr ? AErrors[range][1] : 0.0;
            auto& test = AModule.AddExcitationCurrentTest(reference, relative, absolute, AChIndex);
            test.UseAutoRange = true;
            test.InputTypeIndex = 0;
        }
}

// The gain-over-sample-rate sweep of the excitation currents from AFirst mA below 100.1 mA.
template <class TModule>
void XBAddExcitationCurrentSweep(TModule& AModule, std::int32_t AChIndex, double AFirst, double ALowStep,
                               double AMidStep, double AHighStep)
{
    // The loop header has no step because the step depends on the current just tested; all three
    // must be positive or the loop does not end. UNI8 runs 0.01, 0.03 to 0.99, then 1.01, 1.41 to
    // 19.81, then 20.21, 22.21 to 98.21.
    for (double current = AFirst; current < 100.1;) {
        if (current <= 1) {
            AModule.AddExcitationCurrentTest(current, 0.2, 0.0005, AChIndex).UseAutoRange = true;
            current += ALowStep;
        } else if (current <= 20) {
            AModule.AddExcitationCurrentTest(current, 0.15, 0.002, AChIndex).UseAutoRange = true;
            current += AMidStep;
        } else {
            AModule.AddExcitationCurrentTest(current, 0.01, 0.04, AChIndex).UseAutoRange = true;
            current += AHighStep;
        }
    }
}

} // namespace

void TPelmirXUNI8TestModule::PrepareAdjustment()
{
    TPelmirXTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // This extra test at 200000 supplies the gain for the fast sample-rate correction. It has
        // to stay on range 0, because XBFillUNIRecord divides its gain by that of range 0.
        AddAITest(0, 200000, ch, 0.9).WithInputType(0);
        // The rate must be the one that AdjustModule hands to XBFillUNIRecord. Analog input tests
        // at another rate are not stored as gains, and their failure to match is not logged.
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, 5000, ch, 0.9).WithInputType(0);
        XBAddShuntTests(*this, ch, 10000, false, false, 0);
        XBAddCMRTrim(*this, ch);
        XBAddExcitationPairs(*this, ch, false);
        XBAddExcitationCurrents(*this, ch, nullptr);
        // One voltage is exactly 5 so that the two tests fill different slots in the write-back,
        // and the load is the 700 that it divides by.
        for (const double voltage : {5.0, 15.0})
            AddExcitationMonitoringTest(ch, 0, voltage, 0.05, 700).Name = XBMonitoringName(700);
    }
}

void TPelmirXUNI8TestModule::PrepareCheck()
{
    TPelmirXTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.4"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // The first two rates in the list are tested on all ranges and the remaining ones on range
        // 0 alone, which keeps the plan shorter. The order of the rate list therefore matters.
        for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                if (range == 0 || i < 2)
                    AddAITest(range, FAISamplerates.Items(i), ch, 0.98).WithInputType(0);
        XBAddShuntTests(*this, ch, 10000, true, false, 0);
        AddInputTypeTest(3, true, 500000, 100).SetModuleChIndex(ch);
        AddCMRChecks(ch);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddNoiseFloorTest(range, rate, ch).WithInputType(0).WithTestWaitTime(8000);
        XBAddExcitationPairs(*this, ch, false);
        AddExcitationVoltageLoadTest(2.0, ch);
        XBAddExcitationCurrents(*this, ch, XBUNI8CurrentErrors);
        // Two loads at two voltages make four tests, so the name carries both values. The 240 ohm
        // tests also need their own resistance mode.
        for (const double load : {240.0, 700.0})
            for (const double voltage : {5.0, 15.0}) {
                auto& test = AddExcitationMonitoringTest(ch, 0, voltage, 0.2, load);
                if (load == 240.0)
                    test.ResistanceMode = instruments::bmResistance240;
                test.Name = XBMonitoringName(load, voltage);
            }
        for (const double reference : XBUNIIEPEChecks)
            AddIEPECurrentMeasurementTest(reference, 10, 2.0, 2, ch);
        AddIEPEVoltageTest(0, 24, 0, 1.0, ch).MeasurementIndex = 2;
        auto& status = AddExcitationStatusTest(2, ch);
        status.Excitation = 8;
        status.AdditionalWaitTime = 5000;
        AddTEDSTest(instruments::tbmTeds, 0, 1000, ch).SetReportDescription(QStringLiteral("Voltage"));
        AddTEDSTest(instruments::tbmTedsIEPE, 2, 1000, ch).SetReportDescription(QStringLiteral("IEPE"));
        auto& full = AddBridgeTest(2, instruments::bmFull, instruments::bstNormal, 120, 1.0, 2.5, ch);
        full.MeasureShorts = false;
        auto& half = AddBridgeTest(2, instruments::bmHalf, instruments::bstNormal, 350, 1.0, 2.5, ch);
        half.MeasureShorts = false;
        // This test leaves out both the voltage and the shorts, whereas the 350 ohm quarter bridge
        // below leaves out the voltage alone.
        auto& q120 = AddBridgeTest(2, instruments::bmQ120, instruments::bstNormal, 120, 1.0, 2.5, ch);
        q120.MeasureVoltage = false;
        q120.MeasureShorts = false;
        AddBridgeTest(2, instruments::bmQ350, instruments::bstNormal, 350, 1.0, 2.5, ch).MeasureVoltage = false;
        auto& a = AddLPFilterTest(0, 200000, 1, 0, 7.0, ch);
        a.AddFilterPoint(10000, 0, 0.5);
        a.UseMultimeter = false;
        AddLPFilterTest(1, 10000, 0, 0, 7.0, ch).AddFilterPoint(4330, -3, 0.5);
        AddHPFilterTest(0.15, 1, 20000, 1, 3.0, 0.2, ch);
    }
}

void TPelmirXUNI8TestModule::PrepareSRCheck()
{
    TPelmirXTestModule::PrepareSRCheck();
    SetProcedureVersion(QStringLiteral("0.1"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddLinearityTests(ch, 50, [](procedure::TAITest& ATest) { ATest.AllowGroupTests = ATest.RangeIndex() != 3; });
        // A step of 0.5 adds up exactly in binary, so each kind gets 48 voltages from 0.5 to 24.0.
        // The limit of 24.01 takes in the last one.
        for (const procedure::TExcitationType kind : {procedure::etBipolar, procedure::etUnipolar})
            for (double voltage = 0.5; voltage < 24.01; voltage += 0.5)
                AddTypedExcitationVoltageTest(voltage, kind, ch);
        XBAddExcitationCurrentSweep(*this, ch, 0.01, 1.0 / 50, 20.0 / 50, 100.0 / 50);
    }
}

void TPelmirXUNI8TestModule::AdjustModule()
{
    using velmora::network::TPelmirXUNI8TestModuleCalibration;
    // The rate of 5000 matches the gain tests in PrepareAdjustment. The two flags turn on the
    // fast-rate correction and let a kind of test seen on one channel refit that kind on all
    // channels.
    WriteBackRecord<TPelmirXUNI8TestModuleCalibration>(
        [this](TPelmirXUNI8TestModuleCalibration& ARecord) { XBFillUNIRecord(*this, ARecord, 5000, true, true); },
        true);
}

// Adds one case to the base answer: firmware for the newer hardware on a module still marked as
// older. When that case does not apply, the base result and its text are passed on unchanged.
bool TPelmirXUNI8TestModule::GetHWVersionChangeNeeded(QString& AText, bool ADoChange)
{
    bool result = TPelmirXTestModule::GetHWVersionChangeNeeded(AText, ADoChange);
    if (IsNewHW() || !IsFirmwareForNewHW())
        return result;
    AText = QStringLiteral("Module major HW version needs to be changed in order to correctly adjust the module. "
                           "Power cycling the device is required after the change is performed.");
    devices::TUnitUnderTestModule* module = UnitModule();
    const QString version = module != nullptr ? module->HWVersion() : QString();
    // Only the first character is replaced, so "1.3" becomes "2.3" and the rest of the version
    // survives. A version that is empty or starts otherwise leaves the base result in place,
    // although the text has been set by then.
    if (!version.isEmpty() && version.startsWith(QLatin1Char('1')))
        result = ChangeHWVersion(QLatin1Char('2') + version.mid(1), ADoChange);
    return result;
}

namespace {

// Empty until the program's services install their configurator road.
TPelmirXHWVersionChanger& XBInstalledHWVersionChanger()
{
    // Being local, the object is created on first use, so it exists even if another file installs
    // a changer while its own static objects are being set up.
    static TPelmirXHWVersionChanger changer;
    return changer;
}

} // namespace

// Replaces whatever was installed before; passing an empty changer takes it out again. The getter
// below returns a reference to the same object, so it shows later replacements too.
void SetPelmirXHWVersionChanger(TPelmirXHWVersionChanger AChanger) { XBInstalledHWVersionChanger() = std::move(AChanger); }

const TPelmirXHWVersionChanger& PelmirXHWVersionChanger() { return XBInstalledHWVersionChanger(); }

bool TPelmirXUNI8TestModule::ChangeHWVersion(const QString& AVersion, bool ADoChange)
{
    // The result has two meanings. When no change is carried out, it says whether one is needed;
    // once the changer has run, it says whether that succeeded.
    bool result = !IsNewHW() && IsFirmwareForNewHW();
    // Asking without ADoChange stops here, with no dialog and no access to the device. The same
    // answer is given when there is no client or no unit to work on.
    if (!ADoChange || GetLinuxClient() == nullptr || UUT() == nullptr)
        return result;
    const TPelmirXHWVersionChanger& changer = PelmirXHWVersionChanger();
    // An installed changer is what does the work, so without one the user is told and the answer
    // is false, even though a change is still needed.
    if (!changer) {
        core::ShowMessageDialog(QStringLiteral("Changing the HW version of module %1 is not possible: no device "
                                               "configurator is installed.")
                                    .arg(ModuleName()),
                                core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
        return false;
    }
    result = changer(*UUT(), ModuleIndex(), AVersion);
    if (result)
        core::ShowMessageDialog(QStringLiteral("Successfully changed HW version. Power cycle the device."),
                                core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
    else
        core::ShowMessageDialog(QStringLiteral("Failed to change HW version of module %1 to %2.").arg(ModuleName(), AVersion),
                                core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
    return result;
}

// ---- UNI4

TPelmirXUNI4TestModule::TPelmirXUNI4TestModule(devices::TUnitUnderTest* AUUT) : TPelmirXTestModule(AUUT)
{
    // As with STGS8, the base constructor cannot reach this override, so the module's own rates
    // have to be put in here.
    TPelmirXUNI4TestModule::FillSampleRateLists();
}

QString TPelmirXUNI4TestModule::ClassName() const { return QStringLiteral("TPelmirXUNI4TestModule"); }
bool TPelmirXUNI4TestModule::GetNeedsGroundedCalibrator() const { return false; }
std::int32_t TPelmirXUNI4TestModule::GetDefaultMeasurementMode() const { return 0; }
double TPelmirXUNI4TestModule::GetRange(std::int32_t ARangeIndex) const { return XBTableAt(XBUNI4Ranges, ARangeIndex); }
std::int32_t TPelmirXUNI4TestModule::GetRangeCount() const { return 4; }
std::int32_t TPelmirXUNI4TestModule::GetChannelCount() const { return 4; }
std::int32_t TPelmirXUNI4TestModule::GetBridgeShuntCount() const { return 2; }

double TPelmirXUNI4TestModule::GetBridgeShuntResistance(std::int32_t AIndex) const
{
    return AIndex == 0 ? 100000.0 : AIndex == 1 ? -100000.0 : 0.0;
}

// Does not build on the base lists but clears both and fills them from one table, so analog input
// and noise tests use the same rates in the same order.
void TPelmirXUNI4TestModule::FillSampleRateLists()
{
    FAISamplerates.Clear();
    FNoiseFloorSamplerates.Clear();
    for (const std::int32_t rate : XBUNI4Rates) {
        FAISamplerates.AddOnce(rate);
        FNoiseFloorSamplerates.AddOnce(rate);
    }
}

void TPelmirXUNI4TestModule::InitModuleChannels()
{
    // The base call comes first, since the loop changes the channels it finds in the list.
    TPelmirXTestModule::InitModuleChannels();
    const std::int32_t offset = ChannelOffsets().AICount();
    // Shifts the channels by the module's analog input offset and wraps at the test board's
    // channel count. On a board of 8 channels, index 3 with an offset of 6 gives 9 % 8 = 1.
    for (const auto& channel : ModuleChannels())
        channel->SetTestBoardChIdx((channel->ChannelIndex() + offset)
                                   % procedure::TModuleChannel::GetTestBoardChannelCount());
}

void TPelmirXUNI4TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                            double& AAbsolute) const
{
    ARelative = 0.03;
    // The smallest range gets a fixed extra, since its own share is just 0.00002; together that
    // makes 0.00005. Range 0 comes to 0.02 without it.
    AAbsolute = GetRange(ARangeIndex) * 0.0002 + (ARangeIndex == 3 ? 0.00003 : 0.0);
}

void TPelmirXUNI4TestModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

void TPelmirXUNI4TestModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                               double& AMaxError) const
{
    AMaxError = 3;
    ATypical = XBNoFigure;
    for (const auto& row : XBUNI4Noise)
        if (row.Rate == ASampleRate) {
            // As for UNI8, a bad range index is an error only when the rate has a row; otherwise
            // XBNoFigure is returned.
            if (ARangeIndex < 0 || ARangeIndex > 3)
                core::RangeError();
            ATypical = row.Typical[ARangeIndex];
        }
}

double TPelmirXUNI4TestModule::GetIEPEExcitationCurrent(std::int32_t AIndex)
{
    if (AIndex < 0 || AIndex > 5)
        throw core::Exception(QStringLiteral("Unsupported IEPE excitation index."));
    return XBUNI4IEPECurrents[AIndex];
}

bool TPelmirXUNI4TestModule::IsHighIsolated() const
{
    // The order of the conditions matters: the unit must exist before its properties are read, and
    // the flag counts only where the unit says it supports it.
    return UUT() != nullptr && UUT()->Properties().SupportsHighIsolatedFlag() && UUT()->Properties().IsHighIsolated();
}

void TPelmirXUNI4TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TPelmirXTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* shunt = dynamic_cast<procedure::TInternalShuntCurrentTest*>(&ATest)) {
        const std::int32_t range = shunt->RangeIndex();
        const float gain = range == 0 || range == 1 ? XBUNIShuntGains[range] : 1.0f;
        shunt->SetExpectedAdjustmentGain(gain - 0.2f, gain + 0.2f);
    } else if (const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest)) {
        const std::int32_t range = test->RangeIndex();
        SetGainWindow(ATest, range >= 0 && range < 4 ? XBUNI4Gains[range] : 1.0f);
    }
}

// The 63 row is UNI4's own, while the other two are shared with UNI8. The range indexes are those
// of its older hardware, as UNI4 has no range of 5, and the range of 0.1 gets no check.
void TPelmirXUNI4TestModule::AddCMRChecks(std::int32_t AChIndex)
{
    XBAddUNICMRRow(*this, AChIndex, 0, XBUNI4CMR63);
    XBAddUNICMRRow(*this, AChIndex, 1, XBUNI8CMR6);
    XBAddUNICMRRow(*this, AChIndex, 2, XBUNICMR06);
}

void TPelmirXUNI4TestModule::PrepareAdjustment()
{
    TPelmirXTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.2"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // The rate of 500000 has to match the one AdjustModule passes on, or the results are not
        // stored. No second rate is measured, since this module has no fast-rate correction to
        // work out.
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, 500000, ch, 0.9).WithInputType(0);
        XBAddShuntTests(*this, ch, 200000, false, true, 0);
        XBAddCMRTrim(*this, ch);
        XBAddExcitationPairs(*this, ch, true);
        XBAddExcitationCurrents(*this, ch, nullptr);
        // Uses 10 V as the upper point where UNI8 uses 15 V. The write-back needs exactly 5 for
        // one slot and takes any other voltage for the second, so both plans fit it.
        for (const double voltage : {5.0, 10.0}) {
            auto& test = AddExcitationMonitoringTest(ch, 0, voltage, 0.05, 700);
            test.ExcitationSense = procedure::esExternal;
            test.Name = XBMonitoringName(700);
        }
    }
}

void TPelmirXUNI4TestModule::PrepareCheck()
{
    TPelmirXTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.2"));
    // Highly isolated units need other bridge wiring, so the subtypes are chosen once here for all
    // channels: inverted for full and half bridges, a separate one for quarter bridges.
    const bool isolated = IsHighIsolated();
    const instruments::TBridgeSubType fullType = isolated ? instruments::bstInverted : instruments::bstNormal;
    const instruments::TBridgeSubType quarterType =
        isolated ? instruments::bstQuarterBridgeInMinusToR : instruments::bstNormal;
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // With the five rates of XBUNI4Rates this makes 11 tests per channel: four ranges at each
        // of the first two rates and range 0 at the other three.
        for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                if (range == 0 || i < 2)
                    AddAITest(range, FAISamplerates.Items(i), ch, 0.98).WithInputType(0);
        XBAddShuntTests(*this, ch, 200000, true, true, 1000);
        AddInputTypeTest(3, true, 500000, 100).SetModuleChIndex(ch);
        AddCMRChecks(ch);
        for (const std::int32_t rate : FNoiseFloorSamplerates)
            for (std::int32_t range = 0; range < GetRangeCount(); ++range)
                AddNoiseFloorTest(range, rate, ch).WithInputType(1);
        XBAddExcitationPairs(*this, ch, true);
        AddExcitationVoltageLoadTest(2.0, ch).ExcitationSense = procedure::esExternal;
        XBAddExcitationCurrents(*this, ch, XBUNI4CurrentErrors);
        for (const double load : {240.0, 700.0})
            for (const double voltage : {5.0, 10.0}) {
                auto& test = AddExcitationMonitoringTest(ch, 0, voltage, 0.05, load);
                test.ExcitationSense = procedure::esExternal;
                if (load == 240.0)
                    test.ResistanceMode = instruments::bmResistance240;
                test.Name = XBMonitoringName(load, voltage);
            }
        AddIEPECurrentTest(5, 20, 0, 1.0, ch).MeasurementIndex = 2;
        AddIEPEVoltageTest(0, 24, 0, 1.0, ch).MeasurementIndex = 2;
        auto& status = AddExcitationStatusTest(2, ch);
        status.ExcitationIndex = 1;
        status.AdditionalWaitTime = 1500;
        AddTEDSTest(instruments::tbmTeds, 0, 1000, ch).SetReportDescription(QStringLiteral("Voltage"));
        AddTEDSTest(instruments::tbmTedsIEPE, 2, 1000, ch).SetReportDescription(QStringLiteral("IEPE"));
        for (const auto& [mode, resistance] : {std::pair{instruments::bmFull, 120.0}, std::pair{instruments::bmHalf, 350.0}}) {
            auto& test = AddBridgeTest(2, mode, fullType, resistance, 1.0, 2.5, ch);
            test.MeasureShorts = false;
            // The leg position is set for isolated units alone; on the others the test keeps the
            // position it was created with.
            if (isolated)
                test.WithBridgeLegPosition(1);
        }
        auto& q120 = AddBridgeTest(2, instruments::bmQ120, quarterType, 120, 1.0, 2.5, ch);
        q120.MeasureVoltage = false;
        q120.MeasureShorts = false;
        // Moves both limits of the balanced test up by 5.0 and so keeps the width of the window.
        // The new limits are worked out from the present ones, so running this twice would move
        // them twice.
        q120.BalancedTest().InitMinMaxTest(q120.BalancedTest().MinVal + 5.0, q120.BalancedTest().MaxVal + 5.0);
        auto& q350 = AddBridgeTest(2, instruments::bmQ350, quarterType, 350, 1.0, 2.5, ch);
        q350.MeasureVoltage = false;
        // The same shift for the 350 ohm bridge, but by 1.7.
        q350.BalancedTest().InitMinMaxTest(q350.BalancedTest().MinVal + 1.7, q350.BalancedTest().MaxVal + 1.7);
        // The pass band is checked at 1000 and at 195000, and the -3 point at 218500, which is
        // 0.437 of the sample rate. Range 0 is given twice the tolerance at that last point.
        for (const std::int32_t range : {0, 1}) {
            auto& lp = AddLPFilterTest(0, 500000, range, 0, 3.0, ch);
            lp.WithInputType(1);
            lp.AddFilterPoint(1000, 0, 0.5);
            lp.AddFilterPoint(195000, 0, 0.5);
            lp.AddFilterPoint(218500, -3, range == 0 ? 1.0 : 0.5);
        }
        for (const std::int32_t range : {0, 1})
            AddHPFilterTest(0.15, range, 10000, 1, 3.0, 0.2, ch).WithInputType(1);
    }
}

void TPelmirXUNI4TestModule::PrepareSRCheck()
{
    TPelmirXTestModule::PrepareSRCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // Range index 3, the range of 0.1 on this module, is kept out of group tests; the other
        // ranges may be grouped.
        AddLinearityTests(ch, 50, [](procedure::TAITest& ATest) { ATest.AllowGroupTests = ATest.RangeIndex() != 3; });
        for (const procedure::TExcitationType kind : {procedure::etBipolar, procedure::etUnipolar})
            for (double voltage = 0.5; voltage < 24.01; voltage += 0.5)
                AddTypedExcitationVoltageTest(voltage, kind, ch);
        // Starts at 0.05 and steps by 0.05 up to 1, by 0.5 up to 20 and by 2 above that, so it is
        // coarser than the UNI8 sweep in the two lower bands.
        XBAddExcitationCurrentSweep(*this, ch, 0.05, 0.05, 0.5, 2);
    }
}

void TPelmirXUNI4TestModule::AdjustModule()
{
    using velmora::network::TPelmirXUNI4TestModuleCalibration;
    // The rate of 500000 is that of the gain tests in PrepareAdjustment. With both flags off there
    // is no fast-rate correction, and a channel is refitted only for the kinds of test that
    // finished on that channel.
    WriteBackRecord<TPelmirXUNI4TestModuleCalibration>(
        [this](TPelmirXUNI4TestModuleCalibration& ARecord) { XBFillUNIRecord(*this, ARecord, 500000, false, false); },
        true);
}

} // namespace velmora::families::network
