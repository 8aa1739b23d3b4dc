// The bridge kinds: mode names and descriptions, the detail text from the sub tests' verdicts,
// tolerance widening, the report description and sub tests in both files, the excitation current
// into the completion resistance, the wiring error, and the excitation monitoring texts and files.
#include "procedure/BridgeTestsUnit.h"

#include "procedure/BridgeChargeGolden.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::BridgeChargeOwnFragment;
using proceduretests::ExpectBridgeChargeGolden;
using proceduretests::ProcedureOptionsFixture;
using proceduretests::TKindScopedLocale;
using proceduretests::TKindXmlFile;

// The sign is built from its code point, U+03A9, so it doesn't depend on the encoding the source
// is read in. The separate ohm sign U+2126 looks the same but would compare unequal.
const QString BridgeKindOhmSign = QString(QChar(0x03A9));

TEST(BridgeKind, ModeNamesAndDescriptions)
{
    // The name column is both the trace label and the expected short name. The two-wire quarter
    // modes share one short name, and it is the description that tells 120 from 350 ohm.
    struct Case { instruments::TBridgeMode mode; const char* name; QString description; };
    const Case cases[] = {
        {instruments::bmFull, "Full bridge", QStringLiteral("Full bridge")},
        {instruments::bmHalf, "Half bridge", QStringLiteral("Half bridge")},
        {instruments::bmQ120, "Quarter bridge", QStringLiteral("Quarter bridge, 120 ") + BridgeKindOhmSign},
        {instruments::bmQ350, "Quarter bridge", QStringLiteral("Quarter bridge, 350 ") + BridgeKindOhmSign},
        {instruments::bmResistance120, "Bridge", QStringLiteral("Bridge")},
        {instruments::bmResistance350, "Bridge", QStringLiteral("Bridge")},
        {instruments::bmResistance240, "Bridge", QStringLiteral("Bridge")},
        {instruments::bmQ120_4wire, "Quarter bridge 4-wire", QStringLiteral("Quarter bridge 4-wire, 120 ") + BridgeKindOhmSign},
        {instruments::bmQ350_4wire, "Quarter bridge 4-wire", QStringLiteral("Quarter bridge 4-wire, 350 ") + BridgeKindOhmSign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TBridgeTest::BridgeModeToName(c.mode), QString::fromLatin1(c.name));
        TBridgeTest test;
        test.BridgeMode = c.mode;
        test.BridgeResistance = 1000; // the description names the mode's own resistance
        EXPECT_EQ(test.GetDescription(), c.description);
    }
    // The value 9 stands for a mode outside the table. The cast is needed because no enumerator is
    // used for it, and the name comes back empty.
    EXPECT_EQ(TBridgeTest::BridgeModeToName(static_cast<instruments::TBridgeMode>(9)), QString());
}

// An empty report description is filled in from the mode while the file is written, for the result
// as well as for the specifications. The expected texts spell out "Ohm" here, while GetDescription
// uses the sign.
TEST(BridgeKind, FilesDescribeTheTestByItsModeWhenNoDescriptionIsSet)
{
    // The resistance goes into the text as a whole number, with ties going to the even neighbour:
    // 120.5 becomes 120 and 121.5 becomes 122. Only the two-wire quarter rows carry a number at
    // all.
    struct Case { const char* name; instruments::TBridgeMode mode; double resistance; const char* given; const char* written; };
    const Case cases[] = {
        {"quarter 350", instruments::bmQ350, 350, "", "Quarter bridge 350 Ohm"},
        {"quarter 120", instruments::bmQ120, 120, "", "Quarter bridge 120 Ohm"},
        {"a tie rounds to even", instruments::bmQ120, 120.5, "", "Quarter bridge 120 Ohm"},
        {"another tie", instruments::bmQ120, 121.5, "", "Quarter bridge 122 Ohm"},
        {"4-wire without the resistance", instruments::bmQ350_4wire, 350, "", "Quarter bridge 4-wire"},
        {"full bridge", instruments::bmFull, 350, "", "Full bridge"},
        {"resistance mode", instruments::bmResistance240, 240, "", "Bridge"},
        {"a given description stays", instruments::bmQ350, 350, "Leg A", "Leg A"},
    };
    for (const bool specs : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (specs ? " specs" : " result"));
            // A new object is needed for each row and file, because writing leaves the filled-in
            // description behind and the next write would take it for a given one.
            TBridgeTest test;
            test.BridgeMode = c.mode;
            test.BridgeResistance = c.resistance;
            test.SetReportDescription(QString::fromLatin1(c.given));
            TKindXmlFile file;
            file.Write(test, specs);
            // This is read after the write on purpose: for the rows with an empty description the
            // text on the object itself has changed.
            EXPECT_EQ(test.ReportDescription(), QString::fromLatin1(c.written));
            const QString e = QStringLiteral("/Velmora/BridgeTest/");
            EXPECT_EQ(file.Value(e + "@BridgeMode"), TBridgeTest::BridgeModeToName(c.mode));
            // The attribute keeps the value unrounded: the row with 120.5 has 120.5 here although
            // its description says 120.
            EXPECT_EQ(file.Value(e + "@Resistance").toDouble(), c.resistance);
            // The base part writes the report description; until it does the element is absent.
            if (file.Value(QStringLiteral("count(") + e + "Description)") != QStringLiteral("0")) {
                EXPECT_EQ(file.Value(e + "Description"), QString::fromLatin1(c.written));
            }
        }
    }
}

class BridgeWithSubTests : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first, since the next line already works on the options that the
        // base fixture provides.
        ProcedureOptionsFixture::SetUp();
        // Readings from 70 % of the half width upwards are meant to warn. The readings used below
        // sit clearly on one side of it, such as 20 % for a pass and 80 % for a warning.
        FOptions.SetToleranceWarningLimit(70);
        FTest.BridgeMode = instruments::bmQ350;
        FTest.BridgeResistance = 350;
        FTest.ExcitationV = 5;
        FTest.VoltageTest().InitMinMaxTest(4.99, 5.01);
        FTest.VoltageTest().AUnit = QStringLiteral("V");
        FTest.BalancedTest().InitMinMaxTest(-0.5, 0.5);
        FTest.DebalancedTest().InitMinMaxTest(0.4, 0.6);
        FTest.ShortTest().InitMinMaxTest(-1, 1);
        // AddShuntTest appends a new sub test and returns it, so the order of these two calls
        // fixes the indexes: the positive shunt is 0 and the negative one is 1. PassAllSubTests
        // relies on that order.
        FTest.AddShuntTest().InitMinMaxTest(1.9, 2.1);
        FTest.AddShuntTest().InitMinMaxTest(-2.1, -1.9);
    }
    // Every sub test inside its band: 20 % of its half width from the centre.
    void PassAllSubTests()
    {
        // With limits of 4.99 and 5.01 the centre is 5 and the half width 0.01, so 5.002 is 0.002
        // / 0.01 = 20 % away. If the limits in SetUp change, these readings must change with them.
        FTest.VoltageTest().FinishMinMaxTest(5.002);
        FTest.BalancedTest().FinishMinMaxTest(0.1);
        FTest.DebalancedTest().FinishMinMaxTest(0.52);
        FTest.ShortTest().FinishMinMaxTest(-0.2);
        // Indexing is valid because SetUp has already added two shunts; a test that clears or
        // rebuilds the list can't use this helper.
        FTest.ShuntsTest()[0]->FinishMinMaxTest(2.02);
        FTest.ShuntsTest()[1]->FinishMinMaxTest(-2.02);
    }
    TBridgeTest FTest;
};

// The cases build their own objects and leave FTest alone. The fixture is needed for its options,
// because the warning limit decides which sub tests count as warned.
TEST_F(BridgeWithSubTests, DetailNamesTheFailedAndWarnedSubTests)
{
    // The change is applied on top of a test whose sub tests have all passed. An empty function
    // means that nothing is changed.
    struct Case { const char* name; std::function<void(TBridgeTest&)> change; const char* detail; };
    const Case cases[] = {
        {"all pass", {}, ""},
        {"voltage failed, shunt 2 warned",
         [](TBridgeTest& t) {
             // 5.02 lies beyond the upper limit of 5.01 and fails. The shunt reading -2.08 is 0.08
             // from the centre -2 with a half width of 0.1, so 80 %, which is above the limit of
             // 70 % and warns.
             t.VoltageTest().FinishMinMaxTest(5.02);
             t.ShuntsTest()[1]->FinishMinMaxTest(-2.08);
         },
         "Failed: Voltage; Warning: Shunt 2"},
        {"failures in the fixed order, shunts last",
         [](TBridgeTest& t) {
             // The sub tests are finished in the reverse of the expected order, which shows that
             // the text follows a fixed order and not the order of finishing.
             t.ShuntsTest()[0]->FinishMinMaxTest(3);
             t.ShortTest().FinishMinMaxTest(2);
             t.DebalancedTest().FinishMinMaxTest(0);
             // 0.5 is exactly the upper limit, and a reading on the limit already counts as
             // failed.
             t.BalancedTest().FinishMinMaxTest(0.5);
         },
         "Failed: Balanced, Debalanced, Short, Shunt 1"},
        {"warnings only", [](TBridgeTest& t) { t.BalancedTest().FinishMinMaxTest(-0.4); t.ShortTest().FinishMinMaxTest(0.9); },
         "Warning: Balanced, Short"},
        {"a disabled sub test is not named",
         [](TBridgeTest& t) {
             // The reading 6 would fail and the shunt reading 2.09 would warn, but their flags are
             // switched off afterwards. The text therefore looks at the flags when it is built,
             // whatever verdicts the sub tests hold.
             t.VoltageTest().FinishMinMaxTest(6);
             t.MeasureVoltage = false;
             t.ShuntsTest()[0]->FinishMinMaxTest(2.09);
             t.MeasureShunts = false;
             // 0.59 is 0.09 from the centre 0.5 with a half width of 0.1, so 90 %: a warning from
             // the one sub test here that is both enabled and out of the pass band.
             t.DebalancedTest().FinishMinMaxTest(0.59);
         },
         "Warning: Debalanced"},
        {"disabled short", [](TBridgeTest& t) { t.ShortTest().FinishMinMaxTest(5); t.MeasureShorts = false; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBridgeTest test;
        test.VoltageTest().InitMinMaxTest(4.99, 5.01);
        test.BalancedTest().InitMinMaxTest(-0.5, 0.5);
        test.DebalancedTest().InitMinMaxTest(0.4, 0.6);
        test.ShortTest().InitMinMaxTest(-1, 1);
        test.AddShuntTest().InitMinMaxTest(1.9, 2.1);
        test.AddShuntTest().InitMinMaxTest(-2.1, -1.9);
        // Readings on the centre of the limits give a plain pass, so whatever the text names comes
        // from the change of the case.
        test.VoltageTest().FinishMinMaxTest(5.0);
        test.BalancedTest().FinishMinMaxTest(0);
        test.DebalancedTest().FinishMinMaxTest(0.5);
        test.ShortTest().FinishMinMaxTest(0);
        test.ShuntsTest()[0]->FinishMinMaxTest(2);
        test.ShuntsTest()[1]->FinishMinMaxTest(-2);
        // Calling an empty std::function throws, so the case without a change has to be passed
        // over.
        if (c.change)
            c.change(test);
        EXPECT_EQ(test.GetDetailString(), QString::fromLatin1(c.detail));
    }
    TBridgeTest unfinished;
    // A shunt is added so that the unfinished state is tried on the shunt list too, not just on
    // the fixed sub tests.
    unfinished.AddShuntTest();
    EXPECT_EQ(unfinished.GetDetailString(), QString()) << "sub tests without a verdict";
}

// The factor scales the half width and leaves the centre where it is. For the voltage the centre
// is 5 and the half width 0.01; doubled to 0.02 this gives 4.98 to 5.02. Scaling the limits
// themselves would move the centre.
TEST_F(BridgeWithSubTests, IncreaseToleranceWidensEverySubTestAboutItsCentre)
{
    FTest.IncreaseTolerance(2);
    // The rows hold references into FTest, not copies, so they show the limits as they stand after
    // the widening above.
    struct Case { const char* name; const TMinMaxTest& test; double min; double max; };
    const Case cases[] = {
        {"voltage", FTest.VoltageTest(), 4.98, 5.02},       {"balanced", FTest.BalancedTest(), -1, 1},
        {"debalanced", FTest.DebalancedTest(), 0.3, 0.7},   {"short", FTest.ShortTest(), -2, 2},
        {"shunt 1", *FTest.ShuntsTest()[0], 1.8, 2.2},      {"shunt 2", *FTest.ShuntsTest()[1], -2.2, -1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limits are computed from centre and width in floating point, so they are compared
        // with a small margin and not exactly.
        EXPECT_NEAR(c.test.MinVal, c.min, 1e-12);
        EXPECT_NEAR(c.test.MaxVal, c.max, 1e-12);
    }
}

TEST_F(BridgeWithSubTests, SubTestsAreChildrenOfTheTestElement)
{
    PassAllSubTests();
    const QString e = QStringLiteral("/Velmora/BridgeTest/");
    TKindXmlFile file;
    file.Write(FTest, false);
    // The values come back in the order of the paths. XPath counts elements from 1 while the Index
    // attribute counts from 0, so Shunt[1] carries Index 0 and Shunt[2] carries Index 1.
    EXPECT_EQ(file.Values({e + "Voltage/Measured", e + "Voltage/@Unit", e + "Balanced/Min", e + "Debalanced/Max",
                           e + "Short/Measured", QStringLiteral("count(") + e + "Shunts/Shunt)",
                           e + "Shunts/Shunt[1]/@Index", e + "Shunts/Shunt[1]/Measured", e + "Shunts/Shunt[2]/@Index",
                           e + "Shunts/Shunt[2]/Min"}),
              (QStringList{"5.002", "V", "-0.5", "0.6", "-0.2", "2", "0", "2.02", "1", "-2.1"}));

    // The same file object is written again and holds just the new content: the readings from the
    // result above are gone, so the count of Measured elements is 0.
    file.Write(FTest, true);
    EXPECT_EQ(file.Values({e + "Voltage/Min", e + "Shunts/Shunt[2]/Max", QStringLiteral("count(//Measured)")}),
              (QStringList{"4.99", "-1.9", "0"}))
        << "the specifications carry the sub tests' limits only";

    // The sub tests keep the readings they were finished with; switching the flag off is enough to
    // leave out their elements.
    FTest.MeasureVoltage = false;
    FTest.MeasureDebalanced = false;
    FTest.MeasureShorts = false;
    file.Write(FTest, false);
    EXPECT_EQ(file.Values({QStringLiteral("count(") + e + "Voltage)", QStringLiteral("count(") + e + "Balanced)",
                           QStringLiteral("count(") + e + "Debalanced)", QStringLiteral("count(") + e + "Shunts)",
                           QStringLiteral("count(") + e + "Short)"}),
              (QStringList{"0", "1", "0", "1", "0"}))
        << "only the enabled sub tests";

    // Together with the three flags above, all five sub tests are now off.
    FTest.MeasureBalanced = false;
    FTest.MeasureShunts = false;
    file.Write(FTest, true);
    // Description is left out of the count because the base part may write it as a child of the
    // same element.
    EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/BridgeTest/*[not(self::Description)])")), QStringLiteral("0"));

    TBridgeTest noShunts;
    // This guards the check below: with the flag off by default, a missing Shunts element would
    // say nothing about the empty list.
    ASSERT_TRUE(noShunts.MeasureShunts);
    for (const bool specs : {false, true}) {
        file.Write(noShunts, specs);
        EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/BridgeTest/Shunts)")), QStringLiteral("0"))
            << "an empty shunt list writes no Shunts element";
        // The short sub test appears although it was never given limits or a reading, so the
        // missing Shunts element is due to the empty list and not to an unfinished test.
        EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/BridgeTest/Short)")), QStringLiteral("1"));
    }
}

TEST_F(BridgeWithSubTests, GoldenResultWithShunts)
{
    PassAllSubTests();
    // Finishing the second shunt again replaces its passing reading by one at 80 % of the half
    // width, so the golden file also covers a sub test with a warning.
    FTest.ShuntsTest()[1]->FinishMinMaxTest(-2.08);
    // The figure handed over matches the worst sub test, the second shunt at 80 %.
    FTest.FinishTest(80.0);
    // The comparison covers the whole fragment, so a wanted change to the written elements must be
    // carried into the golden file as well.
    ExpectBridgeChargeGolden(BridgeChargeOwnFragment(FTest, false), QStringLiteral("BridgeWithShunts.xml"));
}

TEST(BridgeKind, FluentSettersAndDefaults)
{
    TBridgeTest test;
    EXPECT_EQ(test.BridgeSubType, instruments::bstNormal);
    EXPECT_FALSE(test.HasBridgeLegPosition());
    // Comparing addresses shows that the chained setters hand back the object itself and not a
    // copy. Leg position 0 is chosen because it must still count as present.
    EXPECT_EQ(&test.WithBridgeSubType(instruments::bstGM).WithBridgeLegPosition(0), &test);
    EXPECT_EQ(test.BridgeSubType, instruments::bstGM);
    EXPECT_TRUE(test.HasBridgeLegPosition());
    EXPECT_EQ(test.MeasurementIndex, 1);
    EXPECT_EQ(test.LPFilterIdx, -1);
    EXPECT_TRUE(test.MeasureVoltage && test.MeasureBalanced && test.MeasureDebalanced && test.MeasureShunts &&
                test.MeasureShorts);
    EXPECT_TRUE(test.ShuntsTest().empty());
    // A sub test waits until it has been finished, which is why it adds nothing to the detail text
    // before that.
    EXPECT_EQ(test.VoltageTest().TestStatus(), tsWaiting);

    TBridgeResistanceTest resistance;
    EXPECT_EQ(&resistance.WithBridgeSubType(instruments::bstInverted), &resistance);
    EXPECT_EQ(resistance.BridgeSubType, instruments::bstInverted);
    EXPECT_EQ(resistance.NoOfChannels, 1);
}

TEST(BridgeKind, WiringErrorIsATenthPercentOfTheExcitation)
{
    const TBridgeTest test;
    // The error is 0.001 times the excitation: 10 V gives 0.01 V. The comparison is exact in
    // float, so a change in the order or precision of the arithmetic can break it.
    EXPECT_EQ(test.TestboardWireResistanceError(10.0f), 0.01f);
    EXPECT_EQ(test.TestboardWireResistanceError(5.0f), 0.005f);
    EXPECT_EQ(test.TestboardWireResistanceError(0.0f), 0.0f);
    // The sign follows the excitation; no absolute value is taken.
    EXPECT_EQ(test.TestboardWireResistanceError(-2.5f), -0.0025f);
}

// The result rule reads the options.
class BridgeResistanceKind : public ProcedureOptionsFixture {};

TEST_F(BridgeResistanceKind, CurrentIntoTheCompletionResistanceInMilliamps)
{
    // 5 V over the 350 ohm completion, alone or in parallel with the module's internal load shared
    // by the channels (1000 ohm / 2 = 500 ohm: 350 x 500 / 850 = 205.88 ohm), plus 5 V / 200 ohm.
    struct Case { const char* name; std::int32_t internal; std::int32_t channels; double current; };
    // Each channel on 1000 ohm adds 5 V / 1000 ohm = 5 mA, so one, two and three channels lie 5,
    // 10 and 15 mA above the row without a load. A load of 0 or below drops this share, whatever
    // the channel count.
    const Case cases[] = {
        {"no internal load", 0, 1, 14.3107142857},
        {"a negative load counts as none", -1000, 2, 14.3107142857},
        {"two channels share 1000 ohm", 1000, 2, 24.3107142857},
        {"one channel on 1000 ohm", 1000, 1, 19.3107142857},
        {"three channels share 1000 ohm", 1000, 3, 29.3107142857}, // 5 V / 350 + 5 V / 333.33 ohm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBridgeResistanceTest test;
        // The current is worked out from the measured excitation; the nominal ExcitationV is left
        // unset here.
        test.MeasuredExcV = 5;
        test.DuvEziResistance = 350;
        test.NoOfChannels = c.channels;
        EXPECT_NEAR(test.CalculateRealCurrent(c.internal), c.current, 1e-9);
    }
}

// The two files treat the mode differently. The specifications name every mode in the table, while
// the result names the full, half and two-wire quarter modes and leaves the text empty for the
// others.
TEST_F(BridgeResistanceKind, ResultNamesOnlyTheTwoWireModes)
{
    struct Case { instruments::TBridgeMode mode; const char* result; const char* specs; };
    const Case cases[] = {
        {instruments::bmFull, "Full bridge", "Full bridge"},
        {instruments::bmHalf, "Half bridge", "Half bridge"},
        {instruments::bmQ120, "Quarter bridge", "Quarter bridge"},
        {instruments::bmQ350, "Quarter bridge", "Quarter bridge"},
        {instruments::bmQ350_4wire, "", "Quarter bridge 4-wire"},
        {instruments::bmQ120_4wire, "", "Quarter bridge 4-wire"},
        {instruments::bmResistance350, "", "Bridge"},
    };
    const QString e = QStringLiteral("/Velmora/BridgeResistanceTest/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specs);
        TBridgeResistanceTest test;
        test.BridgeMode = c.mode;
        test.ExcitationV = 5;
        test.DuvEziResistance = 350;
        test.InitMinMaxTest(14, 14.6);
        test.MeasuredExcV = 4.998;
        test.MeasuredCurrent = 14.305;
        test.FinishMinMaxTest(test.MeasuredCurrent);
        TKindXmlFile file;
        file.Write(test, false);
        // The count comes first because an empty value alone can't tell an empty attribute from a
        // missing one. For the 4-wire and resistance modes the attribute is there and empty.
        EXPECT_EQ(file.Values({QStringLiteral("count(") + e + "@BridgeMode)", e + "@BridgeMode", e + "@DuvEziResistance",
                               e + "Min", e + "Measured", e + "ExcitationV", e + "MeasuredExcitationV",
                               e + "MeasuredCurrent"}),
                  (QStringList{"1", c.result, "350", "14", "14.305", "5", "4.998", "14.305"}));
        file.Write(test, true);
        EXPECT_EQ(file.Values({e + "@BridgeMode", e + "@DuvEziResistance", e + "ExcitationV", e + "Max",
                               QStringLiteral("count(") + e + "MeasuredCurrent)"}),
                  (QStringList{c.specs, "350", "5", "14.6", "0"}));
    }
    // Outside the bridge group the result file carries no mode.
    TBridgeResistanceTest moved;
    // A new test belongs to the bridge group, so it has to be moved out. Here the attribute is
    // missing altogether, unlike the empty one above.
    moved.SetTestGroupType(tgExcitation);
    TKindXmlFile file;
    file.Write(moved, false);
    EXPECT_EQ(file.Value(QStringLiteral("count(") + e + "@BridgeMode)"), QStringLiteral("0"));
}

class ExcitationMonitoringKind : public ProcedureOptionsFixture {};

TEST_F(ExcitationMonitoringKind, DescriptionNamesExcitationAndResistance)
{
    TExcitationMonitoringTest test;
    test.ExcitationV = 2.5;
    test.DuvEziResistance = 350;
    EXPECT_EQ(test.GetDescription(), QStringLiteral("Excitation: 2.5V, Resistance: 350") + BridgeKindOhmSign);
    // The locale holds until the end of the scope. The decimal separators follow it, while the
    // words stay English.
    TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // The fraction shows that decimals are written when there are any; the 350 above has none.
    test.DuvEziResistance = 120.25;
    EXPECT_EQ(test.GetDescription(), QStringLiteral("Excitation: 2,5V, Resistance: 120,25") + BridgeKindOhmSign);
}

TEST_F(ExcitationMonitoringKind, FilesAndPresenceTests)
{
    TExcitationMonitoringTest test;
    EXPECT_EQ(test.TestGroupType(), tgExcitation);
    EXPECT_TRUE(test.HasInputTypeIndex()) << "index 0 is present";
    EXPECT_FALSE(test.HasExcitationType());
    // The index -1 means absent, while the default 0 counts as present. The excitation type starts
    // out absent and is present once set.
    EXPECT_EQ(&test.WithInputTypeIndex(-1).WithExcitationType(etBipolar), &test);
    EXPECT_FALSE(test.HasInputTypeIndex());
    EXPECT_TRUE(test.HasExcitationType());

    test.BridgeMode = instruments::bmHalf;
    test.ExcitationV = 5;
    test.DuvEziResistance = 350;
    test.Name = QStringLiteral("Exc 1");
    test.InitMinMaxTest(340, 360);
    test.MeasuredExcSenseVoltage = 4.997;
    test.FinishMinMaxTest(351);
    const QString e = QStringLiteral("/Velmora/ExcitationMonitoringTest/");
    TKindXmlFile file;
    // The mode is set to half bridge above and yet missing from the result; the specifications
    // below do carry it.
    file.Write(test, false);
    EXPECT_EQ(file.Values({QStringLiteral("count(") + e + "@BridgeMode)", QStringLiteral("count(") + e + "@ExcitationSense)",
                           e + "Name", e + "MeasuredExcSenseVoltage", e + "Measured", e + "@DuvEziResistance"}),
              (QStringList{"0", "0", "Exc 1", "4.997", "351", "350"}));
    test.ExcitationSense = esExternal;
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "@BridgeMode", e + "@ExcitationSense", e + "Name",
                           QStringLiteral("count(") + e + "MeasuredExcSenseVoltage)"}),
              (QStringList{"Half bridge", "EXTERNAL", "Exc 1", "0"}));
}

// --- step sharing: the bridge group never shares, nor does the excitation monitoring

TEST(BridgeKind, NeverSharesAStep)
{
    // Each pair is built with the same defaults, so a refusal can't come from a difference in
    // settings: it is the kind of test itself that doesn't share.
    TBridgeTest bridge;
    TBridgeTest otherBridge;
    TBridgeResistanceTest resistance;
    TBridgeResistanceTest otherResistance;
    TExcitationMonitoringTest monitoring;
    TExcitationMonitoringTest otherMonitoring;
    EXPECT_FALSE(bridge.SharesSetupWith(otherBridge));
    EXPECT_FALSE(resistance.SharesSetupWith(otherResistance));
    EXPECT_FALSE(monitoring.SharesSetupWith(otherMonitoring));
}

} // namespace
} // namespace velmora::procedure
