// What the frame tests share: the operator's side of the message dialogs (every notice recorded,
// each question answered from a queue), a clipboard that keeps its text in memory, the frames
// registered as the factory builds them, and small readers of a row's state.
#pragma once

#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "configurators/ui/DeviceFrameUnit.h"
#include "controls/KVEdit.h"
#include "controls/MemoFormUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "core/MessageDialogUnit.h"
#include "platform/system/Clipboard.h"

#include <QStringList>

#include <deque>
#include <memory>

namespace velmora::configurators::frametests {

struct TShownMessage {
    QString Text;
    core::TMsgDlgType Type = core::mtInformation;
};

// Installs itself as the message-dialog hook for its lifetime.
class TMessageRecorder {
public:
    TMessageRecorder()
    {
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            Shown.push_back({AMessage, AType});
            if (Answers.empty())
                return ADefault;
            const core::TModalResult answer = Answers.front();
            Answers.pop_front();
            return answer;
        });
    }
    ~TMessageRecorder() { core::SetMessageDialogHook({}); }
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    QStringList Texts() const
    {
        QStringList texts;
        for (const TShownMessage& message : Shown)
            texts << message.Text;
        return texts;
    }

    std::vector<TShownMessage> Shown;
    std::deque<core::TModalResult> Answers;
};

class TMemoryClipboard : public platform::IClipboard {
public:
    void SetText(const QString& AText) override { Text = AText; }
    QString GetText() override { return Text; }
    QString Text;
};

// A frame of the class the factory names for AUnit, bound to AConfigurator; nullptr when the
// factory makes none or makes another class.
template <class TFrame>
std::unique_ptr<TFrame> CreateBoundFrame(devices::TUnitUnderTest* AUnit, TDeviceConfigurator* AConfigurator)
{
    RegisterDeviceFrameClasses();
    std::unique_ptr<QObject> created(TDeviceConfiguratorFactory::CreateDeviceFrame(AUnit));
    auto* frame = dynamic_cast<TFrame*>(created.get());
    if (!frame)
        return nullptr;
    created.release();
    std::unique_ptr<TFrame> owned(frame);
    owned->ExecMemoForm = [](controls::TMemoForm&) {};
    owned->Initialize(AUnit, AConfigurator);
    return owned;
}

// Types into an edit row as the operator does (the row's change handler runs).
inline void Type(controls::TKVEditPropertyItem* ARow, const QString& AText) { ARow->Edit()->setText(AText); }

// Whether a row takes input: edit rows by their edit, the other kinds by their input control.
inline bool Editable(QWidget* ARow)
{
    if (auto* edit = dynamic_cast<controls::TKVEditPropertyItem*>(ARow))
        return !edit->Edit()->isReadOnly();
    if (auto* combo = dynamic_cast<controls::TKVComboBoxPropertyItem*>(ARow))
        return combo->Enabled();
    if (auto* button = dynamic_cast<controls::TKVButtonPropertyItem*>(ARow))
        return button->DefaultButton() && button->DefaultButton()->Enabled();
    if (auto* stdButton = dynamic_cast<controls::TKVStdButtonPropertyItem*>(ARow))
        return stdButton->InputControl()->isEnabled();
    return false;
}

inline bool Shown(const QWidget* ARow) { return !ARow->isHidden(); }

inline bool IsChecked(const controls::TKVButtonPropertyItem* ARow)
{
    return ARow->DefaultButton() && ARow->DefaultButton()->Checked();
}

// A check row clicked: the box flips, then the row's handler runs.
inline void Click(controls::TKVButtonPropertyItem* ARow)
{
    ARow->DefaultButton()->Toggle();
    ARow->OnButtonClick(ARow, ARow->DefaultButton());
}

struct TCell {
    QString Text;
    bool Editable = false;
    controls::TKVGridCellState State = controls::csNormal;
};

inline TCell Cell(controls::TKVDrawGrid* AGrid, int ACol, int ARow)
{
    controls::TKVCellProps& props = AGrid->FillCellProps(ACol, ARow);
    return {props.Text(), props.Enabled(), props.CellState()};
}

} // namespace velmora::configurators::frametests
