// The slave-information refresh over the simulated chain: the process-data model each simulated
// module describes, the PDO assignment a sync manager takes, the output arrays of digital and
// analogue output modules, the refresh batches, the roles in the ring, the link status that
// received frames report and the description the enumeration logs.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include "platform/station/ethercat/SimulatedEthercatProcessData.h"

#include "support/QtPrinters.h"

#include <set>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

QStringList EsrNames(const TPDOList& AList)
{
    QStringList names;
    for (const TPDO* pdo : AList)
        names << pdo->Name;
    return names;
}

QStringList EsrNumbered(const char* AName, int ACount)
{
    QStringList names;
    for (int n = 1; n <= ACount; ++n)
        names << QStringLiteral("%1 %2").arg(QLatin1String(AName)).arg(n);
    return names;
}

class TEthercatSlaveRefreshTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitSoemLibrary(QString())); }
    void TearDown() override
    {
        FMaster.reset();
        UnloadSoemLibrary();
    }
    TSimulatedEthercatSlave& Add(std::uint32_t AId, bool ACompleteAccess = false)
    {
        TSimulatedSlaveIdentity identity = MarokinSlaveIdentity(AId);
        if (ACompleteAccess)
            identity.CoEDetails |= 0x20;
        TSimulatedEthercatSlave& slave = FChain->AddSlave(identity, [] { return std::int64_t(0); });
        slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), CoeTypeVisibleString, QByteArray("1.2"));
        slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray("3.4.0.1"));
        return slave;
    }
    TEthercatMaster& Master()
    {
        if (!FMaster) {
            FMaster = std::make_unique<TEthercatMaster>();
            FMaster->SetClock([] { return std::int64_t(0); }, [](int) {});
        }
        return *FMaster;
    }
    // Connected and in PreOp, without the slave-count limit of a full connection.
    void ConnectToPreOp()
    {
        Master().Connect(QStringLiteral("sim0"), QString());
        ASSERT_TRUE(Master().FConnected);
        Master().Init();
        std::vector<int> rates;
        Master().PreOp(rates);
        ASSERT_EQ(Master().FSlavesState, 2);
    }
    TSlave& S(int AIndex) { return *Master().FDetectedSlaves[static_cast<std::size_t>(AIndex)]; }
    std::uint8_t HasCmd(int AIndex) { return Master().ec_slave[static_cast<std::size_t>(AIndex + 1)].hascmd; }

    TSimulatedSoemLibrary FLibrary;
    velmora::platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    // A fresh chain (and master) for each case of a table.
    void NewChain()
    {
        FMaster.reset();
        FChain.reset();
        FChain = std::make_unique<TSimulatedEthercatChain>(QStringLiteral("sim0"));
    }
    std::unique_ptr<TSimulatedEthercatChain> FChain = std::make_unique<TSimulatedEthercatChain>(QStringLiteral("sim0"));
    TEthercatLogCapture FLog;
    std::unique_ptr<TEthercatMaster> FMaster;
};

// A master with hand-built slaves at positions 0 .. ACount - 1, all present, for the link status.
struct TEsrLinkMaster {
    explicit TEsrLinkMaster(int ACount)
    {
        for (int i = 0; i < ACount; ++i) {
            auto slave = std::make_unique<TSlave>();
            slave->Index = i;
            Master.FDetectedSlaves.push_back(std::move(slave));
            Master.FConnectionStatus.CurrentSlavesStatus[static_cast<std::size_t>(i)] = 1;
        }
        Master.ec_slavecount[0] = ACount;
        Master.FConnectionStatus.NumOfSlavesOnline = ACount;
        Master.FCloseDeviceEvent = [this](void*, int ASlave) { Closed.push_back(ASlave); };
        Master.FReconnectSlavesEvent = [this](void*, const std::vector<int>& ASlaves) { Reconnects.push_back(ASlaves); };
    }
    void Frame(std::uint16_t AAnswered, std::uint8_t APosition, std::uint8_t AState)
    {
        velmora::platform::soem::TEC_PdoPacketDesc packet{};
        packet.SlavesAnswered = AAnswered;
        packet.SlavePosition = APosition;
        packet.SlaveState = AState;
        Master.UpdateSlaveStatus(packet);
    }
    TEthercatMaster Master;
    std::vector<int> Closed;
    std::vector<std::vector<int>> Reconnects;
};

} // namespace

// ---- the process-data model the simulated modules describe ----------------------------------------------

TEST_F(TEthercatSlaveRefreshTest, SimulatedModulesGiveTheirSyncManagersChannelsAndControlOffsetsByEitherReader)
{
    for (const bool completeAccess : {false, true}) {
        SCOPED_TRACE(completeAccess ? "complete access" : "entry by entry");
        NewChain();
        Add(231, completeAccess);
        Add(246, completeAccess);
        Add(226, completeAccess);
        ConnectToPreOp();
        Master().UpdateSlavesInfo();
        ASSERT_EQ(Master().FDetectedSlaves.size(), 3u);

        // 231: outputs, inputs and the two managers of the shared command groups.
        TSlave& analogue = S(0);
        EXPECT_EQ(analogue.CompleteAccess, completeAccess);
        ASSERT_EQ(analogue.FSyncManagerList.size(), 4u);
        const std::pair<std::uint16_t, std::uint8_t> managers[] = {{0x1C12, 3}, {0x1C13, 4}, {0x1C14, 3}, {0x1C15, 4}};
        for (std::size_t m = 0; m < 4; ++m) {
            EXPECT_EQ(analogue.FSyncManagerList[m]->Index, managers[m].first) << m;
            EXPECT_EQ(analogue.FSyncManagerList[m]->IO, managers[m].second) << m;
        }
        EXPECT_EQ(analogue.FSyncManagerList[1]->FPDOAssignList.size(), 9u); // status + 8 channels
        EXPECT_EQ(HasCmd(0), 255);
        EXPECT_EQ(EsrNames(analogue.FChPDODataList), EsrNumbered("T AD", 8));
        EXPECT_FALSE(analogue.FHasSyncChannels);

        // 246: commands in its own area, so two managers and one more input PDO than channels + 1.
        TSlave& counters = S(1);
        ASSERT_EQ(counters.FSyncManagerList.size(), 2u);
        EXPECT_EQ(HasCmd(1), 0);
        EXPECT_EQ(counters.FSyncManagerList[1]->FPDOAssignList.size(), 6u);
        EXPECT_EQ(EsrNames(counters.FChPDOCntList), EsrNumbered("CNT", 4));
        EXPECT_EQ(EsrNames(counters.FChPDODIDataOnlyCntList), EsrNumbered("DIN", 2));
        EXPECT_TRUE(counters.FChPDODataList.empty());

        EXPECT_EQ(EsrNames(S(2).FChPDODataList), EsrNumbered("CH", 16));
        EXPECT_TRUE(S(2).FHasSyncChannels);

        // The entries of one PDO follow each other: the status PDO of 231 in its image.
        for (auto& slave : Master().FDetectedSlaves)
            slave->Group = 1;
        Master().FDetectedSlaves.CalculateAbsoluteOffsets(false, 1);
        Master().UpdateControlPDOOffsets();
        // Outputs: 8 control bytes per slave (the retransmit request among them) plus 14 command
        // bytes of 246; the inputs start at byte 38.
        const TControlPDOOffset& a = analogue.FControlPDOOffset;
        EXPECT_EQ(a.WToggle, 0);
        EXPECT_EQ(a.RetransmitCnt, 1);
        EXPECT_EQ(a.RestransmitSize, 2);
        EXPECT_EQ(a.WritePacketNumber, 4);
        EXPECT_EQ(a.RToggle, 38);
        EXPECT_EQ(a.SampleCount, 40);
        EXPECT_EQ(a.BufCount, 42);
        EXPECT_EQ(a.ReadPacketNumber, 46);
        EXPECT_EQ(analogue.FChPDODataList[0]->AbsoluteByteOffset, 50);
        EXPECT_EQ(analogue.FChPDODataList[7]->AbsoluteByteOffset, 50 + 28);
        // 231's inputs: 12 status bytes and 32 channel bytes; then 246's.
        const TControlPDOOffset& c = counters.FControlPDOOffset;
        EXPECT_EQ(c.WToggle, 8);
        EXPECT_EQ(c.SendCommand, 16);
        EXPECT_EQ(c.RToggle, 38 + 44);
        EXPECT_EQ(counters.FChPDODIDataOnlyCntList[1]->AbsoluteByteOffset, 38 + 44 + 12);
        EXPECT_EQ(counters.FChPDODIDataOnlyCntList[1]->AbsoluteBitOffset, 1);
        EXPECT_EQ(c.ReceiveCommand, 38 + 44 + 13 + 32);
    }
}

TEST_F(TEthercatSlaveRefreshTest, EveryLayoutOfTheStationIsReadWholeWithNamedEntries)
{
    const std::vector<std::uint32_t> ids = SimulatedProcessDataDeviceIds();
    for (std::uint32_t id : ids)
        Add(id);
    ConnectToPreOp();
    Master().UpdateSlavesInfo();
    ASSERT_EQ(Master().FDetectedSlaves.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        TSimulatedProcessDataLayout layout;
        ASSERT_TRUE(SimulatedProcessDataLayout(ids[i], layout));
        const TSlave& slave = S(static_cast<int>(i));
        ASSERT_EQ(slave.FSyncManagerList.size(), layout.SyncManagers.size());
        for (std::size_t m = 0; m < layout.SyncManagers.size(); ++m) {
            const TSyncManager& manager = *slave.FSyncManagerList[m];
            EXPECT_EQ(manager.IO, layout.SyncManagers[m].Type);
            // The master takes every PDO a simulated module assigns.
            ASSERT_EQ(manager.FPDOAssignList.size(), layout.SyncManagers[m].Pdos.size());
            for (std::size_t p = 0; p < manager.FPDOAssignList.size(); ++p) {
                const TPDOAssign& assign = *manager.FPDOAssignList[p];
                const TSimulatedPdo& pdo = layout.SyncManagers[m].Pdos[p];
                EXPECT_EQ(assign.Index, pdo.Index);
                ASSERT_EQ(assign.FPDOList.size(), pdo.Entries.size());
                for (std::size_t e = 0; e < pdo.Entries.size(); ++e) {
                    EXPECT_EQ(assign.FPDOList[e]->Name, pdo.Entries[e].Name);
                    EXPECT_EQ(assign.FPDOList[e]->BitLength, pdo.Entries[e].BitLength);
                    if (pdo.Entries[e].Index != 0) {
                        EXPECT_NE(assign.FPDOList[e]->ECATDataType, 0) << pdo.Entries[e].Name.toStdString();
                    }
                }
            }
        }
        EXPECT_FALSE(slave.FChPDODataList.empty() && slave.FChPDOCntList.empty());
    }
}

TEST_F(TEthercatSlaveRefreshTest, ARefreshOutsidePreOpReadsNoSyncManagersAndClearsTheCommandFlag)
{
    Add(231);
    ConnectToPreOp();
    Master().UpdateSlavesInfo();
    ASSERT_EQ(S(0).FSyncManagerList.size(), 4u);
    ASSERT_EQ(HasCmd(0), 255);
    Master().FSlavesState = 4;
    Master().UpdateSlavesInfo();
    EXPECT_TRUE(S(0).FSyncManagerList.empty());
    EXPECT_TRUE(S(0).FChPDODataList.empty());
    EXPECT_EQ(HasCmd(0), 0);
}

TEST_F(TEthercatSlaveRefreshTest, ThreeProcessSyncManagersTakeNoCommandsFourOrMoreDo)
{
    for (const int managers : {3, 4, 5}) {
        SCOPED_TRACE(managers);
        NewChain();
        TSimulatedEthercatSlave& slave = Add(231);
        slave.SetEntryValue(0x1C00, 0, QString(), CoeTypeUnsigned8, QByteArray(1, static_cast<char>(2 + managers)));
        for (int m = 0; m < managers; ++m)
            slave.SetEntryValue(0x1C00, static_cast<std::uint8_t>(3 + m), QString(), CoeTypeUnsigned8, QByteArray(1, m % 2 == 0 ? 3 : 4));
        ConnectToPreOp();
        Master().UpdateSlavesInfo();
        EXPECT_EQ(S(0).FSyncManagerList.size(), static_cast<std::size_t>(managers));
        EXPECT_EQ(HasCmd(0), managers >= 4 ? 255 : 0);
    }
}

TEST_F(TEthercatSlaveRefreshTest, AnInputSyncManagerTakesTheChannelsAndItsStatusPdosOnly)
{
    struct TCase {
        std::uint32_t Id;
        std::uint8_t IO;
        int Listed;
        std::size_t Taken;
    };
    const TCase cases[] = {
        {231, 4, 8, 5}, {246, 4, 8, 6}, {231, 4, 5, 5}, {231, 4, 6, 5}, {231, 3, 8, 8}, {102, 4, 8, 8}, {110, 4, 8, 8},
    };
    Add(231);
    Add(246);
    Add(102);
    Add(110);
    ConnectToPreOp();
    Master().UpdateSlavesInfo();
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Id << " IO " << int(c.IO) << " listing " << c.Listed);
        const int slaveNo = c.Id == 231 ? 0 : c.Id == 246 ? 1 : c.Id == 102 ? 2 : 3;
        TSimulatedEthercatSlave& device = FChain->Slave(slaveNo);
        device.AddObject(0x1C17, QStringLiteral("TxPDO assign"));
        device.SetEntryValue(0x1C17, 0, QString(), CoeTypeUnsigned8, QByteArray(1, static_cast<char>(c.Listed)));
        for (int i = 1; i <= c.Listed; ++i)
            device.SetEntryValue(0x1C17, static_cast<std::uint8_t>(i), QString(), CoeTypeUnsigned16,
                                 LittleBytes<std::uint16_t>(static_cast<std::uint16_t>(0x1A40 + i - 1)));
        TSyncManager manager;
        manager.Index = 0x1C17;
        manager.IO = c.IO;
        Master().ReadPDOAssignment(manager, S(slaveNo), false, 4);
        ASSERT_EQ(manager.FPDOAssignList.size(), c.Taken);
        EXPECT_EQ(manager.FPDOAssignList.back()->Index, 0x1A40 + c.Taken - 1);
        EXPECT_TRUE(manager.FPDOAssignList.front()->Active);
    }
}

TEST_F(TEthercatSlaveRefreshTest, OutputModulesGetOutputBytesAndPwmEntriesByTheirSubModules)
{
    Add(105); // sub-modules 200, 201, 17
    Add(156); // the same sub-modules
    Add(153);
    Add(231);
    ConnectToPreOp();
    Master().UpdateSlavesInfo();
    const std::pair<std::size_t, std::size_t> sizes[] = {{2, 16}, {2, 4}, {4, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(S(i).Outputs.size(), sizes[i].first) << i;
        EXPECT_EQ(S(i).PWMDutyCycle.size(), sizes[i].second) << i;
        EXPECT_EQ(S(i).PWMEnabled.size(), sizes[i].second) << i;
    }
    // The digital inputs are sync channels; the outputs are found by their names.
    EXPECT_EQ(EsrNames(S(0).FChPDODataList), EsrNumbered("DI", 8));
    EXPECT_EQ(EsrNames(S(1).FChPDODataList), EsrNumbered("DI", 4));
    EXPECT_EQ(EsrNames(S(2).FChPDODataList), QStringList{QStringLiteral("AO 1")});
    for (auto& slave : Master().FDetectedSlaves)
        slave->Group = 1;
    Master().FDetectedSlaves.CalculateAbsoluteOffsets(false, 1);
    Master().UpdateControlPDOOffsets();
    // Each output module: an 8-byte control PDO, then its outputs; 105 and 156 have 5 output bytes.
    EXPECT_EQ(S(0).FControlPDOOffset.Output, 8);
    EXPECT_EQ(S(0).FControlPDOOffset.PWMDutyCycle, 9);
    EXPECT_EQ(S(0).FControlPDOOffset.PWMPeriod, 11);
    EXPECT_EQ(S(1).FControlPDOOffset.Output, 13 + 8);
    EXPECT_EQ(S(2).FControlPDOOffset.Output, 26 + 8);
    EXPECT_EQ(S(3).FControlPDOOffset.Output, -1);
}

TEST_F(TEthercatSlaveRefreshTest, ReloadedEntriesFollowTheDeviceAndKeepTheirAssignmentsActivity)
{
    TSimulatedEthercatSlave& device = Add(231);
    ConnectToPreOp();
    Master().UpdateSlavesInfo();
    TSlave& slave = S(0);
    ASSERT_EQ(slave.FChPDODataList.size(), 8u);
    // The module now maps two entries into its first channel PDO; the second channel is switched off.
    TSimulatedCoeEntry extra;
    extra.Name = QStringLiteral("T AD 1 fast");
    extra.DataType = CoeTypeUnsigned16;
    extra.BitLength = 16;
    extra.Value = QByteArray(2, '\0');
    device.SetEntry(0x6010, 2, extra);
    device.SetEntryValue(0x1A40, 0, QString(), CoeTypeUnsigned8, QByteArray(1, 2));
    device.SetEntryValue(0x1A40, 2, QString(), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x60100210));
    TSyncManager& inputs = *slave.FSyncManagerList[1];
    inputs.FindPDOAssign(0x1A41)->Active = false;
    Master().ReloadPDOEntries(slave);
    const TPDOAssign& first = *inputs.FindPDOAssign(0x1A40);
    ASSERT_EQ(first.FPDOList.size(), 2u);
    EXPECT_EQ(first.FPDOList[1]->Name, QStringLiteral("T AD 1 fast"));
    EXPECT_EQ(first.FPDOList[1]->ByteOffset, 4);
    EXPECT_EQ(first.FPDOList[1]->ParentAssign, &first);
    EXPECT_FALSE(inputs.FindPDOAssign(0x1A41)->FPDOList[0]->Active);
    EXPECT_EQ(EsrNames(slave.FChPDODataList).size(), 9);
    EXPECT_EQ(slave.GetNoOfActiveChannels(), 8);
}

TEST_F(TEthercatSlaveRefreshTest, TheStartReloadsTheMappingOfTheSlavesThatResizeTheirFramesOnly)
{
    TSimulatedEthercatSlave& plain = Add(231);
    TSimulatedEthercatSlave& resizing = Add(231);
    ConnectToPreOp();
    Master().UpdateSlavesInfo();
    S(1).SupportsEcatFrameResize = true;
    // Both modules now map a second entry into their first channel PDO.
    for (TSimulatedEthercatSlave* device : {&plain, &resizing}) {
        TSimulatedCoeEntry extra;
        extra.Name = QStringLiteral("T AD 1 fast");
        extra.DataType = CoeTypeUnsigned16;
        extra.BitLength = 16;
        extra.Value = QByteArray(2, '\0');
        device->SetEntry(0x6010, 2, extra);
        device->SetEntryValue(0x1A40, 0, QString(), CoeTypeUnsigned8, QByteArray(1, 2));
        device->SetEntryValue(0x1A40, 2, QString(), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x60100210));
    }
    Master().ReloadResizedSlavesPDOMapping();
    EXPECT_EQ(S(0).FSyncManagerList[1]->FindPDOAssign(0x1A40)->FPDOList.size(), 1u);
    EXPECT_EQ(S(1).FSyncManagerList[1]->FindPDOAssign(0x1A40)->FPDOList.size(), 2u);
    EXPECT_EQ(S(1).FChPDODataList.size(), 9u);
}

TEST_F(TEthercatSlaveRefreshTest, TheRefreshAppliesTheRawValuesPreferenceOnlyWhereItDiffers)
{
    TSimulatedEthercatSlave& slave = Add(231);
    slave.AddObject(0x8020, QStringLiteral("Device settings"));
    slave.SetEntryValue(0x8020, 3, QStringLiteral("Raw values"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
    ConnectToPreOp();
    FChain->ClearJournal();
    Master().UpdateSlavesInfo();
    EXPECT_TRUE(FChain->Journal(QStringLiteral("ecx_SDOwrite")).empty());
    Master().FRawValuesPreference = true;
    Master().UpdateSlavesInfo();
    EXPECT_EQ(slave.EntryValue(0x8020, 3), LittleBytes<std::uint16_t>(1));
}

TEST_F(TEthercatSlaveRefreshTest, SeventySlavesAreRefreshedInABatchOfSixtyFourAndOneOfSix)
{
    for (int i = 0; i < 70; ++i)
        Add(101);
    ConnectToPreOp();
    FChain->ClearJournal();
    Master().UpdateSlavesInfo();
    ASSERT_EQ(Master().FDetectedSlaves.size(), 70u);
    // The second batch reads its sync-manager types only after every read of the first batch.
    int lastOfFirst = -1;
    int firstOfSecond = -1;
    std::set<int> second;
    const std::vector<TSimulatedEthercatTransfer> journal = FChain->Journal();
    for (int k = 0; k < static_cast<int>(journal.size()); ++k) {
        const TSimulatedEthercatTransfer& t = journal[static_cast<std::size_t>(k)];
        if (t.Function != QLatin1String("ecx_SDOread") && t.Function != QLatin1String("ecx_readODlist"))
            continue;
        if (t.Slave <= 64) {
            lastOfFirst = k;
        } else if (t.Address == 0x1C00) {
            second.insert(t.Slave);
            if (firstOfSecond < 0)
                firstOfSecond = k;
        }
    }
    ASSERT_GE(firstOfSecond, 0);
    EXPECT_LT(lastOfFirst, firstOfSecond);
    EXPECT_EQ(second.size(), 6u);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(S(i).FSyncManagerList.size(), 4u) << i;
    EXPECT_EQ(Master().GetCmdSlaveCount(), 70);
}

// ---- roles in the ring ----------------------------------------------------------------------------------

TEST_F(TEthercatSlaveRefreshTest, TheFirstDataSlaveHasClocksAndTheMakersVendorAndTheJunctionIsFoundById)
{
    struct TCase {
        const char* Name;
        std::vector<std::uint32_t> Ids;
        int FirstData;
        int Junction;
    };
    const TCase cases[] = {
        {"a leading 208 is skipped", {208, 231, 250}, 1, 2},
        {"the junction itself carries data", {103, 231}, 0, 0},
        {"nothing qualifies", {208, 164}, -1, -1},
        {"a foreign vendor's slave does not count", {0, 246, 245}, 1, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        NewChain();
        for (std::uint32_t id : c.Ids) {
            if (id == 0) {
                TSimulatedSlaveIdentity foreign = MarokinSlaveIdentity(231);
                foreign.VendorId = 0x1234;
                FChain->AddSlave(foreign);
            } else {
                Add(id);
            }
        }
        ConnectToPreOp();
        Master().UpdateSlavesInfo();
        EXPECT_EQ(Master().FFirstECATDataSlave, c.FirstData);
        EXPECT_EQ(Master().FSyncJunctionDevicePosition, c.Junction);
    }
}

// ---- link status ------------------------------------------------------------------------------------------

TEST(TEthercatLinkStatus, ALostSlaveIsReportedOnceAndOneReconnectionFollowsWhenAllAnswerAgain)
{
    TEthercatLogCapture log;
    TEsrLinkMaster link(3);
    link.Frame(2, 3, 0); // position 3 does not answer
    EXPECT_TRUE(link.Master.FDetectedSlaves[2]->Offline);
    EXPECT_EQ(link.Closed, std::vector<int>{2});
    EXPECT_EQ(link.Master.FConnectionStatus.CurrentSlavesStatus[2], 0);
    link.Frame(2, 3, 0); // the same report again
    EXPECT_EQ(link.Closed, std::vector<int>{2});
    EXPECT_EQ(log.LinesContaining(QStringLiteral("TEthercatMaster.UpdateSlaveStatus Slave: 2 lost")).size(), 1);
    EXPECT_TRUE(link.Reconnects.empty());

    EXPECT_EQ(link.Master.FConnectionStatus.NumOfSlavesOnline, 2);
    link.Frame(300, 0, 0); // an answering count of 255 or more is no count
    EXPECT_EQ(link.Master.FConnectionStatus.NumOfSlavesOnline, 2);

    link.Frame(3, 3, 8); // all answer again
    ASSERT_EQ(link.Reconnects.size(), 1u);
    EXPECT_EQ(link.Reconnects[0], std::vector<int>{2});
    EXPECT_EQ(log.LinesContaining(QStringLiteral("All slaves detected back... reconnecting slave 2")).size(), 1);
    EXPECT_EQ(link.Master.FConnectionStatus.CurrentSlavesStatus[2], 1);
    EXPECT_TRUE(link.Master.FBlockSlaveReconnect);
    link.Frame(3, 3, 8);
    link.Frame(3, 1, 8);
    EXPECT_EQ(link.Reconnects.size(), 1u);
    EXPECT_TRUE(link.Master.SlavesToReconnect.empty());
    EXPECT_TRUE(link.Master.FDetectedSlaves[2]->Offline); // until the owner reconnects it

    link.Master.FDisconnecting = true;
    link.Frame(2, 2, 0);
    EXPECT_EQ(link.Closed, std::vector<int>{2});
}

TEST(TEthercatLinkStatus, WithoutAReconnectHookTheLostPositionsComeBackWithoutARequest)
{
    TEsrLinkMaster link(3);
    link.Master.FReconnectSlavesEvent = nullptr;
    link.Frame(2, 2, 0);
    link.Frame(3, 2, 8);
    EXPECT_EQ(link.Master.FConnectionStatus.CurrentSlavesStatus[1], 1);
    EXPECT_FALSE(link.Master.FBlockSlaveReconnect);
    EXPECT_TRUE(link.Master.SlavesToReconnect.empty());
}

TEST(TEthercatLinkStatus, APositionOutsideTheStatusTableIsIgnored)
{
    for (const std::uint8_t position : {202, 255}) {
        TEsrLinkMaster link(3);
        link.Frame(3, position, 0);
        EXPECT_EQ(link.Master.FConnectionStatus.NumOfSlavesOnline, 3) << int(position);
        EXPECT_TRUE(link.Closed.empty());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(link.Master.FConnectionStatus.CurrentSlavesStatus[static_cast<std::size_t>(i)], 1);
    }
}

// ---- description ------------------------------------------------------------------------------------------

TEST(TEthercatSlaveDescription, OneLineWithIdentityFlagsAndPortsTheSubIdOnlyForTheJunction)
{
    TEthercatMaster master;
    TSlave rack;
    rack.Name = QStringLiteral("Rack231");
    rack.Index = 4;
    rack.SlaveId = 231;
    rack.VendorId = 0xA5B;
    rack.FWVersion = QStringLiteral("1.2");
    rack.HWVersion = QStringLiteral("3.4.0.1");
    rack.ConnectorType = 1;
    rack.DeviceFlags.IsIsolated = true;
    rack.DeviceFlags.IsDemo = true;
    rack.PortsOpen = 3;
    rack.HWConnectionInfo = {0x0F, 2, 3, 1, 3, 1, 0};
    EXPECT_EQ(master.SlaveDescription(rack),
              QStringLiteral("Name: Rack231\r\n"
                             "Idx: 4 ID: 231 VendorId: 0A5B\r\n"
                             "FW: 1.2 HW: 3.4.0.1 Connector: 1\r\n"
                             "Flags  Isolated: -1 FanLess: 0 WaterProof: 0 EtherCAT: 0 Mini: 0 HasGPS: 0 ExternalPPS: 0 IsDemo: -1 Rack: -1\r\n"
                             "PortsOpen: 3 Topology: 2 ActivePorts: 3 ConsumedPorts: 1 ParentPort: 1 EntryPort: 0"));
    TSlave junction;
    junction.SlaveId = 103;
    junction.SlaveSubId = 2;
    EXPECT_TRUE(master.SlaveDescription(junction).contains(QStringLiteral("ID: 103 SubID: 2 VendorId: 0000")));
    junction.SlaveId = 101;
    EXPECT_FALSE(master.SlaveDescription(junction).contains(QStringLiteral("SubID")));
    EXPECT_FALSE(master.SlaveDescription(junction).contains(QStringLiteral("Rack")));
}
