#include "logo.h"

#include <QBuffer>
#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

namespace portal {
namespace {
constexpr int kSize = 128;
constexpr qsizetype kMaxCached = 4096;
} // namespace

LogoMaker::LogoMaker(const QString &fontPath)
{
    if (QFileInfo::exists(fontPath)) {
        const int id = QFontDatabase::addApplicationFont(fontPath);
        if (id >= 0)
            m_family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
}

QByteArray LogoMaker::png(const QString &id, const QString &name)
{
    // Kept by what the picture shows, a hue and a letter, so that a list of
    // many channels costs a few hundred pictures: drawing one for each
    // channel in view took the portal, on the client's machine, more time
    // than the client took to show them.
    const int hue = int(qHash(id) % 360);
    const QString text = name.trimmed().isEmpty() ? id.left(2) : name.trimmed().left(1).toUpper();
    const QString key = QString::number(hue) + u'\n' + text;
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;

    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = QColor::fromHsv(hue, 170, 200);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(4, 4, kSize - 8, kSize - 8), 20, 20);
        QFont font = m_family.isEmpty() ? QFont() : QFont(m_family);
        font.setPixelSize(kSize / 2);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(image.rect(), Qt::AlignCenter, text);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (m_cache.size() >= kMaxCached)
        m_cache.clear();
    m_cache.insert(key, out);
    return out;
}

} // namespace portal
