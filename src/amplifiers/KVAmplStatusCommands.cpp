// A module entry's commands: the three ways of sending, the sub-channel selection, the direct
// setting commands, UpdateStatus and the module-type and sub-channel queries of the status read.
#include "amplifiers/AmplifierAssert.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "devices/KVDaqConst.h"

#include <functional>
#include <initializer_list>

namespace velmora::amplifiers {

namespace {

// The result when the bus is not connected or no module is there.
constexpr std::int32_t AmplNotDetected = 21;
// A step that caught an exception.
constexpr std::int32_t AmplReadException = 1064;

// Takes ints so that byte variables, flags and literals can share one braced list without
// narrowing errors. Each value is cut to its low 8 bits, so 229 stays 229 but 256 would go out as
// 0.
QByteArray AmplCmdBytes(std::initializer_list<int> AValues)
{
    QByteArray result;
    for (int v : AValues)
        result.append(static_cast<char>(v));
    return result;
}

// A 16-bit record value as it goes into command data: low byte first.
void AppendAmplWord(QByteArray& AData, std::uint16_t AValue)
{
    // For example, 500 is 0x01F4 and goes out as the bytes F4 01.
    AData.append(static_cast<char>(AValue & 0xFF));
    AData.append(static_cast<char>(AValue >> 8));
}

bool AmplCmdTypeIn(std::uint8_t AType, std::initializer_list<int> ATypes)
{
    for (int t : ATypes)
        if (t == AType)
            return true;
    return false;
}

} // namespace

// ---- transport ---------------------------------------------------------------------------------

std::int32_t TKVAmplStatus::SendCmd(std::uint8_t ACmd, const QByteArray& AData, std::int32_t AWaitMs, bool ANoReply)
{
    // The lock spans the selection and the command, so no other holder of the bus lock can select
    // the other sub-channel in between. It must be recursive, because UpdateSubChannel takes it
    // again, as do callers such as UpdateStatus.
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    std::int32_t result = UpdateSubChannel();
    // When the selection fails, the command is not sent, since it could reach the other channel of
    // the module. The caller gets the code of the selection instead.
    if (result == devices::DaqResultOk)
        result = FModules->SendAmplCmd(FChannelIndex, ACmd, AData, AWaitMs, ANoReply);
    return result;
}

std::int32_t TKVAmplStatus::SendReadCmd(std::uint8_t ACmd, QByteArray& AData, const QByteArray& AWriteStr,
                                        std::int32_t AWaitMs, bool AIgnoreDebugMsgs)
{
    // Cleared before anything can fail, so after a failed selection the caller sees empty data and
    // not the bytes of an earlier read.
    AData.clear();
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    std::int32_t result = UpdateSubChannel();
    if (result == devices::DaqResultOk)
        result = FModules->SendReadAmplCmd(FChannelIndex, ACmd, AData, AWriteStr, AWaitMs, AIgnoreDebugMsgs);
    return result;
}

std::int32_t TKVAmplStatus::SendAsyncCmd(std::uint8_t ACmd, const QByteArray& AData)
{
    // This path takes no bus lock and selects no sub-channel here. The entry itself is queued with
    // the command.
    return FModules->AsyncAmplSendThread().AddCmd(this, ACmd, AData);
}

// Selects this entry's sub-channel on the module unless it is already recorded as selected. The
// selection is kept in the master entry because both channels of a module share it. With 0
// recorded, a command of sub-channel 1 first sends 229 with byte 1, and the next command of that
// entry goes out alone.
std::int32_t TKVAmplStatus::UpdateSubChannel()
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    if (MasterAmplStat()->FActiveSubChannelIndex == FSubChannelIndex)
        return devices::DaqResultOk;
    // Goes straight to the bus object, because SendCmd would call UpdateSubChannel again and never
    // end.
    const std::int32_t result =
        FModules->SendAmplCmd(FChannelIndex, 229, AmplCmdBytes({FSubChannelIndex}), 0, false);
    // Recorded only on success, so after a failure the next command tries the selection again.
    if (result == devices::DaqResultOk)
        SetActiveSubChannel(FSubChannelIndex);
    return result;
}

// ---- direct commands ---------------------------------------------------------------------------

std::int32_t TKVAmplStatus::SetADCMode(std::uint8_t AMode)
{
    return SendCmd(197, AmplCmdBytes({AMode}), 0, false);
}

std::int32_t TKVAmplStatus::SetDACMode(std::uint8_t ADACMode)
{
    // The record stands for what the module holds here, so an equal value costs no exchange. It
    // changes only after a successful send, which lets a failed call be repeated with the same
    // value.
    if (ADACMode == FAmplStruc.DACMode)
        return devices::DaqResultOk;
    const std::int32_t result = SendCmd(198, AmplCmdBytes({ADACMode}), 0, false);
    if (result == devices::DaqResultOk)
        FAmplStruc.DACMode = ADACMode;
    return result;
}

std::int32_t TKVAmplStatus::SetAOFilter(std::uint8_t AAOFilter)
{
    if (AAOFilter == FAmplStruc.AOFilter)
        return devices::DaqResultOk;
    // Same rule as SetDACMode, but the send is given a wait of 10 ms.
    const std::int32_t result = SendCmd(190, AmplCmdBytes({AAOFilter}), 10, false);
    if (result == devices::DaqResultOk)
        FAmplStruc.AOFilter = AAOFilter;
    return result;
}

std::int32_t TKVAmplStatus::SetAlarm(std::uint8_t AValue, bool AForceSend)
{
    // AForceSend sends the value even when the record already has it, for a caller that can't rely
    // on the recorded alarm state.
    if (AValue == FAmplStruc.AlarmStatus && !AForceSend)
        return devices::DaqResultOk;
    const std::int32_t result = SendAsyncCmd(199, AmplCmdBytes({AValue}));
    if (result == devices::DaqResultOk)
        FAmplStruc.AlarmStatus = AValue;
    return result;
}

std::int32_t TKVAmplStatus::SetLED(std::uint8_t AValue)
{
    return SendAsyncCmd(242, AmplCmdBytes({AValue}));
}

std::int32_t TKVAmplStatus::SetCHGReset()
{
    return SendAsyncCmd(214, QByteArray());
}

// Sets the level sense of the digital outputs, then sends command 199 with 0. The lock keeps the
// two together on the bus. Storing the sense as the default gets a wait of 10 ms, otherwise 0.
std::int32_t TKVAmplStatus::SetDoLevel(bool AInvert, bool ASetAsDefault)
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    const std::int32_t result =
        SendCmd(224, AmplCmdBytes({AInvert ? 1 : 0, ASetAsDefault ? 1 : 0}), ASetAsDefault ? 10 : 0, false);
    // Sent whether or not command 224 succeeded. Its own code is dropped, so the result speaks
    // only for the level command.
    SendCmd(199, AmplCmdBytes({0}), 0, false);
    if (result == devices::DaqResultOk)
        FAmplStruc.DOLevelInvert = AInvert ? 1 : 0;
    return result;
}

std::int32_t TKVAmplStatus::SetCMR(std::uint8_t ACMRValue, bool AWriteToEEPROM)
{
    // Held to the end, so the trim command, the EEPROM write and the closing selection run as one
    // unit on the bus.
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    ReadActiveSubChannel();
    const std::uint8_t remembered = ActiveSubChannel();
    std::int32_t result = SendCmd(234, AmplCmdBytes({ACMRValue}), 0, false);
    if (AWriteToEEPROM) {
        // The write is tried even after a failed trim command, but its code counts only if the
        // trim succeeded. With codes 0, 13 and 21 from the three sends, the result is 13.
        const std::int32_t written = WriteEEPROM_CMR(ACMRValue);
        if (result == devices::DaqResultOk)
            result = written;
    }
    SetActiveSubChannel(remembered);
    // Sent past SendCmd, which would first select this entry's own sub-channel.
    const std::int32_t restored = FModules->SendAmplCmd(FChannelIndex, 229, AmplCmdBytes({remembered}), 0, false);
    // Codes are not flags: the first failure is the one reported.
    if (result == devices::DaqResultOk)
        result = restored;
    return result;
}

std::int32_t TKVAmplStatus::WriteEEPROM_CMR(std::uint8_t ACMRValue)
{
    return SendCmd(236, AmplCmdBytes({ACMRValue}), 0, false);
}

std::int32_t TKVAmplStatus::SendDIConfig(std::uint8_t AValue)
{
    return SendCmd(227, AmplCmdBytes({AValue}), 0, false);
}

std::int32_t TKVAmplStatus::ReadSTGVoltRange()
{
    // The types and the range count match the row of command 188 in UpdateStatus, so keep the two
    // lists in step. A module outside them is not asked and counts as success.
    if (!AmplCmdTypeIn(Type(), {2, 4, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 42})
        || FAmplStruc.NoOfRanges <= 1)
        return devices::DaqResultOk;
    std::int32_t result = devices::DaqResultOk;
    try {
        QByteArray data;
        result = SendReadCmd(189, data, QByteArray(), 0, false);
        // A reply of another length leaves the recorded range as it was and is not an error.
        if (result == devices::DaqResultOk && data.size() == 1)
            FAmplStruc.STG_Volt_Range = static_cast<std::uint8_t>(data[0]);
    } catch (const std::exception&) {
        // An exception becomes a result code, so the caller handles it like a failed read, and 18
        // is stored as the error ID in both cases.
        result = AmplReadException;
    }
    if (result != devices::DaqResultOk)
        FLastErrorID = 18;
    return result;
}

// ---- UpdateStatus ------------------------------------------------------------------------------

std::int32_t TKVAmplStatus::UpdateStatus()
{
    // The null test must come first, because the lock below and all sends go through FModules.
    if (!FModules || !FModules->IsConnected() || !IsDetected())
        return AmplNotDetected;
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    // Both names are references to the live records, not copies, so a change that a send makes to
    // the record shows in the rows after it.
    const devices::TKVAmplStatusStruc& a = FAmplStruc;
    const devices::TKVAmplStatusStruc& m = FAmplStrucOnModule;
    const std::uint8_t t = Type();

    enum TAmplRowFailure { arfReturned, arfAssert, arfIEPE, arfDisabled };
    std::int32_t result = devices::DaqResultOk;
    // Runs one setting: skipped if it does not apply or an earlier row failed, so the first
    // failure ends the sending. AFailure decides whether a refused command comes back as a code or
    // ends in VELMORA_AMPL_FAIL with a message.
    auto row = [&](bool AApplies, const std::function<std::int32_t()>& ASend, TAmplRowFailure AFailure) {
        if (result != devices::DaqResultOk || !AApplies)
            return;
        // SendCmd selects the sub-channel too, but doing it here first lets a failed selection
        // return as a plain code instead of being reported as a refused setting.
        result = UpdateSubChannel();
        if (result != devices::DaqResultOk)
            return;
        result = ASend();
        if (result == devices::DaqResultOk)
            return;
        switch (AFailure) {
        case arfReturned: return;
        case arfAssert: VELMORA_AMPL_FAIL("Assertion failure");
        case arfIEPE:
            // Only code 1 gets the message about the unsupported current. Other codes are
            // returned.
            if (result == 1)
                VELMORA_AMPL_FAIL("Setting IEPE current is not supported on this module. Please fix by removing the "
                                  "module ID.");
            return;
        case arfDisabled:
            if (result == 1)
                VELMORA_AMPL_FAIL("Setting disabled property is not supported on this module.");
            VELMORA_AMPL_FAIL("Setting disabled property failed.");
        }
    };
    auto send1 = [&](std::uint8_t ACmd, std::uint8_t AValue, std::int32_t AWaitMs) {
        // Captures the arguments by value, because the returned function runs after send1 has
        // ended and its parameters are gone.
        return [=, this]() { return SendCmd(ACmd, AmplCmdBytes({AValue}), AWaitMs, false); };
    };

    row(a.BaseMode != m.BaseMode && t != 7, send1(177, a.BaseMode, (t == 12 || t == 19) ? 50 : 0), arfReturned);
    row(a.IEPECurrent != m.IEPECurrent && !AmplCmdTypeIn(t, {7, 16, 42}), send1(193, a.IEPECurrent, 0), arfIEPE);
    row(a.InputCoupling != m.InputCoupling
            && AmplCmdTypeIn(t, {1, 5, 10, 11, 12, 14, 16, 17, 18, 19, 20, 22, 23, 42}),
        send1(195, a.InputCoupling, 0), arfReturned);
    row(a.CHGHPFilterIndex != m.CHGHPFilterIndex && (t == 12 || t == 19) && SupportsInFWVersion(QStringLiteral("2.1")),
        send1(207, a.CHGHPFilterIndex, 0), arfReturned);
    // The record counts filters from 0 and the command from 1, so index 3 is sent as 4. Type 2
    // takes part only from the firmware check on.
    row(a.FilterIndex != m.FilterIndex
            && (AmplCmdTypeIn(t, {3, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 38, 42})
                || (t == 2 && SupportsInFWVersion(QStringLiteral("1.1")))),
        send1(200, static_cast<std::uint8_t>(a.FilterIndex + 1), 0), arfReturned);
    row(a.BridgeCompl != m.BridgeCompl && AmplCmdTypeIn(t, {2, 4, 8, 9, 14, 16, 21, 42}),
        send1(179, a.BridgeCompl, 200), arfAssert);
    row(a.BridgeShunt != m.BridgeShunt && AmplCmdTypeIn(t, {2, 4, 8, 9, 14, 16, 21, 42}),
        send1(181, a.BridgeShunt, 0), arfAssert);
    row(a.BridgeShort != m.BridgeShort && AmplCmdTypeIn(t, {2, 4, 8, 9, 14, 16, 17, 18, 21, 42}),
        send1(183, a.BridgeShort, 0), arfAssert);
    row(a.STG_Volt_Range != m.STG_Volt_Range
            && AmplCmdTypeIn(t, {2, 4, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 42}) && a.NoOfRanges > 1,
        send1(188, a.STG_Volt_Range, 50), arfAssert);
    row(a.InputSingle != m.InputSingle
            && ((t == 4 && SupportsInFWVersion(QStringLiteral("1.7"))) || AmplCmdTypeIn(t, {14, 16, 17, 18, 21, 42})),
        send1(201, a.InputSingle, 0), arfAssert);
    // Only 1 counts as inverted. SetDoLevel writes 0 or 1 back, so a recorded 2 is sent as 0 and
    // becomes 0 in the record.
    row(a.DOLevelInvert != m.DOLevelInvert && SupportsDoLevel(),
        [this, &a]() { return SetDoLevel(a.DOLevelInvert == 1, false); }, arfAssert);
    row(a.DIConfig != m.DIConfig && SupportsSharedDOAndCnt(), [this, &a]() { return SendDIConfig(a.DIConfig); },
        arfAssert);
    // Voltage, current and mode share command 185, so a change in one resends the set. Type 38
    // gets 2 bytes, the voltage alone. Types 14, 16 and 42, and type 4 with the firmware check
    // met, get 5 bytes with the mode last and a wait of 60 ms. The others get 4 bytes.
    row((a.STG_Voltage != m.STG_Voltage || a.STG_Current != m.STG_Current || a.STG_Curr_Mode != m.STG_Curr_Mode)
            && AmplCmdTypeIn(t, {2, 4, 8, 9, 14, 16, 21, 38, 42}),
        [this, &a, t]() {
            QByteArray data;
            AppendAmplWord(data, a.STG_Voltage);
            if (t == 38)
                return SendCmd(185, data, 10, false);
            AppendAmplWord(data, a.STG_Current);
            if ((t == 4 && SupportsInFWVersion(QStringLiteral("1.5"))) || AmplCmdTypeIn(t, {14, 16, 42})) {
                data.append(static_cast<char>(a.STG_Curr_Mode));
                return SendCmd(185, data, 60, false);
            }
            return SendCmd(185, data, 10, false);
        },
        arfAssert);
    // One command carries both fields as 3 bytes, the voltage word before the supply byte, so a
    // change in either sends both.
    row((a.ExcPowerSupply != m.ExcPowerSupply || a.ExcPowerSupplyV != m.ExcPowerSupplyV)
            && AmplCmdTypeIn(t, {13, 17, 18}),
        [this, &a]() {
            QByteArray data;
            AppendAmplWord(data, a.ExcPowerSupplyV);
            data.append(static_cast<char>(a.ExcPowerSupply));
            return SendCmd(233, data, 10, false);
        },
        arfAssert);
    row(a.CHGInjection != m.CHGInjection && (t == 12 || t == 19), send1(210, a.CHGInjection, 0), arfAssert);
    row(a.CustomRange != m.CustomRange && a.CustomNoOfRanges > 1 && (t == 12 || t == 19),
        send1(205, a.CustomRange, 20), arfAssert);
    row(a.BRDACOffset != m.BRDACOffset && t == 14,
        [this, &a]() {
            QByteArray data;
            AppendAmplWord(data, a.BRDACOffset);
            return SendCmd(212, data, 0, false);
        },
        arfAssert);
    row(a.SelfCheck != m.SelfCheck && AmplCmdTypeIn(t, {14, 16, 42}), send1(245, a.SelfCheck, 0), arfAssert);
    row(a.BridgeLeg != m.BridgeLeg && SupportsBridgeLeg(), send1(216, a.BridgeLeg, 0), arfAssert);
    row(a.ExtCalRef != m.ExtCalRef && SupportsExtCalRef(),
        [this, &a]() { return SendCmd(218, AmplCmdBytes({a.ExtCalRef, 1}), 0, false); }, arfAssert);
    // Depends on the flag of this entry rather than on a type list, and a failure here always ends
    // in a message.
    row(a.Disabled != m.Disabled && FSupportsDisabled, send1(128, a.Disabled, 50), arfDisabled);

    // Copied only when no row failed. After a failure the old copy stays, so the next call resends
    // the settings that had already gone through as well. The copy takes the whole record, so a
    // difference whose row did not apply is no longer seen as one.
    if (result == devices::DaqResultOk)
        FAmplStrucOnModule = FAmplStruc;
    return result;
}

// ---- reads -------------------------------------------------------------------------------------

std::int32_t TKVAmplStatus::QueryModuleType()
{
    QByteArray data;
    const std::int32_t result = SendReadCmd(167, data, QByteArray(), 0, false);
    // A reply that is not one byte long leaves the recorded type unchanged, although the result is
    // still success.
    if (result == devices::DaqResultOk && data.size() == 1)
        FAmplStruc.ModuleType = static_cast<std::uint8_t>(data[0]);
    return result;
}

std::int32_t TKVAmplStatus::ReadActiveSubChannel()
{
    // With a single channel there is nothing to select, so the module is not asked.
    if (NoOfChannels() <= 1)
        return devices::DaqResultOk;
    QByteArray data;
    const std::int32_t result = SendReadCmd(230, data, QByteArray(), 0, false);
    // Brings the recorded selection in line with the module's answer, which UpdateSubChannel then
    // relies on to skip its command.
    if (result == devices::DaqResultOk && data.size() == 1)
        SetActiveSubChannel(static_cast<std::uint8_t>(data[0]));
    return result;
}

void TKVAmplStatus::QuickConnect()
{
    // Fetches the type alone and drops the code, so after a failure the record keeps the type it
    // had.
    QueryModuleType();
}

bool TKVAmplStatus::NewFwNeeded() const
{
    const std::uint8_t t = Type();
    // The same types and version as the row of command 207 in UpdateStatus, which is skipped while
    // this returns true.
    return (t == 12 || t == 19) && !SupportsInFWVersion(QStringLiteral("2.1"));
}

} // namespace velmora::amplifiers
