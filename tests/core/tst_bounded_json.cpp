// JSON from outside: the nesting limit while parsing, the iterative text
// form (the same text nlohmann writes, at any depth, cut on request), and
// outside text cut and masked for the log.
#include "core/platform/bounded_json.h"
#include "core/platform/log.h"

#include <QtTest>

using namespace orvo;
using nlohmann::json;

// The enums are used as QTest data columns, so they must be registered as metatypes.
Q_DECLARE_METATYPE(JsonParse::Error)
Q_DECLARE_METATYPE(BadUtf8)

namespace {

// Wraps `inner` in `levels` brackets: nested(2, "1") is "[[1]]", and nested(64) is 64 arrays deep.
QByteArray nested(int levels, const QByteArray &inner = {})
{
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

// Points at the bytes without copying them, so the view is valid only while `b` lives.
std::string_view view(const QByteArray &b) { return {b.constData(), std::size_t(b.size())}; }

} // namespace

class TestBoundedJson : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<BadUtf8>("badUtf8");
        QTest::addColumn<JsonParse::Error>("error");
        QTest::addColumn<QByteArray>("value"); // the value written out, when parsed
        using E = JsonParse::Error;
        const BadUtf8 replace = BadUtf8::Replace;
        QTest::newRow("object") << QByteArray(R"({"a":[1,2.0,"x",null,true]})") << replace << E::None
                                << QByteArray(R"({"a":[1,2.0,"x",null,true]})");
        // 64 levels parse and 65 fail, so the limit is 64.
        QTest::newRow("64 levels") << nested(64) << replace << E::None << nested(64);
        QTest::newRow("65 levels") << nested(65) << replace << E::TooDeep << QByteArray();
        // The depth is checked while parsing, so 100000 levels end in TooDeep rather than deep
        // recursion.
        QTest::newRow("100000 levels") << nested(100000) << replace << E::TooDeep << QByteArray();
        // Over-deep nesting anywhere fails the whole document, even after valid members.
        QTest::newRow("deep inside a field, after good members")
            << QByteArray("{\"user_info\":{\"auth\":1,\"x\":" + nested(100000) + "}}") << replace << E::TooDeep
            << QByteArray();
        // Each run of five 'x' becomes `{"a":`, giving 65 open objects, then "1" and 65 closing
        // braces: objects nested 65 deep, over the limit.
        QTest::newRow("objects count too") << QByteArray(65 * 5, 'x').replace("xxxxx", "{\"a\":") + "1"
                                                  + QByteArray(65, '}')
                                           << replace << E::TooDeep << QByteArray();
        QTest::newRow("truncated") << QByteArray(R"({"a":)") << replace << E::Syntax << QByteArray();
        QTest::newRow("trailing garbage") << QByteArray("[1] x") << replace << E::Syntax << QByteArray();
        // Trailing whitespace is accepted and is not part of the dumped value.
        QTest::newRow("trailing blanks") << QByteArray("[1] \n") << replace << E::None << QByteArray("[1]");
        QTest::newRow("empty") << QByteArray() << replace << E::Syntax << QByteArray();
        // In Replace mode the lone 0xFF byte and the incomplete three-byte sequence each become
        // U+FFFD (EF BF BD in UTF-8).
        QTest::newRow("bad UTF-8 replaced") << QByteArray("[\"a\xff" "b\xe2\x82\"]") << replace << E::None
                                            << QByteArray("[\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"]");
        QTest::newRow("bad UTF-8 rejected") << QByteArray("[\"a\xff\"]") << BadUtf8::Reject << E::Syntax
                                            << QByteArray();
        // When the text is both too deep and not valid UTF-8, TooDeep is the error reported.
        QTest::newRow("bad UTF-8 and too deep") << nested(100, "\"\xff\"") << replace << E::TooDeep << QByteArray();
    }

    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(BadUtf8, badUtf8);
        QFETCH(JsonParse::Error, error);
        QFETCH(QByteArray, value);
        const JsonParse parsed = parseJson(view(text), badUtf8);
        QCOMPARE(parsed.error, error);
        QCOMPARE(parsed.ok(), error == JsonParse::Error::None);
        // A success carries a value and no message; a failure carries a null value and a non-empty
        // message.
        if (parsed.ok()) {
            QCOMPARE(QByteArray::fromStdString(parsed.value.dump()), value);
            QVERIFY(parsed.message.isEmpty());
        } else {
            QVERIFY(parsed.value.is_null());
            QVERIFY(!parsed.message.isEmpty());
        }
    }

    // A parser error quotes the token it stopped at; a 1 MB number must not
    // make a 1 MB message.
    void parseMessagesAreShort()
    {
        // A 1 MiB run of digits followed by an invalid exponent; the message must stay under 400
        // characters even though the bad token is huge.
        const QByteArray text = "{\"n\":1" + QByteArray(1 << 20, '7') + "ex}";
        const JsonParse parsed = parseJson(view(text));
        QCOMPARE(parsed.error, JsonParse::Error::Syntax);
        QVERIFY(parsed.message.startsWith(QStringLiteral("JSON parse error: ")));
        QVERIFY2(parsed.message.size() < 400, qPrintable(QString::number(parsed.message.size())));
    }

    void textFormIsWhatNlohmannWrites_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The rows cover the largest unsigned 64-bit integer, floats, escaped control characters,
        // DEL, non-ASCII, an emoji and unsorted keys.
        for (const char *t : {"1", "-7", "18446744073709551615", "1.0", "-0.5", "1e300", "0.1", "true", "false",
                              "null", "[]", "{}", "[[],[{}]]", R"({"b":[1,{"c":null}],"a":"x"})",
                              "[\"tab\\t \\\"q\\\" \\\\ \\u0001 \\u001f / ñ 😀 \\u007f\"]"})
            QTest::newRow(t) << QByteArray(t);
    }

    void textFormIsWhatNlohmannWrites()
    {
        QFETCH(QByteArray, text);
        const json value = json::parse(text.toStdString());
        QCOMPARE(jsonTextForm(value), QString::fromStdString(value.dump()));
    }

    void textFormOfATextIsTheTextItself()
    {
        // A top-level string gives its raw contents, without quotes or escapes.
        QCOMPARE(jsonTextForm(json("a \"b\" ñ")), QString::fromUtf8("a \"b\" ñ"));
        bool cut = false;
        // The cut is at 100 characters, and the flag reports that text was dropped.
        QCOMPARE(jsonTextForm(json(std::string(5000, 'x')), 100, &cut), QString(100, QLatin1Char('x')));
        QVERIFY(cut);
    }

    // Values built in code may be of any depth; the text form keeps its
    // own stack, and can stop early.
    void textFormAtAnyDepthAndCut()
    {
        // Built in code, not parsed, so the depth limit does not apply; these 200000 nested arrays
        // print as 400000 characters.
        constexpr int kLevels = 200000;
        json root = json::array();
        json *current = &root;
        for (int i = 1; i < kLevels; ++i) {
            current->push_back(json::array());
            current = &current->back();
        }
        const QString full = jsonTextForm(root);
        QCOMPARE(full.size(), qsizetype(2 * kLevels));
        QVERIFY(full.startsWith(QStringLiteral("[[[")) && full.endsWith(QStringLiteral("]]]")));

        bool cut = false;
        const QString part = jsonTextForm(root, 100, &cut);
        QVERIFY(cut);
        // A cut at 100 falls within the run of opening brackets.
        QCOMPARE(part, QString(100, QLatin1Char('[')));

        // A cut never ends inside a character.
        const json accents = json::array({std::string(300, 'a') + std::string(100, 'x') + "ñññ"});
        QVERIFY(!jsonTextForm(accents, 402).contains(QChar(0xFFFD)));
    }

    void clipForLog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("wholeBytes");
        QTest::addColumn<QString>("shown");
        const QString a2048(2048, QLatin1Char('a'));
        // -1 takes the size from the text itself; the limit is 2048, with a slack of 40 before
        // anything is cut.
        QTest::newRow("short, masked") << "GET /x?password=abc&y=1" << -1LL << "GET /x?password=****&y=1";
        QTest::newRow("at the limit") << a2048 << -1LL << a2048;
        QTest::newRow("within the slack") << a2048 + QString(40, QLatin1Char('b')) << -1LL
                                          << a2048 + QString(40, QLatin1Char('b'));
        QTest::newRow("long") << QString(5000, QLatin1Char('a')) << -1LL << a2048 + "… (5000 bytes)";
        // 3000 'ñ' keep 2048 characters, but the suffix counts UTF-8 bytes: 6000.
        QTest::newRow("bytes, not characters") << QString(3000, QChar(0xF1)) << -1LL
                                               << QString(2048, QChar(0xF1)) + "… (6000 bytes)";
        // A given size larger than the text marks it as the start of something longer, so the
        // suffix appears even on short text.
        QTest::newRow("start of a larger text") << "abc" << 1000LL << "abc… (1000 bytes)";
        QTest::newRow("whole text given its size") << "abc" << 3LL << "abc";
        // The emoji would be split by a cut at 2048, so it is dropped whole; the total is 2047 + 4
        // + 100 = 2151 bytes.
        QTest::newRow("no half character at the cut")
            << QString(2047, QLatin1Char('a')) + QString::fromUtf8("😀") + QString(100, QLatin1Char('b')) << -1LL
            << QString(2047, QLatin1Char('a')) + "… (2151 bytes)";
    }

    void clipForLog()
    {
        QFETCH(QString, text);
        QFETCH(qint64, wholeBytes);
        QFETCH(QString, shown);
        QCOMPARE(orvo::clipForLog(text, wholeBytes), shown);
        // Clipping what was clipped changes nothing.
        QCOMPARE(orvo::clipForLog(orvo::clipForLog(text, wholeBytes)), shown);
    }

    // A secret that runs across the cut is masked whole, not shown in part.
    void secretsAcrossTheCutAreMasked_data()
    {
        QTest::addColumn<QString>("text");
        // 2040 characters put each secret, or the marker before it, across the cut at 2048.
        const QString before(2040, QLatin1Char('x'));
        QTest::newRow("stream address") << before + "/live/user/SECRETPASSWORD123/1.ts " + QString(3000, 'y');
        QTest::newRow("query value") << before + "?password=" + QString(20000, 'S');
        QTest::newRow("own mask") << before + "SECRETPASSWORD123" + QString(3000, 'y');
    }

    void secretsAcrossTheCutAreMasked()
    {
        QFETCH(QString, text);
        // A caller's own mask is applied on top of the built-in one, to show that clipForLog masks
        // with the function it is given.
        const SecretMask mask = [](const QString &t) {
            return maskSecrets(t).replace(QStringLiteral("SECRETPASSWORD123"), QStringLiteral("****"));
        };
        const QString shown = orvo::clipForLog(text, -1, mask);
        // No fragment of a secret may appear: "SEC" would be the start of the literal and "SSS"
        // part of the query value.
        QVERIFY(shown.size() <= kMaxLoggedTextLength + 40);
        QVERIFY2(!shown.contains(QStringLiteral("SEC")) && !shown.contains(QStringLiteral("SSS")),
                 qPrintable(shown.right(60)));
    }

    void jsonForLogIsCutWithTheDocumentsSize()
    {
        json big = json::array();
        for (int i = 0; i < 50000; ++i)
            big.push_back({{"stream_id", i}, {"password", "demo"}});
        // The given document size is reported in the suffix instead of a measured one.
        const QString line = jsonForLog(big, 1234567);
        QVERIFY(line.endsWith(QStringLiteral("… (1234567 bytes)")));
        QVERIFY(line.size() <= kMaxLoggedTextLength + 40);
        // A 7-byte object with a given size of 7 is shown whole, with no suffix.
        QCOMPARE(jsonForLog(json::parse(R"({"a":1})"), 7), QStringLiteral("{\"a\":1}"));
    }
};

QTEST_GUILESS_MAIN(TestBoundedJson)
#include "tst_bounded_json.moc"
