// The libzip reader behind TZipArchive and the safe writing below a folder.
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

#include <sys/stat.h>
#include <zip.h>

namespace velmora::platform::zip {

namespace {

// Reads zip archives with libzip and hands entries out as bytes in memory or as files below a
// folder. Open copies each entry's name into FNames in archive order, so a position in that list
// is also the libzip index the other methods pass on; Close drops handle and list together.
// Lookups turn "\" into "/" first, and failures come back as false with a text in AError.
// ExtractAll joins the pieces: it checks the names, reads with ReadEntry and writes files with
// WriteFileBelow.
QString ZipArchiveErrorText(zip_error_t* AError)
{
    return QString::fromLocal8Bit(zip_error_strerror(AError));
}

} // namespace

QString NormalizeEntryName(const QString& ARelativePath)
{
    QString result = ARelativePath;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

// Works on the normalised form, so "a\..\b" is split like "a/../b" and refused at its second
// segment. Refusing ":" anywhere covers drive letters such as "C:x", at the price of rejecting
// file names that contain a colon.
bool IsSafeRelativePath(const QString& ARelativePath)
{
    QString path = NormalizeEntryName(ARelativePath);
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char(':')))
        return false;
    // Only one trailing separator is dropped: "dir/" becomes "dir" and passes, while "dir//"
    // leaves "dir/", whose last segment is empty and is refused below.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return false;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        for (const QChar character : segment)
            if (character.unicode() < 0x20)
                return false;
    }
    return true;
}

bool WriteFileBelow(const QString& AFolder, const QString& ARelativePath, const QByteArray& AData, QString& AError)
{
    if (!IsSafeRelativePath(ARelativePath) || ARelativePath.endsWith(QLatin1Char('/')) ||
        ARelativePath.endsWith(QLatin1Char('\\'))) {
        AError = QStringLiteral("Unsafe path in archive: %1").arg(ARelativePath);
        return false;
    }
    const QString relative = NormalizeEntryName(ARelativePath);
    const QString root = QDir::cleanPath(AFolder);
    // No step below the folder may be a symbolic link: a link planted there would carry the
    // write elsewhere.
    const QStringList segments = relative.split(QLatin1Char('/'));
    // For "a/b.txt" below "/out" the walk looks at "/out/a" and then "/out/a/b.txt"; "/out" itself
    // may be a link.
    QString walk = root;
    for (int i = 0; i < segments.size(); ++i) {
        walk += QLatin1Char('/') + segments.at(i);
        const QFileInfo info(walk);
        if (info.isSymLink()) {
            AError = QStringLiteral("Path leads through a symbolic link: %1").arg(ARelativePath);
            return false;
        }
        // The last segment is exempt: a file already there is what the save below replaces.
        if (i + 1 < segments.size() && info.exists() && !info.isDir()) {
            AError = QStringLiteral("Cannot create folder %1").arg(walk);
            return false;
        }
    }
    const QString target = root + QLatin1Char('/') + relative;
    const QString folder = QFileInfo(target).path();
    if (!QDir().mkpath(folder)) {
        AError = QStringLiteral("Cannot create folder %1").arg(folder);
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so when open, write or
    // commit fails, the old content of the target stays.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(AData) != AData.size() || !file.commit()) {
        AError = QStringLiteral("Cannot write %1: %2").arg(target, file.errorString());
        return false;
    }
    return true;
}

TZipArchive::~TZipArchive()
{
    Close();
}

bool TZipArchive::Open(const QString& AFileName, QString& AError)
{
    // Closed before anything else, so a failed Open leaves the object closed and without names
    // even if another archive was open before.
    Close();
    int code = 0;
    const QByteArray path = QFile::encodeName(AFileName);
    struct ::zip* archive = zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        AError = QStringLiteral("Cannot open archive %1: %2").arg(AFileName, ZipArchiveErrorText(&error));
        zip_error_fini(&error);
        return false;
    }
    FArchive = archive;
    const zip_int64_t count = zip_get_num_entries(FArchive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(FArchive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        // An entry whose name cannot be had still adds an empty string; skipping it would shift
        // every later index by one.
        FNames << NormalizeEntryName(name != nullptr ? QString::fromUtf8(name) : QString());
    }
    return true;
}

void TZipArchive::Close()
{
    if (FArchive != nullptr)
        zip_discard(FArchive);
    FArchive = nullptr;
    FNames.clear();
}

// The match is case-sensitive, and the first entry wins when a name is stored twice.
std::int64_t TZipArchive::IndexOf(const QString& AName) const
{
    const QString name = NormalizeEntryName(AName);
    const qsizetype index = FNames.indexOf(name);
    return index;
}

bool TZipArchive::Contains(const QString& AName) const
{
    return FArchive != nullptr && !AName.isEmpty() && IndexOf(AName) >= 0 && !AName.endsWith(QLatin1Char('/'));
}

bool TZipArchive::IsSymlinkEntry(std::int64_t AIndex) const
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(FArchive, zip_uint64_t(AIndex), 0, &opsys, &attributes) != 0)
        return false;
    // Unix writers keep the file mode in the upper 16 bits: 0xA1FF0000 shifts to 0xA1FF, whose
    // type bits 0xA000 mean a link. The bits have this meaning only for that system, hence the
    // test of opsys.
    return opsys == ZIP_OPSYS_UNIX && S_ISLNK(mode_t(attributes >> 16));
}

bool TZipArchive::EntrySize(const QString& AName, std::int64_t& ASize, QString& AError) const
{
    ASize = 0;
    const std::int64_t index = FArchive != nullptr ? IndexOf(AName) : -1;
    if (index < 0) {
        AError = QStringLiteral("Entry not found in archive: %1").arg(AName);
        return false;
    }
    if (IsSymlinkEntry(index)) {
        AError = QStringLiteral("Entry is a symbolic link: %1").arg(AName);
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks in valid which fields it filled in, so size counts only with its bit set. The
    // upper limit keeps the cast below from turning negative.
    if (zip_stat_index(FArchive, zip_uint64_t(index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        stat.size > zip_uint64_t(std::numeric_limits<std::int64_t>::max())) {
        AError = QStringLiteral("Cannot read entry %1").arg(AName);
        return false;
    }
    ASize = std::int64_t(stat.size);
    return true;
}

bool TZipArchive::ReadEntry(const QString& AName, QByteArray& AData, QString& AError) const
{
    AData.clear();
    if (FArchive == nullptr) {
        AError = QStringLiteral("No archive is open");
        return false;
    }
    const std::int64_t index = IndexOf(AName);
    if (index < 0) {
        AError = QStringLiteral("Entry not found in archive: %1").arg(AName);
        return false;
    }
    if (IsSymlinkEntry(index)) {
        AError = QStringLiteral("Entry is a symbolic link: %1").arg(AName);
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The limit is 1073741823 bytes, far lower than in EntrySize, because the whole entry goes
    // into one buffer: a larger entry can report its size and still be refused here.
    if (zip_stat_index(FArchive, zip_uint64_t(index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        stat.size > zip_uint64_t(std::numeric_limits<int>::max() / 2)) {
        AError = QStringLiteral("Cannot read entry %1").arg(AName);
        return false;
    }
    zip_file_t* file = zip_fopen_index(FArchive, zip_uint64_t(index), 0);
    if (file == nullptr) {
        AError = QStringLiteral("Cannot read entry %1: %2").arg(AName, ZipArchiveErrorText(zip_get_error(FArchive)));
        return false;
    }
    QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
    zip_int64_t total = 0;
    bool ok = true;
    // zip_fread may deliver less than asked: for 10 bytes, a first read of 6 leaves a request for
    // 4 at offset 6. A result of 0 or less before the full size is a failure. An empty entry skips
    // the loop and goes straight to the probe.
    while (total < zip_int64_t(stat.size)) {
        const zip_int64_t read = zip_fread(file, data.data() + total, zip_uint64_t(zip_int64_t(stat.size) - total));
        if (read <= 0) {
            ok = false;
            break;
        }
        total += read;
    }
    // A read past the announced size finds the end; a damaged entry fails its checksum here.
    char probe = 0;
    if (ok && zip_fread(file, &probe, 1) != 0)
        ok = false;
    if (!ok)
        AError = QStringLiteral("Cannot read entry %1: %2").arg(AName, ZipArchiveErrorText(zip_file_get_error(file)));
    zip_fclose(file);
    if (!ok)
        return false;
    // AData is filled only here, so every failure above leaves it empty.
    AData = std::move(data);
    return true;
}

bool TZipArchive::ExtractAll(const QString& AFolder, QString& AError) const
{
    if (FArchive == nullptr) {
        AError = QStringLiteral("No archive is open");
        return false;
    }
    for (int i = 0; i < FNames.size(); ++i) {
        if (!IsSafeRelativePath(FNames.at(i))) {
            AError = QStringLiteral("Unsafe path in archive: %1").arg(FNames.at(i));
            return false;
        }
        if (IsSymlinkEntry(i)) {
            AError = QStringLiteral("Entry is a symbolic link: %1").arg(FNames.at(i));
            return false;
        }
    }
    // Every entry is read (and its checksum checked) before the first is written, so that a
    // damaged or truncated archive extracts nothing.
    for (const QString& name : FNames) {
        // The bytes are dropped at the end of each turn, so this pass holds one entry at a time;
        // the price is that each file entry is decompressed twice.
        QByteArray data;
        if (!name.endsWith(QLatin1Char('/')) && !ReadEntry(name, data, AError))
            return false;
    }
    for (int i = 0; i < FNames.size(); ++i) {
        const QString& name = FNames.at(i);
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(QDir(AFolder).filePath(name))) {
                AError = QStringLiteral("Cannot create folder %1").arg(name);
                return false;
            }
            continue;
        }
        QByteArray data;
        // A failure in this pass, such as a full disk, returns at once; files written before it
        // stay.
        if (!ReadEntry(name, data, AError) || !WriteFileBelow(AFolder, name, data, AError))
            return false;
    }
    return true;
}

} // namespace velmora::platform::zip
