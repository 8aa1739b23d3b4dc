// Making and finding the station's firmware header.
#include "platform/station/usb/SimulatedFirmwareHeader.h"

#include <QStringList>

namespace velmora::platform::station {

QByteArray MakeSimFirmwareHeader(const QString& AVersion)
{
    return QByteArray(SimFirmwareVersionTag) + AVersion.toLatin1() + QByteArray(1, '\0');
}

std::optional<std::vector<std::uint8_t>> FindSimFirmwareVersion(const QByteArray& AImage)
{
    const QByteArray tag(SimFirmwareVersionTag);
    const qsizetype at = AImage.indexOf(tag);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + tag.size();
    const qsizetype end = AImage.indexOf('\0', start);
    if (end < 0 || end - start > 32)
        return std::nullopt;
    const QStringList parts = QString::fromLatin1(AImage.mid(start, end - start)).split(QLatin1Char('.'));
    std::vector<std::uint8_t> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || value > 255)
            return std::nullopt;
        numbers.push_back(static_cast<std::uint8_t>(value));
    }
    return numbers;
}

} // namespace velmora::platform::station
