// The group planning of an acquisition: data groups by group type and size, renumbered by
// message rate, the command groups, the used groups and the output groups; the sample-rate
// settings of the modules; the pairing of the timing devices with their data slaves and the
// choice of the time-regulation slave.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace velmora::ethercat {

namespace {

constexpr int EcgpGroupStartSize = 42;
constexpr int EcgpSlaveHeaderSize = 14;
constexpr int EcgpGroupCapacity = 1452;
constexpr int EcgpCmdSlotPair = 2 * CmdSlotSize;
constexpr int EcgpLibrarySlaves = 199;
constexpr int EcgpSdoTimeout = 500000;
constexpr std::uint16_t EcgpDeviceSettings = 0x8020;

bool EcgpIdIn(int AId, std::initializer_list<int> AIds) { return std::find(AIds.begin(), AIds.end(), AId) != AIds.end(); }

bool EcgpIsTimingDevice(int AId) { return EcgpIdIn(AId, {103, 245, 250}); }

void EcgpCheckRate(int AValue)
{
    if (AValue < 0 || AValue > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Sample rate or divider out of range: %1").arg(AValue));
}

// One planned write of object 0x8020:1.
struct TEcgpRateWrite {
    std::uint16_t Position = 0;
    std::vector<std::uint8_t> Bytes;
};

std::vector<std::uint8_t> EcgpLittle(std::uint32_t AValue, int ASize)
{
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < ASize; ++k)
        bytes.push_back(static_cast<std::uint8_t>(AValue >> (8 * k)));
    return bytes;
}

} // namespace

// ---- groups ------------------------------------------------------------------------------------------

int TEthercatMaster::SlaveProcessDataSize(const TSlave& ASlave, bool ASetupMode)
{
    if (ASlave.FSyncManagerList.size() < 2)
        return 0;
    const bool activeEntriesOnly = ASlave.SlaveId == 102 || ASlave.SlaveId == 110;
    int bits = 0;
    for (std::size_t m = 0; m < 2; ++m)
        for (const auto& assign : ASlave.FSyncManagerList[m]->FPDOAssignList) {
            if (!ASetupMode && !assign->Active)
                continue;
            for (const auto& pdo : assign->FPDOList)
                if (!activeEntriesOnly || pdo->Active)
                    bits += pdo->BitLength;
        }
    return bits / 8;
}

void TEthercatMaster::SetGroups(const std::vector<int>& ASampleRates, bool ASetupMode)
{
    const int count = static_cast<int>(FDetectedSlaves.size());
    for (auto& slave : FDetectedSlaves) {
        slave->Group = 0;
        slave->CmdGroup = 0;
        slave->DisableGroup = false;
    }

    // Data groups: one size counter per group type; a type starts a new group and is split when
    // its counter reaches the capacity of an image.
    std::vector<int> sizes(FGroupTypes.size(), EcgpGroupStartSize);
    int g = 1;
    for (std::size_t t = 0; t < FGroupTypes.size(); ++t) {
        if (g >= 31)
            core::EventLogWarning(core::eg_ECAT, QStringLiteral("TEthercatMaster.SetGroups"), QStringLiteral("Too many Ethercat groups!"));
        if (g == 1)
            sizes[t] += EcgpSlaveHeaderSize * count;
        for (auto& slave : FDetectedSlaves) {
            if (slave->GroupType != static_cast<int>(t))
                continue;
            const int size = SlaveProcessDataSize(*slave, ASetupMode);
            sizes[t] += size;
            if (sizes[t] >= EcgpGroupCapacity) {
                sizes[t] = size;
                if (g < 31)
                    ++g;
            }
            slave->Group = g;
        }
        ++g;
    }
    // Groups 30 and 31 are the command groups' images: a slave that would need one of them (or
    // that has no group type) is left out of the exchange rather than overwrite command slots.
    for (auto& slave : FDetectedSlaves)
        if (slave->GroupType < 0 || slave->Group > LastDataGroup) {
            core::EventLogError(core::eg_ECAT, QStringLiteral("TEthercatMaster.SetGroups"),
                                QStringLiteral("No Ethercat group left for slave: %1(%2), it delivers no data!").arg(slave->Name).arg(slave->Index));
            slave->Group = 0;
            slave->DisableGroup = true;
        }
    const int last = std::min(g - 1, LastDataGroup);

    // Renumbering: the slaves whose messages are needed least often come first.
    std::vector<int> dividers(static_cast<std::size_t>(count), 0);
    int minDelay = INT_MAX;
    std::vector<int> delays(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(i)];
        if (slave.DisableGroup)
            continue;
        delays[static_cast<std::size_t>(i)] = GetSlaveMsgDelay(static_cast<int>(slave.SlaveId), ASampleRates.at(static_cast<std::size_t>(i)), i);
        minDelay = std::min(minDelay, delays[static_cast<std::size_t>(i)]);
    }
    std::set<int, std::greater<>> distinct;
    for (int i = 0; i < count; ++i) {
        if (FDetectedSlaves[static_cast<std::size_t>(i)]->DisableGroup)
            continue;
        const int d = delays[static_cast<std::size_t>(i)];
        dividers[static_cast<std::size_t>(i)] = (d + minDelay - 1) / minDelay;
        distinct.insert(dividers[static_cast<std::size_t>(i)]);
    }
    std::vector<bool> assigned(static_cast<std::size_t>(count), false);
    int next = 1;
    for (int v : distinct)
        for (int j = 0; j < count; ++j) {
            TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(j)];
            if (assigned[static_cast<std::size_t>(j)] || slave.DisableGroup || dividers[static_cast<std::size_t>(j)] != v)
                continue;
            const int old = slave.Group;
            slave.Group = next;
            assigned[static_cast<std::size_t>(j)] = true;
            for (int k = j + 1; k < count; ++k) {
                TSlave& later = *FDetectedSlaves[static_cast<std::size_t>(k)];
                if (!assigned[static_cast<std::size_t>(k)] && !later.DisableGroup && later.Group == old) {
                    later.Group = next;
                    assigned[static_cast<std::size_t>(k)] = true;
                }
            }
            if (next < last)
                ++next;
        }

    // Command groups: 14 send and 14 receive bytes per command slave.
    const QString source = QStringLiteral("TEthercatMaster.DefineGroupTypes");
    const int cmdSlaves = GetCmdSlaveCount();
    if (cmdSlaves > 2 * FMaxSlavesInOneCmdGroup)
        core::EventLogError(core::eg_ECAT, source, QStringLiteral("ECAT CMD Group size exceeded both cmd groups size!"));
    if (cmdSlaves > FMaxSlavesInOneCmdGroup) {
        int sum = 0;
        int group = CmdGroup1;
        for (int j = 0; j < count; ++j) {
            if (!SupportsDeviceCommands(j))
                continue;
            TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(j)];
            sum += EcgpCmdSlotPair;
            if (sum > EcgpGroupCapacity) {
                sum = EcgpCmdSlotPair;
                group = CmdGroup2;
                core::EventLogDebug(core::eg_ECAT, source, QStringLiteral("Splited CMD group to index: %1").arg(CmdGroup2));
            }
            core::EventLogDebug(core::eg_ECAT, source,
                                QStringLiteral(" ----> CurrentSumCmdGroupSize: %1    Group: %2  J: %3  Name: %4  SendLen: %5 RcvLen: %6")
                                    .arg(sum)
                                    .arg(group)
                                    .arg(slave.Index)
                                    .arg(slave.Name)
                                    .arg(CmdSlotSize)
                                    .arg(CmdSlotSize));
            slave.CmdGroup = group;
        }
    } else {
        for (int j = 0; j < count; ++j)
            if (SupportsDeviceCommands(j))
                FDetectedSlaves[static_cast<std::size_t>(j)]->CmdGroup = CmdGroup1;
    }
    QString list;
    for (const auto& slave : FDetectedSlaves)
        list += QStringLiteral("%1(%2) Group: %3 cmdGroup: %4\r\n").arg(slave->Name).arg(slave->Index).arg(slave->Group).arg(slave->CmdGroup);
    core::EventLogDebug(core::eg_ECAT, source, list);
}

void TEthercatMaster::ApplyGroupsToLibrary()
{
    FUsedGroups.fill(false);
    bool usesSecondCmdGroup = false;
    for (const auto& slave : FDetectedSlaves) {
        if (slave->Index >= 0 && slave->Index < EcgpLibrarySlaves) {
            TEC_Slave& record = ec_slave[static_cast<std::size_t>(slave->Index + 1)];
            record.group = static_cast<std::uint8_t>(slave->Group);
            record.cmdGroup = static_cast<std::uint8_t>(slave->CmdGroup);
        }
        // Any online slave keeps its group in the exchange.
        if (slave->Group >= 0 && slave->Group < IOMapGroups && slave->IsGroupUsed())
            FUsedGroups[static_cast<std::size_t>(slave->Group)] = true;
        usesSecondCmdGroup = usesSecondCmdGroup || slave->CmdGroup == CmdGroup2;
    }
    if (HasCmdSlaves()) {
        FUsedGroups[CmdGroup1] = true;
        if (usesSecondCmdGroup)
            FUsedGroups[CmdGroup2] = true;
    }
    FUsedGroups[0] = false;
}

void TEthercatMaster::InitOutputGroups()
{
    std::vector<std::uint8_t> groups;
    for (int g = 0; g < IOMapGroups; ++g) {
        if (!FUsedGroups[static_cast<std::size_t>(g)])
            continue;
        bool any = false;
        bool all = true;
        for (const auto& slave : FDetectedSlaves)
            if (slave->Group == g) {
                any = true;
                all = all && SupportsOutputBuffer(*slave);
            }
        if (any && all)
            groups.push_back(static_cast<std::uint8_t>(g));
    }
    const std::size_t n = groups.size();
    FIOMapOutputBuffers.assign(n, {});
    FIOMapOutputGroups = groups;
    FOutputCurrentSample.assign(n, 0);
    FOutputNumOfSamples.assign(n, 0);
    FMsgOutputInfo.GroupLength = static_cast<std::uint8_t>(n);
    if (n > 0) {
        FMsgOutputInfo.CurrentSample = FOutputCurrentSample.data();
        FMsgOutputInfo.NumOfSamples = FOutputNumOfSamples.data();
        FMsgOutputInfo.Group = FIOMapOutputGroups.data();
        FMsgOutputInfo.OutputBuffers = FIOMapOutputBuffers.front().data();
    } else {
        FMsgOutputInfo.CurrentSample = nullptr;
        FMsgOutputInfo.NumOfSamples = nullptr;
        FMsgOutputInfo.Group = nullptr;
        FMsgOutputInfo.OutputBuffers = nullptr;
    }
    for (auto& slave : FDetectedSlaves) {
        slave->OutputBufferToggle = 0;
        slave->OutputBufferWriteIdx = 0;
    }
}

bool TEthercatMaster::SlaveHasCmd(int ASlaveNo) const
{
    return ASlaveNo >= 0 && ASlaveNo + 1 < platform::soem::EcMaxSlave && ec_slave[static_cast<std::size_t>(ASlaveNo + 1)].hascmd != 0;
}

bool TEthercatMaster::HasCmdSlaves() const
{
    const int count = std::min(ec_slavecount[0], platform::soem::EcMaxSlave - 1);
    for (int i = 1; i <= count; ++i)
        if (ec_slave[static_cast<std::size_t>(i)].hascmd != 0)
            return true;
    return false;
}

bool TEthercatMaster::ReportsBufferLevel(int ASlaveNo) const
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return false;
    return !EcgpIdIn(static_cast<int>(FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId), {153, 156, 247});
}

void TEthercatMaster::EnableAOBufferedMode(int ASlaveNo)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()) || FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId != 153)
        return;
    const std::uint8_t off = 0;
    SDOWrite(&ecx_context, static_cast<std::uint16_t>(ASlaveNo + 1), EcgpDeviceSettings, 2, false, 1, &off, EcgpSdoTimeout, true);
}

// ---- sample-rate settings --------------------------------------------------------------------------------

std::uint16_t TEthercatMaster::SampleRateDividerCode(int ADivider)
{
    EcgpCheckRate(ADivider);
    static constexpr std::array<std::pair<int, std::uint16_t>, 9> codes{
        {{1, 9}, {2, 8}, {4, 7}, {5, 6}, {10, 5}, {20, 4}, {40, 3}, {50, 2}, {80, 1}}};
    for (const auto& [divider, code] : codes)
        if (divider == ADivider)
            return code;
    return 0;
}

std::uint16_t TEthercatMaster::SampleRateCode(int ARate)
{
    EcgpCheckRate(ARate);
    static constexpr std::array<int, 15> rates{100, 200, 500, 1000, 2000, 4000, 5000, 6250, 8000, 10000, 12500, 20000, 25000, 31250, 40000};
    for (std::size_t k = 0; k < rates.size(); ++k)
        if (rates[k] == ARate)
            return static_cast<std::uint16_t>(15 - k);
    return 0;
}

void TEthercatMaster::WriteSampleRateSettings(const std::vector<int>& ASampleRates, bool AEarlyPass)
{
    // Every value is coded first, so that a bad one writes nothing at all.
    std::vector<TEcgpRateWrite> writes;
    for (std::size_t i = 0; i < FDetectedSlaves.size(); ++i) {
        const TSlave& slave = *FDetectedSlaves[i];
        const int id = static_cast<int>(slave.SlaveId);
        if (AEarlyPass && !EcgpIdIn(id, {101, 166, 169, 233, 248, 249}))
            continue;
        if (slave.Offline)
            continue;
        const int value = ASampleRates.at(i);
        const auto position = static_cast<std::uint16_t>(slave.Index + 1);
        if (EcgpIdIn(id, {100, 106, 160, 253, 254})) {
            writes.push_back({position, EcgpLittle(SampleRateDividerCode(value), 2)});
        } else if (slave.FilterOn || slave.SupportsFactorRead) {
            if (EcgpIdIn(id, {101, 104, 109, 233, 248, 249})) {
                writes.push_back({position, EcgpLittle(SampleRateCode(value), 2)});
            } else if (EcgpIdIn(id, {152, 166})) {
                EcgpCheckRate(value);
                writes.push_back({position, EcgpLittle(static_cast<std::uint32_t>(value), 4)});
            }
        } else if (EcgpIdIn(id, {108, 109, 226, 227, 229, 231, 232, 234, 239, 240, 241, 244, 252, 157, 158, 161, 169})) {
            writes.push_back({position, EcgpLittle(SampleRateCode(value), 2)});
        } else if (EcgpIdIn(id, {107, 112, 113, 153, 159, 230, 235, 242, 243, 246, 162, 165, 167, 168}) || (id >= 170 && id <= 175)) {
            EcgpCheckRate(value);
            writes.push_back({position, EcgpLittle(static_cast<std::uint32_t>(value), 2)});
        }
    }
    for (const TEcgpRateWrite& write : writes)
        SDOWrite(&ecx_context, write.Position, EcgpDeviceSettings, 1, false, static_cast<int>(write.Bytes.size()), write.Bytes.data(),
                 EcgpSdoTimeout, true);
}

// ---- timing devices and the time-regulation slave ---------------------------------------------------------

void TEthercatMaster::AssignSyncJunctionDataSlaves()
{
    TTimeRegulationValues& values = FTimeDeviceInfo.TimeRegulationValues;
    const int timerMs = FTimerMs > 0 ? FTimerMs : 10;
    values.Outputs.ControlValues.assign(static_cast<std::size_t>((1000 + timerMs - 1) / timerMs), 0);
    values.Inputs = {};
    values.OldMeasuredTime = 0;
    values.OldDiff = 0;
    values.NTPFilterCnt = 0;
    values.Enabled = false;
    values.NTPCnt = 0;
    values.NTPSum = 0;
    // A new acquisition starts its corrections afresh.
    values.ControlPosition = 0;
    values.Outputs.BurstSamplesCnt = 0;
    FLimitCnt = 0;

    for (auto& junction : FDetectedSlaves) {
        if (!EcgpIsTimingDevice(static_cast<int>(junction->SlaveId)) || junction->Offline)
            continue;
        const int rate = GetGroupType(junction->GroupType);
        junction->SyncJunctionDataSlave = -1;
        for (std::size_t j = 0; j < FDetectedSlaves.size(); ++j) {
            const TSlave& data = *FDetectedSlaves[j];
            const int r = GetGroupType(data.GroupType);
            if (r > 0 && IsECATDataSlave(static_cast<int>(data.SlaveId)) && !data.Offline) {
                junction->SyncJunctionDataSlave = static_cast<int>(j);
                junction->SyncJunctionDataMultiplier = static_cast<float>(static_cast<double>(rate) / r);
                break;
            }
        }
    }
}

void TEthercatMaster::FindTimeRegulationSlave(const TSlaveList& ASlaves)
{
    FTimeRegulationDevicePosition = -1;
    for (auto& slave : ASlaves)
        slave->TimeRegulationSlave = false;
    for (std::size_t i = 0; i < ASlaves.size() && i < static_cast<std::size_t>(EcgpLibrarySlaves); ++i) {
        TSlave& slave = *ASlaves[i];
        if (!(EcgpIsTimingDevice(static_cast<int>(slave.SlaveId)) || FActivateNTP) || ec_slave[i + 1].hasdc == 0)
            continue;
        slave.TimeRegulationSlave = true;
        int position = static_cast<int>(i);
        if (FSyncJunctionDevicePosition != -1 && position >= FSyncJunctionDevicePosition)
            position = FSyncJunctionDevicePosition;
        FTimeRegulationDevicePosition = position;
        return;
    }
}

} // namespace velmora::ethercat
