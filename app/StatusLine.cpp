#include "app/StatusLine.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace orvek {
namespace {

const QString kSeparator = QStringLiteral(" · ");
const QString kEllipsis = QStringLiteral("…");

// A state's words on one line: a frame's failure may quote the bytes it choked on, and a line
// break there would make the label two lines high and the tooltip's lines lie about the states.
QString oneLine(QString text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029) c = u' ';
    }
    return text;
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A file's or folder's own name; the root has none but its path.
QString ownName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? native(path) : name;
}

// The second of two files named alike, by its last word and what follows: "…-snapshot.csv" (or
// "…-snapshot-1.csv") beside "orvek-000123-20190416-140735-snapshot.png"; whole when the two share
// no such word.
QString sameStem(const QString& first, const QString& second) {
    const QString a = ownName(first);
    const QString b = ownName(second);
    qsizetype common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    for (qsizetype i = std::min(common, b.size() - 1) - 1; i > 0; --i)
        if (b[i] == u'-' && b[i + 1].isLetter()) return kEllipsis + b.mid(i);
    return b;
}

// How many of the states left out the line still counts.
QString more(int hidden) {
    return hidden ? kSeparator + QStringLiteral("ещё %1").arg(hidden) : QString();
}

// What a cut after a word leaves before its ellipsis: no dangling blank or punctuation.
QString trimmedForEllipsis(QString text) {
    static const QString kDangling = QStringLiteral(" ,;:·-–—");
    while (!text.isEmpty() && kDangling.contains(text.back())) text.chop(1);
    return text;
}

// The largest n in [lo, hi] for which fits(n) holds, fits(lo) assumed; fits is monotonic.
template <typename Fits>
qsizetype largest(qsizetype lo, qsizetype hi, Fits fits) {
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

}  // namespace

StatusLine::StatusLine(QObject* parent) : QObject(parent) {}

void StatusLine::decodeFailed(const QString& message) {
    ++failures_;
    failureHeld_ = true;
    failure_ = oneLine(message);
    emit changed();  // the count changes every time
}

void StatusLine::frameComplete(const QDateTime& at) {
    lastFrame_ = at;
    if (!failureHeld_ && !old_) return;
    failureHeld_ = false;
    failure_.clear();
    old_ = false;
    emit changed();
}

void StatusLine::setConnected(bool open, const QDateTime& now) {
    connected_ = open;
    // A connection made again finds the last connection's values: old, unless a few seconds.
    setOld(lastFrame_.isValid() && (!open || lastFrame_.msecsTo(now) >= kOldAfterMs));
}

void StatusLine::tick(const QDateTime& now) {
    if (!savedPicture_.isEmpty()) {
        const qint64 shown = savedAt_.msecsTo(now);
        if (shown < 0) {
            savedAt_ = now;  // the clock was set back: the note's seconds count again from now
        } else if (shown >= kSavedForMs) {
            savedPicture_.clear();
            savedTable_.clear();
            emit changed();
        }
    }
    if (!valuesAge()) return;
    const qint64 since = lastFrame_.msecsTo(now);
    // The PC's clock was set back: the 5 s count again from now, not from a time to come.
    if (since < 0) {
        lastFrame_ = now;
        return;
    }
    if (since >= kOldAfterMs) setOld(true);
}

qint64 StatusLine::msUntilOld(const QDateTime& now) const {
    return std::clamp<qint64>(kOldAfterMs - lastFrame_.msecsTo(now), 1, kOldAfterMs);
}

void StatusLine::setOld(bool old) {
    if (old == old_) return;
    old_ = old;
    emit changed();
}

void StatusLine::setPortNotice(const QStringList& forms) {
    QStringList lines;
    for (const QString& f : forms) lines << oneLine(f);
    if (lines == portNotice_) return;
    portNotice_ = lines;
    emit changed();
}

void StatusLine::setLog(const QString& folder, const QString& file) {
    const QString shownFile = folder.isEmpty() ? QString() : file;
    if (folder == logFolder_ && shownFile == logFile_) return;
    logFolder_ = folder;
    logFile_ = shownFile;
    emit changed();
}

void StatusLine::setCapture(const QString& file) {
    if (file == capture_) return;
    capture_ = file;
    emit changed();
}

void StatusLine::setReplay(const QString& file, bool hasClock) {
    if (file == replay_ && hasClock == replayClock_) return;
    replay_ = file;
    replayClock_ = hasClock;
    playedOut_ = false;
    emit changed();
}

void StatusLine::replayPlayedOut() {
    if (replay_.isEmpty() || playedOut_) return;
    playedOut_ = true;
    emit changed();
}

void StatusLine::snapshotSaved(const QString& picture, const QString& table, const QDateTime& at) {
    savedPicture_ = picture;
    savedTable_ = table;
    savedAt_ = at;
    emit changed();
}

void StatusLine::setPublish(const QString& broker, bool reached, const QString& detail) {
    if (broker == publishTo_ && reached == publishReached_ && detail == publishDetail_) return;
    publishTo_ = broker;
    publishReached_ = reached;
    publishDetail_ = detail;
    emit changed();
}

void StatusLine::setReconnect(Reconnect state, const QTime& at) {
    const QTime shownAt = state == Reconnect::Restored ? at : QTime();
    if (state == reconnect_ && shownAt == reconnectAt_) return;
    reconnect_ = state;
    reconnectAt_ = shownAt;
    emit changed();
}

bool StatusLine::holds(State s) const {
    switch (s) {
        case State::Saved:
            return !savedPicture_.isEmpty();
        case State::Waiting:
            return reconnect_ == Reconnect::Waiting;
        case State::DecodeFailure:
            return failureHeld_;
        case State::OldValues:
            return old_ && !(playedOut_ && !replay_.isEmpty());
        case State::Restored:
            return reconnect_ == Reconnect::Restored;
        case State::Replay:
            return !replay_.isEmpty();
        case State::Log:
            return !logFolder_.isEmpty();
        case State::Capture:
            return !capture_.isEmpty();
        case State::Publish:
            return !publishTo_.isEmpty();
        case State::PortNotice:
            return !portNotice_.isEmpty();
    }
    return false;
}

StatusLine::Item StatusLine::item(State s) const {
    switch (s) {
        case State::Saved: {
            const QString what = QStringLiteral("Снимок сохранён");
            return {
                {QStringLiteral("%1: %2, %3")
                     .arg(what, ownName(savedPicture_), sameStem(savedPicture_, savedTable_)),
                 what},
                QStringLiteral("%1: %2, %3").arg(what, native(savedPicture_), native(savedTable_))};
        }
        case State::Waiting: {
            const QString text = QStringLiteral("Прибор отключён, ожидание…");
            return {{text}, text};
        }
        case State::DecodeFailure: {
            const QString text =
                QStringLiteral("Ошибка кадра (%1): %2").arg(failures_).arg(failure_);
            return {{text}, text, Tone::Alert};
        }
        case State::OldValues: {
            const QString since = lastFrame_.toString(QStringLiteral("HH:mm:ss"));
            return {
                {QStringLiteral("Нет новых данных с %1").arg(since)},
                QStringLiteral("Нет новых данных с %1 %2: поля показывают последний полный кадр")
                    .arg(since, lastFrame_.toString(QStringLiteral("dd.MM.yyyy")))};
        }
        case State::Restored: {
            const QString text = QStringLiteral("Прибор снова подключён (%1)")
                                     .arg(reconnectAt_.toString(QStringLiteral("HH:mm:ss")));
            return {{text}, text};
        }
        case State::Replay: {
            // Without the capture's clock the readings, their log and the trends carry the PC's
            // time as the replay plays, not the time they were received: the line says so.
            const QString times = QStringLiteral("время — воспроизведения");
            const QString tipTimes =
                replayClock_
                    ? QStringLiteral("время показаний и графиков — время приёма")
                    : QStringLiteral(
                          "время показаний и графиков — время воспроизведения, а не приёма");
            if (playedOut_) {
                const QString what = QStringLiteral("Воспроизведение окончено");
                return {{QStringLiteral("%1: %2").arg(what, ownName(replay_)), what},
                        QStringLiteral("%1: %2; поля показывают её последний полный кадр; %3")
                            .arg(what, native(replay_), tipTimes)};
            }
            const QString what = QStringLiteral("Воспроизведение записи");
            const QString tip = QStringLiteral("%1: %2; %3").arg(what, native(replay_), tipTimes);
            if (replayClock_)
                return {{QStringLiteral("%1: %2").arg(what, ownName(replay_)), what}, tip};
            return {{QStringLiteral("%1: %2 (%3)").arg(what, ownName(replay_), times),
                     QStringLiteral("%1 (%2)").arg(what, times), what},
                    tip};
        }
        case State::Log: {
            const QString what = QStringLiteral("Запись показаний");
            if (!logFile_.isEmpty())
                return {{QStringLiteral("%1: %2").arg(what, ownName(logFile_)), what},
                        QStringLiteral("%1: %2").arg(what, native(logFile_))};
            // The file is made at the connection's first complete frame, once the device's
            // number is known; until then the folder is all there is.
            return {{QStringLiteral("%1 в папку %2").arg(what, ownName(logFolder_)), what},
                    QStringLiteral("%1 в папку %2; файл появится с первым полным кадром")
                        .arg(what, native(logFolder_))};
        }
        case State::Capture: {
            const QString what = QStringLiteral("Запись обмена");
            return {{QStringLiteral("%1: %2").arg(what, ownName(capture_)), what},
                    QStringLiteral("%1: %2").arg(what, native(capture_))};
        }
        case State::Publish: {
            const QString what = QStringLiteral("Публикация показаний");
            QString tip = QStringLiteral("%1: %2").arg(what, publishTo_);
            if (!publishDetail_.isEmpty()) tip += QStringLiteral(" (%1)").arg(publishDetail_);
            if (publishReached_) return {{what}, tip};
            // The readings wait in memory; the log, if one runs, has them all the same.
            const QString away = QStringLiteral("%1: брокер недоступен, показания ждут").arg(what);
            return {{away, what}, tip};
        }
        case State::PortNotice:
            return {portNotice_, portNotice_.value(0)};
    }
    return {};
}

StatusLine::Shown StatusLine::shown(int width, const Measure& measure) const {
    std::vector<Item> items;
    for (int i = 0; i < kStateCount; ++i)
        if (holds(static_cast<State>(i))) items.push_back(item(static_cast<State>(i)));
    Shown out;
    if (items.empty()) return out;

    QStringList tips;
    for (const Item& it : items) tips << it.tip;
    out.toolTip = tips.join(u'\n');
    out.tone = items.front().tone;

    const auto fits = [&](const QString& text, int within) { return measure(text) <= within; };
    // The first state in the fullest form that fits `within`, else elided.
    const auto first = [&](int within) {
        for (const QString& f : items.front().forms)
            if (fits(f, within)) return f;
        return elided(items.front().forms.value(items.front().forms.size() - 1), within, measure);
    };

    QStringList parts{first(width)};
    int hidden = 0;
    bool full = false;
    for (size_t i = 1; i < items.size(); ++i) {
        if (full || items[i].tone != out.tone) {
            ++hidden;
            continue;
        }
        const QString before = parts.join(kSeparator) + kSeparator;
        bool placed = false;
        for (const QString& f : items[i].forms) {
            if (fits(before + f, width)) {
                parts << f;
                placed = true;
                break;
            }
        }
        // The rest stays in priority order: nothing less pressing jumps ahead of what did not fit.
        if (!placed) {
            full = true;
            ++hidden;
        }
    }
    while (hidden > 0 && parts.size() > 1 && !fits(parts.join(kSeparator) + more(hidden), width)) {
        parts.removeLast();
        ++hidden;
    }
    QString tail = more(hidden);
    if (parts.size() == 1 && hidden > 0) {
        // A line too short for the count gives it up; the tooltip still names every state.
        if (!fits(kEllipsis + tail, width)) tail.clear();
        int within = width - measure(tail);
        QString head = first(within);
        // Widths need not add up exactly (kerning across the join).
        while (within > 0 && !fits(head + tail, width)) head = first(--within);
        parts[0] = head;
    }
    out.text = parts.join(kSeparator) + tail;
    return out;
}

QString StatusLine::elided(const QString& text, int width, const Measure& measure) {
    if (measure(text) <= width) return text;
    // The ends of the words, where a cut leaves whole words.
    QList<qsizetype> ends;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i] == u' ' && text[i - 1] != u' ') ends << i;
    const auto words = [&](qsizetype k) {
        return trimmedForEllipsis(text.left(ends[k])) + kEllipsis;
    };
    if (!ends.isEmpty() && measure(words(0)) <= width &&
        !trimmedForEllipsis(text.left(ends[0])).isEmpty())
        return words(
            largest(0, ends.size() - 1, [&](qsizetype k) { return measure(words(k)) <= width; }));
    // Not even the first word: as much of it as fits, still with its ellipsis.
    const qsizetype firstEnd = ends.isEmpty() ? text.size() : ends[0];
    const auto chars = [&](qsizetype n) {
        // Never half of a character outside the Basic Multilingual Plane.
        if (n > 0 && text[n - 1].isHighSurrogate()) --n;
        return text.left(n) + kEllipsis;
    };
    return chars(largest(0, firstEnd - 1, [&](qsizetype n) { return measure(chars(n)) <= width; }));
}

}  // namespace orvek
