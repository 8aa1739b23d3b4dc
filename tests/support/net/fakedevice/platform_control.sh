#!/bin/sh
# The device's control script: logs its call and answers with the canned reply of its first
# argument (platform_control.sh@info, @sysinfo, @reboot ...) or its general one.
. /fakedevice/fakedevice.sh
fake_log "$@"
fake_reply_for "$1"
