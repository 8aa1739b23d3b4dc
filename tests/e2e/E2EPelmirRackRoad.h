// The rack family's road fixture: a module of the station's EtherCAT rack as the main window lists
// it, chosen, adjusted and checked with the procedure dialog answered, its coefficients read fresh
// through its unit and from the simulated slave's dictionary, and the helpers that read a check's
// result file (failed entries, failed analog-input tests, counts of a kind of test).
#pragma once

#include "e2e/E2EFaultTools.h"
#include "e2e/E2EOperatorRoad.h"
#include "e2e/E2ESpecialCheck.h"

#include "ethercat/transport/KVECATUnitUnderTest.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"
#include "platform/station/Station.h"
#include "reports/ReportDataUnit.h"
#include "support/ExternalTools.h"
#include "support/XmlLint.h"

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace velmora::e2etests {

struct TE2ERackModule {
    const char* Entry;  // as the device list names it
    const char* Serial; // as the DAQ application lists it
    int Slave;          // its place in the station's chain
    int Channels = 4;
    // The voltage ranges by range index (V).
    std::array<double, 4> Ranges{100, 10, 1, 0.1};
    int RangeCount = 4;
    // The divider the module's converters see an input through (SimulatedRackInputs.h), and a
    // divider of a range's own by range index (0: Scale).
    double Scale = 1.0;
    std::array<double, 4> RangeScales{};
    // The station models the module's filter responses (its "Filters" group is checked).
    bool Filters = false;
    // The station models the module's TEDS lines (its "TEDS" group is checked).
    bool Teds = false;
    // The station models the module's excitation outputs and monitors, its IEPE supply and its
    // common-mode trims: its "Excitation" and "Init/Prepare" groups are checked too.
    bool Supplies = false;
    // The module's channels are bridge inputs with an internal shunt each (its "Bridge" group).
    bool Bridges = false;
    // The station models every group the dialog ticks for the module: its road takes the
    // dialog's defaults, and its check, a full one, dates it.
    bool Defaults = false;
    // The low-pass filter tests and common-mode checks of each channel in a check with the defaults.
    int LowPassTests = 0;
    int CmrTests = 0;
    // The module keeps its offsets in output units: it reads raw x gain + offset / 1000.
    bool OffsetsAfterGain = false;
    // The names its coefficient listing gives each range's gain and offset (a current module's
    // ranges are currents, in mA).
    const char* GainName = "VoltageGain";
    const char* OffsetName = "VoltageOffset";
};

// The groups of the rack's input modules beyond their analog inputs and motherboard: the fault
// roads leave them out, and the output module's plan has none of their tests.
inline const QStringList E2ERackInputGroups = {QStringLiteral("Init/Prepare"), QStringLiteral("Noise floor"),
                                       QStringLiteral("Filters"),      QStringLiteral("TEDS"),
                                       QStringLiteral("Excitation"),   QStringLiteral("Bridge")};

// The entries of a result file that failed: the element holding each failed verdict, with its
// attributes (what a failed road names).
inline QString E2EFailedEntries(const QString& AXmlFile)
{
    QFile file(AXmlFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString xml = QString::fromUtf8(file.readAll());
    static const QRegularExpression opening(QStringLiteral(R"re(<\w+ [^>/]*>)re"));
    QStringList failed;
    for (qsizetype at = xml.indexOf(QStringLiteral("<Pass>False</Pass>")); at >= 0;
         at = xml.indexOf(QStringLiteral("<Pass>False</Pass>"), at + 1)) {
        QRegularExpressionMatch last;
        for (auto match = opening.globalMatch(xml.left(at)); match.hasNext();)
            last = match.next();
        failed << (last.hasMatch() ? last.captured(0) : QStringLiteral("?")) + xml.mid(at, 400).simplified();
    }
    return failed.join(QLatin1Char('\n'));
}

// The groups a road of AModule leaves out.
inline QStringList E2ERackLeftOut(const TE2ERackModule& AModule)
{
    if (AModule.Defaults)
        return {};
    QStringList groups = E2ERackInputGroups;
    if (AModule.Filters)
        groups.removeAll(QStringLiteral("Filters"));
    if (AModule.Teds)
        groups.removeAll(QStringLiteral("TEDS"));
    if (AModule.Supplies)
        for (const char* group : {"Excitation", "Init/Prepare"})
            groups.removeAll(QString::fromLatin1(group));
    return groups;
}

// The value of "<AName> := <value>;" in a coefficient listing; NaN when absent.
inline double E2ERackListedValue(const QStringList& AList, const QString& AName)
{
    const QString prefix = AName + QStringLiteral(" := ");
    for (const QString& line : AList)
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).chopped(1).toDouble();
    return std::nan("");
}

// The channels of a check's result file with a test AElement that did not pass (counted from 1),
// and in ACount how many such tests it holds.
inline QSet<QString> E2ERackFailedTests(const QString& AXml, const QString& AElement, int* ACount = nullptr)
{
    QSet<QString> failed;
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression test(QStringLiteral(R"re(<%1[ >](.*?)</%1>)re").arg(AElement),
                                  QRegularExpression::DotMatchesEverythingOption);
    int count = 0;
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        for (auto t = test.globalMatch(one.captured(2)); t.hasNext();) {
            ++count;
            if (t.next().captured(1).contains(QStringLiteral("<Pass>False</Pass>")))
                failed.insert(one.captured(1));
        }
    }
    if (ACount != nullptr)
        *ACount = count;
    return failed;
}

// The tests of element AElement of a check's result file that did not pass: "channel range rate"
// (the channel counted from 1, the range by its name), and how many such tests it holds.
inline QSet<QString> E2ERackFailedRangeTests(const QString& AXml, const QString& AElement, int* ACount = nullptr)
{
    QSet<QString> failed;
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression test(
        QStringLiteral(R"re(<%1 [^>]*Range="([^"]+)"[^>]*Samplerate="(\d+)"[^>]*>(.*?)</%1>)re").arg(AElement),
        QRegularExpression::DotMatchesEverythingOption);
    int count = 0;
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        for (auto t = test.globalMatch(one.captured(2)); t.hasNext();) {
            const QRegularExpressionMatch found = t.next();
            ++count;
            if (found.captured(3).contains(QStringLiteral("<Pass>False</Pass>")))
                failed.insert(QStringLiteral("%1 %2 %3").arg(one.captured(1), found.captured(1), found.captured(2)));
        }
    }
    if (ACount != nullptr)
        *ACount = count;
    return failed;
}

// The analog-input tests of a check's result file that did not pass (E2ERackFailedRangeTests).
inline QSet<QString> E2ERackFailedAITests(const QString& AXml, int* ACount = nullptr)
{
    return E2ERackFailedRangeTests(AXml, QStringLiteral("AITest"), ACount);
}

// Every reading of the rack's inputs takes its samples from the cyclic loop (after a settle wait
// that follows a change the first reading waits for samples made after it, in real time), so a
// module's adjustment and check take a minute or so; a run's preview may stay open (s):
inline constexpr int E2ERackPreviewSeconds = 600;

class E2EPelmirRackRoad : public E2EOperatorRoad {
protected:
    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The ERP knows the rack's modules by their serial numbers too.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true},)"
                     R"({"id":21,"serial_number":"FA0000100","is_in_warranty":true},)"
                     R"({"id":22,"serial_number":"E70000102","is_in_warranty":true},)"
                     R"({"id":23,"serial_number":"E20000103","is_in_warranty":true},)"
                     R"({"id":24,"serial_number":"E90000105","is_in_warranty":true},)"
                     R"({"id":25,"serial_number":"E80000106","is_in_warranty":true},)"
                     R"({"id":26,"serial_number":"E60000107","is_in_warranty":true},)"
                     R"({"id":27,"serial_number":"EA0000108","is_in_warranty":true},)"
                     R"({"id":28,"serial_number":"FA0000101","is_in_warranty":true},)"
                     R"({"id":29,"serial_number":"D80000109","is_in_warranty":true},)"
                     R"({"id":30,"serial_number":"EB0000110","is_in_warranty":true}])");
        for (const int id : {21, 22, 23, 24, 25, 26, 27, 28, 29, 30})
            FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/%1").arg(id), 200,
                         QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
    }

    // The operator chooses the module in the main window's list.
    devices::TUnitUnderTest* ChooseModule(app::TMainForm& AForm, const TE2ERackModule& AModule)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".* - ") + QRegularExpression::escape(AModule.Entry)));
        EXPECT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        if (index < 0)
            return nullptr;
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        devices::TUnitUnderTest* unit = AForm.UUTController().SelectedUUT();
        EXPECT_NE(unit, nullptr);
        if (unit != nullptr && unit->SerialNumber() != QString::fromLatin1(AModule.Serial)) {
            ADD_FAILURE() << unit->SerialNumber().toStdString() << " selected";
            return nullptr;
        }
        return unit;
    }
    // The station's DAQ application as the program finds it; an instance started for the look
    // ends again, so that the procedure starts its own.
    void LookAtApplication(const std::function<void(platform::station::TSimulatedMarokin&)>& ALook)
    {
        platform::station::TSimulatedMarokinHost& host = *Station().Station().Host();
        platform::station::TSimulatedMarokinPtr running = host.App();
        const bool started = !running || !running->Alive();
        if (started)
            running = std::dynamic_pointer_cast<platform::station::TSimulatedMarokin>(host.CreateApp());
        ASSERT_NE(running, nullptr);
        ALook(*running);
        if (started)
            running->Close();
    }

    // The operator chooses the module; the program looks for its channels where the DAQ
    // application lists them.
    void SelectModule(app::TMainForm& AForm, const TE2ERackModule& AModule)
    {
        devices::TUnitUnderTest* unit = ChooseModule(AForm, AModule);
        ASSERT_NE(unit, nullptr);
        // Where the station's DAQ application lists the module's first channel.
        int first = -1;
        ASSERT_NO_FATAL_FAILURE(LookAtApplication([&](platform::station::TSimulatedMarokin& AApp) {
            const platform::daqapp::IChannelsPtr inputs = AApp.AnalogInputChannels();
            for (int i = 0; i < inputs->Count() && first < 0; ++i)
                if (inputs->Item(i)->Name() == QStringLiteral("%1/AI 1").arg(QString::fromLatin1(AModule.Serial)))
                    first = i;
        }));
        ASSERT_GE(first, 0);
        for (const bool rawMode : {true, false}) {
            devices::TUnitUnderTestChannelsCount offsets;
            ASSERT_TRUE(AForm.UUTController().CalculateChannelOffsets(unit, offsets, rawMode));
            EXPECT_EQ(offsets.AICount(), first) << "raw mode " << rawMode;
        }
    }

    // A fresh coefficient set of the selected module, read through its unit.
    static QStringList SelectedCoefficients(app::TMainForm& AForm)
    {
        QStringList list;
        auto* unit = dynamic_cast<ethercat::transport::TKVECATUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        EXPECT_NE(unit, nullptr);
        if (unit != nullptr) {
            EXPECT_TRUE(unit->ListCalibrationData(list));
        }
        return list;
    }

    // Each channel's and range's gain and offset undo its hidden errors: the input x (V, or mA on a
    // current module) reads s (1 + g) x + o through the module's divider s, the module gives (reading + offset / 1000)
    // x gain (or reading x gain + offset / 1000 where it keeps its offsets so), which must lie within 0.03 % of x and 0.02 % of the full scale + 0.1 mV of x at 0
    // and at 90 % of the full scale either way.
    static void ExpectHiddenErrorsUndone(const QStringList& ACoefficients, const TE2ERackModule& AModule)
    {
        for (int ch = 0; ch < AModule.Channels; ++ch)
            for (int r = 0; r < AModule.RangeCount; ++r) {
                SCOPED_TRACE(QStringLiteral("%1 channel %2 range %3").arg(AModule.Serial).arg(ch).arg(r).toStdString());
                const double gain = E2ERackListedValue(
                    ACoefficients, QStringLiteral("%1[%2][%3]").arg(QLatin1String(AModule.GainName)).arg(ch).arg(r));
                const double offset = E2ERackListedValue(
                    ACoefficients, QStringLiteral("%1[%2][%3]").arg(QLatin1String(AModule.OffsetName)).arg(ch).arg(r));
                ASSERT_FALSE(std::isnan(gain) || std::isnan(offset)) << ACoefficients.join(QLatin1Char('\n')).toStdString();
                EXPECT_NE(gain, 1.0) << "the adjustment wrote this range";
                const platform::station::TStationChannelErrors hidden =
                    platform::station::StationRackInputErrors(QString::fromLatin1(AModule.Serial), ch, r);
                const double scale = AModule.Ranges[std::size_t(r)];
                const double divider = AModule.RangeScales[std::size_t(r)] != 0 ? AModule.RangeScales[std::size_t(r)] : AModule.Scale;
                for (const double x : {-0.9 * scale, 0.0, 0.9 * scale}) {
                    const double raw = divider * (1 + hidden.GainError) * x + hidden.Offset;
                    const double read = AModule.OffsetsAfterGain ? raw * gain + offset / 1000 : (raw + offset / 1000) * gain;
                    EXPECT_LE(std::fabs(read - x), 0.0003 * std::fabs(x) + 0.0002 * scale + 0.0001) << "at " << x;
                }
            }
    }

    // Each channel's unipolar and bipolar excitation pair undoes its output's hidden errors: the
    // module drives a set x as (x + offset) x gain through an output that gives s (1 + g) + o, which
    // must lie within 0.05 % and 2 mV of x from 1 V to 24 V.
    static void ExpectExcitationErrorsUndone(const QStringList& ACoefficients, const TE2ERackModule& AModule)
    {
        for (int ch = 0; ch < AModule.Channels; ++ch) {
            const platform::station::TStationNetworkInputErrors hidden =
                platform::station::StationRackExcitationErrors(QString::fromLatin1(AModule.Serial), ch);
            const std::pair<const char*, platform::station::TStationExcitationError> outputs[] = {
                {"Uni", hidden.Unipolar}, {"Bi", hidden.Bipolar}};
            for (const auto& [type, error] : outputs) {
                SCOPED_TRACE(QStringLiteral("%1 channel %2 %3polar").arg(AModule.Serial).arg(ch).arg(QLatin1String(type)).toStdString());
                const double gain = E2ERackListedValue(ACoefficients, QStringLiteral("ExcVolt%1Gain[%2]").arg(QLatin1String(type)).arg(ch));
                const double offset = E2ERackListedValue(ACoefficients, QStringLiteral("ExcVolt%1Offset[%2]").arg(QLatin1String(type)).arg(ch));
                ASSERT_FALSE(std::isnan(gain) || std::isnan(offset)) << ACoefficients.join(QLatin1Char('\n')).toStdString();
                EXPECT_NE(gain, 1.0) << "the adjustment wrote this pair";
                for (const double x : {1.0, 10.0, 24.0}) {
                    const double output = (x + offset) * gain * (1 + error.GainError) + error.Offset;
                    EXPECT_LE(std::fabs(output - x), 0.0005 * x + 0.002) << "at " << x;
                }
            }
        }
    }

    // The check's files of the module: the result XML through the project's reader and xmllint,
    // the certificate through pdftotext, and what the ERP received.
    void CheckTheCheckFiles(const TE2ERackModule& AModule)
    {
        const QString serial = QString::fromLatin1(AModule.Serial);
        const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(serial);
        const QStringList checks = results.filter(QStringLiteral("/Report_"));
        ASSERT_EQ(checks.size(), 1) << results.join(QLatin1Char(' ')).toStdString();
        reports::TDeviceReport report;
        report.SetXMLFileName(checks[0]);
        report.InitReport();
        EXPECT_TRUE(report.Header.CalibrationPass) << checks[0].toStdString() << "\n" << E2EFailedEntries(checks[0]).toStdString();
        EXPECT_EQ(report.Header.SerialNumber, serial);
        const QString certificate = report.Header.CertificateNo();
        EXPECT_FALSE(certificate.isEmpty());
        const testsupport::TXmlLintRun lint = testsupport::RunXmlLint({QStringLiteral("--noout"), checks[0]});
        ASSERT_TRUE(lint.Started) << "xmllint (libxml2-utils) is needed";
        EXPECT_EQ(lint.ExitCode, 0) << lint.Err.toStdString();

        const QStringList pdfs = Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(serial);
        ASSERT_EQ(pdfs.size(), 1) << Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).join(QLatin1Char(' ')).toStdString();
        const QString text = testsupport::PdfTextPages(pdfs[0]).join(QLatin1Char('\f'));
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
        EXPECT_TRUE(text.contains(serial)) << text.toStdString();
        EXPECT_TRUE(text.contains(certificate)) << certificate.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("PASS"))) << text.toStdString();
        // No value of the certificate is an unknown number.
        static const QRegularExpression unknown(QStringLiteral(R"re(\b-?(nan|inf)\b)re"), QRegularExpression::CaseInsensitiveOption);
        EXPECT_FALSE(text.contains(unknown)) << text.toStdString();

        const QMap<QString, QByteArray> received = ReceivedFiles();
        const QStringList sent = QStringList(results) << pdfs;
        for (const QString& file : sent) {
            SCOPED_TRACE(file.toStdString());
            const QString name = QFileInfo(file).fileName();
            ASSERT_TRUE(received.contains(name)) << QStringList(received.keys()).join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(received.value(name), Sha256(FileBytes(file)));
        }
    }

    // A check from the main window with only the groups AKeep ticked in the procedure dialog.
    void CheckKeeping(app::TMainForm& AForm, const QStringList& AKeep, int APreviewSeconds = E2ERackPreviewSeconds)
    {
        AForm.OnShowProcedureDialog = [AKeep](app::TProcedureInitForm& ADialog) {
            QListWidget* groups = ADialog.TestGroupList();
            for (int i = 0; i < groups->count(); ++i)
                groups->item(i)->setCheckState(AKeep.contains(groups->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(nullptr, APreviewSeconds);
        AForm.ButtonStartProcedureClick(1);
        EXPECT_EQ(watcher.Previews(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }

    // Raises the gain the module applies to channel AChannel's range ARange 1 % in its dictionary
    // and checks its analog inputs alone (AGroup: the group they are in; AAlso: the groups that
    // finish them, where others do): the analog-input tests that failed and, in ATests, how many
    // the check had. The check's header says it failed.
    QSet<QString> CheckWithARaisedGain(app::TMainForm& AForm, const TE2ERackModule& AModule, int AChannel, int ARange, int& ATests,
                                       const QString& AGroup = QStringLiteral("Analog IN"), const QStringList& AAlso = {})
    {
        platform::station::TSimulatedCoefficientLayout layout;
        EXPECT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(AModule).Identity().DeviceId, layout));
        const auto index = static_cast<std::uint16_t>(0x8040 + AChannel);
        const std::uint8_t gainSub = platform::station::SimulatedGainSub(layout, ARange);
        platform::station::TSimulatedCoeEntry entry = Slave(AModule).Dictionary()[index].Entries[gainSub];
        EXPECT_EQ(entry.Value.size(), 4);
        if (entry.Value.size() != 4)
            return {};
        float gain = 0;
        std::memcpy(&gain, entry.Value.constData(), 4);
        // A module that keeps its gains as gain - 1 (the thermocouple modules) is raised in the
        // gain it applies.
        const float factory = layout.GainsAsDeviations ? 0.0f : 1.0f;
        EXPECT_NE(gain, factory) << "the adjustment wrote the gain";
        gain = layout.GainsAsDeviations ? (1 + gain) * 1.01f - 1 : gain * 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&gain), 4);
        Slave(AModule).SetEntry(index, gainSub, entry);
        const QStringList before = Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_"));
        EXPECT_NO_FATAL_FAILURE(SelectModule(AForm, AModule));
        CheckKeeping(AForm, QStringList{AGroup} + AAlso);
        QString check;
        for (const QString& file : Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QStringLiteral("/Report_")))
            if (!before.contains(file))
                check = file;
        EXPECT_FALSE(check.isEmpty());
        if (check.isEmpty())
            return {};
        reports::TDeviceReport faulty;
        faulty.SetXMLFileName(check);
        faulty.InitReport();
        EXPECT_FALSE(faulty.Header.CalibrationPass);
        return E2ERackFailedAITests(QString::fromUtf8(FileBytes(check)), &ATests);
    }

    platform::station::TSimulatedEthercatSlave& Slave(const TE2ERackModule& AModule)
    {
        return Station().EthercatChain()->Slave(AModule.Slave);
    }

    // The date a module keeps in its identity object (0x8020), as a day; an invalid date when it
    // keeps none.
    QDate KeptDate(const TE2ERackModule& AModule, bool AAdjustment)
    {
        platform::station::TSimulatedCoefficientLayout layout;
        EXPECT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(AModule).Identity().DeviceId, layout));
        const QByteArray bytes = Slave(AModule).EntryValue(0x8020, AAdjustment ? layout.AdjustDateSub : layout.CalibDateSub);
        double days = 0;
        if (bytes.size() == 8)
            std::memcpy(&days, bytes.constData(), 8);
        return days > 0 ? QDate(1899, 12, 30).addDays(qint64(days)) : QDate();
    }

    // The adjustment of one module from the main window and its coefficients read back.
    void Adjust(app::TMainForm& AForm, const TE2ERackModule& AModule, const QString& AShot)
    {
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, AModule));
        bool during = false;
        Start(AForm, 0, E2ERackLeftOut(AModule), [&](procedure::TProcedurePreviewForm& APreview, int) {
            const QString progress = APreview.LabelProgress()->text();
            const int percent = progress.startsWith(QStringLiteral("Progress ")) ? progress.mid(9).chopped(1).toInt() : 0;
            if (!during && !AShot.isEmpty() && APreview.ButtonCancel()->isEnabled() && percent >= 20) {
                during = true;
                Shoot(APreview, QStringLiteral("ethercat-%1-adjustment").arg(AShot));
            }
        }, E2ERackPreviewSeconds);
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, AModule));
        const QStringList coefficients = SelectedCoefficients(AForm);
        ExpectHiddenErrorsUndone(coefficients, AModule);
        if (AModule.Supplies) {
            ExpectExcitationErrorsUndone(coefficients, AModule);
            // Each channel's common-mode trim found and stored the setting its channel rejects best at.
            for (int ch = 0; ch < AModule.Channels; ++ch) {
                const QByteArray stored = Slave(AModule).EntryValue(static_cast<std::uint16_t>(0x8040 + ch), 47);
                std::int32_t setting = -1;
                if (stored.size() == 4)
                    std::memcpy(&setting, stored.constData(), 4);
                EXPECT_EQ(setting, platform::station::StationRackCmrOptimum(QString::fromLatin1(AModule.Serial), ch)) << "channel " << ch;
            }
        }
        EXPECT_EQ(KeptDate(AModule, true), QDate::currentDate()) << "the adjustment dates the module";
    }

    // The adjustment, the coefficients read back, the check and its files of one module.
    void AdjustAndCheck(app::TMainForm& AForm, const TE2ERackModule& AModule, const QString& AShot)
    {
        ASSERT_NO_FATAL_FAILURE(Adjust(AForm, AModule, AShot));
        const QDate calibrated = KeptDate(AModule, false);
        Start(AForm, 1, E2ERackLeftOut(AModule), nullptr, E2ERackPreviewSeconds);
        // A check that leaves groups out is not a full report: the module keeps its calibration
        // date; one with the dialog's defaults dates it.
        EXPECT_EQ(KeptDate(AModule, false), E2ERackLeftOut(AModule).isEmpty() ? QDate::currentDate() : calibrated);
        if (!AShot.isEmpty())
            Shoot(AForm, QStringLiteral("ethercat-%1-checked").arg(AShot));
        CheckTheCheckFiles(AModule);
        if (AModule.Defaults) {
            // Every test of the check measured a number: its noise floors and filter levels too.
            const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
                                           .filter(QString::fromLatin1(AModule.Serial)).filter(QStringLiteral("/Report_"));
            ASSERT_EQ(checks.size(), 1);
            const QString xml = QString::fromUtf8(FileBytes(checks[0]));
            static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?nan[<"])re"), QRegularExpression::CaseInsensitiveOption);
            EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
            EXPECT_GT(xml.count(QStringLiteral("<NoiseFloorTest ")), 0) << xml.toStdString();
            EXPECT_EQ(xml.count(QStringLiteral("<LPFilter ")), AModule.LowPassTests * AModule.Channels) << xml.toStdString();
            EXPECT_EQ(xml.count(QStringLiteral("<CMR ")), AModule.CmrTests * AModule.Channels) << xml.toStdString();
        }
        if (AModule.Filters || AModule.Teds || AModule.Bridges) {
            // Every channel's low-pass test and its two ranges' high-pass tests ran, and its IEPE
            // and voltage TEDS reads (and passed with the check).
            const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
                                           .filter(QString::fromLatin1(AModule.Serial)).filter(QStringLiteral("/Report_"));
            ASSERT_EQ(checks.size(), 1);
            const QString xml = QString::fromUtf8(FileBytes(checks[0]));
            if (AModule.Filters) {
                EXPECT_EQ(xml.count(QStringLiteral("<LPFilter ")), AModule.Channels);
                EXPECT_EQ(xml.count(QStringLiteral("<HPFilter ")), 2 * AModule.Channels);
            }
            if (AModule.Teds) {
                EXPECT_EQ(xml.count(QStringLiteral("<TEDS Type=")), 2 * AModule.Channels);
            }
            if (AModule.Supplies) {
                // Each channel's five unipolar and six bipolar excitation voltages, its five
                // currents, its two monitors, its IEPE supply and its nine common-mode checks.
                EXPECT_EQ(xml.count(QStringLiteral("<ExcVoltage Reference=")), 11 * AModule.Channels);
                EXPECT_EQ(xml.count(QStringLiteral("<ExcCurrent Reference=")), 5 * AModule.Channels);
                EXPECT_EQ(xml.count(QStringLiteral("<ExcitationMonitoringTest ")), 2 * AModule.Channels);
                EXPECT_EQ(xml.count(QStringLiteral("<IEPEVoltage Reference=")), AModule.Channels);
                EXPECT_EQ(xml.count(QStringLiteral("<CMR ")), 9 * AModule.Channels);
            }
            if (AModule.Bridges) {
                // Each channel's full, half and two quarter bridges, each with its shunt across
                // either arm.
                EXPECT_EQ(xml.count(QStringLiteral("<BridgeTest ")), 4 * AModule.Channels);
                EXPECT_EQ(xml.count(QStringLiteral("<Shunt Index=")), 8 * AModule.Channels);
            }
        }
    }
};


// Racks of other modules behind the gate: the modules AModules names by device id.
class E2EPelmirOtherRackRoad : public E2EPelmirRackRoad {
protected:
    void ExpectListed(app::TMainForm& AForm, std::initializer_list<const TE2ERackModule*> AModules)
    {
        const QString entries = DeviceEntries(AForm).join(QLatin1Char('|'));
        for (const TE2ERackModule* module : AModules)
            EXPECT_TRUE(entries.contains(QString::fromLatin1(module->Entry))) << entries.toStdString();
    }
    void ExpectOnlyPrompts()
    {
        for (const QString& dialog : Dialogs())
            EXPECT_TRUE(dialog.startsWith(QStringLiteral("Please connect")) || dialog.startsWith(QStringLiteral("Device warranty")))
                << Dialogs().join(QStringLiteral(" | ")).toStdString();
    }
};

// A rack of one module behind the gate, without the first family's voltage module: the module
// (RackModule), the number the options name it by (RackModuleOption) and its id in the ERP
// (RackModuleErpId), which knows it by its serial number.
class E2EPelmirOneModuleRackRoad : public E2EPelmirOtherRackRoad {
protected:
    virtual const TE2ERackModule& RackModule() const = 0;
    virtual std::uint32_t RackModuleOption() const = 0;
    virtual int RackModuleErpId() const = 0;

    void SetUp() override
    {
        E2EPelmirOtherRackRoad::SetUp();
        if (HasFatalFailure())
            return;
        const int id = RackModuleErpId();
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     QStringLiteral(R"([{"id":%1,"serial_number":"%2","is_in_warranty":true}])")
                         .arg(id)
                         .arg(QString::fromLatin1(RackModule().Serial))
                         .toUtf8());
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/%1").arg(id), 200,
                     QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
    }
    std::vector<std::uint32_t> StationRackModules() const override { return {RackModuleOption()}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    // The module's check result files.
    QStringList ModuleChecks() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(RackModule().Serial))
            .filter(QStringLiteral("/Report_"));
    }
    // The content of the module's one check result file.
    QString ModuleCheck() const
    {
        const QStringList checks = ModuleChecks();
        EXPECT_EQ(checks.size(), 1) << checks.join(QLatin1Char(' ')).toStdString();
        return checks.size() == 1 ? QString::fromUtf8(FileBytes(checks[0])) : QString();
    }

    // The module listed and chosen, a check of its analog inputs before any adjustment (and of
    // the groups AAlso, which finish them where others do): the analog-input tests that failed,
    // and in ATests how many it had. Its files go, so that the files of the check after the
    // adjustment stand alone.
    QSet<QString> CheckNeverAdjusted(app::TMainForm& AForm, int& ATests, const QStringList& AAlso = {})
    {
        const TE2ERackModule& module = RackModule();
        ExpectListed(AForm, {&module});
        SelectModule(AForm, module);
        if (HasFatalFailure())
            return {};
        CheckKeeping(AForm, QStringList{QStringLiteral("Analog IN")} + AAlso);
        const QStringList checks = ModuleChecks();
        EXPECT_EQ(checks.size(), 1);
        if (checks.size() != 1)
            return {};
        const QSet<QString> failed = E2ERackFailedAITests(QString::fromUtf8(FileBytes(checks[0])), &ATests);
        QFile::remove(checks[0]);
        for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(QString::fromLatin1(module.Serial)))
            QFile::remove(pdf);
        return failed;
    }
};

// Each channel of an 8-channel bridge module reads its excitation output in measurement mode 3
// through a hidden gain and offset of its own; the adjustment's pair (reading + offset) x gain,
// which the module keeps, must bring that reading within 0.05 % and 1 mV of the output from 1 V
// to 5 V.
inline void E2EExpectBridgeSenseErrorsUndone(const QStringList& ACoefficients, const TE2ERackModule& AModule)
{
    for (int ch = 0; ch < AModule.Channels; ++ch) {
        SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
        const platform::station::TStationExcitationError hidden =
            platform::station::StationRackExcitationSenseError(QString::fromLatin1(AModule.Serial), ch);
        const double gain = E2ERackListedValue(ACoefficients, QStringLiteral("ExcVoltUniGain[%1]").arg(ch));
        const double offset = E2ERackListedValue(ACoefficients, QStringLiteral("ExcVoltUniOffset[%1]").arg(ch));
        ASSERT_FALSE(std::isnan(gain) || std::isnan(offset)) << ACoefficients.join(QLatin1Char('\n')).toStdString();
        EXPECT_NE(gain, 1.0) << "the adjustment wrote the pair";
        for (const double x : {1.0, 2.0, 5.0}) {
            const double read = (x * (1 + hidden.GainError) + hidden.Offset + offset) * gain;
            EXPECT_LE(std::fabs(read - x), 0.0005 * x + 0.001) << "at " << x;
        }
    }
}

} // namespace velmora::e2etests
