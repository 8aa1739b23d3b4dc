/*
 * Transfers the gains and offsets of four channels with four ranges each, either as a whole set
 * through Order or one value at a time through ReadCalibValue and WriteCalibValue. Both ways take
 * their sub-index from CalibDataSubIndex, so the layout is defined in one place. The single-value
 * calls go straight to the SDO helpers instead of through a pass.
 */
#include "ethercat/calibration/PelmirCFB4Calib.h"

#include "core/runtime/Exception.h"

namespace velmora::ethercat::calibration {

namespace {

std::unique_ptr<TTavrenCalib> CFB4Create(TEthercatMaster* AECATmodule) { return std::make_unique<TPelmirCFB4Calib>(AECATmodule); }

std::uint16_t CFB4Object(int AChannel) { return static_cast<std::uint16_t>(0x8040 + AChannel); }

std::uint8_t CFB4Sub(int AType, int ARange) { return TPelmirCFB4Calib::CalibDataSubIndex(AType, ARange); }

const TCalibItem CFB4VoltageGain{"VoltageGain", [](int r, int) { return CFB4Sub(TPelmirCFB4Calib::cdtVoltageGain, r); }, 1.0};
const TCalibItem CFB4VoltageOffset{"VoltageOffset", [](int r, int) { return CFB4Sub(TPelmirCFB4Calib::cdtVoltageOffset, r); }};
const TCalibItem CFB4SenseGain{"SenseGain", [](int r, int) { return CFB4Sub(TPelmirCFB4Calib::cdtSenseGain, r); }, 1.0};
const TCalibItem CFB4SenseOffset{"SenseOffset", [](int r, int) { return CFB4Sub(TPelmirCFB4Calib::cdtSenseOffset, r); }};

} // namespace

TTavrenCalibClass TPelmirCFB4Calib::Class() { return {"TPelmirCFB4Calib", &CFB4Create}; }

std::uint8_t TPelmirCFB4Calib::CalibDataSubIndex(int AType, int ARange)
{
    static const char* const rangeErrors[] = {"Invalid voltage range gain index.", "Invalid voltage range offset index.",
                                              "Invalid sense range gain index.", "Invalid sense range offset index."};
    // The first range's sub-index of each kind; the ranges follow two apart.
    static const int firstSub[] = {21, 20, 29, 28};
    // The kind is checked before the range because it also indexes rangeErrors and firstSub.
    if (AType < cdtVoltageGain || AType > cdtSenseOffset)
        throw core::Exception(QStringLiteral("Invalid calibration data type."));
    if (ARange < 0 || ARange > 3)
        throw core::Exception(QString::fromLatin1(rangeErrors[AType]));
    // Sense gain of range 2 gives 29 + 4 = 33. Voltage entries fill 20 to 27 and sense entries 28
    // to 35, offsets on even and gains on odd sub-indexes.
    return static_cast<std::uint8_t>(firstSub[AType] + 2 * ARange);
}

float TPelmirCFB4Calib::ReadCalibValue(std::int32_t ASlaveNo, int AType, int AChannel, int ARange, float ADefault)
{
    float value = ADefault;
    // An invalid kind or range throws while the arguments are evaluated, before anything is sent;
    // AChannel is not checked.
    ReadSDOSingle(ASlaveNo, CFB4Object(AChannel), CalibDataSubIndex(AType, ARange), value);
    return value;
}

bool TPelmirCFB4Calib::WriteCalibValue(std::int32_t ASlaveNo, int AType, int AChannel, int ARange, float AValue)
{
    return WriteSDOSingle(ASlaveNo, CFB4Object(AChannel), CalibDataSubIndex(AType, ARange), AValue);
}

// Every channel, whatever the module reports or the state of the slave and the master.
const TCalibSetDescriptor& TPelmirCFB4Calib::Descriptor() const
{
    // The 4 has to match the first dimension of the arrays, since the walk covers MaxChannels and
    // Order indexes with the channel unchecked.
    static const TCalibSetDescriptor descriptor{4, ckAI, cgNone, cgNone, true};
    return descriptor;
}

void TPelmirCFB4Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    for (int r = 0; r < 4; ++r) {
        APass.Value(CFB4VoltageGain, VoltageGain[ACh][r], r);
        APass.Value(CFB4VoltageOffset, VoltageOffset[ACh][r], r);
    }
    for (int r = 0; r < 4; ++r) {
        APass.Value(CFB4SenseGain, SenseGain[ACh][r], r);
        APass.Value(CFB4SenseOffset, SenseOffset[ACh][r], r);
    }
}

} // namespace velmora::ethercat::calibration
