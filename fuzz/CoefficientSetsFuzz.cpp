// Fuzz target coefficient_sets: the EtherCAT modules' coefficient sets reading their dates, channel
// count and coefficients over CoE. The input is a byte choosing a module type of the class table,
// the channel count and sub type the information EEPROM reports (2 bytes each), and then the
// records of EthercatFuzzSupport.h (the dates at 0x8020 and the channels' entries at 0x8040 +
// channel among them) over defaults that answer every coefficient. Whatever the answers, a read and its listing never crash; a read that
// reports every transfer answered, written back and read again by a new set, lists the same.
#include "EthercatFuzzSupport.h"

#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/calibration/TavrenCalibClasses.h"

namespace coefficientsetsfuzz {
namespace {

using namespace velmora;

QStringList Listing(ethercat::calibration::TTavrenCalib& ASet)
{
    QStringList list;
    ASet.PrintCalibDataAll(0, list);
    return list;
}

} // namespace
} // namespace coefficientsetsfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace coefficientsetsfuzz;
    return velmora::fuzz::RunInput([&] {
        static const std::uint32_t ids[] = {100, 101, 103, 104, 105, 106, 107, 108, 109, 112, 113, 152, 153, 154, 155,
                                            157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 172, 174,
                                            226, 227, 229, 230, 231, 232, 233, 234, 235, 236, 239, 240, 241, 242, 243,
                                            244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254};
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const std::uint32_t deviceId = ids[input.Byte() % (sizeof(ids) / sizeof(ids[0]))];
        velmora::fuzz::TEthercatFuzzChain chain(deviceId);
        chain.Slave().SetSiiWord(0x200, input.Raw<std::uint16_t>());
        chain.Slave().SetSiiWord(0x202, input.Raw<std::uint16_t>());
        // Every coefficient a set may read answers (float32 1.5, the dates real64), so that a read
        // fails only where a record says so.
        for (std::uint16_t object = 0x8040; object < 0x8050; ++object)
            for (int sub = 1; sub < 64; ++sub)
                chain.Slave().SetEntryValue(object, static_cast<std::uint8_t>(sub), QString(), platform::station::CoeTypeReal32,
                                            QByteArray("\x00\x00\xc0\x3f", 4));
        for (std::uint8_t sub : {5, 6, 9, 10})
            chain.Slave().SetEntryValue(0x8020, sub, QString(), 0x0011, QByteArray("\x00\x00\x00\x00\x20\xf8\xe5\x40", 8));
        chain.ApplyRecords(input);
        if (chain.BringUp() != 0 || chain.Master().FDetectedSlaves.size() != 1)
            return;
        chain.KeepClock();
        const auto made = ethercat::calibration::TavrenCalibClassFor(chain.Master(), 0, static_cast<std::int32_t>(deviceId));
        VELMORA_FUZZ_CHECK(made.IsAssigned());
        std::unique_ptr<ethercat::calibration::TTavrenCalib> set = made.New(&chain.Master());
        const bool read = set->ReadCalibDataAll(0);
        const QStringList listing = Listing(*set);
        if (!read || !set->WriteCalibDataAll(0))
            return;
        std::unique_ptr<ethercat::calibration::TTavrenCalib> again = made.New(&chain.Master());
        VELMORA_FUZZ_CHECK_MSG(again->ReadCalibDataAll(0), again->FailedTransfer());
        const QStringList second = Listing(*again);
        VELMORA_FUZZ_CHECK_MSG(second == listing, velmora::fuzz::Visible(listing.join(QLatin1Char('\n'))) + QStringLiteral("\n  read back\n")
                                                      + velmora::fuzz::Visible(second.join(QLatin1Char('\n'))));
    });
}
