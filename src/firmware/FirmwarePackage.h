// A firmware package: a zip archive (".vzu") with the manifest "updates.xml" and the firmware
// files of many device types and versions. TFirmwarePackage reads the manifest into one entry per
// item, extracts the entries' files into the process-wide firmware extraction folder (skipped
// while "FirmwareCache.xml" there shows the same package file), and compares version texts.
// Every path the manifest names is checked before anything is written: a name that would leave
// the folder, a missing or symbolic-link entry, or more data than the extraction cap fails the
// load and leaves the previous extraction as it was.
// Threads: one package object is used by one thread at a time; the extraction folder's getter and
// setter are thread-safe.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::firmware {

// The folder every package extracts into, with a trailing "/"; empty until an engine sets it.
QString FirmwareExtractionFolder();
// Stores AFolder with a trailing "/" (empty stays empty).
void SetFirmwareExtractionFolder(const QString& AFolder);
// Whether AFolder is a folder (not a link) of this account closed to every other account; the
// reason when not. A package is extracted only into such a folder.
bool IsPrivateFirmwareFolder(const QString& AFolder, QString& AReason);
// Creates a missing AFolder with its parents, readable by its owner only; an existing one is left
// as it is. False when it cannot be made or is no folder.
bool CreatePrivateFirmwareFolder(const QString& AFolder);

// One file of an item's version: its index in the manifest and its path relative to the
// extraction folder ("updates/firmwares/<id>/<version>/<name>", "/" as the separator).
struct TFWFile {
    std::int32_t FIndex = 0;
    QString FFileName;
};

// One "item" of the manifest: a firmware type with its released version.
class TFWDevice {
public:
    // Fills the entry from one "item" element; only reads.
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    const std::vector<TFWFile>& Files() const { return FFiles; }
    // Relative path of the change log ("updates/firmwares/<id>/<name>"), or empty.
    const QString& ChangeLogFile() const { return FChangeLogFilename; }
    const QString& DeviceType() const { return FDeviceType; }
    const QString& Version() const { return FVersion; }
    const QString& DeviceName() const { return FDeviceName; }

private:
    std::vector<TFWFile> FFiles;
    QString FChangeLogFilename;
    QString FDeviceType;
    QString FVersion;
    QString FDeviceName;
};

class TFirmwarePackage {
public:
    TFirmwarePackage();
    ~TFirmwarePackage();
    TFirmwarePackage(const TFirmwarePackage&) = delete;
    TFirmwarePackage& operator=(const TFirmwarePackage&) = delete;

    // Replaces the content by the package at AFileName and brings the extraction folder up to
    // date. False (logged, package empty, LastError the reason) on any failure; a package that
    // fails keeps the previous extraction as it was.
    bool LoadFile(const QString& AFileName);
    // Why the last LoadFile failed; empty after a success.
    const QString& LastError() const { return FLastError; }

    // The most bytes all the files of one package may unpack to (the entries' announced sizes,
    // which reading never exceeds); a package above it is refused before anything is written.
    static constexpr std::int64_t DefaultExtractionLimit = std::int64_t(1) << 30;
    static std::int64_t ExtractionLimit();
    // ABytes <= 0 restores the default.
    static void SetExtractionLimit(std::int64_t ABytes);
    // Empties the file name and the entries; IsObsolite keeps its value.
    void Clear();
    // Every entry whose id equals ADeviceType (exact, with case), in manifest order.
    std::vector<TFWDevice*> FindDevices(const QString& ADeviceType) const;
    // The found entry with the highest VersionToInteger; the earlier on equal values; nullptr.
    TFWDevice* FindLatesDevice(const QString& ADeviceType) const;
    // Parts split at "." and blanks, each weighing two decimal digits more than the one on its
    // right (1.2.3 gives 10203); 0 for an empty text, a part that is no decimal integer or a sum
    // outside 32 signed bits.
    static std::int32_t VersionToInteger(const QString& AVersion);

    const QString& FileName() const { return FFileName; }
    bool IsObsolite() const { return FIsObsolite; }
    const std::vector<std::unique_ptr<TFWDevice>>& DeviceList() const { return FDeviceList; }

    // "FirmwareCache.xml".
    static QString CacheFileName();

private:
    // True when the package file differs from the one the cache file describes; rewrites it.
    bool CheckCache();

    QString FFileName;
    QString FLastError;
    std::vector<std::unique_ptr<TFWDevice>> FDeviceList;
    bool FIsObsolite = false;
};

} // namespace velmora::firmware
