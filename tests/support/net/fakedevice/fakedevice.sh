# The shared part of the fake device tools of the sshd fixture (tests/support/net/TestSshd.h).
# A fake sources this file, then calls fake_log "$@" and prints or decides its reply.
#   /fakedevice/log/<name>.log      every call: NUL-terminated fields, the count, argv[0], the arguments
#   /fakedevice/reply/<name>        the canned reply fake_reply prints (nothing when missing)
#   /fakedevice/reply/<name>.status the status fake_reply exits with (0 when missing)
FAKE_ROOT=/fakedevice
FAKE_NAME=${FAKE_NAME:-${0##*/}}

fake_log() {
    {
        printf '%s\0' "$(($# + 1))" "$0"
        for fake_arg in "$@"; do printf '%s\0' "$fake_arg"; done
    } >> "$FAKE_ROOT/log/$FAKE_NAME.log"
}

fake_reply() {
    if [ -f "$FAKE_ROOT/reply/$FAKE_NAME" ]; then cat "$FAKE_ROOT/reply/$FAKE_NAME"; fi
    fake_status=0
    if [ -f "$FAKE_ROOT/reply/$FAKE_NAME.status" ]; then fake_status=$(cat "$FAKE_ROOT/reply/$FAKE_NAME.status"); fi
    exit "$fake_status"
}

# Ends the SSH session this command runs in, as a device that goes away (reboot, power off).
fake_drop_session() {
    fake_pid=$$
    while [ "$fake_pid" -gt 1 ]; do
        fake_comm=$(cat "/proc/$fake_pid/comm" 2>/dev/null || true)
        if [ "$fake_comm" = sshd ]; then kill -KILL "$fake_pid"; return; fi
        fake_pid=$(sed 's/.*) [A-Za-z] \([0-9]*\) .*/\1/' "/proc/$fake_pid/stat" 2>/dev/null || echo 1)
    done
}

# The canned reply of one sub-command: /fakedevice/reply/<name>@<key> (and its .status) when it
# exists, else the fake's own reply.
fake_reply_for() {
    if [ -f "$FAKE_ROOT/reply/$FAKE_NAME@$1" ]; then FAKE_NAME="$FAKE_NAME@$1"; fi
    fake_reply
}
