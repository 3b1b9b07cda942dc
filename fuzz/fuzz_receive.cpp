// Arbitrary bytes from the cable through the receive path and both decoders. The input is a
// sequence of pieces: each piece's first byte b gives the length b + 1 of the chunk that follows
// it (the last chunk takes what is left), and each chunk is one receive event; the lowest bit of
// b says whether the line was still busy at that read.
//
// One session serves the whole run. Each input starts from the window's start state (blank
// fields, clear views, the boxes as designed, nothing assembled) and leaves it there again, so
// that it finds what a fresh session would, and gives back what it took: libFuzzer's per-input
// leak check then has nothing to look into. A session per input cost more than half the time:
// its objects and buffers were new memory each time, which the sanitizer filled and the system
// faulted in. Each chunk is handed over from one reused buffer too.
//
// fuzz_receive keeps no view's text: the views only hold the chunks and frames as they came,
// through which the fuzzer reaches nothing new, and keeping them cost a third of the time.
// fuzz_receive_views (ORVEK_FUZZ_KEEP_VIEWS) is the same target keeping every view, so that
// their logs are fuzzed as the window keeps them.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/VectorGeometry.h"
#include "session/Session.h"

#ifndef ORVEK_FUZZ_KEEP_VIEWS
#define ORVEK_FUZZ_KEEP_VIEWS 0
#endif

namespace {

class Rig {
  public:
    Rig() {
        if (ORVEK_FUZZ_KEEP_VIEWS != 0)
            for (int v = 0; v < orvek::kViewCount; ++v) views_.append(static_cast<orvek::View>(v));
        startFresh();
    }

    // As the window leaves everything after its creation, and as a connection starts.
    void startFresh() { session_.startHeadless(&canvas_, views_); }

    void receive(const uint8_t* bytes, size_t length, bool busy) {
        // Latin-1 into the reused buffer: one byte is one character with the same code. Qt's own
        // conversion, outside the instrumented code, where a loop here cost a traced comparison
        // for every byte.
        chunk_ =
            QLatin1StringView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
        session_.receiveText(chunk_, busy);
    }

  private:
    // What the frame's angles reach, without the pixels: filling a 409 x 409 bitmap for every
    // input would leave the fuzzer a few runs a second; the pixels are the diagram's own tests'.
    orvek::GeometryCanvas canvas_;
    orvek::Session session_{fuzzDeps()};
    QList<orvek::View> views_;  // kept: every view, or (fuzz_receive) none
    QString chunk_;

    // The PC clock at one instant, three hours east of UTC as the instrument's users are: every
    // reading's row is written as for the real clock, without asking the system for the time
    // and its time zone at each frame, which cost a sixth of an input's time (a file looked at
    // on each call). The time is no input of the receive path.
    static orvek::SessionDeps fuzzDeps() {
        orvek::SessionDeps deps;
        const QDateTime at(QDate(2019, 4, 15), QTime(12, 30, 45, 123), Qt::OffsetFromUTC, 3 * 3600);
        deps.clock = [at] { return at; };
        return deps;
    }
};

Rig* rig = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::unique_ptr<QCoreApplication> app(new QCoreApplication(*argc, *argv));
    static Rig theRig;
    rig = &theRig;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        // The length byte's lowest bit also says whether the line was still busy at the read,
        // so that a message kept back for the next chunk is fuzzed too.
        const bool busy = (data[at] & 1) != 0;
        const size_t length = static_cast<size_t>(data[at++]) + 1;
        const size_t take = length < size - at ? length : size - at;
        if (take == 0) break;
        rig->receive(data + at, take, busy);
        at += take;
    }
    rig->startFresh();
    return 0;
}
