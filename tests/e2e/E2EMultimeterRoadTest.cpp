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
#include <QFile>

#include <algorithm>

namespace velmora::e2etests {
namespace {

// The station's multimeter in either of its forms: the 34410A on the LAN (the station's own) and
// the 34401A on a serial port (a station option).
class E2EMultimeterRoad : public E2EProgram, public ::testing::WithParamInterface<bool> {
protected:
    bool WantsSerialMultimeter() const override { return GetParam(); }
    QStringList Files(const QString& APattern) const
    {
        QStringList files;
        QDirIterator it(FDir.filePath(QStringLiteral("Database")), {APattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    }
    // The tests of a result file that did not pass, each with the lines before it.
    static QString FailedTests(const QString& AXml)
    {
        QFile file(AXml);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("(the result file cannot be read)");
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QStringList shown;
        for (qsizetype i = 0; i < lines.size() && shown.size() < 80; ++i)
            if (lines[i].contains(QLatin1String("Pass")) && lines[i].contains(QLatin1String("alse"), Qt::CaseInsensitive))
                shown << lines.mid(std::max<qsizetype>(0, i - 6), std::min<qsizetype>(i, 6) + 1) << QStringLiteral("--");
        return QStringLiteral("failed tests:\n") + shown.join(QLatin1Char('\n'));
    }
};

TEST_P(E2EMultimeterRoad, TheMultimeterTestChecksTheStationsMultimeterAndWritesItsCertificate)
{
    // 168 tests of three points with a settling wait each and two 25 s auto-calibration waits:
    // long sleeps pass at once.
    FClock->SetQuickWaits(true);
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
        // The 34410A names its serial number in its identification; the 34401A's carries none:
        // the one on its label, which the first start entered in the multimeter's settings.
        ASSERT_EQ(serial, GetParam() ? QStringLiteral("MY41000001") : QStringLiteral("MY47000001"));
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
        EXPECT_TRUE(report.Header.CalibrationPass) << FailedTests(results[0]).toStdString();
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

INSTANTIATE_TEST_SUITE_P(StationMultimeter, E2EMultimeterRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                             return std::string(AInfo.param ? "Serial34401A" : "Lan34410A");
                         });

} // namespace
} // namespace velmora::e2etests
