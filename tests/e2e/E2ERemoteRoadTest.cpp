// The remote road on the default station: a robot with curl over TLS on 127.0.0.1 logs in with its
// key, has the single box adjusted and then checked, polls the status until each run ends and
// reads the verdicts, the messages and the program status; every request that needs a token is
// refused without a valid one and changes nothing.
#include "e2e/E2EFixture.h"
#include "e2e/E2EFaultTools.h"
#include "e2e/E2ERemoteRobot.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/AuthKeyUnit.h"
#include "core/runtime/DateTime.h"
#include "procedure/AutomatedTestProcedureUnit.h"
#include "procedure/CalProcedureUnit.h"
#include "reports/ReportDataUnit.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::e2etests {
namespace {

using app::remotetests::RemoteRequest;

const QString KE2ERemoteKey = QStringLiteral("robot-key-7Q2");

QStringList E2ERemoteFilesBelow(const QString& AFolder)
{
    QStringList files;
    QDirIterator it(AFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

class E2ERemoteRoad : public E2EProgram {
protected:
    void SetUp() override
    {
        E2EProgram::SetUp();
        if (HasFatalFailure())
            return;
        // "certificate.pem" beside the program: the server's certificate of the test CA and its key.
        ASSERT_TRUE(testsupport::WriteServerPemFile(FTls, FDir.filePath(QStringLiteral("certificate.pem"))));
    }

    // The laboratory runs the remote server on a free port with the robot's key (the options keep
    // only its digest).
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EProgram::ApplyLaboratorySettings(AForm);
        core::TCalOptions& options = AForm.CalOptions();
        // A station without a location reports its instruments as not ready (303).
        options.SetLocation(QStringLiteral("Calibration laboratory 2"));
        options.SetRemoteServerEnabled(true);
        options.SetRemoteServerPort(0);
        options.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(KE2ERemoteKey), QStringLiteral("robot"));
    }


    TE2ERemoteRobot Robot(app::TMainForm& AForm)
    {
        EXPECT_TRUE(AForm.RemoteServer().Active());
        return TE2ERemoteRobot(FTls.CaCertFile,
                               QStringLiteral("https://127.0.0.1:%1/").arg(AForm.RemoteServer().ListeningPort()),
                               FDir.filePath(QStringLiteral("robot")), &E2ERemoteRoad::ServeMainThreadUntil);
    }

    // Sends the start request AId, polls the run's status until it ends (at most 150 s of real
    // time) and answers the last status reply. A second start while the run goes on is refused.
    static app::remotetests::TRemoteReply RunRemotely(app::TMainForm& AForm, TE2ERemoteRobot& ARobot,
                                                       const QString& AToken, const QString& AId)
    {
        EXPECT_EQ(ARobot.Ask(AId, QString(), AToken).Reply.Code(), app::rcSuccess);
        app::remotetests::TRemoteReply status;
        QElapsedTimer timer;
        timer.start();
        for (int poll = 0; timer.elapsed() < 150000; ++poll) {
            status = ARobot.Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), AToken).Reply;
            if (status.Code() != app::rcOperationInProgress && status.Code() != app::rcOperationNotStarted)
                break;
            if (poll == 1) {
                EXPECT_EQ(ARobot.Ask(QStringLiteral("CAL_PERFORM_CALIBRATION"), QString(), AToken).Reply.Code(),
                          app::rcOperationInProgress);
            }
            ServeMainThreadUntil([]() { return false; }, 250);
        }
        if (procedure::TAutomatedTestProcedure* run = AForm.RemoteServer().CalibrationTestProcedure()) {
            for (procedure::TTestProcedure* part : {&run->AdjustmentTestProcedure(), &run->CheckTestProcedure()})
                EXPECT_TRUE(part->ErrorString().isEmpty()) << part->ErrorString().toStdString();
        }
        return status;
    }

    static QString LogIn(TE2ERemoteRobot& ARobot)
    {
        return ARobot.Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>%1</key>").arg(KE2ERemoteKey))
            .Reply.DataText(QStringLiteral("auth/token"));
    }
};

TEST_F(E2ERemoteRoad, ARobotLogsInHasTheSingleBoxAdjustedAndCheckedPollingUntilEachEndsAndReadsTheResult)
{
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        EXPECT_EQ(robot.Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>not-the-key</key>")).Reply.Code(),
                  app::rcAuthenticationFailed);
        const QString token = LogIn(robot);
        ASSERT_EQ(token.size(), 32) << token.toStdString();
        EXPECT_EQ(robot.Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Reply.Code(), 300)
            << AForm.LabelErr()->text().toStdString();

        // In automation mode nothing rescans by itself: the robot asks for the rescan, then sees the
        // single box as the first device.
        EXPECT_EQ(robot.Ask(QStringLiteral("DEVICE_REFRESH"), QString(), token).Reply.Code(), app::rcSuccess);
        const TE2ERemoteExchange list = robot.Ask(QStringLiteral("DEVICE_LIST"), QString(), token);
        EXPECT_EQ(list.HttpStatus, 200);
        EXPECT_EQ(list.Reply.DataText(QStringLiteral("devices/device/index")), QStringLiteral("0"));
        EXPECT_EQ(list.Reply.DataText(QStringLiteral("devices/device/name")), QStringLiteral("MARO-43-A"));
        EXPECT_EQ(list.Reply.DataText(QStringLiteral("devices/device/serialnumber")), QStringLiteral("D00000C45B00"));
        EXPECT_EQ(robot.Ask(QStringLiteral("DEVICE_SELECT"), QStringLiteral("<index>0</index>"), token).Reply.Code(),
                  app::rcSuccess);

        // The box leaves the factory unadjusted: the robot has it adjusted first, then checked.
        const app::remotetests::TRemoteReply adjusted =
            RunRemotely(AForm, robot, token, QStringLiteral("CAL_PERFORM_ADJUSTMENT"));
        EXPECT_EQ(adjusted.Code(), app::rcOperationDone) << adjusted.Text.toStdString();
        EXPECT_EQ(adjusted.DataText(QStringLiteral("adjustment/status")), QStringLiteral("PASS"));
        EXPECT_EQ(adjusted.DataText(QStringLiteral("adjustment/completion")), QStringLiteral("100"));
        const app::remotetests::TRemoteReply status =
            RunRemotely(AForm, robot, token, QStringLiteral("CAL_PERFORM_CALIBRATION"));
        ASSERT_EQ(status.Code(), app::rcOperationDone) << status.Text.toStdString();
        // A check-only run reports its adjustment as not asked for.
        EXPECT_EQ(status.DataText(QStringLiteral("adjustment/completion")), QStringLiteral("100"));
        EXPECT_EQ(status.DataText(QStringLiteral("check/completion")), QStringLiteral("100"));
        // The verdict the robot reads is the one of the check's result file: the full check passes.
        const QStringList results = E2ERemoteFilesBelow(FDir.filePath(QStringLiteral("Database/MARO-43-A")));
        const QString checkXml = results.filter(QStringLiteral("/Report_")).value(0);
        ASSERT_FALSE(checkXml.isEmpty()) << results.join(QLatin1Char(' ')).toStdString();
        reports::TDeviceReport report;
        report.SetXMLFileName(checkXml);
        report.InitReport();
        EXPECT_EQ(report.Header.SerialNumber, QStringLiteral("D00000C45B00"));
        EXPECT_TRUE(report.Header.CalibrationPass);
        EXPECT_EQ(status.DataText(QStringLiteral("check/status")), QStringLiteral("PASS"));

        // In automation mode the operator's messages reach the robot instead of a dialog.
        const app::remotetests::TRemoteReply messages =
            robot.Ask(QStringLiteral("CAL_GET_WARNING_MESSAGES"), QString(), token).Reply;
        EXPECT_EQ(messages.Code(), app::rcSuccess);
        EXPECT_FALSE(messages.HasData(QStringLiteral("messages/error"))) << messages.Text.toStdString();
        EXPECT_FALSE(messages.DataText(QStringLiteral("messages/warning")).contains(QStringLiteral("did not pass calibration")))
            << messages.Text.toStdString();
        EXPECT_EQ(robot.Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Reply.Code(), 300)
            << AForm.LabelErr()->text().toStdString();
    }, {QStringLiteral("--mode=automation")});
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// A robot's run that breaks down: the calibrator falls silent in the middle of the adjustment.
class E2ERemoteFault : public E2ERemoteRoad {
protected:
    std::shared_ptr<TE2EFaultClock> FFaultClock = std::make_shared<TE2EFaultClock>();
    core::TScopedClock FFaultClockScope{FFaultClock};
};

TEST_F(E2ERemoteFault, ASilentCalibratorDuringARemoteAdjustmentReachesTheRobotAsAnError)
{
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token = LogIn(robot);
        EXPECT_EQ(robot.Ask(QStringLiteral("DEVICE_REFRESH"), QString(), token).Reply.Code(), app::rcSuccess);
        platform::station::TSimulatedFlukeCalibrator& calibrator = Station().Station().Calibrator();
        TE2EFaultTrigger silence(calibrator, 6, [this, &calibrator]() {
            calibrator.SetSilent(true);
            FFaultClock->Compress();
        });
        EXPECT_EQ(robot.Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT"), QString(), token).Reply.Code(), app::rcSuccess);
        app::remotetests::TRemoteReply status;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 150000) {
            status = robot.Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), token).Reply;
            if (status.Code() != app::rcOperationInProgress && status.Code() != app::rcOperationNotStarted)
                break;
            ServeMainThreadUntil([]() { return false; }, 250);
        }
        ASSERT_TRUE(silence.Fired());
        EXPECT_EQ(status.Code(), app::rcProcedureError) << status.Text.toStdString();
        EXPECT_EQ(status.DataText(QStringLiteral("adjustment/status")), QStringLiteral("FAIL"));
        const app::remotetests::TRemoteReply messages =
            robot.Ask(QStringLiteral("CAL_GET_WARNING_MESSAGES"), QString(), token).Reply;
        EXPECT_TRUE(messages.DataText(QStringLiteral("messages/error")).contains(QStringLiteral("Calibrator did not answer")))
            << messages.Text.toStdString();
    }, {QStringLiteral("--mode=automation")});
}

// Outside automation mode the device list follows the hardware by itself; not while a robot's run
// talks to the device: the single box unplugged during a remote check ends the run without
// pulling the device from under it, and the robot's rescan afterwards drops it.
TEST_F(E2ERemoteRoad, TheSingleBoxUnpluggedDuringARemoteCheckEndsTheRunAndTheRescanDropsIt)
{
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token = LogIn(robot);
        platform::station::TDefaultStation& station = Station();
        const std::uint32_t node = station.Driver().FindNode(station.SingleBox()->LinkName());
        ASSERT_NE(node, 0U);
        TE2EFaultTrigger unplug(station.Station().Calibrator(), 3,
                                [&station, node]() { station.Driver().SetNodePresent(node, false); });
        const app::remotetests::TRemoteReply status =
            RunRemotely(AForm, robot, token, QStringLiteral("CAL_PERFORM_CALIBRATION"));
        ASSERT_TRUE(unplug.Fired());
        EXPECT_EQ(status.Code(), app::rcOperationDone) << status.Text.toStdString();
        EXPECT_EQ(status.DataText(QStringLiteral("check/status")), QStringLiteral("FAIL"));
        EXPECT_EQ(robot.Ask(QStringLiteral("DEVICE_REFRESH"), QString(), token).Reply.Code(), app::rcSuccess);
        const TE2ERemoteExchange list = robot.Ask(QStringLiteral("DEVICE_LIST"), QString(), token);
        EXPECT_FALSE(list.Reply.Text.contains("D00000C45B00")) << list.Reply.Text.toStdString();
        EXPECT_TRUE(AForm.UUTController().AutoScanEnabled());
    });
}

// The remote road at the station's real speed.
class E2ERemoteRealSpeed : public E2ERemoteRoad {
protected:
    core::TScopedClock FRealClock{nullptr};
};

TEST_F(E2ERemoteRealSpeed, DeviceRefreshAnswersOnceTheListIsKnownWhileTheWindowKeepsServing)
{
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token = LogIn(robot);
        // The main thread's longest gap between two ticks of a 10 ms timer while the robot waits.
        qint64 longest = 0;
        QElapsedTimer sinceTick;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&]() { longest = std::max(longest, sinceTick.restart()); });
        std::vector<int> statuses;
        QTimer status;
        status.setInterval(100);
        QObject::connect(&status, &QTimer::timeout, [&]() { statuses.push_back(AForm.RemoteServer().KVCalStatus()); });
        sinceTick.start();
        ticks.start();
        status.start();
        QElapsedTimer took;
        took.start();
        // In one connection: the refresh, then at once the list, as a robot reads it next.
        const std::vector<TE2ERemoteExchange> answers =
            robot.Send({app::remotetests::RemoteRequest(QStringLiteral("DEVICE_REFRESH"), QString(), token),
                        app::remotetests::RemoteRequest(QStringLiteral("DEVICE_LIST"), QString(), token)});
        ticks.stop();
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].Reply.Code(), app::rcSuccess);
        // The scan's waits (the amplifiers' boot and their empty slots) take seconds.
        EXPECT_GT(took.elapsed(), 1000);
        EXPECT_LT(longest, 250);
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), 302), statuses.end());
        EXPECT_NE(AForm.RemoteServer().KVCalStatus(), 302);
        const QString& list = answers[1].Reply.Text;
        EXPECT_TRUE(list.contains(QStringLiteral("D00000C45B00"))) << list.toStdString();
        // The five USB devices (the clamp carrier last), the EtherCAT rack's four modules and the
        // two network devices.
        EXPECT_EQ(list.count(QStringLiteral("<device>")), 11) << list.toStdString();

        // The operator's refresh: a robot reading the list meanwhile is answered once it is known.
        AForm.MKUSBDeviceFrame()->ButtonRefreshClick();
        ASSERT_TRUE(AForm.UUTController().Rescanning());
        const QString later = robot.Ask(QStringLiteral("DEVICE_LIST"), QString(), token).Reply.Text;
        EXPECT_EQ(later.count(QStringLiteral("<device>")), 11) << later.toStdString();
    });
}

// A network device whose SSH server stops answering after the log-in costs the rescan one
// command time-out: the refresh answers within 30 s, the list holds every other device and that
// one as unreachable, and a second client is answered while the scan waits.
TEST_F(E2ERemoteRoad, ANetworkDeviceSilentAfterItsLogInCostsTheRescanOneTimeOutAndIsListedUnreachable)
{
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token = LogIn(robot);
        Station().NetworkDevice()->Device().SetSilentAfterLogIn(true);

        // The second client says hello a second after the refresh went out.
        std::atomic<bool> refreshed{false};
        std::atomic<qint64> helloMs{-1};
        std::atomic<bool> helloBeforeRefresh{false};
        QByteArray hello;
        const QString helloFile = FDir.filePath(QStringLiteral("hello.xml"));
        {
            QFile file(helloFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(app::remotetests::RemoteRequest(QStringLiteral("HELLO")));
        }
        QElapsedTimer took;
        took.start();
        std::thread second([&]() {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            QProcess curl;
            curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--cacert"), FTls.CaCertFile,
                                                QStringLiteral("--data-binary"), QLatin1Char('@') + helloFile,
                                                robot.Url()});
            curl.waitForFinished(60000);
            helloBeforeRefresh = !refreshed.load();
            helloMs = took.elapsed();
            hello = curl.readAllStandardOutput();
        });
        const std::vector<TE2ERemoteExchange> answers =
            robot.Send({RemoteRequest(QStringLiteral("DEVICE_REFRESH"), QString(), token),
                        RemoteRequest(QStringLiteral("DEVICE_LIST"), QString(), token)});
        refreshed = true;
        const qint64 refreshMs = took.elapsed();
        second.join();
        Station().NetworkDevice()->Device().SetSilentAfterLogIn(false);

        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].Reply.Code(), app::rcSuccess);
        EXPECT_LT(refreshMs, 30000);
        const QString& list = answers[1].Reply.Text;
        // Every device of the station is listed: the single box, the rack's network device and
        // the silent one as unreachable.
        EXPECT_EQ(list.count(QStringLiteral("<device>")), 11) << list.toStdString();
        EXPECT_TRUE(list.contains(QStringLiteral("D00000C45B00"))) << list.toStdString();
        EXPECT_TRUE(list.contains(QStringLiteral("PLX0002047"))) << list.toStdString();
        EXPECT_TRUE(list.contains(QStringLiteral("(unreachable)"))) << list.toStdString();
        EXPECT_FALSE(list.contains(QStringLiteral("VOV0001023"))) << list.toStdString();

        const app::remotetests::TRemoteReply reply = app::remotetests::ParseRemoteReply(hello);
        EXPECT_EQ(reply.Code(), app::rcSuccess) << hello.toStdString();
        EXPECT_TRUE(helloBeforeRefresh) << "hello after " << helloMs << " ms, the refresh after " << refreshMs << " ms";
    });
}

TEST_F(E2ERemoteRoad, EveryRequestThatNeedsATokenIsRefusedWithoutAValidOneAndChangesNothing)
{
    // The requests that need a token, as the protocol lists them.
    const QStringList guarded = {
        QStringLiteral("COMMANDS"), QStringLiteral("VERSIONS"), QStringLiteral("DEVICE_LIST"),
        QStringLiteral("DEVICE_SELECT"), QStringLiteral("DEVICE_REFRESH"), QStringLiteral("CAL_PERFORM_ADJUSTMENT"),
        QStringLiteral("CAL_PERFORM_CALIBRATION"), QStringLiteral("CAL_PERFORM_ADJUSTMENT_AND_CALIBRATION"),
        QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QStringLiteral("CAL_STOP_PROCEDURE"),
        QStringLiteral("CAL_GET_WARNING_MESSAGES"), QStringLiteral("CAL_GET_TEST_STATUS"), QStringLiteral("LOG_OUT"),
        QStringLiteral("LOG_STATUS"), QStringLiteral("GET_VELMORA_STATUS"), QStringLiteral("PREHEAT_PROCEDURE_START"),
        QStringLiteral("PREHEAT_PROCEDURE_STOP"), QStringLiteral("FW_UPGRADE"), QStringLiteral("SET_TRAY_SERIAL_NUMBER")};
    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token = LogIn(robot);
        ASSERT_EQ(token.size(), 32);
        const QString lowered = token.toLower();
        const struct {
            const char* Name;
            QString Auth;
        } cases[] = {
            {"no auth element", QString()},
            {"an empty token", QStringLiteral("<auth><token></token></auth>")},
            {"a token never issued", QStringLiteral("<auth><token>0123456789ABCDEF0123456789ABCDEF</token></auth>")},
            {"the token in lower case", QStringLiteral("<auth><token>%1</token></auth>").arg(lowered)},
            {"the token with a blank after it", QStringLiteral("<auth><token>%1 </token></auth>").arg(token)},
            {"the key in place of the token", QStringLiteral("<auth><token>%1</token></auth>").arg(KE2ERemoteKey)},
        };
        std::vector<QByteArray> bodies;
        std::vector<QString> labels;
        for (const auto& c : cases) {
            for (const QString& id : guarded) {
                // Parameters a request would act on, so that an execution would show.
                QString parameters = c.Auth;
                if (id == QLatin1String("DEVICE_SELECT"))
                    parameters += QStringLiteral("<index>1</index>");
                if (id == QLatin1String("SET_TRAY_SERIAL_NUMBER"))
                    parameters += QStringLiteral("<tray_serial_number>TRAY-9</tray_serial_number>");
                bodies.push_back(RemoteRequest(id, parameters));
                labels.push_back(id + QStringLiteral(" with ") + QString::fromLatin1(c.Name));
            }
        }
        const std::vector<TE2ERemoteExchange> answers = robot.Send(bodies);
        ASSERT_EQ(answers.size(), bodies.size());
        for (std::size_t i = 0; i < answers.size(); ++i) {
            SCOPED_TRACE(labels[i].toStdString());
            EXPECT_EQ(answers[i].HttpStatus, 200);
            EXPECT_EQ(answers[i].Reply.Code(), app::rcAuthenticationFailed) << answers[i].Reply.Text.toStdString();
            EXPECT_EQ(answers[i].Reply.Description(), QStringLiteral("Authentication failed - invalid key or token"));
            EXPECT_TRUE(answers[i].Reply.Data().isNull());
        }

        // Nothing ran: no automated run exists, the token is still held, the single box is still
        // the selected device and the program is ready.
        EXPECT_EQ(robot.Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), token).Reply.Code(),
                  app::rcOptionNotAvailable);
        EXPECT_EQ(robot.Ask(QStringLiteral("LOG_STATUS"), QString(), token).Reply.Code(), app::rcSuccess);
        EXPECT_EQ(AForm.UUTController().SelectedUUT(), AForm.UUTController().UUTList().Items(0));
        EXPECT_TRUE(AForm.Logging().WendrixStatisticLog().TraySerialNumber().isEmpty());
        EXPECT_EQ(robot.Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Reply.Code(), 300)
            << AForm.LabelErr()->text().toStdString();

        // After LOG_OUT the old token is refused too; the same key gets a new one.
        EXPECT_EQ(robot.Ask(QStringLiteral("LOG_OUT"), QString(), token).Reply.Code(), app::rcSuccess);
        EXPECT_EQ(robot.Ask(QStringLiteral("DEVICE_LIST"), QString(), token).Reply.Code(), app::rcAuthenticationFailed);
        const QString next = LogIn(robot);
        EXPECT_EQ(next.size(), 32);
        EXPECT_NE(next, token);
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
