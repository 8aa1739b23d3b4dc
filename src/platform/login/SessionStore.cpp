// Session files through QSaveFile (written beside the target and renamed over it on commit).
#include "platform/login/SessionStore.h"

#include "platform/login/MkSysLib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <mutex>

namespace velmora::platform::login {

namespace {

std::mutex& SessionStoreLock()
{
    static std::mutex lock;
    return lock;
}

QString SessionStoreEncodeName(const std::string& AName)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(AName), QByteArray(), "."));
}

constexpr QFileDevice::Permissions SessionStoreOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QString LoginSessionFile(const QString& AFolder, const std::string& AServiceName, const std::string& ACredentialKey)
{
    const QString base =
        AFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : AFolder;
    return QDir(base).filePath(QStringLiteral("credentials/") + SessionStoreEncodeName(AServiceName) +
                               QLatin1Char('@') + SessionStoreEncodeName(ACredentialKey) +
                               QStringLiteral(".session"));
}

std::int32_t SaveLoginSession(const QString& AFile, const TLoginTokenSet& ATokens)
{
    std::lock_guard<std::mutex> guard(SessionStoreLock());
    const QString folder = QFileInfo(AFile).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return LoginFail(MK_ERR_STORE, "Cannot create the credential folder");
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QJsonObject object;
    object.insert(QStringLiteral("access_token"), QString::fromStdString(ATokens.AccessToken));
    object.insert(QStringLiteral("refresh_token"), QString::fromStdString(ATokens.RefreshToken));
    object.insert(QStringLiteral("token_type"), QString::fromStdString(ATokens.TokenType));
    object.insert(QStringLiteral("id_token"), QString::fromStdString(ATokens.IdToken));
    object.insert(QStringLiteral("expires_at"), static_cast<double>(ATokens.ExpiresAt));

    QSaveFile file(AFile);
    // The owner-only mode is set on the new file before a byte of the session is written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(SessionStoreOwnerOnly))
        return LoginFail(MK_ERR_STORE, "Cannot write the saved session");
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(content) != content.size() || !file.commit())
        return LoginFail(MK_ERR_STORE, "Cannot write the saved session");
    return MK_OK;
}

std::int32_t LoadLoginSession(const QString& AFile, TLoginTokenSet& AOutTokens)
{
    std::lock_guard<std::mutex> guard(SessionStoreLock());
    QFile file(AFile);
    if (!file.exists())
        return LoginFail(MK_ERR_UNAUTHORIZED, "There is no saved session");
    if (!file.open(QIODevice::ReadOnly))
        return LoginFail(MK_ERR_STORE, "Cannot read the saved session");
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject object = document.object();
    TLoginTokenSet tokens;
    tokens.AccessToken = object.value(QStringLiteral("access_token")).toString().toStdString();
    tokens.RefreshToken = object.value(QStringLiteral("refresh_token")).toString().toStdString();
    tokens.TokenType = object.value(QStringLiteral("token_type")).toString().toStdString();
    tokens.IdToken = object.value(QStringLiteral("id_token")).toString().toStdString();
    tokens.ExpiresAt = LoginExpiryFromUnixTime(object.value(QStringLiteral("expires_at")).toDouble(0));
    if (!document.isObject() || tokens.AccessToken.empty())
        return LoginFail(MK_ERR_STORE, "The saved session is not readable");
    AOutTokens = std::move(tokens);
    return MK_OK;
}

std::int32_t DeleteLoginSession(const QString& AFile)
{
    std::lock_guard<std::mutex> guard(SessionStoreLock());
    if (!QFile::exists(AFile))
        return MK_OK;
    if (!QFile::remove(AFile))
        return LoginFail(MK_ERR_STORE, "Cannot delete the saved session");
    return MK_OK;
}

} // namespace velmora::platform::login
