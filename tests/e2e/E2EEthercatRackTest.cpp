// The station's EtherCAT rack as an operator meets it: the program as main() makes it lists the
// gate, its two modules and the first family's voltage module behind them with their serial
// numbers after the USB devices; pulling the chain's cable takes them off the list, plugging it
// back lists them again. The DAQ application lists the rack modules' channels under their serial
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
    // Serves the window until the list shows ACount of the rack's entries beside the four USB
    // devices (or the time runs out).
    // The station's devices besides the rack: the four USB devices (the clamp carrier last) and
    // the network device.
    static constexpr int OtherEntries = 5;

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
        for (const QString& serial : {QStringLiteral("E70000102"), QStringLiteral("E20000103")}) {
            platform::daqapp::IChannelListExPtr list;
            daqApp->FillChannelList(serial, platform::station::sgAnalogInput, list);
            for (int i = 0; i < list->Count(); ++i)
                moduleChannels << list->Item(i)->Name();
        }
        const platform::daqapp::IChannelsPtr inputs = daqApp->AnalogInputChannels();
        analogInputs = inputs->Count();
        if (analogInputs >= 8)
            moduleChannels << inputs->Item(analogInputs - 8)->Name();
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
        EXPECT_EQ(started[OtherEntries - 1 + i], QStringLiteral("%1 - %2").arg(OtherEntries + i).arg(RackEntries[i]))
            << shown.toStdString();
    EXPECT_TRUE(pulledSeen) << pulled.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(pulled.size(), OtherEntries) << pulled.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(pluggedSeen) << plugged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(plugged.size(), OtherEntries + 4) << plugged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    // Four channels of each module under its serial number; the rack's eight are the last inputs
    // the application lists (after the USB devices' ten and the network device's places).
    const QStringList expected = {QStringLiteral("E70000102/AI 1"), QStringLiteral("E70000102/AI 2"),
                                  QStringLiteral("E70000102/AI 3"), QStringLiteral("E70000102/AI 4"),
                                  QStringLiteral("E20000103/AI 1"), QStringLiteral("E20000103/AI 2"),
                                  QStringLiteral("E20000103/AI 3"), QStringLiteral("E20000103/AI 4"),
                                  QStringLiteral("E70000102/AI 1")};
    EXPECT_EQ(moduleChannels, expected);
    EXPECT_GE(analogInputs, 10 + 8);
}

} // namespace
} // namespace velmora::e2etests
