// The current clamps on the default station's clamp carrier, as an operator meets them: at a
// standard station the single-clamp frame tells what each input holds and "Initialize calibration
// data" stores today, 730 days and "KV" in the KV-CLAMP-20DC's own memory, read back from the chip
// the station keeps; at a high-current station the grid finds the reference transducer's adapter
// on input 1 (the other clamp taken off), the operator names the model and types the transducer's
// serial number; its check at 980 A on the high-current bench passes, its result stands in the
// transducer's folder with the adapter's serial number and the reference shunt, its certificate
// names it (pdftotext), and the transducer, which has no adjustment, is refused one.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/devicetools/DeviceToolsUnit.h"
#include "app/station/StationClamps.h"
#include "controls/KVTabControl.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "controls/search/SearchComboUnit.h"
#include "core/runtime/DateTime.h"
#include "app/procedure/TProcedureInitFormUnit.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "families/adapters/CurrentClampUnit.h"
#include "families/adapters/ui/CurrentClampFrames.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "platform/station/usb/SimulatedUsbDevice.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QSpinBox>

#include <cmath>

namespace velmora::e2etests {
namespace {

using families::adapters::TCurrentClamp;
using families::adapters::TCurrentClampFrame;
using families::adapters::TCurrentClampsFrame;

class E2EClampRoad : public E2EProgram {
protected:
    // Chooses the clamp carrier in the device list and shows the clamp mode; false when the list
    // holds no clamp carrier.
    static bool ShowClampMode(app::TMainForm& AForm)
    {
        QComboBox* combo = DeviceCombo(AForm);
        const QString serial = QString::number(app::StationClampCarrierSerial, 16).toUpper();
        const QString system = QString::number(app::StationClampSystemSerial, 16).toUpper();
        const QStringList entries = DeviceEntries(AForm);
        int index = -1;
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].contains(serial) || entries[i].contains(system))
                index = i;
        if (!combo || index < 0)
            return false;
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        auto* tabs = AForm.findChild<controls::TKVTabControl*>(QStringLiteral("ModeTabControl"));
        if (!tabs || !tabs->Tabs().Items(devices::cdmCurrentClamps).Enabled())
            return false;
        tabs->SetTabIndex(devices::cdmCurrentClamps);
        tabs->OnChange(tabs);
        QCoreApplication::processEvents();
        return true;
    }

    // The files below the program folder's ASubFolder matching APattern, sorted.
    QStringList Files(const QString& ASubFolder, const QString& APattern) const
    {
        QStringList files;
        QDirIterator it(FDir.filePath(ASubFolder), {APattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    }
    static QString FileText(const QString& AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // What the chip on the clamp carrier's input AInput (from 0) holds, decoded by the TEDS model:
    // the data bytes of every page after its checksum byte.
    std::unique_ptr<TCurrentClamp> ChipClamp(int AInput)
    {
        platform::station::TSimulatedUsbDevice* carrier = Station().ClampCarrier();
        if (!carrier)
            return nullptr;
        const std::optional<platform::station::TSimAmplModule> module = carrier->Fpga().AmplBus().Module(AInput);
        if (!module || !module->TedsLines[0] || !module->TedsLines[0]->Chip())
            return nullptr;
        const QByteArray memory = module->TedsLines[0]->Chip()->Memory;
        QByteArray data;
        for (qsizetype page = 0; page + 32 <= memory.size(); page += 32)
            data += memory.mid(page + 1, 31);
        teds::TTeds chip;
        if (!chip.DecodeData(core::AnsiString(data)))
            return nullptr;
        return TCurrentClamp::CreateCurrentClamp(chip);
    }
};

TEST_F(E2EClampRoad, TheSingleFrameDetectsTheClampAndItsCalibrationDataReachesTheChip)
{
    struct TInputSeen {
        QString Status, Model, Serial;
        bool ComboEnabled = false;
    };
    std::vector<TInputSeen> seen;
    QString calDateText;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        AForm.CalOptions().SetCurrentClampCalibrationEnabled(true);
        AForm.CalOptions().SetCalibrationMode(core::cmStandard);
        ASSERT_TRUE(ShowClampMode(AForm)) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        auto* frame = AForm.findChild<TCurrentClampFrame*>(QStringLiteral("CurrentClampFrame"));
        ASSERT_NE(frame, nullptr);
        for (int input : {2, 3, 4, 2}) {
            frame->SpinChannelNumber()->setValue(input);
            QCoreApplication::processEvents();
            seen.push_back({frame->LabelTEDSStatus()->text(), frame->ComboCurrentClamp()->text(),
                            frame->EditCurrentClampSN()->text(), frame->ComboCurrentClamp()->isEnabled()});
        }
        ASSERT_NE(AForm.MKUSBDeviceFrame(), nullptr);
        AForm.MKUSBDeviceFrame()->DeviceTools().MenuItemInitializeCurrentClampCalibrationDataClick();
        QCoreApplication::processEvents();
        calDateText = frame->LabelCurrentClampCalDate()->text();
        Shoot(AForm, QStringLiteral("clamp-single-frame"));
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].Status, QStringLiteral("Detected"));
    EXPECT_EQ(seen[0].Model, QStringLiteral("KV-CLAMP-20DC"));
    EXPECT_EQ(seen[0].Serial, QString::fromLatin1(app::StationClampSerial));
    EXPECT_FALSE(seen[0].ComboEnabled) << "a detected clamp fixes the model";
    EXPECT_EQ(seen[1].Status, QStringLiteral("TEDS NOT INITIALIZED"));
    EXPECT_TRUE(seen[1].ComboEnabled);
    EXPECT_EQ(seen[2].Status, QStringLiteral("No TEDS supported"));
    EXPECT_EQ(seen[3].Status, QStringLiteral("Detected"));
    EXPECT_NE(calDateText, QStringLiteral("/"));

    // The chip holds the new data: today, 730 days, "KV"; the clamp's identity stays.
    const std::unique_ptr<TCurrentClamp> clamp = ChipClamp(1);
    ASSERT_NE(clamp, nullptr);
    EXPECT_EQ(clamp->Name(), QStringLiteral("KV-CLAMP-20DC"));
    EXPECT_EQ(clamp->SerialNumber(), QString::fromLatin1(app::StationClampSerial));
    EXPECT_EQ(std::floor(clamp->CalDate()), std::floor(core::Date()));
    EXPECT_EQ(clamp->CalPeriod(), 730);
    EXPECT_EQ(clamp->CalInitials().trimmed(), QStringLiteral("KV"));
    // The other chips are as the station made them.
    const std::unique_ptr<TCurrentClamp> adapter = ChipClamp(0);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->KVINOLVOSerialNumber(), QString::fromLatin1(app::StationClampAdapterSerial));
}

TEST_F(E2EClampRoad, TheGridFindsTheTransducersAdapterItsCheckPassesAt980AAndItIsNotAdjusted)
{
    QStringList row1, row2, row3;
    QStringList afterAdjustment;
    QStringList checkModules;
    QStringList checkDialogs;
    int checkPreviews = 0;
    bool reportPassed = false;
    QString reportSerial;
    QStringList reports;
    const auto cell = [](const TCurrentClampsFrame& AFrame, int ACol, int ARow) {
        controls::TKVCellProps props;
        AFrame.CurrentClampsGridCellGetProps(ACol, ARow, props);
        return props.Text();
    };
    const int result = RunProgram([&](app::TMainForm& AForm) {
        AForm.CalOptions().SetCurrentClampCalibrationEnabled(true);
        AForm.CalOptions().SetInternalModeEnabled(true);
        AForm.CalOptions().SetCalibrationMode(core::cmHighCurrent);
        // An internal station calibrates to the production tolerances.
        AForm.CalOptions().Tolerances().SetToleranceMode(core::tmProduction);
        // At the high-current bench only the transducer stays plugged: the operator takes the
        // KV-CLAMP-20DC off input 2 (any other clamp there would stop the build).
        ASSERT_NE(Station().ClampCarrier(), nullptr);
        const std::optional<platform::station::TSimAmplModule> slot2 = Station().ClampCarrier()->Fpga().AmplBus().Module(1);
        ASSERT_TRUE(slot2 && slot2->TedsLines[0]);
        slot2->TedsLines[0]->SetChip(nullptr);
        ASSERT_TRUE(ShowClampMode(AForm)) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        auto* grid = AForm.findChild<TCurrentClampsFrame*>(QStringLiteral("CurrentClampsFrame"));
        ASSERT_NE(grid, nullptr);
        for (int col = 0; col <= 5; ++col) {
            row1 << cell(*grid, col, 1);
            row2 << cell(*grid, col, 2);
            row3 << cell(*grid, col, 3);
        }
        // The operator names the transducer's model and types its serial number.
        controls::TKVCellInput input;
        input.SetText(QStringLiteral("KV-CT-1000I"));
        grid->CurrentClampsGridCellInput(1, 1, input);
        input.SetText(QStringLiteral("DA17000001"));
        grid->CurrentClampsGridCellInput(2, 1, input);
        ASSERT_EQ(cell(*grid, 1, 1), QStringLiteral("KV-CT-1000I"));
        Shoot(AForm, QStringLiteral("clamp-grid"));
        // The laboratory's questions before a run (an internal station's) are answered yes.
        FPlatform.Answer = core::mrYes;

        // The check, with the transducer ticked in the procedure dialog.
        AForm.OnShowProcedureDialog = [&](app::TProcedureInitForm& ADialog) {
            QListWidget* list = ADialog.ModulesList();
            for (int i = 0; i < list->count(); ++i) {
                list->item(i)->setCheckState(Qt::Checked);
                checkModules << list->item(i)->text();
            }
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        // The ERP does not know the transducer: the operator goes on without its warranty update.
        FPlatform.OnShow = [this]() {
            const QString last = FPlatform.Messages().value(FPlatform.Messages().size() - 1);
            FPlatform.Answer = last.endsWith(QStringLiteral("Do you want to retry?")) ? core::mrNo : core::mrYes;
        };
        qsizetype before = Dialogs().size();
        {
            TE2EPreviewWatcher watcher;
            AForm.ButtonStartProcedureClick(1);
            checkPreviews = watcher.Previews();
        }
        FPlatform.OnShow = nullptr;
        FPlatform.Answer = core::mrYes;
        checkDialogs = Dialogs().mid(before);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        // The report, read while the program runs (the reader takes the program's options).
        reports = Files(QStringLiteral("Database/CLAMPS/KV-CT-1000I/DA17000001"), QStringLiteral("Report_*.xml"));
        if (reports.size() == 1) {
            reports::TDeviceReport report;
            report.SetXMLFileName(reports[0]);
            report.InitReport();
            reportPassed = report.Header.CalibrationPass;
            reportSerial = report.Header.SerialNumber;
        }
        // No relay of the bridge switched under current during the check.
        ASSERT_NE(Station().HighCurrentBench(), nullptr);
        EXPECT_EQ(Station().HighCurrentBench()->BridgeChangesInOperate(), 0);
        EXPECT_EQ(Station().HighCurrentBench()->TriggerEdges(), 5) << "one edge per point";

        before = Dialogs().size();
        AForm.ButtonStartProcedureClick(0);
        afterAdjustment = Dialogs().mid(before);
    });
    EXPECT_EQ(result, 0);
    // Input 1: the adapter's type and serial number; the transducer's serial is the operator's.
    ASSERT_EQ(row1.size(), 6);
    EXPECT_EQ(row1[0], QStringLiteral("1"));
    EXPECT_EQ(row1[1], QLatin1String(app::StationClampAdapterType)) << row1.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(row1[2], QString());
    EXPECT_EQ(row1[3], QString::fromLatin1(app::StationClampAdapterSerial));
    // Input 2 now empty, input 3 a chip without a clamp: no records.
    EXPECT_EQ(row2[1], QStringLiteral("/"));
    EXPECT_EQ(row3[1], QStringLiteral("/"));

    // The check: one module, one preview, the report in the transducer's folder, passed.
    EXPECT_EQ(checkModules.size(), 1) << checkModules.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(checkPreviews, 1) << checkDialogs.join(QStringLiteral(" | ")).toStdString();
    // Besides the laboratory's questions: the ERP that does not know the transducer, and the
    // carrier's own dates, which a clamp check does not touch.
    for (const QString& message : checkDialogs)
        EXPECT_TRUE(message.endsWith(QLatin1String("Want to continue?")) ||
                    message == QStringLiteral("Serial number \"DA17000001\" not found in ERP. Create it and try again.") ||
                    message.startsWith(QLatin1String("Failed to update device warranty status due to ERP error.")) ||
                    message.startsWith(QLatin1String("Device warranty will not be extended.")) ||
                    message.startsWith(QLatin1String("Calibration dates of the following modules might be wrong:\r\n") +
                                       QString::number(app::StationClampCarrierSerial, 16).toUpper().prepend(QStringLiteral("ORBEN-CDA ("))))
            << message.toStdString();
    ASSERT_EQ(reports.size(), 1) << Files(QStringLiteral("Database"), QStringLiteral("*.xml")).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(reportPassed);
    EXPECT_EQ(reportSerial, QStringLiteral("DA17000001"));
    const QString xml = FileText(reports[0]);
    EXPECT_TRUE(xml.contains(QStringLiteral("<KVI-NOLVO-SN>%1</KVI-NOLVO-SN>").arg(QLatin1String(app::StationClampAdapterSerial))))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("Reference Shunt"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("HighCurrentTest"))) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<SingleMeasurement")), 5) << xml.toStdString();
    // Its certificate names the transducer.
    const QStringList pdfs = Files(QStringLiteral("Database/Reports"), QStringLiteral("*.pdf"));
    QStringList texts;
    for (const QString& pdf : pdfs)
        texts << testsupport::PdfTextPages(pdf).join(QLatin1Char('\f'));
    ASSERT_FALSE(texts.join(QString()).isEmpty()) << "pdftotext (poppler-utils) is needed; " << pdfs.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(texts.filter(QStringLiteral("DA17000001")).size(), 1) << texts.join(QStringLiteral("\n---\n")).toStdString();

    ASSERT_FALSE(afterAdjustment.isEmpty());
    EXPECT_EQ(afterAdjustment.last(), QStringLiteral("This device cannot be adjusted."))
        << afterAdjustment.join(QStringLiteral(" | ")).toStdString();
    for (const QString& question : afterAdjustment.mid(0, afterAdjustment.size() - 1))
        EXPECT_TRUE(question.endsWith(QLatin1String("Want to continue?"))) << question.toStdString();
}

} // namespace
} // namespace velmora::e2etests
