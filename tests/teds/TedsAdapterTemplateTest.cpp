// Tests of the maker's adapter template (manufacturer 106, template 10): the adapter-type list from
// the shipped adapter type table, the derived records of the current transducers in each mode, the
// thermocouple limits against the IEC 60584-1 reference tables, the stored bits per model kind and
// the frame's version and type handling, on images written by an independent bit writer.
#include "teds/Template.h"

#include "teds/DataBitArray.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsTemplateDefs.h"
#include "teds/TemplateArray.h"

#include "TedsTestBitImage.h"
#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::teds;
using velmora::teds::tedstest::TTestBitImage;

namespace {

class AdapterTemplate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTedsDateFormat();
        // Template numbers belong to a maker, so the header must name 106 before template 10 is
        // read from bits.
        Header.SetManufacturID(106);
    }

    // Selector 1, template 10, version 1 and the adapter type.
    static TTestBitImage Start(int AType, int AVersion = 1)
    {
        TTestBitImage image;
        // These 21 bits begin every image of version 1; what follows depends on the adapter type.
        image.Put(1, 2).Put(10, 8).Put(AVersion, 3).Put(AType, 8);
        return image;
    }
    // Date, initials and period of the calibration, 16 + 15 + 12 = 43 bits, which is the 43 in the
    // size checks below.
    static TTestBitImage& CalibrationTail(TTestBitImage& AImage) { return AImage.Put(0, 16).Put(0, 15).Put(0, 12); }
    void ReadWhole(const TTestBitImage& AImage)
    {
        // Starts from an empty array, so bits of a longer image read earlier in the same test
        // cannot remain behind a shorter one.
        Bits.Clear(false);
        AImage.WriteTo(Bits);
        QString msg;
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(Tmpl.UpdateFromBitArray(msg, 0)) << msg.toStdString();
        EXPECT_TRUE(msg.isEmpty());
        // The read position has to move from 65 by exactly the image size, which shows that no
        // field was left out and none was read twice.
        EXPECT_EQ(Bits.DataPos(), 65 + AImage.Size());
    }
    // A new template of the adapter type, chosen as the adapter-type property does it.
    void NewAdapter(int AType)
    {
        ASSERT_EQ(Tmpl.AddEmptyTemplate(10, 106, 0), 0);
        // Setting the selecting record rebuilds the template with the records of that model, so
        // this has to come before any check of them.
        ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:KVI Type", AType));
    }
    double Real(const char* AID)
    {
        // NaN compares equal to nothing, so a missing record fails the caller's check too and
        // cannot pass by chance.
        double value = std::nan("");
        EXPECT_TRUE(Tmpl.GetRecordDouble(AID, value)) << AID;
        return value;
    }
    std::int64_t Integer(const char* AID)
    {
        std::int64_t value = -1;
        EXPECT_TRUE(Tmpl.GetRecordInteger(AID, value)) << AID;
        return value;
    }
    bool Has(const char* AID) const { return Tmpl.IndexOfRecord(AID) >= 0; }
    // The record must exist, because its index is used unchecked; Has() tells whether it does.
    const TRecordEntry& Record(const char* AID) const { return *Tmpl.GetItem(Tmpl.IndexOfRecord(AID)); }
    // Leaves out the 2-bit selector and the 8-bit template number, so the count begins with the
    // version field.
    int BodyBits() const { return Tmpl.BitSize() - 2 - 8; }

    TTedsHeader Header;
    TDataBitArray Bits;
    // Takes the addresses of the array and the header, so it is declared after them: it is built
    // last and destroyed first.
    TTemplate Tmpl{&Bits, &Header, 0};
};

} // namespace

TEST(AdapterTypeList, ItemsFollowTheShippedTableInAdapterTypeOrder)
{
    // Entry i belongs to adapter type i + 1, as the list starts with "None" at 0. The types are
    // the indices stored in the bits, so a model moved within this order would change what
    // existing images mean.
    const char* const models[] = {
        "KVI-NOLVO-60",      "KVI-NOLVO-200",    "KVI-NOLVO-400",      "KVI-NOLVO-700",  "KVI-NOLVO-1000",
        "KVI-ACC",           "KVI-V-200",        "KVI-CHG-50",         "KVI-ACC-20mA",   "KVI-TH-K",
        "KVI-TH-J",          "KVI-TH-T",         "KVI-TH-S",           "KVI-RTD",        "KVI-ACC-0.16Hz",
        "KVI-TH-E",          "KVI-TH-N",         "KVI-TH-R",           "KVI-TH-B",       "KVI-TH-L",
        "KVI-TH-C",          "KVI-TH-U",         "KVIi-10A",           "KVIi-20A",       "KVI-20mA",
        "KVI-5A",            "KVI-LVDT",         "KVI-ODU-ACC-10.2V",  "KVI-ODU-CHG-50", "KVI-ODU-TH-K",
        "KVI-V-20",          "KVI-ODU-5A",       "KVI-ODU-TH-T",       "KVI-ODU-TH-J",   "KVI-ODU-TH-C",
        "KVI-NOLVO-2000N",   "KVI-CHG-DC",       "KVI-NOLVO-1000N",    "KVI-NOLVO-500N", "KVI-TH-UNI",
        "KVI-NOLVO-CUSTOM",  "KVIw-20mA",        "KVIw-ACC",           "KVI-ACC-0.16Hz-20mA",
        "KVI-NOLVO-CUSTOM-VA", "KVI-NOLVO-100N", "KVI-NOLVO-200N",     "KVI-NOLVO-400N", "KVI-ODU-TH-UNI",
        "KVI-CHG-100",       "KVI-INLINE-TH-K",  "KVI-ODU-20mA",       "KVI-CHG-DIFF",
    };
    static_assert(std::size(models) == 53);
    const QString shipped =
        QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt"));
    const std::vector<TJWQType> table = LoadJWQTypes(shipped);
    const TTdlEnumLists lists(table);
    ASSERT_EQ(lists.KV_KVITypeEnum.Count(), 54);
    EXPECT_EQ(lists.KV_KVITypeEnum[0], QStringLiteral("None"));
    for (int type = 1; type <= 53; ++type)
        EXPECT_EQ(lists.KV_KVITypeEnum[type], QString::fromLatin1(models[type - 1])) << type;
    // Each row's measurement text names the measurement of the template's model of that type.
    for (const TJWQType& row : table) {
        // Rows without a positive type have no entry in the list and no model to compare with.
        if (row.JWQTypeNew <= 0)
            continue;
        SCOPED_TRACE(row.JWQTypeNew);
        EXPECT_EQ(row.ManID, 106);
        // The result is an index into the list of measurement names; -1 means that there is no
        // model of that type, as for 0 and 54 below.
        const int measurement = AdapterModelMeasurement(row.JWQTypeNew);
        ASSERT_GE(measurement, 0);
        EXPECT_EQ(QString::fromLatin1(row.Measurement), lists.KVMeasEnum[measurement]);
    }
    EXPECT_EQ(AdapterModelMeasurement(54), -1);
    EXPECT_EQ(AdapterModelMeasurement(0), -1);
}

TEST_F(AdapterTemplate, FixedShuntLimitsAndCurrentFollowTheCalibratedShunt)
{
    // New type 1: the calibrator's start value 4.75 Ohm.
    NewAdapter(1);
    // Everything else follows from this value: the electrical limit is 0.2 * 4.75 = 0.95 and the
    // largest current is sqrt(1 / 4.75) * 1000, about 458.83.
    EXPECT_DOUBLE_EQ(Real("%MDEF_CurrShuntValue"), 4.75);
    EXPECT_NEAR(Real("%MaxElecVal"), 0.95, 1e-12);
    EXPECT_NEAR(Real("%MinElecVal"), -0.95, 1e-12);
    EXPECT_NEAR(Real("%MDEF_CurrShuntImax"), 458.831467741, 1e-6);
    EXPECT_EQ(Real("%MaxPhysVal"), 100);
    EXPECT_EQ(Integer("KV_SELECTCASE:%MDEF_Measurement"), 1);
    // Version 3, type 8, the count of an empty serial number 4, the shunt code 14 and the
    // calibration 43, together 72 bits. The derived records take none.
    EXPECT_EQ(BodyBits(), 3 + 8 + 4 + 14 + 43);
    // Rebuilt: the derived records follow the calibrated value the backup holds.
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MDEF_CurrShuntValue", 4.8));
    QString msg;
    // The rebuild works out the derived records again from the value kept in the backup: 0.2 * 4.8
    // = 0.96.
    ASSERT_TRUE(Tmpl.UpdateFromBackup(msg));
    EXPECT_NEAR(Real("%MDEF_CurrShuntValue"), 4.8, 1e-9);
    EXPECT_NEAR(Real("%MaxElecVal"), 0.96, 1e-9);
    EXPECT_NEAR(Real("%MDEF_CurrShuntImax"), std::sqrt(1 / 4.8) * 1000, 1e-6);

    // Type 36 read with a calibrated 1.0 Ohm: 0.95 + 10000 * 0.000005.
    TTestBitImage image = Start(36);
    image.Put(0, 4).Put(10000, 14);
    ReadWhole(CalibrationTail(image));
    EXPECT_NEAR(Real("%MDEF_CurrShuntValue"), 1.0, 1e-12);
    EXPECT_NEAR(Real("%MaxElecVal"), 2.0, 1e-12);
    EXPECT_NEAR(Real("%MDEF_CurrShuntImax"), 2828.42712475, 1e-6);
    // A derived record has width 0, so it is calculated on reading and never stored.
    EXPECT_EQ(Record("%MDEF_CurrShuntImax").NoOfBits, 0);
}

TEST_F(AdapterTemplate, CustomTransducerCalibratorFollowsItsNominalShunt)
{
    struct Case {
        const char* Name;
        int ShuntCase;
        int NominalCode; // custom shunt only: 0.01 + code * 0.01
        // Written as given; a 0 is raised to 1 when read, which keeps the physical range from
        // collapsing to nothing.
        int NominalCurrent;
        double Nominal;
        double Power; // 0: no power and current records
        double PhysMax;
    };
    // Shunt case 3 brings its own nominal value, here code 49: 0.01 + 49 * 0.01 = 0.5. The other
    // cases have a fixed nominal shunt and a fixed power instead.
    const Case cases[] = {
        {"custom 0.5 Ohm", 3, 49, 200, 0.5, 0, 200},
        {"custom, nominal current 0 becomes 1", 3, 49, 0, 0.5, 0, 1},
        {"1 Ohm", 0, -1, 1000, 1, 2, 1000},
        {"5 Ohm", 2, -1, 1000, 5, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestBitImage image = Start(41);
        image.Put(0, 4).Put(0, 2).Put(c.ShuntCase, 2);
        // Only the custom shunt has this field. Writing it for the others would shift every field
        // behind it by 14 bits.
        if (c.NominalCode >= 0)
            image.Put(c.NominalCode, 14);
        image.Put(8191, 14);                         // the middle code: the nominal value
        image.Put(c.NominalCurrent, 14).Put(1000, 14).Put(0, 8).Put(0, 1);
        ReadWhole(CalibrationTail(image));
        const TRecordEntry& calibrator = Record("%MDEF_CurrShuntValue");
        // The calibrator covers 2 % either side of the nominal shunt with codes 0 to 16382, as all
        // ones is kept free. Code 8191 gives 0.98 + 8191 * 0.04 / 16382 = 1 times the nominal
        // value.
        EXPECT_NEAR(calibrator.StartValue, 0.98 * c.Nominal, 1e-12);
        EXPECT_NEAR(calibrator.Tolerance, 0.04 * c.Nominal / 16382, 1e-15);
        const double r = Real("%MDEF_CurrShuntValue");
        EXPECT_NEAR(r, c.Nominal, 1e-9);
        // Without a known power there is no largest current either, so both records must be absent
        // for a custom shunt.
        EXPECT_EQ(Has("%MDEF_CurrShuntPower"), c.Power > 0);
        EXPECT_EQ(Has("%MDEF_CurrShuntImax"), c.Power > 0);
        if (c.Power > 0) {
            EXPECT_EQ(Real("%MDEF_CurrShuntPower"), c.Power);
            // Not multiplied by 1000, in contrast to the same record of the fixed shunts.
            EXPECT_NEAR(Real("%MDEF_CurrShuntImax"), std::sqrt(c.Power / r), 1e-12);
        }
        EXPECT_EQ(Integer("%MDEF_TransNomCurr"), std::max(c.NominalCurrent, 1));
        EXPECT_EQ(Real("%MaxPhysVal"), c.PhysMax);
        EXPECT_EQ(Real("%MinPhysVal"), -c.PhysMax);
        // For the first case this is 200 * 0.5 / 1000 = 0.1; the calibrated shunt is used, not the
        // nominal one.
        EXPECT_NEAR(Real("%MaxElecVal"), c.PhysMax * r / 1000, 1e-12);
        EXPECT_EQ(Integer("%MapMeth"), 0);
    }
}

TEST_F(AdapterTemplate, CustomVoltageTransducerDerivesItsLimitsAndHasNoMappingMethod)
{
    NewAdapter(45);
    const double r = Real("%MDEF_CurrShuntValue");
    // A new template starts at the lowest calibrator code, so the shunt is 2 % below its nominal
    // 0.01 and not equal to it.
    EXPECT_NEAR(r, 0.98 * 0.01, 1e-15);
    EXPECT_NEAR(Real("%MDEF_CurrShuntImax"), std::sqrt(0.01 / r), 1e-12);
    EXPECT_EQ(Real("%MaxPhysVal"), 1000);
    // 1000 V / (1 V/mA * 1000) * R
    EXPECT_NEAR(Real("%MaxElecVal"), r, 1e-15);
    EXPECT_FALSE(Has("%MapMeth"));
    EXPECT_EQ(Integer("KV_SELECTCASE:%MDEF_Measurement"), 0);
}

// The reference voltages of IEC 60584-1 at the ends of each range, in mV.
TEST_F(AdapterTemplate, ThermocoupleLimitsMatchTheIec60584ReferenceTables)
{
    struct Case {
        const char* Name;
        int Type;
        double TMin, TMax, EMinMilliVolt, EMaxMilliVolt;
    };
    // Variants of one thermocouple type, such as the three K models, share the same limits. The
    // voltages are in mV as in the tables, while the records hold volts, hence the division by
    // 1000 below.
    const Case cases[] = {
        {"K", 10, -200, 1370, -5.891, 54.819},  {"K (ODU)", 30, -200, 1370, -5.891, 54.819},
        {"K (inline)", 51, -200, 1370, -5.891, 54.819},
        {"J", 11, -210, 1200, -8.095, 69.553},  {"J (ODU)", 34, -210, 1200, -8.095, 69.553},
        {"T", 12, -270, 400, -6.258, 20.872},   {"T (ODU)", 33, -270, 400, -6.258, 20.872},
        {"E", 16, -270, 1000, -9.835, 76.373},  {"N", 17, -270, 1300, -4.345, 47.513},
        {"S", 13, -50, 1760, -0.236, 18.609},   {"R", 18, -50, 1760, -0.226, 21.003},
        {"B", 19, 0, 1820, 0, 13.820},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The same template object is filled anew for each row, so limits left over from the row
        // before would show up as wrong values.
        NewAdapter(c.Type);
        EXPECT_EQ(Real("%MinPhysVal"), c.TMin);
        EXPECT_EQ(Real("%MaxPhysVal"), c.TMax);
        EXPECT_NEAR(Real("%MinElecVal"), c.EMinMilliVolt / 1000, 1e-12);
        EXPECT_NEAR(Real("%MaxElecVal"), c.EMaxMilliVolt / 1000, 1e-12);
        EXPECT_EQ(Integer("%MapMeth"), 4);
        EXPECT_EQ(Integer("KV_SELECTCASE:%MDEF_Measurement"), 3);
        // Only the serial number and the two limits take bits.
        EXPECT_EQ(BodyBits(), 3 + 8 + 4 + 64 + 43);
    }
}

TEST_F(AdapterTemplate, StoredBitsPerModelKind)
{
    // KVI-CHG-DC: four Singles between the measurement and the excitation.
    NewAdapter(37);
    // Adds up the stored width of the records that lie between the two named ones, neither
    // included: 4 * 32 = 128. Constants count as 0.
    int between = 0;
    for (int i = Tmpl.IndexOfRecord("KV_SELECTCASE:%MDEF_Measurement") + 1; i < Tmpl.IndexOfRecord("%ExciteAmplNom");
         ++i)
        between += Tmpl.GetItem(i)->BitSize();
    EXPECT_EQ(between, 128);
    EXPECT_EQ(Real("%MDEF_PhysMax2"), 50000);
    EXPECT_EQ(Real("%MDEF_ElecMin2"), -1);
    // KVI-TH-UNI: the serial number only.
    NewAdapter(40);
    EXPECT_EQ(BodyBits(), 3 + 8 + 4 + 43);
    EXPECT_FALSE(Has("%MinElecVal"));

    // KVI-ACC read: the 0-bit excitation type holds Bipolar DC as in a new template.
    TTestBitImage image = Start(6);
    // The serial text and the two limits are all this model stores ahead of the calibration. -9.5
    // and 9.75 are exact as floats, so they can be compared without a tolerance.
    image.String7("S7", 4).Single(-9.5f).Single(9.75f);
    ReadWhole(CalibrationTail(image));
    EXPECT_EQ(Integer("%ExciteType"), 1);
    EXPECT_EQ(Real("%MaxElecVal"), 9.75);
    EXPECT_EQ(Real("%MDEF_IEPEValue"), 4);
    NewAdapter(6);
    EXPECT_EQ(Integer("%ExciteType"), 1);
    // The 9.75 read before is gone: a new template begins with the model's own limit.
    EXPECT_EQ(Real("%MaxElecVal"), 10);
}

TEST_F(AdapterTemplate, UnknownTypesAndVersionsOfTheFrame)
{
    // Type 60: version, type and the calibration records.
    TTestBitImage image = Start(60);
    image.Put(100, 16).Put(0, 15).Put(365, 12);
    ReadWhole(image);
    const int first = Tmpl.IndexOfRecord("%MDEF_TemplateVer");
    ASSERT_GT(first, 0);
    const char* const ids[] = {"%MDEF_TemplateVer", "KV_SELECTCASE:KVI Type", "%CalDate", "%CalInitials", "%CalPeriod"};
    // The record position stands right behind the last record, so this rules out further records
    // after the five.
    ASSERT_EQ(Tmpl.RecordPos(), first + 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Tmpl.GetItem(first + i)->ID, ids[i]);
    EXPECT_EQ(Integer("%CalPeriod"), 365);

    // Version 2: the template ends after the version field, without a message.
    TTestBitImage newer;
    // An unknown version leaves the layout of the rest unknown, so reading stops after 2 + 8 + 3 =
    // 13 bits and the type field is not looked for.
    newer.Put(1, 2).Put(10, 8).Put(2, 3);
    Bits.Clear(false);
    newer.WriteTo(Bits);
    // Filled beforehand to show that a successful read clears the message and does not just leave
    // it alone.
    QString msg = QStringLiteral("stale");
    EXPECT_TRUE(Tmpl.UpdateFromBitArray(msg, 0));
    EXPECT_TRUE(msg.isEmpty());
    EXPECT_EQ(Bits.DataPos(), 65 + 13);
    EXPECT_TRUE(Tmpl.Used());
    EXPECT_FALSE(Has("KV_SELECTCASE:KVI Type"));
}

TEST_F(AdapterTemplate, ChoosingAnotherTypeKeepsTheStoredValuesOfTheSameRecords)
{
    NewAdapter(10);
    ASSERT_TRUE(Tmpl.SetRecordString("%MDEF_UserSerialNr", QStringLiteral("A17")));
    // Differs from the 0.054819 and 0.069553 that the two models start with, so the check below
    // can tell a kept value from a new default.
    ASSERT_TRUE(Tmpl.SetRecordDouble("%MaxElecVal", 0.05));
    ASSERT_TRUE(Tmpl.SetRecordInteger("KV_SELECTCASE:KVI Type", 11));
    QString serial;
    ASSERT_TRUE(Tmpl.GetRecordString("%MDEF_UserSerialNr", serial));
    EXPECT_EQ(serial, QStringLiteral("A17"));
    // Compared with a tolerance because the limit is stored as a 32-bit float, in which 0.05 is
    // not exact.
    EXPECT_NEAR(Real("%MaxElecVal"), 0.05, 1e-9);
    EXPECT_EQ(Real("%MaxPhysVal"), 1200); // fixed records take the new model's values
}
