// Tests of the rules all template properties share: the same-value test, the template kinds, and
// the flag and value items of the maker's "%MDEF_FutureData" list under both decimal separators.
#include "teds/TemplatePropsShared.h"

#include "teds/Template.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora::teds;
using velmora::teds::tedstest::TPropsTemplateFixture;
using velmora::teds::tedstest::TPropsTestLocale;

namespace {

// A template without the list record fails the expectation here, so a missing list cannot pass for
// an empty one.
AnsiString PropsSharedList(const TTemplate& ATemplate)
{
    AnsiString list;
    EXPECT_TRUE(ATemplate.GetRecordAnsi(KTedsFutureDataID, list));
    return list;
}

} // namespace

TEST(TemplatePropsShared, SameValueAllowsTheLargerOfAbsoluteAndRelativeOnePicoPart)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The allowed difference is the larger of 1e-12 and 1e-12 times the magnitude. At 1e6 that is
    // 1e-6, so 5e-7 passes and 2e-6 does not; 1e-20 and 2e-20 count as equal through the absolute
    // part. NaN matches nothing, not even itself.
    struct {
        double A, B;
        bool Same;
    } const cases[] = {
        {1.0, 1.0 + 5e-13, true},   {1.0, 1.0 + 5e-12, false}, {0.0, 1e-12, true},     {0.0, 3e-12, false},
        {1e6, 1e6 + 5e-7, true},    {1e6, 1e6 + 2e-6, false},  {-9999, -9999 + 5e-9, true},
        {-9999, -9999 + 5e-8, false}, {1e-20, 2e-20, true},    {nan, nan, false},     {nan, 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A << " vs " << c.B);
        EXPECT_EQ(TedsSameValue(c.A, c.B), c.Same);
        // The swapped call checks that the result does not depend on which argument the relative
        // part is taken from.
        EXPECT_EQ(TedsSameValue(c.B, c.A), c.Same);
    }
    EXPECT_TRUE(TedsIsUndefReal(-9999.0));
    EXPECT_FALSE(TedsIsUndefReal(-9998.0));
}

TEST(TemplatePropsShared, KindsTellStandardMakerAndOtherTemplatesApart)
{
    TPropsTemplateFixture fx;
    EXPECT_FALSE(TemplateIsStandard(fx.Tmpl)); // nothing built
    fx.FillByHand(0, 25);
    EXPECT_TRUE(TemplateIsStandard(fx.Tmpl));
    EXPECT_TRUE(TemplateIsKind(fx.Tmpl, 0, 25));
    // Number 25 is in the list, so the refusal comes from manufacturer 0.
    EXPECT_FALSE(TemplateIsMaker(fx.Tmpl, {25}));
    fx.FillByHand(106, 6); // same manufacturer as the basic TEDS: no manufacturer bits
    EXPECT_TRUE(TemplateIsMaker(fx.Tmpl, {3, 6}));
    EXPECT_FALSE(TemplateIsMaker(fx.Tmpl, {7}));
    EXPECT_FALSE(TemplateIsStandard(fx.Tmpl));
    fx.FillByHand(1109, 1);
    EXPECT_TRUE(TemplateIsKind(fx.Tmpl, 1109, 1));
    // The number is listed again, but manufacturer 1109 is not the maker that this test accepts,
    // 106.
    EXPECT_FALSE(TemplateIsMaker(fx.Tmpl, {1}));
}

TEST(TemplatePropsShared, FlagItemsAppendOnceAndClearEveryOccurrenceOnlyOnTheirKind)
{
    struct {
        std::int32_t TemplateID;
        const char* List;
        bool Set;
        const char* Expected;
    } const cases[] = {
        {6, "SCA;X;", true, "SCA;X;BLN;"},   // appended at the end
        {6, "", true, "BLN;"},
        {6, "X;BLN;", true, "X;BLN;"},       // held already
        {6, "BLN;X;BLN;", false, "X;"},      // every occurrence goes
        {6, "X;", false, "X;"},
        {7, "SCA;X;", true, "SCA;X;"},       // another kind: untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.TemplateID << " " << c.List << " " << c.Set);
        TPropsTemplateFixture fx;
        fx.FillByHand(106, c.TemplateID);
        // The list record has to be present before the flag is set, because setting a flag does
        // not create it; the template without a list further down shows this.
        fx.AddText(KTedsFutureDataID, c.List);
        // The kind asked for is always 6, so the row with template 7 checks that a mismatch leaves
        // the text as it was.
        TemplateSetListFlag(fx.Tmpl, 6, "BLN;", c.Set);
        EXPECT_EQ(PropsSharedList(fx.Tmpl), AnsiString(c.Expected));
        EXPECT_EQ(TemplateHasListFlag(fx.Tmpl, 6, "BLN;"), c.TemplateID == 6 && AnsiString(c.Expected).contains("BLN;"));
    }

    // A template without the list, and a list of another manufacturer, read as not held.
    TPropsTemplateFixture fx;
    fx.FillByHand(106, 6);
    TemplateSetListFlag(fx.Tmpl, 6, "BLN;", true);
    EXPECT_FALSE(TemplateHasListFlag(fx.Tmpl, 6, "BLN;"));
    // Same template number and a list that does hold the flag: only manufacturer 23 makes the
    // answer negative.
    fx.FillByHand(23, 6);
    fx.AddText(KTedsFutureDataID, "BLN;");
    EXPECT_FALSE(TemplateHasListFlag(fx.Tmpl, 6, "BLN;"));
}

TEST(TemplatePropsShared, ValueItemsReplaceTheirItemWithTheProcessDecimalSeparator)
{
    // The old item is removed and the new one goes to the end, so "HT1;CL;" with 2 becomes
    // "CL;HT2;". Zero is a value like others and is written.
    struct {
        QLocale Locale;
        const char* List;
        double Value;
        const char* Expected;
    } const cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "CL;", 0.25, "CL;HT0.25;"},
        {QLocale(QLocale::German, QLocale::Germany), "CL;", 0.25, "CL;HT0,25;"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "HT1;CL;", 2, "CL;HT2;"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "HT1;CL;", 0, "CL;HT0;"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "HT1;CL;", -1, "HT1;CL;"}, // negative: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.List << " " << c.Value << " " << c.Expected);
        // The locale is set before the item is written and kept until it is read back, so both
        // directions use the same decimal separator.
        TPropsTestLocale locale(c.Locale);
        TPropsTemplateFixture fx;
        fx.FillByHand(106, 11);
        fx.AddText(KTedsFutureDataID, c.List);
        // In the pattern "HT%%;" the two percent signs mark where the number goes; the text around
        // them identifies the item.
        TemplateSetListValue(fx.Tmpl, 11, "HT%%;", c.Value);
        EXPECT_EQ(PropsSharedList(fx.Tmpl), AnsiString(c.Expected));
        // The negative row leaves the list alone, so the value read is the 1 it already held.
        const double expected = c.Value >= 0 ? c.Value : 1.0;
        EXPECT_DOUBLE_EQ(TemplateListValue(fx.Tmpl, 11, "HT%%;"), expected);
        EXPECT_EQ(TemplateListValue(fx.Tmpl, 6, "HT%%;"), KTedsUndefReal); // another kind
    }

    TPropsTemplateFixture fx;
    fx.FillByHand(106, 11);
    // An item whose text is no usable number reads as undefined, just like the "ENO%%;" item,
    // which the list does not contain at all.
    fx.AddText(KTedsFutureDataID, "CL;HTNAN;");
    EXPECT_EQ(TemplateListValue(fx.Tmpl, 11, "HT%%;"), KTedsUndefReal);
    EXPECT_EQ(TemplateListValue(fx.Tmpl, 11, "ENO%%;"), KTedsUndefReal);
}
