// The procedure window bound to a real procedure thread on a device of scripted modules: which
// groups get a frame and how high the window is, the caption, the sounds of a run, the colours the
// frames end in, the stop with its time-out on the installed clock, the found-left entry, how the
// window ends (by itself, after the operator's choice, with the run's error), the group details
// and the running time.
#include "procedure/ui/ProcedurePreviewForm.h"

#include "controls/KVEdit.h"
#include "controls/KVIconButton.h"
#include "controls/KVPageControl.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/ui/ScaleUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ui/ProcedureDetailsFormUnit.h"
#include "procedure/ui/ProcedureFormsFixtures.h"
#include "procedure/ui/ProcedureProgressFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::procedure {
namespace {

using procedureuitests::ProcedureFormsFixture;
using procedureuitests::TPercentDevice;
using procedureuitests::TPercentModule;

// Channel by channel within one, as a drawn pixel may round 76.5 either way.
void ExpectPreviewColor(const QColor& ADrawn, const QColor& AExpected)
{
    EXPECT_TRUE(std::abs(ADrawn.red() - AExpected.red()) <= 1 && std::abs(ADrawn.green() - AExpected.green()) <= 1
                && std::abs(ADrawn.blue() - AExpected.blue()) <= 1)
        << ADrawn.name().toStdString() << " drawn, " << AExpected.name().toStdString() << " expected";
}

// The tests built on these helpers declare the device first, then the procedure, then the form.
// The procedure is given the device's address and the form the procedure's, so destruction in
// reverse order takes each one down before what it points to.
class ProcedureWindow : public ProcedureFormsFixture {
protected:
    // A suspended procedure of ADevice after its preparation for AStep.
    core::TThreadExPtr<TTestProcedure> MakeProcedure(TPercentDevice& ADevice, TCalibrationStep AStep = csCheck)
    {
        ADevice.PrepareDevice(AStep);
        // Created suspended, so a test can still change the enabled modules and groups and bind
        // the window before the first test runs. Nothing happens until the thread is started.
        auto procedure = core::TThreadEx::Create<TTestProcedure>(true);
        procedure->SetTestDevice(&ADevice);
        return procedure;
    }
    // The window bound to AProcedure and shown, laid out.
    void Bind(TProcedurePreviewForm& AForm, TTestProcedure& AProcedure)
    {
        AForm.InitProcedurePreview(&AProcedure);
        AForm.show();
        // Positions, visibility and drawn pixels are only meaningful once the show and layout
        // events have been handled.
        QApplication::processEvents();
    }
    static int Page(const TProcedurePreviewForm& AForm) { return AForm.PageControlBottom()->currentIndex(); }
    // The background of a group's frame as drawn now.
    static QColor FrameBackground(TGroupProgressFrame& AFrame) { return PixelOf(AFrame, 1, 1); }
    // The fill of module AModule's circle in the frame as drawn now.
    static QColor CircleFill(TGroupProgressFrame& AFrame, int AModule)
    {
        // Circles are 20 pixels apart, the first starting 5 pixels into the status box; the sample
        // lies 2 pixels further in and at height 15 of the frame. For module 1 that is the box's x
        // + 27.
        return PixelOf(AFrame, AFrame.PBModuleStatus()->x() + AModule * 20 + 5 + 2, 7 + 8);
    }
};

// A group needs both its own switch and a test on a module still enabled. DO has a test on module
// 1 but is switched off, Counters is tested only on the excluded module 3, and TC keeps its frame
// through module 2 alone.
TEST_F(ProcedureWindow, OnlyEnabledGroupsWithTestsOfEnabledModulesGetAFrame)
{
    TPercentDevice device;
    TPercentModule& m1 = device.AddPercentModule(QStringLiteral("1"));
    TPercentModule& m2 = device.AddPercentModule(QStringLiteral("2"));
    TPercentModule& m3 = device.AddPercentModule(QStringLiteral("3"));
    m1.AddPercentTest(tgAI, QStringLiteral("A1"), 5);
    m1.AddPercentTest(tgAI, QStringLiteral("A2"), 5);
    m1.AddPercentTest(tgFilters, QStringLiteral("F1"), 5);
    m1.AddPercentTest(tgDO, QStringLiteral("D1"), 5); // a disabled group
    m2.AddPercentTest(tgAI, QStringLiteral("A3"), 5);
    m2.AddPercentTest(tgTC, QStringLiteral("T1"), 5);
    m3.AddPercentTest(tgCounters, QStringLiteral("C1"), 5); // only on the module left out
    m3.AddPercentTest(tgTC, QStringLiteral("T2"), 5);
    auto procedure = MakeProcedure(device);
    // A reference, so the erase below shortens the device's own list. Both this and the group
    // switch come before Bind, because the window builds its frames when it is bound.
    std::vector<TDeviceModule*>& enabled = device.EnabledModules();
    enabled.erase(std::remove(enabled.begin(), enabled.end(), &m3), enabled.end());
    procedure->SetTestGroupEnabled(tgDO, false);

    TProcedurePreviewForm form;
    Bind(form, *procedure);

    struct TExpectedFrame {
        TTestGroupType Group;
        const char* Name;
        const char* Counter;
        // Per enabled module: waiting with a pass for a module with tests of the group, else done
        // without a verdict (not drawn).
        std::vector<TTestStatus> Statuses;
    };
    // Counters cover enabled modules only: AI has A1, A2 and A3, hence 0/3, while TC counts T1 but
    // not T2 of module 3, hence 0/1.
    const std::vector<TExpectedFrame> expected = {
        {tgAI, "ProgressGroup3", "0/3", {tsWaiting, tsWaiting}},
        {tgTC, "ProgressGroup5", "0/1", {tsDone, tsWaiting}},
        {tgFilters, "ProgressGroup8", "0/1", {tsWaiting, tsDone}},
    };
    // Stops the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(form.PreviewFrames().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        TGroupProgressFrame& frame = *form.PreviewFrames()[i];
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(frame.TestGroupType(), expected[i].Group);
        EXPECT_EQ(form.FindGroupFrame(expected[i].Group), &frame);
        EXPECT_EQ(frame.objectName(), QLatin1String(expected[i].Name));
        EXPECT_EQ(frame.LabelFinishedTests()->text(), QLatin1String(expected[i].Counter));
        ASSERT_EQ(frame.ModuleStatus().size(), 2U);
        for (std::size_t m = 0; m < 2; ++m) {
            EXPECT_EQ(frame.ModuleStatus()[m].TestStatus, expected[i].Statuses[m]);
            EXPECT_EQ(frame.ModuleStatus()[m].TestResult, expected[i].Statuses[m] == tsWaiting ? trPass : trNone);
            EXPECT_EQ(frame.ModuleStatus()[m].Name, QString::number(m + 1));
        }
        // Top-aligned in group order.
        EXPECT_EQ(frame.y(), static_cast<int>(i) * TGroupProgressFrame::FrameHeight);
    }
    EXPECT_EQ(form.FindGroupFrame(tgDO), nullptr);
    EXPECT_EQ(form.FindGroupFrame(tgCounters), nullptr);
    // Three frames of 31 pixels and 59 for the rest of the window, 152 in total.
    EXPECT_EQ(form.height(), 3 * 31 + 59);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Check"));
    EXPECT_EQ(Page(form), TProcedurePreviewForm::bpMain);
    EXPECT_EQ(form.LabelProgress()->text(), QStringLiteral("Progress 0%"));
    EXPECT_TRUE(form.ButtonCancel()->isEnabled());
    EXPECT_FALSE(form.ButtonClose()->isEnabled());
    EXPECT_FALSE(form.EditComment()->isVisible()); // no internal mode
    EXPECT_FALSE(form.KVIconButtonProfiling()->isVisible());
    // The timer runs although profiling is off and its button is hidden.
    EXPECT_TRUE(form.ProfilingTimer()->isActive());
}

TEST_F(ProcedureWindow, TheCaptionNamesTheStepAndWhoCalibrates)
{
    struct TCase {
        const char* Name;
        bool ISO17025;
        QStringList Users;
        TCalibrationStep Step;
        QString Caption;
    };
    // A lone user is not named, because there is nothing to tell apart. With two, the selected one
    // appears in brackets, and in an ISO 17025 run the performer takes that place, so Bob gives
    // way to Carla.
    const TCase cases[] = {
        {"OneUser", false, {"Ann"}, csCheck, "Check"},
        {"TwoUsersTheSelected", false, {"Ann", "Bob"}, csAdjustment, "Adjustment [Bob]"},
        {"ISO17025ThePerformer", true, {"Ann", "Bob"}, csCheck, "Check [Carla]"},
    };
    // The laboratory has ISO 17025 calibration enabled; ISO17025 is the run's switch.
    FOptions.SetISO17025CalibrationEnabled(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The users live in the shared options and would otherwise pile up from case to case,
        // turning a one-user case into a longer list.
        FOptions.CalUsers().Clear();
        core::TCalUser* last = nullptr;
        // The last user created ends up selected, Bob in the two-user cases. Each case names at
        // least one user, so the pointer is set by the time it is used.
        for (const QString& user : c.Users)
            last = FOptions.CalUsers().CreateUser(user, QString(), QString(), QString(), false);
        FOptions.CalUsers().SetSelectedCalUser(last);
        FOptions.ISO17025Calibration().Enabled = c.ISO17025;
        // Set in every case, also where the run's switch is off, so the first two captions show
        // that the performer's name is then ignored.
        FOptions.ISO17025Calibration().PerformedBy().DisplayName = QStringLiteral("Carla");
        TPercentDevice device;
        device.AddPercentModule(QStringLiteral("1")).AddPercentTest(tgAI, QStringLiteral("A"), 5);
        auto procedure = MakeProcedure(device, c.Step);
        TProcedurePreviewForm form;
        // The caption is set by the binding itself, so the window need not be shown.
        form.InitProcedurePreview(procedure.get());
        EXPECT_EQ(form.windowTitle(), c.Caption);
    }
}

TEST_F(ProcedureWindow, EachSoundOfTheTestsPlaysOncePerRunAndTheEndPlaysTheWorst)
{
    struct TCase {
        const char* Name;
        bool SoundEnabled;
        std::vector<double> Percents; // in the order the tests run; 70 % warns, 100 % fails
        QStringList Sounds;
    };
    // In the first case 80 plays the warning and 120 the failure; 75 and 130 stay silent because a
    // failure has already sounded, and the end adds Fail1.wav as the worst result. In the second,
    // 120 sounds first, so the later 80 is not announced. Passing tests make no sound of their
    // own, so a run of 5 and 10 plays Pass1.wav once, at the end.
    const TCase cases[] = {
        {"WarnThenFail", true, {5, 80, 120, 75, 130}, {"Warn1.wav", "Fail1.wav", "Fail1.wav"}},
        {"AWarningAfterAFailIsSilent", true, {120, 80, 150}, {"Fail1.wav", "Fail1.wav"}},
        {"WarningsOnly", true, {80, 90}, {"Warn1.wav", "Warn1.wav"}},
        {"AllPassing", true, {5, 10}, {"Pass1.wav"}},
        {"SoundsOff", false, {120, 80}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FSounds.Clear();
        FOptions.SetSoundEnabled(c.SoundEnabled);
        TPercentDevice device;
        TPercentModule& m1 = device.AddPercentModule(QStringLiteral("1"));
        for (std::size_t i = 0; i < c.Percents.size(); ++i)
            m1.AddPercentTest(tgAI, QStringLiteral("A%1").arg(i), c.Percents[i]);
        auto procedure = MakeProcedure(device);
        TProcedurePreviewForm form;
        Bind(form, *procedure);
        // The procedure's calls into the window are carried out by this thread's event loop, so it
        // has to be served while the run goes on. The checks below need a finished run, hence the
        // assertion.
        ASSERT_TRUE(RunServingEvents(*procedure));

        // The recorder adds " @worker" to a file played off the user interface thread, so a sound
        // from the wrong thread breaks this comparison as well as a wrong or repeated one.
        EXPECT_EQ(FSounds.Played(), c.Sounds); // none on the procedure thread
        // The updates arrived in the order the tests finished: the last one counts every test.
        TGroupProgressFrame& frame = *form.FindGroupFrame(tgAI);
        EXPECT_EQ(frame.LabelFinishedTests()->text(), QStringLiteral("%1/%1").arg(c.Percents.size()));
        EXPECT_EQ(frame.ModuleStatus()[0].TestStatus, tsDone);
        // The label keeps its last text but is hidden once the run is over, so text and visibility
        // are checked separately.
        EXPECT_EQ(form.LabelProgress()->text(), QStringLiteral("Finishing procedure - please wait..."));
        EXPECT_FALSE(form.LabelProgress()->isVisible());
        EXPECT_FALSE(form.ButtonCancel()->isEnabled());
        EXPECT_TRUE(form.ButtonClose()->isEnabled());
        EXPECT_TRUE(form.isVisible());
    }
    EXPECT_TRUE(FProgramDialogs.isEmpty());
    // Exceptions that escape the procedure thread are collected by the fixture and would not fail
    // a test unless looked at.
    EXPECT_TRUE(Unhandled().isEmpty());
}

TEST_F(ProcedureWindow, FramesEndInTheColourOfTheirWorstTest)
{
    struct TCase {
        const char* Name;
        bool ByPercents;
        QColor AIFrame;
        QColor FiltersFrame; // invalid: the button face
        bool FiltersDetails;
    };
    // 120 % lightened: (255, 76.5, 76.5); 20 % is (0, 192, 0), lightened (76.5, 210.9, 76.5).
    const TCase cases[] = {
        {"ByVerdict", false, QColor(255, 0, 0), QColor(), false},
        {"ByPercent", true, QColor(255, 76, 76), QColor(76, 211, 76), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FOptions.SetColorByPercentsEnabled(c.ByPercents);
        TPercentDevice device;
        TPercentModule& m1 = device.AddPercentModule(QStringLiteral("1"));
        TPercentModule& m2 = device.AddPercentModule(QStringLiteral("2"));
        m1.AddPercentTest(tgAI, QStringLiteral("A1"), 5);
        m2.AddPercentTest(tgAI, QStringLiteral("A2"), 120);
        m1.AddPercentTest(tgFilters, QStringLiteral("F1"), 5);
        m1.AddPercentTest(tgFilters, QStringLiteral("F2"), 20);
        auto procedure = MakeProcedure(device);
        TProcedurePreviewForm form;
        Bind(form, *procedure);
        ASSERT_TRUE(RunServingEvents(*procedure));

        TGroupProgressFrame& ai = *form.FindGroupFrame(tgAI);
        TGroupProgressFrame& filters = *form.FindGroupFrame(tgFilters);
        ExpectPreviewColor(FrameBackground(ai), c.AIFrame);
        EXPECT_TRUE(ai.ButtonDetails()->isEnabled());
        ExpectPreviewColor(FrameBackground(filters),
                           c.FiltersFrame.isValid() ? c.FiltersFrame : controls::ToQColor(controls::clBtnFace));
        EXPECT_EQ(filters.ButtonDetails()->isEnabled(), c.FiltersDetails);
        // The modules' circles: done, in their own verdict's colour.
        ExpectPreviewColor(CircleFill(ai, 0), QColor(0, 128, 0));
        // Expected the same in both cases: the colouring by percent changes the frame's background
        // but not the circles, where 120 % stays plain red and is not lightened.
        ExpectPreviewColor(CircleFill(ai, 1), QColor(255, 0, 0));
        EXPECT_EQ(filters.ModuleStatus()[1].TestResult, trNone); // no tests of the group: not drawn
    }
}

TEST_F(ProcedureWindow, StopAsksTheToolkitAndSaysSoWhenTheRunHasNotEndedAfter25Seconds)
{
    // The time-out is measured on the installed clock, so the test moves it by hand and does not
    // wait 25 real seconds. The scoped object keeps the fake installed for the length of this
    // test.
    auto clock = std::make_shared<core::TFakeClock>();
    const core::TScopedClock scopedClock(clock);
    FOptions.SetAutomationModeEnabled(true); // the program's dialogs answer by themselves
    TPercentDevice device;
    device.AddPercentModule(QStringLiteral("1")).AddPercentTest(tgAI, QStringLiteral("A"), 5);
    auto procedure = MakeProcedure(device);
    TProcedurePreviewForm form;
    Bind(form, *procedure);

    // The refusal is tried first, on the same window: it must leave the procedure, the button and
    // the timer untouched, so that the stop can be asked for again.
    FPlatform.Answer = core::mrNo;
    form.ButtonCancel()->click();
    // The fixture records a request as type, button mask and message. Comparing the whole list
    // also shows that the click asked exactly once.
    ASSERT_EQ(FPlatform.Requests, QStringList{"3|3|Are you sure you want to abort current procedure?"});
    EXPECT_TRUE(FProgramDialogs.isEmpty());
    EXPECT_FALSE(procedure->UserStop());
    EXPECT_TRUE(form.ButtonCancel()->isEnabled());
    EXPECT_FALSE(form.StopTimer()->isActive());

    FPlatform.Answer = core::mrYes;
    form.ButtonCancel()->click();
    // The stop has to reach the device as well as the procedure. The thread is never started in
    // this test, so the run cannot end and the time-out is certain to come.
    EXPECT_TRUE(procedure->UserStop());
    EXPECT_TRUE(device.UserStop());
    EXPECT_FALSE(form.ButtonCancel()->isEnabled());
    EXPECT_FALSE(form.LabelProgress()->isVisible());
    EXPECT_TRUE(form.LabelStopping()->isVisible());
    EXPECT_TRUE(form.StopTimer()->isActive());

    // The limit is inclusive: 24999 ms still shows the waiting text, and one more millisecond,
    // 25000 in all, switches to the time-out text and ends the timer. The handler is called
    // directly because the real timer does not follow the fake clock.
    clock->Advance(24999);
    form.StopTimerTimer();
    EXPECT_EQ(form.LabelStopping()->text(), QStringLiteral("Stopping... please wait"));
    clock->Advance(1);
    form.StopTimerTimer();
    EXPECT_EQ(form.LabelStopping()->text(), QStringLiteral("Stop timeout exceeded.... kill the process manually"));
    EXPECT_FALSE(form.StopTimer()->isActive());
}

TEST(ProcedureDetailsWindow, EveryLineCanBeReadToItsEndAtBothScales)
{
    const QStringList lines = {
        QStringLiteral("First"),
        QStringLiteral("  AI 3 Range 10 V gain at 9.5 V: -0.0321 % of reading, allowed 0.0200 % (FAILED, limit 160 %)"),
    };
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        // The scale is set before the form is constructed, so the form is built at that scale.
        core::SetScreenPixelsPerInch(dpi);
        TProcedureDetailsForm form;
        form.SetLines(lines);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();
        auto* list = form.findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        // Measured in the list's own font, which makes the needed width follow the scale under
        // test.
        const int longest = QFontMetrics(list->font()).horizontalAdvance(lines[1]);
        // Shown whole, or reachable by scrolling sideways: not cut at the window's first width.
        EXPECT_GE(list->viewport()->width() + list->horizontalScrollBar()->maximum(), longest);
        EXPECT_GT(form.width(), 446);
    }
    // The scale is global to the program; left at 192 it would upset the fixed pixel sizes and
    // sample points other tests use.
    core::SetScreenPixelsPerInch(96);
}

TEST_F(ProcedureWindow, TheEndOfTheRunStopsTheStopTimeOut)
{
    // Also the first run of an adjustment and check, whose window otherwise closes by itself.
    for (const bool closeOnFinish : {false, true}) {
        SCOPED_TRACE(closeOnFinish);
        TPercentDevice device;
        device.AddPercentModule(QStringLiteral("1")).AddPercentTest(tgAI, QStringLiteral("A"), 5);
        auto procedure = MakeProcedure(device);
        TProcedurePreviewForm form;
        form.SetCloseOnFinish(closeOnFinish);
        Bind(form, *procedure);
        // Pressed before the thread starts, with the scripted answer still at its default, yes.
        // The run therefore begins with the stop already requested and ends as aborted, which must
        // end the time-out too.
        form.ButtonCancel()->click();
        ASSERT_TRUE(form.StopTimer()->isActive());
        ASSERT_TRUE(RunServingEvents(*procedure));
        EXPECT_FALSE(form.StopTimer()->isActive());
        // The window stays and says how the run ended.
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.LabelStopping()->isHidden());
        EXPECT_EQ(form.LabelStopping()->text(), QStringLiteral("Procedure aborted: no results or reports were written."));
        EXPECT_TRUE(form.ButtonClose()->isEnabled());
        form.ButtonClose()->click();
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(ProcedureWindow, TheFoundLeftEntryHoldsTheRunUntilOKAndHandsItToEveryModule)
{
    struct TCase {
        const char* Name;
        bool InternalMode;
        int Choice;
        QString FoundLeft;
        QString Note;
    };
    // The choice is an index into the four entries: 2 gives "As-left" and 0 is the empty entry,
    // which is accepted as an answer. The note field is shown in internal mode only.
    const TCase cases[] = {
        {"AsLeftWithANote", true, 2, "As-left", "Dented"},
        {"TheEmptyFirstEntry", false, 0, "", ""},
    };
    FOptions.SetFoundLeftEnabled(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FOptions.SetInternalModeEnabled(c.InternalMode);
        TPercentDevice device;
        TPercentModule& m1 = device.AddPercentModule(QStringLiteral("1"));
        TPercentModule& m2 = device.AddPercentModule(QStringLiteral("2"));
        m1.AddPercentTest(tgAI, QStringLiteral("A1"), 5);
        m2.AddPercentTest(tgAI, QStringLiteral("A2"), 5);
        auto procedure = MakeProcedure(device);
        TProcedurePreviewForm form;
        Bind(form, *procedure);
        form.FoundLeftCombo()->setCurrentIndex(3); // left from an earlier run
        form.EditComment()->setText(QStringLiteral("old"));
        // Started without RunServingEvents, which waits for the thread to end: the run stops for
        // the operator here and would use up the 30 seconds. The loop is served only until the
        // entry page appears.
        procedure->Start();
        ASSERT_TRUE(ServeEventsUntil([&]() { return Page(form) == TProcedurePreviewForm::bpUserComment; }));

        // The stale index 3 and the text "old" must be gone when the page opens, or an earlier
        // unit's entry could be confirmed for this one.
        EXPECT_EQ(form.FoundLeftCombo()->currentIndex(), 0);
        EXPECT_EQ(form.FoundLeftCombo()->currentText(), QString());
        EXPECT_EQ(form.FoundLeftCombo()->count(), 4);
        EXPECT_TRUE(form.EditComment()->text().isEmpty());
        EXPECT_EQ(form.EditComment()->isVisible(), c.InternalMode);
        // The thread is still held at this point; the OK below stores the entry, returns to the
        // main page and lets the run go on to its end.
        EXPECT_TRUE(procedure->WaitForUser());
        form.FoundLeftCombo()->setCurrentIndex(c.Choice);
        form.EditComment()->setText(c.Note);
        form.ButtonOKComment()->click();
        EXPECT_EQ(Page(form), TProcedurePreviewForm::bpMain);
        ASSERT_TRUE(ServeEventsUntil([&]() { return procedure->IsThreadFinished(); }));

        EXPECT_EQ(procedure->FoundLeftString(), c.FoundLeft);
        for (const TPercentModule* module : {&m1, &m2}) {
            EXPECT_EQ(module->FoundLeftString(), c.FoundLeft);
            EXPECT_EQ(module->UserComment(), c.Note);
        }
    }
}

TEST_F(ProcedureWindow, HowTheWindowEndsDependsOnCloseOnFinishAndAFailedAdjustment)
{
    enum TPress { pNone, pClose, pContinue, pCloseAfterWarning };
    struct TCase {
        const char* Name;
        bool CloseOnFinish;
        bool InternalMode;
        double Percent;
        bool Prepared;
        bool OpenAtTheEnd;
        int PageAtTheEnd;
        TPress Press;
        bool Abort;
        QStringList ProgramDialogs;
    };
    // Recorded by the program's dialog hook as type, button mask, sound and message.
    const QString error = QStringLiteral("1|4|0|Procedure failed: \r\nUnknown error");
    // The window asks, on page 2, only when closing on finish, internal mode and a failed test
    // come together. With 5 % it closes by itself, and so it does with 120 % outside internal
    // mode. Without closing on finish it waits on page 0 for Close, also after an error.
    const TCase cases[] = {
        {"StaysOpenUntilClose", false, true, 120, true, true, 0, pClose, false, {}},
        {"ClosesByItselfWithoutAFailure", true, true, 5, true, false, 0, pNone, false, {}},
        {"ClosesByItselfOutsideInternalMode", true, false, 120, true, false, 0, pNone, false, {}},
        {"AFailedAdjustmentAsksAndGoesOn", true, true, 120, true, true, 2, pContinue, false, {}},
        {"AFailedAdjustmentAsksAndAborts", true, true, 120, true, true, 2, pCloseAfterWarning, true, {}},
        {"TheRunsErrorIsShown", false, false, 5, false, true, 0, pClose, false, {error}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FProgramDialogs.clear();
        FOptions.SetInternalModeEnabled(c.InternalMode);
        TPercentDevice device;
        // When false, the device refuses its preparation and the run fails before any test, which
        // leads to the error dialog of the last case.
        device.Prepared = c.Prepared;
        device.AddPercentModule(QStringLiteral("1")).AddPercentTest(tgAI, QStringLiteral("A"), c.Percent);
        // An adjustment run, in which the fixture's tests are judged too; without that, 120 %
        // could not count as a failure here.
        auto procedure = MakeProcedure(device, csAdjustment);
        TProcedurePreviewForm form;
        form.SetCloseOnFinish(c.CloseOnFinish);
        Bind(form, *procedure);
        ASSERT_TRUE(RunServingEvents(*procedure));

        EXPECT_EQ(form.isVisible(), c.OpenAtTheEnd);
        EXPECT_EQ(Page(form), c.PageAtTheEnd);
        EXPECT_EQ(FProgramDialogs, c.ProgramDialogs);
        // Close belongs to the main page, the other two buttons to the question after a failed
        // adjustment. Whichever is pressed, or none where the window closed by itself, it must be
        // gone afterwards.
        switch (c.Press) {
        case pClose: form.ButtonClose()->click(); break;
        case pContinue: form.ContinueButton()->click(); break;
        case pCloseAfterWarning: form.CloseButton()->click(); break;
        case pNone: break;
        }
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.AbortCalibration(), c.Abort);
        // Continuing goes back to the main page before closing, while closing from the question
        // leaves page 2 selected. Only the latter reports an abort.
        EXPECT_EQ(Page(form), c.Press == pCloseAfterWarning ? 2 : 0);
    }
}

TEST_F(ProcedureWindow, DetailsListTheGroupsFailedAndWarnedTestsAndFollowNewResults)
{
    TPercentDevice device;
    TPercentModule& m1 = device.AddPercentModule(QStringLiteral("1"));
    TPercentModule& m2 = device.AddPercentModule(QStringLiteral("2"));
    TPercentModule& m3 = device.AddPercentModule(QStringLiteral("3"));
    m1.SetModuleName(QStringLiteral("First"));
    m2.SetModuleName(QStringLiteral("Second"));
    m3.SetModuleName(QStringLiteral("Third"));
    m1.AddPercentTest(tgAI, QStringLiteral("AGood"), 5);
    m1.AddPercentTest(tgAI, QStringLiteral("ABad"), 120);
    m2.AddPercentTest(tgAI, QStringLiteral("AMeh"), 80);
    TSingleTest& later = m2.AddPercentTest(tgAI, QStringLiteral("ALater"), 5);
    // A failure of 150 % in another group: neither it nor its module's name may show up in the AI
    // details.
    m3.AddPercentTest(tgTC, QStringLiteral("TBad"), 150); // no tests of the AI group
    auto procedure = MakeProcedure(device);
    TProcedurePreviewForm form;
    Bind(form, *procedure);
    later.SetTestStatus(tsDone); // not run: finished by hand while the details are open
    ASSERT_TRUE(RunServingEvents(*procedure));

    QStringList shown;
    QStringList refreshed;
    // The click on the details button blocks until the modal window closes, so what happens inside
    // is queued beforehand and runs from that window's event loop.
    QTimer::singleShot(0, &form, [&]() {
        TProcedureDetailsForm* details = form.DetailsForm();
        ASSERT_NE(details, nullptr);
        EXPECT_TRUE(details->isModal());
        shown = details->Lines();
        // The lines are read again straight after the result, without serving events, so the open
        // window has to follow a new result at once. At 130 % the test counts as failed and must
        // be added.
        later.FinishTest(130.0); // a result that comes while the window is open
        refreshed = details->Lines();
        details->ButtonClose()->click();
    });
    form.FindGroupFrame(tgAI)->ButtonDetails()->click();
    // The form gives up its pointer when the details close, so no closed window stays reachable.
    EXPECT_EQ(form.DetailsForm(), nullptr);

    const auto linesWith = [](const QStringList& ALines, const QString& AText) {
        return static_cast<int>(std::count_if(ALines.begin(), ALines.end(),
                                              [&AText](const QString& ALine) { return ALine.contains(AText); }));
    };
    EXPECT_EQ(linesWith(shown, QStringLiteral("First")), 1);
    EXPECT_EQ(linesWith(shown, QStringLiteral("Second")), 1);
    EXPECT_EQ(linesWith(shown, QStringLiteral("Third")), 0);
    EXPECT_EQ(linesWith(shown, QStringLiteral("ABad")), 1);
    EXPECT_EQ(linesWith(shown, QStringLiteral("AMeh")), 1);
    EXPECT_EQ(linesWith(shown, QStringLiteral("AGood")), 0);
    // Marked as done but without a result at that time, so it was neither failed nor warned.
    EXPECT_EQ(linesWith(shown, QStringLiteral("ALater")), 0);
    EXPECT_EQ(linesWith(refreshed, QStringLiteral("ALater")), 1);
}

TEST_F(ProcedureWindow, TheProfilingButtonShowsTheRunningTimeAndItsSummary)
{
    // Time stands still for the whole test, so the profiler's start and each later reading
    // coincide: the running time is exactly 00:00:00, and two summaries taken one after the other
    // are equal.
    const core::TScopedNowSource now([]() { return 45000.5; });
    FOptions.SetCalibrationProcedureProfilingEnabled(true);
    TPercentDevice device;
    device.AddPercentModule(QStringLiteral("1")).AddPercentTest(tgAI, QStringLiteral("A"), 5);
    auto procedure = MakeProcedure(device);
    TProcedurePreviewForm form;
    Bind(form, *procedure);
    EXPECT_TRUE(form.KVIconButtonProfiling()->isVisible());
    // A dash stands in the button until the profiler has been started.
    EXPECT_EQ(form.KVIconButtonProfiling()->Caption(), QStringLiteral("-"));
    FProfiler.Start();
    // Called directly in place of waiting for the timer to tick.
    form.ProfilingTimerTimer();
    EXPECT_EQ(form.KVIconButtonProfiling()->Caption(), QStringLiteral("00:00:00"));

    form.KVIconButtonProfilingMouseEnter();
    EXPECT_EQ(form.KVIconButtonProfiling()->toolTip(), FProfiler.GetTextSummary());
    EXPECT_TRUE(form.KVIconButtonProfiling()->toolTip().startsWith(QStringLiteral("Running time: ")));
    form.KVIconButtonProfilingClick();
    // The summary goes through the toolkit's dialog and not the program's hook, which the next
    // check confirms by its empty list.
    EXPECT_EQ(FPlatform.Requests, QStringList{"2|4|" + FProfiler.GetTextSummary()});
    EXPECT_TRUE(FProgramDialogs.isEmpty());
}

TEST(ProcedureProgressTexts, RoundThePercentOfFinishedTests)
{
    struct TCase {
        std::int32_t Finished;
        std::int32_t All;
        const char* Text;
    };
    // Halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives
    // 38, and 7 of 8 is 87.5 and gives 88. The finishing text replaces 100 %, and a total of 0
    // gives it too, so no percentage is worked out from an empty total.
    const TCase cases[] = {
        {1, 3, "Progress 33%"}, {2, 3, "Progress 67%"}, {1, 8, "Progress 12%"}, {3, 8, "Progress 38%"},
        {7, 8, "Progress 88%"}, {8, 8, "Finishing procedure - please wait..."},
        {1, 0, "Finishing procedure - please wait..."},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ProcedureProgressText(c.Finished, c.All), QLatin1String(c.Text)) << c.Finished << "/" << c.All;
}

} // namespace
} // namespace velmora::procedure
