// Fuzz target settings_values: values written with the settings document's writers, saved to a
// file and loaded again. The first byte chooses the kind: texts (element texts, attributes, ANSI
// texts, string arrays, string lists), numbers and other single values, arrays, base64 values,
// side files. Whatever is written must save to a file that loads again; a text made only of
// characters XML can carry (no NUL) must read back exactly, and so must every integer, Boolean,
// colour, GUID, date, enumeration value and byte; a float reads back to the same 15-digit text.
#include "FuzzSupport.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/Base64EncoderUnit.h"
#include "core/xml/BinaryFiles.h"
#include "core/xml/XMLSetupUnit.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace settingsvaluesfuzz {
namespace {

using namespace velmora::core;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

// The directory is created on the first call and shared by every later call in the process, so all
// inputs work in the same folder.
QTemporaryDir* ScratchDir()
{
    static QTemporaryDir* dir = new QTemporaryDir;
    return dir;
}

// The path is the same on every call, so each save goes to the file that the previous input used.
// A check that needs two saved documents at once would need a second name.
QString DocumentFile() { return ScratchDir()->filePath(QStringLiteral("values.xml")); }

// A character that XML 1.0 can carry in a document.
bool IsXmlChar(char32_t AChar)
{
    // Rejected are the control characters below 0x20 other than tab, line feed and carriage
    // return, the surrogate range 0xD800 to 0xDFFF, and 0xFFFE and 0xFFFF. So 0xB fails, while
    // 0x1F600 passes through the last range.
    return AChar == 0x9 || AChar == 0xA || AChar == 0xD || (AChar >= 0x20 && AChar <= 0xD7FF) ||
           (AChar >= 0xE000 && AChar <= 0xFFFD) || (AChar >= 0x10000 && AChar <= 0x10FFFF);
}

// A text every character of which XML can carry: the settings file must give it back exactly.
bool IsXmlText(const QString& AText)
{
    // The text is tested by code point, not by QChar. U+1F600 is stored as the pair 0xD83D 0xDE00,
    // and each half alone would fail IsXmlChar although the character itself is allowed.
    for (const char32_t c : AText.toUcs4())
        if (!IsXmlChar(c))
            return false;
    // An empty text has no character to reject and therefore counts as XML text, so it must read
    // back as empty too.
    return true;
}

// Saves ASetup to the scratch file and loads that file into a new document, which must succeed.
std::unique_ptr<TXMLSetup> SaveAndLoad(TXMLSetup& ASetup, bool AFormat)
{
    // The document goes through a real file, so the file writer and the file loader are both part
    // of the round trip. The result is a separate document that shares nothing with ASetup except
    // what was saved.
    ASetup.SaveToFile(DocumentFile(), AFormat);
    auto loaded = std::make_unique<TXMLSetup>();
    try {
        // Only EXMLError is turned into a check failure here; an exception of another type leaves
        // this function and reaches the caller.
        loaded->LoadXMLDocument(DocumentFile());
    } catch (const EXMLError& e) {
        QByteArray saved;
        // The document is saved a second time, to memory and with the same formatting, so that the
        // failure message can show the start of the text that did not load.
        ASetup.SaveToString(saved, AFormat);
        velmora::fuzz::FailCheck("the saved settings file loads again", __FILE__, __LINE__,
                                 QString::fromUtf8(e.what()) + QStringLiteral("\n  ") + Visible(saved.left(2000)));
    }
    // The callers use the start node of the loaded document without testing it, so this check has
    // to stay ahead of the return.
    VELMORA_FUZZ_CHECK(loaded->StartNode() != nullptr);
    return loaded;
}

std::unique_ptr<TXMLSetup> NewDocument()
{
    auto setup = std::make_unique<TXMLSetup>();
    setup->CreateXmlDocument(QStringLiteral("Velmora"), 1);
    // A value that equals its writer's default must still be written. The integer 0, for example,
    // is written with default 0 but read back with default -1, so leaving the element out would
    // make the comparison fail.
    setup->SetWriteDefault(true);
    return setup;
}

// Name("S", 3) gives S3. The letter in front matters because an XML name cannot begin with a
// digit, and different prefixes keep the kinds of element apart under one parent.
QString Name(const char* APrefix, int AIndex) { return QLatin1String(APrefix) + QString::number(AIndex); }

// ---------------------------------------------------------------------------------------------
// Texts

void CheckTexts(TFuzzInput& AInput, bool AFormat)
{
    // At most 16 pieces of the remaining input become texts. With none, the loops below do
    // nothing, but the empty array and the empty list are still written and checked.
    QStringList texts;
    for (const QByteArray& piece : velmora::fuzz::SplitAtFF(AInput.Rest())) {
        if (texts.size() == 16)
            break;
        // fromUtf8 replaces invalid byte sequences with U+FFFD, which XML can carry. The expected
        // value is the text after this conversion, not the raw bytes of the input.
        texts.append(QString::fromUtf8(piece));
    }
    // This flag guards the array and the list, which are compared as a whole: one text that XML
    // cannot carry drops both comparisons. The single elements and attributes are judged text by
    // text instead.
    bool allXml = true;
    for (const QString& text : texts)
        allXml = allXml && IsXmlText(text);

    auto setup = NewDocument();
    const PVzNode root = setup->StartNode();
    const PVzNode attributes = setup->CreateNode(root, QStringLiteral("Attributes"));
    // Texts with characters XML cannot carry are written as well. Their values are not compared
    // later, but the document holding them must still save and load.
    for (int i = 0; i < texts.size(); ++i) {
        setup->WriteString(root, Name("S", i), texts.at(i), QString());
        setup->WriteAnsiString(root, Name("N", i), UnicodeToAnsi(texts.at(i)), AnsiString());
        setup->SetAttr(attributes, Name("a", i), texts.at(i));
    }
    setup->WriteStringArray(root, QStringLiteral("Array"), texts.constData(), static_cast<int>(texts.size()));
    setup->WriteStringList(root, QStringLiteral("List"), texts);

    auto loaded = SaveAndLoad(*setup, AFormat);
    const PVzNode back = loaded->StartNode();
    // Nodes belong to their document, so the nodes of setup are of no use here and both parents
    // are looked up again in the loaded one.
    const PVzNode backAttributes = loaded->FindNode(back, QStringLiteral("Attributes"));
    for (int i = 0; i < texts.size(); ++i) {
        const QString& text = texts.at(i);
        if (!IsXmlText(text))
            continue;
        QString value;
        // The default differs from an empty text, so an element that got lost is told apart from
        // one that came back empty.
        loaded->ReadString(back, Name("S", i), value, QStringLiteral("(missing)"));
        VELMORA_FUZZ_CHECK_MSG(value == text, QStringLiteral("text %1 read back as %2").arg(Visible(text), Visible(value)));
        AnsiString ansi;
        loaded->ReadAnsiString(back, Name("N", i), ansi, AnsiString("(missing)"));
        // The expected value is the converted text, the same one that was written. Characters that
        // UnicodeToAnsi changes therefore do not count as a reading error.
        VELMORA_FUZZ_CHECK_MSG(ansi == UnicodeToAnsi(text),
                               QStringLiteral("ANSI text %1 read back as %2").arg(Visible(UnicodeToAnsi(text)), Visible(ansi)));
        const QString attribute = loaded->ReadNodePropStr(backAttributes, Name("a", i), QStringLiteral("(missing)"));
        VELMORA_FUZZ_CHECK_MSG(attribute == text,
                               QStringLiteral("attribute %1 read back as %2").arg(Visible(text), Visible(attribute)));
    }
    if (!allXml)
        return;
    // The buffer has room for exactly the entries written. The separate size check is needed
    // because reading into a fixed number of entries would not reveal surplus ones in the
    // document.
    std::vector<QString> array(static_cast<std::size_t>(texts.size()));
    loaded->ReadStringArray(back, QStringLiteral("Array"), array.data(), static_cast<int>(array.size()));
    VELMORA_FUZZ_CHECK(loaded->ReadArraySize(back, QStringLiteral("Array")) == texts.size());
    for (int i = 0; i < texts.size(); ++i)
        VELMORA_FUZZ_CHECK_MSG(array[static_cast<std::size_t>(i)] == texts.at(i),
                               QStringLiteral("array entry %1 read back as %2")
                                   .arg(Visible(texts.at(i)), Visible(array[static_cast<std::size_t>(i)])));
    // The list starts empty and is compared as a whole, so number, order and content of the
    // entries must all match. The failure message shows only the two counts.
    QStringList list;
    loaded->ReadStringList(back, QStringLiteral("List"), list);
    VELMORA_FUZZ_CHECK_MSG(list == texts, QStringLiteral("string list of %1 entries read back with %2").arg(texts.size()).arg(list.size()));
}

// ---------------------------------------------------------------------------------------------
// Single values

QString FloatText(double AValue) { return FloatToStr(AValue, InvariantFormatSettings()); }

// NaN never equals itself, so two NaNs are accepted explicitly, whatever their bits. The plain
// comparison also treats 0 and -0 as equal.
bool SameFloat(double A, double B) { return (std::isnan(A) && std::isnan(B)) || A == B; }

void CheckSingleValues(TFuzzInput& AInput, bool AFormat)
{
    // The values are drawn from the input in a fixed order. Inserting, removing or moving a read
    // shifts the bytes of all later values and gives stored inputs a different meaning.
    const bool flag = (AInput.Byte() & 1) != 0;
    const auto integer = AInput.Raw<std::int32_t>();
    const auto cardinal = AInput.Raw<std::uint32_t>();
    const auto smallInt = AInput.Raw<std::int16_t>();
    const auto word = AInput.Raw<std::uint16_t>();
    const auto int64 = AInput.Raw<std::int64_t>();
    const auto byte = AInput.Byte();
    // The range is 0 to 4 while enumNames has three entries, so 3 and 4 are values without a name.
    // They must survive the round trip just like 0 to 2.
    const auto enumValue = static_cast<std::uint8_t>(AInput.Byte() % 5);
    const double number = AInput.Raw<double>();
    const float single = AInput.Raw<float>();
    // The mask keeps the low 24 bits: 0xFF123456 becomes 0x123456.
    const TColor colour = static_cast<TColor>(AInput.Raw<std::uint32_t>() & 0xFFFFFF);
    // fromRfc4122 gives a null GUID unless it gets 16 bytes, so a short piece at the end of the
    // input is filled up with zero bytes.
    const QUuid guid = QUuid::fromRfc4122(AInput.Bytes(16).leftJustified(16, '\0'));
    char16_t code = AInput.Raw<char16_t>();
    // A single QChar cannot hold half of a surrogate pair as a character, and control characters
    // cannot be written to XML. 0xD83D and 0x0000 both become a question mark, while 0x0041 stays
    // A.
    const QChar character = (QChar::isSurrogate(code) || !IsXmlChar(code)) ? QChar(u'?') : QChar(code);
    // Year, month and day are mapped into valid ranges, and the day has to come last because its
    // range depends on the other two. Raw values 2023, 13 and 28 give year 2024, month 2 and, with
    // 29 days in that month, day 29.
    const int year = 1 + AInput.Raw<std::uint16_t>() % 9999;
    const int month = 1 + AInput.Byte() % 12;
    const int day = 1 + AInput.Byte() % DaysInAMonth(year, month);
    const int hour = AInput.Byte() % 24;
    const int minute = AInput.Byte() % 60;
    const int second = AInput.Byte() % 60;
    // The milliseconds are fixed at 0, so the exact comparison of the stamp covers whole seconds
    // only.
    const TDateTime stamp = EncodeDateTime(year, month, day, hour, minute, second, 0);
    static const QStringList enumNames{QStringLiteral("tgMotherboard"), QStringLiteral("tgModule"),
                                       QStringLiteral("tgAmplifier")};

    auto setup = NewDocument();
    const PVzNode root = setup->StartNode();
    // The default is the opposite of the value, here and in the reading below, so a result taken
    // from the default can never look correct.
    setup->WriteBoolean(root, QStringLiteral("Boolean"), flag, !flag);
    setup->WriteInteger(root, QStringLiteral("Integer"), integer, 0);
    setup->WriteCardinal(root, QStringLiteral("Cardinal"), cardinal, 0);
    setup->WriteLongWord(root, QStringLiteral("LongWord"), cardinal, 0);
    setup->WriteSmallInt(root, QStringLiteral("SmallInt"), smallInt, 0);
    setup->WriteWord(root, QStringLiteral("Word"), word, 0);
    setup->WriteInt64(root, QStringLiteral("Int64"), int64, 0);
    setup->WriteByte(root, QStringLiteral("Byte"), byte, 0);
    setup->WriteByte(root, QStringLiteral("Enum"), enumValue, 0, enumNames);
    setup->WriteDouble(root, QStringLiteral("Double"), number, 0);
    setup->WriteSingle(root, QStringLiteral("Single"), single, 0);
    setup->WriteColor(root, QStringLiteral("Color"), colour, clNone);
    setup->WriteGUID(root, QStringLiteral("GUID"), guid, QUuid());
    // The default is the null character, which the replacement above never lets through, so it
    // cannot coincide with the value.
    setup->WriteChar(root, QStringLiteral("Char"), character, QChar());
    setup->WriteDateTime(root, QStringLiteral("Stamp"), stamp);

    auto loaded = SaveAndLoad(*setup, AFormat);
    const PVzNode back = loaded->StartNode();
    bool flagBack = !flag;
    loaded->ReadBoolean(back, QStringLiteral("Boolean"), flagBack, !flag);
    VELMORA_FUZZ_CHECK(flagBack == flag);
    std::int32_t integerBack = 0;
    // The complement differs from the value in every bit, so falling back to the default always
    // fails the check. The other integer readers below use the same pattern.
    loaded->ReadInteger(back, QStringLiteral("Integer"), integerBack, ~integer);
    VELMORA_FUZZ_CHECK(integerBack == integer);
    std::uint32_t cardinalBack = 0;
    loaded->ReadCardinal(back, QStringLiteral("Cardinal"), cardinalBack, ~cardinal);
    VELMORA_FUZZ_CHECK(cardinalBack == cardinal);
    loaded->ReadLongWord(back, QStringLiteral("LongWord"), cardinalBack, ~cardinal);
    VELMORA_FUZZ_CHECK(cardinalBack == cardinal);
    std::int16_t smallIntBack = 0;
    loaded->ReadSmallInt(back, QStringLiteral("SmallInt"), smallIntBack, static_cast<std::int16_t>(~smallInt));
    VELMORA_FUZZ_CHECK(smallIntBack == smallInt);
    std::uint16_t wordBack = 0;
    loaded->ReadWord(back, QStringLiteral("Word"), wordBack, static_cast<std::uint16_t>(~word));
    VELMORA_FUZZ_CHECK(wordBack == word);
    std::int64_t int64Back = 0;
    loaded->ReadInt64(back, QStringLiteral("Int64"), int64Back, ~int64);
    VELMORA_FUZZ_CHECK(int64Back == int64);
    std::uint8_t byteBack = 0;
    loaded->ReadByte(back, QStringLiteral("Byte"), byteBack, static_cast<std::uint8_t>(~byte));
    VELMORA_FUZZ_CHECK(byteBack == byte);
    // The default 200 lies outside the possible values 0 to 4, so a missing or unreadable
    // enumeration value is noticed.
    loaded->ReadByte(back, QStringLiteral("Enum"), byteBack, 200, enumNames);
    VELMORA_FUZZ_CHECK(byteBack == enumValue);
    double numberBack = 0;
    loaded->ReadDouble(back, QStringLiteral("Double"), numberBack, 0.5);
    // Doubles are compared by their text, since digits beyond the fifteenth may be lost:
    // 0.30000000000000004 may come back as 0.3. Two NaNs agree by their text as well, and the
    // second condition accepts 0 and -0 as equal whatever their texts are.
    VELMORA_FUZZ_CHECK_MSG(FloatText(numberBack) == FloatText(number) || (number == 0 && numberBack == 0),
                           QStringLiteral("double %1 (%2) read back as %3")
                               .arg(QString::number(number, 'g', 17), FloatText(number), QString::number(numberBack, 'g', 17)));
    float singleBack = 0;
    loaded->ReadSingle(back, QStringLiteral("Single"), singleBack, 0.5f);
    // Unlike the double, the single must come back as the same value; only NaN and the sign of
    // zero are treated loosely, by SameFloat.
    VELMORA_FUZZ_CHECK_MSG(SameFloat(singleBack, single),
                           QStringLiteral("single %1 read back as %2")
                               .arg(QString::number(single, 'g', 9), QString::number(singleBack, 'g', 9)));
    TColor colourBack = 0;
    loaded->ReadColor(back, QStringLiteral("Color"), colourBack, clNone);
    VELMORA_FUZZ_CHECK(colourBack == colour);
    QUuid guidBack;
    // A fresh random GUID as default cannot be mistaken for the written one, even when that is the
    // null GUID.
    loaded->ReadGUID(back, QStringLiteral("GUID"), guidBack, QUuid::createUuid());
    VELMORA_FUZZ_CHECK(guidBack == guid);
    QChar characterBack;
    loaded->ReadChar(back, QStringLiteral("Char"), characterBack, QChar());
    VELMORA_FUZZ_CHECK_MSG(characterBack == character, Visible(QString(character)));
    TDateTime stampBack = -1;
    loaded->ReadDateTime(back, QStringLiteral("Stamp"), stampBack);
    VELMORA_FUZZ_CHECK_MSG(stampBack == stamp, QStringLiteral("%1-%2-%3 %4:%5:%6").arg(year).arg(month).arg(day).arg(hour).arg(minute).arg(second));
}

// ---------------------------------------------------------------------------------------------
// Arrays

template <typename T>
std::vector<T> RawArray(TFuzzInput& AInput, int ACount)
{
    // The elements are taken from the input one after another. A count of 0 reads nothing and
    // gives an empty vector.
    std::vector<T> values;
    for (int i = 0; i < ACount; ++i)
        values.push_back(AInput.Raw<T>());
    return values;
}

void CheckArrays(TFuzzInput& AInput, bool AFormat)
{
    // The count runs from 0 to 8 and holds for all the arrays of one input: byte 17 gives 8, byte
    // 18 gives 0. The empty array is thus a regular case.
    const int count = AInput.Byte() % 9;
    const auto bytes = RawArray<std::uint8_t>(AInput, count);
    const auto smallInts = RawArray<std::int16_t>(AInput, count);
    const auto words = RawArray<std::uint16_t>(AInput, count);
    const auto integers = RawArray<std::int32_t>(AInput, count);
    const auto int64s = RawArray<std::int64_t>(AInput, count);
    const auto singles = RawArray<float>(AInput, count);
    const auto doubles = RawArray<double>(AInput, count);
    std::vector<QUuid> guids;
    for (int i = 0; i < count; ++i)
        guids.push_back(QUuid::fromRfc4122(AInput.Bytes(16).leftJustified(16, '\0')));
    // std::vector<bool> packs its entries and offers no bool pointer, which the writer needs,
    // hence the plain array. Only the first count entries are set, and only those are written.
    std::unique_ptr<bool[]> flags(new bool[static_cast<std::size_t>(count) + 1]);
    // The flags need no input of their own: each is the lowest bit of the byte at the same index,
    // so 0x03 gives true and 0x04 gives false.
    for (int i = 0; i < count; ++i)
        flags[static_cast<std::size_t>(i)] = (bytes[static_cast<std::size_t>(i)] & 1) != 0;

    auto setup = NewDocument();
    const PVzNode root = setup->StartNode();
    // With a count of 0, data() may be a null pointer, so the writers have to go by the count
    // alone.
    setup->WriteByteArray(root, QStringLiteral("Bytes"), bytes.data(), count);
    setup->WriteBoolArray(root, QStringLiteral("Flags"), flags.get(), count);
    setup->WriteSmallIntArray(root, QStringLiteral("SmallInts"), smallInts.data(), count);
    setup->WriteWordArray(root, QStringLiteral("Words"), words.data(), count);
    setup->WriteIntegerArray(root, QStringLiteral("Integers"), integers.data(), count);
    setup->WriteInt64Array(root, QStringLiteral("Int64s"), int64s.data(), count);
    setup->WriteSingleArray(root, QStringLiteral("Singles"), singles.data(), count);
    setup->WriteDoubleArray(root, QStringLiteral("Doubles"), doubles.data(), count);
    setup->WriteGUIDArray(root, QStringLiteral("GUIDs"), guids.data(), count);

    auto loaded = SaveAndLoad(*setup, AFormat);
    const PVzNode back = loaded->StartNode();
    const std::size_t n = static_cast<std::size_t>(count);
    std::vector<std::uint8_t> bytesBack(n + 1, 0);
    // The length goes in as the room available and comes back as the number of entries read. The
    // spare slot makes a surplus entry visible: for 3 bytes written, 4 goes in and 3 must come
    // out.
    int length = count + 1;
    loaded->ReadByteArrayEx(back, QStringLiteral("Bytes"), bytesBack.data(), length);
    VELMORA_FUZZ_CHECK(length == count);
    VELMORA_FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), bytesBack.begin()));
    // The empty parentheses set all entries to false. Without them, an entry the reader leaves
    // alone would hold an indeterminate value when it is compared.
    std::unique_ptr<bool[]> flagsBack(new bool[n + 1]());
    loaded->ReadBoolArray(back, QStringLiteral("Flags"), flagsBack.get(), count);
    for (std::size_t i = 0; i < n; ++i)
        VELMORA_FUZZ_CHECK(flagsBack[i] == flags[i]);
    std::vector<std::int16_t> smallIntsBack(n, 0);
    loaded->ReadSmallIntArray(back, QStringLiteral("SmallInts"), smallIntsBack.data(), count);
    VELMORA_FUZZ_CHECK(smallIntsBack == smallInts);
    std::vector<std::uint16_t> wordsBack(n, 0);
    loaded->ReadWordArray(back, QStringLiteral("Words"), wordsBack.data(), count);
    VELMORA_FUZZ_CHECK(wordsBack == words);
    std::vector<std::int32_t> integersBack(n, 0);
    loaded->ReadIntegerArray(back, QStringLiteral("Integers"), integersBack.data(), count);
    VELMORA_FUZZ_CHECK(integersBack == integers);
    std::vector<std::int64_t> int64sBack(n, 0);
    loaded->ReadInt64Array(back, QStringLiteral("Int64s"), int64sBack.data(), count);
    VELMORA_FUZZ_CHECK(int64sBack == int64s);
    // The entries start at 0.5, so one that the reader skips does not pass for a zero. They are
    // compared one by one because comparing whole vectors would reject equal positions that hold
    // NaN.
    std::vector<float> singlesBack(n, 0.5f);
    loaded->ReadSingleArray(back, QStringLiteral("Singles"), singlesBack.data(), count);
    for (std::size_t i = 0; i < n; ++i)
        VELMORA_FUZZ_CHECK_MSG(SameFloat(singlesBack[i], singles[i]),
                               QStringLiteral("single entry %1 read back as %2")
                                   .arg(QString::number(singles[i], 'g', 9), QString::number(singlesBack[i], 'g', 9)));
    std::vector<double> doublesBack(n, 0.5);
    loaded->ReadDoubleArray(back, QStringLiteral("Doubles"), doublesBack.data(), count);
    // The same comparison by text as for the single double, since the value may differ beyond the
    // fifteenth digit.
    for (std::size_t i = 0; i < n; ++i)
        VELMORA_FUZZ_CHECK_MSG(FloatText(doublesBack[i]) == FloatText(doubles[i]),
                               QStringLiteral("double entry %1 read back as %2")
                                   .arg(QString::number(doubles[i], 'g', 17), QString::number(doublesBack[i], 'g', 17)));
    // This reader receives the vector itself rather than a buffer and a count, so the final
    // comparison also checks how many GUIDs it found.
    std::vector<QUuid> guidsBack;
    loaded->UpdateGUIDArray(back, QStringLiteral("GUIDs"), guidsBack);
    VELMORA_FUZZ_CHECK(guidsBack == guids);
}

// ---------------------------------------------------------------------------------------------
// Base64 values

void CheckBase64(TFuzzInput& AInput, bool AFormat)
{
    const QByteArray data = AInput.Rest();
    const TBase64Encoder encoder;
    QByteArray decoded;
    // Decode reports false for an empty text, so its result must be true exactly when there was
    // data to encode. The decoded bytes must match in both cases.
    VELMORA_FUZZ_CHECK(encoder.Decode(encoder.Encode(data), decoded) == !data.isEmpty());
    VELMORA_FUZZ_CHECK(decoded == data);

    // The same bytes taken as text: a length that is no multiple of four decodes to nothing.
    const QString text = QString::fromLatin1(data);
    // The output starts with old content to prove that a failed Decode empties it rather than
    // leaving it as it was.
    QByteArray partial("stale");
    const bool ok = encoder.Decode(text, partial);
    if (text.isEmpty() || text.size() % 4 != 0)
        VELMORA_FUZZ_CHECK(!ok && partial.isEmpty());
    // Four characters stand for at most three bytes, so 8 characters may give up to 6. The limit
    // holds whether or not the decoding succeeded.
    VELMORA_FUZZ_CHECK(partial.size() <= text.size() / 4 * 3);

    auto setup = NewDocument();
    QBuffer value;
    // The data has to be set before the buffer is opened, because QBuffer ignores setData while it
    // is open.
    value.setData(data);
    value.open(QIODevice::ReadOnly);
    setup->WriteStream(setup->StartNode(), QStringLiteral("Blob"), &value);
    auto loaded = SaveAndLoad(*setup, AFormat);
    QBuffer back;
    back.open(QIODevice::ReadWrite);
    const bool read = loaded->ReadStream(loaded->StartNode(), QStringLiteral("Blob"), &back);
    // An empty value is reported as not read, in line with Decode above, and the target stream
    // must then stay empty.
    VELMORA_FUZZ_CHECK(read == !data.isEmpty());
    VELMORA_FUZZ_CHECK(back.data() == data);
}

// ---------------------------------------------------------------------------------------------
// Side files

bool SameAsciiName(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0 && A.size() == B.size(); }

void CheckSideFiles(TFuzzInput& AInput, bool AFormat)
{
    static const QString contents[] = {QString(), QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                       QStringLiteral("application/octet-stream")};
    // One value to write, as drawn from the input. The element name is unique among the values,
    // but several may carry the same file name, which is the case the final loop has to work out.
    struct TSideFile {
        QString Element;
        QString FileName; // as written; empty: an automatic name
        QString Content;
        QByteArray Data;
    };
    std::vector<TSideFile> files;
    // Each pass takes at least the content byte, so the loop ends with the input even when entries
    // are dropped. A dropped entry does not raise files.size(), so the next one gets the same
    // element name and the numbering has no gaps.
    while (!AInput.Empty() && files.size() < 8) {
        TSideFile file;
        file.Element = Name("B", static_cast<int>(files.size()));
        file.FileName = QString::fromUtf8(AInput.Piece(32));
        file.Content = contents[AInput.Byte() % 4];
        file.Data = AInput.Piece();
        // Names that XML cannot carry could not be read back and are left out, as are values
        // without data. A carriage return in the name also excludes the entry, although IsXmlText
        // accepts it.
        if (file.Data.isEmpty() || !IsXmlText(file.FileName) || file.FileName.contains(QLatin1Char('\r')))
            continue;
        files.push_back(file);
    }

    auto setup = NewDocument();
    // This is set before the first value is written; the data of the values is later fetched from
    // the BinaryFiles() of this document.
    setup->SetExternalBinaries(true);
    const PVzNode root = setup->StartNode();
    std::vector<TSideFile> written;
    for (const TSideFile& file : files) {
        QBuffer data;
        data.setData(file.Data);
        data.open(QIODevice::ReadOnly);
        try {
            setup->WriteBinaryStream(root, file.Element, &data, file.Content, file.FileName);
        } catch (const Exception&) {
            // the documented refusal of a name with a folder part
            VELMORA_FUZZ_CHECK_MSG(!file.FileName.isEmpty() && !TBinaryFiles::IsPlainFileName(file.FileName),
                                   Visible(file.FileName));
            // A refused value is not added to written, so nothing is expected of it later, and the
            // remaining values are still tried.
            continue;
        }
        // Together with the check in the handler this pins the rule from both sides: a name is
        // refused only if it is not plain, and accepted only if it is plain or empty.
        VELMORA_FUZZ_CHECK(file.FileName.isEmpty() || TBinaryFiles::IsPlainFileName(file.FileName));
        written.push_back(file);
    }

    auto loaded = SaveAndLoad(*setup, AFormat);
    // The side files stay with the document that wrote them, so setup must outlive all reads from
    // loaded: the callback keeps a reference into it.
    TBinaryFiles& sideFiles = setup->BinaryFiles();
    // The callback has to be in place before the first ReadBinaryStream. If the name is not found
    // it copies nothing, and the comparison below then fails because every written value has data.
    loaded->OnReadBinaryStreamEx = [&](TXMLSetup*, const QString& AFileName, QIODevice* AStream) {
        if (QIODevice* source = sideFiles.FindByName(AFileName))
            CopyStreamContent(AStream, source);
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        const TSideFile& file = written[i];
        // A later value written under the same name (ASCII case aside) replaces the side file's
        // data and keeps the name it was first written under.
        QByteArray expected = file.Data;
        QString expectedName = file.FileName;
        // Values with automatic names are left out of the matching, so each is expected to keep
        // its own data. For the others, writing a.png with data 1 and then A.PNG with data 2 means
        // that both elements give data 2 under the name a.png.
        if (!file.FileName.isEmpty()) {
            // There is no break here on purpose of the result: the last later match decides the
            // data.
            for (std::size_t j = i + 1; j < written.size(); ++j)
                if (SameAsciiName(written[j].FileName, file.FileName))
                    expected = written[j].Data;
            // Here the first match ends the search, since the earliest spelling of the name is the
            // one that is kept.
            for (std::size_t j = 0; j < i; ++j)
                if (SameAsciiName(written[j].FileName, file.FileName)) {
                    expectedName = written[j].FileName;
                    break;
                }
        }
        QBuffer back;
        back.open(QIODevice::ReadWrite);
        QString content;
        loaded->ReadBinaryStream(loaded->StartNode(), file.Element, &back, content);
        VELMORA_FUZZ_CHECK_MSG(back.data() == expected, Visible(file.FileName));
        QString fileName;
        // An automatic name is not known here, so for it only the success of the look-up is
        // checked; a name given by the input must match exactly, case included.
        VELMORA_FUZZ_CHECK(loaded->GetBinaryStreamFile(loaded->StartNode(), file.Element, fileName, content));
        if (!file.FileName.isEmpty())
            VELMORA_FUZZ_CHECK_MSG(fileName == expectedName, Visible(file.FileName) + QStringLiteral(" read back as ") + Visible(fileName));
    }
}

} // namespace
} // namespace settingsvaluesfuzz

// libFuzzer calls this once before the first input, so the application setup is not repeated for
// each run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace settingsvaluesfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        // The top bit selects the formatting and the low seven bits, modulo 5, the kind. 0x83
        // means formatted base64 values, 0x07 means unformatted arrays. Changing the divisor would
        // send stored inputs to other checks.
        const std::uint8_t selector = input.Byte();
        const bool format = (selector & 0x80) != 0;
        switch ((selector & 0x7F) % 5) {
        case 0: CheckTexts(input, format); break;
        case 1: CheckSingleValues(input, format); break;
        case 2: CheckArrays(input, format); break;
        case 3: CheckBase64(input, format); break;
        default: CheckSideFiles(input, format); break;
        }
    });
}
