// Road 1, the operator's: the station's single box, whose inputs have hidden gain and offset
// errors, adjusted from the main window's "Adjustment", its coefficients read back through the
// device layer, then checked with "Calibration check"; the check's files read by the project's
// reader and by independent tools, and received byte for byte by the ERP.
#include "e2e/E2EOperatorRoad.h"

#include "reports/ReportDataUnit.h"
#include "reports/ReportsWorkbookReader.h"
#include "support/ExternalTools.h"
#include "support/XmlLint.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace velmora::e2etests {
namespace {

class E2EOperatorRoadFiles : public E2EOperatorRoad {
protected:
    // The check's files: the result file through the project's reader (while the program runs:
    // it reads with the program's options) and xmllint, the certificates through pdftotext and
    // openpyxl, and what the ERP received.
    void CheckTheCheckFiles()
    {
        // The check's result file: the project's reader and xmllint.
        const QStringList results = Files(QStringLiteral("Database/MARO-43-A"), QStringLiteral("*.xml"));
        ASSERT_EQ(results.size(), 2) << results.join(QLatin1Char(' ')).toStdString();
        const QString checkXml = results.filter(QStringLiteral("/Report_")).value(0);
        ASSERT_FALSE(checkXml.isEmpty()) << results.join(QLatin1Char(' ')).toStdString();
        reports::TDeviceReport report;
        report.SetXMLFileName(checkXml);
        report.InitReport();
        EXPECT_TRUE(report.Header.CalibrationPass) << FailedEntries(checkXml).toStdString();
        EXPECT_EQ(report.Header.SerialNumber, QStringLiteral("D00000C45B00"));
        EXPECT_EQ(report.Channels.size(), 9u) << "the eight inputs and the motherboard";
        const QString certificate = report.Header.CertificateNo();
        EXPECT_FALSE(certificate.isEmpty());
        const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), checkXml});
        ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
        EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();

        // The certificate: pdftotext shows the serial number, the certificate number and the verdict.
        const QStringList pdfs = Files(QStringLiteral("Database/Reports"), QStringLiteral("*.pdf"));
        ASSERT_EQ(pdfs.size(), 1) << pdfs.join(QLatin1Char(' ')).toStdString();
        const QString text = testsupport::PdfTextPages(pdfs[0]).join(QLatin1Char('\f'));
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
        EXPECT_TRUE(text.contains(QStringLiteral("D00000C45B00"))) << text.toStdString();
        EXPECT_TRUE(text.contains(certificate)) << certificate.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("PASS"))) << text.toStdString();

        // The Excel certificate: openpyxl reads the same serial number, calibration date and verdict.
        const QStringList workbooks = Files(QStringLiteral("Database/Reports"), QStringLiteral("*.xlsx"));
        ASSERT_EQ(workbooks.size(), 1) << workbooks.join(QLatin1Char(' ')).toStdString();
        QString error;
        const QJsonObject book = reports::workbooktests::ReadWorkbook(workbooks[0], error);
        ASSERT_FALSE(book.isEmpty()) << error.toStdString();
        const QString cells = QString::fromUtf8(QJsonDocument(book).toJson(QJsonDocument::Compact));
        EXPECT_TRUE(cells.contains(QStringLiteral("D00000C45B00"))) << cells.left(2000).toStdString();
        EXPECT_FALSE(report.Header.CalibrationDate().isEmpty());
        // The calibration date is a date cell there, which openpyxl hands over as an ISO text.
        const QDateTime calibrated = QDateTime::fromString(report.Header.CalibrationDate(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        ASSERT_TRUE(calibrated.isValid()) << report.Header.CalibrationDate().toStdString();
        EXPECT_TRUE(cells.contains(calibrated.toString(Qt::ISODate))) << cells.left(2000).toStdString();
        EXPECT_TRUE(cells.contains(QStringLiteral("PASS"))) << cells.left(2000).toStdString();

        // The ERP received both result files and the certificate, byte for byte.
        const QMap<QString, QByteArray> received = ReceivedFiles();
        const QStringList sent = QStringList(results) << pdfs[0];
        for (const QString& file : sent) {
            SCOPED_TRACE(file.toStdString());
            const QString name = QFileInfo(file).fileName();
            ASSERT_TRUE(received.contains(name)) << QStringList(received.keys()).join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(received.value(name), Sha256(FileBytes(file)));
        }
    }
};

TEST_F(E2EOperatorRoadFiles, TheAdjustmentUndoesTheHiddenErrorsAndTheCheckPasses)
{
    devices::TRUVARED_Desc_ADC2 adjusted;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_EQ(DeviceEntries(AForm).value(0), QStringLiteral("1 - MARO-43-A (D00000C45B00)"));
        // Road 4: the main window before, the run's window with its progress during, and the
        // main window after the adjustment.
        AForm.resize(AForm.minimumSize());
        Shoot(AForm, QStringLiteral("before-adjustment"));
        bool during = false;
        Start(AForm, 0, {}, [&](procedure::TProcedurePreviewForm& APreview, int) {
            // "Progress <n>%": a picture once a fifth of the tests has run.
            const QString progress = APreview.LabelProgress()->text();
            const int percent = progress.startsWith(QStringLiteral("Progress "))
                                    ? progress.mid(9).chopped(1).toInt()
                                    : 0;
            if (!during && APreview.ButtonCancel()->isEnabled() && percent >= 20) {
                during = true;
                Shoot(APreview, QStringLiteral("during-adjustment"));
            }
        });
        EXPECT_TRUE(during) << "no progress was shown";
        Shoot(AForm, QStringLiteral("after-adjustment"));
        adjusted = SelectedADC2(AForm);
        // The full check, every group ticked.
        Start(AForm, 1);
        CheckTheCheckFiles();
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    // (raw + offset / 1000) x factor gives the input back, where raw = ((1 + g) x input + o) / 1.45.
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(QStringLiteral("input %1 range %2").arg(c).arg(r).toStdString());
            const TE2EInputError error = E2EInputError(c);
            EXPECT_NEAR(adjusted.SlowFactor[c][r], 1.45 / (1 + error.Gain), 1e-5);
            EXPECT_NEAR(adjusted.SlowOffset[c][r], -1000 * error.Offset / 1.45, 1e-3);
        }

}

// The main window closed while the operator's adjustment measures (as File "Exit" or a
// termination signal does): the close stops the run as the preview's Stop does and returns once
// its thread has ended, before the window frees what the run uses.
TEST_F(E2EOperatorRoad, ClosingTheMainWindowDuringAnAdjustmentStopsTheRunAndWaitsForItsEnd)
{
    RunProgram([&](app::TMainForm& AForm) {
        bool closed = false;
        bool endedAtClose = false;
        bool shownAsStopped = false;
        Start(AForm, 0, {}, [&](procedure::TProcedurePreviewForm& APreview, int) {
            if (closed || !APreview.ButtonCancel()->isEnabled())
                return;
            closed = true;
            AForm.close();
            endedAtClose = !APreview.ButtonCancel()->isEnabled() && APreview.ButtonClose()->isEnabled();
            shownAsStopped = !APreview.LabelStopping()->isHidden();
        });
        ASSERT_TRUE(closed);
        EXPECT_TRUE(endedAtClose);
        EXPECT_TRUE(shownAsStopped);
        EXPECT_FALSE(AForm.LocalProcedureRunning());
    });
}

} // namespace
} // namespace velmora::e2etests
