// The first family's 8-channel low-current module (the first family's 8-channel voltage module's
// device id, told apart by sub type 1 in its information EEPROM) on a rack of its own behind the
// gate, driven from the main window: every channel a current input through its internal shunt,
// read as some x / 1.37 through a hidden gain and offset of its own, corrected by the one pair it
// keeps per channel (its offset, and a slow and a fast gain: its converters' fast mode reads
// through the latter). Never adjusted, its current tests fail; the adjustment with the dialog's
// defaults writes each channel's pair into the module's dictionary; the check with the defaults
// then passes every group at the plan's counts; and a slow gain and a fast gain raised 1 % fail
// exactly the rates each serves on its own channel.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/DefaultStation.h"
#include "platform/station/StationHiddenErrors.h"

#include <QElapsedTimer>

#include <cstdio>
#include <map>

namespace velmora::e2etests {
namespace {

// Its plan: the current tests of every channel at 100, 1000 and 20000 S/s on its one 20 mA range,
// the noise floors at 100 and 20000 S/s, a low-pass filter test per channel read with an
// alternating current and the retransmitted samples.
const TE2ERackModule E2ETavrenLa8 = {.Entry = "TAVRENi-8xLA (D80000101)", .Serial = "D80000101", .Slave = 1,
                                     .Channels = 8, .Ranges = {20}, .RangeCount = 1, .Scale = 1 / 1.37,
                                     .Defaults = true, .LowPassTests = 1};

// Where each channel object keeps the offset (counts), the slow gain and the fast gain.
constexpr std::uint8_t E2ETavrenLaOffsetSub = 2;
constexpr std::uint8_t E2ETavrenLaSlowGainSub = 3;
constexpr std::uint8_t E2ETavrenLaFastGainSub = 4;

class E2ETavrenLa8Road : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ETavrenLa8; }
    std::uint32_t RackModuleOption() const override { return platform::station::StationTavrenLowCurrentOption; }
    int RackModuleErpId() const override { return 68; }

    // The float32 channel ACh keeps at sub-index ASub; NaN without one.
    float Kept(int ACh, std::uint8_t ASub)
    {
        const QByteArray bytes = Slave(E2ETavrenLa8).EntryValue(static_cast<std::uint16_t>(0x8040 + ACh), ASub);
        float value = std::nanf("");
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }

    // Raises the float32 channel ACh keeps at sub-index ASub 1 % in the module's dictionary.
    void Raise(int ACh, std::uint8_t ASub)
    {
        const auto index = static_cast<std::uint16_t>(0x8040 + ACh);
        platform::station::TSimulatedCoeEntry entry = Slave(E2ETavrenLa8).Dictionary()[index].Entries[ASub];
        ASSERT_EQ(entry.Value.size(), 4);
        float value = 0;
        std::memcpy(&value, entry.Value.constData(), 4);
        value *= 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&value), 4);
        Slave(E2ETavrenLa8).SetEntry(index, ASub, entry);
    }

    // Each channel's pair as the module keeps and applies it undoes the hidden errors of the
    // station's input: a current x reads (1 + g) x / 1.37 + o, the module gives it back within
    // 0.02 % of x and 20 nA at 0 and at 90 % of 20 mA either way. Its slow and fast gains are
    // the same number, measured at the adjustment's one rate.
    void ExpectKeptPairsUndoTheErrors()
    {
        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(E2ETavrenLa8), layout));
        for (int ch = 0; ch < E2ETavrenLa8.Channels; ++ch) {
            SCOPED_TRACE(QStringLiteral("channel %1").arg(ch).toStdString());
            const float slow = Kept(ch, E2ETavrenLaSlowGainSub);
            ASSERT_TRUE(std::isfinite(slow) && std::isfinite(Kept(ch, E2ETavrenLaOffsetSub)));
            EXPECT_NE(slow, 1.0f) << "the adjustment wrote this channel";
            EXPECT_EQ(Kept(ch, E2ETavrenLaFastGainSub), slow);
            const platform::station::TStationCoefficients applied =
                platform::station::SimulatedAppliedCoefficients(Slave(E2ETavrenLa8), layout, ch, 0);
            EXPECT_DOUBLE_EQ(applied.Gain, slow);
            const platform::station::TStationChannelErrors hidden =
                platform::station::StationRackInputErrors(QString::fromLatin1(E2ETavrenLa8.Serial), ch, 0);
            for (const double x : {-18.0, 0.0, 18.0}) {
                const double read = ((1 + hidden.GainError) * x / 1.37 + hidden.Offset) * applied.Gain + applied.Offset;
                EXPECT_LE(std::fabs(read - x), 0.0002 * std::fabs(x) + 0.00002) << "at " << x << " mA";
            }
        }
    }
};

// Never adjusted, every channel's current tests fail at each of the check's three rates; the
// adjustment with the dialog's defaults writes pairs that undo every channel's hidden errors and
// dates the module; the check with the dialog's defaults passes every group at the plan's counts
// (five points at 20000 S/s, three at the other rates) and dates the module; and with channel 3's
// slow gain and channel 6's fast gain raised 1 % in the dictionary a check of the current tests
// fails channel 3 at 100 and 1000 S/s and channel 6 at 20000 S/s, and nothing else. Its four runs
// take some three minutes (over 30 s of CPU under the sanitizers: its current tests and noise
// floors wait for samples made after each change, in real time): run it with
// --gtest_also_run_disabled_tests.
TEST_F(E2ETavrenLa8Road, DISABLED_TheLowCurrentModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ETavrenLa8;
    QSet<QString> never;
    int neverTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    RunProgram([&](app::TMainForm& AForm) {
        never = CheckNeverAdjusted(AForm, neverTests);
        ASSERT_FALSE(HasFatalFailure());

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, true), QDate::currentDate()) << "the adjustment dates the module";
        ASSERT_NO_FATAL_FAILURE(ExpectKeptPairsUndoTheErrors());

        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, false), QDate::currentDate()) << "a full check dates the module";
        CheckTheCheckFiles(module);
        xml = ModuleCheck();

        ASSERT_NO_FATAL_FAILURE(Raise(5, E2ETavrenLaFastGainSub));
        raised = CheckWithARaisedGain(AForm, module, 2, 0, raisedTests);
    });
    ExpectOnlyPrompts();

    QSet<QString> every;
    for (int ch = 1; ch <= module.Channels; ++ch)
        for (const int rate : {100, 1000, 20000})
            every.insert(QStringLiteral("%1 20mA %2").arg(ch).arg(rate));
    EXPECT_EQ(neverTests, 3 * module.Channels);
    EXPECT_EQ(never, every) << QStringList(never.values()).join(QLatin1Char(' ')).toStdString();

    // The check with the defaults passed every test, with no unknown number: per channel the
    // current tests at three rates, the noise floors at 100 and 20000 S/s and a low-pass filter
    // test, then the retransmitted samples once.
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
    int tests = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &tests).isEmpty());
    EXPECT_EQ(tests, 3 * module.Channels);
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 2 * module.Channels);
    EXPECT_EQ(xml.count(QStringLiteral("<LPFilter ")), module.Channels);
    EXPECT_EQ(xml.count(QStringLiteral("<ECATRetransmitTest")), 1);
    // The references of each rate's current tests (mA), the same for every channel.
    static const QRegularExpression aiTest(QStringLiteral(R"re(<AITest [^>]*Samplerate="(\d+)"[^>]*>(.*?)</AITest>)re"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression reference(QStringLiteral(R"re(<Reference>([^<]+)</Reference>)re"));
    std::map<int, QSet<QString>> references;
    for (auto t = aiTest.globalMatch(xml); t.hasNext();) {
        const QRegularExpressionMatch one = t.next();
        QStringList points;
        for (auto r = reference.globalMatch(one.captured(2)); r.hasNext();)
            points << QString::number(r.next().captured(1).toDouble());
        references[one.captured(1).toInt()].insert(points.join(QLatin1Char(' ')));
    }
    const std::map<int, QSet<QString>> planned = {{100, {QStringLiteral("-20 0 20")}},
                                                  {1000, {QStringLiteral("-20 0 20")}},
                                                  {20000, {QStringLiteral("-20 -4 0 4 20")}}};
    EXPECT_EQ(references, planned);

    // A slow gain raised fails its channel's slow rates, a fast gain its channel's fast rate.
    EXPECT_EQ(raisedTests, 3 * module.Channels);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("3 20mA 100"), QStringLiteral("3 20mA 1000"), QStringLiteral("6 20mA 20000")}))
        << QStringList(raised.values()).join(QLatin1Char(' ')).toStdString();
    std::printf("first family's 8-channel low-current module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
