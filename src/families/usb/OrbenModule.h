// The base of every module object that stands for one amplifier slot of the modular USB rack: it
// finds the slot's amplifier status (the amplifier's EEPROM image), answers the range, counter
// and charge-filter questions of the engine from it, builds the slot's one channel, writes
// adjustment results and calibration dates back into the amplifier and writes the rack part of
// the module header in the result file. An empty or unknown slot is a TOrbenEmptyModule.
//
// Threads: the procedure thread only, one step at a time under the test device's step lock; the
// write-backs run at the end of a run on the same thread. The module keeps no state between runs.
#pragma once

#include "devices/KVAmplTypes.h"
#include "families/usb/OrbenTestDeviceUnit.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>

namespace velmora::amplifiers {
class TKVAmplStatus;
}

namespace velmora::devices {
class TUnitUnderTest;
}

namespace velmora::procedure {
class TBridgeResistanceTest;
class TOverloadIndicationTest;
} // namespace velmora::procedure

namespace velmora::families::usb {

class TOrbenModule : public TKVUSBDeviceModule {
public:
    // The unit is not owned. Device index 0, report template "TemplateOrben1.xlsx"; the factory
    // sets the slot (ModuleIndex: 0 to 7 the amplifier slots, above 7 the analog-output
    // extension), the index texts, the names and both serial numbers afterwards.
    explicit TOrbenModule(devices::TUnitUnderTest* AUUT);

    // ---- What the module types refine

    // The first range index whose GetRange is exactly AValue; 0 without status; no such range
    // raises core::Exception "Range does not exist: " + the value (with a point in any locale).
    virtual std::int32_t GetRangeIndex(double AValue) const;
    // The name of range 0.
    virtual QString MainRange() const;
    // Copies the gains and offsets of the finished adjustment tests into the calibration fields of
    // the status record (in memory). Nothing here.
    virtual void StoreAdjustmentResults();
    // Entry 1 of the AI sample rates; a shorter list raises std::out_of_range.
    virtual std::int32_t MainSR() const;

    // ---- What the rack answers

    // The status's SupportsMajVersion (false without status): only supported modules are prepared.
    bool IsSupportedVersion() const override;
    // One AI channel: index 0, offset = the unit's AI count before the module, board channel =
    // slot mod 8, amplifier index = slot.
    void InitModuleChannels() override;
    // CHGNrHPFilters of the status (0 without status); the range does not matter.
    std::int32_t GetChargeHPFilterCount(std::int32_t ARangeIndex) const override;
    // CHGHPFilterRanges[AFilterIndex] / 1000 Hz; -1 without status or for an index outside
    // 0 .. count - 1; an index above 7 raises core::ERangeError.
    double GetChargeHPFilter(std::int32_t ARangeIndex, std::int32_t AFilterIndex) const override;
    // The status's serial number text (empty without status).
    QString GetSerialNumber() const override;
    // SystemSN.
    QString GetSystemSN() const override;
    // A charge amplifier that needs new firmware gets no plan (and no tests); every other module
    // the engine's preparation.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // The engine's header, then Slot, SN, MotherboardSN, SystemSN, HWVersion, FWVersion,
    // LastAdjustmentDate, LastCalibrationDate and DeviceID, then the nodes Settings and Ranges.
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Sub-module types 4, 6, 8, 9, 12, 18 to 23 and 25 (false without status).
    bool HasLemoCounters() const override;
    // Slot + 1.
    std::int32_t GetReportModuleIndex() const override;
    // 24.
    std::int32_t GetAIADCBitCount() const override;
    // None without status or counter; by sub-module type: 3 -> by module type (2 or 9 none, 6 or 18
    // DSUB15, any other standard), 6 or 19 -> DSUB25, any other standard.
    procedure::TCounterDigitalOutPinTestType GetCounterDigitalOutPinTestType() const override;
    // Ranges[ARangeIndex] / 10 (0 without status; an index outside 0 .. 14 raises
    // core::ERangeError).
    double GetRange(std::int32_t ARangeIndex) const override;
    // NoOfRanges (0 without status).
    std::int32_t GetRangeCount() const override;
    // 5.2 V on a mini rack, else 5.0 V; 14.5 V for sub-module types 5 and 10, else 12.0 V.
    void GetCounterExcitationReferences(double& AFirst, double& ASecond) const override;
    // The engine's bridge test (LP filter 1 on a high-speed module), then per internal shunt of the
    // amplifier a shunt sub-test at the shunted debalance +- 0.05 mV/V, and one at the negated
    // shunt when the amplifier supports negative shunts. A shunt count above 3 raises
    // core::ERangeError before any shunt sub-test is added. No shunts without an interface slave.
    procedure::TBridgeTest& AddBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                          instruments::TBridgeSubType ABridgeSubType, double ABridgeResistance,
                                          double ABalancedLimit, double AExcitationVoltage,
                                          std::int32_t AChIndex) override;
    // The status's SupportsInternalShort (false without status).
    bool SupportsInternalShort() const override;
    // Today with offset 0 and the options' manufacturer id into the status record, the record into
    // the amplifier's EEPROM ("Error adjusting module" on failure), the module read again ("Error
    // reading module status after adjustment" on failure). Without status: "Error adjusting module".
    void WriteAdjustmentValues() override;
    // Moves the calibration date to today and adds the days since the stored date to the offset,
    // so that the adjustment date stays; nothing is written when today and that offset are stored
    // already. Failures raise "Error adjusting calibration date" and "Error reading module status
    // writing calibration date".
    void WriteCalCheckDate() override;
    QString ClassName() const override;

    // ---- Helpers of the module types

    // The slot's amplifier status: for a slot above 7 the first output amplifier, else entry slot
    // of the master list; nullptr without interface slave or amplifier bus. A slot outside the list
    // raises std::out_of_range.
    amplifiers::TKVAmplStatus* GetAmplStatus() const;
    // A copy of the whole record of master-list entry slot (std::out_of_range outside the list,
    // core::Exception without amplifier bus).
    devices::TKVAmplStatusStruc CopyAmplStruc() const;
    // A bridge-resistance test with limits AResistance -+ 5 %.
    procedure::TBridgeResistanceTest& AddBridgeResistanceTest(std::int32_t ARangeIndex,
                                                              instruments::TBridgeMode ABridgeMode,
                                                              double AExcitationVoltage, double AResistance);
    // An overload-indication test of the range at 10000 S/s with LP and HP filter 0; the charge
    // plans add its points.
    procedure::TOverloadIndicationTest& AddOverloadIndicationTest(std::int32_t ARangeIndex);

    const QString& MotherboardSN() const { return FMotherboardSN; }
    void SetMotherboardSN(const QString& AValue) { FMotherboardSN = AValue; }
    const QString& SystemSN() const { return FSystemSN; }
    void SetSystemSN(const QString& AValue) { FSystemSN = AValue; }

protected:
    // The serial number of the rack's descriptor memory and of the system it belongs to.
    QString FMotherboardSN;
    QString FSystemSN;
};

// One excitation-current test of a plan: reference in mA, relative error in percent, absolute error
// in mA, and the warm-up (wait and warm-up time in ms, current in mA) when the warm-up time is above
// 0.
struct TOrbenCurrentTest {
    double Reference, Relative, Absolute;
    std::int32_t Wait, WarmUp;
    float WarmUpCurrent;
};
// Appends the excitation-current tests on channel 0 in the order given.
void OrbenAddExcitationCurrentTests(TOrbenModule& AModule, std::initializer_list<TOrbenCurrentTest> ATests);

// The warnings about a module's internal shunts: "Different number of shunts configured." when
// AConfigured is not the number of shunts listed, then for every listed shunt whose stored single
// value is not exactly the expected one "Shunt <n> is <stored> Ohm (should be <expected> Ohm).".
struct TOrbenShunt {
    float Stored, Expected;
};
void OrbenAddShuntWarnings(std::int32_t AConfigured, std::initializer_list<TOrbenShunt> AShunts, QStringList& ALines);

// An empty slot or a module type the factory does not know: no channels and no plans; the rack
// test device leaves it out of the enabled modules.
class TOrbenEmptyModule : public TOrbenModule {
public:
    using TOrbenModule::TOrbenModule;

    // Clears the channel list and adds none.
    void InitModuleChannels() override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
