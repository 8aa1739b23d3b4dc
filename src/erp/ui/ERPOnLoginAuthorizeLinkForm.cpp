// The log-in link dialog built in code on the property rows of the control set, its browser
// table and App Paths lookup, the bounded clipboard copy and the main window's use of it.
#include "erp/ui/ERPOnLoginAuthorizeLinkForm.h"

#include "controls/KVButton.h"
#include "controls/properties/KVCustomControl.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/properties/KVPropertyItem.h"
#include "controls/search/SearchComboUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Utils.h"
#include "erp/ERPAuthentication.h"
#include "platform/process/ProcessControl.h"
#include "platform/system/ShellOpen.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <array>
#include <cstdint>

namespace velmora::erp {

namespace {

// One row describes one browser choice. LinkFormBrowser finds a row by its position, while the
// selection handler finds it by its display name, so both the order and the names matter.
struct TLinkFormBrowserRow {
    TBrowserSelectionType Browser;
    // Doubles as a key: the selection handler compares the chosen item's text with it, so two rows
    // must not share a name.
    const char* DisplayName;
    // Appended to the App Paths registry key. It is empty for the default choice, which has no
    // program to look up.
    const char* Executable;
    // Ends in a blank because Parameters puts the link directly behind it: "--private-window "
    // plus the link gives two separate arguments.
    const char* PrivateSwitch;
};

// In the order of the enumeration, which is also the order of the browser choice.
constexpr std::array<TLinkFormBrowserRow, 7> LinkFormBrowsers{{
    {bstDefault, "Default", "", ""},
    {bstChrome, "Chrome", "chrome.exe", "-incognito "},
    {bstFirefox, "Firefox", "firefox.exe", "--private-window "},
    {bstEdge, "Edge", "msedge.exe", "-inprivate "},
    {bstBrave, "Brave", "brave.exe", "-incognito "},
    {bstVivaldi, "Vivaldi", "vivaldi.exe", "-incognito "},
    {bstOpera, "Opera", "opera.exe", "-private "},
}};

// Uses the enumeration value as the index into the table, so a new browser needs its row at the
// same position as its enumeration value.
const TLinkFormBrowserRow& LinkFormBrowser(TBrowserSelectionType ABrowser)
{
    // A negative value becomes a huge unsigned number in this cast, so the one upper bound check
    // below rejects it as well.
    const auto index = static_cast<std::size_t>(ABrowser);
    if (index >= LinkFormBrowsers.size())
        throw EBrowserSelectionError(QStringLiteral("Undefined browser selection type."));
    return LinkFormBrowsers[index];
}

// The time-out entries: the text shown (with "minutes" beside it) and the seconds it carries.
constexpr std::array<std::pair<const char*, std::uint64_t>, 4> LinkFormTimeouts{{
    {"1", 60},
    {"2", 120},
    {"3", 180},
    {"5", 300},
}};

// Packs the enumeration value itself into the pointer that a search item carries. It is not an
// address and must not be dereferenced; the default choice, index 0 of the table, gives a null
// pointer.
void* LinkFormBrowserObject(TBrowserSelectionType ABrowser)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(ABrowser));
}

} // namespace

QString BrowserDisplayName(TBrowserSelectionType ABrowser)
{
    return QString::fromLatin1(LinkFormBrowser(ABrowser).DisplayName);
}

QString BrowserExecutableName(TBrowserSelectionType ABrowser)
{
    return QString::fromLatin1(LinkFormBrowser(ABrowser).Executable);
}

QString BrowserPrivateSwitch(TBrowserSelectionType ABrowser)
{
    return QString::fromLatin1(LinkFormBrowser(ABrowser).PrivateSwitch);
}

// Returns the full path registered for the browser, or an empty string when neither root names an
// existing file. The result is not cached here; DetectBrowsers keeps it for the dialog.
QString FindBrowserExecutable(TBrowserSelectionType ABrowser)
{
    const QString executable = BrowserExecutableName(ABrowser);
    // The default choice leaves here; otherwise the key below would end at the App Paths folder
    // itself.
    if (executable.isEmpty())
        return QString();
    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + executable;
    // The registry of this system has one view per root; the 64-bit, 32-bit and default views of
    // the original lookup all read the same key here.
    for (const platform::process::TRegistryRoot root :
         {platform::process::rrLocalMachine, platform::process::rrCurrentUser}) {
        // The local machine is asked before the current user. An entry whose file is gone does not
        // end the search: the loop goes on to the next root.
        const std::optional<QString> path = platform::process::ProcessControl().ReadRegistryString(root, key, QString());
        if (path && !path->isEmpty() && QFileInfo(*path).isFile())
            return *path;
    }
    return QString();
}

TERPOnLoginAuthorizeLinkForm::TERPOnLoginAuthorizeLinkForm(QWidget* AOwner) : QDialog(AOwner) { BuildForm(); }

TERPOnLoginAuthorizeLinkForm::~TERPOnLoginAuthorizeLinkForm() = default;

// Creates the controls and connections only. The browser and time-out lists stay empty until
// InitForm fills them, so InitForm has to run before the dialog is shown.
void TERPOnLoginAuthorizeLinkForm::BuildForm()
{
    using namespace controls;
    setWindowTitle(QStringLiteral("Log-in..."));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(563, 251);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FScrollBox = new TKVScrollBox(this);
    auto* page = new TKVLayoutPanel;
    FBrowserGroup = new TKVPropertyGroup(page);
    FBrowserGroup->SetCaption(QStringLiteral("Browser"));
    FBrowserGroup->SetPositionIndex(0);
    FBrowserRow = new TKVSearchComboPropertyItem(FBrowserGroup);
    FBrowserRow->SetText(QStringLiteral("Browser selection"));
    FBrowserRow->SetDescription(
        QStringLiteral("Select browser for more control. Default opens system selected default browser."));
    FBrowserRow->SetPositionIndex(0);
    FBrowserRow->SearchCombo()->SetStyle(ssDropDown);
    // The handler keeps FBrowserSelection and the private session row in step with the list;
    // Executable and Parameters read that field and not the combo box.
    FBrowserRow->SearchCombo()->OnDropDownItemSelected = [this](TSearchComboBox* ASender, const QString& AItem,
                                                               TSearchItem* ASearchItem) {
        KVSearchComboPropertyItemBrowserSearchComboDropDownItemSelected(ASender, AItem, ASearchItem);
    };
    FPrivateRow = new TKVButtonPropertyItem(FBrowserGroup);
    FPrivateRow->SetText(QStringLiteral("Private / Incognito session"));
    FPrivateRow->DefaultButton()->SetButtonType(btCheckBox);
    FPrivateRow->DefaultButton()->SetChecked(false);
    FPrivateRow->SetPositionIndex(1);

    FAdvancedGroup = new TKVPropertyGroup(page);
    FAdvancedGroup->SetCaption(QStringLiteral("Advanced"));
    FAdvancedGroup->SetPositionIndex(1);
    FTimeoutRow = new TKVComboBoxPropertyItem(FAdvancedGroup);
    FTimeoutRow->SetText(QStringLiteral("Log-in process timeout"));
    FTimeoutRow->SetRightText(QStringLiteral("minutes"));
    FTimeoutRow->SetDescription(QStringLiteral(
        "Log-in process expires when timeout is reached and will need to be repeated for a succeful log-in."));
    FTimeoutRow->ComboBox()->SetStyle(TKVComboBox::csDropDownList);
    FTimeoutRow->SetPositionIndex(0);
    FScrollBox->setWidget(page);
    // The stretch factor gives the scroll box all the extra height, while the button bar below
    // keeps its fixed 41 pixels.
    layout->addWidget(FScrollBox, 1);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(8, 6, 8, 6);
    FCopyButton = new TKVButton(QStringLiteral("Copy link and continue"), bottom);
    FCopyButton->setToolTip(QStringLiteral(
        "Continue with copying the link and use it to open it manually with a browser to perform the log-in process."));
    FCancelButton = new TKVButton(QStringLiteral("Cancel"), bottom);
    FCancelButton->setToolTip(QStringLiteral("Continue without log-in."));
    FProceedButton = new TKVButton(QStringLiteral("Proceed with log-in"), bottom);
    FProceedButton->setToolTip(
        QStringLiteral("Continue with opening a link in a browser and perform the log-in process there."));
    QFont bold = FProceedButton->font();
    bold.setBold(true);
    FProceedButton->setFont(bold);
    // Makes the Enter key proceed with the log-in.
    FProceedButton->setDefault(true);
    buttons->addWidget(FCopyButton);
    buttons->addStretch(1);
    buttons->addWidget(FCancelButton);
    buttons->addWidget(FProceedButton);
    layout->addWidget(bottom);

    connect(FCopyButton, &QPushButton::clicked, this, [this]() { ButtonCopyLinkAndContinueClick(); });
    // The value given to done is what exec returns, and ShowLogInLinkDialog decides by it. The
    // copy button closes the dialog only after a successful copy, so it goes through a method of
    // its own.
    connect(FCancelButton, &QPushButton::clicked, this, [this]() { done(lloCancelled); });
    connect(FProceedButton, &QPushButton::clicked, this, [this]() { done(lloProceed); });
}

// The order matters: detection fills the paths by which UpdateBrowsers filters its list, and each
// list must be filled before an entry in it can be selected.
void TERPOnLoginAuthorizeLinkForm::InitForm()
{
    DetectBrowsers();
    UpdateBrowsers();
    // Index 0 is the default browser: its row comes first in the table and is listed without a
    // check for an installed program.
    FBrowserRow->SearchCombo()->SetItemIndex(0);
    UpdateTimeouts();
    // Preselects two minutes, found by the text shown; its item data is 120 seconds. The text must
    // therefore remain one of the entries in LinkFormTimeouts.
    FTimeoutRow->ComboBox()->SetItemIndex(FTimeoutRow->ComboBox()->findText(QStringLiteral("2")));
    FAdvancedGroup->SetCollapsed(true);
}

// Stores an entry for every specific browser, with an empty path for one that was not found;
// HasBrowserInstalled sorts those out.
void TERPOnLoginAuthorizeLinkForm::DetectBrowsers()
{
    FBrowserExecutables.clear();
    for (const TLinkFormBrowserRow& row : LinkFormBrowsers)
        if (row.Browser != bstDefault)
            FBrowserExecutables.insert(row.Browser, FindBrowserExecutable(row.Browser));
}

// The default choice counts as installed because the system opens the link. For the others the
// file is checked again, so a stored path alone is not enough.
bool TERPOnLoginAuthorizeLinkForm::HasBrowserInstalled(TBrowserSelectionType ABrowserSelection) const
{
    if (ABrowserSelection == bstDefault)
        return true;
    const QString path = FBrowserExecutables.value(ABrowserSelection);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void TERPOnLoginAuthorizeLinkForm::UpdateBrowsers()
{
    controls::TSearchComboBox* combo = FBrowserRow->SearchCombo();
    // Clearing first lets the list be rebuilt without duplicate entries.
    combo->ClearItems();
    for (const TLinkFormBrowserRow& row : LinkFormBrowsers)
        if (HasBrowserInstalled(row.Browser))
            combo->AddItem(QString::fromLatin1(row.DisplayName),
                           new controls::TSearchItem(LinkFormBrowserObject(row.Browser), nullptr));
}

void TERPOnLoginAuthorizeLinkForm::UpdateTimeouts()
{
    controls::TKVComboBox* combo = FTimeoutRow->ComboBox();
    combo->clear();
    for (const auto& [text, seconds] : LinkFormTimeouts)
        combo->addItem(QString::fromLatin1(text), QVariant::fromValue<qulonglong>(seconds));
}

// A private session needs a specific browser, because the default choice has no switch to pass on.
// A tick alone is therefore not enough.
bool TERPOnLoginAuthorizeLinkForm::PrivateSession() const
{
    return FBrowserSelection != bstDefault && FPrivateRow->DefaultButton()->Checked();
}

// Returns the seconds held in the selected item's data, not the minutes shown: "5" yields 300.
// Without a selected item the data is invalid and the result is 0.
std::uint64_t TERPOnLoginAuthorizeLinkForm::LoginTimeout() const
{
    return FTimeoutRow->ComboBox()->currentData().toULongLong();
}

// For the default choice the link itself is the thing to open, which leaves the choice of program
// to the system. Otherwise it is the path stored by DetectBrowsers.
QString TERPOnLoginAuthorizeLinkForm::Executable() const
{
    if (FBrowserSelection == bstDefault)
        return FLink;
    return FBrowserExecutables.value(FBrowserSelection);
}

// Must match Executable: with the default choice the link is already there, so nothing is passed
// here. For Chrome with the private session ticked the result is "-incognito " followed by the
// link.
QString TERPOnLoginAuthorizeLinkForm::Parameters() const
{
    if (FBrowserSelection == bstDefault)
        return QString();
    return PrivateSession() ? BrowserPrivateSwitch(FBrowserSelection) + FLink : FLink;
}

void TERPOnLoginAuthorizeLinkForm::KVSearchComboPropertyItemBrowserSearchComboDropDownItemSelected(
    controls::TSearchComboBox* ASender, const QString& AItem, controls::TSearchItem* ASearchItem)
{
    // Starting from the default means that a text matching no row selects the default browser and
    // not the previous one.
    FBrowserSelection = bstDefault;
    for (const TLinkFormBrowserRow& row : LinkFormBrowsers)
        if (AItem == QLatin1String(row.DisplayName))
            FBrowserSelection = row.Browser;
    const bool specific = FBrowserSelection != bstDefault;
    controls::TKVPropButton* check = FPrivateRow->DefaultButton();
    // Going back to the default browser drops the tick, so choosing a specific browser later
    // starts unticked. Changing directly from one specific browser to another keeps it.
    if (!specific)
        check->SetChecked(false);
    check->SetEnabled(specific);
    FPrivateRow->SetEnabled(specific);
}

// Returns false with a text in AError both when the attempts run out and when an exception is
// caught; on success AError is left untouched.
bool TERPOnLoginAuthorizeLinkForm::CopyLinkToClipboard(QString& AError)
{
    // Another program may hold the clipboard for a moment: try again 250 ms later, a bounded
    // number of times, so that a clipboard held for good does not hang the dialog.
    try {
        if (core::TrySetClipboardText(FLink, ClipboardAttempts, ClipboardRetryMs))
            return true;
    } catch (const std::exception& failure) {
        AError = QString::fromUtf8(failure.what());
        return false;
    }
    AError = QStringLiteral("The clipboard is in use by another program.");
    return false;
}

// After a failed copy the dialog stays open with its choices, so the user can try again or proceed
// in a browser.
void TERPOnLoginAuthorizeLinkForm::ButtonCopyLinkAndContinueClick()
{
    QString error;
    if (CopyLinkToClipboard(error)) {
        done(lloCopied);
        return;
    }
    core::ShowMessageDialog(QStringLiteral("The log-in link could not be copied: ") + error +
                                QStringLiteral("\r\nTry again, or proceed with the log-in in a browser."),
                            core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfWarn);
}

// Returns true when the link was copied or opened. The chosen time-out is handed to the log-in in
// both cases; a cancelled dialog leaves the time-out as it was.
bool ShowLogInLinkDialog(QWidget* AOwner, const QString& ALink, TERPAuthentication& AAuthentication)
{
    TERPOnLoginAuthorizeLinkForm form(AOwner);
    form.SetLink(ALink);
    form.InitForm();
    switch (form.exec()) {
    case lloCopied:
        // Nothing is opened in this case: the user pastes the link into a browser, and true lets
        // the log-in go on meanwhile.
        AAuthentication.SetRedirectTimeout(form.LoginTimeout());
        return true;
    case lloProceed:
        AAuthentication.SetRedirectTimeout(form.LoginTimeout());
        // The time-out is set before the browser starts, and the result of opening becomes the
        // answer to the caller.
        return platform::ShellOpen(form.Executable(), form.Parameters());
    default:
        return false;
    }
}

} // namespace velmora::erp
