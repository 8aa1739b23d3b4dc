// The Tavren modules' pictures: wide, low front plates with one or two rows of inputs, the small
// single-channel modules, the sync junction, and the Skelda and small Pelmir modules of the same
// unit. One picture per model chosen by the connector variant; a variant without a picture of its
// own gives the standard one. User-interface thread only.
#pragma once

#include "configurators/previews/DevicePreviewUnit.h"

namespace velmora::configurators::previews {

// The family base: it only groups the models.
class TKVTavrenDevicePreview : public TDevicePreview {
protected:
    // Passes the name unchanged to the inherited LoadPicture and returns nothing, so a caller
    // learns no result from this call. It is protected: only the model classes and their
    // descendants can reach it.
    void LoadModelPicture(const char* AName) { LoadPicture(AName); }
};

// The sync junctions stand outside the family base.
class TKVSyncJunctionPreviewBase : public TDevicePreview {
protected:
    // Repeats the body of the Tavren base's helper because the two bases share only
    // TDevicePreview. A change to loading made in one base does not reach the other.
    void LoadModelPicture(const char* AName) { LoadPicture(AName); }
};

// The pattern for the classes below: two size queries and one build step, each overriding a
// virtual function of the base. A new model needs its own three definitions, and override makes
// the compiler reject a signature that no longer matches the base.
class TKVTavrenTH8DevicePreview : public TKVTavrenDevicePreview {
public:
    // Const, so a layout can ask for the size without altering the preview; the same holds for the
    // width.
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    // Protected, so outside code cannot call it on this type; building is reached through the base
    // class or from within the class.
    void BuildImages() override;
};

// The layout table's TAVREN_TH16 row is 580 by 142 against 101 for TAVREN_TH8, because channels 8
// to 15 lie in a second row under channels 0 to 7.
class TKVTavrenTH16DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// The rows TAVREN_LV4 and TAVREN_LV4_LEMO are both 580 by 105 and differ only in their areas, so
// the connector variant does not change the tabled size.
class TKVTavrenLV4DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Four table rows start with TAVREN_LV8, all 573 by 144. The _DB25 row has no areas, so code that
// looks for a channel's area there must cope with an empty list.
class TKVTavrenLV8DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Derives from the junction base, so it does not convert to TKVTavrenDevicePreview; code that
// handles the family through that type does not cover it.
class TKVSyncJunctionDevicePreview : public TKVSyncJunctionPreviewBase {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVSyncJunctionGPSDevicePreview : public TKVSyncJunctionPreviewBase {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// The table holds two rows for this name, both 580 by 102: rectangles in TAVREN_STG3 and round
// areas in TAVREN_STG3_L2B10F.
class TKVTavrenSTG3DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Three table rows of 573 by 144 belong to this name. In TAVREN_STG6_L2B10F the areas are listed
// even channels first, so they must be matched by ID and not by position.
class TKVTavrenSTG6DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenRTD8DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// The TAVREN_CNT4 row is 569 wide, not 580 or 573 like the other wide plates, and it has no areas.
class TKVTavrenCNT4DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenACC4DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// TAVREN_ACC8 takes the same area list as TAVREN_LV8, so moving one moves both; TAVREN_ACC8_L1B2F
// has a list of its own.
class TKVTavrenACC8DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenRTD_HS8DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenHV1DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenACC1DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Derives from the Tavren base despite its name, as do the other Skelda and Pelmir classes here,
// so a cast to that base does not tell the product lines apart.
class TKVSkeldaACC1DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenCAN1DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenSTG1DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVSkeldaSTG1DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// The one area of the TAVREN_CNT1 row has the type itCNTChannel, where the other single-channel
// rows with an area use itAIChannel. A search for analog areas finds nothing there.
class TKVTavrenCNT1DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenTH1_HVDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenLV1_BNCDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// The SKELDA_MEMS row has three round areas on a 162 by 61 picture, although it stands among the
// single-channel modules.
class TKVSkeldaMEMSDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// A class of its own and not a connector variant: the SKELDA_MEMS_W row is 205 by 96, and its
// three areas lie at other places than those of SKELDA_MEMS.
class TKVSkeldaMEMSWDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPELMIRdMEMSDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPELMIRdMEMSWDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVTavrenCANFD1DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVSkeldaASI2DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// The PELMIR_ASI2 and SKELDA_ASI2 rows agree in size and areas, but each is written out, so a
// correction has to be made in both.
class TKVPELMIRdASI2DevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPELMIRdMEMS_SDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPELMIRdMEMS_SWDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// The PELMIR_MEMS_T row has a fourth, larger round area, ID 3, where the PELMIR_MEMS_S row stops
// at ID 2.
class TKVPELMIRdMEMS_TDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPELMIRdMEMS_TWDevicePreview : public TKVTavrenDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

} // namespace velmora::configurators::previews
