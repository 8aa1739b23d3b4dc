// Tests of the channel settings: the whole-channel lock and the hold time in the item list of the
// maker's channel template (hand-filled), and the undefined values where no setting is built.
#include "teds/Template.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

using namespace velmora::teds;
using velmora::teds::tedstest::TPropsTemplateFixture;
using velmora::teds::tedstest::TPropsTestLocale;

namespace {

class ChannelProps : public ::testing::Test, public TPropsTemplateFixture {
protected:
    AnsiString List()
    {
        AnsiString list;
        EXPECT_TRUE(Tmpl.GetRecordAnsi("%MDEF_FutureData", list));
        return list;
    }
};

constexpr double KChannelTestInf = std::numeric_limits<double>::infinity();

} // namespace

TEST_F(ChannelProps, HoldTimeAndLockAreItemsOfTheChannelTemplate)
{
    struct TCase {
        QLocale Locale;
        const char* Written;
    };
    const TCase cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "CL;HT0.25;"},
                           {QLocale(QLocale::German), "CL;HT0,25;"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Written);
        TPropsTestLocale scoped(c.Locale);
        FillByHand(106, 11);
        AddText("%MDEF_FutureData", "CL;");
        EXPECT_TRUE(Tmpl.ChannelLocked());
        EXPECT_EQ(Tmpl.ChHoldTime(), -9999);
        Tmpl.SetChHoldTime(0.25);
        EXPECT_EQ(List(), c.Written);
        EXPECT_EQ(Tmpl.ChHoldTime(), 0.25);
        Tmpl.SetChHoldTime(-1);
        EXPECT_EQ(List(), c.Written);
        Tmpl.SetChHoldTime(2);
        EXPECT_EQ(List(), "CL;HT2;");
        Tmpl.SetChannelLocked(false);
        EXPECT_EQ(List(), "HT2;");
        EXPECT_FALSE(Tmpl.ChannelLocked());
        Tmpl.SetChannelLocked(true);
        Tmpl.SetChannelLocked(true);
        EXPECT_EQ(List(), "HT2;CL;");
    }

    // Another of the maker's templates with the same list is neither read nor written.
    FillByHand(106, 6);
    AddText("%MDEF_FutureData", "CL;HT1;");
    EXPECT_FALSE(Tmpl.ChannelLocked());
    EXPECT_EQ(Tmpl.ChHoldTime(), -9999);
    Tmpl.SetChannelLocked(false);
    Tmpl.SetChHoldTime(3);
    EXPECT_EQ(List(), "CL;HT1;");
}

TEST_F(ChannelProps, SettingsNotBuiltReadUndefined)
{
    ASSERT_EQ(Tmpl.AddEmptyTemplate(30, 0, 0), 0);
    EXPECT_EQ(Tmpl.ChName(), "");
    EXPECT_EQ(Tmpl.ChDescr(), "");
    EXPECT_EQ(Tmpl.ChSR_Hz(), -9999);
    EXPECT_EQ(Tmpl.ChSR_Div(), -9999);
    EXPECT_EQ(Tmpl.ChGroup(), -9999);
    EXPECT_EQ(Tmpl.ChDecimals(), -9999);
    EXPECT_EQ(Tmpl.ChColor(), -9999);
    EXPECT_EQ(Tmpl.ChWarnLow(), -KChannelTestInf);
    EXPECT_EQ(Tmpl.ChCriticalLow(), -KChannelTestInf);
    EXPECT_EQ(Tmpl.ChWarnHigh(), KChannelTestInf);
    EXPECT_EQ(Tmpl.ChCriticalHigh(), KChannelTestInf);
    EXPECT_EQ(Tmpl.ChHysteresis(), KChannelTestInf);
    EXPECT_FALSE(Tmpl.ChUsed());
    EXPECT_FALSE(Tmpl.ChStored());
    EXPECT_FALSE(Tmpl.ChNameLocked());
    EXPECT_EQ(Tmpl.ChHoldTime(), -9999);
    EXPECT_FALSE(Tmpl.ChannelLocked());
    const int bits = Tmpl.BitSize();
    Tmpl.SetChName("X");
    Tmpl.SetChGroup(2);
    Tmpl.SetChWarnHigh(5);
    EXPECT_EQ(Tmpl.BitSize(), bits);
    EXPECT_EQ(Tmpl.ChWarnHigh(), KChannelTestInf);
}
