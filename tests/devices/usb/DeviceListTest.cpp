// The device list of the driver: the product-id filter on link names, the names and parents of
// its entries, and the repair path that enables disabled nodes or restarts nodes whose interface
// did not come up, with its wait and flag.
#include "devices/usb/RUVARED_Enum.h"

#include "core/runtime/Clock.h"
#include "devices/usb/RUVARED.h"
#include "platform/station/usb/SimulatedUsbDriver.h"
#include "support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace velmora::devices;
namespace usbdriver = velmora::platform::usbdriver;
namespace station = velmora::platform::station;
using velmora::core::TFakeClock;
using velmora::core::TScopedClock;

namespace {

class DeviceListFixture : public ::testing::Test {
protected:
    std::uint32_t AddDevice(const QString& ALink, const QString& AName = RuvaredDeviceFriendlyName,
                            std::uint32_t AParent = 0)
    {
        station::TSimulatedNodeSpec spec;
        spec.LinkName = ALink;
        spec.FriendlyName = AName;
        spec.ParentDevInst = AParent;
        return FDriver.AddNode(spec);
    }
    QStringList Links(const TDeviceList& AList) const
    {
        QStringList result;
        for (int i = 0; i < AList.Count(); ++i)
            result << AList.Items(i).LinkName;
        return result;
    }
    void Scan(TDeviceList& AList, bool ARepair = true)
    {
        AList.Initialize(RuvaredInterfaceClass(), RuvaredMeasuringDevicePID, ARepair, RuvaredDeviceFriendlyName);
    }

    station::TSimulatedUsbDriver FDriver;
    usbdriver::TScopedUsbDriverBackend FInstalled{&FDriver};
    std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>();
    TScopedClock FScopedClock{FClock};
};

} // namespace

TEST(DeviceListFilter, ProductIdIsTheTextBetweenPidAndTheNextHash)
{
    struct TCase {
        const char* Link;
        bool Found;
        const char* ProductId;
    };
    const TCase cases[] = {
        {"\\\\?\\usb#vid_1234&pid_1002#5&2a&0&1#{9fc19cc8-c7ba-4faf-bbdc-9d19ffb92bc0}", true, "1002"},
        {"\\\\?\\USB#VID_1234&PID_2000#box", true, "2000"},
        {"\\\\?\\usb#vid_1234&pid_1002&mi_00#7&1#{x}", true, "1002&MI_00"},
        {"\\\\?\\usb#vid_1234&pid_1002", false, ""},
        {"\\\\?\\usb#vid_1234#sim", false, ""},
        {"pid_#x", true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Link);
        QString productId;
        EXPECT_EQ(ExtractProductId(QString::fromLatin1(c.Link), productId), c.Found);
        if (c.Found) {
            EXPECT_EQ(productId, QString::fromLatin1(c.ProductId));
        }
    }
}

TEST_F(DeviceListFixture, KeepsExactlyTheLinksOfTheProductId)
{
    const std::uint32_t hub = FDriver.AddHub(QStringLiteral("USB Root Hub"));
    AddDevice(QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#sim1#{c}"), RuvaredDeviceFriendlyName, hub);
    AddDevice(QStringLiteral("\\\\?\\usb#vid_1234&pid_1002&mi_00#sim2#{c}"));
    AddDevice(QStringLiteral("\\\\?\\usb#vid_1234&pid_2000#box1#{c}"), QStringLiteral("System box"), hub);
    AddDevice(QStringLiteral("\\\\?\\usb#vid_1234&pid_1002"));
    AddDevice(QStringLiteral("\\\\?\\usb#vid_1234#noproduct#{c}"));
    AddDevice(QStringLiteral("\\\\?\\usb#vid_1234&PID_1002#sim3#{c}"));
    station::TSimulatedNodeSpec foreign;
    foreign.LinkName = QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#foreign#{c}");
    foreign.InterfaceClass = QUuid(QStringLiteral("{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    FDriver.AddNode(foreign);

    TDeviceList list;
    Scan(list, false);
    EXPECT_EQ(Links(list), (QStringList{QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#sim1#{c}"),
                                        QStringLiteral("\\\\?\\usb#vid_1234&PID_1002#sim3#{c}")}));
    EXPECT_EQ(list.Items(0).FriendlyName, RuvaredDeviceFriendlyName);
    EXPECT_EQ(list.Items(0).ParentDevInst, hub);

    TDeviceList boxes;
    boxes.Initialize(RuvaredInterfaceClass(), QStringLiteral("2000"), false, QString());
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Items(0).FriendlyName, QStringLiteral("System box"));
    EXPECT_EQ(FClock->SleepCount(), 0);
}

TEST_F(DeviceListFixture, EntryNamesFallBackToTheDescriptionAndParentsToZero)
{
    station::TSimulatedNodeSpec described;
    described.LinkName = QStringLiteral("\\\\?\\usb#pid_1002#a");
    described.DeviceDescription = QString(200, QLatin1Char('d'));
    described.ParentDevInst = 7;
    const std::uint32_t node = FDriver.AddNode(described);
    FDriver.SetNodeFailures(node, {0, 0, true, false});
    station::TSimulatedNodeSpec nameless;
    nameless.LinkName = QStringLiteral("\\\\?\\usb#pid_1002#b");
    FDriver.AddNode(nameless);
    const std::uint32_t broken = AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#c"));
    FDriver.SetNodeFailures(broken, {0, 1784, false, false});

    TDeviceList list;
    Scan(list, false);
    ASSERT_EQ(list.Count(), 2) << "an interface whose detail cannot be read has no link name to match";
    EXPECT_EQ(list.Items(0).FriendlyName, QString(127, QLatin1Char('d')));
    EXPECT_EQ(list.Items(0).ParentDevInst, 0u);
    EXPECT_TRUE(list.Items(1).FriendlyName.isEmpty());
}

TEST_F(DeviceListFixture, RestartsEveryNamedNodeWhenInterfacesAreStillMissingAfterTheWait)
{
    AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#one"));
    const std::uint32_t stuck = AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#two"));
    const std::uint32_t first = FDriver.FindNode(QStringLiteral("\\\\?\\usb#pid_1002#one"));
    FDriver.SetNodeProblem(stuck, 10); // the driver failed to start; a restart brings it up
    AddDevice(QStringLiteral("\\\\?\\usb#pid_2000#box"), QStringLiteral("System box"));

    TDeviceList list;
    Scan(list);
    EXPECT_TRUE(list.EnabledDisabledDevice());
    EXPECT_EQ(FClock->Slept(), 500);
    EXPECT_EQ(list.Count(), 2) << "enumerated once more after the restart";

    const auto changes = FDriver.StateChanges();
    ASSERT_EQ(changes.size(), 4u);
    const std::uint32_t order[] = {first, first, stuck, stuck};
    const usbdriver::TDeviceNodeStateChange states[] = {usbdriver::dscDisable, usbdriver::dscEnable,
                                                        usbdriver::dscDisable, usbdriver::dscEnable};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(changes[i].DevInst, order[i]) << i;
        EXPECT_EQ(changes[i].State, states[i]) << i;
    }
}

TEST_F(DeviceListFixture, RepairDoesNothingWhenEveryNamedNodeHasItsInterface)
{
    AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#one"));
    AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#two"));
    TDeviceList list;
    Scan(list);
    EXPECT_FALSE(list.EnabledDisabledDevice());
    EXPECT_EQ(FClock->SleepCount(), 0);
    EXPECT_TRUE(FDriver.StateChanges().empty());
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(DeviceListFixture, ADisabledNodeIsEnabledOnlyWhenAskedAndOtherwiseDoesNotCount)
{
    AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#on"));
    const std::uint32_t off = AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#off"));
    FDriver.SetNodeDisabled(off, true);

    TDeviceList ignoring;
    Scan(ignoring);
    EXPECT_FALSE(ignoring.EnabledDisabledDevice());
    EXPECT_EQ(ignoring.Count(), 1);
    EXPECT_TRUE(FDriver.StateChanges().empty());
    EXPECT_EQ(FClock->SleepCount(), 0);

    TDeviceList enabling;
    enabling.SetAlwaysEnableSysDevice(true);
    Scan(enabling);
    EXPECT_TRUE(enabling.EnabledDisabledDevice());
    EXPECT_EQ(enabling.Count(), 2);
    const auto changes = FDriver.StateChanges();
    ASSERT_EQ(changes.size(), 1u) << "the enabled node came up: no restart";
    EXPECT_EQ(changes[0].DevInst, off);
    EXPECT_EQ(changes[0].State, usbdriver::dscEnable);
    EXPECT_EQ(FClock->Slept(), 500) << "the list was short when the nodes were counted";
}

TEST_F(DeviceListFixture, ARestartThatDoesNotHelpStillReportsTheRestartAndKeepsWhatWasFound)
{
    AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#one"));
    const std::uint32_t dead = AddDevice(QStringLiteral("\\\\?\\usb#pid_1002#two"));
    FDriver.SetNodeProblem(dead, 43, false);
    TDeviceList list;
    Scan(list);
    EXPECT_TRUE(list.EnabledDisabledDevice());
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(FDriver.StateChanges().size(), 4u);

    TDeviceList withoutRepair;
    Scan(withoutRepair, false);
    EXPECT_FALSE(withoutRepair.EnabledDisabledDevice());
    EXPECT_EQ(FDriver.StateChanges().size(), 4u);
}
