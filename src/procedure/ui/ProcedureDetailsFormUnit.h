// The details of one test group in the procedure window: the failed and warned tests (with colour
// by percent every finished test) of each module, one line each, in a fixed-width font. The
// procedure window fills and refreshes the lines. User-interface thread only.
#pragma once

#include "procedure/SingleTestUnit.h"

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace velmora::procedure {

class TProcedureDetailsForm : public QDialog {
public:
    explicit TProcedureDetailsForm(QWidget* AOwner = nullptr);
    ~TProcedureDetailsForm() override;

    TTestGroupType TestGroup() const { return FTestGroup; }
    void SetTestGroup(TTestGroupType AValue) { FTestGroup = AValue; }
    // Replaces the lines of the list.
    void SetLines(const QStringList& ALines);
    QStringList Lines() const;

    QListWidget* ListBoxDetails() const { return FListBoxDetails; }
    // Closes the window with the OK (accepted) result.
    QPushButton* ButtonClose() const { return FButtonClose; }

private:
    TTestGroupType FTestGroup = tgMotherboard;
    QListWidget* FListBoxDetails = nullptr;
    QPushButton* FButtonClose = nullptr;
};

} // namespace velmora::procedure
