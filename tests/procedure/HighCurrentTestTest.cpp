// The high-current test kind: the point lists of a check and an adjustment, each point's verdict
// against the reference transducer, the worst point and the gain window, the 1000 A limit, the
// gain and offset, the result elements, and that making a test leaves the stored instrument
// settings alone.
#include "procedure/HighCurrentTestUnit.h"

#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::procedure {
namespace {

// A registered high-current set whose transducer turns a reference voltage into the same number of
// amperes (the simulated model: ratio 1, shunt 1 ohm, no offset).
class HighCurrentKind : public proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        // The fixture owns the set and registers a plain pointer to it, so the tests reach it
        // through the global registration. The model, shunt and offset are fixed first, because
        // the verdicts below assume one ampere per volt.
        FDevices = std::make_unique<instruments::THighCurrentExternalDevices>();
        FDevices->ReferenceNolvo().SetModelType(instruments::TReferenceNolvo::ModelTypeSimulated);
        FDevices->ReferenceNolvo().SetShunt(1);
        FDevices->ReferenceNolvo().SetOffset(0);
        instruments::SetHighCurrentExternalDevices(FDevices.get());
    }
    void TearDown() override
    {
        // Unregistered before it is destroyed, so that the global pointer does not refer to a dead
        // object.
        instruments::SetHighCurrentExternalDevices(nullptr);
        FDevices.reset();
        ProcedureOptionsFixture::TearDown();
    }

    std::unique_ptr<instruments::THighCurrentExternalDevices> FDevices;
};

// The part of a point that is fixed before measuring. Comparing this instead of whole points keeps
// readings and verdicts out of the point lists.
struct TPointShape {
    double SetCurrent;
    TElectricalPolarity Polarity;
    bool Zero;
    // Compares member by member, with exact equality for the current. That suits set values, which
    // are not the result of a calculation.
    bool operator==(const TPointShape&) const = default;
};

std::vector<TPointShape> ShapeOf(const THighCurrentMeasurementGroup& AGroup)
{
    std::vector<TPointShape> shape;
    // Keeps the order of the group, as the index of a point is how its reading is delivered later.
    for (const THighCurrentMeasurement& point : AGroup.SingleMeasurements())
        shape.push_back({point.SetCurrentReference, point.Polarity, point.IsZeroMeasurement});
    return shape;
}

TEST_F(HighCurrentKind, CheckHasFivePointsAndAdjustmentTheFirstFour)
{
    const std::vector<TPointShape> check = {{500, epPositive, true},
                                            {500, epPositive, false},
                                            {500, epNegative, true},
                                            {500, epNegative, false},
                                            {500, epNegative, true}};
    THighCurrentDCTest checkTest;
    // The shorter call sets up a check with five points and a sample rate of 0. The longer one
    // further down takes a sample rate and sets up an adjustment. Zero points keep the set current
    // of 500, and negative points carry the sign in the polarity, not in the current.
    checkTest.InitHCTest(2, QStringLiteral("500 A"), 0.1, 0.05, 500, QStringLiteral("A"));
    EXPECT_EQ(ShapeOf(checkTest.MeasurementGroup()), check);
    EXPECT_EQ(checkTest.RangeIndex(), 2);
    EXPECT_EQ(checkTest.SampleRate(), 0);
    EXPECT_EQ(checkTest.TestGroupType(), tgHC);
    EXPECT_EQ(checkTest.XMLName(), QStringLiteral("HighCurrentTest"));

    THighCurrentDCTest adjustment;
    adjustment.InitHCTest(2, QStringLiteral("500 A"), 1000, 0.1, 0.05, 500, false, QStringLiteral("A"));
    // The adjustment leaves out the closing negative zero, so the order of the first four is the
    // same and an index means the same point in both lists.
    EXPECT_EQ(ShapeOf(adjustment.MeasurementGroup()), std::vector<TPointShape>(check.begin(), check.begin() + 4));
    EXPECT_EQ(adjustment.SampleRate(), 1000);
    // Index 4 is valid in a check but lies past the end of the four adjustment points.
    EXPECT_THROW(adjustment.MeasurementGroup().FinishMeasurement(4, 0, 0, 0), core::ERangeError);
}

TEST_F(HighCurrentKind, PointVerdictsAgainstTheTransducerCurrent)
{
    // The tolerance shrinks by the uncertainty, so in the first two cases 0.18 A is about 40 % and
    // 0.48 A about 107 %. With an uncertainty of 0.6 it becomes 0.5 + 0.05 - 0.6 = -0.05, which
    // fails at a fixed 100 % even without a deviation. A true current 11 A away from the set 500 A
    // fails in the same way, while 10 A away is accepted.
    struct TCase {
        const char* Name;
        double ReferenceVoltage; // = the true current here
        double Reading;
        double Uncertainty;
        double Percent;
        TTestResult Pass;
    };
    // t = |500.02 x 0.1 / 100| + 0.05 - 0.1 = 0.45002 A.
    const TCase cases[] = {
        {"0.18 A off of t = 0.45 A", 500.02, 500.2, 0.1, 0.18 / 0.45002 * 100, trPass},
        {"0.48 A off fails", 500.02, 500.5, 0.1, 0.48 / 0.45002 * 100, trFail},
        {"489 A is no 500 A point", 489, 489, 0, 100, trFail},
        {"510 A still is", 510, 510, 0, 0, trPass},
        {"uncertainty above the tolerance", 500, 500, 0.6, 100, trFail},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THighCurrentDCTest test;
        test.InitHCTest(0, QStringLiteral("500 A"), 0.1, 0.05, 500, QStringLiteral("A"));
        // Index 1 is the positive 500 A point. The arguments after it are the reading, the
        // reference voltage and the uncertainty, whereas the case table lists the reference first.
        test.FinishMeasurement(1, c.Reading, c.ReferenceVoltage, c.Uncertainty);
        const THighCurrentMeasurement point = test.MeasurementGroup().GetSingleMeasurement(1);
        EXPECT_DOUBLE_EQ(point.CurrentReference, c.ReferenceVoltage);
        EXPECT_NEAR(point.PercOfTolerance, c.Percent, 1e-6);
        EXPECT_EQ(point.Pass, c.Pass);
    }
}

TEST_F(HighCurrentKind, TransducerCurrentFromShuntOffsetAndRatio)
{
    FDevices->ReferenceNolvo().SetModelType(instruments::TReferenceNolvo::ModelType2000N);
    FDevices->ReferenceNolvo().SetShunt(2.5);
    FDevices->ReferenceNolvo().SetOffset(0.001);
    // 500 A through 1:2000 into 2.5 ohm is 0.625 V, plus the transducer's 1 mV offset.
    EXPECT_NEAR(THighCurrentMeasurementGroup::ReferenceCurrentFromVoltage(0.626), 500, 1e-9);
    // A shunt of 0 would mean dividing by zero; the function answers 0 A instead.
    FDevices->ReferenceNolvo().SetShunt(0);
    EXPECT_EQ(THighCurrentMeasurementGroup::ReferenceCurrentFromVoltage(0.626), 0);
}

TEST_F(HighCurrentKind, AdapterReadingIsShuntVoltageTimesRatio)
{
    TCurrentClampDCTest test;
    test.InitHCTest(0, QStringLiteral("500 A"), 0.1, 0.05, 500, QStringLiteral("A"));
    // The reading is shunt voltage / shunt x ratio, here 0.25 / 1.0 x 2000 = 500 A. The two
    // voltages after the reading are the reference at the start and at the end; they differ so
    // that the check below can tell which one is used.
    test.FinishMeasurement(1, 0.25, 500.0, 501.0, 1.0, 2000.0, 0);
    const THighCurrentMeasurement point = test.MeasurementGroup().GetSingleMeasurement(1);
    EXPECT_DOUBLE_EQ(point.MeasuredValue, 500);
    EXPECT_DOUBLE_EQ(point.VoltageReference, 500) << "the voltage at the start is the reference";
    EXPECT_EQ(point.Pass, trPass);
    // The shunt is 0 in this call, so no current can be derived and the reading becomes 0.
    test.FinishMeasurement(3, 0.25, -500.0, -500.0, 0, 2000.0, 0);
    EXPECT_EQ(test.MeasurementGroup().GetSingleMeasurement(3).MeasuredValue, 0) << "no shunt";
}

TEST_F(HighCurrentKind, WorstPointLeavesOutNegativeZeros)
{
    // A zero reading of 0.15 A is 300 % of the 0.05 A tolerance, and 0.06 A is 120 %. Max is the
    // expected worst percentage and Passed the expected state of the points. In the first case
    // they part: the worst value stays at 10, yet the group does not pass.
    struct TCase {
        const char* Name;
        double PositiveZeroReading;
        double NegativeZeroReading;
        double Max;
        bool Passed;
    };
    // Zero points are judged against 0 A with t = 0.05 A.
    const TCase cases[] = {
        {"a negative zero at 300 % does not count", 0.0, 0.15, 10, false},
        {"a positive zero at 120 % fails the test", 0.06, 0.0, 120, false},
        {"all good", 0.0, 0.0, 10, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THighCurrentDCTest test;
        test.InitHCTest(0, QStringLiteral("500 A"), 0.1, 0.05, 500, QStringLiteral("A"));
        test.FinishMeasurement(0, c.PositiveZeroReading, 0, 0);
        test.FinishMeasurement(1, 500.055, 500, 0); // 10 % of t = 0.55 A
        test.FinishMeasurement(2, c.NegativeZeroReading, 0, 0);
        test.FinishMeasurement(3, -500.055, -500, 0);
        // Four of the five points are in; the group counts as finished once the closing zero is
        // delivered too.
        EXPECT_FALSE(test.MeasurementGroup().GroupFinished());
        test.FinishMeasurement(4, c.NegativeZeroReading, 0, 0);
        EXPECT_TRUE(test.MeasurementGroup().GroupFinished());
        EXPECT_NEAR(test.MeasurementGroup().MaxPercOfTolerance(), c.Max, 1e-6);
        // Passing needs both good points and a worst percentage below 100.
        EXPECT_EQ(test.MeasurementGroup().GroupPassed(), c.Passed && c.Max < 100);
        // The test's verdict comes from the percentage handed over, so the first case does not
        // fail the test although its group did not pass.
        test.FinishTest(test.MeasurementGroup().MaxPercOfTolerance());
        EXPECT_EQ(test.TestResult() == trFail, c.Max >= 100);
    }
}

TEST_F(HighCurrentKind, GainAndOffsetUseTheLastPointsOfEachKind)
{
    THighCurrentDCTest test;
    test.InitHCTest(0, QStringLiteral("500 A"), 0.1, 0.05, 500, QStringLiteral("A"));
    // With no readings the difference in the denominator is zero, which gives a gain of 0 rather
    // than a division.
    EXPECT_EQ(test.MeasurementGroup().CalculateGain(), 0) << "nothing measured yet";
    test.FinishMeasurement(0, 0.2, 0, 0);
    test.FinishMeasurement(1, 499.0, 500.5, 0);
    // The reading of 0.9 is there to be overridden by the 0.4 of the closing zero. The offset is
    // -(0.2 + 0.4) / 2 = -0.3; using this point instead would give -0.55.
    test.FinishMeasurement(2, 0.9, 0, 0);
    test.FinishMeasurement(3, -501.0, -499.5, 0);
    test.FinishMeasurement(4, 0.4, 0, 0);
    // (ref(+) - ref(-)) / (meas(+) - meas(-)) = 1000 / 1000; offset from +0 and the fifth point.
    EXPECT_DOUBLE_EQ(test.MeasurementGroup().CalculateGain(), 1.0);
    EXPECT_DOUBLE_EQ(test.MeasurementGroup().CalculateOffset(), -0.3);

    THighCurrentDCTest positiveOnly;
    positiveOnly.InitHCTest(0, QString(), 0, 0.1, 0.05, 500, false, QStringLiteral("A"));
    THighCurrentMeasurementGroup& group = positiveOnly.MeasurementGroup();
    // Starts the group again without the points that InitHCTest made, so the two added next have
    // the indices 0 and 1.
    group.InitEmptyMeasGroup(0.1, 0.05, QStringLiteral("A"));
    group.AddMeasurement(500, epPositive, true);
    group.AddMeasurement(500, epPositive, false);
    group.FinishMeasurement(0, 0.1, 0, 0);
    group.FinishMeasurement(1, 500, 500, 0);
    EXPECT_EQ(group.CalculateGain(), 0) << "no negative point";
    EXPECT_EQ(group.CalculateOffset(), 0) << "no negative zero";
    // Equal readings of both directions give no gain, not an infinite one.
    group.AddMeasurement(500, epNegative, false);
    // The references are 1000 A apart but both readings are 500, so the denominator is zero.
    group.FinishMeasurement(2, 500, -500, 0);
    EXPECT_EQ(group.CalculateGain(), 0);
}

TEST_F(HighCurrentKind, GainWindowJudgesTheAdjustment)
{
    THighCurrentDCTest test;
    test.InitHCTest(0, QStringLiteral("500 A"), 1000, 0.1, 0.05, 500, false, QStringLiteral("A"));
    // The window is centred on 1.0 with half a width of 0.05. A gain of 1.1 is 0.1 off, hence 200
    // %.
    test.SetExpectedAdjustmentGain(0.95f, 1.05f);
    EXPECT_TRUE(test.GetAdjustmentCheckSupported());
    // Set before the points are finished, since in an adjustment a point gets no percentage and
    // the gain is judged for the whole group.
    test.SetCalibrationStep(csAdjustment);
    test.FinishMeasurement(0, 0, 0, 0);
    // Reading 500 / 1.1 where 500 flows makes the gain exactly the factor missing, 1.1, in both
    // directions.
    test.FinishMeasurement(1, 500 / 1.1, 500, 0);
    test.FinishMeasurement(2, 0, 0, 0);
    test.FinishMeasurement(3, -500 / 1.1, -500, 0);
    EXPECT_EQ(test.MeasurementGroup().GetSingleMeasurement(1).PercOfTolerance, 0) << "points are not judged";
    EXPECT_NEAR(test.MeasurementGroup().CalculateGain(), 1.1, 1e-12);
    EXPECT_FALSE(test.MeasurementGroup().GroupPassed());
    EXPECT_NEAR(test.MeasurementGroup().MaxPercOfTolerance(), 200, 0.01) << "the window is single precision";
    test.FinishTest(test.MeasurementGroup().MaxPercOfTolerance());
    EXPECT_EQ(test.TestResult(), trFail);
    // The failure shows in the description as text added at the end, so the check looks at the
    // ending and not at the whole string.
    EXPECT_TRUE(test.Description().endsWith(QStringLiteral(", Adjustment factor differs from standard value!")))
        << test.Description().toStdString();
}

TEST_F(HighCurrentKind, ReferenceLimitIsThousandAmperes)
{
    struct TCase {
        double Reference;
        const char* Unit;
        bool Allowed;
    };
    // The limit applies to the magnitude and includes 1000 itself. The unit is compared without
    // regard to case or surrounding blanks, so "a " and " A" are amperes, while 5000 mA is let
    // through because it is another unit.
    const TCase cases[] = {{1000, "A", true},  {1000.001, "A", false}, {1001, "a ", false},
                           {-1001, " A", false}, {999, "a ", true},     {5000, "mA", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Unit) + " " + std::to_string(c.Reference));
        THighCurrentDCTest test;
        if (c.Allowed) {
            EXPECT_NO_THROW(test.InitHCTest(0, QString(), 0, 0, c.Reference, QString::fromLatin1(c.Unit)));
            continue;
        }
        // Written out instead of using EXPECT_THROW, as the message is checked as well. The
        // failure line is reached when nothing was thrown.
        try {
            test.InitHCTest(0, QString(), 0, 0, c.Reference, QString::fromLatin1(c.Unit));
            ADD_FAILURE() << "no exception";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("More than 1000 A is not allowed."));
        }
    }
    // A point added later is checked against the group's unit too.
    THighCurrentDCTest test;
    test.InitHCTest(0, QString(), 0, 0, 500, QStringLiteral("A"));
    EXPECT_THROW(test.AddMeasurement(1200, epPositive, false), core::Exception);
    // The refused point must not stay in the list, so the count is still the five points of the
    // check.
    EXPECT_EQ(test.MeasurementGroup().NumOfMeasurements(), 5);
}

TEST_F(HighCurrentKind, ResultElementsAndSpecification)
{
    THighCurrentDCTest test;
    test.InitHCTest(1, QStringLiteral("500 A"), 0.1, 0.05, 500, QStringLiteral("A"));
    // The two zeros that enter the offset are the first and the fifth, 0.01 and 0.03, which gives
    // the -0.02 expected in the file.
    test.FinishMeasurement(0, 0.01, 0, 0.02);
    test.FinishMeasurement(1, 500.1, 500, 0.02);
    test.FinishMeasurement(2, 0.01, 0, 0.02);
    test.FinishMeasurement(3, -500.1, -500, 0.02);
    test.FinishMeasurement(4, 0.03, 0, 0.02);
    test.FinishTest(test.MeasurementGroup().MaxPercOfTolerance());

    proceduretests::TKindXmlFile file;
    file.Write(test, false);
    const QString t = QStringLiteral("/Velmora/HighCurrentTest");
    // XPath counts from 1, so SingleMeasurement[4] is the negative point with index 3. The minimum
    // factor must be absent, as no gain window was set.
    EXPECT_EQ(file.Values({t + "/RelErr", t + "/AbsErr", t + "/Unit", t + "/SingleMeasurement[4]/Polarity",
                           t + "/SingleMeasurement[4]/Output", t + "/SingleMeasurement[5]/IsZeroMeasurement",
                           t + "/SingleMeasurement[2]/Pass", "count(" + t + "/SingleMeasurement)",
                           "count(" + t + "/ExpectedFactorMin)"}),
              (QStringList{"0.1", "0.05", "A", "-1", "-500.1", "True", "True", "5", "0"}));
    // References 1000 A apart over readings 1000.2 A apart give about 0.9998. The comparison
    // leaves room for the rounding of the written text.
    EXPECT_NEAR(file.Value(t + "/Factor").toDouble(), 1000.0 / 1000.2, 1e-6);
    EXPECT_NEAR(file.Value(t + "/Offset").toDouble(), -0.02, 1e-6);
    EXPECT_EQ(file.ChildNames(t + "/SingleMeasurement[2]", 12),
              (QStringList{"SetCurrentReference", "CurrentReference", "VoltageReference", "Uncertainty", "Output",
                           "Polarity", "IsZeroMeasurement", "Pass"}))
        << "the start and end readings only when taken";

    proceduretests::TKindXmlFile specs;
    specs.Write(test, true);
    // The specification keeps the points but names the set current Reference. The third point is a
    // zero point and still shows 500.
    EXPECT_EQ(specs.Values({"count(" + t + "/SingleMeasurement)", t + "/SingleMeasurement[3]/Reference"}),
              (QStringList{"5", "500"}));
}

TEST_F(HighCurrentKind, MakingTestsLeavesTheStoredSettingsAlone)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Settings.xml"));
    // Writes the device settings to a file and returns its bytes, so that two states can be
    // compared without knowing the single settings.
    auto save = [&](const QString& AName) {
        core::TXMLSetup setup;
        setup.CreateXmlDocument(QStringLiteral("Settings"), 1);
        setup.SetWrite(true);
        FDevices->UpdateXML(setup, setup.StartNode(), false);
        setup.SaveToFile(AName, true);
        QFile file(AName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const QByteArray before = save(fileName);
    // Stops here if nothing was written, because two empty results would compare equal and prove
    // nothing.
    ASSERT_FALSE(before.isEmpty());
    {
        // The inner block also destroys both tests before the settings are compared, so a change
        // made on destruction would be noticed too.
        THighCurrentDCTest dc;
        TCurrentClampDCTest clamp;
        EXPECT_FALSE(dc.UsesACCurrentSource());
        EXPECT_FALSE(dc.UsesUUTMultimeter());
        EXPECT_FALSE(clamp.UsesACCurrentSource());
        EXPECT_TRUE(clamp.UsesUUTMultimeter()) << "the clamp is read by the unit's multimeter";
    }
    // The tests answer that they do not use some instruments; the flags in the shared set must
    // stay on regardless.
    EXPECT_TRUE(FDevices->ChromaSigGenProps().Used());
    EXPECT_TRUE(FDevices->UUTMultimeterProps().Used());
    // Writes over the same file and compares byte for byte with the state before the tests were
    // made.
    EXPECT_EQ(save(fileName), before);
}

} // namespace
} // namespace velmora::procedure
