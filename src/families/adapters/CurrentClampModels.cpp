/*
 * Holds the clamp models as one constant table and turns a row into a clamp object. The first
 * request for the class list builds one class item per row, and later requests get the same items,
 * so callers may keep their pointers and compare them by address. CreateCurrentClamp picks the
 * object's type from the row's kind, then sets product id, header and content as far as the row's
 * TEDS kind asks for. The remaining functions are linear searches, through the class list by class
 * name and through a caller's record list by name or product name.
 */
#include "families/adapters/CurrentClampModels.h"

#include "teds/Teds.h"
#include <array>
#include <cmath>
#include <limits>

namespace velmora::families::adapters {

namespace {

// Marks an unset number in the table. NaN compares unequal even to itself, so the code below has
// to test with std::isnan and not with ==.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Chooses the object that CreateCurrentClamp makes: TCurrentClampNOLVO for ckNOLVO, a plain
// TCurrentClamp otherwise.
enum TClampKind : std::uint8_t { ckClamp, ckNOLVO };
// yes: the content below; no: no TEDS memory; adapter: the adapter type's TEDS.
enum TClampTeds : std::uint8_t { ctYes, ctNo, ctAdapter };

} // namespace

// One model: the clamp class and the TEDS content it is made with. Unset numbers are NaN, unset
// texts nullptr; the physical and electrical ranges are symmetric (-max..max).
struct TCurrentClampModelRow {
    const char* ClassName;
    const char* ProductName;
    TClampKind Kind;
    const char* TedsName; // nullptr: the product name
    std::int32_t ProductId;
    std::int32_t HeaderModel; // 0: the header stays as the constructor made it
    // Letter and version go to InitHeader together with HeaderModel, so they have no effect in a
    // row whose HeaderModel is 0.
    char HeaderLetter;
    std::int32_t HeaderVersion;
    TClampTeds Teds;
    // A ctYes row must give both PhysMax and ElecMax: FillTedsContent writes these two without
    // testing for NaN. The other kinds leave them unset, since their content isn't filled from the
    // row.
    double PhysMax = NaN;
    double ElecMax = NaN;
    double ResponseTime = NaN;
    // Excitation decides for all three: when it is NaN, the minimum and maximum are not written
    // either.
    double Excitation = NaN, ExcitationMin = NaN, ExcitationMax = NaN;
    const char* ExcitationType = nullptr; // also sets NeedsExcitation
    const char* LPFilter = nullptr;
    double LPFilterValue = NaN;
    std::int32_t LPFilterOrder = 0;
    const char* InputType = nullptr;
    const char* Range = nullptr;
    // Needs a flag of its own because NaN in a number column already means "leave alone", while
    // here NaN is the very value to be written.
    bool CurrentDrawNaN = false;
    // Also a flag, which writes the value 0; without it the status keeps what the constructor gave
    // it.
    bool ClampErrorStatus0 = false;
    bool ACCoupling = false;
    bool Common32BitPrecision = false;
    bool SensorScaleChangeable = false;
};

namespace {


// clang-format off
const std::array<TCurrentClampModelRow, 28> KModels{{
    {"TKVNOLVO60", "NOLVO-60", ckNOLVO, nullptr, 11030, 1, 'A', 1, ctAdapter},
    {"TKVNOLVO200", "NOLVO-200", ckNOLVO, nullptr, 10147, 1, 'A', 1, ctAdapter},
    {"TKVNOLVO400", "NOLVO-400", ckNOLVO, nullptr, 9832, 1, 'A', 1, ctAdapter},
    {"TKVNOLVO700", "NOLVO-700", ckNOLVO, nullptr, 1033, 1, 'A', 1, ctAdapter},
    {"TKVNOLVO1000", "NOLVO-1000", ckNOLVO, nullptr, 698, 1, 'A', 1, ctAdapter},
    {"TKVClamp20DC", "KV-CLAMP-20DC", ckClamp, nullptr, 15562, 150, 'E', 1, ctYes, 40, 4,
     NaN, NaN, NaN, NaN, nullptr, nullptr, NaN, 0, "DIFF", "2V"},
    {"TKVClamp30DC", "KV-CLAMP-30DC", ckClamp, nullptr, 18096, 1, 'A', 1, ctYes, 30, 3,
     NaN, 12, 11.4, 12.6, nullptr, nullptr, NaN, 0, nullptr, "3V", true, true},
    {"TKVClamp200DC", "KV-CLAMP-200DC", ckClamp, nullptr, 3117, 150, 'E', 1, ctYes, 400, 4,
     NaN, NaN, NaN, NaN, nullptr, nullptr, NaN, 0, "DIFF", "2V"},
    {"TKVClamp500DC", "KV-CLAMP-500DC", ckClamp, nullptr, 9333, 150, 'E', 1, ctYes, 1000, 4,
     1.003142e-05, NaN, NaN, NaN, nullptr, nullptr, NaN, 0, "DIFF", "2V"},
    {"TKVClamp500DCS", "KV-CLAMP-500DCS", ckClamp, nullptr, 9067, 150, 'E', 1, ctYes, 500, 2,
     1.003142e-05, NaN, NaN, NaN, nullptr, nullptr, NaN, 0, "DIFF", "2V"},
    {"TKVClamp150DC", "KV-CLAMP-150DC", ckClamp, nullptr, 691, 150, 'E', 1, ctYes, 150, 3,
     1.003142e-05, 20, 19, 21, "BIPOLAR", nullptr, NaN, 0, nullptr, "3V", true, true},
    {"TKVClamp150DCS", "KV-CLAMP-150DCS", ckClamp, nullptr, 3120, 150, 'E', 1, ctYes, 300, 3,
     1.003142e-05, 20, 19, 21, "BIPOLAR", nullptr, NaN, 0, nullptr, "3V", true, true},
    {"TKVClamp1000DC", "KV-CLAMP-1000DC", ckClamp, nullptr, 8733, 150, 'E', 1, ctYes, 1000, 2,
     1.003142e-05, NaN, NaN, NaN, nullptr, nullptr, NaN, 0, "DIFF", "2V"},
    {"TKVClamp1800DC", "KV-CLAMP-1800DC", ckClamp, nullptr, 692, 150, 'E', 1, ctYes, 1800, 1.8,
     4.665924e-05, 9, 8.5, 10, "BIPOLAR", "BU", 30000, 2, nullptr, "2V", true},
    {"TKVClamp5AC", "KV-CLAMP-5AC", ckClamp, nullptr, 947, 150, 'E', 1, ctYes, 5, 0.5,
     0.001009457, NaN, NaN, NaN, nullptr, "UNKNOWN", 100000, 0, "SE", "1V", false, false, true, true, true},
    {"TKVClamp15AC", "KV-CLAMP-15AC", ckClamp, nullptr, 3121, 150, 'E', 1, ctYes, 10, 1,
     0.001009457, NaN, NaN, NaN, nullptr, nullptr, NaN, 0, "DIFF", "1V"},
    {"TKVClamp200AC", "KV-CLAMP-200AC", ckClamp, nullptr, 10950, 150, 'E', 1, ctYes, 1000, 10,
     0.0001006295, NaN, NaN, NaN, nullptr, "UNKNOWN", 10000, 0, "SE", "5V"},
    {"TKVClamp1000AC", "KV-CLAMP-1000AC", ckClamp, nullptr, 9831, 150, 'E', 1, ctYes, 2000, 2,
     0.001009457, NaN, NaN, NaN, nullptr, "UNKNOWN", 100000, 0, "SE", "1V", false, false, true},
    {"TKVClampCP305", "KV-CLAMP-CP305", ckClamp, nullptr, 15362, 305, 'E', 1, ctYes, 300, 0.3,
     4.665924e-05, 9, 8.5, 10, "BIPOLAR", "BU", 30000, 2, nullptr, "2V", true},
    {"TKVFlex450HS_4_5D", "KV-FLEX-450-HS-4.5D", ckClamp, "FLEX-450HS-4.5D", 14103, 150, 'E', 1, ctYes, 300, 3,
     NaN, 9, 8.5, 10, "UNIPOLAR", "BU", 100000, 2, nullptr, "5V", true},
    {"TKVFlex3000_30LFR_X1", "KV-FLEX-3000-30LFR-X1", ckClamp, "FLEX-3000-30LFR", 15316, 1, 'A', 1, ctYes, 3000, 6,
     NaN, 12, 10.5, 13, "UNIPOLAR", nullptr, NaN, 0, nullptr, "5V", true},
    {"TKVFlex3000_35", "KV-FLEX-3000-35", ckClamp, "FLEX-3000-35", 11135, 0, 0, 0, ctNo},
    {"TKVFlex3000_35HS", "KV-FLEX-3000-35-HS", ckClamp, "FLEX-3000-35-HS", 11724, 150, 'E', 1, ctYes, 3000, 3,
     NaN, 9, 8.5, 10, "UNIPOLAR", "BU", 100000, 2, nullptr, "5V", true},
    {"TKVFlex3000_80", "KV-FLEX-3000-80", ckClamp, "FLEX-3000-80", 9182, 0, 0, 0, ctNo},
    {"TKVFlex4500HS_10D", "KV-FLEX-4500-HS-10D", ckClamp, "FLEX-4500HS-10D", 14102, 150, 'E', 1, ctYes, 3000, 3,
     NaN, 9, 8.5, 10, "UNIPOLAR", "BU", 100000, 2, nullptr, "5V", true},
    {"TKVFlex30000_120", "KV-FLEX-30000-120", ckClamp, "FLEX-30000-120", 11051, 0, 0, 0, ctNo},
    {"TKVShunt05", "KV-SHUNT-05", ckClamp, nullptr, 3126, 0, 0, 0, ctNo},
    {"ZEDUDED1000A", "KV-CT-1000I", ckNOLVO, nullptr, 26670, 0, 0, 0, ctAdapter},
}};
// clang-format on

const std::vector<const TCurrentClampTestModuleClass*>& ModelClasses()
{
    // Built once, on the first call, in the order of KModels. Each item holds a pointer to its
    // row, not a copy, so the table must outlive the items.
    static const std::vector<const TCurrentClampTestModuleClass*> classes = [] {
        static std::vector<TCurrentClampTestModuleClass> items;
        // One allocation for all rows, so the vector doesn't grow step by step while it is filled.
        items.reserve(KModels.size());
        for (const TCurrentClampModelRow& row : KModels)
            items.emplace_back(row);
        // Addresses are taken only after the last item is in place, because a growing vector could
        // move its items. The vector itself is static, so the addresses stay valid after the
        // lambda returns.
        std::vector<const TCurrentClampTestModuleClass*> pointers;
        for (const TCurrentClampTestModuleClass& item : items)
            pointers.push_back(&item);
        return pointers;
    }();
    return classes;
}

// Copies a ctYes row into the clamp's properties. A column that is unset is skipped and the clamp
// keeps its constructor's value. The TEDS data is not written here: the caller does that
// afterwards with WriteTData.
void FillTedsContent(TCurrentClamp& AClamp, const TCurrentClampModelRow& ARow)
{
    AClamp.SetMeasurand(QStringLiteral("Current"));
    // One table number gives both ends of a range. KV-CLAMP-200DC with 400 and 4 becomes -400..400
    // physical and -4..4 electrical, from which the test module later derives a factor of 800 / 8
    // = 100 and an offset of 0.
    AClamp.SetMinPhysicalValue(-ARow.PhysMax);
    AClamp.SetMaxPhysicalValue(ARow.PhysMax);
    AClamp.SetMinElectricalValue(-ARow.ElecMax);
    AClamp.SetMaxElectricalValue(ARow.ElecMax);
    if (!std::isnan(ARow.ResponseTime))
        AClamp.SetTransducerResponseTime(ARow.ResponseTime);
    // The need for excitation follows the type column, not the value. KV-CLAMP-30DC lists 12 with
    // the limits 11.4 and 12.6 but no type, so its values are stored and this flag is left alone.
    if (ARow.ExcitationType)
        AClamp.SetNeedsExcitation(true);
    if (!std::isnan(ARow.Excitation)) {
        AClamp.SetExcitation(ARow.Excitation);
        AClamp.SetExcitationMin(ARow.ExcitationMin);
        AClamp.SetExcitationMax(ARow.ExcitationMax);
    }
    if (ARow.ExcitationType)
        AClamp.SetExcitationType(QString::fromLatin1(ARow.ExcitationType));
    if (ARow.CurrentDrawNaN)
        AClamp.SetCurrentDraw(NaN);
    if (ARow.ClampErrorStatus0)
        AClamp.SetClampErrorStatus(0);
    if (ARow.ACCoupling)
        AClamp.SetACCoupling(true);
    if (ARow.Common32BitPrecision)
        AClamp.SetUseCommon32BitPrecision(true);
    if (ARow.LPFilter)
        AClamp.SetUserLPFilter(QString::fromLatin1(ARow.LPFilter));
    if (!std::isnan(ARow.LPFilterValue))
        AClamp.SetUserLPFilterValue(ARow.LPFilterValue);
    if (ARow.LPFilterOrder > 0)
        AClamp.SetUserLPFilterOrder(ARow.LPFilterOrder);
    if (ARow.InputType)
        AClamp.SetUserInputType(QString::fromLatin1(ARow.InputType));
    if (ARow.Range)
        AClamp.SetUserRange(QString::fromLatin1(ARow.Range));
    if (ARow.SensorScaleChangeable)
        AClamp.SetUserSensorScaleChangeable(true);
    // These last two have no column: they are set for each model whose content comes from the
    // table.
    AClamp.SetUserRangeDualCode(true);
    AClamp.SetUserSensorOffsetChangeable(true);
}

} // namespace

QString TCurrentClampTestModuleClass::ClassName() const { return QString::fromLatin1(FRow->ClassName); }

QString TCurrentClampTestModuleClass::GetProductName() const { return QString::fromLatin1(FRow->ProductName); }

// Three ways through, by the row's TEDS kind: ctNo returns early with only name and product id,
// ctAdapter gets the header but no content, ctYes gets header, content and the written TEDS data.
std::unique_ptr<TCurrentClamp> TCurrentClampTestModuleClass::CreateCurrentClamp() const
{
    const TCurrentClampModelRow& row = *FRow;
    // For a model with TEDS content this name matters beyond display: the test module compares it
    // with the name read from the connected chip. KV-FLEX-450-HS-4.5D, for example, goes by
    // "FLEX-450HS-4.5D" there.
    const QString name = QString::fromLatin1(row.TedsName ? row.TedsName : row.ProductName);
    std::unique_ptr<TCurrentClamp> clamp;
    if (row.Kind == ckNOLVO)
        clamp = std::make_unique<TCurrentClampNOLVO>(name);
    else
        clamp = std::make_unique<TCurrentClamp>(name);
    clamp->SetProductId(row.ProductId);
    if (row.Teds == ctNo) {
        clamp->SetHasTeds(false);
        return clamp;
    }
    clamp->SetHasTeds(true);
    // A zero leaves the constructor's header, as for ZEDUDED1000A, which has an adapter's TEDS but
    // no header columns.
    if (row.HeaderModel > 0)
        clamp->InitHeader(row.HeaderModel, row.HeaderLetter, row.HeaderVersion);
    // Must come after the header and the content are set, so that WriteTData works on the complete
    // properties.
    if (row.Teds == ctYes) {
        FillTedsContent(*clamp, row);
        clamp->Teds().WriteTData();
    }
    return clamp;
}

std::int32_t TCurrentClampRecordList::IndexOfByName(const QString& AName) const
{
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i].Name == AName)
            return std::int32_t(i);
    return -1;
}

std::int32_t TCurrentClampRecordList::IndexOfByProductName(const QString& AProductName) const
{
    // A record without a class item is passed over, as it has no product name to compare.
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i].ClassItem && (*this)[i].ClassItem->GetProductName() == AProductName)
            return std::int32_t(i);
    return -1;
}

const std::vector<const TCurrentClampTestModuleClass*>& CurrentClampModelClasses() { return ModelClasses(); }

const TCurrentClampTestModuleClass* CurrentClampModelClassByName(const QString& AClassName)
{
    // The pointer returned belongs to the static list, so the caller neither frees it nor has to
    // copy it.
    for (const TCurrentClampTestModuleClass* model : ModelClasses())
        if (model->ClassName() == AClassName)
            return model;
    return nullptr;
}

} // namespace velmora::families::adapters
