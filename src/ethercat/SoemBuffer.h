// The per-slave sample ring and output queue. The ring takes the items of indexed sample slices
// from the cyclic loop, keeps track of the indexes that did not arrive (for retransmit requests),
// places late slices and hands only the gap-free region to the reader. The output queue carries
// fixed or variable-length output slices from the application to the cyclic loop.
// Threads: one writer and one reader per ring (the cyclic thread writes, the acquisition side
// reads); WriteCheckedPos and ReadPos are atomics, each written by one side only, and the
// statistics are atomic counters. Sizing and Reset happen while neither side runs. The output
// queue's lengths sit under FQueueSync; its byte ring has one writer and one reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::ethercat {

// The indexes of the slices that did not arrive, in the order they fell missing: each is newer
// than all before it, modulo the 32-bit index span, and all lie within a second of samples. A
// look-up and a removal halve the list (a removed index stays in place, marked, until the oldest
// indexes before it are gone too), so a late slice costs O(log n) however many are missing; the
// marked front is dropped in one move once it is half the list, O(1) a removal on average.
class TSoemMissingIndexes {
public:
    void Clear();
    void Reserve(std::size_t ACount);
    void Add(std::uint32_t AIdx);
    bool Contains(std::uint32_t AIdx) const;
    // False when AIdx is not missing.
    bool Remove(std::uint32_t AIdx);
    bool Empty() const { return FCount == 0; }
    std::size_t Size() const { return FCount; }
    // The missing indexes still in the list, oldest first.
    std::vector<std::uint32_t> ToVector() const;
    // This list becomes a copy of AOther's missing indexes (its room kept).
    void AssignFrom(const TSoemMissingIndexes& AOther);

private:
    // Where AIdx stands among the entries from FHead on; FList.size() when not there.
    std::size_t Find(std::uint32_t AIdx) const;
    void DropRemovedFront();

    std::vector<std::uint32_t> FList;
    std::vector<std::uint8_t> FRemoved;
    std::size_t FHead = 0;
    std::size_t FCount = 0;
};

// One run of consecutive sample indexes a module is asked to send again.
struct TRetransmitPackage {
    std::uint32_t Idx = 0;
    std::uint8_t Len = 0;
    bool IsNeeded = false;
};

class TSoemBuffer {
public:
    TSoemBuffer();
    ~TSoemBuffer();
    TSoemBuffer(const TSoemBuffer&) = delete;
    TSoemBuffer& operator=(const TSoemBuffer&) = delete;

    void ReserveMem(int ASize);
    void FreeMem();
    // Empty ring, empty index lists (room reserved for SampleRate indexes), counters 0.
    void Reset();
    // Stores one item of DataSize bytes at AOffset of the slice with index AIdx (negative: no index,
    // a plain ring). ALostMsg tells that a missing slice was given up and zero-filled in this call.
    // Items too far from the newest slice, and slices that would overtake bytes the reader has not
    // taken, are dropped.
    void WriteSample(const void* AData, int AOffset, bool& ALostMsg, std::int64_t AIdx);
    int GetReadAvail() const;
    int GetWriteAvail() const;
    void IncrementSamplePos(int AInc);
    void ReadSample(void* AData);
    // Percentage of the ring between the reader and the newest complete slice; -1 without memory.
    int GetBufferUsed() const;
    void GetStats(std::int64_t& ATotalSamples, std::int64_t& ALostSamples) const;
    // The next run of missing indexes right behind the gap-free region (all zero when none).
    TRetransmitPackage PrepareRetransmitPackage();

    int FUpdateCnt = 0;
    bool FForceUpdate = false;
    std::atomic<std::int64_t> FTotalSamples{0};
    std::atomic<std::int64_t> FLostSamples{0};
    // Slices that came late (resent) and filled their hole, since the last reset.
    std::atomic<std::int64_t> FRetransmittedSamples{0};
    std::unique_ptr<std::uint8_t[]> Mem;
    int WritePos = 0;
    std::atomic<int> WriteCheckedPos{0};
    std::int64_t WriteIdx = -1;
    std::int64_t WriteCheckedIdx = -1;
    std::atomic<int> ReadPos{0};
    int Size = 0;
    int DataSize = 0;
    int SliceSize = 0;
    TSoemMissingIndexes MissingIdxList;
    TSoemMissingIndexes MissingSendIdxList;
    int SampleRate = 0;
    bool Retransmitted = false;
    int ForceRetransmitedCounter = 0;
    int ForceRetransmitedMax = 0;
    int RetransmitRefreshRate = 10;

private:
    void CopyIn(int APosition, const void* AData, int ALength);
    bool RemoveMissing(std::uint32_t AIdx);
    bool IsMissing(std::uint32_t AIdx) const;
    void AdvanceChecked();
    // Set when an item of the slice being written was dropped for lack of room; the slice then
    // does not complete.
    bool FSliceDropped = false;
    // Set while a given-up hole is filled with zeros.
    bool FGivingUp = false;
    std::vector<std::uint8_t> FZeroItem;
};

class TSoemOutputBuffer {
public:
    TSoemOutputBuffer();
    ~TSoemOutputBuffer();
    TSoemOutputBuffer(const TSoemOutputBuffer&) = delete;
    TSoemOutputBuffer& operator=(const TSoemOutputBuffer&) = delete;

    void ReserveMem(int ASize);
    void FreeMem();
    void Reset();
    void Enqueue(std::int32_t AItem);
    // The head, removed or kept; 0 when empty.
    std::int32_t Dequeue();
    std::int32_t Peek();
    // The number of queued lengths; above 100000 the queue logs, resets itself and still returns
    // the count it found.
    int Count();
    void WriteSlice(const void* AData);
    // A variable-length slice, never split: it starts at 0 when it does not fit before the end.
    void WriteSlice(const void* AData, int ADataSize);
    void ReadSlice(void* AData);
    void ReadSlice(void* AData, int ADataSize);
    // The fixed-size slice with index AIdx read again without moving ReadPos; false when it lies
    // further back than 90 % of the ring.
    bool ReadSliceByIndex(void* AData, std::uint32_t AIdx);
    int GetReadAvail() const;
    int GetWriteAvail() const;
    void IncrementSlicePos(int AInc);

    std::deque<std::int32_t> FQueue;
    std::mutex FQueueSync;
    std::unique_ptr<std::uint8_t[]> Mem;
    std::atomic<int> WritePos{0};
    std::atomic<int> ReadPos{0};
    int Size = 0;
    int SliceSize = 0;
    std::atomic<std::int64_t> ReadIdx{-1};

private:
    void ResetLocked();
    void CopyOut(int APosition, void* AData, int ALength) const;
};

} // namespace velmora::ethercat
