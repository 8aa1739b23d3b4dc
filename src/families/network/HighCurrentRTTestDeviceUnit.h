// The high-current test device of the OrbenVOV system and its current-transducer modules: the DC
// supply drives the bench current through the H-bridge, the reference multimeter reads the
// reference transducer, the DAQ application reads the transducer's channel; an adjustment writes
// a gain and offset per range into the transducer's record on the device. One table row per
// transducer size (1000 A, 500 A, 250 A) gives its ranges, its largest current and its plan
// versions.
//
// Threads: the procedure thread only.
#pragma once

#include "families/network/OrbenVovTestDevice.h"

#include <QString>

#include <cstdint>

namespace velmora::instruments {
class TMultimeter;
class TSignalGenerator;
enum THBridgeMode : std::uint8_t;
} // namespace velmora::instruments

namespace velmora::procedure {
class THighCurrentDCTest;
} // namespace velmora::procedure

namespace velmora::families::network {

class THighCurrentRTTestDevice : public TOrbenVovTestDevice {
public:
    using TOrbenVovTestDevice::TOrbenVovTestDevice;

    // The steps of a high-current test (group tgHC): the DAQ application's sample rate at step 0,
    // the supply's voltage and the point's set current, the current off after each point, the
    // bridge reset after the last point and, after the group, the supply in standby and the
    // bridge off. Every other test as the network device handles it.
    void BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup) override;
    void AfterFinishTestGroupModules(procedure::TTestGroupType AGroup) override;
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override;
    // The DAQ application as every DAQ-application device starts it, then the AC source and the
    // DC supply initialised when a module needs them.
    bool PrepareProcedure() override;
    // The two sources released, then the DAQ application stopped as every device does.
    bool EndProcedure() override;
    // "HighCurrentCalibration.vzp" and "Testboard_HighCurrent".
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;

protected:
    // The instruments of the high-current set the steps drive (a missing one raises).
    virtual instruments::TSignalGenerator& DCSupply() const;
    virtual void SetHBridge(instruments::THBridgeMode AMode);
    virtual void ResetHBridge();
    // The DAQ application: setup mode and the sample rate / measure mode.
    virtual void SetUpAcquisition(std::int32_t ASampleRate);
    virtual void StartAcquisition();
};

class THighCurrentRTTestModule : public TOrbenVovTestModule {
public:
    // The only sample rate is 100000 S/s.
    explicit THighCurrentRTTestModule(devices::TUnitUnderTest* AUUT);
    ~THighCurrentRTTestModule() override;

    // The high-current set's reference multimeter and DC supply; nothing of the standard set.
    bool GetNeedsCalibrator() const override { return false; }
    bool GetNeedsMultimeter() const override { return false; }
    bool GetNeedsFunctionGenerator() const override { return false; }
    bool GetNeedsDuvEzi() const override { return false; }
    bool GetNeedsRefMultimeter() const override { return true; }
    bool GetNeedsTDKSigGen() const override { return true; }

    // The inherited step, then the high-current test's channel settings.
    void PrepareCurrentTest() override;
    // The inherited step; a high-current test answers from its own step.
    bool PerformCurrentTest() override;
    // The range in the program's number format followed by "A" ("2000A").
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    QString ClassName() const override;

    // The largest current the bench drives through this transducer (A).
    virtual double GetMaxCurrent() const;
    // At step 0: the channel's range (auto-range off), filters and input type where the test has
    // them, applied to the amplifier.
    virtual void PrepareHighCurrentDCTest(procedure::THighCurrentDCTest& ATest);
    // One point: the bridge set before the first point and at each change of polarity, the
    // supply in operate, for a zero point in standby at once, 500 ms, the reference transducer
    // (its sign made that of the point), the channel's mean over 0.5 s, the point judged and the
    // supply in standby. True after the last point, with the test finished.
    bool PerformHighCurrentDCTest(procedure::THighCurrentDCTest& ATest);
    // A high-current DC test of the range at the sample rate with the module's tolerance and the
    // reference range x AFraction, at most GetMaxCurrent.
    procedure::THighCurrentDCTest& AddHighCurrentDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                        bool AIsCheck, std::int32_t AChIndex, double AFraction);

protected:
    virtual instruments::TSignalGenerator& DCSupply() const;
    virtual instruments::TMultimeter& ReferenceMultimeter() const;
    virtual void SetHBridge(instruments::THBridgeMode AMode);
    // The channel's mean and type-A uncertainty over ASeconds; false when none could be taken.
    virtual bool ReadChannelMean(std::int32_t AChIdx, double ASeconds, double& AMean, double& ATypeAUncertainty);
    // The expanded uncertainty of a point from the type-A uncertainty of the channel.
    virtual double PointUncertainty(double ATypeAUncertainty) const;
};

// One transducer size: its four ranges (A), the largest bench current and the plan versions.
struct TOrbenVovDCCTClass {
    const char* Name;
    double Ranges[4];
    double MaxCurrent;
    const char* AdjustmentVersion;
    const char* CheckVersion;
};

class TOrbenVovPwrDCCTTestModule : public THighCurrentRTTestModule {
public:
    TOrbenVovPwrDCCTTestModule(devices::TUnitUnderTest* AUUT, const TOrbenVovDCCTClass& AClass);

    // The record read from the device (a failed read or write raises ERTRecordError, a device
    // record version above 255 a range error); a record with an invalid date is reset first; the
    // date becomes now; every finished high-current test stores its gain and offset x 1000 at its
    // range; a gain of 0 or one that is not finite keeps the stored pair and is logged.
    void AdjustModule() override;
    // The expected gain window g +- 0.2 (g = 1.12, 1.09, 1.08, 1.08 by range) for analog-input
    // voltage tests; other kinds get none.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    // Per range one test at 90 % of the range (at most the largest current), 100000 S/s.
    void PrepareAdjustment() override;
    // Per accepted sample rate and range one test at 98 %.
    void PrepareCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    // 0.1 % of the reading and range x 50 / 1000000 + 0.05 A.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    double GetMaxCurrent() const override;
    QString ClassName() const override;

    const TOrbenVovDCCTClass& DCCTClass() const { return *FClass; }

private:
    const TOrbenVovDCCTClass* FClass;
};

class TOrbenVovPwrDCCT1000ATestModule : public TOrbenVovPwrDCCTTestModule {
public:
    explicit TOrbenVovPwrDCCT1000ATestModule(devices::TUnitUnderTest* AUUT);
};

class TOrbenVovPwrDCCT500ATestModule : public TOrbenVovPwrDCCTTestModule {
public:
    explicit TOrbenVovPwrDCCT500ATestModule(devices::TUnitUnderTest* AUUT);
};

class TOrbenVovPwrDCCT250ATestModule : public TOrbenVovPwrDCCTTestModule {
public:
    explicit TOrbenVovPwrDCCT250ATestModule(devices::TUnitUnderTest* AUUT);
};

} // namespace velmora::families::network
