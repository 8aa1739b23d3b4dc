// One template of a TEDS chain: the flat, ordered list of its records in bit-stream order, the
// record positions, the backup that carries values across a rebuild, access to records by ID, and
// the record builders that a template definition calls in template order. One definition serves
// four update modes: read the bits at the cursor, rebuild from the backup, create with defaults,
// describe as TDL text. The template shares the chain's bit array and basic header (not owned)
// and is used on the chain's thread.
//
// The building operations (selection of the definition, reading, rebuilding, creating, the
// manufacturer change, header detection) live in TemplateBuild.cpp; the describe mode of the
// builders and CreateTDL in TemplateTdl.cpp.
#pragma once

#include "core/runtime/SysUtils.h"
#include "teds/MakeTDL.h"
#include "teds/RecordEntry.h"
#include "teds/TedsTemplateConsts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::core {
class TXMLSetup;
class TVzNode;
class TSIUnitX;
} // namespace velmora::core

namespace velmora::teds {

class TAStringList;
class TDataBitArray;
class TTedsHeader;
using core::AnsiString;
enum TInterlockStatus : std::uint8_t; // TedsConstUnit.h

// The update modes of a build.
enum TTemplateUpdateType : std::uint8_t { tutRead = 0, tutRebuild = 1, tutNew = 2, tutTDL = 3 };

class TTemplate {
public:
    static constexpr std::int32_t KInitialRecords = 128;
    static constexpr std::int32_t KGrowRecords = 16;

    // 128 free entries; the bit array and header are not owned.
    TTemplate(TDataBitArray* ADataPointer, TTedsHeader* AHeaderPointer, std::int32_t AOwnerIndex);
    virtual ~TTemplate();
    TTemplate(const TTemplate&) = delete;
    TTemplate& operator=(const TTemplate&) = delete;

    // ---------------------------------------------------------------------------------------------
    // Records and positions

    // RecordPos 0, then ClearNotUsed; outside the describe mode every loop level becomes idle.
    void Clear();
    // Every entry from RecordPos to the end of the list becomes free, its backup too.
    void ClearNotUsed();
    // For every entry of the list: ID_Backup := ID, Value_Backup := Value, ID := " ", DataType 0.
    void CopyToBackup();

    // AIndex >= 0: that entry; negative counts from the record position: -1 is the entry at
    // RecordPos (the one being filled), -2 the last filled one. ERangeError outside the list.
    TRecordEntry* GetItem(std::int64_t AIndex) const;
    TRecordEntry* Items(std::int64_t AIndex) const { return GetItem(AIndex); }

    // The size of the record list; setting it only grows the list with free entries.
    std::int32_t Count() const { return static_cast<std::int32_t>(FList.size()); }
    void SetCount(std::int32_t AValue);
    // The number of built records; a value at or beyond the list's size adds free entries in
    // steps of 16.
    std::int32_t RecordPos() const { return FRecordPos; }
    void SetRecordPos(std::int32_t AValue);
    // RecordPos + AValue; EIntOverflow when that leaves the 32-bit range.
    void AdvanceRecordPos(std::int32_t AValue);
    bool Used() const { return FRecordPos > 0; }
    // The sum of the built records' BitSize.
    std::int32_t BitSize() const;
    // The index of the first built record "%TID%", else 0.
    std::int32_t RecordStartPos() const;
    // A line per built record: template index, tab, ID, tab, ValueAsStr, tab, unit, CR LF.
    QString RecordDataAsString() const;

    std::int32_t TemplateIdx() const { return FTemplateIdx; }
    void SetTemplateIdx(std::int32_t AValue) { FTemplateIdx = AValue; }
    // The value of the first built "%TID%", -1 when none.
    virtual std::int32_t TemplateID() const;
    // The value of the first built "%Selector%", 0 when none.
    virtual std::int32_t SelectorID() const;
    // The value of the first built "%SelectorMID%", 0 when none (so 0 for standard templates).
    virtual std::int32_t ManufacturerID() const;

    std::uint8_t ActUpdateType() const { return FActUpdateType; }
    void SetUpdateType(std::uint8_t AMode) { FActUpdateType = AMode; }
    // 6 for the alternative layout of standard template 28, else 0.
    std::int32_t TemplateSpecialKey() const { return FSpecialKey; }
    void SetTemplateSpecialKey(std::int32_t AValue) { FSpecialKey = AValue; }

    TDataBitArray* DataBitArray() const { return FDataBitArray; }
    TTedsHeader* TedsHeader() const { return FTedsHeader; }
    TMakeTDL& MakeTDL() { return *FMakeTDL; }
    const TMakeTDL& MakeTDL() const { return *FMakeTDL; }

    // ---------------------------------------------------------------------------------------------
    // Access by ID: the first built record with that ID (FindBackupValue: the first entry of the
    // whole list with that ID_Backup). The getters answer false and leave the out-argument alone
    // when the record is missing or its value is of another kind; nothing here raises.

    std::int32_t IndexOfRecord(const AnsiString& AID) const;
    bool FindFieldGraph(const AnsiString& AID, TRecordValue& AValue) const;
    bool FindBackupValue(const AnsiString& AID, TRecordValue& AValue) const;
    bool GetRecordInteger(const AnsiString& AID, std::int64_t& AValue) const;
    // Real kind only; false for NaN.
    bool GetRecordDouble(const AnsiString& AID, double& AValue) const;
    // GetRecordDouble, else GetRecordInteger converted.
    bool GetRecordNumber(const AnsiString& AID, double& AValue) const;
    bool GetRecordString(const AnsiString& AID, QString& AValue) const;
    bool GetRecordAnsi(const AnsiString& AID, AnsiString& AValue) const;
    bool GetRecordUnit(const AnsiString& AID, QString& AValue) const;
    // Integer kind only, through UpdateValueFromInteger; an Enumerate record whose value changed
    // rebuilds the template with UpdateFromBackup.
    bool SetRecordInteger(const AnsiString& AID, std::int64_t ANewValue);
    // String kind only, through UpdateValueFromString.
    bool SetRecordString(const AnsiString& AID, const QString& ANewValue);
    bool SetRecordAnsi(const AnsiString& AID, const AnsiString& ANewValue);
    // Real kind only, through UpdateValueFromDouble.
    bool SetRecordDouble(const AnsiString& AID, double ANewValue);
    // SetRecordDouble; AExact when the stored value equals ANewValue within a relative 1e-12 (at
    // least 1e-12 absolute).
    bool SetRecordDoubleChecked(const AnsiString& AID, double ANewValue, bool& AExact);
    // AList without every occurrence of AToken, ";" appended when the rest is not empty and does
    // not end in one, then AToken.
    static AnsiString AddListToken(const AnsiString& AToken, const AnsiString& AList);

    // ---------------------------------------------------------------------------------------------
    // Record builders, in template order. Outside the describe mode each fills the entry at
    // RecordPos and advances it; in read mode a read beyond the bit array raises ERangeError with
    // the records built so far kept.

    // Read: the bits at the cursor decoded by type (counted texts: the count, then the
    // characters; a Single of access 4 keeps its start value, its bits consumed). Rebuild: the
    // backup's value for the ID through the record's setters when the width is above 0, else the
    // create default. Create: "%TID%", "%Selector%", "%SelectorMID%" the start value rounded; Date
    // "31.12.2099"; UnInt and Enumerate the start value rounded; texts empty; reals the start
    // value; BitBin the start value's digits 1..4 as "0", "1", "x", ",". A record of 0 bits holds
    // its create default in every mode. Describe: DescribeRecord.
    void AddRecord(const AnsiString& AID, const AnsiString& ADescription, std::uint8_t ADataType,
                   std::int32_t ANoOfBits, double AStartValue, double ATolerance, std::uint8_t AAccessLevel,
                   const AnsiString& APUnit = AnsiString(), const TAStringList* AEnum = nullptr,
                   const QString& AFormat = QString());
    // An Enumerate record without unit whose value is the returned case: read the bits; rebuild
    // the backup's value (any width), else ADefaultCase; create ADefaultCase. Describe:
    // DescribeSelectCase.
    std::int32_t AddSelectCase(const AnsiString& AID, const AnsiString& ADescription, std::int32_t ANoOfBits,
                               std::uint8_t AAccessLevel, const TAStringList* AEnum, std::int32_t ADefaultCase);
    // An Enumerate record of 0 bits holding ACaseValue; nothing in describe mode.
    void AddConstEnum(const AnsiString& AID, const AnsiString& ADescription, std::int32_t ACaseValue,
                      std::uint8_t AAccessLevel, const AnsiString& APUnit, const TAStringList* AEnum);
    void AddFixedEnum(const AnsiString& AID, const AnsiString& ADescription, std::int32_t ACaseValue,
                      std::uint8_t AAccessLevel, const AnsiString& APUnit, const TAStringList* AEnum)
    {
        AddConstEnum(AID, ADescription, ACaseValue, AAccessLevel, APUnit, AEnum);
    }
    // The count record of a struct array (AddRecord, tolerance 0, no unit); its integer value,
    // or in describe mode DescribeStructArray's answer.
    std::int32_t AddStructArray(const AnsiString& AID, const AnsiString& ADescription, std::uint8_t ADataType,
                                std::int32_t ANoOfBits, double AStartValue, std::uint8_t AAccessLevel,
                                const AnsiString& APUnit = AnsiString(), const TAStringList* AEnum = nullptr);
    // Loop conditions around a select case and a struct array: outside the describe mode true on
    // the first call at a level, false on the second (the level's type in the TDL state goes -1 ->
    // 0 -> -1); in describe mode DescribeSelectLoop and DescribeStructArrayLoop.
    bool SelectLoop(std::uint8_t ALevel);
    bool SelectCaseLoop(std::uint8_t ALevel) { return SelectLoop(ALevel); }
    bool StructArrayLoop(std::uint8_t ALevel);

    // ---------------------------------------------------------------------------------------------
    // Describe mode of the builders (TemplateTdl.cpp). ARecord holds the builder's fields; no entry
    // of the template is filled.

    void DescribeRecord(const TRecordEntry& ARecord, const QString& AFormat);
    // The case whose records the definition describes next.
    std::int32_t DescribeSelectCase(const TRecordEntry& ASelect);
    std::int32_t DescribeStructArray(const TRecordEntry& ARecord);
    bool DescribeSelectLoop(std::uint8_t ALevel);
    bool DescribeStructArrayLoop(std::uint8_t ALevel);
    // Writes the TDL file, unit lists and property list of the maker's templates under
    // AStorePath + "TDL/".
    void CreateTDL(const QString& AStorePath, const QString& AVerStr);

    // ---------------------------------------------------------------------------------------------
    // Building (TemplateBuild.cpp)

    // Builds the records in AMode; true when a known template was built, else AMsg tells why and
    // the template is cleared.
    bool BuildTemplate(std::uint8_t AMode, QString& AMsg, std::int32_t ASpecialKey);
    bool UpdateFromBitArray(QString& AMsg, std::int32_t ASpecialKey);
    bool UpdateFromBackup(QString& AMsg);
    // A new template with defaults; its index, or -1 (cleared) for an unknown kind.
    std::int32_t AddEmptyTemplate(std::int32_t ANewTemplateID, std::int32_t ANewMID, std::int32_t ASpecialKey);
    void UpdateManufacturerChanged();
    bool DetectHeaderTypeIsNew();
    // Manufacturer 1109 template 1 only: its identification texts, axis number, shunt select and
    // shunt values from the elements of ANode named after the record IDs ("%" removed, blanks and
    // colons as "_"); missing elements give the defaults (empty, 0).
    void UpdateFromXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    // ---------------------------------------------------------------------------------------------
    // Named properties: calibration, identity, bridge, current shunt, transducer and adapter
    // (TemplatePropsCalibration.cpp). Getters answer -9999, the empty text or false where the
    // template does not carry the property; setters on such a template do nothing.

    // Dates as TDateTime; "%CalDate" is "d.m.yyyy" whatever the locale. No date: today.
    double CalDate() const;
    void SetCalDate(double AValue);
    // CalDate plus the period (365 days without "%CalPeriod"); writing stores the whole days
    // from CalDate, not below 0.
    double ReCalDate() const;
    void SetReCalDate(double AValue);
    std::int32_t CalPeriod() const;
    void SetCalPeriod(std::int32_t AValue);
    AnsiString CalInitials() const;
    void SetCalInitials(const AnsiString& AValue);
    QString ManufacturerName() const;
    void SetManufacturerName(const QString& AValue);
    QString ModelName() const;
    void SetModelName(const QString& AValue);
    bool ModelNameExists() const;
    QString SerialNr() const;
    void SetSerialNr(const QString& AValue);
    QString LockPassword() const;
    void SetLockPassword(const QString& AValue);

    double BridgeResistance() const;
    void SetBridgeResistance(double AValue);
    double BridgeK_Factor() const;
    void SetBridgeK_Factor(double AValue);
    double BridgeFactor() const;
    void SetBridgeFactor(double AValue);
    double BridgeCorrFactor() const;
    void SetBridgeCorrFactor(double AValue);
    double YoungsModulus() const;
    void SetYoungsModulus(double AValue);
    AnsiString BridgeShuntType() const;
    void SetBridgeShuntType(const AnsiString& AValue);
    AnsiString BridgeShuntDirection() const;
    void SetBridgeShuntDirection(const AnsiString& AValue);
    double BridgeShuntVal() const;
    void SetBridgeShuntVal(double AValue);
    double BridgeShuntCalRes() const;
    void SetBridgeShuntCalRes(double AValue);
    double BridgeShuntCalTarget() const;
    void SetBridgeShuntCalTarget(double AValue);
    bool BridgeShuntCalAuto() const;
    void SetBridgeShuntCalAuto(bool AValue);
    // mV/V.
    double BridgeSensorOffset() const;
    void SetBridgeSensorOffset(double AValue);
    bool BridgeActiveLegPos() const;
    void SetBridgeActiveLegPos(bool AValue);
    std::int32_t BridgeWires() const;
    void SetBridgeWires(std::int32_t AValue);

    AnsiString CurrentShuntType() const;
    void SetCurrentShuntType(const AnsiString& AValue);
    double CurrentShuntCustRes() const;
    void SetCurrentShuntCustRes(double AValue);
    double CurrentShuntNominalRes() const;
    void SetCurrentShuntNominalRes(double AValue);
    double CurrentShuntCustPow() const;
    void SetCurrentShuntCustPow(double AValue);
    double ChargeAdapterCapacitance() const;
    void SetChargeAdapterCapacitance(double AValue);
    std::int32_t KVI_TypeIndex() const;
    void SetKVI_TypeIndex(std::int32_t AValue);
    QString KVI_TypeName() const;
    std::int32_t JWQ_MeasID() const;
    void SetJWQ_MeasID(std::int32_t AValue);
    std::int32_t Direction() const;
    void SetDirection(std::int32_t AValue);
    TInterlockStatus InterlockStatus() const;
    void SetInterlockStatus(TInterlockStatus AValue);
    std::int32_t TransducerNominalCurrent() const;
    void SetTransducerNominalCurrent(std::int32_t AValue);
    double TransducerConversionRatio() const;
    void SetTransducerConversionRatio(double AValue);
    double TransducerPeakCurrentFactor() const;
    void SetTransducerPeakCurrentFactor(double AValue);
    double TransducerResponseTime() const;
    void SetTransducerResponseTime(double AValue);
    // 0, 1, or -1 when the list holds neither status.
    std::int8_t ClampErrorStatus() const;
    void SetClampErrorStatus(std::int8_t AValue);

    // ---------------------------------------------------------------------------------------------
    // Input type, measurement, quantities and units (TemplatePropsUnits.cpp)

    // Fixed codes ("BRFULL", "CURRSHUNT", "PT100", ...) or the custom code of the maker's
    // amplifier template; empty where the template carries none.
    AnsiString InputType() const;
    void SetInputType(const AnsiString& AValue);
    // A KVMeasEnum entry ("VOLTAGE", "BRIDGE", ...); written on the maker's amplifier template.
    AnsiString Measurement() const;
    void SetMeasurement(const AnsiString& AValue);
    QString MeasuredQuantity() const;
    void SetMeasuredQuantity(const QString& AValue);
    QString PhysUnit() const;
    void SetPhysUnit(const QString& AValue);
    // The select case that chooses the unit of a standard template; 0 elsewhere.
    std::int32_t PhysUnitIndex() const;
    void SetPhysUnitIndex(std::int32_t AValue);
    std::int32_t PhysUnitCount() const;
    QString GetPhysicalUnitAt(std::int32_t AIndex) const;
    QString GetPhysicalQuantityAt(std::int32_t AIndex) const;
    QString PhysUnitAt(std::int32_t AIndex) const { return GetPhysicalUnitAt(AIndex); }
    QString PhysicalQuantityAt(std::int32_t AIndex) const { return GetPhysicalQuantityAt(AIndex); }
    // The template's own unit object, overwritten on every call (the caller neither keeps nor
    // frees it): label and quantity of the entry, scale and reference from the built-in units.
    core::TSIUnitX* GetPhysSIUnitAt(std::int32_t AIndex);
    core::TSIUnitX* PhysSIUnitAt(std::int32_t AIndex) { return GetPhysSIUnitAt(AIndex); }
    // The units a template kind offers, without a template of that kind (the maker's templates
    // still read their own records).
    virtual std::int32_t GetPhysicalUnitCountEx(std::int32_t AMID, std::int32_t ATID) const;
    virtual QString GetPhysicalUnitAtEx(std::int32_t AIndex, std::int32_t AMID, std::int32_t ATID) const;
    virtual QString GetPhysicalQuantityAtEx(std::int32_t AIndex, std::int32_t AMID, std::int32_t ATID) const;
    QString ElectricalUnit() const;
    TPolarizationVoltage PolarizationVoltage() const;

    // ---------------------------------------------------------------------------------------------
    // Channel properties of the maker's channel template (TemplatePropsChannel.cpp). The getters
    // and setters address their records in any template; a setting's case comes first, then its
    // value. Undefined: empty, -9999, -infinity for the low limits, +infinity for the high ones.

    QString ChName() const;
    void SetChName(const QString& AValue);
    bool ChNameLocked() const;
    void SetChNameLocked(bool AValue);
    QString ChDescr() const;
    void SetChDescr(const QString& AValue);
    bool ChDescrLocked() const;
    void SetChDescrLocked(bool AValue);
    std::int32_t ChSR_Hz() const;
    void SetChSR_Hz(std::int32_t AValue);
    std::int32_t ChSR_Div() const;
    void SetChSR_Div(std::int32_t AValue);
    bool ChSRLocked() const;
    void SetChSRLocked(bool AValue);
    bool ChUsed() const;
    void SetChUsed(bool AValue);
    bool ChUsedLocked() const;
    void SetChUsedLocked(bool AValue);
    bool ChStored() const;
    void SetChStored(bool AValue);
    bool ChStoredLocked() const;
    void SetChStoredLocked(bool AValue);
    std::int32_t ChGroup() const;
    void SetChGroup(std::int32_t AValue);
    bool ChGroupLocked() const;
    void SetChGroupLocked(bool AValue);
    std::int32_t ChDecimals() const;
    void SetChDecimals(std::int32_t AValue);
    bool ChDecimalsLocked() const;
    void SetChDecimalsLocked(bool AValue);
    std::int32_t ChColor() const;
    void SetChColor(std::int32_t AValue);
    bool ChColorLocked() const;
    void SetChColorLocked(bool AValue);
    double ChWarnHigh() const;
    void SetChWarnHigh(double AValue);
    bool ChWarnHighLocked() const;
    void SetChWarnHighLocked(bool AValue);
    double ChWarnLow() const;
    void SetChWarnLow(double AValue);
    bool ChWarnLowLocked() const;
    void SetChWarnLowLocked(bool AValue);
    double ChCriticalHigh() const;
    void SetChCriticalHigh(double AValue);
    bool ChCriticalHighLocked() const;
    void SetChCriticalHighLocked(bool AValue);
    double ChCriticalLow() const;
    void SetChCriticalLow(double AValue);
    bool ChCriticalLowLocked() const;
    void SetChCriticalLowLocked(bool AValue);
    double ChHysteresis() const;
    void SetChHysteresis(double AValue);
    bool ChHysteresisLocked() const;
    void SetChHysteresisLocked(bool AValue);
    // The maker's channel template only: the item "HT%%;" and the flag item "CL;".
    double ChHoldTime() const;
    void SetChHoldTime(double AValue);
    bool ChannelLocked() const;
    void SetChannelLocked(bool AValue);

    // ---------------------------------------------------------------------------------------------
    // Excitation, filters, coupling and wanted range (TemplatePropsExcitation.cpp)

    double Excitation() const;
    void SetExcitation(double AValue);
    double ExcitationMax() const;
    void SetExcitationMax(double AValue);
    double ExcitationMin() const;
    void SetExcitationMin(double AValue);
    // "UNIPOLAR", "BIPOLAR", "ACRMS", "CURR".
    AnsiString ExcitationType() const;
    void SetExcitationType(const AnsiString& AValue);
    // "V", "V rms", "mA".
    QString ExcitationUnit() const;
    void SetExcitationUnit(const QString& AValue);
    // 0 DC, -1 AC without a known cut-off, above 0 the high-pass cut-off in Hz.
    double Coupling() const;
    void SetCoupling(double AValue);
    // "UNKNOWN", "BE", "BU" or a custom code.
    AnsiString LPFilterType() const;
    void SetLPFilterType(const AnsiString& AValue);
    // The cut-off in Hz or a coded value -9998, -9997, -9996 kept as a flag item.
    double LPFilterVal() const;
    void SetLPFilterVal(double AValue);
    std::int32_t LPFilterOrder() const;
    void SetLPFilterOrder(std::int32_t AValue);
    // "10 V" (bipolar) or "-5 .. 5 V" (from, to) in the process number format.
    QString WantedRangeStr() const;
    void SetWantedRangeStr(const QString& AValue);
    // 0 or 1; -128 when undefined.
    std::int8_t Bivane() const;
    void SetBivane(std::int8_t AValue);
    // Named properties: scaling, ranges, sensor limits and calibration tables
    // (TemplatePropsScaling.cpp). Physical value = electrical value * Scaling + Offset.

    // 0 none, 1 sensitivity, 3 two points, 4 unit conversion, 5 custom scale, 6 RTD (never 2).
    std::uint8_t ScalingType() const;
    void SetScalingType(std::uint8_t AValue);
    // The reciprocal of the stored sensitivity; the setter stores the value it is given.
    double Sensitivity() const;
    void SetSensitivity(double AValue);
    double Scaling() const;
    void SetScaling(double AValue);
    double StrainScaling() const;
    double Offset() const;
    void SetOffset(double AValue);
    double PhysValMin() const;
    void SetPhysValMin(double AValue);
    double PhysValMax() const;
    void SetPhysValMax(double AValue);
    double ElecValMin() const;
    void SetElecValMin(double AValue);
    double ElecValMax() const;
    void SetElecValMax(double AValue);
    double JWQ_ElecValMin() const;
    void SetJWQ_ElecValMin(double AValue);
    double JWQ_ElecValMax() const;
    void SetJWQ_ElecValMax(double AValue);
    // Index 0 the first range of an adapter, 1 the second.
    double KVIPhyMin(std::int32_t AIndex) const;
    void SetKVIPhyMin(std::int32_t AIndex, double AValue);
    double KVIPhyMax(std::int32_t AIndex) const;
    void SetKVIPhyMax(std::int32_t AIndex, double AValue);
    double KVIElecMin(std::int32_t AIndex) const;
    void SetKVIElecMin(std::int32_t AIndex, double AValue);
    double KVIElecMax(std::int32_t AIndex) const;
    void SetKVIElecMax(std::int32_t AIndex, double AValue);
    std::uint8_t FullScalePrec() const;
    void SetFullScalePrec(std::uint8_t AValue);
    // Infinity when not set; infinity is stored as NaN.
    double SensorMaxLimit() const;
    void SetSensorMaxLimit(double AValue);
    double SensorMinLimit() const;
    void SetSensorMinLimit(double AValue);
    bool UseSensorLimits() const;
    void SetUseSensorLimits(bool AValue);
    bool UseCustomOffset() const;
    void SetUseCustomOffset(bool AValue);
    bool UseCustomOffsetDefined() const;
    bool UseCustomScale() const;
    void SetUseCustomScale(bool AValue);
    bool UseCustomScaleDefined() const;
    double UseCustomScaleVal() const;
    void SetUseCustomScaleVal(double AValue);

    // Calibration tables; indices from 0, 0 on other templates and for absent records.
    std::uint8_t TableScaleDomainType() const;
    void SetTableScaleDomainType(std::uint8_t AValue);
    std::int32_t TableScaleItemCnt() const;
    void SetTableScaleItemCnt(std::int32_t AValue);
    std::int32_t TableScaleItemCntMax() const;
    double TableScaleDomain(std::int32_t AIndex) const;
    void SetTableScaleDomain(std::int32_t AIndex, double AValue);
    double TableScaleRange(std::int32_t AIndex) const;
    void SetTableScaleRange(std::int32_t AIndex, double AValue);
    std::uint8_t PolyScaleDomainType() const;
    void SetPolyScaleDomainType(std::uint8_t AValue);
    std::int32_t PolyScaleSectionItemCnt() const;
    void SetPolyScaleSectionItemCnt(std::int32_t AValue);
    std::int32_t PolyScaleItemCnt(std::int32_t ASection) const;
    void SetPolyScaleItemCnt(std::int32_t ASection, std::int32_t AValue);
    double PolyScaleDomainStart(std::int32_t ASection) const;
    void SetPolyScaleDomainStart(std::int32_t ASection, double AValue);
    double PolyScaleDomainPower(std::int32_t ASection, std::int32_t AIndex) const;
    void SetPolyScaleDomainPower(std::int32_t ASection, std::int32_t AIndex, double AValue);
    double PolyScaleCoeff(std::int32_t ASection, std::int32_t AIndex) const;
    void SetPolyScaleCoeff(std::int32_t ASection, std::int32_t AIndex, double AValue);
    std::int32_t TransferCurveItemCnt() const;
    void SetTransferCurveItemCnt(std::int32_t AValue);
    std::int32_t TransferCurveItemCntMax() const;
    double TransferCurveFreq(std::int32_t AIndex) const;
    void SetTransferCurveFreq(std::int32_t AIndex, double AValue);
    // dB of the stored percentage of the nominal response (100 % is 0 dB, the floor -280 dB).
    double TransferCurveAmplDB(std::int32_t AIndex) const;
    void SetTransferCurveAmplDB(std::int32_t AIndex, double AValue);
    double TransferCurvePhase(std::int32_t AIndex) const;
    void SetTransferCurvePhase(std::int32_t AIndex, double AValue);

    // ---------------------------------------------------------------------------------------------
    // Named properties: names of the template's kind and its information lines
    // (TemplatePropsNames.cpp). The names are empty when the known-template table has no row.

    QString TemplateName() const;
    // "[#<template ID>] <short name>", the name when the row has no short name.
    QString TemplateShortName() const;
    QString TemplateVersion() const;
    // Version, manufacturer, template ID, name and bit size in one line.
    QString TemplateFullInfo() const;
    // Empty for a standard template.
    QString TemplateMIDName() const;
    // Appends "<label>: <value>" lines of what the template says, with an empty line after the
    // identity and after the scaling group; numbers and dates in the process format settings.
    void GetInfoList(QStringList& AStrList) const;

private:
    // The entry at RecordPos with the builder's fields; the value is left to the caller.
    TRecordEntry& FillEntry(const AnsiString& AID, const AnsiString& ADescription, std::uint8_t ADataType,
                            std::int32_t ANoOfBits, double AStartValue, double ATolerance,
                            std::uint8_t AAccessLevel, const AnsiString& APUnit, const TAStringList* AEnum);
    // The create-mode value of a record.
    static TRecordValue DefaultValue(const TRecordEntry& ARecord);
    // Reads the record's value from the bits at the cursor.
    void ReadValue(TRecordEntry& ARecord);
    TRecordEntry* FindBuilt(const AnsiString& AID) const;

    std::int32_t FTemplateIdx;
    std::int32_t FRecordPos = 0;
    std::vector<std::unique_ptr<TRecordEntry>> FList;
    TDataBitArray* FDataBitArray;
    TTedsHeader* FTedsHeader;
    std::uint8_t FActUpdateType = tutRead;
    std::unique_ptr<TMakeTDL> FMakeTDL;
    std::int32_t FSpecialKey = 0;
    // Input type, measurement, quantities and units: the unit object GetPhysSIUnitAt answers.
    std::shared_ptr<core::TSIUnitX> FSIUnit;
};

} // namespace velmora::teds
