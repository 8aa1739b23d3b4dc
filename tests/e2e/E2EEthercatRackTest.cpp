// The station's EtherCAT rack as an operator meets it: the program as main() makes it lists the
// gate and its two modules with their serial numbers after the USB devices; pulling the rack's
// cable takes them off the list, plugging it back lists them again.
#include "e2e/E2EFixture.h"

#include <QRegularExpression>

namespace velmora::e2etests {
namespace {

// The gate is listed under the rack's system serial number.
const QStringList RackEntries = {QStringLiteral("PELMIRr-GATE (FA0000100)"), QStringLiteral("PELMIRr-4xUNI (E70000102)"),
                                 QStringLiteral("PELMIRr-4xLV-BAN (E20000103)")};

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
    // Serves the window until the list shows ACount of the rack's entries beside the three USB
    // devices (or the time runs out).
    // The station's devices besides the rack: the three USB devices and the network device.
    static constexpr int OtherEntries = 4;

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
    const int result = RunProgram([&](app::TMainForm& AForm) {
        started = DeviceEntries(AForm);
        ASSERT_TRUE(Station().SetEthercatLinkPlugged(false));
        pulledSeen = ServeUntilRackListed(AForm, 0, 30000);
        pulled = DeviceEntries(AForm);
        ASSERT_TRUE(Station().SetEthercatLinkPlugged(true));
        pluggedSeen = ServeUntilRackListed(AForm, 3, 30000);
        plugged = DeviceEntries(AForm);
    });
    EXPECT_EQ(result, 0);
    const QString shown = started.join(QStringLiteral(" | "));
    ASSERT_EQ(started.size(), 7) << shown.toStdString();
    EXPECT_EQ(started[0], QStringLiteral("1 - MARO-43-A (D00000C45B00)"));
    // After the USB devices, the rack in chain order.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(started[3 + i], QStringLiteral("%1 - %2").arg(4 + i).arg(RackEntries[i])) << shown.toStdString();
    EXPECT_TRUE(pulledSeen) << pulled.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(pulled.size(), 4) << pulled.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(pluggedSeen) << plugged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(plugged.size(), 7) << plugged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
