// The station header that a firmware image for the simulated devices carries: the tag
// "VELMORA-SIM-FW-VERSION=" followed by the version as dotted decimal numbers and a NUL. A
// simulated FPGA takes the version of the bitstream it boots from, a simulated module's bootloader
// that of the image it received; an image without the header leaves the version as it was.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::platform::station {

inline constexpr char SimFirmwareVersionTag[] = "VELMORA-SIM-FW-VERSION=";

// The header for AVersion ("7.3.14.200", "2.5").
QByteArray MakeSimFirmwareHeader(const QString& AVersion);
// The numbers of the first header in AImage; nullopt without a well-formed one (numbers 0 to 255).
std::optional<std::vector<std::uint8_t>> FindSimFirmwareVersion(const QByteArray& AImage);

} // namespace velmora::platform::station
