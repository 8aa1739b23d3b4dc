// A rack on the simulated EtherCAT library for the tests of the rack family's modules: modules of
// given device ids on one adapter, each with every coefficient entry of its set in the object
// dictionary (gains 1, offsets 0, the stored CMR setting), the port connected and initiated, and
// module objects of a class under test wired to their slaves. The coefficient set moves over the
// real master, so a test reads what the adjustment wrote from the simulated module's entries.
#pragma once

#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/PelmirTestModule.h"

#include "ethercat/EthercatMasterFixture.h"

#include "core/options/CalOptionsUnit.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/network/NetworkAdapters.h"
#include "procedure/MarokinFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace velmora::families::ethercat::ethercattests {

namespace station = platform::station;

// The coefficient entries of one channel of a rack module type: object 0x8040 + channel, sub-indices
// First..Last as float32, gains (of the listed sub-indices) 1; CMR the integer entry (0 for none).
struct TPelmirEntryLayout {
    std::uint8_t First;
    std::uint8_t Last;
    std::uint8_t CMR;
};

inline TPelmirEntryLayout PelmirEntryLayout(std::uint32_t ADeviceId)
{
    switch (ADeviceId) {
    case 231:
        return {23, 46, 47};
    case 227:
    case 229:
        return {23, 48, 49};
    case 234: // CFB4: voltage 20..27, sense 28..35
        return {20, 35, 0};
    case 236: // CAN-FD and counter modules keep dates only
    case 246:
        return {1, 0, 0};
    case 241: // ACC8
        return {6, 13, 0};
    case 244: // STGS, with the four-wire current sense at 35 / 36
        return {12, 38, 0};
    case 247: // AO16
        return {3, 4, 0};
    case 252: // STG without the 3 V range
        return {12, 44, 0};
    default: // 226, LV-BAN
        return {12, 19, 0};
    }
}

// A unit of the rack family for the module objects.
class TPelmirFakeUnit : public procedure::proceduretests::TMarokinFakeUnit {
public:
    TPelmirFakeUnit() : TMarokinFakeUnit(devices::ddtPelmir, 1) {}
};

class PelmirRack : public ::testing::Test {
protected:
    static constexpr const char* Guid = "{5A0E1C00-0000-4E11-8E2F-0000000EC173}";

    void SetUp() override
    {
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        FAdapters.AddAdapter({QString::fromLatin1(Guid), "Wired", platform::network::AdapterTypeEthernet,
                              platform::network::AdapterMedium802_3, true, platform::network::AdapterStatusOperational});
        FUnit = devices::TUnitUnderTest::Create<TPelmirFakeUnit>();
    }
    void TearDown() override
    {
        FInterface.reset();
        FDispatcher.Pump();
        FServices.reset();
        if (velmora::ethercat::SoemLibraryLoaded())
            velmora::ethercat::UnloadSoemLibrary();
    }

    // A rack module at the next position: versions, serial, dates, AChannels channels and every
    // coefficient entry of its set.
    station::TSimulatedEthercatSlave& AddRackModule(std::uint32_t ADeviceId, std::uint64_t ASerial, std::uint16_t AChannels)
    {
        using velmora::ethercat::ethercattests::LittleBytes;
        station::TSimulatedEthercatSlave& slave = FChain.AddSlave(velmora::ethercat::ethercattests::MarokinSlaveIdentity(ADeviceId));
        slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), station::CoeTypeVisibleString, QByteArray("1.30"));
        slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), station::CoeTypeVisibleString, QByteArray("1.0.0.1"));
        slave.SetEntryValue(0x8020, 4, QStringLiteral("serial"), station::CoeTypeUnsigned64, LittleBytes(ASerial));
        slave.SetEntryValue(0x8020, 5, QStringLiteral("adjust date"), 0x0011, LittleBytes(StoredAdjustDate));
        slave.SetEntryValue(0x8020, 6, QStringLiteral("calibration date"), 0x0011, LittleBytes(StoredCalibDate));
        slave.SetSiiWord(0x200, AChannels);
        slave.SetSiiWord(0x204, 0xFFFF);
        velmora::ethercat::ethercattests::GiveCommandManagers(slave);
        slave.SetDeviceCommandHandler(station::TSimulatedEthercatSlave::NotSupportedHandler());
        const TPelmirEntryLayout layout = PelmirEntryLayout(ADeviceId);
        for (std::uint16_t ch = 0; ch < AChannels; ++ch) {
            const auto index = static_cast<std::uint16_t>(0x8040 + ch);
            for (int sub = layout.First; sub <= layout.Last; ++sub)
                PutFloat(slave, index, static_cast<std::uint8_t>(sub), StoredValue(ch, sub));
            if (layout.CMR != 0)
                slave.SetEntryValue(index, layout.CMR, QStringLiteral("cmr"), 0x0004, LittleBytes(std::int32_t(100 + ch)));
        }
        return slave;
    }

    // What a fresh module holds at a sub-index: a value of its own, so that a test sees whether
    // the write-back kept it.
    static float StoredValue(int ACh, int ASub) { return static_cast<float>(ACh * 100 + ASub) + 0.5f; }

    static void PutFloat(station::TSimulatedEthercatSlave& ASlave, std::uint16_t AIndex, std::uint8_t ASub, float AValue)
    {
        ASlave.SetEntryValue(AIndex, ASub, QStringLiteral("coefficient"), station::CoeTypeReal32,
                             velmora::ethercat::ethercattests::LittleBytes(AValue));
    }
    float Float(int APosition, int ACh, int ASub)
    {
        const QByteArray bytes = FChain.Slave(APosition).EntryValue(static_cast<std::uint16_t>(0x8040 + ACh), static_cast<std::uint8_t>(ASub));
        float value = 0;
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }
    double Date(int APosition, int ASub)
    {
        const QByteArray bytes = FChain.Slave(APosition).EntryValue(0x8020, static_cast<std::uint8_t>(ASub));
        double value = 0;
        if (bytes.size() == 8)
            std::memcpy(&value, bytes.constData(), 8);
        return value;
    }
    // The SDO writes since the journal was last cleared.
    std::size_t SdoWrites()
    {
        std::size_t count = 0;
        for (const auto& entry : FChain.Journal())
            if (entry.Function == QStringLiteral("ecx_SDOwrite"))
                ++count;
        return count;
    }

    // The port of the rack, connected and initiated (once).
    velmora::ethercat::transport::TKVDaqEtherCATInterfacePort& Port()
    {
        if (FPort == nullptr) {
            FInterface = std::make_unique<velmora::ethercat::transport::TKVDaqEtherCATInterface>();
            FInterface->AfterCreate();
            FInterface->StopMonitor();
            std::unique_ptr<devices::TKVDaqInterfacePort> port =
                FInterface->CreatePort(platform::network::TSimulatedNetworkAdapters::LinkName(QString::fromLatin1(Guid)), nullptr);
            FPort = static_cast<velmora::ethercat::transport::TKVDaqEtherCATInterfacePort*>(port.get());
            FInterface->AddPort(std::move(port));
            FPort->Connect();
            FPort->Initiate();
        }
        return *FPort;
    }

    // A module of class TModule on the slave at APosition, its channels built from its set.
    template <class TModule>
    std::unique_ptr<TModule> Module(int APosition)
    {
        auto module = std::make_unique<TModule>(FUnit.get());
        module->SetInterfaceSlave(Port().EtherCATSlave(APosition));
        module->SetModuleName(QStringLiteral("M%1").arg(APosition));
        module->InitModuleChannels();
        FChain.ClearJournal();
        return module;
    }

    static constexpr double StoredAdjustDate = 45000.5;
    static constexpr double StoredCalibDate = 45100.25;

    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    platform::network::TSimulatedNetworkAdapters FAdapters;
    platform::network::TScopedNetworkAdapters FScopedAdapters{FAdapters};
    station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    station::TSimulatedEthercatChain FChain{platform::network::TSimulatedNetworkAdapters::LinkName(QString::fromLatin1(Guid))};
    velmora::ethercat::ethercattests::TEthercatLogCapture FLog;
    std::unique_ptr<velmora::ethercat::transport::TKVDaqEtherCATInterface> FInterface;
    velmora::ethercat::transport::TKVDaqEtherCATInterfacePort* FPort = nullptr;
    std::unique_ptr<TPelmirFakeUnit> FUnit;
};

// The rack with the program options and an empty standard instrument set, for the plans and
// steps that ask them.
class PelmirRackWithOptions : public PelmirRack {
protected:
    void SetUp() override
    {
        PelmirRack::SetUp();
        core::SetCalOptions(&FOptions);
        instruments::SetStandardExternalDevices(&FDevices);
    }
    void TearDown() override
    {
        instruments::SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
        PelmirRack::TearDown();
    }

    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FDevices;
};

} // namespace velmora::families::ethercat::ethercattests
