// The first family's 6-channel strain-gauge module on the station: its low-pass filter 1 responds
// as a second-order Bessel filter, whose attenuation with the converter's anti-alias filter is what
// the module's filter test expects (-3 dB at 1 kHz, -38.5 dB at 9800 Hz), and its one excitation
// output follows the one pair the module keeps, whatever excitation type the application sets.
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"
#include "platform/station/ethercat/SimulatedStrainGaugeModule.h"

#include "StationFixture.h"

#include <cmath>
#include <cstring>

namespace velmora::platform::station::stationtests {
namespace {

const QString StgSerial = QStringLiteral("D80000112");

using StationStrainGaugeModule = TStationFixture;

// Filter 1 on its own; the test's -38.5 dB at 9800 Hz holds with the anti-alias filter's 3 dB
// there (0.49 of the 20000 S/s the test reads at) within the plan's 1.5 dB.
TEST_F(StationStrainGaugeModule, ItsLowPassFilterIsASecondOrderBesselAtOneKilohertz)
{
    ShapeStationStrainGaugeInputs(*FStation, StgSerial, {0});
    // The corner where the filter puts it (no hidden corner error on this input).
    TStationChannelErrors errors = FStation->Channel(0).Errors();
    errors.LowPassCornerError = 0;
    FStation->Channel(0).SetErrors(errors);
    const struct {
        std::int32_t LowPass;
        double Frequency;
        double ExpectedDb;
        double Within;
    } cases[] = {
        {0, 9800, 0, 1e-4},         // filter 0 adds nothing
        {1, 100, -0.0268, 0.005},   // the pass band: 9 / (w^4 + 3 w^2 + 9) at w = 0.13617
        {1, 1000, -3.0103, 0.01},   // 3 dB down at the corner
        {1, 9800, -38.5 + 3, 1.5},  // what the test expects, less the anti-alias filter's 3 dB
        {1, 9800, -35.543, 0.005},  // 9 / (w^4 + 3 w^2 + 9) at w = 1.3617 x 9.8
    };
    Relays(CalibratorOnInput1);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LP " << c.LowPass << " f " << c.Frequency);
        Control(0, 124, c.LowPass);
        Update(0);
        Calibrator(QStringLiteral("OUT 1.5 V, %1 HZ;OPER").arg(c.Frequency).toLatin1().constData());
        Advance(2500);
        EXPECT_NEAR(20 * std::log10(AcRms(Newest(0, 20000)) / 1.5), c.ExpectedDb, c.Within);
    }
}

// The output errs by the channel's hidden unipolar error also while the application sets no
// excitation type, and the module drives it through its pair at 20 and 21 for either; the module
// keeps no second (bipolar) pair.
TEST_F(StationStrainGaugeModule, ItsOneExcitationOutputFollowsItsOnePairWhateverTheType)
{
    TStationChannel& channel = FStation->Channel(0);
    ShapeStationStrainGaugeInputs(*FStation, StgSerial, {0});
    const TStationExcitationError hidden = StationRackExcitationErrors(StgSerial, 0).Unipolar;
    ASSERT_NE(hidden.GainError, 0);

    TSimulatedSlaveIdentity identity;
    identity.DeviceId = StationStrainGaugeDeviceId;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0D80000112ULL, 6));
    EXPECT_EQ(slave.EntryValue(0x8040, 20).size(), 4);
    EXPECT_EQ(slave.EntryValue(0x8045, 21).size(), 4);
    EXPECT_TRUE(slave.EntryValue(0x8040, 22).isEmpty());
    EXPECT_TRUE(slave.EntryValue(0x8040, 23).isEmpty());
    const TSimulatedCoefficientFollower follower(slave, {&channel});

    const auto put = [&slave](std::uint8_t ASub, float AValue) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &AValue, 4);
        slave.SetEntryValue(0x8040, ASub, QStringLiteral("Coefficient"), CoeTypeReal32, bytes);
    };
    const float offset = -0.004f;
    const float gain = 0.995f;
    put(20, offset);
    put(21, gain);
    for (const QString& type : {QString(), QStringLiteral("UNIPOLAR")}) {
        SCOPED_TRACE(type.toStdString());
        TStationAmplifierState amplifier = channel.Amplifier();
        amplifier.ExcitationType = type;
        amplifier.Excitation = 5;
        channel.SetAmplifier(amplifier);
        EXPECT_NEAR(channel.ExcitationOutput(), (5 + double(offset)) * double(gain) * (1 + hidden.GainError) + hidden.Offset, 1e-6);
    }
}

} // namespace
} // namespace velmora::platform::station::stationtests
