// The permission and role tables and the user's grants.
#include "erp/ERPUserPermissions.h"

#include <array>

namespace velmora::erp {
namespace {

// Ids 0 to 11.
constexpr std::array<const char*, 12> ERPPermissionsBaseNames = {
    "view-serials",
    "create-serials",
    "update-serials",
    "delete-serials",
    "view-serial-calibrations",
    "create-serial-calibrations",
    "update-serial-calibrations",
    "delete-serial-calibrations",
    "view-iso-calibrations",
    "create-iso-calibrations",
    "update-iso-calibrations",
    "delete-iso-calibrations",
};

// Ids 100 to 139 after "kv-tools-"; the comments give the role level that carries each block.
constexpr std::array<const char*, 40> ERPPermissionsToolNames = {
    // level 100: ids 100 to 114
    "device-index-property", "hw-version-property", "device-sub-type-property", "ethercat-revision-property",
    "connector-type-property", "shunt-values-property", "bridge-resistor-values-property",
    "hp-filter-values-property", "hw-capabilities-property", "base-device-flag", "base-system-flag",
    "serial-information-upload-action", "device-programming-action", "device-initialization-action",
    "initialize-structure-action",
    // level 101: ids 115 to 123
    "box-serial-number-property", "adjustment-date-property", "calibration-date-property",
    "structure-version-property", "calibration-structure-version-property", "gps-type-property",
    "device-type-property", "assign-system-serial-number-action", "remove-system-serial-number-action",
    // level 102: ids 124 to 130
    "device-id-property", "vcxo-value-property", "number-of-modules-property", "number-of-can-ports-property",
    "structure-key-property", "tavren-2xcan-usb-flag", "module-id-property",
    // level 103: ids 131 to 139
    "serial-number-property", "motherboard-serial-number-property", "system-serial-number-property",
    "max-sample-rate-property", "max-50-khz-sample-rate-flag", "demo-flag", "extended-warranty-flag",
    "initialize-esi-action", "reset-structure-action",
};

// Matches whole entries, not parts of them: "View-Serials" finds "view-serials", but "view" does
// not.
bool ERPPermissionsContains(const QStringList& AList, const QString& AText)
{
    return AList.contains(AText, Qt::CaseInsensitive);
}

// True only when the list grew. A text already held in another letter case counts as present, and
// the spelling stored first is kept.
bool ERPPermissionsGrant(QStringList& AList, const QString& AText)
{
    if (ERPPermissionsContains(AList, AText))
        return false;
    AList.append(AText);
    return true;
}

// Removes at most one entry, which is enough for lists filled through ERPPermissionsGrant, since
// that adds no text twice. False means the list is unchanged.
bool ERPPermissionsRevoke(QStringList& AList, const QString& AText)
{
    const qsizetype index = AList.indexOf(AText);
    if (index < 0)
        return false;
    AList.removeAt(index);
    return true;
}

// The listings put this break before each entry, not after it, so their text can be appended
// directly to a heading.
const QString ERPPermissionsLineBreak = QStringLiteral("\r\n");
const QString ERPPermissionsBullet = QStringLiteral("  \u2022");

} // namespace

// Ascending ids: 12 base permissions, then 40 tool permissions, 52 in all. Ids 12 to 99 are not
// assigned.
std::vector<std::int32_t> TERPPermissions::GetPermissionList()
{
    std::vector<std::int32_t> list;
    for (std::int32_t id = 0; id <= 11; ++id)
        list.push_back(id);
    for (std::int32_t id : GetVOZarorPermissionList())
        list.push_back(id);
    return list;
}

// The bounds must stay in step with the tool name table, whose 40 entries are ids 100 to 139, and
// with the ranges in GetPermissionName and GetVOZarorPermissionRoleLevel.
std::vector<std::int32_t> TERPPermissions::GetVOZarorPermissionList()
{
    std::vector<std::int32_t> list;
    for (std::int32_t id = 100; id <= 139; ++id)
        list.push_back(id);
    return list;
}

std::vector<std::int32_t> TERPPermissions::GetRoleList() { return {100, 101, 102, 103}; }

std::vector<std::int32_t> TERPPermissions::GetVOZarorRoleList() { return {100, 101, 102, 103}; }

// The id selects the table entry by position, so inserting or reordering names changes what
// existing ids mean. Id 115 is entry 15 and gives "kv-tools-box-serial-number-property". An
// unknown id gives an empty name, which the id-based methods below treat as "no such permission".
QString TERPPermissions::GetPermissionName(std::int32_t APermissionId)
{
    if (APermissionId >= 0 && APermissionId <= 11)
        return QString::fromLatin1(ERPPermissionsBaseNames[static_cast<std::size_t>(APermissionId)]);
    if (APermissionId >= 100 && APermissionId <= 139)
        return QStringLiteral("kv-tools-") +
               QString::fromLatin1(ERPPermissionsToolNames[static_cast<std::size_t>(APermissionId - 100)]);
    return QString();
}

// Role ids start at 100 but the levels in the names start at 1: 100 gives "kv-tools-level-1" and
// 103 gives "kv-tools-level-4".
QString TERPPermissions::GetRoleName(std::int32_t ARoleId)
{
    if (ARoleId >= 100 && ARoleId <= 103)
        return QStringLiteral("kv-tools-level-%1").arg(ARoleId - 99);
    return QString();
}

// Answers the role id whose block holds the permission: 123 gives 101, 124 gives 102. The bounds
// repeat the blocks of the tool name table and must move with them. Base permissions (0 to 11)
// belong to no tool role and give -1.
std::int32_t TERPPermissions::GetVOZarorPermissionRoleLevel(std::int32_t APermissionId)
{
    if (APermissionId >= 100 && APermissionId <= 114)
        return 100;
    if (APermissionId >= 115 && APermissionId <= 123)
        return 101;
    if (APermissionId >= 124 && APermissionId <= 130)
        return 102;
    if (APermissionId >= 131 && APermissionId <= 139)
        return 103;
    return -1;
}

void TERPUserPermissions::Clear()
{
    FPermissions.clear();
    FRoles.clear();
}

void TERPUserPermissions::Assign(const TERPUserPermissions& AERPUserPermissions)
{
    Clear();
    FPermissions = AERPUserPermissions.FPermissions;
    FRoles = AERPUserPermissions.FRoles;
}

bool TERPUserPermissions::GrantPermission(const QString& APermission) { return ERPPermissionsGrant(FPermissions, APermission); }

// Grants are stored as names, so the id is translated first; an unknown id changes nothing and
// gives false.
bool TERPUserPermissions::GrantPermission(std::int32_t APermissionId)
{
    const QString name = TERPPermissions::GetPermissionName(APermissionId);
    return !name.isEmpty() && GrantPermission(name);
}

bool TERPUserPermissions::GrantPermissions(const QStringList& APermissions)
{
    bool added = false;
    // The call stands left of || so that it runs for each entry; the other way round, the loop
    // would stop granting after the first success. The result is true when at least one entry was
    // new.
    for (const QString& permission : APermissions)
        added = GrantPermission(permission) || added;
    return added;
}

bool TERPUserPermissions::GrantRole(const QString& ARole) { return ERPPermissionsGrant(FRoles, ARole); }

bool TERPUserPermissions::GrantRole(std::int32_t ARoleId)
{
    const QString name = TERPPermissions::GetRoleName(ARoleId);
    return !name.isEmpty() && GrantRole(name);
}

bool TERPUserPermissions::GrantRoles(const QStringList& ARoles)
{
    bool added = false;
    for (const QString& role : ARoles)
        added = GrantRole(role) || added;
    return added;
}

bool TERPUserPermissions::RevokePermission(const QString& APermission)
{
    return ERPPermissionsRevoke(FPermissions, APermission);
}

bool TERPUserPermissions::RevokePermission(std::int32_t APermissionId)
{
    const QString name = TERPPermissions::GetPermissionName(APermissionId);
    return !name.isEmpty() && RevokePermission(name);
}

bool TERPUserPermissions::RevokePermissions(const QStringList& APermissions)
{
    bool removed = false;
    // The call comes first here too, so one successful removal does not keep the later ones from
    // being tried.
    for (const QString& permission : APermissions)
        removed = RevokePermission(permission) || removed;
    return removed;
}

bool TERPUserPermissions::RevokeRole(const QString& ARole) { return ERPPermissionsRevoke(FRoles, ARole); }

bool TERPUserPermissions::RevokeRole(std::int32_t ARoleId)
{
    const QString name = TERPPermissions::GetRoleName(ARoleId);
    return !name.isEmpty() && RevokeRole(name);
}

bool TERPUserPermissions::RevokeRoles(const QStringList& ARoles)
{
    bool removed = false;
    for (const QString& role : ARoles)
        removed = RevokeRole(role) || removed;
    return removed;
}

// Looks only at the permissions granted by name. Holding a role does not imply the permissions of
// its level here.
bool TERPUserPermissions::HasPermission(std::int32_t APermissionId) const
{
    const QString name = TERPPermissions::GetPermissionName(APermissionId);
    return !name.isEmpty() && ERPPermissionsContains(FPermissions, name);
}

// All ids must be held: one unknown id makes the answer false, while an empty list gives true.
bool TERPUserPermissions::HasPermissions(const std::vector<std::int32_t>& APermissionIds) const
{
    for (std::int32_t id : APermissionIds)
        if (!HasPermission(id))
            return false;
    return true;
}

bool TERPUserPermissions::HasRole(std::int32_t ARoleId) const
{
    const QString name = TERPPermissions::GetRoleName(ARoleId);
    return !name.isEmpty() && ERPPermissionsContains(FRoles, name);
}

// Adds the separator only between two non-empty texts, so a caller can start from an empty text
// and append in a loop without a leading separator.
QString TERPUserPermissions::JoinWithSeparator(const QString& AFirst, const QString& ASecond, const QString& ASeparator)
{
    if (AFirst.isEmpty())
        return ASecond;
    if (ASecond.isEmpty())
        return AFirst;
    return AFirst + ASeparator + ASecond;
}

// Tries the highest role first, so a user holding 100 and 102 gets 102. Without any tool role the
// result is -1, which is below every level a tool permission needs.
std::int32_t TERPUserPermissions::UserToolLevel() const
{
    for (std::int32_t role = 103; role >= 100; --role)
        if (HasRole(role))
            return role;
    return -1;
}

// Lists the base permissions by group, then only those tool permissions that differ from what the
// user's highest role carries. Empty when there is nothing to show.
QString TERPUserPermissions::GetCalibrationPermissionListing() const
{
    static const std::array<const char*, 3> labels = {" Serials: ", " Serial calibrations: ", " ISO 17025 calibrations: "};
    static const std::array<const char*, 4> words = {"view", "create", "update", "delete"};
    QString listing;
    for (std::size_t group = 0; group < labels.size(); ++group) {
        QString joined;
        // Each group covers four consecutive ids in the order of the words: group 1, word 2 is id
        // 6, "update-serial-calibrations". The order of labels and words must therefore follow the
        // base name table.
        for (std::size_t word = 0; word < words.size(); ++word)
            if (HasPermission(static_cast<std::int32_t>(group * 4 + word)))
                joined = JoinWithSeparator(joined, QString::fromLatin1(words[word]), QStringLiteral(", "));
        if (!joined.isEmpty())
            listing += ERPPermissionsLineBreak + ERPPermissionsBullet + QString::fromLatin1(labels[group]) + joined;
    }

    const std::int32_t level = UserToolLevel();
    QString lines;
    for (std::int32_t id : TERPPermissions::GetVOZarorPermissionList()) {
        const std::int32_t needed = TERPPermissions::GetVOZarorPermissionRoleLevel(id);
        const bool granted = HasPermission(id);
        // A plus marks a grant beyond the role, a minus one the role carries but the user lacks.
        // At level 101, a granted id 124 (needs 102) gets a plus and a missing id 115 gets a
        // minus. At level -1 each granted tool permission gets a plus and no minus appears.
        if (granted && needed > level)
            lines += ERPPermissionsLineBreak + QStringLiteral("    + ") + TERPPermissions::GetPermissionName(id);
        else if (!granted && level >= needed)
            lines += ERPPermissionsLineBreak + QStringLiteral("    - ") + TERPPermissions::GetPermissionName(id);
    }
    // The heading appears only when there are differences; grants that match the role exactly
    // leave the whole block out.
    if (!lines.isEmpty())
        listing += ERPPermissionsLineBreak + ERPPermissionsBullet + QStringLiteral(" KV Tools:") + lines;
    return listing;
}

QString TERPUserPermissions::GetCalibrationRoleListing() const
{
    const std::int32_t level = UserToolLevel();
    // Turns the role id into the number used in the role names: 103 gives "level-4", and no tool
    // role (-1) gives "level-0".
    const QString levelText = QStringLiteral("level-%1").arg(level < 0 ? 0 : level - 99);
    return ERPPermissionsLineBreak + ERPPermissionsBullet + QStringLiteral(" KV Tools: ") + levelText;
}

} // namespace velmora::erp
