// The simulated module's EEPROM commands and the image builder in its three states.
#include "platform/station/usb/SimulatedAmplEeprom.h"

#include <gtest/gtest.h>

#include <bit>

namespace velmora::platform::station {
namespace {

QByteArray SimEepTestBytes(std::initializer_list<int> AValues)
{
    QByteArray result;
    for (int v : AValues)
        result.append(static_cast<char>(v));
    return result;
}

struct TSimEepTestModule {
    TSimAmplModuleMemory Memory;
    std::uint32_t Serial = 0;
    std::uint32_t HWVersion = 0;
    std::map<std::uint8_t, QByteArray> Settings;

    std::optional<std::optional<QByteArray>> Send(std::uint8_t ACmd, const QByteArray& AData)
    {
        return AnswerSimAmplMemory(Memory, 16, Serial, HWVersion, Settings, ACmd, AData);
    }
};

TEST(TSimulatedAmplEeprom, WritesOfAtMost16BytesInsideTheImage)
{
    TSimEepTestModule module;
    EXPECT_EQ(module.Send(153, SimEepTestBytes({40, 2, 0x12, 0x34})), std::optional<QByteArray>(QByteArray()));
    EXPECT_EQ(module.Send(154, SimEepTestBytes({39, 4})),
              std::optional<QByteArray>(SimEepTestBytes({0xFF, 0x12, 0x34, 0xFF})));
    const struct {
        const char* Name;
        QByteArray Data;
    } refused[] = {
        {"17 bytes", SimEepTestBytes({0, 17}) + QByteArray(17, '\0')},
        {"length and data disagree", SimEepTestBytes({0, 2, 1})},
        {"past the end", SimEepTestBytes({250, 8}) + QByteArray(8, '\0')},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        const auto answer = module.Send(153, c.Data);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->has_value());
    }
    EXPECT_EQ(module.Send(154, SimEepTestBytes({0, 16})), std::optional<QByteArray>(QByteArray(16, '\xff')));
    EXPECT_EQ(module.Send(161, SimEepTestBytes({1, 2, 3, 4})), std::optional<QByteArray>(QByteArray()));
    EXPECT_EQ(module.Serial, 0x01020304u);
}

TEST(TSimulatedAmplEeprom, ImagesInTheirThreeStates)
{
    TSimAmplEepromRecord record;
    record.ModuleType = 9;
    record.Version = 22;
    record.UpdateCnt = 5;
    record.NoOfIntShunts = 1;
    record.IntShunts = {59.88f, 1.0f, 1.0f};
    const auto erased = MakeSimAmplEeprom(record, TSimAmplEepromState::Unprogrammed);
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](std::uint8_t b) { return b == 0xFF; }));

    const auto fresh = MakeSimAmplEeprom(record, TSimAmplEepromState::NotAdjusted);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fresh.data()) + 32, 5), SimEepTestBytes({0x8A, 0xA3, 0, 0, 22}));
    EXPECT_EQ(fresh[27], 5);
    EXPECT_EQ(fresh[161], 1);
    EXPECT_EQ(fresh[41], 0xFF); // no calibration block
    EXPECT_EQ(fresh[206], 0xFF);

    const auto adjusted = MakeSimAmplEeprom(record, TSimAmplEepromState::Adjusted);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(adjusted.data()) + 32, 5), SimEepTestBytes({0x8A, 0xA2, 0, 0, 22}));
    // Type 9: excitation factors at 3, bridge resistors at 206, 16-bit bridge values at 192.
    const auto at = [&](int a) {
        return std::bit_cast<float>(std::uint32_t(adjusted[a]) | (std::uint32_t(adjusted[a + 1]) << 8)
                                    | (std::uint32_t(adjusted[a + 2]) << 16) | (std::uint32_t(adjusted[a + 3]) << 24));
    };
    EXPECT_EQ(at(3), SimAmplEepromFactor(3));
    EXPECT_EQ(at(11), SimAmplEepromOffset(11));
    EXPECT_EQ(adjusted[192] | (adjusted[193] << 8), 10192);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(adjusted.data()) + 206, 5), SimEepTestBytes({2, 120, 0, 0x5E, 1}));
}

TEST(TSimulatedAmplEeprom, BootloaderAnswersOnlyItsOwnCommands)
{
    TSimEepTestModule module;
    module.Memory.HardwareVariant = 2;
    EXPECT_FALSE(module.Send(87, QByteArray(3, '\0')).has_value()); // 87 with data is not the entry
    EXPECT_FALSE(module.Send(87, QByteArray())->has_value());      // variant 1: refused
    ASSERT_TRUE(module.Send(88, QByteArray())->has_value());
    EXPECT_FALSE(module.Send(154, SimEepTestBytes({0, 1}))->has_value());
    EXPECT_EQ(module.Send(80, SimEepTestBytes({0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8})),
              std::optional<QByteArray>(QByteArray()));
    EXPECT_EQ(module.Memory.Flash[0x100 + 7], 8);
    ASSERT_TRUE(module.Send(83, QByteArray())->has_value());
    EXPECT_TRUE(module.Send(154, SimEepTestBytes({0, 1}))->has_value());
}

} // namespace
} // namespace velmora::platform::station
