// The Pelmir rack modules' pictures (see the header); the areas come from the picture table.
#include "configurators/previews/KVPelmirPreview.h"

namespace velmora::configurators::previews {

// Last step of each model's BuildImages below. The model's picture function turns ConnectorType()
// into a picture name and this hands the name to LoadPicture. A null name means that the model has
// no plate for that connector value; the build then ends quietly, without an error.
void TKVPelmirDevicePreview::LoadModelPicture(const char* AName)
{
    // Keeps a null from reaching LoadPicture. The branch is really needed: the RTD8, LV8 and LA8
    // functions below return null for connector values outside 0 to 2.
    if (AName)
        LoadPicture(AName);
}

namespace {

// Value 1 picks the L plate. Anything else, negative numbers included, falls back to the plain
// gate plate, so the gate module never ends up with a null name.
const char* TKVPelmirGateDevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "PELMIR_GATE_L" : "PELMIR_GATE";
}

// The connector value has no influence here: 0, 1 or an unknown number all give the same name, so
// this model never takes the null path of LoadModelPicture.
const char* TKVPelmirSTG6DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_STG6";
}

const char* TKVPelmirTH8DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_TH8";
}

// Three known values share two pictures: 0 and 2 show the plain plate, 1 the TB plate. Other
// values give null, unlike the gate function, which falls back to a default.
const char* TKVPelmirRTD8DevicePreviewPicture(std::int32_t AConnector)
{
    // The || binds tighter than the conditional, so the first test covers 0 and 2 together. Thus 2
    // gives PELMIR_RTD8, 1 gives PELMIR_RTD8_TB and 3 gives null.
    return AConnector == 0 || AConnector == 2 ? "PELMIR_RTD8" : AConnector == 1 ? "PELMIR_RTD8_TB" : nullptr;
}

// The connector value is the index into the table, so reordering the names changes what each value
// shows. A further variant needs a name at the end and a higher bound in the return line.
const char* TKVPelmirLV8DevicePreviewPicture(std::int32_t AConnector)
{
    constexpr const char* names[] = {"PELMIR_LV8", "PELMIR_LV8_TB", "PELMIR_LV8_TB_T3A2F"};
    // Both ends are tested before the array is read, because an index outside it is undefined
    // behaviour: 2 gives PELMIR_LV8_TB_T3A2F, while 3 and -1 give null. The result outlives the
    // local array, since it points to a string literal.
    return AConnector >= 0 && AConnector < 3 ? names[AConnector] : nullptr;
}

// Same scheme as LV8, but with a table and a bound of its own, so a variant added to one of the
// two models does not appear in the other.
const char* TKVPelmirLA8DevicePreviewPicture(std::int32_t AConnector)
{
    constexpr const char* names[] = {"PELMIR_LA8", "PELMIR_LA8_TB", "PELMIR_LA8_TB_T3A2F"};
    return AConnector >= 0 && AConnector < 3 ? names[AConnector] : nullptr;
}

const char* TKVPelmirDI32DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_DI32";
}

const char* TKVPelmirCNT4DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_CNT4";
}

// The picture name carries a 16 that the class name lacks, so a search for the class name's ending
// does not find the picture.
const char* TKVPelmirAODevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_AO16";
}

const char* TKVPelmirLV16DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_LV16";
}

const char* TKVPelmirLV16_10VDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_LV16_10V";
}

// A choice with a default: 1 gives the TB plate, while 0, 2 and -1 all give the plain one. An
// unknown value is therefore drawn as the plain plate and not left empty.
const char* TKVPelmirSTGS8DevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "PELMIR_STGS8_TB" : "PELMIR_STGS8";
}

const char* TKVPelmirLA16DevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "PELMIR_LA16_TB" : "PELMIR_LA16";
}

const char* TKVPelmirACC8DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_ACC8";
}

const char* TKVPelmirHV4DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_HV4";
}

const char* TKVPelmirLVe8DevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "PELMIR_LVE8_TB" : "PELMIR_LVE8";
}

// The name contains a hyphen, unlike the other names here, which use underscores only. It has to
// match the stored picture name exactly.
const char* TKVPelmir4xCANFDDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_CAN-FD4";
}

const char* TKVPelmirTHHV4DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_THHV4";
}

// Values 1 and 2 have plates of their own and everything else, 0 included, means the DSUB9 plate.
// A new connector without a branch here would show as DSUB9, not as a missing picture.
const char* TKVPelmirUNI4DevicePreviewPicture(std::int32_t AConnector)
{
    return AConnector == 1 ? "PELMIR_UNI4_LEMO_2T10F" : AConnector == 2 ? "PELMIR_UNI4_REDEL_2P" : "PELMIR_UNI4_DSUB9";
}

// The TB plate is the answer for every connector value, whereas the RTD8 model shows its TB plate
// for value 1 only.
const char* TKVPelmirRTD8NTCpDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_RTD8_NTCP_TB";
}

const char* TKVPelmirUNI8DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_UNI8_DSUB37";
}

// An empty slot gets a picture like a real module, so it goes through the same build path as the
// others.
const char* TKVPelmirBlankDevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_EMPTY_SLOT";
}

const char* TKVPelmirLVBAN4DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_LV4_BAN";
}

const char* TKVPelmirUNI6DevicePreviewPicture(std::int32_t AConnector)
{
    return "PELMIR_UNI6";
}

} // namespace

// The size is a constant, not read from the loaded picture, so it is known before BuildImages has
// run and is the same for both gate plates. A picture of other proportions needs these numbers
// checked too.
std::int32_t TKVPelmirGateDevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirGateDevicePreview::GetUnscaledWidth() const { return 164; }
void TKVPelmirGateDevicePreview::BuildImages()
{
    // The class name in front is essential: BuildImages is virtual, and a plain call would come
    // back to this override and recurse without end. The base step comes first in every model,
    // before its own picture is loaded.
    TKVPelmirDevicePreview::BuildImages();
    // ConnectorType() is read at this moment, so a connector changed later shows only when
    // BuildImages runs again.
    LoadModelPicture(TKVPelmirGateDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirSTG6DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirSTG6DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirSTG6DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirSTG6DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirTH8DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirTH8DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirTH8DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirTH8DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirRTD8DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirRTD8DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirRTD8DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    // With a connector value of 3 the picture function returns null and LoadModelPicture does
    // nothing, so only the base step has taken effect.
    LoadModelPicture(TKVPelmirRTD8DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirLV8DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirLV8DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirLV8DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    // For connector value 1 the chain is table entry 1, PELMIR_LV8_TB, then LoadPicture. For 3 it
    // stops at the null name.
    LoadModelPicture(TKVPelmirLV8DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirLA8DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirLA8DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirLA8DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirLA8DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirDI32DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirDI32DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirDI32DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirDI32DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirCNT4DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirCNT4DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirCNT4DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirCNT4DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirAODevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirAODevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirAODevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirAODevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirLV16DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirLV16DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirLV16DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirLV16DevicePreviewPicture(ConnectorType()));
}

// Two units lower than the plain LV16 plate (345 against 347), so the two models cannot share one
// size.
std::int32_t TKVPelmirLV16_10VDevicePreview::GetUnscaledHeight() const { return 345; }
std::int32_t TKVPelmirLV16_10VDevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirLV16_10VDevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirLV16_10VDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirSTGS8DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirSTGS8DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirSTGS8DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirSTGS8DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirLA16DevicePreview::GetUnscaledHeight() const { return 346; }
std::int32_t TKVPelmirLA16DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirLA16DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirLA16DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirACC8DevicePreview::GetUnscaledHeight() const { return 347; }
std::int32_t TKVPelmirACC8DevicePreview::GetUnscaledWidth() const { return 82; }
void TKVPelmirACC8DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirACC8DevicePreviewPicture(ConnectorType()));
}

// The largest of the single-width plates: 349 high and 82 wide, against 347 by 81 for a model such
// as STG6. Code that lines modules up cannot count on equal heights.
std::int32_t TKVPelmirHV4DevicePreview::GetUnscaledHeight() const { return 349; }
std::int32_t TKVPelmirHV4DevicePreview::GetUnscaledWidth() const { return 82; }
void TKVPelmirHV4DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirHV4DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirLVe8DevicePreview::GetUnscaledHeight() const { return 345; }
std::int32_t TKVPelmirLVe8DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirLVe8DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirLVe8DevicePreviewPicture(ConnectorType()));
}

// The lowest plate of the family at 343, six units less than HV4.
std::int32_t TKVPelmir4xCANFDDevicePreview::GetUnscaledHeight() const { return 343; }
std::int32_t TKVPelmir4xCANFDDevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmir4xCANFDDevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmir4xCANFDDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirTHHV4DevicePreview::GetUnscaledHeight() const { return 346; }
std::int32_t TKVPelmirTHHV4DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirTHHV4DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirTHHV4DevicePreviewPicture(ConnectorType()));
}

// One size serves all three connector plates, so a change here affects the LEMO, REDEL and DSUB9
// pictures together.
std::int32_t TKVPelmirUNI4DevicePreview::GetUnscaledHeight() const { return 348; }
std::int32_t TKVPelmirUNI4DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirUNI4DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirUNI4DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirRTD8NTCpDevicePreview::GetUnscaledHeight() const { return 346; }
std::int32_t TKVPelmirRTD8NTCpDevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirRTD8NTCpDevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirRTD8NTCpDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirUNI8DevicePreview::GetUnscaledHeight() const { return 346; }
std::int32_t TKVPelmirUNI8DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirUNI8DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirUNI8DevicePreviewPicture(ConnectorType()));
}

// One unit narrower than the usual 81, so a row that mixes empty and filled slots does not have an
// exactly even pitch.
std::int32_t TKVPelmirBlankDevicePreview::GetUnscaledHeight() const { return 346; }
std::int32_t TKVPelmirBlankDevicePreview::GetUnscaledWidth() const { return 80; }
void TKVPelmirBlankDevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirBlankDevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirLVBAN4DevicePreview::GetUnscaledHeight() const { return 346; }
std::int32_t TKVPelmirLVBAN4DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirLVBAN4DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirLVBAN4DevicePreviewPicture(ConnectorType()));
}

std::int32_t TKVPelmirUNI6DevicePreview::GetUnscaledHeight() const { return 345; }
std::int32_t TKVPelmirUNI6DevicePreview::GetUnscaledWidth() const { return 81; }
void TKVPelmirUNI6DevicePreview::BuildImages()
{
    TKVPelmirDevicePreview::BuildImages();
    LoadModelPicture(TKVPelmirUNI6DevicePreviewPicture(ConnectorType()));
}

} // namespace velmora::configurators::previews
