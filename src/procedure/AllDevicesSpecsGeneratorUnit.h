// The specifications files of every module type the program knows, written at once without a
// device: one file per module type and step under <base>/<step>/<family>/<module name>.xml.
// The module types are one ordered table of 91 rows (name, class, channel count) in four
// families; the device families install their module classes into it at start-up, and a row
// whose class is not installed is skipped with a log line.
//
// Threads: the user interface thread. The classes are installed at start-up before the first
// generator is made; a generator is made, serves one GenerateSpecs call and is destroyed there.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::procedure {

class TDeviceModule;
enum TCalibrationStep : std::uint8_t;

// The families in the order their folders are written.
enum TSpecsModuleFamily : std::uint8_t { smfTavren, smfPelmir, smfOrben, smfKVI };

// One module type of the table.
struct TSpecsModuleRow {
    TSpecsModuleFamily Family = smfTavren;
    // The module's name and the file name without ".xml"; two rows may share a name, the later
    // file then replaces the earlier one.
    QString ModuleName;
    // The module class the family installs; several rows may name one class.
    QString ClassName;
    std::int32_t ChCount = 1;
    // The thermocouple adapters: the sensor scaling type of the thermocouple in the name (the
    // scaling type numbers of the sensor scaling); -1 for every other row.
    std::int32_t SensorScalingType = -1;
    // The strain-gauge rack module row whose module has the analog-output extension.
    bool HasAOExtension = false;
};

// A module class reference of a family: its name and the construction of a module, without a
// unit under test, for a row that names the class (the row tells the settings above).
struct TSpecsModuleClass {
    QString ClassName;
    std::function<std::unique_ptr<TDeviceModule>(const TSpecsModuleRow& ARow)> Create;

    // The class of a module that needs no row settings: plain construction.
    template <class TModule>
    static TSpecsModuleClass Of(const QString& AClassName)
    {
        return {AClassName,
                [](const TSpecsModuleRow&) -> std::unique_ptr<TDeviceModule> { return std::make_unique<TModule>(); }};
    }
};

// What the generator shows on the progress overlay. The program's overlay thread is reached
// through TAllDevicesSpecsGenerator::SetNotificationWindow; another overlay (a recording one in
// the tests) implements this.
class ISpecsProgressOverlay {
public:
    virtual ~ISpecsProgressOverlay();
    // APercents -1: no progress bar. Answers the notification's id.
    virtual std::int32_t Show(const QString& AText, double APercents) = 0;
    virtual void Update(std::int32_t AID, double APercents, const QString& AText) = 0;
    virtual void Hide(std::int32_t AID) = 0;
};

// One entry of a family: its module (owned; nullptr when the row's class is not installed or the
// module was released) named after the row, its channel count and the class it was made from.
class TModuleProp {
public:
    TModuleProp(std::unique_ptr<TDeviceModule> AModule, const QString& AModuleName, std::int32_t AChCount,
                const QString& AClassName);
    ~TModuleProp();
    TModuleProp(const TModuleProp&) = delete;
    TModuleProp& operator=(const TModuleProp&) = delete;

    TDeviceModule* Module() const { return FModule.get(); }
    // Hands the module over; the entry keeps none afterwards.
    std::unique_ptr<TDeviceModule> TakeModule();
    std::int32_t ChCount() const { return FChCount; }
    const QString& ModuleName() const { return FModuleName; }
    const QString& ClassName() const { return FClassName; }

private:
    std::unique_ptr<TDeviceModule> FModule;
    std::int32_t FChCount;
    QString FModuleName;
    QString FClassName;
};

// The entries of one family under the keys 0 upwards, in the order they were added.
class TModulesDict {
public:
    TModulesDict();
    ~TModulesDict();
    TModulesDict(const TModulesDict&) = delete;
    TModulesDict& operator=(const TModulesDict&) = delete;

    // Adds an entry under the key equal to the current number of entries.
    void AddElement(std::unique_ptr<TDeviceModule> AModule, const QString& AModuleName, std::int32_t AChCount,
                    const QString& AClassName);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // The entry of the key (0 to Count - 1).
    TModuleProp& Items(std::int32_t AKey) const { return *FItems.at(static_cast<std::size_t>(AKey)); }

private:
    std::vector<std::unique_ptr<TModuleProp>> FItems;
};

class TAllDevicesSpecsGenerator {
public:
    // The choice of the base folder: true with the folder chosen, false when the operator
    // cancels.
    using TAskBaseFolderEvent = std::function<bool(QString& AFolder)>;

    // Builds the four families' entries from the table, each module made by its installed class.
    TAllDevicesSpecsGenerator();
    ~TAllDevicesSpecsGenerator();
    TAllDevicesSpecsGenerator(const TAllDevicesSpecsGenerator&) = delete;
    TAllDevicesSpecsGenerator& operator=(const TAllDevicesSpecsGenerator&) = delete;

    // Asks for the base folder (nothing is written or shown when that is cancelled), then writes
    // into <base>/"Adjustment" for csAdjustment, else <base>/"CheckISO17025" with the ISO 17025
    // flag, else <base>/"Check", the folders "TAVREN", "PELMIR", "ORBEN" and "KVI" with one file
    // per entry: its module enters specification mode for the step with one analog channel and
    // the generator's ISO 17025 flag and writes "<module name>.xml" (an existing file is
    // replaced). The overlay shows "Generating specifications: <n>/<all>..." after each file and
    // loses its text at the end, also when an error escapes. A module that fails is reported in a
    // warning with its class name and skipped. Every module is released after its turn, so a
    // second call writes only the folders.
    void GenerateSpecs(TCalibrationStep ACalibrationStep);

    // The program's overlay thread (not owned; nullptr: no overlay). Replaces any overlay set.
    core::TNotificationWindowThread* NotificationWindow() const { return FNotificationWindow; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue);
    // Another overlay (not owned; nullptr: none). Replaces the overlay thread.
    void SetProgressOverlay(ISpecsProgressOverlay* AValue);
    bool IsISO17025Calibration() const { return FIsISO17025Calibration; }
    void SetIsISO17025Calibration(bool AValue) { FIsISO17025Calibration = AValue; }
    // Without a handler the choice counts as cancelled.
    void SetOnAskBaseFolder(TAskBaseFolderEvent AValue) { FOnAskBaseFolder = std::move(AValue); }
    // The entries of all families together (91 with the full table).
    std::int32_t AllModulesCount() const { return FAllModulesCount; }
    // The files written so far in the current or last call.
    std::int32_t Step() const { return FStep; }
    const TModulesDict& ModulesDict(TSpecsModuleFamily AFamily) const;

    // ---- The table and its classes ----

    // The 91 rows in the order they are written: Tavren, Pelmir, Orben, then the adapters.
    static const std::vector<TSpecsModuleRow>& ModuleRows();
    // "TAVREN", "PELMIR", "ORBEN", "KVI".
    static QString FamilyFolderName(TSpecsModuleFamily AFamily);
    // Installs a family's class for every row that names it (a class without Create empties
    // those rows again). False, and nothing installed, when no row names the class.
    static bool SetSpecsModuleClass(TSpecsModuleClass AClass);
    // No row has a class.
    static void ResetSpecsModuleClasses();
    // The installed class of that name, or nullptr.
    static const TSpecsModuleClass* SpecsModuleClass(const QString& AClassName);

private:
    TModulesDict& FamilyModulesDict(TSpecsModuleFamily AFamily);
    bool AskBaseFolder(QString& AFolder);
    void GenerateModuleSpecs(TModuleProp& AModuleProp, const QString& AFolder, TCalibrationStep ACalibrationStep);
    void UpdateProgress();

    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    std::unique_ptr<ISpecsProgressOverlay> FNotificationWindowOverlay; // forwards to FNotificationWindow
    ISpecsProgressOverlay* FOverlay = nullptr;
    bool FIsISO17025Calibration = false;
    std::int32_t FNotificationWindowID = 0;
    std::int32_t FAllModulesCount = 0;
    std::int32_t FStep = 0;
    TAskBaseFolderEvent FOnAskBaseFolder;
    TModulesDict FTavrenModulesDict;
    TModulesDict FPelmirModulesDict;
    TModulesDict FOrbenModulesDict;
    TModulesDict FKVIModulesDict;
};

} // namespace velmora::procedure
