/*
 * Simulates a counter board's comparator inputs: one input signal is stepped through time in 1 ms
 * steps, and each input records when it crosses its high and low levels. The levels live as raw
 * register texts in the attached device; AttachDevice fills in missing ones and
 * SetLevelsMillivolts rewrites them. Both mark the registers dirty, so the next advance converts
 * them to volts on the input's own hidden line. Bind publishes the recorded edge times as channels
 * of the application, and MeterReading returns the same stepped signal. State is shared under
 * FLock, and level changes are ignored until a device is attached.
 */
#include "platform/station/network/StationVariableCounters.h"

#include "platform/daqapp/MarokinAutomation.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/network/StationNetworkDevice.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::platform::station::network {

namespace {

const QString KSetup = QStringLiteral("OrbenVOV_VariableTriggers");
const QString KDeviceTarget = QStringLiteral("device");
const QString KLowRaw = QStringLiteral("variable_cnt_levellow_rawvalue");
const QString KHighRaw = QStringLiteral("variable_cnt_levelhigh_rawvalue");
constexpr double KStepMs = 1;
// Beyond this the model jumps instead of stepping (no acquisition watches so long a silence).
constexpr double KMaxStepSpanMs = 600000;
constexpr std::size_t KMaxEdgesKept = 4000;
constexpr double KFactoryLowMv = 1000;
constexpr double KFactoryHighMv = 2000;
constexpr double Pi = 3.14159265358979323846;
constexpr double KReportLatencyMs = 200;

// A value in -1 .. 1 fixed by the serial number, the input and what it is for.
double HiddenUnit(const QString& ASerial, int AInput, const char* AWhat)
{
    // The first four digest bytes, read big-endian, are scaled so that 0 gives -1 and 4294967295
    // gives 1. Changing the hashed text would change the slope and offset of every input.
    const QByteArray digest = QCryptographicHash::hash(
        (ASerial + QLatin1Char('/') + QString::number(AInput) + QLatin1Char('/') + QLatin1String(AWhat)).toUtf8(),
        QCryptographicHash::Sha256);
    const std::uint32_t bits = (std::uint32_t(std::uint8_t(digest[0])) << 24) | (std::uint32_t(std::uint8_t(digest[1])) << 16) |
                               (std::uint32_t(std::uint8_t(digest[2])) << 8) | std::uint32_t(std::uint8_t(digest[3]));
    return double(bits) / 4294967295.0 * 2 - 1;
}

QString LevelKey(bool AHigh, int APoint)
{
    return QStringLiteral("variable_cnt_%1_rawpoint%2")
        .arg(AHigh ? QStringLiteral("levelhigh") : QStringLiteral("levellow"))
        .arg(APoint);
}

// AValue is written only on success, so a missing or non-numeric value leaves the caller's default
// in place.
bool ReadNumber(const TStationNetworkDevice& ADevice, const QString& ATarget, const QString& AKey, double& AValue)
{
    bool ok = false;
    const double value = QString::fromUtf8(ADevice.ToolValue(ATarget, AKey)).trimmed().toDouble(&ok);
    if (ok)
        AValue = value;
    return ok;
}

// Edges must arrive in time order, because LastEdgeMs searches the list by bisection. At 4000
// entries the oldest 2000 go in one block; a query for a time before the remaining ones then finds
// no edge.
void RecordEdge(std::vector<double>& AEdges, double AMs)
{
    if (AEdges.size() >= KMaxEdgesKept)
        AEdges.erase(AEdges.begin(), AEdges.begin() + std::ptrdiff_t(KMaxEdgesKept / 2));
    AEdges.push_back(AMs);
}

// The newest edge time of one comparator, in seconds of the acquisition that started at AStartMs,
// on the sample grid of ARate (the first sample at or after the edge); 0 before the first edge.
class TEdgeChannelSignal : public IChannelSignal {
public:
    TEdgeChannelSignal(std::weak_ptr<TStationVariableCounters> AModel, std::weak_ptr<TSimulatedMarokin> AApp,
                       int AInput, bool ARising)
        : FModel(std::move(AModel)), FApp(std::move(AApp)), FInput(AInput), FRising(ARising)
    {
    }
    // The sample rate is recovered from the index and the time: sample 5000 at 0.5 s gives 10000
    // per second. Once the model or the application is gone the channel reads 0.
    double SampleAt(std::int64_t AIndex, double ATime) override
    {
        const auto model = FModel.lock();
        const auto app = FApp.lock();
        if (!model || !app || AIndex <= 0 || ATime <= 0)
            return 0;
        // The application's rates are whole numbers of samples per second.
        const double rate = std::max(1.0, std::round(double(AIndex) / ATime));
        // Edge times are compared with this start directly, so both must be on the same clock.
        const double startMs = double(app->AcquisitionStartMs());
        // The application shows an edge some 200 ms after it happened (its processing of the blocks).
        const double edge =
            model->LastEdgeMs(FInput, FRising, std::int64_t(std::floor(startMs + ATime * 1000 - KReportLatencyMs)));
        // LastEdgeMs answers NaN when there is no edge; an edge from before the acquisition counts
        // as none too.
        if (!std::isfinite(edge) || edge < startMs)
            return 0;
        // An edge 123.45 ms after the start at 10000 samples per second is sample 1234.5, rounded
        // up to 1235, so 0.1235 s. The 1e-6 keeps an edge that lies exactly on a sample from
        // slipping to the next one through rounding error.
        return std::ceil((edge - startMs) / 1000 * rate - 1e-6) / rate;
    }

private:
    std::weak_ptr<TStationVariableCounters> FModel;
    std::weak_ptr<TSimulatedMarokin> FApp;
    int FInput;
    bool FRising;
};

} // namespace

TStationVariableCounters::TStationVariableCounters(TTimeSource ANow, TSignalSource ASignal)
    : FNow(ANow ? std::move(ANow) : TTimeSource(&SteadyNowMs)), FSignal(std::move(ASignal))
{
}

// The device is not owned: it must outlive its use here, or be detached by passing null. The same
// serial number gives the same hidden lines again.
void TStationVariableCounters::AttachDevice(TStationNetworkDevice* ADevice, const QString& ASerial)
{
    std::lock_guard guard(FLock);
    FDevice = ADevice;
    for (int i = 0; i < StationVariableCounterInputs; ++i) {
        TInput& input = FInputs[std::size_t(i)];
        // Up to 0.4 % in slope and an offset of 166 to 172 registers (up to 80 mV off the nominal
        // line): every adjustment setup's levels stay below its sine's peak (264 below 1.29 V) and
        // the points inside the window the adjuster accepts (45 V below register 3634).
        input.Slope = NominalSlope * (1 + 0.004 * HiddenUnit(ASerial, i, "slope"));
        input.Offset = 169 + 3 * HiddenUnit(ASerial, i, "offset");
    }
    if (!FDevice)
        return;
    // Values the device already holds, such as levels or adjustment points set earlier, survive a
    // new attach.
    const auto setIfAbsent = [this](const QString& ATarget, const QString& AKey, const QString& AValue) {
        if (FDevice->ToolValue(ATarget, AKey).isEmpty())
            FDevice->SetToolValue(ATarget, AKey, AValue.toUtf8());
    };
    FDevice->SetToolValue(KDeviceTarget, QStringLiteral("variable_cnt_supported"), "1");
    setIfAbsent(KDeviceTarget, QStringLiteral("variable_cnt_serialnumber"), QStringLiteral("IP") + ASerial);
    setIfAbsent(KDeviceTarget, QStringLiteral("variable_cnt_hwversion"), QStringLiteral("2.1.0.0"));
    setIfAbsent(KDeviceTarget, QStringLiteral("variable_cnt_calibrationdate"), QStringLiteral("15.03.2024"));
    setIfAbsent(KDeviceTarget, QStringLiteral("variable_cnt_cal_refpoint1"), QStringLiteral("1000"));
    setIfAbsent(KDeviceTarget, QStringLiteral("variable_cnt_cal_refpoint2"), QStringLiteral("45000"));
    // The points are the nominal registers at 1 V and 45 V and belong to the references 1000 and
    // 45000 mV above; changing one pair without the other would skew every level computed from
    // them.
    const QString point1 = QString::number(std::lround(NominalSlope * 1 + NominalOffset));
    const QString point2 = QString::number(std::lround(NominalSlope * 45 + NominalOffset));
    for (int i = 0; i < StationVariableCounterInputs; ++i) {
        const QString target = QString::number(i);
        for (const bool high : {false, true}) {
            setIfAbsent(target, LevelKey(high, 1), point1);
            setIfAbsent(target, LevelKey(high, 2), point2);
        }
        // The factory levels of 1 V and 2 V are placed on the nominal line, so an input really
        // switches slightly off them, by its own slope and offset.
        setIfAbsent(target, KLowRaw, QString::number(std::lround(NominalSlope * KFactoryLowMv / 1000 + NominalOffset)));
        setIfAbsent(target, KHighRaw, QString::number(std::lround(NominalSlope * KFactoryHighMv / 1000 + NominalOffset)));
    }
    FRegistersDirty = true;
    // The board is there as the device boots: its description lists it.
    FDevice->RestoreMemory(FDevice->MemoryBytes());
}

// Both this model and AApp must already be owned by a shared_ptr; otherwise the weak pointers
// taken here are empty, the edge channels read 0 and level changes are dropped.
void TStationVariableCounters::Bind(TSimulatedMarokin& AApp, const QString& ASerial)
{
    for (int counter = 1; counter <= 8; ++counter) {
        AApp.AddChannel(daqapp::cgCounter, QStringLiteral("CNT %1").arg(counter), ASerial);
        for (int pin = 1; pin <= 3; ++pin)
            AApp.AddChannel(daqapp::cgCounter, QStringLiteral("CNT %1/DI %2").arg(counter).arg(pin), ASerial);
    }
    const std::weak_ptr<TSimulatedMarokin> app = AApp.weak_from_this();
    for (int input = 0; input < StationVariableCounterInputs; ++input)
        for (const bool rising : {true, false}) {
            const TSimulatedChannelPtr channel = AApp.AddChannel(
                daqapp::cgMath,
                (rising ? QStringLiteral("LastRisingEdgeTime") : QStringLiteral("LastFallingEdgeTime")) +
                    QString::number(input),
                ASerial);
            channel->SetSetup(KSetup);
            channel->SetSignal(std::make_shared<TEdgeChannelSignal>(weak_from_this(), app, input, rising));
        }
    const std::weak_ptr<TStationVariableCounters> self = weak_from_this();
    AApp.SetOnVariableTriggerLevels([self](std::uint32_t APin, double ALow, double AHigh) {
        if (const auto model = self.lock())
            model->SetLevelsMillivolts(APin, ALow, AHigh);
    });
}

// Uses the input's hidden line, not the adjustment points stored in the device, so it gives the
// voltage at which a register value really switches. RawOfVolts is the inverse.
double TStationVariableCounters::LevelVolts(int AInput, double ARaw) const
{
    std::lock_guard guard(FLock);
    const TInput& input = FInputs.at(std::size_t(AInput));
    return (ARaw - input.Offset) / input.Slope;
}

double TStationVariableCounters::RawOfVolts(int AInput, double AVolts) const
{
    std::lock_guard guard(FLock);
    const TInput& input = FInputs.at(std::size_t(AInput));
    return AVolts * input.Slope + input.Offset;
}

// Converts millivolts to registers along the line through the device's stored adjustment points,
// so the accuracy of the real switching voltage depends on how well those points fit the hidden
// line.
void TStationVariableCounters::SetLevelsMillivolts(std::uint32_t APin, double ALow, double AHigh)
{
    std::lock_guard guard(FLock);
    if (!FDevice || APin >= std::uint32_t(StationVariableCounterInputs))
        return;
    // The time up to now is stepped with the old levels first; otherwise the new levels would
    // apply to signal that has already passed.
    AdvanceLocked(FNow());
    const QString target = QString::number(APin);
    double reference1 = 0;
    double reference2 = 0;
    // Without two distinct references the line is undefined and the division below would be by
    // zero, so both levels stay as they were.
    if (!ReadNumber(*FDevice, KDeviceTarget, QStringLiteral("variable_cnt_cal_refpoint1"), reference1) ||
        !ReadNumber(*FDevice, KDeviceTarget, QStringLiteral("variable_cnt_cal_refpoint2"), reference2) ||
        reference1 == reference2)
        return;
    for (const bool high : {false, true}) {
        double point1 = 0;
        double point2 = 0;
        if (!ReadNumber(*FDevice, target, LevelKey(high, 1), point1) || !ReadNumber(*FDevice, target, LevelKey(high, 2), point2))
            continue;
        const double millivolts = high ? AHigh : ALow;
        // With references 1000 and 45000 mV and points 250 and 3650, a level of 2000 mV gives 250
        // + 1000 * 3400 / 44000 = 327.3, stored as 327.
        const double raw = point1 + (millivolts - reference1) * (point2 - point1) / (reference2 - reference1);
        const long clamped = std::clamp(std::lround(raw), 0L, 4095L);
        FDevice->SetToolValue(target, high ? KHighRaw : KLowRaw, QByteArray::number(qlonglong(clamped)));
    }
    FRegistersDirty = true;
}

void TStationVariableCounters::ReadRegistersLocked()
{
    FRegistersDirty = false;
    if (!FDevice)
        return;
    for (int i = 0; i < StationVariableCounterInputs; ++i) {
        TInput& input = FInputs[std::size_t(i)];
        const QString target = QString::number(i);
        double low = 0;
        double high = 0;
        // An unreadable register becomes 1e9 V; as a high level, no realistic signal reaches it,
        // so the input records no rising edge.
        input.LowVolts = ReadNumber(*FDevice, target, KLowRaw, low) ? (low - input.Offset) / input.Slope : 1e9;
        input.HighVolts = ReadNumber(*FDevice, target, KHighRaw, high) ? (high - input.Offset) / input.Slope : 1e9;
    }
}

double TStationVariableCounters::NoiseLocked()
{
    if (FNoise <= 0)
        return 0;
    // Box-Muller on a xorshift generator: the same run gives the same line.
    const auto next = [this] {
        // The state must not be zero, since xorshift would then stay at zero.
        FNoiseState ^= FNoiseState << 13;
        FNoiseState ^= FNoiseState >> 7;
        FNoiseState ^= FNoiseState << 17;
        // The top 53 bits become a fraction; the added 0.5 keeps it above 0, so the logarithm
        // below stays finite.
        return (double(FNoiseState >> 11) + 0.5) / 9007199254740992.0;
    };
    const double u1 = next();
    const double u2 = next();
    return FNoise * std::sqrt(-2 * std::log(u1)) * std::cos(2 * Pi * u2);
}

// Depends only on the absolute time, so the phase does not shift with how often the model is
// advanced. Peak is measured from the offset: offset 1 and peak 2 swing between -1 and 3. A
// frequency of zero or less gives a steady level at the offset.
double TStationVariableCounters::SignalAtLocked(const TStationCounterSignal& ASignal, double AMs)
{
    if (!ASignal.Connected)
        return 0;
    if (ASignal.Frequency <= 0)
        return ASignal.Offset;
    const double phase = std::sin(2 * Pi * ASignal.Frequency * AMs / 1000);
    if (ASignal.Square)
        return ASignal.Offset + (phase >= 0 ? ASignal.Peak : -ASignal.Peak);
    return ASignal.Offset + ASignal.Peak * phase;
}

// The caller holds FLock. The signal source is asked once per call, and its answer applies to the
// whole span since the last step. A target at or before the last step adds no steps.
void TStationVariableCounters::AdvanceLocked(std::int64_t AMs)
{
    if (FRegistersDirty)
        ReadRegistersLocked();
    const TStationCounterSignal signal = FSignal ? FSignal() : TStationCounterSignal();
    const bool square = signal.Connected && signal.Square && signal.Frequency > 0;
    // Counts changes to a square wave as seen by successive calls; one that starts and ends
    // between two calls goes uncounted.
    if (square && !FLastSquare)
        ++FSquareStarts;
    FLastSquare = square;
    const double target = double(AMs);
    // The first call and a jump over more than ten minutes only set a new starting point: no edges
    // are recorded for the skipped span and the comparators keep their state.
    if (FLastMs < 0 || target - FLastMs > KMaxStepSpanMs) {
        FLastMs = target;
        FLastValue = SignalAtLocked(signal, target);
        return;
    }
    while (FLastMs + KStepMs <= target) {
        const double t0 = FLastMs;
        const double t1 = FLastMs + KStepMs;
        const double v0 = FLastValue;
        // Noise is drawn once per step, outside the input loop, so all inputs see the same
        // voltage.
        const double v1 = SignalAtLocked(signal, t1) + NoiseLocked();
        for (TInput& input : FInputs) {
            // The crossing between the two steps, on the straight line between them.
            const auto crossing = [&](double ALevel) {
                // From 1 V at 100 ms to 3 V at 101 ms, a level of 1.5 V is crossed at 100.25 ms. A
                // flat step has no slope to divide by and takes its end time.
                return v1 == v0 ? t1 : t0 + (ALevel - v0) / (v1 - v0) * (t1 - t0);
            };
            // Hysteresis: an input goes high at the high level and low again only at the low
            // level, so movement between the two makes no edge.
            if (!input.High && v1 >= input.HighVolts) {
                input.High = true;
                // If a level was changed past the previous value, the computed crossing falls
                // outside this step; the clamp holds it inside and so keeps the edge list in
                // order.
                RecordEdge(input.Rising, std::clamp(crossing(input.HighVolts), t0, t1));
            } else if (input.High && v1 <= input.LowVolts) {
                input.High = false;
                RecordEdge(input.Falling, std::clamp(crossing(input.LowVolts), t0, t1));
            }
        }
        FLastMs = t1;
        FLastValue = v1;
    }
}

double TStationVariableCounters::LastEdgeMs(int AInput, bool ARising, std::int64_t AMs)
{
    std::lock_guard guard(FLock);
    AdvanceLocked(std::max<std::int64_t>(AMs, std::int64_t(FLastMs)));
    const std::vector<double>& edges = ARising ? FInputs.at(std::size_t(AInput)).Rising : FInputs.at(std::size_t(AInput)).Falling;
    // Finds the newest edge at or before AMs: with edges at 10.2, 20.7 and 30.1, time 25 gives
    // 20.7. Later edges may already exist, because the model can have been advanced further by
    // other calls.
    const auto after = std::upper_bound(edges.begin(), edges.end(), double(AMs));
    return after == edges.begin() ? std::numeric_limits<double>::quiet_NaN() : *(after - 1);
}

// A disconnected signal returns nothing and neither counts as a reading nor spends time.
std::optional<double> TStationVariableCounters::MeterReading(std::int64_t ANowMs)
{
    std::function<void(std::int64_t)> spend;
    std::int64_t duration = ReadingMs;
    double value = 0;
    {
        std::lock_guard guard(FLock);
        const TStationCounterSignal signal = FSignal ? FSignal() : TStationCounterSignal();
        if (!signal.Connected)
            return std::nullopt;
        AdvanceLocked(ANowMs);
        value = FLastValue;
        // With a setting of 3, the third square wave and later ones read 0 while they last. Only
        // the reading changes; the comparators still record their edges.
        if (FLastSquare && FSilentSyncFrom > 0 && FSquareStarts >= FSilentSyncFrom)
            value = 0;
        ++FReadings;
        // With a setting of 5, readings 5, 10, 15 and so on take the extra time; zero or less
        // turns this off.
        if (FSlowEvery > 0 && FReadings % FSlowEvery == 0)
            duration += FSlowExtraMs;
        spend = FSpendTime;
    }
    // Called on a copy after FLock is released, so the callback may use this model and other
    // threads are not held up while it runs.
    if (spend)
        spend(duration);
    return value;
}

int TStationVariableCounters::SquareStarts() const
{
    std::lock_guard guard(FLock);
    return FSquareStarts;
}

void TStationVariableCounters::SetSpendTime(std::function<void(std::int64_t)> ASpend)
{
    std::lock_guard guard(FLock);
    FSpendTime = std::move(ASpend);
}

// The value is the standard deviation in volts; zero or less turns noise off. It affects only
// steps not yet computed.
void TStationVariableCounters::SetNoise(double AVolts)
{
    std::lock_guard guard(FLock);
    FNoise = AVolts;
}

void TStationVariableCounters::SetSlowReadings(int AEveryNth, std::int64_t AExtraMs)
{
    std::lock_guard guard(FLock);
    FSlowEvery = AEveryNth;
    FSlowExtraMs = AExtraMs;
}

void TStationVariableCounters::SetSilentSyncFrom(int ASquareStart)
{
    std::lock_guard guard(FLock);
    FSilentSyncFrom = ASquareStart;
}

} // namespace velmora::platform::station::network
