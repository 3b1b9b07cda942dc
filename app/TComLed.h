#pragma once

#include <QWidget>

namespace orvek {

// The connection lamp: green while the port is open, dark otherwise.
class TComLed : public QWidget {
    Q_OBJECT
  public:
    explicit TComLed(QWidget* parent = nullptr);

    void setLit(bool lit);
    bool isLit() const { return lit_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool lit_ = false;
};

}  // namespace orvek
