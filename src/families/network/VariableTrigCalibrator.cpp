// The variable-trigger measuring engine.
#include "families/network/VariableTrigCalibrator.h"

#include "core/measurement/MeasurementListUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "platform/daqapp/MarokinAutomation.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace velmora::families::network {

namespace {

// Initialize loads this setup by name and then looks in it for the counter channels and for the
// math channels LastRisingEdgeTime0 to 23 and LastFallingEdgeTime0 to 23.
const QString KSetupName = QStringLiteral("OrbenVOV_VariableTriggers");
// The sync square wave runs at 1 Hz and so switches every 500 ms; the two gap limits allow 100 ms
// either side of that.
constexpr double KMinTransitionGapMs = 400;
constexpr double KMaxTransitionGapMs = 600;
// Edges of one direction come about 1000 ms apart, so at that spacing a window of under 400 ms
// either side holds at most one candidate.
constexpr double KMaxPairDistanceMs = 400;
constexpr double KMaxSamplingGapMs = 500;
constexpr double KMaxDeviationMs = 250;
constexpr double KMaxSpreadMs = 150;
constexpr std::int32_t KSyncAttempts = 3;
constexpr std::int32_t KSyncSamples = 1000;
constexpr std::int32_t KSyncPairs = 5;
constexpr std::int64_t KEdgePollMs = 50;
constexpr std::int64_t KEdgeSearchMs = 5000;
// The math channels report an edge some 200 ms after the poll that sees it first.
constexpr double KEdgeReportDelayMs = 200;

instruments::TStandardExternalDevices& Devices() { return instruments::StandardExternalDevices(); }

} // namespace

// The integer division skips one index per full group of three inputs: input 5 gives 5 + 1 + 1 =
// 7, input 6 gives 6 + 1 + 2 = 9.
std::int32_t VariableTriggerCounterChannelIndex(std::int32_t AInput) { return AInput + 1 + AInput / 3; }

std::vector<TTransition> MultimeterTransitions(const std::vector<TTimeStampedData>& ASamples)
{
    std::vector<TTransition> transitions;
    for (std::size_t i = 1; i < ASamples.size(); ++i) {
        // Exactly 0 V counts as low, so a step from 0 to a positive value is a rising edge and one
        // from 0 to a negative value is none.
        const bool high = ASamples[i].Value > 0;
        if (high != (ASamples[i - 1].Value > 0))
            transitions.push_back({(ASamples[i - 1].Timestamp + ASamples[i].Timestamp) / 2, high});
    }
    return transitions;
}

std::vector<TTransition> DaqEdgeTransitions(const std::vector<double>& ASamples, double AIntervalSeconds, bool AIsHigh)
{
    // The channel repeats its last edge time sample after sample; the set reduces the repeats to
    // one entry per edge and returns them in ascending order.
    std::set<double> distinct;
    for (const double value : ASamples)
        if (value != 0)
            distinct.insert(value);
    std::vector<TTransition> transitions;
    // With a sample interval of 0.1 s, an edge time of 2.5 s becomes (2.5 - 0.05) x 1000 = 2450
    // ms.
    for (const double value : distinct)
        transitions.push_back({(value - AIntervalSeconds / 2) * 1000, AIsHigh});
    return transitions;
}

void CheckTransitionGaps(const std::vector<TTransition>& ATransitions)
{
    // The first gap may be cut short by the start of the record.
    for (std::size_t i = 2; i < ATransitions.size(); ++i) {
        // The list must be in time order, since a negative gap also raises. A missed edge shows as
        // a gap of about 1000 ms and raises too, while a list of fewer than three transitions
        // passes unchecked.
        const double gap = ATransitions[i].Timestamp - ATransitions[i - 1].Timestamp;
        if (gap < KMinTransitionGapMs || gap > KMaxTransitionGapMs)
            throw core::Exception(core::Format(
                QStringLiteral("Signal noise detected: Gap (%f ms) is not within allowed interval [%f,%f]ms"),
                {gap, KMinTransitionGapMs, KMaxTransitionGapMs}));
    }
}

double SyncOffsetEstimate(double APreviousPollMs, double ACurrentPollMs, double AEdgeTimeSeconds)
{
    // The middle of the two polls stands for the moment the edge became visible. Polls at 1000 and
    // 1050 ms and an edge time of 0.5 s give 1025 - 200 - 500 = 325 ms.
    return (APreviousPollMs + ACurrentPollMs) / 2 - KEdgeReportDelayMs - AEdgeTimeSeconds * 1000;
}

std::vector<double> PairTransitions(const std::vector<TTransition>& AMultimeter, const std::vector<TTransition>& ADaq,
                                    double AEstimate, std::int32_t ACount)
{
    // Both checks run before the test for empty lists, so noise in one list raises even when the
    // other has nothing to pair.
    CheckTransitionGaps(AMultimeter);
    CheckTransitionGaps(ADaq);
    std::vector<double> differences;
    if (AMultimeter.empty() || ADaq.empty())
        return differences;
    // A multimeter transition without a partner is passed over and does not count towards ACount,
    // so the search goes on into older ones.
    for (auto m = AMultimeter.rbegin(); m != AMultimeter.rend() && std::int32_t(differences.size()) < ACount; ++m) {
        const TTransition* best = nullptr;
        double bestDistance = KMaxPairDistanceMs;
        for (const TTransition& d : ADaq) {
            if (d.IsHigh != m->IsHigh)
                continue;
            // The estimate only serves to choose the partner; the plain difference is what gets
            // stored. A multimeter edge at 5300 ms and a DAQ edge at 5000 ms with an estimate of
            // 325 have a distance of 25 and store 300. A distance of exactly 400 is no match.
            const double distance = std::fabs(m->Timestamp - d.Timestamp - AEstimate);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = &d;
            }
        }
        if (best != nullptr)
            differences.push_back(m->Timestamp - best->Timestamp);
    }
    return differences;
}

// The values are taken by copy, so sorting leaves the caller's list in its order. For 300, 310,
// 320 and 340 the result is 315; an empty list gives NaN.
double MedianOf(std::vector<double> AValues)
{
    if (AValues.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(AValues.begin(), AValues.end());
    const std::size_t middle = AValues.size() / 2;
    return AValues.size() % 2 != 0 ? AValues[middle] : (AValues[middle - 1] + AValues[middle]) / 2;
}

void CheckSamplingJitter(const std::vector<TTimeStampedData>& ASamples)
{
    for (std::size_t i = 1; i < ASamples.size(); ++i) {
        // Discarded meter readings leave no sample, so a run of them appears here as one long gap.
        // A gap of exactly 500 ms still passes.
        const double gap = ASamples[i].Timestamp - ASamples[i - 1].Timestamp;
        if (gap > KMaxSamplingGapMs)
            throw core::Exception(
                core::Format(QStringLiteral("Multimeter sampling jitter detected. Gap of %.2f exceeds the %.0f limit."),
                             {gap, KMaxSamplingGapMs}));
    }
}

instruments::TVariableTriggerUncertPoint FindUncertPointAt(const std::vector<TTimeStampedData>& ASamples, double ATime)
{
    if (ASamples.empty())
        throw core::Exception(QStringLiteral("Empty data list"));
    // The condition is written as a negation so that a NaN time, for which both comparisons are
    // false, raises as well.
    if (!(ATime >= ASamples.front().Timestamp && ATime <= ASamples.back().Timestamp))
        throw core::Exception(
            core::Format(QStringLiteral("Target time %f is outside the data boundaries."), {ATime}));
    // The binary search needs ascending time stamps. The boundary check above guarantees that it
    // finds a sample and not the end.
    const auto after = std::lower_bound(ASamples.begin(), ASamples.end(), ATime,
                                        [](const TTimeStampedData& ASample, double AT) { return ASample.Timestamp < AT; });
    if (after->Timestamp == ATime)
        return {ATime, ATime, after->Value, after->Value, ATime};
    // There is always a sample before this one: had the search stopped at the first sample, its
    // time stamp would equal ATime and the exact case would have returned.
    const auto before = after - 1;
    // Nothing is interpolated here; the point carries both neighbouring samples along with the
    // target time.
    return {before->Timestamp, after->Timestamp, before->Value, after->Value, ATime};
}

TSyncAttempt JudgeSyncAttempt(const std::vector<double>& ADifferences, double AEstimate)
{
    TSyncAttempt attempt;
    // Without pairs the attempt stays rejected with median and spread 0, which is why Synchronise
    // tracks separately whether anything was paired.
    if (ADifferences.empty())
        return attempt;
    attempt.Median = MedianOf(ADifferences);
    const auto [low, high] = std::minmax_element(ADifferences.begin(), ADifferences.end());
    attempt.Spread = *high - *low;
    // Differences of 300, 310, 320 and 340 against an estimate of 325 give a median of 315, 10
    // off, and a spread of 40, so the attempt is accepted. A single pair has spread 0 and is
    // judged by its deviation alone.
    attempt.Accepted = std::fabs(attempt.Median - AEstimate) <= KMaxDeviationMs && attempt.Spread <= KMaxSpreadMs;
    return attempt;
}

// ---------------------------------------------------------------------------------------------

TVariableTrigCalibrator::TVariableTrigCalibrator() = default;
TVariableTrigCalibrator::~TVariableTrigCalibrator() = default;

bool TVariableTrigCalibrator::Initialize()
{
    instruments::TStandardExternalDevices& devices = Devices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    board.Reset();
    bool routed = board.SetMode(instruments::tbmVariableCounters);
    // The call stands left of the && so that every channel is still switched on after an earlier
    // refusal; the refusal itself stays recorded in routed.
    for (std::int32_t channel = 0; channel < 8; ++channel)
        routed = board.EnableChannel(channel) && routed;
    routed = board.EnableMultimeter(true) && routed;
    // Without the counter mode no input sees the signal: every later step would fail obscurely.
    if (!board.Apply() || !routed)
        throw core::Exception(QStringLiteral("The test board did not take the variable counter mode."));
    devices.SigGen()->Initialize();
    devices.LoadMarokinSetup(KSetupName);
    daq::TMarokin& marokin = devices.Marokin();
    marokin.ChSetupMode();

    for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input) {
        const platform::daqapp::IChannelPtr channel = marokin.GetCNTChannel(VariableTriggerCounterChannelIndex(input));
        if (!channel)
            throw core::Exception(
                QStringLiteral("Counter channel %1 is missing from setup").arg(VariableTriggerCounterChannelIndex(input)));
        FDiChannelNames[std::size_t(input)] = channel->Name();
    }
    // Both arrays are emptied first because the counting below only counts empty slots; channels
    // left from an earlier call would make the totals too small.
    FRisingEdgeChannels = {};
    FFallingEdgeChannels = {};
    std::int32_t rising = 0;
    std::int32_t falling = 0;
    const platform::daqapp::IChannelsPtr group =
        marokin.App().DataObject()->ChannelGroups()->Item(platform::daqapp::cgMath);
    // A missing math group counts as empty and so ends in the error about missing math channels.
    const std::int32_t count = group ? group->Count() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const platform::daqapp::IChannelPtr channel = group->Item(i);
        if (!channel)
            continue;
        const QString name = channel->Name();
        for (std::int32_t input = 0; input < VariableTriggerInputCount; ++input) {
            // The whole name is compared, so LastRisingEdgeTime12 is not taken for input 1.
            if (name == QStringLiteral("LastRisingEdgeTime%1").arg(input)) {
                // Only the first channel found for an input is counted. A duplicate name replaces
                // the channel but cannot make up for a missing input, so a total of 24 means that
                // every input has one.
                if (!FRisingEdgeChannels[std::size_t(input)])
                    ++rising;
                FRisingEdgeChannels[std::size_t(input)] = channel;
                channel->SetUsed(true);
            } else if (name == QStringLiteral("LastFallingEdgeTime%1").arg(input)) {
                if (!FFallingEdgeChannels[std::size_t(input)])
                    ++falling;
                FFallingEdgeChannels[std::size_t(input)] = channel;
                channel->SetUsed(true);
            }
        }
    }
    if (rising != VariableTriggerInputCount || falling != VariableTriggerInputCount)
        throw core::Exception(QStringLiteral("Math channels are missing from setup"));
    // Failures detected here raise, so the result is never false.
    return true;
}

// The time is in seconds of the DAQ time base; callers multiply by 1000. An input outside 0 .. 23
// raises from at().
double TVariableTrigCalibrator::GetLastRisingEdgeTime(std::int32_t AInput)
{
    double value = 0;
    Devices().Marokin().GetLastValue(FRisingEdgeChannels.at(std::size_t(AInput)), value);
    return value;
}

double TVariableTrigCalibrator::GetLastFallingEdgeTime(std::int32_t AInput)
{
    double value = 0;
    Devices().Marokin().GetLastValue(FFallingEdgeChannels.at(std::size_t(AInput)), value);
    return value;
}

void TVariableTrigCalibrator::StartSynchronisation(double AAmplitude)
{
    instruments::TStandardExternalDevices& devices = Devices();
    // The range gets 10 % headroom: an amplitude of 10 V asks for 11 V.
    devices.Multimeter()->ConfigureRawVoltageMeasurement(1.1 * AAmplitude);
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    // A transition every 500 ms.
    calibrator.SetACVoltage(6, 1);
    calibrator.SetFunctionShape(instruments::TSignalGenerator::fsSquare);
    calibrator.EnterOperateMode();
    // Sample time stamps count from this moment, and so does the offset that Synchronise returns.
    // Calling this method again moves the zero point and makes an earlier offset useless.
    FStopwatchStartMs = core::NowMs();
    FStopwatchRunning = true;
    devices.Marokin().MeasureMode();
    core::SleepMs(300);
    // Input 0 is enough, because both the offset estimate and the transition list read only the
    // edge channels of input 0.
    SetSyncTriggerLevels();
    core::SleepMs(100);
}

double TVariableTrigCalibrator::StopwatchMs() const { return double(core::NowMs() - FStopwatchStartMs); }

double TVariableTrigCalibrator::EstimateOffset()
{
    // The edge times already present are read first, so that only a change after this point counts
    // as a new edge.
    double rising = GetLastRisingEdgeTime(0);
    double falling = GetLastFallingEdgeTime(0);
    double current = StopwatchMs();
    const double start = current;
    // The 5 s limit spans about ten transitions of the sync signal, so running into it means that
    // no edge reaches input 0.
    while (current - start < KEdgeSearchMs) {
        core::SleepMs(KEdgePollMs);
        // The edge became visible between the previous poll and this one; the estimate needs both
        // times.
        const double previous = current;
        const double newRising = GetLastRisingEdgeTime(0);
        const double newFalling = GetLastFallingEdgeTime(0);
        current = StopwatchMs();
        // If both edge times change within one poll, the rising edge is used.
        if (newRising != rising)
            return SyncOffsetEstimate(previous, current, newRising);
        if (newFalling != falling)
            return SyncOffsetEstimate(previous, current, newFalling);
        rising = newRising;
        falling = newFalling;
    }
    throw core::Exception(QStringLiteral("No sync signal (edge) found"));
}

double TVariableTrigCalibrator::Synchronise()
{
    if (!FStopwatchRunning)
        throw core::Exception(
            QStringLiteral("Digital multimeter stopwatch is not running. Problem with order of function calls"));
    TSyncAttempt attempt;
    bool paired = false;
    for (std::int32_t round = 1; round <= KSyncAttempts; ++round) {
        // Each round makes a fresh estimate. Only a rejected judgement leads to another round;
        // exceptions for noise, sampling jitter or a missing edge leave the loop at once.
        const double estimate = EstimateOffset();
        const std::vector<TTimeStampedData> samples = AcquireMultimeterSamples(KSyncSamples);
        // (5 + 2) x 600 / 1000 = 4.2 s, room for seven gaps of the longest permitted length, two
        // more than the pairs wanted.
        const std::vector<TTransition> daq = GetTrigTimestampsFromSetup((KSyncPairs + 2) * 600 / 1000.0);
        const std::vector<double> differences =
            PairTransitions(MultimeterTransitions(samples), daq, estimate, KSyncPairs);
        attempt = JudgeSyncAttempt(differences, estimate);
        paired = !differences.empty();
        if (attempt.Accepted)
            return attempt.Median;
    }
    // The variables hold the outcome of the last round, so the error chosen below describes that
    // round.
    if (!paired)
        throw core::Exception(QStringLiteral(
            "Sync error: No multimeter edge could be paired with a MarokinX edge - check your DuvEzi config"));
    if (attempt.Spread > KMaxSpreadMs)
        throw core::Exception(core::Format(QStringLiteral("Sync error: Offsets disagree by %.1f ms on all %d attempts, "
                                                          "limit is %.1f ms"),
                                           {attempt.Spread, KSyncAttempts, KMaxSpreadMs}));
    throw core::Exception(QStringLiteral("Sync error: Pairs and approximation differ too much"));
}

void TVariableTrigCalibrator::StartSineWave(double AAmplitude, double AFrequency)
{
    instruments::TSignalGenerator& calibrator = *Devices().SigGen();
    // The amplitude is a peak value and is converted to RMS for the calibrator: 10 V peak becomes
    // about 7.07 V.
    calibrator.SetACVoltage(AAmplitude / std::sqrt(2.0), AFrequency);
    calibrator.SetFunctionShape(instruments::TSignalGenerator::fsSine);
    calibrator.EnterOperateMode();
}

std::vector<TTimeStampedData> TVariableTrigCalibrator::AcquireMultimeterSamples(std::int32_t ACount)
{
    instruments::TMultimeter& multimeter = *Devices().Multimeter();
    std::vector<TTimeStampedData> samples;
    // A negative count would turn into a huge size in the cast; it is held at 0, and the loop then
    // returns an empty list.
    samples.reserve(std::size_t(std::max(ACount, 0)));
    std::int32_t discarded = 0;
    while (std::int32_t(samples.size()) < ACount) {
        const double value = multimeter.GetRawSample();
        // The time is taken after the reading has returned, so it includes the time the meter took
        // to answer.
        const double time = StopwatchMs();
        if (!std::isfinite(value)) {
            // A meter that keeps answering no number would hold the run for ever.
            if (++discarded > MaxDiscardedReadings)
                throw core::Exception(QStringLiteral("The multimeter gives no numeric readings."));
            continue;
        }
        // Only discards in a row count: 100 are tolerated, the 101st raises, and one numeric
        // reading starts the count afresh.
        discarded = 0;
        samples.push_back(TTimeStampedData::Create(value, time));
    }
    CheckSamplingJitter(samples);
    return samples;
}

std::vector<TTransition> TVariableTrigCalibrator::GetTrigTimestampsFromSetup(double AMeasureTime)
{
    // Initialize fills these channels, so it must have run before.
    if (!FRisingEdgeChannels[0] || !FFallingEdgeChannels[0])
        throw core::Exception(QStringLiteral("Rising/Falling edge not initalized"));
    daq::TMarokin& marokin = Devices().Marokin();
    core::TMeasurementList rising;
    core::TMeasurementList falling;
    marokin.GetSamples(FRisingEdgeChannels[0], AMeasureTime, rising);
    marokin.GetSamples(FFallingEdgeChannels[0], AMeasureTime, falling);
    std::vector<TTransition> transitions = DaqEdgeTransitions(rising.List(), rising.Interval(), true);
    const std::vector<TTransition> down = DaqEdgeTransitions(falling.List(), falling.Interval(), false);
    transitions.insert(transitions.end(), down.begin(), down.end());
    // Rising and falling edges come from separate channels and must be merged in time order, since
    // the gap check compares neighbours in the list.
    std::stable_sort(transitions.begin(), transitions.end(),
                     [](const TTransition& A, const TTransition& B) { return A.Timestamp < B.Timestamp; });
    return transitions;
}

void TVariableTrigCalibrator::StopMeasurement()
{
    // From here on Synchronise raises until StartSynchronisation has run again.
    FStopwatchRunning = false;
    Devices().Marokin().Stop();
}

instruments::TVariableTriggerUncertPoint TVariableTrigCalibrator::PointAtEdge(const std::vector<TTimeStampedData>& ASamples,
                                                                             std::int32_t AInput, bool ARising,
                                                                             double AOffset)
{
    // This reads the latest edge at the time of the call, so it must run before the input switches
    // again in the same direction.
    const double edge = ARising ? GetLastRisingEdgeTime(AInput) : GetLastFallingEdgeTime(AInput);
    // An edge at 12.3 s with an offset of 315 ms is looked up at 12615 ms on the stopwatch; if the
    // samples do not reach that time, the search raises.
    return FindUncertPointAt(ASamples, edge * 1000 + AOffset);
}

} // namespace velmora::families::network
