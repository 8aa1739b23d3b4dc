// The descriptor memory module: record reads with their defaults and repairs, record writes, the
// copies kept after a connect and the device-kind questions answered from them.
#include "devices/KVDadezMemoryModule.h"

#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezFx2Module.h"
#include "devices/KVDaqConst.h"
#include "devices/SerialNumberUtils.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace velmora::devices {

namespace {

using TMemoryLock = std::lock_guard<std::mutex>;

// Device ids with the rack, fanless and isolation questions, and those that keep module and CAN
// switches in their property word.
bool IsRackFamily(std::int32_t AId)
{
    return AId == 4 || AId == 7 || AId == 8 || AId == 102 || AId == 110 || AId == 200 || AId == 202;
}

bool IsModularFamily(std::int32_t AId)
{
    return AId == 4 || AId == 7 || AId == 102 || AId == 110 || AId == 200 || AId == 202;
}

bool IsADC4Device(std::int32_t AId) { return AId == 4 || AId == 102 || AId == 200; }
bool IsADC7Device(std::int32_t AId) { return AId == 7 || AId == 110 || AId == 202; }

bool HasCustomKey(const TRUVARED_CustomDescription& ADesc) { return ADesc.Key == CustomDescriptionKey; }

bool PropBit(const TRUVARED_CustomDescription& ADesc, std::uint32_t ABit)
{
    return HasCustomKey(ADesc) && (ADesc.CustomValue1 & ABit) != 0;
}

void SetPropBit(TRUVARED_CustomDescription& ADesc, std::uint32_t ABit, bool AValue)
{
    ADesc.CustomValue1 = AValue ? (ADesc.CustomValue1 | ABit) : (ADesc.CustomValue1 & ~ABit);
}

bool OptBit(const TRUVARED_CustomDescription& ADesc, std::uint32_t ABit)
{
    return HasCustomKey(ADesc) && (ADesc.CustomValue3 & ABit) != 0;
}

void SetOptBit(TRUVARED_CustomDescription& ADesc, std::uint32_t ABit, bool AValue)
{
    ADesc.CustomValue3 = AValue ? (ADesc.CustomValue3 | ABit) : (ADesc.CustomValue3 & ~ABit);
}

// A count stored as count + 1 in one byte of the property word; 0 means "not stored".
std::uint8_t GetCount(const TRUVARED_CustomDescription& ADesc, int AShift)
{
    if (!HasCustomKey(ADesc))
        return 255;
    const std::uint32_t stored = (ADesc.CustomValue1 >> AShift) & 0xFFu;
    return stored == 0 ? 255 : static_cast<std::uint8_t>(stored - 1);
}

void SetCount(TRUVARED_CustomDescription& ADesc, int AShift, std::uint8_t AValue)
{
    // 255 wraps to 0, "not stored".
    const std::uint32_t stored = (static_cast<std::uint32_t>(AValue) + 1) & 0xFFu;
    ADesc.CustomValue1 = (ADesc.CustomValue1 & ~(0xFFu << AShift)) | (stored << AShift);
}

bool IsVCXOInBounds(std::uint16_t AValue) { return AValue >= 3000 && AValue <= 13000; }

bool IsZeroOrNaN(float AValue) { return std::isnan(AValue) || std::fabs(AValue) <= 1e-12; }

template <typename TRecord>
std::vector<std::uint8_t> EncodeToBytes(const TRecord& ARecord)
{
    std::vector<std::uint8_t> bytes(TRecord::Size, 0);
    ARecord.Encode(bytes.data());
    return bytes;
}

core::TDateTime DateOrZero(int AYear, int AMonth, int ADay)
{
    core::TDateTime value = 0;
    return core::TryEncodeDate(AYear, AMonth, ADay, value) ? value : 0.0;
}

const QString ADC2Source = QStringLiteral("TKVDadezMemoryModule.GetDescADC2");
const QString ADC4Source = QStringLiteral("TKVDadezMemoryModule.GetDescADC4");
const QString ADC7Source = QStringLiteral("TKVDadezMemoryModule.GetDescADC7");
const QString VCXOMessage = QStringLiteral("VCXO is out of bounds");

} // namespace

TKVDadezMemoryModule::TKVDadezMemoryModule() = default;

TKVDadezMemoryModule::~TKVDadezMemoryModule() = default;

// ---------------------------------------------------------------------------------------------
// Memory access

bool TKVDadezMemoryModule::UsesFpgaEeprom() const
{
    const std::int32_t id = DeviceID();
    return id == 102 || id == 110;
}

std::int32_t TKVDadezMemoryModule::ReadDescriptorMemory(std::uint16_t AAddress, std::uint32_t ASize, std::uint8_t* AData)
{
    if (UsesFpgaEeprom())
        return FFpgaModule ? FFpgaModule->EEPROMRead(AAddress, ASize, AData) : DaqResultNoTransport;
    return FFx2Module ? FFx2Module->EEPROMRead(AAddress, ASize, AData) : DaqResultNoTransport;
}

std::int32_t TKVDadezMemoryModule::WriteDescriptorMemory(std::uint16_t AAddress, const std::uint8_t* AData,
                                                         std::uint32_t ADataSize)
{
    if (!UsesFpgaEeprom())
        return FFx2Module ? FFx2Module->EEPROMWrite(AAddress, AData, ADataSize) : DaqResultNoTransport;
    if (!FFpgaModule)
        return DaqResultNoTransport;
    if (ADataSize % 4 == 0)
        return FFpgaModule->EEPROMWrite(AAddress, AData, ADataSize);
    // The FPGA writes whole 4-byte words and refuses other sizes outright (the 215-byte ADC7
    // offsets of an EtherCAT slave would stop with an assertion): the last word is completed
    // with the bytes the memory already holds, so nothing beyond the record changes.
    const std::uint32_t fullSize = (ADataSize + 3) / 4 * 4;
    std::vector<std::uint8_t> buffer(fullSize, 0);
    std::memcpy(buffer.data(), AData, ADataSize);
    std::array<std::uint8_t, 4> lastWord{};
    const std::uint32_t lastWordOffset = fullSize - 4;
    const std::int32_t readResult =
        FFpgaModule->EEPROMRead(static_cast<std::uint16_t>(AAddress + lastWordOffset), 4, lastWord.data());
    if (readResult != DaqResultOk)
        return readResult;
    for (std::uint32_t i = ADataSize; i < fullSize; ++i)
        buffer[i] = lastWord[i - lastWordOffset];
    return FFpgaModule->EEPROMWrite(AAddress, buffer.data(), fullSize);
}

// ---------------------------------------------------------------------------------------------
// Reading records

// Reads one record; the bytes stay 0 where the read failed.
template <typename TRecord>
std::int32_t TKVDadezMemoryModule::ReadRecord(std::uint16_t AAddress, TRecord& ARecord)
{
    std::vector<std::uint8_t> bytes(TRecord::Size, 0);
    const std::int32_t result = ReadDescriptorMemory(AAddress, TRecord::Size, bytes.data());
    ARecord = TRecord::Decode(bytes.data());
    return result;
}

template <typename TRecord>
std::int32_t TKVDadezMemoryModule::WriteRecord(std::uint16_t AAddress, const TRecord& ARecord)
{
    const std::vector<std::uint8_t> bytes = EncodeToBytes(ARecord);
    return WriteDescriptorMemory(AAddress, bytes.data(), TRecord::Size);
}

template <typename TRecord>
std::int32_t TKVDadezMemoryModule::WriteRecordAndKeep(std::uint16_t AAddress, const TRecord& ARecord, TRecord& ACopy)
{
    const std::int32_t result = WriteRecord(AAddress, ARecord);
    TMemoryLock lock(FCopyLock);
    ACopy = ARecord;
    return result;
}

std::int32_t TKVDadezMemoryModule::GetDescription(TRUVARED_Description& ADesc)
{
    return ReadRecord(DescriptionAddress, ADesc);
}

std::int32_t TKVDadezMemoryModule::GetDescriptionEx(TRUVARED_DescriptionEx& ADesc)
{
    const std::int32_t result = ReadRecord(DescriptionExAddress, ADesc);
    if (result != DaqResultOk || ADesc.Key != DescriptionExKey || ADesc.Version != 1)
        ADesc = TRUVARED_DescriptionEx{};
    return result;
}

std::int32_t TKVDadezMemoryModule::GetCustomDescription(TRUVARED_CustomDescription& ACustomDesc)
{
    const std::int32_t result = ReadRecord(CustomDescriptionAddress, ACustomDesc);
    if (result != DaqResultOk || ACustomDesc.Key != CustomDescriptionKey || ACustomDesc.Version != 1)
        ACustomDesc = TRUVARED_CustomDescription{};
    return result;
}

std::int32_t TKVDadezMemoryModule::GetCustomDeviceName(TRUVARED_CustomDeviceName& ACustomName)
{
    const std::int32_t result = ReadRecord(CustomDeviceNameAddress, ACustomName);
    if (result != DaqResultOk || ACustomName.Key != CustomDeviceNameKey) {
        ACustomName.Key = 0;
        for (int i = 0; i < 4; ++i)
            ACustomName.CustomName[i] = 0;
    }
    return result;
}

std::int32_t TKVDadezMemoryModule::GetGroupDescription(TRUVARED_GroupDescription& AGroupDesc)
{
    const std::int32_t result = ReadRecord(GroupDescriptionAddress, AGroupDesc);
    if (result != DaqResultOk || AGroupDesc.Key != GroupDescriptionKey)
        AGroupDesc = TRUVARED_GroupDescription{};
    return result;
}

std::int32_t TKVDadezMemoryModule::GetGroupDescriptionEx(TRUVARED_GroupDescriptionEx& ADesc)
{
    const std::int32_t result = ReadRecord(GroupDescriptionExAddress, ADesc);
    if (result != DaqResultOk || ADesc.Key != GroupDescriptionExKey)
        ADesc = TRUVARED_GroupDescriptionEx{};
    return result;
}

std::int32_t TKVDadezMemoryModule::GetDescADC(TRUVARED_Desc_ADC& ADesc)
{
    const std::int32_t result = ReadRecord(ConverterDescAddress, ADesc);
    if (result != DaqResultOk || ADesc.Key != DescADCKey) {
        ADesc.FastFactor.fill(1.0f);
        ADesc.SlowFactor.fill(1.0f);
        ADesc.FastOffset.fill(500.0f);
        ADesc.SlowOffset.fill(500.0f);
    }
    for (auto* factors : {&ADesc.FastFactor, &ADesc.SlowFactor})
        for (float& factor : *factors)
            if (std::fabs(factor) <= 1e-6f)
                factor = 1.0f;
    return result;
}

std::int32_t TKVDadezMemoryModule::GetDescADC2(TRUVARED_Desc_ADC2& ADesc)
{
    const std::int32_t result = ReadRecord(ConverterDescAddress, ADesc);
    TRUVARED_Desc_ADC2& d = ADesc;

    // 1. A failed read or a foreign key: neutral calibration (the key and version as read).
    if (result != DaqResultOk || (d.Key != DescADC2Key && d.Key != DescADC2AltKey)) {
        for (auto* table : {&d.SlowFactor, &d.FastFactor})
            for (auto& channel : *table)
                channel.fill(1.0f);
        for (auto* table : {&d.SlowOffset, &d.FastOffset})
            for (auto& channel : *table)
                channel.fill(0.0f);
        d.VCXOPulseWidth = 8192;
        d.PositiveVoltage.fill(0);
        d.NegativeVoltage.fill(0);
        d.CalDay = 0;
        d.CalMonth = 0;
        d.CalYear = 0;
        d.CalManufacturerID = 0;
        d.CalDateOffset = 0;
    }

    // 2. The older layout ended at byte 516 and kept a key of its own in the word at offset 512
    // (the last fast offset of this layout); that word takes the word at offset 384 (the last
    // slow offset) and the fields the old layout did not have get their defaults.
    const std::uint32_t word512 = std::bit_cast<std::uint32_t>(d.FastOffset[7][3]);
    const bool olderLayout =
        result == DaqResultOk &&
        (word512 == 0xA28B || word512 == 0xA28C ||
         (word512 == 0 && d.VCXOPulseWidth == 0 && d.PositiveVoltage[0] == 0 && d.NegativeVoltage[0] == 0 &&
          d.CalDay == 0 && d.CalMonth == 0 && d.CalYear == 0 && d.Version == 0));
    if (olderLayout) {
        d.FastOffset[7][3] = d.SlowOffset[7][3];
        d.VCXOPulseWidth = 9100;
        d.PositiveVoltage.fill(0);
        d.NegativeVoltage.fill(0);
        d.CalDay = 0;
        d.CalMonth = 0;
        d.CalYear = 0;
        d.Version = DescADC2Version2;
        d.CalManufacturerID = 0;
        d.CalDateOffset = 0;
    }

    // 3. Fields that the record's version does not have yet.
    if (d.Version != DescADC2Version1 && d.Version != DescADC2Version2)
        d.CalManufacturerID = 0;
    if (d.Version != DescADC2Version2)
        d.CalDateOffset = 0;

    // 4. A missing factor is no correction.
    for (auto* table : {&d.SlowFactor, &d.FastFactor})
        for (auto& channel : *table)
            for (float& factor : channel)
                if (IsZeroOrNaN(factor))
                    factor = 1.0f;

    // 5.
    if (!IsVCXOInBounds(d.VCXOPulseWidth)) {
        d.VCXOPulseWidth = 8192;
        ReportDeveloper(ADC2Source, VCXOMessage);
    }

    // 6. Records without a layout version were written with fast factors equal to the slow ones;
    // the fast path is corrected from the slow calibration, and their date fields mean nothing.
    const bool knownVersion =
        d.Version == DescADC2Version0 || d.Version == DescADC2Version1 || d.Version == DescADC2Version2;
    if (!knownVersion && !olderLayout) {
        const float slow = d.SlowFactor[0][3];
        if (slow > 1.3f && d.FastFactor[0][3] / slow > 0.9998f) {
            for (int channel = 0; channel < 8; ++channel)
                for (int range = 0; range < 4; ++range) {
                    d.FastFactor[channel][range] = static_cast<float>(d.SlowFactor[channel][range] * 0.99915);
                    d.FastOffset[channel][range] = static_cast<float>(d.SlowOffset[channel][range] * 1.005);
                }
        }
        d.CalDay = 0;
        d.CalMonth = 0;
        d.CalYear = 0;
        d.CalManufacturerID = 0;
        d.CalDateOffset = 0;
    }
    return result;
}

std::int32_t TKVDadezMemoryModule::GetDescADC4Or7(TRUVARED_Desc_ADC4& ADesc, std::int32_t AKey, const QString& ASource)
{
    const std::int32_t result = ReadRecord(ConverterDescAddress, ADesc);
    if (result != DaqResultOk || ADesc.Key != AKey) {
        ADesc.VCXOPulseWidth = 8192;
        ADesc.Version = 1;
        ADesc.CalDay = 1;
        ADesc.CalMonth = 1;
        ADesc.CalYear = 1900;
        ADesc.CalManufacturerID = 0;
    }
    if (ADesc.Version == 0)
        ADesc.CalManufacturerID = 0;
    if (!IsVCXOInBounds(ADesc.VCXOPulseWidth)) {
        ADesc.VCXOPulseWidth = 8192;
        ReportDeveloper(ASource, VCXOMessage);
    }
    return result;
}

std::int32_t TKVDadezMemoryModule::GetDescADC4(TRUVARED_Desc_ADC4& ADesc)
{
    return GetDescADC4Or7(ADesc, DescADC4Key, ADC4Source);
}

std::int32_t TKVDadezMemoryModule::GetDescADC7(TRUVARED_Desc_ADC7& ADesc)
{
    return GetDescADC4Or7(ADesc, DescADC7Key, ADC7Source);
}

std::int32_t TKVDadezMemoryModule::GetDescADC4B(TRUVARED_Desc_ADC4_BRO& ADesc)
{
    // The head first: only a valid record with a version is read in full.
    std::array<std::uint8_t, TRUVARED_Desc_ADC4_BRO::Size> bytes{};
    std::int32_t result = ReadDescriptorMemory(ChannelOffsetsAddress, 8, bytes.data());
    ADesc = TRUVARED_Desc_ADC4_BRO::Decode(bytes.data());
    bool valid = result == DaqResultOk && ADesc.Key == DescADC4BROKey && ADesc.Version != 0;
    if (valid) {
        result = ReadDescriptorMemory(ChannelOffsetsAddress, TRUVARED_Desc_ADC4_BRO::Size, bytes.data());
        ADesc = TRUVARED_Desc_ADC4_BRO::Decode(bytes.data());
        valid = result == DaqResultOk;
    }
    if (!valid) {
        ADesc.Version = 0;
        ADesc.CalDay = 1;
        ADesc.CalMonth = 1;
        ADesc.CalYear = 1900;
        ADesc.ChCheckSum.fill(0);
        for (auto& channel : ADesc.Offset)
            channel.fill(0);
    }
    return result;
}

std::int32_t TKVDadezMemoryModule::GetDescADC7B(TRUVARED_Desc_ADC7_BRO& ADesc)
{
    const std::int32_t result = ReadRecord(ChannelOffsetsAddress, ADesc);
    if (result != DaqResultOk || ADesc.Key != DescADC7BROKey) {
        ADesc.Version = 0;
        ADesc.CalDay = 1;
        ADesc.CalMonth = 1;
        ADesc.CalYear = 1900;
        ADesc.ChCheckSum.fill(0);
        for (auto& channel : ADesc.Offset)
            channel.fill(0);
        ADesc.Temperatures.fill(0);
    }
    return result;
}

std::int32_t TKVDadezMemoryModule::GetDescGPS(TRUVARED_Desc_GPS& ADesc)
{
    const std::int32_t result = ReadRecord(GPSDescAddress, ADesc);
    if (result != DaqResultOk || ADesc.Key != DescGPSKey) {
        ADesc.DACScale = 1000000;
        ADesc.DACOffset = 0;
    }
    if (ADesc.DACScale == 0)
        ADesc.DACScale = 1000000;
    return result;
}

std::int32_t TKVDadezMemoryModule::GetSettingsOnDefault(TSettingsOnDefault& ASettings)
{
    // The header and the first two data bytes, then the rest of the data in use.
    std::vector<std::uint8_t> bytes(TSettingsOnDefault::Size, 0);
    std::int32_t result = ReadDescriptorMemory(SettingsOnDefaultAddress, 8, bytes.data());
    ASettings = TSettingsOnDefault::Decode(bytes.data());
    if (result != DaqResultOk) {
        ASettings = TSettingsOnDefault{};
        return result;
    }
    if (ASettings.Key != SettingsOnDefaultKey || ASettings.StrucSize > TSettingsOnDefault::MaxDataSize) {
        ASettings = TSettingsOnDefault{};
        return 2;
    }
    if (ASettings.StrucSize >= 3) {
        result = ReadDescriptorMemory(SettingsOnDefaultAddress + 8, ASettings.StrucSize - 2u, bytes.data() + 8);
        if (result != DaqResultOk) {
            ASettings = TSettingsOnDefault{};
            return result;
        }
    }
    // Only the data in use counts; what lies behind it in the memory is not part of the record.
    std::fill(bytes.begin() + TSettingsOnDefault::HeaderSize + ASettings.StrucSize, bytes.end(), 0);
    ASettings = TSettingsOnDefault::Decode(bytes.data());
    return result;
}

// ---------------------------------------------------------------------------------------------
// Writing records

std::int32_t TKVDadezMemoryModule::SetDescription(TRUVARED_Description& ADesc)
{
    return WriteRecordAndKeep(DescriptionAddress, ADesc, FRUVARED_Desc);
}

std::int32_t TKVDadezMemoryModule::SetDescriptionEx(TRUVARED_DescriptionEx& ADesc)
{
    ADesc.Key = DescriptionExKey;
    ADesc.Version = 1;
    return WriteRecordAndKeep(DescriptionExAddress, ADesc, FRUVARED_DescEx);
}

std::int32_t TKVDadezMemoryModule::SetCustomDescription(TRUVARED_CustomDescription& ACustomDesc)
{
    ACustomDesc.Key = CustomDescriptionKey;
    ACustomDesc.Version = 1;
    ACustomDesc.Reserved1 = 0;
    ACustomDesc.Reserved4 = 0;
    return WriteRecordAndKeep(CustomDescriptionAddress, ACustomDesc, FRUVARED_CustomDesc);
}

std::int32_t TKVDadezMemoryModule::SetCustomDeviceName(TRUVARED_CustomDeviceName& ACustomName)
{
    ACustomName.Key = CustomDeviceNameKey;
    return WriteRecordAndKeep(CustomDeviceNameAddress, ACustomName, FRUVARED_CustomDeviceName);
}

std::int32_t TKVDadezMemoryModule::SetGroupDescription(TRUVARED_GroupDescription& AGroupDesc)
{
    AGroupDesc.Key = GroupDescriptionKey;
    return WriteRecordAndKeep(GroupDescriptionAddress, AGroupDesc, FRUVARED_GroupDesc);
}

std::int32_t TKVDadezMemoryModule::SetGroupDescriptionEx(TRUVARED_GroupDescriptionEx& ADesc)
{
    ADesc.Key = GroupDescriptionExKey;
    ADesc.Reserved3 = 0;
    ADesc.Reserved4 = 0;
    return WriteRecordAndKeep(GroupDescriptionExAddress, ADesc, FRUVARED_GroupDescEx);
}

std::int32_t TKVDadezMemoryModule::SetDescADC(TRUVARED_Desc_ADC& ADesc)
{
    ADesc.Key = DescADCKey;
    return WriteRecord(ConverterDescAddress, ADesc);
}

std::int32_t TKVDadezMemoryModule::SetDescADC2(TRUVARED_Desc_ADC2& ADesc)
{
    ADesc.Key = DescADC2Key;
    ADesc.Version = DescADC2Version2;
    std::int32_t result = 0;
    {
        // The 565 bytes go out as one unit: no other command of the slave comes in between.
        std::lock_guard<IDaqMutex> command(CommandMutex());
        result = WriteRecord(ConverterDescAddress, ADesc);
    }
    TMemoryLock lock(FCopyLock);
    FMKUSBADCDesc2 = ADesc;
    return result;
}

std::int32_t TKVDadezMemoryModule::SetDescADC4Or7(TRUVARED_Desc_ADC4& ADesc, std::int32_t AKey, TRUVARED_Desc_ADC4& ACopy)
{
    ADesc.Key = AKey;
    ADesc.Version = 1;
    return WriteRecordAndKeep(ConverterDescAddress, ADesc, ACopy);
}

std::int32_t TKVDadezMemoryModule::SetDescADC4(TRUVARED_Desc_ADC4& ADesc)
{
    return SetDescADC4Or7(ADesc, DescADC4Key, FMKUSBADCDesc4);
}

std::int32_t TKVDadezMemoryModule::SetDescADC7(TRUVARED_Desc_ADC7& ADesc)
{
    return SetDescADC4Or7(ADesc, DescADC7Key, FMKUSBADCDesc7);
}

std::int32_t TKVDadezMemoryModule::SetDescADC4B(TRUVARED_Desc_ADC4_BRO& ADesc)
{
    ADesc.Key = DescADC4BROKey;
    return WriteRecordAndKeep(ChannelOffsetsAddress, ADesc, FMKUSBADCDesc4_BRO);
}

std::int32_t TKVDadezMemoryModule::SetDescADC7B(TRUVARED_Desc_ADC7_BRO& ADesc)
{
    ADesc.Key = DescADC7BROKey;
    return WriteRecordAndKeep(ChannelOffsetsAddress, ADesc, FMKUSBADCDesc7_BRO);
}

std::int32_t TKVDadezMemoryModule::SetDescGPS(TRUVARED_Desc_GPS& ADesc)
{
    ADesc.Key = DescGPSKey;
    return WriteRecordAndKeep(GPSDescAddress, ADesc, FMKUSBGPSDesc);
}

std::int32_t TKVDadezMemoryModule::SetSettingsOnDefault(TSettingsOnDefault& ASettings)
{
    if (ASettings.StrucSize > TSettingsOnDefault::MaxDataSize)
        return DaqResultNotEnoughRoom;
    ASettings.Key = SettingsOnDefaultKey;
    const std::vector<std::uint8_t> bytes = EncodeToBytes(ASettings);
    const std::uint32_t size = (TSettingsOnDefault::HeaderSize + ASettings.StrucSize + 3u) / 4u * 4u;
    const std::int32_t result = WriteDescriptorMemory(SettingsOnDefaultAddress, bytes.data(), size);
    TMemoryLock lock(FCopyLock);
    FSettingsOnDefault = ASettings;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Connection

std::int32_t TKVDadezMemoryModule::InitConnection(bool AReadDeviceID)
{
    TRUVARED_Description desc;
    const std::int32_t result = GetDescription(desc);
    {
        TMemoryLock lock(FCopyLock);
        FRUVARED_Desc = desc;
    }
    if (result != DaqResultOk)
        return result;

    // The other records fall back to their defaults when they cannot be read.
    TRUVARED_CustomDescription customDesc;
    GetCustomDescription(customDesc);
    TRUVARED_GroupDescription groupDesc;
    GetGroupDescription(groupDesc);
    TSettingsOnDefault settings;
    GetSettingsOnDefault(settings);
    TRUVARED_DescriptionEx descEx;
    GetDescriptionEx(descEx);
    TRUVARED_GroupDescriptionEx groupDescEx;
    GetGroupDescriptionEx(groupDescEx);
    TRUVARED_CustomDeviceName customName;
    GetCustomDeviceName(customName);
    {
        TMemoryLock lock(FCopyLock);
        FRUVARED_CustomDesc = customDesc;
        FRUVARED_GroupDesc = groupDesc;
        FSettingsOnDefault = settings;
        FRUVARED_DescEx = descEx;
        FRUVARED_GroupDescEx = groupDescEx;
        FRUVARED_CustomDeviceName = customName;
        FSerialNumber = ConvertSerialNumberToStr(desc.SerialNumber);
        FGroupSerialNumber = ConvertSerialNumberToStr(groupDesc.SerialNumber);
        FBoxSerialNumber = ConvertSerialNumberToStr(groupDescEx.BoxSerialNumber);
    }

    if (AReadDeviceID)
        SetDeviceID(DeviceIDFromDescription(desc));

    // The converter records share their addresses; the device id says which one is there.
    const std::int32_t id = DeviceID();
    if (id == 2) {
        TRUVARED_Desc_ADC2 adc2;
        GetDescADC2(adc2);
        TMemoryLock lock(FCopyLock);
        FMKUSBADCDesc2 = adc2;
    } else if (id == 3) {
        TRUVARED_Desc_GPS gps;
        GetDescGPS(gps);
        TMemoryLock lock(FCopyLock);
        FMKUSBGPSDesc = gps;
    } else if (IsADC4Device(id)) {
        TRUVARED_Desc_ADC4 adc4;
        GetDescADC4(adc4);
        TRUVARED_Desc_ADC4_BRO offsets;
        GetDescADC4B(offsets);
        TMemoryLock lock(FCopyLock);
        FMKUSBADCDesc4 = adc4;
        FMKUSBADCDesc4_BRO = offsets;
    } else if (IsADC7Device(id)) {
        TRUVARED_Desc_ADC7 adc7;
        GetDescADC7(adc7);
        TRUVARED_Desc_ADC7_BRO offsets;
        GetDescADC7B(offsets);
        TMemoryLock lock(FCopyLock);
        FMKUSBADCDesc7 = adc7;
        FMKUSBADCDesc7_BRO = offsets;
    }
    return DaqResultOk;
}

// ---------------------------------------------------------------------------------------------
// Copies

TRUVARED_Description TKVDadezMemoryModule::RUVARED_Desc() const
{
    TMemoryLock lock(FCopyLock);
    return FRUVARED_Desc;
}

TRUVARED_CustomDescription TKVDadezMemoryModule::RUVARED_CustomDesc() const { return CustomDescCopy(); }

TRUVARED_CustomDescription TKVDadezMemoryModule::CustomDescCopy() const
{
    TMemoryLock lock(FCopyLock);
    return FRUVARED_CustomDesc;
}

TRUVARED_CustomDeviceName TKVDadezMemoryModule::RUVARED_CustomDeviceName() const
{
    TMemoryLock lock(FCopyLock);
    return FRUVARED_CustomDeviceName;
}

TRUVARED_GroupDescription TKVDadezMemoryModule::RUVARED_GroupDesc() const
{
    TMemoryLock lock(FCopyLock);
    return FRUVARED_GroupDesc;
}

TRUVARED_DescriptionEx TKVDadezMemoryModule::RUVARED_DescEx() const
{
    TMemoryLock lock(FCopyLock);
    return FRUVARED_DescEx;
}

TRUVARED_GroupDescriptionEx TKVDadezMemoryModule::RUVARED_GroupDescEx() const
{
    TMemoryLock lock(FCopyLock);
    return FRUVARED_GroupDescEx;
}

TSettingsOnDefault TKVDadezMemoryModule::SettingsOnDefault() const
{
    TMemoryLock lock(FCopyLock);
    return FSettingsOnDefault;
}

TRUVARED_Desc_ADC2 TKVDadezMemoryModule::MKUSBADCDesc2() const
{
    TMemoryLock lock(FCopyLock);
    return FMKUSBADCDesc2;
}

TRUVARED_Desc_ADC4 TKVDadezMemoryModule::MKUSBADCDesc4() const
{
    TMemoryLock lock(FCopyLock);
    return FMKUSBADCDesc4;
}

TRUVARED_Desc_ADC7 TKVDadezMemoryModule::MKUSBADCDesc7() const
{
    TMemoryLock lock(FCopyLock);
    return FMKUSBADCDesc7;
}

TRUVARED_Desc_ADC4_BRO TKVDadezMemoryModule::MKUSBADCDesc4_BRO() const
{
    TMemoryLock lock(FCopyLock);
    return FMKUSBADCDesc4_BRO;
}

TRUVARED_Desc_ADC7_BRO TKVDadezMemoryModule::MKUSBADCDesc7_BRO() const
{
    TMemoryLock lock(FCopyLock);
    return FMKUSBADCDesc7_BRO;
}

TRUVARED_Desc_GPS TKVDadezMemoryModule::MKUSBGPSDesc() const
{
    TMemoryLock lock(FCopyLock);
    return FMKUSBGPSDesc;
}

QString TKVDadezMemoryModule::SerialNumber() const
{
    TMemoryLock lock(FCopyLock);
    return FSerialNumber;
}

QString TKVDadezMemoryModule::GroupSerialNumber() const
{
    TMemoryLock lock(FCopyLock);
    return FGroupSerialNumber;
}

QString TKVDadezMemoryModule::BoxSerialNumber() const
{
    TMemoryLock lock(FCopyLock);
    return FBoxSerialNumber;
}

// ---------------------------------------------------------------------------------------------
// Questions

QString TKVDadezMemoryModule::HWVersion() const
{
    const TRUVARED_Description desc = RUVARED_Desc();
    return QString::number(desc.HWVersion_Hi) + QLatin1Char('.') + QString::number(desc.HWVersion_Lo);
}

core::TDateTime TKVDadezMemoryModule::CalDate() const
{
    const std::int32_t id = DeviceID();
    TMemoryLock lock(FCopyLock);
    if (id == 2)
        return DateOrZero(FMKUSBADCDesc2.CalYear, FMKUSBADCDesc2.CalMonth, FMKUSBADCDesc2.CalDay);
    if (IsADC4Device(id))
        return DateOrZero(FMKUSBADCDesc4.CalYear, FMKUSBADCDesc4.CalMonth, FMKUSBADCDesc4.CalDay);
    if (IsADC7Device(id))
        return DateOrZero(FMKUSBADCDesc7.CalYear, FMKUSBADCDesc7.CalMonth, FMKUSBADCDesc7.CalDay);
    return 0.0;
}

core::TDateTime TKVDadezMemoryModule::AdjustDate() const
{
    if (DeviceID() != 2)
        return 0.0;
    const core::TDateTime calDate = CalDate();
    if (calDate == 0.0)
        return 0.0;
    return calDate - MKUSBADCDesc2().CalDateOffset;
}

std::uint8_t TKVDadezMemoryModule::CalManufacturerID() const
{
    const std::int32_t id = DeviceID();
    TMemoryLock lock(FCopyLock);
    if (id == 2)
        return FMKUSBADCDesc2.CalManufacturerID;
    if (IsADC4Device(id))
        return FMKUSBADCDesc4.CalManufacturerID;
    if (IsADC7Device(id))
        return FMKUSBADCDesc7.CalManufacturerID;
    return 0;
}

QString TKVDadezMemoryModule::CustomDeviceName() const
{
    const TRUVARED_CustomDeviceName name = RUVARED_CustomDeviceName();
    if (name.Key != CustomDeviceNameKey)
        return QString();
    qsizetype length = 0;
    while (length < static_cast<qsizetype>(name.CustomName.size()) && name.CustomName[length] != 0)
        ++length;
    return QString::fromLatin1(reinterpret_cast<const char*>(name.CustomName.data()), length);
}

std::int32_t TKVDadezMemoryModule::SetCustomDeviceName(const QString& AValue)
{
    TRUVARED_CustomDeviceName name;
    const QByteArray bytes = AValue.toLatin1().left(static_cast<qsizetype>(name.CustomName.size()));
    std::memcpy(name.CustomName.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return SetCustomDeviceName(name);
}

QString TKVDadezMemoryModule::RackString() const
{
    if (IsVRack())
        return QStringLiteral("Vertical");
    if (IsHRack())
        return QStringLiteral("Horizontal");
    return QStringLiteral("No");
}

bool TKVDadezMemoryModule::IsVRack() const { return IsRackFamily(DeviceID()) && GetIsRackProps(CustomDescCopy()); }

bool TKVDadezMemoryModule::IsHRack() const { return IsRackFamily(DeviceID()) && GetIsHRackProps(CustomDescCopy()); }

bool TKVDadezMemoryModule::IsHOrVRack() const { return IsVRack() || IsHRack(); }

bool TKVDadezMemoryModule::IsFanless() const
{
    return IsRackFamily(DeviceID()) && GetIsFanlessProps(CustomDescCopy());
}

bool TKVDadezMemoryModule::IsCANOff() const
{
    return IsModularFamily(DeviceID()) && GetIsCANOffProps(CustomDescCopy());
}

std::uint8_t TKVDadezMemoryModule::GetNoOfCANs() const
{
    return DeviceID() == 8 ? GetNoOfCANsProps(CustomDescCopy()) : 255;
}

std::uint8_t TKVDadezMemoryModule::GetNoOfModules() const
{
    return IsModularFamily(DeviceID()) ? GetNoOfModulesProps(CustomDescCopy()) : 255;
}

bool TKVDadezMemoryModule::IsMaxSR50kHz() const { return GetIsMaxSR50kHzProps(CustomDescCopy()); }
bool TKVDadezMemoryModule::IsWaterproof() const { return GetIsWaterproof(CustomDescCopy()); }
bool TKVDadezMemoryModule::IsEtherCAT() const { return GetIsEtherCAT(CustomDescCopy()); }
bool TKVDadezMemoryModule::IsIsoPower() const { return GetIsIsoPower(CustomDescCopy()); }
bool TKVDadezMemoryModule::HasExternalPPS() const { return GetHasExternalPPSProps(CustomDescCopy()); }
bool TKVDadezMemoryModule::IsTavrenCANUSB() const { return GetIsTavrenCANUSB(CustomDescCopy()); }
bool TKVDadezMemoryModule::IsHD() const { return GetIsHD(CustomDescCopy()); }
bool TKVDadezMemoryModule::IsDemo() const { return GetIsDemo(CustomDescCopy()); }
bool TKVDadezMemoryModule::IsCANFD() const { return GetIsCANFD(CustomDescCopy()); }
bool TKVDadezMemoryModule::Has7YearWarranty() const { return GetHas7YearWarranty(CustomDescCopy()); }
bool TKVDadezMemoryModule::HasSyncConn() const { return GetHasSyncConnProps(CustomDescCopy()); }

std::int32_t TKVDadezMemoryModule::SerialDeviceType() const { return TSerialNumber(SerialNumber()).DeviceType(); }

bool TKVDadezMemoryModule::SerialIsNewNumbering() const { return TSerialNumber(SerialNumber()).IsNewSNSystem(); }

bool TKVDadezMemoryModule::IsIsolated() const
{
    return IsRackFamily(DeviceID()) && (GetIsIsolated(CustomDescCopy()) || IsLegacyDeviceIsolated(SerialNumber()));
}

bool TKVDadezMemoryModule::IsLegacyDeviceIsolated(const QString& ASerialNumber)
{
    const TSerialNumber serial(ASerialNumber);
    if (serial.IsNewSNSystem())
        return false;
    const std::int32_t type = serial.DeviceType();
    return type != 11 && type != 17 && type != 41 && type != 44 && type != 45;
}

bool TKVDadezMemoryModule::IsMini() const
{
    const std::int32_t id = DeviceID();
    if (id != 4 && id != 8)
        return false;
    const std::int32_t type = SerialDeviceType();
    return type == 43 || type == 44 || GetIsMini(CustomDescCopy());
}

bool TKVDadezMemoryModule::IsMK101() const
{
    return DeviceID() == 2 && (SerialDeviceType() == 4 || GetIsBoxProps(CustomDescCopy()));
}

bool TKVDadezMemoryModule::IsMKRack08() const { return DeviceID() == 2 && SerialDeviceType() == 5; }

bool TKVDadezMemoryModule::IsNewRI43() const
{
    return DeviceID() == 2 && (SerialDeviceType() == 8 || SerialIsNewNumbering());
}

bool TKVDadezMemoryModule::IsKelbo() const
{
    if (!IsRackFamily(DeviceID()))
        return false;
    const TSerialNumber serial(SerialNumber());
    const bool oldKelbo = !serial.IsNewSNSystem() && (serial.DeviceType() == 16 || serial.DeviceType() == 17);
    return oldKelbo || GetIsBoxProps(CustomDescCopy());
}

std::int32_t TKVDadezMemoryModule::SetHasExternalPPS(bool AExternalPPS)
{
    TRUVARED_CustomDescription desc = CustomDescCopy();
    SetHasExternalPPSProps(desc, AExternalPPS);
    return SetCustomDescription(desc);
}

// ---------------------------------------------------------------------------------------------
// Property and option words

bool TKVDadezMemoryModule::GetIsBoxProps(const TRUVARED_CustomDescription& ADesc) { return PropBit(ADesc, PropBox); }
void TKVDadezMemoryModule::SetIsBoxProps(TRUVARED_CustomDescription& ADesc, bool AValue) { SetPropBit(ADesc, PropBox, AValue); }
bool TKVDadezMemoryModule::GetIsRackProps(const TRUVARED_CustomDescription& ADesc) { return PropBit(ADesc, PropRack); }
void TKVDadezMemoryModule::SetIsRackProps(TRUVARED_CustomDescription& ADesc, bool AValue) { SetPropBit(ADesc, PropRack, AValue); }
bool TKVDadezMemoryModule::GetIsHRackProps(const TRUVARED_CustomDescription& ADesc) { return PropBit(ADesc, PropHRack); }
void TKVDadezMemoryModule::SetIsHRackProps(TRUVARED_CustomDescription& ADesc, bool AValue) { SetPropBit(ADesc, PropHRack, AValue); }
bool TKVDadezMemoryModule::GetIsFanlessProps(const TRUVARED_CustomDescription& ADesc) { return PropBit(ADesc, PropFanless); }
void TKVDadezMemoryModule::SetIsFanlessProps(TRUVARED_CustomDescription& ADesc, bool AValue) { SetPropBit(ADesc, PropFanless, AValue); }
bool TKVDadezMemoryModule::GetIsCANOffProps(const TRUVARED_CustomDescription& ADesc) { return PropBit(ADesc, PropCANOff); }
void TKVDadezMemoryModule::SetIsCANOffProps(TRUVARED_CustomDescription& ADesc, bool AValue) { SetPropBit(ADesc, PropCANOff, AValue); }
bool TKVDadezMemoryModule::GetIsMaxSR50kHzProps(const TRUVARED_CustomDescription& ADesc) { return PropBit(ADesc, PropMaxSR50kHz); }
void TKVDadezMemoryModule::SetIsMaxSR50kHzProps(TRUVARED_CustomDescription& ADesc, bool AValue) { SetPropBit(ADesc, PropMaxSR50kHz, AValue); }

std::uint8_t TKVDadezMemoryModule::GetNoOfCANsProps(const TRUVARED_CustomDescription& ADesc)
{
    return GetCount(ADesc, PropNoOfCANsShift);
}

void TKVDadezMemoryModule::SetNoOfCANsProps(TRUVARED_CustomDescription& ADesc, std::uint8_t AValue)
{
    SetCount(ADesc, PropNoOfCANsShift, AValue);
}

std::uint8_t TKVDadezMemoryModule::GetNoOfModulesProps(const TRUVARED_CustomDescription& ADesc)
{
    return GetCount(ADesc, PropNoOfModulesShift);
}

void TKVDadezMemoryModule::SetNoOfModulesProps(TRUVARED_CustomDescription& ADesc, std::uint8_t AValue)
{
    SetCount(ADesc, PropNoOfModulesShift, AValue);
}

bool TKVDadezMemoryModule::GetHasSyncConnProps(const TRUVARED_CustomDescription& ADesc) const
{
    if (!HasCustomKey(ADesc))
        return false;
    const bool bitSet = (ADesc.CustomValue3 & OptSyncConn) != 0;
    return DeviceID() == 3 ? bitSet : !bitSet;
}

void TKVDadezMemoryModule::SetHasSyncConnProps(TRUVARED_CustomDescription& ADesc, bool AValue) const
{
    SetOptBit(ADesc, OptSyncConn, DeviceID() == 3 ? AValue : !AValue);
}

bool TKVDadezMemoryModule::GetIsWaterproof(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptWaterproof); }
void TKVDadezMemoryModule::SetIsWaterproof(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptWaterproof, AValue); }
bool TKVDadezMemoryModule::GetIsEtherCAT(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptEtherCAT); }
void TKVDadezMemoryModule::SetIsEtherCAT(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptEtherCAT, AValue); }
bool TKVDadezMemoryModule::GetIsIsoPower(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptIsoPower); }
void TKVDadezMemoryModule::SetIsIsoPower(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptIsoPower, AValue); }
bool TKVDadezMemoryModule::GetIsIsolated(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptIsolated); }
void TKVDadezMemoryModule::SetIsIsolated(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptIsolated, AValue); }
bool TKVDadezMemoryModule::GetIsMini(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptMini); }
void TKVDadezMemoryModule::SetIsMini(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptMini, AValue); }
bool TKVDadezMemoryModule::GetIsTavrenCANUSB(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptTavrenCANUSB); }
void TKVDadezMemoryModule::SetIsTavrenCANUSB(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptTavrenCANUSB, AValue); }
bool TKVDadezMemoryModule::GetHasExternalPPSProps(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptExternalPPS); }
void TKVDadezMemoryModule::SetHasExternalPPSProps(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptExternalPPS, AValue); }
bool TKVDadezMemoryModule::GetIsHD(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptHD); }
void TKVDadezMemoryModule::SetIsHD(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptHD, AValue); }
bool TKVDadezMemoryModule::GetIsDemo(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptDemo); }
void TKVDadezMemoryModule::SetIsDemo(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptDemo, AValue); }
bool TKVDadezMemoryModule::GetIsCANFD(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, OptCANFD); }
void TKVDadezMemoryModule::SetIsCANFD(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, OptCANFD, AValue); }
bool TKVDadezMemoryModule::GetHas7YearWarranty(const TRUVARED_CustomDescription& ADesc) { return OptBit(ADesc, Opt7YearWarranty); }
void TKVDadezMemoryModule::SetHas7YearWarranty(TRUVARED_CustomDescription& ADesc, bool AValue) { SetOptBit(ADesc, Opt7YearWarranty, AValue); }

// ---------------------------------------------------------------------------------------------
// Helpers

QString TKVDadezMemoryModule::ConvertSerialNumberToStr(const TSerialNumberField& ASerial)
{
    if (ASerial[7] != 0)
        return QString::fromLatin1(reinterpret_cast<const char*>(ASerial.data()), static_cast<qsizetype>(ASerial.size()));
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | ASerial[i];
    if (value == 0)
        return QString();
    return QString::number(static_cast<qulonglong>(value), 16).toUpper();
}

bool TKVDadezMemoryModule::ConvertStrToSerialNumber(const QString& AText, TSerialNumberField& ASerial)
{
    if (AText.isEmpty() || AText.size() > 16)
        return false;
    std::uint64_t value = 0;
    for (const QChar ch : AText) {
        const char16_t c = ch.unicode();
        int digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            return false;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    for (int i = 0; i < 8; ++i)
        ASerial[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}

std::int32_t TKVDadezMemoryModule::DeviceIDFromDescription(const TRUVARED_Description& ADesc)
{
    qsizetype length = 0;
    while (length < static_cast<qsizetype>(ADesc.DeviceID.size()) && ADesc.DeviceID[length] != 0)
        ++length;
    const QByteArray text(reinterpret_cast<const char*>(ADesc.DeviceID.data()), length);
    if (text == "RUVARED" || text == "VORIV")
        return 1;
    for (const char* prefix : {"RUVARED", "VORIV"}) {
        const QByteArray p(prefix);
        if (text.size() == p.size() + 1 && text.startsWith(p)) {
            const char digit = text.back();
            if (digit >= '1' && digit <= '8')
                return digit - '0';
        }
    }
    return 0;
}

bool TKVDadezMemoryModule::IsSameTRUVARED_Description(const TRUVARED_Description& ADesc1,
                                                      const TRUVARED_Description& ADesc2)
{
    return EncodeToBytes(ADesc1) == EncodeToBytes(ADesc2);
}

} // namespace velmora::devices
