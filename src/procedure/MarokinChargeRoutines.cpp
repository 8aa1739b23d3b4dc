// The charge routines of the DAQ-application module: charge accuracy through the capacitor of
// the charge calibration adapter, offset, drift and injection of the charge amplifier, and the
// read-out of the adapter's identity data. Each works on every test of the step's channel list.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/settings/ExtDevice.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"

#include <cmath>
#include <limits>

namespace velmora::procedure {

namespace {

// Turns the channel index stored in a test into the module channel itself. An index outside the
// list throws, which ends the calling routine at that test, after earlier tests in the list have
// already been handled. The reference points at the object the list holds, so it must not outlive
// that list entry.
const TModuleChannel& ChargeRoutineChannel(const TDeviceModule::TChannelList& AChannels, const TSingleTest& ATest)
{
    const std::int32_t index = ATest.ModuleChIndex();
    // The sign is tested before the cast, because -1 cast to std::size_t would become a huge
    // index. With four channels, 0 to 3 pass and 4 throws.
    if (index < 0 || index >= static_cast<std::int32_t>(AChannels.size()))
        throw core::Exception(QStringLiteral("Test %1 has no module channel %2").arg(ATest.XMLName()).arg(index));
    return *AChannels[static_cast<std::size_t>(index)];
}

daq::TMarokin& ChargeRoutineDaq() { return instruments::StandardExternalDevices().Marokin(); }

// Gives the routines a board they can use without a null check of their own. Routines that fetch
// it before their loop need a board even when no test of their kind is in the list.
instruments::TDuvEziTestBoard& ChargeRoutineBoard()
{
    instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
    if (board == nullptr)
        throw core::Exception(QStringLiteral("No test board"));
    return *board;
}

// The amplifier settings a charge test names, then one update.
void ApplyChargeChannelSettings(daq::TMarokin& ADaq, std::int32_t AChannel, const TSRRangeTest& ATest)
{
    // Each setting is sent only if the test names it. A setting it leaves out is not touched here,
    // so the channel goes on with whatever an earlier step or test gave it.
    if (ATest.HasMeasurementType())
        ADaq.SetMeasurementMode(AChannel, ATest.MeasurementTypeIndex());
    if (ATest.HasRangeIndex())
        ADaq.SetRange(AChannel, ATest.RangeIndex(), ATest.Bivane());
    if (ATest.HasHPFilter())
        ADaq.SetHPFilter(AChannel, ATest.HPFilterIndex());
    if (ATest.HasLPFilter())
        ADaq.SetLPFilter(AChannel, ATest.LPFilterIndex());
    if (ATest.HasInputType())
        ADaq.SetInputType(AChannel, ATest.InputTypeIndex());
    ADaq.UpdateAmplifier(AChannel);
}

} // namespace

// Sets the channels up for the identity read-out that PerformChargeAdapterReadTest does next. The
// amplifier is updated even when the test names no measurement mode.
void TMarokinTestModule::PrepareChargeAdapterReadTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    for (TSingleTest* single : FModuleTests) {
        // The step's list can hold tests of several kinds. The cast gives null for the others, and
        // they are passed over; the other routines here pick out their tests in the same way.
        auto* test = dynamic_cast<TChargeAdapterReadTest*>(single);
        if (test == nullptr)
            continue;
        const std::int32_t ch = ChargeRoutineChannel(FModuleChannels, *test).MarokinChIdx();
        if (test->HasMeasurementTypeIndex())
            daq.SetMeasurementMode(ch, test->MeasurementTypeIndex());
        daq.UpdateAmplifier(ch);
    }
}

// Reads the adapter's records on each matching channel, hands them to the test, and then adds the
// adapter to the module's external devices. The adapter properties used here are the same ones
// that the charge and injection routines ask for the capacitor value.
bool TMarokinTestModule::PerformChargeAdapterReadTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TChargeAdapterReadTest*>(single);
        if (test == nullptr)
            continue;
        const std::int32_t ch = ChargeRoutineChannel(FModuleChannels, *test).MarokinChIdx();
        // The records go to the test before the adapter properties are copied into the device
        // entry below; keep this order.
        test->FinishChargeAdapterTest(daq.ReadTedsRecords(ch));

        // The adapter is listed with the reference instruments of the result.
        const instruments::TChargeAdapterProps& adapter = ChargeAdapterProps();
        // The entry is built under a unique_ptr and moved into FModuleExtDevices, which owns it
        // from then on. Nothing looks for an existing entry, so two read tests in one step add
        // two.
        auto device = std::make_unique<instruments::TExtDevice>();
        device->SetCompany(QStringLiteral("Marokin"));
        device->SetName(QStringLiteral("Charge adapter"));
        device->SetSerial(adapter.SerialNumber());
        device->SetCertificateNo(adapter.CertNumber());
        device->SetCalExpDate(adapter.ExpDate());
        FModuleExtDevices.push_back(std::move(device));

        // Only a test that named a measurement mode, and so had it changed by the prepare routine,
        // gets the channel put back to mode index 0.
        if (test->HasMeasurementTypeIndex()) {
            daq.SetMeasurementMode(ch, 0);
            daq.UpdateAmplifier(ch);
        }
    }
    return true;
}

// Only the amplifiers are set here. Board and generator are left to PerformChargeTest, which
// connects and drives one channel at a time.
void TMarokinTestModule::PrepareChargeTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    for (TSingleTest* single : FModuleTests) {
        if (auto* test = dynamic_cast<TChargeTest*>(single))
            ApplyChargeChannelSettings(daq, ChargeRoutineChannel(FModuleChannels, *test).MarokinChIdx(), *test);
    }
}

// Measures the charge tests one after the other: connect the channel through the adapter, apply an
// AC voltage, wait, read the AC RMS value, then take the voltage away and disconnect. The
// amplifier must already be set by PrepareChargeTest.
bool TMarokinTestModule::PerformChargeTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    const instruments::TChargeAdapterProps& adapter = ChargeAdapterProps();
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TChargeTest*>(single);
        if (test == nullptr)
            continue;
        // Without adapter data no charge is known: the test fails on 0.
        if (!adapter.Initialized()) {
            test->FinishChargeTest(0);
            return true;
        }
        const TModuleChannel& channel = ChargeRoutineChannel(FModuleChannels, *test);
        const std::int32_t ch = channel.MarokinChIdx();
        instruments::TDuvEziTestBoard& board = ChargeRoutineBoard();
        instruments::TSignalGenerator& calibrator = *instruments::StandardExternalDevices().SigGen();

        // Charge is capacitance times voltage, so 1 nF at 1 V carries 1 nC, or 1000 pC. The
        // adapter's capacitor value is therefore handed over before the test is asked for its
        // voltage.
        test->WithActualCapacitance(adapter.CapacitorValue());
        // The path through the adapter is set up before the generator gets its voltage.
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        board.EnableChargeAdapterMode(instruments::caCharge);

        const double voltage = test->GetActualVoltage();
        calibrator.SetACVoltage(voltage, test->Frequency());
        // Five seconds for generator and amplifier to settle before the reading; a shorter wait
        // could bring the transient into the RMS value.
        core::SleepMs(5000);

        // The results start as NaN, so a value that was never filled in cannot pass for a reading
        // of 0. The mean is needed for the call but is not used afterwards.
        double mean = NAN;
        double acRms = NAN;
        double typeA = NAN;
        std::int32_t count = 0;
        // MeasureTime is in milliseconds and the window in seconds, so 500 becomes 0.5. A test
        // without a measure time gets 0.2 s.
        daq.GetACRMSAndTypeAUncert(ch, test->HasMeasureTime() ? test->MeasureTime() / 1000.0 : 0.2, mean, acRms,
                                   typeA, count);
        test->SetTypeAUncertainty(typeA);
        test->SetSamplesCount(count);
        // The generator's share of the uncertainty is either calculated from the voltage and
        // frequency applied or taken as the generator last reported it, depending on the
        // calibration option.
        const double source =
            core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                ? instruments::TFactoryUncertaintyHelper::CalcSigGenACVoltageUncert(voltage, test->Frequency())
                : calibrator.LastUncertainty();
        test->UncertaintyCalcHelper().SetExternalDevicesUncertainty(source);

        // The type A value, sample count and source uncertainty are all stored before the test is
        // finished with its reading.
        test->FinishChargeTest(acRms);
        // The voltage goes to 0 before the channel is disconnected, so the board does not switch
        // under signal and the next test starts from a quiet generator.
        calibrator.SetACVoltage(0, 0);
        board.DisableChannel(channel.TestBoardChIdx());
        board.Apply();
    }
    return true;
}

// Connects the channels of the offset tests and sets their amplifiers. It depends on
// FCurrentTestStep: the same test can get one high-pass filter in step 0 and another in later
// steps.
void TMarokinTestModule::PrepareChargeOffsetTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    instruments::TDuvEziTestBoard& board = ChargeRoutineBoard();
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TChargeOffsetTest*>(single);
        if (test == nullptr)
            continue;
        const TModuleChannel& channel = ChargeRoutineChannel(FModuleChannels, *test);
        const std::int32_t ch = channel.MarokinChIdx();
        board.EnableChannel(channel.TestBoardChIdx());
        board.Apply();
        // Mode index 2 is fixed here rather than taken from the test, and the range is sent
        // without asking whether the test has one, unlike in ApplyChargeChannelSettings.
        daq.SetMeasurementMode(ch, 2);
        daq.SetRange(ch, test->RangeIndex(), test->Bivane());
        // A reset filter settles the amplifier in the first step; the real one is measured after.
        if (test->HasHPFilter())
            daq.SetHPFilter(ch, FCurrentTestStep == 0 && test->HasResetFilterIndex() ? test->ResetFilterIndex()
                                                                                     : test->HPFilterIndex());
        if (test->HasLPFilter())
            daq.SetLPFilter(ch, test->LPFilterIndex());
        if (test->HasInputType())
            daq.SetInputType(ch, test->InputTypeIndex());
        daq.UpdateAmplifier(ch);
    }
}

// Takes a 0.2 s mean on each offset channel. A test with a reset filter is passed over in step 0,
// since the amplifier is then only settling, and is measured in later steps. The result is true
// only if at least one test was measured, so a step 0 with nothing but reset-filter tests returns
// false.
bool TMarokinTestModule::PerformChargeOffsetTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    bool result = false;
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TChargeOffsetTest*>(single);
        if (test == nullptr || (FCurrentTestStep == 0 && test->HasResetFilterIndex()))
            continue;
        const std::int32_t ch = ChargeRoutineChannel(FModuleChannels, *test).MarokinChIdx();
        double mean = NAN;
        double typeA = NAN;
        std::int32_t count = 0;
        daq.GetMeanValueAndTypeAUncert(ch, 0.2, mean, typeA, count);
        test->SetTypeAUncertainty(typeA);
        test->SetSamplesCount(count);
        test->FinishChargeOffsetTest(mean);
        result = true;
    }
    return result;
}

// Gives the drift channels their amplifier settings. The charge reset is left to
// PerformChargeDriftTest, because it has to come shortly before the first reading of each test.
void TMarokinTestModule::PrepareChargeDriftTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    instruments::TDuvEziTestBoard& board = ChargeRoutineBoard();
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TChargeDriftTest*>(single);
        if (test == nullptr)
            continue;
        const TModuleChannel& channel = ChargeRoutineChannel(FModuleChannels, *test);
        board.EnableChannel(channel.TestBoardChIdx());
        ApplyChargeChannelSettings(daq, channel.MarokinChIdx(), *test);
    }
}

// Finds the drift as the difference of two 0.5 s means taken before and after the test's interval,
// divided by that interval in seconds. The tests run one after the other, so their reset and
// interval times add up.
bool TMarokinTestModule::PerformChargeDriftTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    instruments::TDuvEziTestBoard& board = ChargeRoutineBoard();
    bool result = false;
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TChargeDriftTest*>(single);
        if (test == nullptr)
            continue;
        const TModuleChannel& channel = ChargeRoutineChannel(FModuleChannels, *test);
        const std::int32_t ch = channel.MarokinChIdx();
        std::int32_t resetMs = 0;
        daq.PerformChargeReset(ch, resetMs);
        // The wait follows the reset time obtained from the call plus one second: 500 ms gives
        // 1500 ms. If the value stays at 0, one second remains.
        core::SleepMs(resetMs + 1000);

        double first = NAN;
        double second = NAN;
        double typeA = NAN;
        std::int32_t count = 0;
        daq.GetMeanValueAndTypeAUncert(ch, 0.5, first, typeA, count);
        core::SleepMs(test->IntervalTime());
        // The same typeA and count variables are used again, so the values stored with the test
        // belong to the second reading.
        daq.GetMeanValueAndTypeAUncert(ch, 0.5, second, typeA, count);
        test->SetTypeAUncertainty(typeA);
        test->SetSamplesCount(count);
        // Positive when the charge fell over the interval.
        const double drift = test->IntervalTime() == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                       : (first - second) / (test->IntervalTime() / 1000.0);
        // With a first mean of 12, a second of 10 and an interval of 4000 ms the drift is 2 / 4 =
        // 0.5 per second. An interval of 0 gives NaN instead of a division by zero.
        test->FinishChargeDriftTest(drift);

        board.DisableChannel(channel.TestBoardChIdx());
        board.Apply();
        result = true;
    }
    return result;
}

// Works in two steps: step 0 sets up the amplifier, and step 1 switches the injection on just
// before PerformChargeInjectionTest reads it. Later steps change nothing.
void TMarokinTestModule::PrepareChargeInjectionTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TChargeInjectionTest*>(single);
        if (test == nullptr)
            continue;
        const TModuleChannel& channel = ChargeRoutineChannel(FModuleChannels, *test);
        if (FCurrentTestStep == 0) {
            ChargeRoutineBoard().EnableChannel(channel.TestBoardChIdx());
            ApplyChargeChannelSettings(daq, channel.MarokinChIdx(), *test);
        } else if (FCurrentTestStep == 1) {
            daq.EnableChargeInjection(channel.MarokinChIdx(), true);
        }
    }
}

// Step 0 passes the adapter's capacitance to the test, and step 1 takes the reading and finishes
// it. The result is true only when a test was finished, so step 0 with valid adapter data returns
// false.
bool TMarokinTestModule::PerformChargeInjectionTest()
{
    daq::TMarokin& daq = ChargeRoutineDaq();
    const instruments::TChargeAdapterProps& adapter = ChargeAdapterProps();
    bool result = false;
    for (TSingleTest* single : FModuleTests) {
        auto* test = dynamic_cast<TChargeInjectionTest*>(single);
        if (test == nullptr)
            continue;
        if (FCurrentTestStep == 0) {
            // Without adapter data the generator is never switched on: the test fails on 0.
            if (adapter.Initialized()) {
                test->WithReferenceCapacitance(adapter.CapacitorValue());
            } else {
                test->FinishChargeInjectionTest(0);
                result = true;
            }
        } else if (FCurrentTestStep == 1) {
            const TModuleChannel& channel = ChargeRoutineChannel(FModuleChannels, *test);
            const std::int32_t ch = channel.MarokinChIdx();
            double mean = NAN;
            double rms = NAN;
            double acRms = NAN;
            // The window comes from milliseconds, as in the charge test. Only the AC RMS value is
            // judged; mean and RMS are dropped.
            daq.GetValues(ch, test->MeasureTime() / 1000.0, mean, rms, acRms);
            test->FinishChargeInjectionTest(acRms);
            // Undoes what the prepare routine switched on in step 1. The injection stops after the
            // reading and before the channel is disconnected.
            daq.EnableChargeInjection(ch, false);
            instruments::TDuvEziTestBoard& board = ChargeRoutineBoard();
            board.DisableChannel(channel.TestBoardChIdx());
            board.Apply();
            result = true;
        }
    }
    return result;
}

} // namespace velmora::procedure
