// The log inspector over five real log files with the program's main-thread services: the sources
// and the selection the monitor follows, the postscalers of its interval, the window listing the
// sources and following the chosen one live, closing and reopening, the switches, the open
// buttons, and the window staying usable while a program dialog is open over the main window.
#include "app/ui/LogInspectorFormUnit.h"

#include "controls/KVIconButton.h"
#include "controls/KVToolButton.h"
#include "controls/search/SearchComboUnit.h"
#include "core/threads/MainThreadServices.h"
#include "core/ui/QtMessageDialog.h"
#include "core/ui/ScaleUnit.h"
#include "platform/system/ShellOpen.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace velmora::app {
namespace {

// Exercises the log inspector at two levels: the source list and the interval counter on their
// own, then the whole window. The fixture writes small log files to a temporary folder and starts
// the main-thread services, and the window tests ask the form to list those files. Text reaches
// the memo only while events are served, so the tests append to a file and then poll until the
// expected lines appear. Names and files share one index throughout, so the file at index 1
// belongs to the source named at index 1.
void AppendInspectorLog(const QString& AFileName, const QByteArray& ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(ABytes), ABytes.size());
}

// Polls a condition while keeping the event loop turning, since the form and its monitor do their
// work in this same thread. The condition is tested before the deadline, so one that already holds
// succeeds without serving any event. A timeout returns false and leaves the reporting to the
// caller.
bool ServeInspectorUntil(const std::function<bool()>& ADone, int ATimeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!ADone()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Event processing is capped at about 5 ms a round, so a steady stream of events cannot
        // keep the loop from testing the condition and the deadline again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

QStringList InspectorMemoLines(const QPlainTextEdit& AMemo)
{
    QStringList lines;
    // An empty document still holds one empty block. Without this check a cleared memo would come
    // back as one empty line instead of no lines.
    if (AMemo.document()->isEmpty())
        return lines;
    for (QTextBlock block = AMemo.document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

// A click delivered to the window as the windowing system delivers it, so that a modal dialog that
// blocks the window swallows it (a click sent to the widget itself would bypass that).
void ClickInspectorThroughItsWindow(QWidget& AWindow, QWidget& AControl)
{
    QTest::mouseClick(AWindow.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      AControl.mapTo(&AWindow, AControl.rect().center()));
}

QStringList InspectorComboItems(const controls::TSearchComboBox& ACombo)
{
    QStringList items;
    for (int i = 0; i < ACombo.ItemCount(); ++i)
        items << ACombo.ItemText(i);
    return items;
}

// The order matters: tests use these positions both as combo indexes and as indexes into the
// fixture's file list.
const QStringList InspectorLogNames{QStringLiteral("Default"), QStringLiteral("Procedure"),
                                    QStringLiteral("Uncertainty calculation"), QStringLiteral("Automation mode"),
                                    QStringLiteral("Calibration robot statistics")};

// Owns the files, the services and the form for one test. Both the source tests and the window
// tests use it under an alias, so each test starts with fresh two-line logs.
class LogInspectorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (const QString& name : InspectorLogNames) {
            // Spaces are dropped from the file name but kept in the source name, so "Automation
            // mode" is stored as Automationmode.log. The expected titles and descriptions depend
            // on this difference.
            const QString file = FDir.filePath(QString(name).remove(QLatin1Char(' ')) + QStringLiteral(".log"));
            AppendInspectorLog(file, (name + QStringLiteral(" 1\r\n") + name + QStringLiteral(" 2\r\n")).toUtf8());
            FFiles << file;
        }
        FServices = std::make_unique<core::TMainThreadServices>();
    }
    void TearDown() override
    {
        // The form goes first, then the events still pending are served, and only then do the
        // services end. Reversing this would leave the form alive without the services it was
        // built with.
        FForm.reset();
        QCoreApplication::processEvents();
        FServices.reset();
    }
    // The main window's routine: the five logs whose files exist, then the combo.
    void AddTheFiveLogs(TLogInspectorForm* AForm)
    {
        for (int i = 0; i < InspectorLogNames.size(); ++i)
            AForm->AddLogSource(InspectorLogNames[i], FFiles[i]);
        // This file is never created, so the combo must leave the source out. That is why the
        // tests expect five entries after six additions.
        AForm->AddLogSource(QStringLiteral("Missing"), FDir.filePath(QStringLiteral("missing.log")));
        AForm->UpdateVisible();
    }
    std::unique_ptr<TLogInspectorForm> MakeForm()
    {
        auto form = std::make_unique<TLogInspectorForm>();
        // The form calls this when it wants its sources again, which is what refills the list
        // after a close. The lambda holds the fixture's pointer, so the form must not outlive the
        // fixture.
        form->OnUpdateLogSources = [this](TLogInspectorForm* ASender) { AddTheFiveLogs(ASender); };
        return form;
    }

    QTemporaryDir FDir;
    QStringList FFiles;
    std::unique_ptr<core::TMainThreadServices> FServices;
    std::unique_ptr<TLogInspectorForm> FForm;
};

using LogInspectorSources = LogInspectorFixture;

TEST_F(LogInspectorSources, NamesAreKeysAndTheMonitorFollowsTheSelection)
{
    TLogInspector inspector;
    EXPECT_EQ(inspector.AddSource(QStringLiteral("Default"), FFiles[0]), 0);
    EXPECT_EQ(inspector.AddSource(QStringLiteral("Procedure"), FFiles[1]), 1);
    EXPECT_EQ(inspector.IndexOfName(QStringLiteral("Procedure")), 1);
    EXPECT_EQ(inspector.IndexOfName(QStringLiteral("procedure")), -1) << "names compare exactly";
    // Adding sources alone must not start following a file; the monitor has no file until
    // something is selected.
    EXPECT_EQ(inspector.Monitor().FileName(), QString());

    inspector.UpdateSelection(1);
    EXPECT_EQ(inspector.Selected(), inspector.Items()[1].get());
    EXPECT_EQ(inspector.Monitor().FileName(), FFiles[1]);
    // A known name takes the new file; the selected one is followed there at once.
    EXPECT_EQ(inspector.AddSource(QStringLiteral("Procedure"), FFiles[2]), 1);
    EXPECT_EQ(inspector.Items().size(), 2u);
    EXPECT_EQ(inspector.Monitor().FileName(), FFiles[2]);
    EXPECT_EQ(inspector.AddSource(QStringLiteral("Default"), FFiles[3]), 0);
    EXPECT_EQ(inspector.Monitor().FileName(), FFiles[2]) << "another source's file does not move the monitor";

    // This item carries a known name but is not one of the list's own objects. Selecting it must
    // clear the selection, so a matching name is not enough.
    TLogInspectorItem stranger(QStringLiteral("Default"), FFiles[0]);
    inspector.SetSelected(&stranger);
    EXPECT_EQ(inspector.Selected(), nullptr);
    EXPECT_EQ(inspector.Monitor().FileName(), QString());
    inspector.UpdateSelection(0);
    // Two sources are listed, so 2 is the first index past the end. Index 0 is selected just
    // before, to show that the bad index really clears something.
    inspector.UpdateSelection(2);
    EXPECT_EQ(inspector.Selected(), nullptr) << "an index outside the list clears the selection";
    inspector.UpdateSelection(0);
    inspector.ClearSources();
    EXPECT_TRUE(inspector.Items().empty());
    EXPECT_EQ(inspector.Selected(), nullptr);
    EXPECT_EQ(inspector.Monitor().FileName(), QString());
}

TEST(LogInspectorPostscaler, AnswersTrueOnEveryMaxthTest)
{
    TCounterPostscaler postscaler;
    // With a maximum of 10 and a count starting at 0, 25 calls answer true at calls 10 and 20. The
    // last five calls only begin the next round.
    postscaler.Init(10, 0);
    QList<int> trueAt;
    for (int call = 1; call <= 25; ++call)
        if (postscaler.Test())
            trueAt << call;
    EXPECT_EQ(trueAt, QList<int>({10, 20}));
    postscaler.Clear(0);
    // The count goes from 0 to 8 without a test. The next test brings it to 9 and answers false,
    // and the one after reaches 10 and answers true.
    postscaler.Increment(8);
    EXPECT_FALSE(postscaler.Test());
    EXPECT_TRUE(postscaler.Test());
}

using LogInspectorWindow = LogInspectorFixture;

TEST_F(LogInspectorWindow, ListsTheFiveLogsAndFollowsTheChosenFile)
{
    FForm = MakeForm();
    // The monitor's wait depends on the window's state. This test sees 10000 before the first
    // show, 100 while shown and 1000 after hiding.
    EXPECT_EQ(FForm->Inspector().Monitor().WaitInterval(), 10000) << "not shown yet";
    AddTheFiveLogs(FForm.get());
    FForm->show();
    EXPECT_EQ(FForm->Inspector().Monitor().WaitInterval(), 100);

    controls::TSearchComboBox& combo = *FForm->SearchComboBoxLog();
    EXPECT_EQ(InspectorComboItems(combo), InspectorLogNames) << "in order, without the missing file";
    EXPECT_EQ(combo.ItemIndex(), 0) << "the first source is shown";
    // The combo displays entry 0, yet the inspector has no selected source. A file is followed
    // only after an index is set explicitly, as happens further down.
    EXPECT_EQ(FForm->Inspector().Selected(), nullptr) << "but not selected";
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Log inspector"));
    EXPECT_TRUE(FForm->KVIconButtonOpenFile()->isEnabled());
    // Each combo item carries descriptive lines beside its caption: the name, the file name, the
    // folder and the full path, in this order.
    const controls::TSearchItemDescriptors& words = combo.GetItemByIndex(1)->Desc();
    ASSERT_EQ(words.Count(), 4);
    EXPECT_EQ(words.Strings(0), QStringLiteral("Name: Procedure"));
    EXPECT_EQ(words.Strings(1), QStringLiteral("File name: Procedure.log"));
    EXPECT_EQ(words.Strings(2), QStringLiteral("File path: ") + FDir.path());
    EXPECT_EQ(words.Strings(3), QStringLiteral("File: ") + FFiles[1]);

    combo.SetItemIndex(1); // the operator picks "Procedure"
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Log inspector (Procedure.log)"));
    QPlainTextEdit& memo = *FForm->MemoLog();
    const QStringList first{QStringLiteral("Procedure 1"), QStringLiteral("Procedure 2")};
    // The lines arrive through the monitor, not directly from the selection, so the memo has to be
    // polled. On a timeout the message shows what it did contain, with lines joined by bars.
    ASSERT_TRUE(ServeInspectorUntil([&]() { return InspectorMemoLines(memo) == first; }))
        << InspectorMemoLines(memo).join(QLatin1Char('|')).toStdString();

    for (int i = 3; i < 80; ++i)
        AppendInspectorLog(FFiles[1], "Procedure " + QByteArray::number(i) + "\r\n");
    // The clock starts after the last append, so the one-second limit covers the monitor and the
    // memo but not the writing of the file.
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(ServeInspectorUntil([&]() { return InspectorMemoLines(memo).size() == 79; }));
    EXPECT_LT(std::chrono::steady_clock::now() - written, std::chrono::milliseconds(1000));
    EXPECT_EQ(InspectorMemoLines(memo).last(), QStringLiteral("Procedure 79"));
    // The character count includes the document's closing paragraph separator, so the last
    // possible caret position is one less than the count.
    EXPECT_EQ(memo.textCursor().position(), memo.document()->characterCount() - 1) << "auto scroll at the end";
    EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());

    // The selected source gets another file: the memo switches to it.
    FForm->AddLogSource(QStringLiteral("Procedure"), FFiles[4]);
    const QStringList other{QStringLiteral("Calibration robot statistics 1"),
                            QStringLiteral("Calibration robot statistics 2")};
    ASSERT_TRUE(ServeInspectorUntil([&]() { return InspectorMemoLines(memo) == other; }))
        << InspectorMemoLines(memo).join(QLatin1Char('|')).toStdString();

    FForm->hide();
    EXPECT_EQ(FForm->Inspector().Monitor().WaitInterval(), 1000);
}

TEST_F(LogInspectorWindow, ClosingClearsTheSourcesAndTheRefreshBringsThemBackUnselected)
{
    FForm = MakeForm();
    // Only the intervals this test gives count: the monitor's own (every 100 ms while shown) would
    // advance the refresh count as the waits below serve events, more of them on a loaded machine.
    FForm->Inspector().Monitor().OnInterval = {};
    AddTheFiveLogs(FForm.get());
    FForm->show();
    FForm->SearchComboBoxLog()->SetItemIndex(0);
    ASSERT_TRUE(ServeInspectorUntil([&]() { return InspectorMemoLines(*FForm->MemoLog()).size() == 2; }));

    FForm->close();
    // Clearing the memo is awaited rather than checked at once. The checks after it rely on that
    // wait and read the list, the buttons and the title directly.
    ASSERT_TRUE(ServeInspectorUntil([&]() { return FForm->MemoLog()->document()->isEmpty(); }));
    EXPECT_TRUE(FForm->Inspector().Items().empty());
    EXPECT_EQ(FForm->SearchComboBoxLog()->ItemCount(), 0);
    EXPECT_FALSE(FForm->KVIconButtonOpenFile()->isEnabled());
    EXPECT_FALSE(FForm->KVIconButtonOpenDirectory()->isEnabled());
    EXPECT_EQ(FForm->Inspector().Monitor().FileName(), QString());
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Log inspector"));

    // The 50th interval refreshes the sources.
    for (int i = 0; i < 49; ++i)
        FForm->MonitorInterval();
    EXPECT_EQ(FForm->SearchComboBoxLog()->ItemCount(), 0);
    FForm->MonitorInterval();
    FForm->show();
    EXPECT_EQ(InspectorComboItems(*FForm->SearchComboBoxLog()), InspectorLogNames);
    EXPECT_EQ(FForm->SearchComboBoxLog()->ItemIndex(), 0);
    // The refresh restores the entries but not the earlier choice, so the memo stays empty until a
    // source is picked again.
    EXPECT_EQ(FForm->Inspector().Selected(), nullptr);
    EXPECT_TRUE(FForm->MemoLog()->document()->isEmpty());
}

TEST_F(LogInspectorWindow, TheSwitchesCaptionsAreDrawnWholeAtBothScales)
{
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        // The scale is set before the form is made, so the form is built with its sizes and font
        // for that scale. 192 is twice the usual 96.
        core::SetScreenPixelsPerInch(dpi);
        FForm = MakeForm();
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        for (controls::TKVToolButton* button : {FForm->KVToolButtonAlwaysOnTop(), FForm->KVToolButtonAutoScroll()}) {
            // The caption's rectangle is the button less its padding on either side.
            const int room = button->width() - 2 * button->Sizes().Padding;
            EXPECT_GE(room, QFontMetrics(core::ScaledFont()).horizontalAdvance(button->Caption()))
                << button->Caption().toStdString();
        }
        // Each round destroys its form before the next scale is set, so no window lives through a
        // scale change.
        FForm.reset();
    }
    // The scale is a global setting, so the usual value is put back for the tests that follow in
    // the same process.
    core::SetScreenPixelsPerInch(96);
}

TEST_F(LogInspectorWindow, TheSwitchesToggleAndShowTheirState)
{
    FForm = MakeForm();
    AddTheFiveLogs(FForm.get());
    FForm->show();
    controls::TKVToolButton& autoScroll = *FForm->KVToolButtonAutoScroll();
    controls::TKVToolButton& onTop = *FForm->KVToolButtonAlwaysOnTop();
    EXPECT_TRUE(autoScroll.Selected());
    EXPECT_EQ(autoScroll.IconName(), QStringLiteral("CHECKMARK"));
    EXPECT_TRUE(FForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    QTest::mouseClick(&autoScroll, Qt::LeftButton);
    EXPECT_FALSE(FForm->AutoScroll());
    EXPECT_FALSE(autoScroll.Selected());
    EXPECT_EQ(autoScroll.IconName(), QStringLiteral("CHECKBOX"));

    // Qt hides a window when its flags are changed. The position is recorded first so the checks
    // below prove that the form shows itself again in the same place.
    const QRect before = FForm->geometry();
    QTest::mouseClick(&onTop, Qt::LeftButton);
    EXPECT_FALSE(FForm->AlwaysOnTop());
    EXPECT_FALSE(FForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(FForm->geometry(), before);
    EXPECT_EQ(onTop.IconName(), QStringLiteral("CHECKBOX"));
    FForm->KVToolButtonAlwaysOnTopClick();
    EXPECT_TRUE(FForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Without auto scroll the caret stays where it was while lines come in.
    FForm->SearchComboBoxLog()->SetItemIndex(0);
    QPlainTextEdit& memo = *FForm->MemoLog();
    ASSERT_TRUE(ServeInspectorUntil([&]() { return InspectorMemoLines(memo).size() == 2; }));
    // The caret is moved to the start because loading the first two lines may leave it elsewhere.
    // Position 0 after the third line then shows that new text did not drag it along.
    QTextCursor start = memo.textCursor();
    start.movePosition(QTextCursor::Start);
    memo.setTextCursor(start);
    AppendInspectorLog(FFiles[0], "Default 3\r\n");
    ASSERT_TRUE(ServeInspectorUntil([&]() { return InspectorMemoLines(memo).size() == 3; }));
    EXPECT_EQ(memo.textCursor().position(), 0);
}

TEST_F(LogInspectorWindow, TheOpenButtonsOpenTheSelectedFileOrItsFolder)
{
    QStringList opened;
    // While this object lives, requests to open something are recorded here instead of reaching
    // the system. Returning true reports success to the form.
    const platform::TScopedShellOpener opener([&](const QString& AFile, const QString& AParameters) {
        opened << AFile + QLatin1Char('|') + AParameters;
        return true;
    });
    FForm = MakeForm();
    AddTheFiveLogs(FForm.get());
    FForm->show();
    QTest::mouseClick(FForm->KVIconButtonOpenFile(), Qt::LeftButton);
    // The combo shows the first log at this point, but the button goes by the inspector's
    // selection, so nothing may be opened.
    EXPECT_TRUE(opened.isEmpty()) << "nothing is selected";

    FForm->SearchComboBoxLog()->SetItemIndex(3);
    QTest::mouseClick(FForm->KVIconButtonOpenFile(), Qt::LeftButton);
    QTest::mouseClick(FForm->KVIconButtonOpenDirectory(), Qt::LeftButton);
    // Each entry is the path, a bar and the parameters. Both end with the bar because no
    // parameters are passed.
    EXPECT_EQ(opened, QStringList({FFiles[3] + QLatin1Char('|'), FDir.path() + QLatin1Char('|')}));

    ASSERT_TRUE(QFile::remove(FFiles[3]));
    QTest::mouseClick(FForm->KVIconButtonOpenFile(), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2) << "a file that is gone is not opened";
}

// A program dialog over the main window leaves the inspector usable, and a window that something
// disabled is enabled again on the 10th interval.
TEST_F(LogInspectorWindow, StaysUsableWhileAProgramDialogIsOpen)
{
    FForm = MakeForm();
    AddTheFiveLogs(FForm.get());
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    QWidget mainWindow;
    mainWindow.resize(300, 200);
    auto* mainButton = new QPushButton(QStringLiteral("Start"), &mainWindow);
    int mainClicks = 0;
    QObject::connect(mainButton, &QPushButton::clicked, [&mainClicks]() { ++mainClicks; });
    mainWindow.show();
    // The main window is made active before the dialog opens, since the test expects the dialog to
    // block this window and not the inspector.
    QApplication::setActiveWindow(&mainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));

    bool dialogWasOpen = false;
    bool clickedThrough = false;
    // The timer is queued now but fires only once the dialog runs its own event loop. This is the
    // one chance to click while the dialog is open, because the call that opens it does not return
    // before it closes.
    QTimer::singleShot(0, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        dialogWasOpen = box != nullptr;
        ClickInspectorThroughItsWindow(*FForm, *FForm->KVToolButtonAutoScroll());
        // Auto scroll starts switched on, so finding it off means that the click got through.
        clickedThrough = !FForm->AutoScroll();
        ClickInspectorThroughItsWindow(mainWindow, *mainButton);
        // Closing the box ends the dialog's event loop and lets the blocked call return. Without
        // it the test would wait forever.
        if (box != nullptr)
            box->close();
    });
    core::TQtMessageDialog dialogs;
    dialogs.ExecuteMessageDialog(QStringLiteral("Adjustment in progress."), core::mtInformation,
                                 core::TMsgDlgButtons{core::mbOK});
    EXPECT_TRUE(dialogWasOpen);
    EXPECT_TRUE(clickedThrough) << "the click reached the inspector";
    EXPECT_EQ(mainClicks, 0) << "the dialog's own window is blocked";
    // The same click as before now counts, which shows that the earlier one was stopped by the
    // dialog and not by a wrong position.
    ClickInspectorThroughItsWindow(mainWindow, *mainButton);
    EXPECT_EQ(mainClicks, 1);

    // The monitor's own intervals run meanwhile: hidden, the form lets them come ten seconds apart;
    // then the count is brought to where the check has just run, so the next ten are the test's.
    FForm->hide();
    QCoreApplication::processEvents();
    FForm->setEnabled(false);
    // The counter's position is unknown here, so intervals are given until the form is enabled
    // again, ten at the most. The check has then just run, and a full round of ten lies ahead.
    for (int i = 0; i < 10 && !FForm->isEnabled(); ++i)
        FForm->MonitorInterval();
    ASSERT_TRUE(FForm->isEnabled()) << "within ten intervals";
    FForm->setEnabled(false);
    // Nine intervals must leave the form disabled, and the next one must enable it. This pins the
    // period at exactly ten.
    for (int i = 0; i < 9; ++i)
        FForm->MonitorInterval();
    EXPECT_FALSE(FForm->isEnabled());
    FForm->MonitorInterval();
    EXPECT_TRUE(FForm->isEnabled());
}

} // namespace
} // namespace velmora::app
