// Writes the seeds of the fuzz targets into <corpus folder>/<target>/ with the program's own
// writers (settings documents, filter sets and grid layouts, cache files, status and descriptor
// records, state register images, test-board frames, number and date texts, TEDS fields and
// item lists), plus the inputs of
// faults known to be open. Run by hand after a format changes: build fuzz_make_seeds (a test
// build) and call it with fuzz/corpus; the files it writes are committed.
// records, state register images, test-board frames, amplifier replies, number and date texts),
// plus the inputs of faults known to be open. Run by hand after a format changes: build
// fuzz_make_seeds (a test build) and call it with fuzz/corpus; the files it writes are committed.
#include "FuzzSupport.h"

#include "amplifiers/ChargeAdapterTemplate.h"
#include "app/services/DeploymentFileUnit.h"
#include "controls/FilterUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "core/i18n/GetTextCatalog.h"
#include "core/options/GlobalXMLSettingsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/TimeFormatter.h"
#include "core/ui/ScaleUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/CacheHelperUnit.h"
#include "devices/KVAmplTypes.h"
#include "devices/KVDadezMemoryRecords.h"
#include "erp/ERPRequest.h"
#include "instruments/testboard/DuvEziStateRegisterUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "network/records/CalibrationRecordClasses.h"
#include "platform/login/MkSysLib.h"
#include "platform/login/SessionStore.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "procedure/ProcedureXMLFile.h"
#include "teds/DataBitArray.h"
#include "teds/TedsConstUnit.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsUtilsUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <map>
#include <vector>

namespace {

using namespace velmora;
using core::PVzNode;
using core::TXMLSetup;

// Set once in main from the first argument, before the seed functions run. Put, TemplatesSource
// and ResultFilesSeeds build their paths from it, so a relative argument depends on the current
// folder; LabFilesSeeds changes that folder for a while and must change it back before its next
// Put.
QString GCorpus;

// Writes one seed, creating the target's folder when needed. A seed of the same name is replaced,
// while files of other names stay, so a renamed or dropped seed leaves its old file behind. A
// failed open or a short write ends the whole run with exit code 1.
void Put(const char* ATarget, const QString& AName, const QByteArray& ABytes)
{
    const QString folder = GCorpus + QLatin1Char('/') + QLatin1String(ATarget);
    // Makes the missing parent folders too and is content with a folder that exists. Its result is
    // not looked at, because the open below fails when the folder could not be made.
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + AName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ABytes) != ABytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// A selector byte (or bytes) followed by a payload.
QByteArray Sel(std::initializer_list<int> ASelectors, const QByteArray& APayload = QByteArray())
{
    QByteArray bytes;
    // Keeps the low eight bits of each number, so callers can write selectors as plain ints:
    // Sel({0x81}, "ab") gives the three bytes 81 61 62. The selectors stand in front without a
    // count or separator, so the target has to know how many to take.
    for (const int s : ASelectors)
        bytes.append(char(s));
    return bytes + APayload;
}

// Copies the value as it lies in memory, in the byte order of the machine that makes the seeds: on
// a little-endian host Raw<std::int32_t>(6) gives 06 00 00 00. Callers name the type because it
// fixes the width: Raw<double>(1) is eight bytes, whereas Raw(1) would be four.
template <typename T>
QByteArray Raw(T AValue)
{
    return QByteArray(reinterpret_cast<const char*>(&AValue), sizeof AValue);
}

// Puts the byte FF between the pieces. That byte does not occur in valid UTF-8, so text pieces can
// be parted again without escaping. Empty pieces survive: {"a", "", "b"} becomes 61 FF FF 62. The
// empty list is answered first, since first() needs an element.
QByteArray Joined(const QList<QByteArray>& APieces) { return APieces.isEmpty() ? QByteArray() : [&] {
    QByteArray out = APieces.first();
    for (qsizetype i = 1; i < APieces.size(); ++i)
        out += '\xFF' + APieces.at(i);
    return out;
}(); }

// Turns the writer's output parameter into a return value, so that a document can be handed to Put
// or Sel in one expression. AFormat goes through unchanged; the settings seeds save the same
// document with both values.
QByteArray SaveDocument(TXMLSetup& ASetup, bool AFormat)
{
    QByteArray text;
    ASetup.SaveToString(text, AFormat);
    return text;
}

// ---------------------------------------------------------------------------------------------

void SettingsDocumentSeeds()
{
    // One document gathers the value kinds of the settings writer, many of them at the edge of
    // their range: -32768 for the small integer, 65535 for the word, 0xFFFFFFFF for the cardinal.
    // Where a default is passed beside a value, the two differ, so no entry here depends on how a
    // value equal to its default is treated.
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    setup.SetWriteDefault(true);
    PVzNode root = setup.StartNode();
    setup.WriteString(root, QStringLiteral("Name"), QStringLiteral("Station 1 <north> & \"lab\""), QString());
    // The byte E9 is a single accented letter in the Western single-byte code pages but an
    // incomplete sequence in UTF-8, so this entry has to pass through a character conversion and
    // cannot be copied as it stands.
    setup.WriteAnsiString(root, QStringLiteral("Ansi"), core::AnsiString("caf\xe9"), core::AnsiString());
    setup.WriteBoolean(root, QStringLiteral("Enabled"), true, false);
    setup.WriteInteger(root, QStringLiteral("Count"), -42, 0);
    setup.WriteCardinal(root, QStringLiteral("Mask"), 0xFFFFFFFFu, 0);
    setup.WriteSmallInt(root, QStringLiteral("Small"), -32768, 0);
    setup.WriteWord(root, QStringLiteral("Word"), 65535, 0);
    // One above the smallest 64-bit integer. The smallest itself cannot be written as a plain
    // literal, because its digits without the sign exceed the type; SettingsValuesSeeds reaches it
    // by subtracting one more.
    setup.WriteInt64(root, QStringLiteral("Big"), -9223372036854775807LL, 0);
    setup.WriteByte(root, QStringLiteral("Byte"), 200, 0);
    setup.WriteByte(root, QStringLiteral("Group"), 1, 0, {QStringLiteral("tgMotherboard"), QStringLiteral("tgModule")});
    setup.WriteChar(root, QStringLiteral("Separator"), QLatin1Char(';'), QChar());
    setup.WriteSingle(root, QStringLiteral("Gain"), 1.25f, 0);
    setup.WriteDouble(root, QStringLiteral("Offset"), -1.5e-300, 0);
    // The largest finite double. If the writer rounded it up in the last printed digit, the text
    // would lie beyond the range when read back.
    setup.WriteDouble(root, QStringLiteral("Limit"), 1.7976931348623157e308, 0);
    setup.WriteColor(root, QStringLiteral("Colour"), 0x123456, core::clNone);
    setup.WriteGUID(root, QStringLiteral("Id"), QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")), QUuid());
    setup.WriteDateTime(root, QStringLiteral("Calibrated"), core::EncodeDateTime(2024, 2, 29, 13, 45, 7, 0));
    const std::uint8_t bytes[] = {0, 1, 255};
    setup.WriteByteArray(root, QStringLiteral("Bytes"), bytes, 3);
    const double doubles[] = {0.5, -2e10, 3.25};
    setup.WriteDoubleArray(root, QStringLiteral("Doubles"), doubles, 3);
    const float singles[] = {1.5f, -0.25f};
    setup.WriteSingleArray(root, QStringLiteral("Singles"), singles, 2);
    const std::int64_t int64s[] = {1, -1, 9223372036854775807LL};
    setup.WriteInt64Array(root, QStringLiteral("Int64s"), int64s, 3);
    const bool flags[] = {true, false, true};
    setup.WriteBoolArray(root, QStringLiteral("Flags"), flags, 3);
    const QUuid guids[] = {QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}")),
                           QUuid(QStringLiteral("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"))};
    setup.WriteGUIDArray(root, QStringLiteral("GUIDs"), guids, 2);
    // A semicolon inside an entry, a backslash and an empty last entry are the cases in which a
    // joined list can come back with other boundaries. The hand-written GUID array further down
    // shows the stored form: a count and the entries, parted by semicolons.
    const QString strings[] = {QStringLiteral("a;b"), QStringLiteral("c\\d"), QString()};
    setup.WriteStringArray(root, QStringLiteral("Strings"), strings, 3);
    setup.WriteStringList(root, QStringLiteral("Lines"), {QStringLiteral("first"), QStringLiteral("second line")});
    core::TFont font;
    font.Name = QStringLiteral("DejaVu Sans");
    font.Size = 11;
    font.Style.Include(core::fsBold);
    setup.UpdateFont(root, QStringLiteral("Font"), font);
    QBuffer blob;
    // The literal macro takes its length from the array and keeps the zero byte, giving 13 bytes;
    // a QByteArray made from a plain char pointer would end after "abc". setData has to come
    // before open, as QBuffer ignores it on an open buffer.
    blob.setData(QByteArrayLiteral("abc\x00\x01\x02 binary"));
    blob.open(QIODevice::ReadOnly);
    setup.WriteStream(root, QStringLiteral("Blob"), &blob);
    PVzNode channels = setup.CreateNode(root, QStringLiteral("Channels"));
    for (int i = 0; i < 3; ++i) {
        // Three sibling nodes of one name, told apart by their Index attribute 0, 1 and 2. Scale
        // becomes 0, 0.5 and 1, and the middle channel alone is marked as not used.
        PVzNode channel = setup.CreateIndexNode(channels, QStringLiteral("Channel"), QStringLiteral("Index"), QString::number(i), true);
        setup.SetAttr(channel, QStringLiteral("Scale"), 0.5 * i);
        setup.SetAttr(channel, QStringLiteral("Used"), i != 1);
        // The checksum is a running number, 1234 to 1236, and is not computed from the content of
        // the node. A reader that compared it with the content would not find a match by design of
        // this seed.
        setup.WriteNodeCheckSum(channel, static_cast<std::uint16_t>(1234 + i));
        setup.WriteNodeVersion(channel, 2);
    }
    Put("settings_document", QStringLiteral("writer-all-values.xml"), SaveDocument(setup, true));
    Put("settings_document", QStringLiteral("writer-all-values-compact.xml"), SaveDocument(setup, false));

    // A second document whose binaries are kept outside the XML text. One stream is given a file
    // name and the other a content type without a name. Put stores the document text alone, so the
    // seed carries no side files with it.
    TXMLSetup side;
    side.CreateXmlDocument(QStringLiteral("Report"), 1);
    side.SetExternalBinaries(true);
    QBuffer picture;
    picture.setData(QByteArrayLiteral("\x89PNG"));
    picture.open(QIODevice::ReadOnly);
    side.WriteBinaryStream(side.StartNode(), QStringLiteral("Logo"), &picture, QString(), QStringLiteral("logo.png"));
    side.WriteBinaryStream(side.StartNode(), QStringLiteral("Data"), &picture, QStringLiteral("application/octet-stream"));
    Put("settings_document", QStringLiteral("writer-side-files.xml"), SaveDocument(side, true));

    // Written by hand to bring markup that the seeds built above do not ask the writer for: a
    // comment before the root, a namespace prefix, a CDATA section, an empty element, a numeric
    // character reference, text on both sides of a child element and a TAB between elements.
    Put("settings_document", QStringLiteral("hand-markup.xml"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<a:Root xmlns:a=\"urn:x\" a:k=\"&lt;&amp;&gt;&quot;\">"
                          "<T><![CDATA[x<y]]></T><E/><U>\xc3\xa9&#x20AC;</U><M>t<C>1</C>u</M>\t</a:Root>\n"));
    // Declares an entity in an internal document type and uses it in the text, so the reader must
    // either expand it or refuse the document.
    Put("settings_document", QStringLiteral("hand-entity.xml"),
        QByteArrayLiteral("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"));

    // Open faults. A GUID array whose count promises two thousand million entries but holds two.
    Put("settings_document", QStringLiteral("fault-guid-count-2e9.xml"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Velmora>\r\n\t<GUIDs>2000000000;"
                          "{00000000-0000-0000-0000-000000000001};{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}</GUIDs>\r\n</Velmora>\r\n"));
    // A CR in element text (written as a character reference) must survive saving and loading.
    Put("settings_document", QStringLiteral("fault-text-cr.xml"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Velmora>\r\n\t<Note>line 1&#13;line 2</Note>\r\n</Velmora>\r\n"));
    // An LF and a TAB in an attribute value likewise.
    Put("settings_document", QStringLiteral("fault-attr-lf-tab.xml"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Velmora>\r\n\t<Channel Name=\"a&#10;b&#9;c\">1</Channel>\r\n</Velmora>\r\n"));
}

void SettingsValuesSeeds()
{
    // The first byte picks the kind of input: 0 texts, 1 single values, 2 arrays, 3 Base64 and 4
    // side files. The seeds named as formatted use the same number with the top bit set, so 0x81
    // is kind 1 with that bit.
    const char* target = "settings_values";
    Put(target, QStringLiteral("texts-plain"), Sel({0}, Joined({"Station 1", "", "caf\xc3\xa9 \xe2\x82\xac", "a;b|c\\d", "<&>\"'"})));
    Put(target, QStringLiteral("texts-formatted"), Sel({0x80}, Joined({"two  blanks", "  around  ", "x"})));
    // The first text is one character outside the basic plane, four bytes in UTF-8 and two code
    // units in a QString. The second is the replacement character itself, which as a valid input
    // must not be confused with a decoding error.
    Put(target, QStringLiteral("texts-astral"), Sel({0}, Joined({"\xf0\x9f\x98\x80", "\xef\xbf\xbd"})));
    QByteArray values;
    values += char(1);
    // From here the fields follow one another with fixed widths and without separators, 64 bytes
    // in all with the leading byte. Changing the type or the order of one field shifts the ones
    // behind it, so a change has to be made in the target's reading code as well.
    values += Raw<std::int32_t>(-123456) + Raw<std::uint32_t>(4000000000u) + Raw<std::int16_t>(-2) + Raw<std::uint16_t>(65000);
    // The smallest 64-bit integer is written as a subtraction because its digits do not fit the
    // type before the sign is applied.
    values += Raw<std::int64_t>(-9223372036854775807LL - 1) + QByteArray(1, char(7)) + QByteArray(1, char(2));
    values += Raw<double>(0.1) + Raw<float>(3.4e38f) + Raw<std::uint32_t>(0xABCDEF) + QByteArray(16, char(0x5A));
    values += Raw<char16_t>(u'\u00e9') + Raw<std::uint16_t>(2024) + QByteArray("\x01\x1c\x0d\x2d\x3b", 5);
    Put(target, QStringLiteral("single-values"), Sel({1}, values));
    Put(target, QStringLiteral("single-values-formatted"), Sel({0x81}, values.mid(1)));
    // A count of three is followed by one run of three elements for each element type, 136 bytes
    // in all: 1 for the count, then 3, 6, 6, 12, 24, 12, 24 and 48. Each run must hold as many
    // elements as the count says, or the later runs are read from the wrong place.
    QByteArray arrays;
    arrays += char(3);
    // Gives 0, 100 and 200. The last lies above 127, so it comes back as 200 only when the reader
    // treats the bytes as unsigned.
    for (int i = 0; i < 3; ++i)
        arrays += char(i * 100);
    for (int i = 0; i < 3; ++i)
        arrays += Raw<std::int16_t>(static_cast<std::int16_t>(-i * 1000));
    // Gives 0, 20000 and 40000; the last one does not fit a signed 16-bit number and so tells the
    // two 16-bit runs apart.
    for (int i = 0; i < 3; ++i)
        arrays += Raw<std::uint16_t>(static_cast<std::uint16_t>(i * 20000));
    for (int i = 0; i < 3; ++i)
        arrays += Raw<std::int32_t>(i - 1);
    // The cast comes before the shift, because an int cannot be shifted by 40 bits. The values 0,
    // 2^40 and 2^41 lose their content if an element passes through 32 bits.
    for (int i = 0; i < 3; ++i)
        arrays += Raw<std::int64_t>(static_cast<std::int64_t>(i) << 40);
    for (int i = 0; i < 3; ++i)
        arrays += Raw<float>(i * 0.5f);
    for (int i = 0; i < 3; ++i)
        arrays += Raw<double>(i * 1e-5);
    // Three elements of sixteen bytes, the size of a GUID, filled with one repeated byte.
    arrays += QByteArray(48, char(0x33));
    Put(target, QStringLiteral("arrays"), Sel({2}, arrays));
    Put(target, QStringLiteral("base64"), Sel({3}, QByteArrayLiteral("abc\x00\xff binary value")));
    // Here the payload is itself made of Base64 letters. Its four characters form one whole group,
    // which would decode to three bytes without padding; the seed above holds raw bytes instead.
    Put(target, QStringLiteral("base64-text"), Sel({3}, QByteArrayLiteral("hJ2Y")));
    // Each side file is stored as name length, name, a byte 1, data length and data; the first
    // begins with 08, "logo.png", 01, 09. The four entries cover a plain name, an empty name, the
    // first name again in capitals and a path that climbs out of the folder.
    QByteArray sideFiles;
    for (const auto& [name, data] : std::vector<std::pair<QByteArray, QByteArray>>{
             {"logo.png", "\x89PNG data"}, {"", "automatic name"}, {"LOGO.PNG", "replaced"}, {"../up.bin", "refused"}}) {
        // Both lengths take a single byte, so a name or a content of more than 255 bytes would be
        // stored with a wrapped length and the rest of the seed would be read out of step.
        sideFiles += char(name.size()) + name + char(1) + char(data.size()) + data;
    }
    Put(target, QStringLiteral("side-files"), Sel({4}, sideFiles));

    // Open faults: a control character and a non-character in a value must still save to a file
    // that loads again.
    Put(target, QStringLiteral("fault-value-u0001"), Sel({0}, QByteArrayLiteral("before\x01" "after")));
    // EF BF BF is the UTF-8 form of U+FFFF. The literal is split because a hex escape runs on as
    // long as hex digits follow, and the a of "after" is one; unsplit, it would be read as part of
    // the number.
    Put(target, QStringLiteral("fault-value-uffff"), Sel({0}, QByteArrayLiteral("before\xef\xbf\xbf" "after")));
}

// A catalogue image in the gettext layout: sorted keys, no hash table.
QByteArray MoImage(std::map<QByteArray, QByteArray> AEntries, bool ABigEndian)
{
    const quint32 count = static_cast<quint32>(AEntries.size());
    // The header is seven 32-bit words, 28 bytes, and each string has an eight-byte entry of
    // length and position in two tables. With five entries the key table starts at 28, the
    // translation table at 28 + 40 = 68 and the strings at 108.
    const quint32 keys = 28;
    const quint32 translations = keys + count * 8;
    quint32 data = translations + count * 8;
    // Filled with zeros so that the two header words left unwritten, at 20 and 24, say that the
    // hash table has no entries. The size is final here, which keeps the pointers taken in the
    // lambda below inside the array.
    QByteArray table(static_cast<qsizetype>(data), '\0');
    QByteArray strings;
    // Writes one word at a byte offset from the start of the image, in the byte order asked for.
    // It goes through the unaligned Qt writers, so the offset needs no alignment, but it has to
    // lie within the table part.
    auto word = [&](quint32 AOffset, quint32 AValue) {
        auto* p = reinterpret_cast<uchar*>(table.data() + AOffset);
        ABigEndian ? qToBigEndian(AValue, p) : qToLittleEndian(AValue, p);
    };
    // The well-known mark of a gettext catalogue. It is written in the same byte order as the
    // other words, and a reader learns the order of the whole file from the way this word appears.
    word(0, 0x950412DEu);
    word(4, 0);
    word(8, count);
    word(12, keys);
    word(16, translations);
    quint32 i = 0;
    // The map hands out its keys in ascending order, which a binary search in the key table
    // depends on, and so the empty key with the catalogue header comes first. Keys and
    // translations share the index i in their two tables.
    for (const auto& [key, translation] : AEntries) {
        word(keys + i * 8, static_cast<quint32>(key.size()));
        // The position counts from the start of the file and must be taken before the string is
        // appended. With five entries the empty first key has length 0 at position 108, its
        // closing zero byte fills that place, and its translation starts at 109. The closing zero
        // is not part of the stored length.
        word(keys + i * 8 + 4, data + static_cast<quint32>(strings.size()));
        strings += key + '\0';
        word(translations + i * 8, static_cast<quint32>(translation.size()));
        word(translations + i * 8 + 4, data + static_cast<quint32>(strings.size()));
        strings += translation + '\0';
        ++i;
    }
    return table + strings;
}

void MoCatalogueSeeds(const QByteArray& ACompiled)
{
    const char* target = "mo_catalogue";
    // The empty key holds the catalogue header with character set and plural rule. In the last key
    // the byte 04 parts the context "file" from the message "open", as gettext does. Its
    // translation is a split literal, since the f after the escape would count as a hex digit.
    const std::map<QByteArray, QByteArray> entries{
        {"", "Content-Type: text/plain; charset=UTF-8\nLanguage: de\nPlural-Forms: nplurals=2; plural=(n != 1);\n"},
        {"Cancel", "Abbrechen"},
        {"OK", "OK"},
        {"Settings", "Einstellungen"},
        {"file\x04open", "\xc3\xb6" "ffnen"}};
    const QByteArray little = MoImage(entries, false);
    Put(target, QStringLiteral("writer-little-endian.mo"), little);
    Put(target, QStringLiteral("writer-big-endian.mo"), MoImage(entries, true));
    // A catalogue with nothing but its header, and with a single-byte character set where the
    // other one declares UTF-8.
    Put(target, QStringLiteral("writer-header-only.mo"), MoImage({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}}, false));
    if (!ACompiled.isEmpty())
        Put(target, QStringLiteral("msgfmt-de-default.mo"), ACompiled);

    // A program file with the catalogue appended: start marker, the catalogue, the directory
    // (next entry, data position, data size, path), the position of the first entry, end marker.
    QByteArray block = little;
    // The place of the directory entry, counted from the start of the block, which is the byte
    // after the start marker. It equals the catalogue's size, because the catalogue lies at
    // position 0.
    const quint64 first = static_cast<quint64>(block.size());
    const QByteArray path = "locale/de/LC_MESSAGES/default.mo";
    // Three 64-bit numbers, 24 bytes, come before the path. No length is stored for the path; it
    // follows from the position of the next entry. The path has 32 characters, so the next entry
    // would start at first + 56, which is where the directory ends and the closing position is
    // stored.
    block += Raw<quint64>(first + 24 + static_cast<quint64>(path.size())) + Raw<quint64>(0) +
             Raw<quint64>(static_cast<quint64>(little.size())) + path;
    // The position of the first entry comes last, at a fixed distance from the end marker, so a
    // reader can start at the end of the program file and work back to the directory and the data.
    block += Raw<quint64>(first);
    // The leading program text shifts the block away from the start of the file, so positions
    // taken from the file's start instead of from the block lead to the wrong bytes. The literal
    // is split because E is a hex digit and would extend the escape.
    Put(target, QStringLiteral("program-appended.bin"),
        QByteArrayLiteral("\x7f" "ELF program text") + core::TFileLocator::StartMarker() + block + core::TFileLocator::EndMarker());
}

void CacheFileSeeds(const QString& AScratch)
{
    const QString path = AScratch + QStringLiteral("/seed.cache");
    // Stands in for the clock: each request moves it on by 0.001, so the time stamps differ, rise
    // in the order of the calls and come out the same on the next run. It is declared before the
    // caches because their time sources refer to it.
    double now = 45000.25;
    devices::TCacheHelper cache(8);
    cache.SetTimeSource([&] { return now += 0.001; });
    // Saved before an entry is set, for a file without entries. The same scratch file then serves
    // the two later saves, so each reader closes it before the next save.
    cache.Save(path);
    QFile empty(path);
    empty.open(QIODevice::ReadOnly);
    Put("cache_file", QStringLiteral("writer-empty.cache"), empty.readAll());
    empty.close();
    // The three entries differ in what the format must carry: 64 equal bytes, a value that starts
    // with a zero byte, and a key with a non-ASCII letter whose value is empty.
    cache.SetData(QStringLiteral("RUVARED4/12345678/slot 1"), QByteArray(64, char(0xA5)));
    cache.SetData(QStringLiteral("RUVARED4/12345678/slot 2"), QByteArrayLiteral("\x00\x01\x02\x03"));
    cache.SetData(QStringLiteral("k\u00e9y"), QByteArray());
    cache.Save(path);
    QFile three(path);
    three.open(QIODevice::ReadOnly);
    Put("cache_file", QStringLiteral("writer-three-entries.cache"), three.readAll());
    three.close();
    devices::TCacheHelper full(16);
    full.SetTimeSource([&] { return now += 0.001; });
    // Entry i holds i copies of one letter: "module 0" is empty and "module 11" holds eleven times
    // l. A value put under the wrong key is thus seen by its length as well as by its letter.
    for (int i = 0; i < 12; ++i)
        full.SetData(QStringLiteral("module %1").arg(i), QByteArray(i, char('a' + i)));
    full.Save(path);
    QFile twelve(path);
    twelve.open(QIODevice::ReadOnly);
    Put("cache_file", QStringLiteral("writer-more-than-size.cache"), twelve.readAll());
}

void FilterListsSeeds()
{
    const char* target = "filter_lists";
    controls::TCustomFilters filters;
    controls::TFilterItems items;
    auto* text = items.Add(controls::CreateFilterItem(controls::pftText));
    text->SetPropertyName(QStringLiteral("Name"));
    // The bar and the backslash are the characters that the seeds further down use in escaped
    // value lists, so these two values check that a single value containing them stays one value.
    text->AddValue(QStringLiteral("Station|A"));
    text->AddValue(QStringLiteral("back\\slash"));
    auto* number = items.Add(controls::CreateFilterItem(controls::pftNumber));
    number->SetPropertyName(QStringLiteral("Range"));
    number->AddValue(QStringLiteral("10"));
    number->AddValue(QStringLiteral("2.5"));
    // A third value that is empty, at the end of the list, where a reader that drops trailing
    // empty parts would return two values.
    number->AddValue(QString());
    auto* combo = items.Add(controls::CreateFilterItem(controls::pftCombo));
    combo->SetPropertyName(QStringLiteral("Type"));
    combo->AddValue(QStringLiteral("Bridge"));
    auto* flag = items.Add(controls::CreateFilterItem(controls::pftBoolean));
    flag->SetPropertyName(QStringLiteral("Calibrated"));
    flag->AddValue(QStringLiteral("True"));
    flag->AddValue(QStringLiteral("False"));
    filters.AddCustomFilter(QStringLiteral("My set"), &items);
    // A set without items, added with a null list, so the document holds a named set with no
    // content beside the full one.
    filters.AddCustomFilter(QStringLiteral("Empty set"), nullptr);
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    filters.UpdateXML(setup, setup.CreateNode(setup.StartNode(), QStringLiteral("Filters")));
    Put(target, QStringLiteral("writer-filter-sets.xml"), SaveDocument(setup, true));
    Put(target, QStringLiteral("values-plain"), Joined({"alpha", "beta", "", "gamma"}));
    // After the literal's own escapes the pieces are a|b, then c, backslash, bar, d, then a lone
    // backslash and a lone bar. The backslash before the bar is the case in which the order of
    // escaping and unescaping matters.
    Put(target, QStringLiteral("values-escaped"), Joined({"a|b", "c\\|d", "\\", "|"}));
}

void GridLayoutSeeds()
{
    const char* target = "grid_layout";
    struct TSpec {
        const char* Name;
        controls::TKVGridColType Type;
    };
    // The names get a K in front as column keys below, so the third column is KValue. The
    // hand-written layouts at the end of this function address columns by these keys, so renaming
    // a column here parts them from it.
    const TSpec columns[] = {{"Group", controls::ctGroupControl}, {"Name", controls::ctText},   {"Value", controls::ctNumber},
                             {"Edit", controls::ctEditNumber},    {"Check", controls::ctCheckBox}, {"Note", controls::ctEditText}};
    for (const int dpi : {96, 144, 192}) {
        // The resolution is a global setting and has to be set before the grid is built and before
        // ScaleValue is called, so that the layout belongs to one resolution. After the loop it
        // goes back to 96 for the code that follows.
        core::SetScreenPixelsPerInch(dpi);
        controls::TKVDrawGrid grid;
        grid.SetColCount(6);
        for (int i = 0; i < 6; ++i)
            grid.SetColumn(i, QLatin1String(columns[i].Name), columns[i].Type, true, 80,
                           QStringLiteral("K") + QLatin1String(columns[i].Name));
        grid.ApplyColumns();
        // From here the layout is moved away from what SetColumn gave it, after ApplyColumns: a
        // hidden column, a changed width, two number formats and sort positions that do not follow
        // the column order. Without these changes the saved layout would show little more than the
        // starting state.
        grid.Columns()[1].Visible = false;
        grid.Columns()[2].Width = core::ScaleValue(150);
        grid.Columns()[2].CustomFormatStr = QStringLiteral("%.4f");
        grid.Columns()[3].CustomFormatStr = QStringLiteral("%8.1e");
        grid.Columns()[4].SortIndex = 0;
        grid.Columns()[0].SortIndex = 4;
        // On for 96 and 192 dpi and off for 144, so the three seeds hold both states of the
        // option.
        grid.SetMakeColorGradient(dpi != 144);
        TXMLSetup setup;
        setup.CreateXmlDocument(QStringLiteral("Form"), 1);
        setup.SetWrite(true);
        grid.UpdateXML(setup, setup.StartNode(), true);
        // Stores the resolution beside the layout. The widths in the document were taken at that
        // resolution, and a reader needs it to scale them for another screen.
        setup.SetAttr(setup.StartNode(), QStringLiteral("Dpi"), dpi);
        Put(target, QStringLiteral("writer-layout-%1dpi.xml").arg(dpi), SaveDocument(setup, true));
    }
    core::SetScreenPixelsPerInch(96);
    // An older form of the layout, in which a column is named by its position instead of its key,
    // one index is left out and no resolution is given.
    Put(target, QStringLiteral("hand-old-index-columns.xml"),
        QByteArrayLiteral("<Form><Grid><Columns><VisibleColumns/><Column Idx=\"0\"><Visible>False</Visible></Column>"
                          "<Column Idx=\"2\"><Width>120</Width></Column></Columns></Grid></Form>"));
    // Open faults: a number format that Format refuses, and a width that does not fit at 192 dpi.
    Put(target, QStringLiteral("fault-grid-format-rejected.xml"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Form><Grid><Columns><Column Key=\"KValue\">"
                          "<CustomNumberFormat>%d</CustomNumberFormat></Column></Columns></Grid></Form>\r\n"));
    // The width itself fits a signed 32-bit number, whose limit is 2147483647; doubling it gives
    // 4000000000, which does not.
    Put(target, QStringLiteral("fault-grid-width-192dpi.xml"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Form Dpi=\"192\"><Grid><Columns><Column Key=\"KName\">"
                          "<Width>2000000000</Width></Column></Columns></Grid></Form>\r\n"));
}

void InstrumentAnswersSeeds()
{
    const char* target = "instrument_answers";
    // The second selector byte is 1 here and 0 in the plain seed. Behind it the readings follow as
    // raw doubles of eight bytes, five here and two there, with no count; their number follows
    // from the length.
    QByteArray readings = Sel({0, 1});
    for (const double value : {1.23456789, -0.000125, 9.9e37, 0.0, -273.15})
        readings += Raw<double>(value);
    Put(target, QStringLiteral("readings-block"), readings);
    Put(target, QStringLiteral("readings-plain"), Sel({0, 0}, Raw<double>(230.5) + Raw<double>(-1e-9)));
    Put(target, QStringLiteral("raw-readings"), Sel({1}, QByteArrayLiteral("#231+1.00000000E+00,-2.50000000E-01,+9.9E37\n")));
    Put(target, QStringLiteral("raw-reading-garbled"), Sel({1}, QByteArrayLiteral("+1.0E+0x,,#9")));
    // The pieces are the instrument's answers in the order in which the driver asks: an
    // identification of four fields, then readings with and without a line end, a block with a
    // length header and a very large number. Their order is part of the seed.
    Put(target, QStringLiteral("multimeter-driver"),
        Sel({2}, Joined({"Keysight Technologies,34465A,MY12345678,A.02.14", "+1.00000123E+00\r\n", "+1.0E+01",
                         "#218+1.0E+00,+2.0E+00", "+9.9E37"})));
    Put(target, QStringLiteral("calibrator-parsing"), Sel({3}, QByteArrayLiteral("OUT?\r\n1.000000E+02,OHM\r\n>")));
    Put(target, QStringLiteral("calibrator-status"), Sel({3}, QByteArrayLiteral("ISR?\r\n4096\r\n>")));
    // With selector 4 the second byte picks the query, from 0 for the identification to 5 for the
    // thermocouple voltage. An answer repeats the command on its first line, brings the value with
    // its unit on the second and ends with the prompt sign.
    Put(target, QStringLiteral("calibrator-identify"), Sel({4, 0}, QByteArrayLiteral("*IDN?\r\nFLUKE,5730A,1234567,1.2\r\n>")));
    Put(target, QStringLiteral("calibrator-resistance"), Sel({4, 1}, QByteArrayLiteral("OUT?\r\n1.000012E+02,OHM\r\n>")));
    Put(target, QStringLiteral("calibrator-temperature"), Sel({4, 2}, QByteArrayLiteral("OUT?\r\n2.50000E+01,CEL\r\n>")));
    Put(target, QStringLiteral("calibrator-load-compensation"), Sel({4, 3}, QByteArrayLiteral("LCOMP?\r\nON\r\n>")));
    Put(target, QStringLiteral("calibrator-tc-temperature"), Sel({4, 4}, QByteArrayLiteral("VAL?\r\n2.3456E+01,CEL\r\n>")));
    Put(target, QStringLiteral("calibrator-tc-voltage"), Sel({4, 5}, QByteArrayLiteral("VVAL?\r\n1.234E-03,V\r\n>")));
    // The resistance answer again without the closing prompt, for the path on which the driver
    // waits for the end of an answer that does not come.
    Put(target, QStringLiteral("calibrator-no-prompt"), Sel({4, 1}, QByteArrayLiteral("OUT?\r\n1.0E+02,OHM\r\n")));
    // Open faults: a read-back whose value field is no number must raise the calibrator's error.
    Put(target, QStringLiteral("fault-calibrator-resistance-garbled"), Sel({4, 1}, QByteArrayLiteral("OUT?\r\nGARBLED,OHM\r\n>")));
    Put(target, QStringLiteral("fault-calibrator-temperature-garbled"), Sel({4, 2}, QByteArrayLiteral("OUT?\r\n25.0.0,CEL\r\n>")));
}

void TestBoardFramesSeeds()
{
    const char* target = "testboard_frames";
    instruments::TTestBoardCommand command;
    command.SetCommand(instruments::tbcGetSerial);
    command.SetCommandData(QByteArrayLiteral("\x01\x02\x03\x04\x05\x06\x07\x08"));
    // Built by the program's own frame writer, so a change of the frame layout reaches both
    // version 1 seeds at the next run.
    const QByteArray v1 = instruments::testboardframes::BuildSerialFrameV1(command);
    // A version 1 answer is the request frame without its command id.
    Put(target, QStringLiteral("frame-v1-answer"), Sel({0}, v1.left(1) + v1.mid(2)));
    // The unchanged request, which still has its command id as the second byte. Given as an
    // answer, it has one byte too many at that place.
    Put(target, QStringLiteral("frame-v1-request"), Sel({0}, v1));
    // The id goes into the seed twice: as a selector, so that the target knows the command, and
    // inside the frame, where the answer has to carry the same id.
    const std::uint8_t id = instruments::TTestBoardCommand::GetCommandTypeToId(instruments::tbcGetVersion);
    // The second byte counts the data: 06 stands for the bytes 01 to 06, which lie between the 00
    // and the closing A5. The explicit sizes are needed because a zero byte would otherwise end
    // the text.
    Put(target, QStringLiteral("frame-v2-answer"), Sel({1, id}, QByteArray("\x5a\x06", 2) + char(id) + QByteArray("\x00\x01\x02\x03\x04\x05\x06\xa5", 8)));
    // One data byte with the value of the end marker. A reader that looks for the first A5 stops
    // one byte early; one that goes by the count finds the data and then the marker.
    Put(target, QStringLiteral("frame-v2-end-marker-in-data"), Sel({1, id}, QByteArray("\x5a\x01", 2) + char(id) + QByteArray("\x00\xa5\xa5", 3)));
    QByteArray can = Sel({2});
    // Writes 24 answers of ten bytes, two fixed ones and a 64-bit number. The counter changes the
    // lowest byte alone, from 08 to 1F, and the raw copy puts that byte first on a little-endian
    // host.
    for (int i = 0; i < 24; ++i)
        can += QByteArray("\x01\x30", 2) + Raw<quint64>(0x0102030405060708ull + static_cast<quint64>(i));
    Put(target, QStringLiteral("can-board-answers"), can);
    Put(target, QStringLiteral("can-board-silent"), Sel({2}, QByteArray(40, '\0')));
    instruments::TDuvEziStateRegisterV1 first;
    first.Set(instruments::swMainA, 1, true);
    first.Set(instruments::swModuleAnalogIn, 1, true);
    QByteArray image;
    first.SaveData(image);
    Put(target, QStringLiteral("register-v1"), Sel({3}, image));
    instruments::TDuvEziStateRegisterV3 third;
    // Sets every seventh switch, so the set bits fall on changing places within the bytes and a
    // shifted or reversed bit order shows.
    for (int i = 0; i < third.Switches().Count(); i += 7)
        third.Switches().Item(i).SetValue(true);
    // The array still holds the version 1 image, so it is emptied before the second register
    // writes into it.
    image.clear();
    third.SaveData(image);
    Put(target, QStringLiteral("register-v3"), Sel({4}, image));
    // The first twenty bytes of the same image, for a register whose stored data end early.
    Put(target, QStringLiteral("register-v3-short"), Sel({4}, image.left(20)));
}

void RuntimeNumbersSeeds()
{
    const char* target = "runtime_numbers";
    // Among the plain numbers are two hexadecimal spellings, one integer just above the largest
    // signed 64-bit value, a number too small for a normal double, a decimal comma, words and
    // surrounding blanks.
    const char* texts[] = {"123", " -0x7FFFFFFF", "$FFFFFFFFFFFFFFFF", "9223372036854775808", "1.5E300", "-INF",
                           "nan", "0,25", "True", "1e-320", "  12  "};
    int n = 0;
    for (const char* text : texts)
        Put(target, QStringLiteral("parse-%1").arg(n++), Sel({0, n % 3}, QByteArray(text)));
    Put(target, QStringLiteral("write-general"), Sel({1, 0}, Raw<double>(0.1) + QByteArray("\x00\x13\x04", 3) + Raw<qint64>(-5) +
                                                                 Raw<quint64>(~0ull) + QByteArray(1, char(8))));
    Put(target, QStringLiteral("write-fixed"), Sel({1, 1}, Raw<double>(-1234567.891) + QByteArray("\x02\x08\x06", 3)));
    Put(target, QStringLiteral("write-max"), Sel({1, 0}, Raw<double>(1.7976931348623157e308) + QByteArray("\x00\x13\x04", 3)));
    // The argument list of a Format call: a count, then for each argument a type byte and its
    // value. Type 0 is a 32-bit integer, 3 a double, 4 a text with a length byte and 5 a 16-bit
    // character. What follows the last argument is the format text.
    QByteArray args;
    args += char(4);
    args += char(0) + Raw<std::int32_t>(-42);
    args += char(3) + Raw<double>(3.14159);
    args += QByteArray("\x04\x05hello");
    args += char(5) + Raw<char16_t>(u'Z');
    // The four arguments meet the four places in order: %d takes -42, %8.3f takes 3.14159, %-10s
    // takes hello and %s takes Z. The closing %% takes no argument, so the count of four is exact.
    Put(target, QStringLiteral("format-mixed"), Sel({2, 0}, args + "Value %d, %8.3f %-10s|%s %%"));
    // Each star takes an integer from the list: 6 becomes the width and 2 the precision for the
    // number 2.5. The last place then names argument 1 by its index, which is the integer 2,
    // although it asks for a text.
    Put(target, QStringLiteral("format-star"), Sel({2, 1}, QByteArray(1, char(3)) + char(0) + Raw<std::int32_t>(6) + char(0) +
                                                                Raw<std::int32_t>(2) + char(3) + Raw<double>(2.5) + "%*.*f %1:s"));
    // Two errors in one text: a double where %d wants an integer, and a percent sign at the end
    // with nothing behind it.
    Put(target, QStringLiteral("format-bad"), Sel({2, 0}, QByteArray(1, char(1)) + char(3) + Raw<double>(1) + "%d %"));
    Put(target, QStringLiteral("picture"), Sel({3, 0}, Raw<double>(-1234.5678) + char(15) + QByteArray("#,##0.00;(#);'zero'") +
                                                           QByteArray(40, '\x11')));
}

void RuntimeTextsSeeds()
{
    const char* target = "runtime_texts";
    const char* texts[] = {"12/31/1999", "31.12.1999 23:59:59", "2/29/2024 1:02 PM", "00:00:00.123", "1/1/1",
                           "1, 02:03:04.5", "-3:04.25"};
    int n = 0;
    for (const char* text : texts) {
        // The second selector runs from 0 to 6 along with the texts. The remainder would start to
        // matter from the thirteenth text on, so a text put in the middle of the list gives the
        // later ones another selector and another file name.
        Put(target, QStringLiteral("parse-%1").arg(n), Sel({0, n % 12}, QByteArray(text)));
        ++n;
    }
    const core::TDateTime stamp = core::EncodeDateTime(2024, 2, 29, 13, 45, 7, 891);
    const QByteArray pattern("dddd, d mmmm yyyy hh:nn:ss.zzz am/pm");
    // The pattern follows the number and a zero byte and carries its own length in one byte, so it
    // must stay below 256 characters to be read whole.
    Put(target, QStringLiteral("display-stamp"),
        Sel({1, 4}, Raw<double>(stamp) + QByteArray(1, char(0)) + char(pattern.size()) + pattern));
    Put(target, QStringLiteral("display-small"), Sel({1, 2}, Raw<double>(0.75) + QByteArray("\x00\x01" "c", 3)));
    // Taken as seconds, this is one day, two hours, three minutes and 4.5 seconds: 86400 + 7200 +
    // 180 + 4.5. Each unit thus gets a value of its own, and a swapped pair shows. The next seed
    // has a negative duration.
    Put(target, QStringLiteral("duration"), Sel({2, 4, 0, 1}, Raw<double>(93784.5)));
    Put(target, QStringLiteral("duration-hours"), Sel({2, 4, 1, 0}, Raw<double>(-7200.25)));
    Put(target, QStringLiteral("duration-seconds"), Sel({2, 6, 2, 0}, Raw<double>(12.3456)));
    Put(target, QStringLiteral("list-pieces"), Sel({3, 0, 3, 0, 0}, Joined({"a", "b c", "", "\"q\"", "x,y"})));
    Put(target, QStringLiteral("list-text"), Sel({3, 1, 3, 1, 1}, QByteArray("a;\"b;c\";;'d'")));
    // Open fault: the smallest day of the year in a telemetry time stamp.
    Put(target, QStringLiteral("fault-timestr-int-min"), Sel({0, 8}, QByteArray("-2147483648,00:00:00")));
}

void DeviceRecordsSeeds()
{
    const char* target = "device_records";
    devices::TKVAmplStatusStruc status;
    status.SerialNumber1 = 0xD123456;
    status.ModuleType = 3;
    status.Key = 0x1234;
    status.CalYear = 2024;
    status.SlowFactor = {1.0001f, 0.9999f};
    // The number of ranges has to agree with the entries filled below it; the rest of the array
    // keeps its initial values.
    status.NoOfRanges = 3;
    status.Ranges[0] = 10;
    status.Ranges[1] = 1;
    status.Ranges[2] = 0.1f;
    status.BROhms = {-5, 7};
    status.CalStructVersion = 2;
    Put(target, QStringLiteral("ampl-status"), Sel({0}, status.ToBytes()));
    // The same record cut to its first 700 bytes, for a status that arrives incomplete.
    Put(target, QStringLiteral("ampl-status-short"), Sel({0}, status.ToBytes().left(700)));

    devices::TRUVARED_Description description;
    // Copies exactly eight characters without a closing zero, so the id must be read by its fixed
    // length and not as a C string.
    std::memcpy(description.DeviceID.data(), "RUVARED4", 8);
    // The serial number is stored with its hex digits as the visible ones, the same digits as in
    // the ten-digit text seed below. On a little-endian host the bytes lie as 78 56 34 12 D0 and
    // three zeros.
    const quint64 serial = 0xD012345678ull;
    std::memcpy(description.SerialNumber.data(), &serial, 8);
    description.HWVersion_Hi = 2;
    // Encode gets a bare pointer and no size, so the buffer must have the full record size
    // beforehand. It is used again for the later records, and each assign call there gives it the
    // new size and clears the old bytes.
    std::vector<std::uint8_t> bytes(devices::TRUVARED_Description::Size);
    description.Encode(bytes.data());
    Put(target, QStringLiteral("description"), Sel({1, 0}, QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    devices::TRUVARED_Desc_ADC2 adc2;
    adc2.Key = devices::DescADC2Key;
    adc2.SlowFactor[0][0] = 1.5f;
    adc2.VCXOPulseWidth = 8000;
    adc2.Version = devices::DescADC2Version2;
    adc2.CalDateOffset = 30;
    bytes.assign(devices::TRUVARED_Desc_ADC2::Size, 0);
    adc2.Encode(bytes.data());
    Put(target, QStringLiteral("desc-adc2"), Sel({1, 7}, QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    devices::TSettingsOnDefault defaults;
    defaults.Key = devices::SettingsOnDefaultKey;
    defaults.StrucSize = 4;
    defaults.Data[0] = 9;
    bytes.assign(devices::TSettingsOnDefault::Size, 0);
    defaults.Encode(bytes.data());
    Put(target, QStringLiteral("settings-on-default"), Sel({1, 12}, QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    // Gives the remaining kinds a filler of 64 equal bytes, 0x11 for kind 1 up to 0xBB for kind
    // 11. Kind 7 is left out because a properly encoded record for it is written above.
    for (int kind = 1; kind <= 11; ++kind)
        if (kind != 7)
            Put(target, QStringLiteral("desc-kind-%1").arg(kind), Sel({1, kind}, QByteArray(64, char(0x11 * (kind % 15)))));
    Put(target, QStringLiteral("serial-ten-digit"), Sel({2}, QByteArray("D012345678")));
    Put(target, QStringLiteral("serial-eight-digit"), Sel({2}, QByteArray("d1234567")));
    Put(target, QStringLiteral("serial-garbled"), Sel({2}, QByteArray("12 34")));
}

// A TEDS bit string as the memory bytes that hold it, bit 0 of the first byte first.
QByteArray TedsBitsToBytes(const QByteArray& ABits)
{
    // Rounds up to whole bytes, so ten bits take two bytes, and the unused bits of the last byte
    // stay zero.
    QByteArray bytes((ABits.size() + 7) / 8, char(0));
    // Bit i goes to byte i / 8 at weight 1 << (i % 8), so the text runs from the lowest bit
    // upwards: "1000000001" becomes 01 02. A character other than '1' counts as zero, and an empty
    // text gives no bytes.
    for (qsizetype i = 0; i < ABits.size(); ++i)
        if (ABits[i] == '1')
            bytes[i / 8] = char(bytes[i / 8] | (1 << (i % 8)));
    return bytes;
}

void TedsCodingsSeeds()
{
    const char* target = "teds_codings";
    // The second selector repeats the field width in bits that is given to the coding function,
    // and the two must agree. Seven characters of five bits need 35, so the 40-bit field is not
    // filled completely.
    Put(target, QStringLiteral("fields-chr5"), Sel({0, 40}, TedsBitsToBytes(teds::StrToChr5Bits("TEDS AB", 40))));
    Put(target, QStringLiteral("fields-ascii"), Sel({0, 56}, TedsBitsToBytes(teds::StrToAscii7Bits("Sensor!", 56))));
    // A field of 16 bits for the date with a 32-bit single right behind it. The selector names the
    // first width, so the single starts at bit 16, which is the third byte.
    Put(target, QStringLiteral("fields-date-single"),
        Sel({0, 16}, TedsBitsToBytes(teds::DateStrToBits("05.11.2019", 16) + teds::SingleToBits(-2.5, 32))));
    Put(target, QStringLiteral("fields-bitbin"), Sel({0, 8}, TedsBitsToBytes(teds::BitBinToBits("01x,", 8).left(8))));
    const QByteArray items = teds::MakeListItem("HT%%;", 0.5) + teds::MakeListItem("ENO%%;", 12) + "BLN;";
    // The second selector is the length of the search pattern in front of the list: 6 for
    // "ENO%%;", 4 for "BLN;" and 3 for "HT;". The target can part pattern and list by that number
    // alone, so it has to follow a change of the pattern.
    Put(target, QStringLiteral("list-number"), Sel({1, 6}, "ENO%%;" + items));
    Put(target, QStringLiteral("list-fixed"), Sel({1, 4}, "BLN;" + items));
    // The dollar sign starts an escape: one followed by two hex digits, one doubled, and at the
    // end one whose second character is no hex digit.
    Put(target, QStringLiteral("list-escapes"), Sel({1, 3}, "HT;" + QByteArray("a$41$$b;$4g")));
    // Mended fault: a fixed pattern removed the tail of a longer item as well.
    Put(target, QStringLiteral("fault-removelistitem-tail"), Sel({1, 4}, QByteArray("BLN;ABLN;X;")));
    // The numbers are the largest that fit their fields, 32767 for 15 bits and 63 for 6 bits. The
    // classic header below uses 65535, the largest number of 16 bits.
    Put(target, QStringLiteral("header-model"), Sel({2, 1}, QByteArray("32767-a-63")));
    Put(target, QStringLiteral("header-classic-model"), Sel({2, 0}, QByteArray("65535-Z-0")));
    Put(target, QStringLiteral("header-manufacturer"), Sel({2, 1}, QByteArray("manid(20)")));
    Put(target, QStringLiteral("header-chip-serial"), Sel({2, 1}, QByteArray("A200000001B81C2D")));
}

// Request bodies of the remote-control protocol as a client sends them: a plain HELLO, a log-in
// with the target's one valid key, every parameter at once, names in other letter cases and
// another version, the protocol element as root, and a request that brings its own responses.
void RemoteRequestSeeds()
{
    const char* target = "remote_request";
    Put(target, QStringLiteral("hand-hello-robot.xml"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Robot><Velmora Version=\"1\"><request><id>HELLO</id></request></Velmora></Robot>"));
    Put(target, QStringLiteral("hand-login.xml"),
        QByteArrayLiteral("<Robot><Velmora Version=\"1\"><request><id>LOG_IN</id><parameters><key>fuzz-key</key></parameters></request></Velmora></Robot>"));
    Put(target, QStringLiteral("hand-requests-with-parameters.xml"),
        QByteArrayLiteral("<R><Velmora Version=\"1\"><request><id>DEVICE_SELECT</id><parameters><index>2</index><elapsed_preheat_time>60</elapsed_preheat_time><tray_serial_number>T-1</tray_serial_number><auth><token>0123456789ABCDEF0123456789ABCDEF</token></auth></parameters></request></Velmora></R>"));
    // Holds two protocol elements. The first is in capitals with version 2 and the second in the
    // usual form with version 1, so the reader has to decide which of them it answers.
    Put(target, QStringLiteral("hand-cases-and-version.xml"),
        QByteArrayLiteral("<R><VELMORA version=\"2\"><REQUEST><Id>hello</Id></REQUEST></VELMORA><Velmora Version=\"1\"><request><id>ERP_LOG_STATUS</id></request></Velmora></R>"));
    Put(target, QStringLiteral("hand-root-is-protocol.xml"),
        QByteArrayLiteral("<Velmora Version=\"1\"><request><id>HELLO</id></request></Velmora>"));
    Put(target, QStringLiteral("hand-response-present.xml"),
        QByteArrayLiteral("<R><Velmora Version=\"1\"><request><id>GET_VELMORA_STATUS</id></request><response><data><x/></data><code>5</code></response><response/></Velmora></R>"));
}

// A chain built with the template writers: the choice byte of teds_chain (bit 0 IEEE, bits 1-2
// the header's manufacturer 106, 23, 31, 1109), then the memory behind the header.
struct TTedsChainSeedTemplate {
    std::int32_t TemplateID;
    std::int32_t MID;
};

QByteArray TedsChainSeed(std::uint8_t AChoice, std::initializer_list<TTedsChainSeedTemplate> ATemplates,
                         const QByteArray& AEnd = QByteArray("110"))
{
    // Indexed by bits 1 and 2 of the choice byte, with bit 0 for the header type: 5 is binary 101
    // and gives an IEEE header with entry 2, manufacturer 31; 7 gives 1109. The order has to match
    // the target's own table.
    static constexpr std::int32_t manufacturers[] = {106, 23, 31, 1109};
    teds::TDataBitArray bits;
    teds::TTedsHeader header;
    header.SetHeaderType(AChoice & 1);
    header.SetManufacturID(manufacturers[(AChoice >> 1) & 3]);
    // The chain works on the bit array and the header through pointers, so both are declared
    // before it and outlive it. The header must have its type and manufacturer by now, because the
    // templates are added against it.
    teds::TTemplateArray chain(&bits, &header, teds::TTedsProps());
    for (const TTedsChainSeedTemplate& t : ATemplates)
        chain.AddEmptyTemplate(t.TemplateID, t.MID, 0);
    // Fills a date and a sensitivity only when the chain begins with template 25; other chains
    // keep the values of an empty template. The first item is used without a null test, so the
    // list of templates must not be empty.
    if (teds::TTemplate* first = chain.GetItem(0); first->TemplateID() == 25) {
        first->SetRecordString("%CalDate", QStringLiteral("5.6.2021"));
        first->SetRecordDouble("%Sens@Ref", 0.01);
    }
    QByteArray image;
    // Stops at the first template that is not in use and takes from each one the records up to
    // RecordPos. Each value is cut to the bit size of its record, since a longer text would push
    // the records behind it out of place.
    for (std::int32_t k = 0; k < chain.Count() && chain.GetItem(k)->Used(); ++k) {
        const teds::TTemplate& item = *chain.GetItem(k);
        for (std::int32_t i = 0; i < item.RecordPos(); ++i)
            image += item.GetItem(i)->CalcBitsFromValue().left(item.GetItem(i)->BitSize());
    }
    // The choice byte stays outside the bit string. The template bits and the end mark are packed
    // without a gap, and the zeros that fill the last byte come after the end mark.
    return QByteArray(1, char(AChoice)) + TedsBitsToBytes(image + AEnd);
}

void TedsChainSeeds()
{
    const char* target = "teds_chain";
    Put(target, QStringLiteral("ieee-25-30"), TedsChainSeed(1, {{25, 0}, {30, 0}}));
    Put(target, QStringLiteral("ieee-43"), TedsChainSeed(1, {{43, 0}}, QByteArray("111")));
    Put(target, QStringLiteral("ieee-28-37"), TedsChainSeed(1, {{28, 0}, {37, 0}}));
    Put(target, QStringLiteral("classic-1"), TedsChainSeed(0, {{1, 0}}));
    Put(target, QStringLiteral("classic-24"), TedsChainSeed(0, {{24, 0}}, QByteArray("001")));
    Put(target, QStringLiteral("classic-23-1"), TedsChainSeed(2, {{1, 23}}));
    Put(target, QStringLiteral("ieee-31-3-7"), TedsChainSeed(5, {{3, 31}, {7, 31}}));
    Put(target, QStringLiteral("ieee-other-31"), TedsChainSeed(1, {{3, 31}}));
    Put(target, QStringLiteral("ieee-1109-1"), TedsChainSeed(7, {{1, 1109}}));
    // Made by hand because the template number is meant to be unknown: two bits and a 14-bit
    // number fill exactly two bytes. There is no end mark behind them.
    Put(target, QStringLiteral("ieee-unknown-83"), QByteArray(1, char(1)) + TedsBitsToBytes("01" + teds::IntToBinStr(83, 14)));
    Put(target, QStringLiteral("erased"), QByteArray(1, char(1)) + QByteArray(40, char(0)));
}

// Whole memory images written by the TEDS image writer: IEEE and classic headers, the end
// markers, the user text, an adapter TEDS and a blank memory.
QByteArray TedsImageSeed(std::uint8_t AHeaderType, std::int32_t AMID,
                         std::initializer_list<TTedsChainSeedTemplate> ATemplates, const char* AUserText)
{
    teds::TTeds image;
    // The header comes first, since the templates are added to an image whose type and
    // manufacturer are known. The templates and the user text follow, and WriteTData then turns
    // the whole into bits.
    image.Header().SetHeaderType(AHeaderType);
    image.Header().SetManufacturID(AMID);
    image.Header().SetModelNumber(12);
    image.Header().SetVersionLetter('A');
    image.Header().SetVersionNumber(3);
    image.Header().SetSerialNr(4711);
    for (const TTedsChainSeedTemplate& t : ATemplates)
        image.TemplateArray().AddEmptyTemplate(t.TemplateID, t.MID, 0);
    image.TemplateArray().SetUserdata(AUserText);
    image.WriteTData();
    // DataBitPos tells how far the writer got, so it is meaningful after WriteTData and limits the
    // seed to the written part of the memory.
    return image.BinDataToStr(1, image.DataBitPos());
}

void TedsImageSeeds()
{
    const char* target = "teds_image";
    Put(target, QStringLiteral("ieee-106-6-text"), TedsImageSeed(1, 106, {{6, 106}}, "AMPLIFIER"));
    Put(target, QStringLiteral("ieee-106-7-11"), TedsImageSeed(1, 106, {{7, 106}, {11, 106}}, ""));
    Put(target, QStringLiteral("ieee-106-10"), TedsImageSeed(1, 106, {{10, 106}}, ""));
    Put(target, QStringLiteral("ieee-106-43-31-7"), TedsImageSeed(1, 106, {{43, 0}, {7, 31}}, "X"));
    Put(target, QStringLiteral("ieee-1109-1"), TedsImageSeed(1, 1109, {{1, 1109}}, ""));
    Put(target, QStringLiteral("classic-12"), TedsImageSeed(0, 106, {{12, 0}}, "USER"));
    Put(target, QStringLiteral("classic-24-text"), TedsImageSeed(0, 106, {{24, 0}}, "HI"));
    Put(target, QStringLiteral("classic-23-1"), TedsImageSeed(0, 23, {{1, 23}}, "T"));
    // A blank memory with all bits set, while the erased seed of the chain target has all bits
    // clear.
    Put(target, QStringLiteral("erased"), QByteArray(32, char(0xFF)));
}

// Replies of amplifier modules as they arrive on the bus (selector 0), and one well-formed reply
// built by the target behind two stray bytes (selector 1).
void AmplRepliesSeeds()
{
    const char* target = "ampl_replies";
    // Puts the selector 0 in front of the given bytes. In the frames below A5 opens and 5A closes,
    // and the byte after A5 counts the status and the data: 01 is the status alone, 05 the status
    // and four data bytes.
    auto reply = [](std::initializer_list<int> AValues) {
        QByteArray bytes(1, '\0');
        for (const int v : AValues)
            bytes.append(char(v));
        return bytes;
    };
    Put(target, QStringLiteral("reply-status"), reply({0xA5, 0x01, 0x00, 0x5A}));
    Put(target, QStringLiteral("reply-serial"), reply({0xA5, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0x5A}));
    Put(target, QStringLiteral("reply-stray-before-start"), reply({0x00, 0x00, 0xA5, 0x03, 0x00, 0x01, 0x0F, 0x5A}));
    Put(target, QStringLiteral("reply-status-9"), reply({0xA5, 0x01, 0x09, 0x5A}));
    Put(target, QStringLiteral("reply-cut-after-status"), reply({0xA5, 0x01, 0x00}));
    // The count of 4 promises the status and three data bytes, but two data bytes follow and the
    // frame ends without its closing byte.
    Put(target, QStringLiteral("reply-data-cut-short"), reply({0xA5, 0x04, 0x00, 0x11, 0x22}));
    // The selector and 264 further zero bytes without an A5 among them, for the search that finds
    // no start.
    Put(target, QStringLiteral("reply-no-start"), QByteArray(265, '\0'));
    Put(target, QStringLiteral("well-formed"), Sel({1, 0x00, 0x5A, 0x02, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04}));
}


// Range texts of the amplifier template: selector bits 0-1 the measurement, bit 2 the decimal comma.
void TedsPropsSeeds()
{
    const char* target = "teds_props";
    Put(target, QStringLiteral("range-bipolar"), Sel({0}, QByteArray("10 V")));
    Put(target, QStringLiteral("range-millivolt"), Sel({0}, QByteArray("500 mV")));
    Put(target, QStringLiteral("range-from-to"), Sel({0}, QByteArray("-5 .. 5 V")));
    // Selector 4 is measurement 0 with the comma bit set. One bound is written with a comma and
    // the other with a dot, so the text does not fit a single decimal sign.
    Put(target, QStringLiteral("range-comma"), Sel({4}, QByteArray("0,25 .. 2.5 V")));
    Put(target, QStringLiteral("range-milliampere"), Sel({1}, QByteArray("200 mA")));
    Put(target, QStringLiteral("range-strain"), Sel({2}, QByteArray("2 mV/V")));
    Put(target, QStringLiteral("range-kilohertz"), Sel({3}, QByteArray("2 .. 5 kHz")));
    Put(target, QStringLiteral("range-no-unit"), Sel({0}, QByteArray("10")));
    Put(target, QStringLiteral("range-other-unit"), Sel({0}, QByteArray("10 A")));
    Put(target, QStringLiteral("range-exponent"), Sel({0}, QByteArray("150000000 V")));
}

// ---------------------------------------------------------------------------------------------

QByteArray ReadWhole(const QString& APath)
{
    QFile file(APath);
    // Ends the run when a file is missing, since an empty array would otherwise go on as a seed
    // that looks complete. An existing empty file does give an empty array.
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(APath));
        std::exit(1);
    }
    return file.readAll();
}

// The shipped files beside the corpus: <corpus>/../../resources/Templates.
QString TemplatesSource() { return GCorpus + QStringLiteral("/../../resources/Templates"); }

QByteArray CompactJson(const QJsonValue& AValue)
{
    // A value that is neither array nor object turns into an empty object here and would be
    // written as {}. The seeds with a bare scalar therefore give their JSON text directly instead
    // of calling this function.
    return AValue.isArray() ? QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(AValue.toObject()).toJson(QJsonDocument::Compact);
}

// ERP answers as the ERP sends them (selectors 0-3), ERP date texts (4), answers with paths (5) and
// saved log-in sessions written by the session store (6).
void ErpJsonSeeds(const QString& AScratch)
{
    const char* target = "erp_json";
    const QJsonObject serial{{QStringLiteral("id"), QStringLiteral("4711")},
                             {QStringLiteral("parent_id"), QJsonValue::Null},
                             {QStringLiteral("product"), QJsonObject{{QStringLiteral("short_name"), QStringLiteral("MX840B")}}},
                             {QStringLiteral("serial_number"), QStringLiteral("009E1234")},
                             {QStringLiteral("serial_number_alias"), QStringLiteral("")},
                             {QStringLiteral("is_in_warranty"), true},
                             {QStringLiteral("date_last_calibration"), QStringLiteral("2024-02-29 13:45:07")},
                             {QStringLiteral("data"), QJsonObject{{QStringLiteral("info"), QStringLiteral("rack 3")},
                                                                  {QStringLiteral("fw_version"), QStringLiteral("1.2.3")},
                                                                  {QStringLiteral("position_index"), 2}}}};
    Put(target, QStringLiteral("serial"), Sel({0}, CompactJson(serial)));
    // The second entry has nothing but an id, and that as a number where the first one has a text,
    // so a list entry with missing fields and another value type is covered.
    Put(target, QStringLiteral("serial-list"), Sel({0}, CompactJson(QJsonArray{serial, QJsonObject{{QStringLiteral("id"), 12}}})));
    Put(target, QStringLiteral("serial-bom"), Sel({1}, CompactJson(QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("88")},
                                                                                         {QStringLiteral("quantity"), 1.5}}})));
    const QJsonObject address{{QStringLiteral("id"), QStringLiteral("7")},   {QStringLiteral("primary"), true},
                              {QStringLiteral("address1"), QStringLiteral("Hauptstra\u00dfe 1")},
                              {QStringLiteral("post"), QStringLiteral("64293")}, {QStringLiteral("city"), QStringLiteral("Darmstadt")},
                              {QStringLiteral("country_id"), QStringLiteral("DE")}};
    // The address list holds a full address, an empty object and the plain number 5, so the reader
    // meets an element that is no object inside a list of objects.
    Put(target, QStringLiteral("partner"),
        Sel({2}, CompactJson(QJsonObject{{QStringLiteral("id"), QStringLiteral("31")},
                                         {QStringLiteral("long_name"), QStringLiteral("Test & Measurement GmbH")},
                                         {QStringLiteral("addresses"), QJsonArray{address, QJsonObject{}, 5}}})));
    Put(target, QStringLiteral("iso-calibration"),
        Sel({3}, CompactJson(QJsonObject{
                     {QStringLiteral("id"), QStringLiteral("501")},
                     {QStringLiteral("document_number"), QStringLiteral("ISO-2024-0042")},
                     {QStringLiteral("status"), QJsonObject{{QStringLiteral("status_id"), 3}, {QStringLiteral("status_slug"), QStringLiteral("open")}}},
                     {QStringLiteral("calibration_type"), QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("ISO 17025")}}},
                     {QStringLiteral("order_sale_item"), QJsonObject{{QStringLiteral("order"), QJsonObject{{QStringLiteral("partner_id"), 31}}}}},
                     {QStringLiteral("media"), QJsonArray{QJsonObject{{QStringLiteral("file_name"), QStringLiteral("report.pdf")}}, 3}}})));
    Put(target, QStringLiteral("bare-scalar"), Sel({0}, QByteArray("\"4711\"")));
    Put(target, QStringLiteral("date-midnight"), Sel({4}, erp::TERPConsts::FormatDateTime(core::EncodeDate(2024, 2, 29)).toUtf8()));
    Put(target, QStringLiteral("date-time"),
        Sel({4}, erp::TERPConsts::FormatDateTime(core::EncodeDateTime(1999, 12, 31, 23, 59, 59, 0)).toUtf8()));
    // The first piece is the JSON document and the following ones are the steps of the path. In
    // the next seed "0" is the index into an array and "id" the name inside that element.
    Put(target, QStringLiteral("path-array"), Sel({5}, Joined({CompactJson(QJsonObject{{QStringLiteral("data"), QJsonArray{1, QStringLiteral("x"), true}}}),
                                                              "data"})));
    Put(target, QStringLiteral("path-index"), Sel({5}, Joined({CompactJson(QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}), "0", "id"})));
    platform::login::TLoginTokenSet tokens;
    tokens.AccessToken = "eyJhbGciOiJSUzI1NiJ9.access";
    tokens.RefreshToken = "refresh-1";
    tokens.TokenType = "Bearer";
    tokens.IdToken = "eyJhbGciOiJSUzI1NiJ9.id";
    tokens.ExpiresAt = 1893456000;
    // The credentials folder is not made here, so the session store has to create it while saving;
    // otherwise the run ends at the check below.
    const QString file = AScratch + QStringLiteral("/credentials/seed.session");
    if (platform::login::SaveLoginSession(file, tokens) != MK_OK)
        std::exit(1);
    Put(target, QStringLiteral("session"), Sel({6}, ReadWhole(file)));
    // The second session lacks the refresh token and has no time of expiry. It goes to the same
    // file, whose first content is already stored as a seed.
    tokens.RefreshToken.clear();
    tokens.ExpiresAt = 0;
    platform::login::SaveLoginSession(file, tokens);
    Put(target, QStringLiteral("session-no-expiry"), Sel({6}, ReadWhole(file)));
}

// The list files of the laboratory as the program exports and saves them (selectors 0-3), a
// deployment file, global settings and measurement lists.
void LabFilesSeeds(const QString& AScratch)
{
    // The selectors 0 to 7 are the cases of the lab_files target, which takes the first byte
    // modulo 8. A kind added there moves that remainder and with it the meaning of the seeds
    // stored here.
    const char* target = "lab_files";
    procedure::TCustomSerialNumbersDict serials;
    procedure::TCustomSerialNumberProp entry;
    // Holds the characters that XML must escape. The second entry has an empty name and a
    // non-ASCII serial number instead, so the two cover escaping, encoding and an empty field.
    entry.SetDeviceName(QStringLiteral("Amplifier <A&B>"));
    entry.SetCustomSerialNumber(QStringLiteral("CUST-0001"));
    serials.AddOrSetValue(QStringLiteral("009E1234"), entry);
    entry.SetDeviceName(QString());
    entry.SetCustomSerialNumber(QStringLiteral("K\u00f6ln 2"));
    serials.AddOrSetValue(QStringLiteral("009E1235"), entry);
    const QString serialsFile = AScratch + QStringLiteral("/serials.xml");
    serials.ExportXML({QStringLiteral("009E1234"), QStringLiteral("009E1235")}, serialsFile);
    Put(target, QStringLiteral("custom-serials"), Sel({0}, ReadWhole(serialsFile)));

    instruments::TChargeAdapterPropsList adapters;
    auto adapter = std::make_unique<instruments::TChargeAdapterProps>();
    adapter->SetSerialNumber(QStringLiteral("CA-17"));
    adapter->SetCapacitorValue(1000.25);
    adapter->SetCertNumber(QStringLiteral("DAkkS 42"));
    adapter->SetCalDate(core::EncodeDate(2024, 3, 1));
    adapter->SetCalInitials(QStringLiteral("MK"));
    adapters.Add(std::move(adapter));
    // The first assignment names the adapter added above and the second names none in the list.
    // The validation therefore has to run after both the adapters and the assignments are in
    // place.
    adapters.Assignments() = {QStringLiteral("CA-17"), QStringLiteral("/")};
    adapters.ValidateAssignments();
    const QString adaptersFile = AScratch + QStringLiteral("/adapters.xml");
    // An empty list of keys exports all adapters. The lab_files target relies on the same rule
    // when it compares the number of adapters after its round trip.
    adapters.ExportXML({}, adaptersFile);
    Put(target, QStringLiteral("charge-adapters"), Sel({1}, ReadWhole(adaptersFile)));

    const QString tables = TemplatesSource() + QStringLiteral("/ExtDeviceUncertainties/");
    Put(target, QStringLiteral("dmm-table"), Sel({2}, ReadWhole(tables + QStringLiteral("Keysight34465A.xml"))));
    Put(target, QStringLiteral("calibrator-table"), Sel({3}, ReadWhole(tables + QStringLiteral("Fluke5520A.xml"))));
    instruments::TDMMUncertainties dmm;
    const QString dmmFile = AScratch + QStringLiteral("/dmm.xml");
    // The file does not exist yet. The call is still needed, because LoadSettings gives the table
    // its path and SaveSettings below takes the root name alone.
    dmm.LoadSettings(dmmFile);
    // The number of entries has to be set before they are reached by index. The ranges are then
    // given in rising order, 0.1 and then 10.
    dmm.SetNumOfDCVoltageUncert(2);
    dmm.DCVoltageUncert()[0]->MaxRange = 0.1;
    dmm.DCVoltageUncert()[0]->RelUncert = 0.005;
    dmm.DCVoltageUncert()[1]->MaxRange = 10;
    dmm.DCVoltageUncert()[1]->AbsUncert = 0.0004;
    dmm.DCVoltageUncert()[1]->TempCoefficientRel = 1e-5;
    dmm.SetNumOfACVoltageUncert(1);
    dmm.ACVoltageUncert()[0]->MaxRange = 1;
    dmm.SaveSettings(QStringLiteral("DMMUncertainties"));
    Put(target, QStringLiteral("dmm-table-written"), Sel({2}, ReadWhole(dmmFile)));
    instruments::TSignalGeneratorUncertainties generator;
    const QString generatorFile = AScratch + QStringLiteral("/generator.xml");
    generator.LoadSettings(generatorFile);
    generator.SetNumOfTemperatureUncert(1);
    generator.TemperatureUncert()[0]->MaxRange = 1300;
    generator.SetNumOfACFreqUncert(1);
    generator.ACFreqUncert()[0]->MaxRange = 10;
    generator.SaveSettings(QStringLiteral("SigGenUncertainties"));
    Put(target, QStringLiteral("calibrator-table-written"), Sel({3}, ReadWhole(generatorFile)));

    TXMLSetup deployment;
    deployment.CreateXmlDocument(QStringLiteral("Deployment"), 0);
    deployment.SetWrite(true);
    deployment.WriteString(deployment.StartNode(), QLatin1String(app::DeploymentIdentityServiceAddress),
                           QStringLiteral("https://login.example"), QString());
    // The blanks around the name are intended: the target checks that the values of a loaded
    // deployment file come back trimmed.
    deployment.WriteString(deployment.StartNode(), QLatin1String(app::DeploymentDefaultApprover), QStringLiteral(" A. Approver "), QString());
    Put(target, QStringLiteral("deployment"), Sel({4}, SaveDocument(deployment, true)));
    Put(target, QStringLiteral("deployment-other-root"), Sel({4}, QByteArray("<Other><CaFile>x</CaFile></Other>")));

    {
        const QString previous = QDir::currentPath();
        // The settings holder takes its file from the current folder, so the run moves to the
        // scratch folder for this block. It moves back before Put, which would otherwise resolve a
        // relative corpus path inside the scratch folder.
        QDir::setCurrent(AScratch);
        {
            // The inner block ends the life of this reference before the file is read. No save is
            // called here, so the changed settings reach the disk when the holder is released.
            core::TGlobalXMLSettingsRef settings;
            std::int32_t count = 3;
            settings->XMLSetup().UpdateInteger(settings->UpdateNode(QStringLiteral("Startup"), true),
                                              QStringLiteral("MessageCount"), count, 0);
            QString package = QStringLiteral("C:/Firmware/package.zip");
            settings->XMLSetup().UpdateString(settings->UpdateNode(QStringLiteral("Firmware/Package"), true),
                                             QStringLiteral("LastPackage"), package, QString());
        }
        QDir::setCurrent(previous);
        Put(target, QStringLiteral("global-settings"), Sel({5}, ReadWhole(AScratch + QLatin1Char('/') + core::TGlobalXMLSettings::FileName())));
        Put(target, QStringLiteral("global-settings-damaged"), Sel({5}, QByteArray("<MarokinSettings><Startup>")));
    }

    QByteArray decay;
    // A falling exponential from 1 to about 0.0074 with a time constant of ten samples. Dividing
    // by 10.0 keeps the fraction, and 17 significant digits bring each double back exactly.
    for (int i = 0; i < 50; ++i)
        decay += QByteArray::number(std::exp(-i / 10.0), 'g', 17) + "\r\n";
    Put(target, QStringLiteral("measurements-decay"), Sel({6}, decay));
    // Between valid numbers stand an empty line, a line of words, a value beyond the bound of 1e18
    // and one exactly on it. The last line has no line end.
    Put(target, QStringLiteral("measurements-gaps"), Sel({6}, QByteArray("1.5\n\nnot a number\n-2e18\n1e18\n0.25")));
    Put(target, QStringLiteral("adapter-teds-text"),
        Sel({7}, QByteArray("%MDEF_CalCapacitorSerialNr\tCA-17\t%MDEF_CalCapacitorValue\t1.00025\t"
                            "%MDEF_CalCapacitorCertificateID\tDAkkS 42\t%CalDate\t01.03.2024\t%CalInitials\tMK\t"
                            "%CalPeriod\t365\t")));
    // Without a serial number the target expects that nothing is taken from the text, not even
    // this valid date.
    Put(target, QStringLiteral("adapter-teds-text-no-serial"), Sel({7}, QByteArray("%CalDate\t01.03.2024\t")));
}

// The shipped TEDS table files (even selector: manufacturers, odd: adapter types).
void TedsTablesSeeds()
{
    const char* target = "teds_tables";
    const QString folder = TemplatesSource() + QStringLiteral("/TEDS/");
    Put(target, QStringLiteral("manufacturers"), Sel({0}, ReadWhole(folder + QStringLiteral("Manufacturers.txt"))));
    Put(target, QStringLiteral("adapter-types"), Sel({1}, ReadWhole(folder + QStringLiteral("AdapterTypes.txt"))));
    // A small table with a comment line, TAB-separated columns and a name with blanks on both
    // sides, which show whether the reader trims its fields.
    Put(target, QStringLiteral("manufacturers-rows"), Sel({0}, QByteArray("# list\r\n17\tFirst\r\n16381\t  Last one  \r\n")));
}

QByteArray ReportTemplateSeed(const QByteArray& ATemplate, const QByteArray& APicture)
{
    // Four bytes with the template's length come first, in the byte order of this host, then the
    // template and the picture. The length is the only thing that marks where the picture begins.
    return Raw<std::uint32_t>(static_cast<std::uint32_t>(ATemplate.size())) + ATemplate + APicture;
}

// The shipped report templates with the shipped logo, a PNG picture and pictures cut short.
void ReportTemplateSeeds()
{
    const char* target = "report_template";
    const QString folder = TemplatesSource() + QStringLiteral("/Reports/");
    const QByteArray logo = ReadWhole(folder + QStringLiteral("Logo.jpg"));
    Put(target, QStringLiteral("certificate"), ReportTemplateSeed(ReadWhole(folder + QStringLiteral("Certificate.json")), logo));
    Put(target, QStringLiteral("iso17025-certificate"),
        ReportTemplateSeed(ReadWhole(folder + QStringLiteral("ISO17025Certificate.json")), logo));
    // A report small enough to change quickly, with a title band that holds the picture and page
    // numbers and a data band whose memo may grow with its text. The picture is named Logo.jpg
    // here even when the seed below supplies PNG data.
    const QByteArray small =
        "{\"format\":\"velmora-report\",\"version\":1,\"variables\":[\"Title\"],\"pages\":[{\"name\":\"P\",\"bands\":["
        "{\"name\":\"T\",\"kind\":\"reportTitle\",\"height\":\"20mm\",\"views\":[{\"type\":\"picture\",\"name\":\"Logo\","
        "\"file\":\"Logo.jpg\",\"width\":80,\"height\":40,\"keepAspect\":true},{\"type\":\"memo\",\"name\":\"M\",\"left\":90,"
        "\"width\":200,\"height\":20,\"text\":\"[Title] [Page#]/[TotalPages#]\"}]},"
        "{\"name\":\"D\",\"kind\":\"masterData\",\"dataSet\":\"Rows\",\"height\":20,\"views\":[{\"type\":\"memo\",\"name\":\"V\","
        "\"width\":100,\"height\":20,\"text\":\"[Rows.Value]\",\"stretch\":true}]}]}]}";
    Put(target, QStringLiteral("small-jpeg"), ReportTemplateSeed(small, logo));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer png;
    // The buffer must be open for writing before the image is saved into it. Four by three pixels
    // of one colour keep the seed small.
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    Put(target, QStringLiteral("small-png"), ReportTemplateSeed(small, png.data()));
    // Half of the logo's bytes: the beginning of the JPEG is intact and the image data stop in the
    // middle.
    Put(target, QStringLiteral("jpeg-cut-short"), ReportTemplateSeed(small, logo.left(logo.size() / 2)));
}

// File names of slave-information files as firmware packages carry them.
void EsiNamesSeeds()
{
    const char* target = "esi_names";
    // The first two pieces describe the device and the rest are file names. The second piece is
    // empty here and in the last seed, while the middle one names the type with a hyphen and
    // capitals against a file name in small letters with an underscore.
    Put(target, QStringLiteral("one-match"),
        Sel({1}, Joined({"QuantumX MX840B", "", "QuantumX_MX840B_bus1_rev0x00010002_descAmplifier_latest.xml",
                         "QuantumX_MX440B_bus1_rev0x00010002.xml"})));
    Put(target, QStringLiteral("device-type"),
        Sel({0}, Joined({"Generic", "MX-1601B", "mx_1601b_bus0_rev12.xml", "folder/CX22_W_bus0.xml"})));
    Put(target, QStringLiteral("gateway"), Sel({2}, Joined({"Gateway CX27C", "", "CX27_C_bus2_descGate.xml", "CX27_C_bus2_old.xml"})));
}

// The result file of the report tests as the procedure engine writes it, and small ones.
void ResultFilesSeeds()
{
    const char* target = "result_files";
    TXMLSetup fixture;
    // Read from the test data beside the corpus, so the corpus folder must lie at its usual place
    // in the source tree. The text is then written by the procedure's own XML writer and not
    // copied from the fixture.
    fixture.LoadXMLDocument(GCorpus + QStringLiteral("/../../tests/reports/data/ResultFixture.xml"));
    Put(target, QStringLiteral("result-fixture"), procedure::ProcedureXMLText(fixture));
    TXMLSetup small;
    small.CreateXmlDocument(QStringLiteral("Velmora"), 0);
    small.SetWrite(true);
    small.SetAttr(small.StartNode(), QStringLiteral("Version"), QStringLiteral("1.0"));
    PVzNode general = small.CreateNode(small.CreateNode(small.StartNode(), QStringLiteral("Header"), true),
                                       QStringLiteral("General"), true);
    small.WriteString(general, QStringLiteral("Time"), QStringLiteral("29.02.2024 13:45:07"), QString());
    small.WriteString(general, QStringLiteral("CertificateNo"), QStringLiteral("4711-2024-001"), QString());
    Put(target, QStringLiteral("header-only"), procedure::ProcedureXMLText(small));
    // Changes the version of the same document and nothing else, so the two seeds differ in this
    // attribute alone.
    small.SetAttr(small.StartNode(), QStringLiteral("Version"), QStringLiteral("2.0"));
    Put(target, QStringLiteral("other-version"), procedure::ProcedureXMLText(small));
}

// Answers of the identity service and of the ERP (call, status index, body): status index 0 is 200,
// 4 is 400, 5 is 401, 7 is 500.
void HttpsAnswersSeeds()
{
    const char* target = "https_answers";
    const QByteArray tokens = CompactJson(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("eyJ.access")},
                                                      {QStringLiteral("refresh_token"), QStringLiteral("refresh-2")},
                                                      {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                                      {QStringLiteral("id_token"), QStringLiteral("eyJ.id")},
                                                      {QStringLiteral("expires_in"), 3600}});
    Put(target, QStringLiteral("token-exchange"), Sel({0, 0}, tokens));
    // The answer to a refresh leaves out the refresh token and gives the lifetime as 59.5, which
    // is not a whole number and lies just under a minute.
    Put(target, QStringLiteral("token-refresh-without-refresh-token"),
        Sel({1, 0}, CompactJson(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("eyJ.access")},
                                            {QStringLiteral("expires_in"), 59.5}})));
    Put(target, QStringLiteral("token-invalid-grant"),
        Sel({1, 4}, CompactJson(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                            {QStringLiteral("error_description"), QStringLiteral("held-refresh-secret")}})));
    Put(target, QStringLiteral("introspection-active"), Sel({2, 0}, CompactJson(QJsonObject{{QStringLiteral("active"), true}})));
    Put(target, QStringLiteral("introspection-inactive"), Sel({2, 0}, CompactJson(QJsonObject{{QStringLiteral("active"), false}})));
    Put(target, QStringLiteral("userinfo"),
        Sel({3, 0}, CompactJson(QJsonObject{{QStringLiteral("user_id"), QStringLiteral("user_2x")},
                                            {QStringLiteral("first_name"), QStringLiteral("Ann")},
                                            {QStringLiteral("email"), QStringLiteral("ann@example.com")}})));
    Put(target, QStringLiteral("userinfo-unauthorized"), Sel({3, 5}, QByteArray("{\"error\":\"invalid_token\"}")));
    Put(target, QStringLiteral("erp-serials"),
        Sel({4, 0}, CompactJson(QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("4711")},
                                                       {QStringLiteral("serial_number"), QStringLiteral("009E1234")}}})));
    // Valid JSON with a good status, but a bare number where the serial number query expects a
    // list.
    Put(target, QStringLiteral("erp-scalar"), Sel({4, 0}, QByteArray("42")));
    // A server error whose body is HTML, so the status has to be judged before the body is taken
    // for JSON.
    Put(target, QStringLiteral("erp-server-error"), Sel({4, 7}, QByteArray("<html>Internal Server Error</html>")));
}

// Memories of charge calibration adapters written by the TEDS writer through the adapter's
// template view: the calibration capacitor template with a full record and with an empty one.
QByteArray AdapterTedsSeed(bool AFilled)
{
    teds::TTeds image;
    image.Header().SetHeaderType(1);
    image.Header().SetManufacturID(106);
    image.Header().SetModelNumber(1);
    image.Header().SetVersionLetter('A');
    image.Header().SetVersionNumber(1);
    image.Header().SetSerialNr(1701);
    // The template is added before the record is written, because the view below works on it.
    // Without the record it stays in the image as an empty template, which is the second seed.
    image.TemplateArray().AddEmptyTemplate(9, 106, 0);
    if (AFilled) {
        instruments::TChargeAdapterProps record;
        record.SetSerialNumber(QStringLiteral("CA-17"));
        record.SetCapacitorValue(1000.25);
        record.SetCertNumber(QStringLiteral("DAkkS 42"));
        record.SetCalDate(core::EncodeDate(2024, 3, 1));
        record.SetCalInitials(QStringLiteral("MK"));
        record.SetCalPeriod(730);
        // The view refers to the template inside the image, so WriteProps changes the image
        // itself. This has to happen before WriteTData, which turns the templates into the bits
        // that are returned.
        amplifiers::TTedsTemplateView view(*image.TemplateArray().Items(0));
        record.WriteProps(view);
    }
    image.WriteTData();
    return image.BinDataToStr(1, image.DataBitPos());
}

void AdapterTedsSeeds()
{
    const char* target = "adapter_teds";
    Put(target, QStringLiteral("capacitor-record"), AdapterTedsSeed(true));
    Put(target, QStringLiteral("capacitor-empty"), AdapterTedsSeed(false));
}

// Network modules' calibration records: each kind's record as the program writes it, with a
// selector byte for the module type, plus one cut short and one with a damaged checksum.
void NetworkRecordsSeeds(const QString& AScratch)
{
    const char* target = "network_records";
    // The position in this list, not the type number, becomes the selector byte: type 35 is 0 and
    // type 203 is 6. The order therefore has to match the list in the target, and a type put in
    // the middle changes the meaning of the later seeds.
    const int types[] = {35, 36, 37, 39, 41, 43, 203, 204, 205, 206, 207, 208, 209, 211};
    for (int index = 0; index < int(std::size(types)); ++index) {
        std::unique_ptr<network::TRTDeviceCalibration> record = network::CreateCalibrationRecord(types[index]);
        // A type without a record class, or a record that cannot be saved or read back, is passed
        // over without a message and the run goes on. A missing seed of this target is therefore
        // seen only in the folder.
        if (!record)
            continue;
        record->ResetCalibrationData();
        const QString file = AScratch + QStringLiteral("/record-%1.bin").arg(types[index]);
        if (!record->SaveToFile(file))
            continue;
        QFile saved(file);
        if (!saved.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = saved.readAll();
        Put(target, QStringLiteral("type-%1").arg(types[index]), Sel({index}, bytes));
        // One type from each number group is enough for the two damaged forms, the first half of
        // the record and a changed last byte.
        if (types[index] == 35 || types[index] == 203) {
            Put(target, QStringLiteral("type-%1-cut").arg(types[index]), Sel({index}, bytes.left(bytes.size() / 2)));
            QByteArray damaged = bytes;
            // The exclusive or with a value other than zero is certain to change the byte,
            // whatever it was. The array is a copy, so the bytes of the intact seed stay as they
            // are.
            damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x5A);
            Put(target, QStringLiteral("type-%1-damaged").arg(types[index]), Sel({index}, damaged));
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is made, which picks its platform at that
    // moment. The grid and the images then work on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Fixes the decimal sign and the date forms, so that the seeds do not depend on the language
    // settings of the machine that makes them.
    core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder> [msgfmt-compiled .mo]\n");
        return 2;
    }
    GCorpus = QString::fromLocal8Bit(argv[1]);
    QByteArray compiled;
    if (argc > 2) {
        // The second argument is optional. If it is absent or cannot be opened, the array stays
        // empty and MoCatalogueSeeds leaves out the compiled catalogue.
        QFile mo(QString::fromLocal8Bit(argv[2]));
        if (mo.open(QIODevice::ReadOnly))
            compiled = mo.readAll();
    }
    // One scratch folder serves the functions that must save to a file before they can read the
    // bytes. It is removed when main returns, so what is to be kept has to go through Put.
    QTemporaryDir scratch;
    SettingsDocumentSeeds();
    SettingsValuesSeeds();
    MoCatalogueSeeds(compiled);
    CacheFileSeeds(scratch.path());
    FilterListsSeeds();
    GridLayoutSeeds();
    InstrumentAnswersSeeds();
    TestBoardFramesSeeds();
    RuntimeNumbersSeeds();
    RuntimeTextsSeeds();
    DeviceRecordsSeeds();
    TedsCodingsSeeds();
    RemoteRequestSeeds();
    TedsChainSeeds();
    AmplRepliesSeeds();
    TedsPropsSeeds();
    TedsImageSeeds();
    ErpJsonSeeds(scratch.path());
    LabFilesSeeds(scratch.path());
    TedsTablesSeeds();
    ReportTemplateSeeds();
    EsiNamesSeeds();
    ResultFilesSeeds();
    HttpsAnswersSeeds();
    AdapterTedsSeeds();
    NetworkRecordsSeeds(scratch.path());
    // Reached when no call of Put or ReadWhole has failed, since both end the program at once.
    // Seeds passed over by NetworkRecordsSeeds do not keep this message from appearing.
    std::printf("seeds written to %s\n", argv[1]);
    return 0;
}
