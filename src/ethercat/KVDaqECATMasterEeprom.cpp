// The slave information EEPROM of the maker's modules: bulk and word access, the vendor words
// (channel count, sub type, flags, demo flag, logical id, serial number), the ESI image write, and
// the serial numbers and flags kept in the object dictionary.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::ethercat {

// Reads and writes the slave information EEPROM word by word through the EtherCAT master context,
// and holds device facts either there or in the slave's object dictionary. Bulk transfers split a
// buffer into 32-bit steps, and file images go through the same path after a short one has been
// merged with the content read back. Small helpers turn a zero-based slave index into the
// one-based bus position and report unanswered reads, and the vendor word methods build on them.
// Those methods sit at word 0x200 and above, just past the 1024-byte image. All of it shares the
// one ecx_context, so the slaves must have been detected first.
const std::array<TEEPROMSegment, 4> EEPROMProtectedSegments = {{
    {0x200, "channel number"},
    {0x202, "device subtype"},
    {0x204, "device flags"},
    {0x206, "device demo flag"},
}};

namespace {

constexpr int EceEepromTimeout = 500000; // µs
// These are word addresses, not byte addresses: word 0x200 is byte 1024, the first byte after the
// image that WriteEEPROMComplete writes.
constexpr std::uint16_t EceWordChannels = 0x200;
constexpr std::uint16_t EceWordSubType = 0x202;
constexpr std::uint16_t EceWordFlags = 0x204;
constexpr std::uint16_t EceWordDemo = 0x206;
constexpr std::uint16_t EceWordLogicalId = 0x208;
// The serial number takes four consecutive words, 0x210 to 0x213, and the ordinal number follows
// directly at 0x214, so neither can grow without moving the other.
constexpr std::uint16_t EceWordSerial = 0x210;
constexpr std::uint16_t EceWordOrdinal = 0x214;
// The demo word counts as set only when it holds exactly this value; any other content, 0xFFFF
// included, reads as no demo device.
constexpr std::uint16_t EceDemoMark = 100;

QString EceSource(const char* AMethod) { return QStringLiteral("TEthercatMaster.") + QString::fromLatin1(AMethod); }

// Bulk access moves two words at a time, so the start must be an even word address and the length
// a multiple of four bytes. Address 0 with 1024 bytes passes, while 1022 bytes or address 1 throws
// before anything is transferred.
void EceCheckAlignment(std::uint16_t AAddr, std::uint16_t ADataLength)
{
    if ((AAddr & 1) != 0 || (ADataLength % 4) != 0)
        throw core::EAssertionFailed(QStringLiteral("Assertion failure (KVDaqECATMasterModule)"));
}

} // namespace

// ---- primitive access ----------------------------------------------------------------------------

namespace {

bool EceWriteWord(TECX_Context* AContext, int ASlaveNo, std::uint16_t AAddr, std::uint16_t AWord)
{
    // Bus positions count from 1 while slave indexes count from 0, hence the + 1. A working
    // counter above zero means that the slave took the word.
    return ecx_writeeeprom(AContext, static_cast<std::uint16_t>(ASlaveNo + 1), AAddr, AWord, EceEepromTimeout) > 0;
}

// Reading is split in two: the first call starts the EEPROM read and the second waits for the
// data. The returned value alone cannot show a failure, because 0 is valid content, so the
// separate answered flag decides the result.
bool EceRead32(TECX_Context* AContext, int ASlaveNo, std::uint16_t AAddr, std::uint32_t& AValue)
{
    const auto slave = static_cast<std::uint16_t>(ASlaveNo + 1);
    ecx_readeeprom1(AContext, slave, AAddr);
    std::uint8_t answered = 0;
    AValue = ecx_readeeprom2(AContext, slave, EceEepromTimeout, &answered);
    return answered != 0;
}

// One word; an unanswered read logs a warning naming the word and gives false.
bool EceReadWord(TECX_Context* AContext, int ASlaveNo, std::uint16_t AAddr, const char* AMethod, std::uint16_t& AWord)
{
    std::uint32_t value = 0;
    if (!EceRead32(AContext, ASlaveNo, AAddr, value)) {
        // The output is cleared on failure so that callers that ignore the result, such as
        // ReadEEPROMChNum, still return a defined 0.
        AWord = 0;
        core::EventLogWarning(core::eg_ECAT, EceSource(AMethod),
                              QStringLiteral("Slave Idx: %1 EEPROM word 0x%2 not answered")
                                  .arg(ASlaveNo)
                                  .arg(QString::number(AAddr, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        return false;
    }
    // The controller delivers two words per read; the addressed word is the low half. A read at
    // 0x200 that gives 0x00050008 yields 0x0008, and 0x0005 belongs to word 0x201.
    AWord = static_cast<std::uint16_t>(value & 0xFFFF);
    return true;
}

// Only logs and does not hold back the write. It stops at the first segment that matches, so one
// call gives at most one warning.
void EceCheckAndReportEEPROMOverwrite(std::uint16_t AAddr, std::uint16_t ADataLength)
{
    for (const TEEPROMSegment& segment : EEPROMProtectedSegments) {
        const int byteAddress = 2 * segment.StartAddr;
        if (byteAddress >= AAddr && byteAddress <= AAddr + ADataLength - 1) {
            core::EventLogWarning(core::eg_ECAT, QStringLiteral("CheckAndReportEEPROMOverwrite"),
                                  QStringLiteral("WARNING: ESI file overwrites %1 Address:%2 Datalength:%3!")
                                      .arg(QString::fromLatin1(segment.Name))
                                      .arg(AAddr)
                                      .arg(ADataLength));
            return;
        }
    }
}

} // namespace

// Writes the buffer as little-endian words, two per step, and returns false at the first step in
// which a word was refused. Words written before that stay in the EEPROM, so a failed call can
// leave a mix of old and new content. A length of 0 writes nothing and returns true. The action
// callback is accepted but not used.
bool TEthercatMaster::WriteEEPROM(const void* AData, std::uint16_t ADataLength, std::uint16_t AAddr, int ASlaveNo,
                                  const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus, const TKVDaqFWUpdaterActionEvent&)
{
    FSleepMs(10);
    EceCheckAlignment(AAddr, ADataLength);
    EceCheckAndReportEEPROMOverwrite(AAddr, ADataLength);
    const auto* bytes = static_cast<const std::uint8_t*>(AData);
    const int steps = ADataLength / 4;
    std::uint16_t addr = AAddr;
    for (int i = 1; i <= steps; ++i) {
        // Progress is reported before the step is written, so 100 percent appears ahead of the
        // last two words and is no proof of success. With 1024 bytes there are 256 steps: step 64
        // reports 25 and step 256 reports 100.
        if (AOnUpdateStatus)
            AOnUpdateStatus(this, FWStatusEEPROM, static_cast<int>(std::lround(100.0 * i / steps)));
        // The bytes are combined by hand, low byte first, so the buffer needs no alignment: bytes
        // 0x34 0x12 become the word 0x1234.
        const auto low = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
        const auto high = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
        const bool first = EceWriteWord(&ecx_context, ASlaveNo, addr, low);
        // A pause of 10 ms follows each single word, which adds up to about five seconds for the
        // 512 words of a full image. Callers should expect this to block.
        FSleepMs(10);
        const bool second = EceWriteWord(&ecx_context, ASlaveNo, static_cast<std::uint16_t>(addr + 1), high);
        FSleepMs(10);
        if (!first || !second)
            return false;
        bytes += 4;
        // Four bytes are two words, so the word address grows by 2 while the byte pointer grows by
        // 4.
        addr = static_cast<std::uint16_t>(addr + 2);
    }
    return true;
}

bool TEthercatMaster::WriteEEPROM(const void* AData, std::uint16_t ADataLength, std::uint16_t AAddr, const TSlave& ASlave,
                                  const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus, const TKVDaqFWUpdaterActionEvent& AOnUpdateAction)
{
    return WriteEEPROM(AData, ADataLength, AAddr, ASlave.Index, AOnUpdateStatus, AOnUpdateAction);
}

// Fills the caller's buffer two words at a time and stops at the first unanswered read. The buffer
// then holds the part read so far, so its content may be used only when the result is true.
bool TEthercatMaster::ReadEEPROM(void* AData, std::uint16_t ADataLength, std::uint16_t AAddr, const TSlave& ASlave)
{
    FSleepMs(10);
    EceCheckAlignment(AAddr, ADataLength);
    auto* bytes = static_cast<std::uint8_t*>(AData);
    std::uint16_t addr = AAddr;
    for (int i = 0; i < ADataLength / 4; ++i) {
        std::uint32_t value = 0;
        if (!EceRead32(&ecx_context, ASlave.Index, addr, value))
            return false;
        std::memcpy(bytes, &value, 4); // this machine is little-endian
        bytes += 4;
        addr = static_cast<std::uint16_t>(addr + 2);
    }
    return true;
}

bool TEthercatMaster::WriteEEPROMComplete(const TSlave& ASlave, const std::uint8_t* AEEPROM, const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus,
                                          const TKVDaqFWUpdaterActionEvent& AOnUpdateAction)
{
    // 1024 bytes starting at word 0 cover words 0 to 0x1FF, so the vendor words from 0x200 on keep
    // their values. The caller's buffer must hold at least 1024 bytes, as no size is passed.
    return WriteEEPROM(AEEPROM, 1024, 0, ASlave, AOnUpdateStatus, AOnUpdateAction);
}

TEEPROM TEthercatMaster::ReadEEPROMComplete(const TSlave& ASlave)
{
    // The data is read into a local buffer and copied only after a complete read. On failure the
    // caller therefore gets all zeros and not a half-filled image, but no other sign that the read
    // failed.
    std::array<std::uint8_t, 1024> whole{};
    TEEPROM result{};
    if (ReadEEPROM(whole.data(), 1024, 0, ASlave))
        std::memcpy(result.data(), whole.data(), result.size());
    return result;
}

// Picks one of two ways by file size: a file of 1024 bytes or more is written directly, a shorter
// one is first laid over the current content. A file that cannot be opened or is empty is logged
// and refused before the EEPROM is touched.
bool TEthercatMaster::WriteEEPROMFile(const TSlave& ASlave, const QString& AFullFileName, const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus,
                                      const TKVDaqFWUpdaterActionEvent& AOnUpdateAction)
{
    QFile file(AFullFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        core::EventLogWarning(core::eg_ECAT, EceSource("WriteEEPROMFile"),
                              QStringLiteral("Exception: Cannot open file \"%1\". %2").arg(AFullFileName, file.errorString()));
        return false;
    }
    const QByteArray image = file.readAll();
    if (image.isEmpty()) {
        core::EventLogWarning(core::eg_ECAT, EceSource("WriteEEPROMFile"),
                              QStringLiteral("ESI file \"%1\" is empty").arg(AFullFileName));
        return false;
    }
    // Only the first 1024 bytes of a longer file are written; the rest is ignored.
    if (image.size() >= 1024)
        return WriteEEPROMComplete(ASlave, reinterpret_cast<const std::uint8_t*>(image.constData()), AOnUpdateStatus,
                                   AOnUpdateAction);
    // A slave-information image shorter than the EEPROM goes over what the EEPROM holds: the words
    // beyond it stay as they are, the last partial double word is completed from the EEPROM.
    std::array<std::uint8_t, 1024> held{};
    if (!ReadEEPROM(held.data(), 1024, 0, ASlave)) {
        core::EventLogWarning(core::eg_ECAT, EceSource("WriteEEPROMFile"),
                              QStringLiteral("ESI file \"%1\" has %2 bytes: the EEPROM beyond it could not be read, "
                                             "nothing is written")
                                  .arg(AFullFileName)
                                  .arg(image.size()));
        return false;
    }
    std::memcpy(held.data(), image.constData(), static_cast<std::size_t>(image.size()));
    // Rounds the length up to whole double words, as the alignment check demands. An image of 1001
    // bytes gives (1001 + 3) / 4 * 4 = 1004, and the last three bytes are those read from the
    // EEPROM, so they are written back unchanged.
    const auto length = static_cast<std::uint16_t>((image.size() + 3) / 4 * 4);
    return WriteEEPROM(held.data(), length, 0, ASlave, AOnUpdateStatus, AOnUpdateAction);
}

// Writes nothing and returns 29 in every case, so callers must treat it as a refusal.
int TEthercatMaster::WriteEEPROMStruc(TSlave& ASlave)
{
    core::EventLogWarning(core::eg_ECAT, EceSource("WriteEEPROMStruc"),
                          QStringLiteral("Slave Idx: %1 EEPROM words 0-1 hold the controller's CRC-guarded configuration area; "
                                         "the record is not written")
                              .arg(ASlave.Index));
    return 29;
}

// Accepts the first four bytes only if their key matches EEPROMRecordKey. It returns 0 on success
// and 13 for both a failed read and a foreign key; in those cases the slave's cached record is
// reset so that no stale data remains.
int TEthercatMaster::ReadEEPROMStruc(TSlave& ASlave)
{
    TEEPROMStruct record;
    if (ReadEEPROM(&record, 4, 0, ASlave) && record.Key == EEPROMRecordKey) {
        ASlave.EEPROMData = record;
        return 0;
    }
    ASlave.EEPROMData = {};
    return 13;
}

// ---- vendor words ----------------------------------------------------------------------------------

bool TEthercatMaster::WriteEEPROMChNum(const TSlave& ASlave, std::uint16_t ANumOfCh)
{
    return EceWriteWord(&ecx_context, ASlave.Index, EceWordChannels, ANumOfCh);
}

int TEthercatMaster::ReadEEPROMChNum(const TSlave& ASlave)
{
    std::uint16_t word = 0;
    // The result is ignored on purpose of the signature: an unanswered read gives 0 channels.
    // Unlike the sub type and the logical id, a word of 0xFFFF is passed on as 65535.
    EceReadWord(&ecx_context, ASlave.Index, EceWordChannels, "ReadEEPROMChNum", word);
    return word;
}

bool TEthercatMaster::WriteEEPROMDeviceSubType(int ASlaveNo, std::uint16_t ADeviceSubType)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    // The argument is a position in FDetectedSlaves, and the slave's own Index is what addresses
    // the bus. The range check above protects the list access.
    return EceWriteWord(&ecx_context, FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->Index, EceWordSubType, ADeviceSubType);
}

std::uint16_t TEthercatMaster::ReadEEPROMDeviceSubType(int ASlaveNo)
{
    std::uint16_t word = 0;
    // 0xFFFF is treated as not set and mapped to 0, the same result as for an unanswered read, so
    // 0 means that no sub type is known.
    if (!EceReadWord(&ecx_context, ASlaveNo, EceWordSubType, "ReadEEPROMDeviceSubType", word) || word == 0xFFFF)
        return 0;
    return word;
}

// Packs the flags into one word and the demo mark into another. Warranty and rugged have no bit
// here. Both writes are attempted even if the first fails, and the result is true only when both
// succeed.
bool TEthercatMaster::WriteEEPROMDeviceFlags(const TSlave& ASlave, const TDeviceFlags& AFlags)
{
    std::uint16_t word = 0;
    // The polarity of the isolation bit depends on the slave id. For an isolated device the bit is
    // 1 normally and 0 where IsolatedFlagActiveLow holds; the reader undoes this with the same
    // comparison.
    word |= (AFlags.IsIsolated != IsolatedFlagActiveLow(static_cast<int>(ASlave.SlaveId))) ? 0x01 : 0;
    // The remaining bits are inverted: a clear bit means that the feature is present. An isolated,
    // fanless device with normal isolation polarity and no other feature gives 0x7D, where only
    // bit 1 is clear. Reader and writer must change together.
    word |= AFlags.IsFanless ? 0 : 0x02;
    word |= AFlags.IsWaterproof ? 0 : 0x04;
    word |= AFlags.IsEtherCAT ? 0 : 0x08;
    word |= AFlags.IsMini ? 0 : 0x10;
    word |= AFlags.HasGPS ? 0 : 0x20;
    word |= AFlags.ExternalPPS ? 0 : 0x40;
    const bool flags = EceWriteWord(&ecx_context, ASlave.Index, EceWordFlags, word);
    const bool demo = EceWriteWord(&ecx_context, ASlave.Index, EceWordDemo, AFlags.IsDemo ? EceDemoMark : 0);
    return flags && demo;
}

TDeviceFlags TEthercatMaster::ReadEEPROMDeviceFlags(const TSlave& ASlave)
{
    TDeviceFlags flags;
    // These two flags are not stored in the EEPROM words, so they are carried over from the
    // slave's known flags; otherwise a read would lose them.
    flags.HasExtendedWarranty = ASlave.DeviceFlags.HasExtendedWarranty;
    flags.IsRugged = ASlave.DeviceFlags.IsRugged;
    std::uint16_t word = 0;
    // If the flags word is not answered, the bits are not decoded and the fields keep their
    // default values. Decoding a 0 would instead switch on each of the inverted features.
    if (EceReadWord(&ecx_context, ASlave.Index, EceWordFlags, "ReadEEPROMDeviceFlags", word)) {
        flags.IsIsolated = ((word & 0x01) != 0) != IsolatedFlagActiveLow(static_cast<int>(ASlave.SlaveId));
        flags.IsFanless = (word & 0x02) == 0;
        flags.IsWaterproof = (word & 0x04) == 0;
        flags.IsEtherCAT = (word & 0x08) == 0;
        flags.IsMini = (word & 0x10) == 0;
        flags.HasGPS = (word & 0x20) == 0;
        flags.ExternalPPS = (word & 0x40) == 0;
    }
    std::uint16_t demo = 0;
    if (EceReadWord(&ecx_context, ASlave.Index, EceWordDemo, "ReadEEPROMDeviceFlags", demo))
        flags.IsDemo = demo == EceDemoMark;
    return flags;
}

bool TEthercatMaster::WriteEEPROMDeviceLogicalID(int ASlaveNo, std::uint16_t ALogicalID)
{
    // Reads first and skips the write when the id already reads back equal.
    if (ReadEEPROMDeviceLogicalID(ASlaveNo) == ALogicalID)
        return true;
    return EceWriteWord(&ecx_context, ASlaveNo, EceWordLogicalId, ALogicalID);
}

std::uint16_t TEthercatMaster::ReadEEPROMDeviceLogicalID(int ASlaveNo)
{
    std::uint16_t word = 0;
    // As with the sub type, 0xFFFF and an unanswered read both give 0, so 0 stands for no logical
    // id.
    if (!EceReadWord(&ecx_context, ASlaveNo, EceWordLogicalId, "ReadEEPROMDeviceLogicalID", word) || word == 0xFFFF)
        return 0;
    return word;
}

bool TEthercatMaster::WriteEEPROMSerialNumber(int ASlaveNo, int, std::uint64_t ASerialNumber, int AOrdinalNumber)
{
    // The ordinal has to fit in one word. The check comes before the first write, so a bad value
    // leaves the stored serial number untouched.
    if (AOrdinalNumber < 0 || AOrdinalNumber > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Range check error"));
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        // The most significant word goes first: 0x1122334455667788 puts 0x1122 at word 0x210 and
        // 0x7788 at 0x213. ReadEEPROMSerialNumber relies on this order.
        const auto word = static_cast<std::uint16_t>(ASerialNumber >> (48 - 16 * i));
        // The write stands left of the && so that it runs even after an earlier word has failed;
        // swapping the operands would skip the remaining words.
        all = EceWriteWord(&ecx_context, ASlaveNo, static_cast<std::uint16_t>(EceWordSerial + i), word) && all;
    }
    all = EceWriteWord(&ecx_context, ASlaveNo, EceWordOrdinal, static_cast<std::uint16_t>(AOrdinalNumber)) && all;
    return all;
}

// Rebuilds the number by shifting in one word at a time, highest first. If any of the five words
// is not answered, both the result and AIndex are 0, so a partial number is not returned.
std::uint64_t TEthercatMaster::ReadEEPROMSerialNumber(int ASlaveNo, std::uint16_t& AIndex)
{
    std::uint64_t serial = 0;
    AIndex = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint16_t word = 0;
        if (!EceReadWord(&ecx_context, ASlaveNo, static_cast<std::uint16_t>(EceWordSerial + i), "ReadEEPROMSerialNumber", word))
            return 0;
        serial = (serial << 16) | word;
    }
    std::uint16_t ordinal = 0;
    if (!EceReadWord(&ecx_context, ASlaveNo, EceWordOrdinal, "ReadEEPROMSerialNumber", ordinal))
        return 0;
    AIndex = ordinal;
    return serial;
}

// Device ids 208 and 209 keep the number in the EEPROM together with its ordinal; the others take
// it through the object dictionary, where AIndex is not passed on.
void TEthercatMaster::WriteSerialNumber(int ASlaveNo, int ASlaveID, std::uint64_t ASerialNumber, int AIndex)
{
    if (ASlaveID == 208 || ASlaveID == 209)
        WriteEEPROMSerialNumber(ASlaveNo, ASlaveID, ASerialNumber, AIndex);
    else
        WriteSDOSerialNumber(&ecx_context, ASlaveNo, ASlaveID, ASerialNumber);
}

// ---- object-dictionary items -----------------------------------------------------------------------

bool TEthercatMaster::SupportsSystemSerialNumber(int ADeviceID)
{
    return ADeviceID == 4 || ADeviceID == 7 || ADeviceID == 200 || ADeviceID == 202 || ADeviceID == 245 || ADeviceID == 250;
}

namespace {

// Checks the bounds before indexing and throws ERangeError for a negative or too large number. The
// reference refers to the list's own slave object and lasts only as long as that object.
const TSlave& EceDetectedSlave(const TSlaveList& AList, int ASlaveNo)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(AList.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    return *AList[static_cast<std::size_t>(ASlaveNo)];
}

} // namespace

void TEthercatMaster::WriteSystemSerialNumber(int ASlaveNo, std::uint64_t ASerialNumber)
{
    // Devices outside the supported ids are left alone without an error, but an index outside the
    // list throws.
    if (!SupportsSystemSerialNumber(static_cast<int>(EceDetectedSlave(FDetectedSlaves, ASlaveNo).SlaveId)))
        return;
    SDOWrite(&ecx_context, static_cast<std::uint16_t>(ASlaveNo + 1), 0x8000, 8, false, 8, &ASerialNumber, SdoTimeout, true);
}

// Gives the number as upper-case hexadecimal, or an empty string when the device does not support
// it or the upload fails.
QString TEthercatMaster::ReadSystemSerialNumber(int ASlaveNo)
{
    if (!SupportsSystemSerialNumber(static_cast<int>(EceDetectedSlave(FDetectedSlaves, ASlaveNo).SlaveId)))
        return {};
    std::uint64_t serial = 0;
    int size = 8;
    if (SDORead(&ecx_context, static_cast<std::uint16_t>(ASlaveNo + 1), 0x8000, 8, false, size, &serial, SdoTimeout, true) <= 0)
        return {};
    // Only the low half is padded to eight digits, since its leading zeros carry place value.
    // 0x0000001200000ABC becomes 12 followed by 00000ABC; a high half of zero still contributes
    // one leading 0.
    return QString::number(static_cast<std::uint32_t>(serial >> 32), 16).toUpper()
           + QString::number(static_cast<std::uint32_t>(serial), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

namespace {

// The calibration-info word 0x8000:7; 0 when the slave has none or the upload fails.
std::uint16_t EceCalibrationInfo(TECX_Context* AContext, const TSlave& ASlave)
{
    if (!ASlave.SupportsCalibrationInfo)
        return 0;
    std::uint16_t word = 0;
    int size = 2;
    if (SDORead(AContext, static_cast<std::uint16_t>(ASlave.Index + 1), 0x8000, 7, false, size, &word, SdoTimeout, true) <= 0)
        return 0;
    return word;
}

} // namespace

// Changes bit 0 of the calibration word by reading it, altering the bit and writing it back,
// because the other bits share the same entry. 0x0006 becomes 0x0007 when the warranty is set and
// goes back to 0x0006 when it is cleared. Slaves without calibration info are skipped.
void TEthercatMaster::SetExtendedWarranty(int ASlaveNo, bool AHasExtendedWarranty)
{
    const TSlave& slave = EceDetectedSlave(FDetectedSlaves, ASlaveNo);
    if (!slave.SupportsCalibrationInfo)
        return;
    std::uint16_t word = EceCalibrationInfo(&ecx_context, slave);
    word = AHasExtendedWarranty ? static_cast<std::uint16_t>(word | 1) : static_cast<std::uint16_t>(word & ~1);
    SDOWrite(&ecx_context, static_cast<std::uint16_t>(ASlaveNo + 1), 0x8000, 7, false, 2, &word, SdoTimeout, true);
}

void TEthercatMaster::WriteSDODeviceFlags(const TSlave& ASlave, const TDeviceFlags& ADeviceFlags)
{
    // Of all the flags only the extended warranty is sent here; the EEPROM flags need
    // WriteEEPROMDeviceFlags.
    SetExtendedWarranty(ASlave.Index, ADeviceFlags.HasExtendedWarranty);
}

void TEthercatMaster::ReadSDODeviceFlags(const TSlave& ASlave, TDeviceFlags& ADeviceFlags)
{
    // Only this one field is changed, so the caller can fill in the others beforehand. A slave
    // without the entry, or a failed upload, reads as no warranty.
    ADeviceFlags.HasExtendedWarranty = (EceCalibrationInfo(&ecx_context, ASlave) & 1) != 0;
}

} // namespace velmora::ethercat
