// The operator's input dialogs: a text, a masked password, several labelled fields in one dialog,
// files to open, a file to save and a folder. Each answers false when the operator cancels, and
// then leaves the values as they were. The default shows Qt's dialogs, window-modal over the
// active window; tests install the recording dialogs, which answer from a queue.
// Threads: user-interface thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace velmora::core {

class IUserDialogs {
public:
    virtual ~IUserDialogs();
    // AValue: the entry's start text in, the entered text out.
    virtual bool InputText(const QString& ACaption, const QString& APrompt, QString& AValue) = 0;
    virtual bool InputPassword(const QString& ACaption, const QString& APrompt, QString& AValue) = 0;
    // One entry per prompt; AValues: the start texts in (missing ones empty), the entries out.
    virtual bool InputFields(const QString& ACaption, const QStringList& APrompts, QStringList& AValues) = 0;
    // AFilter in Qt's form ("Report XML (*.xml)"); AFiles: the chosen existing files.
    virtual bool ChooseOpenFiles(const QString& ACaption, const QString& AFolder, const QString& AFilter,
                                 bool AMultiple, QStringList& AFiles) = 0;
    virtual bool ChooseSaveFile(const QString& ACaption, const QString& AFolder, const QString& AFilter,
                                QString& AFileName) = 0;
    // AFolder: the start folder in, the chosen existing folder out.
    virtual bool ChooseFolder(const QString& ACaption, QString& AFolder) = 0;
    // A plain question with the buttons Yes and Cancel (no sound, no log line); true for Yes.
    virtual bool ConfirmYesCancel(const QString& ACaption, const QString& AText) = 0;
};

enum TUserDialogKind : std::uint8_t { udkText, udkPassword, udkFields, udkOpenFiles, udkSaveFile, udkFolder, udkConfirm };

// What one dialog was asked (the start values in Values, the start folder in Folder).
struct TUserDialogRequest {
    TUserDialogKind Kind = udkText;
    QString Caption;
    QStringList Prompts; // the prompt of a text or password, the prompts of the fields
    QStringList Values;
    QString Folder;
    QString Filter;
    bool Multiple = false;
};

// The answer to give: Accepted false is a cancel; Values the entered texts or chosen paths.
struct TUserDialogAnswer {
    bool Accepted = false;
    QStringList Values;
};

// Records every request and answers from Answers, first in first out; with none queued, cancel.
class TRecordingUserDialogs : public IUserDialogs {
public:
    bool InputText(const QString& ACaption, const QString& APrompt, QString& AValue) override;
    bool InputPassword(const QString& ACaption, const QString& APrompt, QString& AValue) override;
    bool InputFields(const QString& ACaption, const QStringList& APrompts, QStringList& AValues) override;
    bool ChooseOpenFiles(const QString& ACaption, const QString& AFolder, const QString& AFilter, bool AMultiple,
                         QStringList& AFiles) override;
    bool ChooseSaveFile(const QString& ACaption, const QString& AFolder, const QString& AFilter,
                        QString& AFileName) override;
    bool ChooseFolder(const QString& ACaption, QString& AFolder) override;
    // Recorded with the text as its prompt; an accepted answer is Yes.
    bool ConfirmYesCancel(const QString& ACaption, const QString& AText) override;

    void Answer(bool AAccepted, QStringList AValues = QStringList()) { Answers.push_back({AAccepted, std::move(AValues)}); }
    std::deque<TUserDialogAnswer> Answers;
    std::vector<TUserDialogRequest> Requests;

private:
    TUserDialogAnswer Next(TUserDialogRequest ARequest);
};

// The installed dialogs; Qt's until something else is installed.
IUserDialogs& UserDialogs();
// Installs ADialogs (nullptr restores Qt's); returns the previous one.
std::shared_ptr<IUserDialogs> SetUserDialogs(std::shared_ptr<IUserDialogs> ADialogs);

} // namespace velmora::core
