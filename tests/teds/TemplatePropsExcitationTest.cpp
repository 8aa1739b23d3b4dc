// Tests of the excitation, coupling, low-pass filter and wanted-range properties: the standard
// templates as their definitions build them, and hand-filled amplifier templates of the maker for
// the item list and the range texts (their selects filled as plain integers, so that a write does
// not lay the template out anew).
#include "teds/Template.h"

#include "teds/TedsUtilsUnit.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace velmora::teds;
using velmora::teds::tedstest::TPropsTemplateFixture;
using velmora::teds::tedstest::TPropsTestLocale;

namespace {

class ExcitationProps : public ::testing::Test, public TPropsTemplateFixture {
protected:
    void New(int ATID) { ASSERT_EQ(Tmpl.AddEmptyTemplate(ATID, 0, 0), 0) << ATID; }
    std::int64_t Integer(const char* AID)
    {
        std::int64_t value = -1;
        EXPECT_TRUE(Tmpl.GetRecordInteger(AID, value)) << AID;
        return value;
    }
    double Real(const char* AID)
    {
        double value = -1;
        EXPECT_TRUE(Tmpl.GetRecordDouble(AID, value)) << AID;
        return value;
    }
    AnsiString List()
    {
        AnsiString list;
        EXPECT_TRUE(Tmpl.GetRecordAnsi("%MDEF_FutureData", list));
        return list;
    }
    // The maker's amplifier template by hand with an item list.
    void Amplifier(const char* AList)
    {
        FillByHand(106, 6);
        AddText("%MDEF_FutureData", AList);
    }
    void AddSelect(const char* AID, int ANoOfBits, int AValue)
    {
        Tmpl.AddRecord(AID, "select", tdtUnInt, ANoOfBits, AValue, 0, KTedsAccessUSR);
    }
    void AddReal(const char* AID, const char* AUnit)
    {
        Tmpl.AddRecord(AID, "value", tdtSingle, 32, 0, 0, KTedsAccessUSR, AUnit);
    }
    // A voltage range: the range select and the three range values.
    void VoltageRange()
    {
        Amplifier("");
        AddSelect("KV_SELECTCASE:User Range", 2, 0);
        AddReal("%MDEF_RangeBipolarValue", "V");
        AddReal("%MDEF_RangeFromValue", "V");
        AddReal("%MDEF_RangeToValue", "V");
    }
};

} // namespace

TEST_F(ExcitationProps, StandardExcitationTypeAndUnit)
{
    New(30);
    EXPECT_EQ(Tmpl.ExcitationType(), "");
    EXPECT_EQ(Tmpl.ExcitationUnit(), "");
    Tmpl.SetExcitationUnit("V rms");
    EXPECT_EQ(Integer("SELECTCASE:Excitation/Power Requirements"), 1);
    EXPECT_EQ(Integer("%ExciteType"), 2);
    EXPECT_EQ(Tmpl.ExcitationType(), "ACRMS");
    EXPECT_EQ(Tmpl.ExcitationUnit(), "V rms");
    Tmpl.SetExcitationType("UNIPOLAR");
    EXPECT_EQ(Tmpl.ExcitationUnit(), "V");
    Tmpl.SetExcitationType("CURR"); // no code of the standard
    EXPECT_EQ(Tmpl.ExcitationType(), "UNIPOLAR");
    Tmpl.SetExcitation(10);
    Tmpl.SetExcitationMax(12.5);
    Tmpl.SetExcitationMin(-3); // below the coding's range, which starts at 0.1 V
    EXPECT_NEAR(Tmpl.Excitation(), 10, 1e-9);
    EXPECT_NEAR(Tmpl.ExcitationMax(), 12.5, 1e-9);
    EXPECT_NEAR(Tmpl.ExcitationMin(), 0.1, 1e-12);
    Tmpl.SetExcitationUnit("");
    EXPECT_EQ(Integer("SELECTCASE:Excitation/Power Requirements"), 0);
    EXPECT_EQ(Tmpl.Excitation(), -9999);
    EXPECT_EQ(Tmpl.ExcitationUnit(), "");

    // Template 31 powered by its loop has no excitation type: its excitation is a voltage.
    New(31);
    EXPECT_EQ(Tmpl.ExcitationUnit(), "V");
    EXPECT_EQ(Tmpl.ExcitationType(), "");
    Tmpl.SetExcitationMax(24);
    EXPECT_NEAR(Tmpl.ExcitationMax(), 24, 1e-9); // the loop supply
    EXPECT_NEAR(Real("%LoopSupplyMax"), 24, 1e-9);
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:Loop powered versus external powered", 1));
    Tmpl.SetExcitationType("ACRMS"); // a DC-only type
    EXPECT_EQ(Tmpl.ExcitationType(), "UNIPOLAR");
    Tmpl.SetExcitationType("BIPOLAR");
    EXPECT_EQ(Tmpl.ExcitationType(), "BIPOLAR");

    for (const int tid : {33, 35}) {
        New(tid);
        EXPECT_EQ(Tmpl.ExcitationType(), "BIPOLAR");
        EXPECT_EQ(Tmpl.ExcitationUnit(), "V");
    }
    New(24);
    EXPECT_EQ(Tmpl.ExcitationType(), "");
    EXPECT_EQ(Tmpl.ExcitationUnit(), "");
}

TEST_F(ExcitationProps, StandardCoupling)
{
    // Template 30 has the coupling record and no high-pass cut-off.
    New(30);
    EXPECT_EQ(Tmpl.Coupling(), 0);
    Tmpl.SetCoupling(-1);
    EXPECT_EQ(Integer("%ACDCCoupling"), 1);
    EXPECT_EQ(Tmpl.Coupling(), -1);
    Tmpl.SetCoupling(1e-13); // the same as 0
    EXPECT_EQ(Integer("%ACDCCoupling"), 0);
    EXPECT_EQ(Tmpl.Coupling(), 0);

    // Template 24 is AC coupled by a constant and has the cut-off.
    New(24);
    Tmpl.SetCoupling(-1);
    EXPECT_NEAR(Tmpl.Coupling(), 1, 0.002); // on the coding's grid
    Tmpl.SetCoupling(5);
    EXPECT_NEAR(Tmpl.Coupling(), 5, 0.01);

    // No coupling records at all.
    New(33);
    EXPECT_EQ(Tmpl.Coupling(), -9999);
}

TEST_F(ExcitationProps, ExcitationWithoutRecordsIsAnItem)
{
    Amplifier("CL;");
    EXPECT_EQ(Tmpl.Excitation(), -9999);
    EXPECT_EQ(Tmpl.ExcitationUnit(), "");
    Tmpl.SetExcitation(10);
    EXPECT_EQ(List(), "CL;ENO10;");
    EXPECT_EQ(Tmpl.Excitation(), 10);
    EXPECT_EQ(Tmpl.ExcitationUnit(), "V");
    Tmpl.SetExcitation(-1);
    EXPECT_EQ(List(), "CL;ENO10;");
    Tmpl.SetExcitationMax(12);
    Tmpl.SetExcitationMin(8);
    Tmpl.SetExcitation(5);
    EXPECT_EQ(List(), "CL;EMA12;EMI8;ENO5;");
    EXPECT_EQ(Tmpl.ExcitationMax(), 12);
    EXPECT_EQ(Tmpl.ExcitationMin(), 8);

    // The items belong to the amplifier template only.
    FillByHand(106, 7);
    AddText("%MDEF_FutureData", "ENO10;");
    EXPECT_EQ(Tmpl.Excitation(), -9999);
    Tmpl.SetExcitationMax(3);
    EXPECT_EQ(List(), "ENO10;");
}

TEST_F(ExcitationProps, UnipolarIsAnItemBesideTheVoltageCase)
{
    Amplifier("EXCUNI;");
    AddSelect("KV_SELECTCASE:User Excitation", 2, 1);
    EXPECT_EQ(Tmpl.ExcitationType(), "UNIPOLAR");
    Tmpl.SetExcitationType("BIPOLAR");
    EXPECT_EQ(Integer("KV_SELECTCASE:User Excitation"), 1);
    EXPECT_EQ(List(), "");
    EXPECT_EQ(Tmpl.ExcitationType(), "BIPOLAR");
    Tmpl.SetExcitationType("UNIPOLAR");
    Tmpl.SetExcitationType("UNIPOLAR");
    EXPECT_EQ(List(), "EXCUNI;");
    Tmpl.SetExcitationType("CURR");
    EXPECT_EQ(Integer("KV_SELECTCASE:User Excitation"), 2);
    EXPECT_EQ(List(), "");
    EXPECT_EQ(Tmpl.ExcitationType(), "CURR");
    EXPECT_EQ(Tmpl.ExcitationUnit(), "mA");
    Tmpl.SetExcitationUnit("V rms");
    EXPECT_EQ(Tmpl.ExcitationType(), "ACRMS");
    Tmpl.SetExcitationUnit("kV");
    EXPECT_EQ(Integer("KV_SELECTCASE:User Excitation"), 0);
    EXPECT_EQ(Tmpl.ExcitationUnit(), "");
}

TEST_F(ExcitationProps, CodedFilterValuesAreFlagItems)
{
    Amplifier("RF;AFP;");
    AddSelect("KV_SELECTCASE:User FullPrecision", 1, 0);
    Tmpl.AddRecord("%MDEF_LPFilterValue", "value", tdtUnInt, 16, 0, 0, KTedsAccessUSR);
    EXPECT_EQ(Tmpl.LPFilterVal(), -9996); // "AFP;" before "RF;"
    Tmpl.SetLPFilterVal(-9998);
    EXPECT_EQ(List(), "AF;");
    EXPECT_EQ(Integer("%MDEF_LPFilterValue"), 0);
    EXPECT_EQ(Tmpl.LPFilterVal(), -9998);
    Tmpl.SetLPFilterVal(1000);
    EXPECT_EQ(List(), "");
    EXPECT_EQ(Integer("KV_SELECTCASE:User FullPrecision"), 0);
    EXPECT_EQ(Integer("%MDEF_LPFilterValue"), 1000);
    EXPECT_EQ(Tmpl.LPFilterVal(), 1000);
    Tmpl.SetLPFilterVal(-9997);
    EXPECT_EQ(Tmpl.LPFilterVal(), -9997);
    // A fraction needs the full precision.
    Tmpl.SetLPFilterVal(99.5);
    EXPECT_EQ(Integer("KV_SELECTCASE:User FullPrecision"), 1);
    EXPECT_EQ(List(), "");
}

TEST_F(ExcitationProps, FilterTypeCodes)
{
    struct TCase {
        const char* Written;
        int UserFilter;
        int FilterType;
        const char* Read;
    };
    const TCase cases[] = {
        {"", 0, 0, ""},
        {"UNKNOWN", 1, 0, "UNKNOWN"},
        {"BE", 2, 2, "BE"},
        {"BU", 2, 3, "BU"},
        {"FIR", 2, 6, ""},
        {"Gaussian", 2, 4, ""},
        {"Butterworth", 2, 1, "Butterworth"}, // a list text that is no code of its own
        {"Custom", 2, 1, "Custom"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Written);
        Amplifier("");
        AddSelect("KV_SELECTCASE:User LP filter", 2, 0);
        AddSelect("KV_SELECTCASE:%MDEF_LP filter type", 3, 0);
        AddText("%MDEF_LPCustomFilterType", "");
        Tmpl.SetLPFilterType(c.Written);
        EXPECT_EQ(Integer("KV_SELECTCASE:User LP filter"), c.UserFilter);
        EXPECT_EQ(Integer("KV_SELECTCASE:%MDEF_LP filter type"), c.FilterType);
        EXPECT_EQ(Tmpl.LPFilterType(), c.Read);
    }
}

TEST_F(ExcitationProps, WantedRangeTexts)
{
    struct TCase {
        const char* Text;
        int Range;
        double First;
        double Second;
    };
    const TCase cases[] = {
        {"10 V", 1, 10, 0},      {"500 mV", 1, 0.5, 0},  {"0,5 V", 1, 0.5, 0},    {"0.25V", 1, 0.25, 0},
        {"-5 .. 5 V", 2, -5, 5}, {"-5..5 V", 2, -5, 5}, {"1 .. 2,5 mV", 2, 0.001, 0.0025},
        {"10 A", 0, 0, 0},       {"10", 0, 0, 0},       {"abc", 0, 0, 0},         {"", 0, 0, 0},
        {"1.2.3 V", 0, 0, 0},    {"5 .. V", 0, 0, 0},
    };
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        TPropsTestLocale scoped(locale);
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << locale.name().toStdString() << " '" << c.Text << "'");
            VoltageRange();
            ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User Range", 1));
            Tmpl.SetWantedRangeStr(QString::fromUtf8(c.Text));
            EXPECT_EQ(Integer("KV_SELECTCASE:User Range"), c.Range);
            if (c.Range == 1) {
                EXPECT_FLOAT_EQ(Real("%MDEF_RangeBipolarValue"), c.First);
            }
            if (c.Range == 2) {
                EXPECT_FLOAT_EQ(Real("%MDEF_RangeFromValue"), c.First);
                EXPECT_FLOAT_EQ(Real("%MDEF_RangeToValue"), c.Second);
            }
            if (c.Range == 0) {
                EXPECT_EQ(Tmpl.WantedRangeStr(), "");
            }
        }
    }
}

TEST_F(ExcitationProps, WantedRangeReadsInTheProcessNumberFormat)
{
    struct TCase {
        int Range;
        double First, Second;
        const char* English;
        const char* German;
    };
    const TCase cases[] = {
        {1, 0.5, 0, "0.5 V", "0,5 V"},
        {1, 150000000, 0, "1.5E8 V", "1,5E8 V"},
        {1, 10, 0, "10 V", "10 V"},
        {2, -5, 2.5, "-5 .. 2.5 V", "-5 .. 2,5 V"},
    };
    for (const TCase& c : cases) {
        VoltageRange();
        ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User Range", c.Range));
        ASSERT_TRUE(Tmpl.SetRecordDouble(c.Range == 1 ? "%MDEF_RangeBipolarValue" : "%MDEF_RangeFromValue", c.First));
        ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_RangeToValue", c.Second));
        {
            TPropsTestLocale scoped(QLocale(QLocale::English, QLocale::UnitedStates));
            EXPECT_EQ(Tmpl.WantedRangeStr(), c.English);
        }
        TPropsTestLocale scoped(QLocale(QLocale::German));
        EXPECT_EQ(Tmpl.WantedRangeStr(), c.German);
    }
    New(30);
    EXPECT_EQ(Tmpl.WantedRangeStr(), "");
}

TEST_F(ExcitationProps, BivaneIsZeroOneOrUndefined)
{
    New(30);
    EXPECT_EQ(Tmpl.Bivane(), -128);
    Tmpl.SetBivane(1);
    EXPECT_EQ(Tmpl.Bivane(), -128);

    Amplifier("");
    AddSelect("%MDEF_RangeBivane", 2, 3);
    EXPECT_EQ(Tmpl.Bivane(), -128);
    Tmpl.SetBivane(5);
    EXPECT_EQ(Tmpl.Bivane(), 1);
    Tmpl.SetBivane(-1);
    EXPECT_EQ(Tmpl.Bivane(), 1);
    Tmpl.SetBivane(0);
    EXPECT_EQ(Tmpl.Bivane(), 0);
}
