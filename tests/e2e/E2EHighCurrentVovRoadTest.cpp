// The high-current road on the default station: its network device as the OrbenVOV's powered
// variant, three current transducers (1000 A, 500 A, 250 A) on the high-current bench, each with a
// hidden gain and offset per range. At a high-current station the operator chooses the device in
// the main window's list, adjusts it (the bench drives every point through its H-bridge, the
// records on the device change and undo the hidden errors) and checks it: every point within
// tolerance, the result files read by xmllint, the certificates by pdftotext. In the advanced mode
// the operator can also type a transducer's pairs into its record by hand.
#include "e2e/E2EModuleMenu.h"
#include "e2e/E2EOperatorRoad.h"

#include "core/runtime/DateTime.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/StationHighCurrentBench.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "support/XmlLint.h"

#include <QBuffer>
#include <QRegularExpression>

#include <atomic>
#include <cmath>

namespace velmora::e2etests {
namespace {

constexpr int E2ETransducers = 3;
constexpr int E2ETransducerRanges = 4;

class E2EHighCurrentVovRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The ERP knows the system and its transducers by their serial numbers.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true},)"
                     R"({"id":12,"serial_number":"SYS0001023","is_in_warranty":true},)"
                     R"({"id":13,"serial_number":"VOV0001023","is_in_warranty":true},)"
                     R"({"id":14,"serial_number":"HC3700101","is_in_warranty":true},)"
                     R"({"id":15,"serial_number":"HC3700102","is_in_warranty":true},)"
                     R"({"id":16,"serial_number":"HC3700103","is_in_warranty":true}])");
        for (const int id : {12, 13, 14, 15, 16})
            FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/%1").arg(id), 200,
                         QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
    }
    bool WantsPoweredNetworkDevice() const override { return true; }
    // A high-current station, calibrating to the production tolerances.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EOperatorRoad::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetInternalModeEnabled(true);
        AForm.CalOptions().SetCalibrationMode(core::cmHighCurrent);
        AForm.CalOptions().Tolerances().SetToleranceMode(core::tmProduction);
    }

    void SelectNetworkDevice(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".*\\(VOV0001023\\).*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        ASSERT_NE(AForm.UUTController().SelectedUUT(), nullptr);
        ASSERT_EQ(AForm.UUTController().SelectedUUT()->Modules().Count(), E2ETransducers);
    }

    platform::station::network::TStationNetworkDevice& Device() { return Station().NetworkDevice()->Device(); }
    static std::unique_ptr<velmora::network::TOrbenVovDCCTTestModuleCalibration> LoadRecord(const QByteArray& ABytes)
    {
        auto record = std::make_unique<velmora::network::TOrbenVovDCCTTestModuleCalibration>();
        QBuffer buffer;
        buffer.setData(ABytes);
        if (!buffer.open(QIODevice::ReadOnly) || !record->LoadFromStream(buffer))
            return nullptr;
        return record;
    }

    std::atomic<double> FToday{core::EncodeDateTime(2026, 3, 2, 9, 30, 0, 0)};
    core::TScopedNowSource FNowSource{[this] { return core::TDateTime(FToday.load()); }};
};

TEST_F(E2EHighCurrentVovRoad, TheAdjustmentUndoesEachTransducersHiddenErrorsAndTheCheckPasses)
{
    std::vector<QByteArray> before, adjusted;
    for (int slot = 0; slot < E2ETransducers; ++slot)
        before.push_back(Device().ModuleRecord(slot));
    QStringList checks;
    QStringList pdfTexts;
    // Every point waits for the supply to settle and for the multimeter to fall silent: long
    // sleeps pass at once.
    FClock->SetQuickWaits(true);
    RunProgram([&](app::TMainForm& AForm) {
        // The laboratory's questions before a run (an internal station's) are answered yes.
        FPlatform.Answer = core::mrYes;
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        Start(AForm, 0, {}, nullptr, 300);
        for (int slot = 0; slot < E2ETransducers; ++slot)
            adjusted.push_back(Device().ModuleRecord(slot));

        FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        Start(AForm, 1, {}, nullptr, 300);
        // No relay of the bridge switched under current.
        ASSERT_NE(Station().HighCurrentBench(), nullptr);
        EXPECT_EQ(Station().HighCurrentBench()->BridgeChangesInOperate(), 0);

        // The check's result files: each transducer's passes, and xmllint reads it.
        const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("*.xml"));
        checks = results.filter(QStringLiteral("/Report_"));
        for (const QString& check : checks) {
            SCOPED_TRACE(check.toStdString());
            reports::TDeviceReport report;
            report.SetXMLFileName(check);
            report.InitReport();
            EXPECT_TRUE(report.Header.CalibrationPass);
            const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), check});
            ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
            EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();
        }
        for (const QString& pdf : Files(QStringLiteral("Database/Reports"), QStringLiteral("*.pdf")))
            pdfTexts << testsupport::PdfTextPages(pdf).join(QLatin1Char('\f'));
    });
    const QString dialogs = Dialogs().join(QStringLiteral(" | "));
    ASSERT_EQ(adjusted.size(), std::size_t(E2ETransducers)) << dialogs.toStdString();
    EXPECT_FALSE(checks.isEmpty()) << dialogs.toStdString();

    // Each record now undoes its transducer's hidden errors: the channel reads
    // scale x (1 + g) x I + o x full scale, the device (reading + offset / 1000) x gain.
    const platform::station::network::TStationNetworkDeviceModel model =
        platform::station::TDefaultStation::PoweredNetworkDeviceModel();
    for (int slot = 0; slot < E2ETransducers; ++slot) {
        SCOPED_TRACE(QStringLiteral("slot %1").arg(slot).toStdString());
        EXPECT_NE(adjusted[std::size_t(slot)], before[std::size_t(slot)]);
        const auto record = LoadRecord(adjusted[std::size_t(slot)]);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(std::floor(record->GetAdjustmentDate()), std::floor(core::EncodeDateTime(2026, 3, 2, 0, 0, 0, 0)));
        const QString serial = model.Modules[std::size_t(slot)].SerialNumber;
        const std::vector<double> ranges = platform::station::TDefaultStation::TransducerRanges(model.Modules[std::size_t(slot)].Name);
        for (int range = 0; range < E2ETransducerRanges; ++range) {
            SCOPED_TRACE(QStringLiteral("range %1").arg(range).toStdString());
            const platform::station::TStationChannelErrors hidden = platform::station::StationHiddenErrors(serial, 0x370 + range);
            const double scale = platform::station::TDefaultStation::TransducerScale(range) * (1 + hidden.GainError);
            EXPECT_NEAR(record->GetAnalogIn(range).Gain, 1 / scale, 2e-4 / scale);
            EXPECT_NEAR(record->GetAnalogIn(range).Offset, -1000 * hidden.Offset * ranges[std::size_t(range)], 20);
        }
    }
    // The certificates name the transducers.
    ASSERT_FALSE(pdfTexts.join(QString()).isEmpty()) << "pdftotext (poppler-utils) is needed";
    for (const QString& serial : {QStringLiteral("HC3700101"), QStringLiteral("HC3700102"), QStringLiteral("HC3700103")})
        EXPECT_EQ(pdfTexts.filter(serial).size(), 1) << serial.toStdString() << ": " << pdfTexts.join(QStringLiteral("\n---\n")).toStdString();
}

// Typed by hand in the modules grid's menu: the transducer's pairs (a value that is no number is
// named and asked again), written into the record the device keeps and dated today; the other
// transducers keep theirs, and the record shown afterwards is the one on the device.
TEST_F(E2EHighCurrentVovRoad, PairsEnteredByHandGoIntoTheTransducersRecordOnTheDevice)
{
    constexpr int slot = 1;
    std::vector<QByteArray> before;
    for (int i = 0; i < E2ETransducers; ++i)
        before.push_back(Device().ModuleRecord(i));
    QStringList typed;
    for (int i = 0; i < 5; ++i)
        typed << QStringLiteral("1.00%1").arg(i + 1) << QStringLiteral("-0.%1").arg(i + 2);
    QStringList refused = typed;
    refused[3] = QStringLiteral("0,0,1");
    FUserDialogs->Answer(true, refused);
    FUserDialogs->Answer(true, typed);
    QStringList shown;
    RunProgram([&](app::TMainForm& AForm) {
        AForm.CalOptions().SetAdvancedModeEnabled(true);
        QMenu* menu = E2EOpenModuleMenu(AForm, QStringLiteral(".*\\(VOV0001023\\).*"), slot);
        ASSERT_NE(menu, nullptr);
        auto* enter = AForm.findChild<QAction*>(QStringLiteral("MenuItemViewModuleEnterCalibrationDataManually"));
        auto* view = AForm.findChild<QAction*>(QStringLiteral("MenuItemViewCalibrationData"));
        ASSERT_TRUE(enter && view);
        ASSERT_TRUE(enter->isVisible());
        menu->close();
        enter->trigger();
        shown = E2EShownLines(*view);
    });
    ASSERT_EQ(FUserDialogs->Requests.size(), 2u);
    EXPECT_EQ(FUserDialogs->Requests[0].Caption, QStringLiteral("Enter calibration data"));
    EXPECT_EQ(FUserDialogs->Requests[0].Values.size(), 10);
    EXPECT_EQ(FUserDialogs->Requests[1].Values, refused) << "asked again as the operator left the fields";
    EXPECT_EQ(FUserDialogs->Requests[0].Prompts.mid(0, 3),
              (QStringList{QStringLiteral("Gain[0]"), QStringLiteral("Offset[0]"), QStringLiteral("Gain[1]")}));
    EXPECT_EQ(Dialogs(), QStringList{QStringLiteral("Value Offset[1] is invalid.\r\n")});

    const auto record = LoadRecord(Device().ModuleRecord(slot));
    ASSERT_NE(record, nullptr);
    // The transducer's record keeps a pair per range, four: the fifth field is asked but not kept.
    for (int i = 0; i < E2ETransducerRanges; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(record->GetAnalogIn(i).Gain, typed[2 * i].toFloat());
        EXPECT_FLOAT_EQ(record->GetAnalogIn(i).Offset, typed[2 * i + 1].toFloat());
    }
    EXPECT_EQ(std::floor(record->GetAdjustmentDate()), std::floor(FToday.load()));
    EXPECT_EQ(Device().ModuleRecord(0), before[0]);
    EXPECT_EQ(Device().ModuleRecord(2), before[2]);
    // The record shown is the device's, byte for byte.
    const qsizetype raw = shown.indexOf(QStringLiteral("----- Raw -----"));
    ASSERT_GT(raw, 0) << shown.join(QStringLiteral(" | ")).toStdString();
    QStringList rows;
    const QByteArray kept = Device().ModuleRecord(slot);
    for (qsizetype at = 0; at < kept.size(); at += 16)
        rows << QString::fromLatin1(kept.mid(at, 16).toHex(' ').toUpper()) + QLatin1Char(' ');
    EXPECT_EQ(shown.mid(raw + 1), rows);
}

} // namespace
} // namespace velmora::e2etests
