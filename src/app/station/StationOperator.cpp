// The station operator's hand on the multimeter's leads.
#include "app/station/StationOperator.h"

#include <QRegularExpression>

namespace velmora::app {

int StationMeterLeadsPrompt(const QString& AMessage)
{
    static const QRegularExpression prompt(QStringLiteral("^Connect (LV|HV) channel ([1-8]) directly to multimeter\\.$"));
    const QRegularExpressionMatch match = prompt.match(AMessage);
    return match.hasMatch() ? match.captured(2).toInt() - 1 : -1;
}

TStationOperatorDialogs::TStationOperatorDialogs(core::IMessageDialogPlatform& APlatform,
                                                 std::function<void(int)> AMoveMeterLeads)
    : FPlatform(APlatform), FMoveMeterLeads(std::move(AMoveMeterLeads))
{
}

core::TModalResult TStationOperatorDialogs::ExecuteMessageDialog(const QString& AMessage, core::TMsgDlgType ADialogType,
                                                                 const core::TMsgDlgButtons& AButtons)
{
    // The operator connects the cable, then confirms.
    if (const int channel = StationMeterLeadsPrompt(AMessage); channel >= 0 && FMoveMeterLeads)
        FMoveMeterLeads(channel);
    return FPlatform.ExecuteMessageDialog(AMessage, ADialogType, AButtons);
}

int TStationOperatorDialogs::ShowMessageBox(QObject* AOwner, const QString& AText, const QString& ACaption, int AFlags)
{
    return FPlatform.ShowMessageBox(AOwner, AText, ACaption, AFlags);
}

QObject* TStationOperatorDialogs::ActiveForm() const { return FPlatform.ActiveForm(); }

QString TStationOperatorDialogs::ApplicationTitle() const { return FPlatform.ApplicationTitle(); }

} // namespace velmora::app
