// STAND-IN: the firmware upgrade window until the firmware upgrade subsystem is built. It shows
// that the upgrade is not available, keeps the package file it was given and upgrades nothing.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::app {

class TFWUpgradeForm : public QDialog {
public:
    using TRescanEvent = std::function<void()>;

    explicit TFWUpgradeForm(QWidget* AOwner = nullptr);
    ~TFWUpgradeForm() override;

    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }
    void SetOnRescanDevices(TRescanEvent AEvent) { FOnRescanDevices = std::move(AEvent); }
    // Remembers the package file; the stand-in does not read it.
    void InitForm(const QString& APackageFile) { FPackageFile = APackageFile; }
    // The package file the window ended with (the one it was given).
    const QString& PackageFile() const { return FPackageFile; }

private:
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    TRescanEvent FOnRescanDevices;
    QString FPackageFile;
};

} // namespace velmora::app
