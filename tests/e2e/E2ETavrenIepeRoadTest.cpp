// The first family's IEPE modules, the 8-channel and the single-channel one, each on a rack of its
// own behind the gate, driven from the main window: their inputs read through a divider and hidden
// gain and offset errors per channel and range, corrected by the pairs the module keeps; each
// channel's IEPE source errs by hidden current and voltage errors of its own. Never adjusted, the
// analog-input tests fail; the adjustment with the dialog's defaults writes the pairs into the
// module's dictionary; the check with the defaults then passes every group at the plan's counts
// (analog inputs, noise floors, the TEDS line in IEPE mode, both high-pass filters, the IEPE
// voltage and currents, the sensor status, the 8-channel module's low-pass filter and the
// retransmitted samples); and one channel's gain of one range raised 1 % fails exactly that
// channel and range. The 8-channel module's two-pass hardware (on demand) takes the bench's
// cables on half of its inputs at a time: each run asks the operator to connect its even
// channels and then its odd ones, and the road moves the cables as asked.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/StationHiddenErrors.h"

#include <mutex>
#include <vector>

namespace velmora::e2etests {
namespace {

// What a road asserts of one module's plans.
struct TE2ETavrenIepeModule {
    TE2ERackModule Module;
    std::uint32_t Option;
    int ErpId;
    // The check's analog-input rates and noise-floor tests per channel (over all ranges).
    int Rates;
    int NoiseFloors;
    // The channel and range whose gain the fault raises, and the tests that then fail.
    int RaisedChannel;
    int RaisedRange;
    QSet<QString> RaisedFails;
    // The operator is asked to terminate the inputs for the noise floors.
    bool Terminators;
    // Each run measures the even channels and then the odd ones, the operator moving the
    // cables between them as asked.
    bool TwoPasses = false;
};

// The 8-channel module: three rates (100, 1000 and 20000 S/s), noise floors at 1000 S/s on its
// 10 V range and at 10000 S/s on all four, one low-pass filter test per channel.
const TE2ETavrenIepeModule E2ETavrenAcc8 = {
    .Module = {.Entry = "TAVREN-8xACC (D80000108)", .Serial = "D80000108", .Slave = 1, .Channels = 8,
               .Ranges = {10, 5, 1, 0.2}, .RangeCount = 4, .RangeScales = {1 / 1.23, 1 / 1.23, 1 / 1.175, 1 / 1.21},
               .Defaults = true, .LowPassTests = 1},
    .Option = platform::station::StationTavrenIEPEDeviceId, .ErpId = 64, .Rates = 3, .NoiseFloors = 5,
    .RaisedChannel = 5, .RaisedRange = 2,
    .RaisedFails = {QStringLiteral("6 1V 100"), QStringLiteral("6 1V 1000"), QStringLiteral("6 1V 20000")},
    .Terminators = true};
// The 8-channel module in its hardware 1.F.4.0: the plans of the one-pass hardware, each run in
// two passes; the raised gain on a channel of the second pass.
const TE2ETavrenIepeModule E2ETavrenAcc8TwoPass = {
    .Module = {.Entry = "TAVREN-8xACC (D80001108)", .Serial = "D80001108", .Slave = 1, .Channels = 8,
               .Ranges = {10, 5, 1, 0.2}, .RangeCount = 4, .RangeScales = {1 / 1.23, 1 / 1.23, 1 / 1.175, 1 / 1.21},
               .Defaults = true, .LowPassTests = 1},
    .Option = platform::station::StationTavrenIEPETwoPassOption, .ErpId = 72, .Rates = 3, .NoiseFloors = 5,
    .RaisedChannel = 5, .RaisedRange = 2,
    .RaisedFails = {QStringLiteral("6 1V 100"), QStringLiteral("6 1V 1000"), QStringLiteral("6 1V 20000")},
    .Terminators = true, .TwoPasses = true};
// The single-channel module: four rates (100, 5000, 10000 and 20000 S/s), a noise floor at each
// on every range, no low-pass filter test.
const TE2ETavrenIepeModule E2ETavrenAcc1 = {
    .Module = {.Entry = "TAVREN-1xACC (D80000157)", .Serial = "D80000157", .Slave = 1, .Channels = 1,
               .Ranges = {10, 5, 1, 0.2}, .RangeCount = 4, .RangeScales = {1 / 1.25, 1 / 1.25, 1 / 1.25, 1 / 1.25},
               .Defaults = true},
    .Option = platform::station::StationTavrenIEPE1DeviceId, .ErpId = 65, .Rates = 4, .NoiseFloors = 16,
    .RaisedChannel = 0, .RaisedRange = 3,
    .RaisedFails = {QStringLiteral("1 0.2V 100"), QStringLiteral("1 0.2V 5000"), QStringLiteral("1 0.2V 10000"),
                    QStringLiteral("1 0.2V 20000")},
    .Terminators = false};

class E2ETavrenIepeRoadBase : public E2EPelmirOneModuleRackRoad {
protected:
    virtual const TE2ETavrenIepeModule& Iepe() const = 0;
    const TE2ERackModule& RackModule() const override { return Iepe().Module; }
    std::uint32_t RackModuleOption() const override { return Iepe().Option; }
    int RackModuleErpId() const override { return Iepe().ErpId; }

    // The float32 channel AChannel keeps at sub-index ASub of its object; NaN without one.
    float Kept(int AChannel, std::uint8_t ASub)
    {
        const QByteArray bytes = Slave(RackModule()).EntryValue(static_cast<std::uint16_t>(0x8040 + AChannel), ASub);
        float value = std::nanf("");
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }

    // Each channel's and range's pair as the module keeps it (offset in mV at 7 + 2r, gain at
    // 8 + 2r) undoes its divider and hidden errors: the input x reads s (1 + g) x + o, the module
    // gives (reading + offset / 1000) x gain, within 0.03 % of x and 0.02 % of the full scale +
    // 0.1 mV of x at 0 and at 90 % of the full scale either way.
    void ExpectKeptPairsUndoTheErrors()
    {
        const TE2ERackModule& module = RackModule();
        for (int ch = 0; ch < module.Channels; ++ch)
            for (int r = 0; r < module.RangeCount; ++r) {
                SCOPED_TRACE(QStringLiteral("channel %1 range %2").arg(ch).arg(r).toStdString());
                const double offset = Kept(ch, static_cast<std::uint8_t>(7 + 2 * r));
                const double gain = Kept(ch, static_cast<std::uint8_t>(8 + 2 * r));
                ASSERT_TRUE(std::isfinite(offset) && std::isfinite(gain));
                EXPECT_NE(gain, 1.0) << "the adjustment wrote this range";
                const platform::station::TStationChannelErrors hidden =
                    platform::station::StationRackInputErrors(QString::fromLatin1(module.Serial), ch, r);
                const double scale = module.Ranges[std::size_t(r)];
                for (const double x : {-0.9 * scale, 0.0, 0.9 * scale}) {
                    const double read = (module.RangeScales[std::size_t(r)] * (1 + hidden.GainError) * x + hidden.Offset + offset / 1000) * gain;
                    EXPECT_LE(std::fabs(read - x), 0.0003 * std::fabs(x) + 0.0002 * scale + 0.0001) << "at " << x;
                }
            }
    }

    // The road: a check of the analog inputs never adjusted, the adjustment and the check with the
    // dialog's defaults, the fault check.
    void Run()
    {
        const TE2ETavrenIepeModule& iepe = Iepe();
        const TE2ERackModule& module = iepe.Module;
        const int aiTests = module.Channels * module.RangeCount * iepe.Rates;
        QSet<QString> never;
        int neverTests = 0;
        QSet<QString> raised;
        int raisedTests = 0;
        QString xml;
        // The channels (from 1) each pass prompt names, in their order; the operator plugs the
        // cables on them and off the others.
        std::mutex promptLock;
        QList<QList<int>> prompted;
        if (iepe.TwoPasses)
            FPlatform.OnShow = [&]() {
                const QString last = FPlatform.Messages().value(FPlatform.Messages().size() - 1);
                if (!last.startsWith(QStringLiteral("Connect channels:")))
                    return;
                static const QRegularExpression listed(QStringLiteral(R"re(Channel (\d+) \()re"));
                QList<int> channels;
                std::vector<int> cabled;
                for (auto m = listed.globalMatch(last); m.hasNext();) {
                    channels << m.next().captured(1).toInt();
                    cabled.push_back(channels.back() - 1);
                }
                EXPECT_TRUE(Station().PlugEthercatRackCables(QString::fromLatin1(module.Serial), cabled)) << last.toStdString();
                std::lock_guard lock(promptLock);
                prompted << channels;
            };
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

            raised = CheckWithARaisedGain(AForm, module, iepe.RaisedChannel, iepe.RaisedRange, raisedTests);
        });
        FPlatform.OnShow = nullptr;
        if (iepe.TwoPasses) {
            // Each of the four runs (the check never adjusted, the adjustment, the check, the
            // fault check) measured the even channels, then the odd ones.
            const QList<int> even{1, 3, 5, 7};
            const QList<int> odd{2, 4, 6, 8};
            EXPECT_EQ(prompted, (QList<QList<int>>{even, odd, even, odd, even, odd, even, odd}));
            for (const QString& dialog : Dialogs())
                EXPECT_TRUE(dialog.startsWith(QStringLiteral("Please connect")) || dialog.startsWith(QStringLiteral("Device warranty"))
                            || dialog.startsWith(QStringLiteral("Connect channels:")))
                    << Dialogs().join(QStringLiteral(" | ")).toStdString();
        } else {
            ExpectOnlyPrompts();
        }
        static const QRegularExpression terminate(QStringLiteral("^Please connect terminators to the inputs"));
        EXPECT_EQ(!Dialogs().filter(terminate).isEmpty(), iepe.Terminators) << Dialogs().join(QStringLiteral(" | ")).toStdString();

        // Never adjusted, every analog-input test failed (its divider alone reads some 20 % low).
        EXPECT_EQ(neverTests, aiTests);
        EXPECT_EQ(never.size(), std::size_t(aiTests)) << QStringList(never.values()).join(QLatin1Char(' ')).toStdString();

        // The check with the defaults passed every test, with no unknown number, at the plan's
        // counts: per channel its analog inputs and noise floors, a TEDS read in IEPE mode, the
        // decays of both high-pass filters, the IEPE voltage, both IEPE currents and the sensor
        // status; the module's retransmitted samples once.
        ASSERT_FALSE(xml.isEmpty());
        EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
        static const QRegularExpression unknown(QStringLiteral(R"re([>"][-+]?(nan|inf)[<"])re"), QRegularExpression::CaseInsensitiveOption);
        EXPECT_FALSE(xml.contains(unknown)) << xml.toStdString();
        EXPECT_FALSE(xml.contains(QStringLiteral("NAN")));
        int tests = 0;
        EXPECT_TRUE(E2ERackFailedAITests(xml, &tests).isEmpty());
        EXPECT_EQ(tests, aiTests);
        const std::pair<const char*, int> perChannel[] = {
            {"<NoiseFloorTest ", iepe.NoiseFloors}, {"<TEDS Type=", 1}, {"<HPFilter ", 2}, {"<IEPEVoltage ", 1},
            {"<IEPECurrent ", 2}, {"<ExcitationStatus", 1}, {"<LPFilter ", module.LowPassTests}};
        for (const auto& [element, count] : perChannel)
            EXPECT_EQ(xml.count(QLatin1String(element)), count * module.Channels) << element;
        EXPECT_EQ(xml.count(QStringLiteral("<ECATRetransmitTest")), 1);
        // Each channel's decays measured their corners (off by the channel's hidden error of at
        // most 2 %, read within a few per cent).
        static const QRegularExpression decay(
            QStringLiteral(R"re(<HPFilter [^>]*FilterName="HP ([0-9.]+)Hz">.*?<Measured>([^<]*)</Measured>)re"),
            QRegularExpression::DotMatchesEverythingOption);
        int decays = 0;
        for (auto m = decay.globalMatch(xml); m.hasNext(); ++decays) {
            const QRegularExpressionMatch one = m.next();
            EXPECT_NEAR(one.captured(2).toDouble(), one.captured(1).toDouble(), 0.05 * one.captured(1).toDouble())
                << one.captured(0).toStdString();
        }
        EXPECT_EQ(decays, 2 * module.Channels);
        // Each channel's IEPE source gave 4 mA and 8 mA and rose to 24 V into the open input, each
        // off by that channel's own hidden error (within 3 % and 1 %), as the multimeter read them.
        int sources = 0;
        static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                                QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression source(
            QStringLiteral(R"re(<(IEPECurrent|IEPEVoltage) Reference="([0-9.]+)"[^>]*>.*?<Measured>([^<]*)</Measured>)re"),
            QRegularExpression::DotMatchesEverythingOption);
        for (auto c = channel.globalMatch(xml); c.hasNext();) {
            const QRegularExpressionMatch one = c.next();
            const int ch = one.captured(1).toInt() - 1;
            const platform::station::TStationChannelErrors hidden =
                platform::station::StationHiddenNetworkInputErrors(QString::fromLatin1(module.Serial), 0x1000 + ch).Errors;
            for (auto m = source.globalMatch(one.captured(2)); m.hasNext(); ++sources) {
                const QRegularExpressionMatch found = m.next();
                SCOPED_TRACE(found.captured(0).toStdString());
                const bool current = found.captured(1) == QStringLiteral("IEPECurrent");
                const double nominal = current ? found.captured(2).toDouble() : 24.0;
                const double expected = nominal * (1 + (current ? hidden.IEPECurrentError : hidden.IEPEVoltageError));
                EXPECT_NE(expected, nominal);
                EXPECT_NEAR(found.captured(3).toDouble(), expected, 0.002 * nominal) << "channel " << ch;
            }
        }
        EXPECT_EQ(sources, 3 * module.Channels);

        // One gain raised 1 %: exactly that channel's range fails, at each rate.
        EXPECT_EQ(raisedTests, aiTests);
        EXPECT_EQ(raised, iepe.RaisedFails) << QStringList(raised.values()).join(QLatin1Char(' ')).toStdString();
    }
};

class E2ETavrenIepeRoad : public E2ETavrenIepeRoadBase {
protected:
    const TE2ETavrenIepeModule& Iepe() const override { return E2ETavrenAcc8; }
};

class E2ETavrenIepeTwoPassRoad : public E2ETavrenIepeRoadBase {
protected:
    const TE2ETavrenIepeModule& Iepe() const override { return E2ETavrenAcc8TwoPass; }
};

class E2ETavrenIepe1Road : public E2ETavrenIepeRoadBase {
protected:
    const TE2ETavrenIepeModule& Iepe() const override { return E2ETavrenAcc1; }
};

TEST_F(E2ETavrenIepeRoad, TheEightChannelIEPEModuleIsAdjustedAndCheckedThroughTheLoop) { Run(); }

// On demand: the one-pass road's runs, each in two passes.
TEST_F(E2ETavrenIepeTwoPassRoad, DISABLED_TheEightChannelIEPEModulesTwoPassHardwareIsAdjustedAndCheckedAHalfAtATime) { Run(); }

TEST_F(E2ETavrenIepe1Road, TheSingleChannelIEPEModuleIsAdjustedAndCheckedThroughTheLoop) { Run(); }

} // namespace
} // namespace velmora::e2etests
