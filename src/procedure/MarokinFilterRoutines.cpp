// The filter routines of the DAQ-application module: the low-pass sweep (one filter point per
// step) and the high-pass corner, measured from the attenuation of a sine at the filter frequency
// or, in decay mode, from the decay of a step over four steps (0 settle on the reset filter,
// 1 switch to the filter under test, 2 step and measure, 3 finish). The calibrator and the board
// of the high-pass test are driven by the device hooks; these routines set the amplifier and
// measure. Wrapper and instrument exceptions are not caught: they end the run.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ModuleChannelUnit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::procedure {

namespace {

const TModuleChannel& MarokinFilterChannelOf(const TDeviceModule& AModule, const TSingleTest& ATest)
{
    return *AModule.ModuleChannels().at(static_cast<std::size_t>(ATest.ModuleChIndex()));
}

// The part of the decay start level at which the decay time is read: e^-1.
constexpr double MarokinFilterDecayEndRatio = 0.36788;
// How much of a decay's window lies before its step (s).
constexpr double MarokinFilterDecayLeadS = 0.2;

// Measurement mode (when AWithMeasurementMode), range (with the test's Bivane flag), high-pass
// filter, low-pass filter and input type, each when the test has one.
void MarokinFilterSetUpChannel(daq::TMarokin& AMarokin, std::int32_t ACh, const TSRRangeTest& ATest,
                               bool AWithMeasurementMode)
{
    if (AWithMeasurementMode && ATest.HasMeasurementType())
        AMarokin.SetMeasurementMode(ACh, ATest.MeasurementTypeIndex());
    if (ATest.HasRangeIndex())
        AMarokin.SetRange(ACh, ATest.RangeIndex(), ATest.Bivane());
    if (ATest.HasHPFilter())
        AMarokin.SetHPFilter(ACh, ATest.HPFilterIndex());
    if (ATest.HasLPFilter())
        AMarokin.SetLPFilter(ACh, ATest.LPFilterIndex());
    if (ATest.HasInputType())
        AMarokin.SetInputType(ACh, ATest.InputTypeIndex());
}

} // namespace

void TMarokinTestModule::PrepareLPFilterTest()
{
    if (CurrentTestStep() != 0)
        return;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<TSRRangeTest&>(*single);
        const TModuleChannel& channel = MarokinFilterChannelOf(*this, test);
        board.EnableChannel(channel.TestBoardChIdx());
        MarokinFilterSetUpChannel(marokin, channel.MarokinChIdx(), test, true);
        marokin.UpdateAmplifier(channel.MarokinChIdx());
    }
}

bool TMarokinTestModule::PerformLPFilterTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    const std::int32_t step = CurrentTestStep();
    std::int32_t lastPoint = -1;
    for (TSingleTest* single : ModuleTests()) {
        auto* test = dynamic_cast<TLPFilterTest*>(single);
        if (test == nullptr)
            continue;
        lastPoint = test->FilterPointCount() - 1;
        TLPFilterPoint& point = test->FilterPoint(step);
        const bool current = test->Input == fiCurrent;
        const std::int32_t waitTime = test->GetWaitTime();
        if (current) {
            calibrator.EnterOperateMode();
            core::SleepMs(waitTime + core::SampleRateDelayMs(test->SampleRate()));
        }
        double mean = 0;
        double acRms = 0;
        double typeA = 0;
        std::int32_t samples = 0;
        marokin.GetACRMSAndTypeAUncert(MarokinFilterChannelOf(*this, *test).MarokinChIdx(), waitTime / 1000.0, mean,
                                       acRms, typeA, samples);
        if (current)
            calibrator.EnterStandbyMode();

        double reference = test->InV;
        double sourceUncertainty = 0;
        if (test->UseMultimeter) {
            instruments::TMultimeter& multimeter = *devices.Multimeter();
            reference = multimeter.GetACValue(static_cast<int>(std::lround(point.Frequency)));
            sourceUncertainty = multimeter.LastUncertainty();
        } else if (core::CalOptions().ImprovedUncertaintyCalculationEnabled()) {
            sourceUncertainty =
                current ? instruments::TFactoryUncertaintyHelper::CalcSigGenACCurrentUncert(reference / 1000,
                                                                                            point.Frequency)
                        : instruments::TFactoryUncertaintyHelper::CalcSigGenACVoltageUncert(reference, point.Frequency);
        } else {
            sourceUncertainty = calibrator.LastUncertainty();
        }
        point.TypeAUncertainty = typeA;
        point.SamplesCount = samples;
        test->UncertaintyCalcHelper().SetExternalDevicesUncertainty(sourceUncertainty);
        point.FreqUncertPerc = calibrator.GetFrequencyUncertainty(point.Frequency) / point.Frequency * 100;
        test->FinishFilterPoint(step, reference, acRms);
    }
    return step == lastPoint;
}

void TMarokinTestModule::PrepareHPFilterTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    const std::int32_t step = CurrentTestStep();
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<THPFilterTest&>(*single);
        const TModuleChannel& channel = MarokinFilterChannelOf(*this, test);
        const std::int32_t ch = channel.MarokinChIdx();
        if (test.DecayMode()) {
            if (step == 0) {
                board.EnableChannel(channel.TestBoardChIdx());
                if (test.HasMeasurementType())
                    marokin.SetMeasurementMode(ch, test.MeasurementTypeIndex());
                if (test.HasRangeIndex())
                    marokin.SetRange(ch, test.RangeIndex(), test.Bivane());
                if (test.HasResetHPFilterIndex())
                    marokin.SetHPFilter(ch, test.ResetHPFilterIndex());
                if (test.HasLPFilter())
                    marokin.SetLPFilter(ch, test.LPFilterIndex());
                if (test.HasInputType())
                    marokin.SetInputType(ch, test.InputTypeIndex());
            } else if (step == 1) {
                marokin.SetHPFilter(ch, test.HPFilterIndex());
            } else if (step == 2) {
                board.EnableChannel(channel.TestBoardChIdx());
                FDecayStepMs = core::NowMs();
            } else if (dynamic_cast<TChargeHPFilterTest*>(&test) != nullptr) {
                marokin.SetMeasurementMode(ch, 0);
            } else {
                marokin.SetHPFilter(ch, 0);
            }
        } else {
            board.EnableChannel(channel.TestBoardChIdx());
            MarokinFilterSetUpChannel(marokin, ch, test, false);
        }
        marokin.UpdateAmplifier(ch);
    }
}

bool TMarokinTestModule::PerformHPFilterTest()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    const std::int32_t step = CurrentTestStep();
    bool finished = false;
    for (TSingleTest* single : ModuleTests()) {
        auto& test = dynamic_cast<THPFilterTest&>(*single);
        const std::int32_t ch = MarokinFilterChannelOf(*this, test).MarokinChIdx();
        double typeA = 0;
        std::int32_t samples = 0;
        if (test.DecayMode()) {
            if (step == 2) {
                const double startLevel = dynamic_cast<TChargeHPFilterTest*>(&test) != nullptr
                                              ? test.InputVoltage() * 0.8 * ChargeAdapterProps().CapacitorValue()
                                              : test.InputVoltage() * 0.9;
                double endLevel = startLevel * MarokinFilterDecayEndRatio;
                double tau = NAN;
                // The delay and a second after it of samples: those that end now, or, for a read
                // that comes later than that after the step (a busy machine holding this thread),
                // those that begin shortly before the step, so the window holds the whole fall
                // however late the read comes. Before the step the input is shorted, after the
                // fall it stays below the end level.
                const double window = test.DecayDelayTime() / 1000.0 + 1;
                const double sinceStart =
                    FDecayStepMs > 0 ? double(core::NowMs() - FDecayStepMs) / 1000.0 + MarokinFilterDecayLeadS : 0;
                marokin.MeasureDecay(ch, window, startLevel, endLevel, tau, typeA, samples,
                                     std::max(0.0, sinceStart - window));
                double frequency = 0;
                if (std::isfinite(tau) && tau > 0) {
                    frequency = test.NeedsCustomCompensation()
                                    ? test.CustomCompensationGain() * std::pow(tau, test.CustomCompensationExponent())
                                    : std::log(startLevel / endLevel) / (tau * 2 * std::numbers::pi);
                }
                test.WithMeasuredFrequency(frequency).WithDecayStartPoint(startLevel).WithDecayStopPoint(endLevel);
                test.SetTypeAUncertainty(typeA);
                test.SetSamplesCount(samples);
            } else if (step == 3) {
                test.FinishFilterTest(test.MeasuredFrequency(), true);
                finished = true;
            }
            continue;
        }
        double peakPeak = 0;
        marokin.GetPeakPeakValue(ch, 1, peakPeak, typeA, samples);
        // The measured RMS over the applied RMS.
        const double g = peakPeak / (test.InputVoltage() * 2 * std::numbers::sqrt2);
        const double frequency = test.FilterFrequency() * std::sqrt(1 / (g * g) - 1);
        const double sourceUncertainty =
            core::CalOptions().ImprovedUncertaintyCalculationEnabled()
                ? instruments::TFactoryUncertaintyHelper::CalcSigGenACVoltageUncert(test.InputVoltage(),
                                                                                    test.FilterFrequency())
                : devices.SigGen()->LastUncertainty();
        test.SetTypeAUncertainty(typeA);
        test.SetSamplesCount(samples);
        test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(sourceUncertainty);
        test.FinishFilterTest(frequency, true);
        finished = true;
    }
    return finished;
}

} // namespace velmora::procedure
