// The rack's 8-channel low-current module (the 8-channel voltage module's device id, told apart by
// the sub type in its information EEPROM) on a rack of its own behind the gate, driven from the
// main window: a check of its current inputs before any adjustment, the adjustment with the
// dialog's defaults (each channel's pairs of both current ranges and its low-rate corrections
// written into the module's dictionary), the check with the dialog's defaults that passes every
// group at the plan's counts, and one channel's gain of one range raised 1 % in the dictionary
// that fails exactly that channel and range.
#include "e2e/E2EPelmirRackRoad.h"

#include <QElapsedTimer>

#include <cstdio>

namespace velmora::e2etests {
namespace {

// Its plan: every analog test a current through the channel's internal shunt, noise floors,
// low-pass filters read with an alternating current and the retransmitted samples. Its inputs
// read a current x as some -x / 0.72 until its gains undo it.
const TE2ERackModule E2ERackLa8 = {.Entry = "PELMIRr-8xLA (E90000249)", .Serial = "E90000249", .Slave = 1,
                                   .Channels = 8, .Ranges = {20, 2}, .RangeCount = 2, .Scale = -1.0 / 0.72,
                                   .Defaults = true, .LowPassTests = 1, .GainName = "CurrentGain",
                                   .OffsetName = "CurrentOffset"};

class E2EPelmirRackLa8Road : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ERackLa8; }
    std::uint32_t RackModuleOption() const override { return platform::station::StationRackLowCurrentOption; }
    int RackModuleErpId() const override { return 55; }
};

// Never adjusted, every channel's current tests fail on both ranges at each of the check's three
// rates; the adjustment with the dialog's defaults writes pairs that undo every channel's and
// range's hidden errors, and corrections of the low rates' gains (the ratio of the gains measured
// at 1000 and 100 S/s to the 20000 S/s gain: 1 within the noise, the station's converters having
// no gain of the rate); the check with the dialog's defaults passes every group at the plan's
// counts and dates the module; and with channel 5's gain of its 2 mA range raised 1 % in the
// dictionary a check of the analog inputs fails exactly that range of that channel. Its four runs
// take five and a half minutes (some 70 s of CPU under the sanitizers, its current tests waiting
// for samples made after each change), and one of seven copies on two cores read one point of one
// channel without the current it had just switched on: run it with --gtest_also_run_disabled_tests.
TEST_F(E2EPelmirRackLa8Road, DISABLED_TheLowCurrentModuleIsAdjustedAndCheckedThroughTheLoop)
{
    QElapsedTimer wall;
    wall.start();
    const TE2ERackModule& module = E2ERackLa8;
    QSet<QString> neverAdjusted;
    int neverAdjustedTests = 0;
    QSet<QString> raised;
    int raisedTests = 0;
    QString xml;
    QStringList coefficients;
    RunProgram([&](app::TMainForm& AForm) {
        neverAdjusted = CheckNeverAdjusted(AForm, neverAdjustedTests);
        ASSERT_NO_FATAL_FAILURE(AdjustAndCheck(AForm, module, QString()));
        xml = ModuleCheck();
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, module));
        coefficients = SelectedCoefficients(AForm);
        raised = CheckWithARaisedGain(AForm, module, 4, 1, raisedTests);
    });
    ExpectOnlyPrompts();
    const QSet<QString> every = [&] {
        QSet<QString> all;
        for (int ch = 1; ch <= module.Channels; ++ch)
            for (const char* range : {"20mA", "2mA"})
                for (const int rate : {100, 1000, 20000})
                    all.insert(QStringLiteral("%1 %2 %3").arg(ch).arg(QLatin1String(range)).arg(rate));
        return all;
    }();
    EXPECT_EQ(neverAdjustedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(neverAdjusted, every);
    for (int ch = 0; ch < module.Channels; ++ch)
        for (int k = 0; k < 2; ++k) {
            const double correction =
                E2ERackListedValue(coefficients, QStringLiteral("SRGainCorrection[%1][%2]").arg(ch).arg(k));
            EXPECT_NEAR(correction, 1.0, 0.0005) << "channel " << ch << " band " << k;
        }
    // The check with the dialog's defaults, per channel: both ranges at three rates, the 20 mA
    // range's noise floor at 1000 and 10000 S/s and the 2 mA range's at 10000 S/s, and a low-pass
    // filter; all of it passed.
    int aiTests = 0;
    EXPECT_TRUE(E2ERackFailedAITests(xml, &aiTests).isEmpty());
    EXPECT_EQ(aiTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<NoiseFloorTest ")), 3 * module.Channels) << xml.toStdString();
    EXPECT_EQ(raisedTests, module.Channels * module.RangeCount * 3);
    EXPECT_EQ(raised, (QSet<QString>{QStringLiteral("5 2mA 100"), QStringLiteral("5 2mA 1000"), QStringLiteral("5 2mA 20000")}));
    std::printf("8-channel low-current module road: %lld ms\n", static_cast<long long>(wall.elapsed()));
}

} // namespace
} // namespace velmora::e2etests
