// Fuzz target cache_file: the input is a data cache file (the EEPROM images of amplifier modules
// kept between connects). Loading never reads beyond the file, whatever its lengths say; the
// entries that were read answer their keys; and what is saved from them loads again, completely,
// into the same entries, so that saving once more gives the same bytes.
#include "FuzzSupport.h"

#include "devices/CacheHelperUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace cachefilefuzz {
namespace {

using velmora::devices::TCacheHelper;

constexpr std::int32_t KCacheSize = 8;

QTemporaryDir* ScratchDir()
{
    static QTemporaryDir* dir = new QTemporaryDir;
    return dir;
}

QByteArray ReadAll(const QString& APath)
{
    QFile file(APath);
    VELMORA_FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

struct TEntry {
    QString Key;
    QByteArray Data;
    std::uint64_t StampBits = 0;
    bool operator==(const TEntry& AOther) const = default;
};

std::vector<TEntry> Entries(TCacheHelper& ACache)
{
    std::vector<TEntry> entries;
    const std::int32_t count = ACache.GetNoOfDataItems();
    VELMORA_FUZZ_CHECK(count >= 0 && count <= ACache.Size());
    for (std::int32_t i = 0; i < count; ++i) {
        TEntry entry;
        entry.Key = ACache.GetKey(i);
        VELMORA_FUZZ_CHECK_MSG(ACache.GetData(entry.Key, entry.Data), velmora::fuzz::Visible(entry.Key));
        velmora::core::TDateTime stamp = 0;
        VELMORA_FUZZ_CHECK(ACache.GetTimeStamp(entry.Key, stamp));
        std::memcpy(&entry.StampBits, &stamp, sizeof stamp);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace
} // namespace cachefilefuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace cachefilefuzz;
    return velmora::fuzz::RunInput([&] {
        const QString input = ScratchDir()->filePath(QStringLiteral("input.cache"));
        const QString first = ScratchDir()->filePath(QStringLiteral("first.cache"));
        const QString second = ScratchDir()->filePath(QStringLiteral("second.cache"));
        {
            QFile file(input);
            VELMORA_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(reinterpret_cast<const char*>(AData), static_cast<qint64>(ASize));
        }
        const auto now = [] { return 45000.5; };
        TCacheHelper cache(KCacheSize);
        cache.SetTimeSource(now);
        cache.Load(input);
        const std::vector<TEntry> loaded = Entries(cache);
        VELMORA_FUZZ_CHECK(cache.Save(first));

        TCacheHelper again(KCacheSize);
        again.SetTimeSource(now);
        VELMORA_FUZZ_CHECK_MSG(again.Load(first), QStringLiteral("a saved cache file does not load completely"));
        const std::vector<TEntry> reloaded = Entries(again);
        VELMORA_FUZZ_CHECK_MSG(reloaded.size() == loaded.size(),
                               QStringLiteral("%1 entries saved, %2 read back").arg(loaded.size()).arg(reloaded.size()));
        VELMORA_FUZZ_CHECK(reloaded == loaded);
        VELMORA_FUZZ_CHECK(again.Save(second));
        VELMORA_FUZZ_CHECK(ReadAll(second) == ReadAll(first));
    });
}
