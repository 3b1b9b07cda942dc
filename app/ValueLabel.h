#pragma once

#include <QGlyphRun>
#include <QLabel>
#include <QList>
#include <QPointF>
#include <memory>

namespace orvek {

class Backdrop;

// A label of a value field. The values change with every frame, and QLabel lays its text out
// twice for each change, once to size itself and once to paint, which costs far more than the
// rest of a frame. This label draws a one-line text from glyphs looked up once per font: each
// character's glyph and advance, and for each pair of neighbours whether laying them out
// together changes anything (a kerning pair, a ligature). A text made only of such characters
// and pairs gets QLabel's very size and pixels without a layout; any other text, and any label
// not plainly shown (disabled, framed, with a margin or an indent, on a scaled screen), goes
// QLabel's own way.
class ValueLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ValueLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the current text is drawn from the glyph table.
    bool drawsFromGlyphs() const;
    // Off: exactly QLabel, the reference the glyph drawing is held to.
    void setGlyphDrawing(bool on);

    // The parent's look beneath the label, which the label then paints itself and is opaque:
    // a new value repaints the label alone. Only for a label that no sibling beneath it
    // overlaps; nullptr (the default) lets the parent show through, as QLabel does.
    void setBackdrop(Backdrop* backdrop);
    Backdrop* backdrop() const { return backdrop_; }

    struct Glyphs;  // per font, shared by every label in it

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The text as a glyph run at the origin, with its width; null when it must be laid out.
    // Kept until the text or the font changes.
    const QGlyphRun* run(qreal& width) const;
    bool plainShown() const;

    bool glyphDrawing_ = true;
    Backdrop* backdrop_ = nullptr;
    mutable std::shared_ptr<Glyphs> table_;
    mutable QString runText_;  // the text run_ was made for
    mutable QGlyphRun run_;
    mutable qreal runWidth_ = 0;
    mutable bool runValid_ = false;  // run_ stands for runText_; else runText_ must be laid out
    mutable bool runMade_ = false;   // runText_ has been looked at
};

}  // namespace orvek
