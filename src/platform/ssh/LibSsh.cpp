// The SSH library on libssh 0.10: sessions to the station's loopback endpoints, the host-key check
// against the program's known-hosts file, password and keyboard-interactive log-in, commands on
// exec channels, and the file tests, removal and folder creation as shell commands with quoted
// paths. The SCP transfers are in LibSshScp.cpp.
#include "platform/ssh/SshLibrary.h"

#include "platform/network/NetworkDeviceProbe.h"
#include "platform/ssh/LibSshSession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <libssh/libssh.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

namespace velmora::platform::ssh {

Q_LOGGING_CATEGORY(lcLibSsh, "velmora.platform.ssh", QtWarningMsg)

TSshLibrary::~TSshLibrary() = default;

QByteArray ShellQuote(const QByteArray& AText)
{
    QByteArray quoted = AText;
    quoted.replace('\'', QByteArrayLiteral("'\\''"));
    return '\'' + quoted + '\'';
}

namespace libssh_detail {

bool RunRemoteCommand(ssh_session ASession, const QByteArray& ACommand, std::int32_t ATimeoutMs,
                      int& AExitStatus, QByteArray* AOutput, std::int32_t AOutputLimit)
{
    AExitStatus = -1;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(ATimeoutMs);
    ssh_channel channel = ssh_channel_new(ASession);
    if (!channel)
        return false;
    bool ended = false;
    if (ssh_channel_open_session(channel) == SSH_OK) {
        if (ssh_channel_request_exec(channel, ACommand.constData()) == SSH_OK) {
            char chunk[16384];
            bool failed = false;
            while (!failed) {
                const auto remaining = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
                if (remaining <= 0)
                    break;
                const int count = ssh_channel_read_timeout(channel, chunk, sizeof chunk, 0, static_cast<int>(remaining));
                if (count < 0) {
                    failed = true;
                    break;
                }
                if (count > 0 && AOutput && AOutput->size() < AOutputLimit)
                    AOutput->append(chunk, std::min<qsizetype>(count, AOutputLimit - AOutput->size()));
                // Standard error is read and dropped, so that a chatty command never fills the
                // channel's window and stalls.
                while (ssh_channel_read_nonblocking(channel, chunk, sizeof chunk, 1) > 0) {
                }
                if (count == 0 && (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel))) {
                    ended = true;
                    break;
                }
            }
            if (ended)
                AExitStatus = ssh_channel_get_exit_status(channel);
        }
        if (ssh_channel_is_open(channel)) {
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
        }
    }
    ssh_channel_free(channel);
    return ended;
}

} // namespace libssh_detail

namespace {

// The key of a host in the known-hosts file: the device address without IPv6 brackets.
QByteArray LibSshKnownHostName(const QString& ADeviceAddress)
{
    QString name = ADeviceAddress;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    return name.toUtf8();
}

std::int32_t LibSshRunTest(TSshSession* ASession, const QByteArray& ACommand)
{
    if (!ASession || !ASession->Session)
        return -1;
    int status = -1;
    if (!libssh_detail::RunRemoteCommand(ASession->Session, ACommand, 20000, status))
        return -2;
    return status == 0 ? 0 : -1;
}

class TLibSshLibrary final : public TSshLibrary {
public:
    TLibSshLibrary() { ssh_init(); }

    std::int32_t ssh_getversion(std::int32_t& AMajor, std::int32_t& AMinor, std::int32_t,
                                std::uint8_t& AFlag) override
    {
        AMajor = 1;
        AMinor = 0;
        AFlag = 1;
        return 0;
    }

    TSshSession* ssh_connection(const QByteArray& AHost, std::int32_t, std::int32_t ATimeoutS) override
    {
        const qsizetype at = AHost.lastIndexOf('@');
        QByteArray user = at >= 0 ? AHost.left(at) : QByteArray();
        QString address = QString::fromLocal8Bit(at >= 0 ? AHost.mid(at + 1) : AHost);
        auto& station = network::StationNetworkDeviceProbe();
        auto endpoint = station.FindSimulatedDevice(address);
        if (!endpoint && address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
            endpoint = station.FindSimulatedDevice(address.mid(1, address.size() - 2));
        if (!endpoint || !network::IsLoopbackAddress(endpoint->Host)) {
            // Nothing leaves the machine: an address the station does not serve is not dialled.
            qCDebug(lcLibSsh) << "no station device at" << address << "- nothing sent";
            return nullptr;
        }
        if (!endpoint->LoginName.isEmpty())
            user = endpoint->LoginName.toUtf8();

        ssh_session session = ssh_new();
        if (!session)
            return nullptr;
        const QByteArray host = endpoint->Host.toString().toUtf8();
        const unsigned int port = endpoint->SshPort;
        const long timeout = ATimeoutS;
        const int no = 0;
        // The user's own configuration and agent play no part in a device session.
        ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
        const int yes = 1;
        ssh_options_set(session, SSH_OPTIONS_NODELAY, &yes);
        if (!user.isEmpty())
            ssh_options_set(session, SSH_OPTIONS_USER, user.constData());
        if (ssh_connect(session) != SSH_OK) {
            qCDebug(lcLibSsh) << "connect to" << host << port << "failed:" << ssh_get_error(session);
            ssh_free(session);
            return nullptr;
        }
        auto* result = new TSshSession;
        result->Session = session;
        result->DeviceAddress = address;
        return result;
    }

    std::int32_t ssh_verify_knownhost(TSshSession* ASession, const QString& AKnownHostsFile,
                                      TSshHostKeyFingerprints* AFingerprints = nullptr) override
    {
        // OpenSSH's form: the SHA-256 digest of the key blob, base64 without its padding.
        const auto fingerprint = [](const QByteArray& ABase64Blob) {
            QByteArray digest = QCryptographicHash::hash(QByteArray::fromBase64(ABase64Blob), QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::OmitTrailingEquals);
            return QByteArray("SHA256:") + digest;
        };
        if (!ASession || !ASession->Session || AKnownHostsFile.isEmpty())
            return khError;
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(ASession->Session, &key) != SSH_OK || !key)
            return khError;
        char* base64 = nullptr;
        const int exported = ssh_pki_export_pubkey_base64(key, &base64);
        const char* typeName = ssh_key_type_to_char(ssh_key_type(key));
        const QByteArray type = typeName ? QByteArray(typeName) : QByteArray();
        const QByteArray blob = exported == SSH_OK && base64 ? QByteArray(base64) : QByteArray();
        ssh_string_free_char(base64);
        ssh_key_free(key);
        if (blob.isEmpty() || type.isEmpty())
            return khError;
        if (AFingerprints != nullptr)
            AFingerprints->Offered = fingerprint(blob);

        const QByteArray host = LibSshKnownHostName(ASession->DeviceAddress);
        QFile file(AKnownHostsFile);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                return khError;
            bool onFile = false;
            while (!file.atEnd()) {
                const QList<QByteArray> fields = file.readLine().simplified().split(' ');
                if (fields.size() < 3 || fields[0].startsWith('#') || !fields[0].split(',').contains(host))
                    continue;
                if (fields[1] == type && fields[2] == blob)
                    return khKnown;
                onFile = true;
                if (AFingerprints != nullptr)
                    AFingerprints->OnFile.append(fingerprint(fields[2]));
            }
            if (onFile)
                return khChanged;
            file.close();
        }
        // The first key of a host is trusted and kept.
        QDir().mkpath(QFileInfo(AKnownHostsFile).absolutePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return khError;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray line = host + ' ' + type + ' ' + blob + '\n';
        if (file.write(line) != line.size())
            return khError;
        return khTrusted;
    }

    std::int32_t ssh_authenticate_user(TSshSession* ASession, const QByteArray& APassword) override
    {
        if (!ASession || !ASession->Session)
            return SSH_AUTH_ERROR;
        return ssh_userauth_password(ASession->Session, nullptr, APassword.constData());
    }

    std::int32_t ssh_authenticate_user_password(TSshSession* ASession, const QByteArray& APassword) override
    {
        if (!ASession || !ASession->Session)
            return SSH_AUTH_ERROR;
        int result = ssh_userauth_kbdint(ASession->Session, nullptr, nullptr);
        // A server asks a few rounds at most; each hidden prompt is the password.
        for (int round = 0; result == SSH_AUTH_INFO && round < 8; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(ASession->Session);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                ssh_userauth_kbdint_getprompt(ASession->Session, static_cast<unsigned int>(i), &echo);
                ssh_userauth_kbdint_setanswer(ASession->Session, static_cast<unsigned int>(i),
                                              echo ? "" : APassword.constData());
            }
            result = ssh_userauth_kbdint(ASession->Session, nullptr, nullptr);
        }
        return result;
    }

    void ssh_disconnection(TSshSession* ASession) override
    {
        if (!ASession)
            return;
        if (ASession->Session) {
            ssh_disconnect(ASession->Session);
            ssh_free(ASession->Session);
        }
        delete ASession;
    }

    std::int32_t ssh_remove_directory(TSshSession* ASession, const QByteArray& APath) override
    {
        return LibSshRunTest(ASession, "rm -rf -- " + ShellQuote(APath));
    }

    std::int32_t ssh_file_exists(TSshSession* ASession, const QByteArray& APath) override
    {
        return LibSshRunTest(ASession, "test -f " + ShellQuote(APath));
    }

    std::int32_t ssh_directory_exists(TSshSession* ASession, const QByteArray& APath) override
    {
        return LibSshRunTest(ASession, "test -d " + ShellQuote(APath));
    }

    std::int32_t is_ssh_connected(TSshSession* ASession) override
    {
        if (!ASession || !ASession->Session || !ssh_is_connected(ASession->Session))
            return 0;
        // An ignore message goes out, and a peer that has closed its side shows as end of stream
        // on the socket: a session the device dropped reads as not connected at once.
        if (ssh_send_ignore(ASession->Session, "") != SSH_OK)
            return 0;
        const socket_t socket = ssh_get_fd(ASession->Session);
        if (socket < 0)
            return 0;
        char byte = 0;
        const ssize_t peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0)
            return 0;
        if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return 0;
        return ssh_is_connected(ASession->Session) ? 1 : 0;
    }

    std::int32_t scp_download_file(TSshSession* ASession, const QByteArray& ARemotePath, const QByteArray& ALocalPath,
                                   std::int64_t& ATransferred, const TSshCancelFlag* ACancel,
                                   const TSshProgress& AProgress) override
    {
        ATransferred = 0;
        if (!ASession || !ASession->Session)
            return -1;
        return libssh_detail::DownloadFile(ASession->Session, ARemotePath, ALocalPath, ATransferred, ACancel, AProgress);
    }

    std::int32_t scp_upload_file(TSshSession* ASession, const QByteArray& ARemotePath, const QByteArray& ALocalPath,
                                 const TSshCancelFlag* ACancel, const TSshProgress& AProgress) override
    {
        if (!ASession || !ASession->Session)
            return -1;
        return libssh_detail::UploadFile(ASession->Session, ARemotePath, ALocalPath, ACancel, AProgress);
    }

    std::int32_t scp_create_directory(TSshSession* ASession, const QByteArray& APath) override
    {
        return LibSshRunTest(ASession, "mkdir -p -- " + ShellQuote(APath));
    }

    std::int32_t scp_upload_directory(TSshSession* ASession, const QByteArray& ARemoteDirectory,
                                      const QByteArray& ALocalDirectory) override
    {
        if (!ASession || !ASession->Session)
            return -1;
        return libssh_detail::UploadDirectory(ASession->Session, ARemoteDirectory, ALocalDirectory);
    }

    QByteArray ssh_get_error_msg(TSshSession* ASession) override
    {
        if (!ASession || !ASession->Session)
            return {};
        return QByteArray(ssh_get_error(ASession->Session));
    }

    std::int32_t ssh_send_command_with_read_timeout(TSshSession* ASession, const QByteArray& ACommand, char* ABuffer,
                                                    std::int32_t ABufferSize, std::int32_t ATimeoutMs) override
    {
        if (!ASession || !ASession->Session || !ABuffer || ABufferSize <= 0)
            return -1;
        QByteArray output;
        int status = -1;
        if (!libssh_detail::RunRemoteCommand(ASession->Session, ACommand, ATimeoutMs, status, &output, ABufferSize - 1))
            return -1;
        std::copy(output.cbegin(), output.cend(), ABuffer);
        ABuffer[output.size()] = '\0';
        return static_cast<std::int32_t>(output.size());
    }
};

std::atomic<bool> GLibSshUnavailable{false};

} // namespace

TSshLibrary* OpenSshLibrary(const QString&)
{
    if (GLibSshUnavailable.load())
        return nullptr;
    static TLibSshLibrary library;
    return &library;
}

void SetSshLibraryUnavailable(bool AUnavailable)
{
    GLibSshUnavailable.store(AUnavailable);
}

} // namespace velmora::platform::ssh
