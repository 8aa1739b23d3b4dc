// The module's coefficient set of the calibration subsystem, reached through the module's EtherCAT
// slave: read fresh for one operation, checked to be of the class a module writes, written back
// whole; the range-checked cells of its arrays; the analog-input channel list built from a count.
// Threads: the procedure thread; every transfer holds the slave's command lock.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

#include "core/runtime/Exception.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::ethercat::calibration {
class TTavrenCalib;
}

namespace velmora::families::ethercat {

// The set of the slave's coefficient class, read from the module (the caller owns it); nullptr
// without a slave, a class or when a transfer was not answered (logged).
std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> ReadTavrenCoefficientSet(TTavrenTestModule& AModule);
// The same for a write-back: ETavrenCalibError when there is none.
std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> ReadTavrenCoefficientSetForWrite(TTavrenTestModule& AModule);
// Writes the whole set back; ETavrenCalibError with the slave's reason when it is refused.
void WriteTavrenCoefficientSet(TTavrenTestModule& AModule, velmora::ethercat::calibration::TTavrenCalib& ASet);
// Reads the set, stores now as its calibration date and writes it back.
void StoreTavrenCoefficientCalibDate(TTavrenTestModule& AModule);
// Stores now as ASet's adjustment date and writes the whole set back (as WriteTavrenCoefficientSet).
void WriteTavrenAdjustedSet(TTavrenTestModule& AModule, velmora::ethercat::calibration::TTavrenCalib& ASet);

// The set as the class a module writes; ETavrenCalibError for another class (nothing written).
template <class TSet>
TSet& TavrenSetAs(velmora::ethercat::calibration::TTavrenCalib& ASet, const QString& ASerialNumber)
{
    auto* set = dynamic_cast<TSet*>(&ASet);
    if (set == nullptr)
        throw ETavrenCalibError(
            QStringLiteral("Calibration data of %1 are not of this module type: nothing written.").arg(ASerialNumber));
    return *set;
}

// A module's write-back: its set read whole, AModule's adjustment applied to it as TSet, dated
// today and written back whole.
template <class TSet, class TModule>
void AdjustTavrenCoefficientSet(TModule& AModule)
{
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> record = ReadTavrenCoefficientSetForWrite(AModule);
    TSet& set = TavrenSetAs<TSet>(*record, AModule.SerialNumber());
    AModule.ApplyAdjustment(set);
    WriteTavrenAdjustedSet(AModule, set);
}

[[noreturn]] void ThrowTavrenCellRange(const char* AName, std::int32_t AIndex, std::size_t ACount);

// A cell of a coefficient array; core::ERangeError outside it (the write-back stops before anything
// is written).
template <class T, std::size_t N>
T& TavrenCell(T (&AArray)[N], std::int32_t AIndex, const char* AName)
{
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= N)
        ThrowTavrenCellRange(AName, AIndex, N);
    return AArray[AIndex];
}

// An AI test's gain and offset into the cells [channel][AGroup][range] of AGains and AOffsets
// (gain first; core::ERangeError for an index outside them).
template <class TCells, class TTest>
void StoreTavrenGroupedGainAndOffset(TCells& AGains, TCells& AOffsets, std::int32_t AGroup, const TTest& ATest)
{
    const std::int32_t ch = ATest.ModuleChIndex();
    TavrenCell(TavrenCell(TavrenCell(AGains, ch, "VoltageGain"), AGroup, "VoltageGain group"), ATest.RangeIndex(),
               "VoltageGain range") = static_cast<float>(ATest.MeasGroup().CalculateGain(false));
    TavrenCell(TavrenCell(TavrenCell(AOffsets, ch, "VoltageOffset"), AGroup, "VoltageOffset group"), ATest.RangeIndex(),
               "VoltageOffset range") = static_cast<float>(ATest.MeasGroup().CalculateOffset());
}

// Adds ACount analog-input channels, each of ADaqChannels DAQ
// channels (DAQ index i x ADaqChannels), at the unit's analog-input offset, test-board channel i
// modulo the board's channel count.
void BuildTavrenAIChannels(TTavrenTestModule& AModule, std::int32_t ACount, std::int32_t ADaqChannels);

// The test as kind TTest when it is finished (passed or not), else nullptr.
template <class TTest>
const TTest* FinishedTavrenTest(const std::unique_ptr<procedure::TSingleTest>& ATest)
{
    const auto* test = dynamic_cast<const TTest*>(ATest.get());
    return test != nullptr && test->TestStatus() == procedure::tsDone ? test : nullptr;
}

// Clears AList and adds the rates in order.
template <std::size_t N>
void FillTavrenRates(procedure::TSampleRateList& AList, const std::int32_t (&ARates)[N])
{
    AList.Clear();
    for (const std::int32_t rate : ARates)
        AList.Add(rate);
}

// Shows "Number of channels is <n>." as an error dialog.
void ShowTavrenChannelCountError(std::int32_t ACount);

// The largest sample rate of a list (its last entry), 0 for an empty list.
std::int32_t LastTavrenRate(const procedure::TSampleRateList& AList);

// round(2000 / rate x 100) ms, 0 for a rate of 0 or less.
std::int32_t TavrenRateWaitTime(std::int32_t ASampleRate);

} // namespace velmora::families::ethercat

namespace velmora::families::ethercat {
// A warning line of the module in the procedure log.
void LogTavrenModuleWarning(const TTavrenTestModule& AModule, const QString& AMethod, const QString& AText);
} // namespace velmora::families::ethercat
