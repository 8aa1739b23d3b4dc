/*
 * Maps the calibration coefficients of the universal and LV-BAN input modules to sub-indices of
 * object 0x8040 + channel. Each set's Order walks one channel's values and hands them, with item
 * and array element, to a TCalibPass, whose kind tells a read from a write or, for the LV-BAN set,
 * a listing. What differs in placement between the four-channel and the wider universal modules
 * sits in two layout constants that the shared base asks for through Layout. The CMR setting can
 * also be moved alone, outside a pass, by UniversalTransferInt32.
 */
#include "ethercat/calibration/PelmirUniversalCalib.h"

#include "ethercat/AdditionalSoemFunctions.h"
#include "ethercat/KVDaqECATMasterModule.h"

namespace velmora::ethercat::calibration {

namespace {

// Gives each set a plain function of one signature, so that its Class() can pair the class name
// with a way to build it. The caller owns the new set through the base pointer.
template <class T>
std::unique_ptr<TTavrenCalib> UniversalCreate(TEthercatMaster* AECATmodule)
{
    return std::make_unique<T>(AECATmodule);
}

// Voltage range r has an offset/gain pair from 23 on: range 0 is at 23 and 24, range 3 at 29 and
// 30, just below the shunt entries that start at 31. The unnamed second index is there because an
// item's function takes two.
std::uint8_t UniversalVoltageOffsetSub(int ARange, int) { return static_cast<std::uint8_t>(23 + 2 * ARange); }
std::uint8_t UniversalVoltageGainSub(int ARange, int) { return static_cast<std::uint8_t>(24 + 2 * ARange); }

// Shunt setting k of the six- and eight-channel modules: offset 31 + 2k, gain 32 + 2k.
const TCalibItem UniversalShuntOffsetK{"IntCurrentShuntOff", [](int k, int) { return static_cast<std::uint8_t>(31 + 2 * k); }};
// With k = 0 and 1 the pairs are 31/32 and 33/34. A third setting would run into 35, the first
// excitation voltage of the wide layout.
const TCalibItem UniversalShuntGainK{"IntCurrentShuntGain", [](int k, int) { return static_cast<std::uint8_t>(32 + 2 * k); }};

// After the single shunt pair at 31/32 come the excitation voltages at 33 to 36, the currents at
// 37 to 42, the sense values at 43 to 46 and the stored CMR setting at 47. The currents run
// downwards: setting 0 is at 41/42, setting 1 at 39/40, setting 2 at 37/38.
const TUniversalLayout UniversalFourLayout{33, 43, true, 47, 52};
// The second shunt pair moves what follows up by two: excitation voltages 35 to 38, currents 39 to
// 44 in rising order, sense values 45 to 48, stored CMR setting 49.
const TUniversalLayout UniversalWideLayout{35, 45, false, 49, 54};

// Keep this in step with the line writer in TPelmirUNICalibBase::PrintChannel, because the shunt
// lines land in the middle of that listing. A value of 1 is written as "Name :=
// 1.000000000000000;".
void UniversalLine(QStringList& AList, const QString& AName, float AValue)
{
    AList << AName + QStringLiteral(" := ") + QString::asprintf("%.15f;", static_cast<double>(AValue));
}

// Takes one channel's rows by reference so that a read pass can fill them; the length 2 in the
// type makes the compiler refuse an array with another number of settings. Each gain goes before
// its offset, so the sub-indices come in the order 32, 31, 34, 33.
void UniversalOrderShuntPairs(TCalibPass& APass, float (&AGains)[2], float (&AOffsets)[2])
{
    for (int k = 0; k < 2; ++k) {
        APass.Value(UniversalShuntGainK, AGains[k], k);
        APass.Value(UniversalShuntOffsetK, AOffsets[k], k);
    }
}

// Lists each offset before its gain, the reverse of the transfer order in
// UniversalOrderShuntPairs.
void UniversalPrintShuntPairs(int AChannel, const float (&AGains)[2], const float (&AOffsets)[2], QStringList& AList)
{
    for (int k = 0; k < 2; ++k) {
        UniversalLine(AList, QStringLiteral("IntCurrentShuntOff[%1][%2]").arg(AChannel).arg(k), AOffsets[k]);
        UniversalLine(AList, QStringLiteral("IntCurrentShuntGain[%1][%2]").arg(AChannel).arg(k), AGains[k]);
    }
}

} // namespace

// The sub-indices of the items with fixed places; the others are placed by the layout (ValueAt).
const TCalibItem TUniversalItems::VoltageOffset{"VoltageOffset", &UniversalVoltageOffsetSub};
const TCalibItem TUniversalItems::VoltageGain{"VoltageGain", &UniversalVoltageGainSub};
const TCalibItem TUniversalItems::ExcCurrentOffset{"ExcCurrentOffset"};
const TCalibItem TUniversalItems::ExcCurrentGain{"ExcCurrentGain"};
const TCalibItem TUniversalItems::ExcVoltUniOffset{"ExcVoltUniOffset"};
const TCalibItem TUniversalItems::ExcVoltUniGain{"ExcVoltUniGain"};
const TCalibItem TUniversalItems::ExcVoltBiOffset{"ExcVoltBiOffset"};
const TCalibItem TUniversalItems::ExcVoltBiGain{"ExcVoltBiGain"};
// The layout has no field for the shunts, so the four-channel set passes 32 and 31 for these two
// itself. The wider sets use UniversalShuntGainK and UniversalShuntOffsetK, which carry the same
// names.
const TCalibItem TUniversalItems::InternalShuntGain{"IntCurrentShuntGain"};
const TCalibItem TUniversalItems::InternalShuntOffset{"IntCurrentShuntOff"};
const TCalibItem TUniversalItems::ExcVoltageSenseGain{"ExcVoltageSenseGain"};
const TCalibItem TUniversalItems::ExcVoltageSenseOffset{"ExcVoltageSenseOffset"};
const TCalibItem TUniversalItems::ExcCurrentSenseGain{"ExcCurrentSenseGain"};
const TCalibItem TUniversalItems::ExcCurrentSenseOffset{"ExcCurrentSenseOffset"};
// The one integer among the items: it goes through IntegerAt, not ValueAt.
const TCalibItem TUniversalItems::CMR{"HighVoltageCMRDivider"};

// Backs GetCMR and SetCMR, which pick the stored or the volatile entry through ASubIndex. Only the
// master is checked here, so the caller must pass an existing slave and channel.
bool UniversalTransferInt32(TEthercatMaster* AMaster, std::int32_t ASlaveNo, std::int32_t AChNum, std::uint8_t ASubIndex, bool AReading,
                            std::int32_t& AValue)
{
    if (AMaster == nullptr)
        return false;
    // Slaves count from 0 in this program but from 1 in SOEM, so slave 0 is position 1. The
    // channel selects the object: channel 3 is 0x8043.
    const auto position = static_cast<std::uint16_t>(ASlaveNo + 1);
    const auto index = static_cast<std::uint16_t>(0x8040 + AChNum);
    if (!AReading)
        return SDOWrite(&AMaster->ecx_context, position, index, ASubIndex, false, static_cast<int>(sizeof(AValue)), &AValue, SdoTimeout, true)
               > 0;
    // The local takes whatever the transfer leaves behind; AValue is assigned only once the result
    // is known to be above 0.
    std::int32_t value = 0;
    int size = static_cast<int>(sizeof(value));
    if (SDORead(&AMaster->ecx_context, position, index, ASubIndex, false, size, &value, SdoTimeout, true) <= 0)
        return false;
    AValue = value;
    return true;
}

// ---- four channels

TTavrenCalibClass TPelmirUNI4Calib::Class() { return {"TPelmirUNI4Calib", &UniversalCreate<TPelmirUNI4Calib>}; }

// The 4 must agree with the base's template argument and the shunt arrays, since Order indexes
// them by channel. The static is built on the first call and shared by all objects of the class,
// so the returned reference stays valid.
const TCalibSetDescriptor& TPelmirUNI4Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{4, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

const TUniversalLayout& TPelmirUNI4Calib::Layout() const { return UniversalFourLayout; }

// The excitation voltages go before the shunt setting here, unlike in the six- and eight-channel
// sets. The order of these calls is the order in which the pass gets the values.
void TPelmirUNI4Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    OrderRangesAndCurrents(APass, ACh);
    OrderExcitationVoltages(APass, ACh);
    APass.ValueAt(TUniversalItems::InternalShuntGain, 32, InternalShuntGain[ACh]);
    APass.ValueAt(TUniversalItems::InternalShuntOffset, 31, InternalShuntOffset[ACh]);
    OrderSenseAndCMR(APass, ACh);
}

void TPelmirUNI4Calib::PrintShunts(int AChannel, QStringList& AList) const
{
    UniversalLine(AList, QStringLiteral("IntCurrentShuntOff[%1]").arg(AChannel), InternalShuntOffset[AChannel]);
    UniversalLine(AList, QStringLiteral("IntCurrentShuntGain[%1]").arg(AChannel), InternalShuntGain[AChannel]);
}

// ---- six and eight channels

TTavrenCalibClass TPelmirUNI6Calib::Class() { return {"TPelmirUNI6Calib", &UniversalCreate<TPelmirUNI6Calib>}; }

const TCalibSetDescriptor& TPelmirUNI6Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{6, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

const TUniversalLayout& TPelmirUNI6Calib::Layout() const { return UniversalWideLayout; }

// A channel has 8 range, 6 current, 4 shunt, 4 excitation-voltage and 4 sense values, 26 floats
// that fill 23 to 48 without a gap, and then the CMR integer at 49.
void TPelmirUNI6Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    OrderRangesAndCurrents(APass, ACh);
    UniversalOrderShuntPairs(APass, InternalShuntGain[ACh], InternalShuntOffset[ACh]);
    OrderExcitationVoltages(APass, ACh);
    OrderSenseAndCMR(APass, ACh);
}

void TPelmirUNI6Calib::PrintShunts(int AChannel, QStringList& AList) const
{
    UniversalPrintShuntPairs(AChannel, InternalShuntGain[AChannel], InternalShuntOffset[AChannel], AList);
}

TTavrenCalibClass TPelmirUNI8Calib::Class() { return {"TPelmirUNI8Calib", &UniversalCreate<TPelmirUNI8Calib>}; }

const TCalibSetDescriptor& TPelmirUNI8Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

// The eight-channel module places its entries exactly like the six-channel one; only the channel
// count and the array sizes differ.
const TUniversalLayout& TPelmirUNI8Calib::Layout() const { return UniversalWideLayout; }

void TPelmirUNI8Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    OrderRangesAndCurrents(APass, ACh);
    UniversalOrderShuntPairs(APass, InternalShuntGain[ACh], InternalShuntOffset[ACh]);
    OrderExcitationVoltages(APass, ACh);
    OrderSenseAndCMR(APass, ACh);
}

void TPelmirUNI8Calib::PrintShunts(int AChannel, QStringList& AList) const
{
    UniversalPrintShuntPairs(AChannel, InternalShuntGain[AChannel], InternalShuntOffset[AChannel], AList);
}

// ---- LV-BAN

namespace {
// The pairs start at 12: range 0 is at 12/13, range 3 at 18/19. The names equal those of the
// universal voltage items, the places do not.
const TCalibItem UniversalBANOffset{"VoltageOffset", [](int r, int) { return static_cast<std::uint8_t>(12 + 2 * r); }};
const TCalibItem UniversalBANGain{"VoltageGain", [](int r, int) { return static_cast<std::uint8_t>(13 + 2 * r); }};
} // namespace

TTavrenCalibClass TPelmir4xLVBANCalib::Class() { return {"TPelmir4xLVBANCalib", &UniversalCreate<TPelmir4xLVBANCalib>}; }

const TCalibSetDescriptor& TPelmir4xLVBANCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{4, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmir4xLVBANCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    for (int r = 0; r < 4; ++r) {
        // This set has no PrintChannel of its own, so the listing order is chosen here: offset
        // first, as in the universal listing. Reads and writes take the gain first, in the order
        // 13, 12, 15, 14 and so on.
        if (APass.Kind() == cpPrint) {
            APass.Value(UniversalBANOffset, VoltageOffset[ACh][r], r);
            APass.Value(UniversalBANGain, VoltageGain[ACh][r], r);
        } else {
            APass.Value(UniversalBANGain, VoltageGain[ACh][r], r);
            APass.Value(UniversalBANOffset, VoltageOffset[ACh][r], r);
        }
    }
}

} // namespace velmora::ethercat::calibration
