// The test-board generations on their simulated transports: transport choice, identity texts and
// model names, mode set-up and channel routing, bridge completion, shorts, supplies, the command
// operations (seen in the transports' diagnostic lines) and the log hand-over.
#include "core/runtime/Clock.h"
#include "instruments/InstrumentTestHelpers.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardDeviceCanPortInterfaceUnit.h"
#include "instruments/testboard/TestBoardInterfaceFactoryUnit.h"
#include "instruments/testboard/TestBoardSerialPortInterfaceUnit.h"
#include "support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace velmora::instruments {
namespace {

// A clock that records every sleep.
class TRecordingClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow; }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        FSleeps.push_back(AMilliseconds);
        FNow += AMilliseconds > 0 ? AMilliseconds : 1;
    }
    std::vector<std::int64_t> FSleeps;

private:
    std::int64_t FNow = 0;
};

// Boards of each generation with simulated transports; the commands they send are read from the
// transports' diagnostic lines, the log lines from the log event.
class SimulatedBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPreviousHook = SetTestBoardDebugOutputHook([this](const QString& AText) {
            static const QString marker = QStringLiteral("PerformSimulatedCommand: Command: ");
            const qsizetype at = AText.indexOf(marker);
            if (at >= 0)
                FCommands << AText.mid(at + marker.size()).section(QStringLiteral(" -> "), 0, 0);
        });
    }
    void TearDown() override { SetTestBoardDebugOutputHook(FPreviousHook); }

    template <class T>
    std::unique_ptr<T> Board()
    {
        auto board = std::make_unique<T>();
        board->Interface().SetIsSimulated(true);
        board->Interface().SetLogging(true);
        board->SetOnLogEvent([this](const core::TExtendedLogData& AData, const QString& AMessage) {
            FLog << AData.GetPrefix() + AMessage;
        });
        EXPECT_TRUE(board->Connect());
        return board;
    }

    std::shared_ptr<TRecordingClock> FClock = std::make_shared<TRecordingClock>();
    core::TScopedClock FScopedClock{FClock};
    TTestBoardDebugOutputHook FPreviousHook;
    QStringList FCommands;
    QStringList FLog;
};

// Gives tests the identity setter of the first generation (its transport is still the
// first generation's: the class passes its own type up).
class TIdentityV1 : public TDuvEziV1 {
public:
    using TDuvEziV1::SetIdentity;
    using TDuvEziV1::SetSerialNumberData;
};

TEST(TestBoardInterfaceFactory, EachGenerationGetsItsTransport)
{
    const auto created = [](TTestBoardClass AClass) -> std::unique_ptr<TTestBoardInterface> {
        const TTestBoardInterfaceClass make = TTestBoardInterfaceFactory::GetInterfaceClass(AClass);
        return make ? make() : nullptr;
    };
    const auto v1 = created(typeid(TDuvEziV1));
    const auto v2 = created(typeid(TDuvEziV2));
    const auto v3 = created(typeid(TDuvEziV3));
    ASSERT_TRUE(v1 && v2 && v3);
    EXPECT_EQ(typeid(*v1), typeid(TTestBoardDeviceCanPortInterface));
    EXPECT_EQ(typeid(*v2), typeid(TTestBoardSerialPortInterface));
    EXPECT_EQ(typeid(*v3), typeid(TTestBoardSerialPortInterfaceV2));
    EXPECT_EQ(TTestBoardInterfaceFactory::GetInterfaceClass(typeid(TDuvEziTestBoard)), nullptr);
    EXPECT_EQ(TTestBoardInterfaceFactory::GetInterfaceClass(typeid(TIdentityV1)), nullptr) << "the exact class";
    TDuvEziV2 board;
    EXPECT_NE(TTestBoardInterfaceFactory::GetInterfaceClass(board), nullptr);
    EXPECT_TRUE(board.Interface().HasSerialPort());
    EXPECT_TRUE(board.Interface().HasDeviceCanPort());
    EXPECT_EQ(board.Interface().DeviceCanPortBaudRate(), 500000);
}

TEST(DuvEziTestBoard, IdentityTextsAndFirstGenerationNames)
{
    TIdentityV1 board;
    EXPECT_EQ(board.Name(), QStringLiteral("VO-REZ 1 (V1)")) << "before the identity is read";
    EXPECT_EQ(board.HWVersion(), QString());
    EXPECT_EQ(board.SerialNumber(), QString());
    EXPECT_EQ(board.ChargeAdapterType(), catRevision1);
    board.SetSerialNumberData(0x1A2B3C);
    EXPECT_EQ(board.SerialNumber(), QString()) << "not before the identity is valid";
    const struct {
        QByteArray HW;
        const char* Name;
    } table[] = {
        {Bytes({1, 4, 0, 9}), "VO-REZ 1 (V3)"},
        {Bytes({2, 0, 0, 0}), "RI-ZOZ 2"},
        {Bytes({1, 3, 7, 7}), "VO-REZ 1"},
        {Bytes({0, 9, 0, 0}), "VO-REZ 1"},
    };
    for (const auto& row : table) {
        board.SetIdentity(Bytes({3, 12}), row.HW);
        EXPECT_EQ(board.Name(), QString::fromLatin1(row.Name)) << row.HW.toHex().constData();
    }
    EXPECT_EQ(board.HWVersion(), QStringLiteral("0.9.0.0"));
    EXPECT_EQ(board.FWVersion(), QStringLiteral("3.12"));
    EXPECT_EQ(board.SerialNumber(), QStringLiteral("1A2B3C")) << "upper-case, no leading zeros";
    EXPECT_EQ(TDuvEziV2().Name(), QStringLiteral("RI-ZOZ 2"));
    EXPECT_EQ(TDuvEziV3().Name(), QStringLiteral("ZA-DEZ 3"));
}

TEST_F(SimulatedBoard, EveryGenerationIsConnectedAndReadsItsIdentityInSimulation)
{
    auto v1 = Board<TDuvEziV1>();
    auto v2 = Board<TDuvEziV2>();
    auto v3 = Board<TDuvEziV3>();
    EXPECT_TRUE(v1->IsConnected());
    EXPECT_TRUE(v2->IsConnected());
    EXPECT_TRUE(v3->IsConnected()) << "the third generation's simulated answers carry status 0";
    EXPECT_TRUE(v1->ReadInfo());
    EXPECT_TRUE(v2->ReadInfo());
    EXPECT_TRUE(v3->ReadInfo()) << "serial and version answers of the expected lengths";
    EXPECT_TRUE(v3->InfoValid());
    EXPECT_EQ(v3->HWVersion(), QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(v3->PerformHardwareReset());
    EXPECT_TRUE(v3->Apply());
    EXPECT_TRUE(v2->Apply());
    EXPECT_FALSE(v3->PerformCanEchoTest());
    EXPECT_TRUE(v2->PerformCanEchoTest()) << "echo through the simulated exchange";

    v1->Disconnect();
    EXPECT_FALSE(v1->IsConnected()) << "a disconnected transport sends no echo";
}

TEST_F(SimulatedBoard, ApplyStateRegisterSendsSwitchModuleAndApplyWithTheModuleRequestCarryingMainBytes4To7)
{
    auto board = Board<TDuvEziV1>();
    QByteArray image = Bytes({0x01, 0x02, 0x03, 0x04, 0x15, 0x26, 0x37, 0x48, 0xA1, 0xB2, 0xC3, 0x00});
    board->StateRegister().LoadData(image);
    FCommands.clear();
    EXPECT_TRUE(board->Apply());
    EXPECT_EQ(FCommands, QStringList({QStringLiteral("Type 14 (Setup switch state), Data 01 02 03 04 15 26 37 48"),
                                      QStringLiteral("Type 15 (Setup module state), Data A1 B2 C3 00 15 26 37 48"),
                                      QStringLiteral("Type 22 (Apply state), Data ")}));
    ASSERT_FALSE(FLog.isEmpty());
    EXPECT_EQ(FLog.back(), QStringLiteral("DuvEziTestBoardUnit.TDuvEziV1.ApplyStateRegister: Switches=A1 A10 D3 E1 E2 "
                                          "F3 F9 F11 F13 H2 H3 H6 H9 H10 H11 H14 I4  Modules="
                                          "IN1 IN6 IN8 AO2 AO5 AO6 AO8 BR1 BR2 BR7 BR8"));

    auto v3 = Board<TDuvEziV3>();
    v3->StateRegister().Enable(swModuleXJ, 16);
    FCommands.clear();
    EXPECT_TRUE(v3->Apply());
    ASSERT_EQ(FCommands.size(), 3);
    EXPECT_EQ(FCommands[0], QStringLiteral("Type 14 (Setup switch state), Data 00 00 00 00 00 00 00 00 00"));
    EXPECT_TRUE(FCommands[1].endsWith(QStringLiteral(" 00 00 00 02"))) << "all 64 module bytes";
    EXPECT_EQ(FCommands[1].count(QLatin1Char(' ')), 6 + 63);
}

TEST_F(SimulatedBoard, FirstGenerationModesSetUpTheirSwitches)
{
    auto board = Board<TDuvEziV1>();
    const struct {
        TTestBoardMode Mode;
        const char* Switches;
    } table[] = {
        {tbmNone, ""},
        {tbmAI, "A1 A8 B1 "},
        {tbmExcFlukeCurrent, "A1 A3 A6 A8 A11 A12 "},
        {tbmBridge, ""},
        {tbmTedsIEPE, "D3 "},
        {tbmInputType, "A4 D1 H9 H12 "},
        {tbmAlarmPin, "A2 A4 D2 "},
        {tbmKVI_CMR, "A1 A7 A9 B1 H7 "},
        {tbmAI_RTD, "A1 A8 A9 B1 H2 H5 H12 "},
        {tbmResistance4Wire, "A1 A6 A8 A11 A12 "},
        {tbmResistance2Wire, "A1 A6 A8 A10 A11 A12 "},
        {tbmCurrentClamp, "H4 H8 H16 "},
        {tbmAICurrentAux, "A1 A7 A8 A9 A10 A11 A12 "},
        {tbmCMRNoGndMidExc, "A1 A6 A8 B2 H9 H12 "},
        {tbmVariableCounters, "A1 A4 A8 A9 B1 B2 D1 "},
    };
    for (const auto& row : table) {
        board->StateRegister().Enable(swMainK, 1); // not in this layout
        board->StateRegister().Enable(swMainH, 13);
        board->StateRegister().Enable(swMainE, 8); // left over from before: cleared by the mode
        EXPECT_TRUE(board->SetMode(row.Mode));
        EXPECT_EQ(board->GetMode(), row.Mode);
        EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QString::fromLatin1(row.Switches))
            << TTestBoardConsts::GetTestBoardModeName(row.Mode).toStdString();
    }
    for (int mode = 0; mode < TestBoardModeCount; ++mode)
        EXPECT_TRUE(board->SupportsMode(TTestBoardMode(mode)));
    EXPECT_FALSE(board->SupportsMode(TTestBoardMode(64)));
    EXPECT_FALSE(board->SupportsMode(TTestBoardMode(200)));
}

TEST_F(SimulatedBoard, SecondGenerationOpensTheBoardShortBeforeEveryMode)
{
    auto board = Board<TDuvEziV2>();
    FCommands.clear();
    EXPECT_TRUE(board->SetMode(tbmAI));
    EXPECT_EQ(FCommands, QStringList{QStringLiteral("Type 26 (Short input), Data 00")});
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("A1 A8 B1 "));
}

TEST_F(SimulatedBoard, ThirdGenerationSetsUpItsFewModesAndAcceptsEveryOther)
{
    auto board = Board<TDuvEziV3>();
    const struct {
        TTestBoardMode Mode;
        const char* Switches;
    } table[] = {{tbmAI, "A1 A2 A8 B1 "}, {tbmAIHV, "A2 A8 "}, {tbmExcVoltage, "H7 "}, {tbmBridge, ""}};
    for (const auto& row : table) {
        board->StateRegister().Enable(swMainK, 2);
        EXPECT_TRUE(board->SetMode(row.Mode));
        EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QString::fromLatin1(row.Switches));
    }
    EXPECT_EQ(board->GetMode(), tbmBridge) << "stored although not supported";
    EXPECT_FALSE(board->SupportsMode(tbmBridge));
    EXPECT_TRUE(board->SupportsMode(tbmExcVoltage));
    EXPECT_TRUE(board->PerformStateReset());
    EXPECT_EQ(board->GetMode(), tbmNone);

    // Relay operations the third generation does not have.
    board->SetMode(tbmAI);
    EXPECT_FALSE(board->EnableMultimeter(true));
    EXPECT_FALSE(board->ShortAllChannels(stStandard));
    EXPECT_FALSE(board->SetBridgeMode(bmFull, bstNormal));
    EXPECT_FALSE(board->EnablePPSInput(true));
    EXPECT_FALSE(board->EnableChargeAdapterMode(caBypass));
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("A1 A2 A8 B1 "));
}

TEST_F(SimulatedBoard, EnableChannelRoutesByModeAndDisableChannelClearsTheSame)
{
    auto board = Board<TDuvEziV1>();
    const struct {
        TTestBoardMode Mode;
        int Index;
        bool Result;
        const char* Switches;
        const char* Modules;
    } table[] = {
        {tbmAI, 0, true, "A1 A8 B1 ", "IN1"},
        {tbmAO, 7, true, "A3 ", "AO8"},
        {tbmExcVoltage, 2, true, "H7 ", "BR3"},
        {tbmBridge, 3, true, "", "IN4 BR4"},
        {tbmTEDSInverse, 1, true, "D3 ", "IN2 AO2"},
        {tbmCounterExc5V, 9, true, "A2 A4 F2 ", ""},
        {tbmCounterExc12V, 9, true, "A2 A4 F10 ", ""},
        {tbmTeds, 15, true, "E8 ", ""},
        {tbmAI, 8, true, "A1 A8 B1 ", ""},             // listed mode, no IN9
        {tbmCounterExc12V, -1, true, "A2 A4 ", ""},    // a negative channel reaches no switch
        {tbmAIHV, 0, false, "A8 ", ""},
        {tbmCANSupply, 0, false, "A2 A4 ", ""},
        {tbmNone, 0, false, "", ""},
    };
    for (const auto& row : table) {
        board->SetMode(row.Mode);
        const std::string what = TTestBoardConsts::GetTestBoardModeName(row.Mode).toStdString() + " "
                                 + std::to_string(row.Index);
        EXPECT_EQ(board->EnableChannel(row.Index), row.Result) << what;
        EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QString::fromLatin1(row.Switches)) << what;
        EXPECT_EQ(board->StateRegister().ListEnabledModules(), QString::fromLatin1(row.Modules)) << what;
        EXPECT_EQ(board->DisableChannel(row.Index), row.Result) << what;
        EXPECT_EQ(board->StateRegister().ListEnabledModules(), QString()) << what;
    }

    auto v3 = Board<TDuvEziV3>();
    v3->SetMode(tbmAI);
    EXPECT_TRUE(v3->EnableChannel(15));
    EXPECT_FALSE(v3->EnableChannel(16)) << "no IN17";
    EXPECT_EQ(v3->StateRegister().ListEnabledModules(), QStringLiteral("IN16"));
    v3->SetMode(tbmExcVoltage);
    EXPECT_TRUE(v3->EnableChannel(0));
    EXPECT_EQ(v3->StateRegister().ListEnabledModules(), QStringLiteral("EX1"));
    v3->SetMode(tbmAIHV);
    EXPECT_FALSE(v3->EnableChannel(0));
}

TEST_F(SimulatedBoard, SetBridgeModeCompletesTheBridgePerModeAndSubType)
{
    auto board = Board<TDuvEziV1>();
    const struct {
        TBridgeMode Mode;
        TBridgeSubType SubType;
        bool Result;
        const char* Switches;
    } table[] = {
        {bmQ120, bstGM, true, "H2 H3 H4 H7 H8 H12 "},
        {bmQ120, bstNormal, true, "H7 H8 H9 H11 H15 H16 "},
        {bmFull, bstScania, true, "H1 H3 H4 H7 H8 H10 H12 H15 H16 "},
        {bmHalf, bstQuarterBridgeInMinusToR, true, "H4 H7 H9 H12 H16 "},
        {bmQ350_4wire, bstGM, true, "H2 H4 H7 H8 H12 "},
        {bmQ350, bstInverted, true, "H7 H8 H10 H12 H16 "},
        {bmResistance120, bstGM, true, "H2 H3 H4 H7 "},
        {bmResistance350, bstNormal, true, "H2 H4 H7 "},
        {bmResistance240, bstQuarterBridgeInMinusToR, true, "H3 H4 H7 H15 H16 "},
        {TBridgeMode(9), bstNormal, false, "H7 H8 H9 H11 "},
    };
    for (const auto& row : table) {
        board->StateRegister().Enable(swMainA, 1);
        EXPECT_EQ(board->SetBridgeMode(row.Mode, row.SubType), row.Result);
        EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QString::fromLatin1(row.Switches))
            << int(row.Mode) << " " << int(row.SubType);
    }
}

TEST_F(SimulatedBoard, CanExcitationTurnsOnAtMostOneSupplySwitch)
{
    auto board = Board<TDuvEziV1>();
    const struct {
        TTestBoardCANSupply Mode;
        int Channel;
        const char* Switches;
    } table[] = {
        {tbcsBoardChannels_12V, 2, "F11 "}, {tbcsCAN2_5V, 2, "I2 "},        {tbcsCAN1_12V, 0, "I3 "},
        {tbcsBoardChannels_5V, 7, "F8 "},   {tbcsBoardChannels_5V, 8, ""}, {tbcsNone, 0, ""},
    };
    for (const auto& row : table) {
        board->StateRegister().Enable(swMainF, 1);
        board->StateRegister().Enable(swMainI, 4);
        EXPECT_TRUE(board->EnableCanExcitationMode(row.Mode, row.Channel));
        EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QString::fromLatin1(row.Switches));
    }
}

TEST_F(SimulatedBoard, FirstGenerationShortsWithRelaysByMode)
{
    auto board = Board<TDuvEziV1>();
    const struct {
        TTestBoardMode Mode;
        TShortType Type;
        bool Result;
        const char* Switches;
    } table[] = {
        {tbmAI, stStandard, true, "A3 A4 H10 H11 "},
        {tbmAI, stNoGnd, true, "A3 H10 H11 "},
        {tbmAI, stNoGndMidExc, true, "H1 H10 H11 "},
        {tbmAI_RTD, stAIRTD, true, "A9 H2 H5 H12 "},
        {tbmAIHV, stStandard, true, "A7 A8 A9 "},
        {tbmKVI_ACC, stNoGnd, true, "H7 H10 H11 "},
        {tbmExcSense, stStandard, true, "A6 A12 H2 H5 "},
        {tbmAO, stStandard, false, "A3 "},
    };
    for (const auto& row : table) {
        board->SetMode(row.Mode);
        FLog.clear();
        EXPECT_EQ(board->ShortAllChannels(row.Type), row.Result);
        EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QString::fromLatin1(row.Switches))
            << TTestBoardConsts::GetTestBoardModeName(row.Mode).toStdString() << " " << int(row.Type);
        EXPECT_EQ(FLog, QStringList{QStringLiteral("DuvEziTestBoardUnit.TDuvEziV1.ShortAllChannels: ShortType=%1")
                                        .arg(int(row.Type))});
    }
}

TEST_F(SimulatedBoard, SecondGenerationShortsOnTheBoardUnlessOnlyRelaysCanDoIt)
{
    auto board = Board<TDuvEziV2>();
    board->SetMode(tbmAI);
    FCommands.clear();
    EXPECT_TRUE(board->ShortAllChannels(stStandard));
    EXPECT_EQ(FCommands, QStringList({QStringLiteral("Type 14 (Setup switch state), Data 00 00 00 00 00 00 00 00"),
                                      QStringLiteral("Type 15 (Setup module state), Data 00 00 00 00 00 00 00 00"),
                                      QStringLiteral("Type 22 (Apply state), Data "),
                                      QStringLiteral("Type 26 (Short input), Data 01")}));
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QString());

    board->SetMode(tbmAI);
    EXPECT_TRUE(board->ShortAllChannels(stAIRTD));
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("A3 A4 H2 H5 H9 H10 H11 H12 "))
        << "the RTD short is prepared for the caller's next Apply";
    EXPECT_EQ(board->StateRegister().ListEnabledModules(),
              QStringLiteral("IN1 IN2 IN3 IN4 IN5 IN6 IN7 IN8 BR1 BR2 BR3 BR4 BR5 BR6 BR7 BR8"));

    board->SetMode(tbmAI);
    FCommands.clear();
    EXPECT_TRUE(board->ShortAllChannels(stNoGndMidExc));
    EXPECT_TRUE(FCommands.isEmpty()) << "the relay short of the first generation";
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("H1 H10 H11 "));
}

TEST_F(SimulatedBoard, ModeBoundRelayOperations)
{
    auto board = Board<TDuvEziV1>();
    board->SetMode(tbmAI);
    EXPECT_TRUE(board->EnableMultimeter(true));
    EXPECT_TRUE(board->PrepareShortAllChannels());
    EXPECT_TRUE(board->EnablePPSInput(true));
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("A3 A8 B1 I5 "));
    EXPECT_FALSE(board->EnableDebalance(true));
    EXPECT_FALSE(board->EnableLoad(true));
    EXPECT_FALSE(board->EnablePullUp(true));

    board->SetMode(tbmKVI_ACC);
    EXPECT_TRUE(board->EnableMultimeter(false));
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("A1 A8 B1 "));
    board->SetMode(tbmAOMulti);
    EXPECT_TRUE(board->EnablePullUp(true));
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("A2 A3 A4 D2 "));
    board->SetMode(tbmBridge);
    EXPECT_TRUE(board->EnableDebalance(true));
    EXPECT_FALSE(board->ShortHVChannels());
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("H6 "));
    board->SetMode(tbmIEPEExcStatus);
    EXPECT_TRUE(board->EnableLoad(true));
    EXPECT_EQ(board->StateRegister().ListEnabledSwitches(), QStringLiteral("A6 A12 B1 H1 "));
}

TEST_F(SimulatedBoard, CommandOperationsSendTheirRequestBytes)
{
    auto board = Board<TDuvEziV1>();
    FCommands.clear();
    FLog.clear();
    EXPECT_TRUE(board->SetCounterPinState(true, false, true));
    EXPECT_TRUE(board->PerformCounterTest());
    EXPECT_TRUE(board->EnableEncoderTest(true));
    EXPECT_TRUE(board->SetSyncPinState(1, true, false, true));
    EXPECT_FALSE(board->SetSyncPinState(2, true, true, true));
    bool clock = true, trigger = true, reset = true;
    EXPECT_FALSE(board->GetSyncPinState(2, clock, trigger, reset));
    EXPECT_TRUE(board->GetSyncPinState(0, clock, trigger, reset));
    EXPECT_FALSE(clock || trigger || reset) << "the simulated echo holds zeros in bytes 1 to 3";
    EXPECT_EQ(FCommands, QStringList({QStringLiteral("Type 25 (Counter set), Data 01 00 01"),
                                      QStringLiteral("Type 23 (Init counter test), Data "),
                                      QStringLiteral("Type 24 (Encoder test), Data 01"),
                                      QStringLiteral("Type 13 (Sync test), Data 03 01 01 00"),
                                      QStringLiteral("Type 13 (Sync test), Data 00")}));
    const QString prefix = QStringLiteral("DuvEziTestBoardUnit.TDuvEziV1.");
    EXPECT_EQ(FLog, QStringList({prefix + QStringLiteral("PerformCounterTest: Performed counter test"),
                                 prefix + QStringLiteral("EnableEncoderTest: Enabled"),
                                 prefix + QStringLiteral("SetSyncPinState: PortIndex=1 ClkPin=True TrigPin=False ResPin=True"),
                                 prefix + QStringLiteral("SetSyncPinState: PortIndex=2 ClkPin=True TrigPin=True ResPin=True")}));
}

TEST_F(SimulatedBoard, ChargeAdapterPinsPerTypeAndTheSecondRevisionPulse)
{
    auto board = Board<TDuvEziV2>();
    const struct {
        TChargeAdapterType Type;
        TChargeAdapterMode Mode;
        bool Result;
        QStringList Sent;
        std::vector<std::int64_t> Sleeps;
    } table[] = {
        {catRevision2, caBypass, true,
         {QStringLiteral("Data 00 01 00"), QStringLiteral("Data 00 00 00")}, {20}},
        {catRevision2, caTEDS, true, {QStringLiteral("Data 00 01 01"), QStringLiteral("Data 00 00 01")}, {20}},
        {catRevision2, caCharge, true, {QStringLiteral("Data 01 00 00"), QStringLiteral("Data 00 00 00")}, {20}},
        {catRevision1, caBypass, true, {QStringLiteral("Data 01 00 01")}, {}},
        {catNone, caTEDS, true, {QStringLiteral("Data 00 01 01")}, {}},
        {catRevision1, caCharge, true, {QStringLiteral("Data 00 00 00")}, {}},
        {catRevision1, TChargeAdapterMode(3), false, {QStringLiteral("Data 00 00 00")}, {}},
    };
    for (const auto& row : table) {
        EXPECT_TRUE(board->SetChargeAdapterType(row.Type));
        FCommands.clear();
        FClock->FSleeps.clear();
        EXPECT_EQ(board->EnableChargeAdapterMode(row.Mode), row.Result);
        QStringList sent;
        for (const QString& command : FCommands)
            sent << command.mid(command.indexOf(QStringLiteral("Data")));
        EXPECT_EQ(sent, row.Sent) << int(row.Type) << " " << int(row.Mode);
        EXPECT_EQ(FClock->FSleeps, row.Sleeps) << "simulated commands wait nothing; the pulse waits 20 ms";
    }
    EXPECT_EQ(FLog.back(), QStringLiteral("DuvEziTestBoardUnit.TDuvEziV2.EnableChargeAdapterMode: "
                                          "Type=Revision 1 Mode=3 APin=0 BPin=0 ZPin=0"));
    EXPECT_TRUE(FLog.contains(QStringLiteral("DuvEziTestBoardUnit.TDuvEziV2.EnableChargeAdapterMode: "
                                             "Type=Revision 2 Mode=Bypass APin=0 BPin=1 ZPin=0")));
}

TEST_F(SimulatedBoard, SimulatedAnswersFollowTheGeneration)
{
    TTestBoardCommand command;
    command.WithCommand(tbcEepromRead).InitCommandData(1, Bytes({0x07}));
    TTestBoardDeviceCanPortInterface can;
    can.SetIsSimulated(true);
    EXPECT_TRUE(can.PerformCommand(command));
    EXPECT_EQ(command.ResponseId(), 0x30);
    EXPECT_EQ(command.ResponseData(), Bytes({7, 0, 0, 0, 0, 0, 0, 0})) << "eight answer bytes";

    TTestBoardSerialPortInterfaceV2 v2;
    v2.SetIsSimulated(true);
    const struct {
        TTestBoardCommandType Type;
        int Size;
    } table[] = {{tbcGetSerial, 8}, {tbcGetVersion, 6}, {tbcEepromRead, 1}, {tbcEepromWrite, 0}, {tbcEchoTest, 0}};
    for (const auto& row : table) {
        command.WithCommand(row.Type).InitCommandData(2, Bytes({7, 9}));
        EXPECT_TRUE(v2.PerformCommand(command));
        EXPECT_TRUE(command.ResponseValid());
        EXPECT_EQ(command.ResponseId(), 0) << "status 0";
        EXPECT_EQ(command.GetResponseDataSize(), row.Size) << TTestBoardCommand::GetCommandTypeToName(row.Type).toStdString();
    }
    v2.Connect();
    EXPECT_TRUE(v2.IsConnected()) << "connected after Connect when simulated";
}

TEST(DuvEziTestBoard, WithoutAConnectionEveryCommandFails)
{
    // No DAQ application wrapper: the first generation's CAN port does not exist.
    TDuvEziV1 board;
    EXPECT_FALSE(board.Connect());
    EXPECT_FALSE(board.IsConnected());
    EXPECT_FALSE(board.ReadInfo());
    EXPECT_FALSE(board.Reset());
    EXPECT_FALSE(board.Apply());
    EXPECT_FALSE(board.WriteSerialNumber(1));
    EXPECT_FALSE(board.SetCounterPinState(true, true, true));
    EXPECT_EQ(board.Name(), QStringLiteral("VO-REZ 1 (V1)"));
}

} // namespace
} // namespace velmora::instruments
