// The program's language on a machine without the matching system locale: the services started
// as main() starts them, with "LANG" naming German and the program's German catalogue (compiled by
// msgfmt from the shipped translation source) in "locale" beside the program. The real Qt message
// box of a confirmation then reads German, caption and buttons, and its buttons still answer.
#include "app/main/ProgramServices.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/i18n/GNUGetText.h"
#include "support/ExternalTools.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::e2etests {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class TE2EScopedEnv {
public:
    TE2EScopedEnv(const char* AName, const QByteArray& AValue)
        : FName(AName), FHad(qEnvironmentVariableIsSet(AName)), FOld(qgetenv(AName))
    {
        qputenv(FName, AValue);
    }
    ~TE2EScopedEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

struct TE2ESeenBox {
    bool Shown = false;
    QString Title;
    QStringList Buttons; // as shown, sorted
};

// Reads the next visible message box into ASeen and clicks the button showing AClick; a box
// still open afterwards is rejected, so that the test never hangs in its exec().
void AnswerNextE2EBox(TE2ESeenBox& ASeen, const QString& AClick)
{
    auto* poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, &ASeen, AClick]() {
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                box = candidate;
        if (box == nullptr) {
            if (++*tries > 500)
                poll->deleteLater();
            return;
        }
        poll->deleteLater();
        ASeen.Shown = true;
        ASeen.Title = box->windowTitle();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            ASeen.Buttons << button->text();
            if (button->text() == AClick)
                target = button;
        }
        ASeen.Buttons.sort();
        if (target != nullptr)
            QTest::mouseClick(target, Qt::LeftButton);
        if (box->isVisible())
            box->reject();
    });
    poll->start(10);
}

TEST(E2ELanguage, AGermanStartShowsTheConfirmationBoxInGerman)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString catalogueFolder = dir.filePath(QStringLiteral("locale/de/LC_MESSAGES"));
    ASSERT_TRUE(QDir().mkpath(catalogueFolder));
    const std::optional<QString> compiled = testsupport::InstalledToolOutput(
        QStringLiteral("msgfmt"),
        {QStringLiteral("--check"), QStringLiteral("-o"), catalogueFolder + QStringLiteral("/default.mo"),
         QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/locale/de/default.po"))});
    if (!compiled)
        GTEST_SKIP() << "msgfmt is not installed";
    ASSERT_TRUE(QFile::exists(catalogueFolder + QStringLiteral("/default.mo"))) << compiled->toStdString();

    core::TScopedProgramFolder programFolder(dir.path());
    // As the user starts it: the region's variant of German, whose system locale is not needed.
    TE2EScopedEnv language("LANG", "de_DE.UTF-8");
    // A fresh process: no localisation started before the services.
    core::ShutdownGnuGettext();
    TE2ESeenBox seen;
    core::TModalResult result = core::mrNone;
    {
        app::TProgramServices services; // Qt's own message boxes, as in main()
        AnswerNextE2EBox(seen, QStringLiteral("Nein"));
        result = core::ShowMessageDialog(QStringLiteral("Delete the file?"), core::mtConfirmation,
                                         core::TMsgDlgButtons{core::mbYes, core::mbNo, core::mbCancel}, core::mrYes,
                                         core::sfNone);
    }
    ASSERT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Title, QStringLiteral("Bestätigung"));
    EXPECT_EQ(seen.Buttons, QStringList({QStringLiteral("Abbrechen"), QStringLiteral("Ja"), QStringLiteral("Nein")}));
    EXPECT_EQ(result, core::mrNo);
}

} // namespace
} // namespace velmora::e2etests
