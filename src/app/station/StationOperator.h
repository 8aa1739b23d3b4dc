// What the operator does at the simulated station when a prompt asks for a cable no program can
// move: the message dialogs pass through here to the real platform, and a prompt to connect a
// test-board channel directly to the multimeter puts the station's multimeter leads on that
// channel; a prompt to connect the reference capacitor or the charge calibration adapter to a
// module channel swaps them on that channel. Every other message passes unchanged.
// Threads: the user-interface thread, as every dialog.
#pragma once

#include "core/MessageDialogUnit.h"

#include <functional>

namespace velmora::app {

// The board channel (from 0) a prompt asks the multimeter to be connected to directly; -1 for
// any other text.
int StationMeterLeadsPrompt(const QString& AMessage);

// The DAQ channel (from 0) a prompt asks the reference capacitor (AReference true) or the charge
// calibration adapter to be connected to; -1 for any other text.
int StationCapacitorPrompt(const QString& AMessage, bool& AReference);

class TStationOperatorDialogs : public core::IMessageDialogPlatform {
public:
    // APlatform (borrowed) shows the dialogs; AMoveMeterLeads puts the leads on a board channel;
    // AConnectCapacitor puts the reference capacitor (true) or the charge calibration adapter on a
    // DAQ channel.
    TStationOperatorDialogs(core::IMessageDialogPlatform& APlatform, std::function<void(int)> AMoveMeterLeads,
                            std::function<void(int, bool)> AConnectCapacitor = {});

    core::TModalResult ExecuteMessageDialog(const QString& AMessage, core::TMsgDlgType ADialogType,
                                            const core::TMsgDlgButtons& AButtons) override;
    int ShowMessageBox(QObject* AOwner, const QString& AText, const QString& ACaption, int AFlags) override;
    QObject* ActiveForm() const override;
    QString ApplicationTitle() const override;

private:
    core::IMessageDialogPlatform& FPlatform;
    std::function<void(int)> FMoveMeterLeads;
    std::function<void(int, bool)> FConnectCapacitor;
};

} // namespace velmora::app
