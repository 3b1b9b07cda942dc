#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>

namespace orvek {

// What the one line beside the tabs says. The window is in several states at once (a frame that
// did not decode, devices without rights, a readings log or wire capture running, a replay, old
// values, automatic reconnection, a snapshot just saved); this model holds them all and decides,
// with no widget and no font, what the fixed-width line shows: its text, whether it is the decode
// failure's red, and a tooltip that names every state held, one per line, so nothing is hidden.
//
// The line shows the most pressing state first (State, top to bottom), then as many of the next
// ones as fit whole, joined by " · ", and counts what did not fit ("· ещё 2"). A red line holds the
// decode failure alone: red words are the failure's, never a log's. A first state that does not
// fit alone is shortened by its shorter forms, then elided at a word ("…"), never cut silently.
//
// Values grow old when no complete frame came for kOldAfterMs while connected, or at once when the
// port closes; before the first frame there are no old values. A replay that has played out says
// so instead: that is why nothing new comes. A snapshot's files are named for kSavedForMs. Times
// come from the caller's clock, so tests run at fixed instants; both rules are looked at only on
// tick(), and only while ticksMatter() (msUntilOld says when the values' age can next change), so
// nothing wakes up for them when they cannot change.
class StatusLine : public QObject {
    Q_OBJECT
  public:
    // Most pressing first; the order of the line and of the tooltip.
    enum class State {
        // A snapshot just saved, with its files: the answer to what the user has just done, so
        // first, and gone in a few seconds.
        Saved,
        Waiting,        // reconnection: the instrument went away, waiting for it
        DecodeFailure,  // the latest frame that did not decode, until the next one does
        OldValues,      // the fields show what the last complete frame said, some time ago
        Restored,       // reconnection: the instrument is back
        Replay,         // the values come from a capture played back (or played out)
        Log,            // the readings log runs
        Capture,        // the wire capture runs
        Publish,        // the readings go to an MQTT broker, or wait for it
        PortNotice,     // devices this user may not open; stands for the whole run
    };
    static constexpr int kStateCount = 10;
    enum class Tone { Plain, Alert };
    enum class Reconnect { None, Waiting, Restored };

    struct Shown {
        QString text;
        Tone tone = Tone::Plain;
        QString toolTip;
        bool operator==(const Shown&) const = default;
    };
    // A text's width in the units of the line's width (the label's font: pixels).
    using Measure = std::function<int(const QString& text)>;

    static constexpr qint64 kOldAfterMs = 5000;
    static constexpr qint64 kSavedForMs = 10000;

    explicit StatusLine(QObject* parent = nullptr);

    // A frame that did not decode (or was dropped): shown with the count of them since the start.
    void decodeFailed(const QString& message);
    // A frame decoded completely at `at`: the failure goes and the values are new again. Called
    // for every frame; it does no more than note the time unless the line changes.
    void frameComplete(const QDateTime& at);

    // The port opened or closed at `now`.
    void setConnected(bool open, const QDateTime& now);
    // Whether tick() can change anything: connected, a frame seen and the values not old yet, or
    // a snapshot's files named.
    bool ticksMatter() const { return valuesAge() || !savedPicture_.isEmpty(); }
    void tick(const QDateTime& now);
    // While ticksMatter(), milliseconds from `now` until a tick would find the values old: at
    // least 1, at most kOldAfterMs.
    qint64 msUntilOld(const QDateTime& now) const;

    // The standing notice about the ports, in forms that say less and less (the first says all);
    // empty: none.
    void setPortNotice(const QStringList& forms);

    // The readings log: its folder and its current file (empty until the file exists). An empty
    // folder: no log runs.
    void setLog(const QString& folder, const QString& file);
    // The wire capture's file; empty: none runs.
    void setCapture(const QString& file);
    // The capture being played back as the open port; empty: no replay. `hasClock`: the capture
    // holds the time it began (version 2), and the readings carry the times they were received;
    // without one they carry the replay's, and the line says so.
    void setReplay(const QString& file, bool hasClock = false);
    // The replay has played its last byte; the port stays open. Until setReplay changes it.
    void replayPlayedOut();
    // A snapshot wrote `picture` and `table` at `at`.
    void snapshotSaved(const QString& picture, const QString& table, const QDateTime& at);
    // Publishing to `broker` (empty: none); `reached` while it takes the readings, else they wait
    // for it; `detail` is the publisher's last word, for the tooltip.
    void setPublish(const QString& broker, bool reached, const QString& detail);

    // Automatic reconnection: waiting for the instrument, or back at `at` (its PC time).
    void setReconnect(Reconnect state, const QTime& at = QTime());
    void clearReconnect() { setReconnect(Reconnect::None); }

    bool holds(State s) const;
    // The line for a width of `width` as `measure` counts it.
    Shown shown(int width, const Measure& measure) const;

    // `text` within `width`: whole if it fits, else as many words as fit with "…", else as many
    // characters of the first word as fit with "…".
    static QString elided(const QString& text, int width, const Measure& measure);

  signals:
    // What shown() gives may have changed; told only when a state did.
    void changed();

  private:
    struct Item {
        QStringList forms;  // what the line may say, from the fullest to the shortest
        QString tip;        // the tooltip's line
        Tone tone = Tone::Plain;
    };
    Item item(State s) const;
    void setOld(bool old);
    bool valuesAge() const { return connected_ && lastFrame_.isValid() && !old_; }

    int failures_ = 0;
    bool failureHeld_ = false;
    QString failure_;
    QDateTime lastFrame_;
    bool connected_ = false;
    bool old_ = false;
    QStringList portNotice_;
    QString logFolder_;
    QString logFile_;
    QString capture_;
    QString replay_;
    bool replayClock_ = false;
    bool playedOut_ = false;
    QString savedPicture_;
    QString savedTable_;
    QDateTime savedAt_;
    QString publishTo_;
    bool publishReached_ = false;
    QString publishDetail_;
    Reconnect reconnect_ = Reconnect::None;
    QTime reconnectAt_;
};

}  // namespace orvek
