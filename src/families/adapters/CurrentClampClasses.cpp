#include "families/adapters/CurrentClampClasses.h"

#include "families/adapters/CurrentClampUnit.h"

#include "families/usb/KVUSBSensorClasses.h"

namespace velmora::families::adapters {

void InstallCurrentClampClasses()
{
    usb::TKVUSBSensorClasses classes = usb::KVUSBSensorClasses();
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
