#pragma once

#include <QDialog>

#include "core/PinState.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace orvek {

// The PIN dialog: asks for the instrument's 4-digit PIN before the clock is set. It checks
// nothing itself; the clock setting judges the length after the dialog closes. OK (or Enter in
// the edit) stores the edit's text in PinState::enteredPin; the window's close button stores
// nothing. The edit keeps its text between openings.
class Tpin_form : public QDialog {
    Q_OBJECT
  public:
    // `mainWindow` is the dialog's parent; the dialog opens at the top-left corner of the monitor
    // that shows it. `pin` must outlive the dialog.
    explicit Tpin_form(PinState& pin, QWidget* mainWindow = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QPushButton* Button11 = nullptr;

    void FormCreate();
    void FormShow();
    void Edit1KeyPress(QKeyEvent* key);
    void Button11Click();
    void SpeedButton1MouseDown();
    void SpeedButton1MouseUp();
    void SpeedButton1MouseLeave();
    // The dialog has one size; every request for another is refused.
    bool FormCanResize(int newWidth, int newHeight);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void moveToMonitorOrigin();

    PinState& pin_;
    QWidget* mainWindow_;
};

}  // namespace orvek
