// A simulated USB rack found by the device layer for the rack test device and its motherboard:
// descriptor memory (device text, properties, options, records written before the connect), FPGA
// firmware version, a sync junction slave, the standard instrument set and the procedure log.
#pragma once

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/DateTime.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureTestHelpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::families::usb::usbtests {

namespace station = velmora::platform::station;

// What a rack's descriptor memory and FPGA say.
struct TOrbenRackSpec {
    const char* DeviceText = "RUVARED4";
    std::uint32_t Properties = 0;
    std::uint32_t Options = 0; // on the rack ids a set OptSyncConn means no sync connector
    const char* FPGAVersion = "7.3.26.75";
    std::int32_t DeviceID = 0; // a device id other than the description's (200, 202); 0 keeps it
};

// The rack as a unit under test: its device id follows the rack found last.
class TUSBRackFakeUnit : public procedure::proceduretests::TMarokinFakeUnit {
public:
    using TMarokinFakeUnit::TMarokinFakeUnit;
    std::int32_t DeviceId() override { return Id; }
    bool SupportsTemperatureReadout() override { return !Temperatures.empty(); }
    std::int32_t GetTemperatureReadoutCount() override { return static_cast<std::int32_t>(Temperatures.size()); }
    bool GetTemperatureReadout(std::int32_t AIndex, float& ATemperature) override
    {
        ATemperature = Temperatures.at(static_cast<std::size_t>(AIndex)).second;
        return Temperatures.at(static_cast<std::size_t>(AIndex)).first;
    }
    std::int32_t Id = 4;
    // The readouts (valid flag, value); none: no readout support.
    std::vector<std::pair<bool, float>> Temperatures;
};

// A rack of the device layer, its sync junction, the standard instrument set with a
// second-generation test board, the procedure log, and "today" 15.03.2026 10:00.
class USBRackStation : public procedure::proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        instruments::SetStandardExternalDevices(&FStandard);
        FStandard.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Rack"));
        FJunction.SetDeviceName(QStringLiteral("SyncJunction"));
        FJunction.SetDeviceSerialNumber(QStringLiteral("SJ-77"));
        FJunction.SetFWVersion(QStringLiteral("1.4"));
        FJunction.SetHWVersion(QStringLiteral("2.0"));
    }
    void TearDown() override
    {
        FController.reset();
        FLayer.Dispatcher.Pump();
        core::SetLogging(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    // The slave of a new simulated rack; APrepare writes its EEPROM before the device layer reads it.
    devices::TKVDaqInterfaceSlave* FindRack(const TOrbenRackSpec& ASpec,
                                            const std::function<void(station::TSimulatedEeprom&)>& APrepare = {})
    {
        FController.reset();
        FLayer.Dispatcher.Pump();
        // One rack at a time: the one before is forgotten.
        if (const auto node = FLayer.Nodes.find(1); node != FLayer.Nodes.end())
            FLayer.Driver.RemoveNode(node->second);
        FLayer.Dispatcher.Pump();
        devices::devicetests::TDeviceIdentity identity;
        identity.DeviceText = ASpec.DeviceText;
        identity.Properties = ASpec.Properties;
        identity.Options = ASpec.Options;
        FRack = FLayer.AddDevice(1, identity);
        if (APrepare)
            APrepare(FRack->Eeprom());
        FController = std::make_unique<devices::TKVDaqController>();
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FLayer.Dispatcher.Pump();
        FController->DaqInterfaces().SetDisableAutodetection(false);
        FController->Rescan();
        FController->Update();
        if (FController->Slaves().empty())
            return nullptr;
        devices::TKVDaqInterfaceSlave* slave = FController->Slaves().front();
        if (ASpec.DeviceID != 0)
            slave->SetDeviceID(ASpec.DeviceID);
        slave->FPGAModule()->SetFWVersion(QString::fromLatin1(ASpec.FPGAVersion));
        FUnit->Id = slave->DeviceID();
        return slave;
    }
    // The ADC4 / ADC7 record as the device holds it now.
    devices::TRUVARED_Desc_ADC4 StoredRecord() const
    {
        const QByteArray raw = FRack->Eeprom().Read(devices::ConverterDescAddress, devices::TRUVARED_Desc_ADC4::Size);
        return devices::TRUVARED_Desc_ADC4::Decode(reinterpret_cast<const std::uint8_t*>(raw.constData()));
    }
    // A converter record of the rack's kind written before the connect: pulse width 8000,
    // 02.01.2020, manufacturer 5.
    static std::function<void(station::TSimulatedEeprom&)> StoredADCRecord(std::int32_t AKey)
    {
        return [AKey](station::TSimulatedEeprom& AEeprom) {
            devices::TRUVARED_Desc_ADC4 record;
            record.Key = AKey;
            record.Version = 1;
            record.CalDay = 2;
            record.CalMonth = 1;
            record.CalYear = 2020;
            record.VCXOPulseWidth = 8000;
            record.CalManufacturerID = 5;
            AEeprom.Write(devices::ConverterDescAddress, devices::devicetests::EncodedRecord(record));
        };
    }
    QString ProcedureLogText() const
    {
        QFile file(FLogging->ProcedureLog().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    instruments::TStandardExternalDevices FStandard;
    core::TScopedNowSource FNow{[] { return core::EncodeDateTime(2026, 3, 15, 10, 0, 0, 0); }};
    devices::devicetests::TDeviceLayerStation FLayer;
    std::shared_ptr<station::TSimulatedUsbDevice> FRack;
    std::unique_ptr<devices::TKVDaqController> FController;
    std::unique_ptr<TUSBRackFakeUnit> FUnit = devices::TUnitUnderTest::Create<TUSBRackFakeUnit>(devices::ddtOrben, 2);
    devices::TKVDaqInterfaceSlave FJunction{nullptr};
};


} // namespace velmora::families::usb::usbtests
