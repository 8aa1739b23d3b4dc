// The whole program on the default station, as an operator drives it: a fresh program folder per
// test (the shipped templates, settings, logs, database, the station's DAQ application), the
// program's services made by TProgramServices exactly as main() makes them, and the program entry
// run with the main window, whose road a test gives. The ERP named in the deployment file is the
// fake ERP on 127.0.0.1 (it knows the single box), the log-in library a scripted one with a saved
// session of a user who may do everything the road needs; the laboratory's settings (online mode,
// logs, certificates) are set as the settings file is read. Dialogs are recorded and answered by a
// recording platform (the main window's hook passes through it), the procedure dialog by its hook.
// Waits cost no wall time: the clock moves by each sleep at once and sleeps 1 ms for real, so that
// the instruments on their pseudo-terminals still answer within their drivers' deadlines.
#pragma once

#include "../erp/ScriptedLoginLibrary.h"
#include "e2e/E2EReportChecks.h"
#include "app/main/MainFormFixtures.h"
#include "app/main/MainFormUnit.h"
#include "app/main/ProgramEntry.h"
#include "app/main/ProgramServices.h"
#include "app/station/StationSettings.h"
#include "app/services/DeploymentFileUnit.h"
#include "core/ProgramFolder.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "daq/ControllerUnit.h"
#include "core/ui/UserDialogs.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "network/KVRTSshClient.h"
#include "platform/station/DefaultStation.h"
#include "platform/system/CtrlState.h"
#include "platform/system/Shell.h"
#include "platform/system/SingleInstance.h"
#include "procedure/ui/ProcedurePreviewForm.h"
#include "support/net/FakeErpServer.h"
#include "support/net/TestTlsAuthority.h"
#include "support/StationCatchUp.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QPixmap>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::e2etests {

// The root password of the network devices in the test's deployment file.
inline const QString E2ENetworkDeviceRootPassword = QStringLiteral("e2e-Root-Pass-16");

// A clock of wake-ups: every sleep asks to wake at now + its time (at least 1 ms), and once a
// millisecond of real time the clock moves to the earliest wake-up still ahead, so a sleep ends as
// soon as no other sleeper is due before it; it does not move while a sleeper already due has yet
// to leave its sleep, nor while a simulated instrument has yet to answer what it was sent
// (StationCatchUp.h). The waits the program asks for pass in about a millisecond each, yet a thread
// that polls in short steps (a read against a simulated instrument, an adapter monitor) sees its
// time pass no faster than its own steps allow: a background poller's sleeps never make another
// thread's time-out expire early. Keeps the sum of the positive sleeps.
//
// With quick waits (a road of many long waits) a wake-up of a sleep of QuickSleepMs or more comes
// as soon as no thread is between two of its sleeps, without the millisecond of real time: a
// background thread that sleeps in steps of some ten milliseconds no longer paces a settling wait
// at real time. A thread that woke holds the clock until it sleeps again (for at most QuickHoldMs
// of real time), so that the clock cannot jump to another thread's wake-up while it reads an
// instrument's answer; short sleeps (a read's polling steps) still pass at real time.
class TE2EClock : public core::IClock {
public:
    static constexpr std::int64_t QuickSleepMs = 10;
    static constexpr std::int64_t QuickHoldMs = 50;

    TE2EClock()
    {
        // Room for the sleepers of a road at once: a sleep allocates nothing.
        FWakeUps.reserve(64);
        FAwake.reserve(64);
    }

    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        if (AMilliseconds > 0)
            FSlept += AMilliseconds;
        std::unique_lock<std::mutex> lock(FLock);
        const std::thread::id self = std::this_thread::get_id();
        if (AMilliseconds > 0)
            FSleptBy[self] += AMilliseconds;
        std::erase_if(FAwake, [self](const auto& AAwake) { return AAwake.first == self; });
        const std::int64_t wake = FNow.load() + std::max<std::int64_t>(AMilliseconds, 1);
        TSleeper sleeper{wake, AMilliseconds, {}};
        FWakeUps.push_back(&sleeper);
        // One sleeper at a time, the looker, looks whether the clock may move: with quick waits
        // as soon as a thread goes to sleep, and on its timer when the clock's time has come; the
        // others wait until the clock reaches their wake-up (a move wakes only the sleepers it
        // makes due), and one of them looks in its place once it has gone. A dozen sleepers cost
        // the machine no more wake-ups than one.
        if (FQuickWaits)
            FLook.notify_one();
        bool looks = false;
        while (FNow.load() < wake) {
            if (!FLooking)
                FLooking = looks = true;
            if (!looks) {
                sleeper.Woken.wait(lock);
                continue;
            }
            FLook.wait_until(lock, NextLookLocked());
            AdvanceLocked();
        }
        std::erase(FWakeUps, &sleeper);
        if (looks)
            FLooking = false;
        else if (FLooking)
            // A sleeper that was due has gone: the looker may move the clock now, not at its next
            // look.
            FLook.notify_one();
        // Whoever sleeps on looks in the looker's place: the next sleeper to wake (one that is
        // due leaves its sleep without looking).
        if (!FLooking)
            if (TSleeper* next = NextAheadLocked())
                next->Woken.notify_one();
        if (FQuickWaits)
            FAwake.emplace_back(self, std::chrono::steady_clock::now());
    }
    // Time an instrument spends without a sleep (a multimeter's run of readings): the clock
    // moves by it at once. For the next PaceHoldMs of real time the clock then moves by at most
    // that much at a time: a thread that reads such an instrument in a loop without sleeping sees
    // its readings spaced by their own time, not by the wake-ups of other threads' long sleeps.
    static constexpr std::int64_t PaceHoldMs = 100;
    void Spend(std::int64_t AMilliseconds)
    {
        if (AMilliseconds <= 0)
            return;
        std::lock_guard<std::mutex> lock(FLock);
        FNow += AMilliseconds;
        FPaceStepMs = AMilliseconds;
        FPaceUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(PaceHoldMs);
        WakeDueLocked();
        FLook.notify_one();
    }
    std::int64_t Slept() const { return FSlept.load(); }
    // The positive sleeps of each thread so far: threads sleep at the same time, so their sum is
    // no measure of the time a road waits.
    std::map<std::thread::id, std::int64_t> SleptByThread()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSleptBy;
    }
    // How far the clock has moved.
    std::int64_t Moved() const { return FNow.load() - 1000; }
    // Set before the program starts, or between two runs while no procedure waits.
    void SetQuickWaits(bool AValue)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQuickWaits = AValue;
        FAwake.clear();
        FLook.notify_one();
    }

private:
    // A thread in its sleep; it waits on a condition variable of its own, so that a move of the
    // clock wakes the sleepers it makes due and no other.
    struct TSleeper {
        std::int64_t Wake;
        std::int64_t Ms;
        std::condition_variable Woken;
    };

    // The sleeper of the earliest wake-up still ahead (of several at that time the one that went
    // to sleep first); nullptr without one.
    TSleeper* NextAheadLocked() const
    {
        TSleeper* next = nullptr;
        for (TSleeper* sleeper : FWakeUps)
            if (sleeper->Wake > FNow.load() && (next == nullptr || sleeper->Wake < next->Wake))
                next = sleeper;
        return next;
    }
    // Whether a sleeper's wake-up has come and it has not yet left its sleep.
    bool AnyDueLocked() const
    {
        return std::any_of(FWakeUps.begin(), FWakeUps.end(), [this](const TSleeper* ASleeper) { return ASleeper->Wake <= FNow.load(); });
    }
    // Wakes every sleeper whose wake-up the clock has reached.
    void WakeDueLocked()
    {
        for (TSleeper* sleeper : FWakeUps)
            if (sleeper->Wake <= FNow.load())
                sleeper->Woken.notify_one();
    }

    // When the looker looks next: while a sleeper due has yet to leave its sleep, once it has left
    // (it wakes the looker; at the latest in DueLookMs); otherwise without quick waits once the
    // clock's millisecond is up (a millisecond after its last look while instruments hold the
    // clock); with quick waits, unless a thread goes to sleep first, when the hold of a woken
    // thread ends, otherwise (instruments that hold the clock) in 100 us. A looker that looked
    // again and again while the thread it waits for has yet to run would take the core that thread
    // waits for on a busy machine.
    static constexpr std::int64_t DueLookMs = 5;
    std::chrono::steady_clock::time_point NextLookLocked() const
    {
        const auto now = std::chrono::steady_clock::now();
        if (AnyDueLocked())
            return now + std::chrono::milliseconds(DueLookMs);
        if (!FQuickWaits)
            return FLastAdvance + std::chrono::milliseconds(1) > now ? FLastAdvance + std::chrono::milliseconds(1)
                                                                     : now + std::chrono::milliseconds(1);
        const auto soon = now + std::chrono::microseconds(100);
        if (FAwake.empty() || FWakeUps.empty() || AnyDueLocked())
            return soon;
        auto held = FAwake.begin()->second;
        for (const auto& awake : FAwake)
            held = std::min(held, awake.second);
        return std::max(held + std::chrono::milliseconds(QuickHoldMs), soon);
    }

    void AdvanceLocked()
    {
        const auto real = std::chrono::steady_clock::now();
        const TSleeper* next = NextAheadLocked();
        if (next == nullptr)
            return;
        // A sleeper already due that has not left its sleep yet is as good as awake: the time waits
        // until it runs. A busy machine may take a while to run a thread it woke; were the clock to
        // move on to other threads' wake-ups meanwhile, a thread polling for an instrument's answer
        // in short sleeps would find its time-out over before it read the answer that had come.
        if (AnyDueLocked())
            return;
        if (FQuickWaits) {
            for (auto it = FAwake.begin(); it != FAwake.end();)
                it = real - it->second > std::chrono::milliseconds(QuickHoldMs) ? FAwake.erase(it) : std::next(it);
            if (!FAwake.empty())
                return;
            if (next->Ms >= QuickSleepMs && InstrumentsCaughtUpLocked(real)) {
                FLastAdvance = real;
                FNow.store(PacedLocked(next->Wake, real));
                WakeDueLocked();
                return;
            }
        }
        if (real - FLastAdvance < std::chrono::milliseconds(1))
            return;
        if (!InstrumentsCaughtUpLocked(real))
            return;
        FLastAdvance = real;
        FNow.store(PacedLocked(next->Wake, real));
        WakeDueLocked();
    }

    // Where the clock may move towards AWake: not beyond one step of the instrument that spends
    // time while it paces the clock.
    std::int64_t PacedLocked(std::int64_t AWake, std::chrono::steady_clock::time_point AReal) const
    {
        return AReal < FPaceUntil ? std::min(AWake, FNow.load() + FPaceStepMs) : AWake;
    }

    // No wake-up while a simulated instrument has not yet answered what it was sent (see
    // StationCatchUp.h); an instrument stuck beyond the limit holds the time no longer. The limit
    // runs from when the clock first found the instrument behind, not from when it last found them
    // all caught up: after a stretch in which no thread slept (readings that wait for samples in
    // real time) that moment lies far back, and the first command sent after it would not be
    // waited for at all.
    bool InstrumentsCaughtUpLocked(std::chrono::steady_clock::time_point AReal)
    {
        if (platform::station::SimulatedInstrumentsCaughtUp()) {
            FBehindSince.reset();
            return true;
        }
        if (!FBehindSince)
            FBehindSince = AReal;
        return AReal - *FBehindSince >= std::chrono::milliseconds(testsupport::StationCatchUpLimitMs);
    }

    std::mutex FLock;
    // The looker waits on this one alone.
    std::condition_variable FLook;
    // The sleepers in the order they went to sleep.
    std::vector<TSleeper*> FWakeUps;
    // Quick waits: the threads woken and not yet asleep again, with the time they woke.
    std::vector<std::pair<std::thread::id, std::chrono::steady_clock::time_point>> FAwake;
    std::map<std::thread::id, std::int64_t> FSleptBy;
    bool FQuickWaits = false;
    // A sleeper is the looker.
    bool FLooking = false;
    std::chrono::steady_clock::time_point FLastAdvance = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> FBehindSince;
    std::chrono::steady_clock::time_point FPaceUntil{};
    std::int64_t FPaceStepMs = 0;
    std::atomic<std::int64_t> FNow{1000};
    std::atomic<std::int64_t> FSlept{0};
};

// Watches the procedure windows of a start on a timer of the user-interface thread: AOnTick runs
// at every tick with the preview window shown (its number from 0); the operator closes a preview
// once its run has ended. A preview still open after AMaxSeconds of real time is closed and
// reported.
class TE2EPreviewWatcher {
public:
    using TAction = std::function<void(procedure::TProcedurePreviewForm& APreview, int AIndex)>;
    explicit TE2EPreviewWatcher(TAction AOnTick = nullptr, int AMaxSeconds = 120)
        : FOnTick(std::move(AOnTick)), FMaxMs(AMaxSeconds * 1000)
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this]() { Tick(); });
        FTimer.start();
    }
    int Previews() const { return FCount; }

private:
    void Tick()
    {
        // An action may serve the event loop (a robot's exchange), in which windows of the list
        // are freed: each is looked at only while it still exists.
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            windows.append(widget);
        for (const QPointer<QWidget>& widget : windows) {
            auto* preview = dynamic_cast<procedure::TProcedurePreviewForm*>(widget.data());
            if (preview == nullptr || !preview->isVisible())
                continue;
            if (FPreview != preview) {
                FPreview = preview;
                ++FCount;
                FShownFor.start();
            }
            if (FOnTick)
                FOnTick(*preview, FCount - 1);
            if (FPreview && FPreview->isVisible() && FPreview->ButtonClose()->isEnabled())
                FPreview->ButtonClose()->click();
            else if (FPreview && FPreview->isVisible() && FShownFor.elapsed() > FMaxMs) {
                ADD_FAILURE() << "preview " << FCount << " stayed open";
                FPreview->ButtonCancel()->click();
            }
        }
    }

    TAction FOnTick;
    int FMaxMs;
    QTimer FTimer;
    QPointer<procedure::TProcedurePreviewForm> FPreview;
    QElapsedTimer FShownFor;
    int FCount = 0;
};

class E2EProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // VELMORA_E2E_KEEP=1 keeps the program folder (logs, database, reports) for a look.
        if (qEnvironmentVariableIsSet("VELMORA_E2E_KEEP")) {
            FDir.setAutoRemove(false);
            std::printf("program folder: %s\n", qPrintable(FDir.path()));
        }
        FProgramFolder = std::make_unique<core::TScopedProgramFolder>(FDir.path());
        // The host keys the program meets stay with this road, not in the user's data folder.
        network::SetSshKnownHostsFileName(FDir.filePath(QStringLiteral("ssh_known_hosts")));
        // The templates folder the build puts beside the program (accuracy tables, certificate
        // templates, sounds).
        ASSERT_NO_FATAL_FAILURE(CopyE2ETree(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates"),
                                            FDir.filePath(QStringLiteral("Templates"))));
        FTls = testsupport::MakeTestTls(FDir.filePath(QStringLiteral("tls")));
        FErp = std::make_unique<testsupport::TFakeErpServer>(FTls);
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                     R"({"email":"ada@lab.test","display_name":"Ada Byron","permissions":["view-serials","update-serials"],"roles":[]})");
        // The ERP knows the single box; it takes files and the dates of its calibrations.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/11"), 200, R"({"id":11})");
        FErp->Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), 201, R"({"id":70})");
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
        ASSERT_NO_FATAL_FAILURE(WriteDeployment());
        app::ResetDeploymentValues();
        FPreviousCtrl = platform::SetCtrlState(FCtrl);
        FPreviousShell = platform::SetShell(FShell);
        FPreviousDialogs = core::SetUserDialogs(FUserDialogs);
        app::TProgramServicesOptions options;
        options.DialogPlatform = &FPlatform;
        // As main() starts them; Station() below waits until they have started.
        options.StartStationInBackground = true;
        options.SerialMultimeter = WantsSerialMultimeter();
        options.UsbRackModules = StationUsbRackModules();
        options.EthercatRackModules = StationRackModules();
        options.NetworkRackModules = StationNetworkRackModules();
        options.NetworkDevicePowered = WantsPoweredNetworkDevice();
        options.NetworkDeviceModules = StationNetworkDeviceModules();
        options.NetworkVariableCounters = WantsNetworkVariableCounters();
        if (options.NetworkVariableCounters)
            options.SpendStationTime = [clock = FClock](std::int64_t AMs) { clock->Spend(AMs); };
        options.EthercatVoltageModule = WantsEthercatVoltageModule();
        options.CarrierChargeCalibrationAdapter = WantsCarrierChargeCalibrationAdapter();
        const QDir services(FDir.filePath(QStringLiteral("Station/Services")));
        ASSERT_NO_FATAL_FAILURE(SeedStationUser(services));
        FServices = std::make_unique<app::TProgramServices>(options);
        ASSERT_TRUE(FServices->Station().Running());
        KeepStationUser(services);
    }

    // The station's services make their user at their first start, with a new password whose
    // hash takes longer than the rest of a short road's start: the roads of one process share
    // the user the first of them made, each in a services folder of its own.
    static std::vector<std::pair<QString, QByteArray>>& StationUserFiles()
    {
        static std::vector<std::pair<QString, QByteArray>> files;
        return files;
    }
    static void SeedStationUser(const QDir& AServices)
    {
        if (StationUserFiles().empty())
            return;
        ASSERT_TRUE(AServices.mkpath(QStringLiteral(".")));
        for (const auto& [name, bytes] : StationUserFiles()) {
            QFile file(AServices.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << name.toStdString();
            // as the services write them: the password's file for its owner only
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    static void KeepStationUser(const QDir& AServices)
    {
        if (!StationUserFiles().empty())
            return;
        std::vector<std::pair<QString, QByteArray>> files;
        for (const QString& name : {QStringLiteral("User.json"), QStringLiteral("StationUser.txt")}) {
            QFile file(AServices.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                return;
            files.emplace_back(name, file.readAll());
        }
        StationUserFiles() = std::move(files);
    }

    void TearDown() override
    {
        // Whatever the road: no certificate or workbook it wrote prints an unknown number.
        ExpectCertificatesWithoutUnknownNumbers(FDir.path(), FAllowNotAvailable);
        // Nor any result file a value the program could not compute.
        ExpectResultFilesWithoutUnknownNumbers(FDir.path(), FAllowNotAvailable);
        FServices.reset();
        FErp.reset();
        core::SetUserDialogs(FPreviousDialogs);
        platform::SetShell(FPreviousShell);
        platform::SetCtrlState(FPreviousCtrl);
        core::SetMessageDialogHook({});
        app::ResetDeploymentValues();
        network::SetSshKnownHostsFileName(QString());
        FProgramFolder.reset();
        // A failed road leaves its program folder (logs, database, reports) behind for a look.
        if (HasFailure() && FDir.autoRemove()) {
            FDir.setAutoRemove(false);
            std::printf("program folder of the failed road: %s\n", qPrintable(FDir.path()));
        }
    }

    // The deployment file beside the program, written before the services read it: the fake ERP,
    // its CA and the identity service's key and client.
    void WriteDeployment()
    {
        QFile file(FDir.filePath(QStringLiteral("Deployment.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<Deployment><IdentityServiceKey>pk_test_velmora</IdentityServiceKey>"
                                  "<IdentityServiceClient>client-1</IdentityServiceClient>"
                                  "<ERPApiHost>%1</ERPApiHost><ERPWebHost>https://erp-web.invalid</ERPWebHost>"
                                  "<CaFile>%2</CaFile><NetworkDeviceRootPassword>%3</NetworkDeviceRootPassword>%4</Deployment>")
                       .arg(FErp->BaseUrl(), FTls.CaCertFile.toHtmlEscaped(), E2ENetworkDeviceRootPassword,
                            DeploymentExtraElements())
                       .toUtf8());
    }
    // Further elements of "Deployment.xml" (a road's own services).
    virtual QString DeploymentExtraElements() const { return {}; }
    // Whether the road's station has its multimeter as a 34401A on a serial port (not the 34410A
    // on the LAN).
    virtual bool WantsSerialMultimeter() const { return false; }
    // The modules behind the station's EtherCAT gate by device id; empty: the station's own rack.
    virtual std::vector<std::uint32_t> StationRackModules() const { return {}; }
    // The amplifier types of the station's first USB rack by slot; empty: the station's own.
    virtual std::vector<std::uint8_t> StationUsbRackModules() const { return {}; }
    // The X-series rack's modules by module type (empty: the station's own rack).
    virtual std::vector<int> StationNetworkRackModules() const { return {}; }
    // Whether a charge calibration adapter sits on the adapter carrier's input 8 in place of the
    // KVI-CHG-50.
    virtual bool WantsCarrierChargeCalibrationAdapter() const { return false; }
    // Whether the first family's voltage module follows the rack on the station's chain.
    virtual bool WantsEthercatVoltageModule() const { return true; }
    // Whether the station's network device is the OrbenVOV's powered variant (high-current
    // transducers on the bench) in place of the one with LV modules.
    virtual bool WantsPoweredNetworkDevice() const { return false; }
    // The network device's modules by module type (empty: its two LV modules).
    virtual std::vector<int> StationNetworkDeviceModules() const { return {}; }
    // Whether the network device carries the counter inputs with variable trigger levels (the
    // station's multimeter is then the 34410A on the LAN, and its readings spend the clock's time).
    virtual bool WantsNetworkVariableCounters() const { return false; }
    // The laboratory's settings, as read from its settings file: online (the ERP), logs,
    // certificates as PDF and Excel.
    virtual void ApplyLaboratorySettings(app::TMainForm& AForm)
    {
        AForm.CalOptions().SetOnlineMode(true);
        AForm.CalOptions().SetLoggingEnabled(true);
        AForm.CalOptions().SetGeneratePDFReportsEnabled(true);
        AForm.CalOptions().SetGenerateExcelReportsEnabled(true);
    }
    static void CopyE2ETree(const QString& ASource, const QString& ATarget)
    {
        const QDir source(QDir::cleanPath(ASource));
        ASSERT_TRUE(source.exists()) << source.path().toStdString();
        ASSERT_TRUE(QDir().mkpath(ATarget));
        for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = ATarget + QLatin1Char('/') + entry.fileName();
            if (entry.isDir())
                CopyE2ETree(entry.filePath(), target);
            else
                ASSERT_TRUE(QFile::copy(entry.filePath(), target)) << target.toStdString();
        }
    }

    // Runs the program entry as main() does (the remote server on 127.0.0.1 only). ARoad runs once
    // the main window is shown and its first device scan has ended (the window serves meanwhile,
    // as the operator would wait for the list), before the message loop; the window closes after
    // it.
    // AOnCreated, when given, runs right after the main window's construction, before FormCreate.
    int RunProgram(const std::function<void(app::TMainForm& AForm)>& ARoad, const QStringList& AArguments = {},
                   const std::function<void(app::TMainForm& AForm)>& AOnCreated = {})
    {
        app::TProgramEntryOptions entry = FServices->EntryOptions();
        if (AOnCreated)
            entry.OnMainFormCreated = [programs = entry.OnMainFormCreated, AOnCreated](app::TMainForm& AForm) {
                programs(AForm);
                AOnCreated(AForm);
            };
        entry.RemoteServerBindAddress = QStringLiteral("127.0.0.1");
        entry.OnSettingsRead = [this, programs = entry.OnSettingsRead](app::TMainForm& AForm, bool AFirstStart) {
            programs(AForm, AFirstStart);
            ApplyLaboratorySettings(AForm);
        };
        entry.OnMainFormShown = [&](app::TMainForm& AForm) {
            FForm = &AForm;
            EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
            ARoad(AForm);
            AForm.close();
        };
        const int result = app::RunProgramEntry(AArguments, FLock, entry);
        FForm = nullptr;
        // The program's process ends here, and with it its attachment to the DAQ application (a
        // procedure that failed leaves it attached): the next program in this process starts
        // unattached, as a new process does.
        daq::SetMarokinAppReference(nullptr);
        return result;
    }

    platform::station::TDefaultStation& Station() { return FServices->Station(); }

    // Serves the main thread through Qt's loop until ACondition holds; false after AMs of real time.
    // Between two looks at ACondition the thread sleeps in the loop until an event comes or
    // 5 ms pass, as the program's own loop does, instead of spinning a core that the
    // program's threads and the other tests need.
    static bool ServeMainThreadUntil(const std::function<bool()>& ACondition, int AMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!ACondition()) {
            if (timer.elapsed() > AMs)
                return false;
            ServeEvents(5);
        }
        return true;
    }
    // Serves the main thread's events for AMs of real time, asleep while none comes.
    static void ServeEvents(int AMs)
    {
        QEventLoop loop;
        QTimer::singleShot(AMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Serves the main thread until no device scan runs; false after AMs of real time.
    static bool ServeUntilDevicesKnown(app::TMainForm& AForm, int AMs)
    {
        return ServeMainThreadUntil([&AForm] { return !AForm.UUTController().Rescanning(); }, AMs);
    }

    static QComboBox* DeviceCombo(app::TMainForm& AForm)
    {
        return AForm.findChild<QComboBox*>(QStringLiteral("ComboBoxDeviceSelect"));
    }
    static QStringList DeviceEntries(app::TMainForm& AForm)
    {
        QStringList entries;
        if (QComboBox* combo = DeviceCombo(AForm))
            for (int i = 0; i < combo->count(); ++i)
                entries << combo->itemText(i);
        return entries;
    }

    // build/<preset>/screenshots/e2e-<name>.png (the test executable lives in build/<preset>/tests).
    static QString ScreenshotFile(const QString& AName)
    {
        QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        dir.mkpath(QStringLiteral("."));
        return dir.absoluteFilePath(QStringLiteral("e2e-%1.png").arg(AName));
    }
    // Draws AWindow into its screenshot file and checks that the file holds that picture. The
    // picture replaces the file whole, so a second copy of the tests shooting the same window
    // at the same time never reads a file half written.
    static void Shoot(QWidget& AWindow, const QString& AName)
    {
        QCoreApplication::processEvents();
        const QPixmap picture = AWindow.grab();
        const QString file = ScreenshotFile(AName);
        QSaveFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && picture.save(&out, "PNG") && out.commit()) << file.toStdString();
        EXPECT_EQ(QImage(file).size(), picture.size());
    }
    QStringList Dialogs() const { return FPlatform.Messages(); }

    std::shared_ptr<TE2EClock> FClock = std::make_shared<TE2EClock>();
    core::TScopedClock FScopedClock{FClock};
    QTemporaryDir FDir;
    std::unique_ptr<core::TScopedProgramFolder> FProgramFolder;
    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<testsupport::TFakeErpServer> FErp;
    testsupport::TScriptedLoginLibrary FLogin;
    app::maintests::TRecordingDialogPlatform FPlatform;
    std::shared_ptr<platform::TRecordingCtrlState> FCtrl = std::make_shared<platform::TRecordingCtrlState>();
    std::shared_ptr<platform::ICtrlState> FPreviousCtrl;
    std::shared_ptr<platform::TRecordingShell> FShell = std::make_shared<platform::TRecordingShell>();
    std::shared_ptr<platform::IShell> FPreviousShell;
    std::shared_ptr<core::TRecordingUserDialogs> FUserDialogs = std::make_shared<core::TRecordingUserDialogs>();
    std::shared_ptr<core::IUserDialogs> FPreviousDialogs;
    platform::TRecordingSingleInstance FLock;
    std::unique_ptr<app::TProgramServices> FServices;
    // The main window while RunProgram runs.
    app::TMainForm* FForm = nullptr;
    // A road that takes a row out of an accuracy table expects "n/a" in its certificates.
    bool FAllowNotAvailable = false;
};

} // namespace velmora::e2etests
