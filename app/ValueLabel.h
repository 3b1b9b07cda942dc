#pragma once

#include <QGlyphRun>
#include <QLabel>
#include <QList>
#include <QPointF>
#include <memory>
#include <vector>

namespace orvek {

class Backdrop;

// A label of a value field. The values change with every frame, and QLabel lays its text out
// twice for each change, once to size itself and once to paint, which costs far more than the
// rest of a frame. This label draws a one-line text from glyphs looked up once per font: each
// character's glyph, advance and ink, and for each pair of neighbours whether laying them out
// together changes anything (a kerning pair, a ligature). A text made only of such characters
// and pairs gets QLabel's very size and pixels without a layout; any other text, and any label
// not plainly shown (disabled, framed, with a margin or an indent, on a scaled screen), goes
// QLabel's own way.
//
// Its text is set through setValue, which repaints only what changed and sizes the label without
// asking its parent to lay itself out again (the label's size is fixed, only setValue and
// fitToText change it).
class ValueLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ValueLabel(QWidget* parent = nullptr);
    ~ValueLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Shows `text`; with `fit`, the label takes the width of its text (see fitToText). Returns
    // whether its size changed.
    bool setValue(const QString& text, bool fit);
    // Takes the size of its text, as QLabel::adjustSize would, except that a label whose text
    // is drawn from glyphs keeps a greater width it had while that lies clear of every sibling
    // and inside its parent; returns whether its size changed.
    bool fitToText();

    // Whether the current text is drawn from the glyph table.
    bool drawsFromGlyphs() const;
    // Off: exactly QLabel, the reference the glyph drawing is held to.
    void setGlyphDrawing(bool on);

    // The parent's look beneath the label (the parent itself), which then paints the label:
    // its glyphs, in the parent's own paint, while its text is drawn from glyphs and its ink
    // lies inside it (carried()), else the label paints that look beneath itself and is
    // opaque. Either way a new value repaints the label alone. Only for a label that no sibling
    // beneath it overlaps; nullptr (the default) lets the parent show through, as QLabel does.
    void setBackdrop(Backdrop* backdrop);
    Backdrop* backdrop() const { return backdrop_; }
    // Its backdrop paints its text; it paints nothing itself.
    bool carried() const { return carried_; }

    struct Glyphs;  // per font, shared by every label in it

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class Backdrop;
    // The text as a glyph run at the origin, with its width; null when it must be laid out.
    // Kept until the text or the font changes.
    const QGlyphRun* run(qreal& width) const;
    bool plainShown() const;
    // Where the run is drawn in the label: its contents' corner, centred if the label is.
    QPointF runOrigin(qreal width) const;
    // The pixels the run's glyphs may touch, drawn at runOrigin: whole pixels, a column more
    // where a glyph starts between two.
    QRect ink() const;
    struct GlyphInk;
    // The pixels one glyph may touch, the run drawn from `origin`.
    QRect glyphPixels(const GlyphInk& g, QPointF origin) const;
    // Where the glyphs `before`, drawn from `was`, and those `after`, drawn from `now`, differ.
    QRect changedPixels(const std::vector<GlyphInk>& before, QPointF was,
                        const std::vector<GlyphInk>& after, QPointF now) const;
    // Takes the size of its text, or keeps a greater width; returns whether it changed.
    // Repaints nothing.
    bool resizeToText();
    // Whether `area` (the parent's coordinates) lies inside the parent and meets no sibling.
    bool clearOfOthers(const QRect& area) const;
    // Draws the run with its origin at `at` of the painter.
    void drawRun(QPainter& painter, QPointF at, const QGlyphRun& glyphs) const;
    // Carried or not, as the text, the backdrop and how the label is shown now allow.
    void settleCarried();

    bool glyphDrawing_ = true;
    bool carried_ = false;
    Backdrop* backdrop_ = nullptr;
    mutable std::shared_ptr<Glyphs> table_;
    mutable QString runText_;  // the text run_ was made for
    mutable QGlyphRun run_;
    mutable qreal runWidth_ = 0;
    struct GlyphInk {
        quint32 glyph;
        qreal x;     // the glyph's position on the run's line
        QRectF ink;  // its pixels from there, on the baseline
    };
    mutable std::vector<GlyphInk> runInk_;  // the run's glyphs that have ink
    std::vector<GlyphInk> previousInk_;     // those of the text before, while it is replaced
    mutable bool runValid_ = false;  // run_ stands for runText_; else runText_ must be laid out
    mutable bool runMade_ = false;   // runText_ has been looked at
};

}  // namespace orvek
