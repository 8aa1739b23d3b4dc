// The device tools on the default station: "Initialize modules..." on the first rack device (the
// program walks the device's amplifier bus itself, asks with the list of its modules, and writes
// each module's EEPROM on Yes, nothing on Cancel; the simulated modules' memories are read back),
// and "Fix KVI-ACC scale values" on the adapter carrier's chips.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "amplifiers/TedsHelper.h"
#include "app/devicetools/DeviceToolsUnit.h"
#include "controls/KVTabControl.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "teds/AmplProps.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "teds/Teds.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QAction>
#include <QRegularExpression>

#include <set>

namespace velmora::e2etests {
namespace {

class E2EDeviceToolsWalk : public E2EProgram {
protected:
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EProgram::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetAdvancedModeEnabled(true);
    }
    // The EEPROMs of the modules on the first device's amplifier bus, by slot.
    std::map<int, std::array<std::uint8_t, 256>> Eeproms()
    {
        std::map<int, std::array<std::uint8_t, 256>> memories;
        platform::station::TSimulatedAmplBus& bus = Station().Devices().front()->Fpga().AmplBus();
        for (int slot = 0; slot < 16; ++slot)
            if (const std::optional<platform::station::TSimAmplModule> module = bus.Module(slot))
                memories[slot] = module->Memory.Eeprom;
        return memories;
    }
};

TEST_F(E2EDeviceToolsWalk, InitializeModulesWritesTheEepromOfEveryModuleOnTheBusAfterYes)
{
    RunProgram([&](app::TMainForm& AForm) {
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(combo->count(), 2);
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        QCoreApplication::processEvents();
        ASSERT_NE(AForm.UUTController().SelectedUUT(), nullptr);
        app::TMKUSBDeviceFrame* frame = AForm.MKUSBDeviceFrame();
        ASSERT_NE(frame, nullptr);
        auto* item = frame->findChild<QAction*>(QStringLiteral("MenuItemDeviceInitializeModules"));
        ASSERT_NE(item, nullptr);
        const auto before = Eeproms();
        ASSERT_FALSE(before.empty());

        platform::station::TSimulatedAmplBus& bus = Station().Devices().front()->Fpga().AmplBus();
        bus.ClearFrames();
        // Cancel: asked with every module, nothing written.
        item->trigger();
        ASSERT_EQ(FUserDialogs->Requests.size(), 1u);
        const QString question = FUserDialogs->Requests[0].Prompts.value(0);
        EXPECT_TRUE(question.startsWith(QStringLiteral("The following amplifiers will be initialized:\r\n")))
            << question.toStdString();
        EXPECT_EQ(question.count(QStringLiteral(" -> 27]")), int(before.size())) << question.toStdString();
        EXPECT_EQ(Eeproms(), before);
        EXPECT_TRUE(bus.AllFrames().empty()) << "the listing reads nothing from the bus";
        EXPECT_TRUE(Dialogs().isEmpty());

        // Yes: every module's memory written again from what the program read, so that a header
        // damaged since is whole again; the message lists every module.
        const int firstSlot = before.begin()->first;
        ASSERT_TRUE(bus.OverwriteEeprom(firstSlot, 36, QByteArray(1, '\0')));
        bus.ClearFrames();
        FUserDialogs->Answer(true);
        item->trigger();
        ASSERT_EQ(FUserDialogs->Requests.size(), 2u);
        const QStringList shown = Dialogs();
        ASSERT_EQ(shown.size(), 1) << shown.join('|').toStdString();
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Modules initialized:"))) << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains(QStringLiteral("Failed"))) << shown[0].toStdString();
        EXPECT_EQ(shown[0].count(QStringLiteral(" -> 27]")), int(before.size())) << shown[0].toStdString();
        // the EEPROM writes reached the modules present and no empty slot
        std::set<int> written;
        for (const auto& [address, frame] : bus.AllFrames())
            if (frame.Cmd == 153)
                written.insert(address);
        std::set<int> present;
        for (const auto& [slot, memory] : before)
            present.insert(slot);
        EXPECT_EQ(written, present);
        const auto after = Eeproms();
        ASSERT_EQ(after.size(), before.size());
        // the header block's structure version (27, at 36) in every module, the damaged one too
        for (const auto& [slot, memory] : after)
            EXPECT_EQ(memory[36], 27) << slot;

        // The memory persists: the device read anew lists the same modules with what was written.
        AForm.MKUSBDeviceFrame()->RescanDevices();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 60000));
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        QCoreApplication::processEvents();
        item->trigger();
        ASSERT_EQ(FUserDialogs->Requests.size(), 3u);
        EXPECT_EQ(FUserDialogs->Requests[2].Prompts.value(0).count(QStringLiteral(" -> 27]")), int(before.size()));
        EXPECT_EQ(Eeproms(), after);
    });
}

// An accelerometer adapter of the early batch states its electrical range as 10 .. 10 (its chip
// written so before the road, as those adapters left the factory); the fix writes -10 .. 10 to it
// and leaves every other adapter alone.
TEST_F(E2EDeviceToolsWalk, FixKviAccScaleValuesRewritesOnlyTheAdaptersWithTheOldRange)
{
    constexpr int accelerometer = 3; // the carrier's input 4
    RunProgram([&](app::TMainForm& AForm) {
        const int index = DeviceEntries(AForm).indexOf(QRegularExpression(QStringLiteral(".*D00000C45B03.*")));
        ASSERT_GE(index, 0);
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        auto* tabs = AForm.findChild<controls::TKVTabControl*>(QStringLiteral("ModeTabControl"));
        ASSERT_NE(tabs, nullptr);
        tabs->SetTabIndex(devices::cdmTEDS);
        tabs->OnChange(tabs);
        QCoreApplication::processEvents();
        ASSERT_EQ(AForm.MKUSBDeviceFrame()->CalDeviceMode(), devices::cdmTEDS);
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        ASSERT_NE(unit, nullptr);
        // The chips' ranges (minimum, maximum) as the device layer reads them.
        const auto ranges = [&] {
            std::map<int, std::pair<double, double>> read;
            unit->ReadTEDS();
            devices::IUnitTedsHelper& helper = unit->TedsHelper();
            for (int i = 0; i < 8 && i < helper.Count(); ++i)
                if (teds::TTeds* image = helper.Found(i) ? helper.Teds(i) : nullptr)
                    read[i] = {image->AmplProps().JWQ_ElecValMin(), image->AmplProps().JWQ_ElecValMax()};
            return read;
        };
        amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(*unit);
        ASSERT_NE(helper, nullptr);
        helper->ScanTeds();
        ASSERT_TRUE(helper->Found(accelerometer));
        teds::TTemplate* first = helper->Teds(accelerometer)->TemplateArray().Items(0);
        first->SetJWQ_ElecValMin(10);
        first->SetJWQ_ElecValMax(10);
        ASSERT_TRUE(helper->WriteTeds(accelerometer));
        const auto before = ranges();
        ASSERT_EQ(before.at(accelerometer), std::make_pair(10.0, 10.0));

        auto* item = AForm.MKUSBDeviceFrame()->findChild<QAction*>(QStringLiteral("MenuItemFixKVIACCScaleValues"));
        ASSERT_NE(item, nullptr);
        item->trigger();
        QStringList shown = Dialogs();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0], QStringLiteral("Modules fixed:\r\n4"));
        auto after = before;
        after[accelerometer] = {-10.0, 10.0};
        EXPECT_EQ(ranges(), after);

        // Once fixed, nothing is left to fix.
        item->trigger();
        shown = Dialogs();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[1], QStringLiteral("Modules fixed:"));
        EXPECT_EQ(ranges(), after);
    });
}

} // namespace
} // namespace velmora::e2etests
