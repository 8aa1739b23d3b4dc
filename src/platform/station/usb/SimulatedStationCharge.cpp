#include "platform/station/usb/SimulatedStationCharge.h"

#include "platform/station/StationDraw.h"

#include <QDate>
#include <QString>

#include <cmath>

namespace velmora::platform::station {

namespace {

// A value in [-1, 1) fixed by the serial number and what it is for.
double StationChargeDraw(std::uint32_t ASerial, std::uint32_t AWhat)
{
    return StationDraw((std::uint64_t(ASerial) << 32) ^ (0x4347ull << 8) ^ AWhat);
}

// The first-order corner whose time constant is 0.104009^(1 / 1.132853) s.
constexpr double StationChargeVoltageHighPass1Hz = 1.17344;

} // namespace

QString StationChargeAdapterRecords(const QString& ASerial, double ACapacitance, const QString& ACertificate,
                                    const QString& ACalDate)
{
    const auto line = [](const char* AToken, const QString& AValue, const char* AUnit = "") {
        return QLatin1String(AToken) + QLatin1Char('\t') + AValue + QLatin1Char('\t') + QLatin1String(AUnit)
               + QStringLiteral("\r\n");
    };
    return line("%MDEF_CalCapacitorSerialNr", ASerial)
           + line("%MDEF_CalCapacitorValue", QString::number(ACapacitance / 1000, 'f', 5), "nF")
           + line("%MDEF_CalCapacitorCertificateID", ACertificate) + line("%CalDate", ACalDate)
           + line("%CalInitials", QStringLiteral("QP")) + line("%CalPeriod", QStringLiteral("365"));
}

const std::vector<std::int16_t>& StationChargeHighPassCodes()
{
    static const std::vector<std::int16_t> codes = {-10, -30, 1, 5, 10, 100, 1000};
    return codes;
}

std::int32_t StationChargeRangeCount(std::uint8_t AModuleType)
{
    return AModuleType == StationChargeModuleType ? 2 : AModuleType == StationHighSpeedChargeModuleType ? 7 : 0;
}

void StationChargeModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    if (StationChargeRangeCount(AModuleType) == 0)
        return;
    if (AModuleType == StationHighSpeedChargeModuleType) {
        // Its converter is 2 dB down at 490 kHz and flat to 100 kHz (0.004 dB) with "LP Off";
        // "LP 100kHz" is 2.75 dB down at 100 kHz and, with the converter, 36.6 dB at 400 kHz.
        AModel.AntiAliasOrder = 2;
        AModel.AntiAliasCorner = 560000;
        AModel.LowPassCorners = {0, 102000};
        AModel.LowPassOrders = {1, 3};
    } else {
        AModel.AntiAliasOrder = 3;
        AModel.AntiAliasCorner = 63000;
        AModel.LowPassCorners = {0, 5000};
        AModel.LowPassOrders = {1, 2};
    }
    // Its "HP 1Hz" falls faster after a step than a first-order filter at 1 Hz would: with a time
    // constant of 0.1356 s, which the check's compensation (0.104009 x tau^-1.132853) reads as
    // 1 Hz; the other corners decay as first-order ones.
    AModel.HighPassCorners = {0, 0.1, StationChargeVoltageHighPass1Hz, 10, 100};
    AModel.ChargeHighPassCorners.clear();
    for (const std::int16_t code : StationChargeHighPassCodes())
        AModel.ChargeHighPassCorners.push_back(code < 0 ? -code / 1000.0 : code / 10.0);
    AModel.MeasurementKinds = {mkVoltage, mkIEPE, mkCharge};
    AModel.IEPECurrents = {4, 8, 12};
    AModel.IEPEComplianceVolts = 24;
    AModel.ChargeRangeBase = StationChargeRangePath;
    AModel.OverloadAbove = 1.25;
}

void StationChargeErrors(std::uint8_t AModuleType, std::uint32_t ASerial, double AMainGainError,
                         TStationChannel& AChannel)
{
    const std::int32_t ranges = StationChargeRangeCount(AModuleType);
    if (ranges == 0)
        return;
    for (std::int32_t range = 0; range < ranges; ++range) {
        // Draws 1 and 2 for the first two ranges, 16 on for the others (3 to 6 are taken below).
        const double own = 0.02 * StationChargeDraw(ASerial, std::uint32_t(range < 2 ? 1 + range : 16 + range));
        const double gain = -(1 + AMainGainError) * (1 + own);
        for (const bool second : {false, true})
            AChannel.SetRangeError(StationChargeRangePath + range, gain - 1, 0, second);
    }
    TStationChannelErrors errors = AChannel.Errors();
    const double offset = StationChargeDraw(ASerial, 3);
    errors.ChargeOffset = (offset < 0 ? -1 : 1) * (0.2 + 1.3 * std::fabs(offset));
    errors.InternalCapacitance = 10000 * (1 + 0.01 * StationChargeDraw(ASerial, 4));
    if (AModuleType == StationHighSpeedChargeModuleType) {
        errors.LowPassCornerError = 0.02 * StationChargeDraw(ASerial, 5);
        errors.HighPassCornerError = 0.02 * StationChargeDraw(ASerial, 6);
    }
    AChannel.SetErrors(errors);
    AChannel.SetChargeAdapter(StationChargeAdapterCapacitance,
                              StationChargeAdapterRecords(QLatin1String(StationChargeAdapterSerial), StationChargeAdapterCapacitance,
                                                          QLatin1String(StationChargeAdapterCertificate),
                                                          QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
}

} // namespace velmora::platform::station
