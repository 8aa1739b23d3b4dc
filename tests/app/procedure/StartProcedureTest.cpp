// The manual procedure start with the test device family: what stops it before a run (no tests,
// the grounding question), and the main window shown again when the build of the check run
// raises after the adjustment run.
#include "app/main/MainFormFixtures.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/procedure/TProcedureInitFormUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/threads/MainThreadServices.h"
#include "support/procedure/TestDeviceFamily.h"

#include <QDialog>

namespace velmora::app::maintests {
namespace {

class StartProcedure : public MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        // The runs pump Qt's loop in their modal windows: the main-thread services go through it.
        FServices.reset();
        FServices = std::make_unique<core::TMainThreadServices>();
        CreateForm();
        auto unit = devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>();
        FUnit = unit.get();
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        list->Add(std::move(unit));
        FForm->UUTController().SetUUTList(std::move(list));
        FForm->UUTController().SetSelectedUUT(FUnit);
        FForm->OnShowProcedureDialog = [this](TProcedureInitForm& ADialog) {
            ++FDialogs;
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        FPlatform.Clear();
    }
    void TearDown() override
    {
        FForm.reset();
        FFamily.reset();
        MainFormFixture::TearDown();
    }

    std::unique_ptr<testsupport::TTestDeviceFamily> FFamily = std::make_unique<testsupport::TTestDeviceFamily>();
    devicelisttest::TFrameTestUnit* FUnit = nullptr;
    int FDialogs = 0;
};

TEST_F(StartProcedure, ADeviceWithoutTestsStartsNothing)
{
    struct TNoTestsCase {
        std::uint8_t Type;
        QString Message;
    };
    for (const TNoTestsCase& row : {TNoTestsCase{0, QStringLiteral("This device cannot be adjusted.")},
                                    TNoTestsCase{1, QStringLiteral("There is no report for this device.")},
                                    TNoTestsCase{2, QStringLiteral("This device cannot be adjusted.")}}) {
        SCOPED_TRACE(row.Type);
        FPlatform.Clear();
        FFamily->Script.Builds = 0;
        FFamily->Script.TestsPerBuild = {0};
        FForm->ButtonStartProcedureClick(row.Type);
        EXPECT_EQ(FPlatform.Messages(), QStringList{row.Message});
        EXPECT_EQ(FFamily->Script.Builds, 1);
        EXPECT_EQ(FDialogs, 0);
        EXPECT_FALSE(FForm->Logging().AutomationModeLog().Started());
    }
}

TEST_F(StartProcedure, AbortOnTheGroundingQuestionEndsTheStartAfterTheDialog)
{
    FForm->CalOptions().SetSimulationEnabled(true); // the simulated instruments answer
    FForm->CalOptions().SetAdvancedModeEnabled(true);
    FForm->CalOptions().SetWarmupEnabled(true);
    FForm->ApplyExternalDevicesSettings();
    FFamily->Script.NeedsCalibrator = true;
    FFamily->Script.SecondGrounded = false;
    FPlatform.Answer = core::mrAbort;
    FForm->ButtonStartProcedureClick(1);
    EXPECT_EQ(FDialogs, 1);
    const QStringList messages = FPlatform.Messages();
    ASSERT_EQ(messages.size(), 1) << messages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Modules require different signal generator output setting:")));
    EXPECT_TRUE(messages[0].endsWith(
        QStringLiteral("\r\nPress \"Abort\" to cancel calibration or \"Ignore\" to continue anyway.")));
    ASSERT_EQ(FPlatform.Shown().size(), 1u);
    EXPECT_EQ(FPlatform.Shown()[0].Buttons, (core::TMsgDlgButtons{core::mbAbort, core::mbIgnore}));
    // No warm-up window, no run: one build only and the window never hidden.
    EXPECT_EQ(FFamily->Script.Builds, 1);
    EXPECT_FALSE(FForm->isHidden() && FForm->isVisible());
}

TEST_F(StartProcedure, ABuildErrorOfTheCheckRunLeavesTheMainWindowShown)
{
    FForm->show();
    FFamily->Script.FailBuild = 1; // the check's build after the adjustment run
    bool raised = false;
    try {
        FForm->ButtonStartProcedureClick(2);
    } catch (const core::Exception& AError) {
        raised = true;
        EXPECT_EQ(AError.Message(), QStringLiteral("Device not present."));
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(FFamily->Script.Builds, 2);
    EXPECT_TRUE(FForm->isVisible());
}

} // namespace
} // namespace velmora::app::maintests
