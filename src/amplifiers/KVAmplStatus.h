// One plug-in amplifier module on the bus, or the second channel of a two-channel module: its
// settings and calibration record, what its module type can do, and the commands that change the
// module (sent at once, with a data reply, or queued) with UpdateStatus, which sends every setting
// in which the record differs from what the module holds.
#pragma once

#include "core/runtime/DateTime.h"
#include "devices/KVAmplTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>

namespace velmora::devices {
class TKVDaqFWUpdater;
}

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
}

namespace velmora::amplifiers {

class TKVAmplModule;
class TAIConnector;

// Getter and setter of a record field of the same name (the setters change only the record).
#define VELMORA_AMPL_FIELD(Type, Name) \
    Type Name() const { return FAmplStruc.Name; } \
    void Set##Name(Type AValue) { FAmplStruc.Name = AValue; }

// Threads: used from the thread that drives the unit, the bus's build and the queue thread. The
// commands hold the bus lock across their exchanges; ModuleType reads under the build lock, which
// the bus holds around an entry's first read; the other getters and the setters take no lock.
class TKVAmplStatus {
public:
    TKVAmplStatus(TKVAmplModule* AModules, std::int32_t AChannelIndex, std::int32_t ASubChannelIndex = 0);
    ~TKVAmplStatus();
    TKVAmplStatus(const TKVAmplStatus&) = delete;
    TKVAmplStatus& operator=(const TKVAmplStatus&) = delete;

    // ---- record --------------------------------------------------------------------------
    void ClearStatus();
    void ClearCalFactors();
    // The 765 bytes of the record.
    QByteArray GetAmplStrucStream() const;
    // Replaces the record when AStream holds exactly 765 bytes; false (record kept) otherwise.
    bool SetAmplStrucStream(const QByteArray& AStream);
    bool SameStatus(const devices::TKVAmplStatusStruc& AAmplStruc) const;
    void UpdateCalStructVersion();
    // ERangeError for AVirtualIndex above 1 (and, setting, ARealRangeIndex above 15).
    void GetVirtualProp(std::int32_t AVirtualIndex, std::uint8_t& ARealRangeIndex, bool& AUseAuto,
                        bool& AUseHighRange, bool& AUseLowRange) const;
    void SetVirtualProp(std::int32_t AVirtualIndex, std::uint8_t ARealRangeIndex, bool AUseAuto, bool AUseHighRange,
                        bool AUseLowRange);
    std::int32_t GetLastErrorID() const { return FLastErrorID; }
    bool InErrorMode() const { return FLastErrorID != 0; }
    bool IsDetected();
    devices::TKVAmplStatusStruc AmplStruc() const { return FAmplStruc; }
    devices::TKVAmplStatusStruc* AmplStrucPtr() { return &FAmplStruc; }
    const devices::TKVAmplStatusStruc& AmplStrucOnModule() const { return FAmplStrucOnModule; }
    devices::TKVAmplStatusStruc* AmplStrucOnModulePtr() { return &FAmplStrucOnModule; }
    std::recursive_mutex& BuildSync() { return FBuildSync; }

    // ---- identity ------------------------------------------------------------------------
    TKVAmplModule* Modules() const { return FModules; }
    std::int32_t ChannelIndex() const { return FChannelIndex; }
    std::int32_t SubChannelIndex() const { return FSubChannelIndex; }
    std::uint8_t ActiveSubChannel();
    void SetActiveSubChannel(std::int32_t AValue);
    TKVAmplStatus* MasterAmplStat();
    std::int32_t StrucVersion() const { return FAmplStruc.Version; }
    std::int32_t CalStructVersion() const { return FAmplStruc.CalStructVersion; }
    std::int32_t CalStructDefaultVersion() const;
    QString SerialNumber() const;
    // Up to 16 hexadecimal digits; EAssertionFailed "Error: Invalid serial number" otherwise.
    void SetSerialNumber(const QString& AValue);
    QString FWVersion() const;
    QString HWVersion() const;
    // "a.b.c.d"; EAssertionFailed "Invalid HW version" otherwise.
    void SetHWVersion(const QString& AValue);
    std::int32_t HWMajVersion() const { return (FAmplStruc.HWVersion >> 24) & 0xFF; }
    std::int32_t HWPCBVersion() const { return (FAmplStruc.HWVersion >> 16) & 0xFF; }
    std::int32_t HWAssemblyVersion() const { return (FAmplStruc.HWVersion >> 8) & 0xFF; }
    std::int32_t HWFrontVersion() const { return FAmplStruc.HWVersion & 0xFF; }
    core::TDateTime CalDate() const;
    void SetCalDate(core::TDateTime AValue);
    core::TDateTime AdjustDate() const;
    std::uint8_t ModuleType();
    std::int32_t SubModuleType() const;
    bool IsLaterFrontRevision() const;
    std::uint8_t NoOfChannels() const;
    std::uint8_t NoOfDOChannels() const;
    std::uint8_t NoOfCounters() const;
    std::uint8_t NoOfAOChannels() const;
    std::uint8_t NoOfFuncGenChannels() const;
    std::uint16_t Gain() const { return FAmplStruc.Gain; }
    std::int32_t CalibrationVersion() const;
    bool AODisabled() const;
    std::uint8_t DOLevelInvert() const { return FAmplStruc.DOLevelInvert; }
    std::int32_t ExcInternalLoadResistance() const;
    bool ExtCalRefOn() const { return FAmplStruc.ExtCalRef == 1; }
    void SetExtCalRefOn(bool AValue) { FAmplStruc.ExtCalRef = AValue ? 1 : 0; }
    bool Disabled() const { return FSupportsDisabled && FAmplStruc.Disabled == 1; }
    void SetDisabled(bool AValue) { FAmplStruc.Disabled = (AValue && FSupportsDisabled) ? 1 : 0; }
    bool NeedsBridgeResistanceOverflowFix() const;
    devices::TKVDaqFWUpdater* FWUpdater() const { return FFWUpdater.get(); }
    // ERangeError for an index above 2 / 1 or a resistance outside 16 bits.
    float IntShunts(std::int32_t AIndex) const;
    void SetIntShunts(std::int32_t AIndex, float AValue);
    std::int32_t BROhms(std::int32_t AIndex) const;
    void SetBROhms(std::int32_t AIndex, std::int32_t AValue);
    bool SupportsDisabledFlag() const { return FSupportsDisabled; }
    void SetSupportsDisabledFlag(bool AValue) { FSupportsDisabled = AValue; }

    VELMORA_AMPL_FIELD(std::uint8_t, BaseMode)
    VELMORA_AMPL_FIELD(std::uint8_t, BridgeCompl)
    VELMORA_AMPL_FIELD(std::uint8_t, BridgeShunt)
    VELMORA_AMPL_FIELD(std::uint8_t, BridgeShort)
    VELMORA_AMPL_FIELD(std::uint8_t, BridgeLeg)
    VELMORA_AMPL_FIELD(std::uint8_t, STG_Volt_Range)
    VELMORA_AMPL_FIELD(std::uint8_t, STG_Curr_Mode)
    VELMORA_AMPL_FIELD(std::uint8_t, FilterIndex)
    VELMORA_AMPL_FIELD(std::uint8_t, InputCoupling)
    VELMORA_AMPL_FIELD(std::uint8_t, InputSingle)
    VELMORA_AMPL_FIELD(std::uint8_t, IEPECurrent)
    VELMORA_AMPL_FIELD(std::uint8_t, CustomRange)
    VELMORA_AMPL_FIELD(std::uint8_t, CHGInjection)
    VELMORA_AMPL_FIELD(std::uint8_t, CHGHPFilterIndex)
    VELMORA_AMPL_FIELD(std::uint8_t, ExcPowerSupply)
    VELMORA_AMPL_FIELD(std::uint8_t, NoOfIntShunts)
    VELMORA_AMPL_FIELD(std::uint8_t, NoOfBrOhms)
    VELMORA_AMPL_FIELD(std::uint8_t, DIConfig)
    VELMORA_AMPL_FIELD(std::uint8_t, SelfCheck)
    VELMORA_AMPL_FIELD(std::uint8_t, CalManufacturerID)
    VELMORA_AMPL_FIELD(std::uint16_t, BRDACOffset)
    VELMORA_AMPL_FIELD(std::uint16_t, ExcPowerSupplyV)
    VELMORA_AMPL_FIELD(std::uint16_t, STG_Current)
    VELMORA_AMPL_FIELD(std::uint16_t, STG_Voltage)
    VELMORA_AMPL_FIELD(std::uint16_t, CalDateOffset)

    // ---- capabilities --------------------------------------------------------------------
    bool SupportsModule() const;
    bool SupportsMajVersion() const;
    // EConvertError for a text that is not "a.b" / "a.b.c.d" of decimal numbers.
    bool SupportsInFWVersion(const QString& AVerStr) const;
    bool SupportsInHWVersion(const QString& AVerStr) const;
    bool SupportsBridgeLeg() const;
    bool SupportsBRVoltage() const;
    bool SupportsCalStructVersion() const;
    bool SupportsCustomBrOhms() const;
    bool SupportsCustomHPFilters() const;
    bool SupportsDisabled() const;
    bool SupportsDoLevel() const;
    bool SupportsExtCalRef() const;
    bool SupportsInternalShort() const;
    bool SupportsLED() const;
    bool SupportsNegativeShunt() const;
    bool SupportsSharedDOAndCnt() const;
    bool SupportsShunts() const;
    bool CanSwitchShuntToSenseMinus() const;
    std::int32_t GetCurrentExcitationRangeIndex(double AReference, const QString& AMeasurmentCode) const;
    double GetCurrentExcitationRange(std::int32_t ARangeIndex, const QString& AMeasurmentCode) const;
    bool RequiresInvertedDOLevel() const;
    bool RequiresNormalDOLevel() const;

    // ---- commands ------------------------------------------------------------------------
    std::int32_t SendCmd(std::uint8_t ACmd, const QByteArray& AData, std::int32_t AWaitMs, bool ANoReply);
    std::int32_t SendReadCmd(std::uint8_t ACmd, QByteArray& AData, const QByteArray& AWriteStr, std::int32_t AWaitMs,
                             bool AIgnoreDebugMsgs);
    std::int32_t SendAsyncCmd(std::uint8_t ACmd, const QByteArray& AData);
    std::int32_t UpdateSubChannel();
    std::int32_t SetADCMode(std::uint8_t AMode);
    std::int32_t SetDACMode(std::uint8_t ADACMode);
    std::int32_t SetAOFilter(std::uint8_t AAOFilter);
    std::int32_t SetAlarm(std::uint8_t AValue, bool AForceSend);
    std::int32_t SetLED(std::uint8_t AValue);
    std::int32_t SetCHGReset();
    std::int32_t SetDoLevel(bool AInvert, bool ASetAsDefault);
    // The first non-zero code of the trim command, the EEPROM write and the restoring selection.
    std::int32_t SetCMR(std::uint8_t ACMRValue, bool AWriteToEEPROM);
    std::int32_t WriteEEPROM_CMR(std::uint8_t ACMRValue);
    std::int32_t UpdateStatus();

    // ---- reads ---------------------------------------------------------------------------
    // Clears the record (a second channel starts from the master's), asks the module type and,
    // for a known type, reads identity, EEPROM, tables and settings, corrects settings out of
    // their values and sends the corrections. 0 or a result code; a failed read leaves the record
    // cleared and GetLastErrorID naming the step.
    std::int32_t ReadStatus(bool AIgnoreDebugMsgs);
    void QuickConnect();
    bool NewFwNeeded() const;
    std::int32_t ReadActiveSubChannel();

    // ---- names, connector, listing, hardware setup, offline modules ----------------------
    // Names from the module type, sub-module and hardware version; "ORBEN-" leads a non-empty
    // name unless AShortName. EAssertionFailed "Unknown module ID" for an unknown module type.
    QString GetDisplayName(bool AShortName, bool AFanless);
    QString GetLongDisplayName();
    QString GetUniqueName(bool AShortName);
    static QString GetModuleUniqueName(std::uint8_t AModuleType);
    // Appends the display names of every module variant.
    static void GetModuleDisplayNameList(QStringList& AList);
    // The unique name of the variant whose display name is AModuleName; empty when none is.
    static QString GetUniqueNameFromModuleName(const QString& AModuleName);
    static bool IsOfflineSubModuleShown(std::uint8_t AModuleType, std::uint8_t ASubModule);
    QString GetConnectorName();
    // APC becomes (ctNone, ptNone), then the input connector of this module; EAssertionFailed
    // "Unknown module ID" for an unknown type and for the output modules 7 and 40.
    void SetAIConnector(TAIConnector& APC, const QString& AMeasurementCode);
    bool Has2PinConnector();
    // The sub-module that front version AFrontVersion gives module type AModuleType; -1 where the
    // type has no sub-module row or the front version no entry.
    static std::int32_t SubModuleOfFront(std::uint8_t AModuleType, std::int32_t AFrontVersion);
    // Appends the identity and calibration values as "Name := value;" lines: numbers with the
    // decimal separator and dates with the short date format of AFormatSettings (the one-argument
    // form: the program's format settings). Always true.
    bool ListCalibrationData(QStringList& AList);
    bool ListCalibrationData(QStringList& AList, const core::TFormatSettings& AFormatSettings);
    // Reads (or, with ASetup's Write set, writes) the hardware setup under ANode's "AmplStruct";
    // AUpdateType is not used.
    void UpdateXMLHWSetup(core::TXMLSetup& ASetup, core::TVzNode* ANode, std::uint8_t AUpdateType);
    // An entry of the module whose unique name is AUniqueName, its record filled as such a module
    // has it, or nullptr. A non-empty AHWVersion ("a.b.c.d") is tried first for every type.
    static std::unique_ptr<TKVAmplStatus> CreateOfflineModule(const QString& AUniqueName, const QString& AHWVersion);
    // Clears the record and fills it for AModuleType; 0. EAssertionFailed "Unknown Offline Module
    // Type" for a type without offline data, ERangeError for a negative AHWVersion the type keeps.
    std::int32_t ReadOfflineStatus(std::uint8_t AModuleType, std::int32_t AHWVersion);

    // ---- EEPROM image --------------------------------------------------------------------
    // Stores the whole record: the header first as not adjusted, the blocks of the module type,
    // then the header as adjusted, so that a run stopped at any write leaves a module that reads
    // as not adjusted. 13 before anything is sent when the second virtual range does not fit its
    // one byte.
    std::int32_t WriteEEPROMValues();
    std::int32_t WriteEEPROM_UpdateCnt();
    std::int32_t WriteEEPROM_CalDate();
    std::int32_t WriteEEPROM_CalManufacturerID();
    std::int32_t WriteEEPROM_CalStructVersion();
    std::int32_t WriteEEPROM_CalDateOffset();
    std::int32_t WriteEEPROM_IntShunt();
    std::int32_t WriteEEPROM_CustomHPFilters();
    std::int32_t WriteEEPROM_BrOhms();
    std::int32_t WriteEEPROM_SerialNumber();
    std::int32_t WriteEEPROM_HWVersion();
    std::int32_t WriteEEPROM_SetPowerOnDefault();
    bool FoundCalErrors() const { return FFoundCalErrors; }

    // ---- diagnostic reads ----------------------------------------------------------------
    // ERangeError for an empty AEchoData (nothing sent); 13 when the echo differs.
    std::int32_t ReadEcho(const QByteArray& AEchoData);
    QString ReadUpTime();
    std::int32_t ReadInputStatus(std::int32_t& ATEDSStatus_ClampStatus, std::int32_t& AExcPowerStatus_ChgOVL);
    std::int32_t ReadPowerTesterStatus(std::int32_t& AStatus);
    std::int32_t ReadBiasVoltage(bool& ABiasVoltageValid, float& ABiasVoltage);
    std::int32_t ReadBRVolCurrent(std::uint16_t& AVolts, std::uint16_t& ACurrent);

private:
    std::int32_t QueryModuleType();
    std::int32_t SendDIConfig(std::uint8_t AValue);
    std::int32_t ReadSTGVoltRange();
    std::uint8_t Type() const { return FAmplStruc.ModuleType; }

    // EEPROM reads of the status read.
    std::int32_t ReadEEPROMValues();
    std::int32_t ReadEEPROMHeader();
    std::int32_t ReadEEPROMCalValues();
    std::int32_t ReadEEPROMIdentityBlocks();
    std::int32_t ReadEEPROMValues_IntShunt();
    std::int32_t WriteEEPROMBlock(std::uint8_t AAddress, const QByteArray& ABytes);
    std::int32_t ReadEEPROMBlock(std::uint8_t AAddress, std::uint8_t ALength, QByteArray& AReply);
    void ValidateCalValues();
    // Status-read steps 1 to 34 and the corrections after them.
    std::int32_t ReadStatusSteps();
    void ValidateStatus();

    TKVAmplModule* FModules;
    std::int32_t FChannelIndex;
    std::int32_t FSubChannelIndex;
    std::int32_t FActiveSubChannelIndex = 0;
    devices::TKVAmplStatusStruc FAmplStruc;
    devices::TKVAmplStatusStruc FAmplStrucOnModule;
    devices::TKVAmplStatusStruc FTempAmplStruc;
    devices::TKVAmplStatusStruc FCachedAmplStruc;
    bool FAmplStrucInCache = false;
    bool FFoundCalErrors = false;
    bool FSupportsDisabled = false;
    std::int32_t FLastErrorID = 0;
    std::recursive_mutex FBuildSync;
    std::unique_ptr<devices::TKVDaqFWUpdater> FFWUpdater;
};

#undef VELMORA_AMPL_FIELD

} // namespace velmora::amplifiers
