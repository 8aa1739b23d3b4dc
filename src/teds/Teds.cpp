// The TEDS image: life cycle, the bit stream read and written, the user text, the deep copy and
// the maker's amplifier template carried as bare bytes.
#include "teds/Teds.h"

#include "core/runtime/RangeCheck.h"
#include "teds/AmplProps.h"
#include "teds/ChProps.h"
#include "teds/SensorProps.h"
#include "teds/RecordEntry.h"
#include "teds/TedsUtilsUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

namespace velmora::teds {

namespace {

// This is a status compared by its text, not an error. It must match what the template chain
// returns: otherwise the user text would not be read, DecodeData would see a message and
// KVProps_DecodeData would fail.
const QString KTedsUserDataToFollow = QStringLiteral("User data to follow");

// The first bit of the amplifier template's records behind a header of manufacturer 106:
// 64 header bits, 2 selector bits, 8 template ID bits.
constexpr std::int32_t KTedsKVPropsFirstBit = 75;
// The three 1 bits of the IEEE end marker and the seven 0 bits of an empty user text.
constexpr std::int32_t KTedsKVPropsTailBits = 10;

// UpdateFromBitArray reads templates only behind these manufacturer IDs; any other ID ends in its
// message about an unknown manufacturer.
bool TedsManufacturerAccepted(std::int32_t AID) { return AID == 1 || (AID >= 17 && AID <= 16382); }

// AWidth bits from ABit on, least significant first. Reads only inside the bit array.
std::int64_t TedsReadField(const TDataBitArray& ABits, std::int32_t ABit, std::int32_t AWidth)
{
    std::int64_t value = 0;
    // The first bit read has the weight 1, so the bits 1, 0, 1 give 5.
    for (std::int32_t i = 0; i < AWidth; ++i)
        if (ABits.GetItem(ABit + i) != 0)
            value |= std::int64_t{1} << i;
    return value;
}

// The header field from its layout (start counted from 0).
std::int64_t TedsReadHeaderField(const TDataBitArray& ABits, std::uint8_t AType, TTedsHeaderField AField)
{
    const TTedsHeaderFieldLayout& layout = TedsHeaderFieldLayout(AType, AField);
    // Layouts count from 0 but the bit array from 1, hence the added 1.
    return TedsReadField(ABits, layout.StartBit + 1, layout.Width);
}

// Appends the bits behind the cursor's last written bit.
class TTedsBitWriter {
public:
    explicit TTedsBitWriter(TDataBitArray& ABits) : FBits(ABits) {}
    std::int32_t Last() const { return FLast; }
    // The cursor moves before the bit is stored. Starting at 0, the first bit lands at position 1,
    // where the bit array begins.
    void Bit(std::uint8_t AValue) { FBits.SetItem(++FLast, AValue); }
    // The low AWidth bits of the value, least significant first.
    void Field(std::int64_t AValue, std::int32_t AWidth)
    {
        // A negative number would otherwise be written as its two's complement bits. The throw
        // leaves WriteTData halfway, after the old bits have been cleared.
        if (AValue < 0)
            core::RangeError();
        // Bits from 63 on are 0 for a non-negative value, and a shift by 64 or more would be
        // undefined. A value too large for its width loses its high bits without notice: 300 in 8
        // bits is written as 44.
        for (std::int32_t i = 0; i < AWidth; ++i)
            Bit(i < 63 ? static_cast<std::uint8_t>((AValue >> i) & 1) : 0);
    }
    // Zero bits up to the end of the byte; a whole byte when the last bit ends one.
    void Pad()
    {
        // After bit 66 this adds 6 zeros up to 72; after bit 64 it adds 8, also up to 72.
        const std::int32_t count = 8 - FLast % 8;
        for (std::int32_t i = 0; i < count; ++i)
            Bit(0);
    }

private:
    TDataBitArray& FBits;
    std::int32_t FLast = 0;
};

void TedsWriteHeaderField(TTedsBitWriter& AWriter, const TTedsHeader& AHeader, TTedsHeaderField AField,
                          std::int64_t AValue)
{
    AWriter.Field(AValue, TedsHeaderFieldLayout(AHeader.HeaderType(), AField).Width);
}

} // namespace

// The chain is built on raw pointers to the bit array and the header, and the three views on a raw
// pointer to the chain. The members must therefore be initialised in this order.
TTeds::TTeds()
    : FHeader(std::make_unique<TTedsHeader>()),
      FDataBitArray(std::make_unique<TDataBitArray>()),
      FTemplateArray(std::make_unique<TTemplateArray>(FDataBitArray.get(), FHeader.get(), TTedsProps())),
      FAmplProps(std::make_unique<TAmplProps>(FTemplateArray.get())),
      FSensorProps(std::make_unique<TSensorProps>(FTemplateArray.get())),
      FChProps(std::make_unique<TChProps>(FTemplateArray.get())),
      FInfo(std::make_unique<TTedsInfo>())
{
    FHeader->Clear(false);
    FDataBitArray->Clear(false);
    PrevTedsDevProps = GetTedsChipProps(-1);
    TedsDevProps = GetTedsChipProps(-1);
    BasicReadDevProps.FamilyCode = 0;
    BasicReadDevProps.ClampErrorStatus = 0;
    TemplateDevProps.FamilyCode = 0;
    TemplateDevProps.ClampErrorStatus = 0;
}

TTeds::~TTeds()
{
    // Released in the reverse order of use: first the views that point to the chain, then the
    // chain, and last the bit array and header it points to.
    FInfo.reset();
    FChProps.reset();
    FSensorProps.reset();
    FAmplProps.reset();
    FTemplateArray.reset();
    FDataBitArray.reset();
    FHeader.reset();
}

// Position 0 has to be available even in an empty chain: UpdateFromBitArray asks for it directly
// after clearing.
TTemplate* TTeds::KVProps() const { return FTemplateArray->GetItem(0); }

std::int32_t TTeds::TemplateID() const { return KVProps()->TemplateID(); }

void TTeds::Clear(bool AClearPrevTedsDev)
{
    TedsDevProps = GetTedsChipProps(-1);
    // The previous chip properties survive unless the caller asks otherwise, so they can still be
    // compared after a clear.
    if (AClearPrevTedsDev)
        PrevTedsDevProps = GetTedsChipProps(-1);
    ClearAllArrays();
}

void TTeds::ClearAllArrays()
{
    FHeader->Clear(false);
    FDataBitArray->Clear(false);
    FTemplateArray->Clear();
}

bool TTeds::DecodeData(const AnsiString& AInputData)
{
    TDataBitArray& bits = *FDataBitArray;
    bits.Clear(false);
    // The data size starts at 0 and grows with each stored bit, so it ends at 8 times the number
    // of bytes. The text reader in UpdateFromBitArray uses it as its limit.
    bits.SetDataSize(0);
    bool anyData = false;
    std::int32_t pos = 0;
    for (const char c : AInputData) {
        const auto byte = static_cast<std::uint8_t>(c);
        // A memory holding nothing but 00 and FF bytes counts as empty. One other byte is enough
        // to have the whole content decoded.
        if (byte != 0x00 && byte != 0xFF)
            anyData = true;
        for (int i = 0; i < 8; ++i) {
            // Each byte is unpacked from its least significant bit: a first byte of 05 puts 1, 0,
            // 1 at positions 1 to 3 and zeros at 4 to 8.
            bits.SetItem(++pos, (byte >> i) & 1);
            bits.SetDataSize(bits.DataSize() + 1);
        }
    }
    bool result = false;
    if (!anyData) {
        ClearAllArrays();
    } else {
        try {
            QString msg = UpdateFromBitArray();
            // The first position behind the loaded bits, 257 for 32 bytes. Only a cursor beyond
            // it, with at least one template found, excuses a message.
            const std::int64_t loadedEnd = std::int64_t{8} * AInputData.size() + 1;
            if (!msg.isEmpty() && FTemplateArray->Found() && bits.DataPos() > loadedEnd)
                msg.clear(); // the templates ran into the end of the bytes
            result = FHeader->ManufacturID() != 0 && msg.isEmpty();
        } catch (...) {
            // A TEDS comes from a sensor's memory: a malformed one is a failed read, nothing more.
            result = false;
        }
    }
    // Needed here as well, because the update inside UpdateFromBitArray does not run when the data
    // is empty or an exception leaves it early.
    UpdateInfo();
    return result;
}

QString TTeds::UpdateFromBitArray()
{
    TDataBitArray& bits = *FDataBitArray;
    TTemplateArray& chain = *FTemplateArray;
    TTedsHeader& header = *FHeader;
    // The chain is emptied before position 0 is asked for the header type, so no template of an
    // earlier read takes part in the detection.
    chain.Clear();

    const bool isIEEE = chain.GetItem(0)->DetectHeaderTypeIsNew();
    header.Clear(false);
    const std::uint8_t type = isIEEE ? KTedsHeaderIEEE : KTedsHeaderClassic;
    const auto id = static_cast<std::int32_t>(TedsReadHeaderField(bits, type, thfManufacturID));
    header.SetManufacturID(id);
    // An ID of 1 has its other header fields read only in an IEEE header. With any ID outside
    // these ranges they stay as Clear left them, while the ID itself is already stored for the
    // caller to see.
    const bool readFurther = (id >= 17 && id <= 16382) || (isIEEE && id == 1);
    if (readFurther) {
        header.SetHeaderType(type);
        header.SetModelNumber(static_cast<std::int32_t>(TedsReadHeaderField(bits, type, thfModelNumber)));
        header.SetVersionLetter(
            Chr5ToChar(static_cast<std::int32_t>(TedsReadHeaderField(bits, type, thfVersionLetter))));
        header.SetVersionNumber(static_cast<std::int32_t>(TedsReadHeaderField(bits, type, thfVersionNumber)));
        header.SetSerialNr(static_cast<std::int32_t>(TedsReadHeaderField(bits, type, thfSerialNr)));
    }

    // The header fills positions 1 to 64, so the template data starts at 65.
    bits.SetDataPos(65);
    chain.Clear();
    QString msg;
    if (TedsManufacturerAccepted(id)) {
        msg = chain.UpdateFromBitArray();
        // From here the message is no failure: the templates ended properly and the cursor stands
        // on the first bit of the user text.
        if (msg == KTedsUserDataToFollow) {
            msg.clear();
            AnsiString text;
            // A text needs at least one whole character of 7 bits; with less left it stays empty.
            if (bits.DataPos() + 7 <= bits.Count()) {
                bool terminated = false;
                do {
                    // Each character is 7 bits, least significant first. A code of 0 or 127 ends
                    // the text and is not part of it.
                    const std::int32_t code = static_cast<std::int32_t>(TedsReadField(bits, bits.DataPos(), 7));
                    if (code == 0 || code == 0x7F) {
                        // The cursor rests on the first bit of the last character read.
                        bits.SetDataPos(bits.DataPos() - 7);
                        terminated = true;
                        break;
                    }
                    text += static_cast<char>(code);
                    bits.SetDataPos(bits.DataPos() + 7);
                } while (bits.DataPos() + 7 <= bits.DataSize() && bits.DataPos() + 6 <= bits.Count());
                // The bits ran out before an end character came. The cursor then moves to the end
                // of the data, and the characters read so far are kept.
                if (!terminated && bits.DataSize() < bits.DataPos() + 7)
                    bits.SetDataPos(bits.DataSize());
            }
            chain.SetUserdata(text);
        }
    } else {
        msg = QStringLiteral("Unknown ManufacturerID: %1").arg(id);
    }
    UpdateInfo();
    return msg;
}

void TTeds::WriteTData(const TTedsHeader* ANewHeader)
{
    TDataBitArray& bits = *FDataBitArray;
    bits.Clear(false);
    // A header passed in replaces the own one for this write only; the templates and the user text
    // still come from this object.
    const TTedsHeader& header = ANewHeader ? *ANewHeader : *FHeader;
    const bool classic = header.HeaderType() == KTedsHeaderClassic;
    TTedsBitWriter writer(bits);

    // The writer can only append, so these five calls must keep the order of the fields in the
    // stream, the same that the layouts describe for reading.
    TedsWriteHeaderField(writer, header, thfManufacturID, header.ManufacturID());
    TedsWriteHeaderField(writer, header, thfModelNumber, header.ModelNumber());
    TedsWriteHeaderField(writer, header, thfVersionLetter, CharToChr5(header.VersionLetter()));
    TedsWriteHeaderField(writer, header, thfVersionNumber, header.VersionNumber());
    TedsWriteHeaderField(writer, header, thfSerialNr, header.SerialNr());

    const TTemplateArray& chain = *FTemplateArray;
    for (std::int32_t k = 0; k < chain.Count(); ++k) {
        const TTemplate& item = *chain.GetItem(k);
        // The first unused template ends the list, so a used one behind it would not be written.
        if (!item.Used())
            break;
        for (std::int32_t i = 0; i < item.RecordPos() && i < item.Count(); ++i) {
            const TRecordEntry& entry = *item.GetItem(i);
            const AnsiString recordBits = entry.CalcBitsFromValue();
            // BitSize sets the length, not the text of bits: a shorter coding is filled with zeros
            // and a longer one cut, so the next record starts where a reader expects it.
            const std::int32_t size = entry.BitSize();
            for (std::int32_t b = 0; b < size; ++b)
                writer.Bit(b < recordBits.size() && recordBits[b] == '1' ? 1 : 0);
        }
        // Behind a classic header only the first template is written.
        if (classic)
            break;
    }

    if (!classic) {
        // The end marker of three 1 bits. With the 7 zero bits of an empty user text it makes up
        // the 10 bits that KVProps_EncodeData takes off again.
        writer.Field(7, 3);
    } else {
        const TTemplate& first = *chain.GetItem(0);
        const std::int32_t selector = first.SelectorID();
        const std::int32_t templateID = first.TemplateID();
        if (selector == 0 && templateID < 24) {
            writer.Field(0, 2);
            writer.Pad();
        } else if (selector == 0 && templateID == 24) {
            writer.Field(3, 2);
            // This bit tells whether a user text follows the padding.
            writer.Bit(chain.Userdata().isEmpty() ? 0 : 1);
            writer.Pad();
        } else if (selector == 1 && first.ManufacturerID() == 23 && templateID == 1) {
            writer.Pad();
        }
    }

    for (const char c : chain.Userdata())
        writer.Field(static_cast<std::uint8_t>(c) & 0x7F, 7);
    // A character of 7 zero bits closes the text and is written even when there is none.
    // UpdateFromBitArray stops at it.
    writer.Field(0, 7);
}

QString TTeds::UpdateFromBackup() { return FTemplateArray->UpdateFromBackup(); }

QString TTeds::GetUserData() const
{
    if (UserDataBitSize() == 0)
        return QString();
    return core::AnsiToUnicode(FTemplateArray->Userdata());
}

// The closing character is not counted: a text of 3 characters gives 21.
std::int32_t TTeds::UserDataBitSize() const { return 7 * static_cast<std::int32_t>(FTemplateArray->Userdata().size()); }

void TTeds::CopyTeds(TTeds& ASource, TTeds& ADest)
{
    const TDataBitArray& from = *ASource.FDataBitArray;
    TDataBitArray& to = *ADest.FDataBitArray;
    to.SetDataSize(from.DataSize());
    // Only the bits are copied and the target decodes them itself, so the two objects share no
    // templates. A change in the source that has not reached its bit array is not carried over.
    for (std::int32_t i = 1; i <= from.Count(); ++i)
        to.SetItem(i, from.GetItem(i));
    // Unlike in DecodeData, an exception from malformed bits goes through to the caller, and the
    // chip properties are then not copied.
    ADest.UpdateFromBitArray();
    CopyTedsDevProps(ASource.PrevTedsDevProps, ADest.PrevTedsDevProps);
    CopyTedsDevProps(ASource.TedsDevProps, ADest.TedsDevProps);
    // The update inside UpdateFromBitArray ran before the chip properties were copied, so it has
    // to be repeated.
    ADest.UpdateInfo();
}

void TTeds::CopyTedsDevProps(const TTedsProps& ASource, TTedsProps& ADest) { ADest = ASource; }

void TTeds::KVProps_Create()
{
    FTemplateArray->Clear();
    FHeader->InitKVProps();
    FTemplateArray->AddEmptyTemplate(6, 106, 0);
}

AnsiString TTeds::KVProps_EncodeData()
{
    if (!FTemplateArray->Found())
        return AnsiString();
    WriteTData();
    // The calculation takes the cursor as the last bit written. With the cursor at 114 the records
    // end at 104, which leaves 104 - 75 + 1 = 30 bits. Any user text would shift this end.
    const std::int32_t last = FDataBitArray->DataPos() - KTedsKVPropsTailBits;
    const std::int32_t count = last - KTedsKVPropsFirstBit + 1;
    if (count <= 0)
        return AnsiString();
    return BinDataToStr(KTedsKVPropsFirstBit, count, false);
}

bool TTeds::KVProps_DecodeData(const AnsiString& AInputData)
{
    if (AInputData.isEmpty())
        return false;
    bool result = false;
    try {
        TDataBitArray& bits = *FDataBitArray;
        bits.Clear(false);
        KVProps_Create();
        // Writing the fresh template supplies the header, selector and template ID in positions 1
        // to 74, which the bare bytes lack. The chain is then emptied, so that it can be rebuilt
        // from the completed bits.
        WriteTData();
        FTemplateArray->Clear();
        std::int32_t pos = KTedsKVPropsFirstBit;
        for (const char c : AInputData) {
            // The bytes overwrite what was written from position 75 on. Two bytes fill 75 to 90,
            // the marker then takes 91 to 93 and the closing zeros 94 to 100.
            const auto byte = static_cast<std::uint8_t>(c);
            for (int i = 0; i < 8; ++i)
                bits.SetItem(pos++, (byte >> i) & 1);
        }
        for (int i = 0; i < 3; ++i)
            bits.SetItem(pos++, 1);
        for (int i = 0; i < 7; ++i)
            bits.SetItem(pos++, 0);
        bits.SetDataPos(65);
        // Only this answer shows that the parser got through the records to the end marker; any
        // other is a failure. The former content is gone by then in both cases.
        result = FTemplateArray->UpdateFromBitArray() == KTedsUserDataToFollow;
    } catch (...) {
        // The bytes come from a device's memory; a malformed record list is a failed read.
        result = false;
    }
    UpdateInfo();
    return result;
}

} // namespace velmora::teds
