// The wrapper's measurements: mean, mean with type-A uncertainty, AC RMS, mean/RMS/AC RMS,
// peak-to-peak, decay, raw samples and the newest value of a channel, each on the most recent
// block of samples the application holds, with one structured line per measurement in the
// procedure log. A shortage of data is logged and answered false, never raised.
#include "daq/MarokinUnit.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/measurement/MeasurementListUnit.h"
#include "core/runtime/SysUtils.h"
#include "daq/SampleStatistics.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace velmora::daq {

using platform::daqapp::IChannelPtr;

namespace {

constexpr std::int32_t MaxSampleCount = 1000000;
// The highest index at which the application's sample array is read.
constexpr std::size_t MaxSampleIndex = 10000000;

// Runs DoStopDataSync exactly once: when Stop is called or, on any other way out, on leaving.
class TDataSyncScope {
public:
    explicit TDataSyncScope(TMarokin& AMarokin) : FMarokin(AMarokin) { FMarokin.DoStartDataSync(); }
    ~TDataSyncScope()
    {
        if (FActive) {
            try {
                FMarokin.DoStopDataSync();
            } catch (...) {
                // Leaving through an exception already; the first failure is the one reported.
            }
        }
    }
    TDataSyncScope(const TDataSyncScope&) = delete;
    TDataSyncScope& operator=(const TDataSyncScope&) = delete;
    void Stop()
    {
        if (FActive) {
            FActive = false;
            FMarokin.DoStopDataSync();
        }
    }

private:
    TMarokin& FMarokin;
    bool FActive = true;
};

void AssertChannel(const IChannelPtr& AChannel)
{
    if (!AChannel)
        throw core::EAssertionFailed(QStringLiteral("Channel is not assigned."));
}

enum TSingleValueUse : std::uint8_t { svIgnore, svUse };

// What steps 3 to 8 of a measurement found: the channel's rate, the count asked for (after the
// cap and the shortage limit) and the samples read (nothing when the read gave no array or
// nothing was to be read).
struct TSampleBlock {
    std::int32_t Rate = 0;
    std::int32_t Requested = 0;
    bool SingleValue = false;
    double Single = NotSet;
    std::optional<std::vector<double>> Samples;
};

} // namespace

std::int32_t TMarokin::GetMaxSampleCountLimit()
{
    return MaxSampleCount;
}

std::int32_t TMarokin::GetChannelSamplerate(const IChannelPtr& AChannel)
{
    if (AChannel->HasOwnRate())
        return RoundCount(AChannel->OwnSampleRate());
    return RoundCount(App().AcquisitionSampleRate() / AChannel->RateDivider());
}

void TMarokin::SetChannelSamplerate(std::int32_t AChIndex, double ARate)
{
    CallPattern(QStringLiteral("SetChannelSamplerate"), [&] {
        const IChannelPtr channel = GetAIChannel(AChIndex);
        if (!channel) {
            AddIOControlError(QStringLiteral("Channel index: ") + core::IntToStr(AChIndex)
                              + QStringLiteral("does not exist -> SetChannelSamplerate"));
            return;
        }
        channel->SetRateDivider(RoundCount(App().AcquisitionSampleRate() / ARate));
    });
}

namespace {

// Steps 3 to 8 of the common frame, after the caller made its record, preset its outputs and
// checked the application. ASync is started here; the caller's scope stops it.
TSampleBlock ReadRecentSamples(TMarokin& AMarokin, const IChannelPtr& AChannel, double AMeasureTime,
                               const QString& AEventKind, TSingleValueUse ASingleValue,
                               const core::TExtendedLogData& ALogData, std::optional<TDataSyncScope>& ASync,
                               double AEndBeforeNow = 0)
{
    TSampleBlock block;
    block.Rate = AMarokin.GetChannelSamplerate(AChannel);
    block.Requested =
        std::min(RoundCount(static_cast<double>(block.Rate) * AMeasureTime), TMarokin::GetMaxSampleCountLimit());
    const QString name = AChannel->Name();
    if (AMarokin.StoreMarokinData())
        AMarokin.AddDataEvent(core::Format(AEventKind, {name, AMeasureTime}));

    ASync.emplace(AMarokin);
    if (ASingleValue == svUse && AChannel->HasSingleValue()) {
        block.SingleValue = true;
        block.Single = AChannel->SingleValue();
        return block;
    }

    std::int32_t available = AChannel->DataCount() - 1;
    // A block that ends before the newest samples: those after it are left out.
    if (AEndBeforeNow > 0 && available > 0)
        available -= std::clamp(RoundCount(static_cast<double>(block.Rate) * AEndBeforeNow), 0, available - 1);
    if (available < 1 || available < block.Requested) {
        core::LogProcedureError(
            ALogData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d RequestedSamples=%d "
                                                  "AvailableSamples=%d MeasureTime=%.3f : Not enough samples "
                                                  "available!"),
                                   {name, block.Rate, block.Requested, available, AMeasureTime}));
        block.Requested = std::clamp(block.Requested, 0, std::max(available, 0));
    }
    if (block.Requested < 1)
        return block;
    // The newest sample (position available) is still being written: the block ends before it.
    block.Samples = AChannel->ReadSamples(available - block.Requested, block.Requested);
    // Counted but not delivered (lost on the way, or never come): the reading has no value.
    if (!block.Samples)
        core::LogProcedureError(
            ALogData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d RequestedSamples=%d "
                                                  "AvailableSamples=%d MeasureTime=%.3f : The samples could not "
                                                  "be read!"),
                                   {name, block.Rate, block.Requested, available, AMeasureTime}));
    if (block.Samples && block.Samples->size() > MaxSampleIndex + 1)
        throw core::ERangeError(QStringLiteral("Range check error"));
    return block;
}

QString NotEnoughForMean(const QString& AName, std::int32_t ARate, std::size_t ACount)
{
    return core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d Samples=%d : Not enough samples to calculate "
                                       "mean value and/or standard deviation!"),
                        {AName, ARate, static_cast<int>(ACount)});
}

} // namespace

bool TMarokin::GetMeanValue(const IChannelPtr& AChannel, double AMeasureTime, double& AMeanValue)
{
    AssertChannel(AChannel);
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetMeanValue"));
    AMeanValue = NotSet;
    FController->PerformMarokinCheck(logData);

    std::optional<TDataSyncScope> sync;
    const TSampleBlock block = ReadRecentSamples(*this, AChannel, AMeasureTime, QStringLiteral("Mean %s (%1.2f s)"),
                                                 svUse, logData, sync);
    if (block.SingleValue) {
        AMeanValue = block.Single;
        return true;
    }
    if (!block.Samples)
        return false;
    sync->Stop();

    const std::vector<double>& x = *block.Samples;
    const QString name = AChannel->Name();
    const TMeanStatistics stats = CalcMeanStatistics(x);
    if (!stats.Ok)
        core::LogProcedureError(logData, NotEnoughForMean(name, block.Rate, x.size()));
    else
        AMeanValue = stats.Mean;
    core::LogProcedureInfo(logData,
                           core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d MeasureTime=%.3f StoreCounter=%d "
                                                       "Samples=%d MeanValue=%.10f"),
                                        {name, block.Rate, AMeasureTime, MarokinStoreCounter(),
                                         static_cast<int>(x.size()), AMeanValue}));
    return stats.Ok;
}

bool TMarokin::GetMeanValueAndTypeAUncert(const IChannelPtr& AChannel, double AMeasureTime, double& AMeanValue,
                                          double& ATypeAUncertainty, std::int32_t& ASampleCount)
{
    AssertChannel(AChannel);
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetMeanValueAndTypeAUncert"));
    AMeanValue = NotSet;
    ATypeAUncertainty = NotSet;
    ASampleCount = -1;
    FController->PerformMarokinCheck(logData);

    std::optional<TDataSyncScope> sync;
    const TSampleBlock block = ReadRecentSamples(*this, AChannel, AMeasureTime, QStringLiteral("Mean %s (%1.2f s)"),
                                                 svUse, logData, sync);
    if (block.SingleValue) {
        AMeanValue = block.Single;
        return true;
    }
    if (!block.Samples)
        return false;
    sync->Stop();

    const std::vector<double>& x = *block.Samples;
    const QString name = AChannel->Name();
    const TMeanStatistics stats = CalcMeanStatistics(x);
    if (!stats.Ok) {
        core::LogProcedureError(logData, NotEnoughForMean(name, block.Rate, x.size()));
    } else {
        AMeanValue = stats.Mean;
        ATypeAUncertainty = stats.TypeAUncertainty;
        ASampleCount = static_cast<std::int32_t>(x.size());
        if (FUncertaintyCalculationLoggingEnabled)
            core::LogUncertaintyInfo(logData,
                                     core::Format(QStringLiteral("\r\n  Mean=%e\r\n  StdDev=%e\r\n  TypeAUncert=%e\r\n"
                                                                 "  SamplesCount=%d\r\n"),
                                                  {stats.Mean, stats.StdDev, stats.TypeAUncertainty, ASampleCount}));
    }
    core::LogProcedureInfo(logData,
                           core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d MeasureTime=%.3f StoreCounter=%d "
                                                       "Samples=%d StdDev=%.10f Uncertainty=%.10f MeanValue=%.10f"),
                                        {name, block.Rate, AMeasureTime, MarokinStoreCounter(),
                                         static_cast<int>(x.size()), stats.StdDev, ATypeAUncertainty, AMeanValue}));
    return stats.Ok;
}

bool TMarokin::GetACRMSAndTypeAUncert(const IChannelPtr& AChannel, double AMeasureTime, double& AMeanValue,
                                      double& AACRMSValue, double& ATypeAUncertainty, std::int32_t& ASampleCount)
{
    AssertChannel(AChannel);
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetACRMSAndTypeAUncert"));
    AMeanValue = NotSet;
    AACRMSValue = NotSet;
    ATypeAUncertainty = NotSet;
    ASampleCount = -1;
    FController->PerformMarokinCheck(logData);

    std::optional<TDataSyncScope> sync;
    const TSampleBlock block = ReadRecentSamples(*this, AChannel, AMeasureTime, QStringLiteral("ACRMS %s (%1.2f s)"),
                                                 svIgnore, logData, sync);
    if (!block.Samples)
        return false;
    sync->Stop();

    const std::vector<double>& x = *block.Samples;
    const QString name = AChannel->Name();
    const TBlockLayout layout = CalcBlockLayout(block.Rate, block.Requested);
    if (layout.BlockCount < 2) {
        core::LogProcedureError(
            logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d Samples=%d BlockSize=%d BlockCount=%d : "
                                                 "Not enough sample blocks to calculate mean value and/or standard "
                                                 "deviation!"),
                                  {name, block.Rate, block.Requested, layout.NominalBlockSize, layout.BlockCount}));
        return false;
    }
    const TACRMSStatistics stats = CalcACRMSStatistics(x, layout.BlockCount, layout.BlockSize);
    if (stats.Ok) {
        AMeanValue = stats.Mean;
        AACRMSValue = stats.ACRMS;
        ATypeAUncertainty = stats.TypeAUncertainty;
        ASampleCount = static_cast<std::int32_t>(x.size());
    }
    core::LogProcedureInfo(
        logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d MeasureTime=%.3f StoreCounter=%d Samples=%d "
                                             "BlockCount=%d BlockSize=%d StdDev=%.10f Uncertainty=%.10f "
                                             "MeanValue=%.10f ACRMSValue=%.10f"),
                              {name, block.Rate, AMeasureTime, MarokinStoreCounter(), static_cast<int>(x.size()),
                               layout.BlockCount, layout.BlockSize, stats.StdDev, ATypeAUncertainty, AMeanValue,
                               AACRMSValue}));
    return stats.Ok;
}

bool TMarokin::GetValues(const IChannelPtr& AChannel, double AMeasureTime, double& AMeanValue, double& ARMSValue,
                         double& AACRMSValue)
{
    AssertChannel(AChannel);
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetValues"));
    AMeanValue = NotSet;
    ARMSValue = NotSet;
    AACRMSValue = NotSet;
    FController->PerformMarokinCheck(logData);

    std::optional<TDataSyncScope> sync;
    const TSampleBlock block = ReadRecentSamples(
        *this, AChannel, AMeasureTime, QStringLiteral("Mean/RMS/ACRMS %s (%1.2f s)"), svIgnore, logData, sync);
    if (!block.Samples)
        return false;
    sync->Stop();

    const std::vector<double>& x = *block.Samples;
    const QString name = AChannel->Name();
    const TBlockLayout layout = CalcBlockLayout(block.Rate, block.Requested);
    if (layout.BlockCount < 2) {
        core::LogProcedureError(
            logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d Samples=%d BlockSize=%d BlockCount=%d : "
                                                 "Not enough samples available to calculate mean value and/or "
                                                 "standard deviation!"),
                                  {name, block.Rate, block.Requested, layout.NominalBlockSize, layout.BlockCount}));
        return false;
    }
    const TValuesStatistics stats = CalcValuesStatistics(x, layout.BlockCount, layout.BlockSize);
    if (stats.Ok) {
        AMeanValue = stats.Mean;
        ARMSValue = stats.RMS;
        AACRMSValue = stats.ACRMS;
    }
    core::LogProcedureInfo(
        logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d MeasureTime=%.3f StoreCounter=%d Samples=%d "
                                             "BlockCount=%d BlockSize=%d MeanValue=%.10f RMSValue=%.10f "
                                             "ACRMSValue=%.10f"),
                              {name, block.Rate, AMeasureTime, MarokinStoreCounter(), block.Requested,
                               layout.BlockCount, layout.BlockSize, AMeanValue, ARMSValue, AACRMSValue}));
    return stats.Ok;
}

bool TMarokin::GetPeakPeakValue(const IChannelPtr& AChannel, double AMeasureTime, double& APeakPeakValue,
                                double& ATypeAUncertainty, std::int32_t& ASampleCount)
{
    AssertChannel(AChannel);
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetPeakPeakValue"));
    APeakPeakValue = NotSet;
    ATypeAUncertainty = NotSet;
    ASampleCount = -1;
    FController->PerformMarokinCheck(logData);

    std::optional<TDataSyncScope> sync;
    const TSampleBlock block = ReadRecentSamples(
        *this, AChannel, AMeasureTime, QStringLiteral("Peak-peak %s (%1.2f s)"), svIgnore, logData, sync);
    if (!block.Samples)
        return false;
    sync->Stop();

    const std::vector<double>& x = *block.Samples;
    const QString name = AChannel->Name();
    const TPeakPeakStatistics stats = CalcPeakPeakStatistics(x);
    if (x.size() < 2) {
        core::LogProcedureError(
            logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d Samples=%d : Not enough samples to "
                                                 "calculate peak-peak value and/or standard deviation!"),
                                  {name, block.Rate, static_cast<int>(x.size())}));
    } else if (!stats.HasExtremes) {
        core::LogProcedureError(
            logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d Samples=%d MinValue=%.10f "
                                                 "MaxValue=%.10f : Could not find minimum and/or maximum value!"),
                                  {name, block.Rate, static_cast<int>(x.size()), stats.Min, stats.Max}));
    } else {
        APeakPeakValue = stats.PeakPeak;
        ATypeAUncertainty = stats.TypeAUncertainty;
        ASampleCount = static_cast<std::int32_t>(x.size());
    }
    core::LogProcedureInfo(
        logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d MeasureTime=%.3f StoreCounter=%d Samples=%d "
                                             "MinValue=%.10f MaxValue=%.10f StdDev=%.10f Uncertainty=%.10f "
                                             "PeakPeakValue=%.10f"),
                              {name, block.Rate, AMeasureTime, MarokinStoreCounter(), static_cast<int>(x.size()),
                               stats.Min, stats.Max, stats.StdDev, ATypeAUncertainty, APeakPeakValue}));
    return stats.Ok;
}

bool TMarokin::MeasureDecay(const IChannelPtr& AChannel, double AMeasureTime, double AStartLevel, double& AEndLevel,
                            double& ADecayTime, double& ATypeAUncertainty, std::int32_t& ASampleCount,
                            double AEndBeforeNow)
{
    AssertChannel(AChannel);
    const core::TExtendedLogData logData = LogData(QStringLiteral("MeasureDecay"));
    ADecayTime = NotSet;
    ATypeAUncertainty = NotSet;
    ASampleCount = -1;
    FController->PerformMarokinCheck(logData);

    std::optional<TDataSyncScope> sync;
    const TSampleBlock block = ReadRecentSamples(*this, AChannel, AMeasureTime, QStringLiteral("Decay %s (%1.2f s)"),
                                                 svIgnore, logData, sync, AEndBeforeNow);
    if (!block.Samples)
        return false;
    sync->Stop();

    const std::vector<double>& x = *block.Samples;
    const QString name = AChannel->Name();
    // One sample gives no crossing to search: the levels and the decay time stay as they are.
    const TDecayStatistics stats = CalcDecayStatistics(x, AStartLevel, AEndLevel, block.Rate);
    AEndLevel = stats.EndLevel;
    ADecayTime = stats.DecayTime;
    if (!stats.Ok) {
        core::LogProcedureError(
            logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d Samples=%d MeasureTime=%.3f : Not enough "
                                                 "samples to calculate mean value and/or standard deviation!"),
                                  {name, block.Rate, block.Requested, AMeasureTime}));
    } else {
        ATypeAUncertainty = stats.TypeAUncertainty;
        ASampleCount = static_cast<std::int32_t>(x.size());
    }
    core::LogProcedureInfo(
        logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d MeasureTime=%.3f StoreCounter=%d Samples=%d "
                                             "Uncertainty=%.10f StartLevel=%.10f EndLevel=%.10f DecayTime=%.10f"),
                              {name, block.Rate, AMeasureTime, MarokinStoreCounter(), static_cast<int>(x.size()),
                               ATypeAUncertainty, AStartLevel, AEndLevel, ADecayTime}));
    return stats.Ok;
}

void TMarokin::GetSamples(const IChannelPtr& AChannel, double AMeasureTime, core::TMeasurementList& AList)
{
    AssertChannel(AChannel);
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetSamples"));
    FController->PerformMarokinCheck(logData);

    std::optional<TDataSyncScope> sync;
    const TSampleBlock block = ReadRecentSamples(
        *this, AChannel, AMeasureTime, QStringLiteral("GetSamples %s (%1.2f s)"), svIgnore, logData, sync);
    if (!block.Samples)
        return;
    sync->Stop();

    // Samples already in the list stay in front of the new ones.
    for (const double x : *block.Samples)
        AList.Add(x);
    AList.SetInterval(1.0 / block.Rate);
    core::LogProcedureInfo(
        logData, core::Format(QStringLiteral("ChannelName=%s ChannelSR=%d MeasureTime=%.3f StoreCounter=%d Samples=%d "
                                             "Interval=%.10f"),
                              {AChannel->Name(), block.Rate, AMeasureTime, MarokinStoreCounter(), AList.Count(),
                               AList.Interval()}));
}

void TMarokin::GetLastValue(const IChannelPtr& AChannel, double& ALastValue)
{
    AssertChannel(AChannel);
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetLastValue"));
    ALastValue = 0.0;
    FController->PerformMarokinCheck(logData);
    if (FStoreMarokinData)
        AddDataEvent(core::Format(QStringLiteral("Last %s"), {AChannel->Name()}));

    TDataSyncScope sync(*this);
    if (AChannel->HasSingleValue()) {
        ALastValue = AChannel->SingleValue();
        return;
    }
    const std::int32_t count = AChannel->DataCount();
    const std::optional<std::vector<double>> samples = AChannel->ReadSamples(count - 1, 1);
    sync.Stop();
    if (samples && !samples->empty())
        ALastValue = samples->front();
}

// ---------------------------------------------------------------------------------------------
// Overloads by analog-input index and by name: the channel is fetched under the call pattern, so
// an unknown channel (the assertion of the channel form) goes to the controller's handler.

bool TMarokin::GetMeanValue(std::int32_t AChIdx, double AMeasureTime, double& AMeanValue)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetMeanValue"));
    AMeanValue = NotSet;
    FController->PerformMarokinCheck(logData);
    return RetryLoop(logData, [&] { return GetMeanValue(GetAIChannel(AChIdx), AMeasureTime, AMeanValue); });
}

bool TMarokin::GetMeanValue(const QString& AChName, double AMeasureTime, double& AMeanValue)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetMeanValue"));
    AMeanValue = NotSet;
    FController->PerformMarokinCheck(logData);
    return RetryLoop(logData, [&] {
        return GetMeanValue(App().DataObject()->ChannelByName(AChName), AMeasureTime, AMeanValue);
    });
}

bool TMarokin::GetMeanValueAndTypeAUncert(std::int32_t AChIdx, double AMeasureTime, double& AMeanValue,
                                          double& ATypeAUncertainty, std::int32_t& ASampleCount)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetMeanValueAndTypeAUncert"));
    AMeanValue = NotSet;
    ATypeAUncertainty = NotSet;
    ASampleCount = 0;
    FController->PerformMarokinCheck(logData);
    return RetryLoop(logData, [&] {
        return GetMeanValueAndTypeAUncert(GetAIChannel(AChIdx), AMeasureTime, AMeanValue, ATypeAUncertainty,
                                          ASampleCount);
    });
}

bool TMarokin::GetACRMSAndTypeAUncert(std::int32_t AChIdx, double AMeasureTime, double& AMeanValue,
                                      double& AACRMSValue, double& ATypeAUncertainty, std::int32_t& ASampleCount)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetACRMSAndTypeAUncert"));
    AMeanValue = NotSet;
    AACRMSValue = NotSet;
    ATypeAUncertainty = NotSet;
    ASampleCount = 0;
    FController->PerformMarokinCheck(logData);
    return RetryLoop(logData, [&] {
        return GetACRMSAndTypeAUncert(GetAIChannel(AChIdx), AMeasureTime, AMeanValue, AACRMSValue, ATypeAUncertainty,
                                      ASampleCount);
    });
}

bool TMarokin::GetValues(std::int32_t AChIdx, double AMeasureTime, double& AMeanValue, double& ARMSValue,
                         double& AACRMSValue)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetValues"));
    AMeanValue = NotSet;
    ARMSValue = NotSet;
    AACRMSValue = NotSet;
    FController->PerformMarokinCheck(logData);
    return RetryLoop(logData, [&] {
        return GetValues(GetAIChannel(AChIdx), AMeasureTime, AMeanValue, ARMSValue, AACRMSValue);
    });
}

bool TMarokin::GetPeakPeakValue(std::int32_t AChIdx, double AMeasureTime, double& APeakPeakValue,
                                double& ATypeAUncertainty, std::int32_t& ASampleCount)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetPeakPeakValue"));
    APeakPeakValue = NotSet;
    ATypeAUncertainty = NotSet;
    ASampleCount = 0;
    FController->PerformMarokinCheck(logData);
    return RetryLoop(logData, [&] {
        return GetPeakPeakValue(GetAIChannel(AChIdx), AMeasureTime, APeakPeakValue, ATypeAUncertainty, ASampleCount);
    });
}

bool TMarokin::MeasureDecay(std::int32_t AChIdx, double AMeasureTime, double AStartLevel, double& AEndLevel,
                            double& ADecayTime, double& ATypeAUncertainty, std::int32_t& ASampleCount,
                            double AEndBeforeNow)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("MeasureDecay"));
    ADecayTime = NotSet;
    ATypeAUncertainty = NotSet;
    ASampleCount = 0;
    FController->PerformMarokinCheck(logData);
    // A repeated body starts again from the caller's end level.
    const double endLevel = AEndLevel;
    return RetryLoop(logData, [&] {
        AEndLevel = endLevel;
        return MeasureDecay(GetAIChannel(AChIdx), AMeasureTime, AStartLevel, AEndLevel, ADecayTime, ATypeAUncertainty,
                            ASampleCount, AEndBeforeNow);
    });
}

void TMarokin::GetLastValue(std::int32_t AChIdx, double& ALastValue)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetLastValue"));
    FController->PerformMarokinCheck(logData);
    RetryLoop(logData, [&] { GetLastValue(App().AnalogInputChannels()->Item(AChIdx), ALastValue); });
}

void TMarokin::GetLastValue(const QString& AChName, double& ALastValue)
{
    const core::TExtendedLogData logData = LogData(QStringLiteral("GetLastValue"));
    FController->PerformMarokinCheck(logData);
    RetryLoop(logData, [&] { GetLastValue(App().DataObject()->ChannelByName(AChName), ALastValue); });
}

} // namespace velmora::daq
