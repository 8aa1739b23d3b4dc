// The MEMS modules of the first EtherCAT family: a three-axis accelerometer that also measures the
// inclination of each axis, with three ranges per axis, and its one-range variant. The adjustment
// multiplies and shifts the coefficients that were active during the measurement (gain, offset in
// ADC counts, angle); the one-range option measures range 0 and derives ranges 1 and 2 from it.
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

namespace velmora::ethercat::calibration {
class TTavrenMEMSCalib;
}

namespace velmora::families::ethercat {

// The gain and offset corrections that derive ranges 1 and 2 of an axis from range 0.
void GetMEMSCorrectionFactors(std::int32_t AAxis, double& AGain, double& AOffset);

class TTavrenMEMSTestModule : public TTavrenTestModule {
public:
    explicit TTavrenMEMSTestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsInclinometer() const override;
    bool GetNeedsCalibrator() const override;
    bool GetNeedsMultimeter() const override;
    bool GetNeedsDuvEzi() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // The inherited step; then the module asks for a calibrated device state.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // 2.048, 4.096, 8.192 g; five times that with hardware "3..." (longer than one character).
    double GetRange(std::int32_t ARangeIndex) const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    virtual std::int32_t GetMEMSADCBitCount() const;

    // The finished tests into the set (a new angle above 1.5 degrees is stored and warned about).
    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenMEMSCalib& ASet) const;

protected:
    // The slave's hardware and firmware texts (empty without a slave).
    QString SlaveHardware() const;
    QString SlaveFirmware() const;
    // "<full scale> deg" of the adjustment's angle tests, "<truncated full scale> g" of the
    // acceleration tests.
    void AddAngleTests(std::int32_t ASampleRate, bool ACheck);
    std::int32_t FSampleRate = 100;
};

class TTavrenMEMS_STestModule : public TTavrenMEMSTestModule {
public:
    explicit TTavrenMEMS_STestModule(devices::TUnitUnderTest* AUUT);

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // 15 g with firmware 1.4 or newer, else 2 g, on every index.
    double GetRange(std::int32_t ARangeIndex) const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    std::int32_t GetMEMSADCBitCount() const override;
    QString ClassName() const override;
};

} // namespace velmora::families::ethercat
