// The restart road: the station's single box, with the hidden errors of its serial number, is
// adjusted from the main window; the program's services stop and start again as main() makes
// them; the box still shows its adjustment date and passes a check without a new adjustment.
// Then the station folder is deleted while the program is stopped: the box is factory-fresh again
// and the same check fails on its hidden errors, which the result file names.
#include "e2e/E2EFixture.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/station/StationHiddenErrors.h"

#include <QDirIterator>
#include <QLabel>
#include <QMap>
#include <QXmlStreamReader>

#include <cmath>
#include <map>

namespace velmora::e2etests {
namespace {

// The first 10 V test of each input (by its index from 1) in a result file: what the input read
// at each reference and whether that point passed (QXmlStreamReader, the file as it is on disk).
struct TE2ERestartPoints {
    std::map<double, double> Output;
    std::map<double, bool> Pass;
};
std::map<int, TE2ERestartPoints> E2ERestartTenVoltTests(const QString& AXml)
{
    std::map<int, TE2ERestartPoints> tests;
    QXmlStreamReader xml(AXml);
    int channel = 0;
    TE2ERestartPoints* test = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.isStartElement() && xml.name() == QLatin1String("Channel")) {
            channel = a.value(QLatin1String("Index")).toInt();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("AITest")) {
            if (channel > 0 && a.value(QLatin1String("Range")) == QLatin1String("10V") && !tests.count(channel))
                test = &tests[channel];
        } else if (xml.isEndElement() && xml.name() == QLatin1String("AITest")) {
            test = nullptr;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("SingleMeasurement") && test) {
            // Its values are child elements: Reference, Output, Pass, ...
            QMap<QString, QString> values;
            while (xml.readNextStartElement())
                values.insert(xml.name().toString(), xml.readElementText());
            const double reference = values.value(QStringLiteral("Reference")).toDouble();
            test->Output[reference] = values.value(QStringLiteral("Output")).toDouble();
            test->Pass[reference] = values.value(QStringLiteral("Pass")) == QLatin1String("True");
        }
    }
    return tests;
}

class E2ERestartRoad : public E2EProgram {
protected:
    // The program stops (its services go as at the end of main()) and starts again on the same
    // program folder.
    void RestartProgram(const std::function<void()>& AWhileStopped = nullptr)
    {
        FServices.reset();
        app::ResetDeploymentValues();
        if (AWhileStopped)
            AWhileStopped();
        app::TProgramServicesOptions options;
        options.DialogPlatform = &FPlatform;
        FServices = std::make_unique<app::TProgramServices>(options);
        ASSERT_TRUE(FServices->Station().Running());
    }
    // The operator starts the procedure AType (0 adjustment, 1 check) with every group ticked.
    void Start(app::TMainForm& AForm, std::uint8_t AType)
    {
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(AType);
        EXPECT_EQ(watcher.Previews(), 1);
        // The main window finds the devices again after the runs; the operator waits for the list.
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }
    static QString CalibrationDate(app::TMainForm& AForm)
    {
        QCoreApplication::processEvents();
        const auto* label = AForm.findChild<QLabel*>(QStringLiteral("LabelCalibrationDate"));
        return label ? label->text() : QStringLiteral("(no label)");
    }
    // The check's result files ("Report_..."), oldest first.
    QStringList CheckResults() const
    {
        QStringList files;
        QDirIterator it(FDir.filePath(QStringLiteral("Database")), {QStringLiteral("Report_*.xml")}, QDir::Files,
                        QDirIterator::Subdirectories);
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
    QString BoxFile() const { return FDir.filePath(QStringLiteral("Station/Devices/D00000C45B00.memory")); }
};

TEST_F(E2ERestartRoad, TheAdjustmentLastsAcrossARestartAndDeletingTheStationFolderUndoesIt)
{
    QString adjustedOn;
    RunProgram([&](app::TMainForm& AForm) {
        EXPECT_EQ(CalibrationDate(AForm), QStringLiteral("/")) << "a factory-fresh box";
        Start(AForm, 0);
        adjustedOn = CalibrationDate(AForm);
    });
    ASSERT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    ASSERT_NE(adjustedOn, QStringLiteral("/"));
    ASSERT_TRUE(QFile::exists(BoxFile()));

    // A later start: the box shows the date its memory keeps, and a check passes without a new
    // adjustment.
    ASSERT_NO_FATAL_FAILURE(RestartProgram());
    FPlatform.Clear();
    QString shownAfterRestart;
    RunProgram([&](app::TMainForm& AForm) {
        shownAfterRestart = CalibrationDate(AForm);
        Start(AForm, 1);
    });
    EXPECT_EQ(shownAfterRestart, adjustedOn);
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    QStringList results = CheckResults();
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(FileText(results[0]).contains(QStringLiteral("<CalibrationPass>True</CalibrationPass>")));

    // The station folder deleted while the program is stopped: the box is factory-fresh, the
    // same check fails on the hidden errors of its inputs.
    ASSERT_NO_FATAL_FAILURE(RestartProgram([this]() {
        ASSERT_TRUE(QDir(FDir.filePath(QStringLiteral("Station"))).removeRecursively());
    }));
    FPlatform.Clear();
    QString shownFresh;
    RunProgram([&](app::TMainForm& AForm) {
        shownFresh = CalibrationDate(AForm);
        Start(AForm, 1);
    });
    EXPECT_EQ(shownFresh, QStringLiteral("/"));
    EXPECT_TRUE(Dialogs().join(QLatin1Char('\n')).contains(QStringLiteral("did not pass calibration")))
        << Dialogs().join(QStringLiteral(" | ")).toStdString();
    results = CheckResults();
    ASSERT_EQ(results.size(), 2);
    const QString failed = FileText(results[1]);
    EXPECT_TRUE(failed.contains(QStringLiteral("<CalibrationPass>False</CalibrationPass>")));
    // Each input fails its 10 V range at +-9.8 V by its own hidden gain error, and reads its
    // hidden offset at 0 V.
    const std::map<int, TE2ERestartPoints> tests = E2ERestartTenVoltTests(failed);
    ASSERT_EQ(tests.size(), 8u);
    for (const auto& [index, points] : tests) {
        SCOPED_TRACE(index);
        const platform::station::TStationChannelErrors hidden =
            platform::station::StationHiddenErrors(QStringLiteral("D00000C45B00"), index - 1);
        ASSERT_EQ(points.Output.size(), 3u);
        EXPECT_NEAR((points.Output.at(9.8) - points.Output.at(-9.8)) / 19.6 - 1, hidden.GainError, 2e-5);
        EXPECT_NEAR(points.Output.at(0), hidden.Offset, 5e-6);
        EXPECT_FALSE(points.Pass.at(9.8));
        EXPECT_FALSE(points.Pass.at(-9.8));
        EXPECT_TRUE(points.Pass.at(0));
    }
}

// A station that had its multimeter as the 34401A on a pseudo-terminal when the program first
// started (the settings name that port and its label's serial number).
class E2ERestartFromSerialMultimeter : public E2ERestartRoad {
protected:
    bool WantsSerialMultimeter() const override { return true; }
};

TEST_F(E2ERestartFromSerialMultimeter, SettingsNamingTheStationsSerialMultimeterFollowItsLanMultimeter)
{
    RunProgram([&](app::TMainForm&) {
        const instruments::TMultimeterProps& meter = instruments::StandardExternalDevices().MultimeterProps();
        EXPECT_EQ(meter.MultimeterType(), instruments::mtAgilent34401A);
        EXPECT_EQ(meter.ComPort(), Station().Station().MultimeterPort());
        EXPECT_EQ(meter.SerialNumber(), QStringLiteral("MY41000001"));
    });
    // A later start on today's station, whose multimeter is the 34410A on its loopback address.
    ASSERT_NO_FATAL_FAILURE(RestartProgram());
    ASSERT_EQ(Station().Station().Multimeter().Model(), platform::station::smm34410A);
    RunProgram([&](app::TMainForm&) {
        instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
        EXPECT_EQ(devices.MultimeterProps().MultimeterType(), instruments::mtAgilent34410A);
        EXPECT_EQ(devices.MultimeterProps().IPAddress(), Station().Station().MultimeterAddress());
        instruments::TMultimeter* multimeter = devices.Multimeter();
        ASSERT_NE(multimeter, nullptr);
        ASSERT_TRUE(multimeter->Connect());
        EXPECT_EQ(multimeter->Model(), QStringLiteral("34410A"));
        EXPECT_EQ(multimeter->SerialNumber(), QStringLiteral("MY47000001"));
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
