// Constants and records of the TEDS model: the 1-Wire memory chip families and the record of one
// chip as read, the 1-Wire CRC-8 and CRC-16 and the SHA-1 block of the chips' MAC, the named
// enumeration lists of the template language with the access levels, and the record of initial
// channel settings a TEDS asks for. Tables and lists are read-only once built (on first use);
// every routine here is thread-safe.
#pragma once

#include "core/runtime/SysUtils.h"
#include "teds/DataScalingUnit.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::teds {

struct TJWQType;
using core::AnsiString;

// ---------------------------------------------------------------------------------------------
// 1-Wire memory chips

constexpr int MaxOTP_Pages = 2;
constexpr int MaxMEM_Pages = 80;
constexpr int MaxBytes_PerPage = 32;

// One chip family and what was read of one chip. The first group comes from the chip table, the
// second is the read state filled by the memory access.
struct TTedsProps {
    std::int16_t FamilyCode = -1;
    QString Name;
    QString AlterniveNames;
    QString Descr;
    std::int32_t OTP_Bits = 0;
    std::int32_t OTP_Pages = 0;
    std::uint8_t OTP_Type = 0;
    std::int32_t Page_Bits = 0;
    std::int32_t Pages = 0;
    std::int32_t Scratchpad_Bits = 0;
    std::int32_t CRC_Bits = 0;
    std::uint8_t CRC_Type = 0;
    std::uint8_t DIOs = 0;
    std::uint8_t SHA = 0;
    bool NeedsProgVoltage = false;
    std::int32_t WriteTOms = 0;

    QString SN;
    bool OTPLocked = false;
    bool OTPWriteAllowed = false;
    bool IsSerialNrOnly = false;
    std::int8_t ClampErrorStatus = -1;
    std::array<AnsiString, MaxOTP_Pages> OTPData;
    std::array<AnsiString, MaxMEM_Pages> PageData;
    std::array<AnsiString, MaxMEM_Pages> PageChkSum;
    AnsiString LastAmplMeasurement;
    AnsiString LastAmplInuptType;
    bool IsKVIWithSensorData = false;
};

// One row of the chip table.
struct TTedsChipRow {
    std::int16_t FamilyCode;
    const char* Name;
    const char* AlterniveNames;
    const char* Descr;
    std::int32_t OTP_Bits;
    std::int32_t OTP_Pages;
    std::uint8_t OTP_Type;
    std::int32_t Page_Bits;
    std::int32_t Pages;
    std::int32_t Scratchpad_Bits;
    std::int32_t CRC_Bits;
    std::uint8_t CRC_Type;
    std::uint8_t DIOs;
    std::uint8_t SHA;
    bool NeedsProgVoltage;
    std::int32_t WriteTOms;
};

// The "none" row followed by the eight family rows, in search order.
std::span<const TTedsChipRow> TedsChipTable();
// Checks the family rows against the array sizes, each check over all rows before the next;
// Exception "Error: MaxOTP_Pages defined wrong in TedsConstUnit." (likewise MaxBytes_PerPage,
// MaxMEM_Pages).
void CheckTedsChipTable(std::span<const TTedsChipRow> AFamilyRows);
// The record of a chip family (the "none" row, family code -1, for an unknown code) with a fresh
// read state; a write time of 0 becomes 20 ms. Families 0x01 and 0x09 are serial-number only.
TTedsProps GetTedsChipProps(std::int16_t AFamilyCode);

// ---------------------------------------------------------------------------------------------
// Checksums and the MAC block

// One byte into the 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, least significant bit first).
void OneWireCrc8Update(std::uint8_t& ACrc, std::uint8_t AData);
// One byte into the 1-Wire CRC-16 (x^16 + x^15 + x^2 + 1, least significant bit first).
void OneWireCrc16Update(std::uint16_t& ACrc, std::uint8_t AData);

// The SHA-1 round function and constant of a round 0..79.
std::uint32_t Sha1F(int ARound, std::uint32_t B, std::uint32_t C, std::uint32_t D);
std::uint32_t Sha1K(int ARound);
// SHA-1 of one 64-byte block as a 1-Wire SHA-1 memory computes its MAC: the initial values are not
// added at the end, and the 20 result bytes are E, D, C, B, A, each least significant byte first.
// ERangeError when the input holds fewer than 64 bytes or the output fewer than 20.
void TedsSha1Block(std::span<const std::uint8_t> AInput, std::span<std::uint8_t> AOutput);

// ---------------------------------------------------------------------------------------------
// Enumeration lists and access levels

// A list of enumeration texts with its TDL name; an entry's position is the value in the TEDS.
class TAStringList : public core::TStringList {
public:
    TAStringList() = default;
    TAStringList(const QString& AMyName, const QStringList& AEntries);

    const QString& MyName() const { return FMyName; }
    void SetMyName(const QString& AValue) { FMyName = AValue; }

private:
    QString FMyName;
};

// The 74 lists of the template language, in the order they are built and written.
struct TTdlEnumLists {
    // Builds every list; KV_KVITypeEnum takes "None" and the model name of every adapter row from
    // row 1 on whose new type number is above 0.
    explicit TTdlEnumLists(const std::vector<TJWQType>& AAdapterTypes);
    TTdlEnumLists(const TTdlEnumLists&) = delete;
    TTdlEnumLists& operator=(const TTdlEnumLists&) = delete;

    TAStringList CalTableEnum, AttachTransForEnum, ElValPrecStdEnum, PreampWMicEnum, MicWithTedsEnum,
        MicSysBasicEnum, ElValPrecOhmEnum, AttachTransEnum, RTDCurveEnum, R0ResistEnum, ElValPrecMvEnum,
        UnitOfDispEnum, ElValPrecMdEnum, LoopVsExtEnum, ElValPrecShEnum, ElValPrecEnum, ExPowReqEnum,
        PhysicMeasurandEnum, TransTypeEnum, ExtFunctEnum, TranFunctEnum, TestGainEnum, DirectionEnum,
        SignEnum, ElecSigTypeEnum, ACDCCouplingEnum, MapMethShortEnum, MapMethEnum, ExciteTypeDCEnum,
        ExciteTypeEnum, BridgeTypeEnum, TCTypeEnum, CJSourceEnum, CalSetEnum, PolarizationEnum,
        MicTypeEnum, MicSizeEnum, Resp_TypeEnum, YesNoEnum, GageTypeEnum;
    TAStringList KVMeasEnum, KVRangeEnum, KVUserScaleEnum, KVInTypeEnum, KVLPFiltTypeEnum, KVHPFiltTypeEnum,
        KVLPFiltOrderEnum, KVExcitationTypeEnum, KVCurrentTypeEnum, KVBridgeWireEnum, KVBridgeTypeEnum,
        KVStringTypeEnum, KVACDCCouplingEnum, KVBridgeType2Enum, KVVoltInTypeEnum, KVCurrentType2Enum,
        KVBridgeShuntTypeEnum, KVBridgeShuntMountEnum, KVPhysMeasEnum, KVStringType2Enum,
        KVExtShuntDefEnum, KVPTInputTypeEnum, KVThermInputTypeEnum, KVTempInputTypeEnum,
        KVBridgeACTypeEnum, KVAddBridgePropsEnum, KVSignEnum, KVYesNoAdvEnum, KV_KVITypeEnum,
        KVShuntResistanceEnum, KVChSampleRateTypeEnum, KVChGroupTypeEnum, KVChDecimalsEnum;
    TAStringList InterlockStatusEnum;

    // Every list in build order.
    const std::vector<const TAStringList*>& All() const { return FAll; }

private:
    std::vector<const TAStringList*> FAll;
};

// The process-wide lists, built from the adapter type table on first use.
const TTdlEnumLists& TdlEnumLists();

// 2 "CAL", 3 "USR", any other level "ID".
QString AccessLevelToStr(std::uint8_t AAccessLevel);

enum TInterlockStatus : std::uint8_t { ilsDisabled, ilsEnabled, ilsEnabledInverted };

// ---------------------------------------------------------------------------------------------
// Initial settings a TEDS asks of an amplifier channel and its sensor

struct TInitProps {
    AnsiString AmplMeasureCode;
    AnsiString AmplInType;
    QString AmplExcUnit;
    double AmplExcVal = 0;
    AnsiString AmplExcType;
    double AmplExcMin = 0;
    double AmplExcMax = 0;
    QString AmplUnit;
    AnsiString AmplExtShuntCode;
    double AmplExtShuntResistor = 0;
    double AmplExtShuntPower = 0;
    double AmplBrResistance = 0;
    double AmplBrShuntOhm = 0;
    AnsiString AmplBrShuntType;
    double AmplBrSensorOffset = 0;
    double AmplHPFilter = 0;
    double AmplFilter = 0;
    AnsiString AmplFilterType;
    std::int32_t AmplFilterOrder = 0;
    QString AmplRangeStr;
    std::int8_t AmplBivane = 0;
    bool AmplBrActiveLegPos = false;
    std::int32_t AmplBrWires = 0;
    QString ChMeasuredQuantity;
    QString ChUnit;
    double ChScale = 0;
    double ChOffset = 0;
    double ElecX1 = 0;
    double ElecX2 = 0;
    double PhysY1 = 0;
    double PhysY2 = 0;
    double ChBridgeCorrF = 0;
    double ChKFactor = 0;
    double ChBridgeFactor = 0;
    double ChYoungsModule = 0;
    double ChShuntCalTarget = 0;
    double ChShuntCalResistor = 0;
    bool ChShuntCalAuto = false;
    bool ChUseCustomOffset = false;
    bool ChUseCustomScale = false;
    double ChSensorMinLimit = 0;
    double ChSensorMaxLimit = 0;
    bool ChannelLocked = false;
    QString ChName;
    bool ChNameLocked = false;
    QString ChDescr;
    bool ChDescrLocked = false;
    std::int32_t ChSR_Hz = 0;
    std::int32_t ChSR_Div = 0;
    bool ChSRLocked = false;
    bool ChUsed = false;
    bool ChUsedLocked = false;
    bool ChStored = false;
    bool ChStoredLocked = false;
    std::int32_t ChGroup = 0;
    bool ChGroupLocked = false;
    std::int32_t ChDecimals = 0;
    bool ChDecimalsLocked = false;
    std::int32_t ChColor = 0;
    bool ChColorLocked = false;
    double ChWarnLow = 0;
    bool ChWarnLowLocked = false;
    double ChWarnHigh = 0;
    bool ChWarnHighLocked = false;
    double ChCriticalLow = 0;
    bool ChCriticalLowLocked = false;
    double ChCriticalHigh = 0;
    bool ChCriticalHighLocked = false;
    double ChHysteresis = 0;
    bool ChHysteresisLocked = false;
    double ChHoldTime = 0;
    double SensorNewCalDate = 0;
    std::int32_t SensorNewCalPeriod = 0;
    QString SensorNewCalInitials;
    TScalingType SensorScaleType = stLinear;
    std::int32_t SensorScaleTableLen = 0;
    std::vector<double> SensorScaleTableX;
    std::vector<double> SensorScaleTableY;
    std::int32_t SensorScaleCoeffLen = 0;
    std::vector<double> SensorScaleCoeffVal;
    std::uint8_t TransferCurve = 0;
    std::int32_t TransferCurveLen = 0;
    std::vector<double> TransferCurveAmplDB;
    std::vector<double> TransferCurvePhase;
    std::vector<double> TransferCurveFreq;
    bool TEDS_ForceFullPrec = false;
};

} // namespace velmora::teds
