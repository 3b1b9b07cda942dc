#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QStringView>

// The instrument's line protocol in one place: its one-letter commands, the strobe's pauses and
// the texts that delimit its frames.
namespace orvek::protocol {

// One-letter commands, each sent as one byte between a falling and a rising edge of DTR.
inline constexpr char kOutputOn = 'b';   // start the frames
inline constexpr char kOutputOff = 'n';  // stop them
inline constexpr char kClockMode = 'c';  // the clock-setting sequences start with it
inline constexpr char kAskPin = 'i';     // the instrument answers with a text holding its PIN
inline constexpr char kSetTime = 't';    // followed by the seven time bytes
inline constexpr char kEndClock = 'r';   // ends a clock-setting sequence

// The instrument needs the line to settle between the steps of a clock-setting sequence, and a
// little between the bytes of the time payload.
inline constexpr int kStepPauseMs = 5;
inline constexpr int kPayloadPauseMs = 1;

// Markers, looked for in each received chunk on its own.
inline constexpr QLatin1StringView kKkkStart("kkk");  // with a ":" in the same chunk
inline constexpr QLatin1StringView kKkkEnd("kkkend");
inline constexpr QLatin1StringView kTechStart("###");
inline constexpr QLatin1StringView kTechEnd("techend");
inline constexpr char kTimeColon = ':';  // a status line holds one, and no "kkk" and no "#"
inline constexpr char kStatusNoHash = '#';

// Where the instrument's messages begin and end in received text. The instrument sends one message
// at a time: a status line ("12:30:45 ok" and its line end), a KkkFrame (its time line "12:30:45",
// the "kkk" line, ... the "kkkend" line) or a TechFrame (the "###" line ... "techend", with no line
// end after it). Bytes read at once may hold several of them (a fast sender, a stalled PC, a file
// of many); the frame rules look for markers in each chunk on their own, so such a read is cut
// here into one message per chunk.
//
// A message begins at the start of a line that holds "###", at the time line before a line that
// holds "kkk" (the line right before it, or a line with a time a few lines before it outside a
// frame; else the "kkk" line itself), and, outside a frame, at a line that holds a ":" with a
// blank after it and neither "kkk" nor "#". A message ends right
// after "techend", and after the line that holds "kkkend" (right after it, should something else
// start on that line), with the line ends that follow. Cuts fall only at line starts and
// after end markers, so no marker is ever cut in two.
struct MessageCuts {
    // Where a new chunk begins, ascending, each inside the text (0 < cut < size).
    QList<qsizetype> cuts;
    // The text's last message is whole: it ended with an end marker (and its line ends), or it is
    // text outside a frame whose last line has ended and that holds no line with a time, which
    // could be the time line of a KkkFrame still to come. A read cut short while the line is busy
    // keeps a last message that is not whole for the next read.
    bool lastWhole = true;
};
// `inFrame`: a frame is being assembled as the text begins, so lines with a time in it are the
// frame's until a start or an end marker.
MessageCuts findMessageCuts(QStringView text, bool inFrame = false);

// Which markers a chunk holds, as the frame rules and the status-line rule ask: the same answers
// as looking for each text in the chunk, in one look at it.
struct ChunkMarkers {
    qsizetype firstColon = -1;  // where the first ":" is, -1: none
    bool hash = false;          // a "#"
    bool techStart = false;     // "###"
    bool techEnd = false;       // "techend"
    bool kkk = false;           // "kkk"
    bool kkkEnd = false;        // "kkkend"
};
ChunkMarkers markersIn(QStringView chunk);

// Where the text's first message begins (the start of its first message's first line); -1: none.
// What stands before it came in the same read after the last message's end.
qsizetype firstMessageStart(QStringView text);

// The instrument answers the clock setting's "i" with its PIN in clear. While the clock setting
// listens, what is shown of the line has its digits as "*" outside the instrument's frames, whose
// digits are measurements. A frame runs from its first line (a KkkFrame's time line, a "###" line)
// to its end marker and the line ends after it, as the message cuts find them; `inFrame`: a frame
// is being assembled as the text begins. The text keeps its length.
QString digitsMaskedOutsideFrames(QStringView text, bool inFrame);
// "0".."9" in [from, to) become "*".
void maskDigits(QString& text, qsizetype from, qsizetype to);

// A message start inside a frame's text, other than at its very beginning: the frame's chunks took
// in another message's text, so its values cannot be trusted. Returns the offending line (cut to a
// readable length, as visibleText shows it), or an empty string when the text holds one message.
QString secondMessageStart(QStringView frameText);

}  // namespace orvek::protocol

namespace orvek {

// The two frames the instrument sends.
enum class FrameKind { Kkk, Tech };

}  // namespace orvek
