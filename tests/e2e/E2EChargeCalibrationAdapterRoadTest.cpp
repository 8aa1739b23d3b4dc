// The charge calibration adapter's road: the station has a never-calibrated charge calibration
// adapter plugged into the adapter carrier's input 8, labelled 1 nF in its TEDS and truly off that
// by more than a check allows; the first start assigned the station's 1 nF reference capacitor to
// that input. The operator chooses the carrier in "KVI" mode on the main window: the adapter's
// check fails and leaves its TEDS alone. The adjustment measures it against the reference
// capacitor (the station swaps the two on the carrier's input at the prompts, as the operator
// does) and writes the measured capacitance, a new certificate number, today's date and the
// adapter revision into its chip; then its check passes. The chip is read back through the device
// layer after every run. On the suite's hurried clock the road takes some 7 s under the sanitizers.
#include "e2e/E2EOperatorRoad.h"

#include "amplifiers/ChargeAdapterTemplate.h"
#include "amplifiers/TedsHelper.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/station/StationSettings.h"
#include "controls/KVTabControl.h"
#include "core/runtime/DateTime.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "platform/station/DefaultStation.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QDate>
#include <QMap>
#include <QRegularExpression>

#include <cmath>

namespace velmora::e2etests {
namespace {

constexpr int RoadInput = app::StationCarrierCalibrationAdapter.Input;

// The calibration-capacitor record of the adapter's chip and its revision, as the device layer
// reads them.
struct TE2ECapacitorChip {
    bool Found = false;
    QString Serial;
    double Capacitance = 0; // nF
    QString CertNumber;
    double CalDate = 0;
    QString Initials;
    int Period = 0;
    int Revision = 0;
};

class E2EChargeCalibrationAdapterRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        // The measurement's settling waits pass at once.
        FClock->SetQuickWaits(true);
    }
    bool WantsCarrierChargeCalibrationAdapter() const override { return true; }

    static void ChooseCarrierInKVIMode(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".*D00000C45B03.*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        auto* tabs = AForm.findChild<controls::TKVTabControl*>(QStringLiteral("ModeTabControl"));
        ASSERT_NE(tabs, nullptr);
        if (AForm.MKUSBDeviceFrame()->CalDeviceMode() != devices::cdmTEDS) {
            tabs->SetTabIndex(devices::cdmTEDS);
            tabs->OnChange(tabs);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(AForm.MKUSBDeviceFrame()->CalDeviceMode(), devices::cdmTEDS);
    }

    // The operator's start of AType (0 adjustment, 1 check) with only the adapter's
    // module ticked and the test groups as the dialog ticks them; the names of the dialog's modules.
    QStringList StartOnAdapter(app::TMainForm& AForm, std::uint8_t AType)
    {
        QStringList ticked;
        AForm.OnShowProcedureDialog = [&ticked](app::TProcedureInitForm& ADialog) {
            QListWidget* list = ADialog.ModulesList();
            const QString own = QStringLiteral("TEDS %1 [").arg(RoadInput + 1);
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem* item = list->item(i);
                item->setCheckState(item->text().startsWith(own) ? Qt::Checked : Qt::Unchecked);
                if (item->checkState() == Qt::Checked)
                    ticked << item->text();
            }
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        // The ERP does not know the adapter: the operator goes on without uploads. The station's
        // 34401A samples no decay, which the other adapters' warnings say: the operator ignores it.
        FPlatform.OnShow = [this]() {
            const QString last = FPlatform.Messages().value(FPlatform.Messages().size() - 1);
            FPlatform.Answer = last.startsWith(QStringLiteral("Serial number not found in global database."))
                                   ? core::mrYes
                               : last.startsWith(QStringLiteral("Module ")) ? core::mrIgnore
                                                                            : core::mrOk;
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(AType);
        FPlatform.OnShow = nullptr;
        FPlatform.Answer = core::mrOk;
        EXPECT_EQ(watcher.Previews(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        return ticked;
    }

    static TE2ECapacitorChip ReadChip(app::TMainForm& AForm)
    {
        TE2ECapacitorChip chip;
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return chip;
        unit->ReadTEDS();
        devices::IUnitTedsHelper& helper = unit->TedsHelper();
        teds::TTeds* image = RoadInput < helper.Count() && helper.Found(RoadInput) ? helper.Teds(RoadInput) : nullptr;
        if (!image)
            return chip;
        for (std::int32_t i = 0; i < image->TemplateArray().Count(); ++i) {
            teds::TTemplate* item = image->TemplateArray().GetItem(i);
            if (!item || !item->Used() || item->TemplateID() != 9 || item->ManufacturerID() != 106)
                continue;
            instruments::TChargeAdapterProps record;
            amplifiers::TTedsTemplateView view(*item);
            record.ReadProps(view);
            chip.Found = true;
            chip.Serial = record.SerialNumber();
            chip.Capacitance = record.CapacitorValue();
            chip.CertNumber = record.CertNumber();
            chip.CalDate = record.CalDate();
            chip.Initials = record.CalInitials().trimmed();
            chip.Period = record.CalPeriod();
            chip.Revision = image->Header().ModelNumber();
        }
        return chip;
    }

    // The adapter's result files, in the order they were written.
    QStringList Reports() const
    {
        QStringList reports;
        for (const QString& file : Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml")))
            if (file.contains(QLatin1String(app::StationCarrierCalibrationAdapter.SerialNumber)))
                reports << file;
        return reports;
    }
    static bool Passed(const QString& AReport)
    {
        reports::TDeviceReport report;
        report.SetXMLFileName(AReport);
        report.InitReport();
        return report.Header.CalibrationPass;
    }
};

TEST_F(E2EChargeCalibrationAdapterRoad, IsAdjustedAgainstTheReferenceCapacitorIntoItsChipAndThenPassesItsCheck)
{
    const QString serial = QLatin1String(app::StationCarrierCalibrationAdapter.SerialNumber);
    const double truth = app::StationCarrierCalibrationAdapterCapacitance() / 1000; // nF
    TE2ECapacitorChip factory, firstChecked, adjusted, checked;
    QStringList firstTicks, adjustTicks, checkTicks;
    QStringList firstReports, adjustReports, checkReports;
    // Each result file's verdict (read while the program runs: the reader takes its options).
    QMap<QString, bool> passed;
    QString assigned;
    int today = 0;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        factory = ReadChip(AForm);
        assigned = instruments::StandardExternalDevices().ChargeAdapters().Assignments().value(RoadInput);
        firstTicks = StartOnAdapter(AForm, 1);
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        firstChecked = ReadChip(AForm);
        firstReports = Reports();
        adjustTicks = StartOnAdapter(AForm, 0);
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        adjusted = ReadChip(AForm);
        adjustReports = Reports();
        checkTicks = StartOnAdapter(AForm, 1);
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        checked = ReadChip(AForm);
        checkReports = Reports();
        for (const QString& report : checkReports)
            passed[report] = Passed(report);
        today = int(std::floor(core::QDateTimeToDateTime(QDateTime(QDate::currentDate(), QTime(12, 0)))));
    });
    // The adapter, labelled 1 nF, first revision, never calibrated; the 1 nF reference capacitor
    // is assigned to its input.
    ASSERT_TRUE(factory.Found);
    EXPECT_EQ(factory.Serial, serial);
    EXPECT_DOUBLE_EQ(factory.Capacitance, 1.0);
    EXPECT_TRUE(factory.CertNumber.isEmpty());
    EXPECT_EQ(factory.Revision, 1);
    EXPECT_GT(std::abs(truth - 1.0), 0.01);
    EXPECT_EQ(assigned, QStringLiteral("QP24000101"));
    const QStringList expectedTicks{QStringLiteral("TEDS %1 [QRN-PEL-ADAPTER]").arg(RoadInput + 1)};
    EXPECT_EQ(firstTicks, expectedTicks) << firstTicks.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(adjustTicks, expectedTicks) << adjustTicks.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(checkTicks, expectedTicks) << checkTicks.join(QStringLiteral(" | ")).toStdString();

    // Its check against the capacitance its TEDS states fails, and the chip stays as it was.
    ASSERT_EQ(firstReports.size(), 1) << firstReports.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(passed.value(firstReports[0], true));
    EXPECT_TRUE(FailedEntries(firstReports[0]).contains(QLatin1String("<ChargeAdapterTest")))
        << FailedEntries(firstReports[0]).toStdString();
    EXPECT_EQ(firstChecked.Capacitance, factory.Capacitance);
    EXPECT_EQ(firstChecked.CertNumber, factory.CertNumber);
    EXPECT_EQ(firstChecked.CalDate, factory.CalDate);

    // The adjustment measured the capacitor as it truly is (the amplifier's gain cancels in the
    // ratio to the reference capacitor) and stamped the chip.
    ASSERT_TRUE(adjusted.Found);
    EXPECT_NEAR(adjusted.Capacitance, truth, truth * 2e-4);
    EXPECT_EQ(adjusted.CertNumber, serial + QLatin1Char('-') + QDate::currentDate().toString(QStringLiteral("ddMMyy")));
    EXPECT_EQ(int(std::floor(adjusted.CalDate)), today);
    EXPECT_EQ(adjusted.Initials, QStringLiteral("KV"));
    EXPECT_EQ(adjusted.Period, 365);
    EXPECT_EQ(adjusted.Revision, 1);
    // The operator swapped the reference capacitor in and the adapter back at the prompts.
    const QString channel = QString::number(Station().AdapterCarrierFirstInput() + RoadInput + 1);
    EXPECT_TRUE(Dialogs().contains(QStringLiteral("Connect reference capacitor to module channel %1.").arg(channel)))
        << Dialogs().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Dialogs().contains(QStringLiteral("Connect QRN-PEL adapter to module channel %1.").arg(channel)));

    // The adjustment writes no result file; the check after it passes, keeps the capacitance and
    // stamps the date again.
    EXPECT_EQ(adjustReports, firstReports);
    ASSERT_EQ(checkReports.size(), 2) << checkReports.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(passed.value(checkReports.last())) << FailedEntries(checkReports.last()).toStdString();
    EXPECT_EQ(checked.Capacitance, adjusted.Capacitance);
    EXPECT_EQ(checked.CertNumber, adjusted.CertNumber);
    EXPECT_EQ(int(std::floor(checked.CalDate)), today);
    EXPECT_EQ(checked.Revision, 1);

    // Each check has its certificate naming the adapter (pdftotext), the failed one too.
    QStringList texts;
    for (const QString& pdf : Files(QStringLiteral("Database/Reports"), QStringLiteral("*.pdf")))
        texts << testsupport::PdfTextPages(pdf).join(QLatin1Char('\f'));
    ASSERT_FALSE(texts.join(QString()).isEmpty()) << "pdftotext (poppler-utils) is needed";
    EXPECT_EQ(texts.filter(serial).size(), 2);
}

} // namespace
} // namespace velmora::e2etests
