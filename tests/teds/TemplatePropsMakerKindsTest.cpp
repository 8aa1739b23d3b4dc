// Tests of the input-type, unit, channel, excitation, filter and range properties over the maker's
// templates as their definitions build them: amplifier (6), sensor (7) and channel (11).
#include "teds/Template.h"

#include "teds/TedsConstUnit.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

using namespace velmora::teds;
using velmora::teds::tedstest::TPropsTemplateFixture;
using velmora::teds::tedstest::TPropsTestLocale;

namespace {

constexpr double KMakerPropsInf = std::numeric_limits<double>::infinity();

class MakerProps : public ::testing::Test, public TPropsTemplateFixture {
protected:
    void New(int ATID) { ASSERT_EQ(Tmpl.AddEmptyTemplate(ATID, 106, 0), 0) << ATID; }
    // The amplifier template set to a measurement (KVMeasEnum index).
    void Amplifier(int AMeasurement)
    {
        New(6);
        ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Measurement", AMeasurement));
    }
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
    bool Built(const char* AID) const { return Tmpl.IndexOfRecord(AID) >= 0; }
    AnsiString List()
    {
        AnsiString list;
        EXPECT_TRUE(Tmpl.GetRecordAnsi("%MDEF_FutureData", list));
        return list;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Input type and measurement

TEST_F(MakerProps, AmplifierInputTypeFollowsTheMeasurement)
{
    struct TCase {
        int Measurement; // 0 voltage, 1 current, 2 resistance, 3 temperature
        const char* Written;
        const char* Read;
        const char* Select;
        int Case;
    };
    const TCase cases[] = {
        {0, "DIFF", "DIFF", "KV_SELECTCASE:%MDEF_Voltage input type", 2},
        {0, "SE", "SE", "KV_SELECTCASE:%MDEF_Voltage input type", 3},
        {0, "MYCODE", "MYCODE", "KV_SELECTCASE:%MDEF_Voltage input type", 1},
        {0, "CURRSHUNT", "", "KV_SELECTCASE:%MDEF_Voltage input type", 0}, // the current select is not built
        {0, "BRFULLINDUCTIVE", "BRFULLINDUCTIVE", "KV_SELECTCASE:%MDEF_Voltage input type", 1},
        {1, "CURRDIRECT", "CURRDIRECT", "KV_SELECTCASE:%MDEF_Current input type", 2},
        {1, "CURFLEXCOIL", "CURFLEXCOIL", "KV_SELECTCASE:%MDEF_Current input type", 3},
        {1, "CURRSHUNT", "CURRSHUNT", "KV_SELECTCASE:%MDEF_Current input type", 4},
        {1, "CURRSHUNTLOOP", "CURRSHUNTLOOP", "KV_SELECTCASE:%MDEF_Current input type", 4},
        {1, "DIFF", "", "KV_SELECTCASE:%MDEF_Current input type", 0},
        {2, "R4W", "R4W", "KV_SELECTCASE:Common Input Type", 1},
        {3, "THERM_K", "THERM_K", "KV_SELECTCASE:Temperature Input Type", 3},
        {3, "THERM_U", "THERM_U", "KV_SELECTCASE:Temperature Input Type", 3},
        {3, "PT1000", "PT1000", "KV_SELECTCASE:Temperature Input Type", 2},
        {3, "NTC", "NTC", "KV_SELECTCASE:Temperature Input Type", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Measurement << " " << c.Written);
        Amplifier(c.Measurement);
        Tmpl.SetInputType(c.Written);
        EXPECT_EQ(Integer(c.Select), c.Case);
        EXPECT_EQ(Tmpl.InputType(), c.Read);
    }

    Amplifier(3);
    Tmpl.SetInputType("THERM_K");
    EXPECT_EQ(Integer("%MDEF_THInputType"), 0);
    Tmpl.SetInputType("");
    EXPECT_EQ(Integer("KV_SELECTCASE:Temperature Input Type"), 0);
    EXPECT_EQ(Tmpl.InputType(), "");

    // The shunt current without the loop record is the external shunt.
    Amplifier(1);
    Tmpl.SetInputType("CURRSHUNTLOOP");
    EXPECT_EQ(Integer("%MDEF_CurrentInputType"), 1);
    Tmpl.SetInputType("CURRSHUNT");
    EXPECT_EQ(Integer("%MDEF_CurrentInputType"), 0);
    EXPECT_EQ(Tmpl.InputType(), "CURRSHUNT");
}

TEST_F(MakerProps, AmplifierMeasurementAndElectricalUnit)
{
    const std::pair<const char*, const char*> cases[] = {
        {"VOLTAGE", "VOLTAGE"}, {"BRIDGE", "BRIDGE"},  {"IEPE", "IEPE"},
        {"STRAIN", "VOLTAGE"},  {"", "VOLTAGE"},        {"FREQUENCY", "FREQUENCY"},
    };
    for (const auto& [written, read] : cases) {
        SCOPED_TRACE(written);
        Amplifier(1);
        Tmpl.SetMeasurement(written);
        EXPECT_EQ(Tmpl.Measurement(), read);
    }

    // The electrical unit answers for the amplifier template second in its chain only.
    TPropsTemplateFixture second(1);
    ASSERT_EQ(second.Tmpl.AddEmptyTemplate(6, 106, 0), 1);
    const std::pair<int, const char*> units[] = {{0, "V"},   {1, "A"}, {2, "Ohm"}, {3, "\u00B0C"}, {4, "V"},
                                                 {5, "C"},   {6, "V/V"}, {7, "V/V"}, {8, "Hz"}};
    for (const auto& [measurement, unit] : units) {
        SCOPED_TRACE(measurement);
        ASSERT_TRUE(second.Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Measurement", measurement));
        EXPECT_EQ(second.Tmpl.ElectricalUnit(), QString::fromUtf8(unit));
        ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Measurement", measurement));
        EXPECT_EQ(Tmpl.ElectricalUnit(), "");
    }
}

TEST_F(MakerProps, SensorQuantityAndUnitTexts)
{
    struct TCase {
        const char* Written;
        int Measurand;
        int TextCase; // -1: no custom text
        const char* Read;
    };
    const TCase cases[] = {
        {"CUSTOM", 0, -1, ""},
        {"", 0, -1, ""},
        {"VISCOSITY", 1, 0, "VISCOSITY"},       // capitals fit five-bit characters
        {"Viscosity", 1, 1, "Viscosity"},       // small letters need seven bits
        {"Viskosit\u00E4t", 1, 2, "Viskosit\u00E4t"}, // beyond seven bits: UTF-16
        {"VOLTAGE", 2, -1, "VOLTAGE"},
        {"ANGULAR_VELOCITY", 24, -1, "ANGULAR_VELOCITY"},
        {"CUSTOM_ADD", 1, 0, "CUSTOM_ADD"}, // the second entry is no quantity of its own
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Written);
        New(7);
        Tmpl.SetMeasuredQuantity(QString::fromUtf8(c.Written));
        EXPECT_EQ(Integer("KV_SELECTCASE:%MDEF_Physical measurand"), c.Measurand);
        if (c.TextCase >= 0) {
            EXPECT_EQ(Integer("KV_SELECTCASE:User custom physical measurand"), c.TextCase);
        }
        EXPECT_EQ(Tmpl.MeasuredQuantity(), QString::fromUtf8(c.Read));
    }
    // The unit text exists with a user scale only.
    New(7);
    Tmpl.SetPhysUnit("N");
    EXPECT_EQ(Tmpl.PhysUnit(), "");
    EXPECT_EQ(Tmpl.PhysUnitCount(), 0);
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User Scale", 1));
    EXPECT_EQ(Tmpl.PhysUnitCount(), 1);
    Tmpl.SetPhysUnit(QString::fromUtf8("\u00B5m"));
    EXPECT_EQ(Integer("KV_SELECTCASE:User Unit String Type"), 2);
    EXPECT_EQ(Tmpl.PhysUnit(), QString::fromUtf8("\u00B5m"));
    Tmpl.SetPhysUnit("N");
    EXPECT_EQ(Integer("KV_SELECTCASE:User Unit String Type"), 0);
    EXPECT_EQ(Tmpl.PhysUnit(), "N");
    EXPECT_EQ(Tmpl.PhysUnitAt(3), "N");
    EXPECT_EQ(Tmpl.PhysUnitIndex(), 0);
}

// ---------------------------------------------------------------------------------------------
// Channel settings

TEST_F(MakerProps, NewChannelTemplateReadsUndefined)
{
    New(11);
    EXPECT_EQ(Tmpl.ChName(), "");
    EXPECT_EQ(Tmpl.ChSR_Hz(), -9999);
    EXPECT_EQ(Tmpl.ChSR_Div(), -9999);
    EXPECT_EQ(Tmpl.ChGroup(), -9999);
    EXPECT_EQ(Tmpl.ChDecimals(), -9999);
    EXPECT_EQ(Tmpl.ChColor(), -9999);
    EXPECT_EQ(Tmpl.ChWarnLow(), -KMakerPropsInf);
    EXPECT_EQ(Tmpl.ChCriticalLow(), -KMakerPropsInf);
    EXPECT_EQ(Tmpl.ChWarnHigh(), KMakerPropsInf);
    EXPECT_EQ(Tmpl.ChCriticalHigh(), KMakerPropsInf);
    EXPECT_EQ(Tmpl.ChHysteresis(), KMakerPropsInf);
    EXPECT_FALSE(Tmpl.ChUsed());
    EXPECT_FALSE(Tmpl.ChStored());
    EXPECT_EQ(Tmpl.ChHoldTime(), -9999);
    EXPECT_FALSE(Tmpl.ChannelLocked());
    // A lock exists only while its setting is set.
    Tmpl.SetChGroupLocked(true);
    EXPECT_FALSE(Tmpl.ChGroupLocked());
    EXPECT_FALSE(Built("%MDEF_ChannelGroupLocked"));
}

TEST_F(MakerProps, ChannelCasesAndValues)
{
    struct TCase {
        const char* Name;
        void (TTemplate::*Set)(std::int32_t);
        std::int32_t (TTemplate::*Get)() const;
        const char* Select;
        std::int32_t Written;
        std::int64_t Case;
        std::int32_t Read;
    };
    static constexpr const char* KDecimals = "KV_SELECTCASE:Channel decimal places";
    const TCase cases[] = {
        {"decimals 3", &TTemplate::SetChDecimals, &TTemplate::ChDecimals, KDecimals, 3, 4, 3},
        {"decimals -1", &TTemplate::SetChDecimals, &TTemplate::ChDecimals, KDecimals, -1, 0, -9999},
        // Limited to the five bits of the case, not to the list.
        {"decimals 40", &TTemplate::SetChDecimals, &TTemplate::ChDecimals, KDecimals, 40, 31, 30},
        {"group 0", &TTemplate::SetChGroup, &TTemplate::ChGroup, "KV_SELECTCASE:Channel group", 0, 1, 0},
        {"group 9", &TTemplate::SetChGroup, &TTemplate::ChGroup, "KV_SELECTCASE:Channel group", 9, 7, 6},
        {"colour 255", &TTemplate::SetChColor, &TTemplate::ChColor, "KV_SELECTCASE:Channel color", 255, 1, 255},
        {"colour -1", &TTemplate::SetChColor, &TTemplate::ChColor, "KV_SELECTCASE:Channel color", -1, 0, -9999},
        {"rate 5000 Hz", &TTemplate::SetChSR_Hz, &TTemplate::ChSR_Hz, "KV_SELECTCASE:Channel sample rate", 5000, 1,
         5000},
        {"rate 0 Hz", &TTemplate::SetChSR_Hz, &TTemplate::ChSR_Hz, "KV_SELECTCASE:Channel sample rate", 0, 0, -9999},
        {"divider 4", &TTemplate::SetChSR_Div, &TTemplate::ChSR_Div, "KV_SELECTCASE:Channel sample rate", 4, 2, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        New(11);
        (Tmpl.*c.Set)(c.Written);
        EXPECT_EQ(Integer(c.Select), c.Case);
        EXPECT_EQ((Tmpl.*c.Get)(), c.Read);
    }

    // Switching the rate from hertz to the divider removes the hertz record.
    New(11);
    Tmpl.SetChSR_Hz(5000);
    Tmpl.SetChSRLocked(true);
    EXPECT_TRUE(Tmpl.ChSRLocked());
    Tmpl.SetChSR_Div(4);
    EXPECT_EQ(Tmpl.ChSR_Div(), 4);
    EXPECT_EQ(Tmpl.ChSR_Hz(), -9999);
    EXPECT_FALSE(Built("%MDEF_ChannelSampleRate_Hz"));

    Tmpl.SetChWarnHigh(1e300);
    EXPECT_EQ(Integer("KV_SELECTCASE:Channel warn high"), 1);
    EXPECT_EQ(Tmpl.ChWarnHigh(), 1e300); // a single record keeps the value as given
    Tmpl.SetChWarnHigh(12.5);
    EXPECT_EQ(Tmpl.ChWarnHigh(), 12.5);
    Tmpl.SetChWarnHigh(KMakerPropsInf);
    EXPECT_EQ(Integer("KV_SELECTCASE:Channel warn high"), 0);
    Tmpl.SetChCriticalLow(-3);
    Tmpl.SetChHysteresis(0.5);
    EXPECT_EQ(Tmpl.ChCriticalLow(), -3);
    EXPECT_EQ(Tmpl.ChHysteresis(), 0.5);
    Tmpl.SetChCriticalLow(-KMakerPropsInf);
    EXPECT_EQ(Integer("KV_SELECTCASE:Channel limit low"), 0);

    Tmpl.SetChUsed(true);
    Tmpl.SetChUsedLocked(true);
    EXPECT_TRUE(Tmpl.ChUsed());
    EXPECT_TRUE(Tmpl.ChUsedLocked());
    Tmpl.SetChUsedLocked(false);
    EXPECT_FALSE(Tmpl.ChUsedLocked());

    Tmpl.SetChName("Kanal \u00DC");
    EXPECT_EQ(Integer("KV_SELECTCASE:Channel name"), 3);
    EXPECT_EQ(Tmpl.ChName(), QString::fromUtf8("Kanal \u00DC"));
    Tmpl.SetChDescr("FRONT AXLE");
    EXPECT_EQ(Integer("KV_SELECTCASE:Channel description"), 1);
    EXPECT_EQ(Tmpl.ChDescr(), "FRONT AXLE");
}

TEST_F(MakerProps, ChannelHoldTimeInTheProcessNumberFormat)
{
    const std::pair<QLocale, const char*> cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "CL;HT0.25;"},
                                                    {QLocale(QLocale::German), "CL;HT0,25;"}};
    for (const auto& [locale, list] : cases) {
        TPropsTestLocale scoped(locale);
        New(11);
        Tmpl.SetChannelLocked(true);
        Tmpl.SetChHoldTime(0.25);
        EXPECT_EQ(List(), list);
        EXPECT_EQ(Tmpl.ChHoldTime(), 0.25);
        Tmpl.SetChHoldTime(-1);
        EXPECT_EQ(List(), list);
    }
}

// ---------------------------------------------------------------------------------------------
// Excitation, coupling, filters, range

TEST_F(MakerProps, AmplifierExcitation)
{
    // Resistance lays out no excitation records: the nominal value goes into the item list.
    Amplifier(2);
    Tmpl.SetExcitation(10);
    EXPECT_EQ(List(), "ENO10;");
    EXPECT_EQ(Tmpl.Excitation(), 10);
    Tmpl.SetExcitation(-1);
    EXPECT_EQ(List(), "ENO10;");

    // IEPE: the current select, then the current.
    Amplifier(4);
    Tmpl.SetExcitationUnit("mA");
    EXPECT_EQ(Integer("KV_SELECTCASE:User IEPE excitation current"), 1);
    EXPECT_EQ(Tmpl.ExcitationUnit(), "mA");
    Tmpl.SetExcitation(4);
    EXPECT_NEAR(Real("%MDEF_IEPEValue"), 4, 1e-9);
    EXPECT_NEAR(Tmpl.Excitation(), 4, 1e-9);
    EXPECT_EQ(List(), "");

    // Voltage: the excitation select, the unipolar item.
    Amplifier(0);
    Tmpl.SetExcitationType("UNIPOLAR");
    EXPECT_EQ(Integer("KV_SELECTCASE:User Excitation"), 1);
    EXPECT_EQ(List(), "EXCUNI;");
    Tmpl.SetExcitation(5);
    EXPECT_NEAR(Real("%ExciteAmplNom"), 5, 1e-9);
    EXPECT_EQ(Tmpl.ExcitationType(), "UNIPOLAR");
    EXPECT_EQ(Tmpl.ExcitationUnit(), "V");
    Tmpl.SetExcitationType("BIPOLAR");
    EXPECT_EQ(Integer("KV_SELECTCASE:User Excitation"), 1);
    EXPECT_EQ(List(), "");
    Tmpl.SetExcitationUnit("V rms");
    EXPECT_EQ(Tmpl.ExcitationType(), "ACRMS");
}

TEST_F(MakerProps, AmplifierCouplingAndFilter)
{
    New(6);
    EXPECT_EQ(Tmpl.Coupling(), -9999);
    Tmpl.SetCoupling(0.5);
    EXPECT_EQ(Integer("KV_SELECTCASE:User HP filter"), 2);
    EXPECT_NEAR(Tmpl.Coupling(), 0.5, 1e-9);
    Tmpl.SetCoupling(0);
    EXPECT_EQ(Tmpl.Coupling(), 0);
    Tmpl.SetCoupling(-9999);
    EXPECT_EQ(Integer("KV_SELECTCASE:User HP filter"), 0);
    EXPECT_EQ(Tmpl.Coupling(), -9999);

    struct TCase {
        const char* Written;
        int UserFilter;
        int FilterType; // -1: not built
        const char* Read;
    };
    const TCase cases[] = {{"FIR", 2, 6, ""},
                           {"Butterworth", 2, 1, "Butterworth"},
                           {"BU", 2, 3, "BU"},
                           {"UNKNOWN", 1, -1, "UNKNOWN"},
                           {"", 0, -1, ""}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Written);
        New(6);
        Tmpl.SetLPFilterType(c.Written);
        EXPECT_EQ(Integer("KV_SELECTCASE:User LP filter"), c.UserFilter);
        if (c.FilterType >= 0)
            EXPECT_EQ(Integer("KV_SELECTCASE:%MDEF_LP filter type"), c.FilterType);
        else
            EXPECT_FALSE(Built("KV_SELECTCASE:%MDEF_LP filter type"));
        EXPECT_EQ(Tmpl.LPFilterType(), c.Read);
    }

    New(6);
    Tmpl.SetLPFilterOrder(4);
    EXPECT_EQ(Integer("KV_SELECTCASE:User LP filter"), 2);
    EXPECT_EQ(Tmpl.LPFilterOrder(), 4);
    Tmpl.SetLPFilterVal(-9998);
    EXPECT_EQ(List(), "AF;");
    EXPECT_EQ(Tmpl.LPFilterVal(), -9998);
    Tmpl.SetLPFilterVal(1000);
    EXPECT_EQ(Integer("KV_SELECTCASE:User FullPrecision"), 0);
    EXPECT_EQ(Integer("%MDEF_LPFilterValue"), 1000);
    EXPECT_EQ(List(), "");
    EXPECT_EQ(Tmpl.LPFilterVal(), 1000);
    // A fraction switches to the full precision, where the value is a real.
    Tmpl.SetLPFilterVal(99.5);
    EXPECT_EQ(Integer("KV_SELECTCASE:User FullPrecision"), 1);
    EXPECT_EQ(Real("%MDEF_LPFilterValue"), 99.5);
    EXPECT_EQ(Tmpl.LPFilterVal(), 99.5);
}

TEST_F(MakerProps, AmplifierWantedRange)
{
    struct TCase {
        int Measurement;
        const char* Text;
        int Range;
        double First, Second;
        const char* Read;
    };
    const TCase cases[] = {
        {0, "10 V", 1, 10, 0, "10 V"},
        {0, "500 mV", 1, 0.5, 0, "0.5 V"},
        {0, "-5 .. 5 V", 2, -5, 5, "-5 .. 5 V"},
        {0, "10 A", 0, 0, 0, ""},
        {0, "10", 0, 0, 0, ""},
        {0, "abc", 0, 0, 0, ""},
        {1, "200 mA", 1, 0.2, 0, "0.2 A"},
        {8, "2 .. 5 kHz", 2, 2000, 5000, "2000 .. 5000 Hz"},
        {0, "150000000 V", 1, 1.5e8, 0, "1.5E8 V"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        Amplifier(c.Measurement);
        Tmpl.SetWantedRangeStr(c.Text);
        EXPECT_EQ(Integer("KV_SELECTCASE:User Range"), c.Range);
        if (c.Range == 1) {
            EXPECT_FLOAT_EQ(Real("%MDEF_RangeBipolarValue"), c.First);
        }
        if (c.Range == 2) {
            EXPECT_FLOAT_EQ(Real("%MDEF_RangeFromValue"), c.First);
            EXPECT_FLOAT_EQ(Real("%MDEF_RangeToValue"), c.Second);
        }
        EXPECT_EQ(Tmpl.WantedRangeStr(), c.Read);
    }

    Amplifier(0);
    EXPECT_EQ(Tmpl.Bivane(), -128);
    Tmpl.SetWantedRangeStr("10 V");
    Tmpl.SetBivane(1);
    EXPECT_EQ(Tmpl.Bivane(), 1);
    Tmpl.SetBivane(-1);
    EXPECT_EQ(Tmpl.Bivane(), 1);
}

// The older template shows a strain range in um/m: mV/V times the wire compensation, times
// 4000000 over bridge factor and k factor.
TEST_F(MakerProps, OlderTemplateShowsTheStrainRange)
{
    New(3);
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Measurement", 6));
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User Range", 1));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_RangeBipolarValue", 2));
    EXPECT_EQ(Tmpl.WantedRangeStr(), "2 V/V");
    Tmpl.SetWantedRangeStr("3 V/V"); // written on the amplifier template only
    EXPECT_EQ(Tmpl.WantedRangeStr(), "2 V/V");

    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:Use Strain", 1));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_BridgeWireCompensation", 1.25));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_BrigdeFactor", 1));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_Bridge_Kfactor", 2));
    double kFactor = 0;
    double bridgeFactor = 0;
    ASSERT_TRUE(Tmpl.GetRecordDouble("%MDEF_Bridge_Kfactor", kFactor));
    ASSERT_TRUE(Tmpl.GetRecordDouble("%MDEF_BrigdeFactor", bridgeFactor));
    // On the codings' grids k is 1.5 x 1.000844^341 = 2.0000011, 2 when rounded to five decimals.
    ASSERT_NEAR(kFactor, 2.0000011, 1e-7);
    ASSERT_NEAR(bridgeFactor, 1, 1e-9);
    // 2 x 1.25 x 4000000 / 1 / 2
    EXPECT_EQ(Tmpl.WantedRangeStr(), "5000000 um/m");
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_BrigdeFactor", 0.5));
    EXPECT_EQ(Tmpl.WantedRangeStr(), "1E7 um/m");
}

// The custom voltage adapter lays out its excitation on request.
TEST_F(MakerProps, AdapterExcitation)
{
    New(10);
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:KVI Type", 45));
    EXPECT_EQ(Tmpl.Excitation(), -9999);
    EXPECT_EQ(Tmpl.ExcitationType(), "");
    Tmpl.SetExcitation(10);
    EXPECT_EQ(Integer("SELECTCASE:Excitation/Power Requirements"), 1);
    EXPECT_NEAR(Tmpl.Excitation(), 10, 1e-9);
    EXPECT_EQ(Tmpl.ExcitationType(), "BIPOLAR");
    const std::pair<const char*, const char*> types[] = {
        {"ACRMS", "ACRMS"}, {"UNIPOLAR", "UNIPOLAR"}, {"CURR", "UNIPOLAR"}, {"BIPOLAR", "BIPOLAR"}};
    for (const auto& [written, read] : types) {
        Tmpl.SetExcitationType(written);
        EXPECT_EQ(Tmpl.ExcitationType(), read) << written;
    }
    Tmpl.SetExcitation(0);
    EXPECT_EQ(Integer("SELECTCASE:Excitation/Power Requirements"), 0);
    EXPECT_EQ(Tmpl.Excitation(), -9999);
}

// The older template reads its input type from whichever input record its measurement lays out.
TEST_F(MakerProps, OlderTemplateInputType)
{
    struct TCase {
        int Measurement;
        const char* Select;
        int Case;
        const char* Read;
    };
    const TCase cases[] = {
        {0, "%MDEF_VoltageInputType", 0, "DIFF"},
        {0, "%MDEF_VoltageInputType", 1, "SE"},
        {1, "KV_SELECTCASE:%MDEF_Current input type", 0, "CURRDIRECT"},
        {1, "KV_SELECTCASE:%MDEF_Current input type", 1, "CURFLEXCOIL"},
        {1, "KV_SELECTCASE:%MDEF_Current input type", 2, ""},
        {2, nullptr, 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Measurement << " " << c.Case);
        New(3);
        ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Measurement", c.Measurement));
        if (c.Select != nullptr) {
            ASSERT_TRUE(Tmpl.SetRecordInteger(c.Select, c.Case));
        }
        EXPECT_EQ(Tmpl.InputType(), c.Read);
        Tmpl.SetInputType("SE"); // written on the amplifier template only
        EXPECT_EQ(Tmpl.InputType(), c.Read);
        EXPECT_EQ(Tmpl.Measurement(), velmora::core::UnicodeToAnsi(TdlEnumLists().KVMeasEnum[c.Measurement]));
    }
}

// Bridge inputs: the quarter bridge's wire count tells three from four wires.
TEST_F(MakerProps, AmplifierBridgeInputType)
{
    struct TCase {
        int Excitation; // 1 voltage DC, 3 voltage AC
        const char* Written;
        int Case;
        int Wires;
        const char* Read;
    };
    const TCase cases[] = {
        {1, "BRQUARTER3W", 1, 1, "BRQUARTER3W"},
        {1, "BRQUARTER4W", 1, 2, "BRQUARTER4W"},
        {1, "BRHALF", 2, 1, "BRHALF"},
        {1, "BRFULL", 3, 2, "BRFULL"},
        {3, "BRFULL", 3, 2, "BRFULL"},
        // No custom code on a bridge: the inductive bridges are not written.
        {3, "BRFULLINDUCTIVE", 0, -1, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Excitation << " " << c.Written);
        Amplifier(6);
        ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User Excitation", c.Excitation));
        Tmpl.SetInputType(c.Written);
        EXPECT_EQ(Integer("KV_SELECTCASE:%MDEF_Bridge input type"), c.Case);
        if (c.Wires >= 0) {
            EXPECT_EQ(Integer("%MDEF_BridgeWireCount"), c.Wires);
        }
        EXPECT_EQ(Tmpl.InputType(), c.Read);
    }
    // The AC bridge knows the inductive ones, by its own case.
    Amplifier(6);
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User Excitation", 3));
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Bridge input type", 4));
    EXPECT_EQ(Tmpl.InputType(), "BRFULLINDUCTIVE");
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Bridge input type", 5));
    EXPECT_EQ(Tmpl.InputType(), "BRHALFINDUCTIVE");
}
