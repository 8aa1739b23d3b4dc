// The list editors of the settings dialog: users (the dialog's copy), custom fields and remote
// access keys (copies as well, committed by OK).
#include "app/settings/SettingsRows.h"
#include "app/settings/SettingsUnit.h"

#include "controls/KVEdit.h"
#include "controls/KVIconButton.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/search/SearchComboUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/AuthKeyUnit.h"
#include "core/runtime/DateTime.h"
#include "erp/MarokinERP.h"

#include <QStringList>

#include <algorithm>

namespace velmora::app {

namespace {

// Stands in the key column for a stored key. AuthKeyCellProps shows it and AuthKeyCellInput
// recognises it, so both must use the same text.
const QString KSettingsListsKeyMark = QStringLiteral("[KEY]");

// Default source for FLoginUser. Both outputs are written only on success; a client that throws,
// is not available or has no authenticated user gives false and leaves them untouched.
bool SettingsListsDefaultLoginUser(QString& AEmail, QString& ADisplayName)
{
    erp::TMarokinERP* client = nullptr;
    try {
        // Fetching the client may throw; that counts as "no login", so the click on the login
        // button simply does nothing.
        client = &erp::GetMarokinERP();
    } catch (...) {
        return false;
    }
    if (!client->IsAvailable() || !client->IsUserAuthenticated())
        return false;
    AEmail = client->UserEmail();
    ADisplayName = client->UserDisplayName();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Users

void TSettingsForm::InitUsers()
{
    // A source set before InitForm is kept; the ERP one only fills the gap.
    if (!FLoginUser)
        FLoginUser = SettingsListsDefaultLoginUser;
    core::TCalUsersList& source = FOptions.CalUsers();
    FCalUsers->Assign(source);
    // The editor needs one user to work on.
    if (FCalUsers->IsEmpty())
        FCalUsers->SetSelectedCalUser(
            FCalUsers->CreateUser(QStringLiteral("Unknown_0"), QString(), QString(), QString(), true));
    // -1 keeps the user that is selected in the copy. The combo has to be filled first, because it
    // settles the selection that ShowSelectedUser then displays.
    FillUsersCombo(-1);
    ShowSelectedUser();
}

// Rebuilds the combo from the copy and makes combo index and selected user agree. A negative
// AIndex stands for the present selection, any other value is a position in FCalUsers.
void TSettingsForm::FillUsersCombo(int AIndex)
{
    controls::TSearchComboBox* combo = ComboUsers->SearchCombo();
    combo->ClearItems();
    for (int i = 0; i < FCalUsers->Count(); ++i)
        combo->AddItem(FCalUsers->Items(i)->DisplayName);
    int index = AIndex < 0 ? FCalUsers->IndexOf(FCalUsers->SelectedCalUser()) : AIndex;
    // Has to come before the clamp: with no users the upper bound would be -1, below the lower
    // bound 0, which std::clamp does not allow.
    if (FCalUsers->IsEmpty())
        return;
    // A selection that is not found gives -1 and becomes the first user; with 3 users an index of
    // 5 becomes 2.
    index = std::clamp(index, 0, FCalUsers->Count() - 1);
    combo->SetIndexWithoutChange(index);
    FCalUsers->SetSelectedCalUser(FCalUsers->Items(index));
}

void TSettingsForm::ShowSelectedUser()
{
    // The previous value is restored instead of false, because InitForm calls this while it holds
    // the flag itself. Without the flag, filling the edits would fire textChanged and write
    // half-loaded rows back into the user.
    const bool wasSelfChange = FSelfChange;
    FSelfChange = true;
    const core::TCalUser* user = FCalUsers->SelectedCalUser();
    SetSettingsRowText(EditAccount, user ? user->DBUsername : QString());
    SetSettingsRowText(EditDisplayName, user ? user->DisplayName : QString());
    EditDisplayName->SetInvalid(false);
    SetSettingsRowText(EditSignature, user ? user->SignatureFileName : QString());
    SetSettingsRowChecked(CheckUserUpload, user && user->DBUpload);
    FSelfChange = wasSelfChange;
}

void TSettingsForm::SelectUserInCombo(int AIndex)
{
    // An index outside the list clears the selection; the rows are then emptied and the edit
    // handlers return early until a user is selected again.
    const bool wasSelfChange = FSelfChange;
    FSelfChange = true;
    if (AIndex >= 0 && AIndex < FCalUsers->Count())
        FCalUsers->SetSelectedCalUser(FCalUsers->Items(AIndex));
    else if (!FCalUsers->IsEmpty())
        FCalUsers->SetSelectedCalUser(nullptr);
    FSelfChange = wasSelfChange;
    ShowSelectedUser();
}

// The index follows the order in which BuildForm adds the buttons: 0 is ADD, 1 is REMOVE. After
// either one the last user of the list becomes the selected one.
void TSettingsForm::UsersButtonClick(int AButtonIndex)
{
    if (AButtonIndex == 0) {
        // Takes the lowest free number: with Unknown_0 and Unknown_1 present the new user is
        // Unknown_2.
        int n = 0;
        while (FCalUsers->GetUserFromUsername(QStringLiteral("Unknown_%1").arg(n)))
            ++n;
        FCalUsers->CreateUser(QStringLiteral("Unknown_%1").arg(n), QString(), QString(), QString(), true);
    } else if (AButtonIndex == 1) {
        // The last user stays, which keeps the rule of InitUsers that the editor has a user to
        // work on.
        if (FCalUsers->Count() == 1) {
            core::ShowMessageDialog(QStringLiteral("At least one user must exist."), core::mtInformation,
                                    core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
            return;
        }
        const int index = FCalUsers->IndexOf(FCalUsers->SelectedCalUser());
        if (index >= 0)
            FCalUsers->Delete(index);
    } else {
        return;
    }
    FillUsersCombo(FCalUsers->Count() - 1);
    ShowSelectedUser();
    UpdateItemsVisibility();
}

// Runs on every textChanged, so the copy follows the typing. FSelfChange tells text set by
// ShowSelectedUser from text typed by the operator.
void TSettingsForm::EditAccountChange()
{
    core::TCalUser* user = FCalUsers->SelectedCalUser();
    if (FSelfChange || !user)
        return;
    user->DBUsername = SettingsRowText(EditAccount);
}

void TSettingsForm::EditDisplayNameChange()
{
    core::TCalUser* user = FCalUsers->SelectedCalUser();
    if (FSelfChange || !user)
        return;
    const QString name = SettingsRowText(EditDisplayName);
    // The user itself is skipped, otherwise its unchanged name would count as taken. A taken name
    // is marked but not stored, so the user keeps its last unique name while the edit shows the
    // typed one.
    bool taken = false;
    for (int i = 0; i < FCalUsers->Count(); ++i)
        if (FCalUsers->Items(i) != user && FCalUsers->Items(i)->DisplayName == name)
            taken = true;
    // The mark goes once the name is unique again.
    EditDisplayName->SetInvalid(taken);
    if (!taken)
        user->DisplayName = name;
    // Refreshes the names in the combo without treating it as input. Plain false is right
    // afterwards, as the guard above has already returned when the flag was set.
    FSelfChange = true;
    FillUsersCombo(-1);
    FSelfChange = false;
}

void TSettingsForm::EditSignatureChange()
{
    core::TCalUser* user = FCalUsers->SelectedCalUser();
    if (FSelfChange || !user)
        return;
    user->SignatureFileName = SettingsRowText(EditSignature);
}

void TSettingsForm::UserUploadClick()
{
    core::TCalUser* user = FCalUsers->SelectedCalUser();
    if (user)
        user->DBUpload = SettingsRowChecked(CheckUserUpload);
}

// Fills the account rows from the login. A user whose display name already matches is selected
// first; without a match the data goes to the user now selected.
void TSettingsForm::GetDataFromLoginClick()
{
    QString email;
    QString displayName;
    if (!FLoginUser || !FLoginUser(email, displayName))
        return;
    const QString account = SettingsRowText(EditAccount).trimmed();
    if (!account.isEmpty() && account != email)
        return; // another account is never overwritten
    int index = -1;
    for (int i = 0; i < FCalUsers->Count(); ++i)
        if (FCalUsers->Items(i)->DisplayName == displayName) {
            index = i;
            break;
        }
    if (index >= 0) {
        // The combo and the selected user are moved separately, as SelectUserInCombo does not
        // touch the combo.
        ComboUsers->SearchCombo()->SetIndexWithoutChange(index);
        SelectUserInCombo(index);
    }
    // FSelfChange is not set here on purpose of the data flow: textChanged runs EditAccountChange
    // and EditDisplayNameChange, and these store the values in the user.
    SetSettingsRowText(EditAccount, email);
    SetSettingsRowText(EditDisplayName, displayName);
}

// ---------------------------------------------------------------------------------------------
// Custom fields

void TSettingsForm::CustomFieldCellProps(int ACol, int ARow, controls::TKVCellProps& AProps) const
{
    // Row 0 is the header, so grid row 3 shows field 2. The same offset holds in the other grid
    // methods here.
    if (ARow <= 0 || ARow > FCustomFields->Count())
        return;
    const core::TCustomField* field = FCustomFields->Items(ARow - 1);
    switch (ACol) {
    case 0:
        AProps.SetText(QString::number(ARow));
        break;
    case 1:
        AProps.SetText(field->Name);
        break;
    case 2:
        AProps.SetText(field->CFTypeName());
        break;
    case 3:
        // Only a predefined field has a value at this point; for the other types the cell turns
        // into plain text with "/", so it offers no editor.
        if (field->CFType == core::cfPredefined) {
            AProps.SetText(field->Value);
        } else {
            AProps.SetKVGridColType(controls::ctText);
            AProps.SetText(QStringLiteral("/"));
        }
        break;
    default:
        break;
    }
}

QStringList TSettingsForm::CustomFieldComboItems(int ACol, int ARow) const
{
    if (ACol != 2 || ARow <= 0)
        return {};
    // The order must follow core::TCustomFieldType, since CustomFieldCellInput casts the chosen
    // position straight to that type.
    return {QStringLiteral("Predefined"), QStringLiteral("Before calibration"), QStringLiteral("After calibration")};
}

void TSettingsForm::CustomFieldCellInput(int ACol, int ARow, const controls::TKVCellInput& AInput)
{
    if (ARow <= 0 || ARow > FCustomFields->Count())
        return;
    // A combo index outside the enum is ignored. Changing the type leaves Value as it is, so a
    // field switched back to predefined shows its old value again.
    core::TCustomField* field = FCustomFields->Items(ARow - 1);
    if (ACol == 1)
        field->Name = AInput.Text();
    else if (ACol == 2 && AInput.ItemIndex() >= 0 && AInput.ItemIndex() <= core::cfAfterCalibration)
        field->CFType = static_cast<core::TCustomFieldType>(AInput.ItemIndex());
    else if (ACol == 3 && field->CFType == core::cfPredefined)
        field->Value = AInput.Text();
    // The whole grid is repainted because a new type also changes what the value column shows.
    GridCustomFields->InvalidateGrid();
}

void TSettingsForm::AddCustomField()
{
    FCustomFields->AddField(QString(), QString(), core::cfPredefined);
    // One row more than there are fields, for the header: an empty list still has 1 row.
    GridCustomFields->SetRowCount(FCustomFields->Count() + 1);
    GridCustomFields->InvalidateGrid();
}

// ARow is the real row, which the click handler has already converted from the sorted cursor row.
void TSettingsForm::RemoveCustomField(int ARow)
{
    if (ARow <= 0 || ARow > FCustomFields->Count())
        return;
    FCustomFields->Delete(ARow - 1);
    GridCustomFields->SetRowCount(FCustomFields->Count() + 1);
    // Moves to the row above, or stays on row 1. Removing row 3 selects row 2; removing the only
    // field leaves nothing to select, as 1 is greater than the count of 0.
    const int next = ARow == 1 ? 1 : ARow - 1;
    if (next <= FCustomFields->Count())
        GridCustomFields->SetCurrentCellRaw(1, GridCustomFields->GetSortedRow(next), true);
    GridCustomFields->InvalidateGrid();
}

// ---------------------------------------------------------------------------------------------
// Remote access keys

void TSettingsForm::AuthKeyCellProps(int ACol, int ARow, controls::TKVCellProps& AProps) const
{
    // Row 0 is the header here too. The stored digest is never displayed: a set key appears as the
    // mark, a key not yet entered as an empty cell.
    if (ARow <= 0 || ARow > FAuthKeys->Count())
        return;
    const core::TAuthKeyField* key = FAuthKeys->Items(ARow - 1);
    if (ACol == 0)
        AProps.SetText(key->Key.isEmpty() ? QString() : KSettingsListsKeyMark);
    else if (ACol == 1)
        AProps.SetText(key->Description);
    else if (ACol == 2)
        AProps.SetText(core::DateTimeToStr(key->LastChange));
}

void TSettingsForm::AuthKeyCellInput(int ACol, int ARow, const controls::TKVCellInput& AInput)
{
    if (ARow <= 0 || ARow > FAuthKeys->Count())
        return;
    core::TAuthKeyField* key = FAuthKeys->Items(ARow - 1);
    if (ACol == 0) {
        const QString trimmed = AInput.Text().trimmed();
        // Leaving the cell with the mark or empty must not count as a new key, or the digest of
        // "[KEY]" would replace the real one. The trimmed text serves this test only; KeyDigest
        // gets the text as entered.
        if (trimmed.isEmpty() || trimmed.compare(KSettingsListsKeyMark, Qt::CaseInsensitive) == 0)
            return;
        key->Key = core::TAuthKeyUtils::KeyDigest(AInput.Text());
        key->LastChange = core::Now();
    } else if (ACol == 1) {
        // A new description also renews the time of the last change.
        key->Description = AInput.Text();
        key->LastChange = core::Now();
    }
    GridAuthKeys->InvalidateGrid();
}

void TSettingsForm::AddAuthKey()
{
    // The entry starts without a key; its cell stays blank until AuthKeyCellInput stores a digest.
    FAuthKeys->AddKey(QByteArray(), QString());
    GridAuthKeys->SetRowCount(FAuthKeys->Count() + 1);
    GridAuthKeys->InvalidateGrid();
}

void TSettingsForm::RemoveAuthKey(int ARow)
{
    if (ARow <= 0 || ARow > FAuthKeys->Count())
        return;
    FAuthKeys->Delete(ARow - 1);
    GridAuthKeys->SetRowCount(FAuthKeys->Count() + 1);
    // Same choice of the next row as in RemoveCustomField, with the cursor put on the key column.
    const int next = ARow == 1 ? 1 : ARow - 1;
    if (next <= FAuthKeys->Count())
        GridAuthKeys->SetCurrentCellRaw(0, GridAuthKeys->GetSortedRow(next), true);
    GridAuthKeys->InvalidateGrid();
}

} // namespace velmora::app
