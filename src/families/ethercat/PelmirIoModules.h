// The rack family's gate, analog-output, counter, CAN-FD and IEPE modules. The gate is the rack's
// sync junction (a disciplined flywheel clock and three sync pins on two connectors): its flywheel
// steps are the first family's, its pin test drives and reads the pins in its own patterns. The
// 16-channel analog output is adjusted per channel from one output test; the counter and CAN-FD
// modules are only checked (their sensor supplies, and the counting); the eight-channel IEPE module
// is adjusted per channel and range and checked with its IEPE, TEDS, filter and common-mode tests.
//
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/PelmirTestModule.h"
#include "families/ethercat/TavrenSyncJunctionModule.h"

#include <cstdint>

namespace velmora::instruments {
enum TDuvEziType : std::uint8_t;
}

namespace velmora::families::ethercat {

// ---- gate

// The gate's pin pattern of APinIndex (0 "Trig", 1 "Clk", 2 "Res") in the board's order (clock,
// trigger, reset): the levels the module shows while it drives that pin and the board drives to
// test that input; the result is the input bit the module must report. Any other index: all low,
// bit 0, and a pattern that never matches.
std::uint8_t PelmirGatePinPattern(std::int32_t APinIndex, bool& AClk, bool& ATrig, bool& ARes);
bool PelmirGatePinMatches(std::int32_t APinIndex, bool AClk, bool ATrig, bool ARes);

// The gate's pin test on a junction whose set supports it: clock mode 19 and each pin p on
// connectors 0 and 1 as output (status 1 << p, the board reads the levels), then clock mode 21 and
// each pin as input (the board drives the pattern, the junction must report 1 << bit); every one
// of the twelve entries is recorded. With AWrapDaq every board access is bracketed by the DAQ
// application's channel-setup mode before and stop after. A pin the board gives no answer for
// fails and is logged with "no answer". The clock mode the junction had is restored.
// The first-generation boards (cbtDuvEzi1v3, cbtDuvEzi1v1) share their line with the DAQ
// application: the pin test brackets every access to them.
bool PelmirGateBoardSharesDaq(instruments::TDuvEziType ABoard);

void RunPelmirGatePinTest(procedure::TSyncTest& ATest, velmora::ethercat::calibration::TFlywheelCalibration& AFlywheel,
                          ITavrenSyncBench& ABench, bool AWrapDaq, const TTavrenTestModule* ALogModule);

class TPelmirGateTestModule : public TTavrenSyncJunctionTestModule {
public:
    explicit TPelmirGateTestModule(devices::TUnitUnderTest* AUUT);

    // With frequency tests on, a board other than cbtDuvEzi1v1 and flywheel support: one flywheel
    // adjustment.
    void PrepareAdjustment() override;
    // With frequency tests on and flywheel support the +-20 ppm check (on any board); the pin test
    // when the junction supports it and the board reads sync pins.
    void PrepareCheck() override;
    bool PerformSyncTest() override;
    // The adjustment date, when the flywheel adjustment finished (the value itself is the
    // junction's, stored during the test).
    void AdjustModule() override;
    void FixCalibrationDate() override;
    bool CheckOutputPinState(std::int32_t APinIndex, bool AClk, bool ATrig, bool ARes) const override;
    std::uint8_t GetInputPinPattern(std::int32_t APinIndex, bool& AClk, bool& ATrig, bool& ARes) const override;
    QString ClassName() const override;
};

// ---- analog output

class TPelmirAO16TestModule : public TPelmirTestModule {
public:
    explicit TPelmirAO16TestModule(devices::TUnitUnderTest* AUUT);

    // One output channel per channel the set reports, on board channels 0..7 in turn.
    void InitModuleChannels() override;
    // The output tests' expected adjustment gain 0.8 .. 1.2.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // Offset and gain of every finished output test into its channel; nothing written when none
    // finished; a channel beyond the set is a range error.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

// ---- counter and CAN-FD: checked only

class TPelmirCNT4TestModule : public TPelmirTestModule {
public:
    using TPelmirTestModule::TPelmirTestModule;

    void InitModuleChannels() override;
    void PrepareCheck() override;
    void GetCounterExcitationReferences(double& AFirst, double& ASecond) const override;
    // Nothing: the module keeps no coefficients and its adjustment date stays.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

class TPelmirCANFD4TestModule : public TPelmirTestModule {
public:
    using TPelmirTestModule::TPelmirTestModule;

    void InitModuleChannels() override;
    void PrepareCheck() override;
    void GetCANExcitationModuleReferences(double& AFirst, double& ASecond) const override;
    // 4 .. 6 V: 0 % and 0.2 V; 11 .. 13 V: 10 % and 0; any other 0 and 0.
    void GetCANExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

// ---- IEPE

class TPelmirACC8TestModule : public TPelmirTestModule {
public:
    explicit TPelmirACC8TestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    // Offset and gain of every finished AI test per channel and range; nothing written when none.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

private:
    void AddLPFilterTest(std::int32_t AChannel, std::int32_t ASampleRate);
};

} // namespace velmora::families::ethercat
