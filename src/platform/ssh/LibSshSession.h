// What the libssh implementation of the SSH library keeps per session, shared by its command
// part (LibSsh.cpp) and its SCP part (LibSshScp.cpp). Private to platform/ssh.
#pragma once

#include "platform/ssh/SshLibrary.h"

#include <libssh/libssh.h>

#include <QByteArray>
#include <QString>

namespace velmora::platform::ssh {

struct TSshSession {
    ssh_session Session = nullptr;
    // The address the program knows the device by: the key of its known-hosts lines.
    QString DeviceAddress;
};

namespace libssh_detail {

// Runs ACommand; AExitStatus the command's exit status (-1 when none came). AOutput, when given,
// receives at most AOutputLimit bytes of standard output. False when the channel failed or the
// command did not end within ATimeoutMs.
bool RunRemoteCommand(ssh_session ASession, const QByteArray& ACommand, std::int32_t ATimeoutMs,
                      int& AExitStatus, QByteArray* AOutput = nullptr, std::int32_t AOutputLimit = 0);

std::int32_t DownloadFile(ssh_session ASession, const QByteArray& ARemotePath, const QByteArray& ALocalPath,
                          std::int64_t& ATransferred, const TSshCancelFlag* ACancel, const TSshProgress& AProgress);
std::int32_t UploadFile(ssh_session ASession, const QByteArray& ARemotePath, const QByteArray& ALocalPath,
                        const TSshCancelFlag* ACancel, const TSshProgress& AProgress);
std::int32_t UploadDirectory(ssh_session ASession, const QByteArray& ARemoteDirectory,
                             const QByteArray& ALocalDirectory);

} // namespace libssh_detail
} // namespace velmora::platform::ssh
