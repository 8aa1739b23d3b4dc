// The sync cable between a simulated device and the station's test board.
#include "platform/station/StationSyncWire.h"

#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/instruments/SimulatedTestBoard.h"
#include "platform/station/usb/SimulatedFpga.h"

#include <algorithm>

namespace velmora::platform::station {

// Both callbacks capture this wire, which is why the destructor has to clear them and why the
// class can't be copied. AttachDevice installs the same pair on further devices.
TStationSyncWire::TStationSyncWire(TSimulatedFpga& AFpga, TSimulatedTestBoard& ABoard) : FFpga(AFpga), FBoard(ABoard)
{
    FFpga.SetSyncConnector([this](std::uint32_t APins) { DriveOutputs(APins); }, [this] { return ReadInputs(); });
}

namespace {

constexpr std::uint16_t GateSettings = 0x8020;
constexpr std::uint8_t GateClockModeSub = 1;
constexpr std::uint16_t GateStatus = 0x6000;
constexpr std::uint8_t GateInputsSub = 7;
constexpr std::uint16_t GateOutputs = 0x7010;
constexpr std::uint8_t GateOutputsSub = 6;

// Puts an entry's bytes together with the lowest first: 13 00 in hex gives 19. Missing bytes count
// as 0, so an empty entry matches neither clock mode. The cast to an unsigned byte keeps a value
// such as 0x80 from being sign-extended into the higher bits.
std::uint32_t GateEntryValue(const TSimulatedEthercatSlave& ASlave, std::uint16_t AIndex, std::uint8_t ASub)
{
    const QByteArray bytes = ASlave.EntryValue(AIndex, ASub);
    std::uint32_t value = 0;
    for (int i = 0; i < bytes.size() && i < 4; ++i)
        value |= std::uint32_t(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
    return value;
}

} // namespace

TStationSyncWire::~TStationSyncWire()
{
    DetachGate();
    FFpga.SetSyncConnector(nullptr, nullptr);
    for (TSimulatedFpga* fpga : FFurtherDevices)
        fpga->SetSyncConnector(nullptr, nullptr);
}

void TStationSyncWire::AttachDevice(TSimulatedFpga& AFpga)
{
    // A device is listed at most once, so the single erase in DetachDevice removes it fully.
    if (&AFpga == &FFpga || std::find(FFurtherDevices.begin(), FFurtherDevices.end(), &AFpga) != FFurtherDevices.end())
        return;
    FFurtherDevices.push_back(&AFpga);
    AFpga.SetSyncConnector([this](std::uint32_t APins) { DriveOutputs(APins); }, [this] { return ReadInputs(); });
}

void TStationSyncWire::DetachDevice(TSimulatedFpga& AFpga)
{
    const auto it = std::find(FFurtherDevices.begin(), FFurtherDevices.end(), &AFpga);
    // The constructor's device is never in the list, so passing it here changes nothing; it stays
    // hooked until the destructor.
    if (it == FFurtherDevices.end())
        return;
    AFpga.SetSyncConnector(nullptr, nullptr);
    FFurtherDevices.erase(it);
}

void TStationSyncWire::AttachGate(TSimulatedEthercatSlave& ASlave)
{
    DetachGate();
    TSimulatedEthercatSlave* gate = &ASlave;
    // Settings are watched as well as outputs, so that switching to the output mode puts levels
    // stored earlier on the cable. Attaching by itself drives nothing.
    const int listener = ASlave.StoreListeners().Add([this](std::uint16_t AIndex) {
        if (AIndex == GateOutputs || AIndex == GateSettings)
            GateChanged();
    });
    ASlave.SetEntryReader(GateStatus, GateInputsSub, [this] {
        const std::uint32_t inputs = GateInputs();
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(inputs >> (8 * i));
        return bytes;
    });
    std::lock_guard<std::mutex> lock(FLock);
    FGate = gate;
    FGateListener = listener;
}

void TStationSyncWire::DetachGate()
{
    // The members are emptied under the lock, but the slave is called after its release, because
    // the slave's callbacks take this same non-recursive lock. A second call finds null and
    // returns.
    TSimulatedEthercatSlave* gate = nullptr;
    int listener = -1;
    {
        std::lock_guard<std::mutex> lock(FLock);
        std::swap(gate, FGate);
        std::swap(listener, FGateListener);
    }
    if (gate == nullptr)
        return;
    gate->StoreListeners().Remove(listener);
    gate->SetEntryReader(GateStatus, GateInputsSub, {});
}

void TStationSyncWire::GateChanged()
{
    TSimulatedEthercatSlave* gate = nullptr;
    {
        std::lock_guard<std::mutex> lock(FLock);
        gate = FGate;
    }
    // Leaving the output mode returns here too, so the board keeps the levels it was last given.
    if (gate == nullptr || GateEntryValue(*gate, GateSettings, GateClockModeSub) != GateClockModeOutputs)
        return;
    // The gate drives the cable only in its output mode.
    const std::uint32_t pins = GateEntryValue(*gate, GateOutputs, GateOutputsSub);
    // An output value of 5 raises trigger and reset and leaves clock low on both connectors, stuck
    // pins aside. FDriven is not touched, so DrivenPins goes on reporting the device's pins alone.
    std::lock_guard<std::mutex> lock(FLock);
    for (int connector = 0; connector < 2; ++connector)
        FBoard.SetSyncPins(connector, Level(connector, sspReset, (pins & 4u) != 0),
                           Level(connector, sspClock, (pins & 2u) != 0), Level(connector, sspTrigger, (pins & 1u) != 0));
}

std::uint32_t TStationSyncWire::GateInputs() const
{
    TSimulatedEthercatSlave* gate = nullptr;
    {
        std::lock_guard<std::mutex> lock(FLock);
        gate = FGate;
    }
    if (gate == nullptr || GateEntryValue(*gate, GateSettings, GateClockModeSub) != GateClockModeInputs)
        return 0;
    std::lock_guard<std::mutex> lock(FLock);
    const int connector = FBoard.LastDrivenSyncPort();
    // A negative port must not get further, as the number indexes the stuck pins in Level.
    if (connector < 0)
        return 0;
    const std::array<bool, 3> pins = FBoard.SyncPins(connector); // reset, clock, trigger
    std::uint32_t reg = 0;
    // Clock and reset high give 2 + 4 = 6 here, while ReadInputs turns the same two levels into 5.
    if (Level(connector, sspTrigger, pins[2]))
        reg |= 1u;
    if (Level(connector, sspClock, pins[1]))
        reg |= 2u;
    if (Level(connector, sspReset, pins[0]))
        reg |= 4u;
    return reg;
}

// Takes no lock itself; callers hold FLock. The test is whether a stuck level is present, not its
// value, so a pin stuck low also overrides the driven level.
bool TStationSyncWire::Level(int AConnector, TSimSyncPin APin, bool ADriven) const
{
    const std::optional<bool>& stuck = FStuck[std::size_t(AConnector)][std::size_t(APin)];
    return stuck ? *stuck : ADriven;
}

void TStationSyncWire::DriveOutputs(std::uint32_t APins)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Keeps what was asked for, before stuck pins are applied: 0xA is stored as 2.
    FDriven = APins & 7u;
    for (int connector = 0; connector < 2; ++connector) {
        FBoard.SetSyncPins(connector, Level(connector, sspReset, (APins & 4u) != 0),
                           Level(connector, sspClock, (APins & 2u) != 0),
                           Level(connector, sspTrigger, (APins & 1u) != 0));
    }
}

std::uint32_t TStationSyncWire::ReadInputs() const
{
    std::lock_guard<std::mutex> lock(FLock);
    const std::array<bool, 3> pins = FBoard.SyncPins(1); // reset, clock, trigger
    std::uint32_t reg = 0;
    // Clock and trigger trade bits compared with DriveOutputs: the trigger line alone reads as 2,
    // though a device sends it as 1.
    if (Level(1, sspClock, pins[1]))
        reg |= 1u;
    if (Level(1, sspTrigger, pins[2]))
        reg |= 2u;
    if (Level(1, sspReset, pins[0]))
        reg |= 4u;
    return reg;
}

void TStationSyncWire::SetStuckPin(int AConnector, TSimSyncPin APin, std::optional<bool> ALevel)
{
    // The pin type is unsigned, so only its upper bound needs a check before it indexes the array.
    if (AConnector < 0 || AConnector > 1 || APin > sspReset)
        return;
    std::lock_guard<std::mutex> lock(FLock);
    // Register reads show the new level at once; the board gets it with the next DriveOutputs or
    // GateChanged.
    FStuck[std::size_t(AConnector)][std::size_t(APin)] = ALevel;
}

std::uint32_t TStationSyncWire::DrivenPins() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDriven;
}

} // namespace velmora::platform::station
