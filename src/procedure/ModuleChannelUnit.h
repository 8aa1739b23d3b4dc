// One channel of a device module: its kind, its place in the unit, on the calibration test board
// and in the pass sequence; and one point of an overload indication test. Plain values, used on
// the procedure thread.
#pragma once

#include <cstdint>

namespace velmora::procedure {

enum TModuleChannelType : std::uint8_t { mctAI, mctAO, mctCNT, mctCAN };

class TModuleChannel {
public:
    explicit TModuleChannel(TModuleChannelType AChannelType) : FChannelType(AChannelType) {}
    virtual ~TModuleChannel() = default;

    // The channel's index in the data-acquisition application's channel list.
    std::int32_t MarokinChIdx() const { return FChannelOffset + FChannelIndex; }

    static constexpr std::int32_t GetTestBoardChannelCount() { return 8; }
    static constexpr bool IsTestBoardIndexValid(std::int32_t ATestBoardIndex)
    {
        return ATestBoardIndex >= 0 && ATestBoardIndex <= 7;
    }
    bool IsTestBoardIndexValid() const { return IsTestBoardIndexValid(FTestBoardChIdx); }

    TModuleChannelType ChannelType() const { return FChannelType; }
    void SetChannelType(TModuleChannelType AValue) { FChannelType = AValue; }
    std::int32_t ChannelIndex() const { return FChannelIndex; }
    void SetChannelIndex(std::int32_t AValue) { FChannelIndex = AValue; }
    // Index of the module's first channel of this kind in the unit.
    std::int32_t ChannelOffset() const { return FChannelOffset; }
    void SetChannelOffset(std::int32_t AValue) { FChannelOffset = AValue; }
    // Number of physical channels represented.
    std::int32_t ChannelCount() const { return FChannelCount; }
    void SetChannelCount(std::int32_t AValue) { FChannelCount = AValue; }
    // Input of the calibration test board the channel is wired to.
    std::int32_t TestBoardChIdx() const { return FTestBoardChIdx; }
    void SetTestBoardChIdx(std::int32_t AValue) { FTestBoardChIdx = AValue; }
    std::int32_t AmplIndex() const { return FAmplIndex; }
    void SetAmplIndex(std::int32_t AValue) { FAmplIndex = AValue; }
    // Pass in which the channel is measured; computed by the test device.
    std::int32_t PassIndex() const { return FPassIndex; }
    void SetPassIndex(std::int32_t AValue) { FPassIndex = AValue; }

private:
    TModuleChannelType FChannelType;
    std::int32_t FChannelIndex = 0;
    std::int32_t FChannelOffset = 0;
    std::int32_t FChannelCount = 1;
    std::int32_t FTestBoardChIdx = 0;
    std::int32_t FAmplIndex = 0;
    std::int32_t FPassIndex = 0;
};

class TOverloadIndicationPoint {
public:
    virtual ~TOverloadIndicationPoint() = default;

    // The same voltage (exactly) and the same expectation.
    bool ComparePoint(const TOverloadIndicationPoint& APoint) const
    {
        return Voltage == APoint.Voltage && ShouldOverload == APoint.ShouldOverload;
    }

    double Voltage = 0;
    bool ShouldOverload = false;
    bool OverloadDetected = false;
};

} // namespace velmora::procedure
