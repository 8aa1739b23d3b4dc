// The product name of an EtherCAT device, composed from its device id and what the master read
// from it at connect time (the detected slave record): a family word, option letters, a channel
// code and variant suffixes. Built once when the device is initiated; shown in device lists,
// reports and test plans.
// Threads: the caller's; a few names ask the slave (EEPROM channel count, DIO module types,
// sub-module hardware version), so the caller holds the slave's command lock.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::ethercat {
class TEthercatMaster;
}

namespace velmora::ethercat::transport {

// The name of the device at position ASlaveNo (0-based, detected list) with id ADeviceID;
// core::ERangeError for a position outside the detected list.
QString EthercatDeviceName(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceID);

} // namespace velmora::ethercat::transport
