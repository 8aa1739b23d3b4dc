// Fuzz target ampl_replies: the reply bytes an amplifier module hands back through the FPGA. The
// first byte chooses: any bytes, which parse to status 0 or 9 with data that lies in the input
// right after the first start byte's header, or to 13 with no data; or a well-formed reply (status
// 0 or 9, up to 28 data bytes, an end byte of any value) behind bytes that hold no start byte,
// whose data comes back exactly.
#include "FuzzSupport.h"

#include "amplifiers/KVAmplModule.h"

namespace amplrepliesfuzz {
namespace {

using velmora::amplifiers::ParseAmplReply;
using velmora::fuzz::TFuzzInput;
using velmora::fuzz::Visible;

void CheckAnyReply(TFuzzInput& AInput)
{
    const QByteArray bytes = AInput.Rest();
    QByteArray data = "old";
    bool noStart = false;
    const std::int32_t result = ParseAmplReply(bytes, data, noStart);
    const qsizetype start = bytes.indexOf('\xA5');
    VELMORA_FUZZ_CHECK(noStart == (start < 0));
    VELMORA_FUZZ_CHECK(result == 0 || result == 9 || result == 13);
    if (result == 13) {
        VELMORA_FUZZ_CHECK(data.isEmpty());
        return;
    }
    VELMORA_FUZZ_CHECK(std::uint8_t(bytes.at(start + 2)) == result);
    const int len = std::uint8_t(bytes.at(start + 1)) - 1;
    VELMORA_FUZZ_CHECK(bytes.size() > start + 3 + std::max(len, 0));
    VELMORA_FUZZ_CHECK_MSG(data == bytes.mid(start + 3, std::max(len, 0)), Visible(data));
}

void CheckWellFormedReply(TFuzzInput& AInput)
{
    const bool status9 = AInput.Byte() & 1;
    const std::uint8_t end = AInput.Byte();
    QByteArray stray = AInput.Piece(16);
    stray.replace('\xA5', '\0');
    const QByteArray payload = AInput.Piece(28);
    QByteArray reply = stray;
    reply.append('\xA5');
    reply.append(char(payload.size() + 1));
    reply.append(char(status9 ? 9 : 0));
    reply.append(payload);
    reply.append(char(end));
    reply.append(AInput.Rest()); // whatever follows the end byte is not looked at
    QByteArray data;
    bool noStart = true;
    VELMORA_FUZZ_CHECK(ParseAmplReply(reply, data, noStart) == (status9 ? 9 : 0));
    VELMORA_FUZZ_CHECK(!noStart);
    VELMORA_FUZZ_CHECK_MSG(data == payload, Visible(data));
}

} // namespace
} // namespace amplrepliesfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace amplrepliesfuzz;
    return velmora::fuzz::RunInput([&] {
        TFuzzInput input(AData, ASize);
        if (input.Byte() % 2 == 0)
            CheckAnyReply(input);
        else
            CheckWellFormedReply(input);
    });
}
