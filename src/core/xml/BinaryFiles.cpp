// The side files of a settings document: naming, copying payloads into memory streams or files
// of the binary folder, and lookups by name.
#include "core/xml/BinaryFiles.h"

#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <limits>

namespace velmora::core {

namespace {

constexpr qint64 KCopyChunk = 1048576;

QString AsciiLower(const QString& AText)
{
    QString result = AText;
    for (QChar& c : result) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return result;
}

bool SameFileNameText(const QString& A, const QString& B) { return AsciiLower(A) == AsciiLower(B); }

// The extension of an automatic name, by the content type in lower case.
QString ExtensionOfContent(const QString& AContentLower)
{
    struct TRow {
        const char* Content;
        const char* Extension;
    };
    static constexpr TRow KRows[] = {
        {"image/jpg", "jpg"},       {"image/jpeg", "jpeg"},       {"image/bmp", "bmp"},
        {"image/gif", "gif"},       {"addon/plugin", "dll"},      {"addon/visualcontrol", "vc"},
        {"addon/export", "exp"},    {"addon/math", "mth"},
    };
    for (const TRow& row : KRows) {
        if (AContentLower == QLatin1String(row.Content))
            return QLatin1String(row.Extension);
    }
    return QStringLiteral("bin");
}

// Splits "base.number.extension"; a number that is no integer counts as 0.
void SplitName(const QString& AName, QString& ABase, std::int32_t& ANumber, QString& AExtension)
{
    ANumber = 0;
    const qsizetype lastDot = AName.lastIndexOf(QLatin1Char('.'));
    if (lastDot < 0) {
        ABase = AName;
        AExtension.clear();
        return;
    }
    AExtension = AName.mid(lastDot + 1);
    const QString rest = AName.left(lastDot);
    const qsizetype numberDot = rest.lastIndexOf(QLatin1Char('.'));
    if (numberDot < 0) {
        ABase = rest;
        return;
    }
    ABase = rest.left(numberDot);
    bool ok = false;
    const int number = rest.mid(numberDot + 1).toInt(&ok, 10);
    // The largest number cannot be followed; such a name takes no part in the numbering.
    if (ok && number < std::numeric_limits<std::int32_t>::max())
        ANumber = number;
}

} // namespace

void CopyStreamContent(QIODevice* ADestination, QIODevice* ASource)
{
    if (!ADestination || !ASource)
        return;
    if (!ASource->isSequential() && !ASource->seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    for (;;) {
        const QByteArray chunk = ASource->read(KCopyChunk);
        if (chunk.isEmpty())
            break;
        if (ADestination->write(chunk) != chunk.size())
            throw EStreamError(QStringLiteral("Stream write error"));
    }
}

void EmptyStream(QIODevice* AStream)
{
    if (!AStream)
        return;
    if (auto* buffer = qobject_cast<QBuffer*>(AStream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    } else if (auto* file = qobject_cast<QFileDevice*>(AStream)) {
        file->resize(0);
        file->seek(0);
    }
}

// ---------------------------------------------------------------------------------------------

TBinaryFile::TBinaryFile(TBinaryFiles& ABinaryFiles) : FBinaryFiles(ABinaryFiles) {}

TBinaryFile::~TBinaryFile() = default;

void TBinaryFile::SetData(QIODevice* AValue)
{
    VELMORA_ASSERT(!FName.isEmpty());
    if (AValue && AValue == FData.get())
        return;
    FData.reset();
    if (!AValue)
        return;
    std::unique_ptr<QIODevice> stream;
    if (FBinaryFiles.FileBased()) {
        const QString path = FBinaryFiles.SideFilePath(FName);
        if (path.isEmpty())
            throw Exception(QStringLiteral("Invalid side file name \"%1\": a side file name must not "
                                           "contain a folder")
                                .arg(FName));
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EStreamError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(path, file->errorString()));
        stream = std::move(file);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        stream = std::move(buffer);
    }
    CopyStreamContent(stream.get(), AValue);
    stream->seek(0);
    FData = std::move(stream);
}

void TBinaryFile::SetDataPtr(std::unique_ptr<QIODevice> AValue)
{
    FData = std::move(AValue);
}

// ---------------------------------------------------------------------------------------------

TBinaryFiles::TBinaryFiles(TXMLSetup& AOwner) : FOwner(AOwner) {}

TBinaryFiles::~TBinaryFiles() = default;

TBinaryFile* TBinaryFiles::Items(int AIndex) const
{
    VELMORA_ASSERT(AIndex >= 0 && AIndex < Count());
    return FItems[static_cast<std::size_t>(AIndex)].get();
}

void TBinaryFiles::Delete(int AIndex)
{
    VELMORA_ASSERT(AIndex >= 0 && AIndex < Count());
    FItems.erase(FItems.begin() + AIndex);
}

void TBinaryFiles::Clear() { FItems.clear(); }

TBinaryFile* TBinaryFiles::AddContent(QIODevice* AData, const QString& AContent)
{
    const QString contentLower = AsciiLower(AContent);
    const QString base = contentLower.startsWith(QLatin1String("image")) ? QStringLiteral("image")
                                                                         : QStringLiteral("data");
    const QString extension = ExtensionOfContent(contentLower);

    // The next number after the highest one in use for this base and extension. (Taking the
    // number of the last such name in the list would repeat a name when the list holds them out
    // of order, as it does after reading a document, and a file-based side file would then
    // overwrite the file of another.)
    bool used = false;
    std::int32_t highest = 0;
    for (const auto& item : FItems) {
        QString itemBase;
        QString itemExtension;
        std::int32_t number = 0;
        SplitName(item->Name(), itemBase, number, itemExtension);
        if (SameFileNameText(itemBase, base) && SameFileNameText(itemExtension, extension)) {
            if (!used || number > highest)
                highest = number;
            used = true;
        }
    }
    const std::int32_t duplCount = used ? highest + 1 : 0;

    auto file = std::make_unique<TBinaryFile>(*this);
    file->SetDuplCount(duplCount);
    file->SetName(duplCount != 0 ? QStringLiteral("%1.%2.%3").arg(base).arg(duplCount).arg(extension)
                                 : QStringLiteral("%1.%2").arg(base, extension));
    file->SetContent(AContent);
    file->SetData(AData);
    FItems.push_back(std::move(file));
    return FItems.back().get();
}

TBinaryFile* TBinaryFiles::AddFileName(const QString& AFileName, const QString& AContent,
                                       std::unique_ptr<QIODevice> AData)
{
    auto file = std::make_unique<TBinaryFile>(*this);
    file->SetName(AFileName);
    file->SetContent(AContent);
    file->SetDataPtr(std::move(AData));
    FItems.push_back(std::move(file));
    return FItems.back().get();
}

QIODevice* TBinaryFiles::FindByName(const QString& AFileName) const
{
    const int index = FindByNameInd(AFileName);
    return index >= 0 ? FItems[static_cast<std::size_t>(index)]->Data() : nullptr;
}

int TBinaryFiles::FindByNameInd(const QString& AFileName) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (SameFileNameText(FItems[i]->Name(), AFileName))
            return static_cast<int>(i);
    }
    return -1;
}

QString TBinaryFiles::GetDir() const { return FOwner.BinaryDirName(); }

QString TBinaryFiles::SideFilePath(const QString& AFileName) const
{
    if (!IsPlainFileName(AFileName))
        return QString();
    const QString dir = GetDir();
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\')))
        return dir + AFileName;
    return dir + QLatin1Char('/') + AFileName;
}

bool TBinaryFiles::IsPlainFileName(const QString& AFileName)
{
    if (AFileName.isEmpty() || AFileName == QLatin1String(".") || AFileName == QLatin1String(".."))
        return false;
    for (QChar c : AFileName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() == 0)
            return false;
    }
    return true;
}

QString TBinaryFiles::ContentTypeOfFileName(const QString& AFileName)
{
    const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
    qsizetype delimiter = std::max(AFileName.lastIndexOf(QLatin1Char('/')),
                                   AFileName.lastIndexOf(QLatin1Char('\\')));
    delimiter = std::max(delimiter, AFileName.lastIndexOf(QLatin1Char(':')));
    if (dot < 0 || dot < delimiter)
        return QString();
    const QString extension = AsciiLower(AFileName.mid(dot));
    if (extension == QLatin1String(".jpg"))
        return QStringLiteral("image/jpg");
    if (extension == QLatin1String(".jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String(".bmp"))
        return QStringLiteral("image/bmp");
    if (extension == QLatin1String(".gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String(".png"))
        return QStringLiteral("image/png");
    return QString();
}

} // namespace velmora::core
