// The procedure's user interface over this library's forms.
#include "procedure/ui/ProcedureUserInterfaceForms.h"

#include "procedure/ui/CustomFieldsFormUnit.h"

#include <QApplication>

namespace velmora::procedure {

// Opens the custom fields dialog modally over the main window and brings that window forward,
// reading it from a QPointer that turns null once the window is destroyed.
TProcedureUserInterfaceForms::TProcedureUserInterfaceForms() = default;

TProcedureUserInterfaceForms::~TProcedureUserInterfaceForms() = default;

void TProcedureUserInterfaceForms::ExecuteCustomFieldsDialog(const std::vector<core::TCustomField*>& AFields)
{
    TCustomFieldsForm form(FMainWindow.data());
    form.SetFields(AFields);
    form.exec();
}

void TProcedureUserInterfaceForms::BringApplicationToFront()
{
    QWidget* window = FMainWindow ? FMainWindow.data() : QApplication::activeWindow();
    if (window == nullptr)
        return;
    // raise() only changes the stacking order, so a minimised window has to be restored first.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace velmora::procedure
