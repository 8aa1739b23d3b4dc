// Test fixture of the DAQ application's process handling: the simulated application installed in
// a temporary folder, a refusing fake process control over its host, a clock that moves only
// when slept on, the procedure log started, the debug output recorded and the dialogs answered
// from a script (the default response once the script is used up, as in automation mode).
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Clock.h"
#include "support/SteppingClock.h"
#include "daq/ControllerUnit.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/daqapp/SimulatedMarokin.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>

namespace velmora::daq::processtest {

namespace station = velmora::platform::station;
namespace process = velmora::platform::process;

using TStepClock = velmora::testsupport::TSteppingClock;

struct TDialog {
    QString Message;
    core::TMsgDlgType Type = core::mtCustom;
    core::TModalResult Default = core::mrNone;
};

class TMarokinProcessTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
        FPreviousDebugHook = SetMarokinDebugOutputHook([this](const QString& AText) { FDebug << AText; });
        FPreviousDialogHook = core::MessageDialogHook();
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs.push_back({AMessage, AType, ADefault});
            if (FAnswers.empty())
                return ADefault;
            const core::TModalResult answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        });
        FHost->SetTimeSource([] { return core::NowMs(); });
        FPreviousServer = platform::daqapp::SetAppServer(FHost);
        FExecutable = FHost->Install(FDir.path() + QStringLiteral("/Marokin"), Version());
    }
    void TearDown() override
    {
        SetMarokinAppReference(nullptr);
        platform::daqapp::SetAppServer(FPreviousServer);
        core::SetMessageDialogHook(FPreviousDialogHook);
        SetMarokinDebugOutputHook(FPreviousDebugHook);
        core::SetLogging(nullptr);
    }

    virtual station::TSimMarokinVersion Version() const { return station::TSimMarokinVersion(); }

    QStringList ProcedureLines() const
    {
        QFile file(FLogging->ProcedureLog().FileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = line.mid(13); // the time stamp "hh:nn:ss.zzz "
        return lines;
    }
    QStringList Calls(const QString& APrefix) const { return FFake->Calls().filter(APrefix); }

    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::shared_ptr<TStepClock> FClockImpl = std::make_shared<TStepClock>();
    core::TScopedClock FClock{FClockImpl};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    std::shared_ptr<station::TSimulatedMarokinHost> FHost = std::make_shared<station::TSimulatedMarokinHost>();
    std::shared_ptr<process::TFakeProcessControl> FFake = std::make_shared<process::TFakeProcessControl>(FHost);
    process::TScopedProcessControl FProcessControl{FFake};
    std::shared_ptr<platform::daqapp::IAppServer> FPreviousServer;
    TMarokinDebugOutputHook FPreviousDebugHook;
    core::TMessageDialogFunction FPreviousDialogHook;
    QString FExecutable;
    QStringList FDebug;
    std::vector<TDialog> FDialogs;
    std::deque<core::TModalResult> FAnswers;
};

} // namespace velmora::daq::processtest
