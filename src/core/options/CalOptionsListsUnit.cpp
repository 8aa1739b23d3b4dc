// The companions of the program options: tolerance factors, custom report fields, calibration
// users, ISO 17025 party data and the remote-server access keys, each stored under the node the
// options object hands it.
#include "core/options/CalOptionsUnit.h"
#include "core/options/OptionFieldChecks.h"

#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/VelmoraUtils.h"
#include "core/xml/XMLSetupUnit.h"

#include <algorithm>

namespace velmora::core {

namespace {

const QString KItem = QStringLiteral("Item");
const QString KUnknown = QStringLiteral("Unknown");

} // namespace

// ---------------------------------------------------------------------------------------------
// TToleranceFactors

TToleranceFactors::TToleranceFactors()
{
    SetToleranceMode(tmProduction);
}

void TToleranceFactors::SetToleranceMode(TToleranceMode AValue)
{
    FToleranceMode = AValue;
    switch (AValue) {
    case tmProduction:
        FCMRToleranceFactor = FBridgeToleranceFactor = FExcToleranceFactor = FFiltersToleranceFactor = 1.0;
        FAIToleranceFactor = FAOToleranceFactor = FNoiseFloorToleranceFactor = 1.0;
        break;
    case tmHardSpec:
        FAIToleranceFactor = FAOToleranceFactor = FExcToleranceFactor = 1.0;
        FCMRToleranceFactor = FBridgeToleranceFactor = FFiltersToleranceFactor = FNoiseFloorToleranceFactor = 2.0;
        break;
    case tmCustom:
        break;
    }
}

void TToleranceFactors::SetFactor(double& AField, double AValue)
{
    if (FToleranceMode == tmCustom)
        AField = AValue;
}

void TToleranceFactors::SetCMRToleranceFactor(double AValue) { SetFactor(FCMRToleranceFactor, AValue); }
void TToleranceFactors::SetBridgeToleranceFactor(double AValue) { SetFactor(FBridgeToleranceFactor, AValue); }
void TToleranceFactors::SetExcToleranceFactor(double AValue) { SetFactor(FExcToleranceFactor, AValue); }
void TToleranceFactors::SetFiltersToleranceFactor(double AValue) { SetFactor(FFiltersToleranceFactor, AValue); }
void TToleranceFactors::SetAIToleranceFactor(double AValue) { SetFactor(FAIToleranceFactor, AValue); }
void TToleranceFactors::SetAOToleranceFactor(double AValue) { SetFactor(FAOToleranceFactor, AValue); }
void TToleranceFactors::SetNoiseFloorToleranceFactor(double AValue) { SetFactor(FNoiseFloorToleranceFactor, AValue); }

void TToleranceFactors::UpdateXML(TXMLSetup& ASetup, TVzNode* ANode)
{
    std::int32_t mode = FToleranceMode;
    ASetup.UpdateInteger(ANode, QStringLiteral("ToleranceMode"), mode, tmHardSpec);
    if (mode < tmProduction || mode > tmCustom)
        mode = tmCustom;
    SetToleranceMode(static_cast<TToleranceMode>(mode));
    // The factors of the presets are written for the record but only custom ones are read back.
    if (!ASetup.Write() && FToleranceMode != tmCustom)
        return;
    // A factor outside what the settings dialog allows is read as 1, with a log line.
    const QString owner = QStringLiteral("TToleranceFactors");
    const struct {
        const char* Element;
        const char* Caption;
        double& Value;
    } factors[] = {{"AI", "Analog in", FAIToleranceFactor},         {"AO", "Analog out", FAOToleranceFactor},
                   {"Excitation", "Excitation", FExcToleranceFactor}, {"NoiseFloor", "Noise floor", FNoiseFloorToleranceFactor},
                   {"CMR", "CMR", FCMRToleranceFactor},               {"Filters", "Filters", FFiltersToleranceFactor},
                   {"Bridge", "Bridge", FBridgeToleranceFactor}};
    for (const auto& factor : factors)
        UpdateRangedDouble(ASetup, ANode, QLatin1String(factor.Element), factor.Value, 1.0,
                           ToleranceFactorField(QLatin1String(factor.Caption)), owner);
}

// ---------------------------------------------------------------------------------------------
// Custom fields

QString TCustomField::CFTypeName() const
{
    switch (CFType) {
    case cfBeforeCalibration:
        return QStringLiteral("Before calibration");
    case cfAfterCalibration:
        return QStringLiteral("After calibration");
    case cfPredefined:
        break;
    }
    return QStringLiteral("Predefined");
}

TCustomField* TCustomFieldsList::AddField(const QString& AName, const QString& AValue, TCustomFieldType AType)
{
    auto field = std::make_unique<TCustomField>();
    field->Name = AName;
    field->Value = AValue;
    field->CFType = AType;
    return Add(std::move(field));
}

void TCustomFieldsList::Delete(int AIndex)
{
    Items(AIndex); // range check
    FItems.erase(FItems.begin() + AIndex);
}

void TCustomFieldsList::Clear()
{
    FItems.clear();
}

void TCustomFieldsList::UpdateXML(TXMLSetup& ASetup, TVzNode* ANode)
{
    if (ASetup.Write()) {
        if (!ANode)
            return;
        ASetup.DeleteAllChildNodes(ANode);
        for (const auto& field : FItems) {
            PVzNode item = ASetup.CreateNode(ANode, KItem, true);
            ASetup.WriteString(item, QStringLiteral("Name"), field->Name, KUnknown);
            ASetup.WriteString(item, QStringLiteral("Value"), field->Value, KUnknown);
            ASetup.WriteInteger(item, QStringLiteral("Type"), field->CFType, cfPredefined);
        }
        return;
    }
    Clear();
    const std::int32_t count = ASetup.GetChildCount(ANode);
    for (std::int32_t i = 0; i < count; ++i) {
        PVzNode item = ASetup.GetChild(ANode, i);
        if (!TXMLSetup::IsNodeName(item, KItem))
            continue;
        auto field = std::make_unique<TCustomField>();
        ASetup.ReadString(item, QStringLiteral("Name"), field->Name, KUnknown);
        ASetup.ReadString(item, QStringLiteral("Value"), field->Value, KUnknown);
        std::int32_t type = cfPredefined;
        ASetup.ReadInteger(item, QStringLiteral("Type"), type, cfPredefined);
        field->CFType = type >= cfPredefined && type <= cfAfterCalibration ? static_cast<TCustomFieldType>(type)
                                                                           : cfPredefined;
        Add(std::move(field));
    }
}

// ---------------------------------------------------------------------------------------------
// Calibration users

void TCalUser::Assign(const TCalUser& ACalUser)
{
    DisplayName = ACalUser.DisplayName;
    SignatureFileName = ACalUser.SignatureFileName;
    DBUpload = ACalUser.DBUpload;
    DBUsername = ACalUser.DBUsername;
    DBPassword = ACalUser.DBPassword;
}

TCalUsersList::TCalUsersList() = default;

TCalUser* TCalUsersList::CreateUser(const QString& AUsername, const QString& ASignatureFileName,
                                    const QString& ADBUsername, const QString& ADBPassword, bool ADBUpload)
{
    auto user = std::make_unique<TCalUser>();
    user->DisplayName = AUsername;
    user->SignatureFileName = ASignatureFileName;
    user->DBUsername = ADBUsername;
    user->DBPassword = ADBPassword;
    user->DBUpload = ADBUpload;
    return Add(std::move(user));
}

void TCalUsersList::Assign(const TCalUsersList& AFrom)
{
    if (&AFrom == this)
        return;
    Clear();
    for (const auto& user : AFrom.FItems) {
        auto copy = std::make_unique<TCalUser>();
        copy->Assign(*user);
        Add(std::move(copy));
    }
    const int selected = AFrom.IndexOf(AFrom.FSelectedCalUser);
    if (selected >= 0)
        FSelectedCalUser = Items(selected);
    else
        FSelectedCalUser = IsEmpty() ? nullptr : Items(0);
}

TCalUser* TCalUsersList::GetUserFromUsername(const QString& AUsername) const
{
    for (const auto& user : FItems) {
        if (user->DisplayName == AUsername)
            return user.get();
    }
    return nullptr;
}

TCalUser* TCalUsersList::GetUserFromDBUsername(const QString& AUsername) const
{
    for (const auto& user : FItems) {
        if (user->DBUsername == AUsername)
            return user.get();
    }
    return nullptr;
}

void TCalUsersList::Delete(int AIndex)
{
    TCalUser* user = Items(AIndex);
    FItems.erase(FItems.begin() + AIndex);
    if (FSelectedCalUser == user)
        FSelectedCalUser = IsEmpty() ? nullptr : Items(0);
}

void TCalUsersList::Clear()
{
    FSelectedCalUser = nullptr;
    FItems.clear();
}

void TCalUsersList::SetSelectedCalUser(TCalUser* AValue)
{
    if (IsEmpty())
        throw ERangeError(QStringLiteral("List index out of bounds (0)"));
    FSelectedCalUser = IndexOf(AValue) >= 0 ? AValue : Items(0);
}

const QStringList& TCalUsersList::UsersList()
{
    FUsersList.clear();
    for (const auto& user : FItems) {
        if (!user->DBUsername.isEmpty() && !FUsersList.contains(user->DBUsername))
            FUsersList.append(user->DBUsername);
    }
    return FUsersList;
}

void TCalUsersList::UpdateXML(TXMLSetup& ASetup, TVzNode* ANode)
{
    if (ASetup.Write()) {
        if (!ANode)
            return;
        // Removing every child also drops the scrambled "DBPassword" of files written earlier:
        // the ERP password is never stored.
        ASetup.DeleteAllChildNodes(ANode);
        ASetup.WriteInteger(ANode, QStringLiteral("Default"), std::max(IndexOf(FSelectedCalUser), 0), 0);
        for (const auto& user : FItems) {
            PVzNode item = ASetup.CreateNode(ANode, KItem, true);
            ASetup.WriteString(item, QStringLiteral("Username"), user->DisplayName, KUnknown);
            ASetup.WriteString(item, QStringLiteral("SignatureFileName"), user->SignatureFileName, QString());
            ASetup.WriteBoolean(item, QStringLiteral("DBUpload"), user->DBUpload, false);
            ASetup.WriteString(item, QStringLiteral("DBUsername"), Trim(user->DBUsername), QString());
        }
        return;
    }
    Clear();
    const std::int32_t count = ASetup.GetChildCount(ANode);
    for (std::int32_t i = 0; i < count; ++i) {
        PVzNode item = ASetup.GetChild(ANode, i);
        if (!TXMLSetup::IsNodeName(item, KItem))
            continue;
        auto user = std::make_unique<TCalUser>();
        ASetup.ReadString(item, QStringLiteral("Username"), user->DisplayName, KUnknown);
        ASetup.ReadString(item, QStringLiteral("SignatureFileName"), user->SignatureFileName, QString());
        ASetup.ReadBoolean(item, QStringLiteral("DBUpload"), user->DBUpload, false);
        ASetup.ReadString(item, QStringLiteral("DBUsername"), user->DBUsername, QString());
        // A "DBPassword" of an older file is left unread; the next write removes it.
        Add(std::move(user));
    }
    if (IsEmpty())
        CreateUser(KUnknown, QString(), QString(), QString(), false);
    std::int32_t selected = 0;
    ASetup.ReadInteger(ANode, QStringLiteral("Default"), selected, 0);
    FSelectedCalUser = Items(std::clamp(selected, 0, Count() - 1));
}

// ---------------------------------------------------------------------------------------------
// ISO 17025 data

void TISO17025UserData::Assign(const TISO17025UserData* AFrom)
{
    if (!AFrom)
        return;
    Name = AFrom->Name;
    Address = AFrom->Address;
}

TISO17025UserData& TISO17025UserData::WithName(const QString& AName)
{
    Name = AName;
    return *this;
}

TISO17025UserData& TISO17025UserData::WithAddress(const QString& AAddress)
{
    Address = AAddress;
    return *this;
}

void TISO17025UserData::UpdateXml(TXMLSetup& AXml, TVzNode* ANode)
{
    AXml.UpdateString(ANode, QStringLiteral("Name"), Name, QString());
    QString address = CRLFToPipe(Address);
    AXml.UpdateString(ANode, QStringLiteral("Address"), address, QString());
    if (!AXml.Write())
        Address = PipeToCRLF(address);
}

TISO17025CalibrationData::TISO17025CalibrationData()
    : FOwner(std::make_unique<TISO17025UserData>()),
      FApplicant(std::make_unique<TISO17025UserData>()),
      FPerformedBy(std::make_unique<TCalUser>()),
      FApprovedBy(std::make_unique<TCalUser>())
{
}

TISO17025CalibrationData::~TISO17025CalibrationData() = default;

// ---------------------------------------------------------------------------------------------
// Remote-server access keys

TAuthKeyField::TAuthKeyField() : LastChange(Now()) {}

TAuthKeyField* TRemoteServerAuthKeysList::AddKey(const QByteArray& AKey, const QString& ADescription)
{
    auto field = std::make_unique<TAuthKeyField>();
    field->Key = AKey;
    field->Description = ADescription;
    return Add(std::move(field));
}

void TRemoteServerAuthKeysList::Delete(int AIndex)
{
    Items(AIndex); // range check
    FItems.erase(FItems.begin() + AIndex);
}

void TRemoteServerAuthKeysList::Clear()
{
    FItems.clear();
}

TArrayOfBytes TRemoteServerAuthKeysList::GetKeys() const
{
    TArrayOfBytes keys;
    keys.reserve(FItems.size());
    for (const auto& field : FItems)
        keys.push_back(field->Key);
    return keys;
}

void TRemoteServerAuthKeysList::UpdateXML(TXMLSetup& ASetup, TVzNode* ANode)
{
    const QString empty = QStringLiteral("empty");
    if (ASetup.Write()) {
        if (!ANode)
            return;
        ASetup.DeleteAllChildNodes(ANode);
        for (const auto& field : FItems) {
            PVzNode item = ASetup.CreateNode(ANode, KItem, true);
            ASetup.WriteString(item, QStringLiteral("Key"), QString::fromLatin1(field->Key.toBase64()), empty);
            ASetup.WriteString(item, QStringLiteral("Description"), field->Description, KUnknown);
            ASetup.WriteDateTime(item, QStringLiteral("LastChange"), field->LastChange);
        }
        return;
    }
    Clear();
    const std::int32_t count = ASetup.GetChildCount(ANode);
    for (std::int32_t i = 0; i < count; ++i) {
        PVzNode item = ASetup.GetChild(ANode, i);
        if (!TXMLSetup::IsNodeName(item, KItem))
            continue;
        QString keyText;
        ASetup.ReadString(item, QStringLiteral("Key"), keyText, empty);
        if (keyText == empty)
            continue;
        auto field = std::make_unique<TAuthKeyField>();
        field->Key = QByteArray::fromBase64(keyText.toLatin1());
        ASetup.ReadString(item, QStringLiteral("Description"), field->Description, QStringLiteral("Description"));
        ASetup.ReadDateTime(item, QStringLiteral("LastChange"), field->LastChange);
        Add(std::move(field));
    }
}

} // namespace velmora::core
