// The string hash table and the byte-block cache: the hash and its buckets, repeated keys, the
// order of elements, eviction of the oldest entries, and the cache file: its exact layout, the
// round trip, and damaged files that load what they can and answer false.
#include "devices/CacheHelperUnit.h"

#include "devices/HashTableUnit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <limits>
#include <random>
#include <vector>

using namespace velmora::devices;

namespace {

// Emits the low byte of each UTF-16 unit before the high byte, so "ab" becomes 61 00 62 00
// whatever the byte order of the host. There is no byte order mark, terminator or length; callers
// that need a length add it themselves.
QByteArray Utf16(const QString& AText)
{
    QByteArray result;
    for (const QChar c : AText) {
        result.append(static_cast<char>(c.unicode() & 0xFF));
        result.append(static_cast<char>(c.unicode() >> 8));
    }
    return result;
}

// Sorted, because elements come in bucket order, which depends on the cache's size. A key held
// twice would appear twice here, so the list also shows unwanted duplicates.
QStringList Keys(const TCacheHelper& ACache)
{
    QStringList result;
    for (std::int32_t i = 0; i < ACache.GetNoOfDataItems(); ++i)
        result << ACache.GetKey(i);
    result.sort();
    return result;
}

// A cache whose clock is a counter the test moves.
struct TClockedCache {
    // The time source captures this and reads Now at the moment it is called. An object of this
    // type must therefore stay where it was built: a copy or a move would leave the cache reading
    // the clock of the old object.
    explicit TClockedCache(std::int32_t ASize) : Cache(ASize)
    {
        Cache.SetTimeSource([this]() { return Now; });
    }
    TCacheHelper Cache;
    // Steps such as 1.0 / 86400 below are one second on a clock that counts days. Near 45000 a
    // double still resolves far finer steps, so successive stamps really differ.
    double Now = 45000.0;
};

// A failed open ends this helper but not the calling test, because ASSERT_TRUE returns from the
// enclosing void function. The QFile destructor closes and flushes the file, so the caller can
// load it right after the call. An existing file is truncated.
void WriteFile(const QString& AName, const QByteArray& ABytes)
{
    QFile file(AName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
}

} // namespace

TEST(StringHashTable, HashAndBucketsFollowTheSumOfSquaresModulo2To32Minus1)
{
    // The square of each unit is weighted by its position counted from 1: 1 x 97² + 2 x 98² + 3 x
    // 99² = 9409 + 19208 + 29403 = 58020.
    EXPECT_EQ(HashKey(QStringLiteral("abc")), 58020u);
    TStringHashTable table(256);
    // The bucket is the hash modulo the table size: 58020 = 226 x 256 + 164.
    EXPECT_EQ(table.BucketOf(QStringLiteral("abc")), 164u);
    EXPECT_EQ(HashKey(QString()), 0u);
    // Three U+FFFF: the sum passes 2^32 - 1 twice (worked out by hand, not by this code).
    EXPECT_EQ(HashKey(QString(3, QChar(0xFFFF))), 4294180875u);
    // A requested size of 0 becomes one bucket, so the remainder that picks a bucket stays
    // defined.
    EXPECT_EQ(TStringHashTable(0).Size(), 1u);
}

TEST(StringHashTable, RepeatedKeysMakeSeparateElementsAndLookUpsFindTheFirst)
{
    TStringHashTable table(4);
    int first = 1;
    int second = 2;
    int other = 3;
    // The payloads are addresses of locals, so comparing pointers tells which of two elements with
    // the same key a lookup found.
    table.Add(QStringLiteral("Key"), &first);
    table.Add(QStringLiteral("Key"), &second);
    table.Add(QStringLiteral("x"), &other);
    EXPECT_EQ(table.GetKeysCount(), 3);
    EXPECT_EQ(table.GetData(QStringLiteral("Key")), &first);
    // Modulo 4 both "Key" (69950) and "key" (75774) fall into bucket 2, so it is the comparison of
    // the texts that tells them apart, not the bucket.
    EXPECT_FALSE(table.Delete(QStringLiteral("key"))) << "letter case counts";
    // One call removes one element. The count goes from 3 to 2, and the element added second is
    // now the first match, so a caller that wants a key gone must delete it as often as it was
    // added.
    EXPECT_TRUE(table.Delete(QStringLiteral("Key")));
    EXPECT_EQ(table.GetKeysCount(), 2);
    EXPECT_EQ(table.GetData(QStringLiteral("Key")), &second);
    EXPECT_TRUE(table.Delete(QStringLiteral("Key")));
    EXPECT_FALSE(table.Exists(QStringLiteral("Key")));
    EXPECT_EQ(table.GetData(QStringLiteral("Key")), nullptr);
}

TEST(StringHashTable, ElementsAreCountedBucketByBucketInListOrder)
{
    // With 256 buckets the three distinct keys land in different buckets. The second "a" joins the
    // first in 193, so the two come out side by side although they were added first and last.
    TStringHashTable table(256);
    // Buckets: "b" 9604 % 256 = 132, "a" 9409 % 256 = 193, "abc" 164.
    for (const char* key : {"a", "abc", "b", "a"})
        table.Add(QString::fromLatin1(key), nullptr);
    QStringList order;
    // The loop ends on the null answer for index 4. The payloads stored here are null as well, so
    // the element pointer is the thing to test, not its Data.
    for (std::int32_t i = 0; table.GetElementByIndex(i); ++i)
        order << table.GetElementByIndex(i)->Key;
    EXPECT_EQ(order, (QStringList{QStringLiteral("b"), QStringLiteral("abc"), QStringLiteral("a"), QStringLiteral("a")}));
    EXPECT_EQ(table.GetElementByIndex(4), nullptr);
    EXPECT_EQ(table.GetElementByIndex(-1), nullptr);
}

TEST(CacheHelper, ForgetsTheEntriesStoredFirstAndReadingDoesNotRejuvenate)
{
    TClockedCache c(2);
    for (const char* key : {"a", "b", "c"}) {
        c.Cache.SetData(QString::fromLatin1(key), QByteArray(key));
        // The stamps become 0, 1 and 2 seconds after the start. Storing "c" makes three entries in
        // a cache of two, and "a" with the smallest stamp goes.
        c.Now += 1.0 / 86400;
    }
    EXPECT_EQ(Keys(c.Cache), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    QByteArray data;
    // This read happens at second 3. Had it renewed the stamp of "b", the next store would push
    // out "c" (second 2) instead of "b" (second 1).
    ASSERT_TRUE(c.Cache.GetData(QStringLiteral("b"), data));
    EXPECT_EQ(data, QByteArray("b"));
    c.Cache.SetData(QStringLiteral("a"), QByteArray("a2"));
    EXPECT_EQ(Keys(c.Cache), (QStringList{QStringLiteral("a"), QStringLiteral("c")})) << "b was older than c";
    EXPECT_FALSE(c.Cache.GetData(QStringLiteral("b"), data));
    // The buffer still held "b" from the earlier read, so this shows that a miss clears the output
    // as well as answering false.
    EXPECT_TRUE(data.isEmpty());

    // Equal stamps: the first in element order goes ("b" sits in bucket 0 of 2, "a" and "c" in 1).
    TClockedCache same(2);
    // Trimming comes after the insertion and looks at the new entry too: "b", stored last, is
    // itself the victim, because bucket 0 is scanned before bucket 1 and the three stamps are
    // equal.
    for (const char* key : {"a", "c", "b"})
        same.Cache.SetData(QString::fromLatin1(key), QByteArray(key));
    EXPECT_EQ(Keys(same.Cache), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

TEST(CacheHelper, StoringAKeyAgainReplacesItsBytesAndStamp)
{
    TClockedCache c(4);
    c.Cache.SetData(QStringLiteral("k"), QByteArray("old"));
    c.Now = 46000.25;
    c.Cache.SetData(QStringLiteral("k"), QByteArray("new!"));
    EXPECT_EQ(c.Cache.GetNoOfDataItems(), 1);
    QByteArray data;
    ASSERT_TRUE(c.Cache.GetData(QStringLiteral("k"), data));
    EXPECT_EQ(data, QByteArray("new!"));
    double stamp = 0;
    ASSERT_TRUE(c.Cache.GetTimeStamp(QStringLiteral("k"), stamp));
    EXPECT_EQ(stamp, 46000.25);
    c.Cache.RemoveData(QStringLiteral("k"));
    // Removing a key that is already gone is allowed and changes nothing.
    c.Cache.RemoveData(QStringLiteral("k"));
    EXPECT_EQ(c.Cache.GetNoOfDataItems(), 0);
    // As with the table's buckets, a size of 0 is raised to 1, so a cache can hold at least one
    // entry.
    EXPECT_EQ(TCacheHelper(0).Size(), 1);
}

TEST(CacheHelper, SaveWritesTheExactLayoutAndLoadRoundTrips)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ampl.cache"));
    TClockedCache c(256);
    c.Now = 45000.5;
    // The whole file is 103 bytes: 76 for the signature (38 characters of two bytes), 4 for the
    // count, 4 for the key length, 4 for the key, 8 for the stamp, 4 for the data size and 3 for
    // the data. The key length counts bytes, hence 4 for "ab".
    c.Cache.SetData(QStringLiteral("ab"), QByteArray::fromHex("010203"));
    ASSERT_TRUE(c.Cache.Save(name));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The tail as Python's struct.pack('<i', 1), ('<i', 4), "ab" UTF-16LE, ('<d', 45000.5), ('<I', 3) gives it.
    EXPECT_EQ(file.readAll(), Utf16(QStringLiteral("{A1996A3F-6D8F-4131-ADC4-C0E53641BBFF}"))
                                  + QByteArray::fromHex("0100000004000000610062000000000010f9e54003000000010203"));

    TClockedCache many(8);
    for (int i = 0; i < 6; ++i) {
        // Payload 0 is 100 zero bytes, so a save or load that treated data as zero-terminated text
        // would show up here.
        many.Cache.SetData(QStringLiteral("module %1").arg(i), QByteArray(100 + i, static_cast<char>(i)));
        many.Now += 0.001;
    }
    // The second character has a nonzero high byte, which would be lost if keys were written with
    // one byte per character.
    many.Cache.SetData(QStringLiteral("\u00e9\u4e2d"), QByteArray("x"));
    ASSERT_TRUE(many.Cache.Save(name));
    // The same size as the saved cache gives the same buckets, so the index by index comparison of
    // keys below holds. Another size could order the elements differently.
    TCacheHelper loaded(8);
    ASSERT_TRUE(loaded.Load(name));
    ASSERT_EQ(loaded.GetNoOfDataItems(), 7);
    for (std::int32_t i = 0; i < 7; ++i) {
        const QString key = many.Cache.GetKey(i);
        EXPECT_EQ(loaded.GetKey(i), key);
        QByteArray expected;
        QByteArray actual;
        double expectedStamp = 0;
        double actualStamp = 0;
        many.Cache.GetData(key, expected);
        many.Cache.GetTimeStamp(key, expectedStamp);
        ASSERT_TRUE(loaded.GetData(key, actual));
        loaded.GetTimeStamp(key, actualStamp);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(actualStamp, expectedStamp);
    }

    // Seven entries go into a cache of three. The stamps rise by 0.001 from "module 0" on, so the
    // last three stored survive, and dropping the others does not turn the answer into false.
    TCacheHelper small(3);
    ASSERT_TRUE(small.Load(name));
    EXPECT_EQ(Keys(small), (QStringList{QStringLiteral("module 4"), QStringLiteral("module 5"),
                                        QStringLiteral("\u00e9\u4e2d")})) << "the oldest are dropped after loading";
}

TEST(CacheHelper, LoadAnswersTrueWithAnEmptyCacheForAMissingFileOrAnotherSignature)
{
    QTemporaryDir dir;
    TClockedCache c(4);
    // A leftover entry shows that Load empties the cache first, even when there is no file to
    // read.
    c.Cache.SetData(QStringLiteral("stale"), QByteArray("x"));
    EXPECT_TRUE(c.Cache.Load(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(c.Cache.GetNoOfDataItems(), 0);

    c.Cache.SetData(QStringLiteral("stale"), QByteArray("x"));
    const QString other = dir.filePath(QStringLiteral("other"));
    // The file differs in the first group of the signature and then announces one entry that does
    // not follow. The answer true shows that reading stops at the signature, since a damaged entry
    // would answer false.
    WriteFile(other, Utf16(QStringLiteral("{00000000-6D8F-4131-ADC4-C0E53641BBFF}")) + QByteArray::fromHex("01000000"));
    EXPECT_TRUE(c.Cache.Load(other));
    EXPECT_EQ(c.Cache.GetNoOfDataItems(), 0);
}

TEST(CacheHelper, ADamagedFileLoadsTheEntriesBeforeTheDamageAndAnswersFalse)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ampl.cache"));
    TClockedCache c(8);
    c.Cache.SetData(QStringLiteral("ab"), QByteArray::fromHex("010203"));
    c.Now += 0.01;
    c.Cache.SetData(QStringLiteral("cd"), QByteArray::fromHex("0405"));
    ASSERT_TRUE(c.Cache.Save(name));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // From 80: L (4), key (L), stamp (8), S (4), data (S); "ab" has S at 96 and ends at 103, "cd"
    // has S at 119 and ends at 125.
    const QString firstKey = c.Cache.GetKey(0);
    ASSERT_EQ(good.size(), 125);

    // Replaces as many bytes as it puts in, so the length and the offsets after the patch stay as
    // they were. Each call starts from the undamaged image.
    auto patched = [&good](int AOffset, const QByteArray& ABytes) {
        QByteArray bytes = good;
        bytes.replace(AOffset, ABytes.size(), ABytes);
        return bytes;
    };
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        int Entries;
    };
    // Patched numbers are little-endian: feffffff is -2, 00000010 is 0x10000000 and ffffff7f is
    // 0x7FFFFFFF, both far beyond 125 bytes. Cuts fall inside a field, such as 92 in the stamp
    // from 88 to 96. In the last case a size of 3 meets the 2 bytes left from 123 on, so "ab"
    // alone loads.
    const TCase cases[] = {
        {"cut inside the signature", good.left(50), 0},
        {"cut inside the count", good.left(78), 0},
        {"negative count", patched(76, QByteArray::fromHex("ffffffff")), 0},
        {"count beyond the entries", patched(76, QByteArray::fromHex("03000000")), 2},
        {"cut inside the first key length", good.left(82), 0},
        {"cut inside the first key", good.left(86), 0},
        {"cut inside the first stamp", good.left(92), 0},
        {"cut inside the first data", good.left(101), 0},
        {"cut inside the second entry", good.left(110), 1},
        {"odd key length", patched(80, QByteArray::fromHex("03000000")), 0},
        {"negative key length", patched(80, QByteArray::fromHex("feffffff")), 0},
        {"key length beyond the file", patched(80, QByteArray::fromHex("00000010")), 0},
        {"data size beyond the file", patched(96, QByteArray::fromHex("ffffff7f")), 0},
        {"second data size beyond the file", patched(119, QByteArray::fromHex("03000000")), 1},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        WriteFile(name, tc.Bytes);
        TCacheHelper loaded(8);
        EXPECT_FALSE(loaded.Load(name));
        EXPECT_EQ(loaded.GetNoOfDataItems(), tc.Entries);
        // False does not mean empty: an entry read in full before the damage stays usable.
        if (tc.Entries > 0) {
            QByteArray data;
            EXPECT_TRUE(loaded.GetData(firstKey, data));
        }
    }
}

namespace {

// One entry as it stands in a file. Unlike SetData, which replaces the bytes of a known key, a
// list of these may hold the same key several times.
struct TCacheFileEntry {
    QString Key;
    double TimeStamp;
    QByteArray Data;
};

// Builds files that the cache's own SetData would not lead to, with repeated keys or stamps such
// as NaN. It also writes the expected result, so both sides of a comparison share one layout.
QByteArray CacheFileBytes(const std::vector<TCacheFileEntry>& AEntries)
{
    QByteArray bytes = Utf16(QStringLiteral("{A1996A3F-6D8F-4131-ADC4-C0E53641BBFF}"));
    const auto appendLe = [&bytes](const void* AValue, int ASize) {
        // The test machines are little-endian, as the file is.
        bytes.append(static_cast<const char*>(AValue), ASize);
    };
    const auto count = static_cast<std::int32_t>(AEntries.size());
    appendLe(&count, 4);
    for (const TCacheFileEntry& entry : AEntries) {
        const auto keyBytes = static_cast<std::int32_t>(entry.Key.size() * 2);
        appendLe(&keyBytes, 4);
        bytes.append(Utf16(entry.Key));
        appendLe(&entry.TimeStamp, 8);
        const auto size = static_cast<std::uint32_t>(entry.Data.size());
        appendLe(&size, 4);
        bytes.append(entry.Data);
    }
    return bytes;
}

// What the cache kept before trimming was made linear: the entries of a bare hash table with as
// many buckets as the cache's size, trimmed one scan at a time (the smallest stamp below the
// largest double, the first scanned among equals, else the first element) and each victim's key
// deleted from the table, which takes the first element of that key.
std::vector<TCacheFileEntry> KeptByRepeatedScans(const std::vector<TCacheFileEntry>& AEntries, std::int32_t ASize)
{
    // The elements point straight into AEntries, which must stay unchanged while the table is
    // used. The const_cast only satisfies the type of the payload, which is read back as const.
    TStringHashTable table(static_cast<std::uint32_t>(ASize));
    for (const TCacheFileEntry& entry : AEntries)
        table.Add(entry.Key, const_cast<TCacheFileEntry*>(&entry));
    // Each pass deletes one element, so the loop ends after as many passes as there are entries
    // above ASize.
    while (table.GetKeysCount() > ASize) {
        double oldest = std::numeric_limits<double>::max();
        PElem victim = nullptr;
        for (std::int32_t i = 0; i < table.GetKeysCount(); ++i) {
            const PElem elem = table.GetElementByIndex(i);
            const double stamp = static_cast<const TCacheFileEntry*>(elem->Data)->TimeStamp;
            // The strict comparison starting at the largest double passes over NaN, +infinity and
            // that largest value itself, and on equal stamps keeps the one found first.
            if (stamp < oldest) {
                oldest = stamp;
                victim = elem;
            }
        }
        if (!victim)
            victim = table.GetElementByIndex(0);
        // With repeated keys the element removed may not be the victim. If key k was added with
        // stamp 5 and then with 3, the scan picks 3 but the delete takes 5, and 3 stays. The key
        // is copied so that the argument does not refer into the element being deleted.
        table.Delete(QString(victim->Key));
    }
    std::vector<TCacheFileEntry> kept;
    for (std::int32_t i = 0; i < table.GetKeysCount(); ++i)
        kept.push_back(*static_cast<const TCacheFileEntry*>(table.GetElementByIndex(i)->Data));
    return kept;
}

QByteArray ReadCacheFile(const QString& AName)
{
    QFile file(AName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CacheHelper, TrimmingALoadedFileKeepsTheEntriesOfRepeatedOldestFirstScans)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ampl.cache"));
    const QString trimmed = dir.filePath(QStringLiteral("trimmed.cache"));
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double largest = std::numeric_limits<double>::max();
    struct TCase {
        const char* Name;
        std::int32_t Size;
        int Count;
        int Keys;                   // distinct keys drawn from: fewer than Count gives repeated keys
        std::vector<double> Stamps; // drawn from: few values give many equal stamps
    };
    const TCase cases[] = {
        {"distinct keys and stamps", 7, 60, 1000, {}},
        {"equal stamps", 5, 80, 1000, {45000.0, 45000.5, 45001.0}},
        {"repeated keys", 6, 90, 20, {45000.0, 45000.5, 45001.0, 45002.0}},
        {"stamps that compare with nothing or with everything", 4, 70, 30,
         {nan, inf, -inf, largest, 45000.0, -0.0, 0.0}},
        {"no stamp below the largest double", 3, 12, 5, {nan, inf, largest}},
        {"size 1", 1, 25, 8, {1.0, 2.0}},
    };
    // A fixed seed gives the same entries on each run, so a failing case can be repeated.
    std::mt19937 random(1234);
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        std::vector<TCacheFileEntry> entries;
        for (int i = 0; i < tc.Count; ++i) {
            const int key = static_cast<int>(random() % static_cast<unsigned>(tc.Keys));
            const double stamp = tc.Stamps.empty() ? 45000.0 + static_cast<double>(random() % 100000) / 7.0
                                                   : tc.Stamps[random() % tc.Stamps.size()];
            // The payload is the entry's index, so two entries with equal key and stamp still
            // differ in the saved bytes.
            entries.push_back({QStringLiteral("module %1").arg(key), stamp, QByteArray::number(i)});
        }
        WriteFile(name, CacheFileBytes(entries));
        TCacheHelper cache(tc.Size);
        ASSERT_TRUE(cache.Load(name));
        // Comparing files rather than values makes NaN equal to itself and tells -0.0 from 0.0,
        // and it checks the element order too.
        ASSERT_TRUE(cache.Save(trimmed));
        // The saved file holds every kept entry with its stamp and bytes, in element order.
        EXPECT_EQ(ReadCacheFile(trimmed), CacheFileBytes(KeptByRepeatedScans(entries, tc.Size)));
    }
}

TEST(CacheHelper, TrimmingALargeLoadedFileTakesWellUnderASecond)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ampl.cache"));
    std::vector<TCacheFileEntry> entries;
    // Stamps falling and rising in turn, so that the oldest are spread over the file.
    for (int i = 0; i < 40000; ++i)
        entries.push_back({QStringLiteral("module %1").arg(i), 45000.0 + ((i % 2 == 0) ? i : 80000 - i) / 1000.0,
                           QByteArray(16, static_cast<char>(i))});
    WriteFile(name, CacheFileBytes(entries));
    TCacheHelper cache(256);
    QElapsedTimer timer;
    // Started after the file is written, so the measurement covers Load alone. One scan per
    // dropped entry would visit about 39744 x 20128, roughly 800 million elements.
    timer.start();
    ASSERT_TRUE(cache.Load(name));
    // Well under a second in a plain build; the bound leaves room for sanitizers and a busy machine.
    EXPECT_LT(timer.elapsed(), 5000);
    ASSERT_EQ(cache.GetNoOfDataItems(), 256);
    // The newest 256: odd indexes 1 .. 511 (stamps 45079.489 and up).
    QByteArray data;
    // Odd i get the stamp 45000 + (80000 - i) / 1000, which is above 45040, while even i stay
    // below it. The newest entry is therefore i = 1 and the 256th newest is i = 511.
    for (int i = 1; i < 512; i += 2)
        EXPECT_TRUE(cache.GetData(QStringLiteral("module %1").arg(i), data)) << i;
}

TEST(CacheHelper, AWriteThatFailsHalfWayLeavesTheSavedFileAsItWas)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ampl.cache"));
    TClockedCache c(8);
    c.Cache.SetData(QStringLiteral("ab"), QByteArray::fromHex("010203"));
    ASSERT_TRUE(c.Cache.Save(name));
    const QByteArray before = ReadCacheFile(name);
    ASSERT_EQ(before.size(), 103);

    // A larger cache whose file cannot be written past 100 bytes (a full disk, a crash).
    c.Cache.SetData(QStringLiteral("cd"), QByteArray(4000, 'x'));
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write call fail with an error that Save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Lowers the soft limit alone. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The answer is kept and checked after the limit and the handler are back. The limit holds for
    // the whole process, so test output sent to a file would hit it too, and an early return would
    // leave it in force for later tests.
    const bool saved = c.Cache.Save(name);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadCacheFile(name), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("ampl.cache")})
        << "no half-written file stays behind";

    // The failed save cost the cache nothing: both entries are still in memory and reach the file
    // once there is room.
    ASSERT_TRUE(c.Cache.Save(name));
    TCacheHelper loaded(8);
    ASSERT_TRUE(loaded.Load(name));
    EXPECT_EQ(loaded.GetNoOfDataItems(), 2);
}
