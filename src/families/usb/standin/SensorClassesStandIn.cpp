// STAND-IN: the current-clamp classes reduced to their identity.
#include "families/usb/standin/SensorClassesStandIn.h"

#include <memory>

namespace velmora::families::usb {

// Gives the current-clamp classes fixed identities and empty answers, and bundles factories for
// them into one registry value that StandInSensorClasses returns.
QString TCurrentClampTestDevice::GetDefaultProject() const { return QString(); }

QString TCurrentClampTestDevice::GetDefaultSetup() const { return QString(); }

bool TCurrentClampTestModule::InitiateModule(std::int32_t /*AChannel*/) { return false; }

QString TCurrentClampTestModule::GetSerialNumber() const { return QString(); }

QString TCurrentClampTestModule::ClassName() const { return QStringLiteral("TCurrentClampTestModule"); }

QString ZEDUDED1000A::GetProductName() { return QStringLiteral("KV-CT-1000I"); }

QString ZEDUDED1000A::ClassName() const { return QStringLiteral("ZEDUDED1000A"); }

namespace {

// The lambda captures nothing, so it can be stored and called at any later time; each call makes a
// new module that the caller owns.
template <class TModule>
TKVUSBSensorModuleCreate StandInSensorModule()
{
    return [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<procedure::TDeviceModule> {
        return std::make_unique<TModule>(AUUT);
    };
}

} // namespace

TKVUSBSensorClasses StandInSensorClasses()
{
    TKVUSBSensorClasses classes;
    classes.CurrentClampTestDevice = [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<procedure::TTestDevice> {
        return std::make_unique<TCurrentClampTestDevice>(AUUT);
    };
    classes.HighCurrentClamp = {ZEDUDED1000A::GetProductName(), StandInSensorModule<ZEDUDED1000A>()};
    // Clearing first makes a repeated call yield the same single entry instead of adding
    // duplicates.
    classes.GetCurrentClampList = [](TKVUSBClampModelList& AList) {
        AList.clear();
        AList.push_back({ZEDUDED1000A::GetProductName(), StandInSensorModule<ZEDUDED1000A>()});
    };
    // Returns false for every number and leaves the caller's string untouched, so the string must
    // not be used as a result.
    classes.ClampDataName = [](std::int32_t, QString&) { return false; };
    return classes;
}

} // namespace velmora::families::usb
