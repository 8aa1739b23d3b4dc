// The calibration data of the default station's instruments as the program keeps it: the
// accuracy table files of the station's calibrator and multimeter filled from what the simulators
// state, and the instruments' due dates on a first start. Threads: the main thread, before the
// instrument drivers connect (they read the tables when they connect).
#pragma once

#include "core/runtime/DateTime.h"

#include <QString>

namespace velmora::platform::station {
class TStation;
struct TSimAccuracyTable;
} // namespace velmora::platform::station
namespace velmora::instruments {
class THighCurrentExternalDevices;
class TStandardExternalDevices;
} // namespace velmora::instruments

namespace velmora::app {

// Adds to the accuracy table file AFileName every row of AStatement that the file lacks (same
// function and range, and band or sensor type), converted to the confidence level the file quotes,
// each at its place in ascending order; the file's own rows stay as they are. A missing file is
// made with the statement's level. The rows added; -1 when the file could not be read or written.
int CompleteAccuracyTableFile(const QString& AFileName, const platform::station::TSimAccuracyTable& AStatement);

// The table files, in AFolder, of the station's calibrator and multimeter, named as their
// drivers look them up. False when one could not be completed.
bool CompleteStationAccuracyTables(platform::station::TStation& AStation, const QString& AFolder);

// A first start's due dates: every instrument position whose due date is not set is due a year
// after AToday.
void DateInstrumentsFromFirstStart(core::TDateTime AToday, instruments::TStandardExternalDevices& AStandard,
                                   instruments::THighCurrentExternalDevices& AHighCurrent);

} // namespace velmora::app
