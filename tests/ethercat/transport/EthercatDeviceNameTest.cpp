// Device names composed from the detected record of a simulated slave brought up by the real
// master; the record's flags are set per case as the master would have read them.
#include "ethercat/transport/EthercatDeviceName.h"

#include "ethercat/EthercatMasterFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::ethercat::transport::transporttests {

class EthercatDeviceNameTest : public ethercattests::TEthercatMasterChainTest {
protected:
    TSlave& Record() { return *FMaster->FDetectedSlaves[0]; }
    void ResetRecord(std::int32_t ASlaveId)
    {
        TSlave& rec = Record();
        rec.SlaveId = static_cast<std::uint32_t>(ASlaveId);
        rec.Skelda = rec.Drelka = rec.Ormith = rec.PELMIRd = rec.PELMIRc = false;
        rec.DeviceFlags = {};
        rec.DeviceSubType = 0;
        rec.DeviceInterface = 0;
        rec.ConnectorType = 0;
        rec.SlaveSubId = 0;
        rec.SupportsFilter = false;
        rec.HWVersion = QStringLiteral("1.0.0.1");
        Sim().SetSiiWord(0x200, 0);
    }
};

TEST_F(EthercatDeviceNameTest, NamesFollowFamilyOptionsChannelsAndVariants)
{
    Bring(100);
    struct Case {
        std::int32_t Id;
        std::function<void(TSlave&)> Setup;
        std::uint16_t Channels;
        const char* Name;
    };
    const auto none = [](TSlave&) {};
    const std::vector<Case> cases = {
        {100, none, 8, "TAVREN-8xTH"},
        {253, [](TSlave& r) { r.DeviceFlags.IsIsolated = true; }, 0, "PELMIRir-8xTH"},
        {245, [](TSlave& r) { r.DeviceSubType = 1; r.ConnectorType = 1; r.DeviceFlags.HasGPS = true; }, 0, "PELMIRr-GATE-L-GPS"},
        {157, [](TSlave& r) { r.Skelda = true; }, 0, "Skelda-E-ACC"},
        {153, [](TSlave& r) { r.Skelda = true; r.DeviceFlags.IsWaterproof = true; }, 0, "Skelda-E-AO-w"},
        {169, [](TSlave& r) { r.Ormith = true; }, 0, "ORMITH TUNDRO"},
        {169, [](TSlave& r) { r.HWVersion = QStringLiteral("1.0.0.4"); }, 0, "TAVREN-1xSTG-FB-TB"},
        {165, none, 0, "Unknown EtherCAT device-1xT"},
        {103, [](TSlave& r) { r.SlaveSubId = 5; }, 0, ""},
        {103, [](TSlave& r) { r.SlaveSubId = 5; r.DeviceFlags.HasGPS = true; }, 0, "-GPS"},
        {103, [](TSlave& r) { r.SlaveSubId = 1; }, 0, "KELBO-SYNC-JUNCTION"},
        {250, none, 0, "PELMIRr-GATE"},
        {250, [](TSlave& r) { r.DeviceSubType = 1; }, 0, "PELMIR-GATE"},
        {231, none, 4, "PELMIRr-4xUNI"},
        {231, [](TSlave& r) { r.HWVersion = QStringLiteral("1.0.0.2"); }, 4, "PELMIRhr-4xUNI"},
        {226, none, 4, "PELMIRr-4xLV-BAN"},
        {249, [](TSlave& r) { r.DeviceSubType = 1; }, 0, "PELMIR-8xLV"}, // distributed: no rack-module letter
        {249, [](TSlave& r) { r.DeviceSubType = 2; }, 0, "PELMIRr-8xLA"},
        {254, [](TSlave& r) { r.DeviceInterface = 1; r.PELMIRc = true; }, 0, "PELMIRrc-8xRTDp"},
        {101, [](TSlave& r) { r.SupportsFilter = true; }, 4, "TAVREN-4xLVv2"},
        {104, [](TSlave& r) { r.SupportsFilter = true; r.DeviceFlags.IsIsolated = true; }, 6, "TAVRENi-6xSTGv2"},
        {162, [](TSlave& r) { r.Drelka = true; r.HWVersion = QStringLiteral("3.1.1"); }, 0, "DRELKA-Pravik\u00AE MD-INC-10/20/40"},
        {171, [](TSlave& r) { r.HWVersion = QStringLiteral("2.0.0"); }, 0, "TAVREN-3xMEMS-ACC-T"},
        {252, [](TSlave& r) { r.HWVersion = QStringLiteral("3.2"); }, 0, "PELMIRr-6xSTG-O"},
        {102, [](TSlave& r) { r.DeviceFlags.IsIsolated = true; }, 0, "ORBEN-E"},
        {97, none, 0, "Generic Marokin device"},
        {228, none, 0, "PELMIRr-Blank"},
        {208, none, 0, "TAVREN-HUB6-IN-OUT-1+2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetRecord(c.Id);
        c.Setup(Record());
        Sim().SetSiiWord(0x200, c.Channels);
        EXPECT_EQ(EthercatDeviceName(*FMaster, 0, c.Id), QString::fromUtf8(c.Name));
    }
}

// (The clamp's debug entry does not reach the file log, which drops debug entries.)
TEST_F(EthercatDeviceNameTest, AChannelCountAboveTheModelsMaximumIsClamped)
{
    Bring(101);
    struct Case {
        std::int32_t Id;
        std::uint16_t Channels;
        const char* Name;
    };
    for (const Case& c : {Case{101, 12, "TAVREN-8xLV"}, Case{100, 40, "TAVREN-16xTH"}, Case{104, 7, "TAVREN-6xSTG"},
                          Case{108, 9, "TAVREN-8xACC"}, Case{112, 16, "TAVREN-16xTH-HS"}}) {
        SCOPED_TRACE(c.Name);
        ResetRecord(c.Id);
        Sim().SetSiiWord(0x200, c.Channels);
        EXPECT_EQ(EthercatDeviceName(*FMaster, 0, c.Id), QString::fromLatin1(c.Name));
    }
}

TEST_F(EthercatDeviceNameTest, DigitalModulesCountTheirSubModules)
{
    Bring(105);
    ResetRecord(105);
    struct Case {
        std::array<std::uint32_t, 4> Types;
        const char* Suffix;
    };
    for (const Case& c : {Case{{100, 201, 201, 0}, "-8xDI-8xDO"}, Case{{0, 0, 0, 0}, "-DIO"}, Case{{200, 7, 0, 0}, "-8xDO"},
                          Case{{100, 100, 0, 0}, "-16xDI"}}) {
        SCOPED_TRACE(c.Suffix);
        for (int sub = 1; sub <= 4; ++sub)
            Sim().SetEntryValue(0xF030, static_cast<std::uint8_t>(sub), QStringLiteral("Module"), platform::station::CoeTypeUnsigned32,
                                ethercattests::LittleBytes(c.Types[static_cast<std::size_t>(sub - 1)]));
        EXPECT_EQ(EthercatDeviceName(*FMaster, 0, 105), QStringLiteral("TAVREN") + QLatin1String(c.Suffix));
        EXPECT_EQ(EthercatDeviceName(*FMaster, 0, 251), QStringLiteral("PELMIRr") + QLatin1String(c.Suffix));
    }
}

} // namespace velmora::ethercat::transport::transporttests
