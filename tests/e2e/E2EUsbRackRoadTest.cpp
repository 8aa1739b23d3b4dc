// Each USB rack of the default station from the main window. The adjustment with the dialog's
// defaults adjusts the rack's modules on the rack's own inputs (the first rack's two modules sit
// after the single box's eight inputs in the DAQ application) and its oscillator: it finds its VCXO
// channel, searches the pulse width that puts the oscillator on its frequency and stores it in the
// rack's converter record with today's date. The program then stops and starts again: the
// station's rack powers up on the stored pulse width (the station holds it, not the test), and the
// check with the dialog's defaults passes: the modules' inputs on both paths, noise floors and
// filters, the IEPE module's TEDS read of the board's chip, its IEPE currents and sensor status,
// the motherboard's CAN supplies, the CAN echo through the test board's CAN line, the oscillator
// within its limits and the sync pins over the test board's sync cable.
#include "e2e/E2EUsbRackOperator.h"
#include "e2e/E2ESpecialCheck.h"

#include "app/station/StationSettings.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QDate>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::e2etests {
namespace {

// A result file's frequency test: its verdict and the pulse width it ended on.
struct TE2EFrequencyTest {
    bool Found = false;
    bool Pass = false;
    int PulseWidth = -1;
};
TE2EFrequencyTest E2EFrequencyTest(const QString& AFileName)
{
    QFile file(AFileName);
    TE2EFrequencyTest test;
    if (!file.open(QIODevice::ReadOnly))
        return test;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("FreqAccuracy")) {
            test.Found = true;
            while (xml.readNextStartElement()) {
                const QString name = xml.name().toString();
                const QString value = xml.readElementText();
                if (name == QLatin1String("Pass"))
                    test.Pass = value == QLatin1String("True");
                else if (name == QLatin1String("VCXOValue"))
                    test.PulseWidth = value.toInt();
            }
            break;
        }
    return test;
}

// A module of the first rack: the folder of its results, its serial number and type on the bus.
struct TE2ERackModule {
    const char* Folder;
    std::uint32_t Serial;
    std::uint8_t Type;
};

// A rack: its entry in the device list (the second shows its system's serial number), its place
// among the station's measuring devices and its modules.
struct TE2ERack {
    const char* Entry;
    std::size_t Device;
    std::vector<TE2ERackModule> Modules;
};

class E2EUsbRackRoad : public E2EUsbRackOperator, public ::testing::WithParamInterface<TE2ERack> {};

TEST_P(E2EUsbRackRoad, TheRackIsAdjustedThenCheckedAfterARestartWithTheDialogsDefaults)
{
    devices::TRUVARED_Desc_ADC4 record;
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm, GetParam().Entry);
        StartRack(AForm, 0);
        ChooseRack(AForm, GetParam().Entry);
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        ASSERT_NE(unit, nullptr);
        devices::TKVDadezMemoryModule* memory = unit->InterfaceSlave() ? unit->InterfaceSlave()->MemoryModule() : nullptr;
        ASSERT_NE(memory, nullptr);
        record = memory->MKUSBADCDesc4();
    });

    // A new start between the adjustment and the check: the station comes up from the memories
    // it kept, the rack on the stored pulse width.
    FServices.reset();
    app::ResetDeploymentValues();
    app::TProgramServicesOptions options;
    options.DialogPlatform = &FPlatform;
    FServices = std::make_unique<app::TProgramServices>(options);
    ASSERT_TRUE(Station().Running());
    ASSERT_GT(Station().Devices().size(), GetParam().Device);
    const int pulseWidthAfterRestart = int(Station().Devices()[GetParam().Device]->Fpga().VCXOPulseWidth());
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm, GetParam().Entry);
        StartRack(AForm, 1);
    });
    for (const QString& dialog : Dialogs())
        EXPECT_FALSE(dialog.contains(QStringLiteral("VCXO channel not found."))) << dialog.toStdString();

    // Every adjustment and check passed, and each module measured its own input on the rack: the
    // factors undo the raw gains of the rack's input paths (not those of the single box's inputs,
    // which read about 1 and lie outside the ranges' expected windows).
    const QStringList results = Files(QStringLiteral("Database"), QStringLiteral("*.xml"));
    EXPECT_EQ(results.size(), 2 * (1 + GetParam().Modules.size())) << results.join(QLatin1Char(' ')).toStdString();
    for (const QString& result : results)
        EXPECT_EQ(FailedEntries(result), QStringLiteral("failed entries:\n")) << result.toStdString();
    for (const TE2ERackModule& module : GetParam().Modules) {
        SCOPED_TRACE(module.Folder);
        const QStringList files = Files(QStringLiteral("Database/%1").arg(QLatin1String(module.Folder)), QStringLiteral("Adjustment_*.xml"));
        ASSERT_EQ(files.size(), 1);
        const std::map<int, double> factors = E2EAdjustmentFactors(files[0]);
        ASSERT_EQ(factors.size(), 2u);
        for (const auto& [range, factor] : factors) {
            const double gain = 1.0 + platform::station::StationModuleRangeError(module.Serial, range, false, module.Type).GainError;
            EXPECT_NEAR(factor * gain, 1.0, 0.002) << "range " << range;
        }
        if (module.Type != 1)
            continue;
        // The IEPE module's check read the board's TEDS chip, measured both currents of its IEPE
        // source (off their nominal by the source's own error, within 3 %) and told an open,
        // present and shorted sensor apart.
        const QStringList reports = Files(QStringLiteral("Database/%1").arg(QLatin1String(module.Folder)), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(reports.size(), 1);
        const QString report = QString::fromUtf8(FileBytes(reports[0]));
        EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("<TEDS Type=\"1\">\\s*<Pass>True</Pass>"))));
        EXPECT_TRUE(report.contains(QRegularExpression(
            QStringLiteral("<ExcitationStatus>\\s*<Pass>True</Pass>\\s*<Open>True</Open>\\s*<Shorted>True</Shorted>\\s*<Present>True</Present>"))));
        const QRegularExpression current(QStringLiteral("<IEPECurrent Reference=\"(\\d+)\"[^>]*>\\s*<PercOfTolerance>[^<]*</PercOfTolerance>"
                                                        "\\s*<Pass>True</Pass>.*?<Measured>([^<]+)</Measured>"),
                                         QRegularExpression::DotMatchesEverythingOption);
        std::map<int, double> currents;
        for (QRegularExpressionMatchIterator it = current.globalMatch(report); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            currents[match.captured(1).toInt()] = match.captured(2).toDouble();
        }
        ASSERT_EQ(currents.size(), 2u) << report.toStdString();
        for (const auto& [nominal, measured] : currents) {
            EXPECT_NE(measured, double(nominal));
            EXPECT_NEAR(measured, nominal, 0.031 * nominal);
        }
    }

    const QStringList adjustments = Files(QStringLiteral("Database/ORBEN-CDA"), QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    const TE2EFrequencyTest adjusted = E2EFrequencyTest(adjustments[0]);
    ASSERT_TRUE(adjusted.Found);
    EXPECT_TRUE(adjusted.Pass);
    // The search moved the oscillator off the factory's pulse width, and the record holds it.
    EXPECT_NE(adjusted.PulseWidth, int(app::StationRackFactoryPulseWidth));
    EXPECT_EQ(int(record.VCXOPulseWidth), adjusted.PulseWidth);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(QDate(record.CalYear, record.CalMonth, record.CalDay), today);

    const QStringList checks = Files(QStringLiteral("Database/ORBEN-CDA"), QStringLiteral("Report_*.xml"));
    ASSERT_EQ(checks.size(), 1);
    const TE2EFrequencyTest checked = E2EFrequencyTest(checks[0]);
    ASSERT_TRUE(checked.Found);
    EXPECT_TRUE(checked.Pass);
    EXPECT_EQ(pulseWidthAfterRestart, adjusted.PulseWidth);
}

INSTANTIATE_TEST_SUITE_P(Racks, E2EUsbRackRoad,
                         ::testing::Values(TE2ERack{"D00000C45B01", 0, {{"ORBEN-ACC", 0x00C45B11, 1}, {"ORBEN-LV", 0x00C45B12, 6}}},
                                           TE2ERack{"D00000C4A001", 1, {}}),
                         [](const ::testing::TestParamInfo<TE2ERack>& AInfo) {
                             return AInfo.param.Device == 0 ? std::string("first") : std::string("second");
                         });

// After the voltage module's adjustment a part of its EEPROM fails: the gain of range 0's pair for
// the slow sample rates reads 1 % high. The check then fails that range at that rate, on both
// paths (the module keeps one pair for both), and nothing else.
class E2EUsbRackFault : public E2EUsbRackOperator {};

TEST_F(E2EUsbRackFault, ARaisedCoefficientInTheVoltageModulesEepromFailsTheCheckOfItsRangeAndRate)
{
    const QStringList others = {QStringLiteral("ORBEN-ACC"), QStringLiteral("ORBEN-CDA")};
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 0, others);
        // The factor of range 0's slow pair (its EEPROM cell 57).
        platform::station::TSimulatedAmplBus& bus = Station().Devices()[0]->Fpga().AmplBus();
        const std::optional<platform::station::TSimAmplModule> module = bus.Module(1);
        ASSERT_TRUE(module.has_value());
        float factor = 0;
        std::memcpy(&factor, module->Memory.Eeprom.data() + 57, sizeof factor);
        EXPECT_NEAR(factor, 2.35, 0.1) << "the adjusted factor of the 50 V range";
        factor *= 1.01F;
        QByteArray bytes(sizeof factor, '\0');
        std::memcpy(bytes.data(), &factor, sizeof factor);
        ASSERT_TRUE(bus.OverwriteEeprom(1, 57, bytes));
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, others);
    });
    const QStringList adjustments = Files(QStringLiteral("Database/ORBEN-LV"), QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_TRUE(E2EFailedInputTests(adjustments[0]).isEmpty());
    const QStringList checks = Files(QStringLiteral("Database/ORBEN-LV"), QStringLiteral("Report_*.xml"));
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(E2EFailedInputTests(checks[0]),
              (QStringList{QStringLiteral("50V at 2000 S/s"), QStringLiteral("50V at 2000 S/s (second path)")}));
    EXPECT_TRUE(FileBytes(checks[0]).contains("<CalibrationPass>False</CalibrationPass>"));
}


// The first rack's modules after their adjustment, checked with the gain-over-sample-rate check
// chosen in the settings: each module's first range at every rate from 100 S/s to 200 kS/s (38
// rates). Before the check the factor of the voltage module's pair for the fast rates (above
// 4999 S/s) of its 50 V range was raised by 1 % in its EEPROM: exactly those rates read 1 % high
// and fail, the slow rates and the IEPE module's every rate read their 98 % points with unit gain
// and pass. A special check is no calibration: nothing goes to the ERP.
class E2EUsbRackSpecialCheck : public E2EUsbRackOperator {};

TEST_F(E2EUsbRackSpecialCheck, TheGainOverRateCheckReadsEveryRateAndARaisedFastFactorFailsExactlyTheFastRates)
{
    const QStringList motherboard = {QStringLiteral("ORBEN-CDA")};
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 0, motherboard);
        // The fast factor of range 0 (the pair's second float, EEPROM cells 61 to 64).
        platform::station::TSimulatedAmplBus& bus = Station().Devices()[0]->Fpga().AmplBus();
        const std::optional<platform::station::TSimAmplModule> module = bus.Module(1);
        ASSERT_TRUE(module.has_value());
        float factor = 0;
        std::memcpy(&factor, module->Memory.Eeprom.data() + 61, sizeof factor);
        EXPECT_NEAR(factor, 2.35, 0.1) << "the adjusted fast factor of the 50 V range";
        factor *= 1.01F;
        QByteArray bytes(sizeof factor, '\0');
        std::memcpy(bytes.data(), &factor, sizeof factor);
        ASSERT_TRUE(bus.OverwriteEeprom(1, 61, bytes));

        AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
        ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
        EXPECT_EQ(AForm.CalOptions().SpecialCheck(), core::scGainOverSamplerate);
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard);
    });
    EXPECT_EQ(Dialogs().filter(QStringLiteral("Special check is enabled. Want to continue?")).size(), 1)
        << Dialogs().join(QStringLiteral(" | ")).toStdString();
    std::vector<std::int32_t> rates;
    for (std::int32_t rate = 100; rate < 1000; rate += 100)
        rates.push_back(rate);
    for (std::int32_t rate = 1000; rate < 10000; rate += 1000)
        rates.push_back(rate);
    for (std::int32_t rate = 10000; rate <= 200000; rate += 10000)
        rates.push_back(rate);
    struct TCase {
        const char* Folder;
        double Range; // the first range, V
        bool Raised;
    };
    for (const TCase& c : {TCase{"ORBEN-ACC", 10.0, false}, TCase{"ORBEN-LV", 50.0, true}}) {
        SCOPED_TRACE(c.Folder);
        const QStringList checks = Files(QStringLiteral("Database/%1").arg(QLatin1String(c.Folder)), QStringLiteral("Report_*.xml"));
        ASSERT_EQ(checks.size(), 1);
        EXPECT_EQ(FileBytes(checks[0]).contains("<CalibrationPass>True</CalibrationPass>"), !c.Raised)
            << FailedEntries(checks[0]).toStdString();
        std::vector<std::int32_t> measured;
        for (const TE2ERateTest& test : E2ERateTests(checks[0])) {
            SCOPED_TRACE(test.SampleRate);
            measured.push_back(test.SampleRate);
            const bool fault = c.Raised && test.SampleRate > 4999;
            EXPECT_EQ(test.Pass, !fault);
            ASSERT_FALSE(test.Points.empty());
            for (const auto& [reference, output] : test.Points) {
                // Zero and the calibrator's 98 % of the range either way.
                if (reference != 0) {
                    EXPECT_NEAR(std::fabs(reference), 0.98 * c.Range, 1e-9 * c.Range);
                }
                EXPECT_NEAR(output, (fault ? 1.01 : 1.0) * reference, 0.001 * c.Range) << reference;
            }
        }
        EXPECT_EQ(measured, rates);
    }
    for (const QString& file : Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml")))
        EXPECT_FALSE(ReceivedFiles().contains(QFileInfo(file).fileName())) << file.toStdString();
}

// The first rack holding other module kinds (the station's rack option): each module's analog
// inputs are checked never adjusted, then the module is adjusted and checked again with the
// dialog's default ticks, the motherboard left out (its road is the rack's own above). The
// never-adjusted module fails every analog-input test (its raw path reads off by its hidden
// gains); after the adjustment every test of the check passes, and each range's factor undoes
// that range's hidden gain.
struct TE2EUsbRackKind {
    const char* Name;
    std::uint8_t Type;
    std::uint32_t Serial;
    std::int32_t Ranges;
    // The analog-input tests of the check (every range at every rate) and their group.
    std::int32_t InputTests;
    const char* InputGroup;
    // What else the passing check measured: the number of each kind of test in its result file,
    // so that no group the station does not model passes by being left out.
    std::vector<std::pair<const char*, int>> Measured;
};

class E2EUsbRackKindRoad : public E2EUsbRackOperator, public ::testing::WithParamInterface<TE2EUsbRackKind> {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override { return {GetParam().Type}; }
};

TEST_P(E2EUsbRackKindRoad, TheNeverAdjustedModuleFailsItsCheckAndPassesItAfterTheAdjustment)
{
    const TE2EUsbRackKind& kind = GetParam();
    // The module's results (the motherboard's are under "ORBEN-CDA").
    const auto moduleFiles = [this](const QString& APattern) {
        QStringList files = Files(QStringLiteral("Database"), APattern);
        files.removeIf([](const QString& AFile) { return AFile.contains(QLatin1String("/ORBEN-CDA/")); });
        return files;
    };
    const QStringList motherboard = {QStringLiteral("ORBEN-CDA")};
    QElapsedTimer timer;
    timer.start();
    QStringList before;
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard, {}, {QLatin1String(kind.InputGroup)});
        before = moduleFiles(QStringLiteral("Report_*.xml"));
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 0, motherboard);
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard);
    });
    std::printf("%s road: %lld ms\n", kind.Name, static_cast<long long>(timer.elapsed()));
    ASSERT_EQ(before.size(), 1) << Files(QStringLiteral("Database"), QStringLiteral("*.xml")).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(E2EFailedInputTests(before[0]).size(), kind.InputTests) << FailedEntries(before[0]).toStdString();
    EXPECT_TRUE(FileBytes(before[0]).contains("<CalibrationPass>False</CalibrationPass>"));

    const QStringList adjustments = moduleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    EXPECT_EQ(FailedEntries(adjustments[0]), QStringLiteral("failed entries:\n"));
    const std::map<int, double> factors = E2EAdjustmentFactors(adjustments[0]);
    ASSERT_EQ(factors.size(), std::size_t(kind.Ranges));
    for (const auto& [range, factor] : factors) {
        const double gain = 1.0 + platform::station::StationModuleRangeError(kind.Serial, range, false, kind.Type).GainError;
        EXPECT_NEAR(factor * gain, 1.0, 0.002) << "range " << range;
    }
    QStringList checks = moduleFiles(QStringLiteral("Report_*.xml"));
    for (const QString& file : before)
        checks.removeAll(file);
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(FailedEntries(checks[0]), QStringLiteral("failed entries:\n"));
    EXPECT_TRUE(FileBytes(checks[0]).contains("<CalibrationPass>True</CalibrationPass>"));
    EXPECT_EQ(E2EElementCount(checks[0], "AITest"), kind.InputTests);
    for (const auto& [element, count] : kind.Measured)
        EXPECT_EQ(E2EElementCount(checks[0], element), count) << element;
}

// The high-speed voltage module (its BNC variant without sensor supply): 11 ranges at 600 kS/s and
// 1 MS/s, noise floors with both low-pass filters, three flat-band and one 100 kHz low-pass test at
// 1 MS/s, the 1 Hz high-pass and six common-mode checks. The high-speed high-voltage module: seven
// ranges from 1600 V on the board's high-voltage path (990 V at most), noise floors of three
// ranges, four low-pass tests and three common-mode checks at 200 V. The high-speed IEPE module: four ranges,
// its noise floors and filters, the board's TEDS chip read through its IEPE source, its 4 and 8 mA
// currents and the sensor status.
INSTANTIATE_TEST_SUITE_P(Kinds, E2EUsbRackKindRoad,
                         ::testing::Values(TE2EUsbRackKind{"HighSpeedVoltage", 17, 0x00C45B21, 11, 22, "Analog IN",
                                                           {{"NoiseFloorTest", 22}, {"LPFilter", 4}, {"HPFilter", 1}, {"CMR", 6}}},
                                           TE2EUsbRackKind{"HighSpeedHighVoltage", 15, 0x00C45B23, 7, 14, "High voltage IN",
                                                           {{"NoiseFloorTest", 6}, {"LPFilter", 4}, {"CMR", 3}}},
                                           TE2EUsbRackKind{"HighSpeedIepe", 10, 0x00C45B22, 4, 8, "Analog IN",
                                                           {{"NoiseFloorTest", 8}, {"LPFilter", 2}, {"HPFilter", 1},
                                                            {"TEDS", 1}, {"IEPECurrent", 2}, {"ExcitationStatus", 1}}}),
                         [](const ::testing::TestParamInfo<TE2EUsbRackKind>& AInfo) {
                             return std::string(AInfo.param.Name);
                         });

// After the high-speed voltage module's adjustment its EEPROM fails in one place: the factor of
// its 2 V range (range 5, kept in row 1 and column 1 of its table) reads 1 % high. The check of its
// analog inputs then fails that range at both rates, and nothing else: each range reads through
// its own pair where the module class put it.
class E2EUsbRackHighSpeedFault : public E2EUsbRackOperator {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override { return {17}; }
};

TEST_F(E2EUsbRackHighSpeedFault, ARaisedFactorOfOneRangeFailsTheCheckOfExactlyThatRange)
{
    const QStringList motherboard = {QStringLiteral("ORBEN-CDA")};
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 0, motherboard);
        const QStringList adjustments = Files(QStringLiteral("Database"), QStringLiteral("Adjustment_*.xml"));
        ASSERT_EQ(adjustments.size(), 1);
        const std::map<int, double> factors = E2EAdjustmentFactors(adjustments[0]);
        ASSERT_EQ(factors.count(5), 1u);
        // The factor's place: the one Single of the EEPROM that holds it.
        platform::station::TSimulatedAmplBus& bus = Station().Devices()[0]->Fpga().AmplBus();
        const std::optional<platform::station::TSimAmplModule> module = bus.Module(0);
        ASSERT_TRUE(module.has_value());
        std::vector<std::size_t> places;
        for (std::size_t address = 0; address + sizeof(float) <= module->Memory.Eeprom.size(); ++address) {
            float value = 0;
            std::memcpy(&value, module->Memory.Eeprom.data() + address, sizeof value);
            if (std::fabs(double(value) - factors.at(5)) < 1e-6 * std::fabs(factors.at(5)))
                places.push_back(address);
        }
        ASSERT_EQ(places.size(), 1u);
        float factor = 0;
        std::memcpy(&factor, module->Memory.Eeprom.data() + places[0], sizeof factor);
        factor *= 1.01F;
        QByteArray bytes(sizeof factor, '\0');
        std::memcpy(bytes.data(), &factor, sizeof factor);
        ASSERT_TRUE(bus.OverwriteEeprom(0, std::uint8_t(places[0]), bytes));
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard, {}, {QStringLiteral("Analog IN")});
    });
    const QStringList checks = Files(QStringLiteral("Database"), QStringLiteral("Report_*.xml"));
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(E2EFailedInputTests(checks[0]),
              (QStringList{QStringLiteral("2V at 600000 S/s"), QStringLiteral("2V at 1000000 S/s")}));
}

} // namespace
} // namespace velmora::e2etests
