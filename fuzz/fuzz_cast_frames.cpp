// Any bytes as what a Cast receiver sends: cut into reads of the sizes the
// first byte chooses, framed, decoded, re-encoded and decoded again, the
// payload parsed, and the peer's texts made printable as the channel logs
// them. Nothing may crash; a decoded message must survive its own encoding;
// a parsed payload is always a JSON object; printable texts stay bounded.
#include "core/platform/log.h"
#include "features/player/data/cast/cast_channel.h"
#include "features/player/data/cast/cast_message.h"

#include <cstdlib>

using namespace orvo;

namespace {

bool sameMessage(const CastMessage &a, const CastMessage &b)
{
    return a.protocolVersion == b.protocolVersion && a.sourceId == b.sourceId && a.destinationId == b.destinationId
        && a.nameSpace == b.nameSpace && a.payloadType == b.payloadType && a.payloadUtf8 == b.payloadUtf8
        && a.payloadBinary == b.payloadBinary;
}

void checkPrintable(const std::string &text)
{
    const QString shown = castPrintable(QString::fromStdString(text));
    if (shown.size() > 61)
        std::abort();
    for (const QChar c : shown) {
        if (c.category() == QChar::Other_Control)
            std::abort();
    }
}

void checkMessage(std::string_view bytes)
{
    QString why;
    const std::optional<CastMessage> message = decodeCastMessage(bytes, &why);
    if (!message) {
        if (why.isEmpty() || why.size() > 200)
            std::abort();
        return;
    }
    const QByteArray again = encodeCastMessage(*message);
    const std::optional<CastMessage> back = decodeCastMessage(std::string_view(again.constData(), size_t(again.size())));
    if (!back || !sameMessage(*message, *back))
        std::abort();
    checkPrintable(message->sourceId);
    checkPrintable(message->destinationId);
    checkPrintable(message->nameSpace);
    if (message->payloadUtf8) {
        const std::optional<nlohmann::json> payload = parseCastPayload(*message->payloadUtf8, &why);
        if (payload && !payload->is_object())
            std::abort();
        if (!payload && why.isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setLogSink([](const QString &) {});
    if (size == 0)
        return 0;
    // The first byte picks how the socket hands the rest over.
    const size_t chunk = size_t(data[0] % 16) + 1;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    CastFrameReader reader;
    QByteArray frame;
    bool tooLarge = false;
    for (size_t at = 0; at < length && !tooLarge; at += chunk) {
        reader.append(QByteArray(bytes + at, qsizetype(std::min(chunk, length - at))));
        for (;;) {
            const CastFrameReader::Status status = reader.next(&frame);
            if (status == CastFrameReader::Status::NeedMore)
                break;
            if (status == CastFrameReader::Status::TooLarge) {
                tooLarge = true;
                break;
            }
            if (frame.size() > kCastMaxFrameBytes)
                std::abort();
            checkMessage(std::string_view(frame.constData(), size_t(frame.size())));
        }
    }
    if (!tooLarge && reader.buffered() > qsizetype(length))
        std::abort();
    // The same bytes as one message, unframed.
    checkMessage(std::string_view(bytes, length));
    return 0;
}
