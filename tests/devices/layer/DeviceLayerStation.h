// A simulated station for the device layer: the simulated USB driver with measuring devices whose
// descriptor memory a test writes, the main-thread services pumped by hand, a fake HID library, a
// stepping clock, and a capture of the device layer's developer output. Device handles can carry
// a gate that holds the first request of a connect, so that tests can act while a port connects.
#pragma once

#include "core/runtime/Clock.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/system/SystemDeviceFactoryUnit.h"
#include "devices/system/hidapi.h"
#include "platform/hid/FakeHidApi.h"
#include "platform/station/usb/SimulatedUsbDevice.h"
#include "platform/station/usb/SimulatedUsbDriver.h"
#include "platform/usbdriver/UsbDriverBackend.h"
#include "devices/SimulatedUsbSlave.h"

#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace velmora::devices::devicetests {

template <typename TRecord>
QByteArray EncodedRecord(const TRecord& ARecord)
{
    QByteArray bytes(static_cast<qsizetype>(TRecord::Size), '\0');
    ARecord.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

inline TSerialNumberField SerialFieldOf(std::uint64_t AValue)
{
    TSerialNumberField field{};
    for (int i = 0; i < 8; ++i)
        field[std::size_t(i)] = static_cast<std::uint8_t>(AValue >> (8 * i));
    return field;
}

// What a simulated device's descriptor memory says.
struct TDeviceIdentity {
    const char* DeviceText = "RUVARED4"; // names device id 4
    std::uint64_t Serial = 0xD00000C45B01ULL;
    std::uint64_t GroupSerial = 0;
    std::uint64_t BoxSerial = 0;
    std::uint32_t Properties = 0; // PropRack, ...
    std::uint32_t Options = 0;    // OptIsolated, OptEtherCAT, ...
    std::uint32_t LogicalID = 0;
    std::uint32_t GroupLogicalID = 0;
};

inline void WriteIdentity(station::TSimulatedEeprom& AEeprom, const TDeviceIdentity& AIdentity)
{
    TRUVARED_Description desc;
    desc.DeviceID.fill(0);
    for (std::size_t i = 0; i < desc.DeviceID.size() && AIdentity.DeviceText[i]; ++i)
        desc.DeviceID[i] = static_cast<std::uint8_t>(AIdentity.DeviceText[i]);
    desc.SerialNumber = SerialFieldOf(AIdentity.Serial);
    desc.HWVersion_Hi = 2;
    desc.HWVersion_Lo = 1;
    AEeprom.Write(DescriptionAddress, EncodedRecord(desc));
    TRUVARED_CustomDescription custom;
    custom.Key = CustomDescriptionKey;
    custom.Version = 1;
    custom.CustomValue1 = AIdentity.Properties;
    custom.CustomValue3 = AIdentity.Options;
    AEeprom.Write(CustomDescriptionAddress, EncodedRecord(custom));
    TRUVARED_DescriptionEx descEx;
    descEx.Key = DescriptionExKey;
    descEx.Version = 1;
    descEx.LogicalID = AIdentity.LogicalID;
    AEeprom.Write(DescriptionExAddress, EncodedRecord(descEx));
    TRUVARED_GroupDescription group;
    group.Key = GroupDescriptionKey;
    group.SerialNumber = SerialFieldOf(AIdentity.GroupSerial);
    AEeprom.Write(GroupDescriptionAddress, EncodedRecord(group));
    TRUVARED_GroupDescriptionEx groupEx;
    groupEx.Key = GroupDescriptionExKey;
    groupEx.LogicalID = AIdentity.GroupLogicalID;
    groupEx.BoxSerialNumber = SerialFieldOf(AIdentity.BoxSerial);
    AEeprom.Write(GroupDescriptionExAddress, EncodedRecord(groupEx));
}

// Holds every request of the handles it guards until opened; records the threads that used them.
class TRequestGate {
public:
    void Close()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = false;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    // Called on every request: waits (real time, bounded) while the gate is closed.
    void Pass()
    {
        std::unique_lock<std::mutex> lock(FLock);
        ++FWaiting;
        FMaxWaiting = std::max(FMaxWaiting, FWaiting);
        FThreads.insert(std::this_thread::get_id());
        FChanged.notify_all();
        FChanged.wait_for(lock, std::chrono::seconds(10), [this]() { return FOpen; });
        --FWaiting;
    }
    // Waits until at least one request is held at the gate.
    bool WaitForHeld(int ATimeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this]() { return FWaiting > 0; });
    }
    // The most requests held at the same time.
    int MaxWaiting()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FMaxWaiting;
    }
    std::set<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FThreads;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = true;
    int FWaiting = 0;
    int FMaxWaiting = 0;
    std::set<std::thread::id> FThreads;
};

// A device handle that passes every request through a gate first.
class TGatedHandle : public platform::usbdriver::IUsbDevice {
public:
    TGatedHandle(std::unique_ptr<platform::usbdriver::IUsbDevice> AInner, std::shared_ptr<TRequestGate> AGate)
        : FInner(std::move(AInner)), FGate(std::move(AGate))
    {
    }
    bool IsOpen() const override { return FInner->IsOpen(); }
    void Close() override { FInner->Close(); }
    std::int32_t GetDriverVersion(std::array<std::uint8_t, 4>& AVersion) override
    {
        return FInner->GetDriverVersion(AVersion);
    }
    std::int32_t WritePipe(std::uint32_t APipe, const std::uint8_t* AData, std::uint32_t ALength,
                           std::uint32_t ATimeoutMs) override
    {
        FGate->Pass();
        return FInner->WritePipe(APipe, AData, ALength, ATimeoutMs);
    }
    std::int32_t ReadPipe(std::uint32_t APipe, std::uint8_t* AData, std::uint32_t& ALength,
                          std::uint32_t ATimeoutMs) override
    {
        return FInner->ReadPipe(APipe, AData, ALength, ATimeoutMs);
    }

private:
    std::unique_ptr<platform::usbdriver::IUsbDevice> FInner;
    std::shared_ptr<TRequestGate> FGate;
};

// Captures the device layer's developer output while it exists.
class TDebugCapture {
public:
    TDebugCapture()
    {
        Instance() = this;
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.devices.debug=true"));
        FPrevious = qInstallMessageHandler(&TDebugCapture::Handler);
    }
    ~TDebugCapture()
    {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
        Instance() = nullptr;
    }
    QStringList Lines()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLines.clear();
    }

private:
    static TDebugCapture*& Instance()
    {
        static TDebugCapture* instance = nullptr;
        return instance;
    }
    static void Handler(QtMsgType, const QMessageLogContext& AContext, const QString& AMessage)
    {
        TDebugCapture* self = Instance();
        if (self && AContext.category && QByteArray(AContext.category) == "velmora.devices") {
            std::lock_guard<std::mutex> lock(self->FLock);
            self->FLines << AMessage;
        }
    }
    std::mutex FLock;
    QStringList FLines;
    QtMessageHandler FPrevious = nullptr;
};

inline QString SimLinkName(int AIndex)
{
    return QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#sim%1#{9fc19cc8-c7ba-4faf-bbdc-9d19ffb92bc0}").arg(AIndex);
}

// The station: driver, main-thread services, fake HID library and clock.
class TDeviceLayerStation {
public:
    TDeviceLayerStation()
    {
        THID::UnloadLibrary();
        Hub = Driver.AddHub(QStringLiteral("USB Root Hub"));
    }
    ~TDeviceLayerStation()
    {
        TSystemDeviceFactory::SystemDevices().Clear();
        THID::UnloadLibrary();
    }

    // A measuring device with AIdentity, plugged in under the hub (arrival notice included) or
    // only registered when APlugged is false. AGate, when given, guards its handles' requests.
    std::shared_ptr<station::TSimulatedUsbDevice> AddDevice(int AIndex, const TDeviceIdentity& AIdentity,
                                                           bool APlugged = true,
                                                           std::shared_ptr<TRequestGate> AGate = nullptr)
    {
        auto device = std::make_shared<station::TSimulatedUsbDevice>(SimLinkName(AIndex));
        WriteIdentity(device->Eeprom(), AIdentity);
        station::TSimulatedNodeSpec spec;
        spec.LinkName = device->LinkName();
        spec.FriendlyName = QStringLiteral("Marokin USB Device");
        spec.ParentDevInst = Hub;
        spec.Opener = [device, AGate]() -> std::unique_ptr<platform::usbdriver::IUsbDevice> {
            if (AGate)
                return std::make_unique<TGatedHandle>(device->Open(), AGate);
            return device->Open();
        };
        Nodes[AIndex] = Driver.AddNode(spec, APlugged);
        return device;
    }

    std::shared_ptr<TSteppingClock> Clock = std::make_shared<TSteppingClock>();
    core::TScopedClock ScopedClock{Clock};
    std::shared_ptr<platform::hid::TFakeHidApi> Hid = std::make_shared<platform::hid::TFakeHidApi>();
    platform::hid::TScopedHidApi ScopedHid{Hid};
    station::TSimulatedUsbDriver Driver;
    platform::usbdriver::TScopedUsbDriverBackend Backend{&Driver};
    core::TManualDispatcher Dispatcher;
    core::TMainThreadServices Services{&Dispatcher};
    std::uint32_t Hub = 0;
    std::map<int, std::uint32_t> Nodes;
};

} // namespace velmora::devices::devicetests
