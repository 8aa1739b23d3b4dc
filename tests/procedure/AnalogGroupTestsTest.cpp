// The analog measurement-group test kinds: the set points each refuses, how resistance, shunt,
// sensor-interface current and output points are judged, the AC group in dBuV, the offset DAC gain,
// overload points, texts, file elements and which tests share a step.
#include "procedure/AnalogGroupTestsUnit.h"

#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TKindScopedLocale;
using proceduretests::TKindXmlFile;

// The whole result document of one test, as a result writer with defaults would write it.
QByteArray AnalogKindResultBytes(TSingleTest& ATest)
{
    // The test writes itself through WriteXML under a node named by its own XMLName, just below
    // the document's start node. That makes the bytes depend on the test's state alone, and two
    // calls on an unchanged test can be compared byte for byte.
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    xml.SetWriteDefault(true);
    ATest.WriteXML(xml, xml.CreateNode(xml.StartNode(), ATest.XMLName(), true));
    QByteArray bytes;
    xml.SaveToString(bytes, true);
    return bytes;
}

// --- set-point guards

TEST(AnalogGroupKindGuard, EachKindRefusesWhatItsSourceMustNotOutput)
{
    // The messages are compared in full further down, so a change of wording in a guard breaks
    // this test even when the limit stays the same. The HV text serves both the analog-input and
    // the multimeter high-voltage kinds.
    const char* hv = "More than 1000 V on HV output is not allowed.";
    const char* lv = "More than 200 V on LV output is not allowed.";
    const char* sense = "More than 10V output is not expected.";
    const char* dmm = "More than 200 V on output is not allowed.";
    const char* negative = "Negative resistance is not allowed.";
    const char* shunt = "More than 200 mA on low current output is not allowed.";
    const char* amps = "More than 20 A on current output is not allowed.";
    // A row holds a factory and not a finished test, because an accepted point stays in its group.
    // With a fresh object per row the expected counts are simply 0 or 1.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TAnalogMeasurementGroupTest>()> create;
        double reference;
        const char* unit;
        const char* error; // nullptr: accepted
    };
    // The lambdas have different types and return pointers to different classes. Wrapping them in
    // one std::function type lets them share the table, and the returned unique_ptr converts to
    // the base class when the function is called.
    auto make = [](auto AFactory) { return std::function<std::unique_ptr<TAnalogMeasurementGroupTest>()>(AFactory); };
    auto hvTest = make([] { return std::make_unique<TAIHVTest>(); });
    auto senseTest = make([] { return std::make_unique<TAISenseTest>(); });
    auto acTest = make([] { return std::make_unique<TAIACTest>(); });
    auto dmmTest = make([] { return std::make_unique<TDMMAITest>(); });
    auto dmmHvTest = make([] { return std::make_unique<TDMMAIHVTest>(); });
    auto resistance = make([] { return std::make_unique<TResistanceTest>(); });
    auto shuntTest = make([] { return std::make_unique<TInternalShuntCurrentTest>(); });
    auto kvi = make([] { return std::make_unique<TKVIDCCurrentTest>(); });
    // The field is set to 0 directly because the initialisers refuse such a value themselves. This
    // way the refusal has to come from the guard that AddMeasurement runs.
    auto kviNoTurns = make([] {
        auto test = std::make_unique<TKVIACCurrentTest>();
        test->NumberOfTurns = 0;
        return test;
    });
    // The rows pin down how the guards differ. HV compares the magnitude in whatever unit is
    // given, so 1000.5 mA is refused. The sense limit applies to volts, and " v " still counts as
    // volts. The shunt guard converts amperes, so 0.21 a is 210 mA and over the limit, while volts
    // are let through. The shunt and sensor-interface limits are one-sided: -500 mA and -30 A are
    // accepted.
    const Case cases[] = {
        {"HV 1000 V", hvTest, 1000, "V", nullptr},
        {"HV 1000.5 V", hvTest, 1000.5, "V", hv},
        {"HV -1000.5 V", hvTest, -1000.5, "V", hv},
        {"HV 1000.5 in any unit", hvTest, 1000.5, "mA", hv},
        {"HV input with 500 V is no LV output", hvTest, 500, "V", nullptr},
        {"sense 10 V", senseTest, 10, "V", nullptr},
        {"sense -10.1 V", senseTest, -10.1, " v ", sense},
        {"sense 10.1 mA", senseTest, 10.1, "mA", nullptr},
        {"AC inherits the LV limit", acTest, 250, "V", lv},
        {"DMM 200 V", dmmTest, 200, "V", nullptr},
        {"DMM -200.1 V", dmmTest, -200.1, "V", dmm},
        {"DMM 500 mA", dmmTest, 500, "mA", nullptr},
        {"DMM HV 1000.5 Ohm", dmmHvTest, 1000.5, "Ohm", hv},
        {"DMM HV 999 V", dmmHvTest, 999, "V", nullptr},
        {"resistance 0", resistance, 0, "Ohm", nullptr},
        {"resistance -0.1", resistance, -0.1, "Ohm", negative},
        {"shunt 200 mA", shuntTest, 200, "mA", nullptr},
        {"shunt 200.1 mA", shuntTest, 200.1, "mA", shunt},
        {"shunt -500 mA", shuntTest, -500, "mA", nullptr},
        {"shunt 0.21 A", shuntTest, 0.21, "a", shunt},
        {"shunt 1000 V is not compared", shuntTest, 1000, "V", nullptr},
        {"sensor interface 20 A", kvi, 20, "A", nullptr},
        {"sensor interface 20.1 A", kvi, 20.1, "A", amps},
        {"sensor interface -30 A", kvi, -30, "A", nullptr},
        {"no turns", kviNoTurns, 1, "A", "Number of turns less than 1 is not allowed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TAnalogMeasurementGroupTest> test = c.create();
        // The unit has to be in the group before a point is added, because AddMeasurement takes a
        // bare number and the guard reads the unit from the test. The group starts empty, so the
        // counts below are those of this one point.
        test->InitEmptyAITest(0, QString(), 0, 1, 0, QString::fromLatin1(c.unit));
        if (c.error) {
            // A plain try block is used in place of EXPECT_THROW because the message must be read
            // from the exception. An exception of another type is not caught here and fails the
            // test.
            try {
                test->AddMeasurement(c.reference);
                ADD_FAILURE() << "accepted";
            } catch (const core::Exception& e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(c.error));
            }
            // The guard has to run before the point is appended. A check after the append would
            // still throw but leave the refused set point in the group.
            EXPECT_EQ(test->MeasGroup().NumOfMeasurements(), 0) << "the refused point is not added";
        } else {
            EXPECT_NO_THROW(test->AddMeasurement(c.reference));
            EXPECT_EQ(test->MeasGroup().NumOfMeasurements(), 1);
        }
    }
}

// A refused initialisation must leave the test as it was constructed. If the guard ran after some
// of the values were stored, a caller that catches the exception would hold a half-configured
// test.
TEST(AnalogGroupKindGuard, HighVoltageInitialiserRefusesBeforeAnyGroupValueIsSet)
{
    TAIHVTest test;
    EXPECT_EQ(test.TestGroupType(), tgAIHV);
    EXPECT_EQ(test.TestBoardMode(), instruments::tbmAIHV);
    // The reference is 0.5 V over the 1000 V limit while the other arguments are the same as in
    // the accepted call below, so the reference alone causes the refusal.
    EXPECT_THROW(test.InitAITest(3, QStringLiteral("1000 V"), 1000, 0.1, 0.01, 1000.5, QStringLiteral("V")),
                 core::Exception);
    EXPECT_EQ(test.Range(), QString());
    EXPECT_EQ(test.SampleRate(), 0);
    EXPECT_FALSE(test.MeasGroup().IsStandardGroup());
    EXPECT_EQ(test.MeasGroup().AUnit, QString());
    // The points that exist at construction still have reference 0, so the refused 1000.5 did not
    // reach them either.
    for (const TASingleMeasurement& point : test.MeasGroup().SingleMeasurements)
        EXPECT_EQ(point.Reference, 0);

    // The same object is used again, which shows that a refusal does not block a later valid call.
    // Exactly 1000 V is still allowed, and the mirrored point at -1000 V passes as well.
    test.InitAITest(3, QStringLiteral("1000 V"), 1000, 0.1, 0.01, 1000, QStringLiteral("V"));
    ASSERT_EQ(test.MeasGroup().NumOfMeasurements(), 3);
    EXPECT_EQ(test.MeasGroup().SingleMeasurements[0].Reference, 1000);
    EXPECT_EQ(test.MeasGroup().SingleMeasurements[1].Reference, -1000);
    EXPECT_EQ(TAISenseTest().TestBoardMode(), instruments::tbmExcSense);
}

TEST(AnalogGroupKindGuard, MultimeterAsUnitUnderTest)
{
    TDMMAITest test;
    // The multimeter limit is 200 V, so 200.5 V is refused and the group does not become a
    // standard group.
    EXPECT_THROW(test.InitAITest(1, 0.1, 200.5, QStringLiteral("V")), core::Exception);
    EXPECT_FALSE(test.MeasGroup().IsStandardGroup());
    test.InitAITest(1, 0.1, 10, QStringLiteral("V"));
    ASSERT_TRUE(test.MeasGroup().IsStandardGroup());
    // The second argument scales the first: 100 x 0.5 gives the pair -50 and 50, appended in that
    // order.
    test.AddDMMMeasurement(100, 0.5);
    std::vector<double> references;
    for (const TASingleMeasurement& point : test.MeasGroup().SingleMeasurements)
        references.push_back(point.Reference);
    // The standard group contributes 10, -10 and 0, and the added pair follows. The comparison
    // covers the order as well as the values.
    EXPECT_EQ(references, (std::vector<double>{10, -10, 0, -50, 50}));
    // The added points go through the check too.
    EXPECT_THROW(test.AddDMMMeasurement(300, 1), core::Exception);
    // 300 x 1 is over the 200 V limit, and the count is still 5, so neither point of the refused
    // pair was added.
    EXPECT_EQ(test.MeasGroup().NumOfMeasurements(), 5);
    // The guard looks at the scaled value: 300 x 0.5 is 150 V and passes although 300 itself is
    // over the limit. The accepted pair raises the count from 5 to 7.
    EXPECT_NO_THROW(test.AddDMMMeasurement(300, 0.5));
    EXPECT_EQ(test.MeasGroup().NumOfMeasurements(), 7);

    TDMMAIHVTest hv;
    EXPECT_EQ(hv.TestGroupType(), tgAIHV);
    EXPECT_EQ(hv.TestBoardMode(), instruments::tbmAIHV);
    // 700 V would be refused by the plain multimeter kind with its 200 V limit. The high-voltage
    // kind replaces that limit with 1000 V.
    hv.InitAITest(1, 0.1, 700, QStringLiteral("V"));
    EXPECT_EQ(hv.MeasGroup().SingleMeasurements[0].Reference, 700);
}

// --- resistance

class ResistanceGroupKind : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        // The step has to be a check for the uncertainty assertions, since in adjustment the
        // calculated uncertainty is 0.
        FTest.SetCalibrationStep(csCheck);
        // The tolerance is 1 % of the reference with no absolute part, so it is 1 ohm at 100 ohm
        // and 10 ohm at 1000 ohm. The worked percentages in the tests below rest on these values.
        FTest.InitEmptyAITest(2, QStringLiteral("1 kOhm"), 100, 1, 0, QStringLiteral("Ohm"));
        FTest.AddMeasurements({100, 1000});
        // This is the value a point receives when FinishMeasurement is given an uncertainty of 0.
        FTest.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0.02);
    }
    TResistanceTest FTest;
};

// With the three-wire check on, FinishMeasurement replaces the stored reference by the reference
// less the compensation error and judges the reading against that. The flag also changes the
// element name, so the two forms can be told apart in a file.
TEST_F(ResistanceGroupKind, ThreeWireCheckJudgesAgainstTheCompensatedReference)
{
    EXPECT_EQ(FTest.XMLName(), QStringLiteral("ResistanceTest"));
    EXPECT_FALSE(FTest.HasThreeWireCheck());
    EXPECT_EQ(&FTest.WithThreeWireCheck(true), &FTest);
    EXPECT_TRUE(FTest.HasThreeWireCheck());
    EXPECT_EQ(FTest.CompensationError(), 9);
    EXPECT_EQ(FTest.XMLName(), QStringLiteral("Resistance3WireCheck"));

    FTest.FinishMeasurement(0, 91, 0); // 100 ohm less the 9 ohm of the leads
    const TASingleMeasurement& point = FTest.MeasGroup().SingleMeasurements[0];
    EXPECT_EQ(point.Reference, 91);
    EXPECT_EQ(point.PercOfTolerance, 0);
    EXPECT_EQ(point.Pass, trPass);
    EXPECT_EQ(point.Uncertainty, 0.02) << "no uncertainty given: the test's own";
    // One of the two points is still unmeasured, so the test stays waiting although the finished
    // point has passed.
    EXPECT_EQ(FTest.TestStatus(), tsWaiting);

    // The corrected reference is 1000 - 9 = 991 ohm, its 1 % tolerance is 9.91 ohm and the reading
    // is 9 ohm off. That is about 90.8 % of the tolerance, which is reported as a warning. The
    // given uncertainty of 0.5 is kept because it is not 0.
    FTest.FinishMeasurement(1, 1000, 0.5); // against 991 ohm: 9 / 9.91 of the tolerance
    EXPECT_EQ(FTest.MeasGroup().SingleMeasurements[1].Uncertainty, 0.5);
    EXPECT_EQ(FTest.TestStatus(), tsDone);
    // The first point used 0 % and the second about 90.8 %. The test as a whole reports the larger
    // figure.
    EXPECT_NEAR(FTest.PercentOfTolerance(), 9.0 / 9.91 * 100, 1e-9);
    EXPECT_EQ(FTest.TestResult(), trWarn);

    // Switching the check off takes back both the compensation and the element name, so neither is
    // fixed once the flag has been set.
    FTest.WithThreeWireCheck(false);
    EXPECT_EQ(FTest.CompensationError(), 0);
    EXPECT_EQ(FTest.XMLName(), QStringLiteral("ResistanceTest"));
}

TEST_F(ResistanceGroupKind, PointsWithoutThreeWireCheckAndOutsideTheGroup)
{
    // Without the three-wire check the reference stays at 100 ohm. The reading is 1 ohm off with a
    // tolerance of 1 ohm, so exactly 100 % is used.
    FTest.FinishMeasurement(0, 101, 0);
    EXPECT_EQ(FTest.MeasGroup().SingleMeasurements[0].Reference, 100);
    EXPECT_NEAR(FTest.MeasGroup().SingleMeasurements[0].PercOfTolerance, 100, 1e-9);
    // The group has two points, so index 2 is the first one past the end. Both it and -1 must
    // raise a range error before anything is stored.
    EXPECT_THROW(FTest.FinishMeasurement(2, 1000, 0), core::ERangeError);
    EXPECT_THROW(FTest.FinishMeasurement(-1, 1000, 0), core::ERangeError);

    // The helper still holds 0.02 from the fixture, so the 0 below comes from the calibration step
    // and not from a missing device uncertainty.
    FTest.SetCalibrationStep(csAdjustment);
    EXPECT_EQ(FTest.CalculateUncertainty(1, FTest.UncertaintyCalcHelper()), 0) << "no uncertainty in adjustment";
    // The given 0 makes the test fall back to its own uncertainty, which is 0 in adjustment, so 0
    // is what the point keeps.
    FTest.FinishMeasurement(1, 1000, 0);
    EXPECT_EQ(FTest.MeasGroup().SingleMeasurements[1].Uncertainty, 0);
}

TEST_F(ResistanceGroupKind, ToleranceLinearityAndFlags)
{
    // The argument is a factor on the tolerance: 1 % times 2 gives 2 %.
    FTest.IncreaseTolerance(2);
    EXPECT_EQ(FTest.MeasGroup().RelErr, 2);

    TResistanceTest linearity;
    // The range starts at -10 ohm and is refused by the guard against negative resistance. The
    // three points counted below are those a newly constructed group already has.
    EXPECT_THROW(linearity.InitLinearityTest(0, QString(), 10, 1, 0, -10, 100, 10, QStringLiteral("Ohm")),
                 core::Exception);
    EXPECT_EQ(linearity.MeasGroup().NumOfMeasurements(), 3) << "the group is untouched";
    // The smaller end is checked, so a falling range from 100 to 0 passes.
    linearity.InitLinearityTest(0, QStringLiteral("100 Ohm"), 10, 1, 0, 0, 100, 25, QStringLiteral("Ohm"));
    // From 0 to 100 in steps of 25 gives 0, 25, 50, 75 and 100, with both ends included.
    EXPECT_EQ(linearity.MeasGroup().NumOfMeasurements(), 5);
    EXPECT_EQ(linearity.XMLName(), QStringLiteral("ResistanceTest"));
    EXPECT_EQ(linearity.Range(), QStringLiteral("100 Ohm"));

    TResistanceTest flags;
    EXPECT_EQ(flags.TestGroupType(), tgResistance);
    EXPECT_EQ(flags.TestBoardMode(), instruments::tbmResistance4Wire);
    EXPECT_EQ(flags.ImpendanceCompensationType(), instruments::TSignalGenerator::ct4Wire);
    EXPECT_TRUE(flags.HasImpendanceCompensationType());
    // ctUndefined acts as the mark for no compensation type, so setting it makes the Has query
    // false again.
    flags.WithImpendanceCompensationType(instruments::TSignalGenerator::ctUndefined);
    EXPECT_FALSE(flags.HasImpendanceCompensationType());
    // Index 0 is a valid connection type. The unset state therefore has to be something other than
    // 0, or the first type could not be told from none.
    EXPECT_FALSE(flags.HasConnectionTypeIdx());
    EXPECT_TRUE(flags.WithConnectionTypeIdx(0).HasConnectionTypeIdx());
    // The setters return the test itself, which is why the calls can be chained and queried in one
    // expression.
    EXPECT_TRUE(flags.WithSupportsACExcitation(true).WithACExcitationEnabled(true).HasACExcitationEnabled());
    EXPECT_TRUE(flags.HasSupportsACExcitation());
    EXPECT_EQ(TResistanceAdjustTest().XMLName(), QStringLiteral("ResistanceAdjustTest"));
}

// Enabling AC excitation is not enough to get it into a file. The element appears once the test
// also supports it, in the result form and in the specification form alike.
TEST_F(ResistanceGroupKind, ACExcitationIsWrittenOnlyWhereItIsSupported)
{
    TKindXmlFile file;
    const QString count = QStringLiteral("count(/Velmora/ResistanceTest/ACExcitationEnabled)");
    // Only the enabled flag is set here, while support keeps its initial value. Both file forms
    // must then leave the element out.
    FTest.WithACExcitationEnabled(true);
    for (bool specs : {false, true}) {
        file.Write(FTest, specs);
        EXPECT_EQ(file.Value(count), QStringLiteral("0"));
    }
    FTest.WithSupportsACExcitation(true);
    for (bool specs : {false, true}) {
        file.Write(FTest, specs);
        EXPECT_EQ(file.Value(QStringLiteral("/Velmora/ResistanceTest/ACExcitationEnabled")), QStringLiteral("True"));
    }
}

// --- internal shunt and sensor-interface currents

class InternalShuntKind : public ProcedureOptionsFixture {};

// The helper works in amperes and the group in milliamperes, so FinishMeasurement has to scale the
// uncertainty by 1000 before storing it. The value the caller passes is ignored, unlike in the
// resistance test.
TEST_F(InternalShuntKind, UncertaintyInMilliamperesFromTheTestsHelper)
{
    TInternalShuntCurrentTest test;
    EXPECT_EQ(test.TestBoardMode(), instruments::tbmAICurrent);
    test.SetCalibrationStep(csCheck);
    // This initialiser sets range, rate, tolerance and unit but adds no points, so the group is
    // empty until AddMeasurements is called.
    test.InitInternalShuntTest(1, QStringLiteral("20 mA"), 1000, 1, 0.01, QStringLiteral("mA"));
    EXPECT_EQ(test.RangeIndex(), 1);
    EXPECT_EQ(test.Range(), QStringLiteral("20 mA"));
    EXPECT_EQ(test.MeasGroup().NumOfMeasurements(), 0);
    test.AddMeasurements({10, -10});
    test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(2e-6); // amperes
    // 2e-6 A is 0.002 mA, and that is stored in place of the given 0.7.
    test.FinishMeasurement(0, 10.005, 0.7);
    EXPECT_NEAR(test.MeasGroup().SingleMeasurements[0].Uncertainty, 0.002, 1e-15) << "the given 0.7 is not used";
    EXPECT_EQ(test.TestStatus(), tsWaiting);
    test.FinishMeasurement(1, -10, 0);
    EXPECT_EQ(test.TestStatus(), tsDone);
    // The tolerance at 10 mA is 1 % of 10 plus 0.01, which is 0.11 mA. The reading is 0.005 mA
    // off, so about 4.5 % is used. The second point is exact and does not lower this figure.
    EXPECT_NEAR(test.PercentOfTolerance(), 0.005 / 0.11 * 100, 1e-9);
    EXPECT_THROW(test.FinishMeasurement(2, 0, 0), core::ERangeError);
}

// Records every set point the guard is asked about.
class TRecordingSensorInterfaceTest : public TKVIACCurrentTest {
public:
    // The value is recorded before the real guard is called. A refused value therefore shows up in
    // the list as well, which the test of the 30 A range depends on.
    void CheckReferenceOutput(double AReference, const QString& AUnit) override
    {
        Checked.push_back(AReference);
        TKVIACCurrentTest::CheckReferenceOutput(AReference, AUnit);
    }
    std::vector<double> Checked;
};

// The linearity initialiser asks the guard twice, first with the end value divided by the turns
// and then with the end value itself. The turns are validated before either question.
TEST(SensorInterfaceCurrentKind, LinearityChecksTheCurrentPerTurnThenTheEndValue)
{
    TRecordingSensorInterfaceTest test;
    EXPECT_EQ(test.Range(), QStringLiteral("DC"));
    EXPECT_EQ(test.TestBoardMode(), instruments::tbmExcVoltage);
    // With an end value of 10 A and 2 turns the guard sees 10 / 2 = 5 and then 10. The start value
    // of -10 is not asked about. The points are -10, -5, 0, 5 and 10.
    test.InitKVIDCCurrentLinearityTest(1, 0.01, -10, 10, 5, 2, QStringLiteral("A"));
    EXPECT_EQ(test.Checked, (std::vector<double>{5, 10}));
    EXPECT_EQ(test.NumberOfTurns, 2);
    EXPECT_EQ(test.MeasGroup().NumOfMeasurements(), 5);
    EXPECT_EQ(test.Range(), QStringLiteral("DC"));

    TRecordingSensorInterfaceTest refused;
    try {
        // 30 A over 2 turns is 15 A and passes the first question. The second one asks about 30 A
        // itself, which is over the 20 A limit and raises the exception.
        refused.InitKVIDCCurrentLinearityTest(1, 0.01, -30, 30, 10, 2, QStringLiteral("A"));
        ADD_FAILURE() << "30 A accepted";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("More than 20 A on current output is not allowed."));
    }
    EXPECT_EQ(refused.Checked, (std::vector<double>{15, 30}));
    // After a refusal the object is partly changed: the number of turns is already the new one,
    // while the points are still those from construction. A caller that catches the exception
    // cannot assume the old state.
    EXPECT_EQ(refused.NumberOfTurns, 2) << "the turns are stored before the guard";
    EXPECT_EQ(refused.MeasGroup().NumOfMeasurements(), 3) << "the group is untouched";

    TRecordingSensorInterfaceTest noTurns;
    // All three initialisers must refuse 0 and negative turns. Otherwise the division for the
    // current per turn would run with a divisor of 0 or a negative one.
    for (std::int32_t turns : {0, -1}) {
        SCOPED_TRACE(turns);
        EXPECT_THROW(noTurns.InitKVIDCCurrentLinearityTest(1, 0.01, 0, 1, 1, turns, QStringLiteral("A")),
                     core::Exception);
        EXPECT_THROW(noTurns.InitKVIACCurrentTest(1, 0.01, 50, turns, QStringLiteral("A")), core::Exception);
        EXPECT_THROW(noTurns.InitKVIDCCurrentTest(1, 0.01, turns, QStringLiteral("A")), core::Exception);
    }
    // An empty list shows that the turns are rejected before the guard is asked, and the number of
    // turns keeps its initial 1.
    EXPECT_TRUE(noTurns.Checked.empty());
    EXPECT_EQ(noTurns.NumberOfTurns, 1);
}

TEST(SensorInterfaceCurrentKind, OnePointFormsAndTheACRangeName)
{
    TKVIDCCurrentTest dc;
    // Rate and range index are set before the initialiser, which takes neither of them and must
    // leave both unchanged.
    dc.WithSampleRate(500).WithRangeIndex(3);
    EXPECT_EQ(&dc.InitKVIDCCurrentTest(1, 0.01, 3, QStringLiteral("A")), &dc);
    EXPECT_EQ(dc.MeasGroup().NumOfMeasurements(), 0);
    EXPECT_EQ(dc.MeasGroup().AUnit, QStringLiteral("A"));
    EXPECT_EQ(dc.RangeIndex(), 3);
    EXPECT_EQ(dc.SampleRate(), 500);
    // The turns appear in the description when there is more than one. With a single turn the text
    // ends after the range, as checked next.
    EXPECT_EQ(dc.GetDescription(), QStringLiteral("SR: 500, Range: DC, turns: 3"));
    dc.NumberOfTurns = 1;
    EXPECT_EQ(dc.GetDescription(), QStringLiteral("SR: 500, Range: DC"));
    EXPECT_FALSE(dc.NeedsWarmup());
    // Any warm-up need comes from this field: it is off in a new test and on with a single second.
    dc.WarmupSeconds = 1;
    EXPECT_TRUE(dc.NeedsWarmup());

    struct Case { QLocale locale; double frequency; const char* range; };
    // The range name has one decimal and follows the locale in use. 1234.56 becomes 1234,6 in
    // German, rounded and without a thousands separator.
    const Case cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), 50, "50.0 Hz"},
                          {QLocale(QLocale::German, QLocale::Germany), 50, "50,0 Hz"},
                          {QLocale(QLocale::German, QLocale::Germany), 1234.56, "1234,6 Hz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // The locale must be in place before the test is initialised and still be there when the
        // range name is read, so the guard object covers the rest of the loop body.
        TKindScopedLocale locale(c.locale);
        TKVIACCurrentTest ac;
        ac.InitKVIACCurrentTest(1, 0.01, c.frequency, 1, QStringLiteral("A"));
        EXPECT_EQ(ac.Frequency, c.frequency);
        EXPECT_EQ(ac.Range(), QString::fromLatin1(c.range));
    }
    TKVIACCurrentTest linearity;
    linearity.InitKVIACCurrentLinearityTest(1, 0.01, 60, 0, 10, 5, 2, QStringLiteral("A"));
    // The German locale of the last row ended with the loop, so the decimal point is expected
    // again.
    EXPECT_EQ(linearity.Range(), QStringLiteral("60.0 Hz"));
    EXPECT_EQ(linearity.MeasGroup().NumOfMeasurements(), 3);
}

TEST(SensorInterfaceCurrentKind, FileElementsOfTheDCAndACForms)
{
    TKindXmlFile file;
    TKVIDCCurrentTest dc;
    // The index 4 is set on purpose to show that it does not reach the file: the DC form writes 0
    // as RangeIdx.
    dc.WithRangeIndex(4);
    dc.InitKVIDCCurrentTest(1, 0.01, 2, QStringLiteral("A"));
    for (bool specs : {false, true}) {
        SCOPED_TRACE(specs);
        file.Write(dc, specs);
        const QString e = QStringLiteral("/Velmora/AITest/");
        // The DC form has no Frequency element, yet DescriptionColName still reads Frequency.
        EXPECT_EQ(file.Values({e + "@Range", e + "RangeIdx", e + "NumberOfTurns", e + "@DescriptionColName",
                               "count(" + e + "Frequency)"}),
                  (QStringList{"DC", "0", "2", "Frequency", "0"}));
    }

    // German formatting applies from here on. It separates text meant for display, which takes a
    // comma, from values meant for reading back, which keep the point.
    TKindScopedLocale locale(QLocale(QLocale::German, QLocale::Germany));
    TKVIACCurrentTest ac;
    ac.InitKVIACCurrentTest(1, 0.01, 50.5, 1, QStringLiteral("A"));
    for (bool specs : {false, true}) {
        SCOPED_TRACE(specs);
        file.Write(ac, specs);
        const QString e = QStringLiteral("/Velmora/AITest/");
        // The AC form writes RangeIdx 1, and the count makes sure the element appears once. The
        // Frequency attribute is localised as 50,5 while the element of the same name holds 50.5.
        EXPECT_EQ(file.Values({e + "@Range", e + "RangeIdx", "count(" + e + "RangeIdx)", e + "NumberOfTurns",
                               e + "@Frequency", e + "Frequency"}),
                  (QStringList{"50,5 Hz", "1", "1", "1", "50,5", "50.5"}));
    }
}

// --- AC input in dB

class ACInputKind : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        // The group has one point with reference and typical value 1 V and a tolerance of 0.5 %
        // plus 0.001. RelErrIndB below is a separate tolerance that takes effect in the decibel
        // group.
        FTest.InitAIACTest(1, QStringLiteral("1 V"), 10000, 0.5, 0.001, 1, 1, QStringLiteral("V"));
        FTest.Frequency = 1000;
        FTest.RelErrIndB = 0.05;
        FTest.FinishMeasurement(0, 0.999, 0.001);
    }
    TAIACTest FTest;
};

TEST_F(ACInputKind, DecibelGroupReadsMicrovoltDecibels)
{
    // DecibelGroup hands back a group by value, so the conversion does not touch the volts held by
    // the test.
    const TAnalogMeasGroup group = FTest.DecibelGroup();
    EXPECT_EQ(group.AUnit, QStringLiteral("dBuV"));
    // The relative tolerance comes from RelErrIndB and not from a conversion of 0.5 %. The
    // absolute tolerance is carried over as the same number.
    EXPECT_EQ(group.RelErr, 0.05);
    EXPECT_EQ(group.AbsErr, 0.001);
    ASSERT_EQ(group.NumOfMeasurements(), 1);
    const TASingleMeasurement& point = group.SingleMeasurements[0];
    // 1 V is 10^6 uV: 120 dBuV. The other values from mpmath at 30 digits.
    EXPECT_NEAR(point.Reference, 120, 1e-12);
    EXPECT_NEAR(point.TypicalValue, 120, 1e-12);
    // 0.999 V is 999000 uV, and 20 x log10(999000) is 120 - 0.00869, about 119.9913.
    EXPECT_NEAR(point.MeasuredValue, 119.991309764519646, 1e-11);
    // The expected number equals 20 x log10(1 + 0.001 / sqrt(2)). The uncertainty is therefore
    // turned into a difference in decibels, not into a level of its own.
    EXPECT_NEAR(point.Uncertainty, 0.00613968101440358744, 1e-14);
    EXPECT_EQ(point.Pass, FTest.MeasGroup().SingleMeasurements[0].Pass);
}

// Writing a check shows the points in dBuV, so the writer has to convert them for the file while
// the test stays in volts. If it converted the test's own group, the second file would differ from
// the first.
TEST_F(ACInputKind, CheckRunWritesTheSameFileTwiceAndKeepsTheTestInVolts)
{
    FTest.SetCalibrationStep(csCheck);
    const QByteArray first = AnalogKindResultBytes(FTest);
    const QByteArray second = AnalogKindResultBytes(FTest);
    EXPECT_EQ(first, second);
    const TAnalogMeasGroup& group = FTest.MeasGroup();
    EXPECT_EQ(group.AUnit, QStringLiteral("V"));
    EXPECT_EQ(group.RelErr, 0.5);
    EXPECT_EQ(group.SingleMeasurements[0].Reference, 1);
    EXPECT_EQ(group.SingleMeasurements[0].TypicalValue, 1);
    EXPECT_EQ(group.SingleMeasurements[0].MeasuredValue, 0.999);
    EXPECT_EQ(group.SingleMeasurements[0].Uncertainty, 0.001);

    TKindXmlFile file;
    file.Write(FTest, false);
    EXPECT_EQ(file.Value(QStringLiteral("/Velmora/AIACTest/Frequency")), QStringLiteral("1000"));
    // Where the group writes its points, a check shows them in dBuV.
    if (file.Value(QStringLiteral("count(//SingleMeasurement)")) != QStringLiteral("0")) {
        EXPECT_EQ(file.Value(QStringLiteral("//SingleMeasurement/Reference")), QStringLiteral("120"));
        EXPECT_EQ(file.Value(QStringLiteral("/Velmora/AIACTest/Unit")), QStringLiteral("dBuV"));
    }
    // Outside a check the points are written as they are, so the reference reads 1 and not 120.
    FTest.SetCalibrationStep(csAdjustment);
    file.Write(FTest, false);
    if (file.Value(QStringLiteral("count(//SingleMeasurement)")) != QStringLiteral("0")) {
        EXPECT_EQ(file.Value(QStringLiteral("//SingleMeasurement/Reference")), QStringLiteral("1"));
    }
    file.Write(FTest, true);
    EXPECT_EQ(file.Value(QStringLiteral("/Velmora/AIACTest/Frequency")), QStringLiteral("1000"));
}

TEST_F(ACInputKind, DescriptionAndPolarizationVoltage)
{
    EXPECT_EQ(FTest.GetDescription(), QStringLiteral("SR: 10000, Range: 1 V, Frequency: 1000"));
    // A frequency of 0 counts as not given and drops out of the description.
    FTest.Frequency = 0;
    EXPECT_EQ(FTest.GetDescription(), QStringLiteral("SR: 10000, Range: 1 V"));

    TPolarizationVoltageCheckTest polarization;
    EXPECT_EQ(polarization.SampleRate(), 1000);
    polarization.InitAIACTest(0, QString(), 1000, 1, 0, 200, 200, QStringLiteral("V"));
    polarization.Frequency = 50;
    polarization.AdjustGain = 1.0125;
    polarization.SetCalibrationStep(csCheck);
    TKindXmlFile file;
    file.Write(polarization, false);
    const QString e = QStringLiteral("/Velmora/PolarizationVoltage/");
    // AdjustGain is written under the name AdjustFactor. The sibling count fixes the element
    // order, with Frequency ahead of it.
    EXPECT_EQ(file.Values({e + "Frequency", e + "AdjustFactor", "count(" + e + "AdjustFactor/preceding-sibling::Frequency)"}),
              (QStringList{"50", "1.0125", "1"}));
    // Unlike the AC input test, a caller reading the group after writing a check must find 200,
    // the value in volts.
    EXPECT_EQ(polarization.MeasGroup().SingleMeasurements[0].Reference, 200);
    file.Write(polarization, true);
    // The adjustment factor is a result, so the specification form leaves it out.
    EXPECT_EQ(file.Value("count(" + e + "AdjustFactor)"), QStringLiteral("0"));
}

// --- analog output

class AnalogOutputKind : public ProcedureOptionsFixture {};

TEST_F(AnalogOutputKind, GroupInVoltsFinishedByItsLastPoint)
{
    TAOTest test;
    EXPECT_EQ(test.TestBoardMode, instruments::tbmAO);
    test.InitAOTest(1000, 0.1, 0.001, 10);
    EXPECT_EQ(test.Samplerate, 1000);
    EXPECT_EQ(test.MeasGroup().AUnit, QStringLiteral("V"));
    EXPECT_TRUE(test.MeasGroup().IsStandardGroup());
    test.SetCalibrationStep(csCheck);
    // The tolerance at 10 V is 0.1 % of 10 plus 0.001, which is 0.011 V. A deviation of 0.0055 V
    // uses half of it.
    test.FinishAOTest(0, 10.0055, 0.0001); // a tolerance of 0.011 V
    // The points are finished in the order 0, 2, 1. The highest index does not end the test; the
    // last point still missing does.
    test.FinishAOTest(2, 0, 0.0001);
    EXPECT_EQ(test.TestStatus(), tsWaiting);
    test.FinishAOTest(1, -10, 0.0001);
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_NEAR(test.PercentOfTolerance(), 50, 1e-6);
    EXPECT_EQ(test.MeasGroup().SingleMeasurements[0].Uncertainty, 0.0001);
    EXPECT_EQ(test.GetDescription(), QStringLiteral("SR: 1000"));
    EXPECT_FALSE(test.GetAdjustmentCheckSupported());

    // The factor applies to both parts of the tolerance, so 0.1 becomes 0.3 and 0.001 becomes
    // 0.003.
    test.IncreaseTolerance(3);
    EXPECT_NEAR(test.MeasGroup().RelErr, 0.3, 1e-15);
    EXPECT_NEAR(test.MeasGroup().AbsErr, 0.003, 1e-15);

    TAOTest adjusted;
    adjusted.InitAOTest(0, 0.1, 0.001, 10);
    // The limits make the adjustment check available. The first test, which has none, reports it
    // as not supported.
    adjusted.MeasGroup().SetExpectedAdjustmentGain(0.99f, 1.01f);
    EXPECT_TRUE(adjusted.GetAdjustmentCheckSupported());
    adjusted.SetCalibrationStep(csAdjustment);
    // Readings of 9 and -9 V for 10 and -10 V give a gain of 10/9, about 1.11. That lies outside
    // 0.99 to 1.01, so the adjustment fails and the description says why.
    adjusted.FinishAOTest(0, 9, 0);
    adjusted.FinishAOTest(1, -9, 0);
    adjusted.FinishAOTest(2, 0, 0); // a gain of 10/9
    EXPECT_EQ(adjusted.TestResult(), trFail);
    EXPECT_EQ(adjusted.GetDescription(), QStringLiteral("SR: 0, Adjustment factor differs from standard value!"));

    TKindXmlFile file;
    file.Write(test, false);
    EXPECT_EQ(file.Value(QStringLiteral("/Velmora/AOTest/@Samplerate")), QStringLiteral("1000"));
    file.Write(test, true);
    EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/AOTest/@Samplerate)")), QStringLiteral("0"));
}

// --- offset DAC, resistor noise floor and overload indication

TEST(DACOffsetKind, GainFromTwoCodesAndTheirOutputs)
{
    // The gain is the code difference divided by the output difference, divided by 32768 and
    // multiplied by the range maximum. The expected value is kept in double precision and narrowed
    // to float for the comparison.
    struct Case { const char* name; std::int32_t code0; std::int32_t code1; double u0; double u1; double rangeMax; double gain; };
    // Falling codes give a negative gain. Where the quotient is unusable, because the outputs are
    // equal or the result does not fit a float as with 65535 / 1e-300, the gain is 1. A range
    // maximum of 0 gives 0.
    const Case cases[] = {
        // (30000 / 9) / 32768 x 10 = 1.0172526041666...
        {"10 V range", 1000, 31000, -4.5, 4.5, 10, 1.01725260416666667},
        {"falling codes", 31000, 1000, -4.5, 4.5, 10, -1.01725260416666667},
        {"equal outputs", 1000, 31000, 2, 2, 10, 1},
        {"equal codes and outputs", 1000, 1000, 2, 2, 10, 1},
        {"beyond single precision", 0, 65535, 0, 1e-300, 10, 1},
        {"no range", 1000, 31000, -4.5, 4.5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDACOffsetTest test;
        EXPECT_EQ(&test.InitDACOffsetTest(1, QStringLiteral("10 V"), c.rangeMax, 1000, c.code0, c.code1), &test);
        test.FinishDACOffsetTest(0, c.u0);
        test.FinishDACOffsetTest(1, c.u1);
        EXPECT_FLOAT_EQ(test.CalculateGain(), static_cast<float>(c.gain));
    }
}

TEST(DACOffsetKind, OnlyTheTwoRecordsAreStored)
{
    TDACOffsetTest test;
    test.InitDACOffsetTest(1, QStringLiteral("10 V"), 10, 1000, 1000, 31000);
    EXPECT_EQ(test.RangeIndex(), 1);
    EXPECT_EQ(test.SampleRate(), 1000);
    EXPECT_EQ(test.RangeMax, 10);
    test.FinishDACOffsetTest(0, -4.5);
    test.FinishDACOffsetTest(1, 4.5);
    // Index 2 is one past the two records and -1 lies before them. The 7 must not show up in
    // either record afterwards.
    for (std::int32_t index : {2, -1}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(test.FinishDACOffsetTest(index, 7), core::ERangeError);
    }
    EXPECT_EQ(test.DACOffsetMeasurements[0].Output, -4.5);
    EXPECT_EQ(test.DACOffsetMeasurements[1].Output, 4.5);
    EXPECT_EQ(test.DACOffsetMeasurements[0].RAWDAC, 1000);
    EXPECT_EQ(test.DACOffsetMeasurements[1].RAWDAC, 31000);

    TKindXmlFile file;
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/DACOffsetTest/");
    // Factor comes ahead of the measurements, as the sibling count of 1 shows. The codes come from
    // the initialiser and the outputs from the two finish calls.
    EXPECT_EQ(file.Values({"count(" + e + "DACMeasurement)", e + "DACMeasurement[1]/RAWDAC",
                           e + "DACMeasurement[1]/Output_V", e + "DACMeasurement[2]/RAWDAC",
                           e + "DACMeasurement[2]/Output_V", "count(" + e + "DACMeasurement[1]/preceding-sibling::Factor)"}),
              (QStringList{"2", "1000", "-4.5", "31000", "4.5", "1"}));
    EXPECT_FLOAT_EQ(file.Value(e + "Factor").toFloat(), 1.0172526f);
    // Codes, outputs and factor belong to the result form; the specification form has none of
    // them.
    file.Write(test, true);
    EXPECT_EQ(file.Values({"count(" + e + "Factor)", "count(" + e + "DACMeasurement)"}), (QStringList{"0", "0"}));
}

TEST(NoiseFloorResistanceKind, RangeMaximumAndReferenceAfterTheNoiseFloor)
{
    TNoiseFloorResistanceTest test;
    test.InitNoiseFloorTest(0, QStringLiteral("10 V"), 1000, 110, 10);
    // The initialiser does not take these two values, so they are set on the test before it is
    // written.
    test.RangeMax = 10;
    test.Reference = 350;
    TKindXmlFile file;
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/NoiseFloorTest/");
    // The two sibling counts fix the order Measured, FRangeMax, FReference, which places the
    // additional elements after those of the noise floor test.
    EXPECT_EQ(file.Values({e + "FRangeMax", e + "FReference", "count(" + e + "FRangeMax/preceding-sibling::Measured)",
                           "count(" + e + "FReference/preceding-sibling::FRangeMax)"}),
              (QStringList{"10", "350", "1", "1"}));
    file.Write(test, true);
    EXPECT_EQ(file.Value("count(" + e + "FReference)"), QStringLiteral("0"));
}

class OverloadIndicationKind : public ProcedureOptionsFixture {};

TEST_F(OverloadIndicationKind, EveryPointDetectsWhatItExpects)
{
    TOverloadIndicationTest test;
    // With no points there is nothing that contradicts an expectation, so the result is true.
    EXPECT_TRUE(test.GetOverloadIndicationResult()) << "no points";
    test.AddPoint(9.5, false);
    // A new point starts with no overload detected. The first point therefore agrees with its
    // expectation at once, while the second one fails until its flag is set.
    test.AddPoint(10.5, true);
    EXPECT_FALSE(test.GetOverloadIndicationResult());
    test.Points()[1].OverloadDetected = true;
    EXPECT_TRUE(test.GetOverloadIndicationResult());
    // An overload reported where none is expected counts as a failure too, so the comparison works
    // in both directions.
    test.Points()[0].OverloadDetected = true;
    EXPECT_FALSE(test.GetOverloadIndicationResult());

    test.SetCalibrationStep(csCheck);
    test.FinishTest(test.GetOverloadIndicationResult());
    EXPECT_EQ(test.GetDetailString(), QStringLiteral("Overload indication failed"));
    // Finishing again with a good result clears the detail text, so no message from the earlier
    // failure remains.
    test.FinishTest(true);
    EXPECT_EQ(test.GetDetailString(), QString());

    TKindScopedLocale locale(QLocale(QLocale::German, QLocale::Germany));
    TKindXmlFile file;
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/OverloadIndication/");
    // The voltage attribute follows the German locale. The first point reads Measured as True
    // because its flag was set above against the expectation.
    EXPECT_EQ(file.Values({"count(" + e + "OVLPoint)", e + "OVLPoint[1]/@Voltage", e + "OVLPoint[1]/Expected",
                           e + "OVLPoint[1]/Measured", e + "OVLPoint[2]/@Voltage", e + "OVLPoint[2]/Expected"}),
              (QStringList{"2", "9,5", "False", "True", "10,5", "True"}));
}

// --- shared steps

struct TAnalogSharedStepCase {
    // The question is put to test with example as its argument. The direction matters to the
    // cases, and pairs of different kinds can be listed both ways round.
    const char* name;
    std::unique_ptr<TSingleTest> test;
    std::unique_ptr<TSingleTest> example;
    bool shares;
};

// Builds a test of the given kind, applies the optional set-up and hands it over as the base
// class. Without a set-up the test stays as constructed.
template <typename T>
std::unique_ptr<TSingleTest> AnalogSharedStepTest(std::function<void(T&)> ASetUp = {})
{
    auto test = std::make_unique<T>();
    if (ASetUp)
        ASetUp(*test);
    return test;
}

void ExpectAnalogSharedSteps(const std::vector<TAnalogSharedStepCase>& ACases)
{
    for (const TAnalogSharedStepCase& c : ACases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.test->SharesSetupWith(*c.example), c.shares);
    }
}

TEST(AnalogGroupKindSharedStep, ACInputsAlsoByFrequencyAndPolarizationChecksBySampleRate)
{
    // Apart from the frequency these tests are identical, so a row that differs in its answer does
    // so because of the frequency or of the other test in the pair.
    auto ac = [](std::int32_t AFrequency) {
        return AnalogSharedStepTest<TAIACTest>([=](TAIACTest& t) {
            t.InitAIACTest(0, QStringLiteral("1 V"), 10000, 1, 0, 1, 1, QStringLiteral("V"));
            t.Frequency = AFrequency;
        });
    };
    auto polarization = [](std::int32_t ARate, std::int32_t AFrequency) {
        return AnalogSharedStepTest<TPolarizationVoltageCheckTest>([=](TPolarizationVoltageCheckTest& t) {
            t.InitAIACTest(0, QString(), ARate, 1, 0, 200, 200, QStringLiteral("V"));
            t.Frequency = AFrequency;
        });
    };
    // The cases own their tests through unique_ptr and cannot be copied. An initialiser list would
    // need copies, which is why they are pushed one at a time.
    std::vector<TAnalogSharedStepCase> cases;
    cases.push_back({"AC tests at one frequency", ac(1000), ac(1000), true});
    cases.push_back({"AC tests at two frequencies", ac(1000), ac(100), false});
    // The AC test has frequency 0 and the same settings as the plain test. The answer must still
    // be no, here and with the roles swapped in the next case.
    cases.push_back({"AC test with a DC example", ac(0),
                     AnalogSharedStepTest<TAITest>([](TAITest& t) {
                         t.InitAIACTest(0, QStringLiteral("1 V"), 10000, 1, 0, 1, 1, QStringLiteral("V"));
                     }),
                     false});
    cases.push_back({"DC test with an AC example",
                     AnalogSharedStepTest<TAITest>([](TAITest& t) {
                         t.InitAIACTest(0, QStringLiteral("1 V"), 10000, 1, 0, 1, 1, QStringLiteral("V"));
                     }),
                     ac(0), false});
    // Only the reference and the typical value differ, 2 V against 1 V, which is enough to need
    // separate steps.
    cases.push_back({"AC tests at other points", ac(1000),
                     AnalogSharedStepTest<TAIACTest>([](TAIACTest& t) {
                         t.InitAIACTest(0, QStringLiteral("1 V"), 10000, 1, 0, 2, 2, QStringLiteral("V"));
                         t.Frequency = 1000;
                     }),
                     false});
    // The two tests differ in range index, 0 against 2, and by 0.00001 V in the reference. They
    // still share a step, so the index does not count and the references are compared with some
    // slack.
    cases.push_back({"high-voltage tests as analog input tests",
                     AnalogSharedStepTest<TAIHVTest>([](TAIHVTest& t) {
                         t.InitAITest(0, QString(), 1000, 1, 0, 500, QStringLiteral("V"));
                     }),
                     AnalogSharedStepTest<TAIHVTest>([](TAIHVTest& t) {
                         t.InitAITest(2, QString(), 1000, 1, 0, 500.00001, QStringLiteral("V"));
                     }),
                     true});
    // The frequency separates AC input tests but not polarization checks, where 50 and 60 share a
    // step.
    cases.push_back({"polarization checks at one rate, other frequencies", polarization(1000, 50), polarization(1000, 60),
                     true});
    cases.push_back({"polarization checks at two rates", polarization(1000, 50), polarization(2000, 50), false});
    // The example has the same rate of 1000 and is put into the tgExcitation group, yet the step
    // is not shared with a plain AC input test.
    cases.push_back({"polarization check with an AC input example", polarization(1000, 50),
                     AnalogSharedStepTest<TAIACTest>([](TAIACTest& t) {
                         t.SetTestGroupType(tgExcitation);
                         t.WithSampleRate(1000);
                     }),
                     false});
    // Both tests are set up identically, so the refusal belongs to the kind and not to a
    // difference in settings.
    cases.push_back({"multimeter tests never",
                     AnalogSharedStepTest<TDMMAITest>([](TDMMAITest& t) { t.InitAITest(1, 0, 1, QStringLiteral("V")); }),
                     AnalogSharedStepTest<TDMMAITest>([](TDMMAITest& t) { t.InitAITest(1, 0, 1, QStringLiteral("V")); }),
                     false});
    ExpectAnalogSharedSteps(cases);
}

TEST(AnalogGroupKindSharedStep, ResistanceShuntDACAndOverloadTests)
{
    auto resistance = [](std::int32_t ARate, std::vector<double> AReferences) {
        return AnalogSharedStepTest<TResistanceTest>([=](TResistanceTest& t) {
            t.InitEmptyAITest(0, QString(), ARate, 1, 0, QStringLiteral("Ohm"));
            t.AddMeasurements(AReferences);
        });
    };
    auto shunt = [](std::int32_t ARange, std::int32_t ARate, std::vector<double> AReferences) {
        return AnalogSharedStepTest<TInternalShuntCurrentTest>([=](TInternalShuntCurrentTest& t) {
            t.InitInternalShuntTest(ARange, QString(), ARate, 1, 0, QStringLiteral("mA"));
            t.AddMeasurements(AReferences);
        });
    };
    auto dac = [](std::int32_t ARate) {
        return AnalogSharedStepTest<TDACOffsetTest>([=](TDACOffsetTest& t) {
            t.InitDACOffsetTest(0, QString(), 10, ARate, 0, 100);
        });
    };
    auto overload = [](std::vector<std::pair<double, bool>> APoints) {
        return AnalogSharedStepTest<TOverloadIndicationTest>([=](TOverloadIndicationTest& t) {
            for (const auto& point : APoints)
                t.AddPoint(point.first, point.second);
        });
    };
    std::vector<TAnalogSharedStepCase> cases;
    cases.push_back({"resistances alike", resistance(100, {100, 1000}), resistance(100, {100, 1000}), true});
    // Range index 3 against 0 and a tolerance of 5 and 1 against 1 and 0 do not matter. Rate and
    // references agree, and that is enough even across the two classes.
    cases.push_back({"a resistance adjustment with a resistance test",
                     AnalogSharedStepTest<TResistanceAdjustTest>([](TResistanceAdjustTest& t) {
                         t.InitEmptyAITest(3, QString(), 100, 5, 1, QStringLiteral("Ohm"));
                         t.AddMeasurements({100, 1000});
                     }),
                     resistance(100, {100, 1000}), true});
    cases.push_back({"resistance rate", resistance(100, {100}), resistance(10, {100}), false});
    cases.push_back({"resistance point count", resistance(100, {100}), resistance(100, {100, 1000}), false});
    // A difference of 0.0001 ohm at 100 ohm already separates the tests, so any slack in comparing
    // references is smaller than that.
    cases.push_back({"resistance reference", resistance(100, {100}), resistance(100, {100.0001}), false});
    cases.push_back({"shunts alike", shunt(1, 1000, {10, -10}), shunt(1, 1000, {10, -10}), true});
    cases.push_back({"shunt range index", shunt(1, 1000, {10}), shunt(2, 1000, {10}), false});
    cases.push_back({"shunt rate", shunt(1, 1000, {10}), shunt(1, 100, {10}), false});
    // The same two references in another order do not match, because they are compared position by
    // position.
    cases.push_back({"shunt reference order", shunt(1, 1000, {10, -10}), shunt(1, 1000, {-10, 10}), false});
    // Range index, range maximum and both codes differ here. The rate of 1000 is the one setting
    // in common.
    cases.push_back({"DAC offsets by rate only", dac(1000),
                     AnalogSharedStepTest<TDACOffsetTest>([](TDACOffsetTest& t) {
                         t.InitDACOffsetTest(3, QStringLiteral("1 V"), 1, 1000, 5, 6);
                     }),
                     true});
    cases.push_back({"DAC offset rate", dac(1000), dac(100), false});
    cases.push_back({"overloads alike", overload({{9.5, false}, {10.5, true}}), overload({{9.5, false}, {10.5, true}}),
                     true});
    // The same voltage with the opposite expectation needs its own step, so both halves of a point
    // are compared.
    cases.push_back({"overload expectation", overload({{10.5, true}}), overload({{10.5, false}}), false});
    cases.push_back({"overload voltage", overload({{10.5, true}}), overload({{10.4, true}}), false});
    cases.push_back({"overload point count", overload({{10.5, true}}), overload({}), false});
    // The two tests are alike and sit in the same group, but sharing is refused once that group is
    // tgPrepare.
    cases.push_back({"overload in another group",
                     AnalogSharedStepTest<TOverloadIndicationTest>([](TOverloadIndicationTest& t) {
                         t.SetTestGroupType(tgPrepare);
                     }),
                     AnalogSharedStepTest<TOverloadIndicationTest>([](TOverloadIndicationTest& t) {
                         t.SetTestGroupType(tgPrepare);
                     }),
                     false});
    // Tests of different classes must be told apart before any field is compared. The rate of 0
    // and the empty point list keep the two as plain as possible.
    cases.push_back({"a DAC offset test with an overload example", dac(0), overload({}), false});
    // Two tests left as constructed cannot differ in any setting, so the answer no comes from the
    // kind itself.
    cases.push_back({"sensor-interface currents never", AnalogSharedStepTest<TKVIDCCurrentTest>(),
                     AnalogSharedStepTest<TKVIDCCurrentTest>(), false});
    ExpectAnalogSharedSteps(cases);
}

} // namespace
} // namespace velmora::procedure
