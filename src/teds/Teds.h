// The TEDS of one sensor, adapter or clamp as a whole: the basic header, the bits of the image, the
// template chain with its user text, the memory chip records with their pages and checksum bytes,
// the typed views over the chain, the locked summary other threads read, and the adapter TEDS
// built from a product name. A TTeds
// is used by one thread at a time; only its summary (TTedsInfo) is guarded by a lock.
//
// The bit stream: memory byte 0 first, each byte least significant bit first; bits 1-64 the basic
// header (classic or IEEE layout), then the templates, an end marker, padding to a byte where the
// classic header asks for it, and the user text in 7-bit characters ended by seven 0 bits.
#pragma once

#include "core/runtime/SysUtils.h"
#include "teds/DataBitArray.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::teds {

class TAmplProps;
class TChProps;
class TSensorProps;
class TTemplate;
class TTemplateArray;
struct TJWQType;
using core::AnsiString;

// The summary of a TEDS for other threads. UpdateInfo of the owning TTeds writes the four values
// under the lock; a reader brackets its reads with Acquire and Release.
class TTedsInfo {
public:
    TTedsInfo() = default;
    TTedsInfo(const TTedsInfo&) = delete;
    TTedsInfo& operator=(const TTedsInfo&) = delete;

    void Acquire() { FSync.lock(); }
    void Release() { FSync.unlock(); }

    // A chip with data was read, but no template could be decoded.
    bool TemplatesMissing() const { return FTemplatesMissing; }
    // Template 0 is in use and no locked template is present.
    bool HasValidData() const { return FHasValidData; }
    // The pages read from the chip are blank.
    bool IsEmptyTeds() const { return FIsEmptyTeds; }
    const QString& UserData() const { return FUserData; }

private:
    friend class TTeds;

    std::mutex FSync;
    bool FTemplatesMissing = false;
    bool FHasValidData = false;
    bool FIsEmptyTeds = false;
    QString FUserData;
};

class TTeds {
public:
    // Header cleared (IEEE layout, manufacturer -1), bits 0, an empty chain; the previous and
    // current chip records are the chip table's "none" row, the other two zeroed.
    TTeds();
    ~TTeds();
    TTeds(const TTeds&) = delete;
    TTeds& operator=(const TTeds&) = delete;

    // ---------------------------------------------------------------------------------------------
    // Parts of the model

    TTedsHeader& Header() { return *FHeader; }
    const TTedsHeader& Header() const { return *FHeader; }
    TDataBitArray& DataBitArray() { return *FDataBitArray; }
    const TDataBitArray& DataBitArray() const { return *FDataBitArray; }
    TTemplateArray& TemplateArray() { return *FTemplateArray; }
    const TTemplateArray& TemplateArray() const { return *FTemplateArray; }
    // Typed views over the chain: amplifier settings, sensor identity, channel settings.
    TAmplProps& AmplProps() { return *FAmplProps; }
    TSensorProps& SensorProps() { return *FSensorProps; }
    const TSensorProps& SensorProps() const { return *FSensorProps; }
    TChProps& ChProps() { return *FChProps; }
    TTedsInfo& Info() { return *FInfo; }
    // Template 0 of the chain.
    TTemplate* KVProps() const;
    // The template ID of template 0 (-1 when it is not in use).
    std::int32_t TemplateID() const;

    // One bit of the image (ERangeError outside the bit array); setting moves the cursor there.
    std::uint8_t GetDataBitArray(std::int32_t ABitPos) const { return FDataBitArray->GetItem(ABitPos); }
    void SetDataBitArray(std::int32_t ABitPos, std::uint8_t AValue) { FDataBitArray->SetItem(ABitPos, AValue); }
    std::uint8_t DataBitArrayEx(std::int32_t ABitPos) const { return GetDataBitArray(ABitPos); }
    void SetDataBitArrayEx(std::int32_t ABitPos, std::uint8_t AValue) { SetDataBitArray(ABitPos, AValue); }
    // After a read the next bit not consumed; after WriteTData the last bit written.
    std::int32_t DataBitPos() const { return FDataBitArray->DataPos(); }

    // ---------------------------------------------------------------------------------------------
    // Life cycle and the bit stream

    // The current chip record (and with AClearPrevTedsDev the previous one) back to "none", then
    // ClearAllArrays.
    void Clear(bool AClearPrevTedsDev);
    // Header cleared without its serial number, bits 0, chain cleared.
    void ClearAllArrays();
    // Loads the memory bytes as bits and decodes header, templates and user text. False for a
    // blank memory (every byte 0x00 or 0xFF; the model is cleared), an unknown manufacturer, an
    // unknown template inside the data, manufacturer 0, or any failure of the decoder (a TEDS is
    // outside input: nothing escapes). Templates that run into the end of the bytes are accepted.
    bool DecodeData(const AnsiString& AInputData);
    // Decodes the bits already loaded; the message that stopped it, empty when all went well.
    // Exceptions of the decoder pass to the caller.
    QString UpdateFromBitArray();
    // Writes the header (ANewHeader, else the own), the templates, end marker, padding and user
    // text into the bit array; the cursor ends on the last bit written. ERangeError for a negative
    // header field.
    void WriteTData(const TTedsHeader* ANewHeader = nullptr);
    // The templates rebuilt from their saved values; the chain's message.
    QString UpdateFromBackup();
    // The user text, empty when there is none.
    QString GetUserData() const;
    // 7 bits per character of the user text.
    std::int32_t UserDataBitSize() const;

    // Deep copy: the bits (decoded again in ADest), the previous and current chip records.
    static void CopyTeds(TTeds& ASource, TTeds& ADest);
    // Every field, the page, checksum and one-time-programmable data included.
    static void CopyTedsDevProps(const TTedsProps& ASource, TTedsProps& ADest);

    // The maker's amplifier template (manufacturer 106, template 6) as the only template under a
    // header of manufacturer 106.
    void KVProps_Create();
    // The amplifier template's record bits (behind its selector and template ID) as bytes, least
    // significant bit first; empty when template 0 is not in use.
    AnsiString KVProps_EncodeData();
    // The reverse: true when the bytes held exactly one amplifier template. Never raises.
    bool KVProps_DecodeData(const AnsiString& AInputData);

    // ---------------------------------------------------------------------------------------------
    // Pages and checksum bytes of the memory chip

    // TemplateDevProps := the current chip record with the pages and checksums of the image.
    void UpdateTemplateDevProps();
    // Image bits from AStartBit (below 1 counts as 1) packed into whole bytes, the first bit the
    // least significant; AReadLen bits, or up to the cursor when AReadLen is 0 or less. Bits beyond
    // the bit array read as 0. AHex: two upper-case hexadecimal digits a byte.
    AnsiString BinDataToStr(std::int32_t AStartBit, std::int32_t AReadLen, bool AHex = false) const;
    // The byte that makes the sum of the data and itself a multiple of 256; in hexadecimal mode
    // (pairs of digits in, text out) at least two digits, "100" for a sum of 0.
    static AnsiString CalcCheckSum(const AnsiString& ATedsDataStr, bool AHexStr);
    // 0xFF ("FF") for data that is all 0xFF, else CalcCheckSum.
    static AnsiString CalcCheckSumAllowAll_FF(const AnsiString& ATedsDataStr, bool AHexStr);
    // The two checksums of the older adapter line: nibbles exchanged, sum plus 1, nibbles
    // exchanged back; and the plain sum plus 1.
    static AnsiString CalcJWQCheckSum(const AnsiString& ATedsDataStr, bool AHexStr);
    static AnsiString CalcJWQCheckSum2(const AnsiString& ATedsDataStr, bool AHexStr);
    // Whether a page's checksum byte fits its data: type 2 always; the checksum; an erased page
    // (all 0xFF with 0xFF); with type 1 also the two checksums of the older adapter line.
    static bool CheckSumOk(const AnsiString& ATedsDataStr, const AnsiString& AChkSumStr, std::int32_t ACheckType);
    // Not empty and every byte (or pair of hexadecimal digits) 0xFF.
    static bool IsAll_FF(const AnsiString& ATedsDataStr, bool AHexStr);
    // The chip table knows the family.
    static bool CheckFamCodeAllowed(std::int32_t AFamCode);
    // At least one byte was read from the pages of the current chip and every one is 0x00 or 0xFF.
    bool IsEmptyTeds() const;
    // Image bits the current chip holds; two pages fewer for an adapter memory with sensor data.
    std::int32_t TotalBitsAvail() const;
    // The row of the current chip's family in the chip table (0: "none" or unknown).
    std::int32_t TedsDevListIdx() const;

    // ---------------------------------------------------------------------------------------------
    // Summary, write permission and information texts

    // Recomputes the summary under its lock.
    void UpdateInfo();
    // A used template is the maker's older-adapter, calibration capacitor or adapter template.
    bool HasLockedData() const;
    // The program may write the chip: one it can program, not locked data, and the maker's TEDS,
    // an empty one or an adapter memory with sensor data.
    bool AppAllowedToWrite() const;
    // The header and chip description, one line each.
    void TedsHeaderInfo(QStringList& AStrList) const;
    // The description of one template, or the user text alone for a template not in use.
    void TedsTemplateInfo(std::int32_t ATemplateIdx, QStringList& AStrList) const;
    // The estimated length of the image in bits.
    std::int32_t TotalBitSize() const;
    // The number of bits in front of a record, in decimal.
    QString HintBitPosAt(std::int32_t ATemplateIdx, std::int32_t ARecordIdx) const;

    // ---------------------------------------------------------------------------------------------
    // Adapter TEDS

    // Builds the TEDS of the adapter with that product name from the adapter type table (the
    // process-wide one, or ATable); false, the TEDS unchanged, when no row carries the name.
    bool KVI_JWQCreate(const AnsiString& AKVI_JWQName);
    bool KVI_JWQCreate(const AnsiString& AKVI_JWQName, const std::vector<TJWQType>& ATable);
    // The table row that describes the TEDS held; the not-found row when none does.
    TJWQType KVI_JWQGetProps() const;
    TJWQType KVI_JWQGetProps(const std::vector<TJWQType>& ATable) const;

    // ---------------------------------------------------------------------------------------------
    // Memory chip records

    // The chip of the previous read.
    TTedsProps PrevTedsDevProps;
    // The current chip, with the pages read from it.
    TTedsProps TedsDevProps;
    // Family code and serial number seen by the last basic read of the chip.
    TTedsProps BasicReadDevProps;
    // The current chip with the pages and checksums computed from the model for writing.
    TTedsProps TemplateDevProps;

private:
    // Order matters: destruction frees the summary, the views, the chain, the bit array, then the
    // header (the views and the chain refer to what is freed after them).
    std::unique_ptr<TTedsHeader> FHeader;
    std::unique_ptr<TDataBitArray> FDataBitArray;
    std::unique_ptr<TTemplateArray> FTemplateArray;
    std::unique_ptr<TAmplProps> FAmplProps;
    std::unique_ptr<TSensorProps> FSensorProps;
    std::unique_ptr<TChProps> FChProps;
    std::unique_ptr<TTedsInfo> FInfo;
};

} // namespace velmora::teds
