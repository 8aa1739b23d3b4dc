// The upload request and the result-file header it is filled from: wire texts of the kinds,
// results, found-left states and models, the day.month.year date, unique ids, and the header
// rules for report kind, found-left status, people and result.
#include "erp/ERPCalibrationReportDataReader.h"
#include "erp/ERPCalibrationReportUploadRequest.h"

#include "core/runtime/DateTime.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace velmora::erp {
namespace {

using TUpload = TERPCalibrationReportUploadRequest;

// A result file header with the given procedure part and module result.
QByteArray ERPUploadTestHeader(const QByteArray& AProcedure, const QByteArray& AGeneralTime = "05.03.2024 14:30:00",
                               const QByteArray& ARoot = R"(Velmora Version="1.0")")
{
    // ARoot holds the element name together with its attributes, and the closing tag takes only
    // the text before the first space: Velmora Version="1.0" closes as Velmora, while a root
    // without a space is used whole. Several tests edit the result with an exact-text replace,
    // which silently does nothing when the text is not found, so a change of wording here must be
    // carried over to those replaces.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + ARoot + ">\n<Header>\n"
           "<General><Time>" + AGeneralTime + "</Time><CertificateNo>C-17</CertificateNo>"
           "<Temperature>23.0</Temperature><Humidity>45</Humidity></General>\n"
           "<Procedure><ConfLevel>95</ConfLevel><UserComment>Checked twice</UserComment>" + AProcedure + "</Procedure>\n"
           "<User><CalibratedBy>Anna</CalibratedBy><DBUser>anna@lab.test</DBUser><Location>Lab 1</Location></User>\n"
           "<Module><SN>S-100</SN><Name>Orben 8</Name><SystemSN>SYS-1</SystemSN><CalibrationPass>True</CalibrationPass></Module>\n"
           "</Header>\n<Results/>\n</" + ARoot.left(ARoot.indexOf(' ') < 0 ? ARoot.size() : ARoot.indexOf(' ')) + ">\n";
}

// GoogleTest builds a new fixture object for each test, so each test gets its own empty folder,
// which QTemporaryDir removes again at the end.
class ERPCalibrationReportFiles : public ::testing::Test {
protected:
    // The file is closed by the destructor of the local QFile, so its content is on disk before a
    // reader opens the returned path. WriteOnly truncates, so writing the same name again, as the
    // table cases do with S.xml, replaces the old content.
    QString Write(const QString& AName, const QByteArray& AContent)
    {
        const QString fileName = FDir.filePath(AName);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
        return fileName;
    }
    QTemporaryDir FDir;
};

TEST_F(ERPCalibrationReportFiles, ReadsTheHeaderOfAResultFile)
{
    // The odd capitals are deliberate input: the status has to be recognised whatever its case.
    const QByteArray procedure = "<FoundLeft>as-LEFT</FoundLeft><ProcedureType>Check</ProcedureType>";
    QByteArray xml = ERPUploadTestHeader(procedure);
    // CalibratedBy and the DBUser of the User element stay in the file, so expecting Bert below
    // shows that a PerformedBy element wins over them. Without that element the account is the
    // User's own, as the LoadXmlData test expects.
    xml.replace("</User>", "<PerformedBy><UserName>Bert</UserName><DBUser>bert@lab.test</DBUser></PerformedBy>"
                           "<ApprovedBy><UserName>Carl</UserName></ApprovedBy></User>");
    TERPCalibrationReportDataReader reader;
    ASSERT_TRUE(reader.Load(Write(QStringLiteral("S-100_Check.xml"), xml)));
    EXPECT_TRUE(reader.Loaded());
    // The day comes first: 05.03.2024 is 5 March, not 3 May.
    EXPECT_DOUBLE_EQ(reader.CalibrationDate(), core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0));
    EXPECT_EQ(reader.CertificateNumber(), QStringLiteral("C-17"));
    EXPECT_EQ(reader.Temperature(), QStringLiteral("23.0"));
    EXPECT_EQ(reader.Humidity(), QStringLiteral("45"));
    EXPECT_EQ(reader.ConfidenceLevel(), QStringLiteral("95"));
    EXPECT_EQ(reader.Notes(), QStringLiteral("Checked twice"));
    EXPECT_EQ(reader.FoundLeftStatus(), ecrfAsLeft);
    EXPECT_EQ(reader.ReportType(), ecrtCalibration);
    EXPECT_EQ(reader.PerformedBy(), QStringLiteral("Bert"));
    EXPECT_EQ(reader.PerformedByAccount(), QStringLiteral("bert@lab.test"));
    EXPECT_EQ(reader.ApprovedBy(), QStringLiteral("Carl"));
    EXPECT_EQ(reader.Location(), QStringLiteral("Lab 1"));
    EXPECT_EQ(reader.SerialNumber(), QStringLiteral("S-100"));
    EXPECT_EQ(reader.ModuleName(), QStringLiteral("Orben 8"));
    EXPECT_EQ(reader.SystemSerialNumber(), QStringLiteral("SYS-1"));
    EXPECT_EQ(reader.ReportResult(), ecrrPass);
}

TEST_F(ERPCalibrationReportFiles, ReportKindFoundLeftAndResultRules)
{
    struct TCase {
        const char* Name;
        const char* FileName;
        QByteArray Xml;
        TERPCalibrationReportType Type;
        TERPCalibrationReportFoundLeftStatus FoundLeft;
        TERPCalibrationReportResult Result;
    };
    // This case covers two absences at once: an empty found-left element counts as no status, and
    // a missing CalibrationPass element counts as a fail, not as an undefined result.
    QByteArray failed = ERPUploadTestHeader("<FoundLeft></FoundLeft>");
    failed.replace("<CalibrationPass>True</CalibrationPass>", "");
    // ProcedureType decides the report kind when present, and the file name helps only without it:
    // S_Adjust_1.xml gives an adjustment, S_Check_1.xml and a plain S.xml a calibration. The ISO
    // version turns a check into an ISO 17025 calibration but leaves an adjustment as it is. A
    // type that is present but unknown gives ecrtUndefined and does not fall back to the file
    // name.
    const TCase cases[] = {
        {"no procedure type, adjustment file", "S_Adjust_1.xml", ERPUploadTestHeader(""), ecrtAdjustment, ecrfNone, ecrrPass},
        {"no procedure type, check file", "S_Check_1.xml", ERPUploadTestHeader(""), ecrtCalibration, ecrfNone, ecrrPass},
        {"ISO 17025 check", "S.xml",
         ERPUploadTestHeader("<ProcedureType>Check</ProcedureType><ISO17025CalibrationVersion>1</ISO17025CalibrationVersion>"),
         ecrtISO17025Calibration, ecrfNone, ecrrPass},
        {"ISO 17025 adjustment stays adjustment", "S.xml",
         ERPUploadTestHeader("<ProcedureType>AdjustmentAndCheck</ProcedureType><ISO17025CalibrationVersion>1</ISO17025CalibrationVersion>"),
         ecrtAdjustment, ecrfNone, ecrrPass},
        {"unknown procedure type", "S.xml", ERPUploadTestHeader("<ProcedureType>Warmup</ProcedureType>"), ecrtUndefined,
         ecrfNone, ecrrPass},
        {"empty found-left, no pass element", "S.xml", failed, ecrtCalibration, ecrfNone, ecrrFail},
        {"found-left text", "S.xml", ERPUploadTestHeader("<FoundLeft>Found-Left</FoundLeft>"), ecrtCalibration,
         ecrfFoundLeft, ecrrPass},
        {"unknown found-left text", "S.xml", ERPUploadTestHeader("<FoundLeft>left</FoundLeft>"), ecrtCalibration,
         ecrfUndefined, ecrrPass},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TERPCalibrationReportDataReader reader;
        // A failed load ends the whole test here, since the checks after it would only compare
        // fields that were not read; the cases that follow are then not run.
        ASSERT_TRUE(reader.Load(Write(QString::fromLatin1(test.FileName), test.Xml)));
        EXPECT_EQ(reader.ReportType(), test.Type);
        EXPECT_EQ(reader.FoundLeftStatus(), test.FoundLeft);
        EXPECT_EQ(reader.ReportResult(), test.Result);
    }
}

TEST_F(ERPCalibrationReportFiles, FilesOfAnotherProgramOrVersionDoNotLoad)
{
    // A time that cannot be parsed refuses the whole file, whereas a missing time element, tested
    // further down, is accepted.
    const std::pair<const char*, QByteArray> cases[] = {
        {"other root", ERPUploadTestHeader("", "05.03.2024", "Other Version=\"1.0\"")},
        {"other version", ERPUploadTestHeader("", "05.03.2024", "Velmora Version=\"2.0\"")},
        {"no version", ERPUploadTestHeader("", "05.03.2024", "Velmora")},
        {"time that is no date", ERPUploadTestHeader("", "last Tuesday")},
        {"no XML", "not xml at all"},
    };
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        TERPCalibrationReportDataReader reader;
        EXPECT_FALSE(reader.Load(Write(QStringLiteral("x.xml"), xml)));
        EXPECT_FALSE(reader.Loaded());
    }
    // The same reader first fails on a missing file and then loads a good one, so a failed load
    // must not spoil the object for later use.
    TERPCalibrationReportDataReader reader;
    EXPECT_FALSE(reader.Load(FDir.filePath(QStringLiteral("missing.xml"))));

    QByteArray noTime = ERPUploadTestHeader("");
    noTime.replace("<Time>05.03.2024 14:30:00</Time>", "");
    ASSERT_TRUE(reader.Load(Write(QStringLiteral("t.xml"), noTime)));
    EXPECT_EQ(reader.CalibrationDate(), 0) << "a file without a time has no date";
}

TEST_F(ERPCalibrationReportFiles, LoadXmlDataCopiesTheHeaderAndKeepsTheCallersPart)
{
    const QString fileName = Write(QStringLiteral("r.xml"), ERPUploadTestHeader("<FoundLeft>As-found</FoundLeft>"));
    TUpload request;
    const QString uniqueId = request.UniqueId();
    // Both values are set before loading on purpose: a load drops the id and the PDF name, so a
    // caller has to set them afterwards. Only the unique id, noted above, survives.
    request.WithId(QStringLiteral("9")).WithFileNamePdf(QStringLiteral("r.pdf"));
    ASSERT_TRUE(request.LoadXmlData(fileName));
    EXPECT_EQ(request.FileNameXml(), fileName);
    EXPECT_EQ(request.SerialNumber(), QStringLiteral("S-100"));
    EXPECT_EQ(request.CertificateNumber(), QStringLiteral("C-17"));
    EXPECT_EQ(request.FoundLeftStatus(), ecrfAsFound);
    EXPECT_EQ(request.ReportResult(), ecrrPass);
    EXPECT_EQ(request.PerformedByAccount(), QStringLiteral("anna@lab.test"));
    EXPECT_EQ(request.Notes(), QStringLiteral("Checked twice"));
    EXPECT_FALSE(request.IsValid()) << "the id is the caller's to set after loading";
    EXPECT_FALSE(request.HasFileNamePdf());
    EXPECT_EQ(request.UniqueId(), uniqueId);

    request.WithId(QStringLiteral("9"));
    // The id is set again just before this call, so the checks after it show that a failed load
    // also clears the request, including the XML file name left by the earlier good load.
    EXPECT_FALSE(TUpload::LoadXmlData(Write(QStringLiteral("bad.xml"), "<Other/>"), request));
    EXPECT_FALSE(request.IsValid());
    EXPECT_FALSE(request.HasFileNameXml());
}

TEST(TERPCalibrationReportUploadRequest, WireTexts)
{
    EXPECT_EQ(TUpload::GetReportType(ecrtAdjustment), QStringLiteral("Adjustment"));
    // A calibration goes out as "Report"; the wire text does not follow the name of the constant.
    EXPECT_EQ(TUpload::GetReportType(ecrtCalibration), QStringLiteral("Report"));
    EXPECT_EQ(TUpload::GetReportType(ecrtISO17025Calibration), QStringLiteral("ISO17025"));
    EXPECT_EQ(TUpload::GetReportResult(ecrrFail), QStringLiteral("Fail"));
    // No status is a valid value with an empty text, unlike the undefined status below, which
    // raises an error.
    EXPECT_EQ(TUpload::GetFoundLeftStatus(ecrfNone), QString());
    EXPECT_EQ(TUpload::GetFoundLeftStatus(ecrfFoundLeft), QStringLiteral("Found-left"));
    EXPECT_EQ(TUpload::GetIdType(eitIsoCalibrations), QStringLiteral("iso_calibrations"));
    // Wrapping the calls in lambdas delays them until the loop runs them inside its try block; the
    // returned texts are of no interest.
    const std::pair<std::function<void()>, const char*> undefined[] = {
        {[] { TUpload::GetReportType(ecrtUndefined); }, "Undefined report type."},
        {[] { TUpload::GetReportResult(ecrrUndefined); }, "Undefined report result."},
        {[] { TUpload::GetFoundLeftStatus(ecrfUndefined); }, "Undefined found-left status."},
        {[] { TUpload::GetIdType(eitUndefined); }, "Undefined Id type."},
    };
    for (const auto& [call, message] : undefined) {
        SCOPED_TRACE(message);
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EERPUploadRequestError& error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(message));
        }
    }
    // The way back from text ignores case but needs the whole word, so "passed" and "serial" give
    // the undefined value. Unlike the opposite direction, an unknown text raises no error.
    EXPECT_EQ(TUpload::GetReportResult(QStringLiteral("PASS")), ecrrPass);
    EXPECT_EQ(TUpload::GetReportResult(QStringLiteral("passed")), ecrrUndefined);
    EXPECT_EQ(TUpload::GetFoundLeftStatus(QString()), ecrfNone);
    EXPECT_EQ(TUpload::GetFoundLeftStatus(QStringLiteral("AS-FOUND")), ecrfAsFound);
    EXPECT_EQ(TUpload::GetIdType(QStringLiteral("Serials")), eitSerials);
    EXPECT_EQ(TUpload::GetIdType(QStringLiteral("serial")), eitUndefined);
}

TEST(TERPCalibrationReportUploadRequest, CalibrationDateInDayMonthYear)
{
    EXPECT_EQ(TUpload::GetCalibrationDate(0), QString());
    EXPECT_EQ(TUpload::GetCalibrationDate(-1), QString());
    EXPECT_EQ(TUpload::GetCalibrationDate(core::EncodeDate(2024, 3, 5)), QStringLiteral("05.03.2024"));
    // The time is appended only when the value has one: 5 March at midnight gives the date alone,
    // the same day at 14:30 gives both.
    EXPECT_EQ(TUpload::GetCalibrationDate(core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)),
              QStringLiteral("05.03.2024 14:30:00"));
    TUpload request;
    EXPECT_FALSE(request.HasCalibrationDate());
    EXPECT_TRUE(request.WithCalibrationDate(1).HasCalibrationDate());
    EXPECT_FALSE(request.HasFoundLeftStatus());
    // Setting ecrfNone counts as having a status, so "none" stated by the caller differs from a
    // status that was never set.
    EXPECT_TRUE(request.WithFoundLeftStatus(ecrfNone).HasFoundLeftStatus());
}

TEST(TERPCalibrationReportUploadRequest, UniqueIdsAreSha512HexAndDifferEvenInOneMillisecond)
{
    // SHA-512 yields 512 bits, and at 4 bits per hex digit that makes 128 digits.
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{128}$"));
    QSet<QString> ids;
    // Fifty requests made in a tight loop can share a millisecond, so an id built from the clock
    // alone would repeat. The set merges equal ids, and a size below 50 reveals a repeat.
    for (int i = 0; i < 50; ++i) {
        TUpload request;
        EXPECT_TRUE(hex.match(request.UniqueId()).hasMatch()) << request.UniqueId().toStdString();
        ids.insert(request.UniqueId());
    }
    EXPECT_EQ(ids.size(), 50);
    TUpload request;
    const QString before = request.UniqueId();
    request.Clear();
    EXPECT_EQ(request.UniqueId(), before) << "Clear keeps the unique id";
    request.RegenerateUniqueId();
    EXPECT_NE(request.UniqueId(), before);
}

} // namespace
} // namespace velmora::erp
