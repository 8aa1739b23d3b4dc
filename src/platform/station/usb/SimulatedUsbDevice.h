// A simulated USB measuring device as the USB driver presents it: its bridge chip with FPGA and
// EEPROM behind the command pipes (request on pipe 0, answer on pipe 1), the driver version, the
// link name, plugging in and out, and the fault table. Opened handles speak the driver seam.
#pragma once

#include "platform/station/usb/SimulatedBridgeChip.h"
#include "platform/station/SimulatedFaults.h"
#include "platform/usbdriver/UsbDevice.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

// Threads: any thread; requests of all handles are serialised by the device's own lock, the
// chip, FPGA and EEPROM have theirs. Create it with std::make_shared: handles keep it alive.
class TSimulatedUsbDevice : public std::enable_shared_from_this<TSimulatedUsbDevice> {
public:
    explicit TSimulatedUsbDevice(const QString& ALinkName = QString());

    const QString& LinkName() const { return FLinkName; }
    TSimulatedBridgeChip& BridgeChip() { return FBridgeChip; }
    TSimulatedFpga& Fpga() { return FBridgeChip.Fpga(); }
    TSimulatedEeprom& Eeprom() { return FBridgeChip.Eeprom(); }
    TSimFaultTable& Faults() { return FFaults; }
    void InjectFault(const TSimFaultRule& ARule) { FFaults.Add(ARule); }

    // The driver's version answer (major, minor).
    void SetDriverVersion(std::int16_t AMajor, std::int16_t AMinor);
    // Unplugged: every request of an open handle fails with 1167; plugging in restarts the chip.
    bool Attached() const;
    void SetAttached(bool AValue);

    // Opens a handle on the device (several may be open at once).
    std::unique_ptr<usbdriver::IUsbDevice> Open();

    // The command packets received on pipe 0, oldest first (the newest 4096 are kept).
    std::vector<QByteArray> ReceivedPackets() const;
    void ClearReceivedPackets();

    // The requests of a handle.
    std::int32_t GetDriverVersion(std::array<std::uint8_t, 4>& AVersion);
    std::int32_t WritePipe(std::uint32_t APipe, const std::uint8_t* AData, std::uint32_t ALength);
    std::int32_t ReadPipe(std::uint32_t APipe, std::uint8_t* AData, std::uint32_t& ALength);

private:
    QString FLinkName;
    TSimFaultTable FFaults;
    TSimulatedBridgeChip FBridgeChip;
    mutable std::mutex FLock;
    bool FAttached = true;
    std::int16_t FDriverMajor = 2;
    std::int16_t FDriverMinor = 4;
    std::deque<QByteArray> FAnswers; // pending on pipe 1
    std::deque<QByteArray> FReceived;
};

} // namespace velmora::platform::station
