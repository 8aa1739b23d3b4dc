#include "network/ModuleDefinitions.h"

#include "network/KVRTLinux.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>

namespace velmora::network {

namespace {

// The member's text when it is a non-empty JSON string.
bool ModuleDefinitionNonEmptyString(const QJsonObject& AObject, const QString& AName, QString& AText)
{
    const QJsonValue value = AObject.value(AName);
    if (!value.isString() || value.toString().isEmpty())
        return false;
    AText = value.toString();
    return true;
}

// "defaultValue", else "readOnlyValue", else AFallback.
QString ModuleDefinitionPropertyText(const QJsonObject& AProperty, const QString& AFallback)
{
    QString text;
    if (ModuleDefinitionNonEmptyString(AProperty, QStringLiteral("defaultValue"), text)
        || ModuleDefinitionNonEmptyString(AProperty, QStringLiteral("readOnlyValue"), text))
        return text;
    return AFallback;
}

QString ModuleDefinitionValueText(const QJsonValue& AValue)
{
    if (AValue.isString())
        return AValue.toString();
    if (AValue.isDouble())
        return QString::number(AValue.toDouble(), 'g', 17);
    if (AValue.isBool())
        return AValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (AValue.isObject())
        return QString::fromUtf8(QJsonDocument(AValue.toObject()).toJson(QJsonDocument::Compact));
    if (AValue.isArray())
        return QString::fromUtf8(QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Compact));
    return {};
}

} // namespace

// --- TKVRTDaqAmplDefinition

bool TKVRTDaqAmplDefinition::Init(const QString& AFileName)
{
    FFilename = AFileName;
    // The property-object classes live in the device-runtime libraries, which this program does
    // not load: the definition is the empty one and the caller reads the JSON itself.
    InitEmpty();
    return false;
}

void TKVRTDaqAmplDefinition::InitEmpty()
{
    FName = QStringLiteral("EmptyAmplifier");
    FAmplifierID = QStringLiteral("0.0.0.0");
    FEmpty = true;
}

QString TKVRTDaqAmplDefinition::UniqueName(const QString& AName, const QString& AAmplifierID)
{
    const QStringList parts = AAmplifierID.split(QLatin1Char('.'));
    if (parts.size() == 4)
        return AName + QStringLiteral(" v") + parts.mid(1).join(QLatin1Char('.'));
    return AName + QStringLiteral(" (Unknown version)");
}

// --- TModuleDefinition

TModuleDefinition::TModuleDefinition(const QString& AFileName)
{
    Initialize(AFileName);
}

bool TModuleDefinition::Initialize(const QString& AFileName)
{
    if (AFileName != FFileName) {
        FFileName = AFileName;
        Initialize();
    }
    return FInitialized;
}

bool TModuleDefinition::Initialize()
{
    if (!QFileInfo(FFileName).isFile())
        return false;
    FDefinition.reset();
    FId.clear();
    FName.clear();
    FConnector.clear();
    FHWCapability.clear();
    auto definition = std::make_unique<TKVRTDaqAmplDefinition>();
    if (definition->Init(FFileName)) {
        FId = definition->AmplifierID();
        FName = definition->Name();
        FDefinition = std::move(definition);
        FInitialized = true;
    } else {
        FInitialized = ReadJson(FFileName);
    }
    return FInitialized;
}

bool TModuleDefinition::ReadJson(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue propertiesValue = document.object().value(QStringLiteral("properties"));
    if (!propertiesValue.isObject())
        return false;
    const QJsonObject properties = propertiesValue.toObject();

    const QJsonValue name = properties.value(QStringLiteral("ModuleName"));
    FName = ModuleDefinitionPropertyText(name.isObject() ? name.toObject() : QJsonObject(), QStringLiteral("Unknown"));
    const QJsonValue id = properties.value(QStringLiteral("AmplifierID"));
    FId = ModuleDefinitionPropertyText(id.isObject() ? id.toObject() : QJsonObject(), QString());

    const QJsonValue connector = properties.value(QStringLiteral("Connector"));
    if (connector.isObject()) {
        FConnector = QStringLiteral("Unknown");
        const QJsonValue defaultValue = connector.toObject().value(QStringLiteral("defaultValue"));
        const QJsonValue values = defaultValue.isObject() ? defaultValue.toObject().value(QStringLiteral("values")) : QJsonValue();
        if (values.isArray() && !values.toArray().isEmpty() && values.toArray().first().isObject()) {
            const QJsonValue value = values.toArray().first().toObject().value(QStringLiteral("value"));
            if (!value.isUndefined())
                FConnector = ModuleDefinitionValueText(value);
        }
    }

    const QJsonValue capabilities = properties.value(QStringLiteral("HardwareCapabilities"));
    if (capabilities.isObject()) {
        FHWCapability = QStringLiteral("Unknown");
        const QJsonValue defaultValue = capabilities.toObject().value(QStringLiteral("defaultValue"));
        if (!defaultValue.isUndefined()) {
            FHWCapability = ModuleDefinitionValueText(defaultValue);
            if (FHWCapability.isEmpty()) {
                const bool hasEval = defaultValue.isObject() && defaultValue.toObject().contains(QStringLiteral("eval"));
                FHWCapability = hasEval ? ModuleDefinitionValueText(defaultValue.toObject().value(QStringLiteral("eval")))
                                        : QStringLiteral("Unknown");
            }
        }
    }
    return true;
}

// --- TModuleDefinitionHelper

const QStringList& TModuleDefinitionHelper::KnownRemotePaths()
{
    static const QStringList paths{QStringLiteral("/opt/marokin/software/app/amplifiers/"), QStringLiteral("/app/app/amplifiers")};
    return paths;
}

QString TModuleDefinitionHelper::CacheFolderName(const QString& AExecutableFileName, bool ARandom, std::uint32_t ARandomSuffix)
{
    QString name = QFileInfo(AExecutableFileName).fileName().toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    QString folder = QStringLiteral("moduledefinitions-") + name;
    if (ARandom)
        folder += QStringLiteral("-%1").arg(ARandomSuffix, 8, 16, QLatin1Char('0'));
    return folder;
}

TModuleDefinitionHelper::TModuleDefinitionHelper(TKVRTLinux* AClient, bool ARandomFolder)
    : FRTLinux(AClient)
{
    QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty())
        executable = QStringLiteral("velmora");
    const auto suffix = static_cast<std::uint32_t>(QRandomGenerator::global()->bounded(2147483647));
    FOwnFolder = QDir(QDir::tempPath()).filePath(CacheFolderName(executable, ARandomFolder, suffix));
    FLocalPath = FOwnFolder;
}

TModuleDefinitionHelper::~TModuleDefinitionHelper()
{
    FDefinitions.clear();
    if (FMadeOwnFolder)
        QDir(FOwnFolder).removeRecursively();
}

void TModuleDefinitionHelper::SetLocalPath(const QString& AFolder)
{
    FLocalPath = AFolder;
    EnsureLocalPath();
}

bool TModuleDefinitionHelper::EnsureLocalPath()
{
    if (QFileInfo(FLocalPath).isDir())
        return true;
    if (!QDir().mkpath(FLocalPath))
        return false;
    if (FLocalPath == FOwnFolder)
        FMadeOwnFolder = true;
    return true;
}

bool TModuleDefinitionHelper::DetectRemotePaths(QStringList& APaths)
{
    if (!FRTLinux)
        return false;
    bool result = false;
    for (const QString& folder : KnownRemotePaths()) {
        QStringList entries;
        if (!FRTLinux->ListDirectory(folder, entries) || entries.isEmpty())
            continue;
        bool hasJson = false;
        for (const QString& entry : entries)
            hasJson = hasJson || QFileInfo(entry).suffix().toLower() == QLatin1String("json");
        if (!hasJson)
            continue;
        if (!APaths.contains(folder))
            APaths.append(folder);
        result = true;
    }
    return result;
}

bool TModuleDefinitionHelper::DownloadDefinitions()
{
    if (!EnsureLocalPath() || FRemotePaths.isEmpty() || !FRTLinux)
        return false;
    bool result = false;
    for (const QString& folder : FRemotePaths) {
        QStringList entries;
        result = ListRemoteDefinitions(folder, entries);
        if (!result)
            continue;
        const QString remoteFolder = IncludeRemoteTrailingPathDelimiter(folder);
        for (const QString& entry : entries) {
            result = FRTLinux->DownloadFile(remoteFolder + entry, QDir(FLocalPath).filePath(entry));
            if (!result)
                break;
        }
    }
    return result;
}

void TModuleDefinitionHelper::UpdateDefinitions()
{
    FDefinitions.clear();
    if (!EnsureLocalPath())
        return;
    QDir dir(FLocalPath);
    dir.setFilter(QDir::Files);
    dir.setNameFilters({QStringLiteral("*.json")});
    dir.setSorting(QDir::Name);
    for (const QFileInfo& file : dir.entryInfoList())
        FDefinitions.push_back(std::make_unique<TModuleDefinition>(file.absoluteFilePath()));
}

bool TModuleDefinitionHelper::ListLocalDefinitions(QStringList& AList) const
{
    QDir dir(FLocalPath);
    dir.setFilter(QDir::Files);
    dir.setNameFilters({QStringLiteral("*.json")});
    dir.setSorting(QDir::Name);
    AList.append(dir.entryList());
    return !AList.isEmpty();
}

bool TModuleDefinitionHelper::ListRemoteDefinitions(const QString& ARemoteFolder, QStringList& AList)
{
    if (!FRTLinux)
        return false;
    QStringList entries;
    const bool result = FRTLinux->ListDirectory(ARemoteFolder, entries);
    // Entries become local file names: only plain names are taken.
    for (const QString& entry : entries)
        if (IsPlainRemoteFileName(entry) && !AList.contains(entry))
            AList.append(entry);
    return result;
}

const TModuleDefinition* TModuleDefinitionHelper::GetModuleDefinition(const QString& AModuleId) const
{
    const TModuleDefinition* found = nullptr;
    for (const auto& definition : FDefinitions)
        if (definition->Id() == AModuleId)
            found = definition.get();
    return found;
}

bool TModuleDefinitionHelper::ParseModuleId(const QString& AModuleId, std::int32_t& AModuleType, std::int32_t& AHWCapabilities,
                                            std::int32_t& AFWCapabilities, std::int32_t& AConnectorType)
{
    AModuleType = AHWCapabilities = AFWCapabilities = AConnectorType = 0;
    const QStringList parts = AModuleId.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::int32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const QString& part = parts[i];
        if (part.trimmed() != part)
            return false;
        values[i] = part.toInt(&ok);
        if (!ok)
            return false;
    }
    AModuleType = values[0];
    AHWCapabilities = values[1];
    AFWCapabilities = values[2];
    AConnectorType = values[3];
    return true;
}

std::map<std::int32_t, QString> TModuleDefinitionHelper::CreateConnectorTypeDict(const QString& AModuleId) const
{
    std::map<std::int32_t, QString> dict;
    std::int32_t type = 0, hw = 0, fw = 0, connector = 0;
    if (!ParseModuleId(AModuleId, type, hw, fw, connector))
        return dict;
    for (const auto& definition : FDefinitions) {
        std::int32_t dType = 0, dHw = 0, dFw = 0, dConnector = 0;
        if (ParseModuleId(definition->Id(), dType, dHw, dFw, dConnector) && dType == type)
            dict[dConnector] = definition->Connector().isEmpty() ? definition->Name() : definition->Connector();
    }
    return dict;
}

std::map<std::int32_t, QString> TModuleDefinitionHelper::CreateHWCapabilitiesDict(const QString& AModuleId) const
{
    std::map<std::int32_t, QString> dict;
    std::int32_t type = 0, hw = 0, fw = 0, connector = 0;
    if (!ParseModuleId(AModuleId, type, hw, fw, connector))
        return dict;
    for (const auto& definition : FDefinitions) {
        std::int32_t dType = 0, dHw = 0, dFw = 0, dConnector = 0;
        if (ParseModuleId(definition->Id(), dType, dHw, dFw, dConnector) && dType == type && dFw == fw && dConnector == connector)
            dict[dHw] = definition->HWCapability();
    }
    return dict;
}

} // namespace velmora::network
