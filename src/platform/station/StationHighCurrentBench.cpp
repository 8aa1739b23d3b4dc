#include "platform/station/StationHighCurrentBench.h"

#include "platform/daqapp/MarokinAutomation.h"
#include "platform/station/Station.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedTDKLambdaSupply.h"

#include <QRandomGenerator>

#include <cmath>
#include <mutex>

namespace velmora::platform::station {

namespace {

// The port the 34410A's driver connects to.
constexpr std::uint16_t BenchMultimeterPort = 5025;

} // namespace

TStationBridgeState StationBridgeState(const double (&AOutputs)[4])
{
    // The relay patterns the program writes: off 1 0 1 0, positive 1 1 0 1, negative 0 1 1 1.
    const auto is = [&AOutputs](int A1, int A2, int A3, int A4) {
        return AOutputs[0] == A1 && AOutputs[1] == A2 && AOutputs[2] == A3 && AOutputs[3] == A4;
    };
    if (is(1, 0, 1, 0))
        return sbsOff;
    if (is(1, 1, 0, 1))
        return sbsPositive;
    if (is(0, 1, 1, 1))
        return sbsNegative;
    return sbsOpen;
}

struct TStationHighCurrentBench::TState {
    explicit TState(TStationHighCurrentBenchOptions AOptions)
        : Options(std::move(AOptions)), Reference(smm34410A, Options.TimeSource), UUT(smm34410A, Options.TimeSource)
    {
    }

    // The current through the bus now (the bench's lock held).
    double BusCurrentLocked() const
    {
        const double current = Supply.OutputCurrent();
        switch (StationBridgeState(Outputs)) {
        case sbsPositive:
            return current;
        case sbsNegative:
            return -current;
        default:
            return 0;
        }
    }
    double BusCurrent() const
    {
        std::lock_guard<std::mutex> lock(Lock);
        return BusCurrentLocked();
    }
    void SetOutput(int AIndex, double AValue)
    {
        std::lock_guard<std::mutex> lock(Lock);
        const TStationBridgeState before = StationBridgeState(Outputs);
        ++Writes;
        Outputs[AIndex] = AValue;
        // Switched under current: the output on with current flowing (the supply comes out of its
        // initialisation in operate at 0 A, where a relay may switch).
        if (StationBridgeState(Outputs) != before && Supply.IsOutputOn() && Supply.OutputCurrent() > 0)
            ++ChangesInOperate;
    }
    // Tells the listener the bus current now.
    void NotifyBus()
    {
        std::function<void(double)> listener;
        double current = 0;
        {
            std::lock_guard<std::mutex> lock(Lock);
            listener = Listener;
            current = BusCurrentLocked();
        }
        if (listener)
            listener(current);
    }
    void SetTrigger(double AValue)
    {
        bool rising = false;
        {
            std::lock_guard<std::mutex> lock(Lock);
            rising = TriggerLevel <= 0 && AValue > 0;
            TriggerLevel = AValue;
            if (rising)
                ++Edges;
        }
        if (rising) {
            Reference.Trigger();
            UUT.Trigger();
        }
    }

    const TStationHighCurrentBenchOptions Options;
    TSimulatedTDKLambdaSupply Supply;
    TSimulatedAgilentMultimeter Reference;
    TSimulatedAgilentMultimeter UUT;
    TPtyInstrumentEndpoint SupplyEndpoint;
    TTcpInstrumentEndpoint ReferenceEndpoint;
    TTcpInstrumentEndpoint UUTEndpoint;
    mutable std::mutex Lock;
    double Outputs[4] = {0, 0, 0, 0};
    double TriggerLevel = 0;
    int ChangesInOperate = 0;
    int Edges = 0;
    int Writes = 0;
    std::function<void(double)> Listener;
};

TStationHighCurrentBench::TStationHighCurrentBench(TStationHighCurrentBenchOptions AOptions)
    : FState(std::make_shared<TState>(std::move(AOptions)))
{
    TState& state = *FState;
    // The multimeters see the bus through their transducers (DC volts; nothing else is wired).
    const std::weak_ptr<TState> weak = FState;
    state.Reference.SetMeasuredValueSource([weak](TSimMultimeterFunction AFunction, std::int64_t) {
        const auto bench = weak.lock();
        if (!bench || AFunction != smfDCVoltage)
            return 0.0;
        return bench->BusCurrent() / bench->Options.TransducerRatio * bench->Options.TransducerResistor;
    });
    state.UUT.SetMeasuredValueSource([weak](TSimMultimeterFunction AFunction, std::int64_t) {
        const auto bench = weak.lock();
        if (!bench || AFunction != smfDCVoltage)
            return 0.0;
        const TStationHighCurrentBenchOptions& o = bench->Options;
        return bench->BusCurrent() / o.ClampRatio * o.ClampShunt * (1 + o.ClampGainError) + o.ClampOffset;
    });
    state.Reference.SetIdentity(QStringLiteral("Agilent Technologies"), QStringLiteral("34410A"),
                                QStringLiteral("MY47000101"), QStringLiteral("2.35-2.35-0.09-46-09"));
    state.UUT.SetIdentity(QStringLiteral("Agilent Technologies"), QStringLiteral("34410A"),
                          QStringLiteral("MY47000102"), QStringLiteral("2.35-2.35-0.09-46-09"));
}

TStationHighCurrentBench::~TStationHighCurrentBench() { Stop(); }

bool TStationHighCurrentBench::Start(TStation& AStation)
{
    TState& state = *FState;
    const auto open = [&state](TInstrumentEndpoint& AEndpoint, TInstrumentAnswerFunction AAnswer) {
        AEndpoint.SetTimeSource(state.Options.TimeSource);
        AEndpoint.SetFraming(ifLines);
        AEndpoint.SetAnswerFunction(std::move(AAnswer));
        return AEndpoint.Start();
    };
    // Each multimeter on port 5025 of a loopback address no other process of this machine holds:
    // a few random addresses of 127.0.0.0/8 are tried.
    const auto openMeter = [&open](TTcpInstrumentEndpoint& AEndpoint, TSimulatedAgilentMultimeter& AMeter) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::uint32_t host = 0x7F000000u | (QRandomGenerator::global()->bounded(0x10000u, 0xFFFF00u));
            AEndpoint.SetLoopbackAddress(host);
            AEndpoint.SetRequestedPort(BenchMultimeterPort);
            if (open(AEndpoint, AMeter.AnswerFunction()))
                return true;
        }
        return false;
    };
    // What the supply is told changes the bus current.
    const std::weak_ptr<TState> supplied = FState;
    const TInstrumentAnswerFunction supply = [supplied, answer = state.Supply.AnswerFunction()](const QByteArray& AReceived) {
        TInstrumentReply reply = answer(AReceived);
        if (const auto bench = supplied.lock())
            bench->NotifyBus();
        return reply;
    };
    if (!open(state.SupplyEndpoint, supply) || !openMeter(state.ReferenceEndpoint, state.Reference) ||
        !openMeter(state.UUTEndpoint, state.UUT)) {
        Stop();
        return false;
    }
    const std::weak_ptr<TState> weak = FState;
    const QString serial = state.Options.DeviceSerial;
    const auto listOutputs = [weak, serial](TSimulatedMarokin& AApp) {
        const TSimulatedChannelPtr trigger = AApp.AddChannel(daqapp::cgAnalogOutput, QStringLiteral("1-AO1"), serial);
        trigger->SetOnOutput([weak](TSimulatedChannel&, double AValue) {
            if (const auto bench = weak.lock())
                bench->SetTrigger(AValue);
        });
        for (int i = 0; i < 4; ++i) {
            const TSimulatedChannelPtr relay =
                AApp.AddChannel(sgDigitalOutput, QStringLiteral("1-DO%1").arg(i + 1), serial);
            relay->SetOnOutput([weak, i](TSimulatedChannel&, double AValue) {
                if (const auto bench = weak.lock()) {
                    bench->SetOutput(i, AValue);
                    bench->NotifyBus();
                }
            });
        }
    };
    // The instances running now and every later one.
    AStation.AddAppCreatedHook(listOutputs);
    for (const TSimulatedMarokinPtr& app : AStation.Host()->RunningApps())
        listOutputs(*app);
    return true;
}

void TStationHighCurrentBench::Stop()
{
    FState->SupplyEndpoint.Stop();
    FState->ReferenceEndpoint.Stop();
    FState->UUTEndpoint.Stop();
}

QString TStationHighCurrentBench::SupplyPort() const { return FState->SupplyEndpoint.PortName(); }
QString TStationHighCurrentBench::ReferenceMultimeterAddress() const
{
    return FState->ReferenceEndpoint.Running() ? FState->ReferenceEndpoint.Address() : QString();
}
QString TStationHighCurrentBench::UUTMultimeterAddress() const
{
    return FState->UUTEndpoint.Running() ? FState->UUTEndpoint.Address() : QString();
}
const QString& TStationHighCurrentBench::DeviceSerial() const { return FState->Options.DeviceSerial; }
TSimulatedTDKLambdaSupply& TStationHighCurrentBench::Supply() { return FState->Supply; }
TSimulatedAgilentMultimeter& TStationHighCurrentBench::ReferenceMultimeter() { return FState->Reference; }
TSimulatedAgilentMultimeter& TStationHighCurrentBench::UUTMultimeter() { return FState->UUT; }

TStationBridgeState TStationHighCurrentBench::BridgeState() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return StationBridgeState(FState->Outputs);
}

double TStationHighCurrentBench::BusCurrent() const { return FState->BusCurrent(); }

int TStationHighCurrentBench::BridgeChangesInOperate() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->ChangesInOperate;
}

int TStationHighCurrentBench::RelayWrites() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Writes;
}

void TStationHighCurrentBench::SetBusListener(std::function<void(double ABusCurrent)> AListener)
{
    {
        std::lock_guard<std::mutex> lock(FState->Lock);
        FState->Listener = std::move(AListener);
    }
    FState->NotifyBus();
}

int TStationHighCurrentBench::TriggerEdges() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Edges;
}

} // namespace velmora::platform::station
