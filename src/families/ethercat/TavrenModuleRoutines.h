// The figures of the family's own test steps, as plain functions: the retransmitted-sample count
// of a mean, the source uncertainty of a thermocouple point and the reference uncertainties of
// the MEMS points.
#pragma once

#include <cstdint>

namespace velmora::families::ethercat {

// The DAQ channel group that holds the module's retransmit counter.
inline constexpr std::int32_t RetransmitChannelGroup = 19;
// The cable's contribution to a thermocouple point, K (a rectangular distribution).
inline constexpr double ThermocoupleCableUncertainty = 0.5;

// The mean rounded to the nearest count, halves to the even one (0.5 gives 0, 1.5 gives 2).
std::int32_t RetransmittedSampleCount(double AMean);
// The calibrator's uncertainty with the cable's: sqrt(u^2 + (0.5 / sqrt 3)^2).
double ThermocoupleSourceUncertainty(double ACalibratorUncertainty);
// 0.0001 g at +-1 g; at 0 g 0.001 g for axes X and Y, 0.002 g from Z on.
double MEMSReferenceUncertainty(double AReference, std::int32_t AAxis);
// 0.05 degrees for roll and pitch, 0.1 from yaw on.
double MEMSAngleUncertainty(std::int32_t AAxis);

} // namespace velmora::families::ethercat
