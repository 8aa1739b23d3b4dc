// The installable source of Now: a test steps the wall-clock time that log-in times and other
// date-time stamps take, and removing the source gives the real time back.
#include "core/runtime/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::core {
namespace {

TEST(NowSource, NowFollowsAnInstalledSourceAndTheWallClockAfterTheScope)
{
    const TDateTime fixed = EncodeDateTime(2024, 3, 5, 14, 30, 0, 0);
    TDateTime stepped = fixed;
    {
        TScopedNowSource source([&stepped]() { return stepped; });
        EXPECT_DOUBLE_EQ(Now(), fixed);
        stepped += 61.0 / 1440.0;
        EXPECT_DOUBLE_EQ(Now(), fixed + 61.0 / 1440.0);
        EXPECT_DOUBLE_EQ(Date(), EncodeDate(2024, 3, 5));
        EXPECT_NEAR(Time(), EncodeTime(15, 31, 0, 0), 1e-9);
    }
    const TDateTime wall = QDateTimeToDateTime(QDateTime::currentDateTime());
    EXPECT_LT(std::fabs(Now() - wall), 1.0 / 1440.0);
    EXPECT_FALSE(SetNowSource(TNowSource())); // nothing left installed
}

} // namespace
} // namespace velmora::core
