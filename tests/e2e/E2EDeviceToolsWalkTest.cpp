// The device tools' "Initialize modules..." on the default station's first rack device: the
// program walks the device's amplifier bus itself, asks with the list of its modules, and writes
// each module's EEPROM on Yes (nothing on Cancel); the simulated modules' memories are read back.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/devicetools/DeviceToolsUnit.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QAction>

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

} // namespace
} // namespace velmora::e2etests
