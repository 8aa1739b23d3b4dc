// The clamp TEDS model and the clamp models: defaults of a fresh clamp, which templates each kind
// reads, the header serial number of a serial text, the adapter kind's name and write guard, the
// model list, and every model's TEDS content after a trip through the memory bytes.
#include "families/adapters/CurrentClampModels.h"
#include "families/adapters/CurrentClampUnit.h"
#include "families/adapters/KVIModuleUnit.h"

#include "core/runtime/Exception.h"
#include "teds/Teds.h"
#include "teds/TedsConstUnit.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QDir>

#include <cmath>

#include <gtest/gtest.h>

namespace velmora::families::adapters {
namespace {

using teds::TTeds;

// The modules' adapter table from the shipped table file.
class ClampTables : public ::testing::Test {
public:
    // The table is process-wide state that CreateAdapterTeds reads through KVIAdapterTypes() at
    // the time of the call. GoogleTest runs this once for each fixture class derived from here, so
    // each of the three suites loads the table anew and does not depend on the order in which
    // suites run.
    static void SetUpTestSuite()
    {
        // The data directory macro is joined to the relative part as adjacent string literals at
        // compile time, and cleanPath then folds the two ".." steps.
        SetKVIAdapterTypes(teds::LoadJWQTypes(QDir::cleanPath(
            QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt"))));
    }
    // An empty table is put back so that a later suite in the same process cannot pass by accident
    // on types left over from this one.
    static void TearDownTestSuite() { SetKVIAdapterTypes({}); }
};
// The empty classes only give the tests separate suite names; the adapter table handling is
// inherited.
class CurrentClamp : public ClampTables {};
class CurrentClampNOLVO : public ClampTables {};
class CurrentClampModels : public ClampTables {};

// Returns false when the type could not be created. The table is passed in as it stands now, so a
// test calling this needs the ClampTables fixture.
bool CreateAdapterTeds(TTeds& ATeds, const char* AType) { return ATeds.KVI_JWQCreate(AType, KVIAdapterTypes()); }

bool HasTemplate(const TTeds& ATeds, std::int32_t AID, std::int32_t AManID)
{
    // A null result means that no template carries this pair of template ID and manufacturer ID.
    // ID 0 is used for the standard template, 106 for the maker's own.
    return TCurrentClamp::FindTemplate(ATeds, AID, AManID) != nullptr;
}

// The IEEE 1451.4 ConRelRes coding of the standard template's response time: start 1e-6 s,
// tolerance 0.15, so the value the chip holds is 1e-6 * 1.3^n with the nearest n.
double ConRelRes(double AValue)
{
    // The ratio 1.3 is 1 + 2 * 0.15. For 1.003142e-05 s the logarithm gives n = 8.79, rounded to
    // 9, so the chip holds 1e-6 * 1.3^9 = 1.0604e-05 s. That is almost 6 % off the value set,
    // which is why a model's response time cannot be compared with its table value directly.
    const double n = std::round(std::log(AValue / 1e-6) / std::log(1.3));
    return 1e-6 * std::pow(1.3, n);
}

// The image as the chip would hold it, decoded into a new model.
std::unique_ptr<TTeds> ThroughMemory(TTeds& ATeds)
{
    // WriteTData runs first so that the bytes taken below carry the properties as they are now. It
    // works on the caller's object, hence the non-const reference. A failed decode is reported but
    // does not stop the test, and the returned model is not null even then.
    ATeds.WriteTData();
    auto read = std::make_unique<TTeds>();
    EXPECT_TRUE(read->DecodeData(ATeds.BinDataToStr(1, 0)));
    return read;
}

TEST_F(CurrentClamp, FreshClampHasTheMakersHeaderAndCalibrationDefaults)
{
    TCurrentClamp clamp(QStringLiteral("MYCLAMP"));
    EXPECT_EQ(clamp.Header().ModelNumber(), 1);
    EXPECT_EQ(clamp.Header().VersionLetter(), 'A');
    EXPECT_EQ(clamp.Header().VersionNumber(), 1);
    EXPECT_EQ(clamp.Header().ManufacturID(), 106);
    EXPECT_EQ(clamp.CalPeriod(), 720);
    EXPECT_EQ(clamp.CalInitials(), QStringLiteral("KV"));
    // Date 0 is the undated state: the device tests compare with 0 to tell that a chip was not
    // stamped.
    EXPECT_EQ(clamp.CalDate(), 0);
    EXPECT_TRUE(HasTemplate(clamp.Teds(), 30, 0));
    EXPECT_TRUE(HasTemplate(clamp.Teds(), 6, 106));
    EXPECT_TRUE(HasTemplate(clamp.Teds(), 7, 106));
    EXPECT_EQ(clamp.Name(), QStringLiteral("MYCLAMP"));
    EXPECT_TRUE(clamp.HasTeds());
    // A clamp built directly from a name has no product number; one created through the model list
    // gets its model's number.
    EXPECT_EQ(clamp.ProductId(), -1);
    THWVersionData version;
    clamp.GetHWVersion(version);
    // The text joins the three header values checked above: model number 1, version letter A,
    // version number 1.
    EXPECT_EQ(version.FormatToString(), QStringLiteral("1-A-1"));
}

// Each round leaves out one of the three clamp templates and expects a refusal that changes
// nothing; the last part shows the accepted images. The clamp kind wants all three templates, the
// adapter kind a different one.
TEST_F(CurrentClamp, ReadPropsNeedsEveryTemplateOfItsKind)
{
    const std::pair<std::int32_t, std::int32_t> clampTemplates[] = {{30, 0}, {6, 106}, {7, 106}};
    for (std::size_t missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        TTeds source;
        // The header is set up the same way in each round, so the rounds differ only in the
        // template that is left out. With missing = 0, for example, the source holds (6, 106) and
        // (7, 106) but lacks the standard one.
        source.Header().InitKVProps();
        for (std::size_t i = 0; i < 3; ++i)
            if (i != missing)
                source.TemplateArray().AddEmptyTemplate(clampTemplates[i].first, clampTemplates[i].second, 0);
        TCurrentClamp clamp(QStringLiteral("KEEP"));
        // Name and serial number are set beforehand so that a copy begun before the templates were
        // checked would show up as a changed value.
        clamp.SetSerialNumber(QStringLiteral("4711"));
        EXPECT_FALSE(clamp.ReadProps(source));
        EXPECT_EQ(clamp.Name(), QStringLiteral("KEEP"));
        EXPECT_EQ(clamp.SerialNumber(), QStringLiteral("4711"));
        // Without the adapter template the adapter kind refuses it too.
        TCurrentClampNOLVO adapterKind(QStringLiteral("NOLVO-60"));
        EXPECT_FALSE(adapterKind.ReadProps(source));
        EXPECT_EQ(adapterKind.Name(), QStringLiteral("NOLVO-60"));
    }

    // All three: copied, and the adapter kind needs only its adapter template.
    TCurrentClamp full(QStringLiteral("OTHER"));
    // The ten-character serial does not fit the header's 24-bit number. Reading it back whole
    // therefore shows that the text travels in the template content and not just in the header.
    full.SetSerialNumber(QStringLiteral("A123456789"));
    auto chip = ThroughMemory(full.Teds());
    TCurrentClamp reader(QStringLiteral("KEEP"));
    EXPECT_TRUE(reader.ReadProps(*chip));
    EXPECT_EQ(reader.Name(), QStringLiteral("OTHER"));
    EXPECT_EQ(reader.SerialNumber(), QStringLiteral("A123456789"));

    TTeds adapterOnly;
    ASSERT_TRUE(CreateAdapterTeds(adapterOnly, "KVI-NOLVO-400"));
    // The braces matter: with round brackets the compiler would take this line for the declaration
    // of a function.
    TCurrentClampNOLVO adapterKind{QString()};
    EXPECT_TRUE(adapterKind.ReadProps(adapterOnly));
    // The stored type is "KVI-NOLVO-400"; the clamp's name is that type without the leading
    // "KVI-".
    EXPECT_EQ(adapterKind.Name(), QStringLiteral("NOLVO-400"));
    // The reader was filled from a complete image just before, and it still refuses one without
    // clamp templates: the source decides, not what the object already holds.
    EXPECT_FALSE(reader.ReadProps(adapterOnly));
}

// The header can hold only a number, so a serial text is reduced to one that fits. Digits are
// dropped from the front until the rest is within the field: for "C123456789" both 123456789 and
// 23456789 exceed 16777215, and 3456789 is the first that fits. Text that yields no usable number
// gives 0.
TEST_F(CurrentClamp, HeaderSerialKeepsTheLongestTailThatFitsTheField)
{
    // An IEEE header's serial field has 24 bits.
    const struct {
        const char* Text;
        std::int32_t Serial;
    } cases[] = {
        {"123", 123},
        {"A1", 0xA1},                // no decimal number: hexadecimal
        {"98765432", 8765432},       // 98765432 > 2^24 - 1: the last seven digits
        {"16777215", 16777215},      // exactly the largest
        {"$00FF", 255},              // "$" marks are dropped
        {"C123456789", 3456789},     // the decimal tail fits, the eight digits do not
        {"XYZ", 0},                  // no hexadecimal number
        {"FFFFFFFFFFFFFFFFF", 0},    // beyond 64 bits
        {"8000000000000000", 0},     // 2^63
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TCurrentClamp clamp{QString()};
        // The expected numbers depend on a maximum of 16777215, so a header with another field
        // width must stop the case here.
        ASSERT_EQ(clamp.Header().MaxSerialNr(), (1 << 24) - 1);
        clamp.SetSerialNumber(QString::fromLatin1(c.Text));
        EXPECT_EQ(clamp.Header().SerialNr(), c.Serial);
        // Only the header number is shortened. The object gives back the full text even where that
        // number is cut or 0; the entry with "$" is left out of this comparison.
        if (!QByteArray(c.Text).contains('$')) {
            EXPECT_EQ(clamp.SerialNumber(), QString::fromLatin1(c.Text));
        }
    }
    // A classic header has 25 bits: the eight digits of 2^25 - 1 fit whole.
    EXPECT_EQ(TCurrentClamp::HeaderSerialFromText(QStringLiteral("33554431"), (1 << 25) - 1), 33554431);
    // 33554432 is one above the 25-bit maximum, so the first digit goes and the seven-digit tail
    // 3554432 remains.
    EXPECT_EQ(TCurrentClamp::HeaderSerialFromText(QStringLiteral("33554432"), (1 << 25) - 1), 3554432);
}

// Setting an electrical limit also switches the standard template's full-scale precision. The
// switch has to come before the value is stored, or the value would be held in the coarser form
// selected until then.
TEST_F(CurrentClamp, ElectricalRangeSelectsFullPrecisionBeforeStoring)
{
    TCurrentClamp clamp{QString()};
    teds::TTemplate* standard = TCurrentClamp::FindTemplate(clamp.Teds(), 30, 0);
    ASSERT_NE(standard, nullptr);
    const int full = teds::TdlEnumLists().ElValPrecEnum.IndexOf(QStringLiteral("Full precision"));
    ASSERT_EQ(full, 3);
    // This precondition gives the test its meaning: if a fresh template already had full
    // precision, the check after the setter would prove nothing.
    ASSERT_NE(standard->FullScalePrec(), full);
    clamp.SetMinElectricalValue(-0.0123);
    // The template is looked up again instead of reusing the earlier pointer, so the check does
    // not rely on the setter keeping the same template object.
    standard = TCurrentClamp::FindTemplate(clamp.Teds(), 30, 0);
    EXPECT_EQ(standard->FullScalePrec(), full);
    EXPECT_DOUBLE_EQ(clamp.MinElectricalValue(), -0.0123);
}

// Reading a property whose template is absent gives a fixed default that depends on the property:
// an empty text, 0, 1e-6 s, NaN or -1. Writing one is ignored without an exception.
TEST_F(CurrentClamp, PropertiesWithoutTheirTemplateGiveDefaultsAndRangeIsChecked)
{
    // The adapter kind's image has no clamp templates.
    TCurrentClampNOLVO adapterKind(QStringLiteral("NOLVO-60"));
    EXPECT_EQ(adapterKind.Measurand(), QString());
    EXPECT_EQ(adapterKind.MaxPhysicalValue(), 0);
    EXPECT_DOUBLE_EQ(adapterKind.TransducerResponseTime(), 0.000001);
    // NaN compares unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(adapterKind.CurrentDraw()));
    EXPECT_EQ(adapterKind.ClampErrorStatus(), -1);
    EXPECT_EQ(adapterKind.CalPeriod(), 0);
    adapterKind.SetMaxPhysicalValue(100); // nothing to write into
    EXPECT_EQ(adapterKind.MaxPhysicalValue(), 0);

    TCurrentClamp clamp{QString()};
    // The status takes the range of a signed byte, -128 to 127. 128 and -129 are the nearest
    // values outside it, and both raise ERangeError instead of being cut to fit.
    EXPECT_THROW(clamp.SetClampErrorStatus(128), core::ERangeError);
    EXPECT_THROW(clamp.SetClampErrorStatus(-129), core::ERangeError);
    clamp.SetClampErrorStatus(1);
    EXPECT_EQ(clamp.ClampErrorStatus(), 1);
}

TEST_F(CurrentClampNOLVO, NameIsTheAdapterTypeAndNothingIsWrittenBack)
{
    TCurrentClampNOLVO clamp(QStringLiteral("NOLVO-1000"));
    EXPECT_EQ(clamp.Name(), QStringLiteral("NOLVO-1000"));
    clamp.SetName(QStringLiteral("NOLVO-200"));
    EXPECT_EQ(clamp.Name(), QStringLiteral("NOLVO-200"));
    // A name without a matching adapter type leaves the earlier type in place, so the clamp stays
    // "NOLVO-200". In the constructor there is no earlier type to keep, which is the case at the
    // end of this test.
    clamp.SetName(QStringLiteral("NOLVO-9"));
    EXPECT_EQ(clamp.Name(), QStringLiteral("NOLVO-200"));

    // A type without "KVI-NOLVO" reads unchanged.
    TTeds other;
    ASSERT_TRUE(CreateAdapterTeds(other, "KVI-V-200"));
    TCurrentClampNOLVO otherKind{QString()};
    ASSERT_TRUE(otherKind.ReadProps(other));
    EXPECT_EQ(otherKind.Name(), QStringLiteral("KVI-V-200"));

    // The serial number stays in the object; the target of a write stays as it was.
    clamp.SetSerialNumber(QStringLiteral("DA17000001"));
    EXPECT_EQ(clamp.SerialNumber(), QStringLiteral("DA17000001"));
    EXPECT_TRUE(clamp.HasKVINOLVOSerialNumber());
    TCurrentClamp target(QStringLiteral("TARGET"));
    // The comma operator runs WriteTData to completion before the bytes are taken, so "before" is
    // the finished image of the target.
    const QByteArray before = (target.Teds().WriteTData(), target.Teds().BinDataToStr(1, 0));
    EXPECT_FALSE(clamp.WritePropsAllowed());
    // WriteProps is called although WritePropsAllowed is false, to show that the call itself
    // leaves the target alone and does not rely on its caller asking first.
    clamp.WriteProps(target.Teds());
    EXPECT_EQ(target.Teds().BinDataToStr(1, 0), before);
    TCurrentClampNOLVO reread{QString()};
    // The serial number set above was kept only in the object, so an image made from the clamp's
    // own TEDS comes back with an empty one.
    auto chip = ThroughMemory(clamp.Teds());
    ASSERT_TRUE(reread.ReadProps(*chip));
    EXPECT_EQ(reread.SerialNumber(), QString());

    // An unknown name leaves an empty adapter template.
    TCurrentClampNOLVO empty(QStringLiteral("KV-CT-1000I"));
    EXPECT_TRUE(HasTemplate(empty.Teds(), 10, 106));
    EXPECT_EQ(empty.Name(), QStringLiteral("None")); // the type list's entry 0
}

TEST_F(CurrentClampModels, ListHoldsTheModelsInOrder)
{
    TCurrentClamp::GetCurrentClampList(nullptr); // nothing to fill
    TCurrentClampRecordList list;
    // The stale entry shows that the list is emptied before it is filled; were it appended to,
    // there would be 29 entries and the first name would be wrong.
    list.push_back({QStringLiteral("stale"), nullptr});
    TCurrentClamp::GetCurrentClampList(&list);
    ASSERT_EQ(list.size(), 28u);
    EXPECT_EQ(list.front().Name, QStringLiteral("NOLVO-60"));
    EXPECT_EQ(list[5].Name, QStringLiteral("KV-CLAMP-20DC"));
    EXPECT_EQ(list.back().ClassItem->ClassName(), QStringLiteral("ZEDUDED1000A"));
    EXPECT_EQ(list.IndexOfByProductName(QStringLiteral("KV-CT-1000I")), 27);
    // The lookup is case-sensitive: the same name in lower case is not found.
    EXPECT_EQ(list.IndexOfByProductName(QStringLiteral("kv-ct-1000i")), -1);
    EXPECT_EQ(list.IndexOfByName(QStringLiteral("KV-SHUNT-05")), 26);
    EXPECT_EQ(list.IndexOfByName(QStringLiteral("KV-CLAMP-99")), -1);

    auto flex = TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-FLEX-3000-35"));
    ASSERT_NE(flex, nullptr);
    // A model without TEDS still yields a usable object with a product number; only HasTeds tells
    // it apart.
    EXPECT_FALSE(flex->HasTeds());
    EXPECT_EQ(flex->ProductId(), 11135);
    // Creation by text needs the complete product name. Without the "KV-" prefix there is no
    // match, and the result is null.
    EXPECT_EQ(TCurrentClamp::CreateCurrentClamp(QStringLiteral("FLEX-3000-35")), nullptr);

    // A probe's clamp carries the shorter TEDS model name, which names no model.
    auto probe = TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-FLEX-3000-35-HS"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->Name(), QStringLiteral("FLEX-3000-35-HS"));
    EXPECT_EQ(list.IndexOfByName(probe->Name()), -1);

    auto transducer = TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-CT-1000I"));
    // This model is built as the adapter kind, so it reports TEDS support although it is not one
    // of the NOLVO entries.
    ASSERT_NE(dynamic_cast<TCurrentClampNOLVO*>(transducer.get()), nullptr);
    EXPECT_TRUE(transducer->HasTeds());
    EXPECT_EQ(transducer->ProductId(), 26670);
}

// The templates in the image choose the class: the clamp templates give a plain clamp, the adapter
// template gives the adapter kind, and an image with neither gives null.
TEST_F(CurrentClampModels, ClampFromAChannelTedsFollowsItsTemplates)
{
    TCurrentClamp clamp(QStringLiteral("X"));
    // The decoded model is a temporary that is gone after this statement. The name is read later,
    // so the new clamp must hold its own copy of the content.
    auto fromClamp = TCurrentClamp::CreateCurrentClamp(*ThroughMemory(clamp.Teds()));
    ASSERT_NE(fromClamp, nullptr);
    EXPECT_EQ(dynamic_cast<TCurrentClampNOLVO*>(fromClamp.get()), nullptr);
    EXPECT_EQ(fromClamp->Name(), QStringLiteral("X"));

    TTeds adapter;
    ASSERT_TRUE(CreateAdapterTeds(adapter, "KVI-NOLVO-700"));
    auto fromAdapter = TCurrentClamp::CreateCurrentClamp(adapter);
    ASSERT_NE(dynamic_cast<TCurrentClampNOLVO*>(fromAdapter.get()), nullptr);
    EXPECT_EQ(fromAdapter->Name(), QStringLiteral("NOLVO-700"));

    TTeds empty;
    EXPECT_EQ(TCurrentClamp::CreateCurrentClamp(empty), nullptr);
}

// Every model's TEDS, read back from the bytes its chip would hold.
TEST_F(CurrentClampModels, EveryModelsTedsContentSurvivesTheChip)
{
    // NaN marks a number that the model does not set. The loop skips the response time on NaN, and
    // the other columns through the empty text that goes with them.
    const double N = std::nan("");
    // Rows for adapters and for models without TEDS stop early and take the defaults, which leaves
    // their text pointers null. Clamp rows must give every text column, using "" for "not checked"
    // or, for the excitation type, "no excitation".
    const struct {
        const char* Product;
        const char* Header; // nullptr: no TEDS
        const char* Name = nullptr;
        double Phys = 0, Elec = 0, RespTime = 0;
        double Exc = 0, ExcMin = 0, ExcMax = 0;
        const char* ExcType = nullptr;
        const char* LPFilter = nullptr;
        double LPValue = 0;
        int LPOrder = 0;
        const char* InputType = nullptr;
        const char* Range = nullptr;
        bool AC = false, Common32 = false, Scale = false;
    } rows[] = {
        {"NOLVO-60", "1-A-1", "NOLVO-60"},
        {"NOLVO-200", "1-A-1", "NOLVO-200"},
        {"NOLVO-400", "1-A-1", "NOLVO-400"},
        {"NOLVO-700", "1-A-1", "NOLVO-700"},
        {"NOLVO-1000", "1-A-1", "NOLVO-1000"},
        {"KV-CLAMP-20DC", "150-E-1", "KV-CLAMP-20DC", 40, 4, N, N, N, N, "", "", N, 0, "DIFF", "2V"},
        {"KV-CLAMP-30DC", "1-A-1", "KV-CLAMP-30DC", 30, 3, N, 12, 11.4, 12.6, "", "", N, 0, "", "3V"},
        {"KV-CLAMP-200DC", "150-E-1", "KV-CLAMP-200DC", 400, 4, N, N, N, N, "", "", N, 0, "DIFF", "2V"},
        {"KV-CLAMP-500DC", "150-E-1", "KV-CLAMP-500DC", 1000, 4, 1.003142e-05, N, N, N, "", "", N, 0, "DIFF", "2V"},
        {"KV-CLAMP-500DCS", "150-E-1", "KV-CLAMP-500DCS", 500, 2, 1.003142e-05, N, N, N, "", "", N, 0, "DIFF", "2V"},
        {"KV-CLAMP-150DC", "150-E-1", "KV-CLAMP-150DC", 150, 3, 1.003142e-05, 20, 19, 21, "BIPOLAR", "", N, 0, "",
         "3V"},
        {"KV-CLAMP-150DCS", "150-E-1", "KV-CLAMP-150DCS", 300, 3, 1.003142e-05, 20, 19, 21, "BIPOLAR", "", N, 0, "",
         "3V"},
        {"KV-CLAMP-1000DC", "150-E-1", "KV-CLAMP-1000DC", 1000, 2, 1.003142e-05, N, N, N, "", "", N, 0, "DIFF", "2V"},
        {"KV-CLAMP-1800DC", "150-E-1", "KV-CLAMP-1800DC", 1800, 1.8, 4.665924e-05, 9, 8.5, 10, "BIPOLAR", "BU", 30000,
         2, "", "2V"},
        {"KV-CLAMP-5AC", "150-E-1", "KV-CLAMP-5AC", 5, 0.5, 0.001009457, N, N, N, "", "UNKNOWN", 100000, 0, "SE", "1V",
         true, true, true},
        {"KV-CLAMP-15AC", "150-E-1", "KV-CLAMP-15AC", 10, 1, 0.001009457, N, N, N, "", "", N, 0, "DIFF", "1V"},
        {"KV-CLAMP-200AC", "150-E-1", "KV-CLAMP-200AC", 1000, 10, 0.0001006295, N, N, N, "", "UNKNOWN", 10000, 0, "SE",
         "5V"},
        {"KV-CLAMP-1000AC", "150-E-1", "KV-CLAMP-1000AC", 2000, 2, 0.001009457, N, N, N, "", "UNKNOWN", 100000, 0,
         "SE", "1V", true},
        {"KV-CLAMP-CP305", "305-E-1", "KV-CLAMP-CP305", 300, 0.3, 4.665924e-05, 9, 8.5, 10, "BIPOLAR", "BU", 30000, 2,
         "", "2V"},
        {"KV-FLEX-450-HS-4.5D", "150-E-1", "FLEX-450HS-4.5D", 300, 3, N, 9, 8.5, 10, "UNIPOLAR", "BU", 100000, 2, "",
         "5V"},
        {"KV-FLEX-3000-30LFR-X1", "1-A-1", "FLEX-3000-30LFR", 3000, 6, N, 12, 10.5, 13, "UNIPOLAR", "", N, 0, "", "5V"},
        {"KV-FLEX-3000-35", nullptr},
        {"KV-FLEX-3000-35-HS", "150-E-1", "FLEX-3000-35-HS", 3000, 3, N, 9, 8.5, 10, "UNIPOLAR", "BU", 100000, 2, "",
         "5V"},
        {"KV-FLEX-3000-80", nullptr},
        {"KV-FLEX-4500-HS-10D", "150-E-1", "FLEX-4500HS-10D", 3000, 3, N, 9, 8.5, 10, "UNIPOLAR", "BU", 100000, 2, "",
         "5V"},
        {"KV-FLEX-30000-120", nullptr},
        {"KV-SHUNT-05", nullptr},
        {"KV-CT-1000I", "0-@-0", "None"}, // the header of a cleared image
    };
    TCurrentClampRecordList list;
    TCurrentClamp::GetCurrentClampList(&list);
    // Rows and models are paired by index, so a different count must stop the test before rows is
    // read past its end.
    ASSERT_EQ(std::size(rows), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.Product);
        EXPECT_EQ(list[i].Name, QString::fromLatin1(row.Product));
        auto made = list[i].ClassItem->CreateCurrentClamp();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->HasTeds(), row.Header != nullptr);
        if (!row.Header)
            continue;
        const bool adapterKind = dynamic_cast<TCurrentClampNOLVO*>(made.get()) != nullptr;
        auto chip = ThroughMemory(made->Teds());
        auto clamp = TCurrentClamp::CreateCurrentClamp(*chip);
        ASSERT_NE(clamp, nullptr);
        EXPECT_EQ(dynamic_cast<TCurrentClampNOLVO*>(clamp.get()) != nullptr, adapterKind);
        EXPECT_EQ(clamp->Name(), QString::fromLatin1(row.Name));
        THWVersionData version;
        clamp->GetHWVersion(version);
        EXPECT_EQ(version.FormatToString(), QString::fromLatin1(row.Header));
        EXPECT_EQ(clamp->Header().ManufacturID(), 106);
        // This also guards the code below: adapter rows have null text pointers, and *row.ExcType
        // would dereference one.
        if (adapterKind)
            continue;
        EXPECT_EQ(clamp->Measurand(), QStringLiteral("Current"));
        EXPECT_DOUBLE_EQ(clamp->MinPhysicalValue(), -row.Phys);
        EXPECT_DOUBLE_EQ(clamp->MaxPhysicalValue(), row.Phys);
        // The limit is rounded to the chip's number format, so it is compared with a tolerance,
        // while the physical limits must come back exactly.
        EXPECT_NEAR(clamp->MinElectricalValue(), -row.Elec, 1e-6);
        EXPECT_NEAR(clamp->MaxElectricalValue(), row.Elec, 1e-6);
        if (!std::isnan(row.RespTime)) {
            // The expected value is first moved onto the chip's 1.3^n steps; only the rounding
            // within a step is left to the tolerance.
            EXPECT_NEAR(clamp->TransducerResponseTime(), ConRelRes(row.RespTime), row.RespTime * 1e-6);
        }
        // Excitation values only hold where the excitation is switched on (KV-CLAMP-30DC sets them
        // without it, and they are lost).
        EXPECT_EQ(clamp->NeedsExcitation(), *row.ExcType != 0);
        if (*row.ExcType) {
            EXPECT_NEAR(clamp->Excitation(), row.Exc, 1e-6);
            EXPECT_NEAR(clamp->ExcitationMin(), row.ExcMin, 1e-6);
            EXPECT_NEAR(clamp->ExcitationMax(), row.ExcMax, 1e-6);
        }
        if (*row.ExcType) {
            EXPECT_EQ(clamp->ExcitationType(), QString::fromLatin1(row.ExcType));
        }
        if (*row.LPFilter) {
            EXPECT_EQ(clamp->UserLPFilter(), QString::fromLatin1(row.LPFilter));
            EXPECT_DOUBLE_EQ(clamp->UserLPFilterValue(), row.LPValue);
        }
        if (row.LPOrder) {
            EXPECT_EQ(clamp->UserLPFilterOrder(), row.LPOrder);
        }
        if (*row.InputType) {
            EXPECT_EQ(clamp->UserInputType(), QString::fromLatin1(row.InputType));
        }
        // Blanks are removed from the range text so that the table can use the short form, such as
        // "2V".
        EXPECT_EQ(clamp->UserRange().remove(QLatin1Char(' ')), QString::fromLatin1(row.Range));
        EXPECT_EQ(clamp->ACCoupling(), row.AC);
        EXPECT_EQ(clamp->UseCommon32BitPrecision(), row.Common32);
        EXPECT_EQ(clamp->UserSensorScaleChangeable(), row.Scale);
        // From here on the values are the same for each clamp model, so they have no column in the
        // table.
        EXPECT_TRUE(clamp->UserRangeDualCode());
        EXPECT_TRUE(clamp->UserSensorOffsetChangeable());
        EXPECT_EQ(clamp->CalPeriod(), 720);
        EXPECT_EQ(clamp->CalInitials(), QStringLiteral("KV"));
    }
}

TEST(ClampDataDictionary, OwnsItsRecords)
{
    TClampDataDictionary& data = ClampDataByChannel();
    // The dictionary is one object for the whole process, so it is emptied before use and again at
    // the end to keep records from reaching other tests.
    data.clear();
    auto record = std::make_unique<TCurrentClampData>();
    record->SetName(QStringLiteral("KV-CLAMP-20DC"));
    record->SetCurrentClamp(TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-CLAMP-20DC")));
    data[3] = std::move(record);
    // The record has been moved away, so the clamp is reached through a new call to the accessor.
    // That also shows that the accessor hands out the same dictionary each time.
    EXPECT_EQ(ClampDataByChannel().at(3)->CurrentClamp()->ProductId(), 15562);
    data.clear();
}

} // namespace
} // namespace velmora::families::adapters
