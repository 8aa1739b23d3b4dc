// The eight-channel low-voltage input module of the first EtherCAT family: the class of hardware
// versions 1 and 2 and the second-generation class with its 50 V or 100 V range. Plans,
// ranges, tolerances and noise-floor figures are the constant tables of TavrenLVModules.cpp; the
// write-back stores gains and offsets per channel. Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

namespace velmora::families::ethercat {

class TTavrenLVTestModule : public TTavrenTestModule {
public:
    explicit TTavrenLVTestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsMultimeter() const override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    // At 5000 S/s the slow gain and the offset, at any other rate the fast gain, per channel.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    // The low-pass filter tests of the check, one per channel.
    virtual void AddLPFilterTests();

protected:
    // The LP filter test of a channel with the class's filter points.
    struct TLPFilterPointRow {
        double Frequency;
        double Expected;
    };
    void AddLPFilterTestsWith(const TLPFilterPointRow* APoints, std::size_t ACount);
};

class TTavrenLV2TestModule : public TTavrenLVTestModule {
public:
    explicit TTavrenLV2TestModule(devices::TUnitUnderTest* AUUT);

    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    // Offset, slow and fast gain of the channel from every finished AI test, whatever its rate.
    void AdjustModule() override;
    void AddLPFilterTests() override;
    QString ClassName() const override;

    // The module has the 100 V range (set by the factory for hardware major version 4).
    bool FHas100VRange = false;
};

} // namespace velmora::families::ethercat
