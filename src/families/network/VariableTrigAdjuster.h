// The adjustment and the check of the variable trigger levels. The adjuster measures at which
// voltage every input switches for two register settings, derives each input's raw calibration
// points for the two reference voltages, checks all of them before it writes any, and puts every
// input's levels back as they were whatever happens. The checker sets levels in volts through the
// DAQ application, measures each setup a number of rounds and finishes one trigger test per input
// and level. The setups belong to the caller (the variable-trigger module) for one run.
// Threads: the procedure thread only.
#pragma once

#include "families/network/VariableTrigCalibrator.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::network {
class TDeviceInfoTool;
}

namespace velmora::procedure {
class TVariableTriggerTest;
}

namespace velmora::families::network {

// The two raw calibration points of one level of one input.
struct TVariableTrigRawPoints {
    std::uint16_t Point1 = 0;
    std::uint16_t Point2 = 0;
};

// Through (U0, R0) and (U1, R1): the registers at the two reference voltages, rounded half to
// even. A negative point raises "RawValue1 is negative. This is not correct" (or RawValue2);
// above 65535 core::ERangeError; a point outside (low register - 50) .. (high register + 50) of
// its setup raises "Variable trigger RawPoint1 value is outside acceptable register levels.
// Readjust the device!" (or RawPoint2).
TVariableTrigRawPoints CalculateVariableTrigRawPoints(double AR0, double AR1, double AU0, double AU1,
                                                      const TVariableTrigAdjustSetup& ASetup0,
                                                      const TVariableTrigAdjustSetup& ASetup1);

using TVariableTrigAdjustSetups = std::array<std::unique_ptr<TVariableTrigAdjustSetup>, 2>;
using TVariableTrigCheckSetups = std::vector<std::unique_ptr<TVariableTrigCheckSetup>>;

class TVariableTrigAdjuster : public TVariableTrigCalibrator {
public:
    TVariableTrigAdjuster(velmora::network::TDeviceInfoTool& ADeviceTool, const TVariableTrigAdjustSetups& ASetups);

    // Raw 3000 / 3001 on every input, then 100 ms.
    void DisableTriggering() override;
    // Raw 185 / 186 on input 0.
    void SetSyncTriggerLevels() override;
    // Both setups with a sine, non-zero registers and an amplitude above the reference voltage.
    static bool ValidateSetups(const TVariableTrigAdjustSetups& ASetups);

    // Remembers every input's levels as the device holds them now; RestoreLevels writes them
    // back (inputs whose levels could not be read are left as they are). Failures of the
    // restore are logged, not raised, so that they never hide the error of the run.
    void SaveLevels();
    void RestoreLevels();
    // Measures the current setup.
    void PerformAdjust();
    // All 48 points of both levels, computed and checked before anything is written.
    std::array<std::array<TVariableTrigRawPoints, 2>, VariableTriggerInputCount> CalculateRawPoints() const;
    // Every point, each write checked ("Device adjustment failed: ..." on a refusal).
    void WriteRawPointsToDevice();
    void WriteReferencePointsToDevice();
    const TVariableTrigAdjustSetup& GetCurrentSetup() const;

    // Row 2s: the low level (last falling edge) of setup s; row 2s + 1: the high level.
    double CalculatedVoltage(std::int32_t ARow, std::int32_t AInput) const
    {
        return FCalculatedVoltages.at(std::size_t(ARow)).at(std::size_t(AInput));
    }

private:
    void WriteLevels(std::int32_t AInput, std::uint16_t ALow, std::uint16_t AHigh);

    velmora::network::TDeviceInfoTool& FDeviceTool;
    const TVariableTrigAdjustSetups& FSetups;
    std::array<std::array<double, VariableTriggerInputCount>, 4> FCalculatedVoltages{};
    struct TSavedLevels {
        bool Valid = false;
        std::uint16_t Low = 0;
        std::uint16_t High = 0;
    };
    std::array<TSavedLevels, VariableTriggerInputCount> FSavedLevels{};
};

class TVariableTrigChecker : public TVariableTrigCalibrator {
public:
    // The non-adjusted limit of every level, in V.
    static constexpr double NonAdjustedLimit = 0.06;

    TVariableTrigChecker(const QString& ASystemSerialNumber, std::vector<procedure::TVariableTriggerTest*> ATests,
                         const TVariableTrigCheckSetups& ASetups, std::int32_t ARepeatCount);

    // 40 V low and 41 V high on every input, then 100 ms.
    void DisableTriggering() override;
    // Pin 0 at 0 and 100 mV, inside a device update.
    void SetSyncTriggerLevels() override;
    static bool ValidateSetups(const TVariableTrigCheckSetups& ASetups, std::int32_t ARepeatCount);

    // Measures the current setup ARepeatCount times and finishes its 48 tests.
    void PerformCheck();
    // Every pin, in millivolts, inside a device update.
    void ApplyTriggerLevels(double ALow, double AHigh);
    // core::Exception "List index out of bounds (%d)" past the last setup.
    const TVariableTrigCheckSetup& GetCurrentSetup() const;
    // Finishes the next 48 tests from the rounds measured (inputs 0 .. 23 low, then high).
    void FinishTests(const TVariableTrigCheckSetup& ASetup);
    // The rounds' point of round ARound, edge AEdge (0 falling, 1 rising) and input AInput.
    instruments::TVariableTriggerUncertPoint& CalculatedVoltage(std::int32_t ARound, std::int32_t AEdge,
                                                                std::int32_t AInput);
    std::int32_t TestIndex() const { return FTestIndex; }

private:
    QString FSystemSerialNumber;
    std::vector<procedure::TVariableTriggerTest*> FTests;
    const TVariableTrigCheckSetups& FSetups;
    std::int32_t FRepeatCount;
    std::int32_t FTestIndex = 0;
    std::vector<std::array<std::array<instruments::TVariableTriggerUncertPoint, VariableTriggerInputCount>, 2>>
        FCalculatedVoltages;
};

// The test's channel and pin from a DAQ counter channel name: "CNT 1/DI 2" gives channel "CNT 1",
// pin "DI 2" and the element name "CNT1.DI2.<level>"; a name without exactly one "/" keeps the
// test's element name and the full name as channel.
void NameVariableTriggerTest(procedure::TVariableTriggerTest& ATest, const QString& AChannelName,
                             const QString& ALevelType);

} // namespace velmora::families::network
