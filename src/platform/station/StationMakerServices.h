// The maker's services of the station: an identity service (OAuth 2.0 authorisation code with PKCE
// S256, a log-in page for the station user, token, refresh with rotation, revocation,
// introspection, user information) and an ERP (the station's serials, an open ISO calibration task
// with its partner, the station user's permissions, serial updates and uploads), each over HTTPS on
// 127.0.0.1 with a certificate the station makes for itself.
//
// Everything the services keep lies in their folder: "certificate.pem" (certificate and key,
// owner only), "ca.pem" (the certificate to trust), "Services.json" (the two ports, taken again at
// every start), "User.json" (the station user: e-mail, name, permissions, roles and a PBKDF2 hash
// of the password), "StationUser.txt" (the user's e-mail and the password made for it at the
// first start, owner only), "Erp.json" (the ERP's records), "Uploads/" (every uploaded file and
// "Uploads.json", their listing), "Sessions.json" (the live tokens by their SHA-256 only, owner
// only, so that a log-in outlives a restart) and "StationDeployment.xml" (the addresses, the
// client and the CA for a "Deployment.xml"). Thread-safe.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora::platform::station {

struct TStationMakerServicesOptions {
    // The folder of everything the services keep (made when missing).
    QString Folder;
    // The serial numbers the ERP knows from its first start on (the station's devices).
    QStringList DeviceSerials;
    // Further serial numbers the ERP holds for adapters still to be initialised.
    QStringList AdapterSerials;
};

class TStationMakerServices {
public:
    // The identity service's OAuth client and publishable key of the station.
    static constexpr const char* ClientId = "velmora-station";
    static constexpr const char* PublishableKey = "pk_station_velmora";

    explicit TStationMakerServices(const TStationMakerServicesOptions& AOptions);
    ~TStationMakerServices();
    TStationMakerServices(const TStationMakerServices&) = delete;
    TStationMakerServices& operator=(const TStationMakerServices&) = delete;

    // Both services listen; false when the folder or a port could not be set up (logged).
    bool Running() const;
    // "https://127.0.0.1:<port>" of each service.
    QString IdentityAddress() const;
    QString ErpAddress() const;
    QString CaFile() const;
    QString DeploymentFile() const;
    // The file that holds the station user's e-mail and first password.
    QString UserFile() const;
    QString UserEmail() const;
    QString UploadsFolder() const;
    // The listing of what was uploaded, oldest first: objects with "id", "file_name" (as sent),
    // "stored" (the name in the uploads folder), "size", "sha256", "fields" (the form's other
    // parts) and "received" (UTC, ISO 8601).
    QJsonArray Uploads() const;
    // The ERP's serial record of ASerialNumber (empty when it has none).
    QJsonObject Serial(const QString& ASerialNumber) const;

private:
    struct TState;
    std::shared_ptr<TState> FState;
};

} // namespace velmora::platform::station
