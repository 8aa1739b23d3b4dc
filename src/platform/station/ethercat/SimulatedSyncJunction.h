// The clock of a simulated sync junction (and of the gate modules, which are junctions too), kept
// in its slave's CoE dictionary: the clock mode (0x8020:1), the flywheel command and value
// (0x8020:7), the status bits locked, warning and error (0x6000:1, :2, :4, bit 0), the digital
// input (0x6000:7, 4 bytes) and output (0x7010:6) and the two dates (0x8020:9 and :10). The
// junction's flywheel value drifts with its reference: the current value is what the junction
// measures now (a test or the station sets it), the adjusted value is what the last adjust
// stored (kept in the dictionary at 0x8020:17, so that a station's memory keeps it). A command written to 0x8020:7 is answered by reading the same entry back: 0 (reset)
// forgets the adjusted value, 1 (adjust) stores the current value as the adjusted one while the
// junction is locked without warning or error, 2 (check) answers the current value, 3 answers the
// adjusted value.
// Its time reference (a GPS receiver with a fix, a time code or an NTP source) ticks on every whole
// second of UTC; at each tick the junction latches the reference's time and its own distributed-
// clock system time, and answers both in object 0x6000 (the gate at sub-indices 11 and 10, the
// other junctions at 9 and 8; ns since 2000-01-01), with the start and status flags (0x6000:4 and
// :2, the latter its warning bit) down. With its reference taken away the external time reads 0,
// the status flag is up and the internal time is the clock as it runs. 0x6000:6 is its extra start
// delay (0).
// Threads: every member may be called from any thread (the slave's lock and one of its own).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

class TSimulatedEthercatSlave;

class TSimulatedSyncJunction {
public:
    // Adds the junction's entries to ASlave (entries the slave already has keep their description
    // and get the junction's value) and answers the flywheel entry. The slave keeps the model.
    // A station installs it in each slave of a timing device (IsSyncJunctionDevice).
    static std::shared_ptr<TSimulatedSyncJunction> Install(TSimulatedEthercatSlave& ASlave);
    // The model installed in ASlave; nullptr when it has none.
    static std::shared_ptr<TSimulatedSyncJunction> Of(const TSimulatedEthercatSlave& ASlave);
    static bool IsSyncJunctionDevice(std::uint32_t ADeviceId) { return ADeviceId == 103 || ADeviceId == 245 || ADeviceId == 250; }

    void SetLocked(bool ALocked);
    void SetWarning(bool AWarning);
    void SetError(bool AError);
    void SetCurrentFlywheel(std::int16_t AValue);
    std::int16_t CurrentFlywheel() const;
    void SetAdjustedFlywheel(std::int16_t AValue);
    std::int16_t AdjustedFlywheel() const;
    std::uint16_t ClockMode() const;
    std::uint8_t DOStatus() const;
    void SetDIStatus(std::uint32_t AStatus);
    // The flywheel commands answered so far, in order.
    std::vector<std::uint16_t> FlywheelCommands() const;
    // Connects the time reference: AUtcNs gives UTC now in ns since 2000-01-01; an empty function
    // takes it away (the antenna or the time-code cable pulled, a receiver without a fix).
    void SetTimeReference(std::function<std::int64_t()> AUtcNs);
    // UTC now from this computer's clock, in ns since 2000-01-01: what a receiver with a fix gives.
    static std::int64_t UtcNowNs();

    explicit TSimulatedSyncJunction(TSimulatedEthercatSlave& ASlave);

private:
    // The answer of a read of 0x8020:7 to the command stored there.
    std::int16_t AnswerFlywheel();
    // The reference's time (AExternal) or the junction's own at the last tick; without a
    // reference 0 or the clock as it runs.
    std::int64_t LatchedTime(bool AExternal);
    void SetStatusBit(std::uint8_t ASubIndex, bool AValue);
    bool StatusBit(std::uint8_t ASubIndex) const;

    TSimulatedEthercatSlave& FSlave;
    mutable std::mutex FLock;
    std::int16_t FCurrent = 0;
    std::vector<std::uint16_t> FCommands;
    std::function<std::int64_t()> FReference;
    std::int64_t FTick = -1;     // UTC of the last tick latched (ns since 2000), -1 before one
    std::int64_t FInternalAtTick = 0;
};

} // namespace velmora::platform::station
