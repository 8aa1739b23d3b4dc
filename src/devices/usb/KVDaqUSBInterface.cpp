// The USB transport: enumeration with the parent records of the system devices, arrival and
// removal notices, the connect sequence of a device, the slave's data paths, the model names, and
// the grouping and ordering of the ports.
#include "devices/usb/KVDaqUSBInterface.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezFx2Module.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDaqConst.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/KVAmplModule.h"
#include "devices/usb/KVDaqUSBFWUpdater.h"
#include "devices/system/KVSystemBoxUnit.h"
#include "devices/system/SystemDeviceFactoryUnit.h"
#include "devices/usb/RUVAREDNotification.h"
#include "devices/usb/RUVARED_Enum.h"

#include <functional>

namespace velmora::devices {

namespace {

// Moves the entry at AFrom to ATo (ATo <= AFrom) by neighbour exchanges: the others keep their order.
template <class T>
void MoveToFront(std::vector<T>& AItems, std::size_t AFrom, std::size_t ATo)
{
    for (std::size_t i = AFrom; i > ATo; --i)
        std::swap(AItems[i], AItems[i - 1]);
}

QString SerialOf(TKVDaqInterfaceSlave* ASlave)
{
    TKVDadezMemoryModule* memory = ASlave->MemoryModule();
    return memory ? memory->SerialNumber() : ASlave->DeviceSerialNumber();
}

bool IsRack(TKVDaqInterfaceSlave* ASlave)
{
    TKVDadezMemoryModule* memory = ASlave->MemoryModule();
    return memory && memory->IsHOrVRack();
}

bool IsRackMaster(TKVDaqInterfaceSlave* ASlave)
{
    TKVDadezMemoryModule* memory = ASlave->MemoryModule();
    return memory && (memory->IsMK101() || memory->IsMKRack08() || memory->IsKelbo());
}

std::uint32_t LogicalIdOf(TKVDaqInterfaceSlave* ASlave)
{
    TKVDadezMemoryModule* memory = ASlave->MemoryModule();
    return memory ? memory->RUVARED_DescEx().LogicalID : 0;
}

std::uint32_t GroupLogicalIdOf(TKVDaqInterfaceSlave* ASlave)
{
    TKVDadezMemoryModule* memory = ASlave->MemoryModule();
    return memory ? memory->RUVARED_GroupDescEx().LogicalID : 0;
}

// Rack master first, then ascending serial numbers behind it, then the logical ids 1 to 100 to
// the front. ASlaveOf gives the slave that represents an entry.
template <class T>
void OrderByMasterSerialAndLogicalId(std::vector<T>& AItems, const std::function<TKVDaqInterfaceSlave*(const T&)>& ASlaveOf)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < AItems.size(); ++i)
        if (IsRackMaster(ASlaveOf(AItems[i]))) {
            MoveToFront(AItems, i, 0);
            start = 1;
            break;
        }
    // The exchange sort as the ordering has always been done: every pair of positions of the
    // range, exchanged when the first holds the smaller serial number; it leaves them ascending.
    for (std::size_t j = start; j < AItems.size(); ++j)
        for (std::size_t k = start; k < AItems.size(); ++k)
            if (SerialOf(ASlaveOf(AItems[j])) < SerialOf(ASlaveOf(AItems[k])))
                std::swap(AItems[j], AItems[k]);
    std::size_t front = 0;
    for (std::uint32_t id = 1; id <= 100; ++id)
        for (std::size_t i = front; i < AItems.size(); ++i)
            if (LogicalIdOf(ASlaveOf(AItems[i])) == id)
                MoveToFront(AItems, i, front++);
}

// The device-name suffixes "i", "r", "f", "w" in that order.
QString IsolatedRackFanlessWaterproof(TKVDadezMemoryModule* AMemory)
{
    QString result;
    if (AMemory->IsIsolated())
        result += QLatin1Char('i');
    if (AMemory->IsHOrVRack())
        result += QLatin1Char('r');
    if (AMemory->IsFanless())
        result += QLatin1Char('f');
    if (AMemory->IsWaterproof())
        result += QLatin1Char('w');
    return result;
}

} // namespace

QUuid USBInterfaceID()
{
    return QUuid(QStringLiteral("{1C931CE3-4BBC-4429-9A33-9841AA7AF94B}"));
}

// ---- the interface ----------------------------------------------------------------------------

TKVDaqUSBInterface::TKVDaqUSBInterface()
{
    FID = USBInterfaceID();
    FInterfaceName = QStringLiteral("Marokin USB Interface");
    FShortInterfaceName = QStringLiteral("USB");
}

TKVDaqUSBInterface::~TKVDaqUSBInterface()
{
    FBoxSerialNumbers.clear();
    // No notice may reach the interface while it goes.
    FUSBNotification.reset();
    FUsbParentIds.clear();
}

void TKVDaqUSBInterface::ScanEnumList(TEnumList& AList)
{
    AList.Clear();
    TDeviceList devices;
    devices.SetAlwaysEnableSysDevice(FAlwaysEnableSystemDriver);
    devices.Initialize(RuvaredInterfaceClass(), RuvaredMeasuringDevicePID, true, RuvaredDeviceFriendlyName);
    if (devices.EnabledDisabledDevice())
        core::EventLogWarning(core::eg_DAQ, QStringLiteral("TKVDaqUSBInterface.ScanEnumList"),
                              QStringLiteral("Marokin USB device driver was enabled/disabled"));
    std::unique_ptr<TSystemDeviceUsbParentIdList> parents;
    {
        TSystemDeviceList systemDevices(true);
        TSystemDeviceFactory::Enum(systemDevices);
        parents = TSystemDeviceFactory::CreateListOfDevicesWithParentIds(systemDevices);
    }
    for (int i = 0; i < devices.Count(); ++i) {
        const TDeviceListEntry& entry = devices.Items(i);
        AList.AddEnumDevice(entry.LinkName, nullptr, false);
        if (!parents)
            continue;
        for (const TSystemDeviceUsbParentId& parent : *parents)
            if (parent.ParentId == entry.ParentDevInst) {
                FUsbParentIds[entry.LinkName] = parent;
                break;
            }
    }
}

void TKVDaqUSBInterface::AfterCreateFromMainThread()
{
    TKVDaqInterface::AfterCreateFromMainThread();
    FUSBNotification = std::make_unique<TRUVAREDNotification>();
    FUSBNotification->Initiate();
    FUSBNotification->FOpenEvent = [this](core::TEventSender ASender, const QString& ALinkName) {
        OnDeviceArrived(ASender, ALinkName);
    };
    FUSBNotification->FCloseEvent = [this](core::TEventSender ASender, const QString& ALinkName) {
        OnDeviceRemoved(ASender, ALinkName);
    };
}

void TKVDaqUSBInterface::OnDeviceArrived(core::TEventSender, const QString& ALinkName)
{
    if (!DisableAutodetection())
        ConnectPortByLinkName(ALinkName, true);
}

void TKVDaqUSBInterface::OnDeviceRemoved(core::TEventSender, const QString& ALinkName)
{
    if (!DisableAutodetection())
        DisconnectPortByLinkName(ALinkName);
}

TKVDaqInterfacePortClass TKVDaqUSBInterface::GetInterfacePortClass()
{
    return TKVDaqInterfacePort::ClassOf<TKVDaqUSBInterfacePort>();
}

TSystemDeviceUsbParentId TKVDaqUSBInterface::GetInterfaceSlaveUSBParentID(const QString& ALinkName) const
{
    auto found = FUsbParentIds.find(ALinkName);
    return found != FUsbParentIds.end() ? found->second : TSystemDeviceUsbParentId::Empty();
}

TSystemDeviceUsbParentId TKVDaqUSBInterface::GetInterfaceSlaveUSBParentID(const TKVDaqInterfaceSlave* ASlave) const
{
    if (!dynamic_cast<const TKVDaqUSBInterfaceSlave*>(ASlave))
        return TSystemDeviceUsbParentId::Empty();
    return GetInterfaceSlaveUSBParentID(ASlave->InterfacePort()->PortLinkName());
}

QString TKVDaqUSBInterface::GetInterfaceSlaveBoxSerialNumber(const TKVDaqInterfaceSlave* ASlave) const
{
    if (!ASlave)
        return QString();
    auto found = FBoxSerialNumbers.find(ASlave->DeviceSerialNumber());
    return found != FBoxSerialNumbers.end() ? found->second : QString();
}

bool TKVDaqUSBInterface::IsInterfaceSlaveInBox(const TKVDaqInterfaceSlave* ASlave) const
{
    return !GetInterfaceSlaveBoxSerialNumber(ASlave).isEmpty();
}

bool TKVDaqUSBInterface::HasBoxSerialNumber(const QString& ABoxSerialNumber) const
{
    for (const auto& entry : FBoxSerialNumbers)
        if (entry.second == ABoxSerialNumber)
            return true;
    return false;
}

bool TKVDaqUSBInterface::IsInterfaceSlaveInHub(const TKVDaqInterfaceSlave* ASlave) const
{
    const TSystemDeviceUsbParentId parent = GetInterfaceSlaveUSBParentID(ASlave);
    if (parent.ParentId == 0)
        return false;
    for (const TSystemDeviceUsbParentId& hub : *FGroupParentIds)
        if (hub.ParentId == parent.ParentId && TKVSystemBoxDevice::HasValidUsbTopology(hub.DeviceType))
            return true;
    return false;
}

void TKVDaqUSBInterface::SetUsbParentId(const QString& ALinkName, const TSystemDeviceUsbParentId& AValue)
{
    FUsbParentIds[ALinkName] = AValue;
}

bool TKVDaqUSBInterface::SameGroup(TKVDaqInterfaceSlave* ASlave, TKVDaqInterfaceSlave* AFirst) const
{
    const QString box = GetInterfaceSlaveBoxSerialNumber(ASlave);
    if (!box.isEmpty() && box == GetInterfaceSlaveBoxSerialNumber(AFirst))
        return true;
    const bool rack = IsRack(ASlave);
    const bool firstRack = IsRack(AFirst);
    if (!rack && !firstRack) {
        TKVDadezMemoryModule* own = ASlave->MemoryModule();
        TKVDadezMemoryModule* other = AFirst->MemoryModule();
        const QString group = own ? own->GroupSerialNumber() : QString();
        if (!group.isEmpty() && other && group == other->GroupSerialNumber())
            return true;
    }
    return rack && firstRack && !IsInterfaceSlaveInHub(ASlave) && !IsInterfaceSlaveInHub(AFirst);
}

void TKVDaqUSBInterface::GenerateDeviceGroups(std::vector<std::vector<TKVDaqInterfaceSlave*>>& AGroups)
{
    AGroups.clear();
    for (const auto& port : FInterfacePorts) {
        TKVDaqInterfaceSlave* slave = port->FirstSlave();
        TKVDadezMemoryModule* memory = slave->MemoryModule();
        if (memory && !memory->BoxSerialNumber().isEmpty())
            FBoxSerialNumbers[slave->DeviceSerialNumber()] = memory->BoxSerialNumber();
    }
    for (const auto& port : FInterfacePorts) {
        TKVDaqInterfaceSlave* slave = port->FirstSlave();
        bool joined = false;
        for (auto& group : AGroups)
            if (SameGroup(slave, group.front())) {
                group.push_back(slave);
                joined = true;
                break;
            }
        if (!joined)
            AGroups.push_back({slave});
    }
}

void TKVDaqUSBInterface::OrderSlaves(std::vector<TKVDaqInterfaceSlave*>& ASlaves)
{
    OrderByMasterSerialAndLogicalId<TKVDaqInterfaceSlave*>(ASlaves, [](TKVDaqInterfaceSlave* const& ASlave) {
        return ASlave;
    });
}

void TKVDaqUSBInterface::OrderBySlot(std::vector<TKVDaqInterfaceSlave*>& ASlaves) const
{
    if (std::none_of(ASlaves.begin(), ASlaves.end(), IsRack))
        return;
    std::size_t front = 0;
    for (std::int32_t number = 0; number <= 100; ++number)
        for (std::size_t i = front; i < ASlaves.size(); ++i) {
            TKVDaqInterfaceSlave* slave = ASlaves[i];
            if (!IsRack(slave))
                continue;
            TKVDadezFpgaModule* fpga = slave->FPGAModule();
            const std::int32_t slot = fpga ? fpga->RUVARED_FPGAStatus().SlotID : 0;
            const TSystemDeviceUsbParentId parent = GetInterfaceSlaveUSBParentID(slave);
            // A reversed box counts its slots from the other end, so its slaves come in
            // descending slot order.
            const bool matches = parent.ParentId != 0 && parent.Reversed ? slot == parent.SlotCount - number
                                                                           : slot == number;
            if (matches)
                MoveToFront(ASlaves, i, front++);
        }
}

void TKVDaqUSBInterface::Sort()
{
    TKVDaqInterface::Sort();
    std::vector<std::vector<TKVDaqInterfaceSlave*>> groups;
    GenerateDeviceGroups(groups);
    for (auto& group : groups) {
        OrderSlaves(group);
        OrderBySlot(group);
    }
    using TGroup = std::vector<TKVDaqInterfaceSlave*>;
    OrderByMasterSerialAndLogicalId<TGroup>(groups, [](const TGroup& AGroup) { return AGroup.front(); });
    std::size_t front = 0;
    for (std::uint32_t id = 1; id <= 100; ++id)
        for (std::size_t i = front; i < groups.size(); ++i)
            if (GroupLogicalIdOf(groups[i].front()) == id)
                MoveToFront(groups, i, front++);
    std::vector<TKVDaqInterfacePort*> order;
    for (const auto& group : groups)
        for (TKVDaqInterfaceSlave* slave : group) {
            VELMORA_ASSERT(slave->InterfacePort()->SlaveCount() == 1);
            order.push_back(slave->InterfacePort());
        }
    ReorderPorts(order);
}

// ---- the port -------------------------------------------------------------------------------

TKVDaqUSBInterfacePort::TKVDaqUSBInterfacePort(TKVDaqInterface* AInterface, const QString& ALinkName,
                                               TEnumContext* AContext)
    : TKVDaqInterfacePort(AInterface, ALinkName, AContext)
{
    FPortName = QStringLiteral("Marokin USB Device");
}

TKVDaqUSBInterfacePort::~TKVDaqUSBInterfacePort()
{
    if (Connected())
        Disconnect();
}

std::unique_ptr<TKVDaqInterfaceSlave> TKVDaqUSBInterfacePort::CreateSlave()
{
    return std::make_unique<TKVDaqUSBInterfaceSlave>(this);
}

TKVDaqUSBInterfaceSlave* TKVDaqUSBInterfacePort::USBSlave() const
{
    return static_cast<TKVDaqUSBInterfaceSlave*>(FirstSlave());
}

std::uint32_t TKVDaqUSBInterfacePort::GetGroupLogicalID()
{
    TKVDadezMemoryModule* memory = FirstSlave()->MemoryModule();
    return memory ? memory->RUVARED_GroupDescEx().LogicalID : 0;
}

void TKVDaqUSBInterfacePort::SetGroupLogicalID(std::uint32_t AValue)
{
    TKVDadezMemoryModule* memory = FirstSlave()->MemoryModule();
    if (!memory)
        return;
    TRUVARED_GroupDescriptionEx desc = memory->RUVARED_GroupDescEx();
    if (desc.LogicalID == AValue)
        return;
    desc.LogicalID = AValue;
    memory->SetGroupDescriptionEx(desc);
}

QString TKVDaqUSBInterfacePort::SysDriverVer() const
{
    std::lock_guard<std::mutex> lock(FVerLock);
    return FSysDriverVer;
}

void TKVDaqUSBInterfacePort::CloseHandles()
{
    for (std::atomic<TDeviceHandle>* handle : {&FHandleCmd, &FHandleP2, &FHandleP3, &FHandleP4, &FHandleP5}) {
        TDeviceHandle value = handle->exchange(InvalidDeviceHandle);
        CloseDevice(value);
    }
}

void TKVDaqUSBInterfacePort::FailConnect(std::int32_t AError)
{
    Disconnect();
    FirstSlave()->SetDeviceID(0);
    FErrorID = AError;
}

void TKVDaqUSBInterfacePort::Connect()
{
    TKVDaqInterfacePort::Connect();
    VELMORA_ASSERT(FHandleCmd.load() == InvalidDeviceHandle);
    TDeviceHandle handle = InvalidDeviceHandle;
    if (OpenDevice(FPortLinkName, handle) != 0 || handle == InvalidDeviceHandle)
        return;
    FHandleCmd = handle;

    TKVDaqUSBInterfaceSlave* slave = USBSlave();
    TKVDadezFx2Module* fx2 = slave->Fx2Module();
    TKVDadezMemoryModule* memory = slave->MemoryModule();
    TKVDadezFpgaModule* fpga = slave->FPGAModule();
    TKVAmplBus* ampl = slave->AmplModule();

    std::int32_t result = fx2->InitConnection(false);
    if (result == DevErrFx2Communication && DrainAnswerPipe(FHandleCmd.load()) == 0) {
        // A stale answer left in pipe 1 by an earlier session: drained once, then tried again.
        core::EventLogWarning(core::eg_DAQ, QStringLiteral("TKVDaqUSBInterfacePort.Connect"),
                              QStringLiteral("Marokin USB device driver was reinitialized."));
        result = fx2->InitConnection(false);
    }
    if (result != 0) {
        FailConnect(result);
        return;
    }

    memory->InitConnection(true);
    slave->SetHWVersion(memory->HWVersion());
    slave->SetDeviceID(memory->DeviceID());
    slave->SetCalDate(memory->CalDate());
    if (slave->DeviceID() == 0) {
        FailConnect(DevErrUnknownDevice);
        return;
    }
    slave->SetDeviceName(GetUSBDeviceName(memory, nullptr));
    slave->SetDeviceSerialNumber(memory->SerialNumber());

    result = fpga->InitConnection();
    if (result != 0) {
        FailConnect(result);
        return;
    }
    slave->SetFWVersion(fpga->FWVersion().left(32));

    if (ampl->SupportsAmplifiers()) {
        // The port number seeds the staged power-on of the amplifiers (distinct delays per port).
        fpga->SetMagicNumber(static_cast<std::uint8_t>(PortNo() & 0xFF));
        result = ampl->InitConnection();
        if (result != 0) {
            FailConnect(result);
            return;
        }
    }

    slave->SetDeviceName(GetUSBDeviceName(memory, fpga));
    slave->SetDeviceSerialNumber(memory->SerialNumber());
    slave->SetDeviceSysSerialNumber(memory->GroupSerialNumber());

    for (std::atomic<TDeviceHandle>* pipe : {&FHandleP2, &FHandleP3, &FHandleP4, &FHandleP5}) {
        TDeviceHandle opened = InvalidDeviceHandle;
        OpenDevice(FPortLinkName, opened);
        pipe->store(opened);
    }
    {
        std::lock_guard<std::mutex> lock(FVerLock);
        FSysDriverVer = GetDriverVersionText(FHandleCmd.load());
    }
    FErrorID = DaqResultOk;
}

void TKVDaqUSBInterfacePort::QuickConnect()
{
    TKVDaqInterfacePort::QuickConnect();
    VELMORA_ASSERT(FHandleCmd.load() == InvalidDeviceHandle);
    EnterInSyncPort();
    try {
        TDeviceHandle handle = InvalidDeviceHandle;
        if (OpenDevice(FPortLinkName, handle) == 0 && handle != InvalidDeviceHandle) {
            FHandleCmd = handle;
            TKVDaqUSBInterfaceSlave* slave = USBSlave();
            const bool opened = slave->Fx2Module()->InitConnection(true) == 0
                && slave->MemoryModule()->InitConnection(true) == 0;
            if (opened)
                slave->SetDeviceID(slave->MemoryModule()->DeviceID());
            else
                Disconnect();
        }
    } catch (...) {
        LeaveInSyncPort();
        throw;
    }
    LeaveInSyncPort();
}

void TKVDaqUSBInterfacePort::Disconnect()
{
    TKVDaqInterfacePort::Disconnect();
    EnterInSyncPort();
    if (Connected())
        CloseHandles();
    LeaveInSyncPort();
}

bool TKVDaqUSBInterfacePort::Connected()
{
    return FHandleCmd.load() != InvalidDeviceHandle;
}

void TKVDaqUSBInterfacePort::CheckIsReady()
{
    if (!IsReady())
        return;
    TDeviceList devices;
    devices.SetAlwaysEnableSysDevice(false);
    devices.Initialize(RuvaredInterfaceClass(), RuvaredMeasuringDevicePID, false, RuvaredDeviceFriendlyName);
    bool listed = false;
    for (int i = 0; i < devices.Count() && !listed; ++i)
        listed = devices.Items(i).LinkName.compare(FPortLinkName, Qt::CaseInsensitive) == 0;
    TRUVARED_Status status;
    if (!listed || USBSlave()->Fx2Module()->ReadStatus(status) != 0)
        FDisconnecting = true;
}

QString TKVDaqUSBInterfacePort::GetUSBDeviceName(TKVDadezMemoryModule* AMemory, TKVDadezFpgaModule* AFpga)
{
    if (!AMemory)
        return QStringLiteral("RUVARED");
    const std::int32_t id = AMemory->DeviceID();
    const auto kelbo = [AMemory]() { return AMemory->IsKelbo() ? QStringLiteral("-KELBO") : QString(); };
    QString name;
    switch (id) {
    case 1:
        return QStringLiteral("MARO-0001");
    case 2:
        name = QStringLiteral("MARO-43");
        if (AMemory->IsNewRI43())
            name += QStringLiteral("-A");
        if (AMemory->IsMK101())
            name += QStringLiteral("-M");
        if (AMemory->IsMKRack08())
            name += QStringLiteral("-OEM");
        return name;
    case 3:
        return QStringLiteral("KV-NAVQ-HSC/KV-CLOCK");
    case 4:
    case 200:
        name = QStringLiteral("ORBEN") + IsolatedRackFanlessWaterproof(AMemory);
        if (AMemory->IsEtherCAT())
            name += QLatin1Char('e');
        if (AMemory->IsMini())
            name += QStringLiteral("-M");
        if (AFpga && AFpga->IsSpartan6S())
            name += QStringLiteral("-CD");
        if (AFpga && AFpga->IsSpartan6B())
            name += QStringLiteral("-CDI");
        if (AFpga && AFpga->IsArtix7())
            name += QStringLiteral("-CDA");
        name += kelbo();
        if (id == 200)
            name += QStringLiteral("-USB");
        return name;
    case 5:
        return AMemory->IsTavrenCANUSB() ? QStringLiteral("Tavren-CAN2-USB") : QStringLiteral("KV-CAN2");
    case 6:
        return QStringLiteral("QTR-VB7");
    case 7:
        return QStringLiteral("ORBEN") + IsolatedRackFanlessWaterproof(AMemory) + QStringLiteral("-HS") + kelbo();
    case 8: {
        name = QStringLiteral("ORBEN");
        if (AMemory->IsIsolated())
            name += QLatin1Char('i');
        if (AMemory->IsMini())
            name += QLatin1Char('m');
        if (AMemory->IsFanless())
            name += QLatin1Char('f');
        if (AMemory->IsWaterproof())
            name += QLatin1Char('w');
        const std::uint8_t cans = AMemory->GetNoOfCANs();
        if (cans == 8 || cans == 9)
            name += QStringLiteral("-8xCAN");
        else if (cans == 4)
            name += QStringLiteral("-4xCAN");
        else if (AMemory->IsKelbo())
            name += QStringLiteral("-KELBO");
        return name;
    }
    case 102:
        return QStringLiteral("ORBEN") + IsolatedRackFanlessWaterproof(AMemory)
            + (AMemory->IsEtherCAT() ? QStringLiteral("e") : QString()) + kelbo();
    case 110:
    case 202:
        name = QStringLiteral("ORBEN") + IsolatedRackFanlessWaterproof(AMemory) + QStringLiteral("e-HS") + kelbo();
        if (id == 202)
            name += QStringLiteral("-USB");
        return name;
    default:
        return QStringLiteral("RUVARED");
    }
}

// ---- the slave ------------------------------------------------------------------------------

TKVDaqUSBInterfaceSlave::TKVDaqUSBInterfaceSlave(TKVDaqInterfacePort* AInterfacePort)
    : TKVDaqInterfaceSlave(AInterfacePort)
{
    auto* fx2 = AddModule<TKVDadezFx2Module>();
    auto* memory = AddModule<TKVDadezMemoryModule>();
    auto* fpga = AddModule<TKVDadezFpgaModule>();
    auto* teds = AddModule(CreateTEDSModule());
    auto* ampl = AddModule(CreateAmplBus());

    fx2->SetOnSendCommand([this](const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                                 std::uint32_t& AAnswerLength, std::uint32_t ATimeout) {
        return SendCommand(ACommand, ACommandLength, AAnswer, AAnswerLength, ATimeout);
    });
    fx2->SetOnGetData([this](std::uint8_t* AData, std::int32_t& AMaxDataLen, std::int32_t APipeNo,
                             std::int32_t ATimeout) { return GetData(AData, AMaxDataLen, APipeNo, ATimeout); });
    fx2->SetOnSetData([this](const std::uint8_t* AData, std::int32_t ADataLen, std::int32_t APipeNo,
                             std::int32_t ATimeout) { return SetData(AData, ADataLen, APipeNo, ATimeout); });
    fx2->SetOnIsConnected([this]() { return Connected(); });
    fx2->SetOnIsReady([this]() { return IsReady(); });
    for (const auto& module : FKVDaqModules) {
        module->SetSyncPort(&AInterfacePort->SyncPort());
        module->SetSyncCmd(FSyncCmd);
    }
    memory->SetFx2Module(fx2);
    fpga->SetFx2Module(fx2);
    teds->SetFPGA(fpga);
    teds->SetModules(ampl);
    ampl->SetFPGA(fpga);
}

TKVDaqUSBInterfaceSlave::~TKVDaqUSBInterfaceSlave()
{
    // The FPGA's queue thread may still send through this slave: the modules go first.
    while (!FKVDaqModules.empty())
        FKVDaqModules.pop_back();
}

TKVDaqUSBInterfacePort* TKVDaqUSBInterfaceSlave::USBPort() const
{
    return static_cast<TKVDaqUSBInterfacePort*>(FInterfacePort);
}

std::unique_ptr<TKVDaqFWUpdater> TKVDaqUSBInterfaceSlave::CreateFWUpdater()
{
    return std::make_unique<TKVDaqUSBFWUpdater>(this);
}

void TKVDaqUSBInterfaceSlave::SetDeviceID(std::int32_t AValue)
{
    TKVDaqInterfaceSlave::SetDeviceID(AValue);
    SetDeviceName(TKVDaqUSBInterfacePort::GetUSBDeviceName(MemoryModule(), FPGAModule()));
}

std::int32_t TKVDaqUSBInterfaceSlave::SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength,
                                                  std::uint8_t* AAnswer, std::uint32_t& AAnswerLength,
                                                  std::uint32_t ATimeout)
{
    TKVDaqUSBInterfacePort* port = USBPort();
    std::lock_guard<TDaqNamedMutex> lock(port->SyncPort());
    if (!port->Connected()) {
        AAnswerLength = 0;
        return DaqResultNotConnected;
    }
    return DeviceTransaction(port->HandleCmd(), ACommand, ACommandLength, AAnswer, AAnswerLength, ATimeout);
}

std::int32_t TKVDaqUSBInterfaceSlave::GetData(std::uint8_t* AData, std::int32_t& AMaxDataLen, std::int32_t APipeNo,
                                              std::int32_t ATimeout)
{
    TKVDaqUSBInterfacePort* port = USBPort();
    if (!port->Connected())
        return DaqResultNotConnected;
    TDeviceHandle handle = InvalidDeviceHandle;
    switch (APipeNo) {
    case 2:
        handle = port->HandleP2();
        break;
    case 3:
        handle = port->HandleP3();
        break;
    case 4:
        handle = port->HandleP4();
        break;
    default:
        break;
    }
    std::uint32_t length = AMaxDataLen > 0 ? std::uint32_t(AMaxDataLen) : 0;
    const std::int32_t result = ReadPipe(handle, AData, length, std::uint32_t(APipeNo), std::uint32_t(ATimeout));
    AMaxDataLen = std::int32_t(length);
    return result;
}

std::int32_t TKVDaqUSBInterfaceSlave::SetData(const std::uint8_t* AData, std::int32_t ADataLen, std::int32_t APipeNo,
                                              std::int32_t ATimeout)
{
    VELMORA_ASSERT(APipeNo == 5);
    TKVDaqUSBInterfacePort* port = USBPort();
    std::lock_guard<TDaqNamedMutex> lock(port->OnSendDataSync());
    if (!port->Connected())
        return DaqResultNotConnected;
    return WritePipe(port->HandleP5(), AData, ADataLen > 0 ? std::uint32_t(ADataLen) : 0, 5,
                     std::uint32_t(ATimeout));
}

bool TKVDaqUSBInterfaceSlave::SupportsSecondarySyncInterface()
{
    const std::int32_t id = DeviceID();
    TKVDadezMemoryModule* memory = MemoryModule();
    return (id == 4 || id == 7 || id == 200 || id == 202) && memory && memory->IsEtherCAT() && !memory->IsHOrVRack();
}

std::int32_t TKVDaqUSBInterfaceSlave::GetNewDoubleInterfacesDeviceID()
{
    switch (DeviceID()) {
    case 4:
    case 200:
        return 200;
    case 7:
    case 202:
        return 202;
    default:
        return 0;
    }
}

} // namespace velmora::devices
