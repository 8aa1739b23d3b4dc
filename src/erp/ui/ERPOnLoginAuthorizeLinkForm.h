// The log-in link dialog: when the browser log-in has its authorisation link, the operator picks
// the browser (the system default or one of six found through the registry's App Paths), may ask
// for a private window and change how long the log-in waits, and then lets the program open the
// link, copies it to open it by hand, or cancels. The dialog only computes the program, command
// line and time-out; ShowLogInLinkDialog is the main window's answer to the link event.
// User-interface thread only.
#pragma once

#include "core/runtime/Exception.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <cstdint>

class QPushButton;

namespace velmora::controls {
class TKVButtonPropertyItem;
class TKVComboBoxPropertyItem;
class TKVPropertyGroup;
class TKVScrollBox;
class TKVSearchComboPropertyItem;
class TSearchComboBox;
class TSearchItem;
} // namespace velmora::controls

namespace velmora::erp {

class TERPAuthentication;

enum TBrowserSelectionType : std::uint8_t { bstDefault, bstChrome, bstFirefox, bstEdge, bstBrave, bstVivaldi, bstOpera };

// "Undefined browser selection type." for a value outside the table.
class EBrowserSelectionError : public core::Exception {
public:
    using Exception::Exception;
};

// The table of browsers: display name, executable looked up ("" for bstDefault) and the switch
// that asks for a private window ("" for bstDefault).
QString BrowserDisplayName(TBrowserSelectionType ABrowser);
QString BrowserExecutableName(TBrowserSelectionType ABrowser);
QString BrowserPrivateSwitch(TBrowserSelectionType ABrowser);
// The executable of ABrowser under the App Paths key of the registry, the local machine first,
// then the current user; the first default value that names an existing file. Empty when none.
QString FindBrowserExecutable(TBrowserSelectionType ABrowser);

// How the dialog was closed.
enum TLogInLinkOutcome : int { lloCancelled = QDialog::Rejected, lloProceed = QDialog::Accepted, lloCopied = 2 };

class TERPOnLoginAuthorizeLinkForm : public QDialog {
public:
    // Times the link is put on the clipboard while another program holds it, 250 ms apart.
    static constexpr int ClipboardAttempts = 20;
    static constexpr std::int64_t ClipboardRetryMs = 250;

    explicit TERPOnLoginAuthorizeLinkForm(QWidget* AOwner = nullptr);
    ~TERPOnLoginAuthorizeLinkForm() override;

    const QString& Link() const { return FLink; }
    void SetLink(const QString& AValue) { FLink = AValue; }
    TBrowserSelectionType BrowserSelection() const { return FBrowserSelection; }

    // Detects the browsers, fills the browser choice and selects "Default", fills the time-outs
    // and selects "2", collapses the "Advanced" group.
    void InitForm();
    void DetectBrowsers();
    void UpdateBrowsers();
    void UpdateTimeouts();
    // Always true for bstDefault; otherwise the detected path names an existing file.
    bool HasBrowserInstalled(TBrowserSelectionType ABrowserSelection) const;

    // False for bstDefault, else the check box.
    bool PrivateSession() const;
    // The seconds of the chosen time-out entry.
    std::uint64_t LoginTimeout() const;
    // bstDefault: the link itself; else the detected executable.
    QString Executable() const;
    // bstDefault: empty; else the link, after the private-window switch when PrivateSession.
    QString Parameters() const;

    // A browser chosen in the drop-down (by its display name).
    void KVSearchComboPropertyItemBrowserSearchComboDropDownItemSelected(controls::TSearchComboBox* ASender,
                                                                        const QString& AItem,
                                                                        controls::TSearchItem* ASearchItem);
    // Puts the link on the clipboard and closes with lloCopied; a clipboard that stays busy is
    // reported and the dialog stays open.
    void ButtonCopyLinkAndContinueClick();

    // The parts, for the handlers and for tests.
    controls::TKVSearchComboPropertyItem* BrowserSelectionRow() const { return FBrowserRow; }
    controls::TKVButtonPropertyItem* PrivateSessionRow() const { return FPrivateRow; }
    controls::TKVComboBoxPropertyItem* TimeoutRow() const { return FTimeoutRow; }
    controls::TKVPropertyGroup* BrowserGroup() const { return FBrowserGroup; }
    controls::TKVPropertyGroup* AdvancedGroup() const { return FAdvancedGroup; }
    QPushButton* CopyLinkButton() const { return FCopyButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    QPushButton* ProceedButton() const { return FProceedButton; }

private:
    void BuildForm();
    // True when the link is on the clipboard.
    bool CopyLinkToClipboard(QString& AError);

    QString FLink;
    TBrowserSelectionType FBrowserSelection = bstDefault;
    QHash<int, QString> FBrowserExecutables;
    controls::TKVScrollBox* FScrollBox = nullptr;
    controls::TKVPropertyGroup* FBrowserGroup = nullptr;
    controls::TKVPropertyGroup* FAdvancedGroup = nullptr;
    controls::TKVSearchComboPropertyItem* FBrowserRow = nullptr;
    controls::TKVButtonPropertyItem* FPrivateRow = nullptr;
    controls::TKVComboBoxPropertyItem* FTimeoutRow = nullptr;
    QPushButton* FCopyButton = nullptr;
    QPushButton* FCancelButton = nullptr;
    QPushButton* FProceedButton = nullptr;
};

// The main window's answer to the log-in's link event: shows the dialog over AOwner. Copied: the
// log-in's redirect time-out becomes LoginTimeout and the answer is true. Proceed: the time-out
// too, then the shell opens Executable with Parameters and the answer is whether it reported
// success. Cancelled: false (the log-in ends without waiting).
bool ShowLogInLinkDialog(QWidget* AOwner, const QString& ALink, TERPAuthentication& AAuthentication);

} // namespace velmora::erp
