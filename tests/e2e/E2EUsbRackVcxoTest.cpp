// Each USB rack's oscillator from the main window: the adjustment with the rack's motherboard
// ticked finds its VCXO channel in the DAQ application, searches the pulse width that puts the
// oscillator on its frequency and stores it in the rack's converter record with today's date; the
// check measures it within its limits. After a restart of the program the station's rack powers up
// on the stored pulse width (the station holds it, not the test).
#include "e2e/E2EOperatorRoad.h"

#include "app/main/StationSettings.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QDate>
#include <QRegularExpression>
#include <QXmlStreamReader>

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

// A rack: its entry in the device list (the second shows its system's serial number) and its
// place among the station's measuring devices.
struct TE2ERack {
    const char* Entry;
    std::size_t Device;
};

class E2EUsbRackVcxo : public E2EOperatorRoad, public ::testing::WithParamInterface<TE2ERack> {
protected:
    static void ChooseRack(app::TMainForm& AForm)
    {
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        const int index = DeviceEntries(AForm).indexOf(
            QRegularExpression(QStringLiteral(".*ORBEN-CDA \\(%1\\).*").arg(QLatin1String(GetParam().Entry))));
        ASSERT_GE(index, 0) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
    }
    // AType (0 adjustment, 1 check) of the rack's motherboard alone, with the dialog's groups.
    void StartMotherboard(app::TMainForm& AForm, std::uint8_t AType)
    {
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            QListWidget* list = ADialog.ModulesList();
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(list->item(i)->text().startsWith(QLatin1String("Motherboard")) ? Qt::Checked
                                                                                                          : Qt::Unchecked);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        // The ERP does not know the rack: the operator goes on without uploads.
        FPlatform.OnShow = [this]() {
            const QString last = FPlatform.Messages().value(FPlatform.Messages().size() - 1);
            FPlatform.Answer = last.startsWith(QStringLiteral("Serial number not found in global database.")) ? core::mrYes
                                                                                                             : core::mrOk;
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(AType);
        FPlatform.OnShow = nullptr;
        FPlatform.Answer = core::mrOk;
        EXPECT_EQ(watcher.Previews(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }
};

TEST_P(E2EUsbRackVcxo, TheAdjustedPulseWidthIsStoredCheckedAndLoadedAgainAfterARestart)
{
    devices::TRUVARED_Desc_ADC4 record;
    RunProgram([&](app::TMainForm& AForm) {
        ChooseRack(AForm);
        StartMotherboard(AForm, 0);
        ChooseRack(AForm);
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        ASSERT_NE(unit, nullptr);
        devices::TKVDadezMemoryModule* memory = unit->InterfaceSlave() ? unit->InterfaceSlave()->MemoryModule() : nullptr;
        ASSERT_NE(memory, nullptr);
        record = memory->MKUSBADCDesc4();
        StartMotherboard(AForm, 1);
    });
    for (const QString& dialog : Dialogs())
        EXPECT_FALSE(dialog.contains(QStringLiteral("VCXO channel not found."))) << dialog.toStdString();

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

    // A new start: the station comes up from the memories it kept.
    FServices.reset();
    app::ResetDeploymentValues();
    app::TProgramServicesOptions options;
    options.DialogPlatform = &FPlatform;
    FServices = std::make_unique<app::TProgramServices>(options);
    ASSERT_TRUE(Station().Running());
    ASSERT_GT(Station().Devices().size(), GetParam().Device);
    EXPECT_EQ(int(Station().Devices()[GetParam().Device]->Fpga().VCXOPulseWidth()), adjusted.PulseWidth);
}

INSTANTIATE_TEST_SUITE_P(Racks, E2EUsbRackVcxo,
                         ::testing::Values(TE2ERack{"D00000C45B01", 0}, TE2ERack{"D00000C4A001", 1}),
                         [](const ::testing::TestParamInfo<TE2ERack>& AInfo) {
                             return AInfo.param.Device == 0 ? std::string("first") : std::string("second");
                         });

} // namespace
} // namespace velmora::e2etests
