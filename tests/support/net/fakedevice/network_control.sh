#!/bin/sh
# The device's network_control script: logs its call and answers with the canned reply of its first
# argument (network_control.sh@<argument>) or its general one.
. /fakedevice/fakedevice.sh
fake_log "$@"
fake_reply_for "$1"
