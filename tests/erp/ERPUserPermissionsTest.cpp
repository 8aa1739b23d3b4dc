// The permission and role vocabulary and the user's grants: names and levels by id, presence that
// ignores case, exact removal, and the two listings of the user panel.
#include "erp/ERPUserPermissions.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::erp {
namespace {

// A group opens with this line break, so a listing starts with "\r\n" even for its first group.
// The space after the bullet is not part of the constant; the expected texts add it.
const QString ERPUserPermissionsBullet = QStringLiteral("\r\n  \u2022");

TEST(TERPPermissions, NamesAndLevelsById)
{
    struct TCase {
        std::int32_t Id;
        const char* Name;
        std::int32_t Level;
    };
    // The rows sit on both sides of the level edges: 114 to 115 goes from 100 to 101, 123 to 124
    // from 101 to 102, 130 to 131 from 102 to 103. Ids 0 to 11 lie outside the tool roles, so the
    // tested ones have a name but level -1; unknown and negative ids give an empty name and -1.
    const TCase cases[] = {
        {0, "view-serials", -1},
        {3, "delete-serials", -1},
        {7, "delete-serial-calibrations", -1},
        {11, "delete-iso-calibrations", -1},
        {12, "", -1},
        {99, "", -1},
        {100, "kv-tools-device-index-property", 100},
        {114, "kv-tools-initialize-structure-action", 100},
        {115, "kv-tools-box-serial-number-property", 101},
        {120, "kv-tools-gps-type-property", 101},
        {123, "kv-tools-remove-system-serial-number-action", 101},
        {124, "kv-tools-device-id-property", 102},
        {129, "kv-tools-tavren-2xcan-usb-flag", 102},
        {130, "kv-tools-module-id-property", 102},
        {131, "kv-tools-serial-number-property", 103},
        {135, "kv-tools-max-50-khz-sample-rate-flag", 103},
        {136, "kv-tools-demo-flag", 103},
        {139, "kv-tools-reset-structure-action", 103},
        {140, "", -1},
        {-1, "", -1},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Id);
        // QString compares null and empty as equal, so the "" rows accept either form of an
        // unknown name.
        EXPECT_EQ(TERPPermissions::GetPermissionName(test.Id), QString::fromLatin1(test.Name));
        EXPECT_EQ(TERPPermissions::GetVOZarorPermissionRoleLevel(test.Id), test.Level);
    }
    EXPECT_EQ(TERPPermissions::GetRoleName(100), QStringLiteral("kv-tools-level-1"));
    EXPECT_EQ(TERPPermissions::GetRoleName(103), QStringLiteral("kv-tools-level-4"));
    EXPECT_EQ(TERPPermissions::GetRoleName(104), QString());
    // The list is dense while the ids are not: 12 ids from 0 to 11 and 40 from 100 to 139 make 52,
    // and index 12 already holds id 100.
    EXPECT_EQ(TERPPermissions::GetPermissionList().size(), 52u);
    EXPECT_EQ(TERPPermissions::GetPermissionList()[12], 100);
    EXPECT_EQ(TERPPermissions::GetRoleList(), (std::vector<std::int32_t>{100, 101, 102, 103}));
}

TEST(TERPUserPermissions, PresenceIgnoresCaseAndRemovalIsExact)
{
    TERPUserPermissions user;
    EXPECT_TRUE(user.GrantPermission(QStringLiteral("view-serials")));
    // A grant reports whether something was added. A spelling that differs only in case counts as
    // held, so the list stays at one entry.
    EXPECT_FALSE(user.GrantPermission(QStringLiteral("VIEW-SERIALS")));
    EXPECT_EQ(user.Permissions().size(), 1);
    EXPECT_FALSE(user.GrantPermission(50)) << "no name, nothing granted";
    EXPECT_FALSE(user.HasPermission(50));
    // An empty requirement is met by a user with whatever grants; callers must not read true as
    // proof of a right.
    EXPECT_TRUE(user.HasPermissions({}));
    // The text is kept as spelled. The lookup below ignores case and finds it, but id 2 stands for
    // the lower-case name, so removal by id misses and only the same spelling removes it.
    EXPECT_TRUE(user.GrantPermission(QStringLiteral("Update-Serials")));
    EXPECT_TRUE(user.HasUpdateSerialsPermission()) << "presence ignores case";
    EXPECT_FALSE(user.RevokePermission(2)) << "removal compares exactly";
    EXPECT_TRUE(user.RevokePermission(QStringLiteral("Update-Serials")));
    EXPECT_FALSE(user.GrantPermissions({QStringLiteral("view-serials")}));
    // One new name among held ones is enough for true; the line above, with nothing new, gives
    // false.
    EXPECT_TRUE(user.GrantPermissions({QStringLiteral("view-serials"), QStringLiteral("create-serials")}));
    EXPECT_TRUE(user.GrantRole(101));
    EXPECT_TRUE(user.HasRole(101));
    EXPECT_FALSE(user.HasRole(100));
    // The unheld "x" does not spoil the result: removing one of the names suffices. The second
    // name is role 101 in words.
    EXPECT_TRUE(user.RevokeRoles({QStringLiteral("x"), QStringLiteral("kv-tools-level-2")}));
    EXPECT_FALSE(user.HasRole(101));

    TERPUserPermissions copy;
    copy.GrantRole(103);
    // Assign replaces and does not merge: role 103 disappears because the source holds no role by
    // now.
    copy.Assign(user);
    EXPECT_EQ(copy.Permissions(), user.Permissions());
    EXPECT_TRUE(copy.Roles().isEmpty());
    // Ids 4 to 7 complete the factory calibration rights. The ISO rights, such as
    // delete-iso-calibrations (11), stay ungranted, which keeps the two checks apart.
    for (std::int32_t id = 4; id <= 7; ++id)
        copy.GrantPermission(id);
    EXPECT_TRUE(copy.HasFactoryCalibrationPermissions());
    EXPECT_FALSE(copy.HasISO17025CalibrationPermissions());
}

TEST(TERPUserPermissions, ListingOfCalibrationRightsInWords)
{
    TERPUserPermissions user;
    EXPECT_EQ(user.GetCalibrationPermissionListing(), QString());
    // Granted in reverse on purpose of the check: the words come out in the fixed order view,
    // update, not in the order of granting.
    user.GrantPermissions({QStringLiteral("update-serials"), QStringLiteral("view-serials")});
    EXPECT_EQ(user.GetCalibrationPermissionListing(), ERPUserPermissionsBullet + QStringLiteral(" Serials: view, update"));
    user.GrantPermissions({QStringLiteral("delete-iso-calibrations"), QStringLiteral("view-iso-calibrations")});
    EXPECT_EQ(user.GetCalibrationPermissionListing(),
              ERPUserPermissionsBullet + QStringLiteral(" Serials: view, update") + ERPUserPermissionsBullet +
                  QStringLiteral(" ISO 17025 calibrations: view, delete"));
}

TEST(TERPUserPermissions, ToolListingShowsDeviationsFromTheRole)
{
    TERPUserPermissions user;
    user.GrantRole(QStringLiteral("kv-tools-level-2"));
    // Level 2 covers tool ids 100 to 123. Leaving out 120 gives the "-" line; 124 and 139 lie
    // above the level and give the "+" lines. Rights that agree with the role are not listed, so
    // 23 held ones stay silent.
    for (std::int32_t id = 100; id <= 123; ++id)
        if (id != 120)
            user.GrantPermission(id);
    user.GrantPermission(124);
    user.GrantPermission(139);
    EXPECT_EQ(user.GetCalibrationPermissionListing(),
              ERPUserPermissionsBullet + QStringLiteral(" KV Tools:") + QStringLiteral("\r\n    - kv-tools-gps-type-property") +
                  QStringLiteral("\r\n    + kv-tools-device-id-property") +
                  QStringLiteral("\r\n    + kv-tools-reset-structure-action"));
    EXPECT_EQ(user.GetCalibrationRoleListing(), ERPUserPermissionsBullet + QStringLiteral(" KV Tools: level-2"));

    // Without a tool role the level counts as 0, so even a single tool right is a deviation and
    // shows with "+".
    TERPUserPermissions noRole;
    noRole.GrantPermission(QStringLiteral("kv-tools-demo-flag"));
    EXPECT_EQ(noRole.GetCalibrationPermissionListing(),
              ERPUserPermissionsBullet + QStringLiteral(" KV Tools:\r\n    + kv-tools-demo-flag"));
    EXPECT_EQ(noRole.GetCalibrationRoleListing(), ERPUserPermissionsBullet + QStringLiteral(" KV Tools: level-0"));

    TERPUserPermissions top;
    // With several tool roles the highest decides. Level 4 covers ids 100 to 139 and none is
    // granted, hence 40 "-" lines.
    top.GrantRoles({QStringLiteral("kv-tools-level-1"), QStringLiteral("kv-tools-level-4")});
    EXPECT_EQ(top.GetCalibrationRoleListing(), ERPUserPermissionsBullet + QStringLiteral(" KV Tools: level-4"));
    EXPECT_EQ(top.GetCalibrationPermissionListing().count(QStringLiteral("    - ")), 40) << "every tool right missing";
}

// The separator appears only between two non-empty parts, so a list can be built up from an empty
// text without a leading comma.
TEST(TERPUserPermissions, JoinWithSeparator)
{
    EXPECT_EQ(TERPUserPermissions::JoinWithSeparator(QString(), QStringLiteral("b"), QStringLiteral(", ")), QStringLiteral("b"));
    EXPECT_EQ(TERPUserPermissions::JoinWithSeparator(QStringLiteral("a"), QString(), QStringLiteral(", ")), QStringLiteral("a"));
    EXPECT_EQ(TERPUserPermissions::JoinWithSeparator(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral(", ")),
              QStringLiteral("a, b"));
}

} // namespace
} // namespace velmora::erp
