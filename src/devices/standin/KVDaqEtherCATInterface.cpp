// The placeholder EtherCAT transport: identity and names, a port that is connected while a master
// is set, and a slave with the EtherCAT module set and its own command mutex.
#include "devices/standin/KVDaqEtherCATInterface.h"

#include "devices/ET1100Module.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDaqConst.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/KVAmplModule.h"

namespace velmora::devices {

TKVDaqEtherCATInterface::TKVDaqEtherCATInterface()
{
    // The placeholder's own identity; the EtherCAT subsystem sets the transport's.
    FID = QUuid(QStringLiteral("{6C2B0D3E-51A4-4E0B-9C1F-2F7A8E4D9B10}"));
    FInterfaceName = QStringLiteral("Marokin EtherCAT Interface");
    FShortInterfaceName = QStringLiteral("EtherCAT");
}

TKVDaqEtherCATInterface::~TKVDaqEtherCATInterface() = default;

TKVDaqInterfacePortClass TKVDaqEtherCATInterface::GetInterfacePortClass()
{
    return TKVDaqInterfacePort::ClassOf<TKVDaqEtherCATInterfacePort>();
}

TKVDaqEtherCATInterfacePort::TKVDaqEtherCATInterfacePort(TKVDaqInterface* AInterface, const QString& ALinkName,
                                                         TEnumContext* AContext)
    : TKVDaqInterfacePort(AInterface, ALinkName, AContext)
{
    FPortName = QStringLiteral("EtherCAT");
    FSharedPort = true;
}

TKVDaqEtherCATInterfacePort::~TKVDaqEtherCATInterfacePort()
{
    if (Connected())
        Disconnect();
}

std::unique_ptr<TKVDaqInterfaceSlave> TKVDaqEtherCATInterfacePort::CreateSlave()
{
    return std::make_unique<TKVDaqEtherCATInterfaceSlave>(this);
}

bool TKVDaqEtherCATInterfacePort::Connected()
{
    return FEthercatMaster != nullptr;
}

void TKVDaqEtherCATInterfacePort::Disconnect()
{
    TKVDaqInterfacePort::Disconnect();
    FEthercatMaster = nullptr;
}

void TKVDaqEtherCATInterfacePort::SetEthercatMaster(IEthercatMaster* AMaster)
{
    FEthercatMaster = AMaster;
    if (AMaster)
        FErrorID = DaqResultOk;
    else
        Disconnect();
}

TKVDaqEtherCATInterfaceSlave::TKVDaqEtherCATInterfaceSlave(TKVDaqInterfacePort* AInterfacePort)
    : TKVDaqInterfaceSlave(AInterfacePort)
{
    // The slave's own command mutex: the port mutex's name followed by the slave's position.
    FOwnSyncCmd = AInterfacePort->CreateNamedMutex(AInterfacePort->SyncPortMutexName()
                                                   + QString::number(AInterfacePort->SlaveCount()));
    FSyncCmd = FOwnSyncCmd.get();
    auto* et1100 = AddModule<TET1100Module>();
    auto* memory = AddModule<TKVDadezMemoryModule>();
    auto* fpga = AddModule<TKVDadezFpgaModule>();
    auto* teds = AddModule(CreateTEDSModule());
    auto* ampl = AddModule(CreateAmplBus());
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

TKVDaqEtherCATInterfaceSlave::~TKVDaqEtherCATInterfaceSlave()
{
    // The modules use the command mutex until they are gone.
    while (!FKVDaqModules.empty())
        FKVDaqModules.pop_back();
}

bool TKVDaqEtherCATInterfaceSlave::Connected()
{
    IEthercatMaster* master = FInterfacePort ? FInterfacePort->ECatModule() : nullptr;
    return master && master->IsSlaveConnected(FSlaveNo);
}

std::int32_t TKVDaqEtherCATInterfaceSlave::SendCommand(const std::uint8_t*, std::uint32_t, std::uint8_t*,
                                                       std::uint32_t& AAnswerLength, std::uint32_t)
{
    std::lock_guard<IDaqMutex> lock(*FSyncCmd);
    AAnswerLength = 0;
    return Connected() ? DaqResultNotSupported : DaqResultNotConnected;
}

void TKVDaqEtherCATInterfaceSlave::WriteOutputRaw(bool ARaw)
{
    if (DeviceID() == 163)
        return;
    std::lock_guard<IDaqMutex> lock(*FSyncCmd);
    if (IEthercatMaster* master = FInterfacePort->ECatModule())
        master->SetRawValues(FSlaveNo, ARaw);
}

bool TKVDaqEtherCATInterfaceSlave::ReadTemperature(std::int32_t AIndex, float& ATemperature)
{
    ATemperature = 0.0f;
    std::lock_guard<IDaqMutex> lock(*FSyncCmd);
    IEthercatMaster* master = FInterfacePort->ECatModule();
    if (!master || !master->ReadTemperature(FSlaveNo, AIndex, ATemperature)) {
        ATemperature = 0.0f;
        return false;
    }
    return true;
}

} // namespace velmora::devices
