// The acquisition's way from PreOp to SafeOp and Op and back: the process-data layout written to
// the slaves, the transitions with their mapped images, the wait for the common start, the start
// and stop of the cyclic timer, and the stage hooks an acquisition layer calls in order.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <system_error>
#include <thread>

namespace velmora::ethercat {

namespace {

constexpr std::uint16_t EcstAlControl = 0x0120;
constexpr std::uint16_t EcstAlStatusCode = 0x0134;
constexpr std::uint16_t EcstDcSystemTime = 0x0910;
constexpr int EcstDatagramTimeout = 200000;
constexpr std::int64_t EcstLongestStartWaitUs = 3500000;
// A start wait longer than this sleeps; its last EcstStartSpinUs are spun.
constexpr std::int64_t EcstStartSleepAboveUs = 10000;
constexpr std::int64_t EcstStartSpinUs = 5000;

} // namespace

std::vector<int> TEthercatMaster::BuildSampleRateArray(const std::vector<TSampleRateInfo>& ASRInfo) const
{
    std::vector<int> rates(FDetectedSlaves.size(), 0);
    for (const TSampleRateInfo& info : ASRInfo)
        if (info.SlaveIndex >= 0 && info.SlaveIndex < static_cast<int>(rates.size()))
            rates[static_cast<std::size_t>(info.SlaveIndex)] = info.SR;
    return rates;
}

void TEthercatMaster::ClearOutputNumOfSamples()
{
    const std::size_t n = std::min<std::size_t>(FMsgOutputInfo.GroupLength, FOutputNumOfSamples.size());
    std::fill(FOutputNumOfSamples.begin(), FOutputNumOfSamples.begin() + static_cast<std::ptrdiff_t>(n), 0u);
}

void TEthercatMaster::CleareBuffer()
{
    for (const auto& slave : FDetectedSlaves) {
        for (TSoemBuffer* ring : {slave->DataBuffer.get(), slave->TransmitCanDataBuffer.get(), slave->CNTBuffer.get(),
                                  slave->CNTDIDataOnlyBuffer.get()})
            if (ring)
                ring->FreeMem();
        if (slave->DataOutputBuffer)
            slave->DataOutputBuffer->FreeMem();
    }
}

std::int64_t TEthercatMaster::SlaveStartWaitUs(std::int64_t ATarget, std::int64_t ASlaveTime)
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(ATarget, ASlaveTime, &difference))
        return 0;
    const std::int64_t wait = static_cast<std::int64_t>(std::llround(static_cast<double>(difference) / 1000.0));
    if (wait > EcstLongestStartWaitUs)
        return 0;
    if (wait < 0) {
        core::EventLogDebug(core::eg_ECAT, QStringLiteral("TEthercatMaster.WaitForSlaveStart"), QStringLiteral("Negative time: %1").arg(wait));
        return 0;
    }
    return wait;
}

void TEthercatMaster::WaitForSlaveStart(std::int64_t ACount)
{
    // Without a data slave in the library's range there is no clock to wait for.
    const int first = FFirstECATDataSlave;
    if (first < 0 || first + 1 > 199 || first >= static_cast<int>(FDetectedSlaves.size()) || ecds_FPRD == nullptr)
        return;
    std::int64_t time = 0;
    ecds_FPRD(ecx_context.port, 0, ec_slave[static_cast<std::size_t>(first + 1)].configadr, EcstDcSystemTime, 8, &time, EcstDatagramTimeout);
    const std::int64_t wait = SlaveStartWaitUs(ACount, time);
    if (wait <= 0)
        return;
    // The start lies up to seconds ahead: the master sleeps through all but the last few
    // milliseconds and spins through those to meet the start closely. The spin never lasts longer
    // than what the sleep left, also when the sleeper's time ran ahead of the counter.
    const std::int64_t targetNs = FNowNs() + wait * 1000;
    std::int64_t restUs = wait;
    if (wait > EcstStartSleepAboveUs) {
        const std::int64_t sleepMs = (wait - EcstStartSpinUs) / 1000;
        FSleepMs(static_cast<int>(sleepMs));
        restUs = wait - sleepMs * 1000;
    }
    const std::int64_t untilNs = std::min(targetNs, FNowNs() + restUs * 1000);
    while (FNowNs() < untilNs) {
    }
}

std::int64_t TEthercatMaster::OPStartOffsetNs() const
{
    double largest = 0;
    for (const auto& slave : FDetectedSlaves)
        largest = std::max(largest, slave->OPStartOffset);
    return std::llround(largest * 1e9);
}

void TEthercatMaster::SafeOP(bool AKVInSetup, std::vector<int>& ASampleRates, std::int64_t ASyncDelay, std::int64_t& AMaxStartTime)
{
    if (!FConnected)
        return;
    IOmaps.Bytes.fill(0);
    ApplyGroupsToLibrary();
    TAdditionalSlaveInfo info;
    GetAdditionalSlaveInfo(info);
    bool resetFilters = FResetTimeFilters;
    const bool ok = ChangeStateToSafeOp(&ecx_context, IOmaps, ASampleRates, ASyncDelay, FUsedGroups, resetFilters, AMaxStartTime, info,
                                        AKVInSetup, FConnectionStatus);
    FResetTimeFilters = resetFilters;
    if (ok) {
        FSlavesState = 4;
        for (int g = 0; g <= LastDataGroup; ++g) {
            if (!FUsedGroups[static_cast<std::size_t>(g)])
                continue;
            const TEC_Group& group = ec_group[static_cast<std::size_t>(g)];
            expectedWKC[static_cast<std::size_t>(g)] = 2 * group.outputsWKC + group.inputsWKC;
            FDetectedSlaves.CalculateAbsoluteOffsets(AKVInSetup, g);
        }
        if (SupportsSoftSyncFastStart())
            for (const auto& slave : FDetectedSlaves)
                slave->SoftSyncFastStartTime = info.SoftSyncFastStart.StartTime;
        UpdateControlPDOOffsets();
        return;
    }
    for (std::size_t p = 0; p < FDetectedSlaves.size(); ++p) {
        const std::uint16_t address = ec_slave[p + 1].configadr;
        std::uint16_t code = 0;
        if (ecds_FPRD)
            ecds_FPRD(ecx_context.port, 0, address, EcstAlStatusCode, 2, &code, EcstDatagramTimeout);
        std::uint8_t request = 0x14;
        if (ecds_FPWR)
            ecds_FPWR(ecx_context.port, 0, address, EcstAlControl, 1, &request, EcstDatagramTimeout);
        core::EventLogWarning(core::eg_ECAT, QStringLiteral("TEthercatMaster.SafeOp"),
                              QStringLiteral("Ethercat Slave: %1 failed to change state to EC_STATE_SAFE_OP: ErrorCode: 0x%2")
                                  .arg(p + 1)
                                  .arg(QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'))));
    }
}

void TEthercatMaster::OP(std::int64_t AMaxStartTime)
{
    if (!FConnected)
        return;
    WaitForSlaveStart(AMaxStartTime - OPStartOffsetNs());
    if (ChangeStateToOp(&ecx_context, FConnectionStatus))
        FSlavesState = 8;
    else
        core::EventLogWarning(core::eg_ECAT, QStringLiteral("TEthercatMaster.Op"), QStringLiteral("Ethercat Slave failed to change state to EC_STATE_OP"));
}

void TEthercatMaster::ActivateConfiguration(bool AKVInSetup)
{
    for (const auto& slavePtr : FDetectedSlaves) {
        TSlave& slave = *slavePtr;
        if (slave.Offline)
            continue;
        const int id = static_cast<int>(slave.SlaveId);
        const bool all = AKVInSetup || id == 103 || id == 245 || id == 250;
        for (const auto& manager : slave.FSyncManagerList) {
            std::vector<std::uint16_t> assignment;
            for (const auto& assign : manager->FPDOAssignList) {
                if (assignment.size() >= 256)
                    break;
                if (assign->Active || all)
                    assignment.push_back(assign->Index);
                if ((id != 102 && id != 110) || assign->Index < 0x1A30)
                    continue;
                const bool counters = assign->Index >= 0x1A50;
                const TPDOList& list = counters ? slave.FChPDOCntList : slave.FChPDODataList;
                std::vector<TPDOInfo> mapping;
                for (std::size_t j = 0; j < assign->FPDOList.size(); ++j) {
                    TPDO& pdo = *assign->FPDOList[j];
                    const TPDO* entry = j < list.size() ? list[j] : nullptr;
                    bool active = AKVInSetup ? static_cast<int>(j) < slave.MaxChannels : (entry != nullptr && entry->Active);
                    if (counters)
                        active = active && entry != nullptr && entry->CNTEnable;
                    pdo.Active = active;
                    if (active) {
                        TPDOInfo info;
                        info.BitLength = pdo.BitLength;
                        info.Index = pdo.Index;
                        info.SubIndex = pdo.SubIndex;
                        mapping.push_back(info);
                    }
                }
                (counters ? slave.OrbenActiveCntChsCount : slave.OrbenActiveChsCount) = static_cast<int>(mapping.size());
                WritePDOMappingCA(&ecx_context, slave.Index, assign->Index, mapping);
                int bits = 0;
                for (std::size_t j = 0; j < assign->FPDOList.size(); ++j) {
                    if (j >= list.size() || !list[j]->Active)
                        continue;
                    TPDO& pdo = *assign->FPDOList[j];
                    pdo.ByteOffset = bits / 8;
                    pdo.BitOffset = bits % 8;
                    bits += pdo.BitLength;
                }
            }
            if (slave.CompleteAccess)
                WritePDOAssignmentCA(&ecx_context, slave.Index, manager->Index, assignment);
            else
                WritePDOAssignment(&ecx_context, slave.Index, manager->Index, assignment);
        }
    }
    ClearProcessDataSyncManagers(&ecx_context, 0);
    FSleepMs(50);
}

void TEthercatMaster::ReloadResizedSlavesPDOMapping()
{
    std::vector<TSlave*> slaves;
    for (const auto& slave : FDetectedSlaves)
        if (slave->SupportsEcatFrameResize)
            slaves.push_back(slave.get());
    constexpr std::size_t batch = 64;
    for (std::size_t from = 0; from < slaves.size(); from += batch) {
        std::vector<std::thread> threads;
        for (std::size_t k = from; k < std::min(slaves.size(), from + batch); ++k) {
            try {
                threads.emplace_back([this, slave = slaves[k]] { ReloadPDOEntries(*slave); });
            } catch (const std::system_error&) {
                // A thread that cannot be made is not waited for.
            }
        }
        for (std::thread& thread : threads)
            thread.join();
    }
}

// ---- the stage hooks ---------------------------------------------------------------------------------

void TEthercatMaster::OnBeforeInitiate(bool /*ASetupMode*/, const std::vector<TSampleRateInfo>& ASRInfo)
{
    if (FConnected)
        WriteSampleRateSettings(BuildSampleRateArray(ASRInfo), true);
}

void TEthercatMaster::OnPreInitiate(bool ASetupMode, const std::vector<TSampleRateInfo>& ASRInfo)
{
    WriteSampleRateSettings(BuildSampleRateArray(ASRInfo), true);
    for (const auto& slave : FDetectedSlaves)
        slave->OPStartOffset = 0;
    const int junction = FSyncJunctionDevicePosition;
    if (!ASetupMode && junction != -1 && !SyncJunctionSupportOnlySingleAbsClockSetup(junction))
        InitiateSyncJunction(junction);
}

void TEthercatMaster::OnInitiate(bool ASetupMode, const std::vector<TSampleRateInfo>& ASRInfo)
{
    if (!FConnected)
        return;
    std::vector<int> rates = BuildSampleRateArray(ASRInfo);
    const std::int64_t syncDelay = 400000000;
    FMaxStartTime = 0;
    FAcqStopping = false;
    WriteSampleRateSettings(rates, false);
    BuildGroupTypes(rates);
    FLimitCnt = 0;
    FBlockSlaveReconnect = true;
    SlavesToReconnect.clear();
    FTimerMs = ASetupMode ? 10 : 30;
    ReloadResizedSlavesPDOMapping();
    ActivateConfiguration(ASetupMode);
    SetGroups(rates, ASetupMode);
    AssignSyncJunctionDataSlaves();
    ResetSlaveCounters(FDetectedSlaves, ASetupMode);
    SafeOP(ASetupMode, rates, syncDelay, FMaxStartTime);
    InitOutputGroups();
    BuildMsgInfo(ASetupMode, rates);
    InitiateBuffer(rates);
    ResetTime();
    FOnTimerTick = [this](bool ATickSetupMode) { SoemTimerFunc(nullptr, ATickSetupMode); };
    InitiateTimer(FTimerMs);
    if (ASetupMode) {
        StartTimer(true, FTimerMs);
        WaitForSlaveStart(FMaxStartTime);
    } else {
        OP(FMaxStartTime);
        StartTimer(false, FTimerMs);
    }
}

void TEthercatMaster::OnStopTransfer()
{
    if (!FConnected)
        return;
    FAcqStopping = true;
    StopTimer();
}

void TEthercatMaster::OnClear(bool ASetupMode, const std::vector<TSampleRateInfo>& ASRInfo)
{
    if (!FConnected)
        return;
    std::vector<int> rates = BuildSampleRateArray(ASRInfo);
    if (CheckSlavesNumber() > 0) {
        if (ASetupMode) {
            PreOp(rates);
        } else {
            std::int64_t discarded = 0;
            SafeOP(true, rates, 0, discarded);
            PreOp(rates);
            ActivateConfiguration(true);
        }
        CleareBuffer();
        ResetInternalGpsAbsTime();
        return;
    }
    for (const auto& slave : FDetectedSlaves)
        if (!slave->Offline) {
            slave->Offline = true;
            if (FCloseDeviceEvent)
                FCloseDeviceEvent(this, slave->Index);
        }
}

} // namespace velmora::ethercat
