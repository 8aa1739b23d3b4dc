#include "platform/system/FileVersion.h"

#include <QFileInfo>
#include <QStringList>

namespace velmora::platform {

IFileVersionProvider::~IFileVersionProvider() = default;

namespace {

// "a.b.c.d" into the two 32-bit halves of a fixed version; false when it is not four numbers
// of 16 bits each.
bool ParseDottedVersion(const QString& AText, std::uint32_t& AMS, std::uint32_t& ALS)
{
    const QStringList parts = AText.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::uint32_t values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = parts.at(i).toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return false;
        values[i] = value;
    }
    AMS = values[0] << 16 | values[1];
    ALS = values[2] << 16 | values[3];
    return true;
}

} // namespace

QString TFileVersionResource::TranslationId(const TVersionTranslation& ATranslation)
{
    return QStringLiteral("%1%2")
        .arg(ATranslation.Language, 4, 16, QLatin1Char('0'))
        .arg(ATranslation.CodePage, 4, 16, QLatin1Char('0'))
        .toLower();
}

TFileVersionResource TFileVersionResource::WithStrings(const QHash<QString, QString>& AStrings)
{
    TFileVersionResource resource;
    const TVersionTranslation translation{0x0409, 0x04B0};
    resource.Translations.append(translation);
    resource.StringTables.insert(TranslationId(translation), AStrings);
    resource.Fixed.FileType = 1;
    resource.Fixed.FileFlagsMask = 0x3F;
    ParseDottedVersion(AStrings.value(QStringLiteral("FileVersion")), resource.Fixed.FileVersionMS,
                       resource.Fixed.FileVersionLS);
    ParseDottedVersion(AStrings.value(QStringLiteral("ProductVersion")), resource.Fixed.ProductVersionMS,
                       resource.Fixed.ProductVersionLS);
    return resource;
}

// ---------------------------------------------------------------------------------------------

QString TSystemFileVersionProvider::FileTypeName(const QString& AFileName)
{
    return IsExecutable(AFileName) ? QStringLiteral("Application") : QString();
}

bool TSystemFileVersionProvider::IsExecutable(const QString& AFileName)
{
    const QFileInfo info(AFileName);
    if (!info.isFile())
        return false;
    const QString suffix = info.suffix().toLower();
    return info.isExecutable() || suffix == QLatin1String("exe") || suffix == QLatin1String("dll");
}

std::optional<TFileVersionResource> TSystemFileVersionProvider::ReadVersionResource(const QString& AFileName)
{
    // Executables of this system carry no version resource.
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

void TFakeFileVersionProvider::SetFile(const QString& AFileName, const TEntry& AEntry)
{
    std::lock_guard<std::mutex> lock(FLock);
    FFiles.insert(AFileName, AEntry);
}

void TFakeFileVersionProvider::RemoveFile(const QString& AFileName)
{
    std::lock_guard<std::mutex> lock(FLock);
    FFiles.remove(AFileName);
}

QString TFakeFileVersionProvider::FileTypeName(const QString& AFileName)
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FFiles.constFind(AFileName);
    return it == FFiles.constEnd() ? QString() : it->FileTypeName;
}

bool TFakeFileVersionProvider::IsExecutable(const QString& AFileName)
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FFiles.constFind(AFileName);
    return it != FFiles.constEnd() && it->Executable;
}

std::optional<TFileVersionResource> TFakeFileVersionProvider::ReadVersionResource(const QString& AFileName)
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FFiles.constFind(AFileName);
    if (it == FFiles.constEnd())
        return std::nullopt;
    return it->Resource;
}

// ---------------------------------------------------------------------------------------------

namespace {

std::mutex GFileVersionLock;
std::shared_ptr<IFileVersionProvider> GProvider; // guarded by GFileVersionLock

} // namespace

IFileVersionProvider& FileVersionProvider()
{
    std::lock_guard<std::mutex> lock(GFileVersionLock);
    if (!GProvider)
        GProvider = std::make_shared<TSystemFileVersionProvider>();
    return *GProvider;
}

std::shared_ptr<IFileVersionProvider> SetFileVersionProvider(std::shared_ptr<IFileVersionProvider> AProvider)
{
    std::lock_guard<std::mutex> lock(GFileVersionLock);
    std::shared_ptr<IFileVersionProvider> previous = std::move(GProvider);
    GProvider = std::move(AProvider);
    return previous;
}

} // namespace velmora::platform
