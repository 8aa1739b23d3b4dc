/*
 * Gives a network module of the charge type its charge ranges and its simulated errors; other
 * module types are left untouched. One function fills the amplifier model, the other sets a
 * channel's errors and charge adapter. The errors are drawn from the serial number, so the same
 * device shows the same deviations in every run.
 */
#include "platform/station/network/StationNetworkCharge.h"

#include "platform/station/StationDraw.h"
#include "platform/station/usb/SimulatedStationCharge.h"

#include <QDate>

#include <cmath>
#include <iterator>

namespace velmora::platform::station {

namespace {

// Compares the part of the id before the first dot; text that is no number counts as 0.
bool StationNetworkChargeModule(const QString& AModuleId)
{
    return AModuleId.section(QLatin1Char('.'), 0, 0).toInt() == StationNetworkChargeModuleType;
}

// A value in [-1, 1) fixed by the serial number and what it is for.
double StationNetworkChargeDraw(const QString& ASerial, std::uint32_t AWhat)
{
    // FNV-1a of the serial number.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : ASerial.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ull;
    }
    // AWhat changes the seed, so each quantity of one serial number gets its own repeatable draw.
    return StationDraw(hash ^ (std::uint64_t(0x4E43) << 48) ^ AWhat);
}

} // namespace

void StationNetworkChargeModel(const QString& AModuleId, TStationAmplifierModel& AModel)
{
    if (!StationNetworkChargeModule(AModuleId))
        return;
    // A nonzero second id part adds a corner one decade lower: with top 1.45 the list is 0,
    // 0.0145, 0.145, 1.45 instead of 0, 0.145, 1.45.
    const bool decadeLower = AModuleId.section(QLatin1Char('.'), 1, 1).toInt() != 0;
    AModel.MeasurementKinds = {mkVoltage, mkIEPE, mkCharge};
    AModel.ChargeRangeBase = StationChargeRangePath;
    AModel.ChargeRanges.assign(std::begin(StationNetworkChargeRanges), std::end(StationNetworkChargeRanges));
    AModel.ChargeHighPassCorners.clear();
    AModel.RangeChargeHighPassCorners.clear();
    for (std::size_t r = 0; r < std::size(StationNetworkChargeRanges); ++r) {
        const double top = r == 0 ? 0.143 : 1.45;
        AModel.RangeChargeHighPassCorners.push_back(decadeLower ? std::vector<double>{0, top / 100, top / 10, top}
                                                                : std::vector<double>{0, top / 10, top});
    }
    AModel.IEPESourceApart = true;
    AModel.ChargeInjectionVolts = 1;
}

void StationNetworkChargeErrors(const QString& AModuleId, const QString& ASerial, const std::vector<double>& ACoreRawGains,
                                const TStationChannelErrors& AHidden, TStationChannel& AChannel)
{
    if (!StationNetworkChargeModule(AModuleId))
        return;
    for (std::int32_t range = 0; range < std::int32_t(std::size(StationNetworkChargeRanges)); ++range) {
        const std::size_t core = std::size_t(StationNetworkChargeCores[range]);
        const double raw = core < ACoreRawGains.size() ? ACoreRawGains[core] : 1.0;
        // Up to 2 % per range. The ranges use tags from 1 upward and the draws below use 10 to 12,
        // so tags must stay distinct when ranges are added.
        const double own = 0.02 * StationNetworkChargeDraw(ASerial, std::uint32_t(1 + range));
        // The minus sign makes the range inverting. With raw 1, gain error 0.01 and own 0.01 the
        // gain is -1.0201, passed on as its deviation from 1, -2.0201.
        const double gain = -raw * (1 + AHidden.GainError) * (1 + own);
        AChannel.SetRangeError(StationChargeRangePath + range, gain - 1, AHidden.Offset * StationNetworkChargePerVolt[range]);
    }
    // Starts from the channel's current errors so that fields not set here keep their values.
    TStationChannelErrors errors = AChannel.Errors();
    const double offset = StationNetworkChargeDraw(ASerial, 10);
    // Keeps the size between 0.2 and 1.5 with either sign, so the offset is always noticeable: a
    // draw of -0.5 gives -0.85. The drift below works alike, from 0.05 to 0.3.
    errors.ChargeOffset = (offset < 0 ? -1 : 1) * (0.2 + 1.3 * std::fabs(offset));
    const double drift = StationNetworkChargeDraw(ASerial, 11);
    errors.ChargeDrift = (drift < 0 ? -1 : 1) * (0.05 + 0.25 * std::fabs(drift));
    errors.InternalCapacitance = 110000 * (1 + 0.01 * StationNetworkChargeDraw(ASerial, 12));
    AChannel.SetErrors(errors);
    // The adapter's record carries the current date, so unlike the drawn errors it changes from
    // day to day.
    AChannel.SetChargeAdapter(StationNetworkChargeAdapterCapacitance,
                              StationChargeAdapterRecords(QLatin1String(StationNetworkChargeAdapterSerial),
                                                          StationNetworkChargeAdapterCapacitance,
                                                          QLatin1String(StationNetworkChargeAdapterCertificate),
                                                          QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
}

} // namespace velmora::platform::station
