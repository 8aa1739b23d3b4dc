// The station operator's hand on the multimeter's leads.
#include "app/station/StationOperator.h"

#include <QRegularExpression>

namespace velmora::app {

// The pattern is anchored at both ends, so the whole message must match, full stop included.
// "Connect HV channel 3 directly to multimeter." gives 2; LV or HV makes no difference to the
// result. Rewording the prompt makes this return -1.
int StationMeterLeadsPrompt(const QString& AMessage)
{
    static const QRegularExpression prompt(QStringLiteral("^Connect (LV|HV) channel ([1-8]) directly to multimeter\\.$"));
    const QRegularExpressionMatch match = prompt.match(AMessage);
    return match.hasMatch() ? match.captured(2).toInt() - 1 : -1;
}

// AReference is written only when the text matches. Channel "10" gives 9; a number too large for
// int converts to 0 and so also ends as -1.
int StationCapacitorPrompt(const QString& AMessage, bool& AReference)
{
    static const QRegularExpression prompt(
        QStringLiteral("^Connect (reference capacitor|QRN-PEL adapter) to module channel ([1-9][0-9]*)\\.$"));
    const QRegularExpressionMatch match = prompt.match(AMessage);
    if (!match.hasMatch())
        return -1;
    AReference = match.captured(1) == QLatin1String("reference capacitor");
    return match.captured(2).toInt() - 1;
}

// The platform is held by reference and must outlive this object. Either function may be empty;
// its prompts are then merely shown.
TStationOperatorDialogs::TStationOperatorDialogs(core::IMessageDialogPlatform& APlatform,
                                                 std::function<void(int)> AMoveMeterLeads,
                                                 std::function<void(int, bool)> AConnectCapacitor)
    : FPlatform(APlatform), FMoveMeterLeads(std::move(AMoveMeterLeads)), FConnectCapacitor(std::move(AConnectCapacitor))
{
}

// The move is done before the dialog opens, so it stands whatever button is pressed. The two
// patterns exclude each other, so at most one function is called per message.
core::TModalResult TStationOperatorDialogs::ExecuteMessageDialog(const QString& AMessage, core::TMsgDlgType ADialogType,
                                                                 const core::TMsgDlgButtons& AButtons)
{
    // The operator connects the cable, then confirms.
    if (const int channel = StationMeterLeadsPrompt(AMessage); channel >= 0 && FMoveMeterLeads)
        FMoveMeterLeads(channel);
    bool reference = false;
    if (const int channel = StationCapacitorPrompt(AMessage, reference); channel >= 0 && FConnectCapacitor)
        FConnectCapacitor(channel, reference);
    return FPlatform.ExecuteMessageDialog(AMessage, ADialogType, AButtons);
}

// Passed on without looking at the text: only ExecuteMessageDialog moves cables.
int TStationOperatorDialogs::ShowMessageBox(QObject* AOwner, const QString& AText, const QString& ACaption, int AFlags)
{
    return FPlatform.ShowMessageBox(AOwner, AText, ACaption, AFlags);
}

QObject* TStationOperatorDialogs::ActiveForm() const { return FPlatform.ActiveForm(); }

QString TStationOperatorDialogs::ApplicationTitle() const { return FPlatform.ApplicationTitle(); }

} // namespace velmora::app
