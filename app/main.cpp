#include <QApplication>

#include "app/TForm1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The classic style puts a group's caption on its frame line and keeps controls flat, which is
    // what the fixed pixel layout was drawn for.
    QApplication::setStyle(QStringLiteral("Windows"));

    orvek::TForm1 Form1;

    // pin_form: the PIN dialog (clock/pin_u.h, Tpin_form) is created here, hidden, after the main
    // window; it lives until the end and only the clock setting shows it.

    Form1.show();
    return app.exec();  // ends when the main window closes; nothing is saved
}
