#include "network/records/CalibrationRecordClasses.h"

#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "network/records/PelmirXCalibrationStructUnit.h"

namespace velmora::network {

namespace {

struct TCalibrationRecordClassRow {
    int ModuleType;
    std::unique_ptr<TRTDeviceCalibration> (*Create)();
};

template <typename T>
std::unique_ptr<TRTDeviceCalibration> CreateCalibrationRecordOf()
{
    return std::make_unique<T>();
}

// The HV record also serves the powered HV module, the DCCT record the current transducers.
constexpr TCalibrationRecordClassRow CalibrationRecordClassRows[] = {
    {35, CreateCalibrationRecordOf<TOrbenVovLVTestModuleCalibration>},
    {36, CreateCalibrationRecordOf<TOrbenVovHVTestModuleCalibration>},
    {37, CreateCalibrationRecordOf<TOrbenVovDCCTTestModuleCalibration>},
    {39, CreateCalibrationRecordOf<TOrbenVovACCTestModuleCalibration>},
    {41, CreateCalibrationRecordOf<TOrbenVovUNITestModuleCalibration>},
    {43, CreateCalibrationRecordOf<TOrbenVovCHGTestModuleCalibration>},
    {203, CreateCalibrationRecordOf<TPelmirXLV16TestModuleCalibration>},
    {204, CreateCalibrationRecordOf<TPelmirXACC8TestModuleCalibration>},
    {205, CreateCalibrationRecordOf<TPelmirXLVE8TestModuleCalibration>},
    {206, CreateCalibrationRecordOf<TPelmirXSTGS8TestModuleCalibration>},
    {207, CreateCalibrationRecordOf<TTavrenXACC6TestModuleCalibration>},
    {208, CreateCalibrationRecordOf<TPelmirXUNI8TestModuleCalibration>},
    {209, CreateCalibrationRecordOf<TPelmirXCANFD4TestModuleCalibration>},
    {211, CreateCalibrationRecordOf<TPelmirXUNI4TestModuleCalibration>},
};

} // namespace

std::unique_ptr<TRTDeviceCalibration> CreateCalibrationRecord(int AModuleType)
{
    for (const TCalibrationRecordClassRow& row : CalibrationRecordClassRows)
        if (row.ModuleType == AModuleType)
            return row.Create();
    return nullptr;
}

} // namespace velmora::network
