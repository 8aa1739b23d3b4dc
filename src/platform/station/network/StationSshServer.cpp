/*
 * Offers the device over SSH on a loopback port through libssh: one thread accepts connections,
 * and each connection gets its own thread in Serve. There the libssh callbacks only note what the
 * client sent in a channel record, and after each poll ServeChannel moves the channels on. Command
 * lines go to the device's Run, while "scp" is spoken here against the device's files. FLock
 * guards the list of session threads and the set of their sockets. Stop ends the listener first,
 * then cuts the sessions and joins them.
 */
#include "platform/station/network/StationSshServer.h"

#include "platform/station/network/StationNetworkDevice.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace velmora::platform::station::network {

Q_LOGGING_CATEGORY(lcStationSsh, "velmora.platform.station.ssh", QtWarningMsg)

namespace {

// Steady time, so that setting the host's clock neither hastens nor holds back a delayed answer.
std::int64_t StationSshNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Answers null for a text that is not a readable private key. A key that comes back belongs to the
// caller, who frees it or hands it to the bind.
ssh_key StationSshImportKey(const QByteArray& AKey)
{
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(AKey.constData(), nullptr, nullptr, nullptr, &key) != SSH_OK)
        return nullptr;
    return key;
}

// Makes an Ed25519 key and returns it as text, the form FHostKey keeps, so that a new key and a
// given one take the same way through StationSshImportKey. Empty on failure.
QByteArray StationSshNewKey()
{
    ssh_key key = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK || !key)
        return {};
    char* text = nullptr;
    QByteArray result;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) == SSH_OK && text)
        result = QByteArray(text);
    ssh_string_free_char(text);
    ssh_key_free(key);
    return result;
}

// Equal texts, compared in a time that does not depend on where they differ.
bool StationSshSameSecret(const QByteArray& AGiven, const QByteArray& AExpected)
{
    // With no password set, no log-in succeeds. The check also keeps the modulo below from
    // dividing by zero.
    if (AExpected.isEmpty())
        return false;
    // A different length already decides the result, but the loop still runs over the whole given
    // text. The modulo keeps the index in range: 3 given bytes against 2 expected ones read places
    // 0, 1 and 0.
    unsigned char difference = AGiven.size() == AExpected.size() ? 0 : 1;
    for (qsizetype i = 0; i < AGiven.size(); ++i)
        difference |= static_cast<unsigned char>(AGiven.at(i) ^ AExpected.at(i % AExpected.size()));
    return difference == 0;
}

} // namespace

// One channel of a session: its command and what the client sent on it.
enum TStationChannelMode { cmWaiting, cmExec, cmScpSink, cmScpSource, cmDone };

// Held by pointer in the session, because libssh keeps the address of Callbacks and gets the
// record itself as user data; it must not move when the list of channels grows.
struct TStationChannel {
    ssh_channel Channel = nullptr;
    ssh_channel_callbacks_struct Callbacks{};
    QByteArray Command;
    // Tells an empty command from none so far, and makes the channel refuse a second one.
    bool HasCommand = false;
    TStationChannelMode Mode = cmWaiting;
    QByteArray Input;
    bool Eof = false;
    bool Closed = false;
    // exec
    TStationCommandResult Result;
    // The steady time at which the answer is due. The command itself has run by then.
    std::int64_t ReplyAtMs = 0;
    // SCP
    QString Path;
    bool Recursive = false;
    // For the source, the next thing to send: 0 the "C" line, 1 the data, 2 nothing more, just the
    // last confirmation. For the sink, 1 while a file's data or its closing zero byte is
    // outstanding, else 0.
    int Step = 0;
    // The open folders of a sink, innermost last. The first is the folder the client named; the
    // list is empty when the path names a file.
    QStringList Folders;
    QString Target;
    std::int64_t Remaining = 0;
    QByteArray Data;
    // Set once something could not be stored, so that the sink ends with status 1 even if later
    // files went well.
    bool Failed = false;
};

// Lives on the stack of Serve and is used by that one thread, so its fields need no lock.
struct TStationSshServer::TSession {
    TStationSshServer* Server = nullptr;
    ssh_session Session = nullptr;
    ssh_server_callbacks_struct Callbacks{};
    std::vector<std::unique_ptr<TStationChannel>> Channels;
    // Stays true once a log-in was accepted; a later refused attempt does not take it back.
    bool Authenticated = false;
    bool Drop = false;
};


// Takes the settings and opens nothing; the socket and the key come with Start. The device is held
// by reference and must outlive the server.
TStationSshServer::TStationSshServer(TStationNetworkDevice& ADevice, QByteArray APassword, QByteArray AHostKey)
    : FDevice(ADevice), FPassword(std::move(APassword)), FHostKey(std::move(AHostKey))
{
}

TStationSshServer::~TStationSshServer()
{
    Stop();
}

// Derives the public half from the stored private key as "type base64". Empty while there is no
// readable key, which is the case before Start if none was given.
QByteArray TStationSshServer::PublicKeyLine() const
{
    ssh_key key = StationSshImportKey(FHostKey);
    if (!key)
        return {};
    char* text = nullptr;
    QByteArray line;
    if (ssh_pki_export_pubkey_base64(key, &text) == SSH_OK && text)
        line = QByteArray(ssh_key_type_to_char(ssh_key_type(key))) + ' ' + QByteArray(text);
    ssh_string_free_char(text);
    ssh_key_free(key);
    return line;
}

bool TStationSshServer::Start()
{
    if (Running())
        return true;
    ssh_init();
    ssh_key key = FHostKey.isEmpty() ? nullptr : StationSshImportKey(FHostKey);
    // A missing or unreadable key is replaced by a new one, and FHostKey keeps the replacement so
    // that PublicKeyLine matches what clients see.
    if (!key) {
        FHostKey = StationSshNewKey();
        key = StationSshImportKey(FHostKey);
    }
    if (!key)
        return false;
    FBind = ssh_bind_new();
    const int no = 0;
    // Keeps libssh from reading the host's own SSH server configuration, which could change how
    // this server behaves.
    ssh_bind_options_set(FBind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no);
    // The bind owns the key from here on.
    if (ssh_bind_options_set(FBind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        // A refused key was not taken over by the bind, so it is freed here.
        ssh_key_free(key);
        ssh_bind_free(FBind);
        FBind = nullptr;
        return false;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then writes the chosen port back into
    // the address, from where it goes to FPort.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int pipes[2] = {-1, -1};
    // The steps run left to right and stop at the first failure. The pipe comes last, so the
    // failure branch has just the listener and the bind to release.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(pipes, O_CLOEXEC) != 0) {
        if (listener >= 0)
            ::close(listener);
        ssh_bind_free(FBind);
        FBind = nullptr;
        return false;
    }
    FListener = listener;
    FWakeRead = pipes[0];
    FWakeWrite = pipes[1];
    FPort = ntohs(address.sin_port);
    // The descriptors and this flag are set before the thread starts, because Listen reads them at
    // once and would leave its loop on a flag still set.
    FStopping = false;
    FListenThread = std::thread([this] { Listen(); });
    return true;
}

void TStationSshServer::Stop()
{
    if (!Running())
        return;
    // The flag goes up before the byte is written, so that the woken listener finds it. Without
    // the byte its poll could sleep for up to a second more.
    FStopping = true;
    const char wake = 1;
    (void)!::write(FWakeWrite, &wake, 1);
    if (FListenThread.joinable())
        FListenThread.join();
    // Comes after the listener has ended: from here on no new session can appear that would miss
    // the cut.
    DropSessions();
    std::vector<TSessionThread> threads;
    {
        std::lock_guard lock(FLock);
        // Swapped out under the lock and joined without it. A session takes FLock to remove its
        // socket before it ends, so joining while holding the lock would wait forever.
        threads.swap(FSessionThreads);
    }
    for (TSessionThread& thread : threads)
        if (thread.Thread.joinable())
            thread.Thread.join();
    ::close(FListener);
    ::close(FWakeRead);
    ::close(FWakeWrite);
    FListener = FWakeRead = FWakeWrite = -1;
    // Freed last, since session threads use the bind to accept their connection.
    ssh_bind_free(FBind);
    FBind = nullptr;
}

// Cuts the connections but closes no descriptor: that stays with the session's thread, which wakes
// from its poll, sees the end and cleans up. The server goes on listening.
void TStationSshServer::DropSessions()
{
    std::lock_guard lock(FLock);
    for (const int socket : FSessionSockets)
        ::shutdown(socket, SHUT_RDWR);
}

// Counts connections from their acceptance on, so one that has not logged in yet is included.
int TStationSshServer::SessionCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FSessionSockets.size());
}

void TStationSshServer::Listen()
{
    while (!FStopping) {
        pollfd fds[2] = {{FListener, POLLIN, 0}, {FWakeRead, POLLIN, 0}};
        // A timeout or an interrupted poll leads back to the loop's check of the stop flag.
        if (::poll(fds, 2, 1000) <= 0)
            continue;
        if (fds[1].revents != 0 || FStopping)
            break;
        const int socket = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // Every answer goes out at once, as a device's shell writes it (no wait for the
        // client's acknowledgement of the last small packet).
        const int noDelay = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        // A device that refuses: the connection ends before a word is said.
        if (FDevice.RefusesSessions()) {
            ::close(socket);
            continue;
        }
        std::lock_guard lock(FLock);
        // Collects finished threads whenever a new connection comes. Done is set after Serve has
        // returned, so the join is short, and the thread no longer needs the lock held here.
        std::erase_if(FSessionThreads, [](TSessionThread& AThread) {
            if (!AThread.Done->load())
                return false;
            AThread.Thread.join();
            return true;
        });
        // Entered before the thread starts, so that DropSessions can reach the session from its
        // first moment.
        FSessionSockets.insert(socket);
        // Shared between the thread and its list entry, because entries move when the list grows
        // or shrinks and the thread needs an address that stays.
        auto done = std::make_shared<std::atomic<bool>>(false);
        FSessionThreads.push_back({std::thread([this, socket, done] {
                                       Serve(socket);
                                       done->store(true);
                                   }),
                                   done});
    }
}

namespace {

// Sends in pieces of at most 32768 bytes: 100000 bytes go as three full pieces and one of 1696 if
// each is taken whole. A short write continues from where it stopped; a failed one gives up
// silently, and the session loop notices a lost connection.
void StationChannelWrite(ssh_channel AChannel, const QByteArray& AData, bool AStderr = false)
{
    qsizetype sent = 0;
    while (sent < AData.size()) {
        const auto count = static_cast<std::uint32_t>(std::min<qsizetype>(AData.size() - sent, 32768));
        const int written = AStderr ? ssh_channel_write_stderr(AChannel, AData.constData() + sent, count)
                                    : ssh_channel_write(AChannel, AData.constData() + sent, count);
        if (written <= 0)
            return;
        sent += written;
    }
}

// Ends a channel once; later calls do nothing. The exit status goes before the end of data and the
// close, since the client has to get it while the channel is open. The record itself stays until
// the client has closed its side too.
void StationChannelEnd(TStationChannel& AChannel, int AStatus)
{
    if (AChannel.Mode == cmDone)
        return;
    AChannel.Mode = cmDone;
    if (AChannel.Closed)
        return;
    ssh_channel_request_send_exit_status(AChannel.Channel, AStatus);
    ssh_channel_send_eof(AChannel.Channel);
    ssh_channel_close(AChannel.Channel);
}

// The SCP source: "C" line, the data and a zero byte, each after the receiver's zero byte.
void StationScpSource(TStationChannel& AChannel, TStationNetworkDevice& ADevice)
{
    // Handles one answer byte per round. For a 5-byte file "/tmp/a" the first zero byte brings
    // "C0644 5 a", the second the five bytes and a closing zero, and the third ends the channel
    // with status 0.
    while (AChannel.Mode == cmScpSource && !AChannel.Input.isEmpty()) {
        const char answer = AChannel.Input.at(0);
        AChannel.Input.remove(0, 1);
        // Anything but zero is the receiver's warning or error, and the transfer ends with status
        // 1.
        if (answer != 0) {
            StationChannelEnd(AChannel, 1);
            return;
        }
        if (AChannel.Step == 0) {
            // The whole file is copied into the record now, so the size announced and the data
            // sent later agree even if the device changes the file in between.
            if (!ADevice.ReadFile(AChannel.Path, AChannel.Data)) {
                StationChannelWrite(AChannel.Channel, "\x01scp: " + AChannel.Path.toUtf8() + ": No such file or directory\n");
                StationChannelEnd(AChannel, 1);
                return;
            }
            StationChannelWrite(AChannel.Channel, "C0644 " + QByteArray::number(AChannel.Data.size()) + ' '
                                                      + QFileInfo(AChannel.Path).fileName().toUtf8() + '\n');
            AChannel.Step = 1;
        } else if (AChannel.Step == 1) {
            StationChannelWrite(AChannel.Channel, AChannel.Data + QByteArray(1, '\0'));
            AChannel.Step = 2;
        } else {
            StationChannelEnd(AChannel, 0);
            return;
        }
    }
    // The client left before its last confirmation, so the transfer counts as failed.
    if (AChannel.Eof || AChannel.Closed)
        StationChannelEnd(AChannel, 1);
}

// The SCP sink: "C" files, "D" and "E" folders, "T" times, each answered with a zero byte (or an
// error line); a file lands when its data and the sender's zero byte are in.
void StationScpSink(TStationChannel& AChannel, TStationNetworkDevice& ADevice)
{
    // Reports an error line, marked by a leading byte 1, and remembers it. It does not end the
    // channel: after a file that could not be written the client may send the next one.
    const auto fail = [&AChannel](const QByteArray& AText) {
        StationChannelWrite(AChannel.Channel, "\x01scp: " + AText + '\n');
        AChannel.Failed = true;
    };
    // Uses up as much input as has arrived and breaks off when a piece is incomplete. The progress
    // is kept in the record, so the next call goes on from there.
    while (AChannel.Mode == cmScpSink) {
        // Step is tested as well as Remaining because an empty file has no data, yet its closing
        // byte is still to come.
        if (AChannel.Remaining > 0 || AChannel.Step == 1) {
            // File data, then its zero byte.
            const qsizetype take = std::min<qsizetype>(AChannel.Remaining, AChannel.Input.size());
            AChannel.Data += AChannel.Input.left(take);
            AChannel.Input.remove(0, take);
            AChannel.Remaining -= take;
            // With a size of 5 and "hel" received, 2 bytes remain and the loop waits. When "lo"
            // and the closing byte arrive, Remaining reaches 0 and the file is written.
            if (AChannel.Remaining > 0 || AChannel.Input.isEmpty())
                break;
            AChannel.Input.remove(0, 1);
            AChannel.Step = 0;
            if (ADevice.WriteFile(AChannel.Target, AChannel.Data))
                StationChannelWrite(AChannel.Channel, QByteArray(1, '\0'));
            else
                fail(AChannel.Target.toUtf8() + ": No such file or directory");
            AChannel.Data.clear();
            continue;
        }
        // A control line counts once its line end is in; until then it stays in the input.
        const qsizetype end = AChannel.Input.indexOf('\n');
        if (end < 0)
            break;
        const QByteArray line = AChannel.Input.left(end);
        AChannel.Input.remove(0, end + 1);
        const QString folder = AChannel.Folders.isEmpty() ? QString() : AChannel.Folders.last();
        if (line.startsWith('C') || line.startsWith('D')) {
            const QList<QByteArray> fields = line.mid(1).split(' ');
            bool sizeRead = false;
            const std::int64_t size = fields.value(1).toLongLong(&sizeRead);
            // The name is cut from the line and not from the fields, so that spaces in it survive.
            // In "C0644 5 my file" it starts at 4 + 1 + 3 = 8, where the 3 covers the letter and
            // two spaces.
            const QString name = QString::fromUtf8(fields.size() >= 3 ? line.mid(fields[0].size() + fields[1].size() + 3) : QByteArray());
            // Only plain names below the sink's folder.
            if (!sizeRead || size < 0 || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
                || name == QLatin1String(".")) {
                fail("protocol error: bad name or size");
                StationChannelEnd(AChannel, 1);
                return;
            }
            // Without an open folder the client named the file itself, so the data goes to that
            // path and the sender's name is not used.
            const QString target = folder.isEmpty() ? AChannel.Path : folder + QLatin1Char('/') + name;
            if (line.startsWith('D')) {
                // A folder is accepted with "-r" and below an open folder; otherwise the transfer
                // ends, since the files that follow would have no place.
                if (!AChannel.Recursive || folder.isEmpty() || !ADevice.MakeDir(target)) {
                    fail(target.toUtf8() + ": cannot create directory");
                    StationChannelEnd(AChannel, 1);
                    return;
                }
                AChannel.Folders.append(target);
                StationChannelWrite(AChannel.Channel, QByteArray(1, '\0'));
                continue;
            }
            AChannel.Target = target;
            AChannel.Remaining = size;
            AChannel.Step = 1;
            // Nothing is stored on the device yet. The zero byte sent next tells the sender to
            // start with the data.
            AChannel.Data.clear();
            StationChannelWrite(AChannel.Channel, QByteArray(1, '\0'));
        } else if (line.startsWith('E')) {
            // The client's own target folder stays on the list, so an extra "E" cannot lead above
            // it.
            if (AChannel.Folders.size() > 1)
                AChannel.Folders.removeLast();
            StationChannelWrite(AChannel.Channel, QByteArray(1, '\0'));
        } else if (line.startsWith('T')) {
            // The times are confirmed so that the sender goes on, but they are not kept.
            StationChannelWrite(AChannel.Channel, QByteArray(1, '\0'));
        } else {
            fail("protocol error: unexpected message");
            StationChannelEnd(AChannel, 1);
            return;
        }
    }
    // The end of input is a success only between two files and without an earlier failure. A file
    // cut short has not been written and gives status 1.
    if (AChannel.Mode == cmScpSink && (AChannel.Eof || AChannel.Closed))
        StationChannelEnd(AChannel, AChannel.Failed || AChannel.Remaining > 0 || AChannel.Step == 1 ? 1 : 0);
}

} // namespace

// Runs one connection from the key exchange to its end, on a thread of its own. It takes over the
// socket and removes it from FSessionSockets before returning.
void TStationSshServer::Serve(int ASocket)
{
    TSession session;
    session.Server = this;
    session.Session = ssh_new();
    // Called before the descriptor is closed: the system may give the same number to the next
    // connection, whose entry would then be the one removed or cut.
    const auto forget = [this, ASocket] {
        std::lock_guard lock(FLock);
        FSessionSockets.erase(ASocket);
    };
    if (!session.Session || ssh_bind_accept_fd(FBind, session.Session, ASocket) != SSH_OK) {
        forget();
        if (session.Session)
            ssh_free(session.Session);
        ::close(ASocket);
        return;
    }
    // Blocking steps end after 20 s, as a device that gives up on a silent peer.
    const long timeout = 20;
    ssh_options_set(session.Session, SSH_OPTIONS_TIMEOUT, &timeout);

    session.Callbacks.userdata = &session;
    // libssh takes plain function pointers, so the callbacks capture nothing and reach the session
    // through the user data. Only "root" with the right password is accepted, and not while the
    // device is set to reject it.
    session.Callbacks.auth_password_function = [](ssh_session, const char* AUser, const char* APassword, void* AUserData) {
        auto* own = static_cast<TSession*>(AUserData);
        const bool accepted = !own->Server->FDevice.RejectsPassword() && AUser && APassword && QByteArray(AUser) == "root"
                              && StationSshSameSecret(QByteArray(APassword), own->Server->FPassword);
        own->Authenticated = own->Authenticated || accepted;
        return accepted ? int(SSH_AUTH_SUCCESS) : int(SSH_AUTH_DENIED);
    };
    session.Callbacks.channel_open_request_session_function = [](ssh_session ASession, void* AUserData) -> ssh_channel {
        auto* own = static_cast<TSession*>(AUserData);
        // Null refuses the channel, so nothing can be run before the log-in.
        if (!own->Authenticated)
            return nullptr;
        auto channel = std::make_unique<TStationChannel>();
        channel->Channel = ssh_channel_new(ASession);
        if (!channel->Channel)
            return nullptr;
        channel->Callbacks.userdata = channel.get();
        // Just notes the command and confirms the request; ServeChannel runs it once the poll has
        // returned. A second request on the same channel is refused.
        channel->Callbacks.channel_exec_request_function = [](ssh_session, ssh_channel, const char* ACommand, void* AData) {
            auto* own = static_cast<TStationChannel*>(AData);
            if (own->HasCommand || !ACommand)
                return -1;
            own->Command = QByteArray(ACommand);
            own->HasCommand = true;
            return 0;
        };
        channel->Callbacks.channel_data_function = [](ssh_session, ssh_channel, void* AData, std::uint32_t ALength, int AStderr,
                                                      void* AUser) -> int {
            auto* own = static_cast<TStationChannel*>(AUser);
            if (!AStderr)
                own->Input.append(static_cast<const char*>(AData), ALength);
            // Reports the full length as used, the dropped error-stream bytes included; otherwise
            // libssh would keep the rest and offer it again.
            return static_cast<int>(ALength);
        };
        channel->Callbacks.channel_eof_function = [](ssh_session, ssh_channel, void* AUser) {
            static_cast<TStationChannel*>(AUser)->Eof = true;
        };
        channel->Callbacks.channel_close_function = [](ssh_session, ssh_channel, void* AUser) {
            static_cast<TStationChannel*>(AUser)->Closed = true;
        };
        // Fills in the size field by which libssh tells which callbacks the structure has, so it
        // has to come before the structure is registered.
        ssh_callbacks_init(&channel->Callbacks);
        ssh_set_channel_callbacks(channel->Channel, &channel->Callbacks);
        ssh_channel result = channel->Channel;
        own->Channels.push_back(std::move(channel));
        return result;
    };
    ssh_callbacks_init(&session.Callbacks);
    ssh_set_server_callbacks(session.Session, &session.Callbacks);
    // Password is the one method offered, matching the single log-in callback set above.
    ssh_set_auth_methods(session.Session, SSH_AUTH_METHOD_PASSWORD);

    // Only the key exchange is done here. Log-in, channels and data come through the callbacks
    // while the loop below polls.
    if (ssh_handle_key_exchange(session.Session) == SSH_OK) {
        ssh_event event = ssh_event_new();
        ssh_event_add_session(event, session.Session);
        while (!FStopping && !session.Drop) {
            // A device silent after the log-in reads nothing more from the client; a drop or a
            // stop still ends the session.
            if (session.Authenticated && FDevice.SilentAfterLogIn()) {
                if (ssh_get_status(session.Session) & (SSH_CLOSED | SSH_CLOSED_ERROR))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            // An idle session sleeps until the client speaks (a drop or a stop cuts the socket,
            // which wakes it); a delayed answer wakes it when it is due.
            std::int64_t waitMs = 1000;
            for (const auto& channel : session.Channels)
                if (channel->Mode == cmExec)
                    waitMs = std::clamp<std::int64_t>(channel->ReplyAtMs - StationSshNowMs(), 0, waitMs);
            if (ssh_event_dopoll(event, static_cast<int>(waitMs)) == SSH_ERROR)
                break;
            if (ssh_get_status(session.Session) & (SSH_CLOSED | SSH_CLOSED_ERROR))
                break;
            // Runs after a timeout as well, since a delayed answer falls due without anything
            // arriving.
            for (const auto& channel : session.Channels)
                ServeChannel(session, *channel);
            // Channels closed on both sides go; their callbacks first, so that nothing reaches
            // a freed channel record.
            std::erase_if(session.Channels, [](const std::unique_ptr<TStationChannel>& AChannel) {
                // Both conditions are needed: a channel ended on this side may still get the
                // client's close, and one the client closed may still have a command to finish.
                if (AChannel->Mode != cmDone || !AChannel->Closed)
                    return false;
                ssh_remove_channel_callbacks(AChannel->Channel, &AChannel->Callbacks);
                ssh_channel_free(AChannel->Channel);
                return true;
            });
        }
        ssh_event_remove_session(event, session.Session);
        ssh_event_free(event);
    }
    forget();
    ssh_disconnect(session.Session);
    // Frees the channels still open too. Their records belong to the local session object and go
    // when the function returns, so the callbacks stay valid up to here.
    ssh_free(session.Session);
}

// Moves one channel on as far as its input and the time allow. The first call after a command
// arrives chooses the mode, and the same call goes on into that mode.
void TStationSshServer::ServeChannel(TSession& ASession, TStationChannel& AChannel)
{
    if (AChannel.Mode == cmDone)
        return;
    if (AChannel.Mode == cmWaiting) {
        if (!AChannel.HasCommand) {
            // Closed without a command: marked as done so that Serve can remove it.
            if (AChannel.Closed)
                AChannel.Mode = cmDone;
            return;
        }
        const QString line = QString::fromUtf8(AChannel.Command);
        QStringList words;
        // SplitWords refuses lines with operators or redirections, so "scp" as part of a longer
        // line goes to the device's shell. Quotes around the path are already removed in the
        // words.
        if (TStationShell::SplitWords(line, words) && !words.isEmpty() && words[0] == QLatin1String("scp")) {
            // Run does its own recording, but a transfer does not pass through it.
            FDevice.Record(line);
            bool sink = false;
            bool source = false;
            // Looks at the words between "scp" and the path: for "scp -r -t /tmp" these are "-r"
            // and "-t". The last word is left out, so a path that looks like an option is not
            // taken for one.
            for (const QString& word : words.mid(1, words.size() - 2)) {
                sink = sink || word == QLatin1String("-t");
                source = source || word == QLatin1String("-f");
                AChannel.Recursive = AChannel.Recursive || word == QLatin1String("-r");
            }
            AChannel.Path = TStationFileSystem::NormalPath(words.size() >= 3 ? words.last() : QString());
            // Equal flags mean that neither direction was given or both were.
            if (sink == source || words.size() < 3) {
                StationChannelWrite(AChannel.Channel, "usage: scp -t|-f [-r] path\n", true);
                AChannel.Mode = cmExec;
                StationChannelEnd(AChannel, 1);
                return;
            }
            if (sink) {
                AChannel.Mode = cmScpSink;
                // For an existing folder the sender supplies the names. Otherwise the path is the
                // name of one file, which cannot take a whole tree.
                if (FDevice.IsDir(AChannel.Path))
                    AChannel.Folders.append(AChannel.Path);
                else if (AChannel.Recursive) {
                    StationChannelWrite(AChannel.Channel, "\x01scp: " + AChannel.Path.toUtf8() + ": Not a directory\n");
                    StationChannelEnd(AChannel, 1);
                    return;
                }
                // The sink speaks first: this byte tells the sender to begin. A source sends
                // nothing yet and waits for the same byte from the client.
                StationChannelWrite(AChannel.Channel, QByteArray(1, '\0'));
            } else {
                AChannel.Mode = cmScpSource;
            }
        } else {
            // The command runs now, and its effects on the device are there at once; only the
            // answer is held back by DelayMs.
            AChannel.Result = FDevice.Run(line);
            AChannel.ReplyAtMs = StationSshNowMs() + AChannel.Result.DelayMs;
            AChannel.Mode = cmExec;
        }
    }
    // Not left for the next round, because the client's first bytes may have come together with
    // the command and no further event need follow them.
    if (AChannel.Mode == cmScpSource)
        StationScpSource(AChannel, FDevice);
    else if (AChannel.Mode == cmScpSink)
        StationScpSink(AChannel, FDevice);
    else if (AChannel.Mode == cmExec && StationSshNowMs() >= AChannel.ReplyAtMs) {
        const TStationCommandResult& result = AChannel.Result;
        // A device going down at once answers nothing.
        if (result.After == saDrop && result.Output.Out.isEmpty()) {
            AChannel.Mode = cmDone;
            ASession.Drop = true;
            return;
        }
        // A client that closed early gets nothing more, but the channel is still brought to its
        // end below.
        if (!AChannel.Closed) {
            StationChannelWrite(AChannel.Channel, result.Output.Out);
            StationChannelWrite(AChannel.Channel, result.Output.Err, true);
        }
        StationChannelEnd(AChannel, result.Output.Status);
        if (result.After == saDrop) {
            // The loop in Serve stops right after Drop is set, so the answer gets up to a second
            // to leave before the session is disconnected.
            ssh_blocking_flush(ASession.Session, 1000);
            ASession.Drop = true;
        }
    }
}

} // namespace velmora::platform::station::network
