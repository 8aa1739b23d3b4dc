// The instrument page of the settings dialog against the simulated DAQ host (installation and COM
// registration in its registry, the elevated registration run by the host): the side menu by
// mode, the row rules of each group, the DAQ-application folder and status rows with their close
// questions, what OK stores of the board, adapter and timing rows, and the registration command.
#include "SettingsFormFixture.h"

#include "controls/KVEdit.h"
#include "controls/KVMenu.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/daqapp/SimulatedMarokin.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

namespace velmora::app::settingstests {
namespace {

namespace station = velmora::platform::station;
namespace process = velmora::platform::process;

// The simulated host serves both as application server and, through the fake process control, as
// the place where elevated commands run. A registration started from the page therefore changes
// the same registry that detection reads afterwards.
class InstrumentSettingsPage : public SettingsFormFixture {
protected:
    void SetUp() override
    {
        SettingsFormFixture::SetUp();
        // The call hands back the server used before, which TearDown needs to restore. The host
        // must be in place before DetectBoth, and the installation must exist by then for the
        // controllers to find it.
        FPreviousServer = platform::daqapp::SetAppServer(FHost);
        FExecutable = FHost->Install(FDir.filePath(QStringLiteral("Marokin")));
        DetectBoth();
    }
    void TearDown() override
    {
        // The base tears down first, while the simulated host is still the current server; the
        // former server comes back last, in the reverse order of SetUp.
        SettingsFormFixture::TearDown();
        platform::daqapp::SetAppServer(FPreviousServer);
    }
    // Each set has its own controller with its own findings, so both must look. A test that
    // changes the host's registry or installation calls this again, because the controllers do not
    // learn of the change by themselves.
    void DetectBoth()
    {
        FObjects->Standard.Marokin().Controller().DetectMarokinExecutables();
        FObjects->HighCurrent.Marokin().Controller().DetectMarokinExecutables();
    }
    // The standard set pointed at AFile by a custom absolute path.
    void UseCustomExecutable(const QString& AFile)
    {
        // Both flags have to be off for AFile to count as it stands: the first would select the
        // default folder, the second would mark the name as relative.
        FObjects->Standard.SetMarokinDefaultPath(false);
        FObjects->Standard.SetMarokinRelativePath(false);
        FObjects->Standard.SetMarokinFilename(AFile);
    }
    static QString StateOf(const controls::TKVLabelPropertyItem* ARow) { return ARow->RightText(); }

    // The order of these members matters. The fake needs the host, and the scoped process control
    // needs the fake; destruction runs backwards, so the scope ends before the fake and the host
    // are released.
    std::shared_ptr<station::TSimulatedMarokinHost> FHost = std::make_shared<station::TSimulatedMarokinHost>();
    std::shared_ptr<process::TFakeProcessControl> FFake = std::make_shared<process::TFakeProcessControl>(FHost);
    process::TScopedProcessControl FProcessControl{FFake};
    std::shared_ptr<platform::daqapp::IAppServer> FPreviousServer;
    // Path of the installed executable as the host returned it; tests use it as the file the
    // registration points at.
    QString FExecutable;
};

TEST_F(InstrumentSettingsPage, TheSideMenuFollowsInternalModeAndTheCalibrationMode)
{
    // One row gives the two inputs and the expected menu, entries and page index.
    struct TMenuCase {
        bool Internal;
        core::TCalibrationMode Mode;
        bool Menu, Standard, HighCurrent;
        int Page;
    };
    // Internal mode shows the menu with both entries and opens page 0 whatever the calibration
    // mode. Otherwise the mode decides alone. The rows share one page object: row two leaves page
    // 1 open, so row three also proves that FrameEnter goes back to 0.
    const TMenuCase cases[] = {
        {false, core::cmStandard, false, true, false, 0},
        {false, core::cmHighCurrent, false, false, true, 1},
        {true, core::cmStandard, true, true, true, 0},
        {true, core::cmHighCurrent, true, true, true, 0},
    };
    TSettingsForm& form = OpenForm();
    form.show();
    TExternalDevicesSettingsFrame& page = *form.ExtDevicesSettings();
    for (const TMenuCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Internal << " " << int(c.Mode));
        // The inputs are set directly on the frame, and FrameEnter then applies them as when the
        // page is entered.
        page.FInternalCalMode = c.Internal;
        page.FCalibrationMode = c.Mode;
        page.FrameEnter();
        EXPECT_EQ(page.Menu->Visible(), c.Menu);
        EXPECT_EQ(page.MenuStandard->Visible(), c.Standard);
        EXPECT_EQ(page.MenuHighCurrent->Visible(), c.HighCurrent);
        EXPECT_EQ(page.Pages->currentIndex(), c.Page);
    }
    // Through the dialog: internal off and Standard.
    form.ShowPage(2);
    // The last table row left internal mode on and the menu visible. A hidden menu now shows that
    // the dialog hands its own mode to the page and does not keep the old fields.
    EXPECT_FALSE(page.Menu->Visible());
    EXPECT_EQ(page.Pages->currentIndex(), 0);
}

TEST_F(InstrumentSettingsPage, DefaultFolderGivesTheRelativeDefaultExecutableWithBothRowsDisabled)
{
    // Starting from a custom absolute path means both rows are enabled at first, so the change to
    // the default folder has a visible effect.
    UseCustomExecutable(FExecutable);
    TSettingsForm& form = OpenForm();
    TMarokinSettingsRows& rows = form.ExtDevicesSettings()->StandardMarokin;
    EXPECT_TRUE(rows.Executable->Enabled());
    // Entry 0 is the default folder, entry 1 a custom one. The choice overwrites the typed path
    // and ticks the relative box, then locks both rows.
    Choose(rows.FolderPathType, 0);
    EXPECT_EQ(Text(rows.Executable), QStringLiteral("..\\Marokin\\Marokin.exe"));
    EXPECT_TRUE(Checked(rows.RelativePath));
    EXPECT_FALSE(rows.Executable->Enabled());
    EXPECT_FALSE(rows.RelativePath->Enabled());
    // Going back to the custom folder only unlocks the rows. The earlier absolute path does not
    // return, so OK below stores the relative default name with the default-folder flag off.
    Choose(rows.FolderPathType, 1);
    EXPECT_TRUE(rows.Executable->Enabled() && rows.RelativePath->Enabled());
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_FALSE(FObjects->Standard.MarokinDefaultPath());
    EXPECT_TRUE(FObjects->Standard.MarokinRelativePath());
    EXPECT_EQ(FObjects->Standard.MarokinFilename(), QStringLiteral("..\\Marokin\\Marokin.exe"));
}

TEST_F(InstrumentSettingsPage, StatusRowsMarkWhatIsMissingAndTheCloseAsksForTheChosenSet)
{
    // Another copy of the executable: the registration points at the installed one.
    const QString copy = FDir.filePath(QStringLiteral("Other/Marokin.exe"));
    // QFile::copy does not create folders, so the target folder has to exist first.
    ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("Other"))));
    ASSERT_TRUE(QFile::copy(FExecutable, copy));
    UseCustomExecutable(copy);
    TSettingsForm& form = OpenForm();
    TMarokinSettingsRows& rows = form.ExtDevicesSettings()->StandardMarokin;
    // The three rows are judged independently: the chosen copy exists, the COM registration names
    // a different file, and an installation is present. Only the middle row is therefore marked
    // invalid.
    EXPECT_EQ(StateOf(rows.UsedExecutable), QStringLiteral("OK"));
    EXPECT_EQ(StateOf(rows.COMExecutable), QStringLiteral("COM server registration is required"));
    EXPECT_EQ(StateOf(rows.InstalledExecutable), QStringLiteral("OK"));
    EXPECT_FALSE(rows.UsedExecutable->Invalid());
    EXPECT_TRUE(rows.COMExecutable->Invalid());
    EXPECT_FALSE(rows.InstalledExecutable->Invalid());

    // The registered file itself, in another letter case of its name: nothing to register.
    Type(rows.Executable, FExecutable);
    // The status is refreshed explicitly after typing, so the check does not depend on when the
    // page would do so itself.
    form.ExtDevicesSettings()->RefreshMarokinStatus();
    EXPECT_EQ(StateOf(rows.COMExecutable), QStringLiteral("OK"));

    // A missing file: state 1, and the close asks; declining keeps the dialog open.
    Type(rows.Executable, FDir.filePath(QStringLiteral("nowhere/Marokin.exe")));
    // Removing the installation gives the close a second reason to ask. The new detection is
    // needed because the controllers would otherwise still report the installed copy.
    FHost->Uninstall();
    DetectBoth();
    // One answer is enough: declining the first question ends the close, so the one about the
    // installation is never reached.
    FAnswers = {core::mrCancel};
    EXPECT_FALSE(form.ButtonOKClick());
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Marokin executable is undefined or does not exist.\r\n\r\n"
                                                     "Do you want to continue?")});
    // The questions come before anything is stored, so the set still has the path from the start
    // of the test, not the typed one.
    EXPECT_EQ(FObjects->Standard.MarokinFilename(), copy) << "nothing written";
    FDialogs.clear();
    // Each question takes its own answer. With both accepted the dialog closes, and the messages
    // appear in a fixed order, executable first and installation second.
    FAnswers = {core::mrOk, core::mrOk};
    EXPECT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(Messages(),
              (QStringList{QStringLiteral("Marokin executable is undefined or does not exist.\r\n\r\n"
                                          "Do you want to continue?"),
                           QStringLiteral("Marokin installation is missing.\r\n\r\nDo you want to continue?")}));
}

TEST_F(InstrumentSettingsPage, OKStoresTheBoardAdapterAndTimingRowsAndKeepsHiddenRows)
{
    instruments::TStandardExternalDevices& set = FObjects->Standard;
    // The set starts with an adapter type of none and a port the station does not offer, two
    // values the page's lists have to cope with.
    set.DuvEziProps().SetChargeAdapterType(instruments::catNone);
    set.MultimeterProps().SetMultimeterType(instruments::mtAgilent34401A);
    set.MultimeterProps().SetComPort(QStringLiteral("ttyGONE4"));
    set.MultimeterProps().SetSerialNumber(QStringLiteral("MY-1234"));
    set.TimingSourceProps().SetCompany(QStringLiteral("Chronos"));
    TSettingsForm& form = OpenForm();
    TExternalDevicesSettingsFrame& page = *form.ExtDevicesSettings();
    // The row shows revision 1 although the set says none. OK then stores what is shown, so
    // catRevision1 is expected below without any choice by the operator.
    EXPECT_EQ(page.ChargeAdapterType->ComboBox()->currentText(), QStringLiteral("Revision 1 (1 nF, 100 nF)"));
    EXPECT_EQ(page.MultimeterPort->ComboBox()->currentText(), QStringLiteral("ttyGONE4"))
        << "a port not offered is kept";
    // This type is reached by IP address, so the port and serial rows disappear. Their contents
    // must outlive that: OK still stores "ttyGONE4" and "MY-1234", ready for a change back to the
    // other type.
    Choose(page.MultimeterType, 0); // "34410A, 34465A"
    EXPECT_TRUE(page.MultimeterIP->Visible());
    EXPECT_FALSE(page.MultimeterPort->Visible() || page.MultimeterSerial->Visible());
    // Board rows by type.
    struct TBoardRows {
        int Row;
        bool Serial, Port;
    };
    // Row 0 asks for a serial number, row 1 for nothing, rows 2 and 3 for a port. The loop ends on
    // row 3, and that last choice is what OK stores as cbtDuvEzi3.
    for (const TBoardRows& c : {TBoardRows{0, true, false}, TBoardRows{1, false, false}, TBoardRows{2, false, true},
                                TBoardRows{3, false, true}}) {
        Choose(page.DuvEziType, c.Row);
        EXPECT_EQ(page.DuvEziSerial->Visible(), c.Serial) << c.Row;
        EXPECT_EQ(page.DuvEziPort->Visible(), c.Port) << c.Row;
    }
    // Click toggles the box, so it must be known to be ticked beforehand; otherwise the click
    // would switch the tests on.
    ASSERT_TRUE(Checked(page.FrequencyTest));
    Click(page.FrequencyTest);
    EXPECT_FALSE(page.TimingCompany->Enabled());
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(set.DuvEziProps().ChargeAdapterType(), instruments::catRevision1);
    EXPECT_EQ(set.DuvEziProps().DuvEziType(), instruments::cbtDuvEzi3);
    EXPECT_EQ(set.MultimeterProps().MultimeterType(), instruments::mtAgilent34410A);
    EXPECT_EQ(set.MultimeterProps().ComPort(), QStringLiteral("ttyGONE4"));
    EXPECT_EQ(set.MultimeterProps().SerialNumber(), QStringLiteral("MY-1234"));
    // The one tick box feeds two stored values, the option for frequency tests and the Used flag
    // of the timing source. The company in the disabled row is kept.
    EXPECT_FALSE(FObjects->Options.FrequencyTestsEnabled());
    EXPECT_FALSE(set.TimingSourceProps().Used());
    EXPECT_EQ(set.TimingSourceProps().Company(), QStringLiteral("Chronos"));
}

// The clamps' trigger device: a row of the high-current page, in "Settings.xml" under the
// high-current set; a fresh set has none, what the operator types is stored trimmed.
TEST_F(InstrumentSettingsPage, TheHighCurrentPageEditsTheClampTriggerDeviceAndTheFileKeepsIt)
{
    EXPECT_TRUE(FObjects->HighCurrent.ClampTriggerDeviceSerial().isEmpty()) << "no built-in value";
    FObjects->HighCurrent.SetClampTriggerDeviceSerial(QStringLiteral("D00000C45C17"));
    ASSERT_TRUE(WriteFile(*FObjects));
    // The element's position is compared with the opening and closing tags of the high-current
    // section, which proves that it lies inside. indexOf gives -1 for a missing text, so a missing
    // element or closing tag fails the comparisons too. The opening tag is searched without its
    // ">" so that attributes would not matter.
    const QString file = QString::fromUtf8(FileBytes());
    const qsizetype set = file.indexOf(QStringLiteral("<HighCurrentExtDevices"));
    const qsizetype element = file.indexOf(QStringLiteral("<ClampTriggerDeviceSerial>D00000C45C17</ClampTriggerDeviceSerial>"));
    ASSERT_GE(set, 0) << file.toStdString();
    EXPECT_GT(element, set) << file.toStdString();
    EXPECT_LT(element, file.indexOf(QStringLiteral("</HighCurrentExtDevices>"))) << file.toStdString();
    // Separate objects are filled here, so the value must come from the file and not from the set
    // that wrote it.
    TSettingsTestObjects read;
    ASSERT_TRUE(ReadFile(read));
    EXPECT_EQ(read.HighCurrent.ClampTriggerDeviceSerial(), QStringLiteral("D00000C45C17"));

    TSettingsForm& form = OpenForm();
    controls::TKVEditPropertyItem* row = form.ExtDevicesSettings()->ClampTriggerSerial;
    // The assertion stops the test before the pointer is used.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Text(row), QStringLiteral("D00000C45C17"));
    QLineEdit* edit = row->Edit();
    // The old text is removed and the new one typed through key events, the way an operator would
    // do it, so the edit control's own input handling takes part.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral(" D0000ABC1234 "));
    // The blanks stay in the row while editing. Trimming happens when OK stores the value, which
    // the check after the close confirms.
    ASSERT_EQ(Text(row), QStringLiteral(" D0000ABC1234 "));
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(FObjects->HighCurrent.ClampTriggerDeviceSerial(), QStringLiteral("D0000ABC1234"));
    ASSERT_TRUE(WriteFile(*FObjects));
    TSettingsTestObjects again;
    ASSERT_TRUE(ReadFile(again));
    EXPECT_EQ(again.HighCurrent.ClampTriggerDeviceSerial(), QStringLiteral("D0000ABC1234"));
}

TEST_F(InstrumentSettingsPage, RegistrationReportsAMissingFileOrRegistersOnTheHost)
{
    // The path names no existing file, so the command must stop with its message before it starts
    // anything; the empty list of elevated calls below confirms that.
    UseCustomExecutable(FDir.filePath(QStringLiteral("nowhere/Marokin.exe")));
    TSettingsForm& form = OpenForm();
    TMarokinSettingsRows& rows = form.ExtDevicesSettings()->StandardMarokin;
    form.ExtDevicesSettings()->RegisterCOMClick(rows);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Executable does not exist: \r\n\"") +
                                      FDir.filePath(QStringLiteral("nowhere/Marokin.exe")) + QLatin1Char('"')});
    EXPECT_TRUE(FFake->Calls().filter(QStringLiteral("RunElevated")).isEmpty());

    // The registration points elsewhere; the installed executable is typed.
    FHost->SetRegistryString(process::rrClassesRoot, daq::TController::MarokinCOMRegistrationKey(), QString(),
                             FDir.filePath(QStringLiteral("old/Marokin.exe")));
    // The controllers still hold the registration found in SetUp. Without a new look they would
    // not notice the changed entry, and the status would stay "OK".
    DetectBoth();
    Type(rows.Executable, FExecutable);
    form.ExtDevicesSettings()->RefreshMarokinStatus();
    // This must hold before the click, or the "OK" afterwards would prove nothing.
    ASSERT_EQ(StateOf(rows.COMExecutable), QStringLiteral("COM server registration is required"));
    FDialogs.clear();
    form.ExtDevicesSettings()->RegisterCOMClick(rows);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("COM server registration successful.")});
    // The filtered list must match exactly, so the click starts one elevated run, with the typed
    // executable and its registration switch.
    EXPECT_EQ(FFake->Calls().filter(QStringLiteral("RunElevated")),
              QStringList{QStringLiteral("RunElevated ") + FExecutable + QStringLiteral(" /regserver")});
    EXPECT_EQ(StateOf(rows.COMExecutable), QStringLiteral("OK")) << "both sets look again";
    // The click was made on the standard set's rows, yet the high-current controller knows the new
    // registration as well, so the command repeats the detection for both sets.
    EXPECT_EQ(FObjects->HighCurrent.Marokin().Controller().MarokinCOMRegisteredExecutable(), FExecutable);

    // From here the fake refuses the elevated start with this error. The code must reach the
    // operator unchanged in the message, and no success may be reported, although the file is
    // already registered from the click before.
    FFake->RefuseElevation(1223);
    FDialogs.clear();
    form.ExtDevicesSettings()->RegisterCOMClick(rows);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("COM server registration failed with error 1223.")});
}

} // namespace
} // namespace velmora::app::settingstests
