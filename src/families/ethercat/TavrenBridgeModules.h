// The bridge and sensor-interface modules of the first EtherCAT family: the six-channel
// strain-gauge module and its second hardware generation, the single-channel strain-gauge module
// with its inverting input, current input and excitation outputs, and the two-input sensor
// interface with ratiometric supply, tacho input and sensor memories. Each builds its plans and
// writes its coefficient set back whole; the constants are the tables of TavrenBridgeModules.cpp.
// An excitation fit is stored only from complete, usable readings; otherwise the stored pair stays
// and the missing tests are logged. Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velmora::ethercat::calibration {
class TTavrenQUAVEL_10KCalib;
class TTavrenSTG1Calib;
class TTavrenSTGCalib;
} // namespace velmora::ethercat::calibration

namespace velmora::families::ethercat {

// The internal shunt every bridge channel should carry, ohm.
inline constexpr float TavrenExpectedShunt = 100000.0f;

// "Channel <c + 1> shunt is <r> Ohm (should be 100000 Ohm)." when ARead differs from the expected
// shunt, else empty.
QString TavrenShuntWarning(std::int32_t AChannel, std::int32_t ARead);

// What the six-channel and the one-channel strain-gauge modules answer alike: no grounded
// calibrator, ISO 17025 calibration, the drift limits, the AI tolerance over a range's full scale
// and the excitation tolerance.
class TTavrenStrainGaugeModule : public TTavrenTestModule {
public:
    using TTavrenTestModule::TTavrenTestModule;

    bool GetNeedsGroundedCalibrator() const override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
};

class TTavrenSTGTestModule : public TTavrenStrainGaugeModule {
public:
    explicit TTavrenSTGTestModule(devices::TUnitUnderTest* AUUT);

    void GetUserWarnings(QStringList& ALines) const override;
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    // The inherited step, then input type 0 on every range test without one.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    virtual void AddLPFilterTests();

    // The finished tests into the set: gain and offset per channel and range; the excitation fit of
    // a channel only from both its readings (10 V and 1 V) with a usable result.
    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenSTGCalib& ASet) const;

protected:
    // The excitation tests of a reference with their extra wait.
    void AddSTGExcitationTest(double AReference, std::int32_t AChannel, bool ALoad);
    void AddSTGBridgeTests(std::int32_t AChannel);
    void AddSTGAITestsAndNoiseFloor(std::int32_t AChannel, bool AOnlyRange0At1000);
};

class TTavrenSTG2TestModule : public TTavrenSTGTestModule {
public:
    explicit TTavrenSTG2TestModule(devices::TUnitUnderTest* AUUT);

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    void AddLPFilterTests() override;
    QString ClassName() const override;

    bool IsHWVariant2Or3() const;
    // At least four parts at "." and the fourth "2" or "3".
    static bool IsHWVariant2Or3Text(const QString& AHardware);
};

class TTavrenSTG1TestModule : public TTavrenStrainGaugeModule {
public:
    explicit TTavrenSTG1TestModule(devices::TUnitUnderTest* AUUT);

    void GetUserWarnings(QStringList& ALines) const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void PrepareExcitationCurrentTest() override;
    bool PerformExcitationCurrentTest() override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    double GetInternalShuntCurrent(std::int32_t ARangeIndex) const override;
    void GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative,
                                          double& AAbsolute) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    virtual void AddLPFilterTests();

    // The expected adjustment gain of a range (the input inverts).
    static void GainWindow(std::int32_t ARangeIndex, double& AMin, double& AMax);
    // The finished tests into the set; each excitation kind (unipolar, bipolar, current) only from
    // both its points with a usable result, independently of the others.
    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenSTG1Calib& ASet) const;

protected:
    // An internal-shunt current test of a current range with the given points (mA).
    void AddSTG1ShuntCurrentTest(std::int32_t ARangeIndex, double ARelative, double AAbsolute,
                                 std::initializer_list<double> APoints);
};

class TTavrenASITestModule : public TTavrenTestModule {
public:
    explicit TTavrenASITestModule(devices::TUnitUnderTest* AUUT);

    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    // The input channels, then the tacho input as DAQ channel 2 on test-board channel 2.
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    // The inherited step, then a DC offset of 2.5 V on every range test.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    double GetRange(std::int32_t ARangeIndex) const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    bool PerformI2CSensorMemTest() override;
    void AfterRatiometricSupplyTest() override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    bool IsSensorInterfaceModule() const override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    void AddASILPFilterTest();
    // Input 0 or 1 with exactly the fixture's type, hardware text and serial number.
    static bool IsExpectedSensorInformation(std::int32_t AChannel, std::int32_t ASensorType, const QString& AHWVersion,
                                            std::uint64_t ASerialNumber);
    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenQUAVEL_10KCalib& ASet) const;

    std::int32_t TachoChannelIndex = 0;
};

} // namespace velmora::families::ethercat
