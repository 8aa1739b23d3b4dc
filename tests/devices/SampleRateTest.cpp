// Sample-rate and clock computations: mode and settings tables, the converter-clock getters, the
// synthesiser search checked against exact integer arithmetic, the rate searches and the FPGA
// commands of the three rate setters.
#include "devices/SampleRateUtils.h"

#include "SimulatedUsbSlave.h"

#include "core/runtime/Exception.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace velmora::devices {
namespace {

constexpr std::int64_t Fref = 12800000;
constexpr std::uint32_t Unused = 0xFFFFFFFFu;

// Whether some synthesiser setting produces AFrequency exactly, by brute force in integers over
// the synthesiser's whole range: output divider 1 ... 127 (at most 400 MHz / F), pre-divider
// 2 ... 51, multiplier 8 ... 2055, oscillator Fref x M / P at least 100 MHz.
bool ExactSettingExists(std::int64_t AFrequency)
{
    if (AFrequency < 1)
        return false;
    const std::int64_t nMax = std::min<std::int64_t>(127, 400000000 / AFrequency);
    for (std::int64_t n = 1; n <= nMax; ++n)
        for (std::int64_t p = 2; p <= 51; ++p) {
            const std::int64_t product = AFrequency * n * p;
            if (product % Fref != 0)
                continue;
            const std::int64_t m = product / Fref;
            if (m >= 8 && m <= 2055 && Fref * m >= 100000000 * p)
                return true;
        }
    return false;
}

// A setting that the device accepts and that produces AFrequency exactly.
::testing::AssertionResult IsExactSetting(const TClockParameters& AParams, std::int64_t AFrequency)
{
    if (AParams.N < 1 || AParams.N > 127 || AParams.P < 2 || AParams.P > 51 || AParams.M < 8 || AParams.M > 2055)
        return ::testing::AssertionFailure() << "N " << AParams.N << " M " << AParams.M << " P " << AParams.P
                                             << " out of range";
    if (Fref * AParams.M < 100000000LL * AParams.P)
        return ::testing::AssertionFailure() << "oscillator below 100 MHz";
    if (Fref * AParams.M != AFrequency * AParams.P * AParams.N)
        return ::testing::AssertionFailure() << "Fref x " << AParams.M << " != " << AFrequency << " x " << AParams.P
                                             << " x " << AParams.N;
    const std::uint32_t word = AParams.ClockWord();
    if ((word >> 16) != static_cast<std::uint32_t>(AParams.M) || ((word >> 8) & 0xFF) != static_cast<std::uint32_t>(AParams.P) ||
        (word & 0xFF) != static_cast<std::uint32_t>(AParams.N))
        return ::testing::AssertionFailure() << "clock word " << word;
    return ::testing::AssertionSuccess();
}

std::int64_t ADCFrequency(std::int64_t ARate, int ADividerIndex)
{
    const std::int64_t oversampling = ARate < 51200 ? 256 : ARate <= 102399 ? 128 : 64;
    return ARate * oversampling * ADCDividerFactors[ADividerIndex];
}

int BandIndex(std::int64_t ARate)
{
    const std::int64_t lows[] = {100, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400};
    const int index[] = {0, 1, 2, 3, 4, 5, 6, 6, 7};
    if (ARate < 100 || ARate > 204800)
        return -1;
    int band = 0;
    for (int i = 0; i < 9; ++i)
        if (ARate >= lows[i])
            band = index[i];
    return band;
}

// Candidate rates in the order the searches try them: wanted, +1, -1, +2, -2 ...
std::vector<std::int64_t> CandidatesBefore(std::int64_t AWanted, std::int64_t AFound)
{
    std::vector<std::int64_t> result;
    for (std::int64_t d = 0;; ++d) {
        for (const std::int64_t c : {AWanted + d, AWanted - d}) {
            if (d == 0 && c != AWanted)
                continue;
            if (c == AFound)
                return result;
            result.push_back(c);
        }
    }
}

struct TSentCommand {
    std::uint32_t Reg0, Reg1, Reg2;
    bool operator==(const TSentCommand&) const = default;
};

std::ostream& operator<<(std::ostream& AStream, const TSentCommand& ACommand)
{
    return AStream << "{" << ACommand.Reg0 << ", " << ACommand.Reg1 << ", " << ACommand.Reg2 << "}";
}

// Records what a setter sends and answers with the queued results (0 when none is left).
struct TRecordingSender {
    std::vector<TSentCommand> Sent;
    std::vector<std::int32_t> Results;

    TSendRateCommand Sender()
    {
        return [this](std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t AReg2) {
            Sent.push_back({AReg0, AReg1, AReg2});
            if (Results.empty())
                return 0;
            const std::int32_t result = Results.front();
            Results.erase(Results.begin());
            return result;
        };
    }
};

TEST(SampleRateModes, ModesChangeAtTheirBandLimits)
{
    const std::pair<std::int32_t, std::int32_t> adc[] = {{0, 0}, {51199, 0}, {51200, 1}, {102399, 1}, {102400, 2}, {204800, 2}};
    for (const auto& [sr, mode] : adc)
        EXPECT_EQ(ADC_GetMode(sr), mode) << sr;
    const std::pair<std::int32_t, std::int32_t> dac[] = {{100, 1}, {51199, 1}, {51200, 3}, {119999, 3}, {120000, 4}};
    for (const auto& [sr, mode] : dac)
        EXPECT_EQ(DAC_GetMode(sr), mode) << sr;
}

TEST(SampleRateTables, DACSettingsRowsWithAndWithoutTheFilter)
{
    struct TCase {
        std::int32_t Rate;
        bool Filter;
        std::int32_t Mode, DivReg, Int;
    };
    const TCase cases[] = {
        {150, true, 0, 1, 7},     {150, false, 0, 1, 7},    {300, true, 0, 1, 7},     {300, false, 1, 1, 8},
        {799, true, 0, 2, 6},     {800, false, 1, 1, 7},    {25599, true, 0, 2, 1},   {25600, false, 1, 1, 2},
        {51200, true, 1, 2, 0},   {102399, false, 1, 2, 0}, {102400, true, 2, 1, 0},  {204800, false, 2, 1, 0},
        // Outside every row the outputs keep what they held.
        {300000, true, -7, -8, -9}, {99, false, -7, -8, -9},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Rate << (c.Filter ? " with filter" : " without"));
        std::int32_t mode = -7;
        std::int32_t divReg = -8;
        std::int32_t dacInt = -9;
        DAC_GetDACSettignsFromTable(c.Rate, mode, divReg, dacInt, c.Filter);
        EXPECT_EQ(mode, c.Mode);
        EXPECT_EQ(divReg, c.DivReg);
        EXPECT_EQ(dacInt, c.Int);
    }
}

TEST(SampleRateGetters, ConverterClocksByDeviceId)
{
    struct TCase {
        std::int32_t Id, Rate;
        std::int64_t Real;
    };
    const TCase cases[] = {
        {1, 1000, 1000},          {2, 51199, 51199 * 256},   {5, 51200, 51200 * 128},  {2, 102400, 102400 * 64},
        {4, 1000, 256000},        {4, 51200, 6553600},       {8, 204800, 204800 * 128}, {102, 100, 25600},
        {200, 51199, 51199 * 256}, {3, 1000, 12800000},      {7, 5, 12800000},         {110, 1, 12800000},
        {202, 204800, 12800000},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ADC_GetRealSampleRate(c.Id, c.Rate), c.Real) << c.Id << " " << c.Rate;

    for (const std::int32_t id : {0, 6, 9, 101}) {
        try {
            ADC_GetRealSampleRate(id, 1000);
            ADD_FAILURE() << "no exception for device id " << id;
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("RUVARED: Unknown device"));
        }
    }

    EXPECT_EQ(Time_GetRealSampleRate(51200), 51200LL * 128 * 4);
    EXPECT_EQ(Time_GetRealSampleRate(51199), 51199LL * 256 * 2);
    EXPECT_EQ(Time_GetRealSampleRate(102399), 102399LL * 128 * 2);
    EXPECT_EQ(Time_GetRealSampleRate(102400), 102400LL * 64 * 4);
}

TEST(SampleRateGetters, ModulatorRateOnlyForModulatorDevices)
{
    try {
        ADC_GetOADCSampleRate({4, false, true, false}, 1000);
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("RUVARED: Unknown device ID"));
    }
    // New concept: 64 MHz master clock / 64. Old concept: 60 MHz / Q with Q = 60 for 1000 Hz.
    EXPECT_DOUBLE_EQ(ADC_GetOADCSampleRate({7, false, true, false}, 1000), 1000000.0);
    EXPECT_DOUBLE_EQ(ADC_GetOADCSampleRate({110, false, false, false}, 1000), 1000000.0);
}

TEST(SampleRateGetters, ExternalClockHalfPeriodAndMultiplierRepair)
{
    // 10^9 / 1000 = 1 000 000 ns; div 20 = 50 000; multiplier 4: shr 3 = 6250.
    EXPECT_EQ(GetInitExtClockHalfPeriod(1000.0, 4), 6250);
    EXPECT_EQ(GetInitExtClockHalfPeriod(1000.0, 1), 25000);
    // 10^9 / 48000 = 20833.3 -> 20833 div 20 = 1041, shr 4 (multiplier 8) = 65.
    EXPECT_EQ(GetInitExtClockHalfPeriod(48000.0, 8), 65);
    // The multiplier the half period really gives: 10^9 / 1000 / (6250 x 40) = 4.
    EXPECT_EQ(RepairClockMultiplier(1000.0, 4), 4);
    // 10^9 / 48000 / (65 x 40) = 8.01 -> 8.
    EXPECT_EQ(RepairClockMultiplier(48000.0, 8), 8);
}

TEST(ClockParameterSearch, EverySettingFoundIsExactOverALargeRange)
{
    // Every ADC and time-base frequency of rates 1 ... 300 000 (a stride that meets all residues
    // of the small primes), and random frequencies up to 400 MHz.
    std::vector<std::int64_t> frequencies;
    for (std::int64_t rate = 1; rate <= 300000; rate += 13)
        for (int k = 0; k < 8; ++k)
            frequencies.push_back(ADCFrequency(rate, k));
    std::mt19937_64 random(20240501);
    std::uniform_int_distribution<std::int64_t> any(1, 400000000);
    for (int i = 0; i < 20000; ++i)
        frequencies.push_back(any(random));
    // And frequencies that some setting produces exactly.
    std::uniform_int_distribution<std::int64_t> anyN(1, 127), anyP(2, 51), anyM(8, 2055);
    int producible = 0;
    while (producible < 20000) {
        const std::int64_t n = anyN(random), p = anyP(random), m = anyM(random);
        if (Fref * m % (n * p) != 0 || Fref * m < 100000000 * p || Fref * m / (n * p) > 400000000)
            continue;
        frequencies.push_back(Fref * m / (n * p));
        ++producible;
    }

    int found = 0;
    for (const std::int64_t f : frequencies) {
        TClockParameters params;
        if (FindClockParameters(f, false, params)) {
            ++found;
            ASSERT_TRUE(IsExactSetting(params, f)) << "F = " << f;
        } else {
            ASSERT_FALSE(params.Found());
            ASSERT_EQ(params.ClockWord(), 0u);
        }
    }
    EXPECT_GT(found, 20000);

    TClockParameters params;
    EXPECT_FALSE(FindClockParameters(0, false, params));
    EXPECT_FALSE(FindClockParameters(400000001, false, params));
    EXPECT_FALSE(FindClockParameters(-5, true, params));
}

TEST(ClockParameterSearch, ExactModeFindsWhatIntegersFind)
{
    // Frequencies with and without an exact setting: the search agrees with the brute force.
    const std::int64_t cases[] = {64000000, 32768000, 26214400, 12800000, 100000000, 1024000,
                                  62259200, 13107200, 25600000 + 1, 33554431, 7, 400000000};
    for (const std::int64_t f : cases) {
        TClockParameters params;
        EXPECT_EQ(FindClockParameters(f, false, params), ExactSettingExists(f)) << f;
    }
}

TEST(ClockParameterSearch, TolerantModeTakesTheClosestWithinFivePpm)
{
    // 33 554 431 Hz has no exact setting; a tolerant search gives the closest one within 5 ppm.
    const std::int64_t f = 33554431;
    TClockParameters exact;
    ASSERT_FALSE(FindClockParameters(f, false, exact));
    TClockParameters tolerant;
    ASSERT_TRUE(FindClockParameters(f, true, tolerant));
    const double achieved = 12800000.0 * tolerant.M / tolerant.P / tolerant.N;
    const double error = std::fabs(achieved - static_cast<double>(f));
    EXPECT_LT(error, f * 5e-6);
    // No setting of the synthesiser's range comes closer.
    for (std::int64_t n = 1; n <= std::min<std::int64_t>(127, 400000000 / f); ++n)
        for (std::int64_t p = 2; p <= 51; ++p)
            for (std::int64_t m = 8; m <= 2055; ++m) {
                if (Fref * m < 100000000 * p)
                    continue;
                // Equal settings such as (N 8, M 734) and (N 4, M 367) differ only by rounding.
                const double e = std::fabs(12800000.0 / n / p * m - static_cast<double>(f));
                ASSERT_GE(e + 1e-6, error) << n << " " << m << " " << p;
            }
}

TEST(ADCRateSearch, OldConceptTakesTheNearestRateWithAnExactSetting)
{
    std::vector<std::int64_t> wanted = {100, 799, 800, 1000, 1001, 25599, 25600, 51199, 51200, 102399, 102400, 204800,
                                        204799, 48000, 44100, 10000, 50000, 99999};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> any(100, 204800);
    for (int i = 0; i < 200; ++i)
        wanted.push_back(any(random));

    for (const std::int64_t sr : wanted) {
        SCOPED_TRACE(sr);
        const TADCRateSetting setting = FindADCRateOldConcept(static_cast<std::int32_t>(sr), false);
        ASSERT_TRUE(setting.Clock.Found());
        const int band = BandIndex(setting.Rate);
        if (band >= 0) {
            EXPECT_EQ(setting.DividerIndex, band);
        }
        EXPECT_TRUE(IsExactSetting(setting.Clock, ADCFrequency(setting.Rate, setting.DividerIndex)));
        // Every candidate tried before has no exact setting for a divider of its band.
        for (const std::int64_t c : CandidatesBefore(sr, setting.Rate)) {
            const int b = BandIndex(c);
            for (int k = 0; k < 8; ++k) {
                if (b < 0 || k == b) {
                    ASSERT_FALSE(ExactSettingExists(ADCFrequency(c, k))) << "candidate " << c << " divider " << k;
                }
            }
        }
        EXPECT_EQ(ADC_GetSampleRate({4, false, false, false}, static_cast<std::int32_t>(sr)), setting.Rate);
        EXPECT_EQ(ADC_GetSampleRate({3, false, false, false}, static_cast<std::int32_t>(sr)), setting.Rate);
    }
}

TEST(ADCRateSearch, UpperNeighbourWinsAtEqualDistance)
{
    // Find rates without an exact setting whose nearest rates with one lie at the same distance
    // above and below.
    // (Exact rates lie 5 Hz apart below 240 Hz and 25 Hz apart above; 245 Hz is one such rate.)
    std::vector<bool> works(4001, false);
    for (std::int64_t c = 100; c <= 4000; ++c)
        works[c] = ExactSettingExists(ADCFrequency(c, BandIndex(c)));
    int checked = 0;
    for (std::int64_t sr = 150; sr <= 3000; ++sr) {
        if (works[sr])
            continue;
        std::int64_t d = 1;
        while (!works[sr + d] && !works[sr - d])
            ++d;
        if (!(works[sr + d] && works[sr - d]))
            continue;
        EXPECT_EQ(FindADCRateOldConcept(static_cast<std::int32_t>(sr), false).Rate, sr + d) << sr;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(ADCRateSearch, RatesOutsideTheBandsStillEnd)
{
    // Below every band all dividers are tried; far above, the search walks down to where the
    // synthesiser can still follow.
    for (const std::int32_t sr : {-50, 0, 1, 50, 300000, 5000000, 2000000000}) {
        SCOPED_TRACE(sr);
        const TADCRateSetting setting = FindADCRateOldConcept(sr, false);
        ASSERT_TRUE(setting.Clock.Found());
        EXPECT_TRUE(IsExactSetting(setting.Clock, ADCFrequency(setting.Rate, setting.DividerIndex)));
    }
}

TEST(ModulatorRateSearch, NewConceptMasterClocksAreExactMultiples)
{
    std::vector<std::int32_t> wanted = {1, 2, 100, 1000, 1024, 48000, 51200, 100000, 102400, 200000, 204800, 1000000};
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> any(1, 204800);
    for (int i = 0; i < 100; ++i)
        wanted.push_back(any(random));
    for (const std::int32_t sr : wanted) {
        SCOPED_TRACE(sr);
        const TModulatorSetting s = FindModulatorRateNewConcept(sr, false);
        ASSERT_GE(s.Rate, 1);
        ASSERT_LE(s.Rate, sr);
        EXPECT_GE(s.MasterClock, 32000000);
        EXPECT_LE(s.MasterClock, 64000000);
        EXPECT_EQ(s.MasterClock % 256, 0);
        EXPECT_EQ(s.MasterClock % s.Rate, 0);
        EXPECT_EQ(s.OversamplingRatio, s.MasterClock / s.Rate);
        EXPECT_EQ(s.OversamplingRatio % 64, 0);
        EXPECT_EQ(s.FilterDivider, s.OversamplingRatio / 64);
        EXPECT_TRUE(IsExactSetting(s.Clock, s.MasterClock));
    }
    // 1000 Hz: 64 MHz (5 x Fref) is the largest multiple of lcm(256, 1000) = 32000.
    const TModulatorSetting s = FindModulatorRateNewConcept(1000, false);
    EXPECT_EQ(s.Rate, 1000);
    EXPECT_EQ(s.MasterClock, 64000000);
    EXPECT_EQ(s.FilterDivider, 1000);
    // 51200 Hz: 64 MHz / 51200 = 1250 is no multiple of 64; 19 x 64 x 51200 = 62 259 200 is.
    EXPECT_EQ(FindModulatorRateNewConcept(51200, false).MasterClock, 62259200);
}

TEST(ModulatorRateSearch, OldConceptDividesSixtyMegahertz)
{
    struct TCase {
        std::int32_t Wanted;
        bool OverSampling;
        std::int32_t Rate;
        std::int64_t R, Q, FilterDivider;
    };
    const TCase cases[] = {
        // 60 MHz / 1000 = 60000 = 60 x 1000.
        {1000, true, 1000, 60000, 60, 1000},
        // 7 does not divide 60 MHz; 6 does: R = 10^7, first Q from 60 dividing it is 64.
        {7, true, 6, 10000000, 64, 156250},
        // 768 gives R = 5^7, which no Q of 60 ... 100 divides; 750 gives R = 80000 = 64 x 1250.
        {768, true, 750, 80000, 64, 1250},
        // Without oversampling: R = 60 MHz div 7 = 8571428, rate 60 MHz div R = 7.
        {7, false, 7, 8571428, 8571428, 1},
        {48000, false, 48000, 1250, 1250, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Wanted << " " << c.OverSampling);
        const TModulatorOldSetting s = FindModulatorRateOldConcept(c.Wanted, c.OverSampling);
        EXPECT_EQ(s.Rate, c.Rate);
        EXPECT_EQ(s.Ratio, c.R);
        EXPECT_EQ(s.Q, c.Q);
        EXPECT_EQ(s.FilterDivider, c.FilterDivider);
    }
    EXPECT_EQ(ADC_GetSampleRate({7, false, false, false}, 768), 750);
    EXPECT_DOUBLE_EQ(ADC_GetOADCSampleRate({202, false, false, false}, 7), 60000000.0 / 64);
}

TEST(TimeBaseRateSearch, SettingsAreExactAndBelow52MHz)
{
    // 102400 ... 190000 lie where even the smallest divider needs more than 52 MHz: the search
    // walks down to a rate the time base can produce.
    std::vector<std::int32_t> wanted = {100, 1000, 51199, 51200, 51201, 102399, 102400, 150000, 190000, 190001, 200000};
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> any(100, 102399);
    std::uniform_int_distribution<std::int32_t> high(190001, 204800);
    for (int i = 0; i < 100; ++i)
        wanted.push_back(i % 5 == 0 ? high(random) : any(random));
    for (const std::int32_t sr : wanted) {
        SCOPED_TRACE(sr);
        const TTimeBaseSetting s = FindTimeBaseRate(sr, false);
        ASSERT_TRUE(s.Clock.Found());
        const std::int64_t factor = (sr > 102399 || sr == 51200) ? 4 : 2;
        const std::int64_t divider = sr < 190001 ? TimeBaseDividerFactors[s.DividerIndex] : 1;
        const std::int64_t oversampling = s.Rate <= 51199 ? 256 : s.Rate <= 102399 ? 128 : 64;
        const std::int64_t f = s.Rate * oversampling * factor * divider;
        EXPECT_TRUE(IsExactSetting(s.Clock, f));
        EXPECT_LE(f, 52000000);
        EXPECT_EQ(Time_GetSampleRate({4, false, false, false}, sr), s.Rate);
    }
}

TEST(ADCSetSampleRate, OldConceptSendsRateDividerAndMode)
{
    const TADCRateSetting expected = FindADCRateOldConcept(1000, false);
    TRecordingSender sender;
    sender.Results = {1460, 1460, 0};
    // Earlier failures are not looked at: the result is that of code 110.
    EXPECT_EQ(ADC_SetSampleRate({4, false, false, true}, 1000, true, false, sender.Sender()), 0);
    const std::vector<TSentCommand> sent = {{103, 1000u | 0x80000000u, expected.Clock.ClockWord()},
                                            {109, 126, Unused},
                                            {110, 0, Unused}};
    EXPECT_EQ(sender.Sent, sent);
    EXPECT_EQ(expected.DividerIndex, 1);

    // Setup mode sets bit 31 only on Spartan-6 or Artix-7; the result is that of code 110.
    TRecordingSender plain;
    plain.Results = {0, 0, 1460};
    EXPECT_EQ(ADC_SetSampleRate({2, false, false, false}, 1000, true, false, plain.Sender()), 1460);
    ASSERT_EQ(plain.Sent.size(), 3u);
    EXPECT_EQ(plain.Sent[0].Reg1, 1000u);

    TRecordingSender high;
    ADC_SetSampleRate({200, false, false, false}, 204800, false, false, high.Sender());
    ASSERT_EQ(high.Sent.size(), 3u);
    EXPECT_EQ(high.Sent[1], (TSentCommand{109, 1, Unused}));
    EXPECT_EQ(high.Sent[2], (TSentCommand{110, 2, Unused}));
}

TEST(ADCSetSampleRate, DeviceOneSendsTheWantedRateOnly)
{
    TRecordingSender sender;
    sender.Results = {29};
    EXPECT_EQ(ADC_SetSampleRate({1, false, false, false}, 1001, true, true, sender.Sender()), 29);
    const std::vector<TSentCommand> sent = {{103, 1001, Unused}};
    EXPECT_EQ(sender.Sent, sent);
}

TEST(ADCSetSampleRate, ModulatorDevicesSendClockModulatorAndFilterDividers)
{
    const TModulatorSetting expected = FindModulatorRateNewConcept(1000, false);
    TRecordingSender sender;
    sender.Results = {1460, 1460, 1460};
    EXPECT_EQ(ADC_SetSampleRate({7, false, true, false}, 1000, true, true, sender.Sender()), 0);
    std::vector<TSentCommand> sent = {{103, 1000u | 0x80000000u, expected.Clock.ClockWord()}, {123, 64000, 64}};
    for (std::uint32_t ch = 0; ch < 8; ++ch)
        sent.push_back({130, ch, 999});
    EXPECT_EQ(sender.Sent, sent);

    TRecordingSender old;
    EXPECT_EQ(ADC_SetSampleRate({110, false, false, false}, 768, false, true, old.Sender()), 0);
    std::vector<TSentCommand> oldSent = {{103, 750, 0}, {123, 80000, 64}};
    for (std::uint32_t ch = 0; ch < 8; ++ch)
        oldSent.push_back({130, ch, 1249});
    EXPECT_EQ(old.Sent, oldSent);

    TRecordingSender unknown;
    EXPECT_THROW(ADC_SetSampleRate({3, false, false, false}, 1000, false, false, unknown.Sender()), core::Exception);
    EXPECT_TRUE(unknown.Sent.empty());
}

TEST(TimeSetSR, SendsRateAndDividerCode)
{
    const TTimeBaseSetting expected = FindTimeBaseRate(1000, false);
    TRecordingSender sender;
    sender.Results = {1460, 0};
    EXPECT_EQ(Time_SetSR({4, false, false, false}, 1000, sender.Sender()), 0);
    const std::vector<TSentCommand> sent = {
        {80, static_cast<std::uint32_t>(expected.Rate), expected.Clock.ClockWord()},
        {93, static_cast<std::uint32_t>(TimeBaseDividerRegCodes[expected.DividerIndex]), Unused}};
    EXPECT_EQ(sender.Sent, sent);

    // From 190001 on the divider code is 0.
    TRecordingSender high;
    high.Results = {0, 1460};
    EXPECT_EQ(Time_SetSR({4, false, false, false}, 200000, high.Sender()), 1460);
    ASSERT_EQ(high.Sent.size(), 2u);
    EXPECT_EQ(high.Sent[1], (TSentCommand{93, 0, Unused}));
}

TEST(DACSampleRate, TableDevicesSendTheSettingsWord)
{
    // Signal conditioning with 300 Hz, no 30 Hz filter: mode 1, divider 1, interpolation 8.
    TRecordingSender sender;
    std::uint32_t last = 0;
    EXPECT_EQ(DAC_SetSampleRate({4, false, false, false}, 300, 0, true, last, false, sender.Sender()), 0);
    // Without signal conditioning: ADC mode and the ADC divider code of 1000 Hz (126).
    EXPECT_EQ(DAC_SetSampleRate({102, false, false, false}, 1000, 0, false, last, false, sender.Sender()), 0);
    const std::vector<TSentCommand> sent = {{229, (8u << 16) | (1u << 8) | 1u, Unused}, {229, 126u << 8, Unused}};
    EXPECT_EQ(sender.Sent, sent);

    EXPECT_EQ(DAC_GetSampleRate({200, false, false, false}, 300, 0, true, false), 300 * 256);
    EXPECT_EQ(DAC_GetSampleRate({200, false, false, false}, 300, 0, true, true), 300 * 128);
    EXPECT_EQ(DAC_GetSampleRate({200, false, false, false}, 300, 0, false, true), 300);
    EXPECT_EQ(DAC_GetSampleRate({2, false, false, false}, 300, 0, true, true), 300);

    TRecordingSender none;
    EXPECT_EQ(DAC_SetSampleRate({2, false, false, false}, 1000, 1000, false, last, false, none.Sender()), 0);
    EXPECT_TRUE(none.Sent.empty());
}

TEST(DACSampleRate, ModulatorDevicesSendOnlyAChangedRegister)
{
    const TSampleRateContext ctx{7, false, true, false};
    // ADC 1000 Hz: master clock 64 MHz; DAC 1500 Hz wanted: 1000 is the first rate down that
    // divides the ADC rate and whose step 1000 x 256 divides 64 MHz: divider 249.
    EXPECT_EQ(DAC_GetSampleRate(ctx, 1000, 1500, false, false), 1000);
    const TDACRateSetting dac = FindDACRate(1000, 1500, false);
    EXPECT_EQ(dac.Divider, 249);
    EXPECT_EQ(dac.Register, 249u << 8);

    TRecordingSender sender;
    std::uint32_t last = 0;
    sender.Results = {1460};
    EXPECT_EQ(DAC_SetSampleRate(ctx, 1000, 1500, false, last, false, sender.Sender()), 1460);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(DAC_SetSampleRate(ctx, 1000, 1500, false, last, false, sender.Sender()), 0);
    EXPECT_EQ(last, 249u << 8);
    EXPECT_EQ(DAC_SetSampleRate(ctx, 1000, 1500, false, last, false, sender.Sender()), 0);
    // Signal conditioning: mode 1, divider 0.
    EXPECT_EQ(DAC_SetSampleRate(ctx, 1000, 1500, true, last, false, sender.Sender()), 0);
    const std::vector<TSentCommand> sent = {{229, 249u << 8, Unused}, {229, 249u << 8, Unused}, {229, 1, Unused}};
    EXPECT_EQ(sender.Sent, sent);
    EXPECT_EQ(last, 1u);

    // With signal conditioning the DAC runs at a quarter of the modulator rate.
    EXPECT_EQ(DAC_GetSampleRate(ctx, 1000, 0, true, false), 250000);
    // A DAC rate that needs a divider of 65536 or more is a range error.
    EXPECT_THROW(DAC_GetSampleRate(ctx, 1000, 1, false, false), core::ERangeError);
}

TEST(FpgaRateCommands, TheSettersReachTheDeviceFpgaThroughItsModule)
{
    devicetests::TSimulatedUsbSlave slave(7);
    ASSERT_EQ(slave.Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
    slave.Fpga.SetFWVersion(QStringLiteral("6.6.4.75"));
    const TSampleRateContext ctx = SampleRateContextOf(slave.Fpga);
    EXPECT_EQ(ctx.DeviceID, 7);
    EXPECT_TRUE(ctx.NewADCSRConcept);
    EXPECT_TRUE(ctx.Spartan6OrArtix);
    EXPECT_FALSE(ctx.FreqToleranceAllowed);

    ASSERT_EQ(slave.Fpga.ADC_SetSampleRate(1000, false, true), DaqResultOk);
    EXPECT_EQ(slave.Fpga.ADC_GetSampleRate(1000), ADC_GetSampleRate(ctx, 1000));
    platform::station::TSimulatedFpga& fpga = slave.Device->Fpga();
    const TModulatorSetting expected = FindModulatorRateNewConcept(1000, false);
    EXPECT_EQ(fpga.LastCommand(103), (platform::station::TFpgaWords{103, 1000, expected.Clock.ClockWord()}));
    EXPECT_EQ(fpga.LastCommand(123), (platform::station::TFpgaWords{123, 64000, 64}));
    EXPECT_EQ(fpga.ReceivedCommands(130).size(), 8u);

    std::uint32_t last = 0;
    ASSERT_EQ(slave.Fpga.DAC_SetSampleRate(1000, 1000, false, last, false), DaqResultOk);
    EXPECT_EQ(fpga.LastCommand(229), (platform::station::TFpgaWords{229, 249u << 8, Unused}));
    EXPECT_EQ(last, 249u << 8);
}

} // namespace
} // namespace velmora::devices
