// The channel label of a module: its limits, unit code and 12-byte name in object 0x9030 + channel,
// read by SDO and written part by part with device command 144, only the parts that changed; the unit
// texts the label writer knows and their codes (prefix, numerator and denominator as the EtherCAT unit
// coding lays them out).
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/runtime/Exception.h"

#include <QStringView>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::ethercat {

namespace {

struct TEclUnit {
    const char16_t* Name;
    std::uint32_t Code;
};

// Searched in order, the first exact match wins. "g" stands twice with the same code; "µm/m" has the
// micro sign (U+00B5), "μm" the Greek small mu (U+03BC).
constexpr TEclUnit EclUnits[] = {
    {u"V", 0x00260000u}, {u"mV", 0xFD260000u}, {u"uV", 0xFA260000u}, {u"kV", 0x03260000u}, {u"MV", 0x06260000u},
    {u"A", 0x00040000u}, {u"mA", 0xFD040000u}, {u"uA", 0xFA040000u}, {u"kA", 0x03040000u}, {u"°C", 0x002D0000u},
    {u"deg.C", 0x002D0000u}, {u"K", 0x00050000u}, {u"degC", 0x002D0000u}, {u"mV/V", 0xFD262600u},
    {u"um/m", 0xFA010100u}, {u"µm/m", 0xFA010100u}, {u"N", 0x00210000u}, {u"kN", 0x03210000u}, {u"m", 0x00010000u},
    {u"km", 0x03010000u}, {u"dm", 0xFF010000u}, {u"cm", 0xFE010000u}, {u"mm", 0xFD010000u}, {u"um", 0xFA010000u},
    {u"μm", 0xFA010000u}, {u"m/s", 0x00010300u}, {u"mm/s", 0xFD010300u}, {u"km/h", 0x03014800u},
    {u"m/s2", 0x00550000u}, {u"g", 0x004B0000u}, {u"m/s^2", 0x00550000u}, {u"m/s²", 0x00550000u},
    {u"Pa", 0x00220000u}, {u"bar", 0x004E0000u}, {u"mbar", 0xFD4E0000u}, {u"kPa", 0x03220000u},
    {u"MPa", 0x06220000u}, {u"Ohm", 0x00280000u}, {u"kOhm", 0x03280000u}, {u"MOhm", 0x06280000u},
    {u"Ω", 0x00280000u}, {u"Nm", 0x00560000u}, {u"kNm", 0x03560000u}, {u"kg", 0x00020000u}, {u"g", 0x004B0000u},
    {u"t", 0x004C0000u}, {u"deg", 0x00410000u}, {u"rad", 0x00100000u}, {u"Hz", 0x00200000u}, {u"rad/s", 0x00100300u},
    {u"rad/s2", 0x00105700u}, {u"deg/s", 0x00410300u}, {u"kg/s", 0x00020300u}, {u"kg/min", 0x00024700u},
    {u"kg/h", 0x00024800u}, {u"m3/s", 0x00590300u}, {u"m3/min", 0x00594700u}, {u"m3/h", 0x00594800u},
    {u"W", 0x00240000u}, {u"kW", 0x03240000u}, {u"MW", 0x06240000u}, {u"J", 0x00230000u}, {u"kJ", 0x03230000u},
    {u"MJ", 0x06230000u}, {u"cd", 0x00070000u}, {u"s", 0x00030000u}, {u"min", 0x00470000u}, {u"h", 0x00480000u},
    {u"pC", 0xF4250000u}, {u"C", 0x00250000u}, {u"T", 0x002B0000u}, {u"N/m", 0x00210100u},
};
static_assert(std::size(EclUnits) == 72);

constexpr std::uint8_t EclLabelCommand = 144;
constexpr int EclNameBytes = 12;

std::uint16_t EclPosition(int ASlaveNo)
{
    const long long position = static_cast<long long>(ASlaveNo) + 1;
    if (position < 0 || position > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Range check error"));
    return static_cast<std::uint16_t>(position);
}

std::uint16_t EclLabelObject(int AChNum)
{
    const long long object = 0x9030LL + AChNum;
    if (object < 0 || object > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Range check error"));
    return static_cast<std::uint16_t>(object);
}

// The limits count as equal within a relative 1e-4 of the smaller one, and never closer than 1e-4.
bool EclSameLimit(float A, float B)
{
    const double a = A;
    const double b = B;
    return std::fabs(a - b) <= std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-4, 1e-4);
}

} // namespace

std::uint32_t ECATLabelUnitCode(const QString& AUnitName)
{
    for (const TEclUnit& unit : EclUnits)
        if (AUnitName == QStringView(unit.Name))
            return unit.Code;
    return 0;
}

QByteArray ECATLabelNameBytes(const QString& AName)
{
    QByteArray bytes = AName.toUtf8();
    if (bytes.size() <= EclNameBytes)
        return bytes;
    // Back from the cut to the first byte of a character: continuation bytes are 10xxxxxx.
    qsizetype cut = EclNameBytes;
    while (cut > 0 && (static_cast<std::uint8_t>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

void TEthercatMaster::GetChECATLabel(int ASlaveNo, int AChNum, TChECATLabel& ALabel)
{
    ALabel = {};
    const std::uint16_t position = EclPosition(ASlaveNo);
    const std::uint16_t object = EclLabelObject(AChNum);
    int size = 4;
    SDORead(&ecx_context, position, object, 1, false, size, &ALabel.MinP, SdoTimeout, true);
    size = 4;
    SDORead(&ecx_context, position, object, 2, false, size, &ALabel.MaxP, SdoTimeout, true);
    size = 4;
    SDORead(&ecx_context, position, object, 4, false, size, &ALabel.RawUnit, SdoTimeout, true);
    std::uint8_t name[EclNameBytes] = {};
    size = EclNameBytes;
    SDORead(&ecx_context, position, object, 3, false, size, name, SdoTimeout, true);
    std::memcpy(&ALabel.RawStr8Bytes, name, 8); // little-endian: byte 0 lowest
    std::memcpy(&ALabel.RawStr4Bytes, name + 8, 4);
}

void TEthercatMaster::SetChECATLabel(int ASlaveNo, int AChNum, TChECATLabel& ANewLabel, TChECATLabel& ACurrentLabel)
{
    if (AChNum < 0 || AChNum > 255)
        throw core::ERangeError(QStringLiteral("Range check error"));
    const auto channel = static_cast<std::uint8_t>(AChNum);
    std::uint8_t name[EclNameBytes] = {};
    const QByteArray bytes = ECATLabelNameBytes(ANewLabel.Name);
    std::memcpy(name, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::memcpy(&ANewLabel.RawStr8Bytes, name, 8);
    std::memcpy(&ANewLabel.RawStr4Bytes, name + 8, 4);
    ANewLabel.RawUnit = ECATLabelUnitCode(ANewLabel.UnitName);

    // One part: sub-index, fourth byte and data; true when the module took it.
    auto send = [&](std::uint8_t ASub, std::uint8_t AParam4, const void* AData, int ASize) {
        std::uint32_t replySize = 0;
        return EthercatDeviceSendCommand(ASlaveNo, channel, EclLabelCommand, ASub, AParam4, AData, ASize, nullptr, replySize, 2000) == 0;
    };
    if (!EclSameLimit(ANewLabel.MinP, ACurrentLabel.MinP) && send(0, 0, &ANewLabel.MinP, 4))
        ACurrentLabel.MinP = ANewLabel.MinP;
    if (!EclSameLimit(ANewLabel.MaxP, ACurrentLabel.MaxP) && send(1, 0, &ANewLabel.MaxP, 4))
        ACurrentLabel.MaxP = ANewLabel.MaxP;
    if (ANewLabel.RawUnit != ACurrentLabel.RawUnit && send(3, 0, &ANewLabel.RawUnit, 4))
        ACurrentLabel.RawUnit = ANewLabel.RawUnit;
    if (ANewLabel.RawStr8Bytes != ACurrentLabel.RawStr8Bytes && send(2, 0, &ANewLabel.RawStr8Bytes, 8))
        ACurrentLabel.RawStr8Bytes = ANewLabel.RawStr8Bytes;
    if (ANewLabel.RawStr4Bytes != ACurrentLabel.RawStr4Bytes && send(2, 1, &ANewLabel.RawStr4Bytes, 4))
        ACurrentLabel.RawStr4Bytes = ANewLabel.RawStr4Bytes;
}

} // namespace velmora::ethercat
