// What a simulated EtherCAT module keeps of its identity and calibration, as the real module keeps
// it in its object dictionary: the serial number and the adjustment and calibration dates in object
// 0x8020, one object 0x8040 + channel per channel with float32 gains and offsets (per range where
// the module has ranges), factory-fresh with gains 1 and offsets 0. A module that applies its
// coefficients does so in its own firmware: each sample of a channel is
//     (raw reading + offset) x gain
// with the gain and offset of the input's range as the dictionary holds them at that moment, so
// what the master writes changes the following samples and a module never adjusted reads its
// hidden errors. The layouts are one table by device id (the sub-indices the coefficient sets of
// the program read and write).
// Threads: the layouts are data; a follower takes the slave's store notices on the writer's thread.
#pragma once

#include "platform/station/StationChannel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::platform::station {

class TSimulatedEthercatSlave;

struct TSimulatedCoefficientLayout {
    std::uint32_t DeviceId = 0;
    // The channel objects the module can have (0x8040 .. 0x8040 + MaxObjects - 1); 0: dates only.
    int MaxObjects = 0;
    // Gain and offset pairs per channel; 1: one pair serves every range of the input.
    int Ranges = 1;
    // Sub-indices of range 0's offset and gain; range r's are Step x r further on.
    std::uint8_t OffsetSub = 0;
    std::uint8_t GainSub = 0;
    std::uint8_t Step = 2;
    // A second gain the module keeps beside the first (the fast-rate gain), 0: none. The inputs
    // read through the first.
    std::uint8_t SecondGainSub = 0;
    // The input's unit per stored offset unit (millivolts: 0.001; the first family's 8-channel
    // voltage module keeps float32 counts of a 31-bit full scale of 120 V).
    double OffsetUnit = 0.001;
    // In object 0x8020; 0: the module has no serial-number entry there.
    std::uint8_t SerialSub = 4;
    std::uint8_t AdjustDateSub = 5;
    std::uint8_t CalibDateSub = 6;
    // A module whose ranges lie apart (not Step by Step): the offset and gain sub-indices of each
    // range (its internal shunt's current ranges after the voltage ranges); 0: OffsetSub / GainSub
    // + Step x range.
    std::array<std::uint8_t, 6> RangeOffsetSubs{};
    std::array<std::uint8_t, 6> RangeGainSubs{};
    // Gain corrections the module keeps per channel beside its pairs, one for each of its two
    // low-rate bands (band 0, then band 1 below it), factory-fresh 1; 0: none. Each band takes the
    // rates above the next lower band's top up to its own top (S/s); a reading at a band's rate is
    // (raw + offset) x gain x the band's correction, on every range, and every higher rate reads
    // through the pairs alone.
    std::array<std::uint8_t, 2> CorrectionSubs{};
    std::array<double, 2> CorrectionBandTops{};
    // A module with excitation outputs: the sub-index of the unipolar output's offset (V), its
    // gain after it, then the bipolar output's offset and gain; 0: none. The module drives a set
    // excitation x as (x + offset) x gain.
    std::uint8_t ExcitationVoltageSub = 0;
    // A module with one excitation output per channel (no bipolar one): the pair at
    // ExcitationVoltageSub serves it whatever excitation type is set.
    bool OneExcitationOutput = false;
    // A module with an excitation-current source: the sub-index of its offset (mA), its gain after
    // it; 0: none. The module drives a set current x as (x + offset) x gain.
    std::uint8_t ExcitationCurrentSub = 0;
    // A module that corrects its reading of its own excitation output (its excitation sense) by a
    // pair: the sub-index of its offset (V), its gain after it; 0: none. The module reads a
    // sensed x as (x + offset) x gain.
    std::uint8_t ExcitationSenseSub = 0;
    // A module that corrects its reading of the excitation current it drives (its four-wire
    // current sense) by a pair: the sub-index of its offset (mA), its gain after it; 0: none. The
    // module reports a sensed x as (x + offset) x gain.
    std::uint8_t ExcitationCurrentSenseSub = 0;
    // A module that reads the sense lines of its bridge connector on sense ranges of their own:
    // their count and the sub-indices of sense range 0's offset (mV) and gain, range j's Step x j
    // further on (0: none). Its input reads the sense lines through them (the path
    // TStationAmplifierModel::SenseRangeBase + j).
    int SenseRanges = 0;
    std::uint8_t SenseOffsetSub = 0;
    std::uint8_t SenseGainSub = 0;
    // A module with a common-mode trim per channel: the sub-indices (int32) of its stored setting
    // and of the setting in force until the next power-up, which takes the stored one; 0: none.
    std::uint8_t StoredCmrSub = 0;
    std::uint8_t VolatileCmrSub = 0;
    // A module that keeps each range's gain as its deviation from 1 (gain - 1, factory 0) and no
    // offsets (the first family's thermocouple module): its inputs read raw x (1 + stored).
    bool GainsAsDeviations = false;
    // Its cold-junction sensor's gain, kept the same way (0: none).
    std::uint8_t ColdJunctionGainSub = 0;
    // A module that keeps a gain per range and no offsets (factory 1; the first family's RTD
    // module): its inputs read raw x stored.
    bool GainsOnly = false;
    // A later generation of a module, told apart by the hardware version its sub-module 0
    // reports (0x9000:2, the first dotted part in the top byte): its layout serves from this
    // version on (0: every version).
    std::uint32_t SubModuleHWFrom = 0;
    // A module whose offset unit is a range's own, by range index (the MEMS module keeps counts of
    // its converter's 20-bit scale of each range: 2 x full scale / 2^20); 0: OffsetUnit. Declared
    // after every field that the table's rows without names give in order.
    std::array<double, 4> RangeOffsetUnits{};
    // A module that keeps an angle correction per channel (float32, degrees, factory 0) at this
    // sub-index, which it adds to the inclination it reports about that axis; 0: none.
    std::uint8_t AngleSub = 0;
    // The excitation output's unit and its voltage sense's unit per stored offset unit (V; the
    // 8-channel voltage module with its excitation option keeps millivolts).
    double ExcitationOffsetUnit = 1;
    // A module that keeps its offsets in output units: its inputs read raw x gain + offset.
    bool OffsetsAfterGain = false;
    // A variant of a device id told apart by the device interface it reports (0x8000:1, uint16);
    // its layout serves that interface alone (0: a module that reports none, or 0).
    std::uint16_t DeviceInterface = 0;
    // A module that keeps its pairs per sample-rate group (the fast RTD modules): the highest rate
    // (S/s) of each group but the last, and the sub-indices between one group's pairs and the
    // next's (0, 0, 0: one set of pairs for every rate). Its inputs read through the pairs of the
    // group of the rate they are sampled at.
    std::array<double, 3> RateGroupBounds{};
    std::uint8_t GroupStep = 0;
    // A module that keeps its cold-junction gain as the gain itself (factory 1), not as its
    // deviation from 1; and one that keeps one per sample-rate group, group g's GroupStep x g
    // after ColdJunctionGainSub.
    bool ColdJunctionGainAsFactor = false;
    bool ColdJunctionGainByGroup = false;
};

// The sub-indices of range ARange's offset and gain in a channel object of ALayout (of sample-rate
// group AGroup where the layout has groups).
std::uint8_t SimulatedOffsetSub(const TSimulatedCoefficientLayout& ALayout, int ARange, int AGroup = 0);
std::uint8_t SimulatedGainSub(const TSimulatedCoefficientLayout& ALayout, int ARange, int AGroup = 0);
// The sample-rate groups of a layout (1 for one set of pairs).
int SimulatedRateGroups(const TSimulatedCoefficientLayout& ALayout);
// The sample-rate group bounds (StationRateGroup) of a layout's low-rate bands: group 0 is band 1,
// group 1 band 0, group 2 empty, group 3 the rates above them; 0, 0, 0 for a layout without bands.
std::array<double, 3> SimulatedCorrectionBandBounds(const TSimulatedCoefficientLayout& ALayout);

// The layout of a device id (of its first generation); false for a module the simulation keeps
// no calibration for.
bool SimulatedCoefficientLayout(std::uint32_t ADeviceId, TSimulatedCoefficientLayout& ALayout);
// The layout of the module ASlave is: that of its device id and of the generation its sub-module
// 0's hardware version names.
bool SimulatedCoefficientLayout(const TSimulatedEthercatSlave& ASlave, TSimulatedCoefficientLayout& ALayout);

// Puts the serial number, the two dates (0: never adjusted) and AChannels channel objects (at
// most the layout's) with factory values into the dictionary of ASlave, whose device id has a
// layout; false (nothing added) when it has none.
bool InstallSimulatedCoefficients(TSimulatedEthercatSlave& ASlave, std::uint64_t ASerial, int AChannels);

// The gain and offset (in the input's unit) channel AChannel applies on range ARange now; gain 1
// and offset 0 for what the dictionary does not hold or holds in another size.
TStationCoefficients SimulatedAppliedCoefficients(const TSimulatedEthercatSlave& ASlave,
                                                  const TSimulatedCoefficientLayout& ALayout, int AChannel, int ARange);

// Where channel objects of ALayout keep the cold-junction gain of sample-rate group AGroup (0: the
// layout keeps none).
std::uint8_t SimulatedColdJunctionGainSub(const TSimulatedCoefficientLayout& ALayout, int AGroup = 0);
// The gain channel AChannel applies to its cold-junction sensor now, in sample-rate group AGroup
// where the layout keeps one per group (1 + what it keeps, or what it keeps as a factor; 1 for a
// layout without one).
double SimulatedColdJunctionGain(const TSimulatedEthercatSlave& ASlave, const TSimulatedCoefficientLayout& ALayout,
                                 int AChannel, int AGroup = 0);

// While it lives, station input AInputs[i] reads through the coefficients channel i of ASlave
// holds, drives its excitation outputs through those the channel keeps for them and trims its
// common-mode rejection (trim index i) with the channel's setting in force (its TStationChannel
// coefficients and settings follow every store into the channel objects). Made at the module's
// power-up: each channel's setting in force becomes its stored one. The slave
// and the inputs outlive the follower.
class TSimulatedCoefficientFollower {
public:
    TSimulatedCoefficientFollower(TSimulatedEthercatSlave& ASlave, std::vector<TStationChannel*> AInputs);
    ~TSimulatedCoefficientFollower();
    TSimulatedCoefficientFollower(const TSimulatedCoefficientFollower&) = delete;
    TSimulatedCoefficientFollower& operator=(const TSimulatedCoefficientFollower&) = delete;

    // Applies what the slave holds now (done at construction and after every store).
    void Apply();

private:
    TSimulatedEthercatSlave& FSlave;
    std::vector<TStationChannel*> FInputs;
    TSimulatedCoefficientLayout FLayout;
    int FListener = 0;
};

} // namespace velmora::platform::station
