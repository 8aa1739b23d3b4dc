// The customer serial numbers: the lookup rule under the option, copies that share nothing, the
// list file as libxml2 reads it, the merge on import, and readers that never see a list half
// replaced while the editor assigns it.
#include "procedure/CustomSerialNumbersDict.h"

#include "core/options/CalOptionsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/XmlLint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora::procedure {
namespace {

// Whole entries are compared with EXPECT_EQ in the tests below, so one expected entry covers the
// device name and the customer number together.
TCustomSerialNumberProp CustomSNTestEntry(const QString& ADeviceName, const QString& ACustom)
{
    TCustomSerialNumberProp entry;
    entry.SetDeviceName(ADeviceName);
    entry.SetCustomSerialNumber(ACustom);
    return entry;
}

// The failed assertion returns from this helper only: the test is marked as failed, but its body
// goes on. QFile closes on leaving the scope, so the content is on disk when an import opens the
// file by name.
void CustomSNTestWriteFile(const QString& AFileName, const QByteArray& AContent)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AContent);
}

// Each test runs against its own options object with customer numbers switched on. The global
// options pointer is borrowed for the length of a test and handed back in TearDown, before
// FOptions is destroyed.
class CustomSerialNumbersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The accessor is asked only when options are assigned; otherwise null is remembered and
        // TearDown puts that null back.
        FPrevious = core::IsCalOptionsAssigned() ? &core::CalOptions() : nullptr;
        core::SetCalOptions(&FOptions);
        FOptions.SetCustomSerialNumbersEnabled(true);
        // This check comes last on purpose: GoogleTest runs TearDown even after a fatal failure
        // here, and by now FPrevious holds what has to be restored.
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override { core::SetCalOptions(FPrevious); }
    QString Path(const QString& AName) const { return FDir.filePath(AName); }

    QTemporaryDir FDir;
    TCustomSerialNumbersDict FList;
    core::TCalOptions FOptions;
    core::TCalOptions* FPrevious = nullptr;
};

// --- lookup

TEST_F(CustomSerialNumbersTest, LookupAnswersOnlyEnabledExactNonEmptyEntries)
{
    FList.AddOrSetValue(QStringLiteral("ab12"), CustomSNTestEntry(QStringLiteral("Dev"), QStringLiteral("C-1")));
    // This key is present but its customer number is empty, which separates "no entry" from "entry
    // without a number" in the table below.
    FList.AddOrSetValue(QStringLiteral("777"), CustomSNTestEntry(QStringLiteral("Dev"), QString()));
    struct Case {
        bool Enabled;
        const char* Serial;
        const char* Expected;
        bool Has;
    };
    // A lookup that finds nothing answers the serial it was given, so Expected repeats Serial in
    // those rows. The row with a trailing space shows that keys are not trimmed.
    const Case cases[] = {
        {true, "ab12", "C-1", true},
        {false, "ab12", "ab12", false}, // option off gives the serial
        {true, "AB12", "AB12", false},  // keys are case-sensitive
        {true, "ab12 ", "ab12 ", false},
        {true, "777", "777", false},    // empty customer number: as no entry
        {true, "999", "999", false},
        {true, "", "", false},
    };
    for (const Case& c : cases) {
        // The global accessor reaches FOptions, which SetUp installed. Setting the switch for each
        // row keeps the rows independent of their order.
        core::CalOptions().SetCustomSerialNumbersEnabled(c.Enabled);
        const QString serial = QString::fromUtf8(c.Serial);
        EXPECT_EQ(FList.GetCustomSerialNumber(serial), QString::fromUtf8(c.Expected)) << c.Serial << c.Enabled;
        // The text alone cannot tell a miss from a customer number equal to the serial, so the
        // yes/no answer is checked beside it.
        EXPECT_EQ(FList.HasCustomSerialNumber(serial), c.Has) << c.Serial << c.Enabled;
    }
}

TEST_F(CustomSerialNumbersTest, AssignReplacesContentWithCopiesThatShareNothing)
{
    TCustomSerialNumbersDict source;
    source.AddOrSetValue(QStringLiteral("1"), CustomSNTestEntry(QStringLiteral("A"), QStringLiteral("C1")));
    source.AddOrSetValue(QStringLiteral("2"), CustomSNTestEntry(QStringLiteral("B"), QStringLiteral("C2")));
    FList.AddOrSetValue(QStringLiteral("old"), CustomSNTestEntry(QStringLiteral("X"), QStringLiteral("CX")));

    // The static form takes the source first and the target second; the member form further down
    // takes just the source. "old" has to vanish, since assigning replaces and does not merge.
    TCustomSerialNumbersDict::Assign(source, FList);
    // The source is changed and shortened after the copy. Had the lists shared entries, key 1
    // would now read C9 and key 2 would be gone from FList.
    source.AddOrSetValue(QStringLiteral("1"), CustomSNTestEntry(QStringLiteral("changed"), QStringLiteral("C9")));
    source.Remove(QStringLiteral("2"));

    EXPECT_EQ(FList.Count(), 2);
    EXPECT_FALSE(FList.ContainsKey(QStringLiteral("old")));
    EXPECT_EQ(FList.TryGetValue(QStringLiteral("1")), CustomSNTestEntry(QStringLiteral("A"), QStringLiteral("C1")));
    EXPECT_EQ(FList.TryGetValue(QStringLiteral("2")), CustomSNTestEntry(QStringLiteral("B"), QStringLiteral("C2")));
    // An assignment that emptied its target before reading the source would leave 0 entries here.
    FList.Assign(FList); // assigning a list to itself keeps it
    EXPECT_EQ(FList.Count(), 2);
}

// --- the list file

TEST_F(CustomSerialNumbersTest, ExportWritesTheSelectedKeysInListOrder)
{
    ASSERT_FALSE(testsupport::XmlLintPath().isEmpty()) << "xmllint is missing";
    FList.AddOrSetValue(QStringLiteral("123"), CustomSNTestEntry(QStringLiteral("Amp"), QStringLiteral("K-123")));
    FList.AddOrSetValue(QStringLiteral("456"), CustomSNTestEntry(QString(), QStringLiteral("K-456")));
    const QString file = Path(QStringLiteral("list.xml"));
    // The path fixes the root name, the list element and its version, so a change in any of them
    // makes the count 0.
    const QString prop = QStringLiteral("/Velmora/CustomSerialNumbersList[@Version='1']/CustomSNProp");
    // xmllint reads the file anew on each call, so the same lambda serves after every export. The
    // result is text, which is why counts are compared with "1" and not 1.
    auto count = [&](const QString& AXPath) {
        return testsupport::XmlLintString(file, QStringLiteral("count(%1)").arg(AXPath));
    };

    // 999 is no key: one entry.
    ASSERT_TRUE(FList.ExportXML({QStringLiteral("123"), QStringLiteral("999")}, file));
    ASSERT_TRUE(testsupport::XmlLintAccepts(file));
    EXPECT_EQ(count(prop), "1");
    EXPECT_EQ(testsupport::XmlLintString(file, prop + QStringLiteral("/MKSerialNumber")), "123");
    EXPECT_EQ(testsupport::XmlLintString(file, prop + QStringLiteral("/DeviceName")), "Amp");
    EXPECT_EQ(testsupport::XmlLintString(file, prop + QStringLiteral("/CustomSerialNumber")), "K-123");
    // The three elements in their order.
    EXPECT_EQ(count(prop + QStringLiteral("/MKSerialNumber[1][following-sibling::*[1][self::DeviceName]"
                                          "/following-sibling::*[1][self::CustomSerialNumber]]")),
              "1");
    // The declaration and the tab indentation are not visible to XPath, so they are checked on the
    // raw bytes.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    EXPECT_TRUE(text.startsWith("<?xml")) << text.constData();
    EXPECT_TRUE(text.contains("\n\t<CustomSerialNumbersList")) << text.constData();
    // The next export writes to the same path, so the reading handle is released first.
    raw.close();

    // A text given twice is written twice, in the selection's order; an empty device name is left out.
    ASSERT_TRUE(FList.ExportXML({QStringLiteral("456"), QStringLiteral("123"), QStringLiteral("456")}, file));
    // Two distinct keys give three elements, because the selection is walked entry by entry
    // without removing repeats.
    EXPECT_EQ(count(prop), "3");
    EXPECT_EQ(testsupport::XmlLintString(file, prop + QStringLiteral("[1]/MKSerialNumber")), "456");
    EXPECT_EQ(testsupport::XmlLintString(file, prop + QStringLiteral("[2]/MKSerialNumber")), "123");
    EXPECT_EQ(count(prop + QStringLiteral("[1]/DeviceName")), "0");

    // An empty selection writes every entry.
    ASSERT_TRUE(FList.ExportXML({}, file));
    EXPECT_EQ(count(prop), "2");
    EXPECT_EQ(count(prop + QStringLiteral("[MKSerialNumber='456']")), "1");

    // The folder "missing" does not exist; the export reports this by its result and neither
    // creates the folder nor throws.
    EXPECT_FALSE(FList.ExportXML({}, Path(QStringLiteral("missing/list.xml"))));
}

TEST_F(CustomSerialNumbersTest, ImportMergesAVersionOneListUnderAnyRoot)
{
    // Serial 1 stands in both lists with different numbers, and the version 2 list comes first. An
    // import that took the first list it met would store V2 in place of K-1.
    const QByteArray body =
        "<CustomSerialNumbersList Version=\"2\"><CustomSNProp><MKSerialNumber>1</MKSerialNumber>"
        "<CustomSerialNumber>V2</CustomSerialNumber></CustomSNProp></CustomSerialNumbersList>"
        "<CustomSerialNumbersList Version=\"1\">"
        "<CustomSNProp><MKSerialNumber>1</MKSerialNumber><DeviceName>Amp</DeviceName>"
        "<CustomSerialNumber>K-1</CustomSerialNumber></CustomSNProp>"
        "<customsnprop><MKSerialNumber>3</MKSerialNumber><CustomSerialNumber>K-3</CustomSerialNumber></customsnprop>"
        "<CustomSNProp><MKSerialNumber>kept</MKSerialNumber></CustomSNProp>"
        "</CustomSerialNumbersList>";
    const QString file = Path(QStringLiteral("other.xml"));
    CustomSNTestWriteFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Other>" + body + "</Other>");
    // One existing key is mentioned in the file and one is not, to show both sides of the merge.
    FList.AddOrSetValue(QStringLiteral("kept"), CustomSNTestEntry(QStringLiteral("Old"), QStringLiteral("K-old")));
    FList.AddOrSetValue(QStringLiteral("untouched"), CustomSNTestEntry(QStringLiteral("U"), QStringLiteral("K-u")));

    ASSERT_TRUE(FList.ImportXML(file));
    auto check = [&] {
        // The three are 1, kept and untouched. The lower-case element would have added 3 as a
        // fourth.
        EXPECT_EQ(FList.Count(), 3);
        EXPECT_EQ(FList.TryGetValue(QStringLiteral("1")), CustomSNTestEntry(QStringLiteral("Amp"), QStringLiteral("K-1")));
        EXPECT_FALSE(FList.ContainsKey(QStringLiteral("3"))); // only "CustomSNProp" exactly
        // Mentioned entries take the file's texts, empty ones included; others stay.
        EXPECT_EQ(FList.TryGetValue(QStringLiteral("kept")), CustomSNTestEntry(QString(), QString()));
        EXPECT_EQ(FList.TryGetValue(QStringLiteral("untouched")), CustomSNTestEntry(QStringLiteral("U"), QStringLiteral("K-u")));
    };
    check();
    // A second import changes nothing.
    ASSERT_TRUE(FList.ImportXML(file));
    check();
}

TEST_F(CustomSerialNumbersTest, ImportRefusesFilesWithoutAVersionOneList)
{
    // The refused files use the same serial 1, so content taken from them by mistake would
    // overwrite this entry and show up at the end.
    FList.AddOrSetValue(QStringLiteral("1"), CustomSNTestEntry(QStringLiteral("A"), QStringLiteral("K-1")));
    const QString v2 = Path(QStringLiteral("v2.xml"));
    CustomSNTestWriteFile(v2, "<Velmora><CustomSerialNumbersList Version=\"2\"><CustomSNProp>"
                              "<MKSerialNumber>1</MKSerialNumber><CustomSerialNumber>X</CustomSerialNumber>"
                              "</CustomSNProp></CustomSerialNumbersList></Velmora>");
    const QString none = Path(QStringLiteral("none.xml"));
    CustomSNTestWriteFile(none, "<Velmora><CustomSNProp><MKSerialNumber>1</MKSerialNumber></CustomSNProp></Velmora>");
    const QString broken = Path(QStringLiteral("broken.xml"));
    // Both elements stay open, so this is not well-formed XML, unlike the two files above, which
    // parse but hold no usable list.
    CustomSNTestWriteFile(broken, "<Velmora><CustomSerialNumbersList Version=\"1\">");

    // Files that cannot be opened or lack a version 1 list give false, a folder in place of a file
    // included. Malformed XML raises EXMLError instead, so callers have two ways of failing to
    // handle.
    EXPECT_FALSE(FList.ImportXML(v2));
    EXPECT_FALSE(FList.ImportXML(none));
    EXPECT_FALSE(FList.ImportXML(Path(QStringLiteral("absent.xml"))));
    EXPECT_FALSE(FList.ImportXML(FDir.path()));
    EXPECT_THROW(FList.ImportXML(broken), core::EXMLError);
    EXPECT_EQ(FList.Count(), 1);
    EXPECT_EQ(FList.TryGetValue(QStringLiteral("1")), CustomSNTestEntry(QStringLiteral("A"), QStringLiteral("K-1")));
}

TEST_F(CustomSerialNumbersTest, ExportedListImportsBackIntoAnEmptyList)
{
    // The export leaves out an empty device name, so the import has to turn the absent element
    // back into an empty text.
    FList.AddOrSetValue(QStringLiteral("123"), CustomSNTestEntry(QString(), QStringLiteral("K-123")));
    // The markup characters must be escaped on writing and restored on reading, and the umlaut
    // must survive the file's encoding.
    FList.AddOrSetValue(QStringLiteral("Ab/7"), CustomSNTestEntry(QStringLiteral("Brücke <2>"), QStringLiteral("K & 7")));
    const QString file = Path(QStringLiteral("round.xml"));
    ASSERT_TRUE(FList.ExportXML({}, file));
    TCustomSerialNumbersDict back;
    ASSERT_TRUE(back.ImportXML(file));
    EXPECT_EQ(back.Count(), 2);
    for (const QString& key : FList.Keys())
        EXPECT_EQ(back.TryGetValue(key), FList.TryGetValue(key)) << key.toStdString();
}

// --- threads

// Report threads read the program-wide list while the editor assigns it again and again: every
// lookup answers a customer number of one of the two lists, and every copy is one whole list.
TEST_F(CustomSerialNumbersTest, ReadersSeeWholeListsWhileTheEditorAssigns)
{
    // Both lists hold the same 64 keys and differ in the prefix, for example A-5 and B-5 for SN5.
    // A lookup that falls back to the serial therefore counts as bad at any moment.
    constexpr int KeyCount = 64;
    TCustomSerialNumbersDict lists[2];
    for (int i = 0; i < KeyCount; ++i) {
        const QString key = QStringLiteral("SN%1").arg(i);
        lists[0].AddOrSetValue(key, CustomSNTestEntry(QStringLiteral("D"), QStringLiteral("A-%1").arg(i)));
        lists[1].AddOrSetValue(key, CustomSNTestEntry(QStringLiteral("D"), QStringLiteral("B-%1").arg(i)));
    }
    const QString file = Path(QStringLiteral("b.xml"));
    ASSERT_TRUE(lists[1].ExportXML({}, file));
    TCustomSerialNumbersDict& global = CustomSerialNumbers();
    // The list is filled before the readers start; a lookup in an empty list would answer SN0 and
    // be counted as bad.
    global.Assign(lists[0]);

    std::atomic<bool> stop{false};
    std::atomic<int> badLookups{0}, partialCopies{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        // The reader number is captured by value, because the loop variable changes and ends while
        // the threads run.
        readers.emplace_back([&, r] {
            int i = r;
            while (!stop.load()) {
                const QString key = QStringLiteral("SN%1").arg(i % KeyCount);
                const QString got = global.GetCustomSerialNumber(key);
                if (got != QStringLiteral("A-%1").arg(i % KeyCount) && got != QStringLiteral("B-%1").arg(i % KeyCount))
                    ++badLookups;
                TCustomSerialNumbersDict copy;
                copy.Assign(global);
                // The first entry decides which list the copy should be; with "A-" the loop below
                // expects A-0 to A-63, and one B- entry among them marks a mixture.
                const QString first = copy.GetCustomSerialNumber(QStringLiteral("SN0")).left(2);
                bool whole = copy.Count() == KeyCount;
                for (int k = 0; whole && k < KeyCount; ++k)
                    whole = copy.GetCustomSerialNumber(QStringLiteral("SN%1").arg(k)) == first + QString::number(k);
                if (!whole)
                    ++partialCopies;
                ++i;
                // Counted after the copy has been checked, so the number stands for complete
                // rounds.
                ++reads;
            }
        });
    }
    // Even rounds assign the A list and odd ones the B list. Imports happen at rounds 0, 50 and so
    // on up to 350, each right after an A list, and replace all 64 entries with B. An import that
    // showed its entries one by one would give readers a mixture.
    for (int n = 0; n < 400; ++n) {
        global.Assign(lists[n % 2]);
        if (n % 50 == 0)
            global.ImportXML(file);
    }
    // The assignments may end before the readers have done much, so the test waits for 300
    // complete rounds before it stops them.
    while (reads.load() < 300)
        std::this_thread::yield();
    stop = true;
    // The threads use locals by reference and must end before those go away. Joining also makes
    // both counters final before they are checked.
    for (std::thread& t : readers)
        t.join();
    // This list is program-wide and outlives the test, so its entries must not reach the next one.
    global.Clear();
    EXPECT_EQ(badLookups.load(), 0);
    EXPECT_EQ(partialCopies.load(), 0);
}

} // namespace
} // namespace velmora::procedure
