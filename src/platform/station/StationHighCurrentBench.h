// The station's high-current bench: the main DC supply (on a pseudo-terminal) feeds an H-bridge
// whose four relays follow the digital outputs "1-DO1" to "1-DO4" of the bench's DAQ device; the
// bridge's current passes the reference transducer (ratio 1680 into 0.5 ohm), read by the
// reference multimeter, and the clamp under test behind its KVI-NOLVO adapter (the clamp's true
// ratio into the adapter's true shunt, with their hidden error), read by the unit-under-test
// multimeter. Both are 34410A multimeters on TCP port 5025 of loopback addresses of their own,
// triggered together by the rising edge of the analog output "1-AO1", the first analog output
// (group 17) the DAQ application lists under the bench's device serial number. The bench counts
// every bridge change made while the supply's output is on and delivers current (a relay switching
// under current).
// Threads: the handlers run on the threads of the application's callers and of the instruments'
// endpoints; the bench's state has a lock of its own, taken last and never held while calling out.
#pragma once

#include "platform/station/StationClock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::platform::station {

class TStation;
class TSimulatedTDKLambdaSupply;
class TSimulatedAgilentMultimeter;

// The bridge's relay pattern ("1-DO1" .. "1-DO4"): the program's off, positive and negative
// patterns; anything else opens the bridge.
enum TStationBridgeState : std::uint8_t { sbsOpen, sbsOff, sbsPositive, sbsNegative };

struct TStationHighCurrentBenchOptions {
    TTimeSource TimeSource;
    // The serial number under which the DAQ application lists the bench's outputs.
    QString DeviceSerial = QStringLiteral("D00000C45C17");
    // The reference transducer: output current = bus current / ratio, through the resistor.
    double TransducerRatio = 1680;
    double TransducerResistor = 0.5;
    // The clamp under test and its adapter as they truly are: volts at the unit-under-test
    // multimeter = bus current / ClampRatio x ClampShunt x (1 + ClampGainError) + ClampOffset.
    double ClampRatio = 1000;
    double ClampShunt = 1;
    double ClampGainError = 0;
    double ClampOffset = 0;
};

class TStationHighCurrentBench {
public:
    explicit TStationHighCurrentBench(TStationHighCurrentBenchOptions AOptions);
    ~TStationHighCurrentBench();
    TStationHighCurrentBench(const TStationHighCurrentBench&) = delete;
    TStationHighCurrentBench& operator=(const TStationHighCurrentBench&) = delete;

    // Opens the supply's pseudo-terminal and the multimeters' ports (each on a free loopback
    // address) and has every instance of AStation's DAQ application list the bench's outputs;
    // false (nothing left open) when an endpoint cannot be opened.
    bool Start(TStation& AStation);
    void Stop();

    QString SupplyPort() const;
    QString ReferenceMultimeterAddress() const;
    QString UUTMultimeterAddress() const;
    const QString& DeviceSerial() const;
    TSimulatedTDKLambdaSupply& Supply();
    TSimulatedAgilentMultimeter& ReferenceMultimeter();
    TSimulatedAgilentMultimeter& UUTMultimeter();

    // The relays now, the current through the bus (A, signed by the bridge), the bridge changes
    // made under current, and the trigger edges seen.
    TStationBridgeState BridgeState() const;
    double BusCurrent() const;
    int BridgeChangesInOperate() const;
    int TriggerEdges() const;
    // Every write to one of the relay outputs so far.
    int RelayWrites() const;
    // Told the bus current (A, signed by the bridge) now and after every relay write and supply
    // command, on the caller's thread and without the bench's lock (a transducer on the bus
    // follows it); nullptr: no one.
    void SetBusListener(std::function<void(double ABusCurrent)> AListener);

    struct TState;

private:
    std::shared_ptr<TState> FState;
};

// The bridge state of the four relay outputs.
TStationBridgeState StationBridgeState(const double (&AOutputs)[4]);

} // namespace velmora::platform::station
