// STAND-IN: the coefficient objects by device id and their transfer as the slave's stored record.
#include "ethercat/calibration/standin/TavrenCalib.h"

#include "core/runtime/RangeCheck.h"
#include "devices/layer/KVDaqInterface.h"
#include "platform/station/ethercat/SimulatedSlaveCalibration.h"

#include <vector>

namespace velmora::ethercat {

// Holds coefficient objects in memory and moves them to and from a slave's stored calibration
// record. CreateTavrenCalibForDevice picks the class from a table by device id; ReadCalibData and
// WriteCalibData then walk the views returned by Arrays(), so neither transfer needs to know the
// concrete class. The views carry raw pointers into the object, and their names are the keys of
// the stored arrays. Single elements are reached through the range-checked index operators.
template <std::size_t N>
float& TTavrenCalibArray<N>::operator[](std::int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        core::RangeError();
    return FValues[static_cast<std::size_t>(AIndex)];
}

template <std::size_t N>
float TTavrenCalibArray<N>::operator[](std::int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        core::RangeError();
    return FValues[static_cast<std::size_t>(AIndex)];
}

// The index operators are defined in this file, so other files can link only against the sizes
// instantiated here. A coefficient array of a new size needs its own line.
template class TTavrenCalibArray<4>;
template class TTavrenCalibArray<8>;
template class TTavrenCalibArray<32>;

TTavrenCalib::TTavrenCalib(std::int32_t ADeviceId, std::int32_t AAIChannels, std::int32_t AAOChannels,
                           std::int32_t ACNTChannels)
    : FChannelCount(AAIChannels), FDeviceId(ADeviceId), FAOChannelCount(AAOChannels), FCNTChannelCount(ACNTChannels)
{
}

TTavrenCalib::~TTavrenCalib() = default;

void TTavrenCalib::SetReportedChannelCounts(std::int32_t AAOChannels, std::int32_t ACNTChannels)
{
    // Zero and negative counts are ignored, so a record without a reported count leaves the module
    // type's count in place.
    if (AAOChannels > 0)
        FAOChannelCount = AAOChannels;
    if (ACNTChannels > 0)
        FCNTChannelCount = ACNTChannels;
}

// The pointers refer to this object's own arrays and are valid only while it lives. Renaming a
// string here would make arrays already stored under the old name unreadable.
std::vector<TTavrenCalib::TArrayView> TTavrenLVCalib::Arrays()
{
    return {{"VoltageOffset", VoltageOffset.Values().data(), VoltageOffset.Count()},
            {"VoltageSlowGain", VoltageSlowGain.Values().data(), VoltageSlowGain.Count()},
            {"VoltageFastGain", VoltageFastGain.Values().data(), VoltageFastGain.Count()}};
}

std::vector<TTavrenCalib::TArrayView> TTavrenLV1_BNCCalib::Arrays()
{
    return {{"VoltageOffset", VoltageOffset.Values().data(), VoltageOffset.Count()},
            {"VoltageGain", VoltageGain.Values().data(), VoltageGain.Count()}};
}

std::vector<TTavrenCalib::TArrayView> TTavrenSingleGainCalib::Arrays()
{
    // Each plain float is presented as an array of one, so the transfer loops handle it like the
    // others.
    return {{"VoltageOffset", &VoltageOffset, 1}, {"VoltageGain", &VoltageGain, 1}};
}

std::vector<TTavrenCalib::TArrayView> TTavrenACCCalib::Arrays()
{
    return {{"VoltageOffset", VoltageOffset.Values().data(), VoltageOffset.Count()},
            {"VoltageGain", VoltageGain.Values().data(), VoltageGain.Count()}};
}

std::vector<TTavrenCalib::TArrayView> TTavrenACC1Calib::Arrays()
{
    // The order differs from the other classes without effect, because the transfers match arrays
    // by name.
    return {{"VoltageGain", VoltageGain.Values().data(), VoltageGain.Count()},
            {"VoltageOffset", VoltageOffset.Values().data(), VoltageOffset.Count()}};
}

namespace {

// Gives each class the same creation signature, so that a plain function pointer fits in the table
// row.
template <class T>
std::unique_ptr<TTavrenCalib> MakeTavrenCalib(std::int32_t ADeviceId, std::int32_t AAI, std::int32_t AAO,
                                             std::int32_t ACNT)
{
    return std::make_unique<T>(ADeviceId, AAI, AAO, ACNT);
}

struct TTavrenCalibClassRow {
    std::int32_t DeviceId;
    std::unique_ptr<TTavrenCalib> (*Create)(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
    std::int32_t AIChannels;
    std::int32_t AOChannels;
    std::int32_t CNTChannels;
};

// The coefficient class of each module type with the type's channel counts.
constexpr TTavrenCalibClassRow TavrenCalibClassRows[] = {
    {101, MakeTavrenCalib<TTavrenLVCalib>, 8, 0, 0},      // LV and LA
    {107, MakeTavrenCalib<TTavren4xCNTCalib>, 0, 0, 4},   // 4xCNT
    {108, MakeTavrenCalib<TTavrenACCCalib>, 8, 0, 0},     // ACC
    {152, MakeTavrenCalib<TTavrenHV1Calib>, 1, 0, 0},     // 1xHV
    {153, MakeTavrenCalib<TTavrenAO1Calib>, 0, 1, 0},     // 1xAO
    {154, MakeTavrenCalib<TTavrenCAN1Calib>, 0, 0, 0},    // 1xCAN
    {157, MakeTavrenCalib<TTavrenACC1Calib>, 1, 0, 0},    // 1xACC
    {159, MakeTavrenCalib<TTavrenCNT1Calib>, 0, 0, 1},    // 1xCNT
    {161, MakeTavrenCalib<TTavrenLV1_BNCCalib>, 1, 0, 0}, // 1xLV-BNC
    {163, MakeTavrenCalib<TTavrenCANFD1Calib>, 0, 0, 0},  // 1xCAN-FD
};

std::shared_ptr<platform::station::TSimulatedSlaveCalibration> TavrenCalibRecordOf(
    devices::TKVDaqInterfaceSlave& ASlave)
{
    return platform::station::SimulatedSlaveCalibration(ASlave.DeviceSerialNumber());
}

} // namespace

// The first matching row wins: 108 yields the ACC class with 8 analog inputs. The bare base
// returned for an unlisted id has no arrays, so its transfers carry just dates and channel counts.
std::unique_ptr<TTavrenCalib> CreateTavrenCalibForDevice(std::int32_t ADeviceId)
{
    for (const TTavrenCalibClassRow& row : TavrenCalibClassRows)
        if (row.DeviceId == ADeviceId)
            return row.Create(ADeviceId, row.AIChannels, row.AOChannels, row.CNTChannels);
    return std::make_unique<TTavrenCalib>(ADeviceId, 0, 0, 0);
}

bool ReadCalibData(devices::TKVDaqInterfaceSlave& ASlave, TTavrenCalib& ACalib)
{
    const auto record = TavrenCalibRecordOf(ASlave);
    platform::station::TSimulatedCalibrationRecord stored;
    // The record is read into a local copy first, so a failure here leaves ACalib untouched.
    if (!record || !record->Read(stored))
        return false;
    for (const TTavrenCalib::TArrayView& view : ACalib.Arrays()) {
        const auto found = stored.Arrays.find(QString::fromLatin1(view.Name));
        if (found == stored.Arrays.end())
            continue;
        // The shorter side sets the limit. With 4 stored values and a view of 8, entries 0 to 3
        // are overwritten and 4 to 7 keep what the object held.
        for (std::int32_t i = 0; i < view.Count && i < static_cast<std::int32_t>(found->second.size()); ++i)
            view.Values[i] = found->second[static_cast<std::size_t>(i)];
    }
    if (stored.ChannelCount > 0)
        ACalib.FChannelCount = stored.ChannelCount;
    ACalib.SetReportedChannelCounts(stored.AOChannelCount, stored.CNTChannelCount);
    ACalib.AdjustDate = stored.AdjustDate;
    ACalib.CalibDate = stored.CalibDate;
    return true;
}

bool WriteCalibData(devices::TKVDaqInterfaceSlave& ASlave, TTavrenCalib& ACalib)
{
    const auto record = TavrenCalibRecordOf(ASlave);
    if (!record)
        return false;
    // Starting from the current record preserves what the object does not supply: arrays under
    // other names and the output and counter channel counts.
    platform::station::TSimulatedCalibrationRecord stored = record->Record();
    // Replaces the stored array completely, so its length becomes view.Count whatever it was
    // before.
    for (const TTavrenCalib::TArrayView& view : ACalib.Arrays())
        stored.Arrays[QString::fromLatin1(view.Name)] = std::vector<float>(view.Values, view.Values + view.Count);
    stored.ChannelCount = ACalib.FChannelCount;
    stored.AdjustDate = ACalib.AdjustDate;
    stored.CalibDate = ACalib.CalibDate;
    return record->Write(stored);
}

} // namespace velmora::ethercat
