// A module entry's status read: the module type, identity, EEPROM data, range tables, filter
// lists and every setting, read step by step; the corrections of settings out of their values;
// and the module's diagnostic reads.
#include "amplifiers/AmplifierAssert.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace velmora::amplifiers {

namespace {

// Turns command replies from an amplifier module into the fields of FAmplStruc and then corrects
// them. ReadStatus holds the lock, finds the type, runs ReadStatusSteps, copies the result as read
// to FAmplStrucOnModule, then calls ValidateStatus and UpdateStatus. The steps keep a fixed order,
// because later ones use the counts and lists that earlier ones stored, and after the first
// failure the rest are skipped. A sub-channel starts from its master's fields, so the master must
// be read first. The diagnostic reads at the end send one command each and hand the decoded reply
// to the caller.
constexpr std::int32_t AmplReadStepException = 1064;
constexpr std::int32_t AmplReadBadBaseMode = 11;
constexpr std::int32_t AmplReadBadReply = 13;

bool AmplReadTypeIn(std::uint8_t AType, std::initializer_list<int> ATypes)
{
    return std::find(ATypes.begin(), ATypes.end(), AType) != ATypes.end();
}

// The cast removes the sign of char: where char is signed, 0xF0 would widen to -16 and spoil the
// shifts and limits built on it. AIndex must lie inside AData, so callers test the reply length
// first.
std::uint8_t AmplReadByte(const QByteArray& AData, int AIndex)
{
    return static_cast<std::uint8_t>(AData[AIndex]);
}

// The 16-bit value whose low byte is at AIndex.
std::uint16_t AmplReadWord(const QByteArray& AData, int AIndex)
{
    return static_cast<std::uint16_t>(AmplReadByte(AData, AIndex) | (AmplReadByte(AData, AIndex + 1) << 8));
}

// Moves the earlier bytes up by eight bits for each new one, so the first byte ends highest: 00 01
// E2 40 gives 123456.
std::uint32_t AmplReadBigEndian(const QByteArray& AData)
{
    std::uint32_t result = 0;
    for (char c : AData)
        result = (result << 8) | static_cast<std::uint8_t>(c);
    return result;
}

// An input or custom range: with bit 15 set, hundredths below 65536.
float AmplReadRangeValue(std::uint16_t AValue)
{
    // 0xFFCE is 65486, so the range is (65536 - 65486) / 100 = 0.5. Without the bit, 10 stays 10.
    if (AValue & 0x8000)
        return static_cast<float>((65536 - AValue) / 100.0);
    return static_cast<float>(AValue);
}

// 0xFFFF is kept apart from the other values as -1, which the signed result can hold beside 0 to
// 65534.
std::int32_t AmplReadLowPass(std::uint16_t AValue)
{
    return AValue == 0xFFFF ? -1 : AValue;
}

// The sign selects the scale: zero and positive words are multiplied by 100, negative ones only
// lose their sign. So 10 gives 1000, and 0xFFFB, which is -5, gives 5.
std::int32_t AmplReadHighPass(std::uint16_t AValue)
{
    const auto v = static_cast<std::int16_t>(AValue);
    return v >= 0 ? v * 100 : -v;
}

// Guards the fixed-size arrays: a count sent by the module must pass here before it bounds a loop,
// or the exception ends the decoding.
void AmplReadLimit(bool AInLimit)
{
    if (!AInLimit)
        throw core::ERangeError(QStringLiteral("Range check error"));
}

// First page of a high-pass list: the count in byte 2, up to four values from byte 3 on.
void AmplReadHighPassFirstPage(const QByteArray& AData, std::uint8_t& ACount, std::array<std::int32_t, 8>& AList)
{
    ACount = AmplReadByte(AData, 1);
    // The list has eight places. This test also covers the second page, which uses ACount without
    // a test of its own.
    AmplReadLimit(ACount <= 8);
    for (int i = 0; i < std::min<int>(ACount, 4); ++i)
        AList[static_cast<std::size_t>(i)] = AmplReadHighPass(AmplReadWord(AData, 2 * i + 2));
}

// The words start at index 1 here, one byte earlier than on the first page. A count of 6 fills
// places 4 and 5 from bytes 1 to 4; with a count of 4 or less the loop does nothing.
void AmplReadHighPassSecondPage(const QByteArray& AData, std::uint8_t ACount, std::array<std::int32_t, 8>& AList)
{
    for (int i = 0; i < ACount - 4; ++i)
        AList[static_cast<std::size_t>(4 + i)] = AmplReadHighPass(AmplReadWord(AData, 2 * i + 1));
}

} // namespace

std::int32_t TKVAmplStatus::ReadStatus(bool AIgnoreDebugMsgs)
{
    (void)AIgnoreDebugMsgs;
    FLastErrorID = 0;
    // Held for the whole sequence, so that other threads using this lock cannot send commands
    // between the steps. It is recursive, so functions called below may take it again.
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    FFoundCalErrors = false;
    ClearStatus();
    // Must follow ClearStatus, which would wipe the copy. The steps gated by master are not
    // repeated for a sub-channel, which works with the identity and range table copied here.
    if (FSubChannelIndex > 0)
        FAmplStruc = MasterAmplStat()->FAmplStruc;
    std::int32_t result = devices::DaqResultOk;
    if (FSubChannelIndex == 0)
        result = QueryModuleType();
    // An unsupported type is no error in itself: ModuleType becomes 0 and the query's own result
    // goes back, which can be DaqResultOk. Callers have to look at the type as well.
    if (!SupportsModule()) {
        FAmplStruc.ModuleType = 0;
        return result;
    }
    if (Type() == 100)
        return result;
    if (result == devices::DaqResultOk)
        result = ReadStatusSteps();
    if (result == devices::DaqResultOk) {
        // Taken before ValidateStatus, so this copy keeps the values as read while FAmplStruc gets
        // the corrected ones. An InputCoupling of 7 on type 1, for example, becomes 2 in
        // FAmplStruc alone.
        FAmplStrucOnModule = FAmplStruc;
        ValidateStatus();
        result = UpdateStatus();
    }
    // Serves a failed query, a failed step and a failed UpdateStatus alike, so half-read settings
    // do not stay behind.
    if (result != devices::DaqResultOk)
        ClearStatus();
    return result;
}

// Fills FAmplStruc step by step and returns the first failing code. The number given to a step is
// its mark in FLastErrorID, not the running count of the comments below: base mode is seventh in
// order but leaves 6.
std::int32_t TKVAmplStatus::ReadStatusSteps()
{
    devices::TKVAmplStatusStruc& s = FAmplStruc;
    const std::uint8_t t = Type();
    const bool master = FSubChannelIndex == 0;
    std::int32_t result = devices::DaqResultOk;

    // A step of its own commands: an exception gives 1064; a failure leaves the step's number.
    auto guarded = [&](std::int32_t ANumber, bool AGate, const std::function<std::int32_t()>& ABody) {
        if (result != devices::DaqResultOk || !AGate)
            return;
        try {
            result = ABody();
        } catch (const std::exception&) {
            result = AmplReadStepException;
        }
        if (result != devices::DaqResultOk && ANumber > 0)
            FLastErrorID = ANumber;
    };
    // Sends ACmd with ARequest; ADecode sees the reply only when it has ALength bytes.
    auto exchange = [this](std::uint8_t ACmd, const QByteArray& ARequest, int ALength,
                           const std::function<void(const QByteArray&)>& ADecode) {
        QByteArray data;
        const std::int32_t r = SendReadCmd(ACmd, data, ARequest, 0, false);
        // A reply of another length is not a failure: the decoder is passed over, the field keeps
        // what it held before, and the step still returns DaqResultOk.
        if (r == devices::DaqResultOk && data.size() == ALength)
            ADecode(data);
        return r;
    };
    auto single = [&](std::int32_t ANumber, bool AGate, std::uint8_t ACmd, int ALength,
                      const std::function<void(const QByteArray&)>& ADecode) {
        guarded(ANumber, AGate, [&] { return exchange(ACmd, QByteArray(), ALength, ADecode); });
    };
    auto byteInto = [](std::uint8_t& AField) { return [&AField](const QByteArray& d) { AField = AmplReadByte(d, 0); }; };
    // The paged range list of commands AHead (count) and APage (five values a page).
    auto rangeList = [&](std::uint8_t AHead, std::uint8_t APage, std::uint8_t& AVer, std::uint16_t& AGain,
                         std::uint8_t& ACount, std::array<float, 15>& AList, bool AZeroAllowed) {
        QByteArray data;
        std::int32_t r = SendReadCmd(AHead, data, QByteArray(), 0, false);
        if (r != devices::DaqResultOk || data.size() != 4)
            return r;
        AVer = AmplReadByte(data, 0);
        AGain = AmplReadWord(data, 1);
        ACount = AmplReadByte(data, 3);
        // AList has fifteen places, so the count must pass before a page is stored. Only the
        // custom range table may be empty.
        AmplReadLimit(ACount <= 15 && (AZeroAllowed || ACount >= 1));
        // Page numbers start at 0. For a count of 7, page 0 fills places 0 to 4 and page 1 fills 5
        // and 6; the test against ACount drops the three values left over.
        for (int p = 0; p <= ACount / 5; ++p) {
            r = SendReadCmd(APage, data, QByteArray(1, static_cast<char>(p)), 0, false);
            if (r != devices::DaqResultOk || data.size() != 10)
                continue;
            for (int j = 0; j < 5; ++j)
                if (5 * p + j < ACount)
                    AList[static_cast<std::size_t>(5 * p + j)] = AmplReadRangeValue(AmplReadWord(data, 2 * j));
        }
        return r;
    };

    // 1, 2: the sub-channel active on the module, then this entry's.
    if (master)
        result = ReadActiveSubChannel();
    if (result == devices::DaqResultOk)
        result = UpdateSubChannel();
    // 3 to 5: identity.
    single(3, master, 163, 4, [&](const QByteArray& d) { s.SerialNumber1 = AmplReadBigEndian(d); });
    single(4, master, 170, 2,
           [&](const QByteArray& d) { s.FWVersion = AmplReadByte(d, 0) * 256u + AmplReadByte(d, 1); });
    single(5, master, 166, 4, [&](const QByteArray& d) { s.HWVersion = AmplReadBigEndian(d); });
    // 6: EEPROM (it leaves its own step number).
    if (result == devices::DaqResultOk && master)
        result = ReadEEPROMValues();
    // 7: base mode.
    guarded(6, t != 7, [&] {
        std::int32_t r = exchange(178, QByteArray(), 1, byteInto(s.BaseMode));
        // A value outside 1 to 5 fails the whole read, whereas ValidateStatus replaces values. On
        // type 1 a base mode of 4 passes here and becomes 1 there.
        if (r == devices::DaqResultOk && (s.BaseMode < 1 || s.BaseMode > 5))
            r = AmplReadBadBaseMode;
        return r;
    });
    // 8: the disabled flag is a probe; a refusal only means the module has none.
    if (result == devices::DaqResultOk) {
        // Kept out of guarded, because a refused command must not end the sequence here. Only an
        // exception does, and it leaves no step number.
        try {
            QByteArray data;
            const std::int32_t r = SendReadCmd(129, data, QByteArray(), 0, false);
            FSupportsDisabled = r == devices::DaqResultOk && data.size() == 1;
            s.Disabled = FSupportsDisabled ? AmplReadByte(data, 0) : 0;
        } catch (const std::exception&) {
            result = AmplReadStepException;
        }
    }
    const bool coupling = AmplReadTypeIn(t, {1, 5, 10, 11, 12, 14, 16, 17, 18, 19, 20, 22, 23, 42});
    single(7, t != 7 && t != 16, 194, 1, byteInto(s.IEPECurrent));
    single(8, coupling, 196, 1, byteInto(s.InputCoupling));
    // 11: high-pass filters, the custom ones first.
    guarded(9, coupling, [&] {
        std::int32_t r = devices::DaqResultOk;
        // These types are not asked and get one fixed entry of 1000, the same as a raw word of 10
        // would give. The other coupling types, 12, 19, 20, 22, 23 and 42, send their own list.
        if (AmplReadTypeIn(t, {1, 5, 10, 11, 14, 16, 17, 18})) {
            s.NrHPFilters = 1;
            s.HPFilterRanges[0] = 1000;
        } else {
            r = exchange(237, QByteArray(), 10,
                         [&](const QByteArray& d) { AmplReadHighPassFirstPage(d, s.NrHPFilters, s.HPFilterRanges); });
            if (r == devices::DaqResultOk && s.NrHPFilters > 4)
                r = exchange(238, QByteArray(1, char(1)), 10, [&](const QByteArray& d) {
                    AmplReadHighPassSecondPage(d, s.NrHPFilters, s.HPFilterRanges);
                });
        }
        // Custom values replace the list place by place, so a custom count other than 0 has to
        // equal the list's count; otherwise both kinds would be mixed.
        if (s.NoOfCustHPFilters != 0 && s.NoOfCustHPFilters != s.NrHPFilters)
            VELMORA_AMPL_FAIL("Assertion failure");
        for (int i = 0; i < s.NoOfCustHPFilters; ++i)
            s.HPFilterRanges[static_cast<std::size_t>(i)] = s.CustHPFilters[static_cast<std::size_t>(i)];
        return r;
    });
    // 12: charge high-pass filters; the result is the filter index's.
    guarded(32, (t == 12 || t == 19) && SupportsInFWVersion(QStringLiteral("2.1")), [&] {
        // Both pages use command 215 with the page number as the request, unlike the pair 237 and
        // 238 above, but the page layout is the same.
        std::int32_t r = exchange(215, QByteArray(1, char(0)), 10, [&](const QByteArray& d) {
            AmplReadHighPassFirstPage(d, s.CHGNrHPFilters, s.CHGHPFilterRanges);
        });
        if (r == devices::DaqResultOk && s.CHGNrHPFilters > 4)
            exchange(215, QByteArray(1, char(1)), 10, [&](const QByteArray& d) {
                AmplReadHighPassSecondPage(d, s.CHGNrHPFilters, s.CHGHPFilterRanges);
            });
        return exchange(192, QByteArray(), 1, byteInto(s.CHGHPFilterIndex));
    });
    // 13, 14: range tables.
    guarded(10, master && t != 7,
            [&] { return rangeList(155, 156, s.RangVer, s.Gain, s.NoOfRanges, s.Ranges, false); });
    guarded(11, master && AmplReadTypeIn(t, {2, 7, 40}), [&] {
        // exchange also reports success when the length was wrong and the decoder did not run.
        // headOk shows that the head was really stored before the values are asked for.
        bool headOk = false;
        std::int32_t r = exchange(157, QByteArray(), 4, [&](const QByteArray& d) {
            s.DACRangVer = AmplReadByte(d, 0);
            s.DACGain = AmplReadWord(d, 1);
            s.DACNoOfRanges = AmplReadByte(d, 3);
            AmplReadLimit(s.DACNoOfRanges <= 5);
            headOk = true;
        });
        if (r == devices::DaqResultOk && headOk)
            r = exchange(158, QByteArray(), 10, [&](const QByteArray& d) {
                // Takes all five words whatever DACNoOfRanges says, and as plain numbers, without
                // the bit 15 rule of the input ranges.
                for (int i = 0; i < 5; ++i)
                    s.DACRanges[static_cast<std::size_t>(i)] = AmplReadWord(d, 2 * i);
            });
        return r;
    });
    // 15: low-pass filters.
    single(12,
           AmplReadTypeIn(t, {3, 4, 6, 38, 42}) || (t >= 8 && t <= 23) || (t == 2 && SupportsInFWVersion(QStringLiteral("1.1"))),
           159, 10, [&](const QByteArray& d) {
               const std::uint8_t index = AmplReadByte(d, 0);
               // The module counts from 1 and the field from 0, so 3 becomes 2. A 0 becomes 255,
               // which ValidateStatus turns into 0 for the types whose case checks the filter
               // index.
               s.FilterIndex = index == 0 ? 255 : static_cast<std::uint8_t>(index - 1);
               s.NrFilters = AmplReadByte(d, 1);
               // Two head bytes and four words fill the ten-byte reply, so a larger count would
               // read past its end.
               AmplReadLimit(s.NrFilters <= 4);
               for (int i = 0; i < s.NrFilters; ++i)
                   s.FilterRanges[static_cast<std::size_t>(i)] = AmplReadLowPass(AmplReadWord(d, 2 * i + 2));
           });
    // 16 to 21: bridge and excitation.
    const bool bridge = AmplReadTypeIn(t, {2, 4, 8, 9, 14, 16, 21, 42});
    single(13, bridge, 180, 1, byteInto(s.BridgeCompl));
    single(14, bridge, 182, 1, byteInto(s.BridgeShunt));
    single(15, AmplReadTypeIn(t, {2, 4, 8, 9, 14, 16, 17, 18, 21, 42}), 184, 1, byteInto(s.BridgeShort));
    // NoOfRanges comes from the range table step, so this step and the next one must stay behind
    // it.
    single(16, master && bridge && s.NoOfRanges > 1, 187, 3, [&](const QByteArray& d) {
        s.STG_Ext_Version = AmplReadByte(d, 0);
        s.STG_Ext_V_Range = AmplReadByte(d, 1);
        s.STG_Ext_A_Range = AmplReadByte(d, 2);
    });
    guarded(17, (AmplReadTypeIn(t, {2, 4, 8, 9, 14, 21}) && s.NoOfRanges > 1) || t == 38, [&] {
        QByteArray data;
        const std::int32_t r = SendReadCmd(186, data, QByteArray(), 0, false);
        // The length tells which fields were sent: 2 bytes hold the voltage, 4 add the current and
        // 5 add the current mode. Fields not sent keep their earlier value.
        if (r == devices::DaqResultOk && (data.size() == 2 || data.size() == 4 || data.size() == 5)) {
            s.STG_Voltage = AmplReadWord(data, 0);
            if (data.size() >= 4)
                s.STG_Current = AmplReadWord(data, 2);
            if (data.size() == 5)
                s.STG_Curr_Mode = AmplReadByte(data, 4);
        }
        return r;
    });
    if (result == devices::DaqResultOk)
        result = ReadSTGVoltRange();
    // 22 to 34: the remaining settings.
    single(19, (t == 4 && SupportsInFWVersion(QStringLiteral("1.7"))) || AmplReadTypeIn(t, {14, 16, 17, 18, 21, 42}),
           202, 1, byteInto(s.InputSingle));
    single(20, ((t == 2 || t == 40) && SupportsInFWVersion(QStringLiteral("0.2"))) || t == 7, 191, 1,
           byteInto(s.AOFilter));
    single(21, SupportsDoLevel() || RequiresInvertedDOLevel() || RequiresNormalDOLevel(), 225, 1,
           byteInto(s.DOLevelInvert));
    single(22, SupportsSharedDOAndCnt(), 228, 1, byteInto(s.DIConfig));
    const bool excitation = AmplReadTypeIn(t, {13, 17, 18});
    single(23, excitation, 231, 9, [&](const QByteArray& d) {
        s.ExcUnipolarVoltRange = AmplReadWord(d, 1);
        s.ExcBipolarVoltRange = AmplReadWord(d, 3);
    });
    single(24, excitation, 232, 3, [&](const QByteArray& d) {
        s.ExcPowerSupplyV = AmplReadWord(d, 0);
        s.ExcPowerSupply = AmplReadByte(d, 2);
    });
    const bool charge = t == 12 || t == 19;
    single(25, charge, 211, 1, byteInto(s.CHGInjection));
    // Uses the same reader as the input ranges. With a count of 0 no value is stored, and
    // ValidateStatus then sets CustomRange to 0.
    guarded(26, charge, [&] {
        return rangeList(203, 206, s.CustomRangVer, s.CustomGain, s.CustomNoOfRanges, s.CustomRanges, true);
    });
    single(27, charge, 204, 1, byteInto(s.CustomRange));
    single(28, t == 14, 213, 2, [&](const QByteArray& d) { s.BRDACOffset = AmplReadWord(d, 0); });
    single(29, AmplReadTypeIn(t, {14, 16, 42}), 246, 1, byteInto(s.SelfCheck));
    single(30, SupportsBridgeLeg(), 176, 1, byteInto(s.BridgeLeg));
    single(33, SupportsExtCalRef(), 219, 1, byteInto(s.ExtCalRef));
    return result;
}

// Replaces settings that the module type does not allow. Each lambda holds one rule, and a case
// strings together those that apply to its types; types without a case, such as 7 and 40, keep
// their values as read. Several limits are counts read by the steps, so this must run after them.
void TKVAmplStatus::ValidateStatus()
{
    devices::TKVAmplStatusStruc& s = FAmplStruc;
    const std::uint8_t t = Type();
    auto in = [](std::uint8_t AValue, std::initializer_list<int> AAllowed, std::uint8_t AElse) {
        return AmplReadTypeIn(AValue, AAllowed) ? AValue : AElse;
    };
    auto baseMode12 = [&] { s.BaseMode = in(s.BaseMode, {1, 2}, 1); };
    auto coupling12 = [&] { s.InputCoupling = in(s.InputCoupling, {1, 2}, 2); };
    auto iepe = [&] { s.IEPECurrent = in(s.IEPECurrent, {1, 2, 3}, 1); };
    auto voltRange = [&] {
        if (s.STG_Volt_Range >= s.NoOfRanges)
            s.STG_Volt_Range = 0;
    };
    auto shunts = [&] {
        voltRange();
        // Count and values are reset together, so that no resistances remain for shunts that no
        // longer count. A count of 0 to 3 leaves the values as they are.
        if (s.NoOfIntShunts > 3) {
            s.NoOfIntShunts = 0;
            s.IntShunts.fill(1.0f);
        }
    };
    auto filterIndex = [&] {
        if (s.FilterIndex >= s.NrFilters)
            s.FilterIndex = 0;
    };
    // One more coupling than there are high-pass filters is allowed: with 3 filters, 1 to 4 stay
    // and 5 becomes 2.
    auto couplingRule = [&] {
        if (s.InputCoupling < 1 || s.InputCoupling > s.NrHPFilters + 1)
            s.InputCoupling = 2;
    };
    auto chargeIndex = [&] {
        // With no charge filters the index is left alone. That happens when the firmware gate of
        // the charge filter step was closed, and there is then no list to measure it against.
        if (s.CHGNrHPFilters != 0 && (s.CHGHPFilterIndex < 1 || s.CHGHPFilterIndex > s.CHGNrHPFilters + 1))
            s.CHGHPFilterIndex = 2;
    };
    auto customRange = [&] {
        if (s.CustomRange >= s.CustomNoOfRanges)
            s.CustomRange = 0;
    };
    switch (t) {
    case 1: case 5:
        baseMode12(); coupling12(); s.IEPECurrent = in(s.IEPECurrent, {1, 2}, 1);
        break;
    case 10: case 11:
        baseMode12(); coupling12(); s.IEPECurrent = in(s.IEPECurrent, {1, 2}, 1); filterIndex();
        break;
    case 2:
        s.BaseMode = in(s.BaseMode, {1}, 1);
        shunts();
        filterIndex();
        // Goes by the level read in the DOLevelInvert step. When it differs from the required one,
        // SetDoLevel is called and the field is set to match; the next test does the same for the
        // opposite level.
        if (RequiresInvertedDOLevel() && s.DOLevelInvert == 0) {
            SetDoLevel(true, true);
            s.DOLevelInvert = 1;
        }
        if (RequiresNormalDOLevel() && s.DOLevelInvert == 1) {
            SetDoLevel(false, true);
            s.DOLevelInvert = 0;
        }
        break;
    case 3: case 6: case 13: filterIndex(); break;
    case 4: case 8: case 16: case 21: case 42: shunts(); filterIndex(); break;
    case 9: shunts(); filterIndex(); s.ExtCalRef = 0; break;
    case 12: filterIndex(); couplingRule(); chargeIndex(); iepe(); customRange(); break;
    case 14: shunts(); filterIndex(); coupling12(); break;
    case 15: filterIndex(); voltRange(); break;
    case 17: coupling12(); filterIndex(); break;
    case 18: filterIndex(); coupling12(); break;
    case 19: voltRange(); filterIndex(); couplingRule(); chargeIndex(); iepe(); customRange(); break;
    case 20: voltRange(); baseMode12(); couplingRule(); iepe(); break;
    case 22: case 23:
        // These two types accept 0 to 5 for IEPECurrent, wider than the 1 to 3 of the iepe rule.
        baseMode12(); s.IEPECurrent = in(s.IEPECurrent, {0, 1, 2, 3, 4, 5}, 1); filterIndex(); couplingRule();
        break;
    case 38:
        filterIndex();
        if (s.STG_Voltage != 0 && s.STG_Voltage != 200)
            s.STG_Voltage = 0;
        break;
    default: break;
    }
}

// ---- diagnostic reads --------------------------------------------------------------------------

std::int32_t TKVAmplStatus::ReadEcho(const QByteArray& AEchoData)
{
    // Takes 1 to 27 bytes and raises outside that, instead of returning a code. The request has
    // the length in front, so abc goes out as 03 61 62 63, while the reply must be the bare data.
    AmplReadLimit(!AEchoData.isEmpty() && AEchoData.size() <= 27);
    QByteArray request(1, static_cast<char>(AEchoData.size()));
    request.append(AEchoData);
    QByteArray reply;
    std::int32_t result = SendReadCmd(85, reply, request, 0, false);
    if (result == devices::DaqResultOk && reply != AEchoData)
        result = AmplReadBadReply;
    return result;
}

// The last two bytes form the leading number, low byte first, and the parts are not padded: 05 1E
// 02 00 gives 2:30:5. Any failure gives an empty string.
QString TKVAmplStatus::ReadUpTime()
{
    QByteArray reply;
    if (SendReadCmd(244, reply, QByteArray(), 0, false) != devices::DaqResultOk || reply.size() != 4)
        return QString();
    return QStringLiteral("%1:%2:%3").arg(AmplReadWord(reply, 2)).arg(AmplReadByte(reply, 1)).arg(AmplReadByte(reply, 0));
}

// The outputs start at 1 and 0 and keep these values when the command fails or the reply has
// neither one nor two bytes. A one-byte reply sets the first output only.
std::int32_t TKVAmplStatus::ReadInputStatus(std::int32_t& ATEDSStatus_ClampStatus, std::int32_t& AExcPowerStatus_ChgOVL)
{
    ATEDSStatus_ClampStatus = 1;
    AExcPowerStatus_ChgOVL = 0;
    QByteArray reply;
    const std::int32_t result = SendReadCmd(240, reply, QByteArray(), 0, false);
    if (result == devices::DaqResultOk && (reply.size() == 1 || reply.size() == 2)) {
        ATEDSStatus_ClampStatus = AmplReadByte(reply, 0);
        if (reply.size() == 2)
            AExcPowerStatus_ChgOVL = AmplReadByte(reply, 1);
    }
    return result;
}

// Sends the same command as ReadInputStatus but accepts exactly one byte. Each failure returns 13
// in place of the command's own code, with AStatus at -1.
std::int32_t TKVAmplStatus::ReadPowerTesterStatus(std::int32_t& AStatus)
{
    AStatus = -1;
    QByteArray reply;
    if (SendReadCmd(240, reply, QByteArray(), 0, false) != devices::DaqResultOk || reply.size() != 1)
        return AmplReadBadReply;
    AStatus = AmplReadByte(reply, 0);
    return devices::DaqResultOk;
}

// Other types than 42 get DaqResultOk with the valid flag false, and so does a reply of the wrong
// length, so callers must test the flag and not just the result.
std::int32_t TKVAmplStatus::ReadBiasVoltage(bool& ABiasVoltageValid, float& ABiasVoltage)
{
    ABiasVoltageValid = false;
    ABiasVoltage = 0.0f;
    if (Type() != 42)
        return devices::DaqResultOk;
    QByteArray reply;
    const std::int32_t result = SendReadCmd(247, reply, QByteArray(), 0, false);
    if (result == devices::DaqResultOk && reply.size() == 2) {
        // High byte first here, unlike AmplReadWord. Bytes 05 DC give 1500, and 1500 / 151.19 +
        // 0.719 is about 10.64.
        const int raw = AmplReadByte(reply, 0) * 256 + AmplReadByte(reply, 1);
        ABiasVoltage = static_cast<float>(raw / 151.19 + 0.7194244604316548);
        ABiasVoltageValid = true;
    }
    return result;
}

// Both outputs are written only after a four-byte reply; on a failure they keep what the caller
// had in them.
std::int32_t TKVAmplStatus::ReadBRVolCurrent(std::uint16_t& AVolts, std::uint16_t& ACurrent)
{
    QByteArray reply;
    std::int32_t result = SendReadCmd(226, reply, QByteArray(), 0, false);
    if (result != devices::DaqResultOk)
        return result;
    if (reply.size() != 4)
        return AmplReadBadReply;
    AVolts = AmplReadWord(reply, 0);
    ACurrent = AmplReadWord(reply, 2);
    return result;
}

} // namespace velmora::amplifiers
