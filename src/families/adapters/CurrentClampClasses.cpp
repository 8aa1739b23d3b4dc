#include "families/adapters/CurrentClampClasses.h"

#include "families/adapters/CurrentClampModels.h"
#include "families/adapters/CurrentClampTestDevice.h"
#include "families/adapters/CurrentClampUnit.h"

#include "families/usb/KVUSBSensorClasses.h"

namespace velmora::families::adapters {

namespace {

usb::TKVUSBSensorModuleCreate ClampModuleCreate(const TCurrentClampTestModuleClass& AClass)
{
    return [&AClass](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<procedure::TDeviceModule> {
        return CreateCurrentClampTestModule(AUUT, AClass);
    };
}

} // namespace

void InstallCurrentClampClasses()
{
    usb::TKVUSBSensorClasses classes = usb::KVUSBSensorClasses();
    classes.CurrentClampTestDevice = [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<procedure::TTestDevice> {
        return std::make_unique<TCurrentClampTestDevice>(AUUT);
    };
    const TCurrentClampTestModuleClass& reference = *CurrentClampModelClassByName(QStringLiteral("ZEDUDED1000A"));
    classes.HighCurrentClamp = {reference.GetProductName(), ClampModuleCreate(reference)};
    classes.GetCurrentClampList = [](usb::TKVUSBClampModelList& AList) {
        AList.clear();
        for (const TCurrentClampTestModuleClass* model : CurrentClampModelClasses())
            AList.push_back({model->GetProductName(), ClampModuleCreate(*model)});
    };
    classes.ClampDataName = [](std::int32_t AChannel, QString& AName) {
        const TClampDataDictionary& data = ClampDataByChannel();
        const auto entry = data.find(AChannel);
        if (entry == data.end() || !entry->second)
            return false;
        AName = entry->second->Name();
        return true;
    };
    usb::SetKVUSBSensorClasses(std::move(classes));
}

} // namespace velmora::families::adapters
