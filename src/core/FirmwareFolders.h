// The program-wide working folder of the firmware upgrade: where the automated upgrade's engine
// extracts the firmware package. A per-user cache folder ("Velmora/Firmware" below the user's
// cache location), readable by its owner only, since its files end up inside the devices.
// Thread-safe.
#pragma once

#include <QString>

namespace velmora::core {

// The folder with a trailing "/", created (owner-only) when missing; the override when one is set.
QString FirmwareWorkingFolder();
// Replaces the folder for every caller (tests); an empty text restores the user's cache folder.
void SetFirmwareWorkingFolderOverride(const QString& AFolder);

// The path whose folder part is the firmware dialog's initial folder for picking a package; empty
// until a package has been picked.
QString FirmwareFileDialogPath();
void SetFirmwareFileDialogPath(const QString& APath);

} // namespace velmora::core
