// What the first EtherCAT family's modules write back into the simulated module through the
// master: the coefficients of the finished adjustment tests by channel and range, as the module's
// dictionary then holds them (the 8-channel module's offsets as float32 counts of a 31-bit full
// scale of 120 V); the adjustment and calibration dates from the injected clock; and the faults: a
// range error before anything is written, a finished test whose reading got no samples (its cells
// keep what the module holds), an entry that does not answer or takes no write, no slave.
#include "TavrenModuleKit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "families/ethercat/TavrenBusModules.h"
#include "families/ethercat/TavrenIEPEModules.h"
#include "families/ethercat/TavrenLVModules.h"
#include "families/ethercat/TavrenSingleChannelModules.h"
#include "families/ethercat/TavrenTestDevice.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ProcedureTestHelpers.h"

#include <gtest/gtest.h>


namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// Finishes ATest as if it had measured through gain AGain and offset AOffset (V): its group then
// computes the gain AGain and the offset -AOffset x 1000.
void FinishWith(TAnalogMeasurementGroupTest& ATest, double AGain, double AOffset)
{
    const auto& points = ATest.MeasGroup().SingleMeasurements;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(points.size()); ++i)
        ATest.FinishMeasurement(i, points[static_cast<std::size_t>(i)].Reference / AGain + AOffset, -1);
    ATest.FinishTest(true);
}

// The 8-channel voltage module's offset counts in mV: counts / (2^31 - 1) x 120 V.
double LVOffsetMillivolts(float ACounts) { return static_cast<double>(ACounts) / 2147483647.0 * 120.0 * 1000.0; }

// Its sub-indices in object 0x8040 + channel.
constexpr std::uint8_t LVOffsetSub = 2;
constexpr std::uint8_t LVSlowGainSub = 3;
constexpr std::uint8_t LVFastGainSub = 4;

class TavrenWriteBack : public proceduretests::ProcedureOptionsFixture {
protected:
    // 15.03.2026 10:00 as the program's clock says.
    const core::TDateTime FNow = 46096.0 + 10.0 / 24;
    core::TScopedNowSource FNowSource{[this] { return FNow; }};
    std::unique_ptr<TTavrenFakeUnit> FUnit = MakeTavrenUnit();
};

TEST_F(TavrenWriteBack, LVStoresSlowGainAndOffsetFrom5000AndFastGainFrom20000)
{
    TTavrenSlave slave(101, QStringLiteral("LV-W"));
    for (std::int32_t ch = 0; ch < 8; ++ch)
        slave.Store(ch, LVSlowGainSub, 1.5f);
    auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave);
    module->PrepareModule(csAdjustment);
    ASSERT_EQ(module->Tests().size(), 16u);
    auto& slow = dynamic_cast<TAITest&>(*module->Tests()[0]);
    auto& fast = dynamic_cast<TAITest&>(*module->Tests()[1]);
    ASSERT_EQ(slow.SampleRate(), 5000);
    ASSERT_EQ(fast.SampleRate(), 20000);
    FinishWith(slow, 1.12, 0.002);
    FinishWith(fast, 1.08, 0.005);
    // Channel 1's tests did not finish: its coefficients stay.
    module->AdjustModule();

    EXPECT_EQ(slave.WriteCount(), 1);
    EXPECT_FLOAT_EQ(slave.Stored(0, LVSlowGainSub), 1.12f);
    EXPECT_NEAR(LVOffsetMillivolts(slave.Stored(0, LVOffsetSub)), -2.0, 1e-5);
    EXPECT_FLOAT_EQ(slave.Stored(0, LVFastGainSub), 1.08f);
    EXPECT_FLOAT_EQ(slave.Stored(1, LVSlowGainSub), 1.5f);
    EXPECT_FLOAT_EQ(slave.Stored(1, LVFastGainSub), 1.0f);
    EXPECT_DOUBLE_EQ(slave.StoredDate(true), FNow);
    EXPECT_DOUBLE_EQ(slave.StoredDate(false), 0);
}

TEST_F(TavrenWriteBack, LV2AndLAStoreOneGainAsSlowAndFastGain)
{
    TTavrenSlave lv2Slave(101, QStringLiteral("LV2-W"));
    auto lv2 = MakeTavrenModule<TTavrenLV2TestModule>(FUnit.get(), &lv2Slave);
    lv2->PrepareModule(csAdjustment);
    FinishWith(dynamic_cast<TAITest&>(*lv2->Tests()[3]), 1.04, -0.001);
    lv2->AdjustModule();
    EXPECT_FLOAT_EQ(lv2Slave.Stored(3, LVSlowGainSub), 1.04f);
    EXPECT_FLOAT_EQ(lv2Slave.Stored(3, LVFastGainSub), 1.04f);
    EXPECT_NEAR(LVOffsetMillivolts(lv2Slave.Stored(3, LVOffsetSub)), 1.0, 1e-5);

    TTavrenSlave laSlave(101, QStringLiteral("LA-W"));
    auto la = MakeTavrenModule<TTavrenLATestModule>(FUnit.get(), &laSlave);
    la->PrepareModule(csAdjustment);
    auto& test = dynamic_cast<TInternalShuntCurrentTest&>(*la->Tests()[5]);
    ASSERT_EQ(test.ModuleChIndex(), 5);
    FinishWith(test, 1.37, 0.01);
    la->AdjustModule();
    EXPECT_FLOAT_EQ(laSlave.Stored(5, LVSlowGainSub), 1.37f);
    EXPECT_FLOAT_EQ(laSlave.Stored(5, LVFastGainSub), 1.37f);
    EXPECT_NEAR(LVOffsetMillivolts(laSlave.Stored(5, LVOffsetSub)), -10.0, 1e-4);
}

TEST_F(TavrenWriteBack, IEPEAndBNCStoreByChannelAndRange)
{
    TTavrenSlave accSlave(108, QStringLiteral("ACC-W"));
    auto acc = MakeTavrenModule<TTavrenACCTestModule>(FUnit.get(), &accSlave);
    acc->PrepareModule(csAdjustment);
    auto& test = dynamic_cast<TAITest&>(*acc->Tests()[2 * 4 + 3]);
    ASSERT_EQ(test.ModuleChIndex(), 2);
    ASSERT_EQ(test.RangeIndex(), 3);
    FinishWith(test, 1.21, 0);
    acc->AdjustModule();
    // Range r's gain at sub-index 8 + 2r of the channel's object.
    for (std::int32_t ch = 0; ch < 8; ++ch)
        for (std::int32_t range = 0; range < 4; ++range)
            EXPECT_FLOAT_EQ(accSlave.Stored(ch, static_cast<std::uint8_t>(8 + 2 * range)),
                            ch == 2 && range == 3 ? 1.21f : 1.0f)
                << ch << " " << range;

    TTavrenSlave bncSlave(161, QStringLiteral("BNC-W"));
    auto bnc = MakeTavrenModule<TTavrenLV1_BNCTestModule>(FUnit.get(), &bncSlave);
    bnc->PrepareModule(csAdjustment);
    FinishWith(dynamic_cast<TAITest&>(*bnc->Tests()[1]), -1.69, 0.0003);
    bnc->AdjustModule();
    // Range r's offset at 12 + 2r, its gain at 13 + 2r.
    EXPECT_FLOAT_EQ(bncSlave.Stored(0, 15), -1.69f);
    EXPECT_FLOAT_EQ(bncSlave.Stored(0, 14), -0.3f);
    EXPECT_FLOAT_EQ(bncSlave.Stored(0, 13), 1.0f);
}

TEST_F(TavrenWriteBack, AFinishedTestOnChannelEightRaisesARangeErrorBeforeAnythingIsWritten)
{
    TTavrenSlave slave(101, QStringLiteral("LV-8"));
    auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave);
    module->PrepareModule(csAdjustment);
    FinishWith(dynamic_cast<TAITest&>(*module->Tests()[0]), 1.1, 0);
    FinishWith(module->AddAITest(0, 5000, 8, 0.98), 1.1, 0);
    EXPECT_THROW(module->AdjustModule(), core::ERangeError);
    EXPECT_EQ(slave.WriteCount(), 0);
    EXPECT_FLOAT_EQ(slave.Stored(0, LVSlowGainSub), 1.0f);
}

// The first test of the kind the module adjusts from (internal-shunt current or analog input) on
// AChannel.
TAnalogMeasurementGroupTest* FirstAdjustedTest(const TDeviceModule& AModule, bool AShunt, std::int32_t AChannel)
{
    for (const auto& single : AModule.Tests()) {
        auto* test = AShunt ? static_cast<TAnalogMeasurementGroupTest*>(dynamic_cast<TInternalShuntCurrentTest*>(single.get()))
                            : dynamic_cast<TAITest*>(single.get());
        if (test != nullptr && test->ModuleChIndex() == AChannel)
            return test;
    }
    return nullptr;
}

template <class TModule>
std::unique_ptr<TTavrenTestModule> MakeAdjusted(devices::TUnitUnderTest* AUnit, TTavrenSlave* ASlave)
{
    return MakeTavrenModule<TModule>(AUnit, ASlave);
}

TEST_F(TavrenWriteBack, AFinishedTestWhoseReadingGotNoSamplesKeepsItsStoredCoefficients)
{
    struct TCase {
        const char* Name;
        std::int32_t DeviceId;
        std::int32_t Channels;
        std::unique_ptr<TTavrenTestModule> (*Make)(devices::TUnitUnderTest*, TTavrenSlave*);
        bool Shunt; // adjusted from internal-shunt current tests
    };
    const TCase cases[] = {
        {"LV", 101, 8, &MakeAdjusted<TTavrenLVTestModule>, false},
        {"LA", 101, 8, &MakeAdjusted<TTavrenLATestModule>, true},
    };
    constexpr float kept = 0.75f;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTavrenSlave slave(c.DeviceId, QStringLiteral("NAN-%1").arg(QLatin1String(c.Name)), c.Channels);
        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(static_cast<std::uint32_t>(c.DeviceId), layout));
        std::unique_ptr<TTavrenTestModule> module = c.Make(FUnit.get(), &slave);
        module->PrepareModule(csAdjustment);
        TAnalogMeasurementGroupTest* starved = FirstAdjustedTest(*module, c.Shunt, 0);
        TAnalogMeasurementGroupTest* measured = FirstAdjustedTest(*module, c.Shunt, 1);
        ASSERT_NE(starved, nullptr);
        ASSERT_NE(measured, nullptr);
        const std::int32_t range = starved->RangeIndex();
        ASSERT_EQ(measured->RangeIndex(), range);
        const std::uint8_t gainSub = platform::station::SimulatedGainSub(layout, range);
        const std::uint8_t offsetSub = platform::station::SimulatedOffsetSub(layout, range);
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            slave.Store(ch, gainSub, kept);
            slave.Store(ch, offsetSub, kept);
        }
        FinishWithoutSamples(*starved, 1.25, 1);
        ASSERT_EQ(starved->TestStatus(), tsDone);
        FinishWith(*measured, 1.25, 0);

        module->AdjustModule();
        EXPECT_EQ(slave.WriteCount(), 1);
        EXPECT_EQ(slave.Stored(0, gainSub), kept);
        EXPECT_EQ(slave.Stored(0, offsetSub), kept);
        EXPECT_FLOAT_EQ(slave.Stored(1, gainSub), 1.25f) << "the other channel is written";
    }
}

TEST_F(TavrenWriteBack, AdjustmentDatesOfTheBusAndCounterModules)
{
    const core::TDateTime old = 45000;
    struct TCase {
        std::int32_t DeviceId;
        bool Dated;
    };
    const TCase cases[] = {{154, true}, {163, false}, {159, true}, {107, false}, {153, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        TTavrenSlave slave(c.DeviceId, QStringLiteral("BUS-%1").arg(c.DeviceId), 1);
        slave.StoreDate(true, old);
        std::unique_ptr<TTavrenTestModule> module;
        switch (c.DeviceId) {
        case 154: module = MakeTavrenModule<TTavrenCAN1TestModule>(FUnit.get(), &slave); break;
        case 163: module = MakeTavrenModule<TTavrenCANFD1TestModule>(FUnit.get(), &slave); break;
        case 159: module = MakeTavrenModule<TTavrenCNT1TestModule>(FUnit.get(), &slave); break;
        case 107: module = MakeTavrenModule<TTavrenCNT4TestModule>(FUnit.get(), &slave); break;
        default: module = MakeTavrenModule<TTavrenAO1TestModule>(FUnit.get(), &slave); break;
        }
        module->PrepareModule(csAdjustment);
        module->AdjustModule();
        EXPECT_DOUBLE_EQ(slave.StoredDate(true), c.Dated ? FNow : old);
        module->FixCalibrationDate();
        EXPECT_DOUBLE_EQ(slave.StoredDate(false), FNow);
        EXPECT_DOUBLE_EQ(slave.StoredDate(true), c.Dated ? FNow : old);
    }
}

TEST_F(TavrenWriteBack, FailedTransfersRaiseAndAModuleWithoutSlaveWritesNothing)
{
    {
        TTavrenSlave slave(101, QStringLiteral("LV-R"));
        auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave);
        module->PrepareModule(csAdjustment);
        FinishWith(dynamic_cast<TAITest&>(*module->Tests()[0]), 1.1, 0);
        // A read that is not answered: nothing is written back.
        slave.SetReadFails(true);
        EXPECT_THROW(module->AdjustModule(), ETavrenCalibError);
        EXPECT_THROW(module->FixCalibrationDate(), ETavrenCalibError);
        EXPECT_EQ(slave.WriteCount(), 0);
        EXPECT_FLOAT_EQ(slave.Stored(0, LVSlowGainSub), 1.0f);
        // A write the module refuses raises, naming it.
        slave.SetReadFails(false);
        slave.SetWriteFails(true);
        try {
            module->AdjustModule();
            FAIL() << "no exception";
        } catch (const ETavrenCalibError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("0x8020:5"))) << e.Message().toStdString();
        }
    }
    {
        // The slave keeps the coefficients of another module type.
        TTavrenSlave slave(108, QStringLiteral("LV-T"));
        auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &slave);
        EXPECT_THROW(module->AdjustModule(), ETavrenCalibError);
        EXPECT_EQ(slave.WriteCount(), 0);
    }
    auto module = MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), nullptr);
    try {
        module->AdjustModule();
        FAIL() << "no exception";
    } catch (const ETavrenCalibError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No EtherCAT slave: nothing written."));
    }
}

TEST_F(TavrenWriteBack, TheDeviceWritesEveryEnabledModuleAndStopsAtAFailure)
{
    TTavrenSlave first(101, QStringLiteral("DEV-1"));
    TTavrenSlave second(108, QStringLiteral("DEV-2"));
    TTavrenTestDevice device(FUnit.get());
    auto& lv = device.AddModule(MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &first));
    auto& acc = device.AddModule(MakeTavrenModule<TTavrenACCTestModule>(FUnit.get(), &second));
    lv.SetEnabled(true);
    acc.SetEnabled(true);
    device.EnabledModules() = {&lv, &acc};
    device.AdjustDevice();
    EXPECT_EQ(first.WriteCount(), 1);
    EXPECT_EQ(second.WriteCount(), 1);
    device.FixCalibrationDate();
    EXPECT_DOUBLE_EQ(second.StoredDate(false), FNow);

    EXPECT_EQ(second.WriteCount(), 2);

    first.SetWriteFails(true);
    EXPECT_THROW(device.AdjustDevice(), ETavrenCalibError);
    EXPECT_EQ(second.WriteCount(), 2); // the second module is not reached
}

TEST_F(TavrenWriteBack, ADeviceCountsTheDAQChannelsOfItsEnabledModulesOnly)
{
    TTavrenTestDevice empty(FUnit.get());
    EXPECT_EQ(empty.GetNoOfAIChannels(), 0);
    EXPECT_FALSE(empty.AlwaysNeedsCalibratedDevice());
    EXPECT_TRUE(empty.GetNeedsGroundedCalibrator());

    TTavrenSlave lvSlave(101, QStringLiteral("CNT-LV"));
    TTavrenSlave hvSlave(152, QStringLiteral("CNT-HV"));
    TTavrenTestDevice device(FUnit.get());
    auto& lv = device.AddModule(MakeTavrenModule<TTavrenLVTestModule>(FUnit.get(), &lvSlave));
    auto& hv = device.AddModule(MakeTavrenModule<TTavrenHV1TestModule>(FUnit.get(), &hvSlave));
    lv.InitModuleChannels();
    hv.InitModuleChannels();
    hv.SetNeedsCalibratedDevice(true);
    device.EnabledModules() = {&lv};
    EXPECT_EQ(device.GetNoOfAIChannels(), 8);
    EXPECT_FALSE(device.AlwaysNeedsCalibratedDevice());
    device.EnabledModules() = {&lv, &hv};
    EXPECT_EQ(device.GetNoOfAIChannels(), 9);
    EXPECT_TRUE(device.AlwaysNeedsCalibratedDevice());
    EXPECT_FALSE(device.GetNeedsGroundedCalibrator()) << "the HV module needs no grounded output";
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
