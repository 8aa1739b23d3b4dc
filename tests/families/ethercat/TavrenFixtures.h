// Pieces for the tests of the first EtherCAT family's modules: a module of the family on a simulated
// chain of its own behind a connected EtherCAT port, a unit under test with a connector type, and a
// module of a class under test wired to both.
#pragma once

#include "ethercat/EthercatMasterFixture.h"
#include "ethercat/soem.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/TavrenTestModule.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedSoemLibrary.h"
#include "procedure/MarokinFakes.h"

#include <cstring>
#include <limits>
#include <memory>

namespace velmora::families::ethercat::ethercattests {

// A unit of the family: ddtTavren, connector type and hardware version as the test sets them.
class TTavrenFakeUnit : public procedure::proceduretests::TMarokinFakeUnit {
public:
    TTavrenFakeUnit() : TMarokinFakeUnit(devices::ddtTavren, 1) {}
    std::int32_t ConnectorType() override { return Connector; }
    QString HWVersion() override { return Version; }
    QString FWVersion() override { return Firmware; }
    std::int32_t DeviceId() override { return Id; }
    core::TDateTime AdjustmentDate() override { return Adjusted; }
    core::TDateTime CalibrationDate() override { return Calibrated; }
    std::int32_t Connector = 0;
    QString Version = QStringLiteral("1.0.0.0");
    QString Firmware;
    std::int32_t Id = 101;
    core::TDateTime Adjusted = 0;
    core::TDateTime Calibrated = 0;
};

// One module of the family on a chain of its own: the simulated module (device id, the channel
// count its information EEPROM reports, its serial number, dates and coefficient objects as the
// station's modules keep them, factory-fresh) behind a port of the EtherCAT transport, connected and
// initiated, so the coefficients travel through the real master, the slave's coefficient class and
// its SDO transfers. Faults are the module's own: an entry that does not answer, one that takes no
// write.
class TTavrenSlave {
public:
    TTavrenSlave(std::int32_t ADeviceId, const QString& AName, std::int32_t AChannels = 8)
        : FChain(QStringLiteral("tavren-") + AName)
    {
        if (!velmora::ethercat::SoemLibraryLoaded())
            FLoadedLibrary = velmora::ethercat::InitSoemLibrary(QString());
        platform::station::TSimulatedSlaveIdentity identity = velmora::ethercat::ethercattests::MarokinSlaveIdentity(
            static_cast<std::uint32_t>(ADeviceId));
        identity.SerialNumber = static_cast<std::uint32_t>(qHash(AName) & 0x7FFFFFFF);
        platform::station::TSimulatedEthercatSlave& sim = FChain.AddSlave(identity);
        sim.SetEntryValue(0x100A, 0, QStringLiteral("fw"), platform::station::CoeTypeVisibleString, QByteArray("2.20"));
        sim.SetEntryValue(0x1009, 0, QStringLiteral("hw"), platform::station::CoeTypeVisibleString, QByteArray("2.0.0.0"));
        platform::station::InstallSimulatedCoefficients(sim, 0x0650000000ULL + identity.SerialNumber, AChannels);
        sim.SetSiiWord(0x200, static_cast<std::uint16_t>(AChannels));
        sim.SetSiiWord(0x204, 0xFFFF); // no device flag (the flags are active-low)
        velmora::ethercat::ethercattests::GiveCommandManagers(sim);
        sim.SetDeviceCommandHandler(platform::station::TSimulatedEthercatSlave::NotSupportedHandler());
        platform::station::SimulatedCoefficientLayout(static_cast<std::uint32_t>(ADeviceId), FLayout);
        std::unique_ptr<devices::TKVDaqInterfacePort> port = FInterface.CreatePort(FChain.AdapterName(), nullptr);
        FPort = static_cast<velmora::ethercat::transport::TKVDaqEtherCATInterfacePort*>(port.get());
        FPort->SetDllLoaded(true);
        FInterface.AddPort(std::move(port));
        FPort->Connect();
        FPort->Initiate();
        Slave = FPort->EtherCATSlave(0);
    }
    ~TTavrenSlave()
    {
        FInterface.ClearPorts();
        if (FLoadedLibrary)
            velmora::ethercat::UnloadSoemLibrary();
    }
    TTavrenSlave(const TTavrenSlave&) = delete;
    TTavrenSlave& operator=(const TTavrenSlave&) = delete;

    platform::station::TSimulatedEthercatSlave& Sim() { return FChain.Slave(0); }
    // The float32 the module holds in object 0x8040 + AChannel, sub-index ASubIndex (NaN: none).
    float Stored(std::int32_t AChannel, std::uint8_t ASubIndex)
    {
        const QByteArray bytes = Sim().EntryValue(static_cast<std::uint16_t>(0x8040 + AChannel), ASubIndex);
        float value = std::numeric_limits<float>::quiet_NaN();
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }
    void Store(std::int32_t AChannel, std::uint8_t ASubIndex, float AValue)
    {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &AValue, 4);
        Sim().SetEntryValue(static_cast<std::uint16_t>(0x8040 + AChannel), ASubIndex, QStringLiteral("Coefficient"),
                            platform::station::CoeTypeReal32, bytes);
    }
    // The gain and offset sub-indices of range ARange.
    std::uint8_t GainSub(std::int32_t ARange = 0) const
    {
        return static_cast<std::uint8_t>(FLayout.GainSub + FLayout.Step * ARange);
    }
    std::uint8_t OffsetSub(std::int32_t ARange = 0) const
    {
        return static_cast<std::uint8_t>(FLayout.OffsetSub + FLayout.Step * ARange);
    }
    core::TDateTime StoredDate(bool AAdjustment)
    {
        const QByteArray bytes = Sim().EntryValue(0x8020, AAdjustment ? FLayout.AdjustDateSub : FLayout.CalibDateSub);
        double value = -1;
        if (bytes.size() == 8)
            std::memcpy(&value, bytes.constData(), 8);
        return value;
    }
    void StoreDate(bool AAdjustment, core::TDateTime ADate)
    {
        QByteArray bytes(8, '\0');
        std::memcpy(bytes.data(), &ADate, 8);
        Sim().SetEntryValue(0x8020, AAdjustment ? FLayout.AdjustDateSub : FLayout.CalibDateSub, QStringLiteral("Date"), 0x0011,
                            bytes);
    }
    // Whole-set writes so far: the calibration date is written once by each.
    int WriteCount() const
    {
        int writes = 0;
        for (const auto& t : FChain.Journal(QStringLiteral("ecx_SDOwrite")))
            if (t.Address == 0x8020 && t.SubIndex == FLayout.CalibDateSub && t.Wkc > 0)
                ++writes;
        return writes;
    }
    // The module stops answering the reads of its calibration date / takes no write of it.
    void SetReadFails(bool AFails) { Sim().SetEntryUnanswered(0x8020, FLayout.CalibDateSub, AFails); }
    void SetWriteFails(bool AFails) { Sim().SetEntryReadOnly(0x8020, FLayout.AdjustDateSub, AFails); }

    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* Slave = nullptr;

private:
    platform::station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    platform::station::TSimulatedEthercatChain FChain;
    platform::station::TSimulatedCoefficientLayout FLayout;
    bool FLoadedLibrary = false;
    velmora::ethercat::transport::TKVDaqEtherCATInterface FInterface;
    velmora::ethercat::transport::TKVDaqEtherCATInterfacePort* FPort = nullptr;
};

inline std::unique_ptr<TTavrenFakeUnit> MakeTavrenUnit()
{
    return devices::TUnitUnderTest::Create<TTavrenFakeUnit>();
}

template <class TModule>
std::unique_ptr<TModule> MakeTavrenModule(devices::TUnitUnderTest* AUnit, TTavrenSlave* ASlave)
{
    auto module = std::make_unique<TModule>(AUnit);
    if (ASlave != nullptr)
        module->SetInterfaceSlave(ASlave->Slave);
    module->SetModuleName(QStringLiteral("M"));
    return module;
}

} // namespace velmora::families::ethercat::ethercattests
