// Which family of unit under test a device-layer slave is, which class represents it, and the
// building of that unit; also the unit of a network device built from an IP address. The unit
// classes of the USB, EtherCAT and network subsystems are installed here by their owners at
// start-up: InstallAmplifierBus puts the amplifier library's USB unit into the USB slot (before
// that it holds a plain interface-slave unit), the EtherCAT slot stays empty and the network slot
// is empty until the network subsystem installs its unit.
#pragma once

#include "devices/uut/UnitUnderTestUnit.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::devices {

class TKVDaqInterfaceSlave;

// A unit class reference: a name and its constructor (a unit made through TUnitUnderTest::Create,
// not yet connected).
struct TUnitUnderTestClass {
    QString ClassName;
    std::function<std::unique_ptr<TUnitUnderTest>()> Create;
};

// The network unit class: creates a unit for the IP address, not yet connected.
struct TNetworkUnitUnderTestClass {
    QString ClassName;
    std::function<std::unique_ptr<TUnitUnderTest>(const QString& AIPAddress)> Create;
};

// The three class slots of the families.
enum TUnitUnderTestClassSlot : std::uint8_t {
    ucsNone,  // no class: ddtNone, ddtOrbenX, ddtTavrenX, ddtDMM
    ucsUSB,   // ddtOrben, ddtRI43
    ucsRT,    // ddtOrbenVOV, ddtPelmirX, ddtGrenwit, ddtRT
    ucsECAT   // ddtTavren, ddtPelmir
};

// Threads: main thread. The class slots are set at start-up before the first scan.
class TUnitUnderTestFactory {
public:
    // The family of a device id; ASecondarySyncInterface decides 200 and 202 (a secondary sync
    // interface of another device is an EtherCAT module, otherwise a USB device).
    static TUnitUnderTestType GetUnitUnderTestType(std::int32_t ADeviceId, bool ASecondarySyncInterface);
    // The family of a slave from its device id; ddtNone for nullptr.
    static TUnitUnderTestType GetUnitUnderTestType(TKVDaqInterfaceSlave* AInterfaceSlave);
    static TUnitUnderTestClassSlot GetUnitUnderTestClassSlot(TUnitUnderTestType AType);
    // The class of the slave's family, or nullptr (also for an empty slot).
    static const TUnitUnderTestClass* GetUnitUnderTestClass(TKVDaqInterfaceSlave* AInterfaceSlave);

    // A new unit for the slave or nullptr: constructs the family's class, sets InterfaceSlave
    // when the unit is an interface-slave unit, calls Connect (its answer is ignored: a unit that
    // did not connect is still returned). The caller owns the unit.
    static std::unique_ptr<TUnitUnderTest> CreateInterfaceSlaveUnitUnderTest(TKVDaqInterfaceSlave* AInterfaceSlave);
    // A network unit for the address, connected, or nullptr when Connect answers false.
    static std::unique_ptr<TUnitUnderTest> CreateMarokinRTUnitUnderTest(const QString& AIPAddress);

    // ---- class slots (installed by the subsystems that own the classes)
    // AClass without a constructor empties the slot. The defaults: for USB devices a plain
    // interface-slave unit (class name "TKVInterfaceSlaveUnitUnderTest": the slave's identity, ready
    // while the slave is, no modules, channels, adjustment date or calibration data) until the
    // amplifier library installs its USB unit; no EtherCAT class; no network class.
    static void SetUnitUnderTestClass(TUnitUnderTestClassSlot ASlot, TUnitUnderTestClass AClass);
    static void SetNetworkUnitUnderTestClass(TNetworkUnitUnderTestClass AClass);
    // Back to the defaults.
    static void ResetUnitUnderTestClasses();
    static const TNetworkUnitUnderTestClass& NetworkUnitUnderTestClass();
};

} // namespace velmora::devices
