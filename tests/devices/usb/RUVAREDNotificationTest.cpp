// Arrival and removal notices of the driver: from a plugged or unplugged simulated device through
// the notice window to the main-thread queue and the handlers, removals dropped without a close
// handler, foreign notices ignored, the main-thread rule, and unregistering.
#include "devices/usb/RUVAREDNotification.h"

#include "core/runtime/Exception.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "devices/usb/RUVARED.h"
#include "platform/station/usb/SimulatedUsbDevice.h"
#include "platform/station/usb/SimulatedUsbDriver.h"
#include "support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

using namespace velmora::devices;
using namespace velmora::core;
namespace usbdriver = velmora::platform::usbdriver;
namespace station = velmora::platform::station;

namespace {

// Checks each stage a device notice passes on its way from the simulated driver to a handler.
// Plugging or unplugging a node posts a message to the manual dispatcher; one pump step runs the
// window procedure, which filters the notice and queues a call, and a later step runs that call,
// which invokes the handler. A test can stop between two steps and look at the queue, the log and
// the registration count. Where the raw message matters, the window procedure is called directly
// with hand-made bytes.
const QString Link = QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#sim1#{9fc19cc8-c7ba-4faf-bbdc-9d19ffb92bc0}");

class NotificationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServices = std::make_unique<TMainThreadServices>(&FDispatcher);
        FNotification = std::make_unique<TRUVAREDNotification>();
        FNotification->Initiate();
        FNotification->FOpenEvent = [this](TEventSender ASender, const QString& ALinkName) {
            FLog << QStringLiteral("open ") + ALinkName;
            FSenders.push_back(ASender);
            FThreads.push_back(std::this_thread::get_id());
        };
    }
    void TearDown() override
    {
        // The notification goes first, while dispatcher and services still exist; the pump then
        // works off messages left behind before the services go.
        FNotification.reset();
        FDispatcher.Pump();
        FServices.reset();
    }
    void AssignClose()
    {
        FNotification->FCloseEvent = [this](TEventSender, const QString& ALinkName) {
            FLog << QStringLiteral("close ") + ALinkName;
        };
    }
    TWMEventSync& Queue() { return *WMEventSyncInstance(); }

    station::TSimulatedUsbDriver FDriver;
    // Holds a pointer to FDriver, so it is declared after it and, members being destroyed in
    // reverse, goes before it.
    usbdriver::TScopedUsbDriverBackend FInstalled{&FDriver};
    TManualDispatcher FDispatcher;
    std::unique_ptr<TMainThreadServices> FServices;
    std::unique_ptr<TRUVAREDNotification> FNotification;
    QStringList FLog;
    std::vector<TEventSender> FSenders;
    std::vector<std::thread::id> FThreads;
};

} // namespace

TEST_F(NotificationFixture, ArrivalAndRemovalReachTheHandlersThroughTheMainThreadQueue)
{
    AssignClose();
    const auto device = std::make_shared<station::TSimulatedUsbDevice>(Link);
    std::uint32_t node = 0;
    // Plugging happens on a second thread to show that the handler's thread does not depend on the
    // notifier's. The join orders the write of node before its use below.
    std::thread plugger([&]() { node = FDriver.PlugUsbDevice(device); });
    plugger.join();
    EXPECT_TRUE(FLog.isEmpty()) << "nothing runs before the main thread serves its messages";

    ASSERT_TRUE(FDispatcher.PumpOne()); // the window procedure
    EXPECT_TRUE(FLog.isEmpty()) << "the handler runs after the window procedure has returned";
    EXPECT_EQ(Queue().QueuedCount(), 1);
    FDispatcher.Pump();
    EXPECT_EQ(FLog, QStringList{QStringLiteral("open ") + Link});
    ASSERT_EQ(FSenders.size(), 1u);
    EXPECT_EQ(FSenders[0], FNotification.get());
    EXPECT_EQ(FThreads[0], std::this_thread::get_id());

    // Two kinds of removal: the node's disappearance reports the device's link, the hand-sent
    // pending notice its own name. Both end in the close handler, in sending order.
    FDriver.SetNodePresent(node, false);
    FDriver.SendNotice(usbdriver::DeviceNoticeRemovePending, RuvaredInterfaceClass(), QStringLiteral("pending"));
    FDispatcher.Pump();
    EXPECT_EQ(FLog, (QStringList{QStringLiteral("open ") + Link, QStringLiteral("close ") + Link,
                                 QStringLiteral("close pending")}));
}

TEST_F(NotificationFixture, ARemovalWithoutCloseHandlerIsDroppedAndAClearedHandlerIsNotCalled)
{
    const std::uint32_t node = FDriver.PlugUsbDevice(std::make_shared<station::TSimulatedUsbDevice>(Link));
    FDispatcher.Pump();
    FLog.clear();

    FDriver.SetNodePresent(node, false);
    ASSERT_TRUE(FDispatcher.PumpOne());
    EXPECT_EQ(Queue().QueuedCount(), 0) << "not queued while no close handler is set";
    // Setting the handler after the window procedure has run shows that the removal was dropped,
    // not kept for later.
    AssignClose();
    FDispatcher.Pump();
    EXPECT_TRUE(FLog.isEmpty());

    // Coming back and going again posts two messages, so two pump steps leave an open and a close
    // call queued, with neither handler run yet.
    FDriver.SetNodePresent(node, true);
    FDriver.SetNodePresent(node, false);
    FDispatcher.PumpOne(); // arrival
    FDispatcher.PumpOne(); // removal: queued, since the handler is set now
    FNotification->FCloseEvent = nullptr;
    FDispatcher.Pump();
    EXPECT_EQ(FLog, QStringList{QStringLiteral("open ") + Link}) << "the handler is asked again when the call runs";
}

TEST_F(NotificationFixture, ForeignNoticesAndOtherMessagesAreIgnored)
{
    AssignClose();
    const QUuid otherClass(QStringLiteral("{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    TIntfBroadcastHdr foreign;
    foreign.Size = 284;
    foreign.DevType = 5;
    foreign.ClassGuid = otherClass;
    foreign.Name = Link;
    TIntfBroadcastHdr volume = FNotification->IntfHdr();
    volume.DevType = 2;
    volume.Name = Link;
    TIntfBroadcastHdr ours = FNotification->IntfHdr();
    ours.Name = Link;

    // Each call breaks one condition: class id, device type, event code, length and message
    // number. The cut at 20 bytes falls inside the class id, which fills bytes 12 to 27.
    EXPECT_EQ(FNotification->WindowProc(0x0219, 0x8000, foreign.ToBytes()), 0);
    EXPECT_EQ(FNotification->WindowProc(0x0219, 0x8004, volume.ToBytes()), 0);
    EXPECT_EQ(FNotification->WindowProc(0x0219, 0x0007, ours.ToBytes()), 0);
    EXPECT_EQ(FNotification->WindowProc(0x0219, 0x8000, ours.ToBytes().left(20)), 0);
    EXPECT_EQ(FNotification->WindowProc(0x0010, 0x8000, ours.ToBytes()), 0);
    EXPECT_EQ(Queue().QueuedCount(), 0);
    EXPECT_EQ(FNotification->WindowProc(0x0011, 0, QByteArray()), 1) << "the end-of-session query is answered 1";

    EXPECT_EQ(FNotification->WindowProc(0x0219, 0x8000, ours.ToBytes()), 0);
    FDispatcher.Pump();
    EXPECT_EQ(FLog, QStringList{QStringLiteral("open ") + Link});
}

TEST_F(NotificationFixture, TheFilterIsTheDriversInterfaceBroadcast)
{
    // 284 is 12 bytes of fixed fields, 16 of class id and 256 of name, that is 128 two-byte
    // characters. The first field holds the size itself: 1c 01, low byte first, is 0x011c or 284.
    // The class id stores its first three groups low byte first too, so 9fc19cc8 appears as
    // c89cc19f.
    const QByteArray filter = FNotification->IntfHdr().ToBytes();
    ASSERT_EQ(filter.size(), 284);
    EXPECT_EQ(filter.left(28), QByteArray::fromHex("1c010000" "05000000" "00000000" "c89cc19fbac7af4fbbdc9d19ffb92bc0"));
    EXPECT_EQ(filter.mid(28), QByteArray(256, '\0'));

    TIntfBroadcastHdr named = FNotification->IntfHdr();
    named.Name = QString(300, QLatin1Char('n'));
    TIntfBroadcastHdr read;
    ASSERT_TRUE(TIntfBroadcastHdr::FromBytes(named.ToBytes(), read));
    EXPECT_EQ(read.Name.size(), 127) << "the last of the 128 characters is the terminator";
    EXPECT_EQ(read.ClassGuid, RuvaredInterfaceClass());
    EXPECT_TRUE(FNotification->IsRegistered());
    EXPECT_EQ(FDriver.RegistrationCount(), 1);
}

TEST_F(NotificationFixture, DestroyUnregistersAndEventsOfAFreedObjectAreDropped)
{
    FDriver.PlugUsbDevice(std::make_shared<station::TSimulatedUsbDevice>(Link));
    FDispatcher.PumpOne(); // the arrival is queued for the handler
    EXPECT_EQ(Queue().QueuedCount(), 1);
    // Destroyed between queuing and running: the call queued above was made for an object that is
    // gone when the pump comes.
    FNotification->Destroy();
    EXPECT_EQ(FDriver.RegistrationCount(), 0);
    FNotification.reset(); // the queued call must not reach the freed object
    FDispatcher.Pump();
    EXPECT_TRUE(FLog.isEmpty());

    FDriver.PlugUsbDevice(std::make_shared<station::TSimulatedUsbDevice>(QStringLiteral("\\\\?\\usb#pid_1002#b")));
    EXPECT_EQ(FDispatcher.PostedCount(), 0);
}

TEST_F(NotificationFixture, InitiateAndDestroyBelongToTheMainThread)
{
    TRUVAREDNotification other;
    bool initiateFailed = false;
    bool destroyFailed = false;
    std::thread worker([&]() {
        // The exceptions are caught inside the worker, because one that left a std::thread
        // function would end the program.
        try {
            other.Initiate();
        } catch (const EAssertionFailed&) {
            initiateFailed = true;
        }
        try {
            FNotification->Destroy();
        } catch (const EAssertionFailed&) {
            destroyFailed = true;
        }
    });
    worker.join();
    EXPECT_TRUE(initiateFailed);
    EXPECT_TRUE(destroyFailed);
    // A refused call changes nothing: the new object stays unregistered and the fixture's stays
    // registered.
    EXPECT_FALSE(other.IsRegistered());
    EXPECT_TRUE(FNotification->IsRegistered());
}
