// The single box's power-up: its VCXO takes the pulse width its ADC2 descriptor keeps, and an
// erased or out-of-bounds one leaves it at the power-on centre.
#include "app/station/StationSettings.h"

#include "devices/KVDadezMemoryRecords.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <gtest/gtest.h>

namespace velmora::app::maintests {
namespace {

TEST(StationSingleBoxPowerUp, TheVCXOTakesTheKeptPulseWidthWhenItIsInBounds)
{
    const struct {
        const char* Name;
        std::optional<std::uint16_t> Kept; // nullopt: the descriptor erased
        std::uint16_t Expected;
    } cases[] = {
        {"adjusted", 8437, 8437}, {"lowest", 3000, 3000}, {"highest", 13000, 13000},
        {"below", 2999, 8192},    {"above", 13001, 8192}, {"erased", std::nullopt, 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::station::TSimulatedUsbDevice box(QStringLiteral("box"));
        if (c.Kept) {
            devices::TRUVARED_Desc_ADC2 record;
            record.Key = devices::DescADC2Key;
            record.VCXOPulseWidth = *c.Kept;
            QByteArray bytes(qsizetype(devices::TRUVARED_Desc_ADC2::Size), '\0');
            record.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
            box.Eeprom().Write(devices::ConverterDescAddress, bytes);
        }
        PowerUpStationSingleBox(box);
        EXPECT_EQ(box.Fpga().VCXOPulseWidth(), c.Expected);
        EXPECT_EQ(box.Fpga().VCXOPeriod(), 16383);
    }
}

} // namespace
} // namespace velmora::app::maintests
