// The settings document: documents, direction, navigation, deletion, attributes and text values.
// Typed values are in XMLSetupValues.cpp, binary values and side files in XMLSetupBinary.cpp.
#include "core/xml/XMLSetupUnit.h"

#include "core/xml/Base64EncoderUnit.h"
#include "core/xml/BinaryFiles.h"
#include "core/xml/XMLSetupText.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/Utils.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace velmora::core {

namespace {

// SaveToFile hands the data to the file in pieces of at most this many bytes, 1 MiB.
constexpr qint64 KFileChunk = 1048576;

// Compares two UTF-8 texts with ASCII letters folded; all other bytes exactly.
bool SameUtf8AsciiText(const QByteArray& A, const QByteArray& B)
{
    // Folding ASCII letters never changes a length, so texts of different size cannot match. The
    // check also keeps B.at(i) within range in the loop.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char a = A.at(i);
        char b = B.at(i);
        // Folded by hand rather than with toupper, so the result does not depend on the C locale.
        // "Key1" matches "KEY1", but a lower and an upper case umlaut differ, because the bytes of
        // multi-byte characters lie outside 'a' to 'z'.
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

QString FileErrorText(const QString& AVerb, const QString& AFileName, const QString& AReason)
{
    return QStringLiteral("Cannot %1 file \"%2\". %3").arg(AVerb, AFileName, AReason);
}

} // namespace

// Two texts cover the whole enumeration: any code other than xmlerrNotTextNode gets the element
// text. A new code in TXMLSetupErr needs its own branch here.
EXMLSetup::EXMLSetup(TXMLSetupErr AError)
    : Exception(AError == xmlerrNotTextNode ? QStringLiteral("Not a text node")
                                            : QStringLiteral("Not an element node")),
      FError(AError)
{
}

// ---------------------------------------------------------------------------------------------
// Life and documents

TXMLSetup::TXMLSetup(bool AFixedMemory)
    : FFixedMemory(AFixedMemory),
      FBinaryFiles(std::make_unique<TBinaryFiles>(*this)),
      FBase64Encoder(std::make_unique<TBase64Encoder>())
{
}

// Frees the tree if it is still owned, so node pointers taken from this object must not outlive
// it.
TXMLSetup::~TXMLSetup()
{
    CloseDocument();
}

// Starts a new document with AName as its root and switches to write mode, so the Update calls
// that follow store values instead of loading them.
void TXMLSetup::CreateXmlDocument(const QString& AName, int AVersion)
{
    Q_UNUSED(AVersion);
    CloseDocument();
    FWrite = true;
    FDoc = NewDocument();
    SetDocumentRoot(FDoc, NewNode(Utf8(AName)));
    FStartNode = DocumentRoot(FDoc);
}

// The old document is closed before ADoc is adopted, so ADoc must not be the owned document this
// object already holds: it would be freed first. A null ADoc leaves the object without document
// and start node, but still in write mode.
void TXMLSetup::CreateXmlDocument(PVzDocument ADoc)
{
    CloseDocument();
    FWrite = true;
    FDoc = ADoc;
    FStartNode = FDoc ? DocumentRoot(FDoc) : nullptr;
}

// The conversion runs before the other overload closes the old document, so an exception raised by
// it leaves the current document in place.
void TXMLSetup::CreateXmlDocument(const QDomDocument& ADoc)
{
    CreateXmlDocument(DOMToDocument(ADoc));
}

// Frees the tree only when it is owned; otherwise that stays with the owner. The start node is
// cleared in both cases, because it points into the tree. For an owned document a second call does
// nothing, so loaders and the destructor may call it at any time.
void TXMLSetup::CloseDocument()
{
    FStartNode = nullptr;
    if (FDoc && FOwnsDocument) {
        FreeDocument(FDoc);
        FDoc = nullptr;
    }
}

// Needs an open document. FStartNode is set again together with the root, because it would
// otherwise point into the replaced tree; node pointers that callers kept from the old root are
// invalid afterwards.
void TXMLSetup::ReplaceStartNode(PVzNode ANode)
{
    VELMORA_ASSERT(FDoc != nullptr);
    SetDocumentRoot(FDoc, ANode);
    FStartNode = ANode;
}

// The current document is closed before the file is opened, so after a failure of either kind the
// object holds no owned document. Read mode is set first as well, which makes later Update calls
// load their values.
void TXMLSetup::LoadXMLDocument(const QString& AFileName)
{
    CloseDocument();
    FWrite = false;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EStreamError(FileErrorText(QStringLiteral("open"), AFileName, file.errorString()));
    PVzDocument doc = ParseXMLStream(&file);
    if (!doc) {
        CloseDocument();
        throw EXMLError(QStringLiteral("XML parse error: %1").arg(LastParseError().Msg));
    }
    FDoc = doc;
    FStartNode = DocumentRoot(FDoc);
}

// The variant that does not raise: a parser error or an std::exception ends in a false result,
// with the message kept for GetParseError. The previous document is closed in any case.
bool TXMLSetup::LoadFromStream(QIODevice* AStream)
{
    CloseDocument();
    FWrite = false;
    // Cleared first, so that a message from an earlier load cannot be taken for the result of this
    // one.
    FParseError.Msg.clear();
    PVzDocument doc = nullptr;
    try {
        doc = AStream ? ParseXMLStream(AStream) : nullptr;
        if (!doc && AStream)
            FParseError = LastParseError();
    } catch (const std::exception& e) {
        doc = nullptr;
        FParseError.Msg = QString::fromUtf8(e.what());
    }
    if (!doc) {
        CloseDocument();
        // Reached with an empty message when AStream is null or when the failure came without a
        // text. A false result thus always has some message to show.
        if (FParseError.Msg.isEmpty())
            FParseError.Msg = QStringLiteral("Unknown error");
        return false;
    }
    FDoc = doc;
    FStartNode = DocumentRoot(FDoc);
    return true;
}

bool TXMLSetup::LoadFromString(const QString& AXML, bool ARaiseException)
{
    return LoadFromString(AXML.toUtf8(), ARaiseException);
}

// The nullptr selects the private overload that takes a parser pointer, where all the string loads
// meet; without a parser it uses ParseXMLMemory.
bool TXMLSetup::LoadFromString(const QByteArray& AXMLUtf8, bool ARaiseException)
{
    return LoadFromString(AXMLUtf8, nullptr, ARaiseException);
}

bool TXMLSetup::LoadFromString(const QByteArray& AXMLUtf8, TVzReusableParser& AParser, bool ARaiseException)
{
    return LoadFromString(AXMLUtf8, &AParser, ARaiseException);
}

// Shared by the public overloads. The old document is closed and read mode set before the data is
// looked at, so even empty input gives up the previous document. ARaiseException only chooses how
// a failure is reported: by EXMLError or by returning false.
bool TXMLSetup::LoadFromString(const QByteArray& AXMLUtf8, TVzReusableParser* AParser, bool ARaiseException)
{
    CloseDocument();
    FWrite = false;
    if (AXMLUtf8.isEmpty()) {
        if (ARaiseException)
            throw EXMLError(QStringLiteral("No data"));
        return false;
    }
    PVzDocument doc = AParser ? AParser->Parse(AXMLUtf8.constData(), AXMLUtf8.size())
                              : ParseXMLMemory(AXMLUtf8.constData(), AXMLUtf8.size());
    if (!doc) {
        CloseDocument();
        if (ARaiseException)
            throw EXMLError(QStringLiteral("XML parse error: %1").arg(LastParseError().Msg));
        return false;
    }
    FDoc = doc;
    FStartNode = DocumentRoot(FDoc);
    return true;
}

// Raises EXMLError when the clipboard text is empty or does not parse; the document open before is
// closed by then.
void TXMLSetup::PasteFromClipboard()
{
    LoadFromString(GetClipboardText(), true);
}

// A QBuffer passed as a plain QIODevice is sent to the overload below, so it is pre-sized too.
// Other devices are written directly and do not change FLastSetupSize.
void TXMLSetup::SaveToStream(QIODevice* AStream, bool AFormat, PVzNode ASubNode)
{
    if (auto* buffer = qobject_cast<QBuffer*>(AStream)) {
        SaveToStream(buffer, AFormat, ASubNode);
        return;
    }
    WriteXMLDocument(FDoc, AStream, AFormat, ASubNode);
}

void TXMLSetup::SaveToStream(QBuffer* AStream, bool AFormat, PVzNode ASubNode)
{
    // Half as much again as the last size leaves room for growth without repeated reallocation:
    // after a document of 100000 bytes, 150000 are reserved. The first save has no size to go by
    // and reserves nothing.
    if (FLastSetupSize > 0)
        AStream->buffer().reserve(static_cast<qsizetype>(std::llround(FLastSetupSize * 1.5)));
    WriteXMLDocument(FDoc, AStream, AFormat, ASubNode);
    FLastSetupSize = AStream->size();
}

// Written into a local array and assigned at the end, so an exception while serialising leaves the
// caller's AXMLUtf8 as it was.
void TXMLSetup::SaveToString(QByteArray& AXMLUtf8, bool AFormat, PVzNode ASubNode)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(&buffer, AFormat, ASubNode);
    buffer.close();
    AXMLUtf8 = data;
}

void TXMLSetup::SaveToString(QString& AXML, bool AFormat, PVzNode ASubNode)
{
    QByteArray data;
    SaveToString(data, AFormat, ASubNode);
    AXML = FromUtf8(data);
}

void TXMLSetup::SaveToWideString(QString& AXML)
{
    SaveToString(AXML, true);
}

// Formatted text of the whole document, or an empty string when none is open. CopyToClipboard
// relies on that check and then puts an empty text on the clipboard.
QString TXMLSetup::GetString()
{
    if (!FDoc)
        return QString();
    QString text;
    SaveToString(text, true);
    return text;
}

void TXMLSetup::CopyToClipboard()
{
    SetClipboardText(GetString());
}

void TXMLSetup::SaveToFile(const QString& AFileName, bool AFormat)
{
    // Serialised completely before the file is touched: a failure here leaves the file as it was.
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        WriteXMLDocument(FDoc, &buffer, AFormat, nullptr);
    }
    // Written beside the target and renamed over it once flushed to the disk, so that a crash
    // or a full disk never leaves a truncated settings file.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EStreamError(FileErrorText(QStringLiteral("create"), AFileName, file.errorString()));
    // For 2500000 bytes the loop writes 1048576, 1048576 and 402848. A short count is treated as a
    // failure and is not retried.
    for (qint64 pos = 0; pos < data.size(); pos += KFileChunk) {
        const qint64 count = std::min<qint64>(KFileChunk, data.size() - pos);
        if (file.write(data.constData() + pos, count) != count) {
            // The reason is copied first, because cancelWriting sets an error text of its own.
            // After the cancel the target file keeps its old content.
            const QString reason = file.errorString();
            file.cancelWriting();
            throw EStreamError(FileErrorText(QStringLiteral("write"), AFileName, reason));
        }
    }
    // Flushed first: commit does not notice when flushing the buffered bytes fails.
    if (!file.flush() || !file.commit())
        throw EStreamError(FileErrorText(QStringLiteral("write"), AFileName, file.errorString()));
}

// ---------------------------------------------------------------------------------------------
// Navigation

namespace {

// Runs AFind with the UTF-8 form of AName as a NUL-terminated text. The readers look up short
// ASCII names, many times per file: those need no UTF-8 array.
template <typename F>
PVzNode WithUtf8Name(const QString& AName, F AFind)
{
    // Holds names of up to 63 characters plus the closing NUL. The pointer given to AFind is valid
    // only during the call, so AFind must not keep it.
    char ascii[64];
    if (AName.size() < static_cast<qsizetype>(sizeof(ascii))) {
        const QChar* const chars = AName.constData();
        qsizetype i = 0;
        // Stops at the first character that is not plain ASCII, and also at an embedded NUL. Only
        // when the whole name was copied is the short path taken; an empty name counts as copied,
        // with length 0.
        for (; i < AName.size() && chars[i].unicode() > 0 && chars[i].unicode() < 0x80; ++i)
            ascii[i] = static_cast<char>(chars[i].unicode());
        if (i == AName.size()) {
            ascii[i] = '\0';
            return AFind(static_cast<const char*>(ascii), static_cast<std::int32_t>(i));
        }
    }
    const QByteArray name = Utf8(AName);
    // The length is measured up to the first NUL, so a name with an embedded NUL is looked up by
    // the part before it, in agreement with a NUL-terminated text.
    return AFind(name.constData(), static_cast<std::int32_t>(qstrlen(name.constData())));
}

} // namespace

PVzNode TXMLSetup::FindNode(PVzNode AParentNode, const QString& AName) const
{
    if (!AParentNode)
        return nullptr;
    return WithUtf8Name(AName, [AParentNode](const char* AUtf8, std::int32_t ALength) {
        return NodeFindChild(AParentNode, AUtf8, ALength);
    });
}

bool TXMLSetup::NodeExists(PVzNode AParentNode, const QString& AName) const
{
    return FindNode(AParentNode, AName) != nullptr;
}

// Returns the element found under that name unless AAlwaysCreate asks for another one of the same
// name. A new element is appended without a value, and the tree owns it from then on.
PVzNode TXMLSetup::CreateNode(PVzNode AParentNode, const QString& AName, bool AAlwaysCreate)
{
    if (!AParentNode)
        return nullptr;
    if (!AAlwaysCreate) {
        if (PVzNode found = FindNode(AParentNode, AName))
            return found;
    }
    PVzNode node = NewNode(Utf8(AName));
    NodeAddChild(AParentNode, node);
    return node;
}

// Appends without looking for an existing element, so repeated calls produce siblings of the same
// name.
PVzNode TXMLSetup::CreateNodeWithText(PVzNode AParentNode, const QString& AName, const QString& AValue)
{
    if (!AParentNode)
        return nullptr;
    PVzNode node = NewNode(Utf8(AName), Utf8(AValue));
    NodeAddChild(AParentNode, node);
    return node;
}

// The step that lets one routine serve both directions: a missing element is created in write mode
// and reported as nullptr in read mode. Callers may pass that nullptr on as a parent, since the
// lookups here accept it.
PVzNode TXMLSetup::UpdateNode(PVzNode AParentNode, const QString& AName)
{
    PVzNode node = FindNode(AParentNode, AName);
    if (!node && FWrite)
        node = CreateNode(AParentNode, AName, false);
    return node;
}

// Walks down from the start node, so the path does not include the root's own name. Empty steps
// are dropped: "/A//B" leads to the same element as "A/B", and an empty path gives the start node.
// AWrite stays in force after the call, and in write mode every missing step is created.
PVzNode TXMLSetup::GetNode(const QString& ANodeTree, bool AWrite)
{
    FWrite = AWrite;
    PVzNode node = FStartNode;
    const QStringList steps = ANodeTree.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        node = UpdateNode(node, step);
        if (!node)
            return nullptr;
    }
    return node;
}

namespace {

bool HasIndexAttr(PVzNode ANode, const QByteArray& AIndexName, const QByteArray& AIndexValue)
{
    PVzNode attr = NodeFindAttribute(ANode, AIndexName.constData());
    // The index value is compared without ASCII case, so a stored "Main" is found by "MAIN". An
    // element without the attribute does not match, not even for an empty AIndexValue.
    return attr && SameUtf8AsciiText(attr->Value, AIndexValue);
}

} // namespace

// Returns the first child with exactly this element name whose index attribute matches. The names
// and the value are converted once, before the loop, and not for each child.
PVzNode TXMLSetup::FindIndexNode(PVzNode AParentNode, const QString& AName, const QString& AIndexName,
                                 const QString& AIndexValue) const
{
    if (!AParentNode)
        return nullptr;
    const QByteArray name = Utf8(AName);
    const QByteArray indexName = Utf8(AIndexName);
    const QByteArray indexValue = Utf8(AIndexValue);
    const std::int32_t count = NodeChildCount(AParentNode);
    for (std::int32_t i = 0; i < count; ++i) {
        PVzNode child = NodeChild(AParentNode, i);
        if (child->Name == name && HasIndexAttr(child, indexName, indexValue))
            return child;
    }
    return nullptr;
}

PVzNode TXMLSetup::FindIndexNode2(PVzNode AParentNode, const QString& AName, const QString& AIndexName1,
                                  const QString& AIndexValue1, const QString& AIndexName2,
                                  const QString& AIndexValue2) const
{
    if (!AParentNode)
        return nullptr;
    const QByteArray name = Utf8(AName);
    const QByteArray name1 = Utf8(AIndexName1);
    const QByteArray value1 = Utf8(AIndexValue1);
    const QByteArray name2 = Utf8(AIndexName2);
    const QByteArray value2 = Utf8(AIndexValue2);
    const std::int32_t count = NodeChildCount(AParentNode);
    for (std::int32_t i = 0; i < count; ++i) {
        PVzNode child = NodeChild(AParentNode, i);
        if (child->Name == name && HasIndexAttr(child, name1, value1) && HasIndexAttr(child, name2, value2))
            return child;
    }
    return nullptr;
}

// Goes from the strictest match to the loosest: both attributes, the first alone, the second
// alone, then the name. The last step ignores attributes, so the result may carry different index
// values; a caller who needs a true match must check them.
PVzNode TXMLSetup::FindNodeWithWithoutAttr(PVzNode AParentNode, const QString& AName,
                                           const QString& AIndexName1, const QString& AIndexValue1,
                                           const QString& AIndexName2, const QString& AIndexValue2) const
{
    if (PVzNode node = FindIndexNode2(AParentNode, AName, AIndexName1, AIndexValue1, AIndexName2, AIndexValue2))
        return node;
    if (PVzNode node = FindIndexNode(AParentNode, AName, AIndexName1, AIndexValue1))
        return node;
    if (PVzNode node = FindIndexNode(AParentNode, AName, AIndexName2, AIndexValue2))
        return node;
    return FindNode(AParentNode, AName);
}

PVzNode TXMLSetup::CreateIndexNode(PVzNode AParentNode, const QString& AName, const QString& AIndexName,
                                   const QString& AIndexValue, bool AAlwaysCreate)
{
    if (!AParentNode)
        return nullptr;
    if (!AAlwaysCreate) {
        if (PVzNode found = FindIndexNode(AParentNode, AName, AIndexName, AIndexValue))
            return found;
    }
    PVzNode node = NewNode(Utf8(AName));
    NodeAddChild(AParentNode, node);
    // The index attribute is the first one the new element gets. PatchNode identifies elements by
    // their first attribute, so attributes added later must stay behind it.
    NodeAddAttribute(node, NewNode(Utf8(AIndexName), Utf8(AIndexValue)));
    return node;
}

// The indexed counterpart of UpdateNode. The search has just failed, so creation is told to skip a
// second one.
PVzNode TXMLSetup::UpdateIndexNode(PVzNode AParentNode, const QString& AName, const QString& AIndexName,
                                   const QString& AIndexValue)
{
    PVzNode node = FindIndexNode(AParentNode, AName, AIndexName, AIndexValue);
    if (!node && FWrite)
        node = CreateIndexNode(AParentNode, AName, AIndexName, AIndexValue, true);
    return node;
}

std::int32_t TXMLSetup::GetChildCount(PVzNode AParentNode) const { return NodeChildCount(AParentNode); }

PVzNode TXMLSetup::GetChild(PVzNode AParentNode, std::int32_t AIndex) const
{
    return NodeChild(AParentNode, AIndex);
}

bool TXMLSetup::HasChildNodes(PVzNode AParentNode) const { return NodeChildCount(AParentNode) > 0; }

QString TXMLSetup::GetNodeName(PVzNode ANode) const
{
    return ANode ? FromUtf8(ANode->Name) : QString();
}

QString TXMLSetup::GetNodeText(PVzNode ANode) const
{
    return ANode ? FromUtf8(ANode->Value) : QString();
}

QByteArray TXMLSetup::GetNodeTextUTF8(PVzNode ANode) const
{
    return ANode ? ANode->Value : QByteArray();
}

void TXMLSetup::SetNodeText(PVzNode ANode, const QString& AText)
{
    if (!ANode)
        return;
    const QByteArray text = Utf8(AText);
    // An element without a value and one with an empty value are different states, so HasValue is
    // tested too: setting an empty text still gives the element a value. PatchNode depends on this
    // difference. An unchanged text is not written again.
    if (!ANode->HasValue() || ANode->Value != text)
        NodeSetValue(ANode, text);
}

// Compares the name exactly, including case, unlike the attribute lookups. A null node has no name
// and gives false.
bool TXMLSetup::IsNodeName(PVzNode ANode, const QString& AName)
{
    return ANode && ANode->Name == Utf8(AName);
}

// Merges the source's children into the destination, level by level. Children that the source does
// not mention stay as they are. FWrite only decides whether missing counterparts are created;
// those that exist are changed in either mode.
void TXMLSetup::PatchNode(PVzNode ADestinationNode, PVzNode ASourceNode)
{
    if (!ADestinationNode || !ASourceNode)
        return;
    const std::int32_t count = NodeChildCount(ASourceNode);
    for (std::int32_t i = 0; i < count; ++i) {
        PVzNode child = NodeChild(ASourceNode, i);
        const QString childName = FromUtf8(child->Name);
        PVzNode counterpart;
        // A child without attributes is matched by name alone, so several such siblings of one
        // name all patch the same element. Otherwise the first attribute is the key: a source
        // child "Item" with Id="3" patches the "Item" whose Id is 3.
        if (NodeAttributeCount(child) == 0) {
            counterpart = UpdateNode(ADestinationNode, childName);
        } else {
            PVzNode first = NodeAttribute(child, 0);
            counterpart = UpdateIndexNode(ADestinationNode, childName, FromUtf8(first->Name),
                                          FromUtf8(first->Value));
        }
        if (!counterpart)
            continue; // read mode: nothing to patch into
        // A source child with neither value nor child elements is an order to delete its
        // counterpart. In write mode a counterpart that was missing has just been created above
        // and is removed again, so the tree ends up unchanged.
        if (child->HasValue() || NodeChildCount(child) > 0) {
            SetNodeText(counterpart, FromUtf8(child->Value));
            const std::int32_t attrs = NodeAttributeCount(child);
            for (std::int32_t a = 0; a < attrs; ++a) {
                PVzNode attr = NodeAttribute(child, a);
                SetAttr(counterpart, FromUtf8(attr->Name), FromUtf8(attr->Value));
            }
            // Applies the same rules one level down. A child that has elements but no value of its
            // own has set the counterpart's text to empty by now.
            PatchNode(counterpart, child);
        } else {
            DeleteNode(ADestinationNode, counterpart);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Deleting

void TXMLSetup::DeleteNode(PVzNode AParentNode, PVzNode ANode)
{
    if (!ANode)
        return;
    // The node must be a direct child of AParentNode. It is unlinked before it is freed, so the
    // parent never holds a pointer to freed memory; the caller's own pointer is invalid
    // afterwards.
    VELMORA_ASSERT(ANode->Parent == AParentNode);
    NodeRemoveChild(AParentNode, ANode);
    FreeNode(ANode);
}

bool TXMLSetup::DeleteNode(PVzNode AParentNode, const QString& ANodeName)
{
    PVzNode node = FindNode(AParentNode, ANodeName);
    if (!node)
        return false;
    DeleteNode(AParentNode, node);
    return true;
}

// Removes each direct child of that name, matched without ASCII case, and tells whether there was
// one. Deeper levels are not searched.
bool TXMLSetup::DeleteAllNodes(PVzNode AParentNode, const QString& ANodeName)
{
    if (!AParentNode)
        return false;
    const QByteArray name = Utf8(ANodeName);
    bool deleted = false;
    // Runs from the last child to the first, because a deletion moves the later children down by
    // one. Counting upwards would skip the neighbour of every deleted element.
    for (std::int32_t i = NodeChildCount(AParentNode) - 1; i >= 0; --i) {
        PVzNode child = NodeChild(AParentNode, i);
        if (SameUtf8AsciiText(child->Name, name)) {
            DeleteNode(AParentNode, child);
            deleted = true;
        }
    }
    return deleted;
}

void TXMLSetup::DeleteAllChildNodes(PVzNode AParentNode)
{
    for (std::int32_t i = NodeChildCount(AParentNode) - 1; i >= 0; --i)
        DeleteNode(AParentNode, NodeChild(AParentNode, i));
}

void TXMLSetup::ClearChildNodes(PVzNode ANode)
{
    if (ANode)
        NodeClearChildren(ANode);
}

bool TXMLSetup::CheckNodeForDelete(PVzNode& ANode)
{
    // The Parent test protects the root, which has none. Text and attributes do not keep an
    // element alive here; only child elements do.
    if (!FWrite || !ANode || !ANode->Parent || NodeChildCount(ANode) > 0)
        return false;
    DeleteNode(ANode->Parent, ANode);
    ANode = nullptr;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Attributes

namespace {

PVzNode FindAttr(PVzNode ANode, const QString& AName)
{
    return WithUtf8Name(AName, [ANode](const char* AUtf8, std::int32_t ALength) {
        return NodeFindAttribute(ANode, AUtf8, ALength);
    });
}

QString VariantText(const QVariant& AValue)
{
    // Floating point values use fixed format settings, so a file written under one locale reads
    // under another. Booleans are spelled out because QVariant would give them in lower case.
    switch (AValue.typeId()) {
    case QMetaType::Double:
        return FloatToStr(AValue.toDouble(), InvariantFormatSettings());
    case QMetaType::Float:
        return FloatToStr(static_cast<double>(AValue.toFloat()), InvariantFormatSettings());
    case QMetaType::Bool:
        return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return AValue.toString();
    }
}

} // namespace

// Replaces the value of an existing attribute in place, which keeps its position, or appends a new
// one. The position matters because PatchNode takes the first attribute as the key.
void TXMLSetup::SetAttr(PVzNode ANode, const QString& AName, const QVariant& AValue)
{
    if (!ANode)
        return;
    const QByteArray text = Utf8(VariantText(AValue));
    if (PVzNode attr = FindAttr(ANode, AName)) {
        if (!attr->HasValue() || attr->Value != text)
            NodeSetValue(attr, text);
        return;
    }
    NodeAddAttribute(ANode, NewNode(Utf8(AName), text));
}

bool TXMLSetup::HasAttr(PVzNode ANode, const QString& AName) const
{
    VELMORA_ASSERT(ANode != nullptr);
    return FindAttr(ANode, AName) != nullptr;
}

// ANode must not be null here, in contrast to the ReadNodeProp functions, which answer a null node
// with the default.
QVariant TXMLSetup::GetAttr(PVzNode ANode, const QString& AName) const
{
    VELMORA_ASSERT(ANode != nullptr);
    PVzNode attr = FindAttr(ANode, AName);
    if (!attr)
        return QVariant();
    return QVariant(FromUtf8(attr->Value));
}

namespace {

QString NullConversion(const char* AType)
{
    return QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(QLatin1String(AType));
}

} // namespace

// For attributes that must be there: a missing one raises EConvertError. ReadNodePropInt is the
// tolerant form, which returns a default for a missing or unreadable value.
std::int32_t TXMLSetup::GetAttrInteger(PVzNode ANode, const QString& AName) const
{
    const QVariant value = GetAttr(ANode, AName);
    if (value.isNull())
        throw EConvertError(NullConversion("Integer"));
    return StrToInt(value.toString());
}

double TXMLSetup::GetAttrDouble(PVzNode ANode, const QString& AName) const
{
    const QVariant value = GetAttr(ANode, AName);
    if (value.isNull())
        throw EConvertError(NullConversion("Double"));
    const QString text = value.toString();
    double result = 0;
    // The form that SetAttr writes is tried first, the one with the comma settings second. Only a
    // text that neither accepts raises the error.
    if (TryStrToFloat(text, result, InvariantFormatSettings()))
        return result;
    if (TryStrToFloat(text, result, CommaFormatSettings()))
        return result;
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

bool TXMLSetup::GetAttrBoolean(PVzNode ANode, const QString& AName) const
{
    const QVariant value = GetAttr(ANode, AName);
    if (value.isNull())
        throw EConvertError(NullConversion("Boolean"));
    bool result = false;
    if (!TryStrToBool(value.toString(), result))
        throw EXMLError(QStringLiteral("Cannot convert from string to boolean"));
    return result;
}

QString TXMLSetup::ReadNodePropStr(PVzNode ANode, const QString& APropName, const QString& ADefault) const
{
    if (!ANode)
        return ADefault;
    PVzNode attr = FindAttr(ANode, APropName);
    return attr ? FromUtf8(attr->Value) : ADefault;
}

std::int32_t TXMLSetup::ReadNodePropInt(PVzNode ANode, const QString& APropName, std::int32_t ADefault) const
{
    if (!ANode)
        return ADefault;
    PVzNode attr = FindAttr(ANode, APropName);
    std::int32_t value = 0;
    if (!attr || !TryStrToInt(FromUtf8(attr->Value), value))
        return ADefault;
    return value;
}

double TXMLSetup::ReadNodePropDouble(PVzNode ANode, const QString& APropName, double ADefault) const
{
    if (!ANode)
        return ADefault;
    PVzNode attr = FindAttr(ANode, APropName);
    double value = 0;
    // ChangeComma turns either separator into that of the user's locale, which is why the text is
    // parsed with the locale's settings: "1.5" and "1,5" give the same number everywhere.
    if (!attr || !TryStrToFloat(ChangeComma(FromUtf8(attr->Value)), value, FormatSettings()))
        return ADefault;
    return value;
}

bool TXMLSetup::ReadNodePropBoolean(PVzNode ANode, const QString& APropName, bool ADefault) const
{
    if (!ANode)
        return ADefault;
    PVzNode attr = FindAttr(ANode, APropName);
    if (!attr)
        return ADefault;
    // Only "true", in any case, counts as true. Every other text present, such as "1", is false
    // and does not fall back to the default.
    return UpperCase(FromUtf8(attr->Value)) == QLatin1String("TRUE");
}

bool TXMLSetup::GetIndexAttr(PVzNode ANode, std::int32_t& AIndex, const QString& AIndName) const
{
    PVzNode attr = ANode ? FindAttr(ANode, AIndName) : nullptr;
    if (!attr)
        return false;
    // The largest 32-bit integer marks an unreadable index, so an attribute that really holds
    // 2147483647 also gives false. AIndex is overwritten in that case, while a missing attribute
    // leaves it untouched.
    if (!TryStrToInt(FromUtf8(attr->Value), AIndex))
        AIndex = 2147483647;
    return AIndex != 2147483647;
}

bool TXMLSetup::GetDescrAttr(PVzNode ANode, QString& ADescr, const QString& AIndName) const
{
    PVzNode attr = ANode ? FindAttr(ANode, AIndName) : nullptr;
    if (!attr)
        return false;
    ADescr = FromUtf8(attr->Value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Text values

PVzNode TXMLSetup::WriteValueText(PVzNode ANode, const QString& AName, const QByteArray& ATextUtf8,
                                  bool AEqualsDefault, bool ASearchExisting)
{
    if (!ANode)
        return nullptr;
    // With a default of 5 and a stored 7, writing 5 removes the element and returns nullptr; with
    // FWriteDefault set, "5" is stored instead. Callers must therefore expect nullptr from a
    // successful write.
    const bool store = !AEqualsDefault || FWriteDefault;
    if (ASearchExisting) {
        if (PVzNode found = FindNode(ANode, AName)) {
            if (!store) {
                DeleteNode(ANode, found);
                return nullptr;
            }
            if (!found->HasValue() || found->Value != ATextUtf8)
                NodeSetValue(found, ATextUtf8);
            return found;
        }
    }
    // Without a search the element is appended unseen: an older one of the same name stays, even
    // when the new value equals the default.
    if (!store)
        return nullptr;
    PVzNode node = NewNode(Utf8(AName), ATextUtf8);
    NodeAddChild(ANode, node);
    return node;
}

// AText changes only when the element exists. An element that is present but empty returns true
// with an empty text, so ReadString then yields an empty string and not the default.
bool TXMLSetup::ReadValueText(PVzNode ANode, const QString& AName, QString& AText) const
{
    PVzNode node = FindNode(ANode, AName);
    if (!node)
        return false;
    AText = FromUtf8(node->Value);
    return true;
}

PVzNode TXMLSetup::WriteString(PVzNode ANode, const QString& AName, const QString& AValue,
                               const QString& ADefault)
{
    return WriteValueText(ANode, AName, Utf8(AValue), AValue == ADefault, FSearchForExistingNodes);
}

void TXMLSetup::ReadString(PVzNode ANode, const QString& AName, QString& AValue, const QString& ADefault)
{
    AValue = ADefault;
    QString text;
    if (ReadValueText(ANode, AName, text))
        AValue = text;
}

// FWrite decides the direction. When loading, AValue always receives a new content: the stored
// text or the default.
void TXMLSetup::UpdateString(PVzNode ANode, const QString& AName, QString& AValue, const QString& ADefault)
{
    if (FWrite)
        WriteString(ANode, AName, AValue, ADefault);
    else
        ReadString(ANode, AName, AValue, ADefault);
}

// Value and default are both converted first, so the comparison with the default is made on the
// Unicode texts.
PVzNode TXMLSetup::WriteAnsiString(PVzNode ANode, const QString& AName, const AnsiString& AValue,
                                   const AnsiString& ADefault)
{
    return WriteString(ANode, AName, AnsiToUnicode(AValue), AnsiToUnicode(ADefault));
}

void TXMLSetup::ReadAnsiString(PVzNode ANode, const QString& AName, AnsiString& AValue,
                               const AnsiString& ADefault)
{
    AValue = ADefault;
    QString text;
    if (ReadValueText(ANode, AName, text))
        AValue = UnicodeToAnsi(text);
}

void TXMLSetup::UpdateAnsiString(PVzNode ANode, const QString& AName, AnsiString& AValue,
                                 const AnsiString& ADefault)
{
    if (FWrite)
        WriteAnsiString(ANode, AName, AValue, ADefault);
    else
        ReadAnsiString(ANode, AName, AValue, ADefault);
}

QString TXMLSetup::ChangeComma(const QString& AData)
{
    // The qualified name is needed: an unqualified call would find this member itself and recurse
    // without end.
    return ::velmora::core::ChangeComma(AData);
}

QString TXMLSetup::MakeStoredClassName(const QString& AName)
{
    return QLatin1Char('T') + AName;
}

QString TXMLSetup::GetStoredClassName(const QString& AName)
{
    // Undoes MakeStoredClassName: "TFilter" gives "Filter". The first character is dropped
    // whatever it is, and an empty name stays empty.
    return AName.mid(1);
}

void TXMLSetup::OutputMessage(TXMLMsgType AMsgType, const QString& AMsg)
{
    // Indexed by TXMLMsgType, so the order must follow the enumeration: raw, error, warning. A new
    // message type needs an entry here.
    static const char* const prefixes[] = {"XML Setup Msg:     ", "XML Setup Error:   ", "XML Setup Warning: "};
    qDebug().noquote() << QString::fromLatin1(prefixes[AMsgType]) + AMsg;
}

PVzNode TXMLSetup::FindOrCreateTextNode(PVzNode ANode, const QString& AName)
{
    if (!ANode)
        return nullptr;
    // With the search turned off a new element is appended each time. One that is found keeps its
    // old text, which the caller is expected to overwrite.
    PVzNode node = FSearchForExistingNodes ? FindNode(ANode, AName) : nullptr;
    if (!node) {
        node = NewNode(Utf8(AName));
        NodeAddChild(ANode, node);
        return node;
    }
    if (NodeChildCount(node) > 0)
        throw EXMLSetup(xmlerrNotTextNode);
    return node;
}

} // namespace velmora::core
