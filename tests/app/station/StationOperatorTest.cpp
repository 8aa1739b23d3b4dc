// The station's operator at the prompts no program can follow: which prompts move the multimeter's
// leads or swap the reference capacitor and the charge calibration adapter, and that every dialog
// still reaches the platform with its own answer.
#include "app/station/StationOperator.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace velmora::app::maintests {
namespace {

class TStationOperatorPlatform : public core::IMessageDialogPlatform {
public:
    core::TModalResult ExecuteMessageDialog(const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&) override
    {
        Shown << AMessage;
        return core::mrOk;
    }
    int ShowMessageBox(QObject*, const QString&, const QString&, int) override { return 0; }
    QObject* ActiveForm() const override { return nullptr; }
    QString ApplicationTitle() const override { return QString(); }
    QStringList Shown;
};

struct TStationPromptCase {
    const char* Message;
    int Leads;                          // the board channel the leads go to; -1 none
    std::optional<std::pair<int, bool>> Capacitor; // the DAQ channel, and whether the reference
};

TEST(StationOperator, FollowsOnlyThePromptsThatAskForItsHand)
{
    const std::vector<TStationPromptCase> cases = {
        {"Connect LV channel 3 directly to multimeter.", 2, std::nullopt},
        {"Connect HV channel 8 directly to multimeter.", 7, std::nullopt},
        {"Connect LV channel 9 directly to multimeter.", -1, std::nullopt},
        {"Connect reference capacitor to module channel 32.", -1, std::pair{31, true}},
        {"Connect QRN-PEL adapter to module channel 1.", -1, std::pair{0, false}},
        {"Connect QRN-PEL adapter to module channel 10.", -1, std::pair{9, false}},
        // Not the prompts' own texts: no hand moves.
        {"Connect reference capacitor to module channel 0.", -1, std::nullopt},
        {"Connect reference capacitor to module channel 3", -1, std::nullopt},
        {"Connect QRN-PEL adapters to module channel 3.", -1, std::nullopt},
        {"Connect terminator to adapter on channel 3.", -1, std::nullopt},
    };
    for (const TStationPromptCase& c : cases) {
        SCOPED_TRACE(c.Message);
        TStationOperatorPlatform platform;
        std::vector<int> leads;
        std::vector<std::pair<int, bool>> capacitors;
        TStationOperatorDialogs dialogs(
            platform, [&leads](int AChannel) { leads.push_back(AChannel); },
            [&capacitors](int AChannel, bool AReference) { capacitors.emplace_back(AChannel, AReference); });
        EXPECT_EQ(dialogs.ExecuteMessageDialog(QLatin1String(c.Message), core::mtInformation, core::TMsgDlgButtons{core::mbOK}),
                  core::mrOk);
        EXPECT_EQ(platform.Shown, QStringList{QLatin1String(c.Message)});
        using TCapacitors = std::vector<std::pair<int, bool>>;
        EXPECT_EQ(leads, c.Leads >= 0 ? std::vector<int>{c.Leads} : std::vector<int>{});
        EXPECT_EQ(capacitors, c.Capacitor ? TCapacitors{*c.Capacitor} : TCapacitors{});
    }
}

} // namespace
} // namespace velmora::app::maintests
