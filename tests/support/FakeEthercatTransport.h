// A stand-in EtherCAT transport for the tests of the device layer and its users (which may not
// reach the EtherCAT library): an interface installed into the register for a scope, a port that
// is connected while a test's master is set, and a slave with the EtherCAT module set, its own
// command mutex and the device layer's EtherCAT questions answered through the master.
#pragma once

#include "devices/ET1100Module.h"
#include "devices/KVAmplBus.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDaqConst.h"
#include "devices/layer/KVAmplModule.h"
#include "devices/layer/KVDaqEtherCATSlave.h"
#include "devices/layer/KVDaqEthercatMaster.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/layer/KVDaqRegister.h"

#include <memory>
#include <mutex>

namespace velmora::testsupport {

class TFakeEtherCATInterfacePort;

// Asks the port for its master anew at every call and keeps no pointer to it, so a master
// exchanged during a test needs no change here.
class TFakeEtherCATInterfaceSlave : public devices::TKVDaqInterfaceSlave, public devices::IKVDaqEtherCATSlave {
public:
    explicit TFakeEtherCATInterfaceSlave(devices::TKVDaqInterfacePort* AInterfacePort)
        : devices::TKVDaqInterfaceSlave(AInterfacePort)
    {
        // The name is the port's mutex name with the slave count appended, so slaves created at
        // different counts get different command mutexes.
        FOwnSyncCmd = AInterfacePort->CreateNamedMutex(AInterfacePort->SyncPortMutexName()
                                                       + QString::number(AInterfacePort->SlaveCount()));
        // The base works with a plain pointer while FOwnSyncCmd keeps the ownership. It must be
        // set before the loop below hands it to the modules.
        FSyncCmd = FOwnSyncCmd.get();
        auto* et1100 = AddModule<devices::TET1100Module>();
        auto* memory = AddModule<devices::TKVDadezMemoryModule>();
        auto* fpga = AddModule<devices::TKVDadezFpgaModule>();
        auto* teds = AddModule(devices::CreateTEDSModule());
        auto* ampl = AddModule(devices::CreateAmplBus());
        // Runs after the last AddModule, so that no module is left without the port and command
        // mutexes.
        for (const auto& module : FKVDaqModules) {
            module->SetSyncPort(&AInterfacePort->SyncPort());
            module->SetSyncCmd(FSyncCmd);
        }
        memory->SetFpgaModule(fpga);
        fpga->SetEt1100(et1100);
        teds->SetFPGA(fpga);
        teds->SetModules(ampl);
        ampl->SetFPGA(fpga);
    }
    ~TFakeEtherCATInterfaceSlave() override
    {
        // The modules hold a pointer to the command mutex. Members of this class are destroyed
        // before those of the base, so modules left to the base would outlive FOwnSyncCmd. They go
        // last to first, users before the modules they were linked to.
        while (!FKVDaqModules.empty())
            FKVDaqModules.pop_back();
    }
    bool Connected() override
    {
        devices::IEthercatMaster* master = FInterfacePort ? FInterfacePort->ECatModule() : nullptr;
        return master && master->IsSlaveConnected(FSlaveNo);
    }
    std::int32_t SendCommand(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t& AAnswerLength,
                             std::uint32_t) override
    {
        // Nothing is sent, but the command mutex is still taken, so a caller waits here while
        // another thread holds it. The answer is always empty; the result only tells whether the
        // slave is connected.
        std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
        AAnswerLength = 0;
        return Connected() ? devices::DaqResultNotSupported : devices::DaqResultNotConnected;
    }
    void WriteOutputRaw(bool ARaw) override
    {
        // Device 163 returns before the lock and never reaches the master.
        if (DeviceID() == 163)
            return;
        std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
        if (devices::IEthercatMaster* master = FInterfacePort->ECatModule())
            master->SetRawValues(FSlaveNo, ARaw);
    }
    bool ReadTemperature(std::int32_t AIndex, float& ATemperature) override
    {
        // Cleared first so that the caller finds 0 when there is no master. It is cleared again
        // below because a failed read may already have written to it.
        ATemperature = 0.0f;
        std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
        devices::IEthercatMaster* master = FInterfacePort->ECatModule();
        if (!master || !master->ReadTemperature(FSlaveNo, AIndex, ATemperature)) {
            ATemperature = 0.0f;
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<devices::TDaqNamedMutex> FOwnSyncCmd;
};

// Being connected means nothing more than holding a master pointer; no link is opened or tested.
class TFakeEtherCATInterfacePort : public devices::TKVDaqInterfacePort {
public:
    TFakeEtherCATInterfacePort(devices::TKVDaqInterface* AInterface, const QString& ALinkName,
                               devices::TEnumContext* AContext)
        : devices::TKVDaqInterfacePort(AInterface, ALinkName, AContext)
    {
        FPortName = QStringLiteral("EtherCAT");
        FSharedPort = true;
    }
    ~TFakeEtherCATInterfacePort() override
    {
        // Done here because, once this destructor has finished, virtual calls no longer reach this
        // class's Connected and Disconnect.
        if (Connected())
            Disconnect();
    }
    std::unique_ptr<devices::TKVDaqInterfaceSlave> CreateSlave() override
    {
        return std::make_unique<TFakeEtherCATInterfaceSlave>(this);
    }
    bool Connected() override { return FEthercatMaster != nullptr; }
    void Disconnect() override
    {
        // The base disconnects while the master is still set; only then is the pointer dropped.
        // The master itself is not deleted.
        devices::TKVDaqInterfacePort::Disconnect();
        FEthercatMaster = nullptr;
    }
    // Sets the master (not owned) and clears the error; nullptr disconnects.
    void SetEthercatMaster(devices::IEthercatMaster* AMaster)
    {
        // On the nullptr path the pointer is already empty when Disconnect runs, unlike in a
        // direct call of Disconnect.
        FEthercatMaster = AMaster;
        if (AMaster)
            FErrorID = devices::DaqResultOk;
        else
            Disconnect();
    }
};

class TFakeEtherCATInterface : public devices::TKVDaqInterface {
public:
    TFakeEtherCATInterface()
    {
        FID = QUuid(QStringLiteral("{6C2B0D3E-51A4-4E0B-9C1F-2F7A8E4D9B10}"));
        FInterfaceName = QStringLiteral("Fake EtherCAT Interface");
        FShortInterfaceName = QStringLiteral("ECAT");
    }
    devices::TKVDaqInterfacePortClass GetInterfacePortClass() override
    {
        return devices::TKVDaqInterfacePort::ClassOf<TFakeEtherCATInterfacePort>();
    }
};

// Installs the fake as the register's EtherCAT transport for the scope (registers made in it).
class TScopedFakeEthercatTransport {
public:
    TScopedFakeEthercatTransport()
    {
        devices::TKVDaqRegister::SetEtherCATInterfaceClass(
            devices::TKVDaqInterfaceClass::Of<TFakeEtherCATInterface>(QStringLiteral("TKVDaqEtherCATInterface")));
    }
    // Installs an empty class, not the one set before, so the end of an inner scope would also end
    // the outer one's installation.
    ~TScopedFakeEthercatTransport() { devices::TKVDaqRegister::SetEtherCATInterfaceClass({}); }
    // A copy's destructor would remove the transport while the first object is still in scope.
    TScopedFakeEthercatTransport(const TScopedFakeEthercatTransport&) = delete;
    TScopedFakeEthercatTransport& operator=(const TScopedFakeEthercatTransport&) = delete;
};

} // namespace velmora::testsupport
