/*
 * Ties a clamp object to the TEDS of one input: recognises the clamp, stamps calibration data, or
 * gives it a serial number registered in the ERP. Both write paths check with Usable, change the
 * clamp's own image, copy that image over the channel TEDS with WriteProps, then write the input
 * with WriteTeds. A change made to the clamp after WriteProps does not reach the input until the
 * next such copy.
 */
#include "app/standin/CurrentClampHelperStandIn.h"

#include "amplifiers/TedsHelper.h"
#include "families/adapters/SerialNumberProviders.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/DateTime.h"
#include "erp/ERPSerial.h"
#include "erp/MarokinERP.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"

namespace velmora::app {

bool TCurrentClampHelper::Usable(std::int32_t AIndex, const TCurrentClamp* AClamp) const
{
    // The order matters: the helper pointer and the Count check come before Found and Teds, which
    // take the index. A true result also means Teds(AIndex) is non-null, so callers dereference it
    // without a check of their own.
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

void TCurrentClampHelper::InitializeCalibrationData(std::int32_t AIndex, TCurrentClamp* AClamp)
{
    if (!Usable(AIndex, AClamp))
        return;
    AClamp->InitCal(core::Now(), 730, core::AnsiString("KV"));
    AClamp->WriteProps(*TedsHelper->Teds(AIndex));
    TedsHelper->WriteTeds(AIndex);
}

bool TCurrentClampHelper::InitializeTEDS(std::int32_t AChIdx, TCurrentClamp* AClamp, const THWVersionData* AHWVersion)
{
    if (!Usable(AChIdx, AClamp))
        return false;
    QString serialNumber;
    using families::adapters::TSerialNumberProviders;
    if (TSerialNumberProviders::ProvideSerialNumber(families::adapters::snpScanned, {families::adapters::snt10Digits},
                                                    serialNumber) != families::adapters::snprSuccess)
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
    // The clamp and the channel change only from here on, so an unsuccessful scan or a failed ERP
    // request leaves both as they were.
    AClamp->SetSerialNumber(serialNumber);
    teds::TTeds& channel = *TedsHelper->Teds(AChIdx);
    // The adapter kind's WriteProps copies nothing, so setting the channel's header directly is
    // what brings the version into its TEDS.
    if (AHWVersion) {
        // Into the clamp's image as well, which the copy below carries over the channel's.
        for (teds::TTedsHeader* header : {&channel.Header(), &AClamp->Teds().Header()}) {
            header->SetModelNumber(AHWVersion->ModelNumber);
            header->SetVersionLetter(AHWVersion->VersionLetter);
            header->SetVersionNumber(AHWVersion->VersionNumber);
        }
    }
    AClamp->WriteProps(channel);
    return TedsHelper->WriteTeds(AChIdx);
}

} // namespace velmora::app
