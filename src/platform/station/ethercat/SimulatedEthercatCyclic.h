// A simulated slave's side of the cyclic process data. At the group mapping the slave works out
// its output and input areas from the PDO assignment the master wrote into its dictionary; in
// every frame it takes what is addressed to it from its outputs (command slot, retransmit request,
// LEDs, digital, PWM and analogue outputs, CAN frames: kept for tests) and fills its inputs with
// its next message. A data module numbers its samples by index from its first frame in SafeOp or
// Op, sample i due at i / rate on the slave's time source; samples are made when a frame takes
// them, at most one second is held, and a requested retransmission is resent from that second.
// Messages carry the sample count, the index of their first sample (ReadPacketNumber), the toggle
// bit and the messages still held (BufCounter). A timing device sends one message every 10 ms.
// Threads: the library calls from the master's cyclic thread; tests from any thread (one lock).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace velmora::platform::station {

class TSimulatedEthercatSlave;
class TStationChannel;

// The raw code of one channel's sample AIndex, due at ATimeNs on the slave's time source; the
// slave stores its low bytes as its device kind does (three for the 24-bit converters).
using TSimulatedSampleSource = std::function<std::int64_t(std::uint32_t AIndex, std::int64_t ATimeNs)>;

// A station input read as a converter of ABits bits with full scale AFullScale (in the input's
// unit): code = round(reading / full scale x (2^(ABits-1) - 1)), clamped. The time source of the
// slave must be the station's, in ns (the channel reads in ms). AChannel outlives the source.
TSimulatedSampleSource StationInputSampleSource(TStationChannel& AChannel, double AFullScale, int ABits = 24);

// An input entry whose name begins so and that follows a data channel's entry (or another such
// entry) without a gap holds further samples of that channel: the channel's samples run on into it.
inline constexpr char SimulatedFurtherSamplesName[] = "Further samples";

// One mapped entry of a slave's output or input area, in bits from the area's start.
struct TSimulatedMappedEntry {
    QString Name;
    std::uint16_t Index = 0;
    std::uint8_t SubIndex = 0;
    int Bit = 0;
    int Bits = 0;
};

class TSimulatedSlaveProcessData {
public:
    explicit TSimulatedSlaveProcessData(TSimulatedEthercatSlave& ASlave);

    // ---- the module's samples
    // The source of data channel AChannel (from 0, in mapping order); without one a channel reads 0.
    void SetSampleSource(int AChannel, TSimulatedSampleSource ASource);
    // The frame that carries the first new message with sample AIndex is lost on the wire.
    void DropFrameWithSample(std::uint32_t AIndex);
    // The rate of the session (Hz; from its first frame on) and the samples made so far in it.
    int SampleRate() const;
    std::uint32_t SamplesMade() const;

    // ---- what the master sent, kept for tests
    // The slave's output area as the last frame carried it; the bytes of one named output entry
    // (empty when the slave maps none of that name).
    QByteArray LastOutputs() const;
    QByteArray OutputEntry(const QString& AName) const;
    // Retransmit requests seen (first index, length), and the samples resent.
    std::vector<std::pair<std::uint32_t, int>> RetransmitRequests() const;
    std::uint32_t ResentSamples() const;
    // The output areas of the buffered output frames (analogue outputs, CAN) addressed to it.
    std::vector<QByteArray> BufferedOutputs() const;

    // ---- the library's side
    // Output and input bytes of the slave's areas from the assignment in its dictionary now.
    void Map(int& AOutputBytes, int& AInputBytes);
    // One frame: the slave's output area (AFromBuffer: a buffered output frame) and its input area
    // to fill. False when the frame is to be lost on the wire.
    bool Exchange(const std::uint8_t* AOutputs, std::uint8_t* AInputs, bool AFromBuffer);
    // The 14-byte command slot the master addressed to the slave and its 14-byte reply slot.
    void CommandSlot(const std::uint8_t* ASend, std::uint8_t* AReply);
    // A new session starts with the next frame in SafeOp or Op.
    void EndSession();

private:
    struct TChannel {
        int Byte = 0;  // in the input area
        int Bytes = 0; // the entry's size
    };
    // An entry looked for by name (nullptr: none of that name is mapped).
    struct TFound {
        const std::vector<TSimulatedMappedEntry>* List;
        const char* Name;
        const TSimulatedMappedEntry* Entry;
    };
    void StartSessionLocked(std::int64_t ANowNs);
    void ReadOutputsLocked(const std::uint8_t* AOutputs, bool AFromBuffer);
    void FillDataMessageLocked(std::uint8_t* AInputs, std::int64_t ANowNs, bool& ADrop);
    void FillTimeMessageLocked(std::uint8_t* AInputs, std::int64_t ANowNs);
    std::int64_t CodeLocked(int AChannel, std::uint32_t AIndex);
    const TSimulatedMappedEntry* FindLocked(const std::vector<TSimulatedMappedEntry>& AList, const char* AName) const;
    void PutLocked(std::uint8_t* AArea, const std::vector<TSimulatedMappedEntry>& AList, const char* AName, std::uint64_t AValue,
                   int ABytes) const;

    mutable std::mutex FLock;
    TSimulatedEthercatSlave& FSlave;
    std::vector<TSimulatedMappedEntry> FOutputEntries;
    std::vector<TSimulatedMappedEntry> FInputEntries;
    int FOutputBytes = 0;
    int FInputBytes = 0;
    std::vector<TChannel> FChannels;
    // The entries looked for since the mapping.
    mutable std::vector<TFound> FFound;
    std::map<int, TSimulatedSampleSource> FSources;
    std::set<std::uint32_t> FDrops;
    // The session.
    bool FActive = false;
    std::int64_t FStartNs = 0;
    int FRate = 1000;
    std::uint32_t FNext = 0;     // the next new sample (or message of a timing device)
    std::uint32_t FHeldFrom = 0; // the first sample made since the last that were never taken
    std::uint8_t FToggle = 0;
    std::vector<std::int64_t> FHistory; // the last second of codes, FRate x channels
    std::vector<std::pair<std::uint32_t, int>> FResend;
    std::uint32_t FResent = 0;
    QByteArray FLastInputs;
    // Kept for tests.
    QByteArray FLastOutputs;
    int FLastRetransmitCount = -1;
    std::vector<std::pair<std::uint32_t, int>> FRequests;
    std::vector<QByteArray> FBufferedOutputs;
    QByteArray FLastCommand;
};

} // namespace velmora::platform::station
