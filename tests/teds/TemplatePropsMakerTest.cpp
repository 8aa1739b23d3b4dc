// Tests of the calibration, identity, bridge, shunt and scaling properties on the maker's
// templates as their definitions build them: the select cases a write takes first, the
// full-precision switch, text widths, the items of the future-data list and the strain scale.
#include "teds/Template.h"

#include "core/runtime/DateTime.h"
#include "teds/TemplatePropsShared.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::teds;
using velmora::core::EncodeDate;
using velmora::teds::tedstest::TPropsTemplateFixture;

namespace {

// Gives the tests one template under a pinned date. A test calls Make, writes through the property
// setters, then reads back both the property and the select-case record behind it, so that a
// setter which stores a value but leaves the layout alone is noticed. Members are built in the
// order they are declared, and that order matters here.
class TemplatePropsMaker : public ::testing::Test {
protected:
    // Pins the clock at 06:00, a quarter day past midnight, so a date default that kept the time
    // of day would miss the whole date the tests expect. It stands before Fx so that the fixed
    // date already holds while the template fixture is built.
    velmora::core::TScopedNowSource Today{[] { return EncodeDate(2026, 12, 16) + 0.25; }};
    TPropsTemplateFixture Fx;
    // Refers into Fx and therefore has to be declared after it.
    TTemplate& Tmpl = Fx.Tmpl;

    // Expects index 0 even when called again, so a second Make starts the first template over
    // instead of adding another. The ASSERT leaves just this helper when it fails; the calling
    // test runs on.
    void Make(std::int32_t ATemplateID) { ASSERT_EQ(Tmpl.AddEmptyTemplate(ATemplateID, 106, 0), 0) << ATemplateID; }
    std::int64_t Integer(const char* AID)
    {
        // Starts at a number no test expects, so a read that leaves it untouched cannot pass for
        // case 0.
        std::int64_t value = -12345;
        EXPECT_TRUE(Tmpl.GetRecordInteger(AID, value)) << AID;
        return value;
    }
    const TRecordEntry* Record(const char* AID)
    {
        // A negative index means that the current select cases leave the record out of the layout;
        // callers see this as nullptr.
        const int index = Tmpl.IndexOfRecord(AID);
        return index < 0 ? nullptr : Tmpl.GetItem(index);
    }
    AnsiString List()
    {
        // An empty list is a valid expectation below, so the check on the read is what tells an
        // emptied list from a failed one.
        AnsiString list;
        EXPECT_TRUE(Tmpl.GetRecordAnsi(KTedsFutureDataID, list));
        return list;
    }
};

} // namespace

TEST_F(TemplatePropsMaker, CalibrationSettersSelectTheCalibrationCaseFirst)
{
    Make(7);
    ASSERT_EQ(Integer("KV_SELECTCASE:User Calibration Info"), 0);
    EXPECT_EQ(Tmpl.CalPeriod(), KTedsUndefInt);
    EXPECT_DOUBLE_EQ(Tmpl.CalDate(), EncodeDate(2026, 12, 16)); // not built: today
    // Without a stored period the recalibration date falls 365 days after the calibration date,
    // here on 16 December 2027.
    EXPECT_DOUBLE_EQ(Tmpl.ReCalDate(), EncodeDate(2026, 12, 16) + 365);

    Tmpl.SetCalPeriod(180);
    EXPECT_EQ(Integer("KV_SELECTCASE:User Calibration Info"), 1);
    EXPECT_EQ(Tmpl.CalPeriod(), 180);

    // Starting over matters: the case was raised by the period above, and the date setter has to
    // raise it on its own.
    Make(7);
    Tmpl.SetCalDate(EncodeDate(2026, 1, 2));
    EXPECT_EQ(Integer("KV_SELECTCASE:User Calibration Info"), 1);
    EXPECT_DOUBLE_EQ(Tmpl.CalDate(), EncodeDate(2026, 1, 2));
    // The date is kept as a period counted from the calibration date. 1 December 2025 lies 32 days
    // before 2 January 2026, and the negative distance is held at 0.
    Tmpl.SetReCalDate(EncodeDate(2025, 12, 1)); // before the calibration date
    EXPECT_EQ(Tmpl.CalPeriod(), 0);

    Make(7);
    Tmpl.SetCalInitials("XYZ");
    EXPECT_EQ(Integer("KV_SELECTCASE:User Calibration Info"), 1);
    EXPECT_EQ(Tmpl.CalInitials(), AnsiString("XYZ"));
}

TEST_F(TemplatePropsMaker, TextsSelectTheCharacterWidthTheyNeed)
{
    // The narrowest coding that holds the whole text is expected. Capitals fit five bits, a digit
    // or a small letter needs seven, and the last text ends in a character above the seven-bit
    // range.
    struct {
        const char* Text;
        std::int64_t Case; // KVStringTypeEnum: 1 five-bit, 2 seven-bit, 3 UTF-16
    } const cases[] = {{"ABC", 1}, {"AB12", 2}, {"abc", 2}, {"A\xC3\xA9", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Make(7);
        // Decodes the two bytes C3 A9 into the single character U+00E9, so the last text has two
        // characters, not three.
        const QString text = QString::fromUtf8(c.Text);
        Tmpl.SetSerialNr(text);
        Tmpl.SetManufacturerName(text);
        Tmpl.SetModelName(text);
        EXPECT_EQ(Integer("KV_SELECTCASE:User Serial Number"), c.Case);
        EXPECT_EQ(Integer("KV_SELECTCASE:User Manufacturer"), c.Case);
        EXPECT_EQ(Integer("KV_SELECTCASE:User Model Name"), c.Case);
        EXPECT_EQ(Tmpl.SerialNr(), text);
        EXPECT_EQ(Tmpl.ManufacturerName(), text);
        EXPECT_EQ(Tmpl.ModelName(), text);
        EXPECT_TRUE(Tmpl.ModelNameExists());
    }
    Make(7);
    // Stores a text first so that the empty write has something to remove. The model name is not
    // written after this Make, which is why ModelNameExists() is false at the end.
    Tmpl.SetSerialNr(QStringLiteral("AB12"));
    Tmpl.SetSerialNr(QString()); // case 0: the text record leaves the layout
    EXPECT_EQ(Integer("KV_SELECTCASE:User Serial Number"), 0);
    EXPECT_EQ(Record("%MDEF_UserSerialNr"), nullptr);
    EXPECT_EQ(Tmpl.SerialNr(), QString());
    EXPECT_FALSE(Tmpl.ModelNameExists());
}

TEST_F(TemplatePropsMaker, LockPasswordIsStoredScrambled)
{
    Make(7);
    Tmpl.SetLockPassword(QStringLiteral("secret"));
    EXPECT_EQ(Integer("KV_SELECTCASE:Default Props Locked"), 1);
    QString stored;
    // Reads the record directly, because LockPassword() returns the plain text and could not show
    // that the stored form differs.
    ASSERT_TRUE(Tmpl.GetRecordString("%MDEF_LockPassword", stored));
    EXPECT_NE(stored, QStringLiteral("secret"));
    EXPECT_EQ(Tmpl.LockPassword(), QStringLiteral("secret"));
    // An empty password is not stored as a text; it takes the case back to 0.
    Tmpl.SetLockPassword(QString());
    EXPECT_EQ(Integer("KV_SELECTCASE:Default Props Locked"), 0);
    EXPECT_EQ(Tmpl.LockPassword(), QString());
}

TEST_F(TemplatePropsMaker, BridgePropertiesRaiseTheirCaseAndSwitchToFullPrecision)
{
    using TSetter = void (*)(TTemplate&, double);
    using TGetter = double (*)(const TTemplate&);
    // Lambdas without captures convert to plain function pointers, so one table can drive four
    // different properties.
    const TSetter setCorr = [](TTemplate& T, double V) { T.SetBridgeCorrFactor(V); };
    const TGetter getCorr = [](const TTemplate& T) { return T.BridgeCorrFactor(); };
    const TSetter setFactor = [](TTemplate& T, double V) { T.SetBridgeFactor(V); };
    const TGetter getFactor = [](const TTemplate& T) { return T.BridgeFactor(); };
    const TSetter setK = [](TTemplate& T, double V) { T.SetBridgeK_Factor(V); };
    const TGetter getK = [](const TTemplate& T) { return T.BridgeK_Factor(); };
    const TSetter setE = [](TTemplate& T, double V) { T.SetYoungsModulus(V); };
    const TGetter getE = [](const TTemplate& T) { return T.YoungsModulus(); };
    struct {
        TSetter Set;
        TGetter Get;
        double Value;
        // The lowest case that carries the property: 1 for the correction factor, 2 for bridge and
        // K factor, 3 for Young's modulus. The value pairs sit on both sides of the coarse coding:
        // 1.002 and 210000 fit it, 1.0025 and 210050 do not.
        std::int64_t BridgeProps;
        bool FullPrecision; // the coarse coding could not hold the value
    } const cases[] = {
        {setCorr, getCorr, 1.002, 1, false}, {setCorr, getCorr, 1.0025, 1, true}, {setFactor, getFactor, 0.5, 2, false},
        {setK, getK, 2.0, 2, true},          {setE, getE, 210000, 3, false},      {setE, getE, 210050, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value);
        // A new template for each row, as the third row expects full precision 0 right after a row
        // that ended with 1.
        Make(7);
        c.Set(Tmpl, c.Value);
        EXPECT_EQ(Integer("KV_SELECTCASE:Additional Bridge props"), c.BridgeProps);
        EXPECT_EQ(Integer("KV_SELECTCASE:User FullPrecision"), c.FullPrecision ? 1 : 0);
        EXPECT_NEAR(c.Get(Tmpl), c.Value, 1e-9);
    }
    // A higher case is kept: the wire compensation does not lower "Stress" to "Bridge".
    Make(7);
    Tmpl.SetYoungsModulus(200000);
    Tmpl.SetBridgeCorrFactor(1.002);
    EXPECT_EQ(Integer("KV_SELECTCASE:Additional Bridge props"), 3);
}

TEST_F(TemplatePropsMaker, KFactorAndGageOffsetReadRoundedToFiveDecimals)
{
    Make(7);
    Tmpl.SetBridgeK_Factor(2.5); // on the full-precision layout
    // Looked up after the write, because the setter changes the select cases and with them the
    // positions of the records.
    const int index = Tmpl.IndexOfRecord("%MDEF_Bridge_Kfactor");
    ASSERT_GE(index, 0);
    struct {
        // In units of the fifth decimal, 2.0000049 is 200000.49 and goes down, 2.0000051 is
        // 200000.51 and goes up. The last two rows are halves and go to the even neighbour:
        // 200000.5 to 200000, 200001.5 to 200002.
        double Stored, Read;
    } const kFactors[] = {{2.0000049, 2.0}, {2.0000051, 2.00001}, {2.000005, 2.0}, {2.000015, 2.00002}};
    for (const auto& k : kFactors) {
        SCOPED_TRACE(k.Stored);
        Tmpl.GetItem(index)->Value = k.Stored; // a value of a 64-bit real, as another writer's image may hold
        EXPECT_DOUBLE_EQ(Tmpl.BridgeK_Factor(), k.Read);
    }

    Make(6);
    Tmpl.SetMeasurement("BRIDGE");
    ASSERT_TRUE(Tmpl.SetRecordInteger(KTedsFullPrecisionSelect, 1)); // the offset as a 32-bit single
    Tmpl.SetBridgeSensorOffset(1.2346);
    EXPECT_EQ(Integer("KV_SELECTCASE:User gage offset"), 1);
    double stored = 0;
    ASSERT_TRUE(Tmpl.GetRecordDouble("%GageOffset", stored));
    // The record holds a thousandth of the property's value: 1.2346 is stored as 0.0012346.
    EXPECT_NEAR(stored, 0.0012346, 1e-9);
    // A single is off by up to about 6e-11 at this size, or 6e-8 after multiplying by 1000.
    // Rounding to five decimals removes that, which is why the comparison can be this strict.
    EXPECT_DOUBLE_EQ(Tmpl.BridgeSensorOffset(), 1.2346);
}

TEST_F(TemplatePropsMaker, BridgeShuntTypeAndDirectionByTheirCases)
{
    // Upper and lower case count: "RELAY" has case 5 of its own, while "relay" lands in case 1 and
    // still reads back as written.
    struct {
        const char* Written;
        std::int64_t Case;
        const char* Read;
    } const types[] = {{"", 0, ""}, {"relay", 1, "relay"}, {"OFF", 2, "OFF"}, {"INTERNAL", 3, "INTERNAL"},
                       {"EXTERNAL", 4, "EXTERNAL"}, {"RELAY", 5, "RELAY"}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.Written);
        Make(6);
        Tmpl.SetMeasurement("BRIDGE");
        Tmpl.SetBridgeShuntType(t.Written);
        EXPECT_EQ(Integer("KV_SELECTCASE:Bridge_%MDEF_Shunt type"), t.Case);
        EXPECT_EQ(Tmpl.BridgeShuntType(), AnsiString(t.Read));
    }
    // An empty direction is not kept as empty but becomes case 1 and reads as SENSEPLUS_INPLUS. A
    // name outside the list goes to case 0 here, unlike the shunt type, where "relay" took case 1.
    struct {
        const char* Written;
        std::int64_t Case;
        const char* Read;
    } const mounts[] = {{"", 1, "SENSEPLUS_INPLUS"},       {"SENSEMINUS_INPLUS", 2, "SENSEMINUS_INPLUS"},
                        {"SENSEMINUS_INMINUS", 4, "SENSEMINUS_INMINUS"}, {"sense_in", 0, "sense_in"}};
    for (const auto& m : mounts) {
        SCOPED_TRACE(m.Written);
        Make(6);
        Tmpl.SetMeasurement("BRIDGE");
        Tmpl.SetBridgeShuntType("INTERNAL");
        Tmpl.SetBridgeShuntDirection(m.Written);
        EXPECT_EQ(Integer("KV_SELECTCASE:Bridge_%MDEF_Shunt mount direction"), m.Case);
        EXPECT_EQ(Tmpl.BridgeShuntDirection(), AnsiString(m.Read));
    }
    Make(6);
    Tmpl.SetMeasurement("BRIDGE");
    Tmpl.SetBridgeShuntType("INTERNAL");
    Tmpl.SetBridgeShuntVal(100000);
    EXPECT_EQ(Tmpl.BridgeShuntVal(), 100000);
}

TEST_F(TemplatePropsMaker, ShuntCalibrationResistorAndTarget)
{
    // The older template: a stored resistor below 1000 ohm is no resistor.
    for (const double stored : {350.0, 100000.0}) {
        SCOPED_TRACE(stored);
        Make(3);
        // Both select cases are set before the resistor, because a record can be written once its
        // cases have brought it into the layout. The records are written directly, without the
        // property setters.
        ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:%MDEF_Measurement", 6)); // bridge
        ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:User Shunt cal", 1));
        ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_BridgeShuntCalResistor", stored));
        EXPECT_EQ(Tmpl.BridgeShuntCalRes(), stored < 1000 ? KTedsUndefReal : stored);
    }

    Make(7);
    Tmpl.SetBridgeShuntCalRes(350); // no lower limit here
    EXPECT_EQ(Integer("KV_SELECTCASE:Additional Bridge props"), 1);
    EXPECT_EQ(Integer("KV_SELECTCASE:User Shunt cal"), 1);
    EXPECT_EQ(Integer("KV_SELECTCASE:User FullPrecision"), 1); // 350 is below the coarse coding's 500
    EXPECT_EQ(Tmpl.BridgeShuntCalRes(), 350);
    Tmpl.SetBridgeShuntCalTarget(0.25);
    EXPECT_EQ(Tmpl.BridgeShuntCalTarget(), 0.25);
    // The undefined value withdraws the shunt calibration. The bridge case raised for it stays at
    // 1, as the last check shows: clearing does not lower it again.
    Tmpl.SetBridgeShuntCalTarget(KTedsUndefReal);
    EXPECT_EQ(Integer("KV_SELECTCASE:User Shunt cal"), 0);
    EXPECT_EQ(Tmpl.BridgeShuntCalTarget(), KTedsUndefReal);
    EXPECT_EQ(Integer("KV_SELECTCASE:Additional Bridge props"), 1);
}

TEST_F(TemplatePropsMaker, BridgeWiresFollowTheHalfOrFullBridgeInput)
{
    // The stored code is the wire count less 2: 3, 4, 5 and 6 wires give 1, 2, 3 and 4. A half
    // bridge takes the odd counts and a full bridge the even ones; a count of the other kind is
    // stored as 0 and reads back as undefined.
    struct {
        const char* InputType;
        std::int32_t Wires;
        std::int64_t Count;
        std::int32_t Read;
    } const cases[] = {{"BRHALF", 3, 1, 3}, {"BRHALF", 5, 3, 5}, {"BRHALF", 4, 0, KTedsUndefInt},
                       {"BRFULL", 4, 2, 4}, {"BRFULL", 6, 4, 6}, {"BRFULL", 5, 0, KTedsUndefInt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.InputType << " " << c.Wires);
        Make(6);
        Tmpl.SetMeasurement("BRIDGE");
        // Has to come before the wires, since the same count is accepted or refused depending on
        // this type.
        Tmpl.SetInputType(c.InputType);
        ASSERT_EQ(Tmpl.InputType(), AnsiString(c.InputType));
        Tmpl.SetBridgeWires(c.Wires);
        EXPECT_EQ(Integer("%MDEF_BridgeWireCount"), c.Count);
        EXPECT_EQ(Tmpl.BridgeWires(), c.Read);
    }
}

TEST_F(TemplatePropsMaker, FutureDataItemsOfLegPositionShuntAutoAndClampStatus)
{
    Make(6);
    ASSERT_TRUE(Tmpl.SetRecordAnsi(KTedsFutureDataID, "SCA;X;"));
    // The leg position is stored inverted: it is active while "BLN;" is missing from the list.
    // Switching it off appends the item, switching it on removes it, and the neighbouring items
    // keep their order.
    EXPECT_TRUE(Tmpl.BridgeActiveLegPos());
    Tmpl.SetBridgeActiveLegPos(false);
    EXPECT_EQ(List(), AnsiString("SCA;X;BLN;"));
    EXPECT_FALSE(Tmpl.BridgeActiveLegPos());
    EXPECT_FALSE(Tmpl.BridgeShuntCalAuto()); // "SCA;" counts on the sensor template only
    Tmpl.SetBridgeActiveLegPos(true);
    EXPECT_EQ(List(), AnsiString("SCA;X;"));

    Make(7);
    Tmpl.SetBridgeShuntCalAuto(true);
    EXPECT_EQ(List(), AnsiString("SCA;"));
    EXPECT_TRUE(Tmpl.BridgeShuntCalAuto());
    EXPECT_TRUE(Tmpl.BridgeActiveLegPos());
    // A status of 0 or 1 removes any earlier CERR items and appends a new one, so
    // "CERR:0;CERR:1;X;" with 1 becomes "X;CERR:1;". The statuses 5 and -1 just remove, after
    // which the status reads -1. In the last row there is nothing to remove, and "X" stays without
    // gaining a semicolon.
    struct {
        const char* List;
        std::int8_t Status;
        const char* Expected;
        std::int8_t Read;
    } const clamps[] = {{"CERR:1;", 5, "", -1},          {"CERR:1;", 0, "CERR:0;", 0}, {"SCA;", 1, "SCA;CERR:1;", 1},
                        {"CERR:0;CERR:1;X;", 1, "X;CERR:1;", 1}, {"X", -1, "X", -1}};
    for (const auto& c : clamps) {
        // Without the cast an int8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << c.List << " " << int(c.Status));
        ASSERT_TRUE(Tmpl.SetRecordAnsi(KTedsFutureDataID, c.List));
        Tmpl.SetClampErrorStatus(c.Status);
        EXPECT_EQ(List(), AnsiString(c.Expected));
        EXPECT_EQ(Tmpl.ClampErrorStatus(), c.Read);
    }
}

TEST_F(TemplatePropsMaker, AdapterShuntNominalResistanceSelectsItsCase)
{
    Make(10);
    // Chosen first, because the shunt resistor select checked below has to be in the layout before
    // the nominal values are written.
    Tmpl.SetKVI_TypeIndex(41); // the custom current transducer
    ASSERT_EQ(Tmpl.KVI_TypeIndex(), 41);
    ASSERT_GT(Tmpl.IndexOfRecord("KV_SELECTCASE:Shunt Resistor"), 0);
    // 1, 2 and 5 have cases of their own and other values go to case 3 with the number stored. The
    // match allows a small error: 2 + 1e-13 still takes case 1 instead of becoming a custom value.
    struct {
        double Written;
        std::int64_t Case;
        double Read;
    } const cases[] = {{1, 0, 1}, {2, 1, 2}, {5, 2, 5}, {2.5, 3, 2.5}, {2 + 1e-13, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Written);
        Tmpl.SetCurrentShuntNominalRes(c.Written);
        EXPECT_EQ(Integer("KV_SELECTCASE:Shunt Resistor"), c.Case);
        EXPECT_NEAR(Tmpl.CurrentShuntNominalRes(), c.Read, 1e-9);
    }
    // NaN stands for no response time: the case returns to 0, and the property then reads 0, not
    // NaN.
    Tmpl.SetTransducerResponseTime(std::nan(""));
    EXPECT_EQ(Integer("KV_SELECTCASE:User Transducer Response Time"), 0);
    EXPECT_EQ(Tmpl.TransducerResponseTime(), 0);
    Tmpl.SetTransducerResponseTime(1e-3);
    EXPECT_EQ(Integer("KV_SELECTCASE:User Transducer Response Time"), 1);
    // The wide tolerance of a tenth allows for the steps of the coarse coding.
    EXPECT_NEAR(Tmpl.TransducerResponseTime(), 1e-3, 1e-3 * 0.1);
    Tmpl.SetTransducerConversionRatio(2500.7); // an integer record: truncated
    EXPECT_EQ(Tmpl.TransducerConversionRatio(), 2500);
    Tmpl.SetKVI_TypeIndex(0);
    EXPECT_EQ(Tmpl.KVI_TypeName(), QStringLiteral("None"));
}

TEST_F(TemplatePropsMaker, CurrentShuntTypeByItsListOfElevenNames)
{
    Make(6);
    Tmpl.SetMeasurement("CURRENT");
    Tmpl.SetInputType("CURRSHUNT");
    Tmpl.SetCurrentShuntType("SHUNT_2");
    EXPECT_EQ(Integer("KV_SELECTCASE:Current_%MDEF_Ext. shunt type"), 1);
    EXPECT_EQ(Tmpl.CurrentShuntType(), AnsiString("SHUNT_2"));
    // This name is not accepted, and the setter leaves the earlier choice in place instead of
    // clearing it.
    Tmpl.SetCurrentShuntType("NONE");
    EXPECT_EQ(Tmpl.CurrentShuntType(), AnsiString("SHUNT_2"));
    Tmpl.SetCurrentShuntType("CUSTOM");
    // The case is the zero-based place in the list, so the last of eleven names has case 10.
    EXPECT_EQ(Integer("KV_SELECTCASE:Current_%MDEF_Ext. shunt type"), 10);
    Tmpl.SetCurrentShuntCustRes(0.00015); // finer than the coarse coding's step
    EXPECT_EQ(Integer("KV_SELECTCASE:User FullPrecision"), 1);
    EXPECT_NEAR(Tmpl.CurrentShuntCustRes(), 0.00015, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Scaling of the sensor template

TEST_F(TemplatePropsMaker, SensorTemplateScalesByCaseOrByTheStrainFormula)
{
    Make(7);
    // The scaling type and the select case are numbered differently: type 5 is kept as case 2 and
    // translated back when read.
    Tmpl.SetScalingType(5);
    EXPECT_EQ(Integer("KV_SELECTCASE:User Scale"), 2);
    Tmpl.SetScaling(20);
    Tmpl.SetOffset(-3);
    EXPECT_EQ(Tmpl.ScalingType(), 5);
    EXPECT_EQ(Tmpl.Scaling(), 20);
    EXPECT_EQ(Tmpl.Offset(), -3);
    EXPECT_EQ(Tmpl.StrainScaling(), KTedsUndefReal);

    Tmpl.SetScalingType(3); // two points
    // The line through (0, 0) and (2, 100) has the slope 100 / 2 = 50 and crosses zero at 0, which
    // gives the scale and offset expected below.
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_ElecMin", 0));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_ElecMax", 2));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_PhysMin", 0));
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_PhysMax", 100));
    EXPECT_EQ(Tmpl.ScalingType(), 3);
    EXPECT_EQ(Tmpl.Scaling(), 50);
    EXPECT_EQ(Tmpl.Offset(), 0);
    EXPECT_EQ(Tmpl.PhysValMax(), 100); // the maker's record behind the standard one
    EXPECT_EQ(Tmpl.KVIPhyMax(0), 100);
    EXPECT_EQ(Tmpl.KVIPhyMax(2), 0);

    // With K factor 2 and bridge factor 1 the strain scale is 4000 / (2 * 1) = 2000. Stress
    // multiplies it by Young's modulus: 2000 * 210000 / 1e6 = 420. Another quantity has no strain
    // scale, even with the bridge values set.
    struct {
        const char* Quantity;
        double YoungsModulus;
        double Scale;
    } const cases[] = {{"STRAIN", 0, 2000}, {"STRESS", 210000, 420}, {"VOLTAGE", 210000, KTedsUndefReal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Quantity);
        for (const int index : {0, 1}) {
            SCOPED_TRACE(index);
            // A fixture of its own, because the shared one holds its template at index 0 and the
            // second place in the chain is needed too.
            TPropsTemplateFixture fx(index); // first or second template of its chain
            ASSERT_EQ(fx.Tmpl.AddEmptyTemplate(7, 106, 0), index);
            fx.Tmpl.SetMeasuredQuantity(QString::fromLatin1(c.Quantity));
            ASSERT_EQ(fx.Tmpl.MeasuredQuantity(), QString::fromLatin1(c.Quantity));
            fx.Tmpl.SetBridgeK_Factor(2);
            fx.Tmpl.SetBridgeFactor(1);
            // 0 means that the modulus is not written at all, so the strain row works with the
            // bridge case of the two factors.
            if (c.YoungsModulus > 0)
                fx.Tmpl.SetYoungsModulus(c.YoungsModulus);
            EXPECT_EQ(fx.Tmpl.ScalingType(), 0);
            EXPECT_NEAR(fx.Tmpl.StrainScaling(), c.Scale, 1e-9);
            // Scaling() falls back to the strain formula for the first template only. The second
            // reads undefined, although its StrainScaling() still gives the number.
            EXPECT_NEAR(fx.Tmpl.Scaling(), index == 0 ? c.Scale : KTedsUndefReal, 1e-9);
        }
    }
}

TEST_F(TemplatePropsMaker, SensorLimitsAndCustomSwitches)
{
    Make(7);
    EXPECT_TRUE(Tmpl.UseCustomOffsetDefined());
    EXPECT_TRUE(Tmpl.UseCustomScaleDefined() == (Record("KV_SELECTCASE:Use custom scale") != nullptr));
    Tmpl.SetUseCustomOffset(true);
    EXPECT_TRUE(Tmpl.UseCustomOffset());
    Tmpl.SetUseSensorLimits(true);
    EXPECT_TRUE(Tmpl.UseSensorLimits());
    EXPECT_EQ(Tmpl.SensorMaxLimit(), 0); // the record's default
    // Infinity means no upper limit and is stored as NaN. The plain record read reports failure
    // for it, while the property turns it back into infinity.
    Tmpl.SetSensorMaxLimit(std::numeric_limits<double>::infinity());
    double stored = 0;
    EXPECT_FALSE(Tmpl.GetRecordDouble("%MDEF_PhysMax", stored)); // NaN
    EXPECT_EQ(Tmpl.SensorMaxLimit(), std::numeric_limits<double>::infinity());
    Tmpl.SetSensorMinLimit(-5);
    EXPECT_EQ(Tmpl.SensorMinLimit(), -5);

    Make(3);
    // Writing a value also turns the switch on, and writing the undefined value turns it off, so
    // no separate SetUseCustomScale call is needed.
    Tmpl.SetUseCustomScaleVal(1.5);
    EXPECT_TRUE(Tmpl.UseCustomScale());
    EXPECT_EQ(Tmpl.UseCustomScaleVal(), 1.5);
    Tmpl.SetUseCustomScaleVal(KTedsUndefReal);
    EXPECT_FALSE(Tmpl.UseCustomScale());
    EXPECT_EQ(Tmpl.UseCustomScaleVal(), KTedsUndefReal);
}
