// The status and calibration record of a plug-in amplifier module in its stream form (765 bytes,
// little-endian, fields back to back), read and written field by field at their fixed offsets;
// and the names of the modules' connector types. This is not the module's EEPROM image: the
// EEPROM keeps these values under an address map of its own.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::devices {

constexpr std::size_t KVAmplStatusStrucSize = 765;

// The record's fields in their stream order; two-dimensional arrays first index outermost. The
// in-memory layout of this struct is not the stream's: use ToBytes and FromBytes.
struct TKVAmplStatusStruc {
    using F2 = std::array<float, 2>;
    using F2x2 = std::array<std::array<float, 2>, 2>;
    using F4x3 = std::array<std::array<float, 3>, 4>;
    using I16x2 = std::array<std::int16_t, 2>;

    std::uint32_t SerialNumber1 = 0;
    std::uint32_t SerialNumber2 = 0;
    std::uint32_t HWVersion = 0;
    std::uint32_t FWVersion = 0;
    std::uint8_t ModuleType = 0;
    std::uint8_t BaseMode = 0;
    std::uint8_t IEPECurrent = 0;
    std::uint8_t InputCoupling = 0;
    std::int32_t Key = 0;
    std::uint8_t Version = 0;
    std::uint8_t CalDay = 0;
    std::uint8_t CalMonth = 0;
    std::uint16_t CalYear = 0;
    std::uint8_t CalManufacturerID = 0;
    std::uint16_t CalDateOffset = 0;
    F2 SlowFactor{};
    F2 FastFactor{};
    F2 SlowOffset{};
    F2 FastOffset{};
    F4x3 RFactor{};
    F4x3 ROffset{};
    F2 RSRDif{};
    std::uint8_t RangVer = 0;
    std::uint16_t Gain = 0;
    std::uint8_t NoOfRanges = 0;
    std::array<float, 15> Ranges{};
    std::uint8_t DACRangVer = 0;
    std::uint16_t DACGain = 0;
    std::uint8_t DACNoOfRanges = 0;
    std::array<std::uint16_t, 5> DACRanges{};
    std::uint8_t NrFilters = 0;
    std::array<std::int32_t, 4> FilterRanges{};
    std::uint8_t FilterIndex = 0;
    std::uint8_t BridgeCompl = 0;
    std::uint8_t BridgeShunt = 0;
    std::uint8_t BridgeShort = 0;
    std::uint8_t BridgeLeg = 0;
    std::uint8_t STG_Ext_Version = 0;
    std::uint8_t STG_Ext_V_Range = 0;
    std::uint8_t STG_Ext_A_Range = 0;
    std::uint16_t STG_Voltage = 0;
    std::uint16_t STG_Current = 0;
    std::uint8_t STG_Volt_Range = 0;
    std::uint8_t STG_Curr_Mode = 0;
    std::uint8_t InputSingle = 0;
    std::uint8_t NrHPFilters = 0;
    std::array<std::int32_t, 8> HPFilterRanges{};
    F2 DACSlowFactor{};
    F2 DACFastFactor{};
    F2 DACSlowOffset{};
    F2 DACFastOffset{};
    F2 ExcVFactor{};
    F2 ExcVOffset{};
    F2x2 ExcmAFactor{};
    F2x2 ExcmAOffset{};
    F2x2 ExcIEPEmAFactor{};
    F2x2 ExcIEPEmAOffset{};
    std::uint8_t AOFilter = 0;
    std::uint8_t NoOfIntShunts = 0;
    std::array<float, 3> IntShunts{};
    std::uint8_t NoOfVirtualRanges = 0;
    std::array<float, 2> VirtualRanges{};
    // Per virtual range: bits 7-4 real range index, bit 3 automatic, bit 2 high, bit 1 low range.
    std::array<std::uint8_t, 2> VirtualRangesProps{};
    std::uint8_t NoOfAOs = 0;
    std::array<float, 8> ExDACSlowFactor{};
    std::array<float, 8> ExDACFastFactor{};
    std::array<float, 8> ExDACSlowOffset{};
    std::array<float, 8> ExDACFastOffset{};
    std::uint8_t DOLevelInvert = 0;
    std::uint8_t UpdateCnt = 0;
    std::uint8_t DIConfig = 0;
    std::uint16_t ExcUnipolarVoltRange = 0;
    std::uint16_t ExcBipolarVoltRange = 0;
    std::uint8_t ExcPowerSupply = 0;
    std::uint16_t ExcPowerSupplyV = 0;
    F2 ExcBiFactor{};
    F2 ExcBiVOffset{};
    F2 ExcUnFactor{};
    F2 ExcUnVOffset{};
    std::uint8_t CHGInjection = 0;
    std::uint8_t CustomRangVer = 0;
    std::uint16_t CustomGain = 0;
    std::uint8_t CustomNoOfRanges = 0;
    std::array<float, 15> CustomRanges{};
    std::uint8_t CustomRange = 0;
    std::uint8_t CHGNrHPFilters = 0;
    std::array<std::int32_t, 8> CHGHPFilterRanges{};
    std::uint8_t CHGHPFilterIndex = 0;
    I16x2 BRCurrentFactor{};
    I16x2 BRCurrentOffset{};
    I16x2 BRVolFactor{};
    I16x2 BRVolOffset{};
    std::uint8_t NoOfCustHPFilters = 0;
    std::array<std::int32_t, 2> CustHPFilters{}; // 24-bit values, unit of HPFilterRanges
    std::uint16_t BRDACOffset = 0;
    F2 BRDACOffsetFactor{};
    std::uint8_t SelfCheck = 0;
    std::uint8_t AlarmStatus = 0;
    std::uint8_t DACMode = 0;
    std::uint8_t NoOfBrOhms = 0;
    I16x2 BROhms{};
    std::uint8_t ExtCalRef = 0;
    std::uint8_t Disabled = 0;
    std::uint8_t CalStructVersion = 0;

    // The stream form, exactly KVAmplStatusStrucSize bytes.
    QByteArray ToBytes() const;
    void WriteTo(std::uint8_t* AImage) const; // AImage holds KVAmplStatusStrucSize bytes
    // Reads a stream; false (AStruc untouched) when ABytes is shorter than KVAmplStatusStrucSize.
    static bool FromBytes(const QByteArray& ABytes, TKVAmplStatusStruc& AStruc);
    void ReadFrom(const std::uint8_t* AImage); // AImage holds KVAmplStatusStrucSize bytes
};

// The name of connector type AConnectorType; type 0 stands for the default connector of
// AModuleType ("Default" when that module type has none), unknown types are "Unknown".
QString GetConnectorTypeName(std::int32_t AConnectorType, std::int32_t AModuleType);

} // namespace velmora::devices
