// The test device of every unit measured through the DAQ application: around one procedure it
// starts and configures the application (project, calibration flags, setup), checks the
// calibration test board and readies the calibrator, and afterwards stops the application and
// writes its settings back for normal use; before every group it stops acquisition and resets
// the board. The device families derive from it and name the project and setup.
//
// Threads: everything runs on the procedure thread, which therefore creates the application
// object in PrepareProcedure; every automation call of the run stays on that thread. The two
// process-wide flags below are written only from there.
#pragma once

#include "procedure/CommonTestDeviceUnit.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::devices {
class TKVDaqInterfaceSlave;
class TUnitUnderTest;
class TUnitUnderTestController;
} // namespace velmora::devices

namespace velmora::procedure {

class THPFilterTest;

// The process-wide unit-under-test controller the DAQ-application devices and modules use for the
// fan speed and the channel offsets (nullptr: none; then no fan speed is set and the offsets stay
// as they are). The owner of the controller registers it and clears the registration before
// freeing it.
devices::TUnitUnderTestController* MarokinUUTController();
void SetMarokinUUTController(devices::TUnitUnderTestController* AController);

// True once a DAQ-application device was created, until a device that measures without the
// application clears it: only then do PrepareProcedure, EndProcedure and the group preparation
// drive the application.
bool MarokinInUse();
void SetMarokinInUse(bool AValue);
// The last PrepareProcedure started the application; EndProcedure stops acquisition only then
// and clears it.
bool MarokinStartedByProcedure();

// The sample rates (samples per second) a module family keeps.
class TSampleRateList {
public:
    // The index of ARate; a rate the list does not hold is appended first.
    std::int32_t AddOnce(std::int32_t ARate);
    // Overwrites AExistingRate in place with ANewRate and answers its index; -1 (nothing changed)
    // when the list does not hold AExistingRate.
    std::int32_t Replace(std::int32_t AExistingRate, std::int32_t ANewRate);

    std::int32_t Add(std::int32_t ARate);
    // -1 when absent.
    std::int32_t IndexOf(std::int32_t ARate) const;
    void Delete(std::int32_t AIndex);
    void Clear() { FItems.clear(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // core::ERangeError outside the list.
    std::int32_t Items(std::int32_t AIndex) const;
    std::vector<std::int32_t>::const_iterator begin() const { return FItems.begin(); }
    std::vector<std::int32_t>::const_iterator end() const { return FItems.end(); }

private:
    std::vector<std::int32_t> FItems;
};

class TMarokinTestDevice : public TTestDevice {
public:
    // The unit is not owned. Marks the DAQ application as in use.
    explicit TMarokinTestDevice(devices::TUnitUnderTest* AUUT);
    ~TMarokinTestDevice() override;

    // ---- What a family answers

    // "Channel <board channel + 1>" and CR LF for every channel of each enabled module that has
    // tests of the group and needs a terminator plug for them; empty when none does.
    virtual QString GetNoiseFloorTerminatorChannels() const;
    virtual QString GetFilterTerminatorChannels() const;
    // The file name of the DAQ project and the name of the setup the device is measured with.
    virtual QString GetDefaultProject() const = 0;
    virtual QString GetDefaultSetup() const = 0;
    // Every enabled module needs a grounded calibrator output (true without enabled modules).
    virtual bool GetNeedsGroundedCalibrator() const;
    // After the project was copied, before the DAQ settings are written. Nothing here.
    virtual void BeforePrepareProject(bool AUncalibrated);
    // The reference of point APointIndex in every analog input test of every module (enabled or
    // not); a point outside a test's group raises core::ERangeError.
    virtual void SetAIReferenceValue(std::int32_t APointIndex, double AValue);
    // The application must run with calibrated channels even in an adjustment. False here.
    virtual bool AlwaysNeedsCalibratedDevice() const;

    // ---- Engine hooks

    // The engine's step, then (while the application is in use) acquisition stopped, the fan (0 %
    // for the noise floor, else 50 %) and setup mode; the test board reset and, with uncertainty logging, the device and its modules
    // in the uncertainty log.
    void BeforePrepareTestGroupModules(TTestGroupType AGroup) override;
    // The device's offsets among the units, then every module's own.
    void UpdateChannelOffsets() override;
    // Starts and configures the DAQ application, checks the test board and readies the
    // calibrator. False when the procedure cannot run: the reason is in the error list, except
    // a project that cannot be prepared, which is shown in a dialog.
    bool PrepareProcedure() override;
    // Resets the board, releases the calibrator, stops the application and writes its settings
    // back for normal use; false (after a dialog) when those settings cannot be written.
    bool EndProcedure() override;

    // ---- Helpers of the families

    // Every enabled module finished all its tests (true without enabled modules).
    bool AllModulesFinished() const;
    // The instruments around the amplifier of a high-pass filter test, called from the families'
    // BeforePrepareCurrentTest / AfterPrepareCurrentTest with the engine's step.
    void BeforePrepareHPFilterTest(THPFilterTest& ATest, std::int32_t AStep);
    void AfterPrepareHPFilterTest(THPFilterTest& ATest, std::int32_t AStep);

    devices::TUnitUnderTest* UUT() const { return FUUT; }

private:
    QString TerminatorChannels(TTestGroupType AGroup, bool (TDeviceModule::*ANeedsTermination)() const) const;
    void LogGroupToUncertaintyLog();

    devices::TUnitUnderTest* FUUT;
};

// The device of a unit reached as an interface slave (USB or EtherCAT).
class TMarokinInterfaceSlaveTestDevice : public TMarokinTestDevice {
public:
    using TMarokinTestDevice::TMarokinTestDevice;

    // The slave's system serial number when it has one, else its device serial number; empty
    // without a slave.
    void GetDeviceSerialNumber(QString& ASerialNumber) override;

    devices::TKVDaqInterfaceSlave* InterfaceSlave() const { return FInterfaceSlave; }
    // Not owned; the family or the factory assigns it.
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) { FInterfaceSlave = AValue; }

private:
    devices::TKVDaqInterfaceSlave* FInterfaceSlave = nullptr;
};

} // namespace velmora::procedure
