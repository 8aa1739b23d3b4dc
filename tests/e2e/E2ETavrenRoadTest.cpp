// The first EtherCAT family's road on the default station, driven from the main window as the USB
// roads are: the chain's 8-channel voltage module (its inputs on the test board's channels with
// hidden gain and offset errors, its samples through the cyclic process data) chosen in the device
// list and adjusted; the coefficients read back through the master undo the hidden errors; a check
// on a later day passes and dates the module, and its files are read by independent tools and
// received byte for byte by the ERP. Then the gain-over-sample-rate check with one channel's fast
// gain raised: every rate of every other channel passes (the slower rates through the module's
// gain, the fast one through its fast gain), and exactly the raised channel's fast rate fails.
#include "e2e/E2EOperatorRoad.h"
#include "e2e/E2ESpecialCheck.h"

#include "core/runtime/DateTime.h"
#include "ethercat/calibration/TavrenVoltageCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "ethercat/transport/KVECATUnitUnderTest.h"
#include "platform/station/StationHiddenErrors.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "support/XmlLint.h"

#include <QRegularExpression>

#include <atomic>
#include <cmath>

namespace velmora::e2etests {
namespace {

const QString E2ETavrenSerial = QStringLiteral("650000104");
constexpr int E2ETavrenChannels = 8;
constexpr int E2ETavrenPreviewSeconds = 10 * 60;
// The channel (from 0) whose fast gain the gain-over-rate check finds raised.
constexpr int E2ETavrenRaisedChannel = 2;

class E2ETavrenRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The ERP knows the module by its serial number too.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true},)"
                     R"({"id":21,"serial_number":"650000104","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/21"), 200, R"({"id":21})");
    }

    // The operator chooses the voltage module in the main window's list.
    void SelectTavrenModule(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".* - TAVRENi-8xLV \\(650000104\\)")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        ASSERT_NE(dynamic_cast<ethercat::transport::TKVECATUnitUnderTest*>(AForm.UUTController().SelectedUUT()), nullptr);
    }

    // The module's coefficient set as the master reads it from the selected unit's slave.
    static std::unique_ptr<ethercat::calibration::TTavrenCalib> ReadBack(app::TMainForm& AForm)
    {
        auto* unit = dynamic_cast<ethercat::transport::TKVECATUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        if (unit == nullptr || unit->ECATInterfaceSlave() == nullptr)
            return nullptr;
        std::unique_ptr<ethercat::calibration::TTavrenCalib> calib = unit->ECATInterfaceSlave()->CreateTavrenCalib();
        if (!calib || !unit->ECATInterfaceSlave()->ReadCalibData(*calib))
            return nullptr;
        return calib;
    }

    // The program's date: a fixed morning, moved by the road.
    std::atomic<double> FToday{core::EncodeDateTime(2026, 4, 6, 9, 30, 0, 0)};
    core::TScopedNowSource FNowSource{[this] { return core::TDateTime(FToday.load()); }};
};

TEST_F(E2ETavrenRoad, TheAdjustmentUndoesTheHiddenErrorsALaterCheckPassesAndTheGainOverRateCheckFindsARaisedFastGain)
{
    // Every step reads the module's eight inputs through the cyclic loop: the first reading after
    // a change waits for samples made after it in real time.
    std::unique_ptr<ethercat::calibration::TTavrenCalib> adjusted;
    std::unique_ptr<ethercat::calibration::TTavrenCalib> checked;
    std::vector<TE2ERateTest> rateTests;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectTavrenModule(AForm));
        Start(AForm, 0, {}, nullptr, E2ETavrenPreviewSeconds);
        ASSERT_NO_FATAL_FAILURE(SelectTavrenModule(AForm));
        adjusted = ReadBack(AForm);

        // A week later the check.
        FToday = core::EncodeDateTime(2026, 4, 13, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectTavrenModule(AForm));
        Start(AForm, 1, {}, nullptr, E2ETavrenPreviewSeconds);
        ASSERT_NO_FATAL_FAILURE(SelectTavrenModule(AForm));
        checked = ReadBack(AForm);

        // The check's result file: the project's reader and xmllint.
        const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("*.xml"));
        const QStringList checks = results.filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1) << results.join(QLatin1Char(' ')).toStdString();
        reports::TDeviceReport report;
        report.SetXMLFileName(checks[0]);
        report.InitReport();
        EXPECT_TRUE(report.Header.CalibrationPass);
        EXPECT_EQ(report.Header.SerialNumber, E2ETavrenSerial);
        // The module's own keys: serial number, versions, device id and the dates it held.
        const QString xml = QString::fromUtf8(FileBytes(checks[0]));
        for (const QString& key : {QStringLiteral("<SN>650000104</SN>"), QStringLiteral("<HWVersion>2.0.0.0</HWVersion>"),
                                   QStringLiteral("<FWVersion>1.30</FWVersion>"), QStringLiteral("<DeviceID>101</DeviceID>"),
                                   QStringLiteral("<LastAdjustmentDate>06.04.2026</LastAdjustmentDate>")})
            EXPECT_TRUE(xml.contains(key)) << key.toStdString() << "\n" << xml.left(3000).toStdString();
        const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), checks[0]});
        ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
        EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();

        // The certificate: pdftotext shows the serial number and the verdict.
        const QStringList pdfs = Files(QStringLiteral("Database/Reports"), QStringLiteral("*.pdf"));
        ASSERT_EQ(pdfs.size(), 1) << pdfs.join(QLatin1Char(' ')).toStdString();
        const QString text = testsupport::PdfTextPages(pdfs[0]).join(QLatin1Char('\f'));
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
        EXPECT_TRUE(text.contains(E2ETavrenSerial)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("PASS"))) << text.toStdString();

        // The ERP received every result file and the certificate, byte for byte.
        const QMap<QString, QByteArray> received = ReceivedFiles();
        const QStringList sent = QStringList(results) << pdfs;
        for (const QString& file : sent) {
            SCOPED_TRACE(file.toStdString());
            const QString name = QFileInfo(file).fileName();
            ASSERT_TRUE(received.contains(name)) << QStringList(received.keys()).join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(received.value(name), Sha256(FileBytes(file)));
        }

        // The gain-over-sample-rate check, chosen in the settings and confirmed at the start,
        // after channel 3's fast gain was raised by 0.5 % in the module.
        std::unique_ptr<ethercat::calibration::TTavrenCalib> raised = ReadBack(AForm);
        auto* raisedLV = dynamic_cast<ethercat::calibration::TTavrenLVCalib*>(raised.get());
        ASSERT_NE(raisedLV, nullptr);
        raisedLV->VoltageFastGain[E2ETavrenRaisedChannel] *= 1.005f;
        auto* unit = dynamic_cast<ethercat::transport::TKVECATUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        ASSERT_NE(unit, nullptr);
        unit->ECATInterfaceSlave()->WriteCalibData(*raisedLV);
        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        EXPECT_EQ(AForm.CalOptions().SpecialCheck(), core::scGainOverSamplerate);
        FPlatform.Answer = core::mrYes;
        ASSERT_NO_FATAL_FAILURE(SelectTavrenModule(AForm));
        // It measures gains: the operator leaves the noise floor out.
        Start(AForm, 1, {QStringLiteral("Noise floor")}, nullptr, E2ETavrenPreviewSeconds);
        QStringList special = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
        for (const QString& check : checks)
            special.removeAll(check);
        ASSERT_EQ(special.size(), 1) << special.join(QLatin1Char(' ')).toStdString();
        reports::TDeviceReport specialReport;
        specialReport.SetXMLFileName(special[0]);
        specialReport.InitReport();
        EXPECT_FALSE(specialReport.Header.CalibrationPass);
        rateTests = E2ERateTests(special[0]);
        // A special check is no calibration: its result stays on this computer.
        EXPECT_FALSE(ReceivedFiles().contains(QFileInfo(special[0]).fileName()));
    });
    EXPECT_TRUE(Dialogs() == QStringList{QStringLiteral("Special check is enabled. Want to continue?")})
        << Dialogs().join(QStringLiteral(" | ")).toStdString();

    // Each channel at 100, 5000, 10000 and 20000 S/s: the 98 V point and the sweep from -100 V to
    // 100 V in steps of 10 V.
    ASSERT_EQ(rateTests.size(), std::size_t(E2ETavrenChannels * 4 * 2));
    for (const TE2ERateTest& test : rateTests) {
        SCOPED_TRACE(QStringLiteral("channel %1 %2 %3 S/s").arg(test.Channel).arg(test.Kind).arg(test.SampleRate).toStdString());
        const bool fault = test.Channel == E2ETavrenRaisedChannel + 1 && test.SampleRate == 20000;
        EXPECT_EQ(test.Pass, !fault);
        if (test.Kind != QLatin1String("LinearityTest"))
            continue;
        ASSERT_EQ(test.Points.size(), 21u);
        // The gain the sweep shows inside the converter's full scale: 1 within what the readings'
        // noise leaves, 1.005 where the fast gain was raised.
        std::vector<std::pair<double, double>> inside;
        for (const auto& point : test.Points)
            if (std::fabs(point.first) < 95)
                inside.push_back(point);
        EXPECT_NEAR(E2EPointsGain(inside), fault ? 1.005 : 1.0, 5e-5);
    }

    // The coefficients undo each input's hidden errors: it reads (1 + g) x signal + o, the module
    // gives (reading + offset) x gain.
    auto* lv = dynamic_cast<ethercat::calibration::TTavrenLVCalib*>(adjusted.get());
    ASSERT_NE(lv, nullptr);
    for (int ch = 0; ch < E2ETavrenChannels; ++ch) {
        SCOPED_TRACE(ch);
        const platform::station::TStationChannelErrors hidden = platform::station::StationHiddenErrors(E2ETavrenSerial, ch);
        EXPECT_NEAR(lv->VoltageSlowGain[ch], 1 / (1 + hidden.GainError), 5e-5);
        // Above 10 kS/s the converter's fast mode errs further: the fast gain undoes both.
        EXPECT_NEAR(lv->VoltageFastGain[ch], 1 / ((1 + hidden.GainError) * (1 + hidden.FastRateGainError)), 5e-5);
        // The offset (mV) is as good as the mean of a reading of the module's 1.26 mV noise:
        // 2000 samples at 5000 S/s give 0.028 mV.
        EXPECT_NEAR(lv->VoltageOffset[ch], -1000 * hidden.Offset, 0.15);
    }
    // The adjustment dated the adjustment, the check a week later the calibration.
    EXPECT_NEAR(double(lv->AdjustDate), core::EncodeDateTime(2026, 4, 6, 9, 30, 0, 0), 1e-3);
    ASSERT_NE(checked, nullptr);
    EXPECT_NEAR(double(checked->AdjustDate), core::EncodeDateTime(2026, 4, 6, 9, 30, 0, 0), 1e-3);
    EXPECT_NEAR(double(checked->CalibDate), core::EncodeDateTime(2026, 4, 13, 9, 30, 0, 0), 1e-3);
}

} // namespace
} // namespace velmora::e2etests
