// The dialog "Procedure specifications generator": for the unit under test selected in the device
// list, the test device is built through the factory chain and prepared for the chosen step, its
// enabled modules are listed, and the selected module writes its specifications file to a name
// the operator chooses. Also the folder choice of the all-devices generator.
// User-interface thread only.
#pragma once

#include "procedure/SingleTestUnit.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QListWidget;
class QPushButton;

namespace velmora::devices {
class TUnitUnderTest;
} // namespace velmora::devices

namespace velmora::procedure {

class TTestDevice;

class TSpecsGeneratorForm : public QDialog {
public:
    // The save dialog: offers ASuggestedName; true with the chosen file, false when cancelled.
    using TSaveFileDialog = std::function<bool(QWidget* AOwner, const QString& ASuggestedName, QString& AFileName)>;

    // The step list holds "None", "Adjustment", "Check" and shows "Check".
    explicit TSpecsGeneratorForm(QWidget* AOwner = nullptr);
    // Frees the device.
    ~TSpecsGeneratorForm() override;

    // Stores the unit (not owned) and rebuilds the device; errors of the build reach the caller.
    // A second call raises core::Exception "Specs generator form already initialized!".
    void Init(devices::TUnitUnderTest* AUnitUnderTest);
    // The step named by the shown text becomes the step and the device is rebuilt; errors of the
    // build reach the caller (from the list itself they are shown to the operator).
    void ComboBoxStepChange();
    // With a module selected: the save dialog with the module name + ".xml"; on confirmation the
    // module writes its specifications to the chosen file, on cancel nothing is written.
    void GenerateButtonClick();

    // Showing the form before a device was built raises core::Exception "Specs generator form
    // must be initialized before it is shown!" (also when no family builds the unit).
    void setVisible(bool AVisible) override;

    // The XML save dialog ("XML files (*.xml)", default suffix "xml") unless replaced.
    void SetSaveFileDialog(TSaveFileDialog AValue) { FSaveFileDialog = std::move(AValue); }
    TCalibrationStep CalStep() const { return FCalStep; }
    // The device built for the unit and step; nullptr before Init or when no family builds it.
    TTestDevice* Device() const { return FDevice.get(); }

    // The parts, for the handlers and for tests.
    QComboBox* ComboBoxStep() const { return FComboBoxStep; }
    QListWidget* ModulesList() const { return FModulesList; }
    QPushButton* GenerateButton() const { return FGenerateButton; }

private:
    void BuildForm();
    // Frees the device and empties the list first, so that a failed build leaves nothing to pick.
    void RebuildTestDevice();

    devices::TUnitUnderTest* FUnitUnderTest = nullptr;
    bool FInitialized = false;
    std::unique_ptr<TTestDevice> FDevice;
    TCalibrationStep FCalStep = csCheck;
    TSaveFileDialog FSaveFileDialog;
    QComboBox* FComboBoxStep = nullptr;
    QListWidget* FModulesList = nullptr;
    QPushButton* FGenerateButton = nullptr;
};

// The base-folder choice of the all-devices generator for the main window's menu: the program's
// folder dialog (core::UserDialogs) starting in the options' database folder. True with the
// folder, false on cancel.
bool AskSpecsBaseFolder(QWidget* AOwner, QString& AFolder);

} // namespace velmora::procedure
