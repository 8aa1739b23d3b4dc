// The test device of one module of the first EtherCAT module family: around every group and every
// step it drives the calibrator, the test board and the DAQ application (setup and measure mode,
// sample rate, setup files) and asks the operator for wiring changes; after an adjustment run every
// module writes its coefficients, after a full check its calibration date. The second family's
// device derives from it and replaces the three per-step instrument hooks.
//
// Threads: the procedure thread only; prompts go through the message-dialog service and block the
// procedure thread until answered. The two prompt flags only go from false to true.
#pragma once

#include "procedure/MarokinTestDeviceUnit.h"

#include <QString>

#include <cstdint>

namespace velmora::families::ethercat {

class TTavrenTestModule;

class TTavrenTestDevice : public procedure::TMarokinInterfaceSlaveTestDevice {
public:
    explicit TTavrenTestDevice(devices::TUnitUnderTest* AUUT);
    ~TTavrenTestDevice() override;

    void BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup) override;
    void AfterFinishTestGroupModules(procedure::TTestGroupType AGroup) override;
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // The wiring prompts around the internal-shunt current tests; the operator's answer when a
    // prompt was shown.
    bool BeforeStartCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    bool AfterFinishCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // The DAQ channels of the enabled modules.
    std::int32_t GetNoOfAIChannels() const override;
    // The inherited step, then every enabled module of the family, in list order; the first
    // module's exception ends it (the engine reports it).
    void AdjustDevice() override;
    void FixCalibrationDate() override;
    // "TavrenProject.vzp" / "Testboard" with the test board, else "CalibratorProject.vzp" / "Empty".
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;
    bool AlwaysNeedsCalibratedDevice() const override;

    bool InternalShuntTestsStarted() const { return FInternalShuntTestsStarted; }
    bool InternalShuntTestsFinished() const { return FInternalShuntTestsFinished; }

protected:
    // The first module as one of the family (nullptr when there is none or it is of another kind).
    const TTavrenTestModule* FirstTavrenModule() const;

private:
    bool FInternalShuntTestsStarted = false;
    bool FInternalShuntTestsFinished = false;
};

} // namespace velmora::families::ethercat
