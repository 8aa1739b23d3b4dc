// The readings that a two-path rack module with a sensor supply (the strain-gauge, multi-function
// strain-gauge and universal modules) takes from its finished adjustment tests, and the one set of
// value rules that turns readings into the calibration fields of an amplifier record; the
// single-path strain-gauge modules apply the same rules to their own per-channel readings. Each
// module states how its tests fill the points and which texts name what stays stored; the
// arithmetic, the fallbacks and the order in which tests are visited are the same for all.
//
// Threads: the procedure thread of the module that stores its adjustment, like every rack module.
#pragma once

#include "devices/KVAmplTypes.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::amplifiers {
class TKVAmplStatus;
} // namespace velmora::amplifiers

namespace velmora::core {
struct TExtendedLogData;
} // namespace velmora::core

namespace velmora::procedure {
class TAnalogMeasGroup;
class TAnalogMeasurementGroupTest;
class TBridgeResistanceTest;
class TDeviceModule;
class TSingleTest;
} // namespace velmora::procedure

namespace velmora::families::usb {

class TOrbenModule;

using TOrbenReading = std::optional<double>;

// True when every reading is there.
bool OrbenAllRead(std::initializer_list<TOrbenReading> AReadings);

// AValue when it is finite and fits single precision; core::EInvalidOp "Invalid floating point
// operation computing " + AWhat otherwise.
double OrbenFinite(double AValue, const char* AWhat);

// A finished test's group AGroup gives a gain and offset worth storing: every point's measured
// value a number (a reading that got no samples is not), the gain finite and not 0, the offset
// finite, both inside single precision. Otherwise the stored values of its range and path stay, as
// for a test that did not finish, and the procedure log says so as a warning of ALogData ("<serial>
// channel <n> range <r>: no valid gain; the stored values are kept.", without the range for a test
// that has none).
bool OrbenPairComputableOrLogged(const procedure::TDeviceModule& AModule, const procedure::TSingleTest& ATest,
                                 const procedure::TAnalogMeasGroup& AGroup, const core::TExtendedLogData& ALogData);
// The same for the group of an analog measurement group test.
bool OrbenPairComputableOrLogged(const procedure::TDeviceModule& AModule,
                                 const procedure::TAnalogMeasurementGroupTest& ATest,
                                 const core::TExtendedLogData& ALogData);

// F := ASpan / (AHighReading - ALowReading) in single precision, O := (ALowReference - ALowReading
// x F) / F with F as stored; the neutral pair 1 and 0 when either is not finite, F is 0 or a value
// does not fit single precision.
void OrbenTwoPointValues(double ASpan, double ALowReference, double AHighReading, double ALowReading, float& AFactor,
                         float& AOffset);

// k := (AY0 - AY1) / (AX0 - AX1), o := AY0 - k x AX0; AFactor := round(ANumerator / k), AOffset :=
// round(o x 100000 / ADivisor), both in 16 bits (halves to even); AFallback and 0 when either
// fails.
void OrbenLineValues16(double AY0, double AY1, double AX0, double AX1, double ANumerator, double ADivisor,
                       std::int16_t AFallback, std::int16_t& AFactor, std::int16_t& AOffset);

// The excitation-current values of a current range from its low and high point: F :=
// ((AHighReference - ALowReference) / ADivisor) / (AHighReading - ALowReading), offset :=
// (reference / ADivisor) / F - reading at the low point, or at the high point with AOffsetAtHigh,
// F as stored; core::EInvalidOp when either is not finite or does not fit single precision.
void OrbenExcitationCurrentValues(double ALowReference, double AHighReference, double ALowReading, double AHighReading,
                                  double ADivisor, bool AOffsetAtHigh, float& AFactor, float& AOffset);

// Logs a kind of calibration value whose readings are not all there (its stored values stay) as
// a warning of the module's unit and class, method "StoreAdjustmentResults".
class TOrbenNotFinishedLog {
public:
    TOrbenNotFinishedLog(const TOrbenModule& AModule, QString AUnit, QString AClass);
    // "Module=<name> Index=<index>: <AWhat> not finished; the stored values stay".
    void Warn(const QString& AWhat) const;
    // OrbenPairComputableOrLogged of ATest, logged as the warnings above.
    bool PairComputable(const procedure::TAnalogMeasurementGroupTest& ATest) const;

private:
    const TOrbenModule& FModule;
    QString FUnit;
    QString FClass;
};

// How a module's finished tests fill the readings. Point rules answer 0 or 1; VoltagePoint and
// BridgePoint are always set.
struct TOrbenAdjustmentRules {
    // AI tests at this rate give the gains and offsets by range and path; range 0 at any other rate
    // gives the sample-rate gain of its path.
    std::int32_t AIRate = 1000;
    // The point of an excitation-voltage test by its reference.
    std::size_t (*VoltagePoint)(double AReference) = nullptr;
    // The point of a bridge-resistance test.
    std::size_t (*BridgePoint)(const procedure::TBridgeResistanceTest& ATest) = nullptr;
    // The excitation-current adjustment points Low(1), High(1), Low(0), High(0): a current test
    // fills the first one its reference matches (same-value comparison). Without them excitation
    // current tests are not evaluated.
    std::optional<std::array<double, 4>> CurrentPoints;
    // The point of an IEPE-current test by its reference; without it they are not evaluated.
    std::size_t (*IEPEPoint)(double AReference) = nullptr;
    // Every finished test of a group other than AI, excitation and bridge, as it is visited.
    std::function<void(const procedure::TSingleTest&)> OtherTest;
};

// The point rules of the strain-gauge lines: point 1 the 1 V excitation-voltage test, point 0 the
// other one; point 0 the 5 V bridge-resistance test, point 1 the other one.
std::size_t OrbenStrainVoltagePoint(double AReference);
std::size_t OrbenStrainBridgePoint(const procedure::TBridgeResistanceTest& ATest);

// How the excitation-current values of a current range are formed: which references, and which
// point the offset is taken at.
enum TOrbenCurrentRule : std::uint8_t {
    // The module's own adjustment points as references; the offset at the low point.
    ocrAdjustmentPointsLowOffset,
    // The references of the tests that were measured; the offset at the high point.
    ocrTestReferencesHighOffset,
};

class TOrbenAdjustmentReadings {
public:
    using TTestList = std::vector<std::unique_ptr<procedure::TSingleTest>>;

    // Visits the finished tests (tsDone) in list order and keeps the last reading of every point;
    // an AI test whose gain and offset are not worth storing (OrbenPairComputableOrLogged) leaves
    // its point without a reading.
    // An AI test at the AI rate outside ranges 0 .. 3 raises core::ERangeError "Range index <r> out
    // of range". Bridge-resistance tests take their real current with the status's internal load.
    TOrbenAdjustmentReadings(TOrbenAdjustmentRules ARules, const TTestList& ATests,
                             const amplifiers::TKVAmplStatus& AStatus, TOrbenNotFinishedLog ALog);

    // Each store below does nothing when no test of its kind was collected, and logs (keeping the
    // stored values) when one of the readings it needs is missing; a measured value that is not a
    // number counts as missing.

    // RFactor and ROffset of every range of path APath (0 the second path), then RSRDif of the
    // path := sample-rate gain / gain of range 0 (EInvalidOp when that fails).
    void StoreAIPath(devices::TKVAmplStatusStruc& ARecord, std::size_t APath) const;
    // ExcVFactor and ExcVOffset [0] by OrbenTwoPointValues from the low point ALowPoint and the
    // other one; the span is ASpan, or without it the difference of the two points' references.
    void StoreExcitationVoltage(devices::TKVAmplStatusStruc& ARecord, std::size_t ALowPoint,
                                std::optional<double> ASpan, const QString& AMissing) const;
    // The internal check of the excitation voltage: k := (reading 0 - reading 1) / (internal 0 -
    // internal 1), o := reading 0 - k x internal 0; BRVolFactor[0] := round(1 / k), BRVolOffset[0]
    // := round(o x 100000) in 16 bits, 1000 and 0 when that fails.
    void StoreInternalCheck(devices::TKVAmplStatusStruc& ARecord) const;
    // ExcmAFactor[0][ARange] := ((high - low) / d) / (high reading - low reading) and ExcmAOffset
    // [0][ARange] := (reference / d) / F - reading at the offset's point, d = 10 for range 0 and 1
    // for range 1, F as stored; no fallback (EInvalidOp).
    void StoreExcitationCurrent(devices::TKVAmplStatusStruc& ARecord, std::size_t ARange,
                                TOrbenCurrentRule ARule) const;
    // ExcIEPEmAFactor and ExcIEPEmAOffset [0][0] by OrbenTwoPointValues, point 0 the low one.
    void StoreIEPECurrent(devices::TKVAmplStatusStruc& ARecord, const QString& AMissing) const;
    // k := (real 0 - real 1) / (measured 0 - measured 1), o := real 0 - k x measured 0;
    // BRCurrentFactor[0] := round(10 / k), BRCurrentOffset[0] := round(o x 100000 / ADivisor) in 16
    // bits, 10000 and 0 when that fails.
    void StoreBridgeResistance(devices::TKVAmplStatusStruc& ARecord, double ADivisor, const QString& AMissing) const;

private:
    // A reference and the reading taken at it.
    struct TPoint {
        double Reference = 0;
        TOrbenReading Reading;
    };

    void Collect(const procedure::TSingleTest& ATest, const amplifiers::TKVAmplStatus& AStatus);

    TOrbenAdjustmentRules FRules;
    TOrbenNotFinishedLog FLog;
    std::array<std::array<TOrbenReading, 2>, 4> FGain{};
    std::array<std::array<TOrbenReading, 2>, 4> FOffset{};
    std::array<TOrbenReading, 2> FRateGain{};
    std::array<TPoint, 2> FExcitation{};
    std::array<TOrbenReading, 2> FInternal{};
    std::array<TPoint, 4> FCurrent{};
    std::array<TPoint, 2> FIEPE{};
    std::array<TOrbenReading, 2> FMeasuredCurrent{};
    std::array<TOrbenReading, 2> FRealCurrent{};
    bool FHaveAI = false;
    bool FHaveExcitation = false;
    bool FHaveInternal = false;
    bool FHaveCurrent = false;
    bool FHaveIEPE = false;
    bool FHaveBridge = false;
};

} // namespace velmora::families::usb
