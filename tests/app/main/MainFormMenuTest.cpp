// The main window's menu commands and keys: the settings password in front of the guarded
// commands (a wrong one costs 2000 ms and opens nothing), the settings dialog closed with Cancel
// still writing "Settings.xml", the fan speed entry, the editors handing their lists back only on
// OK, and the report-folder keys with exactly Ctrl and Shift.
#include "MainFormFixtures.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/main/MainFormUnit.h"
#include "app/tools/ChargeAdapterEditorFormUnit.h"
#include "app/tools/CustomSerialNumbersEditorFormUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "families/adapters/DMMUnitUnderTestUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CustomSerialNumbersDict.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::app::maintests {
namespace {

// Keeps each fan speed it is handed, so a test can check the value and also whether the call came
// at all. The other tests use it as a plain unit with a serial number they set themselves.
class TMenuFanUnit : public devicelisttest::TFrameTestUnit {
public:
    void SetFanSpeed(float APercent) override { Speeds.push_back(APercent); }
    std::vector<float> Speeds;
};

// Runs menu commands without blocking dialogs or real waits. Make() swaps the form's sleeper and
// modal runner for recorders, Trigger() fires an action by its caption, and the test then compares
// FOpened, FSlept and the platform's messages.
class MainFormMenu : public MainFormFixture {
protected:
    TMainForm& Make()
    {
        TMainForm& form = CreateForm();
        // The requested wait is added up instead of slept, so the 2000 ms penalty can be checked
        // without slowing the test.
        form.SetMenuSleeper([this](int AMs) { FSlept += AMs; });
        // The title is noted before FOnModal runs, and the returned FModalResult is what the
        // command sees as the operator's way of closing the dialog. Both members are read at call
        // time, so a test may set or change them after Make().
        form.SetMenuModalRunner([this](QDialog& ADialog) {
            FOpened << ADialog.windowTitle();
            if (FOnModal)
                FOnModal(ADialog);
            return FModalResult;
        });
        // Creating the form already puts up a message about the authentication library. It is
        // dropped here so that tests can compare the complete message list of their own command.
        FPlatform.Clear();
        return form;
    }
    // The ASSERT leaves only this helper when no action has the caption: the failure is recorded,
    // but the calling test goes on with its next line.
    void Trigger(const char* ACaption)
    {
        QAction* action = FForm->MenuItem(QString::fromLatin1(ACaption));
        ASSERT_NE(action, nullptr) << ACaption;
        action->trigger();
    }

    // Titles in the order of opening. They pile up over several triggers unless the test clears
    // the list.
    QStringList FOpened;
    // Optional; plays the operator while the dialog is open, after its title is noted and before
    // its result is returned.
    std::function<void(QDialog&)> FOnModal;
    // Rejected unless a test says otherwise, so a command that opens a dialog sees it cancelled by
    // default.
    int FModalResult = QDialog::Rejected;
    int FSlept = 0;
};

// One form serves all cases, with the uncertainties command standing for the guarded ones. Each
// case sets the protection anew and checks four things: whether a dialog opened, the wait, the
// message and the password prompt.
TEST_F(MainFormMenu, TheSettingsPasswordGuardsTheEditorsAndAWrongOneCostsTwoSeconds)
{
    TMainForm& form = Make();
    struct TCase {
        const char* Name;
        bool Protected;
        bool Answered;
        const char* Entry;
        bool Opens;
    };
    // The stored password is "Secret1" in every case, so "secret1" differs in the case of one
    // letter and must be refused.
    const TCase cases[] = {{"unprotected", false, false, "", true},
                           {"right", true, true, "Secret1", true},
                           {"letter case counts", true, true, "secret1", false},
                           {"cancelled", true, false, "", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        form.CalOptions().SetProtectedSettingsEnabled(c.Protected);
        form.CalOptions().SetProtectedSettingsPassword(QStringLiteral("Secret1"));
        // Everything recorded is cleared per case; otherwise the dialog opened by "right" would
        // still count as opened in the two cases after it.
        FOpened.clear();
        FPlatform.Clear();
        FSlept = 0;
        FUserDialogs->Requests.clear();
        // The "cancelled" case queues no answer at all, and the prompt is then expected to end
        // like one the operator closed.
        if (c.Answered)
            FUserDialogs->Answer(true, {QString::fromLatin1(c.Entry)});
        Trigger("Uncertainties...");
        EXPECT_EQ(!FOpened.isEmpty(), c.Opens);
        // A cancelled prompt is not a wrong password. For "cancelled" Answered is false, so no
        // wait and no message are expected although nothing opens; for "letter case counts" all
        // three conditions hold, which gives 2000 ms and the message.
        const bool wrong = c.Protected && c.Answered && !c.Opens;
        EXPECT_EQ(FSlept, wrong ? 2000 : 0);
        EXPECT_EQ(FPlatform.Messages(), wrong ? QStringList{QStringLiteral("Wrong password.")} : QStringList());
        if (c.Protected) {
            // An ASSERT, because the lines after it index the first request.
            ASSERT_EQ(FUserDialogs->Requests.size(), 1U);
            EXPECT_EQ(FUserDialogs->Requests[0].Kind, core::udkPassword);
            EXPECT_EQ(FUserDialogs->Requests[0].Caption, QStringLiteral("Velmora"));
            EXPECT_EQ(FUserDialogs->Requests[0].Prompts, QStringList{QStringLiteral("Enter password:")});
        } else {
            EXPECT_TRUE(FUserDialogs->Requests.empty());
        }
    }
}

TEST_F(MainFormMenu, SettingsClosedWithCancelStillWritesTheSettingsFile)
{
    Make();
    const QString file = FDir.filePath(QStringLiteral("Settings.xml"));
    // Removed first, so that the file's existence afterwards proves that this command wrote it and
    // not the start of the form.
    QFile::remove(file);
    FModalResult = QDialog::Rejected;
    Trigger("Settings...");
    EXPECT_EQ(FOpened.size(), 1);
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(MainFormMenu, FanSpeedTakesWholePercentsFromZeroToHundred)
{
    TMainForm& form = Make();
    auto unit = devices::TUnitUnderTest::Create<TMenuFanUnit>();
    // The unit moves into the list and the list into the controller, so this pointer is good only
    // as long as the controller keeps this list. Nothing in the loop may replace it.
    TMenuFanUnit* raw = unit.get();
    auto list = std::make_unique<devices::TUnitUnderTestList>(true);
    list->Add(std::move(unit));
    form.UUTController().SetUUTList(std::move(list));
    struct TCase {
        const char* Entry;
        bool Valid;
    };
    // The two ends of the range, 0 and 100, are accepted, their neighbours -1 and 101 are refused,
    // and "abc" covers text that is no number.
    const TCase cases[] = {{"100", true}, {"101", false}, {"-1", false}, {"abc", false}, {"0", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Entry);
        // Cleared per case, so that a size of 1 means exactly one call made by this entry.
        raw->Speeds.clear();
        FPlatform.Clear();
        FUserDialogs->Answer(true, {QString::fromLatin1(c.Entry)});
        Trigger("Set fan speed...");
        // The requests are not cleared between the cases, so the last one belongs to the command
        // just triggered.
        EXPECT_EQ(FUserDialogs->Requests.back().Caption, QStringLiteral("Set fan speed"));
        EXPECT_EQ(FUserDialogs->Requests.back().Prompts, QStringList{QStringLiteral("Speed in percents")});
        if (c.Valid) {
            ASSERT_EQ(raw->Speeds.size(), 1U);
            // The device gets the percentage as typed: "100" arrives as 100.0 and not as a
            // fraction of 1.
            EXPECT_FLOAT_EQ(raw->Speeds[0], QString::fromLatin1(c.Entry).toFloat());
            EXPECT_TRUE(FPlatform.Messages().isEmpty());
        } else {
            EXPECT_TRUE(raw->Speeds.empty());
            EXPECT_EQ(FPlatform.Messages(), QStringList{QStringLiteral("Invalid input.")});
        }
    }
}

TEST_F(MainFormMenu, TheEditorsHandTheirListsBackOnlyOnOk)
{
    Make();
    // This dictionary is reached through a free function and not through the form, so it is
    // emptied before and after the test to keep entries of different tests apart.
    procedure::CustomSerialNumbers().Clear();
    // One callback serves both commands: the cast that succeeds tells which editor is open. It
    // changes the list held by the editor, while the checks below read the shared lists.
    FOnModal = [](QDialog& ADialog) {
        if (auto* editor = dynamic_cast<TCustomSerialNumbersEditorForm*>(&ADialog))
            editor->CustomSerialNumbers().AddOrSetValue(QStringLiteral("D000000001"), {});
        if (auto* editor = dynamic_cast<TChargeAdapterEditorForm*>(&ADialog))
            editor->ChargeAdapterList().Add(std::make_unique<instruments::TChargeAdapterProps>());
    };
    // Taken as the base for the comparison, so the test does not depend on how many adapters the
    // set starts with.
    const int adapters = instruments::StandardExternalDevices().ChargeAdapters().Count();
    // The first round makes the same edits as the second but cancels, so the shared lists must
    // stay as they were.
    FModalResult = QDialog::Rejected;
    Trigger("Custom serial numbers editor...");
    Trigger("Charge adapter editor...");
    EXPECT_EQ(procedure::CustomSerialNumbers().Count(), 0);
    EXPECT_EQ(instruments::StandardExternalDevices().ChargeAdapters().Count(), adapters);
    FModalResult = QDialog::Accepted;
    Trigger("Custom serial numbers editor...");
    Trigger("Charge adapter editor...");
    EXPECT_TRUE(procedure::CustomSerialNumbers().ContainsKey(QStringLiteral("D000000001")));
    // One more and not two: the adapter added in the cancelled round left no trace.
    EXPECT_EQ(instruments::StandardExternalDevices().ChargeAdapters().Count(), adapters + 1);
    // Both rounds really opened both editors, so the unchanged lists of the first round are not
    // the result of commands that did nothing.
    EXPECT_EQ(FOpened, (QStringList{QStringLiteral("Custom serial numbers editor"), QStringLiteral("Charge adapter editor"),
                                    QStringLiteral("Custom serial numbers editor"), QStringLiteral("Charge adapter editor")}));
    procedure::CustomSerialNumbers().Clear();
}

TEST_F(MainFormMenu, TheReportWindowsOpenModally)
{
    Make();
    Trigger("Create overview report...");
    Trigger("Batch report generator...");
    // The count must hold before the first title is indexed. It also shows that the second command
    // opened a window of its own.
    ASSERT_EQ(FOpened.size(), 2);
    EXPECT_EQ(FOpened[0], QStringLiteral("Overview PDF report"));
}

TEST_F(MainFormMenu, FirmwareUpgradeRunsWithoutAutomaticScanningAndStoresTheLoadedPackageFile)
{
    // The dialog's extraction folder lies in the user's cache location.
    QTemporaryDir cache;
    // Set before the form is made, so that the cache location looked up by the form or the dialog
    // lies in the temporary folder. The folder check near the end relies on this.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    TMainForm& form = Make();
    // A package that is not there is not loaded: the dialog ends without one and the options
    // forget it.
    form.CalOptions().SetFirmwarePackageFile(cache.filePath(QStringLiteral("gone/fw.vzu")));
    // Starts as true, so the later check passes only if the callback really ran and saw scanning
    // switched off.
    bool scanningDuring = true;
    FOnModal = [&](QDialog&) { scanningDuring = form.UUTController().AutoScanEnabled(); };
    Trigger("Firmware upgrade...");
    EXPECT_EQ(FOpened, QStringList{QStringLiteral("Firmware upgrade")});
    EXPECT_FALSE(scanningDuring);
    // Scanning is back although the dialog was closed with Rejected: it must return for any
    // outcome, not just after an upgrade.
    EXPECT_TRUE(form.UUTController().AutoScanEnabled());
    EXPECT_TRUE(form.CalOptions().FirmwarePackageFile().isEmpty());
    EXPECT_TRUE(QFileInfo(cache.filePath(QStringLiteral("VelmoraFirmwareUpgrade"))).isDir());
    qunsetenv("XDG_CACHE_HOME");
}

TEST_F(MainFormMenu, TheCalculatorHidesTheMainWindowWhileItRuns)
{
    TMainForm& form = Make();
    // Shown first, because a form that was never shown is invisible anyway and the check while the
    // dialog is open would prove nothing.
    form.show();
    bool hiddenWhileOpen = false;
    FOnModal = [&](QDialog&) { hiddenWhileOpen = !form.isVisible(); };
    Trigger("Thermocouple calculator...");
    EXPECT_EQ(FOpened, QStringList{QStringLiteral("Thermocouple calculator")});
    EXPECT_TRUE(hiddenWhileOpen);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MainFormMenu, TheDatabaseFolderAndTheReportFolderKeysGoThroughTheShell)
{
    TMainForm& form = Make();
    form.CalOptions().SetDatabasePath(FDir.filePath(QStringLiteral("Database")));
    // The folder has to exist, since for a missing one the command gives a message instead of
    // asking the shell.
    ASSERT_TRUE(QDir().mkpath(form.CalOptions().DatabasePath()));
    Trigger("Open database folder in explorer...");
    ASSERT_EQ(FShell->Requests().size(), 1U);
    EXPECT_EQ(FShell->Requests()[0].Kind, platform::srkOpenFolder);
    EXPECT_EQ(FShell->Requests()[0].Target, form.CalOptions().DatabasePath());

    auto unit = devices::TUnitUnderTest::Create<TMenuFanUnit>();
    devices::TUnitUnderTest* raw = unit.get();
    auto list = std::make_unique<devices::TUnitUnderTestList>(true);
    list->Add(std::move(unit));
    form.UUTController().SetUUTList(std::move(list));
    // Selected before and again after the refresh, so that the keys below act on this unit
    // whatever selection the refresh leaves.
    form.UUTController().SetSelectedUUT(raw);
    form.MKUSBDeviceFrame()->RefreshDevices(false);
    form.UUTController().SetSelectedUUT(raw);
    struct TCase {
        const char* Name;
        int Key;
        Qt::KeyboardModifiers Modifiers;
        bool Taken;
    };
    // Two keys are taken with exactly Ctrl and Shift. The other rows each change one thing: Alt
    // added, Shift left out, another letter.
    const TCase cases[] = {
        {"Ctrl+Shift+P", Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Ctrl+Shift+X", Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Ctrl+Alt+Shift+P", Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, false},
        {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, false},
        {"Ctrl+Shift+Q", Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FPlatform.Clear();
        // Earlier requests stay in the shell's list, starting with the one of the menu command, so
        // the check below subtracts this count. A taken key that gives one message and no request
        // makes 1 + n - n = 1.
        const std::size_t requests = FShell->Requests().size();
        EXPECT_EQ(form.FormKeyDown(c.Key, c.Modifiers), c.Taken);
        // No reports of the device yet: the frame says so, and only for the two keys.
        EXPECT_EQ(FPlatform.Messages().size() + FShell->Requests().size() - requests, c.Taken ? 1U : 0U)
            << FPlatform.Messages().join(QLatin1Char('|')).toStdString();
    }
    // F5 is taken on release and without modifiers; F6 is left for others to handle.
    EXPECT_TRUE(form.FormKeyUp(Qt::Key_F5, Qt::NoModifier));
    EXPECT_FALSE(form.FormKeyUp(Qt::Key_F6, Qt::NoModifier));
}

TEST_F(MainFormMenu, WithoutAFileManagerOrAFolderTheDatabaseFolderCommandSaysSo)
{
    TMainForm& form = Make();
    // Nothing stored yet: no folder to show, and the desktop is not asked.
    form.CalOptions().SetDatabasePath(FDir.filePath(QStringLiteral("NoDatabaseYet")));
    // The command looks for the folder itself before it turns to the desktop, so the shell must
    // have no request at all.
    Trigger("Open database folder in explorer...");
    EXPECT_TRUE(FShell->Requests().empty());
    EXPECT_EQ(FPlatform.Messages(), QStringList{QStringLiteral("The database folder %1 does not exist yet.")
                                                    .arg(FDir.filePath(QStringLiteral("NoDatabaseYet")))});
    FPlatform.Clear();

    // The folder exists from here on, so the next message can come only from the shell's refusal.
    ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("Database"))));
    form.CalOptions().SetDatabasePath(FDir.filePath(QStringLiteral("Database")));
    FShell->Result = false; // the desktop took nothing
    Trigger("Open database folder in explorer...");
    // Still one request in all, as the attempt with the missing folder made none.
    ASSERT_EQ(FShell->Requests().size(), 1U);
    ASSERT_EQ(FPlatform.Shown().size(), 1U);
    EXPECT_EQ(FPlatform.Shown().front().Message,
              QStringLiteral("No file manager is available to open %1.").arg(form.CalOptions().DatabasePath()));
    EXPECT_EQ(FPlatform.Shown().front().Type, core::mtWarning);

    FPlatform.Clear();
    FShell->Result = true;
    Trigger("Open database folder in explorer...");
    EXPECT_TRUE(FPlatform.Messages().isEmpty()) << "a file manager that takes the folder needs no word";
}

// The multimeter test adds its unit for the run only: a rescan during the run rebuilds the list,
// and then the unit must not take a real device with it; a run that raises ends the same way.
TEST_F(MainFormMenu, TheTemporaryUnitLeavesByIdentityAndOnlineModeComesBack)
{
    TMainForm& form = Make();
    // Builds new units on every call. "DEV1" after a rescan is therefore another object than
    // "DEV1" before it, just as when the hardware is read again.
    const auto listOf = [](std::initializer_list<const char*> ASerials) {
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        for (const char* serial : ASerials) {
            auto unit = devices::TUnitUnderTest::Create<TMenuFanUnit>();
            unit->A.Serial = QString::fromLatin1(serial);
            list->Add(std::move(unit));
        }
        return list;
    };
    // Asks the controller for its list at each call, because a run may have replaced the list in
    // the meantime.
    const auto serials = [&form]() {
        QStringList texts;
        for (int i = 0; i < form.UUTController().UUTList().Count(); ++i)
            texts << form.UUTController().UUTList().Items(i)->SerialNumber();
        return texts;
    };
    struct TCase {
        const char* Name;
        bool Rescans;
        bool Raises;
    };
    const TCase cases[] = {{"plain run", false, false}, {"rescan during the run", true, false}, {"run raises", false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        form.UUTController().SetUUTList(listOf({"DEV1"}));
        form.CalOptions().SetOnlineMode(true);
        auto multimeter = devices::TUnitUnderTest::Create<TMenuFanUnit>();
        multimeter->A.Serial = QStringLiteral("DMM");
        bool offDuringRun = false;
        bool selected = false;
        // Runs inside RunOnTemporaryUnit and notes what holds there. The unit has been moved away
        // by then, so it is recognised by its serial number.
        const auto run = [&]() {
            offDuringRun = !form.CalOptions().OnlineMode();
            selected = form.UUTController().SelectedUUT() != nullptr &&
                       form.UUTController().SelectedUUT()->SerialNumber() == QStringLiteral("DMM");
            // The new list holds DEV1 and DEV2 but no multimeter. Removing the last entry by
            // position would now take DEV2 and leave only DEV1, which the comparison at the end of
            // the case would show.
            if (c.Rescans)
                form.UUTController().SetUUTList(listOf({"DEV1", "DEV2"}));
            if (c.Raises)
                throw std::runtime_error("cannot start");
        };
        // The exception has to reach the caller, and the checks after it must hold all the same:
        // the unit is gone and online mode is back.
        if (c.Raises)
            EXPECT_THROW(form.RunOnTemporaryUnit(std::move(multimeter), run), std::runtime_error);
        else
            form.RunOnTemporaryUnit(std::move(multimeter), run);
        EXPECT_TRUE(offDuringRun);
        EXPECT_TRUE(selected);
        EXPECT_TRUE(form.CalOptions().OnlineMode());
        EXPECT_EQ(serials(), c.Rescans ? (QStringList{QStringLiteral("DEV1"), QStringLiteral("DEV2")})
                                       : QStringList{QStringLiteral("DEV1")});
    }
}

// The three specification generators ask for the base folder (starting in the database folder)
// and write the step folder of their own with the four family folders; cancelled, nothing.
TEST_F(MainFormMenu, TheSpecificationGeneratorsWriteTheirStepFolderUnderTheChosenFolder)
{
    TMainForm& form = Make();
    struct TCase {
        const char* Caption;
        const char* Folder;
    };
    // For the first two the folder is named like the caption; the third writes to "CheckISO17025".
    const TCase cases[] = {{"Adjustment", "Adjustment"}, {"Check", "Check"}, {"ISO 17025 check", "CheckISO17025"}};
    const QString steps[] = {QStringLiteral("Adjustment"), QStringLiteral("Check"), QStringLiteral("CheckISO17025")};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        // Every case has a base folder of its own, so a step folder written by an earlier case
        // cannot satisfy or break the checks.
        const QString base = FDir.filePath(QStringLiteral("specs/") + QString::fromLatin1(c.Caption));
        ASSERT_TRUE(QDir().mkpath(base));
        FUserDialogs->Requests.clear();
        // The first trigger is cancelled and must leave the base folder empty; only then is the
        // folder given as the answer to the second.
        FUserDialogs->Answer(false);
        Trigger(c.Caption);
        EXPECT_TRUE(QDir(base).isEmpty()) << "cancelled";
        FUserDialogs->Answer(true, {base});
        Trigger(c.Caption);
        // One request per trigger; the second is the one answered with the folder.
        ASSERT_EQ(FUserDialogs->Requests.size(), 2U);
        EXPECT_EQ(FUserDialogs->Requests[1].Kind, core::udkFolder);
        EXPECT_EQ(FUserDialogs->Requests[1].Folder, form.CalOptions().DatabasePath());
        // Only the generator's own step may appear. For "Check" that means Check/KVI exists, while
        // Adjustment/KVI and CheckISO17025/KVI do not.
        for (const QString& step : steps)
            EXPECT_EQ(QDir(base + QLatin1Char('/') + step + QStringLiteral("/KVI")).exists(),
                      step == QLatin1String(c.Folder))
                << step.toStdString();
    }
}

// The multimeter test checks the standard set's multimeter as the selected unit with online mode
// off. No family builds a test device for it here, so the check cannot start ("Device not
// ready."); the unit still leaves the list, online mode comes back and the hardware rescan
// rebuilds the list (the listed stand-in unit is no hardware, so it goes). A run that raises ends
// the same way.
TEST_F(MainFormMenu, TheMultimeterTestChecksTheStandardMultimeterAndPutsListAndOnlineModeBack)
{
    TMainForm& form = Make();
    struct TCase {
        const char* Name;
        int DueYear, DueMonth, DueDay;
        int CalYear, CalMonth, CalDay;
        bool Raises;
    };
    // The unit's calibration date is expected one year before the due date: 15 March 2027 gives 15
    // March 2026. 29 February 2028 has no counterpart in 2027, so 28 February is expected.
    const TCase cases[] = {{"check cannot start", 2027, 3, 15, 2026, 3, 15, false},
                           {"29 February", 2028, 2, 29, 2027, 2, 28, false},
                           {"the check raises", 2027, 3, 15, 2026, 3, 15, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        auto device = devices::TUnitUnderTest::Create<TMenuFanUnit>();
        device->A.Serial = QStringLiteral("DEV1");
        // Kept for comparing addresses only. The rescan drops the unit, so the pointer must not be
        // followed afterwards.
        const devices::TUnitUnderTest* deviceUnit = device.get();
        list->Add(std::move(device));
        form.UUTController().SetUUTList(std::move(list));
        form.CalOptions().SetOnlineMode(true);
        instruments::StandardExternalDevices().MultimeterProps().SetDueDate(
            core::EncodeDate(c.DueYear, c.DueMonth, c.DueDay));
        FPlatform.Clear();
        bool onlineDuringRun = true;
        families::adapters::TDMMUnitUnderTest* dmm = nullptr;
        QStringList listed;
        // The check stops at its first message, so that message is the moment at which the test
        // can look at the state during the run.
        FPlatform.OnShow = [&]() {
            // Only the first message is examined; a further one would add to the list of names
            // again.
            if (dmm != nullptr)
                return;
            onlineDuringRun = form.CalOptions().OnlineMode();
            dmm = dynamic_cast<families::adapters::TDMMUnitUnderTest*>(form.UUTController().SelectedUUT());
            const devices::TUnitUnderTestList& units = form.UUTController().UUTList();
            for (int i = 0; i < units.Count(); ++i)
                listed << (units.Items(i) == deviceUnit ? QStringLiteral("DEV1") : units.Items(i)->DeviceName());
            // Inside the lambda a failed ASSERT ends only the lambda, which is why the pointer is
            // checked again after the run.
            ASSERT_NE(dmm, nullptr);
            EXPECT_EQ(dmm->Multimeter(), instruments::StandardExternalDevices().Multimeter());
            EXPECT_EQ(dmm->CalibrationDate(), core::EncodeDate(c.CalYear, c.CalMonth, c.CalDay));
            if (c.Raises)
                throw std::runtime_error("the check raises");
        };
        // The raising case calls the handler directly, since Qt does not support exceptions that
        // pass through a signal such as the action's.
        if (c.Raises)
            EXPECT_THROW(form.MenuItemDMMTestClick(), std::runtime_error);
        else
            Trigger("ISO17025 multimeter test");
        // The lambda refers to variables of this loop pass, so it must be gone before they are.
        FPlatform.OnShow = nullptr;
        // The unit has left the list by now, so the pointer is compared with null and not
        // followed.
        ASSERT_NE(dmm, nullptr);
        EXPECT_FALSE(onlineDuringRun);
        // During the run the list held the device and, behind it, the temporary multimeter.
        ASSERT_EQ(listed.size(), 2);
        EXPECT_EQ(listed[0], QStringLiteral("DEV1"));
        if (!c.Raises) {
            EXPECT_EQ(FPlatform.Messages(), QStringList{QStringLiteral("Device not ready.")});
        }
        EXPECT_TRUE(form.CalOptions().OnlineMode());
        const devices::TUnitUnderTestList& after = form.UUTController().UUTList();
        // No length is expected: the rescan may find nothing. What counts is that neither the
        // multimeter nor the old DEV1 is among the entries.
        for (int i = 0; i < after.Count(); ++i) {
            EXPECT_EQ(dynamic_cast<families::adapters::TDMMUnitUnderTest*>(after.Items(i)), nullptr);
            EXPECT_NE(after.Items(i)->SerialNumber(), QStringLiteral("DEV1")) << "the device list was rescanned";
        }
    }
}

TEST_F(MainFormMenu, TheReportSerialNumberPrefersTheSystemSerialOfAVersionOneResultFile)
{
    Make();
    struct TCase {
        const char* Name;
        const char* Text;
        const char* Serial;
        bool Message;
    };
    // An empty system serial falls back to SN, so the second row gives "S1". Another version or
    // root gives an empty result without a word; only text that cannot be parsed brings the
    // message.
    const TCase cases[] = {
        {"system serial", "<Velmora Version=\"1.0\"><Header><Module><SN>S1</SN><SystemSN>Y1</SystemSN></Module></Header></Velmora>", "Y1", false},
        {"empty system serial", "<Velmora Version=\"1.0\"><Header><Module><SN>S1</SN><SystemSN></SystemSN></Module></Header></Velmora>", "S1", false},
        {"other version", "<Velmora Version=\"2.0\"><Header><Module><SN>S1</SN></Module></Header></Velmora>", "", false},
        {"other root", "<Result Version=\"1.0\"><Header><Module><SN>S1</SN></Module></Header></Result>", "", false},
        {"not XML", "<Velmora Version=", "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FPlatform.Clear();
        const QString file = FDir.filePath(QStringLiteral("result.xml"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.Text);
        // Closed before the form reads the file, because the written text may still be in the
        // buffer until then.
        out.close();
        EXPECT_EQ(TMainForm::GetReportSerialNumber(file), QString::fromLatin1(c.Serial));
        EXPECT_EQ(FPlatform.Messages(), c.Message ? QStringList{QStringLiteral("XML file could not be loaded correctly.")}
                                                  : QStringList());
    }
}

} // namespace
} // namespace velmora::app::maintests
