// The station's charge adapters behind a charge calibration adapter's capacitor: a sine across the
// capacitor reads as capacitance x volts through the adapter's range, a DC step moves that charge
// into the input, which an AC-coupled adapter lets decay through its corner and the DC-coupled one
// holds (drifting) until its configuration byte picks a high-pass corner or its reset. The corners
// are found as the program finds them, from 10 ms samples of the decay.
#include "core/measurement/MeasurementListUnit.h"
#include "platform/station/StationAdapters.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::platform::station {
namespace {

TSimCalibratorOutput StationChargeSource(TSimCalibratorFunction AFunction, double AValue, double AFrequency = 0)
{
    TSimCalibratorOutput output;
    output.Function = AFunction;
    output.Value = AValue;
    output.Frequency = AFrequency;
    output.Operate = true;
    return output;
}

// The corner (Hz) of the DC output's decay sampled every 10 ms for 10 s from AFromMs.
double StationChargeDecayHz(const TStationAdapter& AAdapter, const TSimCalibratorOutput& ASource, double AFromMs)
{
    core::TMeasurementList samples(0.01);
    for (int i = 0; i < 1000; ++i)
        samples.Add(AAdapter.Output(ASource, sikCalibrator, smfDCVoltage, AFromMs + 10.0 * i));
    return samples.CalculateDecayFrequency();
}

// Command 138 of the DC-coupled adapter's controller with configuration byte AConfig.
QByteArray StationChargeConfigRequest(std::uint8_t AConfig)
{
    return QByteArray(1, '\x0b') + QByteArray::fromHex("55ff4b5649434847fa") + QByteArray(1, char(138)) +
           QByteArray(1, char(AConfig));
}

std::uint8_t StationChargeConfig(int ARange, int AFilter) { return std::uint8_t(ARange << 5 | AFilter << 2); }

TEST(StationChargeAdapter, ASineAcrossTheCapacitorReadsAsItsChargeOnlyInTheChargeMode)
{
    TStationAdapterSpec spec;
    spec.Kind = sakCharge;
    spec.Ratio = 1e-4;
    spec.GainError = 0.01;
    spec.Capacitance = 1000.6;
    TStationAdapter adapter(spec);
    const TSimCalibratorOutput sine = StationChargeSource(scfACVoltage, 10, 1000);
    adapter.FollowInput(sine, sikCalibrator, 0, true);
    EXPECT_NEAR(adapter.Output(sine, sikCalibrator, smfACVoltage, 0), 10 * 1000.6 * 1e-4 * 1.01, 1e-6);
    // The low-pass corner's second order leaves 200 kHz within a few tenths of a dB.
    const TSimCalibratorOutput fast = StationChargeSource(scfACVoltage, 3, 200000);
    const double db = 20 * std::log10(adapter.Output(fast, sikCalibrator, smfACVoltage, 0) / (3 * 1000.6 * 1e-4 * 1.01));
    EXPECT_LT(db, -0.1);
    EXPECT_GT(db, -1.0);
    // Bypassed, or with no capacitor in front, no charge reaches the input.
    adapter.FollowInput(sine, sikCalibrator, 10, false);
    EXPECT_EQ(adapter.Output(sine, sikCalibrator, smfACVoltage, 10), 0);
    spec.Capacitance = 0;
    TStationAdapter bare(spec);
    bare.FollowInput(sine, sikCalibrator, 0, true);
    EXPECT_EQ(bare.Output(sine, sikCalibrator, smfACVoltage, 0), 0);
}

// 7 V onto the 1 nF capacitor after the shorted input: 7000 pC, which the AC coupling lets go at
// its corner; the output's offset stays. Switching the capacitor back to 0 V steps it down again.
TEST(StationChargeAdapter, AnACCoupledInputLetsAStepsChargeDecayAtItsCorner)
{
    TStationAdapterSpec spec;
    spec.Kind = sakCharge;
    spec.Ratio = 1e-4;
    spec.Offset = 0.0004;
    spec.Capacitance = 1000;
    spec.ChargeFilterHz = {0.0721};
    TStationAdapter adapter(spec);
    const TSimCalibratorOutput seven = StationChargeSource(scfDCVoltage, 7);
    adapter.FollowInput(seven, sikShort, 0);
    EXPECT_DOUBLE_EQ(adapter.Output(seven, sikShort, smfDCVoltage, 500), 0.0004) << "settled while shorted";
    adapter.FollowInput(seven, sikCalibrator, 1000);
    EXPECT_NEAR(adapter.Output(seven, sikCalibrator, smfDCVoltage, 1000), 0.7004, 1e-12);
    EXPECT_NEAR(StationChargeDecayHz(adapter, seven, 1010), 0.0721, 5e-4);
    // Open, the capacitor keeps its voltage: nothing moves.
    adapter.FollowInput(seven, sikOpen, 20000);
    const double left = adapter.Output(seven, sikOpen, smfDCVoltage, 20000);
    const TSimCalibratorOutput zero = StationChargeSource(scfDCVoltage, 0);
    adapter.FollowInput(zero, sikOpen, 20000);
    EXPECT_DOUBLE_EQ(adapter.Output(zero, sikOpen, smfDCVoltage, 20000), left);
    adapter.FollowInput(zero, sikCalibrator, 20000);
    EXPECT_NEAR(adapter.Output(zero, sikCalibrator, smfDCVoltage, 20000), left - 0.7, 1e-12);
}

// The DC-coupled adapter: its range bits choose the range's sensitivity and errors, filter 0 holds
// a step's charge (plus the drift since the reset), filters 1 to 4 let it decay at their corners,
// filter 5 empties the input and holds it at the offset.
TEST(StationChargeAdapter, TheDCCoupledAdapterHoldsDecaysOrResetsByItsConfiguration)
{
    TStationAdapterSpec spec;
    spec.Kind = sakCharge;
    spec.Controller = 1;
    spec.Capacitance = 100000;
    spec.ChargeRanges = {{2e-5, 0.004, -0.0003}, {2e-5, -0.006, 0.0002}};
    spec.ChargeFilterHz = {0, 0.000141, 0.00139, 0.0142, 0.143};
    spec.ChargeDrift = 0.2;
    TStationAdapter adapter(spec);
    const TSimCalibratorOutput zero = StationChargeSource(scfACVoltage, 0);
    ASSERT_TRUE(adapter.Answer(StationChargeConfigRequest(StationChargeConfig(0, 0)), 0));
    adapter.FollowInput(zero, sikCalibrator, 0);
    ASSERT_TRUE(adapter.Answer(StationChargeConfigRequest(StationChargeConfig(0, 5)), 100));
    ASSERT_TRUE(adapter.Answer(StationChargeConfigRequest(StationChargeConfig(0, 0)), 1100));
    EXPECT_DOUBLE_EQ(adapter.Output(zero, sikCalibrator, smfDCVoltage, 1100), -0.0003) << "reset: no charge";
    // -2.5 V onto 100 nF: -250000 pC, held, with the drift of 0.2 pC/s since the reset.
    const TSimCalibratorOutput step = StationChargeSource(scfDCVoltage, -2.5);
    adapter.FollowInput(step, sikCalibrator, 2000);
    const double held = (-250000 + 0.2 * 10.9) * 2e-5 * 1.004 - 0.0003;
    EXPECT_NEAR(adapter.Output(step, sikCalibrator, smfDCVoltage, 12000), held, 1e-9);
    const struct {
        int Filter;
        double Corner;
    } corners[] = {{4, 0.143}, {3, 0.0142}, {2, 0.00139}, {1, 0.000141}};
    double now = 12000;
    for (const auto& c : corners) {
        SCOPED_TRACE(c.Filter);
        // A reset, a new step of the same size, then the filter.
        ASSERT_TRUE(adapter.Answer(StationChargeConfigRequest(StationChargeConfig(0, 5)), now));
        adapter.FollowInput(zero, sikCalibrator, now + 500);
        ASSERT_TRUE(adapter.Answer(StationChargeConfigRequest(StationChargeConfig(0, 0)), now + 1000));
        adapter.FollowInput(step, sikCalibrator, now + 1000);
        ASSERT_TRUE(adapter.Answer(StationChargeConfigRequest(StationChargeConfig(0, c.Filter)), now + 2000));
        const double corner = StationChargeDecayHz(adapter, step, now + 2000);
        EXPECT_NEAR(corner, c.Corner, c.Corner * 0.01);
        now += 20000;
    }
    // Range 1 reads a sine through its own sensitivity and errors; the reset holds its offset.
    ASSERT_TRUE(adapter.Answer(StationChargeConfigRequest(StationChargeConfig(1, 3)), now));
    const TSimCalibratorOutput sine = StationChargeSource(scfACVoltage, 0.2, 1000);
    adapter.FollowInput(sine, sikCalibrator, now);
    EXPECT_NEAR(adapter.Output(sine, sikCalibrator, smfACVoltage, now), 0.2 * 100000 * 2e-5 * 0.994, 1e-6);
    ASSERT_TRUE(adapter.Answer(StationChargeConfigRequest(StationChargeConfig(1, 5)), now + 100));
    EXPECT_EQ(adapter.Output(sine, sikCalibrator, smfACVoltage, now + 100), 0);
    EXPECT_DOUBLE_EQ(adapter.Output(sine, sikCalibrator, smfDCVoltage, now + 5000), 0.0002);
}

} // namespace
} // namespace velmora::platform::station
