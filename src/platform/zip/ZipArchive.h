// Reading zip archives through libzip: an index of the entries by their names with "/" as the
// separator (names stored with "\" are found either way), one entry into memory, or every entry
// into a folder. One rule decides which stored names are safe to write below a folder, so that no
// archive writes outside it. Not thread-safe: one archive object is used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

struct zip;

namespace velmora::platform::zip {

// Whether ARelativePath may be written below a folder: not empty, relative (no leading "/" or
// "\", no drive letter or other ":"), and no segment (either separator) that is empty, "." or
// "..". A trailing separator (a folder entry) is allowed.
bool IsSafeRelativePath(const QString& ARelativePath);
// ARelativePath with every "\" turned into "/".
QString NormalizeEntryName(const QString& ARelativePath);

class TZipArchive {
public:
    TZipArchive() = default;
    ~TZipArchive();
    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    // Opens AFileName for reading; false with AError when it is missing or not a zip archive.
    bool Open(const QString& AFileName, QString& AError);
    void Close();
    bool IsOpen() const { return FArchive != nullptr; }

    // The stored names, normalised, in archive order.
    const QStringList& EntryNames() const { return FNames; }
    // Whether a file entry of that name (either separator) exists.
    bool Contains(const QString& AName) const;
    // The entry's bytes. False with AError when there is no such entry, when it is a symbolic
    // link, or when it cannot be read (a damaged archive or a wrong checksum).
    bool ReadEntry(const QString& AName, QByteArray& AData, QString& AError) const;
    // The size the entry announces (ReadEntry never gives more). False with AError when there is
    // no such entry or it is a symbolic link.
    bool EntrySize(const QString& AName, std::int64_t& ASize, QString& AError) const;
    // Writes every entry below AFolder with its stored path, replacing existing files and making
    // the folders. Every name and every entry's data is checked first: an unsafe path, a symbolic
    // link or a damaged entry fails the whole call before anything is written. False with AError
    // on the first failure.
    bool ExtractAll(const QString& AFolder, QString& AError) const;

private:
    // -1 when absent.
    std::int64_t IndexOf(const QString& AName) const;
    bool IsSymlinkEntry(std::int64_t AIndex) const;

    struct ::zip* FArchive = nullptr;
    QStringList FNames;
};

// Writes AData to AFolder + "/" + ARelativePath (checked with IsSafeRelativePath), making the
// missing folders and replacing an existing file atomically. A path that leads through a
// symbolic link below AFolder is refused. False with AError.
bool WriteFileBelow(const QString& AFolder, const QString& ARelativePath, const QByteArray& AData, QString& AError);

} // namespace velmora::platform::zip
