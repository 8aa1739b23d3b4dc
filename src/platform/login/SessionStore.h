// The credential store of the log-in library: one file per service and key in the folder
// "credentials" below the configured folder (the user's data folder by default). The folder is
// made with mode 0700 and each file is written atomically (a complete new file replaces the old
// one) with mode 0600. The file holds the tokens as JSON; nothing of it is ever logged.
// Thread-safe (one lock around every file operation).
#pragma once

#include "platform/login/MkSysLibObjects.h"

#include <QString>

#include <cstdint>
#include <string>

namespace velmora::platform::login {

// The session file of AServiceName and ACredentialKey below AFolder (empty: the user's data folder).
// Both names are percent-encoded, dots included, so that neither can leave the folder.
QString LoginSessionFile(const QString& AFolder, const std::string& AServiceName, const std::string& ACredentialKey);

std::int32_t SaveLoginSession(const QString& AFile, const TLoginTokenSet& ATokens);
// MK_ERR_UNAUTHORIZED when there is no saved session, MK_ERR_STORE when it cannot be read.
std::int32_t LoadLoginSession(const QString& AFile, TLoginTokenSet& AOutTokens);
// MK_OK also when there was no saved session.
std::int32_t DeleteLoginSession(const QString& AFile);

} // namespace velmora::platform::login
