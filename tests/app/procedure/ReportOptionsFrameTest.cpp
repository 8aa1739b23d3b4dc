// The report options frame's ISO 17025 parties and users: the address texts and the field that tells
// a partner's addresses apart, the applicant and owner read from the fake ERP on 127.0.0.1 with
// their address boxes, an id the ERP does not know, and the deployment's default approver.
#include "app/procedure/ReportParametersFrameUnit.h"

#include "app/services/DeploymentFileUnit.h"
#include "controls/search/SearchComboUnit.h"
#include "core/ProgramFolder.h"
#include "core/options/CalOptionsUnit.h"
#include "reports/ReportsErpFixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::app::maintests {
namespace {

// The members stand in the order in which the tables below fill them with plain braces. An empty
// text and the word null both stand for a part that is not there.
struct TReportFrameAddressParts {
    const char* Address1;
    const char* Address2;
    const char* Post;
    const char* City;
    const char* Country;
    const char* CountryId;
};

// Hands a new address to the caller. The id is the same for each one, so the tests below can tell
// addresses apart only by their parts.
std::unique_ptr<erp::TERPPartnerAddress> ReportFrameTestAddress(const TReportFrameAddressParts& AParts)
{
    auto address = std::make_unique<erp::TERPPartnerAddress>();
    address->WithId(QStringLiteral("A"))
        .WithAddress1(QString::fromUtf8(AParts.Address1))
        .WithAddress2(QString::fromUtf8(AParts.Address2))
        .WithPost(QString::fromUtf8(AParts.Post))
        .WithCity(QString::fromUtf8(AParts.City))
        .WithCountry(QString::fromUtf8(AParts.Country))
        .WithCountryId(QString::fromUtf8(AParts.CountryId));
    return address;
}

TEST(ReportOptionsAddressList, TheAddressTextJoinsThePresentPartsAndDropsTheBlanksAround)
{
    struct TCase {
        const char* Name;
        TReportFrameAddressParts Parts;
        QString Text;
    };
    // Missing parts leave neither a blank nor a line break behind. In the second case the street,
    // the second line and the post are skipped, Graz starts the text, and the country id follows
    // in brackets without a country name: Graz (AT). The post opens a new line that the city
    // shares, but without a post the city stays on the street's line, as in Dock 4 Split.
    const TCase cases[] = {
        {"every part", {"Main St 1", "Hall B", "1000", "Ljubljana", "Slovenia", "SI"},
         QStringLiteral("Main St 1\r\nHall B\r\n1000 Ljubljana\r\nSlovenia (SI)")},
        {"the first present part starts the text", {"", "null", "", "Graz", "", "AT"}, QStringLiteral("Graz (AT)")},
        {"no post: the city follows the street after a blank", {"Dock 4", "", "", "Split", "Croatia", ""},
         QStringLiteral("Dock 4 Split\r\nCroatia")},
        {"blanks around the whole", {"  Quay 2 ", "", "", "", "", ""}, QStringLiteral("Quay 2")},
        {"nothing present", {"", "null", "", "", "", ""}, QString()},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(TERPPartnerAddressList::PrepareAddress(*ReportFrameTestAddress(row.Parts)), row.Text);
    }
}

TEST(ReportOptionsAddressList, TheUniqueFieldIsTakenAtTheFirstPairThatDiffers)
{
    struct TCase {
        const char* Name;
        std::vector<TReportFrameAddressParts> Addresses;
        int Unique;
    };
    // The address that the cases vary, so each further address shows at a glance which of its
    // parts differ.
    const TReportFrameAddressParts home{"Main St 1", "", "1000", "Ljubljana", "Slovenia", "SI"};
    // The result names the field: 1 the street, 2 the second line, 3 the city, 4 the country, and
    // 0 when none of these differs. The order of the fields decides, so Dock 4 in Split gives 1
    // although the city differs too. The post is not looked at: 1001 against 1000 gives 0, and
    // with post and city both changed the result is 3.
    const std::vector<TCase> cases = {
        {"one address", {home}, 0},
        {"no address", {}, 0},
        {"only the country differs", {home, {"Main St 1", "", "1000", "Ljubljana", "Austria", "AT"}}, 4},
        {"the street differs before the city", {home, {"Dock 4", "", "1000", "Split", "Slovenia", "SI"}}, 1},
        {"the first pair is equal, the second differs in the city",
         {home, home, {"Main St 1", "", "2000", "Maribor", "Slovenia", "SI"}}, 3},
        {"the second line differs", {home, {"Main St 1", "Hall B", "1000", "Ljubljana", "Slovenia", "SI"}}, 2},
        {"only the post differs", {home, {"Main St 1", "", "1001", "Ljubljana", "Slovenia", "SI"}}, 0},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TERPPartnerAddressList list;
        list.SetId(QStringLiteral("P-1"));
        for (const TReportFrameAddressParts& parts : row.Addresses)
            list.Partner().Addresses().push_back(ReportFrameTestAddress(parts));
        EXPECT_EQ(list.GetUniqueAddressParameter(), row.Unique);
    }
    // A list without an id or a partner answers with slashes, one for the name and three lines for
    // the address.
    TERPPartnerAddressList empty;
    EXPECT_EQ(empty.GetName(), QStringLiteral("/"));
    // The literal 0 picks the overload that takes an index and nullptr the one that takes a
    // pointer. Both must cope with an address that does not exist.
    EXPECT_EQ(empty.GetAddress(0), QStringLiteral("/\r\n/\r\n/"));
    EXPECT_EQ(empty.GetAddress(nullptr), QStringLiteral("/\r\n/\r\n/"));
}

// A logged-in ERP on 127.0.0.1, a scratch program folder for the deployment values and options
// in ISO 17025 mode with three calibration users.
class ReportOptionsFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program folder is redirected first and the deployment values are dropped after it,
        // so that the next read takes them from the scratch folder and not from what an earlier
        // test has left.
        ASSERT_TRUE(FDir.isValid());
        FProgramFolder = std::make_unique<core::TScopedProgramFolder>(FDir.path());
        ResetDeploymentValues();
        FErp = std::make_unique<reports::reporttests::TReportsLoggedInErp>(FDir.path(), QStringList(), false);
        FOptions.ISO17025Calibration().Enabled = true;
        // The order matters: the approver box lists the users in this order, so Ada Byron is at
        // index 0 and Linus Pauling at index 2.
        for (const char* name : {"Ada Byron", "Grace Hopper", "Linus Pauling"})
            FOptions.CalUsers().CreateUser(QString::fromLatin1(name), QString(), QString(), QString(), true);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, so the scratch folder stays in force until the
        // ERP is gone and the deployment values read from it are dropped.
        FErp.reset();
        ResetDeploymentValues();
        FProgramFolder.reset();
    }
    void WriteDeployment(const QByteArray& AXml)
    {
        // The file name depends on the program folder, so this works only while the scoped folder
        // is in place.
        QFile file(GetDeploymentFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AXml);
        // Closed before the values are reset, so that the next read finds the whole text on disk.
        // Without the reset the values read earlier would stay in use.
        file.close();
        ResetDeploymentValues();
    }
    testsupport::TFakeErpAnswer Partner(const QByteArray& AJson) const
    {
        testsupport::TFakeErpAnswer answer;
        // Only the body is set; the other fields of the answer keep their defaults.
        answer.Body = AJson;
        return answer;
    }
    static QStringList ItemTexts(const controls::TSearchComboBox& ABox)
    {
        QStringList texts;
        for (int i = 0; i < ABox.ItemCount(); ++i)
            texts << ABox.ItemText(i);
        return texts;
    }
    // The memo's text with its line breaks as CR LF.
    static QString Memo(const QPlainTextEdit& AMemo)
    {
        // The text edit gives its lines back with a bare line feed, whereas the address texts use
        // CR LF. Converting here lets both be compared with the same literals.
        return AMemo.toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    }

    // Declared first and so destroyed last, after the members that work inside this folder.
    QTemporaryDir FDir;
    std::unique_ptr<core::TScopedProgramFolder> FProgramFolder;
    std::unique_ptr<reports::reporttests::TReportsLoggedInErp> FErp;
    core::TCalOptions FOptions;
};

TEST_F(ReportOptionsFrame, TheApplicantAndOwnerComeFromTheErpWithTheirAddressBoxes)
{
    // The applicant's two addresses differ only in the country; the owner has one.
    const QString path = QStringLiteral("/v1/partners");
    // Each of the two answers is used once, in the order given, so the applicant has to be asked
    // for before the owner. The check of the filter ids below confirms that order; if it changed,
    // the names would be swapped.
    FErp->Server().AnswerOnce(QStringLiteral("GET"), path, Partner(R"({"data":[{"id":"P-7","long_name":"Tovarna d.o.o.",
        "addresses":[{"id":"1","primary":true,"address1":"Main St 1","post":"1000","city":"Ljubljana",
                      "country":{"id":"SI","short_name":"Slovenia"}},
                     {"id":"2","primary":false,"address1":"Main St 1","post":"1000","city":"Ljubljana",
                      "country":{"id":"AT","short_name":"Austria"}}]}]})"));
    FErp->Server().AnswerOnce(QStringLiteral("GET"), path, Partner(R"({"data":[{"id":"P-9","long_name":"End User AG",
        "addresses":[{"id":"5","primary":true,"address1":"Quay 2","city":"Split"}]}]})"));
    TInitProcedureReportFrame frame;
    // The ids have to be set before InitFrame, which is where the partners are read from the ERP.
    frame.SetApplicantId(QStringLiteral("P-7"));
    frame.SetOwnerId(QStringLiteral("P-9"));
    frame.InitFrame(FOptions, &FErp->Client());

    QStringList asked;
    // The server records the login as well, so only requests on the partners path are looked at.
    for (const testsupport::TFakeErpRequest& request : FErp->Server().Requests())
        if (request.Path == path)
            for (const auto& item : request.QueryItems)
                if (item.first == QStringLiteral("filter[id]"))
                    asked << item.second;
    EXPECT_EQ(asked, (QStringList{QStringLiteral("P-7"), QStringLiteral("P-9")}));

    EXPECT_EQ(frame.EditApplicantName()->text(), QStringLiteral("Tovarna d.o.o."));
    // The boxes show the field that tells the addresses apart. Street and city are equal here, so
    // the items are the countries.
    EXPECT_EQ(ItemTexts(*frame.SearchComboBoxApplicant()), (QStringList{QStringLiteral("Slovenia"), QStringLiteral("Austria")}));
    EXPECT_TRUE(frame.SearchComboBoxApplicant()->isEnabled());
    EXPECT_EQ(frame.SearchComboBoxApplicant()->ItemIndex(), 0);
    EXPECT_EQ(Memo(*frame.MemoApplicant()), QStringLiteral("Main St 1\r\n1000 Ljubljana\r\nSlovenia (SI)"));
    const controls::TSearchItemDescriptors& lines = frame.SearchComboBoxApplicant()->GetItemByIndex(1)->Desc();
    QStringList descriptors;
    for (int i = 0; i < lines.Count(); ++i)
        descriptors << lines.Strings(i);
    // The index counts from zero, so the second address has index 1. It has no second address
    // line, and no descriptor is written for it.
    EXPECT_EQ(descriptors, (QStringList{QStringLiteral("Index: 1"), QStringLiteral("Primary: No"),
                                        QStringLiteral("Address1: Main St 1"), QStringLiteral("Post: 1000"),
                                        QStringLiteral("City: Ljubljana"), QStringLiteral("Country Id: AT"),
                                        QStringLiteral("Country: Austria")}));

    EXPECT_EQ(frame.EditOwnerName()->text(), QStringLiteral("End User AG"));
    // With a single address there is no field that differs, and the item shows the street. The box
    // is disabled because there is nothing to choose.
    EXPECT_EQ(ItemTexts(*frame.SearchComboBoxOwner()), QStringList{QStringLiteral("Quay 2")});
    EXPECT_FALSE(frame.SearchComboBoxOwner()->isEnabled());
    EXPECT_EQ(Memo(*frame.MemoOwner()), QStringLiteral("Quay 2 Split"));

    // The second applicant address chosen: the memo and, on Start, the certificate take it.
    frame.SearchComboBoxApplicant()->SetItemIndex(1);
    EXPECT_EQ(Memo(*frame.MemoApplicant()), QStringLiteral("Main St 1\r\n1000 Ljubljana\r\nAustria (AT)"));
    // Writes what the frame shows into the options that were passed to InitFrame.
    frame.ApplySettings();
    EXPECT_EQ(FOptions.ISO17025Calibration().Applicant().Name, QStringLiteral("Tovarna d.o.o."));
    EXPECT_EQ(FOptions.ISO17025Calibration().Applicant().Address,
              QStringLiteral("Main St 1\r\n1000 Ljubljana\r\nAustria (AT)"));
    EXPECT_EQ(FOptions.ISO17025Calibration().Owner().Name, QStringLiteral("End User AG"));
    EXPECT_EQ(FOptions.ISO17025Calibration().Owner().Address, QStringLiteral("Quay 2 Split"));
}

TEST_F(ReportOptionsFrame, AnIdTheErpDoesNotKnowShowsTheSlashes)
{
    // The ERP answers an unknown id with status 200 and an empty list, so the frame has to notice
    // the missing partner from the data and not from an error. This answer holds for any number of
    // requests.
    FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/partners"), 200, R"({"data":[]})");
    TInitProcedureReportFrame frame;
    frame.SetApplicantId(QStringLiteral("P-404"));
    frame.InitFrame(FOptions, &FErp->Client());
    // Exactly one request: a second would mean that the applicant was asked for again or that the
    // empty owner id was sent.
    EXPECT_EQ(FErp->Count(QStringLiteral("GET"), QStringLiteral("/v1/partners")), 1);
    EXPECT_EQ(frame.EditApplicantName()->text(), QStringLiteral("/"));
    EXPECT_EQ(Memo(*frame.MemoApplicant()), QStringLiteral("/\r\n/\r\n/"));
    EXPECT_EQ(frame.SearchComboBoxApplicant()->ItemCount(), 0);
    EXPECT_FALSE(frame.SearchComboBoxApplicant()->isEnabled());
    // No owner id: nothing is asked for it and it shows the slashes too.
    EXPECT_EQ(frame.EditOwnerName()->text(), QStringLiteral("/"));
    frame.ApplySettings();
    // The slashes are stored in the options as well, so the certificate gets a placeholder and not
    // an empty field.
    EXPECT_EQ(FOptions.ISO17025Calibration().Applicant().Name, QStringLiteral("/"));
    EXPECT_EQ(FOptions.ISO17025Calibration().Applicant().Address, QStringLiteral("/\r\n/\r\n/"));
}

TEST_F(ReportOptionsFrame, ApprovedByProposesTheDeploymentsDefaultApprover)
{
    {
        // This frame lives in a block of its own and is gone before the deployment file is
        // written. Without a default approver the first user is proposed.
        TInitProcedureReportFrame frame;
        frame.InitFrame(FOptions, &FErp->Client());
        EXPECT_EQ(frame.ComboBoxApprovedBy()->count(), 3);
        EXPECT_EQ(frame.ComboBoxApprovedBy()->currentText(), QStringLiteral("Ada Byron"));
    }
    WriteDeployment("<Deployment><DefaultApprover>Grace Hopper</DefaultApprover></Deployment>");
    TInitProcedureReportFrame frame;
    frame.InitFrame(FOptions, &FErp->Client());
    EXPECT_EQ(frame.ComboBoxApprovedBy()->currentText(), QStringLiteral("Grace Hopper"));
    frame.ApplySettings();
    EXPECT_EQ(FOptions.ISO17025Calibration().ApprovedBy().DisplayName, QStringLiteral("Grace Hopper"));
    // A default approver who is not among the users leaves the box where it was.
    WriteDeployment("<Deployment><DefaultApprover>Nobody Here</DefaultApprover></Deployment>");
    // Index 2 is neither the first user nor the approver proposed before, so the last check would
    // notice if the box fell back to either of them.
    frame.ComboBoxApprovedBy()->setCurrentIndex(2);
    // The same frame is filled a second time, which must keep the choice already made in the box.
    frame.InitFrame(FOptions, &FErp->Client());
    EXPECT_EQ(frame.ComboBoxApprovedBy()->currentText(), QStringLiteral("Linus Pauling"));
}

} // namespace
} // namespace velmora::app::maintests
