// The rack temperature, current, voltage and high-voltage modules' write-back on the simulated
// rack: tables of finished tests against the entries read back from the simulated module, the
// low-rate corrections that need this run's fast gain of the same channel and range, the
// excitation and monitor pairs that need both of their channel's points, the neutral values of a
// gain that cannot be computed, and a range error that writes nothing. Expected figures come from
// the points the test sets (gain R / M, offset in thousandths), not from the modules' code.
#include "PelmirFixtures.h"

#include "families/ethercat/PelmirThermoModules.h"
#include "families/ethercat/PelmirVoltageModules.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/SlaveLibraryUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <functional>

namespace velmora::families::ethercat::ethercattests {

namespace {

using namespace velmora::procedure;

// Every point measured as R / gain - offset, then the test done (its verdict does not matter).
void RackMeasure(TAnalogMeasurementGroupTest& ATest, double AGain, double AOffset)
{
    for (TASingleMeasurement& point : ATest.MeasGroup().SingleMeasurements)
        point.MeasuredValue = point.Reference / AGain - AOffset;
    ATest.FinishTestFailed();
}

// Every point reads the same: no gain can be computed.
void RackMeasureFlat(TAnalogMeasurementGroupTest& ATest)
{
    for (TASingleMeasurement& point : ATest.MeasGroup().SingleMeasurements)
        point.MeasuredValue = 0.25;
    ATest.FinishTestFailed();
}

// The first test of kind TKind on channel ACh that AAccept takes.
template <class TKind>
TKind& RackTest(const TDeviceModule& AModule, std::int32_t ACh, const std::function<bool(const TKind&)>& AAccept = nullptr)
{
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()); kind != nullptr && kind->ModuleChIndex() == ACh && (!AAccept || AAccept(*kind)))
            return *kind;
    throw std::runtime_error("no such test in the plan");
}

template <class TKind>
TKind& RackTestAt(const TDeviceModule& AModule, std::int32_t ACh, std::int32_t ARange, std::int32_t ARate)
{
    return RackTest<TKind>(AModule, ACh, [&](const TKind& ATest) { return ATest.RangeIndex() == ARange && ATest.SampleRate() == ARate; });
}

class PelmirRackWriteBack : public PelmirRack {
protected:
    void SetUp() override
    {
        PelmirRack::SetUp();
        core::SetCalOptions(&FOptions);
        instruments::SetStandardExternalDevices(&FDevices);
    }
    void TearDown() override
    {
        instruments::SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
        PelmirRack::TearDown();
    }

    // A rack module whose coefficient entries AFirst .. ALast of every channel hold values of
    // their own.
    station::TSimulatedEthercatSlave& AddTyped(std::uint32_t AId, std::uint16_t AChannels, std::uint8_t AFirst, std::uint8_t ALast)
    {
        // Every module its own serial: the port tells modules apart by it.
        station::TSimulatedEthercatSlave& slave = AddRackModule(AId, 0x0E70000300ULL + AId * 16 + FAdded++, AChannels);
        for (std::uint16_t ch = 0; ch < AChannels; ++ch)
            for (int sub = AFirst; sub <= ALast; ++sub)
                PutFloat(slave, static_cast<std::uint16_t>(0x8040 + ch), static_cast<std::uint8_t>(sub), StoredValue(ch, sub));
        return slave;
    }
    // The channel PDO list the fast modules' sets need before they move their coefficients.
    void GivePdoList(int APosition)
    {
        velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* slave = Port().EtherCATSlave(APosition);
        slave->Master()->FDetectedSlaves[static_cast<std::size_t>(slave->SlaveNo())]->FChPDODataList = {&FPdo};
    }
    // A module prepared for the adjustment.
    template <class TModule>
    std::unique_ptr<TModule> Adjusting(int APosition)
    {
        auto module = Module<TModule>(APosition);
        module->PrepareModule(csAdjustment);
        return module;
    }

    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FDevices;
    velmora::ethercat::TPDO FPdo;
    std::uint64_t FAdded = 0;
};

} // namespace

TEST_F(PelmirRackWriteBack, ThermocoupleStoresGainMinusOneByRangeAndThePT1000GainAndLeavesUnfinishedChannelsAlone)
{
    AddTyped(253, 2, 3, 6);
    auto module = Adjusting<TPelmirTHTestModule>(0);
    ASSERT_EQ(module->Tests().size(), 6u);
    RackMeasure(RackTest<TAITest>(*module, 0, [](const TAITest& ATest) { return ATest.RangeIndex() == 0; }), 1.02, 0);
    RackMeasure(RackTest<TAITest>(*module, 0, [](const TAITest& ATest) { return ATest.RangeIndex() == 1; }), 1.0, 0);
    // 0 V on the thermocouple input is 0 °C, where the platinum ratio is 1: gain = 1.01 / 1.
    auto& pt = RackTest<TPT1000AdjustTest>(*module, 0);
    pt.VoltageInput = 0;
    pt.PT1000Input = 1.01;
    pt.ResistorVRef = 1;
    pt.FinishTestFailed();
    const double before = core::Now();
    module->AdjustModule();

    EXPECT_NEAR(Float(0, 0, 6), 0.02f, 1e-6) << "range 0 into VoltageGain2";
    EXPECT_EQ(Float(0, 0, 3), 0.0f) << "a gain of exactly 1 stores 0 in VoltageGain32";
    EXPECT_NEAR(Float(0, 0, 4), 0.01f, 1e-6);
    for (const int sub : {3, 4, 6})
        EXPECT_EQ(Float(0, 1, sub), StoredValue(1, sub)) << sub;
    EXPECT_GE(Date(0, 5), before - 1e-6);
    EXPECT_DOUBLE_EQ(Date(0, 6), StoredCalibDate);

    // A channel beyond the set's eight raises before anything is written.
    auto beyond = Adjusting<TPelmirTHTestModule>(0);
    auto& test = RackTest<TAITest>(*beyond, 1);
    test.SetModuleChIndex(8);
    RackMeasure(test, 1.1, 0);
    FChain.ClearJournal();
    try {
        beyond->AdjustModule();
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& AError) {
        EXPECT_TRUE(AError.Message().contains(QStringLiteral("index 8 outside 0 .. 7"))) << AError.Message().toStdString();
    }
    EXPECT_EQ(SdoWrites(), 0u);

    // After a full check the calibration date alone changes.
    const double adjusted = Date(0, 5);
    beyond->FixCalibrationDate();
    EXPECT_GE(Date(0, 6), before - 1e-6);
    EXPECT_DOUBLE_EQ(Date(0, 5), adjusted);
    EXPECT_NEAR(Float(0, 0, 6), 0.02f, 1e-6);
}

TEST_F(PelmirRackWriteBack, FinishedTestsLandAtEachModulesSubIndicesAndOthersKeepTheirValues)
{
    struct TExpect {
        int Ch;
        int Sub;
        double Value; // NaN: what the module held
    };
    struct TCase {
        const char* Name;
        std::uint32_t Id;
        std::uint8_t First;
        std::uint8_t Last;
        bool PdoList;
        std::function<void(station::TSimulatedEthercatSlave&)> Slave;
        std::function<std::unique_ptr<TTavrenTestModule>(int)> Create;
        std::function<void(TTavrenTestModule&)> Arrange;
        std::vector<TExpect> Expected;
    };
    const double held = std::numeric_limits<double>::quiet_NaN();
    const TCase cases[] = {
        {"RTD: the 1 V gain in the pair's second element", 254, 2, 6, false, nullptr,
         [this](int APos) -> std::unique_ptr<TTavrenTestModule> { return Adjusting<TPelmirRTDTestModule>(APos); },
         [](TTavrenTestModule& AModule) {
             RackMeasure(RackTestAt<TAITest>(AModule, 0, 0, 100), 1.01, 0);
             RackMeasure(RackTestAt<TAITest>(AModule, 0, 1, 100), 0.99, 0);
             RackMeasure(RackTestAt<TResistanceTest>(AModule, 0, 0, 40), 1.02, 0);
             RackMeasure(RackTestAt<TResistanceTest>(AModule, 0, 1, 40), 0.98, 0);
         },
         {{0, 6, 1.01}, {0, 4, 0.99}, {0, 2, 1.02}, {0, 3, 0.98}, {1, 2, held}, {1, 6, held}}},
        {"RTDp: the third resistance range at sub 7", 254, 2, 7, false,
         [](station::TSimulatedEthercatSlave& ASlave) {
             ASlave.SetEntryValue(0x8000, 1, QStringLiteral("interface"), 0x0006,
                                  velmora::ethercat::ethercattests::LittleBytes(std::uint16_t(1)));
         },
         [this](int APos) -> std::unique_ptr<TTavrenTestModule> { return Adjusting<TPelmirRTDpTestModule>(APos); },
         [](TTavrenTestModule& AModule) {
             RackMeasure(RackTestAt<TResistanceTest>(AModule, 0, 2, 40), 1.03, 0);
             RackMeasure(RackTestAt<TAITest>(AModule, 1, 0, 40), 1.04, 0);
         },
         {{0, 7, 1.03}, {0, 2, held}, {1, 6, 1.04}, {1, 4, held}}},
        {"RTD_HS: resistance gain without the zero point, offset from it alone", 242, 5, 36, true, nullptr,
         [this](int APos) -> std::unique_ptr<TTavrenTestModule> { return Adjusting<TPelmirRTD_HSTestModule>(APos); },
         [](TTavrenTestModule& AModule) {
             auto& resistance = RackTestAt<TResistanceAdjustTest>(AModule, 0, 0, 20);
             RackMeasure(resistance, 1.02, 0);
             resistance.MeasGroup().SingleMeasurements[2].MeasuredValue = 0.7; // the zero point, off the line
             RackMeasure(RackTestAt<TAITest>(AModule, 0, 1, 2000), 1.05, -0.0002);
         },
         {{0, 10, 1.02}, {0, 9, -0.7 * 0.0003996}, {0, 6 + 2 + 16, 1.05}, {0, 5 + 2 + 16, -0.2}, {0, 12, held}}},
        {"TH_HV4: the gain itself per rate group", 235, 3, 11, true, nullptr,
         [this](int APos) -> std::unique_ptr<TTavrenTestModule> { return Adjusting<TPelmirTH_HV4TestModule>(APos); },
         [](TTavrenTestModule& AModule) { RackMeasure(RackTestAt<TAITest>(AModule, 0, 0, 200), 1.034, 0); },
         {{0, 5, 1.034}, {0, 3, held}, {0, 9, held}, {0, 11, held}}},
        {"TH_HS: the rack set's own arrays, group 3 of range 1", 243, 3, 26, true, nullptr,
         [this](int APos) -> std::unique_ptr<TTavrenTestModule> { return Adjusting<TPelmirTH_HSTestModule>(APos); },
         [](TTavrenTestModule& AModule) { RackMeasure(RackTestAt<TAITest>(AModule, 0, 1, 10000), 1.05, -0.0001); },
         {{0, 4 + 2 + 18, 1.05}, {0, 3 + 2 + 18, -0.1}, {0, 4, held}}},
        {"HV4: offset and gain of the 200 V range", 240, 11, 18, false, nullptr,
         [this](int APos) -> std::unique_ptr<TTavrenTestModule> { return Adjusting<TPelmirHV4TestModule>(APos); },
         [](TTavrenTestModule& AModule) { RackMeasure(RackTestAt<TAIHVTest>(AModule, 0, 3, 5000), 1.01, -0.01); },
         {{0, 18, 1.01}, {0, 17, -10}, {0, 12, held}}},
        {"LA16: gain 1 and offset 0 where no gain can be computed", 233, 2, 3, false, nullptr,
         [this](int APos) -> std::unique_ptr<TTavrenTestModule> { return Adjusting<TPelmirLA16TestModule>(APos); },
         [](TTavrenTestModule& AModule) {
             RackMeasure(RackTest<TInternalShuntCurrentTest>(AModule, 0), 1.1, -0.002);
             RackMeasureFlat(RackTest<TInternalShuntCurrentTest>(AModule, 1));
         },
         {{0, 3, 1.1}, {0, 2, -2}, {1, 3, 1}, {1, 2, 0}}},
        {"LV16: the same neutral pair, per range", 248, 2, 11, false, nullptr,
         [this](int APos) -> std::unique_ptr<TTavrenTestModule> { return Adjusting<TPelmirLV16TestModule>(APos); },
         [](TTavrenTestModule& AModule) {
             RackMeasure(RackTestAt<TAITest>(AModule, 0, 1, 5000), 1.02, -0.001);
             RackMeasureFlat(RackTestAt<TAITest>(AModule, 1, 0, 5000));
         },
         {{0, 4, 1.02}, {0, 11, -1}, {0, 3, held}, {1, 3, 1}, {1, 2, 0}}},
    };
    int position = 0;
    for (const TCase& c : cases) {
        station::TSimulatedEthercatSlave& slave = AddTyped(c.Id, 2, c.First, c.Last);
        if (c.Slave)
            c.Slave(slave);
        ++position;
    }
    position = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.PdoList)
            GivePdoList(position);
        std::unique_ptr<TTavrenTestModule> module = c.Create(position);
        ASSERT_EQ(module->NumOfChannels(), 2);
        c.Arrange(*module);
        module->AdjustModule();
        for (const TExpect& e : c.Expected) {
            const double expected = std::isnan(e.Value) ? StoredValue(e.Ch, e.Sub) : e.Value;
            EXPECT_NEAR(Float(position, e.Ch, e.Sub), expected, 1e-6 * std::max(1.0, std::fabs(expected)))
                << "channel " << e.Ch << " sub " << e.Sub;
        }
        ++position;
    }
}

TEST_F(PelmirRackWriteBack, IsolatedThermocoupleKeepsThePT1000GainOfTheFastestGroupOnly)
{
    AddTyped(235, 1, 3, 11);
    GivePdoList(0);
    auto module = Adjusting<TPelmirTH_HV4TestModule>(0);
    const auto finish = [&](std::int32_t ARate, double AReading) -> double {
        auto& pt = RackTest<TPT1000AdjustTest>(*module, 0, [ARate](const TPT1000AdjustTest& ATest) { return ATest.SampleRate() == ARate; });
        pt.VoltageInput = 0.001; // about 25 °C of type K
        pt.PT1000Input = AReading;
        pt.FinishTestFailed();
        return pt.CalculatePT1000Gain();
    };
    const double slow = finish(20, 20);
    const double fast = finish(20000, 25);
    ASSERT_GT(std::fabs(slow - fast), 0.1);
    module->AdjustModule();
    // One entry per channel: the 20000 S/s gain, whatever the other groups measured.
    EXPECT_NEAR(Float(0, 0, 11), fast, 1e-6);
}

// A reading that got no samples is not a number: the test still finishes, but its range keeps the
// pair the module holds instead of taking a gain and offset that are not numbers either.
TEST_F(PelmirRackWriteBack, ATestWithAReadingThatGotNoSamplesKeepsItsRangesStoredPair)
{
    AddTyped(249, 2, 2, 13);  // LV8
    AddTyped(240, 2, 11, 18); // HV4
    auto lv8 = Adjusting<TPelmirLV8TestModule>(0);
    TAITest& lost = RackTestAt<TAITest>(*lv8, 0, 0, 20000);
    RackMeasure(lost, -1.7, 0.001);
    lost.MeasGroup().SingleMeasurements[1].MeasuredValue = std::nan("");
    RackMeasure(RackTestAt<TAITest>(*lv8, 1, 0, 20000), -1.7, 0.001);
    lv8->AdjustModule();
    EXPECT_EQ(Float(0, 0, 3), StoredValue(0, 3));
    EXPECT_EQ(Float(0, 0, 2), StoredValue(0, 2));
    EXPECT_NEAR(Float(0, 1, 3), -1.7, 1e-5) << "the other channel is adjusted";

    auto hv4 = Adjusting<TPelmirHV4TestModule>(1);
    const auto rangeZero = [](const TAIHVTest& ATest) { return ATest.RangeIndex() == 0; };
    TAIHVTest& silent = RackTest<TAIHVTest>(*hv4, 0, rangeZero);
    RackMeasure(silent, 1.01, 0);
    silent.MeasGroup().SingleMeasurements[0].MeasuredValue = std::nan("");
    RackMeasure(RackTest<TAIHVTest>(*hv4, 1, rangeZero), 1.01, 0);
    hv4->AdjustModule();
    EXPECT_EQ(Float(1, 0, 12), StoredValue(0, 12));
    EXPECT_EQ(Float(1, 0, 11), StoredValue(0, 11));
    EXPECT_NEAR(Float(1, 1, 12), 1.01, 1e-5);
}

TEST_F(PelmirRackWriteBack, SlowBandCorrectionsNeedThisRunsFastGainOfTheSameChannelAndRange)
{
    AddTyped(249, 3, 2, 13);                           // LV8
    AddTyped(249, 3, 2, 13).SetSiiWord(0x202, 2);      // LA
    auto lv8 = Adjusting<TPelmirLV8TestModule>(0);
    ASSERT_EQ(lv8->NumOfChannels(), 3);
    // Channel 0: the fast gain 1.25 (offset -2 mV), then 1.3 at 1000 S/s and 1.2 at 100 S/s.
    RackMeasure(RackTestAt<TAITest>(*lv8, 0, 0, 20000), 1.25, -0.002);
    RackMeasure(RackTestAt<TAITest>(*lv8, 0, 0, 1000), 1.3, 0);
    RackMeasure(RackTestAt<TAITest>(*lv8, 0, 0, 100), 1.2, 0);
    // Channel 1: a slow test only; its band keeps what the module holds.
    RackMeasure(RackTestAt<TAITest>(*lv8, 1, 0, 1000), 1.3, 0);
    // Channel 2: 400 S/s still belongs to the second band.
    RackMeasure(RackTestAt<TAITest>(*lv8, 2, 0, 20000), 1.25, 0);
    RackMeasure(lv8->AddAITest(0, 400, 2, 0.9), 1.5, 0);
    lv8->AdjustModule();
    EXPECT_NEAR(Float(0, 0, 3), 1.25, 1e-6);
    EXPECT_NEAR(Float(0, 0, 2), -2, 1e-5);
    EXPECT_NEAR(Float(0, 0, 12), 1.3 / 1.25, 1e-6);
    EXPECT_NEAR(Float(0, 0, 13), 1.2 / 1.25, 1e-6);
    EXPECT_EQ(Float(0, 1, 12), StoredValue(1, 12));
    EXPECT_EQ(Float(0, 1, 3), StoredValue(1, 3));
    EXPECT_NEAR(Float(0, 2, 13), 1.5 / 1.25, 1e-6);
    EXPECT_EQ(Float(0, 2, 12), StoredValue(2, 12));

    auto la = Adjusting<TPelmirLATestModule>(1);
    ASSERT_EQ(la->ClassName(), QStringLiteral("TPelmirLATestModule"));
    RackMeasure(RackTestAt<TInternalShuntCurrentTest>(*la, 0, 0, 20000), 0.7, 0);
    RackMeasure(RackTestAt<TInternalShuntCurrentTest>(*la, 0, 0, 1000), 0.77, 0);
    RackMeasure(RackTestAt<TInternalShuntCurrentTest>(*la, 0, 0, 100), 0.63, 0);
    // Channel 1: the 2 mA range adjusted at the 5000 S/s boundary, its 20 mA band without a fast test.
    auto& boundary = la->AddInternalShuntCurrentTest(1, la->GetRangeName(1), 5000, 0, 0, QStringLiteral("mA"));
    boundary.SetModuleChIndex(1);
    boundary.AddMeasurements({-1.8, 1.8, 0});
    RackMeasure(boundary, 0.8, -0.001);
    RackMeasure(RackTestAt<TInternalShuntCurrentTest>(*la, 1, 0, 1000), 0.77, 0);
    // Channel 2: a slow gain that cannot be computed corrects by 1.
    RackMeasure(RackTestAt<TInternalShuntCurrentTest>(*la, 2, 0, 20000), 0.7, 0);
    RackMeasureFlat(RackTestAt<TInternalShuntCurrentTest>(*la, 2, 0, 100));
    la->AdjustModule();
    EXPECT_NEAR(Float(1, 0, 3), 0.7, 1e-6);
    EXPECT_NEAR(Float(1, 0, 12), 1.1, 1e-6);
    EXPECT_NEAR(Float(1, 0, 13), 0.9, 1e-6);
    EXPECT_NEAR(Float(1, 1, 4), 0.8, 1e-6);
    EXPECT_NEAR(Float(1, 1, 11), -1, 1e-5);
    EXPECT_EQ(Float(1, 1, 12), StoredValue(1, 12));
    EXPECT_EQ(Float(1, 1, 3), StoredValue(1, 3));
    EXPECT_EQ(Float(1, 2, 13), 1.0f);
}

TEST_F(PelmirRackWriteBack, ExcitationAndMonitorPairsNeedBothOfTheirChannelsPointsAndUseThisRunsExcitation)
{
    station::TSimulatedEthercatSlave& slave = AddTyped(239, 3, 11, 20);
    slave.SetEntryValue(0xF010, 0, QStringLiteral("modules"), 0x0004, velmora::ethercat::ethercattests::LittleBytes(std::int32_t(2)));
    auto module = Adjusting<TPelmirLVe8TestModule>(0);
    ASSERT_TRUE(module->HasExcitationOption());
    ASSERT_EQ(module->Tests().size(), 3u * 6u);
    const auto monitors = [&](std::int32_t ACh) {
        std::vector<TExcitationMonitoringTest*> found;
        for (const auto& test : module->Tests())
            if (auto* monitor = dynamic_cast<TExcitationMonitoringTest*>(test.get()); monitor != nullptr && monitor->ModuleChIndex() == ACh)
                found.push_back(monitor);
        return found;
    };
    ASSERT_EQ(monitors(0).size(), 2u);
    EXPECT_EQ(monitors(0)[1]->Name, QStringLiteral("Excitation sense monitoring (15 V)"));
    EXPECT_DOUBLE_EQ(monitors(0)[1]->MinVal, 665);
    EXPECT_DOUBLE_EQ(monitors(0)[1]->MaxVal, 735);

    // The AI offset goes out in output units: gain 1.002 and offset -0.004 store -0.004008.
    RackMeasure(RackTestAt<TAITest>(*module, 0, 0, 5000), 1.002, -0.000004);
    const auto excitation = [&](std::int32_t ACh, double ARange) -> TExcitationVoltageTest& {
        return RackTest<TExcitationVoltageTest>(*module, ACh, [ARange](const TExcitationVoltageTest& ATest) { return ATest.Range == ARange; });
    };
    const auto finish = [](TExcitationVoltageTest& ATest, double AMeasured) {
        ATest.MeasuredValue = AMeasured;
        ATest.FinishTestFailed();
    };
    finish(excitation(0, 5), 5.1);
    finish(excitation(0, 15), 15.2);
    finish(excitation(1, 5), 5.3); // one point: channel 1 keeps its pair
    const struct {
        double Vm, Vs, ImA;
    } points[] = {{5.05, 5.01, 7.2}, {15.1, 15.0, 21.6}};
    for (const std::int32_t ch : {0, 2})
        for (std::size_t k = 0; k < 2; ++k) {
            TExcitationMonitoringTest& test = *monitors(ch)[k];
            test.MeasuredExcV = points[k].Vm;
            test.MeasuredExcSenseVoltage = points[k].Vs;
            test.MeasuredCurrent = points[k].ImA;
            test.FinishTestFailed();
        }
    module->AdjustModule();

    EXPECT_NEAR(Float(0, 0, 12), 1.002, 1e-6);
    EXPECT_NEAR(Float(0, 0, 11), -0.004008, 1e-9);
    const double gain = 10 / 10.1;
    EXPECT_NEAR(Float(0, 0, 16), gain, 1e-6);
    EXPECT_NEAR(Float(0, 0, 15), (5 / gain - 5.1) * 1000, 1e-3);
    for (const int sub : {15, 16, 17, 18, 19, 20})
        EXPECT_EQ(Float(0, 1, sub), StoredValue(1, sub)) << "channel 1 sub " << sub;
    // The monitors map both of their readings onto the true excitation, which comes from the
    // excitation pair as stored now: this run's for channel 0, the module's own for channel 2.
    for (const int ch : {0, 2}) {
        SCOPED_TRACE(ch);
        const double g = Float(0, ch, 16);
        const double o = Float(0, ch, 15);
        for (const auto& point : points) {
            const double v = (point.Vm + o / g / 1000) * g;
            EXPECT_NEAR((point.Vs + Float(0, ch, 19) / 1000) * Float(0, ch, 20), v, 1e-4 * std::fabs(v));
            EXPECT_NEAR((point.ImA / 1000 + Float(0, ch, 17) / 1000) * Float(0, ch, 18), v / 700, 1e-4 * std::fabs(v / 700));
        }
    }
    EXPECT_NE(Float(0, 0, 20), StoredValue(0, 20));

    // The check with the option: four excitation voltages and one under load, sensed externally,
    // then the 240 ohm monitor on its own completion and the 14 V one.
    auto check = Module<TPelmirLVe8TestModule>(0);
    check->PrepareModule(csCheck);
    std::vector<std::string> excitations;
    for (const auto& test : check->Tests())
        if (const auto* voltage = dynamic_cast<const TExcitationVoltageTest*>(test.get()); voltage != nullptr && voltage->ModuleChIndex() == 2) {
            EXPECT_EQ(voltage->ExcitationSense, esExternal);
            excitations.push_back(QStringLiteral("%1%2").arg(voltage->Reference).arg(voltage->NeedsLoad() ? "L" : "").toStdString());
        }
    EXPECT_EQ(excitations, (std::vector<std::string>{"2.5", "5", "10", "20", "20L"}));
    std::vector<TExcitationMonitoringTest*> checks;
    for (const auto& test : check->Tests())
        if (auto* monitor = dynamic_cast<TExcitationMonitoringTest*>(test.get()); monitor != nullptr && monitor->ModuleChIndex() == 2)
            checks.push_back(monitor);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0]->Name, QStringLiteral("Excitation sense monitoring (240 \u03A9)"));
    EXPECT_EQ(checks[0]->ResistanceMode, instruments::bmResistance240);
    EXPECT_DOUBLE_EQ(checks[0]->MinVal, 216);
    EXPECT_DOUBLE_EQ(checks[1]->ExcitationV, 14);
    EXPECT_EQ(checks[1]->ResistanceMode, instruments::bmHalf);
    EXPECT_EQ(checks[1]->Name, QStringLiteral("Excitation sense monitoring (700 \u03A9)"));
}

} // namespace velmora::families::ethercat::ethercattests
