// The list editors of the settings dialog: users on the dialog's copy (names made unique, the last
// user kept, log-in data never over another account), custom fields and remote access keys with
// their digests checked against independent SHA-512 values (FIPS 180-4's example and openssl); the
// log-in button against the fake ERP with a user logged in through the scripted log-in library.
#include "SettingsFormFixture.h"

#include "controls/grid/KVDrawGridTypes.h"
#include "controls/search/SearchComboUnit.h"
#include "core/options/AuthKeyUnit.h"
#include "reports/ReportsErpFixture.h"

#include <QProcess>

namespace velmora::app::settingstests {
namespace {

// Calls the settings form's own handlers for users, custom fields and remote access keys, then
// checks the lists before and after OK. Edits land in the dialog's copies, which the form takes
// when it opens, so whatever a test needs in the options is put there first; ButtonOKClick carries
// the copies back. The helpers read and write single grid cells through the form, with a flag
// choosing the key grid or the custom-field grid. Grid rows count from 1 and list items from 0, so
// row 2 is Items(1).
class SettingsLists : public SettingsFormFixture {
protected:
    // Returns the names in list order, so one comparison checks the count and the order too. It
    // takes the list as an argument because the tests read both the dialog's copy and the options'
    // own list.
    QStringList UserNames(const core::TCalUsersList& AList) const
    {
        QStringList names;
        for (int i = 0; i < AList.Count(); ++i)
            names << AList.Items(i)->DisplayName;
        return names;
    }
    // Asks the form what it would show in the cell, not what the list holds: a stored key gives
    // the mark and not its digest.
    QString CellText(int ACol, int ARow, bool AKeys) const
    {
        controls::TKVCellProps props;
        if (AKeys)
            FForm->AuthKeyCellProps(ACol, ARow, props);
        else
            FForm->CustomFieldCellProps(ACol, ARow, props);
        return props.Text();
    }
    // Typed cells leave AItemIndex at -1; a choice from a combo cell passes the index, and the
    // callers here leave the text empty.
    void Input(int ACol, int ARow, const QString& AText, bool AKeys, int AItemIndex = -1)
    {
        controls::TKVCellInput input;
        input.SetText(AText);
        input.SetItemIndex(AItemIndex);
        if (AKeys)
            FForm->AuthKeyCellInput(ACol, ARow, input);
        else
            FForm->CustomFieldCellInput(ACol, ARow, input);
    }
};

TEST_F(SettingsLists, AddingTakesTheSmallestFreeNumberAndTheLastUserStays)
{
    core::TCalUsersList& users = FObjects->Options.CalUsers();
    users.CreateUser(QStringLiteral("Unknown_0"), QString(), QString(), QString(), false);
    users.CreateUser(QStringLiteral("Unknown_2"), QString(), QString(), QString(), false);
    TSettingsForm& form = OpenForm();
    // Button 0 adds a user and button 1 removes the selected one. With 0 and 2 taken the new
    // number is 1, but the user goes to the end of the list, not between the two.
    form.UsersButtonClick(0);
    EXPECT_EQ(UserNames(form.DialogUsers()), (QStringList{"Unknown_0", "Unknown_2", "Unknown_1"}));
    EXPECT_EQ(Text(form.EditDisplayName), QStringLiteral("Unknown_1")) << "the new user is selected";
    EXPECT_TRUE(Checked(form.CheckUserUpload));
    EXPECT_EQ(users.Count(), 2) << "the options' list waits for OK";

    form.SelectUserInCombo(0);
    // After a removal the selection goes to the end of the list, not to the neighbour: without
    // Unknown_0 it is Unknown_1, although Unknown_2 now stands first.
    form.UsersButtonClick(1);
    EXPECT_EQ(UserNames(form.DialogUsers()), (QStringList{"Unknown_2", "Unknown_1"}));
    EXPECT_EQ(Text(form.EditDisplayName), QStringLiteral("Unknown_1")) << "the last user is selected";
    form.UsersButtonClick(1);
    // The click before removed the selected Unknown_1. This one finds a single user, so the list
    // stays as it is and the message appears.
    form.UsersButtonClick(1);
    EXPECT_EQ(UserNames(form.DialogUsers()), QStringList{"Unknown_2"});
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("At least one user must exist.")});

    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(UserNames(users), QStringList{"Unknown_2"});
    // Compares pointers: the selection must be the object in the options' own list. A pointer to
    // the equally named user in the dialog's copy would fail here.
    EXPECT_EQ(users.SelectedCalUser(), users.Items(0));
}

// The form adds the first user itself when it opens on an empty list, so the rule of at least one
// user holds without a click, and OK passes that user on to the options.
TEST_F(SettingsLists, AnEmptyListOpensWithUnknown0)
{
    TSettingsForm& form = OpenForm();
    EXPECT_EQ(UserNames(form.DialogUsers()), QStringList{"Unknown_0"});
    EXPECT_EQ(Text(form.EditDisplayName), QStringLiteral("Unknown_0"));
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(UserNames(FObjects->Options.CalUsers()), QStringList{"Unknown_0"});
}

TEST_F(SettingsLists, ADuplicateNameIsRefusedAndMarkedUntilTheNameIsUnique)
{
    core::TCalUsersList& users = FObjects->Options.CalUsers();
    users.CreateUser(QStringLiteral("Ana"), QString(), QString(), QString(), false);
    users.CreateUser(QStringLiteral("Ben"), QString(), QString(), QString(), false);
    // Makes the form open on Ben, so the names typed below are meant for Items(1).
    users.SetSelectedCalUser(users.Items(1));
    TSettingsForm& form = OpenForm();
    Type(form.EditDisplayName, QStringLiteral("Ana"));
    EXPECT_TRUE(form.EditDisplayName->Invalid());
    // The refused text stays in the edit, marked invalid, while the list keeps the last accepted
    // name.
    EXPECT_EQ(form.DialogUsers().Items(1)->DisplayName, QStringLiteral("Ben"));
    Type(form.EditDisplayName, QStringLiteral("Anna"));
    EXPECT_FALSE(form.EditDisplayName->Invalid());
    EXPECT_EQ(form.DialogUsers().Items(1)->DisplayName, QStringLiteral("Anna"));
    // An accepted name must reach the combo's item as well as the list, or the combo would go on
    // offering "Ben".
    EXPECT_EQ(form.ComboUsers->SearchCombo()->ItemText(1), QStringLiteral("Anna"));
    Type(form.EditAccount, QStringLiteral("anna@lab.test"));
    Type(form.EditSignature, QStringLiteral("anna.png"));
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(users.Items(1)->DisplayName, QStringLiteral("Anna"));
    EXPECT_EQ(users.Items(1)->DBUsername, QStringLiteral("anna@lab.test"));
    EXPECT_EQ(users.Items(1)->SignatureFileName, QStringLiteral("anna.png"));
    EXPECT_EQ(users.SelectedCalUser(), users.Items(1));
}

TEST_F(SettingsLists, LogInDataNeverOverwritesAnotherAccount)
{
    core::TCalUsersList& users = FObjects->Options.CalUsers();
    users.CreateUser(QStringLiteral("Ana"), QString(), QStringLiteral("ana@lab.test"), QString(), false);
    users.CreateUser(QStringLiteral("Unknown_0"), QString(), QString(), QString(), false);
    FLoginEmail = QStringLiteral("ben@lab.test");
    FLoginName = QStringLiteral("Ben Berg");
    TSettingsForm& form = OpenForm();
    form.GetDataFromLoginClick();
    // Ana's account differs from the log-in's, so neither the account nor the name may change;
    // taking just one of them would mix two people.
    EXPECT_EQ(form.DialogUsers().Items(0)->DBUsername, QStringLiteral("ana@lab.test"));
    EXPECT_EQ(form.DialogUsers().Items(0)->DisplayName, QStringLiteral("Ana"));

    // An empty account takes the log-in's e-mail and name.
    form.SelectUserInCombo(1);
    form.GetDataFromLoginClick();
    EXPECT_EQ(form.DialogUsers().Items(1)->DBUsername, QStringLiteral("ben@lab.test"));
    EXPECT_EQ(form.DialogUsers().Items(1)->DisplayName, QStringLiteral("Ben Berg"));
    // Nobody logged in: nothing happens.
    FLoginEmail.clear();
    // The account is emptied first because an empty one would accept a log-in. That leaves the
    // missing log-in as the only reason for it to stay empty.
    Type(form.EditAccount, QString());
    form.GetDataFromLoginClick();
    EXPECT_EQ(form.DialogUsers().Items(1)->DBUsername, QString());
}

TEST_F(SettingsLists, TheLogInButtonTakesTheFakeErpsUserOnlyForAnEmptyOrOwnAccount)
{
    core::TCalUsersList& users = FObjects->Options.CalUsers();
    users.CreateUser(QStringLiteral("Ana"), QString(), QStringLiteral("ana@lab.test"), QString(), false);
    // The blanks show that the account is compared without them. The next user carries the
    // log-in's name but no account, which sets up the name clash below.
    users.CreateUser(QStringLiteral("Unknown_0"), QString(), QStringLiteral(" ada@lab.test "), QString(), false);
    users.CreateUser(QStringLiteral("Ada Byron"), QString(), QString(), QString(), false);
    // Declared before the form, so it is destroyed after it and the log-in lasts as long as the
    // form does.
    reports::reporttests::TReportsLoggedInErp erp(FDir.path(), {});
    // The program's own source of the logged-in user: the registered client.
    TSettingsForm form(FObjects->FormTargets(), SettingsTestAccess());
    // OpenForm is not used here, so the test has to call InitForm itself before it clicks
    // anything.
    form.InitForm();
    form.GetDataFromLoginClick();
    EXPECT_EQ(UserNames(form.DialogUsers()), (QStringList{"Ana", "Unknown_0", "Ada Byron"}));
    EXPECT_EQ(form.DialogUsers().Items(0)->DBUsername, QStringLiteral("ana@lab.test")) << "another account";

    // The user's own account with blanks around it: the combo moves to the user of that name, which
    // takes the account; the display name stays with the user that already has it.
    form.SelectUserInCombo(1);
    form.GetDataFromLoginClick();
    EXPECT_EQ(form.ComboUsers->SearchCombo()->ItemIndex(), 2);
    EXPECT_EQ(form.DialogUsers().SelectedCalUser(), form.DialogUsers().Items(2));
    EXPECT_EQ(form.DialogUsers().Items(2)->DBUsername, QStringLiteral("ada@lab.test"));
    // Renaming this user to "Ada Byron" would give two users the same name, which is why the
    // log-in goes to Items(2) instead.
    EXPECT_EQ(form.DialogUsers().Items(1)->DisplayName, QStringLiteral("Unknown_0"));
    EXPECT_EQ(users.Items(2)->DBUsername, QString()) << "the options wait for OK";
}

TEST_F(SettingsLists, KeyDigestsFollowTheTypedTextAndTheMarkKeepsThem)
{
    FObjects->Options.SetAdvancedModeEnabled(true);
    TSettingsForm& form = OpenForm();
    form.AddAuthKey();
    // A new row has no key and shows an empty cell; the mark appears only once a digest is stored.
    EXPECT_EQ(CellText(0, 1, true), QString());
    // FIPS 180-4's example: SHA-512("abc").
    Input(0, 1, QStringLiteral("abc"), true);
    const QByteArray abc = QByteArray::fromHex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                               "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // The key is held as the 64 raw bytes of the digest, not as its 128 hex digits.
    EXPECT_EQ(form.DialogAuthKeys().Items(0)->Key, abc);
    EXPECT_EQ(CellText(0, 1, true), QStringLiteral("[KEY]"));
    // The mark in any case, with or without blanks around it, and blank text all mean "no change".
    // Hashing them would replace the real key, which cannot be recovered from its digest.
    for (const QString& kept : {QStringLiteral("[key]"), QStringLiteral("  "), QString(), QStringLiteral(" [KEY] ")}) {
        Input(0, 1, kept, true);
        EXPECT_EQ(form.DialogAuthKeys().Items(0)->Key, abc) << kept.toStdString();
    }
    // The blank stays part of the key: openssl's digest of the four bytes " abc".
    QProcess openssl;
    // With -r the digest comes first in the output, so the first 128 characters are its hex
    // digits.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha512"), QStringLiteral("-r")});
    ASSERT_TRUE(openssl.waitForStarted());
    openssl.write(" abc");
    // Ends openssl's input. Without it the program would keep waiting for more bytes and
    // waitForFinished would time out.
    openssl.closeWriteChannel();
    ASSERT_TRUE(openssl.waitForFinished());
    const QByteArray expected = QByteArray::fromHex(openssl.readAllStandardOutput().left(128));
    ASSERT_EQ(expected.size(), 64);
    form.AddAuthKey();
    // Blanks are ignored only when looking for the mark; a real key is hashed exactly as typed.
    Input(0, 2, QStringLiteral(" abc"), true);
    Input(1, 2, QStringLiteral("robot 2"), true);
    EXPECT_EQ(form.DialogAuthKeys().Items(1)->Key, expected);
    EXPECT_EQ(CellText(1, 2, true), QStringLiteral("robot 2"));
    // Takes the grid row, so 1 removes the "abc" key. The checks after OK show that the second key
    // moves up together with its description.
    form.RemoveAuthKey(1);
    ASSERT_TRUE(form.ButtonOKClick());
    ASSERT_EQ(FObjects->Options.RemoteServerAuthKeys().Count(), 1);
    EXPECT_EQ(FObjects->Options.RemoteServerAuthKeys().Items(0)->Key, expected);
    EXPECT_EQ(FObjects->Options.RemoteServerAuthKeys().Items(0)->Description, QStringLiteral("robot 2"));
}

TEST_F(SettingsLists, ACustomFieldOfAnotherTypeShowsASlashAndKeepsItsValue)
{
    TSettingsForm& form = OpenForm();
    form.AddCustomField();
    form.AddCustomField();
    // Column 1 is the name, 2 the type and 3 the value; column 0 shows the row's number.
    Input(1, 1, QStringLiteral("Order"), false);
    Input(3, 1, QStringLiteral("A-7"), false);
    EXPECT_EQ(CellText(0, 2, false), QStringLiteral("2"));
    Input(2, 1, QString(), false, core::cfAfterCalibration);
    EXPECT_EQ(CellText(2, 1, false), QStringLiteral("After calibration"));
    EXPECT_EQ(CellText(3, 1, false), QStringLiteral("/"));
    // Typing into a cell that shows the slash is ignored. Were "lost" stored, it would turn up
    // instead of "A-7" when the type goes back to predefined.
    Input(3, 1, QStringLiteral("lost"), false);
    Input(2, 1, QString(), false, core::cfPredefined);
    EXPECT_EQ(CellText(3, 1, false), QStringLiteral("A-7"));
    // The chosen index is used as the type's value, so these names must stay in the order of the
    // enum.
    EXPECT_EQ(form.CustomFieldComboItems(2, 1), (QStringList{"Predefined", "Before calibration", "After calibration"}));
    form.RemoveCustomField(2);
    ASSERT_TRUE(form.ButtonOKClick());
    ASSERT_EQ(FObjects->Options.CustomFields().Count(), 1);
    EXPECT_EQ(FObjects->Options.CustomFields().Items(0)->Name, QStringLiteral("Order"));
    EXPECT_EQ(FObjects->Options.CustomFields().Items(0)->Value, QStringLiteral("A-7"));
}

} // namespace
} // namespace velmora::app::settingstests
