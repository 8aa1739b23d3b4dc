// A simulated USB system box (product id 2000) as the USB driver presents it: the box's
// controller answering its command set on the command pipes (identity, versions, serial number,
// architecture, temperatures, supply, up time, box memory), pluggable into the simulated driver.
#pragma once

#include "platform/usbdriver/UsbDevice.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace velmora::platform::station {

class TSimulatedUsbDriver;

// Threads: any thread; requests of all handles are serialised by the box's own lock. Create it
// with std::make_shared: handles keep it alive.
class TSimulatedSystemBox : public std::enable_shared_from_this<TSimulatedSystemBox> {
public:
    static constexpr std::size_t MemorySize = 256;

    // ALinkName empty: a device path with "PID_2000" and a number of its own.
    explicit TSimulatedSystemBox(const QString& ALinkName = QString());

    const QString& LinkName() const { return FLinkName; }
    // Registers the box in ADriver under AParentDevInst (the node keeps it alive); answers its node.
    std::uint32_t PlugInto(TSimulatedUsbDriver& ADriver, std::uint32_t AParentDevInst = 0);
    std::unique_ptr<usbdriver::IUsbDevice> Open();

    // The box's identity and state. Memory holds the calibration record at 0x00, the properties
    // record at 0x0A and the remote-mode, fan-simulation and ATX-mode registers at 0xF5, 0xF8, 0xF9.
    void SetFirmware(std::uint8_t AMajor, std::uint8_t AMinor);
    void SetArchitecture(std::uint8_t AValue);
    void SetSerial(std::int64_t AValue);
    std::int64_t Serial() const;
    void SetHWVersion(std::uint32_t AValue);
    std::uint32_t HWVersion() const;
    // The identification answer (normally AA A5 55 5A AA BC).
    void SetIdentification(const QByteArray& AValue);
    void SetMemory(std::uint8_t AAddress, const QByteArray& AData);
    QByteArray Memory(std::uint8_t AAddress, int ALength) const;
    // Temperatures in tenths of a degree Celsius.
    void SetTemperatures(const std::vector<std::int16_t>& AValues);
    void SetSupply(bool AValid, std::int16_t ARaw);
    // Up time in seconds now; it grows with the time source from here on.
    void SetUpTime(std::int64_t ASeconds);
    // "Now" in milliseconds for the up time; a steady clock unless set.
    void SetTimeSource(std::function<std::int64_t()> ANowMs);

    // The box does not answer these command codes (the answer pipe times out).
    void SetSilentCommand(std::uint8_t ACode, bool ASilent);
    // Every command is swallowed (a box that stopped answering).
    void SetSilent(bool ASilent);
    // The command codes received, oldest first.
    std::vector<std::uint8_t> ReceivedCommands() const;
    int CommandCount(std::uint8_t ACode) const;

    // The requests of a handle.
    std::int32_t WritePipe(std::uint32_t APipe, const std::uint8_t* AData, std::uint32_t ALength);
    std::int32_t ReadPipe(std::uint32_t APipe, std::uint8_t* AData, std::uint32_t& ALength);

private:
    // The answer to one command; empty when the box does not answer it.
    QByteArray AnswerLocked(const QByteArray& ACommand);
    std::int64_t UpTimeLocked() const;

    QString FLinkName;
    mutable std::mutex FLock;
    std::uint8_t FFWMajor = 3;
    std::uint8_t FFWMinor = 30;
    std::uint8_t FArchitecture = 2; // the KELBO architecture reports the supply
    std::int64_t FSerial = 2000000;
    std::uint32_t FHWVersion = 0x00000201;
    QByteArray FIdentification;
    std::array<std::uint8_t, MemorySize> FMemory{};
    std::vector<std::int16_t> FTemperatures;
    bool FSupplyValid = true;
    std::int16_t FSupplyRaw = 0;
    std::int64_t FUpTimeBase = 0;
    std::int64_t FUpTimeSetAt = 0;
    std::function<std::int64_t()> FNowMs;
    std::set<std::uint8_t> FSilentCommands;
    bool FSilent = false;
    std::deque<QByteArray> FAnswers;
    std::vector<std::uint8_t> FReceived;
};

} // namespace velmora::platform::station
