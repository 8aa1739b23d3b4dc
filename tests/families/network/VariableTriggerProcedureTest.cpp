// The variable trigger levels through the engine on the station: the factory builds the OrbenVOV
// test device with its "VTC" module, the engine's adjustment runs the module's own plan (two
// setups of a 0.01 Hz sine, 27000 readings each) and the device then holds raw points that undo
// each input's hidden level error, the reference points of its setups and the adjustment date,
// with every input back at its operating levels; the engine's check on the same device passes all
// 96 levels and dates the counters. A square wave the multimeter never sees ends the adjustment
// with the sync error after its three attempts and leaves the device as it was.
#include "VariableTriggerStation.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/threads/ThreadEx.h"
#include "families/network/OrbenVovVariableTriggerModule.h"
#include "families/network/KVRTTestDeviceFactoryUnit.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/TestDeviceFactoryUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ProcedureThreadFixtures.h"

#include <cmath>
#include <map>
#include <mutex>

namespace velmora::families::network::networktests {
namespace {

using namespace velmora::procedure;

class VariableTriggerProcedure : public VariableTriggerStation {
protected:
    void SetUp() override
    {
        VariableTriggerStation::SetUp();
        if (HasFatalFailure())
            return;
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            const std::lock_guard<std::mutex> lock(FDialogLock);
            FDialogs << AMessage;
            return ADefault == core::mrNone ? core::mrOk : ADefault;
        });
        // The project a procedure copies from the templates and prepares.
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Templates")));
        QFile project(FDir.path() + QStringLiteral("/Templates/CalibratorProject.vzp"));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write("<Project/>");
        project.close();
        InstallKVRTTestDeviceFactory();
        // The engine's thread reaches the user-interface thread through these; the test thread's
        // wait for it serves them.
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        SetProcedureUserInterface(&FUserInterface);
        core::SetRemoteServerStatus(&FRemoteStatus);
        SetCalProcedureProfiler(&FProfiler);
    }
    void TearDown() override
    {
        SetCalProcedureProfiler(nullptr);
        core::SetRemoteServerStatus(nullptr);
        SetProcedureUserInterface(nullptr);
        FServices.reset();
        FDispatcher.Pump();
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        core::SetMessageDialogHook(nullptr);
        VariableTriggerStation::TearDown();
    }

    // The engine's run of AStep on the test device the factory chain builds for the unit, with the
    // counters' group only; the error text it ends with.
    QString RunProcedure(TCalibrationStep AStep, std::unique_ptr<TTestDevice>& ADevice)
    {
        ADevice = TTestDeviceFactory::CreateAndBuildTestDevice(FUnit.get());
        if (!ADevice)
            return QStringLiteral("no device");
        // As the main window builds a run's device; the procedure starts the DAQ application
        // itself, in the mode of its step.
        FDevices.Marokin().StopMarokin();
        ADevice->PrepareDevice(AStep);
        ADevice->UpdateChannelOffsets();
        auto procedure = core::TThreadEx::Create<TTestProcedure>(true);
        procedure->SetTestDevice(ADevice.get());
        procedure->SetDisableReportGeneration(true);
        for (const TTestGroupType group : AllTestGroupTypes)
            procedure->SetTestGroupEnabled(group, group == tgCounters);
        procedure->Start();
        procedure->WaitFor();
        return procedure->ErrorString();
    }

    static TOrbenVovVariableTriggerTestModule* TriggerModule(TTestDevice& ADevice)
    {
        for (const auto& module : ADevice.Modules())
            if (auto* triggers = dynamic_cast<TOrbenVovVariableTriggerTestModule*>(module.get()))
                return triggers;
        return nullptr;
    }

    // Every register of every input that an adjustment may touch.
    std::map<QString, QByteArray> Registers()
    {
        std::map<QString, QByteArray> values;
        for (int i = 0; i < 24; ++i)
            for (const char* key : {"variable_cnt_levellow_rawvalue", "variable_cnt_levelhigh_rawvalue",
                                    "variable_cnt_levellow_rawpoint1", "variable_cnt_levellow_rawpoint2",
                                    "variable_cnt_levelhigh_rawpoint1", "variable_cnt_levelhigh_rawpoint2"})
                values[QStringLiteral("%1/%2").arg(i).arg(QLatin1String(key))] =
                    Device().ToolValue(QString::number(i), QLatin1String(key));
        for (const char* key : {"variable_cnt_cal_refpoint1", "variable_cnt_cal_refpoint2", "variable_cnt_adjustmentdate",
                                "variable_cnt_calibrationdate"})
            values[QLatin1String(key)] = Device().ToolValue(QStringLiteral("device"), QLatin1String(key));
        return values;
    }

    QStringList Dialogs() const
    {
        const std::lock_guard<std::mutex> lock(FDialogLock);
        return FDialogs;
    }

    mutable std::mutex FDialogLock;
    QStringList FDialogs;
    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    QStringList FEvents;
    proceduretests::TFakeProcedureUserInterface FUserInterface{FEvents};
    proceduretests::TFakeRemoteServerStatus FRemoteStatus;
    TCalProcedureProfiler FProfiler;
};

TEST_F(VariableTriggerProcedure, TheAdjustmentUndoesEveryInputsLevelErrorAndTheFollowingCheckPasses)
{
    // Reference points the device was once adjusted for: the run writes its setups' own.
    Device().SetToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint1"), "1500");
    Device().SetToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint2"), "40000");
    std::array<std::pair<int, int>, 24> operating{};
    for (int i = 0; i < 24; ++i)
        operating[std::size_t(i)] = {Register(i, "variable_cnt_levellow_rawvalue"),
                                     Register(i, "variable_cnt_levelhigh_rawvalue")};

    std::unique_ptr<TTestDevice> adjustment;
    ASSERT_EQ(RunProcedure(csAdjustment, adjustment), QString()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    TOrbenVovVariableTriggerTestModule* adjusted = TriggerModule(*adjustment);
    ASSERT_NE(adjusted, nullptr) << "the unit reports variable triggers";
    ASSERT_EQ(adjusted->Tests().size(), 2u);
    for (const auto& test : adjusted->Tests())
        EXPECT_EQ(test->TestResult(), trPass);
    // Each level's two points are the registers at 1 V and 45 V on the input's hidden line.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        for (const char* level : {"levellow", "levelhigh"}) {
            SCOPED_TRACE(level);
            EXPECT_NEAR(Register(i, qPrintable(QStringLiteral("variable_cnt_%1_rawpoint1").arg(QLatin1String(level)))),
                        Counters().RawOfVolts(i, 1), 1.01);
            EXPECT_NEAR(Register(i, qPrintable(QStringLiteral("variable_cnt_%1_rawpoint2").arg(QLatin1String(level)))),
                        Counters().RawOfVolts(i, 45), 1.01);
        }
        EXPECT_EQ(Register(i, "variable_cnt_levellow_rawvalue"), operating[std::size_t(i)].first) << "back at work";
        EXPECT_EQ(Register(i, "variable_cnt_levelhigh_rawvalue"), operating[std::size_t(i)].second) << "back at work";
    }
    EXPECT_EQ(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint1")), "1000");
    EXPECT_EQ(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_cal_refpoint2")), "45000");
    const QByteArray today = core::DateToStrDMY(core::Now()).toUtf8();
    EXPECT_TRUE(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_adjustmentdate")).startsWith(today))
        << Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_adjustmentdate")).toStdString();
    // Back in normal mode for the next run.
    EXPECT_FALSE(FDevices.Marokin().VariableCntCalibrationMode());

    std::unique_ptr<TTestDevice> check;
    ASSERT_EQ(RunProcedure(csCheck, check), QString()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    TOrbenVovVariableTriggerTestModule* checked = TriggerModule(*check);
    ASSERT_NE(checked, nullptr);
    ASSERT_EQ(checked->Tests().size(), 96u);
    for (const auto& test : checked->Tests()) {
        const auto& trigger = dynamic_cast<const TVariableTriggerTest&>(*test);
        SCOPED_TRACE(trigger.XMLName().toStdString());
        EXPECT_EQ(trigger.TestStatus(), tsDone);
        EXPECT_EQ(trigger.TestResult(), trPass) << trigger.TriggerAt << " for " << trigger.SetTrigger << " limit "
                                                << trigger.Limit();
    }
    EXPECT_EQ(checked->Tests()[24]->XMLName(), QStringLiteral("CNT1.DI1.High"));
    EXPECT_TRUE(Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_calibrationdate")).startsWith(today))
        << Device().ToolValue(QStringLiteral("device"), QStringLiteral("variable_cnt_calibrationdate")).toStdString();
}

TEST_F(VariableTriggerProcedure, ASyncSignalTheMultimeterNeverSeesEndsTheAdjustmentAndTheDeviceStaysAsItWas)
{
    const std::map<QString, QByteArray> before = Registers();
    Counters().SetSilentSyncFrom(1);
    const std::int64_t readings = Counters().Readings();
    std::unique_ptr<TTestDevice> adjustment;
    const QString error = RunProcedure(csAdjustment, adjustment);
    EXPECT_TRUE(error.contains(QStringLiteral("Sync error: No multimeter edge could be paired with a MarokinX edge")))
        << error.toStdString();
    // Three attempts of 1000 readings each, then the run ends.
    EXPECT_EQ(Counters().Readings() - readings, 3000);
    TOrbenVovVariableTriggerTestModule* module = TriggerModule(*adjustment);
    ASSERT_NE(module, nullptr);
    for (const auto& test : module->Tests())
        EXPECT_NE(test->TestResult(), trPass);
    EXPECT_EQ(Registers(), before);
}

} // namespace
} // namespace velmora::families::network::networktests
