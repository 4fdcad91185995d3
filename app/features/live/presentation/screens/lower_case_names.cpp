#include "features/live/presentation/screens/lower_case_names.h"

#include "core/platform/huge_pages.h"

#include <QStringMatcher>
#include <algorithm>

namespace orvo {

namespace {
// Appends `name` in lower case. Most names are ASCII and are lowered here in
// one pass; any other is lowered by Qt (a few letters change length).
void appendLowered(QString &text, const QString &name)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(name.utf16());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (in[i] >= 0x80) {
            text += name.toLower();
            return;
        }
    }
    const qsizetype at = text.size();
    text.resize(at + size);
    char16_t *out = reinterpret_cast<char16_t *>(text.data()) + at;
    for (qsizetype i = 0; i < size; ++i)
        out[i] = in[i] >= u'A' && in[i] <= u'Z' ? char16_t(in[i] + (u'a' - u'A')) : in[i];
}
} // namespace

void LowerCaseNames::build(const LiveStreamList &streams)
{
    m_text.clear();
    m_starts.clear();
    qsizetype total = 0;
    for (const LiveStream &s : streams)
        total += s.name.size() + 1;
    m_text.reserve(total);
    preferHugePages(m_text.data(), m_text.capacity() * qsizetype(sizeof(QChar)));
    m_starts.reserve(streams.size() + 1);
    for (const LiveStream &s : streams) {
        m_starts.append(m_text.size());
        appendLowered(m_text, s.name);
        m_text += QLatin1Char('\n');
    }
    m_starts.append(m_text.size());
}

QList<int> LowerCaseNames::indicesContaining(const QString &lowerNeedle) const
{
    QList<int> rows;
    const int count = std::max(0, int(m_starts.size()) - 1);
    if (lowerNeedle.isEmpty()) {
        rows.reserve(count);
        for (int i = 0; i < count; ++i)
            rows.append(i);
        return rows;
    }
    // One pass over all the names; a match counts only inside one name.
    const QStringMatcher matcher(lowerNeedle, Qt::CaseSensitive);
    const qsizetype needleSize = lowerNeedle.size();
    int i = 0;
    qsizetype pos = 0;
    while ((pos = matcher.indexIn(QStringView(m_text), pos)) >= 0) {
        while (m_starts[i + 1] <= pos)
            ++i;
        const qsizetype nameEnd = m_starts[i + 1] - 1; // the separator
        if (pos + needleSize <= nameEnd) {
            rows.append(i);
            pos = m_starts[i + 1];
        } else {
            pos += 1;
        }
    }
    return rows;
}

} // namespace orvo
