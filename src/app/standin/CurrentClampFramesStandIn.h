// STAND-IN for the current-clamp frames of the sensor-adapter subsystem: the single-clamp frame
// (input, clamp model, serial number) and the clamps-of-all-inputs frame, reduced to what the
// device list needs to place them, hand them the device and read the operator's choice. The
// sensor-adapter subsystem replaces this file with the real frames.
#pragma once

#include <QFrame>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::devices {
class TKVDaqInterfaceSlave;
} // namespace velmora::devices

namespace velmora::amplifiers {
class TTedsHelper;
} // namespace velmora::amplifiers

namespace velmora::app {

// What both clamp frames take from the device list. Neither the slave, the TEDS helper nor the
// overlay is owned. Main thread.
class TCurrentClampFrameBase : public QFrame {
public:
    explicit TCurrentClampFrameBase(QWidget* AOwner = nullptr);
    ~TCurrentClampFrameBase() override;

    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) { FInterfaceSlave = AValue; }
    devices::TKVDaqInterfaceSlave* InterfaceSlave() const { return FInterfaceSlave; }
    void SetTedsHelper(amplifiers::TTedsHelper* AValue) { FTedsHelper = AValue; }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    core::TNotificationWindowThread* NotificationWindow() const { return FNotificationWindow; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }
    // Shows the device's state again; the stand-in counts the calls.
    virtual void RefreshDevice();
    int RefreshCount() const { return FRefreshCount; }

protected:
    devices::TKVDaqInterfaceSlave* FInterfaceSlave = nullptr;
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    QLabel* FCaption = nullptr;
    int FRefreshCount = 0;
};

// One clamp on one chosen input.
class TCurrentClampFrame : public TCurrentClampFrameBase {
public:
    explicit TCurrentClampFrame(QWidget* AOwner = nullptr);
    ~TCurrentClampFrame() override;

    // The input, from 1.
    QSpinBox* SpinChannelNumber() const { return FSpinChannelNumber; }
    QComboBox* ComboCurrentClamp() const { return FComboCurrentClamp; }
    QLineEdit* EditCurrentClampSN() const { return FEditCurrentClampSN; }

private:
    QSpinBox* FSpinChannelNumber = nullptr;
    QComboBox* FComboCurrentClamp = nullptr;
    QLineEdit* FEditCurrentClampSN = nullptr;
};

// The clamps on all inputs (high-current calibration).
class TCurrentClampsFrame : public TCurrentClampFrameBase {
public:
    explicit TCurrentClampsFrame(QWidget* AOwner = nullptr);
    ~TCurrentClampsFrame() override;
};

} // namespace velmora::app
