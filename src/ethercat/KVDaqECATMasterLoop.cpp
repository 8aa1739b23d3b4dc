// One tick of the cyclic process-data exchange: the period and jitter of the tick, the two passes
// over the used groups (two frames of each, then what the modules still hold), the outputs
// written before each send (LEDs, retransmit requests, commands, CAN frames, digital, PWM and
// analog outputs) and the received frames handed to the collectors; the start and stop of the
// timer.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::ethercat {

namespace {

bool EclpIdIn(int AId, std::initializer_list<int> AIds) { return std::find(AIds.begin(), AIds.end(), AId) != AIds.end(); }

template <typename T>
void EclpWrite(std::uint8_t* AImage, int AOffset, const T& AValue)
{
    if (AOffset >= 0 && AOffset + static_cast<int>(sizeof(T)) <= IOMapGroupBytes)
        std::memcpy(AImage + AOffset, &AValue, sizeof(T));
}

} // namespace

void TEthercatMaster::StartTimer(bool ASetupMode, int ACycleTime)
{
    if (!FSoemTimer)
        InitiateTimer(ACycleTime);
    FSoemTimer->SetSetupMode(ASetupMode);
    FSoemTimer->SetInterval(ACycleTime);
    StartLoopTime = PerformanceCounterNs();
    LoopStartedNs = StartLoopTime;
    FIsHwDataLossTriggered = false;
    FSoemTimer->Start();
}

void TEthercatMaster::StopTimer()
{
    if (FSoemTimer)
        FSoemTimer->Stop();
}

void TEthercatMaster::WriteLoopOutputs()
{
    CopyPendingCommandSlots();
    for (const auto& slavePtr : FDetectedSlaves) {
        TSlave& slave = *slavePtr;
        if (slave.Group < 0 || slave.Group >= IOMapGroups)
            continue;
        std::uint8_t* image = IOmaps.Group(slave.Group);
        const int id = static_cast<int>(slave.SlaveId);
        const TControlPDOOffset& offsets = slave.FControlPDOOffset;
        if (EclpIdIn(id, {154, 236}) && !slave.FChPDODataList.empty() && slave.TransmitCanDataBuffer
            && slave.TransmitCanDataBuffer->DataSize > 0) {
            TSoemBuffer& ring = *slave.TransmitCanDataBuffer;
            const int per = static_cast<int>(slave.FChPDODataList.size()) * ring.DataSize;
            const int n = std::min(ring.GetReadAvail() / per, 4);
            if (n > 0) {
                std::array<std::uint8_t, 828> item{};
                for (int k = 0; k < n; ++k) {
                    ring.ReadSample(item.data());
                    if (offsets.Frame1 >= 0 && offsets.Frame1 + (k + 1) * 14 <= IOMapGroupBytes)
                        std::memcpy(image + offsets.Frame1 + k * 14, item.data(), 14);
                }
                EclpWrite(image, offsets.RestransmitSize, static_cast<std::uint32_t>(n));
                if (offsets.WToggle >= 0 && offsets.WToggle < IOMapGroupBytes)
                    image[offsets.WToggle] ^= 4;
            }
        }
        if (EclpIdIn(id, {105, 156, 251})) {
            if (offsets.Output >= 0 && offsets.Output < IOMapGroupBytes)
                slave.CopyOutputs(image + offsets.Output, static_cast<std::size_t>(IOMapGroupBytes - offsets.Output));
            if (offsets.PWMDutyCycle >= 0) {
                std::lock_guard lock(slave.OutputLock);
                for (std::size_t j = 0; j < slave.PWMDutyCycle.size() && j < slave.PWMEnabled.size(); ++j)
                    if (slave.PWMEnabled[j])
                        EclpWrite(image, offsets.PWMDutyCycle + 4 * static_cast<int>(j), slave.PWMDutyCycle[j]);
            }
        }
        if (EclpIdIn(id, {153, 247}) && !slave.FChPDODataList.empty()) {
            const int at = slave.FChPDODataList.front()->AbsoluteByteOffset;
            if (at >= 0 && at < IOMapGroupBytes)
                slave.CopyOutputs(image + at, static_cast<std::size_t>(IOMapGroupBytes - at));
        }
    }
}

void TEthercatMaster::WriteLedsAndRetransmits(bool ARetransmits)
{
    for (const auto& slavePtr : FDetectedSlaves) {
        TSlave& slave = *slavePtr;
        if (slave.Group < 0 || slave.Group >= IOMapGroups)
            continue;
        std::uint8_t* image = IOmaps.Group(slave.Group);
        const TControlPDOOffset& offsets = slave.FControlPDOOffset;
        if (slave.SlaveId == 100)
            EclpWrite(image, offsets.LEDs, slave.LEDsOn < 1 ? std::uint32_t(0) : std::uint32_t(1) << std::min(slave.LEDsOn - 1, 31));
        if (!ARetransmits || !slave.Retransmit || offsets.WritePacketNumber < 0 || offsets.RestransmitSize < 0)
            continue;
        TRetransmitPackage package;
        if (EclpIdIn(static_cast<int>(slave.SlaveId), {107, 159, 246})) {
            package = slave.CNTBuffer->PrepareRetransmitPackage();
            if (!package.IsNeeded)
                package = slave.CNTDIDataOnlyBuffer->PrepareRetransmitPackage();
        } else {
            package = slave.DataBuffer->PrepareRetransmitPackage();
        }
        if (package.IsNeeded) {
            slave.LastRetransmitPackage = package;
            slave.RetransmitCnt = static_cast<std::uint8_t>((slave.RetransmitCnt + 1) % 16);
            FRetransmittedSamples += package.Len;
            slave.FRetransmittedSamples += package.Len;
            core::EventLogInfo(core::eg_DAQ, QStringLiteral("TEthercatMaster.SoemTimerFunc"),
                               QStringLiteral("%1(%2) Retransmit idx: %3 Len: %4").arg(slave.Name).arg(slave.Index).arg(package.Idx).arg(package.Len));
        }
        EclpWrite(image, offsets.WritePacketNumber, slave.LastRetransmitPackage.Idx);
        EclpWrite(image, offsets.RestransmitSize, slave.LastRetransmitPackage.Len);
        EclpWrite(image, offsets.RetransmitCnt, static_cast<std::uint8_t>(slave.RetransmitCnt * 16));
    }
}

void TEthercatMaster::ZeroLoopOutputImages()
{
    for (int g = 0; g < IOMapGroups; ++g)
        if (FUsedGroups[static_cast<std::size_t>(g)] && g != CmdGroup1 && g != CmdGroup2)
            std::memset(IOmaps.Group(g), 0, std::min<std::size_t>(ec_group[static_cast<std::size_t>(g)].Obytes, IOMapGroupBytes));
}

void TEthercatMaster::CollectLoopGroup(int AGroup, const platform::soem::TEC_PdoPacketDesc& APacket, bool ARetransmit)
{
    const auto g = static_cast<std::size_t>(AGroup);
    if (FLoopFirstCount[g] == -1)
        FLoopFirstCount[g] = APacket.NumOfSamples;
    if (APacket.NumOfSamples < 1)
        return;
    const bool command = AGroup == CmdGroup1 || AGroup == CmdGroup2;
    if (command || std::any_of(FDetectedSlaves.begin(), FDetectedSlaves.end(), [](const auto& ASlave) {
            const int id = static_cast<int>(ASlave->SlaveId);
            return EclpIdIn(id, {157, 158, 161, 162, 165, 166}) || (id >= 168 && id <= 175);
        }))
        CollectCmd();
    if (AGroup == FMsgInfo.TimeRegInfo.Group && GroupHasTimeDevice(AGroup)) {
        CollectData(AGroup, APacket, ARetransmit);
        for (const auto& slave : FDetectedSlaves)
            if (slave->Group == AGroup && slave->SlaveId == 250 && CheckSyncJunctionSample(IOmaps.Group(AGroup), AGroup, *slave))
                ++slave->SyncJunctionLostSamples;
        if (std::any_of(FDetectedSlaves.begin(), FDetectedSlaves.end(),
                        [AGroup](const auto& ASlave) { return ASlave->Group == AGroup && ASlave->DeviceFlags.HasGPS && ASlave->SlaveSubId == 0; }))
            CollectGPSData(AGroup, APacket);
        return;
    }
    if (command)
        return;
    std::array<std::uint8_t, IOMapGroupBytes> copy{};
    std::memcpy(copy.data(), IOmaps.Group(AGroup), IOMapGroupBytes);
    ValidateGroupData(copy.data(), AGroup);
    int index = 0;
    const int offset = GetBufCountOffsetWithHighestValue(copy.data(), AGroup, index);
    FSamplesLeft[g] = 0;
    if (offset >= 0) {
        std::int32_t counter = 0;
        std::memcpy(&counter, IOmaps.Group(AGroup) + offset, 4);
        if (!FOutputNumOfSamples.empty())
            counter -= static_cast<std::int32_t>(FOutputNumOfSamples.front());
        if (counter > 0)
            FSamplesLeft[g] = counter - 1;
    } else {
        const TSlave* first = nullptr;
        for (const auto& slave : FDetectedSlaves)
            if (slave->Group == AGroup) {
                first = slave.get();
                break;
            }
        if (first == nullptr || !EclpIdIn(static_cast<int>(first->SlaveId), {153, 154, 156, 163, 236, 247}))
            return;
    }
    CollectData(AGroup, APacket, ARetransmit);
}

int TEthercatMaster::ReceiveLoopFrames(bool ARetransmit, int AMaxFrames)
{
    int frames = 0;
    std::array<std::uint8_t, IOMapGroupBytes> payload{};
    platform::soem::TEC_PdoPacketDesc packet{};
    while (AMaxFrames < 0 || frames < AMaxFrames) {
        const int result = soem_recv_pdo_packet(&ecx_context, payload.data(), &packet);
        if (result == 0)
            break;
        if (result != 1)
            continue;
        ++frames;
        const int g = packet.Group;
        if (g < 0 || g >= IOMapGroups)
            continue;
        const int from = std::min<int>(static_cast<int>(ec_group[static_cast<std::size_t>(g)].Obytes), IOMapGroupBytes);
        const int to = std::min<int>(packet.Length, IOMapGroupBytes);
        if (to > from)
            std::memcpy(IOmaps.Group(g) + from, payload.data() + from, static_cast<std::size_t>(to - from));
        FLoopLastCount[static_cast<std::size_t>(g)] = packet.NumOfSamples;
        UpdateSlaveStatus(packet);
        CollectLoopGroup(g, packet, ARetransmit);
    }
    return frames;
}

void TEthercatMaster::LoopExchange(bool ASetupMode, std::uint32_t& ACapacity)
{
    static const QString source = QStringLiteral("TEthercatMaster.SoemTimerFunc");
    ZeroLoopOutputImages();
    if (!ASetupMode) {
        std::fill(FOutputNumOfSamples.begin(), FOutputNumOfSamples.end(), 0u);
        if (!FFirstSendCycle)
            PrepareAOOutputBuffers();
    }
    WriteLedsAndRetransmits(!ASetupMode);
    WriteLoopOutputs();
    if (!ASetupMode) {
        PrepareCANOutputBuffers();
        std::memset(FMsgInfo.TakeTimeSample, FFirstSendCycle ? 1 : 255, sizeof(FMsgInfo.TakeTimeSample));
        std::memset(FMsgInfo.TakeTime, 0, sizeof(FMsgInfo.TakeTime));
        soem_send_processdata(&ecx_context, &FMsgInfo, &FMsgOutputInfo, &ACapacity);
        FLoopFirstCount.fill(-1);
        if (ACapacity < 300) {
            std::uint32_t code = 0;
            if (soem_check_error && soem_check_error(&ecx_context, &code) != 0 && code != 0)
                core::EventLogWarning(core::eg_ECAT, source, QStringLiteral("SoemError: %1").arg(code));
        }
        for (int g = 0; g < IOMapGroups; ++g)
            if (FUsedGroups[static_cast<std::size_t>(g)])
                FMsgInfo.NumOfSamples[g] = 0;
        const std::int64_t start = PerformanceCounterNs();
        ReceiveLoopFrames(false, -1);
        const double ms = static_cast<double>(PerformanceCounterNs() - start) / 1e6;
        if (ms > 50.0)
            core::EventLogInfo(core::eg_ECAT, source, QStringLiteral("High delay in reading ethercat messages: %1[ms]").arg(ms, 0, 'f', 3));
        return;
    }
    FLoopFirstCount.fill(-1);
    for (int round = 0; AnyGroupHasSamples(FMsgInfo); ++round) {
        WaitMicroseconds(FLoopLargestDelay);
        WriteLoopOutputs();
        PrepareCANOutputBuffers();
        std::memset(FMsgInfo.TakeTimeSample, round == 1 && FFirstSendCycle ? 0 : 255, sizeof(FMsgInfo.TakeTimeSample));
        std::memset(FMsgInfo.TakeTime, 0, sizeof(FMsgInfo.TakeTime));
        soem_send_processdata_single(&ecx_context, &FMsgInfo, &FMsgOutputInfo);
        int k = 0;
        for (int g = 0; g < IOMapGroups; ++g)
            if (FUsedGroups[static_cast<std::size_t>(g)] && FMsgInfo.NumOfSamples[g] != 0) {
                --FMsgInfo.NumOfSamples[g];
                ++k;
            }
        ++FLoopSendRounds;
        ReceiveLoopFrames(true, k);
    }
}

void TEthercatMaster::SoemTimerFunc(void* /*AContext*/, bool ASetupMode)
{
    static const QString source = QStringLiteral("TEthercatMaster.SoemTimerFunc");
    EndLoopTime = PerformanceCounterNs();
    const double period = static_cast<double>(EndLoopTime - StartLoopTime) / 1e6;
    StartLoopTime = PerformanceCounterNs();
    if (!ASetupMode && period > 50.0)
        core::EventLogDebug(core::eg_ECAT, source, QStringLiteral("High jitter in ethercat loop! %1ms").arg(period, 0, 'f', 3));
    FMsgInfo.FetchStatus = static_cast<std::uint8_t>((FMsgInfo.FetchStatus + 1) % (static_cast<int>(FDetectedSlaves.size()) + 3));
    FLoopFirstCount.fill(-1);
    FLoopLastCount.fill(-1);
    FLoopLargestDelay = 0;
    for (int g = 0; g < IOMapGroups; ++g)
        if (FUsedGroups[static_cast<std::size_t>(g)])
            FLoopLargestDelay = std::max<int>(FLoopLargestDelay, static_cast<int>(FMsgInfo.MsgDelay[g]));
    std::uint32_t capacity = 65535;

    // First pass: two frames of every used group.
    for (int g = 0; g < IOMapGroups; ++g)
        FMsgInfo.NumOfSamples[g] = FUsedGroups[static_cast<std::size_t>(g)] ? 2 : 0;
    FFirstSendCycle = true;
    std::memset(FMsgInfo.TimeRegInfo.BurstControlValues, 0, sizeof(FMsgInfo.TimeRegInfo.BurstControlValues));
    LoopExchange(ASetupMode, capacity);

    // Second pass: what the modules still hold.
    const int regulation = FMsgInfo.TimeRegInfo.Group;
    for (int g = 0; g < IOMapGroups; ++g) {
        const auto gi = static_cast<std::size_t>(g);
        if (!FUsedGroups[gi]) {
            FMsgInfo.NumOfSamples[g] = 0;
            continue;
        }
        int count = 0;
        if (g == CmdGroup1 || g == CmdGroup2) {
            count = 0;
        } else if (g == regulation && GroupHasTimeDevice(g)) {
            count = ASetupMode ? 0 : 30;
        } else {
            count = FSamplesLeft[gi];
            if (g == regulation)
                count = std::max(count, 2);
            if (std::any_of(FDetectedSlaves.begin(), FDetectedSlaves.end(),
                            [g](const auto& ASlave) { return ASlave->Group == g && ASlave->IgnoreNumOfSamplesOnDevice; }))
                count = 0;
            const int cap = std::min<std::int64_t>(FMaxAllowedSamples[gi], capacity);
            if (count > cap) {
                FMsgInfo.NumOfSamples[g] = static_cast<std::uint32_t>(count);
                CheckLoopDataLoss(g);
                count = cap;
            }
        }
        FMsgInfo.NumOfSamples[g] = static_cast<std::uint32_t>(std::max(count, 0));
    }
    FFirstSendCycle = false;
    TTimeRegulationValues& values = FTimeDeviceInfo.TimeRegulationValues;
    const int position = values.ControlPosition;
    const bool inRange = position >= 0 && position < static_cast<int>(values.Outputs.ControlValues.size());
    for (int i = 0; i < 256; ++i)
        FMsgInfo.TimeRegInfo.BurstControlValues[i] = static_cast<std::uint8_t>(
            inRange && i < values.Outputs.BurstSamplesCnt
                ? static_cast<std::int8_t>(std::clamp(values.Outputs.ControlValues[static_cast<std::size_t>(position)], -128, 127))
                : 0);
    LoopExchange(ASetupMode, capacity);

    if (regulation >= 0 && regulation < IOMapGroups && FUsedGroups[static_cast<std::size_t>(regulation)]) {
        const int length = static_cast<int>(values.Outputs.ControlValues.size());
        if (values.ControlPosition < length)
            ++values.ControlPosition;
        if (values.ControlPosition == length)
            ++values.ControlPosition;
    }
}

void TEthercatMaster::CheckLoopDataLoss(int AGroup)
{
    const std::uint32_t delay = FMsgInfo.MsgDelay[AGroup];
    if (delay == 0 || std::lround(1e6 / delay) >= static_cast<long>(FMsgInfo.NumOfSamples[AGroup]))
        return;
    for (const auto& slave : FDetectedSlaves)
        if (slave->Group == AGroup && slave->OnHWDataLost)
            TriggerHWDataLoss(*slave);
}

} // namespace velmora::ethercat
