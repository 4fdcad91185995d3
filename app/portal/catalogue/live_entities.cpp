#include "portal/catalogue/live_entities.h"

#include <QStringDecoder>
#include <new>

namespace orvo {

PackedTexts::PackedTexts(qsizetype utf8Bytes, int count) : m_capacity(utf8Bytes + count)
{
    auto [header, data] = QTypedArrayData<char16_t>::allocate(m_capacity);
    if (!header)
        throw std::bad_alloc();
    m_header = header;
    m_data = data;
}

PackedTexts::~PackedTexts()
{
    // Lets go of the builder's own reference; the texts handed out keep the
    // block for as long as any of them lives.
    QString::DataPointer release(m_header, m_data, 0);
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
