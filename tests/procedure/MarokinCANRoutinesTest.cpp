// The CAN echo test of the DAQ-application module on the simulated station: the test board is
// reached over the application's first CAN port. A board found on the test's port passes the
// echo; a board that never connects there leaves the test waiting for the next test set only a
// few times, then fails it with a log line, because nobody stops an unattended station.
#include "procedure/MarokinTestModuleUnit.h"

#include "instruments/multimeters/Multimeter.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/MarokinDeviceStation.h"
#include "procedure/MarokinRoutineStation.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::procedure {
namespace {

class MarokinCANRoutines : public proceduretests::MarokinDeviceStation {
protected:
    void SetUp() override
    {
        MarokinDeviceStation::SetUp();
        FDevice = MakeDevice(csCheck);
        ASSERT_TRUE(FDevice->PrepareProcedure()) << FDevice->ErrorStr().toStdString();
    }

    void TearDown() override
    {
        if (FDevice)
            FDevice->EndProcedure();
        FDevice.reset();
        MarokinDeviceStation::TearDown();
    }

    std::unique_ptr<proceduretests::TFakeMarokinDevice> FDevice;
};

TEST_F(MarokinCANRoutines, TheBoardOnTheTestsPortPassesTheEcho)
{
    proceduretests::TFakeMarokinModule module(FUnit);
    auto& test = module.AddTest(std::make_unique<TCANTest>());
    test.WithCANChannelIndex(0);
    const int echoes = BoardCommands(BoardEchoId);
    ASSERT_TRUE(module.FindCurrentTest(test, 0));
    EXPECT_TRUE(module.PerformCurrentTest());
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.TestResult(), trPass);
    EXPECT_GT(BoardCommands(BoardEchoId), echoes);
}

TEST_F(MarokinCANRoutines, ABoardThatNeverConnectsFailsTheTestAfterAFewSets)
{
    proceduretests::TFakeMarokinModule module(FUnit);
    auto& test = module.AddTest(std::make_unique<TCANTest>());
    test.WithCANChannelIndex(3); // a port the application does not have
    int sets = 0;
    while (test.TestStatus() != tsDone && sets < 50) {
        ++sets;
        ASSERT_TRUE(module.FindCurrentTest(test, 0));
        EXPECT_TRUE(module.PerformCurrentTest());
    }
    EXPECT_EQ(test.TestStatus(), tsDone) << "still offered after " << sets << " sets";
    EXPECT_LE(sets, 10);
    EXPECT_GT(sets, 1) << "a board may come up on a later set";
    EXPECT_EQ(test.TestResult(), trFail);
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("Test board did not connect on CAN port 3")))
        << ProcedureLogText().toStdString();
}

// The counter supply tests on the same prepared station: the board mode follows the reference
// (the first counter supply reference uses the 5 V mode, any other the 12 V mode), and the
// multimeter's voltage input impedance is the test's only while it measures.
using MarokinCounterSupply = MarokinCANRoutines;

TEST_F(MarokinCounterSupply, TheBoardModeFollowsTheReferenceAndTheImpedanceIsPutBack)
{
    proceduretests::TFakeMarokinModule module(FUnit);
    module.AddCounterTests(0, false);
    FDevices.Multimeter()->SetVoltageInputImpedance(QStringLiteral("10M"));
    const struct {
        double Reference;
        instruments::TTestBoardMode Mode;
    } cases[] = {{5, instruments::tbmCounterExc5V}, {12, instruments::tbmCounterExc12V}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reference);
        TCounterExcTest* test = nullptr;
        for (const auto& planned : module.Tests()) {
            auto* supply = dynamic_cast<TCounterExcTest*>(planned.get());
            if (supply != nullptr && supply->Reference == c.Reference)
                test = supply;
        }
        ASSERT_NE(test, nullptr);
        ASSERT_TRUE(module.FindCurrentTest(*test, 0));
        module.PrepareCurrentTest();
        EXPECT_EQ(FDevices.TestBoard()->GetMode(), c.Mode);
        EXPECT_TRUE(module.PerformCurrentTest());
        EXPECT_EQ(test->TestStatus(), tsDone);
        EXPECT_EQ(FDevices.Multimeter()->VoltageInputImpedance(), QStringLiteral("10M"));
    }
}

// The CAN supply tests on the assembled station: the board puts the line the test names on the
// multimeter, the supplies of the device's CAN ports or of one board channel.
using MarokinCANSupply = proceduretests::MarokinRoutineStation;

TEST_F(MarokinCANSupply, EachSupplyIsReadOnTheLineTheTestNames)
{
    FStation->Routing().SetCanSupplyVoltages(0, 5.02, 12.1);
    FStation->Routing().SetCanSupplyVoltages(1, 4.3, 11.64);
    FStation->Routing().SetBoardChannelSupplyVoltages(1, 5.3, 12.06);
    const struct {
        const char* Name;
        instruments::TTestBoardCANSupply Mode;
        std::int32_t Channel; // board channel of the module tests, -1 for the ports
        double Reference;
        double Relative; // percent
        double Measured;
        TTestResult Result;
    } cases[] = {
        {"port 1, 5 V", instruments::tbcsCAN1_5V, -1, 5, 10, 5.02, trPass},
        {"port 1, 12 V", instruments::tbcsCAN1_12V, -1, 12, 10, 12.1, trPass},
        {"port 2, 5 V", instruments::tbcsCAN2_5V, -1, 5, 10, 4.3, trFail},
        {"port 2, 12 V", instruments::tbcsCAN2_12V, -1, 12, 10, 11.64, trPass},
        {"board channel 1, 5 V", instruments::tbcsBoardChannels_5V, 1, 5, 5, 5.3, trFail},
        {"board channel 1, 12 V", instruments::tbcsBoardChannels_12V, 1, 12, 5, 12.06, trPass},
        {"board channel 0, 5 V", instruments::tbcsBoardChannels_5V, 0, 5, 5, 5, trPass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCANExcitationTest* test = nullptr;
        if (c.Channel < 0) {
            test = &FModule.AddCANExcitationTest(c.Reference, c.Mode);
        } else {
            FModule.AddCANExcitationModuleTests(c.Channel);
            for (const auto& planned : FModule.Tests()) {
                auto* supply = dynamic_cast<TCANExcitationTest*>(planned.get());
                if (supply != nullptr && supply->CANExcitationMode == c.Mode && supply->TestStatus() != tsDone)
                    test = supply;
            }
        }
        ASSERT_NE(test, nullptr);
        if (c.Channel < 0) {
            EXPECT_EQ(RunSteps(*test), 1);
        } else {
            // The board-channel tests belong to the excitation group, where the dispatch has no
            // row for them: the family that plans them calls the routine.
            Select(*test, 0);
            EXPECT_TRUE(FModule.PerformCANExcitationTest());
        }
        EXPECT_NEAR(test->MeasuredValue, c.Measured, 1e-4);
        EXPECT_NEAR(test->PercentOfTolerance(), std::abs(c.Measured - c.Reference) / (c.Reference * c.Relative / 100) * 100,
                    0.1);
        EXPECT_EQ(test->TestResult(), c.Result);
        EXPECT_EQ(Board().GetMode(), instruments::tbmNone) << "the board is reset";
    }
}

} // namespace
} // namespace velmora::procedure
