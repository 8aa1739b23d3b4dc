// The specifications dialog built in code: the step row, the list of enabled modules and the
// "Generate" button over the test device of the unit; the save and folder dialogs.
#include "procedure/ui/SpecsGeneratorFormUnit.h"

#include "controls/KVButton.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/ui/UserDialogs.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ProcedureThreadHelpers.h"
#include "procedure/TestDeviceFactoryUnit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

namespace velmora::procedure {

namespace {

// Lets the operator pick a calibration step and an enabled module of one unit, and has that module
// write its specifications to an XML file. Init stores the unit and builds the test device; each
// step change discards that device and builds a new one, refilling the module list. The list rows
// mirror the device's enabled modules by index, which is how the Generate button finds its module.
// The form's own signals run through a wrapper that shows errors in a message box, while direct
// calls to the handlers let them through.
bool SpecsFormSaveXMLDialog(QWidget* AOwner, const QString& ASuggestedName, QString& AFileName)
{
    QFileDialog dialog(AOwner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("XML files (*.xml)"));
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.selectFile(ASuggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    AFileName = dialog.selectedFiles().constFirst();
    return true;
}

// Runs a handler of the form's own controls: nobody above the event loop would see its error, so
// the operator is told.
template <class THandler>
void RunSpecsFormHandler(THandler AHandler)
{
    try {
        AHandler();
    } catch (...) {
        core::ShowMessageDialog(CurrentExceptionMessage(), core::mtError, {core::mbOK}, core::mrOk, core::sfNone);
    }
}

} // namespace

TSpecsGeneratorForm::TSpecsGeneratorForm(QWidget* AOwner) : QDialog(AOwner), FSaveFileDialog(SpecsFormSaveXMLDialog)
{
    BuildForm();
}

TSpecsGeneratorForm::~TSpecsGeneratorForm() = default;

void TSpecsGeneratorForm::BuildForm()
{
    setWindowTitle(QStringLiteral("Procedure specifications generator"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(360, 420);

    auto* layout = new QVBoxLayout(this);
    auto* stepRow = new QHBoxLayout;
    auto* stepLabel = new controls::TKVLabel(QStringLiteral("Calibration step:"), this);
    FComboBoxStep = new QComboBox(this);
    FComboBoxStep->setEditable(false);
    stepLabel->setBuddy(FComboBoxStep);
    stepRow->addWidget(stepLabel);
    stepRow->addWidget(FComboBoxStep, 1);
    layout->addLayout(stepRow);

    FModulesList = new QListWidget(this);
    FModulesList->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(FModulesList, 1);

    auto* buttons = new QHBoxLayout;
    FGenerateButton = new controls::TKVButton(QStringLiteral("Generate"), this);
    FGenerateButton->setEnabled(false);
    buttons->addStretch(1);
    buttons->addWidget(FGenerateButton);
    layout->addLayout(buttons);

    for (const TCalibrationStep step : {csNone, csAdjustment, csCheck})
        FComboBoxStep->addItem(CalibrationStepToString(step));
    FComboBoxStep->setCurrentText(CalibrationStepToString(FCalStep));

    // Connected only after the list is filled and the step selected, because both change the
    // current index and would otherwise start a device rebuild before Init has stored a unit.
    connect(FComboBoxStep, &QComboBox::currentIndexChanged, this,
            [this]() { RunSpecsFormHandler([this]() { ComboBoxStepChange(); }); });
    connect(FGenerateButton, &QPushButton::clicked, this,
            [this]() { RunSpecsFormHandler([this]() { GenerateButtonClick(); }); });
}

void TSpecsGeneratorForm::Init(devices::TUnitUnderTest* AUnitUnderTest)
{
    if (FInitialized)
        throw core::Exception(QStringLiteral("Specs generator form already initialized!"));
    // Set before the build, so an Init whose build throws still counts as the one allowed call.
    // The unit is stored by then, and a step change can try the build again.
    FInitialized = true;
    FUnitUnderTest = AUnitUnderTest;
    RebuildTestDevice();
}

void TSpecsGeneratorForm::setVisible(bool AVisible)
{
    // Tests the device rather than FInitialized, so a failed build blocks showing too. show() and
    // exec() both arrive here; hiding is never refused.
    if (AVisible && !FDevice)
        throw core::Exception(QStringLiteral("Specs generator form must be initialized before it is shown!"));
    QDialog::setVisible(AVisible);
}

void TSpecsGeneratorForm::ComboBoxStepChange()
{
    const QString text = FComboBoxStep->currentText();
    for (const TCalibrationStep step : {csNone, csAdjustment, csCheck}) {
        // The step is found by its text, which matches because BuildForm filled the list from the
        // same steps with the same function.
        if (CalibrationStepToString(step) == text)
            FCalStep = step;
    }
    RebuildTestDevice();
}

void TSpecsGeneratorForm::RebuildTestDevice()
{
    FModulesList->clear();
    FGenerateButton->setEnabled(false);
    // The assignment below would run the factory before freeing the old device, and would keep
    // that device if the factory threw.
    FDevice.reset();
    FDevice = TTestDeviceFactory::CreateAndBuildTestDevice(FUnitUnderTest);
    if (!FDevice)
        return;
    FDevice->PrepareDevice(FCalStep);
    // Rows are added in the order of EnabledModules(); GenerateButtonClick uses the row number as
    // an index into it, so the list must not be sorted or filtered.
    for (const TDeviceModule* module : FDevice->EnabledModules())
        FModulesList->addItem(module->ModuleName());
    if (FModulesList->count() > 0)
        FModulesList->setCurrentRow(0);
    FGenerateButton->setEnabled(FModulesList->count() > 0);
}

void TSpecsGeneratorForm::GenerateButtonClick()
{
    const int index = FModulesList->currentRow();
    // currentRow() is -1 when no row is selected.
    if (!FDevice || index < 0 || index >= static_cast<int>(FDevice->EnabledModules().size()))
        return;
    TDeviceModule* module = FDevice->EnabledModules()[static_cast<std::size_t>(index)];
    QString fileName;
    if (!FSaveFileDialog || !FSaveFileDialog(this, module->ModuleName() + QStringLiteral(".xml"), fileName))
        return;
    module->WriteSpecsXML(fileName);
}

bool AskSpecsBaseFolder(QWidget*, QString& AFolder)
{
    // Through the program's folder dialog (window-modal over the active window), which tests replace.
    QString folder = core::IsCalOptionsAssigned() ? core::CalOptions().DatabasePath() : QString();
    // The folder variable carries the starting folder in and the choice out; AFolder is written
    // only after a confirmed, non-empty choice.
    if (!core::UserDialogs().ChooseFolder(QString(), folder) || folder.isEmpty())
        return false;
    AFolder = folder;
    return true;
}

} // namespace velmora::procedure
