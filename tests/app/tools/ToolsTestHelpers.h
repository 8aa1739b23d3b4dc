// Shared pieces of the tool-window tests: a clipboard that can be busy for a number of attempts,
// and the message-dialog hook that records every message and answers from a queue.
#pragma once

#include "core/MessageDialogUnit.h"
#include "platform/system/Clipboard.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace velmora::app::toolstests {

class TToolsFakeClipboard : public platform::IClipboard {
public:
    void SetText(const QString& AText) override
    {
        ++Attempts;
        if (BusyAttempts != 0) {
            if (BusyAttempts > 0)
                --BusyAttempts;
            throw platform::EClipboardBusy();
        }
        Text = AText;
    }
    QString GetText() override { return Text; }

    QString Text;
    int BusyAttempts = 0; // < 0: always busy
    int Attempts = 0;
};

struct TToolsMessage {
    QString Text;
    core::TMsgDlgType Type;
};

// Installs the fake clipboard and the recording hook for its lifetime.
class TToolsDialogScope {
public:
    TToolsDialogScope() : Clipboard(std::make_shared<TToolsFakeClipboard>())
    {
        FPreviousClipboard = platform::SetClipboard(Clipboard);
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            Messages.push_back({AMessage, AType});
            if (Answers.empty())
                return ADefault;
            const core::TModalResult answer = Answers.front();
            Answers.pop_front();
            return answer;
        });
    }
    ~TToolsDialogScope()
    {
        core::SetMessageDialogHook({});
        platform::SetClipboard(FPreviousClipboard);
    }
    TToolsDialogScope(const TToolsDialogScope&) = delete;
    TToolsDialogScope& operator=(const TToolsDialogScope&) = delete;

    QStringList Texts() const
    {
        QStringList texts;
        for (const TToolsMessage& message : Messages)
            texts << message.Text;
        return texts;
    }

    std::shared_ptr<TToolsFakeClipboard> Clipboard;
    std::vector<TToolsMessage> Messages;
    std::deque<core::TModalResult> Answers;

private:
    std::shared_ptr<platform::IClipboard> FPreviousClipboard;
};

} // namespace velmora::app::toolstests
