// Which calibration record a network module keeps, by its module type: one ordered table of the
// OrbenVOV types (35 LV, 36 HV, 37 DCCT, 39 ACC, 41 UNI, 43 CHG) and the X-series types (203 LV16,
// 204 ACC8, 205 LVE8, 206 STGS8, 207 XACC6, 208 UNI8, 209 CAN FD, 211 UNI4). Any thread.
#pragma once

#include "network/records/RTCalibrationStructUnit.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace velmora::platform::station {
struct TStationModuleCorrections;
}

namespace velmora::network {

// A new record of the module type's class; nullptr for a type that keeps no record.
std::unique_ptr<TRTDeviceCalibration> CreateCalibrationRecord(int AModuleType);

// What a simulated network module of the station does with the record it keeps: the reader the
// program gives the station, so that the module's input AChannel (from 0) reads
// (raw + offset / 1000) x gain in range r with the record's analog-input pair r of that channel
// (offsets in mV), and an OrbenVOV LV module drives its unipolar and bipolar excitation with
// (set + offset) x gain of the record's excitation pairs (offsets in V). An X-series module's
// input reads raw x gain - offset with its record's pair (the offset in V after the gain, as its
// write-back stores -(offset x gain / 1000) of the measured offset in mV). The OrbenVOV LV, HV and
// high-current transducer records (one channel) and the X-series records with analog inputs; a record that does not
// load, or of another kind, corrects nothing. The X-series fast sample-rate correction is not
// applied: the station's inputs err alike at every sample rate.
platform::station::TStationModuleCorrections ReadStationModuleRecord(int AModuleType, std::int32_t AChannel,
                                                                     const QByteArray& ARecord);

} // namespace velmora::network
