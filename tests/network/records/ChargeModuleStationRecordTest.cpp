// The OrbenVOV charge module's record as the station's module reads it: an input wired as the
// module with serial number CHG4300101 is measured uncalibrated the way its adjustment measures it
// (two DC points per voltage core, the adapter's charge on each charge range, the IEPE source at
// 4 and 20 mA), the record is filled by the fits the record layout defines (the voltage pair as
// (reading + offset / 1000) x gain, the charge pair as -factor x the core's gain with the core's
// offset times that, the IEPE pair driven at (set + offset) x gain), and read back through the
// station's reader: each charge range then reads the adapter's charge and its zero without the
// core's offset, and every IEPE current as set.
#include "network/records/CalibrationRecordClasses.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "platform/station/StationChannel.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/network/StationNetworkCharge.h"
#include "platform/station/usb/SimulatedStationModules.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace velmora::network {
namespace {

using platform::station::TStationChannel;

constexpr double ChargeModuleVoltageRanges[5] = {10, 5, 1, 0.5, 0.1};
constexpr double ChargeModuleRawGains[5] = {1 / 1.11, 1 / 1.09, 1 / 1.10, 1 / 1.08, 1 / 1.09};
const QString ChargeModuleId = QStringLiteral("43.0.1.0");
const QString ChargeModuleSerial = QStringLiteral("CHG4300101");

class ChargeModuleInput : public testing::Test {
protected:
    void SetUp() override
    {
        FChannel = std::make_unique<TStationChannel>(FLock, [this] { return FNow; }, 11);
        platform::station::TStationAmplifierModel model = FChannel->Model();
        model.Ranges.assign(std::begin(ChargeModuleVoltageRanges), std::end(ChargeModuleVoltageRanges));
        model.LowPassCorners = {0, 1e6, 100e3};
        model.HighPassCorners = {0, 0.1, 1.0};
        model.IEPECurrents = {2, 4, 8, 12, 16, 20};
        platform::station::StationNetworkChargeModel(ChargeModuleId, model);
        FChannel->SetModel(model);
        FHidden = platform::station::StationHiddenNetworkInputErrors(ChargeModuleSerial, 0).Errors;
        FChannel->SetErrors(FHidden);
        const std::vector<double> raw(std::begin(ChargeModuleRawGains), std::end(ChargeModuleRawGains));
        for (int r = 0; r < 5; ++r)
            FChannel->SetRangeError(r, raw[std::size_t(r)] * (1 + FHidden.GainError) - 1, FHidden.Offset);
        platform::station::StationNetworkChargeErrors(ChargeModuleId, ChargeModuleSerial, raw, FHidden, *FChannel);
    }

    // The reading of AVolts DC from the calibrator (through the adapter's capacitor in charge mode).
    double Read(std::int32_t AMode, std::int32_t ARange, double AVolts, std::int32_t AIEPEIndex = 0)
    {
        platform::station::TStationChannelInput input;
        input.Kind = platform::station::sikCalibrator;
        input.Bus.Dc = AVolts;
        FChannel->SetInput(input);
        platform::station::TStationAmplifierState state;
        state.MeasurementMode = AMode;
        state.Range = ARange;
        state.IEPEIndex = AIEPEIndex;
        FChannel->SetAmplifier(state);
        return FChannel->SampleAt(double(FNow));
    }
    double ReadCharge(std::int32_t ARange, std::int32_t AHighPass)
    {
        platform::station::TStationAmplifierState state;
        state.MeasurementMode = 2;
        state.Range = ARange;
        state.HighPass = AHighPass;
        FChannel->SetAmplifier(state);
        return FChannel->SampleAt(double(FNow));
    }

    std::recursive_mutex FLock;
    std::int64_t FNow = 0;
    std::unique_ptr<TStationChannel> FChannel;
    platform::station::TStationChannelErrors FHidden;
};

TEST_F(ChargeModuleInput, AfterTheAdjustmentsFitsEveryChargeRangeReadsTheAdaptersChargeWithoutItsCoresOffset)
{
    TOrbenVovCHGTestModuleCalibration record;
    record.ResetCalibrationData();
    FChannel->SetUncalibrated(true);
    TSingleGainOffset voltage[5];
    for (int range = 0; range < 5; ++range) {
        const double low = -0.9 * ChargeModuleVoltageRanges[range];
        const double high = 0.9 * ChargeModuleVoltageRanges[range];
        const double mLow = Read(0, range, low);
        const double mHigh = Read(0, range, high);
        const double gain = (high - low) / (mHigh - mLow);
        voltage[range] = TSingleGainOffset{float(gain), float((low / gain - mLow) * 1000)};
        record.SetAnalogIn10MHzFilterOn(range, voltage[range]);
        record.SetAnalogIn10MHzFilterOff(range, voltage[range]);
        record.SetAnalogIn15MHzFilterOn(range, voltage[range]);
        record.SetAnalogIn15MHzFilterOff(range, voltage[range]);
    }
    const double capacitance = platform::station::StationNetworkChargeAdapterCapacitance;
    for (int range = 0; range < 5; ++range) {
        // The charge the plan applies: 40 % of the range, the measured one as the amplitude it reads.
        const double charge = 0.4 * platform::station::StationNetworkChargeRanges[range];
        const double measured = std::fabs(Read(2, range, charge / capacitance) - Read(2, range, 0));
        const TSingleGainOffset core = voltage[platform::station::StationNetworkChargeCores[range]];
        const double factor = charge / measured / core.Gain;
        const double v = factor * core.Gain;
        const TSingleGainOffset pair{float(-v), float(core.Offset * v)};
        record.SetCharge10MHzFilterOn(range, pair);
        record.SetCharge10MHzFilterOff(range, pair);
        record.SetCharge15MHzFilterOn(range, pair);
        record.SetCharge15MHzFilterOff(range, pair);
    }
    // The IEPE source at excitation indexes 1 (4 mA) and 5 (20 mA).
    Read(1, 0, 0, 1);
    const double m4 = FChannel->IEPECurrent();
    Read(1, 0, 0, 5);
    const double m20 = FChannel->IEPECurrent();
    const double g = (20.0 - 4.0) / (m20 - m4);
    record.SetExcitationIEPE(TSingleGainOffset{float(g), float(4 / g - m4)});
    record.RecalculateCRC();
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && record.SaveToStream(buffer));

    const platform::station::TStationModuleCorrections corrections = ReadStationModuleRecord(43, 0, buffer.data());
    ASSERT_EQ(corrections.Coefficients.size(), 10u);
    for (const auto& [key, coefficients] : corrections.Coefficients)
        FChannel->SetCoefficients(key.first, coefficients, key.second);
    for (const auto& [type, coefficients] : corrections.Excitation)
        FChannel->SetExcitationCoefficients(type, coefficients);
    FChannel->SetUncalibrated(false);

    // The amplifier's own offset (0.2 to 1.5 pC) stays; the core's (its volts times 100000 pC/V on
    // the 500000 pC range, 5 to 30 pC) is gone.
    const double own = FChannel->Errors().ChargeOffset;
    ASSERT_GT(std::fabs(FHidden.Offset) * 100000, 4.0);
    for (int range = 0; range < 5; ++range) {
        SCOPED_TRACE(range);
        const double charge = 0.4 * platform::station::StationNetworkChargeRanges[range];
        EXPECT_NEAR(Read(2, range, charge / capacitance), charge, 1e-5 * charge + 1.2 * std::fabs(own));
        EXPECT_NEAR(Read(2, range, 0), 0, 1.2 * std::fabs(own));
        EXPECT_NEAR(Read(0, range, 0.5 * ChargeModuleVoltageRanges[range]), 0.5 * ChargeModuleVoltageRanges[range], 2e-6);
    }
    constexpr double nominal[] = {2, 4, 8, 12, 16, 20};
    for (int index = 0; index < 6; ++index) {
        Read(1, 0, 0, index);
        EXPECT_NEAR(FChannel->IEPECurrent(), nominal[index], 1e-5) << index;
    }
    // The application's uncalibrated mode drives the nominal current through the source's error.
    FChannel->SetUncalibrated(true);
    Read(1, 0, 0, 5);
    EXPECT_NEAR(FChannel->IEPECurrent(), 20 * (1 + FHidden.IEPECurrentError), 1e-9);
}

// The charge amplifier drifts from its last reset: DC coupled its reading ramps, under a charge
// high-pass (the 50000 pC range's 1.45 Hz, the 500000 pC range's 0.143 Hz) the ramp settles at
// drift x the filter's time constant, which its corner of that range sets.
TEST_F(ChargeModuleInput, ItsDriftRampsDCCoupledAndSettlesAtDriftTimesTauUnderAChargeHighPass)
{
    FChannel->SetUncalibrated(true);
    const double drift = FChannel->Errors().ChargeDrift;
    ASSERT_GE(std::fabs(drift), 0.05);
    const double gain = 1 + FHidden.HighPassCornerError;
    for (const auto& [range, corner] : {std::pair{1, 1.45}, std::pair{0, 0.143}}) {
        SCOPED_TRACE(range);
        FNow = 0;
        FChannel->SetAmplifier(platform::station::TStationAmplifierState()); // voltage: the next charge reading resets
        const double zero = ReadCharge(range, 0);
        FNow = 10000;
        EXPECT_NEAR(ReadCharge(range, 0) - zero, drift * 10, 1e-9);
        FNow = 200000;
        const double tau = 1 / (2 * 3.141592653589793 * corner * gain);
        EXPECT_NEAR(ReadCharge(range, 2) - zero, drift * tau * (1 - std::exp(-200 / tau)), 1e-9);
    }
}

// The record's four voltage tables and four charge tables each serve their clock and filter; the
// charge pair's offset is its core's millivolts, scaled by the range's pC per volt.
TEST(ChargeModuleRecord, StationReadsEachTableAtItsClockAndFilterAndScalesTheChargeOffsetByTheRange)
{
    TOrbenVovCHGTestModuleCalibration record;
    record.ResetCalibrationData();
    // By the station's clock-and-filter index: 10 MHz filter out, in, 15 MHz filter out, in.
    const auto set = [&record](int APath, int ARange, const TSingleGainOffset& AVoltage, const TSingleGainOffset& ACharge) {
        switch (APath) {
        case 0: record.SetAnalogIn10MHzFilterOff(ARange, AVoltage); record.SetCharge10MHzFilterOff(ARange, ACharge); break;
        case 1: record.SetAnalogIn10MHzFilterOn(ARange, AVoltage); record.SetCharge10MHzFilterOn(ARange, ACharge); break;
        case 2: record.SetAnalogIn15MHzFilterOff(ARange, AVoltage); record.SetCharge15MHzFilterOff(ARange, ACharge); break;
        default: record.SetAnalogIn15MHzFilterOn(ARange, AVoltage); record.SetCharge15MHzFilterOn(ARange, ACharge); break;
        }
    };
    for (int path = 0; path < 4; ++path)
        for (const int range : {0, 3}) {
            set(path, range, TSingleGainOffset{1.1f + 0.01f * float(path), 0.5f * float(path + 1)},
                TSingleGainOffset{-1.05f - 0.01f * float(path), 0.25f * float(path + 1)});
        }
    record.SetExcitationIEPE(TSingleGainOffset{0.98f, 0.1f});
    record.RecalculateCRC();
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && record.SaveToStream(buffer));
    const platform::station::TStationModuleCorrections corrections = ReadStationModuleRecord(43, 0, buffer.data());
    constexpr struct {
        int Range;
        double PerVolt;
    } cases[] = {{0, 100000}, {3, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Range);
        const auto& voltage = corrections.Coefficients.at({c.Range, false});
        const auto& pc = corrections.Coefficients.at({platform::station::StationChargeRangePath + c.Range, false});
        ASSERT_TRUE(voltage.ByClockAndFilter && pc.ByClockAndFilter);
        for (std::size_t path = 0; path < 4; ++path) {
            const double gain = double(1.1f + 0.01f * float(path));
            EXPECT_DOUBLE_EQ(voltage.ClockFilterPairs[path].first, gain) << path;
            EXPECT_NEAR(voltage.ClockFilterPairs[path].second, gain * 0.5 * double(path + 1) / 1000, 1e-9) << path;
            EXPECT_DOUBLE_EQ(pc.ClockFilterPairs[path].first, double(-1.05f - 0.01f * float(path))) << path;
            EXPECT_NEAR(pc.ClockFilterPairs[path].second, -0.25 * double(path + 1) * c.PerVolt / 1000, 1e-6) << path;
        }
    }
    // An untouched range reads through neutral pairs; the IEPE source at (set + 0.1) x 0.98.
    EXPECT_EQ(corrections.Coefficients.at({platform::station::StationChargeRangePath + 4, false}).ClockFilterPairs[1],
              (std::pair<double, double>{1, 0}));
    EXPECT_NEAR(corrections.Excitation.at(QLatin1String(platform::station::StationIEPECurrentType)).Gain, 0.98, 1e-6);
    EXPECT_NEAR(corrections.Excitation.at(QLatin1String(platform::station::StationIEPECurrentType)).Offset, 0.098, 1e-6);
}

} // namespace
} // namespace velmora::network
