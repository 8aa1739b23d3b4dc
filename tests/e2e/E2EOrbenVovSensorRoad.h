// The fixture of the OrbenVOV's sensor-module roads from the main window: the device selected, a
// module ticked alone in the procedure dialog (with the dialog's default groups or only some), the
// check result files of a run and their verdicts, and a module's road of a never-adjusted check,
// its adjustment, a check and a check after a value raised in its record on the device.
#pragma once

#include "e2e/E2EOperatorRoad.h"

#include "core/runtime/DateTime.h"
#include "reports/ReportDataUnit.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>

namespace velmora::e2etests {

class E2EOrbenVovSensorRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true},)"
                     R"({"id":12,"serial_number":"SYS0001023","is_in_warranty":true},)"
                     R"({"id":13,"serial_number":"VOV0001023","is_in_warranty":true},)"
                     R"({"id":14,"serial_number":"IPVOV0001023","is_in_warranty":true}])");
        for (const int id : {12, 13, 14})
            FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/%1").arg(id), 200,
                         QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
    }

    // The laboratory calibrates without the sample rates of 2 MHz and above.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EOperatorRoad::ApplyLaboratorySettings(AForm);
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

    // A procedure of the modules whose entry in the dialog contains AModule alone, with the
    // dialog's default test groups (or only those AKeep names); every preview closed at its end.
    void StartModule(app::TMainForm& AForm, std::uint8_t AType, const QString& AModule, const QStringList& AKeep = {},
                     int AMaxSeconds = 300)
    {
        QStringList modules;
        AForm.OnShowProcedureDialog = [AModule, AKeep, &modules](app::TProcedureInitForm& ADialog) {
            QListWidget* groups = ADialog.TestGroupList();
            for (int i = 0; !AKeep.isEmpty() && i < groups->count(); ++i)
                groups->item(i)->setCheckState(AKeep.contains(groups->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
            QListWidget* list = ADialog.ModulesList();
            for (int i = 0; i < list->count(); ++i) {
                modules << list->item(i)->text();
                if (!list->item(i)->text().contains(AModule))
                    list->item(i)->setCheckState(Qt::Unchecked);
            }
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(nullptr, AMaxSeconds);
        AForm.ButtonStartProcedureClick(AType);
        EXPECT_EQ(watcher.Previews(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        EXPECT_FALSE(modules.filter(AModule).isEmpty()) << modules.join(QStringLiteral(" | ")).toStdString();
    }

    platform::station::network::TStationNetworkDevice& Device() { return Station().NetworkDevice()->Device(); }

    // The check result files written so far.
    QStringList Checks() const { return Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_")); }
    // The one check result file of AChecks not in ABefore.
    static QString NewCheck(const QStringList& AChecks, const QStringList& ABefore)
    {
        QStringList added;
        for (const QString& file : AChecks)
            if (!ABefore.contains(file))
                added << file;
        return added.size() == 1 ? added[0] : QString();
    }
    static bool Passes(const QString& AXml)
    {
        reports::TDeviceReport report;
        report.SetXMLFileName(AXml);
        report.InitReport();
        return report.Header.CalibrationPass;
    }

    // The files and verdicts of a sensor module's road (the report reader needs the program's
    // options, so the verdicts are read while it runs).
    struct TSensorRoad {
        QString Unadjusted;
        QString Passed;
        QString Faulty;
        QByteArray Adjusted;
        bool UnadjustedPasses = true;
        bool PassedPasses = false;
        bool FaultyPasses = true;
    };
    // The road of the module in slot 0, listed with ATag ("[ACC]"): a check of "Analog IN" alone
    // before any adjustment, the adjustment, a check with the dialog's default groups, then its
    // record (of type TRecord) changed by ARaise in the device and a check of "Analog IN" alone.
    template <typename TRecord>
    void RunSensorRoad(const QString& ATag, const std::function<void(TRecord&)>& ARaise, TSensorRoad& ARoad)
    {
        RunProgram([&](app::TMainForm& AForm) {
            ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
            StartModule(AForm, 1, ATag, {QStringLiteral("Analog IN")});
            ARoad.Unadjusted = NewCheck(Checks(), {});
            ASSERT_FALSE(ARoad.Unadjusted.isEmpty()) << Checks().join(QLatin1Char(' ')).toStdString();

            ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
            StartModule(AForm, 0, ATag);
            ARoad.Adjusted = Device().ModuleRecord(0);

            FToday = core::EncodeDateTime(2026, 3, 12, 9, 30, 0, 0);
            const QStringList before = Checks();
            ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
            StartModule(AForm, 1, ATag);
            ARoad.Passed = NewCheck(Checks(), before);
            ASSERT_FALSE(ARoad.Passed.isEmpty()) << Checks().join(QLatin1Char(' ')).toStdString();

            auto record = std::make_unique<TRecord>();
            QBuffer in;
            in.setData(ARoad.Adjusted);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly) && record->LoadFromStream(in));
            ARaise(*record);
            record->RecalculateCRC();
            QBuffer out;
            ASSERT_TRUE(out.open(QIODevice::WriteOnly) && record->SaveToStream(out));
            Device().SetToolValue(QStringLiteral("0"), QStringLiteral("calibration"), out.data());
            FToday = core::EncodeDateTime(2026, 3, 13, 9, 30, 0, 0);
            const QStringList second = Checks();
            ASSERT_NO_FATAL_FAILURE(SelectNetworkDevice(AForm));
            StartModule(AForm, 1, ATag, {QStringLiteral("Analog IN")});
            ARoad.Faulty = NewCheck(Checks(), second);
            ASSERT_FALSE(ARoad.Faulty.isEmpty()) << Checks().join(QLatin1Char(' ')).toStdString();
            ARoad.UnadjustedPasses = Passes(ARoad.Unadjusted);
            ARoad.PassedPasses = Passes(ARoad.Passed);
            ARoad.FaultyPasses = Passes(ARoad.Faulty);
        });
    }

    std::atomic<double> FToday{core::EncodeDateTime(2026, 3, 2, 9, 30, 0, 0)};
    core::TScopedNowSource FNowSource{[this] { return core::TDateTime(FToday.load()); }};
};

// The analog-input tests of a result file: "range rate" of each, and of those that did not pass.
struct TE2EAITests {
    QSet<QString> All;
    QSet<QString> Failed;
};
inline TE2EAITests E2EAITests(const QString& AXml)
{
    TE2EAITests tests;
    static const QRegularExpression test(
        QStringLiteral(R"re(<AITest [^>]*Range="([^"]+)"[^>]*Samplerate="(\d+)"[^>]*>(.*?)</AITest>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto t = test.globalMatch(AXml); t.hasNext();) {
        const QRegularExpressionMatch found = t.next();
        const QString name = QStringLiteral("%1 %2").arg(found.captured(1), found.captured(2));
        tests.All.insert(name);
        if (found.captured(3).contains(QStringLiteral("<Pass>False</Pass>")))
            tests.Failed.insert(name);
    }
    return tests;
}

} // namespace velmora::e2etests
