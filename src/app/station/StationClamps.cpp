#include "app/station/StationClamps.h"

#include "app/station/StationSettings.h"
#include "core/runtime/DateTime.h"
#include "families/adapters/CurrentClampUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/StationHighCurrentBench.h"
#include "platform/station/usb/SimulatedUsbDevice.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/TedsConstUnit.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QDate>

#include <memory>

namespace velmora::app {

namespace {

constexpr std::int16_t StationClampChipFamily = 0x23; // DS2433

// A value in [-1, 1) fixed by the text and what it is for (FNV-1a, then a mix).
double StationClampDraw(const QByteArray& AText, std::uint32_t AWhat)
{
    std::uint64_t hash = 1469598103934665603ull ^ AWhat;
    for (const char c : AText) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 31;
    hash *= 0x94D049BB133111EBull;
    hash ^= hash >> 29;
    return double(hash >> 11) / 4503599627370496.0 - 1.0; // 2^52
}

} // namespace

void WriteStationClampCarrierMemory(platform::station::TSimulatedUsbDevice& ADevice)
{
    WriteStationIdentity(ADevice, QByteArrayLiteral("RUVARED4"), StationClampCarrierSerial, StationClampSystemSerial);
}

QByteArray StationClampChipImage(teds::TTeds& ATeds)
{
    ATeds.WriteTData();
    const teds::TTedsProps chip = teds::GetTedsChipProps(StationClampChipFamily);
    const std::int32_t pageDataBits = chip.Page_Bits - 8;
    QByteArray image;
    std::int32_t s = 1;
    for (std::int32_t page = 0; page < chip.Pages && s < ATeds.DataBitPos(); ++page) {
        const core::AnsiString data = ATeds.BinDataToStr(s, pageDataBits);
        image += teds::TTeds::CalcCheckSum(data, false) + data;
        s += pageDataBits;
    }
    return s < ATeds.DataBitPos() ? QByteArray() : image;
}

std::array<platform::station::TStationClampInput, platform::station::StationClampCarrierInputs> StationClampCarrierInputs()
{
    std::array<platform::station::TStationClampInput, platform::station::StationClampCarrierInputs> inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        inputs[i].ChipSerial = {0x41, 0x5D, 0xC4, std::uint8_t(i), 0x00, 0x00};

    // Input 1: the reference transducer's custom current-transducer adapter, its calibrated shunt
    // and the transducer's ratio in the adapter's template (a fixed-shunt adapter holds no ratio).
    teds::TTeds adapter;
    if (adapter.KVI_JWQCreate(core::AnsiString(StationClampAdapterType), teds::JWQTypes()) &&
        adapter.TemplateArray().Count() > 0) {
        teds::TTemplate& props = *adapter.TemplateArray().Items(0);
        props.SetSerialNr(QString::fromLatin1(StationClampAdapterSerial));
        props.SetCurrentShuntCustRes(StationClampAdapterShunt);
        props.SetTransducerConversionRatio(StationClampTransducerRatio);
        // Initialised by the maker with the initialisation's hardware version 1-A-1 and calibrated
        // there on the station's factory date.
        adapter.Header().SetModelNumber(1);
        adapter.Header().SetVersionLetter('A');
        adapter.Header().SetVersionNumber(1);
        props.SetCalDate(core::QDateTimeToDateTime(QDate(2024, 3, 15).startOfDay()));
        props.SetReCalDate(core::QDateTimeToDateTime(QDate(2030, 12, 31).startOfDay()));
        inputs[0].Chip = true;
        inputs[0].TedsImage = StationClampChipImage(adapter);
    }
    // Input 2: a KV-CLAMP-20DC as its model writes it, with the maker's calibration defaults.
    if (const std::unique_ptr<families::adapters::TCurrentClamp> clamp =
            families::adapters::TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-CLAMP-20DC"))) {
        clamp->SetSerialNumber(QString::fromLatin1(StationClampSerial));
        inputs[1].Chip = true;
        inputs[1].TedsImage = StationClampChipImage(clamp->Teds());
    }
    // Input 3: a chip without content.
    inputs[2].Chip = true;
    return inputs;
}

void StationClampBenchOptions(platform::station::TStationHighCurrentBenchOptions& AOptions)
{
    const QByteArray serial(StationClampAdapterSerial);
    AOptions.TransducerRatio = instruments::THighCurrentExternalDevices::DCCTTransformerRatio();
    AOptions.TransducerResistor = instruments::THighCurrentExternalDevices::DCCTReferenceResistor();
    AOptions.ClampRatio = StationClampTransducerRatio;
    AOptions.ClampShunt = StationClampAdapterShunt;
    // Within what the transducer's check allows (0.01 % of 980 A and 0.1 A, also at its zero
    // points): at most 0.049 A and 0.01 A.
    AOptions.ClampGainError = 0.00005 * StationClampDraw(serial, 1);
    AOptions.ClampOffset = 0.00001 * StationClampDraw(serial, 2);
}

void PointHighCurrentInstrumentsAt(platform::station::TDefaultStation& AStation,
                                   instruments::THighCurrentExternalDevices& AHighCurrent, bool AFirstStart)
{
    platform::station::TStationHighCurrentBench* bench = AStation.Running() ? AStation.HighCurrentBench() : nullptr;
    if (!bench)
        return;
    instruments::TSignalGeneratorProps& supply = AHighCurrent.TDKLambdaMainSigGenProps();
    instruments::TMultimeterProps& reference = AHighCurrent.RefMultimeterProps();
    instruments::TMultimeterProps& uut = AHighCurrent.UUTMultimeterProps();
    if (AFirstStart) {
        // The bench has no AC current source.
        AHighCurrent.ChromaSigGenProps().SetUsed(false);
        supply.SetUsed(true);
        reference.SetUsed(true);
        uut.SetUsed(true);
    }
    if (AFirstStart || supply.ComPort().startsWith(QLatin1String("/dev/pts/")))
        supply.SetComPort(bench->SupplyPort());
    if (AFirstStart || reference.IPAddress().startsWith(QLatin1String("127.")))
        reference.SetIPAddress(bench->ReferenceMultimeterAddress());
    if (AFirstStart || uut.IPAddress().startsWith(QLatin1String("127.")))
        uut.SetIPAddress(bench->UUTMultimeterAddress());
    if (AFirstStart || AHighCurrent.ClampTriggerDeviceSerial().isEmpty())
        AHighCurrent.SetClampTriggerDeviceSerial(bench->DeviceSerial());
    if (AFirstStart) {
        // The bench's reference transducer (1680:1 into 0.5 ohm) as the set's 2000:1 model with the
        // shunt value that makes its readings the bus current, certified for a year.
        instruments::TReferenceNolvo& transducer = AHighCurrent.ReferenceNolvo();
        transducer.SetUsed(true);
        transducer.SetModelType(instruments::TReferenceNolvo::ModelType2000N);
        transducer.SetShunt(StationReferenceTransducerShunt());
        transducer.SetOffset(0);
        transducer.SetSerialNumber(QStringLiteral("RT17000001"));
        const QDate due = QDate::currentDate().addYears(1);
        transducer.SetDueDate(core::EncodeDate(due.year(), due.month(), due.day()));
    }
}

double StationReferenceTransducerShunt()
{
    return instruments::THighCurrentExternalDevices::DCCTReferenceResistor() * 2000.0 /
           instruments::THighCurrentExternalDevices::DCCTTransformerRatio();
}

} // namespace velmora::app
