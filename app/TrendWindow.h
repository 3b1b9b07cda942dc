#pragma once

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QTimeZone>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/FileDialogs.h"
#include "app/Notices.h"
#include "core/DisplayFields.h"
#include "record/TrendHistory.h"
#include "record/TrendLayout.h"
#include "record/TrendScale.h"

class QComboBox;
class QLabel;
class QMenu;

namespace orvek {

// The phase colours of the trends: a dark gold for A (the diagram's yellow is unreadable on
// white), green for B, red for C.
QColor trendPhaseColour(int phase);

// The three stacked plots: voltages, currents, active powers against PC time. A paint reads the
// history's pixel columns, never the samples, so it costs in proportion to the width.
class TrendPlot : public QWidget {
    Q_OBJECT
  public:
    explicit TrendPlot(const TrendHistory& history, QWidget* parent = nullptr);

    // A sample was added to the history (`restarted`: the history began anew).
    void sampleAdded(bool restarted);
    void setSpanMsecs(qint64 msecs);
    // As after a while hidden: the next paint rebuilds the columns from the history.
    void forgetColumns();
    qint64 spanMsecs() const { return span_; }
    TrendRange shownRange() const { return orvek::shownRange(history_, span_); }

    // The layout as the next paint draws it, the columns brought up to date for it.
    const TrendLayout& layout();
    const TrendColumns& columns() const { return columns_; }
    // What the plots show at x, and the line under the plots that says it.
    TrendReadout readoutAt(int x);
    QString readoutText(int x);
    // The plots as drawn, without the pointer's line.
    QImage picture();

  signals:
    // The readout under the pointer changed; empty when the pointer left the plots.
    void readoutChanged(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void refresh();
    void ensureColumns(const TrendGeometry& g);
    void tellReadout();
    void updatePointerStrip();

    const TrendHistory& history_;
    const QTimeZone zone_ = QTimeZone::systemTimeZone();
    qint64 span_ = 15 * 60'000;
    TrendColumns columns_;
    bool stale_ = true;  // the columns no longer match the history
    TrendLayout layout_;
    bool laidOut_ = false;            // layout_ matches the history, the span and the size
    QHash<QString, int> textWidths_;  // in the plot's font
    std::optional<int> pointerX_;
    QString readout_;
};

// What the trends window takes from outside, so tests answer its file dialogs and see its notices.
struct TrendWindowDeps {
    // Asks for a file to write, suggesting `suggested`; empty when the user cancels. Empty
    // function: the window's file dialog (see FileDialogs).
    std::function<QString(const QString& caption, const QString& suggested)> chooseSaveFile;
    // How a failed save is told; empty: a box over the trends window that blocks nothing.
    Notices::Show show;
    // The main window's file dialogs, so that both windows' start in the folder last used in
    // either; they answer in place of chooseSaveFile. None: dialogs of its own, from the home
    // folder.
    std::shared_ptr<FileDialogs> dialogs;
};

// The trends window: separate, non-modal, one per main window. Give it every frame that decodes
// completely (addReading); while hidden it only keeps the history, and draws nothing. Its context
// menu saves the plots as a picture and the shown span's values as CSV.
class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::array<int, 6> kSpans{5, 15, 30, 60, 360, 1440};  // minutes
    static constexpr int kDefaultSpan = 15;

    explicit TrendWindow(QWidget* parent = nullptr, TrendWindowDeps deps = {});

    // One reading, at its PC time.
    void addReading(const Reading& reading);
    void addSample(const TrendSample& sample);

    // One of kSpans; sets the span control and what the plots show. False for any other value.
    bool setSpanMinutes(int minutes);
    int spanMinutes() const { return static_cast<int>(plot_->spanMsecs() / 60'000); }
    TrendRange shownRange() const { return plot_->shownRange(); }

    const TrendHistory& history() const { return history_; }
    TrendPlot* plot() const { return plot_; }
    QComboBox* spanBox() const { return spanBox_; }
    QLabel* readout() const { return readout_; }

    // The context menu as it would open now; the caller owns it.
    QMenu* createMenu();

  private:
    void savePicture();
    void saveData();
    QString chooseSaveFile(const QString& caption, const QString& suffix);
    void showReadout(const QString& text);

    TrendWindowDeps deps_;
    TrendHistory history_;
    TrendPlot* plot_;
    QComboBox* spanBox_;
    QLabel* readout_;
    QString idleText_;  // what the readout says while the pointer is off the plots
    Notices notices_;
    std::shared_ptr<FileDialogs> dialogs_;
};

}  // namespace orvek
