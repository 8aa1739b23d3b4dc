// Where the automated firmware upgrade finds the DAQ application and keeps the downloaded package:
// the application's executable of the active instrument set, its system folder's "Firmwares"
// folder, and the two file names there. Class functions only; any thread that may read the
// instrument sets (the user-interface thread in practice).
#pragma once

#include <QString>

namespace velmora::firmware {

class TFWUpgradeHelper {
public:
    // The DAQ application's executable of the high-current set when the calibration mode is
    // high current, else of the standard set; empty when the set or the executable is unknown.
    static QString GetMarokinFileLocation();
    // The DAQ application's system folder + "/Firmwares"; empty when the system folder is not found.
    static QString GetMarokinFWPackageLocation();
    // That folder + "/UpdatePackage.vzu" (empty without the folder).
    static QString GetLocalFWPackageFileName();
    // That folder + "/UpdatePackage.zip" (empty without the folder).
    static QString GetLocalFWPackageZippedFileName();
};

} // namespace velmora::firmware
