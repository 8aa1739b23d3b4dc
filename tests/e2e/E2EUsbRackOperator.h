// The operator's roads on a USB rack of the default station from the main window: the rack
// chosen in the device list by its entry, and a procedure started with the procedure dialog's
// ticks (or some of them) and the questions a rack run asks answered.
#pragma once

#include "e2e/E2EOperatorRoad.h"

#include <QRegularExpression>

#include <cstdint>

namespace velmora::e2etests {

// The operator's roads on a rack from the main window.
class E2EUsbRackOperator : public E2EOperatorRoad {
protected:
    // The rack listed with AEntry (its serial or its system's serial number) chosen.
    static void ChooseRack(app::TMainForm& AForm, const char* AEntry)
    {
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        const int index = DeviceEntries(AForm).indexOf(
            QRegularExpression(QStringLiteral(".*ORBEN-CDA \\(%1\\).*").arg(QLatin1String(AEntry))));
        ASSERT_GE(index, 0) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
    }
    // AType (0 adjustment, 1 check) of every module the dialog ticks but those named in AUntick
    // ("[<module name>]" in the list), with the groups it ticks but AUntickGroups (and, when
    // AOnlyGroups names any, but those it does not name).
    void StartRack(app::TMainForm& AForm, std::uint8_t AType, const QStringList& AUntick = {},
                   const QStringList& AUntickGroups = {}, const QStringList& AOnlyGroups = {})
    {
        AForm.OnShowProcedureDialog = [AUntick, AUntickGroups, AOnlyGroups](app::TProcedureInitForm& ADialog) {
            QListWidget* list = ADialog.ModulesList();
            for (int i = 0; i < list->count(); ++i)
                for (const QString& name : AUntick)
                    if (list->item(i)->text().contains(QStringLiteral("[%1]").arg(name)))
                        list->item(i)->setCheckState(Qt::Unchecked);
            QListWidget* groups = ADialog.TestGroupList();
            for (int i = 0; i < groups->count(); ++i)
                if (AUntickGroups.contains(groups->item(i)->text()) ||
                    (!AOnlyGroups.isEmpty() && !AOnlyGroups.contains(groups->item(i)->text())))
                    groups->item(i)->setCheckState(Qt::Unchecked);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        // The ERP does not know the rack: the operator goes on without uploads. The first rack's
        // voltage module wants the calibrator's output grounded and its IEPE module floating (the
        // rack's inputs are not isolated): the operator calibrates them together anyway.
        FPlatform.OnShow = [this]() {
            const QString last = FPlatform.Messages().value(FPlatform.Messages().size() - 1);
            FPlatform.Answer = last.startsWith(QStringLiteral("Serial number not found in global database.")) ||
                                       last == QStringLiteral("Special check is enabled. Want to continue?")
                                   ? core::mrYes
                               : last.startsWith(QStringLiteral("Modules require different signal generator output setting:"))
                                   ? core::mrIgnore
                                   : core::mrOk;
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(AType);
        FPlatform.OnShow = nullptr;
        FPlatform.Answer = core::mrOk;
        EXPECT_EQ(watcher.Previews(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }
};

} // namespace velmora::e2etests
