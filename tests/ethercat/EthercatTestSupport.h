// Shared fixtures of the EtherCAT tests: a master context with its own arrays bound to a simulated
// chain through the loaded library binding, slaves of given device ids, and the general log in a
// temporary program folder so that tests read the lines the helpers wrote.
#pragma once

#include "ethercat/soem.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedSoemLibrary.h"

#include "core/ProgramFolder.h"
#include "core/logs/LoggingUnit.h"
#include "core/logs/LogUtilsUnit.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace velmora::ethercat::ethercattests {

// The arrays a master keeps for one adapter and the context pointing into them.
struct TMasterArrays {
    std::array<TEC_Slave, platform::soem::EcMaxSlave> Slaves{};
    std::array<TEC_Group, platform::soem::EcMaxGroup> Groups{};
    std::array<std::int32_t, 2> SlaveCount{};
    TEC_ERing Errors{};
    std::uint8_t EcatError = 0;
    std::array<std::uint8_t, 4096> EsiBuf{};
    std::array<std::uint32_t, 128> EsiMap{};
    std::int64_t DCtime = 0;
    TECX_Context Context{};

    TMasterArrays()
    {
        std::memset(static_cast<void*>(Slaves.data()), 0, sizeof(TEC_Slave) * Slaves.size());
        std::memset(static_cast<void*>(Groups.data()), 0, sizeof(TEC_Group) * Groups.size());
        std::memset(static_cast<void*>(&Errors), 0, sizeof(Errors));
        std::memset(static_cast<void*>(&Context), 0, sizeof(Context));
        Context.slavelist = Slaves.data();
        Context.slavecount = SlaveCount.data();
        Context.maxslave = platform::soem::EcMaxSlave;
        Context.grouplist = Groups.data();
        Context.maxgroup = platform::soem::EcMaxGroup;
        Context.esibuf = EsiBuf.data();
        Context.esimap = EsiMap.data();
        Context.elist = &Errors;
        Context.ecaterror = &EcatError;
        Context.DCtime = &DCtime;
    }
};

// An identity of one of the maker's devices.
inline platform::station::TSimulatedSlaveIdentity MarokinSlaveIdentity(std::uint32_t ADeviceId, std::uint32_t ASubId = 0)
{
    platform::station::TSimulatedSlaveIdentity id;
    id.VendorId = MarokinVendorIds[0];
    id.DeviceId = ADeviceId;
    id.SubId = ASubId;
    id.Revision = 0x00010002;
    id.SerialNumber = 1000 + ADeviceId;
    id.Name = QStringLiteral("Device%1").arg(ADeviceId);
    return id;
}

// The general log in a temporary program folder; Lines gives the messages after the time stamp.
class TEthercatLogCapture {
public:
    TEthercatLogCapture()
    {
        core::SetLogging(FLogging.get());
        FLogging->Log().SetEnabled(true);
        FLogging->Log().StartLog(QStringLiteral("Ethercat"));
    }
    ~TEthercatLogCapture() { core::SetLogging(nullptr); }
    QStringList Lines() const
    {
        QFile file(FLogging->Log().FileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
        for (QString& line : lines)
            line.remove(stamp);
        return lines;
    }
    QStringList LinesContaining(const QString& AText) const { return Lines().filter(AText); }

private:
    QTemporaryDir FDir;
    core::TScopedProgramFolder FFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
};

// The simulated library installed and loaded, one chain on adapter "sim0" and a bound context.
class TEthercatChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitSoemLibrary(QString()));
        ASSERT_EQ(soem_init(&FMaster.Context, "sim0", nullptr, 0, nullptr), 1);
    }
    void TearDown() override
    {
        soem_fini(&FMaster.Context);
        UnloadSoemLibrary();
    }
    // Appends slaves of the device ids and configures the chain (station addresses, slave records).
    void AddSlaves(std::initializer_list<std::uint32_t> ADeviceIds)
    {
        for (std::uint32_t id : ADeviceIds)
            FChain.AddSlave(MarokinSlaveIdentity(id));
    }
    int Configure() { return ecx_config_init(&FMaster.Context, 0); }
    TECX_Context* Context() { return &FMaster.Context; }
    platform::station::TSimulatedEthercatSlave& Slave(int APosition) { return FChain.Slave(APosition); }
    std::vector<platform::station::TSimulatedEthercatTransfer> Journal(const char* AFunction) const
    {
        return FChain.Journal(QString::fromLatin1(AFunction));
    }

    platform::station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    platform::station::TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TMasterArrays FMaster;
};

template <typename T>
QByteArray LittleBytes(T AValue)
{
    return QByteArray(reinterpret_cast<const char*>(&AValue), sizeof(T)); // this machine is little-endian
}

} // namespace velmora::ethercat::ethercattests
