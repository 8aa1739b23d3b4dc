// The program's services before any window, made in order and freed in reverse: the main-thread
// services, localisation, the dialog service with its sounds, the procedure's forms and report
// phase, the amplifier bus, the USB family's test-device factory, the X-series module's hardware-version
// change through the device configurators, the ERP and identity-service addresses of the deployment and the
// default station with its simulated devices and instruments. main() makes one right after the
// application object and hands EntryOptions() to the program entry; the end-to-end tests make one
// the same way, with their own dialog platform and a clock of their own.
// Threads: create and free it on the main thread, after the application object. With
// StartStationInBackground the station and its services start on a worker thread, which the
// accessors, the settings hook and the destructor wait for.
#pragma once

#include "app/main/ProgramEntry.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::core {
class IMessageDialogPlatform;
}
namespace velmora::platform::station {
class TDefaultStation;
class TStationMakerServices;
}
namespace velmora::reports {
class TReportPhase;
}

namespace velmora::app {

struct TProgramServicesOptions {
    // The platform's message dialogs (borrowed); nullptr: Qt's own message boxes.
    core::IMessageDialogPlatform* DialogPlatform = nullptr;
    // Where the station installs its DAQ application; empty: "Station/Marokin" in the program folder.
    QString StationFolder;
    // Where the station's devices keep their memories between runs, one file per device named by
    // its serial number; empty: "Station/Devices" in the program folder, beside "Database".
    // Deleting it gives the factory-fresh station.
    QString StationMemoryFolder;
    // The station's multimeter is a 34401A on its pseudo-terminal, which the first start's settings
    // name, in place of the 34410A on its loopback address (TDefaultStationOptions::SerialMultimeter).
    bool SerialMultimeter = false;
    // The amplifier modules of the station's first USB rack by slot, by amplifier type
    // (TDefaultStationOptions::UsbRackModules); empty: the station's own rack (the IEPE module in
    // slot 0, the voltage module in slot 1).
    std::vector<std::uint8_t> UsbRackModules;
    // The modules behind the station's EtherCAT gate by device id (TDefaultStationOptions::
    // EthercatRackModules); empty: the station's own rack.
    std::vector<std::uint32_t> EthercatRackModules;
    // The X-series rack's modules by module type, in slot order (TDefaultStationOptions::
    // NetworkRackModules); empty: the station's own rack.
    std::vector<int> NetworkRackModules;
    // Whether the first family's voltage module follows the rack on the chain.
    bool EthercatVoltageModule = true;
    // The station's network device is the OrbenVOV's powered variant, its high-current transducers
    // on the high-current bench (TDefaultStationOptions::NetworkDevicePowered).
    bool NetworkDevicePowered = false;
    // A charge calibration adapter, never calibrated, plugged into the adapter carrier's input 8
    // in place of the KVI-CHG-50 (StationCarrierCalibrationAdapter).
    bool CarrierChargeCalibrationAdapter = false;
    // The network device's modules by module type, in slot order: LV (35), IEPE (39), universal
    // (41) and charge (43) modules (TDefaultStationOptions::NetworkDeviceModules); empty: its two
    // LV modules.
    std::vector<int> NetworkDeviceModules;
    // The network device carries the 24 counter inputs with variable trigger levels
    // (TDefaultStationOptions::NetworkVariableCounters); the station's multimeter is then the
    // 34410A, also where SerialMultimeter asks for the 34401A.
    bool NetworkVariableCounters = false;
    // How a multimeter reading of the counter inputs' signal spends the program's time (a virtual
    // clock's advance); unset: the time passes by itself.
    std::function<void(std::int64_t AMs)> SpendStationTime;
    // Where the station's identity service and ERP keep their data (Station/Services in the
    // program folder when empty).
    QString StationServicesFolder;
    // The station (with its DAQ project and accuracy tables) and its identity service and ERP
    // start on a thread of their own while the main window is made; whatever needs them
    // (Station(), StationServices(), the settings hook of EntryOptions()) waits until they have
    // started. main() starts them so; false: they have started when the constructor returns.
    bool StartStationInBackground = false;
};

class TProgramServices {
public:
    explicit TProgramServices(const TProgramServicesOptions& AOptions = TProgramServicesOptions());
    ~TProgramServices();
    TProgramServices(const TProgramServices&) = delete;
    TProgramServices& operator=(const TProgramServices&) = delete;

    // The main window's hand-over of the report phase's overlay and the first start's settings:
    // the instruments pointing at the station (on a later start the station's instruments follow
    // its new endpoints) and the database in "Database" of the program folder. The remote server
    // listens on every address.
    TProgramEntryOptions EntryOptions();

    platform::station::TDefaultStation& Station();
    // The maker's identity service and ERP of the station; nullptr when they did not start.
    platform::station::TStationMakerServices* StationServices();
    reports::TReportPhase& ReportPhase();

private:
    struct TParts;
    std::unique_ptr<TParts> FParts;
};

} // namespace velmora::app
