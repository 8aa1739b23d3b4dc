// The process-wide list of detected units under test and the operator's selection: rebuilt from
// the device controller after every scan or hardware change, plus the units of the default
// network addresses; the selection is kept by serial number across rescans. Also raw mode and fan
// speed for all units and the channel offsets of a unit or module among all ready units.
#pragma once

#include "devices/uut/UnitUnderTestUnit.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::devices {

class TKVDaqController;
class TKVDaqInterfaceSlave;
class TUnitUnderTestController;

// The network addresses probed on every Update, in this order.
const QStringList& DefaultNetworkDeviceAddresses();

// Creates the process-wide device controller and registers it (KVDaqController()); unregisters
// and frees it at the end. The program holds one for its whole run, created before the main
// window; the unit-under-test controller needs it. Main thread.
class TKVDaqControllerInstance {
public:
    TKVDaqControllerInstance();
    ~TKVDaqControllerInstance();
    TKVDaqControllerInstance(const TKVDaqControllerInstance&) = delete;
    TKVDaqControllerInstance& operator=(const TKVDaqControllerInstance&) = delete;

    TKVDaqController& Controller() const { return *FController; }

private:
    std::unique_ptr<TKVDaqController> FController;
};

using TUnitUnderTestControllerNotifyEvent = std::function<void(TUnitUnderTestController* ASender)>;

// Threads: main thread, as the device controller. Update, SetRawMode, SetFanSpeed and both
// CalculateChannelOffsets hold the list's Sync lock for their whole run (also while Update waits
// for the network probes); OnHWChanged is raised after the lock is released. SetSelectedUUT and
// GetInterfaceSlave take no lock. The hardware-change handlers run on the thread on which the
// device controller reports the change. A rescan frees the units on the main thread before the
// device controller frees their slaves, and builds the new list on the main thread when the
// scan's ports are listed; a background scan frees nothing.
class TUnitUnderTestController {
public:
    // Creates the owning list, AutoScanEnabled true, no selection, remembered serial number
    // "Undefined", and installs the two hardware-changed handlers on the process-wide device
    // controller (which must be registered).
    TUnitUnderTestController();
    // Removes both handlers from the device controller, then frees the list and its units.
    ~TUnitUnderTestController();
    TUnitUnderTestController(const TUnitUnderTestController&) = delete;
    TUnitUnderTestController& operator=(const TUnitUnderTestController&) = delete;

    // Rebuilds the list: the device controller's slaves, then the default network addresses;
    // selects the remembered unit again, else the first; raises OnHWChanged. An exception while
    // a unit is built ends it (the lock released, OnHWChanged not raised) with the selection
    // chosen by the same rule among the units built so far.
    void Update();
    // The device controller's Rescan, then Update (the units freed first, before their slaves).
    void Rescan();
    // The same with the device controller's background scan: at once the units are freed and
    // OnHWChanged raised (the list is empty while the devices are found); when the scan's ports
    // are listed, on the main thread, Update (OnHWChanged again), then AOnDone. Main thread.
    void StartRescan(std::function<void()> AOnDone = {});
    // True while a rescan started here or by a hardware change runs in the background.
    bool Rescanning() const;
    // The device controller's InitMarokinFolder, then Rescan.
    void InitMarokinFolder(const QString& AFolder);

    // A unit of the list (by identity) becomes the selection and its serial number is
    // remembered; any other value (also nullptr) changes nothing.
    void SetSelectedUUT(TUnitUnderTest* AValue);
    TUnitUnderTest* SelectedUUT() const { return FSelectedUUT; }
    const QString& SelectedUUTSerialNumber() const { return FSelectedUUTSerialNumber; }
    TKVDaqInterfaceSlave* SelectedInterfaceSlave() const { return GetInterfaceSlave(FSelectedUUT); }

    // The unit's device-layer slave when it is an interface-slave unit, else nullptr.
    static TKVDaqInterfaceSlave* GetInterfaceSlave(TUnitUnderTest* AUUT);
    // The same for the unit at AIndex; nullptr outside the list.
    TKVDaqInterfaceSlave* GetInterfaceSlave(int AIndex) const;

    void SetRawMode(bool ARawMode);
    // APercent 0 to 100 to every unit; units without the ability ignore it.
    void SetFanSpeed(float APercent);

    // The position of AUUT's first channel of each kind among the ready units before it: true
    // when AUUT was met; false with the totals of all ready units otherwise.
    bool CalculateChannelOffsets(TUnitUnderTest* AUUT, TUnitUnderTestChannelsCount& AChannelOffsets, bool ARawMode);
    // The same for AModule of AUUT, counted module by module (the modules before it in its own
    // unit included).
    bool CalculateChannelOffsets(TUnitUnderTest* AUUT, TUnitUnderTestModule* AModule,
                                 TUnitUnderTestChannelsCount& AChannelOffsets, bool ARawMode);

    TUnitUnderTestList& UUTList() const { return *FUUTList; }
    // Replaces the list (owning); the selection is dropped, the remembered serial number stays.
    void SetUUTList(std::unique_ptr<TUnitUnderTestList> AValue);
    bool AutoScanEnabled() const { return FAutoScanEnabled; }
    // Into the device controller's AutoScanEnabled and this controller's.
    void SetAutoScanEnabled(bool AValue);
    const TUnitUnderTestControllerNotifyEvent& OnHWChanged() const { return FOnHWChanged; }
    void SetOnHWChanged(TUnitUnderTestControllerNotifyEvent AValue) { FOnHWChanged = std::move(AValue); }

private:
    // Step 6 of Update: the remembered unit, else the first, else none.
    void SelectAfterUpdate();
    // Frees every unit (the selection dropped, the remembered serial number kept).
    void ClearUnits();
    // The network units of the fixed addresses that connect.
    static std::vector<std::unique_ptr<TUnitUnderTest>> FindNetworkUnits();

    std::unique_ptr<TUnitUnderTestList> FUUTList;
    bool FAutoScanEnabled = true;
    TUnitUnderTest* FSelectedUUT = nullptr;
    QString FSelectedUUTSerialNumber;
    TUnitUnderTestControllerNotifyEvent FOnHWChanged;
    // The network units a background scan found on its thread, for the Update that follows it.
    std::mutex FFoundNetworkUnitsLock;
    std::optional<std::vector<std::unique_ptr<TUnitUnderTest>>> FFoundNetworkUnits;
};

} // namespace velmora::devices
