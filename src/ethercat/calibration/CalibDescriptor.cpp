/*
 * Moves one coefficient at a time between a set's arrays and the slave, or turns it into a listing
 * line, depending on the kind of pass. Value and ValueAt pass reads and writes on to ReadBytes and
 * WriteBytes, while a listing only appends to FList. The current channel selects the object, so
 * SetChannel has to come before a channel's values. Both transfer methods report their outcome to
 * the set through NoteTransfer, and CalibGuardHolds decides beforehand whether a walk starts at
 * all.
 */
#include "ethercat/calibration/CalibDescriptor.h"

#include "ethercat/AdditionalSoemFunctions.h"
#include "ethercat/KVDaqECATMasterModule.h"

#include <cstring>

namespace velmora::ethercat::calibration {

namespace {

const char* CalibWalkOperation(TCalibPassKind AKind) { return AKind == cpWrite ? "WriteCalibDataAll" : "ReadCalibDataAll"; }

} // namespace

bool CalibGuardHolds(const TTavrenCalib& ASet, std::uint8_t AGuard, std::int32_t ASlaveNo)
{
    // Returns before the slave or the master is looked at, so a set with cgNone tries its
    // transfers even without a master; each then counts as failed.
    if (AGuard == cgNone)
        return true;
    // Has to stay ahead of the PDO list lookup, which dereferences FECATmodule and indexes by
    // ASlaveNo without checks of its own.
    if (ASet.IsNotUsable(ASlaveNo))
        return false;
    const bool connected = ASet.MasterConnected();
    const bool pdoList = !ASet.FECATmodule->FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->FChPDODataList.empty();
    switch (AGuard) {
    case cgUsable:
        return true;
    case cgUsableConnected:
        return connected;
    case cgUsablePdoList:
        return pdoList;
    case cgUsableConnectedPdoList:
        return connected && pdoList;
    default:
        return false;
    }
}

TCalibPass::TCalibPass(TTavrenCalib& ASet, TCalibPassKind AKind, std::int32_t ASlaveNo, QStringList* AList, bool AListsChannel)
    : FSet(ASet), FKind(AKind), FSlaveNo(ASlaveNo), FList(AList), FListsChannel(AListsChannel)
{
}

bool TCalibPass::ReadBytes(std::uint16_t AIndex, std::uint8_t ASubIndex, void* AData, int ASize)
{
    TEthercatMaster* master = FSet.FECATmodule;
    bool answered = false;
    if (master != nullptr) {
        // The answer lands here first, so AData is touched only after a full-size reply. Sizes
        // outside 1 to 8 count as failed without any exchange.
        std::uint8_t buffer[8] = {};
        int size = ASize;
        answered = ASize > 0 && ASize <= static_cast<int>(sizeof(buffer))
                   && SDORead(&master->ecx_context, static_cast<std::uint16_t>(FSlaveNo + 1), AIndex, ASubIndex, false, size, buffer,
                              SdoTimeout, true)
                          > 0
                   && size == ASize;
        if (answered)
            std::memcpy(AData, buffer, static_cast<std::size_t>(ASize));
    }
    FSet.NoteTransfer(answered, CalibWalkOperation(FKind), FSlaveNo, AIndex, ASubIndex);
    return answered;
}

bool TCalibPass::WriteBytes(std::uint16_t AIndex, std::uint8_t ASubIndex, const void* AData, int ASize)
{
    TEthercatMaster* master = FSet.FECATmodule;
    const bool answered = master != nullptr
                          && SDOWrite(&master->ecx_context, static_cast<std::uint16_t>(FSlaveNo + 1), AIndex, ASubIndex, false, ASize, AData,
                                      SdoTimeout, true)
                                 > 0;
    FSet.NoteTransfer(answered, CalibWalkOperation(FKind), FSlaveNo, AIndex, ASubIndex);
    // Runs after a failed write too, so the pause between writes does not depend on the answer.
    if (FAfterWrite)
        FAfterWrite();
    return answered;
}

// An index of -1 is left out: channel 2 with indexes 1 and 3 gives Name[2][1][3], with index 1
// alone Name[2][1].
QString TCalibPass::LineName(const TCalibItem& AItem, int AIndex1, int AIndex2) const
{
    QString name = QString::fromLatin1(AItem.Name);
    if (FListsChannel)
        name += QStringLiteral("[%1]").arg(FChannel);
    if (AIndex1 >= 0)
        name += QStringLiteral("[%1]").arg(AIndex1);
    if (AIndex2 >= 0)
        name += QStringLiteral("[%1]").arg(AIndex2);
    return name;
}

void TCalibPass::Value(const TCalibItem& AItem, float& AValue, int AIndex1, int AIndex2)
{
    ValueAt(AItem, AItem.SubIndex != nullptr ? AItem.SubIndex(AIndex1, AIndex2) : 0, AValue, AIndex1, AIndex2);
}

void TCalibPass::ValueAt(const TCalibItem& AItem, std::uint8_t ASubIndex, float& AValue, int AIndex1, int AIndex2)
{
    switch (FKind) {
    case cpRead: {
        float value = 0;
        // A failed read overwrites the old value with the item's default, so no coefficient from
        // an earlier read survives.
        AValue = ReadBytes(Object(), ASubIndex, &value, static_cast<int>(sizeof(value))) ? value : static_cast<float>(AItem.Default);
        break;
    }
    case cpWrite:
        WriteBytes(Object(), ASubIndex, &AValue, static_cast<int>(sizeof(AValue)));
        break;
    case cpPrint:
        if (FList != nullptr)
            *FList << QString::asprintf("%s := %.15f;", qPrintable(LineName(AItem, AIndex1, AIndex2)), static_cast<double>(AValue));
        break;
    }
}

// Returns true only after a failed read, when AWide holds the default and IntegerAt must narrow it
// into the value. An answered read has already filled AValue directly, and AWide is then stale.
bool TCalibPass::MoveInteger(const TCalibItem& AItem, std::uint8_t ASubIndex, void* AValue, int ASize, std::int64_t& AWide, int AIndex1,
                             int AIndex2)
{
    switch (FKind) {
    case cpRead: {
        std::uint8_t bytes[8] = {};
        const bool answered = ReadBytes(Object(), ASubIndex, bytes, ASize);
        if (!answered) {
            AWide = static_cast<std::int64_t>(AItem.Default);
            return true;
        }
        // Widen through the value's own type so that signed values keep their sign.
        std::memcpy(AValue, bytes, static_cast<std::size_t>(ASize));
        return false;
    }
    case cpWrite:
        WriteBytes(Object(), ASubIndex, AValue, ASize);
        return false;
    case cpPrint:
        if (FList != nullptr)
            *FList << QStringLiteral("%1 := %2;").arg(LineName(AItem, AIndex1, AIndex2)).arg(AWide);
        return false;
    }
    return false;
}

} // namespace velmora::ethercat::calibration
