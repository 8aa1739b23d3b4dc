// The test device of a USB carrier in current-clamp mode and the test module of one clamp on one
// of its inputs. The device starts the DAQ application with the clamp project, readies and
// releases the high-current sources, drives them around the high-current DC test's steps and,
// after a passed check, stores the new calibration date
// in every clamp's TEDS memory (a write the memory refuses enters the error list). The module is
// one of the clamp models: it owns a clamp object that mirrors the clamp's TEDS, checks that the
// TEDS found on its input matches the chosen model, scales readings from the TEDS ranges, names
// its report folder and writes its result header. Only the reference transducer builds a plan
// (its 980 A check on the high-current bench).
//
// Threads: the procedure thread; InitiateModule runs where the factory builds the device (its
// error dialogs go through the message-dialog service).
#pragma once

#include "families/adapters/CurrentClampUnit.h"
#include "families/usb/KVUSBSensorClasses.h"
#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinTestModuleUnit.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::procedure {
class TCurrentClampDCTest;
class TKVIACCurrentTest;
class TKVIDCCurrentTest;
} // namespace velmora::procedure

namespace velmora::families::adapters {

class TCurrentClampTestModuleClass;

class TCurrentClampTestDevice : public procedure::TMarokinInterfaceSlaveTestDevice {
public:
    using procedure::TMarokinInterfaceSlaveTestDevice::TMarokinInterfaceSlaveTestDevice;

    // The DAQ application as every DAQ-application device starts it, then the AC current source
    // and the main DC current source initialised when a module of the run needs them.
    bool PrepareProcedure() override;
    // The two sources released, then the DAQ application stopped as every device does.
    bool EndProcedure() override;
    // Every clamp module the run takes (EnabledModules) without a failed test stores today's
    // date; each write the memory refuses enters the error list with its input.
    void FixCalibrationDate() override;
    // The serial number of the run's only module, else "CLAMP".
    void GetDeviceSerialNumber(QString& ASerialNumber) override;
    // "CurrentClampCalibration.vzp" at a high-current station, else "CalibratorProject.vzp".
    QString GetDefaultProject() const override;
    // "Testboard_CurrentClamp".
    QString GetDefaultSetup() const override;

    // The high-current DC test's hooks (CurrentClampHighCurrent.h), each after the inherited hook
    // and only for a clamp DC test of group tgHC: the DAQ application's modes, the source's
    // pre-ramp and set currents, the bridge reset after the last point; after the group tgHC the
    // source in standby and the bridge off.
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterFinishTestGroupModules(procedure::TTestGroupType AGroup) override;
    // The inherited safe state, then, when a module of the run needs the main DC source, the
    // source in standby and the bridge off (a step that raised may have left up to 1000 A on);
    // each step on its own, failures logged.
    void EnterSafeState() override;
};

class TCurrentClampTestModule : public procedure::TMarokinInterfaceSlaveTestModule, public usb::IKVUSBClampModule {
public:
    // A module of the model AClass (not owned: the model table is constant) with the model's clamp
    // object. The unit is the carrier (not owned).
    TCurrentClampTestModule(devices::TUnitUnderTest* AUUT, const TCurrentClampTestModuleClass& AClass);
    ~TCurrentClampTestModule() override;

    // ---- Links set by the factory (none owned)
    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override { FTedsHelper = AValue; }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) override
    {
        procedure::TMarokinInterfaceSlaveTestModule::SetInterfaceSlave(AValue);
    }
    using procedure::TMarokinInterfaceSlaveTestModule::InterfaceSlave;

    // ---- Instruments: the high-current set's reference and unit-under-test multimeters and its
    // main DC source; nothing of the standard set.
    bool GetNeedsCalibrator() const override { return false; }
    bool GetNeedsMultimeter() const override { return false; }
    bool GetNeedsFunctionGenerator() const override { return false; }
    bool GetNeedsDuvEzi() const override { return false; }
    bool GetNeedsChromaSigGen() const override { return false; }
    bool GetNeedsRefMultimeter() const override { return true; }
    bool GetNeedsTDKSigGen() const override { return true; }
    bool GetNeedsUUTMultimeter() const override { return true; }

    // ---- Module base
    // The clamp's serial number.
    QString GetSerialNumber() const override;
    // One analog input: channel index 0, the unit's analog-input offset, test-board channel =
    // input modulo the board's channel count.
    void InitModuleChannels() override;
    // The plan of the step, then InitAIScaling.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // The AC and DC current tests and the high-current DC test; any other test to the inherited
    // dispatcher.
    bool PerformCurrentTest() override;
    // The base header, then "Slot", "SN", "HWVersion", "KVI-NOLVO-SN" (behind an adapter only) and
    // "LastCalibrationDate" ("dd.mm.yyyy"; none without a date).
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // "CLAMPS", the name in the input's clamp record and the serial number, one folder each;
    // without a record the model's product name stands for the name.
    QString GetReportFolder() const override;
    // GetRange in the invariant number format followed by "A" ("1000A").
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    QString ClassName() const override;

    // ---- The clamp
    // Clears the channels, takes AChannel as the module index, adds the clamp channel and answers
    // CheckTedsPresence.
    bool InitiateModule(std::int32_t AChannel) override;
    // Whether the TEDS on the input agrees with the model: a model with TEDS needs a chip whose
    // content the clamp reads and whose product name is the module name; a model without TEDS
    // needs no chip there. Each refusal shows its error dialog.
    bool CheckTedsPresence();
    // Factor and offset from the clamp's physical and electrical ranges; 1 and 0 when they give
    // none (no standard template, equal electrical limits, a zero physical span).
    void InitAIScaling();
    // "<model>-<letter>-<version>" of the clamp's TEDS header.
    QString GetHWVersion() const;
    // Today, 730 days and "KV" into the clamp; a clamp with TEDS whose content may be written is
    // then copied into the input's TEDS and the memory written. False only when that write fails.
    bool FixCalibrationDate();

    // The model's product name.
    QString GetProductName() const;
    const TCurrentClampTestModuleClass& ModelClass() const { return *FClass; }
    TCurrentClamp* CurrentClamp() const { return FCurrentClamp.get(); }
    double AIFactor() const { return FAIFactor; }
    double AIOffset() const { return FAIOffset; }

    // ---- The trigger of the high-current multimeters: analog output 0 of the station DAQ device
    // named by the high-current set's ClampTriggerDeviceSerial, at -5 V (low) or +5 V (high); its
    // rising edge starts the reading of both multimeters. Every digital output of that device's
    // list goes to 0 first. A device the DAQ application does not list raises; the channel list is
    // released on every path.
    void SetTriggerOutputLow();
    void SetTriggerOutputHigh();

    // ---- Current procedures (true: the test is finished)
    bool PerformACCurrentTest(procedure::TKVIACCurrentTest& ATest);
    bool PerformDCCurrentTest(procedure::TKVIDCCurrentTest& ATest);
    // The module's current step of ATest (PerformClampHighCurrentStep).
    bool PerformHighCurrentDCTest(procedure::TCurrentClampDCTest& ATest);

    // A high-current DC check added to the plan: the tolerance of range 0 at sample rate 0, the
    // range name of range 0, the reference AFraction of range 0 (at most 1000 A), unit "A", the
    // points +0, +I, -0, -I, -0.
    procedure::TCurrentClampDCTest& AddClampDCCheckTest(double AFraction);

protected:
    // The clamp record of the module's input; nullptr without one.
    const TCurrentClampData* ClampData() const;

    double FAIFactor = 0.0;
    double FAIOffset = 0.0;

private:
    void SetTriggerOutput(float AVolts);
    bool PerformCurrentPoints(procedure::TKVIDCCurrentTest& ATest, bool AAC);

    const TCurrentClampTestModuleClass* FClass;
    std::unique_ptr<TCurrentClamp> FCurrentClamp;
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
};

// The reference current transducer "KV-CT-1000I" behind its KVI-NOLVO adapter, the one model a
// high-current station calibrates. Its serial number is the one the operator entered in the clamp
// grid.
class ZEDUDED1000A : public TCurrentClampTestModule {
public:
    explicit ZEDUDED1000A(devices::TUnitUnderTest* AUUT);

    // The inherited warnings, then "Serial number is not valid." for a serial outside the
    // ten-digit range.
    void GetUserWarnings(QStringList& ALines) const override;
    // The version "1.0"; the channel's TEDS read into the clamp; one high-current DC check at 98 %
    // of the range (980 A) read through the adapter's shunt and ratio. The adjustment plan stays
    // empty.
    void PrepareCheck() override;
    // The serial number of the input's clamp record; empty without one.
    QString GetSerialNumber() const override;
    // The inherited preparation, then the reference shunt in the module's instrument list.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // 1000 A for every range.
    double GetRange(std::int32_t ARangeIndex) const override;
    // 1 % relative and 0.1 A absolute for every range and rate.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    QString ClassName() const override;

    // The adapter behind the transducer as a reference instrument of the module's result.
    void AddReferenceShuntDevice();
};

// A module of the model AClass: the reference transducer's own class for its model, the common
// clamp module for every other.
std::unique_ptr<TCurrentClampTestModule> CreateCurrentClampTestModule(devices::TUnitUnderTest* AUUT,
                                                                      const TCurrentClampTestModuleClass& AClass);

} // namespace velmora::families::adapters
