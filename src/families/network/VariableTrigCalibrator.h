// The measuring engine of the variable trigger levels of an OrbenVOV's 24 counter inputs: the
// setups, the time-stamped samples and transitions, and the calibrator base that prepares board,
// calibrator and DAQ application, synchronises the reference multimeter's stopwatch with the DAQ
// application's time base on a 1 Hz square wave, drives a slow sine into every input and finds
// the multimeter voltage at the moment each comparator switched. Waits and the stopwatch go
// through core::Clock(). Threads: the procedure thread only.
#pragma once

#include "instruments/uncertainty/VariableTriggerUncertPoint.h"

#include <QString>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace velmora::platform::daqapp {
class IChannel;
}

namespace velmora::core {
class TMeasurementList;
}

namespace velmora::families::network {

inline constexpr std::int32_t VariableTriggerInputCount = 24;

// The sine of one setup (generic over the owning setup so that EndSineWave gives it back).
template <class T>
class TSineWaveSetup {
public:
    explicit TSineWaveSetup(T* AParent) : FParent(AParent) {}

    TSineWaveSetup& WithAmplitude(double AValue) { FAmplitude = AValue; return *this; }
    TSineWaveSetup& WithFrequency(double AValue) { FFrequency = AValue; return *this; }
    TSineWaveSetup& WithMultimeterSampleCount(std::int32_t AValue) { FMultimeterSampleCount = AValue; return *this; }
    T& EndSineWave() { return *FParent; }

    double Amplitude() const { return FAmplitude; }           // V peak
    double Frequency() const { return FFrequency; }           // Hz
    std::int32_t MultimeterSampleCount() const { return FMultimeterSampleCount; }

private:
    T* FParent;
    double FAmplitude = std::numeric_limits<double>::quiet_NaN();
    double FFrequency = 0.01;
    std::int32_t FMultimeterSampleCount = 12000;
};

// One adjustment setup: the registers written to every input while it is measured and the
// reference voltage its raw calibration point stands for.
class TVariableTrigAdjustSetup {
public:
    TVariableTrigAdjustSetup() : FSineWave(std::make_unique<TSineWaveSetup<TVariableTrigAdjustSetup>>(this)) {}
    TVariableTrigAdjustSetup(const TVariableTrigAdjustSetup&) = delete;
    TVariableTrigAdjustSetup& operator=(const TVariableTrigAdjustSetup&) = delete;

    TVariableTrigAdjustSetup& WithReferenceVoltage(double AValue) { FReferenceVoltage = AValue; return *this; }
    TVariableTrigAdjustSetup& WithLowRegisterValue(std::uint16_t AValue) { FLowRegisterValue = AValue; return *this; }
    TVariableTrigAdjustSetup& WithHighRegisterValue(std::uint16_t AValue) { FHighRegisterValue = AValue; return *this; }
    TSineWaveSetup<TVariableTrigAdjustSetup>& SineWave() const { return *FSineWave; }

    double ReferenceVoltage() const { return FReferenceVoltage; }
    std::uint16_t LowRegisterValue() const { return FLowRegisterValue; }
    std::uint16_t HighRegisterValue() const { return FHighRegisterValue; }

private:
    double FReferenceVoltage = 0;
    std::uint16_t FLowRegisterValue = 0;
    std::uint16_t FHighRegisterValue = 0;
    std::unique_ptr<TSineWaveSetup<TVariableTrigAdjustSetup>> FSineWave;
};

// One check setup: the levels set in volts on every input.
class TVariableTrigCheckSetup {
public:
    TVariableTrigCheckSetup() : FSineWave(std::make_unique<TSineWaveSetup<TVariableTrigCheckSetup>>(this)) {}
    TVariableTrigCheckSetup(const TVariableTrigCheckSetup&) = delete;
    TVariableTrigCheckSetup& operator=(const TVariableTrigCheckSetup&) = delete;

    TVariableTrigCheckSetup& WithSetTriggerLow(double AValue) { FSetTriggerLow = AValue; return *this; }
    TVariableTrigCheckSetup& WithSetTriggerHigh(double AValue) { FSetTriggerHigh = AValue; return *this; }
    TSineWaveSetup<TVariableTrigCheckSetup>& SineWave() const { return *FSineWave; }

    double SetTriggerLow() const { return FSetTriggerLow; }
    double SetTriggerHigh() const { return FSetTriggerHigh; }

private:
    double FSetTriggerLow = 0;
    double FSetTriggerHigh = 0;
    std::unique_ptr<TSineWaveSetup<TVariableTrigCheckSetup>> FSineWave;
};

struct TTimeStampedData {
    double Value = 0;     // V
    double Timestamp = 0; // ms of the stopwatch
    static TTimeStampedData Create(double AValue, double ATimestamp) { return {AValue, ATimestamp}; }
};

struct TTransition {
    double Timestamp = 0; // ms
    bool IsHigh = false;  // a rising edge
};

// ---- The engine's calculations, pure and apart so that they are tested alone.

// The DAQ application's counter channel of input AInput: every fourth index (the counter's own
// channel before its three digital inputs) is skipped: 1, 2, 3, 5, ... 31.
std::int32_t VariableTriggerCounterChannelIndex(std::int32_t AInput);
// A sign change between two samples is a transition half way between their time stamps.
std::vector<TTransition> MultimeterTransitions(const std::vector<TTimeStampedData>& ASamples);
// The edge times of one DAQ edge channel's samples: the distinct values other than 0, each minus
// half the sample interval, in ms.
std::vector<TTransition> DaqEdgeTransitions(const std::vector<double>& ASamples, double AIntervalSeconds, bool AIsHigh);
// Every gap but the first must lie within 400 .. 600 ms, else "Signal noise detected: ...".
void CheckTransitionGaps(const std::vector<TTransition>& ATransitions);
// The offset estimate of a poll that saw a new edge: (previous + current) / 2 - 200 - edge x 1000.
double SyncOffsetEstimate(double APreviousPollMs, double ACurrentPollMs, double AEdgeTimeSeconds);
// Multimeter time minus DAQ time of up to ACount pairs, newest multimeter transition first; a
// pair's difference lies within 400 ms of AEstimate (the nearest of the same direction). Both
// lists are checked for noise first.
std::vector<double> PairTransitions(const std::vector<TTransition>& AMultimeter, const std::vector<TTransition>& ADaq,
                                    double AEstimate, std::int32_t ACount);
// The middle value, or the mean of the two middle values.
double MedianOf(std::vector<double> AValues);
// Gaps between consecutive time stamps of at most 500 ms, else "Multimeter sampling jitter ...".
void CheckSamplingJitter(const std::vector<TTimeStampedData>& ASamples);
// The two samples around ATime (one sample twice on an exact time stamp); "Empty data list" and
// "Target time %f is outside the data boundaries." on failure.
instruments::TVariableTriggerUncertPoint FindUncertPointAt(const std::vector<TTimeStampedData>& ASamples, double ATime);

struct TSyncAttempt {
    bool Accepted = false;
    double Median = 0;
    double Spread = 0;
};
// Accepted with at least one pair, |median - estimate| <= 250 ms and spread <= 150 ms.
TSyncAttempt JudgeSyncAttempt(const std::vector<double>& ADifferences, double AEstimate);

class TVariableTrigCalibrator {
public:
    // Non-numeric multimeter readings discarded in a row before the run ends.
    static constexpr std::int32_t MaxDiscardedReadings = 100;

    TVariableTrigCalibrator();
    virtual ~TVariableTrigCalibrator();
    TVariableTrigCalibrator(const TVariableTrigCalibrator&) = delete;
    TVariableTrigCalibrator& operator=(const TVariableTrigCalibrator&) = delete;

    // Levels on every input that the signal never reaches.
    virtual void DisableTriggering() = 0;
    // Levels on input 0 at which the sync square wave gives edges.
    virtual void SetSyncTriggerLevels() = 0;

    // Board in the counter mode with channels 0 .. 7 and the multimeter, calibrator on, the setup
    // "OrbenVOV_VariableTriggers" loaded and its channels found ("Math channels are missing from
    // setup" unless 24 of each edge kind).
    bool Initialize();
    void NextSetup() { ++FSetupIndex; }
    std::int32_t SetupIndex() const { return FSetupIndex; }

    double GetLastRisingEdgeTime(std::int32_t AInput);
    double GetLastFallingEdgeTime(std::int32_t AInput);
    // Multimeter range, the 1 Hz square wave, a new stopwatch, acquisition, input 0's sync levels.
    void StartSynchronisation(double AAmplitude);
    // The offset in ms to add to a DAQ time in ms to get the stopwatch time (three attempts).
    double Synchronise();
    void StartSineWave(double AAmplitude, double AFrequency);
    std::vector<TTimeStampedData> AcquireMultimeterSamples(std::int32_t ACount);
    std::vector<TTransition> GetTrigTimestampsFromSetup(double AMeasureTime);
    // Acquisition and stopwatch stopped.
    void StopMeasurement();

    const QString& DiChannelName(std::int32_t AInput) const { return FDiChannelNames.at(std::size_t(AInput)); }

protected:
    double StopwatchMs() const;
    double EstimateOffset();
    // The voltage at which input AInput switched: the samples at the edge time + offset.
    instruments::TVariableTriggerUncertPoint PointAtEdge(const std::vector<TTimeStampedData>& ASamples,
                                                         std::int32_t AInput, bool ARising, double AOffset);

    std::array<std::shared_ptr<platform::daqapp::IChannel>, VariableTriggerInputCount> FRisingEdgeChannels;
    std::array<std::shared_ptr<platform::daqapp::IChannel>, VariableTriggerInputCount> FFallingEdgeChannels;
    std::array<QString, VariableTriggerInputCount> FDiChannelNames;
    std::int32_t FSetupIndex = 0;

private:
    bool FStopwatchRunning = false;
    std::int64_t FStopwatchStartMs = 0;
};

} // namespace velmora::families::network
