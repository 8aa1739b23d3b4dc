// The test device and the module base of the USB amplifier systems (the rack and the single box).
// The device drives calibrator, test board and DAQ application around every step of a test; the
// module base sets up its own DAQ channels, reads values and finishes the tests of the analog input
// kinds, and adds the kinds only USB systems have. The families derive from both.
//
// Threads: the procedure thread only, one step at a time under the engine's step lock; neither
// class keeps locks or state between steps. Operator prompts block the procedure thread.
#pragma once

#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinTestModuleUnit.h"

#include "core/runtime/DateTime.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include <cstdint>

namespace velmora::procedure {
class TVCXOTest;
}

namespace velmora::families::usb {

class TKVUSBTestDevice : public procedure::TMarokinInterfaceSlaveTestDevice {
public:
    using procedure::TMarokinInterfaceSlaveTestDevice::TMarokinInterfaceSlaveTestDevice;

    // The inherited group preparation, then only the AI channels of the enabled modules marked as
    // used in the DAQ application, the charge-adapter mode, and per group: the HV board mode, the
    // calibrator in standby for the noise floor (with the problem check's prompt), the counter
    // connection prompts.
    void BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup) override;
    // The test board applied for the HV group when a module needs it.
    void AfterPrepareTestGroupModules(procedure::TTestGroupType AGroup) override;
    // The calibrator back in operate mode after the noise floor.
    void AfterFinishTestGroupModules(procedure::TTestGroupType AGroup) override;
    // Calibrator, test board and DAQ application around each step of a test; the row is the
    // first of the group's kinds that the test is.
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // The inherited enabling, then on a device that samples at most 50 kHz every AI, HV and noise
    // floor range test above 50000 S/s leaves every enabled module.
    void InitEnabledModules() override;
};

class TKVUSBDeviceModule : public procedure::TMarokinInterfaceSlaveTestModule {
public:
    // The unit is not owned. The rate and filter lists are empty; the families fill them.
    explicit TKVUSBDeviceModule(devices::TUnitUnderTest* AUUT);
    ~TKVUSBDeviceModule() override;

    // ---- What a family answers

    // Writes the adjustment results into the device's stored calibration. Nothing here; rack
    // amplifiers raise with a message when writing or reading back fails.
    virtual void WriteAdjustmentValues();
    // Stores today as the module's calibration (check) date in the device. Nothing here.
    virtual void WriteCalCheckDate();
    // The module is a charge amplifier of the rack (its adapters come off for the counter tests)
    // / a high-speed rack module (its LEMO counter connectors are plugged for them). False here.
    virtual bool IsRackChargeModule() const;
    virtual bool IsRackHSModule() const;
    // The measurement mode the AI, HV and noise-floor groups set on every channel. 0 here.
    virtual std::int32_t GetMeasurementMode() const;
    // The full scale a noise-floor test of the range is judged against: GetRange here; two-path
    // modules answer the main path's.
    virtual double GetNoiseFloorFullScale(std::int32_t ARangeIndex) const;

    // ---- Engine steps

    // The DAC offset, overload indication and polarisation kinds here, every other test through
    // the inherited dispatch.
    void PrepareCurrentTest() override;
    bool PerformCurrentTest() override;
    // The inherited log line; for the AI, HV and noise-floor groups every channel gets the
    // module's measurement mode.
    void PrepareTestGroup(procedure::TTestGroupType AGroup) override;
    // The descriptor memory's 7-year-warranty option set to the ERP serial's in-warranty answer.
    void UpdateUnderWarrantyFlag() override;

    void PrepareAITest() override;
    bool PerformAITest() override;
    void PrepareAIACTest() override;
    bool PerformAIACTest() override;
    void PrepareNoiseFloorTest() override;
    bool PerformNoiseFloorTest() override;
    bool PerformCounterDigitalOutPinTest() override;
    void PrepareISO17025AIDCTest() override;
    bool PerformISO17025AIDCTest() override;

    // The steps of the kinds the inherited dispatch does not know; each perform answers true when
    // the test is finished for this module.
    virtual void PrepareDACOffsetTest();
    virtual bool PerformDACOffsetTest();
    virtual void PrepareOverloadIndicationTest();
    virtual bool PerformOverloadIndicationTest();
    virtual void PreparePolarizationVoltageAdjustTest();
    virtual bool PerformPolarizationVoltageAdjustTest();
    virtual void PreparePolarizationVoltageCheckTest();
    virtual bool PerformPolarizationVoltageCheckTest();
    virtual bool PerformBridgeResistanceTest();

    QString ClassName() const override;

    // Removes (and frees) test AIndex of the plan; core::ERangeError outside the plan. Only while
    // no step runs (the device prunes plans before the run).
    void DeleteTestAt(std::int32_t AIndex);

    // ---- base-board tests (KVUSBBoardTests.cpp)

    // The sync connector's pins, driven by the device and read by the test board on the checked
    // connectors, then driven by the board on connector 1 and read by the device. One step (true);
    // failures are failed pins.
    bool PerformSyncTest();
    // The two CAN ports wired to each other: each sends the values 0 .. 255 and the other's eight
    // receive channels must hold 1 .. 255 in order. One step (true).
    bool PerformCANDataTest();
    // The DAQ application restarted for the test's project, the adjustment search or the check
    // reading, the application restarted with the project it had. True when finished (a failed
    // search or reading fails with 9999); false, the test unfinished, when the application cannot
    // be prepared or started.
    bool PerformVCXOTest() override;
    // The secant search of the pulse width that makes the VCXO channel read 1000 Hz. False when
    // it fails: APulseWidth 8192, ADeviation the last one (NaN before any).
    bool FindVCXO(std::int64_t& APulseWidth, double& ADeviation);
    // The check reading of the VCXO's deviation (ppm) with its statistics into ATest; APulseWidth
    // is 8192 (a check changes nothing). True.
    bool ReadVCXO(procedure::TVCXOTest& ATest, std::int64_t& APulseWidth, double& ADeviation);

    // ---- The ordered lists of the family (filters and rates are referred to by index)

    procedure::TSampleRateList& AISamplerates() { return FAISamplerates; }
    const procedure::TSampleRateList& AISamplerates() const { return FAISamplerates; }
    procedure::TSampleRateList& AOSamplerates() { return FAOSamplerates; }
    const procedure::TSampleRateList& AOSamplerates() const { return FAOSamplerates; }
    procedure::TSampleRateList& NoiseFloorSamplerates() { return FNoiseFloorSamplerates; }
    const procedure::TSampleRateList& NoiseFloorSamplerates() const { return FNoiseFloorSamplerates; }
    QStringList& LPFilters() { return FLPFilters; }
    const QStringList& LPFilters() const { return FLPFilters; }
    QStringList& HPFilters() { return FHPFilters; }
    const QStringList& HPFilters() const { return FHPFilters; }

protected:
    // Entry 1 of the AI rates is the module's main sample rate.
    procedure::TSampleRateList FAISamplerates;
    procedure::TSampleRateList FAOSamplerates;
    procedure::TSampleRateList FNoiseFloorSamplerates;
    QStringList FLPFilters;
    QStringList FHPFilters;
};

// The calibration date of a rack amplifier or of the single box: day, month and year with a day
// offset back to the adjustment. A check moves the date to ANow's day and adds the days elapsed
// since the stored date to the offset, so the adjustment date (date less offset) stays; an
// invalid stored date gives offset 0. False when the record already holds that date and offset,
// so there is nothing to write.
template <typename TDatedRecord>
bool MoveCalibrationDateToToday(TDatedRecord& ARecord, core::TDateTime ANow)
{
    int year = 0;
    int month = 0;
    int day = 0;
    core::DecodeDate(ANow, year, month, day);
    std::int32_t offset = 0;
    core::TDateTime stored = 0;
    if (core::TryEncodeDate(ARecord.CalYear, ARecord.CalMonth, ARecord.CalDay, stored))
        offset = std::max(0, static_cast<std::int32_t>(std::floor(ANow - stored))) + ARecord.CalDateOffset;
    if (ARecord.CalYear == year && ARecord.CalMonth == month && ARecord.CalDay == day &&
        ARecord.CalDateOffset == offset)
        return false;
    ARecord.CalYear = static_cast<decltype(ARecord.CalYear)>(year);
    ARecord.CalMonth = static_cast<decltype(ARecord.CalMonth)>(month);
    ARecord.CalDay = static_cast<decltype(ARecord.CalDay)>(day);
    ARecord.CalDateOffset = static_cast<decltype(ARecord.CalDateOffset)>(offset);
    return true;
}

} // namespace velmora::families::usb
