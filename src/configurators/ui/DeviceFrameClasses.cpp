// The frame classes of the three configurator classes, registered once at start-up.
#include "configurators/ui/DeviceFrameUnit.h"

#include "configurators/DeviceConfiguratorUnit.h"
#include "configurators/ui/MaroECATDeviceFrameUnit.h"
#include "configurators/ui/MaroRTDeviceFrameUnit.h"
#include "configurators/ui/RuvaREDDeviceFrameUnit.h"

namespace velmora::configurators {

// Ties each configurator's class name to its frame's class name and to a function that creates
// that frame. The names are plain strings, which the compiler cannot check against the classes, so
// renaming a class means changing its string here too. The creators pass no owner, so their caller
// must take the frame.
void RegisterDeviceFrameClasses()
{
    RegisterDeviceFrameClass(QStringLiteral("TRuvaREDDeviceConfigurator"),
                             {QStringLiteral("TRuvaREDDeviceFrame"), [] { return new TRuvaREDDeviceFrame; }});
    RegisterDeviceFrameClass(QStringLiteral("TMaroECATDeviceConfigurator"),
                             {QStringLiteral("TMaroECATDeviceFrame"), [] { return new TMaroECATDeviceFrame; }});
    RegisterDeviceFrameClass(QStringLiteral("TMaroRTDeviceConfigurator"),
                             {QStringLiteral("TMaroRTDeviceFrame"), [] { return new TMaroRTDeviceFrame; }});
}

} // namespace velmora::configurators
