// What is attached to the station and how its signals are routed: the calibrator, multimeter,
// function generator and test board, the device's analog inputs (each a signal path), its
// counters with the board's counter lines, its analog outputs and supply lines. The routing
// follows every board command and every calibrator and generator command, feeds each input what
// the board connects to it and the multimeter what the board puts on its terminals (by default
// the calibrator's output), and hooks every new instance of the DAQ application to the inputs.
// Threads: one recursive lock guards the routing and its inputs; it is taken after the DAQ
// application's lock or an instrument's and never the other way round, so the instruments call
// in only outside their own locks.
#pragma once

#include "platform/station/StationAdapters.h"
#include "platform/station/StationBoardRoute.h"
#include "platform/station/StationChannel.h"
#include "platform/station/StationClock.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "platform/station/instruments/SimulatedKeysightFunctionGenerator.h"
#include "platform/station/instruments/SimulatedTestBoard.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

class TSimulatedMarokin;
class TSimulatedChannel;

struct TStationRoutingOptions {
    TTimeSource TimeSource;
    std::int32_t AnalogInputs = 4;
    std::int32_t AnalogOutputs = 2;
    std::int32_t Counters = 1;
    int TestBoardGeneration = 2;
    TSimMultimeterModel MultimeterModel = smm34410A;
    QString CalibratorModel = QStringLiteral("5520A");
    std::int64_t CalibratorSettlingMs = 250;
};

// A counter input and the board's counter lines as it sees them.
struct TStationCounterFaults {
    int Line = 0;            // the line it counts: 0 A, 1 B, 2 Z
    int MissedPulses = 0;    // pulses of each burst it does not count
    double EncoderError = 0; // relative error of the angle it decodes
};

// What a counter channel reads (CounterValueAt): its count, its encoder's minimum or maximum.
enum TStationCounterValue : int { scvCount, scvMinimum, scvMaximum };

class TStationRouting : public std::enable_shared_from_this<TStationRouting> {
public:
    explicit TStationRouting(const TStationRoutingOptions& AOptions);
    ~TStationRouting();
    TStationRouting(const TStationRouting&) = delete;
    TStationRouting& operator=(const TStationRouting&) = delete;

    // Connects the instruments' command hooks and the multimeter's input; call once after creation
    // (the routing must be owned by a shared pointer).
    void Connect();
    // Drops the hooks again (the instruments keep their state).
    void Disconnect();

    TSimulatedFlukeCalibrator& Calibrator() { return *FCalibrator; }
    TSimulatedAgilentMultimeter& Multimeter() { return *FMultimeter; }
    TSimulatedKeysightFunctionGenerator& FunctionGenerator() { return *FFunctionGenerator; }
    TSimulatedTestBoard& TestBoard() { return *FTestBoard; }

    std::int32_t ChannelCount() const { return std::int32_t(FChannels.size()); }
    // Analog input AIndex (from 0) of the device.
    TStationChannel& Channel(std::int32_t AIndex) { return *FChannels.at(std::size_t(AIndex)); }
    // A further input, wired to board channel ABoardChannel (-1: none), with the default amplifier
    // model and no errors; returns its number. The inputs of devices that the DAQ application
    // reads from outside (the EtherCAT modules) are added so, before any instance is bound.
    std::int32_t AddInput(int ABoardChannel);
    // The board channel wired to analog input AInput (by default the same number; -1: none).
    void SetBoardChannel(std::int32_t AInput, int ABoardChannel);
    // Input AInput reads ASource in place of what the board routes to it (a transducer on the
    // high-current bench's bus, whose current the bench sets as the source's DC value); nothing:
    // the board's route again. Takes effect at once.
    void SetExternalInput(std::int32_t AInput, std::optional<TStationChannelInput> ASource);
    // Inputs AInputs hang on the calibrator's thermocouple connector, not on the board: while it
    // sources a temperature they read the voltage of a thermocouple of its type (AEmf: millivolts
    // of a type letter at a temperature) at that temperature against their cold junction at
    // AColdJunction degrees Celsius, of the linear types "X" (10 uV per degree) and "Z" (1 mV per
    // degree) the value as it stands; otherwise nothing (the connector is dead). Takes effect at once.
    void SetThermocoupleConnectorInputs(const std::vector<std::int32_t>& AInputs,
                                        std::function<double(char AType, double ATemperature)> AEmf,
                                        double AColdJunction);
    int BoardChannel(std::int32_t AInput) const;
    TStationCounterFaults CounterFaults(std::int32_t ACounter) const;
    void SetCounterFaults(std::int32_t ACounter, const TStationCounterFaults& AFaults);
    // A further counter input on the board's counter lines, without faults; returns its number.
    // The counters of devices the DAQ application lists from outside (an EtherCAT counter module)
    // are added so, and their channels bound with BindCounters.
    std::int32_t AddCounter();
    // The multimeter's leads put straight on the inputs of board channel ABoardChannel (from 0),
    // as the operator connects them when the multimeter itself is tested: the meter then reads what
    // the board puts on that channel's inputs (the calibrator, a short, nothing); -1: the meter in
    // its usual place on the board's meter bus. Every new instance of the DAQ application (the run
    // of a device) finds the meter back in its usual place.
    void SetMeterLeadsOnBoardChannel(int ABoardChannel);
    int MeterLeadsBoardChannel() const;
    // The multimeter's own error: reading = value x (1 + AGainError) + AOffset (the offset in volts,
    // on DC voltage only). At start 2e-6 and 1e-6.
    void SetMultimeterError(double AGainError, double AOffset);
    // Output = value set x (1 + AGainError) + AOffset.
    void SetAnalogOutputError(std::int32_t AOutput, double AGainError, double AOffset);
    double AnalogOutputValue(std::int32_t AOutput) const;
    // A further output, wired to board channel ABoardChannel, with no errors; returns its number.
    // The outputs of devices outside the application (the EtherCAT modules) are added so and set
    // with SetAnalogOutput; the device's own output k is on board channel k.
    std::int32_t AddOutput(int ABoardChannel);
    void SetAnalogOutput(std::int32_t AOutput, double AValue);
    // What the board's channel ABoardChannel carries on its output line: the board's cable is on
    // the device being driven, so among the outputs on that channel the one set last (the
    // device's own output of that number while none was set).
    double BoardOutputValue(int ABoardChannel) const;
    // What the 5 V and 12 V supply lines of every board channel really give.
    void SetSupplyVoltages(double AFiveVolt, double ATwelveVolt);
    // The same for one board channel (from 0), in place of the common values.
    void SetBoardChannelSupplyVoltages(int ABoardChannel, double AFiveVolt, double ATwelveVolt);
    // What the 5 V and 12 V supplies of the device's CAN port APort (from 0) give; at start 5 and 12.
    void SetCanSupplyVoltages(int APort, double AFiveVolt, double ATwelveVolt);
    // The second-generation board's CAN line reaches the first APorts CAN ports of the
    // application (1 unless set: the port the program checks a device's CAN connection on; a
    // module with CAN ports of its own has each cabled to the board channel of its number).
    // Takes effect for the instances bound after it.
    void SetBoardCanLinePorts(int APorts);
    int BoardCanLinePorts() const;
    TStationBoardRoute BoardRoute() const;
    // The board's TEDS calibration chip while the board puts it on the TEDS line of analog input
    // AInput (or, for an input whose TEDS line runs on its input pins, while the board puts the
    // chip on that input as a sensor's); nothing otherwise.
    std::optional<QByteArray> BoardTedsOn(std::int32_t AInput) const;
    // Input AInput reads a TEDS chip on its input pins, as a sensor's (a rack module's channel).
    void SetTedsOnInputPins(std::int32_t AInput);
    // Input AFollower measures in measurement mode AMode while input ALeader does, whatever mode
    // the application sets for it (a module whose first channel switches a multiplexer of all its
    // channels); in its own mode otherwise.
    void SetMeasurementModeLeader(std::int32_t AFollower, std::int32_t ALeader, std::int32_t AMode);

    // The sensor-interface adapter plugged between the cable of board channel ABoardChannel and
    // the device (nullptr: none). While the board routes that channel's excitation bus to the
    // multimeter with the calibrator's bus or current path (the adapter modes), the meter reads
    // the adapter's output; the amplifier of an
    // input wired to that channel passes call 273 to the adapter's controller.
    void SetBoardAdapter(int ABoardChannel, std::shared_ptr<TStationAdapter> AAdapter);
    // The carrier's input AInput (the DAQ application's place of the adapter's slot) reads the
    // adapter on ABoardChannel: it is wired to that channel, and while it is the input on the
    // channel's cable the adapter's output is on the excitation bus whatever the board's mode.
    void SetBoardAdapterInput(int ABoardChannel, std::int32_t AInput);
    std::shared_ptr<TStationAdapter> BoardAdapter(int ABoardChannel) const;
    // The adapter controller's status byte for what reaches board channel ABoardChannel now.
    std::uint8_t BoardAdapterStatus(int ABoardChannel) const;
    // The board's TEDS calibration chip while the board shows it as the sensor behind the adapter
    // on ABoardChannel; nothing otherwise.
    std::optional<QByteArray> BoardSensorTeds(int ABoardChannel) const;

    // Hooks a new instance of the DAQ application to the inputs, outputs and counters, adds each
    // counter's "/MIN" and "/MAX" encoder channels and, for a first-generation board, puts the
    // board on its first CAN port. Called before anything else can reach the instance.
    void Bind(TSimulatedMarokin& AApp);
    // The amplifier of the instance's analog input AChannel (an input of an external device)
    // sets and answers for station input AInput, as Bind does for the device's own inputs.
    void BindInput(TSimulatedMarokin& AApp, const TSimulatedChannel& AChannel, std::int32_t AInput);
    // The instance's counter channels AChannels count what counter inputs ACounters (by position)
    // see, as Bind does for the device's own counters; each gets its "/MIN" and "/MAX" encoder
    // channels under its device's serial number, all after the counters, so that counter k stays
    // item k of its device's counter group.
    void BindCounters(TSimulatedMarokin& AApp, const std::vector<std::shared_ptr<TSimulatedChannel>>& AChannels,
                      const std::vector<std::int32_t>& ACounters);
    // Reads the board's relays and the sources again and feeds the inputs (the hooks call it).
    void Reroute();
    // The multimeter's input for AFunction now, or at ANowMs on the station's clock (before the
    // multimeter's own error).
    double MeterInput(TSimMultimeterFunction AFunction) const;
    double MeterInput(TSimMultimeterFunction AFunction, std::int64_t ANowMs) const;
    // A model that puts a signal of its own on the multimeter's terminals (the counter inputs'
    // slow waveforms): asked first for every reading, at the reading's time; nothing: the routing's
    // own input. Called with the multimeter's lock and the routing's lock held.
    using TMeterSignalHook = std::function<std::optional<double>(TSimMultimeterFunction AFunction, std::int64_t ANowMs)>;
    void SetMeterSignalHook(TMeterSignalHook AHook);
    // A counter's count, its encoder minimum or maximum at AMs of an acquisition that started at
    // AStartMs.
    double CounterValueAt(std::int32_t ACounter, int AWhat, double AStartMs, double AMs) const;

    std::int64_t NowMs() const { return FNow(); }

private:
    struct TCounterEvent {
        double Ms = 0;
        int Line = 0;    // 0 A, 1 B, 2 Z; -1 a burst on every line
    };
    struct TOutput {
        double Value = 0;
        double GainError = 0;
        double Offset = 0;
        int BoardChannel = -1;   // -1: the board channel of its own number
        std::uint64_t SetAt = 0; // when it was last set (a count over all outputs; 0: never)
    };
    void SetAnalogOutputLocked(std::size_t AOutput, double AValue);
    void FollowBoardLocked();
    // The IEPE adapters' supply lines follow what the board puts on their inputs now.
    void FollowBoardAdaptersLocked();
    // The amplifier of the instance's slot ASlot drives station input AInput.
    void HookAmplifier(TSimulatedMarokin& AApp, std::size_t ASlot, std::int32_t AInput);
    void ApplyAmplifier(TSimulatedMarokin& AApp, std::size_t ASlot, std::int32_t AInput, std::int32_t ACode);
    int InputOfBoardChannelLocked(int ABoardChannel) const;

    TTimeSource FNow;
    TMeterSignalHook FMeterSignalHook;
    int FGeneration;
    int FBoardCanLinePorts = 1;
    mutable std::recursive_mutex FLock;
    std::unique_ptr<TSimulatedFlukeCalibrator> FCalibrator;
    std::unique_ptr<TSimulatedAgilentMultimeter> FMultimeter;
    std::unique_ptr<TSimulatedKeysightFunctionGenerator> FFunctionGenerator;
    std::unique_ptr<TSimulatedTestBoard> FTestBoard;
    std::vector<std::unique_ptr<TStationChannel>> FChannels;
    std::vector<int> FBoardChannels;
    std::map<std::int32_t, TStationChannelInput> FExternalInputs;
    std::set<std::int32_t> FThermocoupleInputs;
    std::function<double(char, double)> FThermocoupleEmf;
    double FColdJunction = 0;
    // When each input's amplifier took its last update (a count over all inputs; 0: never). The
    // board's cable is on the device being measured: among the inputs on one board channel, the
    // meter sees the one the application set up last.
    std::vector<std::uint64_t> FLastUpdates;
    std::uint64_t FUpdateCount = 0;
    std::map<int, std::shared_ptr<TStationAdapter>> FBoardAdapters;
    std::map<int, std::int32_t> FBoardAdapterInputs;
    std::set<std::int32_t> FTedsOnInputPins;
    struct TModeLeader {
        std::int32_t Leader = -1;
        std::int32_t Mode = 0;
        std::int32_t OwnMode = 0; // the mode the application last set for the follower
    };
    std::map<std::int32_t, TModeLeader> FModeLeaders; // by follower
    std::vector<TStationCounterFaults> FCounterFaults;
    std::vector<TOutput> FOutputs;
    std::uint64_t FOutputSets = 0;
    int FMeterLeads = -1; // board channel of the meter's leads; -1: the usual place
    double FMeterGainError = 2e-6;
    double FMeterOffset = 1e-6;
    std::array<double, 2> FSupplies{5.0, 12.0};
    std::map<int, std::array<double, 2>> FChannelSupplies;
    std::array<std::array<double, 2>, 2> FCanSupplies{{{5.0, 12.0}, {5.0, 12.0}}};
    TStationBoardRoute FRoute;
    // What the board's counter lines did: bursts and edges, and the encoder's turns.
    std::vector<TCounterEvent> FCounterEvents;
    std::vector<std::pair<double, double>> FEncoderTurns; // start, end (end infinite while on)
    int FSeenCounterTests = 0;
    std::array<bool, 3> FSeenPins{};
    bool FSeenEncoder = false;
};

} // namespace velmora::platform::station
