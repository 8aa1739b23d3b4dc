// The first family's single-channel voltage module (its input on a BNC connector) and its
// single-channel high-voltage module, each on a rack of its own behind the gate, driven from the
// main window: the voltage module's converter sees its input inverted through a divider per range,
// the high-voltage module's its one 1000 V range directly on the board's high-voltage path, each
// range off by a hidden gain and offset of its own, corrected by the pair the module keeps. Never
// adjusted, the analog-input tests fail; the adjustment with the dialog's defaults writes the
// pairs into the module's dictionary; the check with the defaults then passes every group at the
// plan's counts (analog inputs, noise floors, the low-pass filter and the retransmitted samples);
// and one range's gain raised 1 % fails exactly that range.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/StationHiddenErrors.h"

namespace velmora::e2etests {
namespace {

// What a road asserts of one module's plans.
struct TE2ETavrenSingleModule {
    TE2ERackModule Module;
    std::uint32_t Option;
    int ErpId;
    // The group of its analog inputs in the procedure dialog.
    const char* InputGroup;
    // Where the module keeps range r's pair in its channel object: the offset (mV) at OffsetSub
    // + 2r, the gain after it.
    std::uint8_t OffsetSub;
    // The check's analog-input rates and its noise-floor tests (over all ranges).
    int Rates;
    int NoiseFloors;
    // The largest reference of the check's analog inputs (V): 98 % of the widest range, or the
    // high-voltage module's 900 V, below the 1000 V the calibrator is ever asked for.
    double LargestReference;
    // The range whose gain the fault raises, and the tests that then fail.
    int RaisedRange;
    QSet<QString> RaisedFails;
};

// The voltage module: ranges of 50 V to 0.1 V, inverted through dividers near 1/1.22, 1/1.69,
// 1/1.14 and 1/1.14; its analog inputs at 100, 1000 and 40000 S/s, its noise floors at 100 and
// 40000 S/s on every range.
const TE2ETavrenSingleModule E2ETavrenLv1 = {
    .Module = {.Entry = "TAVREN-1xLV (D80000161)", .Serial = "D80000161", .Slave = 1, .Channels = 1,
               .Ranges = {50, 10, 1, 0.1}, .RangeCount = 4, .RangeScales = {-1 / 1.22, -1 / 1.69, -1 / 1.14, -1 / 1.14},
               .Defaults = true, .LowPassTests = 1},
    .Option = platform::station::StationTavrenLV1DeviceId, .ErpId = 66, .InputGroup = "Analog IN", .OffsetSub = 12,
    .Rates = 3, .NoiseFloors = 8, .LargestReference = 49, .RaisedRange = 1,
    .RaisedFails = {QStringLiteral("1 10V 100"), QStringLiteral("1 10V 1000"), QStringLiteral("1 10V 40000")}};
// The high-voltage module: one 1000 V range read directly; its inputs at 100, 1000 and 40000
// S/s (-900 V to 900 V), a noise floor at each.
const TE2ETavrenSingleModule E2ETavrenHv1 = {
    .Module = {.Entry = "TAVREN-1xHV (D80000152)", .Serial = "D80000152", .Slave = 1, .Channels = 1, .Ranges = {1000},
               .RangeCount = 1, .Scale = 1.0, .Defaults = true, .LowPassTests = 1},
    .Option = platform::station::StationTavrenHV1DeviceId, .ErpId = 67, .InputGroup = "High voltage IN", .OffsetSub = 2,
    .Rates = 3, .NoiseFloors = 3, .LargestReference = 900, .RaisedRange = 0,
    .RaisedFails = {QStringLiteral("1 1000V 100"), QStringLiteral("1 1000V 1000"), QStringLiteral("1 1000V 40000")}};

class E2ETavrenSingleRoadBase : public E2EPelmirOneModuleRackRoad {
protected:
    virtual const TE2ETavrenSingleModule& Single() const = 0;
    const TE2ERackModule& RackModule() const override { return Single().Module; }
    std::uint32_t RackModuleOption() const override { return Single().Option; }
    int RackModuleErpId() const override { return Single().ErpId; }

    // The float32 the module keeps at sub-index ASub of its channel object; NaN without one.
    float Kept(std::uint8_t ASub)
    {
        const QByteArray bytes = Slave(RackModule()).EntryValue(0x8040, ASub);
        float value = std::nanf("");
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }

    // Each range's pair as the module keeps it undoes its divider and hidden errors: the input x
    // reads s (1 + g) x + o, the module gives (reading + offset / 1000) x gain, within 0.03 % of x
    // and 0.02 % of the full scale + 0.1 mV of x at 0 and at 90 % of the full scale either way.
    void ExpectKeptPairsUndoTheErrors()
    {
        const TE2ETavrenSingleModule& single = Single();
        const TE2ERackModule& module = single.Module;
        for (int r = 0; r < module.RangeCount; ++r) {
            SCOPED_TRACE(QStringLiteral("range %1").arg(r).toStdString());
            const double offset = Kept(static_cast<std::uint8_t>(single.OffsetSub + 2 * r));
            const double gain = Kept(static_cast<std::uint8_t>(single.OffsetSub + 2 * r + 1));
            ASSERT_TRUE(std::isfinite(offset) && std::isfinite(gain));
            EXPECT_NE(gain, 1.0) << "the adjustment wrote this range";
            const platform::station::TStationChannelErrors hidden =
                platform::station::StationRackInputErrors(QString::fromLatin1(module.Serial), 0, r);
            const double scale = module.Ranges[std::size_t(r)];
            const double divider = module.RangeScales[std::size_t(r)] != 0 ? module.RangeScales[std::size_t(r)] : module.Scale;
            for (const double x : {-0.9 * scale, 0.0, 0.9 * scale}) {
                const double read = (divider * (1 + hidden.GainError) * x + hidden.Offset + offset / 1000) * gain;
                EXPECT_LE(std::fabs(read - x), 0.0003 * std::fabs(x) + 0.0002 * scale + 0.0001) << "at " << x;
            }
        }
    }

    // The road: a check of the analog inputs never adjusted, the adjustment and the check with the
    // dialog's defaults, the fault check.
    void Run()
    {
        const TE2ETavrenSingleModule& single = Single();
        const TE2ERackModule& module = single.Module;
        const QString group = QString::fromLatin1(single.InputGroup);
        const int aiTests = module.RangeCount * single.Rates;
        QSet<QString> never;
        int neverTests = 0;
        QSet<QString> raised;
        int raisedTests = 0;
        QString xml;
        RunProgram([&](app::TMainForm& AForm) {
            never = CheckNeverAdjusted(AForm, neverTests, {group});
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

            raised = CheckWithARaisedGain(AForm, module, 0, single.RaisedRange, raisedTests, group);
        });
        ExpectOnlyPrompts();

        // Never adjusted, every analog-input test failed.
        EXPECT_EQ(neverTests, aiTests);
        EXPECT_EQ(never.size(), std::size_t(aiTests)) << QStringList(never.values()).join(QLatin1Char(' ')).toStdString();

        // The check with the defaults passed every test, with no unknown number, at the plan's
        // counts: the analog inputs of every range at each rate, the noise floors, one low-pass
        // filter test and the retransmitted samples once.
        ASSERT_FALSE(xml.isEmpty());
        EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
        static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"), QRegularExpression::CaseInsensitiveOption);
        EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
        int tests = 0;
        EXPECT_TRUE(E2ERackFailedAITests(xml, &tests).isEmpty());
        EXPECT_EQ(tests, aiTests);
        EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), single.NoiseFloors);
        EXPECT_EQ(xml.count(QStringLiteral("<LPFilter ")), module.LowPassTests);
        EXPECT_EQ(xml.count(QStringLiteral("<ECATRetransmitTest")), 1);
        // Each analog-input point asked the calibrator for its reference, none beyond the plan's
        // largest.
        static const QRegularExpression reference(QStringLiteral(R"re(<Reference>([^<]+)</Reference>)re"));
        static const QRegularExpression aiTest(QStringLiteral(R"re(<AITest [^>]*>(.*?)</AITest>)re"),
                                               QRegularExpression::DotMatchesEverythingOption);
        double largest = 0;
        for (auto t = aiTest.globalMatch(xml); t.hasNext();)
            for (auto r = reference.globalMatch(t.next().captured(1)); r.hasNext();)
                largest = std::max(largest, std::fabs(r.next().captured(1).toDouble()));
        EXPECT_NEAR(largest, single.LargestReference, 1e-6);

        // One gain raised 1 %: exactly that range fails, at each rate.
        EXPECT_EQ(raisedTests, aiTests);
        EXPECT_EQ(raised, single.RaisedFails) << QStringList(raised.values()).join(QLatin1Char(' ')).toStdString();
    }
};

class E2ETavrenLv1Road : public E2ETavrenSingleRoadBase {
protected:
    const TE2ETavrenSingleModule& Single() const override { return E2ETavrenLv1; }
};

class E2ETavrenHv1Road : public E2ETavrenSingleRoadBase {
protected:
    const TE2ETavrenSingleModule& Single() const override { return E2ETavrenHv1; }
};

TEST_F(E2ETavrenLv1Road, TheSingleChannelVoltageModuleIsAdjustedAndCheckedThroughTheLoop) { Run(); }

TEST_F(E2ETavrenHv1Road, TheSingleChannelHighVoltageModuleIsAdjustedAndCheckedThroughTheLoop) { Run(); }

} // namespace
} // namespace velmora::e2etests
