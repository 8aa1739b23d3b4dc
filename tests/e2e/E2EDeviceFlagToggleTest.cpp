// The device tools' Box toggle on the default station's first rack device: the message, the case
// text of the rescanned unit, the bit in the device's descriptor memory, and back again.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/devicetools/DeviceToolsUnit.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"

#include <QtEndian>

namespace velmora::e2etests {
namespace {

using E2EDeviceFlagToggle = E2EProgram;

TEST_F(E2EDeviceFlagToggle, TheBoxToggleOfTheRackReachesItsDescriptorMemoryAndBack)
{
    QStringList caseTexts;
    std::vector<std::uint32_t> words;
    QStringList messages;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        AForm.CalOptions().SetAdvancedModeEnabled(true);
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(combo->count(), 2);
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        QCoreApplication::processEvents();
        devices::TUnitUnderTest* unit = AForm.UUTController().SelectedUUT();
        ASSERT_NE(unit, nullptr);
        const QString serial = unit->SerialNumber();
        ASSERT_FALSE(Station().Devices().empty());
        const auto& device = Station().Devices().front();
        auto propertyWord = [&device] {
            const QByteArray word = device->Eeprom().Read(devices::CustomDescriptionAddress + 8, 4);
            return qFromLittleEndian<std::uint32_t>(word.constData());
        };
        ASSERT_NE(AForm.MKUSBDeviceFrame(), nullptr);
        for (int round = 0; round < 2; ++round) {
            AForm.MKUSBDeviceFrame()->DeviceTools().ToggleOption(app::dtfBox);
            EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 60000));
            devices::TUnitUnderTest* again = AForm.UUTController().SelectedUUT();
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->SerialNumber(), serial);
            caseTexts << again->Properties().CaseText();
            words.push_back(propertyWord());
        }
        messages = Dialogs();
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(caseTexts.size(), 2);
    EXPECT_EQ(messages.filter(QStringLiteral("Successfully toggled Box flag.")).size(), 2) << messages.join('\n').toStdString();
    EXPECT_TRUE(caseTexts[0].contains(QStringLiteral("Box"))) << caseTexts[0].toStdString();
    EXPECT_FALSE(caseTexts[1].contains(QStringLiteral("Box"))) << caseTexts[1].toStdString();
    EXPECT_EQ(words[0] & devices::PropBox, devices::PropBox);
    EXPECT_EQ(words[1] & devices::PropBox, 0u);
}

} // namespace
} // namespace velmora::e2etests
