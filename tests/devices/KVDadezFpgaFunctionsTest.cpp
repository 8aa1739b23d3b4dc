// The FPGA device functions against the simulated FPGA: what each operation sends and how it
// reads the answer, as tables of cases (converter properties, gain codes, channel masks, CAN bit
// timing, staged power-on, time decoding, EEPROM, GPS text chunks, range checks).
#include "SimulatedUsbSlave.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <QDate>

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

using namespace devicetests;
using station::TFpgaWords;
constexpr std::uint32_t U = FpgaUnusedParam;

// A connected slave whose FPGA answers through the interrupt (or, for device id 1, after 10 ms).
class TFpgaFunctions : public ::testing::Test {
protected:
    void Use(std::int32_t ADeviceId)
    {
        FSlave = std::make_unique<TSimulatedUsbSlave>(ADeviceId);
        ASSERT_EQ(FSlave->Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
    }
    void SetUp() override { Use(4); }
    TKVDadezFpgaModule& Fpga() { return FSlave->Fpga; }
    station::TSimulatedFpga& Sim() { return FSlave->Device->Fpga(); }
    std::optional<TFpgaWords> Last(std::uint32_t ACode) { return Sim().LastCommand(ACode); }
    std::vector<TFpgaWords> All(std::uint32_t ACode) { return Sim().ReceivedCommands(ACode); }

    std::shared_ptr<TSteppingClock> FClock = std::make_shared<TSteppingClock>();
    core::TScopedClock FScoped{FClock};
    std::unique_ptr<TSimulatedUsbSlave> FSlave;
};

TEST(KVDadezFpgaDecoders, ADCPropertiesOfAllZeroAnswersAreTheLimits)
{
    const std::uint32_t zeros[4][3] = {};
    TADCProperties prop;
    TKVDadezFpgaModule::DecodeADCProperties(zeros, prop);
    EXPECT_EQ(prop.Bits, 8);
    EXPECT_EQ((std::vector<int>{prop.MaxSampling, prop.MaxScanSampling, prop.MinSamplingHz, prop.AORate}),
              (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ((std::vector<int>{prop.AIChannels, prop.CNTOutChannels, prop.SamplingType, prop.TimebaseClock,
                                prop.DIChannels, prop.SyDICh, prop.SyDIPort, prop.CNTChannels, prop.AOChannels,
                                prop.AOBits, prop.CNTSync}),
              std::vector<int>(11, 0));
    EXPECT_EQ(prop.Gains, (std::vector<double>{1.0}));
    EXPECT_TRUE(prop.Name.isEmpty());
    EXPECT_FALSE(prop.AutoRange);
}

TEST(KVDadezFpgaDecoders, ADCGainWords)
{
    const struct {
        std::uint32_t D0, D1, D2;
        std::vector<double> Gains;
    } cases[] = {
        {0x00640032, 0, 0, {1.0, 0.5}},           // upper 100, lower 50
        {0x00640000, 0, 0, {1.0}},                // lower half 0 adds nothing
        {0x0000FFFF, 0, 0, {1.0}},                // below 0x10000: nothing, so the default
        {0x01F40064, 0x13880000, 0x00010001, {5.0, 1.0, 50.0, 0.01, 0.01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.D0);
        const std::uint32_t words[4][3] = {{}, {}, {}, {c.D0, c.D1, c.D2}};
        TADCProperties prop;
        TKVDadezFpgaModule::DecodeADCProperties(words, prop);
        EXPECT_EQ(prop.Gains, c.Gains);
    }
}

TEST_F(TFpgaFunctions, ADCPropertiesFromTheDevice)
{
    // "DZ-ADC24", bits 24, 8 inputs; B: 2 counter outputs, type 1, max 200 (kHz); C: AO and
    // auto-range; the limits cut 40 DI channels to 32 and 9 sync counters to 8.
    Sim().SetAnswer(105, {0x445A2D41, 0x44433234, 0x00001808});
    Sim().SetAnswer(106, {0x020100C8, 0x00640001, 0x00012804});
    Sim().SetAnswer(107, {0x01040210, 0x00C80980, 0});
    Sim().SetAnswer(108, {0x03E80064, 0, 0});
    TADCProperties prop;
    ASSERT_EQ(Fpga().ADC_GetProperties(prop), DaqResultOk);
    EXPECT_EQ(prop.Name, QByteArray("DZ-ADC24"));
    EXPECT_EQ(prop.Bits, 24);
    EXPECT_EQ(prop.AIChannels, 8);
    EXPECT_EQ(prop.CNTOutChannels, 2);
    EXPECT_EQ(prop.SamplingType, 1);
    EXPECT_EQ(prop.MaxSampling, 200);
    EXPECT_EQ(prop.MaxScanSampling, 100);
    EXPECT_EQ(prop.MinSamplingHz, 1);
    EXPECT_EQ(prop.TimebaseClock, 1);
    EXPECT_EQ(prop.DIChannels, 32);
    EXPECT_EQ(prop.SyDICh, 4);
    EXPECT_EQ(prop.SyDIPort, 1);
    EXPECT_EQ(prop.CNTChannels, 4);
    EXPECT_EQ(prop.AOChannels, 2);
    EXPECT_EQ(prop.AOBits, 16);
    EXPECT_EQ(prop.AORate, 200);
    EXPECT_EQ(prop.CNTSync, 8);
    EXPECT_TRUE(prop.AutoRange);
    EXPECT_EQ(prop.Gains, (std::vector<double>{10.0, 1.0}));

    // The first failed exchange stops the reading.
    FSlave->Device->InjectFault({station::sfTransportError, fx2I2CWrite, 106, 1, 31});
    Sim().ClearReceivedCommands();
    EXPECT_EQ(Fpga().ADC_GetProperties(prop), 31);
    EXPECT_EQ(All(105).size(), 1u);
    EXPECT_TRUE(All(107).empty());
}

TEST(KVDadezFpgaDecoders, GainCodes)
{
    const struct {
        std::int32_t DeviceId;
        std::vector<double> Gains;
        std::uint32_t Register;
    } cases[] = {
        {2, {500, 0.5}, 0b1100},
        {2, {0.5, 5, 50, 500}, 0b00011011},
        {2, {5.0000005}, 1}, // within 1e-6
        {1, {0.5, 1, 2}, 0b000110},
        {1, {}, 0},
        {4, {500, 3}, 0}, // no gain codes on other devices
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        EXPECT_EQ(TKVDadezFpgaModule::GainRegister(c.DeviceId, c.Gains), c.Register);
    }
    for (const auto& [id, gain] : std::vector<std::pair<int, double>>{{2, 1.0}, {1, 5.0}, {2, 5.00001}}) {
        try {
            TKVDadezFpgaModule::GainRegister(id, {gain});
            ADD_FAILURE() << "gain " << gain << " accepted";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Wrong gain!!!"));
        }
    }
}

TEST_F(TFpgaFunctions, SetRangeSendsTheGainRegister)
{
    Use(2);
    ASSERT_EQ(Fpga().ADC_SetRange({500, 0.5}), DaqResultOk);
    EXPECT_EQ(Last(102), (TFpgaWords{102, 12, U}));
    EXPECT_THROW(Fpga().ADC_SetRange({1.0}), core::Exception);
    EXPECT_EQ(All(102).size(), 1u);
}

TEST_F(TFpgaFunctions, ChannelMasks)
{
    const struct {
        std::vector<bool> Used;
        std::uint32_t Adc, Cnt;
    } cases[] = {
        {{true, false, false}, 4, 1},
        {{true, true, false, true}, 0b1101, 0b1011},
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Adc);
        ASSERT_EQ(Fpga().ADC_EnableChannels(c.Used), DaqResultOk);
        ASSERT_EQ(Fpga().CNT_EnableChannels(c.Used), DaqResultOk);
        EXPECT_EQ(Last(104), (TFpgaWords{104, c.Adc, U}));
        EXPECT_EQ(Last(204), (TFpgaWords{204, c.Cnt, U}));
    }
}

TEST(KVDadezFpgaDecoders, CANBitTimingWords)
{
    const struct {
        TBaudRateReg Timing;
        std::uint32_t Classic, FD;
    } cases[] = {
        // BRP 2, SJW 1, PHSEG1 13, PHSEG2 2, PROPSEG 5.
        {{2, 1, 13, 2, 5}, 0x021D2500, 0x010C0100},
        {{1, 1, 1, 1, 0}, 0x01111000, 0x00000000},
        {{0x10, 4, 0x0F, 8, 7}, 0x104F8700, 0x0F0E0703},
        // A zero field sent less one fills its bits and everything above them.
        {{1, 0, 1, 1, 0}, 0x01011000, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Classic);
        EXPECT_EQ(TKVDadezFpgaModule::CAN_BaudRateWord(c.Timing), c.Classic);
        EXPECT_EQ(TKVDadezFpgaModule::CANFD_ConstructBaudRateReg(c.Timing), c.FD);
    }
}

TEST_F(TFpgaFunctions, CANSettingsPerDevice)
{
    const TBaudRateReg a{2, 1, 13, 2, 5}, b{1, 1, 1, 1, 0};
    ASSERT_EQ(Fpga().CAN_SetBaudRate({a, b}), DaqResultOk);
    EXPECT_EQ(All(152), (std::vector<TFpgaWords>{{152, 0x021D2500, 0x01111000}}));
    ASSERT_EQ(Fpga().CAN_SetBaudRate({a}), DaqResultOk);
    EXPECT_EQ(Last(152), (TFpgaWords{152, 0x021D2500, 0}));

    const struct {
        std::vector<bool> ListenOnly;
        std::uint32_t Reg1;
    } modes[] = {
        {{true}, 0x60600000}, // exactly one element: port 1 too
        {{false}, 0x00600000},
        {{true, false}, 0x60000000},
        {{false, true}, 0x00600000},
        {{false, false}, 0},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.Reg1);
        ASSERT_EQ(Fpga().CAN_SetOperationMode(m.ListenOnly), DaqResultOk);
        EXPECT_EQ(Last(153), (TFpgaWords{153, m.Reg1, U}));
    }

    // Device id 8 sends one command per port, with the port number.
    Use(8);
    ASSERT_EQ(Fpga().CAN_SetBaudRate({a, b}), DaqResultOk);
    EXPECT_EQ(All(152), (std::vector<TFpgaWords>{{152, 0x021D2500, 0}, {152, 0x01111000, 1}}));
    ASSERT_EQ(Fpga().CAN_SetOperationMode({true, false}), DaqResultOk);
    EXPECT_EQ(All(153), (std::vector<TFpgaWords>{{153, 0x60000000, 0}, {153, 0, 1}}));
    ASSERT_EQ(Fpga().CAN_SetOneShotOperationMode({false, true}), DaqResultOk);
    EXPECT_EQ(All(157), (std::vector<TFpgaWords>{{157, 0, 0}, {157, 1, 1}}));
    EXPECT_EQ(Fpga().CAN_SetOneShotOperationMode({}), 1);

    ASSERT_EQ(Fpga().CANFD_SetNominalBaudRate(a, 2), DaqResultOk);
    ASSERT_EQ(Fpga().CANFD_SetDataBaudRate(a, 2), DaqResultOk);
    ASSERT_EQ(Fpga().CANFD_SetListenOnly(true, 3), DaqResultOk);
    ASSERT_EQ(Fpga().CANFD_SetRetransmit(true, 1), DaqResultOk);
    EXPECT_EQ(All(158), (std::vector<TFpgaWords>{{158, 0x002, 0x010C0100},
                                                 {158, 0x102, 0x010C0100},
                                                 {158, 0x203, 0x03000000},
                                                 {158, 0x301, 0x00400000}}));

    Sim().SetAnswer(155, {0x43414E2D, 0x46443200, 0x00001401});
    TCANProperties prop;
    ASSERT_EQ(Fpga().CAN_GetProperties(prop), DaqResultOk);
    EXPECT_EQ(prop.Name, QByteArray("CAN-FD2\0\0\0", 10)); // not cut
    EXPECT_EQ(prop.CAN, 16);                             // 20 ports limited to 16
    EXPECT_TRUE(prop.OutputEnabled);
    Sim().SetAnswer(155, {0, 0, 0x00000002});
    ASSERT_EQ(Fpga().CAN_GetProperties(prop), DaqResultOk);
    EXPECT_EQ(prop.CAN, 1);
    EXPECT_FALSE(prop.OutputEnabled);
}

TEST_F(TFpgaFunctions, ReadUARTRefusesMoreThanEightBytes)
{
    std::uint32_t size = 0, v1 = 0, v2 = 0;
    Sim().SetAnswer(20, {9, 0x11, 0x22});
    EXPECT_EQ(Fpga().ReadUART(3, size, v1, v2), DaqResultInvalidData);
    EXPECT_EQ((std::vector<std::uint32_t>{size, v1, v2}), (std::vector<std::uint32_t>{9, 0x11, 0x22}));
    EXPECT_EQ(Last(20), (TFpgaWords{20, 3, U}));
    Sim().SetAnswer(20, {8, 1, 2});
    EXPECT_EQ(Fpga().ReadUART(3, size, v1, v2), DaqResultOk);
}

TEST_F(TFpgaFunctions, StagedPowerOn)
{
    // Already on: code 23 answers a mask; nothing else is sent.
    ASSERT_EQ(Fpga().SendFPGACmd(21, 0xFF, U), DaqResultOk);
    bool detected = false;
    EXPECT_EQ(Fpga().SetPowerOn(8, detected), DaqResultOk);
    EXPECT_TRUE(detected);
    EXPECT_EQ(All(21).size(), 1u);
    EXPECT_EQ(FClock->Slept(), 0);

    // Off: ten status reads 100 ms apart, then the channels bit by bit, the delay of the first run.
    ASSERT_EQ(Fpga().SetPowerOff(), DaqResultOk);
    Sim().ClearReceivedCommands();
    EXPECT_EQ(Fpga().SetPowerOn(3, detected), DaqResultOk);
    EXPECT_TRUE(detected);
    std::vector<std::uint32_t> masks;
    for (const auto& c : All(21))
        masks.push_back(c[1]);
    EXPECT_EQ(masks, (std::vector<std::uint32_t>{0x80, 0x80, 0x80, 0x82, 0x82, 0x82, 0x86, 0x87}));
    EXPECT_EQ(Sim().ChannelPowerMask(), 0x87u);
    EXPECT_EQ(All(8).size(), 18u);
    std::vector<std::int64_t> expectedSleeps(10, 100);
    expectedSleeps.insert(expectedSleeps.end(), 8, 200);
    EXPECT_EQ(FClock->Sleeps(), expectedSleeps);

    // The delay differs from run to run.
    std::vector<std::int64_t> delays;
    for (int run = 0; run < 4; ++run) {
        ASSERT_EQ(Fpga().SetPowerOff(), DaqResultOk);
        const std::size_t before = FClock->Sleeps().size();
        Fpga().SetPowerOn(8, detected);
        delays.push_back(FClock->Sleeps()[before + 10]);
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t>{217, 183, 234, 166}));
    EXPECT_EQ(Sim().ChannelPowerMask(), 0xFFu);

    // No supply: everything at once, result 1.
    ASSERT_EQ(Fpga().SetPowerOff(), DaqResultOk);
    Sim().SetPowerSupply(0);
    Sim().ClearReceivedCommands();
    EXPECT_EQ(Fpga().SetPowerOn(3, detected), 1);
    EXPECT_FALSE(detected);
    EXPECT_EQ(All(21), (std::vector<TFpgaWords>{{21, 0x7, U}}));
}

TEST_F(TFpgaFunctions, TimeStatus)
{
    core::TDateTime abs = 0;
    bool tracking = true, started = true, syncError = false;
    // 13:45:30, 2024-02-29, 250 ms, started, tracking.
    Sim().SetAnswer(88, {0x000D2D1E, (2024u << 16) | (2 << 8) | 29, (250u << 16) | 0x2});
    ASSERT_EQ(Fpga().Time_GetStatus(abs, tracking, started, syncError, true), DaqResultOk);
    EXPECT_NEAR(abs, core::EncodeDateTime(2024, 2, 29, 13, 45, 30, 250), 1e-9);
    EXPECT_TRUE(tracking);
    EXPECT_TRUE(started);
    EXPECT_FALSE(syncError);
    ASSERT_EQ(Fpga().Time_GetStatus(abs, tracking, started, syncError, false), DaqResultOk);
    EXPECT_NEAR(abs, core::EncodeDateTime(2024, 2, 29, 13, 45, 30, 0), 1e-9);

    // A year outside 2001 ... 2050 comes from the computer clock; month and day from the answer.
    Sim().SetAnswer(88, {0, (1999u << 16) | (6 << 8) | 15, 0x5});
    ASSERT_EQ(Fpga().Time_GetStatus(abs, tracking, started, syncError, false), DaqResultOk);
    EXPECT_NEAR(abs, core::EncodeDate(QDate::currentDate().year(), 6, 15), 1e-9);
    EXPECT_FALSE(tracking);
    EXPECT_TRUE(syncError);

    // No valid date: the outputs keep their starting values.
    Sim().SetAnswer(88, {0, (2024u << 16) | (2 << 8) | 30, 0x2});
    ASSERT_EQ(Fpga().Time_GetStatus(abs, tracking, started, syncError, false), DaqResultOk);
    EXPECT_EQ(abs, -1);
    EXPECT_FALSE(tracking || started);
    EXPECT_TRUE(syncError);
}

TEST_F(TFpgaFunctions, IRIGFrameTime)
{
    auto frame = [](int ASec, int AMin, int AHour, bool ASign, bool ABit26) {
        return std::uint32_t((ASign ? 1 : 0) | ((ASec % 10) << 1) | ((ASec / 10) << 6) | ((AMin % 10) << 9)
                             | ((AMin / 10) << 14) | ((AHour % 10) << 18) | ((AHour / 10) << 23)
                             | (ABit26 ? 1 << 26 : 0));
    };
    const struct {
        std::uint32_t W0;
        std::int32_t Result;
        double Seconds;
    } cases[] = {
        {frame(4, 3, 26, true, true), 0, 86400 + 2 * 3600 + 3 * 60 + 4}, // 26 h: one day and 2 h
        {frame(4, 3, 26, false, true), 0, -(86400 + 2 * 3600 + 3 * 60 + 4)},
        {frame(59, 59, 23, true, false), 0, 86399 + 1},
        {frame(0, 0, 0, false, false), 0, 1},
        {frame(65, 0, 0, true, true), 12, 0}, // 65 seconds cannot be decoded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.W0);
        Sim().SetAnswer(96, {c.W0, 0, 0});
        double seconds = -99;
        EXPECT_EQ(Fpga().Time_GetSecPartOfIRIGFrame(seconds), c.Result);
        EXPECT_EQ(seconds, c.Seconds);
    }
}

TEST_F(TFpgaFunctions, FpgaEEPROM)
{
    std::uint8_t data[128];
    for (int i = 0; i < 128; ++i)
        data[i] = static_cast<std::uint8_t>(255 - i);
    EXPECT_EQ(Fpga().EEPROMWrite(60, data, 8), DaqResultInvalidBlock);
    EXPECT_TRUE(All(30).empty());
    EXPECT_THROW(Fpga().EEPROMWrite(64, data, 6), core::EAssertionFailed);
    ASSERT_EQ(Fpga().EEPROMWrite(64, data, 128), DaqResultOk);
    const auto writes = All(30);
    ASSERT_EQ(writes.size(), 32u);
    EXPECT_EQ(writes[1], (TFpgaWords{30, (68u << 16) | 4, 0xFBFAF9F8}));
    EXPECT_EQ(Sim().Eeprom().Read(64, 128), QByteArray(reinterpret_cast<const char*>(data), 128));

    std::uint8_t back[128] = {};
    ASSERT_EQ(Fpga().EEPROMRead(64, 128, back), DaqResultOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back), 128), QByteArray(reinterpret_cast<const char*>(data), 128));
    const auto reads = All(29);
    ASSERT_EQ(reads.size(), 11u); // ten of 12 bytes and one of 8
    EXPECT_EQ(reads.back(), (TFpgaWords{29, (184u << 16) | 8, U}));
}

TEST_F(TFpgaFunctions, GPSCommandTextTravelsInChunksOfEight)
{
    ASSERT_EQ(Fpga().GPS_SendCmdNl("$PSTMA", 0), DaqResultOk);
    EXPECT_EQ(All(60), (std::vector<TFpgaWords>{{60, 0x24505354, 0x4D410D0A}}));
    ASSERT_EQ(Fpga().GPS_SendCmdNl("$PSTMAB", 1), DaqResultOk);
    EXPECT_EQ(All(64), (std::vector<TFpgaWords>{{64, 0x24505354, 0x4D41420D}, {64, 0x0A000000, 0}}));
}

TEST_F(TFpgaFunctions, ReadersAndTheirFailureValues)
{
    std::uint32_t a = 0, b = 0, c = 0;
    Sim().SetAnswer(224, {3, 4, 5});
    ASSERT_EQ(Fpga().DAC_Status(a, b, c), DaqResultOk);
    EXPECT_EQ((std::vector<std::uint32_t>{a, b, c}), (std::vector<std::uint32_t>{3, 4, 5}));

    Sim().SetAnswer(70, {0x1234, 0, 0});
    EXPECT_EQ(Fpga().GPS_GetLeapSeconds(), 0x34);
    FSlave->Device->InjectFault({station::sfTransportError, fx2I2CWrite, 70, 1, 31});
    EXPECT_EQ(Fpga().GPS_GetLeapSeconds(), -1);

    Sim().SetTemperature(-5);
    Sim().SetOverTemperature(true);
    std::int32_t temperature = 99;
    ASSERT_EQ(Fpga().ReadTemperature(1, temperature, false), DaqResultOk);
    EXPECT_EQ(temperature, -5);
    EXPECT_TRUE(FSlave->Reports.Warnings().empty());
    ASSERT_EQ(Fpga().ReadTemperature(1, temperature, true), DaqResultOk);
    ASSERT_EQ(FSlave->Reports.Warnings().size(), 1u);
    EXPECT_EQ(FSlave->Reports.Warnings()[0].Msg, QStringLiteral("Motherboard over temperature error"));
    FSlave->Device->InjectFault({station::sfTransportError, fx2I2CWrite, 12, 1, 31});
    EXPECT_EQ(Fpga().ReadTemperature(1, temperature, true), 31);
    EXPECT_EQ(temperature, 0);

    TRUVARED_FPGA_Status status;
    FSlave->Device->InjectFault({station::sfTransportError, fx2I2CWrite, 8, 1, 31});
    EXPECT_EQ(Fpga().GetFPGAStatus(status), 31);
    EXPECT_EQ(status.Error, 0x10000000u);
    EXPECT_EQ(status.Booting, 1);
    Sim().SetPowerSupply(2);
    Sim().SetSlotID(5);
    ASSERT_EQ(Fpga().GetFPGAStatus(status), DaqResultOk);
    EXPECT_EQ((std::vector<int>{int(status.Error), status.Booting, status.PowerSupply, status.SlotID, status.PowerGood}),
              (std::vector<int>{0, 0, 2, 5, 1}));

    double fan = -1;
    ASSERT_EQ(Fpga().SetCustomFanSpeed(-1, 40), DaqResultOk);
    EXPECT_EQ(Last(22), (TFpgaWords{22, 1250000, 500000}));
    ASSERT_EQ(Fpga().ReadFanValueInPerc(fan), DaqResultOk);
    EXPECT_EQ(fan, 40);
    ASSERT_EQ(Fpga().SendFPGACmd(22, 0, 0), DaqResultOk); // a fan period of 0: the division fails
    EXPECT_EQ(Fpga().ReadFanValueInPerc(fan), DaqResultBadFormat);
    EXPECT_EQ(Fpga().SetCustomFanSpeed(7), DaqResultOk);
    EXPECT_TRUE(All(24).empty());
}

TEST_F(TFpgaFunctions, ParameterPacking)
{
    ASSERT_EQ(Fpga().ADC_WriteFilterBQParam(1, 2, 0.5, 16, 3), DaqResultOk);
    EXPECT_EQ(Last(132), (TFpgaWords{132, 0x03000102, 32768}));
    ASSERT_EQ(Fpga().ADC_WriteFilterBQParam(0, 0, -0.25, 8, 0), DaqResultOk);
    EXPECT_EQ(Last(132), (TFpgaWords{132, 0, 0xFFFFFFC0}));
    ASSERT_EQ(Fpga().DAC_WriteFilterBQParam(0, 1, 1e10, 0, 0), DaqResultOk);
    EXPECT_EQ(Last(142), (TFpgaWords{142, 1, 2147483647}));
    ASSERT_EQ(Fpga().DAC_WriteFilterBQParam(0, 1, -2.5, 0, 0), DaqResultOk); // rounded half to even
    EXPECT_EQ(Last(142), (TFpgaWords{142, 1, 0xFFFFFFFE}));
    ASSERT_EQ(Fpga().ADC_WriteFilterBQSRDiv(3, 4), DaqResultOk);
    EXPECT_EQ(Last(130), (TFpgaWords{130, 3, 3}));
    // IEEE 754 single 1.0 is 0x3F800000; the channel id keeps its low byte.
    ASSERT_EQ(Fpga().ADC_SetECATSDOOutputGain(0x1FF, 1.0f), DaqResultOk);
    EXPECT_EQ(Last(135), (TFpgaWords{135, 0x2FF, 0x3F800000}));
    ASSERT_EQ(Fpga().SetLabel(2, 3, QByteArray("ABCDEFGH"), 1), DaqResultOk);
    EXPECT_EQ(Last(35), (TFpgaWords{35, 0x02034243, 0x44454647}));
    ASSERT_EQ(Fpga().SetLabel(2, 3, QStringLiteral("XYZ"), 1), DaqResultOk);
    EXPECT_EQ(Last(35), (TFpgaWords{35, 0x0203595A, 0}));
    ASSERT_EQ(Fpga().Time_SetTime(core::EncodeDateTime(2023, 11, 5, 7, 8, 9, 0)), DaqResultOk);
    EXPECT_EQ(Last(92), (TFpgaWords{92, 0x00070809, (2023u << 16) | 0x0B05}));
    TCNTPropList counters{};
    counters[0].Cnt0_mode = 1;
    counters[1].Matrix_select = 0xF; // only three bits count
    counters[8].Invert = 1;
    ASSERT_EQ(Fpga().CNT_SetProperties(counters), DaqResultOk);
    EXPECT_EQ(Last(202), (TFpgaWords{202, 0x00010E00, 0}));
    EXPECT_EQ(Last(206), (TFpgaWords{206, 0x10000000, 0}));
    ASSERT_EQ(Fpga().SetWatchdog(false, 500, 0, 0), DaqResultOk);
    ASSERT_TRUE(WaitUntil([&]() { return Last(31).has_value(); }));
    EXPECT_EQ(Last(31), (TFpgaWords{31, 0, 0}));
}

TEST_F(TFpgaFunctions, RangeChecksAndDeviceChecksSendNothing)
{
    EXPECT_THROW(Fpga().SetLED(-1), core::ERangeError);
    EXPECT_THROW(Fpga().CNT_SetDivider(-1), core::ERangeError);
    EXPECT_THROW(Fpga().SetClockMode2(128), core::ERangeError);
    EXPECT_THROW(Fpga().GPS_SetDistance(1, -5), core::ERangeError);
    EXPECT_THROW(Fpga().ADC_WriteFilterBQSRDiv(-1, 1), core::ERangeError);
    EXPECT_TRUE(Sim().ReceivedCommands().empty());
    EXPECT_EQ(Fpga().SetClockModeMultiplier(true, 8, 5), DaqResultNotSupported);
    ASSERT_EQ(Fpga().SetClockMode2(3), DaqResultOk);
    EXPECT_EQ(Last(7), (TFpgaWords{7, 0x03000000, U}));

    Use(3);
    EXPECT_THROW(Fpga().SetClockMode2(1), core::EAssertionFailed);
    Use(1);
    ASSERT_EQ(Fpga().SetClockModeMultiplier(true, 8, 5), DaqResultOk);
    EXPECT_EQ(Last(7), (TFpgaWords{7, 0x10003, 5}));
    ASSERT_EQ(Fpga().SetClockModeMultiplier(false, 8, 5), DaqResultOk);
    EXPECT_EQ(Last(7), (TFpgaWords{7, 1, 1}));
}

TEST_F(TFpgaFunctions, TimestampsStayBelowTheirMaximum)
{
    FSlave->Device->BridgeChip().SetTimestamp(0xFFFFFFFF);
    std::uint32_t stamp = 0;
    ASSERT_EQ(Fpga().GetCurrentTime(stamp), DaqResultOk);
    EXPECT_EQ(stamp, 0x0FFFFFFFu);
    EXPECT_LT(stamp, Fpga().MaxTimestampValue());
    Use(1);
    FSlave->Device->BridgeChip().SetTimestamp(0xFFFFFFFF);
    ASSERT_EQ(Fpga().GetCurrentTime(stamp), DaqResultOk);
    EXPECT_EQ(stamp, 0x07FFFFFFu);
    EXPECT_EQ(Fpga().MaxTimestampValue(), 0x8000000u);
    Fpga().SetDeviceID(102);
    EXPECT_THROW(Fpga().GetCurrentTime(stamp), core::EAssertionFailed);
}

} // namespace
} // namespace velmora::devices
