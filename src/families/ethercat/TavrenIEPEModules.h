// The IEPE modules of the first EtherCAT family: the eight-channel module (measured in two passes
// of four channels on one hardware version) and the one-channel module. Besides the voltage tests
// their checks test the TEDS interface in IEPE mode, the high-pass filters, the IEPE excitation
// voltage and currents and the sensor status. Constants are the tables of TavrenIEPEModules.cpp.
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

#include <QString>

namespace velmora::families::ethercat {

class TTavrenACCTestModule : public TTavrenTestModule {
public:
    explicit TTavrenACCTestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    bool GetNeedsTerminationForNoiseFloorTests() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    // Even channels in the first pass, odd ones in the second, on a module that needs two passes.
    void InitTestPassIndices() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    // The inherited plan, then every range test shorts without ground.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    // Gain and offset at entry channel x 4 + range.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    // More than four channels and a hardware version "1.F.4.x" (any letter case, four parts or more).
    bool HasTwoPasses() const;
};

class TTavrenACC1TestModule : public TTavrenTestModule {
public:
    explicit TTavrenACC1TestModule(devices::TUnitUnderTest* AUUT);

    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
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
    // Gain and offset by range.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

// The hardware version that splits an eight-channel IEPE module into two passes.
bool IsTwoPassACCHardware(const QString& AHWVersion);
// The lowest and highest gain an ACC adjustment accepts on range ARangeIndex.
void ACCGainWindow(std::int32_t ARangeIndex, double& AMin, double& AMax);

} // namespace velmora::families::ethercat
