// The first USB rack holding an analog-output module (the station's rack option) from the main
// window, with the dialog's default ticks and the motherboard left out (its road is the rack's
// own): the multimeter reads each output on the test board's channel the module class gives it.
// Never adjusted, every output test of the check fails; the adjustment writes each output's slow
// and fast pair into the module's EEPROM, and the next check passes every output test (each
// output at 20000 and 80000 S/s). Then the last output's slow factor raised 1 % in the EEPROM
// fails exactly that output at 20000 S/s: the fast pair serves 80000 S/s. The eight-output
// module's gain-over-sample-rate check holds no test: chosen in the settings, it writes no report
// and the operator is told so.
#include "e2e/E2ESpecialCheck.h"
#include "e2e/E2EUsbRackOperator.h"

#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedStationOutputs.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace velmora::e2etests {
namespace {

// An output module kind: its slot, serial number and outputs, and where its EEPROM keeps the
// first output's pairs (slow and fast factor, slow and fast offset; output k 16 k further).
struct TE2EOutputModuleKind {
    const char* Name;
    std::uint8_t Type;
    std::int32_t Slot;
    std::uint32_t Serial;
    int Outputs;
    std::uint8_t FirstBlock;
    // Whether its gain-over-sample-rate check holds no test.
    bool EmptySpecialCheck = false;
};

// A result file's output tests: "<output> at <rate> S/s" (output from 1) of each, and of those
// that failed.
struct TE2EOutputTests {
    QStringList All;
    QStringList Failed;
};
TE2EOutputTests E2EOutputTests(const QString& AFileName)
{
    TE2EOutputTests tests;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return tests;
    QString channel;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Channel")) {
            channel = xml.attributes().value(QLatin1String("Index")).toString();
            continue;
        }
        if (xml.name() != QLatin1String("AOTest"))
            continue;
        const QString test =
            QStringLiteral("%1 at %2 S/s").arg(channel, xml.attributes().value(QLatin1String("Samplerate")).toString());
        bool pass = false;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("Pass"))
                pass = xml.readElementText() == QLatin1String("True");
            else
                xml.skipCurrentElement();
        }
        tests.All << test;
        if (!pass)
            tests.Failed << test;
    }
    return tests;
}

class E2EUsbRackOutputRoad : public E2EUsbRackOperator, public ::testing::WithParamInterface<TE2EOutputModuleKind> {
protected:
    std::vector<std::uint8_t> StationUsbRackModules() const override
    {
        std::vector<std::uint8_t> slots(std::size_t(GetParam().Slot) + 1, 0);
        slots.back() = GetParam().Type;
        return slots;
    }

    platform::station::TSimulatedAmplBus& Bus() { return Station().Devices()[0]->Fpga().AmplBus(); }
    // The Single at AAddress of the module's EEPROM.
    float StoredFloat(std::uint8_t AAddress)
    {
        const std::optional<platform::station::TSimAmplModule> module = Bus().Module(GetParam().Slot);
        float value = std::nanf("");
        if (module)
            std::memcpy(&value, module->Memory.Eeprom.data() + AAddress, sizeof value);
        return value;
    }
    // The module's result files of a kind (the motherboard's are under "ORBEN-CDA"), oldest first.
    QStringList ModuleFiles(const QString& APattern) const
    {
        QStringList files = Files(QStringLiteral("Database"), APattern);
        files.removeIf([](const QString& AFile) { return AFile.contains(QLatin1String("/ORBEN-CDA/")); });
        return files;
    }
    QString NewModuleReport(const QStringList& ABefore) const
    {
        QStringList reports = ModuleFiles(QStringLiteral("Report_*.xml"));
        for (const QString& file : ABefore)
            reports.removeAll(file);
        return reports.size() == 1 ? reports[0] : QString();
    }
};

TEST_P(E2EUsbRackOutputRoad, TheNeverAdjustedOutputsFailTheAdjustmentWritesTheirPairsAndARaisedFactorFailsItsOutput)
{
    const TE2EOutputModuleKind& kind = GetParam();
    const QStringList motherboard = {QStringLiteral("ORBEN-CDA")};
    QElapsedTimer timer;
    timer.start();
    QString unadjusted;
    QString adjusted;
    QString spoilt;
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard);
        unadjusted = NewModuleReport({});
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 0, motherboard);

        // Each output's pairs undo its hidden errors: gain x (value - offset) through them gives
        // the value back.
        for (int k = 0; k < kind.Outputs; ++k) {
            SCOPED_TRACE(k);
            const platform::station::TStationOutputErrors hidden =
                platform::station::StationModuleOutputErrors(kind.Serial, k);
            const auto address = static_cast<std::uint8_t>(kind.FirstBlock + 16 * k);
            const double slowFactor = StoredFloat(address);
            const double fastFactor = StoredFloat(address + 4);
            const double slowOffset = StoredFloat(address + 8);
            const double fastOffset = StoredFloat(address + 12);
            EXPECT_NE(slowFactor, 1.0) << "the adjustment wrote this output";
            for (const double x : {-9.9, 0.0, 9.9}) {
                EXPECT_NEAR(slowFactor * (x - slowOffset) * (1 + hidden.GainError) + hidden.Offset, x, 0.0002) << x;
                EXPECT_NEAR(fastFactor * (x - fastOffset) * (1 + hidden.GainError) * (1 + hidden.FastGainError) + hidden.Offset,
                            x, 0.0002)
                    << x;
            }
        }
        const QStringList reports = ModuleFiles(QStringLiteral("Report_*.xml"));
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard);
        adjusted = NewModuleReport(reports);

        // The last output's slow factor raised 1 % in the module's EEPROM.
        const auto spoiltAddress = static_cast<std::uint8_t>(kind.FirstBlock + 16 * (kind.Outputs - 1));
        float factor = StoredFloat(spoiltAddress) * 1.01F;
        QByteArray bytes(sizeof factor, '\0');
        std::memcpy(bytes.data(), &factor, sizeof factor);
        ASSERT_TRUE(Bus().OverwriteEeprom(kind.Slot, spoiltAddress, bytes));
        const QStringList passed = ModuleFiles(QStringLiteral("Report_*.xml"));
        ChooseRack(AForm, "D00000C45B01");
        StartRack(AForm, 1, motherboard);
        spoilt = NewModuleReport(passed);

        if (kind.EmptySpecialCheck) {
            AForm.CalOptions().SetLocation(QStringLiteral("Calibration laboratory"));
            ASSERT_NO_FATAL_FAILURE(E2EChooseSpecialCheck(AForm, QStringLiteral("Gain over samplerate")));
            const QStringList before = ModuleFiles(QStringLiteral("*.xml"));
            ChooseRack(AForm, "D00000C45B01");
            StartRack(AForm, 1, motherboard, {}, {}, 0);
            EXPECT_EQ(ModuleFiles(QStringLiteral("*.xml")), before);
            EXPECT_EQ(Dialogs().filter(QStringLiteral("Special check is enabled. Want to continue?")).size(), 1);
            EXPECT_EQ(Dialogs().value(Dialogs().size() - 1), QStringLiteral("There is no report for this device."));
        }
    });
    std::printf("%s road: %lld ms\n", kind.Name, static_cast<long long>(timer.elapsed()));

    ASSERT_FALSE(unadjusted.isEmpty());
    const TE2EOutputTests before = E2EOutputTests(unadjusted);
    EXPECT_EQ(before.All.size(), 2 * kind.Outputs);
    EXPECT_EQ(before.Failed, before.All);
    EXPECT_TRUE(FileBytes(unadjusted).contains("<CalibrationPass>False</CalibrationPass>"));

    const QStringList adjustments = ModuleFiles(QStringLiteral("Adjustment_*.xml"));
    ASSERT_EQ(adjustments.size(), 1);
    // The adjustment's tests have no limits of their own (their points are judged against none).
    const TE2EOutputTests adjustment = E2EOutputTests(adjustments[0]);
    EXPECT_EQ(adjustment.All.size(), 2 * kind.Outputs);
    EXPECT_TRUE(adjustment.Failed.isEmpty()) << adjustment.Failed.join(QLatin1Char(' ')).toStdString();

    ASSERT_FALSE(adjusted.isEmpty());
    const TE2EOutputTests after = E2EOutputTests(adjusted);
    QStringList expected;
    for (int k = 1; k <= kind.Outputs; ++k)
        expected << QStringLiteral("%1 at 20000 S/s").arg(k) << QStringLiteral("%1 at 80000 S/s").arg(k);
    EXPECT_EQ(after.All, expected);
    EXPECT_TRUE(after.Failed.isEmpty()) << FailedEntries(adjusted).toStdString();
    EXPECT_TRUE(FileBytes(adjusted).contains("<CalibrationPass>True</CalibrationPass>"));

    ASSERT_FALSE(spoilt.isEmpty());
    EXPECT_EQ(E2EOutputTests(spoilt).Failed, QStringList{QStringLiteral("%1 at 20000 S/s").arg(kind.Outputs)})
        << FailedEntries(spoilt).toStdString();
    EXPECT_TRUE(FileBytes(spoilt).contains("<CalibrationPass>False</CalibrationPass>"));
}

// The eight-output module in slot 0 (output k on board channel k) and the single-output module
// in slot 2 (its output on the board channel of its slot).
INSTANTIATE_TEST_SUITE_P(Kinds, E2EUsbRackOutputRoad,
                         ::testing::Values(TE2EOutputModuleKind{"EightOutputs", 7, 0, 0x00C45B31, 8, 41, true},
                                           TE2EOutputModuleKind{"SingleOutput", 40, 2, 0x00C45B32, 1, 73}),
                         [](const ::testing::TestParamInfo<TE2EOutputModuleKind>& AInfo) {
                             return std::string(AInfo.param.Name);
                         });

} // namespace
} // namespace velmora::e2etests
