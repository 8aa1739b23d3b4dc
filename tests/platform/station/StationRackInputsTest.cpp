// The EtherCAT rack modules' inputs on the station: the converter codes a module samples follow
// the input at the station's time of each sample and the range in force, whatever speed the
// station's clock runs at; a wired module's channels sit on the board's channels, carry hidden
// errors of their own per range, and are listed and driven by the DAQ application under the
// module's serial number.
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"
#include "platform/station/ethercat/SimulatedRtdModule.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include "StationFixture.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace velmora::platform::station::stationtests {
namespace {

const std::vector<double> RackRanges{100, 10, 1, 0.1};
constexpr double CodeTop = 8388607; // 2^23 - 1

TEST(StationRackInputSampleSource, CodesFollowTheStationTimeOfEachSampleAndTheRangeInForce)
{
    std::recursive_mutex lock;
    std::atomic<std::int64_t> now{1000};
    TStationChannel channel(lock, [&now] { return now.load(); }, 7);
    TStationAmplifierModel model = channel.Model();
    model.Ranges = RackRanges;
    channel.SetModel(model);
    TStationAmplifierState amplifier;
    amplifier.Range = 2; // 1 V
    channel.SetAmplifier(amplifier);
    TStationChannelInput input;
    input.Kind = sikCalibrator;
    input.Bus.Dc = 0.5;
    channel.SetInput(input);
    now = 1010;
    input.Bus.Dc = -0.25;
    channel.SetInput(input);

    const TSimulatedSampleSource source = StationRackInputSampleSource(channel, [&now] { return now.load(); });
    // The session's first sample is at the station's now; the slave's clock (ns) runs apart.
    now = 1000;
    EXPECT_EQ(source(0, 7'000'000'000), 4194304); // 0.5 x (2^23 - 1), rounded
    // Each later sample lies its due time after the first on the slave's clock.
    EXPECT_EQ(source(5, 7'005'000'000), 4194304);
    EXPECT_EQ(source(12, 7'012'000'000), std::llround(-0.25 * CodeTop));

    // A new range scales the next codes.
    amplifier.Range = 1;
    channel.SetAmplifier(amplifier);
    EXPECT_EQ(source(13, 7'013'000'000), std::llround(-0.025 * CodeTop));
    // The station's clock races ahead of the slave's (a hurried test clock): the module converts
    // the input as it is now, not as it was at the slave's time of the sample.
    now = 59000;
    input.Bus.Dc = 0.75;
    channel.SetInput(input);
    now = 60000;
    EXPECT_EQ(source(14, 7'014'000'000), std::llround(0.075 * CodeTop));
    EXPECT_EQ(source(15, 7'015'000'000), std::llround(0.075 * CodeTop));
    // A new session starts at the station's now again; beyond the range the code is clamped.
    input.Bus.Dc = 30;
    channel.SetInput(input);
    EXPECT_EQ(source(0, 9'000'000'000), std::llround(CodeTop));
}

// With a high-pass filter in force, a station clock that raced ahead after a step (a hurried
// settle wait) does not hide the step: the module's samples show the input as far after the step
// as they lie after it on the slave's (steady) clock, the step and the decay at their own spacing,
// until the response has settled; then, and without a filter, they show the input as it is.
TEST(StationRackInputSampleSource, AfterTheClockRacedAheadASampledStepStillShowsItsHighPassDecay)
{
    std::recursive_mutex lock;
    std::atomic<std::int64_t> now{1000};
    TStationChannel channel(lock, [&now] { return now.load(); }, 7);
    TStationAmplifierModel model = channel.Model();
    model.Ranges = RackRanges;
    model.HighPassCorners = {0, 0.15};
    channel.SetModel(model);
    TStationAmplifierState amplifier;
    amplifier.Range = 0; // 100 V
    amplifier.HighPass = 1;
    channel.SetAmplifier(amplifier);
    TStationChannelInput input;
    input.Kind = sikCalibrator;
    channel.SetInput(input);
    const TSimulatedSampleSource source = StationRackInputSampleSource(channel, [&now] { return now.load(); });
    EXPECT_EQ(source(0, SteadyNowMs() * 1'000'000), 0);
    now = 20000; // settled at 0 V
    input.Bus.Dc = 3;
    channel.SetInput(input); // the step, at 20 s
    const std::optional<TStationEvolution> evolution = channel.Evolution();
    ASSERT_TRUE(evolution);
    EXPECT_EQ(evolution->SinceMs, 20000);
    const double tau = 1 / (2 * std::numbers::pi * 0.15);
    EXPECT_NEAR(evolution->SettledAfterMs, 10 * tau * 1000, 1e-6);
    now = 22650; // the settle wait, hurried
    const auto volts = [](std::int64_t ACode) { return double(ACode) / CodeTop * 100; };
    // Samples due on the steady clock this long after the step.
    const auto after = [&](double AMs) { return std::int64_t((evolution->SinceSteadyMs + AMs) * 1e6); };
    EXPECT_NEAR(volts(source(1, after(-100))), 0, 1e-4) << "before the step";
    EXPECT_NEAR(volts(source(2, after(0.05))), 3, 1e-3);
    EXPECT_NEAR(volts(source(3, after(1000))), 3 * std::exp(-1 / tau), 1e-4);
    // Also where that lies beyond the station's now: the response runs on the module's clock.
    EXPECT_NEAR(volts(source(4, after(4000))), 3 * std::exp(-4 / tau), 1e-4);
    // Once the response has settled the samples move up to the station's now.
    now = 60000;
    EXPECT_NEAR(volts(source(5, after(10 * tau * 1000 + 1))), 3 * std::exp(-40 / tau), 1e-4);

    // Without the filter the samples move up to the station's now again.
    amplifier.HighPass = 0;
    channel.SetAmplifier(amplifier);
    EXPECT_FALSE(channel.Evolution());
    now = 70000;
    input.Bus.Dc = 2;
    channel.SetInput(input);
    EXPECT_NEAR(volts(source(6, after(10 * tau * 1000 + 2))), 2, 1e-4);
}

// A station clock that stands still after a step (the test clock waiting for a thread it woke
// while the machine is busy) or falls behind the slave's: the samples still show the 1 Hz
// high-pass decay at their own spacing, e^(-t/tau) at t after the step on the slave's clock, and
// go on down the same curve once the clock moves on. Held at the clock's now, they would stay at
// the step's 3 V and then drop, and a decay timed from 90 % of the step on would read its corner
// too high.
TEST(StationRackInputSampleSource, AStepsDecayKeepsItsSpacingWhileTheStationClockStandsStill)
{
    const double tau = 1 / (2 * std::numbers::pi);
    const struct {
        const char* Clock;
        std::int64_t NowWhileSampled; // station ms; the step at 20000
    } rows[] = {{"held at the step", 20000}, {"behind the slave's", 20030}, {"ahead of the slave's", 21500}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Clock);
        std::recursive_mutex lock;
        std::atomic<std::int64_t> now{1000};
        TStationChannel channel(lock, [&now] { return now.load(); }, 7);
        TStationAmplifierModel model = channel.Model();
        model.Ranges = RackRanges;
        model.HighPassCorners = {0, 0.1, 1};
        channel.SetModel(model);
        TStationAmplifierState amplifier;
        amplifier.Range = 1; // 10 V
        amplifier.HighPass = 2;
        channel.SetAmplifier(amplifier);
        TStationChannelInput input;
        input.Kind = sikCalibrator;
        channel.SetInput(input);
        const TSimulatedSampleSource source = StationRackInputSampleSource(channel, [&now] { return now.load(); });
        ASSERT_EQ(source(0, SteadyNowMs() * 1'000'000), 0);
        now = 20000; // settled at 0 V
        input.Bus.Dc = 3;
        channel.SetInput(input);
        const double stepSteadyMs = channel.Evolution()->SinceSteadyMs;
        now = row.NowWhileSampled;
        const auto volts = [&](std::uint32_t AIndex, double AAfterMs) {
            return double(source(AIndex, std::int64_t((stepSteadyMs + AAfterMs) * 1e6))) / CodeTop * 10;
        };
        std::uint32_t index = 1;
        // 90 % of the step comes 17 ms after it, e^-1 of that 159 ms later.
        for (const double ms : {0.05, 10.0, 16.7, 40.0, 100.0, 175.8, 400.0})
            EXPECT_NEAR(volts(index++, ms), 3 * std::exp(-ms / 1000 / tau), 2e-5) << ms << " ms after the step";
        now = 21000; // the clock moves on
        for (const double ms : {400.05, 600.0})
            EXPECT_NEAR(volts(index++, ms), 3 * std::exp(-ms / 1000 / tau), 2e-5) << ms << " ms after the step";
    }
}

// A sine read while the station's clock keeps running ahead of the slave's in whole milliseconds
// (other threads' hurried waits during a reading): with nothing changed meanwhile the samples keep
// their phase from run to run, so the window reads the sine's RMS and no mean; moved up to the
// clock at each step, every run of samples would begin at the phase of a whole millisecond.
TEST(StationRackInputSampleSource, ASineKeepsItsPhaseWhileTheStationClockRunsAheadInSteps)
{
    const struct {
        double Frequency;
        int StepMs; // the station clock's step per run of 16 samples (0.8 ms at 20000 S/s)
    } rows[] = {{100, 10}, {1000, 1}, {1000, 7}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Frequency << " Hz, " << row.StepMs << " ms steps");
        std::recursive_mutex lock;
        std::atomic<std::int64_t> now{1000};
        TStationChannel channel(lock, [&now] { return now.load(); }, 7);
        TStationAmplifierModel model = channel.Model();
        model.Ranges = RackRanges;
        channel.SetModel(model);
        TStationAmplifierState amplifier;
        amplifier.Range = 1; // 10 V
        channel.SetAmplifier(amplifier);
        TStationChannelInput input;
        input.Kind = sikCalibrator;
        input.Bus.AcRms = 7;
        input.Bus.Frequency = row.Frequency;
        channel.SetInput(input);
        now = 1500; // a hurried settle wait
        const TSimulatedSampleSource source = StationRackInputSampleSource(channel, [&now] { return now.load(); });
        const int rate = 20000;
        const int count = 10000; // whole periods of both frequencies
        double sum = 0;
        double squares = 0;
        for (int i = 0; i < count; ++i) {
            if (i > 0 && i % 16 == 0)
                now += row.StepMs;
            const double volts = double(source(std::uint32_t(i), 5'000'000'000 + std::int64_t(i) * 1'000'000'000 / rate)) / CodeTop * 10;
            sum += volts;
            squares += volts * volts;
        }
        const double mean = sum / count;
        EXPECT_NEAR(mean, 0, 0.01);
        EXPECT_NEAR(std::sqrt(squares / count - mean * mean), 7, 0.01);
        // A change meanwhile is read at once.
        input.Bus.AcRms = 0;
        input.Bus.Dc = 2;
        channel.SetInput(input);
        EXPECT_NEAR(double(source(std::uint32_t(count), 5'000'000'000 + std::int64_t(count) * 1'000'000'000 / rate)) / CodeTop * 10, 2, 1e-4);
    }
}

TEST(StationRackInputSampleSource, AConvertersNoiseGivesTheNoiseFloorOfTheRateTheModuleSamplesAt)
{
    // A shorted input of the 100 V range with the universal module's converter noise at the top of
    // its spread (1.1e-8 of full scale per square root of Hz): over half the rate, plus the code
    // step's own 1/sqrt(12), the floor lies at 20 log10(full scale / sqrt 2 / RMS), and at or above
    // the module's typical figures (135, 126, 116, 111 dB at 100, 1000, 10000, 40000 S/s).
    std::recursive_mutex lock;
    std::atomic<std::int64_t> now{1000};
    TStationChannel channel(lock, [&now] { return now.load(); }, 9);
    TStationAmplifierModel model = channel.Model();
    model.Ranges = RackRanges;
    model.RangeNoiseDensity = 1.1e-8;
    channel.SetModel(model);
    TStationAmplifierState amplifier;
    amplifier.Range = 0;
    channel.SetAmplifier(amplifier);
    const struct {
        int Rate;
        double Typical;
    } rows[] = {{100, 135}, {1000, 126}, {10000, 116}, {40000, 111}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Rate);
        const TSimulatedSampleSource source = StationRackInputSampleSource(channel, [&now] { return now.load(); });
        const int count = 4000;
        double sum = 0;
        double squares = 0;
        for (int i = 0; i < count; ++i) {
            const double volts = double(source(std::uint32_t(i), 5'000'000'000 + std::int64_t(i) * 1'000'000'000 / row.Rate)) / CodeTop * 100;
            sum += volts;
            squares += volts * volts;
        }
        const double mean = sum / count;
        const double rms = std::sqrt(squares / count - mean * mean);
        const double step = 100 / CodeTop;
        const double expected = std::sqrt(std::pow(1.1e-8 * 100, 2) * row.Rate / 2 + step * step / 12);
        const double floor = 20 * std::log10(100 / std::sqrt(2.0) / rms);
        EXPECT_NEAR(floor, 20 * std::log10(100 / std::sqrt(2.0) / expected), 1.0);
        EXPECT_GE(floor, row.Typical);
    }
    // Each channel of a module its own density, fixed by the serial number.
    const double first = StationRackNoiseFactor(QStringLiteral("E70000102"), 0);
    EXPECT_EQ(first, StationRackNoiseFactor(QStringLiteral("E70000102"), 0));
    EXPECT_NE(first, StationRackNoiseFactor(QStringLiteral("E70000102"), 1));
    for (int k = 0; k < 8; ++k) {
        EXPECT_GE(StationRackNoiseFactor(QStringLiteral("E70000102"), k), 0.8);
        EXPECT_LE(StationRackNoiseFactor(QStringLiteral("E70000102"), k), 1.1);
    }
}

// The thermocouple and RTD modules' converters, each channel's noise at the top of its spread
// (1.1 times the module's density), read on the 1 V range through 32-bit samples: at every rate of
// its check the floor (20 log10(full scale / sqrt 2 / RMS)) lies at or above the least its noise
// floors accept, the typical figure less the allowed shortfall (the first family's thermocouple
// module 114, 105, 105 dB less 6, its RTD module 98 dB less 3; the rack family's thermocouple
// module 115, 106, 106 dB less 6, its RTD module 107 dB less 3), and the first family's density
// would fail the rack family's floors.
TEST(StationRackInputSampleSource, TheTemperatureModulesNoiseLiesAboveTheLeastTheirNoiseFloorsAccept)
{
    const struct {
        const char* Module;
        double Density;
        int Rate;
        double Least;
        bool Passes;
    } rows[] = {{"first family's thermocouple", StationThermocoupleNoiseDensity, 10, 108, true},
                {"first family's thermocouple", StationThermocoupleNoiseDensity, 100, 99, true},
                {"first family's RTD", StationRtdNoiseDensity, 100, 95, true},
                {"rack thermocouple", StationPelmirThermocoupleNoiseDensity, 10, 109, true},
                {"rack thermocouple", StationPelmirThermocoupleNoiseDensity, 50, 100, true},
                {"rack thermocouple", StationPelmirThermocoupleNoiseDensity, 100, 100, true},
                {"rack RTD", StationPelmirRtdNoiseDensity, 100, 104, true},
                {"rack thermocouple with the first family's", StationThermocoupleNoiseDensity, 100, 100, false},
                {"rack RTD with the first family's", StationRtdNoiseDensity, 100, 104, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 at %2 S/s").arg(QLatin1String(row.Module)).arg(row.Rate).toStdString());
        std::recursive_mutex lock;
        std::atomic<std::int64_t> now{1000};
        TStationChannel channel(lock, [&now] { return now.load(); }, 9);
        TStationAmplifierModel model = channel.Model();
        model.Ranges = {1.0, 0.1};
        model.RangeNoiseDensity = 1.1 * row.Density;
        channel.SetModel(model);
        const TSimulatedSampleSource source = StationRackInputSampleSource(channel, [&now] { return now.load(); }, 32);
        const int count = 4000;
        double sum = 0;
        double squares = 0;
        for (int i = 0; i < count; ++i) {
            const double volts =
                double(source(std::uint32_t(i), 5'000'000'000 + std::int64_t(i) * 1'000'000'000 / row.Rate)) / 2147483647.0;
            sum += volts;
            squares += volts * volts;
        }
        const double mean = sum / count;
        const double floor = 20 * std::log10(1 / std::sqrt(2.0) / std::sqrt(squares / count - mean * mean));
        EXPECT_EQ(floor >= row.Least, row.Passes) << floor << " dB";
    }
}

// The count of input changes the DAQ application asks before it drops samples: what an input
// reads changing counts (a new signal, range, coefficients); the same signal set again does not.
TEST(StationInputChangeCount, CountsWhatChangesAReadingAndNotTheSameInputSetAgain)
{
    std::recursive_mutex lock;
    std::atomic<std::int64_t> now{1000};
    TStationChannel channel(lock, [&now] { return now.load(); }, 3);
    TStationChannelInput input;
    input.Kind = sikCalibrator;
    input.Bus.Dc = 0.5;
    channel.SetInput(input);
    std::uint64_t count = StationInputChangeCount();
    now = 1100;
    channel.SetInput(input);
    EXPECT_EQ(StationInputChangeCount(), count) << "the same input again";
    input.Bus.Dc = 0.25;
    channel.SetInput(input);
    EXPECT_GT(StationInputChangeCount(), count) << "a new value";
    count = StationInputChangeCount();
    channel.SetCoefficients(0, {1.01, 0.0});
    EXPECT_GT(StationInputChangeCount(), count) << "new coefficients";
    count = StationInputChangeCount();
    TStationAmplifierState amplifier;
    amplifier.Range = 1;
    channel.SetAmplifier(amplifier);
    EXPECT_GT(StationInputChangeCount(), count) << "a new range";
}

class StationRackModule : public TStationFixture {};

TEST_F(StationRackModule, AWiredModuleIsListedDrivenAndReadOnTheBoardsChannels)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 231;
    TSimulatedEthercatSlave slave(identity);
    const QString serial = QStringLiteral("E70000102");
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, serial, 4, RackRanges);
    ASSERT_EQ(inputs.size(), 4u);
    for (std::size_t k = 0; k < inputs.size(); ++k)
        EXPECT_EQ(FStation->Routing().BoardChannel(inputs[k]), int(k % 8));

    // The running instance and a later one list the four channels under the serial number.
    for (int instance = 0; instance < 2; ++instance) {
        SCOPED_TRACE(instance);
        if (instance == 1)
            StartApp();
        daqapp::IChannelListExPtr list;
        FApp->FillChannelList(serial, sgAnalogInput, list);
        ASSERT_EQ(list->Count(), 4);
        EXPECT_EQ(list->Item(3)->Name(), serial + QStringLiteral("/AI 4"));
    }

    // The application's amplifier settings reach the input, and its ranges are the module's.
    const int slot = FApp->AnalogInputChannels()->Count() - 4; // the module's first channel
    EXPECT_EQ(Get(slot, 110).toInt(), 4);
    EXPECT_EQ(Get(slot, 212, 3).toDouble(), 0.1);
    Control(slot, 113, 1);
    Update(slot);
    EXPECT_EQ(FStation->Channel(inputs[0]).Amplifier().Range, 1);

    // The calibrator on board channel 0 reaches the module's channel 0 through its hidden errors,
    // which differ from range to range; the device's own input 0 sees the same signal error-free.
    Calibrator("OUT 0.5 V;OPER");
    Relays(CalibratorOnInput1);
    Advance(300);
    std::vector<double> readings;
    for (std::int32_t range : {1, 2}) {
        Control(slot, 113, range);
        Update(slot);
        readings.push_back(FStation->Channel(inputs[0]).SampleAt(double(FNow.load())));
    }
    for (double reading : readings) {
        EXPECT_NEAR(reading, 0.5, 0.5 * 0.004 + 0.0003);
        EXPECT_GT(std::abs(reading - 0.5), 0.00019) << "a hidden error";
    }
    EXPECT_NE(readings[0], readings[1]);
    EXPECT_NEAR(Mean(Newest(0, 100)), 0.5, 1e-9);
    // Channel 1 sits on board channel 1, where the calibrator is not.
    EXPECT_NEAR(FStation->Channel(inputs[1]).SampleAt(double(FNow.load())), 0, 0.0003);
}

// A rack module's channel reads a sensor's TEDS chip on its input pins: the board's calibration
// chip while the board puts it on that channel's input as a sensor's (D3 with the input relay),
// nothing on a channel it does not, nor while only the board's own TEDS lines are closed.
TEST_F(StationRackModule, AModulesChannelReadsTheBoardsTedsChipOnItsInputPins)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 231;
    TSimulatedEthercatSlave slave(identity);
    WireStationRackModule(*FStation, slave, QStringLiteral("E70000102"), 4, RackRanges);
    StartApp();
    const int slot = FApp->AnalogInputChannels()->Count() - 4;
    const auto teds = [&](int AChannel) -> QByteArray {
        QVariant out;
        if (FApp->AmplifierSlots()[std::size_t(slot + AChannel)]->Control(10001, QVariant(), out) != 0)
            return QByteArray();
        return out.toList().value(3).toString().toLatin1();
    };
    Relays({"D3", "IN2"});
    const QByteArray chip = teds(1);
    ASSERT_EQ(chip.size(), 16 * 32);
    // Line k: a byte that makes its sum 0 mod 256, then (31 k + j) mod 256 for j = 0 .. 30.
    for (int k = 0; k < 16; ++k) {
        int sum = 0;
        for (int j = 0; j < 32; ++j)
            sum += std::uint8_t(chip[32 * k + j]);
        EXPECT_EQ(sum % 256, 0);
        EXPECT_EQ(std::uint8_t(chip[32 * k + 1 + 30]), (31 * k + 30) % 256);
    }
    EXPECT_TRUE(teds(0).isEmpty()) << "channel 0's input is not on the chip";
    Relays({"D3"});
    EXPECT_TRUE(teds(1).isEmpty());
}

// A universal module's internal shunt: in its current mode, with the board's current path, the
// calibrator's current reaches the input through the shunt's own hidden error, and the module
// corrects it by the shunt pair it keeps (sub-indexes 31 and 32 of the channel's object), not by
// a voltage range's.
TEST_F(StationRackModule, AUniversalModuleMeasuresTheCalibratorsCurrentThroughItsInternalShunt)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 231;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0E70000102ULL, 4));
    const QString serial = QStringLiteral("E70000102");
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, serial, 4, RackRanges, 1);
    ASSERT_EQ(inputs.size(), 4u);
    TStationChannel& channel = FStation->Channel(inputs[0]);
    TSimulatedCoefficientFollower follower(slave, {&channel});
    const int slot = FApp->AnalogInputChannels()->Count() - 4;
    Control(slot, 104, RackCurrentMeasurementMode);
    Control(slot, 113, 0);
    Update(slot);

    Calibrator("OUT 18 MA;OPER");
    const auto reading = [&] {
        Advance(300);
        return channel.SampleAt(double(FNow.load()));
    };
    // The board's current paths: IN+ to IN-, and IN- to ground with its auxiliary relays, where
    // the current enters the input the other way.
    const std::vector<const char*> currentPaths[] = {{"A11", "IN1"}, {"A1", "A7", "A8", "A9", "A10", "A11", "A12", "IN1"}};
    const TStationChannelErrors shunt = StationRackInputErrors(serial, 0, 4);
    Relays(currentPaths[0]);
    EXPECT_NEAR(reading(), 18 * (1 + shunt.GainError) + shunt.Offset, 1e-9);
    Calibrator("OUT -18 MA");
    Relays(currentPaths[1]);
    EXPECT_NEAR(reading(), 18 * (1 + shunt.GainError) + shunt.Offset, 1e-9);
    // The input shorted by the bars takes no current: it reads the shunt's offset.
    Relays({"H10", "H11", "A3", "A4", "A11", "IN1"});
    EXPECT_NEAR(reading(), shunt.Offset, 1e-12);

    // What an adjustment writes into the shunt pair corrects the reading: (raw + offset / 1000) x gain.
    Relays(currentPaths[1]);
    const double gain = 1 / (1 + shunt.GainError);
    const double offset = -shunt.Offset * 1000;
    const auto put = [&](std::uint8_t ASub, float AValue) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &AValue, 4);
        slave.SetEntryValue(0x8040, ASub, QStringLiteral("Internal shunt"), CoeTypeReal32, bytes);
    };
    put(31, float(offset));
    put(32, float(gain));
    EXPECT_NEAR(reading(), 18, 1e-5);
    // A voltage range's pair leaves the current reading alone.
    put(24, 2.0f);
    EXPECT_NEAR(reading(), 18, 1e-5);
}

// A universal module's bridge inputs in mV/V of its excitation, as a Wheatstone bridge reads: the
// measured arm's share of the excitation across its half against the other half's midpoint. The
// board's full, half and quarter completions, balanced and debalanced by the board's 30 kohm; the
// module's internal shunt across the facing arm (shunt index 1) or the measured one (2); in a
// quarter bridge the module's own completion arm facing the board's gauge, which reaches the input
// through a lead of some 2.4 ohm (a balanced quarter bridge reads some 5 mV/V at 120 ohm and
// 1.7 mV/V at 350 ohm). Each channel keeps its shunt as its production measured it, read with
// command 174; the 1 V range holds 400 mV/V at 2.5 V of excitation.
TEST_F(StationRackModule, AUniversalModulesBridgeInputsReadTheCompletionItsShuntAcrossEitherArmAndItsQuarterBridgeLead)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 231;
    TSimulatedEthercatSlave slave(identity);
    const QString serial = QStringLiteral("E70000102");
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, serial, 4, RackRanges, 1);
    WireStationRackBridges(*FStation, slave, serial, inputs, 100000);
    std::vector<std::uint32_t> kept;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const double shunt = 100000 * (1 + StationRackInternalShuntError(serial, k));
        EXPECT_NEAR(shunt, 100000, 500);
        ASSERT_EQ(slave.InternalShunts(k).size(), 1u);
        EXPECT_EQ(slave.InternalShunts(k)[0], std::uint32_t(std::lround(shunt)));
        EXPECT_GE(StationRackQuarterLeadOhm(serial, k), 2.3);
        EXPECT_LE(StationRackQuarterLeadOhm(serial, k), 2.5);
        kept.push_back(slave.InternalShunts(k)[0]);
    }
    EXPECT_NE(kept[0], kept[1]) << "each channel its own resistor";

    TStationChannel& channel = FStation->Channel(inputs[0]);
    const int slot = FApp->AnalogInputChannels()->Count() - 4;
    Control(slot, 104, 1); // bridge
    Control(slot, 113, 2); // 1 V
    Control(slot, 184, QStringLiteral("V"));
    Control(slot, 176, 2.5);
    Update(slot);
    EXPECT_DOUBLE_EQ(channel.RangeFullScale(), 400);
    EXPECT_DOUBLE_EQ(Get(slot, 212, 0).toDouble(), 40000) << "the 100 V range in mV/V";

    const double rs = 100000 * (1 + StationRackInternalShuntError(serial, 0));
    const double lead = StationRackQuarterLeadOhm(serial, 0);
    const double gain = 1 + StationRackInputErrors(serial, 0, 2).GainError;
    const auto half = [](double AFacing, double AMeasured) { return (AMeasured / (AFacing + AMeasured) - 0.5) * 1000; };
    const auto par = [](double A, double B) { return A * B / (A + B); };
    const std::vector<const char*> full{"H1", "H3", "H4", "H15", "H16", "H7", "H9", "H11", "IN1", "BR1"};
    const std::vector<const char*> halfBridge{"H4", "H16", "H7", "H9", "H11", "IN1", "BR1"};
    const std::vector<const char*> q120{"H15", "H16", "H7", "H9", "H11", "IN1", "BR1"};
    const std::vector<const char*> q350{"H16", "H7", "H9", "H11", "IN1", "BR1"};
    const auto with = [](std::vector<const char*> ARelays, const char* AName) {
        ARelays.push_back(AName);
        return ARelays;
    };
    const struct {
        const char* Name;
        std::vector<const char*> Relays;
        int Type;  // bridge-type index
        int Shunt; // 0: off
        double Ratio;
    } cases[] = {
        {"full 120", full, 0, 0, 0},
        {"full 120 debalanced", with(full, "H6"), 0, 0, half(120, par(120, 30000))},
        {"full 120 shunt on the facing arm", full, 0, 1, half(par(120, rs), 120)},
        {"full 120 shunt on the measured arm", full, 0, 2, half(120, par(120, rs))},
        {"half 350", halfBridge, 2, 0, 0},
        {"half 350 debalanced", with(halfBridge, "H6"), 2, 0, half(350, par(350, 30000))},
        {"half 350 shunt on the measured arm", halfBridge, 2, 2, half(350, par(350, rs))},
        {"quarter 120", q120, 4, 0, half(120, 120 + lead)},
        {"quarter 120 debalanced", with(q120, "H6"), 4, 0, half(120, par(120, 30000) + lead)},
        {"quarter 120 shunt on the facing arm", q120, 4, 1, half(par(120, rs), 120 + lead)},
        {"quarter 120 shunt on the measured arm", q120, 4, 2, half(120, par(120 + lead, rs))},
        {"quarter 350", q350, 5, 0, half(350, 350 + lead)},
        {"quarter 350 debalanced", with(q350, "H6"), 5, 0, half(350, par(350, 30000) + lead)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Relays(c.Relays);
        Control(slot, 202, c.Type);
        Control(slot, 205, std::max(c.Shunt, 1));
        Control(slot, 206, c.Shunt > 0);
        Update(slot);
        Advance(300);
        EXPECT_NEAR(channel.SampleAt(double(FNow.load())), c.Ratio * gain, 1e-9);
    }
    // What the check's balanced windows allow for the quarter bridges, shifted for the lead.
    EXPECT_NEAR(half(120, 120 + lead), 5.0, 1.0);
    EXPECT_NEAR(half(350, 350 + lead), 1.7, 1.0);
}

// A universal module's filters as its filter tests measure them: the calibrator's sine on
// range 0 passes at 1000 Hz and 15625 Hz within 0.5 dB and is 3 dB (+-0.5) down at 17480 Hz on
// every channel, each channel's corner its own and the same for the serial number each time; with
// high-pass filter 1 set, a step decays with the 0.15 Hz corner off by the channel's hidden error
// (0.5 % to 2 %), well within the test's 20 %.
TEST_F(StationRackModule, AUniversalModulesAntiAliasAndHighPassCornersAreWhereItsFilterTestsLookForThem)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 231;
    TSimulatedEthercatSlave slave(identity);
    const QString serial = QStringLiteral("E70000102");
    TStationRackFilters filters;
    filters.AntiAliasOrder = 12;
    filters.AntiAliasCorner = 17480;
    filters.HighPassCorners = {0, 0.15};
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, serial, 4, RackRanges, 1, 1.0, 0, filters);
    ASSERT_EQ(inputs.size(), 4u);
    const int slot = FApp->AnalogInputChannels()->Count() - 4;
    // The RMS of channel 0's input over 100 ms (a whole number of periods of each frequency
    // below), sampled every microsecond, in dB of the calibrator's 7 V.
    TStationChannel& channel = FStation->Channel(inputs[0]);
    const auto decibels = [&](double AFrequency) {
        Calibrator(QStringLiteral("OUT 7 V, %1 HZ;OPER").arg(AFrequency).toLatin1().constData());
        Advance(300);
        const double start = double(FNow.load());
        std::vector<double> values;
        for (int i = 0; i < 100000; ++i)
            values.push_back(channel.SampleAt(start + i * 0.001));
        return 20 * std::log10(AcRms(values) / 7);
    };
    Relays(CalibratorOnInput1);
    Control(slot, 113, 0);
    Update(slot);
    // 1000 Hz reads what the range's hidden gain error gives, the others relative to it.
    const double flat = decibels(1000);
    EXPECT_NEAR(flat, 0, 0.04);
    EXPECT_NEAR(decibels(15625) - flat, 0, 0.5);
    EXPECT_LT(decibels(15625) - flat, -0.05) << "a sharp filter, already bending";
    const double corner = decibels(17480) - flat;
    EXPECT_NEAR(corner, -3, 0.5);
    EXPECT_LT(decibels(20000) - flat, -10);

    // Each channel's corner is its own, fixed by the serial number.
    std::vector<double> errors;
    for (int k = 0; k < 4; ++k) {
        const double error = StationRackAntiAliasCornerError(serial, k);
        EXPECT_EQ(error, StationRackAntiAliasCornerError(serial, k));
        EXPECT_GE(std::fabs(error), 0.001);
        EXPECT_LE(std::fabs(error), 0.004);
        EXPECT_DOUBLE_EQ(FStation->Channel(inputs[std::size_t(k)]).Model().AntiAliasCorner, 17480 * (1 + error));
        errors.push_back(error);
    }
    EXPECT_NE(errors[0], errors[1]);
    EXPECT_NEAR(std::pow(10, -corner / 10) - 1, std::pow(1 + errors[0], -24), 1e-4) << "the twelfth-order response";

    // High-pass filter 1: a step from the short to the calibrator's 3 V decays with the corner.
    Calibrator("OUT 3 V, 0 HZ;OPER");
    Relays(ShortedInput1);
    Control(slot, 134, 1);
    Update(slot);
    Advance(60000); // settled on the short
    Relays(CalibratorOnInput1);
    const double step = double(FNow.load());
    Advance(1500);
    const double offset = channel.SampleAt(step - 100); // what the short left: the range's offset
    const double at0 = channel.SampleAt(step + 100) - offset;
    const double at1 = channel.SampleAt(step + 1100) - offset;
    const double measured = std::log(at0 / at1) / (2 * std::numbers::pi);
    const double hidden = StationRackFilterErrors(serial, 0).HighPassCornerError;
    EXPECT_GE(std::fabs(hidden), 0.005);
    EXPECT_LE(std::fabs(hidden), 0.02);
    EXPECT_NEAR(measured, 0.15 * (1 + hidden), 1e-6);
}

// A module whose range moves its high-pass corner (the LV-BAN module's 100 V range, behind its
// divider): with high-pass filter 1 set, a step decays with 0.015 Hz on range 0 and 0.15 Hz on
// range 1, each off by the channel's one hidden corner error.
TEST_F(StationRackModule, AHighPassCornerOfARangeOfItsOwnIsTheOneAStepDecaysWithOnThatRange)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 226;
    TSimulatedEthercatSlave slave(identity);
    const QString serial = QStringLiteral("E20000103");
    TStationRackFilters filters;
    filters.HighPassCorners = {0, 0.15};
    filters.RangeHighPassCorners = {{0, 0.015}};
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, serial, 4, RackRanges, 0, 1.0, 0, filters);
    ASSERT_EQ(inputs.size(), 4u);
    const int slot = FApp->AnalogInputChannels()->Count() - 4;
    TStationChannel& channel = FStation->Channel(inputs[0]);
    const double hidden = StationRackFilterErrors(serial, 0).HighPassCornerError;
    Calibrator("OUT 3 V, 0 HZ;OPER");
    for (const auto& [range, corner] : {std::pair{0, 0.015}, std::pair{1, 0.15}, std::pair{0, 0.015}}) {
        SCOPED_TRACE(range);
        Control(slot, 113, range);
        Control(slot, 134, 0);
        Update(slot);
        Relays(ShortedInput1);
        Control(slot, 134, 1);
        Update(slot);
        Advance(600000); // settled on the short
        Relays(CalibratorOnInput1);
        const double step = double(FNow.load());
        Advance(1500);
        const double offset = channel.SampleAt(step - 100);
        const double at0 = channel.SampleAt(step + 100) - offset;
        const double at1 = channel.SampleAt(step + 1100) - offset;
        EXPECT_NEAR(std::log(at0 / at1) / (2 * std::numbers::pi), corner * (1 + hidden), corner * 1e-5);
    }
}

// A universal module drives each excitation output through the offset and gain it keeps for the
// type, (set + offset) x gain, so the pair an adjustment makes from two set and measured points
// removes the output's hidden error; a pair of the other type leaves it alone.
TEST_F(StationRackModule, AUniversalModulesExcitationOutputsFollowThePairsItKeeps)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 231;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0E70000102ULL, 4));
    const QString serial = QStringLiteral("E70000102");
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, serial, 4, RackRanges, 1);
    TStationChannel& channel = FStation->Channel(inputs[1]);
    const TStationNetworkInputErrors hidden = StationRackExcitationErrors(serial, 1);
    EXPECT_NE(hidden.Unipolar.GainError, StationRackExcitationErrors(serial, 0).Unipolar.GainError);
    channel.SetExcitationError(QStringLiteral("UNIPOLAR"), hidden.Unipolar);
    channel.SetExcitationError(QStringLiteral("BIPOLAR"), hidden.Bipolar);
    TSimulatedCoefficientFollower follower(slave, {nullptr, &channel});
    const auto output = [&](const char* AType, double AVolts) {
        TStationAmplifierState amplifier = channel.Amplifier();
        amplifier.ExcitationType = QString::fromLatin1(AType);
        amplifier.ExcitationUnit = QStringLiteral("V");
        amplifier.Excitation = AVolts;
        channel.SetAmplifier(amplifier);
        return channel.ExcitationOutput();
    };
    EXPECT_NEAR(output("Unipolar", 20), 20 * (1 + hidden.Unipolar.GainError) + hidden.Unipolar.Offset, 1e-12);
    // The adjustment's two points, 2 V and 20 V: R = (M + offset) x gain.
    const double m0 = output("Unipolar", 2);
    const double m1 = output("Unipolar", 20);
    const double gain = (20 - 2) / (m1 - m0);
    const double offset = 2 / gain - m0;
    const auto put = [&](std::uint8_t ASub, float AValue) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &AValue, 4);
        slave.SetEntryValue(0x8041, ASub, QStringLiteral("Excitation"), CoeTypeReal32, bytes);
    };
    put(33, float(offset));
    put(34, float(gain));
    for (const double volts : {2.0, 5.0, 24.0})
        EXPECT_NEAR(output("UNIPOLAR", volts), volts, 2e-5) << volts;
    EXPECT_NEAR(output("BIPOLAR", 10), 10 * (1 + hidden.Bipolar.GainError) + hidden.Bipolar.Offset, 1e-12);
}

// A universal module's common-mode trim: at power-up each channel's setting in force is its
// stored one, and both follow what the master writes into the channel's object.
TEST_F(StationRackModule, AUniversalModulesCommonModeTrimFollowsItsSettings)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 231;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0E70000102ULL, 4));
    const auto put = [&](std::uint8_t ASub, std::int32_t AValue) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &AValue, 4);
        slave.SetEntryValue(0x8042, ASub, QStringLiteral("CMR setting"), 0x0004, bytes);
    };
    put(47, 140); // stored
    put(52, 9);   // in force before the power cycle
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, QStringLiteral("E70000102"), 4, RackRanges, 1);
    TStationChannel& channel = FStation->Channel(inputs[2]);
    TSimulatedCoefficientFollower follower(slave, {nullptr, nullptr, &channel});
    EXPECT_EQ(channel.PermanentCmrSetting(2), 140);
    EXPECT_EQ(channel.CmrSetting(2), 140) << "the stored setting in force after power-up";
    put(52, 77);
    EXPECT_EQ(channel.CmrSetting(2), 77);
    EXPECT_EQ(channel.PermanentCmrSetting(2), 140);
    put(47, 77);
    EXPECT_EQ(channel.PermanentCmrSetting(2), 77);
    // Each channel's best setting is its own, a whole one within 67 to 187.
    const double best = StationRackCmrOptimum(QStringLiteral("E70000102"), 2);
    EXPECT_EQ(best, std::round(best));
    EXPECT_GE(best, 67);
    EXPECT_LE(best, 187);
    EXPECT_NE(best, StationRackCmrOptimum(QStringLiteral("E70000102"), 3));
}

// The 8-channel voltage module's converters see an input through a divider of -1 / 1.7, which the
// gains it keeps undo; its range 1 keeps its pair apart (offset at 11, gain at 4). (The gain
// corrections of its low-rate bands at 12 and 13: DefaultStationTest.)
TEST_F(StationRackModule, TheEightChannelVoltageModuleReadsThroughItsDividerAndThePairsOfItsLayout)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 249;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0E90000105ULL, 8));
    const auto kept = [&](std::uint8_t ASub) {
        float value = 0;
        const QByteArray bytes = slave.EntryValue(0x8047, ASub);
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    };
    // Factory-fresh: offsets 0, gains and corrections 1, on every channel.
    for (const auto& [sub, value] : {std::pair{2, 0.0f}, {3, 1.0f}, {4, 1.0f}, {11, 0.0f}, {12, 1.0f}, {13, 1.0f}})
        EXPECT_EQ(kept(std::uint8_t(sub)), value) << "sub-index " << sub;

    const QString serial = QStringLiteral("E90000105");
    constexpr double divider = -1.0 / 1.7;
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, serial, 8, {100, 10}, 0, divider);
    ASSERT_EQ(inputs.size(), 8u);
    TStationChannel& channel = FStation->Channel(inputs[0]);
    TSimulatedCoefficientFollower follower(slave, {&channel});
    const int slot = FApp->AnalogInputChannels()->Count() - 8;
    Control(slot, 113, 1);
    Update(slot);
    Calibrator("OUT 8 V;OPER");
    Relays(CalibratorOnInput1);
    const auto reading = [&] {
        Advance(300);
        return channel.SampleAt(double(FNow.load()));
    };
    const TStationChannelErrors hidden = StationRackInputErrors(serial, 0, 1);
    EXPECT_NEAR(reading(), divider * (1 + hidden.GainError) * 8 + hidden.Offset, 1e-9);

    const auto put = [&](std::uint8_t ASub, float AValue) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &AValue, 4);
        slave.SetEntryValue(0x8040, ASub, QStringLiteral("Voltage"), CoeTypeReal32, bytes);
    };
    // Range 1's pair corrects the reading: (raw + offset / 1000) x gain.
    put(11, float(-hidden.Offset * 1000));
    put(4, float(1 / (divider * (1 + hidden.GainError))));
    EXPECT_NEAR(reading(), 8, 1e-5);
    // Range 0's pair leaves range 1 alone.
    for (const std::uint8_t sub : {2, 3})
        put(sub, 3.0f);
    EXPECT_NEAR(reading(), 8, 1e-5);
}

// The first family's single-channel strain-gauge module: its inverting input reads the current
// through its internal shunt (measurement mode 3) through the divider of that current range, and
// corrects it by that range's pair, which lies apart from the voltage ranges' (sub-indices 43 and
// 44 for current range 1); its excitation current follows the pair it keeps at 35 and 36 through
// the source's own hidden error. Factory-fresh, every pair of its layout is gain 1 and offset 0.
TEST_F(StationRackModule, TheSingleChannelStrainGaugeModulesShuntCurrentAndExcitationCurrentFollowThePairsOfItsLayout)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 158;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0D80000109ULL, 1));
    const auto kept = [&](std::uint8_t ASub) {
        float value = -99;
        const QByteArray bytes = slave.EntryValue(0x8040, ASub);
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    };
    for (std::uint8_t sub = 12; sub <= 19; ++sub)
        EXPECT_EQ(kept(sub), sub % 2 == 0 ? 0.0f : 1.0f) << "sub-index " << int(sub);
    for (std::uint8_t sub = 35; sub <= 44; ++sub)
        EXPECT_EQ(kept(sub), sub % 2 == 1 ? 0.0f : 1.0f) << "sub-index " << int(sub);

    const QString serial = QStringLiteral("D80000109");
    constexpr double divider = -1 / 1.21;
    TStationRackPaths paths;
    paths.Scales = {-1 / 1.22, -1 / 1.69, -1 / 1.14, -1 / 1.14, divider, divider};
    paths.CurrentMode = 3;
    const std::vector<std::int32_t> inputs = WireStationRackModule(*FStation, slave, serial, 1, {50, 10, 1, 0.1}, 2, 1.0, 0, {}, paths);
    ASSERT_EQ(inputs.size(), 1u);
    TStationChannel& channel = FStation->Channel(inputs[0]);
    TStationAmplifierModel model = channel.Model();
    model.ExcitationCurrentRanges = {50};
    channel.SetModel(model);
    const TStationExcitationError source = StationRackExcitationCurrentError(serial, 0);
    EXPECT_NE(source.GainError, 0);
    channel.SetExcitationError(QLatin1String(StationExcitationCurrentType), source);
    TSimulatedCoefficientFollower follower(slave, {&channel});
    const int slot = FApp->AnalogInputChannels()->Count() - 1;
    Control(slot, 104, 3);
    Control(slot, 113, 1);
    Update(slot);
    Calibrator("OUT 1.8 MA;OPER");
    Relays({"A11", "IN1"});
    const auto reading = [&] {
        Advance(300);
        return channel.SampleAt(double(FNow.load()));
    };
    const TStationChannelErrors shunt = StationRackInputErrors(serial, 0, 5);
    EXPECT_NEAR(reading(), divider * (1 + shunt.GainError) * 1.8 + shunt.Offset, 1e-9);
    const auto put = [&](std::uint8_t ASub, float AValue) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &AValue, 4);
        slave.SetEntryValue(0x8040, ASub, QStringLiteral("Coefficient"), CoeTypeReal32, bytes);
    };
    put(43, float(-shunt.Offset * 1000));
    put(44, float(1 / (divider * (1 + shunt.GainError))));
    EXPECT_NEAR(reading(), 1.8, 1e-5);
    put(42, 3.0f); // current range 0's gain leaves range 1 alone
    EXPECT_NEAR(reading(), 1.8, 1e-5);

    // The excitation current: set x, the source gives x (1 + g) + o until its pair undoes that.
    const auto current = [&](double AMilliamps) {
        TStationAmplifierState amplifier = channel.Amplifier();
        amplifier.ExcitationType = QStringLiteral("UNIPOLAR");
        amplifier.ExcitationUnit = QStringLiteral("mA");
        amplifier.Excitation = AMilliamps;
        channel.SetAmplifier(amplifier);
        return channel.ExcitationOutput();
    };
    EXPECT_NEAR(current(40), 40 * (1 + source.GainError) + source.Offset, 1e-12);
    const double m0 = current(1);
    const double m1 = current(40);
    const double gain = (40 - 1) / (m1 - m0);
    put(36, float(gain));
    put(35, float(1 / gain - m0));
    for (const double milliamps : {1.0, 10.0, 42.0})
        EXPECT_NEAR(current(milliamps), milliamps, 2e-5) << milliamps;
}

} // namespace
} // namespace velmora::platform::station::stationtests
