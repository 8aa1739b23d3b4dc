// The rack family's four-channel low-voltage module with banana inputs: voltage only, with the
// ranges, tolerances, noise floor, rate lists and LP filter tests of the four-channel universal
// module; its adjustment sets the voltage offsets and gains of each channel and range.
//
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

namespace velmora::families::ethercat {

class TPelmir4xLVBANTestModule : public TTavrenTestModule {
public:
    explicit TPelmir4xLVBANTestModule(devices::TUnitUnderTest* AUUT);

    void InitModuleChannels() override;
    // True: the inputs need a grounded calibrator output.
    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    // The finished AI tests' offsets and gains per channel and range, written with the adjustment
    // date; nothing written when none finished.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

} // namespace velmora::families::ethercat
