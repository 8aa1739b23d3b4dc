// The LV module's road on the station: its inputs read through hidden errors and the coefficients
// the simulated module holds in its dictionary, so an AI check fails before the adjustment, passes
// after it because of what the adjustment wrote through the master, and a gain corrupted in the
// module afterwards fails exactly its channel.
#include "TavrenStation.h"

#include "families/ethercat/TavrenLVModules.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

class TavrenLVRoad : public TavrenStation {
protected:
    void SetUp() override
    {
        TavrenStation::SetUp();
        if (HasFatalFailure())
            return;
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            platform::station::TStationChannel& input = FStation->Channel(ch);
            platform::station::TStationAmplifierModel model = input.Model();
            model.Ranges = {100};
            input.SetModel(model);
            platform::station::TStationChannelErrors errors = input.Errors();
            errors.GainError = -0.12 + 0.02 * ch; // the raw inputs read 12 % and 10 % low
            errors.Offset = 0.015;
            input.SetErrors(errors);
        }
        FollowModuleCoefficients(2);
    }
    std::int32_t SlaveChannels() const override { return 2; }

    // One run of the AI group on a new device with the LV module; the worst result per channel.
    std::map<std::int32_t, TTestResult> RunAI(TCalibrationStep AStep)
    {
        NewDevice();
        auto module = std::make_unique<TTavrenLVTestModule>(FUnit.get());
        module->SetInterfaceSlave(FSlave->Slave);
        module->SetModuleName(QStringLiteral("LV"));
        TDeviceModule& added = FDevice->AddModule(std::move(module));
        FDevice->PrepareDevice(AStep);
        RunGroup(tgAI);
        std::map<std::int32_t, TTestResult> results;
        for (const auto& test : added.Tests()) {
            if (dynamic_cast<const TAITest*>(test.get()) == nullptr)
                continue;
            EXPECT_EQ(test->TestStatus(), tsDone) << test->ModuleChIndex();
            TTestResult& worst = results[test->ModuleChIndex()];
            if (test->TestResult() == trFail || worst == trNone)
                worst = test->TestResult();
        }
        if (AStep == csAdjustment)
            FDevice->AdjustDevice();
        return results;
    }
};

TEST_F(TavrenLVRoad, TheCheckPassesBecauseOfWhatTheAdjustmentWroteAndACorruptedGainFailsItsChannel)
{
    const auto before = RunAI(csCheck);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before.at(0), trFail);
    EXPECT_EQ(before.at(1), trFail);

    RunAI(csAdjustment);
    EXPECT_EQ(FSlave->WriteCount(), 1);
    EXPECT_NEAR(FSlave->Stored(0, FSlave->GainSub()), 1 / 0.88, 1e-4);
    EXPECT_NEAR(FSlave->Stored(1, FSlave->GainSub()), 1 / 0.90, 1e-4);

    const auto after = RunAI(csCheck);
    EXPECT_NE(after.at(0), trFail);
    EXPECT_NE(after.at(1), trFail);

    FSlave->Store(1, FSlave->GainSub(), FSlave->Stored(1, FSlave->GainSub()) * 1.01f);
    const auto faulty = RunAI(csCheck);
    EXPECT_NE(faulty.at(0), trFail);
    EXPECT_EQ(faulty.at(1), trFail);
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
