// Fuzz target ampl_bus_reads: the amplifier bus's readers (the module list built at connect, the
// complete status read with its EEPROM blocks, range and filter tables and the corrections sent
// after it, the diagnostic reads) against the station's simulated module on a simulated USB device,
// with what the module answers taken from the input: its type, firmware and hardware version, then
// records until the end (kind % 6):
//   0  EEPROM bytes: address, piece           3  a fault: kind, command (255: any), frames, value
//   1  a command's reply data: command, piece 4  an EEPROM read's reply length: address, length
//   2  a table: which, up to 15 words          5  a diagnostic reply: which, piece
// Whatever the module answers the readers never crash and no exception leaves them; an echo whose
// command nothing disturbs comes back as sent from the plugged module.
#include "FuzzSupport.h"

#include "amplifiers/AmplifierStation.h"

#include <set>

namespace amplbusreadsfuzz {
namespace {

using namespace velmora;
using namespace velmora::amplifiers::ampltests;

std::vector<std::uint16_t> Words(fuzz::TFuzzInput& AInput)
{
    std::vector<std::uint16_t> words(AInput.Byte() % 16);
    for (std::uint16_t& w : words)
        w = AInput.Raw<std::uint16_t>();
    return words;
}

// The module's answers and the commands they disturb (faults, replaced replies).
std::set<int> ApplyRecords(fuzz::TFuzzInput& AInput, station::TSimAmplModule& AModule, TAmplBusStation& AStation)
{
    std::set<int> disturbed;
    station::TSimAmplModuleMemory& memory = AModule.Memory;
    while (!AInput.Empty()) {
        switch (AInput.Byte() % 6) {
        case 0: {
            const std::uint8_t address = AInput.Byte();
            const QByteArray bytes = AInput.Piece();
            for (qsizetype i = 0; i < bytes.size() && address + i < 256; ++i)
                memory.Eeprom[static_cast<std::size_t>(address + i)] = static_cast<std::uint8_t>(bytes[i]);
            break;
        }
        case 1: {
            const std::uint8_t cmd = AInput.Byte();
            memory.Replies[cmd] = AInput.Piece(amplifiers::AmplMaxFrameData);
            disturbed.insert(cmd);
            break;
        }
        case 2: {
            const std::uint8_t which = AInput.Byte() % 7;
            const std::vector<std::uint16_t> words = Words(AInput);
            std::vector<std::int16_t> signedWords(words.begin(), words.end());
            switch (which) {
            case 0: memory.Ranges = words; break;
            case 1: memory.DACRanges = words; break;
            case 2: memory.CustomRanges = words; break;
            case 3: memory.LowPass = words; break;
            case 4: memory.HighPass = signedWords; break;
            case 5: memory.ChargeHighPass = signedWords; break;
            default:
                memory.RangVer = static_cast<std::uint8_t>(words.empty() ? 0 : words[0]);
                memory.Gain = words.size() < 2 ? 0 : words[1];
                break;
            }
            break;
        }
        case 3: {
            station::TSimAmplFault fault;
            fault.Kind = static_cast<station::TSimAmplFaultKind>(AInput.Byte() % 8);
            const std::uint8_t cmd = AInput.Byte();
            fault.Cmd = cmd == 255 ? -1 : cmd;
            fault.Count = AInput.Byte() % 4 + 1;
            fault.Value = AInput.Byte() % 16;
            AStation.Sim().AddFault(fault);
            disturbed.insert(fault.Cmd);
            break;
        }
        case 4: {
            const std::uint8_t address = AInput.Byte();
            memory.EepromReadLength[address] = AInput.Byte();
            break;
        }
        default: {
            const std::uint8_t which = AInput.Byte() % 5;
            const QByteArray bytes = AInput.Piece(amplifiers::AmplMaxFrameData);
            switch (which) {
            case 0: memory.UpTime = bytes; break;
            case 1: memory.InputStatus = bytes; break;
            case 2: memory.Bias = bytes; break;
            case 3: memory.BridgeVolCurrent = bytes; break;
            default:
                memory.EchoReply = bytes;
                disturbed.insert(85);
                break;
            }
            break;
        }
        }
    }
    return disturbed;
}

} // namespace
} // namespace amplbusreadsfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace amplbusreadsfuzz;
    return velmora::fuzz::RunInput([&] {
        fuzz::TFuzzInput input(AData, ASize);
        TAmplBusStation station;
        station::TSimAmplModule module;
        module.ModuleType = input.Byte();
        module.FWVersion = input.Raw<std::uint16_t>();
        module.HWVersion = input.Raw<std::uint32_t>();
        module.Serial = 0x4711;
        const std::set<int> disturbed = ApplyRecords(input, module, station);
        station.Sim().Plug(0, module);
        station.Bus.InitConnection();
        bool first = true; // the entry of slot 0, where the module is plugged (the others are empty)
        for (const auto& entry : station.Bus.AmplList()) {
            entry->ReadStatus(false);
            (void)entry->ReadUpTime();
            std::int32_t status = 0, more = 0;
            entry->ReadInputStatus(status, more);
            entry->ReadPowerTesterStatus(status);
            bool valid = false;
            float bias = 0;
            entry->ReadBiasVoltage(valid, bias);
            std::uint16_t volts = 0, current = 0;
            entry->ReadBRVolCurrent(volts, current);
            const QByteArray echo("\x01\x02\x03", 3);
            const std::int32_t echoed = entry->ReadEcho(echo);
            if (first && !disturbed.contains(85) && !disturbed.contains(-1))
                VELMORA_FUZZ_CHECK_MSG(echoed == 0, QString::number(echoed));
            first = false;
        }
    });
}
