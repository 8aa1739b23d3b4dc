// Fuzz target device_records: the records devices hand over in their memories. The first byte
// chooses: the amplifier module's status image (765 bytes), one of the descriptor-memory records
// (identity, options, names, groups, converter calibration, channel offsets, GPS trim, default
// settings), or a serial number text. An image read and written again gives the same bytes; a
// serial field's text reads back into the same field; a serial number taken apart and built
// again from its parts is the same number.
#include "FuzzSupport.h"

#include "devices/KVAmplTypes.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/SerialNumberUtils.h"

#include <vector>

namespace devicerecordsfuzz {
namespace {

using namespace velmora::devices;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

// The bytes are copied, so the returned array stays valid after the vector is changed or
// destroyed.
QByteArray Image(const std::vector<std::uint8_t>& ABytes)
{
    return QByteArray(reinterpret_cast<const char*>(ABytes.data()), static_cast<qsizetype>(ABytes.size()));
}

// Feeds the whole remaining input to the reader, which must accept it exactly when it holds at
// least KVAmplStatusStrucSize bytes. Longer input is accepted too, and its tail takes no part in
// the comparison.
void CheckAmplifierStatus(TFuzzInput& AInput)
{
    const QByteArray bytes = AInput.Rest();
    TKVAmplStatusStruc status;
    // A marker value: a refused read must leave the caller's record as it was, and this field
    // stands in for the rest of it.
    status.SerialNumber1 = 0x12345678;
    const bool read = TKVAmplStatusStruc::FromBytes(bytes, status);
    VELMORA_FUZZ_CHECK(read == (bytes.size() >= static_cast<qsizetype>(KVAmplStatusStrucSize)));
    if (!read) {
        VELMORA_FUZZ_CHECK(status.SerialNumber1 == 0x12345678);
        return;
    }
    const QByteArray written = status.ToBytes();
    VELMORA_FUZZ_CHECK(written.size() == static_cast<qsizetype>(KVAmplStatusStrucSize));
    // Only the leading part of the input is compared, because bytes may be longer than the image
    // written back.
    VELMORA_FUZZ_CHECK_MSG(written == bytes.left(written.size()),
                           QStringLiteral("first differing byte %1").arg([&] {
                               // Yields the index of the first mismatch for the message. An
                               // accepted input is at least as long as the image, so i stays
                               // inside both arrays.
                               qsizetype i = 0;
                               while (i < written.size() && written.at(i) == bytes.at(i))
                                   ++i;
                               return i;
                           }()));
    // The answers are dropped: the calls only have to return for whatever key and module type the
    // image held, and for key 0 with that same type.
    GetConnectorTypeName(static_cast<std::int32_t>(status.Key), status.ModuleType);
    GetConnectorTypeName(0, status.ModuleType);
}

// Decodes and encodes one record of type TRecord and expects identical bytes, so a field that
// Decode drops or Encode normalises shows up as a difference.
template <typename TRecord>
void CheckRecord(const QByteArray& ABytes)
{
    std::vector<std::uint8_t> source(TRecord::Size, 0);
    // Input shorter than the record is padded with zeros and longer input is cut: three bytes
    // become those three followed by zeros up to TRecord::Size.
    std::copy_n(ABytes.constData(), std::min<qsizetype>(ABytes.size(), TRecord::Size), source.begin());
    const TRecord record = TRecord::Decode(source.data());
    // One byte more than the record needs. The last 0xEE must survive Encode, and the same fill
    // makes a byte that Encode skips differ from the source, unless the source holds 0xEE there.
    std::vector<std::uint8_t> written(TRecord::Size + 1, 0xEE);
    record.Encode(written.data());
    VELMORA_FUZZ_CHECK_MSG(written[TRecord::Size] == 0xEE, QStringLiteral("Encode wrote beyond the record"));
    // The guard byte has to go before the comparison, since vectors of different sizes are never
    // equal.
    written.pop_back();
    VELMORA_FUZZ_CHECK_MSG(written == source, Visible(Image(source)) + QStringLiteral("\n  written as ") + Visible(Image(written)));
}

void CheckSerialField(const TSerialNumberField& AField)
{
    const QString text = TKVDadezMemoryModule::ConvertSerialNumberToStr(AField);
    if (AField[7] != 0)
        return; // eight characters of text
    TSerialNumberField back{};
    // Filled with a nonzero pattern so that a byte the conversion leaves unwritten cannot pass for
    // a zero of AField.
    back.fill(0xAA);
    // Empty text is accepted only for a field of eight zeros; any other field that gives no text
    // fails here.
    if (text.isEmpty()) {
        VELMORA_FUZZ_CHECK(std::all_of(AField.begin(), AField.end(), [](std::uint8_t AByte) { return AByte == 0; }));
        return;
    }
    VELMORA_FUZZ_CHECK_MSG(TKVDadezMemoryModule::ConvertStrToSerialNumber(text, back) && back == AField, text);
}

void CheckDescriptorRecord(TFuzzInput& AInput)
{
    const std::uint8_t kind = AInput.Byte();
    const QByteArray bytes = AInput.Rest();
    // Twelve kinds have their own case and remainder 12 falls to the default: a byte of 25 gives
    // 12, the default settings, while 13 gives 0 again.
    switch (kind % 13) {
    case 0: {
        CheckRecord<TRUVARED_Description>(bytes);
        // CheckRecord keeps its decoded record to itself, so the description is decoded again here
        // with the same padding and cutting.
        std::vector<std::uint8_t> source(TRUVARED_Description::Size, 0);
        std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), TRUVARED_Description::Size), source.begin());
        const TRUVARED_Description description = TRUVARED_Description::Decode(source.data());
        const std::int32_t id = TKVDadezMemoryModule::DeviceIDFromDescription(description);
        // The range must hold for arbitrary bytes, not just for descriptions of real devices.
        VELMORA_FUZZ_CHECK(id >= 0 && id <= 8);
        VELMORA_FUZZ_CHECK(TKVDadezMemoryModule::IsSameTRUVARED_Description(description, description));
        CheckSerialField(description.SerialNumber);
        TKVDadezMemoryModule::IsLegacyDeviceIsolated(TKVDadezMemoryModule::ConvertSerialNumberToStr(description.SerialNumber));
        break;
    }
    case 1: CheckRecord<TRUVARED_DescriptionEx>(bytes); break;
    case 2: CheckRecord<TRUVARED_CustomDescription>(bytes); break;
    case 3: CheckRecord<TRUVARED_CustomDeviceName>(bytes); break;
    case 4: CheckRecord<TRUVARED_GroupDescription>(bytes); break;
    case 5: CheckRecord<TRUVARED_GroupDescriptionEx>(bytes); break;
    case 6: CheckRecord<TRUVARED_Desc_ADC>(bytes); break;
    case 7: CheckRecord<TRUVARED_Desc_ADC2>(bytes); break;
    case 8: CheckRecord<TRUVARED_Desc_ADC4>(bytes); break;
    case 9: CheckRecord<TRUVARED_Desc_ADC4_BRO>(bytes); break;
    case 10: CheckRecord<TRUVARED_Desc_ADC7_BRO>(bytes); break;
    case 11: CheckRecord<TRUVARED_Desc_GPS>(bytes); break;
    default: CheckRecord<TSettingsOnDefault>(bytes); break;
    }
}

void CheckSerialNumberText(TFuzzInput& AInput)
{
    const QString text = QString::fromUtf8(AInput.Rest());
    const TSerialNumber serial(text);
    serial.Path();
    serial.IsNewSNSystem();
    TKVDadezMemoryModule::IsLegacyDeviceIsolated(text);
    TSerialNumberField field{};
    // A field whose last byte is nonzero is left out, as in CheckSerialField.
    if (TKVDadezMemoryModule::ConvertStrToSerialNumber(text, field) && field[7] == 0) {
        const QString back = TKVDadezMemoryModule::ConvertSerialNumberToStr(field);
        TSerialNumberField again{};
        // Fields are compared rather than texts, so the text read back may be spelled differently
        // from the input.
        VELMORA_FUZZ_CHECK(back.isEmpty() || (TKVDadezMemoryModule::ConvertStrToSerialNumber(back, again) && again == field));
    }
    // A serial number of the ten-digit numbering with fields in range is built again from them.
    const bool tenDigit = serial.SerialStr().size() == 10 && serial.Serial() > 0xD000000000LL;
    // A negative part means there is nothing valid to build from, so such numbers are skipped.
    if (tenDigit && serial.NumId() >= 0 && serial.Week() >= 0 && serial.Year() >= 0 && serial.DeviceType() >= 0) {
        const TSerialNumber built(serial.NumId(), serial.Week(), serial.Year(), serial.DeviceType());
        // The input is upper-cased first, so hexadecimal digits typed in lower case still match
        // the built text.
        VELMORA_FUZZ_CHECK_MSG(built.Serial() == serial.Serial() && built.SerialStr() == text.toUpper(),
                               QStringLiteral("%1 built again as %2").arg(text, built.SerialStr()));
    }
}

} // namespace
} // namespace devicerecordsfuzz

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace devicerecordsfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        // This byte is consumed before the chosen check runs, so the descriptor check takes its
        // record kind from the second byte: an input starting 4, 13 goes to case 1 and there to
        // kind 0.
        switch (input.Byte() % 3) {
        case 0: CheckAmplifierStatus(input); break;
        case 1: CheckDescriptorRecord(input); break;
        default: CheckSerialNumberText(input); break;
        }
    });
}
