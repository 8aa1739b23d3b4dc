// The calibration records of the station's EtherCAT slaves and the list that finds them by serial.
#include "platform/station/ethercat/SimulatedSlaveCalibration.h"

#include "platform/station/Station.h"

#include <utility>

namespace velmora::platform::station {

TSimulatedSlaveCalibration::TSimulatedSlaveCalibration(TSimulatedCalibrationRecord ARecord)
    : FRecord(std::move(ARecord))
{
}

TSimulatedCalibrationRecord TSimulatedSlaveCalibration::Record() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRecord;
}

void TSimulatedSlaveCalibration::SetRecord(const TSimulatedCalibrationRecord& ARecord)
{
    std::function<void(const TSimulatedCalibrationRecord&)> handler;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRecord = ARecord;
        handler = FOnChanged;
    }
    if (handler)
        handler(ARecord);
}

bool TSimulatedSlaveCalibration::Read(TSimulatedCalibrationRecord& ARecord) const
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FReadFails)
        return false;
    ARecord = FRecord;
    return true;
}

bool TSimulatedSlaveCalibration::Write(const TSimulatedCalibrationRecord& ARecord)
{
    std::function<void(const TSimulatedCalibrationRecord&)> handler;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FWriteFails)
            return false;
        FRecord = ARecord;
        ++FWriteCount;
        handler = FOnChanged;
    }
    if (handler)
        handler(ARecord);
    return true;
}

void TSimulatedSlaveCalibration::SetReadFails(bool AFails)
{
    std::lock_guard<std::mutex> lock(FLock);
    FReadFails = AFails;
}

void TSimulatedSlaveCalibration::SetWriteFails(bool AFails)
{
    std::lock_guard<std::mutex> lock(FLock);
    FWriteFails = AFails;
}

int TSimulatedSlaveCalibration::WriteCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FWriteCount;
}

void TSimulatedSlaveCalibration::SetOnChanged(std::function<void(const TSimulatedCalibrationRecord&)> AHandler)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnChanged = std::move(AHandler);
}

void FollowSimulatedChannelCalibration(TSimulatedSlaveCalibration& ARecord, TStation& AStation,
                                       std::int32_t AFirstInput, std::int32_t AChannels, const QString& AGainArray,
                                       const QString& AOffsetArray)
{
    TStation* station = &AStation;
    const auto apply = [station, AFirstInput, AChannels, AGainArray, AOffsetArray](
                           const TSimulatedCalibrationRecord& ARecord) {
        const auto gains = ARecord.Arrays.find(AGainArray);
        const auto offsets = ARecord.Arrays.find(AOffsetArray);
        for (std::int32_t c = 0; c < AChannels && AFirstInput + c < station->ChannelCount(); ++c) {
            TStationChannel& channel = station->Channel(AFirstInput + c);
            channel.ResetCoefficients();
            const auto index = static_cast<std::size_t>(c);
            if (gains == ARecord.Arrays.end() || index >= gains->second.size())
                continue;
            const double gain = gains->second[index];
            const double offset =
                offsets != ARecord.Arrays.end() && index < offsets->second.size() ? offsets->second[index] : 0.0;
            const auto ranges = static_cast<std::int32_t>(channel.Model().Ranges.size());
            for (std::int32_t range = 0; range < ranges; ++range)
                channel.SetCoefficients(range, TStationCoefficients{gain, gain * offset / 1000});
        }
    };
    ARecord.SetOnChanged(apply);
    apply(ARecord.Record());
}

namespace {

struct TSimulatedSlaveCalibrationList {
    std::mutex Lock;
    std::map<QString, std::shared_ptr<TSimulatedSlaveCalibration>> Records;
};

TSimulatedSlaveCalibrationList& SimulatedSlaveCalibrationList()
{
    static TSimulatedSlaveCalibrationList list;
    return list;
}

} // namespace

std::shared_ptr<TSimulatedSlaveCalibration> SimulatedSlaveCalibration(const QString& ASerial)
{
    TSimulatedSlaveCalibrationList& list = SimulatedSlaveCalibrationList();
    std::lock_guard<std::mutex> lock(list.Lock);
    const auto found = list.Records.find(ASerial);
    return found == list.Records.end() ? nullptr : found->second;
}

void SetSimulatedSlaveCalibration(const QString& ASerial, std::shared_ptr<TSimulatedSlaveCalibration> ARecord)
{
    TSimulatedSlaveCalibrationList& list = SimulatedSlaveCalibrationList();
    std::lock_guard<std::mutex> lock(list.Lock);
    if (ARecord)
        list.Records[ASerial] = std::move(ARecord);
    else
        list.Records.erase(ASerial);
}

} // namespace velmora::platform::station
