// Module definitions: the cache folder's name, the JSON reading of a definition, the lookups over
// the loaded definitions, and the detection and download of the device's definition folders
// against the sshd fixture.
#include "network/ModuleDefinitions.h"

#include "network/KVRTLinux.h"
#include "network/KVRTSshClient.h"
#include "network/SshdTestFixture.h"
#include "support/QtPrinters.h"
#include "support/net/TestSshd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::network {
namespace {

bool WriteModuleDefinitionFile(const QString& AFileName, const QByteArray& AContent)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(AContent) == AContent.size();
}

TEST(ModuleDefinitionCache, FolderNameFromTheExecutable)
{
    EXPECT_EQ(TModuleDefinitionHelper::CacheFolderName(QStringLiteral("Tool.exe"), false, 0), QStringLiteral("moduledefinitions-tool"));
    EXPECT_EQ(TModuleDefinitionHelper::CacheFolderName(QStringLiteral("/opt/x/Tool.exe"), true, 0xabcu),
              QStringLiteral("moduledefinitions-tool-00000abc"));
    EXPECT_EQ(TModuleDefinitionHelper::CacheFolderName(QStringLiteral("Tool.exe"), true, 2147483646u),
              QStringLiteral("moduledefinitions-tool-7ffffffe"));

    const TModuleDefinitionHelper helper(nullptr, true);
    const QFileInfo folder(helper.LocalPath());
    EXPECT_EQ(QDir(folder.absolutePath()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^moduledefinitions-[a-z0-9_]+-[0-9a-f]{8}$")).match(folder.fileName()).hasMatch())
        << folder.fileName().toStdString();
    // Nothing is made before it is needed.
    EXPECT_FALSE(folder.exists());
}

TEST(ModuleDefinitionCache, OnlyTheOwnFolderIsDeleted)
{
    QString own;
    {
        TModuleDefinitionHelper helper(nullptr, true);
        own = helper.LocalPath();
        helper.UpdateDefinitions();
        ASSERT_TRUE(QFileInfo(own).isDir());
        ASSERT_TRUE(WriteModuleDefinitionFile(own + QStringLiteral("/lv.json"), "{}"));
    }
    EXPECT_FALSE(QFileInfo::exists(own));

    QTemporaryDir callers;
    const QString folder = callers.filePath(QStringLiteral("defs"));
    {
        TModuleDefinitionHelper helper(nullptr, true);
        helper.SetLocalPath(folder);
        ASSERT_TRUE(QFileInfo(folder).isDir());
        ASSERT_TRUE(WriteModuleDefinitionFile(folder + QStringLiteral("/lv.json"), "{}"));
    }
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/lv.json")));
}

struct TDefinitionCase {
    const char* Label;
    const char* Json;
    bool Initialized;
    const char* Name;
    const char* Id;
    const char* Connector;
    const char* HWCapability;
};

TEST(ModuleDefinitionJson, MembersAndTheirFallbacks)
{
    const TDefinitionCase cases[] = {
        {"complete",
         R"({"properties":{"ModuleName":{"defaultValue":"LV-8"},"AmplifierID":{"defaultValue":"35.2.1.4"},)"
         R"("Connector":{"defaultValue":{"values":[{"value":"BNC"},{"value":"SUB-D"}]}},)"
         R"("HardwareCapabilities":{"defaultValue":"Isolated"}}})",
         true, "LV-8", "35.2.1.4", "BNC", "Isolated"},
        {"read-only name", R"({"properties":{"ModuleName":{"defaultValue":"","readOnlyValue":"LV-8"}}})", true, "LV-8", "", "", ""},
        {"no name text", R"({"properties":{"ModuleName":{"defaultValue":""},"AmplifierID":{"readOnlyValue":"36.0.0.1"}}})", true,
         "Unknown", "36.0.0.1", "", ""},
        {"name not a string", R"({"properties":{"ModuleName":{"defaultValue":5}}})", true, "Unknown", "", "", ""},
        {"name not an object", R"({"properties":{"ModuleName":"LV"}})", true, "Unknown", "", "", ""},
        {"connector without values", R"({"properties":{"Connector":{"defaultValue":{"values":[]}}}})", true, "Unknown", "",
         "Unknown", ""},
        {"connector without default", R"({"properties":{"Connector":{}}})", true, "Unknown", "", "Unknown", ""},
        {"capability from eval", R"({"properties":{"HardwareCapabilities":{"defaultValue":{"eval":"Bridge"}}}})", true, "Unknown",
         "", "", R"({"eval":"Bridge"})"},
        {"capability without default", R"({"properties":{"HardwareCapabilities":{}}})", true, "Unknown", "", "", "Unknown"},
        {"empty capability text, no eval", R"({"properties":{"HardwareCapabilities":{"defaultValue":""}}})", true, "Unknown", "",
         "", "Unknown"},
        {"no properties", R"({"ModuleName":{"defaultValue":"LV"}})", false, "", "", "", ""},
        {"properties not an object", R"({"properties":[1]})", false, "", "", "", ""},
        {"invalid JSON", R"({"properties":)", false, "", "", "", ""},
    };
    QTemporaryDir folder;
    for (const TDefinitionCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const QString file = folder.filePath(QStringLiteral("def.json"));
        ASSERT_TRUE(WriteModuleDefinitionFile(file, c.Json));
        const TModuleDefinition definition(file);
        EXPECT_EQ(definition.Initialized(), c.Initialized);
        EXPECT_EQ(definition.Name(), QString::fromUtf8(c.Name));
        EXPECT_EQ(definition.Id(), QString::fromUtf8(c.Id));
        EXPECT_EQ(definition.Connector(), QString::fromUtf8(c.Connector));
        EXPECT_EQ(definition.HWCapability(), QString::fromUtf8(c.HWCapability));
        EXPECT_EQ(definition.Definition(), nullptr);
    }
}

TEST(ModuleDefinitionJson, MissingFileChangesNothing)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("lv.json"));
    ASSERT_TRUE(WriteModuleDefinitionFile(file, R"({"properties":{"ModuleName":{"defaultValue":"LV"}}})"));
    TModuleDefinition definition(file);
    ASSERT_TRUE(definition.Initialized());
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(definition.Initialize());
    EXPECT_EQ(definition.Name(), QStringLiteral("LV"));
    EXPECT_TRUE(definition.Initialized());
    // Another file that is missing: stored, nothing loaded, the old texts stay.
    EXPECT_TRUE(definition.Initialize(folder.filePath(QStringLiteral("gone.json"))));
    EXPECT_EQ(definition.Name(), QStringLiteral("LV"));
}

TEST(ModuleDefinitionIds, UniqueNameAndParsing)
{
    EXPECT_EQ(TKVRTDaqAmplDefinition::UniqueName(QStringLiteral("LV"), QStringLiteral("35.2.1.4")), QStringLiteral("LV v2.1.4"));
    EXPECT_EQ(TKVRTDaqAmplDefinition::UniqueName(QStringLiteral("LV"), QStringLiteral("35.2.1")),
              QStringLiteral("LV (Unknown version)"));
    TKVRTDaqAmplDefinition empty;
    EXPECT_FALSE(empty.Init(QStringLiteral("/nonexistent.json")));
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.GetUniqueName(), QStringLiteral("EmptyAmplifier v0.0.0"));

    struct TIdCase {
        const char* Id;
        bool Ok;
        std::int32_t Parts[4];
    };
    const TIdCase cases[] = {
        {"35.2.1.4", true, {35, 2, 1, 4}}, {"203.0.12.-1", true, {203, 0, 12, -1}}, {"35.1.0", false, {}},
        {"35.1.0.1.2", false, {}},         {"35. 1.0.1", false, {}},                {"35.a.0.1", false, {}},
        {"", false, {}},                   {"35..0.1", false, {}},
    };
    for (const TIdCase& c : cases) {
        SCOPED_TRACE(c.Id);
        std::int32_t parts[4] = {7, 7, 7, 7};
        EXPECT_EQ(TModuleDefinitionHelper::ParseModuleId(QString::fromUtf8(c.Id), parts[0], parts[1], parts[2], parts[3]), c.Ok);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(parts[i], c.Parts[i]) << i;
    }
}

TEST(ModuleDefinitionLookups, LaterDefinitionsWinAndDictionariesFilter)
{
    QTemporaryDir folder;
    const auto write = [&folder](const char* AName, const QByteArray& AJson) {
        return WriteModuleDefinitionFile(folder.filePath(QString::fromLatin1(AName)), AJson);
    };
    auto definition = [](const char* AName, const char* AId, const char* AConnector, const char* ACapability) {
        QByteArray json = R"({"properties":{"ModuleName":{"defaultValue":")" + QByteArray(AName) + R"("},)"
                          R"("AmplifierID":{"defaultValue":")" + QByteArray(AId) + R"("})";
        if (AConnector)
            json += R"(,"Connector":{"defaultValue":{"values":[{"value":")" + QByteArray(AConnector) + R"("}]}})";
        if (ACapability)
            json += R"(,"HardwareCapabilities":{"defaultValue":")" + QByteArray(ACapability) + R"("})";
        return json + "}}";
    };
    ASSERT_TRUE(write("a.json", definition("LV old", "35.0.1.0", "BNC", "Standard")));
    ASSERT_TRUE(write("b.json", definition("LV new", "35.0.1.0", "BNC", "Standard")));
    ASSERT_TRUE(write("c.json", definition("LV banana", "35.0.1.2", nullptr, "Standard")));
    ASSERT_TRUE(write("d.JSON", definition("LV iso", "35.1.1.0", "BNC", "Isolated")));
    ASSERT_TRUE(write("e.json", definition("HV", "36.0.1.0", "SAFETY", "Standard")));
    ASSERT_TRUE(write("f.json", definition("LV other fw", "35.2.3.0", "BNC", "Other")));
    ASSERT_TRUE(write("g.json", "not json"));
    ASSERT_TRUE(write("notes.txt", definition("Text", "35.9.9.9", "X", "X")));

    TModuleDefinitionHelper helper(nullptr, true);
    helper.SetLocalPath(folder.path());
    helper.UpdateDefinitions();
    QStringList local;
    ASSERT_TRUE(helper.ListLocalDefinitions(local));
    // The failed definition stays in the list; the text file is no definition.
    EXPECT_EQ(helper.Definitions().size(), local.size());
    EXPECT_FALSE(local.contains(QStringLiteral("notes.txt")));

    const TModuleDefinition* found = helper.GetModuleDefinition(QStringLiteral("35.0.1.0"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), QStringLiteral("LV new"));
    EXPECT_EQ(helper.GetModuleDefinition(QStringLiteral("35.9.9.9")), nullptr);

    const std::map<std::int32_t, QString> connectors = helper.CreateConnectorTypeDict(QStringLiteral("35.7.7.7"));
    EXPECT_EQ(connectors, (std::map<std::int32_t, QString>{{0, QStringLiteral("BNC")}, {2, QStringLiteral("LV banana")}}));
    const std::map<std::int32_t, QString> capabilities = helper.CreateHWCapabilitiesDict(QStringLiteral("35.7.1.0"));
    // "d.JSON" counts: the extension is compared without case.
    EXPECT_EQ(capabilities, (std::map<std::int32_t, QString>{{0, QStringLiteral("Standard")}, {1, QStringLiteral("Isolated")}}));
    EXPECT_TRUE(helper.CreateConnectorTypeDict(QStringLiteral("35.1.0")).empty());
}

// --- the device's folders

class TModuleDefinitionsOnSshd : public networktests::TSshdTestSuite {
protected:
    void SetUp() override
    {
        TSshdTestSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* folder : {"/opt/marokin/software/app", "/app/app"})
            QDir(Sshd().HostPath(QString::fromLatin1(folder))).removeRecursively();
        FClient = std::make_unique<TKVRTLinux>();
        FClient->SSHClient().SetPassword(Sshd().Password());
        FClient->SetIPAddress(networktests::SshdTestDevice);
        FClient->SSHClient().SetIPAddress(networktests::SshdTestDevice);
        FClient->SetTempFolder(FLocal.path());
        FClient->SSHClient().SetOnDebugString([this](const QString& AMsg) { FMessages.append(AMsg); });
        ASSERT_TRUE(FClient->SSHClient().Connect()) << FMessages.join(QLatin1Char('\n')).toStdString();
    }

    QStringList FMessages;
    std::unique_ptr<TKVRTLinux> FClient;
};

TEST_F(TModuleDefinitionsOnSshd, FoldersWithJsonAreFoundAndFetched)
{
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/software/app/amplifiers/readme.txt"), "text"));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/app/app/amplifiers/lv.json"),
                                       R"({"properties":{"ModuleName":{"defaultValue":"LV"},"AmplifierID":{"defaultValue":"35.0.1.0"}}})"));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/app/app/amplifiers/notes.txt"), "notes"));

    TModuleDefinitionHelper helper(FClient.get(), true);
    // Nothing to fetch before the folders are known.
    EXPECT_FALSE(helper.DownloadDefinitions());
    EXPECT_TRUE(helper.DetectRemotePaths(helper.RemotePaths()));
    EXPECT_EQ(helper.RemotePaths(), QStringList{QStringLiteral("/app/app/amplifiers")});
    // A second detection adds no duplicate.
    EXPECT_TRUE(helper.DetectRemotePaths(helper.RemotePaths()));
    EXPECT_EQ(helper.RemotePaths().size(), 1);

    ASSERT_TRUE(helper.DownloadDefinitions());
    QStringList cached = QDir(helper.LocalPath()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(cached, (QStringList{QStringLiteral("lv.json"), QStringLiteral("notes.txt")}));
    helper.UpdateDefinitions();
    const TModuleDefinition* lv = helper.GetModuleDefinition(QStringLiteral("35.0.1.0"));
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->Name(), QStringLiteral("LV"));
}

TEST_F(TModuleDefinitionsOnSshd, NoFolderWithoutJson)
{
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/software/app/amplifiers/readme.txt"), "text"));
    TModuleDefinitionHelper helper(FClient.get(), true);
    QStringList paths;
    EXPECT_FALSE(helper.DetectRemotePaths(paths));
    EXPECT_TRUE(paths.isEmpty());
}

} // namespace
} // namespace velmora::network
