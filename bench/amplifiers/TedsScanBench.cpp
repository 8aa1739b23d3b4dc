// A channel TEDS scan of a full DS28EC20 on a simulated 1-Wire line, against one decode of the same
// image: the scan decodes the bytes read after every page (so that it stops as soon as the image
// ends) and talks to the chip, so the counter "ratio_to_decode" says what a whole-chip scan costs
// in decodes, whatever the machine. The image (80 pages of 31 data bytes, 19840 bits) holds
// standard templates behind an IEEE header and a user text in the bits left over.
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/TedsHelper.h"
#include "core/runtime/SysUtils.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

using velmora::core::AnsiString;
using velmora::teds::TTeds;
namespace sim = velmora::platform::station;

constexpr int KTedsScanBenchBits = 80 * 248;

std::unique_ptr<TTeds> GTedsScanBenchImage;
AnsiString GTedsScanBenchBytes;

// Standard templates 43 and 30 in turn while they fit, then a user text up to the end.
bool TedsScanBenchBuildImage()
{
    GTedsScanBenchImage = std::make_unique<TTeds>();
    TTeds& teds = *GTedsScanBenchImage;
    teds.Header().InitKVProps();
    teds.Header().SetSerialNr(123456);
    velmora::teds::TTemplateArray& chain = teds.TemplateArray();
    const int kinds[] = {43, 30};
    for (int k = 0;; ++k) {
        const int before = teds.TotalBitSize();
        const int idx = chain.AddEmptyTemplate(kinds[k % 2], 0, 0);
        if (idx < 0)
            return false;
        if (teds.TotalBitSize() + 7 > KTedsScanBenchBits) {
            chain.RemoveTemplate(chain.Items(idx));
            chain.SetCount(idx + 1);
            const int room = (KTedsScanBenchBits - before - 7) / 7;
            AnsiString text;
            for (int i = 0; i < room; ++i)
                text += static_cast<char>('A' + i % 26);
            chain.SetUserdata(text);
            break;
        }
    }
    teds.WriteTData();
    GTedsScanBenchBytes = teds.BinDataToStr(1, KTedsScanBenchBits);
    return teds.DataBitPos() <= KTedsScanBenchBits;
}

// The TEDS module of a device reaching one simulated line through a caller's transport.
struct TTedsScanBenchLine {
    TTedsScanBenchLine()
    {
        Teds.SetDeviceID(96);
        Proxy.ResetTedsCustom = [this] { return Line.Reset() ? 0 : 1; };
        Proxy.WriteTedsCustom = [this](const QByteArray& AData) {
            Line.Write(AData, true);
            return 0;
        };
        Proxy.ReadTedsCustom = [this](std::int32_t ALen, QByteArray& AData) {
            AData = Line.Read(ALen);
            return 0;
        };
        Proxy.FinalizeTedsCustom = [] { return 0; };
        Teds.SetTedsCommandsProxy(&Proxy);
        Line.SetChip(std::make_shared<sim::TSimOneWireChip>(sim::MakeSimOneWireChip(0x43, {1, 2, 3, 4, 5, 6})));
    }
    sim::TSimOneWireLine Line;
    velmora::amplifiers::TKVTedsCommandsProxy Proxy;
    velmora::amplifiers::TKVTEDSModule Teds;
};

double TedsScanBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Each iteration decodes the image once and then scans the chip; the iteration time is the
// scan's, the counter the ratio of the two sums.
void BM_TedsScanFullChip(benchmark::State& AState)
{
    TTedsScanBenchLine line;
    if (velmora::amplifiers::TTedsHelper::TedsWrite(line.Teds, 0, *GTedsScanBenchImage, false, false, 0) != 0) {
        AState.SkipWithError("the image could not be written to the chip");
        return;
    }
    TTeds decoded;
    TTeds scanned;
    double decodeSeconds = 0;
    double scanSeconds = 0;
    bool same = true;
    for (auto _ : AState) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decoded.DecodeData(GTedsScanBenchBytes));
        decodeSeconds += TedsScanBenchSeconds(start);

        start = std::chrono::steady_clock::now();
        const std::int32_t result = velmora::amplifiers::TTedsHelper::TedsScan(line.Teds, 0, scanned, true, false, 0);
        const double seconds = TedsScanBenchSeconds(start);
        scanSeconds += seconds;
        AState.SetIterationTime(seconds);
        same = same && result == 0 && scanned.BinDataToStr(1, KTedsScanBenchBits) == GTedsScanBenchBytes;
    }
    if (!same)
        AState.SkipWithError("the scan did not read the image back");
    AState.counters["ratio_to_decode"] = decodeSeconds > 0 ? scanSeconds / decodeSeconds : 0;
}
BENCHMARK(BM_TedsScanFullChip)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    if (!TedsScanBenchBuildImage()) {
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
