// What the procedure thread needs of the user interface, answered with this library's forms: the
// custom fields dialog over the main window, and the main window brought to the front. The program
// registers one instance with SetProcedureUserInterface at start-up and the main window names
// itself once it exists. Every call comes on the user interface thread.
#pragma once

#include "procedure/ProcedureUserInterface.h"

#include <QPointer>
#include <QWidget>

namespace velmora::procedure {

class TProcedureUserInterfaceForms : public IProcedureUserInterface {
public:
    TProcedureUserInterfaceForms();
    ~TProcedureUserInterfaceForms() override;

    // The owner of the dialogs and the window brought to the front; nullptr until set.
    QWidget* MainWindow() const { return FMainWindow.data(); }
    void SetMainWindow(QWidget* AWindow) { FMainWindow = AWindow; }

    // The modal custom fields dialog over AFields.
    void ExecuteCustomFieldsDialog(const std::vector<core::TCustomField*>& AFields) override;
    // Restores a minimised main window and raises and activates it (the application's active
    // window when no main window is set).
    void BringApplicationToFront() override;

private:
    QPointer<QWidget> FMainWindow;
};

} // namespace velmora::procedure
