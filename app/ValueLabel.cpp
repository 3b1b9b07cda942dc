#include "app/ValueLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "app/Backdrop.h"

namespace orvek {
namespace {

// One line of `text` laid out as QPainter::drawText lays out a label's text: no wrapping,
// trailing spaces counted.
struct Line {
    QList<QGlyphRun> runs;
    qreal width = 0;
};

Line layOut(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    Line out;
    if (!line.isValid()) return out;
    line.setLineWidth(0x01000000);
    layout.endLayout();
    out.runs = layout.glyphRuns();
    out.width = line.naturalTextWidth();
    return out;
}

// The characters looked up: Latin-1, Latin Extended and Cyrillic.
constexpr int kTableSize = 0x500;

// Line breaks, tabs and mnemonics are laid out specially, so they always take QLabel's way.
bool plainCharacter(char16_t c) {
    return c >= 0x20 && c != 0x7F && c != u'&' && c < kTableSize;
}

}  // namespace

struct ValueLabel::Glyphs {
    static constexpr int kUnknown = 0, kSimple = 1, kLaidOut = 2;
    struct Char {
        int state = kUnknown;
        quint32 glyph = 0;
        qreal advance = 0;
        QRectF ink;  // its glyph's pixels, at its origin on the baseline
    };

    explicit Glyphs(const QFont& f) : font(f) {
        // The height QLabel gives a one-line text drawn from a single face.
        height = QFontMetrics(font)
                     .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop,
                                   QStringLiteral("0"))
                     .height();
    }

    static std::shared_ptr<Glyphs> forFont(const QFont& font) {
        static QHash<QString, std::shared_ptr<Glyphs>> tables;
        std::shared_ptr<Glyphs>& table = tables[font.key()];
        if (!table) {
            table = std::make_shared<Glyphs>(font);
            // The characters numbers, times and dates are written in, and every pair of them,
            // looked up at once: one by one as they first come, each is a layout in the middle
            // of a frame, for a minute or so after the start.
            const char16_t numeric[] = u"0123456789.-+:/ ";
            for (const char16_t a : numeric)
                for (const char16_t b : numeric)
                    if (a != 0 && b != 0) table->neutral(a, b);
        }
        return table;
    }

    // A character laid out alone gives one glyph of the face every simple character comes from,
    // at the line's start.
    const Char& character(char16_t c) {
        Char& ch = chars[c];
        if (ch.state != kUnknown) return ch;
        ch.state = kLaidOut;
        const Line line = layOut(font, QString(QChar(c)));
        if (line.runs.size() != 1 || line.runs[0].glyphIndexes().size() != 1) return ch;
        const QGlyphRun& run = line.runs[0];
        const QPointF at = run.positions().value(0);
        if (at.x() != 0) return ch;
        if (!raw.isValid()) {
            raw = run.rawFont();
            ascent = at.y();
        }
        if (run.rawFont() != raw || at.y() != ascent) return ch;
        ch.glyph = run.glyphIndexes()[0];
        ch.advance = line.width;
        ch.ink = raw.boundingRect(ch.glyph);
        ch.state = kSimple;
        return ch;
    }

    // Two simple characters laid out together come out exactly as laid out one after the other.
    bool neutral(char16_t a, char16_t b) {
        const quint32 key = (quint32(a) << 16) | b;
        const auto found = pairs.constFind(key);
        if (found != pairs.constEnd()) return *found;
        const Char& ca = character(a);
        const Char& cb = character(b);
        const QChar both[] = {QChar(a), QChar(b)};
        const Line line = layOut(font, QString(both, 2));
        bool same = line.runs.size() == 1 && line.width == ca.advance + cb.advance;
        if (same) {
            const QGlyphRun& run = line.runs[0];
            const QList<quint32> ids = run.glyphIndexes();
            const QList<QPointF> at = run.positions();
            same = run.rawFont() == raw && ids.size() == 2 && at.size() == 2 &&
                   ids[0] == ca.glyph && ids[1] == cb.glyph && at[0] == QPointF(0, ascent) &&
                   at[1] == QPointF(ca.advance, ascent);
        }
        pairs.insert(key, same);
        return same;
    }

    QFont font;
    QRawFont raw;
    qreal ascent = 0;
    int height = 0;
    std::array<Char, kTableSize> chars{};
    QHash<quint32, bool> pairs;
};

Backdrop::~Backdrop() {
    for (ValueLabel* label : labels_) {
        label->backdrop_ = nullptr;
        label->carried_ = false;
    }
}

namespace {

// Whether `area` of `widget` meets a child that paints itself: a caption, a value label that is
// not carried, a control.
bool meetsOthers(const QWidget* widget, const QRect& area) {
    for (const QObject* o : widget->children()) {
        const auto* child = qobject_cast<const QWidget*>(o);
        if (!child || child->isHidden() || !child->geometry().intersects(area)) continue;
        const auto* value = qobject_cast<const ValueLabel*>(child);
        if (!value || !value->carried()) return true;
    }
    return false;
}

}  // namespace

void Backdrop::carriedChanged(QWidget* widget, const QRect& area) {
    // What waits in as few rectangles as it can: a region of many would be painted through a
    // clip of many rectangles, which costs each glyph more than the few pixels more one paints.
    // But never one that takes in a child painting itself, a caption laid out again for nothing.
    for (QRect& waiting : waiting_) {
        const QRect merged = waiting | area;
        if (merged == waiting) return;
        if (!meetsOthers(widget, merged)) {
            waiting = merged;
            widget->update(merged);
            return;
        }
    }
    waiting_.push_back(area);
    widget->update(area);
}

void Backdrop::paintCarried(QPainter& painter, const QRegion& area) {
    waiting_.clear();
    for (const ValueLabel* label : labels_) {
        if (!label->carried_ || label->isHidden()) continue;
        const QRect at = label->geometry();
        if (!area.intersects(at)) continue;
        qreal width = 0;
        if (const QGlyphRun* glyphs = label->run(width))
            label->drawRun(painter, at.topLeft() + label->runOrigin(width), *glyphs);
    }
}

ValueLabel::ValueLabel(QWidget* parent) : QLabel(parent) {}

ValueLabel::~ValueLabel() {
    if (backdrop_) std::erase(backdrop_->labels_, this);
}

void ValueLabel::setGlyphDrawing(bool on) {
    glyphDrawing_ = on;
    runMade_ = false;
    updateGeometry();
    update();
    settleCarried();
}

bool ValueLabel::setValue(const QString& text, bool fit) {
    if (text == this->text()) return false;
    const bool wasCarried = carried_;
    qreal width = 0;
    QPointF was;  // where the old run was drawn in the parent
    previousInk_.clear();
    if (wasCarried && run(width)) {
        was = pos() + runOrigin(width);
        previousInk_.swap(runInk_);
        runMade_ = false;
    }
    setText(text);  // a carried label, its updates off, repaints nothing here
    const bool resized = fit && resizeToText();
    settleCarried();
    if (wasCarried && carried_ && run(width)) {
        // Its pixels are its parent's: only those of the glyphs that changed are painted again.
        const QRect changed = changedPixels(previousInk_, was, runInk_, pos() + runOrigin(width));
        if (!changed.isEmpty()) backdrop_->carriedChanged(parentWidget(), changed);
    }
    return resized;
}

bool ValueLabel::fitToText() {
    const QRect was = geometry();
    if (!resizeToText()) return false;
    // A carried label's pixels are its parent's: where it was and where it is now.
    if (carried_) backdrop_->carriedChanged(parentWidget(), was.united(geometry()));
    return true;
}

bool ValueLabel::resizeToText() {
    const QRect was = geometry();
    qreal width = 0;
    if (run(width)) {
        // A fixed size: a label whose least and largest size differ asks its parent to lay
        // itself out again at every new text, an event posted and handled for nothing. A text
        // that narrows leaves the label as wide as it was while that overlaps nothing: what
        // lies past a text is what lies beneath it, so nothing shows it, and a value whose width
        // goes to and fro moves no widget and repaints nothing around it.
        QSize natural(static_cast<int>(std::ceil(width)), table_->height);
        if (natural.height() == height() && natural.width() < this->width() &&
            clearOfOthers(geometry()))
            natural.setWidth(this->width());
        if (minimumSize() != natural || maximumSize() != natural) setFixedSize(natural);
    } else {
        // QLabel's own size, which grows to the label's least: none is kept.
        if (minimumSize() != QSize(0, 0)) setMinimumSize(0, 0);
        if (maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        adjustSize();
    }
    return geometry() != was;
}

bool ValueLabel::clearOfOthers(const QRect& area) const {
    const QWidget* parent = parentWidget();
    if (!parent || !parent->rect().contains(area)) return false;
    for (const QObject* o : parent->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(o);
        if (sibling && sibling != this && !sibling->isHidden() &&
            sibling->geometry().intersects(area))
            return false;
    }
    return true;
}

bool ValueLabel::plainShown() const {
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    // The glyph table is held to QLabel's layout on a screen of one pixel per point only.
    return glyphDrawing_ && devicePixelRatioF() == 1.0 && isEnabled() &&
           textFormat() == Qt::PlainText && !wordWrap() && frameWidth() == 0 && margin() == 0 &&
           indent() <= 0 && buddy() == nullptr &&
           (textInteractionFlags() & Qt::TextSelectableByMouse) == 0 &&
           layoutDirection() == Qt::LeftToRight &&
           (alignment() & Qt::AlignVertical_Mask) == Qt::AlignTop &&
           (horizontal == Qt::AlignLeft || horizontal == Qt::AlignHCenter);
}

const QGlyphRun* ValueLabel::run(qreal& width) const {
    const QString& shown = text();
    if (shown.isEmpty() || !plainShown()) return nullptr;
    if (runMade_ && shown == runText_) {
        width = runWidth_;
        return runValid_ ? &run_ : nullptr;
    }
    runMade_ = true;
    runText_ = shown;
    runValid_ = false;
    if (!table_) table_ = Glyphs::forFont(font());
    Glyphs& table = *table_;
    QList<quint32> ids;
    QList<QPointF> at;
    ids.reserve(shown.size());
    at.reserve(shown.size());
    qreal x = 0;
    char16_t previous = 0;
    runInk_.clear();
    for (const QChar qc : shown) {
        // QPainter's text layout draws a carriage return as a blank (a device number comes with
        // one, and the frame beside it without).
        const char16_t c = qc.unicode() == u'\r' ? u' ' : qc.unicode();
        if (!plainCharacter(c)) return nullptr;
        const Glyphs::Char& ch = table.character(c);
        if (ch.state != Glyphs::kSimple) return nullptr;
        if (previous != 0 && !table.neutral(previous, c)) return nullptr;
        ids.append(ch.glyph);
        at.append(QPointF(x, table.ascent));
        if (!ch.ink.isEmpty()) runInk_.push_back({ch.glyph, x, ch.ink});
        x += ch.advance;
        previous = c;
    }
    run_.setRawFont(table.raw);
    run_.setGlyphIndexes(ids);
    run_.setPositions(at);
    runWidth_ = width = x;
    runValid_ = true;
    return &run_;
}

QPointF ValueLabel::runOrigin(qreal width) const {
    const QRect r = contentsRect();
    qreal x = r.x();
    if (alignment() & Qt::AlignHCenter) x += (r.width() - width) / 2;
    return QPointF(x, r.y());
}

QRect ValueLabel::glyphPixels(const GlyphInk& g, QPointF origin) const {
    // A glyph is drawn from the pixel its position falls in; one that starts between two pixels
    // may take a column more. Its rows go to the nearest pixel: a row of margin.
    const qreal x = origin.x() + g.x;
    const qreal baseline = origin.y() + table_->ascent;
    const int column = static_cast<int>(std::floor(x));
    const int left = column + static_cast<int>(std::floor(g.ink.left()));
    const int right = column + static_cast<int>(std::ceil(g.ink.right())) + (x != column ? 1 : 0);
    const int top = static_cast<int>(std::floor(baseline + g.ink.top())) - 1;
    const int bottom = static_cast<int>(std::ceil(baseline + g.ink.bottom())) + 1;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRect ValueLabel::ink() const {
    qreal width = 0;
    if (!run(width)) return QRect();
    const QPointF origin = runOrigin(width);
    QRect all;
    for (const GlyphInk& g : runInk_) all |= glyphPixels(g, origin);
    return all;
}

QRect ValueLabel::changedPixels(const std::vector<GlyphInk>& before, QPointF was,
                                const std::vector<GlyphInk>& after, QPointF now) const {
    // Drawn from the same point, a glyph at the same place is the same pixels; blanks have none.
    const bool samePlace = was == now;
    const auto in = [](const std::vector<GlyphInk>& run, const GlyphInk& g) {
        return std::find_if(run.begin(), run.end(), [&g](const GlyphInk& h) {
                   return h.glyph == g.glyph && h.x == g.x;
               }) != run.end();
    };
    QRect changed;
    for (const GlyphInk& g : before)
        if (!samePlace || !in(after, g)) changed |= glyphPixels(g, was);
    for (const GlyphInk& g : after)
        if (!samePlace || !in(before, g)) changed |= glyphPixels(g, now);
    return changed;
}

void ValueLabel::settleCarried() {
    qreal width = 0;
    const bool carry = backdrop_ && parentWidget() && run(width) && rect().contains(ink());
    // Opaque while it paints the backdrop itself; a carried label must not be, or the parent
    // would leave its place unpainted.
    const bool opaque = backdrop_ && !carry;
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    if (carry == carried_) return;
    carried_ = carry;
    // Re-enabled, the label repaints itself whole; carried, its parent paints it.
    setUpdatesEnabled(!carry);
    if (carry) backdrop_->carriedChanged(parentWidget(), geometry());
}

bool ValueLabel::drawsFromGlyphs() const {
    qreal width = 0;
    return run(width) != nullptr;
}

QSize ValueLabel::sizeHint() const {
    qreal width = 0;
    if (!run(width)) return QLabel::sizeHint();
    // As QLabel: the text's bounds aligned to whole pixels, no frame, margin or indent.
    return QSize(static_cast<int>(std::ceil(width)), table_->height).expandedTo(minimumSize());
}

QSize ValueLabel::minimumSizeHint() const {
    // One line that never wraps: its least size is its size.
    qreal width = 0;
    if (!run(width)) return QLabel::minimumSizeHint();
    return sizeHint();
}

void ValueLabel::setBackdrop(Backdrop* backdrop) {
    if (backdrop == backdrop_) return;
    if (backdrop_) std::erase(backdrop_->labels_, this);
    backdrop_ = backdrop;
    if (backdrop_) backdrop_->labels_.push_back(this);
    update();
    settleCarried();
}

void ValueLabel::drawRun(QPainter& painter, QPointF at, const QGlyphRun& glyphs) const {
    // The pen QStyle::drawItemText takes: the text role's brush of the window's colour group.
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(QPen(palette().brush(group, foregroundRole()), 1));
    painter.drawGlyphRun(at, glyphs);
}

void ValueLabel::paintEvent(QPaintEvent* event) {
    qreal width = 0;
    const QGlyphRun* glyphs = run(width);
    QPainter painter(this);
    if (backdrop_) backdrop_->paintBeneath(painter, event->region().translated(pos()), pos());
    if (!glyphs) {
        painter.end();
        QLabel::paintEvent(event);
        return;
    }
    drawRun(painter, runOrigin(width), *glyphs);
}

void ValueLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
            table_.reset();
            runMade_ = false;
            settleCarried();
            break;
        case QEvent::EnabledChange:
        case QEvent::LayoutDirectionChange:
            settleCarried();
            break;
        default:
            break;
    }
}

void ValueLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    settleCarried();  // a centred text moves, and its ink must stay inside
}

}  // namespace orvek
