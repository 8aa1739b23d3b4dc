// One procedure at a time on the default station, with the remote server on and outside
// automation mode: the operator's starts while a robot's run goes on are refused with a message
// naming that run, a robot's start while the operator's run goes on is answered as busy, and
// each may start once the other has ended. Also the program status of a new user's station,
// which follows the location set in the settings dialog.
#include "e2e/E2EOperatorRoad.h"
#include "e2e/E2ERemoteRobot.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "app/settings/SettingsRows.h"
#include "app/settings/SettingsUnit.h"
#include "core/options/AuthKeyUnit.h"
#include "procedure/AutomatedTestProcedureUnit.h"
#include "reports/ReportDataUnit.h"

#include <QAbstractButton>
#include <QAction>
#include <QEventLoop>
#include <QHostAddress>
#include <QLabel>
#include <QTcpServer>
#include <QToolButton>

namespace velmora::e2etests {
namespace {

const QString KE2ESharedStationKey = QStringLiteral("bench-robot-5K1");
const QString KE2ESharedStationLocation = QStringLiteral("Calibration laboratory 2");

class E2ESharedStation : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        // "certificate.pem" beside the program: the server's certificate of the test CA and its key.
        ASSERT_TRUE(testsupport::WriteServerPemFile(FTls, FDir.filePath(QStringLiteral("certificate.pem"))));
    }

    // The remote server with the robot's key on a fixed port, free when the test starts, that the
    // settings dialog shows and keeps; the location unless a new user's.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EOperatorRoad::ApplyLaboratorySettings(AForm);
        core::TCalOptions& options = AForm.CalOptions();
        if (FLocationSet)
            options.SetLocation(KE2ESharedStationLocation);
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        options.SetRemoteServerEnabled(true);
        options.SetRemoteServerPort(port);
        options.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(KE2ESharedStationKey),
                                              QStringLiteral("robot"));
    }


    TE2ERemoteRobot Robot(app::TMainForm& AForm)
    {
        EXPECT_TRUE(AForm.RemoteServer().Active());
        return TE2ERemoteRobot(FTls.CaCertFile,
                               QStringLiteral("https://127.0.0.1:%1/").arg(AForm.RemoteServer().ListeningPort()),
                               FDir.filePath(QStringLiteral("robot")), &E2ESharedStation::ServeMainThreadUntil);
    }
    static QString LogIn(TE2ERemoteRobot& ARobot)
    {
        return ARobot.Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>%1</key>").arg(KE2ESharedStationKey))
            .Reply.DataText(QStringLiteral("auth/token"));
    }

    // Polls the robot's run until it has ended (at most 150 s of real time); the last status
    // reply. Returns once the run's thread is gone and its end has been handled.
    static app::remotetests::TRemoteReply WaitForTheRobotsRun(app::TMainForm& AForm, TE2ERemoteRobot& ARobot,
                                                               const QString& AToken)
    {
        app::remotetests::TRemoteReply status;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 150000) {
            status = ARobot.Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), AToken).Reply;
            if (status.Code() != app::rcOperationInProgress && status.Code() != app::rcOperationNotStarted)
                break;
            ServeMainThreadUntil([]() { return false; }, 250);
        }
        procedure::TAutomatedTestProcedure* run = AForm.RemoteServer().CalibrationTestProcedure();
        EXPECT_NE(run, nullptr);
        if (run != nullptr) {
            EXPECT_TRUE(ServeMainThreadUntil([run]() { return run->Finished(); }, 10000));
            for (procedure::TTestProcedure* part : {&run->AdjustmentTestProcedure(), &run->CheckTestProcedure()})
                EXPECT_TRUE(part->ErrorString().isEmpty()) << part->ErrorString().toStdString();
        }
        // The run's end, posted to this thread.
        ServeMainThreadUntil([]() { return false; }, 100);
        return status;
    }

    // The verdict of the newest check result file of the single box.
    bool TheCheckPassed() const
    {
        const QString checkXml = Files(QStringLiteral("Database/MARO-43-A"), QStringLiteral("Report_*.xml")).value(0);
        EXPECT_FALSE(checkXml.isEmpty());
        reports::TDeviceReport report;
        report.SetXMLFileName(checkXml);
        report.InitReport();
        EXPECT_EQ(report.Header.SerialNumber, QStringLiteral("D00000C45B00"));
        return report.Header.CalibrationPass;
    }

    bool FLocationSet = true;
};

TEST_F(E2ESharedStation, TheOperatorsStartsDuringARobotsAdjustmentAreRefusedAndTheCheckFollowsItsEnd)
{
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token = LogIn(robot);
        ASSERT_EQ(token.size(), 32);
        ASSERT_EQ(robot.Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT"), QString(), token).Reply.Code(), app::rcSuccess);

        // Every button, pressed while the robot's adjustment measures: the message, and nothing
        // else (no procedure dialog, no run window).
        int procedureDialogs = 0;
        AForm.OnShowProcedureDialog = [&procedureDialogs](app::TProcedureInitForm& ADialog) {
            ++procedureDialogs;
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        {
            TE2EPreviewWatcher watcher;
            for (QAbstractButton* button : {static_cast<QAbstractButton*>(AForm.ButtonAdjust()),
                                            static_cast<QAbstractButton*>(AForm.ButtonCheck()),
                                            static_cast<QAbstractButton*>(AForm.ButtonAdjustAndCheck())}) {
                SCOPED_TRACE(button->text().toStdString());
                ASSERT_TRUE(AForm.RemoteProcedureRunning()) << "the robot's adjustment ended too soon";
                FPlatform.Clear();
                button->click();
                EXPECT_EQ(Dialogs(), QStringList{QStringLiteral("A remote procedure is running (Adjustment of "
                                                                "MARO-43-A, D00000C45B00). Wait until it has "
                                                                "finished.")})
                    << Dialogs().join(QStringLiteral(" | ")).toStdString();
            }
            EXPECT_EQ(watcher.Previews(), 0);
        }
        EXPECT_EQ(procedureDialogs, 0);

        // The robot's adjustment was not disturbed ...
        const app::remotetests::TRemoteReply adjusted = WaitForTheRobotsRun(AForm, robot, token);
        EXPECT_EQ(adjusted.Code(), app::rcOperationDone) << adjusted.Text.toStdString();
        EXPECT_EQ(adjusted.DataText(QStringLiteral("adjustment/status")), QStringLiteral("PASS"));
        // ... and once it has ended, the operator's check starts and passes on what it wrote.
        FPlatform.Clear();
        Start(AForm, 1);
        EXPECT_TRUE(TheCheckPassed());
        EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    });
}

TEST_F(E2ESharedStation, ARobotsStartDuringTheOperatorsAdjustmentIsBusyAndItsCheckFollowsItsEnd)
{
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token = LogIn(robot);
        ASSERT_EQ(token.size(), 32);
        app::remotetests::TRemoteReply start;
        app::remotetests::TRemoteReply status;
        bool asked = false;
        // While the operator's adjustment measures (its window's Cancel is enabled), the robot
        // asks for a check and for the run status; the robot's exchanges serve this thread, so the
        // watcher's ticks come meanwhile and must not ask again.
        Start(AForm, 0, {}, [&](procedure::TProcedurePreviewForm& APreview, int) {
            if (asked || !APreview.ButtonCancel()->isEnabled())
                return;
            asked = true;
            start = robot.Ask(QStringLiteral("CAL_PERFORM_CALIBRATION"), QString(), token).Reply;
            status = robot.Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), token).Reply;
        });
        ASSERT_TRUE(asked);
        EXPECT_EQ(start.Code(), app::rcOperationInProgress) << start.Text.toStdString();
        EXPECT_EQ(start.Description(), QStringLiteral("Operation is in progress"));
        // No automated run was made.
        EXPECT_EQ(status.Code(), app::rcOptionNotAvailable) << status.Text.toStdString();
        EXPECT_EQ(AForm.RemoteServer().CalibrationTestProcedure(), nullptr);
        EXPECT_FALSE(AForm.LocalProcedureRunning());

        // Once the operator's adjustment has ended, the robot's check runs and passes on what the
        // adjustment wrote.
        ASSERT_EQ(robot.Ask(QStringLiteral("CAL_PERFORM_CALIBRATION"), QString(), token).Reply.Code(), app::rcSuccess);
        const app::remotetests::TRemoteReply checked = WaitForTheRobotsRun(AForm, robot, token);
        EXPECT_EQ(checked.Code(), app::rcOperationDone) << checked.Text.toStdString();
        EXPECT_EQ(checked.DataText(QStringLiteral("check/status")), QStringLiteral("PASS"));
        EXPECT_TRUE(TheCheckPassed());
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// A new user's station has no location: the robot reads "External devices not connected
// correctly" until the operator sets one in the settings dialog, then "ready".
class E2ESharedStationNewUser : public E2ESharedStation {
protected:
    E2ESharedStationNewUser() { FLocationSet = false; }
    // The settings dialog shows the remote server's rows only in advanced mode; without it, OK
    // would switch the server off.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2ESharedStation::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetAdvancedModeEnabled(true);
    }
};

TEST_F(E2ESharedStationNewUser, TheStatusIsReadyOnceTheLocationIsSetInTheSettingsDialog)
{
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token = LogIn(robot);
        ASSERT_EQ(token.size(), 32);
        EXPECT_EQ(robot.Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Reply.Code(), 303)
            << AForm.LabelErr()->text().toStdString();

        // The operator types the location into the settings dialog and presses OK.
        AForm.SetMenuModalRunner([](QDialog& ADialog) {
            auto* settings = dynamic_cast<app::TSettingsForm*>(&ADialog);
            if (settings == nullptr)
                return int(QDialog::Rejected);
            app::SetSettingsRowText(settings->EditLocation, KE2ESharedStationLocation);
            settings->ButtonOKClick();
            return settings->result();
        });
        QAction* item = AForm.MenuItem(QStringLiteral("Settings..."));
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_TRUE(AForm.RemoteServer().Active());
        EXPECT_EQ(AForm.CalOptions().Location(), KE2ESharedStationLocation);
        EXPECT_FALSE(AForm.LabelErr()->text().contains(QStringLiteral("Location not defined")));

        const app::remotetests::TRemoteReply ready =
            robot.Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Reply;
        EXPECT_EQ(ready.Code(), 300) << AForm.LabelErr()->text().toStdString();
        EXPECT_EQ(ready.Description(), QStringLiteral("Velmora is ready to start calibration procedure"));
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
