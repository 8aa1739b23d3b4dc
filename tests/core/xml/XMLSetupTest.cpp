// The settings document: direction, the value-writing rule, navigation, attributes, typed values
// and the atomic file save.
#include "core/xml/XMLSetupUnit.h"

#include "core/runtime/DateTime.h"

#include <QDir>
#include <QFile>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include "support/QtPrinters.h"
#include "support/XmlLint.h"
#include "support/ChildTestProcess.h"

#include <gtest/gtest.h>

#include <cfloat>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

using namespace velmora::core;

namespace {

// Parses a document and returns what the settings object writes without formatting, with the
// declaration line removed and CR LF shown as "|".
QString WrittenFlat(TXMLSetup& ASetup)
{
    QString text;
    ASetup.SaveToString(text, false);
    // The declaration goes first because the removed text ends in CR LF. Were the line breaks
    // turned into "|" before this, the pattern would no longer match and the declaration would
    // stay in every compared string.
    text.remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    return text;
}

// The false argument makes a parse failure come back as a return value instead of an exception.
// EXPECT_TRUE then records it and the test runs on, so a bad literal shows up here first and in
// later checks as well. The returned reference is the object passed in.
TXMLSetup& Load(TXMLSetup& ASetup, const char* AXML)
{
    EXPECT_TRUE(ASetup.LoadFromString(QString::fromUtf8(AXML), false));
    return ASetup;
}

} // namespace

TEST(TXMLSetup, NewDocumentSavesDeclarationAndEmptyRootOnOneLine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.xml"));
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Root"), 1);
    // CreateXmlDocument alone puts the object into write mode, while a loaded document starts in
    // read mode. The round trip test further down relies on both: it calls UpdateXML straight
    // after each without setting the direction.
    EXPECT_TRUE(setup.Write());
    setup.SaveToFile(file, true);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is opened without the Text flag, so the CR LF pairs are compared byte for byte.
    // Although SaveToFile gets true here, the childless root keeps its start and end tag together
    // on one line.
    EXPECT_EQ(f.readAll(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root></Root>\r\n"));
}

TEST(TXMLSetup, ValueWritingRuleStoresOnlyWhatDiffersFromTheDefault)
{
    TXMLSetup setup;
    Load(setup, "<R><A>old</A><B>x</B></R>");
    setup.SetWrite(true);
    PVzNode root = setup.StartNode();
    // Three outcomes of the rule: A exists and gets its default, so the element is removed; "b"
    // finds B without regard to case and replaces its text, keeping the name B; C does not exist
    // and gets its default, so nothing is created. A null result means that no element holds the
    // value.
    EXPECT_EQ(setup.WriteString(root, QStringLiteral("A"), QStringLiteral("d"), QStringLiteral("d")), nullptr);
    EXPECT_NE(setup.WriteString(root, QStringLiteral("b"), QStringLiteral("new"), QStringLiteral("d")), nullptr);
    EXPECT_EQ(setup.WriteString(root, QStringLiteral("C"), QStringLiteral("d"), QStringLiteral("d")), nullptr);
    EXPECT_EQ(WrittenFlat(setup), QStringLiteral("<R>|<B>new</B>|</R>|"));

    // With default writing on, the call that returned null for C above now creates the element.
    setup.SetWriteDefault(true);
    setup.WriteString(root, QStringLiteral("C"), QStringLiteral("d"), QStringLiteral("d"));
    EXPECT_EQ(WrittenFlat(setup), QStringLiteral("<R>|<B>new</B>|<C>d</C>|</R>|"));

    // Without the search every write appends.
    setup.SetSearchForExistingNodes(false);
    setup.WriteString(root, QStringLiteral("D"), QStringLiteral("1"), QStringLiteral(""));
    setup.WriteString(root, QStringLiteral("D"), QStringLiteral("1"), QStringLiteral(""));
    // B and C from before plus two separate D elements make four. With the search still on, the
    // second write would have found the first D and the count would be 3.
    EXPECT_EQ(setup.GetChildCount(root), 4);
}

TEST(TXMLSetup, ReadStartsFromTheDefault)
{
    TXMLSetup setup;
    Load(setup, "<R><Empty/><Text>t</Text></R>");
    QString value = QStringLiteral("unchanged");
    // An element that is present but empty counts as a value for strings, so the default is not
    // used. Only a missing element or a null parent leads to it, and in each case the earlier
    // content of the variable is overwritten.
    setup.ReadString(setup.StartNode(), QStringLiteral("Empty"), value, QStringLiteral("def"));
    EXPECT_EQ(value, QString()); // an element without text gives empty text
    setup.ReadString(setup.StartNode(), QStringLiteral("Missing"), value, QStringLiteral("def"));
    EXPECT_EQ(value, QStringLiteral("def"));
    setup.ReadString(nullptr, QStringLiteral("Text"), value, QStringLiteral("def2"));
    EXPECT_EQ(value, QStringLiteral("def2"));
    std::int32_t number = 7;
    // For a number the same empty element behaves differently: empty text cannot be converted, so
    // the default 3 is stored, not the 7 the variable held.
    setup.ReadInteger(setup.StartNode(), QStringLiteral("Empty"), number, 3);
    EXPECT_EQ(number, 3);
}

TEST(TXMLSetup, NavigationByNameAndIndexAttribute)
{
    TXMLSetup setup;
    Load(setup, "<R><Main/><Item ID=\"A\"/><Item id=\"b\" Kind=\"x\"/></R>");
    PVzNode root = setup.StartNode();
    // FindNode ignores case in element names, but FindIndexNode does not: "item" finds nothing
    // below, while "Item" does. Attribute names and values are compared without case there, so id
    // "a" matches ID="A".
    EXPECT_NE(setup.FindNode(root, QStringLiteral("main")), nullptr);
    EXPECT_EQ(setup.FindIndexNode(root, QStringLiteral("item"), QStringLiteral("ID"), QStringLiteral("a")), nullptr);
    EXPECT_NE(setup.FindIndexNode(root, QStringLiteral("Item"), QStringLiteral("id"), QStringLiteral("a")), nullptr);
    // Both attribute pairs have to match. The first Item has no Kind, so the result is the child
    // at index 2, whose id "b" and Kind "x" equal "B" and "X" apart from case.
    EXPECT_EQ(setup.FindIndexNode2(root, QStringLiteral("Item"), QStringLiteral("ID"), QStringLiteral("B"),
                                   QStringLiteral("Kind"), QStringLiteral("X")),
              setup.GetChild(root, 2));
    // The element found has Kind "x" but id "b", not "z". So the pair with "z" is not a condition
    // the element must meet, while the missing Kind rules out the first Item.
    EXPECT_EQ(setup.FindNodeWithWithoutAttr(root, QStringLiteral("Item"), QStringLiteral("ID"), QStringLiteral("z"),
                                            QStringLiteral("Kind"), QStringLiteral("x")),
              setup.GetChild(root, 2));

    // Read mode: a missing step gives nothing and creates nothing.
    EXPECT_EQ(setup.GetNode(QStringLiteral("Main/Sub/Leaf"), false), nullptr);
    EXPECT_EQ(setup.GetChildCount(setup.FindNode(root, QStringLiteral("Main"))), 0);
    // Write mode creates the path.
    PVzNode leaf = setup.GetNode(QStringLiteral("Main/Sub/Leaf"), true);
    // The path begins below the root element, with "Main" and not "R". Main is already there, so
    // only Sub and Leaf are added. The assertion ends the test on null because the next line uses
    // the node.
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(setup.GetNodeName(leaf), QStringLiteral("Leaf"));
    EXPECT_EQ(setup.GetNode(QStringLiteral("Main/Sub/Leaf"), false), leaf);

    // UpdateIndexNode is a pure search in read mode and a search with creation in write mode. No
    // Item has the ID "C", so the same call first gives null and then a new element that already
    // carries the attribute it was looked up by.
    setup.SetWrite(false);
    EXPECT_EQ(setup.UpdateIndexNode(root, QStringLiteral("Item"), QStringLiteral("ID"), QStringLiteral("C")), nullptr);
    setup.SetWrite(true);
    PVzNode created = setup.UpdateIndexNode(root, QStringLiteral("Item"), QStringLiteral("ID"), QStringLiteral("C"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(setup.ReadNodePropStr(created, QStringLiteral("id"), QString()), QStringLiteral("C"));
}

TEST(TXMLSetup, DeletingAndEmptyGroups)
{
    TXMLSetup setup;
    Load(setup, "<R><a/><B/><A/><G x=\"1\"><V>1</V></G></R>");
    PVzNode root = setup.StartNode();
    // One call removes both "a" and "A", since case is ignored. The result tells whether something
    // was removed, hence false the second time. Unlike CheckNodeForDelete below, this works
    // without write mode being switched on.
    EXPECT_TRUE(setup.DeleteAllNodes(root, QStringLiteral("a")));
    EXPECT_FALSE(setup.DeleteAllNodes(root, QStringLiteral("a")));
    EXPECT_EQ(WrittenFlat(setup), QStringLiteral("<R>|<B></B>|<G x=\"1\">|<V>1</V>|</G>|</R>|"));

    PVzNode group = setup.FindNode(root, QStringLiteral("G"));
    setup.SetWrite(false);
    EXPECT_FALSE(setup.CheckNodeForDelete(group)); // read mode deletes nothing
    setup.SetWrite(true);
    EXPECT_FALSE(setup.CheckNodeForDelete(group)); // still has a child element
    // V held "1"; writing "0" with the default "0" removes it. That takes away the last child
    // element of G, which is what lets the next check delete the group.
    setup.WriteString(group, QStringLiteral("V"), QStringLiteral("0"), QStringLiteral("0"));
    // The node pointer is passed by reference and set to null on deletion, so the caller keeps no
    // pointer to the removed element. After a refused deletion, as in the two calls above, it is
    // still valid.
    EXPECT_TRUE(setup.CheckNodeForDelete(group)); // attributes do not save it
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(WrittenFlat(setup), QStringLiteral("<R>|<B></B>|</R>|"));
}

TEST(TXMLSetup, AttributesAndTheirConversions)
{
    TXMLSetup setup;
    Load(setup, "<R a=\"12\" d=\"1,5\" b=\"yes\" t=\"TRUE\" i=\"2147483647\" j=\"x\"/>");
    PVzNode root = setup.StartNode();
    EXPECT_EQ(setup.GetAttrInteger(root, QStringLiteral("A")), 12);
    EXPECT_DOUBLE_EQ(setup.GetAttrDouble(root, QStringLiteral("d")), 1.5);
    // GetAttrBoolean raises on a text that is no boolean instead of picking a value. "TRUE" is
    // accepted in capitals, and GetAttrDouble above takes the comma in "1,5" as the decimal
    // separator.
    EXPECT_THROW(setup.GetAttrBoolean(root, QStringLiteral("b")), EXMLError);
    EXPECT_TRUE(setup.GetAttrBoolean(root, QStringLiteral("t")));
    // The direct getters treat a missing attribute differently: the integer conversion raises
    // EConvertError, while plain GetAttr returns a null value that the caller can test.
    EXPECT_THROW(setup.GetAttrInteger(root, QStringLiteral("missing")), EConvertError);
    EXPECT_TRUE(setup.GetAttr(root, QStringLiteral("missing")).isNull());
    EXPECT_EQ(setup.ReadNodePropInt(root, QStringLiteral("j"), 5), 5);
    EXPECT_TRUE(setup.ReadNodePropBoolean(root, QStringLiteral("t"), false));
    // An unreadable boolean attribute reads as false even though the default passed is true.
    // ReadNodePropInt above differs: "x" gives its default 5.
    EXPECT_FALSE(setup.ReadNodePropBoolean(root, QStringLiteral("b"), true));
    std::int32_t index = 0;
    // The value 2147483647 is reported as no index although it is a valid integer, just like the
    // text "x". After both calls the variable holds 2147483647 and not its initial 0, so a caller
    // has to look at the result before using it.
    EXPECT_FALSE(setup.GetIndexAttr(root, index, QStringLiteral("i")));
    EXPECT_FALSE(setup.GetIndexAttr(root, index, QStringLiteral("j")));
    EXPECT_EQ(index, 2147483647);
    EXPECT_TRUE(setup.GetIndexAttr(root, index, QStringLiteral("a")));
    EXPECT_EQ(index, 12);

    // SetAttr has a form for each value type: the double becomes "0.1", the integer "13" and the
    // boolean "True". Writing "a" replaces the existing 12, and the reads use other capitals to
    // show that attribute names ignore case here too.
    setup.SetAttr(root, QStringLiteral("F"), 0.1);
    setup.SetAttr(root, QStringLiteral("a"), 13);
    setup.SetAttr(root, QStringLiteral("Flag"), true);
    EXPECT_EQ(setup.ReadNodePropStr(root, QStringLiteral("f"), QString()), QStringLiteral("0.1"));
    EXPECT_EQ(setup.ReadNodePropStr(root, QStringLiteral("A"), QString()), QStringLiteral("13"));
    EXPECT_EQ(setup.ReadNodePropStr(root, QStringLiteral("flag"), QString()), QStringLiteral("True"));
}

TEST(TXMLSetup, LoadFailuresCarryTheParserMessage)
{
    TXMLSetup setup;
    // The same empty input is reported in two ways, chosen by the second argument: false returns a
    // failure, true raises EXMLError.
    EXPECT_FALSE(setup.LoadFromString(QString(), false));
    EXPECT_THROW(setup.LoadFromString(QString(), true), EXMLError);
    try {
        // A second root element makes the text ill-formed. The message has to carry both the fixed
        // prefix and the position, so a user can find the spot in the settings file.
        setup.LoadFromString(QStringLiteral("<a></a><b></b>"), true);
        FAIL();
    } catch (const EXMLError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("XML parse error: "))) << qPrintable(e.Message());
        EXPECT_TRUE(e.Message().contains(QStringLiteral("(line: 1, column: "))) << qPrintable(e.Message());
    }
    // A failed load leaves no document open, so callers can test IsDocumentOpened instead of
    // remembering how the load ended.
    EXPECT_FALSE(setup.IsDocumentOpened());

    QByteArray empty;
    QBuffer buffer(&empty);
    buffer.open(QIODevice::ReadOnly);
    // Loading from a stream reports failure by its result, and GetParseError then holds the
    // reason. An empty stream counts as a parse failure with a message, not as an empty document.
    EXPECT_FALSE(setup.LoadFromStream(&buffer));
    EXPECT_FALSE(setup.GetParseError().Msg.isEmpty());

    QTemporaryDir dir;
    // A file that cannot be opened raises EStreamError, not EXMLError, so callers can tell a
    // missing file from a damaged one.
    EXPECT_THROW(setup.LoadXMLDocument(dir.filePath(QStringLiteral("none.xml"))), EStreamError);
}

TEST(TXMLSetup, PatchNodeMergesAndRemovesEmptyLeaves)
{
    TXMLSetup source;
    Load(source, "<S><A>1</A><G><B>2</B></G><Old/><I ID=\"k\"><V>3</V></I></S>");
    TXMLSetup dest;
    Load(dest, "<D><Old>x</Old><Keep>y</Keep><I ID=\"K\"><V>0</V><W>9</W></I></D>");
    dest.SetWrite(true);
    dest.PatchNode(dest.StartNode(), source.StartNode());
    EXPECT_EQ(WrittenFlat(dest), QStringLiteral("<D>|<Keep>y</Keep>|<I ID=\"k\">|<V>3</V>|<W>9</W>|</I>|"
                                                "<A>1</A>|<G>|<B>2</B>|</G>|</D>|"));
}

// ---------------------------------------------------------------------------------------------
// Typed values

namespace {

// Models a settings class whose single UpdateXML both loads and saves. The initial values here
// match the defaults passed in UpdateXML, so a fresh object writes no element for those fields;
// changing one without the other breaks the defaults test.
struct TSample {
    bool Flag = false;
    std::int32_t Count = 0;
    std::uint32_t Mask = 0;
    std::int16_t Small = 0;
    std::uint16_t Word = 0;
    std::int64_t Big = 0;
    std::uint8_t Mode = 0;
    QChar Letter = QLatin1Char('a');
    float Gain = 1.0f;
    double Offset = 0.0;
    TColor Colour = 0;
    QUuid Id;
    TDateTime When = 0;
    QString Name;
    std::int32_t Values[3] = {0, 0, 0};
    double Factors[2] = {0, 0};
    QString Labels[3];
    QStringList Lines;
    TFont Font;

    // The document's direction decides whether each Update call stores the field or fills it. In
    // write mode UpdateNode creates the Sample group if needed; in read mode it only searches.
    void UpdateXML(TXMLSetup& ASetup, PVzNode ANode)
    {
        static const QStringList modes = {QStringLiteral("Off"), QStringLiteral("Slow"), QStringLiteral("Fast")};
        PVzNode group = ASetup.UpdateNode(ANode, QStringLiteral("Sample"));
        ASetup.UpdateBoolean(group, QStringLiteral("Flag"), Flag, false);
        ASetup.UpdateInteger(group, QStringLiteral("Count"), Count, 0);
        ASetup.UpdateCardinal(group, QStringLiteral("Mask"), Mask, 0);
        ASetup.UpdateSmallInt(group, QStringLiteral("Small"), Small, 0);
        ASetup.UpdateWord(group, QStringLiteral("Word"), Word, 0);
        ASetup.UpdateInt64(group, QStringLiteral("Big"), Big, 0);
        // Mode is stored as the name at its position in the table, so 2 becomes "Fast". Reordering
        // the table would change the meaning of saved files, whereas adding names at the end would
        // not.
        ASetup.UpdateByte(group, QStringLiteral("Mode"), Mode, 0, modes);
        ASetup.UpdateChar(group, QStringLiteral("Letter"), Letter, QLatin1Char('a'));
        ASetup.UpdateSingle(group, QStringLiteral("Gain"), Gain, 1.0f);
        ASetup.UpdateDouble(group, QStringLiteral("Offset"), Offset, 0.0);
        ASetup.UpdateColor(group, QStringLiteral("Colour"), Colour, 0);
        ASetup.UpdateGUID(group, QStringLiteral("Id"), Id, QUuid());
        // Date-times and the arrays below take no default, so they are written even when they hold
        // only zeros or empty strings. That keeps the Sample group alive in the defaults test.
        ASetup.UpdateDateTime(group, QStringLiteral("When"), When);
        ASetup.UpdateString(group, QStringLiteral("Name"), Name, QString());
        ASetup.UpdateIntegerArray(group, QStringLiteral("Values"), Values, 3);
        ASetup.UpdateDoubleArray(group, QStringLiteral("Factors"), Factors, 2);
        // The direction is chosen by hand for this array. Both branches must use the same element
        // name and the same count, or what is saved will not be found again.
        if (ASetup.Write())
            ASetup.WriteStringArray(group, QStringLiteral("Labels"), Labels, 3);
        else
            ASetup.ReadStringArray(group, QStringLiteral("Labels"), Labels, 3);
        ASetup.UpdateStringList(group, QStringLiteral("Lines"), Lines);
        ASetup.UpdateFont(group, QStringLiteral("Font"), Font);
        // Has to come last: in write mode it removes the group if no field left an element in it,
        // and sets the pointer to null. Called earlier, it could remove a group that later fields
        // still want to write into. In read mode it does nothing.
        ASetup.CheckNodeForDelete(group);
    }
};

} // namespace

TEST(TXMLSetupValues, SettingsClassRoundTripRestoresEveryField)
{
    TSample out;
    out.Flag = true;
    out.Count = -42;
    // 4000000000 is above the largest signed 32-bit value, 2147483647, so a path through a signed
    // integer would show. The next values likewise sit at the ends of the 16-bit and 64-bit
    // ranges.
    out.Mask = 4000000000u;
    out.Small = -32768;
    out.Word = 65535;
    out.Big = std::numeric_limits<std::int64_t>::min();
    out.Mode = 2;
    out.Letter = QChar(0x00E9);
    out.Gain = 0.1f;
    out.Offset = -1.25e-7;
    out.Colour = 0x00336699;
    out.Id = QUuid::createUuid();
    // The milliseconds are zero on purpose: the stored text ends at whole seconds, so any fraction
    // would be lost and the exact comparison below would fail.
    out.When = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    // The ampersand, the angle brackets and the quotes have a meaning in XML and must survive as
    // plain text, and the umlaut takes more than one byte in UTF-8.
    out.Name = QStringLiteral("Äpfel & <Birnen> \"quoted\"");
    out.Values[0] = 1;
    out.Values[1] = -2;
    out.Values[2] = 2147483647;
    out.Factors[0] = 1e300;
    out.Factors[1] = std::numeric_limits<double>::infinity();
    // The semicolon is also the array separator, so this entry forces the escaped form for the
    // whole array. The backslashes of the next entry then have to be doubled and undone again on
    // reading.
    out.Labels[0] = QStringLiteral("a;b");
    out.Labels[1] = QStringLiteral("C:\\dir\\");
    out.Labels[2] = QString();
    // The empty line in the middle must come back as an entry of its own; dropping it would shift
    // "three" to position 1.
    out.Lines = {QStringLiteral("one"), QStringLiteral(""), QStringLiteral("three")};
    out.Font.Name = QStringLiteral("Tahoma");
    out.Font.Size = 11;
    out.Font.Style.Include(fsBold).Include(fsUnderline);

    // Only these bytes pass from the writer to the reader. The writing object ends with the inner
    // block, so nothing can be read back from its memory.
    QByteArray xml;
    {
        TXMLSetup setup;
        setup.CreateXmlDocument(QStringLiteral("Velmora"), 1);
        out.UpdateXML(setup, setup.StartNode());
        setup.SaveToString(xml, true);
    }
    TSample in;
    TXMLSetup setup;
    ASSERT_TRUE(setup.LoadFromString(xml, false));
    in.UpdateXML(setup, setup.StartNode());

    EXPECT_EQ(in.Flag, out.Flag);
    EXPECT_EQ(in.Count, out.Count);
    EXPECT_EQ(in.Mask, out.Mask);
    EXPECT_EQ(in.Small, out.Small);
    EXPECT_EQ(in.Word, out.Word);
    EXPECT_EQ(in.Big, out.Big);
    EXPECT_EQ(in.Mode, out.Mode);
    EXPECT_EQ(in.Letter, out.Letter);
    // Exact comparison works for the single although the text has only 15 digits: nine significant
    // digits are enough to identify any float.
    EXPECT_EQ(in.Gain, out.Gain);
    EXPECT_EQ(in.Offset, out.Offset);
    EXPECT_EQ(in.Colour, out.Colour);
    EXPECT_EQ(in.Id, out.Id);
    EXPECT_EQ(in.When, out.When);
    EXPECT_EQ(in.Name, out.Name);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in.Values[i], out.Values[i]) << i;
        EXPECT_EQ(in.Labels[i], out.Labels[i]) << i;
    }
    EXPECT_EQ(in.Factors[0], out.Factors[0]);
    EXPECT_TRUE(std::isinf(in.Factors[1]));
    EXPECT_EQ(in.Lines, out.Lines);
    EXPECT_EQ(in.Font.Name, out.Font.Name);
    EXPECT_EQ(in.Font.Size, out.Font.Size);
    EXPECT_EQ(in.Font.Style, out.Font.Style);
}

TEST(TXMLSetupValues, DefaultsLeaveNoElementAndRemoveOldOnes)
{
    TXMLSetup setup;
    Load(setup, "<Velmora><Sample><Count>5</Count><Unknown>keep</Unknown></Sample></Velmora>");
    setup.SetWrite(true);
    TSample defaults;
    defaults.UpdateXML(setup, setup.StartNode());
    // Count is removed because 0 is its default, while Unknown stays since UpdateXML never names
    // it. When shows day zero of the date scale. Each array text starts with its entry count, so
    // three empty labels give "3;;;". Lines is empty and writes nothing, whereas Font leaves an
    // empty element. New elements follow the surviving one.
    EXPECT_EQ(WrittenFlat(setup), QStringLiteral("<Velmora>|<Sample>|<Unknown>keep</Unknown>|<When>1899-12-30</When>|<Values>3;0;0;0</Values>|"
                                                 "<Factors>2;0;0</Factors>|<Labels>3;;;</Labels>|<Font></Font>|</Sample>|</Velmora>|"));
    // Values without a default (date-times, arrays) are always written. Without the untouched
    // element and such values the empty group disappears:
    // a class of plain values shows it.
    TXMLSetup plain;
    Load(plain, "<R><G><Count>5</Count></G></R>");
    plain.SetWrite(true);
    PVzNode group = plain.UpdateNode(plain.StartNode(), QStringLiteral("G"));
    std::int32_t count = 0;
    // Writing 0 against the default 0 removes Count, so G has no child element left and the
    // following check removes G as well.
    plain.UpdateInteger(group, QStringLiteral("Count"), count, 0);
    plain.CheckNodeForDelete(group);
    EXPECT_EQ(WrittenFlat(plain), QStringLiteral("<R></R>|"));
}

namespace {

// One row of the table below. Write must store its value in an element named V, because the loop
// looks up that name afterwards.
struct TTextCase {
    const char* Name;
    std::function<void(TXMLSetup&, PVzNode)> Write;
    const char* Expected; // the element's text, nullptr = no element written
};

} // namespace

TEST(TXMLSetupValues, WrittenTexts)
{
    // Doubles have up to 15 significant digits and switch to an exponent without plus sign or
    // padding: 0.0001 stays plain, 0.00001 becomes "1E-5". A value close enough to its default
    // counts as equal, as 0.1 does against 0.1+1e-14. NAN matches a NAN default although the two
    // never compare equal in C++. The single 0.1f is widened first, hence "0.100000001490116".
    const TTextCase cases[] = {
        {"double 1E15", [](TXMLSetup& s, PVzNode n) { s.WriteDouble(n, QStringLiteral("V"), 1e15, 0); }, "1E15"},
        {"double 0.0001", [](TXMLSetup& s, PVzNode n) { s.WriteDouble(n, QStringLiteral("V"), 0.0001, 0); }, "0.0001"},
        {"double 1E-5", [](TXMLSetup& s, PVzNode n) { s.WriteDouble(n, QStringLiteral("V"), 0.00001, 0); }, "1E-5"},
        {"double 0.1 vs default 0.1+1e-14",
         [](TXMLSetup& s, PVzNode n) { s.WriteDouble(n, QStringLiteral("V"), 0.1, 0.1 + 1e-14); }, nullptr},
        {"double 0.1", [](TXMLSetup& s, PVzNode n) { s.WriteDouble(n, QStringLiteral("V"), 0.1, 0); }, "0.1"},
        {"double NAN",
         [](TXMLSetup& s, PVzNode n) { s.WriteDouble(n, QStringLiteral("V"), std::nan(""), 0); }, "NAN"},
        {"double NAN equals NAN default",
         [](TXMLSetup& s, PVzNode n) { s.WriteDouble(n, QStringLiteral("V"), std::nan(""), std::nan("")); }, nullptr},
        {"double -INF",
         [](TXMLSetup& s, PVzNode n) {
             s.WriteDouble(n, QStringLiteral("V"), -std::numeric_limits<double>::infinity(), 0);
         },
         "-INF"},
        {"single within tolerance",
         [](TXMLSetup& s, PVzNode n) { s.WriteSingle(n, QStringLiteral("V"), 1.0f, 1.00005f); }, nullptr},
        {"single widened", [](TXMLSetup& s, PVzNode n) { s.WriteSingle(n, QStringLiteral("V"), 0.1f, 0); },
         "0.100000001490116"},
        {"colour red", [](TXMLSetup& s, PVzNode n) { s.WriteColor(n, QStringLiteral("V"), 255, 0); }, "#FF0000"},
        {"integer array",
         [](TXMLSetup& s, PVzNode n) {
             // The entry count comes first, so the text has one number more than the array: "3"
             // followed by 1, 2 and 3.
             const std::int32_t a[] = {1, 2, 3};
             s.WriteIntegerArray(n, QStringLiteral("V"), a, 3);
         },
         "3;1;2;3"},
        {"bool array",
         [](TXMLSetup& s, PVzNode n) {
             // Inside an array booleans are 1 and 0, while a boolean with an element of its own is
             // written as "True".
             const bool a[] = {true, false};
             s.WriteBoolArray(n, QStringLiteral("V"), a, 2);
         },
         "2;1;0"},
        {"string array without semicolons unchanged",
         [](TXMLSetup& s, PVzNode n) {
             // No entry contains a semicolon, so the plain form is used and backslashes are stored
             // as they are. The backslash just before the separator in "C:\x\;b" is therefore part
             // of the path, not an escape.
             const QString a[] = {QStringLiteral("C:\\x\\"), QStringLiteral("b")};
             s.WriteStringArray(n, QStringLiteral("V"), a, 2);
         },
         "2;C:\\x\\;b"},
        {"string array with a semicolon escaped",
         [](TXMLSetup& s, PVzNode n) {
             // A single semicolon in any entry switches the whole array to the escaped form,
             // marked by a backslash before the count. "a;b" becomes "a\;b" and a lone backslash
             // becomes two, which gives "\2;a\;b;\\".
             const QString a[] = {QStringLiteral("a;b"), QStringLiteral("\\")};
             s.WriteStringArray(n, QStringLiteral("V"), a, 2);
         },
         "\\2;a\\;b;\\\\"},
        {"date at midnight",
         [](TXMLSetup& s, PVzNode n) { s.WriteDateTime(n, QStringLiteral("V"), EncodeDate(2024, 3, 5)); },
         "2024-03-05"},
        {"date and time",
         [](TXMLSetup& s, PVzNode n) {
             // The 400 milliseconds are dropped, and a time of midnight is left out altogether, as
             // in the case above.
             s.WriteDateTime(n, QStringLiteral("V"), EncodeDateTime(2024, 3, 5, 14, 7, 9, 400));
         },
         "2024-03-05 14:07:09"},
        {"enumeration beyond the table",
         [](TXMLSetup& s, PVzNode n) {
             // Five has no name in a table of three, so the number itself is written and the value
             // is not lost.
             s.WriteByte(n, QStringLiteral("V"), 5, 0,
                         QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
         },
         "5"},
        {"boolean", [](TXMLSetup& s, PVzNode n) { s.WriteBoolean(n, QStringLiteral("V"), true, false); }, "True"},
        {"guid",
         [](TXMLSetup& s, PVzNode n) {
             // Lower-case input comes out in capitals with braces, the one form GUIDs are written
             // in.
             s.WriteGUID(n, QStringLiteral("V"), QUuid(QStringLiteral("{6b29fc40-ca47-1067-b31d-00dd010662da}")),
                         QUuid());
         },
         "{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
    };
    for (const TTextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXMLSetup setup;
        // V exists before each case, so a null lookup afterwards proves that the write removed the
        // element and not merely that it created none. A new object per case keeps one write from
        // affecting the next.
        Load(setup, "<R><V>old</V></R>");
        setup.SetWrite(true);
        c.Write(setup, setup.StartNode());
        PVzNode node = setup.FindNode(setup.StartNode(), QStringLiteral("V"));
        if (!c.Expected) {
            EXPECT_EQ(node, nullptr);
        } else {
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(setup.GetNodeText(node), QString::fromUtf8(c.Expected));
        }
    }
}

TEST(TXMLSetupValues, ReadTexts)
{
    TXMLSetup setup;
    Load(setup, "<R><C>1,5</C><P>1.5</P><I>INF</I><N>NAN</N><X>abc</X><Huge>1.79769313486232E308</Huge>"
                "<Over>1E400</Over><Yes>yes</Yes><T>TRUE</T><Two>2</Two><Red>#ff0000</Red><Word>red</Word>"
                "<Bad>#GG0000</Bad><E>sLOW</E><D>2024-03-05 14:07:09</D><ND>05.03.2024</ND>"
                "<A>2;7;8</A><S>4;1;x;3;4</S><Esc>\\2;a\\;b;c</Esc></R>");
    PVzNode r = setup.StartNode();
    double d = 0;
    setup.ReadDouble(r, QStringLiteral("C"), d, -1);
    EXPECT_EQ(d, 1.5);
    setup.ReadDouble(r, QStringLiteral("P"), d, -1);
    EXPECT_EQ(d, 1.5);
    setup.ReadDouble(r, QStringLiteral("I"), d, -1);
    EXPECT_TRUE(std::isinf(d) && d > 0);
    setup.ReadDouble(r, QStringLiteral("N"), d, -1);
    EXPECT_TRUE(std::isnan(d));
    setup.ReadDouble(r, QStringLiteral("X"), d, -1);
    EXPECT_EQ(d, -1);
    // This is the largest double rounded to 15 digits, which lies slightly above the real maximum.
    // It is brought back to the maximum, so a saved limit reads as itself; 1E400 below is held at
    // the same limit.
    setup.ReadDouble(r, QStringLiteral("Huge"), d, -1);
    EXPECT_EQ(d, std::numeric_limits<double>::max());
    setup.ReadDouble(r, QStringLiteral("Over"), d, -1);
    EXPECT_EQ(d, std::numeric_limits<double>::max());

    bool b = false;
    // "yes" is not understood and gives the default false. "2" further down is a number other than
    // zero and reads as true, though the default there is false as well.
    setup.ReadBoolean(r, QStringLiteral("Yes"), b, false);
    EXPECT_FALSE(b);
    setup.ReadBoolean(r, QStringLiteral("T"), b, false);
    EXPECT_TRUE(b);
    b = false;
    setup.ReadBoolean(r, QStringLiteral("Two"), b, false);
    EXPECT_TRUE(b);

    // Reading an element already found gives what reading it by name gives, for every text above.
    for (std::int32_t i = 0; i < setup.GetChildCount(r); ++i) {
        const PVzNode child = setup.GetChild(r, i);
        SCOPED_TRACE(child->Name.constData());
        double byName = 0;
        double found = 0;
        setup.ReadDouble(r, setup.GetNodeName(child), byName, -1);
        setup.ReadDoubleOf(child, found, -1);
        // The bytes are compared because NAN is unequal to itself, so an ordinary comparison would
        // fail for the N element.
        EXPECT_EQ(std::memcmp(&byName, &found, sizeof found), 0) << byName << " " << found;
        // The two variables start with opposite values, so calls that stored nothing would leave
        // them different and fail the check.
        bool truthByName = false;
        bool truthFound = true;
        setup.ReadBooleanOf(child, truthFound, true);
        setup.ReadBoolean(r, setup.GetNodeName(child), truthByName, true);
        EXPECT_EQ(truthFound, truthByName);
    }
    setup.ReadDoubleOf(nullptr, d, -2);
    EXPECT_EQ(d, -2);
    setup.ReadBooleanOf(nullptr, b, false);
    EXPECT_FALSE(b);

    TColor colour = 0;
    // The hexadecimal digits may be small letters, and red sits in the low byte, hence 255. Colour
    // names and invalid digits give the default; 7 and 8 differ so that the last check cannot pass
    // on a value left over from the one before.
    setup.ReadColor(r, QStringLiteral("Red"), colour, 7);
    EXPECT_EQ(colour, 255);
    setup.ReadColor(r, QStringLiteral("Word"), colour, 7);
    EXPECT_EQ(colour, 7);
    setup.ReadColor(r, QStringLiteral("Bad"), colour, 8);
    EXPECT_EQ(colour, 8);

    std::uint8_t mode = 0;
    // "sLOW" is matched to "Slow" without regard to case, which gives its position 1.
    setup.ReadByte(r, QStringLiteral("E"), mode, 0, QStringList{QStringLiteral("Off"), QStringLiteral("Slow")});
    EXPECT_EQ(mode, 1);

    TDateTime when = 1;
    setup.ReadDateTime(r, QStringLiteral("D"), when);
    EXPECT_EQ(when, EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
    // A date in day-first order is not recognised and sets the value to 0; it does not leave the
    // date read just before.
    setup.ReadDateTime(r, QStringLiteral("ND"), when);
    EXPECT_EQ(when, 0);

    std::int32_t big[5] = {-1, -1, -1, -1, -1};
    // The leading 2 is the count and does not land in the array. Entries beyond the text's items
    // are not touched, so big[2] keeps its -1 and callers must set initial values themselves.
    setup.ReadIntegerArray(r, QStringLiteral("A"), big, 5);
    EXPECT_EQ(big[0], 7);
    EXPECT_EQ(big[1], 8);
    EXPECT_EQ(big[2], -1);
    std::int32_t stop[4] = {-1, -1, -1, -1};
    setup.ReadIntegerArray(r, QStringLiteral("S"), stop, 4); // stops quietly at "x"
    EXPECT_EQ(stop[0], 1);
    EXPECT_EQ(stop[1], -1);
    EXPECT_EQ(stop[2], -1);
    std::int32_t small[1] = {-1};
    setup.ReadIntegerArray(r, QStringLiteral("A"), small, 1); // no room beyond one entry
    EXPECT_EQ(small[0], 7);
    // The size of S is 4 although reading it stops at the second item, so the size does not tell
    // how many entries a read will fill. For the escaped text the backslash before the count is
    // skipped.
    EXPECT_EQ(setup.ReadArraySize(r, QStringLiteral("S")), 4);
    EXPECT_EQ(setup.ReadArraySize(r, QStringLiteral("Esc")), 2);
    EXPECT_EQ(setup.ReadArraySize(r, QStringLiteral("Missing")), 0);
    QString labels[2];
    setup.ReadStringArray(r, QStringLiteral("Esc"), labels, 2);
    EXPECT_EQ(labels[0], QStringLiteral("a;b"));
    EXPECT_EQ(labels[1], QStringLiteral("c"));
}

TEST(TXMLSetupValues, ATextThatBeginsWithAByteOrderMarkKeepsIt)
{
    const QString bom(QChar(0xFEFF));
    // The mark is tried alone, in front of and behind a letter. At the front a decoder could take
    // U+FEFF for a byte order mark and drop it; the default differs from all three values, so a
    // lost element would show as well.
    for (const QString& value : {bom, bom + QStringLiteral("A"), QStringLiteral("A") + bom}) {
        SCOPED_TRACE(value.size());
        TXMLSetup written;
        written.CreateXmlDocument(QStringLiteral("R"), 1);
        written.WriteString(written.StartNode(), QStringLiteral("S"), value, QStringLiteral("default"));
        QByteArray saved;
        written.SaveToString(saved, false);

        TXMLSetup read;
        ASSERT_TRUE(read.LoadFromString(saved, false));
        QString back;
        read.ReadString(read.StartNode(), QStringLiteral("S"), back, QStringLiteral("default"));
        EXPECT_EQ(back, value);
    }
}

// The dynamic GUID array takes its size from the items present: a count in the text that promises
// more (a damaged or hostile file) allocates nothing for entries that are not there.
TEST(TXMLSetupValues, GuidArraySizeIsBoundByTheItemsInTheText)
{
    const QUuid a(QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
    const QUuid b(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    const QString at = a.toString(QUuid::WithBraces).toUpper();
    const QString bt = b.toString(QUuid::WithBraces).toUpper();
    // The resulting size is the smaller of the stated count and the items present: a million over
    // one item gives 1, a count of 1 over two items gives 1. With "3;a;junk;b" all three places
    // exist, but reading ends at the bad item, so the valid one after it is not taken over and the
    // last two stay null.
    const struct {
        const char* Name;
        QString Text;
        std::vector<QUuid> Expected;
    } cases[] = {
        {"count and items agree", QStringLiteral("2;") + at + QLatin1Char(';') + bt, {a, b}},
        {"a count of a million over one item", QStringLiteral("1000000;") + at, {a}},
        {"count one above the items", QStringLiteral("3;") + at + QLatin1Char(';') + bt, {a, b}},
        {"a bad item ends the read, the size stays", QStringLiteral("3;") + at + QStringLiteral(";junk;") + bt,
         {a, QUuid(), QUuid()}},
        {"count below the items", QStringLiteral("1;") + at + QLatin1Char(';') + bt, {a}},
        {"negative count", QStringLiteral("-5;") + at, {}},
        {"count is no number", QStringLiteral("x;") + at, {}},
        {"empty text", QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TXMLSetup setup;
        setup.CreateXmlDocument(QStringLiteral("R"), 1);
        // The text is placed directly in the element, so G exists even in the empty text case.
        setup.CreateNodeWithText(setup.StartNode(), QStringLiteral("G"), c.Text);
        // The array starts with two foreign entries, so the cases that expect nothing prove it is
        // really emptied and the others that no old entry survives.
        std::vector<QUuid> guids(2, b);
        // Creating the document switched write mode on; without this line UpdateGUIDArray would
        // store the two starting entries instead of reading the text.
        setup.SetWrite(false);
        setup.UpdateGUIDArray(setup.StartNode(), QStringLiteral("G"), guids);
        EXPECT_EQ(guids.size(), c.Expected.size());
        if (guids.size() == c.Expected.size()) {
            EXPECT_EQ(guids, c.Expected);
        }
    }

    // A missing element leaves the array as it was; a written array reads back whole.
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("R"), 1);
    std::vector<QUuid> guids{a, b};
    setup.UpdateGUIDArray(setup.StartNode(), QStringLiteral("Missing"), guids);
    EXPECT_EQ(guids, (std::vector<QUuid>{a, b}));
    setup.SetWrite(true);
    setup.UpdateGUIDArray(setup.StartNode(), QStringLiteral("G"), guids);
    std::vector<QUuid> back;
    // Back to reading before the second call, since the same method in write mode would store the
    // still empty vector.
    setup.SetWrite(false);
    setup.UpdateGUIDArray(setup.StartNode(), QStringLiteral("G"), back);
    EXPECT_EQ(back, guids);
}

// The ends of the single range read back as written; 15-digit texts of FLT_MAX (which round just
// beyond it) read as FLT_MAX, a text further out as an infinity.
TEST(TXMLSetupValues, SinglesAtTheEndsOfTheRangeRoundTrip)
{
    // Writing uses the default 0 and reading the default 7, so even the smallest denormal must
    // count as different from zero to come back. The tolerance that treats 1.0 and 1.00005 as
    // equal therefore cannot be a fixed distance.
    const float values[] = {FLT_MAX, -FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(), 0.1f, -1.0f / 3};
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        SetUserLocale(locale);
        TXMLSetup setup;
        Load(setup, "<R/>");
        setup.SetWrite(true);
        for (std::size_t i = 0; i < std::size(values); ++i)
            setup.WriteSingle(setup.StartNode(), QStringLiteral("V%1").arg(i), values[i], 0);
        setup.SetWrite(false);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            float back = 7;
            setup.ReadSingle(setup.StartNode(), QStringLiteral("V%1").arg(i), back, 7);
            EXPECT_EQ(back, values[i]) << i;
        }
    }
    // The locale set above applies beyond this test's own objects, so it is put back for the tests
    // that follow.
    SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TXMLSetup old;
    // Singles and doubles differ past their limits: 1E39 reads as an infinity here, while a double
    // text of 1E400 is held at the largest double. Only texts that overshoot FLT_MAX by rounding
    // are pulled back to it.
    Load(old, "<R><A>3.40282346638529E38</A><B>-3.40282346638529E38</B><C>1E39</C></R>");
    float a = 0, b = 0, c = 0;
    old.ReadSingle(old.StartNode(), QStringLiteral("A"), a, 0);
    old.ReadSingle(old.StartNode(), QStringLiteral("B"), b, 0);
    old.ReadSingle(old.StartNode(), QStringLiteral("C"), c, 0);
    EXPECT_EQ(a, FLT_MAX);
    EXPECT_EQ(b, -FLT_MAX);
    EXPECT_EQ(c, std::numeric_limits<float>::infinity());
}

// Number texts read the same under a decimal point, a decimal comma and the Arabic decimal
// separator: "." and "," both count as the separator, blanks around the number are ignored,
// anything else leaves the default. The expected values are the compiler's readings of the same
// decimals.
TEST(TXMLSetupValues, NumberTextsReadTheSameUnderEverySeparator)
{
    struct TCase {
        const char* Text;
        double Expected;
    };
    // An expected -1 means the text was refused, as -1 is the default passed below.
    // 9007199254740993 lies halfway between two doubles and rounds to the even one, ending in 992.
    // 1e-400 is too small and becomes 0, and -1e400 stops at the lowest double. The last literal
    // is split so that the 5 is not taken as part of the hexadecimal escape.
    const TCase cases[] = {
        {"12.5", 12.5},
        {"-0,25", -0.25},
        {" \t 7.125\n", 7.125},
        {"+.5", 0.5},
        {"1e-3", 1e-3},
        {"2.5E+2", 250},
        {"-9.99999999999999e-1", -9.99999999999999e-1},
        {"0.1", 0.1},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"9007199254740993", 9007199254740992.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"8.589973e9", 8.589973e9},
        {"1.5e22", 1.5e22},
        {"1e23", 1e23},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"4.9e-324", 4.9e-324},
        {"0.000000000000000000000000000001", 1e-30},
        {"1e-400", 0},
        {"-1e400", -DBL_MAX},
        {"1.7976931348623157E308", DBL_MAX},
        {"1.2.3", -1},
        {"1,2.3", -1},
        {"1e", -1},
        {"12 5", -1},
        {"0x10", -1},
        {"-", -1},
        {".", -1},
        {"", -1},
        {"1\xC2\xB7""5", -1},
    };
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        SCOPED_TRACE(locale.name().toStdString());
        SetUserLocale(locale);
        // Makes sure the locale change has reached the format settings; otherwise all three rounds
        // could run under the same separator and prove nothing.
        ASSERT_EQ(FormatSettings().DecimalSeparator, locale.decimalPoint().at(0));
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Text);
            TXMLSetup setup;
            Load(setup, (QByteArray("<R><V>") + c.Text + "</V></R>").constData());
            // Starts at 7, which is neither the default nor an expected value, so a read that
            // stores nothing fails.
            double value = 7;
            setup.ReadDouble(setup.StartNode(), QStringLiteral("V"), value, -1);
            EXPECT_EQ(value, c.Expected);
        }
    }
    SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TXMLSetup setup;
    Load(setup, "<R><Z>-0</Z><T>tRuE</T><F>FALSE</F><O>0</O><N>1.5</N><W>falsch</W></R>");
    double zero = 1;
    setup.ReadDouble(setup.StartNode(), QStringLiteral("Z"), zero, 1);
    // Minus zero equals zero in a comparison, so the sign has to be checked separately.
    EXPECT_TRUE(zero == 0 && std::signbit(zero));
    const std::pair<const char*, bool> booleans[] = {{"T", true}, {"F", false}, {"O", false}, {"N", true}};
    for (const auto& [name, expected] : booleans) {
        // Both the initial value and the default are the opposite of what is expected, so only the
        // text itself can give the right answer. 1.5 counts as true because it is not zero.
        bool value = !expected;
        setup.ReadBoolean(setup.StartNode(), QString::fromLatin1(name), value, !expected);
        EXPECT_EQ(value, expected) << name;
    }
    bool unchanged = true;
    setup.ReadBoolean(setup.StartNode(), QStringLiteral("W"), unchanged, true);
    EXPECT_TRUE(unchanged);
}

TEST(TXMLSetupValues, ReadsDecimalCommaUnderAGermanLocale)
{
    SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    TXMLSetup setup;
    Load(setup, "<R><C>1,5</C><P>2.5</P><F>0.25</F></R>");
    double c = 0;
    double p = 0;
    float f = 0;
    setup.ReadDouble(setup.StartNode(), QStringLiteral("C"), c, 0);
    setup.ReadDouble(setup.StartNode(), QStringLiteral("P"), p, 0);
    setup.ReadSingle(setup.StartNode(), QStringLiteral("F"), f, 0);
    // WrittenFlat numbers never depend on the locale.
    setup.SetWrite(true);
    // The text is fetched while the German locale is still active, and yet has a point. The
    // results are compared only after the locale has been put back.
    setup.WriteDouble(setup.StartNode(), QStringLiteral("W"), 2.5, 0);
    const QString written = setup.GetNodeText(setup.FindNode(setup.StartNode(), QStringLiteral("W")));
    SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(c, 1.5);
    EXPECT_EQ(p, 2.5);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(written, QStringLiteral("2.5"));
}

TEST(TXMLSetupValues, StringListsAndIndexStrings)
{
    TXMLSetup setup;
    Load(setup, "<R><L><Item>old</Item></L></R>");
    setup.SetWrite(true);
    // The list replaces what the element held: the old Item without an index is gone, and each new
    // one is numbered from 0. An empty list, written next, removes the element L itself.
    setup.WriteStringList(setup.StartNode(), QStringLiteral("L"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
    EXPECT_EQ(WrittenFlat(setup),
              QStringLiteral("<R>|<L>|<Item Index=\"0\">x</Item>|<Item Index=\"1\">y</Item>|</L>|</R>|"));
    setup.WriteStringList(setup.StartNode(), QStringLiteral("L"), QStringList());
    EXPECT_EQ(WrittenFlat(setup), QStringLiteral("<R></R>|"));

    // The first argument of IndexToString is the last level used, so 2 covers three entries. A
    // leading 0 is left out, giving "3;4"; any other first entry is set off by a colon, as in
    // "1:3;4", and the rest are joined by semicolons.
    const int plain[] = {0, 3, 4};
    const int prefixed[] = {1, 3, 4};
    EXPECT_EQ(setup.IndexToString(2, plain, false), QStringLiteral("3;4"));
    EXPECT_EQ(setup.IndexToString(2, prefixed, false), QStringLiteral("1:3;4"));
    // The handler assigns by position and appends nothing, so it relies on getting a list that
    // already has at least ALevel + 1 entries.
    setup.OnGetIndexDescr = [](TXMLSetup*, int ALevel, std::span<const int> AIndices, QStringList& ADescr) {
        for (int i = 0; i <= ALevel; ++i)
            ADescr[i] = QStringLiteral("L%1=%2").arg(i).arg(AIndices[i]);
    };
    EXPECT_EQ(setup.IndexToString(2, prefixed, true), QStringLiteral("L0=1:L1=3;L2=4"));
    // At level 0 there is nothing below the first entry to describe, and the result is "-" even
    // though the handler supplies a text for that level.
    EXPECT_EQ(setup.IndexToString(0, prefixed, true), QStringLiteral("-"));
}

TEST(TXMLSetupValues, TextWriteIntoAGroupElementRaises)
{
    TXMLSetup setup;
    // G holds a child element, so it is a group and cannot take text. The write raises EXMLSetup
    // instead of replacing the child, for a date-time as well as for an array.
    Load(setup, "<R><G><C/></G></R>");
    setup.SetWrite(true);
    EXPECT_THROW(setup.WriteDateTime(setup.StartNode(), QStringLiteral("G"), 1.0), EXMLSetup);
    try {
        const std::int32_t a[] = {1};
        setup.WriteIntegerArray(setup.StartNode(), QStringLiteral("G"), a, 1);
        FAIL();
    } catch (const EXMLSetup& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not a text node"));
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

namespace {

// Two documents of about 600 kB that differ in every value.
QByteArray BigDocument(char AFill)
{
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    // 3000 values of 200 characters give 600000 bytes before the tags. Both fill letters take one
    // byte, so the two documents have the same length and a mixture of them can be told only by
    // its content.
    const QString value(200, QLatin1Char(AFill));
    for (int i = 0; i < 3000; ++i)
        setup.WriteString(setup.StartNode(), QStringLiteral("V%1").arg(i), value, QString());
    QByteArray xml;
    setup.SaveToString(xml, false);
    return xml;
}

} // namespace

// Run by KilledWhileSavingLeavesOldOrNewFile in a child process: saves the two documents in
// turn until it is killed.
TEST(TXMLSetupSaveChild, DISABLED_SaveForever)
{
    // The variable carries the target path from the parent test. Without it the test skips, so
    // running the disabled tests by hand does not end up in the endless loop below.
    const QString file = qEnvironmentVariable("VELMORA_SAVE_CHILD");
    if (file.isEmpty())
        GTEST_SKIP() << "only run as the child of the kill test";
    TXMLSetup a;
    TXMLSetup b;
    ASSERT_TRUE(a.LoadFromString(BigDocument('a'), false));
    ASSERT_TRUE(b.LoadFromString(BigDocument('b'), false));
    QFile ready(file + QStringLiteral(".ready"));
    for (int i = 0;; ++i) {
        (i % 2 ? b : a).SaveToFile(file, false);
        // The marker appears only after the second save, when each document has been written once.
        // From then on the target file exists and the child is replacing it over and over.
        if (i == 1) {
            ready.open(QIODevice::WriteOnly);
            ready.close();
        }
    }
}

TEST(TXMLSetupSave, KilledWhileSavingLeavesOldOrNewFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Settings.xml"));
    const QByteArray docA = BigDocument('a');
    const QByteArray docB = BigDocument('b');
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The marker of the previous round has to go first; otherwise the wait below would end at
        // once, before the new child has saved anything.
        QFile::remove(file + QStringLiteral(".ready"));
        QProcess child;
        QProcessEnvironment env = velmora::testsupport::ChildTestEnvironment();
        env.insert(QStringLiteral("VELMORA_SAVE_CHILD"), file);
        child.setProcessEnvironment(env);
        // The test program starts itself again. The filter limits it to the saving test, and the
        // second switch is needed because a name beginning with DISABLED_ is not run otherwise.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TXMLSetupSaveChild.*"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted());
        // Waits at most 600 times 50 ms, or 30 seconds, so a child that never starts saving fails
        // the test instead of blocking it.
        for (int wait = 0; wait < 600 && !QFile::exists(file + QStringLiteral(".ready")); ++wait)
            QThread::msleep(50);
        ASSERT_TRUE(QFile::exists(file + QStringLiteral(".ready"))) << "the child did not save";
        // The delays are 23, 46 and 69 ms, so the kill falls at a different point of the save loop
        // in each round.
        QThread::msleep(23 * (round + 1));
        child.kill(); // SIGKILL: no clean-up of any kind
        // The file is read only once the child has ended, so no save can still be going on during
        // the check.
        child.waitForFinished();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // Any whole document passes, whichever it is; a shortened file or one with parts of both
        // fails. The size in the message helps to tell the two apart, since both documents are
        // equally long.
        EXPECT_TRUE(content == docA || content == docB) << "size " << content.size();
    }
}

TEST(TXMLSetupSave, SaveOntoAFolderRaisesAndChangesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Settings.xml"));
    // A folder with the target's name cannot be replaced by a file, which forces the save to fail
    // at its destination. The error must reach the caller and the folder must still be there.
    ASSERT_TRUE(QDir().mkdir(target));
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("New"), 1);
    EXPECT_THROW(setup.SaveToFile(target, false), EStreamError);
    EXPECT_TRUE(QFileInfo(target).isDir());
}

// Texts that devices hand over (an instrument's identification, a serial number read raw from a
// descriptor) may hold characters that XML cannot: a settings file saved with them still loads,
// with U+FFFD in their place and everything else, line breaks included, as it was.
TEST(TXMLSetupSave, DeviceTextsWithCharactersXmlCannotHoldSaveAndLoadAgain)
{
    // A missing xmllint fails the test rather than skipping it, so the check by a second parser
    // cannot silently drop out.
    ASSERT_FALSE(velmora::testsupport::XmlLintPath().isEmpty()) << "xmllint (libxml2-utils) is missing";
    const QChar r(QChar::ReplacementCharacter);
    // Expected holds one U+FFFD for each character XML forbids: 0x01 and 0x1B in the first row,
    // U+FFFE and U+FFFF in the second. The text after the escape character, "[K", stays. A proper
    // surrogate pair is a valid character and must not be touched, and neither may the tab.
    const struct {
        const char* Name;
        QString Text;
        QString Expected;
    } cases[] = {
        {"identification with controls", QStringLiteral("MAKER,DMM-7,SN12") + QChar(0x01) + QChar(0x1B) +
                                             QStringLiteral("[K\r\n"),
         QStringLiteral("MAKER,DMM-7,SN12") + r + r + QStringLiteral("[K\r\n")},
        {"noncharacters", QStringLiteral("A") + QChar(0xFFFE) + QStringLiteral("B") + QChar(0xFFFF),
         QStringLiteral("A") + r + QStringLiteral("B") + r},
        // Qt's conversion to UTF-8 already writes "?" for a surrogate without its partner.
        {"unpaired surrogates", QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00),
         QStringLiteral("x?y?")},
        {"a pair stays", QStringLiteral("\U0001D11E\tz"), QStringLiteral("\U0001D11E\tz")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Settings.xml"));
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    setup.SetWrite(true);
    int i = 0;
    for (const auto& c : cases) {
        // No text here is empty, so each differs from the default and an element is created;
        // SetAttr on the next line needs that node.
        PVzNode node = setup.WriteString(setup.StartNode(), QStringLiteral("T%1").arg(i), c.Text, QString());
        // The same text also goes into an attribute, because XML treats line breaks there
        // differently: a raw one is read as a blank. Getting CR LF back from both places needs
        // both to be written accordingly.
        setup.SetAttr(node, QStringLiteral("Serial"), c.Text);
        ++i;
    }
    setup.SaveToFile(file, true);

    QByteArray errors;
    // Checked by an independent parser first, so that a mistake shared by this class's writer and
    // reader does not go unnoticed.
    EXPECT_TRUE(velmora::testsupport::XmlLintAccepts(file, &errors)) << errors.toStdString();
    TXMLSetup loaded;
    ASSERT_NO_THROW(loaded.LoadXMLDocument(file));
    loaded.SetWrite(false);
    // Counting starts again so that T0, T1 and so on are matched with the table rows in the order
    // they were written.
    i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QString text;
        loaded.ReadString(loaded.StartNode(), QStringLiteral("T%1").arg(i), text, QString());
        EXPECT_EQ(text, c.Expected);
        PVzNode node = loaded.FindNode(loaded.StartNode(), QStringLiteral("T%1").arg(i));
        EXPECT_EQ(loaded.GetAttr(node, QStringLiteral("Serial")).toString(), c.Expected);
        ++i;
    }
}
