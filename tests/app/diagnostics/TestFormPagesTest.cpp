// The diagnostics window itself: its pages by calibration mode, the mode presets, the project and
// setup lists, the main window around it, the one-time warnings, the exception handler, the
// switch editor, the AC source of the high-current station and the screenshot of the window.
#include "TestFormFixtures.h"

#include "core/runtime/Clock.h"
#include "instruments/InstrumentDriverFixtures.h"
#include "instruments/testboard/DuvEziStateRegisterUnit.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedChromaSource.h"
#include "support/QtPrinters.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

namespace velmora::app::diagnosticstests {
namespace {

QStringList VisiblePages(const TTestForm& AForm)
{
    QStringList result;
    for (int i = 0; i < AForm.PageControl()->count(); ++i)
        if (AForm.PageControl()->isTabVisible(i))
            result << AForm.PageControl()->tabText(i);
    return result;
}

class TestFormWindow : public TTestFormSets {};

TEST_F(TestFormWindow, PagesFollowTheCalibrationMode)
{
    QWidget mainWindow;
    mainWindow.show();
    {
        TScriptedTestForm form(nullptr, nullptr, &mainWindow);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Test form"));
        EXPECT_EQ(form.PageControl()->count(), 11);
        EXPECT_EQ(form.PageControl()->currentIndex(), 1) << "opens on \"DUV-EZI\"";
        form.show();
        EXPECT_FALSE(mainWindow.isVisible()) << "the main window hides while the window is shown";
        EXPECT_EQ(VisiblePages(form),
                  QStringList({"Marokin", "DUV-EZI", "Signal Generator", "Multimeter", "Func. generator", "Module",
                               "Custom", "Custom2", "High current - other"}));
        form.close();
        EXPECT_TRUE(mainWindow.isVisible()) << "closing shows the main window again";
    }
    FOptions.SetInternalModeEnabled(true);
    FOptions.SetCalibrationMode(core::cmHighCurrent);
    TScriptedTestForm form(nullptr, nullptr, &mainWindow);
    form.show();
    EXPECT_EQ(VisiblePages(form), QStringList({"Marokin", "Custom2", "High current - sig. gen.", "High current - DMMs",
                                               "High current - other"}));
    EXPECT_EQ(form.AmplifierSettings().Marokin(), &FHighCurrent.Marokin()) << "the set of the mode";
    form.reject();
    EXPECT_TRUE(mainWindow.isVisible());
}

TEST_F(TestFormWindow, PresetsSetTheirFiveBoxesAndLeaveTheCounterBox)
{
    TScriptedTestForm form(nullptr, nullptr);
    const char* const names[] = {"CheckBoxKVCalibrationMode", "CheckBoxKVUncalibratedMode", "CheckBoxKVKVIAdapters",
                                 "CheckBoxKVVCXOCalibrationMode", "CheckBoxKVHWDebugChannels",
                                 "CheckBoxVariableCntCalibrationMode"};
    const auto boxes = [&] {
        QList<bool> result;
        for (const char* name : names)
            result << form.findChild<QCheckBox*>(QLatin1String(name))->isChecked();
        return result;
    };
    EXPECT_EQ(boxes(), QList<bool>({true, false, false, false, false, false})) << "initially";
    form.findChild<QCheckBox*>(QStringLiteral("CheckBoxVariableCntCalibrationMode"))->setChecked(true);
    auto* preset = form.findChild<QComboBox*>(QStringLiteral("ComboBoxKVMode"));
    EXPECT_EQ(preset->currentText(), QStringLiteral("Check"));
    const QList<bool> expected[] = {
        {false, false, true, false, false, true},
        {true, true, false, false, false, true},
        {true, false, false, false, false, true},
        {true, false, false, true, true, true},
    };
    for (int index = 0; index < 4; ++index) {
        preset->setCurrentIndex(index);
        form.ComboBoxKVModeSelect();
        EXPECT_EQ(boxes(), expected[index]) << preset->currentText().toStdString();
    }
}

TEST_F(TestFormWindow, ProjectAndSetupListsComeFromTheTemplatesFolder)
{
    for (const char* name : {"Other.VZP", "Setup1.vzs", "Notes.txt"}) {
        QFile file(TemplatesFolder() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(TemplatesFolder()).mkdir(QStringLiteral("Folder.vzp")));
    {
        TScriptedTestForm form(nullptr, nullptr);
        auto* projects = form.findChild<QComboBox*>(QStringLiteral("ComboBoxKVProject"));
        auto* setups = form.findChild<QComboBox*>(QStringLiteral("ComboBoxKVSetup"));
        EXPECT_EQ(projects->count(), 2);
        EXPECT_EQ(projects->itemText(0), QStringLiteral("None"));
        EXPECT_EQ(projects->itemText(1), QStringLiteral("Other.VZP"));
        EXPECT_EQ(projects->currentIndex(), -1) << "no \"CalibratorProject.vzp\": no project selected";
        EXPECT_EQ(setups->count(), 1);
        EXPECT_EQ(setups->currentIndex(), -1) << "no \"Empty\" setup";
        form.ButtonCBLoadSetupClick();
        EXPECT_TRUE(FStandard.LastMarokinSetup().isEmpty()) << "nothing loaded without a selection";
    }
    for (const char* name : {"CalibratorProject.vzp", "Empty.vzs"}) {
        QFile file(TemplatesFolder() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TScriptedTestForm form(nullptr, nullptr);
    EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("ComboBoxKVProject"))->currentText(),
              QStringLiteral("CalibratorProject.vzp"));
    EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("ComboBoxKVSetup"))->currentText(), QStringLiteral("Empty"));
}

TEST_F(TestFormWindow, WarningsAreShownOnceAndAnEscapingExceptionReachesTheHandler)
{
    TScriptedTestForm form(nullptr, nullptr);
    EXPECT_TRUE(form.ShouldShowWarning(1, false));
    EXPECT_TRUE(form.ShouldShowWarning(1, true));
    EXPECT_FALSE(form.ShouldShowWarning(1, true)) << "once";
    EXPECT_FALSE(form.ShouldShowWarning(2, true));
    EXPECT_FALSE(form.ShouldShowWarning(-1, true));
    form.SetWarningsEnabled(true);
    form.MenuItemClearWarningsClick();
    EXPECT_FALSE(form.ShouldShowWarning(0, true));
    EXPECT_TRUE(TTestForm::GetWarningText(1).contains(QStringLiteral("REALLY DANGEROUS")));
    EXPECT_THROW(TTestForm::GetWarningText(2), core::Exception);

    // no test board in this set: the command raises, the handler shows it, the window stays
    QStringList handled;
    form.SetExceptionHandler([&](const std::exception& AException) { handled << QString::fromUtf8(AException.what()); });
    form.findChild<QPushButton*>(QStringLiteral("ButtonCBReset"))->click();
    EXPECT_EQ(handled, QStringList{QStringLiteral("The test board is not connected.")});
    form.SetExceptionHandler({});
    form.findChild<QPushButton*>(QStringLiteral("ButtonCBEcho"))->click();
    EXPECT_EQ(FDialogs.Messages, QStringList{QStringLiteral("The test board is not connected.")});
    EXPECT_EQ(FDialogs.Types.back(), core::mtError);
}

TEST(TestFormSwitchEditor, ShowsTheRegisterAndWritesItBackOnlyOnSave)
{
    instruments::TDuvEziStateRegisterV1 state;
    ASSERT_TRUE(state.Set(instruments::swMainA, 1, true));
    ASSERT_TRUE(state.Set(instruments::swMainB, 2, true));
    TTestBoardGeekForm editor(nullptr);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Geek mode"));
    editor.SetStateRegister(&state);
    editor.CreateControls();
    editor.UpdateControls();
    editor.LoadSwitches();
    QListWidget* a = editor.CheckListBox(instruments::swMainA);
    QListWidget* b = editor.CheckListBox(instruments::swMainB);
    ASSERT_NE(a, nullptr);
    std::vector<instruments::TDuvEziSwitch*> switchesA;
    state.Switches().Find(instruments::swMainA, switchesA);
    ASSERT_EQ(a->count(), int(switchesA.size()));
    EXPECT_EQ(a->item(0)->text(), switchesA[0]->Name());
    EXPECT_EQ(a->item(0)->checkState(), Qt::Checked);

    // the context menu on A, then "Invert selection": only A changes
    editor.CheckListBoxContextPopup(a, QPoint());
    EXPECT_EQ(editor.SelectedCheckListBox(), a);
    int checkedB = 0;
    for (int i = 0; i < b->count(); ++i)
        checkedB += b->item(i)->checkState() == Qt::Checked;
    ASSERT_EQ(checkedB, 1);
    editor.PopupMenuCheckListBox()->actions().at(2)->trigger();
    EXPECT_EQ(a->item(0)->checkState(), Qt::Unchecked);
    for (int i = 1; i < a->count(); ++i)
        EXPECT_EQ(a->item(i)->checkState(), Qt::Checked) << i;
    int checkedBAfter = 0;
    for (int i = 0; i < b->count(); ++i)
        checkedBAfter += b->item(i)->checkState() == Qt::Checked;
    EXPECT_EQ(checkedBAfter, checkedB) << "the other box is untouched";
    EXPECT_TRUE(state.Get(instruments::swMainA, 1)) << "nothing written before SaveSwitches";

    editor.SaveSwitches();
    EXPECT_FALSE(state.Get(instruments::swMainA, 1));
    EXPECT_TRUE(state.Get(instruments::swMainA, 2));
    EXPECT_TRUE(state.Get(instruments::swMainB, 2));

    editor.CheckListBoxContextPopup(new QObject(&editor), QPoint());
    EXPECT_EQ(editor.SelectedCheckListBox(), nullptr);
    editor.MenuItemSelectionClick(0);
}

TEST(TestFormSwitchEditor, ARegisterWithoutModuleSwitchesHidesEveryModuleBox)
{
    instruments::TDuvEziStateRegisterV1 state;
    TTestBoardGeekForm editor(nullptr);
    editor.SetStateRegister(&state);
    editor.CreateControls();
    editor.CreateControls();
    editor.UpdateControls();
    int shownModules = 0;
    for (int group = instruments::FirstModuleSwitchGroup; group < instruments::DuvEziSwitchGroupCount; ++group) {
        std::vector<instruments::TDuvEziSwitch*> switches;
        state.Switches().Find(instruments::TDuvEziSwitchGroup(group), switches);
        EXPECT_EQ(!editor.CheckListBox(instruments::TDuvEziSwitchGroup(group))->isHidden(), !switches.empty()) << group;
        shownModules += !switches.empty();
    }
    EXPECT_FALSE(editor.CheckListBox(instruments::swMainA)->isHidden());
    instruments::TDuvEziStateRegisterV3 third;
    editor.SetStateRegister(&third);
    editor.UpdateControls();
    EXPECT_FALSE(editor.CheckListBox(instruments::swModuleXJ)->isHidden() &&
                 editor.CheckListBox(instruments::swModuleAnalogIn)->isHidden());
    (void)shownModules;
}

class TestFormGeekModeOnStation : public TTestFormStation {};

TEST_F(TestFormGeekModeOnStation, CancelSendsNothingAndOkAppliesTheEditedSwitches)
{
    TScriptedTestForm form(nullptr, nullptr);
    form.MenuItemGeekModeClick();
    ASSERT_EQ(FDialogs.Messages.size(), 1);
    EXPECT_TRUE(FDialogs.Messages[0].contains(QStringLiteral("geek mode")));
    const QByteArray before = Board().StateRegister().MainSwitchBuffer();
    form.OnGeekForm = [](TTestBoardGeekForm& AForm) {
        AForm.CheckListBox(instruments::swMainA)->item(0)->setCheckState(Qt::Checked);
        return false;
    };
    FStation->TestBoard().ClearReceivedCommands();
    form.MenuItemGeekModeClick();
    EXPECT_TRUE(FStation->TestBoard().ReceivedCommands().empty()) << "Cancel sends nothing";
    EXPECT_EQ(Board().StateRegister().MainSwitchBuffer(), before) << "and leaves the register";

    form.OnGeekForm = [](TTestBoardGeekForm& AForm) {
        AForm.CheckListBox(instruments::swMainA)->item(0)->setCheckState(Qt::Checked);
        return true;
    };
    form.MenuItemGeekModeClick();
    EXPECT_TRUE(Board().StateRegister().Get(instruments::swMainA, 1));
    EXPECT_FALSE(FStation->TestBoard().ReceivedCommands().empty()) << "OK applies";
    EXPECT_EQ(FStation->TestBoard().MainSwitches(), Board().StateRegister().MainSwitchBuffer());
}

// The AC source of the high-current set on its wire simulator; its plain commands pause, which a
// compressed clock shortens.
class TestFormHighCurrent : public TTestFormSets {
protected:
    void SetUp() override
    {
        TTestFormSets::SetUp();
        FOptions.SetInternalModeEnabled(true);
        FOptions.SetCalibrationMode(core::cmHighCurrent);
        FEndpoint.SetAnswerFunction(FSource.AnswerFunction());
        ASSERT_TRUE(FEndpoint.Start());
        FHighCurrent.ChromaSigGenProps().SetComPort(FEndpoint.PortName());
        FHighCurrent.TDKLambdaMainSigGenProps().SetUsed(false);
        FHighCurrent.RefMultimeterProps().SetUsed(false);
        FHighCurrent.UUTMultimeterProps().SetUsed(false);
        FHighCurrent.ApplySettings();
        ASSERT_NE(FHighCurrent.ChromaSignalGenerator(), nullptr);
        ASSERT_TRUE(FHighCurrent.ChromaSignalGenerator()->IsConnected());
    }
    void TearDown() override
    {
        FOptions.SetCalibrationMode(core::cmStandard);
        FHighCurrent.ApplySettings();
        TTestFormSets::TearDown();
    }
    core::TScopedClock FClock{std::make_shared<instruments::drivertests::TCompressedClock>()};
    platform::station::TSimulatedChromaSource FSource;
    platform::station::TPtyInstrumentEndpoint FEndpoint;
};

TEST_F(TestFormHighCurrent, AcSourceShowsTheInstrumentsAnswerNotTheEnteredValue)
{
    TScriptedTestForm form(nullptr, nullptr);
    SetEditText(form, "EditChromaSigGenVoltage", QStringLiteral("230"));
    form.BtnChromaSigGenSetVClick();
    instruments::drivertests::LetTheWireCatchUp();
    EXPECT_EQ(FSource.Voltage(), 230.0);
    const QString answer = QString::fromLatin1(FSource.ReceiveLine(QStringLiteral("VOLT:AC?"))).trimmed();
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(form.ResultText(), QStringLiteral("Set ") + answer + QStringLiteral(" V."));
    EXPECT_TRUE(FSource.ReceivedCommands().contains(QStringLiteral("VOLT:AC?")));

    SetEditText(form, "EditChromaSigGenFrequency", QString());
    form.BtnChromaSigGenSetACVClick();
    EXPECT_EQ(form.ResultText(), QStringLiteral("FAILED: (230, ) is not a number."));
}

TEST_F(TestFormWindow, ScreenshotOfTheWindow)
{
    TScriptedTestForm form(nullptr, nullptr);
    form.SetResultText(QStringLiteral("SUCCESS: Echo received!"), rtSuccess);
    form.show();
    const QImage image = form.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 485);
    // the build folder is the nearest folder above the executable with a CMake cache
    QDir folder(QCoreApplication::applicationDirPath());
    while (!folder.exists(QStringLiteral("CMakeCache.txt")) && folder.cdUp()) {
    }
    ASSERT_TRUE(folder.exists(QStringLiteral("CMakeCache.txt")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    const QString file = folder.filePath(QStringLiteral("screenshots/test-form.png"));
    ASSERT_TRUE(image.save(file));
    EXPECT_EQ(QImage(file).size(), image.size());
}

} // namespace
} // namespace velmora::app::diagnosticstests
