// Class operations under the network-device layer.
#include "network/KVRTUtils.h"

#include "core/runtime/Clock.h"
#include "core/runtime/SysUtils.h"
#include "network/IcmpEcho.h"
#include "network/NetworkExceptions.h"
#include "platform/system/ProfileIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::network {

namespace {

constexpr std::uint32_t KVRTDisconnectedErrorCode = 0x80090004;
constexpr std::uint32_t MurmurMultiplier = 0x5BD1E995;
constexpr int MurmurShift = 24;

} // namespace

std::uint32_t MurmurHash2(QByteArrayView AData, std::uint32_t ASeed)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(AData.data());
    const std::size_t length = static_cast<std::size_t>(AData.size());
    std::uint32_t h = ASeed ^ static_cast<std::uint32_t>(length);
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        std::uint32_t k = static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8
                          | static_cast<std::uint32_t>(bytes[i + 2]) << 16 | static_cast<std::uint32_t>(bytes[i + 3]) << 24;
        k *= MurmurMultiplier;
        k ^= k >> MurmurShift;
        k *= MurmurMultiplier;
        h *= MurmurMultiplier;
        h ^= k;
    }
    switch (length - i) {
    case 3:
        h ^= static_cast<std::uint32_t>(bytes[i + 2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= bytes[i];
        h *= MurmurMultiplier;
        break;
    default:
        break;
    }
    h ^= h >> 13;
    h *= MurmurMultiplier;
    h ^= h >> 15;
    return h;
}

bool TKVRTUtils::Ping(const QString& AIPAddress)
{
    try {
        TIcmpEcho echo(AIPAddress, 2000, 32);
        echo.Ping();
        return true;
    } catch (...) {
        return false;
    }
}

QString TKVRTUtils::ToHostAddress(const QString& AIPAddress)
{
    const qsizetype colon = AIPAddress.indexOf(QLatin1Char(':'));
    return colon < 0 ? AIPAddress : AIPAddress.left(colon);
}

QString TKVRTUtils::ToClientAddress(const QString& AIPAddress)
{
    return QStringLiteral("opc.tcp://") + AIPAddress;
}

std::uint32_t TKVRTUtils::CalcFileHash(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw core::EStreamError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    return MurmurHash2(file.readAll(), FileHashSeed);
}

std::uint32_t TKVRTUtils::CalcDirHash(const QString& APath)
{
    std::uint32_t result = 0;
    const QDir dir(APath);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files)
        result ^= CalcFileHash(file.filePath());
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& folder : folders)
        result ^= CalcDirHash(folder.filePath());
    return result;
}

std::int32_t TKVRTUtils::ReadHashBuildCode(const QString& AIniFileName)
{
    if (!QFileInfo::exists(AIniFileName))
        return NoHashBuildCode;
    const platform::system::TProfileIniFile ini(AIniFileName);
    return core::StrToIntDef(ini.ReadString(QStringLiteral("Build"), QStringLiteral("BuildHashCode"), QString()),
                             NoHashBuildCode);
}

void TKVRTUtils::WriteHashBuildCode(const QString& AIniFileName, std::int32_t AHashCode)
{
    platform::system::TProfileIniFile ini(AIniFileName);
    if (!ini.WriteString(QStringLiteral("Build"), QStringLiteral("BuildHashCode"), QString::number(AHashCode)))
        throw core::EStreamError(QStringLiteral("Unable to write to %1").arg(AIniFileName));
}

bool TKVRTUtils::WaitFor(const std::function<bool()>& AFunc, std::int64_t ATimeoutInMs)
{
    const std::int64_t start = core::NowMs();
    bool result = AFunc();
    while (!result && core::NowMs() - start < ATimeoutInMs) {
        core::SleepMs(50);
        result = AFunc();
    }
    return result;
}

void TKVRTUtils::CopyFiles(const QString& ASourcePath, const QString& ADestPath)
{
    const QDir source(ASourcePath);
    QDir().mkpath(ADestPath);
    const QDir dest(ADestPath);
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString target = dest.filePath(entry.fileName());
        if (entry.isDir()) {
            CopyFiles(entry.filePath(), target);
        } else {
            QFile::remove(target);
            QFile::copy(entry.filePath(), target);
        }
    }
}

std::int32_t TKVRTUtils::CountFilesInFolder(const QString& APath)
{
    return static_cast<std::int32_t>(QDir(APath).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
}

void TKVRTUtils::DeleteFilesInFolder(const QString& APath)
{
    QDir dir(APath);
    for (const QString& name : dir.entryList(QDir::Files))
        dir.remove(name);
}

void TKVRTUtils::DeleteFolder(const QString& APath)
{
    QDir dir(APath);
    if (dir.exists())
        dir.removeRecursively();
}

void TKVRTUtils::ReportNonDisconnectWarning(const ERTException& AEx, core::TEventLogGroup AGroup, const QString& ASource,
                                            const QString& AMsg)
{
    if (AEx.ErrorCode() != KVRTDisconnectedErrorCode)
        core::EventLogWarning(AGroup, ASource, AMsg);
}

} // namespace velmora::network
