// The ISO 17025 calibration of the station's single box from the main window: the check button's
// "ISO17025 calibration" asks the operator to sign in again (the browser log-in through the log-in
// link dialog), the ERP grants the ISO calibration permissions and holds an open ISO 17025
// calibration task for the box; the run measures the DC points with their zero and short
// measurements, works out each point's uncertainty budget and writes the ISO 17025 certificate.
#include "e2e/E2EOperatorRoad.h"

#include "app/settings/SettingsRows.h"
#include "app/settings/SettingsUnit.h"
#include "erp/ui/ERPOnLoginAuthorizeLinkForm.h"
#include "support/ExternalTools.h"

#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <cmath>

namespace velmora::e2etests {
namespace {

// The expanded uncertainty of a DC-voltage point of the box's ISO 17025 calibration, by hand after
// the GUM from the stated accuracies: the box's (24-bit converter over 2.2 times the range, 0.05 %
// gain accuracy, 40 ppm/K gain drift, 10 uV/V of range + 5 uV per kelvin offset drift), the
// calibrator's ("Fluke5520A" of the station: 5 uV + 10 ppm up to 3.3 V, 20 uV + 10 ppm up to 33 V,
// quoted at 99 %, k = 2.5758), the test board's (thermoelectric voltages of the short 4.1 uV and of
// the connection 14.6 uV, 0.3 uV/K short drift over the laboratory's 3 K) and the laboratory's
// reproducibility (AReproducibility) and CMC (ACmcAbsolute + ACmcRelative x |reference|). The
// station's readings scatter by no more than rounding, so the type-A terms vanish, the degrees of
// freedom are infinite and k = 2.
double E2EHandUncertainty(double ARange, double AReference, double AReproducibility, double ACmcAbsolute,
                          double ACmcRelative)
{
    const double rect = std::sqrt(3.0);
    const double tri = std::sqrt(6.0);
    constexpr double k99 = 2.5758293035489;
    const double resolution = ARange * 2.2 / std::pow(2.0, 24) / 2 / rect;
    const double shortThermo = 4.1e-6;
    const double connectionThermo = 1.46e-5;
    const double gainAccuracy = 0.05 / 100;
    const auto calibratorAt = [](double AValue) {
        return ((std::fabs(AValue) <= 3.3 ? 5e-6 : 2e-5) + 1e-5 * std::fabs(AValue)) / k99;
    };
    const double offsetTerms[] = {
        shortThermo / rect,                              // thermoelectric voltage of the short
        connectionThermo / rect,                         // thermoelectric voltage of the connection
        0.3e-6 * 3 / rect,                               // drift of the short over 3 K
        40e-6 * 1 * connectionThermo / tri,              // gain drift of the box over 1 K
        (ARange * 10 + 5) * 1e-6 * 1 / tri,              // offset drift of the box over 1 K
        gainAccuracy * shortThermo / rect,               // gain error on the zero measurement
        gainAccuracy * connectionThermo / rect,          // gain error on the short measurement
        resolution,                                      // resolution, zero measurement
        resolution,                                      // resolution, short measurement
        calibratorAt(0),                                 // the calibrator at 0 V
    };
    double offsetSquares = 0;
    for (double term : offsetTerms)
        offsetSquares += term * term;
    const double calibrator = calibratorAt(AReference);
    const double combined = std::sqrt(calibrator * calibrator + offsetSquares + AReproducibility * AReproducibility +
                                      resolution * resolution);
    return std::max(2 * combined, ACmcAbsolute + ACmcRelative * std::fabs(AReference));
}

// One ISO 17025 DC test of a result file: its range, sample rate, verdict and (reference,
// uncertainty) points.
struct TE2EIsoTest {
    QString Range;
    int SampleRate = 0;
    bool Pass = false;
    bool HasOffsetCompensation = false;
    std::vector<std::pair<double, double>> Points;
};

std::vector<TE2EIsoTest> E2EIsoTests(const QString& AXml)
{
    std::vector<TE2EIsoTest> tests;
    static const QRegularExpression block(
        QStringLiteral(R"re(<ISO17025AIDCTest Range="([^"]+)" Samplerate="(\d+)"[^>]*>(.*?)</ISO17025AIDCTest>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression point(
        QStringLiteral(R"re(<SingleMeasurement>\s*<Reference>([^<]+)</Reference>\s*<Uncertainty>([^<]+)</Uncertainty>)re"));
    for (auto it = block.globalMatch(AXml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        TE2EIsoTest test;
        test.Range = match.captured(1);
        test.SampleRate = match.captured(2).toInt();
        const QString body = match.captured(3);
        test.Pass = body.section(QStringLiteral("<Pass>"), 1, 1).startsWith(QStringLiteral("True"));
        test.HasOffsetCompensation = body.contains(QStringLiteral("<OffsetCompensation>"));
        for (auto p = point.globalMatch(body); p.hasNext();) {
            const QRegularExpressionMatch m = p.next();
            test.Points.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
        }
        tests.push_back(test);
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
};

TEST_F(E2EISO17025Road, TheIsoCheckSignsInAgainMeasuresTheDcPointsAndWritesTheCertificate)
{
    int linkDialogs = 0;
    RunProgram([&](app::TMainForm& AForm) {
        // The box is adjusted first (its inputs' hidden errors undone), then calibrated.
        Start(AForm, 0);
        // The operator switches ISO 17025 calibration on in the settings, with its access code.
        int codePrompts = 0;
        QTimer codeTimer;
        codeTimer.setInterval(10);
        QObject::connect(&codeTimer, &QTimer::timeout, [&] {
            auto* prompt = dynamic_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (prompt == nullptr || !prompt->isVisible())
                return;
            ++codePrompts;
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
            ++linkDialogs;
            form->CopyLinkButton()->click();
        });
        linkTimer.start();
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(nullptr, 300);
        iso->trigger();
        EXPECT_EQ(watcher.Previews(), 1);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    });
    EXPECT_EQ(linkDialogs, 1);
    EXPECT_EQ(FLogin.Snapshot().Exchanges, 1) << "the operator signed in again through the browser";
    const QStringList dialogs = Dialogs();
    EXPECT_TRUE(dialogs.contains(QStringLiteral("Re-authentication is required to continue.")))
        << dialogs.join(QStringLiteral(" | ")).toStdString();

    EXPECT_FALSE(dialogs.contains(QStringLiteral("Authentication is required to continue.")));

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
