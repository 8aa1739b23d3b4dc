// The accuracy road: the station's calibrator table loses its DC rows above 3.3 V after the program
// made it complete. The procedure start names the missing row before the run, the operator goes on,
// the procedure log names the row at the look-up, and the certificates mark those uncertainties
// "n/a" while every other point keeps its number. And a first start's instruments are due a year
// later, so the procedure dialog warns of no expired calibration.
#include "e2e/E2EOperatorRoad.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "core/MessageDialogUnit.h"
#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "support/ExternalTools.h"

#include <QDirIterator>

#include <algorithm>

namespace velmora::e2etests {
namespace {

class E2EAccuracyRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The program completed the table when its services started; the drivers read it when
        // they connect, once the program runs.
        instruments::TSignalGeneratorUncertainties table;
        table.LoadSettings(FDir.filePath(QStringLiteral("Templates/ExtDeviceUncertainties/Fluke5520A.xml")));
        auto& rows = table.DCVoltageUncert();
        const auto before = rows.size();
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& ARow) { return ARow->MaxRange > 3.3; }),
                   rows.end());
        ASSERT_EQ(rows.size() + 3, before) << "the completed table has the 33, 330 and 1020 V rows";
        table.SaveSettings(QStringLiteral("SigGenUncertainties"));
        FAllowNotAvailable = true;
        FPlatform.Answer = core::mrYes; // the operator goes on
    }
    QString ProcedureLogs() const
    {
        QString text;
        QDirIterator it(FDir.filePath(QStringLiteral("Logs")), {QStringLiteral("Procedure*")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
};

TEST_F(E2EAccuracyRoad, AMissingRowIsNamedBeforeTheRunAndInTheLogAndTheCertificateMarksItNotAvailable)
{
    RunProgram([&](app::TMainForm& AForm) {
        Start(AForm, 0);
        Start(AForm, 1);
    });
    // Before each run: the adjustment's 8 V points and the check's 9.8 V points.
    const QStringList dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 2) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(dialogs[0].contains(QStringLiteral("Fluke5520A: DC voltage 8 V\r\n"))) << dialogs[0].toStdString();
    EXPECT_TRUE(dialogs[1].contains(QStringLiteral("Fluke5520A: DC voltage 9.8 V\r\nFluke5520A: DC voltage -9.8 V\r\n")))
        << dialogs[1].toStdString();
    EXPECT_FALSE(dialogs[1].contains(QStringLiteral("AC voltage"))) << "the low-pass rows are there";

    const QString log = ProcedureLogs();
    EXPECT_TRUE(log.contains(QStringLiteral("No row in the accuracy table \"Fluke5520A\" for DC voltage 9.8 V")));
    EXPECT_TRUE(log.contains(QStringLiteral("No row in the accuracy table \"Fluke5520A\" for DC voltage -9.8 V")));

    const QStringList pdfs = Files(QStringLiteral("Database/Reports"), QStringLiteral("*.pdf"));
    ASSERT_EQ(pdfs.size(), 1);
    const QString text = testsupport::PdfTextPages(pdfs[0]).join(QLatin1Char('\f'));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is needed";
    int marked = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const bool atNinePointEight = line.contains(QStringLiteral("9.800"));
        if (!line.contains(QStringLiteral("n/a"))) {
            EXPECT_FALSE(atNinePointEight && line.contains(QStringLiteral("PASS"))) << "a 9.8 V row with a number: "
                                                                                   << line.toStdString();
            continue;
        }
        ++marked;
        EXPECT_TRUE(atNinePointEight) << line.toStdString();
        // Its tolerances keep their digits (1 mV absolute: four decimals), not "0.0".
        EXPECT_TRUE(line.contains(QStringLiteral("0.0010"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("0.0059"))) << line.toStdString();
    }
    // Every input's +-9.8 V points at five sample rates.
    EXPECT_EQ(marked, 8 * 2 * 5);
}

TEST_F(E2EProgram, AFirstStartsInstrumentsAreDueAYearLaterSoTheProcedureDialogWarnsOfNoExpiry)
{
    QString warnings;
    bool shown = false;
    RunProgram([&](app::TMainForm& AForm) {
        AForm.OnShowProcedureDialog = [&](app::TProcedureInitForm& ADialog) {
            shown = true;
            warnings = ADialog.LabelWarning()->text();
            return int(QDialog::Rejected);
        };
        AForm.ButtonStartProcedureClick(1);
    });
    ASSERT_TRUE(shown);
    EXPECT_FALSE(warnings.contains(QStringLiteral("calibration has expired"))) << warnings.toStdString();
    EXPECT_FALSE(warnings.contains(QStringLiteral("calibration will expire"))) << warnings.toStdString();
}

} // namespace
} // namespace velmora::e2etests
