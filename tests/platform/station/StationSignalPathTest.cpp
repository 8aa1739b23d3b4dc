// The station's analog inputs: what the board routes to an input reaches it through the input's
// hidden gain and offset and the coefficients the device keeps (skipped by an uncalibrated
// instance); first-order low- and high-pass filters attenuate sines and shape steps at their
// hidden corners; the common-mode residue follows the CMR trim setting.
#include "platform/station/StationFixture.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedStationCharge.h"
#include "platform/station/usb/SimulatedStationHighVoltage.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedStationStrainGauge.h"
#include "platform/station/usb/SimulatedStationUniversal.h"

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <set>
#include <utility>

namespace velmora::platform::station::stationtests {
namespace {

using StationInputs = TStationFixture;

struct TDcCase {
    const char* Name;
    std::vector<const char*> Relays;
    const char* Calibrator;
    double GainError;
    double Offset;
    std::optional<TStationCoefficients> Coefficients;
    double Expected;
    double Neighbour; // input 2, without errors
};

TEST_F(StationInputs, DcReadingFollowsRouteErrorsAndCoefficients)
{
    const TDcCase cases[] = {
        {"calibrator on the input", CalibratorOnInput1, "OUT 5 V;OPER", 0, 0, std::nullopt, 5, 0},
        {"hidden gain and offset", CalibratorOnInput1, "OUT 5 V;OPER", 0.002, 0.001, std::nullopt, 5 * 1.002 + 0.001, 0},
        {"coefficients of an adjustment", CalibratorOnInput1, "OUT 5 V;OPER", 0.002, 0.001,
         TStationCoefficients{1 / 1.002, -0.001 / 1.002}, 5, 0},
        {"calibrator in standby", CalibratorOnInput1, "OUT 5 V;STBY", 0.002, 0.001, std::nullopt, 0.001, 0},
        {"input relay open", {"A1", "A8", "B1"}, "OUT 5 V;OPER", 0.002, 0.001, std::nullopt, 0.001, 0},
        {"shorting bars", ShortedInput1, "OUT 5 V;OPER", 0.002, 0.001, std::nullopt, 0.001, 0},
        {"high-voltage lines tied", {"A1", "A7", "A8", "A9", "B1", "IN1"}, "OUT 5 V;OPER", 0.002, 0.001, std::nullopt, 0.001, 0},
        {"high-voltage path, past the input relays", {"A8", "IN1"}, "OUT -4 V;OPER", 0.002, 0.001, std::nullopt, -4 * 1.002 + 0.001, -4},
        {"high-voltage path shorted", {"A7", "A8", "A9"}, "OUT 5 V;OPER", 0.002, 0.001, std::nullopt, 0.001, 0},
        {"over range stops at 105 %", {"A8", "IN1"}, "OUT 20 V;OPER", 0.002, 0.001, std::nullopt, 10.5, 10.5},
    };
    for (const TDcCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStationChannelErrors errors;
        errors.GainError = c.GainError;
        errors.Offset = c.Offset;
        FStation->Channel(0).SetErrors(errors);
        FStation->Channel(0).ResetCoefficients();
        if (c.Coefficients)
            FStation->Channel(0).SetCoefficients(0, *c.Coefficients);
        Calibrator(c.Calibrator);
        Relays(c.Relays);
        Advance(300);
        EXPECT_NEAR(Mean(Newest(0, 1000)), c.Expected, 1e-9);
        EXPECT_NEAR(Mean(Newest(1, 1000)), c.Neighbour, 1e-9);
    }
}

// Records the device rewrites replace what it kept in one step: ranges left out are forgotten,
// and readings go through the new pair alone.
TEST_F(StationInputs, ReplacedCoefficientsTakeThePlaceOfEverythingTheDeviceKeptBefore)
{
    TStationChannel& channel = FStation->Channel(0);
    TStationChannelErrors errors;
    errors.GainError = 0.002;
    errors.Offset = 0.001;
    channel.SetErrors(errors);
    channel.ResetCoefficients();
    channel.SetCoefficients(0, TStationCoefficients{2, 0.5});
    channel.SetCoefficients(1, TStationCoefficients{3, 0});
    channel.SetCoefficients(0, TStationCoefficients{4, 0}, true);
    channel.SetFastRateCorrection(1.5);
    channel.ReplaceCoefficients({{{0, false}, TStationCoefficients{1 / 1.002, -0.001 / 1.002}}},
                                {{QStringLiteral("unipolar"), TStationCoefficients{1.01, 0}}}, 1.02);
    EXPECT_NEAR(channel.Coefficients(0).Gain, 1 / 1.002, 1e-15);
    EXPECT_EQ(channel.Coefficients(1).Gain, 1);
    EXPECT_EQ(channel.Coefficients(0, true).Gain, 1);
    EXPECT_EQ(channel.FastRateCorrection(), 1.02);
    Calibrator("OUT 5 V;OPER");
    Relays(CalibratorOnInput1);
    Advance(300);
    EXPECT_NEAR(Mean(Newest(0, 1000)), 5, 1e-9);
    channel.ResetCoefficients();
}

// A device that keeps a pair per converter clock and filter: each reading goes through the pair of
// its rate's clock (the rates 15 MHz divides and 10 MHz does not, or the others) with the
// low-pass filter out or in.
TEST_F(StationInputs, DcReadingGoesThroughThePairOfItsClockAndFilter)
{
    FStation->Channel(0).SetErrors(TStationChannelErrors());
    TStationCoefficients coefficients;
    coefficients.ByClockAndFilter = true;
    coefficients.ClockFilterPairs = {{{1.01, 0.001}, {1.02, 0.002}, {1.03, 0.003}, {1.04, 0.004}}};
    FStation->Channel(0).ResetCoefficients();
    FStation->Channel(0).SetCoefficients(0, coefficients);
    Calibrator("OUT 5 V;OPER");
    Relays(CalibratorOnInput1);
    const struct {
        std::int32_t LowPass;
        double Rate;
        std::size_t Pair;
    } cases[] = {{0, 10e6, 0}, {0, 100000, 0}, {0, 15e6, 2}, {0, 234375, 2}, {0, 1e6, 0},
                 {7, 100000, 1}, {7, 234375, 3}, {7, 15e6, 3}, {7, 1e6, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Rate << " S/s, LP " << c.LowPass);
        Control(0, 124, c.LowPass);
        Update(0);
        Advance(300);
        const auto& [gain, offset] = coefficients.ClockFilterPairs[c.Pair];
        EXPECT_NEAR(FStation->Channel(0).SampleAt(double(FNow.load()), c.Rate), 5 * gain + offset, 1e-9);
    }
}

TEST_F(StationInputs, FunctionGeneratorOnTheBusAddsToTheCalibrator)
{
    Calibrator("OUT 2 V;OPER");
    Relays({"A1", "A8", "B1", "B2", "IN1"});
    for (const char* line : {"OUTP:LOAD INF", "FUNC DC", "VOLT:OFFS 0.5"})
        Generator(line);
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 1000)), 2, 1e-12) << "output off";
    Generator("OUTP ON");
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 1000)), 2.5, 1e-12);
    Generator("OUTP:LOAD 50");
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 1000)), 3, 1e-12) << "set for 50 ohm, unloaded by the input: twice";

    Calibrator("STBY");
    for (const char* line : {"OUTP:LOAD INF", "FUNC SIN", "VOLT 2", "VOLT:OFFS 0", "FREQ 100"})
        Generator(line);
    Advance(1200);
    EXPECT_NEAR(AcRms(Newest(0, 10000)), 2 / (2 * std::numbers::sqrt2), 1e-9) << "2 Vpp";
}

TEST_F(StationInputs, RangeInForceChoosesItsErrorAndCoefficients)
{
    TStationChannelErrors errors;
    errors.GainError = 0.002;
    FStation->Channel(0).SetErrors(errors);
    FStation->Channel(0).SetRangeError(2, -0.01, 0.003);
    FStation->Channel(0).SetCoefficients(0, {1 / 1.002, 0});
    Calibrator("OUT 2 V;OPER");
    Relays(CalibratorOnInput1);
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), 2, 1e-9);

    ASSERT_EQ(Control(0, 113, 2), 0);
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), 2, 1e-9) << "a setting takes effect with the update";
    Update(0);
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), 2 * 0.99 + 0.003, 1e-9) << "range 2 has no coefficients";
    EXPECT_EQ(Get(0, 110).toInt(), 8);
    EXPECT_DOUBLE_EQ(Get(0, 212, 2).toDouble(), 2.5);
}

TEST_F(StationInputs, InputsTakeTheRangesOfTheAmplifiersOnTheBus)
{
    // Slot 0: a module with the ranges 50, 10, 1 and 0.1 V; slot 1 empty; slot 2 without a
    // range list.
    TSimulatedAmplBus bus;
    TSimAmplModule wide;
    wide.Memory.Ranges = {500, 100, 10, 1};
    bus.Plug(0, wide);
    TSimAmplModule bare;
    bare.Memory.Ranges.clear();
    bus.Plug(2, bare);
    FollowStationAmplifierRanges(bus, *FStation);
    EXPECT_EQ(Get(0, 110).toInt(), 4);
    const struct {
        int Position;
        double FullScale;
    } ranges[] = {{0, 50}, {1, 10}, {2, 1}, {3, 0.1}};
    for (const auto& r : ranges)
        EXPECT_DOUBLE_EQ(Get(0, 212, r.Position).toDouble(), r.FullScale) << r.Position;
    EXPECT_EQ(Get(1, 110).toInt(), 8) << "an empty slot keeps the input's ranges";
    EXPECT_EQ(Get(2, 110).toInt(), 8) << "a module without a range list too";

    // 40 V in range 0 reads 40 V, not clipped at the 10 V of the input's own first range.
    Calibrator("OUT 40 V;OPER");
    Relays(CalibratorOnInput1);
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), 40, 1e-9);
}

// The rack option's slots: a kind the station models sits in its slot with its own serial number
// and range table, whose ranges below 0.1 V come as hundredths (bit 15); 0 and an unknown type
// leave the slot empty.
TEST_F(StationInputs, TheRackHoldsTheModuleKindsOfItsSlotsWithTheirRanges)
{
    TSimulatedAmplBus bus;
    PlugStationAmplifierModules(bus, {0, 17, 99});
    EXPECT_FALSE(bus.Module(0).has_value());
    EXPECT_FALSE(bus.Module(2).has_value());
    const std::optional<TSimAmplModule> module = bus.Module(1);
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->ModuleType, 17);
    EXPECT_EQ(module->Serial, 0x00C45B21u);
    FollowStationAmplifierRanges(bus, *FStation);
    ASSERT_EQ(Get(1, 110).toInt(), 11);
    const struct {
        int Position;
        double FullScale;
    } ranges[] = {{0, 100}, {3, 10}, {7, 0.5}, {9, 0.1}, {10, 0.05}};
    for (const auto& r : ranges)
        EXPECT_NEAR(Get(1, 212, r.Position).toDouble(), r.FullScale, 1e-12) << r.Position;
}

// The high-voltage module's table holds 1000 V alone, with the gain 20 in its head: its input
// takes 50 V as its second range, which the gain makes of the first.
TEST_F(StationInputs, AOneRangeTableWithAGainGivesTheInputTheFirstRangeOverTheGainAsItsSecond)
{
    TSimulatedAmplBus bus;
    PlugStationAmplifierModules(bus, {StationHighVoltageModuleType});
    const std::optional<TSimAmplModule> module = bus.Module(0);
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->Serial, 0x00C45BC1u);
    EXPECT_EQ(module->Memory.Ranges, std::vector<std::uint16_t>{10000});
    EXPECT_EQ(module->Memory.Gain, 20);
    FollowStationAmplifierRanges(bus, *FStation);
    ASSERT_EQ(Get(0, 110).toInt(), 2);
    EXPECT_DOUBLE_EQ(Get(0, 212, 0).toDouble(), 1000);
    EXPECT_DOUBLE_EQ(Get(0, 212, 1).toDouble(), 50);
}

// The two-path low-voltage module (its BNC variant: front version 5) keeps four ranges and the
// gain 20 of its second path; each serial number gives its own best common-mode trim, a whole
// setting 25 to 60 steps from the neutral 127, and its paths read near 1 / 1.16, the second one
// inverted.
TEST_F(StationInputs, TheTwoPathLowVoltageModuleKeepsFourRangesAndATrimAndPathsOfItsOwn)
{
    TSimulatedAmplBus bus;
    PlugStationAmplifierModules(bus, {StationLowVoltage2ModuleType});
    const std::optional<TSimAmplModule> module = bus.Module(0);
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->Serial, 0x00C45BD1u);
    EXPECT_EQ(module->HWVersion & 0xFF, 5u);
    EXPECT_EQ(module->Memory.Gain, 20);
    FollowStationAmplifierRanges(bus, *FStation);
    ASSERT_EQ(Get(0, 110).toInt(), 4);
    const double fullScales[] = {200, 10, 1, 0.1};
    for (int r = 0; r < 4; ++r)
        EXPECT_NEAR(Get(0, 212, r).toDouble(), fullScales[r], 1e-12) << r;

    std::set<double> optima;
    for (const std::uint32_t serial : {0x00C45BD1u, 0x00C45BD2u, 0x00C45BD3u, 0x00C45BD4u}) {
        const double best = StationLowVoltage2CmrOptimum(serial);
        EXPECT_EQ(best, std::round(best)) << serial;
        EXPECT_GE(std::fabs(best - 127), 25) << serial;
        EXPECT_LE(std::fabs(best - 127), 60) << serial;
        optima.insert(best);
        for (int r = 0; r < 4; ++r)
            for (const bool second : {false, true}) {
                const double gain = 1 + StationModuleRangeError(serial, r, second, StationLowVoltage2ModuleType).GainError;
                EXPECT_NEAR(gain * 1.16, second ? -1 : 1, 0.0101) << serial << " range " << r << " " << second;
            }
    }
    EXPECT_GT(optima.size(), 1u);
}

TEST_F(StationInputs, ModuleInputReadsThroughItsHiddenErrorsAndItsEepromOnEachPathAfterEveryChange)
{
    // A two-path module whose reader takes the main path's factor of range 0 from the Single at
    // 41 and the second path's from the one at 45.
    const auto single = [](const std::array<std::uint8_t, 256>& AImage, int AAddress) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= std::uint32_t(AImage[std::size_t(AAddress + i)]) << (8 * i);
        return double(std::bit_cast<float>(bits));
    };
    const auto bytes = [](float AValue) {
        const auto bits = std::bit_cast<std::uint32_t>(AValue);
        QByteArray result;
        for (int i = 0; i < 4; ++i)
            result.append(char(bits >> (8 * i)));
        return result;
    };
    TSimulatedAmplBus bus;
    TSimAmplModule module;
    module.Serial = 0x4711;
    module.Memory.Ranges = {100};
    bus.Plug(0, module);
    ASSERT_TRUE(bus.OverwriteEeprom(0, 41, bytes(1.25f) + bytes(1.5f)));
    FollowStationAmplifierModules(bus, *FStation, 0, [&single](std::uint8_t, const std::array<std::uint8_t, 256>& AImage) {
        TStationModuleCorrections corrections;
        corrections.TwoPaths = true;
        corrections.Coefficients[{0, false}] = {single(AImage, 41), 0};
        corrections.Coefficients[{0, true}] = {single(AImage, 45), 0};
        return corrections;
    });
    const auto reading = [&](bool ASecondPath, double AFactor) {
        const TStationModuleRangeError error = StationModuleRangeError(0x4711, 0, ASecondPath, module.ModuleType);
        return (2 * (1 + error.GainError) + error.Offset) * AFactor;
    };
    Calibrator("OUT 2 V;OPER");
    Relays(CalibratorOnInput1);
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), reading(false, 1.25), 1e-9);

    ASSERT_EQ(Control(0, 118, true), 0);
    Update(0);
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), reading(true, 1.5), 1e-9) << "the auto-range flag selects the second path";

    // A changed EEPROM takes effect at once.
    ASSERT_TRUE(bus.OverwriteEeprom(0, 45, bytes(0.5f)));
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), reading(true, 0.5), 1e-9);
    StopFollowingStationAmplifierModules(bus);
    // The hidden errors are the module's own: another serial number, other errors.
    EXPECT_NE(StationModuleRangeError(0x4711, 0, false).GainError, StationModuleRangeError(0x4712, 0, false).GainError);
    EXPECT_NE(StationModuleRangeError(0x4711, 0, false).GainError, StationModuleRangeError(0x4711, 0, true).GainError);
}

// The strain-gauge module's excitation: the voltage and the current (the smaller of its two ranges
// that holds it) off by hidden errors of its serial number, within their stated bounds, and driven
// through the pairs its EEPROM reader finds, the voltage's whatever the type and each current
// range's its own; uncalibrated, as set.
TEST_F(StationInputs, TheStrainGaugeModuleDrivesItsExcitationThroughItsHiddenErrorsAndItsPairs)
{
    TSimulatedAmplBus bus;
    PlugStationAmplifierModules(bus, {StationStrainGaugeModuleType});
    ASSERT_TRUE(bus.Module(0).has_value());
    TStationChannel& channel = FStation->Channel(0);
    TStationAmplifierModel model = channel.Model();
    StationStrainGaugeModel(StationStrainGaugeModuleType, model);
    channel.SetModel(model);
    const auto output = [&channel](double AValue, const char* AUnit) {
        TStationAmplifierState state;
        state.Excitation = AValue;
        state.ExcitationUnit = QLatin1String(AUnit);
        channel.SetAmplifier(state);
        return channel.ExcitationOutput();
    };
    // The hidden gain and offset from two points of the output driven as set.
    const auto line = [&output](double ALow, double AHigh, const char* AUnit) {
        const double low = output(ALow, AUnit);
        const double gain = (output(AHigh, AUnit) - low) / (AHigh - ALow);
        return std::pair<double, double>{gain - 1, low - ALow * gain};
    };
    FollowStationAmplifierModules(bus, *FStation, 0, nullptr);
    const auto [voltageGain, voltageOffset] = line(1, 15, "V");
    const auto [currentGain, currentOffset] = line(1, 9, "mA");
    for (const double error : {voltageGain, currentGain}) {
        EXPECT_GE(std::fabs(error), 0.002);
        EXPECT_LE(std::fabs(error), 0.006);
    }
    for (const double offset : {voltageOffset, currentOffset}) {
        EXPECT_GE(std::fabs(offset), 0.002);
        EXPECT_LE(std::fabs(offset), 0.008);
    }
    EXPECT_NEAR(line(12, 44, "mA").first, currentGain, 1e-12) << "one current error for both ranges";

    FollowStationAmplifierModules(bus, *FStation, 0, [](std::uint8_t, const std::array<std::uint8_t, 256>&) {
        TStationModuleCorrections corrections;
        corrections.Excitation[QString()] = {0.5, 0.1};
        corrections.Excitation[QStringLiteral("CURRENT0")] = {3, 0};
        corrections.Excitation[QStringLiteral("CURRENT1")] = {2, 0};
        return corrections;
    });
    EXPECT_NEAR(output(10, "V"), 5.1 * (1 + voltageGain) + voltageOffset, 1e-9);
    EXPECT_NEAR(output(10, "mA"), 20 * (1 + currentGain) + currentOffset, 1e-9) << "10 mA: range 1";
    EXPECT_NEAR(output(12, "mA"), 36 * (1 + currentGain) + currentOffset, 1e-9) << "12 mA: range 0";
    channel.SetUncalibrated(true);
    EXPECT_NEAR(output(12, "mA"), 12 * (1 + currentGain) + currentOffset, 1e-9);
    StopFollowingStationAmplifierModules(bus);
}

// The multi-function bridge module's voltage output driven into a short delivers the current it
// limits to (42 mA; its later kinds' 46 mA), off by its hidden error (1 % to 3 %), whatever
// voltage is set; nothing while no voltage is set, and a module without a limit (the strain-gauge
// module) drives none there.
TEST_F(StationInputs, TheMultiFunctionBridgeModulesVoltageOutputDrivesItsCurrentLimitIntoAShort)
{
    const std::pair<std::uint8_t, double> kinds[] = {
        {StationStrainGaugeMultiType, 42}, {StationStrainGaugeMulti2Type, 46},
        {StationStrainGaugeMulti3Type, 46}, {StationStrainGaugeModuleType, 0}};
    for (const auto& [type, limit] : kinds) {
        SCOPED_TRACE(testing::Message() << "module type " << int(type));
        TSimulatedAmplBus bus;
        PlugStationAmplifierModules(bus, {type});
        ASSERT_TRUE(bus.Module(0).has_value());
        TStationChannel& channel = FStation->Channel(0);
        TStationAmplifierModel model = channel.Model();
        StationStrainGaugeModel(type, model);
        channel.SetModel(model);
        FollowStationAmplifierModules(bus, *FStation, 0, nullptr);
        const auto shorted = [&channel](double AValue, const char* AUnit) {
            TStationAmplifierState state;
            state.Excitation = AValue;
            state.ExcitationUnit = QLatin1String(AUnit);
            channel.SetAmplifier(state);
            return channel.ExcitationShortCircuitCurrent();
        };
        const double current = shorted(10, "V");
        if (limit == 0) {
            EXPECT_EQ(current, 0);
        } else {
            const double error = current / limit - 1;
            EXPECT_GE(std::fabs(error), 0.01);
            EXPECT_LE(std::fabs(error), 0.03);
            EXPECT_EQ(shorted(2.5, "V"), current) << "the limit, whatever voltage is set";
        }
        EXPECT_EQ(shorted(0, "V"), 0);
        EXPECT_EQ(shorted(10, "mA"), 0) << "a current set is driven as such, not limited";
        StopFollowingStationAmplifierModules(bus);
    }
}

// A bridge offset DAC set through the application (setting 230, with the update) adds its code's
// part of the range's full scale to the shorted input, off by its hidden step error; released
// (-1), or on an input without one, it adds nothing.
TEST_F(StationInputs, TheBridgeOffsetDacAddsItsCodesPartOfTheRangeToAVoltageReading)
{
    TStationChannel& channel = FStation->Channel(0);
    TStationChannelErrors errors;
    errors.OffsetDacGainError = 0.01;
    channel.SetErrors(errors);
    ASSERT_EQ(Control(0, 211, true), 0);
    const auto reading = [this](std::int32_t ARange, std::int32_t ACode) {
        EXPECT_EQ(Control(0, 113, ARange), 0);
        EXPECT_EQ(Control(0, 230, ACode), 0);
        Update(0);
        Advance(200);
        return Mean(Newest(0, 500));
    };
    EXPECT_NEAR(reading(0, 49152), 0, 1e-12) << "an input without a DAC";
    TStationAmplifierModel model = channel.Model();
    model.OffsetDac = true;
    channel.SetModel(model);
    const struct {
        std::int32_t Range;
        std::int32_t Code;
        double Volts;
    } cases[] = {
        {0, 49152, 0.5 * 10 * 1.01},      // a quarter of the codes above the middle: half of 10 V
        {1, 16384, -0.5 * 5 * 1.01},      // as far below it on the 5 V range
        {0, 32768, 0},                    // the middle code
        {1, 512, -32256 / 32768.0 * 5 * 1.01},
        {0, -1, 0},                       // released
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.Range << " code " << c.Code);
        EXPECT_NEAR(reading(c.Range, c.Code), c.Volts, 1e-9);
    }
}

// The universal module's IEPE source (mode 2) is its own: a current set in mA errs by the IEPE
// error alone and is driven through the IEPE pair, not through the excitation current's error and
// range pairs, which still serve the excitation current in mode 0; uncalibrated, as set.
TEST_F(StationInputs, TheUniversalModuleDrivesItsIEPECurrentApartFromItsExcitationCurrent)
{
    TSimulatedAmplBus bus;
    PlugStationAmplifierModules(bus, {StationUniversalModuleType});
    ASSERT_TRUE(bus.Module(0).has_value());
    TStationChannel& channel = FStation->Channel(0);
    TStationAmplifierModel model = channel.Model();
    StationUniversalModel(StationUniversalModuleType, model);
    channel.SetModel(model);
    FollowStationAmplifierModules(bus, *FStation, 0, [](std::uint8_t, const std::array<std::uint8_t, 256>&) {
        TStationModuleCorrections corrections;
        corrections.Excitation[QStringLiteral("CURRENT0")] = {3, 0};
        corrections.Excitation[QLatin1String(StationIEPECurrentType)] = {0.5, 0.25};
        return corrections;
    });
    const double iepeError = channel.Errors().IEPECurrentError;
    EXPECT_GE(std::fabs(iepeError), 0.002);
    EXPECT_LE(std::fabs(iepeError), 0.03);
    const auto set = [&channel](std::int32_t AMode, double AMilliamps) {
        TStationAmplifierState state;
        state.MeasurementMode = AMode;
        state.Excitation = AMilliamps;
        state.ExcitationUnit = QStringLiteral("mA");
        channel.SetAmplifier(state);
    };
    set(2, 8);
    EXPECT_NEAR(channel.IEPECurrent(), (8 * 0.5 + 0.25) * (1 + iepeError), 1e-9);
    set(0, 8);
    EXPECT_EQ(channel.IEPECurrent(), 0) << "no IEPE source outside mode 2";
    set(0, 60);
    const double current = channel.ExcitationOutput();
    EXPECT_GT(current, 60 * 3 * 0.99) << "60 mA on range 0, through its pair";
    // The board's load reads as a present sensor at the highest current the plans leave set
    // (20 mA would drive 30 V into a 1500 ohm resistor: an open input), and an open input as open.
    const auto status = [&channel](TStationInputKind AKind) {
        TStationChannelInput input;
        input.Kind = AKind;
        channel.SetInput(input);
        QVariant answer;
        EXPECT_TRUE(channel.Answer(224, QVariant(), answer));
        return answer.toInt();
    };
    set(2, 20);
    EXPECT_EQ(status(sikLoad), 0);
    EXPECT_EQ(status(sikOpen), 1);
    EXPECT_EQ(status(sikShort), 2);
    channel.SetUncalibrated(true);
    set(2, 8);
    EXPECT_NEAR(channel.IEPECurrent(), 8 * (1 + iepeError), 1e-9);
    StopFollowingStationAmplifierModules(bus);
}

// The charge module's input: the charge of the calibration adapter's capacitor reads through the
// charge range's own hidden gain (inverting, within 2 % of the 10 V core's) and the pair its
// reader finds for that range, not through a voltage range's; its charge filters are apart from
// its voltage filters; it reports an overload above 1.25 x the range's full scale.
TEST_F(StationInputs, TheChargeModuleReadsChargeThroughItsChargeRangesOwnErrorAndPair)
{
    TSimulatedAmplBus bus;
    PlugStationAmplifierModules(bus, {StationChargeModuleType});
    ASSERT_TRUE(bus.Module(0).has_value());
    const std::uint32_t serial = bus.Module(0)->Serial;
    TStationChannel& channel = FStation->Channel(0);
    TStationAmplifierModel model = channel.Model();
    StationChargeModel(StationChargeModuleType, model);
    channel.SetModel(model);
    FollowStationAmplifierModules(bus, *FStation, 0, [](std::uint8_t, const std::array<std::uint8_t, 256>&) {
        TStationModuleCorrections corrections;
        corrections.TwoPaths = true;
        corrections.Coefficients[{1, false}] = {3, 0};
        corrections.Coefficients[{StationChargeRangePath + 1, false}] = {-2, 0};
        return corrections;
    });
    EXPECT_DOUBLE_EQ(channel.ChargeAdapterCapacitance(), StationChargeAdapterCapacitance);
    EXPECT_TRUE(channel.ChargeAdapterRecords().contains(QLatin1String(StationChargeAdapterSerial)));
    const double core = 1 + StationModuleRangeError(serial, 0, false, StationChargeModuleType).GainError;
    const auto charge = [&](std::int32_t ARange, std::int32_t AHighPass) {
        TStationAmplifierState state;
        state.MeasurementMode = 2;
        state.Range = ARange;
        state.HighPass = AHighPass;
        channel.SetAmplifier(state);
        Advance(200);
        return AcRms(Newest(0, 100));
    };
    // A 1 kHz sine: the charge filters pass it, whatever the index.
    Calibrator("OUT 2 V, 1000 HZ;OPER");
    Relays(CalibratorOnInput1);
    const double expected = 2 * StationChargeAdapterCapacitance * core; // pC RMS, the 10 V core's raw gain
    const double corrected = charge(1, 0);
    EXPECT_NEAR(corrected / (2 * expected), 1, 0.021);
    channel.SetUncalibrated(true);
    const double raw = charge(1, 0);
    EXPECT_NEAR(raw, corrected / 2, 1e-6 * raw) << "uncalibrated, the raw charge";
    const double other = charge(0, 0);
    EXPECT_NEAR(other / expected, 1, 0.021);
    EXPECT_NE(other, raw) << "each charge range errs by its own gain";
    channel.SetUncalibrated(false);

    // 0.1 Hz is charge filter 2, 1 Hz voltage filter 2 (which falls with a time constant of
    // 0.1356 s after a step): ten time constants to settle.
    charge(1, 2);
    ASSERT_TRUE(channel.Evolution().has_value());
    EXPECT_NEAR(channel.Evolution()->SettledAfterMs, 10 * 1000 / (2 * std::numbers::pi * 0.1), 1);
    TStationAmplifierState voltage;
    voltage.HighPass = 2;
    channel.SetAmplifier(voltage);
    ASSERT_TRUE(channel.Evolution().has_value());
    EXPECT_NEAR(channel.Evolution()->SettledAfterMs, 10 * 135.63, 1) << "the 1 Hz filter's time constant";

    // Range 0 is 10 V: 12 V does not overload it, 13 V does.
    voltage.HighPass = 0;
    channel.SetAmplifier(voltage);
    for (const auto& [line, overload] : {std::pair{"OUT 12 V, 0 HZ;OPER", false}, std::pair{"OUT -13 V, 0 HZ;OPER", true}}) {
        SCOPED_TRACE(line);
        Calibrator(line);
        QVariant out;
        ASSERT_TRUE(channel.Answer(240, QVariant(), out));
        EXPECT_EQ(out.toBool(), overload);
    }
    StopFollowingStationAmplifierModules(bus);
}

TEST_F(StationInputs, ModuleInputTakesTheCmrTrimsTheModuleKeeps)
{
    TSimulatedAmplBus bus;
    bus.SetPowerMask(1);
    bus.Plug(0, TSimAmplModule());
    FollowStationAmplifierModules(bus, *FStation, 0, nullptr);
    // One frame of command ACmd with one data byte to slot 0: A5, length, command, data, 5A.
    const auto send = [&bus](std::uint8_t ACmd, std::uint8_t AValue) {
        bus.WriteWord(0, 0xA5020000u | (std::uint32_t(ACmd) << 8) | AValue);
        bus.WriteWord(0, 0x5A000000u);
    };
    TStationChannel& channel = FStation->Channel(0);
    EXPECT_EQ(channel.CmrSetting(0), 127) << "nothing kept: the middle setting";
    send(236, 140); // permanent
    EXPECT_EQ(channel.PermanentCmrSetting(0), std::optional<std::uint16_t>(140));
    EXPECT_EQ(channel.CmrSetting(0), 140);
    send(234, 150); // volatile, in force over the permanent one
    EXPECT_EQ(channel.CmrSetting(0), 150);
    EXPECT_EQ(channel.PermanentCmrSetting(0), std::optional<std::uint16_t>(140));
    StopFollowingStationAmplifierModules(bus);
}

TEST_F(StationInputs, UncalibratedInstanceReadsWithoutTheCoefficients)
{
    TStationChannelErrors errors;
    errors.GainError = 0.01;
    FStation->Channel(0).SetErrors(errors);
    FStation->Channel(0).SetCoefficients(0, {1 / 1.01, 0});
    Calibrator("OUT 3 V;OPER");
    Relays(CalibratorOnInput1);

    WriteGlobalSettings("<?xml version=\"1.0\"?>\n<MarokinSettings><General><CalibrationMode>True</CalibrationMode>"
                        "<Uncalibrated>True</Uncalibrated></General></MarokinSettings>\n");
    StartApp();
    EXPECT_TRUE(FApp->Uncalibrated());
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), 3.03, 1e-9);

    WriteGlobalSettings("<?xml version=\"1.0\"?>\n<MarokinSettings><General/></MarokinSettings>\n");
    StartApp();
    EXPECT_FALSE(FApp->Uncalibrated());
    Advance(200);
    EXPECT_NEAR(Mean(Newest(0, 500)), 3, 1e-9);
}

TEST_F(StationInputs, NoiseHasItsDeviationAndReadsTheSameTwice)
{
    TStationChannelErrors errors;
    errors.Noise = 2e-3;
    FStation->Channel(0).SetErrors(errors);
    Calibrator("OUT 1 V;OPER");
    Relays(CalibratorOnInput1);
    Advance(1000);
    const std::vector<double> block = Newest(0, 8000);
    EXPECT_NEAR(Mean(block), 1, 2e-4);
    EXPECT_NEAR(AcRms(block), 2e-3, 1e-4);
    const std::int32_t available = FApp->AnalogInputChannels()->Item(0)->DataCount() - 1;
    EXPECT_EQ(FApp->AnalogInputChannels()->Item(0)->ReadSamples(available - 8000, 8000), block);
}

// A converter with a fast mode above 20 kS/s: 3 V read at 0.2 % high at the slower rates and
// 0.5 % further in the fast mode, corrected by the slow coefficients everywhere and by the fast
// factor the device keeps in the fast mode only.
TEST_F(StationInputs, FastModeReadsThroughItsOwnGainErrorAndTheFactorTheDeviceKeeps)
{
    TStationAmplifierModel model = FStation->Channel(0).Model();
    model.FastRateAbove = 20000;
    FStation->Channel(0).SetModel(model);
    TStationChannelErrors errors;
    errors.GainError = 0.002;
    errors.FastRateGainError = 0.005;
    FStation->Channel(0).SetErrors(errors);
    Calibrator("OUT 3 V;OPER");
    Relays(CalibratorOnInput1);
    const struct {
        double Rate;
        bool Adjusted;
        double Factor;
        double Expected;
    } cases[] = {
        {10000, false, 1, 3 * 1.002},
        {20000, false, 1, 3 * 1.002},  // the bound itself is not fast
        {40000, false, 1, 3 * 1.002 * 1.005},
        {10000, true, 1 / 1.005, 3},
        {40000, true, 1, 3 * 1.005},   // the slow coefficients alone leave the fast error
        {40000, true, 1 / 1.005, 3},
        {40000, true, 1.01 / 1.005, 3 * 1.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Rate << " S/s, adjusted " << c.Adjusted << ", factor " << c.Factor);
        FStation->Channel(0).ResetCoefficients();
        if (c.Adjusted)
            FStation->Channel(0).SetCoefficients(0, {1 / 1.002, 0});
        FStation->Channel(0).SetFastRateCorrection(c.Factor);
        FApp->SetAcquisitionSampleRate(c.Rate);
        FApp->EnterMeasureMode();
        Advance(300);
        EXPECT_NEAR(Mean(Newest(0, 1000)), c.Expected, 1e-9);
    }
    FStation->Channel(0).ResetCoefficients();
    EXPECT_DOUBLE_EQ(FStation->Channel(0).FastRateCorrection(), 1);
    FApp->SetAcquisitionSampleRate(10000);
}

// White noise of 2 uV per root Hz in front and 1e-7 per root Hz of the full scale behind: in the
// 10 V range sqrt(2^2 + 1^2) uV per root Hz over half the sample rate, or over pi / 2 of the
// low-pass corner where that is narrower.
TEST_F(StationInputs, NoiseDensitiesSpreadOverTheBandwidthTheInputIsSampledWith)
{
    TStationAmplifierModel model = FStation->Channel(0).Model();
    model.InputNoiseDensity = 2e-6;
    model.RangeNoiseDensity = 1e-7;
    FStation->Channel(0).SetModel(model);
    Relays(ShortedInput1);
    const struct {
        double Rate;
        std::int32_t Range;
        std::int32_t LowPass;
        double Expected;
    } cases[] = {
        {10000, 0, 0, std::sqrt(5.0) * 1e-6 * std::sqrt(5000.0)},
        {40000, 0, 0, std::sqrt(5.0) * 1e-6 * std::sqrt(20000.0)},
        {10000, 2, 0, std::sqrt(4 + 0.0625) * 1e-6 * std::sqrt(5000.0)},  // 2.5 V
        {40000, 0, 7, std::sqrt(5.0) * 1e-6 * std::sqrt(std::numbers::pi / 2 * 10000)}, // 10 kHz
        {40000, 0, 3, std::sqrt(5.0) * 1e-6 * std::sqrt(std::numbers::pi / 2 * 100)},   // 100 Hz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Rate << " S/s, range " << c.Range << ", LP " << c.LowPass);
        FApp->SetAcquisitionSampleRate(c.Rate);
        FApp->EnterMeasureMode();
        Control(0, 113, c.Range);
        Control(0, 124, c.LowPass);
        Update(0);
        Advance(1000);
        // Eight thousand samples: about 0.8 % statistical spread.
        EXPECT_NEAR(AcRms(Newest(0, 8000)) / c.Expected, 1, 0.04);
    }
    FApp->SetAcquisitionSampleRate(10000);
}

// ---------------------------------------------------------------------------------------------

using StationFilters = TStationFixture;

struct TAttenuationCase {
    std::int32_t LowPass;
    std::int32_t HighPass;
    double Frequency;
    double Expected; // from the first-order response at the hidden corner
};

TEST_F(StationFilters, SineIsAttenuatedAtTheHiddenCorners)
{
    // Low-pass index 3 is 100 Hz, 3 % high: 103 Hz. High-pass index 5 is 10 Hz, 20 % low: 8 Hz.
    TStationChannelErrors errors;
    errors.LowPassCornerError = 0.03;
    errors.HighPassCornerError = -0.2;
    FStation->Channel(0).SetErrors(errors);
    const auto lowPass = [](double AF, double AFc) { return 1 / std::sqrt(1 + (AF / AFc) * (AF / AFc)); };
    const auto highPass = [](double AF, double AFc) { return (AF / AFc) / std::sqrt(1 + (AF / AFc) * (AF / AFc)); };
    const TAttenuationCase cases[] = {
        {0, 0, 300, 1},
        {3, 0, 10, lowPass(10, 103)},
        {3, 0, 103, 1 / std::numbers::sqrt2},
        {3, 0, 1000, lowPass(1000, 103)},
        {0, 5, 8, 1 / std::numbers::sqrt2},
        {0, 5, 2, highPass(2, 8)},
        {0, 5, 40, highPass(40, 8)},
        {3, 5, 40, highPass(40, 8) * lowPass(40, 103)},
    };
    Relays(CalibratorOnInput1);
    for (const TAttenuationCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LP " << c.LowPass << " HP " << c.HighPass << " f " << c.Frequency);
        Control(0, 124, c.LowPass);
        Control(0, 134, c.HighPass);
        Update(0);
        Calibrator(QStringLiteral("OUT 1.5 V, %1 HZ;OPER").arg(c.Frequency).toLatin1().constData());
        Advance(2500);
        // Two seconds: a whole number of periods of every frequency above.
        EXPECT_NEAR(AcRms(Newest(0, 20000)) / 1.5, c.Expected, 2e-5);
    }
}

// The converter's anti-alias filter, a third-order Butterworth here at 1 kHz: -3 dB at its corner
// for any order, 1 / sqrt(1 + 2^6) = 1 / sqrt(65) an octave above, and on top of the filter index
// set (index 3: 100 Hz, first order).
TEST_F(StationFilters, SineIsShapedByTheAntiAliasFilterOnTopOfTheFilterIndex)
{
    TStationAmplifierModel model = FStation->Channel(0).Model();
    model.AntiAliasOrder = 3;
    model.AntiAliasCorner = 1000;
    FStation->Channel(0).SetModel(model);
    const TAttenuationCase cases[] = {
        {0, 0, 50, 1 / std::sqrt(1 + std::pow(0.05, 6))},
        {0, 0, 1000, 1 / std::numbers::sqrt2},
        {0, 0, 2000, 1 / std::sqrt(65.0)},
        {3, 0, 1000, 1 / std::numbers::sqrt2 / std::sqrt(101.0)},
    };
    Relays(CalibratorOnInput1);
    for (const TAttenuationCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LP " << c.LowPass << " f " << c.Frequency);
        Control(0, 124, c.LowPass);
        Control(0, 134, c.HighPass);
        Update(0);
        Calibrator(QStringLiteral("OUT 1.5 V, %1 HZ;OPER").arg(c.Frequency).toLatin1().constData());
        Advance(2500);
        EXPECT_NEAR(AcRms(Newest(0, 20000)) / 1.5, c.Expected, 2e-5);
    }
}

// A range's input network rolls off on top of the converter's filter (first order, here 500 Hz
// on range 1 alone): at the converter's 1 kHz corner that range reads 1 / sqrt(5) lower still,
// the ranges without a corner of their own (0 and beyond the list) as the converter shapes them.
TEST_F(StationFilters, ARangesInputNetworkRollsTheSineOffOnTopOfTheConvertersFilter)
{
    TStationAmplifierModel model = FStation->Channel(0).Model();
    model.AntiAliasOrder = 3;
    model.AntiAliasCorner = 1000;
    model.RangeInputCorners = {0, 500};
    FStation->Channel(0).SetModel(model);
    const struct {
        std::int32_t Range;
        double Expected;
    } cases[] = {{0, 1 / std::numbers::sqrt2}, {1, 1 / std::numbers::sqrt2 / std::sqrt(5.0)}, {2, 1 / std::numbers::sqrt2}};
    Relays(CalibratorOnInput1);
    Calibrator("OUT 0.8 V, 1000 HZ;OPER");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Range);
        Control(0, 113, c.Range);
        Update(0);
        Advance(2500);
        EXPECT_NEAR(AcRms(Newest(0, 20000)) / 0.8, c.Expected, 2e-5);
    }
}

// A converter filter that follows the sample rate (third order, -3 dB at 0.433 of the rate, the
// corner 2 % high by the input's low-pass error): the same 4330 Hz sine is -3 dB-ish at 10 kS/s
// and flat at 200 kS/s.
TEST_F(StationFilters, AConverterFilterThatFollowsTheRateShapesTheSineAtTheRateItIsReadAt)
{
    TStationAmplifierModel model = FStation->Channel(0).Model();
    model.AntiAliasOrder = 3;
    model.AntiAliasCornerPerRate = 0.433;
    FStation->Channel(0).SetModel(model);
    TStationChannelErrors errors;
    errors.LowPassCornerError = 0.02;
    FStation->Channel(0).SetErrors(errors);
    const struct {
        std::int32_t Rate;
        double Expected;
    } cases[] = {{10000, 1 / std::sqrt(1 + std::pow(1 / 1.02, 6))},
                 {200000, 1 / std::sqrt(1 + std::pow(4330 / (0.433 * 200000 * 1.02), 6))}};
    Relays(CalibratorOnInput1);
    Calibrator("OUT 1.5 V, 4330 HZ;OPER");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rate);
        FApp->SetAcquisitionSampleRate(c.Rate);
        Advance(2500);
        // 100 ms: a whole number of the sine's periods.
        EXPECT_NEAR(AcRms(Newest(0, c.Rate / 10)) / 1.5, c.Expected, 1e-3);
    }
    FApp->SetAcquisitionSampleRate(10000);
}

// A converter with a fast mode above 100 kS/s: there its gain is off by its own error as well,
// and the device multiplies its corrected readings by the fast-rate correction it keeps; at
// 100 kS/s and below neither applies, and forgetting the coefficients forgets the correction.
TEST_F(StationFilters, AConverterWithAFastModeReadsItsOwnGainAboveItsRateUntilTheDeviceCorrectsIt)
{
    TStationAmplifierModel model = FStation->Channel(0).Model();
    model.FastRateAbove = 100000;
    FStation->Channel(0).SetModel(model);
    TStationChannelErrors errors;
    errors.GainError = 0.002;
    errors.Offset = 0.001;
    errors.FastRateGainError = 0.003;
    FStation->Channel(0).SetErrors(errors);
    const struct {
        const char* Name;
        std::int32_t Rate;
        bool Coefficients;
        double Correction;
        double Expected;
    } cases[] = {
        {"at the threshold", 100000, true, 1 / 1.003, 5},
        {"fast, without a correction", 200000, true, 1, 5 * 1.003},
        {"fast, corrected", 200000, true, 1 / 1.003, 5},
        {"fast, nothing kept", 200000, false, 1, 5 * 1.002 * 1.003 + 0.001},
    };
    Relays(CalibratorOnInput1);
    Calibrator("OUT 5 V;OPER");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FStation->Channel(0).SetCoefficients(0, {1 / 1.002, -0.001 / 1.002});
        FStation->Channel(0).SetFastRateCorrection(c.Correction);
        if (!c.Coefficients)
            FStation->Channel(0).ResetCoefficients();
        FApp->SetAcquisitionSampleRate(c.Rate);
        Advance(300);
        EXPECT_NEAR(Mean(Newest(0, 1000)), c.Expected, 1e-9);
    }
    EXPECT_EQ(FStation->Channel(0).FastRateCorrection(), 1) << "forgotten with the coefficients";
    FApp->SetAcquisitionSampleRate(10000);
}

struct TStepCase {
    const char* Name;
    std::int32_t LowPass;
    std::int32_t HighPass;
};

TEST_F(StationFilters, StepIsShapedByTheHiddenCorners)
{
    // High-pass index 3 is 1 Hz, 5 % low; low-pass index 1 is 10 Hz.
    TStationChannelErrors errors;
    errors.HighPassCornerError = -0.05;
    FStation->Channel(0).SetErrors(errors);
    const double tauHigh = 1 / (2 * std::numbers::pi * 0.95);
    const double tauLow = 1 / (2 * std::numbers::pi * 10);
    const TStepCase cases[] = {{"high-pass decays", 0, 3}, {"low-pass rises", 1, 0}, {"both: rise, then decay", 1, 3}};
    Calibrator("OUT 5 V;OPER");
    for (const TStepCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Relays(ShortedInput1);
        Control(0, 124, c.LowPass);
        Control(0, 134, c.HighPass);
        Update(0);
        Advance(5000); // settled on the short
        const double step = SinceStartMs();
        Relays(CalibratorOnInput1);
        Advance(3000);
        for (const double t : {0.0, 0.02, 0.1, 0.3, 0.7, 1.5, 2.5}) {
            SCOPED_TRACE(t);
            double expected = 0;
            if (c.LowPass == 0)
                expected = 5 * std::exp(-t / tauHigh);
            else if (c.HighPass == 0)
                expected = 5 * (1 - std::exp(-t / tauLow));
            else
                expected = 5 * tauHigh / (tauHigh - tauLow) * (std::exp(-t / tauHigh) - std::exp(-t / tauLow));
            EXPECT_NEAR(SampleAtMs(0, step + t * 1000), expected, 1e-9);
        }
        EXPECT_NEAR(SampleAtMs(0, step - 1), 0, 1e-9) << "before the step";
    }
}

// A block of samples read at once holds what each of its samples reads alone: across a step of
// the input, through a low-pass, the noise, the hidden gain and the device's coefficients.
TEST_F(StationFilters, ABlockReadsAsItsSamplesOneByOne)
{
    TStationChannelErrors errors;
    errors.GainError = 0.002;
    errors.Noise = 1e-3;
    FStation->Channel(0).SetErrors(errors);
    FStation->Channel(0).SetCoefficients(0, TStationCoefficients{1 / 1.002, 0.0005});
    Calibrator("OUT 5 V;OPER");
    Relays(ShortedInput1);
    Control(0, 124, 1);
    Update(0);
    Advance(1000);
    const double step = SinceStartMs();
    Relays(CalibratorOnInput1);
    Advance(1000);
    const auto channel = FApp->AnalogInputChannels()->Item(0);
    const std::int32_t at = std::int32_t(std::llround(step * FApp->AcquisitionSampleRate() / 1000));
    const std::optional<std::vector<double>> block = channel->ReadSamples(at - 40, 200);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 200u);
    for (std::int32_t i = 0; i < 200; ++i)
        ASSERT_EQ((*block)[std::size_t(i)], channel->ReadSamples(at - 40 + i, 1).value_or(std::vector<double>{NAN}).front())
            << "sample " << i;
    EXPECT_NEAR(block->front(), 0.0005, 0.01) << "on the short";
    EXPECT_GT(block->back(), 1) << "rising towards 5 V";
}

// A channel read sample by sample keeps what its samples share from one to the next: every change
// of its input, settings, model, errors or coefficients shows in the very next sample, which reads
// as on a channel that had the change from the start, at the rate of the sample before and at
// another.
TEST(StationChannelSamples, EveryChangeShowsInTheNextSampleAsOnAChannelThatHadItFromTheStart)
{
    std::recursive_mutex lock;
    const TTimeSource now = [] { return std::int64_t(1000); };
    TStationChannelInput input;
    input.Kind = sikCalibrator;
    const std::vector<std::pair<const char*, std::function<void(TStationChannel&)>>> changes = {
        {"input", [input](TStationChannel& AChannel) mutable {
             input.Bus.Dc = 0.8;
             AChannel.SetInput(input);
         }},
        {"model",
         [](TStationChannel& AChannel) {
             TStationAmplifierModel model = AChannel.Model();
             model.Ranges = {10, 1};
             model.InputNoiseDensity = 1e-6;
             model.RangeNoiseDensity = 1e-6;
             model.FastRateAbove = 5000;
             AChannel.SetModel(model);
         }},
        {"range",
         [](TStationChannel& AChannel) {
             TStationAmplifierState amplifier;
             amplifier.Range = 1;
             AChannel.SetAmplifier(amplifier);
         }},
        {"errors",
         [](TStationChannel& AChannel) {
             TStationChannelErrors errors;
             errors.GainError = 0.002;
             errors.Offset = 0.001;
             AChannel.SetErrors(errors);
         }},
        {"error of the range", [](TStationChannel& AChannel) { AChannel.SetRangeError(1, 0.003, -0.002); }},
        {"coefficients", [](TStationChannel& AChannel) { AChannel.SetCoefficients(1, TStationCoefficients{0.99, 0.001}); }},
        {"fast-rate correction", [](TStationChannel& AChannel) { AChannel.SetFastRateCorrection(1.001); }},
        {"uncalibrated", [](TStationChannel& AChannel) { AChannel.SetUncalibrated(true); }},
        {"calibrated again", [](TStationChannel& AChannel) { AChannel.SetUncalibrated(false); }},
        {"coefficients forgotten", [](TStationChannel& AChannel) { AChannel.ResetCoefficients(); }},
        {"input beyond the range", [input](TStationChannel& AChannel) mutable {
             input.Bus.Dc = 5;
             AChannel.SetInput(input);
         }},
    };
    constexpr double Ms = 1500.25;
    constexpr double Rate = 10000;
    TStationChannel kept(lock, now, 11);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(changes[i].first);
        const double before = kept.SampleAt(Ms, Rate);
        changes[i].second(kept);
        TStationChannel fresh(lock, now, 11);
        for (std::size_t j = 0; j <= i; ++j)
            changes[j].second(fresh);
        const double after = kept.SampleAt(Ms, Rate);
        EXPECT_NE(after, before) << "the change shows";
        EXPECT_EQ(after, fresh.SampleAt(Ms, Rate));
        EXPECT_EQ(kept.SampleAt(Ms + 200, Rate), fresh.SampleAt(Ms + 200, Rate)) << "a later sample";
        EXPECT_EQ(kept.SampleAt(Ms, 2000), fresh.SampleAt(Ms, 2000)) << "another rate";
    }
}

// ---------------------------------------------------------------------------------------------

using StationCommonMode = TStationFixture;

TEST_F(StationCommonMode, TrimSettingMovesTheResidue)
{
    TStationChannel& channel = FStation->Channel(0);
    TStationChannelErrors errors;
    errors.Offset = 0.0005;
    errors.CmrSlope = 1e-4;
    errors.CmrFloor = 1e-6;
    channel.SetErrors(errors);
    channel.SetCmrOptimum(0, 140);
    const std::vector<const char*> commonMode{"A1", "A7", "A9", "B1", "IN1"};

    // The three-point search: the zero with the input shorted, then a DC common mode at both ends;
    // the setting where the line through both ends meets the zero is the hidden optimum.
    Calibrator("OUT 7 V;OPER");
    const auto meanAt = [&](const std::vector<const char*>& ARelays, int ASetting) {
        channel.WriteCmrSetting(0, true, std::uint16_t(ASetting));
        Relays(ARelays);
        Advance(600);
        return Mean(Newest(0, 5000));
    };
    const double zero = meanAt(ShortedInput1, 127);
    const double atMin = meanAt(commonMode, 5);
    const double atMax = meanAt(commonMode, 250);
    EXPECT_NEAR(atMin, 0.0005 + 7 * 1e-4 * (5 - 140), 1e-9);
    EXPECT_EQ(std::nearbyint((zero - atMin) / ((atMax - atMin) / (250 - 5)) + 5), 140);

    // AC common mode: the residue's RMS, smallest at the optimum.
    Calibrator("OUT 7 V, 50 HZ;OPER");
    const auto acAt = [&](int ASetting) {
        channel.WriteCmrSetting(0, true, std::uint16_t(ASetting));
        Advance(1100);
        return AcRms(Newest(0, 10000));
    };
    EXPECT_NEAR(acAt(100), 7 * std::hypot(40e-4, 1e-6), 1e-9);
    EXPECT_NEAR(acAt(140), 7e-6, 1e-10);
    EXPECT_NEAR(acAt(150), 7 * std::hypot(10e-4, 1e-6), 1e-9);

    // A permanent setting survives a power cycle; a volatile one does not.
    channel.WriteCmrSetting(0, false, 140);
    EXPECT_EQ(channel.CmrSetting(0), 150);
    channel.PowerCycle();
    EXPECT_EQ(channel.CmrSetting(0), 140);
    EXPECT_EQ(channel.PermanentCmrSetting(0), std::optional<std::uint16_t>(140));
    Advance(1100);
    EXPECT_NEAR(AcRms(Newest(0, 10000)), 7e-6, 1e-10);
}

} // namespace
} // namespace velmora::platform::station::stationtests
