/*
 * Keeps one TEDS model per amplifier channel and carries data between these models and the chips.
 * TedsScan reads a chip page by page into a model and TedsWrite puts a model's bits back; both
 * return 0 or a negative code. SetCount must size the list and SetTedsModule supply the module
 * before scans and writes, which use it directly. A slot counts as found once a positive family
 * code has been read from its chip, and edits and writes by index refuse a slot before that. Edits
 * such as ChangeAdapterType stay in the model until WriteTeds follows. FLock is taken before the
 * module's TedsSync lock, and other code has to keep that order.
 */
#include "amplifiers/TedsHelper.h"

#include "amplifiers/ChargeAdapterTemplate.h"
#include "amplifiers/KVTEDSModule.h"
#include "core/runtime/Clock.h"
#include "core/runtime/RangeCheck.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "teds/AmplProps.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/Teds.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <exception>

namespace velmora::amplifiers {

namespace {

// The model code in the product names of the charge calibration adapters.
constexpr const char* KTedsHelperChargeCalModelCode = "QRN-PEL-ADAPTER";
constexpr std::int32_t KTedsHelperMaxPage = 79;

// The end of a scan or write, however it ends: the chip record gets the amplifier's measurement
// and input type, the channel is released.
class TTedsHelperScanEnd {
public:
    TTedsHelperScanEnd(TKVTEDSModule& AModule, std::int32_t AChIdx, teds::TTeds& ATeds)
        : FModule(AModule), FChIdx(AChIdx), FTeds(ATeds)
    {
    }
    ~TTedsHelperScanEnd()
    {
        // A destructor must not let an exception out, and an error while the record is filled must
        // not keep the channel from being released, so the release stands after the catch.
        try {
            teds::TAmplProps& ampl = FTeds.AmplProps();
            FTeds.TedsDevProps.LastAmplMeasurement = ampl.Measurement();
            FTeds.TedsDevProps.LastAmplInuptType = ampl.InputType();
            FTeds.TedsDevProps.ClampErrorStatus = ampl.ClampErrorStatus();
            FTeds.UpdateInfo();
        } catch (const std::exception&) {
        }
        FModule.TedsFinalize_Adv(static_cast<std::uint8_t>(FChIdx));
    }
    TTedsHelperScanEnd(const TTedsHelperScanEnd&) = delete;
    TTedsHelperScanEnd& operator=(const TTedsHelperScanEnd&) = delete;

private:
    TKVTEDSModule& FModule;
    std::int32_t FChIdx;
    teds::TTeds& FTeds;
};

// Releases the channel on every way out of TedsWrite and then copies the chip record into
// PrevTedsDevProps, so the previous record describes the chip as the write left it, even after a
// failure partway.
class TTedsHelperWriteEnd {
public:
    TTedsHelperWriteEnd(TKVTEDSModule& AModule, std::int32_t AChIdx, teds::TTeds& ATeds)
        : FModule(AModule), FChIdx(AChIdx), FTeds(ATeds)
    {
    }
    ~TTedsHelperWriteEnd()
    {
        FModule.TedsFinalize_Adv(static_cast<std::uint8_t>(FChIdx));
        teds::TTeds::CopyTedsDevProps(FTeds.TedsDevProps, FTeds.PrevTedsDevProps);
    }
    TTedsHelperWriteEnd(const TTedsHelperWriteEnd&) = delete;
    TTedsHelperWriteEnd& operator=(const TTedsHelperWriteEnd&) = delete;

private:
    TKVTEDSModule& FModule;
    std::int32_t FChIdx;
    teds::TTeds& FTeds;
};

bool TedsHelperHasTemplate(const teds::TTeds& ATeds) { return ATeds.TemplateArray().Found(); }

} // namespace

TTedsHelper::TTedsHelper() = default;
TTedsHelper::~TTedsHelper() = default;

TKVTEDSModule* TTedsHelper::TedsModule() const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return FTedsModule;
}

void TTedsHelper::SetTedsModule(TKVTEDSModule* AValue)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    FTedsModule = AValue;
}

void TTedsHelper::SetDeviceTedsModule(devices::TKVTEDSModule* AValue)
{
    // A module of another class is stored as null, just as if none had been set.
    SetTedsModule(dynamic_cast<TKVTEDSModule*>(AValue));
}

std::int32_t TTedsHelper::Count() const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return static_cast<std::int32_t>(FTeds.size());
}

void TTedsHelper::SetCount(std::int32_t AValue)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // A negative count is taken as 0. Growing adds blank models and leaves the present ones alone;
    // shrinking destroys models from the end, and with them the objects that pointers from Teds
    // refer to.
    const std::size_t wanted = static_cast<std::size_t>(std::max<std::int32_t>(AValue, 0));
    while (FTeds.size() < wanted)
        FTeds.push_back(std::make_unique<teds::TTeds>());
    while (FTeds.size() > wanted)
        FTeds.pop_back();
}

// For callers that already hold FLock. Unlike Teds, it hands out a model whether or not a chip was
// found, and raises a range error for an index outside the list.
teds::TTeds& TTedsHelper::Model(std::int32_t AIndex) const
{
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FTeds.size())
        core::RangeError();
    return *FTeds[static_cast<std::size_t>(AIndex)];
}

// The family code is stored as soon as the chip has answered, before its pages are read. A slot
// can therefore be found although its content failed to decode. An index outside the list is
// simply not found.
bool TTedsHelper::FoundLocked(std::int32_t AIndex) const
{
    return AIndex >= 0 && static_cast<std::size_t>(AIndex) < FTeds.size() &&
           FTeds[static_cast<std::size_t>(AIndex)]->BasicReadDevProps.FamilyCode > 0;
}

bool TTedsHelper::Found(std::int32_t AIndex) const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return FoundLocked(AIndex);
}

// The helper keeps ownership. The pointer ends with the next SetTeds for this slot or a SetCount
// that drops it, and the lock no longer protects the model once this has returned.
teds::TTeds* TTedsHelper::Teds(std::int32_t AIndex) const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return FoundLocked(AIndex) ? FTeds[static_cast<std::size_t>(AIndex)].get() : nullptr;
}

void TTedsHelper::SetTeds(std::int32_t AIndex, std::unique_ptr<teds::TTeds> AValue)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // A slot without a found chip keeps its model, and the one passed in is destroyed on return.
    // After a swap, whether the slot counts as found depends on the new model's own
    // BasicReadDevProps.
    if (AValue && FoundLocked(AIndex))
        FTeds[static_cast<std::size_t>(AIndex)] = std::move(AValue);
}

QString TTedsHelper::SerialNumber(std::int32_t AIndex) const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Fetched before the test for a found chip, so that a wrong index raises an error here instead
    // of falling through to the header's number.
    teds::TTeds& model = Model(AIndex);
    if (FoundLocked(AIndex) && TedsHelperHasTemplate(model)) {
        // The number in the first template wins; the header's number serves when no template is in
        // use or its text is empty.
        const QString text = model.TemplateArray().Items(0)->SerialNr();
        if (!text.isEmpty())
            return text;
    }
    return QString::number(model.Header().SerialNr());
}

void TTedsHelper::ClearTeds()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (auto& model : FTeds)
        model->Clear(false);
}

void TTedsHelper::ScanTeds()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Full scans, so a chip that is still the same one is read again. The codes are dropped: a
    // failing channel doesn't stop those after it, and Found tells afterwards which ones answered.
    for (std::size_t i = 0; i < FTeds.size(); ++i)
        TedsScan(*FTedsModule, static_cast<std::int32_t>(i), *FTeds[i], true, false, 0);
}

bool TTedsHelper::WriteTeds(std::int32_t AIndex)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FoundLocked(AIndex))
        return false;
    teds::TTeds& model = *FTeds[static_cast<std::size_t>(AIndex)];
    // Has to precede TedsWrite, which does not look at the templates but takes the finished bits
    // from the model with BinDataToStr.
    model.WriteTData(nullptr);
    return TedsWrite(*FTedsModule, AIndex, model, false, false, 0) == 0;
}

void TTedsHelper::WriteTeds()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // A channel that isn't found or fails is passed over without notice; a caller who needs the
    // outcome writes the channels one at a time.
    for (std::size_t i = 0; i < FTeds.size(); ++i)
        WriteTeds(static_cast<std::int32_t>(i));
}

core::AnsiString TTedsHelper::ReadSubTEDS(std::int32_t AIndex)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    core::AnsiString bytes;
    // A local model takes the scan, so the slot's stored model and its found state stay as they
    // are.
    teds::TTeds model;
    core::SleepMs(10);
    if (FTedsModule->KVITedsInit_Adv(AIndex) == 0) {
        core::SleepMs(10);
        // The flags ask for the plain bytes: all pages are read, checksums aren't judged, and what
        // was read is kept when decoding fails.
        TedsScan(*FTedsModule, AIndex, model, true, false, tsfRawRead | tsfKeepOnError | tsfNoChecksum);
    }
    core::SleepMs(10);
    // Runs even if the initialisation failed, and comes in addition to the release that TedsScan
    // does itself.
    FTedsModule->KVITedsFinalize_Adv(AIndex);
    core::SleepMs(10);
    if (model.TedsDevProps.FamilyCode > 0) {
        // Limited to the size of the page arrays, since the chip record may name more pages than
        // they hold.
        const std::int32_t pages = std::min<std::int32_t>(model.TedsDevProps.Pages, teds::MaxMEM_Pages);
        for (std::int32_t i = 0; i < pages; ++i)
            bytes += model.TedsDevProps.PageChkSum[static_cast<std::size_t>(i)] +
                     model.TedsDevProps.PageData[static_cast<std::size_t>(i)];
    }
    core::AnsiString result;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        result += QByteArray(1, bytes[i]).toHex().toUpper();
        // A line break follows every 32 bytes but not the last byte: 64 bytes give two lines of 64
        // digits with one break between them.
        if ((i + 1) % 32 == 0 && i + 1 < bytes.size())
            result += "\r\n";
    }
    return result;
}

// Gives the place of the first template 9 anywhere in the chain, or -1. The caller must hold the
// lock for as long as it uses the index, as a new scan may change the chain.
std::int32_t TTedsHelper::FindChargeAdapterTemplate(std::int32_t AIndex) const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FoundLocked(AIndex))
        return -1;
    const teds::TTemplateArray& chain = FTeds[static_cast<std::size_t>(AIndex)]->TemplateArray();
    if (!chain.Found())
        return -1;
    for (std::int32_t i = 0; i < chain.Count(); ++i) {
        const teds::TTemplate* item = chain.Items(i);
        if (item && item->TemplateID() == 9)
            return i;
    }
    return -1;
}

bool TTedsHelper::GetIsChargeCalibrationAdapter(std::int32_t AChannelIndex, std::uint8_t& AChargeAdapterType) const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FoundLocked(AChannelIndex))
        return false;
    const teds::TTeds& model = *FTeds[static_cast<std::size_t>(AChannelIndex)];
    // Only the first template is looked at here. A chain with template 9 further back is found by
    // FindChargeAdapterTemplate but isn't a calibration adapter by this test.
    if (!model.TemplateArray().Found() || model.TemplateArray().Items(0)->TemplateID() != 9)
        return false;
    const std::int32_t modelNumber = model.Header().ModelNumber();
    // Written on success alone; on false the caller's value is unchanged. An unknown model number
    // is still an adapter, with type catNone.
    AChargeAdapterType = modelNumber == 1   ? instruments::catRevision1
                         : modelNumber == 2 ? instruments::catRevision2
                                            : instruments::catNone;
    return true;
}

bool TTedsHelper::ReadChargeAdapterProps(std::int32_t AIndex, instruments::TChargeAdapterProps& AProps) const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const std::int32_t t = FindChargeAdapterTemplate(AIndex);
    // Set on failure too, so properties from an earlier read are marked as unusable, and
    // WriteChargeAdapterProps then refuses them.
    AProps.SetInitialized(t >= 0);
    if (t < 0)
        return false;
    TTedsTemplateView view(*FTeds[static_cast<std::size_t>(AIndex)]->TemplateArray().Items(t));
    AProps.ReadProps(view);
    return true;
}

bool TTedsHelper::WriteChargeAdapterProps(std::int32_t AIndex, const instruments::TChargeAdapterProps& AProps)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const std::int32_t t = FindChargeAdapterTemplate(AIndex);
    if (t < 0 || !AProps.Initialized())
        return false;
    TTedsTemplateView view(*FTeds[static_cast<std::size_t>(AIndex)]->TemplateArray().Items(t));
    // The values go into the model's template first and then to the chip. If the chip write fails,
    // the method returns false but the model keeps the new values.
    AProps.WriteProps(view);
    return WriteTeds(AIndex);
}

bool TTedsHelper::AdapterTypeRow(std::int32_t AAdapterType, std::int32_t& ARow)
{
    // Type -1 has row 0 of the table, so each type lies one row further on: 0 is row 1 and 115 is
    // row 116. ChangeAdapterType also compares the row with the table's real length.
    if (AAdapterType < -1 || AAdapterType > 115)
        return false;
    ARow = AAdapterType + 1;
    return true;
}

bool TTedsHelper::ChangeAdapterType(std::int32_t AIndex, std::int32_t AAdapterType, const QString& AAdapterName,
                                    std::int32_t AModelNumber, char AVersionLetter, std::int32_t AVersionNumber)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (!FoundLocked(AIndex))
        return false;
    std::int32_t row = 0;
    const std::vector<teds::TJWQType>& table = teds::JWQTypes();
    if (!AdapterTypeRow(AAdapterType, row) || static_cast<std::size_t>(row) >= table.size())
        return false;
    const teds::TJWQType& type = table[static_cast<std::size_t>(row)];
    teds::TTeds& model = *FTeds[static_cast<std::size_t>(AIndex)];
    // Saved before the chain is created anew and put back afterwards, so that the adapter keeps
    // its serial number when its type changes.
    const QString serial = TedsHelperHasTemplate(model) ? model.TemplateArray().Items(0)->SerialNr() : QString();
    if (!model.KVI_JWQCreate(type.ModelName, table))
        return false;
    if (TedsHelperHasTemplate(model))
        model.TemplateArray().Items(0)->SetSerialNr(serial);
    teds::TAmplProps& ampl = model.AmplProps();
    if (!AAdapterName.contains(QLatin1String(KTedsHelperChargeCalModelCode))) {
        // A type with an external shunt is described by its resistance, the others by the two ends
        // of their default scale. Setting one leaves the other as KVI_JWQCreate made it.
        if (type.JWQTypeNew >= 1 && type.ExtShuntRes > 0) {
            ampl.SetCurrentShuntCustRes(type.ExtShuntRes);
        } else {
            ampl.SetJWQ_ElecValMin(type.DefScaleX1);
            ampl.SetJWQ_ElecValMax(type.DefScaleX2);
        }
    } else if (TedsHelperHasTemplate(model)) {
        double capacitance = 0;
        // The three texts don't contain one another, "1nF" not being part of "10nF", so the order
        // of the tests doesn't matter. A name with none of them stores a capacitance of 0.
        if (AAdapterName.contains(QLatin1String("1nF")))
            capacitance = 1;
        else if (AAdapterName.contains(QLatin1String("10nF")))
            capacitance = 10;
        else if (AAdapterName.contains(QLatin1String("100nF")))
            capacitance = 100;
        model.TemplateArray().Items(0)->SetChargeAdapterCapacitance(capacitance);
    }
    model.Header().SetModelNumber(AModelNumber);
    model.Header().SetVersionLetter(AVersionLetter);
    model.Header().SetVersionNumber(AVersionNumber);
    // Date and initials are emptied, so the calibration of the former type isn't carried over to
    // the new one.
    ampl.SetCalDate(0);
    ampl.SetCalPeriod(730);
    ampl.SetCalInitials(core::AnsiString());
    return true;
}

void TTedsHelper::ChangeAdapterType(std::int32_t AAdapterType, const QString& AAdapterName, std::int32_t AModelNumber,
                                    char AVersionLetter, std::int32_t AVersionNumber)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (std::size_t i = 0; i < FTeds.size(); ++i)
        ChangeAdapterType(static_cast<std::int32_t>(i), AAdapterType, AAdapterName, AModelNumber, AVersionLetter,
                          AVersionNumber);
}

// Reads the chip's identity, then its register if it has one, then the pages, until the decoded
// data ends. Codes: -1 no answer, -2 unknown family, -3 register not read, -4 page not read, -5
// wrong checksum, -6 nothing decoded, -7 data running past the bytes read. A raw read takes all
// pages and decodes once at the end.
std::int32_t TTedsHelper::TedsScan(TKVTEDSModule& AModule, std::int32_t AChIdx, teds::TTeds& ATeds, bool AFull,
                                   bool AIsKVIWithSensor, std::uint8_t ADebugState)
{
    const bool rawRead = (ADebugState & tsfRawRead) != 0;
    const bool keepOnError = (ADebugState & tsfKeepOnError) != 0;
    std::int32_t result = 0;
    // A check: on failure the decoded arrays go (and for the chip's own failures its record)
    // unless errors are kept; the result becomes the code.
    auto check = [&](bool ACondition, std::int32_t ACode) {
        if (ACondition) {
            // A passed check also wipes an earlier code, such as a checksum error that a raw read
            // went past. The last check made decides the result.
            result = 0;
            return true;
        }
        if (!keepOnError) {
            ATeds.ClearAllArrays();
            if (ACode == -3 || ACode == -4 || ACode == -5)
                ATeds.TedsDevProps = teds::GetTedsChipProps(-1);
        }
        result = ACode;
        return false;
    };

    std::lock_guard<std::recursive_mutex> chipLock(AModule.TedsSync());
    // Declared after the lock and so destroyed before it: the channel is released while other
    // threads are still kept off the chip.
    TTedsHelperScanEnd end(AModule, AChIdx, ATeds);
    try {
        teds::TTeds::CopyTedsDevProps(ATeds.TedsDevProps, ATeds.PrevTedsDevProps);
        // Reset before the chip is asked, so that a chip removed since the last scan doesn't leave
        // its old family code behind.
        ATeds.BasicReadDevProps = teds::GetTedsChipProps(-1);
        std::int16_t famCode = -1;
        QString uniqueSN;
        const std::uint8_t ch = static_cast<std::uint8_t>(AChIdx);
        if (!check(AModule.TedsReadBasics_Adv(ch, famCode, uniqueSN) == 0, -1)) {
            if (!keepOnError)
                ATeds.Clear(false);
            return result;
        }
        ATeds.TedsDevProps = teds::GetTedsChipProps(famCode);
        ATeds.BasicReadDevProps.FamilyCode = famCode;
        ATeds.BasicReadDevProps.SN = uniqueSN;
        if (!check(ATeds.TedsDevProps.FamilyCode == famCode, -2))
            return result;
        ATeds.TedsDevProps.SN = uniqueSN;
        // A chip with nothing but a serial number has no pages to read. The scan ends here with
        // code 0, a success without templates.
        if (!check(!ATeds.TedsDevProps.IsSerialNrOnly, 0))
            return result;
        // A quick scan that meets the same serial number restores the record saved at the start
        // and keeps the templates already decoded, without reading a page. If there are none, the
        // code is -6.
        if (!AFull && uniqueSN == ATeds.PrevTedsDevProps.SN) {
            teds::TTeds::CopyTedsDevProps(ATeds.PrevTedsDevProps, ATeds.TedsDevProps);
            if (!TedsHelperHasTemplate(ATeds))
                result = -6;
            return result;
        }

        ATeds.Clear(false);
        // Filled again after the clearing, because the register and page steps below take the
        // chip's layout from this record.
        ATeds.TedsDevProps = teds::GetTedsChipProps(famCode);
        ATeds.TedsDevProps.SN = uniqueSN;
        std::int32_t pageOffset = 0;
        core::AnsiString image;
        if (ATeds.TedsDevProps.OTP_Type == 1) {
            bool locked = false;
            QByteArray data;
            const std::int32_t otp = AModule.TedsReadOTP_Adv(ATeds.TedsDevProps, ch, locked, data, pageOffset);
            ATeds.TedsDevProps.OTPLocked = locked;
            if (!check(otp == 0, -3))
                return result;
            ATeds.TedsDevProps.OTPData[0] = data;
            // A locked register holds the start of the TEDS, which the first page continues. Bytes
            // from an unlocked one are recorded but kept out of the image.
            if (ATeds.TedsDevProps.OTPLocked)
                image = data;
        }

        // With sensor data the scan starts at page 2, so the special treatment of page 0 below
        // doesn't apply.
        std::int32_t d = AIsKVIWithSensor ? 2 : 0;
        ATeds.TedsDevProps.IsKVIWithSensorData = AIsKVIWithSensor;
        while (d < ATeds.TedsDevProps.Pages && d <= KTedsHelperMaxPage) {
            QByteArray data, checksum;
            // Capped so that the conversion to eight bits can't wrap round to a low page: 79 + 200
            // = 279 becomes 255, not 23. The arrays are still indexed by d, without the offset.
            const std::int32_t page = std::min<std::int32_t>(d + pageOffset, 255);
            if (!check(AModule.TedsReadData_Adv(ATeds.TedsDevProps, ch, static_cast<std::uint8_t>(page), data,
                                                checksum) == 0,
                       -4))
                return result;
            ATeds.TedsDevProps.PageData[static_cast<std::size_t>(d)] = data;
            ATeds.TedsDevProps.PageChkSum[static_cast<std::size_t>(d)] = checksum;
            const std::int32_t checkType = (ADebugState & tsfNoChecksum) != 0 ? 2 : (d == 0 ? 1 : 0);
            if (d == 0 && ATeds.TedsDevProps.OTPLocked) {
                // The checksum of page 0 may cover the register's bytes as well. That is tried
                // first; if the page matches on its own, the register isn't part of this TEDS and
                // its bytes are dropped.
                if (teds::TTeds::CheckSumOk(image + data, checksum, 0)) {
                    result = 0;
                } else if (teds::TTeds::CheckSumOk(data, checksum, 1)) {
                    result = 0;
                    image.clear();
                } else {
                    check(false, -5);
                    if (checkType != 2 && !rawRead)
                        return result;
                    image.clear();
                }
            } else if (!check(teds::TTeds::CheckSumOk(data, checksum, checkType), -5) && !rawRead) {
                return result;
            }
            if (d == 0 && ATeds.TedsDevProps.OTPLocked) {
                // A trial to see whether register and page decode together. If not, the image goes
                // on with the page alone. The arrays are emptied in either case, since the
                // decoding below fills them again.
                if (!ATeds.DecodeData(image + data))
                    image.clear();
                ATeds.ClearAllArrays();
            }
            image += data;
            if (!rawRead) {
                // The whole image is decoded again with each page, as a template may run across a
                // page boundary.
                if (!check(ATeds.DecodeData(image), -6))
                    return result;
                // Data that ends within the bytes read needs no further page. With 31 bytes a
                // page, an end at bit 300 lies past the first 248 bits, so a second page is read,
                // and the loop stops at 496.
                if (ATeds.DataBitPos() < 8 * static_cast<std::int32_t>(image.size()))
                    break;
            }
            ++d;
        }

        const teds::TTedsProps& chip = ATeds.TedsDevProps;
        // These extra pages are addressed right behind the normal ones: with 4 normal pages the
        // first is page 4. One that can't be read leaves its entry as it was and doesn't change
        // the result.
        if ((ADebugState & (tsfRawRead | tsfReadOtp)) != 0 && chip.OTP_Type == 2) {
            for (std::int32_t j = 0; j < chip.OTP_Pages && j < teds::MaxOTP_Pages; ++j) {
                QByteArray data, checksum;
                if (AModule.TedsReadData_Adv(chip, ch, static_cast<std::uint8_t>(chip.Pages + j), data, checksum) == 0)
                    ATeds.TedsDevProps.OTPData[static_cast<std::size_t>(j)] = data.left(chip.OTP_Bits / 8) + checksum;
            }
        }
        if (rawRead && !check(ATeds.DecodeData(image), -6))
            return result;
        // For 62 bytes, or 496 bits, an end position of 496 passes and 497 gives -7: the TEDS goes
        // on after the last page read.
        if (!check(ATeds.DataBitPos() <= 8 * static_cast<std::int32_t>(image.size()), -7))
            return result;
        result = TedsHelperHasTemplate(ATeds) ? 0 : -6;
    } catch (const std::exception&) {
        // A code set by a failed check says more than an exception that followed it, so it is
        // kept.
        if (result == 0)
            result = -6;
    }
    return result;
}

// Writes the model's bits as they stand. Some codes differ from those of TedsScan: -3 register not
// read, -4 register not written, -5 page not written, -6 image too long, -7 a chip with a serial
// number alone. After -5 the pages before the failing one already hold new data.
std::int32_t TTedsHelper::TedsWrite(TKVTEDSModule& AModule, std::int32_t AChIdx, teds::TTeds& ATeds, bool ALock,
                                    bool AIsKVIWithSensor, std::uint8_t ADebugState)
{
    std::lock_guard<std::recursive_mutex> chipLock(AModule.TedsSync());
    TTedsHelperWriteEnd end(AModule, AChIdx, ATeds);
    const std::uint8_t ch = static_cast<std::uint8_t>(AChIdx);
    teds::TTedsProps& chip = ATeds.TedsDevProps;

    ATeds.BasicReadDevProps = teds::GetTedsChipProps(-1);
    std::int16_t famCode = -1;
    QString uniqueSN;
    if (AModule.TedsReadBasics_Adv(ch, famCode, uniqueSN) != 0)
        return -1;
    ATeds.BasicReadDevProps.FamilyCode = famCode;
    ATeds.BasicReadDevProps.SN = uniqueSN;
    // The channel may now carry another chip than the one the model was read from. Its layout is
    // then looked up anew, so that page size and count are those of the chip being written.
    if (chip.FamilyCode != famCode || chip.SN != uniqueSN) {
        chip = teds::GetTedsChipProps(famCode);
        if (chip.FamilyCode != famCode)
            return -2;
        chip.SN = uniqueSN;
    }
    if (chip.IsSerialNrOnly)
        return -7;

    const std::int32_t pageOffset = 0;
    const std::int32_t firstPage = AIsKVIWithSensor ? 2 : 0;
    // Eight bits of each page are taken by its checksum.
    const std::int32_t pageDataBits = chip.Page_Bits - 8;
    bool registerLocked = false;
    QByteArray registerData;
    if (chip.OTP_Type == 1) {
        std::int32_t unusedOffset = 0;
        if (AModule.TedsReadOTP_Adv(chip, ch, registerLocked, registerData, unusedOffset) != 0)
            return -3;
        chip.OTPLocked = registerLocked;
    }
    // Whether the image fits is known before anything is written: a cut TEDS on the chip is worse
    // than the old one. The bits a locked register holds count as they do in the page loop.
    const std::int32_t capacityEnd = 1 + std::max<std::int32_t>(chip.Pages - firstPage, 0) * pageDataBits;
    if (capacityEnd < ATeds.DataBitPos())
        return -6;
    if (chip.OTP_Type == 1) {
        if (!chip.OTPLocked) {
            registerData = ATeds.BinDataToStr(1, 64);
            if (AModule.TedsWriteOTP_Adv(chip, ch, ALock, registerData) != 0)
                return -4;
            if (ALock) {
                // The lock state is read back rather than assumed, because it decides below
                // whether page 0 starts at bit 1 or bit 65.
                std::int32_t unusedOffset = 0;
                QByteArray readBack;
                if (AModule.TedsReadOTP_Adv(chip, ch, registerLocked, readBack, unusedOffset) != 0)
                    return -3;
                chip.OTPLocked = registerLocked;
            }
        }
        // For a register that was locked before, these are the chip's own bytes and not the
        // model's. The checksum of page 0 is computed from them, which is what a later scan will
        // read.
        chip.OTPData[0] = registerData;
    }

    std::int32_t d = firstPage;
    chip.IsKVIWithSensorData = AIsKVIWithSensor;
    std::int32_t s = 1;
    while (d < chip.Pages && d < teds::MaxMEM_Pages) {
        core::AnsiString data, checksum;
        if (d == 0 && chip.OTP_Type == 1 && chip.OTPLocked) {
            data = ATeds.BinDataToStr(s + 64, pageDataBits);
            checksum = teds::TTeds::CalcCheckSum(chip.OTPData[0] + data, false);
        } else {
            data = ATeds.BinDataToStr(s, pageDataBits);
            checksum = teds::TTeds::CalcCheckSum(data, false);
        }
        if (AModule.TedsWriteData_Adv(chip, ch, static_cast<std::uint8_t>(d + pageOffset), checksum + data) != 0)
            return -5;
        chip.PageData[static_cast<std::size_t>(d)] = data;
        chip.PageChkSum[static_cast<std::size_t>(d)] = checksum;
        s += pageDataBits;
        // Normally the loop ends with the page that takes the last bit. For an end position of 300
        // and 248 bits a page, s goes from 1 to 249 and then 497, so two pages are written. The
        // raw flag writes all pages.
        if ((ADebugState & tsfRawRead) == 0 && s >= ATeds.DataBitPos())
            break;
        ++d;
    }
    // The test before the loop counts all pages of the chip, while the loop also stops at
    // MaxMEM_Pages, so a long image can still be cut short here.
    if (s < ATeds.DataBitPos())
        return -6;
    // The chip has to answer once more after the write. The values aren't compared, and -1 at this
    // point doesn't mean that nothing was written.
    if (AModule.TedsReadBasics_Adv(ch, famCode, uniqueSN) != 0)
        return -1;
    chip.LastAmplMeasurement = ATeds.AmplProps().Measurement();
    chip.LastAmplInuptType = ATeds.AmplProps().InputType();
    return 0;
}

// Gives null for a unit whose helper is of another class, so callers must test the result.
TTedsHelper* TedsHelperOf(devices::TKVInterfaceSlaveUnitUnderTest& AUnit)
{
    return dynamic_cast<TTedsHelper*>(&AUnit.TedsHelper());
}

QString TedsAdapterModelName(const teds::TTeds& ATeds)
{
    return core::AnsiToUnicode(ATeds.KVI_JWQGetProps().ModelName);
}

QString TedsVersionText(const teds::TTeds& ATeds)
{
    return ATeds.Header().ModelText();
}

double TedsCalDate(teds::TTeds& ATeds)
{
    return ATeds.AmplProps().CalDate();
}

} // namespace velmora::amplifiers
