// The building of a test device for the selected unit under test: an ordered table of the device
// families' factory classes, asked one after the other; the first that recognises the unit
// creates its device and adds the modules. The families install their classes into the table's
// five slots at start-up; an empty slot recognises nothing.
//
// Threads: the user interface thread. The slots are set at start-up before the first build.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::devices {
class TUnitUnderTest;
} // namespace velmora::devices

namespace velmora::procedure {

class TTestDevice;
class TTestDeviceFactory;

enum TTestDeviceBuildStatus : std::uint8_t {
    dbsValid, dbsDeviceNotSupported, dbsDeviceNotPresent, dbsISO17025NotSupported
};

// A factory class reference: its name, the recognition test of the class (no factory object
// exists yet; it answers from the unit's class, for the network families also from the options'
// calibration mode, without side effects) and plain construction.
struct TTestDeviceFactoryClass {
    QString ClassName;
    std::function<bool(devices::TUnitUnderTest& AUUT)> CanBuild;
    std::function<std::unique_ptr<TTestDeviceFactory>()> Create;

    // The row of a family factory class with a static CanBuild (AUUT).
    template <class TFactory>
    static TTestDeviceFactoryClass Of(const QString& AClassName)
    {
        return {AClassName, [](devices::TUnitUnderTest& AUUT) { return TFactory::CanBuild(AUUT); },
                []() -> std::unique_ptr<TTestDeviceFactory> { return std::make_unique<TFactory>(); }};
    }
};

// The slots in the order they are asked. At most one family should recognise a unit: the first
// yes wins.
enum TTestDeviceFactorySlot : std::uint8_t {
    tfsUSB,              // units attached over USB
    tfsEtherCAT,         // EtherCAT units
    tfsNetwork,          // network-runtime units, standard calibration mode
    tfsHighCurrent,      // network-runtime units, high-current calibration mode
    tfsMultimeter        // the multimeter as unit under test
};

class TTestDeviceFactory {
public:
    TTestDeviceFactory();
    virtual ~TTestDeviceFactory();
    TTestDeviceFactory(const TTestDeviceFactory&) = delete;
    TTestDeviceFactory& operator=(const TTestDeviceFactory&) = delete;

    // The base class recognises no unit.
    static bool CanBuild(devices::TUnitUnderTest& AUUT);

    // False in simulation; otherwise some module of the device supports ISO 17025 calibration
    // and has a valid ISO 17025 calibration.
    virtual bool SupportsISO17025(const TTestDevice& ADevice) const;
    // Stores the unit for this build; true.
    virtual bool AttachUnitUnderTest(devices::TUnitUnderTest* AUUT);
    // Attaches the unit and creates no device. A family calls this first, then creates its
    // device, or raises for a kind of unit it does not support.
    virtual std::unique_ptr<TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT);
    // dbsDeviceNotSupported. A family adds the modules and answers dbsValid (through
    // ApplyISO17025Rule), or dbsDeviceNotPresent when the unit does not answer as expected.
    virtual TTestDeviceBuildStatus BuildModules(TTestDevice& ADevice);

    // Appends the five slots' classes in their order (empty slots too).
    static void GetClasses(std::vector<TTestDeviceFactoryClass>& AList);
    // "Device not supported.", "Device not present.", "ISO 17025 calibration not supported.";
    // empty for dbsValid and any other value.
    static QString GetTestDeviceBuildStatusString(TTestDeviceBuildStatus AStatus);
    // The device of the first family that recognises the unit, built, or nullptr when none does
    // (or the family created none). A failed build raises core::Exception with the status text;
    // no half-built device is left.
    static std::unique_ptr<TTestDevice> CreateAndBuildTestDevice(devices::TUnitUnderTest* AUUT);

    // Installs a family's class (a class without Create empties the slot).
    static void SetTestDeviceFactoryClass(TTestDeviceFactorySlot ASlot, TTestDeviceFactoryClass AClass);
    // Every slot back to its empty class.
    static void ResetTestDeviceFactoryClasses();

protected:
    // The families' rule: dbsISO17025NotSupported for a valid build while ISO 17025 calibration
    // is enabled and SupportsISO17025 (ADevice) is false; AStatus otherwise.
    TTestDeviceBuildStatus ApplyISO17025Rule(const TTestDevice& ADevice, TTestDeviceBuildStatus AStatus) const;
    devices::TUnitUnderTest* UUT() const { return FUUT; }

private:
    devices::TUnitUnderTest* FUUT = nullptr;
};

} // namespace velmora::procedure
