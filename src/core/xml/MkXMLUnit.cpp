// The XML tree of the settings framework: node and list operations, the libxml2 SAX binding that
// builds a tree in one pass, the fixed-layout writer and the conversion from a Qt DOM document.
// The parser never loads a DTD or an external entity and never touches the network, so requests
// from outside can be parsed safely.
#include "core/xml/MkXMLUnit.h"

#include "core/runtime/Exception.h"

#include <QBuffer>
#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QIODevice>

#include <libxml/parser.h>
#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/dict.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace velmora::core {

namespace {

constexpr std::int32_t kCharactersStart = 8192;
constexpr qint64 kStreamChunk = 65536;
constexpr qint64 kMaxParseLength = std::numeric_limits<std::int32_t>::max();
constexpr int kLineBufferSize = 2048;

thread_local TVZParseErr tParseErr;

} // namespace

// Bump storage in blocks that grow from 4 KiB to 256 KiB. Each block starts with a pointer to its
// storage, so that a node needs only its distance from there (TVzNode::ArenaSteps) instead of a
// pointer of its own. Live counts the objects made in it plus one for the parse that fills it;
// the last one to go frees the storage. Objects are made only by the parse (one thread); they may
// be freed on any thread.
struct TVzArena {
    static constexpr std::size_t kAlign = alignof(void*);
    static constexpr std::size_t kLargestBlock = std::size_t{256} << 10;
    std::atomic<std::int64_t> Live{1};
    std::vector<std::unique_ptr<char[]>> Blocks;
    char* BlockStart = nullptr;
    char* Next = nullptr;
    std::size_t Left = 0;

    void* Take(std::size_t ASize)
    {
        static_assert(alignof(TVzNode) <= kAlign && alignof(TVzNodeList) <= kAlign && alignof(TVzNodeExtInfo) <= kAlign);
        static_assert(sizeof(TVzArena*) == kAlign);
        ASize = (ASize + kAlign - 1) & ~(kAlign - 1);
        if (ASize > Left) {
            std::size_t size = Blocks.empty() ? std::size_t{4096} : std::min(kLargestBlock, 2 * LastBlockSize);
            size = std::max(size, ASize + kAlign);
            Blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
            BlockStart = Blocks.back().get();
            TVzArena* const self = this;
            std::memcpy(BlockStart, &self, sizeof self);
            Next = BlockStart + kAlign;
            Left = size - kAlign;
            LastBlockSize = size;
        }
        void* const taken = Next;
        Next += ASize;
        Left -= ASize;
        return taken;
    }

    template <typename T>
    T* Make()
    {
        T* const made = new (Take(sizeof(T))) T();
        MarkMade(made);
        Live.fetch_add(1, std::memory_order_relaxed);
        return made;
    }

    // The storage a node was made in, or nullptr for a node on the heap.
    static TVzArena* Of(const TVzNode* ANode) noexcept
    {
        if (ANode->ArenaSteps == 0)
            return nullptr;
        TVzArena* arena = nullptr;
        std::memcpy(&arena, reinterpret_cast<const char*>(ANode) - std::size_t{ANode->ArenaSteps} * kAlign, sizeof arena);
        return arena;
    }
    static TVzArena* Of(const TVzNodeList* AList) noexcept { return AList->Arena; }
    static TVzArena* Of(const TVzNodeExtInfo* AExtInfo) noexcept { return AExtInfo->Arena; }

    void Release() noexcept
    {
        if (Live.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::size_t LastBlockSize = 0;

    void MarkMade(TVzNode* ANode) noexcept
    {
        // A block holds at most 256 KiB, so the distance fits the field many times over.
        ANode->ArenaSteps = static_cast<std::uint32_t>((reinterpret_cast<char*>(ANode) - BlockStart) / kAlign);
    }
    void MarkMade(TVzNodeList* AList) noexcept { AList->Arena = this; }
    void MarkMade(TVzNodeExtInfo* AExtInfo) noexcept { AExtInfo->Arena = this; }
};

namespace {

// Ends the object and gives its room back to the heap or to its storage.
template <typename T>
void DeleteMade(T* AObject) noexcept
{
    if (!AObject)
        return;
    TVzArena* const arena = TVzArena::Of(AObject);
    if (!arena) {
        delete AObject;
        return;
    }
    AObject->~T();
    arena->Release();
}

} // namespace

void TVzNodeDelete::operator()(TVzNode* ANode) const noexcept { DeleteMade(ANode); }
void TVzNodeListDelete::operator()(TVzNodeList* AList) const noexcept { DeleteMade(AList); }
void TVzNodeExtInfoDelete::operator()(TVzNodeExtInfo* AExtInfo) const noexcept { DeleteMade(AExtInfo); }

namespace {

// The capacity after adding to a full list: a quarter more, rounded half to even, at least one more.
std::int32_t GrownCapacity(std::int32_t ACapacity)
{
    const std::int64_t fiveQuarters = static_cast<std::int64_t>(ACapacity) * 5;
    std::int64_t grown = fiveQuarters / 4;
    const std::int64_t rest = fiveQuarters % 4;
    if (rest > 2 || (rest == 2 && (grown & 1) != 0))
        ++grown;
    if (grown <= ACapacity)
        grown = static_cast<std::int64_t>(ACapacity) + 1;
    VELMORA_ASSERT(grown <= std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(grown);
}

void ListAppend(TVzNodeList& AList, TVzNodeOwner ANode)
{
    if (AList.Count == AList.Capacity) {
        AList.Capacity = GrownCapacity(AList.Capacity);
        AList.List.reserve(static_cast<std::size_t>(AList.Capacity));
    }
    ANode->ChildIndex = AList.Count;
    AList.List.push_back(std::move(ANode));
    ++AList.Count;
}

// Appends a run of nodes as ListAppend would one by one, with the storage for all of them
// taken at once; the children get AParent.
void ListAppendAll(TVzNodeList& AList, TVzNodeOwner* AFirst, TVzNodeOwner* ALast,
                   PVzNode AParent)
{
    AList.List.reserve(AList.List.size() + static_cast<std::size_t>(ALast - AFirst));
    for (; AFirst != ALast; ++AFirst) {
        if (AList.Count == AList.Capacity)
            AList.Capacity = GrownCapacity(AList.Capacity);
        (*AFirst)->Parent = AParent;
        (*AFirst)->ChildIndex = AList.Count;
        AList.List.push_back(std::move(*AFirst));
        ++AList.Count;
    }
}

// Made in AArena while a parse builds the tree, on the heap otherwise.
TVzNodeList& ListOf(PVzNode ANode, bool AAttributes, TVzArena* AArena = nullptr)
{
    if (!ANode->ExtInfo)
        ANode->ExtInfo.reset(AArena ? AArena->Make<TVzNodeExtInfo>() : new TVzNodeExtInfo);
    std::unique_ptr<TVzNodeList, TVzNodeListDelete>& list =
        AAttributes ? ANode->ExtInfo->Attributes : ANode->ExtInfo->Children;
    if (!list)
        list.reset(AArena ? AArena->Make<TVzNodeList>() : new TVzNodeList);
    return *list;
}

PVzNodeList FoundList(PVzNode ANode, bool AAttributes)
{
    if (!ANode || !ANode->ExtInfo)
        return nullptr;
    return AAttributes ? ANode->ExtInfo->Attributes.get() : ANode->ExtInfo->Children.get();
}

// Only the ASCII letters are folded: every other byte, and so every byte of a multi-byte UTF-8
// character, must match exactly. Compares the first ALength bytes of both.
bool SameNameAsciiCase(const char* ANodeName, const char* AName, qsizetype ALength)
{
    for (qsizetype i = 0; i < ALength; ++i) {
        unsigned char ca = static_cast<unsigned char>(ANodeName[i]);
        unsigned char cb = static_cast<unsigned char>(AName[i]);
        if (ca == cb)
            continue;
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

// Folding changes no byte count, so only a name of the sought length can match, or a longer one
// whose text ends with a NUL byte there.
bool NameMatches(const QByteArray& AName, const char* ASought, qsizetype ALength)
{
    if (AName.size() < ALength || (AName.size() > ALength && AName.constData()[ALength] != '\0'))
        return false;
    return SameNameAsciiCase(AName.constData(), ASought, ALength);
}

PVzNode FindInList(PVzNodeList AList, const char* ASought, qsizetype ALength)
{
    if (!AList)
        return nullptr;
    for (const TVzNodeOwner& node : AList->List)
        if (node && NameMatches(node->Name, ASought, ALength))
            return node.get();
    return nullptr;
}

PVzNode FindInList(PVzNodeList AList, const char* AName)
{
    const char* const sought = AName ? AName : "";
    return FindInList(AList, sought, static_cast<qsizetype>(std::strlen(sought)));
}

PVzNode ItemOf(PVzNode ANode, std::int32_t AIndex, bool AAttributes)
{
    VELMORA_ASSERT(ANode != nullptr);
    VELMORA_ASSERT(ANode->ExtInfo != nullptr);
    const PVzNodeList list = FoundList(ANode, AAttributes);
    VELMORA_ASSERT(list != nullptr);
    VELMORA_ASSERT(AIndex >= 0 && AIndex < list->Count);
    return list->List[static_cast<std::size_t>(AIndex)].get();
}

void ResetParseError()
{
    tParseErr.Msg.clear();
    tParseErr.Line = -1;
    tParseErr.Column = -1;
    tParseErr.Symbol = 0;
}

void EnsureParserInitialised()
{
    // libxml2 wants its global set-up done once before threads parse side by side.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
}

// ---- SAX binding ---------------------------------------------------------------------------

struct TSAXContext {
    std::unique_ptr<TVzDocument> Doc;
    std::vector<PVzNode> StackTop; // open elements, innermost last; the document owns them
    // The children of the open elements, in document order; ChildStart holds, for each open
    // element, where its own begin. An element takes its children over when it closes, in one
    // block of the size they need.
    std::vector<TVzNodeOwner> OpenChildren;
    std::vector<std::size_t> ChildStart;
    std::vector<TVzNodeOwner> Attributes; // of the element being started
    QByteArray Charachters;
    qsizetype CurPos = 0;
    bool UndefinedEntity = false;
    xmlParserCtxtPtr Parser = nullptr;
    std::exception_ptr Failure; // an exception of a callback, raised again after the parse
    // The names the parser's dictionary holds, each made into a byte array once: the nodes of a
    // name share its bytes instead of holding a copy each.
    std::unordered_map<const xmlChar*, QByteArray> Names;
    // The names met last, by their address: a document uses few names over and over, so most
    // are found here without hashing or asking the dictionary. The map's entries stay where they
    // are when it grows.
    struct TNameSlot {
        const xmlChar* Key = nullptr;
        const QByteArray* Name = nullptr;
    };
    std::array<TNameSlot, 64> RecentNames{};

    QByteArray Name(const xmlChar* AName)
    {
        const char* text = reinterpret_cast<const char*>(AName ? AName : BAD_CAST "");
        if (!AName)
            return QByteArray(text);
        TNameSlot& slot = RecentNames[(reinterpret_cast<std::uintptr_t>(AName) >> 3) % RecentNames.size()];
        if (slot.Key == AName)
            return *slot.Name;
        // Only a string the dictionary owns keeps its address and its text for the whole parse.
        if (!Parser || !Parser->dict || !xmlDictOwns(Parser->dict, AName))
            return QByteArray(text);
        auto it = Names.find(AName);
        if (it == Names.end())
            it = Names.emplace(AName, QByteArray(text)).first;
        slot.Key = AName;
        slot.Name = &it->second;
        return it->second;
    }

    // The nodes go into the parse's own storage, the values side by side into shared blocks.
    TVzArena* Arena = new TVzArena;
    QByteArray::DataPointer ValueBlock;
    qsizetype ValueBlockSize = 0;

    TSAXContext() = default;
    TSAXContext(const TSAXContext&) = delete;
    TSAXContext& operator=(const TSAXContext&) = delete;
    ~TSAXContext() { Arena->Release(); }

    TVzNodeOwner MakeNode() { return TVzNodeOwner(Arena->Make<TVzNode>()); }

    // A value that shares the current block (a new one when it is full) with the values before
    // it; each is followed by a NUL byte, as every QByteArray is. A long text gets its own block.
    QByteArray Value(const char* AData, qsizetype ALength)
    {
        if (ALength <= 0)
            return QByteArray();
        constexpr qsizetype kLargestBlock = 64 * 1024;
        if (ALength >= kLargestBlock / 8)
            return QByteArray(AData, ALength);
        const qsizetype needed = ALength + 1;
        if (!ValueBlock.d_ptr() || ValueBlock.size + needed > ValueBlockSize) {
            ValueBlockSize = std::min(kLargestBlock, std::max<qsizetype>(2 * ValueBlockSize, 1024));
            ValueBlock = QByteArray::DataPointer(QTypedArrayData<char>::allocate(ValueBlockSize));
            if (!ValueBlock.d_ptr())
                throw std::bad_alloc();
        }
        char* const text = ValueBlock.ptr + ValueBlock.size;
        std::memcpy(text, AData, static_cast<std::size_t>(ALength));
        text[ALength] = '\0';
        ValueBlock.size += needed;
        ValueBlock.d_ptr()->ref();
        return QByteArray(QByteArray::DataPointer(ValueBlock.d_ptr(), text, ALength));
    }
};

// Runs one callback's work. No exception may pass through libxml2's C frames: it is kept, the
// parser is stopped, and the exception is raised again once the parser is gone.
template <typename TWork>
void Guarded(void* AUserData, TWork&& AWork)
{
    TSAXContext& context = *static_cast<TSAXContext*>(AUserData);
    if (context.Failure)
        return;
    try {
        AWork(context);
    } catch (...) {
        context.Failure = std::current_exception();
        xmlStopParser(context.Parser);
    }
}

void SaxStartDocument(void* AUserData)
{
    Guarded(AUserData, [](TSAXContext& AContext) { AContext.Doc = std::make_unique<TVzDocument>(); });
}

void SaxEndDocument(void* /*AUserData*/) {}

void StartElement(TSAXContext& AContext, const xmlChar* AName, const xmlChar** AAttributes)
{
    if (!AContext.Doc)
        AContext.Doc = std::make_unique<TVzDocument>();
    TVzNodeOwner node = AContext.MakeNode();
    node->Name = AContext.Name(AName);
    if (AAttributes && AAttributes[0]) {
        AContext.Attributes.clear();
        for (const xmlChar** pair = AAttributes; pair[0]; pair += 2) {
            const char* const text = reinterpret_cast<const char*>(pair[1] ? pair[1] : BAD_CAST "");
            const qsizetype length = static_cast<qsizetype>(std::strlen(text));
            TVzNodeOwner attribute = AContext.MakeNode();
            attribute->Name = AContext.Name(pair[0]);
            if (std::memchr(text, '&', static_cast<std::size_t>(length))) {
                // Without entity substitution libxml2 hands every ampersand of an attribute value
                // (from "&amp;" or "&#38;") over as the text "&#38;", for a tree builder to decode
                // later. A value can hold an ampersand in no other form, so this decoding is exact.
                QByteArray value(text, length);
                value.replace("&#38;", "&");
                attribute->Value = AContext.Value(value.constData(), value.size());
            } else {
                attribute->Value = AContext.Value(text, length);
            }
            AContext.Attributes.push_back(std::move(attribute));
        }
        ListAppendAll(ListOf(node.get(), true, AContext.Arena), AContext.Attributes.data(),
                      AContext.Attributes.data() + AContext.Attributes.size(), nullptr);
        AContext.Attributes.clear();
    }
    const PVzNode created = node.get();
    if (!AContext.StackTop.empty())
        AContext.OpenChildren.push_back(std::move(node));
    else
        AContext.Doc->StartNode = std::move(node);
    AContext.StackTop.push_back(created);
    AContext.ChildStart.push_back(AContext.OpenChildren.size());
    AContext.CurPos = 0;
}

void SaxStartElement(void* AUserData, const xmlChar* AName, const xmlChar** AAttributes)
{
    Guarded(AUserData,
            [&](TSAXContext& AContext) { StartElement(AContext, AName, AAttributes); });
}

void EndElement(TSAXContext& AContext)
{
    if (AContext.StackTop.empty())
        return;
    const PVzNode node = AContext.StackTop.back();
    AContext.StackTop.pop_back();
    const std::size_t first = AContext.ChildStart.back();
    AContext.ChildStart.pop_back();
    if (first < AContext.OpenChildren.size()) {
        TVzNodeOwner* const children = AContext.OpenChildren.data();
        ListAppendAll(ListOf(node, false, AContext.Arena), children + first, children + AContext.OpenChildren.size(), node);
        AContext.OpenChildren.resize(first);
    } else if (AContext.CurPos > 0) {
        node->Value = AContext.Value(AContext.Charachters.constData(), AContext.CurPos);
        AContext.CurPos = 0;
    }
}

void SaxEndElement(void* AUserData, const xmlChar* /*AName*/)
{
    Guarded(AUserData, [](TSAXContext& AContext) { EndElement(AContext); });
}

void Characters(TSAXContext& AContext, const xmlChar* AData, int ALength)
{
    if (ALength <= 0)
        return;
    const qsizetype needed = AContext.CurPos + ALength;
    if (needed > AContext.Charachters.size())
        AContext.Charachters.resize(needed);
    std::memcpy(AContext.Charachters.data() + AContext.CurPos, AData, static_cast<std::size_t>(ALength));
    AContext.CurPos = needed;
}

void SaxCharacters(void* AUserData, const xmlChar* AData, int ALength)
{
    Guarded(AUserData, [&](TSAXContext& AContext) { Characters(AContext, AData, ALength); });
}

void SaxError(void* AUserData, xmlErrorPtr AError)
{
    if (!AError)
        return;
    // An undeclared entity is only a warning to libxml2 when the document has an external subset
    // or parameter-entity references; the reference would then vanish silently. Every entity
    // other than the predefined ones must fail the parse, so the binding remembers it.
    Guarded(AUserData, [&](TSAXContext& AContext) {
        if (AError->code == XML_WAR_UNDECLARED_ENTITY || AError->code == XML_ERR_UNDECLARED_ENTITY)
            AContext.UndefinedEntity = true;
        if (!tParseErr.Msg.isEmpty())
            return; // the first error of a parse wins
        tParseErr.Code = AError->code;
        // The parser's message as libxml2 words it, without the line feed that closes every
        // libxml2 message: the text goes into one-line log entries and dialogs.
        QByteArray message(AError->message ? AError->message : "");
        while (message.endsWith('\n') || message.endsWith('\r'))
            message.chop(1);
        tParseErr.Msg = QString::asprintf("%s (line: %d, column: %d)", message.constData(), AError->line,
                                          AError->int2);
        tParseErr.Line = AError->line;
        tParseErr.Column = AError->int2;
        tParseErr.Symbol = static_cast<std::uint8_t>(AError->int1 & 0xFF);
    });
}

// Installs the binding's structured error handler on the calling thread and gives back the one
// that was there before.
class TErrorHandlerScope {
public:
    explicit TErrorHandlerScope(TSAXContext* AContext)
        : FPrevious(xmlStructuredError), FPreviousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(AContext, SaxError);
    }
    ~TErrorHandlerScope() { xmlSetStructuredErrorFunc(FPreviousContext, FPrevious); }
    TErrorHandlerScope(const TErrorHandlerScope&) = delete;
    TErrorHandlerScope& operator=(const TErrorHandlerScope&) = delete;

private:
    xmlStructuredErrorFunc FPrevious;
    void* FPreviousContext;
};

void SetParseFailure(const QString& AMessage)
{
    if (tParseErr.Msg.isEmpty())
        tParseErr.Msg = AMessage;
}

// ---- writer --------------------------------------------------------------------------------

// The length of the UTF-8 sequence at AText when it encodes a character that XML 1.0 allows;
// otherwise minus the number of bytes that stand for one unusable character: a C0 control other
// than TAB, LF and CR, U+FFFE, U+FFFF, an encoded surrogate or an overlong form (the whole
// sequence), or a byte that starts no complete sequence (that byte alone).
qint64 MkXmlCharLength(const char* AText, const char* AEnd)
{
    const auto* p = reinterpret_cast<const unsigned char*>(AText);
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : -1;
    qint64 length = 0;
    if (lead >= 0xC0 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF7)
        length = 4;
    if (length == 0 || AEnd - AText < length)
        return -1;
    std::uint32_t code = lead & (0x7F >> length);
    for (qint64 i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (p[i] & 0x3F);
    }
    static constexpr std::uint32_t KSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool allowed = code >= KSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) &&
                         code != 0xFFFE && code != 0xFFFF;
    return allowed ? length : -length;
}

class TXmlWriter {
public:
    TXmlWriter(QIODevice* AStream, bool AFormat) : FStream(AStream), FFormat(AFormat) {}

    // The pieces are gathered and go to the stream a block at a time: a device's write costs far
    // more than the few bytes of a tag. Flush writes what is gathered.
    void Put(const char* AData, qint64 ALength)
    {
        if (ALength <= 0)
            return;
        if (FUsed + ALength > kWriterBlock) {
            Flush();
            if (ALength >= kWriterBlock) {
                WriteToStream(AData, ALength);
                return;
            }
        }
        std::memcpy(FBlock + FUsed, AData, static_cast<std::size_t>(ALength));
        FUsed += ALength;
    }

    void Flush()
    {
        const qint64 used = FUsed;
        FUsed = 0;
        WriteToStream(FBlock, used);
    }

    void Put(const char* AText) { Put(AText, static_cast<qint64>(std::strlen(AText))); }

    // A text ends at its first NUL byte.
    static qint64 TextLength(const QByteArray& AText)
    {
        return static_cast<qint64>(qstrnlen(AText.constData(), static_cast<size_t>(AText.size())));
    }

    // Escapes a value so that a reader gets exactly its characters back: "&", "<", ">" always,
    // the double quote in attributes, CR as a reference everywhere (a reader turns a written CR
    // into LF) and LF and TAB in attributes (a reader turns them into blanks). Bytes that are no
    // character XML 1.0 can hold become U+FFFD, so that what is written always loads again.
    void PutEscaped(const QByteArray& AText, bool AAttribute)
    {
        const char* run = AText.constData();
        const char* const end = run + TextLength(AText);
        for (const char* p = run; p != end;) {
            const char* entity = nullptr;
            qint64 length = 1;
            switch (*p) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '\r': entity = "&#13;"; break;
            case '"':
                if (AAttribute)
                    entity = "&quot;";
                break;
            case '\n':
                if (AAttribute)
                    entity = "&#10;";
                break;
            case '\t':
                if (AAttribute)
                    entity = "&#9;";
                break;
            default:
                length = MkXmlCharLength(p, end);
                if (length <= 0) {
                    entity = "\xEF\xBF\xBD";
                    length = -length;
                }
                break;
            }
            if (entity) {
                Put(run, p - run);
                Put(entity);
                run = p + length;
            }
            p += length;
        }
        Put(run, end - run);
    }

    void PutName(const QByteArray& AName) { Put(AName.constData(), TextLength(AName)); }

    // The indentation and the tag start of one line, built in a buffer of fixed size.
    void PutLineStart(std::int32_t ADepth, bool AClosing)
    {
        const char* tagStart = AClosing ? "</" : "<";
        if (!FFormat) {
            Put(tagStart);
            return;
        }
        const qint64 tagLength = AClosing ? 2 : 1;
        if (static_cast<qint64>(ADepth) + tagLength > kLineBufferSize)
            throw EStreamError(QStringLiteral("XML nesting too deep to write"));
        char buffer[kLineBufferSize];
        std::memset(buffer, '\t', static_cast<std::size_t>(ADepth));
        std::memcpy(buffer + ADepth, tagStart, static_cast<std::size_t>(tagLength));
        Put(buffer, ADepth + tagLength);
    }

    void WriteElement(PVzNode ANode, std::int32_t ADepth)
    {
        VELMORA_ASSERT(ANode != nullptr);
        PutLineStart(ADepth, false);
        PutName(ANode->Name);
        if (const PVzNodeList attributes = FoundList(ANode, true)) {
            for (const TVzNodeOwner& attribute : attributes->List) {
                VELMORA_ASSERT(attribute != nullptr);
                VELMORA_ASSERT(NodeChildCount(attribute.get()) == 0 &&
                               NodeAttributeCount(attribute.get()) == 0);
                Put(" ");
                PutName(attribute->Name);
                Put("=\"");
                PutEscaped(attribute->Value, true);
                Put("\"");
            }
        }
        const PVzNodeList children = FoundList(ANode, false);
        if (!children || children->Count == 0) {
            Put(">");
            PutEscaped(ANode->Value, false);
            Put("</");
            PutName(ANode->Name);
            Put(">\r\n");
            return;
        }
        Put(">\r\n");
        for (const TVzNodeOwner& child : children->List) {
            VELMORA_ASSERT(child != nullptr);
            WriteElement(child.get(), ADepth + 1);
        }
        PutLineStart(ADepth, true);
        PutName(ANode->Name);
        Put(">\r\n");
    }

private:
    static constexpr qint64 kWriterBlock = 16 * 1024;

    void WriteToStream(const char* AData, qint64 ALength)
    {
        if (ALength > 0 && FStream->write(AData, ALength) != ALength)
            throw EStreamError(QStringLiteral("Stream write error"));
    }

    QIODevice* FStream;
    bool FFormat;
    char FBlock[kWriterBlock];
    qint64 FUsed = 0;
};

// ---- DOM conversion ------------------------------------------------------------------------

QByteArray Utf8OrAbsent(const QString& AText)
{
    return AText.isEmpty() ? QByteArray() : AText.toUtf8();
}

void ConvertDomNode(const QDomNode& ADom, PVzNode ANode)
{
    const QDomNodeList children = ADom.childNodes();
    if (children.count() == 1 && children.item(0).nodeType() == QDomNode::TextNode) {
        NodeSetValue(ANode, Utf8OrAbsent(children.item(0).nodeValue()));
        return;
    }
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode child = children.item(i);
        const PVzNode node = NewNode(child.nodeName().toUtf8(), Utf8OrAbsent(child.nodeValue()));
        NodeAddChild(ANode, node);
        // Qt keeps attributes in a hash, so their document order is lost; sorting by name at
        // least makes the converted tree, and what is written from it, the same on every run.
        const QDomNamedNodeMap attributes = child.attributes();
        std::vector<QDomNode> sorted;
        sorted.reserve(static_cast<std::size_t>(attributes.count()));
        for (int a = 0; a < attributes.count(); ++a)
            sorted.push_back(attributes.item(a));
        std::sort(sorted.begin(), sorted.end(), [](const QDomNode& AFirst, const QDomNode& ASecond) {
            return AFirst.nodeName() < ASecond.nodeName();
        });
        for (const QDomNode& attribute : sorted)
            NodeAddAttribute(node, NewNode(attribute.nodeName().toUtf8(),
                                           Utf8OrAbsent(attribute.nodeValue())));
        ConvertDomNode(child, node);
    }
}

} // namespace

// ---- nodes ---------------------------------------------------------------------------------

PVzNode NewNode(const QByteArray& AName, const QByteArray& AValue)
{
    TVzNodeOwner node(new TVzNode);
    node->Name = AName.isNull() ? QByteArray("") : AName;
    NodeSetValue(node.get(), AValue);
    return node.release();
}

PVzNode NewNode(const char* AName, const char* AValue)
{
    return NewNode(QByteArray(AName ? AName : ""), QByteArray(AValue));
}

void FreeNode(PVzNode ANode)
{
    if (!ANode)
        return;
    // A child still in its parent's list is unlinked first, so that the list keeps no dangling
    // entry; an attribute has no parent pointer and cannot be unlinked that way.
    if (ANode->Parent)
        NodeRemoveChild(ANode->Parent, ANode);
    VELMORA_ASSERT(ANode->ChildIndex == -1);
    TVzNodeOwner owned(ANode);
}

void NodeSetValue(PVzNode ANode, const QByteArray& AValue)
{
    VELMORA_ASSERT(ANode != nullptr);
    ANode->Value = AValue.isEmpty() ? QByteArray() : AValue;
}

void NodeSetValue(PVzNode ANode, const char* AValue)
{
    NodeSetValue(ANode, QByteArray(AValue));
}

void NodeSetValue(PVzNode ANode, const char* AData, std::int32_t ALength)
{
    VELMORA_ASSERT(ANode != nullptr);
    VELMORA_ASSERT(ALength >= 0);
    ANode->Value = ALength == 0 ? QByteArray() : QByteArray(AData, ALength);
}

void NodeAddChild(PVzNode AParent, PVzNode AChild)
{
    VELMORA_ASSERT(AParent != nullptr && AChild != nullptr);
    // A node already held by a list would end up with two owners.
    VELMORA_ASSERT(AChild->Parent == nullptr && AChild->ChildIndex == -1);
    TVzNodeOwner owned(AChild);
    TVzNodeList& list = ListOf(AParent, false);
    owned->Parent = AParent;
    ListAppend(list, std::move(owned));
}

void NodeAddAttribute(PVzNode ANode, PVzNode AAttribute)
{
    VELMORA_ASSERT(ANode != nullptr && AAttribute != nullptr);
    VELMORA_ASSERT(AAttribute->Parent == nullptr && AAttribute->ChildIndex == -1);
    TVzNodeOwner owned(AAttribute);
    ListAppend(ListOf(ANode, true), std::move(owned));
}

PVzNode NodeFindChild(PVzNode ANode, const char* AName)
{
    return FindInList(FoundList(ANode, false), AName);
}

PVzNode NodeFindAttribute(PVzNode ANode, const char* AName)
{
    return FindInList(FoundList(ANode, true), AName);
}

PVzNode NodeFindChild(PVzNode ANode, const char* AName, std::int32_t ALength)
{
    VELMORA_ASSERT(AName != nullptr && ALength >= 0);
    return FindInList(FoundList(ANode, false), AName, ALength);
}

PVzNode NodeFindAttribute(PVzNode ANode, const char* AName, std::int32_t ALength)
{
    VELMORA_ASSERT(AName != nullptr && ALength >= 0);
    return FindInList(FoundList(ANode, true), AName, ALength);
}

bool NodeNameIs(PVzNode ANode, const char* AName, std::int32_t ALength)
{
    VELMORA_ASSERT(AName != nullptr && ALength >= 0);
    return ANode && NameMatches(ANode->Name, AName, ALength);
}

void NodeRemoveChild(PVzNode AParent, PVzNode AChild)
{
    VELMORA_ASSERT(AParent != nullptr && AChild != nullptr);
    const PVzNodeList list = FoundList(AParent, false);
    VELMORA_ASSERT(list != nullptr);
    const std::int32_t index = AChild->ChildIndex;
    VELMORA_ASSERT(index >= 0 && index < list->Count);
    VELMORA_ASSERT(list->List[static_cast<std::size_t>(index)].get() == AChild);
    list->List[static_cast<std::size_t>(index)].release(); // the caller owns the child now
    list->List.erase(list->List.begin() + index);
    --list->Count;
    for (std::int32_t i = index; i < list->Count; ++i)
        list->List[static_cast<std::size_t>(i)]->ChildIndex = i;
    AChild->Parent = nullptr;
    AChild->ChildIndex = -1;
}

void NodeClearChildren(PVzNode ANode)
{
    if (!ANode || !ANode->ExtInfo)
        return;
    ANode->ExtInfo->Children.reset();
    if (!ANode->ExtInfo->Attributes)
        ANode->ExtInfo.reset();
}

std::int32_t NodeChildCount(PVzNode ANode)
{
    const PVzNodeList list = FoundList(ANode, false);
    return list ? list->Count : 0;
}

std::int32_t NodeAttributeCount(PVzNode ANode)
{
    const PVzNodeList list = FoundList(ANode, true);
    return list ? list->Count : 0;
}

PVzNode NodeChild(PVzNode ANode, std::int32_t AIndex)
{
    return ItemOf(ANode, AIndex, false);
}

PVzNode NodeAttribute(PVzNode ANode, std::int32_t AIndex)
{
    return ItemOf(ANode, AIndex, true);
}

// ---- documents -----------------------------------------------------------------------------

PVzDocument NewDocument()
{
    return std::make_unique<TVzDocument>().release();
}

void FreeDocument(PVzDocument ADocument)
{
    std::unique_ptr<TVzDocument> owned(ADocument);
}

PVzNode DocumentRoot(PVzDocument ADocument)
{
    return ADocument ? ADocument->StartNode.get() : nullptr;
}

void SetDocumentRoot(PVzDocument ADocument, PVzNode ANode)
{
    VELMORA_ASSERT(ADocument != nullptr);
    if (ANode && ANode == ADocument->StartNode.get())
        return;
    // A node taken from inside the tree must leave it before the old root is freed with it.
    if (ANode && ANode->Parent)
        NodeRemoveChild(ANode->Parent, ANode);
    ADocument->StartNode.reset(ANode);
}

// ---- parsing -------------------------------------------------------------------------------

namespace {

// A stream handed to libxml2 piece by piece, so that neither the stream's whole content nor a
// copy of it is held while the tree is built.
struct TStreamSource {
    QIODevice* Stream = nullptr;
    QByteArray Pending; // the first piece, read before the parser starts
    qsizetype PendingPos = 0;
    qint64 Total = 0;
    bool Ended = false;
    QString Failure; // why reading stopped, when it did not reach the end
};

QString TooLargeStreamText()
{
    return QStringLiteral("XML content too large to parse (more than %1 bytes)").arg(kMaxParseLength);
}

// Reads up to AMax bytes: the number read, 0 at the stream's end, -1 when reading failed.
qint64 ReadStreamPiece(TStreamSource& ASource, char* AData, qint64 AMax)
{
    const qint64 read = ASource.Stream->read(AData, AMax);
    // A closed sequential device (a finished socket or process) answers -1 at its end.
    if (read == 0 || (read < 0 && ASource.Stream->isSequential() && ASource.Total > 0)) {
        ASource.Ended = true;
        return 0;
    }
    if (read < 0) {
        ASource.Failure = QStringLiteral("Stream read error");
        return -1;
    }
    if (ASource.Total + read > kMaxParseLength) {
        ASource.Failure = TooLargeStreamText();
        return -1;
    }
    ASource.Total += read;
    return read;
}

// libxml2's read callback: fills the request whole unless the stream ends, so that the parser
// sees the same input as one block in memory would give it.
int StreamSourceRead(void* AContext, char* ABuffer, int ALength)
{
    TStreamSource& source = *static_cast<TStreamSource*>(AContext);
    int filled = 0;
    while (filled < ALength) {
        if (source.PendingPos < source.Pending.size()) {
            const int n = static_cast<int>(std::min<qsizetype>(ALength - filled, source.Pending.size() - source.PendingPos));
            std::memcpy(ABuffer + filled, source.Pending.constData() + source.PendingPos, static_cast<std::size_t>(n));
            source.PendingPos += n;
            filled += n;
            if (source.PendingPos == source.Pending.size())
                source.Pending = QByteArray();
            continue;
        }
        if (source.Ended)
            break;
        const qint64 read = ReadStreamPiece(source, ABuffer + filled, ALength - filled);
        if (read < 0)
            return -1;
        filled += static_cast<int>(read);
    }
    return filled;
}

// Builds the tree from a parser context made for a block in memory or for a stream (ASource).
// ACharactersStart: the first size of the text buffer (a document in memory needs no more than its
// length). AKeepContext: the context is reset for its next document, its input freed, and stays
// the caller's; otherwise it is freed.
PVzDocument ParseWithContext(xmlParserCtxtPtr AParser, const TStreamSource* ASource, std::int32_t ACodeBefore,
                             qsizetype ACharactersStart = kCharactersStart, bool AKeepContext = false)
{
    if (!AParser)
        return nullptr;
    // No entity substitution, no DTD loading, no default attributes from a DTD, no network and
    // the parser's size limits in force.
    xmlCtxtUseOptions(AParser, XML_PARSE_NONET);

    // Five handlers in a table of the plain (SAX1) layout: libxml2 then reports elements through
    // the plain callbacks with their names and attributes as written, namespace declarations
    // included, and does no namespace processing. A table marked with the SAX2 magic number
    // would do the same on upstream libxml2 but not on Debian's, whose fix for CVE-2023-39615
    // sends every such table down the namespace-aware path, where plain element callbacks are
    // never called. The structured error handler is therefore installed for this thread for the
    // length of the parse. Without entity and DTD handlers no declared entity is ever expanded.
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof(handler));
    handler.startDocument = SaxStartDocument;
    handler.endDocument = SaxEndDocument;
    handler.startElement = SaxStartElement;
    handler.endElement = SaxEndElement;
    handler.characters = SaxCharacters;
    handler.initialized = 1;
    *AParser->sax = handler; // the context owns and frees its handler table

    TSAXContext context;
    context.Charachters.resize(ACharactersStart);
    context.Parser = AParser;
    AParser->userData = &context;

    {
        const TErrorHandlerScope errorScope(&context);
        xmlParseDocument(AParser);
    }
    bool ok = AParser->wellFormed != 0;
    // Entity declarations of an internal subset go into a document libxml2 makes on its own;
    // it frees that one only when the parse ends normally, so a document that stops inside its
    // DTD would leave it behind. The context never frees it.
    if (AParser->myDoc) {
        xmlFreeDoc(AParser->myDoc);
        AParser->myDoc = nullptr;
    }
    if (AKeepContext)
        xmlCtxtReset(AParser);
    else
        xmlFreeParserCtxt(AParser);
    if (context.Failure)
        std::rethrow_exception(context.Failure);

    if (ASource && !ASource->Failure.isEmpty()) {
        // A stream that could not be read whole fails for that reason alone, whatever the
        // parser made of the part it got.
        ResetParseError();
        tParseErr.Code = ACodeBefore;
        tParseErr.Msg = ASource->Failure;
        return nullptr;
    }
    if (ok && context.UndefinedEntity) {
        SetParseFailure(QStringLiteral("Entity not defined"));
        ok = false;
    }
    if (!ok || !context.StackTop.empty() || !context.Doc)
        return nullptr; // the partial tree goes with the context
    return context.Doc.release();
}

} // namespace

namespace {

// The checks before a parse of a block in memory: false when there is nothing to parse or too
// much (the error set).
bool MemoryParseAllowed(const char* AData, std::int64_t ALength)
{
    ResetParseError();
    if (ALength > kMaxParseLength) {
        SetParseFailure(QStringLiteral("XML content too large to parse (%1 bytes, at most %2)")
                            .arg(ALength)
                            .arg(kMaxParseLength));
        return false;
    }
    if (!AData || ALength <= 0)
        return false;
    EnsureParserInitialised();
    return true;
}

qsizetype MemoryCharactersStart(std::int64_t ALength)
{
    return static_cast<qsizetype>(std::min<std::int64_t>(kCharactersStart, ALength + 1));
}

} // namespace

PVzDocument ParseXMLMemory(const char* AData, std::int64_t ALength)
{
    if (!MemoryParseAllowed(AData, ALength))
        return nullptr;
    return ParseWithContext(xmlCreateMemoryParserCtxt(AData, static_cast<int>(ALength)), nullptr, tParseErr.Code,
                            MemoryCharactersStart(ALength));
}

TVzReusableParser::TVzReusableParser() = default;

TVzReusableParser::TVzReusableParser(TDictionaryBound ABound) : FBound(ABound) {}

TVzReusableParser::~TVzReusableParser()
{
    if (FParser)
        xmlFreeParserCtxt(FParser);
}

std::size_t TVzReusableParser::DictionaryNames() const
{
    return FParser && FParser->dict ? static_cast<std::size_t>(xmlDictSize(FParser->dict)) : 0;
}

std::size_t TVzReusableParser::DictionaryBytes() const
{
    return FParser && FParser->dict ? xmlDictGetUsage(FParser->dict) : 0;
}

PVzDocument TVzReusableParser::Parse(const char* AData, std::int64_t ALength)
{
    if (!MemoryParseAllowed(AData, ALength))
        return nullptr;
    if (!FParser) {
        FParser = xmlNewParserCtxt();
        if (!FParser)
            return nullptr;
    }
    // The same input as a context made for the block would read: a copy of it, freed when the
    // context is reset after the parse.
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(AData, static_cast<int>(ALength), XML_CHAR_ENCODING_NONE);
    xmlParserInputPtr input = buffer ? xmlNewIOInputStream(FParser, buffer, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!input) {
        if (buffer)
            xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    inputPush(FParser, input);
    // The bound is checked after every parse, whether it succeeded or not: a document that fails
    // half-way has brought its names all the same.
    struct TBoundCheck {
        TVzReusableParser& Owner;
        ~TBoundCheck()
        {
            if (Owner.DictionaryNames() > Owner.FBound.Names || Owner.DictionaryBytes() > Owner.FBound.Bytes) {
                xmlFreeParserCtxt(Owner.FParser);
                Owner.FParser = nullptr;
            }
        }
    } check{*this};
    return ParseWithContext(FParser, nullptr, tParseErr.Code, MemoryCharactersStart(ALength), true);
}

PVzDocument ParseXMLStream(QIODevice* AStream)
{
    ResetParseError();
    if (!AStream)
        return nullptr;
    if (auto* buffer = qobject_cast<QBuffer*>(AStream)) {
        const QByteArray& data = buffer->buffer();
        return ParseXMLMemory(data.constData(), data.size());
    }

    if (!AStream->isSequential()) {
        if (AStream->size() > kMaxParseLength) {
            SetParseFailure(TooLargeStreamText());
            return nullptr;
        }
        if (!AStream->seek(0)) {
            SetParseFailure(QStringLiteral("Stream read error"));
            return nullptr;
        }
    }
    // The first piece decides between empty content (no document and no error, as for an empty
    // block in memory) and content for the parser, which reads the rest as it goes.
    TStreamSource source;
    source.Stream = AStream;
    source.Pending.resize(static_cast<qsizetype>(kStreamChunk));
    qint64 first = 0;
    while (first < kStreamChunk) {
        const qint64 read = ReadStreamPiece(source, source.Pending.data() + first, kStreamChunk - first);
        if (read < 0) {
            SetParseFailure(source.Failure);
            return nullptr;
        }
        if (read == 0)
            break;
        first += read;
    }
    source.Pending.truncate(static_cast<qsizetype>(first));
    if (first == 0)
        return nullptr;
    EnsureParserInitialised();
    const std::int32_t codeBefore = tParseErr.Code;
    return ParseWithContext(
        xmlCreateIOParserCtxt(nullptr, nullptr, StreamSourceRead, nullptr, &source, XML_CHAR_ENCODING_NONE),
        &source, codeBefore);
}

TVZParseErr LastParseError()
{
    return tParseErr;
}

// ---- writing -------------------------------------------------------------------------------

void WriteXMLDocument(PVzDocument ADocument, QIODevice* AStream, bool AFormat, PVzNode ANode)
{
    VELMORA_ASSERT(AStream != nullptr);
    TXmlWriter writer(AStream, AFormat);
    writer.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    const PVzNode node = ANode ? ANode : DocumentRoot(ADocument);
    if (node)
        writer.WriteElement(node, 0);
    writer.Flush();
}

// ---- DOM -----------------------------------------------------------------------------------

PVzDocument DOMToDocument(const QDomDocument& ADom)
{
    std::unique_ptr<TVzDocument> document(NewDocument());
    const QDomElement element = ADom.documentElement();
    if (element.isNull())
        return document.release();
    SetDocumentRoot(document.get(),
                    NewNode(element.nodeName().toUtf8(), Utf8OrAbsent(element.nodeValue())));
    ConvertDomNode(element, DocumentRoot(document.get()));
    return document.release();
}

} // namespace velmora::core
