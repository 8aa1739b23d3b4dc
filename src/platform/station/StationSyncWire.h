// The cable between a measuring device's sync connectors and the test board's: the device's
// output pins (FPGA command 13, bit 0 trigger, 1 clock, 2 reset) reach both board connectors, and
// what the board drives on its connector 1 reaches the device's input register (FPGA command 27),
// where the board's clock line arrives on bit 0, its trigger line on bit 1 and its reset line on
// bit 2. A pin can stick at a level: the board then reads, and the device's register shows, that
// level whatever drives the line.
// The rack's gate hangs on the same cable: in its clock mode 19 its digital output (0x7010:6,
// bit 0 trigger, 1 clock, 2 reset) drives both board connectors, and in its clock mode 21 its
// digital input (0x6000:7) shows the levels on the connector the board drove last, trigger on
// bit 0, clock on bit 1 and reset on bit 2. Stuck pins hold for the gate as for the device.
// Threads: the FPGA calls in under its own lock, the gate's slave outside its lock on the master's
// thread; the wire takes the board's lock after its own.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

class TSimulatedEthercatSlave;
class TSimulatedFpga;
class TSimulatedTestBoard;

// Pins of a sync connector as the wire names them.
enum TSimSyncPin : std::uint8_t { sspTrigger = 0, sspClock = 1, sspReset = 2 };

class TStationSyncWire {
public:
    // Hooks the FPGA's sync connector to the board; both must outlive the wire.
    TStationSyncWire(TSimulatedFpga& AFpga, TSimulatedTestBoard& ABoard);
    ~TStationSyncWire();
    TStationSyncWire(const TStationSyncWire&) = delete;
    TStationSyncWire& operator=(const TStationSyncWire&) = delete;

    // Pin APin of connector AConnector (0 or 1) sticks at ALevel; nothing: it follows again.
    void SetStuckPin(int AConnector, TSimSyncPin APin, std::optional<bool> ALevel);

    // The pins the device drives (bit 0 trigger, 1 clock, 2 reset), as the wire sees them.
    std::uint32_t DrivenPins() const;

    // Hooks a further device's sync connectors to the same cable (a rack beside the first
    // device): whichever device drove its output pins last sets the lines, and what the board
    // drives reaches every device's input register. AFpga must outlive the wire.
    void AttachDevice(TSimulatedFpga& AFpga);
    // Unhooks a device AttachDevice hooked (before it goes).
    void DetachDevice(TSimulatedFpga& AFpga);

    // Hooks the gate's slave (which holds a sync junction's entries) to the cable, in place of
    // any gate before; the slave must outlive the hook or be detached first.
    void AttachGate(TSimulatedEthercatSlave& ASlave);
    void DetachGate();

    static constexpr std::uint16_t GateClockModeOutputs = 19;
    static constexpr std::uint16_t GateClockModeInputs = 21;

private:
    void GateChanged();
    std::uint32_t GateInputs() const;
    void DriveOutputs(std::uint32_t APins);
    std::uint32_t ReadInputs() const;
    bool Level(int AConnector, TSimSyncPin APin, bool ADriven) const;

    TSimulatedFpga& FFpga;
    std::vector<TSimulatedFpga*> FFurtherDevices;
    TSimulatedTestBoard& FBoard;
    mutable std::mutex FLock;
    std::uint32_t FDriven = 0;
    std::array<std::array<std::optional<bool>, 3>, 2> FStuck{};
    TSimulatedEthercatSlave* FGate = nullptr;
    int FGateListener = -1;
};

} // namespace velmora::platform::station
