/*
 * Acts the instrument: command bytes come in through receive(), and status lines, frames and PIN
 * replies leave through transmit(). receiveByte() is a small state machine whose state lives in
 * members, so a command or payload may be split over several calls. While running, one of two
 * timers is active, chosen by outputOn_: the status timer or the frame timer, which alternates the
 * two frame kinds. The clock and the records counter are each a base value plus the time passed on
 * timeSource_, so whoever changes the source must rebase both.
 */
#include "sim/SimInstrument.h"

#include <QElapsedTimer>
#include <cmath>
#include <memory>

namespace orvek::sim {

namespace {

SimInstrument::MonotonicMs steadyMs() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

// Relabels the date and time as UTC without converting them: 14:30 local stays 14:30, and adding
// milliseconds later never meets a daylight-saving jump.
QDateTime naive(const QDateTime& dt) {
    return QDateTime(dt.date(), dt.time(), Qt::UTC);
}

QString hexByte(uchar b) {
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

SimInstrument::SimInstrument(QObject* parent) : QObject(parent), timeSource_(steadyMs()) {
    // The instrument's clock starts from the PC's local time, as if set at the factory.
    clockBase_ = naive(QDateTime::currentDateTime());
    // Both bases start at the same source's present reading, so the time passed counts from zero.
    clockBaseMs_ = nowMs();
    recordsBaseMs_ = nowMs();
    setSeed(QRandomGenerator::system()->generate());

    statusTimer_.setInterval(kStatusIntervalMs);
    connect(&statusTimer_, &QTimer::timeout, this, &SimInstrument::sendStatusLine);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &SimInstrument::frameTick);
    setRate(1.0);
}

void SimInstrument::setRate(double framesPerSecond) {
    // Written as a negation so that NaN is refused along with zero and negative rates; the old
    // rate then stays.
    if (!(framesPerSecond > 0.0)) return;
    rate_ = framesPerSecond;
    // Two frames per period, half a period apart.
    frameTimer_.setInterval(std::max(1, static_cast<int>(std::lround(500.0 / rate_))));
}

void SimInstrument::setSeed(quint32 seed) {
    model_ = NetworkModel(seed);
    // Noise draws from its own generator, so garbling frames does not shift the random sequence
    // behind the readings.
    noiseRng_.seed(seed ^ 0x5A5A5A5Au);
}

void SimInstrument::setRecordsMinutes(qint64 minutes) {
    recordsBase_ = minutes;
    recordsBaseMs_ = nowMs();
}

qint64 SimInstrument::recordsMinutes() const {
    // Whole minutes only: 125000 ms after the base was set to 100000, this gives 100002.
    return recordsBase_ + (nowMs() - recordsBaseMs_) / 60000;
}

void SimInstrument::setTimeSource(MonotonicMs source) {
    // Both values must be read on the old source before it is replaced; the setters then rebase
    // them on the new one, whose zero may lie elsewhere.
    const QDateTime c = clock();
    const qint64 records = recordsMinutes();
    timeSource_ = std::move(source);
    setClock(c);
    setRecordsMinutes(records);
}

QDateTime SimInstrument::clock() const {
    return clockBase_.addMSecs(nowMs() - clockBaseMs_);
}

void SimInstrument::setClock(const QDateTime& dt) {
    clockBase_ = naive(dt);
    clockBaseMs_ = nowMs();
}

void SimInstrument::start() {
    running_ = true;
    if (outputOn_) {
        nextIsKkk_ = true;
        frameTimer_.start();
    } else {
        statusTimer_.start();
    }
}

void SimInstrument::stop() {
    running_ = false;
    statusTimer_.stop();
    frameTimer_.stop();
}

void SimInstrument::setOutput(bool on) {
    // A repeated "b" or "n" ends here, so it neither restarts a timer nor upsets the alternation
    // of frames.
    if (on == outputOn_) return;
    outputOn_ = on;
    emit event(on ? QStringLiteral("output on") : QStringLiteral("output off"));
    emit outputChanged(on);
    // While stopped only the flag changes; start() later picks the timer from it.
    if (!running_) return;
    if (on) {
        statusTimer_.stop();
        nextIsKkk_ = true;
        frameTimer_.start();
        frameTick();  // the first frame goes at once
    } else {
        // A frame already on its way is finished by the writer; no new one starts.
        frameTimer_.stop();
        statusTimer_.start();
    }
}

void SimInstrument::receive(const QByteArray& bytes) {
    for (char c : bytes) receiveByte(static_cast<uchar>(c));
}

void SimInstrument::receiveByte(uchar b) {
    // Payload bytes are raw data and may equal command letters, so this comes before the switch.
    // The limit runs from "t", not from the previous byte, and is checked only when a byte
    // arrives. A late byte is then taken as a command: "t", three bytes and a "b" 1500 ms after
    // the "t" report 3 of 7 and turn the output on.
    if (payloadActive_) {
        if (nowMs() - payloadStartMs_ <= kPayloadTimeoutMs) {
            payload_.append(static_cast<char>(b));
            if (payload_.size() == 7) finishPayload();
            return;
        }
        emit event(
            QStringLiteral("time-set payload abandoned after %1 of 7 bytes").arg(payload_.size()));
        payloadActive_ = false;
        payload_.clear();
    }

    // Cleared before the switch, so "i" must follow "c" directly: "c", "r", "i" gets no PIN.
    const bool afterC = afterC_;
    afterC_ = false;
    switch (b) {
        case 'b':
            setOutput(true);
            break;
        case 'n':
            setOutput(false);
            break;
        case 'c':
            afterC_ = true;
            break;
        case 'i':
            if (afterC) {
                emit event(QStringLiteral("PIN asked for"));
                emit transmit(pinReplyText(pin_));
            } else {
                emit event(QStringLiteral("'i' without 'c' ignored"));
            }
            break;
        case 't':
            payloadActive_ = true;
            payloadStartMs_ = nowMs();
            payload_.clear();
            break;
        case 'r':
            break;  // ends a command sequence: nothing of it stays pending
        default:
            emit event(QStringLiteral("unknown byte %1 ignored").arg(hexByte(b)));
            break;
    }
}

void SimInstrument::finishPayload() {
    payloadActive_ = false;
    QString why;
    const std::optional<TimeSetting> t = decodeTimeSetPayload(payload_, &why);
    QString bytes;
    // Each byte is followed by a space, which is why the refusal text below has none before
    // "refused".
    for (char c : payload_) bytes += hexByte(static_cast<uchar>(c)) + QLatin1Char(' ');
    payload_.clear();
    if (!t) {
        emit event(QStringLiteral("time-set payload %1refused: %2").arg(bytes, why));
        return;
    }
    lastTimeSet_ = t;
    setClock(t->dateTime());
    emit event(QStringLiteral("clock set to %1 (weekday %2)")
                   .arg(t->dateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                   .arg(t->weekday));
}

void SimInstrument::sendStatusLine() {
    emit transmit(statusLineText(clock().time()));
}

SimReading SimInstrument::makeReading() {
    return model_.next(clock(), number_, wiringMark_, recordsMinutes());
}

void SimInstrument::sendKkkFrame() {
    // Stored before sending, because receivers of the signals read it through lastKkk().
    lastKkk_ = makeReading();
    sendFrame(kkkFrameText(*lastKkk_), true);
}

void SimInstrument::sendTechFrame() {
    lastTech_ = makeReading();
    sendFrame(techFrameText(*lastTech_), false);
}

void SimInstrument::sendFrame(const QByteArray& text, bool kkk) {
    // The draw lies in [0, 1), so a noise of 1 garbles every frame and 0 skips the draw. The flag
    // is set before the signals that refer to it.
    lastGarbled_ = noise_ > 0.0 && noiseRng_.generateDouble() < noise_;
    emit transmit(lastGarbled_ ? garbleFrame(text, noiseRng_) : text);
    emit frameSent(kkk);
}

void SimInstrument::frameTick() {
    if (nextIsKkk_)
        sendKkkFrame();
    else
        sendTechFrame();
    nextIsKkk_ = !nextIsKkk_;
}

}  // namespace orvek::sim
