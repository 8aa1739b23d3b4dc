// The common-mode rejection, CAN and counter routines of the DAQ-application module: the check of
// the rejection reached, the trim setting found by three points and written volatile and then
// permanent, the polynomial trim search, the CAN echo and CAN supply tests, the counter supply
// tests and the counter inputs through the application's counter channels.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::procedure {

namespace {

// Log entries from these routines share one unit and class name, so the method name passed here is
// what tells them apart.
core::TExtendedLogData MarokinCMRCounterLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("MarokinTestDeviceUnit"), QStringLiteral("TMarokinTestModule"),
                                          AMethod);
}

// The seconds of one mean of the three-point trim setting.
constexpr double MarokinCMRPointSeconds = 0.5;
// The trim setting written when the adjusted one lies outside PotMin .. PotMax.
constexpr std::uint16_t MarokinCMRFallbackSetting = 127;
// A CAN test whose board does not connect on its port is offered again in the next test set; after
// this many failed connections it ends failed, as nobody stops an unattended station.
constexpr std::int32_t MarokinCANConnectAttempts = 5;
// The application's channel group of the counter inputs.
constexpr std::int32_t MarokinCounterChannelGroup = 6;

// The mean of a used channel over 0.5 s; 0 for a missing or unused one.
double MarokinCounterChannelMean(daq::TMarokin& AMarokin, const platform::daqapp::IChannelPtr& AChannel)
{
    double mean = 0;
    // The null test must come first because Used() is called through the pointer. A returned 0 can
    // also be a real mean of 0, so a caller that needs to know whether the channel was there has
    // to test that itself, as the encoder step does.
    if (AChannel && AChannel->Used())
        AMarokin.GetMeanValue(AChannel, 0.5, mean);
    return mean;
}

} // namespace

// ---- Common-mode rejection

void TMarokinTestModule::PrepareCMRCheckTest()
{
    // Sets up the channel of each check in the step before PerformCMRCheckTest measures it. A
    // setting the test does not carry is not sent, so the device keeps whatever it had from
    // before.
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
    for (TSingleTest* test : StepTests()) {
        // Other test kinds in the step give null here and are skipped. The index is checked for
        // negative and too large values before it is cast to size_t and used to subscript the
        // module's channel list.
        auto* check = dynamic_cast<TCMRCheckTest*>(test);
        if (check == nullptr || check->ModuleChIndex() < 0
            || check->ModuleChIndex() >= static_cast<std::int32_t>(ModuleChannels().size()))
            continue;
        const TModuleChannel& channel = *ModuleChannels()[static_cast<std::size_t>(check->ModuleChIndex())];
        // Three numberings meet here: ModuleChIndex is the position in the module's channel list,
        // MarokinChIdx addresses the amplifier and TestBoardChIdx the switching on the board. They
        // must not be exchanged for one another.
        const std::int32_t chIdx = channel.MarokinChIdx();
        if (board != nullptr)
            board->EnableChannel(channel.TestBoardChIdx());
        // The rate is passed without a channel, unlike the settings below, so checks sharing a
        // step should agree on it: each one that carries a rate sends its own in list order.
        if (check->HasSampleRate())
            marokin.SampleRate(check->SampleRate());
        if (check->HasMeasurementType())
            marokin.SetMeasurementMode(chIdx, check->MeasurementTypeIndex());
        if (check->HasRangeIndex())
            marokin.SetRange(chIdx, check->RangeIndex(), check->Bivane());
        if (check->HasHPFilter())
            marokin.SetHPFilter(chIdx, check->HPFilterIndex());
        if (check->HasLPFilter())
            marokin.SetLPFilter(chIdx, check->LPFilterIndex());
        if (check->HasInputType())
            marokin.SetInputType(chIdx, check->InputTypeIndex());
        // One update follows the whole group of setters for this channel, so a new setting belongs
        // above this line.
        marokin.UpdateAmplifier(chIdx);
    }
}

// Measures and judges the checks in a single pass. It returns true at once, the value with which
// the multi-step routines report their last step.
bool TMarokinTestModule::PerformCMRCheckTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    for (TSingleTest* test : StepTests()) {
        auto* check = dynamic_cast<TCMRCheckTest*>(test);
        if (check == nullptr || check->ModuleChIndex() < 0
            || check->ModuleChIndex() >= static_cast<std::int32_t>(ModuleChannels().size()))
            continue;
        const TModuleChannel& channel = *ModuleChannels()[static_cast<std::size_t>(check->ModuleChIndex())];
        double mean = 0;
        double acRms = 0;
        double typeA = 0;
        std::int32_t count = 0;
        // Takes one second of samples. The AC RMS is the value judged; the mean is only delivered
        // along with it and not used further.
        devices.Marokin().GetACRMSAndTypeAUncert(channel.MarokinChIdx(), 1.0, mean, acRms, typeA, count);
        double sourceUncertainty = 0;
        // With the option on, the source uncertainty is calculated from the test's own voltage and
        // frequency. Otherwise the generator's last reported value is taken, and without a
        // generator the contribution stays 0.
        if (core::CalOptions().ImprovedUncertaintyCalculationEnabled())
            sourceUncertainty =
                instruments::TFactoryUncertaintyHelper::CalcSigGenACVoltageUncert(check->InV, check->Frequency);
        else if (devices.SigGen() != nullptr)
            sourceUncertainty = devices.SigGen()->LastUncertainty();
        // The uncertainty parts and the sample count are handed over before FinishCMRCheck, so
        // they are in place when the result is formed.
        check->SetTypeAUncertainty(typeA);
        check->SetSamplesCount(count);
        check->UncertaintyCalcHelper().SetExternalDevicesUncertainty(sourceUncertainty);
        check->FinishCMRCheck(acRms);
    }
    return true;
}

// Runs before PerformCMRSetTest in the same step. Step 0 sets up the channel, step 1 writes
// nothing, steps 2 and 3 write PotMin and PotMax, and step 4 writes the setting worked out from
// the three points. The step numbers must stay matched to the cases in PerformCMRSetTest.
void TMarokinTestModule::PrepareCMRSetTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
    // Emptied before the loop fills it, so entries left by a run that stopped before its end
    // cannot fail a test of this run.
    if (FCurrentTestStep == 4)
        FCMRUnstoredTests.clear();
    for (TSingleTest* test : StepTests()) {
        auto* setTest = dynamic_cast<TCMRSetTest*>(test);
        if (setTest == nullptr || setTest->ModuleChIndex() < 0
            || setTest->ModuleChIndex() >= static_cast<std::int32_t>(ModuleChannels().size()))
            continue;
        const TModuleChannel& channel = *ModuleChannels()[static_cast<std::size_t>(setTest->ModuleChIndex())];
        const std::int32_t chIdx = channel.MarokinChIdx();
        // The trim is addressed by the position in the module, while range and input type go to
        // the amplifier index.
        const std::int32_t trimChannel = setTest->ModuleChIndex();
        switch (FCurrentTestStep) {
        case 0:
            if (board != nullptr)
                board->EnableChannel(channel.TestBoardChIdx());
            if (setTest->HasRangeIndex())
                marokin.SetRange(chIdx, setTest->RangeIndex(), setTest->Bivane());
            if (setTest->HasInputType())
                marokin.SetInputType(chIdx, setTest->InputTypeIndex());
            marokin.UpdateAmplifier(chIdx);
            break;
        case 2:
            // The true argument selects the volatile write, so the two trial settings at the ends
            // of the range are not stored permanently.
            SetCMRSetting(trimChannel, setTest->Index(), true, setTest->PotMin);
            break;
        case 3:
            SetCMRSetting(trimChannel, setTest->Index(), true, setTest->PotMax);
            break;
        case 4: {
            // By this step PerformCMRSetTest has filled MeasZero, MeasMin and MeasMax in steps 1
            // to 3.
            std::int32_t adjusted = setTest->FindAdjustedValue();
            // The range check works on the signed value before it is narrowed to 16 bits. A result
            // of -3 is replaced by 127 here, whereas narrowing it first would turn it into 65533.
            // PotMin and PotMax themselves are accepted.
            if (adjusted < setTest->PotMin || adjusted > setTest->PotMax)
                adjusted = MarokinCMRFallbackSetting;
            const auto setting = static_cast<std::uint16_t>(adjusted);
            SetCMRSetting(trimChannel, setTest->Index(), true, setting);
            // The permanent write follows the volatile one with the same value. If it is refused,
            // the test is only noted here; PerformCMRSetTest turns the note into a failure after
            // the normal evaluation.
            if (!SetCMRSetting(trimChannel, setTest->Index(), false, setting)) {
                FCMRUnstoredTests.push_back(setTest);
                core::LogProcedureError(MarokinCMRCounterLogData(QStringLiteral("PrepareCMRSetTest")),
                                        QStringLiteral("Module=%1 Channel=%2 Index=%3 CMR setting %4 could not be "
                                                       "stored permanently")
                                            .arg(LongIdx())
                                            .arg(chIdx)
                                            .arg(setTest->Index())
                                            .arg(setting));
            }
            break;
        }
        // Step 1 ends up here, so its reading is taken with the trim as it stood before this
        // procedure wrote anything.
        default:
            break;
        }
    }
}

// Takes one reading per test in steps 1 to 3 and evaluates in step 4. False asks for a further
// step, true ends the procedure.
bool TMarokinTestModule::PerformCMRSetTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    // Step 0 only configured the channels, so there is nothing to read yet.
    if (FCurrentTestStep == 0)
        return false;
    for (TSingleTest* test : StepTests()) {
        auto* setTest = dynamic_cast<TCMRSetTest*>(test);
        if (setTest == nullptr || setTest->ModuleChIndex() < 0
            || setTest->ModuleChIndex() >= static_cast<std::int32_t>(ModuleChannels().size()))
            continue;
        const std::int32_t chIdx =
            ModuleChannels()[static_cast<std::size_t>(setTest->ModuleChIndex())]->MarokinChIdx();
        double mean = 0;
        switch (FCurrentTestStep) {
        case 1:
            marokin.GetMeanValue(chIdx, MarokinCMRPointSeconds, mean);
            setTest->MeasZero = mean;
            break;
        case 2:
            marokin.GetMeanValue(chIdx, MarokinCMRPointSeconds, mean);
            setTest->MeasMin = mean;
            break;
        case 3:
            marokin.GetMeanValue(chIdx, MarokinCMRPointSeconds, mean);
            setTest->MeasMax = mean;
            break;
        case 4:
            // The normal evaluation runs first and the failure for an unstored setting after it,
            // so that the failure is the last verdict given.
            setTest->FinishCMRTest();
            // A setting the unit did not store is lost at its next power cycle.
            if (std::find(FCMRUnstoredTests.begin(), FCMRUnstoredTests.end(), setTest) != FCMRUnstoredTests.end())
                setTest->FinishTestFailed();
            break;
        default:
            break;
        }
    }
    // Stands outside the loop so that the list is emptied only after each test has been looked up
    // in it, and so that step 4 ends the procedure even when no test matched.
    if (FCurrentTestStep == 4) {
        FCMRUnstoredTests.clear();
        return true;
    }
    return false;
}

// Step 0 sets up the channel. Each following step writes one of the prepared trim references,
// whose effect PerformPolynomialCMRSetTest then records under the same step number.
void TMarokinTestModule::PreparePolynomialCMRSetTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
    for (TSingleTest* test : StepTests()) {
        auto* setTest = dynamic_cast<TCMRPolynomialSetTest*>(test);
        if (setTest == nullptr || setTest->ModuleChIndex() < 0
            || setTest->ModuleChIndex() >= static_cast<std::int32_t>(ModuleChannels().size()))
            continue;
        const TModuleChannel& channel = *ModuleChannels()[static_cast<std::size_t>(setTest->ModuleChIndex())];
        const std::int32_t chIdx = channel.MarokinChIdx();
        TCMRSetMeasurements& measurements = setTest->Measurements();
        if (FCurrentTestStep == 0) {
            if (board != nullptr)
                board->EnableChannel(channel.TestBoardChIdx());
            marokin.SetRange(chIdx, setTest->RangeIndex(), setTest->Bivane());
            // This test kind marks an absent input type or filter by a negative index, while the
            // range is sent unconditionally.
            if (setTest->InputTypeIndex() >= 0)
                marokin.SetInputType(chIdx, setTest->InputTypeIndex());
            if (setTest->LPFilterIndex() >= 0)
                marokin.SetLPFilter(chIdx, setTest->LPFilterIndex());
            marokin.UpdateAmplifier(chIdx);
        } else if (FCurrentTestStep <= measurements.Count()) {
            // Steps count from 1 and items from 0. With five prepared points, step 1 writes item 0
            // and step 5 writes item 4; step 6 writes nothing here and leaves the search to
            // PerformPolynomialCMRSetTest.
            const std::int32_t reference = measurements.Item(FCurrentTestStep - 1).Reference;
            SetCMRSetting(setTest->ModuleChIndex(), setTest->Index(), true, static_cast<std::uint16_t>(reference));
        }
    }
}

// Fills in one prepared point per step, then in the step after the last point runs the whole
// search for the minimum, stores the setting and finishes the test.
bool TMarokinTestModule::PerformPolynomialCMRSetTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    bool result = false;
    if (FCurrentTestStep == 0)
        return false;
    for (TSingleTest* test : StepTests()) {
        auto* setTest = dynamic_cast<TCMRPolynomialSetTest*>(test);
        // Finished tests must be skipped because the search enlarges the measurement list. If five
        // points grew to seven in step 6, step 7 would otherwise count as a prepared point again
        // and overwrite item 6.
        if (setTest == nullptr || setTest->TestStatus() == tsDone || setTest->ModuleChIndex() < 0
            || setTest->ModuleChIndex() >= static_cast<std::int32_t>(ModuleChannels().size()))
            continue;
        const std::int32_t chIdx =
            ModuleChannels()[static_cast<std::size_t>(setTest->ModuleChIndex())]->MarokinChIdx();
        const std::int32_t trimChannel = setTest->ModuleChIndex();
        // MeasureTime is in milliseconds and GetValues takes seconds, so 500 becomes 0.5.
        const double seconds = setTest->MeasureTime() / 1000.0;
        TCMRSetMeasurements& measurements = setTest->Measurements();
        double mean = 0;
        double rms = 0;
        double acRms = 0;
        if (FCurrentTestStep <= measurements.Count()) {
            marokin.GetValues(chIdx, seconds, mean, rms, acRms);
            measurements.Item(FCurrentTestStep - 1).Measurement = acRms;
            continue;
        }
        if (FCurrentTestStep > measurements.Count() + 1)
            continue;
        std::int32_t reference = measurements.FindPolynomialMinimumReference();
        // The polynomial minimum is only the first candidate. Until FindFinalValue accepts, each
        // round tries the reference on the hardware and adds the measured point, so the next call
        // decides on more data.
        while (!measurements.FindFinalValue(reference)) {
            SetCMRSetting(trimChannel, setTest->Index(), true, static_cast<std::uint16_t>(reference));
            // The pause covers the settling time plus one full measuring time. With 200 and 500 it
            // waits 700 ms, then asks for 0.5 s of values.
            core::SleepMs(setTest->GetWaitTime() + setTest->MeasureTime());
            marokin.GetValues(chIdx, seconds, mean, rms, acRms);
            measurements.Add(reference).Measurement = acRms;
        }
        const auto setting = static_cast<std::uint16_t>(reference);
        // Written again because the last trial may have used a different reference; the volatile
        // and the permanent setting then agree.
        SetCMRSetting(trimChannel, setTest->Index(), true, setting);
        const bool stored = SetCMRSetting(trimChannel, setTest->Index(), false, setting);
        setTest->PotApproximated = setting;
        setTest->FinishCMRTest();
        if (!stored) {
            // A setting the unit did not store is lost at its next power cycle.
            core::LogProcedureError(MarokinCMRCounterLogData(QStringLiteral("PerformPolynomialCMRSetTest")),
                                    QStringLiteral("Module=%1 Channel=%2 Index=%3 CMR setting %4 could not be "
                                                   "stored permanently")
                                        .arg(LongIdx())
                                        .arg(chIdx)
                                        .arg(setTest->Index())
                                        .arg(setting));
            // Comes after FinishCMRTest so that the failure replaces a verdict reached from the
            // measurement alone.
            setTest->FinishTestFailed();
        }
        result = true;
        core::LogProcedureInfo(MarokinCMRCounterLogData(QStringLiteral("PerformPolynomialCMRSetTest")),
                               QStringLiteral("Channel=%1 Index=%2 Count=%3 Value=%4")
                                   .arg(chIdx)
                                   .arg(setTest->Index())
                                   .arg(measurements.Count())
                                   .arg(reference));
    }
    return result;
}

// ---- CAN

bool TMarokinTestModule::PerformCANTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    auto* test = dynamic_cast<TCANTest*>(FCurrentTest);
    if (test == nullptr)
        return true;
    // Without a channel index the echo runs over the board's present connection and no port is
    // changed.
    if (!test->HasCANChannelIndex()) {
        marokin.ChSetupMode();
        test->FinishTest(board.PerformCanEchoTest());
        return true;
    }
    const std::int32_t canIndex = test->CANChannelIndex();
    // An index inside the module's channel list is translated to that channel's MarokinChIdx; one
    // outside it is taken as the port number itself. With 8 channels, 3 is translated and 12 is
    // used as port 12.
    const std::int32_t port = canIndex >= 0 && canIndex < static_cast<std::int32_t>(ModuleChannels().size())
                                  ? ModuleChannels()[static_cast<std::size_t>(canIndex)]->MarokinChIdx()
                                  : canIndex;
    // The order matters: the acquisition is stopped and the board disconnected before the port
    // changes, so that Connect opens the new port.
    marokin.Stop();
    board.Disconnect();
    board.Interface().SetDeviceCanPortIndex(port);
    if (board.Connect()) {
        // A successful connection clears the count, so only failures in succession add up to the
        // limit.
        FCANConnectFailures.erase(test);
        marokin.ChSetupMode();
        if (test->HasWaitTime())
            core::SleepMs(test->WaitTime());
        test->FinishTest(board.PerformCanEchoTest());
    } else {
        // The first failure creates the entry at 0 and raises it to 1. Failures 1 to 4 leave the
        // test unfinished; the fifth removes the entry, so a later run starts counting afresh, and
        // fails the test.
        const std::int32_t failures = ++FCANConnectFailures[test];
        if (failures >= MarokinCANConnectAttempts) {
            FCANConnectFailures.erase(test);
            core::LogProcedureError(MarokinCMRCounterLogData(QStringLiteral("PerformCANTest")),
                                    QStringLiteral("Module=%1 Test board did not connect on CAN port %2 after %3 "
                                                   "attempts")
                                        .arg(LongIdx())
                                        .arg(port)
                                        .arg(failures));
            test->FinishTestFailed();
        }
    }
    // Runs after a failed connection as well as after an echo, so the board is moved off the
    // tested port either way. The reset index is used directly as the port, without translation
    // through the channel list.
    if (test->HasCANChannelResetIndex()) {
        marokin.Stop();
        board.Disconnect();
        board.Interface().SetDeviceCanPortIndex(test->CANChannelResetIndex());
        board.Connect();
        marokin.ChSetupMode();
    }
    // True is returned even when the board did not connect: the repeat comes from the test being
    // left unfinished, not from this value.
    return true;
}

// Switches the board to the CAN supply, reads it with the multimeter and resets the board, all in
// one call without a separate prepare routine.
bool TMarokinTestModule::PerformCANExcitationTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TMultimeter& multimeter = *devices.Multimeter();
    auto* test = dynamic_cast<TCANExcitationTest*>(FCurrentTest);
    if (test == nullptr)
        return true;
    board.SetMode(instruments::tbmCANSupply);
    board.EnableCanExcitationMode(test->CANExcitationMode, test->ModuleChIndex());
    board.Apply();
    // Gives the supply time to settle after the switching before the voltage is read.
    core::SleepMs(300);
    test->FinishAbsRelTest(multimeter.GetDCValue());
    // Must directly follow the reading, as it fetches the uncertainty of the multimeter's latest
    // measurement.
    test->SetUncertainty(multimeter.LastUncertainty());
    // Takes the board out of the supply mode so that it does not carry over into the next test;
    // the short wait lets the switching finish.
    board.Reset();
    core::SleepMs(100);
    return true;
}

// ---- Counter supply

void TMarokinTestModule::PrepareCounterExcTest()
{
    instruments::TDuvEziTestBoard& board = *instruments::StandardExternalDevices().TestBoard();
    auto* test = dynamic_cast<TCounterExcTest*>(FCurrentTest);
    if (test == nullptr)
        return;
    double first = 0;
    double second = 0;
    GetCounterExcitationReferences(first, second);
    // This is an exact comparison, so Reference has to hold the very value
    // GetCounterExcitationReferences delivers first. If that is 5.0, a Reference of 5.0 selects
    // the 5 V mode, and anything else, even 5.01, selects the 12 V mode.
    board.SetMode(test->Reference == first ? instruments::tbmCounterExc5V : instruments::tbmCounterExc12V);
    // With an index outside the module no channel is enabled, but the supply mode is still
    // applied.
    if (test->ModuleChIndex() >= 0 && test->ModuleChIndex() < static_cast<std::int32_t>(ModuleChannels().size()))
        board.EnableChannel(ModuleChannels()[static_cast<std::size_t>(test->ModuleChIndex())]->TestBoardChIdx());
    board.Apply();
    // PerformCounterExcTest reads without a wait of its own and relies on this one.
    core::SleepMs(300);
}

bool TMarokinTestModule::PerformCounterExcTest()
{
    instruments::TMultimeter& multimeter = *instruments::StandardExternalDevices().Multimeter();
    auto* test = dynamic_cast<TCounterExcTest*>(FCurrentTest);
    if (test == nullptr)
        return true;
    // The multimeter is shared with other tests, so its input impedance is remembered here and put
    // back after the reading and its uncertainty have been taken.
    const QString impedance = multimeter.VoltageInputImpedance();
    multimeter.SetVoltageInputImpedance(test->VoltageInputImpedance);
    test->FinishAbsRelTest(multimeter.GetDCValue());
    test->SetUncertainty(multimeter.LastUncertainty());
    multimeter.SetVoltageInputImpedance(impedance);
    return true;
}

// ---- Counters

bool TMarokinTestModule::PerformStandardCounterTest()
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    const core::TExtendedLogData logData = MarokinCMRCounterLogData(QStringLiteral("PerformStandardCounterTest"));
    // Each round is a complete attempt over the step's tests. After an exception the loop starts
    // over with a freshly filled channel list, unless the handler has the exception passed on.
    for (;;) {
        daq::TChannelListHelper& channels = marokin.Channels();
        try {
            bool result = false;
            // Acquire is paired with a Release on both ways out, the normal one and the catch
            // block; a new exit from the try block needs one too.
            channels.Acquire();
            channels.Fill(SerialNumber(), MarokinCounterChannelGroup);
            const std::int32_t count = channels.Count();
            for (TSingleTest* test : StepTests()) {
                auto* counter = dynamic_cast<TCounterTest*>(test);
                if (counter == nullptr)
                    continue;
                // Tested inside the loop so that a step without counter tests does not fail for
                // lack of channels. The index is zero-based: with 4 channels, 3 is the last one
                // accepted.
                if (count < 1)
                    throw core::EAssertionFailed(QStringLiteral("No counter channels found."));
                if (counter->ModuleChIndex() >= count)
                    throw core::EAssertionFailed(QStringLiteral("Not enough counter channels found."));
                const platform::daqapp::IChannelPtr channel = channels.GetChannel(counter->ModuleChIndex());
                if (!channel)
                    throw core::EAssertionFailed(QStringLiteral("Counter channel not found."));
                if (FCurrentTestStep >= 2) {
                    // The encoder is judged on both of its end channels: a missing or unused one
                    // fails it (its 0 would otherwise pass as the MIN end).
                    const QString name = channel->Name();
                    const platform::daqapp::IChannelPtr minChannel = channels.GetChannelFromName(name + QStringLiteral("/MIN"));
                    const platform::daqapp::IChannelPtr maxChannel = channels.GetChannelFromName(name + QStringLiteral("/MAX"));
                    const bool endsPresent = minChannel && minChannel->Used() && maxChannel && maxChannel->Used();
                    const double minimum = MarokinCounterChannelMean(marokin, minChannel);
                    const double maximum = MarokinCounterChannelMean(marokin, maxChannel);
                    // Both ends are judged after rounding to whole numbers: 359.6 rounds to 360
                    // and passes, 359.4 gives 359 and fails, and at the lower end 0.4 passes while
                    // 0.6 fails.
                    counter->FinishEncoderTest(endsPresent && std::lround(minimum) == 0 && std::lround(maximum) == 360);
                    result = true;
                } else {
                    // The mean is rounded to a whole pulse count, so 99.7 is judged as 100; an
                    // unused channel is judged as 0 pulses.
                    const auto pulses = static_cast<std::int32_t>(std::lround(MarokinCounterChannelMean(marokin, channel)));
                    if (FCurrentTestStep == 0)
                        counter->FinishCounterATest(pulses);
                    else
                        counter->FinishCounterBTest(pulses);
                    // Without this flag the result stays false, and the procedure goes on from the
                    // A count in step 0 to the B count in step 1 and the encoder in step 2.
                    if (counter->SingleLineCounter)
                        result = true;
                }
            }
            channels.Release();
            return result;
        } catch (const std::exception& e) {
            // The list is released before the handler runs, so a new attempt can acquire it again.
            channels.Release();
            core::LogProcedureError(logData, QString::fromUtf8(e.what()), &e);
            // A true result passes the exception on to the caller; false leads to another attempt.
            // The error is logged beforehand, so failures that are retried also appear in the log.
            if (marokin.Controller().HandleMarokinException(e, logData))
                throw;
        }
    }
}

} // namespace velmora::procedure
