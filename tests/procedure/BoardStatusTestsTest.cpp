// The board, counter, digital output and status test kinds: their verdicts, texts, the elements
// they add to the result and specifications files (two of them against committed fragments) and
// which tests share a step.
#include "procedure/BoardStatusTestsUnit.h"

#include "core/xml/MkXMLUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TKindScopedLocale;
using proceduretests::TKindXmlFile;

// Copies ASource's value, attributes and children below ADestination.
void CopyBoardKindNode(core::TXMLSetup& AXML, core::TVzNode* ADestination, core::TVzNode* ASource)
{
    // The guard keeps an element without a value free of a text node, so the copy serialises the
    // way the source would. Names and values come from the tree as UTF-8 bytes and have to pass
    // through QString before the setup object takes them.
    if (ASource->HasValue())
        AXML.SetNodeText(ADestination, QString::fromUtf8(ASource->Value));
    for (std::int32_t i = 0; i < core::NodeAttributeCount(ASource); ++i) {
        core::TVzNode* attr = core::NodeAttribute(ASource, i);
        AXML.SetAttr(ADestination, QString::fromUtf8(attr->Name), QString::fromUtf8(attr->Value));
    }
    // The recursion takes the whole subtree without any filter. Filtering by name happens only in
    // BoardKindFragment, one level higher, so everything below an accepted element ends up in the
    // fragment.
    for (std::int32_t i = 0; i < core::NodeChildCount(ASource); ++i) {
        core::TVzNode* child = core::NodeChild(ASource, i);
        CopyBoardKindNode(AXML, AXML.CreateNode(ADestination, QString::fromUtf8(child->Name), true), child);
    }
}

// The test's result element as the kind writes it, reduced to the attributes and child elements
// the kind itself adds (in their written order), so that what the bases write does not enter the
// comparison. Serialised by the settings document, declaration included, with its CR LF line ends.
QByteArray BoardKindFragment(TSingleTest& ATest, const QStringList& AAttributes, const QStringList& AElements)
{
    // Two documents are needed because the kind writes its own elements together with those of its
    // bases. The first receives everything, with defaults switched on so that values still at
    // their default show up too. The second takes over only the selected part and needs no default
    // switch, as it just copies text that already exists.
    core::TXMLSetup written;
    written.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    written.SetWrite(true);
    written.SetWriteDefault(true);
    core::TVzNode* node = written.CreateNode(written.StartNode(), ATest.XMLName(), true);
    ATest.WriteXML(written, node);

    core::TXMLSetup fragment;
    fragment.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    fragment.SetWrite(true);
    core::TVzNode* copy = fragment.CreateNode(fragment.StartNode(), ATest.XMLName(), true);
    // The loop runs over the written node and not over AAttributes, so the fragment keeps the
    // order of the writer and the order of the names in the list does not matter. A listed name
    // that the kind never wrote raises no error here; it shows only as a difference from the
    // golden file.
    for (std::int32_t i = 0; i < core::NodeAttributeCount(node); ++i) {
        core::TVzNode* attr = core::NodeAttribute(node, i);
        if (AAttributes.contains(QString::fromUtf8(attr->Name)))
            fragment.SetAttr(copy, QString::fromUtf8(attr->Name), QString::fromUtf8(attr->Value));
    }
    // Only direct children of the test's element are compared with AElements. An element of the
    // same name deeper down is neither looked for nor filtered out.
    for (std::int32_t i = 0; i < core::NodeChildCount(node); ++i) {
        core::TVzNode* child = core::NodeChild(node, i);
        if (AElements.contains(QString::fromUtf8(child->Name)))
            CopyBoardKindNode(fragment, fragment.CreateNode(copy, QString::fromUtf8(child->Name), true), child);
    }
    QByteArray bytes;
    fragment.SaveToString(bytes, true, copy);
    return bytes;
}

QByteArray BoardKindGolden(const char* AName)
{
    QFile file(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../procedure/golden/") + QString::fromLatin1(AName)));
    // A failed open returns a text with the file name instead of an empty array, so the comparison
    // fails with a readable reason. The file is opened without the Text flag, because translating
    // line ends would drop the CR that the serialised fragment contains.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("missing golden file ") + AName;
    return file.readAll();
}

// --- CAN, sync and time base

TEST(BoardKind, CANChannelsAndData)
{
    TCANTest can;
    EXPECT_EQ(can.ModuleChIndex(), -1);
    EXPECT_FALSE(can.HasCANChannelIndex());
    EXPECT_FALSE(can.HasCANChannelResetIndex());
    EXPECT_FALSE(can.HasWaitTime());
    // Index 0 is a legitimate channel, so the Has methods must report that a value was given and
    // not that it is non-zero. Comparing addresses proves that each With method returns the test
    // itself and that the chain changes one object, not a copy.
    EXPECT_EQ(&can.WithCANChannelIndex(0).WithCANChannelResetIndex(0).WithWaitTime(1), &can);
    EXPECT_TRUE(can.HasCANChannelIndex());
    EXPECT_TRUE(can.HasCANChannelResetIndex());
    EXPECT_TRUE(can.HasWaitTime());
    EXPECT_EQ(can.WaitTime(), 1);

    TCANDataTest data;
    // The array counts from 0 and the element names from 1: setting CANData[1] has to turn
    // CAN2Data to True and leave CAN1Data at False.
    data.CANData[1] = true;
    TKindXmlFile file;
    file.Write(data, false);
    EXPECT_EQ(file.Values({"/Velmora/CANData/CAN1Data", "/Velmora/CANData/CAN2Data"}), (QStringList{"False", "True"}));
}

TEST(BoardKind, SyncPinNames)
{
    struct Case { std::int32_t index; const char* name; };
    // The valid indices are 0 to 2. The values 3 and -1 probe the first index beyond either end,
    // where the function must answer with a text instead of reading outside its names.
    const Case cases[] = {{0, "Trig"}, {1, "Clk"}, {2, "Res"}, {3, "Unknown"}, {-1, "Unknown"}};
    for (const Case& c : cases)
        EXPECT_EQ(TSyncTest::SyncPinName(c.index), QString::fromLatin1(c.name)) << c.index;
}

TEST(BoardKind, SyncPinsInTheirListsAndTheResultFragment)
{
    TSyncTest empty;
    EXPECT_EQ(empty.ModuleChIndex(), -1);
    EXPECT_EQ(BoardKindFragment(empty, {}, {"Input", "Output"}), BoardKindGolden("SyncWithoutPins.xml"));

    TSyncTest test;
    // The first argument selects the list, true for inputs and false for outputs. AddPin returns a
    // reference to the pin it stored, which is kept here to be checked after further pins have
    // been added.
    TSyncPin& trig = test.AddPin(true, 1, TSyncTest::SyncPinName(0), true);
    EXPECT_EQ(trig.ConnectorIdx, 1);
    test.AddPin(false, 1, TSyncTest::SyncPinName(1), false);
    test.AddPin(true, 2, TSyncTest::SyncPinName(2), false);
    ASSERT_EQ(test.InputPins().size(), 2u);
    ASSERT_EQ(test.OutputPins().size(), 1u);
    // The address is compared after a second input has joined the list. The lists hold pointers to
    // the pins, so a growing list moves the pointers and leaves the pins in place, and a reference
    // from AddPin stays valid. Trig and Res also appear in the order they were added, with Clk in
    // the other list.
    EXPECT_EQ(test.InputPins()[0].get(), &trig);
    EXPECT_EQ(test.InputPins()[1]->PinName, QStringLiteral("Res"));
    EXPECT_EQ(BoardKindFragment(test, {}, {"Input", "Output"}), BoardKindGolden("SyncPins.xml"));
}

class TimeBaseKind : public ProcedureOptionsFixture {};

TEST_F(TimeBaseKind, UncertaintyOnlyInACheckThenTheMinMaxVerdict)
{
    TVCXOTest test;
    EXPECT_EQ(test.AUnit, QStringLiteral("PPM"));
    EXPECT_EQ(test.ProjectFileName, QStringLiteral("CalibratorProject.vzp"));
    EXPECT_EQ(TSyncJunctionTest().ClockMode, 6);
    test.InitMinMaxTest(-1, 1);
    test.CounterTimebase = 1e7;
    test.SetTypeAUncertainty(1e-7);
    // Everything the formula needs is already set at this point; only the calibration step is
    // missing. The same call after csCheck gives the full value, so the step alone makes the
    // difference.
    EXPECT_EQ(test.CalculateUncertainty(), 0) << "no check run";
    test.SetCalibrationStep(csCheck);
    // 2 sqrt((1 / 1e7 / 2 / sqrt 3 x 1e6)^2 + (1e-7 x 1e6)^2), from mpmath.
    EXPECT_NEAR(test.CalculateUncertainty(), 0.208166599946613274, 1e-12);
    // The measured 0.5 lies halfway between the centre 0 and the limit 1, hence 50 percent; the
    // uncertainty does not enter that figure. In the expected uncertainty the time base
    // contributes 0.0288675 PPM and the type A part 0.1 PPM, whose root sum of squares 0.104083 is
    // doubled to 0.208167.
    test.FinishVCXOTest(0.5);
    EXPECT_NEAR(test.Uncertainty(), 0.208166599946613274, 1e-12);
    EXPECT_NEAR(test.PercentOfTolerance(), 50, 1e-9);

    TVCXOTest adjustment;
    // An adjustment keeps the uncertainty it was given, even in the check step and with a type A
    // value present: 0.25 must survive FinishVCXOTest. The min-max verdict still applies, so 2
    // against the limits -1 and 1 fails.
    adjustment.Adjustment = true;
    adjustment.SetCalibrationStep(csCheck);
    adjustment.SetTypeAUncertainty(1e-7);
    adjustment.SetUncertainty(0.25);
    adjustment.InitMinMaxTest(-1, 1);
    adjustment.FinishVCXOTest(2);
    EXPECT_EQ(adjustment.Uncertainty(), 0.25);
    EXPECT_EQ(adjustment.TestResult(), trFail);

    // The number needs more than 32 bits and must be written digit for digit, neither cut off nor
    // turned into exponent notation.
    adjustment.VCXOValue = 1234567890123;
    TKindXmlFile file;
    file.Write(adjustment, false);
    EXPECT_EQ(file.Values({"/Velmora/FreqAccuracy/VCXOValue", "/Velmora/FreqAccuracy/@Unit"}),
              (QStringList{"1234567890123", "PPM"}));
}

class RetransmitKind : public ProcedureOptionsFixture {};

TEST_F(RetransmitKind, PassedOnlyWithoutRetransmittedSamples)
{
    struct Case { std::int32_t count; TTestResult result; };
    // The count of -1 shows that the verdict asks for exactly zero. A comparison such as "not
    // greater than zero" would let a negative count pass.
    for (const Case& c : {Case{0, trPass}, Case{1, trFail}, Case{-1, trFail}}) {
        SCOPED_TRACE(c.count);
        TECATRetransmitTest test;
        test.SetCalibrationStep(csCheck);
        test.FinishRetransmitTest(c.count);
        EXPECT_EQ(test.RetransmittedSamplesCount, c.count);
        EXPECT_EQ(test.TestResult(), c.result);
    }

    TECATRetransmitTest test;
    EXPECT_EQ(test.MeasurementTime(), 3000);
    test.FinishRetransmitTest(4);
    TKindXmlFile file;
    const QString e = QStringLiteral("/Velmora/ECATRetransmitTest/");
    // No sample rate has been set yet, so the attribute has to be absent altogether and not
    // written with a placeholder. The attribute appears in the second write, after 4000 is
    // assigned.
    file.Write(test, false);
    EXPECT_EQ(file.Values({"count(" + e + "@Samplerate)", e + "RetransmittedSamplesCount", e + "MeasurementTestInMs"}),
              (QStringList{"0", "4", "3000"}));
    test.Samplerate = 4000;
    test.SetMeasurementTime(500);
    // With true the test is written in its specification form: the settings stay, here the sample
    // rate and the measurement time, while the measured count is left out although the test still
    // holds 4.
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "@Samplerate", "count(" + e + "RetransmittedSamplesCount)", e + "MeasurementTestInMs"}),
              (QStringList{"4000", "0", "500"}));
}

// --- digital output pins

class DigitalOutPinKind : public ProcedureOptionsFixture {
protected:
    static std::unique_ptr<TCounterDigitalOutPinTest> Pin(TCounterDigitalOutPinTestType AType)
    {
        auto test = std::make_unique<TCounterDigitalOutPinTest>();
        // These values set the tolerance for all pin cases. At 5 V, 2 percent give 0.1 V and the
        // absolute error adds another 0.1 V, together 0.2 V. At 0 V the relative part vanishes and
        // 0.1 V remains. The absolute error is negative on purpose, to show that its sign has no
        // influence.
        test->WithTestType(AType).WithDisabledReference(0).WithEnabledReference(5).WithRelativeError(2).WithAbsoluteError(
            -0.1);
        return test;
    }
};

TEST_F(DigitalOutPinKind, BothLevelsInTheirBandsExceptTheDSUB25EnabledLevel)
{
    // The bands: 0 +- 0.1 V and 5 +- 0.2 V (the absolute error counts by its magnitude).
    struct Case { const char* name; TCounterDigitalOutPinTestType type; double disabled; double enabled; double percent; };
    // The expected percentage is the worse of the two levels. A disabled level of 0.02 V uses 20
    // percent of its 0.1 V and an enabled level of 4.85 V uses 75 percent of its 0.2 V, so 75
    // counts. For DSUB25 the enabled level is only a lower bound: 12 V adds nothing and the
    // disabled level decides, whereas 4.9 V already gives 100, where a standard pin would give 50.
    const Case cases[] = {
        {"standard", pttStandard, 0.05, 4.9, 50},
        {"standard, enabled level worse", pttStandard, 0.02, 4.85, 75},
        {"standard, enabled level above", pttStandard, 0, 5.3, 150},
        {"DSUB15 like standard", pttDSUB15, 0.05, 4.85, 75},
        {"DSUB25 above the reference", pttDSUB25, 0.05, 5.2, 50},
        {"DSUB25 far above", pttDSUB25, 0.02, 12, 20},
        {"DSUB25 just below", pttDSUB25, 0.05, 4.9, 100},
        {"DSUB25 disabled level outside", pttDSUB25, 0.15, 5, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TCounterDigitalOutPinTest> pin = Pin(c.type);
        TCounterDigitalOutPinTest& test = *pin;
        test.SetCalibrationStep(csCheck);
        test.FinishCounterDigitalOutPinTest(c.disabled, c.enabled);
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-9);
        EXPECT_EQ(test.DisabledMeasured, c.disabled);
        EXPECT_EQ(test.EnabledMeasured, c.enabled);
        // The status is done for the cases at 150 percent as well. It says that the test has run,
        // not that it passed.
        EXPECT_EQ(test.TestStatus(), tsDone);
    }
}

TEST_F(DigitalOutPinKind, PullUpNeededOutsideItsBand)
{
    struct Case { double reference; double measured; bool needs; };
    // 2 % of 5 V plus 0.1 V: 4.8 .. 5.2 V.
    const Case cases[] = {{5, 5, false}, {5, 4.8, false}, {5, 5.2, false}, {5, 4.79, true}, {5, 5.21, true},
                          {-5, -4.79, true}, {0, 0.1, false}, {0, -0.11, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measured);
        const std::unique_ptr<TCounterDigitalOutPinTest> pin = Pin(pttStandard);
        TCounterDigitalOutPinTest& test = *pin;
        // The pull-up has its own reference and is judged against that one, not against the
        // enabled level of 5 V set by Pin; the two errors are shared. The edges belong to the
        // band: 4.8 V and 5.2 V need no pull-up, while 4.79 V and 5.21 V do. At a reference of 0
        // only the 0.1 V remain, so 0.1 is inside and -0.11 outside.
        test.WithPullUpReference(c.reference).WithPullUpMeasured(c.measured);
        EXPECT_EQ(test.NeedsPullUp(), c.needs);
    }
    TCounterDigitalOutPinTest test;
    EXPECT_EQ(test.TestType, pttStandard);
    EXPECT_FALSE(test.HasTestBoardMode());
    EXPECT_TRUE(test.WithTestBoardMode(instruments::tbmAlarmPin).HasTestBoardMode());
}

TEST_F(DigitalOutPinKind, ResultFragmentAndSpecificationElements)
{
    const std::unique_ptr<TCounterDigitalOutPinTest> pin = Pin(pttDSUB25);
    TCounterDigitalOutPinTest& test = *pin;
    test.WithPullUpCheckEnabled(true).WithPullUpEnabled(true).WithPullUpReference(5).WithPullUpMeasured(4.95);
    test.SetCalibrationStep(csCheck);
    test.FinishCounterDigitalOutPinTest(0.05, 5.2);
    const QStringList elements{"NoAlarmReference", "NoAlarmMeasuredValue", "AlarmReference", "AlarmMeasuredValue",
                               "RelativeError", "AbsoluteError", "PullUpCheckEnabled", "PullUpEnabled",
                               "PullUpReference", "PullUpMeasured"};
    EXPECT_EQ(BoardKindFragment(test, {"TestType"}, elements), BoardKindGolden("DigitalOutPin.xml"));

    TKindXmlFile file;
    file.Write(test, true);
    const QString e = QStringLiteral("/Velmora/Alarm/");
    // The type is written as a number, 2 for pttDSUB25, and the absolute error keeps its sign
    // although only its magnitude counts in the verdict. The four counts cover values this test
    // does hold, so they prove that the specification form leaves them out and not that they were
    // never set.
    EXPECT_EQ(file.Values({e + "@TestType", e + "NoAlarmReference", e + "AlarmReference", e + "RelativeError",
                           e + "AbsoluteError", e + "PullUpCheckEnabled", e + "PullUpReference",
                           "count(" + e + "NoAlarmMeasuredValue)", "count(" + e + "AlarmMeasuredValue)",
                           "count(" + e + "PullUpEnabled)", "count(" + e + "PullUpMeasured)"}),
              (QStringList{"2", "0", "5", "2", "-0.1", "True", "5", "0", "0", "0", "0"}));
}

// --- tacho, input type, excitation status, current clamp, I2C memory

class TachoInputKind : public ProcedureOptionsFixture {};

TEST_F(TachoInputKind, PeriodAgainstTheReferenceFrequency)
{
    // With 100 Hz and a tolerance of 0.01: |1 / 1.01 - 1| = 0.0099 passes, |1 / 1.02 - 1| = 0.0196 not.
    struct Case { const char* name; double period; bool pass; };
    // The error is taken from the frequency 1 / period, so the limits are not symmetric in the
    // period. A period of 0.0101 s is 99.0099 Hz, off by 0.0099, and passes; 0.0099 s is 101.0101
    // Hz, off by 0.0101, and fails, though both differ from 0.01 s by the same amount. A period of
    // 0 must fail too.
    const Case cases[] = {{"0.0101 s", 0.0101, true}, {"0.0099 s", 0.0099, false}, {"0.01 s", 0.01, true},
                          {"0.0102 s", 0.0102, false}, {"no period", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTachoInputTest test;
        test.SetCalibrationStep(csCheck);
        test.TestFrequency = 100;
        test.MaxPeriodRelErr = 0.01;
        test.TachoPeriod = c.period;
        // The flag starts as true so that a false afterwards can only come from FinishInputTest.
        // The verdict itself is set by the separate FinishTest call, which receives the flag.
        test.TachoPass = true;
        test.FinishInputTest(test.TestFrequency, test.TachoPeriod, test.MaxPeriodRelErr);
        EXPECT_EQ(test.TachoPass, c.pass);
        test.FinishTest(test.TachoPass);
        EXPECT_EQ(test.TestResult(), c.pass ? trPass : trFail);
    }
    // Without a stored period nothing passes, whatever period the call brings.
    TTachoInputTest test;
    test.FinishInputTest(100, 0.01, 0.01);
    EXPECT_FALSE(test.TachoPass);

    test.TestFrequency = 100;
    test.TachoPeriod = 0.0101;
    test.MaxPeriodRelErr = 0.01;
    TKindXmlFile file;
    const QString e = QStringLiteral("/Velmora/TachoInputTest/");
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "TestFrequency", e + "TachoPeriod", e + "MaxRelError"}),
              (QStringList{"100", "0.0101", "0.01"}));
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "TestFrequency", "count(" + e + "TachoPeriod)", e + "MaxRelError"}),
              (QStringList{"100", "0", "0.01"}));
}

class InputTypeKind : public ProcedureOptionsFixture {};

TEST_F(InputTypeKind, BothResistancesAgainstTheirLimits)
{
    struct Case {
        const char* name;
        bool checkSE;
        double diff;
        double se;
        bool diffPass;
        bool sePass;
        const char* detail;
    };
    // Differential above 1 MOhm, single-ended between 0 and 100 kOhm.
    const Case cases[] = {
        {"both pass", true, 2e6, 5e4, true, true, ""},
        {"single ended not measured", true, 2e6, -1, true, false, "Single ended failed"},
        {"single ended zero", true, 2e6, 0, true, false, "Single ended failed"},
        {"single ended at its limit", true, 2e6, 1e5, true, false, "Single ended failed"},
        {"differential at its limit", true, 1e6, 5e4, false, true, "Differential failed"},
        {"both fail", true, -1, -1, false, false, "Single ended, Differential failed"},
        {"single ended unchecked", false, 2e6, -1, true, true, ""},
        {"differential not measured, unchecked single ended", false, -1, -1, false, true, "Differential failed"},
    };
    // Both limits are exclusive: 1e6 fails the differential check and 1e5 the single-ended one,
    // which also rejects 0. The initial -1 means not measured and fails by the same comparisons.
    // If the single-ended input is not checked it counts as passed, so -1 there neither spoils the
    // verdict nor appears in the detail text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInputTypeTest test;
        EXPECT_EQ(test.DiffResistance, -1);
        EXPECT_EQ(test.SingleEndedResistance, -1);
        // The differential limit comes before the single-ended one. Both are plain numbers, so
        // swapping them would compile without complaint and turn the checks around.
        test.InitInputTypeTest(c.checkSE, 1e6, 1e5);
        test.DiffResistance = c.diff;
        test.SingleEndedResistance = c.se;
        EXPECT_EQ(test.DifferentialPass(), c.diffPass);
        EXPECT_EQ(test.SingleEndedPass(), c.sePass);
        test.SetCalibrationStep(csCheck);
        test.FinishTest(test.SingleEndedPass() && test.DifferentialPass());
        EXPECT_EQ(test.TestResult(), c.diffPass && c.sePass ? trPass : trFail);
        EXPECT_EQ(test.GetDetailString(), QString::fromLatin1(c.detail));
    }
}

TEST_F(InputTypeKind, SingleEndedElementsOnlyWhenChecked)
{
    TInputTypeTest test;
    test.InitInputTypeTest(true, 1e6, 1e5);
    test.DiffResistance = 2e6;
    TKindXmlFile file;
    const QString e = QStringLiteral("/Velmora/InputTypeTest/");
    file.Write(test, false);
    // The last expression checks the order of the elements: the single-ended limit must stand
    // before Differential. The unmeasured single-ended resistance is written as -1 and its verdict
    // as False.
    EXPECT_EQ(file.Values({e + "SingleEnded", e + "SEResistance", e + "SEResistanceLimit", e + "Differential",
                           e + "DiffResistance", e + "DiffResistanceLimit",
                           "count(" + e + "Differential/preceding-sibling::SEResistanceLimit)"}),
              (QStringList{"False", "-1", "100000", "True", "2000000", "1000000", "1"}));
    test.CheckSingleEnded = false;
    file.Write(test, false);
    EXPECT_EQ(file.Values({"count(" + e + "SingleEnded)", "count(" + e + "SEResistance)", e + "Differential"}),
              (QStringList{"0", "0", "True"}));
}

class ExcitationAndClampStatusKind : public ProcedureOptionsFixture {};

TEST_F(ExcitationAndClampStatusKind, ExcitationStatusDetailAndElements)
{
    struct Case { const char* name; bool presentEnabled; bool open; bool present; bool shorted; const char* detail; };
    // The detail names the failed parts in a fixed order, Open, Present, Short, separated by
    // commas. In the last case the present flag is false as well but must not be listed, because
    // that part was not checked.
    const Case cases[] = {
        {"open failed", true, false, true, true, "Open failed"},
        {"all failed", true, false, false, false, "Open, Present, Short failed"},
        {"present not checked", false, true, false, false, "Short failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TExcitationStatusTest test;
        test.PresentTestEnabled = c.presentEnabled;
        test.OpenTestPass = c.open;
        test.PresentTestPass = c.present;
        test.ShortTestPass = c.shorted;
        // The flags already show failures here, yet the text must stay empty until FinishTest has
        // recorded a fail. The verdict comes from the caller and is not derived from the flags.
        EXPECT_EQ(test.GetDetailString(), QString()) << "not yet failed";
        test.SetCalibrationStep(csCheck);
        test.FinishTest(false);
        EXPECT_EQ(test.GetDetailString(), QString::fromLatin1(c.detail));
    }
    TExcitationStatusTest test;
    EXPECT_EQ(test.TestBoardMode, instruments::tbmIEPEExcStatus);
    EXPECT_EQ(test.Excitation, -1);
    EXPECT_EQ(test.InputTypeIndex, -1);
    test.OpenTestPass = true;
    TKindXmlFile file;
    const QString e = QStringLiteral("/Velmora/ExcitationStatus/");
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "Open", e + "Shorted", e + "Present"}), (QStringList{"True", "False", "False"}));
    // When the present part is not checked its element disappears completely. Writing False would
    // read as a failed check.
    test.PresentTestEnabled = false;
    file.Write(test, false);
    EXPECT_EQ(file.Value("count(" + e + "Present)"), QStringLiteral("0"));
}

TEST_F(ExcitationAndClampStatusKind, CurrentClampStatusInputClosedAndOpen)
{
    struct Case { bool close; bool open; TTestResult result; const char* detail; };
    // Both positions must be right for a pass. The text names OPEN before CLOSED, the reverse of
    // the order in which the results are handed over, and separates the two with a space, unlike
    // the comma list of the excitation status.
    const Case cases[] = {
        {true, true, trPass, ""},
        {true, false, trFail, "Status input (current clamp indication): OPEN failed"},
        {false, true, trFail, "Status input (current clamp indication): CLOSED failed"},
        {false, false, trFail, "Status input (current clamp indication): OPEN failed CLOSED failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        TCurrentClampIndicationTest test;
        test.SetCalibrationStep(csCheck);
        test.FinishCurrentClampIndicationTest(c.close, c.open);
        EXPECT_EQ(test.CloseCheck, c.close);
        EXPECT_EQ(test.OpenCheck, c.open);
        EXPECT_EQ(test.TestResult(), c.result);
        EXPECT_EQ(test.GetDetailString(), QString::fromLatin1(c.detail));
    }
    TCurrentClampIndicationTest test;
    EXPECT_FALSE(test.HasTestBoardMode());
    EXPECT_EQ(&test.WithTestBoardMode(instruments::tbmCurrentClamp).WithExcitation(12).WithExcitationType(etBipolar),
              &test);
    EXPECT_TRUE(test.HasTestBoardMode());
    test.FinishCurrentClampIndicationTest(true, false);
    TKindXmlFile file;
    const QString e = QStringLiteral("/Velmora/StatusInput/");
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "Excitation", e + "ExcitationType", e + "CloseCheck", e + "OpenCheck"}),
              (QStringList{"12", "Bipolar", "True", "False"}));
    // The excitation and its type are settings and stay in the specification form; the result of
    // the closed position is left out.
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "Excitation", e + "ExcitationType", "count(" + e + "CloseCheck)"}),
              (QStringList{"12", "Bipolar", "0"}));
}

TEST_F(ExcitationAndClampStatusKind, SensorMemoryDetailOnlyOnAFail)
{
    TI2CSensorMemTest test;
    test.SetCalibrationStep(csCheck);
    test.FinishTest(true);
    EXPECT_EQ(test.GetDetailString(), QString());
    // The same object is finished a second time, so the later verdict has to replace the earlier
    // one and bring the text with it.
    test.FinishTest(false);
    EXPECT_EQ(test.GetDetailString(), QStringLiteral("I2C sensor read failed - Cal data mismatch"));
}

// --- shared steps

TEST(BoardKindSharedStep, PinTypesStatusTestsAndClamps)
{
    struct Case { const char* name; std::unique_ptr<TSingleTest> test; std::unique_ptr<TSingleTest> example; bool shares; };
    // The helpers return the concrete type, so that a caller can still change the test, as the
    // moved pins below need. The conversion to the base pointer happens when a case is built.
    auto pin = [](TCounterDigitalOutPinTestType AType, double AReference) {
        auto test = std::make_unique<TCounterDigitalOutPinTest>();
        test->WithTestType(AType).WithEnabledReference(AReference);
        return test;
    };
    auto status = [](bool APresent) {
        auto test = std::make_unique<TExcitationStatusTest>();
        test->PresentTestEnabled = APresent;
        return test;
    };
    auto clamp = [](double AExcitation) {
        auto test = std::make_unique<TCurrentClampIndicationTest>();
        test->WithExcitation(AExcitation);
        return test;
    };
    // A case owns its two tests through unique pointers and cannot be copied. That rules out
    // filling the vector from an initialiser list, which copies its elements, so each case is
    // moved in separately.
    std::vector<Case> cases;
    // These cases separate what decides from what does not. Pins share by type, whatever their
    // reference, here 5 and 24 V. Excitation status tests share with and without the present
    // check, and clamps share at 12 and 5 V.
    cases.push_back({"pins of one type", pin(pttDSUB25, 5), pin(pttDSUB25, 24), true});
    cases.push_back({"pins of two types", pin(pttStandard, 5), pin(pttDSUB15, 5), false});
    cases.push_back({"excitation status tests", status(true), status(false), true});
    cases.push_back({"current clamps", clamp(12), clamp(5), true});
    cases.push_back({"a clamp with an input-type example", clamp(12), std::make_unique<TInputTypeTest>(), false});
    cases.push_back({"input-type tests never", std::make_unique<TInputTypeTest>(), std::make_unique<TInputTypeTest>(),
                     false});
    cases.push_back({"tacho inputs never", std::make_unique<TTachoInputTest>(), std::make_unique<TTachoInputTest>(),
                     false});
    cases.push_back({"sensor memories never", std::make_unique<TI2CSensorMemTest>(),
                     std::make_unique<TI2CSensorMemTest>(), false});
    // Both pins have the same type and reference and differ from a sharing pair only in their
    // group. Sharing therefore depends on the group as well, and a pin moved to tgCounters loses
    // it.
    auto movedPin = pin(pttStandard, 5);
    movedPin->SetTestGroupType(tgCounters);
    auto movedExample = pin(pttStandard, 5);
    movedExample->SetTestGroupType(tgCounters);
    cases.push_back({"pins outside the digital output group", std::move(movedPin), std::move(movedExample), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.test->SharesSetupWith(*c.example), c.shares);
    }
}

} // namespace
} // namespace velmora::procedure
