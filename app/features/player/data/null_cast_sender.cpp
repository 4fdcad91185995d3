#include "features/player/data/null_cast_sender.h"

#include "core/platform/guarded.h"

namespace orvo {

// Completions are delivered on a later turn of the event loop, as a real
// backend's would be, and dropped with their context (runLater).

QString NullCastSender::noBackendError()
{
    return QStringLiteral("No hay soporte de Chromecast en esta plataforma");
}

void NullCastSender::startSession(const CastDevice &, QObject *context, CastDone done)
{
    runLater(context, [done] { if (done) done(noBackendError()); });
}

void NullCastSender::endSession(QObject *context, std::function<void(bool)> done)
{
    runLater(context, [done] { if (done) done(false); });
}

void NullCastSender::endSessionAndStopCasting(QObject *context, std::function<void(bool)> done)
{
    runLater(context, [done] { if (done) done(false); });
}

void NullCastSender::loadMedia(const CastMediaInfo &, QObject *context, CastDone done)
{
    runLater(context, [done] { if (done) done(noBackendError()); });
}

void NullCastSender::play(QObject *context, CastDone done)
{
    runLater(context, [done] { if (done) done(noBackendError()); });
}

void NullCastSender::pause(QObject *context, CastDone done)
{
    runLater(context, [done] { if (done) done(noBackendError()); });
}

void NullCastSender::stopMedia(QObject *context, CastDone done)
{
    runLater(context, [done] { if (done) done(noBackendError()); });
}

} // namespace orvo
