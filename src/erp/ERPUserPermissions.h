// The program's vocabulary of ERP permissions and roles (fixed ids with their ERP names and the
// tool role level that carries each tool permission) and what the logged-in user was granted,
// with the two listings of the user panel. Callers ask by id; presence tests ignore case, removal
// compares exactly. Used by one thread at a time.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace velmora::erp {

class TERPPermissions {
public:
    // Ids 0 to 11, then the tool permissions 100 to 139.
    static std::vector<std::int32_t> GetPermissionList();
    static std::vector<std::int32_t> GetVOZarorPermissionList();
    // Roles 100 to 103.
    static std::vector<std::int32_t> GetRoleList();
    static std::vector<std::int32_t> GetVOZarorRoleList();
    // The ERP name; empty for an id without one.
    static QString GetPermissionName(std::int32_t APermissionId);
    static QString GetRoleName(std::int32_t ARoleId);
    // 100 to 103 for the tool permissions, -1 for every other id.
    static std::int32_t GetVOZarorPermissionRoleLevel(std::int32_t APermissionId);
};

class TERPUserPermissions {
public:
    TERPUserPermissions() = default;

    void Clear();
    void Assign(const TERPUserPermissions& AERPUserPermissions);

    const QStringList& Permissions() const { return FPermissions; }
    const QStringList& Roles() const { return FRoles; }

    // True when added (not present yet, ignoring case); an id without a name adds nothing.
    bool GrantPermission(const QString& APermission);
    bool GrantPermission(std::int32_t APermissionId);
    // True when at least one was added.
    bool GrantPermissions(const QStringList& APermissions);
    bool GrantRole(const QString& ARole);
    bool GrantRole(std::int32_t ARoleId);
    bool GrantRoles(const QStringList& ARoles);

    // True when an entry equal to the text was removed.
    bool RevokePermission(const QString& APermission);
    bool RevokePermission(std::int32_t APermissionId);
    bool RevokePermissions(const QStringList& APermissions);
    bool RevokeRole(const QString& ARole);
    bool RevokeRole(std::int32_t ARoleId);
    bool RevokeRoles(const QStringList& ARoles);

    bool HasPermission(std::int32_t APermissionId) const;
    // Every id granted; true for none.
    bool HasPermissions(const std::vector<std::int32_t>& APermissionIds) const;
    bool HasRole(std::int32_t ARoleId) const;

    bool HasViewSerialsPermission() const { return HasPermission(0); }
    bool HasCreateSerialsPermission() const { return HasPermission(1); }
    bool HasUpdateSerialsPermission() const { return HasPermission(2); }
    bool HasDeleteSerialsPermission() const { return HasPermission(3); }
    bool HasFactoryCalibrationPermissions() const { return HasPermissions({4, 5, 6, 7}); }
    bool HasISO17025CalibrationPermissions() const { return HasPermissions({8, 9, 10, 11}); }

    // The calibration rights in words, and for the tools the deviations from the user's role:
    // "+" for grants above it, "-" for missing ones it would carry. Lines end with CR LF; a
    // non-empty listing starts with one.
    QString GetCalibrationPermissionListing() const;
    // CR LF, two blanks, "•", " KV Tools: " and "level-0" to "level-4".
    QString GetCalibrationRoleListing() const;

    // ASecond when AFirst is empty, AFirst when ASecond is, else AFirst + ASeparator + ASecond.
    static QString JoinWithSeparator(const QString& AFirst, const QString& ASecond, const QString& ASeparator);

private:
    // The highest tool role held (103 down to 100), -1 for none.
    std::int32_t UserToolLevel() const;

    QStringList FPermissions;
    QStringList FRoles;
};

} // namespace velmora::erp
