// The export and import steps that the list editors share: the file dialog with the XML filter,
// ".xml" added to a name typed without a suffix, and the message that tells how it went.
// Threads: main thread (they show dialogs).
#pragma once

#include <QString>

#include <functional>

namespace velmora::app {

// Asks for the file to write (ADefaultName proposed), then writes it with AExport and says
// "Successfully exported." or AFailureText. Nothing happens when the dialog is cancelled.
void ExportListToXmlFile(const QString& ADefaultName, const std::function<bool(const QString&)>& AExport,
                         const QString& AFailureText);

// Asks for the file to read, reads the first chosen one with AImport (an exception counts as a
// failure) and says "Successfully imported." or AFailureText. False when no file was chosen.
bool ImportListFromXmlFile(const std::function<bool(const QString&)>& AImport, const QString& AFailureText);

} // namespace velmora::app
