// STAND-IN for the adapter initialisation dialog of the sensor-adapter subsystem ("KVI module
// initialization"): the values it hands back on OK, which a caller or a test sets, and a plain
// modal dialog with OK and Cancel. The sensor-adapter subsystem replaces this file.
#pragma once

#include "teds/TedsConstUnit.h"

#include <QDialog>
#include <QString>

#include <cstdint>

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::app {

// One adapter type of the catalogue.
struct TKVIAdapterEntry {
    std::int32_t Id = -1;
    QString Name;
};

class TKVIInitForm : public QDialog {
public:
    explicit TKVIInitForm(QWidget* AOwner = nullptr);
    ~TKVIInitForm() override;

    core::TNotificationWindowThread* NotificationWindow = nullptr;

    TKVIAdapterEntry Adapter;
    std::int32_t ModelNumber = 1;
    char VersionLetter = 'A';
    std::int32_t VersionNumber = 1;
    // The custom current-transducer adapters (current output: A, voltage output: V).
    bool CustomA = false;
    bool CustomV = false;
    QString UserModelName;
    double NominalShuntResistor = 0;
    double NominalShuntPower = 0;
    std::int32_t TransducerNominalRange = 0;
    double TransducerConversionRatio = 0;
    double TransducerPeakRangeFactor = 0;
    double TransducerResponseTime = 0;
    double NominalExcitation = 0;
    std::int32_t ExcitationType = 0; // 0 unipolar, 1 bipolar
    teds::TInterlockStatus InterlockStatus{};

    bool IsNOLVOCustomA() const { return CustomA; }
    bool IsNOLVOCustomV() const { return CustomV; }
};

} // namespace velmora::app
