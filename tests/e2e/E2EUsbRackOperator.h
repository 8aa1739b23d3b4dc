// The operator's roads on the USB racks from the main window, shared by the rack roads: choosing
// a rack in the device list, starting its adjustment or check with the procedure dialog's ticks
// changed as the road asks, and reading what a module's result file holds.
#pragma once

#include "e2e/E2EOperatorRoad.h"

#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {

// The adjustment factors of a module's result file by range index; of a two-path module's tests
// on one path only where ASecondPath says which.
inline std::map<int, double> E2EAdjustmentFactors(const QString& AFileName, std::optional<bool> ASecondPath = std::nullopt)
{
    std::map<int, double> factors;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return factors;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("AITest")) {
            const bool second = xml.attributes().value(QLatin1String("Bivane")) == QLatin1String("Enabled");
            if (ASecondPath && *ASecondPath != second) {
                xml.skipCurrentElement();
                continue;
            }
            int range = -1;
            double factor = 0;
            while (xml.readNextStartElement()) {
                const QString name = xml.name().toString();
                if (name == QLatin1String("RangeIdx"))
                    range = xml.readElementText().toInt();
                else if (name == QLatin1String("Factor"))
                    factor = xml.readElementText().toDouble();
                else
                    xml.skipCurrentElement();
            }
            factors[range] = factor;
        }
    return factors;
}

// The verdicts of a result file's analog-input tests (AElement: the DC ones, or "AIACTest" the
// AC ones) that failed, as "<range> at <rate> S/s" with " (second path)" where the test measured
// with it.
inline QStringList E2EFailedInputTests(const QString& AFileName, const char* AElement = "AITest")
{
    QStringList failed;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(the file cannot be read)")};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String(AElement)) {
            const QXmlStreamAttributes attributes = xml.attributes();
            QString test = QStringLiteral("%1 at %2 S/s").arg(attributes.value(QLatin1String("Range")).toString(),
                                                              attributes.value(QLatin1String("Samplerate")).toString());
            if (attributes.value(QLatin1String("Bivane")) == QLatin1String("Enabled"))
                test += QStringLiteral(" (second path)");
            bool pass = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Pass"))
                    pass = xml.readElementText() == QLatin1String("True");
                else
                    xml.skipCurrentElement();
            }
            if (!pass)
                failed << test;
        }
    return failed;
}

// The verdicts of a result file's charge tests that failed, by their range name.
inline QStringList E2EFailedChargeTests(const QString& AFileName)
{
    QStringList failed;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(the file cannot be read)")};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Charge")
            && xml.attributes().hasAttribute(QLatin1String("ReferenceVoltage"))) {
            const QString range = xml.attributes().value(QLatin1String("Range")).toString();
            bool pass = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Pass"))
                    pass = xml.readElementText() == QLatin1String("True");
                else
                    xml.skipCurrentElement();
            }
            if (!pass)
                failed << range;
        }
    return failed;
}

// Walks the analog-input tests of a result file with the channel (from 1) whose group holds them.
inline void E2EEachInputTest(const QString& AFileName,
                             const std::function<void(int AChannel, const QXmlStreamAttributes& ATest,
                                                      const std::map<QString, QString>& AValues)>& AEach)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
    QXmlStreamReader xml(&file);
    int channel = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Channel")) {
            channel = xml.attributes().value(QLatin1String("Index")).toInt();
        } else if (xml.name() == QLatin1String("AITest")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            std::map<QString, QString> values;
            while (xml.readNextStartElement())
                values[xml.name().toString()] = xml.readElementText(QXmlStreamReader::SkipChildElements);
            AEach(channel, attributes, values);
        }
    }
}

// "<channel>: <range> at <rate> S/s" of every failed analog-input test.
inline QStringList E2EFailedChannelInputs(const QString& AFileName)
{
    QStringList failed;
    E2EEachInputTest(AFileName, [&failed](int AChannel, const QXmlStreamAttributes& ATest,
                                          const std::map<QString, QString>& AValues) {
        if (AValues.count(QStringLiteral("Pass")) == 0 || AValues.at(QStringLiteral("Pass")) != QLatin1String("True"))
            failed << QStringLiteral("%1: %2 at %3 S/s")
                          .arg(AChannel)
                          .arg(ATest.value(QLatin1String("Range")).toString(),
                               ATest.value(QLatin1String("Samplerate")).toString());
    });
    return failed;
}

// The factors of the adjustment's tests at ARate S/s (the ones a two-channel module keeps) by
// channel (from 1) and range index.
inline std::map<std::pair<int, int>, double> E2EChannelFactors(const QString& AFileName, int ARate)
{
    std::map<std::pair<int, int>, double> factors;
    E2EEachInputTest(AFileName, [&factors, ARate](int AChannel, const QXmlStreamAttributes& ATest,
                                                  const std::map<QString, QString>& AValues) {
        if (ATest.value(QLatin1String("Samplerate")).toInt() != ARate)
            return;
        const auto range = AValues.find(QStringLiteral("RangeIdx"));
        const auto factor = AValues.find(QStringLiteral("Factor"));
        if (range != AValues.end() && factor != AValues.end())
            factors[{AChannel, range->second.toInt()}] = factor->second.toDouble();
    });
    return factors;
}

// The factors of the adjustment's tests at ARate S/s (the ones a two-path module keeps) by range
// index and path (true: the second).
inline std::map<std::pair<int, bool>, double> E2EPathFactors(const QString& AFileName, int ARate)
{
    std::map<std::pair<int, bool>, double> factors;
    E2EEachInputTest(AFileName, [&factors, ARate](int, const QXmlStreamAttributes& ATest,
                                                  const std::map<QString, QString>& AValues) {
        if (ATest.value(QLatin1String("Samplerate")).toInt() != ARate)
            return;
        const bool second = ATest.value(QLatin1String("Bivane")) == QLatin1String("Enabled");
        const auto range = AValues.find(QStringLiteral("RangeIdx"));
        const auto factor = AValues.find(QStringLiteral("Factor"));
        if (range != AValues.end() && factor != AValues.end())
            factors[{range->second.toInt(), second}] = factor->second.toDouble();
    });
    return factors;
}

// The number of tests named AElement in a result file: the elements of that name with a verdict
// ("Pass") of their own, not the group of the same name around them.
inline int E2EElementCount(const QString& AFileName, const char* AElement)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    // For each open element: whether it is one of AElement still without its verdict.
    std::vector<bool> open;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (!open.empty() && open.back() && xml.name() == QLatin1String("Pass")) {
                ++count;
                open.back() = false;
            }
            open.push_back(xml.name() == QLatin1String(AElement));
        } else if (token == QXmlStreamReader::EndElement && !open.empty()) {
            open.pop_back();
        }
    }
    return count;
}

// The operator's roads on a rack from the main window.
class E2EUsbRackOperator : public E2EOperatorRoad {
protected:
    // The rack listed with AEntry (its serial or its system's serial number) chosen.
    static void ChooseRack(app::TMainForm& AForm, const char* AEntry)
    {
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        const int index = DeviceEntries(AForm).indexOf(
            QRegularExpression(QStringLiteral(".*ORBEN-CDA \\(%1\\).*").arg(QLatin1String(AEntry))));
        ASSERT_GE(index, 0) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
    }
    // AType (0 adjustment, 1 check) of every module the dialog ticks but those named in AUntick
    // ("[<module name>]" in the list), with the groups it ticks but AUntickGroups (and, when
    // AOnlyGroups names any, but those it does not name); APreviews: the run's previews (none
    // where its plan holds no test).
    void StartRack(app::TMainForm& AForm, std::uint8_t AType, const QStringList& AUntick = {},
                   const QStringList& AUntickGroups = {}, const QStringList& AOnlyGroups = {}, int APreviews = 1)
    {
        AForm.OnShowProcedureDialog = [AUntick, AUntickGroups, AOnlyGroups](app::TProcedureInitForm& ADialog) {
            QListWidget* list = ADialog.ModulesList();
            for (int i = 0; i < list->count(); ++i)
                for (const QString& name : AUntick)
                    if (list->item(i)->text().contains(QStringLiteral("[%1]").arg(name)))
                        list->item(i)->setCheckState(Qt::Unchecked);
            QListWidget* groups = ADialog.TestGroupList();
            for (int i = 0; i < groups->count(); ++i)
                if (AUntickGroups.contains(groups->item(i)->text()) ||
                    (!AOnlyGroups.isEmpty() && !AOnlyGroups.contains(groups->item(i)->text())))
                    groups->item(i)->setCheckState(Qt::Unchecked);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        // The ERP does not know the rack: the operator goes on without uploads. The first rack's
        // voltage module wants the calibrator's output grounded and its IEPE module floating (the
        // rack's inputs are not isolated): the operator calibrates them together anyway. A module
        // whose hardware version must change before its adjustment: the operator lets it change.
        FPlatform.OnShow = [this]() {
            const QString last = FPlatform.Messages().value(FPlatform.Messages().size() - 1);
            FPlatform.Answer = last.startsWith(QStringLiteral("Serial number not found in global database.")) ||
                                       last == QStringLiteral("Special check is enabled. Want to continue?") ||
                                       last.endsWith(QStringLiteral("Perform required changes?"))
                                   ? core::mrYes
                               : last.startsWith(QStringLiteral("Modules require different signal generator output setting:"))
                                   ? core::mrIgnore
                                   : core::mrOk;
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(AType);
        FPlatform.OnShow = nullptr;
        FPlatform.Answer = core::mrOk;
        EXPECT_EQ(watcher.Previews(), APreviews) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }

    // The reports of an option road's three checks of the first rack's modules.
    struct TE2EOptionRoadReports {
        QString NeverAdjusted;
        QString Check;
        QString FaultCheck;
    };
    // An option road from the main window, the rack's motherboard unticked: a check of AInputGroup
    // alone of the never-adjusted modules, the adjustment and the check with the dialog's
    // defaults; then AFault, given the adjustment's result file, changes a value in a module's
    // memory (a fatal failure in it ends the road), and a last check of AFaultGroups (none named:
    // every group the dialog ticks) shows what that change does. A report missing fails the test.
    TE2EOptionRoadReports RunOptionRoad(const char* AName, const std::function<void(const QString& AAdjustment)>& AFault,
                                        const QStringList& AFaultGroups = {QStringLiteral("Analog IN")},
                                        const QString& AInputGroup = QStringLiteral("Analog IN"))
    {
        const QStringList motherboard = {QStringLiteral("ORBEN-CDA")};
        QElapsedTimer timer;
        timer.start();
        TE2EOptionRoadReports reports;
        RunProgram([&](app::TMainForm& AForm) {
            ChooseRack(AForm, "D00000C45B01");
            StartRack(AForm, 1, motherboard, {}, {AInputGroup});
            reports.NeverAdjusted = NewModuleFile(QStringLiteral("Report_*.xml"), {});
            ChooseRack(AForm, "D00000C45B01");
            StartRack(AForm, 0, motherboard);
            ChooseRack(AForm, "D00000C45B01");
            StartRack(AForm, 1, motherboard);
            reports.Check = NewModuleFile(QStringLiteral("Report_*.xml"), {reports.NeverAdjusted});
            const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
            ASSERT_EQ(adjustments.size(), 1);
            AFault(adjustments[0]);
            if (::testing::Test::HasFatalFailure())
                return;
            ChooseRack(AForm, "D00000C45B01");
            StartRack(AForm, 1, motherboard, {}, AFaultGroups);
            reports.FaultCheck = NewModuleFile(QStringLiteral("Report_*.xml"), {reports.NeverAdjusted, reports.Check});
        });
        std::printf("%s road: %lld ms\n", AName, static_cast<long long>(timer.elapsed()));
        EXPECT_FALSE(reports.NeverAdjusted.isEmpty());
        EXPECT_FALSE(reports.Check.isEmpty());
        EXPECT_FALSE(reports.FaultCheck.isEmpty());
        return reports;
    }

    // A slot module's result files (the motherboard's are under "ORBEN-CDA") matching APattern.
    QStringList ModuleFiles(const QString& APattern) const
    {
        QStringList files = Files(QStringLiteral("Database"), APattern);
        files.removeIf([](const QString& AFile) { return AFile.contains(QLatin1String("/ORBEN-CDA/")); });
        return files;
    }
    // The one module file of APattern that is not in ABefore.
    QString NewModuleFile(const QString& APattern, const QStringList& ABefore) const
    {
        QStringList files = ModuleFiles(APattern);
        for (const QString& file : ABefore)
            files.removeAll(file);
        EXPECT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
        return files.value(0);
    }
    // The one Single of the EEPROM of the first rack's module in ASlot that holds AValue (as the
    // adjustment wrote it) multiplied by AFactor; the value written, 0 when it is not found once.
    float RaiseModuleEepromValue(std::int32_t ASlot, double AValue, float AFactor)
    {
        platform::station::TSimulatedAmplBus& bus = Station().Devices()[0]->Fpga().AmplBus();
        const std::optional<platform::station::TSimAmplModule> module = bus.Module(ASlot);
        if (!module.has_value())
            return 0;
        std::vector<std::size_t> places;
        for (std::size_t address = 0; address + sizeof(float) <= module->Memory.Eeprom.size(); ++address) {
            float value = 0;
            std::memcpy(&value, module->Memory.Eeprom.data() + address, sizeof value);
            if (std::fabs(double(value) - AValue) < 1e-6 * std::fabs(AValue))
                places.push_back(address);
        }
        EXPECT_EQ(places.size(), 1u) << "the value " << AValue << " in the EEPROM";
        if (places.size() != 1)
            return 0;
        float value = 0;
        std::memcpy(&value, module->Memory.Eeprom.data() + places[0], sizeof value);
        value *= AFactor;
        QByteArray bytes(sizeof value, '\0');
        std::memcpy(bytes.data(), &value, sizeof value);
        EXPECT_TRUE(bus.OverwriteEeprom(ASlot, std::uint8_t(places[0]), bytes));
        return value;
    }
};

} // namespace velmora::e2etests
