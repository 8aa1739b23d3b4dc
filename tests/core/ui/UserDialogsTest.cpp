// The operator's input dialogs as the program shows them (Qt's dialogs, offscreen): each test lets
// a timer find the modal dialog, checks what the operator sees, types and presses keys with QTest
// and checks what the call hands back; a cancel leaves the values as they were.
#include "core/ui/UserDialogs.h"

#include "support/QtPrinters.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::core {
namespace {

class UserDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The call returns the dialogs that were installed before, and TearDown installs them
        // again. Other tests in the same program would otherwise open real dialogs and wait for an
        // answer.
        FPrevious = SetUserDialogs(nullptr); // Qt's dialogs
        FOwner.setWindowTitle(QStringLiteral("Main"));
        FOwner.resize(400, 300);
        FOwner.show();
        // The tests expect this window as the dialogs' parent and send key presses, so it has to
        // be the active window before any dialog opens. When the wait fails, gtest skips the test
        // body but still runs TearDown.
        QApplication::setActiveWindow(&FOwner);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&FOwner));
    }
    void TearDown() override { SetUserDialogs(FPrevious); }

    // Runs AAnswer on the modal dialog once it is shown (remembered in Shown); a dialog still open
    // after two seconds is rejected so that the test cannot hang.
    void WhenShown(std::function<void(QDialog&)> AAnswer)
    {
        // Has to be set up before the call that opens the dialog, because that call blocks until
        // the dialog closes. The timer fires inside the dialog's own event loop and so can work on
        // it meanwhile.
        auto* timer = new QTimer(&FOwner);
        // The counter has to outlast this function, so it lives on the heap. Each of the two ways
        // that stop the timer deletes it once.
        auto* waited = new int(0);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, waited, AAnswer]() {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                // If no visible modal dialog turns up, polling ends after about 200 rounds of 10
                // ms, roughly two seconds.
                if (++*waited > 200) {
                    timer->stop();
                    delete waited;
                    timer->deleteLater();
                }
                return;
            }
            // The timer is stopped before the answer runs. An answer may process events itself, as
            // the wait for the folder listing does, and a running timer would then start the same
            // answer a second time. It is deleted later because its own signal is still being
            // handled.
            timer->stop();
            delete waited;
            timer->deleteLater();
            // These values are noted before the answer, while the dialog is certainly open. The
            // tests compare them after the call has returned, when the dialog may no longer exist.
            Shown = dialog;
            Owner = dialog->parentWidget();
            Modality = dialog->windowModality();
            Title = dialog->windowTitle();
            AAnswer(*dialog);
            // An answer is expected to close the dialog. One that leaves it open is recorded as a
            // failure, and the rejection lets the blocking call return.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            }
        });
        timer->start(10);
    }
    static QLineEdit* Edit(QDialog& ADialog, int AIndex = 0)
    {
        const QList<QLineEdit*> edits = ADialog.findChildren<QLineEdit*>();
        // Gives null when the dialog has fewer entries than asked for, so callers check the
        // pointer before they use it.
        return AIndex < edits.size() ? edits.at(AIndex) : nullptr;
    }
    static QStringList Labels(QDialog& ADialog)
    {
        QStringList texts;
        // Labels without text, such as one that only shows a picture, are left out so that a
        // failure message lists real captions.
        for (QLabel* label : ADialog.findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts;
    }
    static void ReplaceText(QLineEdit* AEdit, const QString& AText)
    {
        ASSERT_NE(AEdit, nullptr);
        AEdit->setFocus();
        // An existing text is selected and removed with the keyboard, so the typed text replaces
        // the start text and is not added to it.
        if (!AEdit->text().isEmpty()) {
            AEdit->selectAll();
            QTest::keyClick(AEdit, Qt::Key_Backspace);
        }
        // Sent as key presses and not through setText, so the entry reacts as it does to an
        // operator, including the completion list closed below.
        QTest::keyClicks(AEdit, AText);
        // The file name's completion list would take the next key.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
    // The file dialog's own file-name entry.
    static QLineEdit* FileNameEdit(QDialog& ADialog) { return ADialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    QWidget FOwner;
    std::shared_ptr<IUserDialogs> FPrevious;
    // Describes the dialog most recently found by WhenShown. A second dialog in the same test
    // overwrites the values, so they have to be checked before it opens. The guarded pointer turns
    // null when the dialog is destroyed; the owner is a plain pointer meant for comparison.
    QPointer<QDialog> Shown;
    QWidget* Owner = nullptr;
    Qt::WindowModality Modality = Qt::NonModal;
    QString Title;
};

TEST_F(UserDialogsTest, TextEntryShowsItsStartTextAndHandsBackTheTypedText)
{
    QString value = QStringLiteral("Bench 1");
    QString shownText;
    QStringList labels;
    // Capturing the locals by reference works because InputText does not return before the dialog
    // is closed, so they are still alive when the answer runs.
    WhenShown([&](QDialog& ADialog) {
        QLineEdit* edit = Edit(ADialog);
        ASSERT_NE(edit, nullptr);
        shownText = edit->text();
        labels = Labels(ADialog);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        ReplaceText(edit, QStringLiteral("Bench 4"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(UserDialogs().InputText(QStringLiteral("Station"), QStringLiteral("Station name:"), value));
    EXPECT_EQ(value, QStringLiteral("Bench 4"));
    EXPECT_EQ(shownText, QStringLiteral("Bench 1"));
    EXPECT_TRUE(labels.contains(QStringLiteral("Station name:"))) << labels.join('|').toStdString();
    EXPECT_EQ(Title, QStringLiteral("Station"));
    EXPECT_EQ(Owner, &FOwner);
    // Modal to its owner window only, not to the whole application.
    EXPECT_EQ(Modality, Qt::WindowModal);

    // Esc after typing: false and the value as it was.
    WhenShown([&](QDialog& ADialog) {
        ReplaceText(Edit(ADialog), QStringLiteral("thrown away"));
        QTest::keyClick(Edit(ADialog), Qt::Key_Escape);
    });
    EXPECT_FALSE(UserDialogs().InputText(QStringLiteral("Station"), QStringLiteral("Station name:"), value));
    // The value comes from the first dialog: neither the discarded text nor the original "Bench 1"
    // may appear.
    EXPECT_EQ(value, QStringLiteral("Bench 4"));
}

TEST_F(UserDialogsTest, PasswordEntryIsMaskedAndHandsBackTheTypedPassword)
{
    QString password;
    QLineEdit::EchoMode mode = QLineEdit::Normal;
    QString displayed;
    WhenShown([&](QDialog& ADialog) {
        QLineEdit* edit = Edit(ADialog);
        ASSERT_NE(edit, nullptr);
        mode = edit->echoMode();
        // The password contains an asterisk and a space, so it shows that such characters come
        // back unchanged.
        ReplaceText(edit, QStringLiteral("s3cr*t pass"));
        displayed = edit->displayText();
        // This is the Enter key of the number pad, while the text entry test uses the main Return
        // key; both have to accept the dialog.
        QTest::keyClick(edit, Qt::Key_Enter);
    });
    EXPECT_TRUE(UserDialogs().InputPassword(QStringLiteral("Log in"), QStringLiteral("Password:"), password));
    EXPECT_EQ(password, QStringLiteral("s3cr*t pass"));
    EXPECT_EQ(mode, QLineEdit::Password);
    // Only the beginning "s3cr" is searched for. It has no asterisk, so the check does not depend
    // on which character the style uses for masking.
    EXPECT_FALSE(displayed.contains(QStringLiteral("s3cr"))) << displayed.toStdString();
}

TEST_F(UserDialogsTest, FieldsDialogShowsOneLabelledEntryPerPromptInOrder)
{
    // The list is one shorter than the prompts. The second entry has to start empty, and after OK
    // the list has grown to two values.
    QStringList values{QStringLiteral("Lab A")}; // the second start text is missing
    QStringList starts;
    QStringList prompts;
    WhenShown([&](QDialog& ADialog) {
        auto* form = ADialog.findChild<QFormLayout*>();
        ASSERT_NE(form, nullptr);
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* label = form->itemAt(row, QFormLayout::LabelRole);
            auto* field = form->itemAt(row, QFormLayout::FieldRole);
            // A row that lacks a label or a field, as one spanning both columns does, is no prompt
            // and is passed over.
            if (label == nullptr || field == nullptr)
                continue;
            prompts << qobject_cast<QLabel*>(label->widget())->text();
            starts << qobject_cast<QLineEdit*>(field->widget())->text();
        }
        auto* second = qobject_cast<QLineEdit*>(form->itemAt(1, QFormLayout::FieldRole)->widget());
        ReplaceText(second, QStringLiteral("Room 12"));
        // The button is found by its role and not by its caption, so the test does not depend on
        // the language or the accelerator of the text.
        QPushButton* ok = ADialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_TRUE(UserDialogs().InputFields(QStringLiteral("Laboratory"),
                                          {QStringLiteral("Name:"), QStringLiteral("Address:")}, values));
    EXPECT_EQ(prompts, (QStringList{QStringLiteral("Name:"), QStringLiteral("Address:")}));
    EXPECT_EQ(starts, (QStringList{QStringLiteral("Lab A"), QString()}));
    EXPECT_EQ(values, (QStringList{QStringLiteral("Lab A"), QStringLiteral("Room 12")}));
    EXPECT_EQ(Owner, &FOwner);

    WhenShown([&](QDialog& ADialog) {
        ReplaceText(Edit(ADialog, 0), QStringLiteral("other"));
        QPushButton* cancel = ADialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    EXPECT_FALSE(UserDialogs().InputFields(QStringLiteral("Laboratory"),
                                           {QStringLiteral("Name:"), QStringLiteral("Address:")}, values));
    // The first entry was changed to "other" before the cancel; neither value of the list may show
    // it.
    EXPECT_EQ(values, (QStringList{QStringLiteral("Lab A"), QStringLiteral("Room 12")}));
}

class UserFileDialogsTest : public UserDialogsTest {
protected:
    void SetUp() override
    {
        // The base part comes first: it installs Qt's dialogs and activates the owner window that
        // the file dialogs need as well.
        UserDialogsTest::SetUp();
        ASSERT_TRUE(FDir.isValid());
        // Two files match the filter *.xml and can be chosen together, while c.txt is there to be
        // hidden by it. The subfolder made below is the target of the folder chooser.
        for (const char* name : {"a.xml", "b.xml", "c.txt"}) {
            QFile file(FDir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("sub")));
    }
    // Builds the expected path with QDir, in the form the dialogs hand back, so the results can be
    // compared as plain strings.
    QString PathOf(const QString& AName) const { return QDir(FDir.path()).absoluteFilePath(AName); }
    // The dialog's folder and the name filters it shows.
    void Remember(QDialog& ADialog)
    {
        // The cast is unchecked, so this may only be called from the answer to a file dialog. The
        // values are copied because the tests read them after the dialog has closed.
        auto& files = static_cast<QFileDialog&>(ADialog);
        Folder = files.directory().absolutePath();
        Filters = files.nameFilters();
        Mode = files.fileMode();
    }

    QTemporaryDir FDir;
    QString Folder;
    QStringList Filters;
    QFileDialog::FileMode Mode = QFileDialog::AnyFile;
};

TEST_F(UserFileDialogsTest, OpenFilesHandsBackTheChosenFilesInTheStartFolder)
{
    // The list starts with an entry that is no real choice, so the check also shows that accepted
    // files replace the old content and are not appended.
    QStringList files{QStringLiteral("unchanged")};
    WhenShown([&](QDialog& ADialog) {
        Remember(ADialog);
        // a.xml clicked, b.xml added with Ctrl once the folder's listing has arrived.
        auto* list = ADialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        // The view is looked up by the object name it has in Qt's own file dialog; a dialog of the
        // operating system would have no such child.
        ASSERT_NE(list, nullptr);
        // Searches the rows afresh on each call and returns an invalid index for a name not found.
        // Keeping an index would be wrong here, as rows can still move while the listing arrives.
        const auto rowOf = [list](const QString& AName) {
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row)
                if (list->model()->index(row, 0, root).data().toString() == AName)
                    return list->model()->index(row, 0, root);
            return QModelIndex();
        };
        // The dialog reads the folder in the background, so its list may still be empty when it
        // opens. The absence of c.txt on the next line says something only after the listing has
        // arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(QStringLiteral("b.xml")).isValid(); }, 2000));
        EXPECT_FALSE(rowOf(QStringLiteral("c.txt")).isValid()) << "the filter shows only reports";
        // visualRect is given in the coordinates of the viewport, so the clicks go to the viewport
        // and not to the view itself. Ctrl on the second click extends the selection; a plain
        // click would drop a.xml again.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(rowOf(QStringLiteral("a.xml"))).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualRect(rowOf(QStringLiteral("b.xml"))).center());
        QTest::keyClick(FileNameEdit(ADialog), Qt::Key_Return);
    });
    EXPECT_TRUE(UserDialogs().ChooseOpenFiles(QStringLiteral("Reports"), FDir.path(),
                                              QStringLiteral("Report XML (*.xml)"), true, files));
    EXPECT_EQ(Folder, QDir(FDir.path()).absolutePath());
    EXPECT_EQ(Filters, QStringList{QStringLiteral("Report XML (*.xml)")});
    EXPECT_EQ(Mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(files, (QStringList{PathOf("a.xml"), PathOf("b.xml")}));

    // One file only; Esc leaves the list alone.
    WhenShown([&](QDialog& ADialog) {
        Remember(ADialog);
        ReplaceText(FileNameEdit(ADialog), QStringLiteral("b.xml"));
        QTest::keyClick(FileNameEdit(ADialog), Qt::Key_Return);
    });
    // The false asks for a single file, which shows in the file mode noted by Remember. The list
    // holding two files from before has to shrink to the one chosen.
    EXPECT_TRUE(UserDialogs().ChooseOpenFiles(QStringLiteral("Report"), FDir.path(), QString(), false, files));
    EXPECT_EQ(Mode, QFileDialog::ExistingFile);
    EXPECT_EQ(files, QStringList{PathOf("b.xml")});
    WhenShown([&](QDialog& ADialog) {
        ReplaceText(FileNameEdit(ADialog), QStringLiteral("a.xml"));
        QTest::keyClick(&ADialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(UserDialogs().ChooseOpenFiles(QStringLiteral("Report"), FDir.path(), QString(), false, files));
    // The name typed before Esc was a.xml, so the list would show it if a rejected dialog still
    // handed back its entry.
    EXPECT_EQ(files, QStringList{PathOf("b.xml")});
}

TEST_F(UserFileDialogsTest, SaveFileHandsBackTheTypedNameInTheStartFolder)
{
    QString fileName;
    WhenShown([&](QDialog& ADialog) {
        Remember(ADialog);
        EXPECT_EQ(static_cast<QFileDialog&>(ADialog).acceptMode(), QFileDialog::AcceptSave);
        // This name must not exist in the folder yet. For an existing file Qt's dialog asks about
        // overwriting first, and that question would keep the dialog open.
        ReplaceText(FileNameEdit(ADialog), QStringLiteral("new.xml"));
        QTest::keyClick(FileNameEdit(ADialog), Qt::Key_Return);
    });
    EXPECT_TRUE(UserDialogs().ChooseSaveFile(QStringLiteral("Save report"), FDir.path(),
                                             QStringLiteral("Report XML (*.xml)"), fileName));
    EXPECT_EQ(fileName, PathOf("new.xml"));
    EXPECT_EQ(Folder, QDir(FDir.path()).absolutePath());
    EXPECT_EQ(Filters, QStringList{QStringLiteral("Report XML (*.xml)")});
    EXPECT_EQ(Title, QStringLiteral("Save report"));

    // Esc leaves the name alone, whatever was typed.
    WhenShown([&](QDialog& ADialog) {
        ReplaceText(FileNameEdit(ADialog), QStringLiteral("other.xml"));
        QTest::keyClick(&ADialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(UserDialogs().ChooseSaveFile(QStringLiteral("Save report"), FDir.path(),
                                              QStringLiteral("Report XML (*.xml)"), fileName));
    // Still the name accepted by the first dialog, not the "other.xml" typed into the second.
    EXPECT_EQ(fileName, PathOf("new.xml"));
}

TEST_F(UserFileDialogsTest, FolderChooserHandsBackTheChosenFolder)
{
    // The variable goes both ways: it holds the start folder on entry and the chosen folder after
    // an accepted dialog.
    QString folder = FDir.path();
    WhenShown([&](QDialog& ADialog) {
        Remember(ADialog);
        EXPECT_TRUE(static_cast<QFileDialog&>(ADialog).testOption(QFileDialog::ShowDirsOnly));
        // A name without a path is taken relative to the folder the dialog shows, so "sub" comes
        // back as the full path of the subfolder.
        ReplaceText(FileNameEdit(ADialog), QStringLiteral("sub"));
        QTest::keyClick(FileNameEdit(ADialog), Qt::Key_Return);
    });
    EXPECT_TRUE(UserDialogs().ChooseFolder(QStringLiteral("Certificates folder"), folder));
    EXPECT_EQ(Mode, QFileDialog::Directory);
    EXPECT_EQ(Folder, QDir(FDir.path()).absolutePath());
    EXPECT_EQ(folder, PathOf("sub"));
    EXPECT_EQ(Title, QStringLiteral("Certificates folder"));

    WhenShown([&](QDialog& ADialog) { QTest::keyClick(&ADialog, Qt::Key_Escape); });
    EXPECT_FALSE(UserDialogs().ChooseFolder(QStringLiteral("Certificates folder"), folder));
    // The start folder of the second call was the subfolder itself, and Esc leaves it in the
    // variable.
    EXPECT_EQ(folder, PathOf("sub"));
}

TEST_F(UserDialogsTest, ConfirmationIsYesOnlyForYes)
{
    QStringList buttons;
    WhenShown([&](QDialog& ADialog) {
        auto& box = static_cast<QMessageBox&>(ADialog);
        // The accelerator mark is removed, since the style decides whether and where a button
        // caption has one.
        for (QAbstractButton* button : box.buttons())
            buttons << button->text().remove(QLatin1Char('&'));
        EXPECT_EQ(box.text(), QStringLiteral("Delete the adapter?"));
        QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton);
    });
    EXPECT_TRUE(UserDialogs().ConfirmYesCancel(QStringLiteral("Adapters"), QStringLiteral("Delete the adapter?")));
    // The order of the buttons depends on the platform's style, so both lists are compared in
    // alphabetical order.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Yes")}));
    // Esc counts as the Cancel button of the message box, so closing the question without an
    // answer is not taken for a yes.
    WhenShown([&](QDialog& ADialog) { QTest::keyClick(&ADialog, Qt::Key_Escape); });
    EXPECT_FALSE(UserDialogs().ConfirmYesCancel(QStringLiteral("Adapters"), QStringLiteral("Delete the adapter?")));
}

} // namespace
} // namespace velmora::core
