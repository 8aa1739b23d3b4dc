// STAND-IN: see FWUpgradeFormStandIn.h.
#include "app/standin/FWUpgradeFormStandIn.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora::app {

TFWUpgradeForm::TFWUpgradeForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Firmware upgrade"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Firmware upgrade is not available in this version."), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so it emits rejected, not accepted; without this
    // connection pressing it would leave the window open. The widgets have the dialog as parent
    // and are deleted with it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TFWUpgradeForm::~TFWUpgradeForm() = default;

} // namespace velmora::app
