// The placeholder clock calibration of the sync junction.
#include "devices/standin/KVDaqEtherCATInterface.h"

namespace velmora::devices {

TFlywheelCalibration::TFlywheelCalibration() = default;
TFlywheelCalibration::~TFlywheelCalibration() = default;

std::uint16_t TFlywheelCalibration::ClockMode()
{
    return 0;
}

void TFlywheelCalibration::SetClockMode(std::uint16_t) {}

void TFlywheelCalibration::GetAdvancedStatus(bool& ALocked, bool& AWarning, bool& AError)
{
    ALocked = false;
    AWarning = false;
    AError = false;
}

void TFlywheelCalibration::Reset() {}

bool TFlywheelCalibration::Adjust()
{
    return false;
}

bool TFlywheelCalibration::Check(std::int16_t& AFlywheelValue, double& ADiffInPPM)
{
    AFlywheelValue = 0;
    ADiffInPPM = 0;
    return false;
}

std::int16_t TFlywheelCalibration::GetAdjustedFlywheelValue()
{
    return 0;
}

TSyncJunctionCalib::TSyncJunctionCalib(IEthercatMaster* AMaster)
    : FMaster(AMaster), FFlywheelCalibration(std::make_unique<TFlywheelCalibration>())
{
}

TSyncJunctionCalib::~TSyncJunctionCalib() = default;

bool TSyncJunctionCalib::SupportsFlywheelCalibration(std::int32_t)
{
    return false;
}

} // namespace velmora::devices
