// STAND-IN: the sensor-adapter and current-clamp classes reduced to their identity.
#include "families/usb/standin/SensorClassesStandIn.h"

#include <memory>

namespace velmora::families::usb {

QString TTEDSTestDevice::GetDefaultProject() const { return QString(); }

QString TTEDSTestDevice::GetDefaultSetup() const { return QString(); }

QString TCurrentClampTestDevice::GetDefaultProject() const { return QString(); }

QString TCurrentClampTestDevice::GetDefaultSetup() const { return QString(); }

TKVIModule::TKVIModule(devices::TUnitUnderTest* AUUT) : FUnitUnderTest(AUUT) {}

QString TKVIModule::GetSerialNumber() const { return QString(); }

QString TKVIModule::GetReportFolder() const { return QString(); }

QString TKVIModule::ClassName() const { return QStringLiteral("TKVIModule"); }

#define VELMORA_KVI_STANDIN_NAME(Name) \
    QString Name::ClassName() const { return QStringLiteral(#Name); }
VELMORA_KVI_STANDIN_NAME(TKVI_V200Module)
VELMORA_KVI_STANDIN_NAME(TKVI_V20Module)
VELMORA_KVI_STANDIN_NAME(TKVI_CHG_DC_Module)
VELMORA_KVI_STANDIN_NAME(TKVI_CHG50)
VELMORA_KVI_STANDIN_NAME(TKVI_CHG100)
VELMORA_KVI_STANDIN_NAME(TKVI_CHG_DIFF)
VELMORA_KVI_STANDIN_NAME(TKVI_NOLVOModule)
VELMORA_KVI_STANDIN_NAME(TKVI_AccModule)
VELMORA_KVI_STANDIN_NAME(TKVI_THUModule)
VELMORA_KVI_STANDIN_NAME(TKVI_THModule)
VELMORA_KVI_STANDIN_NAME(TKVI_RTDModule)
VELMORA_KVI_STANDIN_NAME(TKVI_5AModule)
VELMORA_KVI_STANDIN_NAME(TKVI_10AModule)
VELMORA_KVI_STANDIN_NAME(TKVI_20AModule)
VELMORA_KVI_STANDIN_NAME(TKVI_20mAModule)
VELMORA_KVI_STANDIN_NAME(TChargeCalibrationAdapterModule)
#undef VELMORA_KVI_STANDIN_NAME

bool TCurrentClampTestModule::InitiateModule(std::int32_t /*AChannel*/) { return false; }

QString TCurrentClampTestModule::GetSerialNumber() const { return QString(); }

QString TCurrentClampTestModule::ClassName() const { return QStringLiteral("TCurrentClampTestModule"); }

QString ZEDUDED1000A::GetProductName() { return QStringLiteral("KV-CT-1000I"); }

QString ZEDUDED1000A::ClassName() const { return QStringLiteral("ZEDUDED1000A"); }

namespace {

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
    classes.TEDSTestDevice = [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<procedure::TTestDevice> {
        return std::make_unique<TTEDSTestDevice>(AUUT);
    };
    classes.CurrentClampTestDevice = [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<procedure::TTestDevice> {
        return std::make_unique<TCurrentClampTestDevice>(AUUT);
    };
    classes.AdapterModules = {StandInSensorModule<TKVI_V200Module>(),    StandInSensorModule<TKVI_V20Module>(),
                              StandInSensorModule<TKVI_CHG_DC_Module>(), StandInSensorModule<TKVI_CHG50>(),
                              StandInSensorModule<TKVI_CHG100>(),        StandInSensorModule<TKVI_CHG_DIFF>(),
                              StandInSensorModule<TKVI_NOLVOModule>(),   StandInSensorModule<TKVI_AccModule>(),
                              StandInSensorModule<TKVI_THUModule>(),     StandInSensorModule<TKVI_THModule>(),
                              StandInSensorModule<TKVI_RTDModule>(),     StandInSensorModule<TKVI_5AModule>(),
                              StandInSensorModule<TKVI_10AModule>(),     StandInSensorModule<TKVI_20AModule>(),
                              StandInSensorModule<TKVI_20mAModule>(),
                              StandInSensorModule<TChargeCalibrationAdapterModule>()};
    classes.HighCurrentClamp = {ZEDUDED1000A::GetProductName(), StandInSensorModule<ZEDUDED1000A>()};
    classes.GetCurrentClampList = [](TKVUSBClampModelList& AList) {
        AList.clear();
        AList.push_back({ZEDUDED1000A::GetProductName(), StandInSensorModule<ZEDUDED1000A>()});
    };
    classes.ClampDataName = [](std::int32_t, QString&) { return false; };
    return classes;
}

} // namespace velmora::families::usb
