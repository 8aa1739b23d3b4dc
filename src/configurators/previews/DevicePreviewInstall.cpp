// The class table of the picture hook (see the header). The table is looked up by the exact class
// name a unit asks for; the Orben and missing-device rows take the request's further fields.
#include "configurators/previews/DevicePreviewInstall.h"

#include "configurators/previews/KVBoxPreviews.h"
#include "configurators/previews/KVOrbenPreview.h"
#include "configurators/previews/KVPelmirPreview.h"
#include "configurators/previews/KVTavrenPreview.h"

#include <QString>

#include <functional>
#include <vector>

namespace velmora::configurators::previews {

namespace {

// Ties a requested class name to the function that builds its preview. Using std::function gives
// every row the same type, whether its lambda ignores the request or reads fields from it.
struct TPreviewClassRow {
    // Only the pointer is kept, so the text must outlive the table; the rows below pass string
    // literals, which last for the whole program.
    const char* ClassName;
    std::function<std::unique_ptr<TDevicePreview>(const devices::TDevicePreviewRequest&)> Create;
};

// Makes the row for a preview that needs nothing from the request at construction. TPreview must
// be default constructible and derive from TDevicePreview, as the returned pointer is converted to
// the base. The name is passed separately and has to match what units ask for, because nothing
// ties it to the template argument.
template <class TPreview>
TPreviewClassRow Row(const char* AClassName)
{
    return {AClassName, [](const devices::TDevicePreviewRequest&) { return std::make_unique<TPreview>(); }};
}

// Fills what the three Orben previews have in common. As a template it needs only that TPreview
// has IsHD and Modules and derives from TDevicePreview. It takes over the preview, which the
// caller has already given its own flags, and hands it back as a base pointer.
template <class TPreview>
std::unique_ptr<TDevicePreview> Orben(const devices::TDevicePreviewRequest& ARequest, std::unique_ptr<TPreview> APreview)
{
    APreview->IsHD = ARequest.IsHD;
    // Modules are added in the order of the request, and an empty list leaves the preview without
    // any. Each module carries its own IsHD, independent of the one set for the whole device
    // above.
    for (const devices::TDevicePreviewModule& m : ARequest.Modules) {
        TKVOrbenModulePreview module;
        module.Index = m.Index;
        module.ModuleType = m.ModuleType;
        module.SubModuleType = m.SubModuleType;
        module.IsHD = m.IsHD;
        APreview->Modules.push_back(module);
    }
    return APreview;
}

const std::vector<TPreviewClassRow>& PreviewClasses()
{
    // Built on the first call and reused afterwards; the language guarantees that this happens
    // once even with several threads. The rows hold only functions, so no preview is created by
    // building the table.
    static const std::vector<TPreviewClassRow> rows = {
        {"TMissingDevicePreview",
         [](const devices::TDevicePreviewRequest& ARequest) {
             // This row is reached only when a unit asks for it by name. A class name missing from
             // the table does not fall back to it but gets null from CreateDevicePreview.
             auto preview = std::make_unique<TMissingDevicePreview>();
             preview->DeviceName = ARequest.DeviceName;
             return std::unique_ptr<TDevicePreview>(std::move(preview));
         }},
        {"TKVOrbenDevicePreview",
         [](const devices::TDevicePreviewRequest& ARequest) {
             // The slice flags exist on this concrete type, so they are set before Orben turns the
             // pointer into a base pointer.
             auto preview = std::make_unique<TKVOrbenDevicePreview>();
             preview->IsTopSlice = ARequest.IsTopSlice;
             preview->IsBottomSlice = ARequest.IsBottomSlice;
             return Orben(ARequest, std::move(preview));
         }},
        {"TKVOrbenRackSlicePreview",
         [](const devices::TDevicePreviewRequest& ARequest) {
             // Only the rack flag is specific to this preview; the modules and the HD flag come
             // from Orben.
             auto preview = std::make_unique<TKVOrbenRackSlicePreview>();
             preview->IsVRack = ARequest.IsVRack;
             return Orben(ARequest, std::move(preview));
         }},
        {"TKVOrbenMiniPreview",
         [](const devices::TDevicePreviewRequest& ARequest) {
             // The mini preview has no fields of its own to fill, so a fresh one goes straight to
             // Orben.
             return Orben(ARequest, std::make_unique<TKVOrbenMiniPreview>());
         }},
        Row<TKVMK43DevicePreview>("TKVMK43DevicePreview"),
        Row<TKVIDevicePreview>("TKVIDevicePreview"),
        Row<TKVPelmirGateDevicePreview>("TKVPelmirGateDevicePreview"),
        Row<TKVPelmirSTG6DevicePreview>("TKVPelmirSTG6DevicePreview"),
        Row<TKVPelmirTH8DevicePreview>("TKVPelmirTH8DevicePreview"),
        Row<TKVPelmirRTD8DevicePreview>("TKVPelmirRTD8DevicePreview"),
        Row<TKVPelmirLV8DevicePreview>("TKVPelmirLV8DevicePreview"),
        Row<TKVPelmirLA8DevicePreview>("TKVPelmirLA8DevicePreview"),
        Row<TKVPelmirDI32DevicePreview>("TKVPelmirDI32DevicePreview"),
        Row<TKVPelmirCNT4DevicePreview>("TKVPelmirCNT4DevicePreview"),
        Row<TKVPelmirAODevicePreview>("TKVPelmirAODevicePreview"),
        Row<TKVPelmirLV16DevicePreview>("TKVPelmirLV16DevicePreview"),
        Row<TKVPelmirLV16_10VDevicePreview>("TKVPelmirLV16_10VDevicePreview"),
        Row<TKVPelmirSTGS8DevicePreview>("TKVPelmirSTGS8DevicePreview"),
        Row<TKVPelmirLA16DevicePreview>("TKVPelmirLA16DevicePreview"),
        Row<TKVPelmirACC8DevicePreview>("TKVPelmirACC8DevicePreview"),
        Row<TKVPelmirHV4DevicePreview>("TKVPelmirHV4DevicePreview"),
        Row<TKVPelmirLVe8DevicePreview>("TKVPelmirLVe8DevicePreview"),
        Row<TKVPelmir4xCANFDDevicePreview>("TKVPelmir4xCANFDDevicePreview"),
        Row<TKVPelmirTHHV4DevicePreview>("TKVPelmirTHHV4DevicePreview"),
        Row<TKVPelmirUNI4DevicePreview>("TKVPelmirUNI4DevicePreview"),
        Row<TKVPelmirRTD8NTCpDevicePreview>("TKVPelmirRTD8NTCpDevicePreview"),
        Row<TKVPelmirUNI8DevicePreview>("TKVPelmirUNI8DevicePreview"),
        Row<TKVPelmirBlankDevicePreview>("TKVPelmirBlankDevicePreview"),
        Row<TKVPelmirLVBAN4DevicePreview>("TKVPelmirLVBAN4DevicePreview"),
        Row<TKVPelmirUNI6DevicePreview>("TKVPelmirUNI6DevicePreview"),
        Row<TKVTavrenTH8DevicePreview>("TKVTavrenTH8DevicePreview"),
        Row<TKVTavrenTH16DevicePreview>("TKVTavrenTH16DevicePreview"),
        Row<TKVTavrenLV4DevicePreview>("TKVTavrenLV4DevicePreview"),
        Row<TKVTavrenLV8DevicePreview>("TKVTavrenLV8DevicePreview"),
        Row<TKVSyncJunctionDevicePreview>("TKVSyncJunctionDevicePreview"),
        Row<TKVSyncJunctionGPSDevicePreview>("TKVSyncJunctionGPSDevicePreview"),
        Row<TKVTavrenSTG3DevicePreview>("TKVTavrenSTG3DevicePreview"),
        Row<TKVTavrenSTG6DevicePreview>("TKVTavrenSTG6DevicePreview"),
        Row<TKVTavrenRTD8DevicePreview>("TKVTavrenRTD8DevicePreview"),
        Row<TKVTavrenCNT4DevicePreview>("TKVTavrenCNT4DevicePreview"),
        Row<TKVTavrenACC4DevicePreview>("TKVTavrenACC4DevicePreview"),
        Row<TKVTavrenACC8DevicePreview>("TKVTavrenACC8DevicePreview"),
        Row<TKVTavrenRTD_HS8DevicePreview>("TKVTavrenRTD_HS8DevicePreview"),
        Row<TKVTavrenHV1DevicePreview>("TKVTavrenHV1DevicePreview"),
        Row<TKVTavrenACC1DevicePreview>("TKVTavrenACC1DevicePreview"),
        Row<TKVSkeldaACC1DevicePreview>("TKVSkeldaACC1DevicePreview"),
        Row<TKVTavrenCAN1DevicePreview>("TKVTavrenCAN1DevicePreview"),
        Row<TKVTavrenSTG1DevicePreview>("TKVTavrenSTG1DevicePreview"),
        Row<TKVSkeldaSTG1DevicePreview>("TKVSkeldaSTG1DevicePreview"),
        Row<TKVTavrenCNT1DevicePreview>("TKVTavrenCNT1DevicePreview"),
        Row<TKVTavrenTH1_HVDevicePreview>("TKVTavrenTH1_HVDevicePreview"),
        Row<TKVTavrenLV1_BNCDevicePreview>("TKVTavrenLV1_BNCDevicePreview"),
        Row<TKVSkeldaMEMSDevicePreview>("TKVSkeldaMEMSDevicePreview"),
        Row<TKVSkeldaMEMSWDevicePreview>("TKVSkeldaMEMSWDevicePreview"),
        Row<TKVPELMIRdMEMSDevicePreview>("TKVPELMIRdMEMSDevicePreview"),
        Row<TKVPELMIRdMEMSWDevicePreview>("TKVPELMIRdMEMSWDevicePreview"),
        Row<TKVTavrenCANFD1DevicePreview>("TKVTavrenCANFD1DevicePreview"),
        Row<TKVSkeldaASI2DevicePreview>("TKVSkeldaASI2DevicePreview"),
        Row<TKVPELMIRdASI2DevicePreview>("TKVPELMIRdASI2DevicePreview"),
        Row<TKVPELMIRdMEMS_SDevicePreview>("TKVPELMIRdMEMS_SDevicePreview"),
        Row<TKVPELMIRdMEMS_SWDevicePreview>("TKVPELMIRdMEMS_SWDevicePreview"),
        Row<TKVPELMIRdMEMS_TDevicePreview>("TKVPELMIRdMEMS_TDevicePreview"),
        Row<TKVPELMIRdMEMS_TWDevicePreview>("TKVPELMIRdMEMS_TWDevicePreview"),
    };
    return rows;
}

} // namespace

// Searches the table from the top and builds a new preview for the first row whose name matches,
// including upper and lower case. The caller owns the result.
std::unique_ptr<TDevicePreview> CreateDevicePreview(const devices::TDevicePreviewRequest& ARequest)
{
    for (const TPreviewClassRow& row : PreviewClasses()) {
        if (ARequest.ClassName == QLatin1String(row.ClassName)) {
            std::unique_ptr<TDevicePreview> preview = row.Create(ARequest);
            // Set here rather than in the rows, so that every kind of preview gets the connector
            // type, including those whose row ignores the request.
            preview->SetConnectorType(ARequest.ConnectorType);
            return preview;
        }
    }
    // An unknown class name is not treated as an error; callers have to be ready for a null
    // preview.
    return nullptr;
}

// Registers CreateDevicePreview with the device layer, which this way sees only its own
// IDevicePreview interface and needs no knowledge of the preview classes.
void InstallDevicePreviews()
{
    // The lambda captures nothing, so the hook depends on no object's lifetime. Converting the
    // pointer passes ownership on, and a null result for an unknown class stays null.
    devices::InstallDevicePreviewHook([](const devices::TDevicePreviewRequest& ARequest) {
        return std::unique_ptr<devices::IDevicePreview>(CreateDevicePreview(ARequest));
    });
}

// Replaces the hook with null. CreateDevicePreview does not depend on the hook and can still be
// called directly.
void UninstallDevicePreviews() { devices::InstallDevicePreviewHook(nullptr); }

} // namespace velmora::configurators::previews
