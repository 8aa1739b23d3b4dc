// The automated firmware upgrade with a test HTTPS download service on 127.0.0.1 (test CA), a DAQ
// application installation in a scratch folder, scripted devices and a recording remote server:
// the package downloaded through a redirect, extracted and upgraded by mode; downloads that fail
// and leave nothing behind; the messages of a package that does not load; the progress shown;
// and the questions the run answers itself.
#include "firmware/AutomatedFWUpgrade.h"

#include "core/FirmwareFolders.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/logs/RemoteServerLink.h"
#include "core/logs/RemoteServerStatusLink.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "firmware/FWUpgradeHelper.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/ScriptedDeviceLayer.h"
#include "firmware/WebDownloader.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "support/SteppingClock.h"
#include "support/ZipFixtures.h"
#include "support/net/TestHttpsServer.h"
#include "support/net/TestTlsAuthority.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace velmora::firmware {
namespace {

using firmwaretests::TScriptedInterface;
using firmwaretests::TScriptedPort;
using firmwaretests::TScriptedSlave;
using firmwaretests::TScriptedUpdater;
using firmwaretests::TUpgradeJournal;

// The remote server as the run sees it: the status, the notification and the last error.
class TRecordingRemoteServer : public core::IRemoteServerStatus, public core::IRemoteServerMessages {
public:
    // The run's thread and the test thread both reach this object, so the value is stored under
    // Lock, once as the latest status and once in the history.
    void SetKVCalStatus(std::int32_t AStatus) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        Status = AStatus;
        Statuses.push_back(AStatus);
    }
    void ShowNotificationWindow(const QString& AText, bool) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        Notifications << AText;
    }
    void HideNotificationWindow() override {}
    // Keeps the percentage and drops the text; SawPercent later searches the collected values.
    void UpdateNotificationWindow(const QString& AText, bool, std::int32_t APercent) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        Percents.push_back(APercent);
        (void)AText;
    }
    void SetLastErrorMessage(const QString& AMessage) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        LastError = AMessage;
    }
    void SetLastInformationMessage(const QString&) override {}
    void SetLastWarningMessage(const QString&) override {}

    // Returns a copy taken under Lock. The mutex is not recursive, so a test that already holds
    // Lock must not call this.
    std::int32_t CurrentStatus()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Status;
    }
    // Searches the whole history instead of the latest value, because a polling thread could
    // otherwise miss a percentage that the next update has already replaced.
    bool SawPercent(std::int32_t APercent)
    {
        std::lock_guard<std::mutex> guard(Lock);
        return std::find(Percents.begin(), Percents.end(), APercent) != Percents.end();
    }

    // Public, because some tests take it themselves to read LastError or to reset fields between
    // cases. It guards the fields below.
    std::mutex Lock;
    // Starts at 300, the value the tests also expect after a run; InitAndRun waits for it together
    // with the end of the thread.
    std::int32_t Status = 300;
    std::vector<std::int32_t> Statuses;
    QStringList Notifications;
    std::vector<std::int32_t> Percents;
    QString LastError;
};

// Lists files as paths relative to AFolder. The iterator promises no order, so the list is sorted
// to compare equal to a fixed expectation.
QStringList AutomatedFilesBelow(const QString& AFolder)
{
    QStringList files;
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(AFolder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A file that cannot be opened gives the same empty result as an empty file; tests that care about
// the difference check existence separately.
QByteArray AutomatedReadFile(const QString& AFile)
{
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Points the process-wide hooks (options, logging, remote server, dialogs, download settings) at
// members of the fixture and takes them back in TearDown. A test adds devices with AddDevice,
// prepares a local or served package, sets FOptions and then calls InitAndRun.
class AutomatedFWUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembered because the current folder belongs to the process; TearDown goes back to it
        // before the scratch folder is deleted.
        FPreviousFolder = QDir::currentPath();
        QDir::setCurrent(FDir.path());
        FProgramFolder = std::make_unique<core::TScopedProgramFolder>(FDir.path());
        core::SetFirmwareWorkingFolderOverride(FDir.filePath(QStringLiteral("work")));
        core::SetCalOptions(&FOptions);
        FLogging = std::make_unique<core::TVelmoraLogging>();
        core::SetLogging(FLogging.get());
        FLogging->StartLog(FLogging->Log(), QStringLiteral("Firmware"));
        // One recorder serves both interfaces, so the status, the notifications and the last error
        // end up in the same object.
        core::SetRemoteServerStatus(&FServer);
        core::SetRemoteServer(&FServer);
        // Each dialog is answered at once with its default result, so no run waits for a person.
        // The text is kept for Dialogs(), under a lock because the thread that asks need not be
        // the one that reads.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            std::lock_guard<std::mutex> guard(FDialogLock);
            FDialogs << AMessage;
            return ADefault;
        });

        // The DAQ application as an installer leaves it: the executable and its system folder.
        const QString install = FDir.filePath(QStringLiteral("Marokin"));
        QDir().mkpath(install + QStringLiteral("/System"));
        // Empty files are enough here: the tests need the installation's layout, not its content.
        for (const QString& file : {install + QStringLiteral("/Marokin.exe"), install + QStringLiteral("/System/GlobalSettings.xml")}) {
            QFile touch(file);
            ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
        }
        FStandard.Marokin().Controller().SetMarokinRunnableFileName(install + QStringLiteral("/Marokin.exe"));
        instruments::SetStandardExternalDevices(&FStandard);
        // The place where the tests look for downloaded packages: the System/Firmwares folder
        // beside the executable set above. It is not created here.
        FFirmwareFolder = install + QStringLiteral("/System/Firmwares");

        FController = std::make_unique<devices::TKVDaqController>();
        auto transport = std::make_unique<TScriptedInterface>();
        // The raw pointer is taken before the move hands ownership to the controller. It stays
        // usable as long as FController lives, and AddDevice needs it.
        FInterface = transport.get();
        FController->DaqInterfaces().AddKVDaqInterface(std::move(transport));

        FTls = testsupport::MakeTestTls(FDir.filePath(QStringLiteral("tls")));
        FHttps = std::make_unique<testsupport::TTestHttpsServer>(FTls);
        // The package path answers with a redirect instead of content. The target is read at
        // request time under FRedirectLock, since the handler runs on a server thread while a test
        // may change the target between runs.
        FHttps->Server().Get(FirmwarePackageDownloadPath, [this](const httplib::Request&, httplib::Response& AResponse) {
            std::lock_guard<std::mutex> guard(FRedirectLock);
            AResponse.set_redirect(FRedirectTarget, 302);
        });
        // Counts deliveries, so that a test can tell how often the archive was really fetched, or
        // that it was not fetched at all.
        FHttps->Server().Get("/files/current.zip", [this](const httplib::Request&, httplib::Response& AResponse) {
            ++FDownloads;
            AResponse.set_content(FServedArchive.toStdString(), "application/zip");
        });
        TFirmwareDownloadSettings settings;
        settings.Host = FHttps->BaseUrl();
        settings.CaFile = FTls.CaCertFile;
        settings.WebSite = QStringLiteral("https://www.example.invalid/firmware");
        // Short on purpose: the stalled answer in the failure test takes 1500 ms, three times this
        // limit, and the test should not have to wait long.
        settings.ReadTimeoutMs = 500;
        SetFirmwareDownloadSettings(settings);
    }

    // Takes things down in reverse dependency: first the procedure, which holds the controller
    // pointer and a callback into this fixture, then the server, then the controller. The global
    // pointers are cleared before the objects they refer to are destroyed.
    void TearDown() override
    {
        FProcedure.reset();
        FHttps.reset();
        SetFirmwareDownloadSettings({});
        FController.reset();
        // Delivers what is still queued for the main thread while the logging and the remote
        // server are still registered.
        FDispatcher.Pump();
        instruments::SetStandardExternalDevices(nullptr);
        core::SetMessageDialogHook(nullptr);
        core::SetRemoteServer(nullptr);
        core::SetRemoteServerStatus(nullptr);
        core::SetLogging(nullptr);
        FLogging.reset();
        core::SetCalOptions(nullptr);
        core::SetFirmwareWorkingFolderOverride(QString());
        FProgramFolder.reset();
        QDir::setCurrent(FPreviousFolder);
    }

    // Adds a port with the given name and describes the device in its slot 0. Every device writes
    // to the same FJournal, so events of several devices appear in one list. The returned
    // reference lets a test replace Run, which stands for the upgrade itself.
    TScriptedSlave& AddDevice(const QString& AName, const QString& AType, const QString& AVersion)
    {
        auto created = FInterface->CreatePort(AName, nullptr);
        // Taken before the port is moved into the interface; the object stays the same, only its
        // owner changes.
        auto* port = static_cast<TScriptedPort*>(created.get());
        FInterface->AddPort(std::move(created));
        port->Open();
        TScriptedSlave& slave = port->Slave(0);
        slave.Updater().Name = AName;
        slave.Updater().Types = QStringList{AType};
        slave.Updater().Version = AVersion;
        slave.Updater().Journal = &FJournal;
        return slave;
    }

    // A firmware package with one item per (type, version), each with one file "fw.bin".
    QByteArray PackageBytes(const std::vector<std::pair<QString, QString>>& AItems, const QString& ARoot = QStringLiteral("updates"))
    {
        // ARoot changes the manifest's root element alone. With "updates" the package has the
        // current layout, with "firmwares" the one the loader refuses as old; the entry names
        // below stay the same in both cases.
        QByteArray manifest = "<" + ARoot.toUtf8() + "><firmwares>";
        std::vector<testsupport::TZipFixtureEntry> entries;
        for (const auto& [type, version] : AItems) {
            manifest += QStringLiteral("<item id=\"%1\"><versions stage=\"release\"><v version=\"%2\"><files>"
                                       "<file ind=\"0\">fw.bin</file></files></v></versions></item>")
                            .arg(type, version)
                            .toUtf8();
            // The content is type and version joined, so a file handed to a device shows where it
            // came from: type A with version 2.0 holds "A2.0". The stored names use backslashes,
            // while the loader reports paths with forward slashes.
            entries.push_back({QStringLiteral("updates\\firmwares\\%1\\%2\\fw.bin").arg(type, version), type.toUtf8() + version.toUtf8()});
        }
        manifest += "</firmwares></" + ARoot.toUtf8() + ">";
        // The manifest can be written only after the loop has listed all items, but it is placed
        // as the first entry of the archive.
        entries.insert(entries.begin(), {QStringLiteral("updates.xml"), manifest});
        return ZipBytes(entries);
    }

    // Builds the archive as a numbered file in the scratch folder and returns its bytes. The
    // counter keeps a later fixture from overwriting an earlier one.
    QByteArray ZipBytes(const std::vector<testsupport::TZipFixtureEntry>& AEntries)
    {
        const QString file = FDir.filePath(QStringLiteral("fixture%1.zip").arg(++FFixtures));
        QString error;
        EXPECT_TRUE(testsupport::MakeZipFixture(file, AEntries, error)) << error.toStdString();
        return AutomatedReadFile(file);
    }

    // The download: a zip archive holding the package as "UpdatePackage.vzu".
    QByteArray DownloadBytes(const QByteArray& APackage)
    {
        return ZipBytes({{QStringLiteral("UpdatePackage.vzu"), APackage}});
    }

    // Stores package bytes as a local file for SetFirmwarePackageFile, the way to run an upgrade
    // without any download.
    QString WritePackage(const QByteArray& APackage)
    {
        const QString file = FDir.filePath(QStringLiteral("local%1.vzu").arg(++FFixtures));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(APackage);
        return file;
    }

    // Init on the test thread (the main thread), then the run while the test thread serves.
    bool InitAndRun()
    {
        FProcedure = core::TThreadEx::Create<TAutomatedFWUpgradeProcedure>(true);
        FProcedure->SetKVDaqController(FController.get());
        // Notes the status and the thread at the moment of the rescan. This shows both that it
        // happens on the main thread and that the status has not yet gone back to 300.
        FProcedure->SetOnRescanDevices([this]() {
            FRescans << QStringLiteral("status=%1 main=%2").arg(FServer.CurrentStatus()).arg(int(core::IsMainThread()));
        });
        // A failed Init leaves the procedure unstarted but still in FProcedure, so that the caller
        // can look at it or start it anyway.
        if (!FProcedure->Init())
            return false;
        FProcedure->Start();
        // Polled: the thread ends after its last message to the main thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The test thread plays the main thread here: it delivers posted calls and, when there are
        // none, waits briefly for the next one. Without this pumping, a run that needs the main
        // thread could not go on. The deadline uses the real steady clock, so a replaced core
        // clock does not stretch it.
        while (!(FProcedure->Finished() && FServer.CurrentStatus() == 300) && std::chrono::steady_clock::now() < deadline)
            if (FDispatcher.Pump() == 0)
                FDispatcher.WaitForPosted(1, 5);
        EXPECT_TRUE(FProcedure->Finished()) << "the run did not end";
        // A run stuck on a question nobody answered is let go, so that the test fails instead of hanging.
        while (!FProcedure->Finished()) {
            // Reached with work to do only after the deadline has passed and the failure has been
            // recorded. Each open question is refused until the thread ends.
            TFWUpgradeDeviceList& list = FProcedure->FirmwareUpgrade().UpgradeList();
            for (int i = 0; i < list.Count(); ++i)
                if (list.Items(i)->DoUpgradingAction())
                    list.Items(i)->AnswerUpgradingAction(false);
            if (FDispatcher.Pump() == 0)
                FDispatcher.WaitForPosted(1, 5);
        }
        return true;
    }

    // Returns a copy, so the caller can compare it without holding FDialogLock.
    QStringList Dialogs()
    {
        std::lock_guard<std::mutex> guard(FDialogLock);
        return FDialogs;
    }

    // Declared first and therefore destroyed last, after the members that may still have files
    // open in it.
    QTemporaryDir FDir;
    QString FPreviousFolder;
    std::unique_ptr<core::TScopedProgramFolder> FProgramFolder;
    core::TCalOptions FOptions;
    std::unique_ptr<core::TVelmoraLogging> FLogging;
    core::TManualDispatcher FDispatcher;
    // Holds a pointer to FDispatcher, so it must stay declared after it; members are destroyed in
    // reverse order.
    core::TMainThreadServices FServices{&FDispatcher};
    TRecordingRemoteServer FServer;
    std::mutex FDialogLock;
    QStringList FDialogs;
    instruments::TStandardExternalDevices FStandard;
    QString FFirmwareFolder;
    std::unique_ptr<devices::TKVDaqController> FController;
    // Not owned; the controller owns the interface.
    TScriptedInterface* FInterface = nullptr;
    TUpgradeJournal FJournal;
    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<testsupport::TTestHttpsServer> FHttps;
    QByteArray FServedArchive;
    std::mutex FRedirectLock;
    std::string FRedirectTarget = "/files/current.zip";
    // Atomic because the server's handler counts up while the test thread reads.
    std::atomic<int> FDownloads{0};
    int FFixtures = 0;
    core::TThreadExPtr<TAutomatedFWUpgradeProcedure> FProcedure;
    // Needs no lock as long as the rescan callback runs on the main thread, which the download
    // test checks.
    QStringList FRescans;
};

// The package offers version 2.0 for both types. Device "older" has 1.0 and "newer" has 3.0, so
// the mode that allows downgrades starts both, while the upgrade-only mode starts "older" alone.
TEST_F(AutomatedFWUpgrade, DownloadsThroughARedirectAndUpgradesByMode)
{
    struct TCase {
        core::TFirmwareUpgradeMode Mode;
        QStringList Started;
    };
    // The expected names are in sorted order, because the test sorts what it finds; it does not
    // ask which device starts first.
    const TCase cases[] = {
        {core::fumUpgradeAndDowngrade, {QStringLiteral("newer start"), QStringLiteral("older start")}},
        {core::fumUpgradeOnly, {QStringLiteral("older start")}},
    };
    AddDevice(QStringLiteral("older"), QStringLiteral("A"), QStringLiteral("1.0")).Updater().Run = [this](TScriptedUpdater&) {
        // The run's status while a device is upgraded.
        FJournal.Add(QStringLiteral("status %1").arg(FServer.CurrentStatus()));
        // Devices that restart under new firmware do not set off a rescan meanwhile.
        FJournal.Add(QStringLiteral("autoscan %1").arg(int(FController->AutoScanEnabled())));
        return 0;
    };
    AddDevice(QStringLiteral("newer"), QStringLiteral("B"), QStringLiteral("3.0"));
    FServedArchive = DownloadBytes(PackageBytes({{QStringLiteral("A"), QStringLiteral("2.0")}, {QStringLiteral("B"), QStringLiteral("2.0")}}));
    // Makes Init fetch the package from the service instead of using a local file name.
    FOptions.SetFirmwarePackageCheckForUpdates(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        // The journal and the rescan list collect across runs, so each case has to begin with both
        // empty.
        FJournal.Events.clear();
        FRescans.clear();
        FOptions.SetFirmwareUpgradeMode(c.Mode);
        ASSERT_TRUE(InitAndRun());
        EXPECT_EQ(FProcedure->FWPackageFilename(), FFirmwareFolder + QStringLiteral("/UpdatePackage.vzu"));
        // Both files stay in the folder: the downloaded archive and the package extracted from it.
        EXPECT_EQ(AutomatedFilesBelow(FFirmwareFolder),
                  (QStringList{QStringLiteral("UpdatePackage.vzu"), QStringLiteral("UpdatePackage.zip")}));
        QStringList started;
        // The journal also holds the status and autoscan notes made by Run, so the start events
        // are picked out by their ending.
        for (const QString& event : FJournal.Snapshot())
            if (event.endsWith(QStringLiteral(" start")))
                started << event;
        started.sort();
        EXPECT_EQ(started, c.Started);
        EXPECT_TRUE(FJournal.Snapshot().contains(QStringLiteral("status 308")));
        EXPECT_TRUE(FJournal.Snapshot().contains(QStringLiteral("autoscan 0")));
        EXPECT_TRUE(FController->AutoScanEnabled());
        // Exactly one rescan, on the main thread, while the status is still 308; the return to 300
        // comes after it.
        EXPECT_EQ(FRescans, QStringList{QStringLiteral("status=308 main=1")});
        EXPECT_EQ(FServer.CurrentStatus(), 300);
        // Port 0 is the device added first, "older". The checks below show that it was given one
        // file, with the content for A 2.0, taken from the working folder and not from the
        // download folder.
        const TScriptedUpdater& older = static_cast<TScriptedSlave&>(*FInterface->InterfacePorts(0)->Slaves(0)).Updater();
        ASSERT_EQ(older.Files.size(), 1);
        EXPECT_EQ(AutomatedReadFile(older.Files[0]), QByteArray("A2.0"));
        EXPECT_TRUE(older.Files[0].startsWith(core::FirmwareWorkingFolder()));
    }
    // One download for each of the two runs: a package left in the folder by the first run does
    // not stop the second from fetching again.
    EXPECT_EQ(FDownloads.load(), 2);
    EXPECT_TRUE(FServer.Notifications.contains(QStringLiteral("Loading firmware upgrade package...")));
    EXPECT_TRUE(FServer.Notifications.contains(QStringLiteral("Firmware upgrade in progress...")));
}

// Every case must end the same way: Init returns false, no package name is set, the status goes
// back to 300, the last error names the download, and neither a package nor an escaped file is on
// disk.
TEST_F(AutomatedFWUpgrade, AFailedDownloadIsReportedAndExtractsNothing)
{
    const QByteArray good = DownloadBytes(PackageBytes({{QStringLiteral("A"), QStringLiteral("2.0")}}));
    FHttps->Server().Get("/missing", [](const httplib::Request&, httplib::Response& AResponse) { AResponse.status = 404; });
    // Answers after 1500 ms, well past the 500 ms read timeout from SetUp.
    FHttps->Server().Get("/stall", [&](const httplib::Request&, httplib::Response& AResponse) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        AResponse.set_content("late", "application/zip");
    });
    // This server uses certificate files of its own, while the settings go on naming the CA file
    // made in SetUp; the loop swaps nothing but the host.
    const testsupport::TTestTlsFiles untrustedTls = testsupport::MakeTestTls(FDir.filePath(QStringLiteral("untrusted")), false);
    testsupport::TTestHttpsServer untrusted(untrustedTls);
    // Serves the good archive directly, so the certificate is the one thing that can make this
    // case fail.
    untrusted.Server().Get(FirmwarePackageDownloadPath, [&](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content(good.toStdString(), "application/zip");
    });
    struct TCase {
        const char* Name;
        QString Host;
        QString Path; // served at the package path by a redirect, or empty for the good archive
        QByteArray Archive;
    };
    // The truncated case keeps the first half of the bytes and so loses the zip directory, which
    // is at the end of an archive. For the escaping entry, two steps up from
    // Marokin/System/Firmwares lead to Marokin/escaped.txt, one of the two places checked below.
    const TCase cases[] = {
        {"not found", FHttps->BaseUrl(), QStringLiteral("/missing"), good},
        {"untrusted certificate", untrusted.BaseUrl(), QString(), good},
        {"stalled answer", FHttps->BaseUrl(), QStringLiteral("/stall"), good},
        {"truncated archive", FHttps->BaseUrl(), QString(), good.left(good.size() / 2)},
        {"archive leaving its folder", FHttps->BaseUrl(), QString(),
         ZipBytes({{QStringLiteral("UpdatePackage.vzu"), "p"}, {QStringLiteral("..\\..\\escaped.txt"), "x"}})},
        {"no host configured", QString(), QString(), good},
    };
    AddDevice(QStringLiteral("older"), QStringLiteral("A"), QStringLiteral("1.0"));
    FOptions.SetFirmwarePackageCheckForUpdates(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            std::lock_guard<std::mutex> guard(FRedirectLock);
            FRedirectTarget = c.Path.isEmpty() ? std::string("/files/current.zip") : c.Path.toStdString();
        }
        FServedArchive = c.Archive;
        TFirmwareDownloadSettings settings = FirmwareDownloadSettings();
        settings.Host = c.Host;
        SetFirmwareDownloadSettings(settings);
        {
            // Puts in a status other than 300 and clears the error, so that the values checked
            // after Init must come from this case and not from the one before.
            std::lock_guard<std::mutex> guard(FServer.Lock);
            FServer.LastError.clear();
            FServer.Status = 308;
        }
        EXPECT_FALSE(InitAndRun());
        EXPECT_TRUE(FProcedure->FWPackageFilename().isEmpty());
        EXPECT_EQ(FServer.CurrentStatus(), 300);
        EXPECT_TRUE(FServer.LastError.startsWith(QStringLiteral("Firmware package download failed: "))) << FServer.LastError.toStdString();
        EXPECT_FALSE(QFile::exists(FFirmwareFolder + QStringLiteral("/UpdatePackage.vzu")));
        EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("Marokin/escaped.txt"))));
        EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("escaped.txt"))));
        // Started anyway, the run does nothing.
        FProcedure->Start();
        // Once the thread has ended, the journal and the rescan list can no longer change, so
        // finding them empty is final.
        FProcedure->WaitFor();
        EXPECT_TRUE(FJournal.Snapshot().isEmpty());
        EXPECT_TRUE(FRescans.isEmpty());
        // Removes whatever the case left, so that the next one starts without the folder and its
        // check for a missing package means something.
        QDir(FFirmwareFolder).removeRecursively();
    }
    // The reason is in the general log.
    const QString log = QString::fromUtf8(AutomatedReadFile(FLogging->Log().FileName()));
    EXPECT_TRUE(log.contains(QStringLiteral("404"))) << log.toStdString();
}

// Unlike a failed download, a package that does not load lets Init succeed. The run then shows one
// message, upgrades nothing, still asks for one rescan and still lists the connected device.
TEST_F(AutomatedFWUpgrade, APackageThatDoesNotLoadIsNamedAndNothingIsUpgraded)
{
    struct TCase {
        const char* Name;
        QString PackageFile;
        QString Message;
    };
    AddDevice(QStringLiteral("older"), QStringLiteral("A"), QStringLiteral("1.0"));
    // Used by two cases that differ only in whether a web site is configured for the hint in the
    // message.
    const QString oldLayout = WritePackage(PackageBytes({{QStringLiteral("A"), QStringLiteral("2.0")}}, QStringLiteral("firmwares")));
    const TCase cases[] = {
        {"no package named", QString(), QStringLiteral("Invalid firmware package file.\nCannot open archive : No such file")},
        {"a listed file missing", WritePackage(ZipBytes({{QStringLiteral("updates.xml"),
                                                          "<updates><firmwares><item id=\"A\"><versions stage=\"release\">"
                                                          "<v version=\"2.0\"><files><file ind=\"0\">fw.bin</file></files>"
                                                          "</v></versions></item></firmwares></updates>"}})),
         QStringLiteral("Invalid firmware package file.\nEntry not found in archive: updates/firmwares/A/2.0/fw.bin")},
        {"old layout", oldLayout,
         QStringLiteral("Old file format is not supported. Please download new firmware package from "
                        "https://www.example.invalid/firmware")},
        {"old layout, no download address", oldLayout,
         QStringLiteral("Old file format is not supported. Please download new firmware package.")},
    };
    FOptions.SetFirmwareUpgradeMode(core::fumUpgradeOnly);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            std::lock_guard<std::mutex> guard(FDialogLock);
            FDialogs.clear();
        }
        FRescans.clear();
        FOptions.SetFirmwarePackageFile(c.PackageFile);
        // Picks the last case by its text: its message ends in "package.", whereas the other
        // old-layout message ends in the address and the first two end in "No such file" and
        // "fw.bin".
        if (c.Message.endsWith(QStringLiteral("package."))) {
            TFirmwareDownloadSettings settings = FirmwareDownloadSettings();
            // The address is not put back inside the loop, so this case has to stay last;
            // otherwise the case that expects the address would fail. SetUp sets it again for the
            // next test.
            settings.WebSite.clear();
            SetFirmwareDownloadSettings(settings);
        }
        ASSERT_TRUE(InitAndRun());
        EXPECT_EQ(Dialogs(), QStringList{c.Message});
        EXPECT_TRUE(FJournal.Snapshot().isEmpty());
        EXPECT_EQ(FRescans.size(), 1);
        EXPECT_EQ(FServer.CurrentStatus(), 300);
        EXPECT_EQ(FProcedure->FirmwareUpgrade().UpgradeList().Count(), 1);
    }
    // With a local package file and no check for updates switched on here, the service is not
    // asked.
    EXPECT_EQ(FDownloads.load(), 0);
}

// One device refuses its file and the other succeeds. The error sent to the remote client must
// name the first with its result code and leave out the second.
TEST_F(AutomatedFWUpgrade, ARefusedUpgradeReachesTheRemoteClientWithItsResult)
{
    TScriptedSlave& refused = AddDevice(QStringLiteral("refused"), QStringLiteral("A"), QStringLiteral("1.0"));
    // The result value reaches the message as a number, checked below as "error code 5".
    refused.Updater().Run = [](TScriptedUpdater&) { return std::int32_t(devices::ur_InvalidFile); };
    AddDevice(QStringLiteral("fine"), QStringLiteral("B"), QStringLiteral("1.0"));
    FOptions.SetFirmwarePackageFile(WritePackage(
        PackageBytes({{QStringLiteral("A"), QStringLiteral("2.0")}, {QStringLiteral("B"), QStringLiteral("2.0")}})));
    FOptions.SetFirmwareUpgradeMode(core::fumUpgradeOnly);
    ASSERT_TRUE(InitAndRun());
    EXPECT_EQ(FServer.CurrentStatus(), 300);
    // Held to the end of the test for the reads of LastError. CurrentStatus takes the same mutex,
    // so it has to be called before this line, or the test would block itself.
    std::lock_guard<std::mutex> guard(FServer.Lock);
    EXPECT_TRUE(FServer.LastError.startsWith(QStringLiteral("Firmware upgrade failed: "))) << FServer.LastError.toStdString();
    EXPECT_TRUE(FServer.LastError.contains(QStringLiteral("refused"))) << FServer.LastError.toStdString();
    EXPECT_TRUE(FServer.LastError.contains(QStringLiteral("error code 5"))) << FServer.LastError.toStdString();
    EXPECT_FALSE(FServer.LastError.contains(QStringLiteral("fine"))) << FServer.LastError.toStdString();
}

// Installed and offered version are both 2.0, so nothing is selected: no device starts, no
// progress is sent and no dialog appears. The rescan at the end still happens once.
TEST_F(AutomatedFWUpgrade, UpgradeOnlyWithEverythingUpToDateStartsNothing)
{
    AddDevice(QStringLiteral("same"), QStringLiteral("A"), QStringLiteral("2.0"));
    FOptions.SetFirmwarePackageFile(WritePackage(PackageBytes({{QStringLiteral("A"), QStringLiteral("2.0")}})));
    FOptions.SetFirmwareUpgradeMode(core::fumUpgradeOnly);
    ASSERT_TRUE(InitAndRun());
    EXPECT_EQ(FProcedure->FirmwareUpgrade().NoOfItemsSelected(), 0);
    EXPECT_TRUE(FJournal.Snapshot().isEmpty());
    EXPECT_TRUE(FServer.Percents.empty());
    EXPECT_TRUE(Dialogs().isEmpty());
    EXPECT_EQ(FRescans.size(), 1);
}

// The busy device stands at 500 of 1000 bytes, which is 50 percent of one item. Three items are
// listed, so the share shown is 50 / 3 = 16.67, rounded to 17, although the two devices that are
// up to date are not upgraded.
TEST_F(AutomatedFWUpgrade, ProgressIsTheSelectedItemsShareOfAllItems)
{
    core::TScopedClock clock(std::make_shared<testsupport::TSteppingClock>());
    std::atomic<bool> release{false};
    AddDevice(QStringLiteral("busy"), QStringLiteral("A"), QStringLiteral("1.0")).Updater().Run = [&](TScriptedUpdater& AUpdater) {
        AUpdater.SetFilesSize(1000);
        AUpdater.SetProgress(500);
        // Keeps the device at half its size until the percentage has been seen. The limit of 10
        // seconds stays below the 20 seconds InitAndRun allows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    };
    AddDevice(QStringLiteral("same1"), QStringLiteral("B"), QStringLiteral("2.0"));
    AddDevice(QStringLiteral("same2"), QStringLiteral("B"), QStringLiteral("2.0"));
    FOptions.SetFirmwarePackageFile(
        WritePackage(PackageBytes({{QStringLiteral("A"), QStringLiteral("2.0")}, {QStringLiteral("B"), QStringLiteral("2.0")}})));
    FOptions.SetFirmwareUpgradeMode(core::fumUpgradeOnly);
    // A second thread has to watch for the percentage, since InitAndRun occupies the test thread
    // until the run is over. It also releases the device after its own deadline, so a missing 17
    // shows up as a failed check and not as a hang.
    std::thread releaser([&]() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!FServer.SawPercent(17) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        release = true;
    });
    ASSERT_TRUE(InitAndRun());
    releaser.join();
    EXPECT_TRUE(FServer.SawPercent(17));
    EXPECT_EQ(FProcedure->FirmwareUpgrade().UpgradeList().Count(), 3);
}

// The device asks four questions during its upgrade. The run agrees to the two reconnects and to
// removing the card, and declines flashing the whole image; each answer also goes to the log.
TEST_F(AutomatedFWUpgrade, TheRunAnswersQuestionsNobodyIsThereToAnswer)
{
    core::TScopedClock clock(std::make_shared<testsupport::TSteppingClock>());
    QStringList answers;
    std::mutex answersLock;
    AddDevice(QStringLiteral("asking"), QStringLiteral("A"), QStringLiteral("1.0")).Updater().Run = [&](TScriptedUpdater& AUpdater) {
        for (const devices::TKVDaqFWUpdaterAction action :
             {devices::ua_ReconnectManually, devices::ua_ReconnectBeforeContinuing, devices::ua_RemoveSDCardAndRestart,
              devices::ua_FlashAllImage}) {
            const bool answer = AUpdater.DoUpdateAction(action);
            // Run is not called on the test thread, so the list is filled under a lock; the test
            // reads it after the run has ended.
            std::lock_guard<std::mutex> guard(answersLock);
            answers << QStringLiteral("%1=%2").arg(int(action)).arg(answer ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        return 0;
    };
    FOptions.SetFirmwarePackageFile(WritePackage(PackageBytes({{QStringLiteral("A"), QStringLiteral("2.0")}})));
    ASSERT_TRUE(InitAndRun());
    // The order is that of the questions, not of the enum values: the card question has value 3
    // and comes before the image question with value 2.
    EXPECT_EQ(answers, (QStringList{QStringLiteral("0=yes"), QStringLiteral("1=yes"), QStringLiteral("3=yes"),
                                    QStringLiteral("2=no")}));
    const QString log = QString::fromUtf8(AutomatedReadFile(FLogging->Log().FileName()));
    EXPECT_EQ(log.count(QStringLiteral("answered yes")), 3) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("answered no")), 1) << log.toStdString();
}

} // namespace
} // namespace velmora::firmware
