/*
 * Asks the user for texts, files, folders and confirmations through one process-wide, replaceable
 * object. UserDialogs() hands out the installed object and builds the Qt one when there is none;
 * SetUserDialogs() swaps it. The Qt implementation runs one modal dialog per call, while the
 * recording one shows nothing: it logs the request and replays the next queued answer. In both,
 * the caller's in/out argument is written only after acceptance, so a cancelled call leaves it as
 * it was.
 */
#include "core/ui/UserDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <mutex>

namespace velmora::core {

IUserDialogs::~IUserDialogs() = default;

namespace {

// Window-modal over the active window, so that the parentless log inspector stays usable.
QWidget* UserDialogsOwner()
{
    // Null when none of the application's windows is active; the dialog then has no parent.
    return QApplication::activeWindow();
}

// AValue is both the initial text and the result. Text and password input differ only in AMode, so
// a password passed in is prefilled but masked.
bool UserDialogsInput(const QString& ACaption, const QString& APrompt, QString& AValue, QLineEdit::EchoMode AMode)
{
    QInputDialog dialog(UserDialogsOwner());
    // Must come before exec(), which makes a dialog with no modality set application-modal and so
    // would block the log inspector too.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ACaption);
    dialog.setLabelText(APrompt);
    dialog.setTextEchoMode(AMode);
    dialog.setTextValue(AValue);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    AValue = dialog.textValue();
    return true;
}

// Holds no state: each dialog lives on the stack for one call. exec() runs a nested event loop, so
// timers and other events are still handled before the call returns.
class TQtUserDialogs : public IUserDialogs {
public:
    bool InputText(const QString& ACaption, const QString& APrompt, QString& AValue) override
    {
        return UserDialogsInput(ACaption, APrompt, AValue, QLineEdit::Normal);
    }
    bool InputPassword(const QString& ACaption, const QString& APrompt, QString& AValue) override
    {
        return UserDialogsInput(ACaption, APrompt, AValue, QLineEdit::Password);
    }
    bool InputFields(const QString& ACaption, const QStringList& APrompts, QStringList& AValues) override
    {
        QDialog dialog(UserDialogsOwner());
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setWindowTitle(ACaption);
        auto* layout = new QFormLayout(&dialog);
        QList<QLineEdit*> edits;
        // AValues may be shorter than APrompts: with three prompts and one value, the second and
        // third fields start empty. Values beyond the last prompt are not shown.
        for (qsizetype i = 0; i < APrompts.size(); ++i) {
            auto* edit = new QLineEdit(i < AValues.size() ? AValues.at(i) : QString(), &dialog);
            layout->addRow(APrompts.at(i), edit);
            edits << edit;
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        // The button box only emits signals; without these two connections OK and Cancel would not
        // end exec().
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addRow(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // Rebuilt from the fields, so the result has one entry per prompt, in prompt order,
        // whatever size the list had before. The edits belong to the dialog and must be read
        // before it goes out of scope.
        AValues.clear();
        for (QLineEdit* edit : edits)
            AValues << edit->text();
        return true;
    }
    bool ChooseOpenFiles(const QString& ACaption, const QString& AFolder, const QString& AFilter, bool AMultiple,
                         QStringList& AFiles) override
    {
        QFileDialog dialog(UserDialogsOwner(), ACaption, AFolder, AFilter);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(AMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        // Acceptance with nothing selected counts as a cancel, so true means that AFiles holds at
        // least one name.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        AFiles = dialog.selectedFiles();
        return true;
    }
    bool ChooseSaveFile(const QString& ACaption, const QString& AFolder, const QString& AFilter,
                        QString& AFileName) override
    {
        QFileDialog dialog(UserDialogsOwner(), ACaption, AFolder, AFilter);
        dialog.setWindowModality(Qt::WindowModal);
        // The file mode stays at Qt's default, AnyFile, so that a file that does not exist yet can
        // be named.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        AFileName = dialog.selectedFiles().constFirst();
        return true;
    }
    bool ChooseFolder(const QString& ACaption, QString& AFolder) override
    {
        // AFolder is the starting directory here and receives the chosen one below.
        QFileDialog dialog(UserDialogsOwner(), ACaption, AFolder);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        AFolder = dialog.selectedFiles().constFirst();
        return true;
    }
    bool ConfirmYesCancel(const QString& ACaption, const QString& AText) override
    {
        QMessageBox box(QMessageBox::Question, ACaption, AText, QMessageBox::Yes | QMessageBox::Cancel,
                        UserDialogsOwner());
        box.setWindowModality(Qt::WindowModal);
        // Escape or closing the box yields Cancel, so only an explicit Yes confirms.
        return box.exec() == QMessageBox::Yes;
    }
};

// Covers the pointer only, not the calls made on the object it points to.
std::mutex GUserDialogsLock;
std::shared_ptr<IUserDialogs> GUserDialogs; // guarded by GUserDialogsLock

} // namespace

// The request is logged before the queue is looked at, so one without a prepared answer is
// recorded too and gets a default-constructed answer. Answers are used first in, first out,
// whatever the kind of request.
TUserDialogAnswer TRecordingUserDialogs::Next(TUserDialogRequest ARequest)
{
    Requests.push_back(std::move(ARequest));
    if (Answers.empty())
        return {};
    // Moved out first, because pop_front() destroys the element.
    TUserDialogAnswer answer = std::move(Answers.front());
    Answers.pop_front();
    return answer;
}

bool TRecordingUserDialogs::InputText(const QString& ACaption, const QString& APrompt, QString& AValue)
{
    // The request keeps the value as it was passed in. An accepted answer without values sets
    // AValue to an empty string, through value(0).
    TUserDialogAnswer answer = Next({udkText, ACaption, {APrompt}, {AValue}, {}, {}, false});
    if (answer.Accepted)
        AValue = answer.Values.value(0);
    return answer.Accepted;
}

bool TRecordingUserDialogs::InputPassword(const QString& ACaption, const QString& APrompt, QString& AValue)
{
    TUserDialogAnswer answer = Next({udkPassword, ACaption, {APrompt}, {AValue}, {}, {}, false});
    if (answer.Accepted)
        AValue = answer.Values.value(0);
    return answer.Accepted;
}

bool TRecordingUserDialogs::InputFields(const QString& ACaption, const QStringList& APrompts, QStringList& AValues)
{
    TUserDialogAnswer answer = Next({udkFields, ACaption, APrompts, AValues, {}, {}, false});
    if (answer.Accepted) {
        AValues = answer.Values;
        // Pads a short answer to one value per prompt: three prompts answered with one value give
        // two empty strings more. A longer answer is not cut.
        while (AValues.size() < APrompts.size())
            AValues << QString();
    }
    return answer.Accepted;
}

bool TRecordingUserDialogs::ChooseOpenFiles(const QString& ACaption, const QString& AFolder, const QString& AFilter,
                                            bool AMultiple, QStringList& AFiles)
{
    TUserDialogAnswer answer = Next({udkOpenFiles, ACaption, {}, {}, AFolder, AFilter, AMultiple});
    if (answer.Accepted)
        AFiles = answer.Values;
    return answer.Accepted;
}

bool TRecordingUserDialogs::ChooseSaveFile(const QString& ACaption, const QString& AFolder, const QString& AFilter,
                                           QString& AFileName)
{
    TUserDialogAnswer answer = Next({udkSaveFile, ACaption, {}, {AFileName}, AFolder, AFilter, false});
    if (answer.Accepted)
        AFileName = answer.Values.value(0);
    return answer.Accepted;
}

bool TRecordingUserDialogs::ChooseFolder(const QString& ACaption, QString& AFolder)
{
    // The starting folder is logged as the request's folder, not among its values, although
    // AFolder is also the result.
    TUserDialogAnswer answer = Next({udkFolder, ACaption, {}, {}, AFolder, {}, false});
    if (answer.Accepted)
        AFolder = answer.Values.value(0);
    return answer.Accepted;
}

// The reference shares no ownership: it stays valid only while the object is installed or somebody
// holds the pointer that SetUserDialogs() returned.
IUserDialogs& UserDialogs()
{
    std::lock_guard<std::mutex> lock(GUserDialogsLock);
    if (!GUserDialogs)
        GUserDialogs = std::make_shared<TQtUserDialogs>();
    return *GUserDialogs;
}

// Returns the object installed before, or null if there was none; passing it back restores it.
// After a null ADialogs the next UserDialogs() call builds a new Qt implementation.
std::shared_ptr<IUserDialogs> SetUserDialogs(std::shared_ptr<IUserDialogs> ADialogs)
{
    std::lock_guard<std::mutex> lock(GUserDialogsLock);
    // Handing the old object to the caller also keeps its destructor from running under the lock.
    std::shared_ptr<IUserDialogs> previous = std::move(GUserDialogs);
    GUserDialogs = std::move(ADialogs);
    return previous;
}

bool TRecordingUserDialogs::ConfirmYesCancel(const QString& ACaption, const QString& AText)
{
    // The question is logged where the other requests keep their prompts; only the answer's
    // Accepted counts, its values are ignored.
    return Next({udkConfirm, ACaption, {AText}, {}, {}, {}, false}).Accepted;
}

} // namespace velmora::core
