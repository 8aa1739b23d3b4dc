#include "network/records/CalibrationRecordClasses.h"

#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "network/records/PelmirXCalibrationStructUnit.h"
#include "platform/station/network/StationNetworkCharge.h"
#include "platform/station/usb/SimulatedStationModules.h"

#include <QBuffer>

#include <cmath>
#include <type_traits>

namespace velmora::network {

namespace {

struct TCalibrationRecordClassRow {
    int ModuleType;
    std::unique_ptr<TRTDeviceCalibration> (*Create)();
};

template <typename T>
std::unique_ptr<TRTDeviceCalibration> CreateCalibrationRecordOf()
{
    return std::make_unique<T>();
}

// The HV record also serves the powered HV module, the DCCT record the current transducers.
constexpr TCalibrationRecordClassRow CalibrationRecordClassRows[] = {
    {35, CreateCalibrationRecordOf<TOrbenVovLVTestModuleCalibration>},
    {36, CreateCalibrationRecordOf<TOrbenVovHVTestModuleCalibration>},
    {37, CreateCalibrationRecordOf<TOrbenVovDCCTTestModuleCalibration>},
    {39, CreateCalibrationRecordOf<TOrbenVovACCTestModuleCalibration>},
    {41, CreateCalibrationRecordOf<TOrbenVovUNITestModuleCalibration>},
    {43, CreateCalibrationRecordOf<TOrbenVovCHGTestModuleCalibration>},
    {203, CreateCalibrationRecordOf<TPelmirXLV16TestModuleCalibration>},
    {204, CreateCalibrationRecordOf<TPelmirXACC8TestModuleCalibration>},
    {205, CreateCalibrationRecordOf<TPelmirXLVE8TestModuleCalibration>},
    {206, CreateCalibrationRecordOf<TPelmirXSTGS8TestModuleCalibration>},
    {207, CreateCalibrationRecordOf<TTavrenXACC6TestModuleCalibration>},
    {208, CreateCalibrationRecordOf<TPelmirXUNI8TestModuleCalibration>},
    {209, CreateCalibrationRecordOf<TPelmirXCANFD4TestModuleCalibration>},
    {211, CreateCalibrationRecordOf<TPelmirXUNI4TestModuleCalibration>},
};

} // namespace

std::unique_ptr<TRTDeviceCalibration> CreateCalibrationRecord(int AModuleType)
{
    for (const TCalibrationRecordClassRow& row : CalibrationRecordClassRows)
        if (row.ModuleType == AModuleType)
            return row.Create();
    return nullptr;
}

namespace {

// The analog-input pairs a record holds: past its table the record answers the neutral pair.
constexpr int StationRecordPairs = 16;

template <class TRecord>
void StationRecordPairsOf(const TRecord& ARecord, platform::station::TStationModuleCorrections& ACorrections)
{
    for (int range = 0; range < StationRecordPairs; ++range) {
        const TSingleGainOffset pair = ARecord.GetAnalogIn(range);
        const double gain = pair.Gain;
        const double offset = gain * double(pair.Offset) / 1000;
        if (!std::isfinite(gain) || !std::isfinite(offset))
            continue;
        ACorrections.Coefficients[{range, false}] = platform::station::TStationCoefficients{gain, offset};
    }
}

// The LV record's excitation pairs: the output is driven with (set + offset) x gain (V).
void StationExcitationPairsOf(const TOrbenVovLVTestModuleCalibration& ARecord,
                              platform::station::TStationModuleCorrections& ACorrections)
{
    const struct {
        const char* Type;
        double Gain;
        double Offset;
    } pairs[] = {{"UNIPOLAR", ARecord.ExcUniGain(), ARecord.ExcUniOffset()},
                 {"BIPOLAR", ARecord.ExcBiGain(), ARecord.ExcBiOffset()}};
    for (const auto& pair : pairs) {
        const double offset = pair.Gain * pair.Offset;
        if (std::isfinite(pair.Gain) && std::isfinite(offset))
            ACorrections.Excitation[QString::fromLatin1(pair.Type)] = platform::station::TStationCoefficients{pair.Gain, offset};
    }
}

// The universal module's record: an analog-input pair per range for each converter clock (the
// 15 MHz family or the 10 MHz one) with the low-pass filter in or out of the path, read as the
// other OrbenVOV records' pairs are; its excitation voltage pairs per type and its excitation
// current pairs per current range, driven at (set + offset) x gain (V, mA).
void StationUniversalPairsOf(const TOrbenVovUNITestModuleCalibration& ARecord,
                             platform::station::TStationModuleCorrections& ACorrections)
{
    constexpr int Ranges = 11;
    for (int range = 0; range < Ranges; ++range) {
        platform::station::TStationCoefficients coefficients;
        coefficients.ByClockAndFilter = true;
        bool finite = true;
        for (int path = 0; path < 4; ++path) {
            const TSingleGainOffset pair = ARecord.GetAnalogIn(range, path >= 2, path % 2 == 1);
            const double gain = pair.Gain;
            const double offset = gain * double(pair.Offset) / 1000;
            finite = finite && std::isfinite(gain) && std::isfinite(offset);
            coefficients.ClockFilterPairs[std::size_t(path)] = {gain, offset};
        }
        if (finite)
            ACorrections.Coefficients[{range, false}] = coefficients;
    }
    const auto excitation = [&ACorrections](const QString& AType, const TSingleGainOffset& APair) {
        const double gain = APair.Gain;
        const double offset = gain * double(APair.Offset);
        if (std::isfinite(gain) && std::isfinite(offset))
            ACorrections.Excitation[AType] = platform::station::TStationCoefficients{gain, offset};
    };
    excitation(QStringLiteral("UNIPOLAR"), ARecord.ExcitationVoltageUnipolar());
    excitation(QStringLiteral("BIPOLAR"), ARecord.ExcitationVoltageBipolar());
    for (int range = 0; range < 3; ++range)
        excitation(QLatin1String(platform::station::StationExcitationCurrentType) + QString::number(range),
                   ARecord.GetExcitationCurrent(range));
}

// The charge module's record: its voltage pairs by clock and filter as the universal module's, for
// its five ranges; the charge pair of each charge range by clock and filter, read by the module as
// raw x gain - offset x (the range's pC per volt of its core) / 1000 (the offset is its core's
// offset in mV times the gain); its IEPE source driven at (set + offset) x gain (mA).
void StationChargeModulePairsOf(const TOrbenVovCHGTestModuleCalibration& ARecord,
                                platform::station::TStationModuleCorrections& ACorrections)
{
    for (int range = 0; range < 5; ++range) {
        platform::station::TStationCoefficients voltage;
        platform::station::TStationCoefficients charges;
        voltage.ByClockAndFilter = true;
        charges.ByClockAndFilter = true;
        // By the station's clock-and-filter index: 10 MHz filter out, in, 15 MHz filter out, in.
        const TSingleGainOffset analog[4] = {ARecord.GetAnalogIn10MHzFilterOff(range), ARecord.GetAnalogIn10MHzFilterOn(range),
                                             ARecord.GetAnalogIn15MHzFilterOff(range), ARecord.GetAnalogIn15MHzFilterOn(range)};
        const TSingleGainOffset charge[4] = {ARecord.GetCharge10MHzFilterOff(range), ARecord.GetCharge10MHzFilterOn(range),
                                             ARecord.GetCharge15MHzFilterOff(range), ARecord.GetCharge15MHzFilterOn(range)};
        bool finite = true;
        for (std::size_t path = 0; path < 4; ++path) {
            const TSingleGainOffset pair = analog[path];
            voltage.ClockFilterPairs[path] = {pair.Gain, double(pair.Gain) * pair.Offset / 1000};
            const TSingleGainOffset q = charge[path];
            charges.ClockFilterPairs[path] = {q.Gain, -double(q.Offset) * platform::station::StationNetworkChargePerVolt[range] / 1000};
            for (const auto& [gain, offset] : {voltage.ClockFilterPairs[path], charges.ClockFilterPairs[path]})
                finite = finite && std::isfinite(gain) && std::isfinite(offset);
        }
        if (!finite)
            continue;
        ACorrections.Coefficients[{range, false}] = voltage;
        ACorrections.Coefficients[{platform::station::StationChargeRangePath + range, false}] = charges;
    }
    const TSingleGainOffset iepe = ARecord.ExcitationIEPE();
    const double offset = double(iepe.Gain) * iepe.Offset;
    if (std::isfinite(iepe.Gain) && std::isfinite(offset))
        ACorrections.Excitation[QLatin1String(platform::station::StationIEPECurrentType)] =
            platform::station::TStationCoefficients{iepe.Gain, offset};
}

// An X-series record's analog-input pairs of one channel: the module reads raw x gain - offset
// (the offset in V, taken after the gain, as the write-back stores it), and at its fast sample
// rates multiplies that by the channel's fast-rate correction.
template <class TRecord>
bool StationChannelPairsOf(const TRTDeviceCalibration& ARecord, std::int32_t AChannel,
                           platform::station::TStationModuleCorrections& ACorrections)
{
    const auto* record = dynamic_cast<const TRecord*>(&ARecord);
    if (record == nullptr)
        return false;
    for (int range = 0; range < StationRecordPairs; ++range) {
        const TSingleGainOffset pair = record->GetAnalogIn(AChannel, range);
        const double gain = pair.Gain;
        const double offset = -double(pair.Offset);
        if (std::isfinite(gain) && std::isfinite(offset))
            ACorrections.Coefficients[{range, false}] = platform::station::TStationCoefficients{gain, offset};
    }
    // The LVE8 drives its sensor supply (set without a type) at set x gain - offset.
    if constexpr (std::is_same_v<TRecord, TPelmirXLVE8TestModuleCalibration>) {
        const TSingleGainOffset pair = record->GetExcVoltage(AChannel);
        const double gain = pair.Gain;
        const double offset = -double(pair.Offset);
        if (std::isfinite(gain) && std::isfinite(offset))
            ACorrections.Excitation[QString()] = platform::station::TStationCoefficients{gain, offset};
    }
    // The strain-gauge module corrects its reading of its sensor supply (measurement mode 3) by
    // its excitation pair: reading x gain - offset.
    if constexpr (std::is_same_v<TRecord, TPelmirXSTGS8TestModuleCalibration>) {
        const TSingleGainOffset pair = record->GetExcVoltage(AChannel);
        const double gain = pair.Gain;
        const double offset = -double(pair.Offset);
        if (std::isfinite(gain) && std::isfinite(offset))
            ACorrections.Coefficients[{platform::station::StationExcitationSensePath, false}] =
                platform::station::TStationCoefficients{gain, offset};
    }
    // The universal modules drive each excitation voltage at (set + offset) x gain of its type's
    // pair and each excitation current at set x gain + offset of its range's pair (mA), and read a
    // current through their internal shunt as raw x gain - offset by shunt range.
    // Their excitation accessors refuse a channel the module does not have (a range error).
    if constexpr (std::is_same_v<TRecord, TPelmirXUNICalibrationBase>) {
        const int channels = dynamic_cast<const TPelmirXUNI4TestModuleCalibration*>(record) != nullptr ? 4 : 8;
        if (AChannel >= channels)
            return true;
        const auto excitation = [&ACorrections](const QString& AType, double AGain, double AOffset) {
            if (std::isfinite(AGain) && std::isfinite(AOffset))
                ACorrections.Excitation[AType] = platform::station::TStationCoefficients{AGain, AOffset};
        };
        const TSingleGainOffset unipolar = record->GetExcitationVoltageUnipolar(AChannel);
        excitation(QStringLiteral("UNIPOLAR"), unipolar.Gain, double(unipolar.Gain) * unipolar.Offset);
        const TSingleGainOffset bipolar = record->GetExcitationVoltageBipolar(AChannel);
        excitation(QStringLiteral("BIPOLAR"), bipolar.Gain, double(bipolar.Gain) * bipolar.Offset);
        for (int range = 0; range < 3; ++range) {
            const TSingleGainOffset current = record->GetExcitationCurrent(AChannel, range);
            excitation(QLatin1String(platform::station::StationExcitationCurrentType) + QString::number(range),
                       current.Gain, current.Offset);
        }
        for (int shunt = 0; shunt < 2; ++shunt) {
            const TSingleGainOffset pair = record->GetCurrentModeIntShunt(AChannel, shunt);
            const double gain = pair.Gain;
            const double offset = -double(pair.Offset);
            if (std::isfinite(gain) && std::isfinite(offset))
                ACorrections.Coefficients[{platform::station::StationInternalShuntPath + shunt, false}] = platform::station::TStationCoefficients{gain, offset};
        }
    }
    // The modules with a fast converter mode keep its gain correction per channel.
    if constexpr (requires { record->GetAnalogInFastSRCorr(AChannel); }) {
        const double fast = record->GetAnalogInFastSRCorr(AChannel);
        if (std::isfinite(fast))
            ACorrections.FastRateGain = fast;
    }
    return true;
}

} // namespace

platform::station::TStationModuleCorrections ReadStationModuleRecord(int AModuleType, std::int32_t AChannel,
                                                                     const QByteArray& ARecord)
{
    platform::station::TStationModuleCorrections corrections;
    std::unique_ptr<TRTDeviceCalibration> record = CreateCalibrationRecord(AModuleType);
    if (!record || ARecord.isEmpty())
        return corrections;
    QBuffer buffer;
    buffer.setData(ARecord);
    if (!buffer.open(QIODevice::ReadOnly) || !record->LoadFromStream(buffer))
        return corrections;
    if (const auto* lv = dynamic_cast<const TOrbenVovLVTestModuleCalibration*>(record.get())) {
        StationRecordPairsOf(*lv, corrections);
        StationExcitationPairsOf(*lv, corrections);
    }
    else if (const auto* hv = dynamic_cast<const TOrbenVovHVTestModuleCalibration*>(record.get()))
        StationRecordPairsOf(*hv, corrections);
    else if (const auto* dcct = dynamic_cast<const TOrbenVovDCCTTestModuleCalibration*>(record.get()))
        StationRecordPairsOf(*dcct, corrections);
    else if (const auto* acc = dynamic_cast<const TOrbenVovACCTestModuleCalibration*>(record.get()))
        StationRecordPairsOf(*acc, corrections);
    else if (const auto* uni = dynamic_cast<const TOrbenVovUNITestModuleCalibration*>(record.get()))
        StationUniversalPairsOf(*uni, corrections);
    else if (const auto* chg = dynamic_cast<const TOrbenVovCHGTestModuleCalibration*>(record.get()))
        StationChargeModulePairsOf(*chg, corrections);
    else if (AChannel >= 0)
        (void)(StationChannelPairsOf<TPelmirXLV16TestModuleCalibration>(*record, AChannel, corrections)
               || StationChannelPairsOf<TPelmirXACCCalibrationBase>(*record, AChannel, corrections)
               || StationChannelPairsOf<TPelmirXLVE8TestModuleCalibration>(*record, AChannel, corrections)
               || StationChannelPairsOf<TPelmirXSTGS8TestModuleCalibration>(*record, AChannel, corrections)
               || StationChannelPairsOf<TPelmirXUNICalibrationBase>(*record, AChannel, corrections));
    return corrections;
}

} // namespace velmora::network
