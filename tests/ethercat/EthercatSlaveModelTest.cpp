// The process-data model of hand-built slaves: where the entries of a group land in its image,
// which entries become channels of which list, the control offsets by entry name, and the lookups
// of the slave list. Also the version comparison and the capability tests built on it.
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/SlaveLibraryUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::ethercat;

namespace {

struct TEsmEntry {
    const char* Name;
    int BitLength;
    int ByteOffset = 0;
    int BitOffset = 0;
    std::uint16_t Index = 0x6000;
    bool Active = true;
};

TPDOAssign& EsmAddAssign(TSyncManager& AManager, std::uint16_t AIndex, std::initializer_list<TEsmEntry> AEntries, bool AActive = true)
{
    auto assign = std::make_unique<TPDOAssign>();
    assign->Index = AIndex;
    assign->Active = AActive;
    for (const TEsmEntry& e : AEntries) {
        auto pdo = std::make_unique<TPDO>();
        pdo->Name = QString::fromLatin1(e.Name);
        pdo->BitLength = e.BitLength;
        pdo->ByteOffset = e.ByteOffset;
        pdo->BitOffset = e.BitOffset;
        pdo->Index = e.Index;
        pdo->Active = e.Active;
        pdo->ParentAssign = assign.get();
        assign->FPDOList.push_back(std::move(pdo));
    }
    AManager.FPDOAssignList.push_back(std::move(assign));
    return *AManager.FPDOAssignList.back();
}

TSyncManager& EsmAddManager(TSlave& ASlave, std::uint8_t AIO)
{
    auto manager = std::make_unique<TSyncManager>();
    manager->IO = AIO;
    manager->Index = static_cast<std::uint16_t>(0x1C12 + ASlave.FSyncManagerList.size());
    ASlave.FSyncManagerList.push_back(std::move(manager));
    return *ASlave.FSyncManagerList.back();
}

TSlave& EsmAddSlave(TSlaveList& AList, std::uint32_t AId, int AGroup = 1)
{
    auto slave = std::make_unique<TSlave>();
    slave->SlaveId = AId;
    slave->Index = static_cast<int>(AList.size());
    slave->Group = AGroup;
    AList.push_back(std::move(slave));
    return *AList.back();
}

const TPDO& EsmEntry(const TSlave& ASlave, int AManager, int AAssign, int AEntry)
{
    return *ASlave.FSyncManagerList[static_cast<std::size_t>(AManager)]->FPDOAssignList[static_cast<std::size_t>(AAssign)]->FPDOList[static_cast<std::size_t>(AEntry)];
}

QStringList EsmNames(const TPDOList& AList)
{
    QStringList names;
    for (const TPDO* pdo : AList)
        names << pdo->Name;
    return names;
}

} // namespace

// ---- absolute offsets ------------------------------------------------------------------------------

TEST(TSlaveModel, OutputsComeFirstThenInputsAndCountersMoveOnlyPastEachAssignmentsLastEntry)
{
    TSlaveList list;
    // First slave: outputs of 2 + 4 bytes, inputs of 5 bytes and 3 bits.
    TSlave& first = EsmAddSlave(list, 101);
    EsmAddAssign(EsmAddManager(first, 3), 0x1600, {{"Write Toggle", 8}, {"RTRCount", 8, 1}});
    EsmAddAssign(*first.FSyncManagerList[0], 0x1601, {{"MKTestOutput", 32}});
    TSyncManager& in = EsmAddManager(first, 4);
    EsmAddAssign(in, 0x1A00, {{"ReadToggle", 3}, {"Bit", 1, 0, 3}});
    EsmAddAssign(in, 0x1A40, {{"T AD 1", 32}, {"Flag", 1, 4, 0}, {"Late", 2, 2, 6}});
    // Second slave of the group, one further of another group, one offline and one with a single manager.
    TSlave& second = EsmAddSlave(list, 231);
    EsmAddAssign(EsmAddManager(second, 3), 0x1600, {{"LED 1", 8}});
    EsmAddAssign(EsmAddManager(second, 4), 0x1A00, {{"ReadToggle", 8}});
    TSlave& other = EsmAddSlave(list, 231, 2);
    EsmAddAssign(EsmAddManager(other, 3), 0x1600, {{"LED 1", 8}});
    EsmAddAssign(EsmAddManager(other, 4), 0x1A00, {{"ReadToggle", 8}});
    TSlave& offline = EsmAddSlave(list, 231);
    offline.Offline = true;
    EsmAddAssign(EsmAddManager(offline, 3), 0x1600, {{"LED 1", 64}});
    EsmAddAssign(EsmAddManager(offline, 4), 0x1A00, {{"ReadToggle", 64}});
    TSlave& single = EsmAddSlave(list, 231);
    EsmAddAssign(EsmAddManager(single, 4), 0x1A00, {{"ReadToggle", 64}});

    list.CalculateAbsoluteOffsets(false, 1);

    struct TPlace {
        const TPDO& Entry;
        int Byte;
        int Bit;
    };
    // Outputs: counters after 0x1600 stand at byte 1 bit 8+8 -> byte 2; 0x1601 ends at byte 6.
    // The second slave's output starts at 6, so the group has 7 output bytes; inputs start there.
    const TPlace places[] = {
        {EsmEntry(first, 0, 0, 0), 0, 0},
        {EsmEntry(first, 0, 0, 1), 1, 0},
        {EsmEntry(first, 0, 1, 0), 2, 0},
        {EsmEntry(second, 0, 0, 0), 6, 0},
        {EsmEntry(first, 1, 0, 0), 7 + 0, 0},
        {EsmEntry(first, 1, 0, 1), 7 + 0, 3},
        // 0x1A00 ends at bit 3 + 1 = 4 of byte 0.
        {EsmEntry(first, 1, 1, 0), 7 + 0, 4},
        {EsmEntry(first, 1, 1, 1), 7 + 4, 4},
        // bit 4 + 6 = 10: byte 1, bit 2, then its byte offset 2.
        {EsmEntry(first, 1, 1, 2), 7 + 3, 2},
        // 0x1A40 moves the counters past "Late": bit 4 + 6 + 2 = 12 -> byte 1 bit 4, then + 2 bytes.
        {EsmEntry(second, 1, 0, 0), 7 + 3, 4},
    };
    for (std::size_t k = 0; k < std::size(places); ++k) {
        EXPECT_EQ(places[k].Entry.AbsoluteByteOffset, places[k].Byte) << k;
        EXPECT_EQ(places[k].Entry.AbsoluteBitOffset, places[k].Bit) << k;
    }
    // Other groups, offline slaves and single managers are not placed; the offline slave's inputs
    // still take the shift behind the outputs.
    EXPECT_EQ(EsmEntry(other, 1, 0, 0).AbsoluteByteOffset, 0);
    EXPECT_EQ(EsmEntry(offline, 0, 0, 0).AbsoluteByteOffset, 0);
    EXPECT_EQ(EsmEntry(offline, 1, 0, 0).AbsoluteByteOffset, 7);
    EXPECT_EQ(EsmEntry(single, 0, 0, 0).AbsoluteByteOffset, 7);

    first.UpdateControlPDOOffset();
    EXPECT_EQ(first.FControlPDOOffset.WToggle, 0);
    EXPECT_EQ(first.FControlPDOOffset.RetransmitCnt, 1);
    EXPECT_EQ(first.FControlPDOOffset.SendCommand, 2);
    EXPECT_EQ(first.FControlPDOOffset.RToggle, 7);
    EXPECT_EQ(first.FControlPDOOffset.ReceiveCommand, -1);
    EXPECT_EQ(first.FControlPDOOffset.Output, -1); // looked up on output modules only
    second.UpdateControlPDOOffset();
    EXPECT_EQ(second.FControlPDOOffset.Output, -1);
    second.SlaveId = 105;
    second.UpdateControlPDOOffset();
    EXPECT_EQ(second.FControlPDOOffset.Output, 6);
}

TEST(TSlaveModel, TheCountersStandStillUntilAnAssignmentsLastEntryIsPlaced)
{
    TSlaveList list;
    TSlave& slave = EsmAddSlave(list, 231);
    EsmAddAssign(EsmAddManager(slave, 3), 0x1600, {{"Out", 8}});
    TSyncManager& in = EsmAddManager(slave, 4);
    // Byte 4, bit 3 after the first assignment.
    EsmAddAssign(in, 0x1A00, {{"Head", 3, 4, 0}});
    EsmAddAssign(in, 0x1A40, {{"Moved", 4, 2, 6}, {"Same start", 8, 0, 0}});
    list.CalculateAbsoluteOffsets(false, 1);
    // Inputs sit behind the single output byte.
    EXPECT_EQ(EsmEntry(slave, 1, 1, 0).AbsoluteByteOffset, 1 + 7);
    EXPECT_EQ(EsmEntry(slave, 1, 1, 0).AbsoluteBitOffset, 1);
    EXPECT_EQ(EsmEntry(slave, 1, 1, 1).AbsoluteByteOffset, 1 + 4);
    EXPECT_EQ(EsmEntry(slave, 1, 1, 1).AbsoluteBitOffset, 3);
}

TEST(TSlaveModel, InactiveAssignmentsAndEntriesTakePartOnlyWhereTheRulesSay)
{
    struct TCase {
        const char* Name;
        std::uint32_t Id;
        bool InSetup;
        int SecondByte; // of the input entry behind the inactive parts
    };
    // Inputs: 0x1A00 active {A 8, B 8 inactive}, 0x1A01 inactive {C 16}, 0x1A02 active {D 8}.
    const TCase cases[] = {
        {"active assignments only, every entry", 231, false, 2},
        {"in setup every assignment", 231, true, 4},
        {"device 102 skips inactive entries", 102, false, 1},
        {"device 110 in setup", 110, true, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSlaveList list;
        TSlave& slave = EsmAddSlave(list, c.Id);
        EsmAddManager(slave, 3);
        TSyncManager& in = EsmAddManager(slave, 4);
        EsmAddAssign(in, 0x1A00, {{"A", 8}, {"B", 8, 1, 0, 0x6000, false}});
        EsmAddAssign(in, 0x1A01, {{"C", 16}}, false);
        EsmAddAssign(in, 0x1A02, {{"D", 8}});
        list.CalculateAbsoluteOffsets(c.InSetup, 1);
        EXPECT_EQ(slave.FindPDOByteOffset(QStringLiteral("D")), c.SecondByte);
    }
}

// ---- channel lists ----------------------------------------------------------------------------------

TEST(TSlaveModel, EntriesBecomeChannelsByNameDeviceAndLength)
{
    struct TCase {
        const char* Name;
        std::uint32_t Id;
        std::vector<TEsmEntry> Entries;
        QStringList Data, Tx, Cnt, DIOnly;
        bool Sync;
        bool Raw = false;
        bool Debug = false;
    };
    const TCase cases[] = {
        {"analogue inputs", 231, {{"T AD 1", 32}, {"T AD 2", 32}, {"ReadToggle", 8}}, {"T AD 1", "T AD 2"}, {}, {}, {}, false},
        {"sync channels", 226, {{"CH 1", 32}, {"CH 2", 32}}, {"CH 1", "CH 2"}, {}, {}, {}, true},
        {"device 164 classifies nothing", 164, {{"T AD 1", 32}, {"CNT 1", 32}}, {}, {}, {}, {}, false},
        {"a device outside the channel set", 120, {{"T AD 1", 32}}, {}, {}, {}, {}, false},
        {"DIN on 159 is digital-input-only", 159, {{"DIN 1", 1}}, {}, {}, {}, {"DIN 1"}, true},
        {"DIN on 105 is a data channel through DI", 105, {{"DIN 1", 1}}, {"DIN 1"}, {}, {}, {}, true},
        {"one-bit entries count only on the digital modules", 231, {{"CH 1", 1}, {"CH 2", 16, 0, 0, 0}}, {}, {}, {}, {}, false},
        {"counters", 246, {{"CNT 1", 32}, {"DIN 1", 1}}, {}, {}, {"CNT 1"}, {"DIN 1"}, true},
        {"thermocouples except on 103 and 250", 250, {{"T TC 1", 32}, {"IntTimestamp", 64}}, {"IntTimestamp"}, {}, {}, {}, false},
        {"PT1000 only as debug channels", 231, {{"T PT1000 1", 32}}, {"T PT1000 1"}, {}, {}, {}, false, false, true},
        {"PT1000 raw on 112", 112, {{"T PT1000 1", 32}}, {"T PT1000 1"}, {}, {}, {}, true, true},
        {"PT1000 without either", 112, {{"T PT1000 1", 32}}, {}, {}, {}, {}, false},
        {"AO on the output modules", 153, {{"AO 1", 32}}, {"AO 1"}, {}, {}, {}, false},
        {"frames on 236", 236, {{"Frame seg 1", 64, 0, 0, 0x6050}, {"Frame seg 1", 64, 0, 0, 0x7040}, {"Frame 1", 64, 0, 0, 0x6051}},
         {"Frame seg 1"}, {"Frame seg 1"}, {}, {}, false},
        {"names are case-sensitive", 231, {{"t ad 1", 32}, {"ch 1", 32}}, {}, {}, {}, {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSlaveList list;
        TSlave& slave = EsmAddSlave(list, c.Id);
        TPDOAssign& assign = EsmAddAssign(EsmAddManager(slave, 4), 0x1A40, {});
        for (const TEsmEntry& e : c.Entries)
            assign.FPDOList.push_back(std::make_unique<TPDO>(TPDO{QString::fromLatin1(e.Name), 0, e.BitLength, 0, 0, 0, 0, e.Index, 1, &assign, true}));
        slave.FHasSyncChannels = true;
        slave.BuildChPDOList(c.Raw, c.Debug);
        EXPECT_EQ(EsmNames(slave.FChPDODataList), c.Data);
        EXPECT_EQ(EsmNames(slave.FChPDOTxDataList), c.Tx);
        EXPECT_EQ(EsmNames(slave.FChPDOCntList), c.Cnt);
        EXPECT_EQ(EsmNames(slave.FChPDODIDataOnlyCntList), c.DIOnly);
        EXPECT_EQ(slave.FHasSyncChannels, c.Sync);
        for (const TPDO* pdo : slave.FChPDODataList)
            EXPECT_TRUE(pdo->IsCh);
        EXPECT_EQ(slave.GetNoOfActiveChannels(), c.Data.size());
    }
}

TEST(TSlaveModel, ChannelNumbersLookupsAndStatistics)
{
    TPDOAssign assign;
    const std::pair<std::uint16_t, int> numbers[] = {{0x1A40, 0}, {0x1A41, 1}, {0x1A5F, 31}, {0x1A60, 0}, {0x1A62, 2}};
    for (const auto& [index, channel] : numbers) {
        assign.Index = index;
        EXPECT_EQ(assign.GetChNum(), channel) << index;
    }

    TSlaveList list;
    TSlave& a = EsmAddSlave(list, 231);
    a.VendorId = 0xA5B;
    TSlave& b = EsmAddSlave(list, 246);
    b.VendorId = 0xA5B;
    EsmAddAssign(EsmAddManager(b, 4), 0x1A00, {{"ReadToggle", 8, 3}, {"ReadToggle", 8, 5}});
    list.CalculateAbsoluteOffsets(false, 1);
    EXPECT_EQ(list.FindSlave(0xA5B, 246), &b);
    EXPECT_EQ(list.FindSlave(0xA5B, 250), nullptr);
    EXPECT_EQ(list.FindSlave(0xA5C, 231), nullptr);
    EXPECT_EQ(list.GetSlaveNum(&b), 1);
    TSlave stranger;
    EXPECT_EQ(list.GetSlaveNum(&stranger), -1);
    EXPECT_EQ(b.FindPDOByteOffset(QStringLiteral("ReadToggle")), 0); // one manager: never placed
    b.FSyncManagerList[0]->FPDOAssignList[0]->FPDOList[1]->AbsoluteByteOffset = 9;
    b.FSyncManagerList[0]->FPDOAssignList[0]->FPDOList[0]->AbsoluteByteOffset = 4;
    EXPECT_EQ(b.FindPDOByteOffset(QStringLiteral("ReadToggle")), 4); // the first in list order
    EXPECT_EQ(b.FindPDOByteOffset(QStringLiteral("readtoggle")), -1);
    EXPECT_EQ(b.FSyncManagerList[0]->FindPDOAssign(0x1A00), b.FSyncManagerList[0]->FPDOAssignList[0].get());
    EXPECT_EQ(b.FSyncManagerList[0]->FindPDOAssign(0x1A01), nullptr);

    bool lost = false;
    std::uint8_t item[4] = {};
    for (TSoemBuffer* ring : {a.DataBuffer.get(), a.CNTBuffer.get(), a.CNTDIDataOnlyBuffer.get(), a.TransmitCanDataBuffer.get()}) {
        ring->ReserveMem(64);
        ring->DataSize = 4;
        ring->SliceSize = 4;
        ring->SampleRate = 100;
        ring->Reset();
        ring->WriteSample(item, 0, lost, -1);
    }
    a.FRetransmittedSamples = 7;
    const TStatistic statistic = a.GetStatistic();
    EXPECT_EQ(statistic.TotalSamples, 3); // the CAN ring does not count
    EXPECT_EQ(statistic.LostSamples, 0);
    EXPECT_EQ(statistic.RetransmittedSamples, 7);
    EXPECT_TRUE(a.IsGroupUsed());
    a.DisableGroup = true;
    EXPECT_FALSE(a.IsGroupUsed());
}

// ---- versions and capabilities ------------------------------------------------------------------------

TEST(TEthercatCapabilities, DottedVersionsCompareAsManyPartsAsTheShorterHas)
{
    struct TCase {
        const char* Version;
        const char* Supported;
        bool Inverted;
        bool Result;
    };
    const TCase cases[] = {
        {"2.10", "2.9", false, true},     {"2.9", "2.10", false, false},  {"2.10.1", "2.10", false, true},
        {"2.1", "2.10.5", false, false},  {"1.2", "1.2", true, true},     {"1.2", "1.2", false, true},
        {"3.b", "3.10", false, false},    {"", "0.07", false, true},      {"0.07", "", false, true},
        {"2.09", "2.9", false, true},     {"2.9", "2.10", true, true},    {"2.10", "2.9", true, false},
        {"7.2.16", "7.2.15.75", false, true}, {"1.0.0.0.0", "0.99.99.99.99", false, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TEthercatMaster::Supports(QString::fromLatin1(c.Version), QString::fromLatin1(c.Supported), c.Inverted), c.Result)
            << c.Version << " / " << c.Supported << (c.Inverted ? " inverted" : "");
}

TEST(TEthercatCapabilities, RetransmitDigitalInputCountersAndSingleClockSetupByDeviceAndFirmware)
{
    struct TCase {
        std::uint32_t Id;
        const char* Firmware;
        bool Retransmit;
    };
    const TCase cases[] = {
        {102, "7.2.15.74", false}, {102, "7.2.16", true}, {102, "7.2.15.75", true}, {100, "2.08", false}, {100, "2.09", true},
        {101, "2.9", false},       {101, "2.10", true},   {104, "1.34", true},      {105, "0.62", false}, {106, "0.43", true},
        {107, "", true},           {155, "9.99", false},  {156, "", true},          {228, "", false},     {246, "", true},
        {247, "", false},          {250, "", false},      {254, "", true},          {237, "", false},     {236, "", true},
    };
    for (const TCase& c : cases) {
        TSlave slave;
        slave.SlaveId = c.Id;
        slave.FWVersion = QString::fromLatin1(c.Firmware);
        EXPECT_EQ(TEthercatMaster::SupportsRetransmit(slave), c.Retransmit) << c.Id << " " << c.Firmware;
        EXPECT_EQ(TEthercatMaster::SupportsDIDataOnlyCnt(slave), c.Id == 107 || c.Id == 246) << c.Id;
    }

    TEthercatMaster master;
    const std::pair<std::uint32_t, const char*> junctions[] = {{103, "1.20"}, {103, "1.21"}, {245, "0.1"}, {250, "1.27"}, {250, "1.28"}, {231, "9.9"}};
    for (const auto& [id, firmware] : junctions) {
        auto slave = std::make_unique<TSlave>();
        slave->SlaveId = id;
        slave->FWVersion = QString::fromLatin1(firmware);
        master.FDetectedSlaves.push_back(std::move(slave));
    }
    const bool single[] = {true, false, false, true, false, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(master.SyncJunctionSupportOnlySingleAbsClockSetup(i), single[i]) << i;
    EXPECT_TRUE(master.SyncJunctionSupportOnlySingleAbsClockSetup(6)); // beyond the list
}
