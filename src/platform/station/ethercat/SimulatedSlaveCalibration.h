// The calibration record a simulated EtherCAT slave of the first module family keeps in its own
// memory: named single-precision coefficient arrays, the stored channel count and the adjustment
// and calibration dates, with the faults a test can inject (the record cannot be read, or a write
// is refused). The station's slaves are found by their serial number as the device layer lists it.
// Threads: every member may be called from any thread (one lock per record, one for the list).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

struct TSimulatedCalibrationRecord {
    std::map<QString, std::vector<float>> Arrays;
    // The analog-input channel count the slave reports; the output and counter channel counts
    // (0: those of the module type).
    std::int32_t ChannelCount = 0;
    std::int32_t AOChannelCount = 0;
    std::int32_t CNTChannelCount = 0;
    double AdjustDate = 0; // days since 1899-12-30
    double CalibDate = 0;
};

class TSimulatedSlaveCalibration {
public:
    explicit TSimulatedSlaveCalibration(TSimulatedCalibrationRecord ARecord = {});

    // What the slave keeps now (whatever the faults).
    TSimulatedCalibrationRecord Record() const;
    void SetRecord(const TSimulatedCalibrationRecord& ARecord);
    // The slave's side of a transfer: false (nothing read or stored) while the fault is set.
    bool Read(TSimulatedCalibrationRecord& ARecord) const;
    bool Write(const TSimulatedCalibrationRecord& ARecord);
    void SetReadFails(bool AFails);
    void SetWriteFails(bool AFails);
    // Stored records so far.
    int WriteCount() const;
    // Called after every stored record, outside the lock (the station's inputs follow it).
    void SetOnChanged(std::function<void(const TSimulatedCalibrationRecord&)> AHandler);
    // Called after every stored record too, for the station folder's copy (TStationDeviceMemory).
    void SetMemoryNotice(std::function<void()> ANotice);

    // The record as the station folder keeps it, and back (nullopt for bytes of another kind).
    static QByteArray Encode(const TSimulatedCalibrationRecord& ARecord);
    static std::optional<TSimulatedCalibrationRecord> Decode(const QByteArray& ABytes);

private:
    mutable std::mutex FLock;
    TSimulatedCalibrationRecord FRecord;
    bool FReadFails = false;
    bool FWriteFails = false;
    int FWriteCount = 0;
    std::function<void(const TSimulatedCalibrationRecord&)> FOnChanged;
    std::function<void()> FMemoryNotice;
};

class TStationDeviceMemory;

// The section name of the record in a device's memory file.
inline const char* const SimulatedCalibrationSection = "EtherCATCalibration";
// ARecord is kept in AMemory's file: restored from it now when the file holds it, and written
// again after every stored record (AMemory outlives ARecord, or SetMemoryNotice({}) first).
void KeepSimulatedSlaveCalibration(TStationDeviceMemory& AMemory,
                                   const std::shared_ptr<TSimulatedSlaveCalibration>& ARecord);

class TStation;

// From now on station inputs AFirstInput .. AFirstInput + AChannels - 1 read through the record of
// a voltage module that keeps a gain and an offset (mV) per channel, as the module applies them:
// reading = (raw reading + offset / 1000) x gain, the gain of AGainArray and the offset of
// AOffsetArray (a channel or range without an entry reads uncorrected). With ARangesPerChannel 0
// one entry per channel serves every range; otherwise entry channel x ARangesPerChannel + range
// serves that range. The record's change handler is taken for it; SetOnChanged({}) ends it,
// before the station goes.
void FollowSimulatedChannelCalibration(TSimulatedSlaveCalibration& ARecord, TStation& AStation,
                                       std::int32_t AFirstInput, std::int32_t AChannels,
                                       const QString& AGainArray = QStringLiteral("VoltageSlowGain"),
                                       const QString& AOffsetArray = QStringLiteral("VoltageOffset"),
                                       std::int32_t ARangesPerChannel = 0);

// The record of the station's slave with serial number ASerial; nullptr when no slave of that
// serial keeps one.
std::shared_ptr<TSimulatedSlaveCalibration> SimulatedSlaveCalibration(const QString& ASerial);
// Gives the slave ASerial its record (replacing one it had); nullptr removes it.
void SetSimulatedSlaveCalibration(const QString& ASerial, std::shared_ptr<TSimulatedSlaveCalibration> ARecord);

} // namespace velmora::platform::station
