// The USB frame over the USB configurator of a simulated USB device: which rows show and take
// input with advanced mode on and off, the count and revision rows' texts, the read-only lock and
// refused commit, the commit report, and the copyable overview labels.
#include "configurators/ui/RuvaREDDeviceFrameUnit.h"

#include "configurators/RuvaREDDeviceConfiguratorUnit.h"
#include "configurators/ui/FrameTestSupport.h"

#include "amplifiers/AmplifierBusInstall.h"
#include "devices/KVAmplBus.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "support/QtPrinters.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::configurators {
namespace {

using devices::devicetests::TDeviceIdentity;
using namespace frametests;

class UsbDeviceFrameTest : public ::testing::Test {
protected:
    void SetUp() override { amplifiers::InstallAmplifierBus(); }
    void TearDown() override
    {
        FFrame.reset();
        FConfigurator.reset();
        FController.reset();
        FDaq.reset();
        FStation.Dispatcher.Pump();
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }
    // A rack device (id 4, EtherCAT option) attached, its unit found, a configurator and the
    // factory's frame bound to it.
    void Attach()
    {
        TDeviceIdentity identity;
        identity.Properties = devices::PropRack;
        identity.Options = devices::OptEtherCAT;
        FDevice = FStation.AddDevice(1, identity, false);
        FStation.Driver.SetNodePresent(FStation.Nodes[1], true);
        devices::TKVDaqController& daq = FDaq->Controller();
        daq.DaqInterfaces().SetDisableAutodetection(true);
        FStation.Dispatcher.Pump();
        daq.DaqInterfaces().SetDisableAutodetection(false);
        FController = std::make_unique<devices::TUnitUnderTestController>();
        FController->Rescan();
        ASSERT_EQ(FController->UUTList().Count(), 1);
        devices::TUnitUnderTest* unit = FController->UUTList().Items(0);
        FConfigurator = TDeviceConfiguratorFactory::CreateDeviceConfigurator(unit);
        ASSERT_NE(FConfigurator, nullptr);
        FFrame = CreateBoundFrame<TRuvaREDDeviceFrame>(unit, FConfigurator.get());
        ASSERT_NE(FFrame, nullptr);
        FFrame->OnUnsavedChangesChanged = [this](QObject* ASender) {
            ++FChangeEvents;
            FLastSender = ASender;
        };
    }
    QByteArray Descriptor() const { return FDevice->Eeprom().Read(0x1E00, 0x100); }
    TDeviceConfigurator& C() { return *FConfigurator; }
    TRuvaREDDeviceFrame& F() { return *FFrame; }

    devices::devicetests::TDeviceLayerStation FStation;
    std::unique_ptr<devices::TKVDaqControllerInstance> FDaq = std::make_unique<devices::TKVDaqControllerInstance>();
    std::shared_ptr<platform::station::TSimulatedUsbDevice> FDevice;
    std::unique_ptr<devices::TUnitUnderTestController> FController;
    std::unique_ptr<TDeviceConfigurator> FConfigurator;
    std::unique_ptr<TRuvaREDDeviceFrame> FFrame;
    TMessageRecorder FMessages;
    int FChangeEvents = 0;
    QObject* FLastSender = nullptr;
};

TEST_F(UsbDeviceFrameTest, TheFactoryMakesTheUsbFrameAndItShowsTheDevice)
{
    Attach();
    EXPECT_EQ(F().LabelDeviceName->text(), C().UUT()->DeviceName());
    EXPECT_EQ(F().EditSerialNumber->Edit()->text(), C().GetSerialNumber());
    EXPECT_EQ(F().ComboDeviceID->ComboBox()->currentText(), "RUVARED4");
    EXPECT_EQ(F().ComboDeviceID->ComboBox()->count(), 9);
    EXPECT_TRUE(IsChecked(F().FlagRow("Rack")));
    EXPECT_TRUE(IsChecked(F().FlagRow("EtherCAT")));
    EXPECT_FALSE(IsChecked(F().FlagRow("Box")));
    // One caption row and one row per module slot of the rack.
    EXPECT_EQ(F().ModulesGrid->StaticRowCount(), C().GetMaxNumberOfModules() + 1);
}

TEST_F(UsbDeviceFrameTest, AnEmptyModuleSlotShowsNotDetectedAndNothingToEdit)
{
    Attach();
    F().SetAdvancedMode(true);
    F().UpdateVisible();
    ASSERT_FALSE(C().GetModuleDetected(0));
    EXPECT_EQ(Cell(F().ModulesGrid, 0, 1).Text, "1");
    EXPECT_EQ(Cell(F().ModulesGrid, 1, 1).Text, "Not detected");
    for (int col = 2; col < F().ModulesGrid->ColCount(); ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(Cell(F().ModulesGrid, col, 1).Text, "/");
        EXPECT_FALSE(Cell(F().ModulesGrid, col, 1).Editable);
    }
}

TEST_F(UsbDeviceFrameTest, RowsFollowAdvancedMode)
{
    Attach();
    struct TCase {
        const char* Row;
        bool Advanced;
        bool Shown;
        bool Editable;
    };
    const TCase cases[] = {
        {"Serial number", false, true, false},       {"Serial number", true, true, true},
        {"System serial number", false, true, false}, {"System serial number", true, true, true},
        {"VCXO value", false, true, false},          {"VCXO value", true, true, true},
        {"Calibration date", false, true, true},     {"Hardware version", false, true, true},
        {"Device ID", false, false, false},          {"Device ID", true, true, true},
        {"Number of CAN ports", true, false, true},  {"EtherCAT revision", false, true, true},
        {"Slot ID", false, false, false},            {"Max. 50 kHz sample rate", false, false, true},
        {"Demo", false, false, true},                {"Has extended warranty", false, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Row) + (c.Advanced ? " advanced" : " normal"));
        F().SetAdvancedMode(c.Advanced);
        F().UpdateVisible();
        auto* row = F().findChild<QWidget*>(QString::fromLatin1(c.Row));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Shown(row), c.Shown);
        if (c.Shown) {
            EXPECT_EQ(Editable(row), c.Editable);
        }
    }
    // "Slot ID" never takes input, in advanced mode neither.
    F().SetAdvancedMode(true);
    F().UpdateVisible();
    EXPECT_FALSE(Editable(F().EditSlotID));
}

TEST_F(UsbDeviceFrameTest, CountRowsTakeNumbersAndDefaultAndLeaveTheItemOnOtherText)
{
    Attach();
    Type(F().EditNumberOfModules, QStringLiteral("3"));
    EXPECT_EQ(C().GetNumberOfModules(), 3);
    EXPECT_FALSE(F().EditNumberOfModules->Invalid());
    Type(F().EditNumberOfModules, QStringLiteral("dEfAuLt"));
    EXPECT_EQ(C().GetNumberOfModules(), 255);
    EXPECT_FALSE(F().EditNumberOfModules->Invalid());
    Type(F().EditNumberOfModules, QStringLiteral("3"));
    for (const char* text : {"three", "", "256", "-1"}) {
        SCOPED_TRACE(text);
        Type(F().EditNumberOfModules, QString::fromLatin1(text));
        EXPECT_TRUE(F().EditNumberOfModules->Invalid());
        EXPECT_EQ(C().GetNumberOfModules(), 3) << "a refused text must not reach the item a commit writes";
    }
    // "Default" is written and shows as "Default" after the reload.
    Type(F().EditNumberOfModules, QStringLiteral("Default"));
    F().CommitChanges();
    EXPECT_EQ(FMessages.Texts(), QStringList{"Changes were written successfully."});
    EXPECT_EQ(F().EditNumberOfModules->Edit()->text(), "Default");
    EXPECT_FALSE(F().EditNumberOfModules->Invalid());
    EXPECT_EQ(C().GetNumberOfModules(), 255);
}

TEST_F(UsbDeviceFrameTest, EtherCATRevisionTakesEightHexadecimalDigits)
{
    Attach();
    const std::uint32_t before = C().GetEtherCATRevision();
    struct TCase {
        const char* Text;
        bool Valid;
        std::uint32_t Value;
    };
    const TCase cases[] = {{"FFFFFFFF", true, 0xFFFFFFFFu}, {"0000001a", true, 0x1Au},   {"100000000", false, 0},
                           {"FG", false, 0},                {"", false, 0},              {"12 34", false, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        Type(F().EditEtherCATRevision, QStringLiteral("00000001"));
        Type(F().EditEtherCATRevision, QString::fromLatin1(c.Text));
        EXPECT_EQ(F().EditEtherCATRevision->Invalid(), !c.Valid);
        EXPECT_EQ(C().GetEtherCATRevision(), c.Valid ? c.Value : 1u);
    }
    F().DiscardChanges();
    EXPECT_EQ(C().GetEtherCATRevision(), before);
    EXPECT_EQ(F().EditEtherCATRevision->Edit()->text(), QStringLiteral("%1").arg(before, 8, 16, QLatin1Char('0')).toUpper());
}

TEST_F(UsbDeviceFrameTest, ReadOnlyLocksEveryRowAndRefusesTheCommit)
{
    Attach();
    const QByteArray before = Descriptor();
    const int writes = FDevice->Eeprom().WriteCount();
    F().SetAdvancedMode(true);
    Type(F().EditHWVersion, QStringLiteral("3.4"));
    ASSERT_TRUE(F().HasUnsavedChanges());
    F().SetReadOnly(true);
    EXPECT_TRUE(C().ReadOnly());
    F().UpdateVisible();
    for (controls::TKVEditPropertyItem* row : F().EditRows()) {
        SCOPED_TRACE(row->Text().toStdString());
        EXPECT_FALSE(Editable(row));
    }
    EXPECT_FALSE(Editable(F().ComboDeviceID));
    for (controls::TKVButtonPropertyItem* row : F().FlagRows) {
        SCOPED_TRACE(row->Text().toStdString());
        EXPECT_FALSE(Editable(row));
    }
    for (int col = 0; col < F().ModulesGrid->ColCount(); ++col)
        EXPECT_FALSE(Cell(F().ModulesGrid, col, 1).Editable) << col;
    FChangeEvents = 0;
    F().CommitChanges();
    EXPECT_EQ(FMessages.Texts(), QStringList{"Writing changes in read-only mode is not allowed."});
    EXPECT_EQ(Descriptor(), before);
    EXPECT_EQ(FDevice->Eeprom().WriteCount(), writes);
    EXPECT_FALSE(F().HasUnsavedChanges());
    EXPECT_EQ(F().EditHWVersion->Edit()->text(), "2.1");
    EXPECT_GE(FChangeEvents, 1);
    EXPECT_EQ(FLastSender, FFrame.get());
}

TEST_F(UsbDeviceFrameTest, ReadOnlyBeforeBindingOnlyStoresTheFlag)
{
    TRuvaREDDeviceFrame frame;
    frame.SetReadOnly(true);
    Attach();
    // The bound configurator keeps its own flag until the next SetReadOnly.
    EXPECT_FALSE(C().ReadOnly());
    EXPECT_TRUE(frame.ReadOnly());
    EXPECT_FALSE(frame.HasUnsavedChanges());
}

TEST_F(UsbDeviceFrameTest, ACommitTheDeviceRefusesShowsTheReport)
{
    Attach();
    QStringList shownLines;
    QString shownCaption;
    F().ExecMemoForm = [&](controls::TMemoForm& AForm) {
        shownLines = AForm.Lines();
        shownCaption = AForm.windowTitle();
    };
    F().SetAdvancedMode(true);
    F().UpdateVisible();
    // The device's own identifier again: the device refuses to take it.
    F().ComboDeviceID->ComboBox()->setCurrentIndex(4);
    F().KVComboBoxSelect();
    ASSERT_FALSE(F().ComboDeviceID->Invalid());
    F().CommitChanges();
    EXPECT_TRUE(FMessages.Texts().isEmpty());
    EXPECT_EQ(shownCaption, "Errors and warnings");
    EXPECT_EQ(shownLines, QStringList{"ERROR: Failed to write device ID"});
}

TEST_F(UsbDeviceFrameTest, ACopyableLabelPutsItsCaptionOnTheClipboard)
{
    auto clipboard = std::make_shared<TMemoryClipboard>();
    const std::shared_ptr<platform::IClipboard> previous = platform::SetClipboard(clipboard);
    Attach();
    F().show();
    QLabel* serial = F().OverviewValues[0];
    ASSERT_FALSE(serial->text().isEmpty());
    EXPECT_TRUE(serial->font().bold());
    EXPECT_EQ(serial->toolTip(), "Click to copy to clipboard");
    QTest::mouseClick(serial, Qt::LeftButton);
    EXPECT_EQ(clipboard->Text, serial->text());
    QTest::mouseClick(F().LabelDeviceName, Qt::LeftButton);
    EXPECT_EQ(clipboard->Text, C().UUT()->DeviceName());
    // Off: bold stays, the click copies nothing.
    F().SetLabelCopyable(serial, false);
    clipboard->Text.clear();
    QTest::mouseClick(serial, Qt::LeftButton);
    EXPECT_TRUE(clipboard->Text.isEmpty());
    EXPECT_TRUE(serial->font().bold());
    platform::SetClipboard(previous);
}

} // namespace
} // namespace velmora::configurators
