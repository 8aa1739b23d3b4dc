// The stand-ins behind the clamp and adapter initialisations: the header serial number a clamp's
// serial text gives, the clamp
// detection's answers for an input out of range or without a TEDS memory.
#include "amplifiers/TedsHelper.h"
#include "app/standin/CurrentClampHelperStandIn.h"
#include "app/standin/CurrentClampStandIn.h"
#include "core/ui/UserDialogs.h"

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

TEST(ClampStandIns, TheHeaderKeepsTheLongestTailThatFitsReadAsDecimalWhenItCan)
{
    constexpr std::int64_t ieeeMax = (std::int64_t(1) << 24) - 1;
    const struct {
        const char* Text;
        std::int32_t Serial;
    } cases[] = {
        {"123", 123},
        {"A1", 161},                // no decimal number: hexadecimal
        {"98765432", 8765432},      // 98765432 exceeds 24 bits: its last seven digits
        {"DA17000001", 7000001},
        {"XYZ", 0},                 // no hexadecimal number
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCurrentClamp::HeaderSerialFromText(QString::fromLatin1(c.Text), ieeeMax), c.Serial) << c.Text;
}

TEST(ClampStandIns, DetectionOutOfRangeLeavesTheClampAndWithoutTedsClearsIt)
{
    amplifiers::TTedsHelper teds;
    teds.SetCount(8);
    TCurrentClampHelper helper;
    helper.TedsHelper = &teds;
    TCurrentClampRecordList models;
    TCurrentClamp::GetCurrentClampList(models);
    ASSERT_FALSE(models.empty());
    std::unique_ptr<TCurrentClamp> clamp = TCurrentClamp::CreateCurrentClamp(models[0]);
    const TCurrentClamp* kept = clamp.get();
    EXPECT_FALSE(helper.DetectDevice(8, clamp));
    EXPECT_EQ(clamp.get(), kept);
    EXPECT_FALSE(helper.DetectDevice(0, clamp));
    EXPECT_EQ(clamp, nullptr);
}

} // namespace
} // namespace velmora::app
