// The rack test device's and the motherboard's fixture: the station's rack with amplifiers
// (USBRackAmplStation.h) with the descriptor options, records and FPGA firmware version a case needs,
// a sync junction slave, the standard instrument set with a second-generation test board, the
// procedure log and "today".
#pragma once

#include "families/usb/USBRackAmplStation.h"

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
    const char* DeviceText = "RUVARED4"; // RUVARED2 and RUVARED3: a rack that takes that id after the connect
    std::uint32_t Properties = 0;
    std::uint32_t Options = 0; // on the rack ids a set OptSyncConn means no sync connector
    const char* FPGAVersion = "7.3.26.75";
    std::int32_t DeviceID = 0; // 200 or 202 instead of the description's; 0 keeps it
};

// A unit under test with temperature readouts.
class TUSBRackFakeUnit : public procedure::proceduretests::TMarokinFakeUnit {
public:
    using TMarokinFakeUnit::TMarokinFakeUnit;
    bool SupportsTemperatureReadout() override { return !Temperatures.empty(); }
    std::int32_t GetTemperatureReadoutCount() override { return static_cast<std::int32_t>(Temperatures.size()); }
    bool GetTemperatureReadout(std::int32_t AIndex, float& ATemperature) override
    {
        ATemperature = Temperatures.at(static_cast<std::size_t>(AIndex)).second;
        return Temperatures.at(static_cast<std::size_t>(AIndex)).first;
    }
    // The readouts (valid flag, value); none: no readout support.
    std::vector<std::pair<bool, float>> Temperatures;
};

// A rack of the device layer, its sync junction, the standard instrument set with a
// second-generation test board, the procedure log, and "today" 15.03.2026 10:00.
class USBRackFixture : public procedure::proceduretests::ProcedureOptionsFixture {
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
        FRackStation.reset();
        core::SetLogging(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    // The slave of a new station rack (the one before is gone); APrepare writes its descriptor
    // memory before the device layer reads it.
    devices::TKVDaqInterfaceSlave* FindRack(const TOrbenRackSpec& ASpec,
                                            const std::function<void(station::TSimulatedEeprom&)>& APrepare = {})
    {
        FRackStation.reset();
        const QByteArray text(ASpec.DeviceText);
        TUSBRackAmplStation::TSetup setup;
        setup.DeviceId = ASpec.DeviceID != 0 ? ASpec.DeviceID : text == "RUVARED7" ? 7 : 4;
        setup.Properties = ASpec.Properties;
        setup.Options = ASpec.Options;
        if (APrepare)
            setup.BeforeConnect = [APrepare](station::TSimulatedUsbDevice& ADevice) { APrepare(ADevice.Eeprom()); };
        FRackStation = std::make_unique<TUSBRackAmplStation>(setup);
        FRack = FRackStation->Device;
        devices::TKVDaqInterfaceSlave* slave = FRackStation->Slave;
        if (slave == nullptr)
            return nullptr;
        if (text == "RUVARED2" || text == "RUVARED3")
            slave->SetDeviceID(text == "RUVARED2" ? 2 : 3);
        slave->FPGAModule()->SetFWVersion(QString::fromLatin1(ASpec.FPGAVersion));
        return slave;
    }
    // The station rack's unit when there is a rack, else the fake unit.
    devices::TUnitUnderTest* RackUnit() const
    {
        return FRackStation ? static_cast<devices::TUnitUnderTest*>(FRackStation->Unit.get()) : FUnit.get();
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
    std::unique_ptr<TUSBRackAmplStation> FRackStation;
    std::shared_ptr<station::TSimulatedUsbDevice> FRack;
    std::unique_ptr<TUSBRackFakeUnit> FUnit = devices::TUnitUnderTest::Create<TUSBRackFakeUnit>(devices::ddtOrben, 2);
    devices::TKVDaqInterfaceSlave FJunction{nullptr};
};


} // namespace velmora::families::usb::usbtests
