// The unit catalogue, the unit-system orders, value and scaling conversions and the XML storage
// of user units.
#include "core/measurement/PhysicalQuantitiesUnit.h"

#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::core {

namespace {

struct TBasicUnit {
    const char16_t* Label;
    const char* PhysicalQuantity;
    double Scale;
    std::int32_t Positions[KUnitSystemCount]; // metric, imperial, custom
    std::int32_t Operator;
    double Reference;
};

// Imperial and angular factors from their exact definitions: 1 in = 0.0254 m, 1 ft = 0.3048 m,
// 1 lbf = 0.45359237 kg x 9.80665 m/s2 = 4.4482216152605 N, 1 psi = 1 lbf/in2 = 6894.757293168361 Pa,
// 1 Hz = 2 pi rad/s. Each is the nearest double to the reciprocal.
constexpr double KInchesPerMetre = 39.37007874015748;           // 1 / 0.0254
constexpr double KFeetPerMetre = 3.2808398950131235;            // 1 / 0.3048
constexpr double KPoundsForcePerNewton = 0.22480894309971047;   // 1 / 4.4482216152605
constexpr double KPsiPerPascal = 1.450377377302092e-4;          // 1 / 6894.757293168361
constexpr double KRadiansPerSecondPerHertz = 6.283185307179586; // 2 pi

// The built-in catalogue in its order; the first unit of a quantity is its base unit unless the
// scale says otherwise. Alias labels (other spellings) are hidden in every system (-1).
constexpr TBasicUnit KBasicUnits[] = {
    {u"V", "VOLTAGE", 1, {0, 0, 0}, 0, 0},
    {u"mV", "VOLTAGE", 1000, {1, 1, 1}, 0, 0},
    {u"uV", "VOLTAGE", 1000000, {2, 2, 2}, 0, 0},
    {u"kV", "VOLTAGE", 0.001, {3, 3, 3}, 0, 0},
    {u"MV", "VOLTAGE", 1e-06, {4, 4, 4}, 0, 0},

    {u"A", "CURRENT", 1, {0, 0, 0}, 0, 0},
    {u"mA", "CURRENT", 1000, {1, 1, 1}, 0, 0},
    {u"uA", "CURRENT", 1000000, {2, 2, 2}, 0, 0},
    {u"kA", "CURRENT", 0.001, {3, 3, 3}, 0, 0},

    {u"\u00B0C", "TEMPERATURE", 1, {0, 2, 0}, 1, -273.15},
    {u"deg.C", "TEMPERATURE", 1, {1, 3, 1}, 1, -273.15},
    {u"\u00B0F", "TEMPERATURE", 1.8, {2, 0, 2}, 1, -459.67},
    {u"deg.F", "TEMPERATURE", 1.8, {3, 1, 3}, 1, -459.67},
    {u"K", "TEMPERATURE", 1, {4, 4, 4}, 0, 0},
    {u"\u00B0R", "TEMPERATURE", 1.8, {5, 5, 5}, 0, 0},
    {u"degC", "TEMPERATURE", 1, {-1, -1, -1}, 1, -273.15},
    {u"degF", "TEMPERATURE", 1.8, {-1, -1, -1}, 1, -459.67},

    {u"mV/V", "BRIDGE", 1, {0, 0, 0}, 2, 0.001},

    {u"um/m", "STRAIN", 1, {0, 0, 0}, 2, 1e-06},
    {u"microstrain", "STRAIN", 1, {1, 1, 1}, 2, 1e-06},
    {u"ue", "STRAIN", 1, {2, 2, 2}, 2, 1e-06},
    {u"\u00B5m/m", "STRAIN", 1, {-1, -1, -1}, 2, 1e-06},

    {u"N/mm2", "STRESS", 1e-06, {0, 1, 0}, 0, 0},
    {u"psi", "STRESS", KPsiPerPascal, {1, 0, 1}, 0, 0},
    {u"ksi", "STRESS", KPsiPerPascal / 1000, {2, 2, 2}, 0, 0},
    {u"N/mm\u00B2", "STRESS", 1e-06, {-1, -1, -1}, 0, 0},

    {u"N", "FORCE", 1, {0, 1, 0}, 0, 0},
    {u"kN", "FORCE", 0.001, {1, 2, 1}, 0, 0},
    {u"kgf", "FORCE", 0.10197162129779283, {2, 3, 2}, 0, 0},
    {u"lbf", "FORCE", KPoundsForcePerNewton, {3, 0, 3}, 0, 0},

    {u"m", "DISPLACEMENT", 1, {0, 5, 0}, 0, 0},
    {u"km", "DISPLACEMENT", 0.001, {1, 6, 1}, 0, 0},
    {u"dm", "DISPLACEMENT", 10, {2, 7, 2}, 0, 0},
    {u"cm", "DISPLACEMENT", 100, {3, 8, 3}, 0, 0},
    {u"mm", "DISPLACEMENT", 1000, {4, 9, 4}, 0, 0},
    {u"um", "DISPLACEMENT", 1000000, {5, 10, 5}, 0, 0},
    {u"in", "DISPLACEMENT", KInchesPerMetre, {6, 0, 6}, 0, 0},
    {u"mil", "DISPLACEMENT", KInchesPerMetre * 1000, {7, 11, 7}, 0, 0},
    {u"ft", "DISPLACEMENT", KFeetPerMetre, {8, 1, 8}, 0, 0},
    {u"yd", "DISPLACEMENT", 1.0936132983377078, {9, 2, 9}, 0, 0},
    {u"mi", "DISPLACEMENT", 0.0006213711922373339, {10, 3, 10}, 0, 0},
    {u"nmi", "DISPLACEMENT", 0.00053995680345572, {11, 4, 11}, 0, 0},
    {u"\u03BCm", "DISPLACEMENT", 1000000, {-1, -1, -1}, 0, 0}, // Greek mu, unlike the micro signs

    {u"m/s", "VELOCITY", 1, {0, 3, 0}, 0, 0},
    {u"mm/s", "VELOCITY", 1000, {1, 4, 1}, 0, 0},
    {u"km/h", "VELOCITY", 3.6, {2, 5, 2}, 0, 0},
    {u"mph", "VELOCITY", 2.2369362920544025, {3, 0, 3}, 0, 0},
    {u"knot", "VELOCITY", 1.9438444924406049, {4, 1, 4}, 0, 0},
    {u"ft/s", "VELOCITY", KFeetPerMetre, {5, 6, 5}, 0, 0},
    {u"ips", "VELOCITY", KInchesPerMetre, {6, 2, 6}, 0, 0},

    {u"m/s2", "ACCELERATION", 1, {0, 0, 0}, 0, 0},
    {u"g", "ACCELERATION", 0.1019716213, {1, 1, 1}, 0, 0},
    {u"um/s2", "ACCELERATION", 1000000, {2, 2, 2}, 0, 0},
    {u"\u00B5m/s2", "ACCELERATION", 1000000, {-1, -1, -1}, 0, 0},
    {u"m/s^2", "ACCELERATION", 1, {-1, -1, -1}, 0, 0},
    {u"m/s\u00B2", "ACCELERATION", 1, {-1, -1, -1}, 0, 0},
    {u"ga", "ACCELERATION", 0.1019716213, {-1, -1, -1}, 0, 0},

    {u"Pa", "SOUND_PRESSURE", 1, {0, 0, 0}, 3, 2e-05},
    {u"psi", "SOUND_PRESSURE", KPsiPerPascal, {1, 0, 2}, 0, 0},

    {u"bar", "PRESSURE", 1e-05, {0, 1, 0}, 0, 0},
    {u"mbar", "PRESSURE", 0.01, {1, 2, 1}, 0, 0},
    {u"psi", "PRESSURE", KPsiPerPascal, {2, 0, 2}, 0, 0},
    {u"Pa", "PRESSURE", 1, {3, 3, 3}, 0, 0},
    {u"kPa", "PRESSURE", 0.001, {4, 4, 4}, 0, 0},
    {u"MPa", "PRESSURE", 1e-06, {5, 5, 5}, 0, 0},
    {u"psia", "PRESSURE", KPsiPerPascal, {6, 6, 6}, 0, 0},
    // Gauge pressure: psig = absolute pressure in psi - one atmosphere. The reference of an
    // operator-1 unit is in the unit itself, so the atmosphere (101325 Pa) is given in psi here;
    // -101325 taken as psi would put 0 psig at 7e8 Pa.
    {u"psig", "PRESSURE", KPsiPerPascal, {7, 7, 7}, 1, -101325 * KPsiPerPascal},

    {u"Ohm", "RESISTANCE", 1000000, {0, 0, 0}, 0, 0},
    {u"kOhm", "RESISTANCE", 1000, {1, 1, 1}, 0, 0},
    {u"MOhm", "RESISTANCE", 1, {2, 2, 2}, 0, 0},
    {u"\u03A9", "RESISTANCE", 1000000, {-1, -1, -1}, 0, 0},

    {u"Nm", "TORQUE", 1, {0, 0, 0}, 0, 0},
    {u"kNm", "TORQUE", 0.001, {1, 1, 1}, 0, 0},
    {u"ft-lb", "TORQUE", 0.737562149, {2, 2, 2}, 0, 0},
    {u"in-lb", "TORQUE", 8.85074579, {3, 3, 3}, 0, 0},

    {u"kg", "MASS", 1, {0, 0, 0}, 0, 0},
    {u"g", "MASS", 1000, {1, 1, 1}, 0, 0},
    {u"t", "MASS", 0.001, {2, 2, 2}, 0, 0},
    {u"lb", "MASS", 2.2046226218487757, {3, 3, 3}, 0, 0},
    {u"oz", "MASS", 35.27396198068672, {4, 4, 4}, 0, 0},
    {u"gr", "MASS", 15432.358352941432, {5, 5, 5}, 0, 0},
    {u"slug", "MASS", 0.06852176585679177, {6, 6, 6}, 0, 0},
    {u"ton", "MASS", 0.00110231131092439, {7, 7, 7}, 0, 0},

    {u"deg", "ANGLE", 57.29577951308232, {0, 0, 0}, 0, 0},
    {u"rad", "ANGLE", 1, {1, 1, 1}, 0, 0},
    {u"grad", "ANGLE", 63.66197723675813, {2, 2, 2}, 0, 0},
    {u"'", "ANGLE", 3437.7467707849396, {3, 3, 3}, 0, 0},

    {u"Hz", "FREQUENCY", 1, {0, 0, 0}, 0, 0},
    {u"rpm", "FREQUENCY", 60, {1, 1, 1}, 0, 0},
    {u"rad/s", "FREQUENCY", KRadiansPerSecondPerHertz, {2, 2, 2}, 0, 0},

    {u"rad/s2", "ANGULAR_ACCELERATION", 1, {0, 0, 0}, 0, 0},

    {u"rad/s", "ANGULAR_VELOCITY", 1, {0, 0, 0}, 0, 0},
    {u"deg/s", "ANGULAR_VELOCITY", 57.29577951308232, {1, 1, 1}, 0, 0},

    {u"kg/s", "MASS_FLOW", 1, {0, 0, 0}, 0, 0},
    {u"kg/min", "MASS_FLOW", 60, {1, 1, 1}, 0, 0},
    {u"kg/h", "MASS_FLOW", 3600, {2, 2, 2}, 0, 0},
    {u"lb/s", "MASS_FLOW", 2.204622621848776, {3, 3, 3}, 0, 0},
    {u"lb/min", "MASS_FLOW", 132.27735731092653, {4, 4, 4}, 0, 0},
    {u"lb/h", "MASS_FLOW", 7936.641438655593, {5, 5, 5}, 0, 0},

    {u"m3/s", "VOL_FLOW", 1, {0, 0, 0}, 0, 0},
    {u"m3/min", "VOL_FLOW", 60, {1, 1, 1}, 0, 0},
    {u"m3/h", "VOL_FLOW", 3600, {2, 2, 2}, 0, 0},
    {u"ft3/s", "VOL_FLOW", 35.314666721488585, {3, 3, 3}, 0, 0},
    {u"gpm", "VOL_FLOW", 15850.323141489, {4, 4, 4}, 0, 0},

    {u"%", "HUMIDITY", 1, {0, 0, 0}, 2, 0},

    {u"W", "POWER", 1, {0, 0, 0}, 0, 0},
    {u"kW", "POWER", 0.001, {1, 1, 1}, 0, 0},
    {u"MW", "POWER", 1e-06, {2, 2, 2}, 0, 0},

    {u"J", "ENERGY", 1, {0, 0, 0}, 0, 0},
    {u"kJ", "ENERGY", 0.001, {1, 1, 1}, 0, 0},
    {u"MJ", "ENERGY", 1e-06, {2, 2, 2}, 0, 0},

    {u"cd", "LIGHT", 1, {0, 0, 0}, 0, 0},

    {u"s", "TIME", 1, {0, 0, 0}, 0, 0},
    {u"min", "TIME", 1.0 / 60, {1, 1, 1}, 0, 0},
    {u"h", "TIME", 1.0 / 3600, {2, 2, 2}, 0, 0},

    {u"pC", "CHARGE", 1e12, {0, 0, 0}, 0, 0},
    {u"C", "CHARGE", 1, {1, 1, 1}, 0, 0},

    {u"nm", "WAVELENGTH", 1e9, {0, 0, 0}, 0, 0},
};
static_assert(std::size(KBasicUnits) == 118);

bool IsValidSystem(int ASystem)
{
    return ASystem >= 0 && ASystem < KUnitSystemCount;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSIUnitX

TSIUnitX::TSIUnitX() = default;

TSIUnitX::~TSIUnitX() = default;

void TSIUnitX::UpdateXML(TXMLSetup& Setup, PVzNode Node, bool ReadFromSetup)
{
    Setup.UpdateString(Node, QStringLiteral("Label"), LabelU, QString());
    Setup.UpdateString(Node, QStringLiteral("PhysicalQuantity"), PhysicalQuantity, QString());
    Setup.UpdateInteger(Node, QStringLiteral("MetricPos"), UnitSystemOrder[KMetricUnitSystem], 999);
    Setup.UpdateInteger(Node, QStringLiteral("ImperialPos"), UnitSystemOrder[KImperialUnitSystem], 999);
    Setup.UpdateInteger(Node, QStringLiteral("CustomPos"), UnitSystemOrder[KCustomUnitSystem], 999);
    Setup.UpdateBoolean(Node, QStringLiteral("EditEnable"), EditEnable, true);
    // Built-in units take their conversion from the catalogue, so only user units store it.
    if (ReadFromSetup || EditEnable) {
        Setup.UpdateDouble(Node, QStringLiteral("Scale"), Scale, 0.0);
        Setup.UpdateInteger(Node, QStringLiteral("Operator"), OperatorU, 0);
        Setup.UpdateDouble(Node, QStringLiteral("Reference"), Reference, 0.0);
    }
}

IUnitComboBox::~IUnitComboBox() = default;

// ---------------------------------------------------------------------------------------------
// TSIUnitListX: list operations

void TSIUnitListX::TUnitDeleter::operator()(TSIUnitX* AUnit) const
{
    if (Owns)
        std::default_delete<TSIUnitX>()(AUnit);
}

TSIUnitListX::TSIUnitListX(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}

TSIUnitListX::~TSIUnitListX()
{
    Clear();
}

TSIUnitX* TSIUnitListX::Items(int AIndex) const
{
    VELMORA_ASSERT(AIndex >= 0 && AIndex < Count());
    return FItems[static_cast<std::size_t>(AIndex)].get();
}

int TSIUnitListX::Add(TSIUnitX* AUnit)
{
    FItems.emplace_back(AUnit, TUnitDeleter{FOwnsObjects});
    return Count() - 1;
}

int TSIUnitListX::Add(std::unique_ptr<TSIUnitX> AUnit)
{
    FItems.emplace_back(AUnit.release(), TUnitDeleter{true});
    return Count() - 1;
}

void TSIUnitListX::Delete(int AIndex)
{
    VELMORA_ASSERT(AIndex >= 0 && AIndex < Count());
    FItems.erase(FItems.begin() + AIndex);
}

int TSIUnitListX::IndexOf(const TSIUnitX* AUnit) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].get() == AUnit)
            return i;
    return -1;
}

void TSIUnitListX::Clear()
{
    FItems.clear();
}

// ---------------------------------------------------------------------------------------------
// Catalogue and user units

void TSIUnitListX::BuildBasicUnits()
{
    for (const TBasicUnit& unit : KBasicUnits)
        AddUserUnit(QString::fromUtf16(unit.Label), std::span<const std::int32_t>(unit.Positions), unit.Scale,
                    unit.Operator, unit.Reference, QString::fromLatin1(unit.PhysicalQuantity), false);
}

TSIUnitX* TSIUnitListX::AddUserUnit(const QString& InLabel, std::span<const std::int32_t> InCase, double InScale,
                                    std::int32_t InOperator, double InReference, const QString& PhysicalQuantity,
                                    bool EditEnable)
{
    auto unit = std::make_unique<TSIUnitX>();
    unit->LabelU = InLabel;
    for (std::size_t i = 0; i < std::min<std::size_t>(KUnitSystemCount, InCase.size()); ++i)
        unit->UnitSystemOrder[i] = InCase[i];
    unit->Scale = InScale;
    unit->OperatorU = InOperator;
    unit->Reference = InReference;
    unit->PhysicalQuantity = PhysicalQuantity;
    unit->EditEnable = EditEnable;
    TSIUnitX* result = unit.get();
    Add(std::move(unit));
    return result;
}

TSIUnitX* TSIUnitListX::AddUserUnit(const QString& InLabel, std::initializer_list<std::int32_t> InCase,
                                    double InScale, std::int32_t InOperator, double InReference,
                                    const QString& PhysicalQuantity, bool EditEnable)
{
    return AddUserUnit(InLabel, std::span<const std::int32_t>(InCase.begin(), InCase.size()), InScale, InOperator,
                       InReference, PhysicalQuantity, EditEnable);
}

TSIUnitX* TSIUnitListX::AddUserUnitAtEnd(const QString& InLabel, double InScale, std::int32_t InOperator,
                                         double InReference, const QString& PhysicalQuantity, bool EditEnable)
{
    std::int32_t positions[KUnitSystemCount] = {-1, -1, -1};
    for (const TUnitPtr& unit : FItems) {
        if (unit->PhysicalQuantity != PhysicalQuantity)
            continue;
        for (int s = 0; s < KUnitSystemCount; ++s)
            positions[s] = std::max(positions[s], std::max(unit->UnitSystemOrder[s], -1));
    }
    for (std::int32_t& position : positions)
        ++position;
    return AddUserUnit(InLabel, std::span<const std::int32_t>(positions), InScale, InOperator, InReference,
                       PhysicalQuantity, EditEnable);
}

void TSIUnitListX::RemoveUserInit(const QString& PhysicalQuantity, const QString& ULabel)
{
    for (int i = 0; i < Count(); ++i) {
        const TSIUnitX* unit = FItems[static_cast<std::size_t>(i)].get();
        if (unit->PhysicalQuantity == PhysicalQuantity && unit->LabelU == ULabel) {
            Delete(i);
            return;
        }
    }
}

bool TSIUnitListX::IsUnit(const QString& PhysicalQuantity, const QString& ULabel) const
{
    return std::any_of(FItems.begin(), FItems.end(), [&](const TUnitPtr& AUnit) {
        return AUnit->PhysicalQuantity == PhysicalQuantity && AUnit->LabelU == ULabel;
    });
}

void TSIUnitListX::FindUserUnitByLabel(const QString& PhysicalQuantity, const QString& ULabel,
                                       TSIUnitX*& OutUnit) const
{
    OutUnit = nullptr;
    for (const TUnitPtr& unit : FItems)
        if (unit->PhysicalQuantity == PhysicalQuantity && unit->LabelU == ULabel)
            OutUnit = unit.get();
}

TSIUnitX* TSIUnitListX::FindUserUnitByLabel(const QString& PhysicalQuantity, const QString& ULabel) const
{
    TSIUnitX* unit = nullptr;
    FindUserUnitByLabel(PhysicalQuantity, ULabel, unit);
    return unit;
}

std::vector<TSIUnitX*> TSIUnitListX::SortedUnits(const QString& APhysicalQuantity, int ASystem) const
{
    std::vector<TSIUnitX*> units;
    for (const TUnitPtr& unit : FItems)
        if (unit->PhysicalQuantity == APhysicalQuantity)
            units.push_back(unit.get());
    for (TSIUnitX* unit : units)
        unit->SortIndex = ASystem;
    // Stable, so that equal positions keep the list's order.
    std::stable_sort(units.begin(), units.end(), [](const TSIUnitX* A, const TSIUnitX* B) {
        return A->UnitSystemOrder[A->SortIndex] < B->UnitSystemOrder[A->SortIndex];
    });
    return units;
}

void TSIUnitListX::FindUserUnitByMeasurand(const QString& PhysicalQuantity, int UnitSystemIndex,
                                           TSIUnitListX& OutList)
{
    VELMORA_ASSERT(!OutList.OwnsObjects()); // the units stay ours
    VELMORA_ASSERT(IsValidSystem(UnitSystemIndex));
    VELMORA_ASSERT(&OutList != this);
    OutList.Clear();
    for (TSIUnitX* unit : SortedUnits(PhysicalQuantity, UnitSystemIndex))
        if (unit->UnitSystemOrder[UnitSystemIndex] >= 0)
            OutList.Add(unit);
}

void TSIUnitListX::BuildPQCBox(const QString& MeasuredPQ, const QString& SelectedUnit, int UnitSystem,
                               IUnitComboBox& OutCBox)
{
    TSIUnitListX units(false);
    FindUserUnitByMeasurand(MeasuredPQ, UnitSystem, units);
    for (int i = 0; i < units.Count(); ++i) {
        const int index = OutCBox.AddItem(units[i]->LabelU);
        if (units[i]->LabelU == SelectedUnit)
            OutCBox.SetItemIndex(index);
    }
}

void TSIUnitListX::CopyUserUnit(const TSIUnitX* SourceUnit, TSIUnitX* DestinationUnit)
{
    if (SourceUnit == nullptr || DestinationUnit == nullptr)
        return;
    DestinationUnit->LabelU = SourceUnit->LabelU;
    DestinationUnit->UnitSystemOrder = SourceUnit->UnitSystemOrder;
    DestinationUnit->Scale = SourceUnit->Scale;
    DestinationUnit->OperatorU = SourceUnit->OperatorU;
    DestinationUnit->Reference = SourceUnit->Reference;
    DestinationUnit->PhysicalQuantity = SourceUnit->PhysicalQuantity;
    DestinationUnit->EditEnable = SourceUnit->EditEnable;
}

void TSIUnitListX::SwitchUnitSystemOrder(TSIUnitX* SIUnitX1, TSIUnitX* SIUnitX2, int UnitSystemIndex)
{
    VELMORA_ASSERT(IsValidSystem(UnitSystemIndex));
    if (SIUnitX1 == nullptr || SIUnitX2 == nullptr)
        return;
    std::swap(SIUnitX1->UnitSystemOrder[UnitSystemIndex], SIUnitX2->UnitSystemOrder[UnitSystemIndex]);
}

// ---------------------------------------------------------------------------------------------
// Conversions

float TSIUnitListX::TransformValue(float InVal, bool LogFactor, const TSIUnitX* FromUnit, const TSIUnitX* ToUnit)
{
    VELMORA_ASSERT(FromUnit != nullptr && ToUnit != nullptr);
    // Every intermediate is a single-precision value.
    float base = 0.0f;
    if (FromUnit->OperatorU == 1) {
        const float shifted = static_cast<float>(InVal - FromUnit->Reference);
        base = static_cast<float>(shifted / FromUnit->Scale);
    } else {
        base = static_cast<float>(InVal / FromUnit->Scale);
    }
    switch (ToUnit->OperatorU) {
    case 0:
        return static_cast<float>(ToUnit->Scale * base);
    case 1:
        return static_cast<float>(static_cast<float>(ToUnit->Scale * base) + ToUnit->Reference);
    default:
        return 0.0f;
    }
}

void TSIUnitListX::TransformValueEx(const TSIUnitX* FromUnit, const TSIUnitX* ToUnit, double& Scale, double& Offset)
{
    VELMORA_ASSERT(FromUnit != nullptr && ToUnit != nullptr);
    const double f = (FromUnit->Scale == 0.0 ? 1.0 : 1.0 / FromUnit->Scale) * ToUnit->Scale;
    Scale = Scale * f;
    Offset = f * Offset - f * FromUnit->Reference + ToUnit->Reference;
    if (std::fabs(Offset) < 1e-13)
        Offset = 0.0;
}

void TSIUnitListX::TransformValueEx(float InVal, const TSIUnitX* FromUnit, const TSIUnitX* ToUnit, double& Scale,
                                    double& Offset)
{
    TransformValueEx(FromUnit, ToUnit, Scale, Offset);
}

// ---------------------------------------------------------------------------------------------
// Orders and storage

void TSIUnitListX::CheckUnitSystemOrder()
{
    QStringList quantities;
    for (const TUnitPtr& unit : FItems)
        if (!quantities.contains(unit->PhysicalQuantity))
            quantities.append(unit->PhysicalQuantity);

    for (const QString& quantity : quantities) {
        std::vector<TSIUnitX*> units;
        for (const TUnitPtr& unit : FItems)
            if (unit->PhysicalQuantity == quantity)
                units.push_back(unit.get());
        if (units.size() < 2)
            continue;
        const std::int32_t savedSortIndex = units.front()->SortIndex;
        for (int s = 0; s < KUnitSystemCount; ++s) {
            units = SortedUnits(quantity, s);
            // Positions sorted ascending: every later unit sharing the current position moves one
            // on; the moved ones meet their successors in the following rounds, so the order stays.
            for (std::size_t i = 0; i < units.size(); ++i) {
                const std::int32_t position = units[i]->UnitSystemOrder[s];
                if (position < 0)
                    continue;
                for (std::size_t j = i + 1; j < units.size(); ++j)
                    if (units[j]->UnitSystemOrder[s] == position)
                        ++units[j]->UnitSystemOrder[s];
            }
        }
        for (TSIUnitX* unit : units)
            unit->SortIndex = savedSortIndex;
    }
}

void TSIUnitListX::UpdateXML(TXMLSetup& Setup, PVzNode Node)
{
    if (Setup.Write()) {
        // Written afresh each time: units appended to the old elements would pile up with every
        // save of a loaded document.
        Setup.DeleteAllNodes(Node, QStringLiteral("Unit"));
        for (const TUnitPtr& unit : FItems) {
            PVzNode unitNode = Setup.CreateIndexNode(Node, QStringLiteral("Unit"), QStringLiteral("Name"),
                                                     unit->LabelU, true);
            unit->UpdateXML(Setup, unitNode, false);
        }
        return;
    }

    const std::int32_t childCount = Setup.GetChildCount(Node);
    for (std::int32_t i = 0; i < childCount; ++i) {
        auto stored = std::make_unique<TSIUnitX>();
        stored->UpdateXML(Setup, Setup.GetChild(Node, i), true);
        if (stored->EditEnable) {
            if (!IsUnit(stored->PhysicalQuantity, stored->LabelU))
                Add(std::move(stored));
            continue;
        }
        TSIUnitX* known = FindUserUnitByLabel(stored->PhysicalQuantity, stored->LabelU);
        if (known == nullptr)
            continue;
        for (int s = 0; s < KUnitSystemCount; ++s)
            if (stored->UnitSystemOrder[s] >= 0)
                known->UnitSystemOrder[s] = stored->UnitSystemOrder[s];
    }
    CheckUnitSystemOrder();
}

} // namespace velmora::core
