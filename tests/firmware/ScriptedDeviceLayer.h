// A device layer for the firmware tests: test ports (recording what is done with them) on a test
// transport, each slave carrying a scripted updater whose upgrade body the test gives, and a
// journal of what the updaters did, in order, across their threads.
#pragma once

#include "devices/KVDaqFWUpdater.h"
#include "devices/layer/KVDaqInterface.h"
#include "ethercat/SlaveLibraryUnit.h"

#include <QStringList>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::firmware::firmwaretests {

using devices::TKVDaqFWUpdater;

// What the scripted updaters did, in order, across threads.
struct TUpgradeJournal {
    // Guards Events. Add, WaitFor and Snapshot all take it, so tests should go through them rather
    // than read Events directly while an updater may still run.
    std::mutex Lock;
    std::condition_variable Changed;
    QStringList Events;
    void Add(const QString& AEvent)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Events << AEvent;
        Changed.notify_all();
    }
    // Waits (real time, at most 5 s) until AEvent has been added.
    bool WaitFor(const QString& AEvent)
    {
        std::unique_lock<std::mutex> lock(Lock);
        // The predicate is checked before the first wait, so an event added earlier returns true
        // at once. It matches a whole entry: "A start" is found, "A" alone is not. False means the
        // time ran out.
        return Changed.wait_for(lock, std::chrono::seconds(5), [&]() { return Events.contains(AEvent); });
    }
    // Returns a copy, so the caller can go through it without the lock while updaters go on
    // adding.
    QStringList Snapshot()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Events;
    }
};

// Answers the engine's questions from public fields that the test fills in. UpgradeFirmware
// brackets the test's Run body with "<Name> start" and "<Name> end" in the journal, so the entries
// show order and overlap between devices.
class TScriptedUpdater : public TKVDaqFWUpdater {
public:
    QString GetDeviceName() override { return Name; }
    QString GetDeviceSN() override { return SerialNumber; }
    QString GetFWVersion() override { return Version; }
    QString GetRevisionNumber() override { return Revision; }
    std::int32_t GetPriority() override { return Priority; }
    QStringList SupportsDeviceTypes() override { return Types; }
    bool IsReadOnly() override { return ReadOnly; }
    ethercat::TSlave* GetSlave() override { return Slave; }
    bool GetNeedsPowerCycle() override { return NeedsPowerCycle; }
    bool ShowPowerCycleWarning() override { return PowerCycleWarning; }
    QString GetSlaveFullName() override { return SlaveFullName; }
    std::int32_t UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList, const QString& APackageVersion,
                                 devices::TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                 devices::TKVDaqFWUpdaterActionEvent AOnUpdateAction, bool AIsConnectedToBus2) override
    {
        // The base gets both callbacks before Run starts, because Run bodies report through
        // UpdateStatus and DoUpdateAction, which are not overridden here. Its own result is
        // dropped; Run decides the outcome.
        TKVDaqFWUpdater::UpgradeFirmware(ADeviceType, AFileList, APackageVersion, AOnUpdateStatus, AOnUpdateAction,
                                         AIsConnectedToBus2);
        Files = AFileList;
        PackageVersion = APackageVersion;
        if (Journal)
            Journal->Add(Name + QStringLiteral(" start"));
        // Without a Run body the upgrade returns 0, which the progress window shows as a success.
        const std::int32_t result = Run ? Run(*this) : 0;
        if (Journal)
            Journal->Add(Name + QStringLiteral(" end"));
        return result;
    }

    QString Name, SerialNumber, Version, Revision;
    std::int32_t Priority = 0;
    QStringList Types;
    bool ReadOnly = false;
    bool NeedsPowerCycle = false;
    bool PowerCycleWarning = false;
    ethercat::TSlave* Slave = nullptr;
    QString SlaveFullName;
    // Called on the thread that runs the upgrade, so whatever it shares with the test body must be
    // atomic or locked.
    std::function<std::int32_t(TScriptedUpdater&)> Run;
    // Not owned, and it must outlive the updater. Null switches the recording off.
    TUpgradeJournal* Journal = nullptr;
    QStringList Files;
    QString PackageVersion;
};

class TScriptedSlave : public devices::TKVDaqInterfaceSlave {
public:
    using TKVDaqInterfaceSlave::TKVDaqInterfaceSlave;
    std::unique_ptr<TKVDaqFWUpdater> CreateFWUpdater() override { return std::make_unique<TScriptedUpdater>(); }
    // Unreachable can only take the connection away; while it is false the base class decides.
    bool Connected() override { return !Unreachable && TKVDaqInterfaceSlave::Connected(); }
    bool IsUpgradeGroup() override { return Group; }
    bool IsSliceDevice() override { return Slice; }
    // The unchecked cast holds because CreateFWUpdater makes nothing but TScriptedUpdater. A slave
    // class with another updater must not inherit this as it stands.
    TScriptedUpdater& Updater() { return static_cast<TScriptedUpdater&>(*FWUpdater()); }
    bool Unreachable = false;
    bool Group = false;
    bool Slice = false;
};

// A port that records what the engine did with it.
class TScriptedPort : public devices::TKVDaqInterfacePort {
public:
    using TKVDaqInterfacePort::TKVDaqInterfacePort;
    // Slave() relies on this in the same way for its cast to TScriptedSlave.
    std::unique_ptr<devices::TKVDaqInterfaceSlave> CreateSlave() override { return std::make_unique<TScriptedSlave>(this); }
    void QuickConnect() override
    {
        TKVDaqInterfacePort::QuickConnect();
        Calls << QStringLiteral("quick");
        FOpen = true;
    }
    void Connect() override
    {
        TKVDaqInterfacePort::Connect();
        Calls << QStringLiteral("connect");
        FOpen = true;
    }
    void Disconnect() override
    {
        TKVDaqInterfacePort::Disconnect();
        Calls << QStringLiteral("disconnect");
        FOpen = false;
    }
    bool Connected() override { return FOpen; }
    // Makes the port count as connected without adding to Calls, so a test's setup does not mix
    // with what the engine did.
    void Open() { FOpen = true; }
    TScriptedSlave& Slave(int AIndex) { return static_cast<TScriptedSlave&>(*Slaves(AIndex)); }

    QStringList Calls;

private:
    bool FOpen = false;
};

class TScriptedInterface : public devices::TKVDaqInterface {
public:
    TScriptedInterface() { FID = QUuid(QStringLiteral("{6b1f0c52-0a77-4d0e-9d5e-7f3f8c2f0a11}")); }
    devices::TKVDaqInterfacePortClass GetInterfacePortClass() override
    {
        // Makes the ports of this transport TScriptedPort, on which the fixture's casts of created
        // ports depend.
        return devices::TKVDaqInterfacePort::ClassOf<TScriptedPort>();
    }
    bool CanScan() override { return false; }
};

} // namespace velmora::firmware::firmwaretests
