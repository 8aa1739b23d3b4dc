// The simulated slave's cyclic side: its mapped areas, its messages and what it keeps of the
// master's outputs.
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"

#include "platform/station/StationChannel.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace velmora::platform::station {

namespace {

// Plays the module's side of the cyclic exchange. Map turns the object dictionary into lists of
// mapped entries and data channels; Exchange then runs for each frame, starts a session when
// needed, reads the outputs, fills in the next message and passes on a command carried in the
// process data. Samples are made from elapsed time, not from the number of frames, and the last
// second of them is kept for retransmission. Methods ending in Locked expect FLock to be held by
// the caller.
constexpr std::int64_t SecNs = 1000000000;
constexpr std::int64_t TimeMessageNs = 10000000; // a timing device's message period
constexpr int CommandSlotBytes = 14;
// Buffered outputs beyond this many are not kept, which bounds the memory of a long run.
constexpr std::size_t KeptBufferedOutputs = 4096;

bool SecIdIn(std::uint32_t AId, std::initializer_list<std::uint32_t> AIds) { return std::find(AIds.begin(), AIds.end(), AId) != AIds.end(); }

bool SecIsTimeDevice(std::uint32_t AId) { return SecIdIn(AId, {103, 245, 250}); }

// The converters that send 24-bit values, three bytes a sample.
bool SecIs24Bit(std::uint32_t AId)
{
    return SecIdIn(AId, {101, 104, 108, 152, 157, 158, 161, 162, 165, 166, 169, 226, 227, 229, 231, 232, 233, 239, 240, 241, 244, 248, 249, 252})
           || (AId >= 171 && AId <= 175);
}

// The modules whose sample count is a power of two (the count field holds its exponent).
bool SecCountsPowersOfTwo(std::uint32_t AId)
{
    return SecIdIn(AId, {110, 152, 157, 158, 161, 166, 167, 168, 169, 226, 227, 229, 231, 234, 240, 241});
}

// The modules whose messages carry a sample count; the others send one sample a message.
bool SecCountsSamples(std::uint32_t AId)
{
    return SecIdIn(AId, {101, 102, 104, 105, 107, 108, 109, 112, 113, 154, 155, 156, 159, 162, 163, 165, 230, 232, 233, 235, 236,
                         239, 242, 243, 244, 246, 248, 249, 251, 252})
           || (AId >= 170 && AId <= 175);
}

// The position of the count in its byte also limits it: shifted by 3 it has five bits (up to 31
// samples), shifted by 4 it has four (up to 15).
int SecCountShift(std::uint32_t AId) { return SecIdIn(AId, {105, 155, 156, 246, 251}) ? 3 : 4; }

// Bytes stored of a sample and the distance of consecutive samples in a channel entry.
void SecSampleShape(std::uint32_t AId, int& AWidth, int& AStride)
{
    AWidth = 4;
    AStride = 4;
    if (SecIs24Bit(AId)) {
        AWidth = 3;
        AStride = 3;
    } else if (SecIdIn(AId, {105, 110, 155, 156})) {
        AWidth = 2;
        AStride = 2;
    } else if (SecIdIn(AId, {112, 243})) {
        // The width stays 4, so four bytes between consecutive samples are left unwritten.
        AStride = 8;
    } else if (SecIdIn(AId, {107, 159, 246})) {
        // the counter modules' 64-bit counter values
        AWidth = 8;
        AStride = 8;
    }
}

bool SecIsDataChannel(const TSimulatedMappedEntry& AEntry)
{
    // Only whole-byte entries can carry samples, since the message is written byte by byte.
    if (AEntry.Bits < 8 || AEntry.Bit % 8 != 0)
        return false;
    for (const char* prefix : {"T AD", "CH ", "CNT ", "T TC", "AO "})
        if (AEntry.Name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

std::uint64_t SecLittle(const QByteArray& ABytes)
{
    // Bytes beyond the eighth are ignored and missing ones count as zero, so an empty value reads
    // as 0.
    std::uint64_t value = 0;
    for (int i = 0; i < ABytes.size() && i < 8; ++i)
        value |= std::uint64_t(static_cast<std::uint8_t>(ABytes[i])) << (8 * i);
    return value;
}

// The little-endian number of the ABytes bytes at AByte of an area of AAreaBytes bytes; the bytes
// past the area's end count for nothing.
std::uint64_t SecLittleAt(const std::uint8_t* AArea, int AAreaBytes, int AByte, int ABytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < ABytes && i < 8 && AByte + i < AAreaBytes; ++i)
        value |= std::uint64_t(AArea[AByte + i]) << (8 * i);
    return value;
}

constexpr int SecRates[15] = {100, 200, 500, 1000, 2000, 4000, 5000, 6250, 8000, 10000, 12500, 20000, 25000, 31250, 40000};

// The rate of a first-family voltage or strain-gauge module that has no rate setting of its own:
// its converter runs on the distributed clock's SYNC0 pulses, 8 of them a sample for a voltage
// module with hardware major version 1, 16 for the later ones and for the strain-gauge module;
// the nearest rate of the table. 0 when no SYNC0 cycle is set.
int SecSync0Rate(TSimulatedEthercatSlave& ASlave)
{
    const QByteArray cycle = ASlave.Registers(0x09A0, 4);
    const std::uint64_t ns = SecLittle(cycle);
    if (ns == 0)
        return 0;
    // A cycle of 125000 ns gives 1000 Hz with 8 pulses a sample and 500 Hz with 16.
    const bool first = ASlave.Identity().DeviceId != 104 && ASlave.EntryValue(0x1009, 0).startsWith("1.");
    const double rate = double(SecNs) / (double(ns) * (first ? 8.0 : 16.0));
    int nearest = SecRates[0];
    for (const int candidate : SecRates)
        if (std::abs(candidate - rate) < std::abs(nearest - rate))
            nearest = candidate;
    return nearest;
}

// The rate the master set in 0x8020:1: a rate code (1..15) or the rate itself (the fast RTD and
// thermocouple modules and the rack's isolated thermocouple module: the rate itself whatever it
// is). Without one, a
// first-family voltage or strain-gauge module follows its SYNC0 cycle; every other module runs at
// 1000 Hz.
int SecRateOf(TSimulatedEthercatSlave& ASlave)
{
    const std::uint64_t value = ASlave.HasEntry(0x8020, 1) ? SecLittle(ASlave.EntryValue(0x8020, 1)) : 0;
    // The temperature modules take the code of a divider (1 .. 9 for 80, 50, 40, 20, 10, 5, 4, 2
    // and 1), which the master codes from the rate it is asked for: they sample at that many
    // S/s, at their highest rate of 100 S/s where the rate has no code (0).
    if (SecIdIn(ASlave.Identity().DeviceId, {100, 106, 160, 253, 254})) {
        constexpr int dividers[10] = {100, 80, 50, 40, 20, 10, 5, 4, 2, 1};
        return value <= 9 ? dividers[value] : 100;
    }
    // The fast RTD and thermocouple modules and the rack's isolated thermocouple module take the
    // rate itself, from 10 S/s.
    if (SecIdIn(ASlave.Identity().DeviceId, {112, 113, 235, 242, 243}))
        return value >= 1 && value <= 1000000 ? static_cast<int>(value) : 1000;
    // The table is read backwards: code 1 is 40000 Hz, code 15 is 100 Hz. The modules that take
    // the rate itself must have returned before this, or their 10 S/s would be read as a code for
    // 4000 Hz.
    if (value >= 1 && value <= 15)
        return SecRates[15 - value];
    if (value >= 16 && value <= 1000000)
        return static_cast<int>(value);
    if (SecIdIn(ASlave.Identity().DeviceId, {101, 104, 150}))
        if (const int rate = SecSync0Rate(ASlave); rate > 0)
            return rate;
    return 1000;
}

void SecPut(std::uint8_t* AArea, int AByte, std::uint64_t AValue, int ABytes)
{
    // Writes the low ABytes bytes, lowest first, without knowing the area's length: the caller
    // must make sure they fit.
    for (int i = 0; i < ABytes; ++i)
        AArea[AByte + i] = static_cast<std::uint8_t>(AValue >> (8 * i));
}

} // namespace

TSimulatedSampleSource StationInputSampleSource(TStationChannel& AChannel, double AFullScale, int ABits)
{
    // The largest positive code: 8388607 for 24 bits. The clamp keeps the exponent meaningful for
    // odd bit counts.
    const double top = std::ldexp(1.0, std::clamp(ABits, 2, 32) - 1) - 1;
    // The channel is captured by reference and must outlive the returned source. The sample index
    // is ignored; the time alone, turned from ns to ms, picks the reading.
    return [&AChannel, AFullScale, top](std::uint32_t, std::int64_t ATimeNs) -> std::int64_t {
        const double reading = AChannel.SampleAt(static_cast<double>(ATimeNs) / 1e6);
        // With 24 bits and a full scale of 10, a reading of 5 gives 4194303.5, rounded to 4194304.
        // A full scale of zero or less gives 0 instead of a division.
        const double code = AFullScale > 0 ? std::round(reading / AFullScale * top) : 0.0;
        // Readings beyond full scale saturate, at -8388608 and 8388607 for 24 bits.
        return static_cast<std::int64_t>(std::clamp(code, -top - 1, top));
    };
}

TSimulatedSlaveProcessData::TSimulatedSlaveProcessData(TSimulatedEthercatSlave& ASlave) : FSlave(ASlave) {}

void TSimulatedSlaveProcessData::SetSampleSource(int AChannel, TSimulatedSampleSource ASource)
{
    std::lock_guard lock(FLock);
    FSources[AChannel] = std::move(ASource);
}

void TSimulatedSlaveProcessData::DropFrameWithSample(std::uint32_t AIndex)
{
    std::lock_guard lock(FLock);
    // The index waits here until that sample is first made, and is then used up. Sending the
    // sample again does not look at this set, so a retransmission gets through.
    FDrops.insert(AIndex);
}

int TSimulatedSlaveProcessData::SampleRate() const
{
    std::lock_guard lock(FLock);
    return FRate;
}

std::uint32_t TSimulatedSlaveProcessData::SamplesMade() const
{
    std::lock_guard lock(FLock);
    return FNext;
}

QByteArray TSimulatedSlaveProcessData::LastOutputs() const
{
    std::lock_guard lock(FLock);
    return FLastOutputs;
}

QByteArray TSimulatedSlaveProcessData::OutputEntry(const QString& AName) const
{
    std::lock_guard lock(FLock);
    // Entries that do not start on a byte are passed over. One shorter than a byte comes back as
    // its whole byte, neighbouring bits included; an unknown name gives an empty array.
    for (const TSimulatedMappedEntry& entry : FOutputEntries)
        if (entry.Name == AName && entry.Bit % 8 == 0)
            return FLastOutputs.mid(entry.Bit / 8, std::max(1, entry.Bits / 8));
    return {};
}

std::vector<std::pair<std::uint32_t, int>> TSimulatedSlaveProcessData::RetransmitRequests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

std::uint32_t TSimulatedSlaveProcessData::ResentSamples() const
{
    std::lock_guard lock(FLock);
    return FResent;
}

std::vector<QByteArray> TSimulatedSlaveProcessData::BufferedOutputs() const
{
    std::lock_guard lock(FLock);
    return FBufferedOutputs;
}

void TSimulatedSlaveProcessData::Map(int& AOutputBytes, int& AInputBytes)
{
    // Works on a copy of the dictionary, so that FLock is needed only at the end, when the
    // finished lists are put in place.
    const auto dictionary = FSlave.Dictionary();
    auto value = [&](std::uint16_t AIndex, std::uint8_t ASub) -> std::uint64_t {
        const auto object = dictionary.find(AIndex);
        if (object == dictionary.end())
            return 0;
        const auto entry = object->second.Entries.find(ASub);
        return entry == object->second.Entries.end() ? 0 : SecLittle(entry->second.Value);
    };
    auto name = [&](std::uint16_t AIndex, std::uint8_t ASub) {
        const auto object = dictionary.find(AIndex);
        if (object == dictionary.end())
            return QString();
        const auto entry = object->second.Entries.find(ASub);
        return entry == object->second.Entries.end() ? QString() : entry->second.Name;
    };
    std::vector<TSimulatedMappedEntry> outputs;
    std::vector<TSimulatedMappedEntry> inputs;
    int outBits = 0;
    int inBits = 0;
    // The first two process-data sync managers carry the cyclic areas, as the master maps them.
    const int managers = static_cast<int>(std::min<std::uint64_t>(value(0x1C00, 0), 8));
    int taken = 0;
    for (int n = 2; n < managers && taken < 2; ++n) {
        // Sub-index n + 1 holds the type of sync manager n; here 3 means outputs and 4 inputs.
        // Others are skipped without counting towards the two.
        const auto type = static_cast<int>(value(0x1C00, static_cast<std::uint8_t>(n + 1)));
        if (type != 3 && type != 4)
            continue;
        ++taken;
        auto& list = type == 3 ? outputs : inputs;
        int& bits = type == 3 ? outBits : inBits;
        // Sync manager 2 has its assignment in 0x1C12, sync manager 3 in 0x1C13.
        const auto assignment = static_cast<std::uint16_t>(0x1C10 + n);
        const int pdos = static_cast<int>(value(assignment, 0));
        for (int p = 1; p <= pdos; ++p) {
            const auto pdo = static_cast<std::uint16_t>(value(assignment, static_cast<std::uint8_t>(p)));
            const int entries = static_cast<int>(value(pdo, 0));
            for (int e = 1; e <= entries; ++e) {
                // A mapping packs index, sub-index and bit length: 0x60100120 is object 0x6010,
                // sub-index 1, 32 bits.
                const auto mapping = static_cast<std::uint32_t>(value(pdo, static_cast<std::uint8_t>(e)));
                TSimulatedMappedEntry entry;
                entry.Index = static_cast<std::uint16_t>(mapping >> 16);
                entry.SubIndex = static_cast<std::uint8_t>(mapping >> 8);
                entry.Bits = static_cast<int>(mapping & 0xFF);
                entry.Bit = bits;
                // Index 0 is padding: it gets no name, but its bits still count, or everything
                // after it would be misplaced.
                if (entry.Index != 0)
                    entry.Name = name(entry.Index, entry.SubIndex);
                bits += entry.Bits;
                list.push_back(entry);
            }
        }
    }
    std::lock_guard lock(FLock);
    FOutputEntries = std::move(outputs);
    FInputEntries = std::move(inputs);
    // Rounded up to whole bytes: 12 bits take 2.
    FOutputBytes = (outBits + 7) / 8;
    FInputBytes = (inBits + 7) / 8;
    // The found entries point into the lists just replaced, so they must be forgotten together
    // with them.
    FFound.clear();
    FChannels.clear();
    for (std::size_t i = 0; i < FInputEntries.size(); ++i) {
        const TSimulatedMappedEntry& entry = FInputEntries[i];
        if (!SecIsDataChannel(entry))
            continue;
        int bits = entry.Bits;
        // Entries named as further samples extend the channel as long as they follow without a
        // gap: a 32-bit entry and two more of 32 bits make one channel of 12 bytes.
        for (std::size_t j = i + 1; j < FInputEntries.size(); ++j) {
            const TSimulatedMappedEntry& further = FInputEntries[j];
            if (!further.Name.startsWith(QLatin1String(SimulatedFurtherSamplesName)) || further.Bit != entry.Bit + bits)
                break;
            bits += further.Bits;
        }
        FChannels.push_back({entry.Bit / 8, bits / 8});
    }
    FLastInputs = QByteArray(FInputBytes, '\0');
    FLastOutputs = QByteArray(FOutputBytes, '\0');
    // The next exchange then starts a new session, which sizes the history for the new channels.
    FActive = false;
    AOutputBytes = FOutputBytes;
    AInputBytes = FInputBytes;
}

void TSimulatedSlaveProcessData::EndSession()
{
    std::lock_guard lock(FLock);
    FActive = false;
}

void TSimulatedSlaveProcessData::StartSessionLocked(std::int64_t ANowNs)
{
    FActive = true;
    FStartNs = ANowNs;
    FNext = 0;
    // Nothing before this index can be sent again. The lists of requests and buffered outputs, and
    // the count of samples sent again, are left alone and run on across sessions.
    FHeldFrom = 0;
    FToggle = 0;
    FResend.clear();
    // No counter reads as -1, so the first frame's counter counts as new even when it is 0.
    FLastRetransmitCount = -1;
    std::fill(FLastInputs.begin(), FLastInputs.end(), '\0');
    const std::uint32_t id = FSlave.Identity().DeviceId;
    // The rate is fixed here for the whole session; a setting changed later takes effect with the
    // next one. A timing device gets 100, its messages a second.
    FRate = SecIsTimeDevice(id) ? static_cast<int>(SecNs / TimeMessageNs) : SecRateOf(FSlave);
    // One second of codes for every channel, used as a ring: sample i lies in row i modulo the
    // rate.
    FHistory.assign(static_cast<std::size_t>(FRate) * std::max<std::size_t>(FChannels.size(), 1), 0);
}

const TSimulatedMappedEntry* TSimulatedSlaveProcessData::FindLocked(const std::vector<TSimulatedMappedEntry>& AList, const char* AName) const
{
    // The names are a few texts of this file, asked for in every frame: each is looked for in the
    // mapping once and found again by its address.
    for (const TFound& found : FFound)
        if (found.List == &AList && found.Name == AName)
            return found.Entry;
    const TSimulatedMappedEntry* result = nullptr;
    for (const TSimulatedMappedEntry& entry : AList)
        if (entry.Bit % 8 == 0 && entry.Name == QLatin1String(AName)) {
            result = &entry;
            break;
        }
    // A name that is not mapped is remembered too, as nullptr, which spares the search in later
    // frames. The pointers hold until Map replaces the lists.
    FFound.push_back({&AList, AName, result});
    return result;
}

void TSimulatedSlaveProcessData::PutLocked(std::uint8_t* AArea, const std::vector<TSimulatedMappedEntry>& AList, const char* AName,
                                           std::uint64_t AValue, int ABytes) const
{
    // An entry the module does not map is skipped silently. A value wider than its entry is cut to
    // the low bytes, so an 8-byte time stamp in a 32-bit entry keeps its lower half.
    if (const TSimulatedMappedEntry* entry = FindLocked(AList, AName))
        SecPut(AArea, entry->Bit / 8, AValue, std::min(ABytes, std::max(1, entry->Bits / 8)));
}

void TSimulatedSlaveProcessData::ReadOutputsLocked(const std::uint8_t* AOutputs, bool AFromBuffer)
{
    if (AFromBuffer) {
        // Buffered frames are kept apart: they neither change the last outputs nor ask for a
        // retransmission.
        if (FBufferedOutputs.size() < KeptBufferedOutputs)
            FBufferedOutputs.emplace_back(reinterpret_cast<const char*>(AOutputs), FOutputBytes);
        return;
    }
    // Copied over the last frame's, without a new array for every frame.
    if (FLastOutputs.size() != FOutputBytes)
        FLastOutputs.resize(FOutputBytes);
    std::memcpy(FLastOutputs.data(), AOutputs, static_cast<std::size_t>(FOutputBytes));
    auto read = [&](const char* AName, int ABytes) -> std::int64_t {
        const TSimulatedMappedEntry* entry = FindLocked(FOutputEntries, AName);
        // A missing entry gives -1, which no real value can be, as at most four bytes are read.
        if (entry == nullptr)
            return -1;
        return static_cast<std::int64_t>(
            SecLittleAt(AOutputs, FOutputBytes, entry->Bit / 8, std::min(ABytes, std::max(1, entry->Bits / 8))));
    };
    // A retransmit request is new when its counter changed.
    const std::int64_t count = read("RTRCount", 1);
    const std::int64_t first = read("WritePacketNumber", 4);
    const std::int64_t length = read("RTR8count", 1);
    if (count < 0 || first < 0 || length < 0 || count == FLastRetransmitCount)
        return;
    // The counter is noted even when the length is 0, so raising the length later without a new
    // counter asks for nothing.
    FLastRetransmitCount = static_cast<int>(count);
    if (length == 0)
        return;
    FRequests.emplace_back(static_cast<std::uint32_t>(first), static_cast<int>(length));
    // FRequests is the lasting record for the caller; this second list is the queue that the
    // messages use up.
    FResend.emplace_back(static_cast<std::uint32_t>(first), static_cast<int>(length));
}

std::int64_t TSimulatedSlaveProcessData::CodeLocked(int AChannel, std::uint32_t AIndex)
{
    const auto source = FSources.find(AChannel);
    if (source == FSources.end() || !source->second)
        return 0;
    // Each sample has its exact due time, whichever frame carries it: index 250 at 1000 Hz is 250
    // ms after the start. The source is called with FLock held, so it must not wait for a thread
    // that needs this object.
    const std::int64_t due = FStartNs + static_cast<std::int64_t>(static_cast<double>(AIndex) * SecNs / FRate);
    return source->second(AIndex, due);
}

void TSimulatedSlaveProcessData::FillDataMessageLocked(std::uint8_t* AInputs, std::int64_t ANowNs, bool& ADrop)
{
    const std::uint32_t id = FSlave.Identity().DeviceId;
    const std::int64_t elapsed = ANowNs - FStartNs;
    // Sample 0 is due at the start itself, hence the + 1: after 2.5 ms at 1000 Hz three samples
    // are due, 0 to 2. A clock before the start gives none.
    const std::int64_t due = elapsed < 0 ? 0 : elapsed * FRate / SecNs + 1;
    // At most one second is held: older samples were never taken and are gone.
    if (due - static_cast<std::int64_t>(FNext) > FRate) {
        // With 5100 samples due at 1000 Hz and only 100 made, the next one is 4100. The skipped
        // ones have no codes in the history, so the held range must start here as well.
        FNext = static_cast<std::uint32_t>(due - FRate);
        FHeldFrom = FNext;
    }
    int width = 4;
    int stride = 4;
    SecSampleShape(id, width, stride);
    int capacity = 1;
    if (SecCountsSamples(id) || SecCountsPowersOfTwo(id)) {
        capacity = 1 << 30;
        // The smallest channel decides: 30 bytes of 3-byte samples hold (30 - 3) / 3 + 1 = 10. The
        // width is taken off first because the last sample needs no full stride.
        for (const TChannel& channel : FChannels)
            capacity = std::min(capacity, std::max(1, (channel.Bytes - width) / stride + 1));
        if (FChannels.empty())
            capacity = 1;
        if (SecCountsSamples(id))
            capacity = std::min(capacity, (0xFF >> SecCountShift(id)));
    }
    auto round = [&](int AWanted) {
        int n = std::clamp(AWanted, 0, capacity);
        // Rounded down to a power of two, as the count field can only state those: 13 waiting
        // samples give a message of 8, and the rest follow later.
        if (SecCountsPowersOfTwo(id) && n > 0)
            n = 1 << static_cast<int>(std::floor(std::log2(n)));
        return n;
    };
    const std::size_t channels = std::max<std::size_t>(FChannels.size(), 1);
    const std::uint32_t held = std::min<std::uint32_t>(FNext - FHeldFrom, static_cast<std::uint32_t>(FRate));
    std::uint32_t first = 0;
    int n = 0;
    bool resent = false;
    while (!FResend.empty()) {
        // These refer into the queue's front element and must not be used once it is erased.
        auto& [idx, len] = FResend.front();
        // Only the second held can be sent again.
        while (len > 0 && (FNext - idx > held || idx >= FNext)) {
            // With 5000 samples made and 1000 held, a request for four from 3998 loses 3998 and
            // 3999 and starts at 4000.
            ++idx;
            --len;
        }
        if (len <= 0) {
            FResend.erase(FResend.begin());
            continue;
        }
        first = idx;
        // One message takes what fits and the rest stays queued: 20 samples at a capacity of 8 go
        // out as 8, 8 and 4 if the count must be a power of two.
        n = round(len);
        idx += static_cast<std::uint32_t>(n);
        len -= n;
        if (len <= 0)
            FResend.erase(FResend.begin());
        resent = true;
        FResent += static_cast<std::uint32_t>(n);
        break;
    }
    // Requested samples go before new ones. FNext stands still meanwhile, so the new ones stay
    // pending.
    if (!resent) {
        const std::int64_t pending = due - static_cast<std::int64_t>(FNext);
        n = round(static_cast<int>(std::min<std::int64_t>(pending, capacity)));
        if (n == 0)
            return; // nothing new: the frame shows the last message again
        first = FNext;
        for (int k = 0; k < n; ++k) {
            const std::uint32_t index = first + static_cast<std::uint32_t>(k);
            for (std::size_t c = 0; c < channels; ++c)
                FHistory[(index % static_cast<std::uint32_t>(FRate)) * channels + c] = c < FChannels.size() ? CodeLocked(static_cast<int>(c), index) : 0;
            // The sample is in the history and FNext moves on although the frame is lost, so the
            // master sees a gap it can ask for again.
            if (!FDrops.empty() && FDrops.erase(index) != 0)
                ADrop = true;
        }
        FNext += static_cast<std::uint32_t>(n);
    }
    // The message is built in the kept copy and then copied out whole, so a later frame without
    // new samples can repeat it.
    auto* inputs = reinterpret_cast<std::uint8_t*>(FLastInputs.data());
    for (std::size_t c = 0; c < FChannels.size(); ++c)
        for (int k = 0; k < n; ++k) {
            const int at = FChannels[c].Byte + k * stride;
            if (at + width > FInputBytes)
                break;
            const std::uint32_t index = first + static_cast<std::uint32_t>(k);
            // Only the low bytes are written, which keeps the two's complement form: -1 in three
            // bytes is FF FF FF.
            SecPut(inputs, at, static_cast<std::uint64_t>(FHistory[(index % static_cast<std::uint32_t>(FRate)) * channels + c]), width);
        }
    // Flips for every message, a retransmission included, but not for a repeated one, which is how
    // the two can be told apart.
    FToggle ^= 1;
    PutLocked(inputs, FInputEntries, "ReadToggle", static_cast<std::uint64_t>(FToggle) << 2, 1);
    std::uint64_t count = 1u << 4;
    if (SecCountsPowersOfTwo(id))
        count = static_cast<std::uint64_t>(std::lround(std::log2(n))) << 4;
    else if (SecCountsSamples(id))
        count = static_cast<std::uint64_t>(n) << SecCountShift(id);
    PutLocked(inputs, FInputEntries, "SampleCount", count, 1);
    PutLocked(inputs, FInputEntries, "ReadPacketNumber", first, 4);
    std::int64_t left = std::max<std::int64_t>(due - static_cast<std::int64_t>(FNext), 0);
    for (const auto& request : FResend)
        left += request.second;
    // This message plus those still needed, rounded up: 20 samples left at a capacity of 15 give 1
    // + 2 = 3. A value of 1 means nothing else is waiting.
    PutLocked(inputs, FInputEntries, "BufCounter", static_cast<std::uint64_t>(1 + (left + capacity - 1) / capacity), 4);
    std::memcpy(AInputs, inputs, static_cast<std::size_t>(FInputBytes));
}

void TSimulatedSlaveProcessData::FillTimeMessageLocked(std::uint8_t* AInputs, std::int64_t ANowNs)
{
    const std::int64_t elapsed = ANowNs - FStartNs;
    // Message 0 is due at the start: after 25 ms three are due, for 0, 10 and 20 ms.
    const std::int64_t due = elapsed < 0 ? 0 : elapsed / TimeMessageNs + 1;
    if (due - static_cast<std::int64_t>(FNext) > FRate)
        FNext = static_cast<std::uint32_t>(due - FRate);
    if (due <= static_cast<std::int64_t>(FNext))
        return;
    // One message a frame; those overdue follow in the next frames.
    const std::uint32_t m = FNext++;
    auto* inputs = reinterpret_cast<std::uint8_t*>(FLastInputs.data());
    // The stamp is the time the message was due, not the time of the frame, so late messages still
    // lie exactly 10 ms apart.
    const auto stamp = static_cast<std::uint64_t>(FStartNs + std::int64_t(m) * TimeMessageNs);
    FToggle ^= 1;
    PutLocked(inputs, FInputEntries, "ReadToggle", static_cast<std::uint64_t>(FToggle) << 2, 1);
    PutLocked(inputs, FInputEntries, "SampleCount", 1u << 4, 1);
    // The junction counts its messages in steps of 16.
    PutLocked(inputs, FInputEntries, "ReadPacketNumber", (std::uint64_t(m) * 16) & 0x7FFFFFFFu, 4);
    // FNext already counts this message, so the + 1 puts it back: 1 when no other is waiting.
    PutLocked(inputs, FInputEntries, "BufCounter", static_cast<std::uint64_t>(due - FNext + 1), 4);
    PutLocked(inputs, FInputEntries, "Counter", m + 1, 4);
    PutLocked(inputs, FInputEntries, "IntTimestamp", stamp, 8);
    PutLocked(inputs, FInputEntries, "ExtTimestamp", stamp, 8);
    PutLocked(inputs, FInputEntries, "Switch 1", 1, 1);
    std::memcpy(AInputs, inputs, static_cast<std::size_t>(FInputBytes));
}

bool TSimulatedSlaveProcessData::Exchange(const std::uint8_t* AOutputs, std::uint8_t* AInputs, bool AFromBuffer)
{
    // State and time are fetched from the slave before FLock is taken.
    const std::uint16_t state = FSlave.State();
    const std::int64_t now = FSlave.NowNs();
    bool drop = false;
    const std::uint8_t* send = nullptr;
    std::uint8_t* reply = nullptr;
    {
        std::lock_guard lock(FLock);
        // Only in SAFE-OP (4) and OP (8) is there cyclic data. In another state AInputs stays
        // untouched, and the session ends so that the samples start at 0 again afterwards.
        if (state != 4 && state != 8) {
            FActive = false;
            return true;
        }
        if (!FActive)
            StartSessionLocked(now);
        // Outputs come before inputs, so a retransmit request can be answered in the very frame
        // that brings it.
        if (AOutputs != nullptr && FOutputBytes > 0)
            ReadOutputsLocked(AOutputs, AFromBuffer);
        if (AInputs != nullptr && FInputBytes > 0) {
            // The last message goes in first, as the fill methods return without writing when
            // nothing new is due.
            std::memcpy(AInputs, FLastInputs.constData(), static_cast<std::size_t>(FInputBytes));
            if (SecIsTimeDevice(FSlave.Identity().DeviceId))
                FillTimeMessageLocked(AInputs, now);
            else
                FillDataMessageLocked(AInputs, now, drop);
        }
        // A module that carries its commands in its own area.
        const TSimulatedMappedEntry* out = FindLocked(FOutputEntries, "MKTestOutput");
        const TSimulatedMappedEntry* in = FindLocked(FInputEntries, "MKTestInput");
        // Both slots must be mapped and lie wholly inside their areas. Only the pointers are set
        // here; the command itself runs after the lock is released, since CommandSlot takes it
        // again.
        if (AOutputs != nullptr && AInputs != nullptr && out != nullptr && in != nullptr && out->Bit / 8 + CommandSlotBytes <= FOutputBytes
            && in->Bit / 8 + CommandSlotBytes <= FInputBytes) {
            send = AOutputs + out->Bit / 8;
            reply = AInputs + in->Bit / 8;
        }
    }
    if (send != nullptr) {
        CommandSlot(send, reply);
        std::lock_guard lock(FLock);
        // Looked up anew because the lock was free in between and Map may have replaced the lists.
        // The reply is kept so that the next frame starts out with it.
        if (const TSimulatedMappedEntry* in = FindLocked(FInputEntries, "MKTestInput"))
            std::memcpy(FLastInputs.data() + in->Bit / 8, reply, CommandSlotBytes);
    }
    // False means the frame counts as lost, although AInputs has been filled.
    return !drop;
}

void TSimulatedSlaveProcessData::CommandSlot(const std::uint8_t* ASend, std::uint8_t* AReply)
{
    const QByteArray slot(reinterpret_cast<const char*>(ASend), CommandSlotBytes);
    const bool pending = ASend[0] != 0 || ASend[1] != 0;
    bool fresh = false;
    {
        std::lock_guard lock(FLock);
        // The master repeats its outputs in each frame, so a command runs only when its bytes
        // differ from the last. To run the same one twice, a frame whose first two slot bytes are
        // zero must come between.
        if (pending && slot != FLastCommand) {
            FLastCommand = slot;
            fresh = true;
        } else if (!pending) {
            FLastCommand.clear();
        }
    }
    // The module's command handler answers as it does through the mailbox.
    if (fresh)
        FSlave.DeviceCommandDownload(slot);
    QByteArray echo;
    // Asked in each frame, not just after a new command, so an answer that comes later still gets
    // out. One of another length leaves the reply as it was.
    if (FSlave.DeviceCommandUpload(echo) && echo.size() == CommandSlotBytes)
        std::memcpy(AReply, echo.constData(), CommandSlotBytes);
}

} // namespace velmora::platform::station
