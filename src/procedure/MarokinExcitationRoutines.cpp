// The excitation, IEPE and bridge routines of the DAQ-application module: the amplifier is set
// through the DAQ wrapper, the stimulus and the reference come from the test board, the
// calibrator and the multimeter. Waits go through the program's clock.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/runtime/Exception.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::procedure {

namespace {

// The module channel a test measures on; a test beyond the module's channels ends the run.
const TModuleChannel& ExcitationRoutineChannel(const TDeviceModule::TChannelList& AChannels, const TSingleTest& ATest)
{
    const std::int32_t index = ATest.ModuleChIndex();
    // Both ends are checked before the index is used: a negative value would turn into a huge one
    // in the cast below.
    if (index < 0 || index >= static_cast<std::int32_t>(AChannels.size()))
        throw core::Exception(QStringLiteral("Test %1 has no module channel %2").arg(ATest.XMLName()).arg(index));
    return *AChannels[static_cast<std::size_t>(index)];
}

daq::TMarokin& ExcitationRoutineDaq() { return instruments::StandardExternalDevices().Marokin(); }

// Throws when no board is configured, so the routines can use the reference without a null check.
// Most fetch it before changing any setting, so a missing board stops them early.
instruments::TDuvEziTestBoard& ExcitationRoutineBoard()
{
    instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
    if (board == nullptr)
        throw core::Exception(QStringLiteral("No test board"));
    return *board;
}

// The multimeter can be absent, like the board. PerformBridgeTest asks for it only when a voltage
// is to be measured, so its other parts can run without one.
instruments::TMultimeter& ExcitationRoutineMultimeter()
{
    instruments::TMultimeter* multimeter = instruments::StandardExternalDevices().Multimeter();
    if (multimeter == nullptr)
        throw core::Exception(QStringLiteral("No multimeter"));
    return *multimeter;
}

// Casts the module's current test to the type a routine works on. A null test fails the cast as
// well and throws. AKind is used only in the message and need not match T: the AC excitation check
// passes its own name but works on a TExcitationVoltageTest.
template <class T>
T& ExcitationRoutineCurrentTest(TSingleTest* ATest, const char* AKind)
{
    auto* test = dynamic_cast<T*>(ATest);
    if (test == nullptr)
        throw core::Exception(QStringLiteral("The current test is not a %1").arg(QLatin1String(AKind)));
    return *test;
}

// The averaging window of a multimeter-referenced excitation test in ms: twenty sample periods,
// kept within 0.5 to 10 s.
std::int32_t ExcitationVoltageWindowMs(double ASamplerate)
{
    // Written as a negated comparison so that NaN is caught together with zero and negative rates;
    // they get the longest window.
    if (!(ASamplerate > 0))
        return 10000;
    // Twenty periods in ms are 20 * 1000 / rate. At 10 Hz that is 2000 ms; 100 Hz gives 200 and is
    // raised to 500; 1 Hz gives 20000 and is cut to 10000.
    const double window = std::round(20000.0 / ASamplerate);
    return static_cast<std::int32_t>(std::clamp(window, 500.0, 10000.0));
}

// The voltage across the 0.13 ohm lead in series with the bridge (2R in parallel with 2000 ohm)
// that the multimeter does not see.
double ExcitationLeadDrop(double AVoltage, double AResistance)
{
    // The current through the whole path times 0.13 ohm. For 10 V and R = 1000 ohm, 2R in parallel
    // with 2000 ohm is 1000 ohm, so the drop is 10 / 1000.13 * 0.13, about 1.3 mV.
    return AVoltage / (AResistance * 4000 / (2 * AResistance + 2000) + 0.13) * 0.13;
}

// A mean for readings where type A uncertainty and sample count are not needed, such as the
// partial readings of the bridge test.
double ExcitationRoutineMean(daq::TMarokin& ADaq, std::int32_t AChannel, double ASeconds)
{
    double mean = NAN;
    double typeA = NAN;
    std::int32_t count = 0;
    ADaq.GetMeanValueAndTypeAUncert(AChannel, ASeconds, mean, typeA, count);
    return mean;
}

} // namespace

// Connects the tested channel to the board and sets the excitation of the whole module, since the
// neighbours have to be in a known state too. The amplifiers are changed in setup mode; only a
// test with a multimeter reference goes on to measure mode, because only then is the module's own
// reading averaged. The routine ends with a settling wait, so PerformExcitationVoltageTest can
// read at once.
void TMarokinTestModule::PrepareExcitationVoltageTest()
{
    auto& test = ExcitationRoutineCurrentTest<TExcitationVoltageTest>(FCurrentTest, "TExcitationVoltageTest");
    const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, test);
    const std::int32_t ch = channel.MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();

    daq.ChSetupMode();
    board.SetMode(test.TestBoardMode);
    // With a multimeter reference the load stays off here; PerformExcitationVoltageTest switches
    // it in after the multimeter has been read.
    if (test.NeedsLoad() && !test.HasMultimeterReference)
        board.EnableLoad(true);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();

    // The internal check later reads the bridge voltage, so the channel is set up as a bridge,
    // with range and bridge type index 0, instead of by measurement mode alone.
    if (test.InternalCheckEnabled)
        daq.SetBridge(ch, test.MeasurementIdx, 0, 0);
    else
        daq.SetMeasurementMode(ch, test.MeasurementIdx);
    if (test.InputTypeIndex >= 0)
        daq.SetInputType(ch, test.InputTypeIndex);
    daq.UpdateAmplifier(ch);

    // A type other than the default goes to every channel of the module, not just the tested one.
    // The same holds for the sense setting below.
    if (test.ExcitationType != etDefault) {
        const QString type = TExcitationVoltageTest::ExcitationTypeToName(test.ExcitationType);
        for (const auto& other : FModuleChannels) {
            daq.SetExcitationType(other->MarokinChIdx(), type);
            daq.UpdateAmplifier(other->MarokinChIdx());
        }
    }
    if (test.ExcitationSense != esDefault) {
        const QString sense = TExcitationVoltageTest::ExcitationSenseToName(test.ExcitationSense);
        for (const auto& other : FModuleChannels) {
            daq.SetExcitationSense(other->MarokinChIdx(), sense);
            daq.UpdateAmplifier(other->MarokinChIdx());
        }
    }
    // The other channels keep a defined excitation: a bipolar supply is not switched off.
    for (const auto& other : FModuleChannels) {
        const std::int32_t otherCh = other->MarokinChIdx();
        // The channel reference came out of this same list, so comparing addresses finds the
        // tested channel. It gets the reference voltage, the others 2 V for a bipolar supply and 0
        // V otherwise.
        if (other.get() == &channel) {
            daq.SetExcitation(otherCh, test.Reference, QStringLiteral("V"));
        } else {
            if (test.HasMeasurementTypeIndex)
                daq.SetMeasurementMode(otherCh, test.MeasurementIdx);
            daq.SetExcitation(otherCh, test.ExcitationType == etBipolar ? 2.0 : 0.0, QStringLiteral("V"));
        }
        daq.UpdateAmplifier(otherCh);
    }

    // Replaces the voltage set in the loop above: Reference is only filled in by the multimeter
    // reading later, so the excitation comes from Range. The sample rate set here also decides the
    // averaging window in PerformExcitationVoltageTest.
    if (test.HasMultimeterReference) {
        daq.SampleRate(test.Samplerate);
        daq.SetExcitation(ch, test.Range, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        daq.MeasureMode();
    }
    core::SleepMs(1500);
}

// Has two ways to a result. Normally the multimeter reading is the value and the test's Reference
// the target; with a multimeter reference the reading becomes the target and the module's own mean
// is the value. Either way the excitation is off and the channel disconnected before the test is
// finished.
bool TMarokinTestModule::PerformExcitationVoltageTest()
{
    auto& test = ExcitationRoutineCurrentTest<TExcitationVoltageTest>(FCurrentTest, "TExcitationVoltageTest");
    const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, test);
    const std::int32_t ch = channel.MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();
    instruments::TMultimeter& multimeter = ExcitationRoutineMultimeter();

    if (test.AdditionalWaitTime > 0)
        core::SleepMs(test.AdditionalWaitTime);
    double value = multimeter.GetDCValue();
    // This holds for the plain multimeter test. With a multimeter reference it is replaced below
    // by the combined uncertainty.
    test.SetUncertainty(multimeter.LastUncertainty());

    if (test.HasMultimeterReference) {
        if (test.NeedsLoad()) {
            board.EnableLoad(true);
            board.Apply();
        }
        // The multimeter is the reference; the module's own reading is judged against it.
        test.Reference = value;
        const std::int32_t window = ExcitationVoltageWindowMs(test.Samplerate);
        double mean = NAN;
        double typeA = NAN;
        std::int32_t count = 0;
        // Averages over 80 percent of the window, in seconds: a window of 2000 ms gives 1.6 s.
        daq.GetMeanValueAndTypeAUncert(ch, window * 0.8 / 1000, mean, typeA, count);
        value = mean;
        // The calculated multimeter uncertainty needs the range in use and the reference voltage,
        // so Reference must be set before this point.
        const double source = core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                                  ? instruments::TFactoryUncertaintyHelper::CalcDMMDCVoltageUncert(multimeter.Range(),
                                                                                                 test.Reference)
                                  : multimeter.LastUncertainty();
        test.SetTypeAUncertainty(typeA);
        test.SetSamplesCount(count);
        test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(source);
        // Comes last, after type A value, sample count and device uncertainty have been stored for
        // the calculation.
        test.SetUncertainty(test.CalculateUncertainty());
    }
    // Has to be read while the excitation is still on; the lines below switch it off.
    if (test.InternalCheckEnabled)
        test.FinishInternalCheck(daq.GetBridgeVoltage(ch));

    daq.SetExcitation(ch, 0, QStringLiteral("V"));
    daq.UpdateAmplifier(ch);
    board.DisableChannel(channel.TestBoardChIdx());
    board.Apply();

    test.FinishAbsRelTest(value);
    return true;
}

// Starts the warm-up current on the channels that ask for one, ahead of the measurement. Tests
// without warm-up are not touched.
void TMarokinTestModule::PrepareExcitationCurrentTest()
{
    daq::TMarokin& daq = ExcitationRoutineDaq();
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TExcitationCurrentTest*>(single);
        if (test == nullptr || !test->HasWarmUp())
            continue;
        const std::int32_t ch = ExcitationRoutineChannel(FModuleChannels, *test).MarokinChIdx();
        if (test->InputTypeIndex >= 0)
            daq.SetInputType(ch, test->InputTypeIndex);
        // The channel first gets 1 V and 200 ms, and only then the current in mA.
        // PerformExcitationCurrentTest uses the same sequence.
        daq.SetExcitation(ch, 1, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        core::SleepMs(200);
        daq.SetExcitation(ch, test->WarmUpCurrent, QStringLiteral("mA"));
        daq.UpdateAmplifier(ch);
    }
}

// Measures the excitation current channel by channel. Each test starts and ends at 0 V, so the
// board is switched without excitation and a finished channel does not go on driving current while
// the next is measured.
bool TMarokinTestModule::PerformExcitationCurrentTest()
{
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();
    bool result = false;
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TExcitationCurrentTest*>(single);
        if (test == nullptr)
            continue;
        const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, *test);
        const std::int32_t ch = channel.MarokinChIdx();
        if (test->InputTypeIndex >= 0)
            daq.SetInputType(ch, test->InputTypeIndex);
        daq.SetExcitation(ch, 0, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        core::SleepMs(200);

        // The calibrator path is taken only when the devices offer it and the test asks for the
        // resistance mode. If either is missing, the ordinary current mode of the board is used.
        const bool calibratorCurrent =
            instruments::StandardExternalDevices().HasFlukeCurrentMode() && test->EnableResistanceMode;
        board.SetMode(calibratorCurrent ? instruments::tbmExcFlukeCurrent : instruments::tbmExcCurrent);
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();

        daq.SetExcitation(ch, 1, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        core::SleepMs(200);
        daq.SetExcitation(ch, test->Reference, QStringLiteral("mA"));
        daq.UpdateAmplifier(ch);
        // The settling time after the current is set comes from the test, unlike the fixed 200 ms
        // waits before it.
        core::SleepMs(test->WaitTime);

        double uncertainty = 0;
        // The reference goes along as the expected current, and the uncertainty comes back through
        // the third argument.
        const double value =
            MeasureExcitationCurrent(test->EnableResistanceMode, test->Reference, uncertainty, test->UseAutoRange);
        test->FinishAbsRelTest(value);
        test->SetUncertainty(uncertainty);

        daq.SetExcitation(ch, 0, QStringLiteral("V"));
        daq.UpdateAmplifier(ch);
        core::SleepMs(100);
        result = true;
    }
    return result;
}

// Runs over several steps and keeps the partial results in the test itself. Step 0 reads the
// sensor status with the channel not connected by this routine, step 1 with the sensor present,
// step 2 with a short, and any later step combines them into the verdict. Only that last step
// returns true, so the steps must run in order on the same test objects.
bool TMarokinTestModule::PerformExcitationStatusTest()
{
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();
    const std::int32_t step = FCurrentTestStep;
    bool result = false;
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TExcitationStatusTest*>(single);
        if (test == nullptr)
            continue;
        // The present check is optional. A test without it does nothing in step 1, and its verdict
        // ignores PresentTestPass.
        if (step == 1 && !test->PresentTestEnabled)
            continue;
        const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, *test);
        const std::int32_t ch = channel.MarokinChIdx();
        const bool connected = step == 1 || step == 2;
        if (connected) {
            board.EnableChannel(channel.TestBoardChIdx());
            board.Apply();
        }
        if (step <= 2) {
            daq.SetMeasurementMode(ch, test->MeasurementMode);
            if (test->InputTypeIndex >= 0)
                daq.SetInputType(ch, test->InputTypeIndex);
            // There are two ways to feed the sensor: an excitation value with its unit, or an IEPE
            // index. A module that uses excitation still falls back to the index when the test's
            // excitation is 0; with neither set, only the measurement mode applies.
            if (UsesExcitationForIEPE() && test->Excitation > 0)
                daq.SetExcitation(ch, test->Excitation, test->ExcitationUnit);
            else if (test->ExcitationIndex > 0)
                daq.SetIEPE(ch, test->MeasurementMode, test->ExcitationIndex);
            daq.UpdateAmplifier(ch);
            // At least two seconds pass before the status is read, more if the test asks for it.
            core::SleepMs(test->AdditionalWaitTime + 2000);

            const std::int32_t status = daq.GetSensorStatus(ch, 0);
            // The status expected is 1 for open, 0 for a present sensor and 2 for a short; any
            // other value fails that part.
            if (step == 0)
                test->OpenTestPass = status == 1;
            else if (step == 1)
                test->PresentTestPass = status == 0;
            else
                test->ShortTestPass = status == 2;

            // The channel goes back to its default mode before the board disconnects it, so every
            // step starts from the same state.
            daq.SetMeasurementMode(ch, GetDefaultMeasurementMode());
            daq.UpdateAmplifier(ch);
            if (connected) {
                board.DisableChannel(channel.TestBoardChIdx());
                board.Apply();
            }
        } else {
            // Open and short must both have passed, and the present check only if it is enabled.
            // Open true, short true and the present check disabled gives a pass, whatever
            // PresentTestPass holds.
            test->FinishTest(test->OpenTestPass && test->ShortTestPass
                             && (!test->PresentTestEnabled || test->PresentTestPass));
            result = true;
        }
    }
    return result;
}

// Sets the tested channel to AC excitation and the rest of the module to DC, so only one channel
// supplies the AC voltage the multimeter reads next.
void TMarokinTestModule::PrepareACExcitationCheckTest()
{
    auto& test = ExcitationRoutineCurrentTest<TExcitationVoltageTest>(FCurrentTest, "TACExcitationCheckTest");
    const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, test);
    const std::int32_t ch = channel.MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();
    daq.ChSetupMode();
    daq.SetMeasurementMode(ch, test.MeasurementIdx);
    daq.UpdateAmplifier(ch);
    board.SetMode(test.TestBoardMode);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    for (const auto& other : FModuleChannels) {
        daq.SetExcitationType(other->MarokinChIdx(),
                              other.get() == &channel ? QStringLiteral("AC") : QStringLiteral("DC"));
        daq.UpdateAmplifier(other->MarokinChIdx());
    }
    core::SleepMs(1500);
}

// Expects the state left by PrepareACExcitationCheckTest, with the channel connected and 1.5 s of
// settling done. Afterwards it returns the channel to DC and resets the board.
bool TMarokinTestModule::PerformACExcitationCheckTest()
{
    auto& test = ExcitationRoutineCurrentTest<TExcitationVoltageTest>(FCurrentTest, "TACExcitationCheckTest");
    const std::int32_t ch = ExcitationRoutineChannel(FModuleChannels, test).MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TMultimeter& multimeter = ExcitationRoutineMultimeter();
    const double value = multimeter.GetACValue(0);
    test.SetUncertainty(multimeter.LastUncertainty());
    test.FinishAbsRelTest(value);
    daq.SetExcitationType(ch, QStringLiteral("DC"));
    daq.UpdateAmplifier(ch);
    ExcitationRoutineBoard().Reset();
    return true;
}

// Checks the module's own excitation monitoring in two phases under the same excitation: first the
// sensed voltage beside the multimeter reading, then current and bridge resistance with the board
// as a bridge. The first three readings are only stored in the test; the resistance is what
// finishes it.
bool TMarokinTestModule::PerformExcitationMonitoringTest()
{
    auto& test = ExcitationRoutineCurrentTest<TExcitationMonitoringTest>(FCurrentTest, "TExcitationMonitoringTest");
    const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, test);
    const std::int32_t ch = channel.MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();
    instruments::TMultimeter& multimeter = ExcitationRoutineMultimeter();

    board.SetMode(instruments::tbmExcVoltage);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    daq.ChSetupMode();
    if (test.ExcitationSense != esDefault)
        daq.SetExcitationSense(ch, TExcitationVoltageTest::ExcitationSenseToName(test.ExcitationSense));
    if (test.HasExcitationType())
        daq.SetExcitationType(ch, TExcitationVoltageTest::ExcitationTypeToName(test.ExcitationType));
    if (test.HasInputTypeIndex())
        daq.SetInputType(ch, test.InputTypeIndex);
    daq.UpdateAmplifier(ch);
    // The excitation goes on after the channel is connected and its type, sense and input are set,
    // and stays on through the board change below.
    daq.SetExcitation(ch, test.ExcitationV, QStringLiteral("V"));
    daq.UpdateAmplifier(ch);
    // Three seconds of settling; the board change below needs the same wait again.
    core::SleepMs(3000);

    test.MeasuredExcSenseVoltage = daq.GetExcSenseVoltage(ch);
    test.MeasuredExcV = multimeter.GetDCValue();

    // The voltage set-up is cleared first, and then mode, bridge and channel are all set anew for
    // the second phase.
    board.PerformStateReset();
    board.SetMode(instruments::tbmBridge);
    board.SetBridgeMode(test.ResistanceMode, test.BridgeSubType);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    core::SleepMs(3000);

    // Stored before the call that finishes the test, so all the readings are in the test by then.
    test.MeasuredCurrent = daq.GetExcSenseCurrent(ch);
    test.FinishMinMaxTest(daq.GetBridgeResistance(ch));

    daq.SetExcitation(ch, 0, QStringLiteral("V"));
    daq.SetMeasurementMode(ch, GetDefaultMeasurementMode());
    daq.UpdateAmplifier(ch);
    return true;
}

// Switches the IEPE supply on through the board's voltage path and judges the multimeter's DC
// reading. The channel returns to its default mode before it is disconnected.
bool TMarokinTestModule::PerformIEPEVoltageTest()
{
    auto& test = ExcitationRoutineCurrentTest<TIEPEVoltageTest>(FCurrentTest, "TIEPEVoltageTest");
    const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, test);
    const std::int32_t ch = channel.MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();
    instruments::TMultimeter& multimeter = ExcitationRoutineMultimeter();

    board.SetMode(instruments::tbmIEPEVoltage);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    daq.SetIEPE(ch, test.MeasurementIndex, test.ExcitationIndex);
    daq.UpdateAmplifier(ch);
    core::SleepMs(500);
    test.FinishAbsRelTest(multimeter.GetDCValue());
    test.SetUncertainty(multimeter.LastUncertainty());
    daq.SetMeasurementMode(ch, GetDefaultMeasurementMode());
    daq.UpdateAmplifier(ch);
    board.DisableChannel(channel.TestBoardChIdx());
    board.Apply();
    return true;
}

// Measures the IEPE supply current with the multimeter. Modules that set IEPE through the
// excitation get the reference current in mA directly; the others select it by index.
bool TMarokinTestModule::PerformIEPECurrentTest()
{
    auto& test = ExcitationRoutineCurrentTest<TIEPECurrentTest>(FCurrentTest, "TIEPECurrentTest");
    const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, test);
    const std::int32_t ch = channel.MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();
    instruments::TMultimeter& multimeter = ExcitationRoutineMultimeter();

    board.SetMode(instruments::tbmIEPESpec);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();
    if (UsesExcitationForIEPE()) {
        daq.SetMeasurementMode(ch, test.MeasurementIndex);
        daq.SetExcitation(ch, test.Reference, QStringLiteral("mA"));
    } else {
        daq.SetIEPE(ch, test.MeasurementIndex, test.ExcitationIndex);
    }
    daq.UpdateAmplifier(ch);
    if (test.AdditionalWaitTime > 0)
        core::SleepMs(test.AdditionalWaitTime);
    // The range argument lies 1 mA above the expected current.
    const double value = multimeter.GetDCAValue((test.Reference + 1) / 1000, false) * 1000;
    test.FinishAbsRelTest(value);
    // The multimeter works in ampere and the test in mA, so reading and uncertainty both take the
    // factor 1000. For a 4 mA reference the range argument is (4 + 1) / 1000 = 0.005 A.
    test.SetUncertainty(multimeter.LastUncertainty() * 1000);
    daq.SetMeasurementMode(ch, GetDefaultMeasurementMode());
    daq.UpdateAmplifier(ch);
    board.DisableChannel(channel.TestBoardChIdx());
    board.Apply();
    return true;
}

// Builds the bridge on the board, then sets the amplifier and its excitation and starts measuring
// at a fixed sample rate of 20000. A current test of another kind is passed over here, while
// PerformBridgeTest throws for it.
void TMarokinTestModule::PrepareBridgeTest()
{
    auto* test = dynamic_cast<TBridgeTest*>(FCurrentTest);
    if (test == nullptr)
        return;
    const TModuleChannel& channel = ExcitationRoutineChannel(FModuleChannels, *test);
    const std::int32_t ch = channel.MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();

    board.SetMode(instruments::tbmBridge);
    board.SetBridgeMode(test->BridgeMode, test->BridgeSubType);
    board.EnableChannel(channel.TestBoardChIdx());
    board.Apply();

    daq.ChSetupMode();
    daq.SetBridge(ch, test->MeasurementIndex, test->RangeIdx, test->BridgeTypeIdx);
    // Leg position, excitation type and low-pass filter are sent only if the test gives them; an
    // empty type or a negative filter index means not given.
    if (test->HasBridgeLegPosition())
        daq.SetBridgeLegPosition(ch, test->BridgeLegPosition);
    if (!test->ExcitationType.isEmpty())
        daq.SetExcitationType(ch, test->ExcitationType);
    // With a multimeter reference the excitation starts from ExcReference, because ExcitationV is
    // then overwritten with the measured voltage in PerformBridgeTest.
    daq.SetExcitation(ch, test->HasMultimeterReference ? double(test->ExcReference) : test->ExcitationV,
                      QStringLiteral("V"));
    if (test->LPFilterIdx >= 0)
        daq.SetLPFilter(ch, test->LPFilterIdx);
    daq.SampleRate(20000);
    daq.UpdateAmplifier(ch);
    daq.MeasureMode();
    core::SleepMs(1000);
}

// Runs the enabled parts in a fixed order: voltage, balanced, debalanced, shunts, short. Each part
// judges itself, and the whole test is finished with the largest percentage of tolerance among
// them. Debalance and shunts are switched back off after their reading, so the next part starts
// from the plain bridge.
bool TMarokinTestModule::PerformBridgeTest()
{
    auto& test = ExcitationRoutineCurrentTest<TBridgeTest>(FCurrentTest, "TBridgeTest");
    const std::int32_t ch = ExcitationRoutineChannel(FModuleChannels, test).MarokinChIdx();
    daq::TMarokin& daq = ExcitationRoutineDaq();
    instruments::TDuvEziTestBoard& board = ExcitationRoutineBoard();
    // Starts at 0, so a test with no part enabled finishes with 0 percent.
    double worst = 0;
    const auto keepWorst = [&worst](const TSingleTest& ASubTest) { worst = std::max(worst, ASubTest.PercentOfTolerance()); };

    daq.SetBridge(ch, test.MeasurementIndex, test.RangeIdx, test.BridgeTypeIdx);
    daq.SetBridgeOhm(ch, test.BridgeResistance);
    daq.UpdateAmplifier(ch);
    core::SleepMs(1000);

    if (test.MeasureVoltage) {
        instruments::TMultimeter& multimeter = ExcitationRoutineMultimeter();
        const double voltage = multimeter.GetDCValue();
        if (test.HasMultimeterReference) {
            // From here on the measured voltage counts as the excitation, so the lead drop below
            // is worked out from it and not from the nominal value.
            test.ExcitationV = voltage;
            double relative = 0;
            double absolute = 0;
            GetExcitationTolerance(voltage, relative, absolute);
            // The relative tolerance is in percent. With 5 V, 0.1 percent, 0.002 V absolute and a
            // wire error of 0.001 V the half width is 0.005 + 0.002 + 0.001 = 0.008 V, so the band
            // runs from 4.992 to 5.008 V.
            const double halfWidth = voltage * relative / 100 + absolute
                                     + test.TestboardWireResistanceError(static_cast<float>(voltage));
            test.VoltageTest().InitMinMaxTest(voltage - halfWidth, voltage + halfWidth);
        }
        // The band is centred on the plain reading, while the value judged also includes the lead
        // drop.
        test.VoltageTest().FinishMinMaxTest(voltage + ExcitationLeadDrop(test.ExcitationV, test.BridgeResistance));
        test.VoltageTest().SetUncertainty(multimeter.LastUncertainty());
        // The voltage is the first part, so worst is still 0 and a plain assignment does the work
        // of keepWorst.
        if (test.VoltageTest().PercentOfTolerance() > 0)
            worst = test.VoltageTest().PercentOfTolerance();
    }
    if (test.MeasureBalanced) {
        // This reading must come before debalance and shunts, which subtract its MeasuredValue: a
        // debalanced mean of 1.02 against a balanced 0.02 counts as 1.00.
        test.BalancedTest().FinishMinMaxTest(ExcitationRoutineMean(daq, ch, 0.5));
        keepWorst(test.BalancedTest());
    }
    // Debalance and shunts are read against the balanced reading.
    if (test.MeasureDebalanced) {
        board.EnableDebalance(true);
        board.Apply();
        core::SleepMs(1000);
        test.DebalancedTest().FinishMinMaxTest(ExcitationRoutineMean(daq, ch, 0.5)
                                               - test.BalancedTest().MeasuredValue);
        keepWorst(test.DebalancedTest());
        board.EnableDebalance(false);
        board.Apply();
    }
    if (test.MeasureShunts) {
        auto& shunts = test.ShuntsTest();
        for (std::size_t i = 0; i < shunts.size(); ++i) {
            // A single shunt needs no selection. With several, the DAQ counts them from 1, so the
            // first list entry selects shunt 1.
            if (shunts.size() > 1)
                daq.SetShunt(ch, static_cast<std::int32_t>(i) + 1);
            daq.SetShuntOnOff(ch, true);
            daq.UpdateAmplifier(ch);
            core::SleepMs(1000);
            shunts[i]->FinishMinMaxTest(ExcitationRoutineMean(daq, ch, 0.5) - test.BalancedTest().MeasuredValue);
            keepWorst(*shunts[i]);
            // Switched off and updated inside the loop, so two shunts are not on together when the
            // next one is read.
            daq.SetShuntOnOff(ch, false);
            daq.UpdateAmplifier(ch);
        }
    }
    if (test.MeasureShorts) {
        daq.SetShort(ch, true);
        core::SleepMs(1000);
        // The short is judged on its own reading, without subtracting the balanced value.
        test.ShortTest().FinishMinMaxTest(ExcitationRoutineMean(daq, ch, 0.5));
        keepWorst(test.ShortTest());
        daq.SetShort(ch, false);
    }

    // Back to setup mode before the channel gets its default measurement mode and 0 V, so the
    // bridge is no longer fed once the test is finished.
    daq.ChSetupMode();
    daq.SetMeasurementMode(ch, GetDefaultMeasurementMode());
    daq.SetExcitation(ch, 0, QStringLiteral("V"));
    daq.UpdateAmplifier(ch);
    test.FinishTest(worst);
    return true;
}

} // namespace velmora::procedure
