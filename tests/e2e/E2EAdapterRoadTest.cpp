// The adapter road: the operator chooses the station's adapter carrier on the main window and
// switches it to "KVI"; the divider, the 10 A shunt, the type-K and the universal thermocouple
// adapter are adjusted (the universal one stores its reference readings in its controller, which
// then corrects its output), then checked with the RTD adapter, which was never adjusted and
// fails on its hidden error; the accelerometer adapter is checked with all its groups, its
// high-pass corner taken from the decay the station's 34410A samples. The chips, read back through
// the device layer, hold the adjusted ranges and today's date stamp, and the failed adapter's
// factory TEDS; the result files stand in one folder per adapter, and each passed adapter's
// certificate names its serial number (pdftotext). The RTD adapter is then adjusted and passes
// its second check. Last the 10 A shunt adapter's special check, chosen in the settings: its DC
// sweep from -10 A to 10 A and its 50 Hz sweep up to 8.5 A pass after the adjustment.
#include "e2e/E2EOperatorRoad.h"
#include "e2e/E2ESpecialCheck.h"

#include "amplifiers/TedsHelper.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/devicetools/DeviceToolsUnit.h"
#include "families/adapters/ui/KVIInitFormUnit.h"
#include "controls/KVTabControl.h"
#include "core/runtime/DateTime.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "teds/AmplProps.h"
#include "teds/Teds.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>

namespace velmora::e2etests {
namespace {

// The station's carrier inputs of the road's adapters (StationCarrierAdapters).
constexpr int RoadDivider = 0;      // KVI-V-200
constexpr int RoadShunt = 1;        // KVIi-10A
constexpr int RoadThermocouple = 2; // KVI-TH-K
constexpr int RoadAccelerometer = 3; // KVI-ACC
constexpr int RoadUniversalThermocouple = 5; // KVI-TH-UNI
constexpr int RoadRtd = 6;          // KVI-RTD, never adjusted

// What a chip holds, as the device layer reads it.
struct TE2EAdapterChip {
    bool Found = false;
    QString Model;
    QString Serial;
    double CalDate = 0;
    QString Initials;
    int Period = 0;
    double ElecMin = 0;
    double ElecMax = 0;
};

class E2EAdapterRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        // The adapters' settling waits and the multimeter's silences pass at once.
        FClock->SetQuickWaits(true);
    }
    // The accelerometer adapter's high-pass test samples a decay, which the 34401A cannot.
    bool WantsLanMultimeter() const override { return true; }

    // Chooses the carrier in the device list and its "KVI" mode.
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

    // The operator's start of AType (0 adjustment, 1 check) with the adapters on AInputs ticked
    // (the others unticked) and every group but AUntickGroups ticked.
    void StartOn(app::TMainForm& AForm, std::uint8_t AType, const std::vector<int>& AInputs,
                 const QStringList& AUntickGroups = {})
    {
        QStringList modules;
        AForm.OnShowProcedureDialog = [&](app::TProcedureInitForm& ADialog) {
            for (int i = 0; i < ADialog.TestGroupList()->count(); ++i)
                if (AUntickGroups.contains(ADialog.TestGroupList()->item(i)->text()))
                    ADialog.TestGroupList()->item(i)->setCheckState(Qt::Unchecked);
            QListWidget* list = ADialog.ModulesList();
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem* item = list->item(i);
                bool wanted = false;
                for (const int input : AInputs)
                    wanted = wanted || item->text().startsWith(QStringLiteral("TEDS %1 [").arg(input + 1));
                item->setCheckState(wanted ? Qt::Checked : Qt::Unchecked);
                if (wanted)
                    modules << item->text();
            }
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        // The ERP does not know the adapters: the operator goes on without uploads. The
        // calibrator's grounding differs between the adapters, and the charge adapters, which the
        // road does not measure, want the station's charge calibration adapter: the operator
        // ignores those warnings.
        FPlatform.OnShow = [this]() {
            const QString last = FPlatform.Messages().value(FPlatform.Messages().size() - 1);
            FPlatform.Answer = last.startsWith(QStringLiteral("Serial number not found in global database."))
                                       || last == QStringLiteral("Special check is enabled. Want to continue?")
                                   ? core::mrYes
                               : last.startsWith(QStringLiteral("Modules require different signal generator output setting:")) ||
                                         last.contains(QStringLiteral("Charge calibration adapter must be selected."))
                                   ? core::mrIgnore
                                   : core::mrOk;
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(AType);
        FPlatform.OnShow = nullptr;
        FPlatform.Answer = core::mrOk;
        EXPECT_EQ(watcher.Previews(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(modules.size(), qsizetype(AInputs.size())) << modules.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }

    // Every chip of the carrier, read again through the device layer.
    static std::vector<TE2EAdapterChip> ReadChips(app::TMainForm& AForm)
    {
        std::vector<TE2EAdapterChip> chips(8);
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return chips;
        EXPECT_EQ(unit->SerialNumber(), QStringLiteral("D00000C45B03"));
        unit->ReadTEDS();
        devices::IUnitTedsHelper& helper = unit->TedsHelper();
        for (int i = 0; i < 8 && i < helper.Count(); ++i) {
            teds::TTeds* image = helper.Found(i) ? helper.Teds(i) : nullptr;
            if (!image)
                continue;
            TE2EAdapterChip& chip = chips[std::size_t(i)];
            chip.Found = true;
            chip.Model = amplifiers::TedsAdapterModelName(*image);
            chip.Serial = helper.SerialNumber(i);
            chip.CalDate = amplifiers::TedsCalDate(*image);
            chip.Initials = QString(image->AmplProps().CalInitials());
            chip.Period = image->AmplProps().CalPeriod();
            chip.ElecMin = image->AmplProps().JWQ_ElecValMin();
            chip.ElecMax = image->AmplProps().JWQ_ElecValMax();
        }
        return chips;
    }

    static int Today() { return int(std::floor(core::QDateTimeToDateTime(QDateTime(QDate::currentDate(), QTime(12, 0))))); }

    // The dialogs of the road that are not the operator's answers to the station's set-up: the
    // current leads' prompts of the shunt tests, the adapters the ERP does not know (no upload, no
    // warranty), the grounding warning and the charge adapters' warning.
    QStringList UnexpectedDialogs() const
    {
        QStringList others;
        for (const QString& message : Dialogs())
            if (!message.startsWith(QStringLiteral("Connection change is required to continue!")) &&
                !message.startsWith(QStringLiteral("Please make a connection to")) &&
                !message.startsWith(QStringLiteral("Connect terminator to adapter on channel ")) &&
                !message.startsWith(QStringLiteral("Connect signal generator to adapter on channel ")) &&
                !message.startsWith(QStringLiteral("Serial number not found in global database.")) &&
                !message.contains(QStringLiteral("not found in ERP. Create it and try again.")) &&
                !message.startsWith(QStringLiteral("Failed to update device warranty status due to ERP error.")) &&
                !message.startsWith(QStringLiteral("Device warranty will not be extended.")) &&
                !message.startsWith(QStringLiteral("Modules require different signal generator output setting:")) &&
                !message.contains(QStringLiteral("Charge calibration adapter must be selected.")) &&
                message != QStringLiteral("Special check is enabled. Want to continue?"))
                others << message;
        return others;
    }
};

TEST_F(E2EAdapterRoad, AdjustedAdaptersCarryTheirNewRangeAndDateAndTheCheckedOnesTheirVerdict)
{
    std::vector<TE2EAdapterChip> factory, adjusted, checked;
    // The RTD adapter's chip after its late adjustment and the verdicts of its two checks.
    TE2EAdapterChip rtdAdjusted;
    QList<bool> rtdVerdicts;
    // The verdict of each adapter's check report (read while the program runs: the reader takes
    // the program's options), by input.
    std::map<int, bool> verdicts;
    std::map<int, QString> reportSerials;
    // The accelerometer adapter's high-pass test: measured and expected corner (Hz).
    double hpMeasured = std::nan(""), hpExpected = std::nan("");
    // The shunt adapter's check and special check result files, and the latter's verdict.
    QString shuntCheck, shuntSpecial;
    bool shuntSpecialPass = false;
    const auto readReports = [&]() {
        for (const int i : {RoadDivider, RoadShunt, RoadThermocouple, RoadAccelerometer, RoadUniversalThermocouple, RoadRtd}) {
            const QString model = QLatin1String(app::StationCarrierAdapters[i].ModelName);
            const QString serial = QLatin1String(app::StationCarrierAdapters[i].SerialNumber);
            const QStringList reports = Files(QStringLiteral("Database/KVI/%1/%2").arg(model, serial), QStringLiteral("Report_*.xml"));
            if (reports.size() != 1)
                continue;
            if (i == RoadShunt)
                shuntCheck = reports[0];
            reports::TDeviceReport report;
            report.SetXMLFileName(reports[0]);
            report.InitReport();
            verdicts[i] = report.Header.CalibrationPass;
            reportSerials[i] = report.Header.SerialNumber;
            if (i == RoadAccelerometer) {
                QFile file(reports[0]);
                if (file.open(QIODevice::ReadOnly)) {
                    const QRegularExpressionMatch hp =
                        QRegularExpression(QStringLiteral("<Measured>([^<]+)</Measured>\\s*<Expected>([^<]+)</Expected>\\s*<MaxErr>"))
                            .match(QString::fromUtf8(file.readAll()));
                    if (hp.hasMatch()) {
                        hpMeasured = hp.captured(1).toDouble();
                        hpExpected = hp.captured(2).toDouble();
                    }
                }
            }
        }
    };
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        factory = ReadChips(AForm);
        Shoot(AForm, QStringLiteral("adapter-carrier-kvi"));

        StartOn(AForm, 0, {RoadDivider, RoadShunt, RoadThermocouple, RoadUniversalThermocouple});
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        adjusted = ReadChips(AForm);

        // The full check of the adjusted adapters and of the RTD adapter, which was never
        // adjusted.
        StartOn(AForm, 1, {RoadDivider, RoadShunt, RoadThermocouple, RoadUniversalThermocouple, RoadRtd});
        // The accelerometer adapter's full check, its high-pass test included.
        StartOn(AForm, 1, {RoadAccelerometer});
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        checked = ReadChips(AForm);
        readReports();

        // The RTD adapter that failed is adjusted now and checked again.
        StartOn(AForm, 0, {RoadRtd});
        StartOn(AForm, 1, {RoadRtd});
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        rtdAdjusted = ReadChips(AForm)[RoadRtd];
        const QStringList rtdReports =
            Files(QStringLiteral("Database/KVI/%1/%2")
                      .arg(QLatin1String(app::StationCarrierAdapters[RoadRtd].ModelName),
                           QLatin1String(app::StationCarrierAdapters[RoadRtd].SerialNumber)),
                  QStringLiteral("Report_*.xml"));
        ASSERT_EQ(rtdReports.size(), 2) << rtdReports.join(QLatin1Char(' ')).toStdString();
        for (const QString& file : rtdReports) {
            reports::TDeviceReport report;
            report.SetXMLFileName(file);
            report.InitReport();
            rtdVerdicts << report.Header.CalibrationPass;
        }

        // The shunt adapter's special check after its adjustment.
        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        StartOn(AForm, 1, {RoadShunt});
        const QString model = QLatin1String(app::StationCarrierAdapters[RoadShunt].ModelName);
        const QString serial = QLatin1String(app::StationCarrierAdapters[RoadShunt].SerialNumber);
        const QStringList reports = Files(QStringLiteral("Database/KVI/%1/%2").arg(model, serial), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(reports.size(), 2) << reports.join(QLatin1Char(' ')).toStdString();
        for (const QString& report : reports)
            if (report != shuntCheck)
                shuntSpecial = report;
        reports::TDeviceReport report;
        report.SetXMLFileName(shuntSpecial);
        report.InitReport();
        shuntSpecialPass = report.Header.CalibrationPass;
    });
    // Its two sweeps: -10 A to 10 A and 0.5 A to 8.5 A at 50 Hz in steps of 0.5 A, each point
    // within its tolerance.
    EXPECT_TRUE(shuntSpecialPass) << FailedEntries(shuntSpecial).toStdString();
    const std::vector<TE2ERateTest> sweeps = E2ERateTests(shuntSpecial);
    ASSERT_EQ(sweeps.size(), 2u) << shuntSpecial.toStdString();
    EXPECT_EQ(sweeps[0].Points.size() + sweeps[1].Points.size(), 41u + 17u);
    for (const TE2ERateTest& sweep : sweeps)
        EXPECT_TRUE(sweep.Pass) << sweep.Range.toStdString();
    ASSERT_EQ(factory.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(factory[std::size_t(i)].Found);
        EXPECT_EQ(factory[std::size_t(i)].Model, QLatin1String(app::StationCarrierAdapters[i].ModelName));
        EXPECT_EQ(factory[std::size_t(i)].Serial, QLatin1String(app::StationCarrierAdapters[i].SerialNumber));
    }

    const int today = Today();
    for (const int i : {RoadDivider, RoadShunt, RoadThermocouple}) {
        SCOPED_TRACE(app::StationCarrierAdapters[i].ModelName);
        const TE2EAdapterChip& before = factory[std::size_t(i)];
        const TE2EAdapterChip& after = adjusted[std::size_t(i)];
        ASSERT_TRUE(after.Found);
        // The adjustment moved the electrical range by what it measured of the hidden error.
        EXPECT_TRUE(std::abs(after.ElecMin - before.ElecMin) > 1e-7 || std::abs(after.ElecMax - before.ElecMax) > 1e-7)
            << before.ElecMin << ".." << before.ElecMax;
        EXPECT_EQ(int(std::floor(after.CalDate)), today);
        EXPECT_EQ(after.Initials.trimmed(), QStringLiteral("KV"));
        EXPECT_EQ(after.Period, 730);
    }
    // The thermocouple adapter's offset only: its range keeps its width.
    EXPECT_NEAR(adjusted[RoadThermocouple].ElecMax - adjusted[RoadThermocouple].ElecMin,
                factory[RoadThermocouple].ElecMax - factory[RoadThermocouple].ElecMin, 1e-6);
    // Nothing was measured on the others: their chips are as the factory wrote them.
    for (const int i : {RoadAccelerometer, RoadRtd}) {
        SCOPED_TRACE(app::StationCarrierAdapters[i].ModelName);
        EXPECT_EQ(adjusted[std::size_t(i)].CalDate, factory[std::size_t(i)].CalDate);
        EXPECT_NE(adjusted[std::size_t(i)].Initials.trimmed(), QStringLiteral("KV"));
    }

    // The checks: the adjusted adapters and the accelerometer adapter pass, the RTD adapter fails
    // on its hidden error and keeps its factory date; a check writes no range.
    EXPECT_EQ(verdicts, (std::map<int, bool>{{RoadDivider, true},
                                             {RoadShunt, true},
                                             {RoadThermocouple, true},
                                             {RoadAccelerometer, true},
                                             {RoadUniversalThermocouple, true},
                                             {RoadRtd, false}}));
    // The corner the adapter's TEDS states, found from the decay the 34410A sampled and corrected
    // for the meter's input (uncorrected it would read 0.909 of it): within the 3 % of the
    // adapter's coupling capacitor.
    EXPECT_NEAR(hpExpected, 0.8, 1e-6);
    EXPECT_GT(hpMeasured, 0.8 / 1.031);
    EXPECT_LT(hpMeasured, 0.8 / 0.969);
    for (const auto& [input, serial] : reportSerials)
        EXPECT_EQ(serial, QLatin1String(app::StationCarrierAdapters[input].SerialNumber));
    for (const int i : {RoadDivider, RoadShunt, RoadThermocouple, RoadAccelerometer, RoadUniversalThermocouple}) {
        SCOPED_TRACE(app::StationCarrierAdapters[i].ModelName);
        EXPECT_EQ(int(std::floor(checked[std::size_t(i)].CalDate)), today);
        EXPECT_EQ(checked[std::size_t(i)].Initials.trimmed(), QStringLiteral("KV"));
        EXPECT_EQ(checked[std::size_t(i)].Period, 730);
        EXPECT_EQ(checked[std::size_t(i)].ElecMin, adjusted[std::size_t(i)].ElecMin);
        EXPECT_EQ(checked[std::size_t(i)].ElecMax, adjusted[std::size_t(i)].ElecMax);
    }
    // The RTD adapter failed: it keeps its factory date. Adjusted then, its chip holds the range
    // it measured and today's date, and its second check passes.
    EXPECT_EQ(checked[RoadRtd].CalDate, factory[RoadRtd].CalDate);
    EXPECT_NE(checked[RoadRtd].Initials.trimmed(), QStringLiteral("KV"));
    ASSERT_TRUE(rtdAdjusted.Found);
    EXPECT_TRUE(std::abs(rtdAdjusted.ElecMin - factory[RoadRtd].ElecMin) > 1e-7 ||
                std::abs(rtdAdjusted.ElecMax - factory[RoadRtd].ElecMax) > 1e-7);
    EXPECT_EQ(int(std::floor(rtdAdjusted.CalDate)), today);
    std::sort(rtdVerdicts.begin(), rtdVerdicts.end());
    EXPECT_EQ(rtdVerdicts, (QList<bool>{false, true}));

    // Each checked adapter's certificate names its serial number.
    const QStringList pdfs = Files(QStringLiteral("Database/Reports"), QStringLiteral("*.pdf"));
    QStringList texts;
    for (const QString& pdf : pdfs)
        texts << testsupport::PdfTextPages(pdf).join(QLatin1Char('\f'));
    ASSERT_FALSE(texts.join(QString()).isEmpty()) << "pdftotext (poppler-utils) is needed; " << pdfs.join(QLatin1Char(' ')).toStdString();
    for (const int i : {RoadDivider, RoadShunt, RoadThermocouple, RoadAccelerometer, RoadUniversalThermocouple}) {
        const QString serial = QLatin1String(app::StationCarrierAdapters[i].SerialNumber);
        EXPECT_EQ(texts.filter(serial).size(), 1) << serial.toStdString() << " in " << pdfs.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(UnexpectedDialogs().isEmpty()) << UnexpectedDialogs().join(QStringLiteral(" | ")).toStdString();
}

// The adapter initialisation dialog on the carrier: every adapter becomes the chosen type with the
// typed hardware version and keeps its serial number; the chips keep it when the program and its
// station start again.
TEST_F(E2EAdapterRoad, TheChangedAdapterTypeStaysOnTheChipsAcrossARestart)
{
    QStringList models;
    QStringList versions;
    QStringList serials;
    const auto readBack = [&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        ASSERT_NE(unit, nullptr);
        unit->ReadTEDS();
        for (int i = 0; i < unit->TedsHelper().Count(); ++i)
            if (teds::TTeds* image = unit->TedsHelper().Found(i) ? unit->TedsHelper().Teds(i) : nullptr) {
                models << amplifiers::TedsAdapterModelName(*image);
                versions << amplifiers::TedsVersionText(*image);
                serials << unit->TedsHelper().SerialNumber(i);
            }
    };
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        AForm.MKUSBDeviceFrame()->DeviceTools().SetShowKVIInitForm([](families::adapters::TKVIInitForm& AForm) {
            for (const auto& entry : AForm.Adapters())
                if (entry->Name() == QLatin1String("KVI-TH-J"))
                    AForm.SelectAdapter(entry->Index());
            auto* version = AForm.findChild<QComboBox*>(QStringLiteral("ComboHardwareVersion"));
            if (!version || !AForm.Adapter() || AForm.Adapter()->Name() != QLatin1String("KVI-TH-J"))
                return int(QDialog::Rejected);
            version->setEditText(QStringLiteral("2-C-5"));
            return int(QDialog::Accepted);
        });
        AForm.MKUSBDeviceFrame()->DeviceTools().MenuItemChangeKVIAdaptersClick();
    });
    const QStringList shown = Dialogs();
    ASSERT_EQ(shown.size(), 1) << shown.join(QStringLiteral(" | ")).toStdString();
    QString changed = QStringLiteral("Adapters changed:");
    for (const auto& adapter : app::StationCarrierAdapters)
        changed += QStringLiteral("\r\n") + QLatin1String(adapter.SerialNumber);
    EXPECT_EQ(shown[0], changed);

    // The program stops and starts again on the same folder: the station reads its chips back.
    FServices.reset();
    app::ResetDeploymentValues();
    app::TProgramServicesOptions options;
    options.DialogPlatform = &FPlatform;
    options.LanMultimeter = WantsLanMultimeter();
    FServices = std::make_unique<app::TProgramServices>(options);
    ASSERT_TRUE(FServices->Station().Running());
    RunProgram(readBack);
    ASSERT_EQ(models.size(), 8) << models.join(QStringLiteral(" | ")).toStdString();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(models[i], QStringLiteral("KVI-TH-J"));
        EXPECT_EQ(versions[i], QStringLiteral("2-C-5"));
        EXPECT_EQ(serials[i], QLatin1String(app::StationCarrierAdapters[i].SerialNumber));
    }
}



} // namespace
} // namespace velmora::e2etests
