// The pass over "Settings.xml" beside the executable that reads or writes the program options and
// both instrument sets: "Velmora" holds "ExternalDevices" ("StandardExtDevices", then
// "HighCurrentExtDevices") and "CalOptions". A write starts from the file as it is, so elements no
// object knows survive; a file that does not load is kept as "Settings.xml.bak" before the new
// document is written, and the write replaces the file atomically. User-interface thread only.
#pragma once

#include <QString>

#include <functional>

namespace velmora::core {
class TCalOptions;
}
namespace velmora::instruments {
class TStandardExternalDevices;
class THighCurrentExternalDevices;
} // namespace velmora::instruments

namespace velmora::app {

// The folder of the executable (core::ProgramFolder), a path delimiter, "Settings.xml".
QString GetSettingsFileName();

// What one pass reads or writes, and the overlay that a read-failure warning hides (optional;
// called with false before the warning and true after it).
struct TSettingsFileTargets {
    instruments::TStandardExternalDevices& StandardDevices;
    instruments::THighCurrentExternalDevices& HighCurrentDevices;
    core::TCalOptions& Options;
    std::function<void(bool AVisible)> SetOverlayVisible;
    // Set true when the file is there but does not load (the defaults then apply).
    bool* LoadFailed = nullptr;
};

// One pass over AFileName: reads (AWrite false) or writes every section. Load and save failures
// are logged and shown as warnings through the message-dialog service, never raised; a read
// that fails copies the file to "<file>.bak" at once. An older file whose
// "ExternalDevices" has no "StandardExtDevices" keeps the standard set directly in
// "ExternalDevices". True when the pass ran through and, in write mode, the file was saved; false
// after a save failure and when a file that does not load could not be moved aside (it is then
// left as it is and not written).
bool UpdateSettingsFile(bool AWrite, const QString& AFileName, const TSettingsFileTargets& ATargets);
// The same on GetSettingsFileName with the registered options and instrument sets.
bool UpdateSettingsFile(bool AWrite, bool* ALoadFailed = nullptr);

} // namespace velmora::app
