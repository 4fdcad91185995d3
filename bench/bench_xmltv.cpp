// XMLTV guide figures: a guide file of about 100 MB that this benchmark
// writes itself (800 channels, a week of programmes each with a title, a
// sub-title, a description, a category, an icon and a rating, times with
// their zone), read for a playlist of 600 of those channels (500 by tvg-id,
// 100 by name) within the guide screen's window (three of the week's seven
// days), as the application reads it on its worker:
//   - the peak resident memory above the start of the first read (target:
//     at most 150 MB extra);
//   - the CPU time of the read (best of 3; target: at most 2 s), plain and
//     gzip.
// Run: scripts/bench (all benchmarks), or alone:
//   cmake --build BUILD --target bench_xmltv && BUILD/bench/bench_xmltv [--megabytes N]
#include "playlist/guide/xmltv_reader.h"
#include "stall_monitor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <zlib.h>

using namespace orvo;

namespace {

// Lets the peak resident size (VmHWM) start again from the current size.
void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QByteArray xmltvTime(qint64 secs)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(secs + 3600, QTimeZone::utc());
    return t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + " +0100";
}

// Writes the guide; returns its size in bytes.
qint64 writeGuide(const QString &path, qint64 targetBytes, int channels, qint64 nowSecs, bool gzip)
{
    QFile plain(path);
    gzFile zipped = nullptr;
    if (gzip)
        zipped = gzopen(QFile::encodeName(path).constData(), "wb6");
    else if (!plain.open(QIODevice::WriteOnly))
        return -1;
    qint64 written = 0;
    const auto write = [&](const QByteArray &bytes) {
        if (zipped)
            gzwrite(zipped, bytes.constData(), unsigned(bytes.size()));
        else
            plain.write(bytes);
        written += bytes.size();
    };
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
          "<tv generator-info-name=\"bench_xmltv\">\n");
    for (int c = 0; c < channels; ++c) {
        write("  <channel id=\"canal" + QByteArray::number(c) + ".bench\">\n    <display-name lang=\"es\">Canal "
              + QByteArray::number(c) + " HD</display-name>\n    <icon src=\"http://logos.example/" + QByteArray::number(c)
              + ".png\"/>\n  </channel>\n");
    }
    // A week around now, each channel with programmes of its own length,
    // channel after channel as guides list them, until the size is reached.
    const qint64 from = nowSecs - 3 * 86400 - 12 * 3600;
    const QByteArray description =
        "Una historia de la que todos hablan: los protagonistas vuelven a encontrarse años después, "
        "en un pueblo de la costa donde nada es lo que parece. Con subtítulos.";
    int c = 0;
    while (written < targetBytes) {
        const qint64 slot = 60LL * (20 + (c * 7) % 50);
        const QByteArray id = "canal" + QByteArray::number(c % channels) + ".bench";
        for (qint64 start = from; start < from + 7 * 86400 && written < targetBytes; start += slot) {
            write("  <programme start=\"" + xmltvTime(start) + "\" stop=\"" + xmltvTime(start + slot) + "\" channel=\"" + id
                  + "\">\n    <title lang=\"es\">Programa " + QByteArray::number(start / slot % 1000)
                  + ": episodio del día</title>\n    <sub-title lang=\"es\">Capítulo " + QByteArray::number(start % 97)
                  + "</sub-title>\n    <desc lang=\"es\">" + description + "</desc>\n    <category lang=\"es\">Serie</category>\n"
                  "    <icon src=\"http://img.example/p/" + QByteArray::number(start) + ".jpg\"/>\n"
                  "    <rating system=\"ES\"><value>12</value></rating>\n  </programme>\n");
        }
        ++c;
    }
    write("</tv>\n");
    if (zipped)
        gzclose(zipped);
    return zipped ? QFile(path).size() : written;
}

struct Figures {
    double cpuMs = 0;
    double wallMs = 0;
    double peakExtraMb = 0;
    XmltvRead read;
};

Figures measure(const QString &path, const QList<GuideChannelKey> &keys, qint64 nowMs)
{
    Figures f;
    resetPeakRss();
    const qint64 rssBeforeKb = procStatusKb("VmRSS:");
    const qint64 cpu = threadCpuNs();
    QElapsedTimer t;
    t.start();
    f.read = readXmltvFile(path, keys, nowMs - 2 * 86400 * 1000LL, nowMs + 86400 * 1000LL);
    f.wallMs = t.nsecsElapsed() / 1e6;
    f.cpuMs = (threadCpuNs() - cpu) / 1e6;
    f.peakExtraMb = (procStatusKb("VmHWM:") - rssBeforeKb) / 1024.0;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int mbArg = args.indexOf(QStringLiteral("--megabytes"));
    const qint64 megabytes = mbArg > 0 ? args.value(mbArg + 1).toLongLong() : 100;
    const int channels = 800;
    const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();

    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("guide.xml"));
    const QString gzipPath = dir.filePath(QStringLiteral("guide.xml.gz"));
    const qint64 plainBytes = writeGuide(plainPath, megabytes * 1000 * 1000, channels, nowSecs, false);
    const qint64 gzipBytes = writeGuide(gzipPath, megabytes * 1000 * 1000, channels, nowSecs, true);

    // The playlist: 500 channels by tvg-id, 100 more by name only.
    QList<GuideChannelKey> keys;
    for (int c = 0; c < 600; ++c) {
        GuideChannelKey k;
        k.streamId = QString::number(c);
        k.name = QStringLiteral("Canal %1 HD").arg(c);
        if (c < 500)
            k.tvgId = QStringLiteral("canal%1.bench").arg(c);
        keys.append(k);
    }

    std::printf("XMLTV guide of %.1f MB (%.1f MB as gzip), %d channels, read for %lld of them\n", plainBytes / 1e6,
                gzipBytes / 1e6, channels, (long long)keys.size());
    for (const auto &[name, path] : {std::pair{"plain", plainPath}, std::pair{"gzip", gzipPath}}) {
        // Memory from the first read: later ones reuse what it freed.
        Figures best = measure(path, keys, nowSecs * 1000);
        const double peakExtraMb = best.peakExtraMb;
        for (int i = 0; i < 2; ++i) {
            Figures f = measure(path, keys, nowSecs * 1000);
            if (f.cpuMs < best.cpuMs)
                best = std::move(f);
        }
        std::printf("  %s: %lld programmes read, %lld kept for %lld channels%s\n", name, (long long)best.read.programmesRead,
                    (long long)best.read.programmesKept, (long long)best.read.listings.size(),
                    best.read.ok() ? "" : qPrintable(QStringLiteral(" (error: %1)").arg(best.read.message)));
        std::printf("  %s: read in %.0f ms of CPU, %.0f ms of wall time (best of 3) (target: at most 2000 ms of CPU)\n", name,
                    best.cpuMs, best.wallMs);
        std::printf("  %s: peak memory above the start of the read: %.1f MB (target: at most 150 MB)\n", name,
                    peakExtraMb);
    }
    return 0;
}
