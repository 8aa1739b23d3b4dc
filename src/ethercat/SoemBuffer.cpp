// The per-slave sample ring and output queue of the EtherCAT master.
#include "ethercat/SoemBuffer.h"

#include "core/logs/MKDebugUnit.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace velmora::ethercat {

namespace {

constexpr std::int64_t SbIndexSpan = std::int64_t(1) << 32;
constexpr int SbQueueLimit = 100000;

std::uint32_t SbIndex32(std::int64_t AValue) { return static_cast<std::uint32_t>(AValue & 0xFFFFFFFF); }

int SbWrap(std::int64_t APosition, int ASize)
{
    std::int64_t p = APosition % ASize;
    if (p < 0)
        p += ASize;
    return static_cast<int>(p);
}

int SbRoundHalfEven(double AValue) { return static_cast<int>(std::nearbyint(AValue)); }

} // namespace

// ---- the missing indexes -------------------------------------------------------------------------

void TSoemMissingIndexes::Clear()
{
    FList.clear();
    FRemoved.clear();
    FHead = 0;
    FCount = 0;
}

void TSoemMissingIndexes::Reserve(std::size_t ACount)
{
    FList.reserve(ACount);
    FRemoved.reserve(ACount);
}

void TSoemMissingIndexes::Add(std::uint32_t AIdx)
{
    if (FCount == 0)
        Clear();
    FList.push_back(AIdx);
    FRemoved.push_back(0);
    ++FCount;
}

std::size_t TSoemMissingIndexes::Find(std::uint32_t AIdx) const
{
    if (FCount == 0)
        return FList.size();
    // Distances from the oldest entry rise along the list.
    const std::uint32_t oldest = FList[FHead];
    const auto first = FList.begin() + static_cast<std::ptrdiff_t>(FHead);
    const auto it = std::lower_bound(first, FList.end(), static_cast<std::uint32_t>(AIdx - oldest),
                                     [oldest](std::uint32_t AEntry, std::uint32_t ADistance) {
                                         return static_cast<std::uint32_t>(AEntry - oldest) < ADistance;
                                     });
    if (it == FList.end() || *it != AIdx)
        return FList.size();
    const auto at = static_cast<std::size_t>(it - FList.begin());
    return FRemoved[at] == 0 ? at : FList.size();
}

bool TSoemMissingIndexes::Contains(std::uint32_t AIdx) const { return Find(AIdx) != FList.size(); }

bool TSoemMissingIndexes::Remove(std::uint32_t AIdx)
{
    const std::size_t at = Find(AIdx);
    if (at == FList.size())
        return false;
    FRemoved[at] = 1;
    --FCount;
    if (at == FHead)
        DropRemovedFront();
    return true;
}

void TSoemMissingIndexes::DropRemovedFront()
{
    if (FCount == 0) {
        Clear();
        return;
    }
    while (FRemoved[FHead] != 0)
        ++FHead;
    // The marked front goes once it is half the list: each removal pays for one entry moved.
    if (FHead >= 64 && FHead * 2 >= FList.size()) {
        FList.erase(FList.begin(), FList.begin() + static_cast<std::ptrdiff_t>(FHead));
        FRemoved.erase(FRemoved.begin(), FRemoved.begin() + static_cast<std::ptrdiff_t>(FHead));
        FHead = 0;
    }
}

std::vector<std::uint32_t> TSoemMissingIndexes::ToVector() const
{
    std::vector<std::uint32_t> result;
    result.reserve(FCount);
    for (std::size_t i = FHead; i < FList.size(); ++i)
        if (FRemoved[i] == 0)
            result.push_back(FList[i]);
    return result;
}

void TSoemMissingIndexes::AssignFrom(const TSoemMissingIndexes& AOther)
{
    if (this == &AOther)
        return;
    Clear();
    for (std::size_t i = AOther.FHead; i < AOther.FList.size(); ++i)
        if (AOther.FRemoved[i] == 0)
            Add(AOther.FList[i]);
}

// ---- the sample ring ---------------------------------------------------------------------------

TSoemBuffer::TSoemBuffer() = default;
TSoemBuffer::~TSoemBuffer() = default;

void TSoemBuffer::ReserveMem(int ASize)
{
    // Not cleared: a reader takes only what the writer put there (a given-up slice is written as
    // zeros), and clearing the ring (twenty seconds of samples of every module, at each start of an
    // acquisition) touched every page of it.
    Mem = ASize > 0 ? std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(ASize)) : nullptr;
    Size = ASize > 0 ? ASize : 0;
}

void TSoemBuffer::FreeMem()
{
    Mem.reset();
    Size = 0;
}

void TSoemBuffer::Reset()
{
    WritePos = 0;
    WriteCheckedPos.store(0);
    ReadPos.store(0);
    WriteIdx = -1;
    WriteCheckedIdx = -1;
    MissingIdxList.Clear();
    MissingSendIdxList.Clear();
    // Room for one second of missing indexes, so that a gap does not allocate on the cyclic thread.
    MissingIdxList.Reserve(static_cast<std::size_t>(std::max(SampleRate, 0)));
    MissingSendIdxList.Reserve(static_cast<std::size_t>(std::max(SampleRate, 0)));
    FUpdateCnt = 0;
    FLostSamples.store(0);
    FRetransmittedSamples.store(0);
    FTotalSamples.store(0);
    ForceRetransmitedCounter = 0;
    ForceRetransmitedMax = 0;
    FForceUpdate = false;
    FSliceDropped = false;
    FZeroItem.assign(static_cast<std::size_t>(std::max(DataSize, 0)), 0);
}

void TSoemBuffer::CopyIn(int APosition, const void* AData, int ALength)
{
    const int first = std::min(ALength, Size - APosition);
    std::memcpy(Mem.get() + APosition, AData, static_cast<std::size_t>(first));
    if (first < ALength)
        std::memcpy(Mem.get(), static_cast<const std::uint8_t*>(AData) + first, static_cast<std::size_t>(ALength - first));
}

bool TSoemBuffer::IsMissing(std::uint32_t AIdx) const { return MissingIdxList.Contains(AIdx); }

bool TSoemBuffer::RemoveMissing(std::uint32_t AIdx) { return MissingIdxList.Remove(AIdx); }

void TSoemBuffer::AdvanceChecked()
{
    WriteCheckedPos.store(SbWrap(std::int64_t(WriteCheckedPos.load(std::memory_order_relaxed)) + SliceSize, Size),
                          std::memory_order_release);
}

void TSoemBuffer::WriteSample(const void* AData, int AOffset, bool& ALostMsg, std::int64_t AIdx)
{
    ALostMsg = false;
    if (!Mem || DataSize <= 0 || SliceSize < DataSize || SliceSize >= Size || AOffset < 0 || AOffset + DataSize > SliceSize)
        return;
    if (AOffset == 0)
        FSliceDropped = false;
    const bool completes = AOffset + DataSize == SliceSize;
    const bool indexed = AIdx >= 0;
    const std::int64_t idx = indexed ? std::int64_t(SbIndex32(AIdx)) : AIdx;
    std::int64_t gap = 0;
    std::int64_t newest = 0;
    if (indexed) {
        if (WriteIdx == -1) {
            WriteIdx = idx - 1;
            WriteCheckedIdx = idx - 1;
        }
        newest = WriteIdx < WriteCheckedIdx ? WriteIdx + SbIndexSpan : WriteIdx;
        const std::int64_t current = idx < WriteCheckedIdx ? idx + SbIndexSpan : idx;
        gap = std::clamp<std::int64_t>(current - newest - 1, -2147483647, 2147483647);
        if (std::llabs(gap) > SampleRate && !FGivingUp)
            return; // further than one second of samples from the newest slice
        if (std::llabs(gap) * SliceSize >= Size) {
            // The slice's place would lie a whole ring or more away: it cannot be kept.
            if (gap > 0 && completes)
                FLostSamples.fetch_add(1);
            return;
        }
    }
    if (gap < 0) {
        // A late slice has a place only while it is still missing; a duplicate changes nothing.
        if (!IsMissing(SbIndex32(idx)))
            return;
    } else {
        // A new slice must end before the bytes the reader has not taken (one byte stays free, so
        // that a full ring never reads as empty).
        const int checked = WriteCheckedPos.load(std::memory_order_relaxed);
        const int own = SbWrap(std::int64_t(WritePos) - checked, Size);
        int free = ReadPos.load(std::memory_order_acquire) - checked;
        if (free <= 0)
            free += Size;
        if (FSliceDropped || std::int64_t(own) + (gap + 1) * SliceSize >= free) {
            FSliceDropped = true;
            if (completes) {
                FSliceDropped = false;
                FLostSamples.fetch_add(1);
            }
            return;
        }
    }

    const int position = SbWrap(std::int64_t(WritePos) + AOffset + gap * SliceSize, Size);
    CopyIn(position, AData, DataSize);
    const int end = SbWrap(std::int64_t(position) + DataSize, Size);
    if (!completes)
        return;

    const std::int64_t perSlice = SliceSize / DataSize;
    if (gap == 0) {
        if (WritePos == WriteCheckedPos.load(std::memory_order_relaxed)) {
            WriteCheckedIdx = indexed ? idx : WriteCheckedIdx;
            WriteCheckedPos.store(end, std::memory_order_release);
        }
        WritePos = end;
        WriteIdx = indexed ? idx : WriteIdx;
        FTotalSamples.fetch_add(perSlice);
    } else if (gap > 0) {
        for (std::int64_t i = 1; i <= gap; ++i)
            MissingIdxList.Add(SbIndex32(newest + i));
        FForceUpdate = true;
        WritePos = end;
        WriteIdx = idx;
        FTotalSamples.fetch_add(perSlice);
    } else {
        if (!RemoveMissing(SbIndex32(idx)))
            return;
        // The slices behind it were counted when they came; only the late one is new.
        FTotalSamples.fetch_add(perSlice);
        FRetransmittedSamples.fetch_add(1);
        for (std::int64_t i = 0; i < -gap; ++i) {
            const std::uint32_t next = SbIndex32(WriteCheckedIdx + 1);
            if (IsMissing(next))
                return;
            WriteCheckedIdx = next;
            AdvanceChecked();
        }
    }
    if (!indexed)
        return;

    // Give the oldest missing slice up once it is older than half a second of samples, or older
    // than half the ring holds (a hole kept open longer would stall the writer for want of room).
    const std::int64_t span = (WriteIdx < WriteCheckedIdx ? WriteIdx + SbIndexSpan : WriteIdx) - WriteCheckedIdx;
    const std::int64_t limit = std::min<std::int64_t>(SbRoundHalfEven(SampleRate / 2.0), (Size / SliceSize) / 2);
    if (span > limit) {
        if (FZeroItem.size() != static_cast<std::size_t>(DataSize))
            FZeroItem.assign(static_cast<std::size_t>(DataSize), 0);
        const std::int64_t hole = SbIndex32(WriteCheckedIdx + 1);
        bool inner = false;
        // The hole may lie further back than one second: its place is still inside the ring.
        FGivingUp = true;
        for (int offset = 0; offset < SliceSize; offset += DataSize)
            WriteSample(FZeroItem.data(), offset, inner, hole);
        FGivingUp = false;
        ALostMsg = true;
        FLostSamples.fetch_add(1);
    }
}

int TSoemBuffer::GetReadAvail() const
{
    int result = WriteCheckedPos.load(std::memory_order_acquire) - ReadPos.load(std::memory_order_relaxed);
    if (result < 0)
        result += Size;
    return result;
}

int TSoemBuffer::GetWriteAvail() const
{
    const int difference = ReadPos.load(std::memory_order_acquire) - WriteCheckedPos.load(std::memory_order_relaxed);
    return difference > 0 ? difference : difference + Size;
}

void TSoemBuffer::IncrementSamplePos(int AInc)
{
    if (Size <= 0)
        return;
    ReadPos.store(SbWrap(std::int64_t(ReadPos.load(std::memory_order_relaxed)) + std::int64_t(AInc) * DataSize, Size),
                  std::memory_order_release);
}

void TSoemBuffer::ReadSample(void* AData)
{
    if (!Mem || DataSize <= 0 || DataSize > Size)
        return;
    const int position = ReadPos.load(std::memory_order_relaxed);
    const int first = std::min(DataSize, Size - position);
    std::memcpy(AData, Mem.get() + position, static_cast<std::size_t>(first));
    if (first < DataSize)
        std::memcpy(static_cast<std::uint8_t*>(AData) + first, Mem.get(), static_cast<std::size_t>(DataSize - first));
    ReadPos.store(SbWrap(std::int64_t(position) + DataSize, Size), std::memory_order_release);
}

int TSoemBuffer::GetBufferUsed() const
{
    if (Size == 0)
        return -1;
    int used = WritePos - ReadPos.load(std::memory_order_acquire);
    if (used < 0)
        used += Size;
    return SbRoundHalfEven(100.0 * used / Size);
}

void TSoemBuffer::GetStats(std::int64_t& ATotalSamples, std::int64_t& ALostSamples) const
{
    ATotalSamples = FTotalSamples.load();
    ALostSamples = FLostSamples.load();
}

TRetransmitPackage TSoemBuffer::PrepareRetransmitPackage()
{
    TRetransmitPackage result;
    std::int64_t span = WriteIdx - WriteCheckedIdx;
    if (WriteIdx < WriteCheckedIdx)
        span += SbIndexSpan;
    const int refresh = std::max(RetransmitRefreshRate, 1);
    if (!MissingIdxList.Empty() && MissingSendIdxList.Empty() && (FUpdateCnt % refresh == 0 || FForceUpdate)) {
        MissingSendIdxList.AssignFrom(MissingIdxList);
        FForceUpdate = false;
        FUpdateCnt = 0;
    }
    FUpdateCnt = (FUpdateCnt + 1) % refresh;
    if (DataSize <= 0)
        return result;
    const int perSlice = std::max(SliceSize / DataSize, 1);
    const int limit = (230 / perSlice) * perSlice;
    for (std::int64_t i = 1; i <= span - 2; ++i) {
        const std::uint32_t idx = SbIndex32(WriteCheckedIdx + i);
        if (!MissingSendIdxList.Remove(idx))
            break;
        if (!result.IsNeeded) {
            result.Idx = idx;
            result.IsNeeded = true;
        }
        ++result.Len;
        if (result.Len >= limit)
            break;
    }
    return result;
}

// ---- the output queue ----------------------------------------------------------------------------

TSoemOutputBuffer::TSoemOutputBuffer() = default;
TSoemOutputBuffer::~TSoemOutputBuffer() = default;

void TSoemOutputBuffer::ReserveMem(int ASize)
{
    Mem = ASize > 0 ? std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(ASize)) : nullptr;
    Size = ASize > 0 ? ASize : 0;
}

void TSoemOutputBuffer::FreeMem()
{
    Mem.reset();
    Size = 0;
}

void TSoemOutputBuffer::ResetLocked()
{
    WritePos.store(0);
    ReadPos.store(0);
    ReadIdx.store(-1);
    FQueue.clear();
}

void TSoemOutputBuffer::Reset()
{
    std::lock_guard lock(FQueueSync);
    ResetLocked();
}

void TSoemOutputBuffer::Enqueue(std::int32_t AItem)
{
    std::lock_guard lock(FQueueSync);
    FQueue.push_back(AItem);
}

std::int32_t TSoemOutputBuffer::Dequeue()
{
    std::lock_guard lock(FQueueSync);
    if (FQueue.empty())
        return 0;
    const std::int32_t head = FQueue.front();
    FQueue.pop_front();
    return head;
}

std::int32_t TSoemOutputBuffer::Peek()
{
    std::lock_guard lock(FQueueSync);
    return FQueue.empty() ? 0 : FQueue.front();
}

int TSoemOutputBuffer::Count()
{
    std::lock_guard lock(FQueueSync);
    const int count = static_cast<int>(FQueue.size());
    if (count > SbQueueLimit) {
        core::EventLogDebug(core::eg_ECAT, QStringLiteral("TSoemOutputBuffer.Count"),
                            QStringLiteral("  FQueue FUL (Force reset...)!  Count: %1").arg(count));
        ResetLocked();
    }
    return count;
}

void TSoemOutputBuffer::CopyOut(int APosition, void* AData, int ALength) const
{
    const int first = std::min(ALength, Size - APosition);
    std::memcpy(AData, Mem.get() + APosition, static_cast<std::size_t>(first));
    if (first < ALength)
        std::memcpy(static_cast<std::uint8_t*>(AData) + first, Mem.get(), static_cast<std::size_t>(ALength - first));
}

void TSoemOutputBuffer::WriteSlice(const void* AData)
{
    if (!Mem || SliceSize <= 0 || SliceSize > Size)
        return;
    const int position = WritePos.load(std::memory_order_relaxed);
    const int first = std::min(SliceSize, Size - position);
    std::memcpy(Mem.get() + position, AData, static_cast<std::size_t>(first));
    if (first < SliceSize)
        std::memcpy(Mem.get(), static_cast<const std::uint8_t*>(AData) + first, static_cast<std::size_t>(SliceSize - first));
    WritePos.store(SbWrap(std::int64_t(position) + SliceSize, Size), std::memory_order_release);
}

void TSoemOutputBuffer::WriteSlice(const void* AData, int ADataSize)
{
    if (!Mem || ADataSize <= 0 || ADataSize > Size)
        return;
    int position = WritePos.load(std::memory_order_relaxed);
    if (Size - position < ADataSize)
        position = 0;
    std::memcpy(Mem.get() + position, AData, static_cast<std::size_t>(ADataSize));
    Enqueue(ADataSize);
    WritePos.store(SbWrap(std::int64_t(position) + ADataSize, Size), std::memory_order_release);
}

void TSoemOutputBuffer::ReadSlice(void* AData)
{
    if (!Mem || SliceSize <= 0 || SliceSize > Size)
        return;
    const int position = ReadPos.load(std::memory_order_relaxed);
    CopyOut(position, AData, SliceSize);
    ReadPos.store(SbWrap(std::int64_t(position) + SliceSize, Size), std::memory_order_release);
    ReadIdx.fetch_add(1);
}

void TSoemOutputBuffer::ReadSlice(void* AData, int ADataSize)
{
    if (!Mem || ADataSize <= 0 || ADataSize > Size)
        return;
    int position = ReadPos.load(std::memory_order_relaxed);
    if (Size - position < ADataSize)
        position = 0;
    std::memcpy(AData, Mem.get() + position, static_cast<std::size_t>(ADataSize));
    ReadPos.store(SbWrap(std::int64_t(position) + ADataSize, Size), std::memory_order_release);
    ReadIdx.fetch_add(1);
}

bool TSoemOutputBuffer::ReadSliceByIndex(void* AData, std::uint32_t AIdx)
{
    if (!Mem || SliceSize <= 0 || SliceSize > Size)
        return false;
    // ReadIdx names the slice that ends at ReadPos; slice AIdx starts that many slices further back.
    const std::uint32_t behind = SbIndex32(ReadIdx.load() - std::int64_t(AIdx));
    const std::int64_t distance = (std::int64_t(behind) + 1) * SliceSize;
    if (distance > SbRoundHalfEven(Size * 0.9))
        return false;
    CopyOut(SbWrap(std::int64_t(ReadPos.load(std::memory_order_relaxed)) - distance, Size), AData, SliceSize);
    return true;
}

int TSoemOutputBuffer::GetReadAvail() const
{
    int result = WritePos.load(std::memory_order_acquire) - ReadPos.load(std::memory_order_relaxed);
    if (result < 0)
        result += Size;
    return result;
}

int TSoemOutputBuffer::GetWriteAvail() const
{
    const int difference = ReadPos.load(std::memory_order_acquire) - WritePos.load(std::memory_order_relaxed);
    return difference > 0 ? difference : difference + Size;
}

void TSoemOutputBuffer::IncrementSlicePos(int AInc)
{
    if (Size <= 0)
        return;
    ReadPos.store(SbWrap(std::int64_t(ReadPos.load(std::memory_order_relaxed)) + std::int64_t(AInc) * SliceSize, Size),
                  std::memory_order_release);
}

} // namespace velmora::ethercat
