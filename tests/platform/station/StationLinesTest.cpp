// The station's other lines: the bridge completion (balanced, debalanced, shunted, shorted), the
// excitation output seen by the multimeter and the sense lines, the IEPE source, input type and
// current-clamp status input, charge through the adapter and
// the charge generator with the amplifier's drift, the counters on the board's counter lines with
// their encoder channels, and what the multimeter reads where the board puts it.
#include "platform/station/StationFixture.h"

#include <numbers>

namespace velmora::platform::station::stationtests {
namespace {

// The board's published debalance formulas (mV/V): one arm R paralleled by Rs.
double ShuntedArmDebalance(double AR, double ARs)
{
    const double rp = AR * ARs / (AR + ARs);
    return (rp / (AR + rp) - 0.5) * 1000;
}
double ShuntDebalance(double AR, double ARs)
{
    const double rp = AR * ARs / (AR + ARs);
    return (AR / (rp + AR) - 0.5) * 1000;
}

class StationBridge : public TStationFixture {
protected:
    void SetUp() override
    {
        TStationFixture::SetUp();
        Control(0, 104, 1); // the bridge measurement mode
        Control(0, 184, QStringLiteral("V"));
        Control(0, 176, 5.0);
        Control(0, 207, 350.0);
        Update(0);
    }
};

struct TBridgeCase {
    const char* Name;
    std::vector<const char*> Relays;
    bool ShuntOn;
    bool Short;
    double Ratio; // mV/V before the gain
};

TEST_F(StationBridge, CompletionReadsBalancedDebalancedShuntedAndShorted)
{
    TStationChannelErrors errors;
    errors.BridgeOffset = 0.01;
    errors.GainError = 0.001;
    FStation->Channel(0).SetErrors(errors);
    // Quarter bridge 350 ohm, normal and inverted sub type.
    const std::vector<const char*> normal{"H7", "H8", "H9", "H11", "H16", "IN1", "BR1"};
    const std::vector<const char*> normalDebalanced{"H6", "H7", "H8", "H9", "H11", "H16", "IN1", "BR1"};
    const std::vector<const char*> invertedDebalanced{"H6", "H7", "H8", "H10", "H12", "H16", "IN1", "BR1"};
    const TBridgeCase cases[] = {
        {"balanced", normal, false, false, 0},
        {"debalanced", normalDebalanced, false, false, ShuntedArmDebalance(350, 30000)},
        {"debalanced, inverted", invertedDebalanced, false, false, -ShuntedArmDebalance(350, 30000)},
        {"internal shunt 1", normal, true, false, ShuntDebalance(350, 100000)},
        {"amplifier short", normalDebalanced, false, true, 0},
    };
    EXPECT_NEAR(ShuntedArmDebalance(350, 30000), -2.90, 0.01);
    for (const TBridgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Relays(c.Relays);
        Control(0, 205, 1);
        Control(0, 206, c.ShuntOn);
        Update(0);
        Control(0, 211, c.Short); // at once, without an update
        Advance(500);
        EXPECT_NEAR(Mean(Newest(0, 2000)), c.Ratio * 1.001 + 0.01, 1e-9);
        EXPECT_DOUBLE_EQ(Get(0, 221).toDouble(), 350);
        EXPECT_EQ(Get(0, 224).toInt(), c.Short ? 2 : 0);
    }
    Relays({"H7", "H8", "H9", "H11", "H15", "H16", "IN1", "BR1"});
    EXPECT_DOUBLE_EQ(Get(0, 221).toDouble(), 120) << "quarter bridge 120 ohm";
    Control(0, 211, false);
    Relays({"IN1"});
    EXPECT_EQ(Get(0, 224).toInt(), 1) << "open";
}

TEST_F(StationBridge, MultimeterSeesTheExcitationBehindTheLead)
{
    Relays({"H7", "H8", "H9", "H11", "H16", "IN1", "BR1"});
    FStation->Routing().SetMultimeterError(0, 0);
    // The routine adds V / (R x 4000 / (2R + 2000) + 0.13) x 0.13 to the reading.
    const double leadDrop = 5 / (350.0 * 4000 / (2 * 350 + 2000) + 0.13) * 0.13;
    EXPECT_NEAR(Meter("VOLT:DC") + leadDrop, 5, 1e-6);
    EXPECT_GT(leadDrop, 1e-3);
}

// ---------------------------------------------------------------------------------------------

using StationExcitation = TStationFixture;

struct TExcitationCase {
    const char* Name;
    std::vector<const char*> Relays;
    const char* Unit;
    const char* Type;
    double Setting;
    const char* Function;
    double Expected; // before the multimeter's own error
};

TEST_F(StationExcitation, OutputReachesTheMultimeterWhereTheBoardRoutesIt)
{
    TStationChannelErrors errors;
    errors.ExcitationGainError = 0.01;
    errors.ExcitationOffset = 0.002;
    FStation->Channel(0).SetErrors(errors);
    FStation->Routing().SetMultimeterError(0, 0);
    Calibrator("OUT 100 OHM;OPER");
    const TExcitationCase cases[] = {
        {"voltage", {"H7", "BR1"}, "V", "DC", 5, "VOLT:DC", 5.052},
        {"voltage on the AC meter", {"H7", "BR1"}, "V", "DC", 5, "VOLT:AC", 0},
        {"AC excitation", {"H7", "BR1"}, "V", "AC", 5, "VOLT:AC", 5.052},
        {"AC excitation on the DC meter", {"H7", "BR1"}, "V", "AC", 5, "VOLT:DC", 0},
        {"current into the meter", {"A5", "H7", "BR1"}, "mA", "", 10, "CURR:DC", 0.010102},
        {"current through the calibrator's 100 ohm", {"A1", "A3", "A6", "A8", "A11", "A12", "BR1"}, "mA", "", 10,
         "VOLT:DC", 1.0102},
        {"excitation off", {"H7", "BR1"}, "V", "DC", 0, "VOLT:DC", 0},
        {"bridge relay of another channel", {"H7", "BR2"}, "V", "DC", 5, "VOLT:DC", 0},
        {"no excitation route: the calibrator's terminals", {"BR1"}, "V", "DC", 5, "RES", 100},
    };
    for (const TExcitationCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Relays(c.Relays);
        Control(0, 184, QString::fromLatin1(c.Unit));
        Control(0, 187, QString::fromLatin1(c.Type));
        Control(0, 176, c.Setting);
        Update(0);
        EXPECT_NEAR(Meter(c.Function), c.Expected, 1e-9);
    }
    Control(0, 184, QStringLiteral("V"));
    Control(0, 176, 2.5);
    Update(0);
    EXPECT_DOUBLE_EQ(Get(0, 226).toDouble(), 2.5 * 1.01 + 0.002) << "the sense lines";
}

// A unipolar output 0.4 % high and 3 mV up, a bipolar one 0.2 % low and 5 mV down, any other type
// with the channel's own errors; the device drives each type through what it keeps for it.
TEST_F(StationExcitation, EachOutputTypeHasItsErrorAndIsDrivenThroughWhatTheDeviceKeepsForIt)
{
    TStationChannelErrors errors;
    errors.ExcitationGainError = 0.01;
    FStation->Channel(0).SetErrors(errors);
    FStation->Channel(0).SetExcitationError(QStringLiteral("UNIPOLAR"), {0.004, 0.003});
    FStation->Channel(0).SetExcitationError(QStringLiteral("Bipolar"), {-0.002, -0.005});
    FStation->Routing().SetMultimeterError(0, 0);
    Relays({"H7", "BR1"});
    const auto reading = [this](const char* AType, double ASetting) {
        Control(0, 184, QStringLiteral("V"));
        Control(0, 187, QString::fromLatin1(AType));
        Control(0, 176, ASetting);
        Update(0);
        return Meter("VOLT:DC");
    };
    EXPECT_NEAR(reading("UNIPOLAR", 10), 10 * 1.004 + 0.003, 1e-9);
    EXPECT_NEAR(reading("BIPOLAR", 10), 10 * 0.998 - 0.005, 1e-9) << "the type without case";
    EXPECT_NEAR(reading("DC", 10), 10 * 1.01, 1e-9);
    // What an adjustment keeps: set x 1 / (1 + g) - o / (1 + g) drives the output onto the set value.
    FStation->Channel(0).SetExcitationCoefficients(QStringLiteral("unipolar"), {1 / 1.004, -0.003 / 1.004});
    EXPECT_NEAR(reading("UNIPOLAR", 2), 2, 1e-9);
    EXPECT_NEAR(reading("UNIPOLAR", 24), 24, 1e-9);
    EXPECT_NEAR(reading("BIPOLAR", 10), 10 * 0.998 - 0.005, 1e-9) << "kept for the unipolar output only";
    EXPECT_NEAR(reading("UNIPOLAR", 0), 0, 1e-12) << "an output switched off";
    // An input read by an uncalibrated instance drives the set value as it is; so does one whose
    // device forgot what it kept.
    FStation->Channel(0).SetUncalibrated(true);
    EXPECT_NEAR(reading("UNIPOLAR", 10), 10 * 1.004 + 0.003, 1e-9);
    FStation->Channel(0).SetUncalibrated(false);
    EXPECT_NEAR(reading("UNIPOLAR", 10), 10, 1e-9);
    FStation->Channel(0).ResetCoefficients();
    EXPECT_NEAR(reading("UNIPOLAR", 10), 10 * 1.004 + 0.003, 1e-9);
}

// ---------------------------------------------------------------------------------------------

// An input in its IEPE mode (index 4 here) with the source's first current (4 mA, up to 24 V),
// and the status input of a current clamp.
class StationSensors : public TStationFixture {
protected:
    void SetUp() override
    {
        TStationFixture::SetUp();
        TStationAmplifierModel model = FStation->Channel(0).Model();
        model.MeasurementKinds = {mkVoltage, mkBridge, mkCharge, mkCurrent, mkIEPE};
        FStation->Channel(0).SetModel(model);
        FStation->Routing().SetMultimeterError(0, 0);
    }
};

TEST_F(StationSensors, IEPESourceInputTypeAndClampContactWhereTheBoardRoutesThem)
{
    const struct {
        const char* Name;
        std::vector<const char*> Relays;
        std::int32_t Mode;
        const char* Function; // what the meter reads, or nullptr
        double Reading;
        std::int32_t Status; // sensor status: 0 present, 1 open, 2 short
    } cases[] = {
        {"open input", {}, 4, nullptr, 0, 1},
        {"the board's sensor load: 4 mA into 1.5 kohm", {"A6", "A12", "B1", "IN1"}, 4, nullptr, 0, 0},
        {"on the shorting bars", {"H10", "H11", "A3", "A4", "IN1"}, 4, nullptr, 0, 2},
        {"the meter across the input", {"A3", "IN1"}, 4, "VOLT:DC", 24, 1},
        {"the meter's current input across it", {"A3", "A5", "IN1"}, 4, "CURR:DC", 0.004, 1},
        {"no IEPE mode: no source", {"A3", "IN1"}, 0, "VOLT:DC", 0, 1},
        {"input-type resistance, differential", {"A4", "D1", "H9", "H12", "IN1"}, 0, "RES", 20e6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Relays(c.Relays);
        Control(0, 104, c.Mode);
        Update(0);
        EXPECT_EQ(Get(0, 224).toInt(), c.Status);
        if (c.Function != nullptr) {
            EXPECT_NEAR(Meter(c.Function), c.Reading, std::abs(c.Reading) * 1e-9);
        }
    }
    Control(0, 144, 1); // single ended
    Update(0);
    EXPECT_NEAR(Meter("RES"), 10, 1e-9);

    // A second device's input on the same board channel: the board's cable is on the device the
    // application set up last, and the meter sees its input type.
    // An update that changes nothing (the application sending its settings again) leaves it.
    FStation->Routing().SetBoardChannel(1, 0);
    Update(1);
    EXPECT_NEAR(Meter("RES"), 10, 1e-9) << "input 1, single ended";
    Control(1, 144, 0);
    Control(1, 113, 1);
    Update(1);
    EXPECT_NEAR(Meter("RES"), 20e6, 1e-3) << "input 2, differential";
    Control(0, 113, 1);
    Update(0);
    EXPECT_NEAR(Meter("RES"), 10, 1e-9) << "input 1 again";
    FStation->Routing().SetBoardChannel(1, 1);

    // The clamp's contact reaches the status input only with the channel on and an excitation.
    Control(0, 104, 0);
    Control(0, 184, QStringLiteral("V"));
    Control(0, 176, 5.0);
    Update(0);
    Relays({"H4", "H8", "H16", "IN1", "BR1"});
    EXPECT_TRUE(Get(0, 261).toBool());
    Relays({"H4", "H8", "H16"});
    EXPECT_FALSE(Get(0, 261).toBool());
}

// ---------------------------------------------------------------------------------------------

using StationCharge = TStationFixture;

TEST_F(StationCharge, AdapterGeneratorAndDrift)
{
    TStationChannel& channel = FStation->Channel(0);
    TStationChannelErrors errors;
    errors.InternalCapacitance = 20;
    errors.ChargeOffset = 2;
    channel.SetErrors(errors);
    channel.SetChargeAdapter(1000, QStringLiteral("Serial=CA17;Capacitance=1000"));
    StartApp(); // the adapter's memory is read by the new instance
    QVariant teds;
    ASSERT_EQ(FApp->Amplifiers()->Item(0)->Control(10001, QVariant(), teds), 0);
    EXPECT_EQ(teds.toList().value(5).toString(), QStringLiteral("Serial=CA17;Capacitance=1000"));

    Control(0, 104, 2); // the charge measurement mode
    Update(0);
    Relays(CalibratorOnInput1);
    Calibrator("OUT 0.7 V, 100 HZ;OPER");
    Advance(1200);
    EXPECT_NEAR(AcRms(Newest(0, 10000)), 1000 * 0.7, 1e-6) << "pF x V";

    Calibrator("STBY");
    Control(0, 250, 1); // the charge generator, at once
    Advance(1200);
    EXPECT_NEAR(AcRms(Newest(0, 10000)), (1000 + 20) * 1.0, 1e-6);
    Control(0, 250, 0);

    errors.ChargeDrift = 0.5;
    channel.SetErrors(errors);
    EXPECT_EQ(Get(0, 251).toInt(), 100) << "a charge reset takes 100 ms";
    Advance(1500);
    const double first = Mean(Newest(0, 5000));
    Advance(10000);
    const double second = Mean(Newest(0, 5000));
    EXPECT_NEAR(second - first, 0.5 * 10, 1e-6);
    EXPECT_NEAR(first, 2 + 0.5 * 1.25, 1e-3) << "offset plus drift since the reset, at the block's middle";
}

// The board's TEDS calibration chip on an input's TEDS line (E1 .. E8): the TEDS read answers its
// 16 lines of 32 bytes, each a check byte that makes the line's sum 0 mod 256 and then
// (31 k + j) mod 256; the other inputs, and the input once the relay opens, keep their own answer.
TEST_F(StationCharge, TheBoardsTedsChipAnswersOnTheInputWhoseTedsRelayIsOn)
{
    FStation->Channel(0).SetChargeAdapter(1000, QStringLiteral("Serial=CA17"));
    StartApp();
    const auto read = [this](std::int32_t AInput, QVariant& AOut) {
        return FApp->Amplifiers()->Item(AInput)->Control(10001, QVariant(), AOut);
    };
    QVariant before;
    const std::int32_t ownAnswer = read(2, before);
    Relays({"E3"});
    QVariant teds;
    ASSERT_EQ(read(2, teds), 0);
    const QString chars = teds.toList().value(3).toString();
    ASSERT_EQ(chars.size(), 16 * 32);
    QByteArray bytes(chars.size(), '\0');
    for (qsizetype i = 0; i < chars.size(); ++i)
        bytes[i] = char(chars.at(i).unicode() & 0xFF);
    // Line 0: 0x00 .. 0x1E sum to 465, so its check byte is 256 - 209 = 0x2F; line 15 runs from
    // 465 mod 256 = 0xD1 to 0xEF, whose sum 6944 leaves 32, so its check byte is 0xE0.
    EXPECT_EQ(bytes.left(4).toHex(), QByteArrayLiteral("2f000102"));
    EXPECT_EQ(bytes.mid(30, 2).toHex(), QByteArrayLiteral("1d1e"));
    EXPECT_EQ(bytes.mid(15 * 32, 3).toHex(), QByteArrayLiteral("e0d1d2"));
    EXPECT_EQ(bytes.right(1).toHex(), QByteArrayLiteral("ef"));
    for (int k = 0; k < 16; ++k) {
        int sum = 0;
        for (int j = 0; j < 32; ++j)
            sum += std::uint8_t(bytes.at(32 * k + j));
        EXPECT_EQ(sum % 256, 0) << "line " << k;
    }
    QVariant adapter;
    ASSERT_EQ(read(0, adapter), 0);
    EXPECT_EQ(adapter.toList().value(5).toString(), QStringLiteral("Serial=CA17")) << "input 1 keeps its adapter";
    Relays({});
    QVariant after;
    EXPECT_EQ(read(2, after), ownAnswer) << "the chip leaves the line with its relay";
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------------------------------------

class StationCounters : public TStationFixture {
protected:
    daqapp::IChannelPtr Named(const char* AName) { return FApp->DataObject()->ChannelByName(QString::fromLatin1(AName)); }
    double Last(const char* AName)
    {
        const std::vector<double> value = Newest(Named(AName), 1);
        return value.empty() ? NAN : value.front();
    }
    void Board(std::uint8_t AId, const QByteArray& AData) { FStation->TestBoard().Execute(AId, AData); }
};

TEST_F(StationCounters, CountTheBoardsPulsesSinceTheAcquisitionStarted)
{
    Board(TSimulatedTestBoard::IdInitCounterTest, QByteArray(8, '\0'));
    Advance(10);
    StartApp();
    Advance(300);
    EXPECT_EQ(Last("CNT 1"), 0) << "a burst before the acquisition";

    Board(TSimulatedTestBoard::IdInitCounterTest, QByteArray(8, '\0'));
    Advance(300);
    EXPECT_EQ(Last("CNT 1"), 1000) << "the board sends 1000 pulses per line";
    TStationCounterFaults faults;
    faults.MissedPulses = 3;
    FStation->Routing().SetCounterFaults(0, faults);
    EXPECT_EQ(Last("CNT 1"), 997);
    faults = TStationCounterFaults();
    faults.Line = 2;
    FStation->Routing().SetCounterFaults(0, faults);
    EXPECT_EQ(Last("CNT 1"), 1) << "one index pulse";

    faults.Line = 0;
    FStation->Routing().SetCounterFaults(0, faults);
    const char up[3] = {1, 0, 0};
    const char down[3] = {0, 1, 0};
    Board(TSimulatedTestBoard::IdCounterSet, QByteArray(up, 3));
    Board(TSimulatedTestBoard::IdCounterSet, QByteArray(down, 3));
    Board(TSimulatedTestBoard::IdCounterSet, QByteArray(up, 3));
    Advance(10);
    EXPECT_EQ(Last("CNT 1"), 1002) << "two rising edges on line A";
}

TEST_F(StationCounters, EncoderChannelsFollowTheCounterAndTurnOnce)
{
    daqapp::IChannelListExPtr list = FApp->NewChannelList();
    FApp->FillChannelList(FApp->AnalogInputs().front()->DeviceSerial(), daqapp::cgCounter, list);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Item(0)->Name(), QStringLiteral("CNT 1"));
    EXPECT_EQ(list->Item(1)->Name(), QStringLiteral("CNT 1/MIN"));
    EXPECT_EQ(list->Item(2)->Name(), QStringLiteral("CNT 1/MAX"));

    Advance(300);
    EXPECT_EQ(Last("CNT 1/MAX"), 0) << "no turn without the encoder test";
    Board(TSimulatedTestBoard::IdEncoderTest, QByteArray(1, char(1)));
    Advance(50);
    EXPECT_NEAR(Last("CNT 1/MAX"), 180, 1);
    Advance(250);
    EXPECT_EQ(Last("CNT 1/MIN"), 0);
    EXPECT_EQ(Last("CNT 1/MAX"), 360);
    TStationCounterFaults faults;
    faults.EncoderError = 0.002;
    FStation->Routing().SetCounterFaults(0, faults);
    EXPECT_NEAR(Last("CNT 1/MAX"), 360.72, 1e-9);
}

// ---------------------------------------------------------------------------------------------

using StationMultimeter = TStationFixture;

struct TMeterCase {
    const char* Name;
    std::vector<const char*> Relays;
    const char* Calibrator;
    const char* Function;
    double Expected; // with the multimeter's own error of 2e-6 and 1 uV (DC voltage)
};

// An outside device's outputs share the board's channels with the device's own: the line carries
// the output the application set last (the operator's cable is on the device being driven).
TEST_F(StationMultimeter, ABoardChannelsOutputLineCarriesTheOutputSetLast)
{
    TStationRouting& routing = FStation->Routing();
    const std::int32_t outside = routing.AddOutput(0);
    routing.SetAnalogOutputError(outside, 0.01, 0.002);
    const daqapp::IChannelPtr own = FApp->DataObject()->ChannelByName(QStringLiteral("AO 1"));
    ASSERT_TRUE(own);
    EXPECT_EQ(routing.BoardOutputValue(0), 0) << "nothing set: the device's own output";
    routing.SetAnalogOutput(outside, 2.0);
    EXPECT_DOUBLE_EQ(routing.BoardOutputValue(0), 2.0 * 1.01 + 0.002);
    EXPECT_EQ(routing.BoardOutputValue(1), 0) << "board channel 2 has the device's second output only";
    own->SetOutputValue(1.5);
    own->ApplyOutputValue();
    EXPECT_DOUBLE_EQ(routing.BoardOutputValue(0), 1.5);
    routing.SetAnalogOutput(outside, -3.0);
    EXPECT_DOUBLE_EQ(routing.BoardOutputValue(0), -3.0 * 1.01 + 0.002);
}

TEST_F(StationMultimeter, ReadsWhatTheBoardPutsOnItsTerminals)
{
    FStation->Routing().SetAnalogOutputError(0, 0.001, 0.0005);
    FStation->Routing().SetSupplyVoltages(5.05, 11.9);
    FStation->Routing().SetBoardChannelSupplyVoltages(1, 5.3, 12.2);
    FStation->Routing().SetCanSupplyVoltages(1, 4.9, 11.6);
    TStationAmplifierModel model = FStation->Channel(1).Model();
    model.SensorSupplyVolts = 12.02; // input 2's sensor supply pin; input 1 has none modelled
    FStation->Channel(1).SetModel(model);
    const daqapp::IChannelPtr output = FApp->DataObject()->ChannelByName(QStringLiteral("AO 1"));
    ASSERT_TRUE(output);
    output->SetOutputValue(2.5);
    output->ApplyOutputValue();
    const double gain = 1 + 2e-6;
    const TMeterCase cases[] = {
        {"calibrator DC", {}, "OUT 5 V;OPER", "VOLT:DC", 5 * gain + 1e-6},
        {"calibrator AC", {}, "OUT 2 V, 1 KHZ;OPER", "VOLT:AC", 2 * gain},
        {"calibrator resistance", {}, "OUT 100 OHM;OPER", "RES", 100 * gain},
        {"calibrator in standby: open terminals", {}, "OUT 100 OHM;STBY", "RES", 9.9e37},
        {"analog output 1", {"A3", "OUT1"}, "OUT 5 V;OPER", "VOLT:DC", (2.5 * 1.001 + 0.0005) * gain + 1e-6},
        {"5 V supply of board channel 1", {"A2", "A4", "F1"}, "OUT 5 V;OPER", "VOLT:DC", 5.05 * gain + 1e-6},
        {"12 V supply of board channel 1", {"A2", "A4", "F9"}, "OUT 5 V;OPER", "VOLT:DC", 11.9 * gain + 1e-6},
        {"5 V supply of board channel 2, its own", {"A2", "A4", "F2"}, "OUT 5 V;OPER", "VOLT:DC", 5.3 * gain + 1e-6},
        {"12 V supply of board channel 2, its own", {"A2", "A4", "F10"}, "OUT 5 V;OPER", "VOLT:DC", 12.2 * gain + 1e-6},
        {"5 V supply of CAN port 1", {"A2", "A4", "I1"}, "OUT 5 V;OPER", "VOLT:DC", 5 * gain + 1e-6},
        {"5 V supply of CAN port 2", {"A2", "A4", "I2"}, "OUT 5 V;OPER", "VOLT:DC", 4.9 * gain + 1e-6},
        {"12 V supply of CAN port 2", {"A2", "A4", "I4"}, "OUT 5 V;OPER", "VOLT:DC", 11.6 * gain + 1e-6},
        {"inputs on the shorting bars: the calibrator's terminals", {"H10", "H11", "A3", "A4", "IN1"}, "OUT 5 V;OPER",
         "VOLT:DC", 5 * gain + 1e-6},
        {"sensor supply pin of board channel 2", {"A4", "H14", "BR2"}, "OUT 5 V;OPER", "VOLT:DC", 12.02 * gain + 1e-6},
        {"sensor supply pin of board channel 1, not modelled: the calibrator's terminals", {"A4", "H14", "BR1"},
         "OUT 5 V;OPER", "VOLT:DC", 5 * gain + 1e-6},
    };
    for (const TMeterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Relays(c.Relays);
        Calibrator(c.Calibrator);
        EXPECT_NEAR(Meter(c.Function) / c.Expected, 1, 1e-8);
    }
}

} // namespace
} // namespace velmora::platform::station::stationtests
