// The rack's 8-channel voltage module with its excitation option on the station: it keeps its
// inputs' offsets in output units, drives its excitation output through a pair whose offset is in
// millivolts, and monitors that output: its sense voltage through the sense error and a pair of its
// own (millivolts), its current through the current sense and its pair (milliamps), and the
// resistance it reports is the one over the other. The 16-channel voltage module keeps its pairs
// where the 8-channel one does, for all sixteen channels.
#include "platform/station/StationChannel.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVariant>

#include <atomic>
#include <cstring>
#include <mutex>

namespace velmora::platform::station {
namespace {

void VoltageModulePut(TSimulatedEthercatSlave& ASlave, std::uint16_t AIndex, std::uint8_t ASub, float AValue)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &AValue, 4);
    ASlave.SetEntryValue(AIndex, ASub, QStringLiteral("Coefficient"), CoeTypeReal32, bytes);
}

TEST(StationRackVoltageModule, TheExcitationOptionsOutputAndMonitorsFollowTheirPairs)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 239;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0EE0000239ULL, 8));
    // Factory-fresh: the ranges' pairs at 11 to 14, the excitation's at 15 and 16, the current
    // sense's at 17 and 18, the voltage sense's at 19 and 20.
    for (std::uint8_t sub = 11; sub <= 20; ++sub)
        EXPECT_EQ(slave.EntryValue(0x8047, sub).size(), 4) << int(sub);

    std::recursive_mutex lock;
    std::atomic<std::int64_t> now{1000};
    TStationChannel channel(lock, [&now] { return now.load(); }, 11);
    TStationAmplifierModel model = channel.Model();
    model.Ranges = {100, 5};
    model.ExcitationSenseMonitor = true;
    channel.SetModel(model);
    // The output drives 0.5 % high and 4 mV low; its sense reads 0.3 % low and 2 mV high; its
    // current sense 0.4 % high and 5 uA high.
    channel.SetExcitationError(QStringLiteral("UNIPOLAR"), {0.005, -0.004});
    TStationChannelErrors errors = channel.Errors();
    errors.SenseVoltageError = -0.003;
    errors.SenseVoltageOffset = 0.002;
    errors.SenseCurrentError = 0.004;
    errors.SenseCurrentOffset = 0.005;
    channel.SetErrors(errors);
    TStationChannelInput input;
    input.Kind = sikBridge;
    input.ExcitationLoadOhm = 700;
    channel.SetInput(input);
    TStationAmplifierState amplifier;
    amplifier.Excitation = 10;
    amplifier.ExcitationUnit = QStringLiteral("V");
    amplifier.ExcitationType = QStringLiteral("UNIPOLAR");
    channel.SetAmplifier(amplifier);
    TSimulatedCoefficientFollower follower(slave, {&channel});

    const auto answer = [&channel](std::int32_t ACode) {
        QVariant out;
        EXPECT_TRUE(channel.Answer(ACode, QVariant(), out)) << ACode;
        return out.toDouble();
    };
    // Never adjusted: 10 V set drives 10.046 V, which the sense reads 0.3 % low and 2 mV high and
    // the current sense (10.046 V / 700 ohm) 0.4 % and 5 uA high; the resistance is the one over
    // the other.
    const double driven = 10 * 1.005 - 0.004;
    const double sensedVolts = driven * 0.997 + 0.002;
    const double sensedMilliamps = driven / 700 * 1000 * 1.004 + 0.005;
    EXPECT_NEAR(answer(226), sensedVolts, 1e-9);
    EXPECT_NEAR(answer(225), sensedMilliamps, 1e-9);
    EXPECT_NEAR(answer(221), sensedVolts / (sensedMilliamps / 1000), 1e-6);

    // The output pair (x + offset / 1000) x gain undoes the output's errors: 10 V drives 10 V.
    VoltageModulePut(slave, 0x8040, 15, 4.0f);
    VoltageModulePut(slave, 0x8040, 16, float(1 / 1.005));
    EXPECT_NEAR(answer(226), 10 * 0.997 + 0.002, 1e-5);
    // The sense pairs undo the monitors' errors: 10 V over 700 ohm.
    VoltageModulePut(slave, 0x8040, 19, -2.0f);
    VoltageModulePut(slave, 0x8040, 20, float(1 / 0.997));
    VoltageModulePut(slave, 0x8040, 17, -0.005f);
    VoltageModulePut(slave, 0x8040, 18, float(1 / 1.004));
    EXPECT_NEAR(answer(226), 10, 1e-5);
    EXPECT_NEAR(answer(225), 10.0 / 700 * 1000, 1e-5);
    EXPECT_NEAR(answer(221), 700, 1e-3);

    // Its inputs read raw x gain + offset / 1000 (the offset kept in output units), by range.
    VoltageModulePut(slave, 0x8047, 13, 3.0f);
    VoltageModulePut(slave, 0x8047, 14, 2.0f);
    const TStationCoefficients applied = SimulatedAppliedCoefficients(slave, [] {
        TSimulatedCoefficientLayout layout;
        EXPECT_TRUE(SimulatedCoefficientLayout(239, layout));
        return layout;
    }(), 7, 1);
    EXPECT_DOUBLE_EQ(applied.Gain, 2.0);
    EXPECT_NEAR(applied.Offset, 0.003, 1e-9);
}

TEST(StationRackVoltageModule, TheSixteenChannelModuleKeepsBothRangesPairsForEveryChannel)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = 248;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0EE0000248ULL, 16));
    TSimulatedCoefficientLayout layout;
    ASSERT_TRUE(SimulatedCoefficientLayout(248, layout));
    // Range 0 at 2 and 3, range 1's offset at 11 and gain at 4 (millivolts, before the gain).
    VoltageModulePut(slave, 0x804F, 11, 5.0f);
    VoltageModulePut(slave, 0x804F, 4, 1.01f);
    const TStationCoefficients last = SimulatedAppliedCoefficients(slave, layout, 15, 1);
    EXPECT_NEAR(last.Gain, 1.01, 1e-6);
    EXPECT_NEAR(last.Offset, 0.005 * 1.01, 1e-8);
    const TStationCoefficients first = SimulatedAppliedCoefficients(slave, layout, 15, 0);
    EXPECT_DOUBLE_EQ(first.Gain, 1.0);
    EXPECT_DOUBLE_EQ(first.Offset, 0.0);
}

} // namespace
} // namespace velmora::platform::station
