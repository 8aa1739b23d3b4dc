// The module accessors of the master core, the analog-input and excitation families and the
// special modules: one data row per accessor (object and sub-index rule, width, command code and
// reply bytes, default, range rule) read by a few generic getters and setters, and the accessors
// that need more than one transfer or a conversion.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"

#include <QLoggingCategory>

#include <cmath>
#include <cstring>

namespace velmora::ethercat {

namespace {

Q_LOGGING_CATEGORY(lcEthercatAccessors, "velmora.ethercat.accessors", QtWarningMsg)

constexpr int EcaCommandTimeout = 2000; // ms

// How an accessor reaches the module: SDO in every state, command in every state, SDO in PreOp
// and command otherwise, SDO in PreOp and the default otherwise, 0 in PreOp and command otherwise.
enum class EcaPath : std::uint8_t { Sdo, Cmd, Dual, PreOpOnly, StatusCmd };
// What a range index outside 0..RangeMax does: nothing to check, an exception, the default
// without a transfer, or only the computed sub-index checked against 255.
enum class EcaRule : std::uint8_t { Fixed, Raise, Skip, Unchecked };

struct TEcaRow {
    const char* Name;
    EcaPath Path;
    std::uint16_t Object;   // base object; + ChNum when PerChannel
    bool PerChannel;
    int Sub;                // + SubStep × range index + ChSubStep × ChNum
    int SubStep;
    int RangeMax;
    EcaRule Rule;
    int Width;              // SDO bytes
    std::uint8_t Code;      // device command
    std::uint8_t CmdSub;
    int ReplyAt;            // first reply byte of the value
    int ReplyWidth;
    int DataBytes;          // command data bytes (read commands: zeros)
    int ChSubStep;
    double Default;
};

constexpr TEcaRow EcaRowGetAO1VoltageGain{"GetAO1VoltageGain", EcaPath::Sdo, 0x8040, false, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetAO1VoltageOffset{"GetAO1VoltageOffset", EcaPath::Sdo, 0x8040, false, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSensorWaveLengthHigh{"GetSensorWaveLengthHigh", EcaPath::Sdo, 0x8040, true, 9, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSensorWaveLengthLow{"GetSensorWaveLengthLow", EcaPath::Sdo, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDecimationFilterTypeCmd{"GetDecimationFilterTypeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 146, 0, 4, 4, 8, 0, 0.0};
constexpr TEcaRow EcaRowGetSelfTestSwitchCmd{"GetSelfTestSwitchCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 94, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGMeasureType{"GetSTGMeasureType", EcaPath::Sdo, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGBridgeMode{"GetSTGBridgeMode", EcaPath::Sdo, 0x8040, true, 2, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGRange{"GetSTGRange", EcaPath::Dual, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 2, 189, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGFilter{"GetSTGFilter", EcaPath::Sdo, 0x8040, true, 4, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGInputSEDif{"GetSTGInputSEDif", EcaPath::Dual, 0x8040, true, 5, 0, -1, EcaRule::Fixed, 2, 202, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetInputSEDifCmd{"GetInputSEDifCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 202, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGUExc{"GetSTGUExc", EcaPath::Sdo, 0x8040, true, 6, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGExcUnit{"GetSTGExcUnit", EcaPath::Sdo, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGBridgeShunt{"GetSTGBridgeShunt", EcaPath::Dual, 0x8040, true, 9, 0, -1, EcaRule::Fixed, 2, 182, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGBridgeShort{"GetSTGBridgeShort", EcaPath::Dual, 0x8040, true, 10, 0, -1, EcaRule::Fixed, 2, 184, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGUserUnit{"GetSTGUserUnit", EcaPath::Sdo, 0x8040, true, 11, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGOffset{"GetSTGOffset", EcaPath::Sdo, 0x8040, true, 12, 2, 3, EcaRule::Raise, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGGain{"GetSTGGain", EcaPath::Sdo, 0x8040, true, 13, 2, 3, EcaRule::Raise, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetSTGEcxOffset{"GetSTGEcxOffset", EcaPath::Sdo, 0x8040, true, 20, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGExcGain{"GetSTGExcGain", EcaPath::Sdo, 0x8040, true, 21, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGUserOffset{"GetSTGUserOffset", EcaPath::Sdo, 0x8040, true, 22, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGUserGain{"GetSTGUserGain", EcaPath::Sdo, 0x8040, true, 23, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGDaqOffset{"GetSTGDaqOffset", EcaPath::Dual, 0x8040, true, 24, 0, -1, EcaRule::Fixed, 4, 251, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGDaqGain{"GetSTGDaqGain", EcaPath::Dual, 0x8040, true, 25, 0, -1, EcaRule::Fixed, 4, 250, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGCalcOffset{"GetSTGCalcOffset", EcaPath::Sdo, 0x8040, true, 26, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGCalcGain{"GetSTGCalcGain", EcaPath::Sdo, 0x8040, true, 27, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGCalcExcitation{"GetSTGCalcExcitation", EcaPath::Dual, 0x8040, true, 28, 0, -1, EcaRule::Fixed, 4, 186, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGBridgeUnbalance{"GetSTGBridgeUnbalance", EcaPath::Sdo, 0x8040, true, 29, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGIntShunts{"GetSTGIntShunts", EcaPath::Sdo, 0x8040, true, 30, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGBridgeLeg{"GetSTGBridgeLeg", EcaPath::Sdo, 0x8040, true, 31, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGRangeVersion{"GetSTGRangeVersion", EcaPath::Sdo, 0x8050, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGGainDiff{"GetSTGGainDiff", EcaPath::Sdo, 0x8050, true, 2, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGExcVersion{"GetSTGExcVersion", EcaPath::Sdo, 0x8070, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGExcVMax{"GetSTGExcVMax", EcaPath::Sdo, 0x8070, true, 2, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGExcIMax{"GetSTGExcIMax", EcaPath::Sdo, 0x8070, true, 3, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGExcVMaxBipolar{"GetSTGExcVMaxBipolar", EcaPath::Sdo, 0x8070, true, 4, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTGStatus{"GetSTGStatus", EcaPath::StatusCmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 240, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetTEDSStatus{"GetTEDSStatus", EcaPath::StatusCmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 209, 1, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1Coupling{"GetSTG_1Coupling", EcaPath::Dual, 0x8040, true, 32, 0, -1, EcaRule::Fixed, 2, 196, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTG_1Coupling{"SetSTG_1Coupling", EcaPath::Dual, 0x8040, true, 32, 0, -1, EcaRule::Fixed, 2, 195, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1UExc{"GetSTG_1UExc", EcaPath::Dual, 0x8040, true, 6, 0, -1, EcaRule::Fixed, 4, 186, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1IExc{"GetSTG_1IExc", EcaPath::Dual, 0x8040, true, 7, 0, -1, EcaRule::Fixed, 2, 186, 0, 8, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1ExcUnit{"GetSTG_1ExcUnit", EcaPath::Dual, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 2, 186, 0, 10, 1, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1ExcType{"GetSTG_1ExcType", EcaPath::Dual, 0x8040, true, 33, 0, -1, EcaRule::Fixed, 2, 186, 0, 11, 1, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1ExcCurrentOffset{"GetSTG_1ExcCurrentOffset", EcaPath::Sdo, 0x8040, true, 35, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetSTG_1ExcCurrentGain{"GetSTG_1ExcCurrentGain", EcaPath::Sdo, 0x8040, true, 36, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowSetSTG_1ExcCurrentOffset{"SetSTG_1ExcCurrentOffset", EcaPath::Sdo, 0x8040, true, 35, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTG_1ExcCurrentGain{"SetSTG_1ExcCurrentGain", EcaPath::Sdo, 0x8040, true, 36, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1ExcVoltUniOffset{"GetSTG_1ExcVoltUniOffset", EcaPath::Sdo, 0x8040, true, 37, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1ExcVoltUniGain{"GetSTG_1ExcVoltUniGain", EcaPath::Sdo, 0x8040, true, 38, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetSTG_1ExcVoltBiOffset{"GetSTG_1ExcVoltBiOffset", EcaPath::Sdo, 0x8040, true, 39, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1ExcVoltBiGain{"GetSTG_1ExcVoltBiGain", EcaPath::Sdo, 0x8040, true, 40, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowSetSTG_1ExcVoltUniOffset{"SetSTG_1ExcVoltUniOffset", EcaPath::Sdo, 0x8040, true, 37, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTG_1ExcVoltUniGain{"SetSTG_1ExcVoltUniGain", EcaPath::Sdo, 0x8040, true, 38, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTG_1ExcVoltBiOffset{"SetSTG_1ExcVoltBiOffset", EcaPath::Sdo, 0x8040, true, 39, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTG_1ExcVoltBiGain{"SetSTG_1ExcVoltBiGain", EcaPath::Sdo, 0x8040, true, 40, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1CurrentOffset{"GetSTG_1CurrentOffset", EcaPath::Sdo, 0x8040, true, 41, 2, 1, EcaRule::Raise, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1CurrentGain{"GetSTG_1CurrentGain", EcaPath::Sdo, 0x8040, true, 42, 2, 1, EcaRule::Raise, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowSetSTG_1CurrentOffset{"SetSTG_1CurrentOffset", EcaPath::Sdo, 0x8040, true, 41, 2, 1, EcaRule::Raise, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTG_1CurrentGain{"SetSTG_1CurrentGain", EcaPath::Sdo, 0x8040, true, 42, 2, 1, EcaRule::Raise, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1CurrentRange{"GetSTG_1CurrentRange", EcaPath::Dual, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 2, 204, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTG_1CurrentRange{"SetSTG_1CurrentRange", EcaPath::Dual, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 2, 205, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCurrentRangeCmd{"GetCurrentRangeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 204, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetCurrentRangeCmd{"SetCurrentRangeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 205, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSTG_1CurrentShuntInternal{"GetSTG_1CurrentShuntInternal", EcaPath::Sdo, 0x8080, true, 2, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCurrentShuntExternalCmd{"GetCurrentShuntExternalCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 91, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetCurrentShuntExternalCmd{"SetCurrentShuntExternalCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 92, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmir8xSTGSExcitationIndex{"GetPelmir8xSTGSExcitationIndex", EcaPath::Dual, 0x8040, true, 6, 0, -1, EcaRule::Fixed, 4, 186, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmir8xSTGSSenseCurrentOffset{"GetPelmir8xSTGSSenseCurrentOffset", EcaPath::Sdo, 0x8040, true, 35, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmir8xSTGSSenseCurrentGain{"GetPelmir8xSTGSSenseCurrentGain", EcaPath::Sdo, 0x8040, true, 36, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetLVRange{"GetLVRange", EcaPath::Dual, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 189, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetLVDaqOffset{"GetLVDaqOffset", EcaPath::Dual, 0x8040, true, 7, 0, -1, EcaRule::Fixed, 4, 251, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetLVDaqGain{"GetLVDaqGain", EcaPath::Dual, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 4, 250, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirLVeOffset{"GetPelmirLVeOffset", EcaPath::Sdo, 0x8040, true, 11, 2, -1, EcaRule::Unchecked, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirLVeGain{"GetPelmirLVeGain", EcaPath::Sdo, 0x8040, true, 12, 2, -1, EcaRule::Unchecked, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirLVeExcVoltUniOffset{"GetPelmirLVeExcVoltUniOffset", EcaPath::Sdo, 0x8040, true, 15, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirLVeExcVoltUniGain{"GetPelmirLVeExcVoltUniGain", EcaPath::Sdo, 0x8040, true, 16, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirLVeIExcSenseOffset{"GetPelmirLVeIExcSenseOffset", EcaPath::Sdo, 0x8040, true, 17, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirLVeIExcSenseGain{"GetPelmirLVeIExcSenseGain", EcaPath::Sdo, 0x8040, true, 18, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirLVeVExcSenseOffset{"GetPelmirLVeVExcSenseOffset", EcaPath::Sdo, 0x8040, true, 19, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirLVeVExcSenseGain{"GetPelmirLVeVExcSenseGain", EcaPath::Sdo, 0x8040, true, 20, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetLVeExcitationCmd{"GetLVeExcitationCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 186, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetLVeExcitationSenseCmd{"GetLVeExcitationSenseCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 184, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetACC1MeasureType{"GetACC1MeasureType", EcaPath::Sdo, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetACCMeasureType{"SetACCMeasureType", EcaPath::Dual, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 177, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetACC1Range{"GetACC1Range", EcaPath::Dual, 0x8040, true, 2, 0, -1, EcaRule::Fixed, 2, 189, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetACCRange{"SetACCRange", EcaPath::Dual, 0x8040, true, 2, 0, -1, EcaRule::Fixed, 2, 188, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetACC1Coupling{"GetACC1Coupling", EcaPath::Dual, 0x8040, true, 4, 0, -1, EcaRule::Fixed, 2, 196, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetACCCoupling{"SetACCCoupling", EcaPath::Dual, 0x8040, true, 4, 0, -1, EcaRule::Fixed, 2, 195, 0, 4, 2, 2, 0, 0.0};
constexpr TEcaRow EcaRowGetACC1IEPEExc{"GetACC1IEPEExc", EcaPath::Dual, 0x8040, true, 5, 0, -1, EcaRule::Fixed, 2, 194, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetACC1IEPEExc{"SetACC1IEPEExc", EcaPath::Dual, 0x8040, true, 5, 0, -1, EcaRule::Fixed, 2, 193, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetACC1Offset{"GetACC1Offset", EcaPath::Sdo, 0x8040, true, 7, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetACC1Gain{"GetACC1Gain", EcaPath::Sdo, 0x8040, true, 8, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowSetACC1Offset{"SetACC1Offset", EcaPath::Sdo, 0x8040, true, 7, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetACC1Gain{"SetACC1Gain", EcaPath::Sdo, 0x8040, true, 8, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetACCDaqOffset{"GetACCDaqOffset", EcaPath::Dual, 0x8040, true, 17, 0, -1, EcaRule::Fixed, 4, 251, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetACC1ExcIMax{"GetACC1ExcIMax", EcaPath::Sdo, 0x8070, true, 3, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetACC1Status{"GetACC1Status", EcaPath::StatusCmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 240, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmir8xACCOffset{"GetPelmir8xACCOffset", EcaPath::Sdo, 0x8040, true, 6, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetPelmir8xACCGain{"GetPelmir8xACCGain", EcaPath::Sdo, 0x8040, true, 7, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetPelmirACCCouplingCmd{"GetPelmirACCCouplingCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 237, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirACCCouplingCmd{"SetPelmirACCCouplingCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 200, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCouplingCmd{"GetCouplingCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 196, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetCouplingCmd{"SetCouplingCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 195, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetIEPEExcitationCmd{"GetIEPEExcitationCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 194, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetHV1Offset{"GetHV1Offset", EcaPath::Sdo, 0x8040, false, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetHV1Gain{"GetHV1Gain", EcaPath::Sdo, 0x8040, false, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetPelmir4xHVOffset{"GetPelmir4xHVOffset", EcaPath::Sdo, 0x8040, true, 11, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetPelmir4xHVGain{"GetPelmir4xHVGain", EcaPath::Sdo, 0x8040, true, 12, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetHighVoltageFrontRelayCmd{"GetHighVoltageFrontRelayCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 125, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetRTDPTType{"GetRTDPTType", EcaPath::Sdo, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetRTDResistanceGain{"GetRTDResistanceGain", EcaPath::Sdo, 0x8040, true, 2, 1, 1, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetRTDVoltageGain{"GetRTDVoltageGain", EcaPath::Sdo, 0x8040, true, 4, 2, 1, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowGetRTDVoltageRange{"GetRTDVoltageRange", EcaPath::Sdo, 0x8040, true, 5, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetRTDResistanceRange{"GetRTDResistanceRange", EcaPath::Sdo, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetRTDMeasureType{"GetRTDMeasureType", EcaPath::Sdo, 0x8040, true, 9, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetRTDConnectionType{"GetRTDConnectionType", EcaPath::Sdo, 0x8040, true, 16, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetRTDpExcitationType{"GetRTDpExcitationType", EcaPath::Sdo, 0x8040, true, 18, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetRtdThModeInputTypeCmd{"GetRtdThModeInputTypeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 142, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetTavrenTH_HSDaqOffset{"GetTavrenTH_HSDaqOffset", EcaPath::Sdo, 0x8040, true, 7, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetTavrenTH_HSDaqGain{"GetTavrenTH_HSDaqGain", EcaPath::Sdo, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetNTCBetaCmd{"GetNTCBetaCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 170, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetNTCBetaCmd{"SetNTCBetaCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 171, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetNTCR0Cmd{"GetNTCR0Cmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 170, 1, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetNTCR0Cmd{"SetNTCR0Cmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 171, 1, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetNTCT0Cmd{"GetNTCT0Cmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 170, 2, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetNTCT0Cmd{"SetNTCT0Cmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 171, 2, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetNTCSHH_ACmd{"GetNTCSHH_ACmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 170, 3, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetNTCSHH_ACmd{"SetNTCSHH_ACmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 171, 3, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetNTCSHH_BCmd{"GetNTCSHH_BCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 170, 4, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetNTCSHH_BCmd{"SetNTCSHH_BCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 171, 4, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetNTCSHH_CCmd{"GetNTCSHH_CCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 170, 5, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetNTCSHH_CCmd{"SetNTCSHH_CCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 171, 5, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetNTCTMinCmd{"GetNTCTMinCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 170, 6, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetNTCTMinCmd{"SetNTCTMinCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 171, 6, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetNTCTMaxCmd{"GetNTCTMaxCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 170, 7, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetNTCTMaxCmd{"SetNTCTMaxCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 171, 7, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDaqOffsetCmd{"GetDaqOffsetCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 251, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDaqGainCmd{"GetDaqGainCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 250, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetRangeCmd{"GetRangeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 189, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetExcitationSenseCmd{"GetExcitationSenseCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 86, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetExcitationTypeCmd{"GetExcitationTypeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 107, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetMEMSRange{"GetMEMSRange", EcaPath::Dual, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 189, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetMEMSRange{"SetMEMSRange", EcaPath::Dual, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 188, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetMEMSDaqOffset{"GetMEMSDaqOffset", EcaPath::Dual, 0x8040, true, 2, 0, -1, EcaRule::Fixed, 4, 251, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetMEMSDaqGain{"GetMEMSDaqGain", EcaPath::Dual, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 4, 250, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetMEMSOffset{"GetMEMSOffset", EcaPath::Sdo, 0x8040, true, 6, 2, 2, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetMEMSGain{"GetMEMSGain", EcaPath::Sdo, 0x8040, true, 7, 2, 2, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowSetMEMSOffset{"SetMEMSOffset", EcaPath::Sdo, 0x8040, true, 6, 2, 2, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetMEMSGain{"SetMEMSGain", EcaPath::Sdo, 0x8040, true, 7, 2, 2, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetMEMSAngle{"GetMEMSAngle", EcaPath::Sdo, 0x8040, true, 12, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetMEMSAngle{"SetMEMSAngle", EcaPath::Sdo, 0x8040, true, 12, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KSensorType{"GetQUAVEL_10KSensorType", EcaPath::Dual, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 4, 17, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KAdcOffset{"GetQUAVEL_10KAdcOffset", EcaPath::PreOpOnly, 0x8040, true, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KAdcGain{"GetQUAVEL_10KAdcGain", EcaPath::PreOpOnly, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 1.0};
constexpr TEcaRow EcaRowSetQUAVEL_10KAdcOffset{"SetQUAVEL_10KAdcOffset", EcaPath::Sdo, 0x8040, true, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetQUAVEL_10KAdcGain{"SetQUAVEL_10KAdcGain", EcaPath::Sdo, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KDaqOffset{"GetQUAVEL_10KDaqOffset", EcaPath::Dual, 0x8040, true, 4, 0, -1, EcaRule::Fixed, 4, 177, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KDaqGain{"GetQUAVEL_10KDaqGain", EcaPath::Dual, 0x8040, true, 5, 0, -1, EcaRule::Fixed, 4, 161, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KSensorSerialNumber{"GetQUAVEL_10KSensorSerialNumber", EcaPath::Dual, 0x8040, true, 7, 0, -1, EcaRule::Fixed, 8, 81, 0, 4, 8, 8, 0, 0.0};
constexpr TEcaRow EcaRowSetQUAVEL_10KSensorSerialNumber{"SetQUAVEL_10KSensorSerialNumber", EcaPath::Sdo, 0x8040, true, 7, 0, -1, EcaRule::Fixed, 8, 0, 0, 4, 8, 8, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KSensorRange{"GetQUAVEL_10KSensorRange", EcaPath::Dual, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 4, 65, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KSensorCalOffset{"GetQUAVEL_10KSensorCalOffset", EcaPath::Dual, 0x8040, true, 9, 0, -1, EcaRule::Fixed, 4, 33, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetQUAVEL_10KSensorCalOffset{"SetQUAVEL_10KSensorCalOffset", EcaPath::Sdo, 0x8040, true, 9, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KSensorCalSensitivity{"GetQUAVEL_10KSensorCalSensitivity", EcaPath::Dual, 0x8040, true, 10, 0, -1, EcaRule::Fixed, 4, 49, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetQUAVEL_10KSensorCalSensitivity{"SetQUAVEL_10KSensorCalSensitivity", EcaPath::Sdo, 0x8040, true, 10, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KSensorCalibDate{"GetQUAVEL_10KSensorCalibDate", EcaPath::Dual, 0x8040, true, 11, 0, -1, EcaRule::Fixed, 8, 97, 0, 4, 8, 8, 0, 0.0};
constexpr TEcaRow EcaRowSetQUAVEL_10KSensorCalibDate{"SetQUAVEL_10KSensorCalibDate", EcaPath::Sdo, 0x8040, true, 11, 0, -1, EcaRule::Fixed, 8, 0, 0, 4, 8, 8, 0, 0.0};
constexpr TEcaRow EcaRowGetQUAVEL_10KSensorAdjustDate{"GetQUAVEL_10KSensorAdjustDate", EcaPath::Dual, 0x8040, true, 12, 0, -1, EcaRule::Fixed, 8, 113, 0, 4, 8, 8, 0, 0.0};
constexpr TEcaRow EcaRowSetQUAVEL_10KSensorAdjustDate{"SetQUAVEL_10KSensorAdjustDate", EcaPath::Sdo, 0x8040, true, 12, 0, -1, EcaRule::Fixed, 8, 0, 0, 4, 8, 8, 0, 0.0};
constexpr TEcaRow EcaRowGetSJMode{"GetSJMode", EcaPath::Sdo, 0x8020, false, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSJIrigYear{"GetSJIrigYear", EcaPath::Sdo, 0x8020, false, 5, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetSJCameraTrigRate{"GetSJCameraTrigRate", EcaPath::Sdo, 0x8020, false, 6, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetCNTSettings{"SetCNTSettings", EcaPath::Sdo, 0x8060, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetAdvanceCNTSettings{"SetAdvanceCNTSettings", EcaPath::Sdo, 0x8020, false, 8, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDOPWM{"GetDOPWM", EcaPath::Sdo, 0x8020, false, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDOInvertedMode{"GetDOInvertedMode", EcaPath::Sdo, 0x8020, false, 2, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDOInvertedModePelmir{"GetDOInvertedModePelmir", EcaPath::Sdo, 0x8020, false, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDOInvertedDefaultValue{"GetDOInvertedDefaultValue", EcaPath::Sdo, 0x8020, false, 3, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDOPWMPeriod{"GetDOPWMPeriod", EcaPath::Sdo, 0x8020, false, 9, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 1, 0.0};
constexpr TEcaRow EcaRowGetDOWatchDogEnable{"GetDOWatchDogEnable", EcaPath::Sdo, 0x8020, false, 14, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetDOPWMDutyCylce{"GetDOPWMDutyCylce", EcaPath::Sdo, 0x7011, false, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 2, 0.0};
constexpr TEcaRow EcaRowGetAOWatchdogEnableCmd{"GetAOWatchdogEnableCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 115, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetAOWatchdogEnableCmd{"SetAOWatchdogEnableCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 114, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetAOWatchdogOpModeCmd{"GetAOWatchdogOpModeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 117, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetAOWatchdogOpModeCmd{"SetAOWatchdogOpModeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 116, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetAOWatchdogTimeoutCmd{"GetAOWatchdogTimeoutCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 119, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetAOWatchdogTimeoutCmd{"SetAOWatchdogTimeoutCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 118, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetAOFailSafeModeCmd{"GetAOFailSafeModeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 121, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetAO1VoltageOffset{"SetAO1VoltageOffset", EcaPath::Sdo, 0x8040, false, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetAO1VoltageGain{"SetAO1VoltageGain", EcaPath::Sdo, 0x8040, false, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirAOOffset{"GetPelmirAOOffset", EcaPath::Sdo, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetPelmirAOGain{"GetPelmirAOGain", EcaPath::Sdo, 0x8040, true, 4, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetFBGDeviceMode{"GetFBGDeviceMode", EcaPath::Sdo, 0x8020, false, 9, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetFBGTargetWaveLength{"GetFBGTargetWaveLength", EcaPath::Sdo, 0x8040, true, 7, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetTavrenLENCEncoderType{"GetTavrenLENCEncoderType", EcaPath::PreOpOnly, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
// The setters and getters of the bridge, temperature, excitation and range, rack-coefficient,
// digital-output, CAN, sync-junction, FBG and device-setting families.
constexpr TEcaRow EcaRowSetSTGMeasureType{"SetSTGMeasureType", EcaPath::Dual, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 177, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGBridgeMode{"SetSTGBridgeMode", EcaPath::Dual, 0x8040, true, 2, 0, -1, EcaRule::Fixed, 2, 179, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGRange{"SetSTGRange", EcaPath::Dual, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 2, 188, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGFilter{"SetSTGFilter", EcaPath::Dual, 0x8040, true, 4, 0, -1, EcaRule::Fixed, 2, 200, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGInputSEDif{"SetSTGInputSEDif", EcaPath::Dual, 0x8040, true, 5, 0, -1, EcaRule::Fixed, 2, 201, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGBridgeShunt{"SetSTGBridgeShunt", EcaPath::Dual, 0x8040, true, 9, 0, -1, EcaRule::Fixed, 2, 181, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGBridgeShort{"SetSTGBridgeShort", EcaPath::Dual, 0x8040, true, 10, 0, -1, EcaRule::Fixed, 2, 183, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGCalcExcitation{"SetSTGCalcExcitation", EcaPath::Dual, 0x8040, true, 28, 0, -1, EcaRule::Fixed, 4, 185, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGBridgeLeg{"SetSTGBridgeLeg", EcaPath::Dual, 0x8040, true, 31, 0, -1, EcaRule::Fixed, 4, 216, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir8xSTGS_1Excitation{"SetPelmir8xSTGS_1Excitation", EcaPath::Dual, 0x8040, true, 6, 0, -1, EcaRule::Fixed, 4, 185, 0, 4, 4, 8, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGUExc{"SetSTGUExc", EcaPath::Sdo, 0x8040, true, 6, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGExcUnit{"SetSTGExcUnit", EcaPath::Sdo, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGUserUnit{"SetSTGUserUnit", EcaPath::Sdo, 0x8040, true, 11, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGOffset{"SetSTGOffset", EcaPath::Sdo, 0x8040, true, 12, 2, 3, EcaRule::Raise, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGGain{"SetSTGGain", EcaPath::Sdo, 0x8040, true, 13, 2, 3, EcaRule::Raise, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGExcOffset{"SetSTGExcOffset", EcaPath::Sdo, 0x8040, true, 20, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGExcGain{"SetSTGExcGain", EcaPath::Sdo, 0x8040, true, 21, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGUserOffset{"SetSTGUserOffset", EcaPath::Sdo, 0x8040, true, 22, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGUserGain{"SetSTGUserGain", EcaPath::Sdo, 0x8040, true, 23, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGDaqOffset{"SetSTGDaqOffset", EcaPath::Sdo, 0x8040, true, 24, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGDaqGain{"SetSTGDaqGain", EcaPath::Sdo, 0x8040, true, 25, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGCalcOffset{"SetSTGCalcOffset", EcaPath::Sdo, 0x8040, true, 26, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGCalcGain{"SetSTGCalcGain", EcaPath::Sdo, 0x8040, true, 27, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGBridgeUnbalance{"SetSTGBridgeUnbalance", EcaPath::Sdo, 0x8040, true, 29, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir8xSTGSSenseCurrentOffset{"SetPelmir8xSTGSSenseCurrentOffset", EcaPath::Sdo, 0x8040, true, 35, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir8xSTGSSenseCurrentGain{"SetPelmir8xSTGSSenseCurrentGain", EcaPath::Sdo, 0x8040, true, 36, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSTGIntShunts{"SetSTGIntShunts", EcaPath::Sdo, 0x8040, true, 30, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetBridgeLegCmd{"SetBridgeLegCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 216, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetBridgeModeCmd{"SetBridgeModeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 179, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetBridgeShuntCmd{"SetBridgeShuntCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 181, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetBridgeShortCmd{"SetBridgeShortCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 183, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetInputSEDifCmd{"SetInputSEDifCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 201, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetBridgeLegCmd{"GetBridgeLegCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 176, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetBridgeModeCmd{"GetBridgeModeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 180, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetBridgeShuntCmd{"GetBridgeShuntCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 182, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetBridgeShortCmd{"GetBridgeShortCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 2, 184, 0, 4, 2, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetUserOffsetCmd{"SetUserOffsetCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 135, 17, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetUserGainCmd{"SetUserGainCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 135, 18, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDPTType{"SetRTDPTType", EcaPath::Sdo, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDVoltageRange{"SetRTDVoltageRange", EcaPath::Sdo, 0x8040, true, 5, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDResistanceRange{"SetRTDResistanceRange", EcaPath::Sdo, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDMeasureType{"SetRTDMeasureType", EcaPath::Sdo, 0x8040, true, 9, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDConnectionType{"SetRTDConnectionType", EcaPath::Sdo, 0x8040, true, 16, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDpExcitationType{"SetRTDpExcitationType", EcaPath::Sdo, 0x8040, true, 18, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDResistanceGain{"SetRTDResistanceGain", EcaPath::Sdo, 0x8040, true, 2, 1, 1, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDVoltageGain{"SetRTDVoltageGain", EcaPath::Sdo, 0x8040, true, 4, 2, 1, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetTavrenTH_HSDaqOffset{"SetTavrenTH_HSDaqOffset", EcaPath::Sdo, 0x8040, true, 7, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetTavrenTH_HSDaqGain{"SetTavrenTH_HSDaqGain", EcaPath::Sdo, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirtTH_HVMeasureType{"SetPelmirtTH_HVMeasureType", EcaPath::Sdo, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRTDInternalShort{"SetRTDInternalShort", EcaPath::Sdo, 0x8020, false, 9, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetMeasureModeCmd{"SetMeasureModeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 177, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetMeasureModeCmd{"GetMeasureModeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 178, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRtdThModeInputTypeCmd{"SetRtdThModeInputTypeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 140, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetLVeExcitationCmd{"SetLVeExcitationCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 185, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetExcitationSenseCmd{"SetExcitationSenseCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 85, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetLVeExcitationSenseCmd{"SetLVeExcitationSenseCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 183, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetExcitationTypeCmd{"SetExcitationTypeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 106, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetIEPEExcitationCmd{"SetIEPEExcitationCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 193, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetRangeCmd{"SetRangeCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 188, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetHighVoltageFrontRelayCmd{"SetHighVoltageFrontRelayCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 125, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSelfTestSwitchCmd{"SetSelfTestSwitchCmd", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 4, 93, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetLVRange{"SetLVRange", EcaPath::Dual, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 188, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetHV1Offset{"SetHV1Offset", EcaPath::Sdo, 0x8040, false, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetHV1Gain{"SetHV1Gain", EcaPath::Sdo, 0x8040, false, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetFilerOn{"SetFilerOn", EcaPath::Sdo, 0x8020, false, 8, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir4xHVOffset{"SetPelmir4xHVOffset", EcaPath::Sdo, 0x8040, true, 11, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir4xHVGain{"SetPelmir4xHVGain", EcaPath::Sdo, 0x8040, true, 12, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir8xACCOffset{"SetPelmir8xACCOffset", EcaPath::Sdo, 0x8040, true, 6, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir8xACCGain{"SetPelmir8xACCGain", EcaPath::Sdo, 0x8040, true, 7, 2, 3, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirLVeOffset{"SetPelmirLVeOffset", EcaPath::Sdo, 0x8040, true, 11, 2, 1, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirLVeGain{"SetPelmirLVeGain", EcaPath::Sdo, 0x8040, true, 12, 2, 1, EcaRule::Skip, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirLVeExcVoltUniOffset{"SetPelmirLVeExcVoltUniOffset", EcaPath::Sdo, 0x8040, true, 15, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirLVeExcVoltUniGain{"SetPelmirLVeExcVoltUniGain", EcaPath::Sdo, 0x8040, true, 16, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirLVeIExcSenseOffset{"SetPelmirLVeIExcSenseOffset", EcaPath::Sdo, 0x8040, true, 17, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirLVeIExcSenseGain{"SetPelmirLVeIExcSenseGain", EcaPath::Sdo, 0x8040, true, 18, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirLVeVExcSenseOffset{"SetPelmirLVeVExcSenseOffset", EcaPath::Sdo, 0x8040, true, 19, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirLVeVExcSenseGain{"SetPelmirLVeVExcSenseGain", EcaPath::Sdo, 0x8040, true, 20, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirAOOffset{"SetPelmirAOOffset", EcaPath::Sdo, 0x8040, true, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirAOGain{"SetPelmirAOGain", EcaPath::Sdo, 0x8040, true, 4, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirAmplBalanceAdjustDate{"SetPelmirAmplBalanceAdjustDate", EcaPath::Cmd, 0x0000, false, 0, 0, -1, EcaRule::Fixed, 8, 241, 0, 4, 8, 8, 0, 0.0};
constexpr TEcaRow EcaRowSetDOInvertedMode{"SetDOInvertedMode", EcaPath::Sdo, 0x8020, false, 2, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDOInvertedModePelmir{"SetDOInvertedModePelmir", EcaPath::Sdo, 0x8020, false, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDOInvertedDefaultValue{"SetDOInvertedDefaultValue", EcaPath::Sdo, 0x8020, false, 3, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDoManualReset{"SetDoManualReset", EcaPath::Sdo, 0x8020, false, 9, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir4xCNTAdvanceSettings{"SetPelmir4xCNTAdvanceSettings", EcaPath::Sdo, 0x8020, false, 12, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmir4xCNTDoManualReset{"SetPelmir4xCNTDoManualReset", EcaPath::Sdo, 0x8020, false, 13, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDOWatchDogEnable{"SetDOWatchDogEnable", EcaPath::Sdo, 0x8020, false, 14, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDOPWMPeriod{"SetDOPWMPeriod", EcaPath::Sdo, 0x8020, false, 9, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 1, 0.0};
constexpr TEcaRow EcaRowSetCANFDMode{"SetCANFDMode", EcaPath::Sdo, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANFDMode{"GetCANFDMode", EcaPath::Sdo, 0x8040, false, 1, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetCANSilentMode{"SetCANSilentMode", EcaPath::Sdo, 0x8040, true, 2, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetCANAutoRetransmission{"SetCANAutoRetransmission", EcaPath::Sdo, 0x8040, false, 3, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDBRPrescalarForTavrenCANFD{"SetDBRPrescalarForTavrenCANFD", EcaPath::Sdo, 0x8040, true, 12, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDBRSEG1ForTavrenCANFD{"SetDBRSEG1ForTavrenCANFD", EcaPath::Sdo, 0x8040, true, 13, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDBRSEG2ForTavrenCANFD{"SetDBRSEG2ForTavrenCANFD", EcaPath::Sdo, 0x8040, true, 14, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDBRSJWForTavrenCANFD{"SetDBRSJWForTavrenCANFD", EcaPath::Sdo, 0x8040, true, 15, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowClearStatistics{"ClearStatistics", EcaPath::Sdo, 0x8080, false, 1, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANRxBytesDebug{"GetCANRxBytesDebug", EcaPath::Sdo, 0x8080, false, 2, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANRxMessagesDebug{"GetCANRxMessagesDebug", EcaPath::Sdo, 0x8080, false, 3, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANTxBytesDebug{"GetCANTxBytesDebug", EcaPath::Sdo, 0x8080, false, 4, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANTxMessagesDebug{"GetCANTxMessagesDebug", EcaPath::Sdo, 0x8080, false, 5, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANBussError{"GetCANBussError", EcaPath::Sdo, 0x8080, false, 6, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANWarningTresholdReached{"GetCANWarningTresholdReached", EcaPath::Sdo, 0x8080, false, 7, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANPassiveTresholdReached{"GetCANPassiveTresholdReached", EcaPath::Sdo, 0x8080, false, 8, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANDataLostError{"GetCANDataLostError", EcaPath::Sdo, 0x8080, false, 9, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANLastErrorCode{"GetCANLastErrorCode", EcaPath::Sdo, 0x8080, false, 10, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANBussOffErrorCounter{"GetCANBussOffErrorCounter", EcaPath::Sdo, 0x8080, false, 11, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANWarningLevelErrorCounter{"GetCANWarningLevelErrorCounter", EcaPath::Sdo, 0x8080, false, 12, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANPassiveLevelErrorCounter{"GetCANPassiveLevelErrorCounter", EcaPath::Sdo, 0x8080, false, 13, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANBitStuffingErrorCounter{"GetCANBitStuffingErrorCounter", EcaPath::Sdo, 0x8080, false, 14, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANFormattingErrorCounter{"GetCANFormattingErrorCounter", EcaPath::Sdo, 0x8080, false, 15, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANAcknowledgeErrorCounter{"GetCANAcknowledgeErrorCounter", EcaPath::Sdo, 0x8080, false, 16, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANBusBit_1StateErrorCounter{"GetCANBusBit_1StateErrorCounter", EcaPath::Sdo, 0x8080, false, 17, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANBusBit_0StateErrorCounter{"GetCANBusBit_0StateErrorCounter", EcaPath::Sdo, 0x8080, false, 18, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANCRCErrorCounter{"GetCANCRCErrorCounter", EcaPath::Sdo, 0x8080, false, 19, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANDataLostErrorCounter{"GetCANDataLostErrorCounter", EcaPath::Sdo, 0x8080, false, 20, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANRxBufferWLErrorCounter{"GetCANRxBufferWLErrorCounter", EcaPath::Sdo, 0x8080, false, 21, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANRxBufferFullErrorCounter{"GetCANRxBufferFullErrorCounter", EcaPath::Sdo, 0x8080, false, 22, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANTxBufferWLErrorCounter{"GetCANTxBufferWLErrorCounter", EcaPath::Sdo, 0x8080, false, 23, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowGetCANTxBufferFullErrorCounter{"GetCANTxBufferFullErrorCounter", EcaPath::Sdo, 0x8080, false, 24, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSJCameraTrigRate{"SetSJCameraTrigRate", EcaPath::Sdo, 0x8020, false, 6, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSJDigitalOutStatus{"SetSJDigitalOutStatus", EcaPath::Sdo, 0x7010, false, 6, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetFBGDeviceMode{"SetFBGDeviceMode", EcaPath::Sdo, 0x8020, false, 9, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetFBGTargetWaveLength{"SetFBGTargetWaveLength", EcaPath::Sdo, 0x8040, true, 7, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSensorWaveLengthLow{"SetSensorWaveLengthLow", EcaPath::Sdo, 0x8040, true, 8, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSensorWaveLengthHigh{"SetSensorWaveLengthHigh", EcaPath::Sdo, 0x8040, true, 9, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetLedOnOff{"SetLedOnOff", EcaPath::Cmd, 0x0000, true, 0, 0, -1, EcaRule::Fixed, 1, 242, 0, 4, 4, 1, 0, 0.0};
constexpr TEcaRow EcaRowToggleDynamicEcatFrameResize{"ToggleDynamicEcatFrameResize", EcaPath::Cmd, 0x0000, false, 0, 0, -1, EcaRule::Fixed, 2, 136, 0, 4, 4, 2, 0, 0.0};
constexpr TEcaRow EcaRowToggleSecondaryBusTurnOff{"ToggleSecondaryBusTurnOff", EcaPath::Sdo, 0x8020, false, 16, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetCANBusSpeed{"SetCANBusSpeed", EcaPath::Sdo, 0x8040, true, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSJMode{"SetSJMode", EcaPath::Sdo, 0x8020, false, 1, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSJIrigYear{"SetSJIrigYear", EcaPath::Sdo, 0x8020, false, 5, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetDOPWM{"SetDOPWM", EcaPath::Sdo, 0x8020, false, 8, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetSaveSettings{"SetSaveSettings", EcaPath::Sdo, 0x8020, false, 2, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetCalibrationInfo{"SetCalibrationInfo", EcaPath::Sdo, 0x8000, false, 7, 0, -1, EcaRule::Fixed, 2, 0, 0, 4, 4, 4, 0, 0.0};
constexpr TEcaRow EcaRowSetPelmirTH_HSAdvancedDebugMode{"SetPelmirTH_HSAdvancedDebugMode", EcaPath::Sdo, 0x8020, false, 18, 0, -1, EcaRule::Fixed, 1, 0, 0, 4, 4, 4, 0, 0.0};
// RTDp: range indices 0 and 1 at sub-indices 2 and 3, index 2 at 7 (the sub-index is given).
constexpr TEcaRow EcaRowSetRTDpResistanceGain{"SetRTDpResistanceGain", EcaPath::Sdo, 0x8040, true, 0, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};

[[noreturn]] void EcaRangeCheckError() { throw core::ERangeError(QStringLiteral("Range check error")); }

std::uint16_t EcaPosition(int ASlaveNo)
{
    const long long position = static_cast<long long>(ASlaveNo) + 1;
    if (position < 0 || position > 0xFFFF)
        EcaRangeCheckError();
    return static_cast<std::uint16_t>(position);
}

std::uint16_t EcaObject(int ABase, int AOffset)
{
    const long long object = static_cast<long long>(ABase) + AOffset;
    if (object < 0 || object > 0xFFFF)
        EcaRangeCheckError();
    return static_cast<std::uint16_t>(object);
}

std::uint8_t EcaSubIndex(long long ASub)
{
    if (ASub < 0 || ASub > 255)
        EcaRangeCheckError();
    return static_cast<std::uint8_t>(ASub);
}

std::uint8_t EcaChannel(int AChNum)
{
    if (AChNum < 0 || AChNum > 255)
        EcaRangeCheckError();
    return static_cast<std::uint8_t>(AChNum);
}

// False when the getter is to give its default without a transfer; throws for the raise rule.
bool EcaRangeAllows(const TEcaRow& ARow, int ARangeIdx)
{
    if (ARow.Rule == EcaRule::Fixed || ARow.Rule == EcaRule::Unchecked)
        return true;
    if (ARangeIdx >= 0 && ARangeIdx <= ARow.RangeMax)
        return true;
    if (ARow.Rule == EcaRule::Raise)
        throw core::Exception(QString::fromLatin1(ARow.Name) + QStringLiteral(" invalid range."));
    return false;
}

bool EcaUsesSdo(const TEthercatMaster& AMaster, const TEcaRow& ARow)
{
    return ARow.Path == EcaPath::Sdo || ((ARow.Path == EcaPath::Dual || ARow.Path == EcaPath::PreOpOnly) && AMaster.FSlavesState == 2);
}

// The SDO entry of a row: object and sub-index, checked.
std::pair<std::uint16_t, std::uint8_t> EcaEntry(const TEcaRow& ARow, int AChNum, int ARangeIdx, int ASub = -1)
{
    const std::uint16_t object = EcaObject(ARow.Object, ARow.PerChannel ? AChNum : 0);
    const long long sub = ASub >= 0 ? ASub
                                    : static_cast<long long>(ARow.Sub) + static_cast<long long>(ARow.SubStep) * ARangeIdx
                                          + static_cast<long long>(ARow.ChSubStep) * AChNum;
    return {object, EcaSubIndex(sub)};
}

// A read command of the row; the reply (all zero when none came) into AReply.
void EcaCommand(TEthercatMaster& AMaster, int ASlaveNo, int AChNum, std::uint8_t ACode, std::uint8_t ASub, const void* AData,
                int ADataBytes, std::uint8_t* AReply, std::uint8_t AParam4 = 0, int ATimeout = EcaCommandTimeout)
{
    const std::uint8_t channel = EcaChannel(AChNum);
    std::uint32_t size = AReply != nullptr ? 12 : 0;
    AMaster.EthercatDeviceSendCommand(ASlaveNo, channel, ACode, ASub, AParam4, AData, ADataBytes, AReply, size, ATimeout);
}

template <typename T>
T EcaRead(TEthercatMaster& AMaster, const TEcaRow& ARow, int ASlaveNo, int AChNum, int ARangeIdx, int ASub = -1)
{
    const T fallback = static_cast<T>(ARow.Default);
    if (!EcaRangeAllows(ARow, ARangeIdx))
        return fallback;
    if (EcaUsesSdo(AMaster, ARow)) {
        const auto [object, sub] = EcaEntry(ARow, AChNum, ARangeIdx, ASub);
        std::uint8_t buffer[16] = {};
        int size = ARow.Width;
        if (SDORead(&AMaster.ecx_context, EcaPosition(ASlaveNo), object, sub, false, size, buffer, SdoTimeout, true) <= 0)
            return fallback;
        T value{};
        std::memcpy(&value, buffer, sizeof(T));
        return value;
    }
    if (ARow.Path == EcaPath::PreOpOnly || (ARow.Path == EcaPath::StatusCmd && AMaster.FSlavesState == 2))
        return fallback;
    const std::uint8_t data[8] = {};
    std::uint8_t reply[12] = {};
    EcaCommand(AMaster, ASlaveNo, AChNum, ARow.Code, ARow.CmdSub, data, ARow.DataBytes, reply);
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, reply + ARow.ReplyAt, static_cast<std::size_t>(std::min(ARow.ReplyWidth, 12 - ARow.ReplyAt)));
    T value{};
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <typename T>
int EcaWrite(TEthercatMaster& AMaster, const TEcaRow& ARow, int ASlaveNo, int AChNum, int ARangeIdx, T AValue, int ASub = -1)
{
    if (!EcaRangeAllows(ARow, ARangeIdx))
        return 0;
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, &AValue, sizeof(T));
    if (EcaUsesSdo(AMaster, ARow)) {
        const auto [object, sub] = EcaEntry(ARow, AChNum, ARangeIdx, ASub);
        SDOWrite(&AMaster.ecx_context, EcaPosition(ASlaveNo), object, sub, false, ARow.Width, bytes, SdoTimeout, true);
        return 0;
    }
    const std::uint8_t channel = EcaChannel(AChNum);
    std::uint32_t size = 0;
    return AMaster.EthercatDeviceSendCommand(ASlaveNo, channel, ARow.Code, ARow.CmdSub, 0, bytes, ARow.DataBytes, nullptr, size,
                                             EcaCommandTimeout);
}

} // namespace

// ---- accessors read from their rows --------------------------------------------------------------------

float TEthercatMaster::GetAO1VoltageGain(int ASlaveNo)
{
    return EcaRead<float>(*this, EcaRowGetAO1VoltageGain, ASlaveNo, 0, 0);
}

float TEthercatMaster::GetAO1VoltageOffset(int ASlaveNo)
{
    return EcaRead<float>(*this, EcaRowGetAO1VoltageOffset, ASlaveNo, 0, 0);
}

float TEthercatMaster::GetSensorWaveLengthHigh(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSensorWaveLengthHigh, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSensorWaveLengthLow(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSensorWaveLengthLow, ASlaveNo, AChNum, 0);
}

std::uint32_t TEthercatMaster::GetDecimationFilterTypeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetDecimationFilterTypeCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSelfTestSwitchCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSelfTestSwitchCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGMeasureType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGMeasureType, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGBridgeMode(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGBridgeMode, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGRange(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGRange, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGFilter(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGFilter, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGInputSEDif(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGInputSEDif, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetInputSEDifCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetInputSEDifCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGUExc(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGUExc, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGExcUnit(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGExcUnit, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGBridgeShunt(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGBridgeShunt, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGBridgeShort(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGBridgeShort, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGUserUnit(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGUserUnit, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGOffset(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetSTGOffset, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetSTGGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetSTGGain, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetSTGEcxOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGEcxOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGExcGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGExcGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGUserOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGUserOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGUserGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGUserGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGDaqOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGDaqOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGDaqGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGDaqGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGCalcOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGCalcOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGCalcGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGCalcGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGCalcExcitation(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGCalcExcitation, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTGBridgeUnbalance(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTGBridgeUnbalance, ASlaveNo, AChNum, 0);
}

std::uint32_t TEthercatMaster::GetSTGIntShunts(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetSTGIntShunts, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGBridgeLeg(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGBridgeLeg, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGRangeVersion(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGRangeVersion, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGGainDiff(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGGainDiff, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGExcVersion(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGExcVersion, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGExcVMax(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGExcVMax, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGExcIMax(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGExcIMax, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGExcVMaxBipolar(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGExcVMaxBipolar, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTGStatus(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTGStatus, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetTEDSStatus(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetTEDSStatus, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTG_1Coupling(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTG_1Coupling, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetSTG_1Coupling(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTG_1Coupling, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetSTG_1UExc(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1UExc, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTG_1IExc(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTG_1IExc, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTG_1ExcUnit(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTG_1ExcUnit, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetSTG_1ExcType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTG_1ExcType, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTG_1ExcCurrentOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1ExcCurrentOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTG_1ExcCurrentGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1ExcCurrentGain, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetSTG_1ExcCurrentOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTG_1ExcCurrentOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTG_1ExcCurrentGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTG_1ExcCurrentGain, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetSTG_1ExcVoltUniOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1ExcVoltUniOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTG_1ExcVoltUniGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1ExcVoltUniGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTG_1ExcVoltBiOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1ExcVoltBiOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetSTG_1ExcVoltBiGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1ExcVoltBiGain, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetSTG_1ExcVoltUniOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTG_1ExcVoltUniOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTG_1ExcVoltUniGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTG_1ExcVoltUniGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTG_1ExcVoltBiOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTG_1ExcVoltBiOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTG_1ExcVoltBiGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTG_1ExcVoltBiGain, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetSTG_1CurrentOffset(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1CurrentOffset, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetSTG_1CurrentGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetSTG_1CurrentGain, ASlaveNo, AChNum, ARangeIdx);
}

void TEthercatMaster::SetSTG_1CurrentOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTG_1CurrentOffset, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetSTG_1CurrentGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTG_1CurrentGain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

std::uint16_t TEthercatMaster::GetSTG_1CurrentRange(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTG_1CurrentRange, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetSTG_1CurrentRange(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTG_1CurrentRange, ASlaveNo, AChNum, 0, AValue);
}

std::uint16_t TEthercatMaster::GetCurrentRangeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetCurrentRangeCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetCurrentRangeCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetCurrentRangeCmd, ASlaveNo, AChNum, 0, AValue);
}

std::uint16_t TEthercatMaster::GetSTG_1CurrentShuntInternal(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSTG_1CurrentShuntInternal, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetCurrentShuntExternalCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetCurrentShuntExternalCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetCurrentShuntExternalCmd(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetCurrentShuntExternalCmd, ASlaveNo, AChNum, 0, AValue);
}

std::int32_t TEthercatMaster::GetPelmir8xSTGSExcitationIndex(int ASlaveNo, int AChNum)
{
    return EcaRead<std::int32_t>(*this, EcaRowGetPelmir8xSTGSExcitationIndex, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmir8xSTGSSenseCurrentOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmir8xSTGSSenseCurrentOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmir8xSTGSSenseCurrentGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmir8xSTGSSenseCurrentGain, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetLVRange(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetLVRange, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetLVDaqOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetLVDaqOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetLVDaqGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetLVDaqGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmirLVeOffset(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetPelmirLVeOffset, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetPelmirLVeGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetPelmirLVeGain, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetPelmirLVeExcVoltUniOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmirLVeExcVoltUniOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmirLVeExcVoltUniGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmirLVeExcVoltUniGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmirLVeIExcSenseOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmirLVeIExcSenseOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmirLVeIExcSenseGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmirLVeIExcSenseGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmirLVeVExcSenseOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmirLVeVExcSenseOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmirLVeVExcSenseGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmirLVeVExcSenseGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetLVeExcitationCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetLVeExcitationCmd, ASlaveNo, AChNum, 0);
}

std::int32_t TEthercatMaster::GetLVeExcitationSenseCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::int32_t>(*this, EcaRowGetLVeExcitationSenseCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetACC1MeasureType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetACC1MeasureType, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetACCMeasureType(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetACCMeasureType, ASlaveNo, AChNum, 0, AValue);
}

std::uint16_t TEthercatMaster::GetACC1Range(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetACC1Range, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetACCRange(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetACCRange, ASlaveNo, AChNum, 0, AValue);
}

std::uint16_t TEthercatMaster::GetACC1Coupling(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetACC1Coupling, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetACCCoupling(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetACCCoupling, ASlaveNo, AChNum, 0, AValue);
}

std::uint16_t TEthercatMaster::GetACC1IEPEExc(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetACC1IEPEExc, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetACC1IEPEExc(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetACC1IEPEExc, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetACC1Offset(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetACC1Offset, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetACC1Gain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetACC1Gain, ASlaveNo, AChNum, ARangeIdx);
}

void TEthercatMaster::SetACC1Offset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetACC1Offset, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetACC1Gain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetACC1Gain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

float TEthercatMaster::GetACCDaqOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetACCDaqOffset, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetACC1ExcIMax(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetACC1ExcIMax, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetACC1Status(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetACC1Status, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmir8xACCOffset(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetPelmir8xACCOffset, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetPelmir8xACCGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetPelmir8xACCGain, ASlaveNo, AChNum, ARangeIdx);
}

std::uint32_t TEthercatMaster::GetPelmirACCCouplingCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetPelmirACCCouplingCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetPelmirACCCouplingCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetPelmirACCCouplingCmd, ASlaveNo, AChNum, 0, AValue);
}

std::uint32_t TEthercatMaster::GetCouplingCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCouplingCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetCouplingCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetCouplingCmd, ASlaveNo, AChNum, 0, AValue);
}

std::uint32_t TEthercatMaster::GetIEPEExcitationCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetIEPEExcitationCmd, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetHV1Offset(int ASlaveNo)
{
    return EcaRead<float>(*this, EcaRowGetHV1Offset, ASlaveNo, 0, 0);
}

float TEthercatMaster::GetHV1Gain(int ASlaveNo)
{
    return EcaRead<float>(*this, EcaRowGetHV1Gain, ASlaveNo, 0, 0);
}

float TEthercatMaster::GetPelmir4xHVOffset(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetPelmir4xHVOffset, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetPelmir4xHVGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetPelmir4xHVGain, ASlaveNo, AChNum, ARangeIdx);
}

std::uint16_t TEthercatMaster::GetHighVoltageFrontRelayCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetHighVoltageFrontRelayCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetRTDPTType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetRTDPTType, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetRTDResistanceGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetRTDResistanceGain, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetRTDVoltageGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetRTDVoltageGain, ASlaveNo, AChNum, ARangeIdx);
}

std::uint16_t TEthercatMaster::GetRTDVoltageRange(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetRTDVoltageRange, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetRTDResistanceRange(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetRTDResistanceRange, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetRTDMeasureType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetRTDMeasureType, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetRTDConnectionType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetRTDConnectionType, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetRTDpExcitationType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetRTDpExcitationType, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetRtdThModeInputTypeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetRtdThModeInputTypeCmd, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetTavrenTH_HSDaqOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetTavrenTH_HSDaqOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetTavrenTH_HSDaqGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetTavrenTH_HSDaqGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetNTCBetaCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetNTCBetaCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetNTCBetaCmd(int ASlaveNo, int AChNum, float AValue)
{
    qCDebug(lcEthercatAccessors).noquote() << QStringLiteral("  --------SetNTCBetaCmd--------> ChNum: %1   Value : %2").arg(AChNum).arg(double(AValue));
    EcaWrite<float>(*this, EcaRowSetNTCBetaCmd, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetNTCR0Cmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetNTCR0Cmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetNTCR0Cmd(int ASlaveNo, int AChNum, float AValue)
{
    qCDebug(lcEthercatAccessors).noquote() << QStringLiteral("  --------SetNTCR0Cmd--------> ChNum: %1   Value : %2").arg(AChNum).arg(double(AValue));
    EcaWrite<float>(*this, EcaRowSetNTCR0Cmd, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetNTCT0Cmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetNTCT0Cmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetNTCT0Cmd(int ASlaveNo, int AChNum, float AValue)
{
    qCDebug(lcEthercatAccessors).noquote() << QStringLiteral("  --------SetNTCT0Cmd--------> ChNum: %1   Value : %2").arg(AChNum).arg(double(AValue));
    EcaWrite<float>(*this, EcaRowSetNTCT0Cmd, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetNTCSHH_ACmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetNTCSHH_ACmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetNTCSHH_ACmd(int ASlaveNo, int AChNum, float AValue)
{
    qCDebug(lcEthercatAccessors).noquote() << QStringLiteral("  --------SetNTCSHH_ACmd--------> ChNum: %1   Value : %2").arg(AChNum).arg(double(AValue));
    EcaWrite<float>(*this, EcaRowSetNTCSHH_ACmd, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetNTCSHH_BCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetNTCSHH_BCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetNTCSHH_BCmd(int ASlaveNo, int AChNum, float AValue)
{
    qCDebug(lcEthercatAccessors).noquote() << QStringLiteral("  --------SetNTCSHH_BCmd--------> ChNum: %1   Value : %2").arg(AChNum).arg(double(AValue));
    EcaWrite<float>(*this, EcaRowSetNTCSHH_BCmd, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetNTCSHH_CCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetNTCSHH_CCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetNTCSHH_CCmd(int ASlaveNo, int AChNum, float AValue)
{
    qCDebug(lcEthercatAccessors).noquote() << QStringLiteral("  --------SetNTCSHH_CCmd--------> ChNum: %1   Value : %2").arg(AChNum).arg(double(AValue));
    EcaWrite<float>(*this, EcaRowSetNTCSHH_CCmd, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetNTCTMinCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetNTCTMinCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetNTCTMinCmd(int ASlaveNo, int AChNum, float AValue)
{
    qCDebug(lcEthercatAccessors).noquote() << QStringLiteral("  --------SetNTCTMinCmd--------> ChNum: %1   Value : %2").arg(AChNum).arg(double(AValue));
    EcaWrite<float>(*this, EcaRowSetNTCTMinCmd, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetNTCTMaxCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetNTCTMaxCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetNTCTMaxCmd(int ASlaveNo, int AChNum, float AValue)
{
    qCDebug(lcEthercatAccessors).noquote() << QStringLiteral("  --------SetNTCTMaxCmd--------> ChNum: %1   Value : %2").arg(AChNum).arg(double(AValue));
    EcaWrite<float>(*this, EcaRowSetNTCTMaxCmd, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetDaqOffsetCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetDaqOffsetCmd, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetDaqGainCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetDaqGainCmd, ASlaveNo, AChNum, 0);
}

std::uint32_t TEthercatMaster::GetRangeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetRangeCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetExcitationSenseCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetExcitationSenseCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetExcitationTypeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetExcitationTypeCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetMEMSRange(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetMEMSRange, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetMEMSRange(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetMEMSRange, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetMEMSDaqOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetMEMSDaqOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetMEMSDaqGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetMEMSDaqGain, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetMEMSOffset(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetMEMSOffset, ASlaveNo, AChNum, ARangeIdx);
}

float TEthercatMaster::GetMEMSGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    return EcaRead<float>(*this, EcaRowGetMEMSGain, ASlaveNo, AChNum, ARangeIdx);
}

void TEthercatMaster::SetMEMSOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetMEMSOffset, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetMEMSGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetMEMSGain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

float TEthercatMaster::GetMEMSAngle(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetMEMSAngle, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetMEMSAngle(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetMEMSAngle, ASlaveNo, AChNum, 0, AValue);
}

std::int32_t TEthercatMaster::GetQUAVEL_10KSensorType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::int32_t>(*this, EcaRowGetQUAVEL_10KSensorType, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetQUAVEL_10KAdcOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetQUAVEL_10KAdcOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetQUAVEL_10KAdcGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetQUAVEL_10KAdcGain, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetQUAVEL_10KAdcOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetQUAVEL_10KAdcOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetQUAVEL_10KAdcGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetQUAVEL_10KAdcGain, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetQUAVEL_10KDaqOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetQUAVEL_10KDaqOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetQUAVEL_10KDaqGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetQUAVEL_10KDaqGain, ASlaveNo, AChNum, 0);
}

std::uint64_t TEthercatMaster::GetQUAVEL_10KSensorSerialNumber(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint64_t>(*this, EcaRowGetQUAVEL_10KSensorSerialNumber, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetQUAVEL_10KSensorSerialNumber(int ASlaveNo, int AChNum, std::uint64_t AValue)
{
    EcaWrite<std::uint64_t>(*this, EcaRowSetQUAVEL_10KSensorSerialNumber, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetQUAVEL_10KSensorRange(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetQUAVEL_10KSensorRange, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetQUAVEL_10KSensorCalOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetQUAVEL_10KSensorCalOffset, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetQUAVEL_10KSensorCalOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetQUAVEL_10KSensorCalOffset, ASlaveNo, AChNum, 0, AValue);
}

float TEthercatMaster::GetQUAVEL_10KSensorCalSensitivity(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetQUAVEL_10KSensorCalSensitivity, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetQUAVEL_10KSensorCalSensitivity(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetQUAVEL_10KSensorCalSensitivity, ASlaveNo, AChNum, 0, AValue);
}

double TEthercatMaster::GetQUAVEL_10KSensorCalibDate(int ASlaveNo, int AChNum)
{
    return EcaRead<double>(*this, EcaRowGetQUAVEL_10KSensorCalibDate, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetQUAVEL_10KSensorCalibDate(int ASlaveNo, int AChNum, double AValue)
{
    EcaWrite<double>(*this, EcaRowSetQUAVEL_10KSensorCalibDate, ASlaveNo, AChNum, 0, AValue);
}

double TEthercatMaster::GetQUAVEL_10KSensorAdjustDate(int ASlaveNo, int AChNum)
{
    return EcaRead<double>(*this, EcaRowGetQUAVEL_10KSensorAdjustDate, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetQUAVEL_10KSensorAdjustDate(int ASlaveNo, int AChNum, double AValue)
{
    EcaWrite<double>(*this, EcaRowSetQUAVEL_10KSensorAdjustDate, ASlaveNo, AChNum, 0, AValue);
}

std::uint16_t TEthercatMaster::GetSJMode(int ASlaveNo)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSJMode, ASlaveNo, 0, 0);
}

std::uint16_t TEthercatMaster::GetSJIrigYear(int ASlaveNo)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSJIrigYear, ASlaveNo, 0, 0);
}

std::uint16_t TEthercatMaster::GetSJCameraTrigRate(int ASlaveNo)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetSJCameraTrigRate, ASlaveNo, 0, 0);
}

void TEthercatMaster::SetCNTSettings(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetCNTSettings, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetAdvanceCNTSettings(int ASlaveNo, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetAdvanceCNTSettings, ASlaveNo, 0, 0, AValue);
}

std::uint16_t TEthercatMaster::GetDOPWM(int ASlaveNo)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetDOPWM, ASlaveNo, 0, 0);
}

std::uint16_t TEthercatMaster::GetDOInvertedMode(int ASlaveNo)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetDOInvertedMode, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetDOInvertedModePelmir(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetDOInvertedModePelmir, ASlaveNo, 0, 0);
}

std::uint16_t TEthercatMaster::GetDOInvertedDefaultValue(int ASlaveNo)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetDOInvertedDefaultValue, ASlaveNo, 0, 0);
}

float TEthercatMaster::GetDOPWMPeriod(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetDOPWMPeriod, ASlaveNo, AChNum, 0);
}

std::uint32_t TEthercatMaster::GetDOWatchDogEnable(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetDOWatchDogEnable, ASlaveNo, 0, 0);
}

float TEthercatMaster::GetDOPWMDutyCylce(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetDOPWMDutyCylce, ASlaveNo, AChNum, 0);
}

std::uint32_t TEthercatMaster::GetAOWatchdogEnableCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetAOWatchdogEnableCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetAOWatchdogEnableCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetAOWatchdogEnableCmd, ASlaveNo, AChNum, 0, AValue);
}

std::uint32_t TEthercatMaster::GetAOWatchdogOpModeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetAOWatchdogOpModeCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetAOWatchdogOpModeCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetAOWatchdogOpModeCmd, ASlaveNo, AChNum, 0, AValue);
}

std::uint32_t TEthercatMaster::GetAOWatchdogTimeoutCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetAOWatchdogTimeoutCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetAOWatchdogTimeoutCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetAOWatchdogTimeoutCmd, ASlaveNo, AChNum, 0, AValue);
}

std::uint32_t TEthercatMaster::GetAOFailSafeModeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetAOFailSafeModeCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetAO1VoltageOffset(int ASlaveNo, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetAO1VoltageOffset, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetAO1VoltageGain(int ASlaveNo, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetAO1VoltageGain, ASlaveNo, 0, 0, AValue);
}

float TEthercatMaster::GetPelmirAOOffset(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmirAOOffset, ASlaveNo, AChNum, 0);
}

float TEthercatMaster::GetPelmirAOGain(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetPelmirAOGain, ASlaveNo, AChNum, 0);
}

std::int32_t TEthercatMaster::GetFBGDeviceMode(int ASlaveNo)
{
    return EcaRead<std::int32_t>(*this, EcaRowGetFBGDeviceMode, ASlaveNo, 0, 0);
}

float TEthercatMaster::GetFBGTargetWaveLength(int ASlaveNo, int AChNum)
{
    return EcaRead<float>(*this, EcaRowGetFBGTargetWaveLength, ASlaveNo, AChNum, 0);
}

std::int32_t TEthercatMaster::GetTavrenLENCEncoderType(int ASlaveNo, int AChNum)
{
    return EcaRead<std::int32_t>(*this, EcaRowGetTavrenLENCEncoderType, ASlaveNo, AChNum, 0);
}

// ---- the second share's setters and getters read from their rows ---------------------------------------

void TEthercatMaster::SetSTGMeasureType(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGMeasureType, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGBridgeMode(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGBridgeMode, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGRange(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGRange, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGFilter(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGFilter, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGInputSEDif(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGInputSEDif, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGBridgeShunt(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGBridgeShunt, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGBridgeShort(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGBridgeShort, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGCalcExcitation(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGCalcExcitation, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGBridgeLeg(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetSTGBridgeLeg, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmir8xSTGS_1Excitation(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetPelmir8xSTGS_1Excitation, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGUExc(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGUExc, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGExcUnit(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGExcUnit, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGUserUnit(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSTGUserUnit, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGOffset, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetSTGGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGGain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetSTGExcOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGExcOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGExcGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGExcGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGUserOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGUserOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGUserGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGUserGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGDaqOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGDaqOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGDaqGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGDaqGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGCalcOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGCalcOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGCalcGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGCalcGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGBridgeUnbalance(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSTGBridgeUnbalance, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmir8xSTGSSenseCurrentOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmir8xSTGSSenseCurrentOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmir8xSTGSSenseCurrentGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmir8xSTGSSenseCurrentGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSTGIntShunts(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetSTGIntShunts, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetBridgeLegCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetBridgeLegCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetBridgeModeCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetBridgeModeCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetBridgeShuntCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetBridgeShuntCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetBridgeShortCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetBridgeShortCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetInputSEDifCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetInputSEDifCmd, ASlaveNo, AChNum, 0, AValue);
}

std::uint32_t TEthercatMaster::GetBridgeLegCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetBridgeLegCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetBridgeModeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetBridgeModeCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetBridgeShuntCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetBridgeShuntCmd, ASlaveNo, AChNum, 0);
}

std::uint16_t TEthercatMaster::GetBridgeShortCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint16_t>(*this, EcaRowGetBridgeShortCmd, ASlaveNo, AChNum, 0);
}

std::int32_t TEthercatMaster::SetUserOffsetCmd(int ASlaveNo, int AChNum, float AValue)
{
    return EcaWrite<float>(*this, EcaRowSetUserOffsetCmd, ASlaveNo, AChNum, 0, AValue);
}

std::int32_t TEthercatMaster::SetUserGainCmd(int ASlaveNo, int AChNum, float AValue)
{
    return EcaWrite<float>(*this, EcaRowSetUserGainCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRTDPTType(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetRTDPTType, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRTDVoltageRange(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetRTDVoltageRange, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRTDResistanceRange(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetRTDResistanceRange, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRTDMeasureType(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetRTDMeasureType, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRTDConnectionType(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetRTDConnectionType, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRTDpExcitationType(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetRTDpExcitationType, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRTDResistanceGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetRTDResistanceGain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetRTDVoltageGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetRTDVoltageGain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetTavrenTH_HSDaqOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetTavrenTH_HSDaqOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetTavrenTH_HSDaqGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetTavrenTH_HSDaqGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirtTH_HVMeasureType(int ASlaveNo, int AChNum, std::uint8_t AValue)
{
    EcaWrite<std::uint8_t>(*this, EcaRowSetPelmirtTH_HVMeasureType, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRTDInternalShort(int ASlaveNo, bool AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetRTDInternalShort, ASlaveNo, 0, 0, static_cast<std::uint16_t>(AValue ? 1 : 0));
}

void TEthercatMaster::SetMeasureModeCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetMeasureModeCmd, ASlaveNo, AChNum, 0, AValue);
}

std::uint32_t TEthercatMaster::GetMeasureModeCmd(int ASlaveNo, int AChNum)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetMeasureModeCmd, ASlaveNo, AChNum, 0);
}

void TEthercatMaster::SetRtdThModeInputTypeCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetRtdThModeInputTypeCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetLVeExcitationCmd(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetLVeExcitationCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetExcitationSenseCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetExcitationSenseCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetLVeExcitationSenseCmd(int ASlaveNo, int AChNum, std::int32_t AValue)
{
    EcaWrite<std::int32_t>(*this, EcaRowSetLVeExcitationSenseCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetExcitationTypeCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetExcitationTypeCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetIEPEExcitationCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetIEPEExcitationCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetRangeCmd(int ASlaveNo, int AChNum, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetRangeCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetHighVoltageFrontRelayCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetHighVoltageFrontRelayCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSelfTestSwitchCmd(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSelfTestSwitchCmd, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetLVRange(int ASlaveNo, int AChNum, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetLVRange, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetHV1Offset(int ASlaveNo, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetHV1Offset, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetHV1Gain(int ASlaveNo, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetHV1Gain, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetFilerOn(int ASlaveNo, bool AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetFilerOn, ASlaveNo, 0, 0, static_cast<std::uint16_t>(AValue ? 1 : 0));
}

void TEthercatMaster::SetPelmir4xHVOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmir4xHVOffset, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetPelmir4xHVGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmir4xHVGain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetPelmir8xACCOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmir8xACCOffset, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetPelmir8xACCGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmir8xACCGain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetPelmirLVeOffset(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirLVeOffset, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetPelmirLVeGain(int ASlaveNo, int AChNum, int ARangeIdx, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirLVeGain, ASlaveNo, AChNum, ARangeIdx, AValue);
}

void TEthercatMaster::SetPelmirLVeExcVoltUniOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirLVeExcVoltUniOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirLVeExcVoltUniGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirLVeExcVoltUniGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirLVeIExcSenseOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirLVeIExcSenseOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirLVeIExcSenseGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirLVeIExcSenseGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirLVeVExcSenseOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirLVeVExcSenseOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirLVeVExcSenseGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirLVeVExcSenseGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirAOOffset(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirAOOffset, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirAOGain(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetPelmirAOGain, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetPelmirAmplBalanceAdjustDate(int ASlaveNo, double AValue)
{
    EcaWrite<double>(*this, EcaRowSetPelmirAmplBalanceAdjustDate, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetDOInvertedMode(int ASlaveNo, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetDOInvertedMode, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetDOInvertedModePelmir(int ASlaveNo, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetDOInvertedModePelmir, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetDOInvertedDefaultValue(int ASlaveNo, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetDOInvertedDefaultValue, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetDoManualReset(int ASlaveNo, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetDoManualReset, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetPelmir4xCNTAdvanceSettings(int ASlaveNo, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetPelmir4xCNTAdvanceSettings, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetPelmir4xCNTDoManualReset(int ASlaveNo, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetPelmir4xCNTDoManualReset, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetDOWatchDogEnable(int ASlaveNo, std::uint32_t AValue)
{
    EcaWrite<std::uint32_t>(*this, EcaRowSetDOWatchDogEnable, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetDOPWMPeriod(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetDOPWMPeriod, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetCANFDMode(int ASlaveNo, bool AValue, int APortInd)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetCANFDMode, ASlaveNo, APortInd, 0, static_cast<std::uint16_t>(AValue ? 1 : 0));
}

std::uint8_t TEthercatMaster::GetCANFDMode(int ASlaveNo)
{
    return EcaRead<std::uint8_t>(*this, EcaRowGetCANFDMode, ASlaveNo, 0, 0);
}

void TEthercatMaster::SetCANSilentMode(int ASlaveNo, std::uint16_t AValue, int APortInd)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetCANSilentMode, ASlaveNo, APortInd, 0, AValue);
}

void TEthercatMaster::SetCANAutoRetransmission(int ASlaveNo, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetCANAutoRetransmission, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetDBRPrescalarForTavrenCANFD(int ASlaveNo, std::uint16_t AValue, int APortInd)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetDBRPrescalarForTavrenCANFD, ASlaveNo, APortInd, 0, AValue);
}

void TEthercatMaster::SetDBRSEG1ForTavrenCANFD(int ASlaveNo, std::uint16_t AValue, int APortInd)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetDBRSEG1ForTavrenCANFD, ASlaveNo, APortInd, 0, AValue);
}

void TEthercatMaster::SetDBRSEG2ForTavrenCANFD(int ASlaveNo, std::uint16_t AValue, int APortInd)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetDBRSEG2ForTavrenCANFD, ASlaveNo, APortInd, 0, AValue);
}

void TEthercatMaster::SetDBRSJWForTavrenCANFD(int ASlaveNo, std::uint16_t AValue, int APortInd)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetDBRSJWForTavrenCANFD, ASlaveNo, APortInd, 0, AValue);
}

void TEthercatMaster::ClearStatistics(int ASlaveNo, std::uint8_t AValue)
{
    EcaWrite<std::uint8_t>(*this, EcaRowClearStatistics, ASlaveNo, 0, 0, AValue);
}

std::uint32_t TEthercatMaster::GetCANRxBytesDebug(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANRxBytesDebug, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANRxMessagesDebug(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANRxMessagesDebug, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANTxBytesDebug(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANTxBytesDebug, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANTxMessagesDebug(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANTxMessagesDebug, ASlaveNo, 0, 0);
}

std::uint8_t TEthercatMaster::GetCANBussError(int ASlaveNo)
{
    return EcaRead<std::uint8_t>(*this, EcaRowGetCANBussError, ASlaveNo, 0, 0);
}

std::uint8_t TEthercatMaster::GetCANWarningTresholdReached(int ASlaveNo)
{
    return EcaRead<std::uint8_t>(*this, EcaRowGetCANWarningTresholdReached, ASlaveNo, 0, 0);
}

std::uint8_t TEthercatMaster::GetCANPassiveTresholdReached(int ASlaveNo)
{
    return EcaRead<std::uint8_t>(*this, EcaRowGetCANPassiveTresholdReached, ASlaveNo, 0, 0);
}

std::uint8_t TEthercatMaster::GetCANDataLostError(int ASlaveNo)
{
    return EcaRead<std::uint8_t>(*this, EcaRowGetCANDataLostError, ASlaveNo, 0, 0);
}

std::uint8_t TEthercatMaster::GetCANLastErrorCode(int ASlaveNo)
{
    return EcaRead<std::uint8_t>(*this, EcaRowGetCANLastErrorCode, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANBussOffErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANBussOffErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANWarningLevelErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANWarningLevelErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANPassiveLevelErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANPassiveLevelErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANBitStuffingErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANBitStuffingErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANFormattingErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANFormattingErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANAcknowledgeErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANAcknowledgeErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANBusBit_1StateErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANBusBit_1StateErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANBusBit_0StateErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANBusBit_0StateErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANCRCErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANCRCErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANDataLostErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANDataLostErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANRxBufferWLErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANRxBufferWLErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANRxBufferFullErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANRxBufferFullErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANTxBufferWLErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANTxBufferWLErrorCounter, ASlaveNo, 0, 0);
}

std::uint32_t TEthercatMaster::GetCANTxBufferFullErrorCounter(int ASlaveNo)
{
    return EcaRead<std::uint32_t>(*this, EcaRowGetCANTxBufferFullErrorCounter, ASlaveNo, 0, 0);
}

void TEthercatMaster::SetSJCameraTrigRate(int ASlaveNo, std::uint16_t AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSJCameraTrigRate, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetSJDigitalOutStatus(int ASlaveNo, std::uint8_t AValue)
{
    EcaWrite<std::uint8_t>(*this, EcaRowSetSJDigitalOutStatus, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetFBGDeviceMode(int ASlaveNo, std::int32_t AValue)
{
    EcaWrite<std::int32_t>(*this, EcaRowSetFBGDeviceMode, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetFBGTargetWaveLength(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetFBGTargetWaveLength, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSensorWaveLengthLow(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSensorWaveLengthLow, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetSensorWaveLengthHigh(int ASlaveNo, int AChNum, float AValue)
{
    EcaWrite<float>(*this, EcaRowSetSensorWaveLengthHigh, ASlaveNo, AChNum, 0, AValue);
}

void TEthercatMaster::SetLedOnOff(int ASlaveNo, int AChNum, bool AValue)
{
    EcaWrite<std::uint8_t>(*this, EcaRowSetLedOnOff, ASlaveNo, AChNum, 0, static_cast<std::uint8_t>(AValue ? 1 : 0));
}

void TEthercatMaster::ToggleDynamicEcatFrameResize(int ASlaveNo, bool AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowToggleDynamicEcatFrameResize, ASlaveNo, 0, 0, static_cast<std::uint16_t>(AValue ? 1 : 0));
}

void TEthercatMaster::ToggleSecondaryBusTurnOff(int ASlaveNo, bool AValue)
{
    EcaWrite<std::uint16_t>(*this, EcaRowToggleSecondaryBusTurnOff, ASlaveNo, 0, 0, static_cast<std::uint16_t>(AValue ? 1 : 0));
}

// ---- composite accessors ---------------------------------------------------------------------------------

namespace {

const TSlave& EcaDetected(const TSlaveList& AList, int ASlaveNo)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(AList.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    return *AList[static_cast<std::size_t>(ASlaveNo)];
}

// The words of the sensor memory's guarded write: they open and close the type entry.
struct TEcaSensorMemoryWord {
    const char* Name;
    std::uint32_t Value;
};
constexpr std::array<TEcaSensorMemoryWord, 2> EcaQuavelSensorMemoryWords = {{
    {"write enable", 0x454E4142u},
    {"write protect", 0x50524F54u},
}};

template <typename T>
T EcaSdoValue(TEthercatMaster& AMaster, int ASlaveNo, std::uint16_t AObject, std::uint8_t ASub, T ADefault, bool* AAnswered = nullptr)
{
    std::uint8_t buffer[16] = {};
    int size = sizeof(T);
    const bool answered = SDORead(&AMaster.ecx_context, EcaPosition(ASlaveNo), AObject, ASub, false, size, buffer, SdoTimeout, true) > 0;
    if (AAnswered != nullptr)
        *AAnswered = answered;
    if (!answered)
        return ADefault;
    T value{};
    std::memcpy(&value, buffer, sizeof(T));
    return value;
}

template <typename T>
void EcaSdoPut(TEthercatMaster& AMaster, int ASlaveNo, std::uint16_t AObject, std::uint8_t ASub, T AValue, int ASize = sizeof(T))
{
    SDOWrite(&AMaster.ecx_context, EcaPosition(ASlaveNo), AObject, ASub, false, ASize, &AValue, SdoTimeout, true);
}

template <typename T>
T EcaReplyValue(const std::uint8_t* AReply, int AAt)
{
    T value{};
    std::memcpy(&value, AReply + AAt, std::min<std::size_t>(sizeof(T), static_cast<std::size_t>(12 - AAt)));
    return value;
}

// The range-list rows: count at sub-index 3, entries from 4 (2 bytes each).
TDeviceRangesInfo EcaRangeList(TEthercatMaster& AMaster, int ASlaveNo, int ABase, int AChNum, int ALimit)
{
    TDeviceRangesInfo info;
    const std::uint16_t object = EcaObject(ABase, AChNum);
    info.Cnt = EcaSdoValue<std::uint16_t>(AMaster, ASlaveNo, object, 3, 0);
    if (info.Cnt > ALimit)
        return info;
    for (int i = 0; i < info.Cnt; ++i)
        info.Ranges[static_cast<std::size_t>(i)] = EcaSdoValue<std::uint16_t>(AMaster, ASlaveNo, object, EcaSubIndex(4 + i), 0);
    return info;
}

} // namespace

std::uint8_t TEthercatMaster::GetPelmirtTH_HVMeasureType(int ASlaveNo, int AChNum)
{
    std::uint8_t value = 0;
    SDOReadFixed(&ecx_context, EcaPosition(ASlaveNo), EcaObject(0x8040, AChNum), 1, false, 1, &value, SdoTimeout);
    return value;
}

std::uint16_t TEthercatMaster::GetVoltageGain(int ASlaveNo, int AChNum)
{
    std::uint16_t code = 0;
    if (ReadSDOVoltageGain(&ecx_context, ASlaveNo, AChNum, code) <= 0)
        return 0;
    return code >= 1 && code <= 8 ? static_cast<std::uint16_t>(1u << (code - 1)) : 0;
}

std::uint16_t TEthercatMaster::GetPrimaryPort(int ASlaveNo, int& ASDOReadResult)
{
    std::uint16_t value = 0;
    int size = 2;
    ASDOReadResult = SDORead(&ecx_context, EcaPosition(ASlaveNo), 0x8010, 9, false, size, &value, SdoTimeout, true);
    return ASDOReadResult > 0 ? value : 0;
}

std::array<std::int32_t, 4> TEthercatMaster::DIOReadModuleType(int ASlaveNo)
{
    std::array<std::int32_t, 4> idents{};
    int size = 16;
    if (SDORead(&ecx_context, EcaPosition(ASlaveNo), 0xF030, 1, true, size, idents.data(), SdoTimeout, true) <= 0)
        idents = {};
    return idents;
}

void TEthercatMaster::DIOResetOnStopMeasure(int ASlaveNo, const std::vector<std::uint8_t>& AValue)
{
    SDOWrite(&ecx_context, EcaPosition(ASlaveNo), 0x8020, 1, false, static_cast<int>(AValue.size()), AValue.data(), SdoTimeout, true);
}

bool TEthercatMaster::IsModuleDetected(int ASlaveNo, int AChIndex, bool AWarning)
{
    return ReadSDOModuleDetected(&ecx_context, ASlaveNo, AChIndex, AWarning);
}

void TEthercatMaster::GetECATErrors() { PopLibraryError(&ecx_context); }

int TEthercatMaster::ReadTEDS(int ASlaveNo, std::uint8_t AChNum, std::uint8_t APage, bool& AFound, QByteArray& AData)
{
    AData = QByteArray(32, '\0');
    AFound = false;
    const std::uint8_t page[4] = {APage, 0, 0, 0};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    int result = EthercatDeviceSendCommand(ASlaveNo, AChNum, 82, 0, 0, page, 4, reply, size, 3000);
    if (result != 0)
        return result;
    std::memcpy(AData.data(), reply + 4, 8);
    AFound = true;
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t start = 8 + 12 * k;
        std::uint8_t data[4];
        std::memcpy(data, &start, 4);
        std::memset(reply, 0, sizeof(reply));
        size = 12;
        result = EthercatDeviceSendCommand(ASlaveNo, AChNum, 83, 0, 0, data, 4, reply, size, EcaCommandTimeout);
        if (result != 0) {
            AFound = false;
            return result;
        }
        std::memcpy(AData.data() + 8 + 12 * k, reply, 12);
    }
    AData.remove(0, 1);
    return 0;
}

int TEthercatMaster::SetBridgeUnbalanceCmd(int ASlaveNo, int AChNum, float ABridgeUnbalance)
{
    constexpr TEcaRow row{"SetBridgeUnbalanceCmd", EcaPath::Cmd, 0, false, 0, 0, -1, EcaRule::Fixed, 4, 135, 16, 4, 4, 4, 0, 0.0};
    return EcaWrite<float>(*this, row, ASlaveNo, AChNum, 0, ABridgeUnbalance);
}

TDeviceRangesInfo TEthercatMaster::GetDeviceRanges(int ASlaveNo, int AChNum) { return EcaRangeList(*this, ASlaveNo, 0x8050, AChNum, 20); }

TDeviceRangesInfo TEthercatMaster::GetACC1Ranges(int ASlaveNo, int AChNum) { return EcaRangeList(*this, ASlaveNo, 0x8050, AChNum, 20); }

TDeviceRangesInfo TEthercatMaster::GetMEMSRanges(int ASlaveNo, int AChNum) { return EcaRangeList(*this, ASlaveNo, 0x8050, AChNum, 20); }

TDeviceRangesInfo TEthercatMaster::GetSTG_1CurrentRanges(int ASlaveNo, int AChNum)
{
    return EcaRangeList(*this, ASlaveNo, 0x8080, AChNum, 5);
}

TDeviceRangesInfo TEthercatMaster::GetSTGFilterRanges(int ASlaveNo, int AChNum)
{
    TDeviceRangesInfo info;
    const std::uint16_t object = EcaObject(0x8060, AChNum);
    info.Cnt = EcaSdoValue<std::uint16_t>(*this, ASlaveNo, object, 1, 0);
    if (info.Cnt >= 4) {
        core::EventLogInfo(core::eg_ECAT, QStringLiteral("TEthercatMaster.GetSTGFilterRanges"),
                           QStringLiteral("Num. of filters returned by channel is invalid, ch: %1").arg(AChNum));
        info.Cnt = 4;
    }
    for (int i = 0; i <= info.Cnt; ++i)
        info.Ranges[static_cast<std::size_t>(i)] = EcaSdoValue<std::uint16_t>(*this, ASlaveNo, object, EcaSubIndex(2 + i), 0);
    return info;
}

void TEthercatMaster::SetSTG_1Excitation(int ASlaveNo, int AChNum, float AUExc, float AIExc, std::uint16_t AExcUnit, std::uint16_t AExcType)
{
    const long long rounded = std::llround(static_cast<double>(AIExc));
    const auto current = static_cast<std::uint16_t>(rounded < 0 ? 0 : rounded);
    if (FSlavesState == 2) {
        const std::uint16_t object = EcaObject(0x8040, AChNum);
        EcaSdoPut<std::uint16_t>(*this, ASlaveNo, object, 33, AExcType);
        EcaSdoPut<std::uint16_t>(*this, ASlaveNo, object, 8, AExcUnit);
        EcaSdoPut<std::uint16_t>(*this, ASlaveNo, object, 7, current);
        EcaSdoPut<float>(*this, ASlaveNo, object, 28, AUExc);
        return;
    }
    std::uint8_t record[8] = {};
    std::memcpy(record, &AUExc, 4);
    std::memcpy(record + 4, &current, 2);
    record[6] = static_cast<std::uint8_t>(AExcUnit);
    record[7] = static_cast<std::uint8_t>(AExcType);
    EcaCommand(*this, ASlaveNo, AChNum, 185, 0, record, 8, nullptr);
}

bool TEthercatMaster::GetLVHas10VRangeOnly(int ASlaveNo) { return GetHWVersionInt(ASlaveNo, 0) == 3; }

namespace {

constexpr TEcaRow EcaRowPelmirLVChannel{"PelmirLV", EcaPath::Sdo, 0x8040, true, 0, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 0.0};

} // namespace

float TEthercatMaster::GetPelmirLVOffset(int ASlaveNo, int AChNum, std::uint8_t ARange)
{
    return EcaRead<float>(*this, EcaRowPelmirLVChannel, ASlaveNo, AChNum, 0, ARange == 1 ? 11 : 2);
}

float TEthercatMaster::GetPelmirLVGain(int ASlaveNo, int AChNum, std::uint8_t ARange)
{
    return EcaRead<float>(*this, EcaRowPelmirLVChannel, ASlaveNo, AChNum, 0, ARange == 1 ? 4 : 3);
}

float TEthercatMaster::GetPelmirLVGainCorrection(int ASlaveNo, int AChNum, std::uint8_t AIndex)
{
    return EcaRead<float>(*this, EcaRowPelmirLVChannel, ASlaveNo, AChNum, 0, AIndex == 1 ? 13 : 12);
}

QString TEthercatMaster::GetACC1ModuleFW(int ASlaveNo, int AChNum)
{
    const auto w = EcaSdoValue<std::uint16_t>(*this, ASlaveNo, EcaObject(0x9000, AChNum), 1, 0);
    return QString::number(w >> 8, 16).toUpper() + QLatin1Char('.') + QString::number(w & 0xFF, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

float TEthercatMaster::GetRTDpResistanceGain(int ASlaveNo, int AChNum, int ARangeIdx)
{
    constexpr int subs[3] = {2, 3, 7};
    if (ARangeIdx < 0 || ARangeIdx > 2)
        return 1.0f;
    const TEcaRow row{"GetRTDpResistanceGain", EcaPath::Sdo, 0x8040, true, 0, 0, -1, EcaRule::Fixed, 4, 0, 0, 4, 4, 4, 0, 1.0};
    return EcaRead<float>(*this, row, ASlaveNo, AChNum, 0, subs[ARangeIdx]);
}

bool TEthercatMaster::GetRTDInternalShort(int ASlaveNo) { return EcaSdoValue<std::uint16_t>(*this, ASlaveNo, 0x8020, 9, 0) == 1; }

std::uint16_t TEthercatMaster::GetRTDConnectionTypeMode(int ASlaveNo, int AChNum)
{
    const std::uint8_t command[12] = {0, 0, 223, EcaChannel(AChNum)};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatSendCommand(ASlaveNo, command, 12, reply, size, EcaCommandTimeout);
    return EcaReplyValue<std::uint16_t>(reply, 8);
}

std::uint8_t TEthercatMaster::GetTCTypeIndex(int ASlaveNo, int AChNum)
{
    std::int32_t type = 999;
    ReadSDOTCType(&ecx_context, ASlaveNo, AChNum, type);
    const auto low = static_cast<std::int8_t>(type & 0xFF);
    return low >= 1 && low <= 8 ? static_cast<std::uint8_t>(low) : 0;
}

std::uint8_t TEthercatMaster::GetTCTypeTH1Index(int ASlaveNo, int AChNum)
{
    std::int32_t type = 999;
    ReadSDOTCType(&ecx_context, ASlaveNo, AChNum, type);
    return 0; // type code 4 and every other code give 0 for these modules
}

void TEthercatMaster::GetTavrenTH_HSMeasureModeAndRange(int ASlaveNo, int AChNum, std::uint32_t& AMeasureMode, std::uint32_t& ARange)
{
    const std::uint8_t data[8] = {};
    std::uint8_t reply[12] = {};
    EcaCommand(*this, ASlaveNo, AChNum, 142, 0, data, 8, reply);
    AMeasureMode = EcaReplyValue<std::uint32_t>(reply, 4);
    ARange = EcaReplyValue<std::uint32_t>(reply, 8);
}

void TEthercatMaster::GetTHMode(int ASlaveNo, int AChNum, std::uint16_t& AMeasureType, std::uint16_t& ARange)
{
    const std::uint8_t command[12] = {0, 0, 142, EcaChannel(AChNum)};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatSendCommand(ASlaveNo, command, 12, reply, size, EcaCommandTimeout);
    AMeasureType = EcaReplyValue<std::uint16_t>(reply, 4);
    ARange = EcaReplyValue<std::uint16_t>(reply, 8);
    if (EcaDetected(FDetectedSlaves, ASlaveNo).SlaveId == 253 && AMeasureType == 1)
        ARange = ARange == 6 ? 0 : 1;
}

void TEthercatMaster::GetInternalShuntCmd(int ASlaveNo, int AChNum, int AShuntIndex, std::uint32_t& AShuntVal, int& AMaxShuntIndex)
{
    if (AShuntIndex < 0 || AShuntIndex > 255)
        EcaRangeCheckError();
    std::uint8_t reply[12] = {};
    EcaCommand(*this, ASlaveNo, AChNum, 174, 0, nullptr, 0, reply, static_cast<std::uint8_t>(AShuntIndex));
    AShuntVal = EcaReplyValue<std::uint32_t>(reply, 4);
    AMaxShuntIndex = EcaReplyValue<std::int32_t>(reply, 8);
}

float TEthercatMaster::GetPelmirAmplBalanceOffset(int ASlaveNo, int AChNum, int ARangeIndex)
{
    const std::uint8_t sub = EcaSubIndex(ARangeIndex);
    const std::uint8_t data[4] = {};
    std::uint8_t reply[12] = {};
    EcaCommand(*this, ASlaveNo, AChNum, 247, sub, data, 4, reply);
    return EcaReplyValue<float>(reply, 4);
}

void TEthercatMaster::GetPelmirAmplBalanceAdjustDateAndTemp(int ASlaveNo, double& AOutAdjustDate, std::int16_t& AOutAdjustTemp)
{
    AOutAdjustDate = 0;
    AOutAdjustTemp = 0;
    std::uint8_t reply[12] = {};
    EcaCommand(*this, ASlaveNo, 0, 244, 0, nullptr, 0, reply);
    AOutAdjustDate = EcaReplyValue<double>(reply, 4);
    AOutAdjustTemp = EcaReplyValue<std::int16_t>(reply, 0);
}

void TEthercatMaster::GetExcitationSettingsCmd(int ASlaveNo, int AChNum, float& AUExc, std::uint8_t& AExcUnit, std::uint8_t& AExcType)
{
    const std::uint8_t data[8] = {};
    std::uint8_t reply[12] = {};
    EcaCommand(*this, ASlaveNo, AChNum, 186, 0, data, 8, reply);
    AUExc = EcaReplyValue<float>(reply, 4);
    AExcUnit = reply[10];
    AExcType = reply[11];
}

void TEthercatMaster::GetCFBExcitationSettingsCmd(int ASlaveNo, int AChNum, std::uint32_t& AExcIndex, std::uint16_t& AIExc,
                                                  std::uint8_t& AExcUnit, std::uint8_t& AExcType)
{
    const std::uint8_t data[8] = {};
    std::uint8_t reply[12] = {};
    EcaCommand(*this, ASlaveNo, AChNum, 186, 0, data, 8, reply);
    AExcIndex = EcaReplyValue<std::uint32_t>(reply, 4);
    AIExc = EcaReplyValue<std::uint16_t>(reply, 8);
    AExcUnit = reply[10];
    AExcType = reply[11];
}

// ---- motion sensor -----------------------------------------------------------------------------------------

namespace {

// A whole-device setting of 0x8020 (4 bytes) in PreOp, else a command on channel 0 (reply 4-5).
std::uint16_t EcaMemsSetting(TEthercatMaster& AMaster, int ASlaveNo, std::uint8_t ASub, std::uint8_t ACode)
{
    if (AMaster.FSlavesState == 2)
        return static_cast<std::uint16_t>(EcaSdoValue<std::uint32_t>(AMaster, ASlaveNo, 0x8020, ASub, 0) & 0xFFFF);
    const std::uint8_t data[4] = {};
    std::uint8_t reply[12] = {};
    EcaCommand(AMaster, ASlaveNo, 0, ACode, 0, data, 4, reply);
    return EcaReplyValue<std::uint16_t>(reply, 4);
}

void EcaPutMemsSetting(TEthercatMaster& AMaster, int ASlaveNo, std::uint8_t ASub, std::uint8_t ACode, std::uint32_t AValue)
{
    if (AMaster.FSlavesState == 2)
        EcaSdoPut<std::uint32_t>(AMaster, ASlaveNo, 0x8020, ASub, AValue);
    else
        EcaCommand(AMaster, ASlaveNo, 0, ACode, 0, &AValue, 4, nullptr);
}

} // namespace

teds::TAmplifierAlignType TEthercatMaster::GetMEMSAlignment(int ASlaveNo)
{
    switch (EcaMemsSetting(*this, ASlaveNo, 20, 98)) {
    case 0:
        return teds::aaOff;
    case 1:
        return teds::aaGravity;
    case 2:
        return teds::aaVector;
    default:
        return teds::aaInvalid;
    }
}

void TEthercatMaster::SetMEMSAlignment(int ASlaveNo, teds::TAmplifierAlignType AAlignment)
{
    std::uint32_t code = 0;
    if (AAlignment == teds::aaGravity)
        code = 1;
    else if (AAlignment == teds::aaVector)
        code = 2;
    else if (AAlignment == teds::aaRealignOrigin)
        code = 11;
    EcaPutMemsSetting(*this, ASlaveNo, 20, 97, code);
}

teds::TAmplifierGravityCorrType TEthercatMaster::GetMEMSGravityCorr(int ASlaveNo)
{
    const std::uint16_t code = EcaMemsSetting(*this, ASlaveNo, 23, 102);
    return code == 0 ? teds::gcOff : (code == 1 ? teds::gcOn : teds::gcInvalid);
}

void TEthercatMaster::SetMEMSGravityCorr(int ASlaveNo, teds::TAmplifierGravityCorrType AGravityCorr)
{
    if (AGravityCorr == teds::gcOff)
        EcaPutMemsSetting(*this, ASlaveNo, 23, 101, 0);
    else if (AGravityCorr == teds::gcOn)
        EcaPutMemsSetting(*this, ASlaveNo, 23, 101, 1);
    else if (AGravityCorr == teds::gcRecalculate)
        EcaPutMemsSetting(*this, ASlaveNo, 23, 99, 11);
}

teds::TAmplifierAngleCorrType TEthercatMaster::GetMEMSAngleCorr(int ASlaveNo)
{
    return EcaMemsSetting(*this, ASlaveNo, 24, 104) == 1 ? teds::acOn : teds::acOff;
}

void TEthercatMaster::SetMEMSAngleCorr(int ASlaveNo, teds::TAmplifierAngleCorrType AAngleCorr)
{
    EcaPutMemsSetting(*this, ASlaveNo, 24, 103, AAngleCorr == teds::acOn ? 1 : 0);
}

void TEthercatMaster::GetMEMSAlignmentVector(int ASlaveNo, teds::TAmplifierAlignmentVectorType AVectorType, std::vector<float>& AVector)
{
    const int t = static_cast<int>(AVectorType);
    if (t < 0 || t > 2)
        return;
    for (int i = 0; i < 3; ++i) {
        float value = 0;
        if (FSlavesState == 2) {
            value = EcaSdoValue<float>(*this, ASlaveNo, EcaObject(0x8040, i), static_cast<std::uint8_t>(13 + t), 0.0f);
        } else {
            const std::uint8_t data[4] = {};
            std::uint8_t reply[12] = {};
            EcaCommand(*this, ASlaveNo, i, 107, static_cast<std::uint8_t>(t), data, 4, reply);
            value = EcaReplyValue<float>(reply, 4);
        }
        if (static_cast<std::size_t>(i) >= AVector.size())
            EcaRangeCheckError();
        AVector[static_cast<std::size_t>(i)] = value;
    }
}

void TEthercatMaster::SetMEMSAlignmentVector(int ASlaveNo, teds::TAmplifierAlignmentVectorType AVectorType, const std::vector<float>& AVector)
{
    const int t = static_cast<int>(AVectorType);
    if (t < 0 || t > 2 || AVector.size() != 3)
        return;
    for (int i = 0; i < 3; ++i) {
        const float value = AVector[static_cast<std::size_t>(i)];
        if (FSlavesState == 2)
            EcaSdoPut<float>(*this, ASlaveNo, EcaObject(0x8040, i), static_cast<std::uint8_t>(13 + t), value);
        else
            EcaCommand(*this, ASlaveNo, i, 106, static_cast<std::uint8_t>(t), &value, 4, nullptr);
    }
}

void TEthercatMaster::GetMEMSGravityVectorSum(int ASlaveNo, teds::TAmplifierAlignmentVectorSumType AVectorSumType, float& AVectorSum)
{
    const int t = static_cast<int>(AVectorSumType);
    if (t < 0 || t > 1)
        return;
    if (FSlavesState == 2) {
        AVectorSum = EcaSdoValue<float>(*this, ASlaveNo, 0x8020, static_cast<std::uint8_t>(21 + t), AVectorSum);
        return;
    }
    const std::uint8_t data[4] = {};
    std::uint8_t reply[12] = {};
    EcaCommand(*this, ASlaveNo, 0, 109, static_cast<std::uint8_t>(t), data, 4, reply);
    AVectorSum = EcaReplyValue<float>(reply, 4);
}

void TEthercatMaster::SetMEMSGravityVectorSum(int ASlaveNo, teds::TAmplifierAlignmentVectorSumType AVectorSumType, float AVectorSum)
{
    const int t = static_cast<int>(AVectorSumType);
    if (t < 0 || t > 1)
        return;
    if (FSlavesState == 2)
        EcaSdoPut<float>(*this, ASlaveNo, 0x8020, static_cast<std::uint8_t>(21 + t), AVectorSum);
    else
        EcaCommand(*this, ASlaveNo, 0, 108, static_cast<std::uint8_t>(t), &AVectorSum, 4, nullptr);
}

// ---- sensor memory ------------------------------------------------------------------------------------------

void TEthercatMaster::SetQUAVEL_10KSensorType(int ASlaveNo, int AChNum, std::int32_t ASensorType)
{
    const std::uint16_t object = EcaObject(0x8040, AChNum);
    // The guard words go without the failure line of the SDO helpers, which would show their bytes.
    auto guard = [&](const TEcaSensorMemoryWord& AWord) {
        if (SDOWrite(&ecx_context, EcaPosition(ASlaveNo), object, 1, false, 4, &AWord.Value, SdoTimeout, false) == 0)
            core::EventLogWarning(core::eg_ECAT, QStringLiteral("TEthercatMaster.SetQUAVEL_10KSensorType"),
                                  QStringLiteral("Slave Idx: %1 Ch: %2 sensor memory %3 word not answered")
                                      .arg(ASlaveNo)
                                      .arg(AChNum)
                                      .arg(QString::fromLatin1(AWord.Name)));
    };
    guard(EcaQuavelSensorMemoryWords[0]);
    FSleepMs(150);
    EcaSdoPut<std::int32_t>(*this, ASlaveNo, object, 1, ASensorType);
    FSleepMs(150);
    guard(EcaQuavelSensorMemoryWords[1]);
}

QString TEthercatMaster::GetQUAVEL_10KSensorHWVersion(int ASlaveNo, int AChNum)
{
    char buffer[12] = {};
    if (FSlavesState == 2) {
        int size = 12;
        SDORead(&ecx_context, EcaPosition(ASlaveNo), EcaObject(0x8040, AChNum), 6, false, size, buffer, SdoTimeout, true);
        return QString::fromLatin1(buffer, static_cast<qsizetype>(strnlen(buffer, 10)));
    }
    const std::uint8_t data[4] = {};
    std::uint8_t reply[12] = {};
    EcaCommand(*this, ASlaveNo, AChNum, 129, 0, data, 4, reply);
    std::memcpy(buffer, reply + 4, 8);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(strnlen(buffer, 8)));
}

void TEthercatMaster::SetQUAVEL_10KSensorHWVersion(int ASlaveNo, int AChNum, const QString& AHWVersion)
{
    QByteArray bytes = AHWVersion.toLatin1();
    bytes.append('\0');
    const int size = static_cast<int>(std::min<qsizetype>(bytes.size(), 10));
    SDOWrite(&ecx_context, EcaPosition(ASlaveNo), EcaObject(0x8040, AChNum), 6, false, size, bytes.constData(), SdoTimeout, true);
}

// ---- sync junction, CAN FD, analog outputs, fibre Bragg grating ------------------------------------------------

std::uint8_t TEthercatMaster::GetSJDigitalInStatus(int ASlaveNo)
{
    const auto value = EcaSdoValue<std::uint32_t>(*this, ASlaveNo, 0x6000, 7, 0);
    return value < 256 ? static_cast<std::uint8_t>(value) : 0;
}

void TEthercatMaster::GetSJStatus(int ASlaveNo, bool& ALocked, bool& AWarning, bool& AError)
{
    ALocked = false;
    AWarning = true;
    AError = true;
    bool answered = false;
    std::uint8_t bit = EcaSdoValue<std::uint8_t>(*this, ASlaveNo, 0x6000, 1, 0, &answered);
    if (answered)
        ALocked = (bit & 1) != 0;
    bit = EcaSdoValue<std::uint8_t>(*this, ASlaveNo, 0x6000, 2, 0, &answered);
    if (answered)
        AWarning = (bit & 1) != 0;
    bit = EcaSdoValue<std::uint8_t>(*this, ASlaveNo, 0x6000, 4, 0, &answered);
    if (answered)
        AError = (bit & 1) != 0;
}

void TEthercatMaster::SetNBRPrescalarForTavrenCANFD(int ASlaveNo, std::uint16_t APrescalar, int APortInd)
{
    EcaSdoPut<std::uint16_t>(*this, ASlaveNo, EcaObject(0x8040, APortInd), 7, APrescalar);
}

void TEthercatMaster::SetNBRSEG1ForTavrenCANFD(int ASlaveNo, std::uint16_t ASEG1, int APortInd)
{
    EcaSdoPut<std::uint16_t>(*this, ASlaveNo, EcaObject(0x8040, APortInd), 8, ASEG1);
}

void TEthercatMaster::SetNBRSEG2ForTavrenCANFD(int ASlaveNo, std::uint16_t ASEG2, int APortInd)
{
    EcaSdoPut<std::uint16_t>(*this, ASlaveNo, EcaObject(0x8040, APortInd), 9, ASEG2);
}

void TEthercatMaster::SetNBRSJWForTavrenCANFD(int ASlaveNo, std::uint16_t ASJW, int APortInd)
{
    EcaSdoPut<std::uint16_t>(*this, ASlaveNo, EcaObject(0x8040, APortInd), 10, ASJW);
}

void TEthercatMaster::SetAOFailSafeModeCmd(int ASlaveNo, int AChNum, std::uint32_t AMode, float AValue)
{
    std::uint8_t data[8];
    std::memcpy(data, &AMode, 4);
    std::memcpy(data + 4, &AValue, 4);
    EcaCommand(*this, ASlaveNo, AChNum, 120, 0, data, 8, nullptr);
}

void TEthercatMaster::SetAOut(int ASlaveNo, int ALine, float AValue)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    std::lock_guard lock(slave.OutputLock);
    const long long offset = static_cast<long long>(ALine) * 4;
    if (offset < 0 || offset + 4 > static_cast<long long>(slave.Outputs.size()))
        EcaRangeCheckError();
    std::memcpy(slave.Outputs.data() + offset, &AValue, 4);
}

std::uint32_t TEthercatMaster::GetFBGActiveChannels(int ASlaveNo)
{
    const std::uint8_t command[12] = {0, 0, 84, 0};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatSendCommand(ASlaveNo, command, 12, reply, size, EcaCommandTimeout);
    return EcaReplyValue<std::uint32_t>(reply, 4);
}

// ---- the second share's accessors with rules of their own ------------------------------------------------------

namespace {

// A raw device command: the 12 bytes built here, the reply not examined.
void EcaRawCommand(TEthercatMaster& AMaster, int ASlaveNo, std::uint8_t ACode, std::uint8_t AChannel, const void* AData = nullptr,
                   int ADataBytes = 0)
{
    std::uint8_t command[12] = {0, 0, ACode, AChannel};
    if (AData != nullptr)
        std::memcpy(command + 4, AData, static_cast<std::size_t>(std::min(ADataBytes, 8)));
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    AMaster.EthercatSendCommand(ASlaveNo, command, 12u, reply, size, static_cast<std::uint32_t>(EcaCommandTimeout));
}

TSlave& EcaDetectedSlave(TSlaveList& AList, int ASlaveNo)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(AList.size()) || !AList[static_cast<std::size_t>(ASlaveNo)])
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    return *AList[static_cast<std::size_t>(ASlaveNo)];
}

// The master's time fields are shared with the cyclic thread: they change under FTimeSync, which
// exists while the chain is up (before that no cyclic thread runs).
template <typename F>
auto EcaUnderTimeSync(const TEthercatMaster& AMaster, F AAction)
{
    if (!AMaster.FTimeSync)
        return AAction();
    std::lock_guard lock(*AMaster.FTimeSync);
    return AAction();
}

// The process-data watchdog time register of the slave controller (100 µs units).
constexpr std::uint16_t EcaEscProcessDataWatchdog = 0x0420;

} // namespace

void TEthercatMaster::SetInternalShuntCmd(int ASlaveNo, int AChNum, int AShuntIndex, std::uint32_t AInternalShunt)
{
    const std::uint8_t channel = EcaChannel(AChNum);
    if (AShuntIndex < 0 || AShuntIndex > 255)
        EcaRangeCheckError();
    EcaCommand(*this, ASlaveNo, channel, 175, 0, &AInternalShunt, 4, nullptr, static_cast<std::uint8_t>(AShuntIndex));
}

void TEthercatMaster::SetRTDpResistanceGain(int ASlaveNo, int AChNum, int ARangeIdx, float AGain)
{
    constexpr int subs[3] = {2, 3, 7};
    if (ARangeIdx < 0 || ARangeIdx > 2)
        return;
    EcaWrite<float>(*this, EcaRowSetRTDpResistanceGain, ASlaveNo, AChNum, 0, AGain, subs[ARangeIdx]);
}

void TEthercatMaster::SetPelmirTH_HSAdvancedDebugMode(int ASlaveNo)
{
    EcaWrite<std::uint8_t>(*this, EcaRowSetPelmirTH_HSAdvancedDebugMode, ASlaveNo, 0, 0, 1);
}

void TEthercatMaster::SetTCTypeIndex(int ASlaveNo, int AChNum, int ATypeIndex)
{
    if (ATypeIndex >= 0 && ATypeIndex <= 8)
        WriteSDOTCType(&ecx_context, ASlaveNo, AChNum, ATypeIndex);
}

void TEthercatMaster::SetTCTypeTH1Index(int ASlaveNo, int AChNum, int ATypeIndex)
{
    if (ATypeIndex == 0)
        WriteSDOTCType(&ecx_context, ASlaveNo, AChNum, 4);
}

void TEthercatMaster::SetTavrenTH_HSMeasureModeAndRange(int ASlaveNo, int AChNum, std::uint32_t AMeasureMode, std::uint32_t ARange)
{
    std::uint8_t data[8];
    std::memcpy(data, &AMeasureMode, 4);
    std::memcpy(data + 4, &ARange, 4);
    EcaCommand(*this, ASlaveNo, AChNum, 140, 0, data, 8, nullptr);
}

void TEthercatMaster::SetTHMode(int ASlaveNo, int AChNum, std::uint16_t AMeasureType, std::uint16_t ARange)
{
    const std::uint8_t channel = EcaChannel(AChNum);
    std::uint32_t range = ARange;
    if (EcaDetectedSlave(FDetectedSlaves, ASlaveNo).SlaveId == 253 && AMeasureType == 1)
        range = ARange == 0 ? 3 : (ARange == 1 ? 6 : 1);
    std::uint8_t data[8];
    const std::uint32_t type = AMeasureType;
    std::memcpy(data, &type, 4);
    std::memcpy(data + 4, &range, 4);
    EcaRawCommand(*this, ASlaveNo, 140, channel, data, 8);
}

void TEthercatMaster::SetRTDConnectionTypeMode(int ASlaveNo, int AChNum, std::uint32_t AConnectionType)
{
    std::uint8_t data[8] = {};
    std::memcpy(data + 4, &AConnectionType, 4);
    EcaRawCommand(*this, ASlaveNo, 222, EcaChannel(AChNum), data, 8);
}

void TEthercatMaster::SetExcitationSettingsCmd(int ASlaveNo, int AChNum, float AUExc, std::uint8_t AExcUnit, std::uint8_t AExcType)
{
    std::uint8_t record[8] = {};
    std::memcpy(record, &AUExc, 4);
    record[6] = AExcUnit;
    record[7] = AExcType;
    EcaCommand(*this, ASlaveNo, AChNum, 185, 0, record, 8, nullptr);
}

void TEthercatMaster::SetCFBExcitationSettingsCmd(int ASlaveNo, int AChNum, std::uint32_t AExcIndex, std::uint16_t AIExc,
                                                  std::uint8_t AExcUnit, std::uint8_t AExcType)
{
    std::uint8_t record[8] = {};
    std::memcpy(record, &AExcIndex, 4);
    std::memcpy(record + 4, &AIExc, 2);
    record[6] = AExcUnit;
    record[7] = AExcType;
    EcaCommand(*this, ASlaveNo, AChNum, 185, 0, record, 8, nullptr);
}

void TEthercatMaster::SetVoltageGain(int ASlaveNo, int AChNum, std::uint16_t AGain)
{
    // Gain 0 is code 0, gain 2^(k-1) code k.
    std::uint16_t code = 0;
    if (AGain != 0) {
        if ((AGain & (AGain - 1)) != 0 || AGain > 128)
            return;
        code = 1;
        for (std::uint16_t g = AGain; g > 1; g = static_cast<std::uint16_t>(g >> 1))
            ++code;
    }
    WriteSDOVoltageGain(&ecx_context, ASlaveNo, AChNum, code);
}

void TEthercatMaster::SetFilterType(int ASlaveNo, int AChNum, float AFilterType)
{
    if (ASlaveNo < 0)
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    if (ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return;
    std::uint8_t sub = 0;
    switch (FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId) {
    case 100:
    case 160:
        sub = 8;
        break;
    case 106:
        sub = 17;
        break;
    case 235:
        sub = 12;
        break;
    default:
        return;
    }
    EcaSdoPut<float>(*this, ASlaveNo, EcaObject(0x8040, AChNum), sub, AFilterType);
}

void TEthercatMaster::SetFilterTypeCmd(int ASlaveNo, int AChNum, float AFilterType)
{
    std::uint8_t data[8] = {};
    std::memcpy(data + 4, &AFilterType, 4);
    EcaRawCommand(*this, ASlaveNo, 141, EcaChannel(AChNum), data, 8);
}

void TEthercatMaster::SetPelmirLVOffset(int ASlaveNo, int AChNum, std::uint8_t ARange, float AOffset)
{
    EcaWrite<float>(*this, EcaRowPelmirLVChannel, ASlaveNo, AChNum, 0, AOffset, ARange == 1 ? 11 : 2);
}

void TEthercatMaster::SetPelmirLVGain(int ASlaveNo, int AChNum, std::uint8_t ARange, float AGain)
{
    EcaWrite<float>(*this, EcaRowPelmirLVChannel, ASlaveNo, AChNum, 0, AGain, ARange == 1 ? 4 : 3);
}

void TEthercatMaster::SetPelmirLVGainCorrection(int ASlaveNo, int AChNum, std::uint8_t AIndex, float AGain)
{
    EcaWrite<float>(*this, EcaRowPelmirLVChannel, ASlaveNo, AChNum, 0, AGain, AIndex == 1 ? 13 : 12);
}

void TEthercatMaster::SetPelmirAmplBalanceOffset(int ASlaveNo, int AChNum, int ARangeIndex, float AOffset)
{
    const std::uint8_t channel = EcaChannel(AChNum);
    const std::uint8_t sub = EcaSubIndex(ARangeIndex);
    EcaCommand(*this, ASlaveNo, channel, 248, sub, &AOffset, 4, nullptr);
}

void TEthercatMaster::SetPelmirAmplBalanceIgnoreOffset(int ASlaveNo, bool AIgnoreFlag)
{
    // The same command as the per-range offsets; the fourth byte 1 marks the ignore flag.
    const std::uint8_t flag = AIgnoreFlag ? 1 : 0;
    EcaCommand(*this, ASlaveNo, 0, 248, 0, &flag, 1, nullptr, 1);
}

// ---- digital outputs -------------------------------------------------------------------------------------------

void TEthercatMaster::SetDOut(int ASlaveNo, int AChNum, std::uint8_t AValue)
{
    TSlave& slave = EcaDetectedSlave(FDetectedSlaves, ASlaveNo);
    if (AChNum < 0)
        EcaRangeCheckError();
    const auto byte = static_cast<std::size_t>(AChNum / 8);
    const int bit = AChNum % 8;
    std::lock_guard lock(slave.OutputLock);
    if (byte >= slave.Outputs.size())
        EcaRangeCheckError();
    if (AValue == 0)
        slave.Outputs[byte] = static_cast<std::uint8_t>(slave.Outputs[byte] & ~(1u << bit));
    else
        slave.Outputs[byte] = static_cast<std::uint8_t>(slave.Outputs[byte] | ((AValue & 1u) << bit));
}

void TEthercatMaster::SetDOPWM(int ASlaveNo, std::uint32_t APWM)
{
    TSlave& slave = EcaDetectedSlave(FDetectedSlaves, ASlaveNo);
    {
        // Two bits per output: the even one enables the modulation.
        std::lock_guard lock(slave.OutputLock);
        for (std::size_t i = 0; i < slave.PWMEnabled.size(); ++i)
            slave.PWMEnabled[i] = 2 * i < 32 && ((APWM >> (2 * i)) & 1u) != 0;
    }
    EcaWrite<std::uint32_t>(*this, EcaRowSetDOPWM, ASlaveNo, 0, 0, APWM);
}

void TEthercatMaster::SetDOPWMDutyCycle(int ASlaveNo, int AChNum, float ADutyCycle)
{
    TSlave& slave = EcaDetectedSlave(FDetectedSlaves, ASlaveNo);
    if (AChNum < 0)
        EcaRangeCheckError();
    std::lock_guard lock(slave.OutputLock);
    if (static_cast<std::size_t>(AChNum) < slave.PWMDutyCycle.size())
        slave.PWMDutyCycle[static_cast<std::size_t>(AChNum)] = ADutyCycle;
}

void TEthercatMaster::SetDOWatchDogTimeout(int ASlaveNo, float ATimeout)
{
    // The product in single precision, the quotient rounded to nearest, ties to even.
    const float nanoseconds = ATimeout * 1e9f;
    const double units = std::nearbyint(static_cast<double>(nanoseconds) / 100000.0);
    if (units < 0)
        EcaRangeCheckError();
    const auto value = static_cast<std::uint16_t>(units >= 65535 ? 65535 : units);
    const std::uint16_t position = EcaPosition(ASlaveNo);
    std::uint8_t data[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    ecds_FPWR(ecx_context.port, static_cast<std::uint16_t>(position - 1), ec_slave[position].configadr, EcaEscProcessDataWatchdog, 2, data,
              EscTimeout);
}

// ---- CAN ---------------------------------------------------------------------------------------------------------

void TEthercatMaster::SetCANBusSpeed(int ASlaveNo, int APortNum, std::uint16_t ASpeed)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetCANBusSpeed, ASlaveNo, APortNum, 0, ASpeed);
}

// ---- sync junction and time ------------------------------------------------------------------------------------

void TEthercatMaster::SetSJMode(int ASlaveNo, std::uint16_t AMode)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    if (!FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)])
        return; // an empty entry of the list
    TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    if (slave.JBMode == AMode)
        return;
    core::EventLogInfo(core::eg_ECAT, QStringLiteral("TEthercatMaster.SetSJMode"), QStringLiteral("Set ClockMode: %1").arg(AMode));
    EcaWrite<std::uint16_t>(*this, EcaRowSetSJMode, ASlaveNo, 0, 0, AMode);
    slave.JBMode = AMode;
    FResetTimeFilters = true;
    FNeedAbsClockRestart = true;
}

void TEthercatMaster::SetSJIrigYear(int ASlaveNo, std::uint16_t AYear)
{
    EcaWrite<std::uint16_t>(*this, EcaRowSetSJIrigYear, ASlaveNo, 0, 0, AYear);
    FNeedAbsClockRestart = true;
}

void TEthercatMaster::SendSJFlywheelCommand(int ASlaveNo, TFlywheelCalibrationCmd ACommand, std::int16_t& AFlywheelValue)
{
    EcaSdoPut<std::uint16_t>(*this, ASlaveNo, 0x8020, 7, static_cast<std::uint16_t>(ACommand));
    AFlywheelValue = 0;
    AFlywheelValue = EcaSdoValue<std::int16_t>(*this, ASlaveNo, 0x8020, 7, 0);
}

void TEthercatMaster::SetECATTimeAcqStarted(int ASlaveNo, bool AAcqStarted)
{
    if (!FConnected)
        return;
    TSlave& slave = EcaDetectedSlave(FDetectedSlaves, ASlaveNo);
    EcaUnderTimeSync(*this, [&] { slave.Timer.AcqStarted = AAcqStarted; });
}

void TEthercatMaster::SetInternalGPSAbsTime(const TInternalGPSAbsTime& AInternalGPSAbsTime)
{
    EcaUnderTimeSync(*this, [&] { FInternalGpsAbsTime = AInternalGPSAbsTime; });
}

TInternalGPSAbsTime TEthercatMaster::GetInternalGPSAbsTime() const
{
    return EcaUnderTimeSync(*this, [&] { return FInternalGpsAbsTime; });
}

void TEthercatMaster::SetMeasuredTime(std::uint64_t AMeasuredTime, std::uint64_t AWantedTime)
{
    EcaUnderTimeSync(*this, [&] { FTimeMeasurement = {AMeasuredTime, AWantedTime}; });
}

double TEthercatMaster::GetMeasuredTimeDiffInNs() const
{
    return EcaUnderTimeSync(*this, [&] {
        return static_cast<double>(FTimeMeasurement.WantedTime) - static_cast<double>(FTimeMeasurement.MeasuredTime);
    });
}

void TEthercatMaster::SetOPStartOffset(int ASlaveNo, double AOffset)
{
    TSlave& slave = EcaDetectedSlave(FDetectedSlaves, ASlaveNo);
    EcaUnderTimeSync(*this, [&] { slave.OPStartOffset = AOffset; });
}

// ---- fibre Bragg grating ------------------------------------------------------------------------------------------

void TEthercatMaster::SetFBGActiveChannels(int ASlaveNo, std::uint32_t AMask)
{
    EcaRawCommand(*this, ASlaveNo, 85, 0, &AMask, 4);
}

void TEthercatMaster::SetFBGTest(int ASlaveNo, int AChNum, std::int64_t AValue)
{
    (void)AChNum; // the module takes the test on its channel byte 3 only
    if (FSlavesState == 2)
        return;
    EcaRawCommand(*this, ASlaveNo, 18, 3, &AValue, 8);
}

void TEthercatMaster::FBGSaveToFlash(int ASlaveNo) { EcaRawCommand(*this, ASlaveNo, 86, 0); }

// ---- device-level settings ------------------------------------------------------------------------------------------

std::int32_t TEthercatMaster::SetHardwareID(int ASlaveNo, const QString& AHardwareID)
{
    return WriteSDOHardwareID(&ecx_context, ASlaveNo, AHardwareID);
}

void TEthercatMaster::SetCalibrationInfo(int ASlaveNo, std::uint16_t AValue)
{
    if (EcaDetectedSlave(FDetectedSlaves, ASlaveNo).SupportsCalibrationInfo)
        EcaWrite<std::uint16_t>(*this, EcaRowSetCalibrationInfo, ASlaveNo, 0, 0, AValue);
}

void TEthercatMaster::SetRawValues(const TSlave& ASlave, bool ARaw) { WriteSDORawValues(&ecx_context, ASlave.Index, ARaw); }

void TEthercatMaster::SetSaveSettings(int ASlaveNo, bool ASave)
{
    // The module's switch is the other way round: 0 asks it to save.
    EcaWrite<std::uint16_t>(*this, EcaRowSetSaveSettings, ASlaveNo, 0, 0, static_cast<std::uint16_t>(ASave ? 0 : 1));
}

void TEthercatMaster::SetPowerOnDefault(int ASlaveNo, bool AClear)
{
    const std::uint32_t value = AClear ? 5 : 2;
    if (SupportsDeviceCommands(ASlaveNo)) {
        EcaCommand(*this, ASlaveNo, 0, 249, static_cast<std::uint8_t>(value), &value, 4, nullptr);
        return;
    }
    const std::uint8_t sub = EcaDetectedSlave(FDetectedSlaves, ASlaveNo).SlaveId == 253 ? 13 : 2;
    EcaSdoPut<std::uint32_t>(*this, ASlaveNo, 0x8020, sub, value);
}

} // namespace velmora::ethercat
