// The master's second part of identification and queries: the device layer's interface (raw
// values, temperatures, commands), calibration information, the access lock, the rack family's
// distributed and high-isolated devices, buffered mode, the additional slave information of the
// SafeOp configuration, time-sync status and the capability tests by device id and dictionary.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/runtime/Exception.h"

#include <algorithm>
#include <cstring>

namespace velmora::ethercat {

namespace {

bool EcmiIdIn(std::uint32_t AId, std::initializer_list<std::uint32_t> AIds)
{
    return std::find(AIds.begin(), AIds.end(), AId) != AIds.end();
}

[[noreturn]] void EcmiOutOfRange()
{
    throw core::ERangeError(QStringLiteral("Argument out of range"));
}

} // namespace

// ---- the device layer's interface ------------------------------------------------------------------

void TEthercatMaster::SetRawValues(std::int32_t ASlaveNo, bool ARaw)
{
    WriteSDORawValues(&ecx_context, ASlaveNo, ARaw);
}

bool TEthercatMaster::ReadTemperature(std::int32_t ASlaveNo, std::int32_t AIndex, float& ATemperature)
{
    ATemperature = 0;
    float value = 0;
    bool read = false;
    if (AIndex == 0) {
        read = GetMbCpuTemperatureCmd(value, ASlaveNo) || GetMbCpuTemperature(value, ASlaveNo);
    } else if (AIndex == 1 || AIndex == 2) {
        float first = 0;
        float second = 0;
        read = GetMbPcbTemperatureCmd(first, second, ASlaveNo) || GetMbPcbTemperature(first, second, ASlaveNo);
        value = AIndex == 1 ? first : second;
    }
    if (read)
        ATemperature = value;
    return read;
}

std::int32_t TEthercatMaster::LayerSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::int32_t ACommandSize,
                                               std::uint8_t* AReply, std::uint32_t& AMaxReplySize, std::int32_t ATimeout)
{
    if (ACommandSize != 12)
        throw core::EAssertionFailed(QStringLiteral("Ethercat CommandSize size should be 12 but is: %1").arg(ACommandSize));
    return EthercatSendCommand(ASlaveNo, ACommand, 12u, AReply, AMaxReplySize, static_cast<std::uint32_t>(std::max(ATimeout, 0)));
}

// ---- calibration information, sub-type and the access lock --------------------------------------------

std::uint16_t TEthercatMaster::GetCalibrationInfo(int ASlaveNo)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        EcmiOutOfRange();
    if (!FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SupportsCalibrationInfo)
        return 0;
    std::uint16_t value = 0;
    int size = 2;
    if (SDORead(&ecx_context, static_cast<std::uint16_t>(ASlaveNo + 1), 0x8000, 7, false, size, &value, SdoTimeout, true) == 0)
        return 0;
    return value;
}

bool TEthercatMaster::SupportsDeviceSubType(const TSlave& ASlave) const
{
    if (ASlave.SlaveId == 101)
        return Supports(ASlave.FWVersion, QStringLiteral("3.14"));
    return ASlave.SlaveId == 245 || ASlave.SlaveId == 250 || IsPelmirDevice(static_cast<int>(ASlave.SlaveId));
}

std::uint16_t TEthercatMaster::GetDeviceSubType(const TSlave& ASlave)
{
    return SupportsDeviceSubType(ASlave) ? ReadEEPROMDeviceSubType(ASlave.Index) : 0;
}

bool TEthercatMaster::SetLock(int ASlaveNo, const QByteArray& APassword, bool ALock)
{
    if (APassword.size() != 4)
        return false;
    std::uint32_t word = 0;
    std::memcpy(&word, APassword.constData(), 4); // little-endian: the first byte in bits 0-7
    if ((word & 0x80000000u) != 0)
        return false;
    if (ALock)
        word |= 0x80000000u;
    std::uint8_t data[4];
    std::memcpy(data, &word, 4);
    std::uint32_t size = 12;
    EthercatDeviceSendCommand(ASlaveNo, 0, 32, 0, 0, data, 4, nullptr, size, 2000);
    const bool closed = CheckLock(ASlaveNo);
    return ALock ? closed : !closed;
}

// ---- the rack family, buffered mode, soft-sync start, additional slave information -------------------

bool TEthercatMaster::IsPelmirDistributedDevice(const TSlave& ASlave)
{
    if (!IsPelmirDevice(static_cast<int>(ASlave.SlaveId)))
        return false;
    if (ASlave.SlaveId == 249)
        return ASlave.DeviceSubType == 1 || ASlave.DeviceSubType == 3;
    return ASlave.DeviceSubType == 1;
}

bool TEthercatMaster::IsPelmirHighIsolatedDevice(int ADeviceID, int ASlaveNo) const
{
    if (ADeviceID == 160 || ADeviceID == 235)
        return true;
    return ADeviceID == 231 && GetHWVersionInt(ASlaveNo, 3) == 2;
}

int TEthercatMaster::GetBufferedModeSubIndex(int ASlaveNo) const
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        EcmiOutOfRange();
    const TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    if (slave.SlaveId == 245 || slave.SlaveId == 250)
        return 13;
    if (slave.SlaveId == 254)
        return 10;
    if (slave.SlaveId == 163 && !Supports(slave.FWVersion, QStringLiteral("0.20.4")))
        return 5;
    if (IsPelmirDevice(static_cast<int>(slave.SlaveId)))
        return 9;
    return 7;
}

bool TEthercatMaster::GetBufferedMode(int ASlaveNo)
{
    std::uint16_t word = 0;
    ReadSDODeviceWord(&ecx_context, ASlaveNo, static_cast<std::uint8_t>(GetBufferedModeSubIndex(ASlaveNo)), word);
    return word == 1 || word == 5;
}

void TEthercatMaster::SetBufferedMode(int ASlaveNo, bool AValue)
{
    WriteSDODeviceWord(&ecx_context, ASlaveNo, static_cast<std::uint8_t>(GetBufferedModeSubIndex(ASlaveNo)), AValue ? 1 : 0);
}

bool TEthercatMaster::SupportsSoftSyncFastStart() const
{
    const int s = FSyncJunctionDevicePosition;
    if (s != -1 && (s < 0 || s >= static_cast<int>(FDetectedSlaves.size()) || FDetectedSlaves[static_cast<std::size_t>(s)]->JBMode != 18))
        return false;
    return std::all_of(FDetectedSlaves.begin(), FDetectedSlaves.end(),
                       [](const auto& ASlave) { return EcmiIdIn(ASlave->SlaveId, {100, 103, 245, 250}); });
}

void TEthercatMaster::GetAdditionalSlaveInfo(TAdditionalSlaveInfo& AInfo) const
{
    const int count = static_cast<int>(FDetectedSlaves.size());
    AInfo.Count = count;
    AInfo.MajorVersion.assign(static_cast<std::size_t>(count), 0);
    AInfo.HasFilterDCTimings.assign(static_cast<std::size_t>(count), false);
    AInfo.AdjustAOStartTime.assign(static_cast<std::size_t>(count), false);
    AInfo.UsesFlagsForStart = false;
    AInfo.DCPosition = FFirstECATDataSlave;
    const bool any102 = std::any_of(FDetectedSlaves.begin(), FDetectedSlaves.end(),
                                    [](const auto& ASlave) { return EcmiIdIn(ASlave->SlaveId, {102, 110, 200, 202}); });
    for (int i = 0; i < count; ++i) {
        const TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(i)];
        const auto k = static_cast<std::size_t>(i);
        AInfo.MajorVersion[k] = GetMajorHWVersion(i);
        AInfo.HasFilterDCTimings[k] = slave.SupportsFilter && slave.FilterOn && !(slave.SlaveId == 254 && slave.DeviceInterface == 1);
        AInfo.AdjustAOStartTime[k] = slave.IsAOBufferedModeUsed && any102;
    }
    const int s = FSyncJunctionDevicePosition;
    if (s != -1 && (s < 0 || s >= count))
        EcmiOutOfRange();
    const TSlave* junction = s == -1 ? nullptr : FDetectedSlaves[static_cast<std::size_t>(s)].get();
    AInfo.JBMode = junction != nullptr ? junction->JBMode : -1;
    AInfo.SyncJunctionExternalTiming = false;
    AInfo.SyncJunctionInternalTiming = false;
    if (junction != nullptr) {
        const auto mode = static_cast<std::uint32_t>(AInfo.JBMode);
        AInfo.SyncJunctionExternalTiming = EcmiIdIn(mode, {2, 3, 6, 8, 9, 10, 17, 22});
        AInfo.SyncJunctionInternalTiming = EcmiIdIn(mode, {5, 15, 18});
        AInfo.UsesFlagsForStart = (junction->SlaveSubId == 0 && Supports(junction->FWVersion, QStringLiteral("1.07")))
                                  || ((junction->SlaveSubId == 1 || junction->SlaveSubId == 2) && Supports(junction->FWVersion, QStringLiteral("0.47")))
                                  || junction->SlaveId == 245 || junction->SlaveId == 250;
    }
    AInfo.TimeRegulationDevicePosition = FTimeRegulationDevicePosition;
    AInfo.SoftSyncFastStart.Enabled = SupportsSoftSyncFastStart();
    AInfo.NTP = FActivateNTP;
    AInfo.SyncExternalGpsWithData = junction != nullptr && AInfo.JBMode == 3 && junction->DeviceFlags.HasGPS
                                    && junction->SyncJunctionDataSlave != -1;
    const TInternalGPSAbsTime gps = GetInternalGPSAbsTime();
    AInfo.InternalGPSAbsTime = gps.Time;
    AInfo.InternalGpsAbsTimeCounter = gps.PerformanceCounter;
}

// ---- master queries ------------------------------------------------------------------------------------

void TEthercatMaster::GetTimeSyncStatuses(int ASlaveNo, bool& ATracking, bool& ASyncError)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        EcmiOutOfRange();
    const TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    if (!EcmiIdIn(slave.SlaveId, {103, 245, 250}))
        return;
    ATracking = true;
    ASyncError = false;
    if (!FTimeSync)
        return;
    std::lock_guard lock(*FTimeSync);
    ATracking = !slave.SyncJunctionWarning;
    ASyncError = slave.SyncJunctionError;
}

TECATTimer TEthercatMaster::GetECATTime(int ASlaveNo)
{
    if (ASlaveNo < 0)
        EcmiOutOfRange();
    TECATTimer timer;
    timer.Time = 0;
    if (ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return timer;
    if (!FTimeSync)
        return FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->Timer;
    std::lock_guard lock(*FTimeSync);
    return FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->Timer;
}

int TEthercatMaster::GetGroupType(int AIndex) const
{
    return AIndex >= 0 && AIndex < static_cast<int>(FGroupTypes.size()) ? FGroupTypes[static_cast<std::size_t>(AIndex)].SR : 0;
}

bool TEthercatMaster::SlaveSupportsCalibrationInfo(const TSlave& ASlave)
{
    return GetSDOEntryName(&ecx_context, ASlave.Index, 0x8000, 7) == QLatin1String("Calibration info");
}

bool TEthercatMaster::SlaveSupportsLock(const TSlave& ASlave)
{
    return GetSDOEntryName(&ecx_context, ASlave.Index, 0x8000, 8) == QLatin1String("LockOutPrimarySideCmd");
}

bool TEthercatMaster::SlaveSupportsConnectionType(const TSlave& ASlave) const
{
    return ASlave.SlaveId == 106 && Supports(ASlave.FWVersion, QStringLiteral("0.50")) && GetVersionPartInt(ASlave.HWVersion, 2) > 1;
}

bool TEthercatMaster::SlaveSupportsFactorRead(const TSlave& ASlave)
{
    if (ASlave.SlaveId == 101)
        return Supports(ASlave.FWVersion, QStringLiteral("2.12"));
    return EcmiIdIn(ASlave.SlaveId, {152, 166, 233, 248, 249});
}

bool TEthercatMaster::SlaveSupportsFilter(const TSlave& ASlave) const
{
    const QString major = QString::number(GetHWVersionInt(ASlave.Index, 0));
    switch (ASlave.SlaveId) {
    case 100:
        return Supports(ASlave.FWVersion, QStringLiteral("2.15"));
    case 101:
        return Supports(major, QStringLiteral("3"));
    case 104:
        return Supports(major, QStringLiteral("2")) && Supports(ASlave.HWVersion, QStringLiteral("2.9.0.0"));
    case 106:
        return Supports(ASlave.FWVersion, QStringLiteral("0.58"));
    case 160:
    case 253:
    case 254:
        return true;
    default:
        return false;
    }
}

bool TEthercatMaster::GetRawValues(const TSlave& ASlave)
{
    return SlaveSupportsRawValues(ASlave) && ReadSDORawValues(&ecx_context, ASlave.Index);
}

// ---- capability tests by device id and firmware ------------------------------------------------------

bool TEthercatMaster::SupportsDIDataOnlyCnt(const TSlave& ASlave) { return EcmiIdIn(ASlave.SlaveId, {107, 159, 246}); }

bool TEthercatMaster::SupportsRetransmit(const TSlave& ASlave)
{
    // The first firmware of each older module type that resends lost samples.
    struct TRetransmitFirmware {
        std::uint32_t Id;
        const char* Firmware;
    };
    static constexpr TRetransmitFirmware firmwares[] = {
        {100, "2.09"}, {101, "2.10"}, {102, "7.2.15.75"}, {104, "1.34"}, {105, "0.63"}, {106, "0.43"},
    };
    for (const TRetransmitFirmware& entry : firmwares)
        if (ASlave.SlaveId == entry.Id)
            return Supports(ASlave.FWVersion, QString::fromLatin1(entry.Firmware));
    const std::uint32_t id = ASlave.SlaveId;
    auto in = [id](std::uint32_t AFirst, std::uint32_t ALast) { return id >= AFirst && id <= ALast; };
    return in(107, 110) || id == 112 || id == 113 || id == 152 || id == 154 || in(156, 162) || in(165, 175) || id == 226
           || id == 227 || in(229, 236) || in(239, 244) || id == 246 || id == 248 || id == 249 || in(251, 254);
}

bool TEthercatMaster::SyncJunctionSupportOnlySingleAbsClockSetup(int ASlaveNo) const
{
    if (ASlaveNo < 0)
        EcmiOutOfRange();
    if (ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return true;
    const TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    switch (slave.SlaveId) {
    case 103:
        return !Supports(slave.FWVersion, QStringLiteral("1.21"));
    case 245:
        return false;
    case 250:
        return !Supports(slave.FWVersion, QStringLiteral("1.28"));
    default:
        return true;
    }
}

} // namespace velmora::ethercat
