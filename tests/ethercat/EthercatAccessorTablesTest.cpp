// The module accessors over the simulated slave: every row of the master-core, analog-input and
// special-module tables in PreOp and in Op (the test acting as the cyclic thread), with the
// object, sub-index and size or the command code, sub-index and data that travel, the value that
// comes back and the default of a silent slave; then the accessors with their own rules.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatMasterFixture.h"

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

class TEthercatAccessorTest : public TEthercatMasterChainTest {};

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
    if (ARow.Code != 33) { // the simulated slave answers 33 as its access-lock query
        EXPECT_EQ(got, EatValue(ARow, bytes, ARow.ReplyWidth));
    }
    ASim.SetDeviceCommandHandler(TSimulatedEthercatSlave::NotSupportedHandler());
    EXPECT_EQ(ARow.Call(AM, ch, ARow.Range, value), 0.0);
}

} // namespace

TEST_F(TEthercatAccessorTest, EveryTableRowInPreOpAndInOp)
{
    Bring();
    for (const bool preOp : {true, false}) {
        FMaster->FSlavesState = preOp ? 2 : 8;
        std::unique_ptr<TCyclicCommandPump> cyclic;
        if (!preOp)
            cyclic = std::make_unique<TCyclicCommandPump>(*FMaster, FChain);
        for (const TEatRow& row : EatRows) {
            SCOPED_TRACE(std::string(row.Name) + (preOp ? " PreOp" : " Op"));
            EatCheckRow(*this, *FMaster, FChain, Sim(), row, preOp);
        }
    }
}

TEST_F(TEthercatAccessorTest, RangeIndexRulesRaiseSkipOrOnlyCheckTheSubIndex)
{
    Bring();
    FMaster->FSlavesState = 2;
    Sim().SetEntryValue(0x8041, 19, QStringLiteral("gain 3"), CoeTypeReal32, LittleBytes(1.5f));
    EXPECT_EQ(FMaster->GetSTGGain(0, 1, 3), 1.5f);
    FChain.ClearJournal();
    struct TRaise {
        std::function<void()> Call;
        const char* Message;
    };
    const TRaise raises[] = {
        {[&] { FMaster->GetSTGGain(0, 1, -1); }, "GetSTGGain invalid range."},
        {[&] { FMaster->GetSTGOffset(0, 1, 4); }, "GetSTGOffset invalid range."},
        {[&] { FMaster->GetSTG_1CurrentGain(0, 1, 2); }, "GetSTG_1CurrentGain invalid range."},
        {[&] { FMaster->SetSTG_1CurrentOffset(0, 1, -1, 1.0f); }, "SetSTG_1CurrentOffset invalid range."},
    };
    for (const TRaise& r : raises) {
        try {
            r.Call();
            ADD_FAILURE() << r.Message;
        } catch (const velmora::core::Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(r.Message));
        }
    }
    // Skip: the default without a transfer, a setter sends nothing.
    EXPECT_EQ(FMaster->GetACC1Gain(0, 1, 4), 1.0f);
    EXPECT_EQ(FMaster->GetACC1Offset(0, 1, -1), 0.0f);
    FMaster->SetACC1Gain(0, 1, 4, 3.0f);
    EXPECT_EQ(FMaster->GetMEMSGain(0, 1, 3), 1.0f);
    EXPECT_EQ(FMaster->GetRTDpResistanceGain(0, 1, 3), 1.0f);
    EXPECT_TRUE(Sdo("ecx_SDOread").empty());
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());
    // None: only the sub-index is checked.
    EXPECT_THROW(FMaster->GetPelmirLVeGain(0, 1, 122), velmora::core::ERangeError);
    EXPECT_TRUE(Sdo("ecx_SDOread").empty());
    FMaster->GetPelmirLVeGain(0, 1, 121); // sub-index 254
    ASSERT_EQ(Sdo("ecx_SDOread").size(), 1u);
    EXPECT_EQ(Sdo("ecx_SDOread")[0].SubIndex, 254);

    // Sub-indices chosen by a value.
    struct TSub {
        std::function<void()> Call;
        int Sub;
    };
    const TSub subs[] = {
        {[&] { FMaster->GetRTDpResistanceGain(0, 1, 2); }, 7}, {[&] { FMaster->GetRTDpResistanceGain(0, 1, 1); }, 3},
        {[&] { FMaster->GetPelmirLVGain(0, 1, 1); }, 4},       {[&] { FMaster->GetPelmirLVGain(0, 1, 5); }, 3},
        {[&] { FMaster->GetPelmirLVOffset(0, 1, 1); }, 11},    {[&] { FMaster->GetPelmirLVOffset(0, 1, 0); }, 2},
        {[&] { FMaster->GetPelmirLVGainCorrection(0, 1, 1); }, 13}, {[&] { FMaster->GetSTG_1CurrentGain(0, 1, 1); }, 44},
    };
    for (const TSub& s : subs) {
        FChain.ClearJournal();
        s.Call();
        ASSERT_EQ(Sdo("ecx_SDOread").size(), 1u) << s.Sub;
        EXPECT_EQ(Sdo("ecx_SDOread")[0].SubIndex, s.Sub);
        EXPECT_EQ(Sdo("ecx_SDOread")[0].Address, 0x8041);
    }
}

TEST_F(TEthercatAccessorTest, InitStateGivesTheAllZeroReplyWithoutATransfer)
{
    Bring();
    FMaster->FSlavesState = 1;
    EXPECT_EQ(FMaster->GetACCDaqGain(0, 1), 0.0f);
    EXPECT_EQ(FMaster->GetSTGStatus(0, 1), 0);
    EXPECT_EQ(Commands(), 0u);
    EXPECT_TRUE(Sdo("ecx_SDOread").empty());
}

TEST_F(TEthercatAccessorTest, ExcitationSettingsRoundTheCurrentToItsCode)
{
    Bring();
    for (std::uint8_t sub : {33, 8, 7, 28})
        Sim().SetEntryValue(0x8041, sub, QStringLiteral("exc"), sub == 28 ? CoeTypeReal32 : CoeTypeUnsigned16,
                            sub == 28 ? QByteArray(4, '\0') : QByteArray(2, '\0'));
    struct TCase {
        float IExc;
        std::uint16_t Code;
    };
    for (const TCase& c : {TCase{-3.2f, 0}, TCase{7.6f, 8}, TCase{70000.4f, std::uint16_t(70000 & 0xFFFF)}}) {
        FMaster->FSlavesState = 2;
        FChain.ClearJournal();
        FMaster->SetSTG_1Excitation(0, 1, 2.5f, c.IExc, 3, 1);
        const auto writes = Sdo("ecx_SDOwrite");
        ASSERT_EQ(writes.size(), 4u);
        EXPECT_EQ((std::vector<int>{writes[0].SubIndex, writes[1].SubIndex, writes[2].SubIndex, writes[3].SubIndex}),
                  (std::vector<int>{33, 8, 7, 28}));
        EXPECT_EQ(Sim().EntryValue(0x8041, 7), LittleBytes(c.Code));
        EXPECT_EQ(Sim().EntryValue(0x8041, 28), LittleBytes(2.5f));
        EXPECT_EQ(Sim().EntryValue(0x8041, 33), LittleBytes(std::uint16_t(1)));
        FMaster->FSlavesState = 8;
        {
            TCyclicCommandPump cyclic(*FMaster, FChain);
            FMaster->SetSTG_1Excitation(0, 1, 2.5f, c.IExc, 3, 1);
        }
        const QByteArray record = Sim().DeviceCommands().back();
        EXPECT_EQ(static_cast<std::uint8_t>(record[2]), 185);
        EXPECT_EQ(record.mid(4), LittleBytes(2.5f) + LittleBytes(c.Code) + QByteArray("\x03\x01", 2));
    }
}

TEST_F(TEthercatAccessorTest, RangeAndFilterListsReadTheReportedEntries)
{
    Bring();
    FMaster->FSlavesState = 2;
    for (int sub = 2; sub <= 30; ++sub) {
        Sim().SetEntryValue(0x8051, static_cast<std::uint8_t>(sub), QStringLiteral("r"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(100 + sub)));
        Sim().SetEntryValue(0x8061, static_cast<std::uint8_t>(sub), QStringLiteral("f"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(200 + sub)));
        Sim().SetEntryValue(0x8081, static_cast<std::uint8_t>(sub), QStringLiteral("c"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(300 + sub)));
    }
    auto count = [&](int AObject, std::uint8_t ASub, std::uint16_t ACount) {
        Sim().SetEntryValue(static_cast<std::uint16_t>(AObject), ASub, QStringLiteral("n"), CoeTypeUnsigned16, LittleBytes(ACount));
    };
    struct TCase {
        std::function<TDeviceRangesInfo()> Call;
        int Object;
        std::uint8_t CountSub;
        std::uint16_t Count;
        int WantCnt;
        int Entries;
        int First; // value of the first entry
    };
    const TCase cases[] = {
        {[&] { return FMaster->GetDeviceRanges(0, 1); }, 0x8051, 3, 20, 20, 20, 104},
        {[&] { return FMaster->GetACC1Ranges(0, 1); }, 0x8051, 3, 21, 21, 0, 0},
        {[&] { return FMaster->GetMEMSRanges(0, 1); }, 0x8051, 3, 2, 2, 2, 104},
        {[&] { return FMaster->GetSTG_1CurrentRanges(0, 1); }, 0x8081, 3, 5, 5, 5, 304},
        {[&] { return FMaster->GetSTG_1CurrentRanges(0, 1); }, 0x8081, 3, 6, 6, 0, 0},
        {[&] { return FMaster->GetSTGFilterRanges(0, 1); }, 0x8061, 1, 2, 2, 3, 202},
        {[&] { return FMaster->GetSTGFilterRanges(0, 1); }, 0x8061, 1, 9, 4, 5, 202},
    };
    for (const TCase& c : cases) {
        count(c.Object, c.CountSub, c.Count);
        FChain.ClearJournal();
        const TDeviceRangesInfo info = c.Call();
        EXPECT_EQ(info.Cnt, c.WantCnt) << c.Count;
        EXPECT_EQ(static_cast<int>(Sdo("ecx_SDOread").size()), 1 + c.Entries) << c.Count;
        for (int i = 0; i < c.Entries; ++i)
            EXPECT_EQ(info.Ranges[static_cast<std::size_t>(i)], c.First + i) << c.Count << " " << i;
        for (int i = c.Entries; i < DeviceRangesCapacity; ++i)
            EXPECT_EQ(info.Ranges[static_cast<std::size_t>(i)], 0);
    }
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Num. of filters returned by channel is invalid, ch: 1")).size(), 1);
    Sim().SetEntryUnanswered(0x8051, 3);
    EXPECT_EQ(FMaster->GetDeviceRanges(0, 1).Cnt, 0);
}

TEST_F(TEthercatAccessorTest, TedsPageInThreeCommands)
{
    Bring();
    FMaster->FSlavesState = 2;
    bool secondFails = false;
    Sim().SetDeviceCommandHandler([&](const QByteArray& ARecord) -> std::optional<QByteArray> {
        const auto code = static_cast<std::uint8_t>(ARecord[2]);
        if (code == 82)
            return ARecord.left(4) + QByteArray::fromHex("1011121314151617");
        std::uint32_t start = 0;
        std::memcpy(&start, ARecord.constData() + 4, 4);
        if (secondFails && start == 20)
            return ARecord.left(4) + QByteArray::fromHex("FFFFFF7FFFFFFF7F");
        QByteArray reply(12, '\0');
        for (int i = 0; i < 12; ++i)
            reply[i] = static_cast<char>(start + i);
        return reply;
    });
    bool found = false;
    QByteArray data;
    EXPECT_EQ(FMaster->ReadTEDS(0, 2, 5, found, data), 0);
    EXPECT_TRUE(found);
    QByteArray want = QByteArray::fromHex("11121314151617");
    for (int i = 8; i < 32; ++i)
        want.append(static_cast<char>(i));
    EXPECT_EQ(data.toHex(' '), want.toHex(' '));
    const auto commands = Sim().DeviceCommands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].toHex(' '), QByteArray("00 00 52 02 05 00 00 00 00 00 00 00"));
    EXPECT_EQ(commands[1].toHex(' '), QByteArray("00 00 53 02 08 00 00 00 00 00 00 00"));
    EXPECT_EQ(commands[2].toHex(' '), QByteArray("00 00 53 02 14 00 00 00 00 00 00 00"));

    secondFails = true;
    EXPECT_EQ(FMaster->ReadTEDS(0, 2, 5, found, data), 50);
    EXPECT_FALSE(found);
    EXPECT_EQ(data.size(), 32);
}

TEST_F(TEthercatAccessorTest, SensorTypeIsWrittenBetweenTheEnableAndProtectWords)
{
    Bring();
    FMaster->FSlavesState = 8; // in every state by SDO
    Sim().SetEntryValue(0x8041, 1, QStringLiteral("sensor type"), CoeTypeUnsigned32, QByteArray(4, '\0'));
    const auto start = std::chrono::steady_clock::now();
    FMaster->SetQUAVEL_10KSensorType(0, 1, 7);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    const auto writes = Sdo("ecx_SDOwrite");
    ASSERT_EQ(writes.size(), 3u);
    for (const auto& w : writes) {
        EXPECT_EQ(w.Address, 0x8041);
        EXPECT_EQ(w.SubIndex, 1);
        EXPECT_EQ(w.Bytes.size(), 4);
    }
    EXPECT_EQ(writes[1].Bytes, LittleBytes(std::int32_t(7)));
    EXPECT_NE(writes[0].Bytes, writes[2].Bytes);
    // The words never reach the log, not even when the module does not answer them.
    Sim().SetEntryUnanswered(0x8041, 1);
    FMaster->SetQUAVEL_10KSensorType(0, 1, 7);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("sensor memory write enable word not answered")).size(), 1);
    const QString log = FLog.Lines().join(QLatin1Char('\n'));
    for (const auto& w : {writes[0].Bytes, writes[2].Bytes}) {
        EXPECT_FALSE(log.contains(QString::fromLatin1(w.toHex(' ')), Qt::CaseInsensitive));
        EXPECT_FALSE(log.contains(QString::fromLatin1(w.toHex()), Qt::CaseInsensitive));
        std::uint32_t word = 0;
        std::memcpy(&word, w.constData(), 4);
        for (const QString& line : FLog.Lines()) {
            EXPECT_FALSE(line.contains(QString::number(word))) << line.toStdString();
            EXPECT_FALSE(line.contains(QString::number(word, 16), Qt::CaseInsensitive)) << line.toStdString();
        }
    }
}

TEST_F(TEthercatAccessorTest, AnalogOutputValuesGoIntoTheOutputImageUnderItsLock)
{
    Bring();
    TSlave& slave = *FMaster->FDetectedSlaves[0];
    slave.Outputs.assign(12, 0);
    FMaster->SetAOut(0, 2, 1.5f);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(slave.Outputs.data()), 12),
              QByteArray(8, '\0') + LittleBytes(1.5f));
    EXPECT_THROW(FMaster->SetAOut(0, 3, 2.0f), velmora::core::ERangeError);
    EXPECT_THROW(FMaster->SetAOut(0, -1, 2.0f), velmora::core::ERangeError);
    EXPECT_THROW(FMaster->SetAOut(1, 0, 2.0f), velmora::core::ERangeError);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(slave.Outputs.data()), 12), QByteArray(8, '\0') + LittleBytes(1.5f));

    // While the cyclic copy holds the image, a new value waits for it.
    std::atomic<bool> stored{false};
    std::thread writer;
    {
        std::lock_guard copying(slave.OutputLock);
        writer = std::thread([&] {
            FMaster->SetAOut(0, 0, 4.0f);
            stored = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(stored);
    }
    writer.join();
    std::uint8_t copy[12] = {};
    EXPECT_EQ(slave.CopyOutputs(copy, sizeof(copy)), 12u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(copy), 4), LittleBytes(4.0f));
}

TEST_F(TEthercatAccessorTest, MotionSensorSettingsAndVectors)
{
    Bring();
    FMaster->FSlavesState = 2;
    for (std::uint8_t sub : {20, 21, 22, 23, 24})
        Sim().SetEntryValue(0x8020, sub, QStringLiteral("mems"), CoeTypeUnsigned32, QByteArray(4, '\0'));
    for (std::uint16_t object : {0x8040, 0x8041, 0x8042})
        Sim().SetEntryValue(object, 15, QStringLiteral("angles"), CoeTypeReal32, LittleBytes(float(object - 0x8040 + 1)));
    FMaster->SetMEMSAlignment(0, velmora::teds::aaRealignOrigin);
    EXPECT_EQ(Sim().EntryValue(0x8020, 20), LittleBytes(std::uint32_t(11)));
    EXPECT_EQ(FMaster->GetMEMSAlignment(0), velmora::teds::aaInvalid);
    FMaster->SetMEMSAlignment(0, velmora::teds::aaInvalid);
    EXPECT_EQ(Sim().EntryValue(0x8020, 20), LittleBytes(std::uint32_t(0)));
    EXPECT_EQ(FMaster->GetMEMSAlignment(0), velmora::teds::aaOff);
    std::vector<float> v(3, 0.0f);
    FMaster->GetMEMSAlignmentVector(0, velmora::teds::avUserAngles, v);
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3}));
    std::vector<float> two(2, 0.0f);
    EXPECT_THROW(FMaster->GetMEMSAlignmentVector(0, velmora::teds::avUserAngles, two), velmora::core::ERangeError);
    EXPECT_EQ(two, (std::vector<float>{1, 2}));
    FChain.ClearJournal();
    FMaster->SetMEMSAlignmentVector(0, velmora::teds::avUserAngles, two);
    FMaster->SetMEMSGravityCorr(0, velmora::teds::gcInvalid);
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());

    FMaster->FSlavesState = 8;
    Sim().SetDeviceCommandHandler(TSimulatedEthercatSlave::CommandTableHandler({{109, LittleBytes(6.5f)}}));
    TCyclicCommandPump cyclic(*FMaster, FChain);
    FMaster->SetMEMSGravityCorr(0, velmora::teds::gcRecalculate);
    EXPECT_EQ(Sim().DeviceCommands().back().toHex(' '), QByteArray("00 00 63 00 0b 00 00 00 00 00 00 00"));
    const std::size_t before = Commands();
    FMaster->SetMEMSGravityCorr(0, velmora::teds::gcInvalid);
    EXPECT_EQ(Commands(), before);
    float sum = 0;
    FMaster->GetMEMSGravityVectorSum(0, velmora::teds::avsUserGravity, sum);
    EXPECT_EQ(sum, 6.5f);
    EXPECT_EQ(Sim().DeviceCommands().back().toHex(' '), QByteArray("00 01 6d 00 00 00 00 00 00 00 00 00"));
}

TEST_F(TEthercatAccessorTest, ConversionsOfSingleAccessors)
{
    Bring(253);
    FMaster->FSlavesState = 2;
    // Voltage gain codes.
    for (const auto& [code, want] : std::vector<std::pair<std::uint16_t, int>>{{8, 128}, {1, 1}, {0, 0}, {9, 0}}) {
        Sim().SetEntryValue(0x8041, 5, QStringLiteral("gain"), CoeTypeUnsigned16, LittleBytes(code));
        EXPECT_EQ(FMaster->GetVoltageGain(0, 1), want) << code;
    }
    // Module firmware text.
    Sim().SetEntryValue(0x9001, 1, QStringLiteral("fw"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(0x0A05)));
    EXPECT_EQ(FMaster->GetACC1ModuleFW(0, 1), QStringLiteral("A.05"));
    Sim().SetEntryValue(0x9001, 1, QStringLiteral("fw"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(0x0123)));
    EXPECT_EQ(FMaster->GetACC1ModuleFW(0, 1), QStringLiteral("1.23"));
    // Thermocouple type: 1..8 as they are; a failed upload (999) gives 0.
    Sim().SetEntryValue(0x8041, 1, QStringLiteral("tc"), CoeTypeUnsigned32, LittleBytes(std::int32_t(8)));
    EXPECT_EQ(FMaster->GetTCTypeIndex(0, 1), 8);
    Sim().SetEntryUnanswered(0x8041, 1);
    EXPECT_EQ(FMaster->GetTCTypeIndex(0, 1), 0);
    // Sync junction.
    bool locked = true, warning = false, error = false;
    FMaster->GetSJStatus(0, locked, warning, error);
    EXPECT_FALSE(locked);
    EXPECT_TRUE(warning);
    EXPECT_TRUE(error);
    Sim().SetEntryValue(0x6000, 7, QStringLiteral("di"), CoeTypeUnsigned32, LittleBytes(std::uint32_t(300)));
    EXPECT_EQ(FMaster->GetSJDigitalInStatus(0), 0);
    Sim().SetEntryValue(0x6000, 7, QStringLiteral("di"), CoeTypeUnsigned32, LittleBytes(std::uint32_t(255)));
    EXPECT_EQ(FMaster->GetSJDigitalInStatus(0), 255);
    // Sensor hardware version texts.
    Sim().SetEntryValue(0x8041, 6, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray(12, '\0'));
    FChain.ClearJournal();
    FMaster->SetQUAVEL_10KSensorHWVersion(0, 1, QStringLiteral("1.2"));
    EXPECT_EQ(Sdo("ecx_SDOwrite").back().Bytes, QByteArray("1.2\0", 4));
    FMaster->SetQUAVEL_10KSensorHWVersion(0, 1, QStringLiteral("ABCDEFGHIJKL"));
    EXPECT_EQ(Sdo("ecx_SDOwrite").back().Bytes, QByteArray("ABCDEFGHIJ"));
    Sim().SetEntryValue(0x8041, 6, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray("V1.4\0xyz", 8));
    EXPECT_EQ(FMaster->GetQUAVEL_10KSensorHWVersion(0, 1), QStringLiteral("V1.4"));
    // Device 253 in thermocouple mode maps its range code.
    FMaster->FSlavesState = 8;
    TCyclicCommandPump cyclic(*FMaster, FChain);
    for (const auto& [code, want] : std::vector<std::pair<std::uint16_t, int>>{{6, 0}, {3, 1}}) {
        Sim().SetDeviceCommandHandler(TSimulatedEthercatSlave::CommandTableHandler(
            {{142, LittleBytes(std::uint16_t(1)) + QByteArray(2, '\0') + LittleBytes(code) + QByteArray(2, '\0')}}));
        std::uint16_t type = 0, range = 9;
        FMaster->GetTHMode(0, 1, type, range);
        EXPECT_EQ(type, 1);
        EXPECT_EQ(range, want) << code;
    }
}

TEST_F(TEthercatAccessorTest, CompositeCommandAccessorsCarryTheirRecords)
{
    Bring();
    FMaster->FSlavesState = 8;
    // Every command answers the bytes 4-11 below; byte 0 of the reply is the record's Param4.
    const QByteArray answer = QByteArray::fromHex("0100000002000304");
    std::map<std::uint8_t, QByteArray> table;
    for (int code = 1; code < 256; ++code)
        table[static_cast<std::uint8_t>(code)] = answer;
    Sim().SetDeviceCommandHandler(TSimulatedEthercatSlave::CommandTableHandler(table));
    TCyclicCommandPump cyclic(*FMaster, FChain);
    struct TCase {
        const char* Name;
        std::function<void()> Call;
        const char* Record;
    };
    std::uint32_t shunt = 0, mode = 0, range = 0;
    int maxShunt = 0;
    double date = 1;
    std::int16_t temp = 1;
    float uexc = 0;
    std::uint8_t unit = 9, type = 9;
    std::vector<float> vector = {1.0f, 2.0f, 3.0f};
    const TCase cases[] = {
        {"GetInternalShuntCmd", [&] { FMaster->GetInternalShuntCmd(0, 2, 7, shunt, maxShunt); }, "07 00 ae 02 00 00 00 00 00 00 00 00"},
        {"GetPelmirAmplBalanceOffset", [&] { FMaster->GetPelmirAmplBalanceOffset(0, 2, 3); }, "00 03 f7 02 00 00 00 00 00 00 00 00"},
        {"GetPelmirAmplBalanceAdjustDateAndTemp", [&] { FMaster->GetPelmirAmplBalanceAdjustDateAndTemp(0, date, temp); },
         "00 00 f4 00 00 00 00 00 00 00 00 00"},
        {"GetTavrenTH_HSMeasureModeAndRange", [&] { FMaster->GetTavrenTH_HSMeasureModeAndRange(0, 2, mode, range); },
         "00 00 8e 02 00 00 00 00 00 00 00 00"},
        {"GetExcitationSettingsCmd", [&] { FMaster->GetExcitationSettingsCmd(0, 2, uexc, unit, type); }, "00 00 ba 02 00 00 00 00 00 00 00 00"},
        {"GetRTDConnectionTypeMode", [&] { FMaster->GetRTDConnectionTypeMode(0, 2); }, "00 00 df 02 00 00 00 00 00 00 00 00"},
        {"GetFBGActiveChannels", [&] { FMaster->GetFBGActiveChannels(0); }, "00 00 54 00 00 00 00 00 00 00 00 00"},
        {"SetBridgeUnbalanceCmd", [&] { EXPECT_EQ(FMaster->SetBridgeUnbalanceCmd(0, 2, 2.5f), 0); }, "00 10 87 02 00 00 20 40 00 00 00 00"},
        {"SetAOFailSafeModeCmd", [&] { FMaster->SetAOFailSafeModeCmd(0, 2, 3, 2.5f); }, "00 00 78 02 03 00 00 00 00 00 20 40"},
        {"SetMEMSAlignmentVector", [&] { FMaster->SetMEMSAlignmentVector(0, velmora::teds::avUserVector, vector); },
         "00 01 6a 02 00 00 40 40 00 00 00 00"},
        {"SetMEMSAngleCorr", [&] { FMaster->SetMEMSAngleCorr(0, velmora::teds::acOn); }, "00 00 67 00 01 00 00 00 00 00 00 00"},
    };
    for (const TCase& c : cases) {
        c.Call();
        EXPECT_EQ(Sim().DeviceCommands().back().toHex(' '), QByteArray(c.Record)) << c.Name;
    }
    EXPECT_EQ(shunt, 1u);
    EXPECT_EQ(maxShunt, 0x04030002);
    EXPECT_EQ(temp, 0); // reply bytes 0-1: the record's Param4 and sub-index, both 0
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(range, 0x04030002u);
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(FMaster->GetRTDConnectionTypeMode(0, 2), 2);
    EXPECT_EQ(FMaster->GetFBGActiveChannels(0), 1u);
    EXPECT_THROW(FMaster->GetInternalShuntCmd(0, 2, 256, shunt, maxShunt), velmora::core::ERangeError);
    EXPECT_THROW(FMaster->GetPelmirAmplBalanceOffset(0, 2, 256), velmora::core::ERangeError);

    // By SDO: the module idents, silent or answered, and the CAN FD timing by port.
    FMaster->FSlavesState = 2;
    EXPECT_EQ(FMaster->DIOReadModuleType(0), (std::array<std::int32_t, 4>{}));
    Sim().SetEntryValue(0xF030, 1, QStringLiteral("idents"), CoeTypeUnsigned32, LittleBytes(std::int32_t(7)));
    for (std::uint8_t sub = 2; sub <= 4; ++sub)
        Sim().SetEntryValue(0xF030, sub, QString(), CoeTypeUnsigned32, LittleBytes(std::int32_t(7 + sub)));
    Sim().SetEntryValue(0xF030, 0, QString(), CoeTypeUnsigned8, QByteArray(1, 4));
    EXPECT_EQ(FMaster->DIOReadModuleType(0), (std::array<std::int32_t, 4>{7, 9, 10, 11}));
    Sim().SetEntryValue(0x8042, 9, QStringLiteral("seg2"), CoeTypeUnsigned16, QByteArray(2, '\0'));
    FMaster->SetNBRSEG2ForTavrenCANFD(0, 0x0102, 2);
    EXPECT_EQ(Sim().EntryValue(0x8042, 9), LittleBytes(std::uint16_t(0x0102)));
    int result = 9;
    EXPECT_EQ(FMaster->GetPrimaryPort(0, result), 0);
    EXPECT_LE(result, 0);
}
