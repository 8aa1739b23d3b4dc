// The adapter road: the operator chooses the station's adapter carrier on the main window and
// switches it to "KVI"; the first start assigned the station's charge calibration adapters to the
// two charge adapters' inputs. The RTD and the two charge adapters, never adjusted, fail their
// check on their hidden errors and keep their factory TEDS. Then "Adjust and Check" runs with the
// adapters the procedure dialog ticks itself (every adapter with a plan: all but the accelerometer
// adapter, which has no adjustment; the universal thermocouple adapter stores its reference
// readings in its controller, which then corrects its output; the charge adapters are measured
// through the calibration adapters' capacitors), and the check with the dialog's ticks, the
// high-pass corners taken from the decays the station's 34410A samples (the DC-coupled charge
// adapter's four from its held charge). The chips, read back through the device layer, hold the
// adjusted ranges and today's date stamp;
// the result files stand in one folder per adapter, and each passed adapter's certificate names
// its serial number (pdftotext). Last the 10 A shunt adapter's special check, chosen in the
// settings: its DC sweep from -10 A to 10 A and its 50 Hz sweep up to 8.5 A pass after the
// adjustment.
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
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

// The station's carrier inputs of the road's adapters (StationCarrierAdapters).
constexpr int RoadDivider = 0;      // KVI-V-200
constexpr int RoadShunt = 1;        // KVIi-10A
constexpr int RoadThermocouple = 2; // KVI-TH-K
constexpr int RoadAccelerometer = 3; // KVI-ACC
constexpr int RoadChargeDC = 4;     // KVI-CHG-DC
constexpr int RoadUniversalThermocouple = 5; // KVI-TH-UNI
constexpr int RoadRtd = 6;          // KVI-RTD
constexpr int RoadCharge50 = 7;     // KVI-CHG-50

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

    // The inputs of the dialog's modules ("TEDS 3 [KVI-TH-K]" is input 2) that are ticked, and
    // those it greys out (no test to run), as the operator leaves the dialog.
    struct TE2EModuleTicks {
        std::vector<int> Ticked;
        std::vector<int> Greyed;
    };

    // The operator's start of AType (0 adjustment, 1 check). With AInputs the adapters on them
    // are ticked (the others unticked) and every group but AUntickGroups; without, the dialog's
    // own ticks stay as it made them.
    TE2EModuleTicks StartOn(app::TMainForm& AForm, std::uint8_t AType, const std::optional<std::vector<int>>& AInputs,
                            const QStringList& AUntickGroups = {})
    {
        TE2EModuleTicks ticks;
        QStringList modules;
        AForm.OnShowProcedureDialog = [&](app::TProcedureInitForm& ADialog) {
            for (int i = 0; i < ADialog.TestGroupList()->count(); ++i)
                if (AUntickGroups.contains(ADialog.TestGroupList()->item(i)->text()))
                    ADialog.TestGroupList()->item(i)->setCheckState(Qt::Unchecked);
            QListWidget* list = ADialog.ModulesList();
            static const QRegularExpression inputOf(QStringLiteral("^TEDS (\\d+) \\["));
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem* item = list->item(i);
                const QRegularExpressionMatch match = inputOf.match(item->text());
                const int input = match.hasMatch() ? match.captured(1).toInt() - 1 : -1;
                if (AInputs)
                    item->setCheckState(std::find(AInputs->begin(), AInputs->end(), input) != AInputs->end() ? Qt::Checked
                                                                                                               : Qt::Unchecked);
                if (item->checkState() == Qt::Checked) {
                    modules << item->text();
                    ticks.Ticked.push_back(input);
                }
                if (!(item->flags() & Qt::ItemIsEnabled))
                    ticks.Greyed.push_back(input);
            }
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        // The ERP does not know the adapters: the operator goes on without uploads. The
        // calibrator's grounding differs between the adapters: the operator ignores that warning.
        FPlatform.OnShow = [this]() {
            const QString last = FPlatform.Messages().value(FPlatform.Messages().size() - 1);
            FPlatform.Answer = last.startsWith(QStringLiteral("Serial number not found in global database."))
                                       || last == QStringLiteral("Special check is enabled. Want to continue?")
                                   ? core::mrYes
                               : last.startsWith(QStringLiteral("Modules require different signal generator output setting:"))
                                   ? core::mrIgnore
                                   : core::mrOk;
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(AType);
        FPlatform.OnShow = nullptr;
        FPlatform.Answer = core::mrOk;
        EXPECT_EQ(watcher.Previews(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        if (AInputs) {
            EXPECT_EQ(modules.size(), qsizetype(AInputs->size())) << modules.join(QStringLiteral(" | ")).toStdString();
        }
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        return ticks;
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
    // warranty) and the grounding warning.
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
                message != QStringLiteral("Special check is enabled. Want to continue?"))
                others << message;
        return others;
    }
};

TEST_F(E2EAdapterRoad, TheDialogsDefaultAdaptersAreAdjustedIntoTheirChipsAndThenPassTheirCheck)
{
    std::vector<TE2EAdapterChip> factory, firstChecked, adjusted, checked;
    TE2EModuleTicks adjustTicks, checkTicks;
    // The check of the never-adjusted RTD and charge adapters: result file and verdict by input.
    const std::vector<int> neverAdjusted{RoadChargeDC, RoadRtd, RoadCharge50};
    std::map<int, QString> firstReports;
    std::map<int, bool> firstVerdicts;
    // The charge calibration adapters the first start assigned, by input.
    QStringList chargeAssignments;
    // The verdict and serial number of each adapter's check report after the adjustment (read
    // while the program runs: the reader takes the program's options), by input.
    std::map<int, bool> verdicts;
    std::map<int, QString> reportSerials;
    std::map<int, QString> reportFiles;
    // The accelerometer adapter's high-pass test: measured and expected corner (Hz).
    double hpMeasured = std::nan(""), hpExpected = std::nan("");
    // The high-pass tests of each adapter's check report: expected corner and the largest error
    // the report allows (Hz), by input.
    std::map<int, std::vector<std::pair<double, double>>> hpLimits;
    // The shunt adapter's check and special check result files, and the latter's verdict.
    QString shuntCheck, shuntSpecial;
    bool shuntSpecialPass = false;
    const auto reportsOf = [this](int AInput) {
        return Files(QStringLiteral("Database/KVI/%1/%2")
                         .arg(QLatin1String(app::StationCarrierAdapters[AInput].ModelName),
                              QLatin1String(app::StationCarrierAdapters[AInput].SerialNumber)),
                     QStringLiteral("Report_*.xml"));
    };
    const auto readReports = [&]() {
        for (int i = 0; i < 8; ++i) {
            QStringList reports = reportsOf(i);
            reports.removeAll(firstReports[i]);
            if (reports.size() != 1)
                continue;
            if (i == RoadShunt)
                shuntCheck = reports[0];
            reports::TDeviceReport report;
            report.SetXMLFileName(reports[0]);
            report.InitReport();
            verdicts[i] = report.Header.CalibrationPass;
            reportSerials[i] = report.Header.SerialNumber;
            reportFiles[i] = reports[0];
            QFile xml(reports[0]);
            if (xml.open(QIODevice::ReadOnly)) {
                static const QRegularExpression hpLimit(
                    QStringLiteral("<HPFilter .*?<Expected>([^<]+)</Expected>\\s*<MaxErr>([^<]+)</MaxErr>\\s*</HPFilter>"),
                    QRegularExpression::DotMatchesEverythingOption);
                for (const QRegularExpressionMatch& match : hpLimit.globalMatch(QString::fromUtf8(xml.readAll())))
                    hpLimits[i].emplace_back(match.captured(1).toDouble(), match.captured(2).toDouble());
            }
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
        chargeAssignments = instruments::StandardExternalDevices().ChargeAdapters().Assignments();
        Shoot(AForm, QStringLiteral("adapter-carrier-kvi"));

        // The RTD and charge adapters, never adjusted, fail their check on their hidden errors.
        StartOn(AForm, 1, neverAdjusted);
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        firstChecked = ReadChips(AForm);
        for (const int i : neverAdjusted) {
            const QStringList first = reportsOf(i);
            ASSERT_EQ(first.size(), 1) << i << ": " << first.join(QLatin1Char(' ')).toStdString();
            firstReports[i] = first[0];
            reports::TDeviceReport report;
            report.SetXMLFileName(first[0]);
            report.InitReport();
            firstVerdicts[i] = report.Header.CalibrationPass;
        }

        // "Adjust and Check" with what the dialog ticks for the carrier, then its check alone.
        adjustTicks = StartOn(AForm, 0, std::nullopt);
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        adjusted = ReadChips(AForm);
        checkTicks = StartOn(AForm, 1, std::nullopt);
        ASSERT_NO_FATAL_FAILURE(ChooseCarrierInKVIMode(AForm));
        checked = ReadChips(AForm);
        readReports();

        // The shunt adapter's special check after its adjustment.
        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        StartOn(AForm, 1, std::vector<int>{RoadShunt});
        const QStringList reports = reportsOf(RoadShunt);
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

    // The first start put the 100 nF calibration adapter in front of the DC-coupled charge
    // adapter, the 1 nF one in front of the 50000 pC adapter.
    EXPECT_EQ(chargeAssignments, (QStringList{"/", "/", "/", "/", "QP24000102", "/", "/", "QP24000101"}));

    // The unadjusted adapters failed: they keep their factory date. The charge adapters fail on
    // their charge readings alone (their ranges' gain errors); their offset, drift and filters
    // pass already.
    ASSERT_EQ(firstChecked.size(), 8u);
    for (const int i : neverAdjusted) {
        SCOPED_TRACE(app::StationCarrierAdapters[i].ModelName);
        EXPECT_FALSE(firstVerdicts[i]) << firstReports[i].toStdString();
        EXPECT_EQ(firstChecked[std::size_t(i)].CalDate, factory[std::size_t(i)].CalDate);
        EXPECT_NE(firstChecked[std::size_t(i)].Initials.trimmed(), QStringLiteral("KV"));
        if (i == RoadRtd)
            continue;
        const QString failed = FailedEntries(firstReports[i]);
        EXPECT_TRUE(failed.contains(QStringLiteral("<Charge Range="))) << failed.toStdString();
        EXPECT_FALSE(failed.contains(QStringLiteral("<HPFilter")) || failed.contains(QStringLiteral("<LPFilter")) ||
                     failed.contains(QStringLiteral("<ChargeOffset")) ||
                     failed.contains(QStringLiteral("<ChargeDrift")))
            << failed.toStdString();
    }

    // The dialog ticks every adapter with a plan: all of them, but no adjustment for the
    // accelerometer adapter.
    EXPECT_EQ(adjustTicks.Ticked, (std::vector<int>{RoadDivider, RoadShunt, RoadThermocouple, RoadChargeDC,
                                                    RoadUniversalThermocouple, RoadRtd, RoadCharge50}));
    EXPECT_EQ(adjustTicks.Greyed, (std::vector<int>{RoadAccelerometer}));
    EXPECT_EQ(checkTicks.Ticked, (std::vector<int>{RoadDivider, RoadShunt, RoadThermocouple, RoadAccelerometer, RoadChargeDC,
                                                   RoadUniversalThermocouple, RoadRtd, RoadCharge50}));
    EXPECT_TRUE(checkTicks.Greyed.empty());

    const int today = Today();
    ASSERT_EQ(adjusted.size(), 8u);
    ASSERT_EQ(checked.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(app::StationCarrierAdapters[i].ModelName);
        const TE2EAdapterChip& before = factory[std::size_t(i)];
        const TE2EAdapterChip& after = adjusted[std::size_t(i)];
        ASSERT_TRUE(after.Found);
        if (std::find(adjustTicks.Ticked.begin(), adjustTicks.Ticked.end(), i) == adjustTicks.Ticked.end()) {
            // Nothing was measured: the chip is as the factory wrote it.
            EXPECT_EQ(after.CalDate, before.CalDate);
            EXPECT_NE(after.Initials.trimmed(), QStringLiteral("KV"));
            continue;
        }
        EXPECT_EQ(int(std::floor(after.CalDate)), today);
        EXPECT_EQ(after.Initials.trimmed(), QStringLiteral("KV"));
        EXPECT_EQ(after.Period, 730);
        if (i == RoadUniversalThermocouple) {
            // Its adjustment stays in its controller: the range its TEDS states is kept.
            EXPECT_EQ(after.ElecMin, before.ElecMin);
            EXPECT_EQ(after.ElecMax, before.ElecMax);
            continue;
        }
        // The adjustment moved the electrical range by what it measured of the hidden error.
        EXPECT_TRUE(std::abs(after.ElecMin - before.ElecMin) > 1e-7 || std::abs(after.ElecMax - before.ElecMax) > 1e-7)
            << before.ElecMin << ".." << before.ElecMax;
    }
    // The thermocouple adapter's offset only: its range keeps its width.
    EXPECT_NEAR(adjusted[RoadThermocouple].ElecMax - adjusted[RoadThermocouple].ElecMin,
                factory[RoadThermocouple].ElecMax - factory[RoadThermocouple].ElecMin, 1e-6);

    // Every ticked adapter passes its check, which writes no range but stamps the date.
    std::map<int, bool> allPass;
    for (const int i : checkTicks.Ticked)
        allPass[i] = true;
    EXPECT_EQ(verdicts, allPass);
    // A failed one names its failed entries.
    for (const auto& [input, pass] : verdicts)
        EXPECT_TRUE(pass) << FailedEntries(reportFiles[input]).toStdString();
    for (const int i : checkTicks.Ticked) {
        SCOPED_TRACE(app::StationCarrierAdapters[i].ModelName);
        EXPECT_EQ(reportSerials[i], QLatin1String(app::StationCarrierAdapters[i].SerialNumber));
        EXPECT_EQ(int(std::floor(checked[std::size_t(i)].CalDate)), today);
        EXPECT_EQ(checked[std::size_t(i)].Initials.trimmed(), QStringLiteral("KV"));
        EXPECT_EQ(checked[std::size_t(i)].Period, 730);
        EXPECT_EQ(checked[std::size_t(i)].ElecMin, adjusted[std::size_t(i)].ElecMin);
        EXPECT_EQ(checked[std::size_t(i)].ElecMax, adjusted[std::size_t(i)].ElecMax);
    }
    // The corner the adapter's TEDS states, found from the decay the 34410A sampled and corrected
    // for the meter's input (uncorrected it would read 0.909 of it): within the 3 % of the
    // adapter's coupling capacitor.
    EXPECT_NEAR(hpExpected, 0.8, 1e-6);
    EXPECT_GT(hpMeasured, 0.8 / 1.031);
    EXPECT_LT(hpMeasured, 0.8 / 0.969);
    // The high-pass tests the 34410A's decays measured: the KVI-ACC's 0.8 Hz, the KVI-CHG-DC's
    // four filters and the KVI-CHG-50's 0.07 Hz coupling. Each plan allows 10 % of the corner; the
    // program's default tolerance mode ("Default (wider tolerance for functionality tests)")
    // doubles every filter test's limits, once per run.
    const std::map<int, std::vector<double>> hpCorners = {
        {RoadAccelerometer, {0.8}}, {RoadChargeDC, {0.14, 0.014, 0.0014, 0.00014}}, {RoadCharge50, {0.07}}};
    for (const auto& [input, corners] : hpCorners) {
        SCOPED_TRACE(app::StationCarrierAdapters[input].ModelName);
        ASSERT_EQ(hpLimits[input].size(), corners.size()) << reportFiles[input].toStdString();
        for (std::size_t k = 0; k < corners.size(); ++k) {
            EXPECT_NEAR(hpLimits[input][k].first, corners[k], corners[k] * 1e-9);
            EXPECT_NEAR(hpLimits[input][k].second, 2 * 0.1 * corners[k], corners[k] * 1e-9);
        }
    }

    // Each checked adapter's certificate names its serial number (the failed first checks have one
    // of their own).
    const QStringList pdfs = Files(QStringLiteral("Database/Reports"), QStringLiteral("*.pdf"));
    QStringList texts;
    for (const QString& pdf : pdfs)
        texts << testsupport::PdfTextPages(pdf).join(QLatin1Char('\f'));
    ASSERT_FALSE(texts.join(QString()).isEmpty()) << "pdftotext (poppler-utils) is needed; " << pdfs.join(QLatin1Char(' ')).toStdString();
    for (const int i : checkTicks.Ticked) {
        const QString serial = QLatin1String(app::StationCarrierAdapters[i].SerialNumber);
        const bool checkedTwice = std::find(neverAdjusted.begin(), neverAdjusted.end(), i) != neverAdjusted.end();
        EXPECT_EQ(texts.filter(serial).size(), checkedTwice ? 2 : 1)
            << serial.toStdString() << " in " << pdfs.join(QLatin1Char(' ')).toStdString();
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
    options.SerialMultimeter = WantsSerialMultimeter();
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
