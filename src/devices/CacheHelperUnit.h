// A size-limited cache of byte blocks by text key that forgets the entries stored first, and its
// file. The amplifier bus keeps the EEPROM images of plug-in modules here between connects.
// Threads: every operation except GetNoOfDataItems and GetKey holds the cache's lock.
#pragma once

#include "core/runtime/DateTime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace velmora::devices {

class TStringHashTable;

// One cached block: when it was stored (local time) and its bytes.
struct TCacheRecord {
    core::TDateTime TimeStamp = 0;
    std::uint32_t Size = 0;
    QByteArray Data;
};

// The file's signature: these 38 characters in UTF-16LE, 76 bytes.
inline const QString CacheFileSignature = QStringLiteral("{A1996A3F-6D8F-4131-ADC4-C0E53641BBFF}");

class TCacheHelper {
public:
    // At most ASize entries (1 when ASize is below 1), in a table with as many buckets.
    explicit TCacheHelper(std::int32_t ASize);
    ~TCacheHelper();
    TCacheHelper(const TCacheHelper&) = delete;
    TCacheHelper& operator=(const TCacheHelper&) = delete;

    std::int32_t Size() const { return FSize; }

    // Stores a copy of AData under AKey with the time stamp now (an older entry of the key goes
    // first), then drops the oldest entries while there are more than Size.
    void SetData(const QString& AKey, const QByteArray& AData);
    // A copy of the bytes of AKey; false (and empty) when the key is not cached. Reading does not
    // change the time stamp.
    bool GetData(const QString& AKey, QByteArray& AData);
    // The time stamp of AKey; false when it is not cached.
    bool GetTimeStamp(const QString& AKey, core::TDateTime& ATimeStamp);
    void RemoveData(const QString& AKey);
    void Clear();

    // No lock: for a caller that holds no competing writer.
    std::int32_t GetNoOfDataItems() const;
    // The key at element position AIndex; empty when there is none.
    QString GetKey(std::int32_t AIndex) const;

    // Writes the signature, the count and every entry in element order; false when the file
    // cannot be created or a write fails, and the file as it was stays then (the new one is
    // written beside it and takes its place only when complete).
    bool Save(const QString& AFileName);
    // Replaces the entries by the file's. A missing file gives an empty cache and true, as does a
    // file with another signature. A file cut short or with a length that does not fit (an entry
    // count, key length or data size beyond the bytes left, an odd or negative key length) stops
    // the reading there: the entries read so far stay and the answer is false.
    bool Load(const QString& AFileName);

    // The source of time stamps (local time); the clock of the system unless a test sets one.
    void SetTimeSource(std::function<core::TDateTime()> ANow);

private:
    void ClearLocked();
    void RemoveLocked(const QString& AKey);
    void AddLocked(const QString& AKey, std::unique_ptr<TCacheRecord> ARecord);
    void EnforceSize();

    std::int32_t FSize;
    std::unique_ptr<TStringHashTable> FCacheTable;
    std::mutex FSync;
    std::map<const TCacheRecord*, std::unique_ptr<TCacheRecord>> FRecords; // what the table's data points to
    std::function<core::TDateTime()> FNow;
};

} // namespace velmora::devices
