// The single box's supply-voltage step against the station: the board's 12 V supply mode on the
// test's channel, the multimeter's reading judged at 12 V +- 1 V with the multimeter's
// uncertainty, the channel's excitation set to 0 V, and the board back to no mode.
#include "families/usb/Maro43Module.h"
#include "families/usb/USBStation.h"

#include "instruments/multimeters/Multimeter.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace velmora::families::usb::usbtests {
namespace {

using namespace velmora::procedure;

TEST_F(USBStation, Maro43SupplyVoltageStepReadsTheMultimeterOnTheTestsChannel)
{
    TMaro43Module module(FUnit.get());
    module.InitModuleChannels();
    auto& test = module.AddTest(std::make_unique<TMaro43SupplyVoltageTest>());
    test.SetModuleChIndex(2);
    test.InitAbsRelTest(12, 0, 1);
    // The station's multimeter sees the calibrator's terminals in this board mode: the calibrator
    // stands in for the supply line.
    FDevices.SigGen()->SetVoltage(12.3);
    FDevices.SigGen()->EnterOperateMode();
    Marokin().SetExcitation(2, 10, QStringLiteral("V"));
    Marokin().UpdateAmplifier(2);
    ASSERT_DOUBLE_EQ(FStation->Channel(2).Amplifier().Excitation, 10);

    ASSERT_TRUE(module.FindCurrentTest(test, 0));
    module.PrepareCurrentTest();
    EXPECT_TRUE(module.PerformCurrentTest());
    module.FinishCurrentTest();

    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_NEAR(test.MeasuredValue, 12.3, 0.001);
    EXPECT_EQ(test.TestResult(), trPass);
    // The multimeter's own figure for that reading (the station's meter has none: NaN).
    const double meterUncertainty = FDevices.Multimeter()->LastUncertainty();
    EXPECT_TRUE(std::isnan(meterUncertainty) ? std::isnan(test.Uncertainty())
                                             : test.Uncertainty() == meterUncertainty);
    EXPECT_DOUBLE_EQ(FStation->Channel(2).Amplifier().Excitation, 0);
    EXPECT_EQ(FDevices.TestBoard()->GetMode(), instruments::tbmNone);

    // A channel beyond the module's eight.
    auto& beyond = module.AddTest(std::make_unique<TMaro43SupplyVoltageTest>());
    beyond.SetModuleChIndex(8);
    beyond.InitAbsRelTest(12, 0, 1);
    ASSERT_TRUE(module.FindCurrentTest(beyond, 0));
    module.PrepareCurrentTest();
    EXPECT_THROW(module.PerformCurrentTest(), std::out_of_range);
}

} // namespace
} // namespace velmora::families::usb::usbtests
