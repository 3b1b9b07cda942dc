// What the simulator meant against what the viewer reads: the truth written beside a capture holds
// each frame's fields as the decoder writes them for the frame sent whole, and every frame the
// instrument sends without noise is a reading.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include "decode/FrameDecoders.h"
#include "decode/ReadingCheck.h"
#include "sim/SimOffline.h"
#include "tests/support/QtPrinters.h"

namespace {

orvek::FrameKind viewerKind(orvek::sim::FrameKind k) {
    return k == orvek::sim::FrameKind::Kkk ? orvek::FrameKind::Kkk : orvek::FrameKind::Tech;
}

// The fields a decode of the frame sent whole leaves, by name.
QMap<QString, QString> decodedFields(const orvek::sim::OfflineMessage& m) {
    const QStringList chunks{QString::fromLatin1(m.bytes)};
    const orvek::DecodeOutput out = m.kind == orvek::sim::FrameKind::Kkk
                                        ? orvek::decodeKkkFrame(chunks, orvek::DecodeInputs{})
                                        : orvek::decodeTechFrame(chunks, orvek::DecodeInputs{});
    EXPECT_TRUE(out.ok()) << out.error->text().toStdString();
    QMap<QString, QString> fields;
    for (const orvek::DecodeStep& s : out.steps)
        if (s.kind == orvek::DecodeStep::Kind::SetField) fields[orvek::fieldName(s.field)] = s.text;
    return fields;
}

}  // namespace

TEST(SimTruth, EachFramesLineSaysWhatItMeantInTheDecodersTexts) {
    orvek::sim::OfflineOptions o;
    o.frames = 400;
    o.seed = 71;
    o.noise = 0.3;
    qint64 n = 0;
    int garbled = 0;
    for (const orvek::sim::OfflineMessage& m : orvek::sim::offlineMessages(o)) {
        ++n;
        SCOPED_TRACE(n);
        const bool kkk = m.kind == orvek::sim::FrameKind::Kkk;
        const QByteArray meant =
            kkk ? orvek::sim::kkkFrameText(m.reading) : orvek::sim::techFrameText(m.reading);
        const QJsonObject line = QJsonDocument::fromJson(orvek::sim::truthLine(m, n)).object();
        EXPECT_EQ(line["frame"].toInteger(), n);
        EXPECT_EQ(line["event"].toString(), kkk ? "kkk" : "tech");
        EXPECT_EQ(line["garbled"].toBool(), m.garbled);
        EXPECT_EQ(line["sent"].toString(), QString::fromLatin1(m.bytes));
        EXPECT_EQ(m.bytes == meant, !m.garbled);
        if (m.garbled) {
            ++garbled;
            continue;
        }
        const QJsonObject fields = line["fields"].toObject();
        const QMap<QString, QString> decoded = decodedFields(m);
        // Every value the frame carries; not the cosines, nor a KkkFrame's computed angles.
        EXPECT_EQ(fields.size(), kkk ? 23 : 30);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            EXPECT_EQ(it.value().toString(), decoded.value(it.key())) << it.key().toStdString();
    }
    EXPECT_GT(garbled, 0);
}

// No good frame turned away: every frame the instrument sends without noise is a reading, over a
// long run (the records counter growing, the values drifting to the ends of their ranges).
TEST(SimTruth, EveryFrameSentWithoutNoiseIsAReading) {
    orvek::sim::OfflineOptions o;
    o.frames = 20000;
    o.seed = 72;
    o.rate = 0.01;  // a frame every 50 s: the run spans days of the records counter
    for (const orvek::sim::OfflineMessage& m : orvek::sim::offlineMessages(o)) {
        const orvek::ReadingVerdict v =
            orvek::checkReading(viewerKind(m.kind), QString::fromLatin1(m.bytes));
        ASSERT_EQ(v.problem, std::nullopt) << m.bytes.toStdString();
        // Nor does the instrument's own output look unusual.
        ASSERT_EQ(v.mark, QString()) << m.bytes.toStdString();
    }
}
