// Firmware upload over the simulated chain: images under the device's upload names in Bootstrap,
// the restart and the chain's return to PreOp after each, the transfer results, the ESI phase by
// bus, the progress hook, and the fan-control write.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include "core/runtime/Exception.h"
#include "platform/station/usb/SimulatedFirmwareHeader.h"

#include <QDir>
#include <QFile>

#include <thread>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// Runs the master against a simulated library and chain inside the test process. Bring has to run
// first, since it adds the slaves and creates the master that Write and S use. Write then uploads
// a package to slave 0 and collects the reported statuses, which EepromPhase and Count read
// afterwards. The simulated devices and the master share one nanosecond counter that moves on only
// when the master sleeps, so long waits cost no real time. Files are made in a temporary folder
// that goes away with the fixture.
class TEthercatFirmwareTest : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so FLoader is already in place when the library
    // is initialised. A failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(InitSoemLibrary(QString())); }
    void TearDown() override
    {
        // The master has to go while the library is still loaded. Left to the member destructors,
        // it would be destroyed only after TearDown had unloaded the library.
        FMaster.reset();
        UnloadSoemLibrary();
    }
    // A chain of the target device and one more slave, in PreOp.
    void Bring(std::uint32_t ADeviceId)
    {
        // The second slave is the bystander: tests check that an upload to slave 0 sends it no
        // file and leaves its version alone.
        for (std::uint32_t id : {ADeviceId, 102u}) {
            // The lambda reads the counter at each call, so a device sees the time that the
            // master's sleeps have added.
            TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(id), [this] { return FNowNs.load(); });
            slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), CoeTypeVisibleString, QByteArray("2.0.1"));
            slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray("3.4"));
            slave.SetRestartPolls(3);
        }
        FMaster = std::make_unique<TEthercatMaster>();
        FMaster->SetClock([this] { return FNowNs.load(); },
                          [this](int AMs) {
                              FSleeps.push_back(AMs);
                              // Widening before the multiplication matters: 3000 ms is
                              // 3,000,000,000 ns, which a 32-bit int cannot hold.
                              FNowNs += std::int64_t(AMs) * 1000000;
                          });
        FMaster->Connect(QStringLiteral("sim0"), QString());
        ASSERT_TRUE(FMaster->FConnected);
        ASSERT_EQ(FMaster->InitConnection(), 0);
        // Connecting leaves its own calls in the journal; they are dropped so that tests count
        // only what they cause themselves.
        FChain.ClearJournal();
    }
    // A package file of ASize bytes whose bytes start with AMark.
    QString File(const QString& AName, int ASize, char AMark)
    {
        const QString path = FDir.filePath(AName);
        // AName may contain folders, as in "pkg/Tavren.fwu", and QFile does not create them.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Every byte is AMark, so an EEPROM word taken from the file shows the mark twice: 'e' is
        // 0x65 and gives 0x6565.
        QByteArray bytes(ASize, AMark);
        file.write(bytes);
        return path;
    }
    // Uploads to slave 0. Statuses of an earlier call are dropped first, so EepromPhase and Count
    // speak of the latest call only. An exception from the master passes through to the test.
    bool Write(const QStringList& AFiles, bool ABus2 = false, bool ASwap = false)
    {
        FStatus.clear();
        return FMaster->WriteFirmware(
            AFiles, S(0), [this](void*, int AStatus, int APercent) { FStatus.push_back({AStatus, APercent}); }, {}, ASwap, ABus2,
            QString(), QStringLiteral("Tavren STG"));
    }
    // The master's record of a slave, while Sim gives the simulated device itself. Both count from
    // 0, so S(0) and Sim(0) are the same position in the chain.
    TSlave& S(int AIndex) { return *FMaster->FDetectedSlaves[static_cast<std::size_t>(AIndex)]; }
    TSimulatedEthercatSlave& Sim(int AIndex) { return FChain.Slave(AIndex); }
    bool EepromPhase() const
    {
        // Status 22 belongs to the ESI write, so finding one means that the run got past the image
        // uploads.
        for (const auto& s : FStatus)
            if (s.first == 22)
                return true;
        return false;
    }
    // Status 21 comes between images, so its count is one less than the images sent: none for one
    // image, one for two, two for three.
    int Count(int AStatus) const
    {
        int n = 0;
        for (const auto& s : FStatus)
            n += s.first == AStatus ? 1 : 0;
        return n;
    }
    void ExpectChainInPreOp()
    {
        // State 2 is PreOp. Both sides are compared, because the state the master has noted could
        // differ from what the devices are in.
        EXPECT_EQ(FMaster->FSlavesState, 2);
        for (int i = 0; i < FChain.SlaveCount(); ++i) {
            EXPECT_FALSE(Sim(i).OffRing());
            EXPECT_EQ(Sim(i).State(), 2) << i;
        }
    }

    QTemporaryDir FDir;
    // Declared before FLoader, which keeps a pointer to it: members are destroyed in reverse
    // order, so the library outlives its loader.
    TSimulatedSoemLibrary FLibrary;
    velmora::platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    // The name has to equal the adapter name that Bring passes to Connect.
    TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TEthercatLogCapture FLog;
    std::atomic<std::int64_t> FNowNs{0};
    std::unique_ptr<TEthercatMaster> FMaster;
    std::vector<std::pair<int, int>> FStatus;
    // Milliseconds of each sleep, those during connection included, so a test that counts pauses
    // clears it first.
    std::vector<int> FSleeps;
};

} // namespace

TEST_F(TEthercatFirmwareTest, OneImageForADevice102IsUploadedOnceThenTheEsiImageIsWritten)
{
    Bring(102);
    // 1200 bytes make packets of 512, 512 and 176, which gives the three progress reports checked
    // below.
    const QString image = File(QStringLiteral("pkg/Tavren.fwu"), 1200, 'f');
    const QString esi = File(QStringLiteral("pkg/Tavren_STG_bus1.sii"), 1024, 'e');
    // The usb image is never an upload, whatever its folder.
    const QString usb = File(QStringLiteral("pkg/x.bin/Tavren_usb.bin"), 10, 'u');
    std::vector<TFirmwareUploadStatus> progress;
    std::vector<std::thread::id> threads;
    // The hook receives ownership of the status object, so its content is copied before the object
    // is destroyed on return.
    S(0).OnFirmwareStatusUpdate = [&](std::unique_ptr<TFirmwareUploadStatus> AStatus) {
        progress.push_back(*AStatus);
        threads.push_back(std::this_thread::get_id());
    };
    // The usb image stands first in the list: if it were taken for an upload, it would get the
    // device's only upload name ahead of the real image.
    EXPECT_TRUE(Write({usb, image, esi, File(QStringLiteral("pkg/notes.txt"), 3, 'n')}));
    EXPECT_EQ(Sim(0).FoeWrites(), QStringList{QStringLiteral("Tavren.fwu")});
    EXPECT_EQ(Sim(0).File(QStringLiteral("Tavren.fwu")), QByteArray(1200, 'f'));
    EXPECT_TRUE(Sim(1).FoeWrites().isEmpty());
    ASSERT_EQ(progress.size(), 3u); // one per 512-byte packet
    // The reported slave number counts from 1, so S(0) appears as 1.
    EXPECT_EQ(progress.back().Slave, 1);
    EXPECT_EQ(progress.back().PacketNumber, 3);
    EXPECT_EQ(progress.front().DataSize, 1200 - 512); // bytes still to send
    EXPECT_EQ(progress.back().DataSize, 0);
    EXPECT_EQ(progress.back().TotalSize, 1200);
    // The hook runs on the thread that called Write, which is why the vectors above need no lock.
    EXPECT_EQ(threads.front(), std::this_thread::get_id());
    // The EEPROM phase: 22 at 0, then the write's progress to 100.
    ASSERT_FALSE(FStatus.empty());
    EXPECT_EQ(FStatus.front(), std::make_pair(22, 0));
    EXPECT_EQ(FStatus.back(), std::make_pair(22, 100));
    EXPECT_EQ(Count(21), 0);
    EXPECT_EQ(Sim(0).SiiWord(0x100), 0x6565);
    ExpectChainInPreOp();
    // Init, then Bootstrap before the transfer.
    const auto requests = Sim(0).StateRequests();
    // 3 is the Bootstrap state, which has to be among the states the master asked for.
    EXPECT_NE(std::find(requests.begin(), requests.end(), 3), requests.end());
}

TEST_F(TEthercatFirmwareTest, ImagesPairWithTheDevicesUploadNamesInPackageOrder)
{
    Bring(235);
    // Each file has its own mark, so the content stored under an upload name tells which image was
    // sent there. The local names play no part: b.bin arrives under the second upload name.
    const QStringList files = {File(QStringLiteral("a.fwu"), 8, 'a'), File(QStringLiteral("b.bin"), 8, 'b'),
                               File(QStringLiteral("c.fwu"), 8, 'c'), File(QStringLiteral("d.fwu"), 8, 'd')};
    EXPECT_TRUE(Write(files.mid(0, 2)));
    EXPECT_EQ(Sim(0).FoeWrites(), (QStringList{QStringLiteral("Tavren.fwu"), QStringLiteral("PLMRTHVuFW.fwu")}));
    EXPECT_EQ(Sim(0).File(QStringLiteral("PLMRTHVuFW.fwu")), QByteArray(8, 'b'));
    EXPECT_EQ(Count(21), 1);
    ExpectChainInPreOp();

    // Four images: three upload names, the fourth image is not sent.
    EXPECT_TRUE(Write(files));
    // The simulated device keeps the names of all uploads, so the two from the first call are
    // skipped.
    EXPECT_EQ(Sim(0).FoeWrites().mid(2), (QStringList{QStringLiteral("Tavren.fwu"), QStringLiteral("PLMRTHVuFW.fwu"),
                                                      QStringLiteral("PLMRTHVcuFW.fwu")}));
    EXPECT_EQ(Sim(0).File(QStringLiteral("PLMRTHVcuFW.fwu")), QByteArray(8, 'c'));
    EXPECT_EQ(Count(21), 2);
    EXPECT_EQ(FStatus.front(), std::make_pair(21, 0));
    ExpectChainInPreOp();
}

TEST_F(TEthercatFirmwareTest, TheModuleRunsTheReceivedImagesVersionAfterItsRestart)
{
    Bring(235);
    const auto image = [this](const QString& AName, const QString& AVersion) {
        const QString path = FDir.filePath(AName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The header sits behind 100 filler bytes, so the version is found only if the image is
        // searched and not just read at its start.
        file.write(QByteArray(100, 'x') + MakeSimFirmwareHeader(AVersion) + QByteArray(700, 'y'));
        return path;
    };
    // An image without the header is installed and leaves the version.
    EXPECT_TRUE(Write({File(QStringLiteral("plain.fwu"), 600, 'p')}));
    EXPECT_EQ(Sim(0).EntryValue(0x100A, 0), QByteArray("2.0.1"));
    // The main image's version, not the sub-module image's, is what the module reports once the
    // restart is over.
    EXPECT_TRUE(Write({image(QStringLiteral("main.fwu"), QStringLiteral("2.1.7")), image(QStringLiteral("sub.fwu"), QStringLiteral("9.9"))}));
    EXPECT_EQ(Sim(0).FoeWrites().mid(1), (QStringList{QStringLiteral("Tavren.fwu"), QStringLiteral("PLMRTHVuFW.fwu")}));
    // Read straight after Write returns, so this also proves that Write waited for the restart to
    // finish.
    EXPECT_EQ(Sim(0).EntryValue(0x100A, 0), QByteArray("2.1.7"));
    EXPECT_EQ(Sim(1).EntryValue(0x100A, 0), QByteArray("2.0.1"));
    ExpectChainInPreOp();
}

// An answer of -116 skips that one name and goes on with the next image and the ESI file. The
// answers 0 and -7 end the run at once, so the second image is not tried and the EEPROM is left
// alone.
TEST_F(TEthercatFirmwareTest, TransferResultsDecideWhetherTheUploadGoesOn)
{
    struct TCase {
        std::int32_t Answer; // of "Tavren.fwu"
        bool Want;
        int Sent;            // upload names tried
        const char* Line;
    };
    const TCase cases[] = {
        {-116, true, 2, "Slave Idx: 0 WriteFirmware File Tavren.fwu skipped, code: -116"},
        {0, false, 1, "Slave Idx: 0 WriteFirmware timed out, code: 0"},
        {-7, false, 1, "Slave Idx: 0 WriteFirmware failed, code: -7"},
    };
    Bring(235);
    const QStringList files = {File(QStringLiteral("a.fwu"), 8, 'a'), File(QStringLiteral("b.fwu"), 8, 'b'),
                               File(QStringLiteral("Tavren_STG.sii"), 1024, 'e')};
    int before = 0;
    for (const TCase& c : cases) {
        Sim(0).SetFoeWriteAnswer(QStringLiteral("Tavren.fwu"), c.Answer);
        EXPECT_EQ(Write(files), c.Want) << c.Answer;
        // The list of uploads grows over all cases, so only the difference counts: 2, then 1, then
        // 1.
        EXPECT_EQ(Sim(0).FoeWrites().size() - before, c.Sent) << c.Answer;
        before = static_cast<int>(Sim(0).FoeWrites().size());
        EXPECT_EQ(EepromPhase(), c.Want) << c.Answer;
        EXPECT_EQ(FLog.LinesContaining(QString::fromLatin1(c.Line)).size(), 1) << c.Line;
        // The chain has to be back in PreOp after a failed transfer as well, or the next case
        // would start from the wrong state.
        ExpectChainInPreOp();
    }
    EXPECT_FALSE(Sim(0).HasFile(QStringLiteral("Tavren.fwu")));
}

TEST_F(TEthercatFirmwareTest, Bus2WritesItsOwnEsiFileWithoutImagesAndAShortEsiFileKeepsTheWordsBeyondIt)
{
    Bring(102);
    // The upper-case suffix of the bus 2 file checks that the match ignores case.
    const QStringList files = {File(QStringLiteral("Tavren.fwu"), 8, 'a'), File(QStringLiteral("Tavren_STG_bus1.sii"), 1024, '1'),
                               File(QStringLiteral("Tavren_STG_bus2.SII"), 1024, '2')};
    EXPECT_TRUE(TEthercatMaster::ContainsBUS2_ESIUpgradeFile(files));
    EXPECT_FALSE(TEthercatMaster::ContainsBUS2_ESIUpgradeFile(files.mid(0, 2)));
    EXPECT_TRUE(Write(files, true));
    // The package holds an image, yet a bus 2 run sends none and writes only the ESI file.
    EXPECT_TRUE(Sim(0).FoeWrites().isEmpty());
    // The digit '2' is byte 0x32, so this word can only come from the bus 2 file; the bus 1 file
    // gives 0x3131.
    EXPECT_EQ(Sim(0).SiiWord(0x10), 0x3232);
    EXPECT_TRUE(Write(files, false));
    EXPECT_EQ(Sim(0).SiiWord(0x10), 0x3131);

    // No ESI file at all: done; none that matches: failure; an empty one: failure, nothing written.
    EXPECT_TRUE(Write({}));
    EXPECT_FALSE(Write({File(QStringLiteral("Other_LV.sii"), 1024, 'o')}));
    EXPECT_FALSE(Write({File(QStringLiteral("Tavren_STG_empty.sii"), 0, 'e')}));
    // One line for the two failures above: a package without a matching ESI file fails before the
    // EEPROM write that logs it.
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Slave Idx: 0 WriteFirmware EEPROM failed!")).size(), 1);
    EXPECT_EQ(Sim(0).SiiWord(0x10), 0x3131);
    // One shorter than the EEPROM goes over it: the words beyond it stay.
    EXPECT_TRUE(Write({File(QStringLiteral("Tavren_STG_short.sii"), 600, 's')}));
    EXPECT_EQ(Sim(0).SiiWord(0x10), 0x7373);
    EXPECT_EQ(Sim(0).SiiWord(299), 0x7373);
    EXPECT_EQ(Sim(0).SiiWord(300), 0x3131);
    EXPECT_EQ(Sim(0).SiiWord(511), 0x3131);
}

TEST_F(TEthercatFirmwareTest, ImagesAreReadWholeReversedOnRequestAndAMissingOneIsAFileError)
{
    Bring(102);
    // Bits are mirrored within each byte while the bytes keep their order: 01 becomes 80, F0
    // becomes 0F, and A5 is its own mirror image.
    EXPECT_EQ(TEthercatMaster::ReverseBitsOfBytes(QByteArray::fromHex("0180F0A5")), QByteArray::fromHex("80010FA5"));
    QFile file(FDir.filePath(QStringLiteral("Tavren.fwu")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("0102"));
    file.close();
    EXPECT_TRUE(Write({file.fileName()}, false, true));
    EXPECT_EQ(Sim(0).File(QStringLiteral("Tavren.fwu")), QByteArray::fromHex("8040"));
    // An unreadable image raises an exception instead of returning false, so callers have to
    // handle both.
    EXPECT_THROW(Write({FDir.filePath(QStringLiteral("gone.fwu"))}), velmora::core::EStreamError);

    EXPECT_EQ(TEthercatMaster::FirmwareUploadNames(S(0)), QStringList{QStringLiteral("Tavren.fwu")});
    EXPECT_FALSE(TEthercatMaster::SlaveHasUFW(S(0)));
    try {
        TEthercatMaster::UFWUploadNames(102);
        ADD_FAILURE();
    } catch (const velmora::core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("uFW filename not defined!"));
    }
    // These names exclude the main image's. The last test sees STGFWUP.fwu follow it as the second
    // upload to such a device.
    EXPECT_EQ(TEthercatMaster::UFWUploadNames(104), (QStringList{QStringLiteral("STGFWUP.fwu"), QStringLiteral("STGFWU4.fwu")}));
}

TEST_F(TEthercatFirmwareTest, FanSpeedByMode)
{
    Bring(102);
    struct TCase {
        std::uint8_t Mode;
        int Speed;
        std::uint16_t Want;
    };
    // Both entries start at 3, a value no case expects, so a write that never happened would be
    // noticed.
    Sim(0).SetEntryValue(0x9020, 1, QStringLiteral("mode"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(3)));
    Sim(0).SetEntryValue(0x9020, 2, QStringLiteral("speed"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(3)));
    // Mode 255 uses the given speed but lifts small ones, such as 5 and 9, to 10, while 0 stays 0.
    // The other modes set their own speed whatever is passed: 10 for mode 0, 100 for 2 and 50 for
    // 7.
    const TCase cases[] = {{255, 5, 10}, {255, 0, 0}, {255, 9, 10}, {255, 65535, 65535}, {0, 70, 10}, {2, 7, 100}, {7, 7, 50}};
    for (const TCase& c : cases) {
        FMaster->WriteFanControlSettings(0, c.Mode, c.Speed);
        EXPECT_EQ(FChain.Journal(QStringLiteral("ecx_SDOwrite")).size(), 2u);
        EXPECT_EQ(Sim(0).EntryValue(0x9020, 1), LittleBytes(std::uint16_t(0)));
        EXPECT_EQ(Sim(0).EntryValue(0x9020, 2), LittleBytes(c.Want)) << int(c.Mode) << " " << c.Speed;
        FChain.ClearJournal();
    }
    // The speed is stored in 16 bits, so 65536 is refused rather than cut down to 0.
    EXPECT_THROW(FMaster->WriteFanControlSettings(0, 255, 65536), velmora::core::ERangeError);
}

TEST_F(TEthercatFirmwareTest, ARefusedBootstrapStopsBeforeTheTransferAndOldDevices104WaitForTheSecondImage)
{
    Bring(104);
    const QStringList files = {File(QStringLiteral("a.fwu"), 8, 'a'), File(QStringLiteral("b.fwu"), 8, 'b'),
                               File(QStringLiteral("Tavren_STG.sii"), 1024, 'e')};
    struct TCase {
        const char* Version;
        int LongPauses; // of 3000 ms
    };
    // The border lies between 1.52 and 1.53: up to 1.52 the run contains one pause of 3000 ms,
    // from 1.53 on none. 1.40.2 covers a version of three parts.
    for (const TCase& c : {TCase{"1.52", 1}, TCase{"1.40.2", 1}, TCase{"1.53", 0}}) {
        S(0).FWVersion = QString::fromLatin1(c.Version);
        // Drops the sleeps of the connection and of the previous round, which would otherwise be
        // counted again.
        FSleeps.clear();
        EXPECT_TRUE(Write(files));
        EXPECT_EQ(std::count(FSleeps.begin(), FSleeps.end(), 3000), c.LongPauses) << c.Version;
    }
    EXPECT_EQ(Sim(0).FoeWrites().mid(0, 2), (QStringList{QStringLiteral("Tavren.fwu"), QStringLiteral("STGFWUP.fwu")}));

    const int sent = static_cast<int>(Sim(0).FoeWrites().size());
    // Comes last because the setting stays on the device: from here on it does not reach
    // Bootstrap, so no later upload could succeed.
    Sim(0).SetStateNeverReached(3);
    EXPECT_FALSE(Write(files));
    EXPECT_EQ(Sim(0).FoeWrites().size(), sent);
    EXPECT_FALSE(EepromPhase());
}
