// The helpers over the master library: SDO upload and download with failure logging, the typed
// accessors of the maker's settings objects, identity strings, object-dictionary and PDO-mapping
// services; the state transitions of a chain and small diagnostics on raw ESC registers; the
// distributed-clock set-up and the time synchronisation of a sync-junction device.
// Threads: no lock of their own; each call blocks the calling thread for up to its time-outs.
// Positions and objects outside their ranges throw core::ERangeError.
#pragma once

#include "ethercat/soem.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::ethercat {

// Half a second for a single transfer; a caller that chains several accessors must reckon with the
// sum, so four unanswered reads can hold the thread for about 2 s.
constexpr int SdoTimeout = 500000;       // µs, every accessor
constexpr int SdoInfoTimeout = 700000;   // µs, PDO and sync-manager information
constexpr int EscTimeout = 200000;       // µs, register datagrams

// The slave count of a context (read as one 64-bit integer); SetSlaveCount writes it the same way.
std::int64_t SlaveCount(const TECX_Context* AContext);
// With a count of 5, the 0-based AIndex used below runs from 0 to 4. SOEM itself numbers slaves
// from 1 and keeps entry 0 for the master, so index 4 is SOEM slave 5.
void SetSlaveCount(TECX_Context* AContext, std::int64_t ACount);

// ---- SDO access --------------------------------------------------------------------------------
int SDORead(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t AIndex, std::uint8_t ASubIndex,
            bool ACompleteAccess, int& ASize, void* ABuffer, int ATimeout, bool ALogFailure);
// AIndex here is the object index, not the slave index it means in the typed accessors. With
// complete access from sub-index 0, the entry count is padded to 16 bits, so three 16-bit entries
// need 2 + 3 * 2 = 8 bytes.
int SDOWrite(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t AIndex, std::uint8_t ASubIndex,
             bool ACompleteAccess, int ASize, const void* ABuffer, int ATimeout, bool ALogFailure);
// ASize goes in by value, so unlike SDORead this call cannot hand a different length back to the
// caller.
int SDOReadFixed(TECX_Context* AContext, std::uint16_t APosition, std::uint16_t AIndex, std::uint8_t ASubIndex,
                 bool ACompleteAccess, int ASize, void* ABuffer, int ATimeout);

// Typed accessors: AIndex is the 0-based slave index, AChannel the channel (object 0x8040 + n).
int WriteSDORawValues(TECX_Context* AContext, int AIndex, bool ARaw);
// There is no output parameter, so the bool is all the caller gets, unlike the readers that return
// an int beside the value.
bool ReadSDORawValues(TECX_Context* AContext, int AIndex);
int WriteSDODeviceWord(TECX_Context* AContext, int AIndex, std::uint8_t ASubIndex, std::uint16_t AValue);
int ReadSDODeviceWord(TECX_Context* AContext, int AIndex, std::uint8_t ASubIndex, std::uint16_t& AValue);
int WriteSDOSJAdjustDate(TECX_Context* AContext, int AIndex, double ADate);
int ReadSDOSJAdjustDate(TECX_Context* AContext, int AIndex, double& ADate);
int WriteSDOSJCalibDate(TECX_Context* AContext, int AIndex, double ADate);
int ReadSDOSJCalibDate(TECX_Context* AContext, int AIndex, double& ADate);
// The device id is an input for reading as well as writing, so it must be known before the serial
// number is requested.
int WriteSDOSerialNumber(TECX_Context* AContext, int AIndex, int ADeviceId, std::uint64_t ASerial);
int ReadSDOSerialNumber(TECX_Context* AContext, int AIndex, int ADeviceId, std::uint64_t& ASerial);
int WriteSDOTCType(TECX_Context* AContext, int AIndex, int AChannel, std::int32_t AType);
int ReadSDOTCType(TECX_Context* AContext, int AIndex, int AChannel, std::int32_t& AType);
int WriteSDOVoltageGain(TECX_Context* AContext, int AIndex, int AChannel, std::uint16_t AGain);
int ReadSDOVoltageGain(TECX_Context* AContext, int AIndex, int AChannel, std::uint16_t& AGain);
int WriteSDOTHVoltageGain32(TECX_Context* AContext, int AIndex, int AChannel, float AGain);
int ReadSDOTHVoltageGain32(TECX_Context* AContext, int AIndex, int AChannel, float& AGain);
int WriteSDOTHVoltageGain2(TECX_Context* AContext, int AIndex, int AChannel, float AGain);
int ReadSDOTHVoltageGain2(TECX_Context* AContext, int AIndex, int AChannel, float& AGain);
int WriteSDOTHPt1000Gain(TECX_Context* AContext, int AIndex, int AChannel, float AGain);
int ReadSDOTHPt1000Gain(TECX_Context* AContext, int AIndex, int AChannel, float& AGain);
// Both gains are float and the slow one comes first; swapped arguments compile without a warning.
int WriteSDOLVGains(TECX_Context* AContext, int AIndex, int AChannel, float ASlowGain, float AFastGain);
int ReadSDOLVGains(TECX_Context* AContext, int AIndex, int AChannel, float& ASlowGain, float& AFastGain);
int WriteSDOLVOffset(TECX_Context* AContext, int AIndex, int AChannel, double AOffset, double ARange);
// ARange is an input even when reading. Use the same range as for the write, and keep the order:
// offset and range are both double.
int ReadSDOLVOffset(TECX_Context* AContext, int AIndex, int AChannel, double& AOffset, double ARange);
bool ReadSDOModuleDetected(TECX_Context* AContext, int AIndex, int AModule, bool ALogFailure);

// Identity strings.
int ReadSDOHardwareID(TECX_Context* AContext, int APosition, QString& AText);
bool ReadSDOHWVersionExt(TECX_Context* AContext, int APosition, std::uint16_t& AFirst, std::uint16_t& ASecond);
int WriteSDOHardwareID(TECX_Context* AContext, int AIndex, const QString& AText);
bool WriteSDOHWVersionExt(TECX_Context* AContext, int APosition, std::uint16_t AFirst, std::uint16_t ASecond);
int ReadSDOFirmwareID(TECX_Context* AContext, int AIndex, QString& AText);

// Object dictionary and process-data mapping (0-based index; caller-owned lists).
QString GetSDOEntryName(TECX_Context* AContext, int AIndex, std::uint16_t AObject, std::uint8_t ASubIndex);
// Both lists are passed as non-const references and serve as working storage, so do not share them
// between threads during a call.
std::vector<TPDOInfo> GetPDOsInfo(TECX_Context* AContext, int AIndex, std::uint16_t AMappingObject,
                                  TEC_ODlist& AODList, TEC_OElist& AOEList);
std::vector<TPDOInfo> GetPDOsInfoCA(TECX_Context* AContext, int AIndex, std::uint16_t AMappingObject,
                                    TEC_ODlist& AODList, TEC_OElist& AOEList);
std::vector<std::uint16_t> ReadPDOAssignment(TECX_Context* AContext, int AIndex, std::uint16_t AObject);
std::vector<std::uint16_t> ReadPDOAssignmentCA(TECX_Context* AContext, int AIndex, std::uint16_t AObject);
// A PDO assignment is applied on the way from PreOp to SafeOp, so change it before
// ChangeStateToSafeOp.
int WritePDOAssignment(TECX_Context* AContext, int AIndex, std::uint16_t AObject,
                       const std::vector<std::uint16_t>& AEntries);
int WritePDOAssignmentCA(TECX_Context* AContext, int AIndex, std::uint16_t AObject,
                         const std::vector<std::uint16_t>& AEntries);
// CoE packs a mapping entry into 32 bits: object index, sub-index, then length in bits. Object
// 0x6000, sub-index 1, 16 bits long becomes 0x60000110.
int WritePDOMappingCA(TECX_Context* AContext, int AIndex, std::uint16_t AObject, const std::vector<TPDOInfo>& AEntries);
TArraySMInfo ReadSMTypes(TECX_Context* AContext, int AIndex);

// ---- states and diagnostics ------------------------------------------------------------------------
std::uint16_t GetCommonState(TECX_Context* AContext);
// Returns nothing, so a request is no proof that the state was reached. EtherCAT codes are 1 Init,
// 2 PreOp, 4 SafeOp and 8 Op, with 0x10 added on error: 0x14 is SafeOp with an error.
void RequestState(TECX_Context* AContext, int APosition, std::uint16_t AState);
bool TryChangeState(TECX_Context* AContext, int APosition, std::uint16_t AState);
bool WaitForState(TECX_Context* AContext, std::uint16_t AState, const TConnectionStatus& AStatus);
bool ChangeStateToInit(TECX_Context* AContext);
// Mailbox traffic is unavailable in Init, so the SDO functions above need this transition first.
bool ChangeStateToPreOp(TECX_Context* AContext, const std::vector<int>& ASampleRates, int AOffset,
                        TAdditionalSlaveInfo& AInfo, const TConnectionStatus& AStatus);
// AMaps, AResetTimeFilters, AMaxStartTime and AInfo can all be changed by the call; AUsedGroups
// has one flag for each group index, 0 to 31.
bool ChangeStateToSafeOp(TECX_Context* AContext, TIOMaps& AMaps, const std::vector<int>& ASampleRates,
                         std::int64_t ASyncDelay, const std::array<bool, 32>& AUsedGroups, bool& AResetTimeFilters,
                         std::int64_t& AMaxStartTime, TAdditionalSlaveInfo& AInfo, bool AInSetup,
                         const TConnectionStatus& AStatus);
// Takes no maps, rates or clock data, so these must already be settled by the SafeOp step.
bool ChangeStateToOp(TECX_Context* AContext, const TConnectionStatus& AStatus);
// Each slave that handles a broadcast read adds 1 to the working counter, so five answering slaves
// give 5, whatever count the context holds.
int BRDSlaveCount(TECX_Context* AContext);
// Auto-increment addressing needs no configured station address: the third slave is sent 0xFFFE,
// and each slave passed adds 1 until the addressed one sees 0.
int APRDQuickSerialNumber(TECX_Context* AContext, int APosition, std::array<std::uint8_t, 8>& ASerial);
int APRDReadyCode(TECX_Context* AContext, int APosition, std::uint32_t& ACode);
void ClearProcessDataSyncManagers(TECX_Context* AContext, int APosition);
bool SetSlaveHasDC(TECX_Context* AContext, int APosition, bool AFlag);
void EepromToMasterAP(TECX_Context* AContext, int APosition);
bool EepromWaitNotBusyAP(TECX_Context* AContext, int APosition, std::uint16_t& AStatus, int ATimeout);
// Needs the EEPROM interface assigned to the master and not busy. The address counts 16-bit words,
// so word 8 is byte 16.
int EepromStartReadAP(TECX_Context* AContext, int APosition, std::uint16_t AWordAddress);
// Fetches the data of a read started beforehand. One result holds 32 bits, or two words, so
// consecutive reads advance the address by 2.
std::uint32_t EepromReadDataAP(TECX_Context* AContext, int APosition, int ATimeout);
void PopLibraryError(TECX_Context* AContext);
void LogPropagationDelays(TECX_Context* AContext);

// ---- distributed clocks ---------------------------------------------------------------------------
int FilterDCRate(int ARate);
std::vector<TDCCyclTime> GetDCCycleTimes(TECX_Context* AContext, const std::vector<int>& ASampleRates,
                                         const TAdditionalSlaveInfo& AInfo);
// ACycleTimes comes from GetDCCycleTimes; pass the same sample rates and AInfo to both so that
// they describe the same chain.
void SetDCSync01(TECX_Context* AContext, const std::vector<TDCCyclTime>& ACycleTimes, bool AActivate,
                 std::int64_t AOffset, std::int64_t& AMaxStartTime, TAdditionalSlaveInfo& AInfo, bool AInSetup,
                 const std::vector<int>& ASampleRates);
void WaitForExternalStart(TECX_Context* AContext, TAdditionalSlaveInfo& AInfo);
void SyncInternalClockToExternal(TECX_Context* AContext, TAdditionalSlaveInfo& AInfo);
void AlignSystemTimeOffsets(TECX_Context* AContext, TAdditionalSlaveInfo& AInfo);
// The ESC's time control loop keeps filtered history, so a reset belongs after the system time
// offsets change, not before.
void ResetTimeRegulationFilters(TECX_Context* AContext, TAdditionalSlaveInfo& AInfo);

} // namespace velmora::ethercat
