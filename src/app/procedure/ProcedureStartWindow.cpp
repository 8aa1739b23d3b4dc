// The procedure start's part of the main window: its services are made and freed by the window
// (TMainForm), in the window's order; here only what is left when the window's destructor has run.
#include "app/procedure/ProcedureStartWindow.h"

#include "app/services/RemoteServerUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/threads/NotificationWindowUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "erp/MarokinERP.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CommonTestDeviceUnit.h"

namespace velmora::app {

TProcedureStartWindow::TProcedureStartWindow() = default;

TProcedureStartWindow::~TProcedureStartWindow() = default;

} // namespace velmora::app
