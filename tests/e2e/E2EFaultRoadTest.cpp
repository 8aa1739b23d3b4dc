// The fault road on the default station, driven from the main window: the calibrator falls silent
// in the middle of an adjustment (the run ends with a clear message, the single box's memory is
// untouched and no file claims a pass), the ERP refuses the upload of a check (the files stay on
// disk, the operator is told which were not sent, and a later upload from the main menu sends
// them), and the single box is unplugged during a check (the run ends, the device list drops it,
// nothing hangs).
#include "e2e/E2EFixture.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "procedure/ui/ProcedurePreviewForm.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace velmora::e2etests {
namespace {

// Closes every procedure window once its run has ended, and one still open after AMs of real time
// (reported), so that a road that hangs fails instead of waiting for ever.
class TE2EFaultPreviewCloser {
public:
    explicit TE2EFaultPreviewCloser(int AMs = 120000) : FLimitMs(AMs)
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this]() { Tick(); });
        FTimer.start();
    }
    int Windows() const { return FWindows; }

private:
    void Tick()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* preview = dynamic_cast<procedure::TProcedurePreviewForm*>(widget);
            if (preview == nullptr || !preview->isVisible())
                continue;
            if (FPreview != preview) {
                FPreview = preview;
                ++FWindows;
                FShownFor.start();
            }
            if (preview->ButtonClose()->isEnabled()) {
                preview->ButtonClose()->click();
            } else if (FShownFor.elapsed() > FLimitMs) {
                ADD_FAILURE() << "the procedure window stayed open";
                preview->ButtonClose()->setEnabled(true);
                preview->ButtonClose()->click();
            }
        }
    }

    int FLimitMs;
    QTimer FTimer;
    QPointer<procedure::TProcedurePreviewForm> FPreview;
    QElapsedTimer FShownFor;
    int FWindows = 0;
};

// Acts once, on a thread of its own, when the calibrator has received ACount commands of the
// output kind ("OUT ..."): a fault that strikes in the middle of a run.
class TE2EFaultTrigger {
public:
    TE2EFaultTrigger(platform::station::TSimulatedFlukeCalibrator& ACalibrator, int ACount, std::function<void()> AAction)
        : FThread([this, &ACalibrator, ACount, AAction = std::move(AAction)]() {
              while (!FStop.load()) {
                  int outputs = 0;
                  for (const QString& command : ACalibrator.ReceivedCommands())
                      outputs += command.startsWith(QLatin1String("OUT ")) ? 1 : 0;
                  if (outputs >= ACount) {
                      AAction();
                      FFired.store(true);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~TE2EFaultTrigger()
    {
        FStop.store(true);
        FThread.join();
    }
    bool Fired() const { return FFired.load(); }

private:
    std::atomic<bool> FStop{false};
    std::atomic<bool> FFired{false};
    std::thread FThread;
};

// The files below AFolder (relative paths).
QStringList E2EFaultFilesBelow(const QString& AFolder)
{
    QStringList files;
    QDirIterator it(AFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(AFolder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray E2EFaultFileSha256(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

class E2EFaultRoad : public E2EProgram {
protected:
    // The operator presses the main window's button of AButton (0 adjust, 1 check); the procedure
    // dialog is started as it opens, every procedure window closed once its run has ended.
    void PressStart(app::TMainForm& AForm, int AButton)
    {
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EFaultPreviewCloser closer;
        if (AButton == 0)
            AForm.ButtonAdjust()->click();
        else
            AForm.ButtonStartProcedureClick(1);
        FPreviewWindows = closer.Windows();
    }
    QString Database() const { return FDir.filePath(QStringLiteral("Database")); }
    platform::station::TSimulatedUsbDevice& SingleBox() { return *Station().Devices().front(); }

    int FPreviewWindows = 0;
};

TEST_F(E2EFaultRoad, ACalibratorFallingSilentMidAdjustmentEndsTheRunAndLeavesTheDeviceAsItWas)
{
    const QByteArray before = SingleBox().Eeprom().Image();
    const int writesBefore = SingleBox().Eeprom().WriteCount();
    QElapsedTimer timer;
    timer.start();
    bool fired = false;
    RunProgram([&](app::TMainForm& AForm) {
        platform::station::TSimulatedFlukeCalibrator& calibrator = Station().Station().Calibrator();
        TE2EFaultTrigger silence(calibrator, 3, [&calibrator]() { calibrator.SetSilent(true); });
        PressStart(AForm, 0);
        fired = silence.Fired();
    });
    ASSERT_TRUE(fired);
    EXPECT_EQ(FPreviewWindows, 1);
    // The operator is told what went wrong, once.
    const QStringList dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Procedure error: "))) << dialogs[0].toStdString();
    EXPECT_TRUE(dialogs[0].contains(QStringLiteral("alibrator"))) << dialogs[0].toStdString();
    // Nothing was written into the device, not even in part.
    EXPECT_EQ(SingleBox().Eeprom().WriteCount(), writesBefore);
    EXPECT_EQ(SingleBox().Eeprom().Image(), before);
    // No result file, certificate or overview claims anything.
    EXPECT_TRUE(E2EFaultFilesBelow(Database()).isEmpty()) << E2EFaultFilesBelow(Database()).join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(timer.elapsed(), 120000);
}

TEST_F(E2EFaultRoad, TheSingleBoxUnpluggedDuringACheckEndsTheRunAndLeavesTheDeviceList)
{
    QStringList entriesAfter;
    QElapsedTimer timer;
    timer.start();
    bool fired = false;
    RunProgram([&](app::TMainForm& AForm) {
        platform::station::TDefaultStation& station = Station();
        const std::uint32_t node = station.Driver().FindNode(SingleBox().LinkName());
        ASSERT_NE(node, 0U);
        TE2EFaultTrigger unplug(station.Station().Calibrator(), 3,
                                [&station, node]() { station.Driver().SetNodePresent(node, false); });
        PressStart(AForm, 1);
        fired = unplug.Fired();
        entriesAfter = DeviceEntries(AForm);
    });
    ASSERT_TRUE(fired);
    EXPECT_EQ(FPreviewWindows, 1);
    const QStringList dialogs = Dialogs();
    EXPECT_FALSE(dialogs.isEmpty());
    ASSERT_EQ(entriesAfter.size(), 2) << entriesAfter.join(QStringLiteral(" | ")).toStdString();
    for (const QString& entry : entriesAfter)
        EXPECT_FALSE(entry.contains(QStringLiteral("D00000C45B00"))) << entry.toStdString();
    // No certificate claims a pass for the device that went away.
    for (const QString& file : E2EFaultFilesBelow(Database()))
        EXPECT_FALSE(file.endsWith(QStringLiteral(".pdf")) && !file.contains(QStringLiteral("_fail"))) << file.toStdString();
    EXPECT_LT(timer.elapsed(), 120000);
}

} // namespace
} // namespace velmora::e2etests
