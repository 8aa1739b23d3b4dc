// The variable trigger levels on the station: the adjuster measures every input's comparator
// through the real drivers and the DAQ application, writes raw points that undo the inputs'
// hidden level errors and puts the operating levels back; the checker then finds every level
// within its limit. The station's knobs make the synchronisation fail as noise, as jitter and,
// after three attempts, as a sync edge the multimeter never sees.
#include "VariableTriggerStation.h"

#include "families/network/OrbenVovVariableTriggerModule.h"
#include "families/network/KVRTTestDeviceFactoryUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "platform/station/Station.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "procedure/TestKindsUnit.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace velmora::families::network::networktests {
namespace {

// Runs one synchronisation and returns its error text, or a marker if it went through. The
// measurement is stopped on both paths, so the same adjuster can be used again for the next fault.
QString SyncFailure(TVariableTrigCalibrator& ACalibrator)
{
    try {
        ACalibrator.StartSynchronisation(1.3);
        ACalibrator.Synchronise();
    } catch (const core::Exception& e) {
        ACalibrator.StopMeasurement();
        return e.Message();
    }
    ACalibrator.StopMeasurement();
    return QStringLiteral("(synchronised)");
}

// The module's setups at a faster sine with fewer samples (each still covers a whole period), so
// that adjustment, check and check again stay within a test's time; the module's own setups run
// in the fault road below.
TVariableTrigAdjustSetups QuickAdjustSetups()
{
    TVariableTrigAdjustSetups setups;
    // The columns are reference voltage, low register, high register and amplitude. They share one
    // table of doubles, which is why the registers are cast back below.
    const double rows[2][4] = {{1, 244, 264, 1.3}, {45, 3552, 3584, 45.3}};
    for (std::size_t i = 0; i < 2; ++i) {
        setups[i] = std::make_unique<TVariableTrigAdjustSetup>();
        // At 0.05 Hz a period takes 20 s. A reading costs the station about 4 ms, so 6000 of them
        // span some 24 s and cover it with a margin.
        setups[i]
            ->WithReferenceVoltage(rows[i][0])
            .WithLowRegisterValue(std::uint16_t(rows[i][1]))
            .WithHighRegisterValue(std::uint16_t(rows[i][2]))
            .SineWave()
            .WithAmplitude(rows[i][3])
            .WithFrequency(0.05)
            .WithMultimeterSampleCount(6000);
    }
    return setups;
}

TVariableTrigCheckSetups QuickCheckSetups()
{
    TVariableTrigCheckSetups setups;
    // The columns are low level, high level and amplitude. The amplitude is 0.3 V above the high
    // level, as the checker refuses a level the sine does not exceed.
    for (const auto& row : {std::array<double, 3>{2.5, 3, 3.3}, std::array<double, 3>{24.5, 25, 25.3}}) {
        setups.push_back(std::make_unique<TVariableTrigCheckSetup>());
        // The period of 4 s fits into 1500 readings of about 4 ms, which take some 6 s.
        setups.back()->WithSetTriggerLow(row[0]).WithSetTriggerHigh(row[1]).SineWave().WithAmplitude(row[2]).WithFrequency(
            0.25).WithMultimeterSampleCount(1500);
    }
    return setups;
}

// The 96 tests of a check with the setups, finished on the station.
std::vector<std::unique_ptr<procedure::TVariableTriggerTest>> RunCheck(velmora::network::TKVRTUnitUnderTest& AUnit,
                                                                       const TVariableTrigCheckSetups& ASetups)
{
    // The checker works on the plain pointers. Moving the owning vector out to the caller does not
    // move the tests themselves, so the pointers hold for the checker's whole life.
    std::vector<std::unique_ptr<procedure::TVariableTriggerTest>> owned;
    std::vector<procedure::TVariableTriggerTest*> tests;
    // 24 inputs, two levels and two setups make 96 tests.
    for (int i = 0; i < 96; ++i) {
        owned.push_back(std::make_unique<procedure::TVariableTriggerTest>());
        tests.push_back(owned.back().get());
    }
    // One round each: the rounds' mean is the unit test's to check.
    TVariableTrigChecker checker(AUnit.SystemSerialNumber(), tests, ASetups, 1);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(checker.Initialize());
    checker.PerformCheck();
    // The first check fills tests 0 to 47 and the second, after the change of setup, tests 48 to
    // 95.
    checker.NextSetup();
    checker.PerformCheck();
    return owned;
}

TEST_F(VariableTriggerStation, AdjustmentUndoesHiddenLevelErrorsAndTheCheckPasses)
{
    // The factory's points (the nominal line) leave some inputs' levels beyond the check's limit.
    double worst = 0;
    for (int i = 0; i < 24; ++i) {
        // The nominal line puts 24.5 V at register 76.6 * 24.5 + 166.6 = 2043.3; the station then
        // tells at what voltage the input really switches there.
        const double factoryRaw = 76.6 * 24.5 + 166.6;
        worst = std::max(worst, std::fabs(Counters().LevelVolts(i, factoryRaw) - 24.5));
    }
    // The check's limit at 24.5 V is 0.109 V. At least one input must exceed it, or the check at
    // the end could pass without the adjustment having done a thing.
    EXPECT_GT(worst, 0.06 + 0.002 * 24.5);
    const TVariableTrigCheckSetups checkSetups = QuickCheckSetups();

    std::array<int, 24> operatingLow{};
    // Read before the adjuster starts, since the adjustment moves these registers.
    for (int i = 0; i < 24; ++i)
        operatingLow[std::size_t(i)] = Register(i, "variable_cnt_levellow_rawvalue");
    const TVariableTrigAdjustSetups adjustSetups = QuickAdjustSetups();
    TVariableTrigAdjuster adjuster(FUnit->RTLinux().DeviceInfoTool(), adjustSetups);
    ASSERT_TRUE(adjuster.Initialize());
    // Input 3 counts from zero and three inputs belong to a counter, so it is the first pin of the
    // second counter.
    EXPECT_EQ(adjuster.DiChannelName(3), QStringLiteral("CNT 2/DI 1"));
    // The levels must be saved before the first adjustment overwrites them; RestoreLevels at the
    // end writes these values back.
    adjuster.SaveLevels();
    adjuster.PerformAdjust();
    adjuster.NextSetup();
    adjuster.PerformAdjust();
    // What the comparators really switched at, against the hidden line of each input.
    for (int i : {0, 7, 23}) {
        SCOPED_TRACE(i);
        // The first index is the setup times two plus the level: 0 is the first setup's low
        // register 244, and 3 is the second setup's high register 3584.
        EXPECT_NEAR(adjuster.CalculatedVoltage(0, i), Counters().LevelVolts(i, 244), 0.003);
        // The tolerance is wider than for the first setup because the larger sine is steeper at
        // its level: in 4 ms it moves by about 10 mV here, against about 1 mV there.
        EXPECT_NEAR(adjuster.CalculatedVoltage(3, i), Counters().LevelVolts(i, 3584), 0.02);
    }
    // Raw points need the results of both setups, so they are written after the second adjustment.
    adjuster.WriteRawPointsToDevice();
    adjuster.WriteReferencePointsToDevice();
    adjuster.RestoreLevels();
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        // Points are whole registers, so the tolerance allows about one register, some 13 mV, for
        // rounding and measurement.
        EXPECT_NEAR(Register(i, "variable_cnt_levellow_rawpoint1"), Counters().RawOfVolts(i, 1), 1.01);
        EXPECT_NEAR(Register(i, "variable_cnt_levelhigh_rawpoint2"), Counters().RawOfVolts(i, 45), 1.01);
        EXPECT_EQ(Register(i, "variable_cnt_levellow_rawvalue"), operatingLow[std::size_t(i)]) << "back at work";
    }
    // The device stores the reference points in millivolts: 45 V is 45000.
    EXPECT_EQ(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint2")), "45000");

    // The check measures the device just adjusted, so its pass shows that the written points
    // correct the errors found at the start.
    const auto tests = RunCheck(*FUnit, checkSetups);
    for (const auto& test : tests) {
        SCOPED_TRACE(test->XMLName().toStdString());
        EXPECT_EQ(test->TestResult(), procedure::trPass)
            << test->TriggerAt << " for " << test->SetTrigger << " limit " << test->Limit();
        // The comparison with zero alone would let infinity through, hence the separate test for a
        // finite value.
        EXPECT_TRUE(std::isfinite(test->Uncertainty()) && test->Uncertainty() > 0) << test->Uncertainty();
    }
    EXPECT_EQ(tests[0]->XMLName(), QStringLiteral("CNT1.DI1.Low"));
    EXPECT_EQ(tests[24]->XMLName(), QStringLiteral("CNT1.DI1.High"));
    // Within a setup the low levels of all 24 inputs come before the high ones: 95 = 48 + 24 + 23
    // is the second setup's high level of input 23, the third pin of counter 8.
    EXPECT_EQ(tests[95]->XMLName(), QStringLiteral("CNT8.DI3.High"));
}

TEST_F(VariableTriggerStation, KnobsMakeTheSynchronisationFail)
{
    TOrbenVovVariableTriggerTestModule module(FUnit.get());
    module.PrepareModule(procedure::csAdjustment);
    TVariableTrigAdjuster adjuster(FUnit->RTLinux().DeviceInfoTool(), module.AdjustSetups());
    ASSERT_TRUE(adjuster.Initialize());
    // The run without a fault comes first, so that the errors below can be put down to the knobs.
    EXPECT_EQ(SyncFailure(adjuster), QStringLiteral("(synchronised)"));

    Counters().SetNoise(8);
    EXPECT_TRUE(SyncFailure(adjuster).startsWith(QStringLiteral("Signal noise detected: Gap ")));
    // Turned back before the next knob, so that one fault acts at a time and its own message is
    // the one seen.
    Counters().SetNoise(0);

    Counters().SetSlowReadings(700, 600);
    // The gap is the 600 ms of the knob plus the usual 4 ms of a reading.
    EXPECT_EQ(SyncFailure(adjuster),
              QStringLiteral("Multimeter sampling jitter detected. Gap of 604.00 exceeds the 500 limit."));
    Counters().SetSlowReadings(0, 0);

    // From the next start of the square wave on, the multimeter never sees it: three attempts of
    // 1000 readings each, then the error.
    Counters().SetSilentSyncFrom(1);
    // The counter runs on through the whole test, so the attempts are measured as a difference.
    const std::int64_t readings = Counters().Readings();
    EXPECT_EQ(SyncFailure(adjuster), QStringLiteral("Sync error: No multimeter edge could be paired with a MarokinX "
                                                    "edge - check your DuvEzi config"));
    EXPECT_EQ(Counters().Readings() - readings, 3000);
}

TEST_F(VariableTriggerStation, AWriteTheDeviceRefusesEndsTheRunWithItsError)
{
    TOrbenVovVariableTriggerTestModule module(FUnit.get());
    module.PrepareModule(procedure::csAdjustment);
    TVariableTrigAdjuster adjuster(FUnit->RTLinux().DeviceInfoTool(), module.AdjustSetups());
    // The levels have to be saved while the device still answers, so that RestoreLevels further
    // down has values to write.
    adjuster.SaveLevels();
    Device().SetRefuseSessions(true);
    // Refusing new sessions is not enough: the unit is already connected, and its open session
    // would go on taking writes.
    FStation->NetworkDevice()->Server()->DropSessions();
    const auto message = [](const std::function<void()>& AStep) {
        try {
            AStep();
        } catch (const core::Exception& e) {
            return e.Message();
        }
        return QStringLiteral("(no exception)");
    };
    // Input 0 is the first one written, so the error shows that the run stops at the first refusal
    // instead of trying the other inputs.
    EXPECT_EQ(message([&] { adjuster.DisableTriggering(); }),
              QStringLiteral("Device adjustment failed: the trigger levels of input 0 could not be set"));
    EXPECT_EQ(message([&] { adjuster.WriteReferencePointsToDevice(); }),
              QStringLiteral("Device adjustment failed: reference point 1 was refused"));
    // The restore that follows every run reports its own failure in the log only.
    EXPECT_EQ(message([&] { adjuster.RestoreLevels(); }), QStringLiteral("(no exception)"));
    // Sessions are allowed again before the fixture's teardown runs.
    Device().SetRefuseSessions(false);
}

TEST_F(VariableTriggerStation, NonNumericReadingsAreReadAgainAHundredTimesInARowAtMost)
{
    TOrbenVovVariableTriggerTestModule module(FUnit.get());
    module.PrepareModule(procedure::csAdjustment);
    TVariableTrigAdjuster adjuster(FUnit->RTLinux().DeviceInfoTool(), module.AdjustSetups());
    ASSERT_TRUE(adjuster.Initialize());
    // Puts the square wave on the input, so the readings below have a known signal to be compared
    // with.
    adjuster.StartSynchronisation(1.3);
    platform::station::TSimulatedAgilentMultimeter& meter = FStation->Station().Multimeter();

    // Exactly the permitted number in a row: 100 spoilt readings and the 20 asked for make 120.
    meter.SetGarbledReadings(100);
    std::int64_t readings = Counters().Readings();
    const std::vector<TTimeStampedData> samples = adjuster.AcquireMultimeterSamples(20);
    EXPECT_EQ(Counters().Readings() - readings, 120) << "every spoilt reading is asked again";
    ASSERT_EQ(samples.size(), 20u);
    // A spoilt reading must not get in as a number; 6.01 leaves 10 mV above the peak of the wave.
    for (const TTimeStampedData& sample : samples)
        EXPECT_TRUE(std::isfinite(sample.Value) && std::fabs(sample.Value) < 6.01) << "the 6 V square wave: " << sample.Value;

    // One more than permitted. The error comes before a single good sample, so the count stops at
    // 101 and not at 121.
    meter.SetGarbledReadings(101);
    readings = Counters().Readings();
    QString message = QStringLiteral("(no exception)");
    try {
        adjuster.AcquireMultimeterSamples(20);
    } catch (const core::Exception& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, QStringLiteral("The multimeter gives no numeric readings."));
    EXPECT_EQ(Counters().Readings() - readings, 101) << "the run ends at the 101st in a row";
    // The failed acquisition does not end the measurement by itself here, so it is stopped
    // explicitly.
    adjuster.StopMeasurement();
}


TEST_F(VariableTriggerStation, SecondSetupThatCannotSynchroniseWritesNothingAndRestoresTheLevels)
{
    TOrbenVovVariableTriggerTestModule module(FUnit.get());
    module.PrepareModule(procedure::csAdjustment);
    // The plan has one test for each of the two setups, which lets the results below tell how far
    // the run got.
    ASSERT_EQ(module.Tests().size(), 2u);
    std::array<std::pair<int, int>, 24> operating{};
    std::array<int, 24> points{};
    for (int i = 0; i < 24; ++i) {
        operating[std::size_t(i)] = {Register(i, "variable_cnt_levellow_rawvalue"), Register(i, "variable_cnt_levelhigh_rawvalue")};
        // The factory's raw point is kept for comparison: the first setup is measured
        // successfully, yet its result must not reach the device.
        points[std::size_t(i)] = Register(i, "variable_cnt_levelhigh_rawpoint1");
    }
    // Reference points of an earlier adjustment, which a run that fails must keep.
    Device().SetToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint1"), "1500");
    Device().SetToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint2"), "40000");
    // The first setup's square wave reaches the multimeter, the second's does not.
    Counters().SetSilentSyncFrom(Counters().SquareStarts() + 2);
    // The engine's step: the module's first waiting test is current, its perform routine runs
    // the whole adjustment.
    ASSERT_TRUE(module.FindCurrentTest(*module.Tests()[0], 0));
    module.PrepareCurrentTest();
    // A plain try block, since the message has to be compared too; a run without an exception is
    // reported as a failure by hand.
    try {
        module.PerformCurrentTest();
        ADD_FAILURE() << "the run went through";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Sync error: No multimeter edge could be paired with a MarokinX edge - "
                                              "check your DuvEzi config"));
    }
    // The first setup was measured to its end and keeps its pass, while the second never got a
    // result. A pass here does not mean that points were written.
    EXPECT_EQ(module.Tests()[0]->TestResult(), procedure::trPass);
    EXPECT_EQ(module.Tests()[1]->TestResult(), procedure::trNone);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        // The operating levels are back although the run ended with an exception, so the restore
        // must happen on the error path too.
        EXPECT_EQ(Register(i, "variable_cnt_levellow_rawvalue"), operating[std::size_t(i)].first);
        EXPECT_EQ(Register(i, "variable_cnt_levelhigh_rawvalue"), operating[std::size_t(i)].second);
        EXPECT_EQ(Register(i, "variable_cnt_levelhigh_rawpoint1"), points[std::size_t(i)]) << "no point written";
    }
    EXPECT_EQ(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint1")), "1500");
    EXPECT_EQ(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint2")), "40000");
    // The date would mark the device as adjusted, so a failed run must leave it empty.
    EXPECT_TRUE(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_adjustmentdate")).isEmpty());
}

TEST_F(VariableTriggerStation, PlansHeaderAndAMultimeterWithoutRawReadings)
{
    TOrbenVovVariableTriggerTestModule module(FUnit.get());
    module.SetModuleName(QStringLiteral("VOV-8xCNT"));
    module.PrepareModule(procedure::csCheck);
    ASSERT_EQ(module.Tests().size(), 96u);
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.0"));

    // The header is written into a fresh document and read back node by node, which checks the
    // node names as well as their texts.
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    xml.SetWriteDefault(true);
    core::TVzNode* node = xml.CreateNode(xml.StartNode(), QStringLiteral("Module"), true);
    module.WriteXMLModuleHeader(xml, node);
    const auto text = [&](const char* AName) { return xml.GetNodeText(xml.FindNode(node, QLatin1String(AName))); };
    // The module's serial number is the device's own with IP in front, while SystemSN carries the
    // unit's number as it is.
    EXPECT_EQ(text("SN"), QStringLiteral("IP") + Device().Model().SerialNumber);
    EXPECT_EQ(text("SystemSN"), FUnit->SystemSerialNumber());
    EXPECT_EQ(text("ModuleID"), QStringLiteral("VOV-8xCNT"));
    EXPECT_EQ(text("HWVersion"), QStringLiteral("2.1.0.0"));
    EXPECT_EQ(text("LastCalibrationDate"), QStringLiteral("15.03.2024")) << "never checked: the board's stored date";

    // The factory puts the module after the motherboard of a unit that reports variable triggers.
    TKVRTTestDeviceFactory factory;
    ASSERT_TRUE(factory.AttachUnitUnderTest(FUnit.get()));
    std::unique_ptr<procedure::TTestDevice> device = factory.CreateTestDevice(FUnit.get());
    // Creating and building are called separately here, so that the state returned by the build
    // can be checked.
    ASSERT_EQ(factory.BuildModules(*device), procedure::dbsValid);
    // Fatal, because the next line takes the module at index 1.
    ASSERT_GE(device->Modules().size(), 2u);
    const procedure::TDeviceModule& triggers = *device->Modules()[1];
    EXPECT_NE(dynamic_cast<const TOrbenVovVariableTriggerTestModule*>(&triggers), nullptr);
    EXPECT_EQ(triggers.ShortIdx(), QStringLiteral("VTC"));
    EXPECT_EQ(triggers.LongIdx(), QStringLiteral("Variable triggers"));
    EXPECT_EQ(triggers.ModuleName(), QStringLiteral("VOV-8xCNT"));

    // The new multimeter type takes effect with ApplySettings, so modules prepared before this
    // point are not affected.
    FDevices.MultimeterProps().SetMultimeterType(instruments::mtAgilent34401A);
    FDevices.ApplySettings();
    for (const procedure::TCalibrationStep step : {procedure::csAdjustment, procedure::csCheck}) {
        TOrbenVovVariableTriggerTestModule plain(FUnit.get());
        plain.PrepareModule(step);
        // Such a multimeter leads to an empty plan in both steps, not to an exception.
        EXPECT_TRUE(plain.Tests().empty()) << "a multimeter without raw readings";
    }
}

} // namespace
} // namespace velmora::families::network::networktests
