#!/bin/sh
# The device's ip2_control script: logs its call and answers with the canned reply of its first
# argument (ip2_control.sh@<argument>) or its general one.
. /fakedevice/fakedevice.sh
fake_log "$@"
fake_reply_for "$1"
