// General device accessors of the master's module command set: sub-module versions and count,
// the system information command's temperatures, power supply, debug data and up-time, the
// power-on defaults, self-test words, status registers, filters, decimation filter and the custom
// sync offset. SDO getters return their default after a failed upload; command getters the value
// of an all-zero reply.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/runtime/Exception.h"

#include <QLoggingCategory>

#include <cstring>

namespace velmora::ethercat {

namespace {

// The default level is warning, so the qCDebug trace in SetDecimationFilterTypeCmd stays silent
// until a Qt logging rule enables debug output for this category.
Q_LOGGING_CATEGORY(lcEthercatMasterAccessors, "velmora.ethercat.master", QtWarningMsg)

constexpr std::uint8_t EcmaSystemInfoCmd = 149;

// Marked noreturn, so the checks below can call it and go straight on to their narrowing cast,
// which is then reached with values in range.
[[noreturn]] void EcmaRangeCheckError()
{
    throw core::ERangeError(QStringLiteral("Range check error"));
}

// Turns the zero-based slave index into the bus position, where slaves count from 1: index 0 gives
// 1, 65534 gives 65535, and 65535 throws. The sum is formed in 64 bits so that the largest int
// cannot overflow before the check.
std::uint16_t EcmaPosition(int ASlaveNo)
{
    const long long position = static_cast<long long>(ASlaveNo) + 1;
    if (position < 0 || position > 0xFFFF)
        EcmaRangeCheckError();
    return static_cast<std::uint16_t>(position);
}

// Adds a module or channel number to the base of its object area: 0x9000 with offset 3 gives
// 0x9003. A sum outside 16 bits throws instead of wrapping to an unrelated object: 0x9000 + 0x6FFF
// still passes, 0x9000 + 0x7000 does not.
std::uint16_t EcmaObject(int ABase, int AOffset)
{
    const long long object = static_cast<long long>(ABase) + AOffset;
    if (object < 0 || object > 0xFFFF)
        EcmaRangeCheckError();
    return static_cast<std::uint16_t>(object);
}

// The channel travels as one byte; without the check 256 would be sent as channel 0.
std::uint8_t EcmaChannel(int AChNum)
{
    if (AChNum < 0 || AChNum > 255)
        EcmaRangeCheckError();
    return static_cast<std::uint8_t>(AChNum);
}

// Copies bytes because a reply offset need not be aligned for T. Nothing is checked here: the
// caller keeps AOffset + sizeof(T) within the reply, so 8 is the last offset for a 4-byte value in
// 12 bytes.
template <typename T>
T EcmaReplyValue(const std::uint8_t* AReply, int AOffset)
{
    T value;
    std::memcpy(&value, AReply + AOffset, sizeof(T)); // the wire and this machine are little-endian
    return value;
}

} // namespace

// ---- sub-modules -------------------------------------------------------------------------------------

QString TEthercatMaster::GetModuleFW(int ASlaveNo, int AModuleIndex)
{
    // EcmaPosition would accept an index beyond the detected slaves; this refuses it before the
    // bus is used.
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    std::uint32_t version = 0;
    int size = 4;
    SDORead(&ecx_context, EcmaPosition(ASlaveNo), EcmaObject(0x9000, AModuleIndex), 1, false, size, &version, SdoTimeout, true);
    // The size left after the upload tells the formatter whether version was really read, which a
    // version of 0 could not show.
    return GetFormatedModuleFW(ASlaveNo, version, size == 4);
}

bool TEthercatMaster::GetModuleHW(int ASlaveNo, int AModuleIndex, std::uint32_t& AVersion)
{
    // Cleared before the upload, so that a caller who gets false holds 0 and not the version of an
    // earlier call.
    AVersion = 0;
    int size = 4;
    SDORead(&ecx_context, EcmaPosition(ASlaveNo), EcmaObject(0x9000, AModuleIndex), 2, false, size, &AVersion, SdoTimeout, true);
    return size == 4;
}

void TEthercatMaster::SetModuleHW(int ASlaveNo, int AModuleIndex, std::uint32_t AHWVersion)
{
    // Sub-index 2 is the entry GetModuleHW reads, so a written version can be read back through
    // it.
    SDOWrite(&ecx_context, EcmaPosition(ASlaveNo), EcmaObject(0x9000, AModuleIndex), 2, false, 4, &AHWVersion, SdoTimeout, true);
}

std::uint16_t TEthercatMaster::GetModuleChannelStatus(int ASlaveNo, int AModuleNum)
{
    std::uint16_t status = 0;
    int size = 2;
    SDORead(&ecx_context, EcmaPosition(ASlaveNo), EcmaObject(0x9000, AModuleNum), 5, false, size, &status, SdoTimeout, true);
    // There is no separate failure flag: 0 stands for a status of zero as well as for a failed
    // upload.
    return status;
}

int TEthercatMaster::GetNumberOfModules(int ASlaveNo)
{
    // In CANopen objects sub-index 0 holds the number of entries. Starting from zero matters if
    // fewer than four bytes arrive: they fill the low end and the rest stays 0.
    std::int32_t count = 0;
    int size = 4;
    SDORead(&ecx_context, EcmaPosition(ASlaveNo), 0xF010, 0, false, size, &count, SdoInfoTimeout, true);
    return count;
}

// ---- the system information command ---------------------------------------------------------------

namespace {

// Command 149 with sub-index ASub on channel AChNum, one data byte 0; the 12-byte reply (zeros
// when nothing came). Byte 0 of the reply is the module's flag byte.
void EcmaSystemInfo(TEthercatMaster& AMaster, int ASlaveNo, int AChNum, std::uint8_t ASub, int ATimeout, std::uint8_t* AReply)
{
    const std::uint8_t channel = EcmaChannel(AChNum);
    const std::uint8_t data[1] = {0};
    std::uint32_t size = 12;
    // The clearing carries the failure handling of the getters below: without a reply the flag
    // byte stays 0, their flag test fails and they return false.
    std::memset(AReply, 0, 12);
    AMaster.EthercatDeviceSendCommand(ASlaveNo, channel, EcmaSystemInfoCmd, ASub, 0, data, 1, AReply, size, ATimeout);
}

} // namespace

bool TEthercatMaster::GetModuleCpuTemperatureCmd(float& AModuleCpuTemperature, int ASlaveNo, int AChNum)
{
    AModuleCpuTemperature = 0;
    std::uint8_t reply[12];
    EcmaSystemInfo(*this, ASlaveNo, AChNum, 18, 1000, reply);
    // Bit 0 of the flag byte announces one value at offset 4; without it the output keeps its 0.
    if ((reply[0] & 1) == 0)
        return false;
    // The value is signed and in hundredths: 4275 becomes 42.75 and -550 becomes -5.5.
    AModuleCpuTemperature = static_cast<float>(EcmaReplyValue<std::int32_t>(reply, 4) / 100.0);
    return true;
}

bool TEthercatMaster::GetModuleMbTemperatureCmd(float& AModuleMbTemperature, int ASlaveNo, int AChNum)
{
    AModuleMbTemperature = 0;
    std::uint8_t reply[12];
    EcmaSystemInfo(*this, ASlaveNo, AChNum, 19, 1000, reply);
    if ((reply[0] & 1) == 0)
        return false;
    AModuleMbTemperature = static_cast<float>(EcmaReplyValue<std::int32_t>(reply, 4) / 100.0);
    return true;
}

bool TEthercatMaster::GetPowerSupplyStatusCmd(int& APowerSupplyStatus, int ASlaveNo)
{
    APowerSupplyStatus = 0;
    std::uint8_t reply[12];
    EcmaSystemInfo(*this, ASlaveNo, 0, 32, 1000, reply);
    // Either flag will do, because the first value sits at offset 4 in the one-value and in the
    // two-value reply.
    if ((reply[0] & 3) == 0)
        return false;
    APowerSupplyStatus = EcmaReplyValue<std::int32_t>(reply, 4);
    return true;
}

bool TEthercatMaster::GetPowerSupplyDetailActualCmd(float& AVoltage, float& ACurrent, int ASlaveNo)
{
    AVoltage = 0;
    ACurrent = 0;
    std::uint8_t reply[12];
    EcmaSystemInfo(*this, ASlaveNo, 0, 33, 1000, reply);
    // Bit 1 is required here since two values are read, the second at offset 8.
    if ((reply[0] & 2) == 0)
        return false;
    AVoltage = static_cast<float>(EcmaReplyValue<std::int32_t>(reply, 4) / 1000.0);
    ACurrent = static_cast<float>(EcmaReplyValue<std::int32_t>(reply, 8) / 1000.0);
    return true;
}

bool TEthercatMaster::GetPowerSupplyDetailMinMaxCmd(float& AVoltMin, float& AVoltMax, float& ACurrMin, float& ACurrMax, int ASlaveNo)
{
    AVoltMin = AVoltMax = ACurrMin = ACurrMax = 0;
    std::uint8_t reply[12];
    EcmaSystemInfo(*this, ASlaveNo, 0, 34, 2000, reply);
    if ((reply[0] & 2) == 0)
        return false;
    // Four unsigned 16-bit values in thousandths share the eight data bytes, so 24150 becomes
    // 24.15 and 65.535 is the largest that can be reported.
    AVoltMin = static_cast<float>(EcmaReplyValue<std::uint16_t>(reply, 4) / 1000.0);
    AVoltMax = static_cast<float>(EcmaReplyValue<std::uint16_t>(reply, 6) / 1000.0);
    ACurrMin = static_cast<float>(EcmaReplyValue<std::uint16_t>(reply, 8) / 1000.0);
    ACurrMax = static_cast<float>(EcmaReplyValue<std::uint16_t>(reply, 10) / 1000.0);
    return true;
}

bool TEthercatMaster::GetDebugDataCmd(int& ADebugData1, int& ADebugData2, int ASlaveNo)
{
    ADebugData1 = 0;
    ADebugData2 = 0;
    std::uint8_t reply[12];
    EcmaSystemInfo(*this, ASlaveNo, 0, 48, 1000, reply);
    // Bit 0 is tested first: with both flags set the first value is returned and ADebugData2 stays
    // 0.
    if ((reply[0] & 1) != 0) {
        ADebugData1 = EcmaReplyValue<std::int32_t>(reply, 4);
        return true;
    }
    if ((reply[0] & 2) != 0) {
        ADebugData1 = EcmaReplyValue<std::int32_t>(reply, 4);
        ADebugData2 = EcmaReplyValue<std::int32_t>(reply, 8);
        return true;
    }
    return false;
}

bool TEthercatMaster::GetUptimeCmd(int& AUptime, int ASlaveNo)
{
    AUptime = 0;
    std::uint8_t reply[12];
    EcmaSystemInfo(*this, ASlaveNo, 0, 49, 1000, reply);
    if ((reply[0] & 3) == 0)
        return false;
    AUptime = EcmaReplyValue<std::int32_t>(reply, 4);
    return true;
}

// ---- power-on defaults, self test, status registers ------------------------------------------------------

std::uint16_t TEthercatMaster::GetIsPowerOnDefaultSet(int ASlaveNo)
{
    const std::uint8_t data[4] = {};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatDeviceSendCommand(ASlaveNo, 0, 252, 0, 0, data, 4, reply, size, 2000);
    // No flag byte is tested, unlike in the system information getters, so a missing reply cannot
    // be told from a value of 0.
    return EcmaReplyValue<std::uint16_t>(reply, 4);
}

std::uint64_t TEthercatMaster::GetGenericDeviceSelfTestResult(int ASlaveNo, std::uint16_t& ASDOIndex, std::uint8_t& ASDOSubIndex)
{
    // The object and sub-index are handed back so that the caller can name the source of the bits;
    // they are set before the upload and hold even if it fails.
    ASDOIndex = 0x8010;
    ASDOSubIndex = 1;
    std::uint64_t bits = 0;
    int size = 8;
    SDORead(&ecx_context, EcmaPosition(ASlaveNo), ASDOIndex, ASDOSubIndex, false, size, &bits, SdoTimeout, true);
    return bits;
}

std::uint64_t TEthercatMaster::GetGenericDeviceSelfTestTested(int ASlaveNo, std::uint16_t& ASDOIndex, std::uint8_t& ASDOSubIndex)
{
    // Same object as the self-test result, at the next sub-index.
    ASDOIndex = 0x8010;
    ASDOSubIndex = 2;
    std::uint64_t bits = 0;
    int size = 8;
    SDORead(&ecx_context, EcmaPosition(ASlaveNo), ASDOIndex, ASDOSubIndex, false, size, &bits, SdoTimeout, true);
    return bits;
}

void TEthercatMaster::GetStatusRegisters(int ASlaveNo, int AChNum, std::uint8_t& AExcResPowerStatus0, float& AExcResPowerStatus1,
                                         float& AExcResPowerStatus2)
{
    // In this state no command is sent and the three outputs keep whatever the caller put in them,
    // so they need initial values there.
    if (FSlavesState == 2)
        return;
    const std::uint8_t channel = EcmaChannel(AChNum);
    const std::uint8_t data[4] = {};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatDeviceSendCommand(ASlaveNo, channel, 240, 0, 0, data, 4, reply, size, 2000);
    AExcResPowerStatus0 = reply[0];
    AExcResPowerStatus1 = EcmaReplyValue<float>(reply, 4);
    AExcResPowerStatus2 = EcmaReplyValue<float>(reply, 8);
}

// ---- filters and sync offset ------------------------------------------------------------------------------

bool TEthercatMaster::GetFilterOn(int ASlaveNo)
{
    std::uint16_t value = 0;
    int size = 2;
    SDORead(&ecx_context, EcmaPosition(ASlaveNo), 0x8020, 8, false, size, &value, SdoTimeout, true);
    return value != 0;
}

float TEthercatMaster::GetFilterType(int ASlaveNo, int AChNum)
{
    if (ASlaveNo < 0)
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    // A negative index throws, but one past the list gives 0, the same answer as for a device
    // without a filter entry.
    if (ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return 0.0f;
    std::uint8_t sub = 0;
    // The filter entry lies at a different sub-index per device type; other ids return 0 without
    // bus traffic.
    switch (FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId) {
    case 100:
    case 160:
        sub = 8;
        break;
    case 106:
        sub = 17;
        break;
    case 235:
        sub = 12;
        break;
    default:
        return 0.0f;
    }
    float value = 0;
    int size = 4;
    SDORead(&ecx_context, EcmaPosition(ASlaveNo), EcmaObject(0x8040, AChNum), sub, false, size, &value, SdoTimeout, true);
    return value;
}

float TEthercatMaster::GetFilterTypeCmd(int ASlaveNo, int AChNum)
{
    // Here the command is laid out by hand, with the command number in byte 2 and the channel in
    // byte 3; the remaining bytes are zero.
    const std::uint8_t command[12] = {0, 0, 143, EcmaChannel(AChNum)};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatSendCommand(ASlaveNo, command, 12u, reply, size, 2000u);
    return EcmaReplyValue<float>(reply, 8);
}

void TEthercatMaster::SetDecimationFilterTypeCmd(int ASlaveNo, int AChNum, std::uint32_t AFilterType)
{
    qCDebug(lcEthercatMasterAccessors).noquote()
        << QStringLiteral("  --------SetDecimationFilterTypeCmd--------> ChNum: %1   FilterType : %2").arg(AChNum).arg(AFilterType);
    const std::uint8_t channel = EcmaChannel(AChNum);
    std::uint8_t data[4];
    // The number goes out as its four raw bytes, low byte first: 3 is sent as 03 00 00 00.
    std::memcpy(data, &AFilterType, 4);
    std::uint32_t size = 12;
    EthercatDeviceSendCommand(ASlaveNo, channel, 145, 0, 0, data, 4, nullptr, size, 2000);
}

void TEthercatMaster::SetCustomSyncOffset(int ASlaveNo, int AOffset)
{
    const std::int32_t offset = AOffset;
    SDOWrite(&ecx_context, EcmaPosition(ASlaveNo), 0x8020, 17, false, 4, &offset, SdoTimeout, true);
}

} // namespace velmora::ethercat
