// The family's own steps of the module base against the station's DAQ application: the retransmit
// counter found by either spelling and rounded, and what a missing tacho or MEMS channel ends in
// when the operator cancels.
#include "TavrenStation.h"

#include "families/ethercat/TavrenModuleRoutines.h"

#include "platform/daqapp/MarokinAutomation.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/TestKindsUnit.h"

#include <gtest/gtest.h>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// Fixture for running one module test step against the simulated application. A test builds its
// module through AddModule, prepares the device, adds whatever channels the step should find, and
// then calls Perform. The questions the step raises collect in FDialogs, so an empty list shows
// that every lookup succeeded unaided.
class TavrenRoutines : public TavrenStation {
protected:
    // A channel of the module (by its serial number) in AGroup of the application, in use, reading
    // AValue throughout.
    void AddAppChannel(std::int32_t AGroup, const QString& AName, double AValue)
    {
        // ASSERT_TRUE leaves only this helper, which must therefore return void; the calling test
        // carries on without the channel.
        const platform::station::TSimulatedMarokinPtr app = FStation->App();
        ASSERT_TRUE(app);
        // The serial number is read from FSlave at the time of the call, so the device must exist
        // before a channel is added for it.
        platform::station::TSimulatedChannelPtr channel = app->AddChannel(AGroup, AName, FSlave->Slave->DeviceSerialNumber());
        channel->SetUsed(true);
        // With every sample equal, a mean over any stretch and the newest value are both AValue,
        // so expected results don't depend on which samples a step reads.
        channel->SetScriptedSamples(std::vector<double>(20000, AValue));
    }
    // Prepares the device and runs the perform step of ATest once.
    bool Perform(TTavrenStationModule& AModule, TSingleTest& ATest)
    {
        // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function
        // returning bool. A failed lookup is recorded and the perform step still runs.
        EXPECT_TRUE(AModule.FindCurrentTest(ATest, 0));
        return AModule.PerformCurrentTest();
    }
};

TEST_F(TavrenRoutines, TheRetransmitCounterIsFoundByEitherSpellingAndRoundedHalvesToEven)
{
    // The two means pin the rounding together: rounding halves up would turn 0.5 into 1, while
    // truncating would turn 1.5 into 1. Only halves-to-even gives 0 and 2. The counts also cover
    // both verdicts, since 0 must not fail the test and 2 must.
    const struct {
        const char* Name;
        double Mean;
        std::int32_t Count;
        bool Fails;
    } cases[] = {
        {"Retransmited Samples", 0.5, 0, false},
        {"Retransmitted Samples", 1.5, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NewDevice();
        TECATRetransmitTest* test = nullptr;
        TTavrenStationModule& module =
            AddModule([&](TTavrenStationModule& AModule) { test = &AModule.AddECATRetransmitTest(10000, 5000); });
        FDevice->PrepareDevice(csCheck);
        AddAppChannel(RetransmitChannelGroup, QString::fromLatin1(c.Name), c.Mean);
        Marokin().MeasureMode();
        // True is expected for both rows: a count that fails the test is still a step that was
        // carried out, and the verdict shows only in TestResult.
        EXPECT_TRUE(Perform(module, *test));
        EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(test->RetransmittedSamplesCount, c.Count);
        EXPECT_EQ(test->TestStatus(), tsDone);
        EXPECT_EQ(test->TestResult() == trFail, c.Fails);
        // Leaves measure mode so that the next pass does not add its channel while the application
        // is still measuring.
        Marokin().ChSetupMode();
    }
}

// No channel is added, so the lookup asks once, is cancelled, and the step then throws. The
// missing tacho and angle channels below end differently: those steps finish with trFail and no
// exception.
TEST_F(TavrenRoutines, CancelOnAMissingRetransmitChannelEndsInTheMeanValueCallsError)
{
    TECATRetransmitTest* test = nullptr;
    TTavrenStationModule& module =
        AddModule([&](TTavrenStationModule& AModule) { test = &AModule.AddECATRetransmitTest(10000, 5000); });
    FDevice->PrepareDevice(csCheck);
    Marokin().MeasureMode();
    // Called directly instead of through Perform, so that a failed lookup stops the test before
    // the exception check.
    ASSERT_TRUE(module.FindCurrentTest(*test, 0));
    try {
        module.PerformCurrentTest();
        // Reached only if nothing was thrown; without it a normal return would slip past the
        // message check in the handler.
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Channel is not assigned."))) << e.Message().toStdString();
    }
    EXPECT_EQ(FDialogs, QStringList{QStringLiteral("Retransmit channel not found.")});
    EXPECT_EQ(FDialogDetails[0], DialogDetail(core::mtWarning, core::TMsgDlgButtons{core::mbRetry, core::mbCancel},
                                              core::mrCancel, core::sfAlert));
    EXPECT_NE(test->TestStatus(), tsDone);
}

TEST_F(TavrenRoutines, CancelOnAMissingTachoChannelFailsTheTestInsteadOfAskingAgain)
{
    // The limits are set before the unique_ptr in the callback takes ownership; later checks use
    // the reference AddTest returns.
    auto* raw = new TTachoInputTest();
    raw->TestFrequency = 100;
    raw->MaxPeriodRelErr = 1;
    TTachoInputTest* test = nullptr;
    TTavrenStationModule& module = AddModule([&](TTavrenStationModule& AModule) {
        test = &AModule.AddTest(std::unique_ptr<TTachoInputTest>(raw));
    });
    FDevice->PrepareDevice(csCheck);
    // An operator who keeps cancelling: the channel would turn up after the tenth question.
    core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons& AButtons,
                                      core::TModalResult ADefault, core::TSoundFile ASound) {
        FDialogs << AMessage;
        FDialogDetails << DialogDetail(AType, AButtons, ADefault, ASound);
        if (FDialogs.size() == 10)
            AddAppChannel(platform::daqapp::cgMath, QStringLiteral("TachoPeriodMath"), 0.01);
        return ADefault;
    });
    Marokin().MeasureMode();
    EXPECT_TRUE(Perform(module, *test));
    // ASSERT, because the checks after it index the first entry.
    ASSERT_EQ(FDialogs.size(), 1) << "Cancel ends the lookup";
    EXPECT_EQ(FDialogs[0], QStringLiteral("\"TachoPeriodMath\" channel not found."));
    EXPECT_EQ(FDialogDetails[0], DialogDetail(core::mtWarning, core::TMsgDlgButtons{core::mbRetry, core::mbCancel},
                                              core::mrCancel, core::sfAlarm));
    EXPECT_EQ(test->TestStatus(), tsDone);
    EXPECT_EQ(test->TestResult(), trFail);
    EXPECT_FALSE(test->TachoPass);
}

TEST_F(TavrenRoutines, CancelOnAMissingAngleChannelFailsTheStepWithoutAValue)
{
    TMEMSAngleTest* test = nullptr;
    TTavrenStationModule& module = AddModule(
        [&](TTavrenStationModule& AModule) { test = &AModule.AddMEMSAngleTest(0, 1000, 1, zmZeroOnly, 0.5); });
    FDevice->PrepareDevice(csCheck);
    ASSERT_NE(test, nullptr);
    // One measurement is expected from zmZeroOnly, so index 0 below is the whole group.
    ASSERT_EQ(test->MeasGroup().NumOfMeasurements(), 1);
    Marokin().MeasureMode();
    EXPECT_TRUE(Perform(module, *test));
    EXPECT_EQ(FDialogs, QStringList{QStringLiteral("\"roll/pitch/yaw\" channel not found.")})
        << "no orientation prompt for the pitch axis";
    EXPECT_EQ(test->TestStatus(), tsDone);
    EXPECT_EQ(test->TestResult(), trFail);
    EXPECT_EQ(test->MeasGroup().SingleMeasurements[0].Pass, trNone) << "no angle was recorded";

    // With the channel the angle is its newest value.
    NewDevice();
    TMEMSAngleTest* found = nullptr;
    TTavrenStationModule& second = AddModule(
        [&](TTavrenStationModule& AModule) { found = &AModule.AddMEMSAngleTest(0, 1000, 1, zmZeroOnly, 0.5); });
    FDevice->PrepareDevice(csCheck);
    AddAppChannel(platform::daqapp::cgMath, QStringLiteral("pitch"), 0.02);
    EXPECT_TRUE(Perform(second, *found));
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_NEAR(found->MeasGroup().SingleMeasurements[0].MeasuredValue, 0.02, 1e-9);
    EXPECT_DOUBLE_EQ(found->MeasGroup().SingleMeasurements[0].Uncertainty, 0.05) << "the pitch axis's angle uncertainty";
    // Checks only that the point received a verdict, not which one; trNone is what the cancelled
    // run above leaves behind.
    EXPECT_NE(found->MeasGroup().SingleMeasurements[0].Pass, trNone);
    EXPECT_EQ(found->TestStatus(), tsDone);
}

TEST_F(TavrenRoutines, TheAngleChannelIsFoundInTheWholeChannelCollection)
{
    // Not only among the math channels: here the counter group carries it.
    TMEMSAngleTest* counted = nullptr;
    TTavrenStationModule& third = AddModule(
        [&](TTavrenStationModule& AModule) { counted = &AModule.AddMEMSAngleTest(0, 1000, 1, zmZeroOnly, 0.5); });
    FDevice->PrepareDevice(csCheck);
    // The negative value also shows that the sign survives into MeasuredValue.
    AddAppChannel(platform::daqapp::cgCounter, QStringLiteral("pitch"), -0.03);
    EXPECT_TRUE(Perform(third, *counted));
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_NEAR(counted->MeasGroup().SingleMeasurements[0].MeasuredValue, -0.03, 1e-9);
}

TEST_F(TavrenRoutines, AnAccelerationPointCarriesItsReferencesUncertainty)
{
    TMEMSTest* test = nullptr;
    TTavrenStationModule& module =
        AddModule([&](TTavrenStationModule& AModule) { test = &AModule.AddMEMSTest(0, 1000, 2, zmZeroOnly); });
    FDevice->PrepareDevice(csCheck);
    ASSERT_NE(test, nullptr);
    ASSERT_GE(test->MeasGroup().NumOfMeasurements(), 1);
    // The uncertainty depends on the reference, so the 0.002 expected at the end holds only if the
    // first point is the 0 g one.
    ASSERT_EQ(test->MeasGroup().SingleMeasurements[0].Reference, 0.0);
    Marokin().MeasureMode();
    // The return value is ignored: no channel was added, and only the orientation prompt and the
    // stored uncertainty matter here.
    Perform(module, *test);
    ASSERT_FALSE(FDialogs.isEmpty());
    EXPECT_EQ(FDialogs[0], QStringLiteral("Prepare orientation - Range: 2g, Ch: Z, Ref: 0g"));
    // 0 g on the Z axis.
    EXPECT_DOUBLE_EQ(test->MeasGroup().SingleMeasurements[0].Uncertainty, 0.002);
}

TEST(TavrenMemsUncertainties, ByReferenceAndAxis)
{
    // The reference's uncertainty in g: small at +-1 g, larger at 0 g and larger still from Z on.
    struct Case { double Reference; std::int32_t Axis; double Expected; };
    // The rows at +1 g and -1 g use different axes yet expect the same 0.0001, so neither sign nor
    // axis counts there. At 0 g the step lies between axis 1 (0.001) and axis 2 (0.002), and axis
    // 3 keeps the larger value.
    for (const Case c : {Case{1, 0, 0.0001}, Case{-1, 2, 0.0001}, Case{0, 0, 0.001}, Case{0, 1, 0.001},
                         Case{0, 2, 0.002}, Case{0, 3, 0.002}})
        EXPECT_DOUBLE_EQ(MEMSReferenceUncertainty(c.Reference, c.Axis), c.Expected) << c.Reference << " g, axis " << c.Axis;
    // The angle's in degrees: roll and pitch 0.05, yaw and beyond 0.1.
    EXPECT_DOUBLE_EQ(MEMSAngleUncertainty(0), 0.05);
    EXPECT_DOUBLE_EQ(MEMSAngleUncertainty(1), 0.05);
    // Axes 1 and 2 sit on either side of the change, so a shifted comparison would break one of
    // these two checks.
    EXPECT_DOUBLE_EQ(MEMSAngleUncertainty(2), 0.1);
    EXPECT_DOUBLE_EQ(MEMSAngleUncertainty(3), 0.1);
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
