// The base-board tests of the USB module on the station's single box: the sync connector checked
// through the FPGA and the test board on the connectors the device kind has, a pin that sticks; the
// two CAN ports wired to each other with lost frames; the VCXO search against linear, flat, out of
// range and folded oscillators, the check reading, a DAQ application that does not start, and a
// VCXO channel that is not there.
#include "families/usb/OrbenTestDeviceUnit.h"
#include "families/usb/USBSingleBoxStation.h"

#include "core/runtime/Exception.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "platform/station/StationSyncWire.h"
#include "procedure/BoardStatusTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::families::usb {
namespace {

namespace station = velmora::platform::station;
using procedure::TCANDataTest;
using procedure::TSyncTest;
using procedure::TVCXOTest;

class TBoardTestsModule : public TKVUSBDeviceModule {
public:
    using TKVUSBDeviceModule::TKVUSBDeviceModule;
    QString GetSerialNumber() const override { return QStringLiteral("B1"); }
};

class KVUSBBoardTests : public usbtests::TUSBSingleBoxStation {
protected:
    void SetUp() override
    {
        TUSBSingleBoxStation::SetUp();
        if (HasFatalFailure())
            return;
        FBoardModule.SetInterfaceSlave(FSlave);
    }
    template <class T>
    T& AddBoardTest()
    {
        return FBoardModule.AddTest(std::make_unique<T>());
    }
    // One step of ATest: true when the module finished it.
    bool PerformStep(procedure::TSingleTest& ATest)
    {
        EXPECT_TRUE(FBoardModule.FindCurrentTest(ATest, 0));
        FBoardModule.PrepareCurrentTest();
        const bool done = FBoardModule.PerformCurrentTest();
        FBoardModule.FinishCurrentTest();
        return done;
    }
    static QStringList Pins(const std::vector<std::unique_ptr<procedure::TSyncPin>>& APins)
    {
        QStringList pins;
        for (const auto& pin : APins)
            pins << QStringLiteral("%1%2:%3").arg(pin->ConnectorIdx).arg(pin->PinName, pin->Pass ? "ok" : "FAIL");
        return pins;
    }

    TBoardTestsModule FBoardModule{FUnit.get()};
};

// ---- sync connector

// The single box of a given serial number: the connectors its outputs are checked on.
class KVUSBSyncConnectors : public KVUSBBoardTests, public ::testing::WithParamInterface<std::pair<std::uint64_t, bool>> {
protected:
    void SetUp() override
    {
        FBoxSerial = GetParam().first;
        KVUSBBoardTests::SetUp();
    }
};

TEST_P(KVUSBSyncConnectors, ASoundBoxPassesEveryPinOnItsConnectors)
{
    auto& test = AddBoardTest<TSyncTest>();
    BoxFpga().ClearReceivedCommands();
    EXPECT_TRUE(PerformStep(test));
    EXPECT_EQ(test.TestStatus(), procedure::tsDone);
    EXPECT_EQ(test.TestResult(), procedure::trPass);
    const QStringList connector1 = {QStringLiteral("1Trig:ok"), QStringLiteral("1Clk:ok"), QStringLiteral("1Res:ok")};
    const QStringList bothConnectors = {QStringLiteral("0Trig:ok"), QStringLiteral("1Trig:ok"),
                                        QStringLiteral("0Clk:ok"),  QStringLiteral("1Clk:ok"),
                                        QStringLiteral("0Res:ok"),  QStringLiteral("1Res:ok")};
    EXPECT_EQ(Pins(test.OutputPins()), GetParam().second ? bothConnectors : connector1);
    EXPECT_EQ(Pins(test.InputPins()), connector1);
    // The device drove each pin alone, with the clock modes of the test around the output check.
    std::vector<std::uint32_t> driven;
    for (const auto& command : BoxFpga().ReceivedCommands(13)) {
        EXPECT_EQ(command[2], 0xFFFFFFFFu);
        driven.push_back(command[1]);
    }
    EXPECT_EQ(driven, (std::vector<std::uint32_t>{1, 2, 4}));
    std::vector<std::uint32_t> clockModes;
    for (const auto& command : BoxFpga().ReceivedCommands(7))
        clockModes.push_back(command[1] >> 24);
    EXPECT_EQ(clockModes, (std::vector<std::uint32_t>{3, 2}));
    EXPECT_EQ(BoxFpga().ReceivedCommands(27).size(), 3u);
}

// Old numbering with device type 3 (the older single box), the eight-channel rack variant (type 5),
// the newer single box by its device type 8 and by the new numbering.
INSTANTIATE_TEST_SUITE_P(DeviceKinds, KVUSBSyncConnectors,
                         ::testing::Values(std::make_pair(0xD0317429ULL, false), std::make_pair(0xD04FF8A9ULL, false),
                                           std::make_pair(0xD07DBF69ULL, true),
                                           std::make_pair(0xD00000C45B01ULL, true)));

TEST_F(KVUSBBoardTests, AStuckClockPinFailsTrigAndTheTestWithEveryPinRecorded)
{
    FStation->SyncWire()->SetStuckPin(1, station::sspClock, true);
    auto& test = AddBoardTest<TSyncTest>();
    EXPECT_TRUE(PerformStep(test));
    EXPECT_EQ(test.TestStatus(), procedure::tsDone);
    EXPECT_EQ(test.TestResult(), procedure::trFail);
    // Trigger driven with the clock stuck high reads 3 on connector 1.
    EXPECT_EQ(Pins(test.OutputPins()),
              (QStringList{"0Trig:ok", "1Trig:FAIL", "0Clk:ok", "1Clk:ok", "0Res:ok", "1Res:FAIL"}));
    EXPECT_EQ(Pins(test.InputPins()), (QStringList{"1Trig:ok", "1Clk:FAIL", "1Res:FAIL"}));
}

// ---- CAN data

TEST_F(KVUSBBoardTests, CANDataJudgesEachPortOnItsOwn)
{
    const struct {
        const char* Name;
        int DropPort; // -1: nothing lost
        std::uint8_t DropValue;
        std::array<bool, 2> Flags;
    } cases[] = {
        {"sound wire", -1, 0, {true, true}},
        {"a value from port 0 lost", 0, 100, {false, true}},
        {"the last value from port 1 lost", 1, 255, {true, false}},
        {"value 0 lost (not counted)", 0, 0, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Board().Interface(); // the board stays on its serial port
        FDevices.LoadMarokinSetup(QStringLiteral("Testboard"));
        if (c.DropPort >= 0)
            FStation->App()->DropCANFrame(c.DropPort, c.DropValue);
        auto& test = AddBoardTest<TCANDataTest>();
        EXPECT_TRUE(PerformStep(test));
        EXPECT_EQ(test.TestStatus(), procedure::tsDone);
        EXPECT_EQ(test.CANData, c.Flags);
        EXPECT_EQ(test.TestResult(), c.Flags[0] && c.Flags[1] ? procedure::trPass : procedure::trFail);
        // Both ports sent all 256 values and the set-up is as it was.
        for (const auto& port : FStation->App()->CANPortList())
            EXPECT_EQ(port->SentFrames().size() % 256, 0u);
        EXPECT_TRUE(FStation->App()->CANPortList()[1]->ListenOnly());
        EXPECT_FALSE(FStation->App()->CANPortList()[0]->TransmitEnabled());
        EXPECT_EQ(FDevices.LastMarokinSetup(), QStringLiteral("Testboard"));
    }
}

// ---- VCXO

class KVUSBVCXOTests : public KVUSBBoardTests {
protected:
    TVCXOTest& AddVCXOTest(bool AAdjustment)
    {
        auto& test = AddBoardTest<TVCXOTest>();
        test.Adjustment = AAdjustment;
        test.InitMinMaxTest(-5.0, 5.0);
        return test;
    }
    std::vector<std::uint16_t> PulseWidthsSet() const
    {
        std::vector<std::uint16_t> widths;
        for (const auto& command : FBox->Fpga().ReceivedCommands(111)) {
            EXPECT_EQ(command[1] >> 16, 16383u);
            widths.push_back(std::uint16_t(command[1] & 0xFFFFu));
        }
        return widths;
    }
};

TEST_F(KVUSBVCXOTests, TheSearchFindsALinearOscillatorAfterOneCorrectionAndFailsTheOthers)
{
    station::TSimVCXOModel linear; // 1000 Hz at 8437, 0.0005 Hz a step
    station::TSimVCXOModel flat;
    flat.Response = station::svrConstant;
    station::TSimVCXOModel tooHigh;
    tooHigh.CentrePulseWidth = 16384;
    station::TSimVCXOModel tooLow;
    tooLow.CentrePulseWidth = -1;
    station::TSimVCXOModel folded;
    folded.Response = station::svrNonMonotonic;
    const struct {
        const char* Name;
        station::TSimVCXOModel Model;
        bool Found;
        std::vector<std::uint16_t> Widths;
    } cases[] = {
        {"linear", linear, true, {8000, 9000, 8437}},
        {"flat", flat, false, {8000, 9000}},
        {"computed 16384", tooHigh, false, {8000, 9000}},
        {"computed -1", tooLow, false, {8000, 9000}},
        {"folded", folded, false, {}},
    };
    FDevices.LoadMarokinSetup(QStringLiteral("Testboard"));
    const QString project = Marokin().LastProject();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FStation->SetVCXOModel(c.Model);
        BoxFpga().ClearReceivedCommands();
        FDialogs.clear();
        auto& test = AddVCXOTest(true);
        EXPECT_TRUE(PerformStep(test));
        EXPECT_EQ(test.TestStatus(), procedure::tsDone);
        if (c.Found) {
            EXPECT_EQ(test.VCXOValue, 8437);
            EXPECT_NEAR(test.MeasuredValue, 0.0, 1e-6);
            EXPECT_EQ(test.TestResult(), procedure::trPass);
        } else {
            EXPECT_EQ(test.VCXOValue, 0) << "a failed search stores no pulse width";
            EXPECT_EQ(test.MeasuredValue, 9999.0);
            EXPECT_EQ(test.TestResult(), procedure::trFail);
        }
        if (!c.Widths.empty()) {
            EXPECT_EQ(PulseWidthsSet(), c.Widths);
        }
        EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
        // Back in the project and setup it had, the board's PPS input reset.
        EXPECT_EQ(Marokin().LastProject(), project);
        EXPECT_EQ(FDevices.LastMarokinSetup(), QStringLiteral("Testboard"));
        ASSERT_NE(FStation->App(), nullptr);
        EXPECT_EQ(FStation->App()->LoadedSetup().section(QLatin1Char('/'), -1), QStringLiteral("Testboard.vzs"));
    }
}

TEST_F(KVUSBVCXOTests, TheCheckReadsTheDeviationAtTheStoredPulseWidth)
{
    station::TSimVCXOModel model;
    model.CentrePulseWidth = 8196; // the device holds 8192: 2 ppm slow
    model.Noise = 0.001;
    FStation->SetVCXOModel(model);
    FDevices.TimingSourceProps().SetUncertainty(0.25);
    auto& test = AddVCXOTest(false);
    BoxFpga().ClearReceivedCommands();
    EXPECT_TRUE(PerformStep(test));
    EXPECT_EQ(test.TestStatus(), procedure::tsDone);
    EXPECT_EQ(test.TestResult(), procedure::trPass);
    EXPECT_NEAR(test.MeasuredValue, -2.0, 0.05);
    EXPECT_EQ(test.VCXOValue, 8192);
    EXPECT_TRUE(PulseWidthsSet().empty()) << "a check leaves the pulse width alone";
    EXPECT_EQ(test.SamplesCount(), 5000);
    // The type-A uncertainty of the mean: the noise over the square root of the sample count.
    EXPECT_NEAR(test.TypeAUncertainty(), 0.001 / std::sqrt(5000.0), 2e-6);
    EXPECT_EQ(test.UncertaintyCalcHelper().ExternalDevicesUncertainty(), 0.25);
}

TEST_F(KVUSBVCXOTests, AFailedStartShowsItsDialogAndLeavesTheTestUnfinished)
{
    FStation->Host()->SetCreateAppFailure(0x80040154u);
    auto& test = AddVCXOTest(true);
    EXPECT_FALSE(PerformStep(test));
    EXPECT_NE(test.TestStatus(), procedure::tsDone);
    ASSERT_FALSE(FDialogs.isEmpty());
    EXPECT_EQ(FDialogs.last(), QStringLiteral("Marokin failed to start."));
    EXPECT_FALSE(FDialogs.contains(QStringLiteral("Failed to prepare project.")));
    EXPECT_TRUE(BoxFpga().ReceivedCommands(111).empty());
    FStation->Host()->SetCreateAppFailure(std::nullopt);
}

TEST_F(KVUSBVCXOTests, AProjectThatCannotBePreparedShowsItsDialogAndLeavesTheTestUnfinished)
{
    auto& test = AddVCXOTest(true);
    test.ProjectFileName = QStringLiteral("MissingProject.vzp");
    EXPECT_FALSE(PerformStep(test));
    EXPECT_NE(test.TestStatus(), procedure::tsDone);
    EXPECT_EQ(FDialogs, QStringList{QStringLiteral("Failed to prepare project.")});
}

TEST_F(KVUSBVCXOTests, ADAQErrorTheOperatorIgnoresStartsTheSearchAgain)
{
    FOptions.SetMarokinRestartEnabled(true);
    FAnswers = {core::mrIgnore};
    auto& test = AddVCXOTest(true);
    BoxFpga().ClearReceivedCommands();
    ASSERT_TRUE(FBoardModule.FindCurrentTest(test, 0));
    FBoardModule.PrepareCurrentTest();
    // The fault waits for the instance the test starts.
    FStation->Host()->SetOnAppCreated([this](station::TSimulatedMarokin& AApp) {
        FStation->Routing().Bind(AApp);
        AApp.InjectFault({station::smfComError, QStringLiteral("IChannel.SetUsed"), 1, 0x80004005u});
    });
    EXPECT_TRUE(FBoardModule.PerformCurrentTest());
    FStation->Host()->SetOnAppCreated([this](station::TSimulatedMarokin& AApp) { FStation->Routing().Bind(AApp); });
    EXPECT_EQ(test.VCXOValue, 8437);
    EXPECT_EQ(test.TestResult(), procedure::trPass);
    EXPECT_EQ(FDialogs.size(), 1) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(PulseWidthsSet(), (std::vector<std::uint16_t>{8000, 9000, 8437}));
}

TEST_F(KVUSBVCXOTests, AMissingChannelAsksAgainAndCancelEndsTheProcedure)
{
    FBoardModule.DeviceIndex = 1; // the application has the VCXO of device index 0 only
    FAnswers = {core::mrRetry, core::mrCancel};
    auto& test = AddVCXOTest(true);
    ASSERT_TRUE(FBoardModule.FindCurrentTest(test, 0));
    try {
        FBoardModule.PerformCurrentTest();
        ADD_FAILURE() << "no exception";
    } catch (const core::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("VCXO channel not found."));
    }
    EXPECT_EQ(FDialogs, (QStringList{"VCXO channel not found.", "VCXO channel not found."}));
}

} // namespace
} // namespace velmora::families::usb
