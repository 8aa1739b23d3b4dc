// Dates exchanged with network devices: "dd.mm.yyyy" and "hh:nn:ss", the time left out at exactly
// midnight, whatever the user's locale. Thread-safe.
#pragma once

#include "core/runtime/DateTime.h"

#include <QString>

namespace velmora::network {

// The fixed day.month.year settings with ":" between the time's parts.
const core::TFormatSettings& DeviceFormatSettings();
// "dd.mm.yyyy hh:nn:ss", or "dd.mm.yyyy" at exactly midnight.
QString DeviceDateTimeToStr(core::TDateTime AValue);
// A date, optionally followed by a blank and a time; false (AValue 0) when the text does not convert.
bool TryDeviceStrToDateTime(const QString& AText, core::TDateTime& AValue);

} // namespace velmora::network
