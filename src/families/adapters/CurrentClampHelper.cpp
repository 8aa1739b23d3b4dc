#include "families/adapters/CurrentClampHelper.h"

#include "families/adapters/SerialNumberProviders.h"

#include "amplifiers/TedsHelper.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/DateTime.h"
#include "devices/layer/KVDaqInterface.h"
#include "erp/ERPSerial.h"
#include "erp/MarokinERP.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"

namespace velmora::families::adapters {

QString CurrentClampTEDSStatusText(TCurrentClampTEDSStatus AStatus)
{
    switch (AStatus) {
    case tsUnsupportedTEDS:
        return QStringLiteral("Unsupported TEDS device");
    case tsNotSupported:
        return QStringLiteral("No TEDS supported");
    case tsNotFound:
        return QStringLiteral("TEDS NOT DETECTED");
    case tsNotInitialized:
        return QStringLiteral("TEDS NOT INITIALIZED");
    case tsDetected:
        return QStringLiteral("Detected");
    }
    return {};
}

void TCurrentClampHelper::ScanTEDS()
{
    if (!TedsHelper)
        return;
    devices::TKVDaqInterfaceSlave* slave = InterfaceSlave;
    const std::int32_t id = slave ? slave->DeviceID() : -1;
    if (slave && slave->IsReady() && (id == 4 || id == 7 || id == 200 || id == 202) && slave->TEDSModule()) {
        TedsHelper->SetDeviceTedsModule(slave->TEDSModule());
        TedsHelper->SetCount(8);
        TedsHelper->ScanTeds();
        FScanned = true;
        return;
    }
    TedsHelper->ClearTeds();
    FScanned = false;
}

bool TCurrentClampHelper::MemoryFound(std::int32_t AIndex) const
{
    return FScanned && TedsHelper && AIndex >= 0 && AIndex < TedsHelper->Count() && TedsHelper->Found(AIndex);
}

bool TCurrentClampHelper::Usable(std::int32_t AIndex, const TCurrentClamp* AClamp) const
{
    return AIndex >= 0 && AIndex <= 7 && AClamp && AClamp->HasTeds() && TedsHelper && AIndex < TedsHelper->Count() &&
           TedsHelper->Found(AIndex) && TedsHelper->Teds(AIndex);
}

bool TCurrentClampHelper::DetectDevice(std::int32_t AIndex, std::unique_ptr<TCurrentClamp>& AClamp) const
{
    if (AIndex < 0 || AIndex > 7)
        return false;
    if (!TedsHelper || AIndex >= TedsHelper->Count() || !TedsHelper->Found(AIndex) || !TedsHelper->Teds(AIndex)) {
        AClamp.reset();
        return false;
    }
    std::unique_ptr<TCurrentClamp> clamp = TCurrentClamp::CreateCurrentClamp(*TedsHelper->Teds(AIndex));
    if (!clamp || !clamp->HasTeds())
        return false;
    AClamp = std::move(clamp);
    return true;
}

bool TCurrentClampHelper::WriteChannel(std::int32_t AIndex)
{
    FLastWriteFailed = !TedsHelper->WriteTeds(AIndex);
    return !FLastWriteFailed;
}

bool TCurrentClampHelper::InitializeCalibrationData(std::int32_t AIndex, TCurrentClamp* AClamp)
{
    FLastWriteFailed = false;
    if (!Usable(AIndex, AClamp))
        return false;
    AClamp->InitCal(core::Now(), 730, core::AnsiString("KV"));
    AClamp->WriteProps(*TedsHelper->Teds(AIndex));
    return WriteChannel(AIndex);
}

bool TCurrentClampHelper::InitializeTEDS(std::int32_t AChIdx, TCurrentClamp* AClamp, const THWVersionData* AHWVersion)
{
    FLastWriteFailed = false;
    if (!Usable(AChIdx, AClamp))
        return false;
    QString serialNumber;
    if (TSerialNumberProviders::ProvideSerialNumber(snpScanned, {snt10Digits}, serialNumber) != snprSuccess)
        return false;
    erp::TMarokinERP& client = MarokinERP ? *MarokinERP : erp::GetMarokinERP();
    erp::TERPSerial serial;
    if (!client.GetSerialBySerialNumber(serialNumber, serial)) {
        core::ShowMessageDialog(QStringLiteral("Failed to initialize TEDS due to ERP error"), core::mtError,
                                {core::mbOK}, core::mrOk, core::sfNone);
        return false;
    }
    serial.WithSerialNumber(serialNumber);
    if (AHWVersion)
        serial.WithDataHWVersion(AHWVersion->FormatToString());
    serial.WithDataModuleName(AClamp->Name());
    const bool registered = serial.IsValid() ? client.UpdateSerial(serial) : client.CreateSerial(serial);
    if (!registered)
        return false;
    AClamp->SetSerialNumber(serialNumber);
    teds::TTeds& channel = *TedsHelper->Teds(AChIdx);
    if (AHWVersion) {
        // Into the clamp's image as well: the copy below carries the clamp's header over the
        // channel's.
        for (teds::TTedsHeader* header : {&channel.Header(), &AClamp->Teds().Header()}) {
            header->SetModelNumber(AHWVersion->ModelNumber());
            header->SetVersionLetter(AHWVersion->VersionLetter());
            header->SetVersionNumber(AHWVersion->VersionNumber());
        }
    }
    AClamp->WriteProps(channel);
    return WriteChannel(AChIdx);
}

} // namespace velmora::families::adapters
