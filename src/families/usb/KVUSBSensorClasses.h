// The classes of the sensor-adapter and current-clamp calibration that the USB test-device factory
// builds for a carrier in TEDS or current-clamp mode. They live in the sensor-adapter library,
// above this one, which fills this registry at start-up; an entry left empty builds nothing (the
// factory then builds no TEDS or clamp device, or leaves the input out). The factory sets the links of what it
// creates through the small interfaces below, which the adapter library's classes implement.
//
// Threads: the registry is set at start-up, before the first build, and read on the thread that
// builds a test device.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::amplifiers {
class TTedsHelper;
}

namespace velmora::devices {
class TKVDaqInterfaceSlave;
class TUnitUnderTest;
} // namespace velmora::devices

namespace velmora::procedure {
class TDeviceModule;
class TTestDevice;
} // namespace velmora::procedure

namespace velmora::teds {
class TTeds;
}

namespace velmora::families::usb {

// The adapter line of a sensor-interface adapter.
enum TModType : std::uint8_t { mtKVI, mtJWQ };

// The sensor-adapter module classes, in the order the factory tries their names.
enum TKVUSBAdapterClass : std::uint8_t {
    acKVI_V200Module,
    acKVI_V20Module,
    acKVI_CHG_DC_Module,
    acKVI_CHG50,
    acKVI_CHG100,
    acKVI_CHG_DIFF,
    acKVI_NOLVOModule,
    acKVI_AccModule,
    acKVI_THUModule,
    acKVI_THModule,
    acKVI_RTDModule,
    acKVI_5AModule,
    acKVI_10AModule,
    acKVI_20AModule,
    acKVI_20mAModule,
    acChargeCalibrationAdapterModule,
};
inline constexpr std::size_t KVUSBAdapterClassCount = 16;

// A sensor-adapter module as the factory links it (the adapter module base implements it).
class IKVUSBAdapterModule {
public:
    virtual ~IKVUSBAdapterModule();
    virtual void SetModType(TModType AValue) = 0;
    // None of the links is owned.
    virtual void SetTeds(teds::TTeds* AValue) = 0;
    virtual void SetTedsHelper(amplifiers::TTedsHelper* AValue) = 0;
    virtual void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) = 0;
    virtual void SetUnitUnderTest(devices::TUnitUnderTest* AValue) = 0;
};

// A current-clamp module as the factory links it (the clamp module base implements it).
class IKVUSBClampModule {
public:
    virtual ~IKVUSBClampModule();
    virtual void SetTedsHelper(amplifiers::TTedsHelper* AValue) = 0;
    virtual void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) = 0;
    // Reads the clamp's TEDS on AChannel and prepares the module; false when that fails.
    virtual bool InitiateModule(std::int32_t AChannel) = 0;
};

// The TEDS-adapter test device as the factory links it.
class IKVUSBTedsTestDevice {
public:
    virtual ~IKVUSBTedsTestDevice();
    virtual void SetTedsHelper(amplifiers::TTedsHelper* AValue) = 0;
};

using TKVUSBSensorDeviceCreate = std::function<std::unique_ptr<procedure::TTestDevice>(devices::TUnitUnderTest*)>;
// Creates a module with the unit under test; the module implements the interface of its kind.
using TKVUSBSensorModuleCreate = std::function<std::unique_ptr<procedure::TDeviceModule>(devices::TUnitUnderTest*)>;

// One clamp model: its product name and its module class.
struct TKVUSBClampModelClass {
    QString ProductName;
    TKVUSBSensorModuleCreate Create;
};
using TKVUSBClampModelList = std::vector<TKVUSBClampModelClass>;

struct TKVUSBSensorClasses {
    TKVUSBSensorDeviceCreate TEDSTestDevice;         // TTEDSTestDevice
    TKVUSBSensorDeviceCreate CurrentClampTestDevice; // TCurrentClampTestDevice
    std::array<TKVUSBSensorModuleCreate, KVUSBAdapterClassCount> AdapterModules;
    // The reference transducer, the one clamp model a high-current station calibrates.
    TKVUSBClampModelClass HighCurrentClamp;
    // Fills the list with every clamp model, in the model list's order.
    std::function<void(TKVUSBClampModelList& AList)> GetCurrentClampList;
    // The clamp-data table of the current-clamp screen: true and the entry's name when it holds
    // one for the channel.
    std::function<bool(std::int32_t AChannel, QString& AName)> ClampDataName;
};

// Installs the classes; an empty entry (and, for a model, an empty Create) takes the stand-in's.
void SetKVUSBSensorClasses(TKVUSBSensorClasses AClasses);
// Every entry back to the stand-ins (no clamp data).
void ResetKVUSBSensorClasses();
// The installed classes, every entry filled.
const TKVUSBSensorClasses& KVUSBSensorClasses();

} // namespace velmora::families::usb
