// The routing operations of the test board generations: the relay set-up of each mode, channel
// routing, bridge completion, input shorts, CAN and counter supplies, and the commands for counter
// pins, the encoder test, sync pins and the charge adapter.
#include "instruments/testboard/DuvEziTestBoardUnit.h"

#include "core/runtime/Clock.h"
#include "instruments/InstrumentHelpers.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"

#include <initializer_list>
#include <limits>

namespace velmora::instruments {

namespace {

struct TSwitchRef {
    TDuvEziSwitchGroup Group;
    std::int32_t Index;
};

constexpr TSwitchRef A(std::int32_t AIndex) { return {swMainA, AIndex}; }
constexpr TSwitchRef B(std::int32_t AIndex) { return {swMainB, AIndex}; }
constexpr TSwitchRef D(std::int32_t AIndex) { return {swMainD, AIndex}; }
constexpr TSwitchRef H(std::int32_t AIndex) { return {swMainH, AIndex}; }

void EnableAll(TDuvEziStateRegister& ARegister, std::initializer_list<TSwitchRef> ASwitches)
{
    for (const TSwitchRef& item : ASwitches)
        ARegister.Enable(item.Group, item.Index);
}

bool IsOneOf(TTestBoardMode AMode, std::initializer_list<TTestBoardMode> AModes)
{
    for (TTestBoardMode mode : AModes)
        if (mode == AMode)
            return true;
    return false;
}

// The switch number of channel AIndex (from 0) plus AOffset; 0 (no switch) when it is below 1 or
// beyond the integer range, so a negative channel never reaches a real switch.
std::int32_t ChannelSwitch(std::int64_t AIndex, std::int64_t AOffset)
{
    const std::int64_t number = AIndex + AOffset;
    return number < 1 || number > std::numeric_limits<std::int32_t>::max() ? 0 : std::int32_t(number);
}

// The supply or TEDS switch of board channel AIndex mod 8, plus AOffset; 0 (no switch) for a
// negative channel, which would otherwise reach the switch of another channel (-1 + 9 is F8).
std::int32_t BoardChannelSwitch(std::int32_t AIndex, std::int32_t AOffset)
{
    return AIndex < 0 ? 0 : AIndex % 8 + AOffset;
}

QString ChargeAdapterTypeText(TChargeAdapterType AType)
{
    return AType <= catRevision2 ? TTestBoardConsts::GetChargeAdapterTypeName(AType) : QString::number(int(AType));
}

QString ChargeAdapterModeText(TChargeAdapterMode AMode)
{
    return AMode <= caCharge ? TTestBoardConsts::GetChargeAdapterModeName(AMode) : QString::number(int(AMode));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// First generation (and, unless overridden, the second)

bool TDuvEziV1::ApplyMode(TTestBoardMode AMode)
{
    if (!SupportsMode(AMode))
        return false;
    TDuvEziStateRegister& reg = StateRegister();
    reg.Reset();
    switch (AMode) {
    case tbmNone:
    case tbmBridge:
    case tbmTeds: break;
    case tbmAI: EnableAll(reg, {A(1), A(8), B(1)}); break;
    case tbmAIHV: EnableAll(reg, {A(8)}); break;
    case tbmAO: EnableAll(reg, {A(3)}); break;
    case tbmAOMulti: EnableAll(reg, {A(3), A(4)}); break;
    case tbmExcCurrent: EnableAll(reg, {A(5), H(7)}); break;
    case tbmExcFlukeCurrent: EnableAll(reg, {A(1), A(3), A(6), A(8), A(11), A(12)}); break;
    case tbmExcVoltage: EnableAll(reg, {H(7)}); break;
    case tbmCounterExc5V:
    case tbmCounterExc12V:
    case tbmCANSupply: EnableAll(reg, {A(2), A(4)}); break;
    case tbmIEPESpec: EnableAll(reg, {A(3), A(5)}); break;
    case tbmTedsIEPE:
    case tbmTEDSInverse: EnableAll(reg, {D(3)}); break;
    case tbmCMR: EnableAll(reg, {A(1), A(7), A(9), B(1)}); break;
    case tbmRI43Supply12V:
    case tbmExcShunt: EnableAll(reg, {A(4), H(14)}); break;
    case tbmInputType: EnableAll(reg, {A(4), D(1), H(9), H(12)}); break;
    case tbmAlarmPin: EnableAll(reg, {A(2), A(4), D(2)}); break;
    case tbmKVI_HV: EnableAll(reg, {A(8), H(7)}); break;
    case tbmKVI_ACC: EnableAll(reg, {A(1), A(8), B(1), H(7)}); break;
    case tbmKVI_CMR: EnableAll(reg, {A(1), A(7), A(9), B(1), H(7)}); break;
    case tbmIEPEVoltage: EnableAll(reg, {A(3)}); break;
    case tbmAI_RTD: EnableAll(reg, {A(1), A(8), A(9), B(1), H(2), H(5), H(12)}); break;
    case tbmResistance4Wire:
        EnableAll(reg, {A(1), A(6), A(8), A(11), A(12)});
        reg.Set(swMainA, 10, false);
        break;
    case tbmCurrentClamp: EnableAll(reg, {H(4), H(8), H(16)}); break;
    case tbmAICurrent: EnableAll(reg, {A(11)}); break;
    case tbmAICurrentAux: EnableAll(reg, {A(1), A(7), A(8), A(9), A(10), A(11), A(12)}); break;
    case tbmKVI_AICurrent: EnableAll(reg, {A(11), H(7)}); break;
    case tbmExcSense: EnableAll(reg, {A(1), A(6), A(8), A(12)}); break;
    case tbmCMRNoGndMidExc: EnableAll(reg, {A(1), A(6), A(8), B(2), H(9), H(12)}); break;
    case tbmIEPEExcStatus: EnableAll(reg, {A(6), A(12), B(1)}); break;
    case tbmVariableCounters: EnableAll(reg, {A(1), A(4), A(8), A(9), B(1), B(2), D(1)}); break;
    case tbmResistance2Wire: EnableAll(reg, {A(1), A(6), A(8), A(10), A(11), A(12)}); break;
    }
    return true;
}

bool TDuvEziV1::SetChannel(std::int32_t AIndex, bool AValue)
{
    TDuvEziStateRegister& reg = StateRegister();
    const std::int32_t number = ChannelSwitch(AIndex, 1);
    const TTestBoardMode mode = GetMode();
    if (IsOneOf(mode, {tbmAI, tbmIEPESpec, tbmTedsIEPE, tbmCMR, tbmInputType, tbmIEPEVoltage, tbmAICurrent,
                       tbmAICurrentAux, tbmCMRNoGndMidExc, tbmIEPEExcStatus, tbmVariableCounters})) {
        reg.Set(swModuleAnalogIn, number, AValue);
    } else if (IsOneOf(mode, {tbmAO, tbmAOMulti})) {
        reg.Set(swModuleAnalogOut, number, AValue);
    } else if (IsOneOf(mode, {tbmExcCurrent, tbmExcFlukeCurrent, tbmExcVoltage, tbmRI43Supply12V, tbmKVI_HV,
                              tbmKVI_CMR, tbmExcSense, tbmExcShunt})) {
        reg.Set(swModuleBridge, number, AValue);
    } else if (IsOneOf(mode, {tbmBridge, tbmKVI_ACC, tbmAI_RTD, tbmResistance4Wire, tbmCurrentClamp,
                              tbmKVI_AICurrent, tbmResistance2Wire})) {
        reg.Set(swModuleAnalogIn, number, AValue);
        reg.Set(swModuleBridge, number, AValue);
    } else if (mode == tbmTEDSInverse) {
        reg.Set(swModuleAnalogIn, number, AValue);
        reg.Set(swModuleAnalogOut, number, AValue);
    } else if (mode == tbmCounterExc5V) {
        reg.Set(swMainF, BoardChannelSwitch(AIndex, 1), AValue);
    } else if (mode == tbmCounterExc12V) {
        reg.Set(swMainF, BoardChannelSwitch(AIndex, 9), AValue);
    } else if (mode == tbmTeds) {
        reg.Set(swMainE, BoardChannelSwitch(AIndex, 1), AValue);
    } else {
        return false;
    }
    return true;
}

bool TDuvEziV1::EnableChannel(std::int32_t AIndex) { return SetChannel(AIndex, true); }

bool TDuvEziV1::DisableChannel(std::int32_t AIndex) { return SetChannel(AIndex, false); }

bool TDuvEziV1::EnableMultimeter(bool AEnable)
{
    const TTestBoardMode mode = GetMode();
    if (IsOneOf(mode, {tbmAI, tbmAI_RTD, tbmVariableCounters}))
        StateRegister().Set(swMainA, 3, AEnable);
    else if (IsOneOf(mode, {tbmKVI_ACC, tbmIEPEExcStatus}))
        StateRegister().Set(swMainH, 7, AEnable);
    else
        return false;
    return true;
}

bool TDuvEziV1::EnableDebalance(bool AEnable)
{
    if (GetMode() != tbmBridge)
        return false;
    StateRegister().Set(swMainH, 6, AEnable);
    return true;
}

bool TDuvEziV1::EnableLoad(bool AEnable)
{
    if (!IsOneOf(GetMode(), {tbmExcVoltage, tbmIEPEExcStatus}))
        return false;
    StateRegister().Set(swMainH, 1, AEnable);
    return true;
}

bool TDuvEziV1::EnablePPSInput(bool AEnable) { return StateRegister().Set(swMainI, 5, AEnable); }

bool TDuvEziV1::EnablePullUp(bool AEnable)
{
    if (GetMode() != tbmAOMulti)
        return false;
    StateRegister().Set(swMainA, 2, AEnable);
    StateRegister().Set(swMainD, 2, AEnable);
    return true;
}

bool TDuvEziV1::PrepareShortAllChannels()
{
    Log(QStringLiteral("PrepareShortAllChannels"), QStringLiteral("Prepared short all channels"));
    if (!IsOneOf(GetMode(), {tbmAI, tbmAI_RTD, tbmExcSense}))
        return false;
    StateRegister().Disable(swMainA, 1);
    return true;
}

bool TDuvEziV1::ShortHVChannels()
{
    Log(QStringLiteral("ShortHVChannels"), QStringLiteral("Performed short of HV channels"));
    if (!IsOneOf(GetMode(), {tbmAI, tbmAIHV, tbmAI_RTD}))
        return false;
    EnableAll(StateRegister(), {A(7), A(8), A(9)});
    return true;
}

bool TDuvEziV1::SetBridgeMode(TBridgeMode AMode, TBridgeSubType ASubType)
{
    TDuvEziStateRegister& reg = StateRegister();
    reg.Reset();
    EnableAll(reg, {H(7), H(8)});
    switch (ASubType) {
    case bstGM:
    case bstScania:
    case bstInverted: EnableAll(reg, {H(10), H(12)}); break;
    case bstQuarterBridgeInMinusToR:
        reg.Disable(swMainH, 8);
        EnableAll(reg, {H(9), H(12)});
        break;
    case bstNormal: EnableAll(reg, {H(9), H(11)}); break;
    }
    switch (AMode) {
    case bmFull: EnableAll(reg, {H(1), H(3), H(4), H(15), H(16)}); break;
    case bmHalf: EnableAll(reg, {H(4), H(16)}); break;
    case bmQ120:
    case bmQ120_4wire:
        if (ASubType == bstGM) {
            reg.Disable(swMainH, 10);
            EnableAll(reg, {H(2), H(3), H(4)});
        } else {
            EnableAll(reg, {H(15), H(16)});
        }
        break;
    case bmQ350:
    case bmQ350_4wire:
        if (ASubType == bstGM) {
            reg.Disable(swMainH, 10);
            EnableAll(reg, {H(2), H(4)});
        } else {
            EnableAll(reg, {H(16)});
        }
        break;
    case bmResistance120:
        reg.Reset();
        EnableAll(reg, {H(2), H(3), H(4), H(7)});
        break;
    case bmResistance350:
        reg.Reset();
        EnableAll(reg, {H(2), H(4), H(7)});
        break;
    case bmResistance240:
        reg.Reset();
        EnableAll(reg, {H(3), H(4), H(15), H(16), H(7)});
        break;
    default: return false;
    }
    return true;
}

bool TDuvEziV1::EnableCanExcitationMode(TTestBoardCANSupply AMode, std::int32_t AChIdx)
{
    TDuvEziStateRegister& reg = StateRegister();
    reg.Set(swMainI, 1, AMode == tbcsCAN1_5V);
    reg.Set(swMainI, 2, AMode == tbcsCAN2_5V);
    reg.Set(swMainI, 3, AMode == tbcsCAN1_12V);
    reg.Set(swMainI, 4, AMode == tbcsCAN2_12V);
    for (std::int32_t k = 0; k <= 7; ++k) {
        reg.Set(swMainF, k + 1, AMode == tbcsBoardChannels_5V && k == AChIdx);
        reg.Set(swMainF, k + 9, AMode == tbcsBoardChannels_12V && k == AChIdx);
    }
    return true;
}

bool TDuvEziV1::ShortAllChannels(TShortType AType)
{
    Log(QStringLiteral("ShortAllChannels"), QStringLiteral("ShortType=%1").arg(int(AType)));
    return ShortWithRelays(AType);
}

bool TDuvEziV1::ShortWithRelays(TShortType AType)
{
    TDuvEziStateRegister& reg = StateRegister();
    const TTestBoardMode mode = GetMode();
    if (IsOneOf(mode, {tbmAI, tbmAI_RTD, tbmAICurrent, tbmIEPEExcStatus})) {
        reg.Disable(swMainA, 1);
        reg.Disable(swMainA, 8);
        reg.Disable(swMainB, 1);
        switch (AType) {
        case stStandard: EnableAll(reg, {H(10), H(11), A(3), A(4)}); break;
        case stNoGnd: EnableAll(reg, {H(10), H(11), A(3)}); break;
        case stNoGndMidExc: EnableAll(reg, {H(10), H(11), H(1)}); break;
        case stAIRTD: break;
        }
    } else if (mode == tbmAIHV) {
        EnableAll(reg, {A(7), A(8), A(9)});
    } else if (mode == tbmKVI_ACC) {
        reg.Disable(swMainA, 1);
        reg.Disable(swMainA, 8);
        reg.Disable(swMainB, 1);
        EnableAll(reg, {H(10), H(11)});
    } else if (mode == tbmExcSense) {
        reg.Disable(swMainA, 1);
        reg.Disable(swMainA, 8);
        EnableAll(reg, {H(2), H(5)});
    } else {
        return false;
    }
    return true;
}

bool TDuvEziV1::SetCounterPinState(bool AAPin, bool ABPin, bool AZPin)
{
    TTestBoardCommand command;
    const char data[3] = {char(AAPin ? 1 : 0), char(ABPin ? 1 : 0), char(AZPin ? 1 : 0)};
    command.WithCommand(tbcCounterSet).InitCommandData(3, QByteArray(data, 3));
    return Perform(command);
}

bool TDuvEziV1::PerformCounterTest()
{
    Log(QStringLiteral("PerformCounterTest"), QStringLiteral("Performed counter test"));
    TTestBoardCommand command;
    command.WithCommand(tbcInitCounterTest);
    return Perform(command);
}

bool TDuvEziV1::EnableEncoderTest(bool AEnable)
{
    Log(QStringLiteral("EnableEncoderTest"), AEnable ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    TTestBoardCommand command;
    command.WithCommand(tbcEncoderTest).InitCommandData(1, QByteArray(1, char(AEnable ? 1 : 0)));
    return Perform(command);
}

bool TDuvEziV1::GetSyncPinState(std::uint8_t APortIndex, bool& AClockPin, bool& ATriggerPin, bool& AResetPin)
{
    if (APortIndex > 1)
        return false;
    TTestBoardCommand command;
    command.WithCommand(tbcSyncTest).InitCommandData(1, QByteArray(1, char(APortIndex)));
    if (!Accepted(Perform(command), command))
        return false;
    const QByteArray& data = command.ResponseData();
    AResetPin = data.at(1) != 0;
    AClockPin = data.at(2) != 0;
    ATriggerPin = data.at(3) != 0;
    return true;
}

bool TDuvEziV1::SetSyncPinState(std::uint8_t APortIndex, bool AClockPin, bool ATriggerPin, bool AResetPin)
{
    Log(QStringLiteral("SetSyncPinState"), QStringLiteral("PortIndex=%1 ClkPin=%2 TrigPin=%3 ResPin=%4")
                                               .arg(int(APortIndex))
                                               .arg(BoolText(AClockPin), BoolText(ATriggerPin), BoolText(AResetPin)));
    if (APortIndex > 1)
        return false;
    TTestBoardCommand command;
    const char data[4] = {char(APortIndex + 2), char(AResetPin ? 1 : 0), char(AClockPin ? 1 : 0),
                          char(ATriggerPin ? 1 : 0)};
    command.WithCommand(tbcSyncTest).InitCommandData(4, QByteArray(data, 4));
    return Perform(command);
}

bool TDuvEziV1::EnableChargeAdapterMode(TChargeAdapterMode AMode)
{
    const bool revision2 = ChargeAdapterType() == catRevision2;
    bool a = false;
    bool b = false;
    bool z = false;
    bool result = true;
    switch (AMode) {
    case caBypass:
        a = !revision2;
        b = revision2;
        z = !revision2;
        break;
    case caTEDS:
        b = true;
        z = true;
        break;
    case caCharge: a = revision2; break;
    default: result = false;
    }
    SetCounterPinState(a, b, z);
    Log(QStringLiteral("EnableChargeAdapterMode"), QStringLiteral("Type=%1 Mode=%2 APin=%3 BPin=%4 ZPin=%5")
                                                       .arg(ChargeAdapterTypeText(ChargeAdapterType()),
                                                            ChargeAdapterModeText(AMode))
                                                       .arg(int(a))
                                                       .arg(int(b))
                                                       .arg(int(z)));
    if (revision2) {
        // The adapter latches on the pulse: A and B fall back, Z keeps its level.
        core::SleepMs(ChargeAdapterPulseMs);
        SetCounterPinState(false, false, z);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Second generation

bool TDuvEziV2::EnableShortInput(bool AEnable)
{
    TTestBoardCommand command;
    command.WithCommand(tbcShortInput).InitCommandData(1, QByteArray(1, char(AEnable ? 1 : 0)));
    return Perform(command);
}

void TDuvEziV2::PrepareRTDShort()
{
    TDuvEziStateRegister& reg = StateRegister();
    EnableAll(reg, {H(2), H(5), H(9), H(10), H(11), H(12), A(3), A(4)});
    for (std::int32_t channel = 1; channel <= 8; ++channel) {
        reg.Enable(swModuleAnalogIn, channel);
        reg.Enable(swModuleBridge, channel);
    }
}

bool TDuvEziV2::ApplyMode(TTestBoardMode AMode)
{
    if (!EnableShortInput(false))
        return false;
    return TDuvEziV1::ApplyMode(AMode);
}

bool TDuvEziV2::ShortAllChannels(TShortType AType)
{
    Log(QStringLiteral("ShortAllChannels"), QStringLiteral("ShortType=%1").arg(int(AType)));
    if (AType != stAIRTD
        && (IsOneOf(GetMode(), {tbmKVI_ACC, tbmAI_RTD, tbmExcSense}) || AType == stNoGndMidExc))
        return ShortWithRelays(AType);
    // The board shorts the inputs itself, from the all-off state.
    ResetState();
    const bool applied = ApplyStateRegister();
    const bool shorted = EnableShortInput(true);
    if (AType == stAIRTD)
        PrepareRTDShort();
    return applied && shorted;
}

// ---------------------------------------------------------------------------------------------
// Third generation

bool TDuvEziV3::ApplyMode(TTestBoardMode AMode)
{
    TDuvEziStateRegister& reg = StateRegister();
    reg.Reset();
    switch (AMode) {
    case tbmAI: EnableAll(reg, {A(1), A(2), A(8), B(1)}); break;
    case tbmAIHV: EnableAll(reg, {A(2), A(8)}); break;
    case tbmExcVoltage: EnableAll(reg, {H(7)}); break;
    default: break;
    }
    return true;
}

bool TDuvEziV3::SetChannel(std::int32_t AIndex, bool AValue)
{
    const std::int32_t number = ChannelSwitch(AIndex, 1);
    switch (GetMode()) {
    case tbmAI: return StateRegister().Set(swModuleAnalogIn, number, AValue);
    case tbmExcVoltage: return StateRegister().Set(swModuleExcitation, number, AValue);
    default: return false;
    }
}

bool TDuvEziV3::EnableChannel(std::int32_t AIndex) { return SetChannel(AIndex, true); }

bool TDuvEziV3::DisableChannel(std::int32_t AIndex) { return SetChannel(AIndex, false); }

} // namespace velmora::instruments
