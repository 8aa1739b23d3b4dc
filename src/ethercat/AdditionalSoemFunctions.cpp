// SDO wrappers and accessors, state transitions and ESC diagnostics, distributed clocks.
#include "ethercat/AdditionalSoemFunctions.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"

#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace velmora::ethercat {

namespace {

Q_LOGGING_CATEGORY(lcEthercat, "velmora.ethercat", QtWarningMsg)

constexpr std::uint16_t AsfObjHardwareVersion = 0x1009;
constexpr std::uint16_t AsfObjFirmwareVersion = 0x100A;
constexpr std::uint16_t AsfObjDeviceInfo = 0x8000;
constexpr std::uint16_t AsfObjDeviceSettings = 0x8020;
constexpr std::uint16_t AsfObjChannelSettings = 0x8040;
constexpr std::uint16_t AsfObjModuleList = 0xF050;
constexpr std::uint16_t AsfObjSMTypes = 0x1C00;
constexpr std::uint16_t AsfObjTimeRegulation = 0x6000;
constexpr int AsfStateCheckTimeout = 2000000;
constexpr double AsfLVOffsetFullScale = 2147483392.0;

std::uint16_t AsfPosition(int AIndex)
{
    const long long position = static_cast<long long>(AIndex) + 1;
    if (position < 1 || position > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Slave position %1 out of range").arg(position));
    return static_cast<std::uint16_t>(position);
}

std::uint16_t AsfSlaveNumber(int APosition)
{
    if (APosition < 0 || APosition > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Slave position %1 out of range").arg(APosition));
    return static_cast<std::uint16_t>(APosition);
}

std::uint16_t AsfDatagramPosition(int APosition)
{
    if (APosition < 0 || APosition > 0xFF)
        throw core::ERangeError(QStringLiteral("Slave position %1 out of range").arg(APosition));
    return static_cast<std::uint16_t>(APosition);
}

std::uint16_t AsfChannelObject(int AChannel)
{
    const long long object = AsfObjChannelSettings + static_cast<long long>(AChannel);
    if (AChannel < 0 || object > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Channel %1 out of range").arg(AChannel));
    return static_cast<std::uint16_t>(object);
}

QString AsfHex(unsigned AValue, int ADigits) { return QStringLiteral("%1").arg(AValue, ADigits, 16, QLatin1Char('0')).toUpper(); }

QString AsfPointer(const void* APointer) { return QString::asprintf("%p", APointer); }

QString AsfSlaveName(const TECX_Context* AContext, std::uint16_t APosition)
{
    if (AContext == nullptr || AContext->slavelist == nullptr || APosition >= AContext->maxslave)
        return QString();
    const char* name = AContext->slavelist[APosition].name;
    return QString::fromLatin1(name, static_cast<qsizetype>(strnlen(name, sizeof(AContext->slavelist[0].name))));
}

void AsfLogSdoFailure(const char* ASource, const char* ASizeName, TECX_Context* AContext, std::uint16_t APosition,
                      std::uint16_t AIndex, std::uint8_t ASubIndex, bool ACompleteAccess, int ASize,
                      const void* ABuffer, int ATimeout, bool AMaskData = false)
{
    QString data;
    const auto* bytes = static_cast<const std::uint8_t*>(ABuffer);
    for (int i = 0; bytes != nullptr && i < ASize; ++i)
        data += (AMaskData ? QStringLiteral("--") : AsfHex(bytes[i], 2)) + QLatin1Char(' ');
    const QString line = QStringLiteral("Slave: %1 Context: %2, SlavePosition: %3, Index: %4, SubIndex: %5, CA: %6, "
                                        "%7: %8, P: %9, Data: %10, Timeout: %11, Warning: True")
                             .arg(AsfSlaveName(AContext, APosition), AsfPointer(AContext), QString::number(APosition),
                                  AsfHex(AIndex, 4), AsfHex(ASubIndex, 2),
                                  ACompleteAccess ? QStringLiteral("True") : QStringLiteral("False"),
                                  QString::fromLatin1(ASizeName), QString::number(ASize), AsfPointer(ABuffer))
                             .arg(data, QString::number(ATimeout));
    core::EventLogWarning(core::eg_ECAT, QString::fromLatin1(ASource), line);
}

template <typename T>
int AsfWriteValue(TECX_Context* AContext, int AIndex, std::uint16_t AObject, std::uint8_t ASubIndex, T AValue)
{
    return SDOWrite(AContext, AsfPosition(AIndex), AObject, ASubIndex, false, sizeof(T), &AValue, SdoTimeout, true);
}

template <typename T>
int AsfReadValue(TECX_Context* AContext, int AIndex, std::uint16_t AObject, std::uint8_t ASubIndex, T& AValue,
                 bool ALogFailure = true)
{
    // Read into the caller's variable, so that an unanswered read leaves its preset (and the
    // failure line shows it).
    int size = sizeof(T);
    return SDORead(AContext, AsfPosition(AIndex), AObject, ASubIndex, false, size, &AValue, SdoTimeout, ALogFailure);
}

QString AsfTrimAtNull(const char* ABytes, int ASize)
{
    const int length = static_cast<int>(std::find(ABytes, ABytes + ASize, '\0') - ABytes);
    return QString::fromLatin1(ABytes, length);
}

std::uint16_t AsfSerialSubIndex(int ADeviceId) { return (ADeviceId == 103 || ADeviceId == 245 || ADeviceId == 250) ? 8 : 4; }

std::uint32_t AsfLittle32(const std::uint8_t* ABytes)
{
    return std::uint32_t(ABytes[0]) | (std::uint32_t(ABytes[1]) << 8) | (std::uint32_t(ABytes[2]) << 16)
           | (std::uint32_t(ABytes[3]) << 24);
}

// Name and type of one mapped entry through the single-entry description.
void AsfDescribePdoEntry(TECX_Context* AContext, std::uint16_t APosition, TPDOInfo& AInfo, TEC_ODlist& AODList,
                         TEC_OElist& AOEList)
{
    AInfo.ECATDataType = 0;
    AInfo.Name.clear();
    if (AInfo.Index == 0 && AInfo.SubIndex == 0)
        return;
    if (AInfo.SubIndex >= platform::soem::ODListItems)
        throw core::ERangeError(QStringLiteral("Sub-index %1 beyond the entry list").arg(AInfo.SubIndex));
    AODList.Slave = APosition;
    AODList.Index[0] = AInfo.Index;
    AOEList.Entries = 0;
    const int wkc = ecx_readOEsingle(AContext, 0, AInfo.SubIndex, &AODList, &AOEList);
    if (wkc <= 0 || AOEList.Entries == 0)
        return;
    AInfo.ECATDataType = AOEList.DataType[AInfo.SubIndex];
    AInfo.Name = AsfTrimAtNull(AOEList.Name[AInfo.SubIndex], platform::soem::ODNameChars);
}

TPDOInfo AsfPdoFromMapping(std::uint32_t AEntry)
{
    TPDOInfo info;
    info.BitLength = static_cast<int>(AEntry & 0xFF);
    info.SubIndex = static_cast<std::uint8_t>((AEntry >> 8) & 0xFF);
    info.Index = static_cast<std::uint16_t>(AEntry >> 16);
    return info;
}

std::uint16_t AsfConfigAddress(const TECX_Context* AContext, std::uint16_t APosition)
{
    return AContext->slavelist[APosition].configadr;
}

// Station-addressed register access of the slave at APosition (1-based).
int AsfWriteRegister(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t ARegister, const void* AData,
                     std::uint16_t ALength)
{
    std::uint8_t buffer[16] = {};
    std::memcpy(buffer, AData, ALength);
    return ecds_FPWR(AContext->port, static_cast<std::uint16_t>(APosition - 1), AsfConfigAddress(AContext, APosition),
                     ARegister, ALength, buffer, EscTimeout);
}

std::int64_t AsfReadRegister64(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t ARegister)
{
    std::uint8_t buffer[8] = {};
    ecds_FPRD(AContext->port, static_cast<std::uint16_t>(APosition - 1), AsfConfigAddress(AContext, APosition),
              ARegister, 8, buffer, EscTimeout);
    std::int64_t value = 0;
    std::memcpy(&value, buffer, 8);
    return value;
}

template <typename T>
void AsfWriteRegisterValue(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t ARegister, T AValue)
{
    AsfWriteRegister(AContext, APosition, ARegister, &AValue, sizeof(T));
}

int AsfDeviceIdAt(const TECX_Context* AContext, std::uint16_t APosition)
{
    return GetDeviceID(AContext->slavelist[APosition]);
}

template <typename T>
T AsfPerSlave(const std::vector<T>& AValues, int AIndex)
{
    return AIndex >= 0 && AIndex < static_cast<int>(AValues.size()) ? AValues[static_cast<std::size_t>(AIndex)] : T{};
}

std::int64_t AsfRound(double AValue) { return static_cast<std::int64_t>(std::nearbyint(AValue)); }

bool AsfIn(int AValue, std::initializer_list<int> AList) { return std::find(AList.begin(), AList.end(), AValue) != AList.end(); }

bool AsfInRanges(int AValue, std::initializer_list<std::pair<int, int>> ARanges)
{
    for (const auto& [low, high] : ARanges)
        if (AValue >= low && AValue <= high)
            return true;
    return false;
}

} // namespace

std::int64_t SlaveCount(const TECX_Context* AContext)
{
    if (AContext == nullptr || AContext->slavecount == nullptr)
        return 0;
    std::int64_t count = 0;
    std::memcpy(&count, AContext->slavecount, sizeof(count));
    return count;
}

void SetSlaveCount(TECX_Context* AContext, std::int64_t ACount)
{
    std::memcpy(AContext->slavecount, &ACount, sizeof(ACount));
}

// ---- SDO access ------------------------------------------------------------------------------------

int SDORead(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t AIndex, std::uint8_t ASubIndex,
            bool ACompleteAccess, int& ASize, void* ABuffer, int ATimeout, bool ALogFailure)
{
    std::int32_t size = ASize;
    const int wkc = ecx_SDOread(AContext, APosition, AIndex, ASubIndex, ACompleteAccess ? 1 : 0, &size, ABuffer, ATimeout);
    ASize = size;
    if (wkc == 0 && ALogFailure)
        AsfLogSdoFailure("AdditionalSoemFunction.SDORead", "Size", AContext, APosition, AIndex, ASubIndex,
                         ACompleteAccess, ASize, ABuffer, ATimeout);
    return wkc;
}

int SDOWrite(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t AIndex, std::uint8_t ASubIndex,
             bool ACompleteAccess, int ASize, const void* ABuffer, int ATimeout, bool ALogFailure)
{
    const int wkc = ecx_SDOwrite(AContext, APosition, AIndex, ASubIndex, ACompleteAccess ? 1 : 0, ASize, ABuffer, ATimeout);
    if (wkc == 0 && ALogFailure)
        // The device command slot carries commands such as the module's lock password: its bytes
        // stay out of the log.
        AsfLogSdoFailure("AdditionalSoemFunction.SDOWrite", "PSize", AContext, APosition, AIndex, ASubIndex,
                         ACompleteAccess, ASize, ABuffer, ATimeout, AIndex == 0x7020 && ASubIndex == 1);
    return wkc;
}

int SDOReadFixed(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t AIndex, std::uint8_t ASubIndex,
                 bool ACompleteAccess, int ASize, void* ABuffer, int ATimeout)
{
    return SDORead(AContext, APosition, AIndex, ASubIndex, ACompleteAccess, ASize, ABuffer, ATimeout, true);
}

int WriteSDORawValues(TECX_Context* AContext, int AIndex, bool ARaw)
{
    const std::uint16_t word = ARaw ? 1 : 0;
    qCDebug(lcEthercat).noquote() << QStringLiteral("  --------WriteSDORawValues-------- %1  RawValuesWord: %2").arg(AIndex).arg(word);
    return AsfWriteValue(AContext, AIndex, AsfObjDeviceSettings, 3, word);
}

bool ReadSDORawValues(TECX_Context* AContext, int AIndex)
{
    std::uint16_t word = 0;
    return AsfReadValue(AContext, AIndex, AsfObjDeviceSettings, 3, word, false) > 0 && word == 1;
}

int WriteSDODeviceWord(TECX_Context* AContext, int AIndex, std::uint8_t ASubIndex, std::uint16_t AValue)
{
    return AsfWriteValue(AContext, AIndex, AsfObjDeviceSettings, ASubIndex, AValue);
}

int ReadSDODeviceWord(TECX_Context* AContext, int AIndex, std::uint8_t ASubIndex, std::uint16_t& AValue)
{
    return AsfReadValue(AContext, AIndex, AsfObjDeviceSettings, ASubIndex, AValue);
}

int WriteSDOSJAdjustDate(TECX_Context* AContext, int AIndex, double ADate)
{
    return AsfWriteValue(AContext, AIndex, AsfObjDeviceSettings, 9, ADate);
}

int ReadSDOSJAdjustDate(TECX_Context* AContext, int AIndex, double& ADate)
{
    ADate = 0;
    return AsfReadValue(AContext, AIndex, AsfObjDeviceSettings, 9, ADate);
}

int WriteSDOSJCalibDate(TECX_Context* AContext, int AIndex, double ADate)
{
    return AsfWriteValue(AContext, AIndex, AsfObjDeviceSettings, 10, ADate);
}

int ReadSDOSJCalibDate(TECX_Context* AContext, int AIndex, double& ADate)
{
    ADate = 0;
    return AsfReadValue(AContext, AIndex, AsfObjDeviceSettings, 10, ADate);
}

int WriteSDOSerialNumber(TECX_Context* AContext, int AIndex, int ADeviceId, std::uint64_t ASerial)
{
    if (ADeviceId == 111 || ADeviceId == 228)
        return 1; // these devices keep their serial number elsewhere
    return AsfWriteValue(AContext, AIndex, AsfObjDeviceSettings, static_cast<std::uint8_t>(AsfSerialSubIndex(ADeviceId)), ASerial);
}

int ReadSDOSerialNumber(TECX_Context* AContext, int AIndex, int ADeviceId, std::uint64_t& ASerial)
{
    ASerial = 0;
    return AsfReadValue(AContext, AIndex, AsfObjDeviceSettings, static_cast<std::uint8_t>(AsfSerialSubIndex(ADeviceId)), ASerial);
}

int WriteSDOTCType(TECX_Context* AContext, int AIndex, int AChannel, std::int32_t AType)
{
    return AsfWriteValue(AContext, AIndex, AsfChannelObject(AChannel), 1, AType);
}

int ReadSDOTCType(TECX_Context* AContext, int AIndex, int AChannel, std::int32_t& AType)
{
    AType = 999;
    return AsfReadValue(AContext, AIndex, AsfChannelObject(AChannel), 1, AType);
}

int WriteSDOVoltageGain(TECX_Context* AContext, int AIndex, int AChannel, std::uint16_t AGain)
{
    return AsfWriteValue(AContext, AIndex, AsfChannelObject(AChannel), 5, AGain);
}

int ReadSDOVoltageGain(TECX_Context* AContext, int AIndex, int AChannel, std::uint16_t& AGain)
{
    return AsfReadValue(AContext, AIndex, AsfChannelObject(AChannel), 5, AGain);
}

int WriteSDOTHVoltageGain32(TECX_Context* AContext, int AIndex, int AChannel, float AGain)
{
    return AsfWriteValue(AContext, AIndex, AsfChannelObject(AChannel), 3, AGain);
}

int ReadSDOTHVoltageGain32(TECX_Context* AContext, int AIndex, int AChannel, float& AGain)
{
    AGain = 0;
    return AsfReadValue(AContext, AIndex, AsfChannelObject(AChannel), 3, AGain);
}

int WriteSDOTHVoltageGain2(TECX_Context* AContext, int AIndex, int AChannel, float AGain)
{
    return AsfWriteValue(AContext, AIndex, AsfChannelObject(AChannel), 6, AGain);
}

int ReadSDOTHVoltageGain2(TECX_Context* AContext, int AIndex, int AChannel, float& AGain)
{
    AGain = 0;
    return AsfReadValue(AContext, AIndex, AsfChannelObject(AChannel), 6, AGain);
}

int WriteSDOTHPt1000Gain(TECX_Context* AContext, int AIndex, int AChannel, float AGain)
{
    return AsfWriteValue(AContext, AIndex, AsfChannelObject(AChannel), 4, AGain);
}

int ReadSDOTHPt1000Gain(TECX_Context* AContext, int AIndex, int AChannel, float& AGain)
{
    AGain = 0;
    return AsfReadValue(AContext, AIndex, AsfChannelObject(AChannel), 4, AGain);
}

int WriteSDOLVGains(TECX_Context* AContext, int AIndex, int AChannel, float ASlowGain, float AFastGain)
{
    const std::uint16_t object = AsfChannelObject(AChannel);
    return AsfWriteValue(AContext, AIndex, object, 3, ASlowGain) + AsfWriteValue(AContext, AIndex, object, 4, AFastGain);
}

int ReadSDOLVGains(TECX_Context* AContext, int AIndex, int AChannel, float& ASlowGain, float& AFastGain)
{
    const std::uint16_t object = AsfChannelObject(AChannel);
    const int slow = AsfReadValue(AContext, AIndex, object, 3, ASlowGain);
    return slow + AsfReadValue(AContext, AIndex, object, 4, AFastGain);
}

int WriteSDOLVOffset(TECX_Context* AContext, int AIndex, int AChannel, double AOffset, double ARange)
{
    const auto counts = static_cast<float>(AOffset / 1000.0 / ARange * AsfLVOffsetFullScale);
    return AsfWriteValue(AContext, AIndex, AsfChannelObject(AChannel), 2, counts);
}

int ReadSDOLVOffset(TECX_Context* AContext, int AIndex, int AChannel, double& AOffset, double ARange)
{
    AOffset = 0;
    float counts = 0;
    const int wkc = AsfReadValue(AContext, AIndex, AsfChannelObject(AChannel), 2, counts);
    if (wkc > 0)
        AOffset = counts * 1000.0 * ARange / AsfLVOffsetFullScale;
    return wkc;
}

bool ReadSDOModuleDetected(TECX_Context* AContext, int AIndex, int AModule, bool ALogFailure)
{
    if (AModule < 0 || AModule > 254)
        throw core::ERangeError(QStringLiteral("Module %1 out of range").arg(AModule));
    std::uint32_t value = 0;
    return AsfReadValue(AContext, AIndex, AsfObjModuleList, static_cast<std::uint8_t>(AModule + 1), value, ALogFailure) > 0
           && value == 100;
}

// ---- identity strings ----------------------------------------------------------------------------

int ReadSDOHardwareID(TECX_Context* AContext, int APosition, QString& AText)
{
    char buffer[10] = {};
    int size = sizeof(buffer);
    const std::uint16_t position = AsfSlaveNumber(APosition);
    const int wkc = SDORead(AContext, position, AsfObjHardwareVersion, 0, false, size, buffer, SdoTimeout, true);
    AText = AsfTrimAtNull(buffer, sizeof(buffer));
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    if (ReadSDOHWVersionExt(AContext, APosition, first, second))
        AText += QStringLiteral(".%1.%2").arg(first).arg(second);
    return wkc;
}

bool ReadSDOHWVersionExt(TECX_Context* AContext, int APosition, std::uint16_t& AFirst, std::uint16_t& ASecond)
{
    const std::uint16_t position = AsfSlaveNumber(APosition);
    if (position == 0 || GetSDOEntryName(AContext, position - 1, AsfObjDeviceInfo, 9).isEmpty())
        return false;
    std::uint16_t marker = 0;
    int size = 2;
    if (SDORead(AContext, position, AsfObjDeviceInfo, 9, false, size, &marker, SdoTimeout, true) == 0 || marker != 0xA55A)
        return false;
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    size = 2;
    if (SDORead(AContext, position, AsfObjDeviceInfo, 10, false, size, &first, SdoTimeout, true) == 0)
        return false;
    size = 2;
    if (SDORead(AContext, position, AsfObjDeviceInfo, 11, false, size, &second, SdoTimeout, true) == 0)
        return false;
    AFirst = first;
    ASecond = second;
    return true;
}

int WriteSDOHardwareID(TECX_Context* AContext, int AIndex, const QString& AText)
{
    QStringList parts = AText.trimmed().split(QLatin1Char('.'));
    const bool extended = parts.size() == 6;
    std::uint16_t numbers[2] = {0, 0};
    if (extended) {
        for (int i = 0; i < 2; ++i) {
            bool ok = false;
            const long long value = parts[4 + i].trimmed().toLongLong(&ok);
            if (ok && (value < 0 || value > 0xFFFF))
                throw core::ERangeError(QStringLiteral("Hardware id number %1 out of range").arg(value));
            numbers[i] = ok ? static_cast<std::uint16_t>(value) : 0;
        }
        parts = parts.mid(0, 4);
    }
    QByteArray bytes = parts.join(QLatin1Char('.')).toLatin1();
    bytes.append('\0');
    bytes = bytes.left(10);
    const int wkc = SDOWrite(AContext, AsfPosition(AIndex), AsfObjHardwareVersion, 0, false, static_cast<int>(bytes.size()),
                             bytes.constData(), SdoTimeout, true);
    if (extended)
        WriteSDOHWVersionExt(AContext, AsfPosition(AIndex), numbers[0], numbers[1]);
    return wkc;
}

bool WriteSDOHWVersionExt(TECX_Context* AContext, int APosition, std::uint16_t AFirst, std::uint16_t ASecond)
{
    const std::uint16_t position = AsfSlaveNumber(APosition);
    return SDOWrite(AContext, position, AsfObjDeviceInfo, 10, false, 2, &AFirst, SdoTimeout, true) > 0
           && SDOWrite(AContext, position, AsfObjDeviceInfo, 11, false, 2, &ASecond, SdoTimeout, true) > 0;
}

int ReadSDOFirmwareID(TECX_Context* AContext, int AIndex, QString& AText)
{
    char buffer[10] = {};
    int size = sizeof(buffer);
    const int wkc = SDORead(AContext, AsfPosition(AIndex), AsfObjFirmwareVersion, 0, false, size, buffer, SdoTimeout, true);
    AText = AsfTrimAtNull(buffer, sizeof(buffer));
    return wkc;
}

// ---- object dictionary and mapping ------------------------------------------------------------------

QString GetSDOEntryName(TECX_Context* AContext, int AIndex, std::uint16_t AObject, std::uint8_t ASubIndex)
{
    const std::uint16_t position = AsfPosition(AIndex);
    auto od = std::make_unique<TEC_ODlist>();
    auto oe = std::make_unique<TEC_OElist>();
    std::memset(static_cast<void*>(od.get()), 0, sizeof(TEC_ODlist));
    std::memset(static_cast<void*>(oe.get()), 0, sizeof(TEC_OElist));
    if (ecx_readODlist(AContext, position, od.get()) <= 0)
        return QString();
    const int items = std::min<int>(od->Entries, platform::soem::ODListItems);
    for (int i = 0; i < items; ++i) {
        if (od->Index[i] != AObject)
            continue;
        ecx_readODdescription(AContext, static_cast<std::uint16_t>(i), od.get());
        ecx_readOE(AContext, static_cast<std::uint16_t>(i), od.get(), oe.get());
        if (ASubIndex >= platform::soem::ODListItems)
            return QString();
        return AsfTrimAtNull(oe->Name[ASubIndex], platform::soem::ODNameChars);
    }
    return QString();
}

std::vector<TPDOInfo> GetPDOsInfo(TECX_Context* AContext, int AIndex, std::uint16_t AMappingObject,
                                  TEC_ODlist& AODList, TEC_OElist& AOEList)
{
    const std::uint16_t position = AsfPosition(AIndex);
    std::vector<TPDOInfo> result;
    result.reserve(255);
    std::uint8_t count = 0;
    int size = 1;
    if (SDORead(AContext, position, AMappingObject, 0, false, size, &count, SdoInfoTimeout, true) == 0)
        return {};
    int bitPosition = 0;
    for (int sub = 1; sub <= count; ++sub) {
        std::uint32_t entry = 0;
        size = 4;
        if (SDORead(AContext, position, AMappingObject, static_cast<std::uint8_t>(sub), false, size, &entry,
                    SdoInfoTimeout, true)
            == 0)
            return {};
        // Entries follow each other without gaps, as with complete access.
        TPDOInfo info = AsfPdoFromMapping(entry);
        info.ByteOffset = bitPosition / 8;
        info.BitOffset = bitPosition % 8;
        bitPosition += info.BitLength;
        result.push_back(info);
    }
    for (TPDOInfo& info : result)
        AsfDescribePdoEntry(AContext, position, info, AODList, AOEList);
    return result;
}

std::vector<TPDOInfo> GetPDOsInfoCA(TECX_Context* AContext, int AIndex, std::uint16_t AMappingObject,
                                    TEC_ODlist& AODList, TEC_OElist& AOEList)
{
    const std::uint16_t position = AsfPosition(AIndex);
    std::vector<std::uint8_t> buffer(1026, 0);
    int size = static_cast<int>(buffer.size());
    if (SDORead(AContext, position, AMappingObject, 0, true, size, buffer.data(), SdoInfoTimeout, true) == 0)
        return {};
    const int count = buffer[0];
    if (count >= 128) {
        core::EventLogError(core::eg_ECAT, QStringLiteral("AdditionalSoemFunction.GetPDOsInfoCA"),
                            QStringLiteral("EcPDODesc.n count too high"));
        return {};
    }
    std::vector<TPDOInfo> result;
    int bitPosition = 0;
    for (int i = 0; i < count; ++i) {
        TPDOInfo info = AsfPdoFromMapping(AsfLittle32(&buffer[static_cast<std::size_t>(2 + 4 * i)]));
        info.ByteOffset = bitPosition / 8;
        info.BitOffset = bitPosition % 8;
        bitPosition += info.BitLength;
        result.push_back(info);
    }
    for (TPDOInfo& info : result)
        AsfDescribePdoEntry(AContext, position, info, AODList, AOEList);
    return result;
}

std::vector<std::uint16_t> ReadPDOAssignment(TECX_Context* AContext, int AIndex, std::uint16_t AObject)
{
    const std::uint16_t position = AsfPosition(AIndex);
    std::uint16_t count = 0;
    int size = 2;
    if (SDORead(AContext, position, AObject, 0, false, size, &count, SdoInfoTimeout, true) == 0)
        return {};
    std::vector<std::uint16_t> result;
    for (int sub = 1; sub <= count && sub <= 255; ++sub) {
        std::uint16_t entry = 0;
        size = 2;
        if (SDORead(AContext, position, AObject, static_cast<std::uint8_t>(sub), false, size, &entry, SdoInfoTimeout, true) == 0)
            return {};
        result.push_back(entry);
    }
    return result;
}

std::vector<std::uint16_t> ReadPDOAssignmentCA(TECX_Context* AContext, int AIndex, std::uint16_t AObject)
{
    std::vector<std::uint8_t> buffer(514, 0);
    int size = static_cast<int>(buffer.size());
    if (SDORead(AContext, AsfPosition(AIndex), AObject, 0, true, size, buffer.data(), SdoInfoTimeout, true) == 0)
        return {};
    std::vector<std::uint16_t> result;
    for (int i = 0; i < buffer[0]; ++i)
        result.push_back(static_cast<std::uint16_t>(buffer[static_cast<std::size_t>(2 + 2 * i)]
                                                    | (buffer[static_cast<std::size_t>(3 + 2 * i)] << 8)));
    return result;
}

int WritePDOAssignment(TECX_Context* AContext, int AIndex, std::uint16_t AObject, const std::vector<std::uint16_t>& AEntries)
{
    const std::uint16_t position = AsfPosition(AIndex);
    const int count = std::min<int>(static_cast<int>(AEntries.size()), 255);
    std::uint16_t zero = 0;
    int wkc = SDOWrite(AContext, position, AObject, 0, false, 2, &zero, SdoTimeout, true);
    for (int i = 0; i < count; ++i)
        wkc += SDOWrite(AContext, position, AObject, static_cast<std::uint8_t>(i + 1), false, 2,
                        &AEntries[static_cast<std::size_t>(i)], SdoTimeout, true);
    const auto written = static_cast<std::uint16_t>(count);
    return wkc + SDOWrite(AContext, position, AObject, 0, false, 2, &written, SdoTimeout, true);
}

int WritePDOAssignmentCA(TECX_Context* AContext, int AIndex, std::uint16_t AObject, const std::vector<std::uint16_t>& AEntries)
{
    if (AEntries.size() > 255)
        throw core::ERangeError(QStringLiteral("Too many PDO assignment entries"));
    std::vector<std::uint16_t> buffer;
    buffer.push_back(static_cast<std::uint16_t>(AEntries.size()));
    buffer.insert(buffer.end(), AEntries.begin(), AEntries.end());
    return SDOWrite(AContext, AsfPosition(AIndex), AObject, 0, true, static_cast<int>(2 * buffer.size()), buffer.data(),
                    SdoTimeout, true);
}

int WritePDOMappingCA(TECX_Context* AContext, int AIndex, std::uint16_t AObject, const std::vector<TPDOInfo>& AEntries)
{
    if (AEntries.size() > 255)
        throw core::ERangeError(QStringLiteral("Too many PDO mapping entries"));
    std::vector<std::uint8_t> buffer{static_cast<std::uint8_t>(AEntries.size()), 0};
    for (const TPDOInfo& entry : AEntries) {
        const std::uint32_t value = static_cast<std::uint32_t>(entry.BitLength) + entry.SubIndex * 256u
                                    + entry.Index * 65536u;
        for (int b = 0; b < 4; ++b)
            buffer.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
    return SDOWrite(AContext, AsfPosition(AIndex), AObject, 0, true, static_cast<int>(buffer.size()), buffer.data(),
                    SdoTimeout, true);
}

TArraySMInfo ReadSMTypes(TECX_Context* AContext, int AIndex)
{
    const std::uint16_t position = AsfPosition(AIndex);
    std::uint8_t count = 0;
    int size = 1;
    TArraySMInfo result;
    if (SDORead(AContext, position, AsfObjSMTypes, 0, false, size, &count, SdoInfoTimeout, false) == 0 || count <= 2)
        return result;
    const int last = std::min<int>(count, 8);
    for (int sub = 3; sub <= last; ++sub) {
        std::uint8_t type = 0;
        size = 1;
        if (SDORead(AContext, position, AsfObjSMTypes, static_cast<std::uint8_t>(sub), false, size, &type, SdoInfoTimeout, true) == 0)
            continue;
        if (type == 3 || type == 4)
            result.push_back({static_cast<std::uint16_t>(0x1C10 + sub - 1), type});
    }
    return result;
}

// ---- states and diagnostics ---------------------------------------------------------------------------

std::uint16_t GetCommonState(TECX_Context* AContext)
{
    const std::int64_t count = SlaveCount(AContext);
    if (count <= 0)
        return 0xFFFF;
    std::uint16_t state = 0xFFFF;
    for (std::int64_t i = 1; i <= count && i < AContext->maxslave; ++i)
        state &= AContext->slavelist[i].state;
    return state;
}

void RequestState(TECX_Context* AContext, int APosition, std::uint16_t AState)
{
    const std::uint16_t position = AsfSlaveNumber(APosition);
    AContext->slavelist[position].state = AState;
    ecx_writestate(AContext, position);
}

bool TryChangeState(TECX_Context* AContext, int APosition, std::uint16_t AState)
{
    const std::uint16_t position = AsfSlaveNumber(APosition);
    const QString source = QStringLiteral("TEthercatMaster.TryChangeState");
    for (int attempt = 1; attempt <= 6; ++attempt) {
        RequestState(AContext, position, AState);
        const std::uint16_t reached = ecx_statecheck(AContext, position, AState, AsfStateCheckTimeout);
        if (reached == AState)
            return true;
        core::EventLogInfo(core::eg_ECAT, source,
                           QStringLiteral("SlavePosition: %1 re-try state change to %2! Returned state from device: %3")
                               .arg(position)
                               .arg(AState)
                               .arg(reached));
    }
    core::EventLogInfo(core::eg_ECAT, source,
                       QStringLiteral("SlavePosition: %1 state change to %2 FAILED!").arg(position).arg(AState));
    return false;
}

bool WaitForState(TECX_Context* AContext, std::uint16_t AState, const TConnectionStatus& AStatus)
{
    const std::int64_t count = std::min<std::int64_t>(SlaveCount(AContext), ConnectionStatusEntries);
    bool checked = false;
    for (std::int64_t i = 0; i < count; ++i) {
        if (AStatus.CurrentSlavesStatus[static_cast<std::size_t>(i)] != 1 && AContext->slavelist[0].state != 0)
            continue;
        checked = true;
        if (ecx_statecheck(AContext, static_cast<std::uint16_t>(i + 1), AState, AsfStateCheckTimeout) != AState)
            return false;
    }
    return checked;
}

bool ChangeStateToInit(TECX_Context* AContext)
{
    SetSlaveCount(AContext, 0);
    return TryChangeState(AContext, 0, 1);
}

bool ChangeStateToPreOp(TECX_Context* AContext, const std::vector<int>& ASampleRates, int AOffset,
                        TAdditionalSlaveInfo& AInfo, const TConnectionStatus& AStatus)
{
    if (SlaveCount(AContext) > 0) {
        const std::vector<TDCCyclTime> cycleTimes = GetDCCycleTimes(AContext, ASampleRates, AInfo);
        std::int64_t maxStart = 0;
        SetDCSync01(AContext, cycleTimes, false, AOffset, maxStart, AInfo, true, ASampleRates);
        TryChangeState(AContext, 0, 2);
    } else {
        ecx_config_init(AContext, 0); // discovers the chain and brings it to PreOp
    }
    return WaitForState(AContext, 2, AStatus);
}

bool ChangeStateToSafeOp(TECX_Context* AContext, TIOMaps& AMaps, const std::vector<int>& ASampleRates,
                         std::int64_t ASyncDelay, const std::array<bool, 32>& AUsedGroups, bool& AResetTimeFilters,
                         std::int64_t& AMaxStartTime, TAdditionalSlaveInfo& AInfo, bool AInSetup,
                         const TConnectionStatus& AStatus)
{
    const std::uint16_t common = GetCommonState(AContext);
    if (common == 2) {
        const std::int64_t count = SlaveCount(AContext);
        for (std::int64_t i = 1; i <= count && i < AContext->maxslave; ++i) {
            AContext->slavelist[i].FMMUunused = 0;
            for (auto& fmmu : AContext->slavelist[i].FMMU)
                fmmu.LogStart = 0;
        }
        const std::vector<TDCCyclTime> cycleTimes = GetDCCycleTimes(AContext, ASampleRates, AInfo);
        LogPropagationDelays(AContext);
        for (int g = 0; g < 32; ++g) {
            if (!AUsedGroups[static_cast<std::size_t>(g)])
                continue;
            ecx_config_map_group_marokin(AContext, AMaps.Group(g), static_cast<std::uint8_t>(g), g >= 30 ? 255 : 0);
            core::EventLogDebug(core::eg_ECAT, QStringLiteral("AdditionalSoemFunc.ChangeStateToSafeOp"),
                                QStringLiteral("Configed Group %1 I: %2 O: %3")
                                    .arg(g)
                                    .arg(AContext->grouplist[g].Ibytes)
                                    .arg(AContext->grouplist[g].Obytes));
        }
        ecx_configdc(AContext);
        if (!AInSetup)
            WaitForExternalStart(AContext, AInfo);
        AlignSystemTimeOffsets(AContext, AInfo);
        SetDCSync01(AContext, cycleTimes, true, ASyncDelay, AMaxStartTime, AInfo, AInSetup, ASampleRates);
        TryChangeState(AContext, 0, 4);
        soem_reset_pdo_buffers(AContext->port);
        if (AResetTimeFilters) {
            ResetTimeRegulationFilters(AContext, AInfo);
            AResetTimeFilters = false;
        }
    } else if (common == 8) {
        TryChangeState(AContext, 0, 4);
    }
    return WaitForState(AContext, 4, AStatus);
}

bool ChangeStateToOp(TECX_Context* AContext, const TConnectionStatus& AStatus)
{
    if (GetCommonState(AContext) == 4)
        TryChangeState(AContext, 0, 8);
    bool reached = false;
    for (int round = 1; round <= 5; ++round) {
        reached = WaitForState(AContext, 8, AStatus);
        if (reached)
            break;
        if (round >= 2)
            core::EventLogInfo(core::eg_ECAT, QStringLiteral("AdditionalSoemFunc/ChangeStateToOp"),
                               QStringLiteral("OP retry: %1").arg(6 - round));
    }
    return reached;
}

int BRDSlaveCount(TECX_Context* AContext)
{
    std::uint16_t status = 0;
    return ecds_BRD(AContext->port, 0, 0, 0x0130, 2, &status, EscTimeout);
}

int APRDQuickSerialNumber(TECX_Context* AContext, int APosition, std::array<std::uint8_t, 8>& ASerial)
{
    return ecds_APRD(AContext->port, AsfDatagramPosition(APosition), 0, 0x0F80, 8, ASerial.data(), EscTimeout);
}

int APRDReadyCode(TECX_Context* AContext, int APosition, std::uint32_t& ACode)
{
    std::uint8_t bytes[4] = {};
    const int wkc = ecds_APRD(AContext->port, AsfDatagramPosition(APosition), 0, 0x0FFC, 4, bytes, EscTimeout);
    ACode = AsfLittle32(bytes);
    return wkc;
}

void ClearProcessDataSyncManagers(TECX_Context* AContext, int APosition)
{
    std::uint8_t zeros[16] = {};
    const std::uint16_t position = AsfSlaveNumber(APosition);
    if (position == 0)
        ecds_BWR(AContext->port, 0, 0, 0x0810, sizeof(zeros), zeros, 600000);
    else
        ecds_FPWR(AContext->port, static_cast<std::uint16_t>(position - 1), AsfConfigAddress(AContext, position), 0x0810,
                  sizeof(zeros), zeros, 600000);
}

bool SetSlaveHasDC(TECX_Context* AContext, int APosition, bool AFlag)
{
    return ecx_sethasdc(AContext, AsfSlaveNumber(APosition), AFlag ? 0xFF : 0) != 0;
}

void EepromToMasterAP(TECX_Context* AContext, int APosition)
{
    const std::uint16_t position = AsfDatagramPosition(APosition);
    for (std::uint8_t value : {std::uint8_t(2), std::uint8_t(0)}) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::uint8_t byte = value;
            if (ecds_APWR(AContext->port, position, 0, 0x0500, 1, &byte, EscTimeout) > 0)
                break;
        }
    }
}

bool EepromWaitNotBusyAP(TECX_Context* AContext, int APosition, std::uint16_t& AStatus, int ATimeout)
{
    const std::uint16_t position = AsfDatagramPosition(APosition);
    const std::int64_t start = core::NowMs();
    // Idle only on an answered read: a slave that never answers leaves a cleared status word,
    // which must not count as "not busy".
    bool answered = false;
    while (true) {
        core::SleepMs(1);
        AStatus = 0;
        std::uint8_t bytes[2] = {};
        const int wkc = ecds_APRD(AContext->port, position, 0, 0x0502, 2, bytes, EscTimeout);
        AStatus = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
        answered = wkc > 0;
        if (answered && (AStatus & 0x8000) == 0)
            break;
        if ((core::NowMs() - start) * 1000 > ATimeout)
            break;
    }
    return answered && (AStatus & 0x8000) == 0;
}

int EepromStartReadAP(TECX_Context* AContext, int APosition, std::uint16_t AWordAddress)
{
    const std::uint16_t position = AsfDatagramPosition(APosition);
    EepromToMasterAP(AContext, position);
    std::uint16_t status = 0;
    if (!EepromWaitNotBusyAP(AContext, position, status, 500000))
        return 0;
    if (status & 0x7800) {
        std::uint8_t zero[2] = {};
        ecds_APWR(AContext->port, position, 0, 0x0502, 2, zero, 600000);
    }
    int wkc = 0;
    for (int attempt = 0; attempt < 4 && wkc == 0; ++attempt) {
        std::uint8_t command[6] = {0x00, 0x01, static_cast<std::uint8_t>(AWordAddress),
                                   static_cast<std::uint8_t>(AWordAddress >> 8), 0, 0};
        wkc = ecds_APWR(AContext->port, position, 0, 0x0502, 6, command, EscTimeout);
    }
    return wkc;
}

std::uint32_t EepromReadDataAP(TECX_Context* AContext, int APosition, int ATimeout)
{
    const std::uint16_t position = AsfDatagramPosition(APosition);
    std::uint16_t status = 0;
    if (!EepromWaitNotBusyAP(AContext, position, status, ATimeout))
        return 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::uint8_t bytes[4] = {};
        if (ecds_APRD(AContext->port, position, 0, 0x0508, 4, bytes, EscTimeout) > 0)
            return AsfLittle32(bytes);
    }
    return 0;
}

void PopLibraryError(TECX_Context* AContext)
{
    if (!ecx_iserror(AContext))
        return;
    TEC_Error error{};
    ecx_poperror(AContext, &error);
    core::EventLogInfo(core::eg_ECAT, QStringLiteral("Soem"),
                       QStringLiteral("Slave: %1 Index: %2 SubIdx: %3 Etype: %4 AbortCode: %5 Reserved: %6 "
                                      "ThreadID: %7 Time: %8 %9")
                           .arg(error.Slave)
                           .arg(AsfHex(error.Index, 4), AsfHex(error.SubIdx, 4))
                           .arg(error.Etype)
                           .arg(error.AbortCode)
                           .arg(error.Reserved)
                           .arg(static_cast<long long>(gettid()))
                           .arg(error.TimeSec)
                           .arg(error.TimeUsec));
}

void LogPropagationDelays(TECX_Context* AContext)
{
    QString text;
    const std::int64_t count = SlaveCount(AContext);
    for (std::int64_t i = 0; i < count && i + 1 < AContext->maxslave; ++i)
        text += QStringLiteral("Slave Idx: %1 delay: %2 [ns] \r\n").arg(i).arg(AContext->slavelist[i + 1].pdelay);
    core::EventLogDebug(core::eg_ECAT, QStringLiteral("AdditionalSoemFunc.ChangeStateToSafeOp"), text);
}

// ---- distributed clocks ----------------------------------------------------------------------------------

int FilterDCRate(int ARate)
{
    if (AsfIn(ARate, {1, 2, 4, 5, 10, 20, 40, 80}))
        return 80;
    return ARate == 50 ? 50 : 100;
}

std::vector<TDCCyclTime> GetDCCycleTimes(TECX_Context* AContext, const std::vector<int>& ASampleRates,
                                         const TAdditionalSlaveInfo& AInfo)
{
    const std::int64_t count = std::min<std::int64_t>(SlaveCount(AContext), AContext->maxslave - 1);
    std::vector<TDCCyclTime> result(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    constexpr double second = 1e9;
    for (int i = 0; i < static_cast<int>(result.size()); ++i) {
        const int r = AsfPerSlave(ASampleRates, i);
        if (r == 0)
            continue;
        const int d = AsfDeviceIdAt(AContext, static_cast<std::uint16_t>(i + 1));
        const int major = AsfPerSlave(AInfo.MajorVersion, i);
        const bool filter = AsfPerSlave(AInfo.HasFilterDCTimings, i);
        std::int64_t ct0 = 0;
        std::int64_t ct1 = -1; // -1: the rest of the second
        if (AsfIn(d, {100, 106, 160, 253, 254})) {
            ct0 = (d == 253 || d == 254) ? 1000 : 500000;
            const int rate = filter ? FilterDCRate(r) : r;
            ct1 = AsfRound(second / rate) - ct0;
        } else if (AsfIn(d, {101, 150})) {
            if ((major == 3 || major == 4) && filter)
                ct0 = 1000;
            else if (major == 1)
                ct0 = AsfRound(second / (8.0 * r));
            else
                ct0 = AsfRound(second / (16.0 * r));
        } else if (AsfIn(d, {102, 110})) {
            ct0 = AsfRound(second / (8.0 * r));
        } else if (d == 103) {
            ct0 = 1000000;
        } else if (AsfIn(d, {250, 245})) {
            ct0 = 10000000;
        } else if (d == 104) {
            ct0 = major == 2 ? 1000 : AsfRound(second / (16.0 * r));
        } else if (AsfIn(d, {105, 155, 156, 251})) {
            ct0 = AsfRound(second / r);
        } else if (d == 153) {
            ct0 = 1000;
            ct1 = 999999000;
        } else if (AsfIn(d, {108, 112, 113, 152, 157, 158, 161, 166, 167, 169, 226, 227, 252})
                   || AsfInRanges(d, {{229, 236}, {239, 244}, {247, 249}})) {
            ct0 = 1000;
        } else if (AsfIn(d, {162, 165, 168}) || AsfInRanges(d, {{170, 175}})) {
            ct0 = 1000;
            ct1 = 100000;
        } else if (AsfIn(d, {107, 109, 159, 246})) {
            ct0 = AsfRound(second / r);
        } else {
            ct1 = 0;
        }
        if (ct1 < 0)
            ct1 = static_cast<std::int64_t>(second) - ct0;
        result[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(ct0), static_cast<std::uint32_t>(ct1)};
    }
    return result;
}

namespace {

std::int64_t AsfOversampling(std::int64_t ATime, std::int64_t ACT0)
{
    const std::int64_t f = ACT0 > 0 ? AsfRound(1e9 / (8.0 * ACT0)) : 0;
    if (f >= 5000)
        return ATime - 4500 + AsfRound(-0.05 * f - 2500);
    return ATime - 4500 + AsfRound(-0.7 * f + 654);
}

std::int64_t AsfShiftA(std::int64_t ATime, int AMajor, int ARate)
{
    if (AMajor != 1 && AMajor != 2)
        return ATime;
    static const std::pair<int, std::int64_t> shifts[] = {{100, 9120000}, {200, 4460000},   {500, 906500},
                                                          {1000, 692500}, {2000, 426800},   {4000, 226300},
                                                          {5000, 182200}, {10000, 92000},   {20000, 46000}};
    for (const auto& [rate, shift] : shifts)
        if (rate == ARate)
            return ATime - shift;
    return ATime;
}

std::int64_t AsfShiftB(std::int64_t ATime, int AMajor, int ARate)
{
    if (AMajor != 1)
        return ATime;
    static const std::pair<int, std::int64_t> shifts[] = {{100, 8420000}, {200, 4260000},  {500, 949500},
                                                          {1000, 629500}, {2000, 396000},  {4000, 210500},
                                                          {5000, 170000}, {10000, 85000},  {20000, 42000}};
    for (const auto& [rate, shift] : shifts)
        if (rate == ARate)
            ATime -= shift;
    return ATime + 8000;
}

std::int64_t AsfPeriodShift(std::int64_t ATime, std::int64_t ACT0, std::int64_t ACT1)
{
    const std::int64_t f = ACT0 + ACT1 > 0 ? AsfRound(1e9 / static_cast<double>(ACT0 + ACT1)) : 0;
    switch (f) {
    case 10:
        return ATime - 19720000;
    case 20:
        return ATime - 9200000;
    case 25:
    case 50:
        return ATime - 4800000;
    case 80:
        return ATime - 2500000;
    default:
        return ATime;
    }
}

} // namespace

void SetDCSync01(TECX_Context* AContext, const std::vector<TDCCyclTime>& ACycleTimes, bool AActivate,
                 std::int64_t AOffset, std::int64_t& AMaxStartTime, TAdditionalSlaveInfo& AInfo, bool AInSetup,
                 const std::vector<int>& ASampleRates)
{
    AMaxStartTime = 0;
    AInfo.SoftSyncFastStart.StartTime = 0;
    std::int64_t base = 0;
    const bool fast = AInfo.SoftSyncFastStart.Enabled;
    const std::int64_t count = std::min<std::int64_t>(SlaveCount(AContext), AContext->maxslave - 1);
    for (int p = 1; p <= count; ++p) {
        const int index = p - 1;
        const auto position = static_cast<std::uint16_t>(p);
        const int d = AsfDeviceIdAt(AContext, position);
        const TDCCyclTime ct = AsfPerSlave(ACycleTimes, index);
        const std::int64_t ct0 = ct.CyclTime0;
        const std::int64_t ct1 = ct.CyclTime1;
        const int major = AsfPerSlave(AInfo.MajorVersion, index);
        const int rate = AsfPerSlave(ASampleRates, index);

        AsfWriteRegisterValue<std::uint8_t>(AContext, position, 0x0981, 0);
        const std::uint8_t activation = !AActivate ? 0 : AsfIn(d, {103, 245, 250}) ? 3 : 7;
        AsfWriteRegisterValue<std::uint8_t>(AContext, position, 0x0980, 0);

        if (p == AInfo.DCPosition + 1) {
            const std::int64_t t = AsfReadRegister64(AContext, position, 0x0910) + AOffset;
            if (AInSetup)
                base = t;
            else if (fast)
                base = t / 100000000 * 100000000 + 300000000;
            else
                base = t / 1000000000 * 1000000000 + 1000000000;
        }

        std::int64_t s = base;
        if (!AInSetup) {
            if (AsfIn(d, {102, 110})) {
                s = AsfOversampling(base + ct0, ct0);
            } else if (AsfIn(d, {100, 106})) {
                s = base - 2 * (ct0 + ct1) + ((!fast || AInfo.SyncJunctionExternalTiming) ? 2000000000 : 0);
            } else if (AsfIn(d, {101, 150})) {
                if (major == 1 && d == 101)
                    s = AsfShiftA(base + 308 * ct0, major, rate);
                else
                    s = AsfShiftA(base + AsfRound(5.5 * ct0) + 616 * ct0, major, rate) + (d == 150 ? 4400 : 0);
            } else if (d == 104) {
                s = AsfShiftB(base + AsfRound(5.5 * ct0) + 616 * ct0, major, rate);
            } else if (AsfIn(d, {105, 251})) {
                s = base + 2000000000;
            } else if (AsfIn(d, {153, 236})) {
                s = AsfPerSlave(AInfo.AdjustAOStartTime, index) ? base + 2000000000 : base;
            } else if (AsfIn(d, {103, 245, 250})) {
                if (AInfo.SyncExternalGpsWithData)
                    s = base + 1000000000 + ct0;
                else
                    s = fast ? base + ct0 : base + 2000000000 + ct0;
            } else if (AsfIn(d, {234, 244})) {
                s = base + 1000000000;
            }
        }

        core::EventLogDebug(core::eg_ECAT, QStringLiteral("AdditionalSoemFunc/SetDCSync01"),
                            QStringLiteral("Slave addr: %1 T: %2")
                                .arg(AsfHex(AsfConfigAddress(AContext, position), 4), core::EventTimeToStr(s, true)));
        if (AsfIn(d, {100, 106, 160}))
            s = AsfPeriodShift(s, ct0, ct1);
        AMaxStartTime = std::max(AMaxStartTime, s);
        if (fast)
            AInfo.SoftSyncFastStart.StartTime = AMaxStartTime;

        AsfWriteRegisterValue<std::int64_t>(AContext, position, 0x0990, s);
        AsfWriteRegisterValue<std::uint32_t>(AContext, position, 0x09A0, ct.CyclTime0);
        AsfWriteRegisterValue<std::uint32_t>(AContext, position, 0x09A4, ct.CyclTime1);
        AsfWriteRegisterValue<std::uint8_t>(AContext, position, 0x0981, activation);
    }
}

namespace {

struct TAsfTimeRegulation {
    std::uint16_t Position = 0;
    std::uint8_t InternalSub = 8;
    std::uint8_t ExternalSub = 9;
};

TAsfTimeRegulation AsfTimeRegulationDevice(const TECX_Context* AContext, const TAdditionalSlaveInfo& AInfo)
{
    TAsfTimeRegulation device;
    device.Position = static_cast<std::uint16_t>(AInfo.TimeRegulationDevicePosition + 1);
    if (AInfo.TimeRegulationDevicePosition >= 0 && device.Position < AContext->maxslave
        && AsfDeviceIdAt(AContext, device.Position) == 250) {
        device.InternalSub = 10;
        device.ExternalSub = 11;
    }
    return device;
}

std::int64_t AsfReadTime(TECX_Context* AContext, std::uint16_t APosition, std::uint8_t ASubIndex)
{
    std::int64_t value = 0;
    int size = 8;
    SDORead(AContext, APosition, AsfObjTimeRegulation, ASubIndex, false, size, &value, SdoTimeout, true);
    return value;
}

std::uint8_t AsfReadFlag(TECX_Context* AContext, std::uint16_t APosition, std::uint8_t ASubIndex)
{
    std::uint8_t value = 0;
    int size = 1;
    SDORead(AContext, APosition, AsfObjTimeRegulation, ASubIndex, false, size, &value, SdoTimeout, true);
    return value;
}

} // namespace

void WaitForExternalStart(TECX_Context* AContext, TAdditionalSlaveInfo& AInfo)
{
    if (AInfo.TimeRegulationDevicePosition < 0 || !AInfo.SyncJunctionExternalTiming)
        return;
    const TAsfTimeRegulation device = AsfTimeRegulationDevice(AContext, AInfo);
    if (device.Position > SlaveCount(AContext) || !AsfIn(AsfDeviceIdAt(AContext, device.Position), {103, 245, 250}))
        return;
    const std::int64_t t0 = AsfReadTime(AContext, device.Position, device.ExternalSub);
    const std::int64_t start = core::NowMs();
    std::uint8_t status = 0;
    while (true) {
        AsfReadTime(AContext, device.Position, device.ExternalSub);
        const std::uint8_t startFlag = AsfReadFlag(AContext, device.Position, 4);
        status = AsfReadFlag(AContext, device.Position, 2);
        if ((startFlag == 0 && status == 0) || core::NowMs() - start >= 15000)
            break;
        core::SleepMs(0);
    }
    if ((AInfo.UsesFlagsForStart && status == 1) || (!AInfo.UsesFlagsForStart && t0 == 0))
        core::EventLogWarning(core::eg_ECAT, QStringLiteral("AdditionalSoemFunction.ChangeStateToSafeOp"),
                              QStringLiteral("Sync Junction: external time read failed"));
    if (!AInfo.NTP)
        SyncInternalClockToExternal(AContext, AInfo);
}

void SyncInternalClockToExternal(TECX_Context* AContext, TAdditionalSlaveInfo& AInfo)
{
    if (AInfo.TimeRegulationDevicePosition < 0)
        return;
    const TAsfTimeRegulation device = AsfTimeRegulationDevice(AContext, AInfo);
    const QString source = QStringLiteral("AdditionalSoemFunc.SyncInternalClockToExternal");
    auto debug = [&](const QString& AText) { core::EventLogDebug(core::eg_ECAT, source, AText); };
    bool haveOffset = false;
    std::int64_t offset = 0;
    if (AInfo.InternalGPSAbsTime != -1) {
        constexpr double Day2000 = 36526.0; // 2000-01-01 as a date-time
        const std::int64_t elapsed = (PerformanceCounterNs() - AInfo.InternalGpsAbsTimeCounter) / 1000000000;
        const std::int64_t external = AsfRound(((AInfo.InternalGPSAbsTime - Day2000) * 86400.0 + elapsed) * 1e9);
        const std::int64_t internal = AsfReadTime(AContext, device.Position, device.InternalSub);
        if (internal != 0) {
            offset = external - internal;
            haveOffset = true;
        }
    } else {
        for (int n = 1; n <= 5 && !haveOffset; ++n) {
            const std::int64_t e1 = AsfReadTime(AContext, device.Position, device.ExternalSub);
            const std::int64_t i = AsfReadTime(AContext, device.Position, device.InternalSub);
            const std::int64_t e2 = AsfReadTime(AContext, device.Position, device.ExternalSub);
            if (e1 == 0 || i == 0) {
                debug(QStringLiteral("Attempt %1: external/internal time read failed (zero), retrying").arg(n));
                core::SleepMs(10);
                continue;
            }
            if (e2 != e1) {
                debug(QStringLiteral("Attempt %1: IRIG tick crossed during read pair, retrying. External#1:%2External#2:%3")
                          .arg(n)
                          .arg(core::EventTimeToStr(e1, true), core::EventTimeToStr(e2, true)));
                core::SleepMs(10);
                continue;
            }
            const std::int64_t d = e1 - i;
            if (std::llabs(d) <= 100000000) {
                offset = d;
                haveOffset = true;
                break;
            }
            core::SleepMs(20);
            const std::int64_t e1b = AsfReadTime(AContext, device.Position, device.ExternalSub);
            const std::int64_t ib = AsfReadTime(AContext, device.Position, device.InternalSub);
            const std::int64_t e2b = AsfReadTime(AContext, device.Position, device.ExternalSub);
            if (e1b == 0 || ib == 0 || e2b != e1b) {
                core::SleepMs(10);
                continue;
            }
            const std::int64_t d2 = e1b - ib;
            if (std::llabs(d2 - d) <= 1000000) {
                offset = d2;
                haveOffset = true;
                debug(QStringLiteral("Large internal-external offset confirmed by second read pair, applying correction: "
                                     "%1 ns (%2 ms)")
                          .arg(d2)
                          .arg(QString::number(static_cast<double>(d2) / 1e6, 'f', 3)));
                break;
            }
            debug(QStringLiteral("Attempt %1: large offset not reproducible (phantom from register race), retrying. "
                                 "First: %2 ns, second: %3 ns")
                      .arg(n)
                      .arg(d)
                      .arg(d2));
        }
    }
    if (!haveOffset) {
        core::EventLogWarning(core::eg_ECAT, source, QStringLiteral("No validated external/internal time pair - DC offset NOT written"));
        return;
    }
    const std::int64_t current = AsfReadRegister64(AContext, device.Position, 0x0920);
    AsfWriteRegisterValue<std::int64_t>(AContext, device.Position, 0x0920, current + offset);
}

void AlignSystemTimeOffsets(TECX_Context* AContext, TAdditionalSlaveInfo& AInfo)
{
    const std::int64_t count = std::min<std::int64_t>(SlaveCount(AContext), AContext->maxslave - 1);
    const auto reference = static_cast<std::uint16_t>(AInfo.DCPosition + 1);
    if (reference < 1 || reference > count)
        return;
    const std::int64_t tref = AsfReadRegister64(AContext, reference, 0x0910);
    const std::int64_t c0 = PerformanceCounterNs();
    for (std::int64_t p = AInfo.DCPosition + 2; p <= count; ++p) {
        const auto position = static_cast<std::uint16_t>(p);
        const std::int64_t ti = AsfReadRegister64(AContext, position, 0x0910);
        const std::int64_t c1 = PerformanceCounterNs();
        const std::int64_t o = AsfReadRegister64(AContext, position, 0x0920);
        AsfWriteRegisterValue<std::int64_t>(AContext, position, 0x0920, o + (tref - ti) + (c1 - c0));
    }
}

void ResetTimeRegulationFilters(TECX_Context* AContext, TAdditionalSlaveInfo& AInfo)
{
    if (AInfo.TimeRegulationDevicePosition < 0)
        return;
    const auto position = static_cast<std::uint16_t>(AInfo.TimeRegulationDevicePosition + 1);
    const std::uint16_t speed = (AInfo.NTP && AInfo.JBMode == 24) ? 0x2500 : 0x2000;
    AsfWriteRegisterValue<std::uint16_t>(AContext, position, 0x0930, speed);
    AsfWriteRegisterValue<std::uint8_t>(AContext, position, 0x0934, 0);
    AsfWriteRegisterValue<std::uint8_t>(AContext, position, 0x0935, 0);
}

} // namespace velmora::ethercat
