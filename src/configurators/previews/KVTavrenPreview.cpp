// The Tavren modules' pictures (see the header); the areas come from the picture table.
#include "configurators/previews/KVTavrenPreview.h"

namespace velmora::configurators::previews {

namespace {

// No function in this group returns null. Each has either one fixed name or a fallback to the
// model's plain picture, so every connector value, known or not, leads to a name. TH8 is of the
// fixed kind.
const char* TKVTavrenTH8DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_TH8";
}

const char* TKVTavrenTH16DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_TH16";
}

// Value 1 means the LEMO picture; 0 and all unknown values mean the plain one.
const char* TKVTavrenLV4DevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "TAVREN_LV4_LEMO" : "TAVREN_LV4";
}

// The connector value is the index, so the order of the names matters. Entry 0 has two roles: it
// is the picture for value 0 and the fallback for values outside the table.
const char* TKVTavrenLV8DevicePreviewPicture(std::int32_t AConnector)
{
    constexpr const char* names[] = {"TAVREN_LV8", "TAVREN_LV8_LEMO", "TAVREN_LV8_DB25", "TAVREN_LV8_L1T2M"};
    // The range test keeps the index inside the four entries. 3 gives TAVREN_LV8_L1T2M, while 0, 4
    // and -1 give TAVREN_LV8. A fifth name would stay unreachable until the upper bound is raised
    // to 4. The Pelmir LV8 function returns null where this one falls back.
    return AConnector >= 1 && AConnector <= 3 ? names[AConnector] : names[0];
}

const char* TKVSyncJunctionDevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_SYNC_JUNCTION";
}

// The GPS junction is a model of its own, not a connector variant of the plain junction, so
// neither function looks at the connector value.
const char* TKVSyncJunctionGPSDevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_SYNC_JUNCTION_GPS";
}

// Only value 1 is special. STG6 below knows further values, so a connector number valid there can
// fall back to the plain picture here.
const char* TKVTavrenSTG3DevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "TAVREN_STG3_L2B10F" : "TAVREN_STG3";
}

// Four known connector values map to three pictures, because 2 and 3 share one.
const char* TKVTavrenSTG6DevicePreviewPicture(std::int32_t AConnector)
{
    // Read from left to right: 1 gives the L2B10F picture, then 2 or 3 give L1B7F, and what
    // remains, such as 0 or 4, gives TAVREN_STG6. Since || binds tighter than the conditional, 2
    // and 3 form one test.
    return AConnector == 1 ? "TAVREN_STG6_L2B10F" : AConnector == 2 || AConnector == 3 ? "TAVREN_STG6_L1B7F" : "TAVREN_STG6";
}

// Value 1 gives the L1S304 picture, any other value the plain one. The suffix differs from model
// to model, so the same connector number does not mean the same picture suffix everywhere.
const char* TKVTavrenRTD8DevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "TAVREN_RTD8_L1S304" : "TAVREN_RTD8";
}

const char* TKVTavrenCNT4DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_CNT4";
}

const char* TKVTavrenACC4DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_ACC4";
}

// Falls back like RTD8: only value 1 leaves the plain picture, here for L1B2F.
const char* TKVTavrenACC8DevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "TAVREN_ACC8_L1B2F" : "TAVREN_ACC8";
}

const char* TKVTavrenRTD_HS8DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_RTD_HS8";
}

const char* TKVTavrenHV1DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_HV1";
}

const char* TKVTavrenACC1DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_ACC1";
}

// The SKELDA names sit beside the TAVREN ones because these models are built through the same
// Tavren base class.
const char* TKVSkeldaACC1DevicePreviewPicture(std::int32_t AConnector)
{
    return "SKELDA_ACC1";
}

const char* TKVTavrenCAN1DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_CAN1";
}

const char* TKVTavrenSTG1DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_STG1";
}

const char* TKVSkeldaSTG1DevicePreviewPicture(std::int32_t AConnector)
{
    return "SKELDA_STG1";
}

const char* TKVTavrenCNT1DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_CNT1";
}

const char* TKVTavrenTH1_HVDevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_TH1_HV";
}

const char* TKVTavrenLV1_BNCDevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_LV1_BNC";
}

const char* TKVSkeldaMEMSDevicePreviewPicture(std::int32_t AConnector)
{
    return "SKELDA_MEMS";
}

// The W picture is tied to a class of its own with a larger size. The connector value does not
// switch between it and SKELDA_MEMS.
const char* TKVSkeldaMEMSWDevicePreviewPicture(std::int32_t AConnector)
{
    return "SKELDA_MEMS_W";
}

// The name starts with PELMIR like those of the rack modules, but this model is built on the
// Tavren base. The prefix of a picture therefore does not tell which base class draws it.
const char* TKVPELMIRdMEMSDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_MEMS";
}

const char* TKVPELMIRdMEMSWDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_MEMS_W";
}

// CANFD1 and CAN1 have equal sizes but different pictures, so a mixed-up name would not be noticed
// from the dimensions.
const char* TKVTavrenCANFD1DevicePreviewPicture(std::int32_t AConnector)
{
    return "TAVREN_CANFD1";
}

const char* TKVSkeldaASI2DevicePreviewPicture(std::int32_t AConnector)
{
    return "SKELDA_ASI2";
}

const char* TKVPELMIRdASI2DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_ASI2";
}

const char* TKVPELMIRdMEMS_SDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_MEMS_S";
}

// S and W are both part of the fixed name: the four pictures with and without S and W belong to
// four classes, and none is reached through the connector value.
const char* TKVPELMIRdMEMS_SWDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_MEMS_S_W";
}

const char* TKVPELMIRdMEMS_TDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_MEMS_T";
}

const char* TKVPELMIRdMEMS_TWDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_MEMS_T_W";
}

} // namespace

// Wide and low, unlike the tall Pelmir plates. The numbers are fixed in code and not taken from
// the picture, so the size is available before BuildImages has run.
std::int32_t TKVTavrenTH8DevicePreview::GetUnscaledHeight() const { return 101; }
std::int32_t TKVTavrenTH8DevicePreview::GetUnscaledWidth() const { return 580; }
void TKVTavrenTH8DevicePreview::BuildImages()
{
    // Qualified to call the base version directly. An unqualified call would be dispatched to this
    // override again and never return. The base step precedes the model's own picture in every
    // override here.
    TKVTavrenDevicePreview::BuildImages();
    // The connector value is read now and turned into a name at once. TH8 ignores it, but the call
    // has the same form for all models, so a variant can be added in the picture function alone.
    LoadModelPicture(TKVTavrenTH8DevicePreviewPicture(ConnectorType()));
}

// Taller than TH8, 142 against 101, at the same width.
std::int32_t TKVTavrenTH16DevicePreview::GetUnscaledHeight() const { return 142; }
std::int32_t TKVTavrenTH16DevicePreview::GetUnscaledWidth() const { return 580; }
void TKVTavrenTH16DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenTH16DevicePreviewPicture(ConnectorType()));
}

// Both LV4 pictures are shown at this one size, because the size does not ask for the connector.
std::int32_t TKVTavrenLV4DevicePreview::GetUnscaledHeight() const { return 105; }
std::int32_t TKVTavrenLV4DevicePreview::GetUnscaledWidth() const { return 580; }
void TKVTavrenLV4DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenLV4DevicePreviewPicture(ConnectorType()));
}

// Eight-channel width differs as well as height: 573 by 144, against 580 by 105 for LV4. All four
// connector pictures share it.
std::int32_t TKVTavrenLV8DevicePreview::GetUnscaledHeight() const { return 144; }
std::int32_t TKVTavrenLV8DevicePreview::GetUnscaledWidth() const { return 573; }
void TKVTavrenLV8DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    // With connector value 2 the table gives TAVREN_LV8_DB25, which is then loaded. With 9 the
    // table gives entry 0, so the plain picture is loaded instead of none.
    LoadModelPicture(TKVTavrenLV8DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVSyncJunctionDevicePreview::GetUnscaledHeight() const { return 102; }
std::int32_t TKVSyncJunctionDevicePreview::GetUnscaledWidth() const { return 580; }
void TKVSyncJunctionDevicePreview::BuildImages()
{
    // The two sync junctions go through a base class of their own. Calling TKVTavrenDevicePreview
    // here, as the other models do, would bypass whatever TKVSyncJunctionPreviewBase adds.
    TKVSyncJunctionPreviewBase::BuildImages();
    LoadModelPicture(TKVSyncJunctionDevicePreviewPicture(ConnectorType()));
}

// Same size as the plain junction, so the two can replace each other in a layout without moving
// their neighbours.
std::int32_t TKVSyncJunctionGPSDevicePreview::GetUnscaledHeight() const { return 102; }
std::int32_t TKVSyncJunctionGPSDevicePreview::GetUnscaledWidth() const { return 580; }
void TKVSyncJunctionGPSDevicePreview::BuildImages()
{
    TKVSyncJunctionPreviewBase::BuildImages();
    LoadModelPicture(TKVSyncJunctionGPSDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenSTG3DevicePreview::GetUnscaledHeight() const { return 102; }
std::int32_t TKVTavrenSTG3DevicePreview::GetUnscaledWidth() const { return 580; }
void TKVTavrenSTG3DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenSTG3DevicePreviewPicture(ConnectorType()));
}

// Matches LV8 and ACC8 at 573 by 144, not the smaller STG3.
std::int32_t TKVTavrenSTG6DevicePreview::GetUnscaledHeight() const { return 144; }
std::int32_t TKVTavrenSTG6DevicePreview::GetUnscaledWidth() const { return 573; }
void TKVTavrenSTG6DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    // Changing the connector from 2 to 3 loads the same picture again; changing it from 1 to 2
    // brings a different one.
    LoadModelPicture(TKVTavrenSTG6DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenRTD8DevicePreview::GetUnscaledHeight() const { return 105; }
std::int32_t TKVTavrenRTD8DevicePreview::GetUnscaledWidth() const { return 580; }
void TKVTavrenRTD8DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenRTD8DevicePreviewPicture(ConnectorType()));
}

// As high as LV4 but narrower, 569 against 580, so equal height does not imply equal width.
std::int32_t TKVTavrenCNT4DevicePreview::GetUnscaledHeight() const { return 105; }
std::int32_t TKVTavrenCNT4DevicePreview::GetUnscaledWidth() const { return 569; }
void TKVTavrenCNT4DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenCNT4DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenACC4DevicePreview::GetUnscaledHeight() const { return 105; }
std::int32_t TKVTavrenACC4DevicePreview::GetUnscaledWidth() const { return 580; }
void TKVTavrenACC4DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenACC4DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenACC8DevicePreview::GetUnscaledHeight() const { return 144; }
std::int32_t TKVTavrenACC8DevicePreview::GetUnscaledWidth() const { return 573; }
void TKVTavrenACC8DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenACC8DevicePreviewPicture(ConnectorType()));
}

// One unit higher than the RTD8 model, which has connector variants where this one has a single
// picture.
std::int32_t TKVTavrenRTD_HS8DevicePreview::GetUnscaledHeight() const { return 106; }
std::int32_t TKVTavrenRTD_HS8DevicePreview::GetUnscaledWidth() const { return 580; }
void TKVTavrenRTD_HS8DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenRTD_HS8DevicePreviewPicture(ConnectorType()));
}

// From here on the modules are much narrower, 161 to 205 units against about 570 to 580 above.
// They need their own scaling if both kinds are to fill the same space.
std::int32_t TKVTavrenHV1DevicePreview::GetUnscaledHeight() const { return 111; }
std::int32_t TKVTavrenHV1DevicePreview::GetUnscaledWidth() const { return 161; }
void TKVTavrenHV1DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenHV1DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenACC1DevicePreview::GetUnscaledHeight() const { return 93; }
std::int32_t TKVTavrenACC1DevicePreview::GetUnscaledWidth() const { return 161; }
void TKVTavrenACC1DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenACC1DevicePreviewPicture(ConnectorType()));
}

// Lower than the Tavren ACC1, 72 against 93, and one unit wider.
std::int32_t TKVSkeldaACC1DevicePreview::GetUnscaledHeight() const { return 72; }
std::int32_t TKVSkeldaACC1DevicePreview::GetUnscaledWidth() const { return 162; }
void TKVSkeldaACC1DevicePreview::BuildImages()
{
    // The Skelda models use the Tavren base step, so a change to
    // TKVTavrenDevicePreview::BuildImages affects them as well.
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVSkeldaACC1DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenCAN1DevicePreview::GetUnscaledHeight() const { return 93; }
std::int32_t TKVTavrenCAN1DevicePreview::GetUnscaledWidth() const { return 161; }
void TKVTavrenCAN1DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenCAN1DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenSTG1DevicePreview::GetUnscaledHeight() const { return 93; }
std::int32_t TKVTavrenSTG1DevicePreview::GetUnscaledWidth() const { return 161; }
void TKVTavrenSTG1DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenSTG1DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVSkeldaSTG1DevicePreview::GetUnscaledHeight() const { return 72; }
std::int32_t TKVSkeldaSTG1DevicePreview::GetUnscaledWidth() const { return 162; }
void TKVSkeldaSTG1DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVSkeldaSTG1DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenCNT1DevicePreview::GetUnscaledHeight() const { return 93; }
std::int32_t TKVTavrenCNT1DevicePreview::GetUnscaledWidth() const { return 161; }
void TKVTavrenCNT1DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenCNT1DevicePreviewPicture(ConnectorType()));
}

// Shares the 111 by 161 size of HV1, while the other Tavren single-channel modules here are 93
// high.
std::int32_t TKVTavrenTH1_HVDevicePreview::GetUnscaledHeight() const { return 111; }
std::int32_t TKVTavrenTH1_HVDevicePreview::GetUnscaledWidth() const { return 161; }
void TKVTavrenTH1_HVDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenTH1_HVDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenLV1_BNCDevicePreview::GetUnscaledHeight() const { return 93; }
std::int32_t TKVTavrenLV1_BNCDevicePreview::GetUnscaledWidth() const { return 161; }
void TKVTavrenLV1_BNCDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenLV1_BNCDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVSkeldaMEMSDevicePreview::GetUnscaledHeight() const { return 61; }
std::int32_t TKVSkeldaMEMSDevicePreview::GetUnscaledWidth() const { return 162; }
void TKVSkeldaMEMSDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVSkeldaMEMSDevicePreviewPicture(ConnectorType()));
}

// Larger than the model without W in both directions, 96 by 205 against 61 by 162, so the two
// cannot be exchanged without a new layout.
std::int32_t TKVSkeldaMEMSWDevicePreview::GetUnscaledHeight() const { return 96; }
std::int32_t TKVSkeldaMEMSWDevicePreview::GetUnscaledWidth() const { return 205; }
void TKVSkeldaMEMSWDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVSkeldaMEMSWDevicePreviewPicture(ConnectorType()));
}

// Four units lower than the Skelda MEMS, 57 against 61, at equal width. It is the lowest module of
// the group.
std::int32_t TKVPELMIRdMEMSDevicePreview::GetUnscaledHeight() const { return 57; }
std::int32_t TKVPELMIRdMEMSDevicePreview::GetUnscaledWidth() const { return 162; }
void TKVPELMIRdMEMSDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVPELMIRdMEMSDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPELMIRdMEMSWDevicePreview::GetUnscaledHeight() const { return 93; }
std::int32_t TKVPELMIRdMEMSWDevicePreview::GetUnscaledWidth() const { return 205; }
void TKVPELMIRdMEMSWDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVPELMIRdMEMSWDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVTavrenCANFD1DevicePreview::GetUnscaledHeight() const { return 93; }
std::int32_t TKVTavrenCANFD1DevicePreview::GetUnscaledWidth() const { return 161; }
void TKVTavrenCANFD1DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVTavrenCANFD1DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVSkeldaASI2DevicePreview::GetUnscaledHeight() const { return 72; }
std::int32_t TKVSkeldaASI2DevicePreview::GetUnscaledWidth() const { return 162; }
void TKVSkeldaASI2DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVSkeldaASI2DevicePreviewPicture(ConnectorType()));
}

// Identical in size to the Skelda ASI2; only the picture differs.
std::int32_t TKVPELMIRdASI2DevicePreview::GetUnscaledHeight() const { return 72; }
std::int32_t TKVPELMIRdASI2DevicePreview::GetUnscaledWidth() const { return 162; }
void TKVPELMIRdASI2DevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVPELMIRdASI2DevicePreviewPicture(ConnectorType()));
}

// 26 units higher than the model without S, 83 against 57, while the width stays at 162.
std::int32_t TKVPELMIRdMEMS_SDevicePreview::GetUnscaledHeight() const { return 83; }
std::int32_t TKVPELMIRdMEMS_SDevicePreview::GetUnscaledWidth() const { return 162; }
void TKVPELMIRdMEMS_SDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVPELMIRdMEMS_SDevicePreviewPicture(ConnectorType()));
}

// Takes the width of 205 that the W models have in common, but not their height: 111 here, 93
// without S and 103 with T.
std::int32_t TKVPELMIRdMEMS_SWDevicePreview::GetUnscaledHeight() const { return 111; }
std::int32_t TKVPELMIRdMEMS_SWDevicePreview::GetUnscaledWidth() const { return 205; }
void TKVPELMIRdMEMS_SWDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVPELMIRdMEMS_SWDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPELMIRdMEMS_TDevicePreview::GetUnscaledHeight() const { return 72; }
std::int32_t TKVPELMIRdMEMS_TDevicePreview::GetUnscaledWidth() const { return 162; }
void TKVPELMIRdMEMS_TDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    LoadModelPicture(TKVPELMIRdMEMS_TDevicePreviewPicture(ConnectorType()));
}

// The W form adds 31 units of height and 43 of width to the T model, 103 by 205 against 72 by 162.
std::int32_t TKVPELMIRdMEMS_TWDevicePreview::GetUnscaledHeight() const { return 103; }
std::int32_t TKVPELMIRdMEMS_TWDevicePreview::GetUnscaledWidth() const { return 205; }
void TKVPELMIRdMEMS_TWDevicePreview::BuildImages()
{
    TKVTavrenDevicePreview::BuildImages();
    // The name is fixed, so every connector value loads PELMIR_MEMS_T_W and the build does not
    // depend on a valid connector setting.
    LoadModelPicture(TKVPELMIRdMEMS_TWDevicePreviewPicture(ConnectorType()));
}

} // namespace velmora::configurators::previews
