// Fixtures of the diagnostics window's tests: the window with its prompts scripted (input
// dialogs, the amplifier settings dialog, the switch editor, the adapter helpers), and the
// assembled station behind the standard instrument set (the simulated DAQ application started,
// the calibrator and second-generation test board on pseudo-terminals, the multimeter and the
// function generator on loopback ports).
#pragma once

#include "app/diagnostics/TestBoardGeekFormUnit.h"
#include "app/diagnostics/TestFormUnit.h"
#include "families/adapters/MaroKVIStatusHelperUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/options/CalOptionsUnit.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "platform/station/Station.h"

#include <QColor>
#include <QDir>
#include <QLineEdit>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace velmora::app::diagnosticstests {

// The window with every prompt answered from a script; an unscripted prompt is a test failure.
class TScriptedTestForm : public TTestForm {
public:
    using TTestForm::TTestForm;

    struct TAnswer {
        bool Ok = true;
        QString Text;
    };
    std::deque<TAnswer> Answers;
    QStringList Prompts;
    // The amplifier dialog: the edited texts, or nothing for Cancel.
    std::function<bool(const QStringList& APrompts, QStringList& AValues)> OnAmplifierSettings;
    // The switch editor: what the technician does before OK (true) or Cancel (false).
    std::function<bool(TTestBoardGeekForm& AForm)> OnGeekForm;
    std::function<std::unique_ptr<families::adapters::TKVIStatusTHUHelper>()> OnCreateTHUHelper;
    int THUHelpersCreated = 0;

protected:
    bool InputQuery(const QString&, const QString& APrompt, QString& AValue) override
    {
        Prompts << APrompt;
        if (Answers.empty()) {
            ADD_FAILURE() << "unscripted prompt " << APrompt.toStdString();
            return false;
        }
        const TAnswer answer = Answers.front();
        Answers.pop_front();
        if (answer.Ok)
            AValue = answer.Text;
        return answer.Ok;
    }
    bool EditAmplifierSettings(const QStringList& APrompts, QStringList& AValues) override
    {
        return OnAmplifierSettings ? OnAmplifierSettings(APrompts, AValues) : false;
    }
    bool ExecuteGeekForm(TTestBoardGeekForm& AForm) override { return OnGeekForm ? OnGeekForm(AForm) : false; }
    std::unique_ptr<families::adapters::TKVIStatusTHUHelper> CreateTHUHelper() override
    {
        ++THUHelpersCreated;
        return OnCreateTHUHelper ? OnCreateTHUHelper() : TTestForm::CreateTHUHelper();
    }
};

// Every message dialog, answered with its default.
class TTestFormDialogs {
public:
    TTestFormDialogs()
    {
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            Messages << AMessage;
            Types.push_back(AType);
            return ADefault;
        });
    }
    ~TTestFormDialogs() { core::SetMessageDialogHook({}); }
    QStringList Messages;
    std::vector<core::TMsgDlgType> Types;
};

inline QColor ResultColour(const TTestForm& AForm)
{
    return AForm.findChild<QLineEdit*>(QStringLiteral("EditResult"))->palette().color(QPalette::Text);
}

inline void SetEditText(const TTestForm& AForm, const char* AName, const QString& AText)
{
    auto* edit = AForm.findChild<QLineEdit*>(QLatin1String(AName));
    ASSERT_NE(edit, nullptr) << AName;
    edit->setText(AText);
}

// Options and both instrument sets registered, in a scratch program folder with its templates
// folder; no instrument connected.
class TTestFormSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Templates")));
        core::SetCalOptions(&FOptions);
        FOptions.SetSimulationEnabled(false);
        instruments::SetStandardExternalDevices(&FStandard);
        instruments::SetHighCurrentExternalDevices(&FHighCurrent);
    }
    void TearDown() override
    {
        instruments::SetHighCurrentExternalDevices(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
    }
    QString TemplatesFolder() const { return FDir.path() + QStringLiteral("/Templates"); }

    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FStandard;
    instruments::THighCurrentExternalDevices FHighCurrent;
    TTestFormDialogs FDialogs;
};

// The standard set on the assembled station with the DAQ application started.
class TTestFormStation : public TTestFormSets {
protected:
    void SetUp() override
    {
        TTestFormSets::SetUp();
        if (HasFatalFailure())
            return;
        platform::station::TStationOptions options;
        options.InstallFolder = FDir.path() + QStringLiteral("/Marokin");
        options.CalibratorSettlingMs = 20;
        options.MarokinInitDurationMs = 50;
        options.MultimeterModel = platform::station::smm34401A;
        FStation = std::make_unique<platform::station::TStation>(options);
        ASSERT_TRUE(FStation->Start());
        FStandard.SigGenProps().SetComPort(FStation->CalibratorPort());
        FStandard.MultimeterProps().SetMultimeterType(instruments::mtAgilent34401A);
        FStandard.MultimeterProps().SetComPort(FStation->MultimeterPort());
        FStandard.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        FStandard.DuvEziProps().SetComPort(FStation->TestBoardPort());
        FStandard.FuncGenProps().SetIPAddress(FStation->FunctionGeneratorAddress());
        FStandard.FuncGenProps().SetPort(FStation->FunctionGeneratorTcpPort());
        FStandard.SetMarokinDefaultPath(false);
        FStandard.SetMarokinRelativePath(false);
        FStandard.SetMarokinFilename(FStation->MarokinExecutable());
        FStandard.ApplySettings();
        ASSERT_NE(FStandard.SigGen(), nullptr);
        ASSERT_TRUE(FStandard.SigGen()->IsConnected());
        ASSERT_NE(FStandard.TestBoard(), nullptr);
        ASSERT_TRUE(FStandard.TestBoard()->IsConnected());
        ASSERT_TRUE(FStandard.Marokin().CheckMarokinSysFolder());
        ASSERT_TRUE(FStandard.Marokin().StartMarokin());
        FStation->TestBoard().ClearReceivedCommands();
    }
    void TearDown() override
    {
        if (FStandard.Marokin().MarokinApp())
            FStandard.Marokin().StopMarokin();
        daq::SetMarokinAppReference(nullptr);
        FStation.reset();
        TTestFormSets::TearDown();
    }
    instruments::TDuvEziTestBoard& Board() { return *FStandard.TestBoard(); }

    std::unique_ptr<platform::station::TStation> FStation;
};

} // namespace velmora::app::diagnosticstests
