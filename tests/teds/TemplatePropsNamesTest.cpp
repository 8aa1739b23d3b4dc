// Tests of the names of a template's kind, its one-line description with the bit lengths, the
// manufacturer names and the information lines, over templates the definitions build.
#include "teds/Template.h"

#include "core/runtime/DateTime.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::teds;
using velmora::teds::tedstest::TPropsTemplateFixture;
using velmora::teds::tedstest::TPropsTestLocale;

// One template object is rebuilt several times here, so each group of expectations reads the state
// left by the latest AddEmptyTemplate call. The basic TEDS keeps manufacturer 106 until the header
// is changed near the end, and that manufacturer decides whether the 14-bit field counts towards
// the maximum.
TEST(TemplatePropsNames, FullInfoShowsVersionKindNameAndBitLengths)
{
    TPropsTemplateFixture fx; // basic TEDS of manufacturer 106, IEEE layout (14-bit manufacturer field)
    ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(25, 0, 0), 0);
    ASSERT_EQ(fx.Tmpl.BitSize(), 113);
    // Another manufacturer than the basic TEDS's: the row's maximum 193 plus the 14-bit field.
    EXPECT_EQ(fx.Tmpl.TemplateFullInfo(),
              QStringLiteral("(IEEE 1451.4 V1.0)  (TID#25)  (Accelerometer/Force transducer w. const. curr. ampl.)  "
                             "(BitSize:113  [Min:116 Max:207])"));
    EXPECT_EQ(fx.Tmpl.TemplateShortName(), QStringLiteral("[#25] Accel/Force"));
    EXPECT_EQ(fx.Tmpl.TemplateMIDName(), QString());

    // Template and basic TEDS now share manufacturer 106, so no manufacturer field is added and
    // the maximum stays at the plain 1166.
    ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(6, 106, 0), 0);
    // The current size is taken from the object itself, so this comparison pins the wording and
    // the limits but not the number of bits built.
    EXPECT_EQ(fx.Tmpl.TemplateFullInfo(),
              QStringLiteral("(Marokin V1.0)  (MID#106)  (TID#6)  (Marokin Amplifier Properties)  (BitSize:%1  "
                             "[Min:32 Max:1166])")
                  .arg(fx.Tmpl.BitSize()));
    EXPECT_EQ(fx.Tmpl.TemplateMIDName(), QStringLiteral("Marokin"));

    // With both limits zero the bracketed Min/Max part has to vanish. The expected ending includes
    // the closing parenthesis of the part before it, so nothing can slip in between.
    ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(3, 106, 0), 0); // bit lengths 0 / 0 in the table
    EXPECT_TRUE(fx.Tmpl.TemplateFullInfo().endsWith(QStringLiteral(")  (BitSize:%1)").arg(fx.Tmpl.BitSize())))
        << fx.Tmpl.TemplateFullInfo().toStdString();
    EXPECT_EQ(fx.Tmpl.TemplateShortName(), QStringLiteral("[#3] Marokin Additional Properties (obsolete)"));

    // The same maker's template under another manufacturer's basic TEDS carries the field.
    fx.Header.SetManufacturID(23);
    // The template is built again after the header's manufacturer changed, and the maximum grows
    // from 1166 to 1166 + 14 = 1180 while the minimum stays 32.
    ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(6, 106, 0), 0);
    EXPECT_TRUE(fx.Tmpl.TemplateFullInfo().endsWith(QStringLiteral("[Min:32 Max:1180])")));
}

TEST(TemplatePropsNames, NamesVersionsAndManufacturersByKind)
{
    // The two rows for template 28 differ only in the key, and only the version text follows it.
    // Manufacturer 0 gives an empty maker name, whereas an unlisted one gives a fallback text that
    // carries its number.
    struct {
        std::int32_t MID, TID, Key;
        const char* Version;
        const char* ShortName;
        const char* MIDName;
    } const cases[] = {
        {0, 0, 0, "IEEE 1451.4 V0.9", "[#0] Accelerometer", ""},
        {0, 28, 0, "IEEE 1451.4 V1.0", "[#28] Mic preamps", ""},
        {0, 28, 6, "IEEE 1451.4 V1.0 Wrong printed", "[#28] Mic preamps", ""},
        {1109, 1, 0, "Mfr. 1109 V1.0", "[#1] Sensor/Axis ID", "Name unknown for ID(1109)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.MID << "/" << c.TID << " key " << c.Key);
        // A fresh fixture for each row keeps a name from an earlier build from hiding a failed
        // lookup.
        TPropsTemplateFixture fx;
        ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(c.TID, c.MID, c.Key), 0);
        EXPECT_EQ(fx.Tmpl.TemplateVersion(), QString::fromLatin1(c.Version));
        EXPECT_EQ(fx.Tmpl.TemplateShortName(), QString::fromLatin1(c.ShortName));
        EXPECT_EQ(fx.Tmpl.TemplateMIDName(), QString::fromLatin1(c.MIDName));
    }

    // Kinds without a row, and manufacturers by ID, on templates filled by hand.
    struct {
        std::int32_t MID;
        const char* MIDName;
    } const makers[] = {{16382, "IEEE 1451 User custom"}, {1234, "Name unknown for ID(1234)"}, {106, "Marokin"}};
    for (const auto& m : makers) {
        SCOPED_TRACE(m.MID);
        TPropsTemplateFixture fx;
        // Template number 200 has no row for these makers, so the texts about the template come
        // back empty while the manufacturer name is still found from its ID alone.
        fx.FillByHand(m.MID, 200);
        EXPECT_EQ(fx.Tmpl.TemplateMIDName(), QString::fromLatin1(m.MIDName));
        EXPECT_EQ(fx.Tmpl.TemplateName(), QString());
        EXPECT_EQ(fx.Tmpl.TemplateFullInfo(), QString());
        EXPECT_EQ(fx.Tmpl.TemplateShortName(), QString());
    }
    TPropsTemplateFixture empty; // nothing built: not the placeholder row
    EXPECT_EQ(empty.Tmpl.TemplateName(), QString());
    EXPECT_EQ(empty.Tmpl.TemplateVersion(), QString());
}

TEST(TemplatePropsNames, InfoListAppendsDefinedPropertiesInTheProcessFormat)
{
    // The clock override has to outlive both locale passes, so that the result cannot depend on
    // the day the test runs.
    velmora::core::TScopedNowSource today([] { return velmora::core::EncodeDate(2026, 12, 16); });
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // The locale object must stay alive until the end of the pass, because both the date text
        // and the decimal separator in the lines follow it.
        TPropsTestLocale pinned(locale);
        const bool comma = locale.language() == QLocale::German;
        TPropsTemplateFixture fx;
        ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(30, 0, 0), 0);
        // The electrical case comes first because it selects which records hold the range. Case 3
        // has writable minimum and maximum values, while case 0 is a fixed 0 to 10 V.
        fx.Tmpl.SetFullScalePrec(3);
        fx.Tmpl.SetElecValMin(2);
        fx.Tmpl.SetElecValMax(10);
        fx.Tmpl.SetPhysValMin(0);
        fx.Tmpl.SetPhysValMax(500);
        fx.Tmpl.SetCalDate(velmora::core::EncodeDate(2025, 7, 4));
        fx.Tmpl.SetCalPeriod(365);
        // The list starts with one entry to show that GetInfoList appends to what the caller
        // passes in; the calibration lines therefore start at index 1.
        QStringList lines{QStringLiteral("kept")};
        fx.Tmpl.GetInfoList(lines);
        // The size is asserted before indexing, since reading past the end of a QStringList is not
        // allowed.
        ASSERT_GE(lines.size(), 8);
        EXPECT_EQ(lines[0], QStringLiteral("kept")) << "the list is not cleared";
        // The two formats differ in more than the separator: the German one pads day and month to
        // two digits, the US one puts the month first without padding.
        EXPECT_EQ(lines[1], QStringLiteral("Cal date: ") + (comma ? QStringLiteral("04.07.2025") : QStringLiteral("7/4/2025")));
        EXPECT_EQ(lines[2], QStringLiteral("Cal period: 365"));
        // The initials were never set, yet their label still appears, with nothing after it.
        EXPECT_EQ(lines[3], QStringLiteral("Cal initials: "));
        EXPECT_EQ(lines[4], QString());
        EXPECT_TRUE(lines.contains(QStringLiteral("Scale type: 3")));
        // The span gives (500 - 0) / (10 - 2) = 62.5, and the offset checked next is 500 - 62.5 *
        // 10 = -125. Only the first has a fraction, so only it changes with the locale.
        EXPECT_TRUE(lines.contains(comma ? QStringLiteral("Scale factor: 62,5") : QStringLiteral("Scale factor: 62.5")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Offset factor: -125")));
        // One empty line is the one at index 4 that ends the calibration lines, so exactly one
        // more may follow in the rest of the list.
        EXPECT_EQ(lines.count(QString()), 2);
    }
}

TEST(TemplatePropsNames, InfoListOfEmptyTemplatesHoldsTheTwoEmptyLines)
{
    // Neither template yields calibration lines when newly built, so the first empty line opens
    // the list and the second one closes it after a single property.
    struct {
        std::int32_t MID, TID;
        QStringList Expected;
    } const cases[] = {
        // The channel template has no unit list: its quantity reads "CUSTOM".
        {106, 11, {QString(), QStringLiteral("Physical quantity: CUSTOM"), QString()}},
        {106, 7, {QString(), QStringLiteral("Allow custom offset: No"), QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.TID);
        TPropsTemplateFixture fx;
        ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(c.TID, c.MID, 0), 0);
        QStringList lines;
        fx.Tmpl.GetInfoList(lines);
        // The whole list is compared, so an additional line or a changed order fails as well as a
        // missing one.
        EXPECT_EQ(lines, c.Expected);
    }
}

TEST(TemplatePropsNames, InfoListShowsShuntResistanceAndPowerOnlyForACustomShunt)
{
    // Both passes write the same resistance and power, which leaves the shunt type as the only
    // thing that can decide whether their lines appear.
    for (const char* shunt : {"SHUNT_1", "CUSTOM"}) {
        SCOPED_TRACE(shunt);
        TPropsTemplateFixture fx;
        ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(6, 106, 0), 0);
        // Measurement and input type are set before the shunt type, and the assertion after them
        // confirms that the shunt code was really taken. Without it, the absent lines of the
        // SHUNT_1 pass would prove nothing.
        fx.Tmpl.SetMeasurement("CURRENT");
        fx.Tmpl.SetInputType("CURRSHUNT");
        fx.Tmpl.SetCurrentShuntType(shunt);
        ASSERT_EQ(fx.Tmpl.CurrentShuntType(), AnsiString(shunt));
        fx.Tmpl.SetCurrentShuntCustRes(0.5);
        fx.Tmpl.SetCurrentShuntCustPow(2);
        QStringList lines;
        fx.Tmpl.GetInfoList(lines);
        EXPECT_TRUE(lines.contains(QStringLiteral("Ext. shunt: ") + QString::fromLatin1(shunt)));
        const bool custom = AnsiString(shunt) == "CUSTOM";
        // Comparing the result of contains with the flag checks both directions: the line must be
        // there for CUSTOM and must be missing for SHUNT_1.
        EXPECT_EQ(lines.contains(QStringLiteral("Ext. shunt resistance: 0.5 ohm")), custom);
        EXPECT_EQ(lines.contains(QStringLiteral("Ext. shunt power: 2 W")), custom);
    }
}

TEST(TemplatePropsNames, BivaneLineFollowsTheWantedRangeOnlyWhenDefined)
{
    // Template 6 shows the line even when the value was never written, then as "No". Template 3
    // shows none although SetBivane is called on it, so the template kind decides and not the
    // call.
    struct {
        std::int32_t TID;
        std::int8_t Bivane; // -1: not written
        const char* BivaneLine; // nullptr: no line
    } const cases[] = {{6, -1, "Bivane: No"}, {6, 1, "Bivane: Yes"}, {3, 1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.TID << " " << int(c.Bivane));
        TPropsTemplateFixture fx;
        ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(c.TID, 106, 0), 0);
        if (c.TID == 3) {
            // On template 3 this case is selected before the range value is written further down;
            // both writes are asserted, so a missing record stops the test there.
            ASSERT_TRUE(fx.Tmpl.SetRecordInteger("KV_SELECTCASE:User Range", 1));
        }
        fx.Tmpl.SetWantedRangeStr(QStringLiteral("10 V"));
        if (c.Bivane >= 0)
            fx.Tmpl.SetBivane(c.Bivane);
        if (c.TID == 3) {
            ASSERT_TRUE(fx.Tmpl.SetRecordDouble("%MDEF_RangeBipolarValue", 10));
        }
        QStringList lines;
        fx.Tmpl.GetInfoList(lines);
        // The expected line is built from the getter's own text, so the test checks position and
        // label without fixing how the range is spelled. A missing line gives -1, which the next
        // assertion catches.
        const qsizetype at = lines.indexOf(QStringLiteral("Wanted range: ") + fx.Tmpl.WantedRangeStr());
        ASSERT_GE(at, 0) << lines.join(QLatin1Char('|')).toStdString();
        if (c.BivaneLine) {
            ASSERT_LT(at + 1, lines.size());
            EXPECT_EQ(lines[at + 1], QString::fromLatin1(c.BivaneLine));
        } else {
            // Joining all lines into one text finds the word wherever it stands, not just directly
            // after the range line.
            EXPECT_FALSE(lines.join(QLatin1Char('|')).contains(QStringLiteral("Bivane")));
        }
    }
}
