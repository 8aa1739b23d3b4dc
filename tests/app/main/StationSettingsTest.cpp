// The default station's instrument settings: a first start points every instrument at the
// station; a later start moves only what still names an earlier station's endpoint.
#include "app/main/StationSettings.h"

#include "core/options/CalOptionsUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::app::maintests {
namespace {

// Each endpoint has a value of its own: ports 7, 8 and 9 go to the calibrator, the multimeter and
// the board, so an assignment to the wrong instrument shows up as a failed comparison. The
// generator port 40001 also differs from the 5025 that an untouched generator keeps.
TStationEndpoints StationSettingsSample()
{
    TStationEndpoints endpoints;
    endpoints.CalibratorPort = QStringLiteral("/dev/pts/7");
    endpoints.MultimeterPort = QStringLiteral("/dev/pts/8");
    endpoints.TestBoardPort = QStringLiteral("/dev/pts/9");
    endpoints.FunctionGeneratorAddress = QStringLiteral("127.0.0.1");
    endpoints.FunctionGeneratorPort = 40001;
    endpoints.MarokinExecutable = QStringLiteral("/opt/station/Marokin/Marokin.exe");
    return endpoints;
}

// The options are registered by address, so they must outlive their registration: TearDown clears
// the pointer before FOptions is destroyed. The device sets are members and therefore already
// exist when SetUp registers the options.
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
    // Overwrites whatever the sets hold, without looking at the old values. The standard set takes
    // the endpoints of its four instruments, and both sets take the path of the executable.
    PointInstrumentsAt(StationSettingsSample(), FStandard, FHighCurrent);
    EXPECT_EQ(FStandard.SigGenProps().ComPort(), QStringLiteral("/dev/pts/7"));
    // The endpoints carry no instrument types, so the type is checked next to the port: the
    // multimeter and the board must end up as the models expected here.
    EXPECT_EQ(FStandard.MultimeterProps().MultimeterType(), instruments::mtAgilent34401A);
    EXPECT_EQ(FStandard.MultimeterProps().ComPort(), QStringLiteral("/dev/pts/8"));
    EXPECT_EQ(FStandard.DuvEziProps().DuvEziType(), instruments::cbtDuvEzi2);
    EXPECT_EQ(FStandard.DuvEziProps().ComPort(), QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(FStandard.FuncGenProps().IPAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(FStandard.FuncGenProps().Port(), 40001);
    // The casts give both list elements the same base pointer type; without them the loop could
    // not deduce one type from two different classes.
    for (instruments::TExternalDevices* set : {static_cast<instruments::TExternalDevices*>(&FStandard),
                                               static_cast<instruments::TExternalDevices*>(&FHighCurrent)})
        EXPECT_EQ(set->MarokinFilename(), QStringLiteral("/opt/station/Marokin/Marokin.exe"));
}

// Each setting is judged by its own old value: a pseudo-terminal path or the loopback address
// counts as an earlier station's, anything else stays. In the mixed row the calibrator moves from
// /dev/pts/3 to /dev/pts/7 while the board keeps /dev/ttyS1.
TEST_F(StationSettings, ALaterStartMovesOnlyWhatNamesAnEarlierStation)
{
    const struct {
        const char* What;
        QString Calibrator, Board, GeneratorAddress;
        QString WantCalibrator, WantBoard, WantGeneratorAddress;
        // The generator's port follows its address. The rows set no port, so a generator that is
        // left alone shows the 5025 of a fresh set, and one that is moved shows 40001.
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
        // A fresh set for each row keeps the endpoints moved by one row out of the next.
        // FHighCurrent is shared, but nothing is expected of it here.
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

// The DAQ application's project the procedures copy: written for the station where the templates
// folder has none, a laboratory's own left as it is.
TEST(StationProjects, TheCalibratorProjectIsWrittenOnlyWhereThereIsNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString templates = dir.filePath(QStringLiteral("Templates"));
    const QString project = templates + QStringLiteral("/CalibratorProject.vzp");
    // The test does not create the templates folder, so this call has to make the folder as well
    // as the project.
    ASSERT_TRUE(WriteStationProjects(templates));
    QFile written(project);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<MarokinProject"));
    written.close();

    // The same QFile is reopened, which works only because it was closed first. WriteOnly
    // truncates, so the file now holds nothing but the laboratory's text.
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("<MarokinProject Version=\"3\"><Laboratory/></MarokinProject>");
    written.close();
    // Leaving an existing project alone also counts as success. The Laboratory element is the
    // marker: it would be gone if the file had been written again.
    ASSERT_TRUE(WriteStationProjects(templates));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<Laboratory/>"));
}

} // namespace
} // namespace velmora::app::maintests
