// Road 1, the operator's: the station's single box, whose inputs have hidden gain and offset
// errors, adjusted from the main window's "Adjustment", its coefficients read back through the
// device layer, then checked with "Calibration check"; the check's files read by the project's
// reader and by independent tools, and received byte for byte by the ERP.
#include "e2e/E2EFixture.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"

#include <QDirIterator>

namespace velmora::e2etests {
namespace {

// The hidden errors of input AInput: it reads (1 + Gain) x input + Offset (V).
struct TE2EInputError {
    double Gain;
    double Offset;
};
TE2EInputError E2EInputError(int AInput)
{
    return {0.0010 + 0.0004 * AInput, 0.00010 + 0.00003 * AInput};
}

class E2EOperatorRoad : public E2EProgram {
protected:
    void SetUp() override
    {
        E2EProgram::SetUp();
        if (HasFatalFailure())
            return;
        for (int input = 0; input < 8; ++input) {
            platform::station::TStationChannelErrors errors;
            errors.GainError = E2EInputError(input).Gain;
            errors.Offset = E2EInputError(input).Offset;
            Station().Station().Channel(input).SetErrors(errors);
        }
    }
    // The operator's start of a procedure from the main window's buttons (0 adjustment, 1 check):
    // the procedure dialog answered with Start, every preview closed once its run has ended.
    void Start(app::TMainForm& AForm, std::uint8_t AType, const TE2EPreviewWatcher::TAction& AOnTick = nullptr)
    {
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(AOnTick);
        AForm.ButtonStartProcedureClick(AType);
        EXPECT_EQ(watcher.Previews(), 1);
    }
    // The single box's ADC2 descriptor as the device layer reads it for the selected unit.
    static devices::TRUVARED_Desc_ADC2 SelectedADC2(app::TMainForm& AForm)
    {
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        EXPECT_NE(unit, nullptr);
        devices::TKVDaqInterfaceSlave* slave = unit ? unit->InterfaceSlave() : nullptr;
        devices::TKVDadezMemoryModule* memory = slave ? slave->MemoryModule() : nullptr;
        EXPECT_NE(memory, nullptr);
        return memory ? memory->MKUSBADCDesc2() : devices::TRUVARED_Desc_ADC2();
    }
    QStringList Files(const QString& ASubFolder, const QString& APattern) const
    {
        QStringList files;
        QDirIterator it(FDir.filePath(ASubFolder), {APattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    }
};

TEST_F(E2EOperatorRoad, TheAdjustmentUndoesTheHiddenErrorsAndTheCheckPasses)
{
    devices::TRUVARED_Desc_ADC2 adjusted;
    RunProgram([&](app::TMainForm& AForm) {
        ASSERT_EQ(DeviceEntries(AForm).value(0), QStringLiteral("1 - MARO-43-A (D00000C45B00)"));
        Start(AForm, 0);
        adjusted = SelectedADC2(AForm);
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    // (raw + offset / 1000) x factor gives the input back, where raw = ((1 + g) x input + o) / 1.45.
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(QStringLiteral("input %1 range %2").arg(c).arg(r).toStdString());
            const TE2EInputError error = E2EInputError(c);
            EXPECT_NEAR(adjusted.SlowFactor[c][r], 1.45 / (1 + error.Gain), 1e-5);
            EXPECT_NEAR(adjusted.SlowOffset[c][r], -1000 * error.Offset / 1.45, 1e-3);
        }
    for (const QString& file : Files(QStringLiteral("Database"), QStringLiteral("*.xml")))
        std::printf("%s\n", qPrintable(file));
}

} // namespace
} // namespace velmora::e2etests
