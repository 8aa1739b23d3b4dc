// The registration of the procedure's user interface and the asking of custom fields.
#include "procedure/ProcedureUserInterface.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"

#include <QStringList>

#include <atomic>

namespace velmora::procedure {

namespace {

// Keeps one process-wide pointer to the registered user interface and decides, for one kind of
// custom fields, whether the operator is asked. AskCustomFields gathers the matching fields from
// the options, then either logs their names in automation mode or hands the fields to the dialog
// through the registered pointer. The pointer is not owned here, so an interface has to be
// registered before a dialog is needed.
std::atomic<IProcedureUserInterface*> GProcedureUserInterface{nullptr};

} // namespace

IProcedureUserInterface::~IProcedureUserInterface() = default;

IProcedureUserInterface& GetProcedureUserInterface()
{
    // Loaded once into a local, so the pointer tested is the pointer returned even if another
    // thread stores a different one in between.
    IProcedureUserInterface* userInterface = GProcedureUserInterface.load();
    if (userInterface == nullptr)
        throw core::EAssertionFailed(QStringLiteral("ProcedureUserInterface object is not assigned."));
    return *userInterface;
}

void SetProcedureUserInterface(IProcedureUserInterface* AInterface) { GProcedureUserInterface.store(AInterface); }

bool IsProcedureUserInterfaceAssigned() { return GProcedureUserInterface.load() != nullptr; }

void AskCustomFields(core::TCustomFieldType AType)
{
    core::TCalOptions& options = core::CalOptions();
    std::vector<core::TCustomField*> fields;
    QStringList names;
    const core::TCustomFieldsList& list = options.CustomFields();
    for (int i = 0; i < list.Count(); ++i) {
        core::TCustomField* field = list.Items(i);
        if (field->CFType != AType)
            continue;
        // Runs before the automation check below, so an unattended run also leaves these fields
        // empty; predefined fields keep their value.
        if (AType != core::cfPredefined)
            field->Value.clear();
        fields.push_back(field);
        names << field->Name;
    }
    if (fields.empty())
        return;
    if (options.AutomationModeEnabled()) {
        // An unattended station: a modal dialog would stop the run until someone came by.
        const QString text =
            QStringLiteral("Custom fields not asked in automation mode: ") + names.join(QStringLiteral(", "));
        const core::TExtendedLogData data = core::TExtendedLogData::CreateForClass(
            QStringLiteral("TCustomFieldsForm"), QStringLiteral("AskCustomFields"));
        core::LogProcedureWarn(data, text);
        core::LogAutomationMode(data, text, 2);
        return;
    }
    core::TMessageDialogHelper::PlaySoundFile(core::sfAlert);
    GetProcedureUserInterface().ExecuteCustomFieldsDialog(fields);
}

} // namespace velmora::procedure
