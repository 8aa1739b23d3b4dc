#include "platform/station/usb/SimulatedStationUniversal.h"

#include "platform/station/usb/SimulatedStationStrainGauge.h"

namespace velmora::platform::station {

void StationUniversalModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel)
{
    if (AModuleType != StationUniversalModuleType)
        return;
    AModel.AntiAliasOrder = 3;
    AModel.AntiAliasCorner = 63000;
    AModel.RangeInputCorners = {};
    AModel.LowPassCorners = {0, 5000};
    AModel.LowPassOrders = {1, 2};
    AModel.HighPassCorners = {0, 0.16};
    StationStrainGaugeBridgeParts(AModel, StationUniversalCurrentRange0);
    // Each shunt goes across either arm of the measured half (its plans check both signs).
    AModel.ShuntArmPairs = true;
    // Mode 2 measures with the IEPE source on the input; the plans set its current in mA.
    AModel.MeasurementKinds.push_back(mkIEPE);
    AModel.IEPECurrents = {4, 8};
    AModel.IEPEComplianceVolts = 24;
    AModel.IEPESourceApart = true;
    // Its plans leave the source at the last current they set (20 mA) when they ask for the
    // sensor status: the board's load must read as a sensor at its bias, not as 30 V.
    AModel.IEPELoadBiasVolts = 12;
}

void StationUniversalRecord(std::uint8_t AModuleType, TSimAmplEepromRecord& ARecord)
{
    if (AModuleType == StationUniversalModuleType)
        StationStrainGaugeShuntRecord(ARecord);
}

void StationUniversalErrors(std::uint8_t AModuleType, std::uint32_t ASerial, TStationChannel& AChannel)
{
    if (AModuleType == StationUniversalModuleType)
        StationStrainGaugeExcitationErrors(ASerial, AChannel);
}

} // namespace velmora::platform::station
