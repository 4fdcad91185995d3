// The Cast wire codec against hand-made bytes: the protobuf encoding of the
// seven fields, frames cut at every byte, and hostile input (lengths that
// run past the end, unknown fields and wire types, deep or broken JSON).
#include "features/player/data/cast/cast_message.h"

#include <QTest>
#include <QtEndian>

using namespace orvo;

namespace {

// Checks the Cast wire codec against hand-built bytes: the protobuf output of encodeCastMessage
// field by field, decodeCastMessage on round trips, unknown and malformed fields, every truncation
// and single-byte change of a real message, CastFrameReader on a stream fed one byte at a time and
// at its size limit, and parseCastPayload on nesting depth and shape. Most tests share sample(),
// so its field lengths fix the offsets some checks count on. view lends a QByteArray's bytes to
// the decoders as a string_view.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// The view borrows b's storage and is valid only while b lives; the temporaries passed here live
// until the end of the full expression.
std::string_view view(const QByteArray &b) { return std::string_view(b.constData(), size_t(b.size())); }

CastMessage sample()
{
    CastMessage m;
    m.sourceId = "sender-0";
    m.destinationId = "receiver-0";
    m.nameSpace = "urn:x-cast:com.google.cast.tp.heartbeat";
    // Fifteen bytes; with its tag 0x32 and one-byte length the payload field takes 17 bytes, the
    // figure the truncation test subtracts.
    m.payloadUtf8 = R"({"type":"PING"})";
    return m;
}

} // namespace

class CastMessageTest : public QObject
{
    Q_OBJECT

private slots:
    void encodesTheProtobufFieldsInOrder()
    {
        CastMessage m;
        m.sourceId = "s";
        m.destinationId = "d";
        m.nameSpace = "n";
        m.payloadUtf8 = "{}";
        // 08 00 | 12 01 's' | 1a 01 'd' | 22 01 'n' | 28 00 | 32 02 '{}'
        QCOMPARE(encodeCastMessage(m), hex("0800" "120173" "1a0164" "22016e" "2800" "32027b7d"));
        // Dropping the text makes field 7 (tag 0x3a, length-delimited) carry the bytes instead of
        // field 6, and field 5 becomes 01.
        m.payloadUtf8.reset();
        m.payloadType = CastMessage::Binary;
        // The explicit length keeps the leading NUL, which would otherwise end the string at zero
        // bytes.
        m.payloadBinary = std::string("\x00\xff", 2);
        QCOMPARE(encodeCastMessage(m), hex("0800" "120173" "1a0164" "22016e" "2801" "3a0200ff"));

        const QByteArray frame = encodeCastFrame(sample());
        // A frame is a 4-byte big-endian length followed by exactly the encoded message.
        QCOMPARE(frame.size(), encodeCastMessage(sample()).size() + 4);
        QCOMPARE(qFromBigEndian<quint32>(frame.constData()), quint32(frame.size() - 4));
    }

    void decodesWhatItEncodes()
    {
        CastMessage m = sample();
        m.protocolVersion = 0;
        // Long strings: lengths of several varint bytes.
        m.payloadUtf8 = std::string(300, 'x');
        // A length of 300 is the two-byte varint ac 02, so the decoder must join continuation
        // bytes.
        const auto back = decodeCastMessage(view(encodeCastMessage(m)));
        QVERIFY(back);
        QCOMPARE(back->sourceId, m.sourceId);
        QCOMPARE(back->destinationId, m.destinationId);
        QCOMPARE(back->nameSpace, m.nameSpace);
        QCOMPARE(back->payloadType, int(CastMessage::String));
        QCOMPARE(*back->payloadUtf8, *m.payloadUtf8);
        QVERIFY(!back->payloadBinary);
    }

    void decodeSkipsUnknownFieldsAndRefusesBrokenOnes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        const QByteArray base = encodeCastMessage(sample());
        QTest::newRow("as sent") << base << true;
        // Fields of a later revision, of every wire type, are skipped.
        QTest::newRow("unknown varint") << base + hex("4096 01") << true;
        // Tags 0x49, 0x52 and 0x5d are fields 9, 10 and 11 with wire types 1, 2 and 5.
        QTest::newRow("unknown fixed64") << base + hex("49 0102030405060708") << true;
        QTest::newRow("unknown bytes") << base + hex("52 03 616263") << true;
        QTest::newRow("unknown fixed32") << base + hex("5d 01020304") << true;
        // Tag 0x43 is wire type 3 (start group) and 0x4f is wire type 7; neither can be skipped.
        QTest::newRow("field number 0") << base + hex("0000") << false;
        QTest::newRow("group wire type") << base + hex("43") << false;
        QTest::newRow("wire type 7") << base + hex("4f") << false;
        QTest::newRow("fixed64 cut short") << base + hex("49 0102") << false;
        QTest::newRow("length past the end") << base + hex("52 05 6162") << false;
        // Ten varint bytes for a length far beyond the buffer, which must not be added to the
        // offset unchecked.
        QTest::newRow("huge length") << base + hex("52 ffffffffffffffffff01") << false;
        // Eleven bytes exceeds the ten a 64-bit varint may take.
        QTest::newRow("varint of 11 bytes") << base + hex("40 ffffffffffffffffffff01") << false;
        // 0x80 has its continuation bit set with nothing after it.
        QTest::newRow("tag cut short") << base + hex("80") << false;
        // Tag 0x0d gives field 1 wire type 5, while protocol_version is a varint; it is placed
        // first so the decoder meets it before anything else.
        QTest::newRow("known field, wrong wire type") << hex("0d 00000000") + base << false;
        QTest::newRow("missing namespace") << hex("0800 120173 1a0164 2800") << false;
        QTest::newRow("missing payload type") << hex("0800 120173 1a0164 22016e") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not protobuf") << QByteArray(64, char(0xff)) << false;
    }

    void decodeSkipsUnknownFieldsAndRefusesBrokenOnes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QString why;
        const auto m = decodeCastMessage(view(bytes), &why);
        QCOMPARE(bool(m), accepted);
        // A reason is set exactly when the message is refused.
        QCOMPARE(why.isEmpty(), accepted);
        if (accepted)
            QCOMPARE(m->nameSpace, sample().nameSpace);
    }

    void decodeSurvivesEveryTruncation()
    {
        const QByteArray whole = encodeCastMessage(sample());
        // Cut inside a field: refused. Cut between fields: what came whole,
        // and the payload (the last field) is then missing.
        for (qsizetype n = 0; n < whole.size(); ++n) {
            const auto m = decodeCastMessage(view(whole.left(n)));
            QVERIFY2(!m || (n == whole.size() - 17 && !m->payloadUtf8), qPrintable(QString::number(n)));
        }
        // And every single-byte corruption decodes or is refused, never more.
        for (qsizetype i = 0; i < whole.size(); ++i) {
            for (const char c : {char(0x00), char(0x7f), char(0x80), char(0xff)}) {
                QByteArray bent = whole;
                bent[i] = c;
                // The result is ignored: the call only has to return without crashing or reading
                // out of bounds.
                decodeCastMessage(view(bent));
            }
        }
    }

    void frameReaderCutsFramesArrivingInPieces()
    {
        const QByteArray one = encodeCastFrame(sample());
        CastMessage second = sample();
        second.payloadUtf8 = R"({"type":"PONG"})";
        const QByteArray stream = one + encodeCastFrame(second);
        // Byte by byte: nothing until a frame is whole.
        CastFrameReader reader;
        QList<QByteArray> frames;
        for (const char c : stream) {
            reader.append(QByteArray(1, c));
            QByteArray frame;
            // Drains every frame completed by the last byte, not just one.
            while (reader.next(&frame) == CastFrameReader::Status::Frame)
                frames.append(frame);
        }
        QCOMPARE(frames.size(), 2);
        QCOMPARE(*decodeCastMessage(view(frames[1]))->payloadUtf8, *second.payloadUtf8);
        // Nothing of either frame is left in the reader's buffer.
        QCOMPARE(reader.buffered(), 0);
    }

    void frameReaderRefusesFramesOverTheLimit()
    {
        CastFrameReader reader;
        QByteArray header(4, 0);
        // One byte over the limit; the reader must refuse on the header alone, before the body
        // arrives.
        qToBigEndian(quint32(kCastMaxFrameBytes + 1), header.data());
        reader.append(header);
        QByteArray frame;
        QCOMPARE(reader.next(&frame), CastFrameReader::Status::TooLarge);
        reader.append(encodeCastFrame(sample()));
        QCOMPARE(reader.next(&frame), CastFrameReader::Status::TooLarge); // framing is lost for good

        // Exactly at the limit is a frame; an empty frame too.
        CastFrameReader exact;
        qToBigEndian(quint32(kCastMaxFrameBytes), header.data());
        // The body is exactly the limit, and the trailing four zero bytes are a second header
        // announcing a zero-length frame.
        exact.append(header + QByteArray(kCastMaxFrameBytes, 'x') + QByteArray(4, 0));
        QCOMPARE(exact.next(&frame), CastFrameReader::Status::Frame);
        QCOMPARE(frame.size(), kCastMaxFrameBytes);
        QCOMPARE(exact.next(&frame), CastFrameReader::Status::Frame);
        QCOMPARE(frame.size(), 0);

        // The sender never makes a frame it would refuse itself.
        CastMessage big = sample();
        // The payload alone fills the limit, so with the other fields and the header the frame
        // would exceed it and the encoder returns nothing.
        big.payloadUtf8 = std::string(kCastMaxFrameBytes, 'x');
        QVERIFY(encodeCastFrame(big).isEmpty());
    }

    void payloadsAreShallowJsonObjects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("object") << QByteArray(R"({"type":"PING"})") << true;
        // The object is one level and 15 arrays make 16; the next row's 16 arrays make 17.
        QTest::newRow("sixteen levels") << QByteArray(R"({"a":)") + QByteArray(15, '[') + QByteArray(15, ']') + "}" << true;
        QTest::newRow("seventeen levels") << QByteArray(R"({"a":)") + QByteArray(16, '[') + QByteArray(16, ']') + "}" << false;
        // The brackets sit inside a string, and the escaped quote keeps that string open until the
        // final quote.
        QTest::newRow("brackets inside texts do not count")
            << QByteArray(R"({"a":")") + QByteArray(100, '[') + QByteArray(R"(\"[[[["})") << true;
        QTest::newRow("very deep") << QByteArray(100000, '[') << false;
        QTest::newRow("list") << QByteArray(R"([1,2])") << false;
        QTest::newRow("text") << QByteArray(R"("PING")") << false;
        QTest::newRow("not JSON") << QByteArray("PING") << false;
        QTest::newRow("cut short") << QByteArray(R"({"type":"PI)") << false;
        QTest::newRow("trailing bytes") << QByteArray(R"({"type":"PING"} x)") << false;
        // c3 starts a two-byte sequence, but 28 is not a continuation byte.
        QTest::newRow("bad UTF-8") << QByteArray("{\"type\":\"\xc3\x28\"}") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void payloadsAreShallowJsonObjects()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QString why;
        QCOMPARE(bool(parseCastPayload(view(text), &why)), accepted);
        QCOMPARE(why.isEmpty(), accepted);
    }
};

QTEST_GUILESS_MAIN(CastMessageTest)
#include "tst_cast_message.moc"
