// The charge routines of the DAQ-application module against the station: the charge of the
// calibrator's sine through the adapter's capacitor, injection through that capacitor and the
// input's own capacitance, and the drift of the charge amplifier.
#include "instruments/settings/ExtDevice.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::MarokinBenchStation;
// The family puts the application into measure mode once the module's channels are set and
// lets the acquisition run for a second.
class MarokinChargeRoutines : public MarokinBenchStation {
protected:
    void SetUp() override
    {
        MarokinBenchStation::SetUp();
        FAfterPrepare = [this] {
            FDevices.Marokin().MeasureMode();
            core::SleepMs(1000);
        };
    }
};

TEST_F(MarokinChargeRoutines, InjectionWithoutAdapterDataEndsInTheFirstStepWithZero)
{
    Input().SetChargeAdapter(1000);
    ASSERT_FALSE(FModule.ChargeAdapterProps().Initialized());
    TChargeInjectionTest& test = FModule.AddChargeInjectionTest(0, QStringLiteral("10pC"));
    test.SetTestGroupType(tgCharge);
    test.WithInternalCapacitance(50).WithRelativeError(5);

    EXPECT_EQ(RunSteps(test), 1);
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_DOUBLE_EQ(test.MeasuredCharge(), 0);
    EXPECT_EQ(test.TestResult(), trFail);
    EXPECT_FALSE(Input().Amplifier().ChargeInjection) << "the charge generator stays off";
}

TEST_F(MarokinChargeRoutines, InjectionMeasuresTheAdapterAndTheInputCapacitance)
{
    // The generator's 1 V RMS through 1000 pF of the adapter and 50 pF of the input: 1050 pC.
    Input().SetChargeAdapter(1000);
    auto errors = Input().Errors();
    errors.InternalCapacitance = 50;
    Input().SetErrors(errors);
    FModule.ChargeAdapterProps().SetCapacitorValue(1000);
    FModule.ChargeAdapterProps().SetInitialized(true);
    TChargeInjectionTest& test = FModule.AddChargeInjectionTest(0, QStringLiteral("10pC"));
    test.SetTestGroupType(tgCharge);
    test.WithMeasureTime(500);
    test.WithMeasurementType(2);
    test.WithInternalCapacitance(50).WithRelativeError(1);

    EXPECT_EQ(RunSteps(test), 2);
    EXPECT_DOUBLE_EQ(test.ReferenceCapacitance(), 1000);
    EXPECT_NEAR(test.MeasuredCharge(), 1050, 1050 * 0.002);
    EXPECT_EQ(test.TestResult(), trPass);
    EXPECT_FALSE(Input().Amplifier().ChargeInjection) << "switched off after the reading";
}

TEST_F(MarokinChargeRoutines, DriftIsTheFirstReadingMinusTheSecondPerSecond)
{
    // A charge rising by 4 pC/s gives a negative drift, about 4 pC/s in size (the second reading
    // also waits out its own averaging window).
    auto errors = Input().Errors();
    errors.ChargeDrift = 4;
    Input().SetErrors(errors);
    Input().SetChargeAdapter(1000);
    TChargeDriftTest& test = FModule.AddChargeDriftTest(0, QStringLiteral("10pC"), -1, -1, 10);
    test.SetTestGroupType(tgCharge);
    test.WithMeasurementType(2);
    test.WithIntervalTime(2000);

    EXPECT_EQ(RunSteps(test), 1);
    EXPECT_LT(test.Measured, -4 * 0.99);
    EXPECT_GT(test.Measured, -4 * 2500.0 / 2000 * 1.01);
    EXPECT_EQ(test.TestResult(), trPass);
}

TEST_F(MarokinChargeRoutines, OffsetIsMeasuredOnceTheResetFilterGaveWay)
{
    // A charge offset of o pC within +-5 pC; a reset filter index takes a step of its own.
    const struct {
        double Offset;
        std::int32_t ResetFilter;
        int Steps;
        std::vector<std::int32_t> HighPass; // the filter in force in each step
        TTestResult Result;
    } cases[] = {{2, -1, 1, {0}, trPass}, {8, -1, 1, {0}, trFail}, {2, 3, 2, {3, 0}, trPass}};
    Input().SetChargeAdapter(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Offset);
        SCOPED_TRACE(c.ResetFilter);
        auto errors = Input().Errors();
        errors.ChargeOffset = c.Offset;
        Input().SetErrors(errors);
        TChargeOffsetTest& test = FModule.AddChargeOffsetTest(0, QStringLiteral("10pC"), -1, 0, 5);
        test.SetTestGroupType(tgCharge);
        if (c.ResetFilter >= 0)
            test.WithResetFilterIndex(c.ResetFilter);
        std::vector<std::int32_t> highPass;
        FAfterPrepare = [&] {
            highPass.push_back(Input().Amplifier().HighPass);
            FDevices.Marokin().MeasureMode();
            core::SleepMs(1000);
        };
        EXPECT_EQ(RunSteps(test), c.Steps);
        EXPECT_EQ(highPass, c.HighPass);
        EXPECT_EQ(Input().Amplifier().MeasurementMode, 2) << "the charge mode";
        EXPECT_NEAR(test.MeasuredCharge(), c.Offset, 0.01);
        EXPECT_EQ(test.TestResult(), c.Result);
    }
}

TEST_F(MarokinChargeRoutines, EachAdapterReadListsTheAdapterWithTheReferenceInstruments)
{
    const auto records = [](const char* ASerial) {
        return QStringLiteral("%MDEF_CalCapacitorSerialNr\t") + QLatin1String(ASerial)
               + QStringLiteral("\t\r\n%MDEF_CalCapacitorValue\t1.02\tnF\r\n"
                                "%MDEF_CalCapacitorCertificateID\tC-77\t\r\n%CalDate\t15.03.2024\t\r\n"
                                "%CalInitials\tXY\t\r\n%CalPeriod\t12\t\r\n");
    };
    FStation->Channel(0).SetChargeAdapter(1020, records("SN-1"));
    FStation->Channel(1).SetChargeAdapter(1020, records("SN-2"));
    // An instance of the application finds the adapters when it starts.
    ASSERT_TRUE(FDevices.Marokin().StopMarokin());
    ASSERT_TRUE(FDevices.Marokin().StartMarokin());
    proceduretests::TFakeMarokinModule module(FUnit.get(), QStringLiteral("Q"), 2);
    for (std::int32_t channel : {0, 1}) {
        TChargeAdapterReadTest& test = module.AddChargeAdapterReadTest();
        test.SetTestGroupType(tgPrepare);
        test.SetModuleChIndex(channel);
        test.WithChargeAdapterProps(&module.ChargeAdapterProps());
        EXPECT_EQ(RunSteps(module, test), 1);
        EXPECT_EQ(test.TestResult(), trPass);
    }
    ASSERT_EQ(module.ModuleExtDevices().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const instruments::TExtDevice& device = *module.ModuleExtDevices()[i];
        EXPECT_EQ(device.Company(), QStringLiteral("Marokin"));
        EXPECT_EQ(device.Name(), QStringLiteral("Charge adapter"));
        EXPECT_EQ(device.Serial(), i == 0 ? QStringLiteral("SN-1") : QStringLiteral("SN-2"));
        EXPECT_EQ(device.CertificateNo(), QStringLiteral("C-77"));
    }
    EXPECT_DOUBLE_EQ(module.ChargeAdapterProps().CapacitorValue(), 1020) << "1.02 nF in pF";
}

TEST_F(MarokinChargeRoutines, DriftOverNoIntervalIsNaN)
{
    Input().SetChargeAdapter(1000);
    TChargeDriftTest& test = FModule.AddChargeDriftTest(0, QStringLiteral("10pC"), -1, -1, 10);
    test.SetTestGroupType(tgCharge);
    test.WithMeasurementType(2);
    EXPECT_EQ(RunSteps(test), 1);
    EXPECT_TRUE(std::isnan(test.Measured));
    EXPECT_EQ(test.TestResult(), trFail);
}

TEST_F(MarokinChargeRoutines, ChargeIsMeasuredThroughTheAdapterInItsChargeMode)
{
    // 1 V at 80 Hz into a 1000 pF reference: 1000 pC within 1 %. The source voltage follows the
    // adapter's real capacitor, so 1020 pF reads the same charge; a range gain error g is g / 0.01
    // of the band. The family left the adapter in its TEDS mode after reading its memory.
    const struct {
        double Capacitance;
        double GainError;
        TTestResult Result;
    } cases[] = {{1000, 0.002, trPass}, {1020, 0, trPass}, {1000, -0.015, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Capacitance);
        SCOPED_TRACE(c.GainError);
        Input().SetChargeAdapter(c.Capacitance);
        FModule.ChargeAdapterProps().SetCapacitorValue(c.Capacitance);
        FModule.ChargeAdapterProps().SetInitialized(true);
        auto errors = Input().Errors();
        errors.GainError = c.GainError;
        Input().SetErrors(errors);
        Board().SetMode(instruments::tbmAI);
        Board().EnableChargeAdapterMode(instruments::caTEDS);
        TChargeTest& test = FModule.AddChargeTest(0, QStringLiteral("10nC"), 1, 80);
        test.SetModuleChIndex(0);
        test.WithReferenceCapacitance(1000).WithRelativeError(1);
        test.WithMeasurementType(2);

        EXPECT_EQ(RunSteps(test), 1);
        EXPECT_NEAR(test.ActualVoltage(), 1000 / c.Capacitance, 1e-9);
        EXPECT_NEAR(test.MeasuredCharge(), 1000 * (1 + c.GainError), 1000 * 2e-4);
        EXPECT_NEAR(test.PercentOfTolerance(), std::abs(c.GainError) * 10000, 2);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_GT(test.SamplesCount(), 0);
        EXPECT_DOUBLE_EQ(FStation->Calibrator().Output().Value, 0) << "the calibrator is set back to 0";
    }
}

TEST_F(MarokinChargeRoutines, ChargeWithoutAdapterDataFinishesTheFirstTestWithZero)
{
    Input().SetChargeAdapter(1000);
    ASSERT_FALSE(FModule.ChargeAdapterProps().Initialized());
    proceduretests::TFakeMarokinModule module(FUnit.get(), QStringLiteral("Q"), 2);
    TChargeTest& first = module.AddChargeTest(0, QStringLiteral("10nC"), 1, 80);
    TChargeTest& second = module.AddChargeTest(0, QStringLiteral("10nC"), 1, 80);
    first.SetModuleChIndex(0);
    second.SetModuleChIndex(1);
    first.WithReferenceCapacitance(1000).WithRelativeError(1);
    second.WithReferenceCapacitance(1000).WithRelativeError(1);

    EXPECT_EQ(RunSteps(module, first), 1);
    EXPECT_EQ(first.TestStatus(), tsDone);
    EXPECT_DOUBLE_EQ(first.MeasuredCharge(), 0);
    EXPECT_EQ(first.TestResult(), trFail);
    EXPECT_NE(second.TestStatus(), tsDone) << "the rest of the list stays unfinished in this step";
}

} // namespace
} // namespace velmora::procedure
