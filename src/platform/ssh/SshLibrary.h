// The SSH library of the network-device layer: the table of functions the binding calls, as one
// interface, and the one implementation of this machine on libssh. A session goes only where the
// station table of the network seam maps the device address (a loopback host and port); every other
// address is refused before anything is sent.
// Threads: not thread-safe. The binding above calls every function under its process-wide lock.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace velmora::platform::ssh {

// One open session; owned by the library, released by ssh_disconnection.
struct TSshSession;

// Bytes moved so far and the size of the whole file (or of the file being moved).
using TSshProgress = std::function<void(std::int64_t ATransferred, std::int64_t ATotal)>;
// Set by any thread to stop a transfer between two chunks; read without a lock.
using TSshCancelFlag = std::atomic<bool>;

// Results of ssh_verify_knownhost.
enum TSshKnownHost : std::int32_t {
    khKnown = 0,     // the key on file for the host
    khTrusted = 1,   // no key on file: this first key is now on file
    khChanged = -1,  // another key is on file for the host
    khError = -2,    // the key could not be read or the file not written
};

// The SHA-256 fingerprints ("SHA256:" and the unpadded base64 of the key blob's digest, as
// OpenSSH prints them) of the key a host offered and of the keys on file for it.
struct TSshHostKeyFingerprints {
    QByteArray Offered;
    QList<QByteArray> OnFile;
};

class TSshLibrary {
public:
    virtual ~TSshLibrary();

    // Major and minor version and a flag for the asked-for interface level (the binding passes 2).
    virtual std::int32_t ssh_getversion(std::int32_t& AMajor, std::int32_t& AMinor, std::int32_t ALevel,
                                        std::uint8_t& AFlag) = 0;
    // AHost "user@address": connects and exchanges keys with the device at the address (where the
    // station serves it), logging in later as user. ATimeoutS bounds every blocking step. nullptr
    // when the address is not a station device or nothing answers.
    virtual TSshSession* ssh_connection(const QByteArray& AHost, std::int32_t APort, std::int32_t ATimeoutS) = 0;
    // Checks the session's host key against AKnownHostsFile (OpenSSH known-hosts lines keyed by the
    // device address), trusting and recording the first key of a host. AFingerprints, when given,
    // receives the fingerprints of the offered key and of the keys on file for the host.
    virtual std::int32_t ssh_verify_knownhost(TSshSession* ASession, const QString& AKnownHostsFile,
                                              TSshHostKeyFingerprints* AFingerprints = nullptr) = 0;
    // Password authentication; 0 = authenticated, otherwise the library's result.
    virtual std::int32_t ssh_authenticate_user(TSshSession* ASession, const QByteArray& APassword) = 0;
    // Keyboard-interactive authentication, answering every hidden prompt with APassword.
    virtual std::int32_t ssh_authenticate_user_password(TSshSession* ASession, const QByteArray& APassword) = 0;
    virtual void ssh_disconnection(TSshSession* ASession) = 0;
    // `rm -rf` of the path (a file or a folder); >= 0 = removed.
    virtual std::int32_t ssh_remove_directory(TSshSession* ASession, const QByteArray& APath) = 0;
    // >= 0 when the path is a file / a folder.
    virtual std::int32_t ssh_file_exists(TSshSession* ASession, const QByteArray& APath) = 0;
    virtual std::int32_t ssh_directory_exists(TSshSession* ASession, const QByteArray& APath) = 0;
    // 1 while the session is alive (the peer still answers), else 0.
    virtual std::int32_t is_ssh_connected(TSshSession* ASession) = 0;
    // SCP transfers, paths in UTF-8. ATransferred is set to the bytes moved. Cancel and progress
    // are looked at between chunks; either may be null/empty.
    virtual std::int32_t scp_download_file(TSshSession* ASession, const QByteArray& ARemotePath,
                                           const QByteArray& ALocalPath, std::int64_t& ATransferred,
                                           const TSshCancelFlag* ACancel, const TSshProgress& AProgress) = 0;
    virtual std::int32_t scp_upload_file(TSshSession* ASession, const QByteArray& ARemotePath,
                                         const QByteArray& ALocalPath, const TSshCancelFlag* ACancel,
                                         const TSshProgress& AProgress) = 0;
    // `mkdir -p` of the path.
    virtual std::int32_t scp_create_directory(TSshSession* ASession, const QByteArray& APath) = 0;
    // The local folder's content (files and sub-folders) into the remote folder, which is created.
    virtual std::int32_t scp_upload_directory(TSshSession* ASession, const QByteArray& ARemoteDirectory,
                                              const QByteArray& ALocalDirectory) = 0;
    virtual QByteArray ssh_get_error_msg(TSshSession* ASession) = 0;
    // Runs ACommand and keeps at most ABufferSize - 1 bytes of its standard output, NUL-terminated,
    // in ABuffer; the result is the byte count kept, or negative when the command could not be run
    // or did not end within ATimeoutMs (one deadline for the whole command).
    virtual std::int32_t ssh_send_command_with_read_timeout(TSshSession* ASession, const QByteArray& ACommand,
                                                            char* ABuffer, std::int32_t ABufferSize,
                                                            std::int32_t ATimeoutMs) = 0;
};

// The library of this process for AFileName (the name the program loads; this machine has one
// implementation whatever the name), or nullptr while the test switch below is set.
TSshLibrary* OpenSshLibrary(const QString& AFileName);

// Test switch: while set, OpenSshLibrary finds no library, as on a machine without one.
void SetSshLibraryUnavailable(bool AUnavailable);

// `'text'` for a POSIX shell command line: every ' becomes '\''.
QByteArray ShellQuote(const QByteArray& AText);

} // namespace velmora::platform::ssh
