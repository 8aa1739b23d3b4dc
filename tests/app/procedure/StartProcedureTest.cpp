// The manual procedure start with the test device family: what stops it before a run (no tests,
// the grounding question, Cancel in the warm-up), and the main window shown again when the build
// of the check run raises after the adjustment run; the runs in their preview windows (two for an
// adjustment followed by a check, the screenshot build/<preset>/screenshots/procedure-preview.png
// of the first), a user stop, the overview reports with the external overview program through the
// shell fake, and the device list refresh that a held Ctrl key suppresses.
#include "app/main/MainFormFixtures.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/procedure/TProcedureInitFormUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/threads/MainThreadServices.h"
#include "procedure/ui/ProcedurePreviewForm.h"
#include "procedure/ui/WarmupFormUnit.h"
#include "support/procedure/TestDeviceFamily.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <functional>

namespace velmora::app::maintests {
namespace {

// Watches the modal windows of a start on a timer of the user-interface thread: each preview
// window as it appears (its close-on-finish flag and whether the main window was hidden then), and
// lets the test act on the shown preview or warm-up window at every tick. A preview still open
// after 30 seconds is closed and reported.
class TStartProcedureWatcher {
public:
    using TPreviewAction = std::function<void(procedure::TProcedurePreviewForm&, int)>;
    TStartProcedureWatcher(QWidget& AMainWindow, TPreviewAction APreviewAction,
                           std::function<void(procedure::TWarmupForm&)> AWarmupAction = nullptr)
        : FMainWindow(AMainWindow), FPreviewAction(std::move(APreviewAction)), FWarmupAction(std::move(AWarmupAction))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this]() { Tick(); });
        FTimer.start();
    }

    std::vector<bool> CloseOnFinish;
    std::vector<bool> MainHidden;
    int WarmupWindows = 0;

private:
    void Tick()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* warmup = dynamic_cast<procedure::TWarmupForm*>(widget)) {
                if (FWarmup != warmup) {
                    FWarmup = warmup;
                    ++WarmupWindows;
                }
                if (FWarmupAction)
                    FWarmupAction(*warmup);
            }
            auto* preview = dynamic_cast<procedure::TProcedurePreviewForm*>(widget);
            if (preview == nullptr)
                continue;
            if (FPreview != preview) {
                FPreview = preview;
                CloseOnFinish.push_back(preview->CloseOnFinish());
                MainHidden.push_back(FMainWindow.isHidden());
                FShownFor.start();
            }
            FPreviewAction(*preview, int(CloseOnFinish.size()) - 1);
            if (FPreview && FPreview->isVisible() && FShownFor.elapsed() > 30000) {
                ADD_FAILURE() << "preview " << CloseOnFinish.size() << " stayed open";
                FPreview->ButtonClose()->click();
            }
        }
    }

    QWidget& FMainWindow;
    TPreviewAction FPreviewAction;
    std::function<void(procedure::TWarmupForm&)> FWarmupAction;
    QTimer FTimer;
    QPointer<procedure::TProcedurePreviewForm> FPreview;
    QPointer<procedure::TWarmupForm> FWarmup;
    QElapsedTimer FShownFor;
};

// The operator closes a preview once its run has ended.
void StartProcedureCloseWhenEnded(procedure::TProcedurePreviewForm& APreview)
{
    if (APreview.ButtonClose()->isEnabled())
        APreview.ButtonClose()->click();
}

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
        // Every test takes a moment, so that the windows can be watched while the runs go on.
        FFamily->Script.OnModule = [](testsupport::TFamilyModule& AModule, int, int) {
            AModule.OnPerform = [](procedure::proceduretests::TFakeModule&) { QThread::msleep(150); };
        };
        FForm->CalOptions().SetDatabasePath(FDir.filePath(QStringLiteral("Database")));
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

    // The device list after a hardware rescan: the simulated driver has no unit.
    bool DeviceListRefreshed() const { return FForm->UUTController().UUTList().Count() == 0; }
    // The shipped certificate templates beside the program, for the PDF overview.
    void CopyReportTemplates()
    {
        const QString shipped = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));
        const QString reports = FDir.filePath(QStringLiteral("Templates/Reports"));
        ASSERT_TRUE(QDir().mkpath(reports));
        for (const QString& name : QDir(shipped).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(shipped + QLatin1Char('/') + name, reports + QLatin1Char('/') + name));
    }
    int OverviewPDFs() const
    {
        return int(QDir(FDir.filePath(QStringLiteral("Overview"))).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());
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

TEST_F(StartProcedure, AnAdjustmentFollowedByACheckRunsTwoPreviewsAndOnePDFOverviewAfterTheCheck)
{
    ASSERT_NO_FATAL_FAILURE(CopyReportTemplates());
    FForm->CalOptions().SetOverviewPDFReportEnabled(true);
    FForm->CalOptions().SetOverviewPDFReportFolder(FDir.filePath(QStringLiteral("Overview")));
    FForm->setGeometry(QRect(140, 90, 900, 700));
    FForm->show();
    const QRect placed = FForm->geometry();
    bool pictured = false;
    {
        TStartProcedureWatcher watcher(*FForm, [&](procedure::TProcedurePreviewForm& APreview, int AIndex) {
            // The hidden window put elsewhere, as a window manager does with a window shown anew.
            FForm->move(3, 3);
            if (AIndex == 0 && !pictured) {
                pictured = true;
                QCoreApplication::processEvents();
                const QPixmap picture = APreview.grab();
                QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
                dir.mkpath(QStringLiteral("."));
                const QString file = dir.absoluteFilePath(QStringLiteral("procedure-preview.png"));
                EXPECT_TRUE(picture.save(file));
                EXPECT_EQ(QImage(file).size(), picture.size());
            }
            // Only the second preview waits for the operator.
            if (AIndex == 1)
                StartProcedureCloseWhenEnded(APreview);
        });
        FForm->ButtonStartProcedureClick(2);
        EXPECT_EQ(watcher.CloseOnFinish, (std::vector<bool>{true, false}));
        EXPECT_EQ(watcher.MainHidden, (std::vector<bool>{true, true}));
    }
    EXPECT_TRUE(pictured);
    EXPECT_EQ(FDialogs, 1);
    EXPECT_EQ(FFamily->Script.Builds, 2);
    EXPECT_TRUE(FForm->isVisible());
    // Back where the operator had it.
    EXPECT_EQ(FForm->geometry(), placed);
    EXPECT_EQ(OverviewPDFs(), 1);
    EXPECT_TRUE(DeviceListRefreshed());
    EXPECT_TRUE(FPlatform.Messages().isEmpty()) << FPlatform.Messages().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(StartProcedure, AnAdjustmentAloneMakesNoPDFOverview)
{
    FForm->CalOptions().SetOverviewPDFReportEnabled(true);
    FForm->CalOptions().SetOverviewPDFReportFolder(FDir.filePath(QStringLiteral("Overview")));
    TStartProcedureWatcher watcher(*FForm, [](procedure::TProcedurePreviewForm& APreview, int) {
        StartProcedureCloseWhenEnded(APreview);
    });
    FForm->ButtonStartProcedureClick(0);
    EXPECT_EQ(watcher.CloseOnFinish, std::vector<bool>{false});
    EXPECT_EQ(OverviewPDFs(), 0);
}

TEST_F(StartProcedure, AUserStopInTheAdjustmentRunLeavesOutTheCheckAndTheReportsButRefreshesTheList)
{
    FForm->CalOptions().SetOverviewPDFReportEnabled(true);
    FForm->CalOptions().SetOverviewPDFReportFolder(FDir.filePath(QStringLiteral("Overview")));
    FForm->CalOptions().SetOverviewXMLReportEnabled(true);
    FPlatform.Answer = core::mrYes; // "Are you sure you want to abort current procedure?"
    bool stopped = false;
    TStartProcedureWatcher watcher(*FForm, [&](procedure::TProcedurePreviewForm& APreview, int) {
        if (!stopped && APreview.ButtonCancel()->isEnabled()) {
            stopped = true;
            APreview.ButtonCancel()->click();
        }
        StartProcedureCloseWhenEnded(APreview);
    });
    FForm->ButtonStartProcedureClick(2);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(watcher.CloseOnFinish.size(), 1u);
    EXPECT_EQ(FFamily->Script.Builds, 1);
    EXPECT_EQ(OverviewPDFs(), 0);
    EXPECT_FALSE(QDir(FDir.filePath(QStringLiteral("Database/Procedures"))).exists());
    EXPECT_TRUE(DeviceListRefreshed());
}

TEST_F(StartProcedure, HoldingCtrlWhenTheRunEndsLeavesTheDeviceListAlone)
{
    FCtrl->Held = true;
    TStartProcedureWatcher watcher(*FForm, [](procedure::TProcedurePreviewForm& APreview, int) {
        StartProcedureCloseWhenEnded(APreview);
    });
    FForm->ButtonStartProcedureClick(1);
    EXPECT_EQ(watcher.CloseOnFinish.size(), 1u);
    EXPECT_GT(FCtrl->Queries, 0);
    EXPECT_EQ(FForm->UUTController().UUTList().Count(), 1);
    EXPECT_EQ(FForm->UUTController().SelectedUUT(), FUnit);
}

TEST_F(StartProcedure, CancelInTheWarmupStartsNoRun)
{
    FForm->CalOptions().SetAdvancedModeEnabled(true);
    FForm->CalOptions().SetWarmupEnabled(true);
    FForm->CalOptions().SetWarmupTimeLimit(600);
    TStartProcedureWatcher watcher(
        *FForm, [](procedure::TProcedurePreviewForm& APreview, int) { StartProcedureCloseWhenEnded(APreview); },
        [](procedure::TWarmupForm& AWarmup) { AWarmup.ButtonCancel()->click(); });
    FForm->ButtonStartProcedureClick(1);
    EXPECT_EQ(watcher.WarmupWindows, 1);
    EXPECT_TRUE(watcher.CloseOnFinish.empty());
    EXPECT_EQ(FDialogs, 1);
    EXPECT_FALSE(DeviceListRefreshed());
}

TEST_F(StartProcedure, TheOverviewProgramGetsTheQuotedReportThroughTheShellAndAMissingOneWarns)
{
    core::TCalOptions& options = FForm->CalOptions();
    options.SetOverviewXMLReportEnabled(true);
    const QString program = FDir.filePath(QStringLiteral("overview-tool"));
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    options.SetOverviewXMLReportRun(program);
    TStartProcedureWatcher watcher(*FForm, [](procedure::TProcedurePreviewForm& APreview, int) {
        StartProcedureCloseWhenEnded(APreview);
    });
    FCtrl->Held = true; // the unit stays listed for the second start
    FForm->ButtonStartProcedureClick(1);
    const std::vector<platform::TShellRequest> requests = FShell->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, platform::srkRunProgram);
    EXPECT_EQ(requests[0].Target, program);
    const QString report = requests[0].Argument.mid(1, requests[0].Argument.size() - 2);
    EXPECT_EQ(requests[0].Argument, QLatin1Char('"') + report + QLatin1Char('"'));
    EXPECT_TRUE(QFileInfo::exists(report)) << report.toStdString();
    EXPECT_TRUE(QFileInfo(report).absolutePath().startsWith(FDir.filePath(QStringLiteral("Database/Procedures"))))
        << report.toStdString();
    EXPECT_TRUE(FPlatform.Messages().isEmpty()) << FPlatform.Messages().join(QStringLiteral(" | ")).toStdString();

    const QString missing = FDir.filePath(QStringLiteral("no-such-tool"));
    options.SetOverviewXMLReportRun(missing);
    FForm->ButtonStartProcedureClick(1);
    EXPECT_EQ(FShell->Requests().size(), 1u);
    EXPECT_EQ(FPlatform.Messages(),
              QStringList{QStringLiteral("Could not find (") + missing + QStringLiteral(") to run external overview reporter.")});
    ASSERT_EQ(FPlatform.Shown().size(), 1u);
    EXPECT_EQ(FPlatform.Shown()[0].Type, core::mtWarning);
}

} // namespace
} // namespace velmora::app::maintests
