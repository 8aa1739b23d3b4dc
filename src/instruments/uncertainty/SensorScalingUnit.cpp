// The scaling types with their names, ranges and steps, the reference tables (made once from the
// reference functions), the table interpolation and the error helpers.
//
// Types L (Fe-CuNi) and U (Cu-CuNi) have no reference function: their tables are the basic values
// of DIN 43710 (reference junction at 0 °C), in mV with the standard's two decimals.
#include "instruments/uncertainty/SensorScalingUnit.h"

#include "core/runtime/Exception.h"
#include "instruments/InstrumentHelpers.h"
#include "instruments/uncertainty/Measurement.h"
#include "instruments/uncertainty/ThermocoupleReference.h"

#include <array>
#include <cmath>
#include <iterator>
#include <limits>

namespace velmora::instruments {

namespace {

enum TScalingKind : std::uint8_t { skTable, skRtdTable, skNameOnly, skPolynomial, skInversePolynomial, skNone };

struct TScalingTypeInfo {
    TSensorScalingType Type;
    const char16_t* Name;
    TScalingKind Kind;
    double OutputLow;
    double OutputHigh;
};

// Output ranges of the table types and of the polynomial types (the latter in °C for the mV to °C
// functions and in mV for the °C to mV functions).
constexpr TScalingTypeInfo TypeInfos[] = {
    {sstTypeK, u"Type K", skTable, -270, 1370},
    {sstTypeJ, u"Type J", skTable, -210, 1200},
    {sstTypeT, u"Type T", skTable, -270, 400},
    {sstTypeE, u"Type E", skTable, -270, 1000},
    {sstTypeR, u"Type R", skTable, -50, 1760},
    {sstTypeS, u"Type S", skTable, -50, 1760},
    {sstTypeN, u"Type N", skTable, -270, 1300},
    {sstTypeB, u"Type B", skTable, 0, 1820},
    {sstTypeL, u"Type L", skTable, 0, 900},
    {sstTypeC, u"Type C", skTable, 0, 2310},
    {sstTypeU, u"Type U", skTable, -200, 600},
    {sstPT100, u"PT100", skRtdTable, -200, 850},
    {sstPT200, u"PT200", skRtdTable, -200, 850},
    {sstPT500, u"PT500", skRtdTable, -200, 850},
    {sstPT1000, u"PT1000", skRtdTable, -200, 850},
    {sstPT2000, u"PT2000", skRtdTable, -200, 850},
    {sstQuarterBridgeStrain, u"Quarter bridge strain", skNameOnly, NaN, NaN},
    {sstTypeT1C, u"Type T (1\u00B0C)", skTable, -270, 400},
    {sstTypeK1C, u"Type K (1\u00B0C)", skTable, -270, 1372},
    {sstTypeKPolynomial, u"Type K (polynomial)", skPolynomial, -270, 1372},
    {sstTypeKInversePolynomial, u"Type K (Inverse polynomial)", skInversePolynomial, -5.8914036, 54.8864},
    {sstTypeTPolynomial, u"Type T (polynomial)", skPolynomial, -200, 400},
    {sstTypeTInversePolynomial, u"Type T (Inverse polynomial)", skInversePolynomial, -5.603, 20.872},
    {sstTypeJPolynomial, u"Type J (polynomial)", skPolynomial, -210, 1200},
    {sstTypeJInversePolynomial, u"Type J (Inverse polynomial)", skInversePolynomial, -8.09538, 69.55318},
    {sstNone, u"None", skNone, NaN, NaN},
};

const TScalingTypeInfo* FindInfo(TSensorScalingType AType)
{
    for (const TScalingTypeInfo& info : TypeInfos)
        if (info.Type == AType)
            return &info;
    return nullptr;
}

const TScalingTypeInfo& InfoOrRaise(TSensorScalingType AType)
{
    const TScalingTypeInfo* info = FindInfo(AType);
    if (!info)
        throw core::Exception(QStringLiteral("Not supported scaling type"));
    return *info;
}

// The input ranges of the polynomial types (mV for the mV to °C functions, °C for the others).
struct TPolynomialInput {
    TSensorScalingType Type;
    double Low;
    double High;
};
constexpr TPolynomialInput PolynomialInputs[] = {
    {sstTypeKPolynomial, -5.8914036, 54.8864}, {sstTypeKInversePolynomial, -200, 1372},
    {sstTypeTPolynomial, -5.603, 20.872},      {sstTypeTInversePolynomial, -200, 400},
    {sstTypeJPolynomial, -8.09538, 69.55318},  {sstTypeJInversePolynomial, -210, 1200},
};

// DIN 43710 basic values, type L from 0 to 900 °C and type U from -200 to 600 °C in 10 °C steps.
// The type U entries below 0 °C between -200, -100 and 0 °C are interpolated through the
// standard's values at every 100 °C (a cubic through all of them) and rounded to 0.01 mV.
constexpr double Din43710TypeL[] = {
    0.00, 0.52, 1.05, 1.58, 2.11, 2.65, 3.19, 3.73, 4.27, 4.82,  // 0 °C
    5.37, 5.92, 6.47, 7.03, 7.59, 8.15, 8.71, 9.27, 9.83, 10.39,  // 100 °C
    10.95, 11.51, 12.07, 12.63, 13.19, 13.75, 14.31, 14.88, 15.44, 16.00,  // 200 °C
    16.56, 17.12, 17.68, 18.24, 18.80, 19.36, 19.92, 20.48, 21.04, 21.60,  // 300 °C
    22.16, 22.72, 23.29, 23.86, 24.43, 25.00, 25.57, 26.14, 26.71, 27.28,  // 400 °C
    27.85, 28.43, 29.01, 29.59, 30.17, 30.75, 31.33, 31.91, 32.49, 33.08,  // 500 °C
    33.66, 34.25, 34.85, 35.45, 36.05, 36.65, 37.25, 37.85, 38.47, 39.09,  // 600 °C
    39.72, 40.35, 40.98, 41.62, 42.27, 42.92, 43.57, 44.23, 44.89, 45.55,  // 700 °C
    46.22, 46.89, 47.57, 48.25, 48.94, 49.63, 50.32, 51.02, 51.72, 52.43,  // 800 °C
    53.14,  // 900 °C
};
constexpr double Din43710TypeU[] = {
    -5.70, -5.53, -5.34, -5.14, -4.93, -4.70, -4.47, -4.22, -3.96, -3.68,  // -200 °C
    -3.40, -3.11, -2.80, -2.48, -2.16, -1.82, -1.48, -1.12, -0.76, -0.38,  // -100 °C
    0.00, 0.40, 0.80, 1.21, 1.63, 2.05, 2.48, 2.91, 3.35, 3.80,  // 0 °C
    4.25, 4.71, 5.18, 5.65, 6.13, 6.62, 7.12, 7.63, 8.15, 8.67,  // 100 °C
    9.20, 9.74, 10.29, 10.85, 11.41, 11.98, 12.55, 13.13, 13.71, 14.30,  // 200 °C
    14.90, 15.50, 16.10, 16.70, 17.31, 17.92, 18.53, 19.14, 19.76, 20.38,  // 300 °C
    21.00, 21.62, 22.25, 22.88, 23.51, 24.15, 24.79, 25.44, 26.09, 26.75,  // 400 °C
    27.41, 28.08, 28.75, 29.43, 30.11, 30.80, 31.49, 32.19, 32.89, 33.60,  // 500 °C
    34.31,  // 600 °C
};
static_assert(std::size(Din43710TypeL) == 91 && std::size(Din43710TypeU) == 81);

// The reference tables, made once: EMF in mV per step of the output temperature; the PT100
// resistances in Ω (multiplied by the type's factor where used).
struct TReferenceTables {
    std::array<std::vector<double>, 19> ByType;

    TReferenceTables()
    {
        ByType[sstTypeK] = MakeThermocoupleTable(tclK, -270, 1370, 10);
        ByType[sstTypeJ] = MakeThermocoupleTable(tclJ, -210, 1200, 10);
        ByType[sstTypeT] = MakeThermocoupleTable(tclT, -270, 400, 10);
        ByType[sstTypeE] = MakeThermocoupleTable(tclE, -270, 1000, 10);
        ByType[sstTypeR] = MakeThermocoupleTable(tclR, -50, 1760, 10);
        ByType[sstTypeS] = MakeThermocoupleTable(tclS, -50, 1760, 10);
        ByType[sstTypeN] = MakeThermocoupleTable(tclN, -270, 1300, 10);
        ByType[sstTypeB] = MakeThermocoupleTable(tclB, 0, 1820, 10);
        ByType[sstTypeL].assign(std::begin(Din43710TypeL), std::end(Din43710TypeL));
        ByType[sstTypeU].assign(std::begin(Din43710TypeU), std::end(Din43710TypeU));
        ByType[sstTypeC] = MakeThermocoupleTable(tclC, 0, 2310, 10);
        const std::vector<double> pt100 = MakePt100Table(-200, 850, 10);
        for (TSensorScalingType type : {sstPT100, sstPT200, sstPT500, sstPT1000, sstPT2000}) {
            const int factor = TSensorScaling::GetPTFactor(type);
            std::vector<double>& table = ByType[type];
            table.reserve(pt100.size());
            for (double value : pt100)
                table.push_back(value * factor);
        }
        ByType[sstTypeT1C] = MakeThermocoupleTable(tclT, -270, 400, 1);
        ByType[sstTypeK1C] = MakeThermocoupleTable(tclK, -270, 1372, 1);
    }
};

const std::vector<double>& ReferenceTable(TSensorScalingType AType)
{
    static const TReferenceTables tables;
    static const std::vector<double> empty;
    return AType < tables.ByType.size() ? tables.ByType[AType] : empty;
}

bool IsPolynomialType(TSensorScalingType AType)
{
    return AType >= sstTypeKPolynomial && AType <= sstTypeJInversePolynomial;
}

bool IsTemperatureInputType(TSensorScalingType AType)
{
    return AType == sstTypeKInversePolynomial || AType == sstTypeTInversePolynomial ||
           AType == sstTypeJInversePolynomial;
}

// The mV to °C function that belongs to a °C to mV type.
double InverseOf(TSensorScalingType AType, double AVoltage)
{
    switch (AType) {
    case sstTypeKInversePolynomial:
        return TSensorScaling::CalculateTypeKTCTemperature(AVoltage);
    case sstTypeTInversePolynomial:
        return TSensorScaling::CalculateTypeTTCTemperature(AVoltage);
    default:
        return TSensorScaling::CalculateTypeJTCTemperature(AVoltage);
    }
}

bool InRange(double AValue, double ALow, double AHigh)
{
    return AValue >= ALow && AValue <= AHigh;
}

} // namespace

TSensorScaling::TSensorScaling(TSensorScalingType AType, double AStep)
{
    PrepareScaling(AType, AStep);
}

TSensorScaling::~TSensorScaling() = default;

void TSensorScaling::PrepareScaling(TSensorScalingType AType, double AStep)
{
    FScalingType = AType;
    // A type that cannot be prepared must not keep the table of the previous one.
    FScaleArr.clear();
    if (IsPolynomialType(AType) && !std::isnan(AStep) && AStep > 0 && !NumIsZero(AStep))
        FScaleDiff = AStep;
    else
        FScaleDiff = GetDiffRange(AType);
    FScaleArr = ReferenceTable(AType);
}

void TSensorScaling::SetScalingType(TSensorScalingType AType)
{
    if (AType != FScalingType)
        PrepareScaling(AType, FScaleDiff);
}

void TSensorScaling::SetScaleDiff(double AValue)
{
    PrepareScaling(FScalingType, AValue);
}

double TSensorScaling::ScaleMin() const
{
    return GetMinOutputRange(FScalingType);
}

double TSensorScaling::ScaleMax() const
{
    return GetMaxOutputRange(FScalingType);
}

double TSensorScaling::GetScaledValue(double AValue) const
{
    if (FScalingType <= sstTypeK1C || FScalingType == sstNone) {
        if (FScaleArr.size() < 2)
            return NaN;
        const std::size_t last = FScaleArr.size() - 1;
        std::size_t i = 1;
        while (!(FScaleArr[i] > AValue) && i != last)
            ++i;
        return static_cast<double>(i - 1) * FScaleDiff + ScaleMin() +
               FScaleDiff / (FScaleArr[i] - FScaleArr[i - 1]) * (AValue - FScaleArr[i - 1]);
    }
    switch (FScalingType) {
    case sstTypeKPolynomial:
        return CalculateTypeKTCTemperature(AValue);
    case sstTypeKInversePolynomial:
        return CalculateTypeKTCVoltage(AValue);
    case sstTypeTPolynomial:
        return CalculateTypeTTCTemperature(AValue);
    case sstTypeTInversePolynomial:
        return CalculateTypeTTCVoltage(AValue);
    case sstTypeJPolynomial:
        return CalculateTypeJTCTemperature(AValue);
    case sstTypeJInversePolynomial:
        return CalculateTypeJTCVoltage(AValue);
    default:
        throw core::Exception(QStringLiteral("Unhandled scaling type"));
    }
}

double TSensorScaling::GetDiffRange(TSensorScalingType AType)
{
    if (AType <= sstPT2000)
        return 10.0;
    if ((AType >= sstTypeT1C && AType <= sstTypeJInversePolynomial) || AType == sstNone)
        return 1.0;
    throw core::Exception(QStringLiteral("Unhandled differential range"));
}

void TSensorScaling::GetInputRange(TSensorScalingType AType, double& AMin, double& AMax)
{
    const TScalingTypeInfo& info = InfoOrRaise(AType);
    AMin = NaN;
    AMax = NaN;
    if (info.Kind == skPolynomial || info.Kind == skInversePolynomial) {
        for (const TPolynomialInput& input : PolynomialInputs)
            if (input.Type == AType) {
                AMin = input.Low;
                AMax = input.High;
            }
        return;
    }
    const std::vector<double>& table = ReferenceTable(AType);
    if (!table.empty()) {
        AMin = table.front();
        AMax = table.back();
    }
}

void TSensorScaling::GetOutputRange(TSensorScalingType AType, double& AMin, double& AMax)
{
    const TScalingTypeInfo& info = InfoOrRaise(AType);
    AMin = info.OutputLow;
    AMax = info.OutputHigh;
}

double TSensorScaling::GetMinInputRange(TSensorScalingType AType)
{
    double low = NaN;
    double high = NaN;
    GetInputRange(AType, low, high);
    return low;
}

double TSensorScaling::GetMaxInputRange(TSensorScalingType AType)
{
    double low = NaN;
    double high = NaN;
    GetInputRange(AType, low, high);
    return high;
}

double TSensorScaling::GetMinOutputRange(TSensorScalingType AType)
{
    double low = NaN;
    double high = NaN;
    GetOutputRange(AType, low, high);
    return low;
}

double TSensorScaling::GetMaxOutputRange(TSensorScalingType AType)
{
    double low = NaN;
    double high = NaN;
    GetOutputRange(AType, low, high);
    return high;
}

QString TSensorScaling::GetInputUnit(TSensorScalingType AType)
{
    if (IsTemperatureInputType(AType))
        return QStringLiteral("\u00B0C");
    // The RTD tables hold resistances.
    if (AType >= sstPT100 && AType <= sstPT2000)
        return QStringLiteral("\u03A9");
    return QStringLiteral("mV");
}

QString TSensorScaling::GetOuputUnit(TSensorScalingType AType)
{
    return IsTemperatureInputType(AType) ? QStringLiteral("mV") : QStringLiteral("\u00B0C");
}

QString TSensorScaling::GetScalingTypeToName(TSensorScalingType AType)
{
    const TScalingTypeInfo* info = FindInfo(AType);
    return info ? QString::fromUtf16(info->Name) : QString();
}

TSensorScalingType TSensorScaling::GetNameToScalingType(const QString& AName)
{
    for (const TScalingTypeInfo& info : TypeInfos)
        if ((info.Kind == skTable || info.Kind == skPolynomial || info.Kind == skInversePolynomial) &&
            AName == QString::fromUtf16(info.Name))
            return info.Type;
    return sstNone;
}

int TSensorScaling::GetPTFactor(TSensorScalingType AType)
{
    switch (AType) {
    case sstPT200:
        return 2;
    case sstPT500:
        return 5;
    case sstPT1000:
        return 10;
    case sstPT2000:
        return 20;
    default:
        return 1;
    }
}

double TSensorScaling::CalculateTypeKTCVoltage(double ATemperature)
{
    return InRange(ATemperature, -270, 1372) ? ThermocoupleEmf(tclK, ATemperature) : NaN;
}

double TSensorScaling::CalculateTypeTTCVoltage(double ATemperature)
{
    return InRange(ATemperature, -200, 400) ? ThermocoupleEmf(tclT, ATemperature) : NaN;
}

double TSensorScaling::CalculateTypeJTCVoltage(double ATemperature)
{
    return InRange(ATemperature, -210, 1200) ? ThermocoupleEmf(tclJ, ATemperature) : NaN;
}

double TSensorScaling::CalculateTypeKTCTemperature(double AVoltage)
{
    return ThermocoupleTemperatureK(AVoltage);
}

double TSensorScaling::CalculateTypeTTCTemperature(double AVoltage)
{
    return ThermocoupleTemperatureT(AVoltage);
}

double TSensorScaling::CalculateTypeJTCTemperature(double AVoltage)
{
    return ThermocoupleTemperatureJ(AVoltage);
}

double TSensorScaling::GetSeebeckCoefficient(const TSensorScaling& AScaling, double AVoltage, double AOffsetError)
{
    double low = NaN;
    double high = NaN;
    try {
        if (IsTemperatureInputType(AScaling.ScalingType())) {
            low = InverseOf(AScaling.ScalingType(), AVoltage - AOffsetError);
            high = InverseOf(AScaling.ScalingType(), AVoltage + AOffsetError);
        } else {
            low = AScaling.GetScaledValue(AVoltage - AOffsetError);
            high = AScaling.GetScaledValue(AVoltage + AOffsetError);
        }
    } catch (const std::exception&) {
        return NaN;
    }
    if (NumSameValue(high, low))
        return NaN;
    return 2.0 * AOffsetError / (high - low);
}

double TSensorScaling::GetSeebeckCoefficient(double AVoltage, double AOffsetError) const
{
    return GetSeebeckCoefficient(*this, AVoltage, AOffsetError);
}

double TSensorScaling::GetTCOffsetError(double AOffsetError, double ASeebeckCoefficient)
{
    return AOffsetError / ASeebeckCoefficient;
}

double TSensorScaling::GetGainError(double AVoltage, double AGainError, double ASeebeckCoefficient)
{
    return std::fabs(AVoltage * (AGainError / 100.0) / ASeebeckCoefficient);
}

double TSensorScaling::GetTotalRelError(double AOffsetError, double AGainError)
{
    return AOffsetError + 0.5 + AGainError;
}

} // namespace velmora::instruments
