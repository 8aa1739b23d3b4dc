// The log file monitor following a file that grows by 100000 lines in batches of 1000, against a
// plain reader that takes the same bytes in 4096-byte pieces as they are written. Both include the
// writing; the counter "ratio" is the monitor's time over the plain reader's in the same run.
#include "app/services/LogMonitorUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

constexpr int LogBenchLines = 100000;
constexpr int LogBenchBatch = 1000;

QByteArray LogBenchBatchBytes(int AFirstLine)
{
    QByteArray bytes;
    for (int i = AFirstLine; i < AFirstLine + LogBenchBatch; ++i)
        bytes += "12:34:56.789 TTestProcedure.Execute: measurement " + QByteArray::number(i) + " done\r\n";
    return bytes;
}

double LogBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Seconds until the monitor holds every line of the growing file.
double LogBenchFollow(const QString& AFileName)
{
    QFile writer(AFileName);
    writer.open(QIODevice::WriteOnly | QIODevice::Truncate);
    velmora::app::TLogFileMonitor monitor;
    monitor.Start();
    monitor.SetFileName(AFileName);
    const auto start = std::chrono::steady_clock::now();
    for (int line = 0; line < LogBenchLines; line += LogBenchBatch) {
        writer.write(LogBenchBatchBytes(line));
        writer.flush();
    }
    while (monitor.Count() < LogBenchLines)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return LogBenchSeconds(start);
}

// Seconds to write the same batches and read each one back in 4096-byte pieces.
double LogBenchPlainRead(const QString& AFileName, std::int64_t& ABytes)
{
    QFile writer(AFileName);
    writer.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QFile reader(AFileName);
    reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    ABytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int line = 0; line < LogBenchLines; line += LogBenchBatch) {
        writer.write(LogBenchBatchBytes(line));
        writer.flush();
        for (QByteArray piece = reader.read(4096); !piece.isEmpty(); piece = reader.read(4096)) {
            ABytes += piece.size();
            benchmark::DoNotOptimize(piece.constData());
        }
    }
    return LogBenchSeconds(start);
}

void BM_LogMonitorFollowsAGrowingFile(benchmark::State& AState)
{
    QTemporaryDir dir;
    double monitorSeconds = 0;
    double plainSeconds = 0;
    std::int64_t bytes = 0;
    for (auto _ : AState) {
        const double followed = LogBenchFollow(dir.filePath(QStringLiteral("followed.log")));
        plainSeconds += LogBenchPlainRead(dir.filePath(QStringLiteral("plain.log")), bytes);
        monitorSeconds += followed;
        AState.SetIterationTime(followed);
    }
    AState.counters["ratio"] = plainSeconds > 0 ? monitorSeconds / plainSeconds : 0.0;
    AState.counters["lines"] = LogBenchLines;
    AState.SetBytesProcessed(bytes * static_cast<std::int64_t>(AState.iterations()));
}
BENCHMARK(BM_LogMonitorFollowsAGrowingFile)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
