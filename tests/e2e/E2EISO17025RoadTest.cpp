// The ISO 17025 calibration from the main window: the check button's "ISO17025 calibration" asks
// the operator to sign in again (the browser log-in through the log-in link dialog), the ERP grants
// the ISO calibration permissions and holds an open ISO 17025 calibration task; the run measures the
// DC points with their zero and short measurements, works out each point's uncertainty budget and
// writes the ISO 17025 certificate. Walked for the station's single box, for an LV module of the
// network system and for the EtherCAT voltage module, each adjusted first; the last one then gets a
// plain check of the same laboratory, which runs the module's own check plan.
#include "e2e/E2EOperatorRoad.h"

#include "app/settings/SettingsRows.h"
#include "app/settings/SettingsUnit.h"
#include "erp/ui/ERPOnLoginAuthorizeLinkForm.h"
#include "support/ExternalTools.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace velmora::e2etests {
namespace {

// What a hand budget of one DC-voltage point needs: the device's stated accuracies in the range
// (a 24-bit converter over 2.2 times the full scale), the point, the laboratory's reproducibility
// and CMC row for it, and the measured repeatabilities (standard deviations of the mean) of the
// point, of the zero and of the short measurement.
struct TE2EHandPoint {
    double Range = 0;        // full scale, V
    double GainAccuracy = 0; // %
    double GainDrift = 0;    // ppm/K
    double OffsetDrift = 0;  // uV/K
    double Reference = 0;    // V
    double Reproducibility = 0;
    double CmcAbsolute = 0;
    double CmcRelative = 0;
    double PointRepeatability = 0;
    double ZeroRepeatability = 0;
    double ShortRepeatability = 0;
};

// The expanded uncertainty of a DC-voltage point of an ISO 17025 calibration, by hand after the
// GUM from the stated accuracies: the device's, the calibrator's ("Fluke5520A" of the station:
// 5 uV + 10 ppm up to 3.3 V, 20 uV + 10 ppm up to 33 V, 150 uV + 15 ppm up to 330 V, quoted at
// 99 %, k = 2.5758), the test board's (thermoelectric voltages of the short 4.1 uV and of the
// connection 14.6 uV, 0.3 uV/K short drift over the laboratory's 3 K), the device's drifts over
// 1 K, and the laboratory's reproducibility and CMC (absolute + relative x |reference|). The
// type-A terms have hundreds of thousands of degrees of freedom at most points, and where they
// weigh at all thousands of samples: the effective degrees of freedom are beyond 10^9 and k = 2.
double E2EHandUncertainty(const TE2EHandPoint& APoint)
{
    const double rect = std::sqrt(3.0);
    const double tri = std::sqrt(6.0);
    constexpr double k99 = 2.5758293035489;
    const double resolution = APoint.Range * 2.2 / std::pow(2.0, 24) / 2 / rect;
    const double shortThermo = 4.1e-6;
    const double connectionThermo = 1.46e-5;
    const double gainAccuracy = APoint.GainAccuracy / 100;
    const auto calibratorAt = [](double AValue) {
        const double v = std::fabs(AValue);
        if (v <= 3.3)
            return (5e-6 + 1e-5 * v) / k99;
        if (v <= 33)
            return (2e-5 + 1e-5 * v) / k99;
        return (1.5e-4 + 1.5e-5 * v) / k99;
    };
    const double offsetTerms[] = {
        APoint.ZeroRepeatability,                         // repeatability of the zero measurement
        APoint.ShortRepeatability,                        // repeatability of the short measurement
        shortThermo / rect,                               // thermoelectric voltage of the short
        connectionThermo / rect,                          // thermoelectric voltage of the connection
        0.3e-6 * 3 / rect,                                // drift of the short over 3 K
        APoint.GainDrift * 1e-6 * 1 * connectionThermo / tri, // gain drift of the device over 1 K
        APoint.OffsetDrift * 1e-6 * 1 / tri,              // offset drift of the device over 1 K
        gainAccuracy * shortThermo / rect,                // gain error on the zero measurement
        gainAccuracy * connectionThermo / rect,           // gain error on the short measurement
        resolution,                                       // resolution, zero measurement
        resolution,                                       // resolution, short measurement
        calibratorAt(0),                                  // the calibrator at 0 V
    };
    double offsetSquares = 0;
    for (double term : offsetTerms)
        offsetSquares += term * term;
    const double calibrator = calibratorAt(APoint.Reference);
    const double combined =
        std::sqrt(APoint.PointRepeatability * APoint.PointRepeatability + calibrator * calibrator + offsetSquares
                  + APoint.Reproducibility * APoint.Reproducibility + resolution * resolution);
    return std::max(2 * combined, APoint.CmcAbsolute + APoint.CmcRelative * std::fabs(APoint.Reference));
}

// The single box: 0.05 % gain accuracy, 40 ppm/K gain drift, 10 uV/V of range + 5 uV per kelvin
// offset drift. Its readings scatter by no more than rounding, so the type-A terms vanish.
double E2EHandUncertainty(double ARange, double AReference, double AReproducibility, double ACmcAbsolute,
                          double ACmcRelative)
{
    TE2EHandPoint point;
    point.Range = ARange;
    point.GainAccuracy = 0.05;
    point.GainDrift = 40;
    point.OffsetDrift = ARange * 10 + 5;
    point.Reference = AReference;
    point.Reproducibility = AReproducibility;
    point.CmcAbsolute = ACmcAbsolute;
    point.CmcRelative = ACmcRelative;
    return E2EHandUncertainty(point);
}

// One ISO 17025 DC test of a result file: its channel, range, sample rate, verdict and (reference,
// uncertainty) points with each point's repeatability.
struct TE2EIsoTest {
    int Channel = 0;
    QString Range;
    int SampleRate = 0;
    bool Pass = false;
    bool HasOffsetCompensation = false;
    std::vector<std::pair<double, double>> Points;
    std::vector<double> Repeatabilities;
};

std::vector<TE2EIsoTest> E2EIsoTests(const QString& AXml)
{
    std::vector<TE2EIsoTest> tests;
    static const QRegularExpression channelBlock(QStringLiteral(R"re(<Channel Index="(\d+)">(.*?)</Channel>)re"),
                                                 QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression block(
        QStringLiteral(R"re(<ISO17025AIDCTest Range="([^"]+)" Samplerate="(\d+)"[^>]*>(.*?)</ISO17025AIDCTest>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression point(
        QStringLiteral(R"re(<SingleMeasurement>\s*<Reference>([^<]+)</Reference>\s*<Uncertainty>([^<]+)</Uncertainty>)re"
                       R"re(.*?<TypeAUncertainty>([^<]+)</TypeAUncertainty>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto c = channelBlock.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch channel = c.next();
        for (auto it = block.globalMatch(channel.captured(2)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            TE2EIsoTest test;
            test.Channel = channel.captured(1).toInt();
            test.Range = match.captured(1);
            test.SampleRate = match.captured(2).toInt();
            const QString body = match.captured(3);
            test.Pass = body.section(QStringLiteral("<Pass>"), 1, 1).startsWith(QStringLiteral("True"));
            test.HasOffsetCompensation = body.contains(QStringLiteral("<OffsetCompensation>"));
            for (auto p = point.globalMatch(body); p.hasNext();) {
                const QRegularExpressionMatch m = p.next();
                test.Points.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
                test.Repeatabilities.push_back(m.captured(3).toDouble());
            }
            tests.push_back(test);
        }
    }
    return tests;
}

class E2EISO17025Road : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                     R"({"email":"ada@lab.test","display_name":"Ada Byron",)"
                     R"("permissions":["view-serials","update-serials","create-serial-calibrations",)"
                     R"("view-iso-calibrations","create-iso-calibrations","update-iso-calibrations","delete-iso-calibrations"],)"
                     R"("roles":["calibration-technician"]})");
        // An open ISO 17025 task (type 1) for the box, after a closed one (status 6).
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/iso-calibrations"), 200,
                     R"({"data":[{"id":40,"serial_id":11,"document_number":"ISO-0040",)"
                     R"("status":{"status_id":6,"status_slug":"closed"},"calibration_type":{"id":1,"name":"ISO 17025"}},)"
                     R"({"id":41,"serial_id":11,"document_number":"ISO-0041",)"
                     R"("status":{"status_id":7,"status_slug":"in-progress"},"calibration_type":{"id":1,"name":"ISO 17025"},)"
                     R"("order_sale_item":{"order":{"partner_id":5,"end_customer_id":5}},"media":[]}]})");
        // The task's customer is both the applicant and the owner of the box.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/partners"), 200,
                     R"({"data":[{"id":5,"long_name":"Laboratorij d.o.o.","addresses":[{"id":1,"primary":true,)"
                     R"("address1":"Main St 1","post":"1000","city":"Ljubljana","country":{"id":"SI","short_name":"Slovenia"}}]}]})");
        FLogin.Change([](testsupport::TScriptedLogin& AScript) { AScript.BrowserSignsIn = true; });
    }
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EOperatorRoad::ApplyLaboratorySettings(AForm);
        // Internal mode holds for this computer and location.
        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        AForm.CalOptions().SetInternalModeEnabled(true);
        // The laboratory's environment (23 C, 45 %) from the station's environment server.
        AForm.CalOptions().SetEnvironmentServerEnabled(true);
        AForm.CalOptions().SetEnvironmentServerHost(QStringLiteral("127.0.0.1"));
        AForm.CalOptions().SetEnvironmentServerPort(Station().EnvironmentServer().Port());
        // The laboratory's calibration engineer, whose certificates go to the ERP.
        core::TCalUsersList& users = AForm.CalOptions().CalUsers();
        users.SetSelectedCalUser(
            users.CreateUser(QStringLiteral("Ada Byron"), QString(), QStringLiteral("ada@lab.test"), QString(), true));
    }
    // The operator switches ISO 17025 calibration on in the settings with its access code, then
    // starts "ISO17025 calibration" from the check button's menu, signs in again through the
    // log-in link dialog and waits for the device list after the run.
    using TDialogAction = std::function<void(app::TProcedureInitForm& ADialog)>;
    void RunIsoCalibration(app::TMainForm& AForm, const TDialogAction& AOnDialog = nullptr, int AMaxSeconds = 300)
    {
        int codePrompts = 0;
        QTimer codeTimer;
        codeTimer.setInterval(10);
        QObject::connect(&codeTimer, &QTimer::timeout, [&] {
            auto* prompt = dynamic_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (prompt == nullptr || !prompt->isVisible())
                return;
            ++codePrompts;
            // An access code is typed unseen.
            EXPECT_EQ(prompt->textEchoMode(), QLineEdit::Password);
            prompt->setTextValue(QStringLiteral("pilowtre")); // the delivered code
            prompt->accept();
        });
        codeTimer.start();
        AForm.SetMenuModalRunner([](QDialog& ADialog) {
            auto* settings = dynamic_cast<app::TSettingsForm*>(&ADialog);
            if (settings == nullptr)
                return int(QDialog::Rejected);
            EXPECT_FALSE(app::SettingsRowChecked(settings->CheckISO));
            settings->CheckISO->DefaultButton()->Toggle();
            settings->CheckISO->OnButtonClick(settings->CheckISO, settings->CheckISO->DefaultButton());
            EXPECT_TRUE(app::SettingsRowChecked(settings->CheckISO));
            settings->ButtonOKClick();
            return settings->result();
        });
        QAction* settingsItem = AForm.MenuItem(QStringLiteral("Settings..."));
        ASSERT_NE(settingsItem, nullptr);
        EXPECT_EQ(AForm.ButtonCheck()->menu(), nullptr) << "no ISO 17025 choice before the switch";
        settingsItem->trigger();
        codeTimer.stop();
        EXPECT_EQ(codePrompts, 1);
        ASSERT_TRUE(AForm.CalOptions().ISO17025CalibrationEnabled());
        QToolButton* check = AForm.ButtonCheck();
        ASSERT_NE(check, nullptr);
        ASSERT_NE(check->menu(), nullptr) << "with ISO 17025 calibration the check button has its menu";
        QAction* iso = nullptr;
        for (QAction* action : check->menu()->actions())
            if (action->text() == QStringLiteral("ISO17025 calibration"))
                iso = action;
        ASSERT_NE(iso, nullptr);
        // The operator copies the log-in link to open it in a browser by hand.
        QTimer linkTimer;
        linkTimer.setInterval(10);
        QObject::connect(&linkTimer, &QTimer::timeout, [&] {
            auto* form = dynamic_cast<erp::TERPOnLoginAuthorizeLinkForm*>(QApplication::activeModalWidget());
            if (form == nullptr || !form->isVisible())
                return;
            ++FLinkDialogs;
            form->CopyLinkButton()->click();
        });
        linkTimer.start();
        AForm.OnShowProcedureDialog = [AOnDialog](app::TProcedureInitForm& ADialog) {
            if (AOnDialog)
                AOnDialog(ADialog);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(nullptr, AMaxSeconds);
        iso->trigger();
        EXPECT_EQ(watcher.Previews(), 1);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }
    // The re-log-in of an ISO 17025 calibration happened once, through the browser.
    void ExpectSignedInAgain()
    {
        EXPECT_EQ(FLinkDialogs, 1);
        EXPECT_EQ(FLogin.Snapshot().Exchanges, 1) << "the operator signed in again through the browser";
        const QStringList dialogs = Dialogs();
        EXPECT_TRUE(dialogs.contains(QStringLiteral("Re-authentication is required to continue.")))
            << dialogs.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(dialogs.contains(QStringLiteral("Authentication is required to continue.")));
    }
    // A run from the main window's buttons (0 adjustment, 1 check) with the procedure dialog shaped
    // by AOnDialog.
    void StartWith(app::TMainForm& AForm, std::uint8_t AType, const TDialogAction& AOnDialog, int AMaxSeconds = 300)
    {
        AForm.OnShowProcedureDialog = [AOnDialog](app::TProcedureInitForm& ADialog) {
            if (AOnDialog)
                AOnDialog(ADialog);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(nullptr, AMaxSeconds);
        AForm.ButtonStartProcedureClick(AType);
        EXPECT_EQ(watcher.Previews(), 1);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }
    // The repeatability (standard deviation of the mean) of the short measurement of input
    // AChannelName at ASampleRate, as the procedure log recorded the reading of the step after the
    // AShortStep - 1 points of an ISO 17025 DC test; NaN when the log holds none.
    double LoggedShortRepeatability(const QString& AChannelName, int ASampleRate, int AShortStep) const
    {
        const QString shortStep = QStringLiteral("BeforePrepareCurrentTest: Test=ISO17025AIDCTest Step=%1").arg(AShortStep);
        const QString reading = QStringLiteral("GetMeanValueAndTypeAUncert: ChannelName=%1 ChannelSR=%2 ")
                                    .arg(AChannelName)
                                    .arg(ASampleRate);
        static const QRegularExpression uncertainty(QStringLiteral(R"re( Uncertainty=([0-9.eE+-]+))re"));
        double found = std::nan("");
        for (const QString& log : Files(QStringLiteral("Logs"), QStringLiteral("Procedure_*.log"))) {
            bool inShort = false;
            for (const QString& line : QString::fromUtf8(FileBytes(log)).split(QLatin1Char('\n'))) {
                if (line.contains(QLatin1String("BeforePrepareCurrentTest:")))
                    inShort = line.contains(shortStep);
                else if (inShort && line.contains(reading))
                    if (const QRegularExpressionMatch m = uncertainty.match(line); m.hasMatch())
                        found = m.captured(1).toDouble();
            }
        }
        return found;
    }
    int FLinkDialogs = 0;
};

TEST_F(E2EISO17025Road, TheIsoCheckSignsInAgainMeasuresTheDcPointsAndWritesTheCertificate)
{
    RunProgram([&](app::TMainForm& AForm) {
        // The box is adjusted first (its inputs' hidden errors undone), then calibrated.
        Start(AForm, 0);
        RunIsoCalibration(AForm);
    });
    ExpectSignedInAgain();
    const QStringList dialogs = Dialogs();

    // The result file: every input on every range and sample rate of the plan, each test with its
    // -, 0 and + points and the offset compensation from the short, all passed after the adjustment.
    const QStringList results = Files(QStringLiteral("Database/MARO-43-A"), QStringLiteral("ReportISO17025_*.xml"));
    ASSERT_EQ(results.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    const std::vector<TE2EIsoTest> tests = E2EIsoTests(QString::fromUtf8(FileBytes(results[0])));
    ASSERT_EQ(tests.size(), 8u * 8u) << "8 inputs x (10 V at five rates, 1, 0.1 and 0.01 V at 10 kS/s)";
    int checked = 0;
    for (const TE2EIsoTest& test : tests) {
        EXPECT_TRUE(test.Pass) << test.Range.toStdString() << " " << test.SampleRate;
        EXPECT_TRUE(test.HasOffsetCompensation);
        ASSERT_EQ(test.Points.size(), 3u);
        // The 0 V point states the laboratory's CMC for 0 V (its budget, 7.296 uV, is below it).
        EXPECT_DOUBLE_EQ(test.Points[1].first, 0.0);
        EXPECT_NEAR(test.Points[1].second, 7.3e-6, 1e-15);
        struct TCase {
            const char* Range;
            double Reference, Reproducibility, CmcAbsolute, CmcRelative;
        };
        // reproducibility bands (5, 10] V: 26 uV and up to 1 V: 4.2 uV; CMC rows (5, 10] V and [0, 2] V
        for (const TCase& c : {TCase{"10V", 9.8, 2.6e-5, 5.2e-5, 1.7e-6}, TCase{"1V", 0.98, 4.2e-6, 1.4e-5, 4.5e-6},
                               TCase{"0.01V", 0.0098, 4.2e-6, 1.4e-5, 4.5e-6}}) {
            if (test.Range != QLatin1String(c.Range))
                continue;
            const double range = test.Range.chopped(1).toDouble();
            const double expected = E2EHandUncertainty(range, c.Reference, c.Reproducibility, c.CmcAbsolute, c.CmcRelative);
            for (const auto& [reference, uncertainty] : {test.Points[0], test.Points[2]}) {
                EXPECT_NEAR(std::fabs(reference), c.Reference, 1e-12);
                EXPECT_NEAR(uncertainty, expected, expected * 1e-9) << c.Range << " at " << reference;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 8 * (5 + 1 + 1));

    // The certificate, as a reader of the PDF sees it, and the same file on the ERP.
    const QStringList pdfs = Files(QStringLiteral("Database/ReportsISO17025/D00000C45B00"), QStringLiteral("*.pdf"));
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_EQ(QFileInfo(pdfs[0]).fileName(), QStringLiteral("D00000C45B00-0041.pdf")) << "named after the ERP task";
    EXPECT_EQ(ReceivedFiles().value(QStringLiteral("D00000C45B00-0041.pdf")), Sha256(FileBytes(pdfs[0])));
    const QString text = testsupport::PdfTextPages(pdfs[0]).join(QLatin1Char('\f'));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is needed";
    const QString flat = text.simplified();
    for (const char* expected : {"CALIBRATION CERTIFICATE", "Certificate number: D00000C45B00-0041",
                                 "Applicant Laboratorij d.o.o. Main St 1 1000 Ljubljana Slovenia (SI)",
                                 "Serial number D00000C45B00", "Temperature: 23 °C", "Ada Byron",
                                 "FLUKE 5520A Calibrator 9100123"})
        EXPECT_TRUE(flat.contains(QString::fromUtf8(expected))) << expected;
    // Every input's rows: the 9.8 V points with 0.00014 V (the hand budget 1.370e-4 V to two
    // digits), the 0 V points with the CMC's 7.3 uV.
    for (int channel = 1; channel <= 8; ++channel)
        EXPECT_TRUE(flat.contains(QStringLiteral("Channel %1 ").arg(channel))) << channel;
    EXPECT_EQ(flat.count(QStringLiteral("10V 2000 -9.80000 -9.80000 0.00000 0.00014")), 8) << flat.left(4000).toStdString();
    EXPECT_EQ(flat.count(QStringLiteral("10V 2000 9.80000 9.80000 0.00000 0.00014")), 8);
    EXPECT_EQ(flat.count(QStringLiteral("10V 2000 0.0000000 0.0000000 0.0000000 0.0000073")), 8);
}

} // namespace
} // namespace velmora::e2etests

namespace velmora::e2etests {
namespace {

class E2EISO17025NetworkRoad : public E2EISO17025Road {
protected:
    void SetUp() override
    {
        E2EISO17025Road::SetUp();
        if (HasFatalFailure())
            return;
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
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EISO17025Road::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetHighSampleRateCalibrationEnabled(false);
    }
    void SelectNetworkDevice(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".*OrbenVOV \\(VOV0001023\\).*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
    }
};

// The laboratory calibrates the system's first LV module: the operator leaves the second one
// unticked in the procedure dialog of the adjustment and of the ISO 17025 calibration.
void E2ECalibrateFirstLvOnly(app::TProcedureInitForm& ADialog)
{
    QListWidget* modules = ADialog.ModulesList();
    std::vector<QListWidgetItem*> lv;
    for (int i = 0; i < modules->count(); ++i)
        if (modules->item(i)->text().endsWith(QStringLiteral("[LV]")))
            lv.push_back(modules->item(i));
    ASSERT_EQ(lv.size(), 2u);
    lv[1]->setCheckState(Qt::Unchecked);
}

TEST_F(E2EISO17025NetworkRoad, AnLvModuleIsAdjustedThenCalibratedOnEveryRangeAndItsCertificateGoesToTheErp)
{
    // The system's certificate asks for every module's calibration of today: the operator, who
    // calibrates one module on purpose, goes on without the second one.
    const QString missing = QStringLiteral("No valid calibration found for modules:\r\nLV3500102\r\n");
    FPlatform.OnShow = [this, missing]() {
        FPlatform.Answer =
            FPlatform.Messages().value(FPlatform.Messages().size() - 1).endsWith(missing) ? core::mrIgnore : core::mrOk;
    };
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        StartWith(AForm, 0, E2ECalibrateFirstLvOnly);
        ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
        RunIsoCalibration(AForm, E2ECalibrateFirstLvOnly);
    });
    FPlatform.OnShow = nullptr;
    ExpectSignedInAgain();
    const QStringList dialogs = Dialogs();
    EXPECT_EQ(dialogs.filter(missing).size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    for (const QString& dialog : dialogs)
        EXPECT_FALSE(dialog.startsWith(QStringLiteral("At least one unit:"))) << dialog.toStdString();

    // The module's result file: 11 ranges at 1 MS/s and 100 kS/s, each with its -, 0 and + points
    // and the offset compensation from the internal short; the second module was not calibrated.
    EXPECT_TRUE(Files(QStringLiteral("Database/LV/LV3500102"), QStringLiteral("ReportISO17025_*.xml")).isEmpty());
    const QStringList results = Files(QStringLiteral("Database/LV/LV3500101"), QStringLiteral("ReportISO17025_*.xml"));
    ASSERT_EQ(results.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    const std::vector<TE2EIsoTest> tests = E2EIsoTests(QString::fromUtf8(FileBytes(results[0])));
    ASSERT_EQ(tests.size(), 11u * 2u);
    int checked = 0;
    for (const TE2EIsoTest& test : tests) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(test.Range).arg(test.SampleRate).toStdString());
        EXPECT_TRUE(test.Pass);
        EXPECT_TRUE(test.HasOffsetCompensation);
        ASSERT_EQ(test.Points.size(), 3u);
        EXPECT_DOUBLE_EQ(test.Points[1].first, 0.0);
        EXPECT_GE(test.Points[1].second, 7.3e-6) << "never below the CMC for 0 V";
        if (test.Range != QLatin1String("10V"))
            continue;
        // The 10 V range by hand: 0.03 % gain accuracy, 30 ppm/K gain drift, 250 + 2 x 10 uV/K
        // offset drift; the 9.8 V points in the reproducibility band (5, 10] V (26 uV) and the CMC
        // row (5, 10] V. The inputs' noise is tiny beside the offset drift (0.15 uV against
        // 110 uV): the short's repeatability is taken as the zero's.
        for (const std::size_t i : {std::size_t(0), std::size_t(2)}) {
            TE2EHandPoint point;
            point.Range = 10;
            point.GainAccuracy = 0.03;
            point.GainDrift = 30;
            point.OffsetDrift = 250 + 2 * 10;
            point.Reference = 9.8;
            point.Reproducibility = 2.6e-5;
            point.CmcAbsolute = 5.2e-5;
            point.CmcRelative = 1.7e-6;
            point.PointRepeatability = test.Repeatabilities[i];
            point.ZeroRepeatability = test.Repeatabilities[1];
            point.ShortRepeatability = test.Repeatabilities[1];
            const double expected = E2EHandUncertainty(point);
            EXPECT_NEAR(std::fabs(test.Points[i].first), 9.8, 1e-12);
            EXPECT_NEAR(test.Points[i].second, expected, expected * 1e-7) << test.Points[i].first;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 2);

    // The certificate, filed under the module's motherboard and named after the system and the
    // ERP task, and the result file on the ERP byte for byte.
    const QStringList pdfs = Files(QStringLiteral("Database/ReportsISO17025"), QStringLiteral("*.pdf"));
    ASSERT_EQ(pdfs.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(QFileInfo(pdfs[0]).fileName(), QStringLiteral("SYS0001023-0041.pdf"));
    const QMap<QString, QByteArray> received = ReceivedFiles();
    EXPECT_EQ(received.value(QStringLiteral("SYS0001023-0041.pdf")), Sha256(FileBytes(pdfs[0])));
    EXPECT_EQ(received.value(QFileInfo(results[0]).fileName()), Sha256(FileBytes(results[0])));
    const QString text = testsupport::PdfTextPages(pdfs[0]).join(QLatin1Char('\f'));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is needed";
    const QString flat = text.simplified();
    for (const char* expected :
         {"CALIBRATION CERTIFICATE", "Certificate number: SYS0001023-0041", "Serial number LV3500101",
          "System SN SYS0001023", "Motherboard number VOV0001023", "Ada Byron", "FLUKE 5520A Calibrator 9100123",
          "Range SR [Hz] Reference [V] Measured [V] Error [V] Uncert. [V]"})
        EXPECT_TRUE(flat.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(flat.contains(QStringLiteral("LV3500102")));
}

class E2EISO17025EthercatRoad : public E2EISO17025Road {
protected:
    void SetUp() override
    {
        E2EISO17025Road::SetUp();
        if (HasFatalFailure())
            return;
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true},)"
                     R"({"id":21,"serial_number":"650000104","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/21"), 200, R"({"id":21})");
    }
    void SelectTavrenModule(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".* - TAVRENi-8xLV \\(650000104\\)")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
    }
};

TEST_F(E2EISO17025EthercatRoad, TheVoltageModuleIsAdjustedThenCalibratedOnEveryInputAndItsCertificateGoesToTheErp)
{
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(SelectTavrenModule(AForm));
        StartWith(AForm, 0, nullptr);
        ASSERT_NO_FATAL_FAILURE(SelectTavrenModule(AForm));
        RunIsoCalibration(AForm);
        // Later the same laboratory, ISO 17025 calibration still on in its settings, runs a plain
        // "Calibration check" of the inputs: the module's own check plan and plain result files.
        ASSERT_NO_FATAL_FAILURE(SelectTavrenModule(AForm));
        StartWith(AForm, 1, [](app::TProcedureInitForm& ADialog) {
            for (int i = 0; i < ADialog.TestGroupList()->count(); ++i)
                if (ADialog.TestGroupList()->item(i)->text() != QLatin1String("Analog IN"))
                    ADialog.TestGroupList()->item(i)->setCheckState(Qt::Unchecked);
        });
        EXPECT_TRUE(AForm.CalOptions().ISO17025CalibrationEnabled());
    });
    ExpectSignedInAgain();
    const QStringList dialogs = Dialogs();
    for (const QString& dialog : dialogs)
        EXPECT_FALSE(dialog.startsWith(QStringLiteral("At least one unit:"))) << dialog.toStdString();

    // Every input at 100, 5000, 10000 and 20000 S/s on its 100 V range, each with its -98, 0 and
    // +98 V points and the offset compensation from the shorted inputs.
    const QStringList results =
        Files(QStringLiteral("Database/TAVRENi-8xLV/650000104"), QStringLiteral("ReportISO17025_*.xml"));
    ASSERT_EQ(results.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    const std::vector<TE2EIsoTest> tests = E2EIsoTests(QString::fromUtf8(FileBytes(results[0])));
    ASSERT_EQ(tests.size(), 8u * 4u);
    int checked = 0;
    for (const TE2EIsoTest& test : tests) {
        SCOPED_TRACE(QStringLiteral("input %1 at %2").arg(test.Channel).arg(test.SampleRate).toStdString());
        EXPECT_TRUE(test.Pass);
        EXPECT_TRUE(test.HasOffsetCompensation);
        ASSERT_EQ(test.Range, QStringLiteral("100V"));
        ASSERT_EQ(test.Points.size(), 3u);
        EXPECT_DOUBLE_EQ(test.Points[1].first, 0.0);
        if (test.SampleRate != 20000)
            continue;
        // The 98 V points at 20 kS/s by hand: 0.03 % gain accuracy, 20 ppm/K gain drift, 10 uV/K
        // offset drift; reproducibility band (50, 100] V (230 uV) and CMC row (50, 100] V. The
        // inputs' noise weighs here (14 uV of 670 uV): the point's and the zero's repeatability
        // from the result file, the short's from the procedure log; 8000 samples each.
        const double shortRepeatability =
            LoggedShortRepeatability(QStringLiteral("650000104/AI %1").arg(test.Channel), 20000, 3);
        ASSERT_FALSE(std::isnan(shortRepeatability));
        for (const std::size_t i : {std::size_t(0), std::size_t(2)}) {
            TE2EHandPoint point;
            point.Range = 100;
            point.GainAccuracy = 0.03;
            point.GainDrift = 20;
            point.OffsetDrift = 10;
            point.Reference = 98;
            point.Reproducibility = 2.3e-4;
            point.CmcAbsolute = 5.1e-4;
            point.CmcRelative = 3.0e-6;
            point.PointRepeatability = test.Repeatabilities[i];
            point.ZeroRepeatability = test.Repeatabilities[1];
            point.ShortRepeatability = shortRepeatability;
            const double expected = E2EHandUncertainty(point);
            EXPECT_NEAR(std::fabs(test.Points[i].first), 98, 1e-12);
            // The logged repeatability has six digits.
            EXPECT_NEAR(test.Points[i].second, expected, expected * 1e-6) << test.Points[i].first;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 8);

    // The plain check: its result file holds the check plan's AI tests of every input and no ISO
    // 17025 test, and its certificate is a plain one.
    const QStringList plain = Files(QStringLiteral("Database/TAVRENi-8xLV/650000104"), QStringLiteral("Report_*.xml"));
    ASSERT_EQ(plain.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    const QString plainXml = QString::fromUtf8(FileBytes(plain[0]));
    EXPECT_TRUE(E2EIsoTests(plainXml).empty());
    EXPECT_FALSE(plainXml.contains(QStringLiteral("ISO17025")));
    EXPECT_EQ(plainXml.count(QStringLiteral("<AITest ")), 8 * 4);
    EXPECT_EQ(Files(QStringLiteral("Database/Reports/650000104"), QStringLiteral("*.pdf")).size(), 1);

    // The certificate and the result file on the ERP byte for byte.
    const QStringList pdfs = Files(QStringLiteral("Database/ReportsISO17025/650000104"), QStringLiteral("*.pdf"));
    ASSERT_EQ(pdfs.size(), 1) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(QFileInfo(pdfs[0]).fileName(), QStringLiteral("650000104-0041.pdf"));
    const QMap<QString, QByteArray> received = ReceivedFiles();
    EXPECT_EQ(received.value(QStringLiteral("650000104-0041.pdf")), Sha256(FileBytes(pdfs[0])));
    EXPECT_EQ(received.value(QFileInfo(results[0]).fileName()), Sha256(FileBytes(results[0])));
    const QString text = testsupport::PdfTextPages(pdfs[0]).join(QLatin1Char('\f'));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is needed";
    const QString flat = text.simplified();
    for (const char* expected : {"CALIBRATION CERTIFICATE", "Certificate number: 650000104-0041",
                                 "Serial number 650000104", "Ada Byron", "FLUKE 5520A Calibrator 9100123",
                                 "Range SR [Hz] Reference [V] Measured [V] Error [V] Uncert. [V]"})
        EXPECT_TRUE(flat.contains(QString::fromUtf8(expected))) << expected;
}

} // namespace
} // namespace velmora::e2etests
