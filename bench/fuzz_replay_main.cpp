// fuzz_receive's entry point on given inputs, without libFuzzer or the sanitizers: each file (or
// every file in a given folder) once, in name order, then the inputs a second and the time they
// took. Built as fuzz_receive_replay; callgrind on it shows where the target's instructions go
// (bench/fuzz_receive_speed.sh).
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<QByteArray> inputs;
    const auto readFile = [&inputs](const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return false;
        }
        inputs.push_back(f.readAll());
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir()) {
            const QDir dir(arg);
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                if (!readFile(dir.filePath(name))) return 1;
        } else if (!readFile(arg)) {
            return 1;
        }
    }
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& in : inputs)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.constData()),
                               static_cast<size_t>(in.size()));
    const double s = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("%zu inputs in %.3f s: %.0f inputs/s\n", inputs.size(), s,
                s > 0 ? static_cast<double>(inputs.size()) / s : 0.0);
    return 0;
}
