// The first family's 8-channel thermocouple module on a rack of its own, driven from the main
// window: its inputs on the calibrator's thermocouple connector with hidden gain and offset errors
// per channel and range and a hidden error of each cold-junction sensor, read through the gains
// the module keeps. Never adjusted, its check fails every analog-input test; the adjustment with
// the dialog's defaults writes the gains into the module's dictionary; the check with the
// defaults then passes every test; and one channel's 1 V gain raised 1 % fails exactly that
// channel's 1 V tests.
#include "e2e/E2EOperatorRoad.h"

#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "platform/station/ethercat/SimulatedThermocoupleModule.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmora::e2etests {
namespace {

constexpr const char* E2EThermocoupleEntry = "TAVRENi-8xTH (D80000111)";
constexpr const char* E2EThermocoupleSerial = "D80000111";
constexpr int E2EThermocoupleChannels = 8;
// The check's analog-input rates and the module's ranges as its result file names them.
const QStringList E2EThermocoupleRates = {QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("100")};
const QStringList E2EThermocoupleRanges = {QStringLiteral("1V"), QStringLiteral("0.1V")};

// The tests AElement of a result file by channel (counted from 1): "channel range rate" of those
// that did not pass, and in ACount how many there are.
QSet<QString> E2EFailedOf(const QString& AXml, const QString& AElement, int& ACount)
{
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression test(QStringLiteral(R"re(<%1 ([^>]*)>(.*?)</%1>)re").arg(AElement),
                                  QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression range(QStringLiteral(R"re(Range="([^"]*)")re"));
    static const QRegularExpression rate(QStringLiteral(R"re(Samplerate="(\d+)")re"));
    QSet<QString> failed;
    ACount = 0;
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        for (auto t = test.globalMatch(one.captured(2)); t.hasNext();) {
            const QRegularExpressionMatch found = t.next();
            ++ACount;
            if (found.captured(2).contains(QStringLiteral("<Pass>False</Pass>")))
                failed.insert(QStringLiteral("%1 %2 %3").arg(one.captured(1), range.match(found.captured(1)).captured(1),
                                                             rate.match(found.captured(1)).captured(1)));
        }
    }
    return failed;
}

class E2ETavrenThermocoupleRoad : public E2EOperatorRoad {
protected:
    std::vector<std::uint32_t> StationRackModules() const override { return {100}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    void SetUp() override
    {
        E2EOperatorRoad::SetUp();
        if (HasFatalFailure())
            return;
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":11,"serial_number":"D00000C45B00","is_in_warranty":true},)"
                     R"({"id":31,"serial_number":"D80000111","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/31"), 200, R"({"id":31})");
    }

    // The operator chooses the module in the main window's list.
    void Choose(app::TMainForm& AForm)
    {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".* - ") + QRegularExpression::escape(E2EThermocoupleEntry)));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        DeviceCombo(AForm)->setCurrentIndex(index);
        Q_EMIT DeviceCombo(AForm)->activated(index);
        QCoreApplication::processEvents();
        ASSERT_NE(AForm.UUTController().SelectedUUT(), nullptr);
        ASSERT_EQ(AForm.UUTController().SelectedUUT()->SerialNumber(), QString::fromLatin1(E2EThermocoupleSerial));
    }
    // A check of the module with the dialog's defaults: its new result file, which holds no
    // unknown number.
    QString Check(app::TMainForm& AForm)
    {
        const QStringList before = Results();
        Start(AForm, 1, {}, nullptr, 600);
        QString found;
        for (const QString& file : Results())
            if (!before.contains(file))
                found = file;
        EXPECT_FALSE(found.isEmpty());
        const QString xml = QString::fromUtf8(FileBytes(found));
        static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"), QRegularExpression::CaseInsensitiveOption);
        EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
        return xml;
    }
    QStringList Results() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml")).filter(QString::fromLatin1(E2EThermocoupleSerial)).filter(QStringLiteral("/Report_"));
    }
    platform::station::TSimulatedEthercatSlave& Slave() { return Station().EthercatChain()->Slave(1); }
    // The gain (gain - 1 as the module keeps it) of channel AChannel's range ARange.
    float KeptGain(int AChannel, int ARange)
    {
        platform::station::TSimulatedCoefficientLayout layout;
        EXPECT_TRUE(platform::station::SimulatedCoefficientLayout(100, layout));
        const QByteArray bytes = Slave().EntryValue(static_cast<std::uint16_t>(0x8040 + AChannel),
                                                    platform::station::SimulatedGainSub(layout, ARange));
        float value = std::nanf("");
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }
};

// Every channel's two ranges read the calibrator's thermocouple connector through hidden gain
// errors of 0.1 % to 0.4 %; the type T temperatures compensate the cold junction the channel's
// PT1000 reports (SimulatedThermocoupleModule.h).
TEST_F(E2ETavrenThermocoupleRoad, TheThermocoupleModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const QString serial = QString::fromLatin1(E2EThermocoupleSerial);
    int neverAdjustedTests = 0;
    QSet<QString> neverAdjusted;
    int checkedTests = 0;
    QSet<QString> checkedFailures;
    int temperatureTests = 0;
    QSet<QString> temperatureFailures;
    int raisedTests = 0;
    QSet<QString> raised;
    int noiseFloors = 0;
    QSet<QString> noiseFloorFailures;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_NO_FATAL_FAILURE(Choose(AForm));
        const QString unadjusted = Check(AForm);
        neverAdjusted = E2EFailedOf(unadjusted, QStringLiteral("AITest"), neverAdjustedTests);

        ASSERT_NO_FATAL_FAILURE(Choose(AForm));
        Start(AForm, 0, {}, nullptr, 600);
        // The adjustment wrote each channel's gains and its cold-junction sensor's: each gain undoes
        // the range's hidden error within 0.02 %.
        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(100, layout));
        for (int ch = 0; ch < E2EThermocoupleChannels; ++ch) {
            const platform::station::TStationThermocoupleErrors hidden = platform::station::StationThermocoupleErrors(serial, ch);
            for (int r = 0; r < 2; ++r)
                EXPECT_NEAR((1 + KeptGain(ch, r)) * (1 + hidden.GainError[std::size_t(r)]), 1.0, 2e-4)
                    << "channel " << ch << " range " << r;
            // The sensor's gain is found at the temperature the thermocouple's voltage stands for.
            EXPECT_NEAR(platform::station::SimulatedColdJunctionGain(Slave(), layout, ch), 1 + hidden.SensorError, 8e-4)
                << "channel " << ch;
        }

        ASSERT_NO_FATAL_FAILURE(Choose(AForm));
        const QString checked = Check(AForm);
        checkedFailures = E2EFailedOf(checked, QStringLiteral("AITest"), checkedTests);
        temperatureFailures = E2EFailedOf(checked, QStringLiteral("Temperature"), temperatureTests);
        noiseFloorFailures = E2EFailedOf(checked, QStringLiteral("NoiseFloorTest"), noiseFloors);
        EXPECT_EQ(checked.count(QStringLiteral("<Pass>False</Pass>")), 0) << checked.toStdString();

        // Channel 4's 1 V gain raised 1 % in the module's dictionary.
        const float gain = KeptGain(3, 0);
        const float raisedGain = (1 + gain) * 1.01f - 1;
        platform::station::TSimulatedCoeEntry entry = Slave().Dictionary()[0x8043].Entries[platform::station::SimulatedGainSub(layout, 0)];
        entry.Value = QByteArray(reinterpret_cast<const char*>(&raisedGain), 4);
        Slave().SetEntry(0x8043, platform::station::SimulatedGainSub(layout, 0), entry);
        ASSERT_NO_FATAL_FAILURE(Choose(AForm));
        raised = E2EFailedOf(Check(AForm), QStringLiteral("AITest"), raisedTests);
    });
    // Every channel's two ranges at the check's three rates.
    const int aiTests = E2EThermocoupleChannels * 2 * 3;
    EXPECT_EQ(neverAdjustedTests, aiTests);
    EXPECT_EQ(neverAdjusted.size(), aiTests) << QStringList(neverAdjusted.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(checkedTests, aiTests);
    EXPECT_TRUE(checkedFailures.isEmpty()) << QStringList(checkedFailures.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(temperatureTests, E2EThermocoupleChannels);
    EXPECT_TRUE(temperatureFailures.isEmpty()) << QStringList(temperatureFailures.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(noiseFloors, E2EThermocoupleChannels * 2 * 3);
    EXPECT_TRUE(noiseFloorFailures.isEmpty()) << QStringList(noiseFloorFailures.values()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(raisedTests, aiTests);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("4 1V 10"), QStringLiteral("4 1V 50"), QStringLiteral("4 1V 100")}));
    std::printf("thermocouple road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
