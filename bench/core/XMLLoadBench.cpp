// Loading a large result file (about 16 MB) into the settings document against a bare libxml2
// SAX pass over the same file with callbacks that only count: the counter "ratio_to_sax" says
// what the document's tree adds on top of the parser, whatever the machine. The peak memory of
// one load, measured in a child process against a child that loads nothing, is given against
// the file's size ("peak_rss_to_file_size").
#include "core/xml/XMLSetupUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QString GXmlBenchFile;
qint64 GXmlBenchFileSize = 0;

// A result file of AChannels channels of 30 tests of 10 rows.
QByteArray XmlBenchResultText(int AChannels)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Velmora Version=\"1.0\">\r\n  <Header>\r\n"
                      "    <General>\r\n      <Time>05.03.2024 14:07:09</Time>\r\n    </General>\r\n  </Header>\r\n";
    for (int channel = 1; channel <= AChannels; ++channel) {
        text += "  <Channel Index=\"" + QByteArray::number(channel) + "\">\r\n    <AI>\r\n";
        for (int test = 0; test < 30; ++test) {
            text += "      <AITest Range=\"10V\" Samplerate=\"" + QByteArray::number(1000 * (test + 1))
                    + "\" MeasurementIdx=\"0\">\r\n        <Pass>True</Pass>\r\n        <RangeIdx>"
                    + QByteArray::number(test % 4) + "</RangeIdx>\r\n        <RelErr>0.01</RelErr>\r\n"
                    "        <AbsErr>0.002</AbsErr>\r\n        <Unit>V</Unit>\r\n";
            for (int point = 0; point < 10; ++point) {
                const double reference = -10 + 2.0 * point;
                text += "        <SingleMeasurement>\r\n          <Reference>" + QByteArray::number(reference)
                        + "</Reference>\r\n          <Uncertainty>0.0012</Uncertainty>\r\n          <Output>"
                        + QByteArray::number(reference + 0.0001 * point + 1e-7 * channel, 'g', 12) + "</Output>\r\n"
                        "          <Pass>True</Pass>\r\n        </SingleMeasurement>\r\n";
            }
            text += "      </AITest>\r\n";
        }
        text += "    </AI>\r\n  </Channel>\r\n";
    }
    text += "</Velmora>\r\n";
    return text;
}

double XmlBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

struct TXmlBenchCounts {
    long Elements = 0;
    long Bytes = 0;
};

void XmlBenchStart(void* AUser, const xmlChar*, const xmlChar**) { ++static_cast<TXmlBenchCounts*>(AUser)->Elements; }
void XmlBenchEnd(void*, const xmlChar*) {}
void XmlBenchCharacters(void* AUser, const xmlChar*, int ALength) { static_cast<TXmlBenchCounts*>(AUser)->Bytes += ALength; }

// The bare pass: libxml2's SAX parser over the file mapped into memory (no copy, no heap block
// of the file's size), with the plain callbacks the settings document uses; libxml2's own file
// reading, through its compression layer, is the slower way.
long XmlBenchSaxPass()
{
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof(handler));
    handler.startElement = XmlBenchStart;
    handler.endElement = XmlBenchEnd;
    handler.characters = XmlBenchCharacters;
    handler.initialized = 1;
    TXmlBenchCounts counts;
    QFile file(GXmlBenchFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    const uchar* data = file.map(0, size);
    if (!data || xmlSAXUserParseMemory(&handler, &counts, reinterpret_cast<const char*>(data), static_cast<int>(size)) != 0)
        return -1;
    return counts.Elements;
}

void BM_XMLLoadAgainstSax(benchmark::State& AState)
{
    double saxSeconds = 0;
    double loadSeconds = 0;
    for (auto _ : AState) {
        auto start = std::chrono::steady_clock::now();
        const long elements = XmlBenchSaxPass();
        saxSeconds += XmlBenchSeconds(start);
        if (elements <= 0) {
            AState.SkipWithError("the SAX pass failed");
            return;
        }
        start = std::chrono::steady_clock::now();
        {
            velmora::core::TXMLSetup xml;
            xml.LoadXMLDocument(GXmlBenchFile);
            benchmark::DoNotOptimize(xml.StartNode());
        }
        // The heap merges the tree's many freed blocks at the next large request, which would be
        // the SAX pass's: it does so here, on the load's time.
        malloc_trim(0);
        const double seconds = XmlBenchSeconds(start);
        loadSeconds += seconds;
        AState.SetIterationTime(seconds);
    }
    AState.counters["file_mb"] = static_cast<double>(GXmlBenchFileSize) / 1e6;
    AState.counters["ratio_to_sax"] = saxSeconds > 0 ? loadSeconds / saxSeconds : 0;
}
BENCHMARK(BM_XMLLoadAgainstSax)->UseManualTime()->Unit(benchmark::kMillisecond);

// The high-water mark of the resident size of this process (bytes); -1 when unknown.
long XmlBenchPeakRss()
{
    long peak = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                peak = std::atol(line + 6) * 1024;
        std::fclose(status);
    }
    return peak;
}

// The peak resident size (bytes) of a fresh run of this program that loads the file when ALoad
// is set and then ends ("--xml-peak-child"): a forked child would start with its parent's heap.
long XmlBenchChildPeakRss(bool ALoad)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return -1;
    self[length] = '\0';
    const QByteArray command = "'" + QByteArray(self) + "' --xml-peak-child " + (ALoad ? "load '" : "idle '")
                               + QFile::encodeName(GXmlBenchFile) + "'";
    FILE* child = popen(command.constData(), "r");
    if (!child)
        return -1;
    long peak = -1;
    if (std::fscanf(child, "%ld", &peak) != 1)
        peak = -1;
    return pclose(child) == 0 ? peak : -1;
}

void BM_XMLLoadPeakMemory(benchmark::State& AState)
{
    long idle = 0;
    long loaded = 0;
    for (auto _ : AState) {
        idle = XmlBenchChildPeakRss(false);
        loaded = XmlBenchChildPeakRss(true);
    }
    if (idle < 0 || loaded < 0) {
        AState.SkipWithError("the child process gave no figure");
        return;
    }
    AState.counters["load_peak_mib"] = static_cast<double>(loaded - idle) / (1024.0 * 1024.0);
    AState.counters["peak_rss_to_file_size"] =
        GXmlBenchFileSize > 0 ? static_cast<double>(loaded - idle) / static_cast<double>(GXmlBenchFileSize) : 0;
}
BENCHMARK(BM_XMLLoadPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--xml-peak-child") == 0) {
        if (std::strcmp(argv[2], "load") == 0) {
            velmora::core::TXMLSetup xml;
            xml.LoadXMLDocument(QFile::decodeName(argv[3]));
            if (!xml.StartNode())
                return 1;
        }
        std::printf("%ld\n", XmlBenchPeakRss());
        return 0;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fputs("no scratch folder\n", stderr);
        return 1;
    }
    GXmlBenchFile = dir.filePath(QStringLiteral("Result16MB.xml"));
    const QByteArray text = XmlBenchResultText(200);
    QFile file(GXmlBenchFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0) {
        std::fputs("cannot write the result file\n", stderr);
        return 1;
    }
    file.close();
    GXmlBenchFileSize = text.size();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
