// Reading and writing a whole TEDS image, against unpacking the same bytes into bits and packing
// them back: the ratio (counter "ratio_to_unpack_pack") says what decoding the header, templates
// and user text and writing them again add on top of moving the bits, whatever the machine. The
// image fills a DS28EC20 (80 pages of 31 data bytes, 19840 bits) with standard templates behind an
// IEEE header and a user text in the bits left over.
#include "core/runtime/SysUtils.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using velmora::core::AnsiString;
using velmora::teds::TTeds;

constexpr int KTedsBenchBits = 80 * 248;

AnsiString GTedsBenchImage;
int GTedsBenchTemplates = 0;

// Standard templates 43 and 30 in turn while they fit, then a user text up to the end.
bool TedsBenchBuildImage()
{
    TTeds teds;
    teds.Header().InitKVProps();
    teds.Header().SetSerialNr(123456);
    velmora::teds::TTemplateArray& chain = teds.TemplateArray();
    const int kinds[] = {43, 30};
    for (int k = 0;; ++k) {
        const int before = teds.TotalBitSize();
        const int idx = chain.AddEmptyTemplate(kinds[k % 2], 0, 0);
        if (idx < 0)
            return false;
        if (teds.TotalBitSize() + 7 > KTedsBenchBits) {
            chain.RemoveTemplate(chain.Items(idx));
            chain.SetCount(idx + 1);
            const int room = (KTedsBenchBits - before - 7) / 7;
            AnsiString text;
            for (int i = 0; i < room; ++i)
                text += static_cast<char>('A' + i % 26);
            chain.SetUserdata(text);
            break;
        }
        ++GTedsBenchTemplates;
    }
    teds.WriteTData();
    GTedsBenchImage = teds.BinDataToStr(1, KTedsBenchBits);
    return GTedsBenchImage.size() == KTedsBenchBits / 8 && teds.DataBitPos() <= KTedsBenchBits;
}

// The baseline: the bytes into one byte a bit, least significant first, and back.
AnsiString TedsBenchUnpackPack(const AnsiString& ABytes)
{
    std::vector<std::uint8_t> bits;
    bits.reserve(static_cast<std::size_t>(ABytes.size()) * 8);
    for (const char c : ABytes)
        for (int i = 0; i < 8; ++i)
            bits.push_back(static_cast<std::uint8_t>((static_cast<std::uint8_t>(c) >> i) & 1));
    AnsiString packed(ABytes.size(), '\0');
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] != 0)
            packed[static_cast<qsizetype>(i / 8)] = static_cast<char>(packed[static_cast<qsizetype>(i / 8)] | (1 << (i % 8)));
    return packed;
}

double TedsBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

void BM_TedsUnpackPack(benchmark::State& AState)
{
    for (auto _ : AState)
        benchmark::DoNotOptimize(TedsBenchUnpackPack(GTedsBenchImage));
}
BENCHMARK(BM_TedsUnpackPack)->Unit(benchmark::kMicrosecond);

// Each iteration runs the baseline and then decodes and writes the image; the iteration time is
// that of the TEDS, the counter the ratio of the two sums.
void BM_TedsDecodeWrite(benchmark::State& AState)
{
    TTeds teds;
    double baseSeconds = 0;
    double tedsSeconds = 0;
    bool same = true;
    for (auto _ : AState) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(TedsBenchUnpackPack(GTedsBenchImage));
        baseSeconds += TedsBenchSeconds(start);

        start = std::chrono::steady_clock::now();
        const bool decoded = teds.DecodeData(GTedsBenchImage);
        teds.WriteTData();
        const double seconds = TedsBenchSeconds(start);
        tedsSeconds += seconds;
        AState.SetIterationTime(seconds);
        same = same && decoded && teds.BinDataToStr(1, KTedsBenchBits) == GTedsBenchImage;
    }
    if (!same)
        AState.SkipWithError("the image did not read and write back unchanged");
    AState.counters["templates"] = GTedsBenchTemplates;
    AState.counters["ratio_to_unpack_pack"] = baseSeconds > 0 ? tedsSeconds / baseSeconds : 0;
}
BENCHMARK(BM_TedsDecodeWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    if (!TedsBenchBuildImage()) {
        std::fputs("cannot build the TEDS image\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
