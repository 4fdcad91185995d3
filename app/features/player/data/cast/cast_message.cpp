/*
 * Encodes and decodes the Cast protobuf message by hand and frames it for the socket. Encoding
 * writes each field as a protobuf tag followed by a varint or a length-prefixed byte string, and
 * encodeCastFrame puts a four-byte big-endian length in front. Decoding walks the bytes with
 * Reader, whose every read checks the bytes left; it keeps the known fields, skips unknown ones by
 * wire type and requires the proto2 required fields. CastFrameReader splits the incoming stream
 * into frames, and parseCastPayload turns a payload into a JSON object after bounding its nesting
 * depth.
 */
#include "features/player/data/cast/cast_message.h"

#include "core/platform/bounded_json.h"

#include <QtEndian>

namespace orvo {

namespace {

enum WireType { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

enum Field {
    ProtocolVersion = 1,
    SourceId = 2,
    DestinationId = 3,
    Namespace = 4,
    PayloadType = 5,
    PayloadUtf8 = 6,
    PayloadBinary = 7,
};

void putVarint(QByteArray &out, quint64 value)
{
    // Seven bits per byte, low bits first, with the high bit marking that more follow: 300 becomes
    // 0xAC 0x02.
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// Field 2 with LengthDelimited (2) gives (2 << 3) | 2 = 0x12.
void putTag(QByteArray &out, int field, WireType type) { putVarint(out, quint64(field) << 3 | type); }

void putBytes(QByteArray &out, int field, const std::string &bytes)
{
    putTag(out, field, LengthDelimited);
    // The prefix is the byte count, and the bytes are appended exactly as stored.
    putVarint(out, bytes.size());
    out.append(bytes.data(), qsizetype(bytes.size()));
}

void putEnum(QByteArray &out, int field, int value)
{
    putTag(out, field, Varint);
    // Negative enum values are sign-extended to ten bytes, as protobuf does.
    putVarint(out, quint64(qint64(value)));
}

// A cursor over untrusted bytes: every read checks what is left.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_pos >= m_bytes.size(); }

    bool varint(quint64 *value)
    {
        quint64 result = 0;
        // At most ten bytes are read (shifts 0 to 63). The tenth must be 0 or 1, so a continuation
        // bit there also fails the read.
        for (int shift = 0; shift < 64; shift += 7) {
            if (atEnd())
                return false;
            const auto byte = quint8(m_bytes[m_pos++]);
            // The tenth byte may carry only the top bit of a 64-bit value.
            if (shift == 63 && byte > 1)
                return false;
            result |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80)) {
                *value = result;
                return true;
            }
        }
        return false;
    }

    bool bytes(std::string *out)
    {
        quint64 length = 0;
        // m_pos never passes the end, so the subtraction cannot wrap. A null out only advances
        // past the field.
        if (!varint(&length) || length > m_bytes.size() - m_pos)
            return false;
        if (out)
            out->assign(m_bytes.substr(m_pos, size_t(length)));
        m_pos += size_t(length);
        return true;
    }

    bool skip(size_t n)
    {
        if (n > m_bytes.size() - m_pos)
            return false;
        m_pos += n;
        return true;
    }

private:
    std::string_view m_bytes;
    size_t m_pos = 0;
};

std::optional<CastMessage> fail(QString *why, const char *text)
{
    if (why)
        *why = QString::fromLatin1(text);
    return std::nullopt;
}

} // namespace

QByteArray encodeCastMessage(const CastMessage &message)
{
    QByteArray out;
    // The 64 extra bytes leave room for the tags, enum values and length prefixes around the
    // strings.
    out.reserve(qsizetype(64 + message.sourceId.size() + message.destinationId.size() + message.nameSpace.size()
                          + (message.payloadUtf8 ? message.payloadUtf8->size() : 0)
                          + (message.payloadBinary ? message.payloadBinary->size() : 0)));
    // Fields go out in field-number order: the five required ones always, each payload only when
    // set.
    putEnum(out, ProtocolVersion, message.protocolVersion);
    putBytes(out, SourceId, message.sourceId);
    putBytes(out, DestinationId, message.destinationId);
    putBytes(out, Namespace, message.nameSpace);
    putEnum(out, PayloadType, message.payloadType);
    if (message.payloadUtf8)
        putBytes(out, PayloadUtf8, *message.payloadUtf8);
    if (message.payloadBinary)
        putBytes(out, PayloadBinary, *message.payloadBinary);
    return out;
}

QByteArray encodeCastFrame(const CastMessage &message)
{
    const QByteArray body = encodeCastMessage(message);
    // An empty result means the body exceeds kCastMaxFrameBytes, and callers treat it as too large
    // to send. A 300-byte body gets the prefix 00 00 01 2C.
    if (body.size() > kCastMaxFrameBytes)
        return {};
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body);
    return frame;
}

std::optional<CastMessage> decodeCastMessage(std::string_view bytes, QString *why)
{
    CastMessage message;
    // proto2 required fields: all but the two payloads.
    bool hasVersion = false, hasSource = false, hasDestination = false, hasNamespace = false, hasType = false;
    Reader in(bytes);
    while (!in.atEnd()) {
        quint64 tag = 0;
        if (!in.varint(&tag))
            return fail(why, "truncated field tag");
        const quint64 field = tag >> 3;
        const int wire = int(tag & 7);
        // Zero is never a valid field number, and 0x1FFFFFFF (2^29 - 1) is the largest protobuf
        // allows.
        if (field == 0 || field > 0x1FFFFFFF)
            return fail(why, "invalid field number");
        quint64 number = 0;
        switch (field) {
        case ProtocolVersion:
        case PayloadType:
            if (wire != Varint || !in.varint(&number))
                return fail(why, "bad enum field");
            if (field == ProtocolVersion) {
                // Enums are cut to 32 bits, so the ten-byte encoding of -1 written by putEnum
                // decodes back to -1.
                message.protocolVersion = int(qint32(number));
                hasVersion = true;
            } else {
                message.payloadType = int(qint32(number));
                hasType = true;
            }
            break;
        case SourceId:
        case DestinationId:
        case Namespace:
        case PayloadUtf8:
        case PayloadBinary: {
            if (wire != LengthDelimited)
                return fail(why, "bad length-delimited field");
            std::string value;
            if (!in.bytes(&value))
                return fail(why, "field runs past the end of the message");
            switch (field) {
            // A repeated field overwrites the earlier value, so the last occurrence wins.
            case SourceId: message.sourceId = std::move(value); hasSource = true; break;
            case DestinationId: message.destinationId = std::move(value); hasDestination = true; break;
            case Namespace: message.nameSpace = std::move(value); hasNamespace = true; break;
            case PayloadUtf8: message.payloadUtf8 = std::move(value); break;
            default: message.payloadBinary = std::move(value); break;
            }
            break;
        }
        default: {
            // Fields of a later protocol revision are skipped.
            bool ok = false;
            switch (wire) {
            case Varint: ok = in.varint(&number); break;
            case Fixed64: ok = in.skip(8); break;
            case LengthDelimited: ok = in.bytes(nullptr); break;
            case Fixed32: ok = in.skip(4); break;
            default: break; // groups (3, 4) and undefined types
            }
            if (!ok)
                return fail(why, "bad unknown field");
        }
        }
    }
    // Both payloads may be absent; the five other fields must each have appeared at least once.
    if (!(hasVersion && hasSource && hasDestination && hasNamespace && hasType))
        return fail(why, "missing required field");
    return message;
}

CastFrameReader::Status CastFrameReader::next(QByteArray *frame)
{
    // After an oversized length the stream cannot be resynchronised, so every later call reports
    // TooLarge until clear().
    if (m_tooLarge)
        return Status::TooLarge;
    if (buffered() < 4)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    // The length is rejected before waiting for its bytes, so a claimed size over the limit is
    // never buffered in full.
    if (length > quint32(kCastMaxFrameBytes)) {
        m_tooLarge = true;
        return Status::TooLarge;
    }
    if (buffered() - 4 < qsizetype(length))
        return Status::NeedMore;
    *frame = m_buffer.mid(m_offset + 4, qsizetype(length));
    // Consumed frames are tracked by offset. A fully consumed buffer is simply emptied, and
    // otherwise the front is cut only past 16 KiB, so a run of small frames does not copy the
    // buffer for each one.
    m_offset += 4 + qsizetype(length);
    // Drop what was consumed once it is worth the copy.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 16 * 1024) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return Status::Frame;
}

void CastFrameReader::clear()
{
    m_buffer.clear();
    m_offset = 0;
    m_tooLarge = false;
}

std::optional<nlohmann::json> parseCastPayload(std::string_view text, QString *why)
{
    // Depth is measured before parsing, so nothing deeper than the limit is
    // ever built (copying and destroying values recurse once per level).
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside strings are not counted, and an escaped quote does not end the string:
    // {"a":"[["} reaches depth 1 only.
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kCastMaxJsonDepth) {
                if (why)
                    *why = jsonTooDeepMessage(kCastMaxJsonDepth);
                return std::nullopt;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        if (why)
            *why = QStringLiteral("not JSON");
        return std::nullopt;
    }
    // Only an object is accepted; dispatch then reads its "type" member.
    if (!value.is_object()) {
        if (why)
            *why = QStringLiteral("JSON is not an object");
        return std::nullopt;
    }
    return value;
}

} // namespace orvo
