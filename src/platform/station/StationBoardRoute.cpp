// The wiring of the station's test board. The relays are named by group and number as the board's
// switch register names them (A1 .. A12, B1, B2, H1 .. H16, F1 .. F16, I1 .. I5, and per channel
// the input, output and bridge relays); their bits are the board's own layout of each generation.
// What a relay does here is this station's wiring:
//   A8       the calibrator on the analog bus (A1 its high side on the normal path; A8 alone is
//            the high-voltage path, which reaches the inputs without their input relays);
//   B2       the function generator on the bus, in series with the calibrator;
//   A7 + A9  the bus's two lines tied: with A8 a short, with A1 alone the calibrator's high side
//            on both inputs (common mode);  H10 + H11  shorting bars across the inputs;
//   A6 + A12 a resistive load in place of a sensor;
//   H7       the excitation bus to the multimeter; with an arm of the completion (H4 or H16) the
//            bridge completion, whose arms H2/H3/H4/H15/H16 choose; H6 the debalance shunt;
//            H12 without H9 the arms swapped; with A5 the meter's current input in the excitation line;
//   A3 + A6 + A11 + A12  the excitation current through the calibrator's resistance, the meter
//            across it;                     A3   the multimeter on the bus (the analog output of
//            a channel whose output relay is on; without A8, output relay and shorts, the
//            inputs of the channel whose input relay is on, through the meter's current input
//            with A5);
//   A4 + D1  without A8: the meter's ohm input from the low input of the channel whose input
//            relay is on to ground (its input type);
//   H8       without H7: the current clamp's contact from the excitation of a channel whose
//            bridge relay is on to its status input;
//   F1 .. F8 / F9 .. F16  the 5 V / 12 V supply lines of board channels 1 .. 8 to the multimeter;
//   I1, I2 / I3, I4  the 5 V / 12 V supplies of the device's CAN ports 1 and 2;
//   E1 .. E8  the board's TEDS calibration chip on the TEDS line of board channels 1 .. 8;
//   A4 + H14 without H7  the multimeter on the sensor supply pin of the channel whose bridge
//            relay is on.
// The third generation has only the calibrator (A8) and per channel the input, short and
// excitation switches.
#include "platform/station/StationBoardRoute.h"

namespace velmora::platform::station {

namespace {

struct TStationRelayRun {
    char Group;
    int First;
    int Last;
    int Byte;
    int Bit;
};

// Main relays of the first and second generation (8 bytes).
constexpr TStationRelayRun StationRelaysV1[] = {
    {'A', 1, 8, 0, 0},  {'A', 9, 12, 1, 0}, {'B', 1, 2, 1, 4},  {'D', 1, 3, 7, 4},   {'E', 1, 8, 2, 0},
    {'F', 1, 8, 3, 0},  {'F', 9, 16, 4, 0}, {'H', 1, 8, 5, 0},  {'H', 9, 12, 6, 0},  {'H', 14, 16, 6, 5},
    {'I', 1, 4, 7, 0},  {'I', 5, 5, 7, 7},
};
// Main relays of the third generation (9 bytes).
constexpr TStationRelayRun StationRelaysV3[] = {
    {'A', 1, 8, 0, 0}, {'A', 9, 16, 1, 0}, {'B', 1, 2, 2, 0},  {'D', 1, 3, 2, 2},  {'E', 1, 1, 2, 5},
    {'F', 1, 6, 3, 0}, {'H', 1, 8, 4, 0},  {'H', 9, 12, 5, 0}, {'H', 14, 16, 5, 5}, {'I', 1, 8, 6, 0},
    {'I', 9, 11, 7, 0}, {'J', 1, 4, 8, 0}, {'K', 1, 2, 8, 4},
};

bool StationBit(const QByteArray& ABytes, int AByte, int ABit)
{
    return AByte >= 0 && AByte < ABytes.size() && ((std::uint8_t(ABytes.at(AByte)) >> ABit) & 1) != 0;
}

class TStationRelays {
public:
    TStationRelays(int AGeneration, const QByteArray& AMain, const QByteArray& AModule)
        : FThird(AGeneration == 3), FMain(AMain), FModule(AModule) {}

    bool Main(char AGroup, int AIndex) const
    {
        const auto find = [&](const auto& ATable) {
            for (const TStationRelayRun& run : ATable) {
                if (run.Group == AGroup && AIndex >= run.First && AIndex <= run.Last)
                    return StationBit(FMain, run.Byte, run.Bit + AIndex - run.First);
            }
            return false;
        };
        return FThird ? find(StationRelaysV3) : find(StationRelaysV1);
    }
    int ChannelCount() const { return FThird ? 16 : 8; }
    // Per channel (from 0): first and second generation one byte per kind, third four bytes per channel.
    bool Input(int AChannel) const { return FThird ? ChannelBit(AChannel, 3) : StationBit(FModule, 0, AChannel); }
    bool Output(int AChannel) const { return !FThird && StationBit(FModule, 1, AChannel); }
    bool Bridge(int AChannel) const { return FThird ? ChannelBit(AChannel, 7) : StationBit(FModule, 2, AChannel); }
    bool InputShort(int AChannel) const { return FThird && ChannelBit(AChannel, 0); }
    bool Third() const { return FThird; }

private:
    bool ChannelBit(int AChannel, int ABit) const { return StationBit(FModule, 4 * AChannel, ABit); }

    bool FThird;
    const QByteArray& FMain;
    const QByteArray& FModule;
};

double StationCompletionOhm(const TStationRelays& ARelays)
{
    const auto h = [&](int AIndex) { return ARelays.Main('H', AIndex); };
    // The full bridge: H1 closes its second half, H3 and H15 put in the 120 ohm arms (with H4 and
    // H16 too, as the full-bridge completion closes them).
    if (h(1) && h(3) && h(15))
        return 120;
    if (h(2) && h(3) && h(4) && !h(1))
        return 120;
    if (h(2) && h(4) && !h(3))
        return 350;
    if (h(15) && h(16) && !h(4))
        return 120;
    if (h(3) && h(4) && h(15) && h(16) && !h(1))
        return 240;
    return 350;
}

// What the excitation sees across the completion: the bridge's resistance, except that the half
// bridge alone puts its two arms in series across it.
double StationExcitationLoadOhm(const TStationRelays& ARelays)
{
    const auto h = [&](int AIndex) { return ARelays.Main('H', AIndex); };
    const double arms = StationCompletionOhm(ARelays);
    return h(4) && h(16) && !h(1) && !h(2) && !h(3) && !h(15) ? 2 * arms : arms;
}

} // namespace

TStationBoardRoute RouteTestBoard(int AGeneration, const QByteArray& AMain, const QByteArray& AModule,
                                  bool AInputsShorted)
{
    const TStationRelays relays(AGeneration, AMain, AModule);
    const auto a = [&](int AIndex) { return relays.Main('A', AIndex); };
    const auto h = [&](int AIndex) { return relays.Main('H', AIndex); };
    TStationBoardRoute route;
    route.Inputs.resize(std::size_t(relays.ChannelCount()));
    const bool completion = !relays.Third() && h(7) && (h(4) || h(16));
    const bool functionGenerator = !relays.Third() && relays.Main('B', 2);
    const bool tied = !relays.Third() && a(7) && a(9);
    const bool bars = !relays.Third() && h(10) && h(11);
    // The high-voltage path does not pass the input relays: it reaches every input.
    const bool highVoltage = a(8) && !a(1);

    const bool statusLoop = !relays.Third() && h(8) && !h(7);

    int excitationChannel = -1;
    int outputChannel = -1;
    int inputChannel = -1;
    for (int c = 0; c < relays.ChannelCount(); ++c) {
        if (excitationChannel < 0 && relays.Bridge(c))
            excitationChannel = c;
        if (outputChannel < 0 && relays.Output(c))
            outputChannel = c;
        if (inputChannel < 0 && relays.Input(c))
            inputChannel = c;
        TStationInputRoute& input = route.Inputs[std::size_t(c)];
        input.StatusLoop = statusLoop && relays.Bridge(c);
        input.Teds = !relays.Third() && relays.Main('E', c + 1);
        input.SensorTeds = !relays.Third() && relays.Main('D', 3) && relays.Input(c);
        // The excitation-sense path (A1, A6, A8 and A12, no current path) takes the calibrator to
        // the bridge connector's sense lines.
        input.SenseCalibrator = !relays.Third() && relays.Bridge(c) && a(1) && a(6) && a(8) && a(12) && !a(11);
        if (AInputsShorted || (relays.Input(c) && relays.InputShort(c))) {
            input.Kind = sikShort;
        } else if (!relays.Input(c) && !highVoltage && !(tied && a(1) && h(7) && relays.Bridge(c))) {
            // (The common-mode connection of an adapter's measurement, excitation bus to the meter
            // and the channel's bridge relay, reaches the input without its input relay.)
            input.Kind = sikOpen;
        } else if (completion && relays.Bridge(c)) {
            input.Kind = sikBridge;
        } else if (bars) {
            input.Kind = sikShort;
        } else if (a(11) && !a(6)) {
            // The current path (IN+ to IN-, or with A7, A9 and A10 from IN- to ground, where the
            // current flows the other way through the input): the calibrator's current flows
            // through the input, into its shunt.
            input.Kind = sikCalibrator;
            input.Calibrator = true;
            input.CurrentReversed = tied && a(10);
        } else if (tied && a(8)) {
            input.Kind = sikShort;
        } else if (tied && a(1)) {
            input.Kind = sikCommonMode;
            input.Calibrator = true;
        } else if (a(8) || functionGenerator) {
            input.Kind = sikCalibrator;
            input.Calibrator = a(8);
            input.FunctionGenerator = functionGenerator;
        } else if (!relays.Third() && a(6) && a(12)) {
            input.Kind = sikLoad;
        }
    }

    if (completion) {
        route.Debalance = h(6);
        route.InvertedBridge = h(12) && !h(9);
        route.CompletionOhm = StationCompletionOhm(relays);
        route.ExcitationLoadOhm = StationExcitationLoadOhm(relays);
    }

    route.AdapterMode = !relays.Third() && h(7) && (a(8) || a(11));
    route.VariableCounters = !relays.Third() && a(1) && a(4) && a(8) && a(9) && relays.Main('B', 1) &&
                             relays.Main('B', 2) && relays.Main('D', 1);
    TStationMeterRoute& meter = route.Meter;
    if (excitationChannel >= 0 && completion) {
        meter = {smrBridgeExcitation, excitationChannel};
    } else if (excitationChannel >= 0 && !relays.Third() && a(3) && a(6) && a(11) && a(12)) {
        meter = {smrExcitationIntoCalibrator, excitationChannel};
    } else if (excitationChannel >= 0 && h(7) && !relays.Third() && a(5)) {
        meter = {smrExcitationCurrent, excitationChannel};
    } else if (excitationChannel >= 0 && h(7)) {
        meter = {smrExcitationVoltage, excitationChannel};
    } else if (!relays.Third() && excitationChannel >= 0 && a(4) && h(14)) {
        meter = {smrSensorSupply, excitationChannel};
    } else if (outputChannel >= 0 && a(3)) {
        meter = {smrAnalogOutput, outputChannel};
    } else if (!relays.Third() && inputChannel >= 0 && a(3) && !a(8) && !tied && !bars) {
        meter = {a(5) ? smrInputCurrent : smrInputVoltage, inputChannel};
    } else if (!relays.Third() && inputChannel >= 0 && a(4) && relays.Main('D', 1) && !a(8)) {
        meter = {smrInputTypeResistance, inputChannel};
    } else if (!relays.Third()) {
        for (int k = 1; k <= 16 && meter.Kind == smrCalibrator; ++k) {
            if (relays.Main('F', k))
                meter = {k <= 8 ? smrSupply5V : smrSupply12V, (k - 1) % 8};
        }
        for (int k = 1; k <= 4 && meter.Kind == smrCalibrator; ++k) {
            if (relays.Main('I', k))
                meter = {k <= 2 ? smrCanSupply5V : smrCanSupply12V, (k - 1) % 2};
        }
    }
    return route;
}

} // namespace velmora::platform::station
