/*
 * Builds oversized or malformed HTTP answers for a test portal: a deeply nested JSON member
 * spliced into a good answer, bodies padded to a requested byte count in four forms, and gzip
 * streams that inflate to a requested byte count. hugeBody and gzipBody keep their results in
 * function-local hashes keyed by size and form, so a repeated request returns the same bytes
 * without building them again. parseSize turns a size text such as "512K" into the byte count
 * these builders take.
 */
#include "hostile.h"

#include <QHash>
#include <zlib.h>

namespace portal {

QByteArray withDeepField(const QByteArray &answer, int levels)
{
    // For levels 3 this is "[[[]]]".
    const QByteArray deep = QByteArray(levels, '[') + QByteArray(levels, ']');
    qsizetype at = answer.indexOf("\"user_info\":{");
    // The sizeof of the literal counts its terminator, hence the -1, so at lands just after the
    // '{' of "user_info". Without user_info it lands after the first '{'; with no '{' at all
    // indexOf gives -1, +1 makes 0, and the test below takes the fallback.
    at = at >= 0 ? at + qsizetype(sizeof("\"user_info\":{")) - 1 : answer.indexOf('{') + 1;
    if (at <= 0)
        return "{\"x_deep\":" + deep + "}";
    // An empty object such as {} becomes {"x_deep":[[]]} with no comma; otherwise a comma
    // separates the new member from the existing first one.
    const bool empty = at < answer.size() && answer.at(at) == '}';
    return answer.left(at) + "\"x_deep\":" + deep + (empty ? "" : ",") + answer.mid(at);
}

bool isHugeForm(const QString &form)
{
    // The empty form is accepted because hugeBody's last branch serves it as the HTML page.
    return form.isEmpty() || form == QLatin1String("html500") || form == QLatin1String("json500")
        || form == QLatin1String("badjson") || form == QLatin1String("number");
}

HugeBody hugeBody(qint64 bytes, const QString &form)
{
    // Built once per size and form: tests ask for the same answer repeatedly.
    static QHash<QString, HugeBody> cache;
    const QString key = QString::number(bytes) + u'/' + form;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    HugeBody out;
    // Pads between head and tail so the total is exactly bytes; when head and tail alone exceed
    // bytes, room is 0 and the body comes out longer than asked.
    const auto fill = [bytes](const QByteArray &head, const QByteArray &tail, char c) {
        const qint64 room = std::max<qint64>(0, bytes - head.size() - tail.size());
        return head + QByteArray(qsizetype(room), c) + tail;
    };
    if (form == QLatin1String("json500")) {
        out.contentType = "application/json";
        out.body = fill("{\"error\":\"", "\"}", 'E');
    } else if (form == QLatin1String("badjson")) {
        out.status = 200;
        out.contentType = "application/json";
        // Items are appended until the size is reached; the list is never closed and ends on a
        // comma. The reserve covers the overshoot of at most one item plus the '['.
        const QByteArray item = "{\"category_id\":\"1\",\"category_name\":\"Noticias\"},";
        out.body.reserve(qsizetype(bytes) + item.size() + 1);
        out.body += '[';
        while (out.body.size() < bytes)
            out.body += item;
    } else if (form == QLatin1String("number")) {
        out.status = 200;
        out.contentType = "application/json";
        // The value of "n" is 1 followed by a long run of 7s and then "ex", which no JSON number
        // allows.
        out.body = fill("{\"user_info\":{\"auth\":1,\"n\":1", "ex}}", '7');
    } else {
        // status keeps its default of 500 here and in the json500 branch.
        out.contentType = "text/html; charset=utf-8";
        out.body = fill("<!DOCTYPE html>\n<html><body><p>", "</p></body></html>\n", 'A');
    }
    cache.insert(key, out);
    return out;
}

bool isGzipFill(const QString &fill)
{
    return fill.isEmpty() || fill == QLatin1String("spaces") || fill == QLatin1String("mixed");
}

QByteArray gzipBody(qint64 bytes, const QString &fill)
{
    static QHash<QString, QByteArray> cache;
    const QString key = QString::number(bytes) + u'/' + fill;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
    z_stream z{};
    // windowBits 15 + 16: a gzip wrapper rather than zlib's own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // For "spaces" every piece stays blanks, which deflate shrinks by a very large factor.
    QByteArray chunk(1 << 20, ' ');
    const bool mixed = fill == QLatin1String("mixed");
    quint32 seed = 12345;
    qint64 left = bytes;
    bool first = true;
    while (left > 0) {
        const qsizetype n = qsizetype(std::min<qint64>(left, chunk.size()));
        QByteArray piece = chunk.left(n);
        if (mixed) {
            for (qsizetype i = 0; i < n; ++i) {
                // A fixed-seed linear congruential generator, so the "mixed" letters are the same
                // on every call for a given size.
                seed = seed * 1103515245u + 12345u;
                piece[i] = char('a' + (seed >> 16) % 26);
            }
        }
        // The first and last bytes turn the inflated text into a JSON list; blanks between
        // brackets make it an empty list, e.g. 4 bytes give "[  ]".
        if (first)
            piece[0] = '[';
        left -= n;
        if (left == 0)
            piece[n - 1] = ']';
        // The n > 2 guard keeps the quotes off the bracket positions in tiny pieces.
        if (mixed && n > 2) {
            // Letters inside one text: ["...."]
            if (first)
                piece[1] = '"';
            if (left == 0)
                piece[n - 2] = '"';
        }
        first = false;
        z.next_in = reinterpret_cast<Bytef *>(piece.data());
        z.avail_in = uInt(n);
        // Z_FINISH is passed only with the last piece, so the gzip trailer is written once at the
        // end.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // deflate may hold back output while the 64 KiB buffer is full, so the loop drains until a
        // call leaves room unused.
        do {
            char buffer[65536];
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof(buffer);
            deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof(buffer) - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    cache.insert(key, out);
    return out;
}

qint64 parseSize(const QString &text)
{
    QString t = text.trimmed();
    qint64 unit = 1;
    if (t.endsWith(u'M', Qt::CaseInsensitive)) {
        unit = 1024 * 1024;
        t.chop(1);
    } else if (t.endsWith(u'K', Qt::CaseInsensitive)) {
        unit = 1024;
        t.chop(1);
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // "2M" gives 2 * 1048576 = 2097152; "-5" and "abc" both give -1.
    return ok && n >= 0 ? n * unit : -1;
}

} // namespace portal
