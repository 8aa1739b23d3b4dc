// The rack's 8-channel bridge module on the station: a channel that reads its own excitation
// output (the excitation-sense mode) converts it at the span of that output, not clamped at its
// input range, and the module corrects that reading by the excitation pair it keeps and its
// ranges by their own pairs, each pair touching nothing else. Its second generation also reports
// the excitation current it senses over four wires, in mA through a pair of its own. The CFB
// module reads the sense lines of its bridge connector on sense ranges of their own, each through
// its own pair.
#include "platform/station/StationChannel.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVariant>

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

void BridgeModuleHardware(TSimulatedEthercatSlave& ASlave, std::uint32_t AVersion)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &AVersion, 4);
    ASlave.SetEntryValue(0x9000, 2, QStringLiteral("Hardware version"), CoeTypeUnsigned32, bytes);
}

TEST(StationRackBridgeModule, ItsSecondGenerationReportsTheSensedCurrentInMilliampsThroughItsPair)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 244;
    // The first generation keeps no current-sense pair; from sub-module hardware 1.5.0.0 on the
    // module keeps one at 35 and 36 (offset 0, gain 1 from the factory).
    TSimulatedEthercatSlave first(identity);
    BridgeModuleHardware(first, 0x01040000);
    ASSERT_TRUE(InstallSimulatedCoefficients(first, 0x0EC0000244ULL, 8));
    EXPECT_TRUE(first.EntryValue(0x8047, 35).isEmpty());
    TSimulatedEthercatSlave slave(identity);
    BridgeModuleHardware(slave, 0x01050000);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0EC0000245ULL, 8));
    for (const std::uint8_t sub : {35, 36, 37, 38})
        EXPECT_EQ(slave.EntryValue(0x8047, sub).size(), 4) << int(sub);

    std::recursive_mutex lock;
    std::atomic<std::int64_t> now{1000};
    TStationChannel channel(lock, [&now] { return now.load(); }, 11);
    // The sense reads the current 0.4 % and 5 uA high.
    TStationChannelErrors errors = channel.Errors();
    errors.SenseCurrentError = 0.004;
    errors.SenseCurrentOffset = 0.005;
    channel.SetErrors(errors);
    TStationChannelInput input;
    input.Kind = sikBridge;
    input.ExcitationLoadOhm = 240;
    channel.SetInput(input);
    TStationAmplifierState amplifier;
    amplifier.Excitation = 5;
    channel.SetAmplifier(amplifier);
    TSimulatedCoefficientFollower follower(slave, {&channel});

    const auto answer = [&channel](std::int32_t ACode) {
        QVariant out;
        EXPECT_TRUE(channel.Answer(ACode, QVariant(), out)) << ACode;
        return out.toDouble();
    };
    // 5 V over 240 ohm: 20.833 mA, sensed high; the resistance is the excitation over it.
    const double sensed = 5.0 / 240 * 1000 * 1.004 + 0.005;
    EXPECT_NEAR(answer(225), sensed, 1e-9);
    EXPECT_NEAR(answer(221), 5 / (sensed / 1000), 1e-6);

    // (sensed + offset) x gain of the pair at 35 and 36 undoes the sense's errors.
    const double gain = 1 / 1.004;
    const double offset = -0.005;
    BridgeModulePut(slave, 35, float(offset));
    BridgeModulePut(slave, 36, float(gain));
    EXPECT_NEAR(answer(225), 5.0 / 240 * 1000, 1e-5);
    EXPECT_NEAR(answer(221), 240, 1e-4);
    // The excitation read-back's pair leaves the current alone.
    BridgeModulePut(slave, 38, 2.0f);
    EXPECT_NEAR(answer(225), 5.0 / 240 * 1000, 1e-5);
}

TEST(StationRackBridgeModule, TheCfbModuleReadsItsSenseLinesThroughThePairOfTheSenseRange)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 234;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0EA0000234ULL, 4));
    // Factory-fresh: the four voltage ranges' pairs from 20, the four sense ranges' from 28.
    for (int sub = 20; sub <= 35; ++sub)
        EXPECT_EQ(slave.EntryValue(0x8043, std::uint8_t(sub)).size(), 4) << sub;

    std::recursive_mutex lock;
    std::atomic<std::int64_t> now{1000};
    TStationChannel channel(lock, [&now] { return now.load(); }, 11);
    TStationAmplifierModel model = channel.Model();
    model.Ranges = {10, 1, 0.1, 0.01};
    model.MeasurementKinds = {mkVoltage, mkBridge, mkVoltage, mkSenseLines};
    model.SenseRanges = {1, 2, 5, 10};
    channel.SetModel(model);
    // The 5 V sense range errs by 0.3 % and 0.2 mV; the 0.1 V input range by far more.
    channel.SetRangeError(StationSenseLinesPath + 2, 0.003, 0.0002);
    channel.SetRangeError(2, 0.05, 0.01);
    TStationChannelInput input;
    input.SenseCalibrator = true;
    input.Bus.Dc = 4.5;
    channel.SetInput(input);
    TStationAmplifierState amplifier;
    amplifier.MeasurementMode = 3;
    amplifier.Range = 2;
    channel.SetAmplifier(amplifier);
    TSimulatedCoefficientFollower follower(slave, {&channel});
    now = 1300;
    EXPECT_DOUBLE_EQ(channel.RangeFullScale(), 5);
    EXPECT_NEAR(channel.SampleAt(double(now.load())), 4.5 * 1.003 + 0.0002, 1e-9);

    // (reading + offset) x gain of sense range 2's pair (offset in mV at 32, gain at 33).
    BridgeModulePut(slave, 32, -0.2f);
    BridgeModulePut(slave, 33, float(1 / 1.003));
    EXPECT_NEAR(channel.SampleAt(double(now.load())), 4.5, 1e-6);
    // Another sense range's pair and the input range's pair leave it alone.
    for (const std::uint8_t sub : {29, 25})
        BridgeModulePut(slave, sub, 2.0f);
    EXPECT_NEAR(channel.SampleAt(double(now.load())), 4.5, 1e-6);

    // Without the calibrator on them the sense lines carry nothing; in the voltage mode the
    // channel reads its (open) input, whatever the sense lines carry.
    input.SenseCalibrator = false;
    channel.SetInput(input);
    now = 1600;
    EXPECT_NEAR(channel.SampleAt(double(now.load())), 0, 1e-6);
    input.SenseCalibrator = true;
    channel.SetInput(input);
    amplifier.MeasurementMode = 0;
    channel.SetAmplifier(amplifier);
    now = 1900;
    EXPECT_NEAR(channel.SampleAt(double(now.load())), 0.01 * 2.0, 1e-6) << "the open input's offset, through its pair";
}

} // namespace
} // namespace velmora::platform::station
