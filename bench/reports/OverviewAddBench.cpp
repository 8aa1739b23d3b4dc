// Adding result files to an overview selection one by one, as the overview form and the report
// phase do, against the settings document loading the same files alone: the counter
// "ratio_to_xml_load" says what the selection adds on top of reading the files, whatever the
// machine. Each file is a small result file (header, one channel of ten rows); the selections
// hold 10, 1000 and 10000 of them, so a cost that grows with the square of their number shows.
#include "core/xml/XMLSetupUnit.h"
#include "reports/OverviewReportHelperUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int KOverviewBenchMaxFiles = 10000;

QByteArray OverviewBenchResultText(int AIndex)
{
    const QByteArray day = QByteArray::number(1 + AIndex % 3).rightJustified(2, '0');
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Velmora Version=\"1.0\">\r\n  <Header>\r\n"
                      "    <General>\r\n      <Time>"
                      + day + ".03.2024 14:07:09</Time>\r\n      <CertificateNo>12345-2024-"
                      + QByteArray::number(AIndex) + "</CertificateNo>\r\n      <Temperature>23 \xC2\xB0""C</Temperature>\r\n"
                      "      <Humidity>45 %</Humidity>\r\n    </General>\r\n    <Module>\r\n      <Name>AI8</Name>\r\n"
                      "      <SN>" + QByteArray::number(100000 + AIndex) + "</SN>\r\n      <SystemSN>S-1</SystemSN>\r\n"
                      "      <CalibrationPass>True</CalibrationPass>\r\n    </Module>\r\n    <Procedure>\r\n"
                      "      <ConfLevel>95 %</ConfLevel>\r\n      <FoundLeft>As left</FoundLeft>\r\n"
                      "      <ProcedureType>Check</ProcedureType>\r\n    </Procedure>\r\n    <User>\r\n"
                      "      <CalibratedBy>Operator</CalibratedBy>\r\n      <Location>Lab 1</Location>\r\n"
                      "    </User>\r\n  </Header>\r\n  <Channel Index=\"1\">\r\n    <AI>\r\n"
                      "      <AITest Range=\"10V\" Samplerate=\"1000\" MeasurementIdx=\"0\">\r\n"
                      "        <Pass>True</Pass>\r\n        <Unit>V</Unit>\r\n";
    for (int point = 0; point < 10; ++point) {
        const QByteArray reference = QByteArray::number(-10 + 2 * point);
        text += "        <SingleMeasurement>\r\n          <Reference>" + reference
                + "</Reference>\r\n          <Uncertainty>0.0012</Uncertainty>\r\n          <Output>" + reference
                + ".0001</Output>\r\n          <Pass>True</Pass>\r\n        </SingleMeasurement>\r\n";
    }
    text += "      </AITest>\r\n    </AI>\r\n  </Channel>\r\n</Velmora>\r\n";
    return text;
}

// The first ACount files, written once for all runs; fewer when they could not be written.
const std::vector<QString>& OverviewBenchFiles(std::size_t ACount)
{
    static QTemporaryDir dir;
    static std::vector<QString> files;
    static bool failed = !dir.isValid();
    while (!failed && files.size() < ACount) {
        const QString name = dir.filePath(QStringLiteral("Report_%1.xml").arg(files.size()));
        QFile file(name);
        failed = !file.open(QIODevice::WriteOnly) || file.write(OverviewBenchResultText(static_cast<int>(files.size()))) < 0;
        if (!failed)
            files.push_back(name);
    }
    return files;
}

double OverviewBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Each iteration loads the first N files alone, then adds them to a new selection; the iteration
// time is that of the selection, the counter the ratio of the two sums.
void BM_OverviewAddFiles(benchmark::State& AState)
{
    const auto count = static_cast<std::size_t>(AState.range(0));
    const std::vector<QString>& files = OverviewBenchFiles(count);
    if (files.size() < count) {
        AState.SkipWithError("the result files could not be written");
        return;
    }
    double loadSeconds = 0;
    double addSeconds = 0;
    for (auto _ : AState) {
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            velmora::core::TXMLSetup xml;
            xml.LoadXMLDocument(files[i]);
            benchmark::DoNotOptimize(xml.StartNode());
        }
        loadSeconds += OverviewBenchSeconds(start);

        start = std::chrono::steady_clock::now();
        auto helper = std::make_unique<velmora::reports::TOverviewReportHelper>();
        for (std::size_t i = 0; i < count; ++i)
            helper->AddDictElement(files[i]);
        const double seconds = OverviewBenchSeconds(start);
        addSeconds += seconds;
        AState.SetIterationTime(seconds);
        if (static_cast<std::size_t>(helper->DictElementsCount()) != count || helper->AllReportsCalPass(false) != true) {
            AState.SkipWithError("the selection did not take every file");
            return;
        }
    }
    AState.counters["files"] = static_cast<double>(count);
    AState.counters["ratio_to_xml_load"] = loadSeconds > 0 ? addSeconds / loadSeconds : 0;
}
BENCHMARK(BM_OverviewAddFiles)->Arg(10)->Arg(1000)->Arg(KOverviewBenchMaxFiles)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
