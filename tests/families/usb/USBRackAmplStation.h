// The station's rack: a simulated USB device of the device layer with device id 4, 7, 200 or 202,
// its converter record (ADC4 or ADC7) and its channel-offsets record (ADC4B or ADC7B) in the
// descriptor memory, and plug-in amplifier modules on its amplifier bus, each with an adjusted
// EEPROM image, so that the bus reads every slot's 765-byte status record at connect. Ids 200 and
// 202 (the paired double interfaces) speak as 4 and 7 on USB and take their id after the
// connect, as the interface list gives it them. Write-backs are checked by reading the simulated
// module's EEPROM or the descriptor memory again.
#pragma once

#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "devices/KVAmplBus.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "platform/station/usb/SimulatedAmplEeprom.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace velmora::families::usb::usbtests {

namespace rackstation = velmora::platform::station;

// A plug-in module of AType whose hardware version has front version AFront (major version 1),
// serial 0x5000 + ASerial, and an adjusted EEPROM image of its type that AChange may alter.
inline rackstation::TSimAmplModule USBRackModule(std::uint8_t AType, std::uint8_t AFront = 0,
                                                 std::uint32_t ASerial = 1,
                                                 const std::function<void(rackstation::TSimAmplEepromRecord&)>&
                                                     AChange = {})
{
    rackstation::TSimAmplModule module;
    module.ModuleType = AType;
    module.Serial = 0x5000u + ASerial;
    module.HWVersion = 0x01000000u | AFront;
    rackstation::TSimAmplEepromRecord record;
    record.ModuleType = AType;
    if (AChange)
        AChange(record);
    module.Memory.Eeprom = rackstation::MakeSimAmplEeprom(record, rackstation::TSimAmplEepromState::Adjusted);
    return module;
}

// Where the module EEPROM keeps the values the write-backs change.
struct TUSBRackEepromDate {
    int Day = 0;
    int Month = 0;
    int Year = 0;
    int Offset = 0;
    int ManufacturerID = 0;
    bool operator==(const TUSBRackEepromDate&) const = default;
};

class TUSBRackAmplStation {
public:
    struct TSetup {
        std::int32_t DeviceId = 4; // 4, 7, 200 or 202
        std::map<std::int32_t, rackstation::TSimAmplModule> Slots; // 0 to 7, 8 the output module
        std::uint32_t Properties = devices::PropRack;
        std::uint32_t Options = 0;
        std::uint64_t Serial = 0xD00000C45B04ULL;
        // Runs on the device before the device layer finds it (FPGA version, extra records).
        std::function<void(rackstation::TSimulatedUsbDevice&)> BeforeConnect;
    };

    explicit TUSBRackAmplStation(const TSetup& ASetup)
    {
        amplifiers::InstallAmplifierBus();
        const bool adc7 = ASetup.DeviceId == 7 || ASetup.DeviceId == 202;
        devices::devicetests::TDeviceIdentity identity;
        identity.DeviceText = adc7 ? "RUVARED7" : "RUVARED4";
        identity.Serial = ASetup.Serial;
        identity.Properties = ASetup.Properties;
        identity.Options = ASetup.Options;
        Device = Layer.AddDevice(1, identity);
        WriteConverterRecord(adc7);
        WriteOffsetsRecord(adc7);
        for (const auto& [slot, module] : ASetup.Slots)
            Device->Fpga().AmplBus().Plug(slot, module);
        if (ASetup.BeforeConnect)
            ASetup.BeforeConnect(*Device);
        Controller = std::make_unique<devices::TKVDaqController>();
        Controller->DaqInterfaces().SetDisableAutodetection(true);
        Layer.Dispatcher.Pump();
        Controller->DaqInterfaces().SetDisableAutodetection(false);
        Controller->Rescan();
        Controller->Update();
        Slave = Controller->Slaves().empty() ? nullptr : Controller->Slaves().front();
        if (Slave != nullptr && (ASetup.DeviceId == 200 || ASetup.DeviceId == 202))
            Slave->SetDeviceID(ASetup.DeviceId);
        Unit = devices::TUnitUnderTest::Create<amplifiers::TKVUSBUnitUnderTest>();
        Unit->SetInterfaceSlave(Slave);
    }
    ~TUSBRackAmplStation()
    {
        Unit.reset();
        Controller.reset();
        Layer.Dispatcher.Pump();
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }
    TUSBRackAmplStation(const TUSBRackAmplStation&) = delete;
    TUSBRackAmplStation& operator=(const TUSBRackAmplStation&) = delete;

    // A rack module of class T on ASlot of this rack (interface slave, slot, serial numbers set).
    template <typename T>
    std::unique_ptr<T> NewModule(std::int32_t ASlot)
    {
        auto module = std::make_unique<T>(Unit.get());
        module->SetInterfaceSlave(Slave);
        module->SetModuleIndex(ASlot);
        module->SetMotherboardSN(QStringLiteral("MB-4711"));
        module->SetSystemSN(QStringLiteral("SYS-0815"));
        return module;
    }

    amplifiers::TKVAmplModule* AmplBus() const
    {
        return Slave != nullptr ? dynamic_cast<amplifiers::TKVAmplModule*>(Slave->AmplModule()) : nullptr;
    }
    rackstation::TSimulatedAmplBus& SimBus() { return Device->Fpga().AmplBus(); }
    devices::TKVDadezMemoryModule& Memory() { return *Slave->MemoryModule(); }

    // The calibration date, day offset and manufacturer id as the module in ASlot holds them.
    TUSBRackEepromDate EepromDate(std::int32_t ASlot) const
    {
        const auto module = Device->Fpga().AmplBus().Module(ASlot);
        if (!module)
            return {};
        const auto& e = module->Memory.Eeprom;
        return {e[37], e[38], e[39] | (e[40] << 8), e[204] | (e[205] << 8), e[2]};
    }
    // The EEPROM writes the module in ASlot received (command 153).
    int EepromWrites(std::int32_t ASlot) const
    {
        int writes = 0;
        for (const auto& frame : Device->Fpga().AmplBus().Frames(ASlot))
            if (frame.Cmd == 153)
                ++writes;
        return writes;
    }
    // The descriptor memory's bytes at AAddress as the device holds them.
    QByteArray Descriptor(std::uint16_t AAddress, std::uint32_t ASize) const
    {
        return Device->Eeprom().Read(AAddress, ASize);
    }

    // The records written at construction: converter record calibrated on 3 February 2025 with
    // pulse width 8100 and manufacturer id 1; offsets record valid, dated 4 February 2025, every
    // offset 7.
    static devices::TRUVARED_Desc_ADC4 StoredConverterRecord(bool AADC7)
    {
        devices::TRUVARED_Desc_ADC4 record;
        record.Key = AADC7 ? devices::DescADC7Key : devices::DescADC4Key;
        record.Version = 1;
        record.CalDay = 3;
        record.CalMonth = 2;
        record.CalYear = 2025;
        record.VCXOPulseWidth = 8100;
        record.CalManufacturerID = 1;
        return record;
    }

    devices::devicetests::TDeviceLayerStation Layer;
    std::shared_ptr<rackstation::TSimulatedUsbDevice> Device;
    std::unique_ptr<devices::TKVDaqController> Controller;
    devices::TKVDaqInterfaceSlave* Slave = nullptr;
    std::unique_ptr<amplifiers::TKVUSBUnitUnderTest> Unit;

private:
    void WriteConverterRecord(bool AADC7)
    {
        Device->Eeprom().Write(devices::ConverterDescAddress,
                               devices::devicetests::EncodedRecord(StoredConverterRecord(AADC7)));
    }
    void WriteOffsetsRecord(bool AADC7)
    {
        if (AADC7) {
            devices::TRUVARED_Desc_ADC7_BRO record;
            record.Key = devices::DescADC7BROKey;
            record.Version = 1;
            record.CalDay = 4;
            record.CalMonth = 2;
            record.CalYear = 2025;
            for (auto& row : record.Offset)
                row.fill(7);
            record.Temperatures.fill(7);
            Device->Eeprom().Write(devices::ChannelOffsetsAddress, devices::devicetests::EncodedRecord(record));
        } else {
            devices::TRUVARED_Desc_ADC4_BRO record;
            record.Key = devices::DescADC4BROKey;
            record.Version = 1;
            record.CalDay = 4;
            record.CalMonth = 2;
            record.CalYear = 2025;
            for (auto& row : record.Offset)
                row.fill(7);
            Device->Eeprom().Write(devices::ChannelOffsetsAddress, devices::devicetests::EncodedRecord(record));
        }
    }
};

} // namespace velmora::families::usb::usbtests
