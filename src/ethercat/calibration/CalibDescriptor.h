// The generic walk of the coefficient sets. A set describes itself once (TCalibSetDescriptor: its
// channel maximum, which channel-count property it answers, the guard of its read and of its
// write, whether it walks its counted channels or all of them, whether its listing names the
// channel) and gives one order function per channel that names each value in turn:
//
//     void Order(TCalibPass& APass, std::int32_t ACh) override
//     {
//         for (int r = 0; r < 2; ++r) {
//             APass.Value(RtdVoltageGainItem, VoltageGain[ACh][r], r);   // 0x8040 + ch, sub 4 + 2r
//             APass.Value(RtdResistanceGainItem, ResistanceGain[ACh][r], r);
//         }
//     }
//
// The same function then reads (a failed read leaves the item's default), writes or lists the
// channel, depending on the pass it is given (APass.Kind()). An item (TCalibItem) is one array of
// the set: the name its listing lines carry, the rule that turns its indexes into the sub-index of
// object 0x8040 + channel, and its default. Where the read, write and listing orders differ the
// order function asks APass.Kind(); specials (a settling time after each write, one sub-index
// shared by several values, a value scaled on the wire) are written there too, with ValueAt for a
// sub-index the set computes itself, SetAfterWrite, and ReadBytes / WriteBytes for raw entries.
//
// Every transfer of a pass is one SDO exchange at position SlaveNo + 1 (complete access off,
// 500 ms, failures logged by the SDO helpers) and is counted in the set's transfer record
// (TTavrenCalib::FailedTransfer); listing lines are "Name[ch][i][j] := %.15f;" (fifteen decimals
// for float32 values, decimal for integers), the channel left out where the set's listing does not
// name it.
//
// TDescribedCalib<Parent> is the frame around it: the channel-count properties, the read and the
// write (the parent's first: dates and channel count; then, when the guard holds, every channel
// through Order) and the listing of one channel. Reads and writes are true only when the parent's
// part was, the guard held and every transfer was answered, so a caller never writes back values
// that were not read.
//
// A described set: derive from TDescribedCalib<> (a variant of a described set derives from it
// directly and overrides what differs), override Descriptor() with a function-local static
// descriptor and Order(), give it a static Class() ({"ClassName", &Create}) and list that in
// CalibClassBuilt (TavrenCalibClasses.cpp). Items are file-local constants of the set's .cpp
// (names prefixed per file: the build joins files).
// Threads: as the sets (no lock; the caller holds the slave's command lock).
#pragma once

#include "ethercat/calibration/TavrenCalib.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <type_traits>

namespace velmora::ethercat::calibration {

// What must hold (after the parent's read or write) before a set moves its coefficients.
enum TCalibGuard : std::uint8_t {
    cgNone,                   // nothing: every transfer is tried, whatever the slave or the link
    cgUsable,                 // not IsNotUsable
    cgUsableConnected,        // not IsNotUsable and the master connected
    cgUsablePdoList,          // not IsNotUsable and the slave's channel PDO list is not empty
    cgUsableConnectedPdoList, // all three
};

// Which channel-count property answers the set's channel count.
enum TCalibCountKind : std::uint8_t { ckNone, ckAI, ckAO, ckCNT, ckCAN };

struct TCalibSetDescriptor {
    std::int32_t MaxChannels = 0;
    TCalibCountKind Count = ckAI;
    TCalibGuard ReadGuard = cgUsableConnected;
    TCalibGuard WriteGuard = cgUsableConnected;
    // Channels 0 .. MaxChannels - 1 whatever the channel count (else 0 .. ChannelCount - 1).
    bool WalksAllChannels = false;
    // Listing lines name the channel as their first index (single-channel sets list by range only).
    bool ListsChannel = true;
};

// One array of a set. SubIndex gives the sub-index in object 0x8040 + channel from the indexes
// after the channel (-1 for an index the array does not have); nullptr when the set computes it
// (TCalibPass::ValueAt).
struct TCalibItem {
    const char* Name = "";
    std::uint8_t (*SubIndex)(int AIndex1, int AIndex2) = nullptr;
    double Default = 0; // what a failed read leaves
};

enum TCalibPassKind : std::uint8_t { cpRead, cpWrite, cpPrint };

class TCalibPass {
public:
    // AList receives the lines of a listing pass.
    TCalibPass(TTavrenCalib& ASet, TCalibPassKind AKind, std::int32_t ASlaveNo, QStringList* AList = nullptr, bool AListsChannel = true);

    TCalibPassKind Kind() const { return FKind; }
    std::int32_t SlaveNo() const { return FSlaveNo; }
    std::int32_t Channel() const { return FChannel; }
    // The channel the next values belong to (object 0x8040 + channel).
    void SetChannel(std::int32_t AChannel) { FChannel = AChannel; }

    // One float32 value at the item's sub-index.
    void Value(const TCalibItem& AItem, float& AValue, int AIndex1 = -1, int AIndex2 = -1);
    // The same at a sub-index the set computes.
    void ValueAt(const TCalibItem& AItem, std::uint8_t ASubIndex, float& AValue, int AIndex1 = -1, int AIndex2 = -1);
    // An integer value of its own width (1, 2 or 4 bytes), listed in decimal.
    template <typename T>
        requires std::is_integral_v<T>
    void IntegerAt(const TCalibItem& AItem, std::uint8_t ASubIndex, T& AValue, int AIndex1 = -1, int AIndex2 = -1)
    {
        std::int64_t wide = static_cast<std::int64_t>(AValue);
        if (MoveInteger(AItem, ASubIndex, &AValue, static_cast<int>(sizeof(T)), wide, AIndex1, AIndex2))
            AValue = static_cast<T>(wide);
    }

    // Called after each write of a value (a module's settling time); empty: none.
    void SetAfterWrite(std::function<void()> AAfterWrite) { FAfterWrite = std::move(AAfterWrite); }

    // Raw transfers counted like the values: ASize bytes at AIndex:ASubIndex. A read leaves AData
    // as it was when the transfer fails or brings another size.
    bool ReadBytes(std::uint16_t AIndex, std::uint8_t ASubIndex, void* AData, int ASize);
    bool WriteBytes(std::uint16_t AIndex, std::uint8_t ASubIndex, const void* AData, int ASize);

    // The listing line of one value: "Name[ch][i][j] := <text>;".
    QString LineName(const TCalibItem& AItem, int AIndex1, int AIndex2) const;

private:
    // True when AValue should take AWide (a read that was answered).
    bool MoveInteger(const TCalibItem& AItem, std::uint8_t ASubIndex, void* AValue, int ASize, std::int64_t& AWide, int AIndex1,
                     int AIndex2);
    std::uint16_t Object() const { return static_cast<std::uint16_t>(0x8040 + FChannel); }

    TTavrenCalib& FSet;
    TCalibPassKind FKind;
    std::int32_t FSlaveNo;
    QStringList* FList;
    bool FListsChannel;
    std::int32_t FChannel = 0;
    std::function<void()> FAfterWrite;
};

// The guard (a TCalibGuard) of a set on one slave.
bool CalibGuardHolds(const TTavrenCalib& ASet, std::uint8_t AGuard, std::int32_t ASlaveNo);

// The frame of a described set over its parent class (TTavrenCalib or a described set).
template <class TParent = TTavrenCalib>
class TDescribedCalib : public TParent {
public:
    using TParent::TParent;

    std::int32_t GetMaxChannelCount() const override { return Descriptor().MaxChannels; }
    std::int32_t GetAIChannelCount() const override { return Descriptor().Count == ckAI ? this->FChannelCount : 0; }
    std::int32_t GetAOChannelCount() const override { return Descriptor().Count == ckAO ? this->FChannelCount : 0; }
    std::int32_t GetCNTChannelCount() const override { return Descriptor().Count == ckCNT ? this->FChannelCount : 0; }
    std::int32_t GetCANChannelCount() const override { return Descriptor().Count == ckCAN ? this->FChannelCount : 0; }

    bool ReadCalibDataAll(std::int32_t ASlaveNo) override
    {
        const bool parent = TParent::ReadCalibDataAll(ASlaveNo);
        return WalkChannels(cpRead, ASlaveNo, Descriptor().ReadGuard) && parent;
    }
    bool WriteCalibDataAll(std::int32_t ASlaveNo) override
    {
        const bool parent = TParent::WriteCalibDataAll(ASlaveNo);
        return WalkChannels(cpWrite, ASlaveNo, Descriptor().WriteGuard) && parent;
    }
    bool PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList) override
    {
        if (!TTavrenCalib::PrintChannel(ASlaveNo, AChannel, AList))
            return false;
        PrintValues(ASlaveNo, AChannel, AList);
        return true;
    }

protected:
    virtual const TCalibSetDescriptor& Descriptor() const = 0;
    // Names every value of one channel in the pass's order.
    virtual void Order(TCalibPass& APass, std::int32_t AChannel) = 0;
    // Once per read or write, before the channels and after the guard held (feature probes).
    virtual void BeforeChannels(TCalibPass&) {}

    void PrintValues(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList)
    {
        TCalibPass pass(*this, cpPrint, ASlaveNo, &AList, Descriptor().ListsChannel);
        pass.SetChannel(AChannel);
        Order(pass, AChannel);
    }
    // True when the guard held and every transfer of the whole read or write so far was answered.
    bool WalkChannels(TCalibPassKind AKind, std::int32_t ASlaveNo, TCalibGuard AGuard)
    {
        return WalkChannelsWith(AKind, ASlaveNo, AGuard, [this](TCalibPass& APass, std::int32_t ACh) { Order(APass, ACh); });
    }
    // The same with another order function (a set that keeps a second copy of its arrays).
    bool WalkChannelsWith(TCalibPassKind AKind, std::int32_t ASlaveNo, TCalibGuard AGuard,
                          const std::function<void(TCalibPass&, std::int32_t)>& AOrder)
    {
        if (!CalibGuardHolds(*this, AGuard, ASlaveNo))
            return false;
        TCalibPass pass(*this, AKind, ASlaveNo, nullptr, Descriptor().ListsChannel);
        BeforeChannels(pass);
        const std::int32_t channels = Descriptor().WalksAllChannels ? Descriptor().MaxChannels : this->FChannelCount;
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            pass.SetChannel(ch);
            AOrder(pass, ch);
        }
        return this->AllTransfersAnswered();
    }
};

} // namespace velmora::ethercat::calibration
