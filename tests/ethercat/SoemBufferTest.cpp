// The sample ring and the output queue: placing indexed slices, holes and late slices, giving a
// hole up, retransmit packages, the bounds that keep the ring inside its memory and away from
// unread bytes, one writer and one reader thread, and the output queue's slices and overflow.
#include "EthercatTestSupport.h"

#include "ethercat/SoemBuffer.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace velmora;
using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;

namespace {

// A ring sized and reset the way the master prepares one before an acquisition.
void EsbPrepare(TSoemBuffer& ARing, int ASize, int ADataSize, int ASliceSize, int ASampleRate)
{
    ARing.ReserveMem(ASize);
    ARing.DataSize = ADataSize;
    ARing.SliceSize = ASliceSize;
    ARing.SampleRate = ASampleRate;
    ARing.Reset();
}

// One 8-byte slice holding its index twice; true when the ring reported a given-up hole.
bool EsbWrite(TSoemBuffer& ARing, std::int64_t AIdx)
{
    const std::uint32_t v = static_cast<std::uint32_t>(AIdx);
    std::uint32_t slice[2] = {v, ~v};
    bool lost = false;
    ARing.WriteSample(slice, 0, lost, AIdx);
    return lost;
}

// The index of the next 8-byte slice read, or the raw first word of a zero slice.
std::uint32_t EsbRead(TSoemBuffer& ARing)
{
    std::uint32_t slice[2] = {1, 1};
    ARing.ReadSample(slice);
    return slice[1] == ~slice[0] ? slice[0] : 0xDEADu + slice[0] + slice[1];
}

std::vector<std::uint32_t> EsbRange(std::uint32_t AFirst, std::uint32_t ALast)
{
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = AFirst; v <= ALast; ++v)
        values.push_back(v);
    return values;
}

} // namespace

TEST(TSoemBuffer, SlicesWrapAtTheEndOfTheRingAndReadBackInOrder)
{
    TSoemBuffer ring;
    EsbPrepare(ring, 100, 8, 8, 1000);
    for (int i = 0; i < 12; ++i)
        EsbWrite(ring, i);
    EXPECT_EQ(EsbRead(ring), 0u);
    EXPECT_EQ(EsbRead(ring), 1u);
    EsbWrite(ring, 12); // the thirteenth slice: bytes 96-99 and 0-3
    EXPECT_EQ(ring.WritePos, 4);
    std::uint32_t word = 0;
    std::memcpy(&word, ring.Mem.get() + 96, 4);
    EXPECT_EQ(word, 12u);
    std::memcpy(&word, ring.Mem.get(), 4);
    EXPECT_EQ(word, ~12u);
    EXPECT_EQ(ring.GetReadAvail(), 11 * 8);
    ring.IncrementSamplePos(2); // slices 2 and 3 skipped
    EXPECT_EQ(ring.GetBufferUsed(), 72);
    for (std::uint32_t i = 4; i <= 12; ++i)
        EXPECT_EQ(EsbRead(ring), i);
    EXPECT_EQ(ring.GetReadAvail(), 0);
    EXPECT_EQ(ring.GetBufferUsed(), 0);
    EXPECT_EQ(ring.GetWriteAvail(), 100);
}

TEST(TSoemBuffer, IndexedSlicesHoldHolesLateSlicesAndTheWrapOfTheCounter)
{
    struct TCase {
        const char* Name;
        std::vector<std::int64_t> Written;
        std::vector<std::uint32_t> Missing;  // afterwards
        std::int64_t CheckedIdx;             // WriteCheckedIdx afterwards
        std::vector<std::uint32_t> Readable; // in reading order
    };
    const TCase cases[] = {
        {"a hole keeps the slice behind it unreadable", {10, 11, 13}, {12}, 11, {10, 11}},
        {"the late slice releases itself and the slice behind it", {10, 11, 13, 12}, {}, 13, {10, 11, 12, 13}},
        {"a late slice that is not missing changes nothing", {10, 11, 13, 11}, {12}, 11, {10, 11}},
        {"the counter wraps in order", {0xFFFFFFFE, 0xFFFFFFFF, 0, 1}, {}, 1, {0xFFFFFFFE, 0xFFFFFFFF, 0, 1}},
        {"a hole across the wrap", {0xFFFFFFFF, 1, 0}, {}, 1, {0xFFFFFFFF, 0, 1}},
        {"two holes fill in any order", {5, 8, 7, 6}, {}, 8, {5, 6, 7, 8}},
        {"holes across the wrap fill out of order", {0xFFFFFFFD, 2, 0, 0xFFFFFFFE, 1, 0xFFFFFFFF}, {}, 2,
         {0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF, 0, 1, 2}},
        {"late slices across the wrap leave the other holes", {0xFFFFFFFE, 3, 1, 0xFFFFFFFF, 1}, {0, 2}, 0xFFFFFFFF,
         {0xFFFFFFFE, 0xFFFFFFFF}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSoemBuffer ring;
        EsbPrepare(ring, 800, 8, 8, 1000);
        for (std::int64_t idx : c.Written)
            EXPECT_FALSE(EsbWrite(ring, idx));
        EXPECT_EQ(ring.MissingIdxList.ToVector(), c.Missing);
        EXPECT_EQ(ring.WriteCheckedIdx, c.CheckedIdx);
        ASSERT_EQ(ring.GetReadAvail(), static_cast<int>(8 * c.Readable.size()));
        for (std::uint32_t expected : c.Readable)
            EXPECT_EQ(EsbRead(ring), expected);
        EXPECT_EQ(ring.FLostSamples.load(), 0);
    }
}

TEST(TSoemBuffer, GapsBeyondOneSecondAreDroppedAndHolesOlderThanHalfASecondAreGivenUp)
{
    {
        SCOPED_TRACE("an index 1002 ahead is dropped, one 1001 ahead records 1000 missing");
        TSoemBuffer ring;
        EsbPrepare(ring, 8 * 4096, 8, 8, 1000);
        EsbWrite(ring, 0);
        EXPECT_FALSE(EsbWrite(ring, 1002));
        EXPECT_EQ(ring.WriteIdx, 0);
        EXPECT_TRUE(ring.MissingIdxList.Empty());
        // 1 .. 1000 are recorded; the oldest lies more than half a second back and is given up in
        // the same call.
        EXPECT_TRUE(EsbWrite(ring, 1001));
        EXPECT_EQ(ring.WriteIdx, 1001);
        EXPECT_EQ(ring.MissingIdxList.ToVector(), EsbRange(2, 1000));
        EXPECT_EQ(ring.FLostSamples.load(), 1);
        EXPECT_EQ(ring.WriteCheckedIdx, 1);
    }
    {
        SCOPED_TRACE("a hole at h stays open until h + 500");
        TSoemBuffer ring;
        EsbPrepare(ring, 8 * 4096, 8, 8, 1000);
        const std::int64_t h = 40;
        for (std::int64_t i = 0; i < h; ++i)
            EsbWrite(ring, i);
        for (std::int64_t i = h + 1; i < h + 500; ++i)
            ASSERT_FALSE(EsbWrite(ring, i)) << i;
        EXPECT_EQ(ring.FLostSamples.load(), 0);
        EXPECT_EQ(ring.GetReadAvail(), 8 * h);
        EXPECT_TRUE(EsbWrite(ring, h + 500));
        EXPECT_EQ(ring.FLostSamples.load(), 1);
        EXPECT_TRUE(ring.MissingIdxList.Empty());
        ASSERT_EQ(ring.GetReadAvail(), 8 * (h + 501));
        for (std::int64_t i = 0; i <= h + 500; ++i) {
            const std::uint32_t read = EsbRead(ring);
            if (i == h)
                EXPECT_EQ(read, 0xDEADu); // the zero slice
            else
                EXPECT_EQ(read, static_cast<std::uint32_t>(i));
        }
        std::int64_t total = 0;
        std::int64_t lost = 0;
        ring.GetStats(total, lost);
        EXPECT_EQ(total, h + 501);
        EXPECT_EQ(lost, 1);
    }
}

TEST(TSoemBuffer, ARetransmitPackageStartsBehindTheGapFreeRegionAndHoldsWholeSlices)
{
    TSoemBuffer ring;
    EsbPrepare(ring, 12 * 2048, 4, 12, 10000); // three items per slice
    bool lost = false;
    const std::uint32_t items[3] = {1, 2, 3};
    auto slice = [&](std::int64_t AIdx) {
        for (int k = 0; k < 3; ++k)
            ring.WriteSample(&items[k], 4 * k, lost, AIdx);
    };
    slice(0);
    slice(301); // 1 .. 300 missing
    slice(302);
    const TRetransmitPackage first = ring.PrepareRetransmitPackage();
    EXPECT_TRUE(first.IsNeeded);
    EXPECT_EQ(first.Idx, 1u);
    EXPECT_EQ(first.Len, 228); // 230 rounded down to whole slices of three items

    TSoemBuffer none;
    EsbPrepare(none, 800, 8, 8, 1000);
    EsbWrite(none, 0);
    EsbWrite(none, 1);
    const TRetransmitPackage empty = none.PrepareRetransmitPackage();
    EXPECT_FALSE(empty.IsNeeded);
    EXPECT_EQ(empty.Len, 0);
}

TEST(TSoemBuffer, ASliceNeverLeavesTheRingNorOvertakesBytesTheReaderHasNotTaken)
{
    {
        SCOPED_TRACE("a time device's gap of one second is larger than its ring");
        TSoemBuffer ring;
        EsbPrepare(ring, 320000, 16, 160, 10000); // 2000 slices of ten items
        std::vector<std::uint8_t> item(16, 0x5A);
        bool lost = false;
        for (int k = 0; k < 10; ++k)
            ring.WriteSample(item.data(), 16 * k, lost, 0);
        for (int k = 0; k < 10; ++k)
            ring.WriteSample(item.data(), 16 * k, lost, 10000); // 1.6 MB ahead
        EXPECT_EQ(ring.WriteIdx, 0);
        EXPECT_EQ(ring.WritePos, 160);
        EXPECT_EQ(ring.FLostSamples.load(), 1);
        EXPECT_TRUE(ring.MissingIdxList.Empty());
    }
    {
        SCOPED_TRACE("a full ring drops the next slice and keeps the oldest");
        TSoemBuffer ring;
        EsbPrepare(ring, 100, 8, 8, 1000);
        for (int i = 0; i < 13; ++i)
            EsbWrite(ring, i);
        EXPECT_EQ(ring.FLostSamples.load(), 1);
        EXPECT_EQ(ring.WriteIdx, 11);
        EXPECT_EQ(EsbRead(ring), 0u); // slice 0 was not written over
        EsbWrite(ring, 12);           // room again
        EXPECT_EQ(ring.WriteIdx, 12);
        for (std::uint32_t i = 1; i <= 12; ++i)
            EXPECT_EQ(EsbRead(ring), i);
    }
    {
        SCOPED_TRACE("a hole that would run into unread bytes is given up before it stalls the ring");
        TSoemBuffer ring;
        EsbPrepare(ring, 800, 8, 8, 100000); // 100 slices; half a second would be 50000
        EsbWrite(ring, 0);
        for (int i = 2; i < 300; ++i) {
            EsbWrite(ring, i);
            while (ring.GetReadAvail() > 0)
                EsbRead(ring);
        }
        EXPECT_EQ(ring.WriteIdx, 299);
        EXPECT_EQ(ring.FLostSamples.load(), 1);
    }
}

TEST(TSoemMissingIndexes, FollowsAPlainListThroughRemovalsInAnyOrderAcrossTheWrap)
{
    // Against a plain ordered list: runs of missing indexes across the 32-bit wrap, removed
    // oldest first (late slices in order), newest first and at random, the front dropped on the way.
    TSoemMissingIndexes list;
    std::vector<std::uint32_t> model;
    std::uint32_t next = 0xFFFFF000u;
    std::uint64_t seed = 12345;
    auto random = [&seed](std::uint32_t AMax) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>((seed >> 33) % AMax);
    };
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t run = 1 + random(60);
        for (std::uint32_t k = 0; k < run; ++k) {
            list.Add(next);
            model.push_back(next++);
        }
        next += random(3); // indexes that arrived
        const std::uint32_t removals = random(static_cast<std::uint32_t>(model.size()) + 1);
        for (std::uint32_t k = 0; k < removals && !model.empty(); ++k) {
            const int how = round % 3;
            const std::size_t at = how == 0 ? 0 : how == 1 ? model.size() - 1 : random(static_cast<std::uint32_t>(model.size()));
            ASSERT_TRUE(list.Remove(model[at])) << model[at];
            ASSERT_FALSE(list.Remove(model[at])) << "removed twice";
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(list.ToVector(), model) << "round " << round;
        ASSERT_EQ(list.Size(), model.size());
        EXPECT_FALSE(list.Contains(next)); // an index that never went missing
    }
    TSoemMissingIndexes copy;
    copy.Add(7);
    copy.AssignFrom(list);
    EXPECT_EQ(copy.ToVector(), model);
}

TEST(TSoemBuffer, EveryOtherSliceLostAndResentInOrderLeavesNoHoleAtFortyThousandSamplesASecond)
{
    // Two seconds at 40000 S/s in messages of 16 slices: every other message is lost and resent
    // with the message after the next, as a module answers a retransmit request.
    TSoemBuffer ring;
    EsbPrepare(ring, 8 * 100000, 8, 8, 40000);
    std::int64_t lateFrom = -1;
    for (std::int64_t message = 0; message < 5000; ++message) {
        const std::int64_t first = message * 16;
        if (message % 2 == 1) {
            lateFrom = first;
            continue;
        }
        for (std::int64_t i = first; i < first + 16; ++i)
            ASSERT_FALSE(EsbWrite(ring, i));
        if (lateFrom >= 0 && message % 4 == 0) {
            for (std::int64_t i = lateFrom - 32; i < lateFrom + 16; ++i)
                if ((i / 16) % 2 == 1) {
                    ASSERT_FALSE(EsbWrite(ring, i));
                }
        }
        while (ring.GetReadAvail() > 0)
            EsbRead(ring);
    }
    EXPECT_EQ(ring.FLostSamples.load(), 0);
    // The last lost message but one is still missing; the last one is not known to be.
    EXPECT_EQ(ring.FRetransmittedSamples.load(), 16 * (2500 - 2));
    EXPECT_EQ(ring.MissingIdxList.Size(), 16u);
}

TEST(TSoemBuffer, OneWriterAndOneReaderThreadHandEverySliceOverOnceInOrder)
{
    constexpr std::uint32_t Slices = 1000000;
    TSoemBuffer ring;
    EsbPrepare(ring, 8 * 37, 8, 8, 1000);
    std::atomic<bool> wrong{false};
    std::thread reader([&] {
        std::uint32_t expected = 0;
        while (expected < Slices && !wrong) {
            if (ring.GetReadAvail() < 8) {
                std::this_thread::yield();
                continue;
            }
            if (EsbRead(ring) != expected)
                wrong = true;
            ++expected;
        }
    });
    for (std::uint32_t i = 0; i < Slices && !wrong; ++i) {
        while (ring.GetWriteAvail() <= 8)
            std::this_thread::yield();
        EsbWrite(ring, i);
    }
    reader.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(ring.FLostSamples.load(), 0);
    EXPECT_EQ(ring.FTotalSamples.load(), static_cast<std::int64_t>(Slices));
}

TEST(TSoemOutputBuffer, SlicesWrapVariableSlicesStayWholeAndOldSlicesReadAgainByIndex)
{
    TSoemOutputBuffer queue;
    queue.ReserveMem(50);
    queue.SliceSize = 8;
    queue.Reset();
    std::uint8_t slice[8];
    for (std::uint8_t s = 0; s < 7; ++s) {
        std::memset(slice, s, sizeof(slice));
        queue.WriteSlice(slice);
        std::uint8_t read[8] = {};
        queue.ReadSlice(read);
        EXPECT_EQ(read[0], s);
        EXPECT_EQ(read[7], s) << "slice " << int(s); // slice 6 wraps at byte 50
    }
    EXPECT_EQ(queue.ReadIdx.load(), 6);
    std::uint8_t again[8] = {};
    EXPECT_TRUE(queue.ReadSliceByIndex(again, 4));
    EXPECT_EQ(again[0], 4);
    EXPECT_EQ(again[7], 4);
    EXPECT_TRUE(queue.ReadSliceByIndex(again, 6));
    EXPECT_EQ(again[3], 6);
    EXPECT_FALSE(queue.ReadSliceByIndex(again, 0)); // 56 bytes back: beyond 90 % of the ring

    queue.Reset();
    const QByteArray first(30, 'a');
    const QByteArray second(30, 'b');
    queue.WriteSlice(first.constData(), 30);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.Peek(), 30);
    QByteArray out(30, '\0');
    queue.ReadSlice(out.data(), queue.Dequeue());
    EXPECT_EQ(out, first);
    queue.WriteSlice(second.constData(), 30); // 20 bytes left before the end: starts at 0
    EXPECT_EQ(queue.WritePos.load(), 30);
    queue.ReadSlice(out.data(), queue.Dequeue());
    EXPECT_EQ(out, second);
    EXPECT_EQ(queue.Dequeue(), 0);
}

TEST(TSoemOutputBuffer, AQueueOfMoreThanOneHundredThousandLengthsResetsItselfOnce)
{
    TSoemOutputBuffer queue;
    queue.ReserveMem(64);
    queue.Reset();
    for (int i = 0; i < 100000; ++i)
        queue.Enqueue(4);
    EXPECT_EQ(queue.Count(), 100000);
    queue.Enqueue(4);
    EXPECT_EQ(queue.Count(), 100001);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.ReadIdx.load(), -1);
}
