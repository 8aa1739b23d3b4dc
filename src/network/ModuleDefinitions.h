// Definitions of the amplifier modules a network device can carry: one JSON file per module type
// on the device (name, module id "type.hwcaps.fwcaps.connector", connector, hardware capability),
// copied into a local cache folder at connect and read from there. The device-runtime libraries'
// property-object path is not available in this program: every definition is read from its JSON
// text with the members named below, and the library form stays the empty definition.
// Threads: one thread at a time; device access passes the SSH client's process-wide lock.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmora::network {

class TKVRTLinux;

// The library form of a definition. Without the device-runtime libraries Init always falls back
// to the empty definition ("EmptyAmplifier", "0.0.0.0") and answers false.
class TKVRTDaqAmplDefinition {
public:
    bool Init(const QString& AFileName);
    void InitEmpty();
    // "<name> v<hw>.<fw>.<connector>" for a four-part id, else "<name> (Unknown version)".
    QString GetUniqueName() const { return UniqueName(FName, FAmplifierID); }
    static QString UniqueName(const QString& AName, const QString& AAmplifierID);

    const QString& FileName() const { return FFilename; }
    bool Empty() const { return FEmpty; }
    const QString& Name() const { return FName; }
    const QString& AmplifierID() const { return FAmplifierID; }

private:
    QString FFilename;
    bool FEmpty = true;
    QString FName;
    QString FAmplifierID;
};

class TModuleDefinition {
public:
    // Loads the file at once.
    explicit TModuleDefinition(const QString& AFileName);

    // Loads AFileName when it differs from the current file; answers whether a definition is loaded.
    bool Initialize(const QString& AFileName);
    // A missing file answers false and changes nothing.
    bool Initialize();

    const QString& FileName() const { return FFileName; }
    bool Initialized() const { return FInitialized; }
    // Null: the library form never loads here.
    const TKVRTDaqAmplDefinition* Definition() const { return FDefinition.get(); }
    const QString& Name() const { return FName; }
    const QString& Id() const { return FId; }
    const QString& Connector() const { return FConnector; }
    const QString& HWCapability() const { return FHWCapability; }

private:
    bool ReadJson(const QString& AFileName);

    QString FFileName;
    bool FInitialized = false;
    std::unique_ptr<TKVRTDaqAmplDefinition> FDefinition;
    QString FName;
    QString FId;
    QString FConnector;
    QString FHWCapability;
};

class TModuleDefinitionHelper {
public:
    // The device folders that may hold definitions, in search order.
    static const QStringList& KnownRemotePaths();
    // The cache folder's name for an executable: "moduledefinitions-" and its file name in lower
    // case without extension, then "-" and ARandomSuffix as 8 lower-case hexadecimal digits when
    // ARandom is set.
    static QString CacheFolderName(const QString& AExecutableFileName, bool ARandom, std::uint32_t ARandomSuffix);

    // AClient is not owned and may be null (then nothing reaches a device). The cache folder lies
    // in the system temporary folder; it is made at first need.
    TModuleDefinitionHelper(TKVRTLinux* AClient, bool ARandomFolder);
    // Deletes the cache folder it named itself, with its content, when it made that folder.
    ~TModuleDefinitionHelper();
    TModuleDefinitionHelper(const TModuleDefinitionHelper&) = delete;
    TModuleDefinitionHelper& operator=(const TModuleDefinitionHelper&) = delete;

    const QString& LocalPath() const { return FLocalPath; }
    // The caller's folder, made when missing and left in place afterwards.
    void SetLocalPath(const QString& AFolder);
    const QStringList& RemotePaths() const { return FRemotePaths; }
    QStringList& RemotePaths() { return FRemotePaths; }
    const std::vector<std::unique_ptr<TModuleDefinition>>& Definitions() const { return FDefinitions; }

    // Adds each known device folder that lists a ".json" entry; true when one did.
    bool DetectRemotePaths(QStringList& APaths);
    // Copies every file of the remote folders into the cache folder; a folder's downloads stop at
    // its first failure. False without remote folders, else the last folder's outcome.
    bool DownloadDefinitions();
    // Reloads the definitions from the cache folder's "*.json" files, in name order.
    void UpdateDefinitions();
    bool ListLocalDefinitions(QStringList& AList) const;
    // Adds each plain file name the device folder lists that AList lacks.
    bool ListRemoteDefinitions(const QString& ARemoteFolder, QStringList& AList);
    // The last loaded definition whose id equals AModuleId exactly; null when none.
    const TModuleDefinition* GetModuleDefinition(const QString& AModuleId) const;

    // Four dot-separated integers; all outputs 0 first.
    static bool ParseModuleId(const QString& AModuleId, std::int32_t& AModuleType, std::int32_t& AHWCapabilities,
                              std::int32_t& AFWCapabilities, std::int32_t& AConnectorType);
    // Connector type -> connector name (the definition's name where it has none) over the
    // definitions of the same module type.
    std::map<std::int32_t, QString> CreateConnectorTypeDict(const QString& AModuleId) const;
    // Hardware capabilities -> capability name over the definitions of the same module type,
    // firmware capabilities and connector type.
    std::map<std::int32_t, QString> CreateHWCapabilitiesDict(const QString& AModuleId) const;

private:
    bool EnsureLocalPath();

    TKVRTLinux* FRTLinux = nullptr;
    QString FLocalPath;
    QString FOwnFolder;
    bool FMadeOwnFolder = false;
    QStringList FRemotePaths;
    std::vector<std::unique_ptr<TModuleDefinition>> FDefinitions;
};

} // namespace velmora::network
