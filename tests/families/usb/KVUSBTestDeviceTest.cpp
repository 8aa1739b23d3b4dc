// The USB test device's hooks around the engine's steps, run by the engine against the station:
// what the calibrator was told, how long each hook waited, what the board connected and the
// amplifier's internal short.
#include "families/usb/USBStation.h"

#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"

#include <gtest/gtest.h>

namespace velmora::families::usb::usbtests {
namespace {

using namespace velmora::procedure;

TEST_F(USBStation, AnAIDCTestWithThreeReferencesStepsThroughThemAndThenMeasuresTheShortedInput)
{
    const struct {
        const char* Name;
        bool InternalShort;
        bool SkipInternalShort;
        bool ShortInStep3;
    } cases[] = {
        {"internal short", true, false, true},
        {"skipped internal short", true, true, false},
        {"no internal short", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NewDevice();
        TAITest* test = nullptr;
        TUSBTestModule& module = AddModule([&](TUSBTestModule& AModule) {
            test = &AModule.AddAITest(0, 10000, 0, 0.9);
            test->SetTestGroupType(tgAI);
            test->WithShortType(instruments::stNoGnd);
            test->SkipInternalShort = c.SkipInternalShort;
        });
        module.InternalShort = c.InternalShort;
        FDevice->PrepareDevice(csCheck);
        ASSERT_NE(test, nullptr);
        ASSERT_EQ(test->MeasGroup().NumOfMeasurements(), 3);
        RunGroup(tgAI);

        const auto after = Records(QStringLiteral("After"));
        ASSERT_EQ(after.size(), 4u) << "three references and the shorted input";
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(after[std::size_t(step)].Waits, std::vector<std::int64_t>{1000});
            const double reference = test->MeasGroup().SingleMeasurements[std::size_t(step)].Reference;
            EXPECT_TRUE(after[std::size_t(step)].CalibratorCommands.contains(
                QStringLiteral("OUT %1V").arg(reference)))
                << after[std::size_t(step)].CalibratorCommands.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(after[3].Waits, std::vector<std::int64_t>{800});
        EXPECT_TRUE(after[3].CalibratorCommands.contains(QStringLiteral("OUT 0V")))
            << after[3].CalibratorCommands.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(after[3].Shorts.at(0), c.ShortInStep3) << "the internal short during the last step";
        for (int step = 0; step < 3; ++step)
            EXPECT_FALSE(after[std::size_t(step)].Shorts.at(0)) << step;
        EXPECT_FALSE(FStation->Channel(0).Amplifier().Short) << "the short is off after the perform step";
        EXPECT_EQ(test->TestStatus(), tsDone);
        EXPECT_EQ(test->TestResult(), trPass) << "the station's input read what the calibrator gave";
    }
}

} // namespace
} // namespace velmora::families::usb::usbtests
