// The routines of the DAQ-application module that measure or drive one analog channel without a
// filter, excitation or charge path: the analog output, the ratiometric supply, the input type,
// the current through the internal shunt, the current-clamp indication and the TEDS read-back.
// Wrapper and instrument exceptions are not caught: they end the run.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

namespace velmora::procedure {

namespace {

// at() raises std::out_of_range for an index outside the module's channels; a negative one becomes
// a very large unsigned number and raises as well. The reference is to the module's own channel,
// so it must not outlive the module.
const TModuleChannel& MarokinAIChannelOf(const TDeviceModule& AModule, const TSingleTest& ATest)
{
    return *AModule.ModuleChannels().at(static_cast<std::size_t>(ATest.ModuleChIndex()));
}

// Releases the DAQ channel list also when a step raises.
class TMarokinAIChannelListGuard {
public:
    // Holds only a reference, so the list has to outlive the guard.
    explicit TMarokinAIChannelListGuard(daq::TChannelListHelper& AList) : FList(AList) { FList.Acquire(); }
    ~TMarokinAIChannelListGuard() { FList.Release(); }
    // A copy would release the list a second time.
    TMarokinAIChannelListGuard(const TMarokinAIChannelListGuard&) = delete;
    TMarokinAIChannelListGuard& operator=(const TMarokinAIChannelListGuard&) = delete;

private:
    daq::TChannelListHelper& FList;
};

// The channel group of the analog outputs in the application's channel list.
constexpr std::int32_t MarokinAIOutputChannelGroup = 17;

} // namespace

// Runs all points of the test in one call: the application sets each output value, the multimeter
// reads it back through the test board, and the test judges the reading. A current test of another
// kind raises std::bad_cast at the cast.
bool TMarokinTestModule::PerformAOTest()
{
    auto& test = dynamic_cast<TAOTest&>(*CurrentTest());
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    const TModuleChannel& channel = MarokinAIChannelOf(*this, test);

    // The application is in setup mode while the board, sample rate and channel list are changed,
    // and enters measure mode only once the output channel is ready.
    marokin.ChSetupMode();
    board.SetMode(test.TestBoardMode);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    marokin.SampleRate(test.Samplerate);
    {
        daq::TChannelListHelper& list = marokin.Channels();
        // The guard's block covers everything that uses the list, including setting the output
        // back to 0, so the list is released only after the board channel is disconnected.
        TMarokinAIChannelListGuard guard(list);
        // The list is filled for this module's serial number and the output group before the
        // channel is taken from it by its module index.
        list.Fill(SerialNumber(), MarokinAIOutputChannelGroup);
        list.ClearDOChannels();
        const platform::daqapp::IChannelPtr output = list.GetChannel(test.ModuleChIndex());
        list.EnableAOChannel(output, false);
        marokin.MeasureMode();
        instruments::TMultimeter& multimeter = *devices.Multimeter();
        const std::vector<TASingleMeasurement>& points = test.MeasGroup().SingleMeasurements;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The output takes a float, so the value set carries about seven significant digits;
            // 0.1 goes out as roughly 0.1000000015.
            list.SetChannelValue(output, static_cast<float>(points[i].Reference));
            // Half a second between setting and reading, so a test of 10 points waits at least 5 s
            // here.
            core::SleepMs(500);
            const double value = multimeter.GetDCValue();
            // Belongs to the reading just taken, so it has to be fetched before the next one.
            const double uncertainty = multimeter.LastUncertainty();
            test.FinishAOTest(static_cast<std::int32_t>(i), value, uncertainty);
        }
        // The output goes to 0 while the application is still measuring and the channel still
        // connected; only then follow setup mode and the disconnection.
        list.SetChannelValue(output, 0);
        marokin.ChSetupMode();
        board.DisableChannel(channel.TestBoardChIdx());
        board.Apply();
    }
    return true;
}

// The application only goes into setup mode here. The value comes from the multimeter, which reads
// the supply through the board's excitation-voltage mode, as a single reading after 1.5 s.
bool TMarokinTestModule::PerformRatiometricSupplyTest()
{
    auto& test = dynamic_cast<TRatiometricSupplyTest&>(*CurrentTest());
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TMultimeter& multimeter = *devices.Multimeter();
    devices.Marokin().ChSetupMode();
    board.SetMode(instruments::tbmExcVoltage);
    board.EnableChannel(MarokinAIChannelOf(*this, test).TestBoardChIdx());
    board.Apply();
    core::SleepMs(1500);
    const double value = multimeter.GetDCValue();
    // Set before the test is finished, because FinishAbsRelTest receives only the value.
    test.SetUncertainty(multimeter.LastUncertainty());
    test.FinishAbsRelTest(value);
    board.Reset();
    return true;
}

// Measures the input resistance of the channel with the multimeter, first in the differential
// setting (input type 0) and then, when the test asks for it, single-ended (input type 1). One
// verdict covers both.
bool TMarokinTestModule::PerformInputTypeTest()
{
    auto& test = dynamic_cast<TInputTypeTest&>(*CurrentTest());
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TMultimeter& multimeter = *devices.Multimeter();
    const TModuleChannel& channel = MarokinAIChannelOf(*this, test);
    const std::int32_t ch = channel.MarokinChIdx();

    marokin.ChSetupMode();
    marokin.SetRange(ch, test.RangeIdx, false);
    board.SetMode(instruments::tbmInputType);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    marokin.SetInputType(ch, 0);
    // The new input type is followed by an amplifier update and a second of waiting before the
    // resistance is read; the single-ended part repeats the same sequence.
    marokin.UpdateAmplifier(ch);
    core::SleepMs(1000);
    test.DiffResistance = multimeter.GetResistance();
    if (test.CheckSingleEnded) {
        marokin.SetInputType(ch, 1);
        marokin.UpdateAmplifier(ch);
        core::SleepMs(1000);
        test.SingleEndedResistance = multimeter.GetResistance();
    }
    // The meter is left on its voltage function; the reading itself is not used.
    (void)multimeter.GetDCValue();
    test.FinishTest(test.SingleEndedPass() && test.DifferentialPass());
    return true;
}

// Configures the amplifiers of all the module's tests before the first point. The settings are
// left alone at later steps, so nothing between the steps may change them.
void TMarokinTestModule::PrepareInternalShuntCurrentTest()
{
    if (CurrentTestStep() != 0)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TSRRangeTest&>(*single);
        const std::int32_t ch = MarokinAIChannelOf(*this, test).MarokinChIdx();
        // A setting is sent only when the test defines it; otherwise the channel keeps the one it
        // has.
        if (test.HasMeasurementType())
            marokin.SetMeasurementMode(ch, test.MeasurementTypeIndex());
        if (test.HasInputType())
            marokin.SetInputType(ch, test.InputTypeIndex());
        if (test.HasRangeIndex())
            marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
        if (test.HasHPFilter())
            marokin.SetHPFilter(ch, test.HPFilterIndex());
        if (test.HasLPFilter())
            marokin.SetLPFilter(ch, test.LPFilterIndex());
        marokin.UpdateAmplifier(ch);
        // The range is sent again after the first update and gets an update of its own, so it is
        // the last setting the channel receives, after mode, input type and filters.
        if (test.HasRangeIndex()) {
            marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
            marokin.UpdateAmplifier(ch);
        }
    }
}

// One call measures one point, the current step, for each test of the module in turn. The channels
// share one calibrator, so each is connected, measured and disconnected before the next. The
// result is true once a test's group reports that it is finished.
bool TMarokinTestModule::PerformInternalShuntCurrentTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    const std::int32_t step = CurrentTestStep();
    bool finished = false;
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TAnalogMeasurementGroupTest&>(*single);
        const TModuleChannel& channel = MarokinAIChannelOf(*this, test);
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(200);
        // The calibrator drives current only while the channel is connected: operate comes after
        // the board has switched and its 200 ms have passed, standby before the board disconnects.
        // Swapping these would switch the board under current.
        calibrator.EnterOperateMode();
        const std::int32_t waitTime = test.GetWaitTime();
        core::SleepMs(waitTime);
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        // The averaging window is 80 percent of the wait, converted from milliseconds to seconds:
        // a wait of 5000 ms gives 4 s. It is therefore shorter than the time the source has been
        // on.
        marokin.GetMeanValueAndTypeAUncert(channel.MarokinChIdx(), waitTime * 0.8 / 1000, mean, typeA, samples);
        calibrator.EnterStandbyMode();
        board.DisableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(200);

        TAnalogMeasGroup& group = test.MeasGroup();
        // A group with fewer points than the current step gets nothing stored, although its
        // channel has been measured like the others.
        if (step < group.NumOfMeasurements()) {
            TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
            // With the improved calculation the source's uncertainty is computed from the point's
            // nominal value divided by 1000, so 20 goes in as 0.02. Otherwise the calibrator's own
            // last figure is used.
            const double sourceUncertainty =
                core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                    ? instruments::TFactoryUncertaintyHelper::CalcSigGenDCCurrentUncert(point.Reference / 1000)
                    : calibrator.LastUncertainty();
            // The scatter, the sample count and the source's uncertainty have to be in place
            // before FinishMeasurement, since the group computes the total during that call.
            point.TypeAUncertainty = typeA;
            point.SamplesCount = samples;
            test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(sourceUncertainty);
            // A negative uncertainty lets the group compute it.
            test.FinishMeasurement(step, mean, -1);
        }
        if (group.GroupFinished())
            finished = true;
    }
    return finished;
}

// Puts the channels back to the default measurement mode after the last point. The earlier steps
// return without touching the amplifiers, which the next point still needs as they were prepared.
void TMarokinTestModule::FinishInternalShuntCurrentTest()
{
    if (ModuleTests().empty())
        return;
    const auto& first = dynamic_cast<const TAnalogMeasurementGroupTest&>(*ModuleTests().front());
    // The first test's group sets the length for the whole module: with 5 points, steps 0 to 3
    // return here and step 4 goes on.
    if (CurrentTestStep() < first.MeasGroup().NumOfMeasurements() - 1)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    marokin.ChSetupMode();
    for (TSingleTest* single : ModuleTests()) {
        const auto& test = dynamic_cast<const TAnalogMeasurementGroupTest&>(*single);
        // A test whose group is not finished keeps its measurement mode.
        if (!test.MeasGroup().GroupFinished())
            continue;
        const std::int32_t ch = MarokinAIChannelOf(*this, test).MarokinChIdx();
        marokin.SetMeasurementMode(ch, GetDefaultMeasurementMode());
        marokin.UpdateAmplifier(ch);
    }
}

// Checks for each test that the channel's status follows the board's switching: it is read once
// with the board channel enabled and once with it disabled. The two waits of 2000 ms make at least
// 4 s per test.
bool TMarokinTestModule::PerformCurrentClampIndicationTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TCurrentClampIndicationTest&>(*single);
        const TModuleChannel& channel = MarokinAIChannelOf(*this, test);
        const std::int32_t ch = channel.MarokinChIdx();
        marokin.SetExcitationType(ch, TExcitationVoltageTest::ExcitationTypeToName(test.ExcitationType));
        marokin.SetExcitation(ch, test.Excitation, QStringLiteral("V"));
        marokin.UpdateAmplifier(ch);
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(2000);
        const bool closed = marokin.GetNOLVOStatus(ch);
        board.DisableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(2000);
        const bool open = marokin.GetNOLVOStatus(ch);
        // The excitation is taken back to 0 before the test is finished, so no channel keeps it
        // while the next one is tested.
        marokin.SetExcitation(ch, 0, QStringLiteral("V"));
        marokin.UpdateAmplifier(ch);
        // Both arguments are true in the good case: the status is reported while the channel is
        // enabled and gone once it is disabled. A status stuck at either value makes one of them
        // false.
        test.FinishCurrentClampIndicationTest(closed, !open);
    }
    return true;
}

// Reads the TEDS data of each TEDS test's channel through the board and compares it with the
// calibration pattern. The fixed waits add up to 500 ms per test, plus the test's additional wait.
bool TMarokinTestModule::PerformTEDSTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    for (TSingleTest* single : ModuleTests()) {
        // A pointer cast, so tests of other kinds in the module are passed over instead of
        // raising.
        auto* test = dynamic_cast<TTEDSTest*>(single);
        if (test == nullptr)
            continue;
        const TModuleChannel& channel = MarokinAIChannelOf(*this, *test);
        const std::int32_t ch = channel.MarokinChIdx();
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(100);
        // The channel is connected first and then switched to the test's own mode; the read has to
        // wait for both.
        marokin.SetMeasurementMode(ch, test->MeasurementMode);
        marokin.UpdateAmplifier(ch);
        core::SleepMs(100);
        if (test->AdditionalWaitTime > 0)
            core::SleepMs(test->AdditionalWaitTime);
        // Latin-1 turns each byte into exactly one character, so the comparison below is byte for
        // byte and a single deviating byte, or a different length, fails the test.
        const QString teds = QString::fromLatin1(marokin.ReadTeds(ch));
        test->FinishTest(teds == instruments::TTestBoardConsts::GetTedsCalibrationPattern());
        core::SleepMs(100);
        // The module's TEDS measurement mode is set while the channel is still connected. The
        // verdict has been stored by then, so these steps cannot change it.
        marokin.SetMeasurementMode(ch, GetTEDSMeasurementMode());
        marokin.UpdateAmplifier(ch);
        core::SleepMs(100);
        board.DisableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(100);
    }
    return true;
}

} // namespace velmora::procedure
