// Fuzz target ethercat_bringup: a slave's information EEPROM words and CoE answers through the
// master's bring-up (enumeration, identity, versions, device words and flags, sync managers and
// PDO assignments, channel lists). The input is the device id (2 bytes: below 0x8000 one of the
// maker's module ids, else any id) and then the records of EthercatFuzzSupport.h. The bring-up may
// refuse the slave, but never crashes; when it succeeds and the identity words were left alone, the
// one slave it lists is the one on the chain.
#include "EthercatFuzzSupport.h"

namespace ethercatbringupfuzz {
namespace {

std::uint32_t DeviceId(velmora::fuzz::TFuzzInput& AInput)
{
    static const std::uint32_t ids[] = {100, 101, 103, 104, 105, 106, 107, 108, 112, 113, 152, 153, 154, 155, 157, 158,
                                        160, 161, 162, 163, 164, 165, 169, 172, 174, 226, 227, 229, 230, 231, 232, 233,
                                        234, 235, 236, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251,
                                        252, 253, 254};
    const auto raw = AInput.Raw<std::uint16_t>();
    if (raw < 0x8000)
        return ids[raw % (sizeof(ids) / sizeof(ids[0]))];
    return raw & 0x7FFF;
}

} // namespace
} // namespace ethercatbringupfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace ethercatbringupfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const std::uint32_t deviceId = DeviceId(input);
        velmora::fuzz::TEthercatFuzzChain chain(deviceId);
        chain.ApplyRecords(input);
        const int result = chain.BringUp();
        if (result != 0)
            return;
        bool identityTouched = false;
        for (std::uint16_t address : chain.SiiWritten())
            identityTouched = identityTouched || (address >= 0x0008 && address < 0x0010);
        const auto& slaves = chain.Master().FDetectedSlaves;
        VELMORA_FUZZ_CHECK(slaves.size() <= 1);
        if (!identityTouched) {
            VELMORA_FUZZ_CHECK(slaves.size() == 1);
            VELMORA_FUZZ_CHECK_MSG(slaves[0]->SlaveId == deviceId, QString::number(slaves[0]->SlaveId));
        }
    });
}
