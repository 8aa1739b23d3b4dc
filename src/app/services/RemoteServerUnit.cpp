// The HTTPS listener of the remote-control server over cpp-httplib and OpenSSL, its start with the
// certificate checks, the hand-over of requests to the main thread and the registration.
#include "app/services/RemoteServerUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Exception.h"
#include "app/services/RemoteServerConnections.h"
#include "core/threads/MainThreadDispatcher.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <httplib.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

namespace velmora::app {

namespace {

std::atomic<TRemoteServer*> GRegisteredRemoteServer{nullptr};

// The exit code a process still running reports when the bounded wait ends.
constexpr int CertificateToolStillActive = 259;

core::TExtendedLogData RemoteServerLogData(const char* AOperation)
{
    return core::TExtendedLogData::Create(QStringLiteral("RemoteServerUnit"), QStringLiteral("TRemoteServer"),
                                          QString::fromLatin1(AOperation));
}

// The key in "certificate.pem" has no pass phrase: a request for one is answered with empty text.
int RemoteServerEmptyPassword(char* /*ABuffer*/, int /*ASize*/, int /*ARwFlag*/, void* /*AUserData*/)
{
    return 0;
}

// TLS 1.2 as the least version (1.3 accepted with its own suites), under TLS 1.2 only suites
// with forward secrecy and authenticated encryption (ECDHE with AES-GCM or ChaCha20-Poly1305),
// certificate, key and chain from one PEM file, no client certificate asked for.
bool SetUpRemoteServerTls(SSL_CTX& ACtx, const QByteArray& ACertificateFile)
{
    SSL_CTX_set_options(&ACtx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION
                                   | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_set_min_proto_version(&ACtx, TLS1_2_VERSION) != 1
        || SSL_CTX_set_cipher_list(&ACtx, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL") != 1)
        return false;
    SSL_CTX_set_default_passwd_cb(&ACtx, RemoteServerEmptyPassword);
    if (SSL_CTX_use_certificate_chain_file(&ACtx, ACertificateFile.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(&ACtx, ACertificateFile.constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(&ACtx) != 1)
        return false;
    SSL_CTX_set_verify(&ACtx, SSL_VERIFY_NONE, nullptr);
    return true;
}

void ShowRemoteServerError(const QString& AMessage)
{
    core::ShowMessageDialog(AMessage, core::mtError, {core::mbOK}, core::mrOk, core::sfNone);
}

} // namespace

// One started HTTP server with its listening thread. Cancelled is set (under the hand-over lock)
// when the server is stopped: its requests hand nothing to the main thread from then on.
struct TRemoteServer::TListener {
    std::unique_ptr<TRemoteHttpServer> Server;
    std::thread Thread;
    std::uint16_t Port = 0;
    bool Cancelled = false; // guarded by FHandOverLock
};

// One request's execution handed to the main thread. Running and Cancelled exclude each other:
// a hand-over is cancelled only before its work has begun.
struct TRemoteServer::THandOverState {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Running = false;
    bool Finished = false;
    bool Cancelled = false;
    std::exception_ptr Error;
};

TRemoteServer::TRemoteServer(const QString& ABindAddress)
    : FBindAddress(ABindAddress),
      FAuthManager(std::make_unique<TAuthManager>()),
      FServerResponse(std::make_unique<TServerResponse>(*FAuthManager))
{
}

TRemoteServer::~TRemoteServer()
{
    RetireListener();
    JoinFinishedReapers(true);
    // The work threads may still report to the server while they are waited for.
    FServerResponse->FreeWorkThreads();
    FServerResponse.reset();
    TRemoteServer* self = this;
    if (GRegisteredRemoteServer.compare_exchange_strong(self, nullptr)) {
        core::SetRemoteServer(nullptr);
        core::SetRemoteServerStatus(nullptr);
    }
}

bool TRemoteServer::Active() const
{
    return FListener != nullptr;
}

std::uint16_t TRemoteServer::ListeningPort() const
{
    return FListener ? FListener->Port : 0;
}

bool TRemoteServer::StartServer(std::uint16_t APort, const core::TArrayOfBytes& AValidKeys)
{
    JoinFinishedReapers(false);
    bool retired = false;
    if (FListener) {
        if (APort == FDefaultPort && core::TAuthKeyUtils::CompareKeyLists(AValidKeys, FAuthManager->ValidKeys()))
            return true;
        StopServer();
        retired = true;
    }
    const QString certificate = QDir(core::ProgramFolder()).filePath(QStringLiteral("certificate.pem"));
    if (!QFileInfo::exists(certificate)) {
        ShowRemoteServerError(QStringLiteral("certificate.pem file not found. Remote server will not start!"));
        return false;
    }
    PrepareCertificate();
    WarnOfAReadableCertificateKey(certificate);
    FAuthManager->Initialize(AValidKeys);
    FDefaultPort = APort;

    auto listener = std::make_shared<TListener>();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || !SetUpRemoteServerTls(*context, QFile::encodeName(certificate))) {
        SSL_CTX_free(context);
        core::LogError(RemoteServerLogData("StartServer"), QStringLiteral("certificate.pem not accepted"));
        ShowRemoteServerError(QStringLiteral("certificate.pem cannot be loaded. Remote server will not start!"));
        return false;
    }
    listener->Server = std::make_unique<TRemoteHttpServer>(context, FConnectionLimits);
    TRemoteHttpServer& server = *listener->Server;
    server.set_payload_max_length(RemoteRequestMaxBodySize);
    TListener* raw = listener.get();
    const auto serve = [this, raw](const httplib::Request& ARequest, const std::string& ABody,
                                   httplib::Response& AResponse) {
        int status = 500;
        QByteArray reply;
        ServeRequest(*raw, QString::fromStdString(ARequest.remote_addr), ABody, status, reply);
        AResponse.status = status;
        if (status == 200)
            AResponse.set_content(reply.constData(), static_cast<std::size_t>(reply.size()), "application/xml");
    };
    // The body is read here whatever its content type says (a form, as curl sends by default,
    // would otherwise meet the library's far smaller form limit); multipart bodies are no request.
    server.Post(".*", [serve](const httplib::Request& ARequest, httplib::Response& AResponse,
                              const httplib::ContentReader& AReader) {
        if (ARequest.is_multipart_form_data()) {
            AResponse.status = 500;
            return;
        }
        std::string body;
        const bool whole = AReader([&body](const char* AData, std::size_t ALength) {
            if (body.size() + ALength > RemoteRequestMaxBodySize)
                return false;
            body.append(AData, ALength);
            return true;
        });
        if (!whole) {
            AResponse.status = 413;
            return;
        }
        serve(ARequest, body, AResponse);
    });
    server.Get(".*", [serve](const httplib::Request& ARequest, httplib::Response& AResponse) {
        serve(ARequest, ARequest.body, AResponse); // also HEAD
    });

    const std::string host = FBindAddress.toStdString();
    int port = server.Bind(host, APort);
    // The server stopped just now gives its port up as soon as its listening thread sees the stop.
    for (int tries = 0; port <= 0 && retired && APort != 0 && errno == EADDRINUSE && tries < 200; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        port = server.Bind(host, APort);
    }
    if (port <= 0) {
        core::LogError(RemoteServerLogData("StartServer"),
                       QStringLiteral("Port %1 cannot be opened (it may be in use)").arg(APort));
        ShowRemoteServerError(QStringLiteral("Remote server cannot listen on port %1. Remote server will not start!")
                                  .arg(APort));
        return false;
    }
    listener->Port = static_cast<std::uint16_t>(port);
    listener->Thread = std::thread([raw]() { raw->Server->Listen(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.Listening() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FListener = std::move(listener);
    return true;
}

void TRemoteServer::StopServer()
{
    RetireListener();
}

void TRemoteServer::RetireListener()
{
    if (!FListener)
        return;
    {
        const std::lock_guard lock(FHandOverLock);
        FListener->Cancelled = true;
        for (const std::shared_ptr<THandOverState>& handOver : FHandOvers) {
            const std::lock_guard handOverLock(handOver->Lock);
            if (!handOver->Running) {
                handOver->Cancelled = true;
                handOver->Changed.notify_all();
            }
        }
    }
    FListener->Server->Stop();
    // The join waits for the connection threads, one of which may wait for the main thread (a
    // request whose execution is running right now and stops the server): it runs elsewhere.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<TListener> listener = std::move(FListener);
    FReapers.push_back(TReaper{std::thread([listener = std::move(listener), done]() mutable {
                                   if (listener->Thread.joinable())
                                       listener->Thread.join();
                                   listener.reset();
                                   done->store(true);
                               }),
                               done});
}

void TRemoteServer::JoinFinishedReapers(bool AAll)
{
    std::erase_if(FReapers, [AAll](TReaper& AReaper) {
        if (!AAll && !AReaper.Done->load())
            return false;
        AReaper.Thread.join();
        return true;
    });
}

void TRemoteServer::WarnOfAReadableCertificateKey(const QString& ACertificate)
{
    // The file holds the server's private key.
    const QFileDevice::Permissions permissions = QFileInfo(ACertificate).permissions();
    if ((permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther)) != 0)
        core::LogWarn(RemoteServerLogData("StartServer"),
                      QStringLiteral("certificate.pem holds the server's private key and can be read by other users; "
                                     "make it readable by its owner only (chmod 600 certificate.pem)"));
}

void TRemoteServer::PrepareCertificate()
{
    const QString tool = QDir(core::ProgramFolder()).filePath(QStringLiteral("Sealwright.exe"));
    if (!QFileInfo::exists(tool)) {
        core::LogError(RemoteServerLogData("PrepareCertificate"), QStringLiteral("Sealwright missing"));
        return;
    }
    QProcess process;
    process.setProgram(tool);
    process.setWorkingDirectory(core::ProgramFolder());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(FCertificateToolTimeoutMs))
        return; // a tool that cannot be started is not logged
    int exitCode = CertificateToolStillActive;
    if (process.waitForFinished(FCertificateToolTimeoutMs)) {
        exitCode = process.exitCode();
    } else {
        process.kill();
        process.waitForFinished(1000);
    }
    if (exitCode != 0)
        core::LogError(RemoteServerLogData("ShellExecuteAndWait"), QStringLiteral("Error=%1").arg(exitCode));
}

void TRemoteServer::ServeRequest(TListener& AListener, const QString& APeerAddress, const std::string& ABody, int& AStatus,
                                 QByteArray& AReply)
{
    AStatus = 500;
    try {
        // The body is read where it lies: it outlives every parse below.
        const QByteArray body = QByteArray::fromRawData(ABody.data(), static_cast<qsizetype>(ABody.size()));
        // The waits for a rescan in progress hold no lock, so that the requests of other clients
        // (HELLO, the program status) are answered meanwhile; a request that waited is read again.
        bool waited = false;
        std::unique_lock guard(FGuard);
        for (;;) {
            FServerResponse->SetPeerAddress(APeerAddress);
            if (!FServerResponse->ParseRequestInfo(body))
                return;
            if (waited || !FServerResponse->WaitsForRescanBefore())
                break;
            guard.unlock();
            FServerResponse->WaitForRescan();
            waited = true;
            guard.lock();
        }
        QByteArray response;
        if (!FServerResponse->GetResponse(
                response,
                [this, &AListener](const std::function<void()>& AWork) {
                    return FServerResponse->ExecutesOnAnyThread() ? ExecuteHere(AListener, AWork)
                                                                   : HandOverToMainThread(AListener, AWork);
                },
                false))
            return;
        const bool waitAfter = FServerResponse->WaitsForRescanAfter();
        guard.unlock();
        if (waitAfter)
            FServerResponse->WaitForRescan();
        AReply = std::move(response);
        AStatus = 200;
    } catch (const std::exception& error) {
        core::LogError(RemoteServerLogData("ServerCommandGet"), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        core::LogError(RemoteServerLogData("ServerCommandGet"), QStringLiteral("Unknown error"));
    }
}

bool TRemoteServer::ExecuteHere(TListener& AListener, const std::function<void()>& AWork)
{
    if (core::InstalledMainThreadDispatcher() == nullptr)
        return false;
    {
        const std::lock_guard lock(FHandOverLock);
        if (AListener.Cancelled)
            return false;
    }
    AWork();
    return true;
}

bool TRemoteServer::HandOverToMainThread(TListener& AListener, const std::function<void()>& AWork)
{
    core::IMainThreadDispatcher* dispatcher = core::InstalledMainThreadDispatcher();
    if (dispatcher == nullptr)
        return false;
    auto state = std::make_shared<THandOverState>();
    {
        const std::lock_guard lock(FHandOverLock);
        if (AListener.Cancelled)
            return false;
        FHandOvers.push_back(state);
    }
    // The message touches the work only when it has not been cancelled; once cancelled, the
    // connection thread (and AWork with it) may be gone, and so may the server.
    const std::function<void()>* work = &AWork;
    dispatcher->Post([state, work]() {
        {
            const std::lock_guard lock(state->Lock);
            if (state->Cancelled)
                return;
            state->Running = true;
        }
        try {
            (*work)();
        } catch (...) {
            state->Error = std::current_exception();
        }
        const std::lock_guard lock(state->Lock);
        state->Finished = true;
        state->Changed.notify_all();
    });
    bool finished = false;
    {
        std::unique_lock lock(state->Lock);
        state->Changed.wait(lock, [&]() { return state->Finished || state->Cancelled; });
        finished = state->Finished;
    }
    {
        const std::lock_guard lock(FHandOverLock);
        std::erase(FHandOvers, state);
    }
    if (finished && state->Error)
        std::rethrow_exception(state->Error);
    return finished;
}

// --- the core links

void TRemoteServer::SetLastErrorMessage(const QString& AMessage)
{
    if (FServerResponse)
        FServerResponse->SetLastErrorMessage(AMessage);
}

void TRemoteServer::SetLastInformationMessage(const QString& AMessage)
{
    if (FServerResponse)
        FServerResponse->SetLastInformationMessage(AMessage);
}

void TRemoteServer::SetLastWarningMessage(const QString& AMessage)
{
    if (FServerResponse)
        FServerResponse->SetLastWarningMessage(AMessage);
}

void TRemoteServer::SetKVCalStatus(std::int32_t AStatus)
{
    if (FServerResponse)
        FServerResponse->SetKVCalStatus(AStatus);
}

void TRemoteServer::ShowNotificationWindow(const QString& AText, bool AEnabled)
{
    if (FServerResponse)
        FServerResponse->ShowNotificationWindow(AText, AEnabled);
}

void TRemoteServer::HideNotificationWindow()
{
    if (FServerResponse)
        FServerResponse->HideNotificationWindow();
}

void TRemoteServer::UpdateNotificationWindow(const QString& AText, bool AEnabled, std::int32_t APercent)
{
    if (FServerResponse)
        FServerResponse->UpdateNotificationWindow(AText, AEnabled, APercent);
}

TRemoteServer& GetRemoteServer()
{
    TRemoteServer* server = GRegisteredRemoteServer.load();
    if (server == nullptr)
        throw core::EAssertionFailed(QStringLiteral("RemoteServer object is not assigned."));
    return *server;
}

void SetRemoteServer(TRemoteServer* AServer)
{
    GRegisteredRemoteServer.store(AServer);
    core::SetRemoteServer(AServer);
    core::SetRemoteServerStatus(AServer);
}

} // namespace velmora::app
