// The station's EtherCAT rack as an operator meets it: the program as main() makes it lists the
// gate, its two modules and the first family's voltage module behind them with their serial
// numbers after the USB devices; pulling the chain's cable takes them off the list, plugging it
// back lists them again. The DAQ application lists the chain's module channels under their serial
// numbers, after the USB devices' inputs.
#include "e2e/E2EFixture.h"

#include "platform/station/daqapp/SimulatedMarokin.h"

#include <QRegularExpression>

namespace velmora::e2etests {
namespace {

// The gate is listed under the rack's system serial number.
const QStringList RackEntries = {QStringLiteral("PELMIRr-GATE (FA0000100)"), QStringLiteral("PELMIRr-4xUNI (E70000102)"),
                                 QStringLiteral("PELMIRr-4xLV-BAN (E20000103)"), QStringLiteral("TAVRENi-8xLV (650000104)")};

// How many of the rack's entries the list shows.
int RackEntriesListed(const QStringList& AEntries)
{
    const QString all = AEntries.join(QLatin1Char('|'));
    int listed = 0;
    for (const QString& entry : RackEntries)
        listed += all.contains(entry) ? 1 : 0;
    return listed;
}

class E2EEthercatRack : public E2EProgram {
protected:
    // The station's USB devices: the single box, the two modules' devices, the adapter carrier
    // and the clamp carrier; the application's inputs of the single box and of the four measuring
    // devices' slots.
    static constexpr int UsbEntries = 5;
    static constexpr int MeasuringSlots = 8 + 4 * 8;
    // The station's devices besides the rack: the USB devices and the two network devices.
    static constexpr int OtherEntries = UsbEntries + 2;

    // Serves the window until the list shows ACount of the rack's entries beside the other
    // devices (or the time runs out).

    static bool ServeUntilRackListed(app::TMainForm& AForm, int ACount, int AMs)
    {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < AMs) {
            const QStringList entries = DeviceEntries(AForm);
            if (RackEntriesListed(entries) == ACount && entries.size() == OtherEntries + ACount
                && entries.join(QLatin1Char('|')).contains(QStringLiteral("MARO-43-A")))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }
};

TEST_F(E2EEthercatRack, TheStationsEthercatRackIsListedAndFollowsItsCable)
{
    QStringList started;
    QStringList pulled;
    QStringList plugged;
    bool pulledSeen = false;
    bool pluggedSeen = false;
    QStringList moduleChannels;
    int analogInputs = 0;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        started = DeviceEntries(AForm);
        // The station's DAQ application as the program reaches it.
        const platform::daqapp::IAppPtr daqApp = Station().Station().Host()->CreateApp();
        for (const QString& serial : {QStringLiteral("E70000102"), QStringLiteral("E20000103"), QStringLiteral("650000104")}) {
            platform::daqapp::IChannelListExPtr list;
            daqApp->FillChannelList(serial, platform::station::sgAnalogInput, list);
            for (int i = 0; i < list->Count(); ++i)
                moduleChannels << list->Item(i)->Name();
        }
        const platform::daqapp::IChannelsPtr inputs = daqApp->AnalogInputChannels();
        analogInputs = inputs->Count();
        // The chain's first input follows the single box's eight inputs and the eight slots of each
        // measuring device (the two modules' devices, the adapter carrier and the clamp carrier).
        if (analogInputs > MeasuringSlots)
            moduleChannels << inputs->Item(MeasuringSlots)->Name();
        ASSERT_TRUE(Station().SetEthercatLinkPlugged(false));
        pulledSeen = ServeUntilRackListed(AForm, 0, 30000);
        pulled = DeviceEntries(AForm);
        ASSERT_TRUE(Station().SetEthercatLinkPlugged(true));
        pluggedSeen = ServeUntilRackListed(AForm, 4, 30000);
        plugged = DeviceEntries(AForm);
    });
    EXPECT_EQ(result, 0);
    const QString shown = started.join(QStringLiteral(" | "));
    ASSERT_EQ(started.size(), OtherEntries + 4) << shown.toStdString();
    EXPECT_EQ(started[0], QStringLiteral("1 - MARO-43-A (D00000C45B00)"));
    // After the USB devices, the rack in chain order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(started[UsbEntries + i], QStringLiteral("%1 - %2").arg(UsbEntries + 1 + i).arg(RackEntries[i]))
            << shown.toStdString();
    EXPECT_TRUE(pulledSeen) << pulled.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(pulled.size(), OtherEntries) << pulled.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(pluggedSeen) << plugged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(plugged.size(), OtherEntries + 4) << plugged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    // Four channels of each rack module and the voltage module's eight under their serial
    // numbers; the application lists the chain's sixteen where the device list has the modules:
    // after the single box's inputs and the USB devices' eight slots each, before the network
    // device's inputs.
    QStringList expected = {QStringLiteral("E70000102/AI 1"), QStringLiteral("E70000102/AI 2"),
                            QStringLiteral("E70000102/AI 3"), QStringLiteral("E70000102/AI 4"),
                            QStringLiteral("E20000103/AI 1"), QStringLiteral("E20000103/AI 2"),
                            QStringLiteral("E20000103/AI 3"), QStringLiteral("E20000103/AI 4")};
    for (int ch = 1; ch <= 8; ++ch)
        expected << QStringLiteral("650000104/AI %1").arg(ch);
    expected << QStringLiteral("E70000102/AI 1");
    EXPECT_EQ(moduleChannels, expected);
    EXPECT_GE(analogInputs, MeasuringSlots + 16 + 2);
}

} // namespace
} // namespace velmora::e2etests
