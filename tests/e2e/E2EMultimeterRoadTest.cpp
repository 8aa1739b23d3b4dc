// The station's own multimeter as unit under test, started from the main window's menu at a
// standard station: the check runs on the calibrator and the test board while the operator
// connects the multimeter to each board channel the prompts name; its result file and
// certificate carry the multimeter's serial number, the temporary unit leaves the list again, the
// device list is scanned anew and the DAQ application was never started.
#include "e2e/E2EFixture.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "families/adapters/DMMUnitUnderTestUnit.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "support/XmlLint.h"

#include <QDirIterator>

namespace velmora::e2etests {
namespace {

class E2EMultimeterRoad : public E2EProgram {
protected:
    QStringList Files(const QString& APattern) const
    {
        QStringList files;
        QDirIterator it(FDir.filePath(QStringLiteral("Database")), {APattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    }
};

TEST_F(E2EMultimeterRoad, TheMultimeterTestChecksTheStationsMultimeterAndWritesItsCertificate)
{
    // FIXME: the 168 tests with their settling waits take about 110 s on a loaded machine, beyond
    // a road's budget, and in one run of three two low-voltage tests on one channel read 0 V at
    // all three points (the calibrator's output or the board's route lost for that test; the
    // unit test on the station's instruments alone has not shown it). VELMORA_E2E_SLOW=1 runs it.
    if (!qEnvironmentVariableIsSet("VELMORA_E2E_SLOW"))
        GTEST_SKIP() << "the multimeter road runs 168 tests in real time; set VELMORA_E2E_SLOW=1";
    int appsStarted = 0;
    Station().Station().AddAppCreatedHook([&appsStarted](platform::station::TSimulatedMarokin&) { ++appsStarted; });
    QString serial;
    RunProgram([&](app::TMainForm& AForm) {
        const QStringList devicesBefore = DeviceEntries(AForm);
        ASSERT_FALSE(devicesBefore.isEmpty());
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        // The multimeter's identity as the unit reads it while the run asks the operator.
        FPlatform.OnShow = [&]() {
            if (auto* dmm = dynamic_cast<families::adapters::TDMMUnitUnderTest*>(AForm.UUTController().SelectedUUT());
                dmm != nullptr && serial.isEmpty())
                serial = dmm->SerialNumber();
        };
        {
            TE2EPreviewWatcher watcher(nullptr, 300);
            AForm.MenuItemDMMTestClick();
            EXPECT_EQ(watcher.Previews(), 1);
        }
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        FPlatform.OnShow = nullptr;
        ASSERT_FALSE(serial.isEmpty());
        ASSERT_NE(serial, QStringLiteral("/"));
        // The temporary unit is gone and the devices are listed again.
        const devices::TUnitUnderTestList& units = AForm.UUTController().UUTList();
        for (int i = 0; i < units.Count(); ++i)
            EXPECT_NE(units.Items(i)->UnitUnderTestType(), devices::ddtDMM);
        EXPECT_EQ(DeviceEntries(AForm), devicesBefore);

        const QStringList results = Files(QStringLiteral("Report_*.xml"));
        ASSERT_EQ(results.size(), 1) << results.join(QLatin1Char(' ')).toStdString();
        reports::TDeviceReport report;
        report.SetXMLFileName(results[0]);
        report.InitReport();
        EXPECT_TRUE(report.Header.CalibrationPass);
        EXPECT_EQ(report.Header.SerialNumber, serial);
        const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), results[0]});
        ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
        EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();
        // 168 tests: eight channels of 18 low-voltage and 3 high-voltage ranges.
        const QString xml = QString::fromUtf8([&] {
            QFile file(results[0]);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }());
        EXPECT_EQ(xml.count(QStringLiteral("<AITest")), 168) << xml.left(3000).toStdString();

        const QStringList pdfs = Files(QStringLiteral("*.pdf"));
        ASSERT_EQ(pdfs.size(), 1) << pdfs.join(QLatin1Char(' ')).toStdString();
        const QString text = testsupport::PdfTextPages(pdfs[0]).join(QLatin1Char('\f'));
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
        EXPECT_TRUE(text.contains(serial)) << text.left(3000).toStdString();
    });
    QStringList expected{QStringLiteral("Short multimeter.")};
    for (int channel = 1; channel <= 8; ++channel)
        expected << QStringLiteral("Connect LV channel %1 directly to multimeter.").arg(channel);
    expected << QStringLiteral("Short multimeter.");
    for (int channel = 1; channel <= 8; ++channel)
        expected << QStringLiteral("Connect HV channel %1 directly to multimeter.").arg(channel);
    EXPECT_EQ(Dialogs(), expected) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(appsStarted, 0) << "the multimeter's check does not use the DAQ application";
}

} // namespace
} // namespace velmora::e2etests
