// The serial-number scan of the procedure start on a simulated USB device with amplifier modules:
// when the dialog is demanded, which rows it lists, how scanned inputs move through the rows and
// what the check after OK accepts.
#include "app/procedure/ScanSerialNumbersFormUnit.h"

#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "families/adapters/SerialNumberProviders.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/MessageDialogUnit.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedAmplEeprom.h"
#include "platform/station/usb/SimulatedStationModules.h"

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace velmora::app {
namespace {

namespace station = velmora::platform::station;

// One module plugged into a slot: its calibration year and its stored serial number "DA17nnnnnn".
struct TScanSNTestModule {
    // Zero-based slot on the amplifier bus. The grid shows it one higher: slot 5 appears as "Ch
    // 6".
    int Slot;
    // Decides whether the dialog is demanded: 2001 and 2024 pass, while 2000, 1999 and 65535
    // require a scan.
    std::uint16_t CalYear;
    std::uint32_t SerialLow; // the low 32 bits; the high byte is 0xDA
};

// A simulated device with the given modules, connected as a USB unit under test.
class ScanSerialNumbersTest : public ::testing::Test {
protected:
    // The message hook answers with the default button, so no message box blocks the run, and
    // records text and type for the tests. It captures this fixture, so TearDown has to remove it
    // before the fixture dies.
    void SetUp() override
    {
        amplifiers::InstallAmplifierBus();
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FMessages.push_back({AMessage, AType});
            return ADefault;
        });
    }
    void TearDown() override
    {
        Disconnect();
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
        core::SetMessageDialogHook(nullptr);
    }
    // Releases in reverse order of creation: the unit holds an interface slave taken from the
    // controller, so it goes first. Also empties the recorded messages, so that each case of a
    // table counts only its own.
    void Disconnect()
    {
        FUnit.reset();
        FController.reset();
        // There is no layer yet when the first Connect of a test calls this. Otherwise work still
        // queued by the controller is run while the device and the layer exist.
        if (FLayer)
            FLayer->Dispatcher.Pump();
        FDevice.reset();
        FLayer.reset();
        FMessages.clear();
    }
    // A new station each time, so that a table of cases starts afresh. AStationModules: the
    // station's two modules with TEDS chips on their inputs instead of AModules.
    amplifiers::TKVUSBUnitUnderTest& Connect(const std::vector<TScanSNTestModule>& AModules,
                                             devices::TCalDeviceMode AMode = devices::cdmNormal,
                                             bool AStationModules = false)
    {
        // Destroys the unit of the previous call, so a reference returned earlier must not be used
        // after a new Connect.
        Disconnect();
        FLayer = std::make_unique<devices::devicetests::TDeviceLayerStation>();
        devices::devicetests::TDeviceIdentity identity;
        FDevice = FLayer->AddDevice(1, identity);
        for (const TScanSNTestModule& m : AModules) {
            station::TSimAmplModule module;
            module.ModuleType = 12;
            module.HWVersion = 0x01020304;
            station::TSimAmplEepromRecord record;
            record.ModuleType = 12;
            record.CalYear = m.CalYear;
            // The high byte and the low 32 bits together form the ten-digit text: 0xDA and
            // 0x170000AB read back as "DA170000AB".
            record.SerialNumber2 = 0xDA;
            module.Serial = m.SerialLow;
            module.Memory.Eeprom = station::MakeSimAmplEeprom(record, station::TSimAmplEepromState::Adjusted);
            FDevice->Fpga().AmplBus().Plug(m.Slot, module);
        }
        if (AStationModules)
            station::PlugStationAmplifierModules(FDevice->Fpga().AmplBus());
        FController = std::make_unique<devices::TKVDaqController>();
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FLayer->Dispatcher.Pump();
        FController->DaqInterfaces().SetDisableAutodetection(false);
        FController->Rescan();
        FController->Update();
        // EXPECT rather than ASSERT, because the fatal macros return without a value and this
        // function has to return a reference.
        EXPECT_FALSE(FController->Slaves().empty());
        FUnit = devices::TUnitUnderTest::Create<amplifiers::TKVUSBUnitUnderTest>();
        FUnit->SetCalDeviceMode(AMode);
        FUnit->SetInterfaceSlave(FController->Slaves().front());
        EXPECT_TRUE(FUnit->Connect());
        return *FUnit;
    }
    // Feeds the text into column 2 at the grid's cursor row, so the target row depends on where
    // the cursor stands at the time of the call.
    static void Input(TScanSerialNumbersForm& AForm, const QString& AText)
    {
        controls::TKVCellInput input;
        input.SetText(AText);
        AForm.ModulesGridCellInput(2, AForm.ModulesGrid()->CursorRow(), input);
    }
    // Every row's stored serial number as a bar-code reader would type it, a key release after each.
    static void ScanAll(TScanSerialNumbersForm& AForm)
    {
        // The index is read anew on each pass. As inputs move one row down and wrap at the end, as
        // many passes as there are rows reach every row, whichever row comes first.
        for (int i = 0; i < AForm.RowsCount(); ++i) {
            Input(AForm, AForm.Row(AForm.IndexLastSerialNumberScaned())->SerialNumber);
            // Without the release the form would ignore the next input.
            AForm.FormKeyUp();
        }
    }

    struct TScanSNTestMessage {
        QString Text;
        core::TMsgDlgType Type;
    };
    // Members are destroyed in reverse order of declaration, so the layer, declared first,
    // outlives the device, the controller and the unit. Keep this order in line with Disconnect.
    std::unique_ptr<devices::devicetests::TDeviceLayerStation> FLayer;
    std::shared_ptr<station::TSimulatedUsbDevice> FDevice;
    std::unique_ptr<devices::TKVDaqController> FController;
    std::unique_ptr<amplifiers::TKVUSBUnitUnderTest> FUnit;
    std::vector<TScanSNTestMessage> FMessages;
};

TEST_F(ScanSerialNumbersTest, ModulesCalibratedAfter2000ShowNoDialog)
{
    // 2001 is the earliest year that needs no scan; the next test covers 2000, the other side of
    // the limit.
    amplifiers::TKVUSBUnitUnderTest& unit = Connect({{0, 2001, 0x17000001}, {3, 2024, 0x17000002}});
    int shown = 0;
    // The callback stands in for running the dialog. It would reject, so a dialog shown by mistake
    // makes the result false as well as raising the counter.
    EXPECT_TRUE(ScanSerialNumbers(nullptr, &unit, [&](TScanSerialNumbersForm&) {
        ++shown;
        return int(QDialog::Rejected);
    }));
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(ScanSerialNumbersTest, OneModuleAtYear2000DemandsEveryModule)
{
    // The limit itself, a year below it, and the largest 16-bit value, which demands a scan
    // although it is numerically above 2000.
    for (const std::uint16_t year : {std::uint16_t(2000), std::uint16_t(1999), std::uint16_t(65535)}) {
        SCOPED_TRACE(year);
        amplifiers::TKVUSBUnitUnderTest& unit = Connect({{0, 2024, 0x17000001}, {2, year, 0x17000002}, {5, 2024, 0x170000AB}});
        TScanSerialNumbersForm form;
        form.InitFrame(&unit);
        EXPECT_TRUE(form.NeedsSerialNumbersChecked());
        ASSERT_EQ(form.RowsCount(), 3);
        EXPECT_EQ(form.Row(0)->SerialNumber, QStringLiteral("DA17000001"));
        EXPECT_EQ(form.Row(2)->SerialNumber, QStringLiteral("DA170000AB"));
        // Rows are packed while slots may have gaps: slots 0, 2 and 5 become rows 0, 1 and 2, so a
        // row index is not a slot number.
        EXPECT_EQ(form.Row(1)->ModuleIndex, 2);
        // Grid row 0 is the header, so grid row 3 shows Row(2), the module in slot 5.
        EXPECT_EQ(form.ModulesGrid()->FillCellProps(0, 3).Text(), QStringLiteral("Ch 6"));
        EXPECT_FALSE(form.CheckSerialNumbersValid());
        // Scanning only the uncalibrated module is not enough.
        form.show();
        form.ModulesGrid()->SelectCell(2, 2);
        Input(form, QStringLiteral("DA17000002"));
        EXPECT_FALSE(form.CheckSerialNumbersValid());
        // Releases the input of the middle row first; otherwise the first input of ScanAll would
        // be dropped.
        form.FormKeyUp();
        ScanAll(form);
        EXPECT_TRUE(form.CheckSerialNumbersValid());
    }
}

TEST_F(ScanSerialNumbersTest, InTedsModeTheRowsAreTheSensorsFoundOnTheInputs)
{
    // The station's modules: an accelerometer TEDS on input 1 (no adapter type matches it), a
    // charge calibration adapter on input 2, both calibrated on 15.03.2024.
    amplifiers::TKVUSBUnitUnderTest& unit = Connect({}, devices::cdmTEDS, true);
    // The rows come from the sensors found by this read, so it has to precede InitFrame.
    unit.ReadTEDS();
    TScanSerialNumbersForm form;
    form.InitFrame(&unit);
    ASSERT_EQ(form.RowsCount(), 2);
    EXPECT_EQ(form.Row(0)->Name, QStringLiteral("JWQ-NOT-FOUND"));
    EXPECT_EQ(form.Row(0)->SerialNumber, QStringLiteral("240315"));
    EXPECT_EQ(form.Row(0)->ModuleIndex, 0);
    EXPECT_EQ(form.Row(1)->Name, QStringLiteral("QRN-PEL-ADAPTER"));
    EXPECT_EQ(form.Row(1)->SerialNumber, QStringLiteral("CA-0001"));
    EXPECT_EQ(form.Row(1)->ModuleIndex, 1);
    // In this mode the first column holds the bare input number, one above ModuleIndex, without
    // the "Ch" prefix.
    EXPECT_EQ(form.ModulesGrid()->FillCellProps(0, 2).Text(), QStringLiteral("2"));
    EXPECT_FALSE(form.NeedsSerialNumbersChecked()) << "both carry a calibration date";
}

TEST_F(ScanSerialNumbersTest, InputsMoveDownAndTheLastRowWrapsToTheFirst)
{
    amplifiers::TKVUSBUnitUnderTest& unit = Connect({{0, 1990, 0x17000001}, {1, 1990, 0x17000002}});
    TScanSerialNumbersForm form;
    form.InitFrame(&unit);
    form.show();
    EXPECT_EQ(form.ModulesGrid()->CursorRow(), 1);
    Input(form, QStringLiteral("DA17000001"));
    form.FormKeyUp();
    EXPECT_EQ(form.IndexLastSerialNumberScaned(), 1);
    Input(form, QStringLiteral("DA17000002"));
    form.FormKeyUp();
    // After the last row the index returns to 0 and the cursor to grid row 1, just below the
    // header.
    EXPECT_EQ(form.IndexLastSerialNumberScaned(), 0);
    EXPECT_EQ(form.ModulesGrid()->CursorRow(), 1);
    Input(form, QStringLiteral("DA17000009"));
    // A further scan overwrites the earlier one. The text is stored even though it differs from
    // the module's number DA17000001; comparing is left to the later check.
    EXPECT_EQ(form.Row(0)->ScanedSerialNumber, QStringLiteral("DA17000009"));
    EXPECT_EQ(form.ModulesGrid()->FillCellProps(2, 1).Text(), QStringLiteral("DA17000009"));
    EXPECT_EQ(form.Row(1)->ScanedSerialNumber, QStringLiteral("DA17000002"));
}

TEST_F(ScanSerialNumbersTest, ASecondInputBeforeTheKeyReleaseIsIgnored)
{
    amplifiers::TKVUSBUnitUnderTest& unit = Connect({{0, 1990, 0x17000001}, {1, 1990, 0x17000002}});
    TScanSerialNumbersForm form;
    form.InitFrame(&unit);
    form.show();
    // The grid needs the focus in an active window for the key release below to take the path of
    // real keyboard input.
    QApplication::setActiveWindow(&form);
    form.ModulesGrid()->setFocus();
    Input(form, QStringLiteral("DA17000001"));
    Input(form, QStringLiteral("DA17000002"));
    EXPECT_EQ(form.Row(1)->ScanedSerialNumber, QString());
    // The index has already moved on to the second row, so that row stays empty because the
    // release is pending, not because the input went elsewhere.
    EXPECT_EQ(form.IndexLastSerialNumberScaned(), 1);
    // A real key release on the focused grid reaches the dialog first.
    QTest::keyRelease(form.ModulesGrid(), Qt::Key_Return);
    Input(form, QStringLiteral("DA17000002"));
    EXPECT_EQ(form.Row(1)->ScanedSerialNumber, QStringLiteral("DA17000002"));
}

TEST_F(ScanSerialNumbersTest, OKWithAFailingCheckRefusesTheStart)
{
    // Passes and Error are separate because a refused start need not show a message: Cancel
    // returns false silently, while OK with a failed check also reports an error.
    struct TCase {
        const char* Name;
        QString SecondScan; // the first row is always scanned right
        int Result;
        bool Passes;
        bool Error;
    };
    const std::vector<TCase> cases{
        {"case difference", QStringLiteral("DA170000ab"), QDialog::Accepted, false, true},
        {"empty scan", QString(), QDialog::Accepted, false, true},
        {"other number", QStringLiteral("DA170000AC"), QDialog::Accepted, false, true},
        {"all equal", QStringLiteral("DA170000AB"), QDialog::Accepted, true, false},
        {"cancel", QStringLiteral("DA170000AB"), QDialog::Rejected, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The year 2000 in the first module is what brings up the dialog; the second module, of
        // 2024, still has to be scanned.
        amplifiers::TKVUSBUnitUnderTest& unit = Connect({{0, 2000, 0x17000001}, {1, 2024, 0x170000AB}});
        const bool passed = ScanSerialNumbers(nullptr, &unit, [&](TScanSerialNumbersForm& AForm) {
            AForm.show();
            Input(AForm, QStringLiteral("DA17000001"));
            AForm.FormKeyUp();
            // For the empty case no input is made at all, so the second row keeps its initial
            // empty text.
            if (!c.SecondScan.isEmpty())
                Input(AForm, c.SecondScan);
            return c.Result;
        });
        EXPECT_EQ(passed, c.Passes);
        // Fatal on a mismatch, so that FMessages[0] below is not read from an empty vector.
        ASSERT_EQ(FMessages.size(), c.Error ? 1u : 0u);
        if (c.Error) {
            EXPECT_EQ(FMessages[0].Text, QStringLiteral("Serial numbers do not match."));
            EXPECT_EQ(FMessages[0].Type, core::mtError);
        }
    }
}

TEST(ScanSerialNumbersCheck, TenDigitKindAcceptsOnlyItsRange)
{
    // The accepted range runs from DA17000000 to DFFFFFFFFF, and DA16FFFFFF lies just below it.
    // Lower case is refused in the leading D but accepted in later digits, and texts of nine or
    // eleven characters fail.
    const struct {
        const char* Text;
        bool Valid;
    } cases[] = {
        {"DA17000000", true},  {"DFFFFFFFFF", true},  {"DA16FFFFFF", false}, {"D123456789", false},
        {"dA17000000", false}, {"DA17abcdef", true},  {"DA1700000", false},  {"DA170000000", false},
        {"DA1700000G", false}, {"", false},           {"EA17000000", false}, {"DA17 00000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(families::adapters::TSerialNumberProviders::CheckSerialNumberValid(families::adapters::snt10Digits,
                                                                                QString::fromLatin1(c.Text)),
                  c.Valid)
            << c.Text;
}

TEST(ScanSerialNumbersCheck, AUnitWithoutAmplifierModulesNeverDemandsScanning)
{
    TScanSerialNumbersForm form;
    form.InitFrame(nullptr);
    EXPECT_EQ(form.RowsCount(), 0);
    // With no rows there is nothing to compare, so the check passes.
    EXPECT_TRUE(form.CheckSerialNumbersValid());
    // The callback would reject, so a true result shows that its answer plays no part when there
    // is no unit.
    EXPECT_TRUE(ScanSerialNumbers(nullptr, nullptr, [](TScanSerialNumbersForm&) { return int(QDialog::Rejected); }));
}

} // namespace
} // namespace velmora::app
