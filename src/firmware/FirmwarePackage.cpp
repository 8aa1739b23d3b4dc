// The manifest reader, the extraction with its cache file and the version arithmetic.
#include "firmware/FirmwarePackage.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/Utils.h"
#include "core/xml/XMLSetupUnit.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora::firmware {

namespace {

std::mutex& PackageFolderLock()
{
    static std::mutex lock;
    return lock;
}

QString& PackageFolderValue()
{
    static QString folder;
    return folder;
}

const QString PackageFilesRoot = QStringLiteral("updates/firmwares/");

std::atomic<std::int64_t>& PackageExtractionLimit()
{
    static std::atomic<std::int64_t> limit{TFirmwarePackage::DefaultExtractionLimit};
    return limit;
}

// Every relative path the entry would write, change log first, in extraction order.
QStringList PackageEntryPaths(const TFWDevice& ADevice)
{
    QStringList paths;
    if (!ADevice.ChangeLogFile().isEmpty())
        paths << ADevice.ChangeLogFile();
    for (const TFWFile& file : ADevice.Files())
        paths << file.FFileName;
    return paths;
}

} // namespace

bool IsPrivateFirmwareFolder(const QString& AFolder, QString& AReason)
{
#ifdef Q_OS_UNIX
    QString folder = AFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) {
        AReason = QStringLiteral("Firmware extraction folder %1 cannot be read").arg(folder);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        AReason = QStringLiteral("Firmware extraction folder %1 is not a folder").arg(folder);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        AReason = QStringLiteral("Firmware extraction folder %1 belongs to another account").arg(folder);
        return false;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        AReason = QStringLiteral("Firmware extraction folder %1 is open to other accounts (mode %2)")
                      .arg(folder)
                      .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return false;
    }
#else
    Q_UNUSED(AFolder);
    Q_UNUSED(AReason);
#endif
    return true;
}

bool CreatePrivateFirmwareFolder(const QString& AFolder)
{
    if (QFileInfo::exists(AFolder))
        return QFileInfo(AFolder).isDir();
    if (!QDir().mkpath(AFolder))
        return false;
    return QFile::setPermissions(AFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString FirmwareExtractionFolder()
{
    std::lock_guard<std::mutex> guard(PackageFolderLock());
    return PackageFolderValue();
}

void SetFirmwareExtractionFolder(const QString& AFolder)
{
    QString folder = QDir::fromNativeSeparators(AFolder);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    std::lock_guard<std::mutex> guard(PackageFolderLock());
    PackageFolderValue() = folder;
}

// ---- the entry ------------------------------------------------------------------------------

void TFWDevice::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    FFiles.clear();
    FChangeLogFilename.clear();
    FVersion.clear();
    FDeviceType = ASetup.GetAttr(ANode, QStringLiteral("id")).toString();
    FDeviceName = ASetup.GetAttr(ANode, QStringLiteral("name")).toString();
    core::PVzNode versions = ASetup.FindIndexNode(ANode, QStringLiteral("versions"), QStringLiteral("stage"),
                                                  QStringLiteral("release"));
    if (versions == nullptr || ASetup.GetChildCount(versions) == 0)
        return;
    core::PVzNode version = ASetup.GetChild(versions, 0);
    FVersion = ASetup.GetAttr(version, QStringLiteral("version")).toString();
    const QString folder = PackageFilesRoot + FDeviceType + QLatin1Char('/');
    QString changeLog;
    ASetup.ReadString(version, QStringLiteral("changelog"), changeLog, QString());
    if (!changeLog.isEmpty())
        FChangeLogFilename = platform::zip::NormalizeEntryName(folder + changeLog);
    core::PVzNode files = ASetup.FindNode(version, QStringLiteral("files"));
    const std::int32_t count = ASetup.GetChildCount(files);
    // One pass over the children: the first "file" and the first "esi" of each index from 0 to
    // count - 1; a "file" of an index wins over an "esi" of the same index.
    std::vector<core::PVzNode> fileOf(static_cast<std::size_t>(std::max(count, 0)), nullptr);
    std::vector<core::PVzNode> esiOf(fileOf.size(), nullptr);
    for (std::int32_t j = 0; j < count; ++j) {
        core::PVzNode child = ASetup.GetChild(files, j);
        const QString kind = ASetup.GetNodeName(child);
        std::vector<core::PVzNode>* slots = kind == QLatin1String("file") ? &fileOf : kind == QLatin1String("esi") ? &esiOf : nullptr;
        if (slots == nullptr)
            continue;
        // The index as its decimal text: digits only, no sign or leading zero.
        const QString ind = ASetup.GetAttr(child, QStringLiteral("ind")).toString();
        bool ok = !ind.isEmpty() && (ind.size() == 1 || ind[0] != QLatin1Char('0'));
        for (QChar c : ind)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const std::int64_t index = ok && ind.size() <= 10 ? ind.toLongLong() : -1;
        if (index < 0 || index >= count)
            continue;
        if ((*slots)[std::size_t(index)] == nullptr)
            (*slots)[std::size_t(index)] = child;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        core::PVzNode found = fileOf[std::size_t(i)] != nullptr ? fileOf[std::size_t(i)] : esiOf[std::size_t(i)];
        if (found == nullptr)
            continue;
        TFWFile file;
        file.FIndex = i;
        file.FFileName = platform::zip::NormalizeEntryName(folder + FVersion + QLatin1Char('/') + ASetup.GetNodeText(found));
        FFiles.push_back(file);
    }
}

// ---- the package ----------------------------------------------------------------------------

TFirmwarePackage::TFirmwarePackage() = default;

TFirmwarePackage::~TFirmwarePackage() = default;

QString TFirmwarePackage::CacheFileName()
{
    return QStringLiteral("FirmwareCache.xml");
}

void TFirmwarePackage::Clear()
{
    FFileName.clear();
    FDeviceList.clear();
}

bool TFirmwarePackage::LoadFile(const QString& AFileName)
{
    Clear();
    FLastError.clear();
    const QString folder = FirmwareExtractionFolder();
    try {
        if (folder.isEmpty())
            throw core::Exception(QStringLiteral("No firmware extraction folder is set"));
        // Another account must not be able to plant files and a matching cache file there.
        QString reason;
        if (!IsPrivateFirmwareFolder(folder, reason))
            throw core::Exception(reason);
        platform::zip::TZipArchive archive;
        QString error;
        QByteArray manifest;
        if (!archive.Open(AFileName, error) || !archive.ReadEntry(QStringLiteral("updates.xml"), manifest, error))
            throw core::Exception(error);
        core::TXMLSetup setup;
        setup.SetWrite(false);
        setup.LoadFromString(manifest, true);
        if (setup.StartNode() == nullptr)
            throw core::Exception(QStringLiteral("updates.xml has no root element"));
        if (setup.GetNodeName(setup.StartNode()) == QLatin1String("firmwares")) {
            FIsObsolite = true;
            throw core::Exception(QStringLiteral("Format is not supported"));
        }
        FIsObsolite = false;
        core::PVzNode firmwares = setup.FindNode(setup.StartNode(), QStringLiteral("firmwares"));
        const std::int32_t count = setup.GetChildCount(firmwares);
        for (std::int32_t i = 0; i < count; ++i) {
            core::PVzNode item = setup.GetChild(firmwares, i);
            if (setup.GetNodeName(item) != QLatin1String("item"))
                continue;
            auto device = std::make_unique<TFWDevice>();
            device->UpdateXML(setup, item);
            FDeviceList.push_back(std::move(device));
        }
        // Every path and every entry is checked before the folder is touched, so that a package
        // naming a place outside the folder, a link, a missing entry or more data than the cap
        // changes nothing.
        std::int64_t total = 0;
        for (const auto& device : FDeviceList)
            for (const QString& path : PackageEntryPaths(*device)) {
                if (!platform::zip::IsSafeRelativePath(path) || path.endsWith(QLatin1Char('/')) ||
                    !path.startsWith(PackageFilesRoot))
                    throw core::Exception(QStringLiteral("Unsafe path in firmware package: %1").arg(path));
                std::int64_t size = 0;
                if (!archive.EntrySize(path, size, error))
                    throw core::Exception(error);
                total += size;
                if (total > ExtractionLimit())
                    throw core::Exception(QStringLiteral("Firmware package unpacks to more than %1 bytes").arg(ExtractionLimit()));
            }
        FFileName = AFileName;
        if (CheckCache()) {
            // The files go to a folder of their own first and take the place of the previous
            // extraction only once all are written: a failure leaves that extraction as it was.
            const QString stagingName = QStringLiteral("updates/.firmwares.new/");
            const QString staging = folder + stagingName;
            QDir(staging).removeRecursively();
            try {
                for (const auto& device : FDeviceList) {
                    for (const QString& path : PackageEntryPaths(*device)) {
                        QByteArray data;
                        if (!archive.ReadEntry(path, data, error) ||
                            !platform::zip::WriteFileBelow(folder, stagingName + path.mid(PackageFilesRoot.size()), data, error))
                            throw core::Exception(error);
                    }
                }
                QDir().mkpath(staging);
                for (const QString& old : {QStringLiteral("firmwares"), QStringLiteral("updates/firmwares")}) {
                    QDir tree(folder + old);
                    if (tree.exists() && !tree.removeRecursively())
                        throw core::Exception(QStringLiteral("Cannot remove the previous extraction %1").arg(folder + old));
                }
                if (!QDir().rename(QDir::cleanPath(staging), folder + QStringLiteral("updates/firmwares")))
                    throw core::Exception(QStringLiteral("Cannot move the extracted files to %1updates/firmwares").arg(folder));
            } catch (...) {
                // A half-extracted package must be extracted again next time.
                QDir(staging).removeRecursively();
                QFile::remove(folder + CacheFileName());
                throw;
            }
        }
        return true;
    } catch (const std::exception& e) {
        FLastError = QString::fromUtf8(e.what());
        core::EventLogInfo(core::eg_FWUPGRADE, QStringLiteral("TFirmwarePackage.LoadFile"), FLastError);
        Clear();
        return false;
    }
}

std::int64_t TFirmwarePackage::ExtractionLimit()
{
    return PackageExtractionLimit().load();
}

void TFirmwarePackage::SetExtractionLimit(std::int64_t ABytes)
{
    PackageExtractionLimit().store(ABytes > 0 ? ABytes : DefaultExtractionLimit);
}

bool TFirmwarePackage::CheckCache()
{
    const QString cacheFile = FirmwareExtractionFolder() + CacheFileName();
    core::TXMLSetup setup;
    if (!QFile::exists(cacheFile)) {
        setup.CreateXmlDocument(QStringLiteral("FirmwareCache"), 0);
        setup.SaveToFile(cacheFile, true);
    }
    setup.LoadXMLDocument(cacheFile);
    setup.SetWrite(false);
    std::int64_t oldSize = 0;
    std::int32_t oldAge = 0;
    setup.ReadInt64(setup.StartNode(), QStringLiteral("Size"), oldSize, 0);
    setup.ReadInteger(setup.StartNode(), QStringLiteral("Age"), oldAge, 0);
    std::int64_t size = 0;
    std::int32_t age = -1;
    core::GetFileSizeAndAge(FFileName, size, age);
    const bool changed = size != oldSize || age != oldAge;
    setup.SetWrite(true);
    setup.WriteInt64(setup.StartNode(), QStringLiteral("Size"), size, 0);
    setup.WriteInteger(setup.StartNode(), QStringLiteral("Age"), age, 0);
    setup.SaveToFile(cacheFile, true);
    return changed;
}

std::int32_t TFirmwarePackage::VersionToInteger(const QString& AVersion)
{
    if (AVersion.isEmpty())
        return 0;
    static const QRegularExpression separators(QStringLiteral("[. ]"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QStringList parts = AVersion.split(separators);
    const int n = int(parts.size());
    __int128 sum = 0;
    for (int i = 0; i < n; ++i) {
        const QString& part = parts.at(i);
        if (!decimal.match(part).hasMatch())
            return 0;
        bool ok = false;
        const std::int32_t value = part.toInt(&ok);
        if (!ok)
            return 0;
        if (value == 0)
            continue;
        const int exponent = 2 * (n - 1 - i);
        if (exponent > 18)
            return 0;
        __int128 weight = 1;
        for (int e = 0; e < exponent; ++e)
            weight *= 10;
        sum += weight * value;
    }
    if (sum > std::numeric_limits<std::int32_t>::max() || sum < std::numeric_limits<std::int32_t>::min())
        return 0;
    return std::int32_t(sum);
}

std::vector<TFWDevice*> TFirmwarePackage::FindDevices(const QString& ADeviceType) const
{
    std::vector<TFWDevice*> result;
    for (const auto& device : FDeviceList)
        if (device->DeviceType() == ADeviceType)
            result.push_back(device.get());
    return result;
}

TFWDevice* TFirmwarePackage::FindLatesDevice(const QString& ADeviceType) const
{
    TFWDevice* best = nullptr;
    std::int32_t bestValue = 0;
    for (TFWDevice* device : FindDevices(ADeviceType)) {
        const std::int32_t value = VersionToInteger(device->Version());
        if (best == nullptr || value > bestValue) {
            best = device;
            bestValue = value;
        }
    }
    return best;
}

} // namespace velmora::firmware
