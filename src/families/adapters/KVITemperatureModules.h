// The temperature adapters: thermocouple adapters of one type (the calibrator simulates the
// thermocouple, the multimeter reads the adapter's output), the universal temperature adapter that
// stores its own calibration values, and the resistance-thermometer adapters. Plans and the
// adjustment that shifts the electrical range by the offset measured at 0 degrees C.
// Threads: as TKVIModule.
#pragma once

#include "families/adapters/KVIModuleUnit.h"
#include "instruments/uncertainty/SensorScalingUnit.h"

#include <memory>

namespace velmora::procedure {
class TTemperatureAdjustTest;
class TTemperatureTest;
} // namespace velmora::procedure

namespace velmora::families::adapters {

class TKVIStatusTHUHelper;

// The thermocouple type a product name names by the first of "TH-K", "TH-J", "TH-T", "TH-R",
// "TH-S", "TH-E", "TH-C" it contains; sstNone for none.
instruments::TSensorScalingType KVIThermocoupleTypeOf(const QString& AProductName);

class TKVI_THModule : public TKVIModule {
public:
    explicit TKVI_THModule(devices::TUnitUnderTest* AUUT);
    ~TKVI_THModule() override;

    bool GetNeedsGroundedCalibrator() const override { return false; }
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // Factor 1; in a check the offset DefScaleX1 - the TEDS's electrical minimum.
    void InitAIScaling(procedure::TCalibrationStep ACalibrationStep) override;
    void PrepareAdapter() override;
    void AdjustModule() override;
    QString ClassName() const override;
    // A temperature test goes to PerformTemperatureTest, every other to the base dispatch.
    bool PerformCurrentTest() override;
    // One point per step: the raw reading plus the offset, in mV, through the thermocouple table.
    bool PerformTemperatureTest(procedure::TTemperatureTest& ATest);

    instruments::TSensorScaling& SensorScaling() const { return *FSensorScaling; }

private:
    std::unique_ptr<instruments::TSensorScaling> FSensorScaling;
};

class TKVI_THUModule : public TKVI_THModule {
public:
    explicit TKVI_THUModule(devices::TUnitUnderTest* AUUT);
    ~TKVI_THUModule() override;

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void InitAIScaling(procedure::TCalibrationStep ACalibrationStep) override;
    // Type T whatever the product name.
    void PrepareAdapter() override;
    // Empty: the adapter receives its calibration values during the test.
    void AdjustModule() override {}
    QString ClassName() const override;
    // Step 0 of a check's temperature test: the adapter set to the thermocouple's range.
    void PrepareCurrentTest() override;
    // The adjustment's calibration-value test; a check whose range the adapter did not confirm
    // finishes failed.
    bool PerformCurrentTest() override;
    // The -1 mV and 5 mV voltage values and the temperature value stored in the adapter; an
    // unconfirmed command finishes the test failed.
    bool PerformTemperatureAdjustTest(procedure::TTemperatureAdjustTest& ATest);

    TKVIStatusTHUHelper& Status() const { return *FStatus; }

private:
    std::unique_ptr<TKVIStatusTHUHelper> FStatus;
    bool FRangeConfirmed = true;
};

class TKVI_RTDModule : public TKVIModule {
public:
    using TKVIModule::TKVIModule;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void AdjustModule() override;
    QString ClassName() const override;
};

} // namespace velmora::families::adapters
