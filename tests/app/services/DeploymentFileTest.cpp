/*
 * Checks that deployment values are read from the child elements of an XML file, that an absent
 * file is passed over silently and that a damaged one is reported to the user. The fixture writes
 * the file into a temporary directory; a test hands its path to ResetDeploymentValues and then
 * asks DeploymentValue by element name. Dialogs go to a hook that gathers their texts in
 * FWarnings, so warnings are counted without a window. The hook and the values outlive a fixture,
 * so TearDown resets both.
 */
#include "app/services/DeploymentFileUnit.h"

#include "core/MessageDialogUnit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velmora::app {
namespace {

class DeploymentFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FWarnings << AMessage;
            EXPECT_EQ(AType, core::mtWarning);
            return ADefault;
        });
    }
    void TearDown() override
    {
        // The hook captures the fixture, so it has to be taken out before the fixture is
        // destroyed.
        core::SetMessageDialogHook({});
        ResetDeploymentValues();
    }
    QString Write(const QByteArray& AContent)
    {
        const QString name = FDir.filePath(QStringLiteral("Deployment.xml"));
        // Truncating lets one test write the same path several times. The file closes when the
        // function returns, so the bytes are written out before a caller reads the path.
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AContent);
        return name;
    }
    QTemporaryDir FDir;
    QStringList FWarnings;
};

TEST_F(DeploymentFile, ValuesComeFromTheChildElementsTrimmedAndTheFileStaysAsItWas)
{
    // The content has blanks round the key, an entity and a two-byte character: values come back
    // trimmed and decoded, while the file must keep these exact bytes.
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<Deployment>\n  <IdentityServiceKey> pk_live_abc </IdentityServiceKey>\n"
                               "  <IdentityServiceClient>ABCDEFGHIJKLMNOP</IdentityServiceClient>\n"
                               "  <Note>caf\xc3\xa9 &amp; more</Note>\n</Deployment>\n";
    const QString name = Write(content);
    ResetDeploymentValues(name);
    EXPECT_EQ(DeploymentValue(QString::fromLatin1(DeploymentIdentityServiceKey)), QStringLiteral("pk_live_abc"));
    EXPECT_EQ(DeploymentValue(QString::fromLatin1(DeploymentIdentityServiceClient)), QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(DeploymentValue(QStringLiteral("Note")), QString::fromUtf8("caf\xc3\xa9 & more"));
    EXPECT_EQ(DeploymentValue(QStringLiteral("Absent")), QString());
    EXPECT_TRUE(FWarnings.isEmpty());
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
}

TEST_F(DeploymentFile, AMissingFileGivesEmptyValuesWithoutAMessage)
{
    ResetDeploymentValues(FDir.filePath(QStringLiteral("Deployment.xml")));
    EXPECT_EQ(DeploymentValue(QString::fromLatin1(DeploymentIdentityServiceKey)), QString());
    EXPECT_TRUE(FWarnings.isEmpty());
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("Deployment.xml"))));
}

TEST_F(DeploymentFile, ADamagedFileWarnsOnceAndGivesEmptyValues)
{
    const struct {
        const char* What;
        QByteArray Content;
    } cases[] = {
        {"not well formed", "<Deployment><IdentityServiceKey>pk</Deployment>"},
        {"cut off", "<Deployment><IdentityServiceKey>pk</IdentityServiceKey>"},
        {"another document element", "<Settings><IdentityServiceKey>pk</IdentityServiceKey></Settings>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FWarnings.clear();
        ResetDeploymentValues(Write(c.Content));
        EXPECT_EQ(DeploymentValue(QString::fromLatin1(DeploymentIdentityServiceKey)), QString());
        EXPECT_EQ(DeploymentValue(QString::fromLatin1(DeploymentIdentityServiceClient)), QString());
        // Two values were asked for, yet one warning is expected: the second request must not
        // report the same file again.
        ASSERT_EQ(FWarnings.size(), 1);
        EXPECT_TRUE(FWarnings.constFirst().contains(QStringLiteral("Deployment.xml"))) << FWarnings.constFirst().toStdString();
    }
}

} // namespace
} // namespace velmora::app
