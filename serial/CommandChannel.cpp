/*
 * Sends a command between two DTR edges, its text masked down to bytes: U+0141 goes out as 0x41.
 */
#include "serial/CommandChannel.h"

namespace orvek {

void CommandChannel::send(const QString& command) {
    dtrLow();
    write(command);
    dtrHigh();
}

QByteArray CommandChannel::toWire(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(text[i].unicode() & 0xFF);
    return bytes;
}

}  // namespace orvek
