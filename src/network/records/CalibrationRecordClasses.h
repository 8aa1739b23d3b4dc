// Which calibration record a network module keeps, by its module type: one ordered table of the
// OrbenVOV types (35 LV, 36 HV, 37 DCCT, 39 ACC, 41 UNI, 43 CHG) and the X-series types (203 LV16,
// 204 ACC8, 205 LVE8, 206 STGS8, 207 XACC6, 208 UNI8, 209 CAN FD, 211 UNI4). Any thread.
#pragma once

#include "network/records/RTCalibrationStructUnit.h"

#include <memory>

namespace velmora::network {

// A new record of the module type's class; nullptr for a type that keeps no record.
std::unique_ptr<TRTDeviceCalibration> CreateCalibrationRecord(int AModuleType);

} // namespace velmora::network
