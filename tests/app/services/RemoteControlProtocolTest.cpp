// The remote-control protocol without the transport: the reply document, the reading rules, keys
// and tokens, the automated run, the warm-up, the firmware upgrade and the state other threads
// write. Requests run through the server's response object with the execution on the test
// thread, which is the main thread of the fixture's dispatcher.
#include "app/services/RemoteControlProtocol.h"

#include "app/services/RemoteServerFixtures.h"
#include "core/options/VersionUnit.h"
#include "core/runtime/DateTime.h"
#include "core/threads/NotificationWindowUnit.h"
#include "firmware/AutomatedFWUpgrade.h"
#include "core/xml/MkXMLUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/AutomatedTestProcedureUnit.h"
#include "procedure/WarmupThreadUnit.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

namespace velmora::app {
namespace {

using remotetests::ParseRemoteReply;
using remotetests::RemoteRequest;
using remotetests::RemoteServerFixture;
using remotetests::TRemoteReply;

class RemoteControlProtocol : public RemoteServerFixture {
protected:
    // Parses the body first, because GetResponse answers the request that ParseRequestInfo left in
    // the same response object. The function passed in runs the work at once on the calling thread
    // and returns true when it is done. A body that the parser refuses fails the expectation here,
    // so tests of refused bodies call ParseRequestInfo themselves.
    QByteArray AskRaw(const QByteArray& ABody)
    {
        TServerResponse& response = FServer->ServerResponse();
        EXPECT_TRUE(response.ParseRequestInfo(ABody));
        QByteArray reply;
        EXPECT_TRUE(response.GetResponse(reply, [](const std::function<void()>& AWork) {
            AWork();
            return true;
        }));
        return reply;
    }
    TRemoteReply Ask(const QByteArray& ABody) { return ParseRemoteReply(AskRaw(ABody)); }
    // Without AToken the request goes out with an empty token, which is how the tests ask for
    // something while not logged in.
    TRemoteReply Ask(const QString& AId, const QString& AParameters = QString(), const QString& AToken = QString())
    {
        return Ask(RemoteRequest(AId, AParameters, AToken));
    }
    // Makes AKeys the valid keys and returns the token LOG_IN gives for the first.
    QString LogIn(const QStringList& AKeys = {QStringLiteral("robot-key")})
    {
        // The manager is given digests, not the key texts; the text itself travels only in the
        // LOG_IN request.
        core::TArrayOfBytes digests;
        for (const QString& key : AKeys)
            digests.push_back(core::TAuthKeyUtils::KeyDigest(key));
        // Initialize replaces the whole key list, so a later call also ends the tokens of keys
        // that are no longer in it.
        FServer->AuthManager().Initialize(digests);
        return KeyToken(AKeys.front());
    }
    QString KeyToken(const QString& AKey)
    {
        return Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>%1</key>").arg(AKey)).DataText(QStringLiteral("auth/token"));
    }
};

// The answer to HELLO inside a root "Robot", byte for byte as the protocol describes it.
TEST_F(RemoteControlProtocol, HelloInsideRobotComesBackWithTheResponseAfterTheRequest)
{
    const QByteArray reply = AskRaw(QByteArrayLiteral(
        "<Robot><Velmora Version=\"1\"><request><id>HELLO</id></request></Velmora></Robot>"));
    // The request came on one line and without a declaration. The reply has the declaration, tab
    // indents and CRLF line ends, and it keeps the sender's root and request elements, so a change
    // in the writer's layout shows up here.
    EXPECT_EQ(QString::fromUtf8(reply),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<Robot>\r\n"
                             "\t<Velmora Version=\"1\">\r\n"
                             "\t\t<request>\r\n"
                             "\t\t\t<id>HELLO</id>\r\n"
                             "\t\t</request>\r\n"
                             "\t\t<response>\r\n"
                             "\t\t\t<code>0</code>\r\n"
                             "\t\t\t<description>Command performed successfully</description>\r\n"
                             "\t\t</response>\r\n"
                             "\t</Velmora>\r\n"
                             "</Robot>\r\n"));
}

TEST_F(RemoteControlProtocol, ReadsDocumentsByTheProtocolRules)
{
    // HasResponse is false where the document has no protocol element in the expected place; Code
    // is then -1, as no code element exists to read.
    struct TCase {
        const char* Name;
        const char* Body;
        bool HasResponse;
        int Code;
    };
    // Names of elements and of the version attribute match without regard to case, but the text of
    // the id must match exactly: "hello" and " HELLO" both give 101. The protocol element has to
    // be a child of the root, so the same element as the root itself gets no response.
    const TCase cases[] = {
        {"element names without case", "<R><VELMORA version=\"1\"><REQUEST><Id>HELLO</Id></REQUEST></VELMORA></R>", true, 0},
        {"request names exactly", "<R><Velmora Version=\"1\"><request><id>hello</id></request></Velmora></R>", true, 101},
        {"request names with blanks", "<R><Velmora Version=\"1\"><request><id> HELLO</id></request></Velmora></R>", true, 101},
        {"version 2", "<R><Velmora Version=\"2\"><request><id>HELLO</id></request></Velmora></R>", true, 101},
        {"no version", "<R><Velmora><request><id>HELLO</id></request></Velmora></R>", true, 101},
        {"no request", "<R><Velmora Version=\"1\"/></R>", true, 101},
        {"the first of two ids", "<R><Velmora Version=\"1\"><request><id>HELLO</id><id>X</id></request></Velmora></R>", true, 0},
        {"protocol element as root", "<Velmora Version=\"1\"><request><id>HELLO</id></request></Velmora>", false, -1},
        {"no protocol element", "<R><Other/></R>", false, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRemoteReply reply = Ask(QByteArray(c.Body));
        // A document without a protocol element is still answered with well-formed XML, so the
        // reply has to parse in every row.
        ASSERT_TRUE(reply.Parsed);
        EXPECT_EQ(reply.HasResponse(), c.HasResponse);
        EXPECT_EQ(reply.Code(), c.Code);
        if (c.Code == 101) {
            EXPECT_EQ(reply.Description(), QStringLiteral("Option not available"));
        }
    }
}

// The requests are read with one kept parser: a client that sends ever new element and attribute
// names gets its answers as before, and the names the parser keeps stay within their bound
// instead of growing with every request.
TEST_F(RemoteControlProtocol, EverNewElementNamesFromAClientKeepTheParsersNamesBounded)
{
    // A reference to the parser the server keeps, not a copy, so its counts can be read again
    // after each request.
    const core::TVzReusableParser& parser = FServer->ServerResponse().RequestParser();
    ASSERT_EQ(Ask(QStringLiteral("HELLO")).Code(), 0);
    const std::size_t helloNames = parser.DictionaryNames();
    ASSERT_GT(helloNames, 0u);
    // A default-constructed bound holds the limits that the largest counts are compared with
    // below.
    const core::TVzReusableParser::TDictionaryBound bound;
    std::size_t largestNames = 0;
    std::size_t largestBytes = 0;
    // Each request brings 40 new element names and 40 new attribute names, so 600 requests send
    // 48,000 different names. The request number and the element number are both part of a name,
    // which rules out repeats.
    for (int request = 0; request < 600; ++request) {
        QString parameters;
        for (int e = 0; e < 40; ++e)
            parameters += QStringLiteral("<x%1_%2 y%1_%2=\"v\"/>").arg(request).arg(e);
        const TRemoteReply reply = Ask(QStringLiteral("HELLO"), parameters);
        ASSERT_EQ(reply.Code(), 0) << request;
        // The maximum is taken after every request. A look at the end alone could miss a peak,
        // because the parser may have dropped its names in between.
        largestNames = std::max(largestNames, parser.DictionaryNames());
        largestBytes = std::max(largestBytes, parser.DictionaryBytes());
    }
    EXPECT_LE(largestNames, bound.Names);
    EXPECT_LE(largestBytes, bound.Bytes);
    // Ordinary requests after the flood keep one context: its names no longer grow.
    ASSERT_EQ(Ask(QStringLiteral("HELLO")).Code(), 0);
    // The count is taken after one HELLO, not straight after the flood, so the names that HELLO
    // itself needs are already in it and twenty more requests must add none.
    const std::size_t names = parser.DictionaryNames();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Ask(QStringLiteral("HELLO")).Code(), 0);
    EXPECT_EQ(parser.DictionaryNames(), names);
}

TEST_F(RemoteControlProtocol, FillsAResponseElementTheRequestAlreadyHolds)
{
    // The client sends its own response with code 7. The server has to write its code into that
    // element: a second response beside it, or a 7 left standing, would give the client a wrong
    // answer.
    const TRemoteReply reply = Ask(QByteArrayLiteral(
        "<R><Velmora Version=\"1\"><request><id>HELLO</id></request><response><code>7</code></response></Velmora></R>"));
    EXPECT_EQ(reply.Protocol().elementsByTagName(QStringLiteral("response")).count(), 1);
    EXPECT_EQ(reply.Code(), 0);
}

TEST_F(RemoteControlProtocol, RefusesBodiesThatAreEmptyNotXmlOrOverOneMebibyte)
{
    // The parser is called directly because Ask expects the body to be accepted.
    TServerResponse& response = FServer->ServerResponse();
    EXPECT_FALSE(response.ParseRequestInfo(QByteArray()));
    EXPECT_FALSE(response.ParseRequestInfo(QByteArrayLiteral("this is not XML")));
    EXPECT_FALSE(response.ParseRequestInfo(QByteArrayLiteral("<R><Velmora Version=\"1\">")));

    // A well-formed HELLO padded past the limit is refused unread; at the limit it is served.
    const QByteArray hello = RemoteRequest(QStringLiteral("HELLO"));
    // The padding goes between whatever precedes the root element and the root itself, where XML
    // allows blanks. The document therefore stays well-formed and differs from a plain HELLO only
    // in its size.
    const QByteArray head = hello.left(hello.indexOf("<Robot>"));
    const QByteArray tail = hello.mid(hello.indexOf("<Robot>"));
    const auto padded = [&](qsizetype ASize) {
        // The blanks fill up exactly what head and tail leave over: with a head of 40 bytes and a
        // tail of 100, a size of 1000 takes 860 blanks.
        return head + QByteArray(ASize - head.size() - tail.size(), ' ') + tail;
    };
    // The limit is inclusive: one byte more is refused, the limit itself is answered with 0.
    EXPECT_FALSE(response.ParseRequestInfo(padded(RemoteRequestMaxBodySize + 1)));
    EXPECT_EQ(Ask(padded(RemoteRequestMaxBodySize)).Code(), 0);
}

TEST_F(RemoteControlProtocol, MatchesRequestNamesExactlyAndAsksTokensOfAllButFour)
{
    QStringList open;
    for (int id = ridNone; id < RequestIDCount; ++id) {
        const QString name = TServerResponseHelper::RequestIdToString(TRequestID(id));
        EXPECT_EQ(TServerResponseHelper::RequestStringToId(name), TRequestID(id)) << name.toStdString();
        if (!TServerResponseHelper::RequestRequiresToken(TRequestID(id)))
            open << (name.isEmpty() ? QStringLiteral("<none>") : name);
    }
    // The list is gathered in id order, so this also notices a change of order among the four. An
    // added request that forgets to ask for a token appears here as an extra name.
    EXPECT_EQ(open, QStringList({QStringLiteral("<none>"), QStringLiteral("HELLO"), QStringLiteral("LOG_IN"),
                                 QStringLiteral("ERP_LOG_STATUS")}));
    // A name that differs only in case is unknown and maps to ridNone; a code without a text gives
    // an empty description.
    EXPECT_EQ(TServerResponseHelper::RequestStringToId(QStringLiteral("Hello")), ridNone);
    EXPECT_EQ(TServerResponseHelper::GetResponseCodeDescription(308), QStringLiteral("FW upgrade is in progress"));
    EXPECT_EQ(TServerResponseHelper::GetResponseCodeDescription(999), QString());
}

TEST_F(RemoteControlProtocol, CommandsListsTheTwentyTwoRequestsInIdOrder)
{
    const TRemoteReply reply = Ask(QStringLiteral("COMMANDS"), QString(), LogIn());
    ASSERT_EQ(reply.Code(), 0);
    const QDomNodeList commands =
        reply.Data().firstChildElement(QStringLiteral("commands")).elementsByTagName(QStringLiteral("command"));
    // The count together with the first, eighth and last id fixes the order without repeating the
    // whole list. A new request changes the count and may move these positions.
    ASSERT_EQ(commands.count(), 22);
    EXPECT_EQ(commands.at(0).firstChildElement(QStringLiteral("id")).text(), QStringLiteral("HELLO"));
    EXPECT_EQ(commands.at(0).firstChildElement(QStringLiteral("description")).text(),
              QStringLiteral("Hello (echo) command"));
    EXPECT_EQ(commands.at(7).firstChildElement(QStringLiteral("id")).text(), QStringLiteral("CAL_PERFORM_CALIBRATION"));
    EXPECT_EQ(commands.at(21).firstChildElement(QStringLiteral("id")).text(), QStringLiteral("SET_TRAY_SERIAL_NUMBER"));
}

TEST_F(RemoteControlProtocol, ATokenLivesFromLogInToLogOutOrUntilItsKeyIsDropped)
{
    // Both keys become valid, but only key A is logged in, so key B has no token until it is asked
    // for further down.
    const QString token = LogIn({QStringLiteral("key A"), QStringLiteral("key B")});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(token).hasMatch()) << token.toStdString();
    // Logging in again with the same key while its token lives returns the same token instead of
    // ending the one in use.
    EXPECT_EQ(KeyToken(QStringLiteral("key A")), token);

    const TRemoteReply refused = Ask(QStringLiteral("COMMANDS"));
    EXPECT_EQ(refused.Code(), 100);
    EXPECT_EQ(refused.Description(), QStringLiteral("Authentication failed - invalid key or token"));
    EXPECT_FALSE(refused.HasData(QStringLiteral("commands")));
    // A key outside the list gets the same code 100 as an absent token, and the reply carries no
    // data element at all.
    const TRemoteReply wrongKey = Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>key C</key>"));
    EXPECT_EQ(wrongKey.Code(), 100);
    EXPECT_TRUE(wrongKey.Data().isNull());
    EXPECT_EQ(Ask(QStringLiteral("LOG_STATUS"), QString(), token).Code(), 0);
    // Tokens are compared with case: the lower-case form of a valid token is refused.
    EXPECT_EQ(Ask(QStringLiteral("LOG_STATUS"), QString(), token.toLower()).Code(), 100);

    EXPECT_EQ(Ask(QStringLiteral("LOG_OUT"), QString(), token).Code(), 0);
    EXPECT_EQ(Ask(QStringLiteral("LOG_STATUS"), QString(), token).Code(), 100);
    EXPECT_EQ(Ask(QStringLiteral("COMMANDS"), QString(), token).Code(), 100);
    // After LOG_OUT the same key may log in again, but it gets a new token, so the one that was
    // logged out stays refused.
    const QString again = KeyToken(QStringLiteral("key A"));
    EXPECT_FALSE(again.isEmpty());
    EXPECT_NE(again, token);

    // A new key list without key A ends its token; key B's token stays.
    const QString tokenB = KeyToken(QStringLiteral("key B"));
    // Only key B is kept. Its token was given before this call and must outlive it, while the
    // second token of key A ends although nobody logged it out.
    FServer->AuthManager().Initialize({core::TAuthKeyUtils::KeyDigest(QStringLiteral("key B"))});
    EXPECT_EQ(Ask(QStringLiteral("LOG_STATUS"), QString(), again).Code(), 100);
    EXPECT_EQ(Ask(QStringLiteral("LOG_STATUS"), QString(), tokenB).Code(), 0);
}

// Sixteen random bytes have no fixed digits; a version-4 GUID always has "4" at index 12 and one
// of "89AB" at index 16.
TEST_F(RemoteControlProtocol, TokensAreSixteenRandomBytesWithoutFixedDigits)
{
    QSet<QString> tokens;
    // One set for each of the 32 positions, holding the different digits seen there over all
    // tokens.
    std::vector<QSet<QChar>> digits(32);
    for (int i = 0; i < 300; ++i) {
        const QString token = TAuthManager::GenerateNewToken();
        ASSERT_EQ(token.size(), 32);
        tokens.insert(token);
        for (int position = 0; position < 32; ++position)
            digits[position].insert(token[position]);
    }
    EXPECT_EQ(tokens.size(), 300);
    // With 300 random tokens the chance that a given digit never appears at a position is
    // (15/16)^300, about 4 in a billion, so ten of sixteen is a bound that random digits pass with
    // ease. A version-4 GUID would show one digit at index 12 and at most four at index 16, and
    // would fail.
    for (int position = 0; position < 32; ++position)
        EXPECT_GE(digits[position].size(), 10) << "position " << position;
}

TEST_F(RemoteControlProtocol, AnswersStatusTrayAndUserRequests)
{
    const QString token = LogIn();
    const TRemoteReply starting = Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token);
    EXPECT_EQ(starting.Code(), 301);
    EXPECT_EQ(starting.Description(), QStringLiteral("Velmora is starting up"));
    // The status is kept as a response code and comes back as the code of the reply, not inside
    // its data.
    FServer->SetKVCalStatus(303);
    EXPECT_EQ(Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Code(), 303);

    EXPECT_EQ(Ask(QStringLiteral("SET_TRAY_SERIAL_NUMBER"), QStringLiteral("<tray_serial_number>T-17</tray_serial_number>"),
                  token)
                  .Code(),
              0);
    // The number is not only acknowledged: it must have reached the statistic log that the
    // fixture's logging owns.
    EXPECT_EQ(FLogging->WendrixStatisticLog().TraySerialNumber(), QStringLiteral("T-17"));

    // No ERP client: nobody is logged in. ERP_LOG_STATUS needs no token.
    const TRemoteReply user = Ask(QStringLiteral("ERP_LOG_STATUS"));
    EXPECT_EQ(user.Code(), 0);
    // (The DOM parser drops blank text, so the blank is looked for in the text.)
    EXPECT_TRUE(user.Text.contains("\t<user>\r\n\t\t\t\t\t<name> </name>\r\n\t\t\t\t</user>")) << user.Text.toStdString();
    EXPECT_FALSE(user.HasData(QStringLiteral("user/username")));
}

TEST_F(RemoteControlProtocol, CallbacksFillVersionsAndDevicesOrAnswerOptionNotAvailable)
{
    const QString token = LogIn();
    // The token is valid, so the 101 comes from what stands behind the requests: no callback is
    // connected yet, and no run or warm-up exists to report on or to stop. The loop has to stay
    // ahead of the callbacks set below.
    for (const char* id : {"VERSIONS", "DEVICE_LIST", "DEVICE_SELECT", "DEVICE_REFRESH", "CAL_PERFORM_ADJUSTMENT",
                           "CAL_PERFORM_CALIBRATION", "CAL_PERFORM_ADJUSTMENT_AND_CALIBRATION", "CAL_STOP_PROCEDURE",
                           "PREHEAT_PROCEDURE_START", "FW_UPGRADE", "CAL_GET_PROCEDURE_STATUS", "CAL_GET_TEST_STATUS",
                           "PREHEAT_PROCEDURE_STOP"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Ask(QString::fromLatin1(id), QString(), token).Code(), 101);
    }

    FServer->SetOnGetVersionsInfo([](core::TXMLSetup& AXML) { core::TVersionInformation::GetRemoteServerVersionInformation(AXML); });
    const TRemoteReply versions = Ask(QStringLiteral("VERSIONS"), QString(), token);
    EXPECT_EQ(versions.Code(), 0);
    EXPECT_EQ(versions.DataText(QStringLiteral("versions/velmora/protocolversion")), QStringLiteral("1"));
    EXPECT_EQ(versions.DataText(QStringLiteral("versions/velmora/protocolrevision")), QStringLiteral("0"));
    EXPECT_GE(versions.DataText(QStringLiteral("versions/velmora/major")).toInt(), 2000);
    EXPECT_TRUE(versions.HasData(QStringLiteral("versions/marokin/dcomversion")));
    // The protocol version follows what the callback wrote, in the same "velmora" element.
    const QDomElement velmora = versions.Data().firstChildElement(QStringLiteral("versions")).firstChildElement(QStringLiteral("velmora"));
    // The order of the children shows who wrote first: major, from the callback, comes first and
    // the protocol revision, from the server, last.
    EXPECT_EQ(velmora.lastChildElement().tagName(), QStringLiteral("protocolrevision"));
    EXPECT_EQ(velmora.firstChildElement().tagName(), QStringLiteral("major"));

    // The callback gets the whole reply document. It goes from the start node to the protocol
    // element and its response, and creates the data element itself, so the server must have made
    // the response element before it calls.
    FServer->SetOnGetDevicesList([](core::TXMLSetup& AXML) {
        core::PVzNode response = AXML.FindNode(AXML.FindNode(AXML.StartNode(), QStringLiteral("Velmora")),
                                               QStringLiteral("response"));
        AXML.CreateNode(AXML.CreateNode(response, QStringLiteral("data")), QStringLiteral("devices"));
    });
    const TRemoteReply devices = Ask(QStringLiteral("DEVICE_LIST"), QString(), token);
    EXPECT_EQ(devices.Code(), 0);
    EXPECT_TRUE(devices.HasData(QStringLiteral("devices")));

    std::vector<std::int32_t> selected;
    FServer->SetOnSelectDevice([&](std::int32_t AIndex) { selected.push_back(AIndex); });
    for (const char* parameters : {"<index>3</index>", "<index>x</index>", "", "<INDEX>0</INDEX>"})
        EXPECT_EQ(Ask(QStringLiteral("DEVICE_SELECT"), QString::fromLatin1(parameters), token).Code(), 0);
    // A number is passed on as it is, while text that is no number and an absent element both
    // become -1. "INDEX" is found as well, since element names are read without case. The server
    // answers 0 in all four cases, so a callback has to expect -1.
    EXPECT_EQ(selected, (std::vector<std::int32_t>{3, -1, -1, 0}));
}

// The newest lines of the automation-mode log, written through the core's log, are the server's
// messages until the log starts a new file.
TEST_F(RemoteControlProtocol, WarningMessagesAreTheNewestAutomationLogLines)
{
    core::TAutomationModeFileLog& automation = FLogging->AutomationModeLog();
    FLogging->StartLog(automation, QString());
    const auto where = core::TExtendedLogData::CreateForClass(QStringLiteral("Robot"), QStringLiteral("Run"));
    // The last argument is the kind of line: 1 comes back as an error and 0 as a warning. Two
    // errors are written, and only the second may be in the reply.
    core::LogAutomationMode(where, QStringLiteral("first error"), 1);
    core::LogAutomationMode(where, QStringLiteral("newest error"), 1);
    core::LogAutomationMode(where, QStringLiteral("a warning"), 0);

    const QString token = LogIn();
    const TRemoteReply reply = Ask(QStringLiteral("CAL_GET_WARNING_MESSAGES"), QString(), token);
    EXPECT_EQ(reply.Code(), 0);
    // The line has the time with milliseconds, the kind and the method name "Run"; the class name
    // "Robot" is not part of it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[error\\] Run: newest error$"))
                    .match(reply.DataText(QStringLiteral("messages/error")))
                    .hasMatch())
        << reply.DataText(QStringLiteral("messages/error")).toStdString();
    EXPECT_TRUE(reply.DataText(QStringLiteral("messages/warning")).endsWith(QStringLiteral("[warning] Run: a warning")));
    EXPECT_FALSE(reply.HasData(QStringLiteral("messages/information")));

    automation.StartLog(QString());
    const TRemoteReply cleared = Ask(QStringLiteral("CAL_GET_WARNING_MESSAGES"), QString(), token);
    // Starting a new file empties the messages, but the messages element itself stays, so a client
    // can tell "no messages" from a refused request.
    EXPECT_TRUE(cleared.HasData(QStringLiteral("messages")));
    EXPECT_FALSE(cleared.HasData(QStringLiteral("messages/error")));
    EXPECT_FALSE(cleared.HasData(QStringLiteral("messages/warning")));
}

// Other threads set the status and the messages while requests read them.
TEST_F(RemoteControlProtocol, StatusAndMessagesWrittenFromOtherThreadsReadWhole)
{
    const QString token = LogIn();
    // An error message is set before the writers start, because the first request may be served
    // before any of them has written, and an empty text would not match below.
    FServer->SetLastErrorMessage(QStringLiteral("writer 0 line 0 ").repeated(8));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w]() {
            for (int i = 0; !stop.load(); ++i) {
                // The same part eight times makes a torn text visible: one that is cut inside a
                // part or has another length no longer matches the pattern.
                const QString line = QStringLiteral("writer %1 line %2 ").arg(w).arg(i).repeated(8);
                FServer->SetLastErrorMessage(line);
                FServer->SetLastWarningMessage(line);
                // The status runs through 300 to 308: i = 8 gives 308 and i = 9 starts again at
                // 300. The first status, 301, lies in the same range, so the check below also
                // holds before the first write.
                FServer->SetKVCalStatus(300 + (i % 9));
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        const TRemoteReply reply = Ask(QStringLiteral("CAL_GET_WARNING_MESSAGES"), QString(), token);
        const QString error = reply.DataText(QStringLiteral("messages/error"));
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^(writer \\d line \\d+ ){8}$")).match(error).hasMatch())
            << error.toStdString();
        const int status = Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Code();
        ASSERT_TRUE(status >= 300 && status <= 308) << status;
    }
    // The flag has to be set before the joins, since the writers run until they see it.
    stop.store(true);
    for (std::thread& writer : writers)
        writer.join();
}

// The overlay of remote-controlled work, used for less than its show delay so that no window is
// made.
TEST_F(RemoteControlProtocol, ShowsOneOverlayEntryOnlyWhenEnabledAndHidesItOnce)
{
    core::TThreadExPtr<core::TNotificationWindowThread> overlay = core::TThreadEx::Create<core::TNotificationWindowThread>();
    FServer->SetNotificationWindow(overlay.get());
    FServer->HideNotificationWindow(); // nothing shown: nothing happens
    EXPECT_EQ(overlay->NotificationCount(), 0);

    FServer->ShowNotificationWindow(QStringLiteral("Adjustment in progress..."), true);
    // The server's response object remembers the id of the entry it shows, and hiding uses up that
    // id, so it goes back to -1 below.
    const std::int32_t id = FServer->ServerResponse().NotificationWindowID();
    EXPECT_GT(id, 0);
    EXPECT_EQ(overlay->NotificationCount(), 1);
    // With false as the second argument nothing is added, and the entry already shown keeps its
    // id, so it can still be hidden.
    FServer->ShowNotificationWindow(QStringLiteral("Check in progress..."), false);
    EXPECT_EQ(overlay->NotificationCount(), 1);
    EXPECT_EQ(FServer->ServerResponse().NotificationWindowID(), id);

    FServer->HideNotificationWindow();
    EXPECT_EQ(overlay->NotificationCount(), 0);
    EXPECT_EQ(FServer->ServerResponse().NotificationWindowID(), -1);
    // The overlay is local to this test and is freed before the fixture's server, so the server
    // has to let go of the pointer first.
    FServer->SetNotificationWindow(nullptr);
}

// Adds a calibration run that the test can keep from ending. The run's end callback waits on
// FHold, which leaves time to send requests while the run counts as in progress.
class RemoteControlRun : public RemoteControlProtocol {
protected:
    void TearDown() override
    {
        // This has to come before the base class clears up: freeing the server waits for a run in
        // progress, and a run still held in its end callback would never finish.
        Release();
        RemoteControlProtocol::TearDown();
    }
    // The start callback: records the type and, when AStart, starts the run with no devices, its
    // end held until Release.
    void ConnectStart(bool AStart)
    {
        FServer->SetOnStartCalibrationProcedure([this, AStart](procedure::TCalibrationProcedureType AType) {
            FTypes.push_back(AType);
            // The server has already made the new run when it calls, so the callback only sets it
            // up and starts it.
            procedure::TAutomatedTestProcedure* run = FServer->CalibrationTestProcedure();
            run->SetCalibrationType(AType);
            // With AStart false the run exists but never starts, which is the state that is
            // reported as 202.
            if (!AStart)
                return;
            // The callback blocks the thread that ends the run. Waiting on FReleased and not on
            // the signal alone means that a Release that came earlier is not lost and a chance
            // wake-up does not end the wait.
            run->SetOnEndProcedure([this](procedure::TAutomatedTestProcedure*) {
                std::unique_lock lock(FHoldLock);
                FHold.wait(lock, [this]() { return FReleased; });
            });
            // Both parts are initialised before Start, whichever type was asked for.
            run->InitAdjustmentProcedure();
            run->InitCheckProcedure();
            run->Start();
        });
    }
    void Release()
    {
        const std::lock_guard lock(FHoldLock);
        // The flag is never set back, so after one Release every later run of the same test ends
        // without being held.
        FReleased = true;
        FHold.notify_all();
    }
    procedure::TCalibrationProcedureStatus RunStatus()
    {
        return FServer->CalibrationTestProcedure()->GetProcedureStatus();
    }

    // The types in the order of the calls; its size also tells how often the start callback ran.
    std::vector<procedure::TCalibrationProcedureType> FTypes;
    std::mutex FHoldLock;
    std::condition_variable FHold;
    bool FReleased = false;
};

TEST_F(RemoteControlRun, ARunThatWasNotStartedReportsNotStartedWithCheckOnlyCompletion)
{
    const QString token = LogIn();
    ConnectStart(false);
    // The start callback is connected, but no run has been made, so there is nothing to stop.
    EXPECT_EQ(Ask(QStringLiteral("CAL_STOP_PROCEDURE"), QString(), token).Code(), 101);
    EXPECT_EQ(Ask(QStringLiteral("CAL_PERFORM_CALIBRATION"), QString(), token).Code(), 0);
    EXPECT_EQ(FTypes, (std::vector<procedure::TCalibrationProcedureType>{procedure::cptCheck}));

    const TRemoteReply status = Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), token);
    EXPECT_EQ(status.Code(), 202);
    // Only a check was asked for, so the adjustment part reports 100 and PASS from the beginning,
    // while the check stands at 0.
    EXPECT_EQ(status.DataText(QStringLiteral("adjustment/completion")), QStringLiteral("100"));
    EXPECT_EQ(status.DataText(QStringLiteral("adjustment/status")), QStringLiteral("PASS"));
    EXPECT_EQ(status.DataText(QStringLiteral("check/completion")), QStringLiteral("0"));
    const TRemoteReply test = Ask(QStringLiteral("CAL_GET_TEST_STATUS"), QString(), token);
    EXPECT_EQ(test.Code(), 0);
    EXPECT_TRUE(test.HasData(QStringLiteral("test")));
    // The test element is there but empty, as no test has run yet.
    EXPECT_FALSE(test.Data().firstChildElement(QStringLiteral("test")).hasChildNodes());
    EXPECT_EQ(Ask(QStringLiteral("CAL_STOP_PROCEDURE"), QString(), token).Code(), 101);
}

TEST_F(RemoteControlRun, ARunInProgressRefusesWhatWouldDisturbItAndStopsOnRequest)
{
    const QString token = LogIn();
    ConnectStart(true);
    std::vector<std::int32_t> selected;
    int rescans = 0;
    FServer->SetOnSelectDevice([&](std::int32_t AIndex) { selected.push_back(AIndex); });
    FServer->SetOnRescanDevices([&]() { ++rescans; });

    EXPECT_EQ(Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT_AND_CALIBRATION"), QString(), token).Code(), 0);
    procedure::TAutomatedTestProcedure* run = FServer->CalibrationTestProcedure();
    // The run's parts hop to the main thread for the raw mode: this thread serves them.
    ASSERT_TRUE(ServeUntil([&]() { return run->Started() && run->AdjustmentTestProcedure().Finished()
                                          && run->CheckTestProcedure().Finished(); }));
    // Both parts have finished, yet the run is still in progress because its end callback is held.
    // The requests that follow therefore do not depend on how fast the parts are.
    ASSERT_EQ(RunStatus(), procedure::cpsInProgress);

    EXPECT_EQ(Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT"), QString(), token).Code(), 201);
    // The refused start must not have replaced the run: the pointer is the same as before.
    EXPECT_EQ(FServer->CalibrationTestProcedure(), run);
    EXPECT_EQ(Ask(QStringLiteral("DEVICE_SELECT"), QStringLiteral("<index>1</index>"), token).Code(), 201);
    EXPECT_EQ(Ask(QStringLiteral("DEVICE_REFRESH"), QString(), token).Code(), 201);
    // The two device requests were refused before their callbacks, so neither a selection nor a
    // rescan has happened.
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(rescans, 0);
    EXPECT_EQ(Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), token).Code(), 201);
    // The stop is accepted but answered with 201, since the run has not ended yet. What it changes
    // is the user-stop mark of both parts, checked next.
    EXPECT_EQ(Ask(QStringLiteral("CAL_STOP_PROCEDURE"), QString(), token).Code(), 201);
    EXPECT_TRUE(run->AdjustmentTestProcedure().UserStop());
    EXPECT_TRUE(run->CheckTestProcedure().UserStop());

    Release();
    ASSERT_TRUE(ServeUntil([&]() { return run->Finished(); }));
    EXPECT_EQ(Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), token).Code(), 200);
    // The same ended run answers 200 without an error message and 203 once one is set, so the
    // result depends on the server's last error as well as on the run.
    FServer->SetLastErrorMessage(QStringLiteral("10:00:00.000 [error] broken"));
    EXPECT_EQ(Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), token).Code(), 203);

    // A run that has ended is replaced by the next start.
    EXPECT_EQ(Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT"), QString(), token).Code(), 0);
    // From here on run refers to the procedure that was replaced, so the new one is reached
    // through the server again.
    EXPECT_NE(FServer->CalibrationTestProcedure(), nullptr);
    EXPECT_EQ(FTypes.back(), procedure::cptAdjustment);
}

// The operator's own procedure on the station: every start request is busy, the kept run and
// its status stay; the other requests are served as before.
TEST_F(RemoteControlRun, WhileTheStationIsBusyEveryStartIsRefusedAsInProgressAndTheKeptRunStays)
{
    const QString token = LogIn();
    bool busy = true;
    // The flag is captured by reference, so the test can switch the station between busy and free
    // without connecting a new callback.
    FServer->SetOnStationBusy([&busy]() { return busy; });
    // Without a start callback the request is not available, busy or not.
    EXPECT_EQ(Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT"), QString(), token).Code(), 101);
    ConnectStart(false);
    busy = false;
    // Makes a run that is not started, so that there is a kept run whose pointer and status can be
    // compared while the station is busy.
    ASSERT_EQ(Ask(QStringLiteral("CAL_PERFORM_CALIBRATION"), QString(), token).Code(), 0);
    procedure::TAutomatedTestProcedure* kept = FServer->CalibrationTestProcedure();
    ASSERT_NE(kept, nullptr);

    busy = true;
    for (const char* id : {"CAL_PERFORM_ADJUSTMENT", "CAL_PERFORM_CALIBRATION", "CAL_PERFORM_ADJUSTMENT_AND_CALIBRATION"}) {
        SCOPED_TRACE(id);
        const TRemoteReply reply = Ask(QString::fromLatin1(id), QString(), token);
        EXPECT_EQ(reply.Code(), 201);
        EXPECT_EQ(reply.Description(), QStringLiteral("Operation is in progress"));
        // The busy check has to come before the old run is dropped; otherwise a refused start
        // would still lose the kept run and its status.
        EXPECT_EQ(FServer->CalibrationTestProcedure(), kept);
    }
    // One entry, from the calibration request made while the station was free: none of the three
    // refused requests reached the start callback.
    EXPECT_EQ(FTypes.size(), 1U);
    // The status still describes the kept run, 202 for not started, and does not turn into 201
    // because the station is busy.
    EXPECT_EQ(Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"), QString(), token).Code(), 202);
    EXPECT_EQ(Ask(QStringLiteral("CAL_STOP_PROCEDURE"), QString(), token).Code(), 101);

    busy = false;
    EXPECT_EQ(Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT"), QString(), token).Code(), 0);
    EXPECT_EQ(FTypes.back(), procedure::cptAdjustment);
}

TEST_F(RemoteControlRun, FreeingTheServerWaitsForARunInProgress)
{
    const QString token = LogIn();
    ConnectStart(true);
    EXPECT_EQ(Ask(QStringLiteral("CAL_PERFORM_CALIBRATION"), QString(), token).Code(), 0);
    procedure::TAutomatedTestProcedure* run = FServer->CalibrationTestProcedure();
    // Once the check part has finished, only the held end callback keeps the run going, so only
    // Release can end the wait below.
    ASSERT_TRUE(ServeUntil([&]() { return run->Started() && run->CheckTestProcedure().Finished(); }));
    std::atomic<bool> released{false};
    std::thread releaser([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The flag is set before Release. In the other order the run could end and the server be
        // freed before the flag is true, and the test would fail by chance.
        released.store(true);
        Release();
    });
    // This call blocks until the other thread lets the run go, about 200 ms later. If it returned
    // without waiting, released would still be false.
    FServer.reset();
    EXPECT_TRUE(released.load());
    releaser.join();
}

TEST_F(RemoteControlProtocol, WarmupRunsAsPreheatingUntilStoppedAndIsReplacedByTheNextStart)
{
    const QString token = LogIn();
    std::vector<std::int32_t> elapsed;
    FServer->SetOnDeviceWarmupStart([&](std::int32_t AElapsed) {
        elapsed.push_back(AElapsed);
        procedure::TWarmupThread* warmup = FServer->WarmupThread();
        EXPECT_FALSE(warmup->Started()); // a new one, every time
        warmup->SetStartTime(core::Now());
        warmup->SetEndTime(core::Now() + 1.0); // a day: only the stop ends it
        warmup->Start();
    });
    // The start callback is connected, but no warm-up exists yet, so there is nothing to stop.
    EXPECT_EQ(Ask(QStringLiteral("PREHEAT_PROCEDURE_STOP"), QString(), token).Code(), 101);
    EXPECT_EQ(Ask(QStringLiteral("PREHEAT_PROCEDURE_START"), QStringLiteral("<elapsed_preheat_time>42</elapsed_preheat_time>"),
                  token)
                  .Code(),
              0);
    EXPECT_EQ(elapsed, std::vector<std::int32_t>{42});
    // The status is waited for because the warm-up runs in its own thread, and the reply to the
    // start may come before the thread has set 307.
    ASSERT_TRUE(ServeUntil([&]() { return FServer->KVCalStatus() == 307; }));
    EXPECT_EQ(Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Code(), 307);

    // A second start ends the first warm-up and waits for it before making a new one.
    EXPECT_EQ(Ask(QStringLiteral("PREHEAT_PROCEDURE_START"), QString(), token).Code(), 0);
    // The second request names no time, which gives 0, unlike an absent device index, which gives
    // -1.
    EXPECT_EQ(elapsed, (std::vector<std::int32_t>{42, 0}));
    procedure::TWarmupThread* second = FServer->WarmupThread();
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(Ask(QStringLiteral("PREHEAT_PROCEDURE_STOP"), QString(), token).Code(), 0);
    // The reply to the stop does not promise that the thread has ended, so the main thread serves
    // events until it has; the status is read only then.
    ASSERT_TRUE(ServeUntil([&]() { return second->Finished(); }));
    EXPECT_EQ(Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Code(), 300);
}

TEST_F(RemoteControlProtocol, FirmwareUpgradeRescansOnTheMainThreadAndEndsReady)
{
    const QString token = LogIn();
    std::vector<QString> rescans;
    FServer->SetOnFWUpgrade([&]() {
        firmware::TAutomatedFWUpgradeProcedure* upgrade = FServer->FWUpgradeProcedure();
        upgrade->SetOnRescanDevices([&]() {
            // Notes the status and the thread at the moment of the rescan. The expected
            // "status=308 main=1" means that the upgrade still counts as in progress and that the
            // call arrived on the main thread.
            rescans.push_back(QStringLiteral("status=%1 main=%2").arg(FServer->KVCalStatus()).arg(int(core::IsMainThread())));
        });
        ASSERT_TRUE(upgrade->Init());
        upgrade->Start();
    });
    EXPECT_EQ(Ask(QStringLiteral("FW_UPGRADE"), QString(), token).Code(), 0);
    firmware::TAutomatedFWUpgradeProcedure* first = FServer->FWUpgradeProcedure();
    // Both conditions are needed: the thread's end and the return of the status to 300 are
    // separate events, and the checks below need both to have happened.
    ASSERT_TRUE(ServeUntil([&]() { return first->Finished() && FServer->KVCalStatus() == 300; }));
    EXPECT_EQ(rescans, std::vector<QString>{QStringLiteral("status=308 main=1")});
    // No package is named in the options.
    ASSERT_FALSE(FDialogs.isEmpty());
    EXPECT_TRUE(FDialogs.last().startsWith(QStringLiteral("Invalid firmware package file.\n"))) << FDialogs.last().toStdString();

    EXPECT_EQ(Ask(QStringLiteral("FW_UPGRADE"), QString(), token).Code(), 0);
    // The procedure is asked for again on every pass, because the second request starts its own
    // and the pointer in first belongs to the earlier one. Two entries in rescans show that the
    // callback ran for each upgrade.
    ASSERT_TRUE(ServeUntil([&]() { return FServer->FWUpgradeProcedure()->Finished() && rescans.size() == 2U; }));
}

} // namespace
} // namespace velmora::app
