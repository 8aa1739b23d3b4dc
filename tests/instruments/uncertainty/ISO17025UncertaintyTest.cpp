// The ISO 17025 DC-voltage budget: the fixed terms, the 0 V and 1.5 V points with the CMC floor and
// its warnings, NaN for an undefined connection, a single sample or a missing instrument set, the
// coverage factors of GUM Table G.2, and the rounding helpers.
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/InstrumentTestHelpers.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace velmora::instruments {
namespace {

using H = TISO17025UncertaintyHelper;

// The uncertainty log started in a scratch program folder, read back as text.
class ISO17025Budget : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::SetLogging(FLogging.get());
        FLogging->UncertaintyLog().SetEnabled(true);
        FLogging->UncertaintyLog().StartLog(QString());
    }
    void TearDown() override
    {
        // The fixture's members are destroyed only after TearDown, so the global pointers to them
        // are cleared here; otherwise they would dangle into the next test. Clearing a pointer
        // that the test did not set is harmless.
        SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
        core::SetLogging(nullptr);
    }
    // Everything logged so far: this log writes its lines out when it ends, so it is ended, read
    // and started again in a new file.
    QString LogText()
    {
        FLogging->UncertaintyLog().EndLog();
        // The file name is taken between EndLog and StartLog, because the restart moves the log on
        // to another file.
        QFile file(FLogging->UncertaintyLog().FileName());
        if (file.open(QIODevice::ReadOnly))
            FLogSoFar += QString::fromUtf8(file.readAll());
        FLogging->UncertaintyLog().StartLog(QString());
        // The text accumulates over calls, so a second call in the same test still contains the
        // lines of the first.
        return FLogSoFar;
    }
    // A simulated standard set whose calibrator contributes nothing to the budget.
    void RegisterSimulatedSet()
    {
        // The simulation flag and the options are in place before ApplySettings sets up the
        // devices.
        FOptions.SetSimulationEnabled(true);
        core::SetCalOptions(&FOptions);
        FDevices = std::make_unique<TStandardExternalDevices>();
        FDevices->ApplySettings();
        // A failed ASSERT leaves only this helper, not the calling test, and it requires the void
        // return type.
        ASSERT_NE(FDevices->SigGen(), nullptr);
        TSignalGeneratorUncertainties& table = FDevices->SigGen()->Uncertainties();
        table.SetNumOfDCVoltageUncert(1);
        // This single row reaches up to 1100 V and so covers the 1.5 V point; no accuracy figure
        // is filled in.
        table.DCVoltageUncert()[0]->MaxRange = 1100;
        SetStandardExternalDevices(FDevices.get());
    }
    // The reading equals the reference, so only the spreads matter: 1e-7 V for the reading and the
    // zero measurement, 1e-6 V for the short. The expected values below use them without dividing
    // by the root of the sample count.
    static TMeasurement Point(double AReference, std::int32_t ASamples)
    {
        TMeasurement measurement(AReference);
        measurement.WithMeasurement(AReference, 1e-7, ASamples)
            .WithStandardDeviationOfZeroMeasurement(1e-7)
            .WithStandardDeviationOfShortMeasurement(1e-6);
        return measurement;
    }

    // The declaration order matters: the folder must exist before the program folder points to it,
    // and both before the logging object. Destruction runs in reverse.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    core::TCalOptions FOptions;
    std::unique_ptr<TStandardExternalDevices> FDevices;
    QString FLogSoFar;
};

TEST(ISO17025Terms, ConstantsOfTheConnectionTypes)
{
    // These are half widths of rectangular distributions divided by sqrt(3): 4.1e-6 / sqrt(3) =
    // 2.367136e-6, and 9e-7 / sqrt(3) = 5.196152e-7 in the next line.
    EXPECT_NEAR(H::GetDuvEziVoltageShortThermoelectricUncertainty(ctDCV_LV), 2.367136e-6, 5e-13);
    EXPECT_NEAR(H::GetDuvEziVoltageShortTemperatureDriftUncertainty(), 5.196152e-7, 5e-14);
    EXPECT_DOUBLE_EQ(H::GetReproducibilityDCVZeroMeasurementUncertainty(ctDCV_LV), 2.7e-6);
    EXPECT_DOUBLE_EQ(H::GetReproducibilityDCVZeroMeasurementUncertainty(ctDCV_HV), 5.1e-6);
    EXPECT_DOUBLE_EQ(H::GetDuvEziVoltageConnectionThermoelectricUncertainty(ctDCV_HV), 4.3e-6 / Sqrt3);
    // An undefined connection or a voltage without an entry gives NaN rather than zero, so the gap
    // carries through the sum of squares instead of making the result too small.
    for (double value : {H::GetDuvEziVoltageShortThermoelectricUncertainty(ctUndefined),
                         H::GetDuvEziVoltageConnectionThermoelectricUncertainty(ctUndefined),
                         H::GetDeviceGainTemperatureDriftUncertainty(10, ctUndefined),
                         H::GetReproducibilityDCVZeroMeasurementUncertainty(ctUndefined),
                         H::GetReproducibilityDCVUncertainty(1000.5)})
        EXPECT_TRUE(std::isnan(value));
    // A negative voltage finds its term too, and the term is positive.
    EXPECT_DOUBLE_EQ(H::GetReproducibilityDCVUncertainty(-1.5), 4.4e-6);
    // Gain drift 10 ppm/K over 1 K of the connection's 1.46e-5 V, triangular.
    EXPECT_DOUBLE_EQ(H::GetDeviceGainTemperatureDriftUncertainty(10, ctDCV_LV), 10e-6 * 1.46e-5 / std::sqrt(6.0));
    // The argument is in microvolts: a 2 uV step has a half width of 1 uV, which is divided by
    // sqrt(3).
    EXPECT_DOUBLE_EQ(H::GetResolutionUncertainty(2.0), 1e-6 / Sqrt3);
    // This is the share of a normal distribution within two standard deviations, which is why k
    // tends to exactly 2.
    EXPECT_NEAR(H::GetCoverageFactorConfidenceLevel(), 95.449973610364, 1e-9);
}

// GUM Table G.2, the 95.45 % column.
TEST(ISO17025Terms, CoverageFactorsMatchGumTableG2)
{
    const std::pair<double, double> table[] = {{1, 13.97}, {2, 4.53}, {3, 3.31}, {5, 2.65}, {9, 2.32},
                                               {10, 2.28}, {20, 2.13}, {50, 2.05}, {100, 2.025}, {10000, 2.000},
                                               {1e9, 2.000}};
    for (const auto& [nu, k] : table) {
        SCOPED_TRACE(nu);
        EXPECT_NEAR(H::GetCoverageFactor(nu), k, 0.005);
    }
    // Student's t would still give about 2.00025 here, so the tight tolerance shows that large
    // degrees of freedom use the normal factor.
    EXPECT_NEAR(H::GetCoverageFactor(10000), 2.0, 1e-9);
    EXPECT_TRUE(std::isnan(H::GetCoverageFactor(0)));
}

// The 0 V budget needs a connection type but no instrument set, so none is registered.
TEST_F(ISO17025Budget, ZeroPointCombinesShortRepeatabilityWithTheFixedTerms)
{
    TISO17025UncertaintyHelper helper;
    helper.WithConnectionType(ctDCV_LV);
    TMeasurement point = Point(0, 100);
    // u_c from the three terms of the connection type; about 2e4 degrees of freedom give k = 2.
    const double uc = std::sqrt(1e-12 + 2.367136e-6 * 2.367136e-6 + 5.196152e-7 * 5.196152e-7 + 2.7e-6 * 2.7e-6);
    // In units of 1e-6 V the squares are 1 + 5.603 + 0.27 + 7.29 = 14.163, so u_c is 3.763 and the
    // result about 7.527e-6 V. Only the short repeatability has finite degrees of freedom: 3.763^4
    // * 99 is about 19860.
    EXPECT_NEAR(helper.CalcZeroVUncertainty(point), 2 * uc, 2e-12);
    EXPECT_GT(2 * uc, 7.3e-6) << "above the CMC of 0 V";
    // The log is read before the quiet point is calculated, so the check for a missing warning
    // covers the first point only.
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("TISO17025UncertaintyHelper.CalcZeroVUncertainty: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n  ReproducibilityZeroMeasurementUncertainty=")));
    EXPECT_FALSE(log.contains(QStringLiteral("lower than")));

    // A quiet short measurement: the 0 V row's 7.3e-6 V is the floor.
    TMeasurement quiet = Point(0, 100).WithStandardDeviationOfShortMeasurement(1e-9);
    // Without the short's spread the squares sum to 13.163, giving 2 * 3.628e-6 = 7.256e-6 V, just
    // under the floor.
    EXPECT_DOUBLE_EQ(helper.CalcZeroVUncertainty(quiet), 7.3e-6);
}

TEST_F(ISO17025Budget, PointBelowTheCmcReturnsTheCmcAndWarnsTwice)
{
    // Away from 0 V the budget also needs the calibrator's accuracy, so the set must be registered
    // first.
    RegisterSimulatedSet();
    TISO17025UncertaintyHelper helper;
    helper.WithConnectionType(ctDCV_HV);
    TMeasurement point = Point(1.5, 100);
    const double result = helper.CalcUncertainty(point);
    EXPECT_NEAR(result, 1.4e-5 + 4.5e-6 * 1.5, 1e-15) << "2.075e-5 V";
    // The offset compensation: repeatabilities, the HV thermoelectric terms and the short drift.
    const double oc = std::sqrt(1e-14 + 1e-12 + std::pow(3.7e-6 / Sqrt3, 2) + std::pow(4.3e-6 / Sqrt3, 2) +
                                std::pow(9e-7 / Sqrt3, 2));
    // CalcUncertainty also writes to the record it is given: the offset compensation, here about
    // 3.465e-6 V, is stored in the point.
    EXPECT_NEAR(point.OffsetCompensationUncertainty(), oc, 1e-15);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Expanded uncertainty is lower than calibration measurement capability uncertainty!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Expanded uncertainty is lower than CMC compliant uncertainty!")));

    // The check returns the larger of the given uncertainty and the floor: 1.0e-5 is raised to
    // 2.075e-5, while 3e-5 passes unchanged. At 1500 V no capability is defined, which gives NaN
    // and a log line.
    EXPECT_NEAR(H::CheckCalibrationMeasurementCapability(cmcqDCV_DuvEzi, 1.5, 1.0e-5), 2.075e-5, 1e-15);
    EXPECT_DOUBLE_EQ(H::CheckCalibrationMeasurementCapability(cmcqDCV_DuvEzi, 1.5, 3e-5), 3e-5);
    EXPECT_TRUE(std::isnan(H::CheckCalibrationMeasurementCapability(cmcqDCV_DuvEzi, 1500, 3e-5)));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Calibration measurement capability uncertainty is not defined!")));
}

TEST_F(ISO17025Budget, FailuresGiveNaN)
{
    TISO17025UncertaintyHelper helper;
    helper.WithConnectionType(ctDCV_LV);
    TMeasurement point = Point(1.5, 100);
    EXPECT_TRUE(std::isnan(helper.CalcUncertainty(point))) << "no instrument set registered";
    EXPECT_TRUE(std::isnan(point.OffsetCompensationUncertainty())) << "the earlier value stays";

    // With the set registered, the NaN results that follow come from the helper's undefined
    // connection type alone.
    RegisterSimulatedSet();
    TISO17025UncertaintyHelper undefined;
    EXPECT_TRUE(std::isnan(undefined.CalcUncertainty(point)));
    EXPECT_TRUE(std::isnan(undefined.CalcZeroVUncertainty(point)));

    // One sample leaves n - 1 = 0 degrees of freedom, for which there is no coverage factor.
    TMeasurement single = Point(0, 1);
    EXPECT_TRUE(std::isnan(helper.CalcZeroVUncertainty(single)));
    // Subtracting one from the smallest 32-bit integer has no representable result, so this count
    // must end in NaN as well.
    TMeasurement overflow = Point(0, std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(std::isnan(H::GetEffectiveDegreesOfFreedomForZeroMeasurement(1e-6, overflow)));
    EXPECT_TRUE(LogText().contains(QStringLiteral("GetEffectiveDegreesOfFreedom=NAN")));
}

TEST(UncertaintyHelper, RoundSignificantDigitsAndLeadingZeros)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rounding goes away from zero, except for a small excess: 123 becomes 130, but 0.01203 stays
    // at 0.012. Zero has no leading digit and is returned as it is.
    const std::pair<double, double> rounding[] = {
        {0.012345, 0.013}, {-0.012345, -0.013}, {0.01203, 0.012}, {1.0e-5, 1.0e-5}, {2.0751e-5, 2.1e-5},
        {0.0, 0.0},        {123.0, 130.0},
    };
    for (const auto& [value, expected] : rounding) {
        SCOPED_TRACE(value);
        EXPECT_DOUBLE_EQ(TUncertaintyHelper::RoundSignificantDigits(value, 2), expected);
    }
    EXPECT_TRUE(std::isnan(TUncertaintyHelper::RoundSignificantDigits(nan, 2)));
    EXPECT_TRUE(std::isinf(TUncertaintyHelper::RoundSignificantDigits(INFINITY, 2)));

    // The zero before the decimal point counts: 0.0012 has three leading zeros and 0.5 has one.
    // The sign is ignored, and the second argument is the answer for NaN and infinity.
    EXPECT_EQ(TUncertaintyHelper::GetLeadingZeroCount(0.0012, 7), 3);
    EXPECT_EQ(TUncertaintyHelper::GetLeadingZeroCount(-0.5, 7), 1);
    EXPECT_EQ(TUncertaintyHelper::GetLeadingZeroCount(5, 7), 0);
    EXPECT_EQ(TUncertaintyHelper::GetLeadingZeroCount(0, 7), 0);
    EXPECT_EQ(TUncertaintyHelper::GetLeadingZeroCount(nan, 7), 7);
    EXPECT_EQ(TUncertaintyHelper::GetLeadingZeroCount(-INFINITY, 7), 7);
}

} // namespace
} // namespace velmora::instruments
