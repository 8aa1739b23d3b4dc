// The base of the EtherCAT modules' calibration coefficient sets: the link to the master, the channel
// count from the slave information EEPROM, the adjustment and calibration dates in object 0x8020, the
// read-all / write-all / print frame and the single-value helpers of the sets. A set is made for one
// master through its class reference and used for one slave position per call.
// Every transfer is a blocking SDO exchange; a read or write reports whether every transfer was
// answered and logs the first that was not.
// Threads: no lock of its own; callers serialise access to the slave (the slave's command mutex).
#pragma once

#include "core/runtime/DateTime.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::ethercat {
class TEthercatMaster;
}

namespace velmora::ethercat::calibration {

class TTavrenCalib;
class TCalibPass;

// The class reference of a coefficient set: its class name and its virtual constructor.
struct TTavrenCalibClass {
    const char* ClassName = nullptr;
    std::unique_ptr<TTavrenCalib> (*Create)(TEthercatMaster* AECATmodule) = nullptr;

    bool IsAssigned() const { return Create != nullptr; }
    std::unique_ptr<TTavrenCalib> New(TEthercatMaster* AECATmodule) const { return Create(AECATmodule); }
};

class TTavrenCalib {
public:
    explicit TTavrenCalib(TEthercatMaster* AECATmodule);
    virtual ~TTavrenCalib();
    TTavrenCalib(const TTavrenCalib&) = delete;
    TTavrenCalib& operator=(const TTavrenCalib&) = delete;

    // The class reference of the base itself (dates only).
    static TTavrenCalibClass Class();

    // ---- properties
    bool IsUncalibrated() const { return GetIsUncalibrated(); }
    std::int32_t ChannelCount() const { return FChannelCount; }
    std::int32_t AIChannelCount() const { return GetAIChannelCount(); }
    std::int32_t AOChannelCount() const { return GetAOChannelCount(); }
    std::int32_t CNTChannelCount() const { return GetCNTChannelCount(); }
    std::int32_t CANChannelCount() const { return GetCANChannelCount(); }

    // ---- the virtual operations of every set
    virtual bool IsNotUsable(std::int32_t ASlaveNo) const;
    virtual bool GetIsUncalibrated() const;
    virtual bool SupportsCalibDates(std::int32_t ASlaveNo);
    virtual std::int32_t GetChannelCount(std::int32_t ASlaveNo);
    virtual std::int32_t GetMaxChannelCount() const { return 0; }
    virtual std::int32_t GetAIChannelCount() const { return 0; }
    virtual std::int32_t GetAOChannelCount() const { return 0; }
    virtual std::int32_t GetCNTChannelCount() const { return 0; }
    virtual std::int32_t GetCANChannelCount() const { return 0; }
    virtual bool PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList);
    virtual std::uint8_t GetCalibDateSubIndex() const { return 6; }
    virtual std::uint8_t GetAdjustDateSubIndex() const { return 5; }
    // True when the slave was reachable and every transfer was answered; a failed transfer is
    // logged (the first of the call) and named by FailedTransfer. A value whose read failed keeps
    // its default (dates 0).
    virtual bool WriteCalibDataAll(std::int32_t ASlaveNo);
    virtual bool ReadCalibDataAll(std::int32_t ASlaveNo);
    virtual void PrintCalibDataAll(std::int32_t ASlaveNo, QStringList& AList);

    // "0x8020:5" for the first transfer of the last read or write that was not answered; empty when
    // all were (or when the slave could not be reached at all).
    const QString& FailedTransfer() const { return FFailedTransfer; }
    // Every transfer of the last read or write that was not answered, in the order tried.
    struct TEntry {
        std::uint16_t Index = 0;
        std::uint8_t SubIndex = 0;
        // "0x8043:2".
        QString Text() const;
    };
    const std::vector<TEntry>& UnansweredTransfers() const { return FUnanswered; }

    // The value sent for a date: a positive date the program's date-time format cannot show
    // becomes 0; every other value passes unchanged.
    static core::TDateTime CheckedDate(core::TDateTime ADate);

    core::TDateTime AdjustDate = 0;
    core::TDateTime CalibDate = 0;

protected:
    // The generic walk of the described sets (CalibDescriptor.h) transfers through the record below.
    friend class TCalibPass;
    friend bool CalibGuardHolds(const TTavrenCalib& ASet, std::uint8_t AGuard, std::int32_t ASlaveNo);

    TEthercatMaster* ECATmodule() const { return FECATmodule; }
    bool MasterConnected() const;
    // Starts the count of a read or write: forgets the failure of the previous one.
    void BeginTransfers()
    {
        FFailedTransfer.clear();
        FUnanswered.clear();
    }
    // Records the outcome of one transfer; the first unanswered one is logged with AOperation.
    void NoteTransfer(bool AAnswered, const char* AOperation, std::int32_t ASlaveNo, std::uint16_t AIndex, std::uint8_t ASubIndex);
    bool AllTransfersAnswered() const { return FFailedTransfer.isEmpty(); }

    // 4-byte single by SDO (complete access off, 500 ms, failures logged); AValue is set only when
    // the transfer was answered.
    bool ReadSDOSingle(std::int32_t ASlaveNo, std::uint16_t AIndex, std::uint8_t ASubIndex, float& AValue);
    bool WriteSDOSingle(std::int32_t ASlaveNo, std::uint16_t AIndex, std::uint8_t ASubIndex, float AValue);

    TEthercatMaster* FECATmodule;
    std::int32_t FChannelCount = 0;

private:
    bool ReadDate(std::int32_t ASlaveNo, std::uint8_t ASubIndex, core::TDateTime& ADate);
    bool WriteDate(std::int32_t ASlaveNo, std::uint8_t ASubIndex, core::TDateTime ADate);

    QString FFailedTransfer;
    std::vector<TEntry> FUnanswered;
};

} // namespace velmora::ethercat::calibration
