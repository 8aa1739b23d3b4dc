// What the procedure thread needs of the user interface: the custom fields dialog and the main
// window brought to the front. The user-interface library implements it and registers it at
// start-up; the procedure reaches it only through synchronised calls, so every operation runs on
// the user interface thread. Also the asking of a kind of custom fields, which decides whether
// the dialog is shown at all.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::core {
class TCustomField;
enum TCustomFieldType : std::uint8_t;
} // namespace velmora::core

namespace velmora::procedure {

class IProcedureUserInterface {
public:
    virtual ~IProcedureUserInterface();
    // Shows the modal custom fields dialog over AFields (the options' own objects, in the
    // options' order, at least one): the operator's entries change their values.
    virtual void ExecuteCustomFieldsDialog(const std::vector<core::TCustomField*>& AFields) = 0;
    // Brings the program's main window to the front.
    virtual void BringApplicationToFront() = 0;
};

// The registered interface; EAssertionFailed "ProcedureUserInterface object is not assigned."
// when none is. Registration and lookup are thread-safe; the owner keeps it alive meanwhile.
IProcedureUserInterface& GetProcedureUserInterface();
void SetProcedureUserInterface(IProcedureUserInterface* AInterface);
bool IsProcedureUserInterfaceAssigned();

// Asks the options' custom fields of AType (cfBeforeCalibration or cfAfterCalibration) on the
// user interface thread: their values are cleared first, so that nothing entered for an earlier
// unit is carried over; without such fields nothing else happens. In automation mode nobody is
// there to answer: the dialog is not shown and the field names go to the procedure log and the
// automation-mode log. Otherwise the alert sound plays and the dialog is shown.
void AskCustomFields(core::TCustomFieldType AType);

} // namespace velmora::procedure
