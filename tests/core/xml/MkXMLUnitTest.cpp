// Tests of the XML tree: node and list operations, parsing through libxml2 (what the XML standard
// requires of a reader, refusal of entities and DTDs from outside), the fixed writer layout, the
// per-thread error record and the conversion from a Qt DOM document.
#include "core/xml/MkXMLUnit.h"

#include "core/runtime/Exception.h"

#include <QBuffer>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"
#include "support/XmlLint.h"

#include <gtest/gtest.h>

#if defined(Q_OS_UNIX)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace velmora::core;

namespace {

// Lets a unique_ptr release a document through FreeDocument. A unique_ptr does not call its
// deleter for a null pointer, so the empty result of a failed parse needs no special case.
struct TDocDeleter {
    void operator()(PVzDocument ADocument) const { FreeDocument(ADocument); }
};
using TDocPtr = std::unique_ptr<TVzDocument, TDocDeleter>;

// For nodes the test itself owns. A node that goes into a list or becomes a document root must be
// handed over with release(), or it would be freed twice.
struct TNodeDeleter {
    void operator()(PVzNode ANode) const { FreeNode(ANode); }
};
using TNodePtr = std::unique_ptr<TVzNode, TNodeDeleter>;

TDocPtr ParseDoc(const QByteArray& AXml)
{
    // The result is empty when the parse fails; the reason is then in LastParseError of the
    // calling thread until the next parse on that thread.
    return TDocPtr(ParseXMLMemory(AXml.constData(), AXml.size()));
}

QByteArray Write(PVzDocument ADocument, bool AFormat, PVzNode ANode = nullptr)
{
    // Collects the output in memory. An exception from the writer passes through to the caller,
    // which the tests of broken trees and of too deep nesting rely on. A node in ANode limits the
    // output to that subtree.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteXMLDocument(ADocument, &buffer, AFormat, ANode);
    return buffer.data();
}

// Each written document starts with these 40 bytes, line end included, so the expected texts are
// this value plus the part that differs.
const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// ---- reading and writing back -------------------------------------------------------------

struct TRoundTrip {
    const char* Name;
    QByteArray Input;
    QByteArray Plain;     // written without Format, after the declaration
    QByteArray Formatted; // written with Format, after the declaration
};

TEST(TMkXMLRoundTrip, WritesWhatTheReaderKeptInTheFixedLayout)
{
    // Only an element with children puts its tags on lines of their own; a leaf stays on one line
    // in both forms. That is why the text of a leaf, even two blanks, can be kept exactly, while
    // text beside child elements is lost.
    const TRoundTrip cases[] = {
        {"nesting: TABs only with Format, a child at depth 3 has three",
         "<a><b><c><d>x</d></c></b></a>",
         "<a>\r\n<b>\r\n<c>\r\n<d>x</d>\r\n</c>\r\n</b>\r\n</a>\r\n",
         "<a>\r\n\t<b>\r\n\t\t<c>\r\n\t\t\t<d>x</d>\r\n\t\t</c>\r\n\t</b>\r\n</a>\r\n"},
        {"escaping: quote unchanged in text, &quot; in attributes, apostrophe kept",
         "<a q=\"&quot;&amp;&lt;&gt;'\">&amp; &lt; &gt; \" '</a>",
         "<a q=\"&quot;&amp;&lt;&gt;'\">&amp; &lt; &gt; \" '</a>\r\n",
         "<a q=\"&quot;&amp;&lt;&gt;'\">&amp; &lt; &gt; \" '</a>\r\n"},
        {"text before, between and after child elements is dropped",
         "<a>pre<b>in</b>mid<c/>post</a>",
         "<a>\r\n<b>in</b>\r\n<c></c>\r\n</a>\r\n",
         "<a>\r\n\t<b>in</b>\r\n\t<c></c>\r\n</a>\r\n"},
        {"empty elements in both forms: opening tag directly followed by closing tag",
         "<a><b/><c></c></a>",
         "<a>\r\n<b></b>\r\n<c></c>\r\n</a>\r\n",
         "<a>\r\n\t<b></b>\r\n\t<c></c>\r\n</a>\r\n"},
        {"a leaf with two blanks keeps them", "<a>  </a>", "<a>  </a>\r\n", "<a>  </a>\r\n"},
        {"&lt; and a character reference", "<a>&lt;&#65;&#x42;</a>", "<a>&lt;AB</a>\r\n",
         "<a>&lt;AB</a>\r\n"},
        {"CR LF and lone CR in text become LF", "<a>x\r\ny\rz</a>", "<a>x\ny\nz</a>\r\n",
         "<a>x\ny\nz</a>\r\n"},
        {"line breaks and TABs in an attribute become blanks, &#10; stays a line feed (written as &#10;)",
         "<a v=\"x\ny\tz\r\nw\" r=\"1&#10;2\"/>", "<a v=\"x y z w\" r=\"1&#10;2\"></a>\r\n",
         "<a v=\"x y z w\" r=\"1&#10;2\"></a>\r\n"},
        {"CDATA joins the text", "<a>x<![CDATA[<&>]]>y</a>", "<a>x&lt;&amp;&gt;y</a>\r\n",
         "<a>x&lt;&amp;&gt;y</a>\r\n"},
        {"comments, processing instructions and the doctype produce nothing",
         "<?xml version=\"1.0\"?><!DOCTYPE a><!--c--><a><!--c--><?pi d?>t</a><?pi?><!--e-->",
         "<a>t</a>\r\n", "<a>t</a>\r\n"},
        {"an empty attribute value writes nothing between the quotes", "<a b=\"\" c='x'/>",
         "<a b=\"\" c=\"x\"></a>\r\n", "<a b=\"\" c=\"x\"></a>\r\n"},
        {"names keep their namespace prefix, declarations stay attributes in order",
         "<p:a b=\"2\" xmlns:p=\"urn:x\" p:b=\"1\"/>",
         "<p:a b=\"2\" xmlns:p=\"urn:x\" p:b=\"1\"></p:a>\r\n",
         "<p:a b=\"2\" xmlns:p=\"urn:x\" p:b=\"1\"></p:a>\r\n"},
        {"a declared encoding is converted to UTF-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xC4\">\xE4</a>",
         "<a b=\"\xC3\x84\">\xC3\xA4</a>\r\n", "<a b=\"\xC3\x84\">\xC3\xA4</a>\r\n"},
        {"UTF-8 names and texts pass unchanged",
         "<\xC3\x84 x=\"\xE2\x82\xAC\">\xF0\x9D\x84\x9E</\xC3\x84>",
         "<\xC3\x84 x=\"\xE2\x82\xAC\">\xF0\x9D\x84\x9E</\xC3\x84>\r\n",
         "<\xC3\x84 x=\"\xE2\x82\xAC\">\xF0\x9D\x84\x9E</\xC3\x84>\r\n"},
    };
    for (const TRoundTrip& c : cases) {
        SCOPED_TRACE(c.Name);
        TDocPtr doc = ParseDoc(c.Input);
        // The parser's message goes into the test output, because the name of the case alone would
        // not tell why a document was refused.
        ASSERT_TRUE(doc) << LastParseError().Msg.toStdString();
        EXPECT_EQ(Write(doc.get(), false), kDecl + c.Plain);
        // The same tree is written a second time, so this also shows that the first writing left
        // it unchanged.
        EXPECT_EQ(Write(doc.get(), true), kDecl + c.Formatted);
    }
}

TEST(TMkXMLParse, BuildsTheTreeWithDecodedValuesAndAbsentEmptyValues)
{
    // The attribute holds "&#38;" directly before "&lt;": the decoded "&" must not be read again
    // as the start of a reference, so the value ends in "&<".
    TDocPtr doc = ParseDoc("<r a=\"x &amp; y&#38;&lt;\" e=\"\"><t>&amp;&quot;&apos;</t><n/><m></m>"
                           "<o>pre<i/>post</o></r>");
    ASSERT_TRUE(doc);
    const PVzNode root = DocumentRoot(doc.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name, "r");
    EXPECT_TRUE(root->Value.isNull());
    EXPECT_EQ(root->Parent, nullptr);
    // The root is in no list, and -1 marks that, as it does for a new or a removed node.
    EXPECT_EQ(root->ChildIndex, -1);

    ASSERT_EQ(NodeAttributeCount(root), 2);
    EXPECT_EQ(NodeAttribute(root, 0)->Value, "x & y&<");
    // An attribute has a ChildIndex, its place in the attribute list, but no Parent; code that
    // walks upwards cannot start from an attribute.
    EXPECT_EQ(NodeAttribute(root, 0)->Parent, nullptr);
    EXPECT_EQ(NodeAttribute(root, 1)->ChildIndex, 1);
    // An empty attribute is still present as a node; only its value is absent. Presence must
    // therefore be tested with the node, not with the value.
    EXPECT_TRUE(NodeAttribute(root, 1)->Value.isNull());

    ASSERT_EQ(NodeChildCount(root), 4);
    EXPECT_EQ(NodeChild(root, 0)->Value, "&\"'");
    // "<n/>" and "<m></m>" give the same tree, so the writer cannot tell them apart later.
    for (int i : {1, 2}) {
        EXPECT_TRUE(NodeChild(root, i)->Value.isNull());
        EXPECT_FALSE(NodeChild(root, i)->HasValue());
    }
    // Text on both sides of the child "i" is dropped when the tree is built, so it is missing from
    // the node as well as from the written form.
    const PVzNode o = NodeChild(root, 3);
    EXPECT_TRUE(o->Value.isNull());
    EXPECT_EQ(o->Parent, root);
    EXPECT_EQ(o->ChildIndex, 3);
    EXPECT_TRUE(NodeChild(o, 0)->Value.isNull());
}

// A parsed tree keeps its nodes and values in storage its document shares: whatever the caller
// takes out of it (a removed node, a copied value) stays valid after the document is freed, and
// a changed value never shows in the values it shares storage with.
TEST(TMkXMLParse, NodesAndValuesTakenFromAParsedTreeOutliveItsDocument)
{
    TDocPtr doc = ParseDoc("<r><a k=\"v1\"><b>one</b><c>two</c></a><d>three</d><e>four</e></r>");
    ASSERT_TRUE(doc);
    const PVzNode root = DocumentRoot(doc.get());
    // The pointer takes over the node that NodeRemoveChild detaches without freeing. From the next
    // line on "d" has index 0 and "e" index 1, which the checks below use.
    TNodePtr taken(NodeChild(root, 0));
    NodeRemoveChild(root, taken.get());
    QByteArray copied = NodeChild(root, 0)->Value;
    // The copy has to get storage of its own before it grows. Both "d" and its neighbour "e" are
    // checked, since growing in place could change either of them.
    copied.append("+more");
    EXPECT_EQ(NodeChild(root, 0)->Value, "three");
    EXPECT_EQ(NodeChild(root, 1)->Value, "four");
    // One value is replaced and one new node is added, so the tree that is written next mixes
    // nodes from the parse with nodes made one by one.
    NodeSetValue(NodeChild(root, 1), "changed");
    NodeAddChild(root, NewNode("f", "added"));
    EXPECT_EQ(Write(doc.get(), false),
              kDecl + "<r>\r\n<d>three</d>\r\n<e>changed</e>\r\n<f>added</f>\r\n</r>\r\n");
    // Taken without a change, so this copy may still share its bytes with the tree when the
    // document is freed on the next line.
    const QByteArray kept = NodeChild(root, 0)->Value;
    doc.reset();

    EXPECT_EQ(copied, "three+more");
    EXPECT_EQ(kept, "three");
    // The comparison as a C string needs the NUL behind the value, which must outlive the document
    // too.
    EXPECT_STREQ(kept.constData(), "three");
    ASSERT_EQ(NodeChildCount(taken.get()), 2);
    EXPECT_EQ(NodeAttribute(taken.get(), 0)->Value, "v1");
    NodeAddChild(taken.get(), NewNode("g", "new"));
    // The list is now b, c, g, so index 1 is "c". It is taken out of a subtree that has itself
    // been taken out, and it is read after both documents are gone.
    TNodePtr c(NodeChild(taken.get(), 1));
    NodeRemoveChild(taken.get(), c.get());
    TDocPtr other(NewDocument());
    // The second document becomes the owner, hence release(); it frees the nodes that came from
    // the first document together with the new one.
    SetDocumentRoot(other.get(), taken.release());
    EXPECT_EQ(Write(other.get(), false), kDecl + "<a k=\"v1\">\r\n<b>one</b>\r\n<g>new</g>\r\n</a>\r\n");
    other.reset();
    EXPECT_EQ(c->Value, "two");
}

// A document of many names, met over and over in an order that makes them share the places a
// parse remembers recent names in, and so many nodes that its storage takes several blocks: every
// name arrives as written, and nodes taken from anywhere in the tree are freed on their own,
// before and after their document.
TEST(TMkXMLParse, ManyNamesAndNodesOverManyBlocksKeepTheirNamesAndFreeAlone)
{
    constexpr int kNames = 300;
    constexpr int kRounds = 40;
    QByteArray text = "<r>";
    for (int round = 0; round < kRounds; ++round)
        for (int n = 0; n < kNames; ++n) {
            // 7 and 300 have no common divisor, so a round meets each of the 300 names once, in
            // steps of 7: round 0 starts 0, 7, 14 and reaches 1 at n = 43. Adding the round shifts
            // the order by one each time.
            const int name = (n * 7 + round) % kNames;
            text += "<e" + QByteArray::number(name) + " a" + QByteArray::number(name) + "=\"" + QByteArray::number(round)
                    + "\">" + QByteArray::number(n) + "</e" + QByteArray::number(name) + ">";
        }
    text += "</r>";
    TDocPtr doc = ParseDoc(text);
    ASSERT_TRUE(doc);
    const PVzNode root = DocumentRoot(doc.get());
    ASSERT_EQ(NodeChildCount(root), kNames * kRounds);
    for (int i = 0; i < kNames * kRounds; ++i) {
        const int round = i / kNames;
        // Computes the name again from the position: i = 301 is round 1 and n = 1, which gives (1
        // * 7 + 1) % 300 = 8. It must stay in step with the formula that built the text.
        const int name = (i % kNames * 7 + round) % kNames;
        const PVzNode child = NodeChild(root, i);
        ASSERT_EQ(child->Name, "e" + QByteArray::number(name)) << i;
        ASSERT_EQ(NodeAttributeCount(child), 1) << i;
        ASSERT_EQ(NodeAttribute(child, 0)->Name, "a" + QByteArray::number(name)) << i;
        ASSERT_EQ(NodeAttribute(child, 0)->Value, QByteArray::number(round)) << i;
        // The capital letter makes NodeNameIs prove its comparison without case on parsed names,
        // next to the exact comparison above.
        const std::string sought = "E" + std::to_string(name);
        ASSERT_TRUE(NodeNameIs(child, sought.c_str(), static_cast<std::int32_t>(sought.size()))) << i;
    }

    // From the first block, the middle and the last; one freed while the document lives.
    std::vector<TNodePtr> taken;
    // The positions 11999, 6150 and 0 go from back to front, so that a removal does not shift the
    // ones still to come.
    for (const int index : {kNames * kRounds - 1, kNames * kRounds / 2 + kNames / 2, 0}) {
        const PVzNode child = NodeChild(root, index);
        NodeRemoveChild(root, child);
        taken.emplace_back(child);
    }
    taken.front().reset();
    // This child is still in the list; freeing it takes it out as well. With the three nodes
    // removed above, four are missing from the count.
    FreeNode(NodeChild(root, 1));
    EXPECT_EQ(NodeChildCount(root), kNames * kRounds - 4);
    doc.reset();
    // Position 6150 is round 20 and n = 150, so its text is 150, half of kNames. The node is read
    // after its document has been freed.
    EXPECT_EQ(taken[1]->Value, QByteArray::number(kNames / 2));
    // taken[2] is the former first child, written in round 0, and the attribute holds the round.
    EXPECT_EQ(NodeAttribute(taken[2].get(), 0)->Value, "0");
}

TEST(TMkXMLParse, ValuesLongerThanTheStartBufferArriveWhole)
{
    QByteArray text;
    // The running numbers and blanks make 13890 bytes. As each number occurs once, a lost, doubled
    // or swapped part would show in the comparison.
    for (int i = 0; i < 3000; ++i)
        text += QByteArray::number(i) + ' ';
    ASSERT_GT(text.size(), 8192);
    TDocPtr doc = ParseDoc("<r><a>" + text + "</a><b>" + text + text + "</b><c>x</c></r>");
    ASSERT_TRUE(doc);
    const PVzNode root = DocumentRoot(doc.get());
    EXPECT_EQ(NodeChild(root, 0)->Value, text);
    EXPECT_EQ(NodeChild(root, 1)->Value, text + text);
    // A short value after the two long ones shows that nothing of their text remains in the one
    // that follows.
    EXPECT_EQ(NodeChild(root, 2)->Value, "x");
}

// ---- failures and the error record --------------------------------------------------------

struct TBadInput {
    const char* Name;
    QByteArray Input;
    QByteArray Message; // libxml2's own text; xmllint reports the same (it names the open tag's
                        // line, which libxml2 tracks only on its namespace-aware path)
    int Line;
    int Column;
};

TEST(TMkXMLParse, BadDocumentsGiveNoDocumentAndTheFirstError)
{
    const TBadInput cases[] = {
        {"two root elements", "<a/><b/>", "Extra content at the end of the document", 1, 5},
        {"several errors: the first is kept", "<a></b><c>",
         "Opening and ending tag mismatch: a line 0 and b", 1, 8},
        {"undefined entity", "<a>\n&nbsp;</a>", "Entity 'nbsp' not defined", 2, 7},
        {"whitespace only", "   ", "Start tag expected, '<' not found", 1, 4},
    };
    for (const TBadInput& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(ParseDoc(c.Input));
        const TVZParseErr error = LastParseError();
        // The place is part of the message as well as of the separate fields, and both must agree.
        EXPECT_EQ(error.Msg, QString::fromUtf8(c.Message) +
                                 QStringLiteral(" (line: %1, column: %2)").arg(c.Line).arg(c.Column));
        EXPECT_EQ(error.Line, c.Line);
        EXPECT_EQ(error.Column, c.Column);
        EXPECT_NE(error.Code, 0);
    }
}

TEST(TMkXMLParse, UnfinishedAndEmptyInputGiveNoDocument)
{
    EXPECT_FALSE(ParseDoc("<a><b>text"));
    EXPECT_FALSE(LastParseError().Msg.isEmpty());
    EXPECT_FALSE(ParseDoc("not xml"));

    EXPECT_FALSE(ParseDoc(QByteArray()));
    // The length decides, not the bytes: the text is well formed but counts as empty with length
    // 0.
    EXPECT_FALSE(ParseXMLMemory("<a/>", 0));
    // Empty input also clears the message of the failed parse before it. An empty message
    // therefore does not mean that there is a document; callers have to look at the result.
    EXPECT_TRUE(LastParseError().Msg.isEmpty());
}

TEST(TMkXMLParse, ASuccessfulParseResetsTheRecordButKeepsTheCode)
{
    EXPECT_FALSE(ParseDoc("<a/><b/>"));
    const std::int32_t code = LastParseError().Code;
    ASSERT_NE(code, 0);
    EXPECT_TRUE(ParseDoc("<a/>"));
    const TVZParseErr error = LastParseError();
    EXPECT_TRUE(error.Msg.isEmpty());
    EXPECT_EQ(error.Line, -1);
    EXPECT_EQ(error.Column, -1);
    EXPECT_EQ(error.Symbol, 0);
    // The code stays from the last failure, so it says nothing about the latest parse; the result
    // or the message must be asked instead.
    EXPECT_EQ(error.Code, code);
}

TEST(TMkXMLParse, EachThreadKeepsItsOwnError)
{
    EXPECT_TRUE(ParseDoc("<main/>"));
    // The two latches fix the order: the bad parse, then the good parse, then the reading of the
    // bad thread's record. A record shared by the threads would be empty by that time.
    std::latch badParsed(1);
    std::latch goodParsed(1);
    QString badMsg;
    // The start values are the opposite of the expected results, so a thread that did not get to
    // its assignment makes the test fail.
    QString goodMsg = QStringLiteral("unset");
    bool badDoc = true;
    bool goodDoc = false;

    std::thread bad([&] {
        badDoc = static_cast<bool>(ParseDoc("<a/><b/>"));
        badParsed.count_down();
        goodParsed.wait();
        badMsg = LastParseError().Msg; // read after the other thread's good parse
    });
    std::thread good([&] {
        badParsed.wait();
        goodDoc = static_cast<bool>(ParseDoc("<ok/>"));
        goodMsg = LastParseError().Msg;
        goodParsed.count_down();
    });
    // The results are plain variables written by the threads; they may be read only after both
    // joins.
    bad.join();
    good.join();

    EXPECT_FALSE(badDoc);
    EXPECT_TRUE(badMsg.startsWith(QLatin1String("Extra content at the end of the document")));
    EXPECT_TRUE(goodDoc);
    EXPECT_TRUE(goodMsg.isEmpty());
    // The main thread's own successful parse came first, and the failure in the other thread must
    // not have reached its record.
    EXPECT_TRUE(LastParseError().Msg.isEmpty());
}

// ---- nothing from outside the document ----------------------------------------------------

TEST(TMkXMLParse, EntitiesAndDTDsNeverInjectContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dtdPath = dir.filePath(QStringLiteral("inject.dtd"));
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    {
        // Both files are closed at the end of this block, so their content is on disk before a
        // parse could try to open them.
        QFile dtd(dtdPath);
        ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
        dtd.write("<!ENTITY e \"INJECTED\"><!ATTLIST r a CDATA \"INJECTED\">");
        QFile secret(secretPath);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("INJECTED");
    }
    // The URLs point to files that exist and can be read, so a missing "INJECTED" cannot be
    // explained by a file that was not found.
    const QByteArray dtdUrl = "file://" + dtdPath.toUtf8();
    const QByteArray secretUrl = "file://" + secretPath.toUtf8();

    struct TCase {
        const char* Name;
        QByteArray Input;
    };
    // A reference to a declared entity has to fail the whole document. Dropping it silently would
    // also keep the content out, but would give the caller a shortened text without an error.
    const TCase failing[] = {
        {"internal subset entity", "<!DOCTYPE r [<!ENTITY e \"INJECTED\">]><r>&e;</r>"},
        {"internal subset entity in an attribute",
         "<!DOCTYPE r [<!ENTITY e \"INJECTED\">]><r a=\"&e;\"/>"},
        {"external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secretUrl + "\">]><r>&e;</r>"},
        {"entity of an external DTD", "<!DOCTYPE r SYSTEM \"" + dtdUrl + "\"><r>&e;</r>"},
        {"external parameter entity",
         "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]><r>&e;</r>"},
    };
    for (const TCase& c : failing) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(ParseDoc(c.Input));
        EXPECT_FALSE(LastParseError().Msg.isEmpty());
    }

    // Default attributes come neither from an external DTD nor from the internal subset.
    const QByteArray quiet[] = {"<!DOCTYPE r SYSTEM \"" + dtdUrl + "\"><r/>",
                                "<!DOCTYPE r [<!ATTLIST r a CDATA \"INJECTED\">]><r/>"};
    for (const QByteArray& input : quiet) {
        TDocPtr doc = ParseDoc(input);
        ASSERT_TRUE(doc);
        // A default attribute that was taken over would appear as a="INJECTED" in the written root
        // element.
        EXPECT_EQ(Write(doc.get(), false), kDecl + "<r></r>\r\n");
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The leak check of the sanitizer runtime, declared by hand. It returns nonzero when it finds a
// leak and lets the process go on, so the result can be an ordinary expectation.
extern "C" int __lsan_do_recoverable_leak_check();
#endif

TEST(TMkXMLParse, ADocumentThatStopsInsideItsDTDLeavesNothingBehind)
{
    // A self-referring entity whose document ends inside the internal subset: the parser stops
    // in the DTD, after it has put the declaration into a document of its own.
    const QByteArray inputs[] = {
        "<!DOCTYPE r [<!ENTITY e \"&e;</r>",
        "<!DOCTYPE r [<!ENTITY e \"x\"><!ENTITY f \"" + QByteArray(4000, 'y') + "\">",
        "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;",
    };
    // The many repetitions also make a small loss per parse add up. In a build without the
    // sanitizer the loop checks only that each parse fails.
    for (const QByteArray& input : inputs)
        for (int i = 0; i < 1000; ++i)
            ASSERT_FALSE(ParseDoc(input));
#if defined(__SANITIZE_ADDRESS__)
    // The check covers the whole process, so a leak from a test that ran earlier in it is reported
    // here too.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the parses above leaked";
#endif
}

TEST(TMkXMLParse, BillionLaughsFailsAtOnce)
{
    QByteArray xml = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    QByteArray previous = "lol";
    // Each level refers ten times to the one before, so "lol9" would stand for 1000000000 copies
    // of "lol", about 3 GB, if it were expanded.
    for (int level = 1; level <= 9; ++level) {
        const QByteArray name = "lol" + QByteArray::number(level);
        xml += "<!ENTITY " + name + " \"" + QByteArray("&" + previous + ";").repeated(10) + "\">";
        previous = name;
    }
    // The entity is used in an attribute and in text, because a parser can expand references in
    // either place.
    xml += "]><lolz a=\"&lol9;\">&lol9;</lolz>";
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(ParseDoc(xml));
    EXPECT_LT(timer.elapsed(), 2000);
    // The message shows why it was quick: the reference is refused as unknown, and not because an
    // expansion ran into a limit.
    EXPECT_TRUE(LastParseError().Msg.contains(QLatin1String("not defined")));
}

#if defined(Q_OS_UNIX)
TEST(TMkXMLParse, NeverFetchesFromTheNetwork)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed structure leaves the port at 0, so the system picks a free one; getsockname below
    // reads it back for the URL. That way the test does not depend on a fixed port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // The system completes connections to a listening socket without an accept, so an attempt by
    // the parser stays in the queue until the poll below looks for it.
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port));

    const QByteArray inputs[] = {
        "<!DOCTYPE r SYSTEM \"" + url + "/a.dtd\"><r/>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "/e\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "/p\"> %p;]><r/>",
    };
    // Whether these documents parse does not matter here, so the results are dropped; only the
    // connection attempts count.
    for (const QByteArray& input : inputs)
        TDocPtr doc = ParseDoc(input);
    // ParseDoc returns when the parse is done, so a connection would already be waiting. A timeout
    // of 0 is enough, and a return value of 0 means that none has come.
    pollfd pending{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "the parser connected to the loopback listener";
    ::close(listener);
}
#endif

// ---- one parser for many documents --------------------------------------------------------

// What a fresh parser makes of a document: its written tree, or its error message.
QByteArray FreshParseOutcome(const QByteArray& AXml)
{
    TDocPtr doc = ParseDoc(AXml);
    // A written tree starts with the declaration, so the prefix keeps an error from ever being
    // equal to a tree. Both kinds of outcome can then be compared as plain bytes.
    return doc ? Write(doc.get(), false) : "error: " + LastParseError().Msg.toUtf8();
}

QByteArray ReusedParseOutcome(TVzReusableParser& AParser, const QByteArray& AXml)
{
    // Same form of result as FreshParseOutcome, but with the caller's parser, whose state from
    // earlier documents is what the test is about. The error is read at once, since the next parse
    // replaces it.
    TDocPtr doc(AParser.Parse(AXml.constData(), AXml.size()));
    return doc ? Write(doc.get(), false) : "error: " + LastParseError().Msg.toUtf8();
}

// The kept context carries nothing from one document into the next: each comes out as a fresh
// parser makes it, whatever came before (a failure half-way, an exception-free stop inside a
// DTD, another encoding, a refused entity).
TEST(TMkXMLReusableParser, EachDocumentComesOutAsAFreshParserMakesIt)
{
    // The first document comes again after a failure and at the end, so a trace of the documents
    // in between would show. For inputs with an unusual outcome, such as the declared UTF-16, no
    // result is fixed; the two parsers only have to agree.
    const QByteArray documents[] = {
        "<r a=\"1\"><b>text</b><c/></r>",
        "<a></b><c>",
        "<r a=\"1\"><b>text</b><c/></r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>gr\xFC\xDF</r>",
        "<!DOCTYPE r [<!ENTITY e \"INJECTED\">]><r>&e;</r>",
        "<r>&amp;&lt;&#x41;</r>",
        "<!DOCTYPE r [<!ENTITY e \"&e;</r>",
        "<r><b>unfinished",
        "<r xmlns:p=\"urn:x\"><p:b p:c=\"2\"/></r>",
        "   ",
        "<r>" + QByteArray(20000, 'v') + "</r>",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
        "<r a=\"1\"><b>text</b><c/></r>",
    };
    TVzReusableParser parser;
    // The second round starts with the state that the last document of the first round left
    // behind.
    for (int round = 0; round < 2; ++round)
        for (const QByteArray& document : documents) {
            SCOPED_TRACE(document.left(60).constData());
            // The fresh outcome is turned into bytes first, because both parsers report through
            // the one error record of this thread.
            const QByteArray fresh = FreshParseOutcome(document);
            EXPECT_EQ(ReusedParseOutcome(parser, document), fresh);
        }
    // Without this check, a parser that built a new context for each document would pass the
    // comparison above.
    EXPECT_GT(parser.DictionaryNames(), 0u) << "the context was not kept";
}

// A peer that sends ever new element and attribute names: the kept dictionary never holds more
// than its bound after a parse, documents that repeat their names keep the context they have,
// and every document still reads right.
TEST(TMkXMLReusableParser, ManyDistinctNamesNeverGrowTheKeptDictionaryPastItsBound)
{
    // Small limits, 200 names and 8192 bytes, so that the documents below reach them again and
    // again.
    const TVzReusableParser::TDictionaryBound bound{200, 8 * 1024};
    TVzReusableParser parser(bound);
    const QByteArray steady = "<Robot><Velmora Version=\"1\"><request><id>HELLO</id></request></Velmora></Robot>";
    ASSERT_TRUE(TDocPtr(parser.Parse(steady.constData(), steady.size())));
    // The count after one document is the reference; fifty repetitions bring no new name, so it
    // must not move.
    const std::size_t steadyNames = parser.DictionaryNames();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(TDocPtr(parser.Parse(steady.constData(), steady.size())));
    EXPECT_EQ(parser.DictionaryNames(), steadyNames) << "repeated names must not grow the dictionary";

    std::size_t largestNames = 0;
    std::size_t largestBytes = 0;
    int drops = 0;
    std::size_t before = parser.DictionaryNames();
    for (int document = 0; document < 2000; ++document) {
        // A document brings 20 new element names and 20 new attribute names, so the names of no
        // more than five documents fit under the limit of 200.
        QByteArray xml = "<r>";
        for (int e = 0; e < 20; ++e) {
            const QByteArray name = "element_" + QByteArray::number(document) + "_" + QByteArray::number(e) + "_padding";
            xml += "<" + name + " attr_" + QByteArray::number(document) + "_" + QByteArray::number(e) + "=\"v\"/>";
        }
        // Documents 3, 10, 17 and so on stay unclosed. The parser has met all their names by the
        // time it fails, so the bound must hold after a failed parse as well.
        xml += document % 7 == 3 ? "<unclosed>" : "</r>"; // failures bring their names too
        TDocPtr doc(parser.Parse(xml.constData(), xml.size()));
        ASSERT_EQ(doc != nullptr, document % 7 != 3) << document;
        if (doc) {
            const PVzNode last = NodeChild(DocumentRoot(doc.get()), 19);
            // If this parse reached the bound, its context is already gone here; the names in the
            // tree must not depend on it.
            ASSERT_EQ(last->Name, "element_" + QByteArray::number(document) + "_19_padding");
        }
        largestNames = std::max(largestNames, parser.DictionaryNames());
        largestBytes = std::max(largestBytes, parser.DictionaryBytes());
        // A count lower than after the previous document is taken as a dropped context. At 40 new
        // names per document, 2000 documents give far more than the 100 drops asked for below.
        drops += parser.DictionaryNames() < before ? 1 : 0;
        before = parser.DictionaryNames();
    }
    EXPECT_LE(largestNames, bound.Names);
    EXPECT_LE(largestBytes, bound.Bytes);
    EXPECT_GT(drops, 100) << "the context should have been dropped again and again";
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a dropped context leaked";
#endif
}

// ---- streams ------------------------------------------------------------------------------

// A device that hands its content over in small pieces, as a socket or a pipe does, and ends
// with 0 or -1.
class TTrickleDevice : public QIODevice {
public:
    // AReportedSize lets the device claim a size other than that of its data; the default -1 means
    // the true size. The device is opened here, so tests can pass it straight to the parser.
    TTrickleDevice(QByteArray AData, bool ASequential, qint64 AReportedSize = -1,
                   bool AEndWithError = false)
        : FData(std::move(AData)), FSequential(ASequential), FReportedSize(AReportedSize),
          FEndWithError(AEndWithError)
    {
        open(QIODevice::ReadOnly);
    }
    // Decides how the end is understood: -1 at the end is normal for a sequential device, but a
    // read failure for the other kind.
    bool isSequential() const override { return FSequential; }
    qint64 size() const override { return FReportedSize >= 0 ? FReportedSize : FData.size(); }

protected:
    qint64 readData(char* AData, qint64 AMaxSize) override
    {
        // The end is answered on a call of its own, after all data has been handed out, so even a
        // device that ends with -1 first delivers its whole content.
        if (FPos >= FData.size())
            return FEndWithError ? -1 : 0;
        // At most 7 bytes per call: 22 bytes come as 7, 7, 7 and 1 when enough is asked for. The
        // template argument is given because the list mixes integer types.
        const qint64 n = std::min<qint64>({AMaxSize, 7, FData.size() - FPos});
        std::memcpy(AData, FData.constData() + FPos, static_cast<size_t>(n));
        FPos += n;
        return n;
    }
    // QIODevice declares this function pure virtual, so it must exist although the device is only
    // read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    bool FSequential;
    qint64 FReportedSize;
    bool FEndWithError;
    // Counts the bytes handed out by readData, separately from the position that QIODevice keeps
    // itself.
    qint64 FPos = 0;
};

TEST(TMkXMLStream, ParsesTheWholeContentFromPositionZero)
{
    TDocPtr built(NewDocument());
    SetDocumentRoot(built.get(), NewNode("r"));
    NodeAddChild(DocumentRoot(built.get()), NewNode("a", "1"));

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    WriteXMLDocument(built.get(), &buffer, true);
    // After writing, the buffer stands at its end, so a parser that read from the current position
    // would find nothing.
    ASSERT_TRUE(buffer.atEnd());
    TDocPtr fromBuffer(ParseXMLStream(&buffer));
    ASSERT_TRUE(fromBuffer);
    EXPECT_EQ(NodeChild(DocumentRoot(fromBuffer.get()), 0)->Value, "1");

    // A file larger than one read chunk, positioned in the middle.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // 16 * 200000 gives 3200000 bytes of text. Position 100 lies inside that text, so starting
    // there would not give a well-formed document.
    const QByteArray text = QByteArray("0123456789abcdef").repeated(200000);
    file.write("<r><big>" + text + "</big></r>");
    file.seek(100);
    TDocPtr fromFile(ParseXMLStream(&file));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(NodeChild(DocumentRoot(fromFile.get()), 0)->Value, text);

    // For a sequential device both endings count as the normal end, so the same tree is expected
    // twice.
    for (bool endWithError : {false, true}) {
        TTrickleDevice pipe("<r><a>trickled</a></r>", true, -1, endWithError);
        TDocPtr fromPipe(ParseXMLStream(&pipe));
        ASSERT_TRUE(fromPipe);
        EXPECT_EQ(NodeChild(DocumentRoot(fromPipe.get()), 0)->Value, "trickled");
    }
}

// A stream is handed to the parser piece by piece: what it makes of a document, and the first
// error with its place, must be what it makes of the same bytes in one block, also where the
// error, a character or a name lies across the boundary of two pieces.
TEST(TMkXMLStream, PiecesParseAsTheWholeBlockDoes)
{
    const QByteArray filler = "<f a=\"1\">" + QByteArray("x").repeated(100) + "</f>\n";
    const QByteArray bulk = filler.repeated(1200); // about 130 KB, two pieces and more
    const QByteArray inputs[] = {
        "<a/><b/>",
        "<a></b><c>",
        "<a>\n&nbsp;</a>",
        "   ",
        "<a><b>text",
        "<r>" + bulk + "<bad></r>",
        "<r>" + bulk + "&undefined;</r>",
        "<r>" + bulk + "</r><extra/>",
        "<r>" + bulk + "<t>" + QByteArray("\xC3\xA4").repeated(40000) + "</t></r>",
        "<r>" + bulk + "<t>" + QByteArray("\xC3").repeated(3) + "</t></r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>" + bulk + "<t>\xE4</t></r>",
    };
    QTemporaryDir dir;
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.left(60).toStdString());
        TDocPtr fromMemory = ParseDoc(input);
        // Copied right away, because the stream parses below overwrite this thread's record.
        const TVZParseErr memoryError = LastParseError();
        const QByteArray written = fromMemory ? Write(fromMemory.get(), false) : QByteArray();

        QFile file(dir.filePath(QStringLiteral("in.xml")));
        // The file is used again for each input; without Truncate, the rest of a longer one could
        // remain behind a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(input);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TTrickleDevice pipe(input, true);
        // The element type is written out because &file and &pipe are pointers to different
        // classes, from which no common type can be deduced.
        for (QIODevice* device : std::initializer_list<QIODevice*>{&file, &pipe}) {
            TDocPtr fromStream(ParseXMLStream(device));
            const TVZParseErr streamError = LastParseError();
            // An outcome that differs is reported here; the trees are compared below only when
            // both exist.
            EXPECT_EQ(fromStream != nullptr, fromMemory != nullptr);
            EXPECT_EQ(streamError.Msg, memoryError.Msg);
            EXPECT_EQ(streamError.Line, memoryError.Line);
            EXPECT_EQ(streamError.Column, memoryError.Column);
            EXPECT_EQ(streamError.Code, memoryError.Code);
            if (fromStream && fromMemory) {
                EXPECT_EQ(Write(fromStream.get(), false), written);
            }
        }
    }
}

TEST(TMkXMLStream, AReadFailureGivesNoDocumentWhereverItComes)
{
    const QByteArray small = "<r><a>1</a></r>";
    // The short text has 15 bytes, the long one 160007, so the failure comes once right after the
    // start and once after the parser has already received pieces. Both texts are complete and
    // well formed; only the -1 at the end makes them fail.
    const QByteArray large = "<r>" + QByteArray("<a>1</a>").repeated(20000) + "</r>";
    for (const QByteArray& input : {small, large}) {
        // A device that is no stream answers -1 at its end: the content may be cut short.
        TTrickleDevice broken(input, false, -1, true);
        EXPECT_EQ(ParseXMLStream(&broken), nullptr);
        const TVZParseErr error = LastParseError();
        EXPECT_EQ(error.Msg, QStringLiteral("Stream read error"));
        EXPECT_EQ(error.Line, -1);
        EXPECT_EQ(error.Column, -1);
    }
    // The counterpart: a sequential device that ends with 0 and has no data is empty input,
    // without a document and without a message.
    TTrickleDevice empty(QByteArray(), true);
    EXPECT_EQ(ParseXMLStream(&empty), nullptr);
    EXPECT_TRUE(LastParseError().Msg.isEmpty());
}

TEST(TMkXMLStream, ContentOverTheParserLimitIsRefused)
{
    // The device claims one byte more than the largest signed 32-bit number but holds only four,
    // so the refusal has to come from the reported size.
    TTrickleDevice huge("<r/>", false, qint64(2147483647) + 1);
    EXPECT_EQ(ParseXMLStream(&huge), nullptr);
    EXPECT_TRUE(LastParseError().Msg.contains(QLatin1String("too large")));

    // Only four characters and a NUL stand behind this pointer. The length must be refused before
    // the bytes are read, or the parser would run past the literal.
    EXPECT_EQ(ParseXMLMemory("<r/>", qint64(2147483647) + 1), nullptr);
    EXPECT_TRUE(LastParseError().Msg.contains(QLatin1String("too large")));
}

// ---- the node API -------------------------------------------------------------------------

TEST(TMkXMLNodes, EmptyValuesAreAbsentAndByteRunsAreCopiedExactly)
{
    // An empty value is stored as absent from the start, which lets HasValue and isNull answer the
    // same question for made and for parsed nodes.
    TNodePtr node(NewNode("n", ""));
    EXPECT_EQ(node->Name, "n");
    EXPECT_TRUE(node->Value.isNull());
    EXPECT_EQ(node->ChildIndex, -1);
    EXPECT_EQ(node->Parent, nullptr);

    NodeSetValue(node.get(), "v");
    EXPECT_EQ(node->Value, "v");
    NodeSetValue(node.get(), "");
    EXPECT_TRUE(node->Value.isNull());
    NodeSetValue(node.get(), QByteArray("w"));
    // The overloads for C strings, byte arrays and byte runs must all treat an empty value as
    // absent, so each of them gets an empty one after a real one.
    NodeSetValue(node.get(), QByteArray());
    EXPECT_TRUE(node->Value.isNull());

    NodeSetValue(node.get(), "abcdef", 3);
    EXPECT_EQ(node->Value, "abc");
    // The copy of the first three bytes needs its own NUL; the source has "d" in that place.
    EXPECT_EQ(node->Value.constData()[3], '\0');
    NodeSetValue(node.get(), "abc", 0);
    EXPECT_TRUE(node->Value.isNull());
}

TEST(TMkXMLNodes, FindComparesOnlyAsciiLettersWithoutCase)
{
    TNodePtr parent(NewNode("p"));
    // The order gives the indices used below: "Value" 0, "Ärger" 1, "[x]" 2, "@" 3 and the second
    // "Value" 4. The node added later gets 5.
    for (const char* name : {"Value", "\xC3\x84rger", "[x]", "@", "Value"})
        NodeAddChild(parent.get(), NewNode(name, name));
    NodeAddAttribute(parent.get(), NewNode("Key", "1"));

    EXPECT_EQ(NodeFindChild(parent.get(), "vALUE"), NodeChild(parent.get(), 0)); // first of two
    EXPECT_EQ(NodeFindChild(parent.get(), "\xC3\x84RGER"), NodeChild(parent.get(), 1));
    EXPECT_EQ(NodeFindChild(parent.get(), "\xC3\xA4rger"), nullptr); // a-umlaut vs A-umlaut
    EXPECT_EQ(NodeFindChild(parent.get(), "{X}"), nullptr);          // 0x5B/0x7B are no letters
    EXPECT_EQ(NodeFindChild(parent.get(), "`"), nullptr);            // 0x40/0x60 neither
    EXPECT_EQ(NodeFindChild(parent.get(), "Valu"), nullptr);
    EXPECT_EQ(NodeFindChild(parent.get(), "Values"), nullptr);
    EXPECT_EQ(NodeFindChild(parent.get(), "key"), nullptr); // attributes are another list
    EXPECT_EQ(NodeFindAttribute(parent.get(), "KEY"), NodeAttribute(parent.get(), 0));
    EXPECT_EQ(NodeFindAttribute(parent.get(), "Value"), nullptr);

    // A name ends at its first NUL byte, as the writer writes it.
    NodeAddChild(parent.get(), NewNode(QByteArray("Cut\0off", 7)));
    EXPECT_EQ(NodeFindChild(parent.get(), "cut"), NodeChild(parent.get(), 5));
    EXPECT_EQ(NodeFindChild(parent.get(), "Cut off"), nullptr);

    // The single test of a node agrees with the finders.
    const struct {
        const char* Sought;
        // The length counts bytes, not characters: the umlaut takes two in UTF-8, so "ÄRGER" has
        // six.
        std::int32_t Length;
        std::int32_t Child;
        bool Is;
    } single[] = {
        {"vALUE", 5, 0, true}, {"Valu", 4, 0, false}, {"Values", 6, 0, false}, {"\xC3\x84RGER", 6, 1, true},
        {"\xC3\xA4rger", 6, 1, false}, {"{X}", 3, 2, false}, {"cut", 3, 5, true}, {"Cut off", 7, 5, false},
    };
    for (const auto& c : single) {
        SCOPED_TRACE(c.Sought);
        EXPECT_EQ(NodeNameIs(NodeChild(parent.get(), c.Child), c.Sought, c.Length), c.Is);
    }
    // A null node has no name that could match, so a caller can pass on the result of a search
    // without a test.
    EXPECT_FALSE(NodeNameIs(nullptr, "x", 1));

    TNodePtr bare(NewNode("b"));
    EXPECT_EQ(NodeFindChild(bare.get(), "x"), nullptr);
    EXPECT_EQ(NodeFindAttribute(bare.get(), "x"), nullptr);
    EXPECT_EQ(NodeFindChild(nullptr, "x"), nullptr);
}

TEST(TMkXMLNodes, RemovingAChildRenumbersTheOnesBehindAndKeepsTheCapacity)
{
    TNodePtr parent(NewNode("p"));
    for (const char* name : {"a", "b", "c"})
        NodeAddChild(parent.get(), NewNode(name));
    // Three additions to an empty list give room for three, and removing one must not shrink the
    // list.
    const std::int32_t capacity = parent->ExtInfo->Children->Capacity;
    TNodePtr removed(NodeChild(parent.get(), 1));
    NodeRemoveChild(parent.get(), removed.get());

    EXPECT_EQ(NodeChildCount(parent.get()), 2);
    EXPECT_EQ(NodeChild(parent.get(), 1)->Name, "c");
    EXPECT_EQ(NodeChild(parent.get(), 1)->ChildIndex, 1);
    EXPECT_EQ(parent->ExtInfo->Children->Capacity, capacity);
    EXPECT_EQ(removed->Parent, nullptr);
    EXPECT_EQ(removed->ChildIndex, -1);

    // The removed node is the caller's: it can go to another parent.
    NodeAddChild(NodeChild(parent.get(), 0), removed.release());
    EXPECT_EQ(NodeChildCount(NodeChild(parent.get(), 0)), 1);
}

TEST(TMkXMLNodes, ListsGrowByAQuarterRoundedHalfToEven)
{
    // 1.25 times, rounded half to even, or one more when that gives no growth:
    // 2 * 1.25 = 2.5 gives 2, so 3; 6 * 1.25 = 7.5 gives 8; 10 * 1.25 = 12.5 gives 12;
    // 30 * 1.25 = 37.5 gives 38.
    const std::int32_t expected[] = {1, 2, 3, 4, 5, 6, 8, 8, 10, 10, 12, 12, 15, 15, 15,
                                     19, 19, 19, 19, 24, 24, 24, 24, 24, 30, 30, 30, 30, 30, 30,
                                     38};
    TNodePtr parent(NewNode("p"));
    // expected[i] is the capacity after i + 1 additions. It changes only when a node no longer
    // fits: the ninth finds 8 places taken and 8 * 1.25 gives 10, the eleventh turns 10 into 12,
    // and the last one turns 30 into 38.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        NodeAddChild(parent.get(), NewNode("c"));
        ASSERT_EQ(parent->ExtInfo->Children->Capacity, expected[i]) << "after " << i + 1;
        ASSERT_EQ(parent->ExtInfo->Children->Count, static_cast<std::int32_t>(i + 1));
    }
    NodeAddAttribute(parent.get(), NewNode("a"));
    // The attributes have a list with a capacity of its own, which starts at 1 however long the
    // list of children is.
    EXPECT_EQ(parent->ExtInfo->Attributes->Capacity, 1);
}

TEST(TMkXMLNodes, ClearingChildrenKeepsTheExtensionOnlyForAttributes)
{
    TNodePtr plain(NewNode("p"));
    NodeAddChild(plain.get(), NewNode("c"));
    NodeClearChildren(plain.get());
    // With neither children nor attributes left, the extension is released too, so code must not
    // keep a pointer to it across this call.
    EXPECT_EQ(plain->ExtInfo, nullptr);
    EXPECT_EQ(NodeChildCount(plain.get()), 0);

    TNodePtr withAttribute(NewNode("p"));
    NodeAddChild(withAttribute.get(), NewNode("c"));
    NodeAddAttribute(withAttribute.get(), NewNode("a", "1"));
    NodeClearChildren(withAttribute.get());
    // The assertion stops the test here, because the next line reads through the pointer.
    ASSERT_NE(withAttribute->ExtInfo, nullptr);
    EXPECT_EQ(withAttribute->ExtInfo->Children, nullptr);
    EXPECT_EQ(NodeAttributeCount(withAttribute.get()), 1);

    EXPECT_EQ(NodeChildCount(nullptr), 0);
    EXPECT_EQ(NodeAttributeCount(nullptr), 0);
}

TEST(TMkXMLNodes, ProgrammingErrorsRaiseAssertions)
{
    TNodePtr parent(NewNode("p"));
    TNodePtr bare(NewNode("b"));
    // This node has no extension at all, whereas the parent below has one without an attribute
    // list; both states must end in the assertion and not in a bad access.
    EXPECT_THROW(NodeChild(bare.get(), 0), EAssertionFailed);
    EXPECT_THROW(NodeAttribute(bare.get(), 0), EAssertionFailed);

    NodeAddChild(parent.get(), NewNode("c"));
    EXPECT_THROW(NodeChild(parent.get(), 1), EAssertionFailed);
    EXPECT_THROW(NodeAttribute(parent.get(), 0), EAssertionFailed);

    // Not a child of this parent / not at its recorded position.
    EXPECT_THROW(NodeRemoveChild(parent.get(), bare.get()), EAssertionFailed);
    TNodePtr other(NewNode("o"));
    NodeAddChild(other.get(), NewNode("x"));
    NodeAddChild(other.get(), NewNode("y"));
    // "y" has the index 1 from its own list, while this parent has just one child, so the recorded
    // position lies outside the list.
    EXPECT_THROW(NodeRemoveChild(parent.get(), NodeChild(other.get(), 1)), EAssertionFailed);
    // The refused removals must leave the list as it was.
    EXPECT_EQ(NodeChildCount(parent.get()), 1);

    // A node already in a list cannot get a second owner.
    EXPECT_THROW(NodeAddChild(parent.get(), NodeChild(other.get(), 0)), EAssertionFailed);
    try {
        NodeChild(bare.get(), 0);
    } catch (const EAssertionFailed& e) {
        // The message names the source file of the failed assertion, so a report leads to the
        // place where it was raised.
        EXPECT_TRUE(e.Message().contains(QLatin1String("MkXMLUnit.cpp")));
    }
}

TEST(TMkXMLNodes, FreeingAnAttachedChildUnlinksIt)
{
    TNodePtr parent(NewNode("p"));
    for (const char* name : {"a", "b"})
        NodeAddChild(parent.get(), NewNode(name));
    // FreeNode takes the node out of its parent's list first. Otherwise the parent would free it a
    // second time, and "b" would keep the index 1.
    FreeNode(NodeChild(parent.get(), 0));
    ASSERT_EQ(NodeChildCount(parent.get()), 1);
    EXPECT_EQ(NodeChild(parent.get(), 0)->Name, "b");
    EXPECT_EQ(NodeChild(parent.get(), 0)->ChildIndex, 0);
}

TEST(TMkXMLNodes, ADocumentRootTakenFromTheTreeSurvivesTheOldRoot)
{
    TDocPtr doc(NewDocument());
    EXPECT_EQ(DocumentRoot(doc.get()), nullptr);
    SetDocumentRoot(doc.get(), NewNode("old"));
    NodeAddChild(DocumentRoot(doc.get()), NewNode("inner", "v"));
    const PVzNode inner = NodeChild(DocumentRoot(doc.get()), 0);
    // "inner" belongs to the old root, which is freed by this call. It has to be detached before
    // that, or it would be freed along with the old root.
    SetDocumentRoot(doc.get(), inner);
    EXPECT_EQ(DocumentRoot(doc.get()), inner);
    EXPECT_EQ(inner->Parent, nullptr);
    EXPECT_EQ(Write(doc.get(), false), kDecl + "<inner>v</inner>\r\n");
    // Freeing the old root without comparing first would destroy the very node that is being set.
    SetDocumentRoot(doc.get(), inner); // the same root again changes nothing
    EXPECT_EQ(DocumentRoot(doc.get()), inner);
}

// ---- the writer ---------------------------------------------------------------------------

class TFailingDevice : public QIODevice {
public:
    explicit TFailingDevice(qint64 AAccepted) : FAccepted(AAccepted) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 ALength) override
    {
        // A write that does not fit is refused as a whole, without a partial count, and the
        // remaining allowance stays the same.
        if (FAccepted < ALength)
            return -1;
        FAccepted -= ALength;
        return ALength;
    }

private:
    qint64 FAccepted;
};

TEST(TMkXMLWrite, ValuesOfElementsWithChildrenAreNotWrittenAndValuesEndAtNul)
{
    TDocPtr doc(NewDocument());
    // This text must not appear in the output, since the root gets children below.
    SetDocumentRoot(doc.get(), NewNode("r", "root text"));
    const PVzNode root = DocumentRoot(doc.get());
    const PVzNode leaf = NewNode("leaf");
    // The length of 5 takes the NUL and the two letters behind it into the value; the writer then
    // stops at the NUL and writes "ab".
    NodeSetValue(leaf, "ab\0cd", 5);
    NodeAddChild(root, leaf);
    NodeAddAttribute(leaf, NewNode("q", "\"&\t'"));
    const PVzNode crlf = NewNode("t", "x\r\ny");
    NodeAddChild(root, crlf);

    const QByteArray written = Write(doc.get(), true);
    // A reader turns a plain CR in text into a line feed and a plain TAB in an attribute into a
    // blank. Written as "&#13;" and "&#9;" they survive; the line feed in the text needs no such
    // form.
    EXPECT_EQ(written, kDecl + "<r>\r\n\t<leaf q=\"&quot;&amp;&#9;'\">ab</leaf>\r\n\t<t>x&#13;\ny</t>\r\n"
                               "</r>\r\n");
    EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));

    // Reading back: the CR LF in text and the TAB in the attribute arrive as they were.
    TDocPtr back = ParseDoc(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(NodeChild(DocumentRoot(back.get()), 1)->Value, "x\r\ny");
    EXPECT_EQ(NodeAttribute(NodeChild(DocumentRoot(back.get()), 0), 0)->Value, "\"&\t'");

    // A subtree is written at depth 0; an empty document is the declaration alone.
    EXPECT_EQ(Write(doc.get(), true, crlf), kDecl + "<t>x&#13;\ny</t>\r\n");
    TDocPtr empty(NewDocument());
    EXPECT_EQ(Write(empty.get(), true), kDecl);
}

namespace {

// A document with the value as the text of "t" and as the attribute "v" of the root, written to
// AFileName; the written bytes are returned.
QByteArray WriteMkXmlValueDocument(const QByteArray& AValue, const QString& AFileName)
{
    TDocPtr doc(NewDocument());
    SetDocumentRoot(doc.get(), NewNode("r"));
    NodeAddAttribute(DocumentRoot(doc.get()), NewNode("v", AValue));
    NodeAddChild(DocumentRoot(doc.get()), NewNode("t", AValue));
    const QByteArray written = Write(doc.get(), true);
    QFile file(AFileName);
    // An expectation and not an assertion, because the assertion macros return without a value and
    // this function has to return the bytes.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed when the function returns, so the whole content is there when xmllint
    // opens it.
    file.write(written);
    return written;
}

} // namespace

// CR, LF and TAB survive a write and a read exactly, in element text and in attribute values,
// for our reader and for xmllint alike.
TEST(TMkXMLWrite, LineBreaksAndTabsReadBackExactly)
{
    // Without xmllint the comparisons below have nothing to compare, so the test stops; the next
    // test only reports the missing tool and goes on with its other checks.
    ASSERT_FALSE(velmora::testsupport::XmlLintPath().isEmpty()) << "xmllint (libxml2-utils) is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("values.xml"));
    for (const QByteArray& value : {QByteArray("a\rb"), QByteArray("a\r\nb"), QByteArray("a\nb"),
                                   QByteArray("\tx\t"), QByteArray("\r"), QByteArray("x\n\r\ty\r\r\n"),
                                   QByteArray(" two  blanks ")}) {
        SCOPED_TRACE(value.toPercentEncoding().toStdString());
        const QByteArray written = WriteMkXmlValueDocument(value, fileName);
        TDocPtr back = ParseDoc(written);
        ASSERT_TRUE(back) << LastParseError().Msg.toStdString();
        EXPECT_EQ(NodeAttribute(DocumentRoot(back.get()), 0)->Value, value);
        EXPECT_EQ(NodeChild(DocumentRoot(back.get()), 0)->Value, value);
        EXPECT_TRUE(velmora::testsupport::XmlLintAccepts(fileName));
        // A second, independent reader shows that the value is right in the file itself and not
        // just undone by our own parser.
        EXPECT_EQ(velmora::testsupport::XmlLintString(fileName, QStringLiteral("/r/@v")), value);
        EXPECT_EQ(velmora::testsupport::XmlLintString(fileName, QStringLiteral("/r/t")), value);
    }
}

// Bytes that are no character XML 1.0 allows are written as U+FFFD, so that the file always
// loads again; every allowed character, also at the ends of the ranges, is written unchanged.
TEST(TMkXMLWrite, CharactersXmlCannotHoldAreWrittenAsReplacementCharacters)
{
    const QByteArray r = "\xEF\xBF\xBD"; // U+FFFD
    // A sequence with all its bytes that stands for no allowed character gives one replacement, as
    // the three bytes of a surrogate do; a sequence cut short gives one per byte, so "\xE2\x82"
    // gives two. Some literals are split because a following "b" would otherwise count as part of
    // the hexadecimal escape.
    const struct {
        const char* Name;
        QByteArray Value;
        QByteArray Expected;
    } cases[] = {
        {"C0 control", "a\x01" "b", "a" + r + "b"},
        {"escape sequence of a terminal", "\x1B[0m", r + "[0m"},
        {"every C0 control but TAB, LF, CR", QByteArray("\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0E\x1F"),
         r + r + r + r + r + r + r + r + r + r + r},
        {"DEL is allowed", "x\x7F", "x\x7F"},
        {"U+FFFE", "a\xEF\xBF\xBE", "a" + r},
        {"U+FFFF", "\xEF\xBF\xBF" "b", r + "b"},
        {"U+FFFD and U+FFFC stay", "\xEF\xBF\xBD\xEF\xBF\xBC", "\xEF\xBF\xBD\xEF\xBF\xBC"},
        {"encoded high surrogate", "a\xED\xA0\x80" "b", "a" + r + "b"},
        {"encoded low surrogate", "\xED\xBF\xBF", r},
        {"U+D7FF and U+E000 stay", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
        {"lone continuation byte", "a\x80" "b", "a" + r + "b"},
        {"cut sequence at the end", "a\xE2\x82", "a" + r + r},
        {"overlong form", "\xC0\xAF" "x", r + "x"},
        {"Latin-1 bytes", "\xE9t\xE9", r + "t" + r},
        {"U+1D11E and U+10FFFF stay", "\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF", "\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("values.xml"));
    const bool haveXmlLint = !velmora::testsupport::XmlLintPath().isEmpty();
    EXPECT_TRUE(haveXmlLint) << "xmllint (libxml2-utils) is missing";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray written = WriteMkXmlValueDocument(c.Value, fileName);
        TDocPtr back = ParseDoc(written);
        ASSERT_TRUE(back) << LastParseError().Msg.toStdString();
        // The value read back differs from the one in memory wherever a character was replaced, so
        // such values do not make the round trip unchanged.
        EXPECT_EQ(NodeAttribute(DocumentRoot(back.get()), 0)->Value, c.Expected);
        EXPECT_EQ(NodeChild(DocumentRoot(back.get()), 0)->Value, c.Expected);
        if (haveXmlLint) {
            QByteArray errors;
            EXPECT_TRUE(velmora::testsupport::XmlLintAccepts(fileName, &errors)) << errors.toStdString();
        }
    }
}

TEST(TMkXMLWrite, BrokenTreesRaiseAssertions)
{
    TDocPtr doc(NewDocument());
    SetDocumentRoot(doc.get(), NewNode("r"));
    const PVzNode attribute = NewNode("a", "1");
    NodeAddAttribute(DocumentRoot(doc.get()), attribute);
    // The node functions allow a child on an attribute; the writer is what refuses it, since XML
    // has no form for it.
    NodeAddChild(attribute, NewNode("child"));
    EXPECT_THROW(Write(doc.get(), false), EAssertionFailed);
    NodeClearChildren(attribute);
    // With the child gone the same tree can be written again, so the assertion came from that
    // child alone.
    EXPECT_NO_THROW(Write(doc.get(), false));
    NodeAddAttribute(attribute, NewNode("inner"));
    EXPECT_THROW(Write(doc.get(), false), EAssertionFailed);

    TDocPtr holes(NewDocument());
    SetDocumentRoot(holes.get(), NewNode("r"));
    NodeAddChild(DocumentRoot(holes.get()), NewNode("c"));
    // Empties the slot behind the back of the node functions, so the list still counts an entry
    // that has no node.
    DocumentRoot(holes.get())->ExtInfo->Children->List[0].reset();
    EXPECT_THROW(Write(holes.get(), false), EAssertionFailed);
}

TEST(TMkXMLWrite, ADeviceThatRefusesAWriteRaisesAStreamError)
{
    TDocPtr doc = ParseDoc("<r><a>1</a></r>");
    ASSERT_TRUE(doc);
    // The declaration takes 40 bytes and the whole text 62. An allowance of 0 fails at the first
    // write, 10 within the declaration, and 45 only after the declaration could have gone through.
    for (qint64 accepted : {0, 10, 45}) {
        TFailingDevice device(accepted);
        EXPECT_THROW(WriteXMLDocument(doc.get(), &device, true), EStreamError);
    }
}

TEST(TMkXMLWrite, FormattedLinesDeeperThanTheBufferStopTheWriting)
{
    // Depth d needs d TABs and "<" (d + 1 characters) in 2048: depth 2047 fits, 2048 does not.
    auto chain = [](int ADepth) {
        // Builds a single line of nested elements. The root is at depth 0, so ADepth additions put
        // the innermost element at exactly that depth.
        TDocPtr doc(NewDocument());
        SetDocumentRoot(doc.get(), NewNode("n"));
        PVzNode node = DocumentRoot(doc.get());
        for (int i = 0; i < ADepth; ++i) {
            const PVzNode child = NewNode("n");
            NodeAddChild(node, child);
            node = child;
        }
        return doc;
    };
    TDocPtr fits = chain(2047);
    const QByteArray written = Write(fits.get(), true);
    // The innermost element is at depth 2047: its 2047 TABs and "<" fill the 2048 characters
    // exactly.
    EXPECT_TRUE(written.contains("\r\n" + QByteArray(2047, '\t') + "<n></n>\r\n"));
    TDocPtr tooDeep = chain(2048);
    try {
        Write(tooDeep.get(), true);
        // Reached only when the writer accepts the depth. This macro records a failure without
        // throwing, so the handler below does not swallow it.
        ADD_FAILURE() << "no error for depth 2048";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("XML nesting too deep to write"));
    }
    // Without Format no TABs are written, so the limit does not apply and the same tree goes
    // through.
    EXPECT_NO_THROW(Write(tooDeep.get(), false));
}

// ---- DOM conversion -----------------------------------------------------------------------

TEST(TMkXMLDom, ConvertsElementsTextsAndAttributesToUtf8)
{
    QDomDocument dom;
    ASSERT_TRUE(dom.setContent(QStringLiteral(
        "<root skip=\"1\"><x b=\"2\" c=\"\" a=\"3\">text</x><y><z>1</z><z/></y>"
        "<m>t<i/>u</m><!--note--><\u00C4 v=\"\u20AC\">\u00E4\U0001D11E</\u00C4></root>")));
    // Unlike the parser, the conversion keeps text beside child elements, as nodes named "#text",
    // and comments as "#comment". An element whose only content is text gets it as its value
    // instead.
    TDocPtr doc(DOMToDocument(dom));
    ASSERT_TRUE(doc);
    const PVzNode root = DocumentRoot(doc.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name, "root");
    EXPECT_TRUE(root->Value.isNull());
    EXPECT_EQ(NodeAttributeCount(root), 0); // the document element's attributes are not taken

    // Attribute order cannot be read from a Qt DOM, so it is by name.
    EXPECT_EQ(Write(doc.get(), true),
              kDecl + "<root>\r\n"
                      "\t<x a=\"3\" b=\"2\" c=\"\">text</x>\r\n"
                      "\t<y>\r\n\t\t<z>1</z>\r\n\t\t<z></z>\r\n\t</y>\r\n"
                      "\t<m>\r\n\t\t<#text>t</#text>\r\n\t\t<i></i>\r\n\t\t<#text>u</#text>\r\n"
                      "\t</m>\r\n"
                      "\t<#comment>note</#comment>\r\n"
                      "\t<\xC3\x84 v=\"\xE2\x82\xAC\">\xC3\xA4\xF0\x9D\x84\x9E</\xC3\x84>\r\n"
                      "</root>\r\n");
    const PVzNode x = NodeChild(root, 0);
    // The empty attribute exists but has no value, as in a parsed tree.
    EXPECT_TRUE(NodeFindAttribute(x, "c")->Value.isNull());
    EXPECT_EQ(NodeChildCount(x), 0);

    QDomDocument single;
    ASSERT_TRUE(single.setContent(QStringLiteral("<root a=\"1\">only text</root>")));
    TDocPtr singleDoc(DOMToDocument(single));
    // The document element keeps its text even though its attribute "a" is left out.
    EXPECT_EQ(DocumentRoot(singleDoc.get())->Value, "only text");
    EXPECT_EQ(NodeChildCount(DocumentRoot(singleDoc.get())), 0);

    TDocPtr emptyDoc(DOMToDocument(QDomDocument()));
    // A DOM without a document element still gives a document, only one without a root, so callers
    // must check the root as well as the result.
    ASSERT_TRUE(emptyDoc);
    EXPECT_EQ(DocumentRoot(emptyDoc.get()), nullptr);
}

} // namespace
