// The X-series modules against the station's simulated network device: a rack of sub type 100
// with the module slots a test names, its records as a new or an adjusted module keeps them, and
// the module objects of the family on that unit.
#pragma once

#include "OrbenVovStation.h"

#include "network/records/PelmirXCalibrationStructUnit.h"
#include "procedure/DeviceModuleUnit.h"

namespace velmora::families::network::networktests {

// 14.11.2023, a valid adjustment date.
constexpr std::int64_t PelmirXAdjusted = 1700000000;

// A record of the module type with every pair (1, 0), adjusted at AAdjustmentSeconds (0: never);
// AChange may set values before the checksum is made.
inline QByteArray PelmirXRecord(int AModuleType, std::int64_t AAdjustmentSeconds = 0,
                                const std::function<void(velmora::network::TPelmirXTestModuleCalibration&)>& AChange = {})
{
    std::unique_ptr<velmora::network::TRTDeviceCalibration> record =
        velmora::network::CreateCalibrationRecord(AModuleType);
    auto* x = dynamic_cast<velmora::network::TPelmirXTestModuleCalibration*>(record.get());
    if (x == nullptr)
        return QByteArray();
    x->ResetCalibrationData();
    x->SetAdjustmentDateSeconds(AAdjustmentSeconds);
    if (AChange)
        AChange(*x);
    x->RecalculateCRC();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return x->SaveToStream(buffer) ? buffer.data() : QByteArray();
}

template <class TRecord>
std::unique_ptr<TRecord> LoadPelmirXRecord(const QByteArray& ABytes)
{
    auto record = std::make_unique<TRecord>();
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_TRUE(record->LoadFromStream(buffer));
    return record;
}

template <class TKind>
std::vector<TKind*> PelmirXTestsOf(const procedure::TDeviceModule& AModule)
{
    std::vector<TKind*> result;
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()))
            result.push_back(kind);
    return result;
}

class PelmirXStationFixture : public OrbenVovStationFixture {
protected:
    // The rack (sub type 100) with one slot per id, each with its record.
    velmora::network::TKVRTUnitUnderTest& StartRack(const std::vector<TSlot>& ASlots,
                                                    const QString& AFirmware = QStringLiteral("2023.4.1.7"),
                                                    const std::function<void(TStationNetworkDeviceModel&)>& AChange = {})
    {
        return StartUnit(ASlots, 100, AFirmware, AChange);
    }
};

} // namespace velmora::families::network::networktests
