// The in-memory XML tree of the settings framework: elements and attributes only, every name and
// text kept as NUL-terminated UTF-8. Built from libxml2's SAX events (external entities and DTDs are
// never loaded, nothing is fetched from the network) and written back in one fixed layout: CR LF
// after every element line, TABs only when formatting, no short empty form. A tree has no lock;
// the last parse error is kept per thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class QDomDocument;
struct _xmlParserCtxt; // libxml2's parser context

namespace velmora::core {

struct TVzNode;
using PVzNode = TVzNode*;
struct TVzNodeList;
struct TVzNodeExtInfo;
// The storage a parse builds its tree in: nodes, their extensions and lists side by side in
// large blocks instead of one heap block each. It lives as long as any object made in it.
struct TVzArena;

// Each frees an object the way it was made, on the heap or in the storage of a parse.
struct TVzNodeDelete {
    void operator()(TVzNode* ANode) const noexcept;
};
struct TVzNodeListDelete {
    void operator()(TVzNodeList* AList) const noexcept;
};
struct TVzNodeExtInfoDelete {
    void operator()(TVzNodeExtInfo* AExtInfo) const noexcept;
};
using TVzNodeOwner = std::unique_ptr<TVzNode, TVzNodeDelete>;

// The children or the attributes of one element. Capacity grows by a quarter (rounded half to
// even, at least by one) and never shrinks.
struct TVzNodeList {
    std::vector<TVzNodeOwner> List;
    std::int32_t Count = 0;
    std::int32_t Capacity = 0;
    TVzArena* Arena = nullptr; // the storage it was made in; none for the heap
};
using PVzNodeList = TVzNodeList*;

struct TVzNodeExtInfo {
    std::unique_ptr<TVzNodeList, TVzNodeListDelete> Children;
    std::unique_ptr<TVzNodeList, TVzNodeListDelete> Attributes;
    TVzArena* Arena = nullptr;
};
using PVzNodeExtInfo = TVzNodeExtInfo*;

// One element or attribute. Name is always present (possibly empty); an empty Value is absent
// (a null QByteArray). Owns its texts, its lists and every node in them. A parsed value may share
// one heap block with other values of its document; like any QByteArray it keeps that block
// alive and copies itself before it changes while others share it.
struct TVzNode {
    QByteArray Name;
    QByteArray Value;
    std::unique_ptr<TVzNodeExtInfo, TVzNodeExtInfoDelete> ExtInfo;
    PVzNode Parent = nullptr;
    std::int32_t ChildIndex = -1;
    // For a node made by a parse: how far, in pointer-sized steps, it sits from the start of its
    // block of the parse's storage, which names that storage; 0 for a node on the heap. It fills
    // the room after ChildIndex, so a node holds no pointer to its storage.
    std::uint32_t ArenaSteps = 0;

    TVzNode() = default;
    // A node's place in its storage cannot move with its content.
    TVzNode(TVzNode&&) = delete;
    TVzNode& operator=(TVzNode&&) = delete;

    bool HasValue() const { return !Value.isEmpty(); }
};

// Owns its root and with it the whole tree.
struct TVzDocument {
    TVzNodeOwner StartNode;
};
using PVzDocument = TVzDocument*;

// The last parse error of a thread.
struct TVZParseErr {
    std::int32_t Code = 0;
    QString Msg;
    std::int32_t Line = -1;
    std::int32_t Column = -1;
    std::uint8_t Symbol = 0;
};

// A new detached node owned by the caller until it is added to a parent or freed.
PVzNode NewNode(const QByteArray& AName, const QByteArray& AValue = QByteArray());
PVzNode NewNode(const char* AName, const char* AValue = nullptr);
void FreeNode(PVzNode ANode);

void NodeSetValue(PVzNode ANode, const QByteArray& AValue);
void NodeSetValue(PVzNode ANode, const char* AValue);
// Copies exactly ALength bytes; length 0 leaves the value absent.
void NodeSetValue(PVzNode ANode, const char* AData, std::int32_t ALength);

// Takes ownership of AChild (AAttribute).
void NodeAddChild(PVzNode AParent, PVzNode AChild);
void NodeAddAttribute(PVzNode ANode, PVzNode AAttribute);
// First child (attribute) whose name equals AName with ASCII letters compared without case.
PVzNode NodeFindChild(PVzNode ANode, const char* AName);
PVzNode NodeFindAttribute(PVzNode ANode, const char* AName);
// The same for a name of ALength bytes, AName[ALength] being its closing NUL.
PVzNode NodeFindChild(PVzNode ANode, const char* AName, std::int32_t ALength);
PVzNode NodeFindAttribute(PVzNode ANode, const char* AName, std::int32_t ALength);
// Whether the finders above would take ANode for the name of ALength bytes: a reader that wants
// several children of one element can then sort them out in one pass over its children.
bool NodeNameIs(PVzNode ANode, const char* AName, std::int32_t ALength);
// Unlinks AChild without freeing it; the caller owns it afterwards.
void NodeRemoveChild(PVzNode AParent, PVzNode AChild);
void NodeClearChildren(PVzNode ANode);
std::int32_t NodeChildCount(PVzNode ANode);
std::int32_t NodeAttributeCount(PVzNode ANode);
PVzNode NodeChild(PVzNode ANode, std::int32_t AIndex);
PVzNode NodeAttribute(PVzNode ANode, std::int32_t AIndex);

PVzDocument NewDocument();
void FreeDocument(PVzDocument ADocument);
PVzNode DocumentRoot(PVzDocument ADocument);
// Frees an earlier root; takes ownership of ANode.
void SetDocumentRoot(PVzDocument ADocument, PVzNode ANode);

// A new document owned by the caller, or nullptr (LastParseError() then holds the first error).
PVzDocument ParseXMLMemory(const char* AData, std::int64_t ALength);
// Parses the whole content of the stream from position 0.
PVzDocument ParseXMLStream(QIODevice* AStream);
TVZParseErr LastParseError();

// A parser for many small documents in a row on one thread (the requests of a server): it keeps
// libxml2's parser context from one parse to the next instead of making one per document. The
// context's name dictionary keeps every distinct element and attribute name it has met, so a
// peer sending ever new names would grow it: once it holds more than the bound's names or bytes
// after a parse, the context is freed and the next parse makes a new one. Names only: no text or
// attribute value of a document stays in the kept context. Parse is ParseXMLMemory otherwise
// (same tree, same errors in LastParseError). Not thread-safe: one thread at a time.
class TVzReusableParser {
public:
    struct TDictionaryBound {
        std::size_t Names = 1024;
        std::size_t Bytes = 64 * 1024;
    };

    TVzReusableParser();
    explicit TVzReusableParser(TDictionaryBound ABound);
    ~TVzReusableParser();
    TVzReusableParser(const TVzReusableParser&) = delete;
    TVzReusableParser& operator=(const TVzReusableParser&) = delete;

    PVzDocument Parse(const char* AData, std::int64_t ALength);
    // The names and the string bytes of the kept context's dictionary; 0 while none is kept.
    std::size_t DictionaryNames() const;
    std::size_t DictionaryBytes() const;

private:
    TDictionaryBound FBound;
    ::_xmlParserCtxt* FParser = nullptr;
};

// The declaration and the subtree ANode, or the root when ANode is nullptr. Values read back
// exactly: CR is written as "&#13;", and LF and TAB in attribute values as "&#10;" and "&#9;".
// Bytes that are no character XML 1.0 allows (C0 controls other than TAB, LF and CR, U+FFFE,
// U+FFFF, surrogates, broken UTF-8) are written as U+FFFD, so that the text always loads again.
// Throws EStreamError when the stream refuses a write or, with AFormat, when a line is nested
// deeper than the 2048-character indentation buffer holds.
void WriteXMLDocument(PVzDocument ADocument, QIODevice* AStream, bool AFormat,
                      PVzNode ANode = nullptr);

// A new document owned by the caller: the document element becomes the root (its attributes are
// not taken over); deeper nodes keep their name, value and attributes; a single text child becomes
// the value of its element.
PVzDocument DOMToDocument(const QDomDocument& ADom);

} // namespace velmora::core
