// The acquisition's buffers and message plan, the per-slave counters of the cyclic exchange and
// the timer binding; the padding of lost messages and the one-shot data-loss signal; the
// alignment of the distributed clocks with the absolute start and the two time-regulation
// controllers with their inputs.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace velmora::ethercat {

namespace {

constexpr int EctmMinSampleRate = 10;
constexpr int EctmBufferSeconds = 20;
constexpr int EctmOutputBufferSeconds = 10;
constexpr int EctmDatagramTimeout = 200000;
constexpr int EctmSdoTimeout = 500000;
constexpr std::uint16_t EctmDcReceiveLatch = 0x0900;
constexpr std::uint16_t EctmDcSystemTime = 0x0910;
constexpr std::uint16_t EctmDcReceiveTimePU = 0x0918;
constexpr std::uint16_t EctmDcSystemTimeOffset = 0x0920;
constexpr std::int64_t EctmExtraDelayUnitNs = 10000000;

bool EctmIdIn(int AId, std::initializer_list<int> AIds) { return std::find(AIds.begin(), AIds.end(), AId) != AIds.end(); }

// A buffer capacity in bytes; ERangeError beyond what one ring can hold.
int EctmCapacity(std::int64_t ABytes)
{
    if (ABytes > INT_MAX)
        throw core::ERangeError(QStringLiteral("Sample buffer too large: %1 bytes").arg(ABytes));
    return static_cast<int>(std::max<std::int64_t>(ABytes, 0));
}

void EctmShape(TSoemBuffer& ABuffer, int ADataSize, int ASliceSize, std::int64_t ACapacity)
{
    ABuffer.DataSize = ADataSize;
    ABuffer.SliceSize = ASliceSize;
    ABuffer.ReserveMem(EctmCapacity(ACapacity));
}

} // namespace

// ---- buffers, message plan, counters, timer ------------------------------------------------------------

void TEthercatMaster::InitiateBuffer(const std::vector<int>& ASampleRates)
{
    for (std::size_t i = 0; i < FDetectedSlaves.size(); ++i) {
        TSlave& slave = *FDetectedSlaves[i];
        const int rate = ASampleRates.at(i);
        const std::int64_t sr = std::max(rate, EctmMinSampleRate);
        const std::int64_t ch = slave.GetNoOfActiveChannels();
        const int id = static_cast<int>(slave.SlaveId);
        slave.FRetransmittedSamples = 0;

        int b = 4;
        if (EctmIdIn(id, {105, 155, 156, 110}))
            b = 2;
        else if (EctmIdIn(id, {103, 245, 250}))
            b = 160;
        else if (id == 154)
            b = 22;
        else if (id == 163)
            b = 448;
        else if (id == 236)
            b = 828;
        else if (id == 109)
            b = 16;

        // CAN frames the module reports as transmitted.
        if (id == 154 || id == 163) {
            const int c = id == 154 ? 14 : 448;
            EctmShape(*slave.TransmitCanDataBuffer, c, static_cast<int>(c * ch), sr * ch * c * EctmBufferSeconds);
            slave.TransmitCanDataBuffer->SampleRate = rate;
            slave.TransmitCanDataBuffer->Reset();
        } else if (id == 236) {
            // One 296-byte record per sample, 20 s at the module's fastest rate.
            EctmShape(*slave.TransmitCanDataBuffer, 296, 296, std::int64_t(296) * 10000 * EctmBufferSeconds);
            slave.TransmitCanDataBuffer->SampleRate = rate;
            slave.TransmitCanDataBuffer->Reset();
        }

        const bool oneRecord = EctmIdIn(id, {103, 105, 109, 155, 156, 236, 245, 250, 251});
        std::int64_t capacity = sr * ch * 4 * EctmBufferSeconds;
        if (EctmIdIn(id, {103, 245, 250}))
            capacity = 320000;
        else if (id == 154)
            capacity = ch * 10000 * 22 * EctmBufferSeconds;
        else if (id == 236)
            capacity = std::int64_t(828) * 10000 * EctmBufferSeconds;
        else if (id == 163)
            capacity = ch * 10000 * 448 * EctmBufferSeconds;
        EctmShape(*slave.DataBuffer, b, oneRecord ? b : static_cast<int>(b * ch), capacity);
        slave.DataBuffer->SampleRate = rate;
        slave.DataBuffer->Reset();

        const std::int64_t n = (id == 102 || id == 110) ? slave.OrbenActiveCntChsCount : slave.GetNoOfActiveCntChannels();
        EctmShape(*slave.CNTBuffer, 8, static_cast<int>(8 * n), sr * n * 8 * EctmBufferSeconds);
        slave.CNTBuffer->SampleRate = rate;
        slave.CNTBuffer->Reset();

        const int refresh = EctmIdIn(id, {100, 106, 160, 235, 253, 254}) ? 20 : 4;
        slave.DataBuffer->RetransmitRefreshRate = refresh;
        slave.CNTBuffer->RetransmitRefreshRate = refresh;
        if (SupportsDIDataOnlyCnt(slave)) {
            const int d = (id == 107 || id == 246) ? 2 : 1;
            const std::int64_t nd = slave.GetNoOfActiveDIDataCntChannels();
            EctmShape(*slave.CNTDIDataOnlyBuffer, d, static_cast<int>(d * nd), sr * nd * d * EctmBufferSeconds);
            slave.CNTDIDataOnlyBuffer->SampleRate = rate;
            slave.CNTDIDataOnlyBuffer->Reset();
            slave.CNTDIDataOnlyBuffer->RetransmitRefreshRate = refresh;
        }
    }
}

void TEthercatMaster::InitiateCANOutputBuffer(int ASlaveNo, int ASampleRate, int AMaxMessageSize)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    TSoemOutputBuffer& buffer = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->DataOutputBuffer;
    buffer.SliceSize = AMaxMessageSize;
    buffer.ReserveMem(EctmCapacity(std::int64_t(std::max(ASampleRate, EctmMinSampleRate)) * AMaxMessageSize * EctmOutputBufferSeconds));
    buffer.Reset();
}

void TEthercatMaster::InitiateAOBuffer(int ASlaveNo, int ASampleRate)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    TSoemOutputBuffer& buffer = *slave.DataOutputBuffer;
    buffer.SliceSize = 4 * slave.GetNoOfActiveChannels();
    buffer.ReserveMem(EctmCapacity(std::int64_t(std::max(ASampleRate, EctmMinSampleRate)) * buffer.SliceSize * EctmOutputBufferSeconds));
    buffer.Reset();
}

void TEthercatMaster::BuildMsgInfo(bool /*ASetupMode*/, const std::vector<int>& ASampleRates)
{
    TEC_MarokinMsgInfo& info = FMsgInfo;
    std::uint32_t minDelay = 0;
    for (int j = 0; j < IOMapGroups; ++j) {
        if (FUsedGroups[static_cast<std::size_t>(j)]) {
            info.ActiveGroups[j] = 1;
            // The record is packed: its fields are taken by value.
            const auto delay = static_cast<std::uint32_t>(GetGroupMsgDelay(j, ASampleRates));
            info.MsgDelay[j] = delay;
            minDelay = minDelay == 0 ? delay : std::min(minDelay, delay);
        } else {
            info.ActiveGroups[j] = 0;
            info.MsgDelay[j] = 2000;
        }
    }
    info.MinMsgDelay = minDelay;
    for (int j = 0; j < IOMapGroups; ++j) {
        if (FUsedGroups[static_cast<std::size_t>(j)] && minDelay > 0) {
            const std::uint32_t divider = (info.MsgDelay[j] + minDelay - 1) / minDelay;
            info.MsgDivider[j] = divider;
            FMaxAllowedSamples[static_cast<std::size_t>(j)] =
                static_cast<int>(std::lround((FTimerMs - 4) * 1000.0 / (static_cast<double>(minDelay) * divider)));
        } else {
            info.MsgDivider[j] = 0;
            FMaxAllowedSamples[static_cast<std::size_t>(j)] = 0;
        }
    }
    info.EmptyMsgSize = static_cast<std::uint16_t>(std::lround(minDelay * 100.0 / 8.0));
    info.NumOfEmptyMsgs = static_cast<std::int32_t>((minDelay + 80) / 80);
    info.TimeRegInfo.Group = NoTimeRegulationGroup;
    for (const auto& slave : FDetectedSlaves)
        if (slave->TimeRegulationSlave) {
            info.TimeRegInfo.Group = static_cast<std::uint8_t>(slave->Group);
            break;
        }
    info.TimeRegInfo.CurrentSample = 0;
    std::memset(info.TimeRegInfo.BurstControlValues, 0, sizeof(info.TimeRegInfo.BurstControlValues));
    info.FetchStatus = 0;
}

void TEthercatMaster::ResetSlaveCounters(const TSlaveList& /*ASlaves*/, bool /*ASetupMode*/)
{
    for (auto& slave : FDetectedSlaves) {
        slave->FFirstSampleRecieved = false;
        slave->FExpectedToggle = 1;
        slave->FExpectedMsgCounter = 1;
        slave->FOldExpectedMsgCounter = 0;
        slave->LostMsgs = 0;
        slave->MaxInternalTemperature = DBL_MAX;
        slave->StartTime = -1;
        slave->RetransmitCnt = 1;
        slave->LastRetransmitPackage = {};
        slave->MissingSamples = false;
        slave->DataReceived = false;
        slave->WrongSamplesInARow = 0;
        slave->SyncJunctionWarning = false;
        slave->SyncJunctionError = false;
        slave->Retransmit = !FTestProcedures.DisableRetransmit && SupportsRetransmit(*slave);
    }
    FindTimeRegulationSlave(FDetectedSlaves);
    FSamplesLeft.fill(0);
}

void TEthercatMaster::InitiateTimer(int AIntervalInMs)
{
    if (!FSoemTimer)
        FSoemTimer = std::make_unique<TSoemTimer>();
    FSoemTimer->SetInterval(AIntervalInMs);
    FSoemTimer->SetTimerFunc([this](void* /*AContext*/, bool ASetupMode) {
        if (FOnTimerTick)
            FOnTimerTick(ASetupMode);
    });
}

// ---- lost samples and the data-loss signal ------------------------------------------------------------

void TEthercatMaster::FillLostSamples(const TSlaveList& ASlaves)
{
    for (const auto& slave : ASlaves) {
        if (slave->LostMsgs == 0 && slave->Retransmit)
            continue;
        std::unique_lock<std::mutex> lock;
        if (FTimeSync)
            lock = std::unique_lock<std::mutex>(*FTimeSync);
        slave->MissingSamples = true;
        // The zero item covers a whole value of the ring, whatever its size.
        const int itemSize = EctmIdIn(static_cast<int>(slave->SlaveId), {154, 163, 236}) ? 501 : 4;
        const std::vector<std::uint8_t> zero(static_cast<std::size_t>(std::max(itemSize, slave->DataBuffer->DataSize)), 0);
        while (slave->LostMsgs > 0) {
            int offset = 0;
            for (const TPDO* pdo : slave->FChPDODataList)
                if (pdo->Active) {
                    bool lost = false;
                    slave->DataBuffer->WriteSample(zero.data(), offset, lost, -1);
                    offset += slave->DataBuffer->DataSize;
                }
            --slave->LostMsgs;
        }
    }
}

int TEthercatMaster::ActiveChannelIndex(const TPDOList& AList, int AChannel)
{
    if (AChannel <= 0 || AChannel > static_cast<int>(AList.size()))
        return -1;
    int active = 0;
    for (int k = 0; k < AChannel; ++k)
        active += AList[static_cast<std::size_t>(k)]->Active ? 1 : 0;
    return active - 1;
}

void TEthercatMaster::TriggerHWDataLoss(TSlave& ASlave)
{
    if (FDisconnecting)
        return;
    bool expected = false;
    if (!FIsHwDataLossTriggered.compare_exchange_strong(expected, true))
        return;
    if (ASlave.OnHWDataLost)
        ASlave.OnHWDataLost(this);
}

// ---- time regulation ------------------------------------------------------------------------------------

void TEthercatMaster::UpdateTimeRegulation(const TTimeMeasurement& AMeasurement, bool AUseNTP)
{
    TTimeRegulationValues& values = FTimeDeviceInfo.TimeRegulationValues;
    if (AMeasurement.MeasuredTime == values.OldMeasuredTime)
        return;
    values.ControlPosition = 0;
    values.Inputs.Diff = static_cast<double>(static_cast<std::int64_t>(AMeasurement.MeasuredTime - AMeasurement.WantedTime)) / 1000.0;
    if (AUseNTP) {
        FilterNTPTimeDiff(values);
        RegulateTimeNTP(values.Inputs, values.Outputs, false);
    } else {
        values.Inputs.RefTimeDiff =
            values.OldMeasuredTime != 0
                ? static_cast<double>(static_cast<std::int64_t>(AMeasurement.MeasuredTime - values.OldMeasuredTime)) - 1000000000.0
                : 0.0;
        RegulateTime(values.Inputs, values.Outputs, FLimitCnt);
        values.Inputs.OldRefTimeDiff = values.Inputs.RefTimeDiff;
    }
    values.OldMeasuredTime = AMeasurement.MeasuredTime;
}

void TEthercatMaster::FilterNTPTimeDiff(TTimeRegulationValues& AValues)
{
    if (AValues.NTPFilterCnt < 20)
        ++AValues.NTPFilterCnt;
    AValues.NTPCnt = (AValues.NTPCnt + 1) % 1200;
    const double n = AValues.NTPFilterCnt;
    AValues.Inputs.Diff = ((n - 1) * AValues.NTPSum) / n + AValues.Inputs.Diff / n;
    AValues.NTPSum = AValues.Inputs.Diff;
    if (AValues.NTPCnt % 30 == 0) {
        AValues.Inputs.RefTimeDiff = AValues.OldDiff != 0 ? AValues.Inputs.Diff - AValues.OldDiff : 0.0;
        AValues.OldDiff = AValues.Inputs.Diff;
    }
}

void TEthercatMaster::SetTakeTimeSample(std::uint8_t AValue)
{
    for (int g = 0; g < IOMapGroups; ++g) {
        FMsgInfo.TakeTimeSample[g] = AValue;
        FMsgInfo.TakeTime[g] = 0;
    }
}

void TEthercatMaster::RegulateTime(const TTimeRegulationInputs& AInputs, TTimeRegulationOutputs& AOutputs, std::int64_t& ALimitCnt)
{
    constexpr std::int64_t limit = 200;
    double c = AInputs.Diff + AInputs.RefTimeDiff * 5.0 / 1000.0;
    if (c < 0.5)
        ALimitCnt = 0;
    if (std::fabs(AInputs.Diff) < 10) {
        const double change = std::fabs(AInputs.RefTimeDiff - AInputs.OldRefTimeDiff);
        if (change > 20)
            c /= 4;
        else if (change > 10)
            c /= 2;
    }
    const double m = std::fabs(c);
    std::int64_t count = m > 50 ? 30 : m > 30 ? 20 : m > 20 ? 15 : m > 10 ? 10 : m > 5 ? 5 : m > 3 ? 2 : m > 0.5 ? 1 : 0;
    if (c >= 0) {
        std::fill(AOutputs.ControlValues.begin(), AOutputs.ControlValues.end(), -1);
        count = std::max<std::int64_t>(0, std::min(count, limit - ALimitCnt));
        ALimitCnt += count;
    } else {
        std::fill(AOutputs.ControlValues.begin(), AOutputs.ControlValues.end(), 1);
        count = std::max<std::int64_t>(0, std::min(count, ALimitCnt + limit));
        ALimitCnt -= count;
    }
    AOutputs.BurstSamplesCnt = static_cast<int>(count);
}

void TEthercatMaster::RegulateTimeNTP(const TTimeRegulationInputs& AInputs, TTimeRegulationOutputs& AOutputs, bool AReset)
{
    auto clear = [&AOutputs] {
        std::fill(AOutputs.ControlValues.begin(), AOutputs.ControlValues.end(), 0);
        AOutputs.BurstSamplesCnt = 0;
    };
    auto burst = [&AOutputs](int AFirst) {
        if (AOutputs.ControlValues.size() < 3)
            AOutputs.ControlValues.resize(3, 0);
        AOutputs.ControlValues[0] = AFirst;
        AOutputs.ControlValues[1] = -AFirst;
        AOutputs.ControlValues[2] = AFirst;
        AOutputs.BurstSamplesCnt = 3;
    };
    if (AReset) {
        clear();
        return;
    }
    const double diff = AInputs.Diff;
    const double ref = AInputs.RefTimeDiff;
    if (FLimitCnt < 2000 && (diff > 10000 || (diff > 0 && ref > 0))) {
        ++FLimitCnt;
        burst(-1);
    } else if (FLimitCnt > -2000 && (diff < -10000 || (diff < 0 && ref < 0))) {
        --FLimitCnt;
        burst(1);
    } else {
        clear();
    }
    if (std::fabs(diff) < 10000 && std::fabs(ref) < 1000)
        FLimitCnt = 0;
    if (diff > 10000 && FLimitCnt >= 2000 && ref > 0)
        FLimitCnt -= 500;
    if (diff < -10000 && FLimitCnt <= -2000 && ref < 0)
        FLimitCnt += 500;
}

// ---- absolute start of the distributed clocks ------------------------------------------------------------

bool TEthercatMaster::SyncJunctionInMode24() const
{
    return FSyncJunctionDevicePosition >= 0 && FSyncJunctionDevicePosition < static_cast<int>(FDetectedSlaves.size())
           && FDetectedSlaves[static_cast<std::size_t>(FSyncJunctionDevicePosition)]->JBMode == 24;
}

void TEthercatMaster::InitiateSyncJunction(int ASlaveNo)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return;
    if (!EctmIdIn(FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->JBMode, {2, 3, 5, 7, 8, 9, 13, 14, 15, 16, 18, 24}))
        return;
    const QString source = QStringLiteral("TEthercatMaster.InitiateSyncJunction");
    const bool mode24 = SyncJunctionInMode24();

    // The absolute start, ns since the clocks' epoch 2000-01-01.
    std::int64_t a = 0;
    if (FOnGetStartAbsClock) {
        core::TDateTime start = 0;
        FOnGetStartAbsClock(this, start);
        const core::TDateTime epoch = core::EncodeDate(2000, 1, 1);
        if (start > epoch) {
            const std::int64_t ms = std::llround((start - epoch) * 86400000.0);
            a = mode24 ? ms * 1000000 : (ms / 1000) * 1000000000;
        }
    }

    std::uint8_t latch[4] = {};
    ecds_BWR(ecx_context.port, 0, 0, EctmDcReceiveLatch, sizeof(latch), latch, EctmDatagramTimeout);
    std::uint8_t d = 0;
    if (!mode24) {
        int size = 1;
        SDORead(&ecx_context, static_cast<std::uint16_t>(ASlaveNo + 1), 0x6000, 6, false, size, &d, EctmSdoTimeout, true);
    }
    const auto junction = static_cast<std::size_t>(ASlaveNo + 1);
    std::uint64_t t = 0;
    ecds_FPRD(ecx_context.port, static_cast<std::uint16_t>(ASlaveNo), ec_slave[junction].configadr, EctmDcSystemTime, 8, &t,
              EctmDatagramTimeout);

    const std::int64_t deviation = std::llround(std::fabs(static_cast<double>(a - static_cast<std::int64_t>(t))) / 1000.0);
    bool restart = false;
    if (FNeedAbsClockRestart) {
        FNeedAbsClockRestart = false;
        restart = true;
    } else {
        restart = deviation > (mode24 ? 100000 : 1000000);
    }
    if (restart && a == 0) {
        core::EventLogWarning(core::eg_ECAT, source, QStringLiteral("No absolute start time, the clocks keep their offsets."));
        restart = false;
    }
    if (restart) {
        const int count = std::min(ec_slavecount[0], platform::soem::EcMaxSlave - 1);
        for (int i = 1; i <= count; ++i) {
            const std::uint16_t address = ec_slave[static_cast<std::size_t>(i)].configadr;
            std::uint64_t r = 0;
            ecds_FPRD(ecx_context.port, static_cast<std::uint16_t>(i - 1), address, EctmDcReceiveTimePU, 8, &r, EctmDatagramTimeout);
            const std::int64_t offset = a - static_cast<std::int64_t>(r) + std::int64_t(d) * EctmExtraDelayUnitNs;
            if (offset < 0) {
                core::EventLogWarning(core::eg_ECAT, source,
                                      QStringLiteral("Slave %1 runs ahead of the absolute start, its clock keeps its offset.").arg(i - 1));
                continue;
            }
            auto value = static_cast<std::uint64_t>(offset);
            ecds_FPWR(ecx_context.port, static_cast<std::uint16_t>(i - 1), address, EctmDcSystemTimeOffset, 8, &value, EctmDatagramTimeout);
        }
        core::SleepMs(3000);
    }

    TAdditionalSlaveInfo info;
    GetAdditionalSlaveInfo(info);
    if (info.SyncJunctionInternalTiming && !info.NTP) {
        SyncInternalClockToExternal(&ecx_context, info);
        core::SleepMs(1000);
        core::SleepMs(3000);
    }
}

} // namespace velmora::ethercat
