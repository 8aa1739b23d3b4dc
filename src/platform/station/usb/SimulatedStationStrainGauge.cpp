#include "platform/station/usb/SimulatedStationStrainGauge.h"

#include "platform/station/StationDraw.h"
#include "platform/station/usb/SimulatedAmplEeprom.h"

#include <cmath>

namespace velmora::platform::station {

namespace {

// A value in [-1, 1) fixed by the serial number and what it is for.
double StationStrainGaugeDraw(std::uint32_t ASerial, std::uint32_t AWhat)
{
    return StationDraw((std::uint64_t(ASerial) << 32) ^ (0x5747ull << 8) ^ AWhat);
}

// A magnitude between ALow and AHigh of the draw's sign.
double StationStrainGaugeError(std::uint32_t ASerial, std::uint32_t AWhat, double ALow, double AHigh)
{
    const double draw = StationStrainGaugeDraw(ASerial, AWhat);
    const double size = ALow + (AHigh - ALow) * std::fabs(draw);
    return draw < 0 ? -size : size;
}

} // namespace

void StationStrainGaugeBridgeParts(TStationAmplifierModel& AModel, double ARange0Milliamps)
{
    AModel.MeasurementKinds = {mkVoltage, mkBridge};
    AModel.BridgeRatioOfRanges = true;
    AModel.ShuntOhms = {StationStrainGaugeShunts[0], StationStrainGaugeShunts[1]};
    AModel.ShuntArmPairs = false;
    AModel.ExcitationCurrentRanges = {ARange0Milliamps, StationStrainGaugeCurrentRanges[1]};
}

void StationStrainGaugeShuntRecord(TSimAmplEepromRecord& ARecord)
{
    ARecord.NoOfIntShunts = 2;
    ARecord.IntShunts = {StationStrainGaugeShunts[0], StationStrainGaugeShunts[1], 1.0F};
}

void StationStrainGaugeExcitationErrors(std::uint32_t ASerial, TStationChannel& AChannel)
{
    // The voltage output errs alike whatever excitation type is set.
    TStationChannelErrors errors = AChannel.Errors();
    errors.ExcitationGainError = StationStrainGaugeError(ASerial, 1, 0.002, 0.006);
    errors.ExcitationOffset = StationStrainGaugeError(ASerial, 2, 0.002, 0.008);
    AChannel.SetErrors(errors);
    TStationExcitationError current;
    current.GainError = StationStrainGaugeError(ASerial, 3, 0.002, 0.006);
    current.Offset = StationStrainGaugeError(ASerial, 4, 0.002, 0.008);
    AChannel.SetExcitationError(QLatin1String(StationExcitationCurrentType), current);
}

void StationStrainGaugeModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel, std::uint32_t AHWVersion)
{
    if (AModuleType == StationHighDensityStrainGaugeType) {
        StationStrainGaugeBridgeParts(AModel);
        AModel.ShuntOhms = {StationHighDensityStrainGaugeShunt};
        if (StationHighDensityStrainGaugeShuntless(AModuleType, AHWVersion))
            AModel.ShuntOhms = {};
        // The first hardware's 10 V range rolls off at 89 kHz in front of the converter (first
        // order: "LP 100kHz" 1.5 dB down at 50 kHz and 14.3 dB at 95 kHz in all, where the plan of
        // its calibration version 1 expects 1.5 and 14.5 dB).
        if (StationHighDensityStrainGaugeFirstHardware(AModuleType, AHWVersion))
            AModel.RangeInputCorners = {89000};
        AModel.ExcitationCurrentRanges = {};
        AModel.InputNoiseDensity = 10e-9;
        return;
    }
    if (AModuleType == StationHighSpeedStrainGaugeType) {
        AModel.RangeInputCorners = {0, 0, 0, 2.2e6, 0, 0, 0, 1.4e6};
        AModel.InputNoiseDensity = 15e-9;
        StationStrainGaugeBridgeParts(AModel);
        // Each shunt goes across either arm of the measured half (its plans check both signs).
        AModel.ShuntArmPairs = true;
        AModel.OffsetDac = true;
        return;
    }
    if (AModuleType != StationStrainGaugeModuleType && !StationStrainGaugeMultiKind(AModuleType))
        return;
    AModel.AntiAliasOrder = 3;
    AModel.AntiAliasCorner = 63000;
    AModel.RangeInputCorners = {117000};
    if (AModuleType == StationStrainGaugeMultiType)
        AModel.RangeInputCorners = {108000};
    if (AModuleType == StationStrainGaugeMulti2Type)
        AModel.RangeInputCorners = {100000};
    if (AModuleType == StationStrainGaugeMulti3Type || StationStrainGaugeMulti2LaterHardware(AModuleType, AHWVersion)) {
        AModel.AntiAliasOrder = 4;
        AModel.AntiAliasCorner = 70000;
        AModel.RangeInputCorners = {};
    }
    AModel.LowPassCorners = {0, 5000};
    AModel.LowPassOrders = {1, 2};
    AModel.HighPassCorners = {0};
    StationStrainGaugeBridgeParts(AModel);
    AModel.ExcitationCurrentLimit = 0;
    if (StationStrainGaugeMultiKind(AModuleType)) {
        AModel.ShuntOhms = {StationHighDensityStrainGaugeShunt};
        AModel.ExcitationCurrentRanges = {};
        AModel.ExcitationCurrentLimit = AModuleType == StationStrainGaugeMultiType ? StationStrainGaugeMultiCurrentLimit
                                                                                   : StationStrainGaugeMulti2CurrentLimit;
        // The third kind's shunt and the second kind's in its later hardware go across either arm of
        // the measured half (their plans check both signs).
        AModel.ShuntArmPairs =
            AModuleType == StationStrainGaugeMulti3Type || StationStrainGaugeMulti2LaterHardware(AModuleType, AHWVersion);
    }
}

void StationStrainGaugeRecord(std::uint8_t AModuleType, TSimAmplEepromRecord& ARecord, std::uint32_t AHWVersion)
{
    if (AModuleType == StationStrainGaugeModuleType || AModuleType == StationHighSpeedStrainGaugeType)
        StationStrainGaugeShuntRecord(ARecord);
    if (StationHighDensityStrainGaugeShuntless(AModuleType, AHWVersion))
        return;
    if (AModuleType == StationHighDensityStrainGaugeType || StationStrainGaugeMultiKind(AModuleType)) {
        ARecord.NoOfIntShunts = 1;
        ARecord.IntShunts = {StationHighDensityStrainGaugeShunt, 1.0F, 1.0F};
    }
}

void StationStrainGaugeErrors(std::uint8_t AModuleType, std::uint32_t ASerial, TStationChannel& AChannel)
{
    if (AModuleType == StationStrainGaugeModuleType || AModuleType == StationHighDensityStrainGaugeType
        || AModuleType == StationHighSpeedStrainGaugeType || StationStrainGaugeMultiKind(AModuleType))
        StationStrainGaugeExcitationErrors(ASerial, AChannel);
    if (StationStrainGaugeMultiKind(AModuleType)) {
        TStationChannelErrors errors = AChannel.Errors();
        errors.ExcitationCurrentLimitError = StationStrainGaugeError(ASerial, 6, 0.01, 0.03);
        AChannel.SetErrors(errors);
    }
    if (AModuleType == StationHighSpeedStrainGaugeType) {
        TStationChannelErrors errors = AChannel.Errors();
        errors.OffsetDacGainError = StationStrainGaugeError(ASerial, 5, 0.005, 0.02);
        AChannel.SetErrors(errors);
    }
}

} // namespace velmora::platform::station
