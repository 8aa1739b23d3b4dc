// Road 1, the operator's: the single box adjusted from the main window's "Adjustment", then checked.
#include "e2e/E2EFixture.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"

namespace velmora::e2etests {
namespace {

TEST_F(E2EProgram, OperatorAdjustsAndChecksTheSingleBox)
{
    RunProgram([&](app::TMainForm& AForm) {
        AForm.OnShowProcedureDialog = [](app::TProcedureInitForm& ADialog) {
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher;
        AForm.ButtonStartProcedureClick(0);
        EXPECT_EQ(watcher.Previews(), 1);
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    for (const testsupport::TFakeErpRequest& request : FErp->Requests())
        std::printf("ERP %s %s?%s\n", qPrintable(request.Method), qPrintable(request.Path), qPrintable(request.Query));
}

} // namespace
} // namespace velmora::e2etests
