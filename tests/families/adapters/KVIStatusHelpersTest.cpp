// The adapter status helpers against a scripted adapter behind amplifier control call 273: the
// request bytes as the adapters expect them, the decoding of their answers and the range tables.
#include "families/adapters/MaroKVIStatusHelperUnit.h"

#include "core/runtime/Clock.h"
#include "instruments/uncertainty/ThermocoupleReference.h"
#include "platform/station/StationMemories.h"
#include "platform/station/StationRouting.h"
#include "platform/station/daqapp/SimulatedMarokin.h"

#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::families::adapters {
namespace {

// Answers call 273 from a queue of answers (or a function of the request) and records what was
// sent with the fake clock's time; calls 110 and 212 list the amplifier ranges 10, 1, 0.1.
class TScriptedKVIAdapter : public platform::daqapp::IAmplifier {
public:
    std::int32_t IOControl(std::int32_t ACode, const QVariant& AInParam, QVariant& AOutParam) override
    {
        if (ACode == 110) {
            AOutParam = 3;
            return 0;
        }
        if (ACode == 212) {
            static const double ranges[] = {10, 1, 0.1};
            AOutParam = ranges[AInParam.toInt()];
            return 0;
        }
        Requests.push_back(AInParam.toByteArray());
        Times.push_back(Clock ? Clock->NowMs() : 0);
        if (Respond) {
            AOutParam = Respond(AInParam.toByteArray());
        } else if (!Answers.empty()) {
            AOutParam = Answers.front();
            Answers.pop_front();
        }
        return Result;
    }

    std::deque<QByteArray> Answers;
    std::function<QByteArray(const QByteArray&)> Respond;
    std::vector<QByteArray> Requests;
    std::vector<std::int64_t> Times;
    std::int32_t Result = 0;
    core::TFakeClock* Clock = nullptr;
};

QByteArray KVIBytes(std::initializer_list<int> ABytes)
{
    QByteArray bytes;
    for (int b : ABytes)
        bytes.append(char(b));
    return bytes;
}

const QByteArray KVICHGWriteHeader = KVIBytes({1, 85, 255, 'K', 'V', 'I', 'C', 'H', 'G', 250, 138});
const QByteArray KVITHUHeaderBytes = KVIBytes({85, 255, 'K', 'V', 'I', 'T', 'H', 'U', 175});

TEST(KVIStatusCHGHelper, DecodesTheConfigurationByteAsTheAdapterAnswersIt)
{
    const struct {
        const char* Name;
        QByteArray Answer;
        bool Response;
        int Range;
        int Filter;
    } cases[] = {
        // Bit 7: the adapter reports an error; range and filter stay as they were.
        {"error bit", KVIBytes({0x80}), false, 1, 3},
        // Bits 6-5 = 3 limited to 1, bits 4-2 = 7 limited to 5.
        {"limits", KVIBytes({0x7C}), true, 1, 5},
        {"range 0 filter 2", KVIBytes({0x08}), true, 0, 2},
        // Low bits set: a response, but not a configuration to take.
        {"low bits", KVIBytes({0x01}), true, 1, 3},
        {"no answer", QByteArray(), false, 1, 3},
        {"two bytes", KVIBytes({0x08, 0x00}), false, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto adapter = std::make_shared<TScriptedKVIAdapter>();
        adapter->Answers = {c.Answer};
        TKVIStatusCHGHelper helper;
        helper.SetRangeIndex(1);
        helper.SetFilterIndex(3);
        EXPECT_TRUE(helper.ReadConfig(adapter));
        EXPECT_EQ(adapter->Requests.at(0), KVIBytes({1, 85, 255, 'K', 'V', 'I', 'C', 'H', 'G', 250, 139}));
        EXPECT_EQ(helper.Response(), c.Response);
        EXPECT_EQ(helper.RangeIndex(), c.Range);
        EXPECT_EQ(helper.FilterIndex(), c.Filter);
        EXPECT_TRUE(helper.Valid());
    }
}

TEST(KVIStatusCHGHelper, WritesRangeAndFilterIntoTheConfigurationByteAndReportsAFailedCall)
{
    auto adapter = std::make_shared<TScriptedKVIAdapter>();
    adapter->Respond = [](const QByteArray& ARequest) { return ARequest.right(1); };
    TKVIStatusCHGHelper helper;
    helper.SetRangeIndex(3); // adapter range 1
    helper.SetFilterIndex(4);
    EXPECT_TRUE(helper.WriteConfig(adapter));
    EXPECT_EQ(adapter->Requests.at(0), KVICHGWriteHeader + KVIBytes({0x20 | 0x10}));
    EXPECT_TRUE(helper.Response());
    adapter->Result = 5;
    EXPECT_FALSE(helper.WriteConfig(adapter));
}

TEST(KVIStatusCHGHelper, ChargeResetWritesFilterFiveThenTheFilterAgainAfterOneSecond)
{
    auto clock = std::make_shared<core::TFakeClock>();
    core::TScopedClock scoped(clock);
    auto adapter = std::make_shared<TScriptedKVIAdapter>();
    adapter->Clock = clock.get();
    adapter->Respond = [](const QByteArray& ARequest) { return ARequest.right(1); };
    TKVIStatusCHGHelper helper;
    helper.SetFilterIndex(2);
    EXPECT_TRUE(helper.ChargeReset(adapter));
    ASSERT_EQ(adapter->Requests.size(), 2u);
    EXPECT_EQ(adapter->Requests[0], KVICHGWriteHeader + KVIBytes({5 << 2}));
    EXPECT_EQ(adapter->Requests[1], KVICHGWriteHeader + KVIBytes({2 << 2}));
    EXPECT_EQ(adapter->Times[1] - adapter->Times[0], 1000);
    EXPECT_EQ(helper.FilterIndex(), 2);
    EXPECT_TRUE(helper.Response());

    // The first write refused (error bit), the second confirmed: the reset is not confirmed.
    bool refused = false;
    adapter->Respond = [&refused](const QByteArray& ARequest) {
        return std::exchange(refused, true) ? ARequest.right(1) : QByteArray(1, char(0x80));
    };
    EXPECT_TRUE(helper.ChargeReset(adapter));
    EXPECT_FALSE(helper.Response());

    // A failed first write: no second one.
    adapter->Requests.clear();
    adapter->Result = 1;
    EXPECT_FALSE(helper.ChargeReset(adapter));
    EXPECT_EQ(adapter->Requests.size(), 1u);
}

TEST(KVIStatusCHGHelper, RangeTablesAndTheAmplifierRangeListPosition)
{
    auto adapter = std::make_shared<TScriptedKVIAdapter>();
    EXPECT_EQ(TKVIStatusCHGHelper::GetMaxFullRange(0), 500000);
    EXPECT_EQ(TKVIStatusCHGHelper::GetMaxFullRange(1), 50000);
    EXPECT_EQ(TKVIStatusCHGHelper::GetMinFullRange(3), -1000);
    EXPECT_EQ(TKVIStatusCHGHelper::GetMaxFullRange(7), 500000);
    EXPECT_EQ(TKVIStatusCHGHelper::RangeIndexToAmplifierRangeIndex(0, adapter), 0); // 10 V
    EXPECT_EQ(TKVIStatusCHGHelper::RangeIndexToAmplifierRangeIndex(2, adapter), 1); // 1 V
    EXPECT_EQ(TKVIStatusCHGHelper::RangeIndexToAmplifierRangeIndex(3, adapter), 2); // 0.1 V
}

TEST(KVIStatusTHUHelper, RangeIsSetAndReadBackWithTheTemperatureCodesRangeCount)
{
    const struct {
        int Range;
        int AnswerByte;
        bool Response;
    } cases[] = {
        {2, 3, true},  // type T read back
        {8, 9, true},  // type C: read back as set
        {0, 2, false}, // the adapter reads back another range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Range);
        auto adapter = std::make_shared<TScriptedKVIAdapter>();
        adapter->Answers = {QByteArray(), KVIBytes({c.AnswerByte})};
        TKVIStatusTHUHelper helper;
        EXPECT_EQ(helper.SetRangeIndex(adapter, c.Range), c.Response);
        EXPECT_EQ(helper.Response(), c.Response);
        EXPECT_EQ(adapter->Requests.at(0), QByteArray(1, 1) + KVITHUHeaderBytes + KVIBytes({c.Range + 1}));
        EXPECT_EQ(adapter->Requests.at(1), QByteArray(1, 1) + KVITHUHeaderBytes + KVIBytes({0}));
    }
    // Read on its own, range 8 (type C) is no response: the temperature code counts 8 ranges.
    auto adapter = std::make_shared<TScriptedKVIAdapter>();
    adapter->Answers = {KVIBytes({9}), KVIBytes({3})};
    TKVIStatusTHUHelper helper;
    EXPECT_EQ(helper.GetRangeIndex(adapter), 8);
    EXPECT_FALSE(helper.Response());
    EXPECT_EQ(helper.GetRangeIndex(adapter), 2);
    EXPECT_TRUE(helper.Response());
}

TEST(KVIStatusTHUHelper, CalibrationValuesTravelAsUnsignedThousandths)
{
    auto adapter = std::make_shared<TScriptedKVIAdapter>();
    // The stored magnitude, then the range read back for the sign: 9 is the negative setting.
    adapter->Answers = {QByteArray(), KVIBytes({5, 220}), KVIBytes({10})};
    TKVIStatusTHUHelper helper;
    EXPECT_TRUE(helper.SetCalibrationValue(adapter, TKVIStatusTHUHelper::cmVoltage, -1.5));
    EXPECT_EQ(adapter->Requests.at(0), QByteArray(1, 1) + KVITHUHeaderBytes + KVIBytes({34, 5, 220}));
    EXPECT_EQ(adapter->Requests.at(1), QByteArray(1, 2) + KVITHUHeaderBytes + KVIBytes({35}));
    EXPECT_TRUE(helper.Valid());

    adapter->Answers = {KVIBytes({0x61, 0xA8})};
    EXPECT_DOUBLE_EQ(helper.GetCalibrationValue(adapter, TKVIStatusTHUHelper::cmTemperature), 25.0);
    EXPECT_EQ(adapter->Requests.back(), QByteArray(1, 2) + KVITHUHeaderBytes + KVIBytes({33}));
}

TEST(KVIStatusTHUHelper, AnAnswerThatIsNotTwoBytesIsAFailedReadNotAStop)
{
    for (const QByteArray& answer : {QByteArray(), KVIBytes({1}), KVIBytes({1, 2, 3})}) {
        auto adapter = std::make_shared<TScriptedKVIAdapter>();
        adapter->Answers = {answer};
        TKVIStatusTHUHelper helper;
        EXPECT_EQ(helper.GetCalibrationValue(adapter, TKVIStatusTHUHelper::cmTemperature), -1);
        EXPECT_FALSE(helper.Valid());
    }
    auto failing = std::make_shared<TScriptedKVIAdapter>();
    failing->Result = 3;
    TKVIStatusTHUHelper helper;
    EXPECT_EQ(helper.GetCalibrationValue(failing, TKVIStatusTHUHelper::cmVoltage), -1);
    EXPECT_EQ(helper.GetRangeIndex(failing), -1);
}

TEST(KVIStatusTHUHelper, RangeTables)
{
    EXPECT_EQ(TKVIStatusTHUHelper::RangeToStr(1, QStringLiteral("TEMPERATURE")), QStringLiteral("J: -210..760"));
    EXPECT_EQ(TKVIStatusTHUHelper::RangeToStr(2, QStringLiteral("VOLTAGE")), QStringLiteral("5"));
    EXPECT_EQ(TKVIStatusTHUHelper::RangeToStr(9, QStringLiteral("TEMPERATURE")), QString());
    EXPECT_EQ(TKVIStatusTHUHelper::GetMaxFullRange(1, QStringLiteral("TEMPERATURE")), 1200);
    EXPECT_EQ(TKVIStatusTHUHelper::GetMinFullRange(1, QStringLiteral("VOLTAGE")), -0.01);
    EXPECT_EQ(TKVIStatusTHUHelper::GetElecMax(8), 0.037107);
    EXPECT_EQ(TKVIStatusTHUHelper::GetElecMin(9), 0);
    EXPECT_EQ(TKVIStatusTHUHelper::InputTypeToAdapterRangeIndex(QStringLiteral("THERM_E"), QString()), 7);
    EXPECT_EQ(TKVIStatusTHUHelper::InputTypeToAdapterRangeIndex(QStringLiteral("THERM_E"), QStringLiteral("VOLTAGE")),
              0);
    const int scalingToRange[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 6}, {7, 5}, {9, 8}, {8, 0}};
    for (const auto& pair : scalingToRange)
        EXPECT_EQ(TKVIStatusTHUHelper::ScalingTypeToAdapterRangeIndex(pair[0]), pair[1]) << pair[0];
    EXPECT_EQ(TKVIStatusTHUHelper::GetWireSchematic(5).SchematicType(), amplifiers::stTH_B);
    EXPECT_EQ(TKVIStatusTHUHelper::GetWireSchematic(8).SchematicType(), amplifiers::stTH_C);
    EXPECT_EQ(TKVIStatusTHUHelper::GetWireSchematic(12).SchematicType(), amplifiers::stTH_T);
    TKVIStatusTHUHelper helper;
    EXPECT_EQ(helper.NumberOfRanges(QStringLiteral("VOLTAGE")), 3);
    EXPECT_EQ(helper.NumberOfRanges(QStringLiteral("TEMPERATURE")), 8);
}


// ---- The helpers against the station: the adapters on the board cables answer call 273 of the
// DAQ application's amplifiers wired to them.
namespace stationhelpers {

namespace sim = velmora::platform::station;

class KVIStatusHelpersOnTheStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::TStationRoutingOptions options;
        options.AnalogInputs = 8;
        options.TimeSource = [clock = FClock] { return clock->NowMs(); };
        FRouting = std::make_shared<sim::TStationRouting>(options);
        FRouting->Connect();
        sim::TSimMarokinLayout layout;
        layout.AnalogInputs = 8;
        FApp = sim::TSimulatedMarokin::Create(layout, sim::TSimMarokinVersion{},
                                              [clock = FClock] { return clock->NowMs(); }, 0);
        FRouting->Bind(*FApp);
        sim::TStationAdapterSpec charge;
        charge.Kind = sim::sakCharge;
        charge.Controller = 1;
        FRouting->SetBoardAdapter(4, std::make_shared<sim::TStationAdapter>(charge));
        sim::TStationAdapterSpec temperature;
        temperature.Kind = sim::sakThermocouple;
        temperature.Controller = 2;
        FRouting->SetBoardAdapter(5, std::make_shared<sim::TStationAdapter>(temperature));
    }
    void TearDown() override { FRouting->Disconnect(); }

    // The amplifier of input AInput as the program gets it.
    platform::daqapp::IAmplifierPtr Amplifier(std::size_t AInput)
    {
        return platform::daqapp::IAmplifierPtr(FApp, &FApp->AmplifierSlots().at(AInput)->Amplifier());
    }

    std::shared_ptr<core::TFakeClock> FClock = std::make_shared<core::TFakeClock>();
    core::TScopedClock FScopedClock{FClock};
    std::shared_ptr<sim::TStationRouting> FRouting;
    std::shared_ptr<sim::TSimulatedMarokin> FApp;
};

TEST_F(KVIStatusHelpersOnTheStation, TheChargeAdapterKeepsWhatItConfirmedAndARefusedFilterIsAFailedResponse)
{
    TKVIStatusCHGHelper helper;
    helper.SetRangeIndex(2); // adapter range 1
    helper.SetFilterIndex(4);
    EXPECT_TRUE(helper.WriteConfig(Amplifier(4)));
    EXPECT_TRUE(helper.Response());
    EXPECT_EQ(FRouting->BoardAdapter(4)->ChargeConfig(), (1 << 5) | (4 << 2));
    // Read back by a new helper, as the next step does.
    TKVIStatusCHGHelper reader;
    EXPECT_TRUE(reader.ReadConfig(Amplifier(4)));
    EXPECT_TRUE(reader.Response());
    EXPECT_EQ(reader.RangeIndex(), 1);
    EXPECT_EQ(reader.FilterIndex(), 4);
    // The charge reset's filter 5, then the kept filter again.
    EXPECT_TRUE(helper.ChargeReset(Amplifier(4)));
    EXPECT_EQ(FRouting->BoardAdapter(4)->ChargeConfig(), (1 << 5) | (4 << 2));
    // An input without that adapter: no valid configuration comes back.
    TKVIStatusCHGHelper other;
    other.ReadConfig(Amplifier(3));
    EXPECT_FALSE(other.Response());
}

TEST_F(KVIStatusHelpersOnTheStation, TheTemperatureAdapterTakesItsRangeAndCalibrationValues)
{
    TKVIStatusTHUHelper helper;
    EXPECT_TRUE(helper.SetRangeIndex(Amplifier(5), 1)); // type J
    EXPECT_TRUE(helper.Response());
    EXPECT_EQ(FRouting->BoardAdapter(5)->TemperatureRangeCode(), 2);
    EXPECT_EQ(helper.GetRangeIndex(Amplifier(5)), 1);
    EXPECT_TRUE(helper.SetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmTemperature, 21.5));
    EXPECT_TRUE(helper.Valid());
    EXPECT_DOUBLE_EQ(helper.GetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmTemperature), 21.5);
    // A measured value keeps its whole thousandths: not read back as given, but stored as sent.
    EXPECT_TRUE(helper.SetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmTemperature, 21.5678));
    EXPECT_FALSE(helper.Valid());
    EXPECT_TRUE(helper.Stored());
    EXPECT_TRUE(helper.SetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmVoltage, -0.9876));
    EXPECT_TRUE(helper.Stored());
    EXPECT_DOUBLE_EQ(helper.GetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmVoltage), 0.987);
    // The voltage value travels as its magnitude; on range 9 it reads negative.
    EXPECT_TRUE(helper.SetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmVoltage, 1.5));
    EXPECT_DOUBLE_EQ(helper.GetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmVoltage), 1.5);
    helper.SetRangeIndex(Amplifier(5), 9);
    EXPECT_DOUBLE_EQ(helper.GetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmVoltage), -1.5);
    // Type C is taken, but read back it is beyond the eight ranges the temperature code counts.
    EXPECT_TRUE(helper.SetRangeIndex(Amplifier(5), 8));
    EXPECT_EQ(helper.GetRangeIndex(Amplifier(5)), 8);
    EXPECT_FALSE(helper.Response());
    EXPECT_TRUE(helper.ResetCalibrationValues(Amplifier(5)));
    EXPECT_DOUBLE_EQ(helper.GetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmTemperature), 0);
}

// The universal temperature adapter puts out its own references in its voltage ranges and, once
// the readings of its -1 mV and 5 mV references are stored, corrects its gain and offset in its
// thermocouple ranges (type T at 100 °C: 4.279 mV by the NIST ITS-90 table); a reset of its
// calibration values leaves its output uncorrected again.
TEST_F(KVIStatusHelpersOnTheStation, TheTemperatureAdapterCorrectsItsOutputByItsStoredReferenceReadings)
{
    sim::TStationAdapterSpec spec;
    spec.Kind = sim::sakThermocouple;
    spec.Controller = 2;
    spec.GainError = 0.01;
    spec.Offset = 0.0008;
    const auto adapter = std::make_shared<sim::TStationAdapter>(
        spec, [](char, double ATemperature) { return instruments::ThermocoupleEmf(instruments::tclT, ATemperature); });
    FRouting->SetBoardAdapter(6, adapter);
    sim::TSimCalibratorOutput calibrator;
    calibrator.Function = sim::scfTemperature;
    calibrator.Value = 100;
    calibrator.Operate = true;
    calibrator.ThermocoupleType = QStringLiteral("T");
    const auto output = [&]() { return adapter->Output(calibrator, sim::sikCalibrator, sim::smfDCVoltage, 0); };
    TKVIStatusTHUHelper helper;
    ASSERT_TRUE(helper.SetRangeIndex(Amplifier(6), 2));
    EXPECT_NEAR(output(), 0.004279 * 1.01 + 0.0008, 2e-6);
    // The references, whatever the calibrator applies, read and stored as the adjustment does.
    for (const auto& [range, reference] : {std::pair{8, -0.001}, std::pair{10, 0.005}}) {
        ASSERT_TRUE(helper.SetRangeIndex(Amplifier(6), range));
        EXPECT_NEAR(output(), reference * 1.01 + 0.0008, 1e-9);
        helper.SetCalibrationValue(Amplifier(6), TKVIStatusTHUHelper::cmVoltage, output() * 1000);
        EXPECT_TRUE(helper.Stored());
    }
    ASSERT_TRUE(helper.SetRangeIndex(Amplifier(6), 2));
    EXPECT_NEAR(output(), 0.004279, 3e-6);
    EXPECT_TRUE(helper.ResetCalibrationValues(Amplifier(6)));
    EXPECT_NEAR(output(), 0.004279 * 1.01 + 0.0008, 2e-6);
}

// What the temperature adapter's controller was told (its range and its calibration values) comes
// back with its controller in the next station on the same memory folder; an image of another
// kind changes nothing.
TEST_F(KVIStatusHelpersOnTheStation, TheTemperatureAdaptersControllerKeepsItsRangeAndCalibrationValues)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TKVIStatusTHUHelper helper;
    QByteArray image;
    {
        sim::TStationMemories memories(folder.path());
        EXPECT_FALSE(memories.KeepAdapterController(QStringLiteral("T5"), FRouting->BoardAdapter(5)));
        ASSERT_TRUE(helper.SetRangeIndex(Amplifier(5), 8));
        helper.SetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmVoltage, 1.234);
        ASSERT_TRUE(helper.SetRangeIndex(Amplifier(5), 10));
        helper.SetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmVoltage, 5.067);
        helper.SetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmTemperature, 25.1);
        ASSERT_TRUE(helper.SetRangeIndex(Amplifier(5), 2));
        image = FRouting->BoardAdapter(5)->KeptImage();
    }
    sim::TStationAdapterSpec spec = FRouting->BoardAdapter(5)->Spec();
    auto fresh = std::make_shared<sim::TStationAdapter>(spec);
    fresh->RestoreKeptImage(image.left(image.size() - 1));
    EXPECT_NE(fresh->KeptImage(), image);
    FRouting->SetBoardAdapter(5, fresh);
    sim::TStationMemories memories(folder.path());
    EXPECT_TRUE(memories.KeepAdapterController(QStringLiteral("T5"), fresh));
    EXPECT_EQ(fresh->KeptImage(), image);
    EXPECT_EQ(helper.GetRangeIndex(Amplifier(5)), 2);
    EXPECT_DOUBLE_EQ(helper.GetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmTemperature), 25.1);
    EXPECT_DOUBLE_EQ(helper.GetCalibrationValue(Amplifier(5), TKVIStatusTHUHelper::cmVoltage), 5.067);
}

// What the multimeter reads on an adapter's output: the signal path of its type through its hidden
// error. The thermocouple EMF is the ITS-90 reference function's (NIST ITS-90 table for type K:
// 4.096 mV at 100 °C, 20.644 mV at 500 °C, 41.276 mV at 1000 °C; type J 5.269 mV at 100 °C).
TEST(StationAdapters, OutputsFollowTheSignalPathAndTheHiddenError)
{
    const sim::TStationThermocoupleEmf emf = [](char AType, double ATemperature) {
        return instruments::ThermocoupleEmf(AType == 'J' ? instruments::tclJ : instruments::tclK, ATemperature);
    };
    const auto calibrator = [](sim::TSimCalibratorFunction AFunction, double AValue, const char* AType = "") {
        sim::TSimCalibratorOutput output;
        output.Function = AFunction;
        output.Value = AValue;
        output.Operate = true;
        output.ThermocoupleType = QLatin1String(AType);
        return output;
    };
    struct {
        const char* Name;
        sim::TStationAdapterKind Kind;
        double Ratio;
        sim::TSimCalibratorOutput Input;
        sim::TStationInputKind Route;
        double Expected; // before the hidden error
    } cases[] = {
        {"divider 1:20", sim::sakVoltage, 0.05, calibrator(sim::scfDCVoltage, 100), sim::sikCalibrator, 5},
        {"divider, input open", sim::sakVoltage, 0.05, calibrator(sim::scfDCVoltage, 100), sim::sikOpen, 0},
        {"shunt 0.1 ohm at 5 A", sim::sakShunt, 0.1, calibrator(sim::scfDCCurrent, 5), sim::sikOpen, 0.5},
        {"K at 100 C", sim::sakThermocouple, 1, calibrator(sim::scfTemperature, 100, "K"), sim::sikCalibrator, 0.004096},
        {"K at 500 C", sim::sakThermocouple, 1, calibrator(sim::scfTemperature, 500, "K"), sim::sikCalibrator, 0.020644},
        {"K at 1000 C", sim::sakThermocouple, 1, calibrator(sim::scfTemperature, 1000, "K"), sim::sikCalibrator, 0.041276},
        {"J at 100 C", sim::sakThermocouple, 1, calibrator(sim::scfTemperature, 100, "J"), sim::sikCalibrator, 0.005269},
        {"RTD 1 mA through 138.51 ohm", sim::sakRTD, 1, calibrator(sim::scfResistance, 138.51), sim::sikCalibrator, 0.13851},
        // The AC-coupled output at rest carries no DC (its decays: KVIStationIEPEAdapter).
        {"IEPE output at rest", sim::sakIEPE, 1, calibrator(sim::scfDCVoltage, 0), sim::sikShort, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        sim::TStationAdapterSpec spec;
        spec.Kind = c.Kind;
        spec.Ratio = c.Ratio;
        const sim::TStationAdapter exact(spec, emf);
        EXPECT_NEAR(exact.Output(c.Input, c.Route, sim::smfDCVoltage, 0), c.Expected, 5e-7);
        spec.GainError = 0.01;
        spec.Offset = 0.0005;
        const sim::TStationAdapter distorted(spec, emf);
        EXPECT_NEAR(distorted.Output(c.Input, c.Route, sim::smfDCVoltage, 0), c.Expected * 1.01 + 0.0005, 5e-7);
    }
    // The controller's status: 2 in bits 2 and 3 with nothing connected, 0 shorted or driven.
    EXPECT_EQ((sim::TStationAdapter::Status(sim::sikOpen) >> 2) & 3, 2);
    EXPECT_EQ(sim::TStationAdapter::Status(sim::sikShort), 0);
    EXPECT_EQ(sim::TStationAdapter::Status(sim::sikCalibrator), 0);
}

} // namespace stationhelpers

} // namespace
} // namespace velmora::families::adapters
