// The catalogue of test kinds: every kind starts waiting, without a verdict, in its group and with
// its element name; and which waiting tests of a group can share a step with the example test.
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::procedure {
namespace {

// The filter base needs a name of its own to be created.
class TCatalogueFilterKind : public TFilterTest {
public:
    // The catalogue test does not compare the filter name, so an empty string is enough here.
    QString PrepareFilterName() const override { return QString(); }
};

// The ISO 17025 base needs its set-point check and results columns to be created.
class TCatalogueISO17025Kind : public TISO17025Test {
public:
    // Empty bodies suffice because the catalogue test calls neither method itself; it reads only
    // the status, verdict, group and element names of a new object.
    void CheckReferenceOutput(double /*AReference*/, const QString& /*AUnit*/) override {}
    void FillCalParameterTypes() override {}
};

// Builds a T and hands it out as its base class. Every instantiation has the same signature, so
// its address fits the create column of the table below. T must be a concrete class derived from
// TSingleTest with a default constructor.
template <typename T>
std::unique_ptr<TSingleTest> CreateCatalogueKind()
{
    // The unique_ptr to T converts to one to TSingleTest, so the object is later deleted through
    // the base pointer. That requires a virtual destructor in TSingleTest.
    return std::make_unique<T>();
}

// Walks a table with one row per kind, creates the object through the row's function and compares
// its initial state with the row. Nothing is initialised or run in between, so the values come
// from the constructors alone. A new kind is covered here only once it has its own row.
TEST(TestKindCatalogue, EveryKindStartsWaitingInItsGroupWithItsElementName)
{
    // A row carries a function instead of a finished object, so that each kind is constructed
    // inside the loop, where the trace with its name is already active.
    struct Row {
        const char* kind;
        // Plain function pointer; the template instantiations capture nothing, so no std::function
        // is needed.
        std::unique_ptr<TSingleTest> (*create)();
        TTestGroupType group; // tgMotherboard where the constructor sets none
        // Element names are not unique: TAIHVTest, TDMMAITest and others expect AITest, and both
        // low-pass kinds expect LPFilter. The name alone therefore does not identify the class.
        const char* xmlName;
        // Empty for each kind except TVariableTriggerTest, which expects
        // VariableTriggerCounterTest as the element around its own.
        const char* parentXmlName;
    };
    // Related kinds can differ in just one column. TCANExcitationTest and TCANExcitationModuleTest
    // both expect CANExcitation, but the first is in tgMotherboard and the second in tgExcitation.
    // The plain ISO 17025 base expects an empty element name, whereas the plain filter base
    // expects NotDefined. Compare all columns when a constructor changes.
    const Row rows[] = {
        {"TNoiseFloorTest", &CreateCatalogueKind<TNoiseFloorTest>, tgNoiseFloor, "NoiseFloorTest", ""},
        {"TMinMaxTest", &CreateCatalogueKind<TMinMaxTest>, tgMotherboard, "MinMaxTest", ""},
        {"TVariableTriggerTest", &CreateCatalogueKind<TVariableTriggerTest>, tgCounters, "NotDefined", "VariableTriggerCounterTest"},
        {"TCounterExcTest", &CreateCatalogueKind<TCounterExcTest>, tgCounters, "CounterExc", ""},
        {"TCounterTest", &CreateCatalogueKind<TCounterTest>, tgCounters, "CounterTest", ""},
        {"TTEDSTest", &CreateCatalogueKind<TTEDSTest>, tgTEDS, "TEDS", ""},
        {"TMEMSTest", &CreateCatalogueKind<TMEMSTest>, tgMEMS, "MemsAcc", ""},
        {"TMEMSAngleTest", &CreateCatalogueKind<TMEMSAngleTest>, tgMEMSAngle, "MemsInclination", ""},
        {"TFilterTest", &CreateCatalogueKind<TCatalogueFilterKind>, tgFilters, "NotDefined", ""},
        {"TLPFilterTest", &CreateCatalogueKind<TLPFilterTest>, tgFilters, "LPFilter", ""},
        {"TChgLPFilterTest", &CreateCatalogueKind<TChgLPFilterTest>, tgFilters, "LPFilter", ""},
        {"THPFilterTest", &CreateCatalogueKind<THPFilterTest>, tgFilters, "HPFilter", ""},
        {"TChargeHPFilterTest", &CreateCatalogueKind<TChargeHPFilterTest>, tgFilters, "HPFilter", ""},
        {"TAbsRelTest", &CreateCatalogueKind<TAbsRelTest>, tgMotherboard, "AbsRelTest", ""},
        {"TExcitationCurrentTest", &CreateCatalogueKind<TExcitationCurrentTest>, tgExcitation, "ExcCurrent", ""},
        {"TExcitationVoltageTest", &CreateCatalogueKind<TExcitationVoltageTest>, tgExcitation, "ExcVoltage", ""},
        {"TExcitationVoltageLoadTest", &CreateCatalogueKind<TExcitationVoltageLoadTest>, tgExcitation, "ExcVoltageLoad", ""},
        {"TACExcitationCheckTest", &CreateCatalogueKind<TACExcitationCheckTest>, tgExcitation, "ACExcCheck", ""},
        {"TExcitationSenseTest", &CreateCatalogueKind<TExcitationSenseTest>, tgExcitation, "ExcitationSenseTest", ""},
        {"TExcitationReferenceTest", &CreateCatalogueKind<TExcitationReferenceTest>, tgExcitation, "ExcitationReferenceTest", ""},
        {"TPolarizationVoltageAdjustTest", &CreateCatalogueKind<TPolarizationVoltageAdjustTest>, tgExcitation, "ExcVoltage", ""},
        {"TMaro43SupplyVoltageTest", &CreateCatalogueKind<TMaro43SupplyVoltageTest>, tgExcitation, "ExcVoltage", ""},
        {"TCANExcitationTest", &CreateCatalogueKind<TCANExcitationTest>, tgMotherboard, "CANExcitation", ""},
        {"TCANExcitationModuleTest", &CreateCatalogueKind<TCANExcitationModuleTest>, tgExcitation, "CANExcitation", ""},
        {"TShuntResistorTest", &CreateCatalogueKind<TShuntResistorTest>, tgBridge, "ShuntResistance", ""},
        {"TIEPETest", &CreateCatalogueKind<TIEPETest>, tgExcitation, "AbsRelTest", ""},
        {"TIEPECurrentTest", &CreateCatalogueKind<TIEPECurrentTest>, tgExcitation, "IEPECurrent", ""},
        {"TIEPEVoltageTest", &CreateCatalogueKind<TIEPEVoltageTest>, tgExcitation, "IEPEVoltage", ""},
        {"TTachoSupplyTest", &CreateCatalogueKind<TTachoSupplyTest>, tgCounters, "TachoSupplyVoltage", ""},
        {"TRatiometricSupplyTest", &CreateCatalogueKind<TRatiometricSupplyTest>, tgRatiometricSupply, "RatiometricSupplyVoltage", ""},
        {"TBridgeTest", &CreateCatalogueKind<TBridgeTest>, tgBridge, "BridgeTest", ""},
        {"TBridgeResistanceTest", &CreateCatalogueKind<TBridgeResistanceTest>, tgBridge, "BridgeResistanceTest", ""},
        {"TExcitationMonitoringTest", &CreateCatalogueKind<TExcitationMonitoringTest>, tgExcitation, "ExcitationMonitoringTest", ""},
        {"TChargeTest", &CreateCatalogueKind<TChargeTest>, tgCharge, "Charge", ""},
        {"TChargeInjectionTest", &CreateCatalogueKind<TChargeInjectionTest>, tgCharge, "ChargeInjection", ""},
        {"TChargeOffsetTest", &CreateCatalogueKind<TChargeOffsetTest>, tgCharge, "ChargeOffset", ""},
        {"TChargeDriftTest", &CreateCatalogueKind<TChargeDriftTest>, tgCharge, "ChargeDrift", ""},
        {"TChargeAdapterTest", &CreateCatalogueKind<TChargeAdapterTest>, tgCharge, "ChargeAdapterTest", ""},
        {"TChargeAdapterReadTest", &CreateCatalogueKind<TChargeAdapterReadTest>, tgPrepare, "ChargeAdapter", ""},
        {"TISO17025Test", &CreateCatalogueKind<TCatalogueISO17025Kind>, tgAI, "", ""},
        {"TISO17025AIDCTest", &CreateCatalogueKind<TISO17025AIDCTest>, tgAI, "ISO17025AIDCTest", ""},
        {"TISO17025AIHVDCTest", &CreateCatalogueKind<TISO17025AIHVDCTest>, tgAIHV, "ISO17025AIDCTest", ""},
        {"TCMRSetTest", &CreateCatalogueKind<TCMRSetTest>, tgPrepare, "CMR", ""},
        {"TCMRPolynomialSetTest", &CreateCatalogueKind<TCMRPolynomialSetTest>, tgPrepare, "CMR", ""},
        {"TCMRCheckTest", &CreateCatalogueKind<TCMRCheckTest>, tgPrepare, "CMR", ""},
        {"TPT1000AdjustTest", &CreateCatalogueKind<TPT1000AdjustTest>, tgTC, "PT1000", ""},
        {"TTemperatureTest", &CreateCatalogueKind<TTemperatureTest>, tgTC, "Temperature", ""},
        {"TTemperatureAdjustTest", &CreateCatalogueKind<TTemperatureAdjustTest>, tgTC, "Temperature", ""},
        {"TAIHVTest", &CreateCatalogueKind<TAIHVTest>, tgAIHV, "AITest", ""},
        {"TAISenseTest", &CreateCatalogueKind<TAISenseTest>, tgAI, "AISenseTest", ""},
        {"TAIACTest", &CreateCatalogueKind<TAIACTest>, tgAI, "AIACTest", ""},
        {"TPolarizationVoltageCheckTest", &CreateCatalogueKind<TPolarizationVoltageCheckTest>, tgExcitation, "PolarizationVoltage", ""},
        {"TDMMAITest", &CreateCatalogueKind<TDMMAITest>, tgAI, "AITest", ""},
        {"TDMMAIHVTest", &CreateCatalogueKind<TDMMAIHVTest>, tgAIHV, "AITest", ""},
        {"TResistanceTest", &CreateCatalogueKind<TResistanceTest>, tgResistance, "ResistanceTest", ""},
        {"TResistanceAdjustTest", &CreateCatalogueKind<TResistanceAdjustTest>, tgResistance, "ResistanceAdjustTest", ""},
        {"TInternalShuntCurrentTest", &CreateCatalogueKind<TInternalShuntCurrentTest>, tgAI, "AITest", ""},
        {"TKVIDCCurrentTest", &CreateCatalogueKind<TKVIDCCurrentTest>, tgAI, "AITest", ""},
        {"TKVIACCurrentTest", &CreateCatalogueKind<TKVIACCurrentTest>, tgAI, "AITest", ""},
        {"TAOTest", &CreateCatalogueKind<TAOTest>, tgAO, "AOTest", ""},
        {"TDACOffsetTest", &CreateCatalogueKind<TDACOffsetTest>, tgAI, "DACOffsetTest", ""},
        {"TNoiseFloorResistanceTest", &CreateCatalogueKind<TNoiseFloorResistanceTest>, tgNoiseFloor, "NoiseFloorTest", ""},
        {"TOverloadIndicationTest", &CreateCatalogueKind<TOverloadIndicationTest>, tgAI, "OverloadIndication", ""},
        {"TCANTest", &CreateCatalogueKind<TCANTest>, tgMotherboard, "CANData", ""},
        {"TCANDataTest", &CreateCatalogueKind<TCANDataTest>, tgMotherboard, "CANData", ""},
        {"TSyncTest", &CreateCatalogueKind<TSyncTest>, tgMotherboard, "Sync", ""},
        {"TVCXOTest", &CreateCatalogueKind<TVCXOTest>, tgMotherboard, "FreqAccuracy", ""},
        {"TSyncJunctionTest", &CreateCatalogueKind<TSyncJunctionTest>, tgMotherboard, "FreqAccuracy", ""},
        {"TECATRetransmitTest", &CreateCatalogueKind<TECATRetransmitTest>, tgMotherboard, "ECATRetransmitTest", ""},
        {"TCounterDigitalOutPinTest", &CreateCatalogueKind<TCounterDigitalOutPinTest>, tgDO, "Alarm", ""},
        {"TTachoInputTest", &CreateCatalogueKind<TTachoInputTest>, tgCounters, "TachoInputTest", ""},
        {"TInputTypeTest", &CreateCatalogueKind<TInputTypeTest>, tgAI, "InputTypeTest", ""},
        {"TExcitationStatusTest", &CreateCatalogueKind<TExcitationStatusTest>, tgExcitation, "ExcitationStatus", ""},
        {"TCurrentClampIndicationTest", &CreateCatalogueKind<TCurrentClampIndicationTest>, tgAI, "StatusInput", ""},
        {"TI2CSensorMemTest", &CreateCatalogueKind<TI2CSensorMemTest>, tgTEDS, "I2CSensor", ""},
    };
    // By reference, since the loop only needs to read the rows.
    for (const Row& row : rows) {
        // The checks below fail at the same source position for every row, so the trace is what
        // tells which kind is wrong.
        SCOPED_TRACE(row.kind);
        // A fresh object per row, destroyed at the end of the iteration, so no kind sees the state
        // of another.
        const std::unique_ptr<TSingleTest> test = row.create();
        EXPECT_EQ(test->TestStatus(), tsWaiting);
        EXPECT_EQ(test->TestResult(), trNone);
        // The absence of a percentage is a state of its own. A finished test can have a percentage
        // of 0, which is a pass, so comparing the number with 0 would not show that the test has
        // yet to run.
        EXPECT_FALSE(test->HasPercentOfTolerance());
        EXPECT_EQ(test->TestGroupType(), row.group);
        // Qt compares a null and an empty QString as equal, so an empty text in the table matches
        // either of them.
        EXPECT_EQ(test->XMLName(), QString::fromLatin1(row.xmlName));
        EXPECT_EQ(test->ParentXMLName(), QString::fromLatin1(row.parentXmlName));
    }
}

// Checks the preset unit and channel index of the kinds built on TAbsRelTest, then the board modes
// and load flags of some single kinds. An index of -1 is expected for the device-level kinds
// TMaro43SupplyVoltageTest and TCANExcitationTest, and 0 for the other rows.
TEST(TestKindCatalogue, UnitsAndDeviceLevelTests)
{
    // Holds the object itself, typed as TAbsRelTest because the loop reads AUnit through that
    // class. Only kinds derived from it can be listed here.
    struct Row { const char* kind; std::unique_ptr<TAbsRelTest> test; const char* unit; std::int32_t channel; };
    Row rows[] = {
        {"TAbsRelTest", std::make_unique<TAbsRelTest>(), "", 0},
        {"TExcitationCurrentTest", std::make_unique<TExcitationCurrentTest>(), "mA", 0},
        {"TExcitationVoltageTest", std::make_unique<TExcitationVoltageTest>(), "V", 0},
        {"TMaro43SupplyVoltageTest", std::make_unique<TMaro43SupplyVoltageTest>(), "V", -1},
        {"TCANExcitationTest", std::make_unique<TCANExcitationTest>(), "V", -1},
        {"TShuntResistorTest", std::make_unique<TShuntResistorTest>(), "Ohm", 0},
        {"TIEPETest", std::make_unique<TIEPETest>(), "", 0},
        {"TIEPECurrentTest", std::make_unique<TIEPECurrentTest>(), "mA", 0},
        {"TIEPEVoltageTest", std::make_unique<TIEPEVoltageTest>(), "V", 0},
        {"TCounterExcTest", std::make_unique<TCounterExcTest>(), "V", 0},
        {"TTachoSupplyTest", std::make_unique<TTachoSupplyTest>(), "V", 0},
        {"TRatiometricSupplyTest", std::make_unique<TRatiometricSupplyTest>(), "V", 0},
    };
    // The rows own move-only pointers and cannot be copied, so the loop has to take them by
    // reference.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(row.test->AUnit, QString::fromLatin1(row.unit));
        EXPECT_EQ(row.test->ModuleChIndex(), row.channel);
    }
    // TestBoardMode is a data member in the excitation voltage and TEDS kinds but a method in the
    // noise-floor and low-pass kinds, hence the different spelling in the checks below.
    TExcitationVoltageTest voltage;
    EXPECT_EQ(voltage.TestBoardMode, instruments::tbmExcVoltage);
    EXPECT_FALSE(voltage.NeedsLoad());
    // The load variant must answer differently from TExcitationVoltageTest, which has just been
    // checked to need no load.
    EXPECT_TRUE(TExcitationVoltageLoadTest().NeedsLoad());
    EXPECT_EQ(TNoiseFloorTest().TestBoardMode(), instruments::tbmAI);
    EXPECT_EQ(TLPFilterTest().TestBoardMode(), instruments::tbmAI);
    EXPECT_EQ(TTEDSTest().TestBoardMode, instruments::tbmTeds);
}

// --- step sharing

// Two tests of one group and whether the first can share a step with the second as example.
struct TSharedStepCase {
    // Goes into the trace, so it should say what differs between the two tests of the case.
    const char* name;
    std::unique_ptr<TSingleTest> test;
    std::unique_ptr<TSingleTest> example;
    bool shares;
};

// Runs each case and compares the answer with the expected one. The vector is taken by reference
// because its elements own their tests through unique_ptr and cannot be copied.
void ExpectSharedSteps(const std::vector<TSharedStepCase>& ACases)
{
    for (const TSharedStepCase& c : ACases) {
        SCOPED_TRACE(c.name);
        // The question is put in one direction only: the test is asked about the example. Where
        // both directions matter, two cases are needed, as for acceleration and inclination below.
        EXPECT_EQ(c.test->SharesSetupWith(*c.example), c.shares);
    }
}

// Creates a T, lets the optional callback configure it and returns it as the base class. The
// callback gets the concrete type, so it can reach members that are out of reach once the test is
// held as TSingleTest.
template <typename T>
std::unique_ptr<TSingleTest> SharedStepTest(std::function<void(T&)> ASetUp = {})
{
    auto test = std::make_unique<T>();
    // Calling an empty std::function throws, and the default argument is an empty one, so a kind
    // wanted with its constructor values must skip the call.
    if (ASetUp)
        ASetUp(*test);
    return test;
}

// Noise-floor tests share a step when sample rate and short type agree. The cases change one of
// these at a time, then everything else at once, then the class.
TEST(TestKindSharedStep, NoiseFloorBySampleRateAndShort)
{
    // Builds a noise-floor test in which only rate and short type vary, so that a differing answer
    // can come from nothing else.
    auto noise = [](std::int32_t ARate, instruments::TShortType AShort) {
        return SharedStepTest<TNoiseFloorTest>([=](TNoiseFloorTest& t) {
            t.InitNoiseFloorTest(1, QStringLiteral("10 V"), ARate, 110, 10);
            t.WithShortType(AShort);
        });
    };
    // Cases are appended one by one because an initializer list only offers const elements, from
    // which the unique_ptr members could not be moved.
    std::vector<TSharedStepCase> cases;
    cases.push_back({"same rate and short", noise(1000, instruments::stStandard), noise(1000, instruments::stStandard), true});
    cases.push_back({"other rate", noise(1000, instruments::stStandard), noise(100, instruments::stStandard), false});
    cases.push_back({"other short", noise(1000, instruments::stNoGnd), noise(1000, instruments::stStandard), false});
    // The example keeps the rate of 1000 but has another first argument, range, typical value and
    // limit. It never calls WithShortType, so the case also relies on stStandard being what a new
    // test starts with.
    cases.push_back({"range and limits do not matter", noise(1000, instruments::stStandard),
                     SharedStepTest<TNoiseFloorTest>([](TNoiseFloorTest& t) {
                         t.InitNoiseFloorTest(3, QStringLiteral("1 V"), 1000, 90, 3);
                     }),
                     true});
    // The example has the same rate of 1000, so the refusal cannot come from the sample rate.
    cases.push_back({"a range test of another class", noise(1000, instruments::stStandard),
                     SharedStepTest<TSRRangeTest>([](TSRRangeTest& t) { t.WithSampleRate(1000); }), false});
    ExpectSharedSteps(cases);
}

// Low-pass tests share a step if both use the multimeter on the voltage input and agree in input
// voltage, sample rate, number of points and the frequency of each point. Expected values, error
// limits and the filter frequency are left out of the comparison.
TEST(TestKindSharedStep, LowPassOnlyWithTheMultimeterOnTheVoltageInput)
{
    // Builds the common set-up with two filter points and applies AChange last, so a change
    // overrides the set-up and each case shows the effect of just what it names.
    auto lowPass = [](std::function<void(TLPFilterTest&)> AChange) {
        return SharedStepTest<TLPFilterTest>([=](TLPFilterTest& t) {
            t.InitSRRangeTest(0, QStringLiteral("10 V"), 20000);
            t.InV = 5;
            t.AddFilterPoint(1000, 0, 0.5);
            t.AddFilterPoint(10000, -3, 1);
            // Cases that want the unchanged set-up pass empty braces, which arrive here as an
            // empty function that must not be called.
            if (AChange)
                AChange(t);
        });
    };
    std::vector<TSharedStepCase> cases;
    cases.push_back({"same set-up", lowPass({}), lowPass({}), true});
    // Changes the expected value of a point from -3 to -6 as well as the filter frequency; the
    // step applies the same signal either way, so the answer stays true.
    cases.push_back({"other expectations do not matter", lowPass({}),
                     lowPass([](TLPFilterTest& t) { t.FilterPoint(1).ExpectedValue = -6; t.WithFilterFrequency(5000); }),
                     true});
    // TChgLPFilterTest is accepted as an example for TLPFilterTest. Range text, expected values
    // and limits differ, while the rate 20000, the input voltage 5 and the frequencies 1000 and
    // 10000 agree.
    cases.push_back({"the charge low-pass is a low-pass test", lowPass({}),
                     SharedStepTest<TChgLPFilterTest>([](TChgLPFilterTest& t) {
                         t.InitSRRangeTest(0, QString(), 20000);
                         t.InV = 5;
                         t.AddFilterPoint(1000, 0, -1);
                         t.AddFilterPoint(10000, 0, -1);
                     }),
                     true});
    // Both tests are identical here and still do not share: using the multimeter is a condition in
    // itself, not merely a setting that has to match.
    cases.push_back({"without the multimeter", lowPass([](TLPFilterTest& t) { t.UseMultimeter = false; }),
                     lowPass([](TLPFilterTest& t) { t.UseMultimeter = false; }), false});
    // Only the example lacks the multimeter, which shows that the condition is checked on the
    // example as well as on the test.
    cases.push_back({"example without the multimeter", lowPass({}),
                     lowPass([](TLPFilterTest& t) { t.UseMultimeter = false; }), false});
    // As with the multimeter, equality is not enough: two tests that both use the current input
    // are refused.
    cases.push_back({"both on the current input", lowPass([](TLPFilterTest& t) { t.Input = fiCurrent; }),
                     lowPass([](TLPFilterTest& t) { t.Input = fiCurrent; }), false});
    cases.push_back({"other input voltage", lowPass({}), lowPass([](TLPFilterTest& t) { t.InV = 2.5; }), false});
    cases.push_back({"other sample rate", lowPass({}), lowPass([](TLPFilterTest& t) { t.WithSampleRate(10000); }), false});
    // The first two points still agree, so this fails only if the number of points is compared
    // too. A loop over the points of the test alone would miss the third point of the example.
    cases.push_back({"one point more", lowPass({}), lowPass([](TLPFilterTest& t) { t.AddFilterPoint(20000, -6, 1); }),
                     false});
    // 10001 against 10000 is already another frequency, so the comparison has no tolerance that
    // would hide a small difference.
    cases.push_back({"other frequency at a point", lowPass({}),
                     lowPass([](TLPFilterTest& t) { t.FilterPoint(1).Frequency = 10001; }), false});
    // THPFilterTest is in the same group tgFilters, so agreement of the group does not make the
    // two kinds compatible.
    cases.push_back({"a high-pass example", lowPass({}), SharedStepTest<THPFilterTest>(), false});
    ExpectSharedSteps(cases);
}

// High-pass tests share a step when input voltage and filter frequency agree. The charge variant
// counts as a high-pass test, a low-pass test does not.
TEST(TestKindSharedStep, HighPassByInputVoltageAndFilterFrequency)
{
    // Sets the expected and the filter frequency to the same value. The charge case below sets
    // only the filter frequency and is still expected to share.
    auto highPass = [](double AVoltage, double AFrequency) {
        return SharedStepTest<THPFilterTest>([=](THPFilterTest& t) {
            t.WithInputVoltage(AVoltage).WithExpectedFrequency(AFrequency);
            t.WithFilterFrequency(AFrequency);
        });
    };
    std::vector<TSharedStepCase> cases;
    cases.push_back({"same voltage and frequency", highPass(1, 0.5), highPass(1, 0.5), true});
    cases.push_back({"other voltage", highPass(1, 0.5), highPass(2, 0.5), false});
    cases.push_back({"other frequency", highPass(1, 0.5), highPass(1, 1), false});
    // Input voltage 1 and filter frequency 1 match on both sides; the error limit of 0.3 is set
    // only on the example and must not matter.
    cases.push_back({"the charge high-pass", highPass(1, 1),
                     SharedStepTest<TChargeHPFilterTest>([](TChargeHPFilterTest& t) {
                         t.WithInputVoltage(1);
                         t.WithFilterFrequency(1);
                         t.WithMaxError(0.3);
                     }),
                     true});
    cases.push_back({"a low-pass example", highPass(1, 0.5), SharedStepTest<TLPFilterTest>(), false});
    ExpectSharedSteps(cases);
}

// Collects the cases of several kinds in one vector, each with a text that starts with or names
// its kind, and runs them together at the end. Some kinds compare settings, some only the class,
// and some refuse even an identical partner.
TEST(TestKindSharedStep, TedsCountersMemsAndExcitationCurrent)
{
    std::vector<TSharedStepCase> cases;
    // Sets the three values that TEDS tests compare: measurement mode, sample rate and board mode.
    // The cases that follow change them one at a time.
    auto teds = [](std::int32_t AMode, std::int32_t ARate, instruments::TTestBoardMode ABoard) {
        return SharedStepTest<TTEDSTest>([=](TTEDSTest& t) {
            t.MeasurementMode = AMode;
            t.SampleRate = ARate;
            t.TestBoardMode = ABoard;
        });
    };
    cases.push_back({"TEDS alike", teds(1, 1000, instruments::tbmTeds), teds(1, 1000, instruments::tbmTeds), true});
    cases.push_back({"TEDS mode", teds(2, 1000, instruments::tbmTeds), teds(1, 1000, instruments::tbmTeds), false});
    cases.push_back({"TEDS rate", teds(1, 500, instruments::tbmTeds), teds(1, 1000, instruments::tbmTeds), false});
    cases.push_back({"TEDS board mode", teds(1, 1000, instruments::tbmTedsIEPE), teds(1, 1000, instruments::tbmTeds),
                     false});

    // For counters the number of lines is what has to agree: single with single, two with two.
    auto counter = [](bool ASingleLine) {
        return SharedStepTest<TCounterTest>([=](TCounterTest& t) { t.SingleLineCounter = ASingleLine; });
    };
    cases.push_back({"single-line counters", counter(true), counter(true), true});
    cases.push_back({"two-line counters", counter(false), counter(false), true});
    cases.push_back({"single- and two-line counter", counter(true), counter(false), false});
    // Both objects are the same kind with the same constructor values and in the same group as the
    // counters, yet they do not share. The rule of TCounterTest does not extend to the counter
    // supply.
    cases.push_back({"counter supply is another class", SharedStepTest<TCounterExcTest>(),
                     SharedStepTest<TCounterExcTest>(), false});
    cases.push_back({"variable trigger never", SharedStepTest<TVariableTriggerTest>(),
                     SharedStepTest<TVariableTriggerTest>(), false});

    // One side has only its constructor values and the other is fully initialised, so the kind
    // alone decides for acceleration tests.
    cases.push_back({"acceleration with acceleration, whatever the set points", SharedStepTest<TMEMSTest>(),
                     SharedStepTest<TMEMSTest>([](TMEMSTest& t) {
                         t.InitMEMSTest(1, QStringLiteral("2 g"), 100, 1, 0.01, 1, zmSkipZero, QStringLiteral("g"));
                     }),
                     true});
    cases.push_back({"inclination with inclination", SharedStepTest<TMEMSAngleTest>(), SharedStepTest<TMEMSAngleTest>(),
                     true});
    // The example is moved into the group tgMEMS of the acceleration test. Without that the
    // differing groups could explain the refusal; now it has to come from the class.
    cases.push_back({"acceleration with an inclination example", SharedStepTest<TMEMSTest>(),
                     SharedStepTest<TMEMSAngleTest>([](TMEMSAngleTest& t) { t.SetTestGroupType(tgMEMS); }), false});
    // The same check in the other direction, with the acceleration example moved into tgMEMSAngle.
    // Both are needed because each class answers for itself.
    cases.push_back({"inclination with an acceleration example",
                     SharedStepTest<TMEMSAngleTest>(),
                     SharedStepTest<TMEMSTest>([](TMEMSTest& t) { t.SetTestGroupType(tgMEMSAngle); }), false});
    // An unrelated class placed in the group of the test must be refused as well, so the group
    // cannot stand in for the class check.
    cases.push_back({"acceleration with an analog input example", SharedStepTest<TMEMSTest>(),
                     SharedStepTest<TAITest>([](TAITest& t) { t.SetTestGroupType(tgMEMS); }), false});

    // Common set-up for the excitation currents. As with the low-pass cases, AChange runs last and
    // overrides single fields.
    auto current = [](std::function<void(TExcitationCurrentTest&)> AChange) {
        return SharedStepTest<TExcitationCurrentTest>([=](TExcitationCurrentTest& t) {
            t.InitAbsRelTest(4, 1, 0.01);
            t.InitWarmUp(2000, 5000, 10.0f);
            if (AChange)
                AChange(t);
        });
    };
    // The relative error and NPLC may differ. The four cases after this one show what may not:
    // reference, wait time, warm-up time and warm-up current.
    cases.push_back({"excitation currents alike", current({}),
                     current([](TExcitationCurrentTest& t) { t.RelErr = 5; t.NPLC = 1; }), true});
    cases.push_back({"excitation current reference", current({}),
                     current([](TExcitationCurrentTest& t) { t.Reference = 2; }), false});
    cases.push_back({"excitation current wait", current({}),
                     current([](TExcitationCurrentTest& t) { t.WaitTime = 1000; }), false});
    // Switching the warm-up time to 0 on one side is enough to refuse sharing, even though the
    // warm-up current still agrees.
    cases.push_back({"excitation current warm-up time", current({}),
                     current([](TExcitationCurrentTest& t) { t.WarmUpTime = 0; }), false});
    cases.push_back({"excitation current warm-up current", current({}),
                     current([](TExcitationCurrentTest& t) { t.WarmUpCurrent = 12.0f; }), false});
    // Both tests of this case and of the next two are built alike and have nothing that differs.
    // The answer false therefore belongs to the kind, not to a setting.
    cases.push_back({"excitation voltages never", SharedStepTest<TExcitationVoltageTest>(),
                     SharedStepTest<TExcitationVoltageTest>(), false});
    cases.push_back({"ratiometric supplies never", SharedStepTest<TRatiometricSupplyTest>(),
                     SharedStepTest<TRatiometricSupplyTest>(), false});
    cases.push_back({"shunt resistors never", SharedStepTest<TShuntResistorTest>(), SharedStepTest<TShuntResistorTest>(),
                     false});
    ExpectSharedSteps(cases);
}

} // namespace
} // namespace velmora::procedure
