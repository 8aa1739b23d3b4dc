// The OrbenVOV motherboard's VCXO search over a clock model (linear, flat, out of reach) and the
// write-back of a found value into the station's device with its adjustment date.
#include "OrbenVovStation.h"

#include "core/MessageDialogUnit.h"
#include "families/network/OrbenVovMotherboard.h"
#include "procedure/BoardStatusTestsUnit.h"

#include <cmath>

namespace velmora::families::network::networktests {
namespace {

using Motherboard = TOrbenVovMotherboard;

TEST(OrbenVovVCXOSearch, ALinearClockIsFoundWithOneTrialAfterTheTwoCalibrationPoints)
{
    // 0.01 Hz per step, on 150 MHz at 2800000.
    const auto clock = [](std::uint32_t AValue) { return 150000000.0 + (double(AValue) - 2800000.0) * 0.01; };
    const Motherboard::TVCXOSearch search = Motherboard::SearchVCXO(clock);
    EXPECT_TRUE(search.Found);
    EXPECT_EQ(search.Value, 2800000u);
    EXPECT_NEAR(search.PPM, 0.0, 1e-9);
    EXPECT_EQ(search.Trials, (std::vector<std::uint32_t>{1500000, 4000000, 2800000}));
}

TEST(OrbenVovVCXOSearch, ABentClockNeedsCorrectionsWithinTenRounds)
{
    // A slope that grows with the value: the two-point estimate misses and is corrected.
    const auto clock = [](std::uint32_t AValue) {
        const double x = (double(AValue) - 2500000.0) / 1000000.0;
        return 150000000.0 + 20000.0 * x + 3000.0 * x * x;
    };
    const Motherboard::TVCXOSearch search = Motherboard::SearchVCXO(clock);
    ASSERT_TRUE(search.Found);
    EXPECT_GT(search.Trials.size(), 3u);
    EXPECT_LE(search.Trials.size(), 12u);
    EXPECT_LE(std::fabs(clock(search.Value) - 150000000.0), 1.0);
    EXPECT_NEAR(search.PPM, (clock(search.Value) - 150000000.0) / 150.0, 1e-9);
}

TEST(OrbenVovVCXOSearch, EqualReadingsOrAnEstimateOutOfReachEndTheSearchWithoutATrial)
{
    const Motherboard::TVCXOSearch flat = Motherboard::SearchVCXO([](std::uint32_t) { return 149999000.0; });
    EXPECT_FALSE(flat.Found);
    EXPECT_EQ(flat.Value, Motherboard::NotFoundValue);
    EXPECT_EQ(flat.Trials.size(), 2u);
    // 1e-5 Hz per step, 50 Hz low at the lowest value: the estimate is 6500000.
    const Motherboard::TVCXOSearch far = Motherboard::SearchVCXO(
        [](std::uint32_t AValue) { return 150000000.0 - 50 + (double(AValue) - 1500000.0) * 1e-5; });
    EXPECT_FALSE(far.Found);
    EXPECT_EQ(far.Trials.size(), 2u);
}

class OrbenVovMotherboardOnDevice : public OrbenVovStationFixture {};

TEST_F(OrbenVovMotherboardOnDevice, AFoundValueIsStoredReadBackAndDated)
{
    StartUnit({});
    QStringList dialogs;
    core::SetMessageDialogHook([&](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                   core::TModalResult, core::TSoundFile) {
        dialogs << AMessage;
        return core::mrOk;
    });
    TOrbenVovMotherboard motherboard(FUnit.get());
    motherboard.SetModuleIndex(-1);
    motherboard.PrepareAdjustment();
    ASSERT_EQ(motherboard.Tests().size(), 1u);
    auto& test = dynamic_cast<procedure::TVCXOTest&>(*motherboard.Tests()[0]);
    const QByteArray before = FDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue"));

    // A search without result leaves the stored value.
    test.FinishVCXOTest(9999);
    motherboard.AdjustModule();
    EXPECT_EQ(FDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue")), before);

    test.VCXOValue = 2800001;
    test.FinishVCXOTest(0.01);
    motherboard.AdjustModule();
    EXPECT_EQ(FDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue")), QByteArray("2800001"));
    EXPECT_NE(FDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("adjustmentdate")),
              QByteArray("15.03.2024"));
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(QLatin1Char('|')).toStdString();
    core::SetMessageDialogHook(nullptr);
}

} // namespace
} // namespace velmora::families::network::networktests
