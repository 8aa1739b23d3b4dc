// The group details window: a list in Courier New and a Close button.
#include "procedure/ui/ProcedureDetailsFormUnit.h"

#include <QFont>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::procedure {

TProcedureDetailsForm::TProcedureDetailsForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Procedure details"));
    resize(446, 407);
    auto* layout = new QVBoxLayout(this);
    FListBoxDetails = new QListWidget(this);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(11);
    FListBoxDetails->setFont(font);
    FListBoxDetails->setUniformItemSizes(true);
    layout->addWidget(FListBoxDetails, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    FButtonClose = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(FButtonClose);
    layout->addLayout(buttons);
    QObject::connect(FButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

TProcedureDetailsForm::~TProcedureDetailsForm() = default;

void TProcedureDetailsForm::SetLines(const QStringList& ALines)
{
    FListBoxDetails->clear();
    FListBoxDetails->addItems(ALines);
}

QStringList TProcedureDetailsForm::Lines() const
{
    QStringList lines;
    for (int i = 0; i < FListBoxDetails->count(); ++i)
        lines << FListBoxDetails->item(i)->text();
    return lines;
}

} // namespace velmora::procedure
