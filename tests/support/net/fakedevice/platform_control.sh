#!/bin/sh
# The device's control script: logs its call and answers with the canned reply.
. /fakedevice/fakedevice.sh
fake_log "$@"
fake_reply
