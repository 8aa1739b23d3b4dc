// The station's identity service and ERP on cpp-httplib's HTTPS server. The certificate is a
// self-signed P-256 certificate for 127.0.0.1 and localhost made with OpenSSL at the first start;
// passwords are compared as PBKDF2-HMAC-SHA256 hashes in constant time; tokens and codes are 32
// random bytes. Every file is replaced whole (QSaveFile).
#include "platform/station/StationMakerServices.h"

#include "platform/http/OnDemandTaskQueue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(StationServicesLog, "velmora.station.services")

namespace velmora::platform::station {

namespace {

constexpr int StationPasswordIterations = 100000;
constexpr int StationTokenSeconds = 3600;
constexpr std::size_t StationUploadLimit = 32u * 1024u * 1024u;

QByteArray StationRandomBytes(int ACount)
{
    QByteArray bytes(ACount, Qt::Uninitialized);
    for (int i = 0; i < ACount; ++i)
        bytes[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return bytes;
}

QString StationRandomToken() { return QString::fromLatin1(StationRandomBytes(32).toHex()); }

// Tokens are kept by their SHA-256 only, so that the sessions' file cannot be used to log in.
QString StationTokenKey(const QString& AToken)
{
    return QString::fromLatin1(QCryptographicHash::hash(AToken.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString StationRandomPassword()
{
    static const QString letters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString password;
    for (int i = 0; i < 16; ++i)
        password += letters.at(static_cast<qsizetype>(QRandomGenerator::system()->bounded(static_cast<quint32>(letters.size()))));
    return password;
}

QByteArray StationPbkdf2(const QByteArray& APassword, const QByteArray& ASalt, int AIterations)
{
    QByteArray hash(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(APassword.constData(), static_cast<int>(APassword.size()),
                          reinterpret_cast<const unsigned char*>(ASalt.constData()), static_cast<int>(ASalt.size()),
                          AIterations, EVP_sha256(), static_cast<int>(hash.size()),
                          reinterpret_cast<unsigned char*>(hash.data())) != 1)
        return {};
    return hash;
}

QString StationPasswordHash(const QString& APassword)
{
    const QByteArray salt = StationRandomBytes(16);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(StationPasswordIterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(StationPbkdf2(APassword.toUtf8(), salt, StationPasswordIterations).toBase64()));
}

bool StationPasswordMatches(const QString& AStored, const QString& APassword)
{
    const QStringList parts = AStored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String("pbkdf2-sha256"))
        return false;
    bool read = false;
    const int iterations = parts.at(1).toInt(&read);
    if (!read || iterations < 1 || iterations > 10000000)
        return false;
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    const QByteArray computed = StationPbkdf2(APassword.toUtf8(), QByteArray::fromBase64(parts.at(2).toLatin1()), iterations);
    return !expected.isEmpty() && expected.size() == computed.size() &&
           CRYPTO_memcmp(expected.constData(), computed.constData(), static_cast<std::size_t>(expected.size())) == 0;
}

bool StationWriteFile(const QString& AFile, const QByteArray& AContent, bool AOwnerOnly = false)
{
    QSaveFile file(AFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (AOwnerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(AContent);
    return file.commit();
}

QJsonObject StationReadJson(const QString& AFile)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(StationServicesLog, "%s is damaged (%s); it is made again.", qPrintable(AFile),
                  qPrintable(error.errorString()));
        return {};
    }
    return document.object();
}

bool StationWriteJson(const QString& AFile, const QJsonObject& AObject)
{
    return StationWriteFile(AFile, QJsonDocument(AObject).toJson(QJsonDocument::Indented));
}

// A self-signed certificate for 127.0.0.1 and localhost, with its key, as one PEM text each.
bool StationMakeCertificate(QByteArray& ACertificate, QByteArray& AKey)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key != nullptr && cert != nullptr;
    if (ok) {
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(QRandomGenerator::system()->bounded(1, 0x7fffffff)));
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 366 * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmora station services"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        const std::pair<int, const char*> extensions[] = {{NID_basic_constraints, "critical,CA:TRUE"},
                                                          {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                                          {NID_subject_key_identifier, "hash"}};
        for (const auto& [nid, value] : extensions) {
            X509V3_CTX ctx;
            X509V3_set_ctx_nodb(&ctx);
            X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            ok = ok && extension != nullptr && X509_add_ext(cert, extension, -1) == 1;
            X509_EXTENSION_free(extension);
        }
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        BIO* certBio = BIO_new(BIO_s_mem());
        BIO* keyBio = BIO_new(BIO_s_mem());
        ok = PEM_write_bio_X509(certBio, cert) == 1 &&
             PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        char* data = nullptr;
        long size = BIO_get_mem_data(certBio, &data);
        ACertificate = QByteArray(data, static_cast<qsizetype>(size));
        size = BIO_get_mem_data(keyBio, &data);
        AKey = QByteArray(data, static_cast<qsizetype>(size));
        BIO_free(certBio);
        BIO_free(keyBio);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

void StationJson(httplib::Response& AResponse, int AStatus, const QJsonValue& AValue)
{
    AResponse.status = AStatus;
    const QByteArray body = AValue.isArray() ? QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(AValue.toObject()).toJson(QJsonDocument::Compact);
    AResponse.set_content(body.toStdString(), "application/json");
}

QUrlQuery StationForm(const httplib::Request& ARequest)
{
    // A form body: '+' is a blank there.
    QByteArray body = QByteArray::fromStdString(ARequest.body);
    body.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(body));
}

QString StationValue(const QUrlQuery& AQuery, const char* AName)
{
    return AQuery.queryItemValue(QString::fromLatin1(AName), QUrl::FullyDecoded);
}

QString StationParam(const httplib::Request& ARequest, const char* AName)
{
    return ARequest.has_param(AName) ? QString::fromStdString(ARequest.get_param_value(AName)) : QString();
}

QString StationHtml(const QString& AText) { return AText.toHtmlEscaped(); }

// A stored file name of an upload: its own name's letters, digits, '.', '-' and '_' (others
// become '_'), after the upload's number; never a folder.
QString StationStoredName(int AId, const QString& AFileName)
{
    QString name = QFileInfo(AFileName).fileName();
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            c = QLatin1Char('_');
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("upload");
    return QStringLiteral("%1-%2").arg(AId, 4, 10, QLatin1Char('0')).arg(name.left(120));
}

} // namespace

struct TStationMakerServices::TState {
    struct TToken {
        qint64 Expires = 0; // ms since the epoch
        QString Refresh;
    };
    struct TCode {
        QString Challenge;
        QString Redirect;
        qint64 Expires = 0;
    };

    QDir Folder;
    std::mutex Lock;
    QJsonObject User;
    QJsonObject Erp;
    QJsonArray Uploads;
    std::map<QString, TCode> Codes;
    // By the tokens' SHA-256; kept in "Sessions.json" so that a session outlives a restart.
    std::map<QString, TToken> AccessTokens;
    std::map<QString, qint64> RefreshTokens; // refresh token -> still usable (expiry)
    std::unique_ptr<httplib::SSLServer> Identity;
    std::unique_ptr<httplib::SSLServer> ErpServer;
    std::thread IdentityThread;
    std::thread ErpThread;
    int IdentityPort = -1;
    int ErpPort = -1;
    bool Running = false;

    QString File(const QString& AName) const { return Folder.filePath(AName); }

    bool SetUp(const TStationMakerServicesOptions& AOptions);
    bool SetUpCertificate();
    bool SetUpUser();
    void SetUpErp(const TStationMakerServicesOptions& AOptions);
    bool Listen();
    void WriteDeployment() const;
    void InstallIdentity();
    void InstallErp();
    void SaveErpLocked() const { StationWriteJson(File(QStringLiteral("Erp.json")), Erp); }

    bool ActiveLocked(const QString& AToken) const
    {
        const auto it = AccessTokens.find(StationTokenKey(AToken));
        return it != AccessTokens.end() && it->second.Expires > QDateTime::currentMSecsSinceEpoch();
    }
    bool Authorized(const httplib::Request& ARequest)
    {
        const std::string header = ARequest.get_header_value("Authorization");
        if (header.rfind("Bearer ", 0) != 0)
            return false;
        std::lock_guard<std::mutex> guard(Lock);
        return ActiveLocked(QString::fromStdString(header.substr(7)));
    }
    QJsonObject IssueTokensLocked()
    {
        const QString access = StationRandomToken();
        const QString refresh = StationRandomToken();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        AccessTokens[StationTokenKey(access)] = TToken{now + StationTokenSeconds * 1000LL, StationTokenKey(refresh)};
        RefreshTokens[StationTokenKey(refresh)] = now + 30LL * 24 * 3600 * 1000;
        SaveSessionsLocked();
        return QJsonObject{{QStringLiteral("access_token"), access},
                           {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                           {QStringLiteral("expires_in"), StationTokenSeconds},
                           {QStringLiteral("refresh_token"), refresh}};
    }
    QString LogInPage(const QUrlQuery& AQuery, const QString& AMessage) const;

    // The live sessions (expired ones are dropped).
    void SaveSessionsLocked()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QJsonObject access;
        for (const auto& [key, token] : AccessTokens)
            if (token.Expires > now)
                access.insert(key, QJsonObject{{QStringLiteral("expires"), token.Expires}, {QStringLiteral("refresh"), token.Refresh}});
        QJsonObject refresh;
        for (const auto& [key, expires] : RefreshTokens)
            if (expires > now)
                refresh.insert(key, expires);
        StationWriteFile(File(QStringLiteral("Sessions.json")),
                         QJsonDocument(QJsonObject{{QStringLiteral("access"), access}, {QStringLiteral("refresh"), refresh}})
                             .toJson(QJsonDocument::Compact),
                         true);
    }
    void LoadSessions()
    {
        const QJsonObject sessions = StationReadJson(File(QStringLiteral("Sessions.json")));
        const QJsonObject access = sessions.value(QStringLiteral("access")).toObject();
        for (auto it = access.begin(); it != access.end(); ++it)
            AccessTokens[it.key()] = TToken{static_cast<qint64>(it.value().toObject().value(QStringLiteral("expires")).toDouble()),
                                            it.value().toObject().value(QStringLiteral("refresh")).toString()};
        const QJsonObject refresh = sessions.value(QStringLiteral("refresh")).toObject();
        for (auto it = refresh.begin(); it != refresh.end(); ++it)
            RefreshTokens[it.key()] = static_cast<qint64>(it.value().toDouble());
    }
};

bool TStationMakerServices::TState::SetUp(const TStationMakerServicesOptions& AOptions)
{
    if (AOptions.Folder.isEmpty() || !QDir().mkpath(AOptions.Folder) || !QDir().mkpath(AOptions.Folder + QStringLiteral("/Uploads"))) {
        qCWarning(StationServicesLog, "The station's services folder %s cannot be made.", qPrintable(AOptions.Folder));
        return false;
    }
    Folder = QDir(QDir(AOptions.Folder).absolutePath());
    if (!SetUpCertificate() || !SetUpUser())
        return false;
    SetUpErp(AOptions);
    const QJsonObject listing = StationReadJson(File(QStringLiteral("Uploads/Uploads.json")));
    Uploads = listing.value(QStringLiteral("uploads")).toArray();
    LoadSessions();
    InstallIdentity();
    InstallErp();
    if (!Listen())
        return false;
    WriteDeployment();
    return true;
}

bool TStationMakerServices::TState::SetUpCertificate()
{
    const QString pem = File(QStringLiteral("certificate.pem"));
    const QString ca = File(QStringLiteral("ca.pem"));
    if (QFileInfo::exists(pem) && QFileInfo::exists(ca))
        return true;
    QByteArray certificate;
    QByteArray key;
    if (!StationMakeCertificate(certificate, key) || !StationWriteFile(pem, certificate + key, true) ||
        !StationWriteFile(ca, certificate)) {
        qCWarning(StationServicesLog, "The station's services certificate cannot be made in %s.", qPrintable(Folder.path()));
        return false;
    }
    return true;
}

bool TStationMakerServices::TState::SetUpUser()
{
    User = StationReadJson(File(QStringLiteral("User.json")));
    if (!User.value(QStringLiteral("email")).toString().isEmpty() && !User.value(QStringLiteral("password")).toString().isEmpty())
        return true;
    // The first start: the station user with every permission the station's commands ask for (an
    // ISO 17025 calibration asks for all four of its kind, deleting included) and a password of its
    // own, which only the owner's file holds as text.
    const QString email = QStringLiteral("operator@station.invalid");
    const QString password = StationRandomPassword();
    QJsonArray permissions;
    for (const char* name : {"view-serials", "create-serials", "update-serials", "view-serial-calibrations",
                             "create-serial-calibrations", "update-serial-calibrations", "view-iso-calibrations",
                             "create-iso-calibrations", "update-iso-calibrations", "delete-iso-calibrations"})
        permissions.append(QString::fromLatin1(name));
    User = QJsonObject{{QStringLiteral("user_id"), QStringLiteral("station-1")},
                       {QStringLiteral("email"), email},
                       {QStringLiteral("first_name"), QStringLiteral("Station")},
                       {QStringLiteral("last_name"), QStringLiteral("Operator")},
                       {QStringLiteral("permissions"), permissions},
                       {QStringLiteral("roles"), QJsonArray{QStringLiteral("kv-tools-level-1")}},
                       {QStringLiteral("password"), StationPasswordHash(password)}};
    if (!StationWriteFile(File(QStringLiteral("StationUser.txt")),
                          QStringLiteral("e-mail: %1\npassword: %2\n").arg(email, password).toUtf8(), true) ||
        !StationWriteJson(File(QStringLiteral("User.json")), User)) {
        qCWarning(StationServicesLog, "The station user cannot be written in %s.", qPrintable(Folder.path()));
        return false;
    }
    return true;
}

void TStationMakerServices::TState::SetUpErp(const TStationMakerServicesOptions& AOptions)
{
    Erp = StationReadJson(File(QStringLiteral("Erp.json")));
    QJsonArray serials = Erp.value(QStringLiteral("serials")).toArray();
    int nextId = Erp.value(QStringLiteral("next_id")).toInt(100);
    QStringList known;
    for (const QJsonValue& serial : serials)
        known << serial.toObject().value(QStringLiteral("serial_number")).toString();
    bool changed = Erp.isEmpty();
    auto add = [&](const QString& ANumber, const QString& AProduct) {
        if (ANumber.isEmpty() || known.contains(ANumber))
            return;
        known << ANumber;
        serials.append(QJsonObject{{QStringLiteral("id"), nextId++},
                                   {QStringLiteral("serial_number"), ANumber},
                                   {QStringLiteral("is_in_warranty"), true},
                                   {QStringLiteral("product"), QJsonObject{{QStringLiteral("name"), AProduct}}},
                                   {QStringLiteral("data"), QJsonObject{}}});
        changed = true;
    };
    for (const QString& number : AOptions.DeviceSerials)
        add(number, QStringLiteral("Station device"));
    for (const QString& number : AOptions.AdapterSerials)
        add(number, QStringLiteral("Sensor adapter"));
    if (!Erp.contains(QStringLiteral("partners"))) {
        Erp.insert(QStringLiteral("partners"),
                   QJsonArray{QJsonObject{{QStringLiteral("id"), 7},
                                          {QStringLiteral("long_name"), QStringLiteral("Station Laboratory")},
                                          {QStringLiteral("addresses"),
                                           QJsonArray{QJsonObject{{QStringLiteral("id"), 71},
                                                                  {QStringLiteral("primary"), true},
                                                                  {QStringLiteral("address1"), QStringLiteral("1 Bench Street")},
                                                                  {QStringLiteral("post"), QStringLiteral("1000")},
                                                                  {QStringLiteral("city"), QStringLiteral("Station")},
                                                                  {QStringLiteral("country"),
                                                                   QJsonObject{{QStringLiteral("id"), 1},
                                                                               {QStringLiteral("short_name"), QStringLiteral("Station")}}}}}}}});
        // An open ISO 17025 calibration task for the first device, ordered by the partner.
        QJsonArray tasks;
        if (!serials.isEmpty())
            tasks.append(QJsonObject{{QStringLiteral("id"), 501},
                                     {QStringLiteral("serial_id"), serials.at(0).toObject().value(QStringLiteral("id"))},
                                     {QStringLiteral("document_number"), QStringLiteral("ISO-0001")},
                                     {QStringLiteral("status"), QJsonObject{{QStringLiteral("status_id"), 1}, {QStringLiteral("status_slug"), QStringLiteral("open")}}},
                                     {QStringLiteral("calibration_type"), QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("ISO 17025")}}},
                                     {QStringLiteral("order_sale_item"),
                                      QJsonObject{{QStringLiteral("order"), QJsonObject{{QStringLiteral("partner_id"), 7}, {QStringLiteral("end_customer_id"), 7}}}}},
                                     {QStringLiteral("media"), QJsonArray{}}});
        Erp.insert(QStringLiteral("iso_calibrations"), tasks);
        changed = true;
    }
    Erp.insert(QStringLiteral("serials"), serials);
    Erp.insert(QStringLiteral("next_id"), nextId);
    if (changed)
        SaveErpLocked();
}

bool TStationMakerServices::TState::Listen()
{
    const QJsonObject ports = StationReadJson(File(QStringLiteral("Services.json")));
    const QByteArray pem = File(QStringLiteral("certificate.pem")).toLocal8Bit();
    auto start = [&](std::unique_ptr<httplib::SSLServer>& AServer, std::thread& AThread, int AWanted) {
        int port = -1;
        if (AWanted > 0 && AWanted < 65536 && AServer->bind_to_port("127.0.0.1", AWanted))
            port = AWanted;
        else {
            if (AWanted > 0)
                qCWarning(StationServicesLog, "Port %d of the station's services is taken; another is used "
                                              "(copy StationDeployment.xml again).", AWanted);
            port = AServer->bind_to_any_port("127.0.0.1");
        }
        if (port <= 0)
            return -1;
        httplib::SSLServer* server = AServer.get();
        // A worker thread for each connection as it comes, not the library's whole pool at once:
        // the station's services are asked now and then, by one client at a time.
        server->new_task_queue = [] { return new platform::http::TOnDemandTaskQueue(); };
        AThread = std::thread([server] { server->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return server->is_running() ? port : -1;
    };
    if (!Identity->is_valid() || !ErpServer->is_valid()) {
        qCWarning(StationServicesLog, "The station's services certificate %s is not usable.", pem.constData());
        return false;
    }
    IdentityPort = start(Identity, IdentityThread, ports.value(QStringLiteral("identity_port")).toInt());
    ErpPort = start(ErpServer, ErpThread, ports.value(QStringLiteral("erp_port")).toInt());
    if (IdentityPort <= 0 || ErpPort <= 0) {
        qCWarning(StationServicesLog, "The station's services cannot listen on 127.0.0.1.");
        return false;
    }
    if (ports.value(QStringLiteral("identity_port")).toInt() != IdentityPort ||
        ports.value(QStringLiteral("erp_port")).toInt() != ErpPort)
        StationWriteJson(File(QStringLiteral("Services.json")),
                         QJsonObject{{QStringLiteral("identity_port"), IdentityPort}, {QStringLiteral("erp_port"), ErpPort}});
    return true;
}

void TStationMakerServices::TState::WriteDeployment() const
{
    const QString text =
        QStringLiteral("<Deployment>\n"
                       "  <ERPApiHost>https://127.0.0.1:%1</ERPApiHost>\n"
                       "  <ERPWebHost>https://127.0.0.1:%1</ERPWebHost>\n"
                       "  <IdentityServiceAddress>https://127.0.0.1:%2</IdentityServiceAddress>\n"
                       "  <IdentityServiceClient>%3</IdentityServiceClient>\n"
                       "  <IdentityServiceKey>%4</IdentityServiceKey>\n"
                       "  <CaFile>%5</CaFile>\n"
                       "</Deployment>\n")
            .arg(ErpPort)
            .arg(IdentityPort)
            .arg(QString::fromLatin1(ClientId), QString::fromLatin1(PublishableKey), StationHtml(File(QStringLiteral("ca.pem"))));
    QFile current(File(QStringLiteral("StationDeployment.xml")));
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text.toUtf8())
        return;
    current.close();
    StationWriteFile(current.fileName(), text.toUtf8());
}

QString TStationMakerServices::TState::LogInPage(const QUrlQuery& AQuery, const QString& AMessage) const
{
    QString hidden;
    for (const char* name : {"response_type", "client_id", "redirect_uri", "code_challenge", "code_challenge_method", "state"})
        hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n")
                      .arg(QString::fromLatin1(name), StationHtml(StationValue(AQuery, name)));
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Station log-in</title></head><body>\n"
                          "<h1>Log in to the station</h1>\n%1"
                          "<form method=\"post\" action=\"/oauth/authorize\">\n%2"
                          "<label>E-mail <input name=\"email\" type=\"email\" autocomplete=\"username\"></label>\n"
                          "<label>Password <input name=\"password\" type=\"password\" autocomplete=\"current-password\"></label>\n"
                          "<button type=\"submit\" name=\"action\" value=\"login\">Log in</button>\n"
                          "<button type=\"submit\" name=\"action\" value=\"cancel\">Cancel</button>\n"
                          "</form></body></html>\n")
        .arg(AMessage.isEmpty() ? QString() : QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>\n").arg(StationHtml(AMessage)),
             hidden);
}

void TStationMakerServices::TState::InstallIdentity()
{
    Identity = std::make_unique<httplib::SSLServer>(File(QStringLiteral("certificate.pem")).toLocal8Bit().constData(),
                                                    File(QStringLiteral("certificate.pem")).toLocal8Bit().constData());
    Identity->set_payload_max_length(64 * 1024);
    // An authorisation request the station's client may make: a code with an S256 challenge whose
    // redirect goes back to this computer.
    auto valid = [](const QUrlQuery& AQuery) {
        const QUrl redirect(StationValue(AQuery, "redirect_uri"));
        return StationValue(AQuery, "client_id") == QLatin1String(ClientId) && StationValue(AQuery, "response_type") == QLatin1String("code") &&
               StationValue(AQuery, "code_challenge_method") == QLatin1String("S256") &&
               StationValue(AQuery, "code_challenge").size() >= 43 && redirect.scheme() == QLatin1String("http") &&
               (redirect.host() == QLatin1String("127.0.0.1") || redirect.host() == QLatin1String("localhost"));
    };
    auto page = [](httplib::Response& AResponse, int AStatus, const QString& AHtml) {
        AResponse.status = AStatus;
        AResponse.set_header("Cache-Control", "no-store");
        AResponse.set_content(AHtml.toStdString(), "text/html; charset=utf-8");
    };
    auto redirectTo = [](httplib::Response& AResponse, const QUrlQuery& AQuery, const QString& AName, const QString& AValue) {
        QUrl target(StationValue(AQuery, "redirect_uri"));
        QUrlQuery answer;
        answer.addQueryItem(AName, QString::fromLatin1(QUrl::toPercentEncoding(AValue)));
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(StationValue(AQuery, "state"))));
        target.setQuery(answer);
        AResponse.status = 302;
        AResponse.set_header("Location", target.toString(QUrl::FullyEncoded).toStdString());
    };
    Identity->Get("/oauth/authorize", [this, valid, page](const httplib::Request& ARequest, httplib::Response& AResponse) {
        QUrlQuery query;
        for (const auto& [name, value] : ARequest.params)
            query.addQueryItem(QString::fromStdString(name), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value))));
        if (!valid(query))
            return page(AResponse, 400, QStringLiteral("<p>This is no authorisation request of the station's program.</p>"));
        page(AResponse, 200, LogInPage(query, QString()));
    });
    Identity->Post("/oauth/authorize", [this, valid, page, redirectTo](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QUrlQuery form = StationForm(ARequest);
        if (!valid(form))
            return page(AResponse, 400, QStringLiteral("<p>This is no authorisation request of the station's program.</p>"));
        if (StationValue(form, "action") == QLatin1String("cancel"))
            return redirectTo(AResponse, form, QStringLiteral("error"), QStringLiteral("access_denied"));
        QString email;
        QString stored;
        {
            std::lock_guard<std::mutex> guard(Lock);
            email = User.value(QStringLiteral("email")).toString();
            stored = User.value(QStringLiteral("password")).toString();
        }
        const bool known = StationValue(form, "email").trimmed().compare(email, Qt::CaseInsensitive) == 0;
        // The hash is computed whatever the e-mail, so that the answer's time tells nothing.
        const bool matches = StationPasswordMatches(stored, StationValue(form, "password"));
        if (!known || !matches) {
            qCWarning(StationServicesLog, "Station log-in refused for \"%s\" from %s.",
                      qPrintable(StationValue(form, "email").left(80)), ARequest.remote_addr.c_str());
            return page(AResponse, 401, LogInPage(form, QStringLiteral("Wrong e-mail address or password.")));
        }
        const QString code = StationRandomToken();
        {
            std::lock_guard<std::mutex> guard(Lock);
            Codes[code] = TCode{StationValue(form, "code_challenge"), StationValue(form, "redirect_uri"),
                                QDateTime::currentMSecsSinceEpoch() + 10 * 60 * 1000};
        }
        redirectTo(AResponse, form, QStringLiteral("code"), code);
    });
    Identity->Post("/oauth/token", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QUrlQuery form = StationForm(ARequest);
        const QString grant = StationValue(form, "grant_type");
        const QJsonObject invalidGrant{{QStringLiteral("error"), QStringLiteral("invalid_grant")}};
        if (StationValue(form, "client_id") != QLatin1String(ClientId))
            return StationJson(AResponse, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_client")}});
        std::lock_guard<std::mutex> guard(Lock);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (grant == QLatin1String("authorization_code")) {
            const auto it = Codes.find(StationValue(form, "code"));
            if (it == Codes.end())
                return StationJson(AResponse, 400, invalidGrant);
            const TCode code = it->second;
            Codes.erase(it); // a code is good for one exchange
            const QByteArray verifier = StationValue(form, "code_verifier").toLatin1();
            const QString computed = QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (code.Expires < now || verifier.size() < 43 || computed != code.Challenge ||
                StationValue(form, "redirect_uri") != code.Redirect)
                return StationJson(AResponse, 400, invalidGrant);
            return StationJson(AResponse, 200, IssueTokensLocked());
        }
        if (grant == QLatin1String("refresh_token")) {
            const auto it = RefreshTokens.find(StationTokenKey(StationValue(form, "refresh_token")));
            if (it == RefreshTokens.end() || it->second < now)
                return StationJson(AResponse, 400, invalidGrant);
            RefreshTokens.erase(it); // rotation: a refresh token is good once
            return StationJson(AResponse, 200, IssueTokensLocked());
        }
        StationJson(AResponse, 400, QJsonObject{{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}});
    });
    Identity->Post("/oauth/revoke", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QString token = StationValue(StationForm(ARequest), "token");
        std::lock_guard<std::mutex> guard(Lock);
        AccessTokens.erase(StationTokenKey(token));
        RefreshTokens.erase(StationTokenKey(token));
        SaveSessionsLocked();
        AResponse.status = 200;
    });
    Identity->Post("/oauth/introspect", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QString token = StationValue(StationForm(ARequest), "token");
        std::lock_guard<std::mutex> guard(Lock);
        QJsonObject answer{{QStringLiteral("active"), ActiveLocked(token)}};
        if (ActiveLocked(token))
            answer.insert(QStringLiteral("exp"), AccessTokens.at(StationTokenKey(token)).Expires / 1000);
        StationJson(AResponse, 200, answer);
    });
    Identity->Get("/oauth/userinfo", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        if (!Authorized(ARequest))
            return StationJson(AResponse, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_token")}});
        std::lock_guard<std::mutex> guard(Lock);
        QJsonObject info;
        for (const char* name : {"user_id", "first_name", "last_name", "email"})
            info.insert(QString::fromLatin1(name), User.value(QString::fromLatin1(name)).toString());
        info.insert(QStringLiteral("avatar_url"), QString());
        StationJson(AResponse, 200, info);
    });
}

void TStationMakerServices::TState::InstallErp()
{
    ErpServer = std::make_unique<httplib::SSLServer>(File(QStringLiteral("certificate.pem")).toLocal8Bit().constData(),
                                                     File(QStringLiteral("certificate.pem")).toLocal8Bit().constData());
    ErpServer->set_payload_max_length(StationUploadLimit);
    ErpServer->set_pre_routing_handler([this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        if (ARequest.path == "/api/health" || Authorized(ARequest))
            return httplib::Server::HandlerResponse::Unhandled;
        StationJson(AResponse, 401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthenticated.")}});
        return httplib::Server::HandlerResponse::Handled;
    });
    ErpServer->Get("/api/health", [](const httplib::Request&, httplib::Response& AResponse) {
        StationJson(AResponse, 200, QJsonObject{{QStringLiteral("health"), QStringLiteral("OK")}});
    });
    ErpServer->Get("/v1/users/me", [this](const httplib::Request&, httplib::Response& AResponse) {
        std::lock_guard<std::mutex> guard(Lock);
        StationJson(AResponse, 200,
                    QJsonObject{{QStringLiteral("email"), User.value(QStringLiteral("email"))},
                                {QStringLiteral("display_name"), User.value(QStringLiteral("first_name")).toString() + QLatin1Char(' ') +
                                                                     User.value(QStringLiteral("last_name")).toString()},
                                {QStringLiteral("profile_pic"), QString()},
                                {QStringLiteral("permissions"), User.value(QStringLiteral("permissions"))},
                                {QStringLiteral("roles"), User.value(QStringLiteral("roles"))}});
    });
    ErpServer->Get("/v1/serials/all", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QString search = StationParam(ARequest, "search");
        const QString parent = StationParam(ARequest, "filter[parent_id]");
        std::lock_guard<std::mutex> guard(Lock);
        QJsonArray found;
        for (const QJsonValue& value : Erp.value(QStringLiteral("serials")).toArray()) {
            const QJsonObject serial = value.toObject();
            if (!search.isEmpty() && !serial.value(QStringLiteral("serial_number")).toString().contains(search, Qt::CaseInsensitive))
                continue;
            if (!parent.isEmpty() && serial.value(QStringLiteral("parent_id")).toVariant().toString() != parent)
                continue;
            found.append(serial);
        }
        StationJson(AResponse, 200, found);
    });
    ErpServer->Get(R"(/v1/serials/(\d+))", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const int id = QString::fromStdString(ARequest.matches[1]).toInt();
        std::lock_guard<std::mutex> guard(Lock);
        for (const QJsonValue& value : Erp.value(QStringLiteral("serials")).toArray())
            if (value.toObject().value(QStringLiteral("id")).toInt() == id)
                return StationJson(AResponse, 200, value.toObject());
        StationJson(AResponse, 404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found.")}});
    });
    ErpServer->Post("/v1/serials", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(ARequest.body)).object();
        const QString number = body.value(QStringLiteral("serial_number")).toString();
        if (number.isEmpty())
            return StationJson(AResponse, 422, QJsonObject{{QStringLiteral("message"), QStringLiteral("The serial number is required.")}});
        std::lock_guard<std::mutex> guard(Lock);
        QJsonArray serials = Erp.value(QStringLiteral("serials")).toArray();
        const int id = Erp.value(QStringLiteral("next_id")).toInt(100);
        const QJsonObject serial{{QStringLiteral("id"), id}, {QStringLiteral("serial_number"), number},
                                 {QStringLiteral("is_in_warranty"), true}, {QStringLiteral("data"), body.value(QStringLiteral("data")).toObject()}};
        serials.append(serial);
        Erp.insert(QStringLiteral("serials"), serials);
        Erp.insert(QStringLiteral("next_id"), id + 1);
        SaveErpLocked();
        StationJson(AResponse, 201, serial);
    });
    ErpServer->Patch(R"(/v1/serials/(\d+))", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const int id = QString::fromStdString(ARequest.matches[1]).toInt();
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(ARequest.body)).object();
        std::lock_guard<std::mutex> guard(Lock);
        QJsonArray serials = Erp.value(QStringLiteral("serials")).toArray();
        for (qsizetype i = 0; i < serials.size(); ++i) {
            QJsonObject serial = serials.at(i).toObject();
            if (serial.value(QStringLiteral("id")).toInt() != id)
                continue;
            for (const char* name : {"serial_number", "parent_id", "date_last_calibration"})
                if (body.contains(QString::fromLatin1(name)))
                    serial.insert(QString::fromLatin1(name), body.value(QString::fromLatin1(name)));
            if (body.contains(QStringLiteral("data")))
                serial.insert(QStringLiteral("data"), body.value(QStringLiteral("data")).toObject());
            serials[i] = serial;
            Erp.insert(QStringLiteral("serials"), serials);
            SaveErpLocked();
            return StationJson(AResponse, 200, serial);
        }
        StationJson(AResponse, 404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found.")}});
    });
    ErpServer->Get("/v1/serial-bom/all", [](const httplib::Request&, httplib::Response& AResponse) {
        StationJson(AResponse, 200, QJsonArray{});
    });
    ErpServer->Get("/v1/iso-calibrations", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QString serialId = StationParam(ARequest, "filter[serial_id]");
        std::lock_guard<std::mutex> guard(Lock);
        QJsonArray found;
        for (const QJsonValue& value : Erp.value(QStringLiteral("iso_calibrations")).toArray())
            if (value.toObject().value(QStringLiteral("serial_id")).toVariant().toString() == serialId)
                found.append(value);
        StationJson(AResponse, 200, QJsonObject{{QStringLiteral("data"), found}});
    });
    ErpServer->Get("/v1/partners", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QString id = StationParam(ARequest, "filter[id]");
        std::lock_guard<std::mutex> guard(Lock);
        QJsonArray found;
        for (const QJsonValue& value : Erp.value(QStringLiteral("partners")).toArray())
            if (value.toObject().value(QStringLiteral("id")).toVariant().toString() == id)
                found.append(value);
        StationJson(AResponse, 200, QJsonObject{{QStringLiteral("data"), found}});
    });
    ErpServer->Patch("/v1/update-field", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(ARequest.body)).object();
        if (body.value(QStringLiteral("table")).toString().isEmpty() || body.value(QStringLiteral("field")).toString().isEmpty())
            return StationJson(AResponse, 422, QJsonObject{{QStringLiteral("message"), QStringLiteral("MSG_FIELD_NOT_UPDATED")}});
        std::lock_guard<std::mutex> guard(Lock);
        QJsonArray updates = Erp.value(QStringLiteral("field_updates")).toArray();
        updates.append(body);
        Erp.insert(QStringLiteral("field_updates"), updates);
        SaveErpLocked();
        StationJson(AResponse, 200, QJsonObject{{QStringLiteral("message"), QStringLiteral("MSG_FIELD_UPDATED_SUCCESSFULLY")}});
    });
    ErpServer->Post("/v1/media", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        if (!ARequest.is_multipart_form_data() || ARequest.files.empty())
            return StationJson(AResponse, 422, QJsonObject{{QStringLiteral("message"), QStringLiteral("A file is required.")}});
        QJsonObject fields;
        for (const auto& [name, part] : ARequest.files)
            if (part.filename.empty())
                fields.insert(QString::fromStdString(name), QString::fromStdString(part.content));
        std::lock_guard<std::mutex> guard(Lock);
        int id = Erp.value(QStringLiteral("next_media_id")).toInt(1);
        int first = id;
        for (const auto& [name, part] : ARequest.files) {
            if (part.filename.empty())
                continue;
            const QString fileName = QString::fromStdString(part.filename);
            const QString stored = StationStoredName(id, fileName);
            const QByteArray content = QByteArray::fromStdString(part.content);
            if (!StationWriteFile(Folder.filePath(QStringLiteral("Uploads/") + stored), content))
                return StationJson(AResponse, 500, QJsonObject{{QStringLiteral("message"), QStringLiteral("The file cannot be kept.")}});
            Uploads.append(QJsonObject{{QStringLiteral("id"), id},
                                       {QStringLiteral("field"), QString::fromStdString(name)},
                                       {QStringLiteral("file_name"), fileName},
                                       {QStringLiteral("stored"), stored},
                                       {QStringLiteral("size"), content.size()},
                                       {QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())},
                                       {QStringLiteral("fields"), fields},
                                       {QStringLiteral("received"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
            ++id;
        }
        if (id == first)
            return StationJson(AResponse, 422, QJsonObject{{QStringLiteral("message"), QStringLiteral("A file is required.")}});
        Erp.insert(QStringLiteral("next_media_id"), id);
        SaveErpLocked();
        StationWriteJson(Folder.filePath(QStringLiteral("Uploads/Uploads.json")), QJsonObject{{QStringLiteral("uploads"), Uploads}});
        StationJson(AResponse, 201, QJsonObject{{QStringLiteral("id"), first}});
    });
    ErpServer->Get("/v1/media", [this](const httplib::Request&, httplib::Response& AResponse) {
        std::lock_guard<std::mutex> guard(Lock);
        StationJson(AResponse, 200, QJsonObject{{QStringLiteral("data"), Uploads}});
    });
}

TStationMakerServices::TStationMakerServices(const TStationMakerServicesOptions& AOptions)
    : FState(std::make_shared<TState>())
{
    FState->Running = FState->SetUp(AOptions);
}

TStationMakerServices::~TStationMakerServices()
{
    for (auto* server : {FState->Identity.get(), FState->ErpServer.get()})
        if (server)
            server->stop();
    for (std::thread* thread : {&FState->IdentityThread, &FState->ErpThread})
        if (thread->joinable())
            thread->join();
}

bool TStationMakerServices::Running() const { return FState->Running; }
QString TStationMakerServices::IdentityAddress() const { return QStringLiteral("https://127.0.0.1:%1").arg(FState->IdentityPort); }
QString TStationMakerServices::ErpAddress() const { return QStringLiteral("https://127.0.0.1:%1").arg(FState->ErpPort); }
QString TStationMakerServices::CaFile() const { return FState->File(QStringLiteral("ca.pem")); }
QString TStationMakerServices::DeploymentFile() const { return FState->File(QStringLiteral("StationDeployment.xml")); }
QString TStationMakerServices::UserFile() const { return FState->File(QStringLiteral("StationUser.txt")); }
QString TStationMakerServices::UploadsFolder() const { return FState->File(QStringLiteral("Uploads")); }

QString TStationMakerServices::UserEmail() const
{
    std::lock_guard<std::mutex> guard(FState->Lock);
    return FState->User.value(QStringLiteral("email")).toString();
}

QJsonArray TStationMakerServices::Uploads() const
{
    std::lock_guard<std::mutex> guard(FState->Lock);
    return FState->Uploads;
}

QJsonObject TStationMakerServices::Serial(const QString& ASerialNumber) const
{
    std::lock_guard<std::mutex> guard(FState->Lock);
    for (const QJsonValue& value : FState->Erp.value(QStringLiteral("serials")).toArray())
        if (value.toObject().value(QStringLiteral("serial_number")).toString() == ASerialNumber)
            return value.toObject();
    return {};
}

} // namespace velmora::platform::station
