// The trim searches, the reading list with its window, parabola fit and final descent, the
// rejection check and the file elements of the common-mode kinds.
#include "procedure/CMRTestsUnit.h"

#include "core/VelmoraUtils.h"
#include "core/logs/LogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"
#include "procedure/TestKindTexts.h"

#include <cmath>

namespace velmora::procedure {

namespace {

// The setting both searches fall back to: the middle of the usual 0 .. 255 range.
constexpr std::int32_t CMRMiddleSetting = 127;

// Both limits belong to the window. The 16-bit limits are compared as signed integers, so a
// negative setting, such as the -1 FitMinimumValue can return, is rejected even when AMin is 0.
bool CMRSettingInWindow(std::int32_t AValue, std::uint16_t AMin, std::uint16_t AMax)
{
    return AValue >= AMin && AValue <= AMax;
}

} // namespace

TCMRSetMeasurements::TCMRSetMeasurements() = default;

TCMRSetMeasurements::~TCMRSetMeasurements() = default;

// Keeps the list ascending by setting with one entry per setting, which the window search relies
// on. A setting already present returns its existing entry, so a repeated reading overwrites
// instead of adding a second one. The list owns the entry; later insertions move only the
// pointers, so the returned reference stays usable.
TCMRSetMeasurement& TCMRSetMeasurements::Add(std::int32_t AReference)
{
    auto place = FItems.begin();
    while (place != FItems.end() && (*place)->Reference < AReference)
        ++place;
    if (place != FItems.end() && (*place)->Reference == AReference)
        return **place;
    return **FItems.insert(place, std::make_unique<TCMRSetMeasurement>(AReference));
}

// Compares every entry up to the first match; the result is a position in the ascending list,
// which shifts when a lower setting is added.
std::int32_t TCMRSetMeasurements::GetIndex(std::int32_t AReference) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Reference == AReference)
            return static_cast<std::int32_t>(i);
    return InvalidReference;
}

TCMRSetMeasurement& TCMRSetMeasurements::Item(std::int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return *FItems[static_cast<std::size_t>(AIndex)];
}

// Because the list ascends and the comparison is strict, the lowest setting wins among equal
// readings. An empty list returns false and leaves both outputs at their invalid values.
bool TCMRSetMeasurements::FindMinimum(std::int32_t& AMinimumReference, double& AMinimumMeasurement) const
{
    AMinimumReference = InvalidReference;
    AMinimumMeasurement = InvalidMeasurement;
    bool found = false;
    for (const std::unique_ptr<TCMRSetMeasurement>& item : FItems) {
        // A comparison with NaN is false, so the isnan test is what lets a reading replace a NaN
        // one. The other way round, a NaN reading never displaces a number.
        if (std::isnan(AMinimumMeasurement) || AMinimumMeasurement > item->Measurement) {
            AMinimumReference = item->Reference;
            AMinimumMeasurement = item->Measurement;
            found = true;
        }
    }
    return found;
}

// Picks the minimum and, on each side, the nearest higher reading at least ADifference settings
// away. With settings 0, 60, 90, 110, 120, 130, 150 and 255 read, the minimum at 120 and a
// difference of 25, the limits are 95 and 145 and the window becomes 90, 120, 150. Neighbours too
// close would let noise shape the parabola. When false is returned the window may be partly filled
// and must not be used.
bool TCMRSetMeasurements::FindPolynomialMinimumFittingWindow(TReferenceWindow& AReferenceWindow,
                                                             std::int32_t ADifference) const
{
    AReferenceWindow = {InvalidReference, InvalidReference, InvalidReference};
    std::int32_t minimumReference = InvalidReference;
    double minimumMeasurement = InvalidMeasurement;
    if (!FindMinimum(minimumReference, minimumMeasurement))
        return false;
    AReferenceWindow[1] = minimumReference;
    // 64-bit sums: the minimum may lie near either end of the integer range.
    const std::int64_t lowLimit = std::int64_t{minimumReference} - ADifference;
    const std::int64_t highLimit = std::int64_t{minimumReference} + ADifference;
    // Walks up from the lowest setting and overwrites the slot at each step, so the last one
    // accepted is the nearest to the minimum. It relies on the ascending order to stop at the
    // first setting beyond lowLimit.
    for (auto item = FItems.begin(); item != FItems.end(); ++item) {
        if (!((*item)->Measurement > minimumMeasurement && (*item)->Reference <= lowLimit))
            break;
        AReferenceWindow[0] = (*item)->Reference;
    }
    if (AReferenceWindow[0] == InvalidReference)
        return false;
    // The same walk from the high end. The run must be unbroken: with the minimum at 120, an equal
    // reading at 200 stops it there, and 255 stays the upper point even if 150 was read higher.
    for (auto item = FItems.rbegin(); item != FItems.rend(); ++item) {
        if (!((*item)->Measurement > minimumMeasurement && (*item)->Reference >= highLimit))
            break;
        AReferenceWindow[2] = (*item)->Reference;
    }
    return AReferenceWindow[2] != InvalidReference;
}

// Gives the approximate setting from the readings so far. Without usable points on both sides of
// the minimum no parabola is fitted, and the fixed middle setting is returned, whatever
// MinReference and MaxReference are.
std::int32_t TCMRSetMeasurements::FindPolynomialMinimumReference() const
{
    TReferenceWindow window{};
    if (FindPolynomialMinimumFittingWindow(window, 25))
        return FitMinimumValue(window);
    return CMRMiddleSetting;
}

// Lays a parabola through the three window points and returns the setting where it is lowest.
// Readings 1.9, 1.0 and 1.9 at 90, 120 and 150 give the coefficients 0.001, -0.24 and 15.4, and
// the scan over 0 to 255 ends at 120. The window settings must be in the list and differ from each
// other.
std::int32_t TCMRSetMeasurements::FitMinimumValue(const TReferenceWindow& AReferenceWindow) const
{
    const double nan = InvalidMeasurement;
    double x[3] = {nan, nan, nan};
    double y[3] = {nan, nan, nan};
    double coefficients[3] = {nan, nan, nan};
    std::int32_t best = -1;
    double bestValue = 2147483647.0;
    // The figures go to the log also when a step fails; the failure then reaches the caller.
    const auto logFigures = [&]() {
        const QString fitted =
            core::Format(QStringLiteral("[%.10f, %.10f, %.10f]"), {coefficients[0], coefficients[1], coefficients[2]});
        const QString minimum = core::Format(QStringLiteral("[%d, %.10f]"), {best, bestValue});
        core::LogProcedureInfo(
            core::TExtendedLogData::Create(QStringLiteral("CMRTestsUnit"), QStringLiteral("TCMRSetMeasurements"),
                                           QStringLiteral("FitMinimumValue")),
            core::Format(QStringLiteral("MinRef=%d ApproxRef=%d MaxRef=%d MinMeas=%.10f ApproxMeas=%.10f "
                                        "MaxMeas=%.10f Coefficients=%s, FitMinimum=%s"),
                         {AReferenceWindow[0], AReferenceWindow[1], AReferenceWindow[2], y[0], y[1], y[2], fitted,
                          minimum}));
    };
    try {
        for (std::size_t i = 0; i < 3; ++i) {
            x[i] = AReferenceWindow[i];
            y[i] = Item(GetIndex(AReferenceWindow[i])).Measurement;
        }
        // The coefficients divide by the differences of the settings.
        if (x[0] == x[1] || x[0] == x[2] || x[1] == x[2])
            throw core::EInvalidOp(QStringLiteral("Invalid floating point operation"));
        core::CalcParabolaCoefficients(x, y, coefficients);
        // Trying each setting, not solving for the vertex, keeps the answer a whole number inside
        // the limits. It also covers a straight line or a parabola opening downwards, whose lowest
        // value lies at one end of the range. If no value compares below the start value, as with
        // NaN coefficients or an empty range, best stays -1.
        for (std::int32_t r = MinReference; r <= MaxReference; ++r) {
            const double value = coefficients[0] * r * r + coefficients[1] * r + coefficients[2];
            if (value < bestValue) {
                bestValue = value;
                best = r;
            }
            // Leaves before the increment, since counting past the largest 32-bit value would be
            // signed overflow.
            if (r == std::numeric_limits<std::int32_t>::max())
                break;
        }
    } catch (...) {
        logFigures();
        throw;
    }
    logFigures();
    return best;
}

// Decides whether the descent has ended. On false, AReference names the setting to read next; once
// that reading is added the method can be called again. On true it holds the final setting. With
// readings 5 at 100 and 4 at 101, a call for 101 asks for 102; a 6 there makes the next call
// return true with 101.
bool TCMRSetMeasurements::FindFinalValue(std::int32_t& AReference) const
{
    // The starting setting itself has to be read first, so it is handed back unchanged.
    if (GetIndex(AReference) == InvalidReference)
        return false;
    std::int32_t minimumReference = InvalidReference;
    double minimumMeasurement = InvalidMeasurement;
    if (!FindMinimum(minimumReference, minimumMeasurement))
        return false;
    // The search continues from the best reading in the whole list, which may lie far from the
    // setting the caller passed in.
    AReference = minimumReference;
    // Each neighbour inside the range must have been read, and read higher.
    const auto needsReading = [&](std::int32_t ANeighbour) {
        const std::int32_t index = GetIndex(ANeighbour);
        return index == InvalidReference || minimumMeasurement > Item(index).Measurement;
    };
    // The upper neighbour is asked for before the lower one, one setting per call. A neighbour
    // outside the limits needs no reading, so a minimum at the edge of the range can be final. The
    // 64-bit sum keeps the check valid at the end of the integer range.
    if (std::int64_t{AReference} + 1 <= MaxReference && needsReading(AReference + 1)) {
        ++AReference;
        return false;
    }
    if (std::int64_t{AReference} - 1 >= MinReference && needsReading(AReference - 1)) {
        --AReference;
        return false;
    }
    return true;
}

void TCMRSetMeasurements::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    for (const std::unique_ptr<TCMRSetMeasurement>& item : FItems) {
        core::TVzNode* node = AXML.CreateNode(ANode, QStringLiteral("SingleMeasurement"), true);
        AXML.WriteInteger(node, QStringLiteral("Reference"), item->Reference, 0);
        AXML.WriteDouble(node, QStringLiteral("Measurement"), item->Measurement, 0);
    }
}

// Gives one line per reading in ascending setting order, with CR LF line ends. An empty list
// yields the heading line alone.
QString TCMRSetMeasurements::ToCSV() const
{
    const QString lineBreak = QStringLiteral("\r\n");
    QString text = QStringLiteral("Point, Value") + lineBreak;
    for (const std::unique_ptr<TCMRSetMeasurement>& item : FItems)
        text += QString::number(item->Reference) + QStringLiteral(", ") + KindTextGeneral15(item->Measurement) +
                lineBreak;
    return text;
}

// ---------------------------------------------------------------------------------------------

TCMRSetTest::TCMRSetTest()
{
    FXMLName = QStringLiteral("CMR");
    FTestGroupType = tgPrepare;
}

void TCMRSetTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("Index"), static_cast<int>(FIndex));
    // A zero reading is left out of the file, and so is a zero MeasApproximation below, while the
    // readings at the two limits are handed to the writer in any case.
    if (MeasZero != 0)
        AXML.WriteDouble(ANode, QStringLiteral("ValZero"), MeasZero, 0);
    AXML.WriteInteger(ANode, QStringLiteral("PotMin"), PotMin, 0);
    AXML.WriteDouble(ANode, QStringLiteral("ValMin"), MeasMin, 0);
    AXML.WriteInteger(ANode, QStringLiteral("PotMax"), PotMax, 0);
    AXML.WriteDouble(ANode, QStringLiteral("ValMax"), MeasMax, 0);
    if (MeasApproximation != 0)
        AXML.WriteDouble(ANode, QStringLiteral("ValDefault"), MeasApproximation, 0);
    AXML.WriteInteger(ANode, QStringLiteral("PotValue"), PotValue, 0);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), InV, 0);
}

void TCMRSetTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("Index"), static_cast<int>(FIndex));
    AXML.WriteInteger(ANode, QStringLiteral("PotMin"), PotMin, 0);
    AXML.WriteInteger(ANode, QStringLiteral("PotMax"), PotMax, 0);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), InV, 0);
}

// Sharing is possible only in the prepare group, and the values must match exactly.
// TCMRPolynomialSetTest derives from this class, so such an example passes the cast as well.
bool TCMRSetTest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (FTestGroupType != tgPrepare)
        return false;
    const auto* example = dynamic_cast<const TCMRSetTest*>(&AExample);
    return example && InV == example->InV && FSampleRate == example->FSampleRate && FIndex == example->FIndex;
}

TCMRSetTest& TCMRSetTest::InitCMRTest(std::int32_t ARangeIdx, std::int32_t ASampleRate, const QString& ARange,
                                      double AInputVoltage, std::int32_t APotMin, std::int32_t APotMax)
{
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    // The limits are stored in 16 bits, so the caller has to pass values from 0 to 65535.
    PotMin = static_cast<std::uint16_t>(APotMin);
    PotMax = static_cast<std::uint16_t>(APotMax);
    InV = AInputVoltage;
    return *this;
}

// Needs MeasZero, MeasMin and MeasMax to be in place. The setting found is stored even when it
// lies outside the limits and the test fails.
void TCMRSetTest::FinishCMRTest()
{
    PotValue = FindAdjustedValue();
    FinishTest(CMRSettingInWindow(PotValue, PotMin, PotMax));
}

// Draws a line through the readings at PotMin and PotMax and solves it for the setting whose
// reading equals MeasZero. With limits 0 and 255, readings -1.0 and 1.55 and MeasZero 0, the slope
// is 0.01 and the setting 100. The result is not clipped to the limits; FinishCMRTest judges that.
std::int32_t TCMRSetTest::FindAdjustedValue() const
{
    // The settings span and the slope must not be zero; the result must be a finite number inside
    // the 32-bit range.
    const double span = static_cast<double>(PotMax) - static_cast<double>(PotMin);
    if (span == 0)
        return CMRMiddleSetting;
    const double slope = (MeasMax - MeasMin) / span;
    if (slope == 0 || !std::isfinite(slope))
        return CMRMiddleSetting;
    const double setting = (MeasZero - MeasMin) / slope + PotMin;
    if (!std::isfinite(setting))
        return CMRMiddleSetting;
    const std::int64_t rounded = core::Round(setting);
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        return CMRMiddleSetting;
    return static_cast<std::int32_t>(rounded);
}

// ---------------------------------------------------------------------------------------------

TCMRPolynomialSetTest::TCMRPolynomialSetTest() : FMeasurements(std::make_unique<TCMRSetMeasurements>())
{
    PotMin = 0;
    PotMax = 255;
    // The same range is held twice: the fit and the descent use the list's limits, the verdict
    // uses PotMin and PotMax. A change to one has to be made to the other.
    FMeasurements->MinReference = 0;
    FMeasurements->MaxReference = 255;
}

TCMRPolynomialSetTest::~TCMRPolynomialSetTest() = default;

void TCMRPolynomialSetTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TCMRSetTest::WriteXML(AXML, ANode);
    FMeasurements->WriteXML(AXML, ANode);
}

// Replaces the straight-line search of the parent: the setting comes from PotApproximated, which
// must be set beforehand, and only the window check is shared.
void TCMRPolynomialSetTest::FinishCMRTest()
{
    PotValue = PotApproximated;
    FinishTest(CMRSettingInWindow(PotValue, PotMin, PotMax));
}

TCMRPolynomialSetTest& TCMRPolynomialSetTest::InitCMRTest(std::int32_t ARangeIdx, std::int32_t ASampleRate,
                                                          const QString& ARange, double AInputVoltage,
                                                          double AFrequency)
{
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    InV = AInputVoltage;
    Frequency = AFrequency;
    return *this;
}

// Takes ownership and destroys the previous list, so references to its entries end here. The new
// list brings its own limits, and it must not be null because WriteXML dereferences it.
void TCMRPolynomialSetTest::SetMeasurements(std::unique_ptr<TCMRSetMeasurements> AValue)
{
    FMeasurements = std::move(AValue);
}

// ---------------------------------------------------------------------------------------------

TCMRCheckTest::TCMRCheckTest()
{
    FXMLName = QStringLiteral("CMR");
    FTestGroupType = tgPrepare;
    FTestBoardMode = instruments::tbmCMR;
}

QString TCMRCheckTest::GetDetailString() const
{
    QString detail = TSRRangeTest::GetDetailString();
    // The figures are added only for a warning or a failure; other results keep the parent's text.
    if (FTestResult == trWarn || FTestResult == trFail)
        core::AppendWithSeparator(detail,
                                  QStringLiteral("Measured: ") + KindTextFixed2(FMeasuredCMR) +
                                      QStringLiteral(" dB, expected: ") + KindTextGeneral6(TypicalCMR) +
                                      QStringLiteral("+-") + KindTextFixed2(MaxErr) + QStringLiteral(" dB"),
                                  QStringLiteral(", "));
    return detail;
}

// Scales the allowed deviation and leaves TypicalCMR alone. Calls multiply: a factor of 2 applied
// twice turns 3 dB into 12 dB, and files written afterwards show the widened value.
void TCMRCheckTest::IncreaseTolerance(double AFactor) { MaxErr *= AFactor; }

void TCMRCheckTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Typical"), TypicalCMR, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxErr"), MaxErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), FMeasuredCMR, 0);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), InV, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Frequency"), Frequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MeasuredACRMS"), MeasuredACRMS, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxCMR"), MaxCMR, 0);
}

void TCMRCheckTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Typical"), TypicalCMR, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxErr"), MaxErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), InV, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Frequency"), Frequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxCMR"), MaxCMR, 0);
}

// Unlike the trim test, this comparison includes the frequency.
bool TCMRCheckTest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (FTestGroupType != tgPrepare)
        return false;
    const auto* example = dynamic_cast<const TCMRCheckTest*>(&AExample);
    return example && InV == example->InV && Frequency == example->Frequency && FSampleRate == example->FSampleRate;
}

TCMRCheckTest& TCMRCheckTest::InitCMRTest(std::int32_t ARangeIdx, std::int32_t ASampleRate, const QString& ARange,
                                          double AInputVoltage, double AFrequency)
{
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    InV = AInputVoltage;
    Frequency = AFrequency;
    return *this;
}

// Converts the reading to a rejection in dB and judges its distance from TypicalCMR. InV 10 and a
// reading of 0.001 give a ratio of 10000, which then goes through ToDecibel. The raw reading is
// stored first because CalculateUncertainty uses it, and the uncertainty is set before FinishTest
// runs.
void TCMRCheckTest::FinishCMRCheck(double AMeasuredACRMS)
{
    MeasuredACRMS = AMeasuredACRMS;
    // NaN stands for "no rejection known" and replaces the value of an earlier run; it stays when
    // the reading is not finite, is practically zero or gives no usable ratio.
    FMeasuredCMR = std::numeric_limits<double>::quiet_NaN();
    if (std::isfinite(AMeasuredACRMS) && std::fabs(AMeasuredACRMS) > 1e-12) {
        // A reading of the other sign, or no input voltage, has no logarithm.
        const double ratio = InV / AMeasuredACRMS;
        if (ratio > 0) {
            const double decibels = core::ToDecibel(ratio);
            if (std::isfinite(decibels))
                FMeasuredCMR = decibels;
        }
    }
    FUncertainty = CalculateUncertainty();
    FinishTest(instruments::TPercentOfToleranceHelper::PercOfErrorFromTypical(FMeasuredCMR, TypicalCMR, MaxErr));
}

// Looks at the raw reading, not at the dB value: a reading of 0 counts as measured although
// FMeasuredCMR is NaN.
bool TCMRCheckTest::HasMeasuredValue() const { return std::isfinite(MeasuredACRMS); }

// Outside the check step the uncertainty is 0. In it, the option chooses between a calculation
// from this reading with its scatter and sample count, and the general figure for the external
// devices.
double TCMRCheckTest::CalculateUncertainty() const
{
    if (FCalibrationStep != csCheck)
        return 0;
    instruments::TMeasurement measurement(InV);
    measurement.WithMeasurement(MeasuredACRMS, FTypeAUncertainty, FSamplesCount);
    if (core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return UncertaintyCalcHelper().CalcFilterUncertainty(measurement);
    return UncertaintyCalcHelper().ExternalDevicesUncertainty();
}

// The highest rejection that can still be resolved: 10 V through a divider of 10 with a smallest
// voltage of 0.001 gives a ratio of 1000 before the conversion. A zero or negative input voltage
// returns 0; ADivider and AMinVoltage must be above 0.
double TCMRCheckTest::GetMaxMeasurableCMR(double AInputVoltage, double ADivider, double AMinVoltage)
{
    if (AInputVoltage > 0)
        return core::ToDecibel(AInputVoltage / ADivider / AMinVoltage);
    return 0;
}

} // namespace velmora::procedure
