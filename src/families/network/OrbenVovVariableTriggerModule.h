// The test module of an OrbenVOV's 24 variable-trigger counter inputs ("VTC"): the plans of
// trigger tests, the whole adjustment or check of every input in one perform step, the adjustment
// and calibration dates of the counters on the device, and its result header. The module holds
// the setups and the number of rounds of its run and hands them to the adjuster or checker, so
// that no two runs share them. Its serial number is the IP board's, which carries the inputs.
// Threads: the procedure thread only.
#pragma once

#include "families/network/MarokinRTTestDevice.h"
#include "families/network/VariableTrigAdjuster.h"

#include "core/runtime/DateTime.h"

#include <QString>

#include <cstdint>

namespace velmora::families::network {

class TOrbenVovVariableTriggerTestModule : public TRTLinuxTestModule {
public:
    // The DAQ project every trigger test names.
    static QString ProjectFileName() { return QStringLiteral("CalibratorProject.vzp"); }

    explicit TOrbenVovVariableTriggerTestModule(devices::TUnitUnderTest* AUUT);
    ~TOrbenVovVariableTriggerTestModule() override;

    bool GetNeedsCalibrator() const override { return true; }
    bool GetNeedsMultimeter() const override { return true; }
    // Two tests (one per setup); "Variable triggers adjuster tests configured wrong" when the
    // setups are not usable. No tests without variable triggers, a raw-reading multimeter or a
    // calibrator with square waves and low frequencies.
    void PrepareAdjustment() override;
    // 48 tests per setup (inputs 0 .. 23 low level, then high level).
    void PrepareCheck() override;
    QString GetSerialNumber() const override;
    QString GetSystemSN() const override;
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    bool PerformVariableTriggerTest() override;
    // The calibration date of the counters on the device; a refusal raises ERTRecordError.
    void FixCalibrationDate() override;
    void FixAdjustmentDate();
    QString ClassName() const override;

    // Whether the unit and the instruments can run the plans.
    bool PlanPreconditionHolds() const;
    const TVariableTrigAdjustSetups& AdjustSetups() const { return FAdjustSetups; }
    const TVariableTrigCheckSetups& CheckSetups() const { return FCheckSetups; }
    std::int32_t RepeatCount() const { return FRepeatCount; }
    core::TDateTime CalibrationTime() const { return FCalibrationTime; }

private:
    bool PerformAdjustment();
    bool PerformCheck();
    bool RestartMarokinNormally(const QString& AProject, const QString& ASetup);
    void FinishAllFailed();

    core::TDateTime FCalibrationTime = 0;
    TVariableTrigAdjustSetups FAdjustSetups;
    TVariableTrigCheckSetups FCheckSetups;
    std::int32_t FRepeatCount = 3;
};

} // namespace velmora::families::network
