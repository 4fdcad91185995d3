#pragma once
// The desktop build's Cast backend: no receivers are ever found, a session
// start fails with a clear error, and no session or media status is reported.
#include "features/player/domain/cast_sender.h"

namespace orvo {

class NullCastSender final : public CastSender
{
    Q_OBJECT
public:
    using CastSender::CastSender;

    void startDiscovery() override {}
    void stopDiscovery() override {}
    QList<CastDevice> devices() const override { return {}; }
    std::optional<CastSession> currentSession() const override { return std::nullopt; }
    std::optional<CastMediaStatus> mediaStatus() const override { return std::nullopt; }

    void startSession(const CastDevice &device, QObject *context, CastDone done) override;
    void endSession(QObject *context, std::function<void(bool)> done) override;
    void endSessionAndStopCasting(QObject *context, std::function<void(bool)> done) override;
    void loadMedia(const CastMediaInfo &info, QObject *context, CastDone done) override;
    void play(QObject *context, CastDone done) override;
    void pause(QObject *context, CastDone done) override;
    void stopMedia(QObject *context, CastDone done) override;

    static QString noBackendError();
};

} // namespace orvo
