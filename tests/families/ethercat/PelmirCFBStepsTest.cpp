// The CFB module's own sense and bridge steps against the station's DAQ application, calibrator,
// board and multimeter behind the real drivers: the amplifier calls each step makes, recorded in
// order as the simulated amplifier receives them (code = value, and whether the application was
// in channel-setup mode), and what the steps judge.
#include "families/ethercat/PelmirBridgeModules.h"

#include "instruments/multimeters/Multimeter.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// Two channels on DAQ channels 0 and 1, without a slave.
class TCFBOnStation : public TPelmirCFB4TestModule {
public:
    using TPelmirCFB4TestModule::TPelmirCFB4TestModule;
    void InitModuleChannels() override
    {
        TMarokinInterfaceSlaveTestModule::InitModuleChannels();
        FNumOfChannels = 2;
        BuildModuleChannels(2);
    }
};

// Amplifier codes as the DAQ application numbers them.
constexpr std::int32_t CFBMode = 104;
constexpr std::int32_t CFBRange = 113;
constexpr std::int32_t CFBAutoRange = 118;
constexpr std::int32_t CFBLowPass = 124;
constexpr std::int32_t CFBHighPass = 134;
constexpr std::int32_t CFBExcValue = 176;
constexpr std::int32_t CFBExcUnit = 184;
constexpr std::int32_t CFBBridgeType = 202;
constexpr std::int32_t CFBShuntIndex = 205;
constexpr std::int32_t CFBShuntOn = 206;
constexpr std::int32_t CFBShort = 211;
constexpr std::int32_t CFBUpdate = 10000;

class PelmirCFBSteps : public procedure::proceduretests::MarokinBenchStation {
protected:
    void SetUp() override
    {
        procedure::proceduretests::MarokinBenchStation::SetUp();
        if (HasFatalFailure())
            return;
        FModule = std::make_unique<TCFBOnStation>(FUnit.get());
        FModule->SetModuleName(QStringLiteral("CFB"));
        FModule->PrepareModule(csNone);
        ASSERT_EQ(FModule->ModuleChannels().size(), 2u);
    }
    void TearDown() override
    {
        FModule.reset();
        procedure::proceduretests::MarokinBenchStation::TearDown();
    }
    platform::station::TSimulatedAmplifier& Amplifier(int AInput)
    {
        return FStation->App()->AmplifierSlots()[std::size_t(AInput)]->Amplifier();
    }
    // From here on the journal counts.
    void Mark()
    {
        FStation->App()->ClearCalls();
        for (int input = 0; input < 2; ++input)
            FMarks[input] = Amplifier(input).ReceivedCodes().size();
    }
    // The amplifier calls of AInput since the mark, in order, each with " (setup)" when the
    // application was in channel-setup mode; only the codes asked for.
    QStringList Journal(int AInput, std::initializer_list<std::int32_t> ACodes)
    {
        const std::vector<std::int32_t> received = Amplifier(AInput).ReceivedCodes();
        std::vector<std::int32_t> codes(received.begin() + std::ptrdiff_t(FMarks[AInput]), received.end());
        // The application's calls interleave the amplifiers' codes with its mode changes.
        QStringList lines;
        bool setup = FSetupAtMark;
        std::size_t next = 0;
        for (const QString& call : FStation->App()->Calls()) {
            if (call == QStringLiteral("IApp.EnterSetupMode"))
                setup = true;
            else if (call == QStringLiteral("IApp.EnterMeasureMode"))
                setup = false;
            else if (call == QStringLiteral("IAmplifier.IOControl") && FOtherInputSilent && next < codes.size()) {
                const std::int32_t code = codes[next++];
                if (std::find(ACodes.begin(), ACodes.end(), code) != ACodes.end())
                    lines << QString::number(code) + (setup ? QStringLiteral(" (setup)") : QString());
            }
        }
        if (!FOtherInputSilent)
            for (const std::int32_t code : codes)
                if (std::find(ACodes.begin(), ACodes.end(), code) != ACodes.end())
                    lines << QString::number(code);
        return lines;
    }

    std::unique_ptr<TCFBOnStation> FModule;
    std::size_t FMarks[2] = {0, 0};
    bool FSetupAtMark = false;
    // Only one input's amplifier is called: its codes can be matched with the application's calls.
    bool FOtherInputSilent = true;
    double FReading = 0;
};

TEST_F(PelmirCFBSteps, TheSensePrepareSetsEachTestsOwnMeasurementTypeAndNoShortThenThePerformStepFinishesAfterTheZeroStep)
{
    // Sense range 1 (2 V) on channel 0 (measurement type 3) and on channel 1 (none).
    FModule->PrepareModule(csAdjustment);
    TAISenseTest* senses[2] = {};
    for (const auto& test : FModule->Tests())
        if (auto* sense = dynamic_cast<TAISenseTest*>(test.get()); sense != nullptr && sense->RangeIndex() == 1)
            senses[sense->ModuleChIndex()] = sense;
    ASSERT_TRUE(senses[0] && senses[1]);
    Marokin().MeasureMode();
    Mark();
    FOtherInputSilent = false;
    // Three points and the zero step the board's short gives: finished in the fourth step. The
    // engine may take both channels' tests into one step.
    EXPECT_EQ(RunSteps(*FModule, *senses[0], 6), 4);
    if (senses[1]->TestStatus() != tsDone) {
        EXPECT_EQ(RunSteps(*FModule, *senses[1], 6), 4);
    }
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(senses[ch]->TestStatus(), tsDone);
        QStringList expected;
        if (ch == 0)
            expected << QStringLiteral("104");
        expected << QStringLiteral("113") << QStringLiteral("118") << QStringLiteral("134") << QStringLiteral("124")
                 << QStringLiteral("10000");
        EXPECT_EQ(Journal(ch, {CFBMode, CFBRange, CFBAutoRange, CFBHighPass, CFBLowPass, CFBUpdate}), expected);
        EXPECT_EQ(Amplifier(ch).Setting(CFBRange).toInt(), 1);
        EXPECT_TRUE(Journal(ch, {CFBShort}).isEmpty()) << "the module has no internal short";
    }
    EXPECT_EQ(Amplifier(0).Setting(CFBMode).toInt(), 3) << "the sense test's own measurement type";
}

TEST_F(PelmirCFBSteps, TheBridgeStepSetsTheBridgeReadsTheMultimeterSwitchesEachShuntAndEndsWithTheExcitationOffInSetupMode)
{
    struct TCase {
        const char* Name;
        bool MultimeterReference;
        int Shunts;
    } cases[] = {{"multimeter reference, two shunts", true, 2}, {"built window, one shunt", false, 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A quarter bridge: the board's completion puts the excitation on the multimeter.
        TBridgeTest& test = FModule->AddBridgeTest(2, instruments::bmQ350, instruments::bstNormal, 350, 1.0, 2.0, 0);
        test.MeasureShorts = false;
        test.ExcReference = 2;
        test.HasMultimeterReference = c.MultimeterReference;
        for (int i = 0; i < c.Shunts; ++i)
            test.AddShuntTest().InitMinMaxTest(-100, 100);
        // The station's bridge excitation reading takes the completion's resistance from the
        // amplifier (this step does not send it).
        Marokin().SetBridgeOhm(0, 350);
        Marokin().UpdateAmplifier(0);
        const double builtMin = test.VoltageTest().MinVal;
        const double builtMax = test.VoltageTest().MaxVal;
        // The engine's prepare step leaves the acquisition running.
        FAfterPrepare = [this] { Mark(); };
        EXPECT_EQ(RunSteps(*FModule, test), 1);
        FAfterPrepare = nullptr;

        // The bridge (measurement, range and auto range, type), each shunt switched on and off,
        // then the excitation off in channel-setup mode; no bridge resistance is sent.
        QStringList expected{QStringLiteral("104"), QStringLiteral("113"), QStringLiteral("118"), QStringLiteral("202"),
                             QStringLiteral("10000")};
        for (int i = 0; i < c.Shunts; ++i) {
            if (c.Shunts > 1)
                expected << QStringLiteral("205");
            expected << QStringLiteral("206") << QStringLiteral("10000") << QStringLiteral("206") << QStringLiteral("10000");
        }
        expected << QStringLiteral("184 (setup)") << QStringLiteral("176 (setup)") << QStringLiteral("10000 (setup)");
        EXPECT_EQ(Journal(0, {CFBMode, CFBRange, CFBAutoRange, CFBBridgeType, CFBShuntIndex, CFBShuntOn, CFBExcUnit,
                              CFBExcValue, CFBUpdate, 207}),
                  expected);
        platform::station::TSimulatedAmplifier& amplifier = Amplifier(0);
        EXPECT_EQ(amplifier.Setting(CFBMode).toInt(), 1);
        EXPECT_EQ(amplifier.Setting(CFBRange).toInt(), 2);
        EXPECT_EQ(amplifier.Setting(CFBBridgeType).toInt(), FModule->GetBridgeTypeIndex(instruments::bmQ350));
        EXPECT_FALSE(amplifier.Setting(CFBShuntOn).toBool());
        if (c.Shunts > 1) {
            EXPECT_EQ(amplifier.Setting(CFBShuntIndex).toInt(), c.Shunts);
        }
        EXPECT_EQ(amplifier.Setting(CFBExcUnit).toString(), QStringLiteral("V"));
        EXPECT_EQ(amplifier.Setting(CFBExcValue).toDouble(), 0);

        // The reading is the multimeter's either way; only the reference moves the window.
        const double leadFactor = 0.13 / (4000 * 350.0 / (2 * 350.0 + 2000) + 0.13);
        EXPECT_EQ(test.VoltageTest().TestStatus(), tsDone);
        if (c.MultimeterReference) {
            const double v = test.ExcitationV;
            EXPECT_GT(v, 1.9) << "the excitation the multimeter reads behind the leads";
            EXPECT_LT(v, 2.0);
            FReading = v;
            const double halfWidth = double(test.TestboardWireResistanceError(float(v)));
            EXPECT_NEAR(test.VoltageTest().MinVal, v - halfWidth, 1e-9);
            EXPECT_NEAR(test.VoltageTest().MaxVal, v + halfWidth, 1e-9);
            EXPECT_NEAR(test.VoltageTest().MeasuredValue, v + v * leadFactor, 1e-9);
        } else {
            EXPECT_DOUBLE_EQ(test.ExcitationV, 2.0);
            EXPECT_DOUBLE_EQ(test.VoltageTest().MinVal, builtMin);
            EXPECT_DOUBLE_EQ(test.VoltageTest().MaxVal, builtMax);
            EXPECT_NEAR(test.VoltageTest().MeasuredValue - 2.0 * leadFactor, FReading, 1e-4) << "the multimeter's reading";
        }
        EXPECT_EQ(test.ShuntsTest().size(), std::size_t(c.Shunts));
        for (const auto& shunt : test.ShuntsTest())
            EXPECT_EQ(shunt->TestStatus(), tsDone);
        EXPECT_EQ(test.ShortTest().TestStatus(), tsWaiting);
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_DOUBLE_EQ(FStation->Channel(0).Amplifier().Excitation, 0) << "the excitation is off again";
    }
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
