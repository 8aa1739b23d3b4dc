// The device tools' Box toggle on the default station's first rack device: the message, the case
// text of the rescanned unit, the bit in the device's descriptor memory, and back again. The Rack
// toggle on the station's network rack (an X-line device, whose flags keep no rack bit): the flags
// it keeps go back to it as they were.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/devicetools/DeviceToolsUnit.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "platform/station/network/SimulatedNetworkDevice.h"

#include <QRegularExpression>
#include <QtEndian>

namespace velmora::e2etests {
namespace {

using E2EDeviceFlagToggle = E2EProgram;

// Two toggles in one program run: the first must set the Box bit and the second clear it. The
// lambda only gathers case texts, memory words and dialogs; most of them are judged after the
// program has ended. An ASSERT inside the lambda leaves the lambda alone, so the checks after it
// still run.
TEST_F(E2EDeviceFlagToggle, TheBoxToggleOfTheRackReachesItsDescriptorMemoryAndBack)
{
    QStringList caseTexts;
    std::vector<std::uint32_t> words;
    QStringList messages;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        AForm.CalOptions().SetAdvancedModeEnabled(true);
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        // Entry 1 is chosen below, so the list needs two entries at least.
        ASSERT_GE(combo->count(), 2);
        combo->setCurrentIndex(1);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits
        // it itself.
        Q_EMIT combo->activated(1);
        QCoreApplication::processEvents();
        devices::TUnitUnderTest* unit = AForm.UUTController().SelectedUUT();
        ASSERT_NE(unit, nullptr);
        const QString serial = unit->SerialNumber();
        ASSERT_FALSE(Station().Devices().empty());
        const auto& device = Station().Devices().front();
        // Reads the word afresh from the simulated memory at each call, independent of what the
        // program holds about the unit. The four bytes are little-endian: 04 00 00 00 gives 4 on
        // any host.
        auto propertyWord = [&device] {
            const QByteArray word = device->Eeprom().Read(devices::CustomDescriptionAddress + 8, 4);
            return qFromLittleEndian<std::uint32_t>(word.constData());
        };
        ASSERT_NE(AForm.MKUSBDeviceFrame(), nullptr);
        for (int round = 0; round < 2; ++round) {
            AForm.MKUSBDeviceFrame()->DeviceTools().ToggleOption(app::dtfBox);
            EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 60000));
            // The selected unit is fetched again after the rescan instead of using the earlier
            // pointer; the serial number, copied before the loop, shows that it is still the same
            // device.
            devices::TUnitUnderTest* again = AForm.UUTController().SelectedUUT();
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->SerialNumber(), serial);
            caseTexts << again->Properties().CaseText();
            words.push_back(propertyWord());
        }
        messages = Dialogs();
    });
    EXPECT_EQ(result, 0);
    // Guards the indexing below: a lambda left early by a failed ASSERT would have stored fewer
    // than two rounds.
    ASSERT_EQ(caseTexts.size(), 2);
    EXPECT_EQ(messages.filter(QStringLiteral("Successfully toggled Box flag.")).size(), 2) << messages.join('\n').toStdString();
    EXPECT_TRUE(caseTexts[0].contains(QStringLiteral("Box"))) << caseTexts[0].toStdString();
    EXPECT_FALSE(caseTexts[1].contains(QStringLiteral("Box"))) << caseTexts[1].toStdString();
    // Masked, so that the other property bits of the word do not matter.
    EXPECT_EQ(words[0] & devices::PropBox, devices::PropBox);
    EXPECT_EQ(words[1] & devices::PropBox, 0u);
}

// The network rack with one LV16 module.
class E2ENetworkRackFlagToggle : public E2EProgram {
protected:
    std::vector<int> StationNetworkRackModules() const override { return {203}; }
};

// A toggle that reports success yet leaves the mask as it was. Equal values before and after could
// also mean that nothing was written, so the command lines the rack received are checked as well.
TEST_F(E2ENetworkRackFlagToggle, TheRackToggleOfTheNetworkRackWritesBackTheFlagsItKeepsAndItStaysIsolated)
{
    QString caseBefore, caseAfter;
    QByteArray flagsBefore, flagsAfter;
    QStringList flagWrites;
    QStringList messages;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        AForm.CalOptions().SetAdvancedModeEnabled(true);
        const QStringList entries = DeviceEntries(AForm);
        // A regular expression given to indexOf must match the whole entry, hence the leading and
        // trailing wildcards; the parentheses are escaped to be taken literally.
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".*PelmirX \\(PLX0002047\\).*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        QComboBox* combo = DeviceCombo(AForm);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        devices::TUnitUnderTest* unit = AForm.UUTController().SelectedUUT();
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->SerialNumber(), QStringLiteral("PLX0002047"));
        caseBefore = unit->Properties().CaseText();
        ASSERT_NE(Station().NetworkRack(), nullptr);
        platform::station::network::TStationNetworkDevice& rack = Station().NetworkRack()->Device();
        flagsBefore = rack.ToolValue(QStringLiteral("device"), QStringLiteral("flagsmask"));
        // Drops the commands received so far, so that the writes counted later come from the
        // toggle and the rescan after it.
        rack.ClearCommandLines();
        ASSERT_NE(AForm.MKUSBDeviceFrame(), nullptr);
        AForm.MKUSBDeviceFrame()->DeviceTools().ToggleOption(app::dtfRack);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 60000));
        devices::TUnitUnderTest* again = AForm.UUTController().SelectedUUT();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->SerialNumber(), QStringLiteral("PLX0002047"));
        caseAfter = again->Properties().CaseText();
        flagsAfter = rack.ToolValue(QStringLiteral("device"), QStringLiteral("flagsmask"));
        // Unlike indexOf, filter accepts a match anywhere in the line; only lines that set
        // flagsmask are kept.
        flagWrites = rack.CommandLines().filter(QRegularExpression(QStringLiteral("deviceinfo.* -s flagsmask ")));
        messages = Dialogs();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(messages.filter(QStringLiteral("Successfully toggled Rack flag.")).size(), 1) << messages.join('\n').toStdString();
    // The rack is isolated; no rack flag appears, before or after.
    EXPECT_EQ(caseBefore.toStdString(), "Single, ISO");
    EXPECT_EQ(caseAfter.toStdString(), "Single, ISO");
    // One write of the mask, with the isolation bit it held and nothing more.
    EXPECT_EQ(flagsBefore.toStdString(), "4");
    EXPECT_EQ(flagsAfter.toStdString(), "4");
    ASSERT_EQ(flagWrites.size(), 1) << flagWrites.join('\n').toStdString();
    // Matching the end of the line proves that the value is exactly 4, with no further argument
    // after it.
    EXPECT_TRUE(flagWrites[0].endsWith(QStringLiteral("-p device -s flagsmask -v \"4\""))) << flagWrites[0].toStdString();
}

} // namespace
} // namespace velmora::e2etests
