// The log-in link dialog: the browsers found through the registry's App Paths (only "Default"
// on this system unless a test registers paths), the command line with and without a private
// window, the time-out entries, the bounded clipboard copy, and the main window's use of the
// three outcomes. No browser is started: the shell opener is replaced.
#include "erp/ui/ERPOnLoginAuthorizeLinkForm.h"

#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/properties/KVPropertyItem.h"
#include "controls/search/SearchComboUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/Clock.h"
#include "erp/ERPAuthentication.h"
#include "platform/process/ProcessControl.h"
#include "platform/system/Clipboard.h"
#include "platform/system/ShellOpen.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::erp {
namespace {

using platform::process::rrCurrentUser;
using platform::process::rrLocalMachine;

// The link carries an ampersand and two query items, so the exact comparisons below also show that
// it reaches the shell and the clipboard unchanged.
const QString LinkFormTestLink = QStringLiteral("https://id.example/oauth/authorize?client_id=a&state=b");

QString LinkFormAppPathsKey(const QString& AExecutable)
{
    return QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + AExecutable;
}

// A registry that holds only what a test registers, and browser files in a temporary folder.
class LinkFormFixture : public ::testing::Test {
protected:
    // The browser files and their registered paths lie in this folder, so a test without it stops
    // here.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    // An existing file standing in for the browser's executable.
    QString MakeBrowserFile(const QString& AName)
    {
        // The file stays empty, since the tests need it to exist and never run it. It is closed
        // when the local object goes, and the path holds as long as the fixture's folder.
        const QString path = FDir.filePath(AName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // An entry is made under one root only, which lets a test give the machine and the current
    // user different paths for the same executable.
    void Register(platform::process::TRegistryRoot ARoot, const QString& AExecutable, const QString& APath)
    {
        FRegistry->OverrideRegistry(ARoot, LinkFormAppPathsKey(AExecutable), QString(), APath);
    }
    QStringList Choices(const TERPOnLoginAuthorizeLinkForm& AForm) const
    {
        QStringList result;
        const controls::TSearchComboBox* combo = AForm.BrowserSelectionRow()->SearchCombo();
        for (int i = 0; i < combo->ItemCount(); ++i)
            result << combo->ItemText(i);
        return result;
    }
    // Selects by the text shown, so a test does not depend on which other browsers are listed. The
    // ASSERT leaves only this helper: after a missing name the calling test continues with its old
    // selection.
    void Choose(TERPOnLoginAuthorizeLinkForm& AForm, const QString& ADisplayName)
    {
        controls::TSearchComboBox* combo = AForm.BrowserSelectionRow()->SearchCombo();
        const int index = Choices(AForm).indexOf(ADisplayName);
        ASSERT_GE(index, 0) << ADisplayName.toStdString();
        combo->SetItemIndex(index);
    }

    QTemporaryDir FDir;
    // The fixture keeps its own pointer to the fake registry, because entries are added while it
    // is installed. It is declared before the scope that installs it.
    std::shared_ptr<platform::process::TFakeProcessControl> FRegistry =
        std::make_shared<platform::process::TFakeProcessControl>(nullptr);
    platform::process::TScopedProcessControl FInstalled{FRegistry};
    // Declared before the opener that writes to it, so that it outlives the opener.
    QStringList FShellCalls;
    // A call is noted as file, bar, parameters, so a link opened without parameters ends with the
    // bar. Returning true reports a successful start.
    platform::TScopedShellOpener FShell{[this](const QString& AFile, const QString& AParameters) {
        FShellCalls << AFile + QLatin1Char('|') + AParameters;
        return true;
    }};
};

TEST(TBrowserSelection, TableOfNamesExecutablesAndPrivateSwitches)
{
    struct TCase {
        TBrowserSelectionType Browser;
        const char* Name;
        const char* Executable;
        // The switches end with a space because the link is appended to them directly. The default
        // browser has neither an executable nor a switch.
        const char* Switch;
    };
    const TCase cases[] = {
        {bstDefault, "Default", "", ""},
        {bstChrome, "Chrome", "chrome.exe", "-incognito "},
        {bstFirefox, "Firefox", "firefox.exe", "--private-window "},
        {bstEdge, "Edge", "msedge.exe", "-inprivate "},
        {bstBrave, "Brave", "brave.exe", "-incognito "},
        {bstVivaldi, "Vivaldi", "vivaldi.exe", "-incognito "},
        {bstOpera, "Opera", "opera.exe", "-private "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BrowserDisplayName(c.Browser), QString::fromLatin1(c.Name));
        EXPECT_EQ(BrowserExecutableName(c.Browser), QString::fromLatin1(c.Executable));
        EXPECT_EQ(BrowserPrivateSwitch(c.Browser), QString::fromLatin1(c.Switch));
    }
    try {
        // The cast makes a value that the function has to refuse. The failure after it is reached
        // only when nothing is thrown; an exception of another type is not caught here and fails
        // the test as well.
        BrowserDisplayName(static_cast<TBrowserSelectionType>(7));
        ADD_FAILURE() << "no error for an undefined browser";
    } catch (const EBrowserSelectionError& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Undefined browser selection type."));
    }
}

TEST_F(LinkFormFixture, WithoutInstalledBrowsersOnlyDefaultOpensTheLinkItself)
{
    TERPOnLoginAuthorizeLinkForm form;
    form.SetLink(LinkFormTestLink);
    form.InitForm();
    EXPECT_EQ(Choices(form), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(form.BrowserSelection(), bstDefault);
    EXPECT_FALSE(form.PrivateSessionRow()->Enabled());
    // The private-session setting is ignored for the default browser.
    form.PrivateSessionRow()->DefaultButton()->SetChecked(true);
    EXPECT_FALSE(form.PrivateSession());
    // For the default browser the link takes the place of the executable and the parameters stay
    // empty, which leaves the choice of program to the shell.
    EXPECT_EQ(form.Executable(), LinkFormTestLink);
    EXPECT_TRUE(form.Parameters().isEmpty());
}

TEST_F(LinkFormFixture, FirefoxPrivateGivesTheSwitchBeforeTheLinkAndChromeWithoutItTheLinkAlone)
{
    const QString firefox = MakeBrowserFile(QStringLiteral("firefox.exe"));
    const QString chrome = MakeBrowserFile(QStringLiteral("chrome.exe"));
    // Firefox is registered before Chrome on purpose: the list below still shows Chrome first, so
    // the order is that of the browser table and not that of registration.
    Register(rrLocalMachine, QStringLiteral("firefox.exe"), firefox);
    Register(rrLocalMachine, QStringLiteral("chrome.exe"), chrome);
    TERPOnLoginAuthorizeLinkForm form;
    form.SetLink(LinkFormTestLink);
    form.InitForm();
    EXPECT_EQ(Choices(form), (QStringList{QStringLiteral("Default"), QStringLiteral("Chrome"), QStringLiteral("Firefox")}));

    // The private-session row, disabled for "Default", becomes usable with the choice of an
    // installed browser, and only then does its check box count.
    Choose(form, QStringLiteral("Firefox"));
    EXPECT_EQ(form.BrowserSelection(), bstFirefox);
    EXPECT_TRUE(form.PrivateSessionRow()->Enabled());
    form.PrivateSessionRow()->DefaultButton()->SetChecked(true);
    EXPECT_TRUE(form.PrivateSession());
    EXPECT_EQ(form.Executable(), firefox);
    EXPECT_EQ(form.Parameters(), QStringLiteral("--private-window ") + LinkFormTestLink);

    Choose(form, QStringLiteral("Chrome"));
    form.PrivateSessionRow()->DefaultButton()->SetChecked(false);
    EXPECT_EQ(form.Executable(), chrome);
    // With the box cleared the parameters are the bare link, without a leading space left over
    // from a switch.
    EXPECT_EQ(form.Parameters(), LinkFormTestLink);

    // Back to "Default": the check box is cleared and disabled.
    form.PrivateSessionRow()->DefaultButton()->SetChecked(true);
    // The box was checked while Chrome was still selected; otherwise this step could not show that
    // the change of browser clears it.
    Choose(form, QStringLiteral("Default"));
    EXPECT_FALSE(form.PrivateSessionRow()->DefaultButton()->Checked());
    EXPECT_FALSE(form.PrivateSessionRow()->Enabled());
}

TEST_F(LinkFormFixture, LooksUpTheCurrentUserAfterTheMachineAndSkipsDeletedFiles)
{
    // Edge has an entry for the current user only, so it is found only if the lookup goes on after
    // the machine's root gives nothing.
    const QString edgeUser = MakeBrowserFile(QStringLiteral("msedge.exe"));
    Register(rrCurrentUser, QStringLiteral("msedge.exe"), edgeUser);
    // Opera: the machine-wide entry names a deleted file, the user's one an existing file.
    const QString operaUser = MakeBrowserFile(QStringLiteral("opera.exe"));
    // The folder "gone" is never created. A lookup that took the first entry without testing the
    // file would return this path instead of the user's.
    Register(rrLocalMachine, QStringLiteral("opera.exe"), FDir.filePath(QStringLiteral("gone/opera.exe")));
    Register(rrCurrentUser, QStringLiteral("opera.exe"), operaUser);
    // Brave: only a deleted file.
    const QString brave = MakeBrowserFile(QStringLiteral("brave.exe"));
    Register(rrLocalMachine, QStringLiteral("brave.exe"), brave);
    // The removal is asserted because the file was really created: if it stayed, Brave would
    // rightly be found and the checks below would test something else.
    ASSERT_TRUE(QFile::remove(brave));

    EXPECT_EQ(FindBrowserExecutable(bstEdge), edgeUser);
    EXPECT_EQ(FindBrowserExecutable(bstOpera), operaUser);
    EXPECT_TRUE(FindBrowserExecutable(bstBrave).isEmpty());
    TERPOnLoginAuthorizeLinkForm form;
    // No link is set here; finding and listing the browsers does not need one.
    form.InitForm();
    EXPECT_EQ(Choices(form), (QStringList{QStringLiteral("Default"), QStringLiteral("Edge"), QStringLiteral("Opera")}));
    EXPECT_FALSE(form.HasBrowserInstalled(bstBrave));
    // "Default" counts as installed although nothing is registered for it, so the list is never
    // without an entry.
    EXPECT_TRUE(form.HasBrowserInstalled(bstDefault));
}

TEST_F(LinkFormFixture, UntouchedTimeOutIs120SecondsAndFiveMinutesGive300)
{
    TERPOnLoginAuthorizeLinkForm form;
    form.InitForm();
    EXPECT_TRUE(form.AdvancedGroup()->Collapsed());
    EXPECT_FALSE(form.BrowserGroup()->Collapsed());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Log-in..."));
    EXPECT_EQ(form.TimeoutRow()->RightText(), QStringLiteral("minutes"));
    controls::TKVComboBox* combo = form.TimeoutRow()->ComboBox();
    // The four entries are 1, 2, 3 and 5; there is no 4. The text is in minutes and the result in
    // seconds, so the preselected "2" gives 2 × 60 = 120.
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->currentText(), QStringLiteral("2"));
    EXPECT_EQ(form.LoginTimeout(), 120u);
    const std::pair<const char*, std::uint64_t> entries[] = {{"1", 60}, {"2", 120}, {"3", 180}, {"5", 300}};
    for (const auto& [text, seconds] : entries) {
        SCOPED_TRACE(text);
        // The entry is looked up by its text, because position and minutes part ways at the end:
        // "5" is the fourth entry.
        combo->SetItemIndex(combo->findText(QString::fromLatin1(text)));
        EXPECT_EQ(form.LoginTimeout(), seconds);
    }
}

// A clipboard that refuses (another program holds it) a number of times.
class TLinkFormBusyClipboard : public platform::IClipboard {
public:
    // The number tells how many calls are refused before one succeeds: 0 accepts the first call, 3
    // accepts the fourth, and a negative number accepts none.
    explicit TLinkFormBusyClipboard(int ABusyTimes) : FBusyTimes(ABusyTimes) {}
    void SetText(const QString& AText) override
    {
        // Counted before the decision, so refused calls are included. With 3 busy times the
        // attempts 1 to 3 throw, and attempt 4 stores the text.
        ++FAttempts;
        if (FBusyTimes < 0 || FAttempts <= FBusyTimes)
            throw platform::EClipboardBusy();
        FText = AText;
    }
    QString GetText() override { return FText; }
    int Attempts() const { return FAttempts; }

private:
    int FBusyTimes; // -1: busy for ever
    int FAttempts = 0;
    QString FText;
};

// Installs a clipboard for the life of the object and puts the previous one back afterwards, also
// when an ASSERT leaves the test early.
class TLinkFormScopedClipboard {
public:
    explicit TLinkFormScopedClipboard(std::shared_ptr<platform::IClipboard> AClipboard)
        : FPrevious(platform::SetClipboard(std::move(AClipboard))) {}
    ~TLinkFormScopedClipboard() { platform::SetClipboard(FPrevious); }

private:
    std::shared_ptr<platform::IClipboard> FPrevious;
};

TEST_F(LinkFormFixture, CopyRetriesEvery250MsWhileTheClipboardIsBusy)
{
    // The pauses between the tries go to this fake clock, which adds them up; the test reads their
    // number and total from it.
    auto clock = std::make_shared<core::TFakeClock>();
    core::TScopedClock clockScope(clock);
    auto clipboard = std::make_shared<TLinkFormBusyClipboard>(3);
    TLinkFormScopedClipboard clipboardScope(clipboard);
    TERPOnLoginAuthorizeLinkForm form;
    form.SetLink(LinkFormTestLink);
    form.InitForm();
    form.ButtonCopyLinkAndContinueClick();
    EXPECT_EQ(clipboard->GetText(), LinkFormTestLink);
    // Three refusals and one success make four attempts. A pause follows each refusal and none
    // follows the success, hence 3 × 250 = 750 ms.
    EXPECT_EQ(clipboard->Attempts(), 4);
    EXPECT_EQ(clock->SleepCount(), 3);
    EXPECT_EQ(clock->Slept(), 750);
    EXPECT_EQ(form.result(), lloCopied);
}

TEST_F(LinkFormFixture, ClipboardBusyForGoodIsReportedAfterABoundedNumberOfTries)
{
    auto clock = std::make_shared<core::TFakeClock>();
    core::TScopedClock clockScope(clock);
    auto clipboard = std::make_shared<TLinkFormBusyClipboard>(-1);
    TLinkFormScopedClipboard clipboardScope(clipboard);
    QStringList reported;
    // The hook is global and the replacement refers to a local list. The old hook is put back
    // straight after the click, before the first ASSERT that could leave the test with the hook
    // still pointing at that list.
    const core::TMessageDialogFunction previousHook = core::MessageDialogHook();
    core::SetMessageDialogHook([&reported](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                           core::TModalResult ADefault, core::TSoundFile) {
        reported << AMessage;
        // Answering with the default button at once keeps the message from waiting for an
        // operator.
        return ADefault;
    });
    TERPOnLoginAuthorizeLinkForm form;
    form.SetLink(LinkFormTestLink);
    form.InitForm();
    // A mark that no step of the test sets again: if the failed copy closed the dialog, the result
    // would be overwritten.
    form.setResult(-1);
    form.ButtonCopyLinkAndContinueClick();
    core::SetMessageDialogHook(previousHook);

    EXPECT_EQ(clipboard->Attempts(), TERPOnLoginAuthorizeLinkForm::ClipboardAttempts);
    // The pauses lie between the tries, so there is one fewer than there are attempts; nothing is
    // waited for after the last.
    EXPECT_EQ(clock->Slept(), (TERPOnLoginAuthorizeLinkForm::ClipboardAttempts - 1) * 250);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.first().contains(QStringLiteral("could not be copied"))) << reported.first().toStdString();
    EXPECT_EQ(form.result(), -1); // not closed: the operator can try again or proceed
}

// Runs AStep on the log-in link dialog once it is shown modally.
void LinkFormWhenShown(const std::function<void(TERPOnLoginAuthorizeLinkForm&)>& AStep)
{
    // The timer lives on the heap because this function returns before the dialog exists. It is
    // started first and then fires from the event loop that the modal dialog runs while its caller
    // is blocked.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, AStep]() {
        // Until the dialog is the active modal widget the cast gives null, and the next tick, 5 ms
        // later, tries again.
        auto* form = dynamic_cast<TERPOnLoginAuthorizeLinkForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        // Stopped before the step runs, so that an event loop entered by the step cannot run it a
        // second time. The deletion is deferred because the timer's connection owns the function
        // that is executing at this moment.
        timer->stop();
        timer->deleteLater();
        AStep(*form);
    });
    timer->start();
}

TEST_F(LinkFormFixture, MainWindowAnswerFollowsTheOutcome)
{
    const QString firefox = MakeBrowserFile(QStringLiteral("firefox.exe"));
    Register(rrLocalMachine, QStringLiteral("firefox.exe"), firefox);
    auto clipboard = std::make_shared<TLinkFormBusyClipboard>(0);
    TLinkFormScopedClipboard clipboardScope(clipboard);
    // One object serves all four dialogs, so each expected time-out also shows whether the
    // previous one was kept or replaced.
    TERPAuthentication authentication;

    // Cancel: false, the time-out stays.
    LinkFormWhenShown([](TERPOnLoginAuthorizeLinkForm& AForm) { AForm.CancelButton()->click(); });
    EXPECT_FALSE(ShowLogInLinkDialog(nullptr, LinkFormTestLink, authentication));
    EXPECT_EQ(authentication.RedirectTimeout(), 120u);
    EXPECT_TRUE(FShellCalls.isEmpty());

    // Copied: true with the chosen time-out; nothing is opened.
    LinkFormWhenShown([](TERPOnLoginAuthorizeLinkForm& AForm) {
        // Five minutes are chosen here, which must reach the authentication object as 300 seconds
        // once the dialog closes with the link copied.
        AForm.TimeoutRow()->ComboBox()->SetItemIndex(AForm.TimeoutRow()->ComboBox()->findText(QStringLiteral("5")));
        AForm.CopyLinkButton()->click();
    });
    EXPECT_TRUE(ShowLogInLinkDialog(nullptr, LinkFormTestLink, authentication));
    EXPECT_EQ(authentication.RedirectTimeout(), 300u);
    EXPECT_EQ(clipboard->GetText(), LinkFormTestLink);
    EXPECT_TRUE(FShellCalls.isEmpty());

    // Proceed with Firefox in a private window: the shell starts it with the switch and the link.
    LinkFormWhenShown([](TERPOnLoginAuthorizeLinkForm& AForm) {
        // Only Firefox is registered, so entry 0 is "Default" and entry 1 is Firefox.
        AForm.BrowserSelectionRow()->SearchCombo()->SetItemIndex(1);
        AForm.PrivateSessionRow()->DefaultButton()->SetChecked(true);
        AForm.TimeoutRow()->ComboBox()->SetItemIndex(AForm.TimeoutRow()->ComboBox()->findText(QStringLiteral("1")));
        AForm.ProceedButton()->click();
    });
    EXPECT_TRUE(ShowLogInLinkDialog(nullptr, LinkFormTestLink, authentication));
    EXPECT_EQ(authentication.RedirectTimeout(), 60u);
    // The list holds exactly one call, which also shows that neither the cancelled nor the copied
    // dialog started anything.
    EXPECT_EQ(FShellCalls, QStringList{firefox + QStringLiteral("|--private-window ") + LinkFormTestLink});

    // Proceed with the default browser: the link itself; the shell's failure is the answer.
    FShellCalls.clear();
    // Replaces the fixture's opener until the end of this test and writes to the same list. The
    // call is still noted, but it reports failure, and that becomes the dialog function's answer.
    platform::TScopedShellOpener refusing([this](const QString& AFile, const QString& AParameters) {
        FShellCalls << AFile + QLatin1Char('|') + AParameters;
        return false;
    });
    // Nothing is chosen in this new dialog, so it proceeds with "Default" and hands over the link
    // without parameters.
    LinkFormWhenShown([](TERPOnLoginAuthorizeLinkForm& AForm) { AForm.ProceedButton()->click(); });
    EXPECT_FALSE(ShowLogInLinkDialog(nullptr, LinkFormTestLink, authentication));
    EXPECT_EQ(FShellCalls, QStringList{LinkFormTestLink + QLatin1Char('|')});
}

} // namespace
} // namespace velmora::erp
