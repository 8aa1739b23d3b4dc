// The certificate PDF of a result file (read, prepared, exported), against a bare QPdfWriter loop
// that draws the same texts, page by page, in the certificate's font: the counter
// "ratio_to_bare_pdf" says what the report engine adds on top of Qt's PDF writer, whatever the
// machine. The result files hold 10 and 100 channels of 30 tests of 10 rows (about 40 and 400
// pages, counter "pages").
#include "core/ProgramFolder.h"
#include "platform/report/Report.h"
#include "reports/ReportGeneratorUnit2.h"
#include "reports/ReportDataUnit.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {

// Builds one result document in memory, with 300 rows for each channel (30 tests of 10 points), so
// 10 channels give 3000 rows and 100 give 30000. The values come from the loop counters alone, so
// every run prints the same certificate for a given channel count.
QByteArray CertificateBenchResultText(int AChannels)
{
    // The degree sign is spelled as its two UTF-8 bytes, and the literal is split before the C
    // because a hex escape takes in every hex digit that follows it.
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Velmora Version=\"1.0\">\r\n"
                      "  <Header>\r\n    <General>\r\n      <Time>05.03.2024 14:07:09</Time>\r\n"
                      "      <CertificateNo>12345-2024-007</CertificateNo>\r\n      <Temperature>23.0 \xC2\xB0""C</Temperature>\r\n"
                      "      <Humidity>45%</Humidity>\r\n    </General>\r\n    <User>\r\n      <Location>Lab 2</Location>\r\n"
                      "      <CalibratedBy>Ann Example</CalibratedBy>\r\n    </User>\r\n    <Procedure>\r\n"
                      "      <ConfLevel>95% (sigma 2)</ConfLevel>\r\n    </Procedure>\r\n    <Module>\r\n"
                      "      <Name>AI8</Name>\r\n      <CalibrationPass>True</CalibrationPass>\r\n      <SN>12345</SN>\r\n"
                      "      <SystemSN>S-1</SystemSN>\r\n    </Module>\r\n  </Header>\r\n";
    for (int channel = 1; channel <= AChannels; ++channel) {
        text += "  <Channel Index=\"" + QByteArray::number(channel) + "\">\r\n    <AI>\r\n";
        for (int test = 0; test < 30; ++test) {
            // The digit is followed by a literal zero, so the four ranges read 10 V, 20 V, 30 V
            // and 40 V, in step with RangeIdx 0 to 3.
            text += "      <AITest Range=\"\xC2\xB1" + QByteArray::number(1 + test % 4) + "0 V\" Samplerate=\""
                    + QByteArray::number(1000 * (test + 1)) + "\" MeasurementIdx=\"0\">\r\n        <Pass>True</Pass>\r\n"
                    "        <RangeIdx>" + QByteArray::number(test % 4) + "</RangeIdx>\r\n        <RelErr>0.01</RelErr>\r\n"
                    "        <AbsErr>0.002</AbsErr>\r\n        <Unit>V</Unit>\r\n";
            for (int point = 0; point < 10; ++point) {
                // References run from -10 to 8 in steps of 2, shifted by 0.001 per test. The
                // output deviates by 0.000137 times the distance from the middle point, plus a
                // trace of the channel number: channel 1, test 0, point 0 gives -10 and
                // -10.0006164. Fifteen digits keep that trace in the text.
                const double reference = -10 + 2.0 * point + 0.001 * test;
                text += "        <SingleMeasurement>\r\n          <Reference>" + QByteArray::number(reference, 'g', 15)
                        + "</Reference>\r\n          <Uncertainty>0.00" + QByteArray::number(11 + point)
                        + "</Uncertainty>\r\n          <Output>"
                        + QByteArray::number(reference + 0.000137 * (point - 4.5) + 1e-7 * channel, 'g', 15)
                        + "</Output>\r\n          <Pass>True</Pass>\r\n        </SingleMeasurement>\r\n";
            }
            text += "      </AITest>\r\n";
        }
        text += "    </AI>\r\n  </Channel>\r\n";
    }
    text += "</Velmora>\r\n";
    return text;
}

// The folder and the files written into it share one lifetime: destroying Dir removes them from
// disk.
struct TCertificateBenchFiles {
    QTemporaryDir Dir;
    std::map<int, QString> ResultFiles; // by channel count
};

// The function-local static is built on first use and lives until the program ends, so the files
// survive the repeated calls that the benchmark library makes while it settles the iteration
// count.
TCertificateBenchFiles& CertificateBenchFiles()
{
    static TCertificateBenchFiles files;
    return files;
}

// Writes the file for a channel count on the first request and returns the remembered name
// afterwards. A failure gives an empty string and is not remembered, so a later call tries again.
QString CertificateBenchResultFile(int AChannels)
{
    TCertificateBenchFiles& files = CertificateBenchFiles();
    auto it = files.ResultFiles.find(AChannels);
    if (it != files.ResultFiles.end())
        return it->second;
    const QString name = files.Dir.filePath(QStringLiteral("Result%1.xml").arg(AChannels));
    QFile file(name);
    if (!files.Dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(CertificateBenchResultText(AChannels)) < 0)
        return QString();
    return files.ResultFiles[AChannels] = name;
}

double CertificateBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// The prepared texts of every page, drawn line by line onto A4 pages by QPdfWriter alone.
void CertificateBenchBarePdf(const std::vector<QStringList>& APages, const QString& AFileName)
{
    QPdfWriter writer(AFileName);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // A4 at 96 dots per inch is about 794 by 1123 units, the scale of the positions and of the
    // font's pixel size below.
    writer.setResolution(96);
    // Declared after the writer, so it is destroyed first and finishes the document while the
    // writer still exists. That work falls inside the caller's timed span.
    QPainter painter(&writer);
    QFont font(velmora::platform::report::TReport::DefaultFontFamily());
    font.setPixelSize(11);
    painter.setFont(font);
    const double line = velmora::platform::report::TReport::LineHeight(font);
    bool first = true;
    for (const QStringList& texts : APages) {
        // The painter already starts on a first page, so a break is needed only between lists; one
        // before the first list would add a blank page.
        if (!first)
            writer.newPage();
        first = false;
        double top = 40;
        for (const QString& text : texts) {
            painter.drawText(QRectF(40, top, 700, line), Qt::AlignLeft | Qt::AlignVCenter, text);
            // A full page wraps to the top and draws over itself instead of breaking, which keeps
            // the bare page count equal to the certificate's. With a line height of 15, the text
            // at 1045 is followed by one at 40, since 1060 exceeds 1050.
            top = top + line > 1050 ? 40 : top + line;
        }
    }
}

// Each iteration writes the certificate, then the same texts by the bare loop; the iteration time
// is that of the certificate, the counter the ratio of the two sums.
void BM_CertificatePdf(benchmark::State& AState)
{
    const QString resultFile = CertificateBenchResultFile(static_cast<int>(AState.range(0)));
    if (resultFile.isEmpty()) {
        AState.SkipWithError("cannot write the result file");
        return;
    }
    velmora::core::TScopedProgramFolder programFolder(QStringLiteral(VELMORA_BENCH_RESOURCES_DIR));
    const QString reports = CertificateBenchFiles().Dir.filePath(QStringLiteral("Reports"));
    const QString bareFile = CertificateBenchFiles().Dir.filePath(QStringLiteral("bare.pdf"));
    double certificateSeconds = 0;
    double bareSeconds = 0;
    int pages = 0;
    for (auto _ : AState) {
        auto start = std::chrono::steady_clock::now();
        // Constructed inside the timed span, so its set-up counts as certificate cost. It must
        // live on past the export, because the prepared texts are read from it below.
        velmora::reports::TReportGenerator2 generator;
        generator.DeviceReport().SetXMLFileName(resultFile);
        generator.CreateAndExportPDF(reports);
        const double seconds = CertificateBenchSeconds(start);
        certificateSeconds += seconds;
        AState.SetIterationTime(seconds);

        // Collecting the texts belongs to neither side: the certificate's time is already taken
        // and the bare clock has not started.
        AState.PauseTiming();
        velmora::platform::report::TReport& report = generator.Report();
        pages = report.PreparedPageCount();
        std::vector<QStringList> texts;
        for (int page = 0; page < pages; ++page)
            texts.push_back(report.PreparedTexts(page));
        AState.ResumeTiming();

        start = std::chrono::steady_clock::now();
        CertificateBenchBarePdf(texts, bareFile);
        bareSeconds += CertificateBenchSeconds(start);
    }
    // Tests the page count of the last iteration; a single page would mean that the rows are
    // missing and the ratio compares nothing useful.
    if (pages < 2)
        AState.SkipWithError("the certificate did not print its rows");
    AState.counters["pages"] = pages;
    // Both sums cover the same iterations, so they divide directly: 800 ms against 200 ms gives 4.
    AState.counters["ratio_to_bare_pdf"] = bareSeconds > 0 ? certificateSeconds / bareSeconds : 0;
}
BENCHMARK(BM_CertificatePdf)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
