// The master's slave model: the enumeration and the per-slave information refresh, the reading of
// sync managers, PDO assignments and entries, the control offsets of all slaves, the roles of the
// first data slave and the sync junction, and the link status reported by received frames.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"

#include <algorithm>
#include <thread>

namespace velmora::ethercat {

namespace {

QString EmsSource(const char* AMethod) { return QStringLiteral("TEthercatMaster.") + QString::fromLatin1(AMethod); }

bool EmsIdIn(std::uint32_t AId, std::initializer_list<std::uint32_t> AIds)
{
    return std::find(AIds.begin(), AIds.end(), AId) != AIds.end();
}

bool EmsIsMarokinVendor(std::uint32_t AVendor)
{
    return std::find(MarokinVendorIds.begin(), MarokinVendorIds.end(), AVendor) != MarokinVendorIds.end();
}

QString EmsFlag(bool AValue) { return AValue ? QStringLiteral("-1") : QStringLiteral("0"); }

constexpr int EmsRefreshBatch = 64;

} // namespace

// ---- enumeration -----------------------------------------------------------------------------------

void TEthercatMaster::UpdateSlavesInfo()
{
    FDetectedSlaves = BuildSlaveList(ecx_context);
    FInactiveSlaves.clear();
    const int count = static_cast<int>(FDetectedSlaves.size());
    core::EventLogDebug(core::eg_ECAT, EmsSource("UpdateSlavesInfo"), QStringLiteral("Slaves: %1").arg(count));
    FConnectionStatus.NumOfSlavesOnline = count;
    for (int i = 0; i < count && i < ConnectionStatusEntries; ++i)
        FConnectionStatus.CurrentSlavesStatus[static_cast<std::size_t>(i)] = 1;
    SetActiveDevices();
    FindSyncJunctionDevice();
    FindFirstECATDataSlave();
    const int listed = static_cast<int>(FDetectedSlaves.size());
    for (int first = 0; first < listed; first += EmsRefreshBatch) {
        std::vector<std::thread> threads;
        for (int i = first; i < std::min(listed, first + EmsRefreshBatch); ++i)
            threads.emplace_back([this, i] { UpdateSlaveInformation(*FDetectedSlaves[static_cast<std::size_t>(i)]); });
        for (std::thread& thread : threads)
            thread.join();
    }
    FCmdRcvEvent.clear();
    FCmdRcvEvent.resize(static_cast<std::size_t>(listed));
    FSendCommandIDCount = static_cast<std::size_t>(listed);
    FSendCommandID = std::make_unique<std::atomic<std::uint16_t>[]>(FSendCommandIDCount);
    FSendCmdGroup.assign(static_cast<std::size_t>(CmdSlotSize * GetCmdSlaveCount()), 0);
    FRcvCmdGroup.assign(FSendCmdGroup.size(), 0);
    if (ecx_configdc != nullptr)
        ecx_configdc(&ecx_context);
    FindTimeRegulationSlave(FDetectedSlaves);
    for (auto& slave : FDetectedSlaves) {
        core::EventLogDebug(core::eg_ECAT, EmsSource("UpdateSlave"), SlaveDescription(*slave));
        const std::size_t position = static_cast<std::size_t>(slave->Index + 1);
        if (position < ec_slave.size()) {
            const TEC_Slave& record = ec_slave[position];
            slave->HWConnectionInfo.ConsumedPorts = record.consumedports;
            slave->HWConnectionInfo.Parent = record.parent;
            slave->HWConnectionInfo.ParentPort = record.parentport;
            slave->HWConnectionInfo.EntryPort = record.entryport;
        }
    }
    DetectWronglyConnectedSlaves();
}

QString TEthercatMaster::SlaveDescription(const TSlave& ASlave) const
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = QStringLiteral("Name: ") + ASlave.Name + crlf;
    text += QStringLiteral("Idx: %1 ID: %2").arg(ASlave.Index).arg(ASlave.SlaveId);
    if (ASlave.SlaveId == 103)
        text += QStringLiteral(" SubID: %1").arg(ASlave.SlaveSubId);
    text += QStringLiteral(" VendorId: ") + QString::number(ASlave.VendorId, 16).toUpper().rightJustified(4, QLatin1Char('0')) + crlf;
    text += QStringLiteral("FW: %1 HW: %2 Connector: %3").arg(ASlave.FWVersion, ASlave.HWVersion).arg(ASlave.ConnectorType) + crlf;
    const TDeviceFlags& f = ASlave.DeviceFlags;
    text += QStringLiteral("Flags ") + QStringLiteral(" Isolated: ") + EmsFlag(f.IsIsolated) + QStringLiteral(" FanLess: ")
            + EmsFlag(f.IsFanless) + QStringLiteral(" WaterProof: ") + EmsFlag(f.IsWaterproof) + QStringLiteral(" EtherCAT: ")
            + EmsFlag(f.IsEtherCAT) + QStringLiteral(" Mini: ") + EmsFlag(f.IsMini) + QStringLiteral(" HasGPS: ") + EmsFlag(f.HasGPS)
            + QStringLiteral(" ExternalPPS: ") + EmsFlag(f.ExternalPPS) + QStringLiteral(" IsDemo: ") + EmsFlag(f.IsDemo);
    if (IsPelmirDevice(static_cast<int>(ASlave.SlaveId)))
        text += QStringLiteral(" Rack: ") + EmsFlag(!IsPelmirDistributedDevice(ASlave));
    text += crlf;
    const THWConnectionInfo& hw = ASlave.HWConnectionInfo;
    text += QStringLiteral("PortsOpen: %1 Topology: %2 ActivePorts: %3 ConsumedPorts: %4 ParentPort: %5 EntryPort: %6")
                .arg(ASlave.PortsOpen)
                .arg(hw.Topology)
                .arg(hw.ActivePorts)
                .arg(hw.ConsumedPorts)
                .arg(hw.ParentPort)
                .arg(hw.EntryPort);
    return text;
}

// ---- the refresh of one slave --------------------------------------------------------------------------

void TEthercatMaster::UpdateSlaveInformation(TSlave& ASlave)
{
    const bool completeAccess = ASlave.CompleteAccess;
    if (SlaveSupportsRawValues(ASlave) && GetRawValues(ASlave) != FRawValuesPreference)
        WriteSDORawValues(&ecx_context, ASlave.Index, FRawValuesPreference);
    TArraySMInfo managers;
    if (FSlavesState == 2)
        managers = ReadSMTypes(&ecx_context, ASlave.Index);
    int channels = ReadEEPROMChNum(ASlave);
    if (channels == 0)
        channels = 8;
    ASlave.DeviceFlags = ReadEEPROMDeviceFlags(ASlave);
    ASlave.ConnectorType = GetHWVersionInt(ASlave.Index, 3);
    ASlave.SupportsFactorRead = SlaveSupportsFactorRead(ASlave);
    ASlave.SupportsFilter = SlaveSupportsFilter(ASlave);
    ASlave.FilterOn = ASlave.SupportsFilter ? GetFilterOn(ASlave.Index) : false;
    ASlave.SupportsConnectionType = SlaveSupportsConnectionType(ASlave);
    ASlave.SupportsCalibrationInfo = SlaveSupportsCalibrationInfo(ASlave);
    ASlave.FSupportsLock = SlaveSupportsLock(ASlave);
    ReadSDODeviceFlags(ASlave, ASlave.DeviceFlags);
    ReadEEPROMStruc(ASlave);
    ASlave.DeviceSubType = GetDeviceSubType(ASlave);
    ASlave.FSyncManagerList.clear();
    for (const TSMInfo& info : managers) {
        auto manager = std::make_unique<TSyncManager>();
        manager->Index = info.Index;
        manager->IO = info.IO;
        TSyncManager& added = *manager;
        ASlave.FSyncManagerList.push_back(std::move(manager));
        ReadPDOAssignment(added, ASlave, completeAccess, channels);
    }
    const std::size_t position = static_cast<std::size_t>(ASlave.Index + 1);
    if (position < ec_slave.size())
        ec_slave[position].hascmd = managers.size() >= 4 ? 255 : 0;
    ASlave.BuildChPDOList(FRawChannelsTH_HS, FDebugChs);

    std::size_t outputs = 0;
    std::size_t pwm = 0;
    if (EmsIdIn(ASlave.SlaveId, {105, 156, 251})) {
        const std::array<std::int32_t, 4> types = DIOReadModuleType(ASlave.Index);
        outputs = static_cast<std::size_t>(std::count_if(types.begin(), types.end(), [](std::int32_t AType) { return AType == 200 || AType == 201; }));
        pwm = ASlave.SlaveId == 156 ? 4 : outputs * 8;
    } else if (ASlave.SlaveId == 153) {
        outputs = 4;
    } else if (ASlave.SlaveId == 247) {
        outputs = 64;
    }
    {
        std::lock_guard lock(ASlave.OutputLock);
        ASlave.Outputs.assign(outputs, 0);
        ASlave.PWMDutyCycle.assign(pwm, 0.0f);
        ASlave.PWMEnabled.assign(pwm, false);
    }
    ASlave.TimeRegulationSlave = false;
}

void TEthercatMaster::ReadPDOAssignment(TSyncManager& AManager, TSlave& ASlave, bool ACompleteAccess, int AChannelCount)
{
    const std::vector<std::uint16_t> indexes = ACompleteAccess ? ReadPDOAssignmentCA(&ecx_context, ASlave.Index, AManager.Index)
                                                               : ethercat::ReadPDOAssignment(&ecx_context, ASlave.Index, AManager.Index);
    std::size_t take = indexes.size();
    const int listed = static_cast<int>(indexes.size());
    if (AManager.IO == 4 && ASlave.SlaveId != 102 && ASlave.SlaveId != 110 && listed > AChannelCount + 1)
        take = static_cast<std::size_t>(std::max(0, AChannelCount + (UsesSlaveCmdArea(ASlave.Index) ? 2 : 1)));
    take = std::min(take, indexes.size());
    for (std::size_t i = 0; i < take; ++i) {
        auto assign = std::make_unique<TPDOAssign>();
        assign->Active = true;
        assign->Index = indexes[i];
        ReadPDOEntries(*assign, ASlave, ACompleteAccess);
        AManager.FPDOAssignList.push_back(std::move(assign));
    }
}

void TEthercatMaster::ReadPDOEntries(TPDOAssign& AAssign, TSlave& ASlave, bool ACompleteAccess)
{
    auto od = std::make_unique<TEC_ODlist>();
    auto oe = std::make_unique<TEC_OElist>();
    const std::vector<TPDOInfo> infos = ACompleteAccess ? GetPDOsInfoCA(&ecx_context, ASlave.Index, AAssign.Index, *od, *oe)
                                                        : GetPDOsInfo(&ecx_context, ASlave.Index, AAssign.Index, *od, *oe);
    for (const TPDOInfo& info : infos) {
        auto pdo = std::make_unique<TPDO>();
        pdo->Name = info.Name;
        pdo->ECATDataType = info.ECATDataType;
        pdo->BitLength = info.BitLength;
        pdo->ByteOffset = info.ByteOffset;
        pdo->BitOffset = info.BitOffset;
        pdo->Index = info.Index;
        pdo->SubIndex = info.SubIndex;
        pdo->ParentAssign = &AAssign;
        pdo->Active = true;
        AAssign.FPDOList.push_back(std::move(pdo));
    }
}

void TEthercatMaster::ReloadPDOEntries(TSlave& ASlave)
{
    // The channel lists refer to the entries about to be replaced.
    ASlave.FChPDODataList.clear();
    ASlave.FChPDOTxDataList.clear();
    ASlave.FChPDOCntList.clear();
    ASlave.FChPDODIDataOnlyCntList.clear();
    for (const auto& manager : ASlave.FSyncManagerList) {
        for (const auto& assign : manager->FPDOAssignList) {
            const bool active = assign->Active;
            assign->FPDOList.clear();
            ReadPDOEntries(*assign, ASlave, ASlave.CompleteAccess);
            for (const auto& pdo : assign->FPDOList)
                pdo->Active = active;
        }
    }
    ASlave.BuildChPDOList(FRawChannelsTH_HS, FDebugChs);
}

void TEthercatMaster::UpdateControlPDOOffsets()
{
    for (auto& slave : FDetectedSlaves)
        slave->UpdateControlPDOOffset();
}

// ---- roles in the ring -----------------------------------------------------------------------------------

void TEthercatMaster::FindFirstECATDataSlave()
{
    FFirstECATDataSlave = -1;
    for (std::size_t i = 0; i < FDetectedSlaves.size(); ++i) {
        const TSlave& slave = *FDetectedSlaves[i];
        const std::size_t position = static_cast<std::size_t>(slave.Index + 1);
        const bool hasDC = position < ec_slave.size() && ec_slave[position].hasdc != 0;
        if (hasDC && EmsIsMarokinVendor(slave.VendorId) && !EmsIdIn(slave.SlaveId, {111, 164, 208, 209, 228})) {
            FFirstECATDataSlave = static_cast<int>(i);
            return;
        }
    }
}

void TEthercatMaster::FindSyncJunctionDevice()
{
    FSyncJunctionDevicePosition = -1;
    for (std::size_t i = 0; i < FDetectedSlaves.size(); ++i)
        if (EmsIdIn(FDetectedSlaves[i]->SlaveId, {103, 245, 250})) {
            FSyncJunctionDevicePosition = static_cast<int>(i);
            return;
        }
}

// ---- link status --------------------------------------------------------------------------------------

void TEthercatMaster::UpdateSlaveStatus(const platform::soem::TEC_PdoPacketDesc& APacket)
{
    if (FDisconnecting || FIsHwDataLossTriggered)
        return;
    if (APacket.SlavesAnswered < 255)
        FConnectionStatus.NumOfSlavesOnline = APacket.SlavesAnswered;
    const int position = APacket.SlavePosition;
    if (position == 0)
        return;
    if (position > ConnectionStatusEntries) {
        // A position the device reported beyond the status table: nothing to mark.
        core::EventLogDebug(core::eg_ECAT, EmsSource("UpdateSlaveStatus"),
                            QStringLiteral("Slave position out of range: %1").arg(position));
        return;
    }
    const int i = position - 1;
    const bool notAnswering = APacket.SlaveState == 0;
    auto& status = FConnectionStatus.CurrentSlavesStatus;
    TSlave* slave = nullptr;
    for (auto& candidate : FDetectedSlaves)
        if (candidate->Index == i)
            slave = candidate.get();
    if (status[static_cast<std::size_t>(i)] == 1 && notAnswering && slave != nullptr && !slave->Offline) {
        core::EventLogInfo(core::eg_ECAT, EmsSource("UpdateSlaveStatus"), QStringLiteral("Slave: %1 lost").arg(i));
        slave->Offline = true;
        --FConnectionStatus.NumOfSlavesOnline;
        FBlockSlaveReconnect = false;
        if (FCloseDeviceEvent)
            FCloseDeviceEvent(this, i);
    }
    const int libraryCount = ec_slavecount[0];
    if (!FBlockSlaveReconnect && FConnectionStatus.NumOfSlavesOnline == libraryCount) {
        for (int k = 0; k < libraryCount && k < ConnectionStatusEntries; ++k) {
            if (status[static_cast<std::size_t>(k)] != 0)
                continue;
            core::EventLogInfo(core::eg_ECAT, EmsSource("UpdateSlaveStatus"),
                               QStringLiteral("All slaves detected back... reconnecting slave %1").arg(k));
            status[static_cast<std::size_t>(k)] = 1;
            if (FReconnectSlavesEvent)
                SlavesToReconnect.push_back(k);
        }
        if (!SlavesToReconnect.empty()) {
            FBlockSlaveReconnect = true;
            FReconnectSlavesEvent(this, SlavesToReconnect);
            SlavesToReconnect.clear();
        }
    }
    if (notAnswering)
        status[static_cast<std::size_t>(i)] = 0;
}

} // namespace velmora::ethercat
