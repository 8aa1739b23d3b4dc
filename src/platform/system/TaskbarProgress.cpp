// The taskbar seam: the system's (which shows nothing on this desktop) and the recording fake.
#include "platform/system/TaskbarProgress.h"

namespace velmora::platform {

ITaskbarProgress::~ITaskbarProgress() = default;

namespace {

// There is no taskbar button to decorate on this desktop.
class TSystemTaskbarProgress : public ITaskbarProgress {
public:
    void SetProgressState(TTaskbarProgressState) override {}
    void SetProgressValue(quint64, quint64) override {}
};

std::mutex GTaskbarLock;
std::shared_ptr<ITaskbarProgress> GTaskbar; // guarded by GTaskbarLock

} // namespace

std::shared_ptr<ITaskbarProgress> TaskbarProgress()
{
    std::lock_guard<std::mutex> lock(GTaskbarLock);
    if (!GTaskbar)
        GTaskbar = std::make_shared<TSystemTaskbarProgress>();
    return GTaskbar;
}

std::shared_ptr<ITaskbarProgress> SetTaskbarProgress(std::shared_ptr<ITaskbarProgress> ATaskbar)
{
    std::lock_guard<std::mutex> lock(GTaskbarLock);
    std::shared_ptr<ITaskbarProgress> previous = std::move(GTaskbar);
    GTaskbar = std::move(ATaskbar);
    return previous;
}

void TRecordingTaskbarProgress::SetProgressState(TTaskbarProgressState AState)
{
    std::lock_guard<std::mutex> lock(FLock);
    FCalls.push_back(State(AState));
}

void TRecordingTaskbarProgress::SetProgressValue(quint64 ACompleted, quint64 ATotal)
{
    std::lock_guard<std::mutex> lock(FLock);
    FCalls.push_back(Value(ACompleted, ATotal));
}

std::vector<TRecordingTaskbarProgress::TCall> TRecordingTaskbarProgress::Calls() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCalls;
}

void TRecordingTaskbarProgress::Clear()
{
    std::lock_guard<std::mutex> lock(FLock);
    FCalls.clear();
}

} // namespace velmora::platform
