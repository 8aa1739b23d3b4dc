// The USB module base: its lists start empty and the write-back contracts do nothing in the base;
// its measurement steps, run by the engine with the USB device on the station.
#include "families/usb/OrbenTestDeviceUnit.h"
#include "families/usb/USBStation.h"

#include "core/runtime/Exception.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace velmora::families::usb {
namespace {

// Overrides nothing but the serial number, so every other answer the test below reads comes from
// the inherited code.
class TBareUSBModule : public TKVUSBDeviceModule {
public:
    using TKVUSBDeviceModule::TKVUSBDeviceModule;
    QString GetSerialNumber() const override { return QStringLiteral("B1"); }
};

TEST(KVUSBDeviceModule, StartsWithEmptyListsAndNeutralAnswers)
{
    // The module is built on a null device unit, so the lists and answers below must be available
    // before any device exists.
    TBareUSBModule module(nullptr);
    EXPECT_EQ(module.AISamplerates().Count(), 0);
    EXPECT_EQ(module.AOSamplerates().Count(), 0);
    EXPECT_EQ(module.NoiseFloorSamplerates().Count(), 0);
    EXPECT_TRUE(module.LPFilters().isEmpty());
    EXPECT_TRUE(module.HPFilters().isEmpty());
    EXPECT_EQ(module.GetMeasurementMode(), 0);
    EXPECT_FALSE(module.IsRackChargeModule());
    EXPECT_FALSE(module.IsRackHSModule());
    // These two calls carry no expectation of their own: the test passes them if they return
    // without an exception, here even with no device unit behind the module.
    module.WriteAdjustmentValues();
    module.WriteCalCheckDate();
}

using usbtests::TUSBTestModule;
using usbtests::USBStation;
using namespace velmora::procedure;

// Runs the same three DC points once with the option off and once with it on. At each point the
// uncertainty the test holds for its external devices is compared with the source that setting
// should select: the signal generator's last uncertainty when off, the factory table at the
// point's reference when on.
TEST_F(USBStation, EachDCPointTakesTheCalibratorsLastUncertaintyUnlessTheImprovedCalculationIsOn)
{
    for (const bool improved : {false, true}) {
        SCOPED_TRACE(improved);
        NewDevice();
        FOptions.SetImprovedUncertaintyCalculationEnabled(improved);
        // Set when the module's plan runs and read again in the record hook, so it has to be
        // declared outside both lambdas.
        TAITest* test = nullptr;
        AddModule([&](TUSBTestModule& AModule) {
            test = &AModule.AddAITest(0, 10000, 0, 0.1); // +-1 V and 0 V, inside the calibrator's table
            test->SetTestGroupType(tgAI);
        });
        FDevice->PrepareDevice(csCheck);
        std::vector<double> used;
        std::vector<double> expected;
        // Called by the station for the records of the run. Steps 0 to 2 are the three DC points;
        // step 3 is the internal short and is left out, as are the records of the other hooks. The
        // used and the expected value are taken in the same call, because the generator gives its
        // last uncertainty and a later point can replace it.
        OnRecord = [&](const THookRecord& ARecord) {
            if (ARecord.Hook != QStringLiteral("Performed") || ARecord.Step >= 3)
                return;
            used.push_back(test->UncertaintyCalcHelper().ExternalDevicesUncertainty());
            const double reference = test->MeasGroup().SingleMeasurements[std::size_t(ARecord.Step)].Reference;
            const double table = instruments::TFactoryUncertaintyHelper::CalcSigGenDCVoltageUncert(reference);
            const double last = FDevices.SigGen()->LastUncertainty();
            // If both sources gave the same number, the comparison after the run could not tell
            // which one the test had taken.
            EXPECT_NE(table, last) << "the two sources differ at " << reference;
            expected.push_back(improved ? table : last);
        };
        RunGroup(tgAI);
        // The hook refers to the vectors of this pass of the loop, so it is removed before they go
        // out of scope.
        OnRecord = nullptr;
        // Stops here on a wrong count, so that an empty list cannot pass the loop below without
        // comparing anything.
        ASSERT_EQ(used.size(), 3u);
        for (std::size_t i = 0; i < used.size(); ++i) {
            EXPECT_GT(expected[i], 0) << i;
            EXPECT_DOUBLE_EQ(used[i], expected[i]) << i;
        }
        EXPECT_EQ(test->TestStatus(), tsDone);
    }
    FOptions.SetImprovedUncertaintyCalculationEnabled(false);
}

// A reading of channel 0 that gets no samples (at a DC point or at the internal short, at an AC
// point, at a DAC code, at the polarization voltage) fails its test without a measured value, also
// in an adjustment without a gain window, whose points judge nothing; the test of channel 1 beside
// it, read with samples, passes; no uncertainty is looked up for the value that is not there.
TEST_F(USBStation, AReadingWithoutSamplesFailsItsTestWithoutAMeasuredValue)
{
    // One value for each way a reading is taken; it selects the test that is planned, the group
    // that is run and the checks that apply afterwards.
    enum TKind { kDC, kISO17025DC, kAC, kDACOffset, kPolarization };
    const struct {
        const char* Name;
        TKind Kind;
        TCalibrationStep Step;
        std::int32_t StarvedStep; // DC: 0 .. 2 the points, 3 the internal short; AC: 0 .. 1; DAC: 0 .. 1
    } cases[] = {
        {"adjustment, a point", kDC, csAdjustment, 1},
        {"adjustment, the short", kDC, csAdjustment, 3},
        {"ISO 17025 check, a point", kISO17025DC, csCheck, 2},
        {"ISO 17025 check, the short", kISO17025DC, csCheck, 3},
        {"AC adjustment, the last point", kAC, csAdjustment, 1},
        {"DAC offset, the maximum code", kDACOffset, csAdjustment, 1},
        {"polarization check", kPolarization, csCheck, 0},
    };
    const QString noSamples = QStringLiteral("No samples received, the test fails without a measured value!");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NewDevice();
        TSingleTest* tests[2] = {};
        const TTestGroupType group = c.Kind == kPolarization ? tgExcitation : tgAI;
        AddModule(
            [&](TUSBTestModule& AModule) {
                // Both channels get the same test. Channel 0 is the one starved later, channel 1
                // is the control that shows the failure stays with the channel that had no
                // samples.
                for (std::int32_t ch = 0; ch < 2; ++ch) {
                    TSingleTest* test = nullptr;
                    switch (c.Kind) {
                    case kDC:
                        test = &AModule.AddAITest(0, 10000, ch, 0.1);
                        break;
                    case kISO17025DC:
                        test = &AModule.AddISO17025AIDCTest(0, 10000, ch, 0.1);
                        break;
                    case kAC: {
                        auto& ac = AModule.AddTest(std::make_unique<TAIACTest>());
                        ac.InitAIACTest(0, QStringLiteral("10V"), 10000, 2, 0.01, 1.0, 1.0, QStringLiteral("V"));
                        // Adds the second AC point, which is step 1, the step the AC case starves.
                        ac.MeasGroup().AddMeasurement(2.0, 2.0);
                        ac.Frequency = 100;
                        ac.WithTestBoardMode(instruments::tbmAI);
                        test = &ac;
                        break;
                    }
                    case kDACOffset: {
                        auto& dac = AModule.AddTest(std::make_unique<TDACOffsetTest>());
                        dac.InitDACOffsetTest(0, QStringLiteral("10V"), 10, 10000, 1000, 60000);
                        test = &dac;
                        break;
                    }
                    case kPolarization: {
                        auto& pv = AModule.AddTest(std::make_unique<TPolarizationVoltageCheckTest>());
                        // The nominal 6 V read back as 6 V.
                        pv.InitAIACTest(0, QStringLiteral("10V"), 10000, 5, 0.5, 6.0, 6.0, QStringLiteral("V"));
                        pv.Frequency = 100;
                        pv.WithTestBoardMode(instruments::tbmAI);
                        test = &pv;
                        break;
                    }
                    }
                    test->SetTestGroupType(group);
                    test->SetModuleChIndex(ch);
                    tests[ch] = test;
                }
            },
            2);
        FDevice->PrepareDevice(c.Step);
        // Between its preparation and its reading the step finds channel 0 with no samples to give.
        ASSERT_NE(FStation->App(), nullptr);
        // Fetched after the device is prepared, because the simulated application has to be
        // running before its inputs can be reached.
        const platform::station::TSimulatedChannelPtr starved = FStation->App()->AnalogInputs().at(0);
        // The one-value script is in force from the After record to the Performed record of the
        // starved step and is then cleared. With StarvedStep 1, steps 0 and 2 therefore read the
        // channel as usual, and the failure can come from that single step alone.
        OnRecord = [&](const THookRecord& ARecord) {
            if (ARecord.Step != c.StarvedStep)
                return;
            if (ARecord.Hook == QStringLiteral("After"))
                starved->SetScriptedSamples({0.0});
            else if (ARecord.Hook == QStringLiteral("Performed"))
                starved->SetScriptedSamples({});
        };
        // The log keeps the lines of the earlier cases. Its size before the run is remembered and
        // used as the starting position afterwards, so the line count below covers this case
        // alone.
        QFile log(FLogging->ProcedureLog().FileName());
        const qint64 logStart = log.size();
        RunGroup(group);
        OnRecord = nullptr;
        if (c.Kind == kDC || c.Kind == kISO17025DC || c.Kind == kAC) {
            // Only the DC and AC kinds are looked at as groups of points. The cast is to a
            // reference, so a test of another type would throw here instead of giving a null
            // pointer.
            const TAnalogMeasGroup& points = dynamic_cast<TAnalogMeasurementGroupTest&>(*tests[0]).MeasGroup();
            ASSERT_FALSE(points.DoAdjustmentGainCheck);
            // A point without samples is marked by a sample count of -1. The short, step 3 of a DC
            // test, is not one of the points and has no entry to look up, while both steps of the
            // AC test do.
            if (c.Kind == kAC || c.StarvedStep < 3) {
                EXPECT_EQ(points.SingleMeasurements.at(std::size_t(c.StarvedStep)).SamplesCount, -1);
            }
        }
        EXPECT_EQ(tests[0]->TestStatus(), tsDone);
        EXPECT_EQ(int(tests[0]->TestResult()), int(trFail));
        EXPECT_TRUE(tests[0]->NoSamples());
        // A starved point among read ones says it was a point; a starved short or single reading
        // left nothing measured.
        const bool point = c.Kind == kAC || ((c.Kind == kDC || c.Kind == kISO17025DC) && c.StarvedStep < 3);
        // For example, kDC with step 1 expects the text about a point, and kDC with step 3 the
        // text that nothing was measured. The DAC offset and polarization cases also expect the
        // second text, whatever their step.
        EXPECT_EQ(tests[0]->ResultDetail(),
                  point ? QStringLiteral("No samples received from the channel at a point of the test: it has no measured value")
                        : QStringLiteral("No samples received from the channel: nothing was measured"));
        EXPECT_EQ(tests[1]->TestStatus(), tsDone);
        EXPECT_EQ(int(tests[1]->TestResult()), int(trPass)) << tests[1]->ResultDetail().toStdString();
        EXPECT_FALSE(tests[1]->NoSamples());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        log.seek(logStart);
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
        const QStringList failed = lines.filter(noSamples);
        // Exactly one line is expected: none would mean the failure was not logged, two that it
        // was logged twice or for channel 1 as well.
        EXPECT_EQ(failed.size(), 1) << failed.join(QLatin1Char('\n')).toStdString();
        // The log counts channels from 1, so channel index 0 appears as Channel=1, and the blank
        // after it keeps Channel=10 from matching. The list is checked first because a failed
        // EXPECT_EQ does not end the test.
        if (!failed.isEmpty()) {
            EXPECT_TRUE(failed[0].contains(QStringLiteral(" Channel=1 "))) << failed[0].toStdString();
        }
        // The value that is not there is looked up in no accuracy table.
        const QStringList lookups = lines.filter(QStringLiteral("No row in the accuracy table"))
                                        .filter(QRegularExpression(QStringLiteral("\\bnan\\b"),
                                                                   QRegularExpression::CaseInsensitiveOption));
        // Other values may lack a row in the table; the filter keeps just the lines with nan as a
        // whole word, in upper or lower case.
        EXPECT_TRUE(lookups.isEmpty()) << lookups.join(QLatin1Char('\n')).toStdString();
    }
}

// A module whose noise floor is judged against another full scale than its range, as a two-path
// module's main path.
class TMainPathModule : public TUSBTestModule {
public:
    using TUSBTestModule::TUSBTestModule;
    // Gives 2.5 for any channel index, while the test planned on this module has the 10V range, so
    // the two full scales lead to clearly different results.
    double GetNoiseFloorFullScale(std::int32_t) const override { return 2.5; }
};

TEST_F(USBStation, ANoiseFloorTestIsOneStepJudgedAgainstTheFullScaleSine)
{
    // An extra wait time of 0 adds no entry to the waits; 700 comes as a second wait after the
    // 1500.
    const struct {
        const char* Name;
        bool MainPath;
        double FullScale;
        std::int32_t TestWaitTime;
        std::vector<std::int64_t> Waits;
    } cases[] = {
        {"range", false, 10.0, 0, {1500}},
        {"main path, extra wait", true, 2.5, 700, {1500, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NewDevice();
        TNoiseFloorTest* test = nullptr;
        // Shared by both kinds of module. It refers to the local test pointer and the current
        // case, so it must run before this pass of the loop ends.
        const auto plan = [&](TUSBTestModule& AModule) {
            test = &AModule.AddTest(std::make_unique<TNoiseFloorTest>());
            test->InitNoiseFloorTest(0, QStringLiteral("10V"), 10000, 120, 100);
            test->WithTestWaitTime(c.TestWaitTime);
            test->SetTestGroupType(tgNoiseFloor);
        };
        // The main-path module is handed to the device directly, which takes ownership, and gets
        // its plan through the returned reference. It has to be set before the device is prepared.
        if (c.MainPath) {
            auto& module = static_cast<TUSBTestModule&>(
                FDevice->AddModule(std::make_unique<TMainPathModule>(FUnit.get(), QStringLiteral("M1"), 1, 0)));
            module.Plan = plan;
        } else {
            AddModule(plan);
        }
        // The channel's errors are read, changed in one field and written back, so its other
        // errors stay as they were. The noise gives the test an RMS above zero, which the division
        // in the last check needs.
        platform::station::TStationChannelErrors errors = FStation->Channel(0).Errors();
        errors.Noise = 0.001;
        FStation->Channel(0).SetErrors(errors);
        FDevice->PrepareDevice(csCheck);
        RunGroup(tgNoiseFloor);
        const auto after = Records(QStringLiteral("After"));
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].Waits, c.Waits);
        ASSERT_EQ(test->TestStatus(), tsDone);
        ASSERT_GT(test->ACRMSValue, 0);
        EXPECT_NEAR(test->MeasuredValue, 20 * std::log10(c.FullScale / std::sqrt(2.0) / test->ACRMSValue), 1e-9);
    }
}

// The middle one of three channels is adjusted, so it has a neighbour on either side. The levels
// are compared as recorded during the step, and again after the run, when the adjusted channel
// must be at 0.
TEST_F(USBStation, APolarisationAdjustmentExcitesItsChannelAndGivesTheOthersTheirTypesRestLevel)
{
    const struct {
        const char* Name;
        TExcitationType Type;
        double Others;
        QString TypeName;
    } cases[] = {
        {"bipolar", etBipolar, 2.0, QStringLiteral("BIPOLAR")},
        {"unipolar", etUnipolar, 0.0, QStringLiteral("UNIPOLAR")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NewDevice();
        TPolarizationVoltageAdjustTest* test = nullptr;
        AddModule(
            [&](TUSBTestModule& AModule) {
                test = &AModule.AddTest(std::make_unique<TPolarizationVoltageAdjustTest>());
                test->InitAbsRelTest(24, 1, 0);
                test->ExcitationType = c.Type;
                test->ModuleImpedance = 1e6;
                test->SetTestGroupType(tgExcitation);
                test->SetModuleChIndex(1);
            },
            3);
        FDevice->PrepareDevice(csCheck);
        RunGroup(tgExcitation);
        const auto after = Records(QStringLiteral("After"));
        ASSERT_EQ(after.size(), 1u) << "one step";
        // In the bipolar case this is 2, 24, 2, 0: channel 1 carries the 24 of its test, channels
        // 0 and 2 rest at 2, and the fourth entry lies beyond the module's three channels and
        // stays 0.
        EXPECT_EQ(after[0].Excitations, (std::vector<double>{c.Others, 24, c.Others, 0}));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(FStation->Channel(k).Amplifier().ExcitationType, c.TypeName) << k;
        EXPECT_EQ(FStation->Channel(1).Amplifier().Excitation, 0) << "the adjusted channel is switched off";
        EXPECT_EQ(test->TestStatus(), tsDone);
    }
}

// Checks how the step sets things up and puts them back, not the resistance it measures.
TEST_F(USBStation, ABridgeResistanceTestIsOneStepInBridgeModeAndLeavesTheExcitationOff)
{
    TBridgeResistanceTest* test = nullptr;
    AddModule([&](TUSBTestModule& AModule) {
        test = &AModule.AddTest(std::make_unique<TBridgeResistanceTest>());
        test->ExcitationV = 5;
        // Limits this wide keep the measured value from mattering here.
        test->MinVal = -1e9;
        test->MaxVal = 1e9;
        test->SetTestGroupType(tgBridge);
    });
    FDevice->PrepareDevice(csCheck);
    RunGroup(tgBridge);
    ASSERT_EQ(Records(QStringLiteral("Performed")).size(), 1u) << "one step";
    // The test board is still in bridge mode after the run, whereas the channel's excitation and
    // measurement mode are back at 0.
    EXPECT_EQ(FDevices.TestBoard()->GetMode(), instruments::tbmBridge);
    EXPECT_EQ(FStation->Channel(0).Amplifier().Excitation, 0) << "the excitation is off again";
    EXPECT_EQ(FStation->Channel(0).Amplifier().MeasurementMode, 0) << "the module's measurement mode is back";
    EXPECT_EQ(test->TestStatus(), tsDone);
}

// Planning and preparing stand outside the EXPECT_THROW, so the range error has to come from the
// run itself. With one channel, 0 is the sole valid index.
TEST_F(USBStation, ATestOnAChannelTheModuleDoesNotHaveEndsTheRunWithARangeError)
{
    AddModule([](TUSBTestModule& AModule) {
        auto test = std::make_unique<TBridgeResistanceTest>();
        test->SetTestGroupType(tgBridge);
        test->SetModuleChIndex(3); // the module has one channel
        // The test is fully set up before the move, since the local pointer is empty afterwards.
        AModule.AddTest(std::move(test));
    });
    FDevice->PrepareDevice(csCheck);
    EXPECT_THROW(RunGroup(tgBridge), core::ERangeError);
}

} // namespace
} // namespace velmora::families::usb
