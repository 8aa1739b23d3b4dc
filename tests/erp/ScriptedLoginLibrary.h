// A log-in library for the ERP client's tests: the C interface of the real one, answering from a
// script instead of an identity service (a saved session that restores, tokens that verify or
// have expired, user information), and counting the calls. Installed as "mk_syslib.dll" for the
// life of the object; one at a time. The script may be changed between calls of the test thread;
// the log-in thread of an asynchronous log-in reads it under the lock.
#pragma once

#include "platform/login/LibraryLoader.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace velmora::testsupport {

struct TScriptedLogin {
    bool SessionSaved = true;          // a saved session exists
    QString AccessToken = QStringLiteral("token-1");
    std::int32_t VerifyCode = 0;       // answer of mk_clerk_verify_token
    std::int32_t RefreshCode = 0;      // answer of mk_clerk_refresh_token
    bool ThrowOnLoad = false;          // mk_clerk_load_session raises instead of answering
    bool BrowserSignsIn = false;       // the browser of an interactive log-in comes back signed in
    QString UserInfoJson = QStringLiteral(
        R"({"user_id":"u1","first_name":"Ada","last_name":"Byron","email":"ada@lab.test","avatar_url":""})");
    int Refreshes = 0;
    int Verifies = 0;
    int Revokes = 0;
    int Deletes = 0;
    int AuthorizeUrls = 0;
    int Exchanges = 0;
};

class TScriptedLoginLibrary {
public:
    TScriptedLoginLibrary();
    ~TScriptedLoginLibrary();

    // The script, under its lock.
    template <class TChange>
    void Change(TChange AChange)
    {
        std::lock_guard<std::mutex> lock(Lock());
        AChange(State());
    }
    TScriptedLogin Snapshot() const;

    static std::mutex& Lock();
    static TScriptedLogin& State();

private:
    std::unique_ptr<platform::login::TScopedLibraryLoader> FLoader;
};

} // namespace velmora::testsupport
