// Modal message dialogs and message boxes built on QMessageBox. Each button added to a box is
// remembered with the result it stands for; the button the operator pressed gives the result.
// Captions and button texts are the program's English texts passed through its own catalogue, so
// they follow the program's language and never Qt's translations or the system's locale.
#include "core/ui/QtMessageDialog.h"

#include "core/i18n/GNUGetText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <utility>
#include <vector>

namespace velmora::core {

namespace {

using TButtonResults = std::vector<std::pair<QAbstractButton*, int>>;

struct TDialogButton {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard; // NoButton: a custom button
    TModalResult Result;
    const char* Text;                     // the English caption, looked up in the catalogue
};

// In the order of the button ordinals; Qt arranges them by role on the dialog.
constexpr TDialogButton DialogButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes, "Yes"},
    {mbNo, QMessageBox::No, mrNo, "No"},
    {mbOK, QMessageBox::Ok, mrOk, "OK"},
    {mbCancel, QMessageBox::Cancel, mrCancel, "Cancel"},
    {mbAbort, QMessageBox::Abort, mrAbort, "Abort"},
    {mbRetry, QMessageBox::Retry, mrRetry, "Retry"},
    {mbIgnore, QMessageBox::Ignore, mrIgnore, "Ignore"},
    {mbAll, QMessageBox::NoButton, mrAll, "All"},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll, "No to All"},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll, "Yes to All"},
    {mbHelp, QMessageBox::Help, mrHelp, "Help"},
    {mbClose, QMessageBox::Close, mrClose, "Close"},
};

// The English caption of a standard button of the message boxes.
const char* MessageBoxButtonText(QMessageBox::StandardButton AButton)
{
    for (const TDialogButton& entry : DialogButtons)
        if (entry.Standard == AButton)
            return entry.Text;
    return "OK";
}

QMessageBox::Icon DialogIcon(TMsgDlgType ADialogType)
{
    switch (ADialogType) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::Icon MessageBoxIcon(int AFlags)
{
    switch (AFlags & mbfIconMask) {
    case mbfIconError: return QMessageBox::Critical;
    case mbfIconQuestion: return QMessageBox::Question;
    case mbfIconWarning: return QMessageBox::Warning;
    case mbfIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A standard button keeps its role (placement, Escape, default), but shows the program's text
// instead of Qt's own.
QAbstractButton* AddStandard(QMessageBox& ABox, TButtonResults& AResults, QMessageBox::StandardButton AButton,
                             int AResult)
{
    QAbstractButton* button = ABox.addButton(AButton);
    button->setText(Translate(QString::fromLatin1(MessageBoxButtonText(AButton))));
    AResults.emplace_back(button, AResult);
    return button;
}

QAbstractButton* AddCustom(QMessageBox& ABox, TButtonResults& AResults, const QString& AText,
                           QMessageBox::ButtonRole ARole, int AResult)
{
    QAbstractButton* button = ABox.addButton(Translate(AText), ARole);
    AResults.emplace_back(button, AResult);
    return button;
}

// The width a box needs so that a window manager draws its whole title: the title as the
// title bar shows it ("Confirmation - Velmora") in the box's font, and room for the bar's buttons.
int MessageBoxTitleWidth(const QMessageBox& ABox)
{
    QString title = ABox.windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && title != program)
        title += QStringLiteral(" \u2014 ") + program;
    const QFontMetrics metrics(ABox.font());
    return metrics.horizontalAdvance(title) + 8 * metrics.height();
}

// Keeps the box at least as wide as its title needs (a short message gives a narrow box whose
// title the window manager cuts). A message box sizes itself from its layout, so the floor is
// a spacer along the layout's bottom.
void FitTitle(QMessageBox& ABox)
{
    auto* grid = qobject_cast<QGridLayout*>(ABox.layout());
    if (grid == nullptr)
        return;
    grid->addItem(new QSpacerItem(MessageBoxTitleWidth(ABox), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// Runs the box and gives the result of the pressed button; a box closed without a button
// counts as cancelled.
int ExecuteBox(QMessageBox& ABox, const TButtonResults& AResults)
{
    FitTitle(ABox);
    // Modal to the window it belongs to only, so that top-level windows of their own (the log
    // inspector) stay usable meanwhile; a box without a window blocks the whole program.
    if (ABox.parentWidget() != nullptr)
        ABox.setWindowModality(Qt::WindowModal);
    ABox.exec();
    const QAbstractButton* clicked = ABox.clickedButton();
    for (const auto& [button, result] : AResults)
        if (button == clicked)
            return result;
    return mrCancel;
}

QWidget* ActiveWindow()
{
    return QApplication::activeWindow();
}

} // namespace

TModalResult TQtMessageDialog::ExecuteMessageDialog(const QString& AMessage, TMsgDlgType ADialogType,
                                                    const TMsgDlgButtons& AButtons)
{
    const QString caption = ADialogType == mtCustom
                                ? ApplicationTitle()
                                : Translate(TMessageDialogHelper::GetDialogTypeString(ADialogType));
    QMessageBox box(DialogIcon(ADialogType), caption, AMessage, QMessageBox::NoButton, ActiveWindow());
    TButtonResults results;
    for (const TDialogButton& entry : DialogButtons) {
        if (!AButtons.Contains(entry.Button))
            continue;
        if (entry.Standard == QMessageBox::NoButton)
            AddCustom(box, results, QStringLiteral("All"), QMessageBox::YesRole, entry.Result);
        else
            AddStandard(box, results, entry.Standard, entry.Result);
    }
    // A request without buttons still needs a way to close its dialog.
    if (results.empty())
        AddStandard(box, results, QMessageBox::Ok, mrOk);
    return ExecuteBox(box, results);
}

int TQtMessageDialog::ShowMessageBox(QObject* AOwner, const QString& AText, const QString& ACaption, int AFlags)
{
    QMessageBox box(MessageBoxIcon(AFlags), ACaption, AText, QMessageBox::NoButton, qobject_cast<QWidget*>(AOwner));
    TButtonResults results;
    switch (AFlags & mbfTypeMask) {
    case mbfOKCancel:
        AddStandard(box, results, QMessageBox::Ok, idOK);
        AddStandard(box, results, QMessageBox::Cancel, idCancel);
        break;
    case mbfAbortRetryIgnore:
        AddStandard(box, results, QMessageBox::Abort, idAbort);
        AddStandard(box, results, QMessageBox::Retry, idRetry);
        AddStandard(box, results, QMessageBox::Ignore, idIgnore);
        break;
    case mbfYesNoCancel:
        AddStandard(box, results, QMessageBox::Yes, idYes);
        AddStandard(box, results, QMessageBox::No, idNo);
        AddStandard(box, results, QMessageBox::Cancel, idCancel);
        break;
    case mbfYesNo:
        AddStandard(box, results, QMessageBox::Yes, idYes);
        AddStandard(box, results, QMessageBox::No, idNo);
        break;
    case mbfRetryCancel:
        AddStandard(box, results, QMessageBox::Retry, idRetry);
        AddStandard(box, results, QMessageBox::Cancel, idCancel);
        break;
    case mbfCancelTryContinue:
        AddStandard(box, results, QMessageBox::Cancel, idCancel);
        AddCustom(box, results, QStringLiteral("Try Again"), QMessageBox::AcceptRole, idTryAgain);
        AddCustom(box, results, QStringLiteral("Continue"), QMessageBox::AcceptRole, idContinue);
        break;
    default:
        AddStandard(box, results, QMessageBox::Ok, idOK);
        break;
    }
    // The flags name the default button by its place in the box (first, second, ...).
    const std::size_t defaultIndex = static_cast<std::size_t>((AFlags & mbfDefMask) >> 8);
    auto* defaultButton = qobject_cast<QPushButton*>(results[defaultIndex < results.size() ? defaultIndex : 0].first);
    if (defaultButton)
        box.setDefaultButton(defaultButton);
    return ExecuteBox(box, results);
}

QObject* TQtMessageDialog::ActiveForm() const
{
    return ActiveWindow();
}

QString TQtMessageDialog::ApplicationTitle() const
{
    return QGuiApplication::applicationDisplayName();
}

} // namespace velmora::core
