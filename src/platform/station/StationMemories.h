// The station's devices bound to its memory folder: a device's memories are put back from its
// file when the station takes it on and written to the file after every change, through the
// change notices of the memories themselves, so that the simulators do not know of the folder.
// The files: a USB device's descriptor memory under its serial number; a plug-in amplifier
// module's EEPROM, serial number, hardware and firmware version under "Module-" and its serial
// number as plugged (eight hex digits); a 1-Wire chip's memory, application register and secret under
// "TEDS-" and its ROM code (sixteen hex digits, family code first); a battery pack's EEPROM and
// device type under "Battery-" and its serial number; a USB device's installed bitstream under
// "Bitstream-" and its serial number; an EtherCAT slave's information EEPROM and the dictionary
// entries it stores (identity and version strings 0x1009/0x100A, settings, serial numbers, dates and
// coefficients in 0x8000-0x8FFF) under "EtherCAT-", its product code and its serial number (eight
// hex digits each).
// Threads: create, keep and release on one thread (the station's); the notices arrive on the
// writers' threads and write the files there.
#pragma once

#include "platform/station/StationMemoryStore.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

class TSimOneWireLine;
class TSimulatedAmplBus;
class TSimulatedBatteryPack;
class TSimulatedBridgeChip;
class TSimulatedEeprom;
class TSimulatedEthercatSlave;
class TStationAdapter;

class TStationMemories {
public:
    explicit TStationMemories(QString AFolder);
    ~TStationMemories();
    TStationMemories(const TStationMemories&) = delete;
    TStationMemories& operator=(const TStationMemories&) = delete;

    const QString& Folder() const { return FStore->Folder(); }
    const std::shared_ptr<TStationMemoryStore>& Store() const { return FStore; }

    // Each returns whether a file was put back (false: the memory stays as it is, factory-fresh).
    // The descriptor memory of the USB device ASerial.
    bool KeepEeprom(const QString& ASerial, TSimulatedEeprom& AEeprom);
    // The bitstream installed in the configuration flash of the USB device ASerial (under
    // "Bitstream-" and the serial number); the FPGA boots from what comes back.
    bool KeepBitstream(const QString& ASerial, TSimulatedBridgeChip& AChip);
    // The chip on ALine (kept under its ROM code); false without a chip.
    bool KeepOneWireLine(const std::shared_ptr<TSimOneWireLine>& ALine);
    void KeepBatteryPack(const QString& ASerial, TSimulatedBatteryPack& APack);
    // What the controller of adapter AAdapter keeps, under "Adapter-" and AName.
    bool KeepAdapterController(const QString& AName, const std::shared_ptr<TStationAdapter>& AAdapter);
    // Every module plugged into ABus from now on, with the chips on its inputs (plug the modules
    // after this call).
    void KeepAmplBus(TSimulatedAmplBus& ABus);

    // The EtherCAT slave ASlave as it is plugged in (put back from its file, then followed);
    // ReleaseEthercatSlaves before the slaves go.
    bool KeepEthercatSlave(TSimulatedEthercatSlave& ASlave);
    void ReleaseEthercatSlaves();

    // Stops following every memory kept so far; call it before any of them goes.
    void Release();

    // The file names.
    static QString ModuleSerialName(std::uint32_t ASerial);
    static QString ChipSerialName(const std::array<std::uint8_t, 8>& ARom);
    static QString EthercatSerialName(std::uint32_t AProductCode, std::uint32_t ASerial);
    // The kept dictionary entries of a slave as its file holds them, and back into a slave (false,
    // nothing changed, for bytes of another kind).
    static QByteArray EncodeEthercatEntries(const TSimulatedEthercatSlave& ASlave);
    static bool RestoreEthercatEntries(TSimulatedEthercatSlave& ASlave, const QByteArray& ABytes);

private:
    struct TBusState;
    std::shared_ptr<TStationMemoryStore> FStore;
    // Guards the two lists (a module's chips are taken on on the thread that plugs it).
    std::mutex FLock;
    std::vector<std::function<void()>> FDetach;
    std::vector<std::function<void()>> FEthercatDetach;
    std::vector<std::weak_ptr<TSimOneWireLine>> FLines;
};

} // namespace velmora::platform::station
