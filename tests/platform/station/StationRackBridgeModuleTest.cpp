// The rack's 8-channel bridge module on the station: a channel that reads its own excitation
// output (the excitation-sense mode) converts it at the span of that output, not clamped at its
// input range, and the module corrects that reading by the excitation pair it keeps and its
// ranges by their own pairs, each pair touching nothing else.
#include "platform/station/StationChannel.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace velmora::platform::station {
namespace {

constexpr double BridgeModuleCodeTop = 8388607; // 2^23 - 1

void BridgeModulePut(TSimulatedEthercatSlave& ASlave, std::uint8_t ASub, float AValue)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &AValue, 4);
    ASlave.SetEntryValue(0x8040, ASub, QStringLiteral("Coefficient"), CoeTypeReal32, bytes);
}

TEST(StationRackBridgeModule, ItsExcitationReadBackFollowsTheExcitationPairAtTheOutputsSpan)
{
    std::recursive_mutex lock;
    std::atomic<std::int64_t> now{1000};
    TStationChannel channel(lock, [&now] { return now.load(); }, 11);
    TStationAmplifierModel model = channel.Model();
    model.Ranges = {1, 0.1, 0.02};
    model.MeasurementKinds = {mkVoltage, mkBridge, mkVoltage, mkExcitationSense};
    model.ExcitationSenseFullScale = 10;
    channel.SetModel(model);
    // The output errs by 0.2 % and 4 mV, the channel's reading of it by 0.4 % and 3 mV.
    channel.SetExcitationError(QString(), {0.002, 0.004});
    TStationChannelErrors errors = channel.Errors();
    errors.SenseVoltageError = 0.004;
    errors.SenseVoltageOffset = 0.003;
    channel.SetErrors(errors);

    // The calibrator on the input, which the read-back does not see.
    TStationChannelInput input;
    input.Kind = sikCalibrator;
    input.Bus.Dc = 0.05;
    channel.SetInput(input);

    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 244;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0EC0000244ULL, 8));
    // Factory-fresh: every range's pair and the excitation pair are gain 1, offset 0.
    for (const std::uint8_t sub : {12, 14, 16, 37})
        EXPECT_EQ(slave.EntryValue(0x8040, sub).size(), 4) << int(sub);
    TSimulatedCoefficientFollower follower(slave, {&channel});

    TStationAmplifierState amplifier;
    amplifier.MeasurementMode = 3;
    amplifier.Range = 0; // 1 V: the output is read past it
    amplifier.Excitation = 5;
    channel.SetAmplifier(amplifier);
    const double output = 5 * 1.002 + 0.004;
    const double raw = output * 1.004 + 0.003;
    const TSimulatedSampleSource source = StationRackInputSampleSource(channel, [&now] { return now.load(); });
    now = 1300;
    EXPECT_DOUBLE_EQ(channel.RangeFullScale(), 10);
    EXPECT_NEAR(double(source(0, 1'000'000'000)) / BridgeModuleCodeTop * 10, raw, 2e-6);

    // (reading + offset) x gain of the pair at 37 and 38.
    const double gain = 1 / 1.004;
    const double offset = -0.003;
    BridgeModulePut(slave, 37, float(offset));
    BridgeModulePut(slave, 38, float(gain));
    EXPECT_NEAR(channel.SampleAt(double(now.load())), output, 1e-6);
    // A range's pair leaves the read-back alone.
    BridgeModulePut(slave, 13, 2.0f);
    EXPECT_NEAR(channel.SampleAt(double(now.load())), output, 1e-6);

    // On a voltage range its own pair applies (range 1 at 14 and 15), the excitation pair does not.
    amplifier.MeasurementMode = 0;
    amplifier.Range = 1;
    channel.SetAmplifier(amplifier);
    const double open = channel.SampleAt(double(now.load()));
    EXPECT_NEAR(open, 0.05, 1e-9);
    BridgeModulePut(slave, 15, 1.01f);
    EXPECT_NEAR(channel.SampleAt(double(now.load())), open * 1.01, 1e-9);
    BridgeModulePut(slave, 38, 3.0f);
    EXPECT_NEAR(channel.SampleAt(double(now.load())), open * 1.01, 1e-9);
}

} // namespace
} // namespace velmora::platform::station
