// The analog measurement group and its tests: group shapes, point verdicts, gain and offset of an
// adjustment, the internal-short compensation, the ratiometric re-reference, the set-point checks
// of the analog input test, and the module channel's place in the unit.
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ModuleChannelUnit.h"

#include "core/runtime/Exception.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;

// Collects the references in index order, so a test compares the shape of a whole group, both the
// values and their order, in one exact comparison. It returns a copy, so the result has to be
// fetched again after a call that changes the references, as the ratiometric test does.
std::vector<double> GroupReferencesOf(const TAnalogMeasGroup& AGroup)
{
    std::vector<double> references;
    for (const TASingleMeasurement& point : AGroup.SingleMeasurements)
        references.push_back(point.Reference);
    return references;
}

TEST(AnalogMeasGroup, GainAndOffsetOfTheStandardExample)
{
    TAnalogMeasGroup group;
    // The standard shape puts +reference at index 0, -reference at index 1 and zero at index 2.
    // The FinishMeasurement calls on standard groups in this file depend on that order.
    group.InitStandardMeasGroup(0.1, 0.001, 10, QStringLiteral("V"));
    EXPECT_EQ(GroupReferencesOf(group), (std::vector<double>{10, -10, 0}));
    EXPECT_TRUE(group.IsStandardGroup());
    group.FinishMeasurement(0, 9.99, 0.0);
    group.FinishMeasurement(1, -10.01, 0.0);
    // Two of three points are measured here. The group counts as finished once the last open point
    // has its value.
    EXPECT_FALSE(group.GroupFinished());
    group.FinishMeasurement(2, 0.0, 0.0);
    EXPECT_TRUE(group.GroupFinished());
    // The gain is the mean of reference over measured value for both end points, with the zero
    // reading 0 as base: 10 / 9.99 = 1.001001 and 10 / 10.01 = 0.999001 give about 1.000001.
    EXPECT_DOUBLE_EQ(group.CalculateGain(false), (10.0 / 9.99 + 10.0 / 10.01) / 2);
    // The end points 9.99 and -10.01 are centred on -0.01, so a result of exactly 0 shows that the
    // offset is not taken from them.
    EXPECT_EQ(group.CalculateOffset(), 0);

    // The measured +reference equal to the measured zero gives the neutral gain.
    group.FinishMeasurement(0, 0.0, 0.0);
    // Point 1 still holds -10.01, with a ratio of about 0.999. The exact 1 therefore replaces the
    // whole mean, not just the half whose divisor would be zero.
    EXPECT_EQ(group.CalculateGain(false), 1);
}

TEST(AnalogMeasGroup, OtherShapes)
{
    TAnalogMeasGroup group;
    // Start, end and step follow the two error limits. Both ends belong to the series when the
    // step meets the end exactly, so -10 to 10 by 5 gives five points.
    group.InitLinearityGroup(0.1, 0, -10, 10, 5, QStringLiteral("V"));
    EXPECT_EQ(GroupReferencesOf(group), (std::vector<double>{-10, -5, 0, 5, 10}));
    EXPECT_FALSE(group.IsStandardGroup());
    // The step does not divide the span: 0, 0.3, 0.6 and 0.9 fit, 1.2 would pass the end, and the
    // end value 1 is not added as a point of its own.
    group.InitLinearityGroup(0.1, 0, 0, 1, 0.3, QStringLiteral("V"));
    ASSERT_EQ(group.NumOfMeasurements(), 4);
    // The expected value is built by repeated addition because 0.3 has no exact binary form. A sum
    // of three steps and the literal 0.9 may differ in the last bits.
    EXPECT_DOUBLE_EQ(group.SingleMeasurements[3].Reference, 0.3 + 0.3 + 0.3);

    // The same object is shaped again without being cleared first. Each Init call replaces the
    // earlier points, otherwise the four linearity points would still be in the list.
    group.InitMEMSMeasGroup(1, 0, 2, zmSkipZero, QStringLiteral("g"));
    EXPECT_EQ(GroupReferencesOf(group), (std::vector<double>{2, -2}));
    group.InitMEMSMeasGroup(1, 0, 2, zmZeroOnly, QStringLiteral("g"));
    EXPECT_EQ(GroupReferencesOf(group), (std::vector<double>{0}));
    group.InitMEMSMeasGroup(1, 0, 2, zmIncludeZero, QStringLiteral("g"));
    EXPECT_EQ(GroupReferencesOf(group), (std::vector<double>{2, -2, 0}));

    group.InitEmptyMeasGroup(1, 0, QStringLiteral("V"));
    EXPECT_EQ(group.NumOfMeasurements(), 0);
    // With no point left open the empty group counts as finished, so the calculations below are
    // reached with nothing to divide by. They answer with neutral values: 0 percent, gain 1 and
    // offset 0.
    EXPECT_TRUE(group.GroupFinished());
    EXPECT_EQ(group.MaxPercOfTolerance(), 0);
    EXPECT_EQ(group.CalculateGain(false), 1);
    EXPECT_EQ(group.CalculateOffset(), 0);

    group.InitEmptyMeasGroup(1, 0, QStringLiteral("V"));
    group.AddMeasurement(0.5);
    group.AddMeasurement(-0.5);
    group.AddMeasurement(0.5);
    // The zero point is the one with the smallest absolute reference, not necessarily a reference
    // of 0. All three points here have the magnitude 0.5, so the tie goes to the lowest index.
    EXPECT_EQ(group.ZeroPointIndex(), 0) << "the first of equal absolute references";
}

TEST(AnalogMeasGroup, AddingAPointClearsTheVerdicts)
{
    TAnalogMeasGroup group;
    group.InitStandardMeasGroup(1, 0, 1, QStringLiteral("V"));
    for (int i = 0; i < 3; ++i)
        group.FinishMeasurement(i, group.SingleMeasurements[i].Reference, 0.0);
    // Every point was measured at its own reference, so the group is complete before the new point
    // arrives. Without this the check below could succeed on verdicts that were not set in the
    // first place.
    ASSERT_TRUE(group.GroupFinished());
    // The new point makes the group incomplete again. The loop below covers the three older points
    // too, so their earlier verdicts have to be gone as well.
    group.AddMeasurement(0.5);
    for (const TASingleMeasurement& point : group.SingleMeasurements)
        EXPECT_EQ(point.Pass, trNone);
}

TEST(AnalogMeasGroup, PointVerdictsAgainstTheTolerance)
{
    TAnalogMeasGroup group;
    // Tolerance |10 * 1 / 100| + 0.1 = 0.2 around 10.
    group.InitStandardMeasGroup(1, 0.1, 10, QStringLiteral("V"));
    // A deviation that uses up the whole tolerance already fails: 9.8 is 0.2 away from 10, which
    // is 100 percent. A reading that is not a number is reported as 100 percent and failed, so no
    // NaN gets into the percentage.
    struct Case { double measured; double percent; TTestResult pass; };
    const Case cases[] = {
        {10.0, 0, trPass}, {10.1, 50, trPass}, {9.8, 100, trFail}, {10.3, 150, trFail},
        {std::numeric_limits<double>::quiet_NaN(), 100, trFail},
    };
    for (const Case& c : cases) {
        // The same point is finished again in each round, so a later call has to replace both the
        // percentage and the verdict of the one before.
        group.FinishMeasurement(0, c.measured, 0.0);
        EXPECT_NEAR(group.SingleMeasurements[0].PercOfTolerance, c.percent, 1e-9) << c.measured;
        EXPECT_EQ(group.SingleMeasurements[0].Pass, c.pass) << c.measured;
    }
    group.FinishMeasurement(1, -10.05, 0.0);
    group.FinishMeasurement(2, 0.0, 0.0);
    // The loop left point 0 with the NaN reading and its 100 percent. It is finished again here,
    // as otherwise that value would be the maximum of the group.
    group.FinishMeasurement(0, 10.1, 0.0);
    // Point 0 is 0.1 off with a tolerance of 0.2, which is 50 percent. Point 1 is 0.05 off, which
    // is 25 percent, and point 2 is exact. The largest of them stands for the group.
    EXPECT_NEAR(group.MaxPercOfTolerance(), 50, 1e-9);

    // The guard band narrows the tolerance by the uncertainty: 0.2 - 0.1 leaves 0.1.
    group.FinishISO17025CalMeasurement(0, 10.05, 0.1);
    // The deviation of 0.05 is half of the remaining 0.1. Against the full tolerance of 0.2 it
    // would be 25 percent.
    EXPECT_NEAR(group.SingleMeasurements[0].PercOfTolerance, 50, 1e-9);
    EXPECT_EQ(group.SingleMeasurements[0].Uncertainty, 0.1);

    // Valid indexes of this group run from 0 to 2. An index equal to the count raises an error and
    // does not append a point.
    EXPECT_THROW(group.FinishMeasurement(3, 1.0, 0.0), core::ERangeError);
}

TEST(AnalogMeasGroup, AdjustmentGainWindow)
{
    TAnalogMeasGroup group;
    group.InitStandardMeasGroup(0.001, 0, 10, QStringLiteral("V"));
    // Setting the window also switches the group to the gain check. It has to happen before the
    // points are finished, because their verdicts depend on that mode.
    group.SetExpectedAdjustmentGain(0.9f, 1.1f);
    EXPECT_TRUE(group.DoAdjustmentGainCheck);
    group.FinishMeasurement(0, 8.0, 0.0); // far outside the point tolerance
    group.FinishMeasurement(1, -8.0, 0.0);
    group.FinishMeasurement(2, 0.0, 0.0);
    // With the gain check on, the points are not judged one by one: 8 instead of 10 still passes
    // with 0 percent. The judgement moves to MaxPercOfTolerance, which looks at the gain of the
    // whole group.
    for (const TASingleMeasurement& point : group.SingleMeasurements) {
        EXPECT_EQ(point.PercOfTolerance, 0);
        EXPECT_EQ(point.Pass, trPass);
    }
    // Gain 1.25 against the window 0.9..1.1 (half width 0.1 around 1.0).
    EXPECT_NEAR(group.MaxPercOfTolerance(), 250, 1e-4);
    // The gain becomes 10 / 0.00001 = 1000000, about ten million half widths from the centre.
    // Beyond the limit a plain 100 is returned in place of that huge percentage. The zero point
    // keeps its reading from above.
    group.FinishMeasurement(0, 1e-5, 0.0);
    group.FinishMeasurement(1, -1e-5, 0.0);
    EXPECT_EQ(group.MaxPercOfTolerance(), 100) << "more than 1000 half widths away";
}

TEST(AnalogMeasGroup, RatiometricReferences)
{
    TAnalogMeasGroup group;
    group.InitStandardMeasGroup(1, 0.5, 1, QStringLiteral("V"));
    group.ReInitRatiometricMeasGroup(5);
    // The original reference 1 no longer matters. The new references are 90, 10 and 50 percent of
    // the value passed in: 4.5, 0.5 and 2.5.
    EXPECT_EQ(GroupReferencesOf(group), (std::vector<double>{4.5, 0.5, 2.5}));
    group.FinishRatiometricMeasurement(0, 2.0, 0);
    group.FinishRatiometricMeasurement(1, -2.0, 0);
    group.FinishRatiometricMeasurement(2, 0.0, 0);
    // Finishing the points replaces the references once more. 2, -2 and 0 are the distances of
    // 4.5, 0.5 and 2.5 from the middle 2.5. They match the measured values, which gives the 0
    // percent below.
    EXPECT_EQ(GroupReferencesOf(group), (std::vector<double>{2, -2, 0}));
    EXPECT_TRUE(group.GroupFinished());
    EXPECT_EQ(group.MaxPercOfTolerance(), 0);

    TAnalogMeasGroup linearity;
    // This series has three points just like a standard group, so the unchanged references show
    // that the point count alone does not make a group a standard one.
    linearity.InitLinearityGroup(1, 0, 0, 1, 0.5, QStringLiteral("V"));
    linearity.ReInitRatiometricMeasGroup(5);
    EXPECT_EQ(GroupReferencesOf(linearity), (std::vector<double>{0, 0.5, 1})) << "standard groups only";
}

TEST(AnalogMeasGroup, InternalShortCompensationOnce)
{
    TAnalogMeasGroup group;
    group.InitStandardMeasGroup(1, 0.1, 10, QStringLiteral("V"));
    // A refused call does not use up the single compensation, since the call after the last point
    // still succeeds.
    EXPECT_FALSE(group.CompensateOffset(0.01)) << "not finished";
    group.FinishMeasurement(0, 10.02, 0.001);
    group.FinishMeasurement(1, -9.98, 0.001);
    group.FinishMeasurement(2, 0.02, 0.001);
    ASSERT_TRUE(group.CompensateOffset(0.0));
    EXPECT_TRUE(group.Compensated());
    // With 0.0 passed in, the compensation is the negated reading of the zero point, -0.02. It is
    // added to every point: 10.02 becomes 10, -9.98 becomes -10 and 0.02 becomes 0.
    EXPECT_NEAR(group.OffsetCompensation(), -0.02, 1e-15);
    // No repeatability was passed, and NaN marks it as not given. The check needs isnan because
    // NaN is not equal to itself.
    EXPECT_TRUE(std::isnan(group.ShortRepeatability()));
    EXPECT_NEAR(group.SingleMeasurements[0].MeasuredValue, 10.0, 1e-12);
    EXPECT_NEAR(group.SingleMeasurements[1].MeasuredValue, -10.0, 1e-12);
    EXPECT_NEAR(group.SingleMeasurements[2].MeasuredValue, 0.0, 1e-12);
    // The reading from before the compensation stays available next to the corrected value.
    EXPECT_EQ(group.SingleMeasurements[0].RawMeasuredValue, 10.02);
    EXPECT_EQ(group.SingleMeasurements[0].Uncertainty, 0.001);
    EXPECT_NEAR(group.MaxPercOfTolerance(), 0, 1e-6);

    // A second compensation would shift points that are already corrected. The large argument
    // makes such a shift easy to see.
    EXPECT_FALSE(group.CompensateOffset(5.0));
    EXPECT_NEAR(group.SingleMeasurements[0].MeasuredValue, 10.0, 1e-12) << "the second call changes nothing";
}

TEST(AnalogMeasGroup, IsoCompensationAndUncertaintyPassRunOnce)
{
    TAnalogMeasGroup group;
    group.InitStandardMeasGroup(1, 0.1, 10, QStringLiteral("V"));
    instruments::TISO17025UncertaintyHelper helper;
    // As with the compensation, a call that comes too early is refused but not counted, so the
    // later call with the same helper still runs.
    EXPECT_FALSE(group.CalculateUncertainty(helper)) << "not finished";
    group.FinishISO17025CalMeasurement(0, 10.02, 0.01);
    group.FinishISO17025CalMeasurement(1, -9.98, 0.01);
    group.FinishISO17025CalMeasurement(2, 0.02, 0.01);
    // The second argument is the repeatability of the short measurement. It is stored in the
    // group, where the plain variant leaves NaN.
    ASSERT_TRUE(group.CompensateOffset(0.0, 2e-6));
    EXPECT_EQ(group.ShortRepeatability(), 2e-6);
    EXPECT_EQ(group.SingleMeasurements[0].Uncertainty, 0) << "compensated points are finished without uncertainty";
    EXPECT_NEAR(group.SingleMeasurements[0].MeasuredValue, 10.0, 1e-12);
    // The compensation has just reset the uncertainties to 0, so this pass comes after it. The
    // next call is refused, which keeps the pass from being applied twice.
    EXPECT_TRUE(group.CalculateUncertainty(helper));
    EXPECT_TRUE(group.UncertaintyCalculated());
    EXPECT_FALSE(group.CalculateUncertainty(helper));
}

TEST(AnalogMeasGroup, AdjustmentValues)
{
    TAnalogMeasGroup group;
    group.InitStandardMeasGroup(1, 0, 10, QStringLiteral("V"));
    group.FinishMeasurement(0, 10.0, 0.0);
    group.FinishMeasurement(1, -10.0, 0.0);
    group.FinishMeasurement(2, 0.002, 0.0);
    // The result is the negated zero reading times a factor that the index selects. The products
    // are below 0.000001, hence the very small tolerance of the comparison.
    EXPECT_NEAR(group.CalculateRTD_HSOffset(0), -0.002 * 3.996e-4, 1e-18);
    EXPECT_NEAR(group.CalculateRTD_HSOffset(3), -0.002 * 1.499e-4, 1e-18);
    // 2^10 / (2 * 2) = 256 steps per unit.
    EXPECT_DOUBLE_EQ(group.GetMemsOffsetScaling(2.0f, 10), 256);
    // The end points 10 and -10 are symmetric, so the offset is 0 although the zero point reads
    // 0.002. That reading does not enter the calculation.
    EXPECT_DOUBLE_EQ(group.CalculateMemsOffset(2.0f, 10), 0);
    group.FinishMeasurement(1, -9.5, 0.0);
    // The mean of 10 and -9.5 is 0.25. Negated and scaled with 256 steps per unit it gives -64.
    EXPECT_DOUBLE_EQ(group.CalculateMemsOffset(2.0f, 10), -0.25 * 256);
    // The approximation starts from a given step value and adds the scaled deviation without
    // changing its sign: 3 + 0.5 * 256 = 131.
    EXPECT_DOUBLE_EQ(group.ApproximateMemsOffset(3, 0.5, 2.0f, 10), 3 + 128);

    // Consecutive pairs; with IgnoreZeroMeas the pairs touching the zero reference are skipped.
    TAnalogMeasGroup linearity;
    linearity.InitLinearityGroup(1, 0, -1, 1, 1, QStringLiteral("V"));
    linearity.FinishMeasurement(0, -0.5, 0.0);
    linearity.FinishMeasurement(1, 0.0, 0.0);
    linearity.FinishMeasurement(2, 1.0, 0.0);
    // The pair from -1 to 0 spans 1 but measured 0.5, a gain of 2. The pair from 0 to 1 measured
    // exactly 1, a gain of 1. The mean is 1.5.
    EXPECT_DOUBLE_EQ(linearity.CalculateGain(false), (1 / 0.5 + 1 / 1.0) / 2);
    EXPECT_EQ(linearity.CalculateGain(true), 1) << "no pair left";
}

// Adds nothing to its base. It names the suite of the TAITest cases, which change program options
// through the inherited FOptions.
class AnalogMeasurementGroupTests : public ProcedureOptionsFixture {};

TEST_F(AnalogMeasurementGroupTests, SetPointChecksOfTheAnalogInputTest)
{
    TAITest test;
    EXPECT_EQ(test.XMLName(), QStringLiteral("AITest"));
    EXPECT_EQ(test.TestGroupType(), tgAI);
    EXPECT_EQ(test.TestBoardMode(), instruments::tbmAI);
    EXPECT_TRUE(test.AllowGroupTests);
    try {
        // The unit is compared without regard to case or surrounding blanks, so " v " falls under
        // the voltage limit too. The catch block is used instead of EXPECT_THROW to compare the
        // message text.
        test.InitAITest(0, QStringLiteral("1000 V"), 1000, 0.1, 0, 250, QStringLiteral(" v "));
        FAIL() << "250 V accepted";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("More than 200 V on LV output is not allowed."));
    }
    EXPECT_EQ(test.MeasGroup().NumOfMeasurements(), 3) << "the group is not shaped";
    // The limit applies to the magnitude: the start of -250 is refused although the end of 10 is
    // harmless.
    EXPECT_THROW(test.InitLinearityTest(0, QString(), 0, 0.1, 0, -250, 10, 10, QStringLiteral("V")), core::Exception);
    // The limit concerns volts, so 250 mA goes through. The next line shows that exactly 200 V is
    // still allowed.
    EXPECT_NO_THROW(test.InitAITest(0, QString(), 0, 0.1, 0, 250, QStringLiteral("mA")));
    EXPECT_NO_THROW(test.InitAITest(0, QString(), 0, 0.1, 0, 200, QStringLiteral("V")));

    // From here on added points are held to 300 mV. The 200 V points already in the group are
    // neither checked again nor removed.
    test.UseTHConnector = true;
    try {
        test.AddMeasurement(0.5);
        FAIL() << "0.5 V on the thermocouple connector accepted";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("More than 300 mV on thermocouple output is not allowed."));
    }
    EXPECT_NO_THROW(test.AddMeasurements({0.3, -0.3}));
    // The refused 0.5 is absent, so the check runs before the point is stored. Exactly 0.3 is
    // accepted with either sign.
    EXPECT_EQ(GroupReferencesOf(test.MeasGroup()), (std::vector<double>{200, -200, 0, 0.3, -0.3}));
}

TEST_F(AnalogMeasurementGroupTests, LinearityAndBuilders)
{
    TAITest test;
    test.InitLinearityTest(2, QStringLiteral("10 V"), 1000, 0.1, 0.001, -10, 10, 5, QStringLiteral("V"));
    // The init call decides the name: the same class reports AITest until it is set up as a
    // linearity test.
    EXPECT_EQ(test.XMLName(), QStringLiteral("LinearityTest"));
    EXPECT_EQ(test.RangeIndex(), 2);
    EXPECT_EQ(test.SampleRate(), 1000);
    EXPECT_EQ(test.MeasGroup().NumOfMeasurements(), 5);

    TAITest ac;
    ac.InitAIACTest(0, QString(), 0, 1, 0, 1, 0.707, QStringLiteral("V"));
    ASSERT_EQ(ac.MeasGroup().NumOfMeasurements(), 1);
    // The single point is set up with 1 and the typical value 0.707. Measured against 1 this
    // reading would be 0.293 off, far beyond a tolerance of 1 percent.
    ac.FinishMeasurement(0, 0.707, 0.01);
    EXPECT_EQ(ac.MeasGroup().SingleMeasurements[0].PercOfTolerance, 0) << "judged against the typical value";

    TAITest lowGain;
    lowGain.InitEmptyAITest(0, QString(), 0, 1, 0, QStringLiteral("V"));
    // The points are appended to the empty group with the negative one first, the reverse of the
    // standard order.
    lowGain.AddLowGainTestMeasurements(0.1, QStringLiteral("V"));
    EXPECT_EQ(GroupReferencesOf(lowGain.MeasGroup()), (std::vector<double>{-0.1, 0.1}));

    lowGain.IncreaseTolerance(2);
    // The factor multiplies the error limits: 1 becomes 2 and the absolute part of 0 stays 0.
    EXPECT_EQ(lowGain.MeasGroup().RelErr, 2);
    EXPECT_EQ(lowGain.MeasGroup().AbsErr, 0);

    TAITest mems;
    mems.InitMEMSTest(0, QString(), 0, 1, 0, 250, zmSkipZero, QStringLiteral("V"));
    EXPECT_EQ(GroupReferencesOf(mems.MeasGroup()), (std::vector<double>{250, -250})) << "MEMS set points are not checked";
}

TEST_F(AnalogMeasurementGroupTests, UncertaintySourcesOfAPoint)
{
    TAITest test;
    test.InitAITest(0, QString(), 0, 1, 0.1, 10, QStringLiteral("V"));
    test.SetCalibrationStep(csCheck);
    test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0.004);
    // An uncertainty passed with the reading takes precedence over the helper's 0.004. A passed 0
    // means that none is known, and then the helper is asked.
    test.FinishMeasurement(0, 10.0, 0.002);
    EXPECT_EQ(test.MeasGroup().SingleMeasurements[0].Uncertainty, 0.002);
    test.FinishMeasurement(0, 10.0, 0.0);
    EXPECT_EQ(test.MeasGroup().SingleMeasurements[0].Uncertainty, 0.004) << "the instrument's uncertainty";

    test.SetCalibrationStep(csAdjustment);
    // The step set on the test is handed on to its group, which has to know it before the next
    // point is finished.
    EXPECT_TRUE(test.MeasGroup().IsAdjustment);
    test.FinishMeasurement(0, 10.0, 0.0);
    EXPECT_EQ(test.MeasGroup().SingleMeasurements[0].Uncertainty, 0) << "adjustment groups compute none";

    // A plain run of a laboratory with ISO 17025 calibration enabled keeps the whole tolerance 0.2.
    FOptions.SetISO17025CalibrationEnabled(true);
    // The deviation of 0.05 against the full 0.2 gives 25 percent, although an uncertainty of 0.1
    // is passed.
    test.FinishMeasurement(0, 10.05, 0.1);
    EXPECT_NEAR(test.MeasGroup().SingleMeasurements[0].PercOfTolerance, 25, 1e-9);
    // An ISO 17025 calibration: the given uncertainty narrows the tolerance 0.2 to 0.1.
    FOptions.ISO17025Calibration().Enabled = true;
    // The step is still csAdjustment here, and the narrowed tolerance applies all the same: 0.05 /
    // (0.2 - 0.1) is 50 percent.
    test.FinishMeasurement(0, 10.05, 0.1);
    EXPECT_NEAR(test.MeasGroup().SingleMeasurements[0].PercOfTolerance, 50, 1e-9);
}

TEST_F(AnalogMeasurementGroupTests, ImprovedUncertaintyFromThePointStatistics)
{
    FOptions.SetImprovedUncertaintyCalculationEnabled(true);
    TAITest test;
    test.InitAITest(0, QString(), 0, 1, 0.1, 10, QStringLiteral("V"));
    test.SetCalibrationStep(csCheck);
    // The statistic of the point has to be in place before the point is finished, because the
    // uncertainty is calculated at that moment.
    test.MeasGroup().SingleMeasurements[0].TypeAUncertainty = 4e-6;
    test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(3e-6);
    EXPECT_THROW(test.FinishMeasurement(0, 10.0, 0.0), core::Exception) << "no converter resolution";
    // Resolution 24 / sqrt(3) uV gives 12 uV; 2 * sqrt(3^2 + 4^2 + 12^2) uV = 26 uV.
    test.UncertaintyCalcHelper().SetUncertProperties(2 * std::sqrt(3.0) * 12);
    // The point can be finished after the earlier exception. The resolution is given in
    // microvolts, the two other contributions in volts.
    test.FinishMeasurement(0, 10.0, 0.0);
    // The squares 9, 16 and 144 add up to 169, whose root is 13. Doubled, this is 26 microvolts.
    EXPECT_NEAR(test.MeasGroup().SingleMeasurements[0].Uncertainty, 26e-6, 1e-15);
}

TEST_F(AnalogMeasurementGroupTests, AdjustmentGainCheckDescribesAFailedFactor)
{
    FOptions.SetToleranceWarningLimit(50);
    TAITest test;
    test.InitAITest(0, QStringLiteral("10 V"), 0, 1, 0, 10, QStringLiteral("V"));
    // The check is offered only after an expected gain has been set, so the same question gets
    // another answer two lines later.
    EXPECT_FALSE(test.GetAdjustmentCheckSupported());
    test.SetExpectedAdjustmentGain(0.9f, 1.1f);
    EXPECT_TRUE(test.GetAdjustmentCheckSupported());
    test.SetCalibrationStep(csAdjustment);
    // A reading of 10 / 1.06 makes the gain 1.06. That is 0.06 from the centre of the window and
    // 60 percent of its half width of 0.1.
    test.FinishMeasurement(0, 10.0 / 1.06, 0.001);
    test.FinishMeasurement(1, -10.0 / 1.06, 0.001);
    test.FinishMeasurement(2, 0.0, 0.001);
    test.FinishTest(test.MeasGroup().MaxPercOfTolerance());
    EXPECT_NEAR(test.PercentOfTolerance(), 60, 1e-4);
    // 60 percent lies above the warning limit of 50 and below 100, so the result is a warning. The
    // description gets its extra sentence in this case already.
    EXPECT_EQ(test.TestResult(), trWarn) << "the kind judges itself in the adjustment";
    EXPECT_EQ(test.Description(), QStringLiteral("Range: 10 V, Adjustment factor differs from standard value!"));
}

TEST_F(AnalogMeasurementGroupTests, TestLevelCompensationFinishesTheTest)
{
    FOptions.SetToleranceWarningLimit(50);
    TAITest test;
    test.InitAITest(0, QString(), 0, 1, 0.1, 10, QStringLiteral("V"));
    test.SetCalibrationStep(csCheck);
    // All three readings are shifted by 0.15. For the end points that is 75 percent of the
    // tolerance 0.2 and above the warning limit, so trPass below can only come from the corrected
    // values.
    test.FinishMeasurement(0, 10.15, 0.001);
    test.FinishMeasurement(1, -9.85, 0.001);
    test.FinishMeasurement(2, 0.15, 0.001);
    // No FinishTest call follows. The compensation at test level evaluates the group again and
    // closes the test itself.
    test.CompensateOffset(0.0);
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.TestResult(), trPass);
    EXPECT_NEAR(test.PercentOfTolerance(), 0, 1e-6);
}

TEST(ModuleChannel, PlaceInTheUnitAndOnTheBoard)
{
    TModuleChannel channel(mctAO);
    EXPECT_EQ(channel.ChannelType(), mctAO);
    EXPECT_EQ(channel.ChannelCount(), 1);
    channel.SetChannelOffset(8);
    channel.SetChannelIndex(3);
    // The index in the unit is the channel offset plus the channel index: 8 + 3 = 11.
    EXPECT_EQ(channel.MarokinChIdx(), 11);
    EXPECT_EQ(TModuleChannel::GetTestBoardChannelCount(), 8);
    EXPECT_TRUE(channel.IsTestBoardIndexValid());
    // The board has 8 channels with indexes 0 to 7, so 8 is the first value outside. The static
    // overload below tests the other edges without a channel object.
    channel.SetTestBoardChIdx(8);
    EXPECT_FALSE(channel.IsTestBoardIndexValid());
    EXPECT_TRUE(TModuleChannel::IsTestBoardIndexValid(7));
    EXPECT_FALSE(TModuleChannel::IsTestBoardIndexValid(-1));

    TOverloadIndicationPoint a;
    a.Voltage = 5;
    a.ShouldOverload = true;
    TOverloadIndicationPoint b = a;
    b.OverloadDetected = true;
    // Two points are equal when their settings match. The detected overload is a result and does
    // not count, while a different ShouldOverload does.
    EXPECT_TRUE(a.ComparePoint(b));
    b.ShouldOverload = false;
    EXPECT_FALSE(a.ComparePoint(b));
}

} // namespace
} // namespace velmora::procedure
