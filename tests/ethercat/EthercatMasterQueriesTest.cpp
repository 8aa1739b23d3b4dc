// The master's device-layer interface, calibration information and the access lock, the rack
// family's and buffered-mode identification, the general accessors and the master queries, over
// the simulated chain (in Op with the test as the cyclic thread where a command path is only
// taken outside PreOp).
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include "core/runtime/Exception.h"
#include "devices/layer/KVDaqEthercatMaster.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

void EcmqGiveCommandManagers(TSimulatedEthercatSlave& ASlave)
{
    ASlave.SetEntryValue(0x1C00, 0, QStringLiteral("count"), CoeTypeUnsigned8, QByteArray(1, 6));
    const char types[6] = {1, 2, 3, 4, 3, 4};
    for (int sub = 1; sub <= 6; ++sub)
        ASlave.SetEntryValue(0x1C00, static_cast<std::uint8_t>(sub), QString(), CoeTypeUnsigned8, QByteArray(1, types[sub - 1]));
}

QByteArray EcmqHex(const QByteArray& ABytes) { return ABytes.toHex(' ').toUpper(); }

// A reply handler: the record's first four bytes, flag byte AFlags in byte 0, then the data.
TSimulatedEthercatSlave::TDeviceCommandHandler EcmqAnswer(std::uint8_t AFlags, const QByteArray& AData)
{
    return [AFlags, AData](const QByteArray& ARecord) {
        QByteArray reply = ARecord.left(4) + AData.leftJustified(8, '\0', true);
        reply[0] = static_cast<char>(AFlags);
        return std::optional<QByteArray>(reply);
    };
}

class TEcmqMasterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitSoemLibrary(QString())); }
    void TearDown() override
    {
        FMaster.reset();
        TSimulatedSoemLibrary::SetSupportedNics(std::nullopt);
        TSimulatedSoemLibrary::SetSupportedNicCount(std::nullopt);
        UnloadSoemLibrary();
    }
    TSimulatedEthercatSlave& Add(std::uint32_t AId)
    {
        TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(AId), [this] { return FNowNs.load(); });
        slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), CoeTypeVisibleString, QByteArray("1.2"));
        slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray("3.4"));
        EcmqGiveCommandManagers(slave);
        slave.SetDeviceCommandHandler(TSimulatedEthercatSlave::ZeroDataHandler());
        return slave;
    }
    TEthercatMaster& Master()
    {
        if (!FMaster) {
            FMaster = std::make_unique<TEthercatMaster>();
            FMaster->SetClock([this] { return FNowNs.load(); }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
        }
        return *FMaster;
    }
    TEthercatMaster& Connected(std::initializer_list<std::uint32_t> AIds)
    {
        for (std::uint32_t id : AIds)
            Add(id);
        Master().Connect(QStringLiteral("sim0"), QString());
        EXPECT_TRUE(Master().FConnected);
        EXPECT_EQ(Master().InitConnection(), 0);
        FChain.ClearJournal();
        return Master();
    }
    TSimulatedEthercatSlave& Slave(int APosition) { return FChain.Slave(APosition); }
    void Put(int APosition, std::uint16_t AIndex, std::uint8_t ASub, const QByteArray& AValue, const QString& AName = QString())
    {
        Slave(APosition).SetEntryValue(AIndex, ASub, AName, CoeTypeUnsigned32, AValue);
    }
    QByteArray LastRecord(int APosition) { return EcmqHex(Slave(APosition).DeviceCommands().back()); }

    TSimulatedSoemLibrary FLibrary;
    velmora::platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TEthercatLogCapture FLog;
    std::atomic<std::int64_t> FNowNs{0};
    std::unique_ptr<TEthercatMaster> FMaster;
};

// A cyclic thread for a chain in Op: copies pending slots of the command group into the image
// and puts the handler's reply to each pending command into its reply slot before CollectCmd.
class TEcmqCyclic {
public:
    TEcmqCyclic(TEthercatMaster& AMaster, std::function<QByteArray(const QByteArray&)> AHandler)
        : FMaster(AMaster), FHandler(std::move(AHandler)), FThread([this] { Run(); })
    {
    }
    ~TEcmqCyclic()
    {
        FStop = true;
        FThread.join();
    }

private:
    void Run()
    {
        const int n = FMaster.GetCmdSlaveCount();
        while (!FStop) {
            FMaster.CopyPendingCommandSlots();
            for (int s = 0; s < n && s < 51; ++s) {
                std::uint8_t* send = FMaster.IOmaps.Group(CmdGroup1) + s * CmdSlotSize;
                std::uint8_t* reply = FMaster.IOmaps.Group(CmdGroup1) + (std::min(n, 51) + s) * CmdSlotSize;
                if (send[0] == 0 && send[1] == 0)
                    continue;
                const QByteArray answer = FHandler(QByteArray(reinterpret_cast<const char*>(send + 2), 12));
                reply[0] = send[0];
                reply[1] = send[1];
                std::memcpy(reply + 2, answer.leftJustified(12, '\0', true).constData(), 12);
            }
            FMaster.CollectCmd();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    TEthercatMaster& FMaster;
    std::function<QByteArray(const QByteArray&)> FHandler;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace

// ---- the device layer's interface ----------------------------------------------------------------------

TEST_F(TEcmqMasterTest, TheDeviceLayerReachesTheMasterThroughItsInterface)
{
    TEthercatMaster& m = Connected({100});
    velmora::devices::IEthercatMaster& layer = m;
    EXPECT_TRUE(layer.FConnected());
    EXPECT_TRUE(layer.IsSlaveConnected(0));
    EXPECT_FALSE(layer.IsSlaveConnected(1));

    // A command through the interface travels as through the channel.
    const std::uint8_t command[12] = {0, 0, 0x8E, 2};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 0;
    EXPECT_EQ(layer.EthercatSendCommand(0, command, 12, reply, size, 2000), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(LastRecord(0), QByteArray("00 00 8E 02 00 00 00 00 00 00 00 00"));
    EXPECT_THROW(layer.EthercatSendCommand(0, command, -1, reply, size, 2000), velmora::core::EAssertionFailed);

    Put(0, 0x8000, 1, LittleBytes<std::uint16_t>(0x0203));
    EXPECT_EQ(layer.GetDeviceInterface(0), 0x0203);

    // Raw values: the word 0x8020:3, which GetRawValues reads back when the entry is named so.
    Slave(0).SetEntryValue(0x8020, 3, QStringLiteral("Raw values"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
    EXPECT_FALSE(m.GetRawValues(*m.FDetectedSlaves[0]));
    layer.SetRawValues(0, true);
    EXPECT_EQ(Slave(0).EntryValue(0x8020, 3), LittleBytes<std::uint16_t>(1));
    EXPECT_TRUE(m.GetRawValues(*m.FDetectedSlaves[0]));
    Slave(0).SetEntryValue(0x8020, 3, QStringLiteral("Gain"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(1));
    EXPECT_FALSE(m.GetRawValues(*m.FDetectedSlaves[0])); // the switch alone does not tell
    layer.SetRawValues(0, false);
    EXPECT_EQ(Slave(0).EntryValue(0x8020, 3), LittleBytes<std::uint16_t>(0));

    m.Disconnect();
    EXPECT_FALSE(layer.FConnected());
}

TEST_F(TEcmqMasterTest, TemperaturesComeByCommandFirstAndBySdoWhenTheCommandGivesNothing)
{
    TEthercatMaster& m = Connected({100});
    velmora::devices::IEthercatMaster& layer = m;
    // The board's SDO entries: CPU 31, board 22 and 23 degrees.
    for (const auto& [sub, value] : {std::pair<std::uint8_t, std::int16_t>{2, 31}, {3, 22}, {4, 23}})
        Slave(0).SetEntryValue(0x8000, sub, QString(), CoeTypeUnsigned16, LittleBytes(value));
    struct Case {
        const char* Name;
        std::uint8_t Flags; // the command's flag byte; 0: no value by command
        int Index;
        bool Read;
        float Value;
    };
    const Case cases[] = {
        {"CPU by command", 1, 0, true, 25.5f},   {"CPU by SDO", 0, 0, true, 31.0f},
        {"board 1 by command", 2, 1, true, 25.5f}, {"board 2 by command", 2, 2, true, -1.25f},
        {"board 2 by SDO", 0, 2, true, 23.0f},   {"board 2, one value by command", 1, 2, true, 0.0f},
        {"no such sensor", 3, 3, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Slave(0).SetDeviceCommandHandler(EcmqAnswer(c.Flags, LittleBytes<std::int32_t>(2550) + LittleBytes<std::int32_t>(-125)));
        float t = 99;
        EXPECT_EQ(layer.ReadTemperature(0, c.Index, t), c.Read);
        EXPECT_EQ(t, c.Value);
    }
    // Nothing by command and nothing by SDO: false and 0.
    Slave(0).SetEntryUnanswered(0x8000, 2);
    Slave(0).SetDeviceCommandHandler(EcmqAnswer(0, {}));
    float t = 99;
    EXPECT_FALSE(layer.ReadTemperature(0, 0, t));
    EXPECT_EQ(t, 0.0f);
}

// ---- calibration information, sub-type, the access lock ------------------------------------------------

TEST_F(TEcmqMasterTest, CalibrationInfoIsReadOnlyFromSlavesThatHaveIt)
{
    TEthercatMaster& m = Connected({100});
    Slave(0).SetEntryValue(0x8000, 7, QStringLiteral("Calibration info"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0x0005));
    EXPECT_THROW(m.GetCalibrationInfo(1), velmora::core::ERangeError);
    EXPECT_THROW(m.GetCalibrationInfo(-1), velmora::core::ERangeError);
    EXPECT_EQ(m.GetCalibrationInfo(0), 0); // the flag is not set: nothing is read
    EXPECT_TRUE(FChain.Journal(QStringLiteral("ecx_SDOread")).empty());

    EXPECT_TRUE(m.SlaveSupportsCalibrationInfo(*m.FDetectedSlaves[0]));
    m.FDetectedSlaves[0]->SupportsCalibrationInfo = true;
    EXPECT_EQ(m.GetCalibrationInfo(0), 0x0005);
    EXPECT_TRUE(m.GetExtendedWarranty(0));
    Slave(0).SetEntryValue(0x8000, 7, QStringLiteral("Calibration info"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0x0004));
    EXPECT_FALSE(m.GetExtendedWarranty(0));
    Slave(0).SetEntryUnanswered(0x8000, 7);
    EXPECT_EQ(m.GetCalibrationInfo(0), 0);
    Slave(0).SetEntryUnanswered(0x8000, 7, false);

    // The names must match exactly.
    const std::pair<const char*, bool> calibration[] = {{"Calibration info", true}, {"Calibration Info", false}, {"", false}};
    for (const auto& [name, supported] : calibration) {
        Slave(0).SetEntryValue(0x8000, 7, QString::fromLatin1(name), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
        EXPECT_EQ(m.SlaveSupportsCalibrationInfo(*m.FDetectedSlaves[0]), supported) << name;
    }
    EXPECT_FALSE(m.SlaveSupportsLock(*m.FDetectedSlaves[0])); // no entry
    Slave(0).SetEntryValue(0x8000, 8, QStringLiteral("LockOutPrimarySideCmd"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
    EXPECT_TRUE(m.SlaveSupportsLock(*m.FDetectedSlaves[0]));
}

TEST_F(TEcmqMasterTest, DeviceSubTypeSupportByDeviceAndFirmware)
{
    struct Case {
        std::uint32_t Id;
        const char* FW;
        bool Supported;
    };
    // 3.9 ranks below 3.14: its parts weigh 3 x 146 + 9 against 3 x 146 + 50.
    const Case cases[] = {{101, "3.14", true}, {101, "3.20", true}, {101, "3.9", false}, {245, "", true},
                          {250, "", true},     {226, "", true},     {254, "", true},     {100, "9.9", false}};
    TEthercatMaster master;
    for (const Case& c : cases) {
        TSlave slave;
        slave.SlaveId = c.Id;
        slave.FWVersion = QString::fromLatin1(c.FW);
        EXPECT_EQ(master.SupportsDeviceSubType(slave), c.Supported) << c.Id << " " << c.FW;
        if (!c.Supported) {
            EXPECT_EQ(master.GetDeviceSubType(slave), 0);
        }
    }
}

TEST_F(TEcmqMasterTest, SetLockClosesAndOpensTheLockWithThePasswordWord)
{
    TEthercatMaster& m = Connected({100});
    Slave(0).SetAccessPassword(0x12345678);
    const QByteArray password("\x78\x56\x34\x12", 4); // the word 0x12345678, first byte lowest

    auto lastTwo = [this] {
        const std::vector<QByteArray> records = Slave(0).DeviceCommands();
        return records.size() < 2 ? QByteArray() : EcmqHex(records[records.size() - 2]) + " | " + EcmqHex(records.back());
    };
    // Closing sends the word with bit 31 set, then reads the lock back with command 33.
    EXPECT_TRUE(m.SetLock(0, password, true));
    EXPECT_EQ(lastTwo(), QByteArray("00 00 20 00 78 56 34 92 00 00 00 00 | 00 00 21 00 00 00 00 00 00 00 00 00"));
    EXPECT_TRUE(m.CheckLock(0));
    EXPECT_TRUE(m.SetLock(0, password, false));
    EXPECT_EQ(lastTwo(), QByteArray("00 00 20 00 78 56 34 12 00 00 00 00 | 00 00 21 00 00 00 00 00 00 00 00 00"));
    EXPECT_FALSE(m.CheckLock(0));

    // A wrong password leaves the lock open, so closing reports false.
    EXPECT_FALSE(m.SetLock(0, QByteArray("\x01\x02\x03\x04", 4), true));
    EXPECT_FALSE(m.CheckLock(0));

    // Passwords that cannot be a lock word: false, nothing sent.
    const std::size_t sent = Slave(0).DeviceCommands().size();
    for (const QByteArray& bad : {QByteArray("\x78\x56\x34", 3), QByteArray("\x78\x56\x34\x12\x00", 5), QByteArray("\x00\x00\x00\x80", 4)})
        EXPECT_FALSE(m.SetLock(0, bad, true)) << EcmqHex(bad).constData();
    EXPECT_EQ(Slave(0).DeviceCommands().size(), sent);

    // A module that takes no download: the failure line hides the slot, so the password stays out
    // of the log.
    Slave(0).SetDeviceCommandHandler({});
    m.SetClock([this] { return FNowNs += 100000000; }, {}); // each reading 100 ms later
    EXPECT_FALSE(m.SetLock(0, password, true));
    const QStringList failed = FLog.LinesContaining(QStringLiteral("Index: 7020, SubIndex: 01"));
    ASSERT_FALSE(failed.isEmpty());
    for (const QString& line : FLog.Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("78 56")) || line.contains(QStringLiteral("12345678"), Qt::CaseInsensitive))
            << line.toStdString();
}

// ---- rack family, buffered mode, soft-sync start ---------------------------------------------------------

TEST_F(TEcmqMasterTest, RackFamilyDistributedAndHighIsolatedDevices)
{
    struct Distributed {
        std::uint32_t Id;
        std::uint16_t SubType;
        bool Expected;
    };
    const Distributed distributed[] = {{249, 3, true}, {249, 1, true}, {249, 2, false}, {248, 3, false},
                                       {248, 1, true}, {226, 1, true}, {100, 1, false}};
    for (const Distributed& c : distributed) {
        TSlave slave;
        slave.SlaveId = c.Id;
        slave.DeviceSubType = c.SubType;
        EXPECT_EQ(TEthercatMaster::IsPelmirDistributedDevice(slave), c.Expected) << c.Id << "/" << c.SubType;
    }

    TEthercatMaster master;
    const char* versions[] = {"1.0.0.2", "1.0.0.1", "", "2.2.2.2"};
    for (const char* hw : versions) {
        master.FDetectedSlaves.push_back(std::make_unique<TSlave>());
        master.FDetectedSlaves.back()->HWVersion = QString::fromLatin1(hw);
    }
    struct Isolated {
        int Id;
        int SlaveNo;
        bool Expected;
    };
    const Isolated isolated[] = {{160, 2, true}, {235, 1, true}, {231, 0, true}, {231, 1, false},
                                 {231, 2, false}, {231, 3, true}, {231, 9, false}, {100, 0, false}};
    for (const Isolated& c : isolated)
        EXPECT_EQ(master.IsPelmirHighIsolatedDevice(c.Id, c.SlaveNo), c.Expected) << c.Id << " slave " << c.SlaveNo;
    for (const auto& [id, low] : {std::pair<int, bool>{100, false}, {243, false}, {112, false}, {102, true}, {231, true}})
        EXPECT_EQ(TEthercatMaster::IsolatedFlagActiveLow(id), low) << id;
}

TEST_F(TEcmqMasterTest, BufferedModeSwitchSitsAtTheDevicesSubIndex)
{
    TEthercatMaster& m = Connected({163, 100});
    struct Case {
        std::uint32_t Id;
        const char* FW;
        int Sub;
    };
    const Case cases[] = {{245, "", 13}, {250, "", 13}, {254, "", 10}, {163, "0.20.4", 7}, {163, "0.20.3", 5},
                          {163, "0.21", 7},   {226, "", 9},  {236, "", 9},  {100, "", 7}};
    TSlave& slave = *m.FDetectedSlaves[0];
    for (const Case& c : cases) {
        slave.SlaveId = c.Id;
        slave.FWVersion = QString::fromLatin1(c.FW);
        EXPECT_EQ(m.GetBufferedModeSubIndex(0), c.Sub) << c.Id << " " << c.FW;
    }
    EXPECT_THROW(m.GetBufferedModeSubIndex(2), velmora::core::ERangeError);

    // Slave 1 (device 100): the switch at 0x8020:7 reads on for 1 and 5.
    for (const auto& [word, on] : {std::pair<std::uint16_t, bool>{1, true}, {5, true}, {2, false}, {0, false}}) {
        Slave(1).SetEntryValue(0x8020, 7, QString(), CoeTypeUnsigned16, LittleBytes(word));
        EXPECT_EQ(m.GetBufferedMode(1), on) << word;
    }
    m.SetBufferedMode(1, true);
    EXPECT_EQ(Slave(1).EntryValue(0x8020, 7), LittleBytes<std::uint16_t>(1));
    m.SetBufferedMode(1, false);
    EXPECT_EQ(Slave(1).EntryValue(0x8020, 7), LittleBytes<std::uint16_t>(0));
}

TEST_F(TEcmqMasterTest, SoftSyncFastStartNeedsOnlyTimeAndClockDevicesAndAJunctionInMode18)
{
    TEthercatMaster master;
    EXPECT_TRUE(master.SupportsSoftSyncFastStart()); // an empty chain
    for (const std::uint32_t id : {100u, 103u, 245u, 250u}) {
        master.FDetectedSlaves.push_back(std::make_unique<TSlave>());
        master.FDetectedSlaves.back()->SlaveId = id;
    }
    EXPECT_TRUE(master.SupportsSoftSyncFastStart());
    master.FSyncJunctionDevicePosition = 3;
    master.FDetectedSlaves[3]->JBMode = 17;
    EXPECT_FALSE(master.SupportsSoftSyncFastStart());
    master.FDetectedSlaves[3]->JBMode = 18;
    EXPECT_TRUE(master.SupportsSoftSyncFastStart());
    master.FFirstECATDataSlave = 0;
    EXPECT_FALSE(master.CheckIfSyncJunctionIsOnCorrectPosition());
    master.FFirstECATDataSlave = 3;
    EXPECT_TRUE(master.CheckIfSyncJunctionIsOnCorrectPosition());
    master.FDetectedSlaves[1]->SlaveId = 101;
    EXPECT_FALSE(master.SupportsSoftSyncFastStart());
}

TEST_F(TEcmqMasterTest, AdditionalSlaveInfoForTheSafeOpConfiguration)
{
    TEthercatMaster master;
    struct Slave {
        std::uint32_t Id;
        const char* HW;
        bool Filter, FilterOn, AOBuffered;
        std::uint16_t Interface;
    };
    const Slave chain[] = {{254, "5.1", true, true, false, 1}, // filter timings not on a 254 with interface 1
                           {153, "", false, false, true, 0},   // buffered outputs in a chain with a 110
                           {110, "2.0", true, true, false, 0},
                           {250, "", false, false, true, 0}};
    for (const Slave& c : chain) {
        auto slave = std::make_unique<TSlave>();
        slave->SlaveId = c.Id;
        slave->HWVersion = QString::fromLatin1(c.HW);
        slave->SupportsFilter = c.Filter;
        slave->FilterOn = c.FilterOn;
        slave->IsAOBufferedModeUsed = c.AOBuffered;
        slave->DeviceInterface = c.Interface;
        master.FDetectedSlaves.push_back(std::move(slave));
    }
    master.FFirstECATDataSlave = 2;
    master.FTimeRegulationDevicePosition = 1;
    master.FActivateNTP = true;
    master.FInternalGpsAbsTime = {45000.5, 77};

    TAdditionalSlaveInfo info;
    info.UsesFlagsForStart = true;
    master.GetAdditionalSlaveInfo(info);
    EXPECT_EQ(info.Count, 4);
    // An empty version text has no parts: its major version is -1, as for any missing part.
    EXPECT_EQ(info.MajorVersion, (std::vector<int>{5, -1, 2, -1}));
    EXPECT_EQ(info.HasFilterDCTimings, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(info.AdjustAOStartTime, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(info.DCPosition, 2);
    EXPECT_EQ(info.JBMode, -1);
    EXPECT_FALSE(info.UsesFlagsForStart);
    EXPECT_FALSE(info.SyncJunctionExternalTiming || info.SyncJunctionInternalTiming || info.SyncExternalGpsWithData);
    EXPECT_EQ(info.TimeRegulationDevicePosition, 1);
    EXPECT_FALSE(info.SoftSyncFastStart.Enabled);
    EXPECT_TRUE(info.NTP);
    EXPECT_EQ(info.InternalGPSAbsTime, 45000.5);
    EXPECT_EQ(info.InternalGpsAbsTimeCounter, 77);

    // The sync junction at position 3: its mode, start flags and external GPS.
    master.FSyncJunctionDevicePosition = 3;
    TSlave& junction = *master.FDetectedSlaves[3];
    struct Junction {
        std::uint32_t Id;
        std::uint8_t SubId;
        const char* FW;
        std::uint16_t Mode;
        bool Gps;
        int DataSlave;
        bool External, Internal, Flags, ExternalGps;
    };
    const Junction junctions[] = {
        {250, 0, "", 3, true, 2, true, false, true, true},      {250, 0, "", 3, true, -1, true, false, true, false},
        {250, 0, "", 3, false, 2, true, false, true, false},    {250, 0, "", 22, true, 2, true, false, true, false},
        {103, 0, "1.07", 18, false, -1, false, true, true, false}, {103, 0, "1.06", 5, false, -1, false, true, false, false},
        {103, 1, "0.47", 15, false, -1, false, true, true, false}, {103, 2, "0.46", 4, false, -1, false, false, false, false},
        {103, 3, "9.99", 2, false, -1, true, false, false, false},
    };
    for (const Junction& c : junctions) {
        junction.SlaveId = c.Id;
        junction.SlaveSubId = c.SubId;
        junction.FWVersion = QString::fromLatin1(c.FW);
        junction.JBMode = c.Mode;
        junction.DeviceFlags.HasGPS = c.Gps;
        junction.SyncJunctionDataSlave = c.DataSlave;
        master.GetAdditionalSlaveInfo(info);
        SCOPED_TRACE(testing::Message() << c.Id << "/" << int(c.SubId) << " fw " << c.FW << " mode " << c.Mode);
        EXPECT_EQ(info.JBMode, c.Mode);
        EXPECT_EQ(info.SyncJunctionExternalTiming, c.External);
        EXPECT_EQ(info.SyncJunctionInternalTiming, c.Internal);
        EXPECT_EQ(info.UsesFlagsForStart, c.Flags);
        EXPECT_EQ(info.SyncExternalGpsWithData, c.ExternalGps);
    }
}

// ---- general accessors ------------------------------------------------------------------------------------

TEST_F(TEcmqMasterTest, SubModuleVersionsChannelStatusAndCount)
{
    TEthercatMaster& m = Connected({109, 100});
    Put(0, 0x9002, 1, LittleBytes<std::uint32_t>(0x0312));
    Put(1, 0x9002, 1, LittleBytes<std::uint32_t>(0x01020304));
    EXPECT_EQ(m.GetModuleFW(0, 2), QStringLiteral("3.1.2"));
    EXPECT_EQ(m.GetModuleFW(1, 2), QStringLiteral("1.2.3.4"));
    Slave(1).SetEntryValue(0x9002, 1, QString(), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0x0304)); // 2 bytes come back
    EXPECT_EQ(m.GetModuleFW(1, 2), QStringLiteral("3.4"));
    EXPECT_THROW(m.GetModuleFW(2, 2), velmora::core::ERangeError);

    std::uint32_t version = 7;
    Put(1, 0x9003, 2, LittleBytes<std::uint32_t>(0x01020304));
    EXPECT_TRUE(m.GetModuleHW(1, 3, version));
    EXPECT_EQ(version, 0x01020304u);
    Slave(1).SetEntryValue(0x9003, 2, QString(), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0x0102));
    EXPECT_FALSE(m.GetModuleHW(1, 3, version));
    EXPECT_EQ(version, 0x0102u);
    Put(1, 0x9004, 2, LittleBytes<std::uint32_t>(0));
    m.SetModuleHW(1, 4, 0x0A0B0C0D);
    EXPECT_EQ(Slave(1).EntryValue(0x9004, 2), LittleBytes<std::uint32_t>(0x0A0B0C0D));

    Slave(1).SetEntryValue(0x9001, 5, QString(), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0x00F1));
    EXPECT_EQ(m.GetModuleChannelStatus(1, 1), 0x00F1);
    EXPECT_EQ(m.GetNumberOfModules(1), 0); // no object 0xF010
    Put(1, 0xF010, 0, LittleBytes<std::int32_t>(3));
    EXPECT_EQ(m.GetNumberOfModules(1), 3);
    EXPECT_THROW(m.GetModuleChannelStatus(1, 0x7000), velmora::core::ERangeError); // 0x9000 + n beyond 16 bits
}

TEST_F(TEcmqMasterTest, SystemInformationValuesNeedTheirFlagBits)
{
    TEthercatMaster& m = Connected({100});
    // Bytes 4-7 and 8-11 of every reply; as unsigned 16-bit: 4000, 1, 64536, 65535.
    const QByteArray data = LittleBytes<std::int32_t>(4000 + 65536) + LittleBytes<std::int32_t>(-1000);
    struct Case {
        const char* Name;
        std::uint8_t Flags;
        bool Expected;
        std::function<bool(TEthercatMaster&, std::vector<double>&)> Read;
        std::vector<double> Values;
        const char* Record;
    };
    auto cpu = [](std::uint8_t ACh) {
        return [ACh](TEthercatMaster& AM, std::vector<double>& AOut) {
            float t = 9;
            const bool ok = AM.GetModuleCpuTemperatureCmd(t, 0, ACh);
            AOut = {t};
            return ok;
        };
    };
    auto mb = [](TEthercatMaster& AM, std::vector<double>& AOut) {
        float t = 9;
        const bool ok = AM.GetModuleMbTemperatureCmd(t, 0, 3);
        AOut = {t};
        return ok;
    };
    auto status = [](TEthercatMaster& AM, std::vector<double>& AOut) {
        int s = 9;
        const bool ok = AM.GetPowerSupplyStatusCmd(s, 0);
        AOut = {double(s)};
        return ok;
    };
    auto actual = [](TEthercatMaster& AM, std::vector<double>& AOut) {
        float v = 9, i = 9;
        const bool ok = AM.GetPowerSupplyDetailActualCmd(v, i, 0);
        AOut = {v, i};
        return ok;
    };
    auto minmax = [](TEthercatMaster& AM, std::vector<double>& AOut) {
        float a = 9, b = 9, c = 9, d = 9;
        const bool ok = AM.GetPowerSupplyDetailMinMaxCmd(a, b, c, d, 0);
        AOut = {a, b, c, d};
        return ok;
    };
    auto debug = [](TEthercatMaster& AM, std::vector<double>& AOut) {
        int a = 9, b = 9;
        const bool ok = AM.GetDebugDataCmd(a, b, 0);
        AOut = {double(a), double(b)};
        return ok;
    };
    auto uptime = [](TEthercatMaster& AM, std::vector<double>& AOut) {
        int u = 9;
        const bool ok = AM.GetUptimeCmd(u, 0);
        AOut = {double(u)};
        return ok;
    };
    const double t = 69536 / 100.0;
    const Case cases[] = {
        {"module CPU", 1, true, cpu(2), {float(t)}, "00 12 95 02 00 00 00 00 00 00 00 00"},
        {"module CPU without bit 0", 2, false, cpu(2), {0}, nullptr},
        {"module board", 1, true, mb, {float(t)}, "00 13 95 03 00 00 00 00 00 00 00 00"},
        {"supply status, bit 1", 2, true, status, {69536}, "00 20 95 00 00 00 00 00 00 00 00 00"},
        {"supply status, no bits", 0, false, status, {0}, nullptr},
        {"supply actual", 2, true, actual, {float(69.536), float(-1.0)}, "00 21 95 00 00 00 00 00 00 00 00 00"},
        {"supply actual, bit 0 only", 1, false, actual, {0, 0}, nullptr},
        {"supply limits", 2, true, minmax, {float(4.0), float(0.001), float(64.536), float(65.535)},
         "00 22 95 00 00 00 00 00 00 00 00 00"},
        {"debug, bit 0: one value", 3, true, debug, {69536, 0}, "00 30 95 00 00 00 00 00 00 00 00 00"},
        {"debug, bit 1: two values", 2, true, debug, {69536, -1000}, nullptr},
        {"up-time", 1, true, uptime, {69536}, "00 31 95 00 00 00 00 00 00 00 00 00"},
        {"up-time, no bits", 0, false, uptime, {0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Slave(0).SetDeviceCommandHandler(EcmqAnswer(c.Flags, data));
        std::vector<double> values;
        EXPECT_EQ(c.Read(m, values), c.Expected);
        ASSERT_EQ(values.size(), c.Values.size());
        for (std::size_t k = 0; k < values.size(); ++k)
            EXPECT_FLOAT_EQ(float(values[k]), float(c.Values[k])) << k;
        if (c.Record != nullptr) {
            EXPECT_EQ(LastRecord(0), QByteArray(c.Record));
        }
    }
    // A channel beyond 255 stops before anything is sent.
    const std::size_t sent = Slave(0).DeviceCommands().size();
    float temperature = 0;
    EXPECT_THROW(m.GetModuleCpuTemperatureCmd(temperature, 0, 256), velmora::core::ERangeError);
    EXPECT_EQ(Slave(0).DeviceCommands().size(), sent);
}

TEST_F(TEcmqMasterTest, PowerOnDefaultsSelfTestFiltersAndSyncOffset)
{
    TEthercatMaster& m = Connected({100, 106, 101});
    Slave(0).SetDeviceCommandHandler(EcmqAnswer(0, LittleBytes<std::uint32_t>(0x00050001)));
    EXPECT_EQ(m.GetIsPowerOnDefaultSet(0), 0x0001);
    EXPECT_EQ(LastRecord(0), QByteArray("00 00 FC 00 00 00 00 00 00 00 00 00"));

    Slave(0).SetEntryValue(0x8010, 1, QString(), CoeTypeUnsigned64, LittleBytes<std::uint64_t>(0x1122334455667788ull));
    Slave(0).SetEntryValue(0x8010, 2, QString(), CoeTypeUnsigned64, LittleBytes<std::uint64_t>(0xFFull));
    std::uint16_t index = 0;
    std::uint8_t sub = 0;
    EXPECT_EQ(m.GetGenericDeviceSelfTestResult(0, index, sub), 0x1122334455667788ull);
    EXPECT_EQ(index, 0x8010);
    EXPECT_EQ(sub, 1);
    EXPECT_EQ(m.GetGenericDeviceSelfTestTested(0, index, sub), 0xFFull);
    EXPECT_EQ(sub, 2);
    EXPECT_EQ(m.GetGenericDeviceSelfTestTested(1, index, sub), 0u); // no entry

    Slave(0).SetEntryValue(0x8020, 8, QString(), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(3));
    EXPECT_TRUE(m.GetFilterOn(0));
    Slave(0).SetEntryValue(0x8020, 8, QString(), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
    EXPECT_FALSE(m.GetFilterOn(0));

    // The filter type's entry by device: 100 (and 160) sub-index 8, 106 sub-index 17; others 0.0.
    Slave(0).SetEntryValue(0x8042, 8, QString(), CoeTypeReal32, LittleBytes(2.5f));
    Slave(1).SetEntryValue(0x8042, 17, QString(), CoeTypeReal32, LittleBytes(3.5f));
    Slave(2).SetEntryValue(0x8042, 8, QString(), CoeTypeReal32, LittleBytes(4.5f));
    EXPECT_EQ(m.GetFilterType(0, 2), 2.5f);
    EXPECT_EQ(m.GetFilterType(1, 2), 3.5f);
    FChain.ClearJournal();
    EXPECT_EQ(m.GetFilterType(2, 2), 0.0f);
    EXPECT_EQ(m.GetFilterType(3, 2), 0.0f); // the count of detected slaves: no error
    EXPECT_TRUE(FChain.Journal(QStringLiteral("ecx_SDOread")).empty());

    // The raw filter-type command takes reply bytes 8-11 and passes the unsupported answer on.
    Slave(0).SetDeviceCommandHandler(EcmqAnswer(0, LittleBytes(1.0f) + LittleBytes(6.0f)));
    EXPECT_EQ(m.GetFilterTypeCmd(0, 5), 6.0f);
    EXPECT_EQ(LastRecord(0), QByteArray("00 00 8F 05 00 00 00 00 00 00 00 00"));

    m.SetDecimationFilterTypeCmd(0, 4, 0x01020304);
    EXPECT_EQ(LastRecord(0), QByteArray("00 00 91 04 04 03 02 01 00 00 00 00"));

    Put(0, 0x8020, 17, LittleBytes<std::int32_t>(0));
    m.SetCustomSyncOffset(0, -5);
    EXPECT_EQ(Slave(0).EntryValue(0x8020, 17), LittleBytes<std::int32_t>(-5));
}

TEST_F(TEcmqMasterTest, StatusRegistersAreReadOnlyOutsidePreOp)
{
    TEthercatMaster& m = Connected({100});
    std::uint8_t s0 = 7;
    float s1 = 7, s2 = 7;
    m.GetStatusRegisters(0, 1, s0, s1, s2);
    EXPECT_EQ(s0, 7);
    EXPECT_EQ(s1, 7.0f);
    EXPECT_TRUE(Slave(0).DeviceCommands().empty());

    m.FSlavesState = 1; // the channel refuses: the values of an all-zero reply
    m.GetStatusRegisters(0, 1, s0, s1, s2);
    EXPECT_EQ(s0, 0);
    EXPECT_EQ(s2, 0.0f);

    m.SetClock({}, {});
    m.FSlavesState = 8;
    m.FDetectedSlaves[0]->CmdGroup = CmdGroup1;
    QByteArray seen;
    std::mutex seenLock;
    {
        TEcmqCyclic cyclic(m, [&](const QByteArray& ARecord) {
            std::lock_guard lock(seenLock);
            seen = ARecord;
            QByteArray reply = ARecord.left(4) + LittleBytes(1.5f) + LittleBytes(-2.0f);
            reply[0] = 0x5A;
            return reply;
        });
        m.GetStatusRegisters(0, 3, s0, s1, s2);
    }
    EXPECT_EQ(EcmqHex(seen), QByteArray("00 00 F0 03 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(s0, 0x5A);
    EXPECT_EQ(s1, 1.5f);
    EXPECT_EQ(s2, -2.0f);
}

// ---- master queries ------------------------------------------------------------------------------------

TEST_F(TEcmqMasterTest, TimeSyncStatusAndTimeStampsUnderTheTimeLock)
{
    TEthercatMaster& m = Connected({100, 250});
    bool tracking = false, error = true;
    m.GetTimeSyncStatuses(0, tracking, error); // not a time device: untouched
    EXPECT_FALSE(tracking);
    EXPECT_TRUE(error);
    m.FDetectedSlaves[1]->SyncJunctionWarning = true;
    m.FDetectedSlaves[1]->SyncJunctionError = true;
    m.GetTimeSyncStatuses(1, tracking, error);
    EXPECT_FALSE(tracking);
    EXPECT_TRUE(error);
    m.FDetectedSlaves[1]->SyncJunctionWarning = false;
    m.FDetectedSlaves[1]->SyncJunctionError = false;
    m.GetTimeSyncStatuses(1, tracking, error);
    EXPECT_TRUE(tracking);
    EXPECT_FALSE(error);
    EXPECT_THROW(m.GetTimeSyncStatuses(2, tracking, error), velmora::core::ERangeError);

    m.FDetectedSlaves[1]->Timer = {123, 4.5, true};
    const TECATTimer timer = m.GetECATTime(1);
    EXPECT_EQ(timer.QPCOfSample, 123);
    EXPECT_EQ(timer.Time, 4.5);
    EXPECT_TRUE(timer.AcqStarted);
    const TECATTimer none = m.GetECATTime(2);
    EXPECT_EQ(none.QPCOfSample, 0);
    EXPECT_EQ(none.Time, 0.0);
    EXPECT_FALSE(none.AcqStarted);
    EXPECT_THROW(m.GetECATTime(-1), velmora::core::ERangeError);

    // Without the time lock (disconnected) the statuses are tracking without error.
    m.Disconnect();
    m.FDetectedSlaves[1]->SyncJunctionWarning = true;
    tracking = false;
    error = true;
    m.GetTimeSyncStatuses(1, tracking, error);
    EXPECT_TRUE(tracking);
    EXPECT_FALSE(error);
}

TEST_F(TEcmqMasterTest, GroupTypesOutputSampleSizeAndStopping)
{
    TEthercatMaster master;
    for (int i = 0; i < 3; ++i)
        master.FDetectedSlaves.push_back(std::make_unique<TSlave>());
    master.BuildGroupTypes({1000, 2000, 1000});
    EXPECT_EQ(master.GetGroupType(0), 1000);
    EXPECT_EQ(master.GetGroupType(1), 2000);
    EXPECT_EQ(master.GetGroupType(2), 0);
    EXPECT_EQ(master.GetGroupType(-1), 0);

    TSlave slave;
    for (const auto& [id, size] : {std::pair<std::uint32_t, int>{153, 20}, {236, 0}, {100, 0}}) {
        slave.SlaveId = id;
        EXPECT_EQ(TEthercatMaster::GetOutputSampleSize(slave), size) << id;
    }

    EXPECT_FALSE(master.IsStoppingOrDataLost());
    master.FIsHwDataLossTriggered = true;
    EXPECT_TRUE(master.IsStoppingOrDataLost());
    master.FIsHwDataLossTriggered = false;
    master.OnStartDisconnect();
    EXPECT_TRUE(master.IsStoppingOrDataLost());
}

TEST_F(TEcmqMasterTest, CapabilityTestsByDeviceAndVersions)
{
    TEthercatMaster master;
    master.FDetectedSlaves.push_back(std::make_unique<TSlave>());
    TSlave& slave = *master.FDetectedSlaves[0];
    struct Case {
        const char* Test;
        std::uint32_t Id;
        const char* FW;
        const char* HW;
        bool Expected;
    };
    const Case cases[] = {
        {"filter", 100, "2.15", "", true},          {"filter", 100, "2.14", "", false},
        {"filter", 101, "", "2.1", false},          {"filter", 101, "", "3.0", true},
        {"filter", 104, "", "2.9.0.0", true},
        {"filter", 104, "", "2.8.9.9", false},      {"filter", 104, "", "1.9.0.0", false},
        {"filter", 106, "0.58", "", true},          {"filter", 106, "0.57", "", false},
        {"filter", 160, "", "", true},              {"filter", 254, "", "", true},
        {"filter", 102, "9.9", "9.9", false},
        {"connection type", 106, "0.50", "1.0.2", true}, {"connection type", 106, "0.50", "1.0.1", false},
        {"connection type", 106, "0.49", "1.0.2", false}, {"connection type", 100, "0.50", "1.0.2", false},
        {"factor read", 101, "2.12", "", true},     {"factor read", 101, "2.11", "", false},
        {"factor read", 152, "", "", true},         {"factor read", 249, "", "", true},
        {"factor read", 100, "9.9", "", false},
    };
    for (const Case& c : cases) {
        slave.SlaveId = c.Id;
        slave.FWVersion = QString::fromLatin1(c.FW);
        slave.HWVersion = QString::fromLatin1(c.HW);
        const QString test = QString::fromLatin1(c.Test);
        const bool result = test == QLatin1String("filter")            ? master.SlaveSupportsFilter(slave)
                            : test == QLatin1String("connection type") ? master.SlaveSupportsConnectionType(slave)
                                                                       : TEthercatMaster::SlaveSupportsFactorRead(slave);
        EXPECT_EQ(result, c.Expected) << c.Test << " " << c.Id << " fw " << c.FW << " hw " << c.HW;
    }
}

TEST_F(TEcmqMasterTest, DriverAdapterListStopsAtItsTwentiethNameWithoutOverrunning)
{
    QStringList names;
    for (int i = 0; i < 25; ++i)
        names.append(QStringLiteral("{ADAPTER-%1}").arg(i, 2, 10, QLatin1Char('0')));
    TSimulatedSoemLibrary::SetSupportedNics(names);
    TEthercatMaster master;
    QStringList list{QStringLiteral("before")};
    master.GetDriverNICList(list);
    EXPECT_EQ(list.size(), 21); // the table holds 20 names
    EXPECT_EQ(list.back(), QStringLiteral("{ADAPTER-19}"));

    TSimulatedSoemLibrary::SetSupportedNicCount(25); // a count past the table
    list = QStringList{QStringLiteral("before")};
    EXPECT_THROW(master.GetDriverNICList(list), velmora::core::ERangeError);
    ASSERT_EQ(list.size(), 21);
    EXPECT_EQ(list[1], QStringLiteral("{ADAPTER-00}"));
    EXPECT_EQ(list[20], QStringLiteral("{ADAPTER-19}"));
}

// ---- a device that never becomes ready ---------------------------------------------------------------------

TEST_F(TEcmqMasterTest, ADeviceNeverReadyIsGivenUpAfterNineSecondsAndTheConnectionGoesOn)
{
    // A 102 whose own clock stands at 0 and whose ready code never says ready.
    TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(102), [] { return std::int64_t(0); });
    slave.SetRegisters(EscReadyCode, LittleBytes<std::uint32_t>(99));
    slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), CoeTypeVisibleString, QByteArray("1.2"));
    slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray("3.4"));
    Master().Connect(QStringLiteral("sim0"), QString());
    ASSERT_TRUE(Master().FConnected);
    EXPECT_EQ(Master().InitConnection(), 0);
    EXPECT_EQ(Master().FSlavesState, 2);
    EXPECT_GT(FNowNs.load(), std::int64_t(9000) * 1000000);
    EXPECT_LE(FNowNs.load(), std::int64_t(9100) * 1000000);
    EXPECT_TRUE(FLog.Lines().filter(QStringLiteral("Warning")).isEmpty()) << FLog.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(FLog.Lines().filter(QStringLiteral("Error")).isEmpty());
}
