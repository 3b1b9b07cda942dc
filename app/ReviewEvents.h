#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "analysis/Events.h"
#include "analysis/Quality.h"
#include "analysis/Recording.h"

class QTreeWidget;
class QLabel;

namespace orvek {

// One line of the events' list: an event the analysis found or a gap in the readings.
struct ReviewEventItem {
    std::int64_t start = 0;  // ms UTC
    std::int64_t end = 0;
    QString kind;    // "Провал напряжения", "Пропуск данных"
    QString phases;  // "B", "ABC"; empty for a gap
    QString value;   // "мин. 78.3 % Un"
};
// The events and gaps by start time, in words.
std::vector<ReviewEventItem> reviewEventItems(const std::vector<analysis::Event>& events,
                                              const std::vector<analysis::Gap>& gaps);
// "0.5 с", "4 мин 10 с", "2 ч 05 мин", "3 сут 4 ч".
QString durationText(std::int64_t msecs);
// A time of the recording at its own UTC offset: "05.01.2026 01:00:01.400".
QString recordingTimeText(const analysis::Recording& r, std::int64_t msecs);

// "События…": the list of a recording's dips, swells, interruptions and gaps. Choosing one (a
// double click, Enter or "Показать") asks the window to show it. Non-modal, like the window.
class ReviewEvents : public QDialog {
    Q_OBJECT
  public:
    explicit ReviewEvents(QWidget* parent = nullptr);

    void setItems(const analysis::Recording& r, std::vector<ReviewEventItem> items);
    QTreeWidget* list() const { return list_; }
    // Shows item `row` (as a choice in the list would).
    void choose(int row);

  signals:
    void chosen(std::int64_t start, std::int64_t end);

  private:
    QTreeWidget* list_;
    QLabel* summary_;
    std::vector<ReviewEventItem> items_;
};

}  // namespace orvek
