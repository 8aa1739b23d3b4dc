// The module accessors over the simulated slave: every row of the master-core, analog-input and
// special-module tables in PreOp and in Op (the test acting as the cyclic thread), with the
// object, sub-index and size or the command code, sub-index and data that travel, the value that
// comes back and the default of a silent slave; then the accessors with their own rules.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include "core/runtime/Exception.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// One accessor as its table gives it. Path: S SDO, C command, D SDO in PreOp and command
// otherwise, P SDO in PreOp only, T 0 in PreOp and command otherwise.
struct TEatRow {
    const char* Name;
    bool Setter;
    char Kind; // U, I, F
    int Size;  // bytes of the value type
    char Path;
    int Object;
    bool PerChannel;
    int Sub, SubStep, ChSubStep, Width, Code, CmdSub, ReplyAt, ReplyWidth, DataBytes;
    double Default;
    int Range;
    int Signed;
    double (*Call)(TEthercatMaster& AM, int ACh, int AR, double AValue);
};

const TEatRow EatRows[] = {
    {"GetAO1VoltageGain", false, 'F', 4, 'S', 0x8040, false, 3, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetAO1VoltageGain(0)); }},
    {"GetAO1VoltageOffset", false, 'F', 4, 'S', 0x8040, false, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetAO1VoltageOffset(0)); }},
    {"GetSensorWaveLengthHigh", false, 'F', 4, 'S', 0x8040, true, 9, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSensorWaveLengthHigh(0, ACh)); }},
    {"GetSensorWaveLengthLow", false, 'F', 4, 'S', 0x8040, true, 8, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSensorWaveLengthLow(0, ACh)); }},
    {"GetDecimationFilterTypeCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 146, 0, 4, 4, 8, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDecimationFilterTypeCmd(0, ACh)); }},
    {"GetSelfTestSwitchCmd", false, 'U', 2, 'C', 0x0000, true, 0, 0, 0, 2, 94, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSelfTestSwitchCmd(0, ACh)); }},
    {"GetSTGMeasureType", false, 'U', 2, 'S', 0x8040, true, 1, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGMeasureType(0, ACh)); }},
    {"GetSTGBridgeMode", false, 'U', 2, 'S', 0x8040, true, 2, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGBridgeMode(0, ACh)); }},
    {"GetSTGRange", false, 'U', 2, 'D', 0x8040, true, 3, 0, 0, 2, 189, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGRange(0, ACh)); }},
    {"GetSTGFilter", false, 'U', 2, 'S', 0x8040, true, 4, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGFilter(0, ACh)); }},
    {"GetSTGInputSEDif", false, 'U', 2, 'D', 0x8040, true, 5, 0, 0, 2, 202, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGInputSEDif(0, ACh)); }},
    {"GetInputSEDifCmd", false, 'U', 2, 'C', 0x0000, true, 0, 0, 0, 2, 202, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetInputSEDifCmd(0, ACh)); }},
    {"GetSTGUExc", false, 'U', 2, 'S', 0x8040, true, 6, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGUExc(0, ACh)); }},
    {"GetSTGExcUnit", false, 'U', 2, 'S', 0x8040, true, 8, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGExcUnit(0, ACh)); }},
    {"GetSTGBridgeShunt", false, 'U', 2, 'D', 0x8040, true, 9, 0, 0, 2, 182, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGBridgeShunt(0, ACh)); }},
    {"GetSTGBridgeShort", false, 'U', 2, 'D', 0x8040, true, 10, 0, 0, 2, 184, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGBridgeShort(0, ACh)); }},
    {"GetSTGUserUnit", false, 'U', 2, 'S', 0x8040, true, 11, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGUserUnit(0, ACh)); }},
    {"GetSTGOffset", false, 'F', 4, 'S', 0x8040, true, 12, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGOffset(0, ACh, AR)); }},
    {"GetSTGGain", false, 'F', 4, 'S', 0x8040, true, 13, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGGain(0, ACh, AR)); }},
    {"GetSTGEcxOffset", false, 'F', 4, 'S', 0x8040, true, 20, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGEcxOffset(0, ACh)); }},
    {"GetSTGExcGain", false, 'F', 4, 'S', 0x8040, true, 21, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGExcGain(0, ACh)); }},
    {"GetSTGUserOffset", false, 'F', 4, 'S', 0x8040, true, 22, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGUserOffset(0, ACh)); }},
    {"GetSTGUserGain", false, 'F', 4, 'S', 0x8040, true, 23, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGUserGain(0, ACh)); }},
    {"GetSTGDaqOffset", false, 'F', 4, 'D', 0x8040, true, 24, 0, 0, 4, 251, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGDaqOffset(0, ACh)); }},
    {"GetSTGDaqGain", false, 'F', 4, 'D', 0x8040, true, 25, 0, 0, 4, 250, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGDaqGain(0, ACh)); }},
    {"GetSTGCalcOffset", false, 'F', 4, 'S', 0x8040, true, 26, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGCalcOffset(0, ACh)); }},
    {"GetSTGCalcGain", false, 'F', 4, 'S', 0x8040, true, 27, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGCalcGain(0, ACh)); }},
    {"GetSTGCalcExcitation", false, 'F', 4, 'D', 0x8040, true, 28, 0, 0, 4, 186, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGCalcExcitation(0, ACh)); }},
    {"GetSTGBridgeUnbalance", false, 'F', 4, 'S', 0x8040, true, 29, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGBridgeUnbalance(0, ACh)); }},
    {"GetSTGIntShunts", false, 'U', 4, 'S', 0x8040, true, 30, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGIntShunts(0, ACh)); }},
    {"GetSTGBridgeLeg", false, 'U', 2, 'S', 0x8040, true, 31, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGBridgeLeg(0, ACh)); }},
    {"GetSTGRangeVersion", false, 'U', 2, 'S', 0x8050, true, 1, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGRangeVersion(0, ACh)); }},
    {"GetSTGGainDiff", false, 'U', 2, 'S', 0x8050, true, 2, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGGainDiff(0, ACh)); }},
    {"GetSTGExcVersion", false, 'U', 2, 'S', 0x8070, true, 1, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGExcVersion(0, ACh)); }},
    {"GetSTGExcVMax", false, 'U', 2, 'S', 0x8070, true, 2, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGExcVMax(0, ACh)); }},
    {"GetSTGExcIMax", false, 'U', 2, 'S', 0x8070, true, 3, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGExcIMax(0, ACh)); }},
    {"GetSTGExcVMaxBipolar", false, 'U', 2, 'S', 0x8070, true, 4, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGExcVMaxBipolar(0, ACh)); }},
    {"GetSTGStatus", false, 'U', 2, 'T', 0x0000, true, 0, 0, 0, 2, 240, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTGStatus(0, ACh)); }},
    {"GetTEDSStatus", false, 'U', 2, 'T', 0x0000, true, 0, 0, 0, 2, 209, 1, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetTEDSStatus(0, ACh)); }},
    {"GetSTG_1Coupling", false, 'U', 2, 'D', 0x8040, true, 32, 0, 0, 2, 196, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1Coupling(0, ACh)); }},
    {"SetSTG_1Coupling", true, 'U', 2, 'D', 0x8040, true, 32, 0, 0, 2, 195, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1Coupling(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetSTG_1UExc", false, 'F', 4, 'D', 0x8040, true, 6, 0, 0, 4, 186, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1UExc(0, ACh)); }},
    {"GetSTG_1IExc", false, 'U', 2, 'D', 0x8040, true, 7, 0, 0, 2, 186, 0, 8, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1IExc(0, ACh)); }},
    {"GetSTG_1ExcUnit", false, 'U', 2, 'D', 0x8040, true, 8, 0, 0, 2, 186, 0, 10, 1, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1ExcUnit(0, ACh)); }},
    {"GetSTG_1ExcType", false, 'U', 2, 'D', 0x8040, true, 33, 0, 0, 2, 186, 0, 11, 1, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1ExcType(0, ACh)); }},
    {"GetSTG_1ExcCurrentOffset", false, 'F', 4, 'S', 0x8040, true, 35, 0, 0, 4, 0, 0, 4, 4, 4, 1.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1ExcCurrentOffset(0, ACh)); }},
    {"GetSTG_1ExcCurrentGain", false, 'F', 4, 'S', 0x8040, true, 36, 0, 0, 4, 0, 0, 4, 4, 4, 1.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1ExcCurrentGain(0, ACh)); }},
    {"SetSTG_1ExcCurrentOffset", true, 'F', 4, 'S', 0x8040, true, 35, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1ExcCurrentOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTG_1ExcCurrentGain", true, 'F', 4, 'S', 0x8040, true, 36, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1ExcCurrentGain(0, ACh, float(AValue)); return 0.0; }},
    {"GetSTG_1ExcVoltUniOffset", false, 'F', 4, 'S', 0x8040, true, 37, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1ExcVoltUniOffset(0, ACh)); }},
    {"GetSTG_1ExcVoltUniGain", false, 'F', 4, 'S', 0x8040, true, 38, 0, 0, 4, 0, 0, 4, 4, 4, 1.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1ExcVoltUniGain(0, ACh)); }},
    {"GetSTG_1ExcVoltBiOffset", false, 'F', 4, 'S', 0x8040, true, 39, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1ExcVoltBiOffset(0, ACh)); }},
    {"GetSTG_1ExcVoltBiGain", false, 'F', 4, 'S', 0x8040, true, 40, 0, 0, 4, 0, 0, 4, 4, 4, 1.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1ExcVoltBiGain(0, ACh)); }},
    {"SetSTG_1ExcVoltUniOffset", true, 'F', 4, 'S', 0x8040, true, 37, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1ExcVoltUniOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTG_1ExcVoltUniGain", true, 'F', 4, 'S', 0x8040, true, 38, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1ExcVoltUniGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTG_1ExcVoltBiOffset", true, 'F', 4, 'S', 0x8040, true, 39, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1ExcVoltBiOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTG_1ExcVoltBiGain", true, 'F', 4, 'S', 0x8040, true, 40, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1ExcVoltBiGain(0, ACh, float(AValue)); return 0.0; }},
    {"GetSTG_1CurrentOffset", false, 'F', 4, 'S', 0x8040, true, 41, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1CurrentOffset(0, ACh, AR)); }},
    {"GetSTG_1CurrentGain", false, 'F', 4, 'S', 0x8040, true, 42, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1CurrentGain(0, ACh, AR)); }},
    {"SetSTG_1CurrentOffset", true, 'F', 4, 'S', 0x8040, true, 41, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1CurrentOffset(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetSTG_1CurrentGain", true, 'F', 4, 'S', 0x8040, true, 42, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1CurrentGain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"GetSTG_1CurrentRange", false, 'U', 2, 'D', 0x8040, true, 3, 0, 0, 2, 204, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1CurrentRange(0, ACh)); }},
    {"SetSTG_1CurrentRange", true, 'U', 2, 'D', 0x8040, true, 3, 0, 0, 2, 205, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetSTG_1CurrentRange(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetCurrentRangeCmd", false, 'U', 2, 'C', 0x0000, true, 0, 0, 0, 2, 204, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetCurrentRangeCmd(0, ACh)); }},
    {"SetCurrentRangeCmd", true, 'U', 2, 'C', 0x0000, true, 0, 0, 0, 2, 205, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetCurrentRangeCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetSTG_1CurrentShuntInternal", false, 'U', 2, 'S', 0x8080, true, 2, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSTG_1CurrentShuntInternal(0, ACh)); }},
    {"GetCurrentShuntExternalCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 91, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetCurrentShuntExternalCmd(0, ACh)); }},
    {"SetCurrentShuntExternalCmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 92, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetCurrentShuntExternalCmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetPelmir8xSTGSExcitationIndex", false, 'I', 4, 'D', 0x8040, true, 6, 0, 0, 4, 186, 0, 4, 4, 4, 0.0, 0, 1, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmir8xSTGSExcitationIndex(0, ACh)); }},
    {"GetPelmir8xSTGSSenseCurrentOffset", false, 'F', 4, 'S', 0x8040, true, 35, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmir8xSTGSSenseCurrentOffset(0, ACh)); }},
    {"GetPelmir8xSTGSSenseCurrentGain", false, 'F', 4, 'S', 0x8040, true, 36, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmir8xSTGSSenseCurrentGain(0, ACh)); }},
    {"GetLVRange", false, 'U', 2, 'D', 0x8040, true, 1, 0, 0, 2, 189, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetLVRange(0, ACh)); }},
    {"GetLVDaqOffset", false, 'F', 4, 'D', 0x8040, true, 7, 0, 0, 4, 251, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetLVDaqOffset(0, ACh)); }},
    {"GetLVDaqGain", false, 'F', 4, 'D', 0x8040, true, 8, 0, 0, 4, 250, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetLVDaqGain(0, ACh)); }},
    {"GetPelmirLVeOffset", false, 'F', 4, 'S', 0x8040, true, 11, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirLVeOffset(0, ACh, AR)); }},
    {"GetPelmirLVeGain", false, 'F', 4, 'S', 0x8040, true, 12, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirLVeGain(0, ACh, AR)); }},
    {"GetPelmirLVeExcVoltUniOffset", false, 'F', 4, 'S', 0x8040, true, 15, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirLVeExcVoltUniOffset(0, ACh)); }},
    {"GetPelmirLVeExcVoltUniGain", false, 'F', 4, 'S', 0x8040, true, 16, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirLVeExcVoltUniGain(0, ACh)); }},
    {"GetPelmirLVeIExcSenseOffset", false, 'F', 4, 'S', 0x8040, true, 17, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirLVeIExcSenseOffset(0, ACh)); }},
    {"GetPelmirLVeIExcSenseGain", false, 'F', 4, 'S', 0x8040, true, 18, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirLVeIExcSenseGain(0, ACh)); }},
    {"GetPelmirLVeVExcSenseOffset", false, 'F', 4, 'S', 0x8040, true, 19, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirLVeVExcSenseOffset(0, ACh)); }},
    {"GetPelmirLVeVExcSenseGain", false, 'F', 4, 'S', 0x8040, true, 20, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirLVeVExcSenseGain(0, ACh)); }},
    {"GetLVeExcitationCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 186, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetLVeExcitationCmd(0, ACh)); }},
    {"GetLVeExcitationSenseCmd", false, 'I', 4, 'C', 0x0000, true, 0, 0, 0, 4, 184, 0, 4, 4, 4, 0.0, 0, 1, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetLVeExcitationSenseCmd(0, ACh)); }},
    {"GetACC1MeasureType", false, 'U', 2, 'S', 0x8040, true, 1, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACC1MeasureType(0, ACh)); }},
    {"SetACCMeasureType", true, 'U', 2, 'D', 0x8040, true, 1, 0, 0, 2, 177, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetACCMeasureType(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetACC1Range", false, 'U', 2, 'D', 0x8040, true, 2, 0, 0, 2, 189, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACC1Range(0, ACh)); }},
    {"SetACCRange", true, 'U', 2, 'D', 0x8040, true, 2, 0, 0, 2, 188, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetACCRange(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetACC1Coupling", false, 'U', 2, 'D', 0x8040, true, 4, 0, 0, 2, 196, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACC1Coupling(0, ACh)); }},
    {"SetACCCoupling", true, 'U', 2, 'D', 0x8040, true, 4, 0, 0, 2, 195, 0, 4, 2, 2, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetACCCoupling(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetACC1IEPEExc", false, 'U', 2, 'D', 0x8040, true, 5, 0, 0, 2, 194, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACC1IEPEExc(0, ACh)); }},
    {"SetACC1IEPEExc", true, 'U', 2, 'D', 0x8040, true, 5, 0, 0, 2, 193, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetACC1IEPEExc(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetACC1Offset", false, 'F', 4, 'S', 0x8040, true, 7, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACC1Offset(0, ACh, AR)); }},
    {"GetACC1Gain", false, 'F', 4, 'S', 0x8040, true, 8, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACC1Gain(0, ACh, AR)); }},
    {"SetACC1Offset", true, 'F', 4, 'S', 0x8040, true, 7, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetACC1Offset(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetACC1Gain", true, 'F', 4, 'S', 0x8040, true, 8, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetACC1Gain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"GetACCDaqOffset", false, 'F', 4, 'D', 0x8040, true, 17, 0, 0, 4, 251, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACCDaqOffset(0, ACh)); }},
    {"GetACCDaqGain", false, 'F', 4, 'D', 0x8040, true, 18, 0, 0, 4, 250, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACCDaqGain(0, ACh)); }},
    {"GetACC1ExcIMax", false, 'U', 2, 'S', 0x8070, true, 3, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACC1ExcIMax(0, ACh)); }},
    {"GetACC1Status", false, 'U', 2, 'T', 0x0000, true, 0, 0, 0, 2, 240, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetACC1Status(0, ACh)); }},
    {"GetPelmir8xACCOffset", false, 'F', 4, 'S', 0x8040, true, 6, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmir8xACCOffset(0, ACh, AR)); }},
    {"GetPelmir8xACCGain", false, 'F', 4, 'S', 0x8040, true, 7, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmir8xACCGain(0, ACh, AR)); }},
    {"GetPelmirACCCouplingCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 237, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirACCCouplingCmd(0, ACh)); }},
    {"SetPelmirACCCouplingCmd", true, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 200, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetPelmirACCCouplingCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"GetCouplingCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 196, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetCouplingCmd(0, ACh)); }},
    {"SetCouplingCmd", true, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 195, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetCouplingCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"GetIEPEExcitationCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 194, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetIEPEExcitationCmd(0, ACh)); }},
    {"GetHV1Offset", false, 'F', 4, 'S', 0x8040, false, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetHV1Offset(0)); }},
    {"GetHV1Gain", false, 'F', 4, 'S', 0x8040, false, 3, 0, 0, 4, 0, 0, 4, 4, 4, 1.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetHV1Gain(0)); }},
    {"GetPelmir4xHVOffset", false, 'F', 4, 'S', 0x8040, true, 11, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmir4xHVOffset(0, ACh, AR)); }},
    {"GetPelmir4xHVGain", false, 'F', 4, 'S', 0x8040, true, 12, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmir4xHVGain(0, ACh, AR)); }},
    {"GetHighVoltageFrontRelayCmd", false, 'U', 2, 'C', 0x0000, true, 0, 0, 0, 2, 125, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetHighVoltageFrontRelayCmd(0, ACh)); }},
    {"GetRTDPTType", false, 'U', 2, 'S', 0x8040, true, 1, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRTDPTType(0, ACh)); }},
    {"GetRTDResistanceGain", false, 'F', 4, 'S', 0x8040, true, 2, 1, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRTDResistanceGain(0, ACh, AR)); }},
    {"GetRTDVoltageGain", false, 'F', 4, 'S', 0x8040, true, 4, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRTDVoltageGain(0, ACh, AR)); }},
    {"GetRTDVoltageRange", false, 'U', 2, 'S', 0x8040, true, 5, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRTDVoltageRange(0, ACh)); }},
    {"GetRTDResistanceRange", false, 'U', 2, 'S', 0x8040, true, 8, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRTDResistanceRange(0, ACh)); }},
    {"GetRTDMeasureType", false, 'U', 2, 'S', 0x8040, true, 9, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRTDMeasureType(0, ACh)); }},
    {"GetRTDConnectionType", false, 'U', 2, 'S', 0x8040, true, 16, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRTDConnectionType(0, ACh)); }},
    {"GetRTDpExcitationType", false, 'U', 2, 'S', 0x8040, true, 18, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRTDpExcitationType(0, ACh)); }},
    {"GetRtdThModeInputTypeCmd", false, 'U', 2, 'C', 0x0000, true, 0, 0, 0, 2, 142, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRtdThModeInputTypeCmd(0, ACh)); }},
    {"GetTavrenTH_HSDaqOffset", false, 'F', 4, 'S', 0x8040, true, 7, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetTavrenTH_HSDaqOffset(0, ACh)); }},
    {"GetTavrenTH_HSDaqGain", false, 'F', 4, 'S', 0x8040, true, 8, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetTavrenTH_HSDaqGain(0, ACh)); }},
    {"GetNTCBetaCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 170, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetNTCBetaCmd(0, ACh)); }},
    {"SetNTCBetaCmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 171, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetNTCBetaCmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetNTCR0Cmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 170, 1, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetNTCR0Cmd(0, ACh)); }},
    {"SetNTCR0Cmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 171, 1, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetNTCR0Cmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetNTCT0Cmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 170, 2, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetNTCT0Cmd(0, ACh)); }},
    {"SetNTCT0Cmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 171, 2, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetNTCT0Cmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetNTCSHH_ACmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 170, 3, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetNTCSHH_ACmd(0, ACh)); }},
    {"SetNTCSHH_ACmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 171, 3, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetNTCSHH_ACmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetNTCSHH_BCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 170, 4, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetNTCSHH_BCmd(0, ACh)); }},
    {"SetNTCSHH_BCmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 171, 4, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetNTCSHH_BCmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetNTCSHH_CCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 170, 5, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetNTCSHH_CCmd(0, ACh)); }},
    {"SetNTCSHH_CCmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 171, 5, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetNTCSHH_CCmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetNTCTMinCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 170, 6, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetNTCTMinCmd(0, ACh)); }},
    {"SetNTCTMinCmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 171, 6, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetNTCTMinCmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetNTCTMaxCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 170, 7, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetNTCTMaxCmd(0, ACh)); }},
    {"SetNTCTMaxCmd", true, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 171, 7, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetNTCTMaxCmd(0, ACh, float(AValue)); return 0.0; }},
    {"GetDaqOffsetCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 251, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDaqOffsetCmd(0, ACh)); }},
    {"GetDaqGainCmd", false, 'F', 4, 'C', 0x0000, true, 0, 0, 0, 4, 250, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDaqGainCmd(0, ACh)); }},
    {"GetRangeCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 189, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetRangeCmd(0, ACh)); }},
    {"GetExcitationSenseCmd", false, 'U', 2, 'C', 0x0000, true, 0, 0, 0, 2, 86, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetExcitationSenseCmd(0, ACh)); }},
    {"GetExcitationTypeCmd", false, 'U', 2, 'C', 0x0000, true, 0, 0, 0, 2, 107, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetExcitationTypeCmd(0, ACh)); }},
    {"GetMEMSRange", false, 'U', 2, 'D', 0x8040, true, 1, 0, 0, 2, 189, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetMEMSRange(0, ACh)); }},
    {"SetMEMSRange", true, 'U', 2, 'D', 0x8040, true, 1, 0, 0, 2, 188, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetMEMSRange(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetMEMSDaqOffset", false, 'F', 4, 'D', 0x8040, true, 2, 0, 0, 4, 251, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetMEMSDaqOffset(0, ACh)); }},
    {"GetMEMSDaqGain", false, 'F', 4, 'D', 0x8040, true, 3, 0, 0, 4, 250, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetMEMSDaqGain(0, ACh)); }},
    {"GetMEMSOffset", false, 'F', 4, 'S', 0x8040, true, 6, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetMEMSOffset(0, ACh, AR)); }},
    {"GetMEMSGain", false, 'F', 4, 'S', 0x8040, true, 7, 2, 0, 4, 0, 0, 4, 4, 4, 1.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetMEMSGain(0, ACh, AR)); }},
    {"SetMEMSOffset", true, 'F', 4, 'S', 0x8040, true, 6, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetMEMSOffset(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetMEMSGain", true, 'F', 4, 'S', 0x8040, true, 7, 2, 0, 4, 0, 0, 4, 4, 4, 0.0, 1, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetMEMSGain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"GetMEMSAngle", false, 'F', 4, 'S', 0x8040, true, 12, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetMEMSAngle(0, ACh)); }},
    {"SetMEMSAngle", true, 'F', 4, 'S', 0x8040, true, 12, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetMEMSAngle(0, ACh, float(AValue)); return 0.0; }},
    {"GetQUAVEL_10KSensorType", false, 'I', 4, 'D', 0x8040, true, 1, 0, 0, 4, 17, 0, 4, 4, 4, 0.0, 0, 1, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KSensorType(0, ACh)); }},
    {"GetQUAVEL_10KAdcOffset", false, 'F', 4, 'P', 0x8040, true, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KAdcOffset(0, ACh)); }},
    {"GetQUAVEL_10KAdcGain", false, 'F', 4, 'P', 0x8040, true, 3, 0, 0, 4, 0, 0, 4, 4, 4, 1.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KAdcGain(0, ACh)); }},
    {"SetQUAVEL_10KAdcOffset", true, 'F', 4, 'S', 0x8040, true, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetQUAVEL_10KAdcOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetQUAVEL_10KAdcGain", true, 'F', 4, 'S', 0x8040, true, 3, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetQUAVEL_10KAdcGain(0, ACh, float(AValue)); return 0.0; }},
    {"GetQUAVEL_10KDaqOffset", false, 'F', 4, 'D', 0x8040, true, 4, 0, 0, 4, 177, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KDaqOffset(0, ACh)); }},
    {"GetQUAVEL_10KDaqGain", false, 'F', 4, 'D', 0x8040, true, 5, 0, 0, 4, 161, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KDaqGain(0, ACh)); }},
    {"GetQUAVEL_10KSensorSerialNumber", false, 'U', 8, 'D', 0x8040, true, 7, 0, 0, 8, 81, 0, 4, 8, 8, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KSensorSerialNumber(0, ACh)); }},
    {"SetQUAVEL_10KSensorSerialNumber", true, 'U', 8, 'S', 0x8040, true, 7, 0, 0, 8, 0, 0, 4, 8, 8, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetQUAVEL_10KSensorSerialNumber(0, ACh, std::uint64_t(AValue)); return 0.0; }},
    {"GetQUAVEL_10KSensorRange", false, 'F', 4, 'D', 0x8040, true, 8, 0, 0, 4, 65, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KSensorRange(0, ACh)); }},
    {"GetQUAVEL_10KSensorCalOffset", false, 'F', 4, 'D', 0x8040, true, 9, 0, 0, 4, 33, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KSensorCalOffset(0, ACh)); }},
    {"SetQUAVEL_10KSensorCalOffset", true, 'F', 4, 'S', 0x8040, true, 9, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetQUAVEL_10KSensorCalOffset(0, ACh, float(AValue)); return 0.0; }},
    {"GetQUAVEL_10KSensorCalSensitivity", false, 'F', 4, 'D', 0x8040, true, 10, 0, 0, 4, 49, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KSensorCalSensitivity(0, ACh)); }},
    {"SetQUAVEL_10KSensorCalSensitivity", true, 'F', 4, 'S', 0x8040, true, 10, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetQUAVEL_10KSensorCalSensitivity(0, ACh, float(AValue)); return 0.0; }},
    {"GetQUAVEL_10KSensorCalibDate", false, 'F', 8, 'D', 0x8040, true, 11, 0, 0, 8, 97, 0, 4, 8, 8, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KSensorCalibDate(0, ACh)); }},
    {"SetQUAVEL_10KSensorCalibDate", true, 'F', 8, 'S', 0x8040, true, 11, 0, 0, 8, 0, 0, 4, 8, 8, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetQUAVEL_10KSensorCalibDate(0, ACh, double(AValue)); return 0.0; }},
    {"GetQUAVEL_10KSensorAdjustDate", false, 'F', 8, 'D', 0x8040, true, 12, 0, 0, 8, 113, 0, 4, 8, 8, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetQUAVEL_10KSensorAdjustDate(0, ACh)); }},
    {"SetQUAVEL_10KSensorAdjustDate", true, 'F', 8, 'S', 0x8040, true, 12, 0, 0, 8, 0, 0, 4, 8, 8, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetQUAVEL_10KSensorAdjustDate(0, ACh, double(AValue)); return 0.0; }},
    {"GetSJMode", false, 'U', 2, 'S', 0x8020, false, 1, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSJMode(0)); }},
    {"GetSJIrigYear", false, 'U', 2, 'S', 0x8020, false, 5, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSJIrigYear(0)); }},
    {"GetSJCameraTrigRate", false, 'U', 2, 'S', 0x8020, false, 6, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetSJCameraTrigRate(0)); }},
    {"SetCNTSettings", true, 'U', 2, 'S', 0x8060, true, 1, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetCNTSettings(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetAdvanceCNTSettings", true, 'U', 2, 'S', 0x8020, false, 8, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetAdvanceCNTSettings(0, std::uint16_t(AValue)); return 0.0; }},
    {"GetDOPWM", false, 'U', 2, 'S', 0x8020, false, 1, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDOPWM(0)); }},
    {"GetDOInvertedMode", false, 'U', 2, 'S', 0x8020, false, 2, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDOInvertedMode(0)); }},
    {"GetDOInvertedModePelmir", false, 'U', 4, 'S', 0x8020, false, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDOInvertedModePelmir(0)); }},
    {"GetDOInvertedDefaultValue", false, 'U', 2, 'S', 0x8020, false, 3, 0, 0, 2, 0, 0, 4, 2, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDOInvertedDefaultValue(0)); }},
    {"GetDOPWMPeriod", false, 'F', 4, 'S', 0x8020, false, 9, 0, 1, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDOPWMPeriod(0, ACh)); }},
    {"GetDOWatchDogEnable", false, 'U', 4, 'S', 0x8020, false, 14, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDOWatchDogEnable(0)); }},
    {"GetDOPWMDutyCylce", false, 'F', 4, 'S', 0x7011, false, 2, 0, 2, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetDOPWMDutyCylce(0, ACh)); }},
    {"GetAOWatchdogEnableCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 115, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetAOWatchdogEnableCmd(0, ACh)); }},
    {"SetAOWatchdogEnableCmd", true, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 114, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetAOWatchdogEnableCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"GetAOWatchdogOpModeCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 117, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetAOWatchdogOpModeCmd(0, ACh)); }},
    {"SetAOWatchdogOpModeCmd", true, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 116, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetAOWatchdogOpModeCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"GetAOWatchdogTimeoutCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 119, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetAOWatchdogTimeoutCmd(0, ACh)); }},
    {"SetAOWatchdogTimeoutCmd", true, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 118, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetAOWatchdogTimeoutCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"GetAOFailSafeModeCmd", false, 'U', 4, 'C', 0x0000, true, 0, 0, 0, 4, 121, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetAOFailSafeModeCmd(0, ACh)); }},
    {"SetAO1VoltageOffset", true, 'F', 4, 'S', 0x8040, false, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetAO1VoltageOffset(0, float(AValue)); return 0.0; }},
    {"SetAO1VoltageGain", true, 'F', 4, 'S', 0x8040, false, 3, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; AM.SetAO1VoltageGain(0, float(AValue)); return 0.0; }},
    {"GetPelmirAOOffset", false, 'F', 4, 'S', 0x8040, true, 3, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirAOOffset(0, ACh)); }},
    {"GetPelmirAOGain", false, 'F', 4, 'S', 0x8040, true, 4, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetPelmirAOGain(0, ACh)); }},
    {"GetFBGDeviceMode", false, 'I', 4, 'S', 0x8020, false, 9, 0, 0, 2, 0, 0, 4, 4, 4, 0.0, 0, 1, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetFBGDeviceMode(0)); }},
    {"GetFBGTargetWaveLength", false, 'F', 4, 'S', 0x8040, true, 7, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 0, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetFBGTargetWaveLength(0, ACh)); }},
    {"GetTavrenLENCEncoderType", false, 'I', 4, 'P', 0x8040, true, 1, 0, 0, 4, 0, 0, 4, 4, 4, 0.0, 0, 1, [](TEthercatMaster& AM, int ACh, int AR, double) { (void)ACh; (void)AR; return double(AM.GetTavrenLENCEncoderType(0, ACh)); }},
};

// A value of the row's type that shows in every byte it has.
double EatSample(const TEatRow& ARow)
{
    if (ARow.Kind == 'F')
        return 2.5;
    if (ARow.Kind == 'I')
        return -5;
    switch (ARow.Size) {
    case 2:
        return 0x1234;
    case 4:
        return 0x12345678;
    default:
        return 0x0102030405;
    }
}

QByteArray EatBytes(const TEatRow& ARow, double AValue)
{
    if (ARow.Kind == 'F')
        return ARow.Size == 4 ? LittleBytes(float(AValue)) : LittleBytes(AValue);
    if (ARow.Kind == 'I')
        return LittleBytes(std::int32_t(AValue));
    switch (ARow.Size) {
    case 2:
        return LittleBytes(std::uint16_t(AValue));
    case 4:
        return LittleBytes(std::uint32_t(AValue));
    default:
        return LittleBytes(std::uint64_t(AValue));
    }
}

// The value of the first AWidth bytes of ABytes read as the row's type (the rest zero).
double EatValue(const TEatRow& ARow, const QByteArray& ABytes, int AWidth)
{
    QByteArray b = ABytes.left(AWidth).leftJustified(8, '\0', true);
    if (ARow.Kind == 'F') {
        if (ARow.Size == 4) {
            float f;
            std::memcpy(&f, b.constData(), 4);
            return f;
        }
        double d;
        std::memcpy(&d, b.constData(), 8);
        return d;
    }
    if (ARow.Kind == 'I') {
        std::int32_t i;
        std::memcpy(&i, b.constData(), 4);
        return i;
    }
    std::uint64_t u = 0;
    std::memcpy(&u, b.constData(), static_cast<std::size_t>(ARow.Size));
    return static_cast<double>(u);
}

std::uint16_t EatCoeType(int AWidth)
{
    return AWidth == 1 ? CoeTypeUnsigned8 : AWidth == 2 ? CoeTypeUnsigned16 : AWidth == 4 ? CoeTypeUnsigned32 : CoeTypeUnsigned64;
}

// Sync-manager types that make a slave take commands through the shared command group.
void EatGiveCommandManagers(TSimulatedEthercatSlave& ASlave)
{
    ASlave.SetEntryValue(0x1C00, 0, QStringLiteral("count"), CoeTypeUnsigned8, QByteArray(1, 6));
    const char types[6] = {1, 2, 3, 4, 3, 4};
    for (int sub = 1; sub <= 6; ++sub)
        ASlave.SetEntryValue(0x1C00, static_cast<std::uint8_t>(sub), QString(), CoeTypeUnsigned8, QByteArray(1, types[sub - 1]));
}

// The cyclic thread of the test in Op: pending commands of the shared group go to the simulated
// slaves, their replies come back in the reply slots.
class TEatCyclic {
public:
    TEatCyclic(TEthercatMaster& AMaster, TSimulatedEthercatChain& AChain) : FMaster(AMaster), FChain(AChain)
    {
        FThread = std::thread([this] { Run(); });
    }
    ~TEatCyclic()
    {
        FStop = true;
        FThread.join();
    }

private:
    void Run()
    {
        const int n = FMaster.GetCmdSlaveCount();
        const int p = std::min(n, 51);
        std::vector<std::uint16_t> answered(static_cast<std::size_t>(n), 0);
        while (!FStop) {
            FMaster.CopyPendingCommandSlots();
            for (int s = 0; s < n && s < 51; ++s) {
                std::uint8_t* send = FMaster.IOmaps.Group(CmdGroup1) + s * CmdSlotSize;
                std::uint8_t* reply = FMaster.IOmaps.Group(CmdGroup1) + (p + s) * CmdSlotSize;
                const auto id = static_cast<std::uint16_t>(send[0] | (send[1] << 8));
                if (id == 0 || id == answered[static_cast<std::size_t>(s)])
                    continue;
                answered[static_cast<std::size_t>(s)] = id;
                QByteArray echo;
                TSimulatedEthercatSlave& slave = FChain.Slave(s);
                if (slave.DeviceCommandDownload(QByteArray(reinterpret_cast<const char*>(send), CmdSlotSize))
                    && slave.DeviceCommandUpload(echo) && echo.size() == CmdSlotSize
                    && static_cast<std::uint16_t>(static_cast<std::uint8_t>(echo[0]) | (static_cast<std::uint8_t>(echo[1]) << 8)) == id)
                    std::memcpy(reply, echo.constData(), CmdSlotSize);
            }
            FMaster.CollectCmd();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    TEthercatMaster& FMaster;
    TSimulatedEthercatChain& FChain;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class TEthercatAccessorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitSoemLibrary(QString())); }
    void TearDown() override
    {
        FMaster.reset();
        UnloadSoemLibrary();
    }
    void Bring(std::uint32_t ADeviceId = 100)
    {
        TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(ADeviceId), [this] { return FNowNs.load(); });
        slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), CoeTypeVisibleString, QByteArray("1.2.3"));
        slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray("3.4"));
        EatGiveCommandManagers(slave);
        slave.SetDeviceCommandHandler(TSimulatedEthercatSlave::NotSupportedHandler());
        FMaster = std::make_unique<TEthercatMaster>();
        FMaster->SetClock([this] { return FNowNs.load(); }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
        FMaster->Connect(QStringLiteral("sim0"), QString());
        ASSERT_TRUE(FMaster->FConnected);
        ASSERT_EQ(FMaster->InitConnection(), 0);
        FMaster->SetClock({}, {});
        FMaster->FDetectedSlaves[0]->CmdGroup = CmdGroup1;
        FChain.ClearJournal();
    }
    TSimulatedEthercatSlave& Sim() { return FChain.Slave(0); }
    std::size_t Commands() { return Sim().DeviceCommands().size(); }
    // The SDO transfers of the slave, the command slots of the PreOp transport left out.
    std::vector<TSimulatedEthercatTransfer> Sdo(const char* AFunction)
    {
        std::vector<TSimulatedEthercatTransfer> result;
        for (const auto& t : FChain.Journal(QString::fromLatin1(AFunction)))
            if (t.Address != CmdSlotObject && t.Address != CmdEchoObject)
                result.push_back(t);
        return result;
    }

    TSimulatedSoemLibrary FLibrary;
    velmora::platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TEthercatLogCapture FLog;
    std::atomic<std::int64_t> FNowNs{0};
    std::unique_ptr<TEthercatMaster> FMaster;
};

// Checks one row in the master's present state.
void EatCheckRow(TEthercatAccessorTest& AT, TEthercatMaster& AM, TSimulatedEthercatChain& AChain, TSimulatedEthercatSlave& ASim,
                 const TEatRow& ARow, bool APreOp)
{
    constexpr int ch = 1;
    const double value = EatSample(ARow);
    const QByteArray bytes = EatBytes(ARow, value);
    const bool sdo = ARow.Path == 'S' || (APreOp && (ARow.Path == 'D' || ARow.Path == 'P'));
    const bool nothing = (!APreOp && ARow.Path == 'P') || (APreOp && ARow.Path == 'T');
    (void)AT;
    AChain.ClearJournal();
    const std::size_t commandsBefore = ASim.DeviceCommands().size();
    if (nothing) {
        EXPECT_EQ(ARow.Call(AM, ch, ARow.Range, value), ARow.Setter ? 0.0 : ARow.Default);
        EXPECT_EQ(ASim.DeviceCommands().size(), commandsBefore);
        for (const auto& t : AChain.Journal())
            EXPECT_NE(t.Function.left(6), QStringLiteral("ecx_SD")) << t.Address;
        return;
    }
    if (sdo) {
        const auto object = static_cast<std::uint16_t>(ARow.Object + (ARow.PerChannel ? ch : 0));
        const auto sub = static_cast<std::uint8_t>(ARow.Sub + ARow.SubStep * ARow.Range + ARow.ChSubStep * ch);
        ASim.SetEntryValue(object, sub, QStringLiteral("entry"), EatCoeType(ARow.Width),
                           ARow.Setter ? QByteArray(ARow.Width, '\0') : bytes.left(ARow.Width).leftJustified(ARow.Width, '\0'));
        const double got = ARow.Call(AM, ch, ARow.Range, value);
        const auto journal = AChain.Journal(QString::fromLatin1(ARow.Setter ? "ecx_SDOwrite" : "ecx_SDOread"));
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].Address, object);
        EXPECT_EQ(journal[0].SubIndex, sub);
        if (ARow.Setter) {
            EXPECT_EQ(ASim.EntryValue(object, sub), bytes.left(ARow.Width));
            return;
        }
        EXPECT_EQ(journal[0].Bytes.size(), ARow.Width);
        EXPECT_EQ(got, EatValue(ARow, bytes, ARow.Width));
        ASim.SetEntryUnanswered(object, sub);
        EXPECT_EQ(ARow.Call(AM, ch, ARow.Range, value), ARow.Default);
        ASim.SetEntryUnanswered(object, sub, false);
        return;
    }
    // By device command.
    QByteArray data(8, '\0');
    data.replace(ARow.ReplyAt - 4, ARow.ReplyWidth, bytes.left(ARow.ReplyWidth));
    ASim.SetDeviceCommandHandler(TSimulatedEthercatSlave::CommandTableHandler({{static_cast<std::uint8_t>(ARow.Code), data}}));
    const double got = ARow.Call(AM, ch, ARow.Range, value);
    const auto commands = ASim.DeviceCommands();
    ASSERT_EQ(commands.size(), commandsBefore + 1);
    const QByteArray& record = commands.back();
    EXPECT_EQ(static_cast<std::uint8_t>(record[0]), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(record[1]), ARow.CmdSub);
    EXPECT_EQ(static_cast<std::uint8_t>(record[2]), ARow.Code);
    EXPECT_EQ(static_cast<std::uint8_t>(record[3]), ch);
    const QByteArray wantData = ARow.Setter ? bytes.left(ARow.DataBytes).leftJustified(8, '\0') : QByteArray(8, '\0');
    EXPECT_EQ(record.mid(4).toHex(' '), wantData.toHex(' '));
    if (ARow.Setter)
        return;
    if (ARow.Code != 33) // the simulated slave answers 33 as its access-lock query
        EXPECT_EQ(got, EatValue(ARow, bytes, ARow.ReplyWidth));
    ASim.SetDeviceCommandHandler(TSimulatedEthercatSlave::NotSupportedHandler());
    EXPECT_EQ(ARow.Call(AM, ch, ARow.Range, value), 0.0);
}

} // namespace

TEST_F(TEthercatAccessorTest, EveryTableRowInPreOpAndInOp)
{
    Bring();
    for (const bool preOp : {true, false}) {
        FMaster->FSlavesState = preOp ? 2 : 8;
        std::unique_ptr<TEatCyclic> cyclic;
        if (!preOp)
            cyclic = std::make_unique<TEatCyclic>(*FMaster, FChain);
        for (const TEatRow& row : EatRows) {
            SCOPED_TRACE(std::string(row.Name) + (preOp ? " PreOp" : " Op"));
            EatCheckRow(*this, *FMaster, FChain, Sim(), row, preOp);
        }
    }
}
