/*
 * Builds a dialog with OK and Cancel wired to accept and reject; it never touches the public value
 * fields, so after OK a caller reads whatever was set on them.
 */
#include "app/standin/KVIInitFormStandIn.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace velmora::app {

TKVIInitForm::TKVIInitForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("KVI module initialization"));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TKVIInitForm::~TKVIInitForm() = default;

} // namespace velmora::app
