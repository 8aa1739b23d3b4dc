// The 24 counter inputs with variable trigger levels that an OrbenVOV network device can carry.
// Each input is a comparator with a low level (a falling edge below it) and a high level (a rising
// edge above it); the levels follow the raw registers the device keeps ("variable_cnt_levellow_
// rawvalue" and "..._levelhigh_rawvalue" of the input's target, set through the device-information
// tool or through the DAQ application's trigger-level call, which converts millivolts with the
// device's stored calibration points) by a hidden slope and offset per input, fixed by the serial
// number. The signal is what the test board routes in its counter mode: the calibrator's sine or
// square wave, whose phase runs on the station's time. Each comparator's newest edges are the math
// channels "LastRisingEdgeTime<n>" and "LastFallingEdgeTime<n>" of the setup
// "OrbenVOV_VariableTriggers" in the acquisition's time base; the multimeter's readings carry the
// same signal and each takes a few milliseconds of station time. Knobs add noise to the line,
// make single readings slow (jitter) or keep the sync square wave from the multimeter.
// Threads: any thread; one lock guards the model; it is taken after the DAQ application's, the
// multimeter's and the routing's lock and never before them; the device's registers are read
// under it (the device's own lock after it), never the other way round.
#pragma once

#include "platform/station/StationClock.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {
class TSimulatedMarokin;
}

namespace velmora::platform::station::network {

class TStationNetworkDevice;

inline constexpr int StationVariableCounterInputs = 24;

// What reaches the counter inputs now.
struct TStationCounterSignal {
    bool Connected = false; // the board in its counter mode and the calibrator operating
    bool Square = false;
    double Peak = 0;        // V
    double Frequency = 0;   // Hz; 0: the DC level Offset
    double Offset = 0;      // V
};

class TStationVariableCounters : public std::enable_shared_from_this<TStationVariableCounters> {
public:
    using TSignalSource = std::function<TStationCounterSignal()>;

    // The nominal register of a level: 76.6 per volt above 166.6 (the hidden errors scatter
    // around it).
    static constexpr double NominalSlope = 76.6;
    static constexpr double NominalOffset = 166.6;
    // The time one multimeter reading takes, in ms of station time.
    static constexpr std::int64_t ReadingMs = 4;

    TStationVariableCounters(TTimeSource ANow, TSignalSource ASignal);

    // The device whose registers the comparators follow (nullptr: none); writes the factory state
    // (supported flag, calibration points at 1 V and 45 V from the nominal line, the operating
    // levels 1 V and 2 V) for every key the device does not keep yet.
    void AttachDevice(TStationNetworkDevice* ADevice, const QString& ASerial);
    // The device's registers changed (its state notice); read again before the next step.
    void RegistersChanged() { FRegistersDirty = true; }

    // Lists the 32 counter channels ("CNT k" and "CNT k/DI 1" .. "CNT k/DI 3" of the 8 counters)
    // and the 48 edge channels under ASerial, and takes the application's trigger-level call.
    void Bind(TSimulatedMarokin& AApp, const QString& ASerial);
    // A multimeter reading at ANowMs while the board routes the counter signal; nothing otherwise.
    std::optional<double> MeterReading(std::int64_t ANowMs);
    // The application's trigger-level call: millivolts to registers through the stored points.
    void SetLevelsMillivolts(std::uint32_t APin, double ALow, double AHigh);

    // The level in volts of a register of input AInput, and back.
    double LevelVolts(int AInput, double ARaw) const;
    double RawOfVolts(int AInput, double AVolts) const;
    // The newest rising or falling edge of AInput at or before AMs (station time; NaN: none).
    double LastEdgeMs(int AInput, bool ARising, std::int64_t AMs);

    // Spends station time (a virtual clock's advance); unset: time passes by itself.
    void SetSpendTime(std::function<void(std::int64_t AMs)> ASpend);
    // Knobs: Gaussian noise on the line (V standard deviation); every ANth reading takes AExtraMs
    // more (0: none); the multimeter does not see the square wave from its ANth start on (0: never).
    void SetNoise(double AVolts);
    void SetSlowReadings(int AEveryNth, std::int64_t AExtraMs);
    void SetSilentSyncFrom(int ASquareStart);
    // How often the square wave has been started so far.
    int SquareStarts() const;

private:
    struct TInput {
        double Slope = NominalSlope;
        double Offset = NominalOffset;
        double LowVolts = 1e9;
        double HighVolts = 1e9;
        bool High = false;
        std::vector<double> Rising;  // ms
        std::vector<double> Falling; // ms
    };
    void AdvanceLocked(std::int64_t AMs);
    void ReadRegistersLocked();
    double SignalAtLocked(const TStationCounterSignal& ASignal, double AMs);
    double NoiseLocked();

    mutable std::recursive_mutex FLock;
    TTimeSource FNow;
    TSignalSource FSignal;
    TStationNetworkDevice* FDevice = nullptr;
    std::array<TInput, StationVariableCounterInputs> FInputs;
    std::atomic<bool> FRegistersDirty{true};
    double FLastMs = -1;
    double FLastValue = 0;
    bool FLastSquare = false;
    int FSquareStarts = 0;
    std::function<void(std::int64_t)> FSpendTime;
    double FNoise = 0;
    std::uint64_t FNoiseState = 0x9E3779B97F4A7C15ULL;
    int FSlowEvery = 0;
    std::int64_t FSlowExtraMs = 0;
    std::int64_t FReadings = 0;
    int FSilentSyncFrom = 0;
};

} // namespace velmora::platform::station::network
