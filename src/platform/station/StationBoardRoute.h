// How the station's test board is wired: from the relay state the board switched, what reaches the
// input of each board channel (nothing, a short, the calibrator in normal or common mode, a sensor
// load, the bridge completion), whether the function generator is on the analog bus, and what the
// multimeter measures. A pure function of the relay bytes, as the board holds them.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace velmora::platform::station {

enum TStationInputKind : std::uint8_t {
    sikOpen,       // not connected, or connected to a bus that carries nothing
    sikShort,      // both inputs tied together
    sikCalibrator, // the analog bus between the inputs: calibrator and/or function generator
    sikCommonMode, // the calibrator's high terminal on both inputs, its low terminal on ground
    sikLoad,       // a resistive load in place of a sensor
    sikBridge,     // the board's bridge completion between excitation and inputs
};

struct TStationInputRoute {
    TStationInputKind Kind = sikOpen;
    bool Calibrator = false;        // the calibrator drives the bus of a normal-mode or common-mode input
    bool FunctionGenerator = false; // the function generator drives the bus too (in series)
    bool CurrentReversed = false;   // the calibrator's current enters at IN- (the path from IN- to ground)
    bool StatusLoop = false;        // the current clamp's contact from the excitation to the status input
    bool Teds = false;              // the board's TEDS calibration chip on the input's TEDS line (E1 .. E8)
    bool SensorTeds = false;        // the chip as the sensor behind an adapter on the input (D3 with the input relay)
    bool SenseCalibrator = false;   // the calibrator on the sense lines of the channel's bridge connector
};

enum TStationMeterKind : std::uint8_t {
    smrCalibrator,            // the multimeter sits on the calibrator's output terminals
    smrExcitationVoltage,     // the excitation output of board channel Channel
    smrExcitationCurrent,     // the excitation current of Channel through the meter's current input
    smrExcitationIntoCalibrator, // that current through the calibrator's resistance (voltage across it)
    smrBridgeExcitation,      // the excitation at the bridge completion of Channel
    smrAnalogOutput,          // the analog output of board channel Channel
    smrSupply5V,              // a 5 V supply line the board passes to the multimeter
    smrSupply12V,             // a 12 V supply line
    smrCanSupply5V,           // the 5 V supply of the device's CAN port Channel (from 0)
    smrCanSupply12V,          // its 12 V supply
    smrInputVoltage,          // the multimeter across the inputs of board channel Channel
    smrInputCurrent,          // the meter's current input across them
    smrInputTypeResistance,   // the meter's ohm input from the low input of Channel to ground
    smrSensorSupply,          // the sensor supply pin of board channel Channel (through the shunt path)
};

struct TStationMeterRoute {
    TStationMeterKind Kind = smrCalibrator;
    int Channel = -1;
};

struct TStationBoardRoute {
    std::vector<TStationInputRoute> Inputs; // by board channel, from 0
    TStationMeterRoute Meter;
    bool Debalance = false;      // the debalance shunt across one arm of the completion
    bool InvertedBridge = false; // the completion's arms swapped (the inverted sub types)
    double CompletionOhm = 350;  // resistance of the completion's arms
    double ExcitationLoadOhm = 350; // what the excitation sees across the completion
    // The excitation bus to the multimeter with the calibrator's bus (A8) or current path (A11)
    // switched too: the adapter modes, in which an adapter's output reaches the meter.
    bool AdapterMode = false;
    // The counter-input pattern (A1, A4, A8, A9, B1, B2 and D1): the calibrator's output reaches the
    // counter inputs of the device and the multimeter.
    bool VariableCounters = false;
};

// The shunt of the debalance relay.
inline constexpr double StationDebalanceShuntOhm = 30000;

// The route of a board of AGeneration (1, 2 or 3) whose relays hold AMain and AModule (the bytes
// of its last apply command); AInputsShorted: the second generation's own short of every input.
TStationBoardRoute RouteTestBoard(int AGeneration, const QByteArray& AMain, const QByteArray& AModule,
                                  bool AInputsShorted);

} // namespace velmora::platform::station
