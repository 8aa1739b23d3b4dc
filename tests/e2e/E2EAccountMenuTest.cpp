// The account menu of the device list on the default station, as the signed-in operator of an
// internal station uses it: the user's information and roles and permissions as the identity
// service and the ERP give them, logging out (the session revoked, the indicator offline, the
// entries gone); and Help "Version information" with the program's version.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "controls/MemoFormUnit.h"
#include "erp/MarokinERP.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace velmora::e2etests {
namespace {

// Drives the running program's menu actions from inside the RunProgram callback and compares what
// the text windows show with a canned ERP answer. SetUp stores that answer and
// ApplyLaboratorySettings switches on internal mode, so both are in place for the checks made in
// the callback. OpenAuthMenu sends the menu's opening signal and AuthItem finds the entries by
// object name. ShownText then triggers an entry and closes the window it opens. The version test
// takes another path: a modal runner set on the main form hands it the dialog.
class E2EAccountMenu : public E2EProgram {
protected:
    void SetUp() override
    {
        E2EProgram::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be tested here before FErp is used.
        if (HasFatalFailure())
            return;
        // The expected texts in the first test follow from this answer: changing a name, a
        // permission or their order changes the lines it must find.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                     R"({"email":"ada@lab.test","display_name":"Ada Byron",)"
                     R"("permissions":["view-serials","update-serials","create-serial-calibrations"],)"
                     R"("roles":["calibration-technician"]})");
    }
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EProgram::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetInternalModeEnabled(true);
    }
    // Triggers AAction and returns the title and lines of the text window it shows modally.
    static std::pair<QString, QStringList> ShownText(QAction& AAction)
    {
        std::pair<QString, QStringList> seen;
        QTimer timer;
        timer.setInterval(10);
        // trigger() does not return while the modal window is open, so the window has to be read
        // and closed from a timer that fires in its event loop.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* memo = dynamic_cast<controls::TMemoForm*>(QApplication::activeModalWidget());
            // A tick that finds no visible memo window leaves the timer running, and the next one
            // tries again 10 ms later.
            if (memo == nullptr || !memo->isVisible())
                return;
            timer.stop();
            // Title and lines are copied before reject() ends the modal loop. If no window
            // appears, the pair stays empty, which the logged-out check relies on.
            seen = {memo->windowTitle(), memo->Lines()};
            memo->reject();
        });
        timer.start();
        AAction.trigger();
        return seen;
    }
    static QAction* AuthItem(app::TMKUSBDeviceFrame& AFrame, const char* AName)
    {
        return AFrame.findChild<QAction*>(QLatin1String(AName));
    }
    // The account menu as it opens.
    static QMenu* OpenAuthMenu(app::TMKUSBDeviceFrame& AFrame)
    {
        auto* menu = AFrame.findChild<QMenu*>(QStringLiteral("PopupMenuAuth"));
        // Emitting the signal runs the handlers connected to it without a popup on screen, which
        // would wait for input.
        if (menu != nullptr)
            Q_EMIT menu->aboutToShow();
        return menu;
    }
};

TEST_F(E2EAccountMenu, UserInformationRolesAndLogOutFollowTheIdentityServiceAndTheErp)
{
    RunProgram([&](app::TMainForm& AForm) {
        app::TMKUSBDeviceFrame* frame = AForm.MKUSBDeviceFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(AForm.MarokinERP().IsUserAuthenticated());
        ASSERT_NE(OpenAuthMenu(*frame), nullptr);
        QAction* information = AuthItem(*frame, "MenuItemAuthUserInformation");
        QAction* roles = AuthItem(*frame, "MenuItemAuthUserRolesAndPermissions");
        QAction* logOut = AuthItem(*frame, "MenuItemAuthLogOut");
        QAction* logIn = AuthItem(*frame, "MenuItemAuthLogIn");
        ASSERT_TRUE(information && roles && logOut && logIn);
        EXPECT_TRUE(information->isVisible());
        EXPECT_TRUE(roles->isVisible()) << "an internal station shows the roles";
        EXPECT_TRUE(logOut->isEnabled());
        EXPECT_FALSE(logIn->isEnabled());

        const auto [infoTitle, infoLines] = ShownText(*information);
        EXPECT_EQ(infoTitle, QStringLiteral("User information"));
        ASSERT_FALSE(infoLines.isEmpty());
        EXPECT_EQ(infoLines[0], QStringLiteral("User name: Ada Byron"));
        EXPECT_TRUE(infoLines.contains(QStringLiteral("Account: ada@lab.test"))) << infoLines.join('|').toStdString();
        const QString joined = infoLines.join(QLatin1Char('\n'));
        // Permissions are grouped by subject: view-serials and update-serials become the single
        // line "Serials: view, update".
        EXPECT_TRUE(joined.contains(QStringLiteral("Serials: view, update"))) << joined.toStdString();
        EXPECT_TRUE(joined.contains(QStringLiteral("Serial calibrations: create"))) << joined.toStdString();
        EXPECT_FALSE(joined.contains(QStringLiteral("ISO 17025 calibrations:"))) << "no such permission was given";

        const auto [rolesTitle, roleLines] = ShownText(*roles);
        EXPECT_EQ(rolesTitle, QStringLiteral("User roles and permissions"));
        // Unlike the user information, this window lists the raw identifiers in the order of the
        // ERP answer, with an empty line between the two blocks.
        EXPECT_EQ(roleLines, (QStringList{QStringLiteral("----- Roles -----"), QStringLiteral("calibration-technician"),
                                          QString(), QStringLiteral("----- Permissions -----"),
                                          QStringLiteral("view-serials"), QStringLiteral("update-serials"),
                                          QStringLiteral("create-serial-calibrations")}));

        // Log out: the session is revoked with the identity service, the indicator goes offline and
        // the account entries leave the menu.
        const int revokesBefore = FLogin.Snapshot().Revokes + FLogin.Snapshot().Deletes;
        logOut->trigger();
        QCoreApplication::processEvents();
        EXPECT_FALSE(AForm.MarokinERP().IsUserAuthenticated());
        // The two counters are summed, so either kind of request satisfies the check; only growth
        // since the count taken before logging out matters.
        EXPECT_GT(FLogin.Snapshot().Revokes + FLogin.Snapshot().Deletes, revokesBefore);
        auto* label = frame->findChild<QLabel*>(QStringLiteral("LabelAuth"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().trimmed(), QStringLiteral("Offline"));
        // The opening signal is sent again so that the entries are judged as the operator would
        // next see them.
        OpenAuthMenu(*frame);
        EXPECT_FALSE(information->isVisible());
        EXPECT_FALSE(logOut->isEnabled());
        EXPECT_TRUE(logIn->isEnabled());
        // The entries do nothing once logged out.
        EXPECT_EQ(ShownText(*information).first, QString());
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(E2EAccountMenu, VersionInformationShowsTheProgramsAndTheDaqApplicationsVersions)
{
    // Both are declared outside the callback because they are checked after the program has ended.
    QString title;
    QStringList lines;
    RunProgram([&](app::TMainForm& AForm) {
        // The runner reads the dialog and returns Accepted at once, so no modal loop starts and no
        // timer is needed here.
        AForm.SetMenuModalRunner([&](QDialog& ADialog) {
            if (auto* memo = dynamic_cast<controls::TMemoForm*>(&ADialog)) {
                title = memo->windowTitle();
                lines = memo->Lines();
            }
            return int(QDialog::Accepted);
        });
        QAction* item = AForm.MenuItem(QStringLiteral("Version information..."));
        ASSERT_NE(item, nullptr);
        item->trigger();
    });
    EXPECT_EQ(title, QStringLiteral("Version information"));
    const int program = lines.indexOf(QStringLiteral("Velmora"));
    // indexOf gives -1 for a missing heading, and this stops the test before that could be used as
    // an index.
    ASSERT_GE(program, 0) << lines.join('|').toStdString();
    // The version stands two lines below its heading: with the heading at index 4, the list needs
    // at least 7 lines.
    ASSERT_GT(lines.size(), program + 2);
    // the version the build was made as: the project's 26.2 (CMakeLists.txt) as year and month
    EXPECT_TRUE(lines[program + 2].startsWith(QStringLiteral("Version: 2026.02 "))) << lines[program + 2].toStdString();
    // value() yields an empty string past the end, so a short list fails the comparison instead of
    // being read out of range.
    EXPECT_EQ(lines.value(0), QStringLiteral("Marokin X"));
    EXPECT_TRUE(lines.value(2).startsWith(QStringLiteral("Version: "))) << lines.value(2).toStdString();
    // The prefix alone has 9 characters, so a longer line proves that some version text follows
    // it.
    EXPECT_GT(lines.value(2).size(), QStringLiteral("Version: ").size());
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
