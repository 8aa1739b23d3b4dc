// The CAN echo test of the DAQ-application module on the simulated station: the test board is
// reached over the application's first CAN port. A board found on the test's port passes the
// echo; a board that never connects there leaves the test waiting for the next test set only a
// few times, then fails it with a log line, because nobody stops an unattended station.
#include "procedure/MarokinTestModuleUnit.h"

#include "instruments/multimeters/Multimeter.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/MarokinDeviceStation.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace velmora::procedure
