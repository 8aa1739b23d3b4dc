// The test device of a USB carrier in TEDS mode: up to eight sensor-interface adapters, one module
// each. Its hooks set the calibration test board and the calibrator for each step, switch the
// adapters' excitations on once per run, and at the end write each measured adapter's new
// adjustment data and calibration date into the adapter's TEDS memory.
//
// Threads: the procedure thread, as every test device.
#pragma once

#include "families/usb/KVUSBSensorClasses.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"

#include <QString>

namespace velmora::families::adapters {

class TKVIModule;

class TTEDSTestDevice : public procedure::TMarokinInterfaceSlaveTestDevice, public usb::IKVUSBTedsTestDevice {
public:
    using procedure::TMarokinInterfaceSlaveTestDevice::TMarokinInterfaceSlaveTestDevice;

    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override { FTedsHelper = AValue; }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }

    void BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup) override;
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    bool PrepareProcedure() override;
    // Every enabled module adjusts its TEDS model; a module with a finished test is then dated and
    // its TEDS written, one without keeps its TEDS. A write that fails is listed in the error
    // list with its input; the other modules are still written.
    void AdjustDevice() override;
    // Modules with a finished test and no failed group are dated and written.
    void FixCalibrationDate() override;
    // The single enabled module's serial number, else "KVI".
    void GetDeviceSerialNumber(QString& ASerialNumber) override;
    // "CalibratorProject.vzp", "Testboard".
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;
    // The carrier's own calibration stays applied also in an adjustment run.
    bool AlwaysNeedsCalibratedDevice() const override { return true; }

    // The voltage mode of the first enabled module; tbmKVI_ACC without one.
    instruments::TTestBoardMode GetTestBoardVoltageMode() const;
    bool ExcitationEnabled() const { return FExcitationEnabled; }

private:
    // Dates (with ADate) and writes the module's TEDS; a failed write enters the error list.
    void StampAndWrite(TKVIModule& AModule, bool ADate);

    bool FExcitationEnabled = false;
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
};

} // namespace velmora::families::adapters
