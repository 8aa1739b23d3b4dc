// Running this test executable again as a child process, for one of its disabled tests (a writer
// to kill, a run whose output is read): the child gets the parent's environment without the shard
// ctest gave the parent, so that it runs the test its filter names whatever shard that falls in.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace velmora::testsupport {

inline QProcessEnvironment ChildTestEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace velmora::testsupport
