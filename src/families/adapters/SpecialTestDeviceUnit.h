// The test device and module of units that are not the maker's devices, and the laboratory
// multimeter as such a unit: the calibrator's DC voltages reach one test-board channel at a time,
// the operator connects the multimeter straight to that channel when asked, and the multimeter's
// readings are judged against the calibrator's values. The device does not use the DAQ
// application: it neither starts nor stops it.
//
// Threads: the procedure thread; the prompts block it until the operator answers.
#pragma once

#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinTestModuleUnit.h"

#include <QString>

#include <array>
#include <cstdint>

namespace velmora::instruments {
class TMultimeter;
}

namespace velmora::procedure {
class TDMMAITest;
class TDMMAIHVTest;
} // namespace velmora::procedure

namespace velmora::families::adapters {

class TSpecialTestDevice : public procedure::TMarokinTestDevice {
public:
    // The unit is not owned. The DAQ application is marked as not in use; no channel has been
    // asked for yet.
    explicit TSpecialTestDevice(devices::TUnitUnderTest* AUUT);
    ~TSpecialTestDevice() override;

    // The inherited step; for the analog-input groups then the multimeter to a fixed interval of
    // 1 s, "Short multimeter.", its auto-calibration, 25 s and one reading that is not used.
    void BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup) override;
    // The inherited step; for the analog-input groups the multimeter back to 10 NPLC.
    void AfterFinishTestGroupModules(procedure::TTestGroupType AGroup) override;
    // At step 0 of a multimeter test: the connection prompt of its channel, once per channel and
    // group kind in a run, then the test board to the test's mode.
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // Step 0 applies the board; each point sets the calibrator and waits 500 ms; the offset step
    // brings the calibrator to 0 V (only when it is not there) and shorts the channels.
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // "CalibratorProject.vzp" and "Testboard".
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;

    // The multimeter under test: the unit's when it is the multimeter, else the standard set's.
    instruments::TMultimeter* Multimeter() const;
    // The operator was asked to connect low-voltage / high-voltage channel AIndex (0..7).
    bool LVChannelTested(std::int32_t AIndex) const;
    bool HVChannelTested(std::int32_t AIndex) const;

protected:
    std::array<bool, 8> FDMMLVAITestChTested{};
    std::array<bool, 8> FDMMHVAITestChTested{};
};

// The laboratory multimeter's test device.
class TDMMTestDevice : public TSpecialTestDevice {
public:
    using TSpecialTestDevice::TSpecialTestDevice;

    // Empty: the module names the multimeter.
    void GetDeviceSerialNumber(QString& ASerialNumber) override;
};

class TSpecialTestDeviceModule : public procedure::TMarokinTestModule {
public:
    using procedure::TMarokinTestModule::TMarokinTestModule;

    // At step 0 of a multimeter test: the test board enables the board channel of the test's
    // channel and disables those of the module's other channels. Other tests as inherited.
    void PrepareCurrentTest() override;
    // A multimeter test takes one reading per point and, at the offset step, the short's reading
    // as its offset (the board reset, the test done). Other analog-input tests as inherited;
    // tests of other groups do nothing.
    bool PerformCurrentTest() override;
    QString ClassName() const override;

    // Relative error 0.1 % and absolute error 0.001 V.
    static void GetDMMAITolerance(double& ARelative, double& AAbsolute);
    // A test on module channel AChIndex at reference ARange x AFraction volts.
    procedure::TDMMAITest& AddDMMAITest(std::int32_t AChIndex, double ARange, double AFraction);
    procedure::TDMMAIHVTest& AddDMMAIHVTest(std::int32_t AChIndex, double ARange, double AFraction);

    // The multimeter under test (see TSpecialTestDevice::Multimeter).
    instruments::TMultimeter* Multimeter() const;
};

// The laboratory multimeter as module: eight channels, one per test-board channel, each checked
// over 18 low-voltage and 3 high-voltage ranges. No adjustment plan.
class TDMMTestDeviceModule : public TSpecialTestDeviceModule {
public:
    using TSpecialTestDeviceModule::TSpecialTestDeviceModule;

    // Eight analog-input channels 0..7 at the module's analog-input offset, board channel i.
    void InitModuleChannels() override;
    // Per channel 0.0005 .. 200 V on the low-voltage path and 400, 800, 1000 V on the
    // high-voltage path, each at 98 %.
    void PrepareCheck() override;
    // The unit's serial number (the multimeter's).
    QString GetSerialNumber() const override;
    // The engine's module element, then the multimeter's serial number ("SN"), which the result
    // file's reader and the certificate take as the unit's.
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    QString ClassName() const override;

    std::int32_t NumOfChannels() const { return FNumOfChannels; }

private:
    std::int32_t FNumOfChannels = 0;
};

} // namespace velmora::families::adapters
