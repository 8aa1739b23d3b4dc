// The simulated USB driver of the station: a registry of device nodes (hubs, measuring devices,
// system boxes), each with its parent, names, state and optional device interface, behind the
// driver backend seam. Plugging, unplugging and state changes fire the driver's notices, and a
// node's failures can be injected. Any simulated device that speaks the pipe requests can plug in.
#pragma once

#include "platform/usbdriver/UsbDriverBackend.h"

#include <QByteArray>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

class TSimulatedUsbDevice;

// The interface class under which the maker's driver presents its devices.
QUuid SimulatedDriverInterfaceClass();

// Opens one handle on the device behind a node; several may be open at once.
using TSimulatedNodeOpener = std::function<std::unique_ptr<usbdriver::IUsbDevice>()>;

// What a node is when it is registered.
struct TSimulatedNodeSpec {
    // The device path of the node's interface; empty for a node without one (a hub, a system device).
    QString LinkName;
    // The class of its interface; null takes the driver's class.
    QUuid InterfaceClass;
    QString FriendlyName;      // may be empty
    QString DeviceDescription; // shown when there is no friendly name
    std::uint32_t ParentDevInst = 0; // 0: hangs on the root
    // Opens a handle; empty: opening the interface fails with 2.
    TSimulatedNodeOpener Opener;
    // Told (outside the registry lock) when the interface comes up (true) or goes down (false):
    // plugging, unplugging, disabling, enabling. May be empty.
    std::function<void(bool AUp)> OnInterfaceChanged;
};

// Failures a test can give a node.
struct TSimulatedNodeFailures {
    std::int32_t OpenError = 0;     // non-zero: opening fails with this system error
    std::int32_t DetailError = 0;   // non-zero: the interface detail read fails with it
    bool ParentUnreadable = false;  // the parent node cannot be read
    bool StateChangeFails = false;  // the class installer refuses enable and disable
};

// The state of a node as a test sees it.
struct TSimulatedNodeInfo {
    std::uint32_t DevInst = 0;
    TSimulatedNodeSpec Spec;
    bool Present = false;
    bool Disabled = false;
    std::uint32_t Problem = 0; // 0: none; a problem other than 22 keeps the interface away
    bool ProblemClearsOnRestart = true;
    int OpenHandles = 0;
};

// One enable or disable request that reached a node, in order.
struct TSimulatedStateChange {
    std::uint32_t DevInst = 0;
    usbdriver::TDeviceNodeStateChange State = usbdriver::dscEnable;
    bool Succeeded = false;
};

// Threads: any thread; one lock guards the registry and the handle table. Notices are delivered
// on the thread that made the change, after the lock is released. Requests on an open handle run
// outside the registry lock (the device has its own).
class TSimulatedUsbDriver : public usbdriver::IUsbDriverBackend {
public:
    TSimulatedUsbDriver();
    ~TSimulatedUsbDriver() override;
    TSimulatedUsbDriver(const TSimulatedUsbDriver&) = delete;
    TSimulatedUsbDriver& operator=(const TSimulatedUsbDriver&) = delete;

    // Registers a node and answers its device-instance handle (never 0). APresent: plugged in at
    // once (an arrival notice when it has an interface that is up).
    std::uint32_t AddNode(const TSimulatedNodeSpec& ASpec, bool APresent = true);
    // A hub or other node without interface.
    std::uint32_t AddHub(const QString& AFriendlyName, std::uint32_t AParentDevInst = 0);
    // Plugs a simulated measuring device in under AParentDevInst with its link name.
    std::uint32_t PlugUsbDevice(const std::shared_ptr<TSimulatedUsbDevice>& ADevice, std::uint32_t AParentDevInst = 0,
                                const QString& AFriendlyName = QStringLiteral("Marokin USB Device"));

    // Unplugging (removal notices: pending then complete) and plugging in again (arrival). Open
    // handles of an absent, disabled or failed node answer 1167 from then on.
    void SetNodePresent(std::uint32_t ADevInst, bool APresent);
    // Disables or enables the node the way the device manager does (notices as for plugging).
    void SetNodeDisabled(std::uint32_t ADevInst, bool ADisabled);
    // Gives the node a problem code (0 clears it); a node with a problem other than 22 shows no
    // interface. AClearsOnRestart: a disable followed by an enable clears the problem.
    void SetNodeProblem(std::uint32_t ADevInst, std::uint32_t AProblem, bool AClearsOnRestart = true);
    void SetNodeFailures(std::uint32_t ADevInst, const TSimulatedNodeFailures& AFailures);
    // Removes the node from the registry altogether (as unplugging, then forgotten).
    void RemoveNode(std::uint32_t ADevInst);
    // Sends one notice to the registrations of AClass as the system would (any event, any name).
    void SendNotice(std::uint32_t AEvent, const QUuid& AClass, const QString& ALinkName);

    TSimulatedNodeInfo NodeInfo(std::uint32_t ADevInst) const;
    // The node whose interface has ALinkName (compared without regard to case); 0 when none.
    std::uint32_t FindNode(const QString& ALinkName) const;
    std::vector<TSimulatedStateChange> StateChanges() const;
    void ClearStateChanges();
    int OpenHandleCount() const;
    int RegistrationCount() const;

    // The backend seam.
    std::vector<usbdriver::TDeviceInterfaceData> EnumerateDeviceInterfaces(const QUuid& AClass) override;
    std::vector<usbdriver::TDeviceNodeData> EnumerateDeviceNodes() override;
    bool GetDeviceNode(std::uint32_t ADevInst, usbdriver::TDeviceNodeData& ANode) override;
    bool GetParentDeviceNode(std::uint32_t ADevInst, std::uint32_t& AParent) override;
    bool ChangeDeviceNodeState(std::uint32_t ADevInst, usbdriver::TDeviceNodeStateChange AState) override;
    std::int32_t OpenDevice(const QString& ALinkName, usbdriver::TDriverHandle& AHandle) override;
    std::int32_t CloseDevice(usbdriver::TDriverHandle AHandle) override;
    std::int32_t DeviceIoControl(usbdriver::TDriverHandle AHandle, std::uint32_t AControlCode, const void* AInBuffer,
                                 std::uint32_t AInSize, void* AOutBuffer, std::uint32_t AOutSize,
                                 std::uint32_t& ABytesReturned) override;
    std::uint64_t RegisterDeviceNotification(const QByteArray& AFilter, usbdriver::TDeviceNoticeHandler AHandler) override;
    bool UnregisterDeviceNotification(std::uint64_t ARegistration) override;

private:
    struct TNode;
    struct THandle;
    struct TRegistration;
    struct TNotice {
        std::uint32_t Event = 0;
        QUuid Class;
        QString LinkName;
        std::function<void(bool)> Changed; // the node's hook, told before the notice goes out
    };

    TNode* Find(std::uint32_t ADevInst) const;
    static bool InterfaceUp(const TNode& ANode);
    // Applies AChange to the node under the lock and collects the notices it causes.
    void ChangeLocked(TNode& ANode, const std::function<void(TNode&)>& AChange, std::vector<TNotice>& ANotices);
    void Deliver(const std::vector<TNotice>& ANotices);

    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TNode>> FNodes;
    std::map<usbdriver::TDriverHandle, std::shared_ptr<THandle>> FHandles;
    std::vector<std::shared_ptr<TRegistration>> FRegistrations;
    std::vector<TSimulatedStateChange> FStateChanges;
    std::uint32_t FNextDevInst = 0x10;
    usbdriver::TDriverHandle FNextHandle = 0x100;
    std::uint64_t FNextRegistration = 1;
    // Serialises notice delivery with unregistering, so that no handler runs after it is removed.
    std::recursive_mutex FDeliverLock;
};

} // namespace velmora::platform::station
