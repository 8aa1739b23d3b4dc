// The EtherCAT firmware updater over the real master and a simulated chain: the catalogue, the
// supported types by device id and label, the rack road (bitstream, reconnect, power-cycle flag)
// and the module road (the master's firmware write, the strain-gauge power cycle, bus 2, failures).
#include "ethercat/transport/KVDaqECATFWUpdater.h"

#include "ethercat/EthercatMasterFixture.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Clock.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/layer/KVDaqInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace velmora::ethercat::transport::transporttests {

namespace {

using platform::station::TSimulatedEthercatSlave;

// The EtherCAT port of the device layer as far as the updater uses it: its link is the master's
// connection to adapter "sim0"; FailConnects makes that many connects find nothing.
class TUpdaterPort : public devices::TKVDaqInterfacePort {
public:
    // The base gets the adapter name "sim0". FMaster is a reference, so the master handed in has
    // to outlive the port.
    TUpdaterPort(TEthercatMaster& AMaster) : TKVDaqInterfacePort(nullptr, QStringLiteral("sim0"), nullptr), FMaster(AMaster)
    {
        // The base class reaches the master through this pointer, so it must name the same master
        // that Open() and Disconnect() work on.
        FEthercatMaster = &AMaster;
    }
    // The slaves were built with a pointer to this port. Clearing them here destroys them while
    // the derived part still exists, before the base destructor runs.
    ~TUpdaterPort() override { ClearAll(); }
    std::unique_ptr<devices::TKVDaqInterfaceSlave> CreateSlave() override;
    void Connect() override { Open(QStringLiteral("connect")); }
    void QuickConnect() override { Open(QStringLiteral("quick")); }
    void Disconnect() override
    {
        Calls << QStringLiteral("disconnect");
        FMaster.Disconnect();
    }
    bool Connected() override { return FMaster.FConnected; }
    // Takes slaves from the back until the list is empty. The fixture's TearDown calls it ahead of
    // the destructor, and a second call finds nothing to do.
    void ClearAll()
    {
        while (SlaveCount() > 0)
            FSlaves.pop_back();
    }

    // Every connect, quick connect and disconnect in the order made, failed attempts included.
    // Tests compare it whole, so they clear it after their own preparing calls.
    QStringList Calls;
    int FailConnects = 0;

private:
    // Both ways of connecting end here and differ only in the word recorded. The call is noted
    // before FailConnects is looked at, so a failing attempt counts too: with FailConnects at 10,
    // eleven calls give eleven entries and only the eleventh reaches the master.
    void Open(const QString& ACall)
    {
        Calls << ACall;
        if (FailConnects > 0) {
            --FailConnects;
            return;
        }
        FMaster.Connect(QStringLiteral("sim0"), QString());
        // A connect that found nothing leaves the master unconnected, and InitConnection() is then
        // skipped.
        if (FMaster.FConnected)
            FMaster.InitConnection();
    }
    TEthercatMaster& FMaster;
};

// An interface slave with an FPGA module (the rack's family is read from its version), making its
// updater as the EtherCAT interface slave does.
class TUpdaterSlave : public devices::TKVDaqInterfaceSlave {
public:
    explicit TUpdaterSlave(devices::TKVDaqInterfacePort* APort) : TKVDaqInterfaceSlave(APort)
    {
        // Kept as a plain pointer so that a test can set the FPGA version, from which the default
        // type of ids 102 and 110 is chosen.
        Fpga = AddModule<devices::TKVDadezFpgaModule>();
    }
    std::unique_ptr<devices::TKVDaqFWUpdater> CreateFWUpdater() override
    {
        return std::make_unique<TKVDaqECATFWUpdater>(this);
    }
    // The cast holds because CreateFWUpdater() above makes no other type. Changing what it returns
    // means changing this as well.
    TKVDaqECATFWUpdater& Updater() { return static_cast<TKVDaqECATFWUpdater&>(*FWUpdater()); }
    devices::TKVDadezFpgaModule* Fpga = nullptr;
};

// Defined out of the class because TUpdaterSlave is only declared after the port, and make_unique
// needs the complete type.
std::unique_ptr<devices::TKVDaqInterfaceSlave> TUpdaterPort::CreateSlave()
{
    return std::make_unique<TUpdaterSlave>(this);
}

} // namespace

// Puts a recording port and one interface slave on top of the master fixture. A test calls
// BringSlave() first, since Slave(), Updater() and Record() all index the first slave without a
// check. It then runs Upgrade() and reads the outcome from the simulated slave, the port's Calls,
// the status and action records and the fake clock's slept time.
class ECATFWUpdaterTest : public ethercattests::TEthercatMasterChainTest {
protected:
    void SetUp() override
    {
        TEthercatMasterChainTest::SetUp();
        // Waits taken on this clock cost no real time and add up in Slept(), from which the rack
        // tests work out how many reconnect waits were made.
        FClock = std::make_shared<core::TFakeClock>();
        FScopedClock = std::make_unique<core::TScopedClock>(FClock);
    }
    void TearDown() override
    {
        // FPort stays null when a test never got as far as making it in BringSlave().
        if (FPort)
            FPort->ClearAll();
        // The port refers to the master of the base fixture, so it has to go before the base
        // TearDown.
        FPort.reset();
        FScopedClock.reset();
        TEthercatMasterChainTest::TearDown();
    }
    // The chain of one slave of ADeviceId with firmware AFirmware, its port and interface slave.
    void BringSlave(std::uint32_t ADeviceId, const char* AFirmware = "1.2.3")
    {
        Bring(ADeviceId);
        // Set after Bring(), so it is the port's Connect() further down that lets the master read
        // it: BringSlave(104, "1.84") makes GetFWVersion() return "1.84".
        Sim().SetEntryValue(0x100A, 0, QStringLiteral("fw"), platform::station::CoeTypeVisibleString, QByteArray(AFirmware));
        Sim().SetRestartPolls(2);
        FMaster->FFoeTimeout = 1000;
        FMaster->FRestartPauseMs = 1;
        // The link made by Bring() is dropped so that the port opens its own, with the values set
        // above already in force.
        FMaster->Disconnect();
        // The master's time moves only when it waits: a pause of 1 ms adds 1000000 ns to FNowNs.
        // The cast comes before the multiplication because 3000 ms is already 3000000000 ns, more
        // than a 32-bit int holds.
        FMaster->SetClock([this] { return FNowNs.load(); }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
        FPort = std::make_unique<TUpdaterPort>(*FMaster);
        FPort->AfterConstruction();
        FPort->Connect();
        ASSERT_TRUE(FPort->Connected());
        // The connect made here is preparation. Clearing both records leaves a test with only the
        // calls and traffic it causes itself.
        FPort->Calls.clear();
        FChain.ClearJournal();
    }
    // The cast relies on TUpdaterPort::CreateSlave() making nothing but TUpdaterSlave.
    TUpdaterSlave& Slave() { return static_cast<TUpdaterSlave&>(*FPort->Slaves(0)); }
    TKVDaqECATFWUpdater& Updater() { return Slave().Updater(); }
    TSlave& Record() { return *FMaster->FDetectedSlaves[0]; }
    // Writes a file below the test's temporary folder and returns its full path. Missing folders
    // are made first, so "pkg/fx2.bin" works. The QFile is closed, and its buffer written out, as
    // the function returns, so the content is complete before the updater opens it.
    QString File(const QString& AName, const QByteArray& AContent)
    {
        const QString path = FDir.filePath(AName);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
        return path;
    }
    // Runs one upgrade and records what it reports. Both records are emptied first, so that after
    // several upgrades in a test FStatus and FActions describe the last one only. The progress
    // handler stores each status with its percentage.
    std::int32_t Upgrade(const QString& AType, const QStringList& AFiles, const QString& AVersion = QStringLiteral("1.0"),
                         bool ABus2 = false)
    {
        FStatus.clear();
        FActions.clear();
        return Updater().UpgradeFirmware(
            AType, AFiles, AVersion,
            [this](devices::TKVDaqFWUpdater*, std::int32_t AStatus, std::int32_t APercent) { FStatus.push_back({AStatus, APercent}); },
            [this](devices::TKVDaqFWUpdater*, devices::TKVDaqFWUpdaterAction AAction) {
                FActions.push_back(AAction);
                // Every request to the operator is answered with true, so the updater carries on;
                // no test here covers a refusal.
                return true;
            },
            ABus2);
    }
    // The percentages alone, in the order they were reported and with repeats kept.
    std::vector<int> Percents() const
    {
        std::vector<int> result;
        for (const auto& s : FStatus)
            result.push_back(s.second);
        return result;
    }

    QTemporaryDir FDir;
    std::shared_ptr<core::TFakeClock> FClock;
    std::unique_ptr<core::TScopedClock> FScopedClock;
    std::unique_ptr<TUpdaterPort> FPort;
    // Status first, percentage second, one pair for each progress report of the latest Upgrade().
    std::vector<std::pair<int, int>> FStatus;
    std::vector<devices::TKVDaqFWUpdaterAction> FActions;
};

// ---- catalogue and types --------------------------------------------------------------------

TEST_F(ECATFWUpdaterTest, CatalogueHoldsFortyEightTypesAndEightyNineUniqueNamesWithOnlyTheJunctionSharingAnId)
{
    BringSlave(101);
    const auto& rows = ECATFWUCatalogue();
    std::set<QString> types;
    std::set<std::int32_t> ids;
    std::set<std::int32_t> sharedIds;
    std::size_t names = 0;
    for (const auto& row : rows) {
        types.insert(QString::fromLatin1(row.GenericName));
        // insert() reports false when the id is already in the set, so an id reaches sharedIds
        // from its second row on. A third row with the same id would not show, as sharedIds is a
        // set too.
        if (!ids.insert(row.DeviceId).second)
            sharedIds.insert(row.DeviceId);
        // Adds the names row by row, repeats included, while the updater's map folds equal names
        // into one. The two agree at 89 only if no name occurs twice.
        names += row.ProductNames.size();
    }
    EXPECT_EQ(rows.size(), 48u);
    EXPECT_EQ(types.size(), 48u);
    EXPECT_EQ(names, 89u);
    EXPECT_EQ(Updater().DeviceNameMap().size(), 89u); // no product name twice
    EXPECT_EQ(sharedIds, std::set<std::int32_t>{103});
    const TDeviceFWUInfo& info = Updater().DeviceNameMap().at(QStringLiteral("PELMIRir-4xUNI"));
    EXPECT_EQ(info.GenericName, QStringLiteral("PELMIR-4xUNI"));
    EXPECT_EQ(info.FWDeviceFamily, famPelmir);
    EXPECT_EQ(info.DeviceId, 231);

    struct Case {
        const char* Name;
        const char* General;
    };
    // The last two cases fix the fallback: a name that is not in the catalogue comes back
    // unchanged. "tavreni-8xlv" differs from the first case only in letter case, so the lookup is
    // case-sensitive.
    for (const Case& c : {Case{"TAVRENi-8xLV", "TAVREN-LV"}, Case{"KELBO-SYNC-JUNCTION", "SYNC-JUNCTION-INTERNALv1"},
                          Case{"PELMIRiw-8xRTDv3", "PELMIR-8xRTDv3"}, Case{"ORBEN-CDI", "ORBEN-CDI"},
                          Case{"tavreni-8xlv", "tavreni-8xlv"}, Case{"", ""}}) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Updater().GetGeneralDeviceName(QString::fromLatin1(c.Name)), QString::fromLatin1(c.General));
    }
    for (const char* type : {"ORBEN-CD", "ORBEN-CDA", "ORBEN-HS-I", "TAVREN-STG", ""})
        EXPECT_FALSE(Updater().GetNeedsSwappedBits(QString::fromLatin1(type))) << type;
    EXPECT_TRUE(Updater().GetNeedsSwappedBits(QStringLiteral("ORBEN-CDI")));
}

TEST_F(ECATFWUpdaterTest, SupportedTypesFollowTheDeviceIdFirmwareSubIdLabelsAndFpgaFamily)
{
    BringSlave(101);
    // Sorted independently (Python's sorted(), code-point order) from the family's catalogue rows.
    const QStringList tavren1 = {"TAVREN-1xAO",   "TAVREN-1xCNT",    "TAVRENi-1xACC", "TAVRENi-1xCAN",
                                 "TAVRENi-1xCAN-FD", "TAVRENi-1xHV", "TAVRENi-1xLV",  "TAVRENi-1xSTG",
                                 "TAVRENi-1xTH-HV", "TAVRENi-4xDI", "TAVRENi-4xDO"};
    // In code-point order '-' sorts before 'i', which puts TAVREN-1xCNT ahead of TAVRENi-1xACC,
    // and '1' sorts before '8', which puts 16xTH ahead of 8xRTD. A sort by locale or by number
    // would break these lists.
    const QStringList tavrenLS = {"ECAT-SYNC-JUNCTION", "KELBO-SYNC-JUNCTION", "M7QX-SYNC-JUNCTION",
                                  "TAVRENi-16xTH", "TAVRENi-8xRTD", "TAVRENi-8xTH"};
    struct Case {
        const char* Trace;
        std::uint32_t Id;
        // Applied to the record and the FPGA module after the loop has reset them, so a case
        // states only what differs from the defaults.
        std::function<void(TSlave&, devices::TKVDadezFpgaModule&)> Setup;
        QStringList Types;
        QString Type;
    };
    const auto none = [](TSlave&, devices::TKVDadezFpgaModule&) {};
    // The first version goes to the master's record and the second to the FPGA module. The inner
    // lambda copies only the pointers, so the arguments must outlive the table, as string literals
    // do.
    const auto firmware = [](const char* AVersion, const char* AFpga) {
        return [=](TSlave& ARecord, devices::TKVDadezFpgaModule& AFpgaModule) {
            ARecord.FWVersion = QString::fromLatin1(AVersion);
            AFpgaModule.SetFWVersion(QString::fromLatin1(AFpga));
        };
    };
    const auto sub = [](std::uint8_t ASub) { return [=](TSlave& ARecord, devices::TKVDadezFpgaModule&) { ARecord.SlaveSubId = ASub; }; };
    // Takes a pointer to a member, so one helper can raise whichever label flag of TSlave a case
    // names.
    const auto label = [](bool TSlave::*AFlag) { return [=](TSlave& ARecord, devices::TKVDadezFpgaModule&) { ARecord.*AFlag = true; }; };
    const QStringList cd = {"ORBEN-CD", "ORBEN-CDI", "ORBEN-CDA"};
    const std::vector<Case> cases = {
        {"101", 101, none, {"TAVREN-LV"}, "TAVREN-LV"},
        {"96 family", 96, none, tavren1, ""},
        {"97 family", 97, none, tavrenLS, ""},
        {"102 old firmware", 102, firmware("7.3.6.99", "7.3.13.150"), {}, ""},
        {"102 Spartan-6 B", 102, firmware("7.3.7.0", "7.3.13.150"), cd, "ORBEN-CDI"},
        {"102 Spartan-6 S", 102, firmware("7.3.14.0", "7.3.13.75"), cd, "ORBEN-CD"},
        {"102 Artix-7", 102, firmware("7.3.7.0", "7.3.13.200"), cd, "ORBEN-CDA"},
        {"110 old firmware", 110, firmware("7.3.9.0", "7.3.13.75"), {}, ""},
        {"110 Spartan-6 B", 110, firmware("7.4.0.0", "7.3.13.150"), {"ORBEN-HS", "ORBEN-HS-I"}, "ORBEN-HS-I"},
        {"110 Artix-7 has no third", 110, firmware("7.4.0.0", "7.3.13.200"), {"ORBEN-HS", "ORBEN-HS-I"}, ""},
        {"103 sub 0", 103, sub(0), {"SYNC-JUNCTION"}, "SYNC-JUNCTION"},
        {"103 sub 1", 103, sub(1), {"SYNC-JUNCTION-INTERNALv1"}, "SYNC-JUNCTION-INTERNALv1"},
        {"103 sub 2", 103, sub(2), {"SYNC-JUNCTION-INTERNALv2"}, "SYNC-JUNCTION-INTERNALv2"},
        {"103 sub 3", 103, sub(3), {}, ""},
        {"153", 153, none, {"TAVREN-AO1"}, "TAVREN-AO1"},
        {"153 Skelda", 153, label(&TSlave::Skelda), {"SKELDA-AO1"}, "SKELDA-AO1"},
        {"153 second partner", 153, label(&TSlave::Ormith), {"SKELDA-AO1"}, "SKELDA-AO1"},
        {"153 PELMIRd", 153, label(&TSlave::PELMIRd), {"SKELDA-AO1"}, "SKELDA-AO1"},
        {"153 first partner", 153, label(&TSlave::Drelka), {"TAVREN-AO1"}, "TAVREN-AO1"},
        {"158 Skelda", 158, label(&TSlave::Skelda), {"SKELDA-STG1"}, "SKELDA-STG1"},
        {"162", 162, none, {}, ""},
        {"162 first partner", 162, label(&TSlave::Drelka), {PartnerMemsFirmwareType}, PartnerMemsFirmwareType},
        {"162 Skelda", 162, label(&TSlave::Skelda), {"SKELDA-MEMS"}, "SKELDA-MEMS"},
        {"164", 164, none, {"TAVREN-RPT"}, "TAVREN-RPT"},
        {"164 Skelda", 164, label(&TSlave::Skelda), {"SKELDA-RPT"}, "SKELDA-RPT"},
        {"165", 165, label(&TSlave::Drelka), {"SKELDA-T1"}, "SKELDA-T1"},
        {"170", 170, none, {"SKELDA-MEMS-S"}, "SKELDA-MEMS-S"},
        {"175", 175, none, {"SKELDA-MEMS-T-1"}, "SKELDA-MEMS-T-1"},
        {"231", 231, none, {"PELMIR-4xUNI"}, "PELMIR-4xUNI"},
        {"unknown id", 209, none, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Trace);
        TSlave& record = Record();
        // Only the master's record changes; the simulated slave is still the 101 that was brought
        // up. The updater is therefore shown to decide from the record.
        record.SlaveId = c.Id;
        record.SlaveSubId = 0;
        record.FWVersion = QStringLiteral("1.2.3");
        // All cases share one record. A label left over from the case before would change the
        // answer, for instance turn TAVREN-AO1 into SKELDA-AO1.
        record.Skelda = record.Drelka = record.Ormith = record.PELMIRd = record.PELMIRc = false;
        Slave().Fpga->SetFWVersion(QString());
        c.Setup(record, *Slave().Fpga);
        EXPECT_EQ(Updater().SupportsDeviceTypes(), c.Types);
        EXPECT_EQ(Updater().GetFirmwareDeviceType(), c.Type);
        EXPECT_EQ(Updater().SupportsFirmwareUpgrade(), !c.Types.isEmpty());
        // The warning depends on the device id alone: it also holds for the two "old firmware"
        // cases, whose type list is empty.
        EXPECT_EQ(Updater().ShowPowerCycleWarning(), c.Id == 102 || c.Id == 110);
    }
    // The Pelmir family: every name of the family's rows, sorted.
    Record().SlaveId = 238;
    // Id 231 offers its one generic name, whereas 238 offers the product names of the whole
    // family, such as PELMIRir-4xUNI.
    const QStringList pelmir = Updater().SupportsDeviceTypes();
    EXPECT_EQ(pelmir.size(), 57);
    QStringList sorted = pelmir;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(pelmir, sorted);
    EXPECT_TRUE(pelmir.contains(QStringLiteral("PELMIRir-4xUNI")));
    EXPECT_FALSE(pelmir.contains(QStringLiteral("TAVRENi-8xLV")));
}

TEST_F(ECATFWUpdaterTest, TextsComeFromTheDetectedSlaveWhileConnectedAndAreEmptyOutsideTheList)
{
    BringSlave(104, "1.84");
    Record().RevisionNumber = QStringLiteral("65538");
    Slave().SetDeviceName(QStringLiteral("TAVREN-6xSTG"));
    Slave().SetDeviceSerialNumber(QStringLiteral("12345"));
    EXPECT_EQ(Updater().GetFWVersion(), QStringLiteral("1.84"));
    EXPECT_EQ(Updater().GetRevisionNumber(), QStringLiteral("65538"));
    EXPECT_EQ(Updater().GetDeviceName(), QStringLiteral("TAVREN-6xSTG"));
    EXPECT_EQ(Updater().GetDeviceSN(), QStringLiteral("12345"));
    EXPECT_EQ(Updater().GetSlave(), &Record());
    EXPECT_FALSE(Updater().GetSlaveFullName().isEmpty());
    EXPECT_FALSE(Updater().IsConnectedToSecondaryBus());
    // A value of 1 in the slave's record is what the updater reads as the secondary bus.
    Record().MasterCompatibility = 1;
    EXPECT_TRUE(Updater().IsConnectedToSecondaryBus());

    // A slave number beyond the detected list: no slave, empty texts, nothing supported.
    FPort->AddSlave(104, QStringLiteral("99"), 5);
    // The port now has two slaves but the master detected one, so the second interface slave has
    // no record to draw on.
    auto& beyond = static_cast<TUpdaterSlave&>(*FPort->Slaves(1)).Updater();
    EXPECT_EQ(beyond.GetSlave(), nullptr);
    EXPECT_TRUE(beyond.GetFWVersion().isEmpty());
    EXPECT_TRUE(beyond.GetRevisionNumber().isEmpty());
    EXPECT_TRUE(beyond.SupportsDeviceTypes().isEmpty());

    FPort->Disconnect();
    // The slave and the name and serial number set above still exist; the texts are empty because
    // the link is down.
    EXPECT_TRUE(Updater().GetFWVersion().isEmpty());
    EXPECT_TRUE(Updater().GetDeviceName().isEmpty());
    EXPECT_TRUE(Updater().GetDeviceSN().isEmpty());
}

// ---- rack road ------------------------------------------------------------------------------

TEST_F(ECATFWUpdaterTest, RackRoadDropsTheEepromImageUploadsTheBitstreamReconnectsAndFlagsAPowerCycle)
{
    BringSlave(102, "7.3.13.0");
    // The first of the two files. It is required, yet its content never arrives: the only write
    // seen below carries the second file.
    const QString boot = File(QStringLiteral("pkg/fx2.bin"), QByteArray(300, 'b'));
    // The length is passed explicitly and the four bytes repeat 400 times, 1600 bytes in all. None
    // of the four reads the same backwards, so a missed reversal would show in each of them.
    const QByteArray bitstream = QByteArray("\x01\x03\x80\xF0", 4).repeated(400);
    const QString fpga = File(QStringLiteral("pkg/fpga.bin"), bitstream);

    // Not exactly two files: nothing is touched.
    EXPECT_EQ(Upgrade(QStringLiteral("ORBEN-CD"), {boot, fpga, fpga}), devices::ur_FilesNotFound);
    EXPECT_EQ(Upgrade(QStringLiteral("ORBEN-CD"), {fpga}), devices::ur_FilesNotFound);
    EXPECT_TRUE(Sim().FoeWrites().isEmpty());
    EXPECT_TRUE(FPort->Calls.isEmpty());
    EXPECT_FALSE(Updater().GetNeedsPowerCycle());

    // "ORBEN-CDI" takes its bitstream with the bits of every byte reversed.
    EXPECT_EQ(Upgrade(QStringLiteral("ORBEN-CDI"), {boot, fpga}), devices::ur_Success);
    EXPECT_EQ(Sim().FoeWrites(), QStringList{QStringLiteral("Tavren.fwu")});
    // Each byte is mirrored on its own and the byte order stays: 0x01 becomes 0x80, 0x03 becomes
    // 0xC0, 0x80 becomes 0x01 and 0xF0 becomes 0x0F.
    EXPECT_EQ(Sim().File(QStringLiteral("Tavren.fwu")), QByteArray("\x80\xC0\x01\x0F", 4).repeated(400));
    EXPECT_EQ(FPort->Calls, (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
    // One reconnect wait (the master's own short polls aside).
    EXPECT_GE(FClock->Slept(), TKVDaqECATFWUpdater::ReconnectWaitMs);
    EXPECT_LT(FClock->Slept(), 2 * TKVDaqECATFWUpdater::ReconnectWaitMs);
    EXPECT_TRUE(Updater().GetNeedsPowerCycle());
    EXPECT_TRUE(FPort->Connected());
    ASSERT_FALSE(FStatus.empty());
    EXPECT_EQ(FStatus.front().first, devices::ps_Started);
    EXPECT_EQ(FStatus.back(), std::make_pair(int(devices::ps_Connecting), 100));
    // The progress handler: total minus what is still to send, in 512-byte packets of 1600 bytes.
    const std::vector<int> percents = Percents();
    // 512 of 1600 bytes are 32 percent, 1024 are 64 and 1536 are 96; the last 64 bytes make it
    // 100. The values are searched for, so further reports in between do no harm.
    for (int expected : {32, 64, 96, 100})
        EXPECT_NE(std::find(percents.begin(), percents.end(), expected), percents.end()) << expected;

    // The plain type keeps the bits as they are; a new upgrade clears the flag first.
    EXPECT_EQ(Upgrade(QStringLiteral("ORBEN-CD"), {boot, fpga}), devices::ur_Success);
    EXPECT_EQ(Sim().File(QStringLiteral("Tavren.fwu")), bitstream);
}

TEST_F(ECATFWUpdaterTest, RackRoadGivesUpAfterElevenReconnectAttemptsAndReportsAFailedTransfer)
{
    BringSlave(102, "7.3.13.0");
    const QStringList files = {File(QStringLiteral("fx2.bin"), QByteArray(10, 'b')), File(QStringLiteral("fpga.bin"), QByteArray(700, 'f'))};

    // Ten attempts fail and the eleventh, the last one allowed, connects, so the upgrade still
    // succeeds.
    FPort->FailConnects = 10;
    EXPECT_EQ(Upgrade(QStringLiteral("ORBEN-CD"), files), devices::ur_Success);
    EXPECT_EQ(FPort->Calls.count(QStringLiteral("connect")), 11);

    FPort->Calls.clear();
    // Slept() keeps growing over the whole test, so the second upgrade is measured as a
    // difference.
    const std::int64_t slept = FClock->Slept();
    FPort->FailConnects = 11;
    EXPECT_EQ(Upgrade(QStringLiteral("ORBEN-CD"), files), devices::ur_ConnectionFailed);
    EXPECT_EQ(FPort->Calls.count(QStringLiteral("connect")), 11);
    // One wait goes with each attempt, eleven in all. The upper bound leaves less than one further
    // wait for the master's own polls.
    EXPECT_GE(FClock->Slept() - slept, 11 * TKVDaqECATFWUpdater::ReconnectWaitMs);
    EXPECT_LT(FClock->Slept() - slept, 12 * TKVDaqECATFWUpdater::ReconnectWaitMs);
    // An upgrade that never got its connection back must not ask for a power cycle, even though
    // the one before it succeeded on the same updater.
    EXPECT_FALSE(Updater().GetNeedsPowerCycle());

    // Not connected: 9 before anything is sent.
    FPort->Calls.clear();
    FPort->Disconnect();
    EXPECT_EQ(Upgrade(QStringLiteral("ORBEN-CD"), files), devices::ur_ConnectionFailed);
    // The refusal can only be reached with the link up, and this connect must come before Calls is
    // cleared or it would count as the updater's.
    FPort->Connect();
    // The device refuses the image: 15, no reconnection.
    FPort->Calls.clear();
    Sim().SetFoeWriteAnswer(QStringLiteral("Tavren.fwu"), -5);
    EXPECT_EQ(Upgrade(QStringLiteral("ORBEN-CD"), files), devices::ur_UploadingFailed);
    EXPECT_TRUE(FPort->Calls.isEmpty());
    EXPECT_FALSE(Updater().GetNeedsPowerCycle());
}

// ---- module road ----------------------------------------------------------------------------

TEST_F(ECATFWUpdaterTest, TheInterfaceTypesWithoutARackRoadGoTheModuleRoad)
{
    BringSlave(102, "7.3.13.0");
    const QStringList files = {File(QStringLiteral("fx2.bin"), QByteArray(10, 'b')), File(QStringLiteral("fpga.bin"), QByteArray(700, 'f'))};
    // Both types belong to interface devices and get the same two files as the rack road, but the
    // port is neither disconnected nor connected and no power cycle is flagged.
    for (const char* type : {"ORBEN-CDA", "ORBEN-HS-I"}) {
        SCOPED_TRACE(type);
        FPort->Calls.clear();
        EXPECT_EQ(Upgrade(QString::fromLatin1(type), files), devices::ur_Success);
        // The whole list goes to the master: its first image is the upload.
        EXPECT_EQ(Sim().File(QStringLiteral("Tavren.fwu")), QByteArray(10, 'b'));
        EXPECT_TRUE(FPort->Calls.isEmpty());
        EXPECT_FALSE(Updater().GetNeedsPowerCycle());
        EXPECT_EQ(FStatus.front().first, devices::ps_Started);
        EXPECT_EQ(FStatus[1].first, devices::ps_UploadingFirmware);
    }
}

TEST_F(ECATFWUpdaterTest, StrainGaugeFirmwareBefore186AsksForAPowerCycleAndReconnects)
{
    BringSlave(104, "1.80");
    const QStringList files = {File(QStringLiteral("Tavren.fwu"), QByteArray(600, 'm')), File(QStringLiteral("STGFWUP.fwu"), QByteArray(100, 'u')),
                               File(QStringLiteral("STGFWU4.fwu"), QByteArray(100, 'v')),
                               File(QStringLiteral("TAVREN_STG_bus1.sii"), QByteArray(1024, 'e'))};
    struct Case {
        const char* Version;
        bool Asks;
    };
    // The version passed with the package decides, not the 1.80 on the device. Its parts are not
    // compared one by one: 1.9 counts as later than 1.86 and 1.100 as earlier, as with the decimal
    // numbers 1.9 and 1.1.
    for (const Case& c : {Case{"1.85", true}, Case{"1.86", false}, Case{"1.9", false}, Case{"1.100", true}}) {
        SCOPED_TRACE(c.Version);
        FPort->Calls.clear();
        EXPECT_EQ(Upgrade(QStringLiteral("TAVREN-STG"), files, QString::fromLatin1(c.Version)), devices::ur_Success);
        EXPECT_EQ(FActions.size(), c.Asks ? 1u : 0u);
        if (c.Asks) {
            EXPECT_EQ(FActions.front(), devices::ua_ReconnectBeforeContinuing);
            EXPECT_EQ(FPort->Calls, (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
            EXPECT_EQ(FStatus.back().first, devices::ps_Reconnecting);
        } else {
            EXPECT_TRUE(FPort->Calls.isEmpty());
        }
    }
    EXPECT_EQ(Sim().File(QStringLiteral("Tavren.fwu")), QByteArray(600, 'm'));
    EXPECT_EQ(Sim().File(QStringLiteral("STGFWU4.fwu")), QByteArray(100, 'v'));
    // The image is filled with 'e', which is 0x65, so a word from the middle of its 1024 bytes
    // reads 0x6565.
    EXPECT_EQ(Sim().SiiWord(0x100), 0x6565);
}

TEST_F(ECATFWUpdaterTest, SecondBusReachesTheMasterOnlyTheSecondBusFileIsWritten)
{
    BringSlave(101, "3.20");
    const QStringList files = {File(QStringLiteral("Tavren.fwu"), QByteArray(600, 'm')),
                               File(QStringLiteral("TAVREN_LV_bus1.sii"), QByteArray(1024, '1')),
                               File(QStringLiteral("TAVREN_LV_bus2.sii"), QByteArray(1024, '2'))};
    EXPECT_EQ(Upgrade(QStringLiteral("TAVREN-LV"), files, QStringLiteral("3.30"), true), devices::ur_Success);
    EXPECT_TRUE(Sim().FoeWrites().isEmpty());
    // '2' is 0x32, so the word comes from the bus 2 file; the bus 1 file would have left 0x3131.
    EXPECT_EQ(Sim().SiiWord(0x100), 0x3232);

    // On the primary bus with a second bus file in the package the operator is told once.
    core::TMessageBoxSinks* sinks = core::MessageBoxSinks();
    ASSERT_NE(sinks, nullptr);
    QStringList shown;
    auto sink = std::make_unique<core::TMessageBoxSink>();
    // The handler holds a reference to shown, so the sink has to be removed before this test's
    // locals go.
    sink->SetOnMessageBox([&](core::TMessageBoxSinks&, const QString& AText, const QString& ACaption, int AFlags, int&) {
        shown << ACaption + QLatin1Char('|') + AText + QLatin1Char('|') + QString::number(AFlags);
    });
    // The list takes over the sink; the returned pointer is kept because Remove() needs it.
    core::TMessageBoxSink* added = sinks->Add(std::move(sink));
    sinks->EnableSuppressMessages();
    EXPECT_TRUE(Updater().NotifyUserForSecondaryBusUpdate(files));
    // mid(0, 2) leaves out the bus 2 file, and without it there is nothing to tell.
    EXPECT_FALSE(Updater().NotifyUserForSecondaryBusUpdate(files.mid(0, 2)));
    Record().MasterCompatibility = 1;
    // The full list again, but the slave now counts as being on the secondary bus, so no message
    // is due. Of the three calls only the first adds to shown.
    EXPECT_FALSE(Updater().NotifyUserForSecondaryBusUpdate(files));
    sinks->DisableSuppressMessages();
    sinks->Remove(added);
    EXPECT_EQ(shown, QStringList{QStringLiteral("BUS2 update...|If you want to update BUS 2 connect device to port 2, Select "
                                                "\"secondary bus update\" and re-run procedure.|48")});
}

TEST_F(ECATFWUpdaterTest, AFailedModuleWriteKeepsResultTwoAndLogsSlaveTypeAndFiles)
{
    BringSlave(101, "3.20");
    const QString image = File(QStringLiteral("Tavren.fwu"), QByteArray(600, 'm'));
    Sim().SetFoeWriteAnswer(QStringLiteral("Tavren.fwu"), -5);
    // The same refusal gives ur_UploadingFailed on the rack road; the module road reports its own
    // result.
    EXPECT_EQ(Upgrade(QStringLiteral("TAVREN-LV"), {image}), devices::ur_UnknownError);
    const QStringList lines = FLog.LinesContaining(QStringLiteral("TKVDaqECATFWUpdater.UpgradeFirmware"));
    // Stops the test unless there is exactly one line, since lines[0] is read below.
    ASSERT_EQ(lines.size(), 1) << FLog.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("slave 0"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(Updater().GetSlaveFullName())) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"TAVREN-LV\""))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(image)) << lines[0].toStdString();

    // No files: 3 before the port is touched.
    FPort->Calls.clear();
    EXPECT_EQ(Upgrade(QStringLiteral("TAVREN-LV"), {}), devices::ur_FilesNotFound);
    EXPECT_TRUE(FPort->Calls.isEmpty());
}

TEST_F(ECATFWUpdaterTest, AModuleFoundDisconnectedIsQuickConnectedForTheWriteAndReconnectedAfterwards)
{
    BringSlave(101, "3.20");
    const QString image = File(QStringLiteral("Tavren.fwu"), QByteArray(600, 'm'));
    FPort->Disconnect();
    // Cleared after the disconnect above, so the list that follows holds the updater's calls
    // alone.
    FPort->Calls.clear();
    EXPECT_EQ(Upgrade(QStringLiteral("TAVREN-LV"), {image}), devices::ur_Success);
    // The first pair opens the link for the write and the second restores the full connection. The
    // leading disconnect is made although the port is already down.
    EXPECT_EQ(FPort->Calls, (QStringList{QStringLiteral("disconnect"), QStringLiteral("quick"), QStringLiteral("disconnect"),
                                         QStringLiteral("connect")}));
    EXPECT_EQ(FStatus.back().first, devices::ps_Reconnecting);
    EXPECT_EQ(Sim().File(QStringLiteral("Tavren.fwu")), QByteArray(600, 'm'));

    // The quick connect finds nothing: 9.
    FPort->Disconnect();
    // The upgrade before this left the port connected, hence the new disconnect. The single
    // failure is spent on the quick connect, the first attempt the updater makes.
    FPort->FailConnects = 1;
    EXPECT_EQ(Upgrade(QStringLiteral("TAVREN-LV"), {image}), devices::ur_ConnectionFailed);
}

} // namespace velmora::ethercat::transport::transporttests
