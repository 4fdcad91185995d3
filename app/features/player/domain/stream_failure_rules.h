#pragma once
// What the player does when the current stream failed, from what the
// provider said about it (the status check) and what was tried already:
//   - a connection limit (458, 429, or a refusal that names it) is not
//     retried at the usual pace: one retry after 10 s, then the error view;
//   - a refusal (401, 403) or a missing channel (404) gets one retry at the
//     usual pace (a slot the last channel held, a moment's hiccup), then the
//     error view with its reason;
//   - no answer at all is the network: the usual retries, then the error
//     view, which waits for the network to come back;
//   - anything else (a good status, a server error, nothing learned): the
//     usual retries, then the error view.
#include "portal/stream/stream_status.h"

#include <QString>

namespace orvo {

struct StreamFailureHistory {
    int retriesMade = 0;          // retries at the usual pace since playback last ran
    bool limitRetryMade = false;  // the one retry after a connection limit
};

struct StreamFailureDecision {
    enum class Action {
        Retry,      // after kFailureRetryDelayMs, counted
        LimitRetry, // after kLimitRetryDelayMs, once, not counted
        ShowError,  // the error view
    };
    enum class Cause { Other, Network, Rejected, NotFound, ConnectionLimit };

    Action action = Action::Retry;
    Cause cause = Cause::Other;
    int delayMs = 0;
    // Retries at the usual pace this cause gets in all (for the log's count).
    int retriesAllowed = 0;
    // Shown under "Error de conexión" in the error view; empty: nothing.
    QString detail;
    // The error view waits for the network to come back.
    bool watchNetwork() const { return action == Action::ShowError && cause == Cause::Network; }
};

inline constexpr int kFailureRetryDelayMs = 2000;
inline constexpr int kLimitRetryDelayMs = 10000;
inline constexpr int kMaxFailureRetries = 3;
// Retries at the usual pace for a refusal or a missing channel.
inline constexpr int kMaxRefusalRetries = 1;

StreamFailureDecision decideAfterFailure(const StreamStatus &status, const StreamFailureHistory &history);

// The error view's texts.
QString connectionErrorTitle();            // "Error de conexión"
QString failureDetail(StreamFailureDecision::Cause cause, int httpStatus);

} // namespace orvo
