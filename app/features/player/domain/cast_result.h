#pragma once
// What became of a Cast command or of a casting flow's step. Code decides on
// `kind`; `message` is the text the user's message bar or the log shows.
// Every text of a kind is written once, in castFailure().
#include <QString>

namespace orvo {

struct CastResult {
    enum class Kind {
        Done,
        NoSender,        // the run has no Cast backend at all
        UnknownReceiver, // the device is not one the sender listed
        ConnectFailed,   // the session could not be set up
        Cancelled,       // the session was ended while it was starting
        TimedOut,        // the caller's wait for a session ran out
        NoSession,       // there is no session to send to or to end
        NothingPlaying,  // the receiver has no media for the command
        LoadNotSent,     // the load request could not be written
        CommandNotSent,  // the media command could not be written
        Refused,         // the receiver answered with a refusal
        NoAnswer,        // the receiver did not answer in time
        SessionEnded,    // the session ended before the answer came
    };
    Kind kind = Kind::Done;
    QString message; // empty when done

    bool ok() const { return kind == Kind::Done; }
    static CastResult done() { return {}; }
};

// The failure `kind` with its text; `detail` completes the texts that carry
// one (the receiver's reason for a refusal).
CastResult castFailure(CastResult::Kind kind, const QString &detail = {});

} // namespace orvo
