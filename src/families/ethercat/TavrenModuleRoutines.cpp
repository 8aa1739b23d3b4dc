// The family's own test steps of the module base: the EtherCAT retransmit check, the current
// through the internal shunt, the PT1000 cold-junction adjustment, the temperature and resistance
// tests, the tacho tests and the two MEMS groups. Each works on the module's tests of the step.
// A missing DAQ channel is asked about; DAQ exceptions go through the controller's handler (again
// or raised); board and instrument failures end the run.
#include "families/ethercat/TavrenModuleRoutines.h"
#include "families/ethercat/TavrenTestModule.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/SysUtils.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::families::ethercat {


// Rounds before the cast because a mean over a time window can be fractional and a plain cast
// would truncate: a mean of 2.98 gives 3, not 2.
std::int32_t RetransmittedSampleCount(double AMean)
{
    return static_cast<std::int32_t>(core::Round(AMean));
}

double ThermocoupleSourceUncertainty(double ACalibratorUncertainty)
{
    // The cable figure counts as the half-width of a rectangular distribution, so dividing by the
    // root of 3 turns it into a standard uncertainty. Only then may it be combined with the
    // calibrator's value as a root of squares: 0.3 and a cable term of 0.4 give 0.5.
    const double cable = ThermocoupleCableUncertainty / std::sqrt(3.0);
    return std::sqrt(ACalibratorUncertainty * ACalibratorUncertainty + cable * cable);
}

double MEMSReferenceUncertainty(double AReference, std::int32_t AAxis)
{
    // The comparison is exact, so only a reference of precisely 0 takes the coarser axis-dependent
    // values. Both +1 and -1 return 0.0001 whatever the axis; at 0, axes 0 and 1 return 0.001 and
    // axis 2 returns 0.002.
    if (AReference != 0)
        return 0.0001;
    return AAxis < 2 ? 0.001 : 0.002;
}

// Passed on by PerformMEMSAngleTest together with the angle, so it has to stay in the angle's
// unit.
double MEMSAngleUncertainty(std::int32_t AAxis) { return AAxis < 2 ? 0.05 : 0.1; }

namespace {

core::TExtendedLogData TavrenRoutineLogData(const TTavrenTestModule& AModule, const QString& AMethod)
{
    // The unit name is a fixed text for all steps here, while ClassName() is virtual, so the log
    // entry shows the derived module class that was running.
    return core::TExtendedLogData::Create(QStringLiteral("TavrenTestModuleUnit"), AModule.ClassName(), AMethod);
}

// Releases the DAQ channel list also when an attempt raises.
class TTavrenChannelListGuard {
public:
    // Pairs with the release in the destructor. The guard keeps only a reference, so the list must
    // outlive it.
    explicit TTavrenChannelListGuard(daq::TChannelListHelper& AList) : FList(AList) { FList.Acquire(); }
    ~TTavrenChannelListGuard() { FList.Release(); }
    // A copied guard would release the same list a second time, so copying is ruled out.
    TTavrenChannelListGuard(const TTavrenChannelListGuard&) = delete;
    TTavrenChannelListGuard& operator=(const TTavrenChannelListGuard&) = delete;

private:
    daq::TChannelListHelper& FList;
};

// One attempt after another until one ends without an exception that the DAQ controller asks to
// repeat; an exception it does not ask to repeat is raised again.
template <class TAttempt>
auto TavrenRetryAttempts(const core::TExtendedLogData& ALogData, TAttempt&& AAttempt) -> decltype(AAttempt())
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    // There is no limit on the attempts: the loop ends by a returned result or by a raised
    // exception. Each repeat runs the attempt from its start, so the lambdas passed in must be
    // able to run more than once.
    for (;;) {
        try {
            return AAttempt();
        } catch (const std::exception& e) {
            // Logged before the decision, so repeated attempts leave an entry too, not just the
            // one that is finally raised.
            core::LogProcedureError(ALogData, QStringLiteral("DAQ call failed"), &e);
            // True from the handler means raise, false means go round again. The bare throw keeps
            // the exception's original type for the caller.
            if (marokin.Controller().HandleMarokinException(e, ALogData))
                throw;
        }
    }
}

// The application's channel of that name, in whichever group of its channel collection it is,
// when it is in use.
platform::daqapp::IChannelPtr TavrenFindUsedChannel(const QString& AName)
{
    const platform::daqapp::IDataObjectPtr data = instruments::StandardExternalDevices().Marokin().App().DataObject();
    // The data object may be null, in which case the lookup yields no channel instead of a null
    // access.
    platform::daqapp::IChannelPtr channel = data ? data->ChannelByName(AName) : nullptr;
    // A channel that exists but is not in use is reported like a missing one, so the callers ask
    // the same question in both cases.
    if (channel && channel->Used())
        return channel;
    return nullptr;
}

// The channel settings of a test that has them, in the order the family sets them.
void TavrenApplyChannelSettings(daq::TMarokin& AMarokin, std::int32_t ACh, const procedure::TSRRangeTest& ATest,
                                std::int32_t AMeasurementMode)
{
    // The mode comes in as a parameter, separate from the test, so the caller decides which one
    // applies. Each setting is guarded by its own query; one the test does not have leaves the
    // channel as it was.
    if (ATest.HasMeasurementType())
        AMarokin.SetMeasurementMode(ACh, AMeasurementMode);
    if (ATest.HasInputType())
        AMarokin.SetInputType(ACh, ATest.InputTypeIndex());
    if (ATest.HasRangeIndex())
        AMarokin.SetRange(ACh, ATest.RangeIndex(), false);
    if (ATest.HasHPFilter())
        AMarokin.SetHPFilter(ACh, ATest.HPFilterIndex());
    if (ATest.HasLPFilter())
        AMarokin.SetLPFilter(ACh, ATest.LPFilterIndex());
    // Stays last, after the setters, so that one update covers the whole group of settings.
    AMarokin.UpdateAmplifier(ACh);
}

bool TavrenIsRTDScaling(instruments::TSensorScalingType AScaling)
{
    // Decides two things in this file: whether PrepareTemperatureTest sets a connection type, and
    // whether the thermocouple cable term is left out of the source uncertainty.
    return AScaling == instruments::sstPT100 || AScaling == instruments::sstPT1000;
}

} // namespace

// ---- EtherCAT retransmit check

void TTavrenTestModule::PrepareECATRetransmitTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const auto& test = dynamic_cast<const procedure::TECATRetransmitTest&>(*CurrentTest());
    // The test cannot ask for more than the application acquires: with 10000 acquired and 20000 in
    // the test, the rate is 10000.
    const std::int32_t rate = std::min(static_cast<std::int32_t>(core::Round(marokin.MarokinApp()->AcquisitionSampleRate())),
                                       test.Samplerate);
    // Calling front() on an empty list is undefined, so a module without channels leaves here with
    // nothing set.
    if (ModuleChannels().empty())
        return;
    const std::int32_t first = ModuleChannels().front()->MarokinChIdx();
    for (std::uint32_t i = 0; i < FNumOfMarokinChannels; ++i) {
        // The DAQ channels of the module are taken as consecutive from its first one: first index
        // 4 and a count of 3 set channels 4, 5 and 6.
        const std::int32_t ch = first + static_cast<std::int32_t>(i);
        // Only the sample rate depends on this query; the measurement mode and the update are done
        // for every channel of the loop.
        if (NeedsChannelSRDiv())
            marokin.SetChannelSamplerate(ch, rate);
        marokin.SetMeasurementMode(ch, GetMeasurementTypeIndex());
        marokin.UpdateAmplifier(ch);
    }
}

bool TTavrenTestModule::PerformECATRetransmitTest()
{
    auto& test = dynamic_cast<procedure::TECATRetransmitTest&>(*CurrentTest());
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const core::TExtendedLogData logData = TavrenRoutineLogData(*this, QStringLiteral("PerformECATRetransmitTest"));
    // Two loops with separate jobs: the outer one in TavrenRetryAttempts repeats after DAQ
    // exceptions, the inner one repeats when the operator answers Retry to a missing channel.
    return TavrenRetryAttempts(logData, [&]() {
        for (;;) {
            daq::TChannelListHelper& list = marokin.Channels();
            // Created anew in each pass, so the continue below releases the list before the next
            // pass acquires and fills it again. That refill is what lets a channel that has
            // appeared meanwhile be found.
            TTavrenChannelListGuard guard(list);
            list.Fill(SerialNumber(), RetransmitChannelGroup);
            platform::daqapp::IChannelPtr channel = list.GetChannelFromName(QStringLiteral("Retransmitted Samples"));
            // The channel name is looked up under a second spelling before the operator is asked.
            if (!channel)
                channel = list.GetChannelFromName(QStringLiteral("Retransmited Samples"));
            if (!channel) {
                const core::TModalResult answer = core::ShowMessageDialog(
                    QStringLiteral("Retransmit channel not found."), core::mtWarning,
                    core::TMsgDlgButtons{core::mbRetry, core::mbCancel}, core::mrCancel, core::sfAlert);
                if (answer == core::mrRetry)
                    continue;
            }
            // Without a channel (Cancel) the mean-value call fails and says so.
            double mean = 0;
            marokin.GetMeanValue(channel, 0.5, mean);
            test.RetransmittedSamplesCount = RetransmittedSampleCount(mean);
            test.FinishRetransmitTest(test.RetransmittedSamplesCount);
            return true;
        }
    });
}

// ---- current through the internal shunt

void TTavrenTestModule::PrepareInternalShuntCurrentTest()
{
    // The channel settings are made once, at the first step; the later steps measure further
    // points with the same settings.
    if (CurrentTestStep() != 0)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TSRRangeTest&>(*single);
        // Uses the measurement type of the test itself. PerformInternalShuntCurrentTest sets the
        // module's own type again once the group is finished.
        TavrenApplyChannelSettings(marokin, ChannelOf(test).MarokinChIdx(), test, test.MeasurementTypeIndex());
    }
}

bool TTavrenTestModule::PerformInternalShuntCurrentTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    const std::int32_t step = CurrentTestStep();
    bool finished = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TAnalogMeasurementGroupTest&>(*single);
        const procedure::TModuleChannel& channel = ChannelOf(test);
        // The channels are measured one after another, each switched on just for its own reading.
        // The sequence is board on, calibrator on, measure, calibrator off, board off, so the
        // board switches while the calibrator is in standby.
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(200);
        calibrator.EnterOperateMode();
        const std::int32_t wait = test.GetWaitTime();
        core::SleepMs(wait);
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        // The averaging time is 80 % of the wait, converted from milliseconds to seconds: a wait
        // of 1000 averages over 0.8 s.
        marokin.GetMeanValueAndTypeAUncert(channel.MarokinChIdx(), wait * 0.8 / 1000, mean, typeA, samples);
        calibrator.EnterStandbyMode();
        board.DisableChannel(channel.TestBoardChIdx());
        board.Apply();
        core::SleepMs(200);
        procedure::TAnalogMeasGroup& group = test.MeasGroup();
        // The step counter is shared by all tests of the module, so it can run past the end of a
        // shorter group. Such a reading is dropped instead of indexing outside the vector.
        if (step < group.NumOfMeasurements()) {
            procedure::TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
            // With the improved calculation the uncertainty is computed from the point's
            // reference, divided by 1000 first, so 20 goes in as 0.02. Otherwise the calibrator's
            // last reported value is taken.
            const double uncertainty =
                core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                    ? instruments::TFactoryUncertaintyHelper::CalcSigGenDCCurrentUncert(point.Reference / 1000)
                    : calibrator.LastUncertainty();
            // The type A part, the sample count and the source uncertainty are all set before
            // FinishMeasurement, so that they are in place when the point is closed.
            point.TypeAUncertainty = typeA;
            point.SamplesCount = samples;
            test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(uncertainty);
            // The -1 stands where the MEMS tests pass an uncertainty; here that value goes through
            // the uncertainty helper instead.
            test.FinishMeasurement(step, mean, -1);
        }
        // Checked outside the step test, so a group that was completed at an earlier step still
        // counts. One finished group is enough for the method to return true.
        if (group.GroupFinished()) {
            marokin.SetMeasurementMode(channel.MarokinChIdx(), GetMeasurementTypeIndex());
            finished = true;
        }
    }
    return finished;
}

// ---- PT1000 cold-junction adjustment

void TTavrenTestModule::PreparePT1000AdjustTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    std::int32_t rate = static_cast<std::int32_t>(core::Round(marokin.MarokinApp()->AcquisitionSampleRate()));
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TPT1000AdjustTest&>(*single);
        // Collects the lowest rate over the application and all tests, because one rate is applied
        // to the module after the loop: 10000 acquired with tests at 1000 and 500 gives 500.
        rate = std::min(rate, test.SampleRate());
        const std::int32_t c = ChannelOf(test).MarokinChIdx();
        std::int32_t inputs = 0;
        std::int32_t range = 1;
        bool connection = false;
        // The type selects how many consecutive channels from c are set, and their range. The
        // default type sets three on range 1 with a connection type, the next two types set two
        // channels, and the last keeps the initial 0, so the loop below does nothing for it.
        switch (test.PT1000AdjustTestType) {
        case procedure::ptaDefault:
            inputs = 3;
            connection = true;
            break;
        case procedure::ptaTavrenTHHS:
            inputs = 2;
            break;
        case procedure::ptaPelmirTHHV:
            inputs = 2;
            range = 0;
            break;
        case procedure::ptaTavren1THHV:
            break;
        }
        for (std::int32_t k = 0; k < inputs; ++k) {
            marokin.SetMeasurementMode(c + k, 1);
            marokin.SetRange(c + k, range, false);
            if (connection)
                marokin.SetConnectionType(c + k, 0);
            marokin.UpdateAmplifier(c + k);
        }
    }
    ApplyChannelSampleRates(rate);
}

bool TTavrenTestModule::PerformPT1000AdjustTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TPT1000AdjustTest&>(*single);
        const std::int32_t c = ChannelOf(test).MarokinChIdx();
        const double time = test.GetWaitTime() * 0.8 / 1000;
        // The inputs sit on consecutive channels: c carries the voltage, c + 1 the PT1000, and c +
        // 2 the resistor reference, which is read for two of the types only.
        marokin.GetMeanValue(c, time, test.VoltageInput);
        marokin.GetMeanValue(c + 1, time, test.PT1000Input);
        if (test.PT1000AdjustTestType == procedure::ptaDefault || test.PT1000AdjustTestType == procedure::ptaTavren1THHV)
            marokin.GetMeanValue(c + 2, time, test.ResistorVRef);
        if (test.PT1000AdjustTestType == procedure::ptaTavrenTHHS) {
            test.StartTest(); // its class finishes it
            continue;
        }
        // The range must match the one the gain was measured on. For the default type it is range
        // 1, the same that PreparePT1000AdjustTest sets.
        const std::int32_t range = test.PT1000AdjustTestType == procedure::ptaDefault ? 1 : 0;
        // Uses the gain of an analog input test already done on the same channel, range and sample
        // rate, so that test has to run earlier for the correction to apply. The voltage also
        // changes sign: 0.5 with a gain of 1.001 becomes -0.5005.
        if (procedure::TAITest* done = FindDoneAITest(test.ModuleChIndex(), range, test.SampleRate())) {
            const double gain = done->MeasGroup().CalculateGain(false);
            test.VoltageInput = -test.VoltageInput * gain;
            // For this one type the PT1000 reading keeps its raw value, and only the voltage is
            // corrected.
            if (test.PT1000AdjustTestType != procedure::ptaPelmirTHHV) {
                test.PT1000Input *= gain;
                test.ResistorVRef *= gain;
            }
        }
        test.FinishTest(true);
    }
    return true;
}

// ---- temperature

void TTavrenTestModule::PrepareTemperatureTest()
{
    if (CurrentTestStep() != 0)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    std::int32_t rate = static_cast<std::int32_t>(core::Round(marokin.MarokinApp()->AcquisitionSampleRate()));
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TTemperatureTest&>(*single);
        rate = std::min(rate, test.SampleRate());
        const std::int32_t ch = ChannelOf(test).MarokinChIdx();
        marokin.SetMeasurementMode(ch, test.MeasurementTypeIndex());
        marokin.SetRange(ch, test.RangeIndex(), false);
        marokin.SetLPFilter(ch, test.LPFilterIndex());
        // The connection type is set for resistance sensors only; thermocouple scalings leave it
        // untouched.
        if (TavrenIsRTDScaling(test.ScalingType))
            marokin.SetConnectionType(ch, 0);
        marokin.UpdateAmplifier(ch);
    }
    // Called after the loop because the common rate is known only when all tests have been looked
    // at.
    ApplyChannelSampleRates(rate);
}

// The shared measuring loop of the temperature and resistance tests. AUse stores the reading in
// the test and returns whether that test is complete; one complete test makes the whole call
// return true. A test that is not a TTest raises std::bad_cast.
template <class TTest, class TUse>
bool TTavrenTestModule::PerformTavrenChannelReadings(TUse AUse)
{
    instruments::TDuvEziTestBoard& board = *instruments::StandardExternalDevices().TestBoard();
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    bool done = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TTest&>(*single);
        const procedure::TModuleChannel& channel = ChannelOf(test);
        if (NeedsDuvEzi()) {
            board.EnableChannel(channel.TestBoardChIdx());
            board.Apply();
            // The settling time adds the test's wait, a delay derived from the sample rate and the
            // test's extra wait. It belongs to the switching of the board, so modules without the
            // board skip it.
            core::SleepMs(test.GetWaitTime() + core::SampleRateDelayMs(test.SampleRate()) + test.TestWaitTime());
        }
        double mean = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetMeanValueAndTypeAUncert(channel.MarokinChIdx(), test.GetWaitTime() * 0.8 / 1000, mean, typeA,
                                           samples);
        // The reading is evaluated while the channel is still switched on; the board is released
        // afterwards.
        if (AUse(test, mean, typeA, samples))
            done = true;
        if (NeedsDuvEzi()) {
            board.DisableChannel(channel.TestBoardChIdx());
            board.Apply();
        }
    }
    return done;
}

bool TTavrenTestModule::PerformTemperatureTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    const std::int32_t step = CurrentTestStep();
    return PerformTavrenChannelReadings<procedure::TTemperatureTest>(
        [&](procedure::TTemperatureTest& ATest, double AMean, double ATypeA, std::int32_t ASamples) {
            // Tests with fewer points than the current step keep their stored points unchanged.
            if (step < ATest.MeasPointCount()) {
                procedure::TTempSinglePoint& point = ATest.MeasPoint(step);
                point.SetMeasuredValue(AMean);
                point.TypeAUncertainty = ATypeA;
                point.SamplesCount = ASamples;
                const double u = core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                                     ? instruments::TFactoryUncertaintyHelper::CalcSigGenTemperatureUncert(
                                           point.Reference, ATest.GetTCTypeName())
                                     : devices.SigGen()->LastUncertainty();
                // A thermocouple is connected through a cable that adds its own uncertainty, while
                // for PT100 and PT1000 the source's value is used alone.
                point.ExternalDevicesUncertainty = TavrenIsRTDScaling(ATest.ScalingType) ? u : ThermocoupleSourceUncertainty(u);
            }
            // With three points, steps 0 and 1 only store their value, and step 2 stores the last
            // one and finishes the test.
            if (step < ATest.MeasPointCount() - 1)
                return false;
            ATest.FinishTemperatureTest();
            return true;
        });
}

// ---- resistance

void TTavrenTestModule::PrepareResistanceTest()
{
    if (CurrentTestStep() != 0)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    std::int32_t rate = static_cast<std::int32_t>(core::Round(marokin.MarokinApp()->AcquisitionSampleRate()));
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TResistanceTest&>(*single);
        rate = std::min(rate, test.SampleRate());
        const std::int32_t ch = ChannelOf(test).MarokinChIdx();
        marokin.SetMeasurementMode(ch, test.MeasurementTypeIndex());
        // Unlike the temperature test, which passes a fixed false, the range is chosen together
        // with the test's bivane flag.
        marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
        marokin.SetHPFilter(ch, test.HPFilterIndex());
        marokin.SetLPFilter(ch, test.LPFilterIndex());
        if (test.HasConnectionTypeIdx())
            marokin.SetConnectionType(ch, test.ConnectionTypeIdx());
        // Set for every resistance test, with DC as the choice whenever AC excitation is not
        // enabled.
        marokin.SetExcitationType(ch, test.ACExcitationEnabled() ? QStringLiteral("AC") : QStringLiteral("DC"));
        marokin.UpdateAmplifier(ch);
    }
    ApplyChannelSampleRates(rate);
}

bool TTavrenTestModule::PerformResistanceTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    const std::int32_t step = CurrentTestStep();
    return PerformTavrenChannelReadings<procedure::TResistanceTest>(
        [&](procedure::TResistanceTest& ATest, double AMean, double ATypeA, std::int32_t ASamples) {
            procedure::TAnalogMeasGroup& group = ATest.MeasGroup();
            if (step < group.NumOfMeasurements()) {
                procedure::TASingleMeasurement& point = group.SingleMeasurements[static_cast<std::size_t>(step)];
                point.TypeAUncertainty = ATypeA;
                point.SamplesCount = ASamples;
                const double u = core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                                     ? instruments::TFactoryUncertaintyHelper::CalcSigGenResistanceUncert(point.Reference)
                                     : devices.SigGen()->LastUncertainty();
                ATest.UncertaintyCalcHelper().SetExternalDevicesUncertainty(u);
                ATest.FinishMeasurement(step, AMean, -1);
            }
            // Completion is read from the test's own status after FinishMeasurement, not worked
            // out from the step number as in the temperature test.
            return ATest.TestStatus() == procedure::tsDone;
        });
}

// ---- tacho

void TTavrenTestModule::PrepareTachoTest()
{
    instruments::TDuvEziTestBoard& board = *instruments::StandardExternalDevices().TestBoard();
    const procedure::TSingleTest& test = *CurrentTest();
    // The class of the test picks the board mode: the supply test needs the excitation voltage,
    // which the multimeter then reads, and the other tacho test needs the analog input path for
    // the DAQ.
    board.SetMode(dynamic_cast<const procedure::TTachoSupplyTest*>(&test) != nullptr ? instruments::tbmExcVoltage
                                                                          : instruments::tbmAI);
    board.EnableChannel(ChannelOf(test).TestBoardChIdx());
    board.Apply();
    // Gives the board time to settle after switching, since PerformTachoTest reads the supply at
    // once.
    core::SleepMs(300);
}

bool TTavrenTestModule::PerformTachoTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    // The pointer cast serves as the type check: null means it is not the supply test, and the
    // reference cast further down then insists on the input test.
    if (auto* supply = dynamic_cast<procedure::TTachoSupplyTest*>(CurrentTest())) {
        instruments::TMultimeter& multimeter = *devices.Multimeter();
        const double value = multimeter.GetDCValue();
        // Has to follow GetDCValue, as it fetches the uncertainty of that last reading, and comes
        // before the test is evaluated.
        supply->SetUncertainty(multimeter.LastUncertainty());
        supply->FinishAbsRelTest(value);
        return true;
    }
    auto& test = dynamic_cast<procedure::TTachoInputTest&>(*CurrentTest());
    daq::TMarokin& marokin = devices.Marokin();
    const core::TExtendedLogData logData = TavrenRoutineLogData(*this, QStringLiteral("PerformTachoTest"));
    // The result tells only whether the channel was found. DAQ exceptions never turn into false;
    // they are repeated or raised by TavrenRetryAttempts.
    const bool found = TavrenRetryAttempts(logData, [&]() {
        for (;;) {
            if (platform::daqapp::IChannelPtr channel = TavrenFindUsedChannel(QStringLiteral("TachoPeriodMath"))) {
                marokin.GetMeanValue(channel, 2, test.TachoPeriod);
                return true;
            }
            const core::TModalResult answer = core::ShowMessageDialog(
                QStringLiteral("\"TachoPeriodMath\" channel not found."), core::mtWarning,
                core::TMsgDlgButtons{core::mbRetry, core::mbCancel}, core::mrCancel, core::sfAlarm);
            // Cancel ends the lookup: the test fails instead of asking for ever.
            if (answer != core::mrRetry)
                return false;
        }
    });
    if (!found) {
        // Clears the period so that no value from an earlier run stays beside the failed result.
        // The method still returns true, because the step is over and must not be repeated.
        test.TachoPeriod = 0;
        test.TachoPass = false;
        test.FinishTest(false);
        return true;
    }
    // Evaluates the period first; TachoPass is read for FinishTest only after this call, so the
    // two lines must keep their order.
    test.FinishInputTest(test.TestFrequency, test.TachoPeriod, test.MaxPeriodRelErr);
    test.FinishTest(test.TachoPass);
    return true;
}

// ---- MEMS

void TTavrenTestModule::PrepareMEMSTest()
{
    if (CurrentTestStep() != 0)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TSRRangeTest&>(*single);
        const std::int32_t ch = ChannelOf(test).MarokinChIdx();
        // The test only says whether a mode is to be set; the mode itself is the module's, not the
        // test's own type.
        if (test.HasMeasurementType())
            marokin.SetMeasurementMode(ch, GetMeasurementTypeIndex());
        if (test.HasRangeIndex())
            marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
        if (test.HasHPFilter())
            marokin.SetHPFilter(ch, test.HPFilterIndex());
        if (test.HasLPFilter())
            marokin.SetLPFilter(ch, test.LPFilterIndex());
    }
}

bool TTavrenTestModule::PerformMEMSTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    bool done = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TMEMSTest&>(*single);
        procedure::TAnalogMeasGroup& group = test.MeasGroup();
        // Skipped before the message, so the operator is not asked to turn the module for a test
        // that has no point at this step.
        if (step >= group.NumOfMeasurements())
            continue;
        static const char* const ranges[] = {"2g", "4g", "8g"};
        static const char* const axes[] = {"X", "Y", "Z"};
        const std::int32_t axis = test.ModuleChIndex();
        // The bounds check protects the table access; an index outside 0 to 2 is shown as "Other".
        const QString range = test.RangeIndex() >= 0 && test.RangeIndex() < 3 ? QString::fromLatin1(ranges[test.RangeIndex()])
                                                                                : QStringLiteral("Other");
        const QString axisName = axis >= 0 && axis < 3 ? QString::fromLatin1(axes[axis]) : QStringLiteral("Other");
        const double reference = group.SingleMeasurements[static_cast<std::size_t>(step)].Reference;
        // Exact comparison is enough because the references are nominal values. Range index 1,
        // axis 2 and reference -1 produce "Range: 4g, Ch: Z, Ref: -1g".
        const QString orientation = reference == -1   ? QStringLiteral("-1g")
                                    : reference == 0  ? QStringLiteral("0g")
                                    : reference == 1  ? QStringLiteral("+1g")
                                                      : QStringLiteral("Other");
        // The position is set by hand, so the reading must come after this message has been
        // answered.
        core::ShowMessageDialog(QStringLiteral("Prepare orientation - Range: %1, Ch: %2, Ref: %3")
                                    .arg(range, axisName, orientation),
                                core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
        double mean = 0;
        marokin.GetMeanValue(ChannelOf(test).MarokinChIdx(), 1, mean);
        test.FinishMeasurement(step, mean, MEMSReferenceUncertainty(reference, axis));
        // The last point closes the test with the largest share of the tolerance that any point of
        // the group used.
        if (step == group.NumOfMeasurements() - 1) {
            test.FinishTest(group.MaxPercOfTolerance());
            done = true;
        }
    }
    return done;
}

bool TTavrenTestModule::PerformMEMSAngleTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const std::int32_t step = CurrentTestStep();
    const core::TExtendedLogData logData = TavrenRoutineLogData(*this, QStringLiteral("PerformMEMSAngleTest"));
    bool done = false;
    for (procedure::TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<procedure::TMEMSAngleTest&>(*single);
        procedure::TAnalogMeasGroup& group = test.MeasGroup();
        const std::int32_t axis = test.ModuleChIndex();
        // Axis 1 brings up no message and is read in the position the module already has, so the
        // order of the tests matters here.
        if (axis != 1) {
            const QString orientation = axis == 0   ? QStringLiteral("flat (Z = +1g)")
                                        : axis == 2 ? QStringLiteral("standing (X = -1g)")
                                                    : QStringLiteral("Other");
            core::ShowMessageDialog(QStringLiteral("Prepare orientation - ") + orientation, core::mtWarning,
                                    core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
        }
        // Every index other than 0 and 1 falls to "yaw", even where the message above says
        // "Other".
        const QString name = axis == 0 ? QStringLiteral("roll") : axis == 1 ? QStringLiteral("pitch") : QStringLiteral("yaw");
        double angle = 0;
        const bool measured = TavrenRetryAttempts(logData, [&]() {
            for (;;) {
                if (platform::daqapp::IChannelPtr channel = TavrenFindUsedChannel(name)) {
                    // Takes the channel's latest value, not a mean over time as in the
                    // acceleration test, so the module must be at rest when the message is
                    // confirmed.
                    marokin.GetLastValue(channel, angle);
                    return true;
                }
                const core::TModalResult answer = core::ShowMessageDialog(
                    QStringLiteral("\"roll/pitch/yaw\" channel not found."), core::mtWarning,
                    core::TMsgDlgButtons{core::mbRetry, core::mbCancel}, core::mrCancel, core::sfAlarm);
                if (answer != core::mrRetry)
                    return false;
            }
        });
        if (!measured) {
            // No angle was read in this step: the test fails without a value.
            test.FinishTestFailed();
            // A cancelled lookup fails this axis alone; the loop goes on with the remaining ones
            // and the step counts as done.
            done = true;
            continue;
        }
        if (step < group.NumOfMeasurements())
            test.FinishMeasurement(step, angle, MEMSAngleUncertainty(axis));
        // With a single point, step 0 both stores the angle and finishes the test.
        if (step >= group.NumOfMeasurements() - 1) {
            test.FinishTest(group.MaxPercOfTolerance());
            done = true;
        }
    }
    return done;
}

} // namespace velmora::families::ethercat
