// The manual amplifier settings behind "Setup amplifier...": what reaches the simulated DAQ
// application's amplifier for the confirmed dialog, and the text that is no number.
#include "TestFormFixtures.h"

#include "support/QtPrinters.h"

#include <QColor>

namespace velmora::app::diagnosticstests {
namespace {

class AmplifierSettingsOnStation : public TTestFormStation {
protected:
    // AIndex is the zero-based slot of the simulated application; at() throws if that slot does
    // not exist.
    platform::station::TSimulatedAmplifier& Amplifier(int AIndex)
    {
        return FStation->App()->AmplifierSlots().at(std::size_t(AIndex))->Amplifier();
    }
};

TEST_F(AmplifierSettingsOnStation, ConfirmingTheDialogSendsEverySettingToChannelIndexOne)
{
    struct TCase {
        const char* Name;
        int Row;            // the dialog row edited, -1 none
        QString Text;       // its new text
        int ExpectedUpdates;
    };
    // Row 6 is "Perform UpdateAmplifier". The default "1" triggers the update call, while "0" and
    // "2" both leave it out, so the value is not treated as a plain nonzero flag.
    const TCase cases[] = {
        {"unchanged", -1, {}, 1},
        {"no update call for 0", 6, QStringLiteral("0"), 0},
        {"no update call for 2", 6, QStringLiteral("2"), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedTestForm form(nullptr, nullptr);
        QStringList prompts;
        // Takes the place of the dialog: it sees the prompts and initial values, may edit the
        // values in place, and returns true for OK. A new form per case means the defaults are
        // back each time.
        form.OnAmplifierSettings = [&](const QStringList& APrompts, QStringList& AValues) {
            prompts = APrompts;
            EXPECT_EQ(AValues, QStringList({"1", "-1", "-1", "-1", "-1", "-1", "1"}));
            if (c.Row >= 0)
                AValues[c.Row] = c.Text;
            return true;
        };
        // The amplifier outlives the cases and keeps counting, so each case compares against its
        // own starting point.
        const int updatesBefore = Amplifier(1).UpdateCount();
        const std::size_t codesBefore = Amplifier(1).ReceivedCodes().size();
        form.ButtonMarokinIOControlClick();
        EXPECT_EQ(prompts, QStringList({"Channel index", "Measurement type index", "Range index", "Input type index",
                                        "HP filter index", "LP filter index", "Perform UpdateAmplifier"}));
        const std::vector<std::int32_t> all = Amplifier(1).ReceivedCodes();
        const std::vector<std::int32_t> codes(all.begin() + std::ptrdiff_t(codesBefore), all.end());
        // Five setting rows give six codes, because the range row sends both 113 and 118. The
        // order matters in this comparison, and the update code 10000 has to come last, after all
        // settings.
        std::vector<std::int32_t> expected{104, 113, 118, 144, 134, 124};
        if (c.ExpectedUpdates)
            expected.push_back(10000);
        EXPECT_EQ(codes, expected) << "measurement, range with auto range, input type, HP, LP, update";
        EXPECT_EQ(Amplifier(1).UpdateCount() - updatesBefore, c.ExpectedUpdates);
        for (int code : {104, 113, 144, 134, 124})
            EXPECT_EQ(Amplifier(1).Setting(code).toInt(), -1) << code;
        EXPECT_TRUE(Amplifier(0).ReceivedCodes().empty()) << "the channel index is passed unchanged";
        if (c.Row >= 0) {
            EXPECT_EQ(form.AmplifierSettings().GetValueArray()[c.Row], c.Text) << "texts read back as entered";
        }
    }
}

// The bad text is put in the first, a middle and the last setting row. With row 5, the five rows
// before it are valid and still nothing may be sent, so all texts have to be checked before the
// first setting goes out.
TEST_F(AmplifierSettingsOnStation, ATextThatIsNoNumberIsReportedAndNothingIsSent)
{
    for (int row : {0, 3, 5}) {
        SCOPED_TRACE(row);
        TScriptedTestForm form(nullptr, nullptr);
        form.OnAmplifierSettings = [row](const QStringList&, QStringList& AValues) {
            AValues[row] = QStringLiteral("n7");
            return true;
        };
        const std::size_t before0 = Amplifier(0).ReceivedCodes().size();
        const std::size_t before1 = Amplifier(1).ReceivedCodes().size();
        form.ButtonMarokinIOControlClick();
        EXPECT_EQ(form.ResultText(), QStringLiteral("FAILED: n7 is not a number."));
        EXPECT_EQ(ResultColour(form), QColor(255, 0, 0));
        EXPECT_EQ(Amplifier(0).ReceivedCodes().size(), before0);
        EXPECT_EQ(Amplifier(1).ReceivedCodes().size(), before1) << "no setting sent before the bad one";
    }
}

// The callback edits a value and then returns false. Reading "-1" afterwards shows that it worked
// on a copy, which is taken over only on OK.
TEST_F(AmplifierSettingsOnStation, CancelSendsNothingAndKeepsTheValues)
{
    TScriptedTestForm form(nullptr, nullptr);
    form.OnAmplifierSettings = [](const QStringList&, QStringList& AValues) {
        AValues[1] = QStringLiteral("3");
        return false;
    };
    form.ButtonMarokinIOControlClick();
    EXPECT_TRUE(Amplifier(1).ReceivedCodes().empty());
    EXPECT_EQ(form.AmplifierSettings().GetValueArray()[1], QStringLiteral("-1"));
}

TEST(AmplifierSettings, ANullValueWithADisabledValueIsSkippedAndAMissingChannelSendsNothing)
{
    // The list holds a measurement type but no channel entry, so ApplySettings gives up with
    // arNoChannel before it needs an application. The null value counts as not enabled.
    TAmplifierSettings settings;
    settings.Add(std::make_unique<TAmplifierSetting>(TAmplifierSettings::asMeasurementType, QStringLiteral("m"),
                                                     QVariant(), QVariant(-1)));
    EXPECT_FALSE(settings.Item(0).IsEnabled());
    EXPECT_EQ(settings.ApplySettings(), TAmplifierSettings::arNoChannel) << "no DAQ application is touched";
    TAmplifierSetting bytes(0, QStringLiteral("c"), QVariant::fromValue(std::uint8_t(1)), QVariant(0));
    EXPECT_FALSE(bytes.IsInteger()) << "the initial values are bytes";
    EXPECT_TRUE(bytes.IsEnabled());
    TAmplifierSettings list;
    // The type of the initial value decides how text is handled. QVariant(5) makes this an integer
    // setting, so "abc" is accepted by the update and the value falls from 5 to its disabled value
    // 0, read back as "0".
    list.Add(std::make_unique<TAmplifierSetting>(0, QStringLiteral("n"), QVariant(5), QVariant(0)));
    EXPECT_TRUE(list.UpdateValuesFromArray({QStringLiteral("abc")}));
    EXPECT_EQ(list.GetValueArray(), QStringList{QStringLiteral("0")}) << "an integer setting takes its disabled value";
}

} // namespace
} // namespace velmora::app::diagnosticstests
