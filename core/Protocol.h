#pragma once

#include <QLatin1StringView>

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

}  // namespace orvek::protocol

namespace orvek {

// The two frames the instrument sends.
enum class FrameKind { Kkk, Tech };

}  // namespace orvek
