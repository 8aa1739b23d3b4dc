// The eight-channel IEPE module's road on the station: each range of each input reads through its
// own hidden error and its range's gain and offset in the channel object the simulated module keeps,
// so the adjustment's gains land in the adjustment windows, the check passes after it, and a range
// whose entry is corrupted afterwards fails exactly there.
#include "TavrenStation.h"

#include "families/ethercat/TavrenIEPEModules.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

class TavrenACCRoad : public TavrenStation {
protected:
    void SetUp() override
    {
        TavrenStation::SetUp();
        if (HasFatalFailure())
            return;
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            platform::station::TStationChannel& input = FStation->Channel(ch);
            platform::station::TStationAmplifierModel model = input.Model();
            model.Ranges = {10, 5, 1, 0.2};
            input.SetModel(model);
            // The raw paths read 16 to 19 % low with a small offset, different per range.
            for (std::int32_t range = 0; range < 4; ++range)
                input.SetRangeError(range, -0.16 - 0.01 * range, 0.0001 * (range + 1) * (ch + 1));
        }
        FollowModuleCoefficients(2);
    }
    std::int32_t SlaveDeviceId() const override { return 108; }
    std::int32_t SlaveChannels() const override { return 2; }

    // One run of the AI group on a new device with the module; the worst result per channel and
    // range.
    std::map<std::pair<std::int32_t, std::int32_t>, TTestResult> RunAI(TCalibrationStep AStep)
    {
        NewDevice();
        auto module = std::make_unique<TTavrenACCTestModule>(FUnit.get());
        module->SetInterfaceSlave(FSlave->Slave);
        module->SetModuleName(QStringLiteral("ACC"));
        TDeviceModule& added = FDevice->AddModule(std::move(module));
        FDevice->PrepareDevice(AStep);
        RunGroup(tgAI);
        std::map<std::pair<std::int32_t, std::int32_t>, TTestResult> results;
        for (const auto& test : added.Tests()) {
            const auto* ai = dynamic_cast<const TAITest*>(test.get());
            if (ai == nullptr)
                continue;
            EXPECT_EQ(test->TestStatus(), tsDone);
            TTestResult& worst = results[{ai->ModuleChIndex(), ai->RangeIndex()}];
            if (test->TestResult() == trFail || worst == trNone)
                worst = test->TestResult();
        }
        if (AStep == csAdjustment)
            FDevice->AdjustDevice();
        return results;
    }
};

TEST_F(TavrenACCRoad, EachRangeIsAdjustedThroughItsOwnEntryAndACorruptedEntryFailsOnlyItsRange)
{
    const auto adjusted = RunAI(csAdjustment);
    ASSERT_EQ(adjusted.size(), 8u);
    for (const auto& [key, result] : adjusted)
        EXPECT_NE(result, trFail) << "the gain lies in the window of channel " << key.first << " range " << key.second;
    for (std::int32_t range = 0; range < 4; ++range)
        EXPECT_NEAR(FSlave->Stored(1, FSlave->GainSub(range)), 1 / (0.84 - 0.01 * range), 1e-3) << range;

    const auto checked = RunAI(csCheck);
    ASSERT_EQ(checked.size(), 8u);
    for (const auto& [key, result] : checked)
        EXPECT_NE(result, trFail) << "channel " << key.first << " range " << key.second;

    FSlave->Store(1, FSlave->GainSub(2), FSlave->Stored(1, FSlave->GainSub(2)) * 1.01f);
    const auto faulty = RunAI(csCheck);
    for (const auto& [key, result] : faulty)
        EXPECT_EQ(result == trFail, key == std::make_pair(1, 2)) << "channel " << key.first << " range " << key.second;
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
