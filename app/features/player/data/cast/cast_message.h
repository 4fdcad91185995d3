#pragma once
// The Cast wire format: each message is a 4-byte big-endian length followed
// by a protobuf (proto2) CastMessage of seven fields. The codec is written
// by hand because those seven fields are all we read: it checks every length
// against what is left, skips fields it does not know, and never allocates
// more than the frame it was given. Payloads are JSON texts.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// Frames above this are refused: the framing is then lost, so the
// connection is closed.
inline constexpr qsizetype kCastMaxFrameBytes = 64 * 1024;

struct CastMessage {
    enum PayloadType { String = 0, Binary = 1 };

    int protocolVersion = 0; // 0 = CASTV2_1_0
    std::string sourceId;
    std::string destinationId;
    std::string nameSpace;
    int payloadType = String;
    std::optional<std::string> payloadUtf8;
    std::optional<std::string> payloadBinary;
};

// The message's protobuf bytes (without the length prefix).
QByteArray encodeCastMessage(const CastMessage &message);
// Length prefix + message; empty when the result would exceed the limit.
QByteArray encodeCastFrame(const CastMessage &message);

// Decodes one message. On failure returns nothing and says why in `*why`
// (a short English text for the log).
std::optional<CastMessage> decodeCastMessage(std::string_view bytes, QString *why = nullptr);

// Cuts a byte stream into frames. Feed it what the socket delivered, then
// take frames until it asks for more.
class CastFrameReader
{
public:
    enum class Status { NeedMore, Frame, TooLarge };

    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // Frame: `*frame` holds the next message's bytes. TooLarge: the announced
    // length is over the limit; the reader stays in that state.
    Status next(QByteArray *frame);
    qsizetype buffered() const { return m_buffer.size() - m_offset; }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    bool m_tooLarge = false;
};

// Receiver payloads are parsed here only: a JSON object, at most
// kCastMaxJsonDepth levels deep (real messages use four), or nothing.
inline constexpr int kCastMaxJsonDepth = 16;
std::optional<nlohmann::json> parseCastPayload(std::string_view text, QString *why = nullptr);

} // namespace orvo
