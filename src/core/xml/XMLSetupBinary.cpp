// The settings document's binary values: inline base64 text ("dt" = "bin.base64"), side files
// named by the element ("dt" = "bin.file"), and the 16-bit "CheckSum" and "Version" attributes.
#include "core/xml/XMLSetupUnit.h"

#include "core/xml/Base64EncoderUnit.h"
#include "core/xml/BinaryFiles.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QTemporaryFile>

namespace velmora::core {

namespace {

const QString KDt = QStringLiteral("dt");
const QString KBinBase64 = QStringLiteral("bin.base64");
const QString KBinFile = QStringLiteral("bin.file");
const QString KContent = QStringLiteral("content");
const QString KCheckSum = QStringLiteral("CheckSum");
const QString KVersion = QStringLiteral("Version");

bool SameDataTypeText(const QString& A, const QString& B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A.at(i).unicode();
        char16_t b = B.at(i).unicode();
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b)
            return false;
    }
    return true;
}

bool StreamIsEmpty(QIODevice* AStream) { return !AStream || AStream->size() <= 0; }

// Lists a stream obtained for a side file. A listed side file of that name without data takes it,
// so that the list never holds two side files of one name.
QIODevice* AdoptSideFileStream(TBinaryFiles& AFiles, const QString& AFileName,
                               std::unique_ptr<QIODevice> AStream)
{
    const int index = AFiles.FindByNameInd(AFileName);
    if (index >= 0) {
        TBinaryFile* file = AFiles.Items(index);
        file->SetDataPtr(std::move(AStream));
        return file->Data();
    }
    return AFiles.AddFileName(AFileName, QString(), std::move(AStream))->Data();
}

} // namespace

bool TXMLSetup::FileBasedBinaries() const { return FBinaryFiles->FileBased(); }

void TXMLSetup::SetFileBasedBinaries(bool AValue) { FBinaryFiles->SetFileBased(AValue); }

// ---------------------------------------------------------------------------------------------
// Inline values

PVzNode TXMLSetup::WriteStream(PVzNode ANode, const QString& AName, QIODevice* AStream)
{
    if (!ANode || StreamIsEmpty(AStream))
        return nullptr;
    QString text;
    if (!FBase64Encoder->EncodeStream(AStream, text))
        return nullptr;
    PVzNode node = FindOrCreateTextNode(ANode, AName);
    if (!node)
        return nullptr;
    SetNodeText(node, text);
    SetAttr(node, KDt, KBinBase64);
    return node;
}

// True: AStream holds the decoded value at position 0. False with AStream emptied: the element is
// marked "bin.base64" but its text does not decode. False with AStream untouched: no parent, no
// such element, or no "dt" = "bin.base64" on it.
bool TXMLSetup::ReadStream(PVzNode ANode, const QString& AName, QIODevice* AStream)
{
    if (!AStream)
        return false;
    PVzNode node = FindNode(ANode, AName);
    if (!node || !HasAttr(node, KDt) || !SameDataTypeText(GetAttr(node, KDt).toString(), KBinBase64))
        return false;
    EmptyStream(AStream);
    if (!FBase64Encoder->DecodeStream(GetNodeText(node), AStream)) {
        // A broken value is no value: never hand on the bytes decoded before the fault.
        EmptyStream(AStream);
        return false;
    }
    AStream->seek(0);
    return true;
}

void TXMLSetup::UpdateStream(PVzNode ANode, const QString& AName, QIODevice* AStream)
{
    if (FWrite)
        WriteStream(ANode, AName, AStream);
    else
        ReadStream(ANode, AName, AStream);
}

// ---------------------------------------------------------------------------------------------
// Binary values with content type

void TXMLSetup::WriteBinaryStream(PVzNode ANode, const QString& AName, QIODevice* AValue,
                                  const QString& AContent, const QString& AFileName)
{
    if (!ANode || StreamIsEmpty(AValue))
        return;
    QString content = AContent;
    PVzNode node = nullptr;
    if (FExternalBinaries) {
        TBinaryFile* file = nullptr;
        if (!AFileName.isEmpty()) {
            if (!TBinaryFiles::IsPlainFileName(AFileName))
                throw Exception(QStringLiteral("Invalid side file name \"%1\": a side file name must "
                                               "not contain a folder")
                                    .arg(AFileName));
            if (content.isEmpty())
                content = TBinaryFiles::ContentTypeOfFileName(AFileName);
            // A value written again under its name replaces the side file; a second entry of the
            // same name would never be found and would hand back the old data.
            const int index = FBinaryFiles->FindByNameInd(AFileName);
            if (index >= 0) {
                file = FBinaryFiles->Items(index);
            } else {
                file = FBinaryFiles->AddFileName(AFileName, content, nullptr);
            }
            file->SetContent(content);
            try {
                file->SetData(AValue);
            } catch (...) {
                if (index < 0)
                    FBinaryFiles->Delete(FBinaryFiles->Count() - 1);
                throw;
            }
        } else {
            file = FBinaryFiles->AddContent(AValue, content);
        }
        node = WriteString(ANode, AName, file->Name(), QString());
        SetAttr(node, KDt, KBinFile);
    } else {
        node = WriteStream(ANode, AName, AValue);
    }
    SetAttr(node, KContent, content);
}

QIODevice* TXMLSetup::ObtainBinaryStream(const QString& AFileName)
{
    if (!TBinaryFiles::IsPlainFileName(AFileName))
        return nullptr;
    if (OnReadBinaryStreamEx) {
        std::unique_ptr<QIODevice> stream;
        const bool fileBased = FileBasedBinaries();
        const QString path = fileBased ? FBinaryFiles->SideFilePath(AFileName) : QString();
        if (fileBased) {
            // The handler fills a temporary file beside the side file, which is opened for
            // writing only once the handler has delivered data: a read that brings nothing (or
            // a handler that reads the side file itself) never destroys it.
            auto file = std::make_unique<QTemporaryFile>(path + QStringLiteral(".XXXXXX"));
            if (!file->open())
                throw EStreamError(
                    QStringLiteral("Cannot create file \"%1\". %2").arg(path, file->errorString()));
            stream = std::move(file);
        } else {
            auto buffer = std::make_unique<QBuffer>();
            buffer->open(QIODevice::ReadWrite);
            stream = std::move(buffer);
        }
        try {
            OnReadBinaryStreamEx(this, AFileName, stream.get());
        } catch (...) {
            EmptyStream(stream.get());
        }
        if (StreamIsEmpty(stream.get()))
            return nullptr;
        if (fileBased) {
            auto file = std::make_unique<QFile>(path);
            if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate))
                throw EStreamError(
                    QStringLiteral("Cannot create file \"%1\". %2").arg(path, file->errorString()));
            CopyStreamContent(file.get(), stream.get());
            file->seek(0);
            stream = std::move(file);
        }
        return AdoptSideFileStream(*FBinaryFiles, AFileName, std::move(stream));
    }
    if (OnReadBinaryStream) {
        std::unique_ptr<QIODevice> stream(OnReadBinaryStream(this, AFileName));
        if (!stream)
            return nullptr;
        return AdoptSideFileStream(*FBinaryFiles, AFileName, std::move(stream));
    }
    return nullptr;
}

void TXMLSetup::ReadBinaryStream(PVzNode ANode, const QString& AName, QIODevice* AValue,
                                 QString& AContent)
{
    VELMORA_ASSERT(AValue != nullptr);
    AContent.clear();
    EmptyStream(AValue);
    PVzNode node = FindNode(ANode, AName);
    if (!node)
        return;
    if (HasAttr(node, KDt)) {
        const QString dt = GetAttr(node, KDt).toString();
        if (SameDataTypeText(dt, KBinFile)) {
            const QString fileName = GetNodeText(node);
            // The name is document text: one that could reach outside the binary folder names
            // no side file.
            if (TBinaryFiles::IsPlainFileName(fileName)) {
                QIODevice* stream = FBinaryFiles->FindByName(fileName);
                if (!stream)
                    stream = ObtainBinaryStream(fileName);
                if (stream) {
                    CopyStreamContent(AValue, stream);
                    AValue->seek(0);
                }
            }
        } else if (SameDataTypeText(dt, KBinBase64)) {
            ReadStream(ANode, AName, AValue);
        }
    }
    if (HasAttr(node, KContent))
        AContent = GetAttr(node, KContent).toString();
}

bool TXMLSetup::GetBinaryStreamFile(PVzNode ANode, const QString& AName, QString& AFileName,
                                    QString& AContent)
{
    AFileName.clear();
    AContent.clear();
    PVzNode node = FindNode(ANode, AName);
    if (!node)
        return false;
    if (HasAttr(node, KDt) && SameDataTypeText(GetAttr(node, KDt).toString(), KBinFile)) {
        const QString fileName = GetNodeText(node);
        if (TBinaryFiles::IsPlainFileName(fileName))
            AFileName = fileName;
    }
    if (HasAttr(node, KContent))
        AContent = GetAttr(node, KContent).toString();
    return !AFileName.isEmpty();
}

void TXMLSetup::DeleteBinariesForNode(PVzNode ANode)
{
    if (!ANode || FBinaryFiles->IsEmpty())
        return;
    if (HasAttr(ANode, KDt)) {
        const int index = FBinaryFiles->FindByNameInd(GetNodeText(ANode));
        if (index >= 0)
            FBinaryFiles->Delete(index);
        return;
    }
    const std::int32_t count = GetChildCount(ANode);
    for (std::int32_t i = 0; i < count; ++i)
        DeleteBinariesForNode(GetChild(ANode, i));
}

// ---------------------------------------------------------------------------------------------
// Checksum and version attributes

namespace {

std::uint16_t ReadWordAttr(const TXMLSetup& ASetup, PVzNode ANode, const QString& AName)
{
    if (!ANode || !ASetup.HasAttr(ANode, AName))
        return 0;
    bool ok = false;
    const int value = ASetup.GetAttr(ANode, AName).toString().toInt(&ok, 10);
    if (!ok || value < 0 || value > 65535)
        return 0;
    return static_cast<std::uint16_t>(value);
}

} // namespace

void TXMLSetup::WriteNodeCheckSum(PVzNode ANode, std::uint16_t ACheckSum)
{
    if (ACheckSum != 0)
        SetAttr(ANode, KCheckSum, QString::number(ACheckSum));
}

void TXMLSetup::ReadNodeCheckSum(PVzNode ANode, std::uint16_t& ACheckSum)
{
    ACheckSum = ReadWordAttr(*this, ANode, KCheckSum);
}

void TXMLSetup::WriteNodeVersion(PVzNode ANode, std::uint16_t AVersion)
{
    if (AVersion != 0)
        SetAttr(ANode, KVersion, QString::number(AVersion));
}

void TXMLSetup::ReadNodeVersion(PVzNode ANode, std::uint16_t& AVersion)
{
    AVersion = ReadWordAttr(*this, ANode, KVersion);
}

void TXMLSetup::UpdateNodeVersion(PVzNode ANode, std::uint16_t& AVersion)
{
    if (FWrite)
        WriteNodeVersion(ANode, AVersion);
    else
        ReadNodeVersion(ANode, AVersion);
}

} // namespace velmora::core
