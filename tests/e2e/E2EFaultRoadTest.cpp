// The fault road on the default station, driven from the main window: the calibrator falls silent
// in the middle of an adjustment (the run ends with a clear message, the single box's memory is
// untouched and no file claims a pass), the ERP refuses the upload of a check (the files stay on
// disk, the operator is told which were not sent, and a later upload from the main menu sends
// them), and the single box is unplugged during a check (the DAQ application reports it gone, the
// run ends with an error, the device list drops it, nothing is written to it, nothing hangs; once
// plugged back in it is listed again).
#include "e2e/E2EFixture.h"
#include "e2e/E2EFaultTools.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "core/options/CalOptionsUnit.h"

#include <QCryptographicHash>
#include <QAction>
#include <QDirIterator>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace velmora::e2etests {
namespace {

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

// The result files below AFolder whose header says the calibration passed.
QStringList E2EFaultFilesClaimingAPass(const QString& AFolder)
{
    QStringList claims;
    for (const QString& name : E2EFaultFilesBelow(AFolder)) {
        QFile file(QDir(AFolder).filePath(name));
        if (name.endsWith(QStringLiteral(".xml")) && file.open(QIODevice::ReadOnly)
            && file.readAll().contains("<CalibrationPass>True</CalibrationPass>"))
            claims << name;
    }
    return claims;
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
    // dialog is started as it opens, every procedure window closed once its run has ended, and the
    // device list is back.
    void PressStart(app::TMainForm& AForm, int AButton)
    {
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher;
        if (AButton == 0)
            AForm.ButtonAdjust()->click();
        else
            AForm.ButtonStartProcedureClick(1);
        FPreviewWindows = watcher.Previews();
        // The main window finds the devices again after the runs; the operator waits for the list.
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }
    QString Database() const { return FDir.filePath(QStringLiteral("Database")); }
    platform::station::TSimulatedUsbDevice& SingleBox() { return *Station().SingleBox(); }

    // Installed over the suite's clock before the program's services start.
    std::shared_ptr<TE2EFaultClock> FFaultClock = std::make_shared<TE2EFaultClock>();
    core::TScopedClock FFaultClockScope{FFaultClock};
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
        TE2EFaultTrigger silence(calibrator, 6, [this, &calibrator]() {
            calibrator.SetSilent(true);
            FFaultClock->Compress();
        });
        PressStart(AForm, 0);
        fired = silence.Fired();
    });
    ASSERT_TRUE(fired) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(FPreviewWindows, 1);
    // The operator is told what went wrong, once.
    const QStringList dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Procedure error: "))) << dialogs[0].toStdString();
    EXPECT_TRUE(dialogs[0].contains(QStringLiteral("Calibrator did not answer"))) << dialogs[0].toStdString();
    // Nothing was written into the device, not even in part.
    EXPECT_EQ(SingleBox().Eeprom().WriteCount(), writesBefore);
    EXPECT_EQ(SingleBox().Eeprom().Image(), before);
    // No result file claims a pass, and no certificate was made.
    const QStringList files = E2EFaultFilesBelow(Database());
    EXPECT_TRUE(E2EFaultFilesClaimingAPass(Database()).isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.filter(QRegularExpression(QStringLiteral("\\.(pdf|xlsx)$"))).isEmpty())
        << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(timer.elapsed(), 120000);
}

TEST_F(E2EFaultRoad, TheSingleBoxUnpluggedDuringACheckEndsTheRunWithAnErrorAndComesBackWhenPluggedIn)
{
    const QByteArray before = SingleBox().Eeprom().Image();
    const int writesBefore = SingleBox().Eeprom().WriteCount();
    QStringList entriesAfter;
    QStringList entriesReplugged;
    QElapsedTimer timer;
    timer.start();
    bool fired = false;
    RunProgram([&](app::TMainForm& AForm) {
        platform::station::TDefaultStation& station = Station();
        platform::station::TSimulatedUsbDevice& box = SingleBox();
        TE2EFaultTrigger unplug(station.Station().Calibrator(), 3, [this, &station, &box]() {
            ASSERT_TRUE(station.SetDevicePlugged(box, false));
            FFaultClock->Compress();
        });
        PressStart(AForm, 1);
        fired = unplug.Fired();
        entriesAfter = DeviceEntries(AForm);
        // Plugged back in, the box is listed again.
        ASSERT_TRUE(station.SetDevicePlugged(box, true));
        QElapsedTimer wait;
        wait.start();
        // (The station's EtherCAT rack is listed again beside it once the rescan has reached it.)
        while ((!DeviceEntries(AForm).join(QLatin1Char(' ')).contains(QStringLiteral("D00000C45B00"))
                || DeviceEntries(AForm).size() < 11)
               && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        entriesReplugged = DeviceEntries(AForm);
    });
    ASSERT_TRUE(fired) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(FPreviewWindows, 1);
    // The DAQ application said the device was gone: the run ends with the program's error, once.
    const QStringList dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Procedure error: "))) << dialogs[0].toStdString();
    EXPECT_TRUE(dialogs[0].contains(QStringLiteral("Device D00000C45B00 is not connected."))) << dialogs[0].toStdString();
    // The device list dropped it and lists it again once it is back.
    ASSERT_EQ(entriesAfter.size(), 10) << entriesAfter.join(QStringLiteral(" | ")).toStdString();
    for (const QString& entry : entriesAfter)
        EXPECT_FALSE(entry.contains(QStringLiteral("D00000C45B00"))) << entry.toStdString();
    EXPECT_EQ(entriesReplugged.size(), 11) << entriesReplugged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(entriesReplugged.join(QLatin1Char(' ')).contains(QStringLiteral("D00000C45B00")))
        << entriesReplugged.join(QStringLiteral(" | ")).toStdString();
    // Nothing was written to the device, and no file claims a pass for it.
    EXPECT_EQ(SingleBox().Eeprom().WriteCount(), writesBefore);
    EXPECT_EQ(SingleBox().Eeprom().Image(), before);
    EXPECT_TRUE(E2EFaultFilesClaimingAPass(Database()).isEmpty())
        << E2EFaultFilesClaimingAPass(Database()).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(E2EFaultFilesBelow(Database()).filter(QRegularExpression(QStringLiteral("\\.(pdf|xlsx)$"))).isEmpty())
        << E2EFaultFilesBelow(Database()).join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(timer.elapsed(), 120000);
}

// The files sent to the ERP (POST /v1/media, one file each), in order: the name and the SHA-256 of
// the bytes.
QList<QPair<QString, QByteArray>> E2EFaultUploads(const testsupport::TFakeErpServer& AErp)
{
    QList<QPair<QString, QByteArray>> uploads;
    for (const testsupport::TFakeErpRequest& request : AErp.Requests()) {
        if (request.Method != QLatin1String("POST") || request.Path != QLatin1String("/v1/media"))
            continue;
        for (const testsupport::TFakeErpPart& part : request.Parts)
            if (!part.FileName.isEmpty())
                uploads.append({part.FileName, QCryptographicHash::hash(part.Content, QCryptographicHash::Sha256).toHex()});
    }
    return uploads;
}

TEST_F(E2EFaultRoad, TheERPRefusingTheUploadKeepsTheFilesAndALaterUploadSendsThem)
{
    testsupport::TFakeErpAnswer refusal;
    refusal.Status = 503;
    refusal.Body = R"({"message":"Service unavailable"})";
    FErp->AnswerOnce(QStringLiteral("POST"), QStringLiteral("/v1/media"), refusal);
    QStringList afterCheck;
    QString xmlFile;
    RunProgram([&](app::TMainForm& AForm) {
        // The operator cancels the retry question.
        FPlatform.Answer = core::mrCancel;
        PressStart(AForm, 1);
        afterCheck = Dialogs();
        const QStringList results = E2EFaultFilesBelow(Database()).filter(QRegularExpression(QStringLiteral("^MARO.*\\.xml$")));
        ASSERT_EQ(results.size(), 1) << E2EFaultFilesBelow(Database()).join(QLatin1Char(' ')).toStdString();
        xmlFile = QDir(Database()).filePath(results.front());
        // Later, the ERP answering again, the operator uploads the result file from the main menu.
        FPlatform.Answer = core::mrYes;
        FPlatform.Clear();
        FUserDialogs->Answer(true, {xmlFile});
        QAction* item = AForm.MenuItem(QStringLiteral("Create PDF report from XML..."));
        ASSERT_NE(item, nullptr);
        item->trigger();
    });
    // The refused upload was told with the file the ERP did not take (not the accepted
    // certificate), which stays on disk.
    const QStringList pdfs = E2EFaultFilesBelow(Database()).filter(QStringLiteral(".pdf"));
    ASSERT_EQ(pdfs.size(), 1);
    const QString pdfFile = QDir(Database()).filePath(pdfs.front());
    const QString refused = afterCheck.filter(QStringLiteral("Failed to upload calibration report(s):")).value(0);
    EXPECT_TRUE(refused.contains(QStringLiteral("- ") + QFileInfo(xmlFile).fileName())) << afterCheck.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(refused.contains(QStringLiteral("- ") + QFileInfo(pdfFile).fileName())) << refused.toStdString();
    EXPECT_TRUE(QFile::exists(xmlFile));
    // The first try sent the result file (refused) and the certificate; the later upload sent both
    // as they are on disk.
    const QString xmlName = QFileInfo(xmlFile).fileName();
    const QString pdfName = QFileInfo(pdfFile).fileName();
    const QList<QPair<QString, QByteArray>> uploads = E2EFaultUploads(*FErp);
    ASSERT_EQ(uploads.size(), 4);
    EXPECT_EQ(uploads[0].first, xmlName);
    EXPECT_EQ(uploads[1].first, pdfName);
    EXPECT_EQ(uploads[2], qMakePair(xmlName, E2EFaultFileSha256(xmlFile)));
    EXPECT_EQ(uploads[3], qMakePair(pdfName, E2EFaultFileSha256(pdfFile)));
    EXPECT_TRUE(Dialogs().join(QLatin1Char('\n')).contains(QStringLiteral("Report(s) generated and uploaded to the ERP.")))
        << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
