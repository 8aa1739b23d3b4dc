// What the station's devices remember across program runs: one file per device in the station's
// memory folder, named by the device's serial number, holding its memories as named sections
// (descriptor memory, module EEPROM, chip memory, ...). A file is replaced whole on every save
// (temporary file in the same folder, flushed to disk, renamed over the old one), so a crash
// leaves the old or the new file, never a mix; a file that does not read back (short, foreign,
// wrong checksum) counts as no file, with one warning in the log.
// Threads: any thread; saves and loads of one store are serialised by its own lock.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

// A device's memories by section name.
using TStationMemorySections = std::map<QString, QByteArray>;

class TStationMemoryStore {
public:
    // AFolder is created on the first save.
    explicit TStationMemoryStore(QString AFolder);

    const QString& Folder() const { return FFolder; }
    // Whether ASerial can name a file: letters, digits, '-' and '_', at most 64 of them.
    static bool IsValidSerial(const QString& ASerial);
    // The file of device ASerial (empty for a serial that cannot name one).
    QString FileName(const QString& ASerial) const;

    // What the file of ASerial holds; nullopt without a file, for a damaged one (logged) or an
    // invalid serial.
    std::optional<TStationMemorySections> Load(const QString& ASerial) const;
    // Replaces the file of ASerial; false (logged) when it could not be written.
    bool Save(const QString& ASerial, const TStationMemorySections& ASections);

    // The file format: "VLMSTMEM", format version (32 bits), section count, each section's name
    // (UTF-8) and bytes with their lengths, then the SHA-256 of everything before it; numbers
    // little-endian.
    static QByteArray Encode(const TStationMemorySections& ASections);
    // nullopt with the reason in AError for anything that is not a whole file of this format.
    static std::optional<TStationMemorySections> Decode(const QByteArray& ABytes, QString* AError = nullptr);

private:
    QString FFolder;
    mutable std::mutex FLock;
};

// The memories of one device bound to its file: each section is read from the device when the
// file is written and put back into it when the file is restored. The device's memories tell
// Changed() after every change (their change notices call it), and the file follows at once.
// Threads: Changed() from any thread (the writers'); the sections' functions are called on the
// thread that calls Restore, Write or Changed.
class TStationDeviceMemory {
public:
    TStationDeviceMemory(std::shared_ptr<TStationMemoryStore> AStore, QString ASerial);

    const QString& Serial() const { return FSerial; }
    // A section: ASave answers its bytes now, ARestore takes the bytes the file holds.
    void AddSection(const QString& AName, std::function<QByteArray()> ASave,
                    std::function<void(const QByteArray&)> ARestore);
    // Puts what the file holds into the device's memories (sections the file lacks are left as
    // they are); false without a usable file: the device stays factory-fresh.
    bool Restore();
    // Writes every section to the file now.
    bool Write();
    // A memory of the device changed: the file is written again (not while Restore runs).
    void Changed();

private:
    struct TSection {
        QString Name;
        std::function<QByteArray()> Save;
        std::function<void(const QByteArray&)> Restore;
    };
    std::shared_ptr<TStationMemoryStore> FStore;
    QString FSerial;
    std::vector<TSection> FSections;
    std::recursive_mutex FLock;
    bool FRestoring = false;
};

} // namespace velmora::platform::station
