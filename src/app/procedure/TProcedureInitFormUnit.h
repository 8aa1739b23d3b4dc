// TProcedureInitForm: the modal dialog before a manual procedure runs. The operator confirms the
// test groups and modules, sees and corrects the measurement conditions, reads the warnings about
// the program's state and sets the report options (the embedded report frame). The procedure
// start copies the choices into each procedure object it runs (ApplyInitToProcedure).
//
// Threads: user-interface thread.
#pragma once

#include "core/options/OptionFieldChecks.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace velmora::core {
class TCalOptions;
}
namespace velmora::erp {
class TMarokinERP;
}
namespace velmora::instruments {
class TStandardExternalDevices;
}
namespace velmora::procedure {
class TTestProcedure;
}

namespace velmora::app {

class TInitProcedureReportFrame;

class TProcedureInitForm : public QDialog {
public:
    // AOptions: the options (read for the panel sizes); AERP the client whose user the report
    // frame shows (may be nullptr).
    TProcedureInitForm(core::TCalOptions& AOptions, erp::TMarokinERP* AERP, QWidget* AOwner = nullptr);

    void SetPartnerId(const QString& AId) { FPartnerId = AId; }
    void SetOwnerId(const QString& AId) { FOwnerId = AId; }
    // The procedure already holds its test device. AInstruments: the due-date warnings (may be
    // nullptr).
    void Init(procedure::TTestProcedure& ATestProcedure, bool AAllowAllGroups,
              instruments::TStandardExternalDevices* AInstruments = nullptr);
    // Accepts, rejects, or stays open: a measurement condition that does not read as a number in
    // the user's format or lies outside its range is marked and named in an error.
    void ButtonStartClick();
    void ApplyInitToProcedure(procedure::TTestProcedure& ATestProcedure);

    QListWidget* TestGroupList() const { return FTestGroupList; }
    QListWidget* ModulesList() const { return FModulesList; }
    QCheckBox* CBSelectGroups() const { return FSelectGroups; }
    QCheckBox* CBSelectModules() const { return FSelectModules; }
    QLineEdit* TemperatureEdit() const { return FTemperatureEdit; }
    QLineEdit* HumidityEdit() const { return FHumidityEdit; }
    QLabel* LabelWarning() const { return FLabelWarning; }
    TInitProcedureReportFrame* ReportParametersFrame() const { return FReportParametersFrame; }

protected:
    void changeEvent(QEvent* AEvent) override;

private:
    // Marks AEdit (red frame, the message as hint) while its text does not pass its field's check.
    core::TNumberFieldCheck CheckCondition(QLineEdit* AEdit);
    void UpdateMinimumSize();
    void AddWarning(const QString& AText);
    void SelectAllClicked(QCheckBox* ABox, QListWidget* AList);
    void ListClicked(QCheckBox* ABox, QListWidget* AList);

    core::TCalOptions& FOptions;
    erp::TMarokinERP* FERP;
    QString FPartnerId;
    QString FOwnerId;
    bool FSelfChange = false;
    procedure::TTestProcedure* FProcedure = nullptr;

    QListWidget* FTestGroupList = nullptr;
    QListWidget* FModulesList = nullptr;
    QCheckBox* FSelectGroups = nullptr;
    QCheckBox* FSelectModules = nullptr;
    QLineEdit* FTemperatureEdit = nullptr;
    QLineEdit* FHumidityEdit = nullptr;
    QLabel* FLabelWarning = nullptr;
    QWidget* FPanelTestGroups = nullptr;
    QWidget* FPanelReportParameters = nullptr;
    TInitProcedureReportFrame* FReportParametersFrame = nullptr;
};

} // namespace velmora::app
