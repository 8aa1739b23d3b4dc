// The program's read-only text window: one memo in Courier New filling the window, with both
// scroll bars. Callers fill its lines, set the caption and show it modally. User-interface thread.
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

namespace velmora::controls {

class TMemoForm : public QDialog {
public:
    // Centred on AOwner when it is given.
    explicit TMemoForm(QWidget* AOwner = nullptr);
    ~TMemoForm() override;

    // The caption "Calibration info" and exactly the given lines, in order.
    void InitCalInfo(const QStringList& AStrings);
    // The memo's lines replaced by AStrings.
    void SetLines(const QStringList& AStrings);
    QStringList Lines() const;

    QPlainTextEdit* MemoText() const { return FMemoText; }

private:
    QPlainTextEdit* FMemoText = nullptr;
};

} // namespace velmora::controls
