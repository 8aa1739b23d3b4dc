// Fuzz target adapter_teds: the TEDS memory image of a charge calibration adapter (byte 0 first,
// each byte least significant bit first). When its chain holds the calibration capacitor template
// (template 9), the adapter's record is read through the template view, written back into it and
// the memory encoded again: the record read from the new memory writes and encodes to the same
// bits, and reads to the same record again.
#include "FuzzSupport.h"

#include "amplifiers/ChargeAdapterTemplate.h"
#include "core/runtime/Exception.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

namespace adaptertedsfuzz {
namespace {

using namespace velmora;

constexpr std::size_t KAdapterTedsMaxBytes = 2560;

teds::TTemplate* AdapterTedsTemplate(teds::TTeds& ATeds)
{
    teds::TTemplateArray& chain = ATeds.TemplateArray();
    if (!chain.Found())
        return nullptr;
    for (std::int32_t i = 0; i < chain.Count(); ++i) {
        teds::TTemplate* item = chain.Items(i);
        if (item && item->TemplateID() == 9)
            return item;
    }
    return nullptr;
}

QString AdapterTedsRecord(const instruments::TChargeAdapterProps& A)
{
    return QStringList{A.SerialNumber(), QString::number(A.CapacitorValue(), 'g', 17), A.CertNumber(),
                       QString::number(A.CalDate(), 'g', 17), A.CalInitials(), QString::number(A.CalPeriod()),
                       QString::number(A.ExpDate(), 'g', 17)}
        .join(QLatin1Char('|'));
}

// Reads the record of ATeds's adapter template, writes it back and answers the new memory.
QByteArray AdapterTedsRewrite(teds::TTeds& ATeds, teds::TTemplate& ATemplate, instruments::TChargeAdapterProps& ARecord)
{
    {
        amplifiers::TTedsTemplateView view(ATemplate);
        ARecord.ReadProps(view);
    }
    {
        amplifiers::TTedsTemplateView view(ATemplate);
        ARecord.WriteProps(view);
    }
    ATeds.WriteTData();
    return ATeds.BinDataToStr(1, ATeds.DataBitPos());
}

} // namespace
} // namespace adaptertedsfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace adaptertedsfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const QByteArray bytes = input.Bytes(KAdapterTedsMaxBytes);
        teds::TTeds first;
        if (!first.DecodeData(bytes))
            return;
        teds::TTemplate* firstTemplate = AdapterTedsTemplate(first);
        if (!firstTemplate)
            return;
        instruments::TChargeAdapterProps record;
        const QByteArray written = AdapterTedsRewrite(first, *firstTemplate, record);

        teds::TTeds second;
        VELMORA_FUZZ_CHECK_MSG(second.DecodeData(written), velmora::fuzz::Visible(written));
        teds::TTemplate* secondTemplate = AdapterTedsTemplate(second);
        VELMORA_FUZZ_CHECK(secondTemplate != nullptr);
        instruments::TChargeAdapterProps again;
        const QByteArray writtenAgain = AdapterTedsRewrite(second, *secondTemplate, again);
        VELMORA_FUZZ_CHECK_MSG(writtenAgain == written, AdapterTedsRecord(again));

        teds::TTeds third;
        VELMORA_FUZZ_CHECK(third.DecodeData(writtenAgain));
        instruments::TChargeAdapterProps thirdRecord;
        {
            amplifiers::TTedsTemplateView view(*AdapterTedsTemplate(third));
            thirdRecord.ReadProps(view);
        }
        VELMORA_FUZZ_CHECK_MSG(AdapterTedsRecord(thirdRecord) == AdapterTedsRecord(again),
                               AdapterTedsRecord(again) + QStringLiteral(" read back as ") + AdapterTedsRecord(thirdRecord));
    });
}
