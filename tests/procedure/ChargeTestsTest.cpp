// The charge kinds: the safe source voltage with its procedure-log warnings, the charge, injection,
// offset, drift and adapter verdicts, their uncertainties, the nominal capacitor of an adapter,
// the adapter read-out, the elements each writes and which tests share a step.
#include "procedure/ChargeTestsUnit.h"

#include "core/ProgramFolder.h"
#include "core/logs/LoggingUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"
#include "procedure/BridgeChargeGolden.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::BridgeChargeOwnFragment;
using proceduretests::ExpectBridgeChargeGolden;
using proceduretests::ProcedureOptionsFixture;
using proceduretests::TKindXmlFile;

// An open procedure log in a temporary program folder.
class ChargeVoltageLog : public ProcedureOptionsFixture {
protected:
    // The base fixture is set up first, then the log is wired in. The temporary directory is
    // asserted before logging starts, because a fatal assertion leaves the rest of SetUp
    // unexecuted and no log is started without a directory. The code under test reaches the logger
    // through the pointer handed to SetLogging.
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("ChargeTest"));
    }
    void TearDown() override
    {
        // The logger is unhooked while FLogging still exists. The fixture's members are destroyed
        // only after TearDown, so a pointer left registered would refer to a destroyed object once
        // this test has ended.
        core::SetLogging(nullptr);
        ProcedureOptionsFixture::TearDown();
    }
    // The lines written so far, without their time stamps' effect on the comparison.
    QStringList LogLines() const
    {
        QFile file(FLogging->ProcedureLog().FileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Each line is returned whole, including whatever the log puts in front of the message, so
        // callers match on the end of a line. Splitting on CRLF leaves an empty piece after the
        // last terminator; removing empty strings keeps the list size equal to the number of
        // entries.
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        lines.removeAll(QString());
        return lines;
    }

    // Declaration order matters: the program folder is built from the directory's path, so the
    // directory must come first. Destruction runs the other way, with the logger going first, then
    // the folder override, then the directory itself.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
};

TEST_F(ChargeVoltageLog, ActualVoltageStaysWithinTenPercentAndSaysWhy)
{
    const QString tag = QStringLiteral("ChargeTestsUnit.TChargeTest.GetActualVoltage: ");
    const QString undefined = tag + QStringLiteral(
        "ReferenceCapacitance=1.00000000000000E+003 ActualCapacitance=0.00000000000000E+000 "
        "ReferenceVoltage=1.00000000000000E+000 ActualVoltage=0.00000000000000E+000 : Actual capacitance is not defined!");
    // Builds the expected warning for a reference of 1000 at 1 V. Its second argument is the
    // voltage before clipping, so the log shows the rejected value, such as 1.25, and not the 1.1
    // that is returned.
    auto clipped = [&](const char* AActualCapacitance, const char* AVoltage) {
        return tag + QStringLiteral("ReferenceCapacitance=1.00000000000000E+003 ActualCapacitance=%1 "
                                    "ReferenceVoltage=1.00000000000000E+000 ActualVoltage=%2 "
                                    "MinLimitVoltage=9.00000000000000E-001 MaxLimitVoltage=1.10000000000000E+000 : "
                                    "Actual voltage has been clipped to a safe limit!")
                         .arg(QLatin1String(AActualCapacitance), QLatin1String(AVoltage));
    };
    struct Case { const char* name; double actual; double voltage; QStringList lines; };
    // With zero capacitance no quotient can be formed. The voltage is taken as 0 and reported as
    // undefined, and that 0 then goes through the ordinary limit check, which raises it to 0.9 and
    // adds a second line. The order of the two expected lines is therefore fixed.
    const Case cases[] = {
        {"calibrated as nominal", 1000, 1.0, {}},
        {"within the limit", 950, 1000.0 / 950, {}},
        {"1.25 V is clipped to 1.1 V", 800, 1.1, {clipped("8.00000000000000E+002", "1.25000000000000E+000")}},
        {"0.8 V is raised to 0.9 V", 1250, 0.9, {clipped("1.25000000000000E+003", "8.00000000000000E-001")}},
        {"no capacitance", 0, 0.9, {undefined, clipped("0.00000000000000E+000", "0.00000000000000E+000")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing across the cases, so its length is noted first and only the lines
        // beyond it are compared. The voltage must be read exactly once in between, since another
        // read would add further lines.
        const QStringList before = LogLines();
        TChargeTest test;
        test.WithReferenceCapacitance(1000).WithReferenceVoltage(1).WithActualCapacitance(c.actual);
        EXPECT_NEAR(test.ActualVoltage(), c.voltage, 1e-12);
        const QStringList written = LogLines().mid(before.size());
        // This has to be a fatal assertion: the loop below indexes the expected lines by the
        // position of the written ones and would run past their end if more had been written.
        ASSERT_EQ(written.size(), c.lines.size()) << written.join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < written.size(); ++i)
            EXPECT_TRUE(written[i].endsWith(c.lines[i])) << written[i].toStdString();
    }
    // Computed anew on every read: each read warns again.
    TChargeTest test;
    test.WithReferenceCapacitance(1000).WithReferenceVoltage(1).WithActualCapacitance(800);
    const qsizetype before = LogLines().size();
    // Both the getter and its short form compute the voltage, so this one comparison is two reads.
    // At 1.25 V each of them is clipped and logs one line, hence the two additional lines expected
    // next.
    EXPECT_EQ(test.GetActualVoltage(), test.ActualVoltage());
    EXPECT_EQ(LogLines().size(), before + 2);
}

class ChargeKind : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        // Sets where a pass turns into a warning, in percent of the tolerance. The cases of this
        // fixture rely on it: 50 % passes, 75 % and 80 % warn, and from 100 % the test fails.
        FOptions.SetToleranceWarningLimit(70);
    }
    // Reference charge 1000 (1000 x 1 V), 0.5 %: the band 995 .. 1005.
    static void InitCharge(TChargeTest& ATest)
    {
        // The arguments are range index, range text, reference voltage and frequency. The relative
        // error is not passed; the 0.5 % comes from the test's own default, which is checked
        // separately below.
        ATest.InitChargeTest(2, QStringLiteral("10000 pC"), 1, 1000);
        // Equal capacitances make the driven voltage equal to the reference voltage, so nothing is
        // clipped unless a case changes the actual capacitance afterwards.
        ATest.WithReferenceCapacitance(1000).WithActualCapacitance(1000);
    }
};

TEST_F(ChargeKind, ChargeIsJudgedInsideTheRelativeBand)
{
    struct Case { const char* name; double referenceVoltage; TCalibrationStep step; double measured; double percent; TTestResult result; };
    // The percentage is the deviation over the half width of the band. For 996 that is 4 / 5 = 80
    // %, above the limit of 70, so it warns; 995 gives exactly 100 % and already fails, so the
    // edge is outside. For a reference of -1000 the width is taken from the magnitude and stays 5.
    // In an adjustment the percentage stays 0 even at 1010.
    const Case cases[] = {
        {"at the reference", 1, csCheck, 1000, 0, trPass},
        {"half way to the edge", 1, csCheck, 1002.5, 50, trPass},
        {"below, in the warning zone", 1, csCheck, 996, 80, trWarn},
        {"at the lower edge", 1, csCheck, 995, 100, trFail},
        {"beyond", 1, csCheck, 1010, 200, trFail},
        {"a negative reference keeps its width", -1, csCheck, -1002.5, 50, trPass},
        {"no verdict in an adjustment", 1, csAdjustment, 1010, 0, trPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TChargeTest test;
        InitCharge(test);
        test.WithReferenceVoltage(c.referenceVoltage).WithActualCapacitance(1000);
        // The step must be set before the finish call, because finishing is what computes the
        // percentage and the verdict, and both depend on the step.
        test.SetCalibrationStep(c.step);
        test.FinishChargeTest(c.measured);
        EXPECT_EQ(test.MeasuredCharge(), c.measured);
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-9);
        EXPECT_EQ(test.TestResult(), c.result);
    }
    TChargeTest test;
    EXPECT_EQ(test.RelativeError(), 0.5);
    EXPECT_EQ(test.TestGroupType(), tgCharge);
    // The address comparison shows that the initializer returns the same object, which the chained
    // With calls depend on. A returned copy would let the chain configure a temporary.
    EXPECT_EQ(&test.InitChargeTest(3, QStringLiteral("1000 pC"), 2, 159.2), &test);
    EXPECT_EQ(test.RangeIndex(), 3);
    EXPECT_EQ(test.Range(), QStringLiteral("1000 pC"));
    EXPECT_EQ(test.ReferenceVoltage(), 2);
    EXPECT_EQ(test.Frequency(), 159.2);
    EXPECT_EQ(test.SampleRate(), 0) << "the sample rate is the builder's";
    // The reference charge follows the current values: a capacitance of 100 times the 2 V set
    // above gives 200. The frequency given here replaces the 159.2 from the initializer.
    test.WithReferenceCapacitance(100).WithRelativeError(1).WithFrequency(80).WithMeasureOffsetEnabled(true);
    EXPECT_EQ(test.ReferenceCharge(), 200);
    EXPECT_EQ(test.Frequency(), 80);
    EXPECT_TRUE(test.MeasureOffsetEnabled());
}

// Crosses the calibration step with the improved-calculation option. A plain check takes over the
// external devices' uncertainty unchanged, an improved check computes a full budget, and an
// adjustment stores 0 whatever the option says.
TEST_F(ChargeKind, ChargeUncertaintyIsStoredAfterTheFinishNotification)
{
    struct Case { const char* name; TCalibrationStep step; bool improved; };
    const Case cases[] = {
        {"check", csCheck, false},
        {"check, improved", csCheck, true},
        {"adjustment", csAdjustment, false},
        {"adjustment, improved", csAdjustment, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FOptions.SetImprovedUncertaintyCalculationEnabled(c.improved);
        TChargeTest test;
        InitCharge(test);
        test.WithActualCapacitance(800); // the source is driven at the clipped 1.1 V
        test.SetCalibrationStep(c.step);
        test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0.004);
        test.SetTypeAUncertainty(0.3);
        test.SetSamplesCount(500);
        // The -1 is a marker that no calculation here produces. It lets the listener prove that
        // the old value is still in place when it is called, and in the adjustment cases it proves
        // that 0 was really written.
        test.SetUncertainty(-1);
        double seen = 0;
        test.SetOnTestFinished([&](TSingleTest* ASender) { seen = ASender->Uncertainty(); });
        test.FinishChargeTest(1001);
        EXPECT_EQ(seen, -1) << "the listeners see the test finished before its uncertainty";

        double expected = 0;
        if (c.step == csCheck && !c.improved) {
            expected = 0.004;
        } else if (c.step == csCheck) {
            // The charge-accuracy budget of the 1.1 V reference, the 800 pF capacitor and its
            // uncertainty of 800 x 2.5e-15.
            instruments::TFactoryUncertaintyHelper helper;
            // The expected value is built with a separate helper from the same inputs, so it tests
            // what the charge test passes on: the clipped voltage of 1.1 and not 1.25 or 1, the
            // measured charge with its deviation and sample count, and the actual capacitance of
            // 800.
            helper.SetExternalDevicesUncertainty(0.004);
            instruments::TMeasurement measurement(1.1);
            measurement.WithMeasurement(1001, 0.3, 500);
            expected = helper.CalcChargeAccuracyUncertainty(measurement, 800, 800 * 2.5e-15);
            // Guards the comparison itself. The budget must exceed 0.004 x 800 x 2 = 6.4, so a
            // helper returning zero or the bare 0.004 could not make the check pass unnoticed.
            EXPECT_GT(expected, 0.004 * 800 * 2);
        }
        EXPECT_NEAR(test.Uncertainty(), expected, 1e-12);
        // Calling the calculation directly after the finish must give the stored value again, so
        // it does not depend on state that exists only while finishing.
        EXPECT_NEAR(test.CalculateUncertainty(), expected, 1e-12);
    }
}

TEST_F(ChargeKind, ChargeFiles)
{
    TChargeTest test;
    InitCharge(test);
    // An actual capacitance of 1002 differs from the nominal 1000 but needs no clipping, so the
    // result file can show a driven voltage of 1000 / 1002 that differs from the reference voltage
    // of 1.
    test.WithActualCapacitance(1002);
    test.FinishChargeTest(1001.5);
    test.SetMeasuredOffset(0.25);
    const QString e = QStringLiteral("/Velmora/Charge/");
    TKindXmlFile file;
    // The flag selects the specification form, which carries the expected charge but no
    // measurement. An XPath count of 0 proves that an element is absent, which an empty value
    // alone would not.
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "@ReferenceCapacitance", e + "@ReferenceVoltage", e + "Charge", e + "Frequency",
                           e + "RelErr", e + "MeasureOffsetEnabled", QStringLiteral("count(") + e + "Measured)"}),
              (QStringList{"1000", "1", "1000", "1000", "0.5", "False", "0"}));
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "@ReferenceCapacitance", e + "@ReferenceVoltage", e + "Reference", e + "Measured",
                           e + "ActualCapacitance", e + "ActualVoltage", e + "Frequency", e + "RelErr",
                           e + "MeasureOffsetEnabled", QStringLiteral("count(") + e + "MeasuredOffset)"}),
              (QStringList{"1000", "1", "1000", "1001.5", "1002", QString::number(1000.0 / 1002, 'g', 15), "1000",
                           "0.5", "False", "0"}));
    // The offset of 0.25 was already stored during the previous write, yet its element was left
    // out. Enabling the option is what brings it into the file.
    test.WithMeasureOffsetEnabled(true);
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "MeasureOffsetEnabled", e + "MeasuredOffset"}), (QStringList{"True", "0.25"}));
}

TEST_F(ChargeKind, InjectionExpectsReferencePlusInternalCapacitance)
{
    TChargeInjectionTest test;
    EXPECT_EQ(&test.InitChargeInjectionTest(1, QStringLiteral("1000 pC")), &test);
    EXPECT_EQ(test.RangeIndex(), 1);
    EXPECT_EQ(test.Range(), QStringLiteral("1000 pC"));
    // The expected value is the sum 100 + 20 = 120, and the 5 % is taken of that sum, not of the
    // reference alone, which gives a maximum error of 6.
    test.WithReferenceCapacitance(100).WithInternalCapacitance(20).WithRelativeError(5);
    EXPECT_EQ(test.ReferenceCharge(), 120);
    EXPECT_EQ(test.MaxError(), 6);
    struct Case { double measured; double percent; TTestResult result; };
    // Each percentage is the distance from 120 divided by 6: 115.2 is 4.8 away, so 80 % and a
    // warning, and 126 sits exactly on the edge and fails. The last value, 100, is 20 away, about
    // 333 %, which shows that the percentage is not capped at 100.
    const Case cases[] = {{120, 0, trPass}, {123, 50, trPass}, {115.2, 80, trWarn}, {126, 100, trFail}, {100, 100 * 20 / 6.0, trFail}};
    for (const Case& c : cases) {
        test.FinishChargeInjectionTest(c.measured);
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-9) << c.measured;
        EXPECT_EQ(test.TestResult(), c.result) << c.measured;
    }
    // The loop ended on 100, so the test is finished once more to give the file check a known
    // measurement. The absolute error in the file is the derived 6, not the 5 % that was
    // configured.
    test.FinishChargeInjectionTest(123);
    const QString e = QStringLiteral("/Velmora/ChargeInjection/");
    TKindXmlFile file;
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "Measured", e + "Expected", e + "AbsErr"}), (QStringList{"123", "120", "6"}));
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "Expected", e + "AbsErr", QStringLiteral("count(") + e + "Measured)"}),
              (QStringList{"120", "6", "0"}));
}

TEST_F(ChargeKind, OffsetInsideTheAbsoluteErrorAndItsUncertainty)
{
    TChargeOffsetTest test;
    test.WithSampleRate(1000);
    EXPECT_EQ(test.RiseTime(), 1000);
    EXPECT_FALSE(test.HasResetFilterIndex());
    EXPECT_EQ(&test.InitChargeOffsetTest(4, QStringLiteral("100 pC"), 2, 3, 2), &test);
    // Initializing an offset test resets the sample rate of 1000 set before it. A caller that
    // needs a rate must therefore set it after the initializer; the drift test behaves
    // differently.
    EXPECT_EQ(test.SampleRate(), 0);
    EXPECT_EQ(test.HPFilterIndex(), 2);
    EXPECT_EQ(test.LPFilterIndex(), 3);
    EXPECT_EQ(test.AbsoluteError(), 2);
    // Index 0 is a valid choice and must count as set, so whether an index is present cannot be
    // decided by comparing it with zero.
    EXPECT_EQ(&test.WithResetFilterIndex(0).WithRiseTime(250), &test);
    EXPECT_TRUE(test.HasResetFilterIndex());
    EXPECT_EQ(test.RiseTime(), 250);

    struct Case { const char* name; double measured; TCalibrationStep step; bool improved; double percent; TTestResult result; double uncertainty; };
    // The band is centred on zero with a half width of 2, so -1 gives 50 % and 3 gives 150 %. The
    // improved uncertainty is twice the magnitude of the deviation: -0.125 becomes 0.25. Neither
    // the external 0.5 nor the 200 samples enter it, and without the option it is 0.
    const Case cases[] = {
        {"zero offset", 0, csCheck, false, 0, trPass, 0},
        {"half the error", -1, csCheck, false, 50, trPass, 0},
        {"beyond", 3, csCheck, false, 150, trFail, 0},
        {"improved: twice the deviation", 1, csCheck, true, 50, trPass, 2 * 0.125},
        {"no uncertainty in an adjustment", 3, csAdjustment, true, 0, trPass, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FOptions.SetImprovedUncertaintyCalculationEnabled(c.improved);
        test.SetCalibrationStep(c.step);
        test.SetTypeAUncertainty(-0.125);
        test.SetSamplesCount(200);
        test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0.5);
        test.FinishChargeOffsetTest(c.measured);
        EXPECT_EQ(test.MeasuredCharge(), c.measured);
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-9);
        EXPECT_EQ(test.TestResult(), c.result);
        EXPECT_NEAR(test.Uncertainty(), c.uncertainty, 1e-12);
    }
    // The step is still the adjustment of the last case, in which nothing is judged, but the
    // measurement is written all the same and keeps its sign.
    test.FinishChargeOffsetTest(-1.5);
    const QString e = QStringLiteral("/Velmora/ChargeOffset/");
    TKindXmlFile file;
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "Measured", e + "AbsErr"}), (QStringList{"-1.5", "2"}));
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "AbsErr", QStringLiteral("count(") + e + "Measured)"}), (QStringList{"2", "0"}));
}

TEST_F(ChargeKind, DriftOverAnInterval)
{
    TChargeDriftTest test;
    EXPECT_EQ(test.Unit(), QStringLiteral("pC/s"));
    test.WithSampleRate(500);
    // The last argument is the absolute error. The chain below replaces this 0.5 with 2, and the
    // verdicts that follow use the 2: -1.5 gives 75 %, a warning, and 2.5 gives 125 %, a failure.
    EXPECT_EQ(&test.InitChargeDriftTest(1, QStringLiteral("1000 pC"), 4, 2, 0.5), &test);
    EXPECT_EQ(test.SampleRate(), 500) << "the drift test keeps its sample rate";
    EXPECT_EQ(test.HPFilterIndex(), 4);
    EXPECT_EQ(test.LPFilterIndex(), 2);
    EXPECT_EQ(&test.WithIntervalTime(60).WithUnit(QStringLiteral("pC/min")).WithAbsoluteError(2), &test);
    test.FinishChargeDriftTest(-1.5);
    EXPECT_EQ(test.Measured, -1.5);
    EXPECT_NEAR(test.PercentOfTolerance(), 75, 1e-9);
    EXPECT_EQ(test.TestResult(), trWarn);
    test.FinishChargeDriftTest(2.5);
    EXPECT_EQ(test.TestResult(), trFail);

    const QString e = QStringLiteral("/Velmora/ChargeDrift/");
    TKindXmlFile file;
    file.Write(test, false);
    // The drift value is stored under Measurement, whereas the other charge kinds use Measured.
    // The unit and the interval appear in both forms of the file.
    EXPECT_EQ(file.Values({e + "AbsErr", e + "Unit", e + "IntervalTime", e + "Measurement"}),
              (QStringList{"2", "pC/min", "60", "2.5"}));
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "AbsErr", e + "Unit", e + "IntervalTime", QStringLiteral("count(") + e + "Measurement)"}),
              (QStringList{"2", "pC/min", "60", "0"}));
}

TEST_F(ChargeKind, AdapterCapacitanceIsJudgedAlsoInAnAdjustment)
{
    TChargeAdapterTest test;
    EXPECT_TRUE(test.GetAdjustmentCheckSupported());
    test.WithReferenceCharge(100).WithReferenceCapacitance(10).WithRelativeError(1).WithFrequency(100);
    test.WithReferenceCapacitorCapacitance(10.02).WithUnit(QStringLiteral("pF"));
    // The voltage is charge over capacitance, 100 / 10 = 10. The static form takes the charge
    // first and the capacitance second, so 50 and 100 give 0.5; swapped arguments would give 2.
    EXPECT_EQ(test.ReferenceVoltage(), 10);
    EXPECT_EQ(TChargeAdapterTest::GetReferenceVoltage(50, 100), 0.5);
    for (const TCalibrationStep step : {csAdjustment, csCheck}) {
        SCOPED_TRACE(static_cast<int>(step));
        test.SetCalibrationStep(step);
        // The deviation is judged against the nominal 10 and not against the capacitor's 10.02:
        // 0.05 / 0.1 is 50 %, while the capacitor value would give about 30 %. Unlike the plain
        // charge test, this one gives the same verdict in both steps.
        test.FinishChargeAdapterTest(10.05);
        EXPECT_EQ(test.MeasuredCapacitance(), 10.05);
        EXPECT_NEAR(test.PercentOfTolerance(), 50, 1e-6);
        test.FinishChargeAdapterTest(10.2);
        EXPECT_EQ(test.TestResult(), trFail);
    }

    const QString e = QStringLiteral("/Velmora/ChargeAdapterTest/");
    TKindXmlFile file;
    // The loop leaves the test in the check step with 10.2 as its last measurement. That is why
    // Measured is 10.2 here and the reference capacitor is absent until the step is switched to
    // adjustment.
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "Frequency", e + "InputVoltage", e + "RelErr", e + "Unit", e + "Expected", e + "Measured",
                           QStringLiteral("count(") + e + "ReferenceCapacitance)"}),
              (QStringList{"100", "10", "1", "pF", "10", "10.2", "0"}));
    test.SetCalibrationStep(csAdjustment);
    file.Write(test, false);
    EXPECT_EQ(file.Value(e + "ReferenceCapacitance"), QStringLiteral("10.02")) << "the capacitor, in an adjustment";
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "Frequency", e + "InputVoltage", e + "RelErr", e + "Expected",
                           QStringLiteral("count(") + e + "Measured)", QStringLiteral("count(") + e + "Unit)"}),
              (QStringList{"100", "10", "1", "10", "0", "0"}));
}

TEST(ChargeAdapterKind, NominalCapacitorOfAnAdapter)
{
    struct Case { double capacitance; double tolerance; double nominal; };
    // The expected nominals are 1, 10 and 100, with 0 meaning that none fits. The tolerance is a
    // percentage of the nominal and its edge counts as inside: 110 at 10 % still gives 100, while
    // 11 at 5 % is beyond 10.5 and gives 0. A zero tolerance accepts an exact match.
    const Case cases[] = {
        {9.5, 10, 10}, {5, 10, 0},   {1.05, 10, 1},   {100, 10, 100}, {110, 10, 100},
        {0.5, 10, 0},  {1000, 10, 0}, {1, 0, 1},      {11, 5, 0},     {0, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TChargeAdapterTest::DetermineReferenceCapacitance(c.capacitance, c.tolerance), c.nominal)
            << c.capacitance << " +- " << c.tolerance << " %";
}

// --- the adapter read-out

QString ChargeAdapterTedsText(const QString& ASerialNumber)
{
    QString text;
    // An empty serial number leaves out the whole line instead of writing an empty field. That is
    // the input for an adapter whose record must not count as initialized.
    if (!ASerialNumber.isEmpty())
        text += QStringLiteral("%MDEF_CalCapacitorSerialNr\t") + ASerialNumber + QStringLiteral("\t\r\n");
    // The value is given in nF in the third field, and the record is expected to hold it in pF, so
    // 1.0004 must come back as 1000.4. A reader that ignored the unit field would be wrong by a
    // factor of 1000.
    text += QStringLiteral("%MDEF_CalCapacitorValue\t1.0004\tnF\r\n");
    text += QStringLiteral("%MDEF_CalCapacitorCertificateID\tC-77\t\r\n");
    text += QStringLiteral("%CalDate\t15.03.2024\t\r\n");
    text += QStringLiteral("%CalPeriod\t365\t\r\n");
    return text;
}

TEST_F(ChargeKind, AdapterReadPassesWithAnInitializedRecord)
{
    TChargeAdapterReadTest test;
    EXPECT_EQ(test.TestGroupType(), tgPrepare);
    EXPECT_FALSE(test.HasChargeAdapterProps());
    EXPECT_FALSE(test.HasMeasurementTypeIndex());
    EXPECT_EQ(&test.WithMeasurementTypeIndex(0), &test);
    EXPECT_TRUE(test.HasMeasurementTypeIndex());

    auto adapter = std::make_unique<instruments::TChargeAdapterProps>();
    EXPECT_EQ(&test.WithChargeAdapterProps(adapter.get()), &test);
    EXPECT_TRUE(test.HasChargeAdapterProps());
    test.SetCalibrationStep(csAdjustment);
    // Finishing parses the text into the linked record and takes the verdict from whether that
    // record ends up initialized. The test holds only a pointer, so the values are checked on the
    // adapter itself.
    test.FinishChargeAdapterTest(ChargeAdapterTedsText(QStringLiteral("CA-2041")));
    EXPECT_EQ(test.TestResult(), trPass);
    EXPECT_EQ(adapter->SerialNumber(), QStringLiteral("CA-2041"));
    EXPECT_NEAR(adapter->CapacitorValue(), 1000.4, 1e-9);

    // The record is still filled from the read before. The failure shows that a new read does not
    // leave the old serial number in force, so an adapter cannot pass on the data of its
    // predecessor.
    test.FinishChargeAdapterTest(ChargeAdapterTedsText(QString()));
    EXPECT_EQ(test.TestResult(), trFail) << "no serial number: not initialized, also in an adjustment";
    EXPECT_FALSE(adapter->Initialized());
    const QString e = QStringLiteral("/Velmora/ChargeAdapter/");
    TKindXmlFile file;
    for (const bool specs : {false, true}) {
        file.Write(test, specs);
        EXPECT_EQ(file.Values({e + "HasChargeAdapter", QStringLiteral("count(") + e + "SN)"}),
                  (QStringList{"False", "0"}));
    }

    // A complete text after the failed one makes the same record valid again, so neither the test
    // nor the record has to be recreated between reads.
    test.FinishChargeAdapterTest(ChargeAdapterTedsText(QStringLiteral("CA-2041")));
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "HasChargeAdapter", QStringLiteral("count(") + e + "SN)"}), (QStringList{"True", "0"}))
        << "the record's own elements are the result file's";
    file.Write(test, false);
    // The calibration date is read as day, month, year and written in ISO order. The expiry date
    // is that date plus the period; 365 days land on the same day of the next year because the
    // leap day already lies behind the start.
    EXPECT_EQ(file.Values({e + "HasChargeAdapter", e + "SN", e + "Capacitor", e + "CertNumber", e + "CalDate",
                           e + "CalPeriod", e + "ExpDate"}),
              (QStringList{"True", "CA-2041", "1000.4", "C-77", "2024-03-15", "365", "2025-03-15"}));
    // The adapter was declared after the test and is therefore destroyed first. Dropping the link
    // here keeps the test from holding a pointer to a destroyed record.
    test.WithChargeAdapterProps(nullptr);
    EXPECT_TRUE(adapter->Initialized()) << "the record is the module's and outlives the test's link";
}

TEST_F(ChargeKind, AdapterReadWithoutARecordFailsAlsoInAnAdjustment)
{
    for (const TCalibrationStep step : {csAdjustment, csCheck}) {
        SCOPED_TRACE(static_cast<int>(step));
        TChargeAdapterReadTest test;
        test.SetCalibrationStep(step);
        test.FinishChargeAdapterTest(ChargeAdapterTedsText(QStringLiteral("CA-2041")));
        EXPECT_EQ(test.TestResult(), trFail);
        // Without a record there is nothing to parse into, so the read fails at exactly 100 % in
        // both steps. The file then has no HasChargeAdapter element at all, which differs from a
        // linked but uninitialized record, where the element is present and says False.
        EXPECT_EQ(test.PercentOfTolerance(), 100);
        TKindXmlFile file;
        for (const bool specs : {false, true}) {
            file.Write(test, specs);
            EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/ChargeAdapter/HasChargeAdapter)")), QStringLiteral("0"));
        }
    }
}

TEST_F(ChargeKind, GoldenResultOfAnAdapterRead)
{
    instruments::TChargeAdapterProps adapter;
    // The read-out text carries no initials, so they are set by hand before the read. The stored
    // file depends on these inputs and on the shared text above; changing either means the golden
    // file has to change with it.
    adapter.SetCalInitials(QStringLiteral("XY"));
    TChargeAdapterReadTest test;
    test.WithChargeAdapterProps(&adapter);
    test.SetCalibrationStep(csCheck);
    test.FinishChargeAdapterTest(ChargeAdapterTedsText(QStringLiteral("CA-2041")));
    ExpectBridgeChargeGolden(BridgeChargeOwnFragment(test, false), QStringLiteral("ChargeAdapterRead.xml"));
}

// --- step sharing in the charge group

struct TChargeStepCase {
    // One row of the sharing table: the test is asked whether it can share its step with the
    // example, and shares is the answer expected. The unique pointers make a row movable but not
    // copyable.
    const char* name;
    std::unique_ptr<TSingleTest> test;
    std::unique_ptr<TSingleTest> example;
    bool shares;
};

template <typename T>
std::unique_ptr<TSingleTest> ChargeStepTest(std::function<void(T&)> ASetUp)
{
    // The setup runs on the concrete type, where the kind's own setters are available, and only
    // then is the object returned as a base pointer. T must be named by the caller because it
    // cannot be deduced from a lambda.
    auto test = std::make_unique<T>();
    ASetUp(*test);
    return test;
}

TEST(ChargeKindSharedStep, ByWhatTheStimulusDependsOn)
{
    // The rows are pushed one by one because a braced initializer list would have to copy them,
    // which the unique pointers forbid.
    std::vector<TChargeStepCase> cases;
    auto charge = [](std::int32_t ARange, double AVoltage, double AFrequency) {
        return ChargeStepTest<TChargeTest>([=](TChargeTest& t) {
            t.InitChargeTest(ARange, QStringLiteral("r"), AVoltage, AFrequency).WithRelativeError(1);
        });
    };
    cases.push_back({"charge alike", charge(1, 1, 1000), charge(1, 1, 1000), true});
    // Range text, reference capacitance and relative error all differ between these two, yet they
    // share. Range index, voltage and frequency are what must agree, as the three rows after this
    // one show by changing one of them at a time.
    cases.push_back({"charge other capacitances do not matter", charge(1, 1, 1000),
                     ChargeStepTest<TChargeTest>([](TChargeTest& t) {
                         t.InitChargeTest(1, QStringLiteral("other"), 1, 1000).WithReferenceCapacitance(100);
                     }),
                     true});
    cases.push_back({"charge range", charge(1, 1, 1000), charge(2, 1, 1000), false});
    cases.push_back({"charge voltage", charge(1, 1, 1000), charge(1, 2, 1000), false});
    cases.push_back({"charge frequency", charge(1, 1, 1000), charge(1, 1, 100), false});
    // The two agree in range index, voltage and frequency; the group type alone prevents sharing.
    cases.push_back({"charge outside the charge group",
                     ChargeStepTest<TChargeTest>([](TChargeTest& t) {
                         t.InitChargeTest(1, QString(), 1, 1000);
                         t.SetTestGroupType(tgAI);
                     }),
                     charge(1, 1, 1000), false});

    // An offset step is compared by rise time, sample rate and kind of short. The rows below vary
    // one of the three and keep the other two equal, so a wrong answer points at a single
    // condition.
    auto offset = [](std::int32_t ARise, std::int32_t ARate, instruments::TShortType AShort) {
        return ChargeStepTest<TChargeOffsetTest>([=](TChargeOffsetTest& t) {
            t.WithRiseTime(ARise).WithSampleRate(ARate);
            t.WithShortType(AShort);
        });
    };
    cases.push_back({"offset alike", offset(100, 1000, instruments::stStandard), offset(100, 1000, instruments::stStandard), true});
    cases.push_back({"offset rise time", offset(100, 1000, instruments::stStandard), offset(200, 1000, instruments::stStandard), false});
    cases.push_back({"offset rate", offset(100, 1000, instruments::stStandard), offset(100, 500, instruments::stStandard), false});
    cases.push_back({"offset short", offset(100, 1000, instruments::stNoGnd), offset(100, 1000, instruments::stStandard), false});

    auto drift = [](std::int32_t ARange, std::int32_t AInterval) {
        return ChargeStepTest<TChargeDriftTest>([=](TChargeDriftTest& t) {
            t.InitChargeDriftTest(ARange, QString(), 0, 0, 1).WithIntervalTime(AInterval);
        });
    };
    cases.push_back({"drift alike", drift(1, 60), drift(1, 60), true});
    // Range index 0 against 1 must count as different, so 0 is compared as an ordinary index and
    // does not stand for an unset one.
    cases.push_back({"drift range", drift(1, 60), drift(0, 60), false});
    cases.push_back({"drift interval", drift(1, 60), drift(1, 30), false});

    auto injection = [](std::int32_t ARate, instruments::TShortType AShort) {
        return ChargeStepTest<TChargeInjectionTest>([=](TChargeInjectionTest& t) {
            t.WithSampleRate(ARate);
            t.WithShortType(AShort);
        });
    };
    cases.push_back({"injection alike", injection(1000, instruments::stStandard), injection(1000, instruments::stStandard), true});
    cases.push_back({"injection rate", injection(1000, instruments::stStandard), injection(100, instruments::stStandard), false});
    cases.push_back({"injection short", injection(1000, instruments::stStandard), injection(1000, instruments::stNoGndMidExc), false});

    // Two different kinds never share here, even though the values they have in common are left at
    // zero. The comparison must therefore check the type of the example before reading fields
    // specific to its own kind.
    cases.push_back({"charge with an offset example", charge(0, 0, 0), offset(1000, 0, instruments::stStandard), false});
    cases.push_back({"offset with an injection example", offset(1000, 0, instruments::stStandard),
                     injection(0, instruments::stStandard), false});
    // Both objects are built with no setup and so are alike in everything, yet the answer is no:
    // for the two adapter kinds sharing is refused outright and not because of some differing
    // value.
    cases.push_back({"adapter capacitance never", ChargeStepTest<TChargeAdapterTest>([](TChargeAdapterTest&) {}),
                     ChargeStepTest<TChargeAdapterTest>([](TChargeAdapterTest&) {}), false});
    cases.push_back({"adapter read never", ChargeStepTest<TChargeAdapterReadTest>([](TChargeAdapterReadTest&) {}),
                     ChargeStepTest<TChargeAdapterReadTest>([](TChargeAdapterReadTest&) {}), false});
    for (const TChargeStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The question is asked in one direction only, from the test to the example, so the table
        // does not establish that swapping the two gives the same answer.
        EXPECT_EQ(c.test->SharesSetupWith(*c.example), c.shares);
    }
}

} // namespace
} // namespace velmora::procedure
