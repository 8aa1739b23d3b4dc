// The simulated USB driver: the node registry, the handle table and notice delivery.
#include "platform/station/usb/SimulatedUsbDriver.h"

#include "platform/station/usb/SimulatedUsbDevice.h"

#include <algorithm>

namespace velmora::platform::station {

// Keeps device nodes, open handles and notification registrations, and answers enumeration, open
// and control requests from them. Changes to a node's state pass through ChangeLocked, which
// compares the interface before and after and collects a notice if it came up or went down. The
// public methods then call Deliver once FLock is released, so device callbacks and handlers may
// call the driver again. Opening turns a link name into a handle through the node's opener, and
// later control requests go to the device behind that handle. Where both locks are needed,
// FDeliverLock is taken before FLock.
QUuid SimulatedDriverInterfaceClass() { return QUuid(QStringLiteral("{9FC19CC8-C7BA-4FAF-BBDC-9D19FFB92BC0}")); }

// Present, Disabled and Problem are kept apart, so that ending one condition does not end the
// others: a disabled node with a problem still has the problem after it is enabled, unless the
// restart rule clears it.
struct TSimulatedUsbDriver::TNode {
    std::uint32_t DevInst = 0;
    TSimulatedNodeSpec Spec;
    bool Present = false;
    bool Disabled = false;
    std::uint32_t Problem = 0;
    bool ProblemClearsOnRestart = true;
    TSimulatedNodeFailures Failures;
};

// Held by shared_ptr: a request in progress keeps its entry alive while CloseDevice takes it out
// of the table.
struct TSimulatedUsbDriver::THandle {
    std::uint32_t DevInst = 0;
    std::unique_ptr<usbdriver::IUsbDevice> Device;
    bool Dead = false; // the node went away after the open: the handle stays useless
};

// Shared between the list and the deliveries in progress, so an entry can be unregistered while a
// delivery still refers to it.
struct TSimulatedUsbDriver::TRegistration {
    std::uint64_t Id = 0;
    QUuid Class;
    usbdriver::TDeviceNoticeHandler Handler;
    bool Active = true; // guarded by FLock
};

TSimulatedUsbDriver::TSimulatedUsbDriver() = default;

TSimulatedUsbDriver::~TSimulatedUsbDriver()
{
    // Closes the devices behind handles that callers left open. This happens under FLock, so a
    // device's Close must not call the driver.
    std::lock_guard<std::mutex> lock(FLock);
    for (auto& [handle, entry] : FHandles)
        entry->Device->Close();
}

// The caller holds FLock and uses the result only while holding it, because RemoveNode may destroy
// the node afterwards. Adding nodes does not move existing ones, as the list holds pointers to
// them.
TSimulatedUsbDriver::TNode* TSimulatedUsbDriver::Find(std::uint32_t ADevInst) const
{
    for (const auto& node : FNodes)
        if (node->DevInst == ADevInst)
            return node.get();
    return nullptr;
}

// All four conditions must hold. A node without a link name, such as a hub, never has an
// interface, so it causes no notices and cannot be opened.
bool TSimulatedUsbDriver::InterfaceUp(const TNode& ANode)
{
    return ANode.Present && !ANode.Disabled && ANode.Problem == 0 && !ANode.Spec.LinkName.isEmpty();
}

// The caller holds FLock and passes ANotices to Deliver after releasing it.
void TSimulatedUsbDriver::ChangeLocked(TNode& ANode, const std::function<void(TNode&)>& AChange,
                                       std::vector<TNotice>& ANotices)
{
    const bool wasUp = InterfaceUp(ANode);
    AChange(ANode);
    const bool isUp = InterfaceUp(ANode);
    // A change that leaves the interface as it was sends nothing: a disabled node that is then
    // unplugged was down before and is down after.
    if (wasUp == isUp)
        return;
    // Handles are marked when the interface goes down and are not revived when it returns, so the
    // caller has to open the device again.
    if (!isUp)
        for (auto& [handle, entry] : FHandles)
            if (entry->DevInst == ANode.DevInst)
                entry->Dead = true;
    // The notice carries copies of class, name and callback, because the node may be gone by the
    // time it is delivered.
    ANotices.push_back({isUp ? usbdriver::DeviceNoticeArrival : usbdriver::DeviceNoticeRemoveComplete,
                        ANode.Spec.InterfaceClass, ANode.Spec.LinkName, ANode.Spec.OnInterfaceChanged});
}

void TSimulatedUsbDriver::Deliver(const std::vector<TNotice>& ANotices)
{
    // Lets one thread deliver at a time. It is recursive because a handler may change a node,
    // which delivers again on the same thread, or may unregister itself.
    std::lock_guard<std::recursive_mutex> deliver(FDeliverLock);
    for (const TNotice& notice : ANotices) {
        // The device's own callback runs before the handlers, so a handler reacting to an arrival
        // finds a device that is already attached again.
        if (notice.Changed)
            notice.Changed(notice.Event == usbdriver::DeviceNoticeArrival);
        // A copy of the matching entries, so handlers may register and unregister without
        // disturbing this loop.
        std::vector<std::shared_ptr<TRegistration>> targets;
        {
            std::lock_guard<std::mutex> lock(FLock);
            for (const auto& registration : FRegistrations)
                if (registration->Class == notice.Class)
                    targets.push_back(registration);
        }
        const QByteArray broadcast = usbdriver::MakeDeviceInterfaceBroadcast(notice.Class, notice.LinkName);
        for (const auto& registration : targets) {
            bool active = false;
            {
                std::lock_guard<std::mutex> lock(FLock);
                // Asked again just before each call, since an earlier handler in this same
                // delivery may have unregistered this one.
                active = registration->Active;
            }
            // Called without FLock, which a handler's own calls into the driver would otherwise
            // wait for forever.
            if (active)
                registration->Handler(notice.Event, broadcast);
        }
    }
}

std::uint32_t TSimulatedUsbDriver::AddNode(const TSimulatedNodeSpec& ASpec, bool APresent)
{
    std::vector<TNotice> notices;
    std::uint32_t devInst = 0;
    {
        std::lock_guard<std::mutex> lock(FLock);
        auto node = std::make_unique<TNode>();
        // Numbers only count up and are not given out again, so the number of a removed node does
        // not come to mean a new one.
        devInst = FNextDevInst++;
        node->DevInst = devInst;
        node->Spec = ASpec;
        if (node->Spec.InterfaceClass.isNull())
            node->Spec.InterfaceClass = SimulatedDriverInterfaceClass();
        FNodes.push_back(std::move(node));
        // The node enters the list as absent and is switched on here, so a node added as present
        // goes through the ordinary transition and produces an arrival notice.
        ChangeLocked(*FNodes.back(), [APresent](TNode& ANode) { ANode.Present = APresent; }, notices);
    }
    Deliver(notices);
    return devInst;
}

std::uint32_t TSimulatedUsbDriver::AddHub(const QString& AFriendlyName, std::uint32_t AParentDevInst)
{
    TSimulatedNodeSpec spec;
    spec.FriendlyName = AFriendlyName;
    spec.DeviceDescription = QStringLiteral("Generic USB Hub");
    spec.ParentDevInst = AParentDevInst;
    return AddNode(spec);
}

std::uint32_t TSimulatedUsbDriver::PlugUsbDevice(const std::shared_ptr<TSimulatedUsbDevice>& ADevice,
                                                 std::uint32_t AParentDevInst, const QString& AFriendlyName)
{
    TSimulatedNodeSpec spec;
    spec.LinkName = ADevice->LinkName();
    spec.FriendlyName = AFriendlyName;
    spec.DeviceDescription = AFriendlyName;
    spec.ParentDevInst = AParentDevInst;
    // The strong reference keeps the device alive for as long as a copy of the node's description
    // exists.
    spec.Opener = [ADevice]() { return ADevice->Open(); };
    // A device whose interface goes away loses power; coming back it boots afresh.
    std::weak_ptr<TSimulatedUsbDevice> weak = ADevice;
    // Holds only a weak reference, so a notice or callback copy does not prolong the device's
    // life. If the device is already gone, the callback does nothing.
    spec.OnInterfaceChanged = [weak](bool AUp) {
        if (const auto device = weak.lock())
            device->SetAttached(AUp);
    };
    return AddNode(spec);
}

void TSimulatedUsbDriver::SetNodePresent(std::uint32_t ADevInst, bool APresent)
{
    std::vector<TNotice> notices;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (TNode* node = Find(ADevInst))
            ChangeLocked(*node, [APresent](TNode& ANode) { ANode.Present = APresent; }, notices);
    }
    Deliver(notices);
}

void TSimulatedUsbDriver::SetNodeDisabled(std::uint32_t ADevInst, bool ADisabled)
{
    std::vector<TNotice> notices;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (TNode* node = Find(ADevInst))
            ChangeLocked(*node, [ADisabled](TNode& ANode) { ANode.Disabled = ADisabled; }, notices);
    }
    Deliver(notices);
}

void TSimulatedUsbDriver::SetNodeProblem(std::uint32_t ADevInst, std::uint32_t AProblem, bool AClearsOnRestart)
{
    std::vector<TNotice> notices;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Both values are set within one change, so at most one notice results. A problem of 0
        // clears the condition and can bring the interface back up.
        if (TNode* node = Find(ADevInst))
            ChangeLocked(*node,
                         [AProblem, AClearsOnRestart](TNode& ANode) {
                             ANode.Problem = AProblem;
                             ANode.ProblemClearsOnRestart = AClearsOnRestart;
                         },
                         notices);
    }
    Deliver(notices);
}

// Failures do not count towards the interface state, so they are stored directly, without a
// notice; open handles stay usable.
void TSimulatedUsbDriver::SetNodeFailures(std::uint32_t ADevInst, const TSimulatedNodeFailures& AFailures)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (TNode* node = Find(ADevInst))
        node->Failures = AFailures;
}

void TSimulatedUsbDriver::RemoveNode(std::uint32_t ADevInst)
{
    // Made absent first, so the removal notice goes out and open handles are marked dead while the
    // node can still be looked up. Those handles remain in the table until they are closed.
    SetNodePresent(ADevInst, false);
    std::lock_guard<std::mutex> lock(FLock);
    FNodes.erase(std::remove_if(FNodes.begin(), FNodes.end(),
                                [ADevInst](const std::unique_ptr<TNode>& ANode) { return ANode->DevInst == ADevInst; }),
                 FNodes.end());
}

// Sends a notice without touching any node. The callback is empty, so only the registered handlers
// for the class hear of it.
void TSimulatedUsbDriver::SendNotice(std::uint32_t AEvent, const QUuid& AClass, const QString& ALinkName)
{
    Deliver({TNotice{AEvent, AClass, ALinkName, {}}});
}

// An unknown node gives a default-constructed result. The handle count includes dead handles that
// have not been closed.
TSimulatedNodeInfo TSimulatedUsbDriver::NodeInfo(std::uint32_t ADevInst) const
{
    std::lock_guard<std::mutex> lock(FLock);
    TSimulatedNodeInfo info;
    if (const TNode* node = Find(ADevInst)) {
        info.DevInst = node->DevInst;
        info.Spec = node->Spec;
        info.Present = node->Present;
        info.Disabled = node->Disabled;
        info.Problem = node->Problem;
        info.ProblemClearsOnRestart = node->ProblemClearsOnRestart;
        for (const auto& [handle, entry] : FHandles)
            if (entry->DevInst == ADevInst)
                ++info.OpenHandles;
    }
    return info;
}

// Ignores case and finds absent or disabled nodes too. Nodes without a link name are passed over,
// so an empty search text finds nothing; 0 means no match.
std::uint32_t TSimulatedUsbDriver::FindNode(const QString& ALinkName) const
{
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& node : FNodes)
        if (!node->Spec.LinkName.isEmpty() && node->Spec.LinkName.compare(ALinkName, Qt::CaseInsensitive) == 0)
            return node->DevInst;
    return 0;
}

std::vector<TSimulatedStateChange> TSimulatedUsbDriver::StateChanges() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FStateChanges;
}

void TSimulatedUsbDriver::ClearStateChanges()
{
    std::lock_guard<std::mutex> lock(FLock);
    FStateChanges.clear();
}

int TSimulatedUsbDriver::OpenHandleCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FHandles.size());
}

int TSimulatedUsbDriver::RegistrationCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FRegistrations.size());
}

std::vector<usbdriver::TDeviceInterfaceData> TSimulatedUsbDriver::EnumerateDeviceInterfaces(const QUuid& AClass)
{
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<usbdriver::TDeviceInterfaceData> result;
    for (const auto& node : FNodes) {
        if (!InterfaceUp(*node) || node->Spec.InterfaceClass != AClass)
            continue;
        usbdriver::TDeviceInterfaceData data;
        data.DevInst = node->DevInst;
        // A node with a detail error is still listed, but with its error code and an empty path.
        data.DetailError = node->Failures.DetailError;
        if (data.DetailError == 0)
            data.DevicePath = node->Spec.LinkName;
        result.push_back(data);
    }
    return result;
}

std::vector<usbdriver::TDeviceNodeData> TSimulatedUsbDriver::EnumerateDeviceNodes()
{
    std::vector<usbdriver::TDeviceNodeData> result;
    std::vector<std::uint32_t> present;
    {
        // Only the numbers are collected under the lock. GetDeviceNode takes the same
        // non-recursive mutex, so it has to be called after this block; a node that disappears in
        // between is left out.
        std::lock_guard<std::mutex> lock(FLock);
        for (const auto& node : FNodes)
            if (node->Present)
                present.push_back(node->DevInst);
    }
    for (const std::uint32_t devInst : present) {
        usbdriver::TDeviceNodeData data;
        if (GetDeviceNode(devInst, data))
            result.push_back(data);
    }
    return result;
}

bool TSimulatedUsbDriver::GetDeviceNode(std::uint32_t ADevInst, usbdriver::TDeviceNodeData& ANode)
{
    std::lock_guard<std::mutex> lock(FLock);
    const TNode* node = Find(ADevInst);
    // An absent node is treated like an unknown one, and ANode is left untouched.
    if (!node || !node->Present)
        return false;
    ANode = usbdriver::TDeviceNodeData();
    ANode.DevInst = node->DevInst;
    ANode.FriendlyName = node->Spec.FriendlyName;
    ANode.DeviceDescription = node->Spec.DeviceDescription;
    // Being disabled hides any other problem: a node that is disabled and also has a problem
    // reports the disabled code until it is enabled.
    if (node->Disabled) {
        ANode.Status = usbdriver::DeviceNodeStatusHasProblem;
        ANode.Problem = usbdriver::DeviceNodeProblemDisabled;
    } else if (node->Problem != 0) {
        ANode.Status = usbdriver::DeviceNodeStatusHasProblem;
        ANode.Problem = node->Problem;
    }
    return true;
}

bool TSimulatedUsbDriver::GetParentDeviceNode(std::uint32_t ADevInst, std::uint32_t& AParent)
{
    std::lock_guard<std::mutex> lock(FLock);
    const TNode* node = Find(ADevInst);
    if (!node || !node->Present || node->Failures.ParentUnreadable)
        return false;
    AParent = node->Spec.ParentDevInst;
    return true;
}

bool TSimulatedUsbDriver::ChangeDeviceNodeState(std::uint32_t ADevInst, usbdriver::TDeviceNodeStateChange AState)
{
    std::vector<TNotice> notices;
    bool succeeded = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        TNode* node = Find(ADevInst);
        // The null test must stay first, as the other conditions read the node. States other than
        // enable and disable are refused.
        succeeded = node && node->Present && !node->Failures.StateChangeFails
                    && (AState == usbdriver::dscEnable || AState == usbdriver::dscDisable);
        if (succeeded)
            ChangeLocked(*node,
                         [AState](TNode& ANode) {
                             // A restart is a disable followed by an enable. For a node with a
                             // clearable problem the interface is already down, so the disable
                             // clears the problem without a notice, and the enable then brings the
                             // interface up and sends the arrival.
                             ANode.Disabled = AState == usbdriver::dscDisable;
                             // A restart starts the driver afresh: a start failure goes with it.
                             if (AState == usbdriver::dscDisable && ANode.ProblemClearsOnRestart)
                                 ANode.Problem = 0;
                         },
                         notices);
        // Refused requests are recorded too. The entry is made before delivery, so a handler that
        // asks for StateChanges already sees it.
        FStateChanges.push_back({ADevInst, AState, succeeded});
    }
    Deliver(notices);
    return succeeded;
}

std::int32_t TSimulatedUsbDriver::OpenDevice(const QString& ALinkName, usbdriver::TDriverHandle& AHandle)
{
    // Set first, so each early return leaves the caller with an invalid handle.
    AHandle = usbdriver::InvalidDriverHandle;
    TSimulatedNodeOpener opener;
    std::uint32_t devInst = 0;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const TNode* found = nullptr;
        // Only nodes whose interface is up are considered. The loop does not stop at a match, so
        // if several share the name, the one added last is opened.
        for (const auto& node : FNodes)
            if (InterfaceUp(*node) && node->Spec.LinkName.compare(ALinkName, Qt::CaseInsensitive) == 0)
                found = node.get();
        if (!found || !found->Spec.Opener)
            return usbdriver::UsbResultFileNotFound;
        // The failure set for the node is returned before its opener runs, so no device object is
        // created.
        if (found->Failures.OpenError != 0)
            return found->Failures.OpenError;
        opener = found->Spec.Opener;
        devInst = found->DevInst;
    }
    // The opener is foreign code and may take locks of its own, so it is called without FLock,
    // through the copy made above.
    std::unique_ptr<usbdriver::IUsbDevice> device = opener();
    if (!device)
        return usbdriver::UsbResultGenFailure;
    std::lock_guard<std::mutex> lock(FLock);
    auto entry = std::make_shared<THandle>();
    entry->DevInst = devInst;
    entry->Device = std::move(device);
    AHandle = FNextHandle;
    // Handle values only rise, in steps of 4, so a closed handle's value does not come to refer to
    // a later one.
    FNextHandle += 4;
    FHandles.emplace(AHandle, std::move(entry));
    return usbdriver::UsbResultOk;
}

std::int32_t TSimulatedUsbDriver::CloseDevice(usbdriver::TDriverHandle AHandle)
{
    std::shared_ptr<THandle> entry;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = FHandles.find(AHandle);
        if (it == FHandles.end())
            return usbdriver::UsbResultInvalidHandle;
        // The entry leaves the table under the lock, so a second close of the same handle gets the
        // invalid-handle code. The device is closed afterwards, without FLock. A dead handle can
        // be closed in the same way.
        entry = it->second;
        FHandles.erase(it);
    }
    entry->Device->Close();
    return usbdriver::UsbResultOk;
}

std::int32_t TSimulatedUsbDriver::DeviceIoControl(usbdriver::TDriverHandle AHandle, std::uint32_t AControlCode,
                                                  const void* AInBuffer, std::uint32_t AInSize, void* AOutBuffer,
                                                  std::uint32_t AOutSize, std::uint32_t& ABytesReturned)
{
    // Zeroed before the handle checks, so a refused request reports no bytes.
    ABytesReturned = 0;
    std::shared_ptr<THandle> entry;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = FHandles.find(AHandle);
        if (it == FHandles.end())
            return usbdriver::UsbResultInvalidHandle;
        // Kept apart from the invalid-handle case: the handle is still in the table, but the node
        // behind it went away after the open.
        if (it->second->Dead)
            return usbdriver::UsbResultDeviceNotConnected;
        entry = it->second;
    }
    // Runs without FLock, so a long request does not hold up the driver, and handles can be served
    // at the same time. The shared entry keeps the device object alive if the handle is closed
    // meanwhile.
    return usbdriver::DispatchDeviceIoControl(*entry->Device, AControlCode, AInBuffer, AInSize, AOutBuffer, AOutSize,
                                              ABytesReturned);
}

std::uint64_t TSimulatedUsbDriver::RegisterDeviceNotification(const QByteArray& AFilter,
                                                              usbdriver::TDeviceNoticeHandler AHandler)
{
    QUuid cls;
    QString name;
    // Only the class from the filter is kept; the name is parsed but not used for matching. A
    // missing handler or an unreadable filter gives 0, which means not registered.
    if (!AHandler || !usbdriver::ParseDeviceInterfaceBroadcast(AFilter, cls, name))
        return 0;
    std::lock_guard<std::mutex> lock(FLock);
    auto registration = std::make_shared<TRegistration>();
    registration->Id = FNextRegistration++;
    registration->Class = cls;
    registration->Handler = std::move(AHandler);
    FRegistrations.push_back(registration);
    return registration->Id;
}

bool TSimulatedUsbDriver::UnregisterDeviceNotification(std::uint64_t ARegistration)
{
    // Waits for a delivery in progress on another thread, so the handler is not called afterwards.
    std::lock_guard<std::recursive_mutex> deliver(FDeliverLock);
    // Taken second, in the same order as in Deliver; the reverse order could deadlock with a
    // delivery on another thread.
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = std::find_if(FRegistrations.begin(), FRegistrations.end(),
                                 [ARegistration](const auto& ARegistrationEntry) { return ARegistrationEntry->Id == ARegistration; });
    if (it == FRegistrations.end())
        return false;
    (*it)->Active = false;
    // Erasing alone would not be enough when a handler unregisters during a delivery on this
    // thread: Deliver has already copied its targets, and it is the cleared Active flag that makes
    // it skip this entry.
    FRegistrations.erase(it);
    return true;
}

} // namespace velmora::platform::station
