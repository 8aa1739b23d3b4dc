// The deployment values of an installation: "Deployment.xml" beside the executable, read once and
// never written. Document element "Deployment", one child element per value, its text the value:
//   <Deployment><IdentityServiceKey>...</IdentityServiceKey></Deployment>
// A missing file gives empty values without a message; a file that does not parse (or whose
// document element is another) gives one warning and empty values.
// Threads: any; the first use reads the file (a warning then goes through the message-dialog
// service, so the first use belongs to the user-interface thread, unless it is deferred).
#pragma once

#include <QHash>
#include <QString>

namespace velmora::app {

// The names the program reads.
inline constexpr const char* DeploymentIdentityServiceKey = "IdentityServiceKey";
inline constexpr const char* DeploymentIdentityServiceClient = "IdentityServiceClient";
inline constexpr const char* DeploymentIdentityServiceAddress = "IdentityServiceAddress";
inline constexpr const char* DeploymentERPApiHost = "ERPApiHost";
inline constexpr const char* DeploymentERPWebHost = "ERPWebHost";
inline constexpr const char* DeploymentCaFile = "CaFile";
// Seconds one whole ERP exchange may take (30 when absent or not a positive whole number).
inline constexpr const char* DeploymentERPRequestDeadline = "ERPRequestDeadline";
// The maker's firmware download service ("host", "host:port" or an https address) and the maker's
// web site that the message on an old firmware package names; neither is built in.
inline constexpr const char* DeploymentFirmwareDownloadHost = "FirmwareDownloadHost";
inline constexpr const char* DeploymentFirmwareWebSite = "FirmwareWebSite";
// The display name of the user whom the ISO 17025 "Approved by" box proposes.
inline constexpr const char* DeploymentDefaultApprover = "DefaultApprover";
// The root password of the network devices, handed to the network layer at start; never logged.
inline constexpr const char* DeploymentNetworkDeviceRootPassword = "NetworkDeviceRootPassword";

class TDeploymentFile {
public:
    // Reads AFileName: false (values empty) when it is missing or damaged; AError then names the
    // fault (empty for a missing file).
    bool Load(const QString& AFileName, QString& AError);
    // The value's text with surrounding white space removed; empty when absent.
    QString Value(const QString& AName) const { return FValues.value(AName); }
    const QHash<QString, QString>& Values() const { return FValues; }

private:
    QHash<QString, QString> FValues;
};

// The folder of the executable (core::ProgramFolder), a path delimiter, "Deployment.xml".
QString GetDeploymentFileName();
// The value from the installation's file (read at the first call); empty when absent.
QString DeploymentValue(const QString& AName);
// Reads AFileName instead at the next call (empty: the installation's file again). For tests.
void ResetDeploymentValues(const QString& AFileName = QString());
// On (automation mode, where nobody answers a dialog): a file that does not read is logged and
// its warning kept for DeferredDeploymentWarning instead of shown. Set before the first value.
void SetDeploymentWarningDeferred(bool AValue);
// The warning of a file that did not read while deferred, once (empty afterwards and otherwise).
QString TakeDeferredDeploymentWarning();

} // namespace velmora::app
