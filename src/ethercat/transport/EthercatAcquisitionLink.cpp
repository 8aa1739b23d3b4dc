// The registry of the connected ports' masters and the acquisition link over them.
#include "ethercat/transport/EthercatAcquisitionLink.h"

#include "core/logs/MKDebugUnit.h"
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/SlaveLibraryUnit.h"
#include "ethercat/SoemBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace velmora::ethercat::transport {

using platform::station::TExternalDevice;
using platform::station::TExternalWindow;

namespace {

// The chain state of an acquisition in Op.
constexpr int EalStateOp = 8;
// How often the drain thread empties the rings (the cyclic loop fills them every 30 ms).
constexpr std::chrono::milliseconds EalDrainPeriod{5};
// A data module no device of the acquisition names samples at most this fast, so that it costs the
// cyclic loop next to nothing.
constexpr int EalIdleModuleRate = 1000;
// A module's 24-bit converter code stands in the upper three bytes of its 32-bit ring item.
constexpr double EalCodeTop = 8388607.0; // 2^23 - 1

struct TEalMaster {
    TEthercatMaster* Master = nullptr;
    QStringList Serials;
};

struct TEalRegistry {
    std::mutex Lock;
    std::vector<TEalMaster> Masters;
};

TEalRegistry& EalRegistry()
{
    static TEalRegistry registry;
    return registry;
}

bool EalRegisteredLocked(const TEthercatMaster* AMaster)
{
    const auto& masters = EalRegistry().Masters;
    return std::any_of(masters.begin(), masters.end(), [AMaster](const TEalMaster& AEntry) { return AEntry.Master == AMaster; });
}

} // namespace

void RegisterAcquisitionMaster(TEthercatMaster* AMaster, const QStringList& ASerials)
{
    if (AMaster == nullptr)
        return;
    TEalRegistry& registry = EalRegistry();
    std::lock_guard lock(registry.Lock);
    for (TEalMaster& entry : registry.Masters)
        if (entry.Master == AMaster) {
            entry.Serials = ASerials;
            return;
        }
    registry.Masters.push_back({AMaster, ASerials});
}

void UnregisterAcquisitionMaster(TEthercatMaster* AMaster)
{
    TEalRegistry& registry = EalRegistry();
    std::lock_guard lock(registry.Lock);
    registry.Masters.erase(std::remove_if(registry.Masters.begin(), registry.Masters.end(),
                                          [AMaster](const TEalMaster& AEntry) { return AEntry.Master == AMaster; }),
                           registry.Masters.end());
}

std::vector<TEthercatMaster*> RegisteredAcquisitionMasters()
{
    TEalRegistry& registry = EalRegistry();
    std::lock_guard lock(registry.Lock);
    std::vector<TEthercatMaster*> masters;
    for (const TEalMaster& entry : registry.Masters)
        masters.push_back(entry.Master);
    return masters;
}

TEthercatAcquisitionLink::TEthercatAcquisitionLink() = default;

TEthercatAcquisitionLink::~TEthercatAcquisitionLink()
{
    Stop();
}

bool TEthercatAcquisitionLink::Start(const std::vector<TExternalDevice>& ADevices, double ASampleRate, QString& AError)
{
    Stop();
    TEalRegistry& registry = EalRegistry();
    std::lock_guard registryLock(registry.Lock);
    const int rate = static_cast<int>(std::lround(ASampleRate));
    if (rate <= 0) {
        AError = QStringLiteral("No sample rate for the EtherCAT acquisition.");
        return false;
    }
    if (ADevices.empty()) {
        AError = QStringLiteral("No device for the EtherCAT acquisition.");
        return false;
    }
    // Every device on a registered chain.
    std::vector<TDevice> devices;
    for (const TExternalDevice& requested : ADevices) {
        TDevice device;
        device.Serial = requested.Serial;
        device.FullScales = requested.FullScales;
        for (const TEalMaster& entry : registry.Masters) {
            const qsizetype index = entry.Serials.indexOf(requested.Serial);
            if (index >= 0 && !requested.Serial.isEmpty()) {
                device.Master = entry.Master;
                device.SlaveIndex = static_cast<int>(index);
                break;
            }
        }
        if (device.Master == nullptr || device.SlaveIndex >= static_cast<int>(device.Master->FDetectedSlaves.size())) {
            AError = QStringLiteral("Device %1 is on no connected EtherCAT chain.").arg(requested.Serial);
            return false;
        }
        device.Codes.resize(device.FullScales.size());
        devices.push_back(std::move(device));
    }
    // Each chain once, every slave of it at the acquisition's rate but the data modules that no
    // device of the acquisition names: no reading uses them, and they idle at a low rate.
    std::vector<TStarted> started;
    for (const TDevice& device : devices) {
        const bool known = std::any_of(started.begin(), started.end(),
                                       [&device](const TStarted& AStarted) { return AStarted.Master == device.Master; });
        if (known)
            continue;
        TEthercatMaster& master = *device.Master;
        std::vector<int> rates(master.FDetectedSlaves.size(), rate);
        for (std::size_t s = 0; s < rates.size(); ++s) {
            const bool read = std::any_of(devices.begin(), devices.end(), [&master, s](const TDevice& ADevice) {
                return ADevice.Master == &master && ADevice.SlaveIndex == static_cast<int>(s);
            });
            if (!read && TEthercatMaster::IsECATDataSlave(static_cast<int>(master.FDetectedSlaves[s]->SlaveId)))
                rates[s] = std::min(rate, EalIdleModuleRate);
        }
        started.push_back({device.Master, std::move(rates)});
    }
    for (std::size_t i = 0; i < started.size(); ++i) {
        TEthercatMaster& master = *started[i].Master;
        std::vector<TEthercatMaster::TSampleRateInfo> rates;
        for (std::size_t s = 0; s < started[i].Rates.size(); ++s)
            rates.push_back({static_cast<int>(s), started[i].Rates[s]});
        master.OnBeforeInitiate(false, rates);
        master.OnPreInitiate(false, rates);
        master.OnInitiate(false, rates);
        if (master.FSlavesState != EalStateOp) {
            AError = QStringLiteral("The EtherCAT chain of %1 did not reach the operational state.").arg(master.FPortLinkName);
            // What reached the loop goes back to PreOp.
            for (std::size_t j = 0; j <= i; ++j) {
                started[j].Master->OnStopTransfer();
                std::vector<TEthercatMaster::TSampleRateInfo> back;
                for (std::size_t s = 0; s < started[j].Rates.size(); ++s)
                    back.push_back({static_cast<int>(s), started[j].Rates[s]});
                started[j].Master->OnClear(false, back);
            }
            return false;
        }
    }
    std::optional<std::int64_t> since;
    for (const TStarted& entry : started)
        since = std::min(since.value_or(entry.Master->LoopStartedNs), entry.Master->LoopStartedNs);
    {
        std::lock_guard lock(FLock);
        FDevices = std::move(devices);
        FHeldLimit = static_cast<std::size_t>(std::max(10000.0, HeldSeconds * rate));
        FSamplingSinceNs = since;
    }
    FStarted = std::move(started);
    {
        std::lock_guard drainLock(FDrainLock);
        FDrainStop = false;
    }
    FDrainThread = std::thread([this] { DrainLoop(); });
    return true;
}

void TEthercatAcquisitionLink::DrainLoop()
{
    std::unique_lock drainLock(FDrainLock);
    while (!FDrainStop) {
        drainLock.unlock();
        {
            std::lock_guard registryLock(EalRegistry().Lock);
            DrainOnce();
        }
        drainLock.lock();
        FDrainWake.wait_for(drainLock, EalDrainPeriod, [this] { return FDrainStop; });
    }
}

void TEthercatAcquisitionLink::DrainOnce()
{
    std::lock_guard lock(FLock);
    for (TDevice& device : FDevices) {
        // A chain whose port let its master go delivers nothing more.
        if (device.Master == nullptr || !EalRegisteredLocked(device.Master)) {
            device.Master = nullptr;
            continue;
        }
        if (device.SlaveIndex >= static_cast<int>(device.Master->FDetectedSlaves.size()))
            continue;
        TSlave& slave = *device.Master->FDetectedSlaves[static_cast<std::size_t>(device.SlaveIndex)];
        if (!slave.DataBuffer)
            continue;
        TSoemBuffer& ring = *slave.DataBuffer;
        if (ring.DataSize != 4 || ring.SliceSize <= 0)
            continue;
        const int items = ring.SliceSize / ring.DataSize;
        const std::int64_t before = device.Received;
        std::vector<std::int32_t> slice(static_cast<std::size_t>(items));
        while (ring.GetReadAvail() >= ring.SliceSize) {
            for (std::int32_t& item : slice)
                ring.ReadSample(&item);
            for (std::size_t c = 0; c < device.Codes.size(); ++c)
                device.Codes[c].push_back(c < slice.size() ? slice[c] : 0);
            ++device.Received;
        }
        device.Retransmitted = ring.FRetransmittedSamples.load();
        std::int64_t total = 0;
        std::int64_t lost = 0;
        ring.GetStats(total, lost);
        if (lost != device.LostSeen) {
            // The ring gave samples up (zero-filled) since the last look: they lie among those
            // just taken or those it holds still. No reading is handed them.
            core::EventLogWarning(core::eg_ECAT, QStringLiteral("TEthercatAcquisitionLink"),
                                  QStringLiteral("%1: %2 sample messages lost (%3 since the start), %4 received")
                                      .arg(device.Serial)
                                      .arg(lost - device.LostSeen)
                                      .arg(lost)
                                      .arg(device.Received));
            device.LostSeen = lost;
            device.Suspect.emplace_back(before, device.Received + ring.GetReadAvail() / ring.SliceSize + 1);
        }
        // The store keeps the newest samples only.
        const std::size_t held = device.Codes.empty() ? 0 : device.Codes.front().size();
        if (held > FHeldLimit + FHeldLimit / 4) {
            const std::size_t drop = held - FHeldLimit;
            for (auto& codes : device.Codes)
                codes.erase(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(drop));
            device.FirstHeld += static_cast<std::int64_t>(drop);
        }
    }
}

std::optional<std::int64_t> TEthercatAcquisitionLink::SamplingSinceNs()
{
    std::lock_guard lock(FLock);
    return FSamplingSinceNs;
}

std::optional<TExternalWindow> TEthercatAcquisitionLink::Window(const QString& ASerial, std::int64_t AFirst, std::int32_t ACount)
{
    std::lock_guard lock(FLock);
    const auto device = std::find_if(FDevices.begin(), FDevices.end(), [&ASerial](const TDevice& ADevice) { return ADevice.Serial == ASerial; });
    if (device == FDevices.end() || AFirst < 0 || ACount < 0)
        return std::nullopt;
    const std::int64_t end = AFirst + ACount;
    if (AFirst < device->FirstHeld || end > device->Received)
        return std::nullopt;
    for (const auto& run : device->Suspect)
        if (AFirst < run.second && end > run.first)
            return std::nullopt;
    TExternalWindow window(device->Codes.size());
    for (std::size_t c = 0; c < device->Codes.size(); ++c) {
        const double scale = device->FullScales[c] / EalCodeTop;
        const std::vector<std::int32_t>& codes = device->Codes[c];
        window[c].reserve(static_cast<std::size_t>(ACount));
        for (std::int64_t i = AFirst; i < end; ++i)
            window[c].push_back(static_cast<double>(codes[static_cast<std::size_t>(i - device->FirstHeld)] >> 8) * scale);
    }
    return window;
}

std::int64_t TEthercatAcquisitionLink::RetransmittedSamples(const QString& ASerial)
{
    std::lock_guard lock(FLock);
    for (const TDevice& device : FDevices)
        if (device.Serial == ASerial)
            return device.Retransmitted;
    return 0;
}

std::int64_t TEthercatAcquisitionLink::ReceivedSamples(const QString& ASerial) const
{
    std::lock_guard lock(FLock);
    for (const TDevice& device : FDevices)
        if (device.Serial == ASerial)
            return device.Received;
    return 0;
}

void TEthercatAcquisitionLink::Stop()
{
    if (FDrainThread.joinable()) {
        {
            std::lock_guard drainLock(FDrainLock);
            FDrainStop = true;
        }
        FDrainWake.notify_all();
        FDrainThread.join();
    }
    std::lock_guard registryLock(EalRegistry().Lock);
    StopLocked();
}

void TEthercatAcquisitionLink::StopLocked()
{
    // The loop stops, the last samples are taken (they stay readable), the chains go back to
    // PreOp (those still registered), which frees the rings.
    for (const TStarted& started : FStarted)
        if (EalRegisteredLocked(started.Master))
            started.Master->OnStopTransfer();
    DrainOnce();
    for (const TStarted& started : FStarted) {
        if (!EalRegisteredLocked(started.Master))
            continue;
        std::vector<TEthercatMaster::TSampleRateInfo> rates;
        for (std::size_t s = 0; s < started.Rates.size(); ++s)
            rates.push_back({static_cast<int>(s), started.Rates[s]});
        started.Master->OnClear(false, rates);
    }
    FStarted.clear();
    // The store outlives the rings, never a pointer into a master.
    std::lock_guard lock(FLock);
    for (TDevice& device : FDevices)
        device.Master = nullptr;
}

} // namespace velmora::ethercat::transport
