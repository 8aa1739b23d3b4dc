/*
 * Wraps a caller's write or read function in the dialogs around it: a file is chosen, the callback
 * gets its name, and its bool result picks the information or the error message. A cancelled
 * dialog ends either function before the callback runs, and no message follows. An exception from
 * the import callback counts as a failure, while one from the export callback passes on to the
 * caller.
 */
#include "app/tools/XmlListFileDialogs.h"

#include "core/MessageDialogUnit.h"
#include "core/ui/UserDialogs.h"

#include <QFileInfo>
#include <QStringList>

#include <exception>

namespace velmora::app {
namespace {

const QString KXmlListFileFilter = QStringLiteral("XML file (*.xml);;Any file (*.*)");

void TellXmlListFileResult(const QString& AText, core::TMsgDlgType AType)
{
    core::ShowMessageDialog(AText, AType, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

} // namespace

void ExportListToXmlFile(const QString& ADefaultName, const std::function<bool(const QString&)>& AExport,
                         const QString& AFailureText)
{
    QString fileName = ADefaultName;
    if (!core::UserDialogs().ChooseSaveFile(QStringLiteral("Export to file"), QString(), KXmlListFileFilter, fileName))
        return;
    // Only a name without a suffix is changed: "list" becomes "list.xml", while "list.txt" stays
    // as typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xml");
    if (AExport(fileName))
        TellXmlListFileResult(QStringLiteral("Successfully exported."), core::mtInformation);
    else
        TellXmlListFileResult(AFailureText, core::mtError);
}

bool ImportListFromXmlFile(const std::function<bool(const QString&)>& AImport, const QString& AFailureText)
{
    QStringList files;
    if (!core::UserDialogs().ChooseOpenFiles(QStringLiteral("Import from file"), QString(), KXmlListFileFilter, false,
                                             files) ||
        files.isEmpty())
        return false;
    bool imported = false;
    try {
        imported = AImport(files.front());
    } catch (const std::exception&) {
        imported = false;
    }
    if (imported)
        TellXmlListFileResult(QStringLiteral("Successfully imported."), core::mtInformation);
    else
        TellXmlListFileResult(AFailureText, core::mtError);
    // True means that a file was chosen and tried, also when the import failed.
    return true;
}

} // namespace velmora::app
