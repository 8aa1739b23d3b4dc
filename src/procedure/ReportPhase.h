// The report phase of a good run as the test device hands it on: the report library writes the
// result files, makes the certificates and uploads them, and updates the warranty in the ERP. The
// program installs its implementation at start-up (tests install their own); without one the two
// operations of TTestDevice do nothing. Install and uninstall on the main thread before and after
// every procedure runs; the installed object is then only read.
#pragma once

namespace velmora::procedure {

class TTestDevice;

class IReportPhase {
public:
    virtual ~IReportPhase();
    // On the user interface thread: result XML of every enabled module, certificates and upload.
    virtual void WriteReport(TTestDevice& ADevice, bool AUploadToDatabase) = 0;
    // On the procedure thread: the ERP serial check and the warranty flag of the modules.
    virtual void UpdateUnderWarrantyFlag(TTestDevice& ADevice, bool AUploadToDatabase) = 0;
};

// The installed implementation (borrowed), nullptr when none; InstallReportPhase returns the one
// it replaces.
IReportPhase* InstalledReportPhase();
IReportPhase* InstallReportPhase(IReportPhase* APhase);

} // namespace velmora::procedure
