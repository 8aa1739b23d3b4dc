// The OrbenVOV road on the default station, driven from the main window as the USB roads are: the
// station's network device (two LV modules with hidden gain, offset and excitation errors, an
// oscillator off 150 MHz) chosen in the device list, adjusted, and the records read back from the
// device over its own store undo the hidden errors while the found VCXO value is stored and the
// device dated; a full check on a later day passes the system and every module in every group and
// dates them in the description the device regenerates, and its files are read by independent
// tools and received byte for byte by the ERP. Beside it the fault road: the device
// drops its session in the middle of an adjustment, the run ends with an error and every record
// stays as it was.
#include "e2e/E2EOperatorRoad.h"
#include "e2e/E2ESpecialCheck.h"

#include "core/runtime/DateTime.h"
#include "network/records/CalibrationRecordClasses.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "platform/station/StationHiddenErrors.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "support/XmlLint.h"

#include <QBuffer>
#include <QRegularExpression>

#include <atomic>
#include <cmath>

namespace velmora::e2etests {
namespace {

constexpr int E2EVovModules = 2;
constexpr int E2EVovRanges = 11;

class E2EOrbenVovRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The ERP knows the system by its serial numbers too.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true},)"
                     R"({"id":12,"serial_number":"SYS0001023","is_in_warranty":true},)"
                     R"({"id":13,"serial_number":"VOV0001023","is_in_warranty":true},)"
                     R"({"id":14,"serial_number":"LV3500101","is_in_warranty":true},)"
                     R"({"id":15,"serial_number":"LV3500102","is_in_warranty":true}])");
        for (const int id : {12, 13, 14, 15})
            FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/%1").arg(id), 200,
                         QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
    }

    // The operator chooses the network device in the main window's list.
    void SelectNetworkDevice(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".*OrbenVOV \\(VOV0001023\\).*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        // The program finds the device's inputs where the application lists them.
        devices::TUnitUnderTest* unit = AForm.UUTController().SelectedUUT();
        ASSERT_NE(unit, nullptr);
        for (int slot = 0; slot < E2EVovModules; ++slot) {
            devices::TUnitUnderTestChannelsCount offsets;
            ASSERT_TRUE(AForm.UUTController().CalculateChannelOffsets(unit, unit->Modules().GetModule(slot), offsets, false));
            EXPECT_EQ(offsets.AICount(), Station().NetworkModuleInput(slot));
        }
        EXPECT_EQ(unit->DeviceIndex(), Station().NetworkDeviceIndex());
    }

    // The laboratory calibrates without the sample rates of 2 MHz and above.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EOperatorRoad::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetHighSampleRateCalibrationEnabled(false);
    }

    platform::station::network::TStationNetworkDevice& Device() { return Station().NetworkDevice()->Device(); }
    QByteArray Record(int ASlot) { return Device().ModuleRecord(ASlot); }

    static std::unique_ptr<velmora::network::TOrbenVovLVTestModuleCalibration> LoadLV(const QByteArray& ABytes)
    {
        auto record = std::make_unique<velmora::network::TOrbenVovLVTestModuleCalibration>();
        QBuffer buffer;
        buffer.setData(ABytes);
        if (!buffer.open(QIODevice::ReadOnly) || !record->LoadFromStream(buffer))
            return nullptr;
        return record;
    }

    // The program's date: a fixed morning, moved by the road.
    std::atomic<double> FToday{core::EncodeDateTime(2026, 3, 2, 9, 30, 0, 0)};
    core::TScopedNowSource FNowSource{[this] { return core::TDateTime(FToday.load()); }};
};

TEST_F(E2EOrbenVovRoad, TheAdjustmentUndoesTheHiddenErrorsStoresTheClockAndALaterCheckPassesTheClock)
{
    const platform::station::network::TStationNetworkDeviceModel model =
        platform::station::TDefaultStation::DefaultNetworkDeviceModel();
    std::vector<QByteArray> adjusted;
    QByteArray vcxo;
    QByteArray description;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        Start(AForm, 0);
        for (int slot = 0; slot < E2EVovModules; ++slot)
            adjusted.push_back(Record(slot));
        vcxo = Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue"));

        // Ten days later the full check: every group, the system's clock and each module's
        // inputs, noise, filters, excitation outputs and input types.
        FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        Start(AForm, 1);
        QByteArray file;
        ASSERT_TRUE(Device().ReadFile(platform::station::network::TStationNetworkDevice::DescriptionFile(), file));
        description = file;

        // The check's result files, the system's and each module's: the project's reader and xmllint.
        const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("*.xml"));
        const QStringList checks = results.filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1 + E2EVovModules) << results.join(QLatin1Char(' ')).toStdString();
        for (const QString& check : checks) {
            SCOPED_TRACE(check.toStdString());
            reports::TDeviceReport report;
            report.SetXMLFileName(check);
            report.InitReport();
            // The system itself (its clock) and every module pass.
            EXPECT_TRUE(report.Header.CalibrationPass);
            const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), check});
            ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
            EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();
        }

        // The certificates, the system's and each module's, filed under the system serial number:
        // pdftotext shows the system's serial number and its verdict.
        const QStringList pdfs = Files(QStringLiteral("Database/Reports/SYS0001023"), QStringLiteral("*.pdf"));
        ASSERT_EQ(pdfs.size(), 1 + E2EVovModules) << pdfs.join(QLatin1Char(' ')).toStdString();
        const QString system = pdfs.filter(QStringLiteral("/VOV0001023-")).value(0);
        ASSERT_FALSE(system.isEmpty()) << pdfs.join(QLatin1Char(' ')).toStdString();
        const QString text = testsupport::PdfTextPages(system).join(QLatin1Char('\f'));
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
        EXPECT_TRUE(text.contains(QStringLiteral("SYS0001023"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("PASS"))) << text.toStdString();

        // The ERP received every result file and every certificate, byte for byte.
        const QMap<QString, QByteArray> received = ReceivedFiles();
        const QStringList sent = QStringList(results) << pdfs;
        for (const QString& file : sent) {
            SCOPED_TRACE(file.toStdString());
            const QString name = QFileInfo(file).fileName();
            ASSERT_TRUE(received.contains(name)) << QStringList(received.keys()).join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(received.value(name), Sha256(FileBytes(file)));
        }
    });
    // Nothing went wrong on the way: the operator is asked for the noise-floor terminators and the
    // inputs back, and hears the verdict of the modules' checks.
    for (const QString& dialog : Dialogs())
        EXPECT_TRUE(dialog.startsWith(QStringLiteral("Please connect terminators to the inputs:"))
                    || dialog.startsWith(QStringLiteral("Please connect back all the input channels:"))
                    || dialog.startsWith(QStringLiteral("Device warranty will not be extended.")))
            << Dialogs().join(QStringLiteral(" | ")).toStdString();

    // Each module's record undoes its input's hidden errors in every range: the input reads
    // (1 + g) x signal + o, the device (reading + offset / 1000) x gain; and each excitation
    // output, which gives (1 + g) x driven + o, the device driving (set + offset) x gain.
    ASSERT_EQ(adjusted.size(), std::size_t(E2EVovModules));
    for (int slot = 0; slot < E2EVovModules; ++slot) {
        const auto record = LoadLV(adjusted[std::size_t(slot)]);
        ASSERT_NE(record, nullptr) << "slot " << slot;
        const platform::station::TStationNetworkInputErrors hidden =
            platform::station::StationHiddenNetworkInputErrors(model.Modules[std::size_t(slot)].SerialNumber, 0);
        for (int range = 0; range < E2EVovRanges; ++range) {
            SCOPED_TRACE(QStringLiteral("slot %1 range %2").arg(slot).arg(range).toStdString());
            EXPECT_NEAR(record->GetAnalogIn(range).Gain, 1 / (1 + hidden.Errors.GainError), 2e-5);
            // The offset comes from averaged noisy samples (the inputs carry their white noise):
            // within 10 uV, far inside every check's tolerance.
            EXPECT_NEAR(record->GetAnalogIn(range).Offset, -1000 * hidden.Errors.Offset, 1e-2);
        }
        SCOPED_TRACE(QStringLiteral("slot %1 excitation").arg(slot).toStdString());
        EXPECT_NEAR(record->ExcUniGain(), 1 / (1 + hidden.Unipolar.GainError), 2e-5);
        EXPECT_NEAR(record->ExcUniOffset(), -hidden.Unipolar.Offset, 1e-4);
        EXPECT_NEAR(record->ExcBiGain(), 1 / (1 + hidden.Bipolar.GainError), 2e-5);
        EXPECT_NEAR(record->ExcBiOffset(), -hidden.Bipolar.Offset, 1e-4);
    }
    // The VCXO value found puts the oscillator within 1 Hz of 150 MHz.
    bool number = false;
    const double value = vcxo.toDouble(&number);
    ASSERT_TRUE(number) << vcxo.toStdString();
    const platform::station::TSimVCXOModel clock = platform::station::TDefaultStation::NetworkVCXOModel(model.SerialNumber);
    EXPECT_LE(std::fabs(clock.FrequencyAt(value) - 150000000.0), 1.0) << value;
    EXPECT_NE(vcxo, QByteArray("3355443"));
    // The adjustment dated the device; the full check dated every module, and the description the
    // device regenerated after it carries the new dates.
    EXPECT_TRUE(Device().ToolValue(QStringLiteral("device"), QStringLiteral("adjustmentdate")).startsWith("02.03.2026"))
        << Device().ToolValue(QStringLiteral("device"), QStringLiteral("adjustmentdate")).toStdString();
    for (int slot = 0; slot < E2EVovModules; ++slot)
        EXPECT_TRUE(Device().ToolValue(QString::number(slot), QStringLiteral("calibrationdate")).startsWith("12.03.2026"))
            << "slot " << slot << ": " << Device().ToolValue(QString::number(slot), QStringLiteral("calibrationdate")).toStdString();
    EXPECT_TRUE(description.contains("<serialnumber>LV3500101</serialnumber>")) << description.toStdString();
    EXPECT_FALSE(description.contains("<calibrationdate>15.03.2024")) << description.toStdString();
    EXPECT_EQ(description.count("<calibrationdate>12.03.2026"), 1 + E2EVovModules) << description.toStdString();
}

TEST_F(E2EOrbenVovRoad, TheDeviceDroppingItsSessionMidAdjustmentEndsTheRunAndLeavesEveryRecordAsItWas)
{
    std::vector<QByteArray> before;
    for (int slot = 0; slot < E2EVovModules; ++slot)
        before.push_back(Record(slot));
    const QByteArray vcxoBefore = Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue"));
    bool dropped = false;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        Start(AForm, 0, {}, [&](procedure::TProcedurePreviewForm& APreview, int) {
            const QString progress = APreview.LabelProgress()->text();
            const int percent = progress.startsWith(QStringLiteral("Progress ")) ? progress.mid(9).chopped(1).toInt() : 0;
            if (!dropped && APreview.ButtonCancel()->isEnabled() && percent >= 30) {
                dropped = true;
                Device().SetRefuseSessions(true);
                Station().NetworkDevice()->Server()->DropSessions();
            }
        });
    });
    ASSERT_TRUE(dropped) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    const QStringList dialogs = Dialogs();
    ASSERT_FALSE(dialogs.isEmpty()) << "the operator is told";
    EXPECT_TRUE(dialogs.join(QLatin1Char('|')).contains(QStringLiteral("failed"), Qt::CaseInsensitive))
        << dialogs.join(QStringLiteral(" | ")).toStdString();
    for (int slot = 0; slot < E2EVovModules; ++slot)
        EXPECT_EQ(Record(slot), before[std::size_t(slot)]) << "slot " << slot;
    EXPECT_EQ(Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue")), vcxoBefore);
    Device().SetRefuseSessions(false);
}

// The LV module's gain-over-sample-rate check after an adjustment (without the high sample
// rates): at 1 MS/s and 15 MS/s every range's 98 % point and its sweep of 41 points pass with unit
// gain, and so do the excitation sweeps. The operator ticks the first module alone. Its plan of
// some twelve hundred points reads up to two million samples a point at 15 MS/s: some 55 s of CPU
// under the sanitizers, an entry of its own in the suite.
TEST_F(E2EOrbenVovRoad, TheLVModulesGainOverRateCheckPassesBothRatesAfterTheAdjustment)
{
    // Every point waits for the calibrator to settle: long sleeps pass at once.
    FClock->SetQuickWaits(true);
    std::vector<TE2ERateTest> tests;
    bool verdict = false;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        Start(AForm, 0);
        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        FPlatform.Answer = core::mrYes;
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            bool first = true;
            for (int i = 0; i < ADialog.ModulesList()->count(); ++i) {
                QListWidgetItem* item = ADialog.ModulesList()->item(i);
                if (item->checkState() != Qt::Checked)
                    continue;
                if (!first || !item->text().contains(QStringLiteral("[LV]")))
                    item->setCheckState(Qt::Unchecked);
                else
                    first = false;
            }
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(nullptr, 1800);
        AForm.ButtonStartProcedureClick(1);
        EXPECT_EQ(watcher.Previews(), 1);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(results.size(), 1) << results.join(QLatin1Char(' ')).toStdString();
        reports::TDeviceReport report;
        report.SetXMLFileName(results[0]);
        report.InitReport();
        verdict = report.Header.CalibrationPass;
        EXPECT_TRUE(verdict) << FailedEntries(results[0]).toStdString();
        tests = E2ERateTests(results[0]);
    });
    // Eleven ranges at two rates: the 98 % point and the sweep.
    ASSERT_EQ(tests.size(), std::size_t(2 * E2EVovRanges * 2));
    for (const TE2ERateTest& test : tests) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 S/s").arg(test.Kind, test.Range).arg(test.SampleRate).toStdString());
        EXPECT_TRUE(test.SampleRate == 1000000 || test.SampleRate == 15000000);
        EXPECT_TRUE(test.Pass);
        if (test.Kind != QLatin1String("LinearityTest"))
            continue;
        ASSERT_EQ(test.Points.size(), 41u);
        const double range = std::fabs(test.Points.front().first);
        std::vector<std::pair<double, double>> inside;
        for (const auto& point : test.Points)
            if (std::fabs(point.first) < 0.95 * range)
                inside.push_back(point);
        EXPECT_NEAR(E2EPointsGain(inside), 1.0, 1e-4);
    }
}

} // namespace
} // namespace velmora::e2etests
