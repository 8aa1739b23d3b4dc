// Opening the program's settings file: a file that does not load is never overwritten by the
// defaults that take its place, but kept beside it as "<name>.bak".
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::core {

class TXMLSetup;

enum TSettingsFileState : std::uint8_t {
    sfsLoaded,   // the file loaded
    sfsMissing,  // there was no file; a new document took its place
    sfsBackedUp, // the file did not load and is now the backup; a new document took its place
    sfsKept,     // the file did not load and could not be moved aside; it must not be overwritten
};

struct TSettingsFileLoad {
    TSettingsFileState State = sfsMissing;
    QString Error;          // why the file did not load
    QString BackupFileName; // the file name with ".bak" added, beside it
    // False only for a file that did not load and still lies where a save would write.
    bool MaySave() const { return State != sfsKept; }
};

// Loads AFileName into ASetup. A missing file gives a new document with the root ARootName
// (version 1). A file that does not load is renamed to AFileName + ".bak" (an older backup of
// that name is replaced) and a new document takes its place.
TSettingsFileLoad LoadSettingsFileOrBackUp(TXMLSetup& ASetup, const QString& AFileName,
                                           const QString& ARootName);
// The warning for a file that did not load (translated): why, that the defaults apply, and where
// the old file is. Empty when the file loaded or was missing.
QString SettingsFileLoadWarning(const TSettingsFileLoad& ALoad);

} // namespace velmora::core
