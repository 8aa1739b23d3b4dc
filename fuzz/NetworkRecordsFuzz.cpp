// Fuzz target network_records: the calibration record a network module keeps, as the device hands
// it over. The first byte chooses the module type (the OrbenVOV and X-series kinds that keep a
// record), the rest is the record file. Loading either reads the record or refuses it; listing it
// never fails; a record read whole with a known version and a sound checksum is written again,
// read by a fresh record of its class and lists the same. The station's reader of the record
// takes the same bytes for every channel without crashing.
#include "FuzzSupport.h"

#include "network/records/CalibrationRecordClasses.h"
#include "platform/station/usb/SimulatedStationModules.h"

#include <QFile>

#include <array>

namespace networkrecordsfuzz {
namespace {

constexpr std::array<int, 14> NetworkRecordsFuzzTypes = {35, 36, 37, 39, 41, 43, 203, 204, 205, 206, 207, 208, 209, 211};

QStringList NetworkRecordsFuzzListing(velmora::network::TRTDeviceCalibration& ARecord)
{
    QStringList listing;
    (void)ARecord.ListCalibrationData(listing, velmora::network::cdrRaw);
    (void)ARecord.ListCalibrationData(listing, velmora::network::cdrFormatted);
    return listing;
}

} // namespace
} // namespace networkrecordsfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace networkrecordsfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const int type = NetworkRecordsFuzzTypes[input.Byte() % NetworkRecordsFuzzTypes.size()];
        const QByteArray bytes = input.Rest();
        const QString path = velmora::fuzz::WriteScratchFile(QStringLiteral("record.bin"), bytes);
        for (std::int32_t channel = 0; channel < 16; ++channel)
            (void)velmora::network::ReadStationModuleRecord(type, channel, bytes);

        std::unique_ptr<velmora::network::TRTDeviceCalibration> record = velmora::network::CreateCalibrationRecord(type);
        VELMORA_FUZZ_CHECK(record != nullptr);
        const bool loaded = record->LoadFromFile(path);
        const QStringList listing = NetworkRecordsFuzzListing(*record);
        if (!loaded || !record->StoredVersionKnown() || !record->StoredCRCValid())
            return;

        const QString again = velmora::fuzz::ScratchFilePath(QStringLiteral("again.bin"));
        VELMORA_FUZZ_CHECK(record->SaveToFile(again));
        std::unique_ptr<velmora::network::TRTDeviceCalibration> fresh = velmora::network::CreateCalibrationRecord(type);
        VELMORA_FUZZ_CHECK(fresh->LoadFromFile(again));
        VELMORA_FUZZ_CHECK(fresh->StoredVersionKnown() && fresh->StoredCRCValid());
        VELMORA_FUZZ_CHECK(NetworkRecordsFuzzListing(*fresh) == NetworkRecordsFuzzListing(*record));
    });
}
