// The adapter status helpers: request frames, answer decoding and range tables.
#include "families/adapters/MaroKVIStatusHelperUnit.h"

#include "core/runtime/Clock.h"
#include "core/runtime/SysUtils.h"

#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::families::adapters {

namespace {

// Leading byte of a request: 2 when two answer bytes (a calibration value) come back, else 1.
constexpr char KVIStatusSingleAnswer = 1;
constexpr char KVIStatusValueAnswer = 2;

QByteArray KVICHGFrame(std::uint8_t ACommand)
{
    QByteArray frame;
    frame.append(char(85)).append(char(255)).append("KVICHG").append(char(250)).append(char(ACommand));
    return frame;
}

QByteArray KVITHUHeader()
{
    QByteArray header;
    header.append(char(85)).append(char(255)).append("KVITHU").append(char(175));
    return header;
}

struct TKVITHURangeRow {
    const char* Type;
    double TempMin, TempMax, VoltMin, VoltMax;
};

// Adapter range index = thermocouple type. The J row's maximum (1200) differs from its range text
// ("J: -210..760"); the adapter's own table carries both.
constexpr std::array<TKVITHURangeRow, 9> KVITHURanges = {{
    {"K", -270, 1372, -0.006458, 0.054886},
    {"J", -210, 1200, -0.008095, 0.069553},
    {"T", -270, 400, -0.006258, 0.020872},
    {"R", -50, 1768, -0.000226, 0.021101},
    {"S", -50, 1768, -0.000236, 0.018693},
    {"B", 0, 1820, 0, 0.01382},
    {"N", -270, 1300, -0.004345, 0.047513},
    {"E", -270, 1000, -0.009835, 0.076373},
    {"C", 0, 2320, 0, 0.037107},
}};

const TKVITHURangeRow* KVITHURangeRow(std::int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= std::int32_t(KVITHURanges.size()))
        return nullptr;
    return &KVITHURanges[std::size_t(AIndex)];
}

const QString KVITHUTemperatureCode = QStringLiteral("TEMPERATURE");
const QString KVITHUVoltageCode = QStringLiteral("VOLTAGE");

} // namespace

// ---- TKVIStatusHelper ---------------------------------------------------------------------------

TKVIStatusHelper::~TKVIStatusHelper() = default;

std::int32_t TKVIStatusHelper::Exchange(const platform::daqapp::IAmplifierPtr& AAmpl, const QByteArray& ARequest,
                                        QByteArray& AAnswer)
{
    QVariant out;
    const std::int32_t result = AAmpl->IOControl(KVIAdapterIOControl, QVariant(ARequest), out);
    AAnswer = out.toByteArray();
    return result;
}

std::int32_t TKVIStatusHelper::FindAmplifierRangeIndex(const platform::daqapp::IAmplifierPtr& AAmpl, double AValue)
{
    QVariant count;
    if (AAmpl->IOControl(110, QVariant(), count) != 0)
        return 0;
    const std::int32_t n = count.toInt();
    for (std::int32_t i = 0; i < n; ++i) {
        QVariant value;
        if (AAmpl->IOControl(212, QVariant(i), value) != 0)
            continue;
        if (core::SameValue(value.toDouble(), AValue))
            return i;
    }
    return 0;
}

// ---- TKVIStatusCHGHelper ------------------------------------------------------------------------

TKVIStatusCHGHelper::TKVIStatusCHGHelper() { Clear(); }

void TKVIStatusCHGHelper::Clear()
{
    FResponse = true;
    FValid = false;
    FConfig = 0;
    FRangeIndex = 0;
    FFilterIndex = 0;
}

std::uint8_t TKVIStatusCHGHelper::BuildConfig(std::int32_t ARangeIndex, std::int32_t AFilterIndex,
                                              std::uint8_t APrevious)
{
    return std::uint8_t((RangeIndexToAdapterRangeIndex(ARangeIndex) & 0x03) << 5 | (AFilterIndex & 0x07) << 2 |
                        (APrevious & 0x83));
}

bool TKVIStatusCHGHelper::SendConfigRequest(const platform::daqapp::IAmplifierPtr& AAmpl, std::uint8_t ACommand,
                                            bool AWithConfig)
{
    FConfig = BuildConfig(FRangeIndex, FFilterIndex, FConfig);
    QByteArray request(1, KVIStatusSingleAnswer);
    request.append(KVICHGFrame(ACommand));
    if (AWithConfig)
        request.append(char(FConfig));
    QByteArray answer;
    const std::int32_t result = Exchange(AAmpl, request, answer);
    if (answer.size() != 1) {
        FResponse = false;
    } else {
        const auto byte = std::uint8_t(answer[0]);
        FResponse = (byte & 0x80) == 0;
        if (FResponse && (byte & 0x03) == 0) {
            FConfig = byte;
            FRangeIndex = std::uint8_t(std::min((byte >> 5) & 0x03, 1));
            FFilterIndex = std::uint8_t(std::min((byte >> 2) & 0x07, 5));
        }
    }
    FValid = true;
    return result == 0;
}

bool TKVIStatusCHGHelper::ReadConfig(const platform::daqapp::IAmplifierPtr& AAmpl)
{
    return SendConfigRequest(AAmpl, 139, false);
}

bool TKVIStatusCHGHelper::WriteConfig(const platform::daqapp::IAmplifierPtr& AAmpl)
{
    return SendConfigRequest(AAmpl, 138, true);
}

bool TKVIStatusCHGHelper::ChargeReset(const platform::daqapp::IAmplifierPtr& AAmpl)
{
    const std::uint8_t filter = FFilterIndex;
    FFilterIndex = 5;
    const bool first = WriteConfig(AAmpl);
    const bool firstConfirmed = FResponse;
    core::SleepMs(1000);
    FFilterIndex = filter;
    const bool second = first && WriteConfig(AAmpl);
    // The reset is confirmed only when both writes were: a confirmed second write must not hide
    // a first one the adapter missed.
    FResponse = FResponse && firstConfirmed;
    return second;
}

double TKVIStatusCHGHelper::GetMaxFullRange(std::int32_t AIndex)
{
    switch (AIndex) {
    case 1:
        return 50000;
    case 2:
        return 10000;
    case 3:
        return 1000;
    default:
        return 500000;
    }
}

std::uint8_t TKVIStatusCHGHelper::RangeIndexToAdapterRangeIndex(std::int32_t ARangeIndex)
{
    return ARangeIndex >= 1 && ARangeIndex <= 3 ? 1 : 0;
}

double TKVIStatusCHGHelper::RangeIndexToAmplifierRange(std::int32_t ARangeIndex)
{
    switch (ARangeIndex) {
    case 2:
        return 1;
    case 3:
        return 0.1;
    default:
        return 10;
    }
}

std::int32_t TKVIStatusCHGHelper::RangeIndexToAmplifierRangeIndex(std::int32_t ARangeIndex,
                                                                  const platform::daqapp::IAmplifierPtr& AAmpl)
{
    return FindAmplifierRangeIndex(AAmpl, RangeIndexToAmplifierRange(ARangeIndex));
}

// ---- TKVIStatusTHUHelper ------------------------------------------------------------------------

TKVIStatusTHUHelper::TKVIStatusTHUHelper() { Clear(); }

void TKVIStatusTHUHelper::Clear()
{
    FResponse = true;
    FValid = false;
    FStored = false;
    FInitDone = false;
}

bool TKVIStatusTHUHelper::SetRangeIndex(const platform::daqapp::IAmplifierPtr& AAmpl, std::int32_t ARangeIndex)
{
    QByteArray request(1, KVIStatusSingleAnswer);
    request.append(KVITHUHeader()).append(char(RangeIndexToAdapterRangeIndex(ARangeIndex)));
    QByteArray answer;
    FValid = Exchange(AAmpl, request, answer) == 0;
    FResponse = GetRangeIndex(AAmpl) == ARangeIndex;
    return FResponse;
}

std::int32_t TKVIStatusTHUHelper::GetRangeIndex(const platform::daqapp::IAmplifierPtr& AAmpl)
{
    QByteArray request(1, KVIStatusSingleAnswer);
    request.append(KVITHUHeader()).append(char(0));
    QByteArray answer;
    const std::int32_t code = Exchange(AAmpl, request, answer);
    FValid = code == 0;
    const std::int32_t result = code == 0 && !answer.isEmpty() ? std::int32_t(std::uint8_t(answer[0])) - 1 : -1;
    FResponse = result >= 0 && result < NumberOfRanges(KVITHUTemperatureCode);
    return result;
}

bool TKVIStatusTHUHelper::SetCalibrationValue(const platform::daqapp::IAmplifierPtr& AAmpl, TCalibrationMode ACalMode,
                                              double AValue)
{
    const bool temperature = ACalMode == cmTemperature;
    const double scaled = std::trunc((temperature ? AValue : std::abs(AValue)) * 1000);
    // 16 bits go to the adapter; a value outside them cannot be stored.
    const auto n = std::uint16_t(std::clamp(std::isfinite(scaled) ? scaled : 0.0, 0.0, 65535.0));
    QByteArray request(1, KVIStatusSingleAnswer);
    request.append(KVITHUHeader())
        .append(char(temperature ? 32 : 34))
        .append(char(n >> 8))
        .append(char(n & 0xFF));
    QByteArray answer;
    const bool result = Exchange(AAmpl, request, answer) == 0;
    const double readBack = GetCalibrationValue(AAmpl, ACalMode);
    // The adapter keeps whole thousandths (of a voltage only the magnitude): it holds what was
    // sent when the read-back is those thousandths, whatever the digits beyond them.
    FStored = FValid && core::SameValue(std::abs(readBack), n / 1000.0);
    FValid = FValid && core::SameValue(readBack, AValue);
    return result;
}

double TKVIStatusTHUHelper::GetCalibrationValue(const platform::daqapp::IAmplifierPtr& AAmpl,
                                                TCalibrationMode ACalMode)
{
    QByteArray request(1, KVIStatusValueAnswer);
    request.append(KVITHUHeader()).append(char(ACalMode == cmTemperature ? 33 : 35));
    QByteArray answer;
    if (Exchange(AAmpl, request, answer) != 0) {
        FValid = false;
        return -1;
    }
    // An answer of any other length is not a value: reported as a failed read, not stopped on.
    if (answer.size() != 2) {
        FValid = false;
        return -1;
    }
    double value = (std::uint8_t(answer[0]) * 256 + std::uint8_t(answer[1])) / 1000.0;
    if (ACalMode == cmVoltage && GetRangeIndex(AAmpl) == 9)
        value = -value;
    FValid = true;
    return value;
}

bool TKVIStatusTHUHelper::ResetCalibrationValues(const platform::daqapp::IAmplifierPtr& AAmpl)
{
    QByteArray request(1, KVIStatusSingleAnswer);
    request.append(KVITHUHeader()).append(char(37));
    QByteArray answer;
    FValid = true;
    return Exchange(AAmpl, request, answer) == 0;
}

std::int32_t TKVIStatusTHUHelper::NumberOfRanges(const QString& AMeasurementCode) const
{
    if (AMeasurementCode == KVITHUVoltageCode)
        return 3;
    return FSupportsCTypeRange ? 9 : 8;
}

QString TKVIStatusTHUHelper::RangeToStr(std::int32_t AGainIndex, const QString& AMeasurementCode)
{
    if (AMeasurementCode == KVITHUTemperatureCode) {
        static const char* const texts[] = {"K: -270..1372", "J: -210..760", "T: -270..400",
                                            "R: 0..1768",    "S: -50..1768", "B: 0..1820",
                                            "N: -270..1300", "E: -270..1000", "C: 0..2320"};
        return AGainIndex >= 0 && AGainIndex < 9 ? QString::fromLatin1(texts[AGainIndex]) : QString();
    }
    static const char* const voltages[] = {"-1", "0", "5"};
    return AGainIndex >= 0 && AGainIndex < 3 ? QString::fromLatin1(voltages[AGainIndex]) : QString();
}

QString TKVIStatusTHUHelper::GetInputType(std::int32_t AIndex, const QString& AMeasurementCode)
{
    const TKVITHURangeRow* row = KVITHURangeRow(AIndex);
    if (AMeasurementCode == KVITHUVoltageCode || !row)
        return QString();
    return QStringLiteral("THERM_") + QLatin1String(row->Type);
}

std::int32_t TKVIStatusTHUHelper::InputTypeToAdapterRangeIndex(const QString& AInputType,
                                                               const QString& AMeasurementCode)
{
    if (AMeasurementCode == KVITHUVoltageCode)
        return 0;
    for (std::int32_t i = 0; i < std::int32_t(KVITHURanges.size()); ++i)
        if (GetInputType(i, AMeasurementCode) == AInputType)
            return i;
    return 0;
}

std::int32_t TKVIStatusTHUHelper::ScalingTypeToAdapterRangeIndex(std::int32_t AScalingType)
{
    switch (AScalingType) {
    case 1:
        return 1; // J
    case 2:
        return 2; // T
    case 3:
        return 7; // E
    case 4:
        return 3; // R
    case 5:
        return 4; // S
    case 6:
        return 6; // N
    case 7:
        return 5; // B
    case 9:
        return 8; // C
    default:
        return 0; // K and every other
    }
}

std::uint8_t TKVIStatusTHUHelper::RangeIndexToAdapterRangeIndex(std::int32_t ARangeIndex)
{
    return ARangeIndex >= 0 && ARangeIndex <= 11 ? std::uint8_t(ARangeIndex + 1) : 0;
}

std::int32_t TKVIStatusTHUHelper::RangeIndexToAmplifierRangeIndex(std::int32_t ARangeIndex,
                                                                  const platform::daqapp::IAmplifierPtr& AAmpl)
{
    return FindAmplifierRangeIndex(AAmpl, RangeIndexToAmplifierRange(ARangeIndex));
}

double TKVIStatusTHUHelper::GetMaxFullRange(std::int32_t AIndex, const QString& AMeasurementCode)
{
    if (AMeasurementCode != KVITHUTemperatureCode)
        return 0.01;
    const TKVITHURangeRow* row = KVITHURangeRow(AIndex);
    return row ? row->TempMax : 0;
}

double TKVIStatusTHUHelper::GetMinFullRange(std::int32_t AIndex, const QString& AMeasurementCode)
{
    if (AMeasurementCode != KVITHUTemperatureCode)
        return -0.01;
    const TKVITHURangeRow* row = KVITHURangeRow(AIndex);
    return row ? row->TempMin : 0;
}

double TKVIStatusTHUHelper::GetPhyMax(std::int32_t ARangeIndex)
{
    return GetMaxFullRange(ARangeIndex, KVITHUTemperatureCode);
}

double TKVIStatusTHUHelper::GetPhyMin(std::int32_t ARangeIndex)
{
    return GetMinFullRange(ARangeIndex, KVITHUTemperatureCode);
}

double TKVIStatusTHUHelper::GetElecMax(std::int32_t ARangeIndex)
{
    const TKVITHURangeRow* row = KVITHURangeRow(ARangeIndex);
    return row ? row->VoltMax : 0;
}

double TKVIStatusTHUHelper::GetElecMin(std::int32_t ARangeIndex)
{
    const TKVITHURangeRow* row = KVITHURangeRow(ARangeIndex);
    return row ? row->VoltMin : 0;
}

amplifiers::TWireSchematic TKVIStatusTHUHelper::GetWireSchematic(std::int32_t ARangeIndex)
{
    static const amplifiers::TSchematicType types[] = {amplifiers::stTH_K, amplifiers::stTH_J, amplifiers::stTH_T,
                                                       amplifiers::stTH_R, amplifiers::stTH_S, amplifiers::stTH_B,
                                                       amplifiers::stTH_N, amplifiers::stTH_E, amplifiers::stTH_C};
    const bool known = ARangeIndex >= 0 && ARangeIndex < 9;
    return amplifiers::TWireSchematic::WithSchematicType(known ? types[ARangeIndex] : amplifiers::stTH_T);
}

} // namespace velmora::families::adapters
