#include "ethercat/calibration/TavrenInputOutputCalib.h"

#include "ethercat/KVDaqECATMasterModule.h"

#include <cstring>

namespace velmora::ethercat::calibration {

namespace {

template <class T>
std::unique_ptr<TTavrenCalib> InputOutputCreate(TEthercatMaster* AECATmodule)
{
    return std::make_unique<T>(AECATmodule);
}

template <std::uint8_t Sub>
std::uint8_t InputOutputAt(int, int)
{
    return Sub;
}

constexpr std::uint16_t InputOutputInvertedDOObject = 0x8020;
constexpr std::uint8_t InputOutputInvertedDOSub = 2;

const TSlave& InputOutputSlave(const TEthercatMaster& AMaster, std::int32_t ASlaveNo)
{
    return *AMaster.FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
}

// First family accelerometers: offset 7 + 2r (failed read 0), gain 8 + 2r (failed read 1).
const TCalibItem InputOutputACCOffset{"VoltageOffset", [](int r, int) { return static_cast<std::uint8_t>(7 + 2 * r); }};
const TCalibItem InputOutputACCGain{"VoltageGain", [](int r, int) { return static_cast<std::uint8_t>(8 + 2 * r); }, 1.0};
// Rack accelerometer: offset 6 + 2r, gain 7 + 2r, both 1 after a failed read.
const TCalibItem InputOutput8xACCOffset{"VoltageOffset", [](int r, int) { return static_cast<std::uint8_t>(6 + 2 * r); }, 1.0};
const TCalibItem InputOutput8xACCGain{"VoltageGain", [](int r, int) { return static_cast<std::uint8_t>(7 + 2 * r); }, 1.0};
// Analog outputs: 0 after a failed read.
const TCalibItem InputOutputAO1Offset{"VoltageOffset", &InputOutputAt<2>};
const TCalibItem InputOutputAO1Gain{"VoltageGain", &InputOutputAt<3>};
const TCalibItem InputOutputAO16Offset{"VoltageOffset", &InputOutputAt<3>};
const TCalibItem InputOutputAO16Gain{"VoltageGain", &InputOutputAt<4>};
// MEMS: offset 6 + 2r (0), gain 7 + 2r (1), angle 12 (0).
const TCalibItem InputOutputMEMSOffset{"Offset", [](int r, int) { return static_cast<std::uint8_t>(6 + 2 * r); }};
const TCalibItem InputOutputMEMSGain{"Gain", [](int r, int) { return static_cast<std::uint8_t>(7 + 2 * r); }, 1.0};
const TCalibItem InputOutputMEMSAngle{"Angle", &InputOutputAt<12>};

// Per range gain then offset on the wire; offset then gain in the listing.
template <std::size_t N>
void InputOutputOrderRanges(TCalibPass& APass, const TCalibItem& AOffset, const TCalibItem& AGain, float (&AOffsets)[N],
                            float (&AGains)[N])
{
    for (int r = 0; r < static_cast<int>(N); ++r) {
        if (APass.Kind() == cpPrint) {
            APass.Value(AOffset, AOffsets[r], r);
            APass.Value(AGain, AGains[r], r);
        } else {
            APass.Value(AGain, AGains[r], r);
            APass.Value(AOffset, AOffsets[r], r);
        }
    }
}

} // namespace

// ---- accelerometers

TTavrenCalibClass TTavrenACCCalib::Class() { return {"TTavrenACCCalib", &InputOutputCreate<TTavrenACCCalib>}; }

const TCalibSetDescriptor& TTavrenACCCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TTavrenACCCalib::BeforeChannels(TCalibPass& APass)
{
    if (APass.Kind() == cpRead && FChannelCount > 8)
        FChannelCount = 0;
}

void TTavrenACCCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    InputOutputOrderRanges(APass, InputOutputACCOffset, InputOutputACCGain, VoltageOffset[ACh], VoltageGain[ACh]);
}

TTavrenCalibClass TTavrenACC1Calib::Class() { return {"TTavrenACC1Calib", &InputOutputCreate<TTavrenACC1Calib>}; }

std::int32_t TTavrenACC1Calib::GetChannelCount(std::int32_t)
{
    FChannelCount = 1;
    return FChannelCount;
}

const TCalibSetDescriptor& TTavrenACC1Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{1, ckAI, cgUsableConnected, cgUsableConnected, false, false};
    return descriptor;
}

void TTavrenACC1Calib::Order(TCalibPass& APass, std::int32_t)
{
    InputOutputOrderRanges(APass, InputOutputACCOffset, InputOutputACCGain, VoltageOffset, VoltageGain);
}

TTavrenCalibClass TPelmir8xACCCalib::Class() { return {"TPelmir8xACCCalib", &InputOutputCreate<TPelmir8xACCCalib>}; }

const TCalibSetDescriptor& TPelmir8xACCCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmir8xACCCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    InputOutputOrderRanges(APass, InputOutput8xACCOffset, InputOutput8xACCGain, VoltageOffset[ACh], VoltageGain[ACh]);
}

// ---- analog outputs

TTavrenCalibClass TTavrenAO1Calib::Class() { return {"TTavrenAO1Calib", &InputOutputCreate<TTavrenAO1Calib>}; }

std::int32_t TTavrenAO1Calib::GetChannelCount(std::int32_t)
{
    FChannelCount = 1;
    return FChannelCount;
}

const TCalibSetDescriptor& TTavrenAO1Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{1, ckAO, cgUsableConnected, cgUsableConnected, false, false};
    return descriptor;
}

void TTavrenAO1Calib::Order(TCalibPass& APass, std::int32_t)
{
    if (APass.Kind() == cpPrint) {
        APass.Value(InputOutputAO1Offset, VoltageOffset);
        APass.Value(InputOutputAO1Gain, VoltageGain);
        return;
    }
    APass.Value(InputOutputAO1Gain, VoltageGain);
    APass.Value(InputOutputAO1Offset, VoltageOffset);
}

TTavrenCalibClass TPelmirAO16Calib::Class() { return {"TPelmirAO16Calib", &InputOutputCreate<TPelmirAO16Calib>}; }

const TCalibSetDescriptor& TPelmirAO16Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{16, ckAO, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmirAO16Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    APass.Value(InputOutputAO16Offset, VoltageOffset[ACh]);
    APass.Value(InputOutputAO16Gain, VoltageGain[ACh]);
}

// ---- digital input/output

bool TInvertedDOCalib::ReadInvertedDO(std::int32_t ASlaveNo, void* AValue, int ASize)
{
    const bool whole = TTavrenCalib::ReadCalibDataAll(ASlaveNo);
    if (!SupportsInvertedDO(ASlaveNo))
        return whole;
    std::memset(AValue, 0, static_cast<std::size_t>(ASize)); // what a failed read leaves
    TCalibPass(*this, cpRead, ASlaveNo).ReadBytes(InputOutputInvertedDOObject, InputOutputInvertedDOSub, AValue, ASize);
    return whole && AllTransfersAnswered();
}

bool TInvertedDOCalib::WriteInvertedDO(std::int32_t ASlaveNo, const void* AValue, int ASize)
{
    const bool whole = TTavrenCalib::WriteCalibDataAll(ASlaveNo);
    if (!SupportsInvertedDO(ASlaveNo))
        return whole && MasterConnected();
    TCalibPass(*this, cpWrite, ASlaveNo).WriteBytes(InputOutputInvertedDOObject, InputOutputInvertedDOSub, AValue, ASize);
    return whole && AllTransfersAnswered();
}

TTavrenCalibClass TTavrenDIOCalib::Class() { return {"TTavrenDIOCalib", &InputOutputCreate<TTavrenDIOCalib>}; }

bool TTavrenDIOCalib::SupportsInvertedDO(std::int32_t ASlaveNo) const
{
    if (IsNotUsable(ASlaveNo) || !MasterConnected())
        return false;
    const TSlave& slave = InputOutputSlave(*ECATmodule(), ASlaveNo);
    return (slave.SlaveId == 105 && TEthercatMaster::Supports(slave.FWVersion, QStringLiteral("0.71"))) || slave.SlaveId == 156
           || slave.SlaveId == 251;
}

TTavrenCalibClass TPelmirDIOCalib::Class() { return {"TPelmirDIOCalib", &InputOutputCreate<TPelmirDIOCalib>}; }

bool TPelmirDIOCalib::SupportsInvertedDO(std::int32_t ASlaveNo) const
{
    return !IsNotUsable(ASlaveNo) && MasterConnected() && InputOutputSlave(*ECATmodule(), ASlaveNo).SlaveId == 251;
}

// ---- counters and CAN

TTavrenCalibClass TTavrenCNT1Calib::Class() { return {"TTavrenCNT1Calib", &InputOutputCreate<TTavrenCNT1Calib>}; }
TTavrenCalibClass TTavren4xCNTCalib::Class() { return {"TTavren4xCNTCalib", &InputOutputCreate<TTavren4xCNTCalib>}; }
TTavrenCalibClass TPelmir4xCNTCalib::Class() { return {"TPelmir4xCNTCalib", &InputOutputCreate<TPelmir4xCNTCalib>}; }
TTavrenCalibClass TTavrenCAN1Calib::Class() { return {"TTavrenCAN1Calib", &InputOutputCreate<TTavrenCAN1Calib>}; }
TTavrenCalibClass TTavrenCANFD1Calib::Class() { return {"TTavrenCANFD1Calib", &InputOutputCreate<TTavrenCANFD1Calib>}; }

// ---- MEMS

TTavrenCalibClass TTavrenMEMSCalib::Class() { return {"TTavrenMEMSCalib", &InputOutputCreate<TTavrenMEMSCalib>}; }
TTavrenCalibClass TTavrenINCCalib::Class() { return {"TTavrenINCCalib", &InputOutputCreate<TTavrenINCCalib>}; }
TTavrenCalibClass TTavrenMEMS_1Calib::Class() { return {"TTavrenMEMS_1Calib", &InputOutputCreate<TTavrenMEMS_1Calib>}; }

bool TTavrenMEMSCalib::SupportsAngleCalibration(std::int32_t ASlaveNo) const
{
    if (ECATmodule() == nullptr || ASlaveNo < 0 || ASlaveNo >= static_cast<std::int32_t>(ECATmodule()->FDetectedSlaves.size()))
        return false;
    const TSlave& slave = InputOutputSlave(*ECATmodule(), ASlaveNo);
    switch (slave.SlaveId) {
    case 162:
        return TEthercatMaster::Supports(slave.FWVersion, QStringLiteral("2.3"));
    case 170:
        return TEthercatMaster::Supports(slave.FWVersion, QStringLiteral("1.3"));
    case 171:
    case 172:
    case 173:
    case 174:
    case 175:
        return true;
    default:
        return false;
    }
}

const TCalibSetDescriptor& TTavrenMEMSCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{3, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

const TCalibSetDescriptor& TTavrenINCCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{2, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

const TCalibSetDescriptor& TTavrenMEMS_1Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{1, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TTavrenMEMSCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // The listing has the channel frame only.
    if (APass.Kind() == cpPrint)
        return;
    for (int r = 0; r < 3; ++r) {
        APass.Value(InputOutputMEMSGain, Gain[ACh][r], r);
        APass.Value(InputOutputMEMSOffset, Offset[ACh][r], r);
    }
    if (SupportsAngleCalibration(APass.SlaveNo()))
        APass.Value(InputOutputMEMSAngle, Angle[ACh]);
}

// ---- dates only

TTavrenCalibClass TTavrenLENCCalib::Class() { return {"TTavrenLENCCalib", &InputOutputCreate<TTavrenLENCCalib>}; }
TTavrenCalibClass TTavrenTILTCalib::Class() { return {"TTavrenTILTCalib", &InputOutputCreate<TTavrenTILTCalib>}; }
TTavrenCalibClass TTavrenFBGCalib::Class() { return {"TTavrenFBGCalib", &InputOutputCreate<TTavrenFBGCalib>}; }
TTavrenCalibClass TTavrenRPTCalib::Class() { return {"TTavrenRPTCalib", &InputOutputCreate<TTavrenRPTCalib>}; }
TTavrenCalibClass TTavrenHUB6Calib::Class() { return {"TTavrenHUB6Calib", &InputOutputCreate<TTavrenHUB6Calib>}; }
TTavrenCalibClass TPelmir4xLVpCalib::Class() { return {"TPelmir4xLVpCalib", &InputOutputCreate<TPelmir4xLVpCalib>}; }

} // namespace velmora::ethercat::calibration
