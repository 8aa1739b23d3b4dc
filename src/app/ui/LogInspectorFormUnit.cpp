// The log inspector window: its controls, what the operator does with them and what the monitor's
// events put into the memo.
#include "app/ui/LogInspectorFormUnit.h"

#include "controls/KVIconButton.h"
#include "controls/KVToolButton.h"
#include "controls/search/SearchComboUnit.h"
#include "core/ui/ScaleUnit.h"
#include "platform/system/ShellOpen.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::app {

namespace {

// Shows the state twice, by the selected look and by the icon. The state itself stays in the
// form's own fields, so this has to run again after each change of them.
void ShowLogInspectorSwitch(controls::TKVToolButton& AButton, bool AOn)
{
    AButton.SetSelected(AOn);
    AButton.SetIconName(AOn ? QStringLiteral("CHECKMARK") : QStringLiteral("CHECKBOX"));
}

} // namespace

TLogInspectorForm::TLogInspectorForm()
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), FInspector(std::make_unique<TLogInspector>())
{
    // The controls come first because the monitor's events and UpdateVisible use them. The three
    // events are set before Start, so the monitor's thread never runs while they are being
    // assigned.
    BuildForm();
    TLogFileMonitor& monitor = FInspector->Monitor();
    monitor.OnUpdateLog = [this](TLogFileMonitor*) { MonitorUpdateLog(); };
    monitor.OnResetLog = [this](TLogFileMonitor*) { MonitorResetLog(); };
    monitor.OnInterval = [this](TLogFileMonitor*) { MonitorInterval(); };
    monitor.Start();
    // Counted in monitor intervals: the 10th call of Test answers true, about every second at the
    // shown wait of 100 ms and about every 10 seconds at the hidden wait of 1000 ms. The source
    // refresh with 50 comes about every 5 or 50 seconds.
    FFormDisabledPostscaler.Init(10, 0);
    FUpdateLogSourcesPostscaler.Init(50, 0);
    UpdateVisible();
}

TLogInspectorForm::~TLogInspectorForm()
{
    // The monitor's thread ends before the controls its events fill go.
    FInspector.reset();
}

// Each control gets the window or its top row as parent, so Qt deletes them with the window and
// the fields are plain pointers that nothing here deletes.
void TLogInspectorForm::BuildForm()
{
    setWindowTitle(QStringLiteral("Log inspector"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    resize(654, 413);

    auto* top = new QWidget(this);
    top->setFixedHeight(35);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 4, 6, 4);
    FLabelSource = new QLabel(QStringLiteral("Source:"), top);
    FSearchComboBoxLog = new controls::TSearchComboBox(top);
    FSearchComboBoxLog->setObjectName(QStringLiteral("SearchComboBoxLog"));
    FSearchComboBoxLog->SetStyle(controls::ssDropDown);
    FSearchComboBoxLog->setFixedWidth(182);
    FSearchComboBoxLog->OnDropDownItemSelected = [this](controls::TSearchComboBox*, const QString& AItem,
                                                        controls::TSearchItem*) {
        SearchComboBoxLogDropDownItemSelected(AItem);
    };
    FKVIconButtonOpenFile = new controls::TKVIconButton(top);
    FKVIconButtonOpenFile->SetName(QStringLiteral("KVIconButtonOpenFile"));
    FKVIconButtonOpenFile->SetIconName(QStringLiteral("NOTE"));
    FKVIconButtonOpenFile->setToolTip(QStringLiteral("Open file..."));
    FKVIconButtonOpenFile->OnClick = [this](controls::TKVIconButton*) { KVIconButtonOpenClick(0); };
    FKVIconButtonOpenDirectory = new controls::TKVIconButton(top);
    FKVIconButtonOpenDirectory->SetName(QStringLiteral("KVIconButtonOpenDirectory"));
    FKVIconButtonOpenDirectory->SetIconName(QStringLiteral("FOLDEROPEN"));
    FKVIconButtonOpenDirectory->setToolTip(QStringLiteral("Open directory..."));
    FKVIconButtonOpenDirectory->OnClick = [this](controls::TKVIconButton*) { KVIconButtonOpenClick(1); };
    FKVToolButtonAlwaysOnTop = new controls::TKVToolButton(top);
    FKVToolButtonAlwaysOnTop->SetName(QStringLiteral("KVToolButtonAlwaysOnTop"));
    FKVToolButtonAlwaysOnTop->SetCaption(QStringLiteral("Always on top"));
    FKVToolButtonAlwaysOnTop->OnClick = [this](controls::TKVToolButton*) { KVToolButtonAlwaysOnTopClick(); };
    FKVToolButtonAutoScroll = new controls::TKVToolButton(top);
    FKVToolButtonAutoScroll->SetName(QStringLiteral("KVToolButtonAutoScroll"));
    FKVToolButtonAutoScroll->SetCaption(QStringLiteral("Auto scroll"));
    FKVToolButtonAutoScroll->OnClick = [this](controls::TKVToolButton*) { KVToolButtonAutoScrollClick(); };
    for (controls::TKVToolButton* button : {FKVToolButtonAlwaysOnTop, FKVToolButtonAutoScroll}) {
        button->SetIconHeight(16);
        button->SetAutoSize(true);
        // The row lays the buttons out by their hints: each as wide as its caption in the font it
        // is drawn in, at every scale.
        const int captionWidth = QFontMetrics(core::ScaledFont()).horizontalAdvance(button->Caption());
        // The larger of the two widths wins: a caption of 70 pixels with a padding of 4 asks for
        // 70 + 8 + 2 = 80, which counts unless the button is already wider.
        button->setMinimumWidth(std::max(button->width(), captionWidth + 2 * button->Sizes().Padding + 2));
    }
    topLayout->addWidget(FLabelSource);
    topLayout->addWidget(FSearchComboBoxLog);
    topLayout->addWidget(FKVIconButtonOpenFile);
    topLayout->addWidget(FKVIconButtonOpenDirectory);
    topLayout->addStretch(1);
    topLayout->addWidget(FKVToolButtonAlwaysOnTop);
    topLayout->addWidget(FKVToolButtonAutoScroll);

    FMemoLog = new QPlainTextEdit(this);
    FMemoLog->setObjectName(QStringLiteral("MemoLog"));
    FMemoLog->setReadOnly(true);
    // A scroll bar that is always there keeps the text width constant, so wrapped lines don't
    // break anew when the memo fills up.
    FMemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setPointSize(8);
    FMemoLog->setFont(memoFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(FMemoLog, 1);
}

void TLogInspectorForm::AddLogSource(const QString& AName, const QString& AFileName)
{
    // A folder fails this test just as a missing path does; a source that already has this name
    // then stays as it was.
    if (QFileInfo(AFileName).isFile())
        FInspector->AddSource(AName, AFileName);
}

// The combo keeps its old entries until UpdateVisible rebuilds it, so that call has to follow.
void TLogInspectorForm::ClearLogSources() { FInspector->ClearSources(); }

// Rebuilds the combo from the inspector's list instead of patching it, so it can be called after
// any change of the sources or switches. The selection is found again by name, because the
// positions may have changed.
void TLogInspectorForm::UpdateVisible()
{
    const TLogInspectorItem* selected = FInspector->Selected();
    const QString selectedName = selected ? selected->Name() : QString();
    FSearchComboBoxLog->ClearItems();
    const TLogInspectorItemList& items = FInspector->Items();
    for (const auto& item : items) {
        auto descriptors = std::make_unique<controls::TSearchItemDescriptors>();
        descriptors->Add(QStringLiteral("Name: ") + item->Name());
        // On Windows, "C:/logs/run.log" gives the file name "run.log", the path "C:\logs" and the
        // file "C:\logs\run.log". A source without a file name has its name as the only
        // descriptor.
        if (!item->FileName().isEmpty()) {
            const QFileInfo file(item->FileName());
            descriptors->Add(QStringLiteral("File name: ") + file.fileName());
            descriptors->Add(QStringLiteral("File path: ") + QDir::toNativeSeparators(file.path()));
            descriptors->Add(QStringLiteral("File: ") + QDir::toNativeSeparators(item->FileName()));
        }
        // The entry gets a bare pointer to an item that the inspector's list goes on owning, which
        // is why the entries must be rebuilt when that list changes.
        const int index = FSearchComboBoxLog->AddItem(
            item->Name(), new controls::TSearchItem(item.get(), std::move(descriptors)));
        if (selected != nullptr && item->Name() == selectedName)
            FSearchComboBoxLog->SetIndexWithoutChange(index);
    }
    // Without a match the combo shows the first source. This changes the display only: the
    // inspector's selection is not touched here.
    if (!items.empty() && FSearchComboBoxLog->ItemIndex() < 0)
        FSearchComboBoxLog->SetIndexWithoutChange(0);
    FKVIconButtonOpenFile->setEnabled(!items.empty());
    FKVIconButtonOpenDirectory->setEnabled(!items.empty());
    ShowLogInspectorSwitch(*FKVToolButtonAlwaysOnTop, FAlwaysOnTop);
    ShowLogInspectorSwitch(*FKVToolButtonAutoScroll, FAutoScroll);
    UpdateCaption();
}

void TLogInspectorForm::UpdateCaption()
{
    QString caption = QStringLiteral("Log inspector");
    // With "C:/logs/run.log" selected the title reads "Log inspector (run.log)"; without a
    // selection the plain title remains.
    if (const TLogInspectorItem* selected = FInspector->Selected())
        caption += QStringLiteral(" (") + QFileInfo(selected->FileName()).fileName() + QStringLiteral(")");
    setWindowTitle(caption);
}

void TLogInspectorForm::CheckDisabledForm()
{
    if (!isEnabled())
        setEnabled(true);
}

void TLogInspectorForm::SearchComboBoxLogDropDownItemSelected(const QString& AName)
{
    // The inspector selects by position, so the name is looked up first. The combo needs no
    // rebuild after its own choice, and only the caption has to follow.
    FInspector->UpdateSelection(FInspector->IndexOfName(AName));
    UpdateCaption();
}

void TLogInspectorForm::KVToolButtonAlwaysOnTopClick()
{
    FAlwaysOnTop = !FAlwaysOnTop;
    // Changing the window's flags hides it; it comes back where it was, at its size.
    const bool wasVisible = isVisible();
    const QRect geometry = this->geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, FAlwaysOnTop);
    // A window that was hidden stays hidden; the new flag then counts when it is next shown.
    if (wasVisible) {
        setGeometry(geometry);
        show();
    }
    UpdateVisible();
}

void TLogInspectorForm::KVToolButtonAutoScrollClick()
{
    // Nothing scrolls at the click itself: the memo moves to its end at the next MonitorUpdateLog.
    FAutoScroll = !FAutoScroll;
    UpdateVisible();
}

void TLogInspectorForm::KVIconButtonOpenClick(int ATag)
{
    const TLogInspectorItem* selected = FInspector->Selected();
    // The file is tested again at the click, since it may have been deleted after its source was
    // added; the click then does nothing.
    if (selected == nullptr || !QFileInfo(selected->FileName()).isFile())
        return;
    const QString fileName = QDir::toNativeSeparators(selected->FileName());
    if (ATag == 0) {
        platform::ShellOpen(fileName);
        return;
    }
#ifdef Q_OS_WIN
    // Explorer opens the folder with the file selected. The path has backslashes by now, and the
    // quotes keep one with spaces together.
    platform::ShellOpen(QStringLiteral("explorer.exe"), QStringLiteral("/select,\"%1\"").arg(fileName));
#else
    // No shell here selects a file in its folder: the folder is opened.
    platform::ShellOpen(QDir::toNativeSeparators(QFileInfo(selected->FileName()).absolutePath()));
#endif
}

void TLogInspectorForm::MonitorUpdateLog()
{
    const TLogFileMonitor& monitor = FInspector->Monitor();
    const int count = monitor.Count();
    if (count > FLastIndex) {
        const int first = FLastIndex;
        // Counted as shown also when appending stops half-way.
        FLastIndex = count;
        // A separate cursor does the inserting, so a selection made in the memo is not dropped by
        // it. The edit block joins all the insertions into one change of the document, which
        // spares a layout pass for each line.
        QTextCursor cursor(FMemoLog->document());
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        for (int i = first; i < count; ++i) {
            // The memo is empty exactly when no line is shown yet: the first line takes its block.
            if (i > 0)
                cursor.insertBlock();
            cursor.insertText(monitor.Line(i));
        }
        cursor.endEditBlock();
    }
    // This also runs when no line was added. Moving the memo's own cursor drops the operator's
    // selection; with auto scroll off, both the cursor and the view are left alone.
    if (FAutoScroll) {
        QTextCursor end = FMemoLog->textCursor();
        end.movePosition(QTextCursor::End);
        FMemoLog->setTextCursor(end);
        FMemoLog->ensureCursorVisible();
    }
}

void TLogInspectorForm::MonitorResetLog()
{
    FLastIndex = 0;
    FMemoLog->clear();
}

void TLogInspectorForm::MonitorInterval()
{
    if (FFormDisabledPostscaler.Test())
        CheckDisabledForm();
    // The handler is tested first, so intervals without one are not counted and the first call
    // comes 50 intervals after it is set.
    if (OnUpdateLogSources && FUpdateLogSourcesPostscaler.Test())
        OnUpdateLogSources(this);
}

void TLogInspectorForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    FInspector->Monitor().SetWaitInterval(ShownWaitInterval);
}

void TLogInspectorForm::hideEvent(QHideEvent* AEvent)
{
    QWidget::hideEvent(AEvent);
    // The monitor isn't stopped while the window is hidden. It goes on following the log at the
    // slower pace, and MonitorInterval keeps counting.
    FInspector->Monitor().SetWaitInterval(HiddenWaitInterval);
}

void TLogInspectorForm::closeEvent(QCloseEvent* AEvent)
{
    // The sources go first, so that UpdateVisible empties the combo and disables both open
    // buttons. The monitor runs on, and once the window hides, hideEvent sets the longer wait.
    ClearLogSources();
    UpdateVisible();
    QWidget::closeEvent(AEvent);
}

} // namespace velmora::app
