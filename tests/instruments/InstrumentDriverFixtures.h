// Shared pieces of the driver tests: a thread-safe stepping clock (each sleep moves at least 1 ms,
// so poll loops end), a scratch program folder with its accuracy-table folder, and a recorder of
// the message dialogs a driver shows.
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/runtime/Clock.h"
#include "support/StationCatchUp.h"
#include "support/SteppingClock.h"
#include "support/StationCatchUp.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace velmora::instruments::drivertests {

using TAtomicSteppingClock = velmora::testsupport::TSteppingClock;

// Under a fake clock the transports' pauses after plain commands take no time: a real pause lets
// the simulator on the other end receive what was sent before the test looks at it.
inline void LetTheWireCatchUp() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// Moves its time by each sleep at once but also sleeps up to 15 ms for real: long fixed pauses
// after plain commands become short. Before its time moves the simulated instruments catch up
// (StationCatchUp.h), so an answer the instrument sends to a command whose answer is not read
// has arrived before the next command empties the receive buffer, however busy the machine.
class TCompressedClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        testsupport::LetTheStationCatchUp();
        FNow += step;
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 15 ? step : 15));
    }

private:
    std::atomic<std::int64_t> FNow{1000};
};

// "<tmp>/Templates/ExtDeviceUncertainties/" as the accuracy-table folder for one scope.
class TScratchTemplates {
public:
    TScratchTemplates() : FFolder(FDir.path())
    {
        QDir(FDir.path()).mkpath(QStringLiteral("Templates/ExtDeviceUncertainties"));
    }
    QString TablePath(const QString& AName) const
    {
        return FDir.path() + QStringLiteral("/Templates/ExtDeviceUncertainties/") + AName;
    }
    void WriteTable(const QString& AName, const QByteArray& AXml) const
    {
        QFile file(TablePath(AName));
        file.open(QIODevice::WriteOnly);
        file.write(AXml);
    }

private:
    QTemporaryDir FDir;
    core::TScopedProgramFolder FFolder;
};

// Records every dialog request and answers it with its default response.
class TDialogRecorder {
public:
    TDialogRecorder()
    {
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FMessages.append(AMessage);
            return ADefault;
        });
    }
    ~TDialogRecorder() { core::SetMessageDialogHook({}); }
    const QStringList& Messages() const { return FMessages; }

private:
    QStringList FMessages;
};

} // namespace velmora::instruments::drivertests
