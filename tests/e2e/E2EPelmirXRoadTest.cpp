// The X-series road on the default station, driven from the main window as the OrbenVOV road is:
// the station's rack at 192.168.20.1 (an LV16 and an ACC8 module, every channel with hidden gain,
// offset, filter-corner and IEPE-source errors, the ACC8's also with a gain error of its fast
// converter mode) chosen in the device list; the never-adjusted ACC8's analog-input check fails
// its fast-rate tests; the rack is adjusted, and the records read back from the rack undo the
// hidden errors of every channel and range of both modules and the ACC8's fast mode; a full check
// of both modules on a later day with the dialog's default ticks (analog inputs, noise floor, the
// converters' filters at two sample rates, the high-pass filters, the ACC8's IEPE TEDS line, IEPE
// sources and excitation status, the common-mode checks) passes, dates them in the description
// the rack regenerates, and its files are read by independent tools and received byte for byte
// by the ERP. A rack holding the 6-channel ACC module alone is adjusted and
// checked the same way, and a record value changed in its memory fails exactly its tests; so are
// racks holding the LV module with excitation, the CAN FD module (checked only), the strain-gauge
// module and each of the two universal modules alone.
#include "e2e/E2EOperatorRoad.h"
#include "e2e/E2ESpecialCheck.h"

#include "core/runtime/DateTime.h"
#include "network/records/CalibrationRecordClasses.h"
#include "network/records/PelmirXCalibrationStructUnit.h"
#include "platform/station/StationHiddenErrors.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "support/XmlLint.h"

#include <QBuffer>
#include <QListWidget>
#include <QSet>
#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <map>

namespace velmora::e2etests {
namespace {

// Slot 0 the LV16 (two ranges), slot 1 the ACC8 (four ranges).
constexpr int E2EXModules = 2;
constexpr int E2EXChannels[E2EXModules] = {16, 8};
constexpr int E2EXRanges[E2EXModules] = {2, 4};

class E2EPelmirXRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The ERP knows the rack by its serial numbers too.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true},)"
                     R"({"id":22,"serial_number":"SYS0002047","is_in_warranty":true},)"
                     R"({"id":23,"serial_number":"PLX0002047","is_in_warranty":true},)"
                     R"({"id":24,"serial_number":"XLV1600311","is_in_warranty":true},)"
                     R"({"id":25,"serial_number":"XACC800412","is_in_warranty":true},)"
                     R"({"id":26,"serial_number":"XACC600513","is_in_warranty":true},)"
                     R"({"id":27,"serial_number":"XLVE800614","is_in_warranty":true},)"
                     R"({"id":28,"serial_number":"XCAN400715","is_in_warranty":true},)"
                     R"({"id":29,"serial_number":"XUNI800917","is_in_warranty":true},)"
                     R"({"id":30,"serial_number":"XUNI401018","is_in_warranty":true}])");
        for (const int id : {22, 23, 24, 25, 26, 27, 28, 29, 30})
            FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/%1").arg(id), 200,
                         QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
    }

    // The operator chooses the rack in the main window's list; the program finds each module's
    // channels where the application lists them.
    void SelectRack(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".*PelmirX \\(PLX0002047\\).*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        devices::TUnitUnderTest* unit = AForm.UUTController().SelectedUUT();
        ASSERT_NE(unit, nullptr);
        const int modules = int(Station().NetworkRackModel().Modules.size());
        ASSERT_EQ(unit->Modules().Count(), modules);
        for (int slot = 0; slot < modules; ++slot) {
            devices::TUnitUnderTestChannelsCount offsets;
            ASSERT_TRUE(AForm.UUTController().CalculateChannelOffsets(unit, unit->Modules().GetModule(slot), offsets, false));
            // A module without analog inputs (the CAN FD module) has the application's first
            // CAN ports: no device before it has any.
            if (Station().NetworkRackInput(slot, 0) >= 0)
                EXPECT_EQ(offsets.AICount(), Station().NetworkRackInput(slot, 0)) << "slot " << slot;
            else
                EXPECT_EQ(offsets.CANCount(), 0) << "slot " << slot;
        }
        EXPECT_EQ(unit->DeviceIndex(), Station().NetworkRackIndex());
    }

    // The laboratory calibrates without the sample rates of 2 MHz and above.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EOperatorRoad::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetHighSampleRateCalibrationEnabled(false);
    }

    platform::station::network::TStationNetworkDevice& Rack() { return Station().NetworkRack()->Device(); }

    // A check of the rack's modules with only the groups AKeep ticked: every module, or only the
    // one whose entry in the dialog names AModule ("[ACC8]").
    void CheckKeeping(app::TMainForm& AForm, const QStringList& AKeep, const QString& AModule = {})
    {
        AForm.OnShowProcedureDialog = [AKeep, AModule](app::TProcedureInitForm& ADialog) {
            QListWidget* groups = ADialog.TestGroupList();
            for (int i = 0; i < groups->count(); ++i)
                groups->item(i)->setCheckState(AKeep.contains(groups->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
            QListWidget* modules = ADialog.ModulesList();
            for (int i = 0; !AModule.isEmpty() && i < modules->count(); ++i)
                if (!modules->item(i)->text().contains(AModule))
                    modules->item(i)->setCheckState(Qt::Unchecked);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(1);
        EXPECT_EQ(watcher.Previews(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }

    template <class TRecord>
    static std::unique_ptr<TRecord> Load(const QByteArray& ABytes)
    {
        auto record = std::make_unique<TRecord>();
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

TEST_F(E2EPelmirXRoad, TheAdjustmentUndoesEveryChannelsHiddenErrorsAndALaterCheckPassesAndDatesTheModules)
{
    const platform::station::network::TStationNetworkDeviceModel model =
        platform::station::TDefaultStation::DefaultNetworkRackModel();
    ASSERT_NE(Station().NetworkRack(), nullptr);
    std::vector<QByteArray> adjusted;
    QByteArray description;
    std::vector<TE2ERateTest> neverAdjusted;
    bool neverAdjustedPassed = true;
    RunProgram([&](app::TMainForm& AForm) {
        // First the ACC8 as production left it, its record neutral: a check of its analog inputs.
        // Its waits for the calibrator pass at once.
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        FClock->SetQuickWaits(true);
        CheckKeeping(AForm, {QStringLiteral("Analog IN")}, QStringLiteral("[ACC8]"));
        FClock->SetQuickWaits(false);
        const QStringList first = Files(QStringLiteral("Database"), QStringLiteral("*"));
        const QStringList firstChecks = first.filter(QRegularExpression(QStringLiteral("/Report_[^/]*\\.xml$")));
        ASSERT_EQ(firstChecks.size(), 1) << first.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(firstChecks[0].contains(QStringLiteral("/XACC800412/"))) << firstChecks[0].toStdString();
        reports::TDeviceReport firstReport;
        firstReport.SetXMLFileName(firstChecks[0]);
        firstReport.InitReport();
        neverAdjustedPassed = firstReport.Header.CalibrationPass;
        neverAdjusted = E2ERateTests(firstChecks[0]);
        // What the first check left is no part of the adjustment's and the later check's files.
        const auto later = [&first](QStringList AFiles) {
            for (const QString& file : first)
                AFiles.removeAll(file);
            return AFiles;
        };

        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 0);
        for (int slot = 0; slot < E2EXModules; ++slot)
            adjusted.push_back(Rack().ModuleRecord(slot));
        // The adjustment ended passed: its files name no failed entry.
        const QStringList adjustmentFiles = later(Files(QStringLiteral("Database"), QStringLiteral("*.xml")));
        ASSERT_FALSE(adjustmentFiles.isEmpty());
        for (const QString& adjustmentFile : adjustmentFiles)
            EXPECT_EQ(FailedEntries(adjustmentFile), QStringLiteral("failed entries:\n")) << adjustmentFile.toStdString();

        // Ten days later the full check of both modules with the dialog's default ticks.
        FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 1);
        QByteArray file;
        ASSERT_TRUE(Rack().ReadFile(platform::station::network::TStationNetworkDevice::DescriptionFile(), file));
        description = file;

        // The check's result files, one per module: the project's reader and xmllint.
        const QStringList results = later(Files(QStringLiteral("Database"), QStringLiteral("*.xml")));
        const QStringList checks = results.filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), E2EXModules) << results.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(checks.filter(QStringLiteral("/XLV1600311/")).size(), 1) << checks.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(checks.filter(QStringLiteral("/XACC800412/")).size(), 1) << checks.join(QLatin1Char(' ')).toStdString();
        for (const QString& check : checks) {
            SCOPED_TRACE(check.toStdString());
            reports::TDeviceReport report;
            report.SetXMLFileName(check);
            report.InitReport();
            EXPECT_TRUE(report.Header.CalibrationPass) << FailedEntries(check).toStdString();
            const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), check});
            ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
            EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();
        }

        // The certificates, filed under the system serial number: pdftotext shows it and the verdict.
        const QStringList pdfs = later(Files(QStringLiteral("Database/Reports/SYS0002047"), QStringLiteral("*.pdf")));
        ASSERT_EQ(pdfs.size(), E2EXModules) << pdfs.join(QLatin1Char(' ')).toStdString();
        for (const QString& pdf : pdfs) {
            SCOPED_TRACE(pdf.toStdString());
            const QString text = testsupport::PdfTextPages(pdf).join(QLatin1Char('\f'));
            ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
            EXPECT_TRUE(text.contains(QStringLiteral("SYS0002047"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("PASS"))) << text.toStdString();
        }

        // The ERP received every result file and every certificate, byte for byte.
        const QMap<QString, QByteArray> received = ReceivedFiles();
        const QStringList sent = QStringList(results) << pdfs;
        for (const QString& sentFile : sent) {
            SCOPED_TRACE(sentFile.toStdString());
            const QString name = QFileInfo(sentFile).fileName();
            ASSERT_TRUE(received.contains(name)) << QStringList(received.keys()).join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(received.value(name), Sha256(FileBytes(sentFile)));
        }
    });
    // The rack asks nothing of its own on the way (it has no internal-shunt tests): the operator
    // is asked to move the board's cable between the modules' groups of eight channels, for the
    // noise-floor terminators and the inputs back.
    for (const QString& dialog : Dialogs())
        EXPECT_TRUE(dialog.startsWith(QStringLiteral("Connect channels: "))
                    || dialog.startsWith(QStringLiteral("Please connect terminators to the inputs:"))
                    || dialog.startsWith(QStringLiteral("Please connect back all the input channels:"))
                    || dialog.startsWith(QStringLiteral("Device warranty will not be extended.")))
            << Dialogs().join(QStringLiteral(" | ")).toStdString();

    // Each channel's record pairs undo its input's hidden errors in every range: the input reads
    // (1 + g) x signal + o, the module raw x gain - offset.
    ASSERT_EQ(adjusted.size(), std::size_t(E2EXModules));
    const auto lv16 = Load<velmora::network::TPelmirXLV16TestModuleCalibration>(adjusted[0]);
    const auto acc8 = Load<velmora::network::TPelmirXACC8TestModuleCalibration>(adjusted[1]);
    ASSERT_NE(lv16, nullptr);
    ASSERT_NE(acc8, nullptr);
    EXPECT_TRUE(lv16->GetIsValidAdjustmentDate());
    EXPECT_TRUE(acc8->GetIsValidAdjustmentDate());
    for (int slot = 0; slot < E2EXModules; ++slot)
        for (int ch = 0; ch < E2EXChannels[slot]; ++ch) {
            const platform::station::TStationNetworkInputErrors hidden =
                platform::station::StationHiddenNetworkInputErrors(model.Modules[std::size_t(slot)].SerialNumber, ch);
            const double gain = 1 / (1 + hidden.Errors.GainError);
            for (int range = 0; range < E2EXRanges[slot]; ++range) {
                SCOPED_TRACE(QStringLiteral("slot %1 channel %2 range %3").arg(slot).arg(ch).arg(range).toStdString());
                const velmora::network::TSingleGainOffset pair =
                    slot == 0 ? lv16->GetAnalogIn(ch, range) : acc8->GetAnalogIn(ch, range);
                EXPECT_NEAR(pair.Gain, gain, 2e-5);
                // From averaged noisy samples (about 6 uV of noise on the mean of the LV16's 200 V
                // range, well under 1 uV elsewhere): within 60 uV and 10 uV, a thousandth of the
                // checks' offset tolerances.
                const double allowed = slot == 0 && range == 0 ? 6e-5 : 1e-5;
                EXPECT_NEAR(pair.Offset, hidden.Errors.Offset * gain, allowed);
            }
        }
    // Above 100 kS/s the ACC8's converter reads (1 + f) times what it reads at 5 kS/s: the fast
    // correction the adjustment found at 200 kS/s is 1 / (1 + f), f being 0.1 % to 0.4 %.
    for (int ch = 0; ch < E2EXChannels[1]; ++ch) {
        const double fast = platform::station::StationHiddenNetworkInputErrors(model.Modules[1].SerialNumber, ch)
                                .Errors.FastRateGainError;
        ASSERT_GE(std::fabs(fast), 0.001);
        EXPECT_NEAR(acc8->GetAnalogInFastSRCorr(ch), 1 / (1 + fast), 3e-5) << "channel " << ch;
    }

    // Never adjusted, the ACC8 failed every one of its 200 kS/s tests, which it read (1 + f) times as
    // high as its 10 kS/s tests (the slopes of their +, - and zero points, so no offset counts).
    EXPECT_FALSE(neverAdjustedPassed);
    ASSERT_EQ(neverAdjusted.size(), std::size_t(E2EXChannels[1] * E2EXRanges[1] * 4));
    std::map<std::pair<int, QString>, std::map<int, double>> rateGains; // (channel, range) -> rate -> gain
    for (const TE2ERateTest& test : neverAdjusted) {
        SCOPED_TRACE(QStringLiteral("channel %1 %2 %3 S/s").arg(test.Channel).arg(test.Range).arg(test.SampleRate).toStdString());
        ASSERT_EQ(test.Points.size(), 3u);
        if (test.SampleRate == 200000) {
            EXPECT_FALSE(test.Pass);
        }
        rateGains[{test.Channel, test.Range}][test.SampleRate] = E2EPointsGain(test.Points);
    }
    ASSERT_EQ(rateGains.size(), std::size_t(E2EXChannels[1] * E2EXRanges[1]));
    for (const auto& [input, gains] : rateGains) {
        SCOPED_TRACE(QStringLiteral("channel %1 %2").arg(input.first).arg(input.second).toStdString());
        ASSERT_TRUE(gains.count(200000) == 1 && gains.count(10000) == 1);
        const double fast = platform::station::StationHiddenNetworkInputErrors(model.Modules[1].SerialNumber, input.first - 1)
                                .Errors.FastRateGainError;
        EXPECT_NEAR(gains.at(200000) / gains.at(10000), 1 + fast, 1e-4);
    }

    // The adjustment dated both records; the full check dated both modules, and the description
    // the rack regenerated after it shows that.
    const core::TDateTime adjustedOn = core::EncodeDateTime(2026, 3, 2, 9, 30, 0, 0);
    EXPECT_NEAR(lv16->GetAdjustmentDate(), adjustedOn, 1.0 / 86400);
    EXPECT_NEAR(acc8->GetAdjustmentDate(), adjustedOn, 1.0 / 86400);
    for (const char* slot : {"0", "1"})
        EXPECT_TRUE(Rack().ToolValue(QString::fromLatin1(slot), QStringLiteral("calibrationdate")).startsWith("12.03.2026"))
            << slot << ": " << Rack().ToolValue(QString::fromLatin1(slot), QStringLiteral("calibrationdate")).toStdString();
    const QRegularExpression dated(QStringLiteral("<serialnumber>(\\w+)</serialnumber>\\s*<hwversion>[^<]*</hwversion>\\s*"
                                                  "<fwversion>[^<]*</fwversion>\\s*<calibrationdate>([^<]*)</calibrationdate>"));
    QMap<QString, QString> moduleDates;
    for (auto match = dated.globalMatch(QString::fromUtf8(description)); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        moduleDates.insert(found.captured(1), found.captured(2));
    }
    EXPECT_EQ(moduleDates.value(QStringLiteral("XLV1600311")).left(10), QStringLiteral("12.03.2026")) << description.toStdString();
    EXPECT_EQ(moduleDates.value(QStringLiteral("XACC800412")).left(10), QStringLiteral("12.03.2026")) << description.toStdString();
}

// The ACC8's gain-over-sample-rate check after an adjustment, with channel 4's fast sample-rate
// correction raised by 0.5 % in the record the module keeps: every rate of every other channel
// passes (200 kS/s through the fast correction), and exactly channel 4's 200 kS/s tests fail. The
// operator ticks the ACC8 alone. Its 128 sweeps of 41 points cost some 45 s of CPU and 75 s of
// wall time under the sanitizers, so it runs as an entry of its own.
TEST_F(E2EPelmirXRoad, TheACC8sGainOverRateCheckPassesEveryRateAndARaisedFastCorrectionFailsOnlyItsChannel)
{
    // Every point waits for the calibrator to settle: long sleeps pass at once.
    FClock->SetQuickWaits(true);
    constexpr int raised = 3;
    std::vector<TE2ERateTest> tests;
    bool verdict = true;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 0);
        auto record = Load<velmora::network::TPelmirXACC8TestModuleCalibration>(Rack().ModuleRecord(1));
        ASSERT_NE(record, nullptr);
        record->SetAnalogInFastSRCorr(raised, record->GetAnalogInFastSRCorr(raised) * 1.005f);
        record->RecalculateCRC();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(record->SaveToStream(buffer));
        Rack().SetToolValue(QStringLiteral("1"), QStringLiteral("calibration"), buffer.data());

        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        FPlatform.Answer = core::mrYes;
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            for (int i = 0; i < ADialog.ModulesList()->count(); ++i)
                if (!ADialog.ModulesList()->item(i)->text().contains(QStringLiteral("[ACC8]")))
                    ADialog.ModulesList()->item(i)->setCheckState(Qt::Unchecked);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(nullptr, 900);
        AForm.ButtonStartProcedureClick(1);
        EXPECT_EQ(watcher.Previews(), 1);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(results.size(), 1) << results.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(results[0].contains(QStringLiteral("/XACC800412/"))) << results[0].toStdString();
        reports::TDeviceReport report;
        report.SetXMLFileName(results[0]);
        report.InitReport();
        verdict = report.Header.CalibrationPass;
        tests = E2ERateTests(results[0]);
    });
    EXPECT_FALSE(verdict);
    // Each channel at 200000, 10000, 1000 and 100 S/s on its four ranges, a sweep of 41 points.
    ASSERT_EQ(tests.size(), std::size_t(E2EXChannels[1] * 4 * 4));
    for (const TE2ERateTest& test : tests) {
        SCOPED_TRACE(QStringLiteral("channel %1 %2 %3 S/s").arg(test.Channel).arg(test.Range).arg(test.SampleRate).toStdString());
        const bool fault = test.Channel == raised + 1 && test.SampleRate == 200000;
        EXPECT_EQ(test.Pass, !fault);
        ASSERT_EQ(test.Points.size(), 41u);
        const double range = std::fabs(test.Points.front().first);
        std::vector<std::pair<double, double>> inside;
        for (const auto& point : test.Points)
            if (std::fabs(point.first) < 0.95 * range)
                inside.push_back(point);
        EXPECT_NEAR(E2EPointsGain(inside), fault ? 1.005 : 1.0, 1e-4);
    }
}

// The LV16's gain-over-sample-rate check after an adjustment: each channel at 100000, 10000, 1000
// and 100 S/s on both ranges, a sweep of 801 points over the range, passes with unit gain. The
// operator ticks the LV16 alone. Its hundred thousand points cost many minutes under the
// sanitizers, beyond what the suite can spend: run it with --gtest_also_run_disabled_tests.
TEST_F(E2EPelmirXRoad, DISABLED_TheLV16sGainOverRateCheckPassesEveryChannelRangeAndRateAfterTheAdjustment)
{
    // Every point waits for the calibrator to settle: long sleeps pass at once.
    FClock->SetQuickWaits(true);
    std::vector<TE2ERateTest> tests;
    bool verdict = false;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 0);
        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        FPlatform.Answer = core::mrYes;
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            for (int i = 0; i < ADialog.ModulesList()->count(); ++i)
                if (!ADialog.ModulesList()->item(i)->text().contains(QStringLiteral("[LV16]")))
                    ADialog.ModulesList()->item(i)->setCheckState(Qt::Unchecked);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(nullptr, 900);
        AForm.ButtonStartProcedureClick(1);
        EXPECT_EQ(watcher.Previews(), 1);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(results.size(), 1) << results.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(results[0].contains(QStringLiteral("/XLV1600311/"))) << results[0].toStdString();
        reports::TDeviceReport report;
        report.SetXMLFileName(results[0]);
        report.InitReport();
        verdict = report.Header.CalibrationPass;
        EXPECT_TRUE(verdict) << FailedEntries(results[0]).toStdString();
        tests = E2ERateTests(results[0]);
    });
    ASSERT_EQ(tests.size(), std::size_t(E2EXChannels[0] * 4 * E2EXRanges[0]));
    std::map<std::pair<int, int>, int> seen; // (channel, rate) -> ranges
    for (const TE2ERateTest& test : tests) {
        SCOPED_TRACE(QStringLiteral("channel %1 %2 %3 S/s").arg(test.Channel).arg(test.Range).arg(test.SampleRate).toStdString());
        EXPECT_TRUE(test.SampleRate == 100000 || test.SampleRate == 10000 || test.SampleRate == 1000 || test.SampleRate == 100);
        ++seen[{test.Channel, test.SampleRate}];
        EXPECT_TRUE(test.Pass);
        ASSERT_EQ(test.Points.size(), 801u);
        const double range = std::fabs(test.Points.front().first);
        EXPECT_NEAR(std::fabs(test.Points.back().first), range, 1e-9 * range);
        std::vector<std::pair<double, double>> inside;
        for (const auto& point : test.Points)
            if (std::fabs(point.first) < 0.95 * range)
                inside.push_back(point);
        EXPECT_NEAR(E2EPointsGain(inside), 1.0, 1e-4);
    }
    EXPECT_EQ(seen.size(), std::size_t(E2EXChannels[0] * 4));
}

// The analog-input tests of a check's result file that did not pass: "channel range rate" (the
// channel counted from 1, the range by its name).
QSet<QString> E2EXFailedAITests(const QString& AXml)
{
    QSet<QString> failed;
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression test(
        QStringLiteral(R"re(<AITest [^>]*Range="([^"]+)"[^>]*Samplerate="(\d+)"[^>]*>(.*?)</AITest>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        for (auto t = test.globalMatch(one.captured(2)); t.hasNext();) {
            const QRegularExpressionMatch found = t.next();
            if (found.captured(3).contains(QStringLiteral("<Pass>False</Pass>")))
                failed.insert(QStringLiteral("%1 %2 %3").arg(one.captured(1), found.captured(1), found.captured(2)));
        }
    }
    return failed;
}

// The rack holding the 6-channel ACC module alone: adjusted from the main window, its record
// undoes every channel's hidden errors in every range and at the fast sample rate, and its full
// check with the dialog's default ticks (analog inputs, noise floor, filters, TEDS, IEPE sources,
// common mode; it has no excitation status test) passes. Then the module's memory changes:
// channel 3's gain of its 5 V range is raised 1 % and channel 6's fast sample-rate correction is
// back to 1. A check of its analog inputs fails exactly channel 3's 5 V range at every rate and
// channel 6's ranges at 200 kS/s, the one rate above 100 kS/s; every other analog-input test passes.
class E2EPelmirXAcc6Road : public E2EPelmirXRoad {
protected:
    std::vector<int> StationNetworkRackModules() const override { return {207}; }
};

TEST_F(E2EPelmirXAcc6Road, TheSixChannelAccModuleIsAdjustedItsCheckPassesAndARaisedRecordValueFailsExactlyItsRange)
{
    using velmora::network::TTavrenXACC6TestModuleCalibration;
    const platform::station::network::TStationNetworkDeviceModel model = Station().NetworkRackModel();
    ASSERT_EQ(model.Modules.size(), 1u);
    ASSERT_EQ(model.Modules[0].SerialNumber, QStringLiteral("XACC600513"));
    QByteArray adjusted;
    QString faultCheck;
    int aiTests = 0;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 0);
        adjusted = Rack().ModuleRecord(0);
        FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 1);
        const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1) << checks.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(checks[0].contains(QStringLiteral("/XACC600513/"))) << checks[0].toStdString();
        const QString xml = QString::fromUtf8(FileBytes(checks[0]));
        // Every default group ran: the IEPE sources, the TEDS line and the filters among them.
        for (const char* element : {"<AITest ", "<NoiseFloorTest", "<LPFilter", "<HPFilter", "<TEDS",
                                    "<IEPECurrent", "<IEPEVoltage", "<CMR"})
            EXPECT_TRUE(xml.contains(QString::fromLatin1(element))) << element;
        EXPECT_FALSE(xml.contains(QStringLiteral("<ExcitationStatus")));
        reports::TDeviceReport report;
        report.SetXMLFileName(checks[0]);
        report.InitReport();
        EXPECT_TRUE(report.Header.CalibrationPass) << FailedEntries(checks[0]).toStdString();

        const auto record = Load<TTavrenXACC6TestModuleCalibration>(adjusted);
        ASSERT_NE(record, nullptr);
        velmora::network::TSingleGainOffset raised = record->GetAnalogIn(2, 1);
        raised.Gain *= 1.01f;
        record->SetAnalogIn(2, 1, raised);
        ASSERT_NE(record->GetAnalogInFastSRCorr(5), 1.0f);
        record->SetAnalogInFastSRCorr(5, 1.0f);
        record->RecalculateCRC();
        QBuffer bytes;
        ASSERT_TRUE(bytes.open(QIODevice::WriteOnly) && record->SaveToStream(bytes));
        Rack().SetToolValue(QStringLiteral("0"), QStringLiteral("calibration"), bytes.data());
        FToday = core::EncodeDateTime(2026, 3, 13, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")});
        const QStringList after = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_"));
        ASSERT_EQ(after.size(), 2) << after.join(QLatin1Char(' ')).toStdString();
        for (const QString& file : after)
            if (file != checks[0])
                faultCheck = file;
        ASSERT_FALSE(faultCheck.isEmpty());
        aiTests = int(QString::fromUtf8(FileBytes(faultCheck)).count(QStringLiteral("<AITest ")));
        reports::TDeviceReport faulty;
        faulty.SetXMLFileName(faultCheck);
        faulty.InitReport();
        EXPECT_FALSE(faulty.Header.CalibrationPass);
    });
    for (const QString& dialog : Dialogs())
        EXPECT_TRUE(dialog.startsWith(QStringLiteral("Connect channels: "))
                    || dialog.startsWith(QStringLiteral("Please connect terminators to the inputs:"))
                    || dialog.startsWith(QStringLiteral("Please connect back all the input channels:"))
                    || dialog.startsWith(QStringLiteral("Device warranty will not be extended.")))
            << Dialogs().join(QStringLiteral(" | ")).toStdString();

    const auto record = Load<TTavrenXACC6TestModuleCalibration>(adjusted);
    ASSERT_NE(record, nullptr);
    for (int ch = 0; ch < 6; ++ch) {
        SCOPED_TRACE(ch);
        const platform::station::TStationNetworkInputErrors hidden =
            platform::station::StationHiddenNetworkInputErrors(model.Modules[0].SerialNumber, ch);
        for (int range = 0; range < 4; ++range)
            EXPECT_NEAR(record->GetAnalogIn(ch, range).Gain, 1 / (1 + hidden.Errors.GainError), 2e-5) << "range " << range;
        EXPECT_NEAR(record->GetAnalogInFastSRCorr(ch), 1 / (1 + hidden.Errors.FastRateGainError), 3e-5);
    }

    // Every channel, range and rate was checked; exactly the changed values fail.
    ASSERT_FALSE(faultCheck.isEmpty());
    EXPECT_EQ(aiTests, 6 * 4 * 4);
    QSet<QString> expected;
    for (const char* rate : {"200000", "10000", "1000", "100"})
        expected.insert(QStringLiteral("3 5V %1").arg(QLatin1String(rate)));
    for (const char* range : {"10V", "5V", "1V", "0.2V"})
        expected.insert(QStringLiteral("6 %1 200000").arg(QLatin1String(range)));
    EXPECT_EQ(E2EXFailedAITests(QString::fromUtf8(FileBytes(faultCheck))), expected) << FailedEntries(faultCheck).toStdString();
}

// The rack holding the 8-channel LV module with excitation alone: adjusted from the main window,
// its record undoes each channel's hidden input errors and its sensor supply's gain and offset
// error (the output reads (1 + e) x driven + o, the module drives set x gain - offset), and its
// full check with the dialog's default ticks (analog inputs, noise floor, filters, TEDS, the
// supply at 2.5 to 20 V and under load, its monitoring at 240 and 700 ohm, common mode) passes.
class E2EPelmirXLve8Road : public E2EPelmirXRoad {
protected:
    std::vector<int> StationNetworkRackModules() const override { return {205}; }
};

TEST_F(E2EPelmirXLve8Road, TheEightChannelLvModuleWithExcitationIsAdjustedAndItsFullCheckPasses)
{
    const platform::station::network::TStationNetworkDeviceModel model = Station().NetworkRackModel();
    ASSERT_EQ(model.Modules.size(), 1u);
    QByteArray adjusted;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 0);
        adjusted = Rack().ModuleRecord(0);
        FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 1);
        const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1) << checks.join(QLatin1Char(' ')).toStdString();
        const QString xml = QString::fromUtf8(FileBytes(checks[0]));
        for (const char* element : {"<AITest ", "<NoiseFloorTest", "<LPFilter", "<TEDS", "<ExcVoltageLoad",
                                    "<ExcitationMonitoringTest", "<CMR"})
            EXPECT_TRUE(xml.contains(QString::fromLatin1(element))) << element;
        reports::TDeviceReport report;
        report.SetXMLFileName(checks[0]);
        report.InitReport();
        EXPECT_TRUE(report.Header.CalibrationPass) << FailedEntries(checks[0]).toStdString();
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();

    const auto record = Load<velmora::network::TPelmirXLVE8TestModuleCalibration>(adjusted);
    ASSERT_NE(record, nullptr);
    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        const platform::station::TStationNetworkInputErrors hidden =
            platform::station::StationHiddenNetworkInputErrors(model.Modules[0].SerialNumber, ch);
        for (int range = 0; range < 2; ++range)
            EXPECT_NEAR(record->GetAnalogIn(ch, range).Gain, 1 / (1 + hidden.Errors.GainError), 2e-5) << "range " << range;
        EXPECT_NEAR(record->GetAnalogInFastSRCorr(ch), 1 / (1 + hidden.Errors.FastRateGainError), 3e-5);
        const double gain = 1 / (1 + hidden.Unipolar.GainError);
        EXPECT_NEAR(record->GetExcVoltage(ch).Gain, gain, 2e-5);
        EXPECT_NEAR(record->GetExcVoltage(ch).Offset, hidden.Unipolar.Offset * gain, 2e-4);
    }
}

// The rack holding the 4-port CAN FD module alone. It has no adjustment ("This device cannot be
// adjusted."); its check with the dialog's default ticks runs each port's CAN connection check
// through the test board's CAN line and measures each port's 5.3 V and 12 V sensor supplies on
// the board channel of its number: all pass and the check dates the module on the rack. With
// port 3's 5 V supply line sagging to 5.0 V (a station fault), the next check fails exactly that
// port's 5.3 V supply test.
class E2EPelmirXCanFd4Road : public E2EPelmirXRoad {
protected:
    std::vector<int> StationNetworkRackModules() const override { return {209}; }
};

// The CAN connection checks ("CANData", under the module's motherboard) and the supply tests
// ("CANExcitation", under each channel) of a check's result file, in file order: the element's
// name, its pass and, for a supply test, the measured value.
struct TE2EXCanEntry {
    QString Kind;
    bool Pass = false;
    double Measured = 0;
};
std::vector<TE2EXCanEntry> E2EXCanEntries(const QString& AXml)
{
    std::vector<TE2EXCanEntry> entries;
    static const QRegularExpression entry(QStringLiteral(R"re(<(CANData|CANExcitation)\b[^>]*>(.*?)</\1>)re"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression measured(QStringLiteral(R"re(<Measured>([^<]*)</Measured>)re"));
    for (auto it = entry.globalMatch(AXml); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        TE2EXCanEntry one;
        one.Kind = found.captured(1);
        one.Pass = found.captured(2).contains(QStringLiteral("<Pass>True</Pass>"));
        const QRegularExpressionMatch value = measured.match(found.captured(2));
        one.Measured = value.hasMatch() ? value.captured(1).toDouble() : 0;
        entries.push_back(one);
    }
    return entries;
}

TEST_F(E2EPelmirXCanFd4Road, TheCanFdModulesCheckPassesEveryPortsConnectionAndSuppliesAndASaggingSupplyFailsExactlyItsTest)
{
    ASSERT_EQ(Station().NetworkRackModel().Modules.size(), 1u);
    QString xml;
    QString faultXml;
    bool passed = false;
    bool faultPassed = true;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        AForm.ButtonStartProcedureClick(0);
        FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 1);
        const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(checks.size(), 1) << checks.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(checks[0].contains(QStringLiteral("/XCAN400715/"))) << checks[0].toStdString();
        xml = QString::fromUtf8(FileBytes(checks[0]));
        reports::TDeviceReport report;
        report.SetXMLFileName(checks[0]);
        report.InitReport();
        passed = report.Header.CalibrationPass;
        EXPECT_TRUE(passed) << FailedEntries(checks[0]).toStdString();
        EXPECT_TRUE(Rack().ToolValue(QStringLiteral("0"), QStringLiteral("calibrationdate")).startsWith("12.03.2026"))
            << Rack().ToolValue(QStringLiteral("0"), QStringLiteral("calibrationdate")).toStdString();

        Station().Station().Routing().SetBoardChannelSupplyVoltages(2, 5.0, 12.0);
        FToday = core::EncodeDateTime(2026, 3, 13, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 1);
        const QStringList after = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(after.size(), 2) << after.join(QLatin1Char(' ')).toStdString();
        const QString fault = after.filter(QStringLiteral("2026_03_13")).value(0);
        ASSERT_FALSE(fault.isEmpty()) << after.join(QLatin1Char(' ')).toStdString();
        faultXml = QString::fromUtf8(FileBytes(fault));
        reports::TDeviceReport faulty;
        faulty.SetXMLFileName(fault);
        faulty.InitReport();
        faultPassed = faulty.Header.CalibrationPass;
    });
    // The adjustment is refused, and only the failed check says so.
    ASSERT_EQ(Dialogs().size(), 2) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(Dialogs()[0], QStringLiteral("This device cannot be adjusted."));
    EXPECT_TRUE(Dialogs()[1].startsWith(QStringLiteral("Device warranty will not be extended.")));
    EXPECT_TRUE(Dialogs()[1].contains(QStringLiteral("The unit under calibration did not pass calibration.")));

    // The four ports' connection checks, then per port its 5.3 V and its 12 V supply.
    const std::vector<TE2EXCanEntry> entries = E2EXCanEntries(xml);
    ASSERT_EQ(entries.size(), 12u) << xml.toStdString();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("entry %1 %2").arg(i).arg(entries[i].Kind).toStdString());
        EXPECT_TRUE(entries[i].Pass);
        EXPECT_EQ(entries[i].Kind, i < 4 ? QStringLiteral("CANData") : QStringLiteral("CANExcitation"));
        if (i >= 4) {
            EXPECT_NEAR(entries[i].Measured, i % 2 == 0 ? 5.3 : 12.0, i % 2 == 0 ? 0.03 : 0.06);
        }
    }
    EXPECT_FALSE(faultPassed);
    const std::vector<TE2EXCanEntry> faults = E2EXCanEntries(faultXml);
    ASSERT_EQ(faults.size(), 12u) << faultXml.toStdString();
    for (std::size_t i = 0; i < faults.size(); ++i)
        EXPECT_EQ(faults[i].Pass, i != 4 + 2 * 2) << "entry " << i;
    EXPECT_NEAR(faults[8].Measured, 5.0, 0.01);
}

// The rack holding the 8-channel strain-gauge module alone. Its raw path reads low on each range
// (by the factors its adjustment's gain windows centre on: 1.106, 1.228 and 1.227) on top of the
// hidden errors, its two internal shunts of 100 kOhm sit across opposite arms, and the test
// board's full-bridge completion has 120 ohm arms. The adjustment with the dialog's default ticks
// passes and its record's gains undo the raw path and the hidden errors, its excitation pairs the
// hidden error of each channel's reading of its own sensor supply (measurement mode 3); the check
// with the default ticks passes every analog-input, noise-floor, common-mode, filter, excitation
// (reference, sense and load), monitoring and bridge test, each bridge's two shunt steps included.
class E2EPelmirXStgs8Road : public E2EPelmirXRoad {
protected:
    std::vector<int> StationNetworkRackModules() const override { return {206}; }
};

// Every test element of a result file with its verdict, counted by element name.
QMap<QString, QPair<int, int>> E2EXVerdicts(const QString& AXml)
{
    QMap<QString, QPair<int, int>> verdicts; // name: (passed, failed)
    static const QRegularExpression verdict(QStringLiteral(
        R"re(<(\w+)(?: [A-Za-z]+="[^"]*")*>\s*(?:<PercOfTolerance>[^<]*</PercOfTolerance>\s*)?<Pass>(True|False)</Pass>)re"));
    for (auto it = verdict.globalMatch(AXml); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        QPair<int, int>& counts = verdicts[found.captured(1)];
        (found.captured(2) == QLatin1String("True") ? counts.first : counts.second) += 1;
    }
    return verdicts;
}

TEST_F(E2EPelmirXStgs8Road, TheStrainGaugeModuleIsAdjustedAndItsFullCheckPasses)
{
    const platform::station::network::TStationNetworkDeviceModel model = Station().NetworkRackModel();
    ASSERT_EQ(model.Modules.size(), 1u);
    QByteArray adjusted;
    QString adjustment;
    QString check;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 0);
        adjusted = Rack().ModuleRecord(0);
        const QStringList adjustments = Files(QStringLiteral("Database"), QStringLiteral("Adjustment_*.xml"));
        ASSERT_EQ(adjustments.size(), 1) << adjustments.join(QLatin1Char(' ')).toStdString();
        adjustment = QString::fromUtf8(FileBytes(adjustments[0]));
        EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
        FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
        Start(AForm, 1);
        const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(checks.size(), 1) << checks.join(QLatin1Char(' ')).toStdString();
        check = QString::fromUtf8(FileBytes(checks[0]));
        reports::TDeviceReport report;
        report.SetXMLFileName(checks[0]);
        report.InitReport();
        EXPECT_TRUE(report.Header.CalibrationPass) << FailedEntries(checks[0]).toStdString();
    });

    // Per channel three ranges, two excitation points and two monitoring loads.
    const QMap<QString, QPair<int, int>> adjusting = E2EXVerdicts(adjustment);
    EXPECT_EQ(adjusting.value(QStringLiteral("AITest")), qMakePair(8 * 3, 0));
    EXPECT_EQ(adjusting.value(QStringLiteral("ExcVoltage")), qMakePair(8 * 2, 0));
    EXPECT_EQ(adjusting.value(QStringLiteral("ExcitationMonitoringTest")), qMakePair(8 * 2, 0));

    const auto record = Load<velmora::network::TPelmirXSTGS8TestModuleCalibration>(adjusted);
    ASSERT_NE(record, nullptr);
    constexpr double raw[3] = {1 / 1.106, 1 / 1.228, 1 / 1.227};
    for (int ch = 0; ch < 8; ++ch) {
        const platform::station::TStationNetworkInputErrors hidden =
            platform::station::StationHiddenNetworkInputErrors(model.Modules[0].SerialNumber, ch);
        for (int range = 0; range < 3; ++range)
            EXPECT_NEAR(record->GetAnalogIn(ch, range).Gain, 1 / (raw[range] * (1 + hidden.Errors.GainError)), 3e-5)
                << "channel " << ch << " range " << range;
        // The channel reads its supply (1 + s) x output + o: the pair is 1 / (1 + s) and o / (1 + s).
        const platform::station::TStationChannelErrors sensing =
            platform::station::StationHiddenErrors(model.Modules[0].SerialNumber, 0x300 + ch);
        EXPECT_NEAR(record->GetExcVoltage(ch).Gain, 1 / (1 + sensing.GainError), 2e-5) << "channel " << ch;
        EXPECT_NEAR(record->GetExcVoltage(ch).Offset, sensing.Offset / (1 + sensing.GainError), 2e-5) << "channel " << ch;
    }

    // Per channel: 12 analog-input and 6 noise-floor tests, 6 common-mode checks, 3 excitation
    // points (reference, sense, load), 2 monitoring loads and 4 bridges (voltage or short,
    // balanced, debalanced and two shunt steps each); two filter tests of every channel.
    const QMap<QString, QPair<int, int>> checking = E2EXVerdicts(check);
    const struct {
        const char* Name;
        int Passed;
        int Failed;
    } expected[] = {{"AITest", 8 * 12, 0},        {"NoiseFloorTest", 8 * 6, 0},
                    {"CMR", 8 * 6, 0},            {"ExcitationReferenceTest", 8 * 3, 0},
                    {"ExcitationSenseTest", 8 * 3, 0}, {"ExcVoltageLoad", 8 * 3, 0},
                    {"ExcitationMonitoringTest", 8 * 2, 0}, {"Balanced", 8 * 4, 0},
                    {"Debalanced", 8 * 4, 0},     {"Shunt", 8 * 4 * 2, 0},
                    {"LPFilter", 8 * 2, 0}};
    for (const auto& e : expected)
        EXPECT_EQ(checking.value(QString::fromLatin1(e.Name)), qMakePair(e.Passed, e.Failed)) << e.Name;
}

// The racks holding one universal module alone (the 8-channel UNI8 of the five-range hardware
// generation, the 4-channel UNI4). Each raw path reads low on each range and on each internal
// shunt range by the factors the adjustment's gain windows centre on, on top of the hidden errors;
// each channel's common-mode trim rejects best at a setting of its own, its excitation voltages
// and currents err by hidden gains and offsets, and the UNI4 completes a quarter bridge itself,
// behind a lead of some 2.4 ohm. Adjusted from the main window with the dialog's default ticks,
// the record the module then keeps undoes the raw paths and the hidden errors, and the check
// with the default ticks passes every test of every group. Then channel AFaultChannel's gain of
// range AFaultRange is raised 1 % in the module's memory: a check of the analog inputs fails
// exactly that channel's range at each rate it is checked at.
struct TE2EXUniversal {
    int ModuleType;
    const char* Serial;
    int Channels;
    std::vector<double> RawGains;
    int FaultChannel;
    int FaultRange;
    const char* FaultRangeName;
    std::vector<const char*> FaultRates;
    // Per channel: analog-input tests (the two internal-shunt checks among them), noise-floor
    // tests, common-mode checks and low- and high-pass filter tests.
    int AITests;
    int NoiseFloorTests;
    int CMRTests;
    int LPFilterTests;
    int HPFilterTests;
    // Per channel: IEPE current checks and bridge shunt steps (four bridges, each with every shunt).
    int IEPECurrentTests;
    int BridgeShuntSteps;
};

// The raw gains of the internal shunt ranges (20 mA and 2 mA).
constexpr double E2EXShuntRawGains[2] = {1 / 1.11, 1 / 1.39};

class E2EPelmirXUniversalRoad : public E2EPelmirXRoad {
protected:
    // The record of a universal module of type AType as the module keeps it (nullptr: unreadable).
    static std::unique_ptr<velmora::network::TPelmirXUNICalibrationBase> LoadUniversal(int AType, const QByteArray& ABytes)
    {
        std::unique_ptr<velmora::network::TRTDeviceCalibration> record = velmora::network::CreateCalibrationRecord(AType);
        QBuffer buffer;
        buffer.setData(ABytes);
        if (!record || !buffer.open(QIODevice::ReadOnly) || !record->LoadFromStream(buffer)
            || dynamic_cast<velmora::network::TPelmirXUNICalibrationBase*>(record.get()) == nullptr)
            return nullptr;
        return std::unique_ptr<velmora::network::TPelmirXUNICalibrationBase>(
            static_cast<velmora::network::TPelmirXUNICalibrationBase*>(record.release()));
    }

    void RunUniversalRoad(const TE2EXUniversal& AModule)
    {
        const platform::station::network::TStationNetworkDeviceModel model = Station().NetworkRackModel();
        ASSERT_EQ(model.Modules.size(), 1u);
        ASSERT_EQ(model.Modules[0].SerialNumber, QString::fromLatin1(AModule.Serial));
        QByteArray adjusted;
        QString check;
        QString faultCheck;
        RunProgram([&](app::TMainForm& AForm) {
            ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
            Start(AForm, 0, {}, nullptr, 900);
            adjusted = Rack().ModuleRecord(0);
            const QStringList adjustments = Files(QStringLiteral("Database"), QStringLiteral("Adjustment_*.xml"));
            ASSERT_EQ(adjustments.size(), 1) << adjustments.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));

            FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
            ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
            Start(AForm, 1, {}, nullptr, 900);
            const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
            ASSERT_EQ(checks.size(), 1) << checks.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(checks[0].contains(QStringLiteral("/%1/").arg(QLatin1String(AModule.Serial)))) << checks[0].toStdString();
            check = QString::fromUtf8(FileBytes(checks[0]));
            reports::TDeviceReport report;
            report.SetXMLFileName(checks[0]);
            report.InitReport();
            EXPECT_TRUE(report.Header.CalibrationPass) << FailedEntries(checks[0]).toStdString();
            EXPECT_TRUE(Rack().ToolValue(QStringLiteral("0"), QStringLiteral("calibrationdate")).startsWith("12.03.2026"))
                << Rack().ToolValue(QStringLiteral("0"), QStringLiteral("calibrationdate")).toStdString();

            // One range of one channel reads 1 % high in the module's memory.
            const auto record = LoadUniversal(AModule.ModuleType, adjusted);
            ASSERT_NE(record, nullptr);
            velmora::network::TSingleGainOffset raised = record->GetAnalogIn(AModule.FaultChannel, AModule.FaultRange);
            raised.Gain *= 1.01f;
            record->SetAnalogIn(AModule.FaultChannel, AModule.FaultRange, raised);
            record->RecalculateCRC();
            QBuffer bytes;
            ASSERT_TRUE(bytes.open(QIODevice::WriteOnly) && record->SaveToStream(bytes));
            Rack().SetToolValue(QStringLiteral("0"), QStringLiteral("calibration"), bytes.data());
            FToday = core::EncodeDateTime(2026, 3, 13, 9, 30, 0, 0);
            ASSERT_NO_FATAL_FAILURE(SelectRack(AForm));
            CheckKeeping(AForm, {QStringLiteral("Analog IN")});
            for (const QString& file : Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml")))
                if (file != checks[0])
                    faultCheck = file;
            ASSERT_FALSE(faultCheck.isEmpty());
            reports::TDeviceReport faulty;
            faulty.SetXMLFileName(faultCheck);
            faulty.InitReport();
            EXPECT_FALSE(faulty.Header.CalibrationPass);
        });
        ASSERT_FALSE(check.isEmpty());
        // The module asks nothing of the operator: its channels are on the board's eight.
        EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();

        // The adjustment wrote what undoes every path's hidden errors: reading x gain - offset.
        const auto record = LoadUniversal(AModule.ModuleType, adjusted);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->GetIsValidAdjustmentDate());
        for (int ch = 0; ch < AModule.Channels; ++ch) {
            SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
            const platform::station::TStationNetworkInputErrors hidden =
                platform::station::StationHiddenNetworkInputErrors(model.Modules[0].SerialNumber, ch);
            for (int range = 0; range < int(AModule.RawGains.size()); ++range) {
                const double gain = 1 / (AModule.RawGains[std::size_t(range)] * (1 + hidden.Errors.GainError));
                EXPECT_NEAR(record->GetAnalogIn(ch, range).Gain, gain, 3e-5) << "range " << range;
            }
            for (int shunt = 0; shunt < 2; ++shunt) {
                const platform::station::TStationChannelErrors errors =
                    platform::station::StationHiddenErrors(model.Modules[0].SerialNumber, 0x310 + 2 * ch + shunt);
                const double gain = 1 / (E2EXShuntRawGains[shunt] * (1 + errors.GainError));
                EXPECT_NEAR(record->GetCurrentModeIntShunt(ch, shunt).Gain, gain, 2e-4) << "shunt " << shunt;
            }
            // Each excitation voltage reads (1 + e) x driven + o: the pair is 1 / (1 + e) and -o.
            const velmora::network::TSingleGainOffset unipolar = record->GetExcitationVoltageUnipolar(ch);
            EXPECT_NEAR(unipolar.Gain, 1 / (1 + hidden.Unipolar.GainError), 2e-4);
            EXPECT_NEAR(unipolar.Offset, -hidden.Unipolar.Offset, 5e-4);
            const velmora::network::TSingleGainOffset bipolar = record->GetExcitationVoltageBipolar(ch);
            EXPECT_NEAR(bipolar.Gain, 1 / (1 + hidden.Bipolar.GainError), 2e-4);
            EXPECT_NEAR(bipolar.Offset, -hidden.Bipolar.Offset, 5e-4);
            // The current source alike in every range, its pair's offset taken after the gain.
            const platform::station::TStationChannelErrors current =
                platform::station::StationHiddenErrors(model.Modules[0].SerialNumber, 0x330 + ch);
            for (int range = 0; range < 3; ++range) {
                const velmora::network::TSingleGainOffset pair = record->GetExcitationCurrent(ch, range);
                EXPECT_NEAR(pair.Gain, 1 / (1 + current.GainError), range == 2 ? 2e-3 : 5e-4) << "current range " << range;
                EXPECT_NEAR(pair.Offset, -current.Offset * 10 * pair.Gain, 3e-4) << "current range " << range;
            }
            // The trim the adjustment found is the one the device keeps for the channel.
            EXPECT_EQ(QByteArray::number(record->GetCMR(ch)),
                      Rack().ToolValue(QStringLiteral("0"), QStringLiteral("cmr:0:%1").arg(ch)).trimmed());
        }

        // Every test of every default group of the check passed.
        const QMap<QString, QPair<int, int>> checking = E2EXVerdicts(check);
        const int n = AModule.Channels;
        const struct {
            const char* Name;
            int Passed;
        } expected[] = {{"AITest", n * AModule.AITests},
                        {"NoiseFloorTest", n * AModule.NoiseFloorTests},
                        {"CMR", n * AModule.CMRTests},
                        {"ExcitationMonitoringTest", n * 4},
                        {"Balanced", n * 4},
                        {"Debalanced", n * 4},
                        {"LPFilter", n * AModule.LPFilterTests},
                        {"HPFilter", n * AModule.HPFilterTests},
                        {"IEPECurrent", n * AModule.IEPECurrentTests},
                        {"ExcCurrent", n * 6},
                        {"Shunt", n * AModule.BridgeShuntSteps}};
        for (const auto& e : expected)
            EXPECT_EQ(checking.value(QString::fromLatin1(e.Name)), qMakePair(e.Passed, 0)) << e.Name;
        QStringList failed;
        for (auto it = checking.cbegin(); it != checking.cend(); ++it)
            if (it.value().second != 0)
                failed << QStringLiteral("%1: %2 failed").arg(it.key()).arg(it.value().second);
        EXPECT_TRUE(failed.isEmpty()) << failed.join(QStringLiteral(", ")).toStdString();
        for (const char* element : {"<InputTypeTest", "<ExcVoltage", "<ExcVoltageLoad", "<ExcCurrent",
                                    "<IEPECurrent", "<IEPEVoltage", "<ExcitationStatus", "<TEDS", "<Shunt"})
            EXPECT_TRUE(check.contains(QString::fromLatin1(element))) << element;

        // The raised range fails at each rate it is checked at, and nothing else does.
        QSet<QString> faults;
        for (const char* rate : AModule.FaultRates)
            faults.insert(QStringLiteral("%1 %2 %3").arg(AModule.FaultChannel + 1).arg(QLatin1String(AModule.FaultRangeName),
                                                                                    QLatin1String(rate)));
        EXPECT_EQ(E2EXFailedAITests(QString::fromUtf8(FileBytes(faultCheck))), faults) << FailedEntries(faultCheck).toStdString();
    }
};

class E2EPelmirXUni8Road : public E2EPelmirXUniversalRoad {
protected:
    std::vector<int> StationNetworkRackModules() const override { return {208}; }
};

// Range 0 at four rates, the other four ranges at 200 kS/s and 10 kS/s, and two shunt ranges;
// every range at every noise-floor rate; three rates on four ranges of common mode; two low-pass
// and one high-pass filter tests; IEPE currents of 4 to 20 mA; four shunts on each bridge.
TEST_F(E2EPelmirXUni8Road, TheEightChannelUniversalModuleIsAdjustedItsFullCheckPassesAndARaisedRangeFailsExactlyItsTests)
{
    RunUniversalRoad({208, "XUNI800917", 8, {1 / 1.09, 1 / 1.09, 1 / 1.09, 1 / 1.05, 1 / 1.31}, 2, 1, "10V",
                      {"200000", "10000"}, 4 + 4 * 2 + 2, 4 * 5, 4 * 3, 2, 1, 5, 4 * 4});
}

class E2EPelmirXUni4Road : public E2EPelmirXUniversalRoad {
protected:
    std::vector<int> StationNetworkRackModules() const override { return {211}; }
};

// Range 0 at five rates, the other three ranges at 500 kS/s and 100 kS/s, and two shunt ranges;
// every range at every noise-floor rate; three rates on three ranges of common mode; two low-pass
// and two high-pass filter tests; one IEPE current; two shunts on each bridge.
TEST_F(E2EPelmirXUni4Road, TheFourChannelUniversalModuleIsAdjustedItsFullCheckPassesAndARaisedRangeFailsExactlyItsTests)
{
    RunUniversalRoad({211, "XUNI401018", 4, {1 / 1.09, 1 / 1.09, 1 / 1.05, 1 / 1.31}, 1, 2, "1V",
                      {"500000", "100000"}, 5 + 3 * 2 + 2, 5 * 4, 3 * 3, 2, 2, 1, 4 * 2});
}

} // namespace
} // namespace velmora::e2etests
