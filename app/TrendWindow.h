#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/LiveRecording.h"
#include "analysis/Load.h"
#include "analysis/PlotSeries.h"
#include "app/FileDialogs.h"
#include "app/Notices.h"
#include "app/TrendPlot.h"
#include "core/Reading.h"
#include "record/TrendZoom.h"

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace orvek {

class ReviewDiagram;
class ReviewEvents;

// What "Отчёт…" hands the report writer: the recording shown, what loading found in it (none for
// the live recording), the shown span and the file chosen.
struct ReportRequest {
    const analysis::Recording& recording;
    const analysis::InstrumentLoad* load = nullptr;
    std::int64_t from = 0;  // ms UTC, [from, to)
    std::int64_t to = 0;
    QString path;
};
// Writes the report; returns why it failed, in the user's words, empty on success.
using WriteReport = std::function<QString(const ReportRequest&)>;

// What the trends window takes from outside, so tests answer its file dialogs and see its notices.
struct TrendWindowDeps {
    // Asks for a file to write, suggesting `suggested`; empty when the user cancels. Empty
    // function: the window's file dialog (see FileDialogs).
    std::function<QString(const QString& caption, const QString& suggested)> chooseSaveFile;
    // How a failed save or open is told; empty: a box over the trends window that blocks nothing.
    Notices::Show show;
    // The main window's file dialogs, so that both windows' start in the folder last used in
    // either; they answer in place of chooseSaveFile. None: dialogs of its own, from the home
    // folder.
    std::shared_ptr<FileDialogs> dialogs;
    // Asks for recordings to open: files, or (`folder`) one folder; empty when the user cancels.
    // Empty function: the window's file dialogs.
    std::function<QStringList(const QString& caption, bool folder)> chooseRecordings;
    // The report of the shown span. None: "Отчёт…" is shown but cannot be chosen.
    WriteReport writeReport;
};

// The trends window: separate, non-modal, one per main window. It shows the live readings (give
// it every reading, addReading; while hidden it only keeps them and draws nothing) or a recording
// opened from files (readings logs and captures, through analysis::load), one instrument at a
// time, over any span from the whole recording down to a few seconds; any of the quantities, the
// phasor diagram at the pointer's moment, the events the analysis finds, and the shown span's
// statistics. Its context menu opens recordings and saves the plots, the span's values and its
// report.
class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::array<int, 6> kSpans{5, 15, 30, 60, 360, 1440};  // minutes
    static constexpr int kDefaultSpan = 15;
    static constexpr int kWholeSpan = -1;  // the span box's "вся запись"

    explicit TrendWindow(QWidget* parent = nullptr, TrendWindowDeps deps = {});
    ~TrendWindow() override;

    // One reading of the running connection, at its PC time.
    void addReading(const Reading& reading);
    const analysis::LiveRecording& live() const { return live_; }

    // Loads recordings (a box shows the progress past half a second and can cancel) and shows
    // the first instrument in them; a failure is told in a notice and changes nothing. False when
    // nothing was opened.
    bool openRecordings(const QStringList& paths);
    // Shows what was loaded elsewhere (--review); false, with a notice, when it holds no reading.
    bool showRecordings(analysis::LoadResult loaded);
    int instrumentCount() const { return static_cast<int>(instruments_.size()); }
    // -1: the live readings.
    int shownInstrument() const { return shown_; }
    bool showInstrument(int index);
    void showLive();
    const analysis::Recording& shownRecording() const;

    // One of kSpans (or kWholeSpan): a span of that length, about the middle of the shown one;
    // live, one that keeps up with new readings. False for any other value.
    bool setSpanMinutes(int minutes);
    // The shown span's length in whole minutes when it is one of kSpans' (else 0).
    int spanMinutes() const;
    TrendRange shownRange() const;
    // Shows `span` (held to the recording); `remember`: "Назад" comes back to the one before.
    void showSpan(TrendRange span, bool remember = true);
    void showWhole();
    bool goBack();
    bool canGoBack() const { return !back_.empty(); }
    void zoom(double fraction, double steps);
    void pan(double fraction);
    void zoomKey(double steps);

    // The plots shown, indices into trendGroups(), top to bottom; at least one.
    void setGroups(const std::vector<int>& groups);
    const std::vector<int>& groups() const;
    void setBandsShown(bool shown);
    void setDiagramShown(bool shown);
    // The reading the diagram shows; moved reading by reading, the span following it.
    std::optional<std::size_t> moment() const { return moment_; }
    void setMoment(std::optional<std::size_t> reading);
    void stepMoment(int readings);
    // The recording's events, gaps and nominal voltage, found once its plots are on screen; now,
    // if that has not happened yet.
    void finishAnalysis();
    // The events' list, made when first asked for.
    ReviewEvents* events();
    void showEvents();

    TrendPlot* plot() const { return plot_; }
    QComboBox* spanBox() const { return spanBox_; }
    QToolButton* backButton() const { return backButton_; }
    QLabel* readout() const { return readout_; }
    QLabel* statistics() const { return statistics_; }
    QLabel* status() const { return status_; }
    ReviewDiagram* diagram() const { return diagram_; }
    // The statistics of the shown span, worked out now (the label follows a moment after the
    // span stops changing).
    QString statisticsText();

    // The context menu as it would open now; the caller owns it.
    QMenu* createMenu();
    // The picture "Сохранить картинку…" writes: the plots under their caption.
    QImage savedPicture();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Instrument;
    struct View {
        bool follow = false;  // live: the span ends at the newest reading, and moves with it
        qint64 followMsecs = 0;
        TrendRange span;
    };

    TrendPlotSource* source();
    analysis::PlotSeries* series();
    SpanLimits limits() const;
    View view() const { return view_; }
    void applyView(const View& v, bool remember);
    void rangeChanged();
    void sourceChanged();
    void updateTitle();
    void updateSpanBox();
    void updateStatus();
    void scheduleStatistics();
    void analyseLive();
    void openAsked(bool folder);
    void savePicture();
    void saveData(bool xlsx);
    void saveReport();
    QString chooseSaveFile(const QString& caption, const QString& suffix);
    QString spanText() const;
    QString deviceText() const;
    void showReadout(const QString& text);
    void pointerAt(int x);
    QString describeMark(const TrendMark& mark);
    void chooseEvent(std::int64_t start, std::int64_t end);
    std::vector<std::pair<QColor, QString>> colourKey();

    TrendWindowDeps deps_;
    analysis::LiveRecording live_;
    std::unique_ptr<analysis::PlotSeries> liveSeries_;
    TrendPlotSource liveSource_;
    QElapsedTimer liveAnalysed_;  // when the live readings' events were last found
    analysis::LoadResult loaded_;
    std::vector<std::unique_ptr<Instrument>> instruments_;
    int shown_ = -1;

    View view_;
    std::vector<View> back_;
    // The gesture the last step back was kept for: notches of the wheel, presses of one key and
    // the moves of one drag are one step back each, however many came.
    enum class Gesture { None, Wheel, KeyPan, KeyZoom, Drag, Moment };
    bool newGesture(Gesture g);
    Gesture lastGesture_ = Gesture::None;
    TrendRange dragFrom_;
    std::optional<std::size_t> moment_;
    bool bands_ = false;

    TrendPlot* plot_;
    QComboBox* spanBox_;
    QToolButton* backButton_;
    QToolButton* quantitiesButton_;
    QLabel* status_;
    QLabel* statistics_;
    QLabel* readout_;
    ReviewDiagram* diagram_;
    ReviewEvents* events_ = nullptr;
    QTimer statisticsTimer_;
    QString idleText_;  // what the readout says while the pointer is off the plots
    Notices notices_;
    std::shared_ptr<FileDialogs> dialogs_;
};

}  // namespace orvek
