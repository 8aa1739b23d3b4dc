// The default station's instrument settings: a first start points every instrument at the
// station; a later start moves only what still names an earlier station's endpoint.
#include "app/station/StationSettings.h"

#include "core/ProgramFolder.h"
#include "core/options/CalOptionsUnit.h"
#include "devices/KVDadezMemoryRecords.h"
#include "platform/station/Station.h"
#include "platform/station/usb/SimulatedUsbDevice.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "platform/station/usb/SimulatedAdapterCarrier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::app::maintests {
namespace {

TStationEndpoints StationSettingsSample()
{
    TStationEndpoints endpoints;
    endpoints.CalibratorPort = QStringLiteral("/dev/pts/7");
    endpoints.MultimeterPort = QStringLiteral("/dev/pts/8");
    endpoints.MultimeterSerialNumber = QStringLiteral("MY41000001");
    endpoints.TestBoardPort = QStringLiteral("/dev/pts/9");
    endpoints.FunctionGeneratorAddress = QStringLiteral("127.0.0.1");
    endpoints.FunctionGeneratorPort = 40001;
    endpoints.MarokinExecutable = QStringLiteral("/opt/station/Marokin/Marokin.exe");
    return endpoints;
}

class StationSettings : public ::testing::Test {
protected:
    void SetUp() override { core::SetCalOptions(&FOptions); }
    void TearDown() override { core::SetCalOptions(nullptr); }
    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FStandard;
    instruments::THighCurrentExternalDevices FHighCurrent;
};

TEST_F(StationSettings, AFirstStartPointsEveryInstrumentAtTheStationAndTheModelKeepsItsDefaults)
{
    // The model's own default stays as it is for files that name it.
    EXPECT_EQ(FStandard.FuncGenProps().IPAddress(), QStringLiteral("192.168.1.1"));
    PointInstrumentsAt(StationSettingsSample(), FStandard, FHighCurrent);
    EXPECT_EQ(FStandard.SigGenProps().ComPort(), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(FStandard.MultimeterProps().MultimeterType(), instruments::mtAgilent34401A);
    EXPECT_EQ(FStandard.MultimeterProps().ComPort(), QStringLiteral("/dev/pts/8"));
    // The 34401A's identification carries no serial number: the label's is entered, a
    // laboratory's own is kept.
    EXPECT_EQ(FStandard.MultimeterProps().SerialNumber(), QStringLiteral("MY41000001"));
    FStandard.MultimeterProps().SetSerialNumber(QStringLiteral("US36012345"));
    PointInstrumentsAt(StationSettingsSample(), FStandard, FHighCurrent);
    EXPECT_EQ(FStandard.MultimeterProps().SerialNumber(), QStringLiteral("US36012345"));
    EXPECT_EQ(FStandard.DuvEziProps().DuvEziType(), instruments::cbtDuvEzi2);
    EXPECT_EQ(FStandard.DuvEziProps().ComPort(), QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(FStandard.FuncGenProps().IPAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(FStandard.FuncGenProps().Port(), 40001);
    for (instruments::TExternalDevices* set : {static_cast<instruments::TExternalDevices*>(&FStandard),
                                               static_cast<instruments::TExternalDevices*>(&FHighCurrent)})
        EXPECT_EQ(set->MarokinFilename(), QStringLiteral("/opt/station/Marokin/Marokin.exe"));
}

TEST_F(StationSettings, ALaterStartMovesOnlyWhatNamesAnEarlierStation)
{
    const struct {
        const char* What;
        QString Calibrator, Board, GeneratorAddress;
        QString WantCalibrator, WantBoard, WantGeneratorAddress;
        std::uint16_t WantGeneratorPort;
    } cases[] = {
        {"an earlier station", QStringLiteral("/dev/pts/3"), QStringLiteral("/dev/pts/4"), QStringLiteral("127.0.0.1"),
         QStringLiteral("/dev/pts/7"), QStringLiteral("/dev/pts/9"), QStringLiteral("127.0.0.1"), 40001},
        {"real instruments", QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS1"), QStringLiteral("192.168.1.1"),
         QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS1"), QStringLiteral("192.168.1.1"), 5025},
        {"mixed", QStringLiteral("/dev/pts/3"), QStringLiteral("/dev/ttyS1"), QStringLiteral("10.0.0.5"),
         QStringLiteral("/dev/pts/7"), QStringLiteral("/dev/ttyS1"), QStringLiteral("10.0.0.5"), 5025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        instruments::TStandardExternalDevices standard;
        standard.SigGenProps().SetComPort(c.Calibrator);
        standard.DuvEziProps().SetComPort(c.Board);
        standard.FuncGenProps().SetIPAddress(c.GeneratorAddress);
        FollowStationEndpoints(StationSettingsSample(), standard, FHighCurrent);
        EXPECT_EQ(standard.SigGenProps().ComPort(), c.WantCalibrator);
        EXPECT_EQ(standard.DuvEziProps().ComPort(), c.WantBoard);
        EXPECT_EQ(standard.FuncGenProps().IPAddress(), c.WantGeneratorAddress);
        EXPECT_EQ(standard.FuncGenProps().Port(), c.WantGeneratorPort);
    }
}

// The station's multimeter, in whichever form the station has it now (the 34401A on its serial
// port, or the 34410A on its loopback address): settings that name an earlier station's follow it,
// a laboratory's own multimeter stays.
TEST_F(StationSettings, TheStationsMultimeterIsFollowedInEitherFormAndARealOneStays)
{
    TStationEndpoints serialNow = StationSettingsSample();
    TStationEndpoints lanNow = StationSettingsSample();
    lanNow.MultimeterPort.clear();
    lanNow.MultimeterAddress = QStringLiteral("127.44.5.6");
    const struct {
        const char* What;
        instruments::TMultimeterType Type;
        QString Port, Address;
        const TStationEndpoints* Now;
        instruments::TMultimeterType WantType;
        QString WantPort, WantAddress;
    } cases[] = {
        {"serial, then serial", instruments::mtAgilent34401A, QStringLiteral("/dev/pts/3"), QString(), &serialNow,
         instruments::mtAgilent34401A, QStringLiteral("/dev/pts/8"), QString()},
        {"serial, then on the LAN", instruments::mtAgilent34401A, QStringLiteral("/dev/pts/3"), QString(), &lanNow,
         instruments::mtAgilent34410A, QStringLiteral("/dev/pts/3"), QStringLiteral("127.44.5.6")},
        {"on the LAN, then serial", instruments::mtAgilent34410A, QString(), QStringLiteral("127.9.8.7"), &serialNow,
         instruments::mtAgilent34401A, QStringLiteral("/dev/pts/8"), QStringLiteral("127.9.8.7")},
        {"on the LAN, then on the LAN", instruments::mtAgilent34410A, QString(), QStringLiteral("127.9.8.7"), &lanNow,
         instruments::mtAgilent34410A, QString(), QStringLiteral("127.44.5.6")},
        {"the laboratory's 34410A", instruments::mtAgilent34410A, QString(), QStringLiteral("192.168.1.50"), &lanNow,
         instruments::mtAgilent34410A, QString(), QStringLiteral("192.168.1.50")},
        {"the laboratory's 34401A", instruments::mtAgilent34401A, QStringLiteral("/dev/ttyUSB0"), QString(), &lanNow,
         instruments::mtAgilent34401A, QStringLiteral("/dev/ttyUSB0"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        instruments::TStandardExternalDevices standard;
        standard.MultimeterProps().SetMultimeterType(c.Type);
        standard.MultimeterProps().SetComPort(c.Port);
        standard.MultimeterProps().SetIPAddress(c.Address);
        FollowStationEndpoints(*c.Now, standard, FHighCurrent);
        EXPECT_EQ(standard.MultimeterProps().MultimeterType(), c.WantType);
        EXPECT_EQ(standard.MultimeterProps().ComPort(), c.WantPort);
        EXPECT_EQ(standard.MultimeterProps().IPAddress(), c.WantAddress);
    }
}

// The station's charge calibration adapters: a first start lists each (certified capacitance,
// certificate, calibrated that day and due a year later) and assigns it to the input it sits in
// front of; a second pass adds nothing, and an input the laboratory assigned otherwise keeps its
// adapter.
TEST_F(StationSettings, AFirstStartAssignsTheStationsChargeCalibrationAdaptersToTheirInputs)
{
    const core::TDateTime today = core::EncodeDate(2026, 3, 2);
    AssignStationChargeAdapters(today, FStandard);
    AssignStationChargeAdapters(today, FStandard);
    const instruments::TChargeAdapterPropsList& list = FStandard.ChargeAdapters();
    ASSERT_EQ(list.Count(), 2);
    const instruments::TChargeAdapterProps* small = list.FindBySerialNumber(QStringLiteral("QP24000101"));
    const instruments::TChargeAdapterProps* large = list.FindBySerialNumber(QStringLiteral("QP24000102"));
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->CapacitorValue(), 1000.6);
    EXPECT_EQ(large->CapacitorValue(), 100180);
    EXPECT_EQ(small->CertNumber(), QStringLiteral("QP-C-2416"));
    EXPECT_TRUE(small->Initialized());
    EXPECT_EQ(small->CalDate(), today);
    EXPECT_EQ(std::floor(small->ExpDate()), core::EncodeDate(2027, 3, 2));
    EXPECT_EQ(list.Assignments(),
              (QStringList{"/", "/", "/", "/", "QP24000102", "/", "/", "QP24000101"}));

    instruments::TStandardExternalDevices own;
    auto theirs = std::make_unique<instruments::TChargeAdapterProps>();
    theirs->SetSerialNumber(QStringLiteral("LAB-7"));
    own.ChargeAdapters().Add(std::move(theirs));
    own.ChargeAdapters().ValidateAssignments();
    own.ChargeAdapters().Assignments()[7] = QStringLiteral("LAB-7");
    AssignStationChargeAdapters(today, own);
    EXPECT_EQ(own.ChargeAdapters().Count(), 3);
    EXPECT_EQ(own.ChargeAdapters().Assignments().value(7), QStringLiteral("LAB-7"));
    EXPECT_EQ(own.ChargeAdapters().Assignments().value(4), QStringLiteral("QP24000102"));
}

// The charge adapters on the carrier sit behind those capacitors, with the ranges and corners their
// TEDS states: the DC-coupled one two ranges of 10 V per 500000 pC and 1 V per 50000 pC and its
// five filter settings, the 50000 pC one 5 V per 50000 pC and a 0.07 Hz coupling.
TEST(StationCarrier, TheChargeAdaptersGetTheCapacitorInFrontOfThemAndTheRangesAndCornersOfTheirTeds)
{
    // The shipped adapter type table, as the program finds it in its templates folder.
    const core::TScopedProgramFolder folder(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources")));
    const auto inputs = StationAdapterCarrierInputs();
    const platform::station::TStationAdapterSpec& dc = inputs[4].Adapter;
    const platform::station::TStationAdapterSpec& fifty = inputs[7].Adapter;
    EXPECT_EQ(dc.Kind, platform::station::sakCharge);
    EXPECT_EQ(dc.Capacitance, 100180);
    ASSERT_EQ(dc.ChargeRanges.size(), 2u);
    EXPECT_NEAR(dc.ChargeRanges[0].Ratio, 20.0 / 1e6, 1e-12);
    EXPECT_NEAR(dc.ChargeRanges[1].Ratio, 2.0 / 1e5, 1e-12);
    EXPECT_EQ(dc.ChargeFilterHz.size(), 5u);
    EXPECT_EQ(fifty.Capacitance, 1000.6);
    EXPECT_NEAR(fifty.Ratio, 10.0 / 1e5, 1e-12);
    ASSERT_EQ(fifty.ChargeFilterHz.size(), 1u);
    EXPECT_NEAR(fifty.ChargeFilterHz[0], 0.07, 1e-6);
    EXPECT_EQ(inputs[0].Adapter.Capacitance, 0) << "no calibration adapter in front of the divider";
}

// The DAQ application's project the procedures copy: written for the station where the templates
// folder has none, a laboratory's own left as it is.
TEST(StationProjects, TheCalibratorProjectIsWrittenOnlyWhereThereIsNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString templates = dir.filePath(QStringLiteral("Templates"));
    const QString project = templates + QStringLiteral("/CalibratorProject.vzp");
    ASSERT_TRUE(WriteStationProjects(templates));
    QFile written(project);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<MarokinProject"));
    written.close();

    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("<MarokinProject Version=\"3\"><Laboratory/></MarokinProject>");
    written.close();
    ASSERT_TRUE(WriteStationProjects(templates));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<Laboratory/>"));
    // The EtherCAT modules', the network systems' and the clamps' and transducers' high-current
    // projects beside it.
    for (const char* name : {"/TavrenProject.vzp", "/OrbenVovRack.vzp", "/MarokinRTProject.vzp",
                             "/CurrentClampCalibration.vzp", "/HighCurrentCalibration.vzp"}) {
        QFile network(templates + QString::fromLatin1(name));
        ASSERT_TRUE(network.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(network.readAll().contains("<MarokinProject")) << name;
    }
}

// The station's inputs follow the single box's ADC2 descriptor: an input with the hidden errors
// g and o reads ((1 + g) x + o) / 1.45 uncalibrated, and its stored factor 1.45 / (1 + g) and
// offset -1000 o / 1.45 (mV) give x back; a blank entry reads as the nominal factor.
TEST(StationSingleBox, TheInputsFollowTheFactorsAndOffsetsOfItsADC2Descriptor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::station::TStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.Layout.AnalogInputs = 8;
    platform::station::TStation station(options);
    platform::station::TSimulatedUsbDevice box(QStringLiteral("box"));
    const double g = 0.01;
    const double o = 0.002;
    devices::TRUVARED_Desc_ADC2 record = devices::TRUVARED_Desc_ADC2::Decode(reinterpret_cast<const std::uint8_t*>(
        box.Eeprom().Read(devices::ConverterDescAddress, devices::TRUVARED_Desc_ADC2::Size).constData()));
    record.Key = devices::DescADC2Key;
    record.SlowFactor[3][1] = float(1.45 / (1 + g));
    record.SlowOffset[3][1] = float(-1000 * o / 1.45);
    QByteArray bytes(qsizetype(devices::TRUVARED_Desc_ADC2::Size), '\0');
    record.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    box.Eeprom().Write(devices::ConverterDescAddress, bytes);

    ApplyStationSingleBoxMemory(box, station);
    platform::station::TStationChannel& input = station.Channel(3);
    EXPECT_DOUBLE_EQ(input.Model().RawScale, 1 / 1.45);
    const platform::station::TStationCoefficients kept = input.Coefficients(1);
    for (double x : {-0.8, 0.0, 0.5}) {
        const double calibrated = (1 + g) * x + o; // the channel's reading before the coefficients
        EXPECT_NEAR(calibrated * kept.Gain + kept.Offset, x, 1e-6) << x;
    }
    // The blank entries of the other ranges: the nominal factor.
    EXPECT_EQ(input.Coefficients(0).Gain, 1.0);
    EXPECT_EQ(input.Coefficients(0).Offset, 0.0);
}

} // namespace
} // namespace velmora::app::maintests
