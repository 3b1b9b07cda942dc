// Arbitrary bytes from the cable through the receive path and both decoders. The input is a
// sequence of pieces: each piece's first byte b gives the length b + 1 of the chunk that follows
// it (the last chunk takes what is left), and each chunk is one receive event.
#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "diagram/DiagramCanvas.h"
#include "diagram/VectorGeometry.h"
#include "session/Session.h"

namespace {

// The diagram's geometry for every vector a decoder asks for, without the pixels: filling a
// 409 x 409 bitmap for every input would leave the fuzzer a few runs a second. The geometry is
// what the frame's angles reach; the pixels are fixed by the diagram's own tests.
class GeometryCanvas : public orvek::DiagramCanvas {
  public:
    void resetDiagram() override {}
    void drawVector(int angle, int, QColor, int length, const QString&, bool) override {
        static_cast<void>(orvek::vectorGeometry(angle, length, geometry_.cx, geometry_.cy));
    }
    void presentDiagram() override {}
    int radius() const override { return geometry_.r; }
    void setReferenceAngle(int) override {}

  private:
    orvek::DiagramGeometry geometry_ =
        orvek::diagramGeometry(orvek::kDiagramSide, orvek::kDiagramSide);
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::unique_ptr<QCoreApplication> app(new QCoreApplication(*argc, *argv));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GeometryCanvas canvas;
    orvek::Session session(orvek::SessionDeps{});
    session.startFresh();
    session.setDiagram(&canvas);
    size_t at = 0;
    while (at < size) {
        const size_t length = static_cast<size_t>(data[at++]) + 1;
        const size_t take = length < size - at ? length : size - at;
        if (take == 0) break;
        session.receiveChunk(
            QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(take)));
        at += take;
    }
    return 0;
}
