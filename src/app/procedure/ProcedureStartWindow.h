// The main window's procedure start: the pre-checks and instrument checks, the manual start and
// the remote-server callbacks. The main window (TMainForm, app/main) stands on it: it creates the
// services named below in its own order, frees them in reverse, and gives what only it knows, the
// background application of the instrument settings and the program status, through the virtual
// calls below; nothing here reaches up into the window's own header.
//
// Threads: user-interface thread only; only the procedure thread runs beside it while a preview
// shows, and a run's end posts its work back to the user-interface thread.
#pragma once

#include "core/threads/ThreadEx.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::core {
class TCalOptions;
class TNotificationWindowThread;
class TVelmoraLogging;
class TXMLSetup;
} // namespace velmora::core
namespace velmora::devices {
class TUnitUnderTest;
class TUnitUnderTestController;
} // namespace velmora::devices
namespace velmora::erp {
class TMarokinERP;
}
namespace velmora::instruments {
class THighCurrentExternalDevices;
class TStandardExternalDevices;
} // namespace velmora::instruments
namespace velmora::procedure {
class TAutomatedTestProcedure;
class TTestDevice;
class TTestProcedure;
enum TCalibrationProcedureType : std::uint8_t;
enum TCalibrationStep : std::uint8_t;
} // namespace velmora::procedure

namespace velmora::app {

class TMKUSBDeviceFrame;
class TProcedureInitForm;
class TRemoteServer;

class TProcedureStartWindow : public QMainWindow {
public:
    TProcedureStartWindow();
    ~TProcedureStartWindow() override;
    TProcedureStartWindow(const TProcedureStartWindow&) = delete;
    TProcedureStartWindow& operator=(const TProcedureStartWindow&) = delete;

    // --- what the window gives (TMainForm)
    // Main thread: serves the main thread until a background application of the instrument
    // settings has ended and its errors are on the error label.
    virtual void WaitForExternalDevices() = 0;
    // Applies the options' instrument settings to both sets (after the wait above).
    virtual void ApplyExternalDevicesSettings() = 0;
    // The program status from the error label, simulation and the ERP connection.
    virtual void UpdateRemoteStatus() = 0;

    // --- pre-checks and instrument checks (MainFormPreChecks.cpp)
    // The checks before anything is built, in their fixed order; true when the start may go on.
    bool CheckBeforeProcedure(devices::TUnitUnderTest* AUnitUnderTest, bool AIsAdjustment);
    // The fresh log-in, permissions and open calibration task of an ISO 17025 calibration.
    bool ReauthenticateForISO17025();
    // The instruments of the calibration mode; false sets the program status 303.
    bool CheckInstruments(procedure::TTestDevice& ATestDevice);
    bool CheckStandardInstruments(procedure::TTestDevice& ATestDevice);
    // Warns of the accuracy-table rows the procedure will look up and the connected instruments'
    // tables lack (their uncertainties would show as "n/a"); false when the operator stops.
    bool CheckAccuracyTables(const procedure::TTestDevice& ATestDevice);
    // Uses TestDevice(); a start without one needs nothing.
    bool CheckHighCurrentInstruments();
    bool SelectedDeviceSupportsAmplifiers() const;
    // The tests of every module, enabled or not.
    static int GetTestsCount(const procedure::TTestDevice& ATestDevice);
    bool IsPDFOverviewReportEnabled() const;
    // The warning about units and modules whose calibration date is not today.
    void CheckCalibrationDates();
    // Gives the window a test device (the next start frees it).
    void SetTestDevice(std::unique_ptr<procedure::TTestDevice> ATestDevice);
    // The factory's device for the unit (none: false), version check for an adjustment, the
    // frame's reports and ERP records handed over, prepared when the check passed. A family that
    // cannot build raises.
    bool BuildTestDevice(devices::TUnitUnderTest* AUnitUnderTest, procedure::TCalibrationStep ACalibrationStep,
                         std::unique_ptr<procedure::TTestDevice>& ATestDevice);
    // --- the manual procedure start (MainFormStartProcedure.cpp)
    // One procedure at a time on the station: a manual start while an automated run of the
    // remote server goes on shows "A remote procedure is running (<what and which device>). Wait
    // until it has finished." and changes nothing; true then. Every manual entry asks it first.
    bool RefuseStartDuringRemoteRun();
    // The server's automated run has been started and has not ended.
    bool RemoteProcedureRunning() const;
    // From the start of StartProcedure to its end; the server then refuses remote starts.
    bool LocalProcedureRunning() const { return FLocalProcedureRunning; }
    // AProcedureType / ATag: 0 adjustment, 1 check, 2 adjustment followed by a check.
    void ButtonStartProcedureClick(std::uint8_t ATag);
    void MenuItemFactoryCalibrationClick();
    void MenuItemISO17025CalibrationClick();
    void StartProcedure(std::uint8_t AProcedureType);
    bool RunInstrumentWarmup(devices::TUnitUnderTest* AUnitUnderTest);
    // Shows the procedure dialog instead of its exec() when set (the dialog's result).
    std::function<int(TProcedureInitForm& ADialog)> OnShowProcedureDialog;
    // --- the remote-server callbacks (MainFormRemote.cpp)
    void ConnectRemoteServerCallbacks();
    void OnGetDevicesList(core::TXMLSetup& AXML);
    // The window's rescan: status 302 while it refreshes the list (or only the selected device in
    // the TEDS and current-clamp modes), the remote run's status reset, the status put back.
    void OnRescanDevices();
    // DEVICE_REFRESH: the same with the devices found off the user-interface thread; status 302
    // until the list is known, when the status goes back. The server's connection thread waits
    // for that end (OnWaitForRescan) before it answers, and before the requests that read the list.
    // AOnListed runs on the user-interface thread once the list is known (also after the TEDS and
    // current-clamp modes' refresh, which ends within the call).
    void OnRemoteRescanDevices(std::function<void()> AOnListed = {});
    void OnStartCalibrationProcedure(procedure::TCalibrationProcedureType AProcedureType);
    // On the user-interface thread (the run's end posts it there).
    void OnEndAutomatedProcedure(procedure::TAutomatedTestProcedure* ARun);
    void OnDeviceWarmupStart(std::int32_t AElapsedTime);
    void OnFirmwareUpgrade();

protected:
    // The window's services and its device list frame, made and freed by the window.
    core::TThreadExPtr<core::TNotificationWindowThread> FNotificationWindow;
    std::unique_ptr<core::TVelmoraLogging> FLogging;
    std::unique_ptr<core::TCalOptions> FCalOptions;
    std::unique_ptr<instruments::TStandardExternalDevices> FStandardExternalDevices;
    std::unique_ptr<instruments::THighCurrentExternalDevices> FHighCurrentExternalDevices;
    std::unique_ptr<TRemoteServer> FRemoteServer;
    std::unique_ptr<devices::TUnitUnderTestController> FUUTController;
    std::unique_ptr<erp::TMarokinERP> FMarokinERP;
    std::unique_ptr<procedure::TTestDevice> FTestDevice;
    TMKUSBDeviceFrame* FMKUSBDeviceFrame = nullptr; // a child of TestDevicePanel
    // A remote run switched the automatic scan off, to be switched on again at its end.
    bool FRemoteRunPausedScan = false;
    // What the last started remote run does and to which device, for the refusal of a manual start.
    QString FRemoteRunTitle;
    bool FLocalProcedureRunning = false;
    // The operator's run whose thread goes on while its preview shows; a close stops it.
    procedure::TTestProcedure* FLocalRun = nullptr;
};

} // namespace velmora::app
