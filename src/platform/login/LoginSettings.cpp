// The settings of the log-in library, its process-wide last error and small shared helpers.
#include "platform/login/LoginSettings.h"

#include "platform/login/MkSysLibObjects.h"

#include <chrono>
#include <mutex>

namespace velmora::platform::login {

namespace {

std::mutex& LoginSettingsLock()
{
    static std::mutex lock;
    return lock;
}

TLoginSettings& InstalledLoginSettings()
{
    static TLoginSettings settings;
    return settings;
}

std::string& LoginLastErrorText()
{
    static std::string text;
    return text;
}

} // namespace

TLoginSettings LoginSettings()
{
    std::lock_guard<std::mutex> guard(LoginSettingsLock());
    return InstalledLoginSettings();
}

void SetLoginSettings(const TLoginSettings& ASettings)
{
    std::lock_guard<std::mutex> guard(LoginSettingsLock());
    InstalledLoginSettings() = ASettings;
}

void SetLoginLastError(const std::string& AText)
{
    std::lock_guard<std::mutex> guard(LoginSettingsLock());
    LoginLastErrorText() = AText;
}

std::string LoginLastError()
{
    std::lock_guard<std::mutex> guard(LoginSettingsLock());
    return LoginLastErrorText();
}

std::int32_t LoginFail(std::int32_t ACode, const std::string& AText)
{
    SetLoginLastError(AText);
    return ACode;
}

std::uint64_t LoginUnixNow()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::uint64_t LoginExpiryFromUnixTime(double AUnixTime)
{
    // 2^63 s: far beyond any real expiry, and every value below it converts exactly enough.
    constexpr double kLoginLatestExpiry = 9223372036854775808.0;
    if (AUnixTime == 0)
        return 0;
    // Below one second (0.5, 1e-300) is a moment of 1970: expired, never "no expiry" (0).
    if (!(AUnixTime >= 1) || AUnixTime >= kLoginLatestExpiry)
        return 1;
    return static_cast<std::uint64_t>(AUnixTime);
}

std::string LoginRedirectUri(std::uint16_t APort) { return "http://127.0.0.1:" + std::to_string(APort) + "/callback"; }

} // namespace velmora::platform::login
