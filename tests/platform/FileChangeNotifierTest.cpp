// The file-change wait against a real file: a write, a truncation and a rename end it as a change,
// the wake event ends every wait until it is reset, and nothing else ends it before its time-out.
#include "platform/system/FileChangeNotifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

class FileChangeWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("watched.log"));
        Append("start\n");
    }
    void Append(const QByteArray& ABytes)
    {
        QFile file(FFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(ABytes);
    }

    QTemporaryDir FDir;
    QString FFile;
    TFileChangeNotifier FNotifier;
};

TEST_F(FileChangeWait, WritesTruncationAndReplacementEndTheWaitAsChanges)
{
    ASSERT_TRUE(FNotifier.Watch(FFile));
    EXPECT_EQ(FNotifier.Wait(50), fcwTimeout);
    Append("more\n");
    EXPECT_EQ(FNotifier.Wait(2000), fcwChanged);
    EXPECT_EQ(FNotifier.Wait(50), fcwTimeout) << "a change is consumed by the wait that saw it";
    ASSERT_TRUE(QFile::resize(FFile, 0));
    EXPECT_EQ(FNotifier.Wait(2000), fcwChanged);
    ASSERT_TRUE(QFile::rename(FFile, FFile + QStringLiteral(".1")));
    EXPECT_EQ(FNotifier.Wait(2000), fcwChanged);
}

TEST_F(FileChangeWait, TheWakeEventHoldsUntilResetAndWinsOverAChange)
{
    ASSERT_TRUE(FNotifier.Watch(FFile));
    Append("more\n");
    FNotifier.Wake();
    EXPECT_EQ(FNotifier.Wait(2000), fcwWoken);
    EXPECT_EQ(FNotifier.Wait(0), fcwWoken);
    FNotifier.ResetWake();
    EXPECT_EQ(FNotifier.Wait(2000), fcwChanged);
}

TEST_F(FileChangeWait, NoFileOrAnotherFileIsNotWatched)
{
    EXPECT_TRUE(FNotifier.Watch(FDir.filePath(QStringLiteral("missing.log"))));
    Append("more\n");
    EXPECT_EQ(FNotifier.Wait(100), fcwTimeout);
    ASSERT_TRUE(FNotifier.Watch(FFile));
    ASSERT_TRUE(FNotifier.Watch(QString()));
    Append("more\n");
    EXPECT_EQ(FNotifier.Wait(100), fcwTimeout) << "the watch on the file before is gone";
}

} // namespace
} // namespace velmora::platform
