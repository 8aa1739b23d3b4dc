// The simulated DAQ application: its objects, its sample clock, its amplifiers and CAN ports,
// the injected failures, and the host with registry, installed executables and processes.
#include "platform/station/daqapp/SimulatedMarokin.h"

#include "platform/station/StationDraw.h"
#include "platform/system/FileVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace velmora::platform::station {

using daqapp::EIntfCastError;
using daqapp::EOleException;
using daqapp::EOleSysError;


namespace {

// The most samples a channel holds; older ones are dropped.
constexpr std::int64_t ChannelBufferSamples = 2000000;
// The places a reading's first fresh sample moved to that the application keeps (one a hurried
// wait; the oldest are dropped).
constexpr std::size_t ExternalFreshMarksKept = 256;
// The longest the acquisition status waits for the external devices' first samples after a start
// (real ms); the program asks again when they have not come.
constexpr std::int64_t ExternalFirstSamplesWaitMs = 1000;
// The call log keeps the newest 10000 entries: CheckCall drops the oldest one before it appends
// when the log is full, so a long run does not grow without end.
constexpr int MaxCallLog = 10000;

// A standard normal value that depends only on the seed and the index (Box-Muller).
double GaussAt(std::uint32_t ASeed, std::int64_t AIndex)
{
    // The index takes the low bits and the seed the bits from 40 up. For an index below 2^40 the
    // two do not overlap, so the same index under seeds whose low 24 bits differ gives different
    // keys, and the same pair gives the same noise on every read.
    const std::uint64_t key = (std::uint64_t(ASeed) << 40) ^ std::uint64_t(AIndex);
    const std::uint64_t a = StationMix(key);
    const std::uint64_t b = StationMix(a);
    // The added 1 keeps the logarithm away from zero, where it would be infinite. The shift by 11
    // leaves 53 bits, as many as a double holds exactly.
    const double u1 = (double(a >> 11) + 1.0) / 9007199254740993.0; // (0, 1]
    const double u2 = double(b >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// The application's error for a call on a channel of a device that is gone (the system's
// "The device is not connected" as a result code).
constexpr std::uint32_t SimDeviceNotConnected = 0x8007048Fu;

// The gate in front of the calls on the objects handed out. An application that no longer exists
// fails like a server that went away; one that exists logs the call in CheckCall and may throw an
// injected fault. The returned pointer keeps the application alive for the caller's work, but its
// lock is not held on return, so callers that touch its state take it themselves.
std::shared_ptr<TSimulatedMarokin> LockApp(const std::weak_ptr<TSimulatedMarokin>& AApp, const char* AOperation)
{
    auto app = AApp.lock();
    if (!app)
        throw EOleException(daqapp::hrRpcServerUnavailable);
    app->CheckCall(AOperation);
    return app;
}

// A read-only channel list (the analog inputs or one group).
class TSimChannels : public daqapp::IChannels {
public:
    // The items are taken by value, so the list is a snapshot: channels added to the application
    // later do not show up in a list handed out before.
    TSimChannels(std::weak_ptr<TSimulatedMarokin> AApp, std::vector<TSimulatedChannelPtr> AItems)
        : FApp(std::move(AApp)), FItems(std::move(AItems)) {}
    std::int32_t Count() override
    {
        // The result is dropped on purpose: the call is made for its log entry, its faults and the
        // check that the application is still there.
        LockApp(FApp, "IChannels.Count");
        return static_cast<std::int32_t>(FItems.size());
    }
    daqapp::IChannelPtr Item(std::int32_t AIndex) override
    {
        LockApp(FApp, "IChannels.Item");
        // Indexes count from 0, so a list of 8 takes 0 to 7. A wrong index throws the
        // invalid-argument error instead of returning null.
        if (AIndex < 0 || AIndex >= static_cast<std::int32_t>(FItems.size()))
            throw EOleSysError(daqapp::hrInvalidArgument);
        return FItems[static_cast<std::size_t>(AIndex)];
    }

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
    std::vector<TSimulatedChannelPtr> FItems;
};

// Looks channels up by group id, not by position. The list is put together anew on each call, and
// a group without channels gives an empty list, not an error.
class TSimChannelGroups : public daqapp::IChannelGroups {
public:
    explicit TSimChannelGroups(std::weak_ptr<TSimulatedMarokin> AApp) : FApp(std::move(AApp)) {}
    daqapp::IChannelsPtr Item(std::int32_t AGroupId) override
    {
        auto app = LockApp(FApp, "IChannelGroups.Item");
        std::vector<TSimulatedChannelPtr> items;
        for (const TSimulatedChannelPtr& channel : app->AllChannels()) {
            if (channel->GroupId() == AGroupId)
                items.push_back(channel);
        }
        return std::make_shared<TSimChannels>(FApp, std::move(items));
    }

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
};

// A list the client fills itself. It keeps the order of adding and does not look for duplicates,
// so a channel added twice is counted twice.
class TSimChannelList : public daqapp::IChannelListEx {
public:
    explicit TSimChannelList(std::weak_ptr<TSimulatedMarokin> AApp) : FApp(std::move(AApp)) {}
    void Add(const daqapp::IChannelPtr& AChannel) override
    {
        LockApp(FApp, "IChannelListEx.Add");
        FItems.push_back(AChannel);
    }
    void Clear() override
    {
        LockApp(FApp, "IChannelListEx.Clear");
        FItems.clear();
    }
    std::int32_t Count() override
    {
        LockApp(FApp, "IChannelListEx.Count");
        return static_cast<std::int32_t>(FItems.size());
    }
    daqapp::IChannelPtr Item(std::int32_t AIndex) override
    {
        LockApp(FApp, "IChannelListEx.Item");
        CheckIndex(AIndex);
        return FItems[static_cast<std::size_t>(AIndex)];
    }
    void Delete(std::int32_t AIndex) override
    {
        LockApp(FApp, "IChannelListEx.Delete");
        CheckIndex(AIndex);
        // The later items move down by one: after deleting index 0 of three, the former index 1
        // answers at 0. A caller that deletes several by index has to go from the back or adjust
        // its indexes.
        FItems.erase(FItems.begin() + AIndex);
    }

private:
    void CheckIndex(std::int32_t AIndex) const
    {
        if (AIndex < 0 || AIndex >= static_cast<std::int32_t>(FItems.size()))
            throw EOleSysError(daqapp::hrInvalidArgument);
    }
    std::weak_ptr<TSimulatedMarokin> FApp;
    std::vector<daqapp::IChannelPtr> FItems;
};

// The amplifier slots in the order of the analog inputs. AddChannel appends an input and its slot
// together, so position 3 here is the slot of the fourth analog input.
class TSimAmplifierSlots : public daqapp::IAmplifierSlots {
public:
    TSimAmplifierSlots(std::weak_ptr<TSimulatedMarokin> AApp, std::vector<TSimulatedAmplifierSlotPtr> AItems)
        : FApp(std::move(AApp)), FItems(std::move(AItems)) {}
    std::int32_t Count() override
    {
        LockApp(FApp, "IAmplifierSlots.Count");
        return static_cast<std::int32_t>(FItems.size());
    }
    daqapp::IAmplifierSlotPtr Item(std::int32_t AIndex) override
    {
        LockApp(FApp, "IAmplifierSlots.Item");
        if (AIndex < 0 || AIndex >= static_cast<std::int32_t>(FItems.size()))
            throw EOleSysError(daqapp::hrInvalidArgument);
        return FItems[static_cast<std::size_t>(AIndex)];
    }

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
    std::vector<TSimulatedAmplifierSlotPtr> FItems;
};

class TSimCANPorts : public daqapp::ICANPorts {
public:
    TSimCANPorts(std::weak_ptr<TSimulatedMarokin> AApp, std::vector<TSimulatedCANPortPtr> AItems)
        : FApp(std::move(AApp)), FItems(std::move(AItems)) {}
    std::int32_t Count() override
    {
        LockApp(FApp, "ICANPorts.Count");
        return static_cast<std::int32_t>(FItems.size());
    }
    daqapp::ICANPortPtr Item(std::int32_t AIndex) override
    {
        LockApp(FApp, "ICANPorts.Item");
        if (AIndex < 0 || AIndex >= static_cast<std::int32_t>(FItems.size()))
            throw EOleSysError(daqapp::hrInvalidArgument);
        return FItems[static_cast<std::size_t>(AIndex)];
    }

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
    std::vector<TSimulatedCANPortPtr> FItems;
};

} // namespace

// The application's event list as a client sees it: each entry is appended under the application's
// lock in the order of the calls, and EventList hands back a copy of the whole.
class TSimEvents : public daqapp::IEvents {
public:
    explicit TSimEvents(std::weak_ptr<TSimulatedMarokin> AApp) : FApp(std::move(AApp)) {}
    void Add(std::int32_t AKind, const QString& AText) override
    {
        auto app = LockApp(FApp, "IEvents.Add");
        std::lock_guard<std::recursive_mutex> guard(app->FLock);
        app->FEvents.emplace_back(AKind, AText);
    }

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
};

// The data object: channel groups, names, the data sync and the acquisition status.
class TSimDataObject : public daqapp::IDataObject {
public:
    explicit TSimDataObject(std::weak_ptr<TSimulatedMarokin> AApp) : FApp(std::move(AApp)) {}
    daqapp::IChannelGroupsPtr ChannelGroups() override
    {
        LockApp(FApp, "IDataObject.ChannelGroups");
        return std::make_shared<TSimChannelGroups>(FApp);
    }
    daqapp::IChannelPtr ChannelByName(const QString& AName) override
    {
        auto app = LockApp(FApp, "IDataObject.ChannelByName");
        return app->ChannelNamed(AName);
    }
    void StartDataSync() override
    {
        auto app = LockApp(FApp, "IDataObject.StartDataSync");
        std::lock_guard<std::recursive_mutex> guard(app->FLock);
        // Syncs nest, and only the outermost one freezes the time. While the depth is above 0,
        // DataNowMs and ExternalDataNowMs return the two moments stored here, so sample counts and
        // windows read from several channels belong to the same instant.
        if (app->FDataSyncDepth++ == 0) {
            // The clocks are compared before they are frozen, because ReadExternalSamples does not
            // compare them again inside a sync. A leap of the application's clock just before the
            // sync would otherwise go unnoticed for all its reads.
            app->ObserveExternalClocksLocked();
            app->FDataSyncMs = app->NowMs();
            app->FDataSyncExternalMs = app->FExternalNow();
        }
    }
    void StopDataSync() override
    {
        auto app = LockApp(FApp, "IDataObject.StopDataSync");
        std::lock_guard<std::recursive_mutex> guard(app->FLock);
        // A stop without a matching start changes nothing, so the depth cannot go below 0 and a
        // later start still freezes the time.
        if (app->FDataSyncDepth > 0)
            --app->FDataSyncDepth;
    }
    // Decides under the lock whether the acquisition counts as started, then waits without the
    // lock for the external devices' first samples, so other threads can use the application
    // meanwhile. Both outputs get the same value, 1 or 0.
    void AcquisitionStatus(std::int32_t& AStatus1, std::int32_t& AStatus2) override
    {
        auto app = LockApp(FApp, "IDataObject.AcquisitionStatus");
        bool started = false;
        IExternalAcquisitionPtr external;
        std::vector<QString> serials;
        std::uint64_t session = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(app->FLock);
            // A start counts once its delay has passed on the application's clock: with a delay of
            // 500 ms and a start at 1000, a question at 1400 gives 0 and one at 1500 gives 1. A
            // start marked as failing stays at 0, however long the program asks.
            started = app->FAcquisitionRunning && !app->FThisStartFails &&
                      app->NowMs() - app->FAcqStartMs >= app->FAcquisitionStartDelayMs;
            // The wait is needed once for a session. When its devices were seen delivering, the
            // session number is kept and later questions are answered at once.
            if (started && app->FExternalRunning && app->FExternal
                && app->FExternalDeliveringSession != app->FExternalSession) {
                external = app->FExternal;
                session = app->FExternalSession;
                for (const TExternalDevice& device : app->FExternalDevices)
                    serials.push_back(device.Serial);
            }
        }
        // The acquisition runs once its samples come: the external devices' first ones too. A
        // loop takes some tens of milliseconds to deliver its first frames, and a step applied
        // before them would lie before every sample a reading can take. (An acquisition that
        // cannot tell when its devices began to sample is taken at its word.)
        if (external && external->SamplingSinceNs()) {
            // This deadline runs on the steady clock, not on the application's time source, since
            // the devices deliver in real time even when the application's clock is hurried or
            // stands still.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ExternalFirstSamplesWaitMs);
            const auto delivering = [&external, &serials]() {
                // Asks each device for one sample at number 0. One device that has not delivered
                // yet keeps the whole acquisition at "not started".
                return std::all_of(serials.begin(), serials.end(),
                                   [&external](const QString& ASerial) { return external->Window(ASerial, 0, 1).has_value(); });
            };
            bool came = delivering();
            while (!came && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                came = delivering();
            }
            // The lock was free during the wait, so the acquisition may have been started anew.
            // Samples that came from an older session then say nothing about the present one; the
            // status is 0 and the program asks again.
            std::lock_guard<std::recursive_mutex> guard(app->FLock);
            if (came && app->FExternalSession == session)
                app->FExternalDeliveringSession = session;
            started = came && app->FExternalSession == session;
        }
        AStatus1 = started ? 1 : 0;
        AStatus2 = started ? 1 : 0;
    }

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
};

// ---------------------------------------------------------------------------------------------
// Signals

IChannelSignal::~IChannelSignal() = default;

// Appends to what the vector already holds instead of replacing it. From 100 on, 3 samples at a
// rate of 1000 are the indexes 100, 101 and 102 at 0.100, 0.101 and 0.102 s. A negative count adds
// nothing, and a rate of 0 gives the time 0 for each sample instead of a division by zero.
void IChannelSignal::SamplesAt(std::int64_t AFirst, std::int64_t ACount, double ARate, std::vector<double>& AValues)
{
    AValues.reserve(AValues.size() + std::size_t(std::max<std::int64_t>(0, ACount)));
    for (std::int64_t i = AFirst; i < AFirst + ACount; ++i)
        AValues.push_back(SampleAt(i, ARate > 0 ? double(i) / ARate : 0.0));
}

TModelSignal::TModelSignal(const TSignalModel& AModel, std::uint32_t ASeed) : FModel(AModel), FSeed(ASeed) {}

// A sample is computed from its index and time alone, with no state kept between calls.
// Overlapping or repeated reads therefore agree, noise included, as long as the model, the seed
// and the rate stay the same.
double TModelSignal::SampleAt(std::int64_t AIndex, double ATime)
{
    double value = FModel.Value;
    // With a frequency, the value is the RMS of a sine: a value of 1 swings between about -1.414
    // and 1.414. Without one it is a constant level.
    if (FModel.Frequency > 0.0)
        value = FModel.Value * std::numbers::sqrt2 * std::sin(2.0 * std::numbers::pi * FModel.Frequency * ATime);
    // The noise setting is the standard deviation of what is added, since GaussAt gives values of
    // a standard normal distribution.
    if (FModel.Noise != 0.0)
        value += FModel.Noise * GaussAt(FSeed, AIndex);
    return value;
}

// Turns a pulse width into a frequency by a straight line through the centre point. With a centre
// of 8192 and 0.5 Hz per step, a width of 8200 lies 8 steps above it and gives 4 Hz more than the
// base frequency.
double TSimVCXOModel::FrequencyAt(double APulseWidth) const
{
    switch (Response) {
    case svrConstant: return Frequency;
    case svrNonMonotonic: {
        // Past the fold the response runs back down, mirrored at the fold point. With a fold at
        // 9000, a width of 9100 becomes 8900 and gives the same frequency as 8900 itself, so one
        // frequency can belong to two widths.
        const double folded = APulseWidth > FoldPulseWidth ? 2.0 * FoldPulseWidth - APulseWidth : APulseWidth;
        return Frequency + (folded - CentrePulseWidth) * HzPerStep;
    }
    case svrLinear:
    default: return Frequency + (APulseWidth - CentrePulseWidth) * HzPerStep;
    }
}

namespace {

// The VCXO channel's signal: the model's frequency at the pulse width the device holds now, with
// the model's noise.
class TSimVCXOSignal : public IChannelSignal {
public:
    TSimVCXOSignal(std::function<std::uint32_t()> APulseWidth, std::shared_ptr<TSimVCXOModel> AModel,
                   std::uint32_t ASeed)
        : FPulseWidth(std::move(APulseWidth)), FModel(std::move(AModel)), FSeed(ASeed)
    {
    }
    // The width and the model are read at the moment of the call, not at the time the sample
    // stands for. After a change of the width, a read of older samples shows the new frequency as
    // well.
    double SampleAt(std::int64_t AIndex, double) override
    {
        // Without a source for the width, 8192 is taken.
        const double pulseWidth = FPulseWidth ? double(FPulseWidth()) : 8192.0;
        double value = FModel->FrequencyAt(pulseWidth);
        if (FModel->Noise != 0.0)
            value += FModel->Noise * GaussAt(FSeed, AIndex);
        return value;
    }

private:
    std::function<std::uint32_t()> FPulseWidth;
    std::shared_ptr<TSimVCXOModel> FModel;
    std::uint32_t FSeed;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Channels

TSimulatedChannel::TSimulatedChannel(std::weak_ptr<TSimulatedMarokin> AApp, QString AName, std::int32_t AGroupId,
                                     std::int32_t AKindBits, bool AControl, std::int32_t AControlType,
                                     QString ADeviceSerial)
    : FApp(std::move(AApp)), FName(std::move(AName)), FGroupId(AGroupId), FKindBits(AKindBits),
      FControl(AControl), FControlType(AControlType), FDeviceSerial(std::move(ADeviceSerial)),
      FSignal(std::make_shared<TModelSignal>(TSignalModel()))
{
}

// The entry check of the channel's own calls. The application comes first, so the call is logged
// and injected faults apply even when the device is gone. An empty serial number means that the
// channel hangs on no device and cannot be disconnected; the CAN receive channels are made that
// way.
std::shared_ptr<TSimulatedMarokin> TSimulatedChannel::Enter(const char* AOperation)
{
    auto app = LockApp(FApp, AOperation);
    if (!FDeviceSerial.isEmpty() && !app->DeviceConnected(FDeviceSerial))
        throw EOleException(QStringLiteral("Device %1 is not connected.").arg(FDeviceSerial), SimDeviceNotConnected,
                            QStringLiteral("Marokin"));
    return app;
}

void TSimulatedChannel::SetSignal(IChannelSignalPtr ASignal)
{
    auto app = FApp.lock();
    // The same pattern stands in the other setters and getters that tests and the station use:
    // they lock when the application still exists and go on without a lock when it does not. The
    // pointer is declared before the guard, so the guard is released first, while the mutex it
    // holds still exists.
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    // A null signal puts the default model back, so FSignal can be used without a null check in
    // ReadSamples.
    FSignal = ASignal ? std::move(ASignal) : std::make_shared<TModelSignal>(TSignalModel());
}

void TSimulatedChannel::SetSignalModel(const TSignalModel& AModel)
{
    // The seed comes from the channel's name, so two channels with the same model do not as a rule
    // show the same noise, while one channel repeats its own. The low bit is set so that the seed
    // is never 0.
    SetSignal(std::make_shared<TModelSignal>(AModel, static_cast<std::uint32_t>(qHash(FName)) | 1u));
}

void TSimulatedChannel::SetScriptedSamples(std::vector<double> ASamples)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    // An empty vector ends the script, and the channel goes back to its signal. A script that
    // exists but holds nothing yet, as the CAN receive channels have, cannot be made through this
    // method.
    if (ASamples.empty())
        FScripted.reset();
    else
        FScripted = std::move(ASamples);
}

void TSimulatedChannel::SetSetup(const QString& ASetup)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FSetup = ASetup;
}

// The value stays until it is replaced. Without one, HasSingleValue says no and SingleValue reads
// 0.
void TSimulatedChannel::SetSingleValue(std::optional<double> AValue)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FSingleValue = AValue;
}

void TSimulatedChannel::SetOwnRate(std::optional<double> ARate)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FOwnRate = ARate;
}

double TSimulatedChannel::OutputValue() const
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    return FOutputValue;
}

void TSimulatedChannel::SetOnOutput(std::function<void(TSimulatedChannel&, double)> AHandler)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FOnOutput = std::move(AHandler);
}

// The rate that turns time into sample numbers; the caller holds the lock. An external channel
// follows the rate of the last external start, then comes a rate of its own, then the
// application's. The divider applies to the first and the last: 10000 with a divider of 4 gives
// 2500, while an own rate of 50 stays 50.
double TSimulatedChannel::Rate(const TSimulatedMarokin& AApp) const
{
    if (FExternal && AApp.FExternalSession > 0)
        return AApp.FExternalRate / std::max<std::int32_t>(1, FRateDivider);
    if (FOwnRate)
        return *FOwnRate;
    return AApp.FSampleRate / std::max<std::int32_t>(1, FRateDivider);
}

// Counts the samples since the start from elapsed time alone, nothing is stored: 1234 ms at 2500
// per second are 3085. The caller holds the application's lock, since the clocks, the start times
// and the rate have to fit together.
std::int64_t TSimulatedChannel::TotalSamples(const TSimulatedMarokin& AApp) const
{
    if (FExternal) {
        // The external samples count from the start of the acquisition the device takes part in.
        if (AApp.FExternalSession == 0 || !AApp.TakesPartLocked(*this))
            return 0;
        const std::int64_t end = AApp.FExternalRunning ? AApp.DataNowMs() : AApp.FExternalStopMs;
        const std::int64_t elapsed = std::max<std::int64_t>(0, end - AApp.FExternalStartMs);
        return static_cast<std::int64_t>(std::floor(double(elapsed) * Rate(AApp) / 1000.0));
    }
    // A script has its full length at once, whether or not an acquisition was ever started.
    if (FScripted)
        return static_cast<std::int64_t>(FScripted->size());
    if (AApp.FAcquisitionStartCount == 0)
        return 0;
    // After a stop the end is the moment of the stop, so the count stands still and the samples
    // stay readable until the next start.
    const std::int64_t end = AApp.FAcquisitionRunning ? AApp.DataNowMs() : AApp.FAcqStopMs;
    const std::int64_t elapsed = std::max<std::int64_t>(0, end - AApp.FAcqStartMs);
    return static_cast<std::int64_t>(std::floor(double(elapsed) * Rate(AApp) / 1000.0));
}

QString TSimulatedChannel::Name()
{
    auto app = Enter("IChannel.Name");
    return FName;
}

bool TSimulatedChannel::Used()
{
    auto app = Enter("IChannel.Used");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    return FUsed;
}

void TSimulatedChannel::SetUsed(bool AValue)
{
    auto app = Enter("IChannel.SetUsed");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    FUsed = AValue;
}

// The number of samples that can be read now. The signal channels stop at the buffer's size of
// 2000000, which is 200 s at 10 kHz; a script is not cut.
std::int32_t TSimulatedChannel::DataCount()
{
    auto app = Enter("IChannel.DataCount");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    const std::int64_t total = TotalSamples(*app);
    return static_cast<std::int32_t>(FScripted ? total : std::min(total, ChannelBufferSamples));
}

// The start index counts from the oldest sample still held, not from the start of the acquisition.
// A range that reaches beyond the held samples gives no result instead of a shortened one. Once
// the buffer is full the same index means a later sample as time goes on, so a count and a read
// that belong together need a data sync around them.
std::optional<std::vector<double>> TSimulatedChannel::ReadSamples(std::int32_t AStart, std::int32_t ACount)
{
    auto app = Enter("IChannel.ReadSamples");
    if (FExternal)
        return ReadExternalSamples(std::move(app), AStart, ACount);
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    const std::int64_t total = TotalSamples(*app);
    const std::int64_t held = FScripted ? total : std::min(total, ChannelBufferSamples);
    // The sum is taken in 64 bits, so a large start and count cannot wrap around and pass as a
    // small range.
    if (AStart < 0 || ACount < 0 || std::int64_t(AStart) + ACount > held)
        return std::nullopt;
    std::vector<double> result;
    result.reserve(static_cast<std::size_t>(ACount));
    if (FScripted) {
        result.assign(FScripted->begin() + AStart, FScripted->begin() + AStart + ACount);
        return result;
    }
    // The number of the first sample since the start. With 2500000 made and 2000000 held, index 0
    // is sample 500000.
    const std::int64_t first = total - held + AStart;
    FSignal->SamplesAt(first, ACount, Rate(*app), result);
    return result;
}

void TSimulatedChannel::SetExternalResponse(std::function<std::optional<TExternalResponse>()> AResponse)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FExternalResponse = std::move(AResponse);
}

// Maps the window asked for, which is counted on the application's clock, to sample numbers of the
// device, then waits until the device has delivered them and thins them by the divider. The
// application's lock is taken in short stretches only: for the mapping, and to see on each try
// whether the session is still the same.
std::optional<std::vector<double>> TSimulatedChannel::ReadExternalSamples(std::shared_ptr<TSimulatedMarokin> AApp,
                                                                          std::int32_t AStart, std::int32_t ACount)
{
    // Asked before the application's lock is taken: the station answers under its own.
    std::function<std::optional<TExternalResponse>()> responseOf;
    {
        // The function is copied under the lock and called outside it, so a SetExternalResponse
        // from another thread cannot replace it in the middle of the call.
        std::lock_guard<std::recursive_mutex> guard(AApp->Lock());
        responseOf = FExternalResponse;
    }
    const std::optional<TExternalResponse> response = responseOf ? responseOf() : std::nullopt;
    IExternalAcquisitionPtr external;
    std::int64_t from = 0;
    std::int32_t span = 0;
    std::int32_t divider = 1;
    std::uint64_t session = 0;
    std::int64_t waitMs = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(AApp->Lock());
        const std::int64_t total = TotalSamples(*AApp);
        const std::int64_t held = std::min(total, ChannelBufferSamples);
        if (AStart < 0 || ACount < 0 || std::int64_t(AStart) + ACount > held)
            return std::nullopt;
        if (ACount == 0)
            return std::vector<double>();
        external = AApp->FExternal;
        if (!external)
            return std::nullopt;
        divider = std::max<std::int32_t>(1, FRateDivider);
        // The window in the device's undivided samples: 5 values at a divider of 4 need samples 0,
        // 4, 8, 12 and 16, which is a span of 17, not 20.
        span = (ACount - 1) * divider + 1;
        session = AApp->FExternalSession;
        waitMs = AApp->FExternalWaitMs;
        // Inside a data sync the clocks were already compared when the sync began, and the frozen
        // moment must not be mixed with a later one.
        if (AApp->FDataSyncDepth == 0)
            AApp->ObserveExternalClocksLocked();
        // The application's newest sample is the device's newest at the time of the count; a
        // window of samples sent before the application's clock last went ahead moves up to the
        // first sent since, and is awaited.
        const double rate = AApp->FExternalRate;
        // Both ends stand still after a stop, so the last samples of a stopped acquisition can
        // still be mapped and read.
        const std::int64_t appEnd = AApp->FExternalRunning ? AApp->DataNowMs() : AApp->FExternalStopMs;
        const std::int64_t realEnd = AApp->FExternalRunning ? AApp->ExternalDataNowMs() : AApp->FExternalStopRealMs;
        // Whole samples of an elapsed time, with a time before the start counted as 0.
        const auto count = [rate](std::int64_t AElapsedMs) {
            return static_cast<std::int64_t>(std::floor(double(std::max<std::int64_t>(0, AElapsedMs)) * rate / 1000.0));
        };
        // (The application's clock may also lag behind the device's: a busy program between two
        // waits of a hurried clock.)
        const std::int64_t ahead = count(appEnd - AApp->FExternalStartMs) - count(realEnd - AApp->FExternalStartRealMs);
        // The sample number on the application's clock, in undivided samples: the channel's own
        // count is in divided ones and has to be multiplied before it is compared with the
        // device's numbers.
        const std::int64_t first = (total - held + AStart) * divider;
        const double firstMs = double(AApp->FExternalStartMs) + double(first) * 1000.0 / std::max(rate, 1e-9);
        // Only a change that came after the devices began, and a window that starts before the
        // response has settled, take this way. Later windows show a settled input and may be
        // placed by the present lead of the clock.
        if (response && response->SinceDeviceMs >= double(AApp->FExternalStartRealMs)
            && firstMs < response->SinceMs + response->SettledAfterMs) {
            // A response in progress: the device's samples show it from the change on at their
            // own spacing, so the window lies as far after the change on the device's clock as
            // on the application's. A window that begins before the change keeps the samples the
            // device sent before it, back to the first sent since the application's clock last
            // went ahead before the change: a device makes its sample i no earlier than i / rate
            // after its start, often later (the loop's first frames), so the sample counted at the
            // change can be one made well after it, and a window cut there would lose the start
            // of the response (a fast high-pass decay's first tens of milliseconds).
            const auto countFrom = [rate](double AElapsedMs) {
                return static_cast<std::int64_t>(std::floor(std::max(0.0, AElapsedMs) * rate / 1000.0));
            };
            // The two lines give the device's sample number at the change and how far the
            // application was ahead then. At 1000 per second, with the change 4000 ms after the
            // start for the application and 1000 ms for the device, the lead is 3000. A window
            // from sample 4050 then starts at device sample 1050, 50 samples after the change on
            // both clocks.
            const std::int64_t change = countFrom(response->SinceDeviceMs - double(AApp->FExternalStartRealMs));
            const std::int64_t aheadAtChange = countFrom(response->SinceMs - double(AApp->FExternalStartMs)) - change;
            std::int64_t freshBeforeChange = 0;
            // The marks are stored in rising order, so the last one that is not beyond the change
            // is the nearest before it.
            for (const std::int64_t mark : AApp->FExternalFreshMarks)
                if (mark <= change)
                    freshBeforeChange = mark;
            from = std::max<std::int64_t>({first - aheadAtChange, freshBeforeChange, 0});
        } else {
            // Without a response, the present lead is taken off. At 1000 per second, 5000 ms on
            // the application's clock against 1200 ms on the device's is a lead of 3800 samples,
            // so sample 4500 is read as device sample 700, unless the first fresh sample lies
            // later.
            from = std::max<std::int64_t>({first - ahead, AApp->FExternalFreshFrom, 0});
        }
        // Until the window's last sample is due on the external clock, then the external wait.
        const double dueMs = double(AApp->FExternalStartRealMs) + double(from + span) * 1000.0 / std::max(rate, 1e-9);
        // With a device start at 10000 ms, a first sample of 700, a span of 100 and 1000 samples
        // per second, the window is due at 10800. Asked at 10750, the read waits 50 ms more than
        // the set external wait. A window already due adds nothing.
        waitMs += std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(dueMs)) - AApp->FExternalNow());
    }
    // The window's samples come as the device delivers them, in real time: the application's
    // lock is not held while they are awaited.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // The window is asked for at least once, since the deadline is looked at after the try.
        // Samples that are already there are returned even with a wait of 0.
        const std::optional<TExternalWindow> window = external->Window(FDeviceSerial, from, span);
        {
            // A new start in between: these are another acquisition's samples.
            std::lock_guard<std::recursive_mutex> guard(AApp->Lock());
            // Checked after the window was fetched and before it is used. A check before the fetch
            // would let a restart slip in between and hand out samples of the new session under
            // old numbers.
            if (AApp->FExternalSession != session)
                return std::nullopt;
        }
        // The window has one row for each input of the device, and the channel's row has to be
        // complete. A missing or short row means that the samples are still on their way.
        if (window && std::size_t(FExternalIndex) < window->size()
            && (*window)[std::size_t(FExternalIndex)].size() == std::size_t(span)) {
            const std::vector<double>& values = (*window)[std::size_t(FExternalIndex)];
            std::vector<double> result;
            result.reserve(std::size_t(ACount));
            for (std::int32_t i = 0; i < ACount; ++i)
                result.push_back(values[std::size_t(i) * std::size_t(divider)]);
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool TSimulatedChannel::HasSingleValue()
{
    auto app = Enter("IChannel.HasSingleValue");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    return FSingleValue.has_value();
}

// Reads 0 when no value is set, which cannot be told from a value of 0; HasSingleValue makes the
// difference.
double TSimulatedChannel::SingleValue()
{
    auto app = Enter("IChannel.SingleValue");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    return FSingleValue.value_or(0.0);
}

bool TSimulatedChannel::HasOwnRate()
{
    auto app = Enter("IChannel.HasOwnRate");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    return FOwnRate.has_value();
}

// Reads 0 when the channel follows the acquisition's rate, so it is of use only after HasOwnRate
// has said yes.
double TSimulatedChannel::OwnSampleRate()
{
    auto app = Enter("IChannel.OwnSampleRate");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    return FOwnRate.value_or(0.0);
}

std::int32_t TSimulatedChannel::RateDivider()
{
    auto app = Enter("IChannel.RateDivider");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    return FRateDivider;
}

// Counts are computed from the present rate, so a new divider in a running acquisition renumbers
// the samples already made as well: 10000 samples at a divider of 1 become 2500 at a divider of 4.
void TSimulatedChannel::SetRateDivider(std::int32_t AValue)
{
    auto app = Enter("IChannel.SetRateDivider");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    if (AValue < 1)
        throw EOleSysError(daqapp::hrInvalidArgument);
    FRateDivider = AValue;
}

std::int32_t TSimulatedChannel::KindBits()
{
    auto app = Enter("IChannel.KindBits");
    return FKindBits;
}

bool TSimulatedChannel::IsControlChannel()
{
    auto app = Enter("IChannel.IsControlChannel");
    return FControl;
}

std::int32_t TSimulatedChannel::ControlType()
{
    auto app = Enter("IChannel.ControlType");
    return FControlType;
}

// The one place where an output takes effect. The callers hold the application's lock, and the
// handler runs under it; since the lock is recursive, the handler may call the application and its
// channels on the same thread.
void TSimulatedChannel::SetOutput(double AValue)
{
    FOutputValue = AValue;
    if (FOnOutput)
        FOnOutput(*this, AValue);
}

void TSimulatedChannel::SetControlValue(double AValue)
{
    auto app = Enter("IChannel.SetControlValue");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    SetOutput(AValue);
}

void TSimulatedChannel::SetDigitalValue(double AValue, std::int32_t AReserved)
{
    auto app = Enter("IChannel.SetDigitalValue");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    // A digital output goes the same way as an analog one, and the value is kept as it was given.
    // The second parameter has no effect.
    SetOutput(AValue);
}

// The first half of a two-step output: the value is only kept, and neither OutputValue nor the
// handler sees it before ApplyOutputValue. Several values set in a row leave the last one.
void TSimulatedChannel::SetOutputValue(double AValue)
{
    auto app = Enter("IChannel.SetOutputValue");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    FPendingOutput = AValue;
}

void TSimulatedChannel::ApplyOutputValue()
{
    auto app = Enter("IChannel.ApplyOutputValue");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    // The pending value is not cleared, so a second apply puts out the same value and calls the
    // handler again.
    SetOutput(FPendingOutput);
}

// ---------------------------------------------------------------------------------------------
// Amplifiers

namespace {

// The setter codes: each keeps its input.
bool IsSetterCode(std::int32_t ACode)
{
    // IOControl stores the input of these codes under the code itself and reports success. Some of
    // the reading codes answer from there: 216 from 217, 235 from 234, 221 from 207, and 222 and
    // 226 from 176.
    static const std::int32_t codes[] = {104, 113, 118, 124, 134, 144, 174, 176, 184, 187, 188, 202,
                                         205, 206, 207, 211, 217, 230, 233, 234, 250, 272};
    return std::find(std::begin(codes), std::end(codes), ACode) != std::end(codes);
}

} // namespace

TSimulatedAmplifier::TSimulatedAmplifier(std::weak_ptr<TSimulatedMarokin> AApp) : FApp(std::move(AApp)) {}

QVariant TSimulatedAmplifier::Setting(std::int32_t ACode) const
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    // A code that was never set gives an invalid QVariant.
    return FSettings.value(ACode);
}

// A fixed answer for a reading code, which takes precedence over the responder and the built-in
// values. The setter codes and 10000 are handled before the answers are looked at, so an answer
// for one of them is never given.
void TSimulatedAmplifier::SetAnswer(std::int32_t ACode, const QVariant& AValue)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FAnswers.insert(ACode, AValue);
}

// Forces the result of a code, for instance a failure. It comes before everything else in
// IOControl: with a forced result a setter code does not store its input and calls no handler. An
// empty result removes the override.
void TSimulatedAmplifier::SetResult(std::int32_t ACode, std::optional<std::int32_t> AResult)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    if (AResult)
        FResults.insert(ACode, *AResult);
    else
        FResults.remove(ACode);
}

std::vector<std::int32_t> TSimulatedAmplifier::ReceivedCodes() const
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    return FReceived;
}

std::int32_t TSimulatedAmplifier::UpdateCount() const
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    return FUpdateCount;
}

void TSimulatedAmplifier::SetOnControl(TControlHandler AHandler)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FOnControl = std::move(AHandler);
}

void TSimulatedAmplifier::SetResponder(TResponder AResponder)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FResponder = std::move(AResponder);
}

// Goes through the possible answers in a fixed order: a forced result, the setter codes, the
// update code 10000, a configured answer, the responder, then the built-in values. Every code is
// logged first, so ReceivedCodes also shows the calls that fail.
std::int32_t TSimulatedAmplifier::IOControl(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam)
{
    auto app = LockApp(FApp, "IAmplifier.IOControl");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    FReceived.push_back(ACode);
    const auto result = FResults.constFind(ACode);
    if (result != FResults.constEnd())
        return result.value();
    if (IsSetterCode(ACode)) {
        FSettings.insert(ACode, AInParam);
        // A setting is stored at once but counts as pending until code 10000 comes or the measure
        // mode is entered.
        FSettingsPending = true;
        if (FOnControl)
            FOnControl(ACode);
        return 0;
    }
    if (ACode == 10000) {
        ++FUpdateCount;
        FSettingsPending = false;
        if (FOnControl)
            FOnControl(ACode);
        // The handler has run before this call. A responder that answers from what the handler
        // took over therefore already gives the new range when the external acquisition checks
        // whether it has to start again.
        app->AmplifierUpdatedLocked(*this);
        return 0;
    }
    const auto answer = FAnswers.constFind(ACode);
    if (answer != FAnswers.constEnd() && ACode != 273) {
        AOutParam = answer.value();
        return 0;
    }
    // Call 273 reaches the adapter on the input's cable (through the responder) unless an answer
    // was configured.
    if (FResponder && (ACode != 273 || answer == FAnswers.constEnd()) && FResponder(ACode, AInParam, AOutParam))
        return 0;
    // These defaults hold until a program sets something: an excitation of 0 and a bridge of 350
    // ohm.
    const double excitation = FSettings.value(176, 0.0).toDouble();
    const double bridgeOhm = FSettings.value(207, 350.0).toDouble();
    switch (ACode) {
    case 110: // number of ranges
        AOutParam = 8;
        return 0;
    case 212: // value of the range at a list position
        // Each position halves the range before it: 10, 5, 2.5 and so on down to 0.078125 at
        // position 7. Positions outside are clamped to the ends, which fits the 8 ranges reported
        // above.
        AOutParam = 10.0 / double(1 << std::clamp(AInParam.toInt(), 0, 7));
        return 0;
    case 215:
        AOutParam = true;
        return 0;
    case 216:
        AOutParam = FSettings.value(217, false).toBool();
        return 0;
    case 221:
        AOutParam = bridgeOhm;
        return 0;
    case 222:
    case 226:
        AOutParam = excitation;
        return 0;
    case 223:
    case 225:
        // The excitation divided by the bridge resistance: 10 by 350 gives about 0.0286. A
        // resistance of 0 gives 0 instead of an infinite value.
        AOutParam = bridgeOhm > 0 ? excitation / bridgeOhm : 0.0;
        return 0;
    case 224:
        AOutParam = 0;
        return 0;
    case 235:
        AOutParam = FSettings.value(234, 0).toInt();
        return 0;
    case 236:
        AOutParam = 4;
        return 0;
    case 240:
    case 261:
        AOutParam = false;
        return 0;
    case 251: // charge reset: the time it takes, in milliseconds
        AOutParam = 100;
        return 0;
    case 273: // pass-through to a sensor-interface adapter: its answer, by default an echo
        AOutParam = answer != FAnswers.constEnd() ? answer.value() : QVariant(AInParam.toByteArray());
        return 0;
    default:
        // A code nobody knows fails and leaves the output parameter as it was.
        return -1;
    }
}

// Tells the handler about stored settings as code 10000 would, but only when some are pending. It
// does not count as an update, does not appear among the received codes and does not look at the
// external acquisition: EnterMeasureMode, which calls it, starts that one right afterwards.
void TSimulatedAmplifier::ApplyPendingSettingsLocked()
{
    if (!FSettingsPending)
        return;
    FSettingsPending = false;
    if (FOnControl)
        FOnControl(10000);
}

// The full scale of the range chosen by setting 113, as the external devices need it at a start.
// The responder is asked first, then the built-in table applies: index 2 gives 2.5. Answers and
// results configured for code 212 are not looked at here. The caller holds the lock.
double TSimulatedAmplifier::FullScaleLocked() const
{
    const std::int32_t index = FSettings.value(113, 0).toInt();
    QVariant value;
    if (FResponder && FResponder(212, QVariant(index), value) && value.isValid())
        return value.toDouble();
    return 10.0 / double(1 << std::clamp(index, 0, 7));
}

TSimulatedAmplifierSlot::TSimulatedAmplifierSlot(std::weak_ptr<TSimulatedMarokin> AApp,
                                                 TSimulatedAmplifierPtr AAmplifier)
    : FApp(std::move(AApp)), FAmplifier(std::move(AAmplifier))
{
}

void TSimulatedAmplifierSlot::SetTeds(std::optional<QByteArray> ABytes, const QString& ARecords)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FTeds = std::move(ABytes);
    FTedsRecords = ARecords;
    // A memory put on the slot itself is what the input reads from then on, whatever the board
    // connects to its TEDS line.
    FTedsSource = nullptr;
}

// A source set after SetTeds takes precedence again, but the bytes stored there are kept and serve
// whenever the source returns nothing.
void TSimulatedAmplifierSlot::SetTedsSource(TTedsSource ASource)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FTedsSource = std::move(ASource);
}

std::int32_t TSimulatedAmplifierSlot::Count()
{
    LockApp(FApp, "IAmplifierSlot.Count");
    return 1;
}

daqapp::IAmplifierPtr TSimulatedAmplifierSlot::Item(std::int32_t AIndex)
{
    LockApp(FApp, "IAmplifierSlot.Item");
    // A slot holds exactly one amplifier, so 0 is the only index.
    if (AIndex != 0)
        throw EOleSysError(daqapp::hrInvalidArgument);
    return FAmplifier;
}

// Answers the TEDS request, code 10001, and refuses other codes with -1. The connected line comes
// first, then the memory stored on the slot; with neither the result is -99. The answer is a list
// of six values with the bytes as text at position 3 and the records at position 5, which stay
// empty when the line answers.
std::int32_t TSimulatedAmplifierSlot::Control(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam)
{
    auto app = LockApp(FApp, "IAmplifierSlot.Control");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    if (ACode != 10001)
        return -1;
    if (FTedsSource) {
        if (const std::optional<QByteArray> line = FTedsSource()) {
            AOutParam = QVariantList{0, 0, 0, QString::fromLatin1(*line), 0, QString()};
            return 0;
        }
    }
    if (!FTeds)
        return -99;
    // One character per TEDS byte, as the application hands them over.
    AOutParam = QVariantList{0, 0, 0, QString::fromLatin1(*FTeds), 0, FTedsRecords};
    return 0;
}

// ---------------------------------------------------------------------------------------------
// CAN ports

TSimulatedCANPort::TSimulatedCANPort(std::weak_ptr<TSimulatedMarokin> AApp) : FApp(std::move(AApp)) {}

// On wired ports this place is taken by the cable to the other port, so a peer set there cuts the
// connection. SetBusNode has a place of its own and leaves the cable alone.
void TSimulatedCANPort::SetPeer(TPeer APeer)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FPeer = std::move(APeer);
}

void TSimulatedCANPort::SetBusNode(TPeer ANode)
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    FBusNode = std::move(ANode);
}

// Puts a frame into the receive queue from outside, as the other port or a simulated bus node
// does. It is not one of the logged calls, and after the end of the application it does nothing
// instead of throwing. The port's listen-only and captured states are not looked at.
void TSimulatedCANPort::Deliver(std::int32_t AArbId, const std::array<std::uint8_t, 8>& AData, std::int32_t ALength)
{
    auto app = FApp.lock();
    if (!app || !app->Alive())
        return;
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    TSimCANFrame frame;
    // The time stamp is in seconds on the application's clock: 12345 ms becomes 12.345.
    frame.Timestamp = double(app->NowMs()) / 1000.0;
    frame.ArbId = AArbId;
    frame.Data = AData;
    frame.Length = ALength;
    FReceived.push_back(frame);
}

bool TSimulatedCANPort::Captured() const
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    return FCaptured;
}

bool TSimulatedCANPort::TransmitEnabled() const
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    return FTransmitEnabled;
}

std::int32_t TSimulatedCANPort::BaudRate() const
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    return FBaudRate;
}

std::vector<TSimCANFrame> TSimulatedCANPort::SentFrames() const
{
    auto app = FApp.lock();
    std::unique_lock<std::recursive_mutex> guard;
    if (app)
        guard = std::unique_lock<std::recursive_mutex>(app->Lock());
    return FSent;
}

void TSimulatedCANPort::SetCaptured(bool AValue)
{
    auto app = LockApp(FApp, "ICANPort.SetCaptured");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    FCaptured = AValue;
}

void TSimulatedCANPort::SetTransmitEnabled(bool AValue)
{
    auto app = LockApp(FApp, "ICANPort.SetTransmitEnabled");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    FTransmitEnabled = AValue;
}

void TSimulatedCANPort::SetBaudRate(std::int32_t AValue)
{
    auto app = LockApp(FApp, "ICANPort.SetBaudRate");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    FBaudRate = AValue;
}

bool TSimulatedCANPort::ListenOnly()
{
    auto app = LockApp(FApp, "ICANPort.ListenOnly");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    return FListenOnly;
}

void TSimulatedCANPort::SetListenOnly(bool AValue)
{
    auto app = LockApp(FApp, "ICANPort.SetListenOnly");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    FListenOnly = AValue;
}

void TSimulatedCANPort::BeginRead()
{
    // Reading needs no preparation here; the call is there for the log, the faults and the check
    // that the application lives. EndRead does the same.
    LockApp(FApp, "ICANPort.BeginRead");
}

void TSimulatedCANPort::EndRead()
{
    LockApp(FApp, "ICANPort.EndRead");
}

std::int32_t TSimulatedCANPort::ReceivedCount()
{
    auto app = LockApp(FApp, "ICANPort.ReceivedCount");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    return static_cast<std::int32_t>(FReceived.size());
}

// Takes the oldest frame off the queue, so each frame is read once. With an empty queue it returns
// false and leaves the outputs untouched.
bool TSimulatedCANPort::ReadMessage(double& ATimestamp, std::int32_t& AArbId, std::uint32_t& ALow,
                                    std::uint32_t& AHigh)
{
    auto app = LockApp(FApp, "ICANPort.ReadMessage");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    if (FReceived.empty())
        return false;
    // Copied, not referenced, because the next line destroys the element in the queue.
    const TSimCANFrame frame = FReceived.front();
    FReceived.pop_front();
    ATimestamp = frame.Timestamp;
    AArbId = frame.ArbId;
    ALow = 0;
    AHigh = 0;
    for (int k = 0; k < 4; ++k) {
        // Byte 0 goes to the lowest bits: data bytes 01 02 03 04 give 0x04030201 in the low word,
        // and bytes 4 to 7 fill the high word in the same way.
        ALow |= std::uint32_t(frame.Data[std::size_t(k)]) << (8 * k);
        AHigh |= std::uint32_t(frame.Data[std::size_t(k + 4)]) << (8 * k);
    }
    return true;
}

// Refuses the frame in listen-only mode, without transmission enabled, or with a length outside 0
// to 8. True means that the port took the frame, not that the other side received it: a drop or a
// listen-only receiver is not reported back.
bool TSimulatedCANPort::SendMessage(std::int32_t AReserved, std::int32_t AArbId, std::uint64_t AFrame,
                                    std::int32_t ALength)
{
    auto app = LockApp(FApp, "ICANPort.SendMessage");
    std::lock_guard<std::recursive_mutex> guard(app->Lock());
    if (FListenOnly || !FTransmitEnabled || ALength < 0 || ALength > 8)
        return false;
    TSimCANFrame frame;
    frame.Timestamp = double(app->NowMs()) / 1000.0;
    frame.ArbId = AArbId;
    frame.Length = ALength;
    // The reverse of the packing in ReadMessage: the lowest byte of the number becomes data byte
    // 0. All eight bytes are filled whatever the length says.
    for (int k = 0; k < 8; ++k)
        frame.Data[std::size_t(k)] = std::uint8_t(AFrame >> (8 * k));
    // Recorded before the peer and the bus node run, so a handler that looks at SentFrames finds
    // the frame it is called for. Both run under the recursive lock and may deliver an answer to
    // this port at once.
    FSent.push_back(frame);
    if (FPeer)
        FPeer(*this, frame);
    if (FBusNode)
        FBusNode(*this, frame);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The application

TSimulatedMarokin::TSimulatedMarokin(const TSimMarokinVersion& AVersion, TTimeSource ATimeSource,
                                     std::int32_t AWindowHandle)
    : FTimeSource(ATimeSource ? std::move(ATimeSource) : TTimeSource(SteadyNowMs)), FVersion(AVersion),
      FWindowHandle(AWindowHandle)
{
    // The start of the program's run on its own clock; RunMode measures the initialisation time
    // from here.
    FStartMs = FTimeSource();
}

TSimulatedMarokin::~TSimulatedMarokin()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The external acquisition is stopped with the application that started it, so the devices do
    // not go on sampling for nobody.
    StopExternalLocked();
}

std::shared_ptr<TSimulatedMarokin> TSimulatedMarokin::Create(const TSimMarokinLayout& ALayout,
                                                             const TSimMarokinVersion& AVersion,
                                                             TTimeSource ATimeSource, std::int32_t AWindowHandle)
{
    // The objects made in Build keep weak pointers from weak_from_this, which is empty until a
    // shared pointer owns the application. That is why the building is a second step and not part
    // of the constructor.
    std::shared_ptr<TSimulatedMarokin> app(new TSimulatedMarokin(AVersion, std::move(ATimeSource), AWindowHandle));
    app->Build(ALayout);
    return app;
}

void TSimulatedMarokin::Build(const TSimMarokinLayout& ALayout)
{
    FSampleRate = ALayout.SampleRate;
    // The names count from 1, so two analog outputs become "AO 1" and "AO 2", and they all belong
    // to the layout's main device.
    const auto add = [&](std::int32_t AGroupId, const char* APrefix, std::int32_t ACount) {
        for (std::int32_t i = 1; i <= ACount; ++i)
            AddChannel(AGroupId, QString::fromLatin1(APrefix) + QString::number(i), ALayout.DeviceSerial);
    };
    // The layout's maps count the inputs from 0 while the names count from 1: the entry for 0
    // belongs to "AI 1". An input without an entry belongs to the main device.
    for (std::int32_t i = 0; i < ALayout.AnalogInputs; ++i) {
        const auto serial = ALayout.InputSerials.find(i);
        AddChannel(sgAnalogInput, QStringLiteral("AI %1").arg(i + 1),
                   serial != ALayout.InputSerials.end() ? serial->second : ALayout.DeviceSerial)
            ->FUnwired = ALayout.UnwiredInputs.count(i) != 0;
    }
    add(daqapp::cgAnalogOutput, "AO ", ALayout.AnalogOutputs);
    add(sgDigitalOutput, "DO ", ALayout.DigitalOutputs);
    add(daqapp::cgCounter, "CNT ", ALayout.Counters);
    add(daqapp::cgMath, "Math ", ALayout.MathChannels);
    for (std::int32_t i = 0; i < ALayout.CANPorts; ++i)
        FCANPorts.push_back(std::make_shared<TSimulatedCANPort>(weak_from_this()));
    // The cable joins the first two ports, so it needs at least two; further ports stay
    // unconnected.
    if (ALayout.CANPortsWired && FCANPorts.size() >= 2)
        WireCANPorts();
    for (const TSimVCXOChannel& vcxo : ALayout.VCXOChannels) {
        auto model = std::make_shared<TSimVCXOModel>(vcxo.Model);
        // The map and the channel's signal share this one model object. SetVCXOModel changes it
        // through the map, and the signal follows.
        FVCXOModels[vcxo.DeviceIndex] = model;
        TSimulatedChannelPtr channel =
            AddChannel(sgTimebase, QStringLiteral("VCXO %1").arg(vcxo.DeviceIndex),
                       vcxo.DeviceSerial.isEmpty() ? ALayout.DeviceSerial : vcxo.DeviceSerial);
        // Twice the index plus 7 gives each device its own odd seed, 9 for device 1 and 11 for
        // device 2, so their noise differs.
        channel->FSignal = std::make_shared<TSimVCXOSignal>(vcxo.PulseWidth, model,
                                                            static_cast<std::uint32_t>(vcxo.DeviceIndex) * 2u + 7u);
        const std::array<std::int32_t, 4> address =
            vcxo.Address.value_or(std::array<std::int32_t, 4>{daqapp::VCXOChannelAddressType,
                                                              daqapp::VCXOChannelAddressSubType,
                                                              daqapp::VCXOChannelAddressIndex(vcxo.DeviceIndex), 0});
        SetChannelAddress(address[0], address[1], address[2], address[3], channel);
    }
}

// Connects ports 0 and 1 in both directions and adds eight receive channels for each, named
// "CAN0_0" to "CAN1_7", one for each data byte. Build calls it once, after it has made the ports.
void TSimulatedMarokin::WireCANPorts()
{
    // The handlers are kept by ports that the application owns. A shared pointer in them would
    // make the application hold itself, and it would never be destroyed.
    const std::weak_ptr<TSimulatedMarokin> self = weak_from_this();
    for (std::int32_t port = 0; port < 2; ++port) {
        FCANPorts[std::size_t(port)]->SetPeer([self, port](TSimulatedCANPort&, const TSimCANFrame& AFrame) {
            if (const auto app = self.lock())
                app->CarryCANFrame(port, AFrame);
        });
        for (int k = 0; k < 8; ++k) {
            TSimulatedChannelPtr channel =
                AddChannel(sgCANReceive, QStringLiteral("CAN%1_%2").arg(port).arg(k), QString());
            channel->FSetup = QString::fromLatin1(SimCANSetupName);
            // An empty script, not none: the channel starts with no samples and gets one for each
            // frame, where a channel without a script would count samples by the clock.
            channel->FScripted.emplace();
        }
    }
}

// Carries a sent frame over the cable: first the planned drops, then the receiver's queue, then
// the receive channels. It runs inside SendMessage, which already holds the application's lock, so
// it relies on the lock being recursive.
void TSimulatedMarokin::CarryCANFrame(std::int32_t AFromPort, const TSimCANFrame& AFrame)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    for (auto it = FCANDrops.begin(); it != FCANDrops.end(); ++it) {
        // A drop is matched by the sending port and the first data byte, and it is used up by one
        // frame. The frame is then gone for the queue and the channels alike.
        if (it->first == AFromPort && it->second == AFrame.Data[0]) {
            FCANDrops.erase(it);
            return;
        }
    }
    // The other one of the two wired ports: 0 sends to 1 and 1 to 0.
    const std::int32_t to = 1 - AFromPort;
    TSimulatedCANPort& receiver = *FCANPorts[std::size_t(to)];
    if (receiver.FListenOnly)
        return; // nobody acknowledges the frame
    receiver.Deliver(AFrame.ArbId, AFrame.Data, AFrame.Length);
    // The queue takes frames at any time, but the receive channels record only while an
    // acquisition runs.
    if (!FAcquisitionRunning)
        return;
    // Each data byte adds one sample to its channel. A frame of length 3 adds to the channels 0, 1
    // and 2 and leaves the other five as they are, so the channels can have different counts.
    for (int k = 0; k < 8 && k < AFrame.Length; ++k) {
        const QString name = QStringLiteral("CAN%1_%2").arg(to).arg(k);
        for (const TSimulatedChannelPtr& channel : FChannels) {
            if (channel->FGroupId == sgCANReceive && channel->FName == name)
                channel->FScripted->push_back(double(AFrame.Data[std::size_t(k)]));
        }
    }
}

void TSimulatedMarokin::DropCANFrame(std::int32_t ASendingPort, std::uint8_t AFirstByte)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Each entry loses one frame. Two frames with the same first byte need two entries.
    FCANDrops.emplace_back(ASendingPort, AFirstByte);
}

// Makes a channel reachable under four numbers. A second call with the same address replaces the
// channel, and a null one takes the address away.
void TSimulatedMarokin::SetChannelAddress(std::int32_t AType, std::int32_t ASubType, std::int32_t AIndex,
                                          std::int32_t ASubIndex, TSimulatedChannelPtr AChannel)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const std::array<std::int32_t, 4> address{AType, ASubType, AIndex, ASubIndex};
    if (AChannel)
        FAddresses[address] = std::move(AChannel);
    else
        FAddresses.erase(address);
}

// The new values are written into the shared object. Putting another object into the map would
// leave the channel's signal with the old one. An index without a VCXO channel is ignored.
void TSimulatedMarokin::SetVCXOModel(std::int32_t ADeviceIndex, const TSimVCXOModel& AModel)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const auto it = FVCXOModels.find(ADeviceIndex);
    if (it != FVCXOModels.end())
        *it->second = AModel;
}

daqapp::IChannelPtr TSimulatedMarokin::ChannelByAddress(std::int32_t AType, std::int32_t ASubType, std::int32_t AIndex,
                                                        std::int32_t ASubIndex)
{
    CheckCall("IApp.ChannelByAddress");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const auto it = FAddresses.find({AType, ASubType, AIndex, ASubIndex});
    // An address nobody registered gives null, not an error, so the caller has to check the
    // result.
    return it != FAddresses.end() ? it->second : nullptr;
}

// Makes the channel with the kind and control type that its group asks for; groups not named below
// get kind 1 and are no control channels. Names are not checked for duplicates, and ChannelNamed
// returns the first match.
TSimulatedChannelPtr TSimulatedMarokin::AddChannel(std::int32_t AGroupId, const QString& AName,
                                                   const QString& ADeviceSerial)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    std::int32_t kind = 1;
    bool control = false;
    std::int32_t controlType = 0;
    if (AGroupId == daqapp::cgAnalogOutput) {
        kind = daqapp::ckAnalogOutput;
        control = true;
        controlType = daqapp::ctAnalog;
    } else if (AGroupId == sgDigitalOutput) {
        kind = daqapp::ckDigitalOutput;
        control = true;
        controlType = daqapp::ctDigital;
    } else if (AGroupId == daqapp::cgCounter) {
        kind = 3;
    } else if (AGroupId == daqapp::cgMath) {
        kind = 4;
    }
    auto channel = std::make_shared<TSimulatedChannel>(weak_from_this(), AName, AGroupId, kind, control,
                                                       controlType, ADeviceSerial);
    FChannels.push_back(channel);
    // An analog input gets its amplifier slot in the same step. The two lists therefore have the
    // same length and order, and ExternalDevicesNowLocked and AmplifierUpdatedLocked rely on
    // finding the slot of input i at position i.
    if (AGroupId == sgAnalogInput) {
        FAnalogInputs.push_back(channel);
        FSlots.push_back(std::make_shared<TSimulatedAmplifierSlot>(
            weak_from_this(), std::make_shared<TSimulatedAmplifier>(weak_from_this())));
    }
    return channel;
}

std::int64_t TSimulatedMarokin::NowMs() const
{
    return FTimeSource();
}

std::int64_t TSimulatedMarokin::AcquisitionStartMs() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FAcqStartMs;
}

bool TSimulatedMarokin::Uncalibrated() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FUncalibrated;
}

void TSimulatedMarokin::SetUncalibrated(bool AValue)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FUncalibrated = AValue;
}

std::int64_t TSimulatedMarokin::ExternalDataNowMs() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDataSyncDepth > 0 ? FDataSyncExternalMs : FExternalNow();
}

// The start and stop moments of an external acquisition are kept as readings of this clock, so a
// new source belongs between two acquisitions and not into a running one.
void TSimulatedMarokin::SetExternalTimeSource(TTimeSource ASource)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FExternalNow = ASource ? std::move(ASource) : TTimeSource(SteadyNowMs);
}

// Lets ObserveExternalClocksLocked see whether the inputs changed at all. Without it, each leap of
// the application's clock is taken as a possible change and the reads wait for new samples.
void TSimulatedMarokin::SetExternalChangeCount(std::function<std::uint64_t()> ACount)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FExternalChangeCount = std::move(ACount);
}

void TSimulatedMarokin::SetExternalChangeTime(TTimeSource AChangedAt)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FExternalChangeTime = std::move(AChangedAt);
}

std::int64_t TSimulatedMarokin::ExternalSampleAfterLocked(std::int64_t ARealMs) const
{
    // The clock reads the whole milliseconds: the moment lies before ARealMs + 1, and sample i is
    // made no earlier than i / rate after the start.
    const std::int64_t elapsed = std::max<std::int64_t>(0, ARealMs + 1 - FExternalStartRealMs);
    // Rounded up to the first whole sample after the moment. With a start at 1000, a moment of
    // 1500 and 100 samples per second, 501 ms are 50.1 samples, so 51 is the first sure to come
    // later. A moment before the start gives 0.
    return static_cast<std::int64_t>(std::ceil(double(elapsed) * FExternalRate / 1000.0));
}

// Keeps the number of the first device sample that may still be used for a reading. It moves on
// when the application's clock has run ahead of the devices' since the last look, or when the
// inputs have changed. The caller holds the lock; a look is taken at the start of a data sync and
// on each external read outside one.
void TSimulatedMarokin::ObserveExternalClocksLocked()
{
    if (!FExternalRunning)
        return;
    // Both clocks are compared with their last look, not with the start. If the application went
    // from 1000 to 6000 while the external clock went from 1000 to 1003, it leapt ahead by 4997
    // ms: a wait was passed in hurried time, and the devices have not sampled it.
    const std::int64_t app = NowMs();
    const std::int64_t real = FExternalNow();
    // A millisecond apart is the clocks' own jitter. A device makes a sample only once it is
    // due, so those due from now on are made after the wait.
    if ((app - FExternalSeenMs) - (real - FExternalSeenRealMs) > 1) {
        const std::optional<std::uint64_t> changes =
            FExternalChangeCount ? std::optional<std::uint64_t>(FExternalChangeCount()) : std::nullopt;
        // When the count of changes is the same as at the last mark, the inputs are as they were
        // and the samples already there still hold, so the reads need not wait. Without a count,
        // or at the first leap, the mark moves.
        if (!changes || !FExternalFreshChanges || *changes != *FExternalFreshChanges) {
            // The maximum keeps the mark from going back. The list of marks stays in rising order
            // through it, which the search in ReadExternalSamples depends on.
            FExternalFreshFrom = std::max(FExternalFreshFrom, ExternalSampleAfterLocked(real));
            FExternalFreshChanges = changes;
            if (FExternalFreshMarks.empty() || FExternalFreshMarks.back() != FExternalFreshFrom)
                FExternalFreshMarks.push_back(FExternalFreshFrom);
            if (FExternalFreshMarks.size() > ExternalFreshMarksKept)
                FExternalFreshMarks.pop_front();
        }
    }
    // Whatever the clocks did: once the inputs changed, the samples made before the change are not
    // of the input as it is now.
    if (FExternalChangeCount && FExternalChangeTime) {
        const std::uint64_t changes = FExternalChangeCount();
        // A count of its own, apart from the one used for the leaps, so that a change is taken up
        // even when both clocks went on evenly. At the first look after a start, a change from
        // before the start gives sample 0 and has no effect.
        if (!FExternalSettledChanges || changes != *FExternalSettledChanges) {
            FExternalFreshFrom = std::max(FExternalFreshFrom, ExternalSampleAfterLocked(FExternalChangeTime()));
            FExternalSettledChanges = changes;
        }
    }
    // The last look is renewed whether or not the mark moved, so a leap is counted once.
    FExternalSeenMs = app;
    FExternalSeenRealMs = real;
}

std::int64_t TSimulatedMarokin::DataNowMs() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Inside a data sync this is the moment at which the sync began, so counts do not grow between
    // two reads.
    return FDataSyncDepth > 0 ? FDataSyncMs : NowMs();
}

bool TSimulatedMarokin::Alive() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FAlive;
}

// Ends the application at once, whatever SetIgnoresClose says. The object stays in memory for
// those who hold it, but each checked call on it fails from now on as on a server that is not
// available.
void TSimulatedMarokin::Crash()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FAlive = false;
    StopExternalLocked();
}

void TSimulatedMarokin::Close()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // An application that ignores the request simply runs on, as a hanging one would; ending it
    // then takes Crash, which the host's Terminate calls.
    if (!FIgnoresClose) {
        FAlive = false;
        StopExternalLocked();
    }
}

void TSimulatedMarokin::SetIgnoresClose(bool AValue)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FIgnoresClose = AValue;
}

void TSimulatedMarokin::InjectFault(const TSimMarokinFault& AFault)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Faults are tried in the order they were injected, and one call takes at most one of them.
    FFaults.push_back(AFault);
}

void TSimulatedMarokin::ClearFaults()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FFaults.clear();
}

void TSimulatedMarokin::SetInitDurationMs(std::int64_t AValue)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FInitDurationMs = AValue;
}

void TSimulatedMarokin::SetAcquisitionStartDelayMs(std::int64_t AValue)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FAcquisitionStartDelayMs = AValue;
}

void TSimulatedMarokin::FailAcquisitionStarts(std::int32_t ACount)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The number applies to the coming starts: with 2, the next two fail and the third one runs. A
    // new call replaces what was left.
    FFailingStarts = ACount;
}

std::int32_t TSimulatedMarokin::AcquisitionStartCount() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FAcquisitionStartCount;
}

QStringList TSimulatedMarokin::Calls() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FCalls;
}

void TSimulatedMarokin::ClearCalls()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FCalls.clear();
}

QString TSimulatedMarokin::LoadedProject() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FProject;
}

bool TSimulatedMarokin::ProjectLoadFinished() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FProjectFinished;
}

QString TSimulatedMarokin::LoadedSetup() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FSetup;
}

QString TSimulatedMarokin::StoringFile() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FStoringFile;
}

std::vector<std::pair<std::int32_t, QString>> TSimulatedMarokin::EventList() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FEvents;
}

bool TSimulatedMarokin::StartupSwitch(int AIndex) const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // An index outside the three switches reads as off.
    return AIndex >= 0 && AIndex < 3 && FSwitches[AIndex];
}

std::array<std::int32_t, 4> TSimulatedMarokin::WindowRect() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FWindowRect;
}

std::vector<std::array<double, 3>> TSimulatedMarokin::TriggerLevels() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FTriggerLevels;
}

QStringList TSimulatedMarokin::DeviceUpdates() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDeviceUpdates;
}

TSimulatedChannelPtr TSimulatedMarokin::ChannelNamed(const QString& AName) const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    for (const TSimulatedChannelPtr& channel : FChannels) {
        // A channel bound to a setup is found only while a setup file of that name is loaded. The
        // CAN receive channels carry such a name, so a program that has not loaded their setup
        // gets null for them.
        if (channel->FName == AName && (channel->FSetup.isEmpty() || channel->FSetup == LoadedSetupName()))
            return channel;
    }
    return nullptr;
}

// Takes the folder and the last extension off the file name, with either kind of slash:
// "D:/Setups/Bus.v2.cfg" becomes "Bus.v2". A name that begins with its only dot stays whole. The
// caller holds the lock.
QString TSimulatedMarokin::LoadedSetupName() const
{
    QString name = FSetup;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Each call from the program passes here before it does its work. It is logged first, so a call
// that fails is in the log too; then a dead application refuses it, and then the first fitting
// fault is thrown.
void TSimulatedMarokin::CheckCall(const char* AOperation)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const QString operation = QString::fromLatin1(AOperation);
    if (FCalls.size() >= MaxCallLog)
        FCalls.removeFirst();
    FCalls << operation;
    if (!FAlive)
        throw EOleException(daqapp::hrRpcServerUnavailable);
    for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
        // A fault without an operation name fits each call; one with a name has to match the
        // logged text exactly, such as "IApp.RunMode".
        if (!it->Operation.isEmpty() && it->Operation != operation)
            continue;
        if (it->Count == 0)
            continue;
        // The fault is copied because the next step may erase it from the list, and its kind and
        // error code are still needed for the throw.
        const TSimMarokinFault fault = *it;
        // A count of 2 goes to 1 at the first call and to 0 at the second, which erases the fault
        // but still fails. A negative count is never lowered and the fault stays until
        // ClearFaults.
        if (it->Count > 0 && --it->Count == 0)
            FFaults.erase(it);
        switch (fault.Kind) {
        case smfRpcFailure:
            throw EOleException(daqapp::hrRpcCallFailed);
        case smfServerUnavailable:
            throw EOleException(daqapp::hrRpcServerUnavailable);
        case smfWrongThread:
            throw EOleException(daqapp::hrWrongThread);
        case smfCrash:
            // The call on which it crashes reports a failed call, the ones after it a server that
            // is not available.
            FAlive = false;
            StopExternalLocked();
            throw EOleException(daqapp::hrRpcCallFailed);
        case smfComError:
            throw EOleSysError(fault.ErrorCode);
        }
    }
}

// Starts the application's own acquisition, or starts it anew: the start time moves to now, so the
// counts begin at 0 again. The callers hold the lock and deal with the external acquisition
// themselves.
void TSimulatedMarokin::StartAcquisition()
{
    for (const TSimulatedChannelPtr& channel : FChannels) {
        // The receive channels have no clock to count by, so the frames recorded in the former
        // acquisition have to be cleared by hand.
        if (channel->FGroupId == sgCANReceive)
            channel->FScripted.emplace();
    }
    FAcquisitionRunning = true;
    FAcqStartMs = NowMs();
    ++FAcquisitionStartCount;
    // The flag is taken before the number is lowered. A failing start still counts as a start and
    // as running; what stays away is the positive acquisition status.
    FThisStartFails = FFailingStarts > 0;
    if (FFailingStarts > 0)
        --FFailingStarts;
}

std::int32_t TSimulatedMarokin::RunMode()
{
    CheckCall("IApp.RunMode");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // A negative duration means that the initialisation never ends. Otherwise 1 is reported from
    // the moment the duration has passed on the application's clock.
    if (FInitDurationMs < 0)
        return 0;
    return NowMs() - FStartMs >= FInitDurationMs ? 1 : 0;
}

void TSimulatedMarokin::FirstStartupCall()
{
    CheckCall("IApp.FirstStartupCall");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FStartupCalls[0] = true;
}

void TSimulatedMarokin::SecondStartupCall()
{
    CheckCall("IApp.SecondStartupCall");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FStartupCalls[1] = true;
}

void TSimulatedMarokin::SetStartupSwitchA(bool AValue)
{
    CheckCall("IApp.SetStartupSwitchA");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FSwitches[0] = AValue;
}

void TSimulatedMarokin::SetStartupSwitchB(bool AValue)
{
    CheckCall("IApp.SetStartupSwitchB");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FSwitches[1] = AValue;
}

void TSimulatedMarokin::SetStartupSwitchC(bool AValue)
{
    CheckCall("IApp.SetStartupSwitchC");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FSwitches[2] = AValue;
}

bool TSimulatedMarokin::Visible()
{
    CheckCall("IApp.Visible");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FVisible;
}

void TSimulatedMarokin::SetVisible(bool AValue)
{
    CheckCall("IApp.SetVisible");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FVisible = AValue;
}

void TSimulatedMarokin::SetWindowLeft(std::int32_t AValue)
{
    CheckCall("IApp.SetWindowLeft");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FWindowRect[0] = AValue;
}

void TSimulatedMarokin::SetWindowTop(std::int32_t AValue)
{
    CheckCall("IApp.SetWindowTop");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FWindowRect[1] = AValue;
}

void TSimulatedMarokin::SetWindowWidth(std::int32_t AValue)
{
    CheckCall("IApp.SetWindowWidth");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FWindowRect[2] = AValue;
}

void TSimulatedMarokin::SetWindowHeight(std::int32_t AValue)
{
    CheckCall("IApp.SetWindowHeight");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FWindowRect[3] = AValue;
}

std::int32_t TSimulatedMarokin::MainWindowHandle()
{
    CheckCall("IApp.MainWindowHandle");
    return FWindowHandle;
}

daqapp::IDataObjectPtr TSimulatedMarokin::DataObject()
{
    CheckCall("IApp.DataObject");
    // A new object on each call, with no state of its own: the depth of the data sync is in the
    // application, so a sync begun on one object can be ended on another.
    return std::make_shared<TSimDataObject>(weak_from_this());
}

daqapp::IChannelsPtr TSimulatedMarokin::AnalogInputChannels()
{
    CheckCall("IApp.AnalogInputChannels");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return std::make_shared<TSimChannels>(weak_from_this(), FAnalogInputs);
}

daqapp::IAmplifierSlotsPtr TSimulatedMarokin::Amplifiers()
{
    CheckCall("IApp.Amplifiers");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return std::make_shared<TSimAmplifierSlots>(weak_from_this(), FSlots);
}

daqapp::ICANPortsPtr TSimulatedMarokin::CANPorts()
{
    CheckCall("IApp.CANPorts");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return std::make_shared<TSimCANPorts>(weak_from_this(), FCANPorts);
}

daqapp::IEventsPtr TSimulatedMarokin::Events()
{
    CheckCall("IApp.Events");
    return std::make_shared<TSimEvents>(weak_from_this());
}

void TSimulatedMarokin::StopAcquisition()
{
    CheckCall("IApp.StopAcquisition");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The stop time is set only when something was running. A second stop would otherwise move the
    // end on and add samples that were never taken.
    if (FAcquisitionRunning) {
        FAcquisitionRunning = false;
        FAcqStopMs = NowMs();
    }
    StopExternalLocked();
}

// The setup mode has an acquisition of its own, but the external devices take no part in it. Their
// channels keep the count they had when they were stopped.
void TSimulatedMarokin::EnterSetupMode()
{
    CheckCall("IApp.EnterSetupMode");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FInSetupMode = true;
    StopExternalLocked();
    StartAcquisition();
}

// The order matters: the pending settings reach the amplifiers' handlers first, because the
// external start that follows reads the ranges from the amplifiers and gives them to the devices.
std::int32_t TSimulatedMarokin::EnterMeasureMode()
{
    CheckCall("IApp.EnterMeasureMode");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FInSetupMode = false;
    // The devices take the settings made in the setup mode.
    for (const TSimulatedAmplifierSlotPtr& slot : FSlots)
        slot->Amplifier().ApplyPendingSettingsLocked();
    StartAcquisition();
    StartExternalLocked();
    return 0;
}

bool TSimulatedMarokin::InSetupMode()
{
    CheckCall("IApp.InSetupMode");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FInSetupMode;
}

bool TSimulatedMarokin::AcquisitionRunning()
{
    CheckCall("IApp.AcquisitionRunning");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FAcquisitionRunning;
}

void TSimulatedMarokin::StartStoring(const QString& AFileName)
{
    CheckCall("IApp.StartStoring");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FStoringFile = AFileName;
}

void TSimulatedMarokin::StopStoring()
{
    CheckCall("IApp.StopStoring");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FStoringFile.clear();
}

// The same value as AcquisitionSampleRate, but without CheckCall: it leaves no log entry, uses up
// no fault and also answers after a crash.
double TSimulatedMarokin::SampleRateNow() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FSampleRate;
}

double TSimulatedMarokin::AcquisitionSampleRate()
{
    CheckCall("IApp.AcquisitionSampleRate");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FSampleRate;
}

void TSimulatedMarokin::SetAcquisitionSampleRate(double AValue)
{
    CheckCall("IApp.SetAcquisitionSampleRate");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Written as a negated comparison so that a NaN is refused as well as 0 and negative rates.
    if (!(AValue > 0))
        throw EOleSysError(daqapp::hrInvalidArgument);
    FSampleRate = AValue;
    // A new rate restarts a running acquisition, so samples of both rates never mix.
    if (FAcquisitionRunning) {
        StartAcquisition();
        // In the setup mode the external acquisition is not running and stays that way; it takes
        // the new rate at the next change to the measure mode.
        if (!FInSetupMode)
            StartExternalLocked();
    }
}

// The first half of loading a project: a running acquisition ends, and the project counts as
// unfinished until FinishProjectLoad is called, which also puts the application into the setup
// mode.
void TSimulatedMarokin::LoadProject(const QString& AName)
{
    CheckCall("IApp.LoadProject");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (FAcquisitionRunning) {
        FAcquisitionRunning = false;
        FAcqStopMs = NowMs();
    }
    StopExternalLocked();
    FProject = AName;
    FProjectFinished = false;
}

void TSimulatedMarokin::FinishProjectLoad()
{
    CheckCall("IApp.FinishProjectLoad");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FProjectFinished = true;
    FInSetupMode = true;
}

void TSimulatedMarokin::LoadSetupFile(const QString& AFileName)
{
    CheckCall("IApp.LoadSetupFile");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Only the name is kept. It decides which of the channels bound to a setup ChannelNamed can
    // find.
    FSetup = AFileName;
}

void TSimulatedMarokin::GetComVersion(std::int32_t& AValue1, std::int32_t& AValue2, std::int32_t& AComVersion)
{
    CheckCall("IApp.GetComVersion");
    AValue1 = FVersion.Super;
    AValue2 = FVersion.Major;
    AComVersion = FVersion.ComVersion;
}

void TSimulatedMarokin::GetVersion(std::int32_t& ASuper, std::int32_t& AMajor, std::int32_t& AMinor,
                                   std::int32_t& ABuild, std::int32_t& AFlag)
{
    CheckCall("IApp.GetVersion");
    ASuper = FVersion.Super;
    AMajor = FVersion.Major;
    AMinor = FVersion.Minor;
    ABuild = FVersion.Build;
    AFlag = 0;
}

daqapp::IChannelListExPtr TSimulatedMarokin::NewChannelList()
{
    CheckCall("IApp.NewChannelList");
    return std::make_shared<TSimChannelList>(weak_from_this());
}

// The list passed in is replaced, not filled, so its former content plays no part. A serial number
// that is unknown or disconnected gives an empty list.
void TSimulatedMarokin::FillChannelList(const QString& ASerialNumber, std::int32_t AGroupId,
                                        daqapp::IChannelListExPtr& AList)
{
    CheckCall("IApp.FillChannelList");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The application hands back a list of its own with the device's channels of the group.
    auto list = std::make_shared<TSimChannelList>(weak_from_this());
    // Each Add goes through the list's own entry check, so it is logged as a call of its own and
    // can take an injected fault. A throw on the way leaves the caller's list as it was.
    for (const TSimulatedChannelPtr& channel : FChannels) {
        if (channel->GroupId() == AGroupId && channel->DeviceSerial() == ASerialNumber
            && !FGoneDevices.contains(ASerialNumber))
            list->Add(channel);
    }
    AList = list;
}

namespace {

// What an external device's "Retransmitted Samples" channel reads: the resent samples the running
// (or last) external acquisition counted for the device.
class TRetransmitSignal : public IChannelSignal {
public:
    TRetransmitSignal(std::weak_ptr<TSimulatedMarokin> AApp, QString ASerial) : FApp(std::move(AApp)), FSerial(std::move(ASerial)) {}
    // The index and the time are not used: each sample of a window shows the count at the moment
    // of reading.
    double SampleAt(std::int64_t, double) override
    {
        const std::shared_ptr<TSimulatedMarokin> app = FApp.lock();
        const IExternalAcquisitionPtr external = app ? app->ExternalAcquisitionInUse() : nullptr;
        return external ? double(external->RetransmittedSamples(FSerial)) : 0.0;
    }

private:
    std::weak_ptr<TSimulatedMarokin> FApp;
    QString FSerial;
};

} // namespace

// Kept after a stop, so the counters of the last acquisition can still be read. It is null when
// none was started or when the last start failed.
IExternalAcquisitionPtr TSimulatedMarokin::ExternalAcquisitionInUse() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FExternal;
}

// Makes a device's inputs part of the application and returns them in the device's order. The
// inputs that the layout lists under the same serial number are used first: with two such places
// and three inputs, two are renamed and the third is appended after all other channels.
std::vector<TSimulatedChannelPtr> TSimulatedMarokin::AddExternalDevice(const QString& ASerial, std::int32_t AInputs,
                                                                       const std::vector<std::int32_t>& AIndexes)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    std::vector<TSimulatedChannelPtr> inputs;
    // A device added before is not added again. Its inputs are returned as they are, and the
    // number and the indexes passed now have no effect.
    if (FExternalSerials.contains(ASerial)) {
        for (const TSimulatedChannelPtr& channel : FAnalogInputs)
            if (channel->FExternal && channel->FDeviceSerial == ASerial)
                inputs.push_back(channel);
        return inputs;
    }
    FExternalSerials << ASerial;
    // The places the layout keeps for the device (its inputs listed under its serial number), in
    // order, then new channels after all others.
    std::vector<TSimulatedChannelPtr> places;
    for (const TSimulatedChannelPtr& channel : FAnalogInputs)
        if (!channel->FExternal && channel->FDeviceSerial == ASerial)
            places.push_back(channel);
    for (std::int32_t n = 1; n <= AInputs; ++n) {
        const QString name = QStringLiteral("%1/AI %2").arg(ASerial).arg(n);
        TSimulatedChannelPtr channel;
        if (std::size_t(n - 1) < places.size()) {
            channel = places[std::size_t(n - 1)];
            channel->FName = name;
        } else {
            channel = AddChannel(sgAnalogInput, name, ASerial);
        }
        channel->FExternal = true;
        // The row of the device's window that the input reads. With indexes 0 and 4, the second
        // input reads row 4; an input without an index takes its own position.
        channel->FExternalIndex = std::size_t(n - 1) < AIndexes.size() ? AIndexes[std::size_t(n - 1)] : n - 1;
        // A device joins an acquisition once the program uses one of its inputs.
        channel->FUsed = false;
        inputs.push_back(std::move(channel));
    }
    const TSimulatedChannelPtr retransmit = AddChannel(sgRetransmit, QStringLiteral("Retransmitted Samples"), ASerial);
    retransmit->SetSignal(std::make_shared<TRetransmitSignal>(weak_from_this(), ASerial));
    return inputs;
}

bool TSimulatedMarokin::ExternalAcquisitionRunning() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FExternalRunning;
}

std::vector<TExternalDevice> TSimulatedMarokin::ExternalAcquisitionDevices() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FExternalDevices;
}

QString TSimulatedMarokin::ExternalAcquisitionError() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FExternalError;
}

void TSimulatedMarokin::SetExternalWaitMs(std::int64_t AValue)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FExternalWaitMs = std::max<std::int64_t>(0, AValue);
}

// Lists the devices that a start would use now: connected ones with at least one used input, in
// the order they were added. That fixed order lets AmplifierUpdatedLocked compare two such lists
// entry by entry. The caller holds the lock.
std::vector<TExternalDevice> TSimulatedMarokin::ExternalDevicesNowLocked() const
{
    std::vector<TExternalDevice> devices;
    for (const QString& serial : FExternalSerials) {
        if (FGoneDevices.contains(serial))
            continue;
        TExternalDevice device;
        device.Serial = serial;
        bool used = false;
        for (std::size_t i = 0; i < FAnalogInputs.size(); ++i) {
            const TSimulatedChannel& channel = *FAnalogInputs[i];
            if (!channel.FExternal || channel.FDeviceSerial != serial)
                continue;
            used = used || channel.FUsed;
            const std::size_t index = std::size_t(channel.FExternalIndex);
            // The scales lie at the device's own input numbers. Inputs with the indexes 0 and 4
            // give five entries, with 0 in the three between them.
            if (device.FullScales.size() <= index)
                device.FullScales.resize(index + 1, 0.0);
            device.FullScales[index] = i < FSlots.size() ? FSlots[i]->Amplifier().FullScaleLocked() : 0.0;
        }
        if (used)
            devices.push_back(std::move(device));
    }
    return devices;
}

// Goes by the devices of the last start, not by what is used now. An unused input of a device that
// takes part has samples too.
bool TSimulatedMarokin::TakesPartLocked(const TSimulatedChannel& AChannel) const
{
    return std::any_of(FExternalDevices.begin(), FExternalDevices.end(),
                       [&AChannel](const TExternalDevice& ADevice) { return ADevice.Serial == AChannel.FDeviceSerial; });
}

// Stops what runs, collects the devices and starts them at the present sample rate. Without a used
// device nothing starts. A failure does not throw; it is kept as text for
// ExternalAcquisitionError, and the application's own acquisition goes on. The caller holds the
// lock.
void TSimulatedMarokin::StartExternalLocked()
{
    StopExternalLocked();
    std::vector<TExternalDevice> devices = ExternalDevicesNowLocked();
    if (devices.empty())
        return;
    // Raised before the start is tried. A read or a status question still waiting for the former
    // session sees the new number and gives up, even when this start fails.
    ++FExternalSession;
    FExternalDevices = std::move(devices);
    FExternalRate = FSampleRate;
    FExternalError.clear();
    FExternal = ExternalAcquisition();
    // The marks are sample numbers of the former session; kept on, they would make the new one
    // wait for samples far ahead.
    FExternalFreshFrom = 0;
    FExternalFreshMarks.clear();
    FExternalFreshChanges.reset();
    FExternalSettledChanges.reset();
    // Start and stop are set to the same reading, so a start that fails further down leaves an
    // acquisition of length 0 with no samples.
    FExternalStartMs = FExternalStopMs = FExternalSeenMs = NowMs();
    FExternalStartRealMs = FExternalStopRealMs = FExternalSeenRealMs = FExternalNow();
    if (!FExternal) {
        FExternalError = QStringLiteral("No external acquisition is installed.");
        return;
    }
    QString error;
    if (!FExternal->Start(FExternalDevices, FExternalRate, error)) {
        FExternalError = error.isEmpty() ? QStringLiteral("The external acquisition did not start.") : error;
        FExternal.reset(); // its readings fail at once
        FExternalStopMs = FExternalStartMs = FExternalSeenMs = NowMs();
        FExternalStopRealMs = FExternalStartRealMs = FExternalSeenRealMs = FExternalNow();
        return;
    }
    FExternalRunning = true;
    // The application counts from now; the devices count from their first frame, which can come
    // well before the start returns (a loop started inside it on a busy machine). Their samples
    // are dated from when they began, as long ago on the external clock as on the steady one, so
    // that a sample taken as made after a moment never is one made before it.
    FExternalStartMs = FExternalSeenMs = NowMs();
    FExternalStartRealMs = FExternalSeenRealMs = FExternalNow();
    if (const std::optional<std::int64_t> since = FExternal->SamplingSinceNs()) {
        const std::int64_t nowNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // Rounded up to whole milliseconds: devices that began 2.5 ms ago move their start back by
        // 3. A start dated too late would count the samples too low and take an older sample for a
        // newer one.
        if (*since < nowNs)
            FExternalStartRealMs -= (nowNs - *since + 999999) / 1000000;
    }
}

// Can be called at any time, since without a running acquisition it does nothing. The acquisition
// object is kept, so the last samples can still be fetched.
void TSimulatedMarokin::StopExternalLocked()
{
    if (!FExternalRunning)
        return;
    FExternalRunning = false;
    // Both moments are read before the devices are told to stop, so the time this takes does not
    // add to the sample count.
    FExternalStopMs = NowMs();
    FExternalStopRealMs = FExternalNow();
    if (FExternal)
        FExternal->Stop();
}

// Called when an amplifier took its settings with code 10000. It finds the input by its position
// and starts the external acquisition anew if the devices or their ranges differ from those of the
// last start. The caller holds the lock.
void TSimulatedMarokin::AmplifierUpdatedLocked(const TSimulatedAmplifier& AAmplifier)
{
    if (!FExternalRunning)
        return;
    for (std::size_t i = 0; i < FSlots.size() && i < FAnalogInputs.size(); ++i) {
        if (&FSlots[i]->Amplifier() != &AAmplifier)
            continue;
        if (!FAnalogInputs[i]->FExternal || !TakesPartLocked(*FAnalogInputs[i]))
            return;
        // The values come converted by the ranges of the start: a new range starts again.
        const std::vector<TExternalDevice> now = ExternalDevicesNowLocked();
        // Settings that do not touch the ranges leave the acquisition running, since a new start
        // would throw away the samples made so far.
        const bool same = now.size() == FExternalDevices.size()
                          && std::equal(now.begin(), now.end(), FExternalDevices.begin(),
                                        [](const TExternalDevice& A, const TExternalDevice& B) {
                                            return A.Serial == B.Serial && A.FullScales == B.FullScales;
                                        });
        if (!same)
            StartExternalLocked();
        return;
    }
}

// Taking a device away makes the calls on its channels fail and keeps it out of the next external
// start. An external acquisition that is already running is not stopped.
void TSimulatedMarokin::SetDeviceConnected(const QString& ASerial, bool AConnected)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Removed first in either case, so the serial number is in the list at most once and one
    // reconnect is enough after several disconnects.
    FGoneDevices.removeAll(ASerial);
    if (!AConnected)
        FGoneDevices << ASerial;
}

bool TSimulatedMarokin::DeviceConnected(const QString& ASerial) const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return !FGoneDevices.contains(ASerial);
}

void TSimulatedMarokin::SetVariableTriggerLevels(std::uint32_t APin, double ALow, double AHigh)
{
    CheckCall("IApp.SetVariableTriggerLevels");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Each call is kept, in order, so TriggerLevels returns the whole history and not only the
    // last levels of a pin. The handler then runs under the lock.
    FTriggerLevels.push_back({double(APin), ALow, AHigh});
    if (FOnVariableTriggerLevels)
        FOnVariableTriggerLevels(APin, ALow, AHigh);
}

void TSimulatedMarokin::SetOnVariableTriggerLevels(std::function<void(std::uint32_t, double, double)> AHandler)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FOnVariableTriggerLevels = std::move(AHandler);
}

void TSimulatedMarokin::BeginDeviceUpdate(const QString& ASerialNumber)
{
    CheckCall("IApp.BeginDeviceUpdate");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FDeviceUpdates << QStringLiteral("Begin ") + ASerialNumber;
}

void TSimulatedMarokin::EndDeviceUpdate(const QString& ASerialNumber)
{
    CheckCall("IApp.EndDeviceUpdate");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FDeviceUpdates << QStringLiteral("End ") + ASerialNumber;
}

// ---------------------------------------------------------------------------------------------
// The host

namespace {

// A minimal 64-bit executable image: the DOS header pointing at the PE signature and the
// machine field x64, padded to the size of the headers that readers check.
QByteArray ExecutableImage()
{
    // 0x40 bytes of DOS header and 264 + 64 bytes after it are 392 in all. What is not set below
    // stays zero.
    QByteArray image(0x40 + 264 + 64, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    // The offset of the PE signature, stored with the lowest byte first. The value is below 256,
    // so this one byte is enough.
    image[0x3C] = 0x40;
    image[0x40] = 'P';
    image[0x41] = 'E';
    image[0x44] = char(0x64);
    image[0x45] = char(0x86);
    return image;
}

// Whether "System/GlobalSettings.xml" beside AExecutable holds General/Uncalibrated "True" (or
// "1") below its root, as the application reads it at start; a missing or broken file: no.
bool GlobalSettingsSayUncalibrated(const QString& AExecutable)
{
    QFile file(QFileInfo(AExecutable).absolutePath() + QStringLiteral("/System/GlobalSettings.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    QStringList path;
    // The reader is at its end after an error too, so a broken file leaves the loop and gives no.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            path.append(reader.name().toString());
            // The path has to be exactly three deep, with any name for the root. An element of the
            // same name elsewhere in the file does not count, and the first one that fits decides.
            if (path.size() == 3 && path.at(1) == QLatin1String("General") && path.at(2) == QLatin1String("Uncalibrated")) {
                const QString text = reader.readElementText().trimmed();
                return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
            }
            break;
        case QXmlStreamReader::EndElement:
            if (!path.isEmpty())
                path.removeLast();
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

TSimulatedMarokinHost::TSimulatedMarokinHost() : FTimeSource(SteadyNowMs) {}

TSimulatedMarokinHost::~TSimulatedMarokinHost() = default;

QString TSimulatedMarokinHost::InstallKey()
{
    return QStringLiteral("SOFTWARE\\Marokin\\MarokinX");
}

QString TSimulatedMarokinHost::InstallValue()
{
    return QStringLiteral("AppDirectory");
}

// The path of the executable is stored under this key as the default value, which is why the
// callers pass an empty value name.
QString TSimulatedMarokinHost::ComRegistrationKey()
{
    return QStringLiteral("CLSID\\{58A7D77D-64F1-4DB8-A6CB-F2B4CAB84056}\\LocalServer32");
}

QString TSimulatedMarokinHost::RegistryPath(process::TRegistryRoot ARoot, const QString& AKey,
                                            const QString& AValueName)
{
    // Keys and value names are lowered because the Windows registry does not tell upper from lower
    // case. The value itself keeps its case.
    return QString::number(ARoot) + QLatin1Char('|') + AKey.toLower() + QLatin1Char('|') + AValueName.toLower();
}

// Gives one spelling to the paths that reach the same file through relative parts or "..". The
// programs are stored under this form and found by exact comparison, so each lookup has to pass
// its path through here first.
QString TSimulatedMarokinHost::NormalPath(const QString& AFileName)
{
    return QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath());
}

void TSimulatedMarokinHost::SetTimeSource(TTimeSource ATimeSource)
{
    std::lock_guard<std::mutex> guard(FLock);
    FTimeSource = ATimeSource ? std::move(ATimeSource) : TTimeSource(SteadyNowMs);
}

void TSimulatedMarokinHost::SetLayout(const TSimMarokinLayout& ALayout)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Used from the next start on; instances already running keep the channels they were built
    // with.
    FLayout = ALayout;
}

void TSimulatedMarokinHost::SetInitDurationMs(std::int64_t AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FInitDurationMs = AValue;
}

void TSimulatedMarokinHost::SetOnAppCreated(std::function<void(TSimulatedMarokin&)> AHandler)
{
    // The handler is called while the host's lock is held, and that lock is not recursive. It may
    // set up the application it is given, but must not call methods of the host that lock.
    std::lock_guard<std::mutex> guard(FLock);
    FOnAppCreated = std::move(AHandler);
}

// Writes the program's files and the registry entry for its folder, and on request the COM
// registration. Without the request an existing registration is left as it is.
QString TSimulatedMarokinHost::Install(const QString& AFolder, const TSimMarokinVersion& AVersion, bool ARegister)
{
    const QString folder = NormalPath(AFolder);
    QDir().mkpath(folder + QStringLiteral("/System"));
    const QString exe = folder + QLatin1Char('/') + QStringLiteral("Marokin.exe");
    QFile image(exe);
    if (image.open(QIODevice::WriteOnly | QIODevice::Truncate))
        image.write(ExecutableImage());
    QFile settings(folder + QStringLiteral("/System/GlobalSettings.xml"));
    // An existing settings file is kept, so installing again does not lose an "Uncalibrated"
    // setting, while the executable is written anew each time.
    if (!settings.exists() && settings.open(QIODevice::WriteOnly))
        settings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MarokinSettings>\r\n</MarokinSettings>\r\n");
    std::lock_guard<std::mutex> guard(FLock);
    FPrograms.insert(exe, AVersion);
    FRegistry.insert(RegistryPath(process::rrLocalMachine, InstallKey(), InstallValue()), folder);
    if (ARegister)
        FRegistry.insert(RegistryPath(process::rrClassesRoot, ComRegistrationKey(), QString()), exe);
    return exe;
}

void TSimulatedMarokinHost::Uninstall()
{
    std::lock_guard<std::mutex> guard(FLock);
    // Only the entry for the folder goes. The files and the COM registration stay, so CreateApp
    // can still find and start the program.
    FRegistry.remove(RegistryPath(process::rrLocalMachine, InstallKey(), InstallValue()));
}

void TSimulatedMarokinHost::SetRegistryString(process::TRegistryRoot ARoot, const QString& AKey,
                                              const QString& AValueName, std::optional<QString> AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (AValue)
        FRegistry.insert(RegistryPath(ARoot, AKey, AValueName), *AValue);
    else
        FRegistry.remove(RegistryPath(ARoot, AKey, AValueName));
}

void TSimulatedMarokinHost::SetCreateAppFailure(std::optional<std::uint32_t> AErrorCode, bool AInterfaceCast)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Set to a code, each CreateApp fails until an empty value clears it. The second flag turns
    // the failure into a missing interface, and the code itself is then not reported.
    FCreateFailure = AErrorCode;
    FCreateFailureIsCast = AInterfaceCast;
}

// The living instances from the oldest to the newest. The host's lock is held while each
// application's own is taken, so code that holds an application's lock must not wait for the
// host's.
std::vector<TSimulatedMarokinPtr> TSimulatedMarokinHost::RunningApps() const
{
    std::lock_guard<std::mutex> guard(FLock);
    std::vector<TSimulatedMarokinPtr> result;
    for (const TProcess& process : FProcesses) {
        if (process.App && process.App->Alive())
            result.push_back(process.App);
    }
    return result;
}

TSimulatedMarokinPtr TSimulatedMarokinHost::App() const
{
    // Must be called without the host's lock, since RunningApps takes it and it is not recursive.
    // Of several instances the last started one is returned.
    const std::vector<TSimulatedMarokinPtr> apps = RunningApps();
    return apps.empty() ? nullptr : apps.back();
}

// Rebuilds the list of inputs for an application that shows several channels for one input. With
// three inputs, the second under a serial number with 4 channels per input, it becomes six: 0
// stays, 1 stays, 2 to 4 are added unwired under the same serial number, and the former 2 moves to
// 5.
TSimMarokinLayout SimUncalibratedLayout(const TSimMarokinLayout& ALayout)
{
    TSimMarokinLayout layout = ALayout;
    if (ALayout.UncalibratedChannelsPerInput.empty())
        return layout;
    // Both collections are keyed by the input's position, and the positions shift, so they are
    // filled again under the new numbers.
    layout.InputSerials.clear();
    layout.UnwiredInputs.clear();
    std::int32_t next = 0;
    for (std::int32_t i = 0; i < ALayout.AnalogInputs; ++i) {
        const auto serial = ALayout.InputSerials.find(i);
        const bool own = serial != ALayout.InputSerials.end();
        if (own)
            layout.InputSerials[next] = serial->second;
        if (ALayout.UnwiredInputs.count(i) != 0)
            layout.UnwiredInputs.insert(next);
        ++next;
        const auto several = own ? ALayout.UncalibratedChannelsPerInput.find(serial->second)
                                 : ALayout.UncalibratedChannelsPerInput.end();
        // Starts at 1 because the input itself is already the first channel. Inputs without a
        // serial number of their own get no more.
        for (std::int32_t k = 1; several != ALayout.UncalibratedChannelsPerInput.end() && k < several->second; ++k) {
            layout.InputSerials[next] = serial->second;
            layout.UnwiredInputs.insert(next++);
        }
    }
    layout.AnalogInputs = next;
    return layout;
}

// Makes and lists a new instance of an installed program, and returns null for a path that is not
// installed. The caller holds the host's lock.
TSimulatedMarokinPtr TSimulatedMarokinHost::StartLocked(const QString& AExecutable)
{
    const auto program = FPrograms.constFind(AExecutable);
    if (program == FPrograms.constEnd())
        return nullptr;
    // Read at each start, so a change of the settings file works from the next start on, not in a
    // running instance.
    const bool uncalibrated = GlobalSettingsSayUncalibrated(AExecutable);
    TSimulatedMarokinPtr app = TSimulatedMarokin::Create(uncalibrated ? SimUncalibratedLayout(FLayout) : FLayout,
                                                         program.value(), FTimeSource, FNextWindowHandle);
    FNextWindowHandle += 4;
    app->SetInitDurationMs(FInitDurationMs);
    app->SetUncalibrated(uncalibrated);
    // The handler sees an application that is set up completely but not yet in the process list.
    if (FOnAppCreated)
        FOnAppCreated(*app);
    TProcess process;
    process.ProcessId = FNextProcessId;
    FNextProcessId += 4;
    process.ExecutablePath = AExecutable;
    process.App = app;
    FProcesses.push_back(process);
    return app;
}

TSimulatedMarokinPtr TSimulatedMarokinHost::StartByHand(const QString& AFileName)
{
    std::lock_guard<std::mutex> guard(FLock);
    return StartLocked(NormalPath(AFileName));
}

// Also the place where ended instances are removed. The others skip them by asking whether they
// are alive.
std::vector<process::TProcessEntry> TSimulatedMarokinHost::Processes()
{
    std::lock_guard<std::mutex> guard(FLock);
    // Ended instances leave the process list.
    FProcesses.erase(std::remove_if(FProcesses.begin(), FProcesses.end(),
                                    [](const TProcess& AProcess) { return !AProcess.App->Alive(); }),
                     FProcesses.end());
    std::vector<process::TProcessEntry> result;
    for (const TProcess& process : FProcesses) {
        process::TProcessEntry entry;
        entry.ProcessId = process.ProcessId;
        entry.Caption = QFileInfo(process.ExecutablePath).fileName();
        entry.ExecutablePath = process.ExecutablePath;
        result.push_back(entry);
    }
    return result;
}

bool TSimulatedMarokinHost::Terminate(std::uint32_t AProcessId)
{
    std::lock_guard<std::mutex> guard(FLock);
    for (const TProcess& process : FProcesses) {
        if (process.ProcessId == AProcessId && process.App->Alive()) {
            // Ends the instance like a crash, so it works on one that ignores the close message
            // too. An unknown or already ended process gives false.
            process.App->Crash();
            return true;
        }
    }
    return false;
}

// The switch to unregister removes the entry; other parameters write it, with this executable as
// the server that CreateApp starts.
void TSimulatedMarokinHost::RunRegistration(const QString& AExecutable, const QString& AParameters)
{
    const QString path = RegistryPath(process::rrClassesRoot, ComRegistrationKey(), QString());
    if (AParameters.contains(QStringLiteral("/unregserver"), Qt::CaseInsensitive))
        FRegistry.remove(path);
    else
        FRegistry.insert(path, AExecutable);
}

// Starts a program as the Windows shell would and reports in the shell's manner, where a value
// above 32 means success. The working folder and the show command have no effect.
process::TLaunchResult TSimulatedMarokinHost::Launch(const QString& AFileName, const QString& AParameters,
                                                     const QString& AWorkingFolder, std::int32_t AShowCommand)
{
    process::TLaunchResult result;
    std::lock_guard<std::mutex> guard(FLock);
    const QString exe = NormalPath(AFileName);
    if (!QFileInfo::exists(exe)) {
        result.ShellResult = process::weFileNotFound;
        return result;
    }
    if (!FPrograms.contains(exe)) {
        result.ShellResult = 31; // no program is associated with the file
        return result;
    }
    // The search text is contained in both "/regserver" and "/unregserver", so both end here;
    // RunRegistration tells them apart. No instance is started, and the process id keeps its
    // default.
    if (AParameters.contains(QStringLiteral("regserver"), Qt::CaseInsensitive)) {
        RunRegistration(exe, AParameters);
        result.ShellResult = 42;
        return result;
    }
    const TSimulatedMarokinPtr app = StartLocked(exe);
    result.ShellResult = 42;
    // The entry just added is the last one, as the host's lock is still held. The program is known
    // to be installed at this point, so the start cannot have returned null.
    result.ProcessId = FProcesses.back().ProcessId;
    return result;
}

// Does the same as Launch but reports a system error code, where success is weSuccess, and hands
// back no process id.
std::int32_t TSimulatedMarokinHost::RunElevated(const QString& AFileName, const QString& AParameters,
                                                const QString& AWorkingFolder)
{
    std::lock_guard<std::mutex> guard(FLock);
    const QString exe = NormalPath(AFileName);
    if (!QFileInfo::exists(exe))
        return process::weFileNotFound;
    if (!FPrograms.contains(exe))
        return 1155; // no application is associated with the file
    if (AParameters.contains(QStringLiteral("regserver"), Qt::CaseInsensitive))
        RunRegistration(exe, AParameters);
    else
        StartLocked(exe);
    return process::weSuccess;
}

void TSimulatedMarokinHost::PostCloseMessage(std::int32_t AWindowHandle)
{
    // The list is a copy and the host's lock is free again when the instances are closed. A handle
    // that belongs to no living instance does nothing.
    std::vector<TSimulatedMarokinPtr> apps = RunningApps();
    for (const TSimulatedMarokinPtr& app : apps) {
        if (app->FWindowHandle == AWindowHandle)
            app->Close();
    }
}

std::optional<QString> TSimulatedMarokinHost::ReadRegistryString(process::TRegistryRoot ARoot, const QString& AKey,
                                                                 const QString& AValueName)
{
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FRegistry.constFind(RegistryPath(ARoot, AKey, AValueName));
    if (it == FRegistry.constEnd())
        return std::nullopt;
    return it.value();
}

// Installed simulated programs answer with the version they were installed with. For other files
// the real version resource is read, in its first language; a file without one gives an empty
// string.
QString TSimulatedMarokinHost::FileVersion(const QString& AFileName)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto it = FPrograms.constFind(NormalPath(AFileName));
        if (it != FPrograms.constEnd())
            return it.value().FileVersion;
    }
    const std::optional<TFileVersionResource> resource = FileVersionProvider().ReadVersionResource(AFileName);
    if (!resource || resource->Translations.isEmpty())
        return QString();
    const QString id = TFileVersionResource::TranslationId(resource->Translations.first());
    return resource->StringTables.value(id).value(QStringLiteral("FileVersion"));
}

// Stands for creating the COM object: first the injected failure, then the registration, then a
// running instance of the registered program, and a new start only when none runs. Several clients
// therefore share one application.
daqapp::IAppPtr TSimulatedMarokinHost::CreateApp()
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FCreateFailure) {
        if (FCreateFailureIsCast)
            throw EIntfCastError(QStringLiteral("Interface not supported"));
        throw EOleSysError(*FCreateFailure);
    }
    const auto registered = FRegistry.constFind(RegistryPath(process::rrClassesRoot, ComRegistrationKey(), QString()));
    if (registered == FRegistry.constEnd())
        throw EOleSysError(daqapp::hrClassNotRegistered);
    const QString exe = NormalPath(registered.value());
    // Searched from the newest to the oldest, so the last started instance is the one clients
    // connect to. An instance of another executable is passed over, even if it is the only one
    // running.
    for (auto it = FProcesses.rbegin(); it != FProcesses.rend(); ++it) {
        if (it->App->Alive() && it->ExecutablePath == exe)
            return it->App;
    }
    // No instance runs: the server is started as the registration says.
    if (!QFileInfo::exists(exe) || !FPrograms.contains(exe))
        throw EOleSysError(daqapp::hrServerExecFailure);
    return StartLocked(exe);
}

// One host for the whole program, made at the first call. The language makes this first call safe
// between threads, and the static pointer keeps the host until the program ends.
std::shared_ptr<TSimulatedMarokinHost> DefaultMarokinHost()
{
    static const std::shared_ptr<TSimulatedMarokinHost> host = std::make_shared<TSimulatedMarokinHost>();
    return host;
}

} // namespace velmora::platform::station
