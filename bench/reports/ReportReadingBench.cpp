// Reading a result file into the report model, against loading the same file into the settings
// document alone: the ratio (counter "ratio_to_xml_load") says what the readers add on top of the
// parser, whatever the machine. The file holds 3000 analog rows over 10 channels.
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "reports/ReportDataUnit.h"

#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

// Set by main before the benchmarks run; both of them only read it.
QString GReportBenchFile;

// 10 channels x 30 tests x 10 points.
QByteArray ReportBenchResultText()
{
    // The row total of 3000 is checked in BM_ReportInitReport, so a change to any of the three
    // loop bounds must be carried over there.
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Velmora Version=\"1.0\">\r\n"
                      "  <Header>\r\n    <General>\r\n      <Time>05.03.2024 14:07:09</Time>\r\n"
                      "      <CertificateNo>12345-2024-007</CertificateNo>\r\n    </General>\r\n"
                      "    <Module>\r\n      <Name>AI8</Name>\r\n      <SN>12345</SN>\r\n    </Module>\r\n  </Header>\r\n";
    for (int channel = 1; channel <= 10; ++channel) {
        text += "  <Channel Index=\"" + QByteArray::number(channel) + "\">\r\n    <AI>\r\n";
        for (int test = 0; test < 30; ++test) {
            text += "      <AITest Range=\"10V\" Samplerate=\"" + QByteArray::number(1000 * (test + 1))
                    + "\" MeasurementIdx=\"0\">\r\n        <Pass>True</Pass>\r\n        <RangeIdx>"
                    + QByteArray::number(test % 4) + "</RangeIdx>\r\n        <RelErr>0.01</RelErr>\r\n"
                    "        <AbsErr>0.002</AbsErr>\r\n        <Unit>V</Unit>\r\n";
            for (int point = 0; point < 10; ++point) {
                // The rows repeat in every test and channel. Point 9 has reference 8 and output
                // 8.0009, which fits the six significant digits that QByteArray::number gives by
                // default.
                const double reference = -10 + 2.0 * point;
                text += "        <SingleMeasurement>\r\n          <Reference>" + QByteArray::number(reference)
                        + "</Reference>\r\n          <Uncertainty>0.0012</Uncertainty>\r\n          <Output>"
                        + QByteArray::number(reference + 0.0001 * point) + "</Output>\r\n"
                        "          <Pass>True</Pass>\r\n        </SingleMeasurement>\r\n";
            }
            text += "      </AITest>\r\n";
        }
        text += "    </AI>\r\n  </Channel>\r\n";
    }
    text += "</Velmora>\r\n";
    return text;
}

double ReportBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// The document is created and destroyed in every iteration, so parsing and teardown are both
// measured, here by the library's own clock.
void BM_ReportXMLLoadAlone(benchmark::State& AState)
{
    for (auto _ : AState) {
        velmora::core::TXMLSetup xml;
        xml.LoadXMLDocument(GReportBenchFile);
        benchmark::DoNotOptimize(xml.StartNode());
    }
}
BENCHMARK(BM_ReportXMLLoadAlone)->Unit(benchmark::kMillisecond);

// Each iteration loads the file alone and reads it into a report; the iteration time is that of
// the report, the counter the ratio of the two sums.
void BM_ReportInitReport(benchmark::State& AState)
{
    double loadSeconds = 0;
    double reportSeconds = 0;
    std::size_t rows = 0;
    for (auto _ : AState) {
        // The inner block destroys the document before the time is taken, so the load includes its
        // teardown. The report further down is still alive when its own time is read.
        auto start = std::chrono::steady_clock::now();
        {
            velmora::core::TXMLSetup xml;
            xml.LoadXMLDocument(GReportBenchFile);
            benchmark::DoNotOptimize(xml.StartNode());
        }
        loadSeconds += ReportBenchSeconds(start);

        start = std::chrono::steady_clock::now();
        velmora::reports::TDeviceReport report;
        // InitReport takes no file argument, so the name has to be set first.
        report.SetXMLFileName(GReportBenchFile);
        report.InitReport();
        const double seconds = ReportBenchSeconds(start);
        reportSeconds += seconds;
        AState.SetIterationTime(seconds);
        // Reset in each iteration so that the check after the loop sees one report's rows; without
        // this, two iterations would add up to 6000.
        rows = 0;
        for (const auto& section : report.Channels)
            for (const auto& group : section->TestGroups)
                rows += group->Tests.size();
    }
    // Guards the ratio: a reader that dropped rows would look faster than it is.
    if (rows != 3000)
        AState.SkipWithError("the result file did not read into 3000 rows");
    AState.counters["rows"] = static_cast<double>(rows);
    // Sums over the same iterations, so no division by their number is needed: 90 ms of reports
    // over 60 ms of loads gives 1.5.
    AState.counters["ratio_to_xml_load"] = loadSeconds > 0 ? reportSeconds / loadSeconds : 0;
}
BENCHMARK(BM_ReportInitReport)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The certificate benchmark draws: without a display the offscreen platform does.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is constructed, so the variable has to be set
    // before it. A value already present in the environment is kept.
    QGuiApplication app(argc, argv);
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Registered by address, so the object must stay alive for as long as the benchmarks run.
    velmora::core::TCalOptions options;
    velmora::core::SetCalOptions(&options);
    // Lives until main returns and then removes the result file with the folder.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fputs("no scratch folder\n", stderr);
        return 1;
    }
    GReportBenchFile = dir.filePath(QStringLiteral("Result3000.xml"));
    QFile file(GReportBenchFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(ReportBenchResultText()) < 0) {
        std::fputs("cannot write the result file\n", stderr);
        return 1;
    }
    // Flushes what QFile still buffers. The benchmarks open the file by name while this object
    // exists, so without the close they could read a truncated document.
    file.close();

    // Takes the flags it knows out of argc and argv; whatever is left is reported as unrecognized
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Clears the registered pointer while the options object still exists.
    velmora::core::SetCalOptions(nullptr);
    return 0;
}
