// The station's module reader over the EEPROM image decoder.
#include "amplifiers/AmplStationMemory.h"

#include "amplifiers/ChargeAdapterTemplate.h"
#include "amplifiers/KVAmplEEPROMImage.h"
#include "platform/station/usb/SimulatedStationOutputs.h"
#include "core/runtime/SysUtils.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "teds/AmplProps.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsConstUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>

namespace velmora::amplifiers {

namespace {

// The module types with a range table of their own (the EEPROM's group R; types 1 and 5 only from
// record version 2 on).
bool AmplStationHasRangeTable(std::uint8_t AType, int AVersion)
{
    const bool r = AType == 1 || AType == 2 || AType == 4 || AType == 5 || AType == 42 || (AType >= 8 && AType <= 23);
    return r && !((AType == 1 || AType == 5) && AVersion <= 1);
}

// The high-speed and high-density types measure on one path (their test modules have no second
// path); every other type with a range table on two.
bool AmplStationSinglePath(std::uint8_t AType)
{
    for (const int type : {9, 10, 11, 13, 14, 15, 17, 19, 20})
        if (type == AType)
            return true;
    return false;
}

platform::station::TStationCoefficients AmplStationCoefficients(float AFactor, float AOffsetMilliVolts)
{
    platform::station::TStationCoefficients coefficients;
    coefficients.Gain = AFactor;
    coefficients.Offset = double(AOffsetMilliVolts) / 1000 * double(AFactor);
    return coefficients;
}

// The slow pair of entry AEntry, with its fast pair serving above AFastAboveRate (S/s).
platform::station::TStationCoefficients AmplStationSlowAndFast(const devices::TKVAmplStatusStruc& AValues,
                                                               std::size_t AEntry, double AFastAboveRate)
{
    platform::station::TStationCoefficients coefficients =
        AmplStationCoefficients(AValues.SlowFactor[AEntry], AValues.SlowOffset[AEntry]);
    const platform::station::TStationCoefficients fast =
        AmplStationCoefficients(AValues.FastFactor[AEntry], AValues.FastOffset[AEntry]);
    coefficients.FastAboveRate = AFastAboveRate;
    coefficients.FastGain = fast.Gain;
    coefficients.FastOffset = fast.Offset;
    return coefficients;
}

// The excitation voltage's pair of element AElement (the high-density bridge module keeps one
// per channel), driven at (set + offset) x factor whatever the excitation type, into AExcitation;
// a pair still at the record's defaults adds none.
void AmplStationExcitationVoltage(const devices::TKVAmplStatusStruc& AValues, std::size_t AElement,
                                  std::map<QString, platform::station::TStationCoefficients>& AExcitation)
{
    const float factor = AValues.ExcVFactor[AElement];
    const float offset = AValues.ExcVOffset[AElement];
    if (factor == 1.0F && offset == 0.0F)
        return;
    platform::station::TStationCoefficients coefficients;
    coefficients.Gain = double(factor);
    coefficients.Offset = double(offset) * coefficients.Gain;
    for (const QString& type : {QString(), QStringLiteral("DC")})
        AExcitation[type] = coefficients;
}

// The strain-gauge module drives its excitation voltage (whatever the excitation type) at (set +
// offset) x factor of its pair and its excitation current at the same of its range's pair, range
// 0's factor kept per 10 mA (the adjustment divides that range's points by 10). A pair still at
// the record's defaults (factor 1, offset 0) was never adjusted: the output is driven as set.
void AmplStationStrainGaugeExcitation(const devices::TKVAmplStatusStruc& AValues,
                                      platform::station::TStationModuleCorrections& AResult)
{
    const auto put = [&AResult](const QString& AType, float AFactor, float AOffset, double AScale) {
        if (AFactor == 1.0F && AOffset == 0.0F)
            return;
        platform::station::TStationCoefficients coefficients;
        coefficients.Gain = double(AFactor) * AScale;
        coefficients.Offset = double(AOffset) * coefficients.Gain;
        AResult.Excitation[AType] = coefficients;
    };
    AmplStationExcitationVoltage(AValues, 0, AResult.Excitation);
    const QString current = QLatin1String(platform::station::StationExcitationCurrentType);
    put(current + QLatin1Char('0'), AValues.ExcmAFactor[0][0], AValues.ExcmAOffset[0][0], 10);
    put(current + QLatin1Char('1'), AValues.ExcmAFactor[0][1], AValues.ExcmAOffset[0][1], 1);
}

// The universal module drives its excitation outputs as the strain-gauge module does, and its IEPE
// source at (set + offset) x factor of the IEPE pair (the offset in mA), which an adjustment finds
// from its two IEPE-current points.
void AmplStationUniversalExcitation(const devices::TKVAmplStatusStruc& AValues,
                                    platform::station::TStationModuleCorrections& AResult)
{
    AmplStationStrainGaugeExcitation(AValues, AResult);
    const float factor = AValues.ExcIEPEmAFactor[0][0];
    const float offset = AValues.ExcIEPEmAOffset[0][0];
    if (factor == 1.0F && offset == 0.0F)
        return;
    platform::station::TStationCoefficients coefficients;
    coefficients.Gain = double(factor);
    coefficients.Offset = double(offset) * coefficients.Gain;
    AResult.Excitation[QLatin1String(platform::station::StationIEPECurrentType)] = coefficients;
}

} // namespace

platform::station::TStationModuleCorrections ReadStationModuleMemory(std::uint8_t AModuleType,
                                                                     const std::array<std::uint8_t, 256>& AEeprom)
{
    const devices::TKVAmplStatusStruc values = AmplEepromImageCalValues(AModuleType, AEeprom);
    platform::station::TStationModuleCorrections result;
    const auto put = [&](std::int32_t ARange, bool ASecondPath, std::size_t ARow, std::size_t AColumn) {
        result.Coefficients[{ARange, ASecondPath}] =
            AmplStationCoefficients(values.RFactor[ARow][AColumn], values.ROffset[ARow][AColumn]);
    };
    // The voltage and high-voltage modules keep a pair per range (entry 1 for range 0, entry 0 for
    // range 1), the slow sample rates' and those above 4999 S/s apart.
    if (AModuleType == 3 || AModuleType == 6) {
        for (std::int32_t range = 0; range < 2; ++range) {
            result.Coefficients[{range, false}] = AmplStationSlowAndFast(values, range == 0 ? 1 : 0, 4999);
        }
        return result;
    }
    // The eight-output module keeps a slow and a fast pair per output (offsets in volts); its
    // converter puts out through the fast pair in its fast mode.
    if (AModuleType == 7) {
        for (std::size_t output = 0; output < values.ExDACSlowFactor.size(); ++output) {
            platform::station::TStationCoefficients pair;
            pair.Gain = values.ExDACSlowFactor[output];
            pair.Offset = values.ExDACSlowOffset[output];
            pair.FastAboveRate = platform::station::StationOutputFastAboveRate;
            pair.FastGain = values.ExDACFastFactor[output];
            pair.FastOffset = values.ExDACFastOffset[output];
            result.Outputs.push_back(pair);
        }
        return result;
    }
    // The single-output module keeps its pairs in the first DAC entry (the offsets in volts).
    if (AModuleType == 40) {
        platform::station::TStationCoefficients pair;
        pair.Gain = values.DACSlowFactor[0];
        pair.Offset = values.DACSlowOffset[0];
        pair.FastAboveRate = platform::station::StationOutputFastAboveRate;
        pair.FastGain = values.DACFastFactor[0];
        pair.FastOffset = values.DACFastOffset[0];
        result.Outputs.push_back(pair);
        return result;
    }
    // The microphone module keeps a slow (up to 1000 S/s) and a fast pair per path (column 1 the
    // main path, 0 the second), whatever the range, and drives its polarization voltage through
    // its excitation factor.
    if (AModuleType == 38) {
        result.TwoPaths = true;
        for (const bool second : {false, true}) {
            const platform::station::TStationCoefficients coefficients =
                AmplStationSlowAndFast(values, second ? 0 : 1, 1000);
            for (std::int32_t range = 0; range < 2; ++range)
                result.Coefficients[{range, second}] = coefficients;
        }
        if (values.ExcVFactor[0] != 1.0F) {
            platform::station::TStationCoefficients polarization;
            polarization.Gain = values.ExcVFactor[0];
            for (const QString& type : {QString(), QStringLiteral("DC")})
                result.Excitation[type] = polarization;
        }
        return result;
    }
    if (!AmplStationHasRangeTable(AModuleType, values.Version)) {
        for (std::int32_t range = 0; range < 12; ++range)
            result.Coefficients[{range, false}] = AmplStationCoefficients(values.SlowFactor[0], values.SlowOffset[0]);
        return result;
    }
    // The IEPE modules keep their pairs by sample-rate class (rows: 100 S/s, 2000 S/s, the other
    // rates) and converter core (column 1 the 10 V range's, column 0 the 0.5 V core that range 1
    // and the second path measure with); the station's input reads one gain whatever the rate,
    // the 2000 S/s class's.
    if (AModuleType == 1 || AModuleType == 5) {
        result.TwoPaths = true;
        put(0, false, 1, 1);
        put(1, false, 1, 0);
        put(0, true, 1, 0);
        put(1, true, 1, 0);
        return result;
    }
    // The high-density voltage, IEPE and bridge modules keep both of their channels in one record:
    // range r of channel c in row r, column c; the bridge module's excitation voltage of channel c
    // in element c of its pair.
    if (AModuleType == 9 || AModuleType == 13 || AModuleType == 20) {
        for (std::size_t range = 0; range < 4; ++range) {
            put(std::int32_t(range), false, range, 0);
            result.SecondChannel[std::int32_t(range)] =
                AmplStationCoefficients(values.RFactor[range][1], values.ROffset[range][1]);
        }
        if (AModuleType == 9) {
            AmplStationExcitationVoltage(values, 0, result.Excitation);
            AmplStationExcitationVoltage(values, 1, result.SecondChannelExcitation);
        }
        return result;
    }
    // The charge module keeps the pair of its 10 V core in entry 1 (RFactor[0][1]) and of its
    // 0.5 V core, which range 1 and the second path measure with, in entry 0; each charge range
    // reads through its charge factor (entries 6 and 9: column 0 of rows 2 and 3) on top of the
    // 10 V core's factor and that core's rate ratio (RSRDif[1]), without an offset.
    if (AModuleType == 12) {
        result.TwoPaths = true;
        put(0, false, 0, 1);
        put(1, false, 0, 0);
        put(0, true, 0, 0);
        put(1, true, 0, 0);
        const double core = double(values.RFactor[0][1]) * double(values.RSRDif[1]);
        for (std::int32_t range = 0; range < 2; ++range) {
            platform::station::TStationCoefficients charge;
            charge.Gain = double(values.RFactor[std::size_t(2 + range)][0]) * core;
            for (const bool second : {false, true})
                result.Coefficients[{platform::station::StationChargeRangePath + range, second}] = charge;
        }
        return result;
    }
    if (AmplStationSinglePath(AModuleType)) {
        for (std::int32_t range = 0; range < 12; ++range)
            put(range, false, std::size_t(range % 4), std::size_t(range / 4));
        // The high-speed bridge module drives its excitation as the strain-gauge module does.
        if (AModuleType == 14)
            AmplStationStrainGaugeExcitation(values, result);
        // The high-speed charge module keeps the factors of its charge ranges in the two entries
        // after its seven voltage ranges: index 7 (RFactor[3][1]) for its 100000 pC range, index
        // 8 (RFactor[0][2]) for every other one. A charge range reads through its factor times
        // that of range 0 (RFactor[0][0]), without an offset.
        if (AModuleType == 19) {
            const double core = double(values.RFactor[0][0]);
            for (std::int32_t range = 0; range < 7; ++range) {
                const std::size_t index = range == 0 ? 7 : 8;
                platform::station::TStationCoefficients charge;
                charge.Gain = double(values.RFactor[index % 4][index / 4]) * core;
                result.Coefficients[{platform::station::StationChargeRangePath + range, false}] = charge;
            }
        }
        return result;
    }
    if (AModuleType == 4)
        AmplStationStrainGaugeExcitation(values, result);
    // The multi-function bridge module (each of its kinds) drives its excitation voltage through
    // the pair of element 0; it has no current source to adjust.
    if (AModuleType == 2 || AModuleType == 8 || AModuleType == 21)
        AmplStationExcitationVoltage(values, 0, result.Excitation);
    if (AModuleType == 42)
        AmplStationUniversalExcitation(values, result);
    result.TwoPaths = true;
    for (const bool second : {false, true}) {
        const std::size_t column = second ? 0 : 1;
        for (std::int32_t range = 0; range < 4; ++range)
            put(range, second, std::size_t(range), column);
        put(4, second, column, 2);
        put(5, second, column + 2, 2);
    }
    // The two-path low-voltage module's converter runs a fast mode above 4999 S/s, where each path
    // reads through its pairs times that path's rate ratio (RSRDif: column 0 the second path, 1 the
    // main path); a ratio that is no positive number leaves the slow pairs serving every rate.
    if (AModuleType == 18)
        for (auto& [place, coefficients] : result.Coefficients) {
            const double ratio = double(values.RSRDif[place.second ? 0 : 1]);
            if (!std::isfinite(ratio) || ratio <= 0)
                continue;
            coefficients.FastAboveRate = 4999;
            coefficients.FastGain = coefficients.Gain * ratio;
            coefficients.FastOffset = coefficients.Offset * ratio;
        }
    return result;
}

namespace {

constexpr std::int16_t StationAdapterChipFamily = 0x2D; // DS2431

// An adapter as the maker's initialisation leaves it (the program's KVI initialisation of the
// model with the initialisation dialog's hardware version 1-A-1): its nominal range, no
// calibration yet (calibration date 0, period 730 days, no initials).
bool StationAdapterModel(const QString& AModelName, const std::vector<teds::TJWQType>& ATable, teds::TTeds& AModel)
{
    if (!AModel.KVI_JWQCreate(core::UnicodeToAnsi(AModelName), ATable) || AModel.TemplateArray().Count() == 0)
        return false;
    AModel.Header().SetModelNumber(1);
    AModel.Header().SetVersionLetter('A');
    AModel.Header().SetVersionNumber(1);
    teds::TAmplProps& ampl = AModel.AmplProps();
    ampl.SetCalDate(0);
    ampl.SetCalPeriod(730);
    ampl.SetCalInitials(core::AnsiString());
    return true;
}

// The chip's pages as the TEDS write puts them: per page the checksum byte and the page's data;
// empty when the model does not fit the chip.
QByteArray StationAdapterChipImage(teds::TTeds& AModel)
{
    teds::TTeds& model = AModel;
    model.WriteTData(nullptr);
    const teds::TTedsProps chip = teds::GetTedsChipProps(StationAdapterChipFamily);
    const std::int32_t pageDataBits = chip.Page_Bits - 8;
    QByteArray image;
    std::int32_t s = 1;
    for (std::int32_t page = 0; page < chip.Pages && s < model.DataBitPos(); ++page) {
        const core::AnsiString data = model.BinDataToStr(s, pageDataBits);
        image += teds::TTeds::CalcCheckSum(data, false) + data;
        s += pageDataBits;
    }
    return s < model.DataBitPos() ? QByteArray() : image;
}

} // namespace

QByteArray StationAdapterTedsImage(const QString& AModelName, const QString& ASerial,
                                   const std::vector<teds::TJWQType>& ATable)
{
    teds::TTeds model;
    if (!StationAdapterModel(AModelName, ATable, model))
        return {};
    model.TemplateArray().Items(0)->SetSerialNr(ASerial);
    return StationAdapterChipImage(model);
}

QByteArray StationChargeCalibrationAdapterTedsImage(const QString& ASerial, double ACapacitance, std::int32_t ARevision,
                                                    const std::vector<teds::TJWQType>& ATable)
{
    teds::TTeds model;
    const std::vector<teds::TJWQType>& table = ATable;
    const auto row = std::find_if(table.begin(), table.end(), [](const teds::TJWQType& ARow) {
        return ARow.ManID == 106 && ARow.Nr == -1 && ARow.ModelName.contains(core::AnsiString("QRN-PEL-ADAPTER"));
    });
    if (row == table.end() || !model.KVI_JWQCreate(row->ModelName, table) || model.TemplateArray().Count() == 0)
        return {};
    // The hardware version the maker's initialisation gives it: <revision>-A-1.
    model.Header().SetModelNumber(ARevision);
    model.Header().SetVersionLetter('A');
    model.Header().SetVersionNumber(1);
    instruments::TChargeAdapterProps record;
    record.SetSerialNumber(ASerial);
    record.SetCapacitorValue(ACapacitance);
    record.SetCertNumber(QString());
    record.SetCalInitials(QString());
    record.SetCalDate(0);
    record.SetCalPeriod(365);
    TTedsTemplateView view(*model.TemplateArray().GetItem(0));
    record.WriteProps(view);
    return StationAdapterChipImage(model);
}

bool StationAdapterNominalRange(const QString& AModelName, const std::vector<teds::TJWQType>& ATable,
                                double& APhysMin, double& APhysMax, double& AElecMin, double& AElecMax)
{
    teds::TTeds model;
    if (!StationAdapterModel(AModelName, ATable, model))
        return false;
    const teds::TTemplate& first = *model.TemplateArray().GetItem(0);
    APhysMin = first.PhysValMin();
    APhysMax = first.PhysValMax();
    AElecMin = first.ElecValMin();
    AElecMax = first.ElecValMax();
    return true;
}

std::vector<double> StationAdapterRangeRatios(const QString& AModelName, const std::vector<teds::TJWQType>& ATable)
{
    std::vector<double> ratios;
    teds::TTeds model;
    if (!StationAdapterModel(AModelName, ATable, model))
        return ratios;
    const teds::TAmplProps& ampl = model.AmplProps();
    for (std::int32_t range = 0; range < 2; ++range) {
        const double phys = ampl.GetKVIPhyMax(range) - ampl.GetKVIPhyMin(range);
        const double elec = ampl.GetKVIElecMax(range) - ampl.GetKVIElecMin(range);
        if (!std::isfinite(phys) || !std::isfinite(elec) || std::abs(phys) < 1e-12 || std::abs(elec) < 1e-12)
            break;
        ratios.push_back(elec / phys);
    }
    return ratios;
}

double StationAdapterHighPassHz(const QString& AModelName, const std::vector<teds::TJWQType>& ATable)
{
    teds::TTeds model;
    double corner = 0;
    if (!StationAdapterModel(AModelName, ATable, model) ||
        !model.TemplateArray().GetItem(0)->GetRecordNumber(core::AnsiString("%MDEF_HPFilterValue"), corner) ||
        !std::isfinite(corner) || corner <= 0)
        return std::nan("");
    return corner;
}

} // namespace velmora::amplifiers
