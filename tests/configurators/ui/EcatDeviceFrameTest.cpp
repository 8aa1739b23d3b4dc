// The EtherCAT frame over the EtherCAT configurator on a simulated chain behind the real
// transport: the self-test cells and page, the sub-type row, the module grid's editable cells,
// the channel-count row and the EEPROM rewrite with its questions and outcomes.
#include "configurators/ui/MaroECATDeviceFrameUnit.h"

#include "configurators/MaroECATDeviceConfiguratorUnit.h"
#include "configurators/ui/FrameTestSupport.h"

#include "controls/KVButton.h"
#include "controls/KVMenu.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "devices/uut/GenericFirmwareSelfTestStatus.h"
#include "ethercat/EthercatMasterFixture.h"
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "ethercat/transport/KVECATUnitUnderTest.h"
#include "platform/network/NetworkAdapters.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::configurators {
namespace {

namespace net = platform::network;
namespace station = platform::station;
using ethercat::ethercattests::LittleBytes;
using ethercat::ethercattests::MarokinSlaveIdentity;
using ethercat::transport::TKVDaqEtherCATInterface;
using ethercat::transport::TKVDaqEtherCATInterfacePort;
using ethercat::transport::TKVECATUnitUnderTest;
using namespace frametests;

// The adapter entry, the simulated chain's link name and the port's link name all come from this
// one value. They have to agree, or the port would open a link the chain is not on.
const QString EcatFrameChainGuid = QStringLiteral("{5A0E1C00-0000-4E11-8E2F-0000000EC087}");

// A module with its versions, serial number, dates, channel count and no flag set.
station::TSimulatedEthercatSlave& AddEcatModule(station::TSimulatedEthercatChain& AChain, std::uint32_t ADeviceId,
                                                std::uint64_t ASerial, const char* AFirmware, std::uint16_t AChannels = 0)
{
    station::TSimulatedEthercatSlave& slave = AChain.AddSlave(MarokinSlaveIdentity(ADeviceId));
    slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), station::CoeTypeVisibleString, QByteArray(AFirmware));
    slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), station::CoeTypeVisibleString, QByteArray("1.0.0.1"));
    slave.SetEntryValue(0x8020, 4, QStringLiteral("serial"), station::CoeTypeUnsigned64, LittleBytes(ASerial));
    // AChannels is stored in the slave's SII memory as well as passed to the shunts below, so a
    // 229 added with 2 channels has the same count in both places.
    slave.SetSiiWord(0x200, AChannels);
    slave.SetSiiWord(0x202, 0);
    slave.SetSiiWord(0x204, 0xFFFF);
    // Device 229 alone gets these module entries. The tests use it as the device with modules and
    // 101 as the one without, where the module grid keeps just its caption row.
    if (ADeviceId == 229) {
        slave.SetEntryValue(0x9000, 1, QStringLiteral("Module firmware"), station::CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x01020000));
        slave.SetEntryValue(0x9000, 2, QStringLiteral("Module hardware"), station::CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x01000001));
        slave.SetInternalShunts(AChannels, {100000});
    }
    ethercat::ethercattests::GiveCommandManagers(slave);
    slave.SetDeviceCommandHandler(station::TSimulatedEthercatSlave::NotSupportedHandler());
    return slave;
}

// Drives a real frame and configurator against simulated slaves. A test first fills FChain, then
// calls Connect once, which makes one unit per slave present at that moment, and then calls Load
// with a slave index to get the frame for that unit. The slave, unit and Load indexes are the same
// number, so slaves have to be added before Connect.
class EcatDeviceFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        FAdapters.AddAdapter({EcatFrameChainGuid, "Wired", net::AdapterTypeEthernet, net::AdapterMedium802_3, true,
                              net::AdapterStatusOperational});
    }
    void TearDown() override
    {
        // Teardown runs from user to used: the frame is bound to the configurator, the
        // configurator was made for a unit, and the units hold slaves obtained from the
        // interface's port. Resetting in another order would leave one of them with a pointer to a
        // destroyed object.
        FFrame.reset();
        FConfigurator.reset();
        FUnits.clear();
        FInterface.reset();
        // Pumped after the interface is gone but while the services still exist, so work left in
        // the queue runs before its surroundings are taken down.
        FDispatcher.Pump();
        FServices.reset();
        // Unloading happens here because FLibrary and FLoader are fixture members and outlive
        // TearDown.
        if (ethercat::SoemLibraryLoaded())
            ethercat::UnloadSoemLibrary();
    }
    // The chain connected and initiated; AFirmware overrides the firmware text the slaves' units
    // see (the generic devices carry none of their own); one unit per device.
    void Connect(const QStringList& AFirmware = {})
    {
        FInterface = std::make_unique<TKVDaqEtherCATInterface>();
        FInterface->AfterCreate();
        // The monitor is stopped before the port exists; the connect and initiate steps are then
        // run explicitly below.
        FInterface->StopMonitor();
        std::unique_ptr<devices::TKVDaqInterfacePort> port =
            FInterface->CreatePort(net::TSimulatedNetworkAdapters::LinkName(EcatFrameChainGuid), nullptr);
        // Taken before the move, which empties port. The interface owns the object from AddPort
        // on, so FPort is a plain observer that is valid until FInterface is reset.
        FPort = static_cast<TKVDaqEtherCATInterfacePort*>(port.get());
        FInterface->AddPort(std::move(port));
        FPort->Connect();
        FPort->Initiate();
        // AFirmware may be shorter than the chain, and an empty entry is skipped.
        // Connect({"0.05"}) on two slaves therefore overrides slave 0 and leaves slave 1 alone.
        // The override is set before the unit is attached and connected, so the unit meets the
        // final text.
        for (int i = 0; i < FChain.SlaveCount(); ++i) {
            if (i < AFirmware.size() && !AFirmware[i].isEmpty())
                FPort->EtherCATSlave(i)->SetFWVersion(AFirmware[i]);
            auto unit = devices::TUnitUnderTest::Create<TKVECATUnitUnderTest>();
            unit->SetInterfaceSlave(FPort->EtherCATSlave(i));
            unit->Connect();
            FUnits.push_back(std::move(unit));
        }
    }
    TMaroECATDeviceFrame& Load(int AIndex)
    {
        // The old frame goes first because assigning FConfigurator below destroys the configurator
        // it is bound to. A frame reference from an earlier Load is dangling after this point.
        FFrame.reset();
        devices::TUnitUnderTest* unit = FUnits[std::size_t(AIndex)].get();
        FConfigurator = TDeviceConfiguratorFactory::CreateDeviceConfigurator(unit);
        FFrame = CreateBoundFrame<TMaroECATDeviceFrame>(unit, FConfigurator.get());
        // A null frame means the factory made none or one of another class. This throws because
        // gtest's ASSERT macros need a function returning void, and this one returns a reference.
        if (!FFrame)
            throw std::runtime_error("no EtherCAT frame");
        // Each refresh request has to come from the current frame and without commit. The count is
        // not reset by Load, so a test that loads several frames clears it itself.
        FFrame->OnPerformRefresh = [this](QObject* ASender, bool ACommit) {
            EXPECT_EQ(ASender, FFrame.get());
            EXPECT_FALSE(ACommit);
            ++FRefreshes;
        };
        return *FFrame;
    }
    TDeviceConfigurator& C() { return *FConfigurator; }

    // Members are destroyed in reverse order, so the dispatcher outlives the services that point
    // to it, and the adapters and library outlive the scoped objects that refer to them.
    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    net::TSimulatedNetworkAdapters FAdapters;
    net::TScopedNetworkAdapters FScopedAdapters{FAdapters};
    station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    station::TSimulatedEthercatChain FChain{net::TSimulatedNetworkAdapters::LinkName(EcatFrameChainGuid)};
    ethercat::ethercattests::TEthercatLogCapture FLog;
    std::unique_ptr<TKVDaqEtherCATInterface> FInterface;
    TKVDaqEtherCATInterfacePort* FPort = nullptr;
    std::vector<std::unique_ptr<TKVECATUnitUnderTest>> FUnits;
    std::unique_ptr<TDeviceConfigurator> FConfigurator;
    std::unique_ptr<TMaroECATDeviceFrame> FFrame;
    // Hooks the message dialogs for the whole life of the fixture. With no queued answer, a
    // question gets its default result.
    TMessageRecorder FMessages;
    int FRefreshes = 0;
};

TEST_F(EcatDeviceFrameTest, SelfTestCellsShowTestedResultsAndTheirStates)
{
    station::TSimulatedEthercatSlave& generic = AddEcatModule(FChain, 98, 0x0A00000001ULL, "0.05");
    // Tests 1, 4 and 6 tested (bits 0x1, 0x8, 0x80), test 7 (0x100) not; 1 and 4 failed.
    generic.SetEntryValue(0x8010, 2, QStringLiteral("tested"), station::CoeTypeUnsigned64, LittleBytes<std::uint64_t>(0x089));
    // A set result bit means failure. Of the tested mask 0x089, the result 0x009 covers 0x001 and
    // 0x008 but not 0x080, so rows 1 and 2 read FAIL and row 3 PASS. Bit 0x100 is in neither mask,
    // so row 4 is untested and its result is "/".
    generic.SetEntryValue(0x8010, 1, QStringLiteral("result"), station::CoeTypeUnsigned64, LittleBytes<std::uint64_t>(0x009));
    AddEcatModule(FChain, 229, 0x0A00000002ULL, "1.30", 2);
    Connect({QStringLiteral("0.05")});
    TMaroECATDeviceFrame& frame = Load(0);
    frame.UpdateVisible();
    EXPECT_TRUE(Shown(frame.MenuItem("Self-tests")));
    // One caption row plus four self-tests. Grid row n therefore shows list item n - 1, as the
    // name and register checks below rely on.
    ASSERT_EQ(frame.SelfTestsGrid->StaticRowCount(), 5);
    const struct {
        int Row;
        const char* Tested;
        controls::TKVGridCellState TestedState;
        const char* Result;
        controls::TKVGridCellState ResultState;
    } expected[] = {{1, "Tested", controls::csNormal, "FAIL", controls::csError},
                    {2, "Tested", controls::csNormal, "FAIL", controls::csError},
                    {3, "Tested", controls::csNormal, "PASS", controls::csOK},
                    {4, "Untested", controls::csWarning, "/", controls::csNormal}};
    const devices::TGenericFirmwareSelfTestStatusList& list = *FUnits[0]->Properties().SelfTestStatusList();
    for (const auto& row : expected) {
        SCOPED_TRACE(row.Row);
        const TCell tested = Cell(frame.SelfTestsGrid, 1, row.Row);
        const TCell result = Cell(frame.SelfTestsGrid, 2, row.Row);
        EXPECT_EQ(tested.Text, row.Tested);
        EXPECT_EQ(tested.State, row.TestedState);
        EXPECT_EQ(result.Text, row.Result);
        EXPECT_EQ(result.State, row.ResultState);
        EXPECT_EQ(Cell(frame.SelfTestsGrid, 0, row.Row).Text, list.Items(row.Row - 1)->Name());
        EXPECT_EQ(Cell(frame.SelfTestsGrid, 4, row.Row).Text, list.Items(row.Row - 1)->TestedRegister());
        EXPECT_FALSE(tested.Editable);
    }
    // A device without self-tests has no such page.
    TMaroECATDeviceFrame& other = Load(1);
    other.UpdateVisible();
    EXPECT_FALSE(Shown(other.MenuItem("Self-tests")));
    // The menu item carries the index of its page, so the tab is checked as well as the menu
    // entry.
    EXPECT_FALSE(other.Pages()->isTabVisible(other.MenuItem("Self-tests")->PageControlIndex()));
}

TEST_F(EcatDeviceFrameTest, ModuleCellsAndTheChannelCountRow)
{
    AddEcatModule(FChain, 229, 0x0A00000002ULL, "1.30", 1);
    AddEcatModule(FChain, 101, 0x0A00000003ULL, "3.14");
    Connect();
    TMaroECATDeviceFrame& frame = Load(0);
    ASSERT_EQ(frame.ModulesGrid->StaticRowCount(), 2);
    struct TCase {
        bool Advanced, ReadOnly, HWEditable;
    };
    // Advanced mode opens the hardware version cell in column 2, and read-only overrides it.
    // Column 1 stays closed in each combination.
    for (const TCase& c : {TCase{false, false, false}, TCase{true, false, true}, TCase{true, true, false}}) {
        SCOPED_TRACE(std::to_string(c.Advanced) + std::to_string(c.ReadOnly));
        frame.SetAdvancedMode(c.Advanced);
        frame.SetReadOnly(c.ReadOnly);
        frame.UpdateVisible();
        EXPECT_EQ(Cell(frame.ModulesGrid, 2, 1).Editable, c.HWEditable);
        EXPECT_EQ(Cell(frame.ModulesGrid, 2, 1).Text, C().GetModuleHWVersion(0));
        EXPECT_FALSE(Cell(frame.ModulesGrid, 1, 1).Editable);
    }
    // The last case left both modes on. Read-only is cleared before typing, while advanced mode
    // stays on.
    frame.SetReadOnly(false);
    const std::uint8_t count = C().GetNumberOfModules();
    // Refused text marks the row invalid but reaches neither the configurator nor the
    // unsaved-changes state. The valid "6" afterwards clears the mark and is stored.
    Type(frame.EditNumberOfModules, QStringLiteral("eight"));
    EXPECT_TRUE(frame.EditNumberOfModules->Invalid());
    EXPECT_EQ(C().GetNumberOfModules(), count) << "a refused text must not set a channel count of 0";
    EXPECT_FALSE(frame.HasUnsavedChanges());
    Type(frame.EditNumberOfModules, QStringLiteral("6"));
    EXPECT_FALSE(frame.EditNumberOfModules->Invalid());
    EXPECT_EQ(C().GetNumberOfModules(), 6);
    // A device without modules: only the caption row.
    TMaroECATDeviceFrame& plain = Load(1);
    EXPECT_EQ(plain.ModulesGrid->StaticRowCount(), 1);
}

TEST_F(EcatDeviceFrameTest, TheSubTypeRowListsTheNamesAndTakesAChoiceOnlyInAdvancedMode)
{
    AddEcatModule(FChain, 101, 0x0A00000003ULL, "3.14");
    Connect();
    TMaroECATDeviceFrame& frame = Load(0);
    controls::TKVComboBox* combo = frame.ComboSubType->ComboBox();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Low voltage (LV)");
    EXPECT_EQ(combo->itemText(1), "Low current (LA)");
    frame.UpdateVisible();
    EXPECT_TRUE(Shown(frame.ComboSubType));
    EXPECT_FALSE(Editable(frame.ComboSubType));
    frame.SetAdvancedMode(true);
    frame.UpdateVisible();
    EXPECT_TRUE(Editable(frame.ComboSubType));
    combo->setCurrentIndex(1);
    // The select handler is called directly after the index is set; index 1 then reads back as
    // sub-type 1.
    frame.KVComboBoxSelect();
    EXPECT_FALSE(frame.ComboSubType->Invalid());
    EXPECT_EQ(C().GetSubType(), 1);
}

TEST_F(EcatDeviceFrameTest, ReinitializeAsksRewritesAndReportsTheOutcome)
{
    struct TCase {
        const char* Name;
        bool PendingEdit;
        bool Unanswered;
        std::vector<core::TModalResult> Answers;
        QStringList Messages;
        bool Rewritten;
        // A refused rewrite still expects one refresh, while a cancelled question and pending
        // edits expect none.
        int Refreshes;
    };
    const QString question = QStringLiteral("Are you sure you want to reinitialize device EEPROM?");
    const TCase cases[] = {
        {"pending edits", true, false, {}, {"Unsaved changes have been made. Save or discard them and then try again."}, false, 0},
        {"cancel", false, false, {core::mrCancel}, {question}, false, 0},
        {"yes", false, false, {core::mrYes}, {question, "Please power cycle device now."}, true, 1},
        {"refused rewrite", false, true, {core::mrYes}, {question, "Error: The device EEPROM was not rewritten."}, false, 1},
    };
    // Each case has its own slave, so a rewritten EEPROM or a pending edit does not carry over to
    // the next. The serial numbers differ by the case index.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        AddEcatModule(FChain, 229, 0x0A00000010ULL + i, "1.30", 1);
    Connect();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        FRefreshes = 0;
        FMessages.Shown.clear();
        station::TSimulatedEthercatSlave& slave = FChain.Slave(static_cast<int>(i));
        // Marker values that differ from the rewritten 0x0C05 and 0x4400, so finding them intact
        // after the click shows that these words were not written.
        slave.SetSiiWord(0, 0x1111);
        slave.SetSiiWord(1, 0x2222);
        TMaroECATDeviceFrame& frame = Load(static_cast<int>(i));
        frame.SetAdvancedMode(true);
        frame.UpdateVisible();
        EXPECT_TRUE(Shown(frame.ButtonReinitialize));
        if (c.PendingEdit)
            Type(frame.EditSerialNumber, QStringLiteral("A00000099"));
        // Armed after the frame is loaded, so the failure strikes the rewrite and not the loading.
        // It is lifted again right after the click, before the words are checked.
        if (c.Unanswered)
            slave.SetEepromWordUnanswered(0);
        // Replaces the whole queue, so an answer left unused by an earlier case cannot answer this
        // one's question.
        FMessages.Answers.assign(c.Answers.begin(), c.Answers.end());
        frame.ButtonReinitialize->Button()->click();
        slave.SetEepromWordUnanswered(0, false);
        EXPECT_EQ(FMessages.Texts(), c.Messages);
        EXPECT_EQ(slave.SiiWord(0), c.Rewritten ? 0x0C05 : 0x1111);
        EXPECT_EQ(slave.SiiWord(1), c.Rewritten ? 0x4400 : 0x2222);
        EXPECT_EQ(FRefreshes, c.Refreshes);
    }
}

} // namespace
} // namespace velmora::configurators
