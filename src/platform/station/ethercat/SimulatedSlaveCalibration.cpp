// The calibration records of the station's EtherCAT slaves and the list that finds them by serial.
#include "platform/station/ethercat/SimulatedSlaveCalibration.h"

#include "platform/station/Station.h"
#include "platform/station/StationMemoryStore.h"

#include <QDataStream>
#include <QIODevice>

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
    std::function<void()> notice;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRecord = ARecord;
        handler = FOnChanged;
        notice = FMemoryNotice;
    }
    if (handler)
        handler(ARecord);
    if (notice)
        notice();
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
    std::function<void()> notice;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FWriteFails)
            return false;
        FRecord = ARecord;
        ++FWriteCount;
        handler = FOnChanged;
        notice = FMemoryNotice;
    }
    if (handler)
        handler(ARecord);
    if (notice)
        notice();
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

void TSimulatedSlaveCalibration::SetMemoryNotice(std::function<void()> ANotice)
{
    std::lock_guard<std::mutex> lock(FLock);
    FMemoryNotice = std::move(ANotice);
}

namespace {

// "VCAL", the format version, the counts and dates, then each array's name and values.
constexpr quint32 SimulatedCalibrationMagic = 0x5643414C;
constexpr quint32 SimulatedCalibrationVersion = 1;

} // namespace

QByteArray TSimulatedSlaveCalibration::Encode(const TSimulatedCalibrationRecord& ARecord)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out << SimulatedCalibrationMagic << SimulatedCalibrationVersion << qint32(ARecord.ChannelCount)
        << qint32(ARecord.AOChannelCount) << qint32(ARecord.CNTChannelCount) << ARecord.AdjustDate
        << ARecord.CalibDate << quint32(ARecord.Arrays.size());
    for (const auto& [name, values] : ARecord.Arrays) {
        out << name << quint32(values.size());
        for (const float value : values)
            out << static_cast<double>(value);
    }
    return bytes;
}

std::optional<TSimulatedCalibrationRecord> TSimulatedSlaveCalibration::Decode(const QByteArray& ABytes)
{
    QDataStream in(ABytes);
    in.setVersion(QDataStream::Qt_6_0);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint32 magic = 0;
    quint32 version = 0;
    qint32 channels = 0;
    qint32 outputs = 0;
    qint32 counters = 0;
    TSimulatedCalibrationRecord record;
    quint32 arrays = 0;
    in >> magic >> version >> channels >> outputs >> counters >> record.AdjustDate >> record.CalibDate >> arrays;
    if (in.status() != QDataStream::Ok || magic != SimulatedCalibrationMagic || version != SimulatedCalibrationVersion
        || arrays > 64)
        return std::nullopt;
    record.ChannelCount = channels;
    record.AOChannelCount = outputs;
    record.CNTChannelCount = counters;
    for (quint32 i = 0; i < arrays; ++i) {
        QString name;
        quint32 count = 0;
        in >> name >> count;
        if (in.status() != QDataStream::Ok || count > 4096)
            return std::nullopt;
        std::vector<float> values(count);
        for (float& value : values) {
            double stored = 0;
            in >> stored;
            value = static_cast<float>(stored);
        }
        record.Arrays[name] = std::move(values);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return record;
}

void KeepSimulatedSlaveCalibration(TStationDeviceMemory& AMemory,
                                   const std::shared_ptr<TSimulatedSlaveCalibration>& ARecord)
{
    std::weak_ptr<TSimulatedSlaveCalibration> weak = ARecord;
    AMemory.AddSection(
        QString::fromLatin1(SimulatedCalibrationSection),
        [weak] {
            const auto record = weak.lock();
            return record ? TSimulatedSlaveCalibration::Encode(record->Record()) : QByteArray();
        },
        [weak](const QByteArray& ABytes) {
            const auto record = weak.lock();
            if (const auto stored = TSimulatedSlaveCalibration::Decode(ABytes); record && stored)
                record->SetRecord(*stored);
        });
    AMemory.Restore();
    TStationDeviceMemory* memory = &AMemory;
    ARecord->SetMemoryNotice([memory] { memory->Changed(); });
}

void FollowSimulatedChannelCalibration(TSimulatedSlaveCalibration& ARecord, TStation& AStation,
                                       std::int32_t AFirstInput, std::int32_t AChannels, const QString& AGainArray,
                                       const QString& AOffsetArray, std::int32_t ARangesPerChannel)
{
    TStation* station = &AStation;
    const auto apply = [station, AFirstInput, AChannels, AGainArray, AOffsetArray,
                        ARangesPerChannel](const TSimulatedCalibrationRecord& ARecord) {
        const auto gains = ARecord.Arrays.find(AGainArray);
        const auto offsets = ARecord.Arrays.find(AOffsetArray);
        for (std::int32_t c = 0; c < AChannels && AFirstInput + c < station->ChannelCount(); ++c) {
            TStationChannel& channel = station->Channel(AFirstInput + c);
            channel.ResetCoefficients();
            if (gains == ARecord.Arrays.end())
                continue;
            const auto ranges = static_cast<std::int32_t>(channel.Model().Ranges.size());
            for (std::int32_t range = 0; range < ranges; ++range) {
                if (ARangesPerChannel > 0 && range >= ARangesPerChannel)
                    break;
                const auto index = static_cast<std::size_t>(ARangesPerChannel > 0 ? c * ARangesPerChannel + range : c);
                if (index >= gains->second.size())
                    break;
                const double gain = gains->second[index];
                const double offset =
                    offsets != ARecord.Arrays.end() && index < offsets->second.size() ? offsets->second[index] : 0.0;
                channel.SetCoefficients(range, TStationCoefficients{gain, gain * offset / 1000});
            }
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
