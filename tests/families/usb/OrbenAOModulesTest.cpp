// The analog-output rack modules: their output channels, the adjustment and check plans written
// out by hand, the gain-over-sample-rate check that builds nothing, and the DAC factors the
// adjustment stores.
#include "families/usb/OrbenAOModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/ProcedureTestHelpers.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// One line per test: rate, reference, relative and absolute error, output channel.
QStringList OrbenAOListing(const TDeviceModule& AModule)
{
    QStringList lines;
    for (const auto& item : AModule.Tests()) {
        const auto* test = dynamic_cast<const TAOTest*>(item.get());
        if (test == nullptr) {
            // A test of another kind still takes a line, so a plan that holds one fails the list
            // comparison instead of losing the entry unnoticed.
            lines << QStringLiteral("not an AO test");
            continue;
        }
        const TAnalogMeasGroup& group = test->MeasGroup();
        // QString::arg prints these doubles without trailing zeros, so a reference of 8.0 reads 8
        // in the list; the hand-written expectations must use the same spelling.
        lines << QStringLiteral("AO %1 %2 %3 %4 ch%5")
                     .arg(test->Samplerate)
                     .arg(group.Reference)
                     .arg(group.RelErr)
                     .arg(group.AbsErr)
                     .arg(test->ModuleChIndex());
    }
    return lines;
}

// The channel and plan tests build their modules with a null unit and do without Rack(). The two
// write-back tests need the station, because there the results land in an amplifier record.
class OrbenAOModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // The station goes before the base fixture's tear-down runs. Left to the member's
        // destructor, it would outlive that call. Modules made in a test body are locals and are
        // already gone here.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // The rack with an eight-output module (type 7) in slot 3 and a single output (type 40) in
    // slot 4.
    usbtests::TUSBRackAmplStation& Rack()
    {
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{3, usbtests::USBRackModule(7, 0, 1)}, {4, usbtests::USBRackModule(40, 0, 2)}};
        // Call Rack() once per test: the new station is fully built before the assignment releases
        // an earlier one, so a second call would have two alive at the same time.
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        return *FRack;
    }
    devices::TKVAmplStatusStruc& Record(std::int32_t ASlot)
    {
        // Rack() must have run first, since FRack is null until then. The result is a reference,
        // not a copy, so a test reads through it what StoreAdjustmentResults wrote.
        return *FRack->AmplBus()->MasterAmplList()[static_cast<std::size_t>(ASlot)]->AmplStrucPtr();
    }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

TEST_F(OrbenAOModulesTest, OutputChannelsUseTheirBoardChannels)
{
    TOrbenAOModule eight(nullptr);
    // Module index 2 and offset 4 differ from the values expected below, which shows that the
    // offset is only passed on and that neither one shifts the board channel: output 5 stays on
    // board channel 5.
    eight.SetModuleIndex(2);
    eight.ChannelOffsets().SetAOCount(4);
    eight.InitModuleChannels();
    ASSERT_EQ(eight.ModuleChannels().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const TModuleChannel& channel = *eight.ModuleChannels()[i];
        EXPECT_EQ(channel.ChannelType(), mctAO) << i;
        EXPECT_EQ(channel.ChannelIndex(), static_cast<std::int32_t>(i));
        EXPECT_EQ(channel.ChannelOffset(), 4);
        EXPECT_EQ(channel.TestBoardChIdx(), static_cast<std::int32_t>(i));
        EXPECT_EQ(channel.AmplIndex(), -1);
    }
    EXPECT_EQ(eight.ModuleChannels()[5]->TestBoardChIdx(), 5);
    EXPECT_TRUE(eight.SkipPassInitialization());
    EXPECT_FALSE(eight.HasIncreasedAccuracy());
    EXPECT_EQ(eight.MainRange(), QStringLiteral("/"));
    EXPECT_EQ(eight.GetRangeName(3), QStringLiteral("/"));
    EXPECT_EQ(eight.GetRangeCount(), 0);

    // The expected board channel is the module index modulo 4: 11 gives 3, 8 gives 0 and 2 stays
    // 2.
    const struct {
        std::int32_t Slot;
        std::int32_t BoardChannel;
    } singles[] = {{11, 3}, {8, 0}, {2, 2}};
    for (const auto& c : singles) {
        SCOPED_TRACE(c.Slot);
        TOrbenAO1Module single(nullptr);
        single.SetModuleIndex(c.Slot);
        single.ChannelOffsets().SetAOCount(1);
        single.InitModuleChannels();
        ASSERT_EQ(single.ModuleChannels().size(), 1u);
        const TModuleChannel& channel = *single.ModuleChannels().front();
        EXPECT_EQ(channel.ChannelType(), mctAO);
        EXPECT_EQ(channel.ChannelIndex(), 0);
        EXPECT_EQ(channel.ChannelOffset(), 1);
        EXPECT_EQ(channel.TestBoardChIdx(), c.BoardChannel);
        EXPECT_EQ(channel.AmplIndex(), -1);
        EXPECT_TRUE(single.SkipPassInitialization());
    }
}

TEST_F(OrbenAOModulesTest, EightOutputPlans)
{
    QStringList adjustment;
    // Both rates of one output come before the next output, which makes 16 lines; the list
    // comparison checks this order too.
    for (int c = 0; c < 8; ++c)
        adjustment << QStringLiteral("AO 10000 8 0 0 ch%1").arg(c) << QStringLiteral("AO 80000 8 0 0 ch%1").arg(c);
    TOrbenAOModule adjusted(nullptr);
    adjusted.PrepareModule(csAdjustment);
    EXPECT_EQ(OrbenAOListing(adjusted), adjustment);
    EXPECT_EQ(adjusted.ProcedureVersion(), QStringLiteral("4.0"));

    // The limits are text because they are pasted into the expected lines. With increased accuracy
    // the first line reads "AO 20000 9.9 0.05 0.003 ch0".
    const struct {
        bool Increased;
        const char* Relative;
        const char* Absolute;
    } cases[] = {{true, "0.05", "0.003"}, {false, "0.1", "0.02"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Increased);
        QStringList check;
        for (int ch = 0; ch < 8; ++ch)
            for (const char* rate : {"20000", "80000"})
                check << QStringLiteral("AO %1 9.9 %2 %3 ch%4").arg(rate, c.Relative, c.Absolute).arg(ch);
        TOrbenAOModule module(nullptr);
        // The accuracy has to be set before PrepareModule, which picks the error limits while it
        // builds the tests.
        module.SetHasIncreasedAccuracy(c.Increased);
        module.PrepareModule(csCheck);
        EXPECT_EQ(OrbenAOListing(module), check);
        EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("4.1"));
    }

    // The gain-over-sample-rate check has no tests for outputs.
    FOptions.SetSpecialCheck(core::scGainOverSamplerate);
    TOrbenAOModule sr(nullptr);
    sr.PrepareModule(csCheck);
    EXPECT_TRUE(sr.Tests().empty());
}

TEST_F(OrbenAOModulesTest, SingleOutputPlans)
{
    TOrbenAO1Module adjusted(nullptr);
    adjusted.PrepareModule(csAdjustment);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(OrbenAOListing(adjusted), (QStringList{"AO 10000 8 0 0 ch0", "AO 80000 8 0 0 ch0"}));
    EXPECT_EQ(adjusted.ProcedureVersion(), QStringLiteral("1.0"));

    TOrbenAO1Module checked(nullptr);
    // The placeholder version proves that PrepareModule writes "1.0" itself; without it, a version
    // already present in a new module would pass as well.
    checked.SetProcedureVersion(QStringLiteral("x"));
    checked.PrepareModule(csCheck);
    EXPECT_EQ(OrbenAOListing(checked), (QStringList{"AO 20000 9.9 0.1 0.02 ch0", "AO 80000 9.9 0.1 0.02 ch0"}));
    EXPECT_EQ(checked.ProcedureVersion(), QStringLiteral("1.0"));

    // The single output leaves the limits it is asked for as they are.
    double relative = 7;
    double absolute = 8;
    // The starting values 7 and 8 match none of the plan's limits, so any write through the
    // references would show.
    checked.RangeLimit(0, false, relative, absolute);
    EXPECT_EQ(relative, 7);
    EXPECT_EQ(absolute, 8);
}

// Finishes the AO test with the output's gain and offset (mV): the DAC reads back reference / gain
// shifted by -offset / 1000 V.
void OrbenAOFinish(TAOTest& ATest, double AGain, double AOffsetMV)
{
    // This inverts the calibration line reference = gain x (reading + offset / 1000). With
    // reference 8, gain 0.998 and offset 2.5 mV the reading is 8.01603 - 0.0025 = 8.01353, from
    // which the write-back must recover both numbers.
    auto& points = ATest.MeasGroup().SingleMeasurements;
    for (auto& point : points)
        point.MeasuredValue = point.Reference / AGain - AOffsetMV / 1000;
    ATest.SetTestStatus(tsDone);
}

TEST_F(OrbenAOModulesTest, AdjustmentStoresTheDACFactorsOfEachOutput)
{
    usbtests::TUSBRackAmplStation& rack = Rack();
    auto eight = rack.NewModule<TOrbenAOModule>(3);
    devices::TKVAmplStatusStruc& record = Record(3);
    // The 9 marks untouched entries: no expected factor or offset comes near it, so a 9 after the
    // write-back means that nothing was stored there.
    record.ExDACSlowFactor.fill(9);
    record.ExDACSlowOffset.fill(9);
    record.ExDACFastFactor.fill(9);
    record.ExDACFastOffset.fill(9);

    // rate, channel, gain, offset in mV, finished
    const struct {
        std::int32_t Rate;
        std::int32_t Channel;
        double Gain;
        double OffsetMV;
        bool Done;
    } tests[] = {
        {80000, 3, 0.998, 2.5, true},
        {10000, 3, 1.004, -1.5, true},
        {10000, 6, 1.002, 4.0, true},
        {80000, 6, 1.1, 7.0, false}, // not finished: channel 6's fast fields stay
    };
    for (const auto& t : tests) {
        TAOTest& test = eight->AddAOTest(t.Rate, 8.0, 0, 0, t.Channel);
        if (t.Done)
            OrbenAOFinish(test, t.Gain, t.OffsetMV);
    }
    eight->StoreAdjustmentResults();
    EXPECT_FLOAT_EQ(record.ExDACFastFactor[3], 0.998f);
    // The offset is stored in volts with its sign reversed: 2.5 mV becomes -0.0025, and -1.5 mV
    // becomes 0.0015. The gain is stored as it is. Tests at 80000 fill the fast fields, those at
    // 10000 the slow ones.
    EXPECT_FLOAT_EQ(record.ExDACFastOffset[3], -0.0025f);
    EXPECT_FLOAT_EQ(record.ExDACSlowFactor[3], 1.004f);
    EXPECT_FLOAT_EQ(record.ExDACSlowOffset[3], 0.0015f);
    EXPECT_FLOAT_EQ(record.ExDACSlowFactor[6], 1.002f);
    EXPECT_FLOAT_EQ(record.ExDACSlowOffset[6], -0.004f);
    EXPECT_EQ(record.ExDACFastFactor[6], 9);
    EXPECT_EQ(record.ExDACFastOffset[6], 9);
    // Output 0 had no test at all, so its entry must keep the 9 too.
    EXPECT_EQ(record.ExDACSlowFactor[0], 9);

    // The single output: its two-entry fields.
    auto single = rack.NewModule<TOrbenAO1Module>(4);
    devices::TKVAmplStatusStruc& one = Record(4);
    OrbenAOFinish(single->AddAOTest(10000, 8.0, 0, 0, 0), 0.999, 1.0);
    // The output number selects the entry even for the module with one output, so number 1 lands
    // in the second entry of the fast fields.
    OrbenAOFinish(single->AddAOTest(80000, 8.0, 0, 0, 1), 1.001, -2.0);
    single->StoreAdjustmentResults();
    EXPECT_FLOAT_EQ(one.DACSlowFactor[0], 0.999f);
    EXPECT_FLOAT_EQ(one.DACSlowOffset[0], -0.001f);
    EXPECT_FLOAT_EQ(one.DACFastFactor[1], 1.001f);
    EXPECT_FLOAT_EQ(one.DACFastOffset[1], 0.002f);
}

TEST_F(OrbenAOModulesTest, AnOutputOutsideTheFieldsIsARangeError)
{
    usbtests::TUSBRackAmplStation& rack = Rack();
    auto eight = rack.NewModule<TOrbenAOModule>(3);
    // Output 8 is the first beyond entries 0 to 7. Adding the test is accepted; the error comes
    // from the write-back, and the test must be finished because unfinished ones are passed over.
    OrbenAOFinish(eight->AddAOTest(10000, 8.0, 0, 0, 8), 1.0, 0);
    EXPECT_THROW(eight->StoreAdjustmentResults(), core::ERangeError);

    auto single = rack.NewModule<TOrbenAO1Module>(4);
    // These fields have two entries, so 2 is the first number outside them.
    OrbenAOFinish(single->AddAOTest(10000, 8.0, 0, 0, 2), 1.0, 0);
    EXPECT_THROW(single->StoreAdjustmentResults(), core::ERangeError);
}

} // namespace
} // namespace velmora::families::usb
