// The module command set's second share over the simulated slave: every object, command and
// state-dispatched accessor in PreOp and in Op (the test acting as the cyclic thread), with the object,
// sub-index and width or the command code, sub-index, fourth byte and data that travel and what a
// silent slave gives; then the accessors with rules of their own.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatMasterFixture.h"

#include "platform/station/usb/SimulatedOneWire.h"

#include "core/runtime/Exception.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// One accessor. Kind: U unsigned, I signed, F floating, B Boolean; Size: bytes of the value type.
// Path: S object, C command, D object in PreOp and command otherwise. PerChannel: the object is
// 0x8040 + channel (or port); ChannelByte: the command carries the channel.
struct TEmcRow {
    const char* Name;
    bool Setter;
    char Kind;
    int Size;
    char Path;
    int Object;
    bool PerChannel;
    bool ChannelByte;
    int Sub, SubStep, ChSubStep, Width, Code, CmdSub, ReplyAt, ReplyWidth, DataBytes;
    int Range;
    double (*Call)(TEthercatMaster& AM, int ACh, int AR, double AValue);
};

const TEmcRow EmcRows[] = {
    {"SetSTGMeasureType", true, 'U', 2, 'D', 0x8040, true, true, 1, 0, 0, 2, 177, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGMeasureType(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGBridgeMode", true, 'U', 2, 'D', 0x8040, true, true, 2, 0, 0, 2, 179, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGBridgeMode(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGRange", true, 'U', 2, 'D', 0x8040, true, true, 3, 0, 0, 2, 188, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGRange(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGFilter", true, 'U', 2, 'D', 0x8040, true, true, 4, 0, 0, 2, 200, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGFilter(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGInputSEDif", true, 'U', 2, 'D', 0x8040, true, true, 5, 0, 0, 2, 201, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGInputSEDif(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGBridgeShunt", true, 'U', 2, 'D', 0x8040, true, true, 9, 0, 0, 2, 181, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGBridgeShunt(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGBridgeShort", true, 'U', 2, 'D', 0x8040, true, true, 10, 0, 0, 2, 183, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGBridgeShort(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGCalcExcitation", true, 'F', 4, 'D', 0x8040, true, true, 28, 0, 0, 4, 185, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGCalcExcitation(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGBridgeLeg", true, 'U', 4, 'D', 0x8040, true, true, 31, 0, 0, 4, 216, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGBridgeLeg(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"SetPelmir8xSTGS_1Excitation", true, 'U', 4, 'D', 0x8040, true, true, 6, 0, 0, 4, 185, 0, 4, 4, 8, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir8xSTGS_1Excitation(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"SetSTGUExc", true, 'U', 2, 'S', 0x8040, true, true, 6, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGUExc(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGExcUnit", true, 'U', 2, 'S', 0x8040, true, true, 8, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGExcUnit(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGUserUnit", true, 'U', 2, 'S', 0x8040, true, true, 11, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGUserUnit(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSTGOffset", true, 'F', 4, 'S', 0x8040, true, true, 12, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGOffset(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetSTGGain", true, 'F', 4, 'S', 0x8040, true, true, 13, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGGain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetSTGExcOffset", true, 'F', 4, 'S', 0x8040, true, true, 20, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGExcOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGExcGain", true, 'F', 4, 'S', 0x8040, true, true, 21, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGExcGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGUserOffset", true, 'F', 4, 'S', 0x8040, true, true, 22, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGUserOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGUserGain", true, 'F', 4, 'S', 0x8040, true, true, 23, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGUserGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGDaqOffset", true, 'F', 4, 'S', 0x8040, true, true, 24, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGDaqOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGDaqGain", true, 'F', 4, 'S', 0x8040, true, true, 25, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGDaqGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGCalcOffset", true, 'F', 4, 'S', 0x8040, true, true, 26, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGCalcOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGCalcGain", true, 'F', 4, 'S', 0x8040, true, true, 27, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGCalcGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGBridgeUnbalance", true, 'F', 4, 'S', 0x8040, true, true, 29, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGBridgeUnbalance(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmir8xSTGSSenseCurrentOffset", true, 'F', 4, 'S', 0x8040, true, true, 35, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir8xSTGSSenseCurrentOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmir8xSTGSSenseCurrentGain", true, 'F', 4, 'S', 0x8040, true, true, 36, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir8xSTGSSenseCurrentGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetSTGIntShunts", true, 'U', 4, 'S', 0x8040, true, true, 30, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSTGIntShunts(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"SetBridgeLegCmd", true, 'U', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 216, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetBridgeLegCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"SetBridgeModeCmd", true, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 2, 179, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetBridgeModeCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetBridgeShuntCmd", true, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 2, 181, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetBridgeShuntCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetBridgeShortCmd", true, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 2, 183, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetBridgeShortCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetInputSEDifCmd", true, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 2, 201, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetInputSEDifCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"GetBridgeLegCmd", false, 'U', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 176, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetBridgeLegCmd(0, ACh)); }},
    {"GetBridgeModeCmd", false, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 2, 180, 0, 4, 2, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetBridgeModeCmd(0, ACh)); }},
    {"GetBridgeShuntCmd", false, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 2, 182, 0, 4, 2, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetBridgeShuntCmd(0, ACh)); }},
    {"GetBridgeShortCmd", false, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 2, 184, 0, 4, 2, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetBridgeShortCmd(0, ACh)); }},
    {"SetUserOffsetCmd", true, 'F', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 135, 17, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetUserOffsetCmd(0, ACh, float(AValue)); return 0.0; }},
    {"SetUserGainCmd", true, 'F', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 135, 18, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetUserGainCmd(0, ACh, float(AValue)); return 0.0; }},
    {"SetRTDPTType", true, 'U', 2, 'S', 0x8040, true, true, 1, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDPTType(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetRTDVoltageRange", true, 'U', 2, 'S', 0x8040, true, true, 5, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDVoltageRange(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetRTDResistanceRange", true, 'U', 2, 'S', 0x8040, true, true, 8, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDResistanceRange(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetRTDMeasureType", true, 'U', 2, 'S', 0x8040, true, true, 9, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDMeasureType(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetRTDConnectionType", true, 'U', 2, 'S', 0x8040, true, true, 16, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDConnectionType(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetRTDpExcitationType", true, 'U', 2, 'S', 0x8040, true, true, 18, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDpExcitationType(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetRTDResistanceGain", true, 'F', 4, 'S', 0x8040, true, true, 2, 1, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDResistanceGain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetRTDVoltageGain", true, 'F', 4, 'S', 0x8040, true, true, 4, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDVoltageGain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetTavrenTH_HSDaqOffset", true, 'F', 4, 'S', 0x8040, true, true, 7, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetTavrenTH_HSDaqOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetTavrenTH_HSDaqGain", true, 'F', 4, 'S', 0x8040, true, true, 8, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetTavrenTH_HSDaqGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirtTH_HVMeasureType", true, 'U', 1, 'S', 0x8040, true, true, 1, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirtTH_HVMeasureType(0, ACh, std::uint8_t(AValue)); return 0.0; }},
    {"SetRTDInternalShort", true, 'B', 1, 'S', 0x8020, false, false, 9, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRTDInternalShort(0, AValue != 0); return 0.0; }},
    {"SetMeasureModeCmd", true, 'U', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 177, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetMeasureModeCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"GetMeasureModeCmd", false, 'U', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 178, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetMeasureModeCmd(0, ACh)); }},
    {"SetRtdThModeInputTypeCmd", true, 'U', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 140, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRtdThModeInputTypeCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"SetLVeExcitationCmd", true, 'F', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 185, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetLVeExcitationCmd(0, ACh, float(AValue)); return 0.0; }},
    {"SetExcitationSenseCmd", true, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 4, 85, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetExcitationSenseCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetLVeExcitationSenseCmd", true, 'I', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 183, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetLVeExcitationSenseCmd(0, ACh, std::int32_t(AValue)); return 0.0; }},
    {"SetExcitationTypeCmd", true, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 4, 106, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetExcitationTypeCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetIEPEExcitationCmd", true, 'U', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 193, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetIEPEExcitationCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"SetRangeCmd", true, 'U', 4, 'C', 0x0000, true, true, 0, 0, 0, 4, 188, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetRangeCmd(0, ACh, std::uint32_t(AValue)); return 0.0; }},
    {"SetHighVoltageFrontRelayCmd", true, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 4, 125, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetHighVoltageFrontRelayCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetSelfTestSwitchCmd", true, 'U', 2, 'C', 0x0000, true, true, 0, 0, 0, 4, 93, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSelfTestSwitchCmd(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetLVRange", true, 'U', 2, 'D', 0x8040, true, true, 1, 0, 0, 2, 188, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetLVRange(0, ACh, std::uint16_t(AValue)); return 0.0; }},
    {"SetHV1Offset", true, 'F', 4, 'S', 0x8040, false, false, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetHV1Offset(0, float(AValue)); return 0.0; }},
    {"SetHV1Gain", true, 'F', 4, 'S', 0x8040, false, false, 3, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetHV1Gain(0, float(AValue)); return 0.0; }},
    {"SetFilerOn", true, 'B', 1, 'S', 0x8020, false, false, 8, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetFilerOn(0, AValue != 0); return 0.0; }},
    {"SetPelmir4xHVOffset", true, 'F', 4, 'S', 0x8040, true, true, 11, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir4xHVOffset(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetPelmir4xHVGain", true, 'F', 4, 'S', 0x8040, true, true, 12, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir4xHVGain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetPelmir8xACCOffset", true, 'F', 4, 'S', 0x8040, true, true, 6, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir8xACCOffset(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetPelmir8xACCGain", true, 'F', 4, 'S', 0x8040, true, true, 7, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir8xACCGain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetPelmirLVeOffset", true, 'F', 4, 'S', 0x8040, true, true, 11, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirLVeOffset(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetPelmirLVeGain", true, 'F', 4, 'S', 0x8040, true, true, 12, 2, 0, 4, 0, 0, 4, 4, 4, 1,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirLVeGain(0, ACh, AR, float(AValue)); return 0.0; }},
    {"SetPelmirLVeExcVoltUniOffset", true, 'F', 4, 'S', 0x8040, true, true, 15, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirLVeExcVoltUniOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirLVeExcVoltUniGain", true, 'F', 4, 'S', 0x8040, true, true, 16, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirLVeExcVoltUniGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirLVeIExcSenseOffset", true, 'F', 4, 'S', 0x8040, true, true, 17, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirLVeIExcSenseOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirLVeIExcSenseGain", true, 'F', 4, 'S', 0x8040, true, true, 18, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirLVeIExcSenseGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirLVeVExcSenseOffset", true, 'F', 4, 'S', 0x8040, true, true, 19, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirLVeVExcSenseOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirLVeVExcSenseGain", true, 'F', 4, 'S', 0x8040, true, true, 20, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirLVeVExcSenseGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirAOOffset", true, 'F', 4, 'S', 0x8040, true, true, 3, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirAOOffset(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirAOGain", true, 'F', 4, 'S', 0x8040, true, true, 4, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirAOGain(0, ACh, float(AValue)); return 0.0; }},
    {"SetPelmirAmplBalanceAdjustDate", true, 'F', 8, 'C', 0x0000, false, false, 0, 0, 0, 8, 241, 0, 4, 8, 8, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmirAmplBalanceAdjustDate(0, double(AValue)); return 0.0; }},
    {"SetDOInvertedMode", true, 'U', 2, 'S', 0x8020, false, false, 2, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDOInvertedMode(0, std::uint16_t(AValue)); return 0.0; }},
    {"SetDOInvertedModePelmir", true, 'U', 4, 'S', 0x8020, false, false, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDOInvertedModePelmir(0, std::uint32_t(AValue)); return 0.0; }},
    {"SetDOInvertedDefaultValue", true, 'U', 2, 'S', 0x8020, false, false, 3, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDOInvertedDefaultValue(0, std::uint16_t(AValue)); return 0.0; }},
    {"SetDoManualReset", true, 'U', 4, 'S', 0x8020, false, false, 9, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDoManualReset(0, std::uint32_t(AValue)); return 0.0; }},
    {"SetPelmir4xCNTAdvanceSettings", true, 'U', 2, 'S', 0x8020, false, false, 12, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir4xCNTAdvanceSettings(0, std::uint16_t(AValue)); return 0.0; }},
    {"SetPelmir4xCNTDoManualReset", true, 'U', 4, 'S', 0x8020, false, false, 13, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetPelmir4xCNTDoManualReset(0, std::uint32_t(AValue)); return 0.0; }},
    {"SetDOWatchDogEnable", true, 'U', 4, 'S', 0x8020, false, false, 14, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDOWatchDogEnable(0, std::uint32_t(AValue)); return 0.0; }},
    {"SetDOPWMPeriod", true, 'F', 4, 'S', 0x8020, false, true, 9, 0, 1, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDOPWMPeriod(0, ACh, float(AValue)); return 0.0; }},
    {"SetCANFDMode", true, 'B', 1, 'S', 0x8040, true, false, 1, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetCANFDMode(0, AValue != 0, ACh); return 0.0; }},
    {"GetCANFDMode", false, 'U', 1, 'S', 0x8040, false, false, 1, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANFDMode(0)); }},
    {"SetCANSilentMode", true, 'U', 2, 'S', 0x8040, true, false, 2, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetCANSilentMode(0, std::uint16_t(AValue), ACh); return 0.0; }},
    {"SetCANAutoRetransmission", true, 'U', 2, 'S', 0x8040, false, false, 3, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetCANAutoRetransmission(0, std::uint16_t(AValue)); return 0.0; }},
    {"SetDBRPrescalarForTavrenCANFD", true, 'U', 2, 'S', 0x8040, true, false, 12, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDBRPrescalarForTavrenCANFD(0, std::uint16_t(AValue), ACh); return 0.0; }},
    {"SetDBRSEG1ForTavrenCANFD", true, 'U', 2, 'S', 0x8040, true, false, 13, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDBRSEG1ForTavrenCANFD(0, std::uint16_t(AValue), ACh); return 0.0; }},
    {"SetDBRSEG2ForTavrenCANFD", true, 'U', 2, 'S', 0x8040, true, false, 14, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDBRSEG2ForTavrenCANFD(0, std::uint16_t(AValue), ACh); return 0.0; }},
    {"SetDBRSJWForTavrenCANFD", true, 'U', 2, 'S', 0x8040, true, false, 15, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetDBRSJWForTavrenCANFD(0, std::uint16_t(AValue), ACh); return 0.0; }},
    {"ClearStatistics", true, 'U', 1, 'S', 0x8080, false, false, 1, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.ClearStatistics(0, std::uint8_t(AValue)); return 0.0; }},
    {"GetCANRxBytesDebug", false, 'U', 4, 'S', 0x8080, false, false, 2, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANRxBytesDebug(0)); }},
    {"GetCANRxMessagesDebug", false, 'U', 4, 'S', 0x8080, false, false, 3, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANRxMessagesDebug(0)); }},
    {"GetCANTxBytesDebug", false, 'U', 4, 'S', 0x8080, false, false, 4, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANTxBytesDebug(0)); }},
    {"GetCANTxMessagesDebug", false, 'U', 4, 'S', 0x8080, false, false, 5, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANTxMessagesDebug(0)); }},
    {"GetCANBussError", false, 'U', 1, 'S', 0x8080, false, false, 6, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANBussError(0)); }},
    {"GetCANWarningTresholdReached", false, 'U', 1, 'S', 0x8080, false, false, 7, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANWarningTresholdReached(0)); }},
    {"GetCANPassiveTresholdReached", false, 'U', 1, 'S', 0x8080, false, false, 8, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANPassiveTresholdReached(0)); }},
    {"GetCANDataLostError", false, 'U', 1, 'S', 0x8080, false, false, 9, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANDataLostError(0)); }},
    {"GetCANLastErrorCode", false, 'U', 1, 'S', 0x8080, false, false, 10, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANLastErrorCode(0)); }},
    {"GetCANBussOffErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 11, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANBussOffErrorCounter(0)); }},
    {"GetCANWarningLevelErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 12, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANWarningLevelErrorCounter(0)); }},
    {"GetCANPassiveLevelErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 13, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANPassiveLevelErrorCounter(0)); }},
    {"GetCANBitStuffingErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 14, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANBitStuffingErrorCounter(0)); }},
    {"GetCANFormattingErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 15, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANFormattingErrorCounter(0)); }},
    {"GetCANAcknowledgeErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 16, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANAcknowledgeErrorCounter(0)); }},
    {"GetCANBusBit_1StateErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 17, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANBusBit_1StateErrorCounter(0)); }},
    {"GetCANBusBit_0StateErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 18, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANBusBit_0StateErrorCounter(0)); }},
    {"GetCANCRCErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 19, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANCRCErrorCounter(0)); }},
    {"GetCANDataLostErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 20, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANDataLostErrorCounter(0)); }},
    {"GetCANRxBufferWLErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 21, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANRxBufferWLErrorCounter(0)); }},
    {"GetCANRxBufferFullErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 22, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANRxBufferFullErrorCounter(0)); }},
    {"GetCANTxBufferWLErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 23, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANTxBufferWLErrorCounter(0)); }},
    {"GetCANTxBufferFullErrorCounter", false, 'U', 4, 'S', 0x8080, false, false, 24, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; return double(AM.GetCANTxBufferFullErrorCounter(0)); }},
    {"SetSJCameraTrigRate", true, 'U', 2, 'S', 0x8020, false, false, 6, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSJCameraTrigRate(0, std::uint16_t(AValue)); return 0.0; }},
    {"SetSJDigitalOutStatus", true, 'U', 1, 'S', 0x7010, false, false, 6, 0, 0, 1, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSJDigitalOutStatus(0, std::uint8_t(AValue)); return 0.0; }},
    {"SetFBGDeviceMode", true, 'I', 4, 'S', 0x8020, false, false, 9, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetFBGDeviceMode(0, std::int32_t(AValue)); return 0.0; }},
    {"SetFBGTargetWaveLength", true, 'F', 4, 'S', 0x8040, true, true, 7, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetFBGTargetWaveLength(0, ACh, float(AValue)); return 0.0; }},
    {"SetSensorWaveLengthLow", true, 'F', 4, 'S', 0x8040, true, true, 8, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSensorWaveLengthLow(0, ACh, float(AValue)); return 0.0; }},
    {"SetSensorWaveLengthHigh", true, 'F', 4, 'S', 0x8040, true, true, 9, 0, 0, 4, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetSensorWaveLengthHigh(0, ACh, float(AValue)); return 0.0; }},
    {"SetLedOnOff", true, 'B', 1, 'C', 0x0000, true, true, 0, 0, 0, 1, 242, 0, 4, 4, 1, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.SetLedOnOff(0, ACh, AValue != 0); return 0.0; }},
    {"ToggleDynamicEcatFrameResize", true, 'B', 1, 'C', 0x0000, false, false, 0, 0, 0, 2, 136, 0, 4, 4, 2, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.ToggleDynamicEcatFrameResize(0, AValue != 0); return 0.0; }},
    {"ToggleSecondaryBusTurnOff", true, 'B', 1, 'S', 0x8020, false, false, 16, 0, 0, 2, 0, 0, 4, 4, 4, 0,
     [](TEthercatMaster& AM, int ACh, int AR, double AValue) { (void)ACh; (void)AR; (void)AValue; AM.ToggleSecondaryBusTurnOff(0, AValue != 0); return 0.0; }},
};

double EmcSample(const TEmcRow& ARow)
{
    switch (ARow.Kind) {
    case 'B':
        return 1;
    case 'I':
        return -5;
    case 'F':
        return ARow.Size == 4 ? 2.5 : 45000.25;
    default:
        return ARow.Size == 1 ? 0x5A : ARow.Size == 2 ? 0x1234 : 0x12345678;
    }
}

QByteArray EmcBytes(const TEmcRow& ARow, double AValue)
{
    switch (ARow.Kind) {
    case 'B':
        return QByteArray(1, char(AValue != 0 ? 1 : 0));
    case 'I':
        return LittleBytes(std::int32_t(AValue));
    case 'F':
        return ARow.Size == 4 ? LittleBytes(float(AValue)) : LittleBytes(AValue);
    default:
        return ARow.Size == 1 ? LittleBytes(std::uint8_t(AValue)) : ARow.Size == 2 ? LittleBytes(std::uint16_t(AValue))
                                                                                  : LittleBytes(std::uint32_t(AValue));
    }
}

double EmcValue(const TEmcRow& ARow, const QByteArray& ABytes)
{
    const QByteArray b = ABytes.leftJustified(8, '\0', true);
    if (ARow.Kind == 'F' && ARow.Size == 4) {
        float f;
        std::memcpy(&f, b.constData(), 4);
        return f;
    }
    if (ARow.Kind == 'F') {
        double d;
        std::memcpy(&d, b.constData(), 8);
        return d;
    }
    std::uint64_t u = 0;
    std::memcpy(&u, b.constData(), static_cast<std::size_t>(ARow.Size));
    return static_cast<double>(u);
}

std::uint16_t EmcCoeType(int AWidth)
{
    return AWidth == 1 ? CoeTypeUnsigned8 : AWidth == 2 ? CoeTypeUnsigned16 : CoeTypeUnsigned32;
}

class TEthercatModuleCommandsTest : public TEthercatMasterChainTest {
protected:
    QByteArray LastCommand() { return Sim().DeviceCommands().empty() ? QByteArray() : Sim().DeviceCommands().back(); }
    void Answer(std::map<std::uint8_t, QByteArray> ATable)
    {
        Sim().SetDeviceCommandHandler(TSimulatedEthercatSlave::CommandTableHandler(std::move(ATable)));
    }
    std::unique_ptr<TCyclicCommandPump> GoToOp()
    {
        FMaster->FSlavesState = 8;
        return std::make_unique<TCyclicCommandPump>(*FMaster, FChain);
    }
};

void EmcCheckRow(TEthercatModuleCommandsTest& AT, TEthercatMaster& AM, TSimulatedEthercatChain& AChain, TSimulatedEthercatSlave& ASim,
                 const TEmcRow& ARow, bool APreOp, std::function<std::vector<TSimulatedEthercatTransfer>(const char*)> ASdo)
{
    (void)AT;
    constexpr int ch = 1;
    const double value = EmcSample(ARow);
    const QByteArray bytes = EmcBytes(ARow, value);
    const bool sdo = ARow.Path == 'S' || (APreOp && ARow.Path == 'D');
    AChain.ClearJournal();
    const std::size_t before = ASim.DeviceCommands().size();
    if (sdo) {
        const auto object = static_cast<std::uint16_t>(ARow.Object + (ARow.PerChannel ? ch : 0));
        const auto sub = static_cast<std::uint8_t>(ARow.Sub + ARow.SubStep * ARow.Range + ARow.ChSubStep * ch);
        ASim.SetEntryValue(object, sub, QStringLiteral("entry"), EmcCoeType(ARow.Width),
                           ARow.Setter ? QByteArray(ARow.Width, '\0') : bytes.leftJustified(ARow.Width, '\0', true));
        const double got = ARow.Call(AM, ch, ARow.Range, value);
        const auto journal = ASdo(ARow.Setter ? "ecx_SDOwrite" : "ecx_SDOread");
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].Address, object);
        EXPECT_EQ(journal[0].SubIndex, sub);
        EXPECT_EQ(journal[0].Bytes.size(), ARow.Width);
        EXPECT_EQ(ASim.DeviceCommands().size(), before) << "a state-dispatched accessor sends no command in PreOp";
        if (ARow.Setter) {
            EXPECT_EQ(ASim.EntryValue(object, sub).toHex(' '), bytes.leftJustified(ARow.Width, '\0', true).toHex(' '));
            return;
        }
        EXPECT_EQ(got, EmcValue(ARow, bytes.left(ARow.Width)));
        ASim.SetEntryUnanswered(object, sub);
        EXPECT_EQ(ARow.Call(AM, ch, ARow.Range, value), 0.0) << "a failed read gives 0, not the last value";
        ASim.SetEntryUnanswered(object, sub, false);
        return;
    }
    QByteArray data(8, '\0');
    data.replace(ARow.ReplyAt - 4, ARow.ReplyWidth, bytes.left(ARow.ReplyWidth).leftJustified(ARow.ReplyWidth, '\0'));
    ASim.SetDeviceCommandHandler(TSimulatedEthercatSlave::CommandTableHandler({{static_cast<std::uint8_t>(ARow.Code), data}}));
    const double got = ARow.Call(AM, ch, ARow.Range, value);
    const auto commands = ASim.DeviceCommands();
    ASSERT_EQ(commands.size(), before + 1);
    const QByteArray& record = commands.back();
    EXPECT_EQ(static_cast<std::uint8_t>(record[0]), 0) << "Param4";
    EXPECT_EQ(static_cast<std::uint8_t>(record[1]), ARow.CmdSub);
    EXPECT_EQ(static_cast<std::uint8_t>(record[2]), ARow.Code);
    EXPECT_EQ(static_cast<std::uint8_t>(record[3]), ARow.ChannelByte ? ch : 0);
    const QByteArray want = ARow.Setter ? bytes.left(ARow.DataBytes).leftJustified(8, '\0') : QByteArray(8, '\0');
    EXPECT_EQ(record.mid(4).toHex(' '), want.toHex(' '));
    // In PreOp the command travels through the command object, in Op through the process data.
    std::size_t slotWrites = 0;
    for (const auto& t : AChain.Journal(QStringLiteral("ecx_SDOwrite")))
        slotWrites += t.Address == CmdSlotObject ? 1 : 0;
    EXPECT_EQ(slotWrites, APreOp ? 1u : 0u);
    EXPECT_TRUE(ASdo("ecx_SDOwrite").empty());
    if (!ARow.Setter) {
        EXPECT_EQ(got, EmcValue(ARow, bytes.left(ARow.ReplyWidth)));
        ASim.SetDeviceCommandHandler(TSimulatedEthercatSlave::NotSupportedHandler());
        EXPECT_EQ(ARow.Call(AM, ch, ARow.Range, value), 0.0);
    }
    ASim.SetDeviceCommandHandler(TSimulatedEthercatSlave::NotSupportedHandler());
}

} // namespace

TEST_F(TEthercatModuleCommandsTest, EveryRowInPreOpAndInOp)
{
    Bring();
    for (const bool preOp : {true, false}) {
        FMaster->FSlavesState = preOp ? 2 : 8;
        std::unique_ptr<TCyclicCommandPump> cyclic;
        if (!preOp)
            cyclic = std::make_unique<TCyclicCommandPump>(*FMaster, FChain);
        for (const TEmcRow& row : EmcRows) {
            SCOPED_TRACE(std::string(row.Name) + (preOp ? " PreOp" : " Op"));
            EmcCheckRow(*this, *FMaster, FChain, Sim(), row, preOp, [this](const char* AFunction) { return Sdo(AFunction); });
        }
    }
}

TEST_F(TEthercatModuleCommandsTest, RangeIndicesRaiseOnlyForTheStrainGaugeCoefficients)
{
    Bring();
    FMaster->FSlavesState = 2;
    struct TWrite {
        const char* Name;
        std::function<void()> Call;
        int Sub; // -1: nothing written
    };
    const TWrite writes[] = {
        {"SetSTGOffset 3", [&] { FMaster->SetSTGOffset(0, 1, 3, 1.5f); }, 18},
        {"SetSTGGain 3", [&] { FMaster->SetSTGGain(0, 1, 3, 1.5f); }, 19},
        {"SetPelmir4xHVGain 4", [&] { FMaster->SetPelmir4xHVGain(0, 1, 4, 1.5f); }, -1},
        {"SetPelmir8xACCGain 3", [&] { FMaster->SetPelmir8xACCGain(0, 1, 3, 1.5f); }, 13},
        {"SetPelmir8xACCGain 4", [&] { FMaster->SetPelmir8xACCGain(0, 1, 4, 1.5f); }, -1},
        {"SetRTDpResistanceGain 2", [&] { FMaster->SetRTDpResistanceGain(0, 1, 2, 1.5f); }, 7},
        {"SetRTDpResistanceGain 3", [&] { FMaster->SetRTDpResistanceGain(0, 1, 3, 1.5f); }, -1},
        {"SetRTDResistanceGain 2", [&] { FMaster->SetRTDResistanceGain(0, 1, 2, 1.5f); }, -1},
        // The LVe set has two ranges; sub-indices 15 and 16 belong to the excitation correction.
        {"SetPelmirLVeOffset 1", [&] { FMaster->SetPelmirLVeOffset(0, 1, 1, 1.5f); }, 13},
        {"SetPelmirLVeOffset 2", [&] { FMaster->SetPelmirLVeOffset(0, 1, 2, 1.5f); }, -1},
        {"SetPelmirLVeGain 2", [&] { FMaster->SetPelmirLVeGain(0, 1, 2, 1.5f); }, -1},
        {"SetPelmirLVeGain 3", [&] { FMaster->SetPelmirLVeGain(0, 1, 3, 1.5f); }, -1},
        {"SetPelmirLVOffset 0", [&] { FMaster->SetPelmirLVOffset(0, 1, 0, 1.5f); }, 2},
        {"SetPelmirLVOffset 1", [&] { FMaster->SetPelmirLVOffset(0, 1, 1, 1.5f); }, 11},
        {"SetPelmirLVOffset 2", [&] { FMaster->SetPelmirLVOffset(0, 1, 2, 1.5f); }, 2},
        {"SetPelmirLVGainCorrection 1", [&] { FMaster->SetPelmirLVGainCorrection(0, 1, 1, 1.5f); }, 13},
    };
    for (const TWrite& w : writes) {
        SCOPED_TRACE(w.Name);
        FChain.ClearJournal();
        w.Call();
        const auto journal = Sdo("ecx_SDOwrite");
        if (w.Sub < 0) {
            EXPECT_TRUE(journal.empty());
            continue;
        }
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].Address, 0x8041);
        EXPECT_EQ(journal[0].SubIndex, w.Sub);
        EXPECT_EQ(journal[0].Bytes, LittleBytes(1.5f));
    }
    struct TRaise {
        std::function<void()> Call;
        const char* Message;
    };
    const TRaise raises[] = {
        {[&] { FMaster->SetSTGGain(0, 1, 4, 1.0f); }, "SetSTGGain invalid range."},
        {[&] { FMaster->SetSTGOffset(0, 1, -1, 1.0f); }, "SetSTGOffset invalid range."},
        {[&] { FMaster->SetSTGOffset(0, 1, 4, 1.0f); }, "SetSTGOffset invalid range."},
    };
    for (const TRaise& r : raises) {
        SCOPED_TRACE(r.Message);
        FChain.ClearJournal();
        try {
            r.Call();
            ADD_FAILURE() << "no exception";
        } catch (const velmora::core::Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(r.Message));
        }
        EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());
    }
}

TEST_F(TEthercatModuleCommandsTest, ByteFieldsOutOfRangeAreRefusedBeforeAnythingIsSent)
{
    Bring();
    FMaster->FSlavesState = 2;
    const std::function<void()> calls[] = {
        [&] { FMaster->SetRangeCmd(0, 256, 1); },
        [&] { FMaster->SetBridgeModeCmd(0, 256, 1); },
        [&] { FMaster->SetTHMode(0, 256, 1, 1); },
        [&] { FMaster->SetFilterTypeCmd(0, 256, 1.0f); },
        [&] { FMaster->SetInternalShuntCmd(0, 1, 256, 1); },
        [&] { FMaster->SetInternalShuntCmd(0, 1, -1, 1); },
        [&] { FMaster->SetPelmirAmplBalanceOffset(0, 1, 256, 1.0f); },
        [&] { FMaster->SetDOPWMPeriod(0, 247, 1.0f); }, // sub-index 256
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        FChain.ClearJournal();
        EXPECT_THROW(calls[i](), velmora::core::ERangeError);
        EXPECT_TRUE(FChain.Journal(QStringLiteral("ecx_SDOwrite")).empty());
    }
    EXPECT_EQ(Commands(), 0u);
    // The shunt index and the ignore flag ride in the fourth byte, the range index in the sub-index.
    FMaster->SetInternalShuntCmd(0, 2, 255, 0x01020304);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("ff 00 af 02 04 03 02 01 00 00 00 00"));
    FMaster->SetPelmirAmplBalanceOffset(0, 3, 2, 1.5f);
    EXPECT_EQ(LastCommand().toHex(' '), (QByteArray::fromHex("0002F803") + LittleBytes(1.5f) + QByteArray(4, '\0')).toHex(' '));
    FMaster->SetPelmirAmplBalanceIgnoreOffset(0, true);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("01 00 f8 00 01 00 00 00 00 00 00 00"));
}

TEST_F(TEthercatModuleCommandsTest, UserCoefficientCommandsReturnTheModulesAnswer)
{
    Bring();
    FMaster->FSlavesState = 2;
    EXPECT_EQ(FMaster->SetUserGainCmd(0, 1, 2.0f), ResultNotSupported);
    Answer({{135, QByteArray(8, '\0')}});
    EXPECT_EQ(FMaster->SetUserOffsetCmd(0, 1, 2.0f), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(LastCommand()[1]), 17);
    Sim().SetDeviceCommandHandler({}); // no command channel objects: the command is not answered
    FMaster->SetClock([this] { return FNowNs += 100000000; }, [](int) {});
    EXPECT_EQ(FMaster->SetUserGainCmd(0, 1, 2.0f), ResultTimeout);
}

TEST_F(TEthercatModuleCommandsTest, TemperatureCommandsMapTheirCodes)
{
    Bring();
    FMaster->FSlavesState = 2;
    // Thermocouple type: 0..8 as they are; the TH1 modules take index 0 only, as code 4.
    FMaster->SetTCTypeIndex(0, 1, 8);
    FMaster->SetTCTypeIndex(0, 1, 9);
    FMaster->SetTCTypeTH1Index(0, 1, 1);
    FMaster->SetTCTypeTH1Index(0, 1, 0);
    const auto journal = Sdo("ecx_SDOwrite");
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].Bytes, LittleBytes(std::uint32_t(8)));
    EXPECT_EQ(journal[1].Bytes, LittleBytes(std::uint32_t(4)));
    EXPECT_EQ(journal[1].Address, 0x8041);
    EXPECT_EQ(journal[1].SubIndex, 1);

    // The thermocouple module 253 names its ranges of measure type 1 differently.
    struct TCase {
        std::uint32_t Device;
        std::uint16_t Type, Range;
        std::uint32_t Sent;
    };
    const TCase cases[] = {{253, 1, 0, 3}, {253, 1, 1, 6}, {253, 1, 2, 1}, {253, 2, 1, 1}, {100, 1, 1, 1}, {100, 1, 0, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("device %1 type %2 range %3").arg(c.Device).arg(c.Type).arg(c.Range).toStdString());
        FMaster->FDetectedSlaves[0]->SlaveId = c.Device;
        FMaster->SetTHMode(0, 2, c.Type, c.Range);
        const QByteArray want = QByteArray::fromHex("00008C02") + LittleBytes(std::uint32_t(c.Type)) + LittleBytes(c.Sent);
        EXPECT_EQ(LastCommand().toHex(' '), want.toHex(' '));
    }
    EXPECT_THROW(FMaster->SetTHMode(1, 0, 1, 1), velmora::core::ERangeError);
    FMaster->SetRTDConnectionTypeMode(0, 2, 3);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("00 00 de 02 00 00 00 00 03 00 00 00"));
    FMaster->SetTavrenTH_HSMeasureModeAndRange(0, 2, 1, 2);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("00 00 8c 02 01 00 00 00 02 00 00 00"));
    FChain.ClearJournal();
    FMaster->SetPelmirTH_HSAdvancedDebugMode(0);
    ASSERT_EQ(Sdo("ecx_SDOwrite").size(), 1u);
    EXPECT_EQ(Sdo("ecx_SDOwrite")[0].Address, 0x8020);
    EXPECT_EQ(Sdo("ecx_SDOwrite")[0].SubIndex, 18);
    EXPECT_EQ(Sdo("ecx_SDOwrite")[0].Bytes, QByteArray(1, '\x01'));
}

TEST_F(TEthercatModuleCommandsTest, ExcitationGainAndFilterSettings)
{
    Bring();
    FMaster->FSlavesState = 2;
    FMaster->SetExcitationSettingsCmd(0, 1, 2.5f, 7, 9);
    EXPECT_EQ(LastCommand().toHex(' '), (QByteArray::fromHex("0000B901") + LittleBytes(2.5f) + QByteArray::fromHex("00000709")).toHex(' '));
    FMaster->SetCFBExcitationSettingsCmd(0, 1, 3, 0x0102, 7, 9);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("00 00 b9 01 03 00 00 00 02 01 07 09"));
    FMaster->SetFilterTypeCmd(0, 1, 2.5f);
    EXPECT_EQ(LastCommand().toHex(' '), (QByteArray::fromHex("00008D0100000000") + LittleBytes(2.5f)).toHex(' '));

    // Voltage gain factors to codes; a factor without a code writes nothing.
    struct TGain {
        std::uint16_t Gain;
        int Code;
    };
    const TGain gains[] = {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {64, 7}, {128, 8}, {3, -1}, {256, -1}, {6, -1}};
    for (const TGain& g : gains) {
        SCOPED_TRACE(g.Gain);
        FChain.ClearJournal();
        FMaster->SetVoltageGain(0, 1, g.Gain);
        const auto journal = Sdo("ecx_SDOwrite");
        if (g.Code < 0) {
            EXPECT_TRUE(journal.empty());
            continue;
        }
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].SubIndex, 5);
        EXPECT_EQ(journal[0].Bytes, LittleBytes(std::uint16_t(g.Code)));
    }
    // The filter coefficient's sub-index by device id.
    const std::pair<std::uint32_t, int> filters[] = {{100, 8}, {160, 8}, {106, 17}, {235, 12}, {101, -1}};
    for (const auto& [device, sub] : filters) {
        SCOPED_TRACE(device);
        FMaster->FDetectedSlaves[0]->SlaveId = device;
        FChain.ClearJournal();
        FMaster->SetFilterType(0, 1, 0.5f);
        const auto journal = Sdo("ecx_SDOwrite");
        if (sub < 0) {
            EXPECT_TRUE(journal.empty());
            continue;
        }
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].Address, 0x8041);
        EXPECT_EQ(journal[0].SubIndex, sub);
    }
    FChain.ClearJournal();
    FMaster->SetFilterType(5, 1, 0.5f); // beyond the list: nothing
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());
}

TEST_F(TEthercatModuleCommandsTest, DigitalOutputsChangeTheImageTheCyclicCopyTakes)
{
    Bring();
    TSlave& slave = *FMaster->FDetectedSlaves[0];
    slave.Outputs.assign(2, 0);
    struct TStep {
        int Channel;
        std::uint8_t Value;
        std::uint8_t Byte0, Byte1;
    };
    const TStep steps[] = {{9, 1, 0x00, 0x02}, {9, 2, 0x00, 0x02}, {0, 3, 0x01, 0x02}, {9, 0, 0x01, 0x00}, {8, 2, 0x01, 0x00}, {15, 1, 0x01, 0x80}};
    for (const TStep& s : steps) {
        SCOPED_TRACE(QStringLiteral("channel %1 value %2").arg(s.Channel).arg(s.Value).toStdString());
        FMaster->SetDOut(0, s.Channel, s.Value);
        std::uint8_t copy[2] = {};
        ASSERT_EQ(slave.CopyOutputs(copy, 2), 2u);
        EXPECT_EQ(copy[0], s.Byte0);
        EXPECT_EQ(copy[1], s.Byte1);
    }
    EXPECT_THROW(FMaster->SetDOut(0, 16, 1), velmora::core::ERangeError);
    EXPECT_THROW(FMaster->SetDOut(1, 0, 1), velmora::core::ERangeError);
    EXPECT_EQ(Commands(), 0u);
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());

    // PWM: two bits per output, the even one enables; the word goes to 0x8020:8.
    FMaster->FSlavesState = 2;
    slave.PWMEnabled.assign(3, false);
    FMaster->SetDOPWM(0, 0x5);
    EXPECT_EQ(slave.PWMEnabled, (std::vector<bool>{true, true, false}));
    FMaster->SetDOPWM(0, 0x12);
    EXPECT_EQ(slave.PWMEnabled, (std::vector<bool>{false, false, true}));
    ASSERT_EQ(Sdo("ecx_SDOwrite").size(), 2u);
    EXPECT_EQ(Sdo("ecx_SDOwrite")[0].Address, 0x8020);
    EXPECT_EQ(Sdo("ecx_SDOwrite")[0].SubIndex, 8);
    EXPECT_EQ(Sdo("ecx_SDOwrite")[0].Bytes, LittleBytes(std::uint32_t(5)));
    slave.PWMDutyCycle.assign(2, 0.0f);
    FMaster->SetDOPWMDutyCycle(0, 1, 0.25f);
    FMaster->SetDOPWMDutyCycle(0, 2, 0.75f); // beyond the outputs: ignored
    EXPECT_EQ(slave.PWMDutyCycle, (std::vector<float>{0.0f, 0.25f}));
    EXPECT_THROW(FMaster->SetDOPWMDutyCycle(0, -1, 0.5f), velmora::core::ERangeError);
}

TEST_F(TEthercatModuleCommandsTest, OutputWatchdogTimeGoesToTheSlaveControllerIn100MicrosecondUnits)
{
    Bring();
    struct TCase {
        float Seconds;
        std::uint16_t Units;
    };
    const TCase cases[] = {{0.5f, 5000}, {0.1f, 1000}, {2.0f, 20000}, {6.5535f, 65535}, {10.0f, 65535}, {0.0f, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Seconds);
        FChain.ClearJournal();
        FMaster->SetDOWatchDogTimeout(0, c.Seconds);
        const QByteArray stored = Sim().Registers(EscProcessDataWatchdog, 2);
        EXPECT_EQ(stored, LittleBytes(c.Units));
        const auto journal = FChain.Journal(QStringLiteral("ecds_FPWR"));
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].Address, EscProcessDataWatchdog);
    }
    EXPECT_THROW(FMaster->SetDOWatchDogTimeout(0, -1.0f), velmora::core::ERangeError);
}

TEST_F(TEthercatModuleCommandsTest, CanPortSettingsAddressTheirPort)
{
    Bring();
    FMaster->FSlavesState = 2;
    FMaster->SetCANFDMode(0, true, 2);
    FMaster->SetCANBusSpeed(0, 2, 7);
    FMaster->SetCANBusSpeed(0, 0, 8);
    const auto journal = Sdo("ecx_SDOwrite");
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].Address, 0x8042);
    EXPECT_EQ(journal[0].SubIndex, 1);
    EXPECT_EQ(journal[0].Bytes, LittleBytes(std::uint16_t(1)));
    EXPECT_EQ(journal[1].Address, 0x8042);
    EXPECT_EQ(journal[1].Bytes, LittleBytes(std::uint16_t(7)));
    EXPECT_EQ(journal[2].Address, 0x8040);
    // The passive threshold is a flag of the statistics object like the warning threshold.
    Sim().SetEntryValue(0x8080, 8, QStringLiteral("passive"), CoeTypeUnsigned8, QByteArray(1, '\x01'));
    EXPECT_EQ(FMaster->GetCANPassiveTresholdReached(0), 1);
    Sim().SetEntryUnanswered(0x8080, 8);
    EXPECT_EQ(FMaster->GetCANPassiveTresholdReached(0), 0);
}

TEST_F(TEthercatModuleCommandsTest, SyncJunctionModeAndTimeFields)
{
    Bring();
    FMaster->FSlavesState = 2;
    TSlave& slave = *FMaster->FDetectedSlaves[0];
    slave.JBMode = 3;
    Sim().SetEntryValue(0x8020, 1, QStringLiteral("clock mode"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(3)));
    FMaster->FResetTimeFilters = false;
    FMaster->FNeedAbsClockRestart = false;
    FMaster->SetSJMode(0, 3);
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());
    EXPECT_FALSE(FMaster->FResetTimeFilters);
    EXPECT_FALSE(FMaster->FNeedAbsClockRestart);
    EXPECT_TRUE(FLog.LinesContaining(QStringLiteral("Set ClockMode")).isEmpty());
    FMaster->SetSJMode(0, 5);
    ASSERT_EQ(Sdo("ecx_SDOwrite").size(), 1u);
    EXPECT_EQ(Sim().EntryValue(0x8020, 1), LittleBytes(std::uint16_t(5)));
    EXPECT_EQ(slave.JBMode, 5);
    EXPECT_TRUE(FMaster->FResetTimeFilters);
    EXPECT_TRUE(FMaster->FNeedAbsClockRestart);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Set ClockMode: 5")).size(), 1);
    EXPECT_THROW(FMaster->SetSJMode(1, 5), velmora::core::ERangeError);

    // The IRIG year restarts the absolute clock even when the module does not take it.
    FMaster->FNeedAbsClockRestart = false;
    Sim().SetEntryUnanswered(0x8020, 5);
    FMaster->SetSJIrigYear(0, 2026);
    EXPECT_TRUE(FMaster->FNeedAbsClockRestart);

    // Flywheel: the command's ordinal goes out, the module's value comes back.
    Sim().SetEntryValue(0x8020, 7, QStringLiteral("flywheel"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(0)));
    Sim().SetEntryReader(0x8020, 7, [] { return LittleBytes(std::int16_t(-123)); });
    std::int16_t flywheel = 99;
    FMaster->SendSJFlywheelCommand(0, fcCheck, flywheel);
    EXPECT_EQ(flywheel, -123);
    EXPECT_EQ(Sdo("ecx_SDOwrite").back().Bytes, LittleBytes(std::uint16_t(2)));
    Sim().SetEntryUnanswered(0x8020, 7);
    FMaster->SendSJFlywheelCommand(0, fcAdjust, flywheel);
    EXPECT_EQ(flywheel, 0);

    FMaster->SetMeasuredTime(1000, 400);
    EXPECT_EQ(FMaster->GetMeasuredTimeDiffInNs(), -600.0);
    FMaster->SetMeasuredTime(400, std::uint64_t(1) << 63);
    EXPECT_EQ(FMaster->GetMeasuredTimeDiffInNs(), 9223372036854775808.0 - 400.0);
    FMaster->SetECATTimeAcqStarted(0, true);
    EXPECT_TRUE(FMaster->GetECATTime(0).AcqStarted);
    FMaster->SetOPStartOffset(0, 0.125);
    EXPECT_EQ(slave.OPStartOffset, 0.125);
    FMaster->SetInternalGPSAbsTime({46000.5, 77});
    EXPECT_EQ(FMaster->GetInternalGPSAbsTime().Time, 46000.5);
    EXPECT_EQ(FMaster->GetInternalGPSAbsTime().PerformanceCounter, 77);
    FMaster->FConnected = false;
    FMaster->SetECATTimeAcqStarted(0, false);
    EXPECT_TRUE(FMaster->GetECATTime(0).AcqStarted) << "a disconnected master changes nothing";
}

TEST_F(TEthercatModuleCommandsTest, TimeFieldsTheCyclicThreadReadsWaitForTheTimeLock)
{
    Bring();
    ASSERT_TRUE(FMaster->FTimeSync);
    // While the cyclic thread holds the time lock, a writer of its fields must wait.
    const std::function<void()> writers[] = {
        [&] { FMaster->SetInternalGPSAbsTime({46000.5, 77}); },
        [&] { FMaster->SetOPStartOffset(0, 0.25); },
        [&] { FMaster->SetMeasuredTime(1, 2); },
        [&] { FMaster->SetECATTimeAcqStarted(0, true); },
    };
    for (std::size_t i = 0; i < std::size(writers); ++i) {
        SCOPED_TRACE(i);
        std::unique_lock held(*FMaster->FTimeSync);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            writers[i]();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done) << "written without the time lock";
        held.unlock();
        writer.join();
        EXPECT_TRUE(done);
    }
    EXPECT_EQ(FMaster->GetInternalGPSAbsTime().PerformanceCounter, 77);
    EXPECT_EQ(FMaster->FDetectedSlaves[0]->OPStartOffset, 0.25);
}

TEST_F(TEthercatModuleCommandsTest, FibreBraggGratingCommands)
{
    Bring();
    FMaster->FSlavesState = 2;
    FMaster->SetFBGTest(0, 1, 7);
    EXPECT_EQ(Commands(), 0u) << "no test command in PreOp";
    FMaster->FBGSaveToFlash(0);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("00 00 56 00 00 00 00 00 00 00 00 00"));
    FMaster->SetFBGActiveChannels(0, 0x0F);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("00 00 55 00 0f 00 00 00 00 00 00 00"));
    const auto op = GoToOp();
    FMaster->SetFBGTest(0, 1, -2);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("00 00 12 03 fe ff ff ff ff ff ff ff"));
}

TEST_F(TEthercatModuleCommandsTest, DeviceSettings)
{
    Bring();
    FMaster->FSlavesState = 2;
    ASSERT_TRUE(FMaster->SupportsDeviceCommands(0));
    FMaster->SetPowerOnDefault(0, true);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("00 05 f9 00 05 00 00 00 00 00 00 00"));
    FMaster->SetPowerOnDefault(0, false);
    EXPECT_EQ(LastCommand().toHex(' '), QByteArray("00 02 f9 00 02 00 00 00 00 00 00 00"));
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());
    // Without a command channel the settings object takes it, at sub-index 13 on device 253.
    FMaster->ec_slave[1].hascmd = 0;
    for (const auto& [device, sub] : {std::pair<std::uint32_t, int>{253, 13}, {100, 2}}) {
        SCOPED_TRACE(device);
        FMaster->FDetectedSlaves[0]->SlaveId = device;
        ASSERT_FALSE(FMaster->SupportsDeviceCommands(0));
        FChain.ClearJournal();
        FMaster->SetPowerOnDefault(0, true);
        ASSERT_EQ(Sdo("ecx_SDOwrite").size(), 1u);
        EXPECT_EQ(Sdo("ecx_SDOwrite")[0].Address, 0x8020);
        EXPECT_EQ(Sdo("ecx_SDOwrite")[0].SubIndex, sub);
        EXPECT_EQ(Sdo("ecx_SDOwrite")[0].Bytes, LittleBytes(std::uint32_t(5)));
    }
    FChain.ClearJournal();
    FMaster->SetSaveSettings(0, true);
    FMaster->SetSaveSettings(0, false);
    ASSERT_EQ(Sdo("ecx_SDOwrite").size(), 2u);
    EXPECT_EQ(Sdo("ecx_SDOwrite")[0].SubIndex, 2);
    EXPECT_EQ(Sdo("ecx_SDOwrite")[0].Bytes, LittleBytes(std::uint16_t(0)));
    EXPECT_EQ(Sdo("ecx_SDOwrite")[1].Bytes, LittleBytes(std::uint16_t(1)));
    // Calibration information only where the slave has it.
    Sim().SetEntryValue(0x8000, 7, QStringLiteral("calibration info"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(0)));
    Sim().SetEntryValue(0x8020, 3, QStringLiteral("raw values"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(0)));
    FChain.ClearJournal();
    FMaster->FDetectedSlaves[0]->SupportsCalibrationInfo = false;
    FMaster->SetCalibrationInfo(0, 3);
    EXPECT_TRUE(Sdo("ecx_SDOwrite").empty());
    FMaster->FDetectedSlaves[0]->SupportsCalibrationInfo = true;
    FMaster->SetCalibrationInfo(0, 3);
    EXPECT_EQ(Sim().EntryValue(0x8000, 7), LittleBytes(std::uint16_t(3)));
    EXPECT_EQ(FMaster->GetCalibrationInfo(0), 3);
    // Raw values by the slave record, the hardware id's result passed on.
    FMaster->SetRawValues(*FMaster->FDetectedSlaves[0], true);
    EXPECT_EQ(Sim().EntryValue(0x8020, 3), LittleBytes(std::uint16_t(1)));
    EXPECT_GT(FMaster->SetHardwareID(0, QStringLiteral("3.5")), 0);
    Sim().SetEntryUnanswered(0x1009, 0);
    EXPECT_EQ(FMaster->SetHardwareID(0, QStringLiteral("3.6")), 0);
}

TEST(EthercatChannelLabel, UnitTextsAndNamesAsTheModuleStoresThem)
{
    // Codes as the EtherCAT unit coding lays them out: prefix, numerator, denominator, 0.
    const std::pair<QString, std::uint32_t> units[] = {
        {QStringLiteral("V"), 0x00260000}, {QStringLiteral("mV"), 0xFD260000}, {QStringLiteral("mV/V"), 0xFD262600},
        {QStringLiteral("kOhm"), 0x03280000}, {QString::fromUtf8("\u03A9"), 0x00280000}, {QString::fromUtf8("\u00B5m/m"), 0xFA010100},
        {QString::fromUtf8("\u03BCm"), 0xFA010000}, {QString::fromUtf8("\u00B0C"), 0x002D0000}, {QString::fromUtf8("m/s\u00B2"), 0x00550000},
        {QStringLiteral("g"), 0x004B0000}, {QStringLiteral("N/m"), 0x00210100}, {QStringLiteral("mV/mA"), 0},
        {QStringLiteral("v"), 0}, {QStringLiteral("MOHM"), 0}, {QString(), 0},
    };
    for (const auto& [text, code] : units) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ECATLabelUnitCode(text), code);
    }
    // At most 12 bytes of UTF-8, never half a character.
    const std::pair<QString, QByteArray> names[] = {
        {QStringLiteral("ABCDEFGHIJKLMN"), QByteArray("ABCDEFGHIJKL")},
        {QStringLiteral("Abc"), QByteArray("Abc")},
        {QString::fromUtf8("ABCDEFGHIJK\u00B5"), QByteArray("ABCDEFGHIJK")},
        {QString::fromUtf8("ABCDEFGHIJ\u03A9"), QByteArray("ABCDEFGHIJ\xCE\xA9")},
        {QString::fromUtf8("\u03A9"), QByteArray("\xCE\xA9")},
        {QString::fromUtf8("\u00B5m/m"), QByteArray("\xC2\xB5m/m")},
        {QString::fromUtf8("ABCDEFGHIJ\u20AC"), QByteArray("ABCDEFGHIJ")}, // the euro sign takes 3 bytes
    };
    for (const auto& [name, bytes] : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ECATLabelNameBytes(name).toHex(' '), bytes.toHex(' '));
    }
}

TEST_F(TEthercatModuleCommandsTest, ChannelLabelSendsOnlyWhatChangedAndReadsBackWhatTheModuleStored)
{
    Bring();
    Sim().AddChannelLabels(4);
    for (const bool preOp : {true, false}) {
        SCOPED_TRACE(preOp ? "PreOp" : "Op");
        FMaster->FSlavesState = 2;
        std::unique_ptr<TCyclicCommandPump> op = preOp ? nullptr : GoToOp();
        const int ch = preOp ? 1 : 2;
        TChECATLabel current;
        TChECATLabel label;
        label.MinP = -10;
        label.MaxP = 10;
        label.Name = QStringLiteral("Force");
        label.UnitName = QStringLiteral("mV");
        std::size_t before = Commands();
        FMaster->SetChECATLabel(0, ch, label, current);
        // MinP, MaxP, unit, name bytes 0-7; bytes 8-11 are zero as the current label's.
        ASSERT_EQ(Commands(), before + 4);
        const std::vector<QByteArray> all = Sim().DeviceCommands();
        const std::vector<QByteArray> sent(all.end() - 4, all.end());
        EXPECT_EQ(sent[0].left(4).toHex(' '), QByteArray("00 00 90 0" + QByteArray::number(ch)));
        EXPECT_EQ(sent[1].mid(1, 1).toHex(), QByteArray("01"));
        EXPECT_EQ(sent[2].mid(1, 1).toHex(), QByteArray("03"));
        EXPECT_EQ(sent[3].mid(4).toHex(' '), QByteArray("46 6f 72 63 65 00 00 00"));
        EXPECT_EQ(label.RawUnit, 0xFD260000u);
        EXPECT_EQ(label.RawStr4Bytes, 0u);
        EXPECT_EQ(current.RawUnit, 0xFD260000u);

        TChECATLabel stored;
        FMaster->GetChECATLabel(0, ch, stored);
        EXPECT_EQ(stored.MinP, -10.0f);
        EXPECT_EQ(stored.MaxP, 10.0f);
        EXPECT_EQ(stored.RawUnit, 0xFD260000u);
        EXPECT_EQ(stored.RawStr8Bytes, label.RawStr8Bytes);
        EXPECT_EQ(stored.RawStr4Bytes, 0u);
        EXPECT_TRUE(stored.Name.isEmpty());

        // The same label again sends nothing; only the unit changed sends one command.
        before = Commands();
        FMaster->SetChECATLabel(0, ch, label, current);
        EXPECT_EQ(Commands(), before);
        label.UnitName = QStringLiteral("mV/V");
        FMaster->SetChECATLabel(0, ch, label, current);
        ASSERT_EQ(Commands(), before + 1);
        EXPECT_EQ(static_cast<std::uint8_t>(LastCommand()[1]), 3);
        EXPECT_EQ(LastCommand().mid(4, 4), LittleBytes(0xFD262600u));
        // Limits within the tolerance count as unchanged.
        label.MaxP = 10.0005f;
        FMaster->SetChECATLabel(0, ch, label, current);
        EXPECT_EQ(Commands(), before + 1);
        label.MaxP = 10.01f;
        FMaster->SetChECATLabel(0, ch, label, current);
        ASSERT_EQ(Commands(), before + 2);
        EXPECT_EQ(static_cast<std::uint8_t>(LastCommand()[1]), 1);
        // A long name sends both name parts, the second with the fourth byte 1.
        label.Name = QStringLiteral("ABCDEFGHIJKLMN");
        FMaster->SetChECATLabel(0, ch, label, current);
        ASSERT_EQ(Commands(), before + 4);
        EXPECT_EQ(LastCommand().left(4).toHex(' '), QByteArray("01 02 90 0" + QByteArray::number(ch)));
        EXPECT_EQ(LastCommand().mid(4).toHex(' '), QByteArray("49 4a 4b 4c 00 00 00 00"));
        FMaster->GetChECATLabel(0, ch, stored);
        QByteArray name(12, '\0');
        std::memcpy(name.data(), &stored.RawStr8Bytes, 8);
        std::memcpy(name.data() + 8, &stored.RawStr4Bytes, 4);
        EXPECT_EQ(name, QByteArray("ABCDEFGHIJKL"));
        EXPECT_EQ(stored.RawUnit, 0xFD262600u);
        EXPECT_FLOAT_EQ(stored.MaxP, 10.01f);
    }
}

TEST_F(TEthercatModuleCommandsTest, ChannelLabelPartsTheModuleRefusesGoAgainNextTime)
{
    Bring();
    FMaster->FSlavesState = 2;
    TChECATLabel current;
    TChECATLabel label;
    label.MaxP = 5;
    label.UnitName = QStringLiteral("V");
    FMaster->SetChECATLabel(0, 1, label, current); // no label objects: not supported
    EXPECT_EQ(current.MaxP, 0.0f);
    EXPECT_EQ(current.RawUnit, 0u);
    const std::size_t before = Commands();
    FMaster->SetChECATLabel(0, 1, label, current);
    EXPECT_EQ(Commands(), before + 2);
    TChECATLabel stored;
    stored.MaxP = 3;
    FMaster->GetChECATLabel(0, 1, stored);
    EXPECT_EQ(stored.MaxP, 0.0f) << "a label that cannot be read stays cleared";
    EXPECT_THROW(FMaster->SetChECATLabel(0, 256, label, current), velmora::core::ERangeError);
}

TEST_F(TEthercatModuleCommandsTest, PowerOnDefaultsFileMovesWholeWithoutProgress)
{
    Bring();
    const QString file = QStringLiteral("SPoDSettings");
    int progress = 0;
    FMaster->FDetectedSlaves[0]->OnFirmwareStatusUpdate = [&](std::unique_ptr<TFirmwareUploadStatus>) { ++progress; };
    ecx_FOEdefinehook(&FMaster->ecx_context, {&TEthercatMaster::FirmwareStatus, &FMaster->FDetectedSlaves});

    // No such file on the module: empty, one warning with the slave, the file and the state.
    EXPECT_TRUE(FMaster->FOEReadPowerOnDefaultBytes(0).isEmpty());
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Slave Idx: 0 Data read failed, file: SPoDSettings FOEReadState: -5")).size(), 1);

    QByteArray content(300, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    Sim().SetSettingsFile(file, QByteArray("old"));
    EXPECT_EQ(FMaster->FOEReadPowerOnDefaultBytes(0), QByteArray("old"));
    EXPECT_TRUE(FMaster->FOEWritePowerOnDefaultBytes(content, 0));
    EXPECT_EQ(Sim().File(file), content);
    EXPECT_EQ(FMaster->FOEReadPowerOnDefaultBytes(0), content);
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(Sim().State(), 2) << "the module is not restarted for its settings";

    // An empty array: nothing is transferred.
    FChain.ClearJournal();
    EXPECT_FALSE(FMaster->FOEWritePowerOnDefaultBytes(QByteArray(), 0));
    EXPECT_TRUE(FChain.Journal(QStringLiteral("ecx_FOEwrite")).empty()); // "No data to upload" goes to the debug log

    // A refused write is reported, not only logged.
    Sim().SetFoeWriteAnswer(file, -3);
    EXPECT_FALSE(FMaster->FOEWritePowerOnDefaultBytes(QByteArray("new"), 0));
    EXPECT_EQ(Sim().File(file), content);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Slave Idx: 0 Data upload failed, file: SPoDSettings FOEWriteState: -3")).size(), 1);

    // The 2048-byte buffer: a file that fills it comes with a warning, a longer one fails.
    Sim().SetSettingsFile(file, QByteArray(2048, 'x'));
    EXPECT_EQ(FMaster->FOEReadPowerOnDefaultBytes(0), QByteArray(2048, 'x'));
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("may be longer")).size(), 1);
    Sim().SetSettingsFile(file, QByteArray(2049, 'x'));
    EXPECT_TRUE(FMaster->FOEReadPowerOnDefaultBytes(0).isEmpty());
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("FOEReadState: -6")).size(), 1);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("may be longer")).size(), 1);
}

TEST_F(TEthercatModuleCommandsTest, TedsMemoryOfAChannelThroughTheModule)
{
    Bring();
    FMaster->FSlavesState = 2;
    auto line = std::make_shared<TSimOneWireLine>();
    line->SetChip(std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(0x2D, {1, 2, 3, 4, 5, 6})));
    Sim().SetTedsLine(1, line);

    std::int16_t family = 0;
    QByteArray serial;
    EXPECT_EQ(FMaster->TedsReadBasics(0, 1, family, serial), 0);
    EXPECT_EQ(family, 0x2D);
    // The Dallas CRC-8 of 2D 01 02 03 04 05 06 is 0x57.
    EXPECT_EQ(serial, QByteArray("570102030405062D"));
    EXPECT_EQ(FMaster->TedsReadBasics(0, 2, family, serial), ResultNotSupported);
    EXPECT_EQ(family, -1);
    EXPECT_TRUE(serial.isEmpty());

    // A data page in four chunks, read back as its checksum byte and 31 data bytes.
    QByteArray page(32, '\0');
    for (int i = 0; i < 32; ++i)
        page[i] = static_cast<char>(0xA0 + i);
    const std::size_t before = Commands();
    EXPECT_EQ(FMaster->TedsWriteData(0, 1, 1, page.left(31)), 29);
    EXPECT_EQ(Commands(), before);
    EXPECT_EQ(FMaster->TedsWriteData(0, 1, 1, page), 0);
    ASSERT_EQ(Commands(), before + 4);
    EXPECT_EQ(LastCommand().toHex(' '), (QByteArray::fromHex("03015701") + page.mid(24, 8)).toHex(' '));
    EXPECT_EQ(line->ChipState().Memory.mid(32, 32), page);
    QByteArray data;
    QByteArray sum;
    EXPECT_EQ(FMaster->TedsReadData(0, 1, 1, data, sum), 0);
    EXPECT_EQ(sum, page.left(1));
    EXPECT_EQ(data, page.mid(1));
    EXPECT_EQ(FMaster->TedsReadData(0, 2, 1, data, sum), ResultNotSupported);
    EXPECT_EQ(data, QByteArray(31, '\0'));
    EXPECT_TRUE(sum.isEmpty());

    // The OTP page: without LockIt the lock byte and the rest are written as zeros.
    const QByteArray otp = QByteArray::fromHex("0102030405060708");
    EXPECT_EQ(FMaster->TedsWriteOTP(0, 1, false, otp.left(7)), 29);
    EXPECT_EQ(FMaster->TedsWriteOTP(0, 1, false, otp), 0);
    const auto commands = Sim().DeviceCommands();
    for (int chunk = 1; chunk <= 3; ++chunk)
        EXPECT_EQ(commands[commands.size() - 4 + chunk].toHex(' '),
                  (QByteArray(1, char(chunk)) + QByteArray::fromHex("005701") + QByteArray(8, '\0')).toHex(' '));
    bool locked = true;
    int offset = 0;
    EXPECT_EQ(FMaster->TedsReadOTP(0, 1, locked, data, offset), 0);
    EXPECT_FALSE(locked);
    EXPECT_EQ(data, otp);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(FMaster->TedsWriteOTP(0, 1, true, otp), 0);
    EXPECT_EQ(FMaster->TedsReadOTP(0, 1, locked, data, offset), 0);
    EXPECT_TRUE(locked);
    EXPECT_EQ(FMaster->TedsWriteOTP(0, 1, false, QByteArray(8, '\0')), ResultNotSupported) << "the locked page takes no write";
    EXPECT_EQ(FMaster->TedsReadOTP(0, 1, locked, data, offset), 0);
    EXPECT_EQ(data, otp);
    EXPECT_TRUE(locked);
}

TEST_F(TEthercatModuleCommandsTest, TedsAnswersAsTheModuleGivesThem)
{
    Bring();
    FMaster->FSlavesState = 2;
    // A ROM code as a module sends it.
    Answer({{208, QByteArray::fromHex("2D010203040506 9A")}});
    std::int16_t family = 0;
    QByteArray serial;
    EXPECT_EQ(FMaster->TedsReadBasics(0, 3, family, serial), 0);
    EXPECT_EQ(family, 45);
    EXPECT_EQ(serial, QByteArray("9A0102030405062D"));
    // The lock byte decides, not a successful read.
    Answer({{82, QByteArray::fromHex("1122334455667788")}, {83, QByteArray(8, '\0')}});
    bool locked = true;
    QByteArray data;
    int offset = 0;
    EXPECT_EQ(FMaster->TedsReadOTP(0, 3, locked, data, offset), 0);
    EXPECT_FALSE(locked);
    EXPECT_EQ(data, QByteArray::fromHex("1122334455667788"));
    // A later page part failing gives -1.
    Answer({{82, QByteArray(8, '\0')}});
    QByteArray sum;
    EXPECT_EQ(FMaster->TedsReadData(0, 3, 1, data, sum), -1);
    EXPECT_EQ(data, QByteArray(31, '\0'));
    // A module that does not answer: its time-out, and not locked.
    Sim().SetDeviceCommandHandler([](const QByteArray&) -> std::optional<QByteArray> { return std::nullopt; });
    FMaster->SetClock([this] { return FNowNs += 100000000; }, [](int) {});
    EXPECT_EQ(FMaster->TedsReadOTP(0, 3, locked, data, offset), ResultTimeout);
    EXPECT_FALSE(locked);
    EXPECT_EQ(data, QByteArray(8, '\0'));
}
