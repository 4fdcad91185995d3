#include "portal/catalogue/live_entities.h"

#include "core/platform/huge_pages.h"

#include <QStringDecoder>
#include <algorithm>
#include <new>

namespace orvo {

PackedTexts::PackedTexts(qsizetype expectedUtf8Bytes)
    : m_nextBlockChars(std::clamp<qsizetype>(expectedUtf8Bytes, 64, kBlockChars))
{
}

PackedTexts::~PackedTexts() { release(); }

void PackedTexts::release()
{
    // Lets go of the builder's own reference; the texts handed out keep the
    // block for as long as any of them lives.
    if (m_header)
        QString::DataPointer release(m_header, m_data, 0);
    m_header = nullptr;
    m_data = nullptr;
    m_used = m_capacity = 0;
}

void PackedTexts::reserve(qsizetype utf8Bytes, int count)
{
    // At most one UTF-16 unit per UTF-8 byte, and a terminator per text.
    const qsizetype needed = utf8Bytes + count;
    if (m_capacity - m_used >= needed)
        return;
    release();
    const qsizetype capacity = std::max(needed, m_nextBlockChars);
    m_nextBlockChars = kBlockChars;
    auto [header, data] = QTypedArrayData<char16_t>::allocate(capacity);
    if (!header)
        throw std::bad_alloc();
    m_header = header;
    m_data = data;
    m_capacity = capacity;
    preferHugePages(data, capacity * qsizetype(sizeof(char16_t)));
}

QString PackedTexts::add(std::string_view utf8)
{
    char16_t *const begin = m_data + m_used;
    Q_ASSERT(m_used + qsizetype(utf8.size()) + 1 <= m_capacity);
    char16_t *out = begin;
    std::size_t i = 0;
    // Identifiers, addresses and most names are ASCII: widened as they are.
    for (; i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80; ++i)
        *out++ = char16_t(utf8[i]);
    if (i < utf8.size()) {
        // At most one UTF-16 unit per UTF-8 byte, malformed bytes included.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = reinterpret_cast<char16_t *>(
            decoder.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(utf8.data() + i, utf8.size() - i)));
    }
    const qsizetype size = out - begin;
    *out = u'\0'; // QString::utf16() hands its data out as terminated
    m_used += size + 1;
    m_header->ref();
    return QString(QString::DataPointer(m_header, begin, size));
}

} // namespace orvo
