// The companions of the options: tolerance presets and their storage, custom fields, calibration
// users (selection, ERP names, no stored passwords), ISO 17025 party data, remote-server access
// keys and their comparison.
#include "core/options/AuthKeyUnit.h"
#include "core/CoreTestHelpers.h"
#include "core/options/CalOptionsUnit.h"

#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::core;

namespace {

// Lets the helpers below drive list types whose update method is spelled either UpdateXml or
// UpdateXML. Both forms work on the root element, and the one call serves reading and writing
// alike: the direction comes from SetWrite, which has to be called on ASetup beforehand.
template <typename T>
void Update(T& AList, TXMLSetup& ASetup)
{
    // The requires expression depends on T, so a type without UpdateXml makes it false instead of
    // stopping compilation. The branch not taken is discarded, so a type needs just one of the two
    // spellings.
    if constexpr (requires { AList.UpdateXml(ASetup, ASetup.StartNode()); })
        AList.UpdateXml(ASetup, ASetup.StartNode());
    else
        AList.UpdateXML(ASetup, ASetup.StartNode());
}

// Reads AList from the root element of AXml.
template <typename T>
void ReadList(T& AList, const QString& AXml)
{
    TXMLSetup setup;
    // ASSERT_TRUE leaves this helper only, not the test that called it. After a parse failure the
    // caller goes on with AList unchanged, so look at this failure first when several are
    // reported.
    ASSERT_TRUE(setup.LoadFromString(AXml, false));
    // Read mode has to be set before Update, because the same update method would otherwise be
    // free to write the list into the document.
    setup.SetWrite(false);
    Update(AList, setup);
}

// Writes AList into the root element of AXml and returns the document as flat text.
template <typename T>
QString WriteList(T& AList, const QString& AXml = QStringLiteral("<L></L>"))
{
    TXMLSetup setup;
    // EXPECT is used here because the ASSERT macros return without a value, which does not compile
    // in a function returning QString.
    EXPECT_TRUE(setup.LoadFromString(AXml, false));
    setup.SetWrite(true);
    // The list is written over whatever AXml already held, so a test can pass a document with old
    // elements and see which of them survive.
    Update(AList, setup);
    QString text;
    setup.SaveToString(text, false);
    return Flat(text);
}

// Turns flat text back into XML that can be loaded, by dropping each '|'. It works on a copy,
// since remove edits in place. Use it only where no stored value has a pipe of its own: "Main
// Street 1|1000 Town" would come out as "Main Street 11000 Town".
QString Unflat(const QString& AFlat)
{
    return QString(AFlat).remove(QLatin1Char('|'));
}

// Holds one value for each tolerance factor, so a whole set can be written as a brace list. The
// lists rely on this field order, and as all fields are double, a reordering would compile and
// silently compare the wrong factors.
struct TFactors {
    double AI, AO, Exc, NoiseFloor, CMR, Filters, Bridge;
};

// The getters are called in the field order of TFactors. A new factor needs a field there, a
// getter here and a comparison in ExpectFactors.
TFactors FactorsOf(const TToleranceFactors& AFactors)
{
    return {AFactors.AIToleranceFactor(),     AFactors.AOToleranceFactor(),  AFactors.ExcToleranceFactor(),
            AFactors.NoiseFloorToleranceFactor(), AFactors.CMRToleranceFactor(), AFactors.FiltersToleranceFactor(),
            AFactors.BridgeToleranceFactor()};
}

// Compares factor by factor with EXPECT, so a failure names the factor that is off and the
// remaining ones are still checked. The comparison is exact, without a rounding margin.
void ExpectFactors(const TToleranceFactors& AFactors, const TFactors& AExpected)
{
    const TFactors f = FactorsOf(AFactors);
    EXPECT_EQ(f.AI, AExpected.AI);
    EXPECT_EQ(f.AO, AExpected.AO);
    EXPECT_EQ(f.Exc, AExpected.Exc);
    EXPECT_EQ(f.NoiseFloor, AExpected.NoiseFloor);
    EXPECT_EQ(f.CMR, AExpected.CMR);
    EXPECT_EQ(f.Filters, AExpected.Filters);
    EXPECT_EQ(f.Bridge, AExpected.Bridge);
}

// The factors of the production preset, which are also those of a newly built object.
constexpr TFactors KAllOne = {1, 1, 1, 1, 1, 1, 1};
// The hard-spec preset doubles noise floor, CMR, filters and bridge, and leaves AI, AO and
// excitation at 1.
constexpr TFactors KHardSpec = {1, 1, 1, 2, 2, 2, 2};

} // namespace

// ---------------------------------------------------------------------------------------------
// Tolerance factors

TEST(TToleranceFactors, FactorsChangeOnlyInCustomModeAndPresetsResetThem)
{
    TToleranceFactors t;
    EXPECT_EQ(t.ToleranceMode(), tmProduction);
    ExpectFactors(t, KAllOne);
    t.SetToleranceMode(tmHardSpec);
    ExpectFactors(t, KHardSpec);
    // Outside custom mode a setter is ignored without an exception: 1.5 is asked for and the
    // factor stays at 1.0.
    t.SetAIToleranceFactor(1.5);
    EXPECT_EQ(t.AIToleranceFactor(), 1.0);
    t.SetToleranceMode(tmCustom); // keeps the hard-spec values
    ExpectFactors(t, KHardSpec);
    // Seven different values are set, so a setter that changed its neighbour's factor would show
    // up in the comparison below.
    t.SetAIToleranceFactor(1.5);
    t.SetAOToleranceFactor(1.6);
    t.SetExcToleranceFactor(1.7);
    t.SetNoiseFloorToleranceFactor(1.8);
    t.SetCMRToleranceFactor(1.9);
    t.SetFiltersToleranceFactor(2.1);
    t.SetBridgeToleranceFactor(2.2);
    ExpectFactors(t, {1.5, 1.6, 1.7, 1.8, 1.9, 2.1, 2.2});
    // Choosing a preset overwrites the custom factors; 1.5 to 2.2 all go back to 1.
    t.SetToleranceMode(tmProduction);
    ExpectFactors(t, KAllOne);
}

TEST(TToleranceFactors, StoredModeSelectsPresetsOrReadsTheCustomFactors)
{
    // These elements are present in each row below, also for modes 0 and 1, which shows that a
    // preset wins over factors stored beside it.
    const QString factors = QStringLiteral("<AI>1.5</AI><AO>2.5</AO><Excitation>3</Excitation>"
                                           "<NoiseFloor>4</NoiseFloor><CMR>5</CMR><Filters>6</Filters><Bridge>7</Bridge>");
    const TFactors custom = {1.5, 2.5, 3, 4, 5, 6, 7};
    // The stored number picks the mode: 0 is production, 1 hard spec and 2 custom. Numbers outside
    // that range, such as 7 and -1, count as custom and so take the stored factors. Without the
    // element the mode is hard spec.
    const struct {
        const char* Mode; // nullptr: no element
        TToleranceMode Expected;
        TFactors Factors;
    } rows[] = {
        {nullptr, tmHardSpec, KHardSpec}, {"0", tmProduction, KAllOne}, {"1", tmHardSpec, KHardSpec},
        {"2", tmCustom, custom},          {"7", tmCustom, custom},      {"-1", tmCustom, custom},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Mode ? row.Mode : "missing");
        TToleranceFactors t;
        const QString mode = row.Mode ? QStringLiteral("<ToleranceMode>%1</ToleranceMode>").arg(QLatin1String(row.Mode))
                                      : QString();
        ReadList(t, QStringLiteral("<T>") + mode + factors + QStringLiteral("</T>"));
        EXPECT_EQ(t.ToleranceMode(), row.Expected);
        ExpectFactors(t, row.Factors);
    }
    // An element with no content also reads as hard spec, although the object was production when
    // it was built. Reading therefore changes even an untouched object.
    TToleranceFactors missing;
    ReadList(missing, QStringLiteral("<T></T>"));
    EXPECT_EQ(missing.ToleranceMode(), tmHardSpec);
}

TEST(TToleranceFactors, WritingStoresAllFactorsAndRoundTripsCustomValues)
{
    TToleranceFactors t; // production: all 1.0, kept by custom mode
    t.SetToleranceMode(tmCustom);
    t.SetAIToleranceFactor(1.5);
    t.SetBridgeToleranceFactor(0.25);
    // Only what differs from the stored defaults is written. AO, excitation, noise floor, CMR and
    // filters are still 1.0 here, so their elements are left out and just the mode, AI and Bridge
    // appear.
    EXPECT_EQ(WriteList(t), QStringLiteral("<L>|<ToleranceMode>2</ToleranceMode>|<AI>1.5</AI>|<Bridge>0.25</Bridge>|</L>|"));
    TToleranceFactors back;
    // The five factors left out of the text come back as 1, so the short form loses nothing.
    ReadList(back, Unflat(WriteList(t)));
    ExpectFactors(back, FactorsOf(t));

    TToleranceFactors production; // mode 0 differs from the stored default 1
    EXPECT_EQ(WriteList(production), QStringLiteral("<L>|<ToleranceMode>0</ToleranceMode>|</L>|"));
}

// ---------------------------------------------------------------------------------------------
// Custom fields

TEST(TCustomFieldsList, ItemsRoundTripAndBadEntriesAreCorrected)
{
    // The type names are texts shown for a field; in the document the type is stored as a number,
    // as the Type elements below show.
    const struct {
        TCustomFieldType Type;
        const char* Name;
    } names[] = {{cfPredefined, "Predefined"}, {cfBeforeCalibration, "Before calibration"},
                 {cfAfterCalibration, "After calibration"}};
    for (const auto& row : names) {
        TCustomField field;
        field.CFType = row.Type;
        EXPECT_EQ(field.CFTypeName(), QString::fromLatin1(row.Name));
    }

    TCustomFieldsList list;
    // The second field has the default name "Unknown" and the default type, so only its Value
    // element is written. The first differs in all three parts, and its cfBeforeCalibration
    // becomes Type 1.
    list.AddField(QStringLiteral("Order"), QStringLiteral("42"), cfBeforeCalibration);
    list.AddField(QStringLiteral("Unknown"), QStringLiteral("x"), cfPredefined);
    // The list replaces the whole content of its node: both the stale Item and the foreign Old
    // element are gone afterwards.
    const QString written = WriteList(list, QStringLiteral("<L><Old>1</Old><Item><Name>stale</Name></Item></L>"));
    EXPECT_EQ(written, QStringLiteral("<L>|<Item>|<Name>Order</Name>|<Value>42</Value>|<Type>1</Type>|</Item>|"
                                      "<Item>|<Value>x</Value>|</Item>|</L>|"));

    TCustomFieldsList back;
    // This field has to vanish, because reading replaces the list instead of adding to it.
    back.AddField(QStringLiteral("replaced"), QString(), cfPredefined);
    // Only Item elements count, so Other is skipped and two fields remain. Type 9 is out of range
    // and becomes cfPredefined, while a missing Value or Name becomes "Unknown".
    ReadList(back, QStringLiteral("<L><Item><Name>A</Name><Type>9</Type></Item><Other><Name>B</Name></Other>"
                                  "<Item><Value>v</Value><Type>2</Type></Item></L>"));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->Name, QStringLiteral("A"));
    EXPECT_EQ(back.Items(0)->Value, QStringLiteral("Unknown"));
    EXPECT_EQ(back.Items(0)->CFType, cfPredefined);
    EXPECT_EQ(back.Items(1)->Name, QStringLiteral("Unknown"));
    EXPECT_EQ(back.Items(1)->CFType, cfAfterCalibration);
}

// ---------------------------------------------------------------------------------------------
// Calibration users

TEST(TCalUsersList, DefaultSelectsAClampedPositionAndAnEmptyNodeGivesUnknown)
{
    const QString items = QStringLiteral("<Item><Username>Ann</Username></Item><Item><Username>Bob</Username></Item>"
                                         "<Item><Username>Cid</Username></Item>");
    // Default is a zero-based position. With three users, 5 is cut to 2 (Cid) and -1 is raised to
    // 0 (Ann); text that is no number also gives the first user.
    const struct {
        const char* Default;
        const char* Expected;
    } rows[] = {{"5", "Cid"}, {"-1", "Ann"}, {"1", "Bob"}, {"x", "Ann"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Default);
        TCalUsersList users;
        ReadList(users, QStringLiteral("<U><Default>%1</Default>").arg(QLatin1String(row.Default)) + items +
                            QStringLiteral("</U>"));
        ASSERT_EQ(users.Count(), 3);
        EXPECT_EQ(users.SelectedCalUser()->DisplayName, QString::fromLatin1(row.Expected));
    }

    // A node without Item elements still yields one user, so SelectedCalUser has something to
    // return after a read.
    TCalUsersList none;
    ReadList(none, QStringLiteral("<U><Other/></U>"));
    ASSERT_EQ(none.Count(), 1);
    EXPECT_EQ(none.Items(0)->DisplayName, QStringLiteral("Unknown"));
    EXPECT_FALSE(none.Items(0)->DBUpload);
    EXPECT_EQ(none.SelectedCalUser(), none.Items(0));
}

TEST(TCalUsersList, ERPPasswordsAreNeverWrittenAndOldOnesAreDropped)
{
    TCalUsersList users;
    // The second user carries a stored DBPassword element. The other elements of that item are
    // read as usual, so its presence does not spoil the entry.
    ReadList(users, QStringLiteral("<U><Default>1</Default><Item><Username>Ann</Username></Item>"
                                   "<Item><Username>Bob</Username><DBUsername>bob</DBUsername>"
                                   "<DBPassword>0a1b2c3d</DBPassword><DBUpload>True</DBUpload></Item></U>"));
    EXPECT_EQ(users.Items(1)->DBPassword, QString()); // the old element is not decoded
    EXPECT_TRUE(users.Items(1)->DBUpload);

    // The password and the padded user name are set in memory to see what reaches the document:
    // the name is written trimmed as "ann", the password not at all.
    users.Items(0)->DBPassword = QStringLiteral("hunter2");
    users.Items(0)->DBUsername = QStringLiteral("  ann  ");
    // Writing goes over a document that already has a DBPassword element, so the test covers
    // removing an old one as well as not adding a new one.
    const QString old = QStringLiteral("<U><Item><Username>Bob</Username><DBPassword>0a1b2c3d</DBPassword></Item></U>");
    const QString written = WriteList(users, old);
    EXPECT_EQ(written, QStringLiteral("<U>|<Default>1</Default>|<Item>|<Username>Ann</Username>|"
                                      "<DBUsername>ann</DBUsername>|</Item>|<Item>|<Username>Bob</Username>|"
                                      "<DBUpload>True</DBUpload>|<DBUsername>bob</DBUsername>|</Item>|</U>|"));
    EXPECT_FALSE(written.contains(QStringLiteral("DBPassword")));
    EXPECT_FALSE(written.contains(QStringLiteral("hunter2")));
    EXPECT_EQ(users.Items(0)->DBPassword, QStringLiteral("hunter2")); // kept in memory
}

TEST(TCalUsersList, SelectionLookupsAndAssign)
{
    TCalUsersList users;
    // A null user raises ERangeError, unlike a user who is not in the list, which is accepted
    // quietly further down.
    EXPECT_THROW(users.SetSelectedCalUser(nullptr), ERangeError);
    TCalUser* ann = users.CreateUser(QStringLiteral("Ann"), QStringLiteral("ann.png"), QStringLiteral("erp1"),
                                     QString(), true);
    TCalUser* bob = users.CreateUser(QStringLiteral("Bob"), QString(), QStringLiteral("erp1"), QString(), false);
    users.CreateUser(QStringLiteral("Cid"), QString(), QString(), QString(), false);
    users.CreateUser(QStringLiteral("Dan"), QString(), QStringLiteral("erp2"), QString(), false);
    // Ann and Bob share "erp1", which is listed once, and Cid's empty name is left out: four users
    // give two entries.
    EXPECT_EQ(users.UsersList(), (QStringList{QStringLiteral("erp1"), QStringLiteral("erp2")}));

    // A user object that does not belong to this list cannot become the selection; Ann, the first
    // entry, is selected afterwards.
    TCalUser stranger;
    users.SetSelectedCalUser(&stranger);
    EXPECT_EQ(users.SelectedCalUser(), ann);
    users.SetSelectedCalUser(bob);
    EXPECT_EQ(users.SelectedCalUser(), bob);

    // Both lookups are case-sensitive and return nullptr when nothing matches. For the shared name
    // "erp1" the first user in list order, Ann, is returned.
    EXPECT_EQ(users.GetUserFromUsername(QStringLiteral("Bob")), bob);
    EXPECT_EQ(users.GetUserFromUsername(QStringLiteral("bob")), nullptr);
    EXPECT_EQ(users.GetUserFromDBUsername(QStringLiteral("erp1")), ann);
    EXPECT_EQ(users.GetUserFromDBUsername(QStringLiteral("ERP1")), nullptr);

    TCalUsersList copy;
    // An entry placed in the target beforehand shows that Assign replaces the content: four users
    // remain, not five.
    copy.CreateUser(QStringLiteral("gone"), QString(), QString(), QString(), false);
    copy.Assign(users);
    ASSERT_EQ(copy.Count(), 4);
    // Assign makes new user objects and carries the selection over by position. Bob is at index 1
    // in the source, so the copy selects its own entry at index 1, not the object bob points to.
    EXPECT_EQ(copy.SelectedCalUser(), copy.Items(1));
    EXPECT_NE(copy.Items(1), bob);
    EXPECT_EQ(copy.Items(0)->SignatureFileName, QStringLiteral("ann.png"));
    EXPECT_TRUE(copy.Items(0)->DBUpload);

    // Removing the selected user moves the selection to the first one, so it does not go on
    // pointing at a removed entry.
    users.Delete(1); // the selected user
    EXPECT_EQ(users.SelectedCalUser(), ann);
    EXPECT_EQ(users.Count(), 3);
}

// ---------------------------------------------------------------------------------------------
// ISO 17025 party data

TEST(TISO17025UserData, AddressLinesAreStoredWithPipes)
{
    TISO17025UserData owner;
    // The line break CR LF inside the address is stored as a single '|'. That pipe is part of the
    // value, unlike the pipes Flat puts between elements.
    owner.WithName(QStringLiteral("ACME Labs")).WithAddress(QStringLiteral("Main Street 1\r\n1000 Town"));
    EXPECT_EQ(WriteList(owner), QStringLiteral("<L>|<Name>ACME Labs</Name>|<Address>Main Street 1|1000 Town</Address>|</L>|"));

    TISO17025UserData back;
    // The input is spelled out instead of being taken through Unflat, which would also strip the
    // pipe inside the address.
    ReadList(back, QStringLiteral("<L><Name>ACME Labs</Name><Address>Main Street 1|1000 Town</Address></L>"));
    EXPECT_EQ(back.Name, QStringLiteral("ACME Labs"));
    EXPECT_EQ(back.Address, QStringLiteral("Main Street 1\r\n1000 Town"));

    TISO17025UserData copy;
    copy.Assign(&back);
    // Assigning nullptr leaves the earlier content in place, so the address copied the line before
    // is still there.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Address, back.Address);

    TISO17025CalibrationData data;
    EXPECT_FALSE(data.Enabled);
    EXPECT_FALSE(data.SpecificationsEnabled);
    // Owner gives access to the object held inside data, so assigning to it changes data itself.
    data.Owner().Assign(&back);
    EXPECT_EQ(data.Owner().Name, QStringLiteral("ACME Labs"));
}

// ---------------------------------------------------------------------------------------------
// Remote-server access keys

TEST(TRemoteServerAuthKeysList, KeysAreStoredInStandardBase64AndRead)
{
    TRemoteServerAuthKeysList keys;
    TAuthKeyField* first = keys.AddKey(QByteArray("foobar"), QStringLiteral("robot"));
    EXPECT_GT(first->LastChange, 40000.0); // set to now
    // Fixed times replace the one AddKey filled in, so the written text can be predicted.
    first->LastChange = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    TAuthKeyField* second = keys.AddKey(TAuthKeyUtils::KeyDigest(QStringLiteral("abc")), QStringLiteral("Unknown"));
    // A value with no time of day is written as a date alone, "2024-01-02", while the first key is
    // written with its time.
    second->LastChange = EncodeDate(2024, 1, 2);

    // RFC 4648, section 10: BASE64("foobar") = "Zm9vYmFy".
    const QString written = WriteList(keys, QStringLiteral("<L><Item><Key>b2xk</Key></Item></L>"));
    // Cuts the text off before the second Item, whose Base64 key begins with 3a81. The stale Item
    // of the input must be gone, so the first key comes straight after the root element.
    EXPECT_EQ(written.left(written.indexOf(QStringLiteral("<Item>|<Key>3a81"))),
              QStringLiteral("<L>|<Item>|<Key>Zm9vYmFy</Key>|<Description>robot</Description>|"
                             "<LastChange>2024-03-05 14:07:09</LastChange>|</Item>|"));
    EXPECT_TRUE(written.contains(QStringLiteral("<Key>") +
                                 QString::fromLatin1(TAuthKeyUtils::KeyDigest(QStringLiteral("abc")).toBase64()) +
                                 QStringLiteral("</Key>|<LastChange>2024-01-02</LastChange>")))
        << written.toStdString(); // "Unknown" is the written default

    TRemoteServerAuthKeysList back;
    ReadList(back, Unflat(written));
    ASSERT_EQ(back.Count(), 2);
    // CompareKeyLists also depends on the order, so this shows that the keys come back in the
    // order they were written.
    EXPECT_TRUE(TAuthKeyUtils::CompareKeyLists(back.GetKeys(), keys.GetKeys()));
    EXPECT_EQ(back.Items(0)->LastChange, first->LastChange);
    EXPECT_EQ(back.Items(1)->Description, QStringLiteral("Description")); // the read default differs
}

TEST(TRemoteServerAuthKeysList, ItemsWithoutAKeyAreDropped)
{
    TRemoteServerAuthKeysList keys;
    // Three entries fall away: one has no Key, one has a Key text that gives no usable key, and
    // one is not an Item. An unreadable date does not cost the entry its place; LastChange is just
    // 0.
    ReadList(keys, QStringLiteral("<L><Item><Description>no key</Description></Item>"
                                  "<Item><Key>empty</Key></Item><Other><Key>AQI=</Key></Other>"
                                  "<Item><Key>AQI=</Key><LastChange>garbage</LastChange></Item></L>"));
    ASSERT_EQ(keys.Count(), 1);
    // The byte count is given so that the comparison covers exactly two bytes.
    EXPECT_EQ(keys.Items(0)->Key, QByteArray("\x01\x02", 2));
    EXPECT_EQ(keys.Items(0)->LastChange, 0.0);
    EXPECT_EQ(keys.Items(0)->Description, QStringLiteral("Description"));
}

TEST(TAuthKeyUtils, KeysCompareByLengthAndEveryByte)
{
    // The keys are built with explicit lengths, because a zero byte would otherwise end the array
    // early.
    const QByteArray a("\x01\x02\x03", 3);
    // The rows with zero bytes matter most: an empty key differs from one zero byte, and two zero
    // bytes differ from one, so neither length nor content alone decides.
    const struct {
        QByteArray Key1;
        QByteArray Key2;
        bool Equal;
    } rows[] = {
        {QByteArray(), QByteArray(), true},
        {QByteArray(), QByteArray("\x00", 1), false},
        {a, a, true},
        {a, QByteArray("\x01\x02\x04", 3), false},
        {a, QByteArray("\x01\x02", 2), false},
        {QByteArray("\x00\x00", 2), QByteArray("\x00", 1), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TAuthKeyUtils::CompareKeys(row.Key1, row.Key2), row.Equal) << row.Key1.toHex().constData();
        // Swapping the arguments must give the same answer, which catches a comparison that runs
        // over the length of just one key.
        EXPECT_EQ(TAuthKeyUtils::CompareKeys(row.Key2, row.Key1), row.Equal);
    }
    const TArrayOfBytes list = {a, QByteArray("xyz")};
    EXPECT_TRUE(TAuthKeyUtils::CompareKeyLists(list, TArrayOfBytes{a, QByteArray("xyz")}));
    // Lists are compared position by position, so the same keys in another order are not equal.
    // Two empty lists are.
    EXPECT_FALSE(TAuthKeyUtils::CompareKeyLists(list, TArrayOfBytes{QByteArray("xyz"), a}));
    EXPECT_FALSE(TAuthKeyUtils::CompareKeyLists(list, TArrayOfBytes{a}));
    EXPECT_TRUE(TAuthKeyUtils::CompareKeyLists(TArrayOfBytes{}, TArrayOfBytes{}));
    EXPECT_TRUE(TAuthKeyUtils::FindKeyInList(QByteArray("xyz"), list));
    // A key is found only as a whole: "xy" is a prefix of the stored "xyz" and does not match.
    EXPECT_FALSE(TAuthKeyUtils::FindKeyInList(QByteArray("xy"), list));
    EXPECT_FALSE(TAuthKeyUtils::FindKeyInList(a, TArrayOfBytes{}));
}

// The first value fixes the hash function, the second the text encoding: in Latin-1 the same
// character would be the single byte E9 and give another digest.
TEST(TAuthKeyUtils, KeyDigestIsSha512OfTheUtf8Text)
{
    // FIPS 180-2, appendix C.1: SHA-512("abc").
    EXPECT_EQ(TAuthKeyUtils::KeyDigest(QStringLiteral("abc")).toHex(),
              QByteArray("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"));
    // The UTF-8 bytes C3 A9 of "\u00E9" (sha512sum of those two bytes).
    EXPECT_EQ(TAuthKeyUtils::KeyDigest(QStringLiteral("\u00E9")).toHex(),
              QByteArray("9e2ad28633f24451bd4f3c1cb20586a21a44c3aeedbdc01b9cc8fa72917ea7bd"
                         "689c82b8bf1fef89b911cf8cc46fa2c1ccc10087b2094fd4d3350ecd88526a2c"));
}
