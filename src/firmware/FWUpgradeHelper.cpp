#include "firmware/FWUpgradeHelper.h"

#include "core/options/CalOptionsUnit.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"

namespace velmora::firmware {

QString TFWUpgradeHelper::GetMarokinFileLocation()
{
    const bool highCurrent = core::IsCalOptionsAssigned() && core::CalOptions().CalibrationMode() == core::cmHighCurrent;
    if (highCurrent)
        return instruments::IsHighCurrentExternalDevicesAssigned()
                   ? instruments::HighCurrentExternalDevices().Marokin().Controller().MarokinFileName()
                   : QString();
    return instruments::IsStandardExternalDevicesAssigned()
               ? instruments::StandardExternalDevices().Marokin().Controller().MarokinFileName()
               : QString();
}

QString TFWUpgradeHelper::GetMarokinFWPackageLocation()
{
    const QString executable = GetMarokinFileLocation();
    QString system;
    if (executable.isEmpty() || !daq::TController::GetMarokinSystemFolder(executable, system) || system.isEmpty())
        return {};
    return system + QStringLiteral("/Firmwares");
}

QString TFWUpgradeHelper::GetLocalFWPackageFileName()
{
    const QString folder = GetMarokinFWPackageLocation();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/UpdatePackage.vzu");
}

QString TFWUpgradeHelper::GetLocalFWPackageZippedFileName()
{
    const QString folder = GetMarokinFWPackageLocation();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/UpdatePackage.zip");
}

} // namespace velmora::firmware
