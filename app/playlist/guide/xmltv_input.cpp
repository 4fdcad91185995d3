/*
 * Turns the raw bytes of a guide file into the text the XML parser reads, piece by piece through
 * the sink. feed() holds the first two bytes to tell gzip from plain text, then inflates through
 * zlib into 256 KiB pieces, following member after member. text() counts the bytes against the
 * limit and holds the first 1 KiB to read the XML declaration. decideEncoding() then routes later
 * text either through UTF-8 checking and mending or straight to the sink. finish() sends on
 * whatever is still held and reports a gzip stream that never ended. Once a failure or a false
 * from the sink sets m_stopped, every later feed() or finish() returns false.
 */
#include "playlist/guide/xmltv_input.h"

#include "core/platform/bounded_json.h"

#include <simdjson.h>

#include <string_view>

namespace orvo {
namespace {

// Inflated text goes out in pieces of this size.
constexpr std::size_t kPieceBytes = 256 * 1024;
// Enough of the start to hold the XML declaration.
constexpr std::size_t kPrologBytes = 1024;

// Reads two bytes; callers check that two are there.
bool isGzipMagic(const unsigned char *p) { return p[0] == 0x1f && p[1] == 0x8b; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether the document declares an encoding other than UTF-8 (or is UTF-16
// by its first bytes): expat then reads the bytes as they are.
bool declaresOtherEncoding(std::string_view p)
{
    // Past the end `at` gives 0, so a prolog of zero or one byte compares safely.
    const auto at = [&p](std::size_t i) { return i < p.size() ? static_cast<unsigned char>(p[i]) : 0u; };
    // The UTF-16 byte-order marks, and a '<' paired with a zero byte, as UTF-16 without a mark
    // begins.
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) == '<')
        || (at(0) == '<' && at(1) == 0))
        return true;
    if (p.substr(0, 3) == "\xEF\xBB\xBF")
        p.remove_prefix(3);
    if (p.substr(0, 5) != "<?xml")
        return false;
    // Only the declaration is searched; with no "?>" in the prolog, find gives npos and substr
    // keeps the whole prolog.
    p = p.substr(0, p.find("?>"));
    const std::size_t key = p.find("encoding");
    if (key == std::string_view::npos)
        return false;
    std::size_t i = p.find_first_of("\"'", key);
    if (i == std::string_view::npos)
        return false;
    const char quote = p[i];
    const std::size_t end = p.find(quote, i + 1);
    if (end == std::string_view::npos)
        return false;
    std::string name;
    for (const char c : p.substr(i + 1, end - i - 1))
        name += lower(c);
    // The name is lowered first, so encoding="ISO-8859-1" gives "iso-8859-1" and true, and "UTF-8"
    // gives false.
    return name != "utf-8" && name != "utf8";
}

} // namespace

GuideInput::GuideInput(qint64 maxBytes, Sink sink) : m_maxBytes(maxBytes), m_sink(std::move(sink)) {}

GuideInput::~GuideInput()
{
    // inflateEnd runs only when inflateInit2 succeeded.
    if (m_zipOpen)
        inflateEnd(&m_zip);
}

bool GuideInput::fail(Error error, const QString &message)
{
    m_error = error;
    m_message = message;
    m_stopped = true;
    return false;
}

bool GuideInput::feed(const char *data, std::size_t size)
{
    if (m_stopped)
        return false;
    if (m_kindKnown)
        return m_gzip ? inflateSome(data, size) : text(data, size);
    // Until two bytes have come, nothing goes out: a first feed of one byte is only held.
    m_head.append(data, size);
    if (m_head.size() < 2)
        return true;
    m_kindKnown = true;
    m_gzip = isGzipMagic(reinterpret_cast<const unsigned char *>(m_head.data()));
    if (m_gzip) {
        // Window bits 15 + 16 make zlib read a gzip header and trailer rather than a raw zlib
        // stream.
        if (inflateInit2(&m_zip, 15 + 16) != Z_OK)
            return fail(Error::Compression, QStringLiteral("zlib could not start"));
        m_zipOpen = true;
    }
    // Moved into a local and then cleared, because a moved-from string is left in an unspecified
    // state.
    const std::string head = std::move(m_head);
    m_head.clear();
    return m_gzip ? inflateSome(head.data(), head.size()) : text(head.data(), head.size());
}

bool GuideInput::inflateSome(const char *data, std::size_t size)
{
    // The buffer is sized once and reused for every piece.
    if (m_inflated.size() < kPieceBytes)
        m_inflated.resize(kPieceBytes);
    m_zip.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_zip.avail_in = uInt(size);
    for (;;) {
        if (m_zipEnded) {
            // Another member may follow; anything else after the last one
            // is not the guide's.
            if (m_zip.avail_in < 2 || !isGzipMagic(m_zip.next_in))
                return true;
            inflateReset(&m_zip);
            m_zipEnded = false;
        }
        m_zip.next_out = reinterpret_cast<Bytef *>(m_inflated.data());
        m_zip.avail_out = uInt(m_inflated.size());
        const int result = inflate(&m_zip, Z_NO_FLUSH);
        // What inflate wrote this round goes on before its result is examined, so data before an
        // error or a stream end is not lost.
        const std::size_t produced = m_inflated.size() - m_zip.avail_out;
        if (produced > 0 && !text(m_inflated.data(), produced))
            return false;
        if (result == Z_STREAM_END) {
            m_zipEnded = true;
            continue;
        }
        if (result == Z_OK) {
            // Input used up with output room to spare means zlib needs the next feed; a full
            // output buffer loops again to drain what is pending.
            if (m_zip.avail_in == 0 && m_zip.avail_out != 0)
                return true;
            continue;
        }
        if (result == Z_BUF_ERROR)
            return true; // more input needed
        return fail(Error::Compression, QStringLiteral("gzip: %1").arg(QString::fromLatin1(m_zip.msg ? m_zip.msg : "bad data")));
    }
}

bool GuideInput::text(const char *data, std::size_t size)
{
    // Counted after inflating, so the limit holds the inflated size. The piece that crosses it
    // fails before any of it reaches the sink.
    m_textBytes += qint64(size);
    if (m_textBytes > m_maxBytes)
        return fail(Error::TooLarge, QStringLiteral("guide larger than %1 bytes").arg(m_maxBytes));
    if (m_encodingKnown)
        return m_mendUtf8 ? utf8(data, size) : pass(data, size);
    m_prolog.append(data, size);
    // For example, pieces of 300 and 800 bytes: after the second the prolog holds 1100, at least
    // kPrologBytes, so the encoding is decided and all 1100 go out.
    return m_prolog.size() < kPrologBytes || decideEncoding();
}

bool GuideInput::decideEncoding()
{
    m_encodingKnown = true;
    m_mendUtf8 = !declaresOtherEncoding(m_prolog);
    const std::string prolog = std::move(m_prolog);
    m_prolog.clear();
    return m_mendUtf8 ? utf8(prolog.data(), prolog.size()) : pass(prolog.data(), prolog.size());
}

bool GuideInput::utf8(const char *data, std::size_t size)
{
    const char *p = data;
    std::size_t n = size;
    // A sequence held back last time is joined to the front of this piece in m_work.
    if (!m_carry.empty()) {
        m_work.assign(m_carry);
        m_work.append(data, size);
        m_carry.clear();
        p = m_work.data();
        n = m_work.size();
    }
    // A sequence cut by the piece's end waits for the rest of it.
    std::size_t keep = n;
    std::size_t i = n;
    int continuation = 0;
    // Walks back over at most three continuation bytes at the piece's end to find the lead byte.
    while (i > 0 && continuation < 3 && (static_cast<unsigned char>(p[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i > 0) {
        const auto lead = static_cast<unsigned char>(p[i - 1]);
        // For example, a piece ending E2 82: one continuation byte, and the lead asks for a length
        // of 3, more than 2, so both bytes are carried. A whole E2 82 AC stays in the piece.
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead >= 0xC0 && lead < 0xF8 && length > continuation + 1)
            keep = i - 1;
    }
    // Copied before pass() runs, since `p` may point into m_work.
    std::string tail(p + keep, n - keep);
    bool ok;
    // Only the bytes kept are checked; valid text goes on unchanged, and otherwise the mended copy
    // goes instead.
    if (simdjson::validate_utf8(p, keep)) {
        ok = pass(p, keep);
    } else {
        m_mended = true;
        const std::string mended = mendUtf8(std::string_view(p, keep));
        ok = pass(mended.data(), mended.size());
    }
    m_carry = std::move(tail);
    return ok;
}

bool GuideInput::pass(const char *data, std::size_t size)
{
    // Empty pieces never reach the sink.
    if (size == 0)
        return true;
    if (!m_sink(data, size)) {
        // A sink that stops leaves m_error as None; the caller knows its own reason.
        m_stopped = true;
        return false;
    }
    return true;
}

bool GuideInput::finish()
{
    if (m_stopped)
        return false;
    // A file shorter than two bytes is taken as plain text.
    if (!m_kindKnown) {
        m_kindKnown = true;
        const std::string head = std::move(m_head);
        if (!text(head.data(), head.size()))
            return false;
    }
    // What is held goes out first: a truncated file still gives what it has.
    if (!m_encodingKnown && !decideEncoding())
        return false;
    // m_carry fills only in UTF-8 mode, so a passed-through document never reaches this.
    if (!m_carry.empty()) {
        // A sequence the file never completed.
        m_mended = true;
        const std::string mended = mendUtf8(m_carry);
        m_carry.clear();
        if (!pass(mended.data(), mended.size()))
            return false;
    }
    // Checked last, so a gzip file cut short has still sent on everything it inflated.
    if (m_gzip && !m_zipEnded)
        return fail(Error::Truncated, QStringLiteral("the gzip stream ends early"));
    return true;
}

} // namespace orvo
