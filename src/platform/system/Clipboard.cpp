#include "platform/system/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <mutex>

namespace velmora::platform {

IClipboard::~IClipboard() = default;

namespace {

class TQtClipboard : public IClipboard {
public:
    void SetText(const QString& AText) override
    {
        QClipboard* clipboard = Board();
        clipboard->clear();
        clipboard->setText(AText);
    }
    QString GetText() override { return Board()->text(); }

private:
    static QClipboard* Board()
    {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            throw std::runtime_error("no clipboard without a graphical application object");
        return QGuiApplication::clipboard();
    }
};

std::mutex GClipboardLock;
std::shared_ptr<IClipboard> GClipboard; // guarded by GClipboardLock

} // namespace

IClipboard& Clipboard()
{
    std::lock_guard<std::mutex> lock(GClipboardLock);
    if (!GClipboard)
        GClipboard = std::make_shared<TQtClipboard>();
    return *GClipboard;
}

std::shared_ptr<IClipboard> SetClipboard(std::shared_ptr<IClipboard> AClipboard)
{
    std::lock_guard<std::mutex> lock(GClipboardLock);
    std::shared_ptr<IClipboard> previous = std::move(GClipboard);
    GClipboard = std::move(AClipboard);
    return previous;
}

} // namespace velmora::platform
