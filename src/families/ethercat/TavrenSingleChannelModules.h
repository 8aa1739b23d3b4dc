// Three modules of the first EtherCAT family: the one-channel voltage module on a BNC connector
// (four ranges), the low-current variant of the eight-channel voltage module (every channel
// measures a current through its internal shunt) and the one-channel high-voltage module. Their
// constants are the tables of TavrenSingleChannelModules.cpp. Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

namespace velmora::families::ethercat {

class TTavrenLV1_BNCTestModule : public TTavrenTestModule {
public:
    explicit TTavrenLV1_BNCTestModule(devices::TUnitUnderTest* AUUT);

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
    // Gain and offset by range index.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

class TTavrenLATestModule : public TTavrenTestModule {
public:
    explicit TTavrenLATestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsMultimeter() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    // The full scale followed by "mA" ("20mA").
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    double GetInternalShuntCurrent(std::int32_t ARangeIndex) const override;
    void GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative,
                                          double& AAbsolute) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    bool IsLowCurrentModule() const override;
    // Offset and the same gain as slow and fast gain, per channel.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

class TTavrenHV1TestModule : public TTavrenTestModule {
public:
    explicit TTavrenHV1TestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

// The lowest and highest gain an LV1_BNC adjustment accepts on range ARangeIndex.
void LV1_BNCGainWindow(std::int32_t ARangeIndex, double& AMin, double& AMax);

} // namespace velmora::families::ethercat
