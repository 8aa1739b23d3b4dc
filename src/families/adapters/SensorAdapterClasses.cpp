// The sensor-adapter classes as the USB factory's registry and the specifications generator know
// them.
#include "families/adapters/SensorAdapterClasses.h"

#include "families/adapters/ChargeCalibrationAdapterModule.h"
#include "families/adapters/KVIAccModule.h"
#include "families/adapters/KVIChargeModules.h"
#include "families/adapters/KVITemperatureModules.h"
#include "families/adapters/KVIVoltageCurrentModules.h"
#include "families/adapters/TEDSTestDeviceUnit.h"
#include "families/usb/KVUSBSensorClasses.h"
#include "procedure/AllDevicesSpecsGeneratorUnit.h"

#include <memory>

namespace velmora::families::adapters {

namespace {

template <class TModule>
usb::TKVUSBSensorModuleCreate SensorAdapterCreate()
{
    return [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<procedure::TDeviceModule> {
        return std::make_unique<TModule>(AUUT);
    };
}

template <class TModule>
procedure::TSpecsModuleClass SensorAdapterSpecsClass(const QString& AClassName)
{
    return {AClassName, [](const procedure::TSpecsModuleRow&) -> std::unique_ptr<procedure::TDeviceModule> {
                return std::make_unique<TModule>(nullptr);
            }};
}

} // namespace

void InstallSensorAdapterClasses()
{
    usb::TKVUSBSensorClasses classes = usb::KVUSBSensorClasses();
    classes.TEDSTestDevice = [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<procedure::TTestDevice> {
        return std::make_unique<TTEDSTestDevice>(AUUT);
    };
    // In the order of usb::TKVUSBAdapterClass.
    classes.AdapterModules = {SensorAdapterCreate<TKVI_V200Module>(),    SensorAdapterCreate<TKVI_V20Module>(),
                              SensorAdapterCreate<TKVI_CHG_DC_Module>(), SensorAdapterCreate<TKVI_CHG50>(),
                              SensorAdapterCreate<TKVI_CHG100>(),        SensorAdapterCreate<TKVI_CHG_DIFF>(),
                              SensorAdapterCreate<TKVI_NOLVOModule>(),   SensorAdapterCreate<TKVI_AccModule>(),
                              SensorAdapterCreate<TKVI_THUModule>(),     SensorAdapterCreate<TKVI_THModule>(),
                              SensorAdapterCreate<TKVI_RTDModule>(),     SensorAdapterCreate<TKVI_5AModule>(),
                              SensorAdapterCreate<TKVI_10AModule>(),     SensorAdapterCreate<TKVI_20AModule>(),
                              SensorAdapterCreate<TKVI_20mAModule>(),
                              SensorAdapterCreate<TChargeCalibrationAdapterModule>()};
    usb::SetKVUSBSensorClasses(std::move(classes));

    using Generator = procedure::TAllDevicesSpecsGenerator;
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_V200Module>(QStringLiteral("TKVI_V200Module")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_V20Module>(QStringLiteral("TKVI_V20Module")));
    Generator::SetSpecsModuleClass(
        SensorAdapterSpecsClass<TKVI_CHG_DC_Module>(QStringLiteral("TKVI_CHG_DC_Module")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_CHG50>(QStringLiteral("TKVI_CHG50")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_CHG100>(QStringLiteral("TKVI_CHG100")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_CHG_DIFF>(QStringLiteral("TKVI_CHG_DIFF")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_NOLVOModule>(QStringLiteral("TKVI_NOLVOModule")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_AccModule>(QStringLiteral("TKVI_AccModule")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_THUModule>(QStringLiteral("TKVI_THUModule")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_RTDModule>(QStringLiteral("TKVI_RTDModule")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_5AModule>(QStringLiteral("TKVI_5AModule")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_10AModule>(QStringLiteral("TKVI_10AModule")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_20AModule>(QStringLiteral("TKVI_20AModule")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TKVI_20mAModule>(QStringLiteral("TKVI_20mAModule")));
    Generator::SetSpecsModuleClass(SensorAdapterSpecsClass<TChargeCalibrationAdapterModule>(
        QStringLiteral("TChargeCalibrationAdapterModule")));
    // One thermocouple module per type: the row names the type set on its scaling.
    Generator::SetSpecsModuleClass(
        {QStringLiteral("TKVI_THModule"),
         [](const procedure::TSpecsModuleRow& ARow) -> std::unique_ptr<procedure::TDeviceModule> {
             auto module = std::make_unique<TKVI_THModule>(nullptr);
             if (ARow.SensorScalingType >= 0)
                 module->SensorScaling().SetScalingType(instruments::TSensorScalingType(ARow.SensorScalingType));
             return module;
         }});
}

} // namespace velmora::families::adapters
