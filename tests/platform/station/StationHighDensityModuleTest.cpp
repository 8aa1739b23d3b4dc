// The rack's two-channel (high-density) modules on the station: each channel is a station input
// of its own, the second right after the first and cabled to the board's channel 2 s + 1; the
// high-density voltage module's second input reads through its own hidden (inverted) errors, the
// pairs its EEPROM keeps for that channel and the CMR trims of its sub-channel; each channel of
// the bridge module drives its own excitation output.
#include "platform/station/StationFixture.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedStationHighDensity.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"

#include <cmath>
#include <utility>
#include <vector>

namespace velmora::platform::station::stationtests {
namespace {

struct TInputsCase {
    const char* Name;
    std::vector<std::uint8_t> Types;
    // Slot, channel and board channel of each input in order.
    std::vector<std::array<std::int32_t, 3>> Inputs;
};

TEST(StationModuleInputs, TwoChannelModulesTakeTwoInputsAndTheBoardChannelsOfBoth)
{
    const TInputsCase cases[] = {
        {"the station's own rack", {1, 6}, {{0, 0, 0}, {1, 0, 1}}},
        {"one module keeps the places of two slots", {17}, {{0, 0, 0}, {1, 0, 1}}},
        {"an empty slot keeps its place", {0, 0, 40}, {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}},
        {"a high-density module in slot 0", {13}, {{0, 0, 0}, {0, 1, 1}}},
        {"after a one-channel module", {6, 13}, {{0, 0, 0}, {1, 0, 2}, {1, 1, 3}}},
        {"before a one-channel module", {13, 6}, {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}}},
        {"the bridge module's variants take two inputs each",
         {StationHighDensityStrainGaugeV1Option, StationHighDensityStrainGaugeShuntlessOption},
         {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}}},
        {"never more than the rack's eight places",
         {13, 13, 13, 13, 13},
         {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {2, 0, 4}, {2, 1, 5}, {3, 0, 6}, {3, 1, 7}}},
    };
    for (const TInputsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TStationModuleInput> inputs = StationModuleInputs(c.Types);
        std::vector<std::array<std::int32_t, 3>> found;
        for (const TStationModuleInput& input : inputs)
            found.push_back({input.Slot, input.SubChannel, input.BoardChannel});
        EXPECT_EQ(found, c.Inputs);
    }
}

TEST(StationHighDensityRangeError, EachChannelReadsLowByItsOwnErrorTheSecondInverted)
{
    // The raw gains each module's adjustment expects to undo (the factors of its limits' inverses).
    const struct {
        const char* Name;
        std::uint8_t Type;
        double Low;
        double High;
    } kinds[] = {
        {"voltage", StationHighDensityVoltageType, 0.84, 0.90},
        {"IEPE", StationHighDensityIEPEType, 1 / 1.18, 1 / 1.14},
    };
    for (const auto& kind : kinds)
        for (const std::uint32_t serial : {0x00C45B51u, 0x00C45B52u, 0x00C45B81u})
            for (std::int32_t range = 0; range < 4; ++range) {
                SCOPED_TRACE(testing::Message() << kind.Name << " " << std::hex << serial << " range " << range);
                const double first = 1 + StationHighDensityRangeError(serial, range, 0, kind.Type).GainError;
                const double second = 1 + StationHighDensityRangeError(serial, range, 1, kind.Type).GainError;
                EXPECT_GE(first, kind.Low);
                EXPECT_LE(first, kind.High);
                EXPECT_GE(-second, kind.Low);
                EXPECT_LE(-second, kind.High);
                EXPECT_NE(first, -second);
                EXPECT_NE(first, 1 + StationHighDensityRangeError(serial, (range + 1) % 4, 0, kind.Type).GainError);
                EXPECT_LE(std::fabs(StationHighDensityRangeError(serial, range, 1, kind.Type).Offset), 0.0005);
            }
}

using StationHighDensityInputs = TStationFixture;

TEST_F(StationHighDensityInputs, TheSecondInputReadsThroughItsOwnErrorsPairsAndTrims)
{
    TSimulatedAmplBus bus;
    bus.SetPowerMask(1);
    PlugStationAmplifierModules(bus, {StationHighDensityVoltageType});
    const std::optional<TSimAmplModule> module = bus.Module(0);
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(module->IsTwoChannel());
    FollowStationAmplifierModules(bus, *FStation, 0, [](std::uint8_t, const std::array<std::uint8_t, 256>&) {
        TStationModuleCorrections corrections;
        for (std::int32_t range = 0; range < 4; ++range) {
            corrections.Coefficients[{range, false}] = {1.1 + range, 0};
            corrections.SecondChannel[range] = {-1.2 - range, 0};
        }
        return corrections;
    });
    for (std::int32_t range = 0; range < 4; ++range) {
        EXPECT_DOUBLE_EQ(FStation->Channel(0).Coefficients(range).Gain, 1.1 + range);
        EXPECT_DOUBLE_EQ(FStation->Channel(1).Coefficients(range).Gain, -1.2 - range);
    }
    EXPECT_EQ(FStation->Channel(1).Model().Ranges, (std::vector<double>{100, 10, 1, 0.1}));

    // 2 V on the second input, its 10 V range.
    ASSERT_EQ(Control(1, 113, 1), 0);
    Update(1);
    Calibrator("OUT 2 V;OPER");
    Relays({"A1", "A8", "B1", "IN2"});
    Advance(200);
    const TStationModuleRangeError error = StationHighDensityRangeError(module->Serial, 1, 1);
    EXPECT_NEAR(Mean(Newest(1, 500)), (2 * (1 + error.GainError) + error.Offset) * (-2.2), 1e-9);

    // A trim sent to sub-channel 1 (command 229 selects it) is the second input's.
    const auto send = [&bus](std::uint8_t ACmd, std::uint8_t AValue) {
        bus.WriteWord(0, 0xA5020000u | (std::uint32_t(ACmd) << 8) | AValue);
        bus.WriteWord(0, 0x5A000000u);
    };
    send(229, 1);
    send(236, 140);
    EXPECT_EQ(FStation->Channel(1).PermanentCmrSetting(0), std::optional<std::uint16_t>(140));
    EXPECT_EQ(FStation->Channel(0).PermanentCmrSetting(0), std::nullopt);
    send(229, 0);
    send(236, 90);
    EXPECT_EQ(FStation->Channel(0).PermanentCmrSetting(0), std::optional<std::uint16_t>(90));
    EXPECT_EQ(FStation->Channel(1).PermanentCmrSetting(0), std::optional<std::uint16_t>(140));
    StopFollowingStationAmplifierModules(bus);
}

TEST_F(StationHighDensityInputs, TheIEPEModulesInputsReadThroughTheirOwnRangesErrorsAndPairs)
{
    TSimulatedAmplBus bus;
    bus.SetPowerMask(1);
    PlugStationAmplifierModules(bus, {StationHighDensityIEPEType});
    const std::optional<TSimAmplModule> module = bus.Module(0);
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(module->IsTwoChannel());
    FollowStationAmplifierModules(bus, *FStation, 0, [](std::uint8_t, const std::array<std::uint8_t, 256>&) {
        TStationModuleCorrections corrections;
        for (std::int32_t range = 0; range < 4; ++range) {
            corrections.Coefficients[{range, false}] = {1.16, 0};
            corrections.SecondChannel[range] = {-1.16, 0};
        }
        return corrections;
    });
    for (const std::int32_t input : {0, 1}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(FStation->Channel(input).Model().Ranges, (std::vector<double>{10, 5, 1, 0.2}));
        // 2 V on the input, its 5 V range: near 2 V through the pair, off by the input's own
        // hidden error (the second input's raw path inverted).
        ASSERT_EQ(Control(input, 113, 1), 0);
        Update(input);
        Calibrator("OUT 2 V;OPER");
        Relays({"A1", "A8", "B1", input == 0 ? "IN1" : "IN2"});
        Advance(200);
        const TStationModuleRangeError error =
            StationHighDensityRangeError(module->Serial, 1, input, StationHighDensityIEPEType);
        const double reading = Mean(Newest(input, 500));
        EXPECT_NEAR(reading, (2 * (1 + error.GainError) + error.Offset) * (input == 0 ? 1.16 : -1.16), 1e-9);
        EXPECT_NEAR(reading, 2, 0.03);
        Relays({});
    }
    StopFollowingStationAmplifierModules(bus);
}

// Each channel of the high-density bridge module has an excitation output of its own: it errs by
// its own hidden error (within the strain-gauge module's bounds, drawn apart for each channel) and
// the module drives it through that channel's pair.
TEST_F(StationHighDensityInputs, TheBridgeModulesChannelsDriveTheirOwnExcitationThroughTheirOwnPairs)
{
    TSimulatedAmplBus bus;
    bus.SetPowerMask(1);
    PlugStationAmplifierModules(bus, {StationHighDensityStrainGaugeType});
    const std::optional<TSimAmplModule> module = bus.Module(0);
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(module->IsTwoChannel());
    EXPECT_EQ(module->Serial, 0x00C45BA1u);
    const TStationCoefficients pairs[2] = {{1.004, 1.004 * -0.003}, {0.995, 0.995 * 0.006}};
    FollowStationAmplifierModules(bus, *FStation, 0, [&pairs](std::uint8_t, const std::array<std::uint8_t, 256>&) {
        TStationModuleCorrections corrections;
        corrections.Excitation[QString()] = pairs[0];
        corrections.SecondChannelExcitation[QString()] = pairs[1];
        return corrections;
    });
    EXPECT_EQ(FStation->Channel(1).Model().Ranges, (std::vector<double>{10, 1, 0.1, 0.01}));
    for (const std::int32_t input : {0, 1}) {
        SCOPED_TRACE(input);
        const TStationChannelErrors errors = FStation->Channel(input).Errors();
        EXPECT_GE(std::fabs(errors.ExcitationGainError), 0.002);
        EXPECT_LE(std::fabs(errors.ExcitationGainError), 0.006);
        EXPECT_GE(std::fabs(errors.ExcitationOffset), 0.002);
        EXPECT_LE(std::fabs(errors.ExcitationOffset), 0.008);
        TStationAmplifierState amplifier = FStation->Channel(input).Amplifier();
        amplifier.Excitation = 5;
        FStation->Channel(input).SetAmplifier(amplifier);
        const TStationCoefficients& pair = pairs[input];
        EXPECT_NEAR(FStation->Channel(input).ExcitationOutput(),
                    (5 * pair.Gain + pair.Offset) * (1 + errors.ExcitationGainError) + errors.ExcitationOffset, 1e-9);
    }
    EXPECT_NE(FStation->Channel(0).Errors().ExcitationGainError, FStation->Channel(1).Errors().ExcitationGainError);
    EXPECT_NE(FStation->Channel(0).Errors().ExcitationOffset, FStation->Channel(1).Errors().ExcitationOffset);
    StopFollowingStationAmplifierModules(bus);
}

} // namespace
} // namespace velmora::platform::station::stationtests
