// The OrbenVOV modules against the station's simulated network device: a device model with the
// module slots a test names, started behind its SSH server, and a connected network unit under
// test; module objects of the family on that unit; the program options in a fixture.
#pragma once

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "network/KVRTLinuxClient.h"
#include "network/KVRTSshClient.h"
#include "network/KVRTUnitUnderTest.h"
#include "network/records/CalibrationRecordClasses.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/network/SimulatedNetworkDevice.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::families::network::networktests {

using platform::station::network::TSimulatedNetworkDevice;
using platform::station::network::TStationNetworkDeviceModel;
using platform::station::network::TStationNetworkModule;

inline const QByteArray StationUnitPassword = "Unit-Pass-78-wxyz";

// A record of the module type as a new module keeps it (gain 1, offset 0), in the class's
// newest layout, with the adjustment date AAdjustmentSeconds (0: never adjusted).
inline QByteArray FreshRecord(int AModuleType, std::int64_t AAdjustmentSeconds = 0)
{
    std::unique_ptr<velmora::network::TRTDeviceCalibration> record =
        velmora::network::CreateCalibrationRecord(AModuleType);
    record->ResetCalibrationData();
    if (auto* vov = dynamic_cast<velmora::network::TOrbenVovTestModuleCalibration*>(record.get()))
        vov->SetAdjustmentDateSeconds(AAdjustmentSeconds);
    record->RecalculateCRC();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return record->SaveToStream(buffer) ? buffer.data() : QByteArray();
}

// One slot: "type.hardware capabilities.firmware capabilities.connector" and its record.
struct TSlot {
    QString Id;
    QByteArray Record;
};

class OrbenVovStationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::SetCalOptions(&FOptions);
        ASSERT_TRUE(FLocal.isValid());
        velmora::network::SetSshKnownHostsFileName(FLocal.filePath(QStringLiteral("known_hosts")));
    }
    void TearDown() override
    {
        FUnit.reset();
        FDevice.reset();
        velmora::network::SetSshKnownHostsFileName(QString());
        core::SetCalOptions(nullptr);
    }

    // Starts the device with the slots and connects the unit (both kept by the fixture).
    velmora::network::TKVRTUnitUnderTest& StartUnit(const std::vector<TSlot>& ASlots, std::int32_t ASubType = 0,
                                                    const QString& AFirmware = QStringLiteral("2023.4.1.7"),
                                                    const std::function<void(TStationNetworkDeviceModel&)>& AChange = {})
    {
        TStationNetworkDeviceModel model = platform::station::TDefaultStation::DefaultNetworkDeviceModel();
        model.SubType = ASubType;
        model.Version = AFirmware;
        model.Modules.clear();
        int i = 0;
        for (const TSlot& slot : ASlots) {
            TStationNetworkModule module;
            module.Id = slot.Id;
            module.Name = QStringLiteral("M") + slot.Id.section(QLatin1Char('.'), 0, 0);
            module.SerialNumber = QStringLiteral("SN%1").arg(++i);
            module.HWVersion = QStringLiteral("1.3.0.0");
            module.FWVersion = QStringLiteral("2.4.1");
            module.CalibrationDate = QStringLiteral("15.03.2024");
            module.Record = slot.Record;
            model.Modules.push_back(module);
        }
        if (AChange)
            AChange(model);
        // Every device started makes a new host key: a known-hosts file of its own.
        velmora::network::SetSshKnownHostsFileName(FLocal.filePath(QStringLiteral("known_hosts_%1").arg(++FStarts)));
        FDevice = std::make_unique<TSimulatedNetworkDevice>(std::move(model), StationUnitPassword);
        EXPECT_TRUE(FDevice->Start());
        FUnit = devices::TUnitUnderTest::Create<velmora::network::TKVRTUnitUnderTest>();
        FUnit->RTLinux().SSHClient().SetPassword(QString::fromUtf8(StationUnitPassword));
        FUnit->RTLinux().SetTempFolder(FLocal.path());
        FUnit->SetIPAddress(QStringLiteral("192.168.10.1"));
        EXPECT_TRUE(FUnit->Connect());
        return *FUnit;
    }

    template <class TModule>
    std::unique_ptr<TModule> Module(std::int32_t AIndex)
    {
        auto module = std::make_unique<TModule>(FUnit.get());
        module->SetModuleIndex(AIndex);
        module->SetModuleName(QStringLiteral("M"));
        module->SetLongIdx(QStringLiteral("Module %1").arg(AIndex + 1));
        return module;
    }

    // The record the device keeps for module AIndex.
    QByteArray StoredRecord(std::int32_t AIndex) const
    {
        return FDevice->Device().ToolValue(QString::number(AIndex), QStringLiteral("calibration"));
    }

    core::TCalOptions FOptions;
    QTemporaryDir FLocal;
    int FStarts = 0;
    std::unique_ptr<TSimulatedNetworkDevice> FDevice;
    std::unique_ptr<velmora::network::TKVRTUnitUnderTest> FUnit;
};

} // namespace velmora::families::network::networktests
