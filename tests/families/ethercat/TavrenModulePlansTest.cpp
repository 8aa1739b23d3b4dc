// The plans, channels and constants of the first EtherCAT family's modules, built from the
// coefficients the simulated slave keeps: channel lists by the reported count, the LV2 ranges and
// gain windows, the LA points, the gain windows judged by the real measurement group, the ACC
// passes, the ISO 17025 plans, the CAN and counter supply tolerances, the high-pass decay delay,
// and the figures of the family's steps.
#include "TavrenFixtures.h"

#include "core/MessageDialogUnit.h"
#include "families/ethercat/TavrenBridgeModules.h"
#include "families/ethercat/TavrenBusModules.h"
#include "families/ethercat/TavrenIEPEModules.h"
#include "families/ethercat/TavrenLVModules.h"
#include "families/ethercat/TavrenModuleRoutines.h"
#include "families/ethercat/TavrenSingleChannelModules.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "core/xml/XMLSetupUnit.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// Collects the module's tests of kind TKind in plan order, so tests can rely on positions such as
// "the first four". Classes derived from TKind match too. The pointers remain owned by the module.
template <class TKind>
std::vector<TKind*> TestsOf(const TDeviceModule& AModule)
{
    std::vector<TKind*> tests;
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()))
            tests.push_back(kind);
    return tests;
}

// Keeps the order of the group's points, so a comparison with a literal list checks the sequence
// of the references as well as their values.
std::vector<double> ReferencesOf(const TAnalogMeasurementGroupTest& ATest)
{
    std::vector<double> references;
    for (const TASingleMeasurement& point : ATest.MeasGroup().SingleMeasurements)
        references.push_back(point.Reference);
    return references;
}

// Fixture that answers message dialogs through a hook, so that no test waits for a user, and keeps
// their texts for tests that expect silence. The unit is new for each test but shared by the cases
// looped over inside one, so a case that depends on a unit property has to set it itself.
class TavrenModulePlans : public proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile ASound) {
            Dialogs << AMessage;
            DialogTypes.push_back({AType, ADefault, ASound});
            // The caller's default is returned as it came, without replacing mrNone by another
            // answer.
            return ADefault;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to be removed before the fixture is destroyed.
        core::SetMessageDialogHook(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    struct TDialogKind {
        core::TMsgDlgType Type;
        core::TModalResult Default;
        core::TSoundFile Sound;
    };
    std::unique_ptr<TTavrenFakeUnit> FUnit = MakeTavrenUnit();
    QStringList Dialogs;
    std::vector<TDialogKind> DialogTypes;
};

// The channel count is the smaller of the reported count and eight: 5 stays 5, while 12 becomes 8,
// and the excess raises no dialog.
TEST_F(TavrenModulePlans, ChannelListFollowsTheReportedCountUpToTheModulesEight)
{
    struct TCase {
        std::int32_t Reported;
        std::size_t Channels;
    };
    // The coefficient set counts what the module's EEPROM reports, at most the eight it has.
    for (const TCase c : {TCase{5, 5}, TCase{8, 8}, TCase{12, 8}}) {
        SCOPED_TRACE(c.Reported);
        // The reported count goes into the simulated EEPROM and also decides how many channels get
        // coefficient objects, so both agree for the module.
        TTavrenSlave slave(101, QStringLiteral("LV-%1").arg(c.Reported), c.Reported);
        auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave);
        module->InitModuleChannels();
        // A wrong size ends the test here, before the loop indexes the list.
        ASSERT_EQ(module->ModuleChannels().size(), c.Channels);
        for (std::size_t i = 0; i < c.Channels; ++i) {
            EXPECT_EQ(module->ModuleChannels()[i]->ChannelIndex(), std::int32_t(i));
            EXPECT_EQ(module->ModuleChannels()[i]->TestBoardChIdx(), std::int32_t(i % 8)) << i;
        }
        EXPECT_EQ(module->NumOfMarokinChannels(), c.Channels);
        EXPECT_TRUE(Dialogs.isEmpty());
    }
    // Without a slave there are no coefficients and no channel.
    auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), nullptr);
    // The call must cope with a missing slave: it leaves the list empty instead of reading
    // coefficients.
    module->InitModuleChannels();
    EXPECT_TRUE(module->ModuleChannels().empty());
}

// One coefficient the module does not answer: the channel list still follows the module's count,
// and only the tests of that coefficient's channel fail, each naming the entry; an unanswered date
// fails no test.
TEST_F(TavrenModulePlans, AnUnansweredCoefficientFailsTheTestsOfItsChannelNamingTheEntry)
{
    struct TCase {
        const char* Name;
        std::int32_t DeviceId;
        std::int32_t Channels;
        bool Date; // the calibration date instead of channel 3's first gain
    };
    // Channel 3 exists in all three cases, so the four-channel bridge module loses its last
    // channel and the LV module one from the middle. The date case uses the LV module again with
    // no coefficient fault.
    const TCase cases[] = {{"LV", 101, 8, false}, {"STG", 104, 4, false}, {"LV date", 101, 8, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTavrenSlave slave(c.DeviceId, QString::fromLatin1(c.Name), c.Channels);
        std::uint8_t sub = slave.GainSub();
        if (c.DeviceId == 104) {
            // The bridge module's own objects: its dates and sub-indices 12 to 21 of each channel.
            slave.StoreDate(true, 0);
            slave.StoreDate(false, 0);
            for (std::int32_t ch = 0; ch < c.Channels; ++ch)
                for (std::uint8_t k = 12; k <= 21; ++k)
                    slave.Store(ch, k, 1.0f);
            // Sub-index 12 is the first of those just stored, and it replaces the gain sub-index
            // taken from the slave's layout.
            sub = 12;
        }
        // Object 0x8043 is 0x8040 plus channel 3. The sub-index is written in decimal, so the
        // bridge module's entry reads 0x8043:12.
        const QString entry = QStringLiteral("0x8043:%1").arg(sub);
        if (c.Date)
            slave.SetReadFails(true);
        else
            slave.Sim().SetEntryUnanswered(0x8043, sub, true);
        // A pointer to the common base lets both module classes run through the same checks below.
        std::unique_ptr<TTavrenTestModule> module;
        if (c.DeviceId == 104)
            module = MakeTavrenModule<TTavrenSTGTestModule>(FUnit.get(), &slave);
        else
            module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave);
        // The fault is already in place at this point, because preparing the module reads the
        // coefficients and plans the tests from what it got.
        module->PrepareModule(csCheck);
        ASSERT_EQ(module->ModuleChannels().size(), static_cast<std::size_t>(c.Channels));
        std::size_t failed = 0;
        std::size_t others = 0;
        for (const auto& test : module->Tests()) {
            // Nothing has been run, so a test of channel 3 that is already done and failed got
            // that result during planning. In the date case channel 3 counts among the others.
            if (test->ModuleChIndex() == 3 && !c.Date) {
                EXPECT_EQ(test->TestStatus(), tsDone) << test->XMLName().toStdString();
                EXPECT_EQ(test->TestResult(), trFail);
                EXPECT_TRUE(test->GetDetailString().contains(
                    QStringLiteral("Coefficient %1 could not be read from the module.").arg(entry)))
                    << test->GetDetailString().toStdString();
                ++failed;
            } else {
                // Tests of the channels that could be read must still be waiting to run and carry
                // no failure reason.
                EXPECT_NE(test->TestStatus(), tsDone) << test->XMLName().toStdString() << " " << test->ModuleChIndex();
                EXPECT_TRUE(test->FailureReason().isEmpty()) << test->FailureReason().toStdString();
                ++others;
            }
        }
        // Guards against a loop that met no test of channel 3: the coefficient cases must have
        // failed tests and the date case must have none.
        EXPECT_EQ(failed > 0, !c.Date);
        EXPECT_GT(others, 0u);
        EXPECT_TRUE(Dialogs.isEmpty()) << Dialogs.join(QLatin1Char('|')).toStdString();
    }
}

// The amplitude is 98 % of the range: 98 for 100 and 49 for 50. Connector type 3 mirrors the gain
// window around zero, which also swaps its ends, so 0.75 to 1.15 becomes -1.15 to -0.75.
TEST_F(TavrenModulePlans, LV2RangeAmplitudeAndGainWindowFollowTheHundredVoltRangeAndConnector)
{
    struct TCase {
        bool Has100V;
        std::int32_t Connector;
        double Range;
        double Amplitude;
        double Min;
        double Max;
    };
    const TCase cases[] = {
        {true, 0, 100, 98, 0.75, 1.15},
        {false, 0, 50, 49, 0.83, 1.23},
        {true, 3, 100, 98, -1.15, -0.75},
        {false, 3, 50, 49, -1.23, -0.83},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("100 V %1 connector %2").arg(c.Has100V).arg(c.Connector).toStdString());
        // The unit outlives the loop's cases, so the connector is set each time, before the module
        // is made.
        FUnit->Connector = c.Connector;
        TTavrenSlave slave(101, QStringLiteral("LV2"));
        auto module = MakeTavrenModule<TTavrenLV2TestModule>(FUnit.get(), &slave);
        // The plan takes its range from this flag, so the flag has to be set before PrepareModule.
        module->FHas100VRange = c.Has100V;
        module->PrepareModule(csAdjustment);
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.1"));
        const auto tests = TestsOf<TAITest>(*module);
        ASSERT_EQ(tests.size(), 8u); // one per channel, at 20000 S/s
        EXPECT_DOUBLE_EQ(module->GetRange(0), c.Range);
        for (TAITest* test : tests) {
            // The window is filled in by this call, so the expectations on the group's gain limits
            // have to follow it.
            module->InitAdjustmentGainLimits(*test);
            EXPECT_EQ(test->SampleRate(), 20000);
            EXPECT_NEAR(test->MeasGroup().SingleMeasurements[0].Reference, c.Amplitude, 1e-9);
            EXPECT_TRUE(test->MeasGroup().DoAdjustmentGainCheck);
            EXPECT_NEAR(test->MeasGroup().ExpectedAdjustmentGainMin, c.Min, 1e-6);
            EXPECT_NEAR(test->MeasGroup().ExpectedAdjustmentGainMax, c.Max, 1e-6);
        }
    }
}

TEST_F(TavrenModulePlans, LVCheckHoldsFourRatesOfAIAndNoiseFloorPerChannelThenFiltersAndOneRetransmit)
{
    TTavrenSlave slave(101, QStringLiteral("LV"));
    auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave);
    module->PrepareModule(csCheck);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.5"));
    const auto ai = TestsOf<TAITest>(*module);
    const auto noise = TestsOf<TNoiseFloorTest>(*module);
    // Eight channels times four sample rates, for the AI tests and for the noise floor tests
    // alike.
    ASSERT_EQ(ai.size(), 32u);
    ASSERT_EQ(noise.size(), 32u);
    const std::int32_t rates[] = {100, 5000, 10000, 20000};
    // The first four tests of each kind are those of channel 0 with rising rates, so the rates run
    // inside a channel. Reordering the plan would break these positions.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ai[i]->SampleRate(), rates[i]);
        EXPECT_EQ(ai[i]->ModuleChIndex(), 0);
        EXPECT_EQ(noise[i]->SampleRate(), rates[i]);
        EXPECT_DOUBLE_EQ(noise[i]->TypicalNoiseFloor, 98.0);
        EXPECT_DOUBLE_EQ(noise[i]->MaxErr, 8.0);
    }
    const auto filters = TestsOf<TLPFilterTest>(*module);
    ASSERT_EQ(filters.size(), 8u);
    EXPECT_EQ(filters[0]->Range(), QStringLiteral("100V"));
    ASSERT_EQ(filters[0]->FilterPointCount(), 1);
    EXPECT_DOUBLE_EQ(filters[0]->FilterPoint(0).Frequency, 9000);
    // The retransmit test concerns the module as a whole, so there is one instead of one per
    // channel, and it closes the plan.
    const auto retransmit = TestsOf<TECATRetransmitTest>(*module);
    ASSERT_EQ(retransmit.size(), 1u);
    EXPECT_EQ(retransmit[0]->Samplerate, 20000);
    EXPECT_EQ(retransmit[0]->MeasurementTime(), 5000);
    EXPECT_EQ(module->Tests().back().get(), retransmit[0]);
}

TEST_F(TavrenModulePlans, NoiseFloorSpecificationsByRate)
{
    struct TCase {
        const char* Module;
        std::int32_t Range;
        std::int32_t Rate;
        double Typical;
        double MaxError;
    };
    // The typical value depends on the range as well as the rate. The ACC module gives 115 at 1000
    // S/s on range 0 but 999 on range 1, a pair its check plan does not contain. The maximum error
    // is 3.0 in every row.
    const TCase cases[] = {
        {"LV2", 0, 10000, 106, 3.0}, {"LV2", 0, 1000, 999, 3.0},  {"HV1", 0, 100, 115, 3.0},
        {"HV1", 0, 1000, 103, 3.0},  {"HV1", 0, 40000, 90, 3.0},  {"HV1", 0, 20000, 999, 3.0},
        {"ACC", 0, 1000, 115, 3.0},  {"ACC", 1, 1000, 999, 3.0},  {"ACC", 3, 10000, 102, 3.0},
        {"LA", 0, 20000, 92, 3.0},   {"BNC", 3, 40000, 90, 3.0},  {"BNC", 1, 1000, 999, 3.0},
    };
    // The modules have no slave and are not prepared, since the specification is asked for by
    // range and rate alone.
    TTavrenLV2TestModule lv2(FUnit.get());
    TTavrenHV1TestModule hv1(FUnit.get());
    TTavrenACCTestModule acc(FUnit.get());
    TTavrenLATestModule la(FUnit.get());
    TTavrenLV1_BNCTestModule bnc(FUnit.get());
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Module) + " " + std::to_string(c.Rate));
        const QString name = QString::fromLatin1(c.Module);
        // Pointers to the common base let one table drive five classes. A name in the table that
        // is not a key here would make at() throw.
        const std::map<QString, const TTavrenTestModule*> modules = {
            {QStringLiteral("LV2"), &lv2}, {QStringLiteral("HV1"), &hv1}, {QStringLiteral("ACC"), &acc},
            {QStringLiteral("LA"), &la},   {QStringLiteral("BNC"), &bnc}};
        const TTavrenTestModule& module = *modules.at(name);
        double typical = 0;
        double maxError = 0;
        module.GetNoiseFloorSpecification(c.Range, c.Rate, typical, maxError);
        EXPECT_DOUBLE_EQ(typical, c.Typical);
        EXPECT_DOUBLE_EQ(maxError, c.MaxError);
    }
}

TEST_F(TavrenModulePlans, LACheckHasFivePointsAtTheFastRateAndThreeElsewhere)
{
    TTavrenSlave slave(101, QStringLiteral("LA"));
    auto module = MakeTavrenModule<TTavrenLATestModule>(FUnit.get(), &slave);
    module->PrepareModule(csCheck);
    const auto tests = TestsOf<TInternalShuntCurrentTest>(*module);
    // Eight channels with three tests each. The number of points depends on the rate: the tests at
    // 20000 S/s add -4 and 4 to the ends and zero.
    ASSERT_EQ(tests.size(), 24u);
    for (TInternalShuntCurrentTest* test : tests) {
        SCOPED_TRACE(test->SampleRate());
        EXPECT_EQ(test->Range(), QStringLiteral("20mA"));
        EXPECT_EQ(test->InputTypeIndex(), 0);
        if (test->SampleRate() == 20000)
            EXPECT_EQ(ReferencesOf(*test), (std::vector<double>{-20, -4, 0, 4, 20}));
        else
            EXPECT_EQ(ReferencesOf(*test), (std::vector<double>{-20, 0, 20}));
    }
    // The inputs are measured as currents, so the noise floor and filter tests must select the
    // current path as well.
    for (TNoiseFloorTest* test : TestsOf<TNoiseFloorTest>(*module))
        EXPECT_EQ(test->TestBoardMode(), instruments::tbmAICurrent);
    const auto filters = TestsOf<TLPFilterTest>(*module);
    ASSERT_EQ(filters.size(), 8u);
    EXPECT_EQ(filters[0]->Input, fiCurrent);
    EXPECT_EQ(filters[0]->Range(), QStringLiteral("20mA"));
    EXPECT_DOUBLE_EQ(filters[0]->InV, 2.8);
}

// An adjustment test of the plan whose measurement group gives the gain AGain, judged by the group.
TTestResult JudgeAdjustmentGain(TTavrenTestModule& AModule, std::int32_t ARange, double AGain)
{
    // The module owns the new test and returns a reference to it, so the caller has to keep the
    // module alive until the result has been read.
    TAITest& test = AModule.AddAITest(ARange, 1000, 0, 0.98);
    // The gain window and the adjustment step are both set before the test is finished, as the
    // verdict is formed then.
    AModule.InitAdjustmentGainLimits(test);
    test.SetCalibrationStep(csAdjustment);
    const auto& points = test.MeasGroup().SingleMeasurements;
    // The slope of the readings is 1 / AGain, and the constant 0.001 shifts them all alike without
    // touching the gain. With a gain of -1.60 a reference of 8 would read -5 + 0.001.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(points.size()); ++i)
        test.FinishMeasurement(i, points[static_cast<std::size_t>(i)].Reference / AGain + 0.001, -1);
    // The result is taken from the group itself, so all points must have their readings before
    // this line.
    test.FinishTest(test.MeasGroup().MaxPercOfTolerance());
    return test.TestResult();
}

TEST_F(TavrenModulePlans, AdjustmentGainWindowsJudgeTheMeasuredGain)
{
    struct TCase {
        const char* Module;
        std::int32_t Range;
        double Gain;
        bool Fails;
    };
    // The pairs pin the sign and the range of each window. BNC accepts -1.60 but not 1.69 on range
    // 1. ACC rejects 1.40 on range 2 only, and ACC1 on that range accepts 1.25 but not 1.35.
    const TCase cases[] = {
        {"BNC", 1, -1.60, false}, {"BNC", 1, 1.69, true},  {"BNC", 0, -1.22, false},
        {"ACC", 0, 1.40, false},  {"ACC", 1, 1.40, false}, {"ACC", 2, 1.40, true},
        {"ACC", 3, 1.40, false},  {"ACC1", 2, 1.25, false}, {"ACC1", 2, 1.35, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Module) + " range " + std::to_string(c.Range) + " gain " + std::to_string(c.Gain));
        std::unique_ptr<TTavrenTestModule> module;
        const QString name = QString::fromLatin1(c.Module);
        if (name == QStringLiteral("BNC"))
            module = std::make_unique<TTavrenLV1_BNCTestModule>(FUnit.get());
        else if (name == QStringLiteral("ACC"))
            module = std::make_unique<TTavrenACCTestModule>(FUnit.get());
        else
            module = std::make_unique<TTavrenACC1TestModule>(FUnit.get());
        // Only trFail counts as a rejection; any other result means the gain lay inside the
        // window.
        EXPECT_EQ(JudgeAdjustmentGain(*module, c.Range, c.Gain) == trFail, c.Fails);
    }
}

// Two passes need both eight channels and a version whose third part is 4. The letter's case does
// not matter, but "1.F.4" without a fourth part is not recognised, and four channels fit in one
// pass.
TEST_F(TavrenModulePlans, EightChannelIEPEModuleRunsTwoPassesOnlyOnItsFourthHardwareVariant)
{
    struct TCase {
        const char* Version;
        std::int32_t Channels;
        bool TwoPasses;
    };
    const TCase cases[] = {
        {"1.F.4.0", 8, true}, {"1.f.4.2", 8, true}, {"1.F.3.0", 8, false},
        {"1.F.4.0", 4, false}, {"1.F.4", 8, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Version) + " x" + std::to_string(c.Channels));
        TTavrenSlave slave(108, QStringLiteral("ACC-") + QString::fromLatin1(c.Version), c.Channels);
        slave.Slave->SetHWVersion(QString::fromLatin1(c.Version));
        auto module = MakeTavrenModule<TTavrenACCTestModule>(FUnit.get(), &slave);
        module->PrepareModule(csAdjustment);
        // The pass indices are given to channels and tests that already exist, so this comes after
        // PrepareModule.
        module->InitTestPassIndices();
        ASSERT_EQ(module->ModuleChannels().size(), static_cast<std::size_t>(c.Channels));
        // Even channels run in pass 0 and odd ones in pass 1, so channel 5 gets 1. With a single
        // pass all have 0.
        for (const auto& channel : module->ModuleChannels())
            EXPECT_EQ(channel->PassIndex(), c.TwoPasses ? channel->ChannelIndex() % 2 : 0) << channel->ChannelIndex();
        // A test must run in the same pass as its channel, otherwise it would be measured while
        // that channel is not being served.
        for (const auto& test : module->Tests())
            EXPECT_EQ(test->MultiPassIndex(), c.TwoPasses ? test->ModuleChIndex() % 2 : 0);
        EXPECT_EQ(module->GetMaxPassIndex(), c.TwoPasses ? 1 : 0);
    }
}

TEST_F(TavrenModulePlans, IEPECheckPlansShortWithoutGroundAndCarryTheIEPEBlock)
{
    TTavrenSlave slave(108, QStringLiteral("ACC"));
    auto acc = MakeTavrenModule<TTavrenACCTestModule>(FUnit.get(), &slave);
    acc->PrepareModule(csCheck);
    EXPECT_EQ(acc->ProcedureVersion(), QStringLiteral("1.5"));
    for (const auto& test : acc->Tests()) {
        // Tests of other kinds have no short type and are passed over.
        if (const auto* range = dynamic_cast<const TSRRangeTest*>(test.get())) {
            EXPECT_EQ(range->ShortType(), instruments::stNoGnd) << test->XMLName().toStdString();
        }
    }
    // Noise floor at 1000 S/s on range 0 only, at 10000 S/s on every range: 5 per channel.
    const auto noise = TestsOf<TNoiseFloorTest>(*acc);
    EXPECT_EQ(noise.size(), 40u);
    for (TNoiseFloorTest* test : noise) {
        if (test->SampleRate() == 1000) {
            EXPECT_EQ(test->RangeIndex(), 0);
        }
    }
    // One TEDS test per channel, and two high-pass and two IEPE current tests per channel, which
    // makes 8, 16 and 16.
    EXPECT_EQ(TestsOf<TTEDSTest>(*acc).size(), 8u);
    EXPECT_EQ(TestsOf<THPFilterTest>(*acc).size(), 16u);
    EXPECT_EQ(TestsOf<TIEPECurrentTest>(*acc).size(), 16u);
    const auto status = TestsOf<TExcitationStatusTest>(*acc);
    ASSERT_EQ(status.size(), 8u);
    EXPECT_EQ(status[0]->AdditionalWaitTime, 0);

    // This slave reports the default eight channels, yet the ACC1 plan holds a single excitation
    // status test. It waits 3000 longer than the ACC one, and no low-pass tests are planned.
    TTavrenSlave slave1(157, QStringLiteral("ACC1"));
    auto acc1 = MakeTavrenModule<TTavrenACC1TestModule>(FUnit.get(), &slave1);
    acc1->PrepareModule(csCheck);
    const auto status1 = TestsOf<TExcitationStatusTest>(*acc1);
    ASSERT_EQ(status1.size(), 1u);
    EXPECT_EQ(status1[0]->AdditionalWaitTime, 3000);
    EXPECT_TRUE(TestsOf<TLPFilterTest>(*acc1).empty());
    EXPECT_EQ(TestsOf<TNoiseFloorTest>(*acc1).size(), 16u);
}

TEST_F(TavrenModulePlans, ISO17025CheckPlansOnlyWhereTheModuleSupportsIt)
{
    // Both the general switch and the calibration's own flag are on before any plan is built.
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    struct TCase {
        std::int32_t DeviceId;
        std::size_t ISOTests;
    };
    // The ACC module plans 96 tests, 12 for each of its eight channels, and the LV module 32, or 4
    // per channel. The other three plan none.
    const TCase cases[] = {{108, 96}, {157, 0}, {161, 0}, {152, 0}, {101, 32}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        TTavrenSlave slave(c.DeviceId, QStringLiteral("ISO-%1").arg(c.DeviceId));
        std::unique_ptr<TTavrenTestModule> module;
        switch (c.DeviceId) {
        case 108: module = MakeTavrenModule<TTavrenACCTestModule>(FUnit.get(), &slave); break;
        case 157: module = MakeTavrenModule<TTavrenACC1TestModule>(FUnit.get(), &slave); break;
        case 161: module = MakeTavrenModule<TTavrenLV1_BNCTestModule>(FUnit.get(), &slave); break;
        case 152: module = MakeTavrenModule<TTavrenHV1TestModule>(FUnit.get(), &slave); break;
        default: module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave); break;
        }
        module->PrepareModule(csCheck);
        EXPECT_EQ(TestsOf<TISO17025AIDCTest>(*module).size(), c.ISOTests);
        // The total equals the ISO count, so these tests replace the usual check plan instead of
        // joining it. A module without support therefore ends up with an empty plan.
        EXPECT_EQ(module->Tests().size(), c.ISOTests);
    }
}

TEST_F(TavrenModulePlans, CANSupplyTolerancesByReference)
{
    struct TCase {
        std::size_t Test;
        double Measured;
        bool Fails;
    };
    // The readings bracket the limits: the upper one of the 5 V supply lies between 5.45 and 5.55,
    // while the 12 V supply still accepts 10.9 and rejects 13.3.
    const TCase cases[] = {{0, 5.45, false}, {0, 5.55, true}, {1, 10.9, false}, {1, 13.3, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Measured);
        // Finishing a supply test changes its state, so each case starts from a new slave and
        // module.
        TTavrenSlave slave(154, QStringLiteral("CAN"));
        auto module = MakeTavrenModule<TTavrenCAN1TestModule>(FUnit.get(), &slave);
        module->PrepareModule(csCheck);
        const auto supply = TestsOf<TCANExcitationTest>(*module);
        ASSERT_EQ(supply.size(), 2u);
        EXPECT_EQ(supply[0]->CANExcitationMode, instruments::tbcsCAN1_5V);
        EXPECT_EQ(supply[1]->CANExcitationMode, instruments::tbcsCAN1_12V);
        supply[c.Test]->FinishAbsRelTest(c.Measured);
        EXPECT_EQ(supply[c.Test]->TestResult() == trFail, c.Fails);
        EXPECT_EQ(TestsOf<TCANTest>(*module).size(), 1u);
    }
    TTavrenSlave fd(163, QStringLiteral("CANFD"));
    auto canfd = MakeTavrenModule<TTavrenCANFD1TestModule>(FUnit.get(), &fd);
    canfd->PrepareModule(csCheck);
    // The CAN FD module shares the two supply checks but has no TCANTest in its plan.
    EXPECT_EQ(TestsOf<TCANExcitationTest>(*canfd).size(), 2u);
    EXPECT_TRUE(TestsOf<TCANTest>(*canfd).empty());
    // Outside both windows every deviation fails.
    double relative = -1;
    double absolute = -1;
    // Both values start at -1, so reading 0 shows that the call wrote them. A reference of 8.0
    // belongs to neither supply.
    canfd->GetCANExcitationTolerance(8.0, relative, absolute);
    EXPECT_EQ(relative, 0);
    EXPECT_EQ(absolute, 0);
}

TEST_F(TavrenModulePlans, CounterModulesSupplyChecks)
{
    TTavrenSlave slave4(107, QStringLiteral("CNT4"), 4);
    auto cnt4 = MakeTavrenModule<TTavrenCNT4TestModule>(FUnit.get(), &slave4);
    cnt4->PrepareModule(csCheck);
    ASSERT_EQ(cnt4->ModuleChannels().size(), 4u);
    EXPECT_EQ(cnt4->ModuleChannels()[3]->ChannelType(), mctCNT);
    const auto supply = TestsOf<TCounterExcTest>(*cnt4);
    // Two supply tests for each of the four channels, against one counter test per channel.
    ASSERT_EQ(supply.size(), 8u);
    EXPECT_EQ(TestsOf<TCounterTest>(*cnt4).size(), 4u);
    // The tests come in pairs per channel, the 5 V supply first and the 12 V supply second. Index
    // 6 therefore belongs to channel 3.
    for (std::size_t i = 0; i < supply.size(); i += 2) {
        EXPECT_EQ(supply[i]->VoltageInputImpedance, QStringLiteral("10M"));
        EXPECT_EQ(supply[i + 1]->VoltageInputImpedance, QStringLiteral("10M"));
        EXPECT_DOUBLE_EQ(supply[i]->Reference, 5.1);
        // The allowed error is 10 % of the lower reference, 5.1 x 0.1 = 0.51, and 5 % of the upper
        // one, 12.1 x 0.05 = 0.605.
        EXPECT_NEAR(supply[i]->MaxError(), 0.51, 1e-12);
        EXPECT_DOUBLE_EQ(supply[i + 1]->Reference, 12.1);
        EXPECT_NEAR(supply[i + 1]->MaxError(), 0.605, 1e-12);
        EXPECT_EQ(supply[i]->ModuleChIndex(), static_cast<std::int32_t>(i / 2));
    }

    // A single counter reporting three counts one.
    TTavrenSlave slave1(159, QStringLiteral("CNT1"), 3);
    auto cnt1 = MakeTavrenModule<TTavrenCNT1TestModule>(FUnit.get(), &slave1);
    cnt1->PrepareModule(csCheck);
    EXPECT_EQ(cnt1->ModuleChannels().size(), 1u);
    // Building the channels again leaves one entry per channel.
    cnt1->InitModuleChannels();
    // Channels are rebuilt, not appended. A second entry here would mean the first list had been
    // kept.
    EXPECT_EQ(cnt1->ModuleChannels().size(), 1u);
    // An empty plan would let the loop below pass without checking anything.
    ASSERT_FALSE(cnt1->Tests().empty());
    for (const auto& test : cnt1->Tests())
        EXPECT_EQ(test->ModuleChIndex(), 0);
    const auto cnt1Supply = TestsOf<TCounterExcTest>(*cnt1);
    ASSERT_EQ(cnt1Supply.size(), 2u);
    // The single counter is measured at high impedance against the round 5.0 and 12.0, while the
    // four-channel module uses 10M with 5.1 and 12.1.
    EXPECT_EQ(cnt1Supply[0]->VoltageInputImpedance, QStringLiteral("HiZ"));
    EXPECT_DOUBLE_EQ(cnt1Supply[0]->Reference, 5.0);
    EXPECT_DOUBLE_EQ(cnt1Supply[1]->Reference, 12.0);
}

TEST_F(TavrenModulePlans, HighPassDecayDelayIsTheDecayConstantTimes2500CappedAt15000)
{
    struct TCase {
        double Constant; // s
        std::int32_t Delay;
    };
    // A corner of 0.1 Hz has a constant of about 1.59155 s, and times 2500 that is 3978.9, rounded
    // to 3979. For 7 s the product 17500 is cut to 15000, and 5.9996 s gives 14999, just below the
    // cap.
    const TCase cases[] = {{1 / (2 * std::numbers::pi * 0.1), 3979}, {7, 15000}, {5.9996, 14999}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Constant);
        TTavrenACCTestModule module(FUnit.get());
        // The test takes a corner frequency, so the constant is turned into one by f = 1 / (2 pi x
        // constant). The delay has to be worked back from it.
        THPFilterTest& test = module.AddHPFilterTest(1 / (2 * std::numbers::pi * c.Constant), 0, 20000, 1, 3.0, 0.1, 0);
        EXPECT_EQ(test.DecayDelayTime(), c.Delay);
    }
}

TEST_F(TavrenModulePlans, ResultHeaderCarriesTheModuleKeysAfterTheCommonOnes)
{
    // Firmware and dates are set on the unit, not on the slave: the header must show 2.3.1,
    // although the simulated module itself reports 2.20.
    FUnit->Firmware = QStringLiteral("2.3.1");
    FUnit->Adjusted = 46096.5; // 15.03.2026 12:00
    // A date of zero stands for no calibration and must come out as an empty text, not as a day.
    FUnit->Calibrated = 0;
    TTavrenSlave slave(101, QStringLiteral("LV-X1"));
    auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave);
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    xml.SetZipped(false);
    xml.SetWriteDefault(true);
    core::TVzNode* node = xml.CreateNode(xml.CreateNode(xml.StartNode(), QStringLiteral("Header")), QStringLiteral("Module"));
    module->WriteXMLModuleHeader(xml, node);
    QString text;
    xml.SaveToString(text, false);

    // Qt's reader: the module's leaf elements in order with their texts.
    QXmlStreamReader reader(text);
    QStringList lines;
    QString name;
    QString value;
    // A start tag overwrites the remembered name and an end tag clears it, so only elements
    // without children are listed. For Header, Module, SN the end of SN adds a line, while the
    // ends of Module and Header find the name empty.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            name = reader.name().toString();
            value.clear();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            // The text is appended because the reader may deliver one element's characters in
            // several pieces. An element without text still yields its name and an equals sign.
            value += reader.text().toString();
        } else if (reader.isEndElement() && !name.isEmpty()) {
            lines << name + QLatin1Char('=') + value;
            name.clear();
        }
    }
    // The loop also ends when the reader meets malformed XML, so the error has to be checked
    // before the lines are trusted.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // With an empty serial number the first expected line would match a header that lost it.
    ASSERT_FALSE(slave.Slave->DeviceSerialNumber().isEmpty());
    const QStringList expected = {QStringLiteral("SN=") + slave.Slave->DeviceSerialNumber(),        QStringLiteral("HWVersion=1.0.0.0"),
                                  QStringLiteral("FWVersion=2.3.1"), QStringLiteral("DeviceID=101"),
                                  QStringLiteral("LastAdjustmentDate=15.03.2026"), QStringLiteral("LastCalibrationDate=")};
    // Without enough lines the start position passed to mid would be negative.
    ASSERT_GE(lines.size(), expected.size()) << lines.join(QLatin1Char('|')).toStdString();
    // Only the tail is compared, so the common keys in front may change without breaking this
    // test, but the module's own keys must stay last and in this order.
    EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected) << lines.join(QLatin1Char('|')).toStdString();
}

TEST(TavrenRoutineFigures, RetransmitCountRoundsHalvesToEven)
{
    // The halves tell the rounding rules apart: 0.5 goes to 0 and 2.5 to 2, where rounding away
    // from zero would give 1 and 3. 1.5 gives 2 under both.
    const std::pair<double, std::int32_t> cases[] = {{0.4, 0}, {0.5, 0}, {1.5, 2}, {2.5, 2}, {2.6, 3}};
    for (const auto& [mean, count] : cases)
        EXPECT_EQ(RetransmittedSampleCount(mean), count) << mean;
}

TEST(TavrenRoutineFigures, ThermocouplePointAddsTheCableUncertainty)
{
    // sqrt(0.3^2 + (0.5 / sqrt 3)^2) = sqrt(0.09 + 0.25 / 3)
    EXPECT_NEAR(ThermocoupleSourceUncertainty(0.3), 0.41633, 5e-6);
    // With no uncertainty from the source only the cable's share remains, 0.5 / sqrt 3 = 0.28868,
    // so the result never drops to zero.
    EXPECT_NEAR(ThermocoupleSourceUncertainty(0.0), 0.28868, 5e-6);
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
