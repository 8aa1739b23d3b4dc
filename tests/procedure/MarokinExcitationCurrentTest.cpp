// The excitation current the DAQ-application module measures: through the calibrator's
// resistance output (the shunt chosen by the current) and the multimeter's voltage, the
// calibrator's grounding kept, or from the multimeter's current reading. The real calibrator and
// multimeter drivers talk to the station's simulators on pseudo-terminals, with the shipped
// accuracy tables.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/ProgramFolder.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace velmora::procedure {
namespace {

namespace station = platform::station;

class MarokinExcitationCurrent : public proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        // The shipped accuracy tables are the only source of uncertainties.
        const QDir shipped(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/ExtDeviceUncertainties"));
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Templates/ExtDeviceUncertainties")));
        for (const QString& name : shipped.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(shipped.filePath(name),
                                    FDir.path() + QStringLiteral("/Templates/ExtDeviceUncertainties/") + name));

        FCalibrator.SetSettlingTimeMs(20);
        FCalibratorEndpoint.SetAnswerFunction(FCalibrator.AnswerFunction());
        ASSERT_TRUE(FCalibratorEndpoint.Start());
        FMeterEndpoint.SetAnswerFunction(FMeter.AnswerFunction());
        ASSERT_TRUE(FMeterEndpoint.Start());

        FOptions.SetSimulationEnabled(false);
        FDevices.SigGenProps().SetComPort(FCalibratorEndpoint.PortName());
        FDevices.MultimeterProps().SetMultimeterType(instruments::mtAgilent34401A);
        FDevices.MultimeterProps().SetComPort(FMeterEndpoint.PortName());
        FDevices.ApplySettings();
        instruments::SetStandardExternalDevices(&FDevices);
        ASSERT_TRUE(FDevices.SigGen()->IsConnected());
        ASSERT_TRUE(FDevices.HasFlukeCurrentMode()) << "resistance output and the board's calibrator-current mode";
        FDevices.SigGen()->Initialize();
    }
    void TearDown() override
    {
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    // A model with a resistance output.
    station::TSimulatedFlukeCalibrator FCalibrator{QStringLiteral("5720A")};
    station::TPtyInstrumentEndpoint FCalibratorEndpoint;
    station::TSimulatedAgilentMultimeter FMeter{station::smm34401A};
    station::TPtyInstrumentEndpoint FMeterEndpoint;
    instruments::TStandardExternalDevices FDevices;
    std::unique_ptr<proceduretests::TMarokinFakeUnit> FUnit = proceduretests::MakeMarokinFakeUnit();
    proceduretests::TFakeMarokinModule FModule{FUnit.get()};
};

TEST_F(MarokinExcitationCurrent, TheCalibratorResistanceIsChosenByTheCurrentAndTheGroundingKept)
{
    const struct {
        double Current; // mA
        double Shunt;   // ohm
        bool Grounded;
    } cases[] = {{0.1, 10000, true}, {50, 100, false}, {50.001, 10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Current);
        FDevices.SigGen()->SetGrounded(c.Grounded);
        ASSERT_EQ(FCalibrator.Output().EarthTied, c.Grounded);
        // The voltage the current drops over the shunt.
        const double voltage = c.Current / 1000 * c.Shunt;
        FMeter.SetMeasuredValue(station::smfDCVoltage, voltage);
        double uncertainty = -1;
        const double measured = FModule.MeasureExcitationCurrent(true, c.Current, uncertainty, false);

        const station::TSimCalibratorOutput output = FCalibrator.Output();
        EXPECT_EQ(output.Function, station::scfResistance);
        EXPECT_DOUBLE_EQ(output.Value, c.Shunt);
        EXPECT_FALSE(output.ExternalSense) << "the sense is switched off again";
        EXPECT_EQ(output.EarthTied, c.Grounded) << "the grounding is as before";
        EXPECT_NEAR(measured, c.Current, c.Current * 1e-6);
        // The uncertainty is whatever the shipped rows give (NaN where they hold none).
    }
}

TEST_F(MarokinExcitationCurrent, WithoutTheCalibratorTheMultimeterReadsTheCurrent)
{
    FMeter.SetMeasuredValue(station::smfDCCurrent, 0.0123);
    FCalibrator.ClearReceivedCommands();
    double uncertainty = -1;
    const double measured = FModule.MeasureExcitationCurrent(false, 12.0, uncertainty, false);
    EXPECT_NEAR(measured, 12.3, 1e-6);
    EXPECT_TRUE(FCalibrator.ReceivedCommands().isEmpty());
}

} // namespace
} // namespace velmora::procedure
