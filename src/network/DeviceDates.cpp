// Dates exchanged with network devices.
#include "network/DeviceDates.h"

namespace velmora::network {

const core::TFormatSettings& DeviceFormatSettings()
{
    static const core::TFormatSettings settings = [] {
        core::TFormatSettings result = core::TFormatSettings::Invariant();
        result.DateSeparator = QLatin1Char('.');
        result.TimeSeparator = QLatin1Char(':');
        result.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        result.LongDateFormat = QStringLiteral("dd.mm.yyyy");
        result.ShortTimeFormat = QStringLiteral("hh:nn:ss");
        result.LongTimeFormat = QStringLiteral("hh:nn:ss");
        return result;
    }();
    return settings;
}

QString DeviceDateTimeToStr(core::TDateTime AValue)
{
    return core::DateTimeToStr(AValue, DeviceFormatSettings());
}

bool TryDeviceStrToDateTime(const QString& AText, core::TDateTime& AValue)
{
    core::TDateTime value = 0;
    if (!core::TryStrToDateTime(AText.trimmed(), value, DeviceFormatSettings())) {
        AValue = 0;
        return false;
    }
    AValue = value;
    return true;
}

} // namespace velmora::network
