// The rack-family device's CMR check handling on the routine station (simulated DAQ application,
// calibrator and test board behind the real drivers): what each of the three step hooks leaves
// the instruments doing, in the calibrator's own command order, and that other tests get only the
// first family's handling.
#include "TavrenStation.h"

#include "families/ethercat/PelmirTestDevice.h"

#include "instruments/generators/SignalGenerator.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/CMRTestsUnit.h"

namespace velmora::families::ethercat::ethercattests {

namespace {

using namespace procedure;

class PelmirDeviceStation : public TavrenStation {
protected:
    // The calibrator's output and offset commands since AMark.
    QStringList CalibratorSince(qsizetype AMark) const
    {
        QStringList lines;
        const QStringList commands = FStation->Calibrator().ReceivedCommands();
        for (qsizetype i = AMark; i < commands.size(); ++i) {
            const QString line = commands.at(i).trimmed().toUpper();
            if (line.startsWith(QStringLiteral("OUT ")) || line.startsWith(QStringLiteral("DC_OFFSET")))
                lines << line;
        }
        return lines;
    }
    qsizetype CalibratorMark() const { return FStation->Calibrator().ReceivedCommands().size(); }
};

} // namespace

TEST_F(PelmirDeviceStation, ACMRCheckStepSetsUpTheApplicationAppliesTheCommonModeVoltageAndSwitchesItOff)
{
    TCMRCheckTest* check = nullptr;
    TCMRPolynomialSetTest* trim = nullptr;
    auto& module = AddModule([&](TTavrenStationModule& AModule) {
        check = &AModule.AddCMRCheckTest(1, 10000, 6.3, 400);
        check->SetDCOffset(0.5);
        check->SetModuleChIndex(0);
        trim = &AModule.AddCMRPolynomialSetTest(0, 20000, 30, 10);
    });
    (void)module;
    FDevice->PrepareDevice(csCheck);
    ASSERT_NE(check, nullptr);
    TPelmirTestDevice device(FUnit.get());
    // The station's 5520A adds a DC offset to its AC output.
    const bool dcOffset = FDevices.SigGen()->SupportsDCOffset();
    ASSERT_TRUE(dcOffset);

    for (const std::int32_t step : {0, 1}) {
        SCOPED_TRACE(step);
        // Start from measure mode at another rate, so that the hook's own calls show.
        FStation->App()->EnterMeasureMode();
        FStation->App()->SetAcquisitionSampleRate(100);
        FDevices.TestBoard()->SetMode(instruments::tbmAI);

        qsizetype mark = CalibratorMark();
        device.BeforePrepareCurrentTest(*check, step);
        EXPECT_TRUE(FStation->App()->InSetupMode());
        EXPECT_DOUBLE_EQ(FStation->App()->AcquisitionSampleRate(), 10000);
        EXPECT_EQ(FDevices.TestBoard()->GetMode(), instruments::tbmCMR);
        EXPECT_TRUE(CalibratorSince(mark).isEmpty());

        mark = CalibratorMark();
        const std::size_t clockMark = FTavrenClock->Mark();
        device.AfterPrepareCurrentTest(*check, step);
        EXPECT_FALSE(FStation->App()->InSetupMode());
        QStringList expected{QStringLiteral("OUT 6.3V, 400HZ")};
        if (dcOffset)
            expected << QStringLiteral("DC_OFFSET 0.5V");
        EXPECT_EQ(CalibratorSince(mark), expected);
        EXPECT_EQ(FTavrenClock->WaitsSince(clockMark), std::vector<std::int64_t>{1000});

        mark = CalibratorMark();
        device.AfterPerformCurrentTest(*check, step);
        QStringList off{QStringLiteral("OUT 0V, 0HZ")};
        if (dcOffset)
            off << QStringLiteral("DC_OFFSET 0V");
        EXPECT_EQ(CalibratorSince(mark), off);
    }

    // The trim test keeps the first family's handling alone: no DC offset, its own 500 ms wait.
    qsizetype mark = CalibratorMark();
    const std::size_t clockMark = FTavrenClock->Mark();
    device.AfterPrepareCurrentTest(*trim, 1);
    EXPECT_TRUE(CalibratorSince(mark).isEmpty());
    EXPECT_EQ(FTavrenClock->WaitsSince(clockMark), std::vector<std::int64_t>{500});
}

} // namespace velmora::families::ethercat::ethercattests
