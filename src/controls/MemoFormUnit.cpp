// The read-only text window.
#include "controls/MemoFormUnit.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace velmora::controls {

TMemoForm::TMemoForm(QWidget* AOwner) : QDialog(AOwner)
{
    // The system menu with its close button only: no minimise, maximise or help buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Memo"));
    setFont(QFont(QStringLiteral("Tahoma")));
    FMemoText = new QPlainTextEdit(this);
    FMemoText->setObjectName(QStringLiteral("MemoText"));
    FMemoText->setReadOnly(true);
    FMemoText->setFont(QFont(QStringLiteral("Courier New")));
    FMemoText->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemoText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FMemoText);
    resize(452, 409);
    if (AOwner != nullptr) {
        const QRect owner = AOwner->frameGeometry();
        move(owner.center() - rect().center());
    }
}

TMemoForm::~TMemoForm() = default;

void TMemoForm::InitCalInfo(const QStringList& AStrings)
{
    setWindowTitle(QStringLiteral("Calibration info"));
    SetLines(AStrings);
}

void TMemoForm::SetLines(const QStringList& AStrings) { FMemoText->setPlainText(AStrings.join(QLatin1Char('\n'))); }

QStringList TMemoForm::Lines() const
{
    QStringList lines;
    const QTextDocument* document = FMemoText->document();
    if (document->isEmpty())
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

} // namespace velmora::controls
