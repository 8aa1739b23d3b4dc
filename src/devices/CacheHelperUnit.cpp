// The byte-block cache, its size limit and its file.
#include "devices/CacheHelperUnit.h"

#include "devices/HashTableUnit.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velmora::devices {

namespace {

constexpr qsizetype SignatureBytes = 76;

void AppendUInt32(QByteArray& AOut, std::uint32_t AValue)
{
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(AValue >> (8 * i)));
    AOut.append(bytes, 4);
}

void AppendUtf16(QByteArray& AOut, const QString& AText)
{
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        AOut.append(static_cast<char>(u & 0xFF));
        AOut.append(static_cast<char>(u >> 8));
    }
}

QString ReadUtf16(const char* ASource, qsizetype ABytes)
{
    QString result;
    result.reserve(ABytes / 2);
    const auto* p = reinterpret_cast<const std::uint8_t*>(ASource);
    for (qsizetype i = 0; i + 1 < ABytes; i += 2)
        result.append(QChar(static_cast<char16_t>(p[i] | (p[i + 1] << 8))));
    return result;
}

// Reads little-endian values from a byte block and tells how many bytes are left.
class TReader {
public:
    explicit TReader(const QByteArray& ABytes) : FBytes(ABytes) {}
    qsizetype Left() const { return FBytes.size() - FPos; }
    const char* Take(qsizetype ACount)
    {
        const char* p = FBytes.constData() + FPos;
        FPos += ACount;
        return p;
    }
    std::uint32_t UInt32()
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(Take(4));
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
               | (std::uint32_t(p[3]) << 24);
    }

private:
    const QByteArray& FBytes;
    qsizetype FPos = 0;
};

} // namespace

TCacheHelper::TCacheHelper(std::int32_t ASize)
    : FSize(std::max<std::int32_t>(ASize, 1)),
      FCacheTable(std::make_unique<TStringHashTable>(static_cast<std::uint32_t>(FSize))),
      FNow([]() { return core::Now(); })
{
}

TCacheHelper::~TCacheHelper() { Clear(); }

void TCacheHelper::SetTimeSource(std::function<core::TDateTime()> ANow)
{
    std::lock_guard<std::mutex> lock(FSync);
    FNow = ANow ? std::move(ANow) : std::function<core::TDateTime()>([]() { return core::Now(); });
}

void TCacheHelper::AddLocked(const QString& AKey, std::unique_ptr<TCacheRecord> ARecord)
{
    TCacheRecord* record = ARecord.get();
    FRecords.emplace(record, std::move(ARecord));
    FCacheTable->Add(AKey, record);
}

void TCacheHelper::RemoveLocked(const QString& AKey)
{
    auto* record = static_cast<TCacheRecord*>(FCacheTable->GetData(AKey));
    if (!FCacheTable->Delete(AKey))
        return;
    FRecords.erase(record);
}

void TCacheHelper::ClearLocked()
{
    for (std::int32_t i = FCacheTable->GetKeysCount() - 1; i >= 0; --i)
        if (const PElem elem = FCacheTable->GetElementByIndex(i))
            RemoveLocked(QString(elem->Key));
}

void TCacheHelper::EnforceSize()
{
    if (FCacheTable->GetKeysCount() <= FSize)
        return;
    // One removal at a time takes the entry with the smallest time stamp, the first in element
    // order among equals, and removes the first element of its key (a loaded file may repeat a
    // key). A stamp not below the largest double (infinite or not a number, from a damaged file)
    // is never taken; when only such entries are left the first element goes. Removing leaves the
    // others in their order, so the choices are worked out on the element list with a heap and
    // carried out in one pass at the end.
    const std::vector<PElem> elems = FCacheTable->GetElements();
    const auto stampOf = [&elems](std::size_t AIndex) {
        return static_cast<const TCacheRecord*>(elems[AIndex]->Data)->TimeStamp;
    };
    // The positions of each key in element order, and how many of them went.
    struct TKeyPositions {
        std::vector<std::size_t> Positions;
        std::size_t Removed = 0;
    };
    QHash<QString, TKeyPositions> byKey;
    byKey.reserve(static_cast<qsizetype>(elems.size()));
    using TCandidate = std::pair<double, std::size_t>;
    std::vector<TCandidate> candidates;
    candidates.reserve(elems.size());
    for (std::size_t i = 0; i < elems.size(); ++i) {
        byKey[elems[i]->Key].Positions.push_back(i);
        if (stampOf(i) < std::numeric_limits<double>::max())
            candidates.emplace_back(stampOf(i), i);
    }
    // A min-heap on (stamp, position): no stamp in it is not a number.
    const std::greater<TCandidate> later;
    std::make_heap(candidates.begin(), candidates.end(), later);

    std::vector<bool> removed(elems.size(), false);
    std::size_t firstLeft = 0;
    std::size_t left = elems.size();
    while (left > static_cast<std::size_t>(FSize)) {
        while (!candidates.empty() && removed[candidates.front().second]) {
            std::pop_heap(candidates.begin(), candidates.end(), later);
            candidates.pop_back();
        }
        while (removed[firstLeft])
            ++firstLeft;
        const std::size_t victim = candidates.empty() ? firstLeft : candidates.front().second;
        TKeyPositions& same = byKey[elems[victim]->Key];
        removed[same.Positions[same.Removed++]] = true;
        --left;
    }

    std::unordered_set<const TElem*> going;
    for (std::size_t i = 0; i < elems.size(); ++i)
        if (removed[i]) {
            going.insert(elems[i]);
            FRecords.erase(static_cast<const TCacheRecord*>(elems[i]->Data));
        }
    FCacheTable->DeleteElements([&going](const TElem& AElem) { return going.count(&AElem) != 0; });
}

void TCacheHelper::SetData(const QString& AKey, const QByteArray& AData)
{
    std::lock_guard<std::mutex> lock(FSync);
    if (FCacheTable->Exists(AKey))
        RemoveLocked(AKey);
    auto record = std::make_unique<TCacheRecord>();
    record->TimeStamp = FNow();
    record->Size = static_cast<std::uint32_t>(AData.size());
    record->Data = QByteArray(AData.constData(), AData.size()); // a copy of its own
    AddLocked(AKey, std::move(record));
    EnforceSize();
}

bool TCacheHelper::GetData(const QString& AKey, QByteArray& AData)
{
    std::lock_guard<std::mutex> lock(FSync);
    AData.clear();
    const auto* record = static_cast<const TCacheRecord*>(FCacheTable->GetData(AKey));
    if (!record)
        return false;
    AData = QByteArray(record->Data.constData(), record->Data.size());
    return true;
}

bool TCacheHelper::GetTimeStamp(const QString& AKey, core::TDateTime& ATimeStamp)
{
    std::lock_guard<std::mutex> lock(FSync);
    const auto* record = static_cast<const TCacheRecord*>(FCacheTable->GetData(AKey));
    if (!record)
        return false;
    ATimeStamp = record->TimeStamp;
    return true;
}

void TCacheHelper::RemoveData(const QString& AKey)
{
    std::lock_guard<std::mutex> lock(FSync);
    RemoveLocked(AKey);
}

void TCacheHelper::Clear()
{
    std::lock_guard<std::mutex> lock(FSync);
    ClearLocked();
}

std::int32_t TCacheHelper::GetNoOfDataItems() const { return FCacheTable->GetKeysCount(); }

QString TCacheHelper::GetKey(std::int32_t AIndex) const
{
    const PElem elem = FCacheTable->GetElementByIndex(AIndex);
    return elem ? elem->Key : QString();
}

bool TCacheHelper::Save(const QString& AFileName)
{
    std::lock_guard<std::mutex> lock(FSync);
    QByteArray bytes;
    AppendUtf16(bytes, CacheFileSignature);
    const std::int32_t count = FCacheTable->GetKeysCount();
    AppendUInt32(bytes, static_cast<std::uint32_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const PElem elem = FCacheTable->GetElementByIndex(i);
        const auto* record = static_cast<const TCacheRecord*>(elem->Data);
        AppendUInt32(bytes, static_cast<std::uint32_t>(elem->Key.size() * 2));
        AppendUtf16(bytes, elem->Key);
        std::uint64_t stamp = 0;
        std::memcpy(&stamp, &record->TimeStamp, 8);
        AppendUInt32(bytes, static_cast<std::uint32_t>(stamp));
        AppendUInt32(bytes, static_cast<std::uint32_t>(stamp >> 32));
        AppendUInt32(bytes, record->Size);
        bytes.append(record->Data);
    }
    // Written beside the file and renamed over it only when complete: a failed write or a crash
    // leaves the previous file, never a cut one.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Flushed first: commit does not notice when flushing the buffered bytes fails.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false; // the unfinished file is discarded
    return file.commit();
}

bool TCacheHelper::Load(const QString& AFileName)
{
    std::lock_guard<std::mutex> lock(FSync);
    ClearLocked();
    if (!QFile::exists(AFileName))
        return true;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    TReader reader(bytes);
    if (reader.Left() < SignatureBytes)
        return false;
    if (ReadUtf16(reader.Take(SignatureBytes), SignatureBytes) != CacheFileSignature)
        return true;

    // Every length is checked against the bytes left: the file may have been cut short or
    // garbled, and a length taken on trust would read beyond it.
    bool ok = reader.Left() >= 4;
    const std::int32_t count = ok ? static_cast<std::int32_t>(reader.UInt32()) : 0;
    ok = ok && count >= 0;
    for (std::int32_t i = 0; ok && i < count; ++i) {
        if (reader.Left() < 4) {
            ok = false;
            break;
        }
        const auto keyBytes = static_cast<std::int32_t>(reader.UInt32());
        if (keyBytes < 0 || keyBytes % 2 != 0 || reader.Left() < qsizetype(keyBytes) + 12) {
            ok = false;
            break;
        }
        const QString key = ReadUtf16(reader.Take(keyBytes), keyBytes);
        std::uint64_t stamp = reader.UInt32();
        stamp |= std::uint64_t(reader.UInt32()) << 32;
        const std::uint32_t size = reader.UInt32();
        if (qsizetype(size) > reader.Left()) {
            ok = false;
            break;
        }
        auto record = std::make_unique<TCacheRecord>();
        std::memcpy(&record->TimeStamp, &stamp, 8);
        record->Size = size;
        record->Data = QByteArray(reader.Take(size), static_cast<qsizetype>(size));
        AddLocked(key, std::move(record));
    }
    EnforceSize();
    return ok;
}

} // namespace velmora::devices
