// Coefficients of the thermocouple reference functions (ITS-90, NIST Monograph 175 / IEC 60584-1;
// type C after the W-5Re/W-26Re reference function of ASTM E988), the approximate inverse functions
// of types K, T and J, and the Callendar-Van Dusen equation of IEC 60751. Each function is a list
// of sub-ranges; a value on a boundary belongs to the lower sub-range.
#include "instruments/uncertainty/ThermocoupleReference.h"

#include "instruments/InstrumentHelpers.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace velmora::instruments {

namespace {

struct TSubRange {
    double Low;
    double High;
    std::initializer_list<double> Coefficients; // constant term first
};

double Polynomial(std::initializer_list<double> ACoefficients, double AX)
{
    double result = 0.0;
    for (auto it = std::rbegin(ACoefficients); it != std::rend(ACoefficients); ++it)
        result = result * AX + *it;
    return result;
}

// The sub-range that holds AX: the first whose upper end is not exceeded; nullptr outside.
template <std::size_t N>
const TSubRange* FindSubRange(const TSubRange (&ARanges)[N], double AX)
{
    if (!(AX >= ARanges[0].Low) || !(AX <= ARanges[N - 1].High))
        return nullptr;
    for (const TSubRange& range : ARanges)
        if (AX <= range.High)
            return &range;
    return nullptr;
}

template <std::size_t N>
double Evaluate(const TSubRange (&ARanges)[N], double AX)
{
    const TSubRange* range = FindSubRange(ARanges, AX);
    return range ? Polynomial(range->Coefficients, AX) : NaN;
}

// --- temperature (°C) to EMF (mV)

const TSubRange TypeK[] = {
    {-270.0, 0.0,
     {0.000000000000E+00, 0.394501280250E-01, 0.236223735980E-04, -0.328589067840E-06, -0.499048287770E-08,
      -0.675090591730E-10, -0.574103274280E-12, -0.310888728940E-14, -0.104516093650E-16,
      -0.198892668780E-19, -0.163226974860E-22}},
    {0.0, 1372.0,
     {-0.176004136860E-01, 0.389212049750E-01, 0.185587700320E-04, -0.994575928740E-07, 0.318409457190E-09,
      -0.560728448890E-12, 0.560750590590E-15, -0.320207200030E-18, 0.971511471520E-22,
      -0.121047212750E-25}},
};
// The exponential term of type K above 0 °C: a0 exp(a1 (t - a2)^2).
constexpr double TypeKA0 = 0.118597600000E+00;
constexpr double TypeKA1 = -0.118343200000E-03;
constexpr double TypeKA2 = 0.126968600000E+03;

const TSubRange TypeJ[] = {
    {-210.0, 760.0,
     {0.000000000000E+00, 0.503811878150E-01, 0.304758369300E-04, -0.856810657200E-07, 0.132281952950E-09,
      -0.170529583370E-12, 0.209480906970E-15, -0.125383953360E-18, 0.156317256970E-22}},
    {760.0, 1200.0,
     {0.296456256810E+03, -0.149761277860E+01, 0.317871039240E-02, -0.318476867010E-05, 0.157208190040E-08,
      -0.306913690560E-12}},
};

const TSubRange TypeT[] = {
    {-270.0, 0.0,
     {0.000000000000E+00, 0.387481063640E-01, 0.441944343470E-04, 0.118443231050E-06, 0.200329735540E-07,
      0.901380195590E-09, 0.226511565930E-10, 0.360711542050E-12, 0.384939398830E-14, 0.282135219250E-16,
      0.142515947790E-18, 0.487686622860E-21, 0.107955392700E-23, 0.139450270620E-26,
      0.797951539270E-30}},
    {0.0, 400.0,
     {0.000000000000E+00, 0.387481063640E-01, 0.332922278800E-04, 0.206182434040E-06, -0.218822568460E-08,
      0.109968809280E-10, -0.308157587720E-13, 0.454791352900E-16, -0.275129016730E-19}},
};

const TSubRange TypeE[] = {
    {-270.0, 0.0,
     {0.000000000000E+00, 0.586655087080E-01, 0.454109771240E-04, -0.779980486860E-06, -0.258001608430E-07,
      -0.594525830570E-09, -0.932140586670E-11, -0.102876055340E-12, -0.803701236210E-15,
      -0.439794973910E-17, -0.164147763550E-19, -0.396736195160E-22, -0.558273287210E-25,
      -0.346578420130E-28}},
    {0.0, 1000.0,
     {0.000000000000E+00, 0.586655087100E-01, 0.450322755820E-04, 0.289084072120E-07, -0.330568966520E-09,
      0.650244032700E-12, -0.191974955040E-15, -0.125366004970E-17, 0.214892175690E-20,
      -0.143880417820E-23, 0.359608994810E-27}},
};

const TSubRange TypeR[] = {
    {-50.0, 1064.18,
     {0.000000000000E+00, 0.528961729765E-02, 0.139166589782E-04, -0.238855693017E-07, 0.356916001063E-10,
      -0.462347666298E-13, 0.500777441034E-16, -0.373105886191E-19, 0.157716482367E-22,
      -0.281038625251E-26}},
    {1064.18, 1664.5,
     {0.295157925316E+01, -0.252061251332E-02, 0.159564501865E-04, -0.764085947576E-08, 0.205305291024E-11,
      -0.293359668173E-15}},
    {1664.5, 1768.1,
     {0.152232118209E+03, -0.268819888545E+00, 0.171280280471E-03, -0.345895706453E-07,
      -0.934633971046E-14}},
};

const TSubRange TypeS[] = {
    {-50.0, 1064.18,
     {0.000000000000E+00, 0.540313308631E-02, 0.125934289740E-04, -0.232477968689E-07, 0.322028823036E-10,
      -0.331465196389E-13, 0.255744251786E-16, -0.125068871393E-19, 0.271443176145E-23}},
    {1064.18, 1664.5,
     {0.132900444085E+01, 0.334509311344E-02, 0.654805192818E-05, -0.164856259209E-08,
      0.129989605174E-13}},
    {1664.5, 1768.1,
     {0.146628232636E+03, -0.258430516752E+00, 0.163693574641E-03, -0.330439046987E-07,
      -0.943223690612E-14}},
};

const TSubRange TypeN[] = {
    {-270.0, 0.0,
     {0.000000000000E+00, 0.261591059620E-01, 0.109574842280E-04, -0.938411115540E-07, -0.464120397590E-10,
      -0.263033577160E-11, -0.226534380030E-13, -0.760893007910E-16, -0.934196678350E-19}},
    {0.0, 1300.0,
     {0.000000000000E+00, 0.259293946010E-01, 0.157101418800E-04, 0.438256272370E-07, -0.252611697940E-09,
      0.643118193390E-12, -0.100634715190E-14, 0.997453389920E-18, -0.608632456070E-21,
      0.208492293390E-24, -0.306821961510E-28}},
};

const TSubRange TypeB[] = {
    {0.0, 630.615,
     {0.000000000000E+00, -0.246508183460E-03, 0.590404211710E-05, -0.132579316360E-08, 0.156682919010E-11,
      -0.169445292400E-14, 0.629903470940E-18}},
    {630.615, 1820.0,
     {-0.389381686210E+01, 0.285717474700E-01, -0.848851047850E-04, 0.157852801640E-06,
      -0.168353448640E-09, 0.111097940130E-12, -0.445154310330E-16, 0.989756408210E-20,
      -0.937913302890E-24}},
};

// Tungsten-rhenium 5 %/26 %.
const TSubRange TypeC[] = {
    {0.0, 630.615,
     {0.0, 1.3406032E-02, 1.1924992E-05, -7.9806354E-09, -5.0787515E-12, 1.3164197E-14, -7.9197332E-18}},
    {630.615, 2315.0,
     {4.0528823E-01, 1.1509355E-02, 1.5696453E-05, -1.3704412E-08, 5.2290873E-12, -9.2082758E-16,
      4.5245112E-20}},
};

// --- EMF (mV) to temperature (°C)

const TSubRange InverseK[] = {
    {-5.8914036, 0.0,
     {0.0000000E+00, 2.5173462E+01, -1.1662878E+00, -1.0833638E+00, -8.9773540E-01, -3.7342377E-01,
      -8.6632643E-02, -1.0450598E-02, -5.1920577E-04}},
    {0.0, 20.6442864,
     {0.000000E+00, 2.508355E+01, 7.860106E-02, -2.503131E-01, 8.315270E-02, -1.228034E-02, 9.804036E-04,
      -4.413030E-05, 1.057734E-06, -1.052755E-08}},
    {20.6442864, 54.8864,
     {-1.318058E+02, 4.830222E+01, -1.646031E+00, 5.464731E-02, -9.650715E-04, 8.802193E-06,
      -3.110810E-08}},
};

const TSubRange InverseT[] = {
    {-5.603, 0.0,
     {0.0000000E+00, 2.5949192E+01, -2.1316967E-01, 7.9018692E-01, 4.2527777E-01, 1.3304473E-01,
      2.0241446E-02, 1.2668171E-03}},
    {0.0, 20.872,
     {0.000000E+00, 2.592800E+01, -7.602961E-01, 4.637791E-02, -2.165394E-03, 6.048144E-05,
      -7.293422E-07}},
};

const TSubRange InverseJ[] = {
    {-8.09538, 0.0,
     {0.0000000E+00, 1.9528268E+01, -1.2286185E+00, -1.0752178E+00, -5.9086933E-01, -1.7256713E-01,
      -2.8131513E-02, -2.3963370E-03, -8.3823321E-05}},
    {0.0, 42.919,
     {0.000000E+00, 1.978425E+01, -2.001204E-01, 1.036969E-02, -2.549687E-04, 3.585153E-06,
      -5.344285E-08, 5.099890E-10}},
    {42.919, 69.55318,
     {-3.11358187E+03, 3.00543684E+02, -9.94773230E+00, 1.70276630E-01, -1.43033468E-03,
      4.73886084E-06}},
};

// --- IEC 60751
constexpr double Pt100R0 = 100.0;
constexpr double CvdA = 3.9083e-3;
constexpr double CvdB = -5.775e-7;
constexpr double CvdC = -4.183e-12;

// Rounded to 1 / AScale; the division by the exact scale gives the double nearest the printed value.
double RoundTo(double AValue, double AScale)
{
    return std::round(AValue * AScale) / AScale;
}

} // namespace

double ThermocoupleEmf(TThermocoupleLetter AType, double ATemperature)
{
    switch (AType) {
    case tclK: {
        const double emf = Evaluate(TypeK, ATemperature);
        if (ATemperature > 0.0)
            return emf + TypeKA0 * std::exp(TypeKA1 * (ATemperature - TypeKA2) * (ATemperature - TypeKA2));
        return emf;
    }
    case tclJ:
        return Evaluate(TypeJ, ATemperature);
    case tclT:
        return Evaluate(TypeT, ATemperature);
    case tclE:
        return Evaluate(TypeE, ATemperature);
    case tclR:
        return Evaluate(TypeR, ATemperature);
    case tclS:
        return Evaluate(TypeS, ATemperature);
    case tclN:
        return Evaluate(TypeN, ATemperature);
    case tclB:
        return Evaluate(TypeB, ATemperature);
    case tclC:
        return Evaluate(TypeC, ATemperature);
    }
    return NaN;
}

double ThermocoupleTemperatureK(double AEmf)
{
    return Evaluate(InverseK, AEmf);
}

double ThermocoupleTemperatureT(double AEmf)
{
    return Evaluate(InverseT, AEmf);
}

double ThermocoupleTemperatureJ(double AEmf)
{
    return Evaluate(InverseJ, AEmf);
}

double Pt100Resistance(double ATemperature)
{
    if (!(ATemperature >= -200.0) || !(ATemperature <= 850.0))
        return NaN;
    const double t = ATemperature;
    double ratio = 1.0 + CvdA * t + CvdB * t * t;
    if (t < 0.0)
        ratio += CvdC * (t - 100.0) * t * t * t;
    return Pt100R0 * ratio;
}

std::vector<double> MakeThermocoupleTable(TThermocoupleLetter AType, double ALow, double AHigh, double AStep)
{
    std::vector<double> table;
    const int count = static_cast<int>(std::lround((AHigh - ALow) / AStep)) + 1;
    table.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        table.push_back(RoundTo(ThermocoupleEmf(AType, ALow + i * AStep), 1000.0));
    return table;
}

std::vector<double> MakePt100Table(double ALow, double AHigh, double AStep)
{
    std::vector<double> table;
    const int count = static_cast<int>(std::lround((AHigh - ALow) / AStep)) + 1;
    table.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        table.push_back(RoundTo(Pt100Resistance(ALow + i * AStep), 100.0));
    return table;
}

} // namespace velmora::instruments
