// SCP transfers of the libssh SSH library: one file down, one file up, a folder's content up.
// Cancel and progress are looked at between chunks of 64 KiB. libssh 0.10 marks its SCP calls
// deprecated (in favour of SFTP, which the devices do not all serve); this file is where they live,
// and their warning is silenced here only.
#include "platform/ssh/LibSshSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>

#include <algorithm>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace velmora::platform::ssh::libssh_detail {

namespace {

constexpr std::size_t ScpChunkSize = 64 * 1024;

// Closes and frees the SCP handle on every way out.
class TScpHandle {
public:
    TScpHandle(ssh_session ASession, int AMode, const QByteArray& ALocation)
        : FScp(ssh_scp_new(ASession, AMode, ALocation.constData()))
    {
    }
    ~TScpHandle()
    {
        if (FScp) {
            ssh_scp_close(FScp);
            ssh_scp_free(FScp);
        }
    }
    TScpHandle(const TScpHandle&) = delete;
    TScpHandle& operator=(const TScpHandle&) = delete;
    ssh_scp get() const { return FScp; }

private:
    ssh_scp FScp;
};

bool ScpCancelled(const TSshCancelFlag* ACancel)
{
    return ACancel && ACancel->load();
}

// Sends one local file into the SCP sink's current folder under ARemoteName.
bool ScpPushFile(ssh_scp AScp, const QString& ALocalPath, const QByteArray& ARemoteName,
                 const TSshCancelFlag* ACancel, const TSshProgress& AProgress)
{
    QFile file(ALocalPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::int64_t size = file.size();
    if (ssh_scp_push_file64(AScp, ARemoteName.constData(), static_cast<std::uint64_t>(size), 0644) != SSH_OK)
        return false;
    std::vector<char> chunk(ScpChunkSize);
    std::int64_t sent = 0;
    while (sent < size) {
        if (ScpCancelled(ACancel))
            return false;
        const qint64 count = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (count <= 0)
            return false;
        if (ssh_scp_write(AScp, chunk.data(), static_cast<std::size_t>(count)) != SSH_OK)
            return false;
        sent += count;
        if (AProgress)
            AProgress(sent, size);
    }
    return true;
}

bool ScpPushFolderContent(ssh_scp AScp, const QDir& AFolder)
{
    const QFileInfoList entries =
        AFolder.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QByteArray name = entry.fileName().toLocal8Bit();
        if (entry.isDir()) {
            if (ssh_scp_push_directory(AScp, name.constData(), 0755) != SSH_OK)
                return false;
            if (!ScpPushFolderContent(AScp, QDir(entry.absoluteFilePath())))
                return false;
            if (ssh_scp_leave_directory(AScp) != SSH_OK)
                return false;
        } else if (!ScpPushFile(AScp, entry.absoluteFilePath(), name, nullptr, {})) {
            return false;
        }
    }
    return true;
}

} // namespace

std::int32_t DownloadFile(ssh_session ASession, const QByteArray& ARemotePath, const QByteArray& ALocalPath,
                          std::int64_t& ATransferred, const TSshCancelFlag* ACancel, const TSshProgress& AProgress)
{
    ATransferred = 0;
    TScpHandle scp(ASession, SSH_SCP_READ, ARemotePath);
    if (!scp.get() || ssh_scp_init(scp.get()) != SSH_OK)
        return -1;
    if (ssh_scp_pull_request(scp.get()) != SSH_SCP_REQUEST_NEWFILE)
        return -2;
    const auto size = static_cast<std::int64_t>(ssh_scp_request_get_size64(scp.get()));
    QFile file(QString::fromUtf8(ALocalPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ssh_scp_deny_request(scp.get(), "local file cannot be written");
        return -3;
    }
    if (ssh_scp_accept_request(scp.get()) != SSH_OK)
        return -4;
    std::vector<char> chunk(ScpChunkSize);
    bool complete = true;
    while (ATransferred < size) {
        if (ScpCancelled(ACancel)) {
            complete = false;
            break;
        }
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()),
                                                                            size - ATransferred));
        const int count = ssh_scp_read(scp.get(), chunk.data(), wanted);
        if (count <= 0 || file.write(chunk.data(), count) != count) {
            complete = false;
            break;
        }
        ATransferred += count;
        if (AProgress)
            AProgress(ATransferred, size);
    }
    file.close();
    if (!complete) {
        file.remove();
        return -5;
    }
    // The sender's end-of-file acknowledgement.
    if (ssh_scp_pull_request(scp.get()) == SSH_ERROR)
        return -6;
    return 0;
}

std::int32_t UploadFile(ssh_session ASession, const QByteArray& ARemotePath, const QByteArray& ALocalPath,
                        const TSshCancelFlag* ACancel, const TSshProgress& AProgress)
{
    const QString localPath = QString::fromUtf8(ALocalPath);
    if (!QFileInfo(localPath).isFile())
        return -1;
    // The sink writes to the remote path itself when it is no folder, so the name sent is only a
    // formality; the remote path's last segment keeps it meaningful.
    QByteArray name = ARemotePath.mid(ARemotePath.lastIndexOf('/') + 1);
    if (name.isEmpty())
        name = QFileInfo(localPath).fileName().toUtf8();
    TScpHandle scp(ASession, SSH_SCP_WRITE, ARemotePath);
    if (!scp.get() || ssh_scp_init(scp.get()) != SSH_OK)
        return -2;
    if (!ScpPushFile(scp.get(), localPath, name, ACancel, AProgress))
        return -3;
    return 0;
}

std::int32_t UploadDirectory(ssh_session ASession, const QByteArray& ARemoteDirectory,
                             const QByteArray& ALocalDirectory)
{
    const QDir local(QString::fromLocal8Bit(ALocalDirectory));
    if (!local.exists())
        return -1;
    int status = -1;
    if (!RunRemoteCommand(ASession, "mkdir -p -- " + ShellQuote(ARemoteDirectory), 20000, status) || status != 0)
        return -2;
    TScpHandle scp(ASession, SSH_SCP_WRITE | SSH_SCP_RECURSIVE, ARemoteDirectory);
    if (!scp.get() || ssh_scp_init(scp.get()) != SSH_OK)
        return -3;
    if (!ScpPushFolderContent(scp.get(), local))
        return -4;
    return 0;
}

} // namespace velmora::platform::ssh::libssh_detail

#pragma GCC diagnostic pop
