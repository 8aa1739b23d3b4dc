// The firmware windows offscreen over the real engine and a device layer of scripted updaters: the
// progress window's rows, result, retry, questions and closing rules; the dialog's grid, selection
// line, confirmations, bus choice, groups, change log and package handling.
#include "firmware/ui/FWUpgradeFormUnit.h"
#include "firmware/ui/FirmwareUpgradingFormUnit.h"

#include "controls/KVIconButton.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "core/MessageDialogUnit.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "core/threads/NotificationWindowUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/ScriptedDeviceLayer.h"
#include "support/ZipFixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmora::firmware::ui {
namespace {

using namespace velmora::firmware::firmwaretests;

// Answers every routed box with the next answer (Yes when none is left) and records the texts.
class TBoxAnswers {
public:
    // Routes message boxes into this object for its lifetime and suppresses the real ones, which
    // would otherwise block a test waiting for a click.
    TBoxAnswers()
    {
        auto sink = std::make_unique<core::TMessageBoxSink>();
        sink->SetOnMessageBox([this](core::TMessageBoxSinks&, const QString& AText, const QString&, int AFlags, int& AResult) {
            Texts << AText;
            Flags.push_back(AFlags);
            // Runs before the answer is picked, so the hook sees the program's state while the
            // question is still open.
            if (OnBox)
                OnBox(AText);
            if (!Answers.empty()) {
                // Answers are used up from the front, one per box. With none left, a Yes/No box
                // gets Yes and a box of another type keeps the result it came with.
                AResult = Answers.front();
                Answers.erase(Answers.begin());
            } else if ((AFlags & core::mbfTypeMask) == core::mbfYesNo) {
                AResult = core::idYes;
            }
        });
        FSink = core::MessageBoxSinks()->Add(std::move(sink));
        core::MessageBoxSinks()->EnableSuppressMessages();
    }
    // The sink's callback captures this object, so it has to leave the global list before the
    // object is gone.
    ~TBoxAnswers()
    {
        core::MessageBoxSinks()->DisableSuppressMessages();
        core::MessageBoxSinks()->Remove(FSink);
    }
    QStringList Texts;
    std::vector<int> Flags;
    std::vector<int> Answers;
    std::function<void(const QString&)> OnBox;

private:
    // The global list owns the sink; this pointer serves only to remove it again.
    core::TMessageBoxSink* FSink = nullptr;
};

// Keeps the event loop of the test thread going while an upgrade runs elsewhere, so that timers
// and queued calls are served. The condition is tested before the clock, so one that already holds
// returns true without handling any event.
bool ServeUntil(const std::function<bool()>& ACondition, int AMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ACondition()) {
        if (timer.elapsed() > AMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A short pause leaves the processor to the upgrade threads instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Builds a controller with one scripted transport for each test. Progress-window tests then use
// AddDevice, MakePackage and MakeEngine; dialog tests use AddDevice, MakePackage and OpenDialog,
// where the form has an engine of its own.
class FirmwareWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPreviousFolder = QDir::currentPath();
        QDir::setCurrent(FDir.path()); // "GlobalSettings.xml" lies in the current folder
        // Moves the user's cache folder into the temporary directory, so that the dialog extracts
        // there and not into the real cache.
        qputenv("XDG_CACHE_HOME", FDir.filePath(QStringLiteral("cache")).toUtf8());
        FController = std::make_unique<devices::TKVDaqController>();
        auto transport = std::make_unique<TScriptedInterface>();
        // The raw pointer is taken before the move; from then on the controller owns the
        // transport, and FInterface is good only as long as FController lives.
        FInterface = transport.get();
        FController->DaqInterfaces().AddKVDaqInterface(std::move(transport));
    }
    void TearDown() override
    {
        // The form and the engine were given the bare controller pointer, so both go before the
        // controller.
        FForm.reset();
        FEngine.reset();
        FController.reset();
        qunsetenv("XDG_CACHE_HOME");
        // Leaves the temporary directory before FDir, a member destroyed after TearDown, removes
        // it.
        QDir::setCurrent(FPreviousFolder);
    }
    // Adds a port with one scripted slave and lets the one name serve for port, updater and serial
    // number: "A" gets the serial "A-SN". Call it before the list is built. The returned reference
    // belongs to the port, and tests use it to set Run, Group or Slice.
    TScriptedSlave& AddDevice(const QString& AName, const QStringList& ATypes, const QString& AVersion)
    {
        auto created = FInterface->CreatePort(AName, nullptr);
        // Taken before AddPort receives the ownership. The cast holds because the transport's port
        // class is TScriptedPort.
        auto* port = static_cast<TScriptedPort*>(created.get());
        FInterface->AddPort(std::move(created));
        // Without this the port would report itself as not connected.
        port->Open();
        TScriptedSlave& slave = port->Slave(0);
        slave.Updater().Name = AName;
        slave.Updater().SerialNumber = AName + QStringLiteral("-SN");
        slave.Updater().Types = ATypes;
        slave.Updater().Version = AVersion;
        slave.Updater().Journal = &FJournal;
        return slave;
    }
    // A package of (type, version, change log text) items, each with one file.
    QString MakePackage(const std::vector<std::tuple<QString, QString, QString>>& AItems)
    {
        // An item ("T-A", "2.0", "") gives one manifest entry and the file
        // updates/firmwares/T-A/2.0/fw.bin, whose content is the version text "2.0".
        QByteArray manifest = "<updates><firmwares>";
        std::vector<testsupport::TZipFixtureEntry> entries;
        for (const auto& [type, version, log] : AItems) {
            manifest += QStringLiteral("<item id=\"%1\" name=\"%1\"><versions stage=\"release\"><v version=\"%2\">%3<files>"
                                       "<file ind=\"0\">fw.bin</file></files></v></versions></item>")
                            .arg(type, version, log.isEmpty() ? QString() : QStringLiteral("<changelog>changes.txt</changelog>"))
                            .toUtf8();
            entries.push_back({QStringLiteral("updates/firmwares/%1/%2/fw.bin").arg(type, version), version.toUtf8()});
            // The change log lies in the folder of the type, one level above the version, and both
            // the manifest element and the file are left out when the text is empty.
            if (!log.isEmpty())
                entries.push_back({QStringLiteral("updates/firmwares/%1/changes.txt").arg(type), log.toUtf8()});
        }
        manifest += "</firmwares></updates>";
        // The manifest is complete only after the loop, yet it is placed as the first entry of the
        // archive.
        entries.insert(entries.begin(), {QStringLiteral("updates.xml"), manifest});
        // The counter gives package1.vzu, package2.vzu and so on, so a test can make several
        // packages without overwriting one.
        const QString file = FDir.filePath(QStringLiteral("package%1.vzu").arg(++FPackages));
        QString error;
        EXPECT_TRUE(testsupport::MakeZipFixture(file, entries, error)) << error.toStdString();
        return file;
    }
    // The engine of the progress-window tests, with APackage loaded and the list built.
    void MakeEngine(const QString& APackage)
    {
        FEngine = std::make_unique<TFirmwareUpgrade>(FDir.filePath(QStringLiteral("extract")));
        // The engine finds its devices through the controller, so this comes before the list is
        // built.
        FEngine->SetKVDaqController(FController.get());
        FEngine->BuildUpgradeList();
        ASSERT_TRUE(FEngine->LoadFirmwarePackage(APackage));
    }
    // The dialog as the main window opens it.
    void OpenDialog(const QString& APackage)
    {
        FForm = std::make_unique<TFWUpgradeForm>();
        FForm->SetKVDaqController(FController.get());
        // The devices are listed at once, or FRescanMs later from the event loop as after a
        // scan off the user-interface thread.
        FForm->SetOnRescanDevices([this](QObject*, std::function<void()> AOnListed) {
            ++FRescans;
            // A negative delay lists the devices inside the call. Otherwise the form is the
            // timer's context object, so the callback is dropped if the form is destroyed first.
            if (FRescanMs < 0)
                AOnListed();
            else
                QTimer::singleShot(FRescanMs, FForm.get(), std::move(AOnListed));
        });
        // Comes last, so that the controller and the rescan hook are in place before the package
        // is opened.
        FForm->Initiate(APackage);
    }
    TFirmwareUpgradeFrame& Frame() { return *FForm->FirmwareUpgradeFrame(); }
    // Runs the window until the run is over; false when it did not end in time.
    static bool RunWindow(TFirmwareUpgradingForm& AWindow)
    {
        AWindow.show();
        return ServeUntil([&] {
            // Refreshes by hand in every round, so the result does not depend on the interval of
            // the window's own timer.
            AWindow.RefreshTimerTimer();
            return AWindow.UpgradeResult() == furSucceeded || AWindow.UpgradeResult() == furFailed;
        });
    }
    // Closes the progress window that the frame shows modally once its run is over.
    void CloseProgressWindowWhenDone()
    {
        // Has to be called before UpgradeButtonClick, which does not return while the modal window
        // is open. The timer then fires from that window's event loop.
        auto* timer = new QTimer(FForm.get());
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, FForm.get(), [this, timer] {
            TFirmwareUpgradingForm* window = Frame().UpgradingForm();
            // The window does not exist until the questions have been answered, so the timer
            // simply tries again.
            if (window == nullptr)
                return;
            window->RefreshTimerTimer();
            if (window->CloseButton()->isEnabled()) {
                // The result is kept in the fixture because the test gets control back only after
                // the window has closed.
                FWindowResults << FirmwareUpgradeResultName(window->UpgradeResult());
                window->done(QDialog::Rejected);
                // The timer is inside its own signal here, so it is deleted later from the event
                // loop and not on the spot.
                timer->deleteLater();
            }
        });
        timer->start();
    }
    int RowOf(const QString& AName)
    {
        // Row 0 of the grid is the caption, so item 0 of the engine's list is row 1. An unknown
        // name fails the test and gives -1.
        for (int i = 0; i < FForm->Engine().UpgradeList().Count(); ++i)
            if (FForm->Engine().UpgradeList().Items(i)->Name() == AName)
                return i + 1;
        ADD_FAILURE() << "no row " << AName.toStdString();
        return -1;
    }
    // Turns the row back into a list index. The name must be in the list, since the -1 of a failed
    // search is no usable row.
    TFWUpgradeDevice* ItemOf(const QString& AName) { return FForm->Engine().UpgradeList().Items(RowOf(AName) - 1); }

    // Declared first and so destroyed last, after the members that may still have files in it.
    QTemporaryDir FDir;
    QString FPreviousFolder;
    // Declared before FServices, which keeps using its address and is destroyed first.
    core::TManualDispatcher FDispatcher;
    core::TMainThreadServices FServices{&FDispatcher};
    std::unique_ptr<devices::TKVDaqController> FController;
    TScriptedInterface* FInterface = nullptr;
    std::unique_ptr<TFirmwareUpgrade> FEngine;
    std::unique_ptr<TFWUpgradeForm> FForm;
    // AddDevice hands its address to each updater. TearDown drops the controller, and with it the
    // updaters, before this member goes.
    TUpgradeJournal FJournal;
    int FPackages = 0;
    // Counts each call of the rescan hook since SetUp, those made while a dialog opens included.
    int FRescans = 0;
    // Negative lists the devices at once; a test that needs a visible waiting time sets
    // milliseconds.
    int FRescanMs = -1;
    QStringList FWindowResults;
};

// ---- progress window ------------------------------------------------------------------------

TEST_F(FirmwareWindows, AFailedItemShowsItsCodeAndTextTheLabelFailsAndRetryRerunsEveryItem)
{
    // Two kinds of failure: code 9 has a text of its own, which the row adds in brackets, while
    // code 40 has none and appears as the bare number. C has no Run body and succeeds, so one run
    // shows all three outcomes.
    AddDevice(QStringLiteral("A"), {QStringLiteral("T-A")}, QStringLiteral("1.0")).Updater().Run = [](TScriptedUpdater&) {
        return std::int32_t(9);
    };
    AddDevice(QStringLiteral("B"), {QStringLiteral("T-B")}, QStringLiteral("1.0")).Updater().Run = [](TScriptedUpdater&) {
        return std::int32_t(40);
    };
    AddDevice(QStringLiteral("C"), {QStringLiteral("T-C")}, QStringLiteral("1.0"));
    MakeEngine(MakePackage({{"T-A", "2.0", ""}, {"T-B", "2.0", ""}, {"T-C", "2.0", ""}}));
    TBoxAnswers boxes;
    TFirmwareUpgradingForm window;
    window.SetFirmwareUpgrade(FEngine.get());
    ASSERT_TRUE(RunWindow(window));
    // An assertion rather than an expectation, because the lines below index the rows.
    ASSERT_EQ(window.Rows().size(), 3u);
    EXPECT_EQ(window.Rows()[0]->Text(), QStringLiteral("A (A-SN)"));
    EXPECT_EQ(window.Rows()[0]->Description(), QStringLiteral("Upgrade failed with error code: 9 [(Re)Connection failed]"));
    EXPECT_TRUE(TFirmwareUpgradingForm::RowShowsError(*window.Rows()[0]));
    EXPECT_EQ(window.Rows()[1]->Description(), QStringLiteral("Upgrade failed with error code: 40"));
    EXPECT_EQ(window.Rows()[2]->Description(), QStringLiteral("Upgrade succeeded"));
    EXPECT_FALSE(TFirmwareUpgradingForm::RowShowsError(*window.Rows()[2]));
    EXPECT_EQ(window.UpgradingStatusLabel()->text(), QStringLiteral("Upgrade failed"));
    // One failed item is enough to fail the run, although C succeeded.
    EXPECT_EQ(window.UpgradeResult(), furFailed);
    EXPECT_TRUE(window.RetryButton()->isVisibleTo(&window));
    EXPECT_TRUE(window.CloseButton()->isEnabled());

    // The retry upgrades every selected item again, the successful one too, in the same rows.
    window.RetryButtonClick();
    // The scripts are unchanged, so the second run has to fail again.
    ASSERT_TRUE(ServeUntil([&] {
        window.RefreshTimerTimer();
        return window.UpgradeResult() == furFailed;
    }));
    EXPECT_EQ(window.Rows().size(), 3u);
    const QStringList events = FJournal.Snapshot();
    // Two starts for each name: one from the first run and one from the retry. C is counted too,
    // which shows that success does not take an item out of the retry.
    for (const char* name : {"A start", "B start", "C start"})
        EXPECT_EQ(events.count(QString::fromLatin1(name)), 2) << name;
    // Failures are told in the rows and the label, not in a message box.
    EXPECT_TRUE(boxes.Texts.isEmpty());
}

TEST_F(FirmwareWindows, AnAmplifierUploadKeepsItsWordAndTheWindowCannotCloseWhileItRuns)
{
    // Both flags are shared with the upgrade thread. The test thread waits for reported, then sets
    // release, so the body cannot be running on the test thread.
    std::atomic<bool> release{false};
    std::atomic<bool> reported{false};
    AddDevice(QStringLiteral("Rack"), {QStringLiteral("T-R")}, QStringLiteral("1.0")).Updater().Run = [&](TScriptedUpdater& AUpdater) {
        AUpdater.UpdateStatus(devices::ps_UploadingAmplifierFirmware);
        // The plain upload status follows the amplifier one at once, and the row is still expected
        // to name the amplifier.
        AUpdater.UpdateStatus(devices::ps_UploadingFirmware);
        reported = true;
        // Holds the upgrade open, so the checks of a running window do not depend on timing.
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::int32_t(0);
    };
    MakeEngine(MakePackage({{"T-R", "2.0", ""}}));
    TFirmwareUpgradingForm window;
    window.SetFirmwareUpgrade(FEngine.get());
    window.show();
    ASSERT_TRUE(ServeUntil([&] { return reported.load(); }));
    // Brings the reported status into the row before it is read.
    window.RefreshTimerTimer();
    ASSERT_EQ(window.Rows().size(), 1u);
    EXPECT_EQ(window.Rows()[0]->Description(), QStringLiteral("Uploading amplifier firmware..."));
    EXPECT_EQ(window.UpgradingStatusLabel()->text(), QStringLiteral("Please wait..."));
    EXPECT_EQ(window.UpgradeResult(), furRunning);
    EXPECT_FALSE(window.CloseButton()->isEnabled());
    // Alt+F4, Escape and the close button of the title bar are all refused during the run.
    EXPECT_FALSE(window.close());
    // In Qt, Escape reaches a dialog through reject(), so calling it directly stands for the key.
    window.reject();
    EXPECT_TRUE(window.isVisible());
    // Lets the upgrade body return; until then the window stays in furRunning.
    release = true;
    ASSERT_TRUE(ServeUntil([&] {
        window.RefreshTimerTimer();
        return window.UpgradeResult() == furSucceeded;
    }));
    EXPECT_EQ(window.UpgradingStatusLabel()->text(), QStringLiteral("Upgrade succeeded."));
    EXPECT_EQ(window.Rows()[0]->RightText(), QStringLiteral("100%"));
    EXPECT_EQ(window.Rows()[0]->ProgressBar()->value(), 100);
    EXPECT_FALSE(window.RetryButton()->isVisibleTo(&window));
    // The same call that was refused during the run is accepted now.
    EXPECT_TRUE(window.close());
}

TEST_F(FirmwareWindows, TheFlashQuestionAnsweredNoGivesFalseAndDetectionComesBackWhenTheWindowCloses)
{
    // Starts at -1 for "not asked", so a question that never came cannot be taken for a No, which
    // is 0. Yes is 1.
    std::atomic<int> answer{-1};
    AddDevice(QStringLiteral("Box"), {QStringLiteral("T-X")}, QStringLiteral("1.0")).Updater().Run = [&](TScriptedUpdater& AUpdater) {
        answer = AUpdater.DoUpdateAction(devices::ua_FlashAllImage) ? 1 : 0;
        // A refusal is returned as ur_Canceled, which the row shows below as code 17 with its
        // text.
        return std::int32_t(answer == 1 ? 0 : devices::ur_Canceled);
    };
    MakeEngine(MakePackage({{"T-X", "2.0", ""}}));
    TBoxAnswers boxes;
    boxes.Answers = {core::idNo};
    bool detectionOffDuringQuestion = false;
    // Samples the flag at the only moment that matters, while the question is open.
    boxes.OnBox = [&](const QString&) { detectionOffDuringQuestion = FController->DaqInterfaces().DisableAutodetection(); };
    // Detection is on before the run, so a true value seen during the question must come from the
    // run itself.
    ASSERT_FALSE(FController->DaqInterfaces().DisableAutodetection());
    {
        TFirmwareUpgradingForm window;
        window.SetFirmwareUpgrade(FEngine.get());
        ASSERT_TRUE(RunWindow(window));
        EXPECT_EQ(answer.load(), 0);
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(boxes.Texts[0], QStringLiteral("All data on the flash drive will be lost!\r\nAre you sure you want to continue?"));
        EXPECT_EQ(boxes.Flags[0], 52);
        EXPECT_TRUE(detectionOffDuringQuestion);
        EXPECT_EQ(window.Rows()[0]->Description(), QStringLiteral("Upgrade failed with error code: 17 [Canceled]"));
        // Closing the window is what brings detection back, so the flag is checked after this call
        // and before the window is destroyed.
        window.done(QDialog::Rejected);
        EXPECT_FALSE(FController->DaqInterfaces().DisableAutodetection());
    }
    // A detection that was off before the run stays off.
    FController->DaqInterfaces().SetDisableAutodetection(true);
    // The first run used up its No. This Yes lets the script return 0.
    boxes.Answers = {core::idYes};
    {
        // The block ends the window's life before the last check, so whatever it restores on
        // closing or destruction has been done by then.
        TFirmwareUpgradingForm window;
        window.SetFirmwareUpgrade(FEngine.get());
        ASSERT_TRUE(RunWindow(window));
        EXPECT_EQ(answer.load(), 1);
    }
    EXPECT_TRUE(FController->DaqInterfaces().DisableAutodetection());
}

TEST_F(FirmwareWindows, AShortListShrinksTheWindowALongOneScrollsAndThePowerCycleBoxComesOnce)
{
    for (int i = 0; i < 3; ++i)
        AddDevice(QStringLiteral("D%1").arg(i), {QStringLiteral("T-%1").arg(i)}, QStringLiteral("1.0")).Updater().NeedsPowerCycle = i == 1;
    std::vector<std::tuple<QString, QString, QString>> items;
    // The package covers 40 types from the start, although only three devices exist in the first
    // half, so both halves can use the same file.
    for (int i = 0; i < 40; ++i)
        items.emplace_back(QStringLiteral("T-%1").arg(i), QStringLiteral("2.0"), QString());
    const QString package = MakePackage(items);
    MakeEngine(package);
    TBoxAnswers boxes;
    {
        TFirmwareUpgradingForm window;
        window.SetFirmwareUpgrade(FEngine.get());
        ASSERT_TRUE(RunWindow(window));
        // With three rows nothing needs scrolling: the window is exactly as high as its header and
        // its rows together.
        EXPECT_EQ(window.height(), window.LayoutPanel()->height() + window.HeaderPanel()->height());
        EXPECT_LT(window.height(), 200);
        // Further refreshes after the end of the run give a repeated box the chance to appear.
        for (int tick = 0; tick < 3; ++tick)
            window.RefreshTimerTimer();
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("D2 (D2-SN) Power cycle upgraded devices")});
    }
    // Adds 37 devices to the first three, which makes the 40 rows expected below.
    for (int i = 3; i < 40; ++i)
        AddDevice(QStringLiteral("D%1").arg(i), {QStringLiteral("T-%1").arg(i)}, QStringLiteral("1.0"));
    // The old engine goes before MakeEngine creates the next one. A plain assignment would have
    // both alive for a moment over the same extraction folder.
    FEngine.reset();
    MakeEngine(package);
    TFirmwareUpgradingForm window;
    window.SetFirmwareUpgrade(FEngine.get());
    // Read before any row is laid out, as the height that a long list must leave unchanged.
    const int designed = window.height();
    ASSERT_TRUE(RunWindow(window));
    EXPECT_EQ(window.Rows().size(), 40u);
    EXPECT_EQ(window.height(), designed);
    // The rows are higher than the window, so they can only be reached by scrolling.
    EXPECT_GT(window.LayoutPanel()->height(), window.height());
}

// ---- dialog ---------------------------------------------------------------------------------

TEST_F(FirmwareWindows, WithoutAPackageTheDevicesAreListedAndUpgradeDisabledThenTheSelectionLineCounts)
{
    AddDevice(QStringLiteral("A"), {QStringLiteral("T-A")}, QStringLiteral("2.0"));
    // No such file exists, which stands for opening the dialog before any package has been chosen.
    OpenDialog(FDir.filePath(QStringLiteral("missing.vzu")));
    // The devices and their firmware show before a package is chosen; nothing is offered.
    ASSERT_EQ(Frame().DevicesKVGrid()->StaticRowCount(), 2);
    EXPECT_EQ(Frame().CellText(fgcName, 1), QStringLiteral("A"));
    EXPECT_EQ(Frame().CellText(fgcSerial, 1), QStringLiteral("A-SN"));
    EXPECT_EQ(Frame().CellText(fgcFWVersion, 1), QStringLiteral("2.0"));
    EXPECT_EQ(Frame().CellText(fgcNewVersion, 1), QString());
    EXPECT_EQ(Frame().LabelDevicesSelected()->text(), QStringLiteral("Selected devices for upgrade: 0"));
    EXPECT_FALSE(Frame().UpgradeButton()->isEnabled());
    EXPECT_TRUE(FForm->FWUPackageFile().isEmpty());

    // The package is read while the window's event loop goes on (a timer due meanwhile fires).
    const QString package = MakePackage({{"T-A", "2.0", ""}});
    bool served = false;
    // A zero timer fires only when the event loop runs, so served becomes true only if the load
    // handles events before it returns.
    QTimer::singleShot(0, FForm.get(), [&served] { served = true; });
    Frame().LoadFirmwarePackage(package);
    EXPECT_TRUE(served);
    EXPECT_EQ(Frame().DevicesKVGrid()->StaticRowCount(), 2);
    EXPECT_EQ(Frame().LabelDevicesSelected()->text(), QStringLiteral("Selected devices for upgrade: 0"));
    EXPECT_FALSE(Frame().UpgradeButton()->isEnabled());
    // Installed and offered version are both 2.0: the device counts as up to date and is not
    // selected, but can still be reprogrammed.
    EXPECT_EQ(Frame().CellText(fgcStatus, 1), QStringLiteral("Up to date"));
    EXPECT_EQ(Frame().DevicesKVGrid()->FillCellProps(fgcStatus, 1).CellState(), controls::csOK);
    EXPECT_EQ(Frame().CellText(fgcSelect, 1), QStringLiteral("Reprogram"));
    EXPECT_FALSE(FForm->FWUPackageFile().isEmpty());

    // A package that cannot be read: the message, an empty description and no package file.
    TBoxAnswers boxes;
    const QString broken = FDir.filePath(QStringLiteral("broken.vzu"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip");
    file.close();
    // Loaded over a good package, so the checks below also show that the earlier file and
    // description are cleared.
    Frame().LoadFirmwarePackage(broken);
    // The reason follows on a line of its own.
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("Invalid firmware package file.\nCannot open archive ")))
        << boxes.Texts[0].toStdString();
    EXPECT_TRUE(Frame().SelectFileButton()->Description().isEmpty());
    EXPECT_TRUE(FForm->FWUPackageFile().isEmpty());
}

TEST_F(FirmwareWindows, TheTypeColumnStaysOverEveryLoadAndTheRevisionColumnsShowOnlyWhenSomeItemHasOne)
{
    AddDevice(QStringLiteral("A"), {QStringLiteral("T-A")}, QStringLiteral("1.0"));
    const QString package = MakePackage({{"T-A", "2.0", ""}, {"T-B", "2.0", ""}});
    OpenDialog(package);
    FForm->show();
    controls::TKVDrawGrid& grid = *Frame().DevicesKVGrid();
    // Shown in the caption row with a width, after the first load and after the next.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        // Turns the column's identifier into its place on screen; the assertion comes first
        // because that place is used as an index.
        const int shownType = grid.GetSortedCol(fgcType);
        ASSERT_GE(shownType, 0);
        EXPECT_EQ(grid.GetCells(shownType, 0), QStringLiteral("Type"));
        EXPECT_GT(grid.ColWidths(shownType), 20);
        EXPECT_EQ(Frame().CellText(fgcType, 1), QStringLiteral("T-A"));
        Frame().LoadFirmwarePackage(package);
    }
    const controls::TKVGridColumns& columns = grid.Columns();
    EXPECT_FALSE(columns[fgcRevision].Visible);
    EXPECT_FALSE(columns[fgcNewRevision].Visible);
    EXPECT_EQ(Frame().CellText(fgcStatus, 1), QStringLiteral("New version available"));
    EXPECT_EQ(Frame().DevicesKVGrid()->FillCellProps(fgcStatus, 1).CellState(), controls::csError);
    EXPECT_EQ(Frame().LabelDevicesSelected()->text(), QStringLiteral("Selected devices for upgrade: 1"));

    struct Case {
        const char* Trace;
        QStringList Types;
        const char* Version;
        const char* Revision;
        bool RevisionColumns;
    };
    // Two possible types or an empty version leave the revision columns hidden; only the reported
    // revision "7" brings them up. The type column is expected in all three cases.
    for (const Case& c : {Case{"unassigned type", {"T-A", "T-B"}, "1.0", "", false},
                          Case{"not programmed", {"T-A"}, "", "", false},
                          Case{"revision", {"T-A"}, "1.0", "7", true}}) {
        SCOPED_TRACE(c.Trace);
        // Changes the one device of this test in place, since the port outlives the dialog.
        TScriptedUpdater& updater = static_cast<TScriptedPort*>(FInterface->InterfacePorts(0))->Slave(0).Updater();
        updater.Types = c.Types;
        updater.Version = QString::fromLatin1(c.Version);
        updater.Revision = QString::fromLatin1(c.Revision);
        // A fresh dialog lists the slave again.
        FForm.reset();
        OpenDialog(MakePackage({{"T-A", "2.0", ""}, {"T-B", "2.0", ""}}));
        const controls::TKVGridColumns& shown = Frame().DevicesKVGrid()->Columns();
        EXPECT_TRUE(shown[fgcType].Visible);
        EXPECT_EQ(shown[fgcRevision].Visible, c.RevisionColumns);
        EXPECT_EQ(shown[fgcNewRevision].Visible, c.RevisionColumns);
    }
}

TEST_F(FirmwareWindows, TheQuestionsNameTypeChangesDowngradesPowerCyclesAndTheStandaloneFirmware)
{
    // Version 3.0 is above the 2.0 in the package, so any choice for this device is a downgrade.
    TScriptedSlave& multi = AddDevice(QStringLiteral("Multi"), {QStringLiteral("T-A"), QStringLiteral("T-B")}, QStringLiteral("3.0"));
    TScriptedSlave& rack = AddDevice(QStringLiteral("Rack"), {QStringLiteral("T-R")}, QStringLiteral("1.0"));
    rack.Updater().PowerCycleWarning = true;
    TScriptedSlave& vov = AddDevice(QStringLiteral("Vov"), {QStringLiteral("ORBEN-VOV")}, QStringLiteral("2024.3"));
    OpenDialog(MakePackage({{"T-A", "2.0", ""}, {"T-B", "2.0", ""}, {"T-R", "2.0", ""}, {"ORBEN-VOV", "2025.1", ""}}));
    TBoxAnswers boxes;
    // Clicks Upgrade, answers the first question with No and returns its text. Texts is cleared on
    // each call, while Flags goes on growing, hence the look at its last entry.
    const auto ask = [&]() {
        boxes.Texts.clear();
        boxes.Answers = {core::idNo};
        Frame().UpgradeButtonClick();
        EXPECT_EQ(boxes.Flags.back(), 52);
        return boxes.Texts.value(0);
    };
    // Selects the named item and deselects the others, so each question is about one device.
    const auto selectOnly = [&](const QString& AName) {
        for (int i = 0; i < FForm->Engine().UpgradeList().Count(); ++i)
            FForm->Engine().UpgradeList().Items(i)->SetSelected(FForm->Engine().UpgradeList().Items(i)->Name() == AName);
    };

    // A chosen type that differs from the default (none here): the type question, even though it
    // is also a downgrade.
    controls::TKVCellInput input;
    input.SetText(QStringLiteral("T-B"));
    // Goes through the grid's input event, as a choice in the cell would, so the frame's own
    // handling of a type change is tested.
    Frame().DevicesKVGrid()->OnCellInput(Frame().DevicesKVGrid(), fgcType, RowOf(QStringLiteral("Multi")), input);
    EXPECT_EQ(ItemOf(QStringLiteral("Multi"))->UpgradeDeviceStatus(), usDowngrade);
    selectOnly(QStringLiteral("Multi"));
    // The device is both a type change and a downgrade; the type question is the one expected to
    // win.
    EXPECT_EQ(ask(), QStringLiteral("Device type will be changed.\r\nWould you like to continue?"));

    selectOnly(QStringLiteral("Rack"));
    EXPECT_EQ(ask(), QStringLiteral("Device(s) will be upgraded.\r\nFollowing devices will need to be power cycled after upgrade: "
                                    "Rack.\r\nWould you like to continue?"));

    selectOnly(QStringLiteral("Vov"));
    EXPECT_TRUE(ask().startsWith(QStringLiteral("This package includes the Tarvik firmware for VOV and GRENWIT devices. For standard "
                                                "data-acquisition use with MarokinX, nothing changes. Standalone functionality")));
    // From 2025.0 to 2025.1 the year stays the same, so the plain question is expected. The step
    // from 2024.3 above brought the long notice.
    vov.Updater().Version = QStringLiteral("2025.0");
    // The list has to be built again for the new version to be seen.
    FForm->Engine().BuildUpgradeList();
    selectOnly(QStringLiteral("Vov"));
    EXPECT_EQ(ask(), QStringLiteral("Device(s) will be upgraded.\r\nWould you like to continue?"));
    // "No" ends every click before anything runs.
    EXPECT_TRUE(FJournal.Snapshot().isEmpty());
    (void)multi;

    struct Case {
        const char* Type;
        const char* Version;
        const char* Package;
        bool Warns;
    };
    // The rows that warn go from a year before 2025, or from one that is no number ("x.1"), to
    // 2025 or later. 2024.9 to 2024.10 stays below that year, and ORBEN-CDA crosses it without a
    // warning because of its type.
    for (const Case& c : {Case{"PELMIR-LX4", "2024", "2025.2", true}, Case{"GRENWIT-2", "2023.9", "2026.0", true},
                          Case{"ORBEN-VOV", "x.1", "2025.0", true}, Case{"ORBEN-VOV", "2024.9", "2024.10", false},
                          Case{"ORBEN-CDA", "2024.1", "2025.1", false}})
        EXPECT_EQ(NeedsStandaloneWarning(QString::fromLatin1(c.Type), QString::fromLatin1(c.Version), QString::fromLatin1(c.Package)),
                  c.Warns)
            << c.Type << " " << c.Version;
}

TEST_F(FirmwareWindows, TheBusChoiceShowsOnlyForTheThreeNamesAndReachesEveryItem)
{
    AddDevice(QStringLiteral("TAVREN-4xLV"), {QStringLiteral("T-A")}, QStringLiteral("1.0"));
    OpenDialog(MakePackage({{"T-A", "2.0", ""}}));
    EXPECT_FALSE(Frame().ComboSelectedBus()->isVisibleTo(&Frame()));
    // Hidden: no item goes to the second bus, whatever the combo holds; the run goes on.
    Frame().ComboSelectedBus()->setCurrentIndex(1);
    TBoxAnswers boxes;
    // Started before the click, because the click blocks until the progress window has been
    // closed.
    CloseProgressWindowWhenDone();
    Frame().UpgradeButtonClick();
    EXPECT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(FWindowResults, QStringList{QStringLiteral("furSucceeded")});
    // One rescan in all, made after the run; opening the dialog did not ask for any.
    EXPECT_EQ(FRescans, 1);
    EXPECT_EQ(Frame().CellText(fgcStatus, 1), QStringLiteral("New version available")); // the scripted device keeps 1.0
    // Ends the first dialog before the device is renamed, so the next one lists it afresh.
    FForm.reset();

    for (const char* name : {"PELMIRr-4xUNI", "PELMIRir-8xLV", "Generic Marokin device"}) {
        SCOPED_TRACE(name);
        static_cast<TScriptedPort*>(FInterface->InterfacePorts(0))->Slave(0).Updater().Name = QString::fromLatin1(name);
        OpenDialog(MakePackage({{"T-A", "2.0", ""}}));
        EXPECT_TRUE(Frame().ComboSelectedBus()->isVisibleTo(&Frame()));
        Frame().ComboSelectedBus()->setCurrentIndex(1);
        boxes.Texts.clear();
        // Yes to the upgrade and No to the second bus. The click ends there, so no progress window
        // opens and no closing timer is needed.
        boxes.Answers = {core::idYes, core::idNo};
        Frame().UpgradeButtonClick();
        ASSERT_EQ(boxes.Texts.size(), 2);
        EXPECT_EQ(boxes.Texts[1], QStringLiteral("Device(s) secondary bus will be upgraded. Please check that they are connected to "
                                                 "BUS 2! Would you like to continue?"));
        // The bus choice is already on the item, although the second question was answered with
        // No.
        EXPECT_TRUE(FForm->Engine().UpgradeList().Items(0)->Bus2Upgrade());
        FForm.reset();
    }
}

TEST_F(FirmwareWindows, AfterARunTheWindowServesWithAnEmptyListAndTheOverlayUntilTheDevicesAreListed)
{
    AddDevice(QStringLiteral("A"), {QStringLiteral("T-A")}, QStringLiteral("1.0"));
    OpenDialog(MakePackage({{"T-A", "2.0", ""}}));
    core::TThreadExPtr<core::TNotificationWindowThread> overlay = core::TThreadEx::Create<core::TNotificationWindowThread>();
    // The frame gets a bare pointer; the overlay stays owned by this test.
    Frame().SetNotificationWindow(overlay.get());
    // Long enough for the 10 ms ticker to fire many times during the rescan.
    FRescanMs = 300;
    TBoxAnswers boxes;
    CloseProgressWindowWhenDone();
    // A 10 ms timer on the user-interface thread: it goes on ticking while the devices are found.
    int ticks = 0;
    // Starts at -1, so a sample that was never taken cannot pass for a real count.
    int rows = -1;
    int notifications = -1;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Samples only during the rescan; the values of the last such tick are the ones checked
        // below.
        if (!Frame().Rescanning())
            return;
        ++ticks;
        rows = Frame().DevicesKVGrid()->StaticRowCount();
        notifications = overlay->NotificationCount();
    });
    ticker.start();
    // Returns only once the devices are listed again: the checks that follow run no event loop and
    // already expect the finished state.
    Frame().UpgradeButtonClick();
    EXPECT_EQ(FWindowResults, QStringList{QStringLiteral("furSucceeded")});
    EXPECT_EQ(FRescans, 1);
    // About 30 ticks fit into 300 ms. Five are enough to show that the loop was served, and leave
    // room for a slow machine.
    EXPECT_GE(ticks, 5);
    // Only the caption row is left while the devices are being found.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(notifications, 1);
    // Listed again once the devices are known; the overlay entry has gone.
    EXPECT_FALSE(Frame().Rescanning());
    ASSERT_EQ(Frame().DevicesKVGrid()->StaticRowCount(), 2);
    EXPECT_EQ(Frame().CellText(fgcName, 1), QStringLiteral("A"));
    EXPECT_EQ(overlay->NotificationCount(), 0);
    // The form holds the bare overlay pointer, so it goes before the local overlay does.
    FForm.reset();
}

TEST_F(FirmwareWindows, ModulesBeforeTheFirstGroupStayAtTheTopAndLaterOnesFoldUnderIt)
{
    // A slice before any group has nothing to belong to. The order of the AddDevice calls is what
    // this test is about.
    AddDevice(QStringLiteral("Early"), {QStringLiteral("T-A")}, QStringLiteral("1.0")).Slice = true;
    AddDevice(QStringLiteral("Rack"), {QStringLiteral("T-R")}, QStringLiteral("1.0")).Group = true;
    AddDevice(QStringLiteral("Slice"), {QStringLiteral("T-A")}, QStringLiteral("1.0")).Slice = true;
    AddDevice(QStringLiteral("Box"), {QStringLiteral("T-A")}, QStringLiteral("1.0"));
    OpenDialog(MakePackage({{"T-A", "2.0", ""}, {"T-R", "2.0", ""}}));
    controls::TKVGridGroups& groups = Frame().DevicesKVGrid()->GridGroups();
    const int rack = RowOf(QStringLiteral("Rack"));
    // -1 stands for a row without a parent; otherwise the parent is given as a grid row, as RowOf
    // returns it.
    EXPECT_EQ(groups.GetParent(RowOf(QStringLiteral("Early"))), -1);
    EXPECT_EQ(groups.GetParent(RowOf(QStringLiteral("Slice"))), rack);
    // Box comes after the group too, but it is not a slice and therefore stays at the top level.
    EXPECT_EQ(groups.GetParent(RowOf(QStringLiteral("Box"))), -1);
    EXPECT_EQ(groups.Count(), 1);
    // A module (not a device of its own) is drawn on white.
    EXPECT_EQ(Frame().DevicesKVGrid()->FillCellProps(fgcName, RowOf(QStringLiteral("Slice"))).CellColor(), 0xFFFFFF);
}

TEST_F(FirmwareWindows, TheChangeLogComesFromTheExtractionFolderOrSaysItIsMissing)
{
    AddDevice(QStringLiteral("A"), {QStringLiteral("T-A")}, QStringLiteral("1.0"));
    AddDevice(QStringLiteral("B"), {QStringLiteral("T-B")}, QStringLiteral("1.0"));
    // Only T-A carries a change log, so the two forms below cover the found and the missing text.
    OpenDialog(MakePackage({{"T-A", "2.0", "2.0: faster start"}, {"T-B", "2.0", ""}}));
    TFirmwareChangeLogForm logged(nullptr, ItemOf(QStringLiteral("A"))->DevicePackage());
    // Called directly because the form is never shown; this is the step that fills the memo.
    logged.FormShow();
    EXPECT_EQ(logged.ChangeLogMemo()->toPlainText(), QStringLiteral("2.0: faster start"));
    TFirmwareChangeLogForm missing(nullptr, ItemOf(QStringLiteral("B"))->DevicePackage());
    missing.FormShow();
    EXPECT_EQ(missing.ChangeLogMemo()->toPlainText(), QStringLiteral("Changelog not found."));
}

TEST_F(FirmwareWindows, TheDialogExtractsIntoAnOwnerOnlyFolderOfTheUserCacheAndRefusesAnOpenOne)
{
    AddDevice(QStringLiteral("A"), {QStringLiteral("T-A")}, QStringLiteral("1.0"));
    const QString package = MakePackage({{"T-A", "2.0", ""}});
    OpenDialog(package);
    // Lies below the cache folder that SetUp put into XDG_CACHE_HOME.
    const QString folder = FDir.filePath(QStringLiteral("cache/VelmoraFirmwareUpgrade"));
    EXPECT_EQ(FirmwareDialogExtractionFolder(), folder);
    EXPECT_EQ(FForm->Engine().ExtractionDir(), folder);
    // Masks out the owner's rights and compares with the empty set, so a single right for group or
    // others fails the check.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_FALSE(FForm->FWUPackageFile().isEmpty());
    // Ends the first dialog before the folder it used is changed.
    FForm.reset();

    // Opened to the group: the package is not loaded, and the operator is told.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::WriteGroup | QFile::ExeGroup));
    // Takes away the cache file left by the first dialog, so the second opening cannot rely on it.
    QFile::remove(folder + QStringLiteral("/FirmwareCache.xml"));
    TBoxAnswers boxes;
    OpenDialog(package);
    EXPECT_TRUE(FForm->FWUPackageFile().isEmpty());
    // The box recorder was created after the first opening, so this single text belongs to the
    // refused load.
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("Invalid firmware package file.\nFirmware extraction folder ")))
        << boxes.Texts[0].toStdString();
    EXPECT_TRUE(boxes.Texts[0].contains(QStringLiteral("is open to other accounts"))) << boxes.Texts[0].toStdString();
}

} // namespace
} // namespace velmora::firmware::ui
