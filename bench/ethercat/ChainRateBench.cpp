// The cyclic loop on the station's chain: four universal modules (231, eight channels, sixteen
// samples a message as the station's rack modules send them) taken to Op at 40000 S/s and at
// 2000 S/s, then 100 ticks of 30 ms run one after another on the slaves' clock, each followed by a
// reader that takes everything. It reports the samples delivered against those due (at least
// 0.999, and no hole given up) and the master's CPU time per delivered sample at both rates, with
// their ratio (at most 2: the loop's cost per sample does not grow with the rate). The modules'
// clock runs with real time while the chain starts, then stands still but for the ticks.
#include "ethercat/KVDaqECATMasterModule.h"

#include "platform/soem/SoemLibrary.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"
#include "platform/station/ethercat/SimulatedSoemLibrary.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <time.h>

namespace {

using namespace velmora;
using namespace velmora::ethercat;
namespace station = velmora::platform::station;

constexpr int ChainModules = 4;
constexpr int ChainTicks = 100;
constexpr std::int64_t ChainTickNs = 30000000;

std::int64_t ChainThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The slaves' clock: real time until Hold(), then only what Advance() adds.
class TChainClock {
public:
    std::int64_t Now() const
    {
        if (FHeld.load())
            return FNow.load();
        return FBase + (station::SteadyNowNs() - FStart);
    }
    void Hold()
    {
        FNow.store(Now());
        FHeld.store(true);
    }
    void Advance(std::int64_t ANs) { FNow.fetch_add(ANs); }

private:
    std::int64_t FBase = 1000000000;
    std::int64_t FStart = station::SteadyNowNs();
    std::atomic<bool> FHeld{false};
    std::atomic<std::int64_t> FNow{0};
};

struct TChainResult {
    double Delivered = 0; // per sample due
    std::int64_t GivenUp = 0;
    double CpuNsPerSample = 0;
    bool Started = false;
};

TChainResult ChainRun(int ARate)
{
    TChainResult result;
    TChainClock clock;
    station::TSimulatedSoemLibrary library;
    platform::soem::TScopedSoemLoader loader{&library};
    station::TSimulatedEthercatChain chain{QStringLiteral("benchchain0")};
    for (int m = 0; m < ChainModules; ++m) {
        station::TSimulatedSlaveIdentity identity;
        identity.VendorId = MarokinVendorIds[0];
        identity.DeviceId = 231;
        identity.Revision = 0x00010002;
        identity.SerialNumber = 5000 + static_cast<std::uint32_t>(m);
        identity.Name = QStringLiteral("UNI%1").arg(m);
        station::TSimulatedEthercatSlave& slave = chain.AddSlave(identity, [&clock] { return clock.Now(); });
        station::WidenRackModuleMessages(slave);
        slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), station::CoeTypeVisibleString, QByteArray("2.1.0"));
        slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), station::CoeTypeVisibleString, QByteArray("3.4.0.1"));
        slave.SetDeviceCommandHandler(station::TSimulatedEthercatSlave::NotSupportedHandler());
        for (int c = 0; c < 8; ++c)
            slave.ProcessData().SetSampleSource(c, [m, c](std::uint32_t AIndex, std::int64_t) {
                return static_cast<std::int64_t>((AIndex * 0x9E37u + std::uint32_t(c) * 0x3F07u + std::uint32_t(m)) & 0x7FFFFFu);
            });
    }
    if (!InitSoemLibrary(QString()))
        return result;
    {
        TEthercatMaster master;
        master.Connect(QStringLiteral("benchchain0"), QString());
        if (master.FConnected && master.InitConnection() == 0 && master.FDetectedSlaves.size() == std::size_t(ChainModules)) {
            std::vector<TEthercatMaster::TSampleRateInfo> rates;
            for (int m = 0; m < ChainModules; ++m)
                rates.push_back({m, ARate});
            master.OnBeforeInitiate(false, rates);
            master.OnPreInitiate(false, rates);
            master.OnInitiate(false, rates);
            result.Started = master.FSlavesState == 8;
            // The ticks from here on run on this thread, on the held clock.
            master.StopTimer();
            clock.Hold();
            auto tick = [&] {
                clock.Advance(ChainTickNs);
                master.SoemTimerFunc(nullptr, false);
                for (const auto& slave : master.FDetectedSlaves)
                    slave->DataBuffer->ReadPos.store(slave->DataBuffer->WriteCheckedPos.load());
            };
            auto totals = [&](std::int64_t& ATotal, std::int64_t& ALost) {
                ATotal = 0;
                ALost = 0;
                for (const auto& slave : master.FDetectedSlaves) {
                    std::int64_t total = 0;
                    std::int64_t lost = 0;
                    slave->DataBuffer->GetStats(total, lost);
                    ATotal += total;
                    ALost += lost;
                }
            };
            // One tick takes what the modules made while the chain started.
            tick();
            std::int64_t total0 = 0;
            std::int64_t lost0 = 0;
            totals(total0, lost0);
            const std::int64_t cpu0 = ChainThreadCpuNs();
            for (int n = 0; n < ChainTicks; ++n)
                tick();
            const std::int64_t cpu = ChainThreadCpuNs() - cpu0;
            std::int64_t total = 0;
            std::int64_t lost = 0;
            totals(total, lost);
            // A ring counts every channel's item of a sample.
            const double due = double(ARate) * ChainTicks * ChainTickNs / 1e9 * ChainModules * 8;
            const std::int64_t delivered = total - total0;
            result.Delivered = delivered / due;
            result.GivenUp = lost - lost0;
            result.CpuNsPerSample = delivered > 0 ? double(cpu) / double(delivered) : 0.0;
            std::vector<TEthercatMaster::TSampleRateInfo> back = rates;
            master.OnStopTransfer();
            master.OnClear(false, back);
        }
        master.Disconnect();
    }
    UnloadSoemLibrary();
    return result;
}

void BM_ChainOfFourUniversalModulesAtFortyThousandAgainstTwoThousand(benchmark::State& AState)
{
    TChainResult fast;
    TChainResult slow;
    for (auto _ : AState) {
        fast = ChainRun(40000);
        slow = ChainRun(2000);
    }
    if (!fast.Started || !slow.Started)
        AState.SkipWithError("the chain did not reach Op");
    else if (fast.Delivered < 0.999 || slow.Delivered < 0.999)
        AState.SkipWithError("the loop did not deliver the samples due");
    else if (fast.GivenUp != 0 || slow.GivenUp != 0)
        AState.SkipWithError("the rings gave samples up");
    else if (slow.CpuNsPerSample > 0 && fast.CpuNsPerSample > 2 * slow.CpuNsPerSample)
        AState.SkipWithError("a sample costs the loop more than twice as much at 40000 S/s as at 2000 S/s");
    AState.counters["delivered_40k"] = fast.Delivered;
    AState.counters["delivered_2k"] = slow.Delivered;
    AState.counters["given_up_40k"] = double(fast.GivenUp);
    AState.counters["cpu_ns_per_sample_40k"] = fast.CpuNsPerSample;
    AState.counters["cpu_ns_per_sample_2k"] = slow.CpuNsPerSample;
    AState.counters["cpu_ratio"] = slow.CpuNsPerSample > 0 ? fast.CpuNsPerSample / slow.CpuNsPerSample : 0.0;
}

BENCHMARK(BM_ChainOfFourUniversalModulesAtFortyThousandAgainstTwoThousand)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
