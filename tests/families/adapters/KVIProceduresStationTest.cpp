// The adapter measurement procedures against the station's instruments behind their real drivers:
// a shunt adapter on board channel 0 whose output the multimeter reads in the board's adapter
// mode, the calibrator's current driving it. What the calibrator was asked for shows in what the
// adapter put out (output = current x its shunt resistance).
#include "families/adapters/KVIVoltageCurrentModules.h"

#include "core/MessageDialogUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::families::adapters {
namespace {

namespace sim = velmora::platform::station;

// Records every message dialog and confirms it.
class TKVIRecordingDialogs : public core::IMessageDialogPlatform {
public:
    core::TModalResult ExecuteMessageDialog(const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&) override
    {
        Shown << AMessage;
        return core::mrOk;
    }
    int ShowMessageBox(QObject*, const QString&, const QString&, int) override { return core::idOK; }
    QObject* ActiveForm() const override { return nullptr; }
    QString ApplicationTitle() const override { return QStringLiteral("Velmora"); }
    QStringList Shown;
};

constexpr double KVIStationShuntOhm = 0.2;

using KVIStationBase = procedure::proceduretests::MarokinRoutineStation;

class KVIProceduresOnTheStation : public KVIStationBase {
protected:
    void SetUp() override
    {
        KVIStationBase::SetUp();
        if (HasFatalFailure())
            return;
        sim::TStationAdapterSpec shunt;
        shunt.Kind = sim::sakShunt;
        shunt.Ratio = KVIStationShuntOhm;
        FStation->Routing().SetBoardAdapter(0, std::make_shared<sim::TStationAdapter>(shunt));
        FPreviousDialogs = core::InstallMessageDialogPlatform(&FDialogs);
        FAdapter.SetModuleIndex(0);
        FAdapter.InitModuleChannels();
    }
    void TearDown() override
    {
        core::InstallMessageDialogPlatform(FPreviousDialogs);
        KVIStationBase::TearDown();
    }

    // A DC current test of AUnit with ATurns turns through the adapter, its points APoints.
    procedure::TKVIDCCurrentTest& AddCurrentTest(const QString& AUnit, std::int32_t ATurns, std::initializer_list<double> APoints,
                                                 instruments::TTestBoardMode AMode = instruments::tbmKVI_AICurrent)
    {
        auto test = std::make_unique<procedure::TKVIDCCurrentTest>();
        test->InitKVIDCCurrentTest(100, 0, ATurns, AUnit);
        test->SetTestGroupType(procedure::tgAI);
        test->SetModuleChIndex(0);
        test->WithTestBoardMode(AMode);
        for (const double point : APoints)
            test->AddMeasurement(point);
        return FAdapter.AddTest(std::move(test));
    }
    // Runs ATest's single step through the module's dispatch.
    bool Perform(procedure::TSingleTest& ATest)
    {
        EXPECT_TRUE(FAdapter.FindCurrentTest(ATest, 0));
        return FAdapter.PerformCurrentTest();
    }

    TKVIRecordingDialogs FDialogs;
    core::IMessageDialogPlatform* FPreviousDialogs = nullptr;
    TKVI_10AModule FAdapter{nullptr};
};

TEST_F(KVIProceduresOnTheStation, CurrentPointsDriveTheCalibratorInAmperesPerTurn)
{
    const struct {
        const char* Name;
        QString Unit;
        std::int32_t Turns;
        double Point;
        double Amperes; // what the calibrator must put through the adapter
    } cases[] = {
        {"18 mA", QStringLiteral("mA"), 1, 18, 0.018},
        {"-18 mA", QStringLiteral("mA"), 1, -18, -0.018},
        {"2 A", QStringLiteral("A"), 1, 2, 2},
        {"2 A through 10 turns", QStringLiteral("A"), 10, 2, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        procedure::TKVIDCCurrentTest& test = AddCurrentTest(c.Unit, c.Turns, {c.Point});
        EXPECT_TRUE(Perform(test));
        // Factor 1: the measured value is the adapter's output for the calibrator's current.
        EXPECT_NEAR(test.MeasGroup().SingleMeasurements.at(0).MeasuredValue, c.Amperes * KVIStationShuntOhm,
                    std::abs(c.Amperes) * KVIStationShuntOhm * 1e-4 + 2e-5);
    }
    // Every setting stayed on the low current output: no prompt.
    EXPECT_TRUE(FDialogs.Shown.isEmpty()) << FDialogs.Shown.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(KVIProceduresOnTheStation, TheCurrentLeadsArePromptedOncePerChangeOfOutput)
{
    // The 5520A leaves its AUX terminals above 3 A: the 10 A points need the 20 A post, 1 A the
    // AUX post again.
    procedure::TKVIDCCurrentTest& test = AddCurrentTest(QStringLiteral("A"), 1, {10, -10, 1, -1, 0}, instruments::tbmAI);
    EXPECT_TRUE(Perform(test));
    EXPECT_EQ(FDialogs.Shown,
              (QStringList{QStringLiteral("Connection change is required to continue!\r\n\r\nConnect the current input "
                                          "to the calibrator 20A and AUX LO posts (HIGH current output)."),
                           QStringLiteral("Connection change is required to continue!\r\n\r\nConnect the current input "
                                          "to the calibrator AUX HI and AUX LO posts (LOW current output).")}));
    EXPECT_NEAR(test.MeasGroup().SingleMeasurements.at(0).MeasuredValue, 10 * KVIStationShuntOhm, 2e-3);
    EXPECT_NEAR(test.MeasGroup().SingleMeasurements.at(2).MeasuredValue, 1 * KVIStationShuntOhm, 2e-4);
}

} // namespace
} // namespace velmora::families::adapters
