// Test fixture of the DAQ automation: a simulated DAQ application installed in a temporary
// program folder, a wrapper started against it on a stepping clock, the procedure and
// uncertainty logs started so that tests read the lines, the debug output and the dialogs
// recorded. One fixture per test; everything is restored when it ends.
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Clock.h"
#include "support/SteppingClock.h"
#include "daq/MarokinUnit.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/daqapp/SimulatedMarokin.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velmora::daq::stationtest {

namespace station = velmora::platform::station;

using TSteppingClock = velmora::testsupport::TSteppingClock;

// The lines of a log file without their time stamps ("hh:nn:ss.zzz "); lines end with CR LF.
inline QStringList LogMessages(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

class TMarokinStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
        FLogging->UncertaintyLog().SetEnabled(true);
        FLogging->UncertaintyLog().StartLog(QString());
        FPreviousDebugHook = SetMarokinDebugOutputHook([this](const QString& AText) { FDebug << AText; });
        FPreviousDialogHook = core::MessageDialogHook();
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            return ADefault;
        });

        FHost->SetTimeSource([] { return core::NowMs(); });
        FHost->SetLayout(Layout());
        FPreviousServer = platform::daqapp::SetAppServer(FHost);
        FExecutable = FHost->Install(FDir.path() + QStringLiteral("/Marokin"));
        FSysFolder = QFileInfo(FExecutable).absolutePath() + QStringLiteral("/System");
        FMarokin = std::make_unique<TMarokin>();
        FMarokin->Init(FExecutable, false, 7);
        if (StartsApplication()) {
            ASSERT_TRUE(FMarokin->StartMarokin());
            FApp = FHost->App();
            ASSERT_TRUE(FApp);
            FApp->SetAcquisitionStartDelayMs(0);
        }
    }
    void TearDown() override
    {
        FMarokin.reset();
        SetMarokinAppReference(nullptr);
        platform::daqapp::SetAppServer(FPreviousServer);
        core::SetMessageDialogHook(FPreviousDialogHook);
        SetMarokinDebugOutputHook(FPreviousDebugHook);
        core::SetLogging(nullptr);
    }

    // What the application instance starts with; tests override it.
    virtual station::TSimMarokinLayout Layout() const { return station::TSimMarokinLayout(); }
    virtual bool StartsApplication() const { return true; }

    QStringList ProcedureLines() const { return LogMessages(FLogging->ProcedureLog().FileName()); }
    QStringList UncertaintyText() const
    {
        QFile file(FLogging->UncertaintyLog().FileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    }
    // The procedure lines that follow the call made after ClearLog.
    QStringList NewProcedureLines() const { return ProcedureLines().mid(FLogMark); }
    void ClearLog() { FLogMark = ProcedureLines().size(); }

    station::TSimulatedChannel& AI(int AIndex) { return *FApp->AnalogInputs().at(AIndex); }
    station::TSimulatedAmplifier& Amplifier(int AIndex) { return FApp->AmplifierSlots().at(AIndex)->Amplifier(); }

    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    core::TScopedClock FClock{std::make_shared<TSteppingClock>()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    std::shared_ptr<station::TSimulatedMarokinHost> FHost = std::make_shared<station::TSimulatedMarokinHost>();
    platform::process::TScopedProcessControl FProcessControl{FHost};
    std::shared_ptr<platform::daqapp::IAppServer> FPreviousServer;
    TMarokinDebugOutputHook FPreviousDebugHook;
    core::TMessageDialogFunction FPreviousDialogHook;
    QString FExecutable;
    QString FSysFolder;
    std::unique_ptr<TMarokin> FMarokin;
    station::TSimulatedMarokinPtr FApp;
    QStringList FDebug;
    QStringList FDialogs;
    qsizetype FLogMark = 0;
};

} // namespace velmora::daq::stationtest
