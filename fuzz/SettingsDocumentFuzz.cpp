// Fuzz target settings_document: the input is a settings file. A document that loads must save
// (with and without the formatting) to a text that loads again into the same tree, and saving that
// tree again must give the same text. Every element is also read back through every typed reader
// of the settings document (numbers, colours, GUIDs, dates, arrays, string lists, fonts, base64
// values, side files, checksum and version attributes) and every attribute through the attribute
// readers, which raise only their documented conversion errors.
#include "FuzzSupport.h"

#include "core/runtime/Exception.h"
#include "core/xml/BinaryFiles.h"
#include "core/xml/XMLSetupUnit.h"

#include <QBuffer>

#include <vector>

namespace settingsdocumentfuzz {
namespace {

using namespace velmora::core;

QString NodeName(PVzNode ANode) { return QString::fromUtf8(ANode->Name); }

// Names, values and attributes in order, children recursively; the first difference or empty.
QString TreeDifference(PVzNode A, PVzNode B, const QString& APath)
{
    if (!A || !B)
        return A == B ? QString() : APath + QStringLiteral(": one tree has no node here");
    const QString path = APath + QLatin1Char('/') + NodeName(A);
    if (A->Name != B->Name)
        return path + QStringLiteral(": name ") + velmora::fuzz::Visible(B->Name);
    if (A->Value != B->Value)
        return path + QStringLiteral(": text ") + velmora::fuzz::Visible(A->Value) + QStringLiteral(" read back as ") +
               velmora::fuzz::Visible(B->Value);
    const std::int32_t attributes = NodeAttributeCount(A);
    if (attributes != NodeAttributeCount(B))
        return path + QStringLiteral(": attribute count");
    for (std::int32_t i = 0; i < attributes; ++i) {
        const PVzNode a = NodeAttribute(A, i);
        const PVzNode b = NodeAttribute(B, i);
        if (a->Name != b->Name || a->Value != b->Value)
            return path + QStringLiteral(" attribute ") + velmora::fuzz::Visible(a->Name) + QStringLiteral(" = ") +
                   velmora::fuzz::Visible(a->Value) + QStringLiteral(" read back as ") +
                   velmora::fuzz::Visible(b->Name) + QStringLiteral(" = ") + velmora::fuzz::Visible(b->Value);
    }
    const std::int32_t children = NodeChildCount(A);
    if (children != NodeChildCount(B))
        return path + QStringLiteral(": child count %1 read back as %2").arg(children).arg(NodeChildCount(B));
    for (std::int32_t i = 0; i < children; ++i) {
        const QString difference = TreeDifference(NodeChild(A, i), NodeChild(B, i), path);
        if (!difference.isEmpty())
            return difference;
    }
    return QString();
}

// Every typed reader on the element AName below AParent. Reads never raise for bad text.
void ReadTypedValues(TXMLSetup& ASetup, PVzNode AParent, const QString& AName)
{
    QString text;
    ASetup.ReadString(AParent, AName, text, QString());
    AnsiString ansi;
    ASetup.ReadAnsiString(AParent, AName, ansi, AnsiString());
    bool flag = false;
    ASetup.ReadBoolean(AParent, AName, flag, false);
    std::int32_t integer = 0;
    ASetup.ReadInteger(AParent, AName, integer, 0);
    std::uint32_t cardinal = 0;
    ASetup.ReadCardinal(AParent, AName, cardinal, 0);
    ASetup.ReadLongWord(AParent, AName, cardinal, 0);
    std::int16_t smallInt = 0;
    ASetup.ReadSmallInt(AParent, AName, smallInt, 0);
    std::uint16_t word = 0;
    ASetup.ReadWord(AParent, AName, word, 0);
    std::int64_t int64 = 0;
    ASetup.ReadInt64(AParent, AName, int64, 0);
    std::uint8_t byte = 0;
    ASetup.ReadByte(AParent, AName, byte, 0);
    static const QStringList enumNames{QStringLiteral("tgMotherboard"), QStringLiteral("tgModule"),
                                       QStringLiteral("tgAmplifier")};
    ASetup.ReadByte(AParent, AName, byte, 1, enumNames);
    QChar character;
    ASetup.ReadChar(AParent, AName, character, QLatin1Char('x'));
    float single = 0;
    ASetup.ReadSingle(AParent, AName, single, 0);
    double number = 0;
    ASetup.ReadDouble(AParent, AName, number, 0);
    TColor colour = 0;
    ASetup.ReadColor(AParent, AName, colour, clNone);
    QUuid guid;
    ASetup.ReadGUID(AParent, AName, guid, QUuid());
    TDateTime stamp = 0;
    ASetup.ReadDateTime(AParent, AName, stamp);

    std::uint8_t bytes[16] = {};
    ASetup.ReadByteArray(AParent, AName, bytes, 16);
    int length = 16;
    ASetup.ReadByteArrayEx(AParent, AName, bytes, length);
    bool flags[16] = {};
    ASetup.ReadBoolArray(AParent, AName, flags, 16);
    std::int16_t smallInts[16] = {};
    ASetup.ReadSmallIntArray(AParent, AName, smallInts, 16);
    std::uint16_t words[16] = {};
    ASetup.ReadWordArray(AParent, AName, words, 16);
    std::int32_t integers[16] = {};
    ASetup.ReadIntegerArray(AParent, AName, integers, 16);
    std::int64_t int64s[16] = {};
    ASetup.ReadInt64Array(AParent, AName, int64s, 16);
    float singles[16] = {};
    ASetup.ReadSingleArray(AParent, AName, singles, 16);
    double doubles[16] = {};
    ASetup.ReadDoubleArray(AParent, AName, doubles, 16);
    QUuid guids[8];
    ASetup.ReadGUIDArray(AParent, AName, guids, 8);
    std::vector<QUuid> guidList;
    ASetup.UpdateGUIDArray(AParent, AName, guidList);
    QString strings[8];
    ASetup.ReadStringArray(AParent, AName, strings, 8);
    AnsiString ansiStrings[8];
    ASetup.ReadAnsiStringArray(AParent, AName, ansiStrings, 8);
    ASetup.ReadArraySize(AParent, AName);

    QStringList list;
    ASetup.ReadStringList(AParent, AName, list);
    TFont font;
    ASetup.UpdateFont(AParent, AName, font);

    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    ASetup.ReadStream(AParent, AName, &stream);
    QBuffer binary;
    binary.open(QIODevice::ReadWrite);
    QString content;
    ASetup.ReadBinaryStream(AParent, AName, &binary, content);
    QString fileName;
    ASetup.GetBinaryStreamFile(AParent, AName, fileName, content);
    // A side file name handed to the caller must not reach outside the binary folder.
    VELMORA_FUZZ_CHECK_MSG(fileName.isEmpty() || TBinaryFiles::IsPlainFileName(fileName), fileName);
}

// The attribute readers on every attribute of ANode, and the look-up by that attribute.
void ReadAttributes(TXMLSetup& ASetup, PVzNode AParent, PVzNode ANode)
{
    const std::int32_t count = NodeAttributeCount(ANode);
    for (std::int32_t i = 0; i < count; ++i) {
        const PVzNode attribute = NodeAttribute(ANode, i);
        const QString name = QString::fromUtf8(attribute->Name);
        ASetup.HasAttr(ANode, name);
        ASetup.GetAttr(ANode, name);
        try {
            ASetup.GetAttrInteger(ANode, name);
        } catch (const EConvertError&) {
        }
        try {
            ASetup.GetAttrDouble(ANode, name);
        } catch (const EConvertError&) {
        }
        try {
            ASetup.GetAttrBoolean(ANode, name);
        } catch (const EConvertError&) {
        } catch (const EXMLError&) {
        }
        ASetup.ReadNodePropStr(ANode, name, QString());
        ASetup.ReadNodePropInt(ANode, name, 0);
        ASetup.ReadNodePropDouble(ANode, name, 0);
        ASetup.ReadNodePropBoolean(ANode, name, false);
        std::int32_t index = 0;
        ASetup.GetIndexAttr(ANode, index, name);
        QString descr;
        ASetup.GetDescrAttr(ANode, descr, name);

        // The first attribute of its name (ASCII case folded) is what the look-up compares, so an
        // element found by it must be found by its index attribute.
        if (NodeFindAttribute(ANode, attribute->Name.constData()) == attribute) {
            const PVzNode found =
                ASetup.FindIndexNode(AParent, NodeName(ANode), name, QString::fromUtf8(attribute->Value));
            VELMORA_FUZZ_CHECK_MSG(found != nullptr && found->Name == ANode->Name,
                                   QStringLiteral("element %1 not found by %2").arg(NodeName(ANode), name));
        }
    }
    std::uint16_t word = 0;
    ASetup.ReadNodeCheckSum(ANode, word);
    ASetup.ReadNodeVersion(ANode, word);
}

void ReadEverything(TXMLSetup& ASetup, PVzNode ANode, int ADepth)
{
    const std::int32_t count = NodeChildCount(ANode);
    for (std::int32_t i = 0; i < count; ++i) {
        const PVzNode child = NodeChild(ANode, i);
        ReadTypedValues(ASetup, ANode, NodeName(child));
        ReadAttributes(ASetup, ANode, child);
        if (ADepth < 64)
            ReadEverything(ASetup, child, ADepth + 1);
    }
}

} // namespace
} // namespace settingsdocumentfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace settingsdocumentfuzz;
    return velmora::fuzz::RunInput([&] {
        const QByteArray xml(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
        TXMLSetup setup;
        if (!setup.LoadFromString(xml, false))
            return;
        VELMORA_FUZZ_CHECK(setup.StartNode() != nullptr);
        // A side file named by the document comes from the reader's callback.
        setup.OnReadBinaryStream = [](TXMLSetup*, const QString&) -> QIODevice* {
            auto* buffer = new QBuffer;
            buffer->setData(QByteArrayLiteral("side file"));
            buffer->open(QIODevice::ReadWrite);
            return buffer;
        };
        ReadEverything(setup, setup.StartNode(), 0);

        for (const bool format : {false, true}) {
            QByteArray saved;
            setup.SaveToString(saved, format);
            TXMLSetup again;
            VELMORA_FUZZ_CHECK_MSG(again.LoadFromString(saved, false),
                                   QStringLiteral("saved document does not load: %1\n  %2")
                                       .arg(LastParseError().Msg, velmora::fuzz::Visible(saved.left(2000))));
            const QString difference = TreeDifference(setup.StartNode(), again.StartNode(), QString());
            VELMORA_FUZZ_CHECK_MSG(difference.isEmpty(), difference);
            QByteArray savedAgain;
            again.SaveToString(savedAgain, format);
            VELMORA_FUZZ_CHECK(savedAgain == saved);
        }
    });
}
