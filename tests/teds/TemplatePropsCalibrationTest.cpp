// Tests of the calibration, identity, bridge, shunt and transducer properties over templates the
// definitions build: dates written and read as "d.m.yyyy" under any locale with today from the
// injected clock, the composed serial number of manufacturer 1109, the kinds that carry each
// property and the undefined values of the others.
#include "teds/Template.h"

#include "core/runtime/DateTime.h"
#include "teds/TedsConstUnit.h"
#include "teds/TemplatePropsShared.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::teds;
using velmora::core::EncodeDate;
using velmora::core::TDateTime;
using velmora::teds::tedstest::TPropsTemplateFixture;
using velmora::teds::tedstest::TPropsTestLocale;

namespace {

// Today is 16 December 2026 for every test here.
class TemplatePropsCal : public ::testing::Test {
protected:
    velmora::core::TScopedNowSource Today{[] { return EncodeDate(2026, 12, 16) + 0.5; }};
    TPropsTemplateFixture Fx;
    TTemplate& Tmpl = Fx.Tmpl;

    void Make(std::int32_t ATemplateID, std::int32_t AMID = 0)
    {
        ASSERT_EQ(Tmpl.AddEmptyTemplate(ATemplateID, AMID, 0), 0) << ATemplateID;
    }
    QString RecordText(const char* AID)
    {
        QString text;
        EXPECT_TRUE(Tmpl.GetRecordString(AID, text)) << AID;
        return text;
    }
};

} // namespace

TEST_F(TemplatePropsCal, DatesReadAndWriteDayMonthYearWithDotsWhateverTheLocale)
{
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        TPropsTestLocale pinned(locale);
        Make(25);
        ASSERT_TRUE(Tmpl.SetRecordString("%CalDate", QStringLiteral("05.03.2024")));
        EXPECT_DOUBLE_EQ(Tmpl.CalDate(), EncodeDate(2024, 3, 5));

        Tmpl.SetCalDate(EncodeDate(2025, 7, 4));
        EXPECT_EQ(RecordText("%CalDate"), QStringLiteral("4.7.2025")) << "no leading zeros, four-digit year";
        EXPECT_DOUBLE_EQ(Tmpl.CalDate(), EncodeDate(2025, 7, 4));

        Tmpl.SetCalPeriod(30);
        EXPECT_EQ(Tmpl.CalPeriod(), 30);
        EXPECT_DOUBLE_EQ(Tmpl.ReCalDate(), EncodeDate(2025, 8, 3));
        Tmpl.SetReCalDate(EncodeDate(2026, 7, 4) + 0.4); // 365.4 days: whole days
        EXPECT_EQ(Tmpl.CalPeriod(), 365);
        Tmpl.SetReCalDate(EncodeDate(2025, 7, 4) + 2.5); // a half goes to the even neighbour
        EXPECT_EQ(Tmpl.CalPeriod(), 2);
        Tmpl.SetReCalDate(EncodeDate(2025, 6, 1)); // before the calibration date
        EXPECT_EQ(Tmpl.CalPeriod(), 0);
        Tmpl.SetReCalDate(std::nan("")); // no period: nothing stored
        EXPECT_EQ(Tmpl.CalPeriod(), 0);

        for (const double bad : {std::nan(""), 1e12, -1e12}) { // no date: nothing stored
            Tmpl.SetCalDate(bad);
            EXPECT_DOUBLE_EQ(Tmpl.CalDate(), EncodeDate(2025, 7, 4)) << bad;
        }

        Tmpl.SetCalInitials("ABC");
        EXPECT_EQ(Tmpl.CalInitials(), AnsiString("ABC"));
    }
}

TEST_F(TemplatePropsCal, MissingOrUnreadableDateIsTodayAndMissingPeriodIs365Days)
{
    const TDateTime today = EncodeDate(2026, 12, 16);
    struct {
        int TemplateID;
        const char* DateText; // nullptr: left as built
        TDateTime CalDate;
        TDateTime ReCalDate;
        std::int32_t CalPeriod;
    } const cases[] = {
        {40, nullptr, today, today + 365, KTedsUndefInt},                                   // no date, no period
        {0, "12.10.2023", EncodeDate(2023, 10, 12), EncodeDate(2023, 10, 12) + 365, KTedsUndefInt}, // no period
        {0, "not a date", today, today + 365, KTedsUndefInt},
        {25, "1.2.2020", EncodeDate(2020, 2, 1), EncodeDate(2020, 2, 1), 0},                // period built, 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.TemplateID);
        Make(c.TemplateID);
        if (c.DateText) {
            ASSERT_TRUE(Tmpl.SetRecordString("%CalDate", QString::fromLatin1(c.DateText)));
        }
        EXPECT_DOUBLE_EQ(Tmpl.CalDate(), c.CalDate);
        EXPECT_DOUBLE_EQ(Tmpl.ReCalDate(), c.ReCalDate);
        EXPECT_EQ(Tmpl.CalPeriod(), c.CalPeriod);
    }
    // Without the records a write does nothing and the getters keep answering.
    Make(40);
    Tmpl.SetCalDate(EncodeDate(2024, 1, 1));
    Tmpl.SetCalPeriod(10);
    EXPECT_DOUBLE_EQ(Tmpl.CalDate(), today);
    EXPECT_EQ(Tmpl.CalPeriod(), KTedsUndefInt);
}

TEST_F(TemplatePropsCal, SerialNumberOfManufacturer1109JoinsSensorIDAndAxisLabel)
{
    struct {
        const char* SensorID;
        const char* AxisLabel;
        const char* Expected;
    } const cases[] = {
        {" S123 ", "X", "S123(X)"}, {" S123 ", "(X)", "S123(X)"}, {"S123", " ", "S123"},
        {"", "X", ""},              {"  ", "(X)", ""},            {"S1", "X)", "S1(X))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.SensorID << "|" << c.AxisLabel);
        Make(1, 1109);
        ASSERT_TRUE(Tmpl.SetRecordString("%MDEF_SensorID", QString::fromLatin1(c.SensorID)));
        ASSERT_TRUE(Tmpl.SetRecordString("%MDEF_AxisLabel", QString::fromLatin1(c.AxisLabel)));
        EXPECT_EQ(Tmpl.SerialNr(), QString::fromLatin1(c.Expected));
    }
}

TEST_F(TemplatePropsCal, ShuntValuesOfManufacturer1109ReadFromItsShuntRecords)
{
    Make(1, 1109);
    EXPECT_EQ(Tmpl.BridgeShuntCalRes(), KTedsUndefReal); // shunt case 0: no records
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:Bridge Shunt Cal", 1));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_BridgeShuntResistor", 350));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_BridgeShuntAB", 0.5));
    EXPECT_EQ(Tmpl.BridgeShuntCalRes(), 350); // no lower limit here
    EXPECT_EQ(Tmpl.BridgeShuntCalTarget(), 0.5);
    Tmpl.SetBridgeShuntCalRes(1000); // written only on the maker's sensor template
    EXPECT_EQ(Tmpl.BridgeShuntCalRes(), 350);
}

TEST_F(TemplatePropsCal, BridgeResistanceOnlyOnBridgeAndStrainTemplates)
{
    for (const int templateID : {33, 35}) {
        SCOPED_TRACE(templateID);
        Make(templateID);
        Tmpl.SetBridgeResistance(350);
        EXPECT_NEAR(Tmpl.BridgeResistance(), 350, 350 * 0.002); // on the record's relative grid
    }
    Make(34); // has "%SensorImped" but is no bridge
    ASSERT_TRUE(Tmpl.SetRecordDouble("%SensorImped", 100));
    Tmpl.SetBridgeResistance(350);
    EXPECT_EQ(Tmpl.BridgeResistance(), KTedsUndefReal);
    double stored = 0;
    ASSERT_TRUE(Tmpl.GetRecordDouble("%SensorImped", stored));
    EXPECT_NEAR(stored, 100, 6); // 10 % steps: still the old value
}

TEST_F(TemplatePropsCal, StandardTemplatesAnswerTheUndefinedValueOfEveryMakersProperty)
{
    for (const int templateID : {0, 25, 30, 33, 35, 40}) {
        SCOPED_TRACE(templateID);
        Make(templateID);
        EXPECT_EQ(Tmpl.BridgeK_Factor(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.BridgeFactor(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.BridgeCorrFactor(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.YoungsModulus(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.BridgeShuntType(), AnsiString());
        EXPECT_EQ(Tmpl.BridgeShuntDirection(), AnsiString());
        EXPECT_EQ(Tmpl.BridgeShuntVal(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.BridgeShuntCalRes(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.BridgeShuntCalTarget(), KTedsUndefReal);
        EXPECT_FALSE(Tmpl.BridgeShuntCalAuto());
        EXPECT_EQ(Tmpl.BridgeSensorOffset(), KTedsUndefReal);
        EXPECT_TRUE(Tmpl.BridgeActiveLegPos());
        EXPECT_EQ(Tmpl.BridgeWires(), KTedsUndefInt);
        EXPECT_EQ(Tmpl.CurrentShuntType(), AnsiString());
        EXPECT_EQ(Tmpl.CurrentShuntCustRes(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.CurrentShuntNominalRes(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.CurrentShuntCustPow(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.ChargeAdapterCapacitance(), KTedsUndefReal);
        EXPECT_EQ(Tmpl.KVI_TypeIndex(), -1);
        EXPECT_EQ(Tmpl.KVI_TypeName(), QString());
        EXPECT_EQ(Tmpl.InterlockStatus(), ilsDisabled);
        EXPECT_EQ(Tmpl.TransducerNominalCurrent(), 1);
        EXPECT_EQ(Tmpl.TransducerConversionRatio(), 1);
        EXPECT_EQ(Tmpl.TransducerPeakCurrentFactor(), 5);
        EXPECT_EQ(Tmpl.TransducerResponseTime(), 0);
        EXPECT_EQ(Tmpl.ClampErrorStatus(), -1);
        EXPECT_EQ(Tmpl.ManufacturerName(), QString());
        EXPECT_FALSE(Tmpl.ModelNameExists());
        EXPECT_EQ(Tmpl.SerialNr(), QString());
        EXPECT_EQ(Tmpl.LockPassword(), QString());

        // Setters of kinds the template is not change no record.
        const QString before = Tmpl.RecordDataAsString();
        Tmpl.SetBridgeK_Factor(2);
        Tmpl.SetBridgeShuntType("RELAY");
        Tmpl.SetBridgeActiveLegPos(false);
        Tmpl.SetClampErrorStatus(1);
        Tmpl.SetCurrentShuntType("SHUNT_2");
        Tmpl.SetCurrentShuntNominalRes(2.5);
        Tmpl.SetKVI_TypeIndex(2);
        Tmpl.SetTransducerResponseTime(0.001);
        Tmpl.SetSerialNr(QStringLiteral("AB12"));
        EXPECT_EQ(Tmpl.RecordDataAsString(), before);
    }
}

TEST_F(TemplatePropsCal, MeasurementIDAndDirectionAreLimitedToTheirCodings)
{
    Make(25); // "%MeasID" 11 bits, "%Direction" 2 bits
    struct {
        std::int32_t Written;
        std::int32_t MeasID;
        std::int32_t Direction;
    } const cases[] = {{2, 2, 2}, {-5, 0, 0}, {5000, 2047, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Written);
        Tmpl.SetJWQ_MeasID(c.Written);
        Tmpl.SetDirection(c.Written);
        EXPECT_EQ(Tmpl.JWQ_MeasID(), c.MeasID);
        EXPECT_EQ(Tmpl.Direction(), c.Direction);
    }
    Make(40);
    EXPECT_EQ(Tmpl.JWQ_MeasID(), KTedsUndefInt);
    EXPECT_EQ(Tmpl.Direction(), KTedsUndefInt);
}
