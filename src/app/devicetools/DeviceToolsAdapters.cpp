// The sensor-adapter and current-clamp commands of the device tools menu.
#include "app/devicetools/DeviceToolsUnit.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "erp/ERPUserPermissions.h"
#include "erp/MarokinERP.h"

namespace velmora::app {

bool TDeviceTools::CheckERPForInitialization()
{
    erp::TMarokinERP* erp = FFrame.MarokinERP();
    const bool online = core::IsCalOptionsAssigned() && core::CalOptions().OnlineMode();
    if (!online || !erp || !erp->IsAvailable() || !erp->IsUserAuthenticated()) {
        core::ShowMessageDialog(QStringLiteral("User must be authenticated to perform this action."), core::mtError,
                                {core::mbOK}, core::mrOk, core::sfNone);
        return false;
    }
    // Permission ids: 0 "view-serials", 2 "update-serials", 1 "create-serials".
    if (!erp->UserPermissions().HasPermissions({0, 2, 1})) {
        core::ShowMessageDialog(QStringLiteral("Logged-in user does not have sufficient permissions!"), core::mtError,
                                {core::mbOK}, core::mrOk, core::sfNone);
        return false;
    }
    return true;
}

void TDeviceTools::MenuItemInitializeKVIAdaptersClick()
{
    if (!CheckERPForInitialization())
        return;
}

void TDeviceTools::MenuItemChangeKVIAdaptersClick() {}
void TDeviceTools::MenuItemSetResetCalibrationDateClick() {}
void TDeviceTools::MenuItemFixKVIACCScaleValuesClick() {}
void TDeviceTools::MenuItemPurgeSerialNumbersClick() {}
void TDeviceTools::MenuItemChangeKVIModuleHWVersionClick() {}

void TDeviceTools::MenuItemInitializeCurrentClampClick()
{
    if (!CheckERPForInitialization())
        return;
}

void TDeviceTools::MenuItemInitializeCurrentClampCalibrationDataClick() {}

} // namespace velmora::app
