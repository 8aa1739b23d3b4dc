// The station's memory folder: the device files' format, their atomic replacement and the
// binding of a device's memories to its file.
#include "platform/station/StationMemoryStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cstdint>

namespace velmora::platform::station {

namespace {

// Turns a device's named sections into one checksummed byte block and back, and keeps that block
// in a file per device. At start, Restore has the store Load and Decode the file, then hands each
// section its bytes. After a change, Changed calls Write, which collects the current bytes of the
// sections and passes them to Save, which encodes them and replaces the file. The device's lock is
// taken before the store's, and the store's lock is not held while section functions run.
Q_LOGGING_CATEGORY(StationMemoryLog, "velmora.platform.station", QtWarningMsg)

constexpr char StationMemoryMagic[] = "VLMSTMEM";
// Leaves out the literal's closing zero, which is not part of the file.
constexpr qsizetype StationMemoryMagicSize = 8;
constexpr std::uint32_t StationMemoryFormatVersion = 1;
constexpr qsizetype StationMemoryHashSize = 32;
// Far above any device's memory; a length beyond it is damage, not data.
constexpr std::uint32_t StationMemoryMaxSection = 16u * 1024u * 1024u;

// Appends the low byte first whatever the machine's byte order: 0x00000120 becomes 20 01 00 00.
void StationMemoryPut32(QByteArray& ABytes, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        ABytes.append(static_cast<char>(AValue >> (8 * i)));
}

// Reads a little-endian 32-bit number at APos and moves past it; false past the end.
bool StationMemoryTake32(const QByteArray& ABytes, qsizetype& APos, qsizetype AEnd, std::uint32_t& AValue)
{
    // Compares what is left instead of computing APos + 4, and leaves APos and AValue untouched on
    // failure.
    if (AEnd - APos < 4)
        return false;
    AValue = 0;
    // The cast to an unsigned byte matters: where char is signed, 0xF0 would widen to a negative
    // number and set all the higher bits.
    for (int i = 0; i < 4; ++i)
        AValue |= std::uint32_t(static_cast<std::uint8_t>(ABytes[APos + i])) << (8 * i);
    APos += 4;
    return true;
}

} // namespace

TStationMemoryStore::TStationMemoryStore(QString AFolder) : FFolder(std::move(AFolder)) {}

// Dots and path separators are refused, so a serial can't lead out of the folder. Letters outside
// ASCII fail too.
bool TStationMemoryStore::IsValidSerial(const QString& ASerial)
{
    if (ASerial.isEmpty() || ASerial.size() > 64)
        return false;
    for (const QChar c : ASerial) {
        const bool plain = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                           || c == QLatin1Char('_');
        if (!plain)
            return false;
    }
    return true;
}

QString TStationMemoryStore::FileName(const QString& ASerial) const
{
    if (!IsValidSerial(ASerial))
        return QString();
    return QDir(FFolder).filePath(ASerial + QStringLiteral(".memory"));
}

// The map iterates in name order, so equal sections give equal bytes, which Save's comparison with
// the existing file relies on. No sections give 8 + 4 + 4 + 32 = 48 bytes; a section "A" of 3
// bytes adds 4 + 1 + 4 + 3 = 12.
QByteArray TStationMemoryStore::Encode(const TStationMemorySections& ASections)
{
    QByteArray bytes(StationMemoryMagic, StationMemoryMagicSize);
    StationMemoryPut32(bytes, StationMemoryFormatVersion);
    StationMemoryPut32(bytes, std::uint32_t(ASections.size()));
    for (const auto& [name, data] : ASections) {
        const QByteArray utf8 = name.toUtf8();
        StationMemoryPut32(bytes, std::uint32_t(utf8.size()));
        bytes.append(utf8);
        StationMemoryPut32(bytes, std::uint32_t(data.size()));
        bytes.append(data);
    }
    // The hash is computed before append changes the array, so it covers the header and all
    // sections but not itself.
    bytes.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return bytes;
}

std::optional<TStationMemorySections> TStationMemoryStore::Decode(const QByteArray& ABytes, QString* AError)
{
    const auto fail = [AError](const char* AReason) {
        if (AError)
            *AError = QString::fromLatin1(AReason);
        return std::optional<TStationMemorySections>();
    };
    // At least 48 bytes: magic, version, count and hash. This is why the reads of version and
    // count below need no check of their result.
    if (ABytes.size() < StationMemoryMagicSize + 8 + StationMemoryHashSize)
        return fail("too short");
    if (!ABytes.startsWith(QByteArray(StationMemoryMagic, StationMemoryMagicSize)))
        return fail("not a device memory file");
    // Sections end here; reads are bounded by this position so that the hash is never taken for
    // section data.
    const qsizetype end = ABytes.size() - StationMemoryHashSize;
    if (QCryptographicHash::hash(ABytes.left(end), QCryptographicHash::Sha256) != ABytes.mid(end))
        return fail("checksum mismatch");
    qsizetype pos = StationMemoryMagicSize;
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    StationMemoryTake32(ABytes, pos, end, version);
    StationMemoryTake32(ABytes, pos, end, count);
    if (version != StationMemoryFormatVersion)
        return fail("unknown format version");
    TStationMemorySections sections;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t nameSize = 0;
        // The length must be read before it is compared; the last test keeps mid from silently
        // returning fewer bytes than announced.
        if (!StationMemoryTake32(ABytes, pos, end, nameSize) || nameSize > StationMemoryMaxSection || end - pos < nameSize)
            return fail("section name cut short");
        const QString name = QString::fromUtf8(ABytes.mid(pos, nameSize));
        pos += nameSize;
        std::uint32_t dataSize = 0;
        if (!StationMemoryTake32(ABytes, pos, end, dataSize) || dataSize > StationMemoryMaxSection || end - pos < dataSize)
            return fail("section data cut short");
        // If a name occurs twice, the later section wins.
        sections[name] = ABytes.mid(pos, dataSize);
        pos += dataSize;
    }
    if (pos != end)
        return fail("bytes after the last section");
    return sections;
}

std::optional<TStationMemorySections> TStationMemoryStore::Load(const QString& ASerial) const
{
    const QString fileName = FileName(ASerial);
    if (fileName.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(FLock);
    QFile file(fileName);
    // No file is the normal case for a new device, so it passes without a warning.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(StationMemoryLog, "Device memory file %s cannot be read (%s); the device starts factory-fresh.",
                  qPrintable(fileName), qPrintable(file.errorString()));
        return std::nullopt;
    }
    QString error;
    std::optional<TStationMemorySections> sections = Decode(file.readAll(), &error);
    if (!sections)
        qCWarning(StationMemoryLog, "Device memory file %s is damaged (%s); the device starts factory-fresh.",
                  qPrintable(fileName), qPrintable(error));
    return sections;
}

bool TStationMemoryStore::Save(const QString& ASerial, const TStationMemorySections& ASections)
{
    const QString fileName = FileName(ASerial);
    if (fileName.isEmpty()) {
        qCWarning(StationMemoryLog, "Device serial number \"%s\" cannot name a memory file.", qPrintable(ASerial));
        return false;
    }
    // Encoded before the lock is taken, so other devices wait only for the disk work.
    const QByteArray bytes = Encode(ASections);
    std::lock_guard<std::mutex> lock(FLock);
    if (!QDir().mkpath(FFolder)) {
        qCWarning(StationMemoryLog, "Station memory folder %s cannot be created.", qPrintable(FFolder));
        return false;
    }
    // A file that already holds these bytes stays as it is: the devices save their memories as
    // the station starts, mostly unchanged, and each commit waits for the disk.
    {
        // The inner scope closes this handle before the replacement; on Windows an open target can
        // block the rename. Comparing sizes first spares reading a file that differs in length.
        QFile current(fileName);
        if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size() && current.readAll() == bytes)
            return true;
    }
    // QSaveFile writes a temporary file beside the target, flushes it to disk and renames it over
    // the old file on commit: a reader or a crash sees the old file or the new one, whole.
    QSaveFile file(fileName);
    // The first failing step skips the rest. Without a commit QSaveFile discards its temporary
    // file, and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(StationMemoryLog, "Device memory file %s cannot be written (%s).", qPrintable(fileName),
                  qPrintable(file.errorString()));
        return false;
    }
    return true;
}

TStationDeviceMemory::TStationDeviceMemory(std::shared_ptr<TStationMemoryStore> AStore, QString ASerial)
    : FStore(std::move(AStore)), FSerial(std::move(ASerial))
{
}

// Sections are restored in the order they were added; one added after Restore gets nothing from
// the file until Restore runs again.
void TStationDeviceMemory::AddSection(const QString& AName, std::function<QByteArray()> ASave,
                                      std::function<void(const QByteArray&)> ARestore)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    FSections.push_back({AName, std::move(ASave), std::move(ARestore)});
}

bool TStationDeviceMemory::Restore()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FStore)
        return false;
    const std::optional<TStationMemorySections> sections = FStore->Load(FSerial);
    if (!sections)
        return false;
    // Putting a section back can trigger its change notice, which re-enters Changed on this
    // thread; hence the recursive lock. Without the flag, the first restored section would rewrite
    // the file while later sections still hold their factory contents.
    FRestoring = true;
    for (const TSection& section : FSections) {
        const auto it = sections->find(section.Name);
        if (it != sections->end() && section.Restore)
            section.Restore(it->second);
    }
    FRestoring = false;
    return true;
}

// The file is replaced whole, so a section without a Save function drops out of it.
bool TStationDeviceMemory::Write()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FStore)
        return false;
    TStationMemorySections sections;
    for (const TSection& section : FSections)
        if (section.Save)
            sections[section.Name] = section.Save();
    return FStore->Save(FSerial, sections);
}

// A notice from another thread waits here until Restore has finished, then finds the flag cleared
// and writes. Write's result is not passed on to the notifier.
void TStationDeviceMemory::Changed()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FRestoring)
        Write();
}

} // namespace velmora::platform::station
