// The coefficient class of each EtherCAT module type, chosen by device id (two types also by the
// slave's EEPROM sub type or its device interface). A type whose coefficient class is not built yet
// gets the base class, which reads and writes the two dates only.
// Threads: the choice reads the slave for device ids 249 and 254; callers hold the slave's lock.
#pragma once

#include "ethercat/calibration/TavrenCalib.h"

#include <cstdint>

namespace velmora::ethercat::calibration {

// The name of the coefficient class of a module type; core::EAssertionFailed "Unknown EtherCAT
// type" for a device id without one. AMaster and ASlaveNo are asked only for ids 249 and 254.
const char* TavrenCalibClassNameFor(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceId);

// The class reference of a class name: the class when it is built, else the base.
TTavrenCalibClass TavrenCalibClassByName(const char* AClassName);

// Both in one: the class reference that creates the module type's coefficient set.
TTavrenCalibClass TavrenCalibClassFor(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceId);

} // namespace velmora::ethercat::calibration
