// STAND-IN: the sensor-adapter classes reduced to their identity.
#include "families/usb/standin/SensorClassesStandIn.h"

#include <memory>

namespace velmora::families::usb {

QString TTEDSTestDevice::GetDefaultProject() const { return QString(); }

QString TTEDSTestDevice::GetDefaultSetup() const { return QString(); }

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
    classes.AdapterModules = {StandInSensorModule<TKVI_V200Module>(),    StandInSensorModule<TKVI_V20Module>(),
                              StandInSensorModule<TKVI_CHG_DC_Module>(), StandInSensorModule<TKVI_CHG50>(),
                              StandInSensorModule<TKVI_CHG100>(),        StandInSensorModule<TKVI_CHG_DIFF>(),
                              StandInSensorModule<TKVI_NOLVOModule>(),   StandInSensorModule<TKVI_AccModule>(),
                              StandInSensorModule<TKVI_THUModule>(),     StandInSensorModule<TKVI_THModule>(),
                              StandInSensorModule<TKVI_RTDModule>(),     StandInSensorModule<TKVI_5AModule>(),
                              StandInSensorModule<TKVI_10AModule>(),     StandInSensorModule<TKVI_20AModule>(),
                              StandInSensorModule<TKVI_20mAModule>(),
                              StandInSensorModule<TChargeCalibrationAdapterModule>()};
    // No clamp classes here.
    classes.CurrentClampTestDevice = [](devices::TUnitUnderTest*) -> std::unique_ptr<procedure::TTestDevice> {
        return nullptr;
    };
    classes.HighCurrentClamp = {QString(), [](devices::TUnitUnderTest*) -> std::unique_ptr<procedure::TDeviceModule> {
                                    return nullptr;
                                }};
    classes.GetCurrentClampList = [](TKVUSBClampModelList& AList) { AList.clear(); };
    classes.ClampDataName = [](std::int32_t, QString&) { return false; };
    return classes;
}

} // namespace velmora::families::usb
