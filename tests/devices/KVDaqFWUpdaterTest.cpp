// The plain firmware updater: the progress arithmetic as the handler sees it, the base upgrade,
// the result and status texts, the type choice and the user-action handshake.
#include "devices/KVDaqFWUpdater.h"

#include "core/runtime/Exception.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace velmora::devices {
namespace {

struct TStatusReport {
    std::int32_t Status;
    std::int32_t Percent;
    bool operator==(const TStatusReport&) const = default;
};

// Starts an upgrade on AUpdater that records every report into AReports.
std::int32_t StartRecording(TKVDaqFWUpdater& AUpdater, std::vector<TStatusReport>& AReports,
                            TKVDaqFWUpdaterActionEvent AOnAction = {})
{
    return AUpdater.UpgradeFirmware(
        QStringLiteral("ORBEN"), {}, QStringLiteral("1.0"),
        [&AReports, &AUpdater](TKVDaqFWUpdater* ASender, std::int32_t AStatus, std::int32_t APercent) {
            EXPECT_EQ(ASender, &AUpdater);
            AReports.push_back({AStatus, APercent});
        },
        std::move(AOnAction), false);
}

class TTypedUpdater : public TKVDaqFWUpdater {
public:
    explicit TTypedUpdater(QStringList ATypes) : FTypes(std::move(ATypes)) {}
    QStringList SupportsDeviceTypes() override { return FTypes; }

private:
    QStringList FTypes;
};

TEST(TKVDaqFWUpdater, BaseUpgradeReportsStartedOnceAndAnswersNotSupported)
{
    TKVDaqFWUpdater updater;
    updater.SetFilesSize(10);
    updater.SetFilesPos(7);
    std::vector<TStatusReport> reports;
    EXPECT_EQ(StartRecording(updater, reports), 1);
    EXPECT_EQ(reports, (std::vector<TStatusReport>{{1, 0}}));
    EXPECT_EQ(updater.FilesSize(), 0);
    EXPECT_EQ(updater.FilesPos(), 0);
    // The handler stays in place after the call.
    updater.UpdateStatus(ps_Erasing);
    EXPECT_EQ(reports.back(), (TStatusReport{8, 0}));
}

TEST(TKVDaqFWUpdater, ReportsTheTruncatedPercentageClampedToTheRange)
{
    struct TCase {
        const char* Name;
        std::int64_t Size;
        std::int64_t Pos;
        std::int32_t Percent;
    };
    const TCase cases[] = {
        {"size 0 whatever the position", 0, 5000, 0},
        {"a third truncated", 3, 1, 33},
        {"two thirds truncated", 3, 2, 66},
        {"done", 16384, 16384, 100},
        {"past the size", 200, 300, 100},
        {"negative position", 200, -10, 0},
        {"large sizes in double precision", std::int64_t(1) << 40, std::int64_t(1) << 39, 50},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKVDaqFWUpdater updater;
        std::vector<TStatusReport> reports;
        StartRecording(updater, reports);
        updater.UpdateStatus(ps_UploadingFPGA);
        updater.SetFilesSize(c.Size);
        updater.SetFilesPos(c.Pos); // a plain store: no report
        EXPECT_EQ(reports.size(), 2u);
        updater.AddProgress(0);
        EXPECT_EQ(reports.back(), (TStatusReport{5, c.Percent}));
    }
}

TEST(TKVDaqFWUpdater, AddAndSetProgressMoveThePositionAndReportEachTime)
{
    TKVDaqFWUpdater updater;
    std::vector<TStatusReport> reports;
    StartRecording(updater, reports);
    updater.SetFilesSize(64);
    updater.UpdateStatus(ps_UploadingFx2);
    updater.AddProgress(16);
    updater.AddProgress(16);
    updater.SetProgress(48);
    EXPECT_EQ(updater.FilesPos(), 48);
    EXPECT_EQ(reports, (std::vector<TStatusReport>{{1, 0}, {6, 0}, {6, 25}, {6, 50}, {6, 75}}));
}

TEST(TKVDaqFWUpdater, WithoutAStatusHandlerOnlyMovesThePosition)
{
    TKVDaqFWUpdater updater;
    updater.AddProgress(12);
    updater.UpdateStatus(ps_Erasing);
    EXPECT_EQ(updater.FilesPos(), 12);
    EXPECT_EQ(updater.ProgrammingStatus(), 8);
}

TEST(TKVDaqFWUpdater, APositionOverflowRaises)
{
    TKVDaqFWUpdater updater;
    updater.SetFilesPos(std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(updater.AddProgress(1), core::EIntOverflow);
    EXPECT_EQ(updater.FilesPos(), std::numeric_limits<std::int64_t>::max());
}

TEST(TKVDaqFWUpdater, ResultTextsCoverOneToTwentyNineOnly)
{
    TKVDaqFWUpdater updater;
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, ""},  {-1, ""}, {30, ""}, {1, "Not supported"}, {9, "(Re)Connection failed"},
        {10, "Erase flash"}, {22, "Installing bit-stream"}, {29, "Flash command error"},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(updater.GetUpgradeResultDescription(code), QString::fromLatin1(text));
    }
}

TEST(TKVDaqFWUpdater, StatusWordsCarryTheirSuffixAndFallBackToUploading)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "Uploading"},         {1, "Uploading"},  {23, "Uploading"},
        {2, "Connecting"},        {5, "Uploading FPGA"}, {6, "Uploading Fx2"},
        {8, "Erasing"},           {14, "Installing bitstream"},
        {21, "Uploading amplifier firmware"}, {22, "Uploading ESI"},
    };
    for (const auto& [status, text] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(TKVDaqFWUpdater::ProgrammingStatusText(status), QString::fromLatin1(text));
    }
}

TEST(TKVDaqFWUpdater, PlainUpdaterSupportsNothingAndKeepsTheNeutralAnswers)
{
    TKVDaqFWUpdater updater;
    EXPECT_FALSE(updater.SupportsFirmwareUpgrade());
    EXPECT_TRUE(updater.GetFirmwareDeviceType().isEmpty());
    EXPECT_EQ(updater.Priority(), 0);
    EXPECT_TRUE(updater.GetNeedsSwappedBits(QStringLiteral("ORBEN")));
    EXPECT_FALSE(updater.GetNeedsPowerCycle());
    EXPECT_FALSE(updater.IsReadOnly());
    EXPECT_EQ(updater.GetSlave(), nullptr);
    EXPECT_EQ(updater.GetGeneralDeviceName(QStringLiteral("X-1")), QStringLiteral("X-1"));
}

TEST(TKVDaqFWUpdater, PreselectsATypeOnlyWhenItIsTheOnlyOne)
{
    TTypedUpdater one({QStringLiteral("KV-CAN2")});
    EXPECT_TRUE(one.SupportsFirmwareUpgrade());
    EXPECT_EQ(one.GetFirmwareDeviceType(), QStringLiteral("KV-CAN2"));
    TTypedUpdater two({QStringLiteral("KV-CAN8"), QStringLiteral("KV-CAN8-I")});
    EXPECT_TRUE(two.SupportsFirmwareUpgrade());
    EXPECT_TRUE(two.GetFirmwareDeviceType().isEmpty());
}

TEST(TKVDaqFWUpdater, IsOrbenMatchesTheFourNamesExactly)
{
    const std::pair<const char*, bool> cases[] = {
        {"ORBEN", true},       {"ORBEN-CD", true},   {"ORBEN-CDI", true}, {"ORBEN-HS", true},
        {"orben-cdi", false},  {"ORBEN-CDA", false}, {"ORBEN-HS-I", false}, {"", false},
    };
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(TKVDaqFWUpdater::IsOrben(QString::fromLatin1(type)), expected);
    }
}

TEST(TKVDaqFWUpdater, UserActionAsksTheHandlerAndNeedsOne)
{
    TKVDaqFWUpdater updater;
    EXPECT_THROW(updater.DoUpdateAction(ua_ReconnectManually), core::EAssertionFailed);

    std::vector<TStatusReport> reports;
    std::vector<TKVDaqFWUpdaterAction> asked;
    StartRecording(updater, reports, [&asked](TKVDaqFWUpdater*, TKVDaqFWUpdaterAction AAction) {
        asked.push_back(AAction);
        return AAction != ua_FlashAllImage;
    });
    EXPECT_TRUE(updater.DoUpdateAction(ua_ReconnectBeforeContinuing));
    EXPECT_FALSE(updater.DoUpdateAction(ua_FlashAllImage));
    EXPECT_EQ(asked, (std::vector<TKVDaqFWUpdaterAction>{ua_ReconnectBeforeContinuing, ua_FlashAllImage}));
}

} // namespace
} // namespace velmora::devices
