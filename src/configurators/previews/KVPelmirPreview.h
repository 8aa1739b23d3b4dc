// The Pelmir rack modules' pictures: tall, narrow front plates (the gate module is double width),
// one picture per model chosen by the connector variant where the model has several, with one
// interest point per analogue input. A variant a model does not know leaves it without picture
// and points. User-interface thread only.
#pragma once

#include "configurators/previews/DevicePreviewUnit.h"

namespace velmora::configurators::previews {

// The family base: it only groups the models.
class TKVPelmirDevicePreview : public TDevicePreview {
protected:
    // The named picture with its areas; nothing for nullptr.
    void LoadModelPicture(const char* AName);
};

// Adds no data of its own: the connector choice and the loaded picture are kept by the base
// classes, and the overrides supply only the size and the picture. The models below follow the
// same pattern.
class TKVPelmirGateDevicePreview : public TKVPelmirDevicePreview {
public:
    // Height and width do not depend on the connector or on a loaded picture, so they may be asked
    // for before the images are built.
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    // Protected, so code outside the hierarchy cannot start a build through this type. An override
    // has to run the base version before loading its picture.
    void BuildImages() override;
};

class TKVPelmirSTG6DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirTH8DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Knows connector values 0 to 2, with 0 and 2 looking alike. Any other value leaves the module
// without a picture of its own.
class TKVPelmirRTD8DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Each of the connector values 0, 1 and 2 has its own plate. There is no fallback, so 3 shows
// none.
class TKVPelmirLV8DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Takes the same connector values as the LV8 model, but its pictures are listed separately.
class TKVPelmirLA8DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirDI32DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirCNT4DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirAODevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Has one plate whatever the connector. The 10 V model is a class of its own and not a connector
// variant of this one.
class TKVPelmirLV16DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirLV16_10VDevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Connector value 1 shows the TB plate and every other value the plain one, so an unknown value
// still gives a picture.
class TKVPelmirSTGS8DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Chooses between two plates like STGS8, but is one unit lower, 346 against 347.
class TKVPelmirLA16DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirACC8DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirHV4DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Connector value 1 selects the TB plate; the fallback for all other values is the plain plate.
class TKVPelmirLVe8DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmir4xCANFDDevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirTHHV4DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Three plates, with DSUB9 as the fallback: connector value 7, for example, looks the same as 0.
class TKVPelmirUNI4DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Separate from the RTD8 model: it has a single plate, which the connector value cannot change or
// remove.
class TKVPelmirRTD8NTCpDevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirUNI8DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// Stands for a slot without a module. It has a size and a picture like the real modules, so a
// caller can treat it as one of them.
class TKVPelmirBlankDevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

class TKVPelmirLVBAN4DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

// The connector value is passed on but does not alter the picture.
class TKVPelmirUNI6DevicePreview : public TKVPelmirDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override;
    std::int32_t GetUnscaledWidth() const override;

protected:
    void BuildImages() override;
};

} // namespace velmora::configurators::previews
