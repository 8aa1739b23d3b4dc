// The slave records of the EtherCAT master: channel lists, control offsets and the placing of the
// mapped entries in a group's process image.
#include "ethercat/SlaveLibraryUnit.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace velmora::ethercat {

namespace {

bool SluIdIn(std::uint32_t AId, std::initializer_list<std::uint32_t> AIds)
{
    return std::find(AIds.begin(), AIds.end(), AId) != AIds.end();
}

bool SluIdInRange(std::uint32_t AId, std::uint32_t AFirst, std::uint32_t ALast) { return AId >= AFirst && AId <= ALast; }

// The device ids whose entries are sorted into channel lists.
bool SluHasChannelLists(std::uint32_t AId)
{
    return SluIdInRange(AId, 100, 113) || SluIdInRange(AId, 152, 175) || AId == 208 || SluIdInRange(AId, 226, 236)
           || SluIdInRange(AId, 239, 254);
}

int SluActiveCount(const TPDOList& AList)
{
    return static_cast<int>(std::count_if(AList.begin(), AList.end(), [](const TPDO* APDO) { return APDO->Active; }));
}

// The control fields and the entry names they are found by, in lookup order. Output is looked
// up by device id and is not in this table.
struct TSluControlName {
    int TControlPDOOffset::*Field;
    const char* Name;
};
constexpr TSluControlName SluControlNames[] = {
    {&TControlPDOOffset::RToggle, "ReadToggle"},
    {&TControlPDOOffset::WToggle, "Write Toggle"},
    {&TControlPDOOffset::SampleCount, "SampleCount"},
    {&TControlPDOOffset::BufCount, "BufCounter"},
    {&TControlPDOOffset::MsgCounter, "Counter"},
    {&TControlPDOOffset::LEDs, "Reg2"},
    {&TControlPDOOffset::Frame1, "TxFrame 1"},
    {&TControlPDOOffset::SensorTemperature, "SensorTemperature"},
    {&TControlPDOOffset::SensorTemperature1, "SensorTemperature 1"},
    {&TControlPDOOffset::LENCEncoderErrors, "Encoder Errors"},
    {&TControlPDOOffset::IntTimeStamp, "IntTimeStamp"},
    {&TControlPDOOffset::ExtTimeStamp, "ExtTimeStamp"},
    {&TControlPDOOffset::JBLocked, "Switch 1"},
    {&TControlPDOOffset::JBWarning, "Switch 2"},
    {&TControlPDOOffset::JBError, "Switch 4"},
    {&TControlPDOOffset::JBGPSLength, "GPSdataSize"},
    {&TControlPDOOffset::JBGPSData, "GPSbuf0"},
    {&TControlPDOOffset::ReadPacketNumber, "ReadPacketNumber"},
    {&TControlPDOOffset::WritePacketNumber, "WritePacketNumber"},
    {&TControlPDOOffset::RestransmitSize, "RTR8count"},
    {&TControlPDOOffset::RetransmitCnt, "RTRCount"},
    {&TControlPDOOffset::OutputWriteToggle, "OutputWriteToggle"},
    {&TControlPDOOffset::OutputWritePacketLength, "OutputWritePacketLength"},
    {&TControlPDOOffset::OutputWritePacketNumber, "OutputWritePacketNumber"},
    {&TControlPDOOffset::OutputRTRCount, "OutputRTRCount"},
};
constexpr TSluControlName SluControlNamesAfterOutput[] = {
    {&TControlPDOOffset::SendCommand, "MKTestOutput"},
    {&TControlPDOOffset::ReceiveCommand, "MKTestInput"},
    {&TControlPDOOffset::PWMDutyCycle, "Duty Cycle 1"},
    {&TControlPDOOffset::PWMPeriod, "Period 1"},
    {&TControlPDOOffset::FiberOpticSwitchChannel, "FiberOpticSwitchChannel"},
    {&TControlPDOOffset::FiberTimeStamp, "Timestamp"},
    {&TControlPDOOffset::CANErrorCounter, "CAN Error Counter"},
};

// Running byte and bit counters of one direction of a group's image.
struct TSluCounter {
    int Byte = 0;
    int Bit = 0;
};

} // namespace

// ---- process-data model ----------------------------------------------------------------------------

TPDOAssign* TSyncManager::FindPDOAssign(std::uint16_t AIndex) const
{
    for (const auto& assign : FPDOAssignList)
        if (assign->Index == AIndex)
            return assign.get();
    return nullptr;
}

TSlave::TSlave()
    : DataBuffer(std::make_unique<TSoemBuffer>()),
      TransmitCanDataBuffer(std::make_unique<TSoemBuffer>()),
      CNTBuffer(std::make_unique<TSoemBuffer>()),
      CNTDIDataOnlyBuffer(std::make_unique<TSoemBuffer>()),
      DataOutputBuffer(std::make_unique<TSoemOutputBuffer>())
{
}

TSlave::~TSlave() = default;

void TSlave::GetPDOList(TPDOList* APDOList) const
{
    if (APDOList == nullptr)
        return;
    for (const auto& manager : FSyncManagerList)
        for (const auto& assign : manager->FPDOAssignList)
            for (const auto& pdo : assign->FPDOList)
                APDOList->push_back(pdo.get());
}

void TSlave::BuildChPDOList(bool ARawChannels_TH_HS, bool ADebugChannels)
{
    FHasSyncChannels = false;
    const std::uint32_t id = SlaveId;
    if (!SluHasChannelLists(id))
        return;
    FChPDODataList.clear();
    FChPDOTxDataList.clear();
    FChPDOCntList.clear();
    FChPDODIDataOnlyCntList.clear();
    if (id == 164)
        return;
    TPDOList entries;
    GetPDOList(&entries);
    const bool takesOneBitEntries = SluIdIn(id, {105, 107, 155, 156, 159, 246, 251});
    for (TPDO* pdo : entries) {
        if (!((pdo->Index != 0 && pdo->BitLength > 1) || takesOneBitEntries))
            continue;
        auto has = [&](const char* AText) { return pdo->Name.contains(QLatin1String(AText)); };
        const bool data = has("T AD") || (has("T TC") && id != 103 && id != 250) || (ADebugChannels && has("T PT1000"))
                          || ((has("IntTimestamp") || has("ExtTimestamp")) && SluIdIn(id, {103, 245, 250}))
                          || (has("AO") && (id == 153 || id == 247))
                          || ((has("Frame 1") || has("Frame seg 1")) && SluIdIn(id, {154, 163, 236}) && pdo->Index == 0x6050);
        if (data) {
            pdo->IsCh = true;
            FChPDODataList.push_back(pdo);
        } else if (has("CH") || (ARawChannels_TH_HS && (id == 112 || id == 243) && has("T PT1000"))
                   || (id == 235 && has("T PT1000")) || (has("DI") && SluIdIn(id, {105, 155, 156, 251}))) {
            pdo->IsCh = true;
            FChPDODataList.push_back(pdo);
            FHasSyncChannels = true;
        }
        if (has("Frame seg 1") && id == 236 && pdo->Index == 0x7040)
            FChPDOTxDataList.push_back(pdo);
        if (has("CNT")) {
            pdo->IsCh = true;
            FChPDOCntList.push_back(pdo);
            FHasSyncChannels = true;
        }
        if (has("DIN") && SluIdIn(id, {107, 159, 246})) {
            pdo->IsCh = true;
            FChPDODIDataOnlyCntList.push_back(pdo);
            FHasSyncChannels = true;
        }
    }
}

int TSlave::FindPDOByteOffset(const QString& AName) const
{
    for (const auto& manager : FSyncManagerList)
        for (const auto& assign : manager->FPDOAssignList)
            for (const auto& pdo : assign->FPDOList)
                if (pdo->Name == AName)
                    return pdo->AbsoluteByteOffset;
    return -1;
}

void TSlave::UpdateControlPDOOffset()
{
    for (const TSluControlName& entry : SluControlNames)
        FControlPDOOffset.*entry.Field = FindPDOByteOffset(QString::fromLatin1(entry.Name));
    if (SluIdIn(SlaveId, {105, 251, 153, 247}))
        FControlPDOOffset.Output = FindPDOByteOffset(QStringLiteral("LED 1"));
    else if (SlaveId == 156)
        FControlPDOOffset.Output = FindPDOByteOffset(QStringLiteral("DOUT 1"));
    else
        FControlPDOOffset.Output = -1;
    for (const TSluControlName& entry : SluControlNamesAfterOutput)
        FControlPDOOffset.*entry.Field = FindPDOByteOffset(QString::fromLatin1(entry.Name));
}

int TSlave::GetNoOfActiveChannels() const { return SluActiveCount(FChPDODataList); }
int TSlave::GetNoOfActiveCntChannels() const { return SluActiveCount(FChPDOCntList); }
int TSlave::GetNoOfActiveDIDataCntChannels() const { return SluActiveCount(FChPDODIDataOnlyCntList); }

TStatistic TSlave::GetStatistic() const
{
    TStatistic result;
    for (const TSoemBuffer* buffer : {DataBuffer.get(), CNTBuffer.get(), CNTDIDataOnlyBuffer.get()}) {
        if (buffer == nullptr)
            continue;
        std::int64_t total = 0;
        std::int64_t lost = 0;
        buffer->GetStats(total, lost);
        result.TotalSamples += total;
        result.LostSamples += lost;
    }
    result.RetransmittedSamples = FRetransmittedSamples;
    return result;
}

std::size_t TSlave::CopyOutputs(std::uint8_t* ATarget, std::size_t ACapacity)
{
    std::lock_guard lock(OutputLock);
    const std::size_t n = std::min(ACapacity, Outputs.size());
    if (n > 0)
        std::memcpy(ATarget, Outputs.data(), n);
    return n;
}

// ---- the list ------------------------------------------------------------------------------------

TSlave* TSlaveList::FindSlave(std::uint32_t AVendorID, std::uint32_t ASlaveId) const
{
    for (const auto& slave : *this)
        if (slave->VendorId == AVendorID && slave->SlaveId == ASlaveId)
            return slave.get();
    return nullptr;
}

int TSlaveList::GetSlaveNum(const TSlave* ASlave) const
{
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i].get() == ASlave)
            return static_cast<int>(i);
    return -1;
}

void TSlaveList::CalculateAbsoluteOffsets(bool AKVInSetup, int AGroup)
{
    TSluCounter output;
    TSluCounter input;
    for (const auto& slave : *this) {
        if (slave->Group != AGroup || slave->Offline || slave->FSyncManagerList.size() < 2)
            continue;
        // Devices 102 and 110 map only their active entries.
        const bool activeOnly = slave->SlaveId == 102 || slave->SlaveId == 110;
        for (std::size_t m = 0; m < 2; ++m) {
            const TSyncManager& manager = *slave->FSyncManagerList[m];
            TSluCounter* counter = manager.IO == 3 ? &output : manager.IO == 4 ? &input : nullptr;
            for (const auto& assign : manager.FPDOAssignList) {
                if (!assign->Active && !AKVInSetup)
                    continue;
                if (counter == nullptr)
                    continue;
                for (const auto& pdo : assign->FPDOList) {
                    if (activeOnly && !pdo->Active)
                        continue;
                    int bit = counter->Bit + pdo->BitOffset;
                    int byte = counter->Byte;
                    if (bit > 7) {
                        byte += bit / 8;
                        bit %= 8;
                    }
                    pdo->AbsoluteBitOffset = bit;
                    pdo->AbsoluteByteOffset = byte + pdo->ByteOffset;
                }
                const TPDO* last = nullptr;
                for (auto it = assign->FPDOList.rbegin(); it != assign->FPDOList.rend() && last == nullptr; ++it)
                    if (!activeOnly || (*it)->Active)
                        last = it->get();
                if (last == nullptr)
                    continue;
                counter->Bit += last->BitOffset + last->BitLength;
                if (counter->Bit > 7) {
                    counter->Byte += counter->Bit / 8;
                    counter->Bit %= 8;
                }
                counter->Byte += last->ByteOffset;
            }
        }
    }
    for (const auto& slave : *this) {
        if (slave->Group != AGroup)
            continue;
        for (const auto& manager : slave->FSyncManagerList) {
            if (manager->IO != 4)
                continue;
            for (const auto& assign : manager->FPDOAssignList)
                if (assign->Active || AKVInSetup)
                    for (const auto& pdo : assign->FPDOList)
                        pdo->AbsoluteByteOffset += output.Byte;
        }
    }
}

} // namespace velmora::ethercat
