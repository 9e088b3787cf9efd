/*
 * Checks how the agent turns parsed JSON into text and arguments. Each table row is parsed by
 * nlohmann::json, then written once through AgentService::anyToJSON and once through
 * MCPJSON::from, and the two outputs are compared with the row's expected strings. Further slots
 * check four things: which numeric kind a conversion keeps, how argsSummary shortens arguments,
 * that malformed arguments fall back to an empty object, and that a handler's std::bad_alloc
 * becomes an error reply. The last slot checks that nesting past AgentJSONText::maxDepth is
 * refused before parsing.
 */
#include "Agent/AgentArgs.h"
#include "Agent/AgentJSON.h"
#include "Agent/AgentRequestLine.h"
#include "Agent/AgentService.h"
#include "TestRegistry.h"

#include <QTest>

#include <new>

namespace {

// Uses the throwing form of nlohmann::json::parse, so it is only given valid literals.
nlohmann::json parsed(const char* text)
{
    return nlohmann::json::parse(text);
}

// Parsed input, its compact text, and the socket's text of it.
struct JsonRow {
    const char* name;
    const char* input;
    // The expected output of anyToJSON's serializedText(); `socket` is the expected MCPJSON
    // jsonString().
    const char* agent;
    const char* socket;
};
const JsonRow jsonRows[] = {
    {"keys by code point", "{\"b\":1,\"a\":2,\"B\":3,\"_\":4,\"Z\":5}", "{\"B\":3,\"Z\":5,\"_\":4,\"a\":2,\"b\":1}",
     "{\"B\":3,\"Z\":5,\"_\":4,\"a\":2,\"b\":1}"},
    {"integral double", "[2.0,-42.0,-0.0,2.5,0.1,0.00005]", "[2,-42,0,2.5,0.1,5e-05]", "[2,-42,0,2.5,0.1,5e-05]"},
    {"1e15 boundary", "[1e15,999999999999999.0,1000000000000000]", "[1e+15,999999999999999,1e+15]",
     "[1e+15,999999999999999,1e+15]"},
    {"escapes", "[\"a\\tb\\nc\\\"d\\\\e\\u0001\\r\"]", "[\"a\\tb\\nc\\\"d\\\\e\\u0001\\r\"]",
     "[\"a\\tb\\nc\\\"d\\\\e\\u0001\\r\"]"},
    {"backspace and form feed", "[\"\\b\\f\"]", "[\"\\u0008\\u000c\"]", "[\"\\b\\f\"]"},
    {"unescaped", "[\"\xc3\xa9 \xe2\x86\x92 /x\", \"\\u007f\"]", "[\"\xc3\xa9 \xe2\x86\x92 /x\",\"\x7f\"]",
     "[\"\xc3\xa9 \xe2\x86\x92 /x\",\"\x7f\"]"},
    {"bool is never a number", "[true,false,null,{},[]]", "[true,false,null,{},[]]", "[true,false,null,{},[]]"},
    {"7.0 becomes 7", "{\"n\":7.0}", "{\"n\":7}", "{\"n\":7}"},
};

} // namespace

class AgentJsonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesWriteTheirCompactText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("socket");
        for (const JsonRow& row : jsonRows)
            QTest::newRow(row.name) << QString::fromUtf8(row.input) << QString::fromUtf8(row.agent)
                                    << QString::fromUtf8(row.socket);
    }
    void valuesWriteTheirCompactText()
    {
        QFETCH(QString, input);
        QFETCH(QString, agent);
        QFETCH(QString, socket);
        const nlohmann::json value = nlohmann::json::parse(input.toStdString());
        // anyToJSON takes a pointer to the value.
        QCOMPARE(AgentService::anyToJSON(&value).serializedText(), agent);
        QCOMPARE(QString::fromStdString(MCPJSON::from(&value).jsonString()), socket);
    }

    void convertedNumbersKeepTheirCase()
    {
        const nlohmann::json five = parsed("5.0");
        // 5.0 converts to int64, while 1e15 stays a double, which matches the boundary row.
        QVERIFY(std::holds_alternative<std::int64_t>(AgentService::anyToJSON(&five).value()));
        const nlohmann::json big = parsed("1000000000000000");
        QVERIFY(std::holds_alternative<double>(AgentService::anyToJSON(&big).value()));
        const nlohmann::json yes = parsed("true");
        QVERIFY(std::holds_alternative<bool>(AgentService::anyToJSON(&yes).value()));
        QVERIFY(AgentService::anyToJSON(nullptr).isNull());
        // A non-finite double has no JSON form and is written as null.
        QCOMPARE(AgentJSON(std::numeric_limits<double>::infinity()).serializedText(), QStringLiteral("null"));
    }

    void argsSummaryDropsTheTokenAndCuts()
    {
        const QString longPath = QString(100, QLatin1Char('p'));
        AgentArgs args = {{"path", longPath.toStdString()}, {"confirmationToken", "SECRET"}, {"limit", 5}};
        // The token is dropped, keys come out in sorted order (limit before path), and the
        // 100-character path is cut to 60.
        QCOMPARE(AgentService::argsSummary(args), QStringLiteral("limit=5 path=") + longPath.left(60));

        AgentArgs flags = {{"on", true}, {"off", false}, {"list", {1, "a"}}, {"none", nullptr}};
        // Booleans print as 1 and 0, arrays as compact JSON, and null as null.
        QCOMPARE(AgentService::argsSummary(flags), QStringLiteral("list=[1,\"a\"] none=null off=0 on=1"));

        AgentArgs many = nlohmann::json::object();
        for (int i = 0; i < 40; ++i)
            many["key" + std::to_string(i)] = std::string(50, 'x');
        // Forty keys with 50-character values would far exceed 200 characters, so the whole
        // summary is capped.
        QVERIFY(AgentService::argsSummary(many).size() <= 200);
        QVERIFY(AgentService::argsSummary(nlohmann::json::object()).isEmpty());
    }

    void argsSummaryNeverSplitsACharacter()
    {
        // 59 letters, then a letter with a combining accent: the cut keeps both code points.
        const QString text = QString(59, QLatin1Char('a')) + QStringLiteral("e\u0301") + QStringLiteral("zzz");
        AgentArgs args = {{"t", text.toStdString()}};
        // The 60-character cut would land between the e and its combining accent (U+0301), so both
        // are kept and the summary holds 61 characters.
        QCOMPARE(AgentService::argsSummary(args), QStringLiteral("t=") + text.left(61));
    }

    void malformedArgumentsAreAnEmptyObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not json") << QByteArray("{nope");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("scalar") << QByteArray("7");
        QTest::newRow("blank") << QByteArray("   \r\n");
        // Two hundred nested arrays are refused just like the invalid text, so the result is again
        // an empty object.
        QTest::newRow("too deep") << QByteArray(200, '[') + QByteArray(200, ']');
    }
    void malformedArgumentsAreAnEmptyObject()
    {
        QFETCH(QByteArray, text);
        const AgentArgs args = AgentService::parseArgs(text.toStdString());
        QVERIFY(args.is_object());
        QVERIFY(args.empty());
    }

    // A tool that runs out of memory ends its own call with an error the agent can read; the
    // connection's thread, and with it the application, goes on.
    void aCallThatRunsOutOfMemoryEndsWithAnError()
    {
        const AgentRequestLine::Handler exhausted = [](const QString&, std::string_view) -> AgentResult {
            throw std::bad_alloc();
        };
        // reply catches the handler's std::bad_alloc and builds an error with code "error", ok
        // false, and the same text for hint and message.
        const MCPJSON reply = AgentRequestLine::reply(exhausted, R"({"tool":"read_git_commits","args":{}})");
        QCOMPARE(QString::fromStdString(reply.jsonString()),
                 QStringLiteral(R"({"error":{"code":"error","hint":"the call ran out of memory and was stopped",)"
                                R"("message":"the call ran out of memory and was stopped"},"ok":false})"));
    }

    void deepNestingIsRefusedBeforeParsing()
    {
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        QVERIFY(!AgentArgsRead::parse(deep, true));
        const std::string shallow =
            std::string(AgentJSONText::maxDepth, '[') + std::string(AgentJSONText::maxDepth, ']');
        // Exactly maxDepth levels are accepted, so the limit is inclusive.
        QVERIFY(AgentArgsRead::parse(shallow, true).has_value());
        // Brackets inside a text are not nesting.
        const std::string quoted = "[\"" + std::string(1000, '[') + "\"]";
        QVERIFY(AgentArgsRead::parse(quoted, true).has_value());
    }
};

TARNWICK_TEST(AgentJsonTest)
#include "AgentJsonTest.moc"
