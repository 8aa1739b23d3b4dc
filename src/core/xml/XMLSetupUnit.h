// TXMLSetup: the settings document through which the program reads and writes its XML files. One
// UpdateXML routine per settings class serves both directions: every Update call stores the field
// (Write set) or loads it (Write clear). A value equal to its default is not stored and removes an
// element that held it, so files keep only what differs from the defaults. Typed values, arrays,
// string lists and fonts live in the text of one child element each; binary values are inline in
// the program's base64 variant or kept as side files. One object is used by one thread at a time.
#pragma once

#include "core/runtime/Exception.h"
#include "core/xml/MkXMLUnit.h"
#include "core/runtime/Sets.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QBuffer;
class QIODevice;
class QDomDocument;

namespace velmora::core {

class TXMLSetup;
class TBinaryFiles;
class TBase64Encoder;

// Load and conversion failures of the settings framework.
class EXMLError : public Exception {
public:
    using Exception::Exception;
};

enum TXMLSetupErr : std::uint8_t { xmlerrNotTextNode, xmlerrNotElemNode };

// Structural misuse: a text write into an element that has child elements.
class EXMLSetup : public Exception {
public:
    explicit EXMLSetup(TXMLSetupErr AError);
    TXMLSetupErr Error() const { return FError; }

private:
    TXMLSetupErr FError;
};

enum TXMLMsgType : std::uint8_t { xmRaw, xmError, xmWarning };

// A font as the settings files store it; the user interface turns it into its own font object.
enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
struct TFont {
    QString Name = QStringLiteral("Arial");
    TColor Color = 0;
    int Size = 9;
    TSet<TFontStyle, 8> Style;
};

// Gives the texts of a channel index: ADescr has ALevel + 1 entries to fill.
using TGetIndexDescr =
    std::function<void(TXMLSetup* ASender, int ALevel, std::span<const int> AIndices, QStringList& ADescr)>;
// Delivers the stream of a side file that is not in the list (or nullptr); the caller owns it.
using TReadBinaryStream = std::function<QIODevice*(TXMLSetup* ASender, const QString& AFileName)>;
// Fills the prepared stream with the side file's data. With file-based side files the stream is a
// temporary file in the binary folder: the side file there is replaced only when data arrives.
using TReadBinaryStreamEx =
    std::function<void(TXMLSetup* ASender, const QString& AFileName, QIODevice* AStream)>;

class TXMLSetup {
public:
    explicit TXMLSetup(bool AFixedMemory = false);
    virtual ~TXMLSetup();
    TXMLSetup(const TXMLSetup&) = delete;
    TXMLSetup& operator=(const TXMLSetup&) = delete;

    // --- state
    PVzDocument Doc() const { return FDoc; }
    PVzNode StartNode() const { return FStartNode; }
    bool Write() const { return FWrite; }
    void SetWrite(bool AValue) { FWrite = AValue; }
    bool WriteDefault() const { return FWriteDefault; }
    void SetWriteDefault(bool AValue) { FWriteDefault = AValue; }
    bool SearchForExistingNodes() const { return FSearchForExistingNodes; }
    void SetSearchForExistingNodes(bool AValue) { FSearchForExistingNodes = AValue; }
    bool OwnsDocument() const { return FOwnsDocument; }
    void SetOwnsDocument(bool AValue) { FOwnsDocument = AValue; }
    std::int32_t UpdateType() const { return FUpdateType; }
    void SetUpdateType(std::int32_t AValue) { FUpdateType = AValue; }
    bool SetupFile() const { return FUpdateType == 0; }
    bool DataFile() const { return FUpdateType == 1; }
    bool Zipped() const { return FZipped; }
    void SetZipped(bool AValue) { FZipped = AValue; }
    TGetIndexDescr OnGetIndexDescr;

    // --- documents
    void CreateXmlDocument(const QString& AName, int AVersion);
    // Takes ownership of ADoc (as far as OwnsDocument says).
    void CreateXmlDocument(PVzDocument ADoc);
    void CreateXmlDocument(const QDomDocument& ADoc);
    void CloseDocument();
    bool IsDocumentOpened() const { return FDoc != nullptr; }
    // Takes ownership of ANode; the old root is freed.
    void ReplaceStartNode(PVzNode ANode);
    // Raises EXMLError "XML parse error: %s"; file errors reach the caller as EStreamError.
    void LoadXMLDocument(const QString& AFileName);
    bool LoadFromStream(QIODevice* AStream);
    bool LoadFromString(const QString& AXML, bool ARaiseException);
    bool LoadFromString(const QByteArray& AXMLUtf8, bool ARaiseException);
    // The same through a parser kept by the caller for many documents in a row.
    bool LoadFromString(const QByteArray& AXMLUtf8, TVzReusableParser& AParser, bool ARaiseException);
    void PasteFromClipboard();
    TVZParseErr GetParseError() const { return FParseError; }
    void SaveToStream(QIODevice* AStream, bool AFormat, PVzNode ASubNode = nullptr);
    // Memory streams are pre-sized from the size of the last document written.
    void SaveToStream(QBuffer* AStream, bool AFormat, PVzNode ASubNode = nullptr);
    void SaveToString(QString& AXML, bool AFormat, PVzNode ASubNode = nullptr);
    void SaveToString(QByteArray& AXMLUtf8, bool AFormat, PVzNode ASubNode = nullptr);
    void SaveToWideString(QString& AXML);
    QString GetString();
    void CopyToClipboard();
    // Serialises in memory, then replaces the file atomically: a crash or a full disk leaves the
    // old file or the new one, never a part of either. Raises EStreamError when it cannot write.
    void SaveToFile(const QString& AFileName, bool AFormat);

    // --- navigation (an absent parent finds and creates nothing)
    PVzNode FindNode(PVzNode AParentNode, const QString& AName) const;
    bool NodeExists(PVzNode AParentNode, const QString& AName) const;
    PVzNode CreateNode(PVzNode AParentNode, const QString& AName, bool AAlwaysCreate = false);
    PVzNode CreateNodeWithText(PVzNode AParentNode, const QString& AName, const QString& AValue);
    PVzNode UpdateNode(PVzNode AParentNode, const QString& AName);
    PVzNode GetNode(const QString& ANodeTree, bool AWrite);
    PVzNode FindIndexNode(PVzNode AParentNode, const QString& AName, const QString& AIndexName,
                          const QString& AIndexValue) const;
    PVzNode FindIndexNode2(PVzNode AParentNode, const QString& AName, const QString& AIndexName1,
                           const QString& AIndexValue1, const QString& AIndexName2,
                           const QString& AIndexValue2) const;
    PVzNode FindNodeWithWithoutAttr(PVzNode AParentNode, const QString& AName,
                                    const QString& AIndexName1, const QString& AIndexValue1,
                                    const QString& AIndexName2, const QString& AIndexValue2) const;
    PVzNode CreateIndexNode(PVzNode AParentNode, const QString& AName, const QString& AIndexName,
                            const QString& AIndexValue, bool AAlwaysCreate = false);
    PVzNode UpdateIndexNode(PVzNode AParentNode, const QString& AName, const QString& AIndexName,
                            const QString& AIndexValue);
    std::int32_t GetChildCount(PVzNode AParentNode) const;
    PVzNode GetChild(PVzNode AParentNode, std::int32_t AIndex) const;
    bool HasChildNodes(PVzNode AParentNode) const;
    QString GetNodeName(PVzNode ANode) const;
    QString GetNodeText(PVzNode ANode) const;
    QByteArray GetNodeTextUTF8(PVzNode ANode) const;
    void SetNodeText(PVzNode ANode, const QString& AText);
    static bool IsNodeName(PVzNode ANode, const QString& AName);
    void PatchNode(PVzNode ADestinationNode, PVzNode ASourceNode);

    // --- deleting
    void DeleteNode(PVzNode AParentNode, PVzNode ANode);
    bool DeleteNode(PVzNode AParentNode, const QString& ANodeName);
    bool DeleteAllNodes(PVzNode AParentNode, const QString& ANodeName);
    void DeleteAllChildNodes(PVzNode AParentNode);
    void ClearChildNodes(PVzNode ANode);
    // In write mode only: unlinks and frees an element without child elements and clears ANode.
    bool CheckNodeForDelete(PVzNode& ANode);

    // --- attributes (names matched without ASCII case)
    void SetAttr(PVzNode ANode, const QString& AName, const QVariant& AValue);
    bool HasAttr(PVzNode ANode, const QString& AName) const;
    // The text, or a null QVariant when the attribute is missing.
    QVariant GetAttr(PVzNode ANode, const QString& AName) const;
    std::int32_t GetAttrInteger(PVzNode ANode, const QString& AName) const;
    double GetAttrDouble(PVzNode ANode, const QString& AName) const;
    bool GetAttrBoolean(PVzNode ANode, const QString& AName) const;
    QString ReadNodePropStr(PVzNode ANode, const QString& APropName, const QString& ADefault) const;
    std::int32_t ReadNodePropInt(PVzNode ANode, const QString& APropName, std::int32_t ADefault) const;
    double ReadNodePropDouble(PVzNode ANode, const QString& APropName, double ADefault) const;
    bool ReadNodePropBoolean(PVzNode ANode, const QString& APropName, bool ADefault) const;
    bool GetIndexAttr(PVzNode ANode, std::int32_t& AIndex, const QString& AIndName) const;
    bool GetDescrAttr(PVzNode ANode, QString& ADescr, const QString& AIndName) const;

    // --- text values
    PVzNode WriteString(PVzNode ANode, const QString& AName, const QString& AValue,
                        const QString& ADefault);
    void ReadString(PVzNode ANode, const QString& AName, QString& AValue, const QString& ADefault);
    void UpdateString(PVzNode ANode, const QString& AName, QString& AValue, const QString& ADefault);
    PVzNode WriteAnsiString(PVzNode ANode, const QString& AName, const AnsiString& AValue,
                            const AnsiString& ADefault);
    void ReadAnsiString(PVzNode ANode, const QString& AName, AnsiString& AValue,
                        const AnsiString& ADefault);
    void UpdateAnsiString(PVzNode ANode, const QString& AName, AnsiString& AValue,
                          const AnsiString& ADefault);
    // Every "." and "," becomes the decimal separator of the user's locale.
    static QString ChangeComma(const QString& AData);
    static QString MakeStoredClassName(const QString& AName);
    static QString GetStoredClassName(const QString& AName);
    static void OutputMessage(TXMLMsgType AMsgType, const QString& AMsg);
    // The element for a write without default; raises EXMLSetup "Not a text node" when the
    // element found has child elements.
    PVzNode FindOrCreateTextNode(PVzNode ANode, const QString& AName);

    // --- typed values with a default
    PVzNode WriteBoolean(PVzNode ANode, const QString& AName, bool AValue, bool ADefault);
    PVzNode WriteBoolean(PVzNode ANode, const QString& AName, bool AValue);
    void ReadBoolean(PVzNode ANode, const QString& AName, bool& AValue, bool ADefault);
    // The value of AElement itself, read as ReadBoolean reads the element it finds; ADefault when
    // AElement is nullptr. For a reader that has found the element already.
    void ReadBooleanOf(PVzNode AElement, bool& AValue, bool ADefault);
    void UpdateBoolean(PVzNode ANode, const QString& AName, bool& AValue, bool ADefault);
    PVzNode WriteInteger(PVzNode ANode, const QString& AName, std::int32_t AValue,
                         std::int32_t ADefault, bool AAlwaysCreate = false);
    void ReadInteger(PVzNode ANode, const QString& AName, std::int32_t& AValue, std::int32_t ADefault);
    void UpdateInteger(PVzNode ANode, const QString& AName, std::int32_t& AValue, std::int32_t ADefault);
    PVzNode WriteCardinal(PVzNode ANode, const QString& AName, std::uint32_t AValue, std::uint32_t ADefault);
    void ReadCardinal(PVzNode ANode, const QString& AName, std::uint32_t& AValue, std::uint32_t ADefault);
    void UpdateCardinal(PVzNode ANode, const QString& AName, std::uint32_t& AValue, std::uint32_t ADefault);
    PVzNode WriteLongWord(PVzNode ANode, const QString& AName, std::uint32_t AValue,
                          std::uint32_t ADefault, bool AAlwaysCreate = false);
    PVzNode ReadLongWord(PVzNode ANode, const QString& AName, std::uint32_t& AValue, std::uint32_t ADefault);
    void UpdateLongWord(PVzNode ANode, const QString& AName, std::uint32_t& AValue, std::uint32_t ADefault);
    PVzNode WriteSmallInt(PVzNode ANode, const QString& AName, std::int16_t AValue, std::int16_t ADefault);
    void ReadSmallInt(PVzNode ANode, const QString& AName, std::int16_t& AValue, std::int16_t ADefault);
    void UpdateSmallInt(PVzNode ANode, const QString& AName, std::int16_t& AValue, std::int16_t ADefault);
    PVzNode WriteWord(PVzNode ANode, const QString& AName, std::uint16_t AValue, std::uint16_t ADefault);
    void ReadWord(PVzNode ANode, const QString& AName, std::uint16_t& AValue, std::uint16_t ADefault);
    void UpdateWord(PVzNode ANode, const QString& AName, std::uint16_t& AValue, std::uint16_t ADefault);
    PVzNode WriteInt64(PVzNode ANode, const QString& AName, std::int64_t AValue, std::int64_t ADefault);
    void ReadInt64(PVzNode ANode, const QString& AName, std::int64_t& AValue, std::int64_t ADefault);
    void UpdateInt64(PVzNode ANode, const QString& AName, std::int64_t& AValue, std::int64_t ADefault);
    PVzNode WriteByte(PVzNode ANode, const QString& AName, std::uint8_t AValue, std::uint8_t ADefault);
    void ReadByte(PVzNode ANode, const QString& AName, std::uint8_t& AValue, std::uint8_t ADefault);
    void UpdateByte(PVzNode ANode, const QString& AName, std::uint8_t& AValue, std::uint8_t ADefault);
    // Enumerations stored by name; a value beyond the table is written as its number.
    PVzNode WriteByte(PVzNode ANode, const QString& AName, std::uint8_t AValue, std::uint8_t ADefault,
                      const QStringList& AEnumArr);
    void ReadByte(PVzNode ANode, const QString& AName, std::uint8_t& AValue, std::uint8_t ADefault,
                  const QStringList& AEnumArr);
    void UpdateByte(PVzNode ANode, const QString& AName, std::uint8_t& AValue, std::uint8_t ADefault,
                    const QStringList& AEnumArr);
    // An enumeration variable of any unsigned 8-bit enumeration type, stored by name.
    template <typename E>
    void UpdateEnum(PVzNode ANode, const QString& AName, E& AValue, E ADefault, const QStringList& AEnumArr)
    {
        std::uint8_t v = static_cast<std::uint8_t>(AValue);
        UpdateByte(ANode, AName, v, static_cast<std::uint8_t>(ADefault), AEnumArr);
        AValue = static_cast<E>(v);
    }
    PVzNode WriteChar(PVzNode ANode, const QString& AName, QChar AValue, QChar ADefault);
    void ReadChar(PVzNode ANode, const QString& AName, QChar& AValue, QChar ADefault);
    void UpdateChar(PVzNode ANode, const QString& AName, QChar& AValue, QChar ADefault);
    PVzNode WriteSingle(PVzNode ANode, const QString& AName, float AValue, float ADefault);
    void ReadSingle(PVzNode ANode, const QString& AName, float& AValue, float ADefault);
    void UpdateSingle(PVzNode ANode, const QString& AName, float& AValue, float ADefault);
    PVzNode WriteDouble(PVzNode ANode, const QString& AName, double AValue, double ADefault);
    void ReadDouble(PVzNode ANode, const QString& AName, double& AValue, double ADefault);
    // The value of AElement itself, read as ReadDouble reads the element it finds.
    void ReadDoubleOf(PVzNode AElement, double& AValue, double ADefault);
    void UpdateDouble(PVzNode ANode, const QString& AName, double& AValue, double ADefault);
    PVzNode WriteColor(PVzNode ANode, const QString& AName, TColor AValue, TColor ADefault);
    void ReadColor(PVzNode ANode, const QString& AName, TColor& AValue, TColor ADefault);
    void UpdateColor(PVzNode ANode, const QString& AName, TColor& AValue, TColor ADefault);
    void ReadColorFromNode(PVzNode ANode, TColor& AValue, TColor ADefault);
    PVzNode WriteGUID(PVzNode ANode, const QString& AName, const QUuid& AValue, const QUuid& ADefault);
    void ReadGUID(PVzNode ANode, const QString& AName, QUuid& AValue, const QUuid& ADefault);
    void UpdateGUID(PVzNode ANode, const QString& AName, QUuid& AValue, const QUuid& ADefault);

    // --- values without default
    PVzNode WriteDateTime(PVzNode ANode, const QString& AName, TDateTime AValue);
    void ReadDateTime(PVzNode ANode, const QString& AName, TDateTime& AValue);
    void UpdateDateTime(PVzNode ANode, const QString& AName, TDateTime& AValue);

    // --- arrays: "count;item;item..."; writes take ALength entries, reads fill at most ARoom
    PVzNode WriteByteArray(PVzNode ANode, const QString& AName, const std::uint8_t* AArray, int ALength);
    void ReadByteArray(PVzNode ANode, const QString& AName, std::uint8_t* AArray, int ARoom);
    void ReadByteArrayEx(PVzNode ANode, const QString& AName, std::uint8_t* AArray, int& ALength);
    void UpdateByteArray(PVzNode ANode, const QString& AName, std::uint8_t* AArray, int ALength);
    PVzNode WriteBoolArray(PVzNode ANode, const QString& AName, const bool* AArray, int ALength);
    void ReadBoolArray(PVzNode ANode, const QString& AName, bool* AArray, int ARoom);
    void UpdateBoolArray(PVzNode ANode, const QString& AName, bool* AArray, int ALength);
    PVzNode WriteSmallIntArray(PVzNode ANode, const QString& AName, const std::int16_t* AArray, int ALength);
    void ReadSmallIntArray(PVzNode ANode, const QString& AName, std::int16_t* AArray, int ARoom);
    void UpdateSmallIntArray(PVzNode ANode, const QString& AName, std::int16_t* AArray, int ALength);
    PVzNode WriteWordArray(PVzNode ANode, const QString& AName, const std::uint16_t* AArray, int ALength);
    void ReadWordArray(PVzNode ANode, const QString& AName, std::uint16_t* AArray, int ARoom);
    void UpdateWordArray(PVzNode ANode, const QString& AName, std::uint16_t* AArray, int ALength);
    PVzNode WriteIntegerArray(PVzNode ANode, const QString& AName, const std::int32_t* AArray, int ALength);
    void ReadIntegerArray(PVzNode ANode, const QString& AName, std::int32_t* AArray, int ARoom);
    void UpdateIntegerArray(PVzNode ANode, const QString& AName, std::int32_t* AArray, int ALength);
    PVzNode WriteInt64Array(PVzNode ANode, const QString& AName, const std::int64_t* AArray, int ALength);
    void ReadInt64Array(PVzNode ANode, const QString& AName, std::int64_t* AArray, int ARoom);
    void UpdateInt64Array(PVzNode ANode, const QString& AName, std::int64_t* AArray, int ALength);
    PVzNode WriteSingleArray(PVzNode ANode, const QString& AName, const float* AArray, int ALength);
    bool ReadSingleArray(PVzNode ANode, const QString& AName, float* AArray, int ARoom);
    void UpdateSingleArray(PVzNode ANode, const QString& AName, float* AArray, int ALength);
    PVzNode WriteDoubleArray(PVzNode ANode, const QString& AName, const double* AArray, int ALength);
    bool ReadDoubleArray(PVzNode ANode, const QString& AName, double* AArray, int ARoom);
    void UpdateDoubleArray(PVzNode ANode, const QString& AName, double* AArray, int ALength);
    PVzNode WriteColorArray(PVzNode ANode, const QString& AName, const TColor* AArray, int ALength);
    PVzNode WriteGUIDArray(PVzNode ANode, const QString& AName, const QUuid* AArray, int ALength);
    void ReadGUIDArray(PVzNode ANode, const QString& AName, QUuid* AArray, int ARoom);
    void UpdateGUIDArray(PVzNode ANode, const QString& AName, std::vector<QUuid>& AArray);
    // An entry holding ";" switches the whole text to an escaped form that starts with "\" and
    // writes "\;" and "\\" inside entries; arrays without ";" in any entry keep the plain form.
    PVzNode WriteStringArray(PVzNode ANode, const QString& AName, const QString* AArray, int ALength);
    void ReadStringArray(PVzNode ANode, const QString& AName, QString* AArray, int ARoom);
    PVzNode WriteAnsiStringArray(PVzNode ANode, const QString& AName, const AnsiString* AArray, int ALength);
    void ReadAnsiStringArray(PVzNode ANode, const QString& AName, AnsiString* AArray, int ARoom);
    // The count of an array text; 0 when the element is missing or the count is no number.
    int ReadArraySize(PVzNode ANode, const QString& AName);

    // --- string lists, fonts, channel index strings
    void WriteStringList(PVzNode ANode, const QString& AName, const QStringList& AStringList);
    void ReadStringList(PVzNode ANode, const QString& AName, QStringList& AStringList);
    void UpdateStringList(PVzNode ANode, const QString& AName, QStringList& AList);
    void UpdateFont(PVzNode ANode, const QString& AName, TFont& AFont);
    QString IndexToString(int ALevel, std::span<const int> AIndex, bool AUseDescr);
    PVzNode WriteChIndexV6(PVzNode ANode, const QString& AName, int ALevel, std::span<const int> AIndex);
    PVzNode WriteIndexV6(PVzNode ANode, const QString& AName, int ALevel, std::span<const int> AIndex);

    // --- binary values and side files
    bool ExternalBinaries() const { return FExternalBinaries; }
    void SetExternalBinaries(bool AValue) { FExternalBinaries = AValue; }
    TBinaryFiles& BinaryFiles() { return *FBinaryFiles; }
    const QString& BinaryDirName() const { return FBinaryDirName; }
    void SetBinaryDirName(const QString& AValue) { FBinaryDirName = AValue; }
    bool FileBasedBinaries() const;
    void SetFileBasedBinaries(bool AValue);
    TReadBinaryStream OnReadBinaryStream;
    TReadBinaryStreamEx OnReadBinaryStreamEx;
    TBase64Encoder& Base64Encoder() { return *FBase64Encoder; }

    PVzNode WriteStream(PVzNode ANode, const QString& AName, QIODevice* AStream);
    // True: the stream holds the decoded value, at position 0. False with the stream emptied: the
    // element is marked "bin.base64" but its text does not decode (a truncated or damaged value is
    // never handed on). False with the stream untouched: no parent, no such element, no stream,
    // or the element is not marked "bin.base64".
    bool ReadStream(PVzNode ANode, const QString& AName, QIODevice* AStream);
    void UpdateStream(PVzNode ANode, const QString& AName, QIODevice* AStream);
    void WriteBinaryStream(PVzNode ANode, const QString& AName, QIODevice* AValue,
                           const QString& AContent, const QString& AFileName = QString());
    void ReadBinaryStream(PVzNode ANode, const QString& AName, QIODevice* AValue, QString& AContent);
    bool GetBinaryStreamFile(PVzNode ANode, const QString& AName, QString& AFileName, QString& AContent);
    void DeleteBinariesForNode(PVzNode ANode);
    void WriteNodeCheckSum(PVzNode ANode, std::uint16_t ACheckSum);
    void ReadNodeCheckSum(PVzNode ANode, std::uint16_t& ACheckSum);
    void WriteNodeVersion(PVzNode ANode, std::uint16_t AVersion);
    void ReadNodeVersion(PVzNode ANode, std::uint16_t& AVersion);
    void UpdateNodeVersion(PVzNode ANode, std::uint16_t& AVersion);

private:
    bool LoadFromString(const QByteArray& AXMLUtf8, TVzReusableParser* AParser, bool ARaiseException);
    // The value-writing rule: store when the value differs from the default or WriteDefault is set.
    PVzNode WriteValueText(PVzNode ANode, const QString& AName, const QByteArray& ATextUtf8,
                           bool AEqualsDefault, bool ASearchExisting);
    PVzNode WriteArrayText(PVzNode ANode, const QString& AName, const QString& AText);
    // The element's text for a read, or false when the parent is absent or the element missing.
    bool ReadValueText(PVzNode ANode, const QString& AName, QString& AText) const;
    QIODevice* ObtainBinaryStream(const QString& AFileName);

    PVzDocument FDoc = nullptr;
    PVzNode FStartNode = nullptr;
    bool FWrite = false;
    bool FWriteDefault = false;
    bool FSearchForExistingNodes = true;
    bool FOwnsDocument = true;
    bool FZipped = false;
    bool FFixedMemory = false;
    std::int32_t FUpdateType = 0;
    std::int64_t FLastSetupSize = 0;
    TVZParseErr FParseError;
    bool FExternalBinaries = false;
    QString FBinaryDirName;
    std::unique_ptr<TBinaryFiles> FBinaryFiles;
    std::unique_ptr<TBase64Encoder> FBase64Encoder;
};

} // namespace velmora::core
