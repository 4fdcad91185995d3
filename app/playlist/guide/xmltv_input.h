#pragma once
// The bytes of a guide file as the XML parser takes them: inflated when the
// file is gzip (one member or several), and, in a UTF-8 document, with every
// malformed UTF-8 sequence replaced by U+FFFD; never more than a limit in
// all. Pieces go out as they come in: nothing is held whole.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <string>
#include <zlib.h>

namespace orvo {

class GuideInput
{
public:
    enum class Error { None, TooLarge, Compression, Truncated };
    // `sink` gets the text piece by piece and returns false to stop.
    using Sink = std::function<bool(const char *data, std::size_t size)>;

    GuideInput(qint64 maxBytes, Sink sink);
    ~GuideInput();
    GuideInput(const GuideInput &) = delete;
    GuideInput &operator=(const GuideInput &) = delete;

    // False once the input or the sink has stopped.
    bool feed(const char *data, std::size_t size);
    // The end of the file: what is still held goes out.
    bool finish();

    Error error() const { return m_error; }
    QString message() const { return m_message; }
    // Whether malformed UTF-8 was replaced.
    bool mendedUtf8() const { return m_mended; }
    qint64 textBytes() const { return m_textBytes; }

private:
    bool inflateSome(const char *data, std::size_t size);
    bool text(const char *data, std::size_t size);
    bool decideEncoding();
    bool utf8(const char *data, std::size_t size);
    bool pass(const char *data, std::size_t size);
    bool fail(Error error, const QString &message);

    qint64 m_maxBytes;
    Sink m_sink;
    Error m_error = Error::None;
    QString m_message;
    bool m_stopped = false;

    std::string m_head;        // the first bytes, until the kind of file is known
    bool m_kindKnown = false;
    bool m_gzip = false;
    z_stream m_zip{};
    bool m_zipOpen = false;
    bool m_zipEnded = false;   // the member read last has ended
    std::string m_inflated;    // the inflate buffer

    std::string m_prolog;      // the first text, until its encoding is known
    bool m_encodingKnown = false;
    bool m_mendUtf8 = false;
    std::string m_carry;       // a UTF-8 sequence cut by a piece's end
    std::string m_work;
    bool m_mended = false;
    qint64 m_textBytes = 0;
};

} // namespace orvo
