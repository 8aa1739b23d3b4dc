// Reading the device description "system.xml".
#include "network/KVRTSystemProperties.h"

#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "network/DeviceDates.h"
#include "network/VersionInfo.h"

#include <QFileInfo>
#include <QStringList>

#include <limits>

namespace velmora::network {

namespace {

QString ReadSystemXmlText(core::TXMLSetup& ASetup, core::PVzNode ANode, const QString& AName, const QString& ADefault = {})
{
    QString value;
    ASetup.ReadString(ANode, AName, value, ADefault);
    return value;
}

core::TDateTime ReadSystemXmlDate(core::TXMLSetup& ASetup, core::PVzNode ANode, const QString& AName)
{
    core::TDateTime value = 0;
    TryDeviceStrToDateTime(ReadSystemXmlText(ASetup, ANode, AName, QStringLiteral("0")), value);
    return value;
}

template <typename T>
T ReadSystemXmlUnsigned(core::TXMLSetup& ASetup, core::PVzNode ANode, const QString& AName)
{
    std::uint64_t value = 0;
    if (!core::TryStrToUInt64(ReadSystemXmlText(ASetup, ANode, AName, QStringLiteral("0")), value)
        || value > std::numeric_limits<T>::max())
        return 0;
    return static_cast<T>(value);
}

} // namespace

TKVRTAmplifierProperties::~TKVRTAmplifierProperties() = default;

void TKVRTAmplifierProperties::ReadXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    FIndex = ASetup.GetAttrInteger(ANode, QStringLiteral("index"));
    FId = ReadSystemXmlText(ASetup, ANode, QStringLiteral("id"));
    FIdNumbers.clear();
    for (const QString& part : FId.split(QLatin1Char('.')))
        FIdNumbers.push_back(core::StrToIntDef(part, 0));
    FSerialNumber = ReadSystemXmlText(ASetup, ANode, QStringLiteral("serialnumber"));
    FHWVersion = ReadSystemXmlText(ASetup, ANode, QStringLiteral("hwversion"));
    FFWVersion = ReadSystemXmlText(ASetup, ANode, QStringLiteral("fwversion"));
    FCalibrationDate = ReadSystemXmlDate(ASetup, ANode, QStringLiteral("calibrationdate"));
}

void TKVRTAmplifierPropertiesList::ReadXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    FItems.clear();
    const std::int32_t count = ASetup.GetChildCount(ANode);
    for (std::int32_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<TKVRTAmplifierProperties>();
        entry->ReadXML(ASetup, ASetup.GetChild(ANode, i));
        FItems.push_back(std::move(entry));
    }
}

TKVRTIpBoardProperties::~TKVRTIpBoardProperties() = default;

void TKVRTIpBoardProperties::ReadXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    FSerialNumber = ReadSystemXmlText(ASetup, ANode, QStringLiteral("serialnumber"));
    FHWVersion = ReadSystemXmlText(ASetup, ANode, QStringLiteral("hwversion"));
    FCalibrationDate = ReadSystemXmlDate(ASetup, ANode, QStringLiteral("calibrationdate"));
}

TKVRTSystemProperties::TKVRTSystemProperties()
    : FAmplifiersList(std::make_unique<TKVRTAmplifierPropertiesList>()),
      FIpBoardProperties(std::make_unique<TKVRTIpBoardProperties>())
{
}

TKVRTSystemProperties::~TKVRTSystemProperties() = default;

void TKVRTSystemProperties::ReadSystemProperties(const QString& APath)
{
    core::TXMLSetup setup;
    if (!QFileInfo::exists(APath))
        return;
    setup.LoadXMLDocument(APath);
    core::PVzNode root = setup.StartNode();
    if (!root || setup.GetNodeName(root) != QLatin1String("system"))
        return;

    core::PVzNode general = setup.FindNode(root, QStringLiteral("general"));
    setup.ReadInteger(general, QStringLiteral("id"), FDeviceId, 0);
    FDeviceName = ReadSystemXmlText(setup, general, QStringLiteral("model"));
    FDeviceDisplayName = setup.NodeExists(general, QStringLiteral("modeldisplayname"))
                             ? ReadSystemXmlText(setup, general, QStringLiteral("modeldisplayname"))
                             : FDeviceName;
    FUpdatePackageName = ReadSystemXmlText(setup, general, QStringLiteral("updatepackagename"));
    FSerialNumber = ReadSystemXmlText(setup, general, QStringLiteral("serialNumber"));
    FSystemSerialNumber = ReadSystemXmlText(setup, general, QStringLiteral("systemserialnumber"));
    FAdjustmentDate = ReadSystemXmlDate(setup, general, QStringLiteral("adjustmentdate"));
    FCalibrationDate = ReadSystemXmlDate(setup, general, QStringLiteral("calibrationdate"));
    FVersion = ReadSystemXmlText(setup, general, QStringLiteral("version"));
    FHardwareVersion = ReadSystemXmlText(setup, general, QStringLiteral("hardwareversion"));
    FVCXOValue = ReadSystemXmlUnsigned<std::uint64_t>(setup, general, QStringLiteral("vcxovalue"));
    FStructKey = ReadSystemXmlUnsigned<std::uint32_t>(setup, general, QStringLiteral("structkey"));
    FStructVersion = ReadSystemXmlUnsigned<std::uint32_t>(setup, general, QStringLiteral("structversion"));
    setup.ReadBoolean(general, QStringLiteral("extCalRef"), FExtCalRef, false);

    const QStringList parts = FVersion.split(QLatin1Char('.'));
    VELMORA_ASSERT(parts.size() == 4);
    FKVVersion = core::StrToInt(parts[0]);
    FBundleBuild = core::StrToInt(parts[3]);
    FBundleVersion = std::make_unique<TVersionInfo>(FKVVersion, core::StrToInt(parts[1]), core::StrToInt(parts[2]));

    if (core::PVzNode firmware = setup.FindNode(root, QStringLiteral("firmware"))) {
        const auto readIfPresent = [&](const QString& AParent, const QString& AName, QString& AField) {
            core::PVzNode parent = setup.FindNode(firmware, AParent);
            if (setup.NodeExists(parent, AName))
                AField = ReadSystemXmlText(setup, parent, AName);
        };
        readIfPresent(QStringLiteral("bitstream"), QStringLiteral("version"), FBistreamVersion);
        readIfPresent(QStringLiteral("uboot"), QStringLiteral("version"), FUbootVersion);
        readIfPresent(QStringLiteral("image"), QStringLiteral("platformversion"), FPlatformVersion);
        readIfPresent(QStringLiteral("image"), QStringLiteral("version"), FLinuxVersion);
    }

    core::PVzNode application = setup.FindNode(root, QStringLiteral("application"));
    FApplicationVersion = ReadSystemXmlText(setup, application, QStringLiteral("version"));
    FVzuBranch = ReadSystemXmlText(setup, application, QStringLiteral("commit_branch"));
    FVzuCommit = ReadSystemXmlText(setup, application, QStringLiteral("commit_hash"));
    FVzuDate = ReadSystemXmlText(setup, application, QStringLiteral("commit_date"));
    FBootType = ReadSystemXmlText(setup, setup.FindNode(root, QStringLiteral("boot")), QStringLiteral("device"));
    FSystemDirectories = ReadSystemXmlText(setup, setup.FindNode(root, QStringLiteral("directories")), QStringLiteral("data"));

    FSupportedOptions.clear();
    core::PVzNode supports = setup.FindNode(root, QStringLiteral("supports"));
    const std::int32_t optionCount = setup.GetChildCount(supports);
    for (std::int32_t i = 0; i < optionCount; ++i) {
        core::PVzNode option = setup.GetChild(supports, i);
        FSupportedOptions[setup.GetAttrInteger(option, QStringLiteral("id"))] = setup.GetNodeText(option);
    }

    FAmplifiersList->ReadXML(setup, setup.FindNode(root, QStringLiteral("amplifiers")));

    if (core::PVzNode ipboard = setup.FindNode(root, QStringLiteral("ipboard")))
        FIpBoardProperties->ReadXML(setup, ipboard);
    if (core::PVzNode firmwareIpboard = setup.FindNode(setup.FindNode(root, QStringLiteral("firmware")), QStringLiteral("ipboard"))) {
        FIpBoardProperties->SetHWRevision(ReadSystemXmlText(setup, firmwareIpboard, QStringLiteral("hwversion")));
        FIpBoardProperties->SetFWVersion(ReadSystemXmlText(setup, firmwareIpboard, QStringLiteral("fwversion")));
    }
}

void TKVRTSystemProperties::SetAsSimulator()
{
    FDeviceDisplayName = QStringLiteral("Simulator");
    FSerialNumber = QStringLiteral("1234");
    FVersion = QStringLiteral("0.0.0.0");
}

bool TKVRTSystemProperties::SupportsOption(std::int32_t AId) const
{
    return FSupportedOptions.count(AId) != 0;
}

bool TKVRTSystemProperties::SupportsOption(const QString& ADesc) const
{
    for (const auto& [id, text] : FSupportedOptions)
        if (text == ADesc)
            return true;
    return false;
}

QString TKVRTSystemProperties::GetUpdatePackageName() const
{
    if (FUpdatePackageName == QLatin1String("ORBENir-VOV"))
        return QStringLiteral("ORBEN-VOV");
    return FUpdatePackageName.isEmpty() ? FDeviceName : FUpdatePackageName;
}

} // namespace velmora::network
