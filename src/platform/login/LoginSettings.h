// The installation settings of the log-in library: where the identity service is, which
// certificate authorities are trusted for it, and where saved sessions are kept. They are read when
// a service or credential-store configuration is made (mk_clerk_config_new,
// mk_clerk_credential_config_new); nothing has a built-in host. Thread-safe.
#pragma once

#include <QString>

namespace velmora::platform::login {

struct TLoginSettings {
    // Base address of the identity service, "https://host[:port][/path]"; empty: not configured,
    // and no service configuration can be made (nothing is sent anywhere).
    QString ServiceAddress;
    // PEM file of the certificate authorities trusted for the service instead of the system
    // store; empty: the system store.
    QString CaFile;
    // Folder below which the saved sessions are kept (in its sub-folder "credentials"); empty:
    // the user's data folder of the program (QStandardPaths::AppDataLocation).
    QString CredentialFolder;
};

TLoginSettings LoginSettings();
void SetLoginSettings(const TLoginSettings& ASettings);

// Installs settings for one scope and restores the previous ones.
class TScopedLoginSettings {
public:
    explicit TScopedLoginSettings(const TLoginSettings& ASettings) : FPrevious(LoginSettings())
    {
        SetLoginSettings(ASettings);
    }
    ~TScopedLoginSettings() { SetLoginSettings(FPrevious); }
    TScopedLoginSettings(const TScopedLoginSettings&) = delete;
    TScopedLoginSettings& operator=(const TScopedLoginSettings&) = delete;

private:
    TLoginSettings FPrevious;
};

} // namespace velmora::platform::login
