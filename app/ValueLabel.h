#pragma once

#include <QGlyphRun>
#include <QLabel>
#include <QList>
#include <QPointF>
#include <memory>

namespace orvek {

// A label of a value field. The values change with every frame, and QLabel lays its text out
// twice for each change, once to size itself and once to paint, which costs far more than the
// rest of a frame. This label draws a one-line text from glyphs looked up once per font: each
// character's glyph and advance, and for each pair of neighbours whether laying them out
// together changes anything (a kerning pair, a ligature). A text made only of such characters
// and pairs gets QLabel's very size and pixels without a layout; any other text, and any label
// not plainly shown (disabled, framed, with a margin or an indent), goes QLabel's own way.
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

    struct Glyphs;  // per font, shared by every label in it

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The text as a glyph run at the origin, with its width; false when it must be laid out.
    bool run(QGlyphRun& glyphs, qreal& width) const;
    bool plainShown() const;

    bool glyphDrawing_ = true;
    mutable std::shared_ptr<Glyphs> table_;
};

}  // namespace orvek
