// The window speaks Russian: every dialog, box, notice and context menu it can show is walked for
// words of Latin letters, and only the fixed texts it keeps on purpose, port paths, file names,
// "ORVEK", the layout's markers and units, and the command the user must type may stand in them.
// Qt's own texts (file dialogs, standard buttons, "Показать подробности...") come from Qt's Russian
// catalogue, which the tests' main loads as the program does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <map>
#include <memory>

#include "app/LogView.h"
#include "app/ReplaySetup.h"
#include "app/TForm1.h"
#include "app/TrendWindow.h"
#include "app/WindowLayout.h"
#include "app/pin_u.h"
#include "capture/Capture.h"
#include "language/WindowLanguage.h"
#include "tests/app/VisibleTexts.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/SampleFrames.h"

namespace orvek {
namespace {

using testing::LatinAllowance;
using testing::latinWords;
using testing::textsOfContextMenu;
using testing::textsOfModal;
using testing::visibleTexts;

// What may stand in Latin letters, wherever the window shows it.
LatinAllowance windowAllowance(const QStringList& fileNames = {}) {
    LatinAllowance a;
    // Fixed texts the window keeps as they were: the serial component's line-settings dialog and
    // messages, the PIN dialog's and the clock setting's texts, the program's name.
    a.phrases =
        QStringList{"Setup", "Settings", "Port", "Baud rate", "Data bits", "Stop bits", "Parity",
                    "Flow control", "OK", "Cancel", "pin_form", "Введите PIN-код",
                    "PIN код должен содержать 4 цифры!",
                    "Время ожидания вышло! Проверьте связь с прибором или PIN код",
                    "Подключите COM порт", "Unable to open com port",
                    "EscapeCommFunction function failed", "WriteFile function failed", "ORVEK",
                    // What a user without the rights must type.
                    "sudo adduser $USER dialout",
                    // The formats of the files the program writes, in the types a file
                    // dialog's list gives them ("Документ CSV").
                    "CSV", "PNG", "XLSX",
                    // The quantities' symbols in the trends window's menu, as a report writes
                    // them: the nominal voltage, the power factor.
                    "Un", "cos φ"};
    // The layout's own captions: "About", the phase and field markers ("Ua", "In", "UI", "COS").
    for (const ControlPlace& c : windowLayout()) {
        const QString caption = QString::fromUtf8(c.caption).trimmed();
        if (caption.contains(QRegularExpression("[A-Za-z]"))) a.phrases << caption;
    }
    a.phrases << fileNames;
    a.patterns = {
        // A path: it begins after a blank, a bracket or a quote, or at the start.
        QRegularExpression(QStringLiteral("(?<![^\\s(\"'«])/[^\\s()\"'»,;]*")),
        // A file name the window makes.
        QRegularExpression(QStringLiteral(
            "(?<![A-Za-z0-9_.-])[A-Za-z0-9_.-]+\\.(cap|csv|txt|png)(?![A-Za-z0-9])")),
        // Port names, and the system's code after a serial text.
        QRegularExpression(QStringLiteral("(?<![A-Za-z])COM\\d+")),
        QRegularExpression(QStringLiteral("\\(Error: -?\\d+\\)")),
        // A frame's value that is no number, in the decoders' fixed words.
        QRegularExpression(QStringLiteral("'[^']*' is not a valid floating point value")),
    };
    return a;
}

// The texts holding Latin words the allowance does not cover, each with its words.
QStringList notRussian(const QStringList& texts, const LatinAllowance& allowed) {
    QStringList bad;
    for (const QString& t : texts) {
        const QStringList words = latinWords(t, allowed);
        if (!words.isEmpty()) bad << QStringLiteral("'%1': %2").arg(t, words.join(", "));
    }
    return bad;
}

const QDateTime kNow(QDate(2019, 4, 16), QTime(14, 7, 35));

QByteArray kkk() {
    return samples::kkkFrame().toLatin1();
}

// How a test window is made.
struct Options {
    bool realDevice = false;       // the QSerialPort device on the map, else a recording port
    bool realFileDialogs = false;  // Qt's file dialogs, else answered with `chosen`
    QString logFolder;
    QString replay;  // a capture listed as the last port
    QDateTime now = kNow;
};

Options withFileDialogs() {
    Options o;
    o.realFileDialogs = true;
    return o;
}

// The window with its real boxes, notices and (where asked) file dialogs.
class WindowLanguage : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The file dialogs start in the home folder: one whose every name the test knows.
        home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(dir.path()));
    }
    void TearDown() override {
        for (QMessageBox* box : boxes()) box->close();
        pinDialog.reset();
        form.reset();
        qputenv("HOME", home);
        if (master >= 0) ::close(master);
    }

    void open() { open(Options{}); }
    void open(const Options& o) {
        pinDialog.reset();
        form.reset();
        port = nullptr;
        TForm1Deps deps;
        const QDateTime now = o.now;
        deps.clock = [now] { return now; };
        deps.pause = [](int) {};
        deps.portMap.setPath(1, devicePath);
        deps.portMap.setPath(2, QStringLiteral("/dev/ttyS1"));
        // COM2 belongs to a group this user is not in: the window names it beside the tabs.
        deps.opener = [](const QString& path) {
            return path == QLatin1String("/dev/ttyS1") ? PortAccess::NoRights : PortAccess::Free;
        };
        if (!o.realDevice) {
            deps.makePort = [this](const PortMap&) {
                auto p = std::make_unique<RecordingPort>();
                if (!port) port = p.get();  // ComPort1 is made first
                return std::unique_ptr<SerialPort>(std::move(p));
            };
        }
        if (!o.realFileDialogs) {
            deps.recorders.chooseFolder = [this](const QString&, const QString&) { return chosen; };
            deps.recorders.chooseSaveFile = [this](const QString&, const QString&) {
                return chosen;
            };
        }
        deps.recorders.logFolder = o.logFolder;
        deps.showPinDialog = [this] { form->pinState().enteredPin = pin; };
        if (!o.replay.isEmpty()) {
            QString error;
            ASSERT_TRUE(addReplayPort(deps, o.replay, 1.0, &error)) << error.toStdString();
        }
        form = std::make_unique<TForm1>(std::move(deps));
        pinDialog = std::make_unique<Tpin_form>(form->pinState(), form.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <typename T = QWidget>
    T* control(const char* name) {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) {
        if (auto* b = control<QPushButton>(name)) b->click();
    }
    // Connects ComPort1 to the last port in the list, as "Подключить" with nothing picked.
    void connectPort() { click("Button2"); }
    void receive(const QByteArray& bytes) {
        ASSERT_NE(port, nullptr);
        port->feed(bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->session().chunkWaiting(); }, 5000));
        QCoreApplication::processEvents();
    }
    QList<QMessageBox*> boxes() const {
        QList<QMessageBox*> shown;
        if (form)
            for (QMessageBox* b : form->findChildren<QMessageBox*>())
                if (b->isVisible()) shown << b;
        return shown;
    }
    // The one notice `raise` leads to, in its box that blocks nothing; closed once read.
    QStringList noticeTexts(const std::function<void()>& raise) {
        raise();
        if (!QTest::qWaitFor([&] { return !boxes().isEmpty(); }, 5000)) {
            ADD_FAILURE() << "no notice came";
            return {};
        }
        const QList<QMessageBox*> shown = boxes();
        EXPECT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->windowModality(), Qt::NonModal);
        const QStringList texts = visibleTexts(shown[0]);
        for (QMessageBox* b : shown) b->close();
        return texts;
    }
    QStringList windowTexts(QWidget* window) {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        const QStringList texts = visibleTexts(window);
        window->hide();
        return texts;
    }
    QAction* action(QMenu& menu, const QString& text) {
        for (QAction* a : menu.actions())
            if (a->text() == text) return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    // Triggers an entry of the menu `make` builds, as a click on it would.
    void trigger(QMenu* made, const QString& text) {
        const std::unique_ptr<QMenu> menu(made);
        if (QAction* a = action(*menu, text)) a->trigger();
    }
    QMenu* viewMenu(View v) {
        return control<LogView>(viewControl(v).toLatin1())->createContextMenu();
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // A pseudo-terminal reached through a link that the test can pull, as a USB adapter's node
    // goes when its cable is pulled.
    void makeDevice() {
        int slave = -1;
        char name[128] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        devicePath = path(QStringLiteral("ttyUSB0"));
        ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(name), devicePath));
    }

    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/язык-XXXXXX")};
    QByteArray home;
    int master = -1;
    QString devicePath = QStringLiteral("/dev/ttyS0");
    QString chosen;
    QString pin;
    RecordingPort* port = nullptr;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<Tpin_form> pinDialog;
};

// Each row opens one thing the window can show and returns its texts; a new dialog, box or menu
// is covered by one more row.
TEST_F(WindowLanguage, EveryDialogBoxNoticeAndMenuSpeaksRussian) {
    using Texts = std::function<QStringList()>;
    const auto fileDialog = [](QWidget* shown) {
        auto* dialog = qobject_cast<QFileDialog*>(shown);
        ASSERT_NE(dialog, nullptr) << "not a file dialog";
        // Qt's own dialog, whose texts come from the Russian catalogue; the desktop's would speak
        // the system's language.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QTest::qWait(300);  // the folder's listing comes from a thread of the dialog's
    };
    struct Row {
        const char* name;
        Texts texts;
    };
    const Row rows[] = {
        {"the main window, every page",
         [&] {
             QStringList texts;
             auto* pages = control<QTabWidget>("PageControl1");
             for (int i = 0; i < pages->count(); ++i) {
                 pages->setCurrentIndex(i);
                 texts << visibleTexts(form.get());
             }
             return texts;
         }},
        {"the line settings, Настройка", [&] { return textsOfModal([&] { click("Button1"); }); }},
        {"the PIN dialog", [&] { return windowTexts(pinDialog.get()); }},
        {"About", [&] { return textsOfModal([&] { click("Button5"); }); }},
        {"the trends window",
         [&] {
             trigger(form->recorders().createDataPageMenu(), QStringLiteral("Графики…"));
             return visibleTexts(&form->recorders().trends());
         }},
        {"a port that cannot be opened, with its details",
         [&] {
             port->failOpen(EACCES);
             return textsOfModal([&] { connectPort(); });
         }},
        {"the clock setting without a port",
         [&] { return textsOfModal([&] { click("Button12"); }); }},
        {"the clock setting with a short PIN",
         [&] {
             connectPort();
             pin = QStringLiteral("12");
             return textsOfModal([&] { click("Button12"); });
         }},
        {"the clock set",
         [&] {
             connectPort();
             pin = QStringLiteral("1234");
             return textsOfModal([&] {
                 click("Button12");
                 receive("PIN 1234\r\n");
             });
         }},
        {"the clock of a PC past 2099",
         [&] {
             Options o;
             o.now = QDateTime(QDate(2100, 1, 2), QTime(3, 4, 5));
             open(o);
             connectPort();
             pin = QStringLiteral("1234");
             return textsOfModal([&] {
                 click("Button12");
                 receive("PIN 1234\r\n");
             });
         }},
        {"a device that went away",
         [&] {
             makeDevice();
             Options o;
             o.realDevice = true;
             open(o);
             connectPort();
             EXPECT_TRUE(form->comPort1().isOpen());
             return noticeTexts([&] { QFile::remove(devicePath); });
         }},
        {"a readings log that stopped",
         [&] {
             const QString folder = path(QStringLiteral("показания"));
             EXPECT_TRUE(QDir().mkpath(folder));
             Options o;
             o.logFolder = folder;
             open(o);
             connectPort();
             receive(kkk());
             EXPECT_TRUE(QDir(folder).removeRecursively());
             return noticeTexts([&] { receive(kkk()); });
         }},
        {"a capture that stopped",
         [&] {
             const QString file = path(QStringLiteral("exchange.cap"));
             EXPECT_TRUE(form->session().startCapture(file));
             connectPort();
             EXPECT_TRUE(QFile::remove(file));
             return noticeTexts([&] { receive(kkk()); });
         }},
        {"a capture that cannot be replayed",
         [&] {
             const QString file = path(QStringLiteral("field.cap"));
             QFile f(file);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(kCaptureHeader) + "0 open COM1 /dev/ttyUSB0\n");
             f.close();
             Options o;
             o.replay = file;
             open(o);
             EXPECT_TRUE(f.open(QIODevice::Append));
             f.write("10 rx 6g\n");
             f.close();
             return noticeTexts([&] { connectPort(); });
         }},
        {"a snapshot that could not be saved",
         [&] {
             chosen = path(QStringLiteral("нет такой папки"));
             return noticeTexts([&] {
                 trigger(form->recorders().createDataPageMenu(),
                         QStringLiteral("Сохранить снимок…"));
             });
         }},
        {"a view that could not be saved",
         [&] {
             chosen = path(QStringLiteral("нет такой папки/terminal.txt"));
             return noticeTexts(
                 [&] { trigger(viewMenu(View::TerminalView), QStringLiteral("Сохранить как…")); });
         }},
        {"the readings log's folder dialog",
         [&] {
             open(withFileDialogs());
             return textsOfModal(
                 [&] {
                     trigger(form->recorders().createDataPageMenu(),
                             QStringLiteral("Записывать показания…"));
                 },
                 fileDialog);
         }},
        {"the snapshot's folder dialog",
         [&] {
             open(withFileDialogs());
             return textsOfModal(
                 [&] {
                     trigger(form->recorders().createDataPageMenu(),
                             QStringLiteral("Сохранить снимок…"));
                 },
                 fileDialog);
         }},
        {"the capture's file dialog",
         [&] {
             open(withFileDialogs());
             return textsOfModal(
                 [&] {
                     trigger(viewMenu(View::TerminalView),
                             QStringLiteral("Записывать обмен в файл…"));
                 },
                 fileDialog);
         }},
        {"a saved view's file dialog",
         [&] {
             open(withFileDialogs());
             return textsOfModal(
                 [&] { trigger(viewMenu(View::KkkFrameView), QStringLiteral("Сохранить как…")); },
                 fileDialog);
         }},
        {"the menu of the Данные page", [&] { return textsOfContextMenu(control("Label36")); }},
        {"the diagram's menu", [&] { return textsOfContextMenu(control("PaintBox1")); }},
        {"the terminal's menu",
         [&] {
             control<QTabWidget>("PageControl1")->setCurrentIndex(3);
             return textsOfContextMenu(control(viewControl(View::TerminalView).toLatin1()));
         }},
        {"the TechFrame view's menu",
         [&] {
             control<QTabWidget>("PageControl1")->setCurrentIndex(2);
             return textsOfContextMenu(control(viewControl(View::TechFrameView).toLatin1()));
         }},
        {"the KkkFrame view's menu",
         [&] {
             control<QTabWidget>("PageControl1")->setCurrentIndex(2);
             return textsOfContextMenu(control(viewControl(View::KkkFrameView).toLatin1()));
         }},
        {"the port list's text menu",
         [&] { return textsOfContextMenu(control<QComboBox>("ComboBox1")->lineEdit()); }},
        {"the trends window's menu",
         [&] { return textsOfContextMenu(&form->recorders().trends()); }},
        {"the PIN field's menu",
         [&] {
             pinDialog->show();
             return textsOfContextMenu(pinDialog->findChild<QLineEdit*>("Edit1"));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        open();
        const QStringList texts = r.texts();
        EXPECT_FALSE(texts.isEmpty()) << "nothing shown";
        const QStringList bad = notRussian(texts, windowAllowance({QDir(dir.path()).dirName()}));
        EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
    }
}

// Qt's own texts are Russian too, whatever the system's language: the standard buttons of a box,
// the button that unfolds its details, the file dialog's buttons. Without the catalogue they would
// be English and the walk above would reject them.
TEST_F(WindowLanguage, QtsOwnTextsComeFromItsRussianCatalogue) {
    open();
    port->failOpen(ENOENT);
    QStringList box = textsOfModal([&] { connectPort(); });
    EXPECT_TRUE(box.contains("Показать подробности...")) << box.join('|').toStdString();
    EXPECT_TRUE(box.contains("Unable to open com port (Error: 2)"));
    EXPECT_TRUE(box.contains("Нет такого файла или каталога"));

    open(withFileDialogs());
    const QStringList dialog = textsOfModal(
        [&] { trigger(viewMenu(View::TerminalView), QStringLiteral("Записывать обмен в файл…")); });
    for (const char* text : {"Сохранить", "Отмена", "Имя файла:", "Типы файлов:"})
        EXPECT_TRUE(dialog.contains(QString::fromUtf8(text))) << text;
}

// Draws as the program's style does, and keeps the column heads' texts as they were drawn, after
// the header cut what did not fit.
class DrawnHeads : public QProxyStyle {
  public:
    DrawnHeads() : QProxyStyle(QStyleFactory::create(QString::fromLatin1(kWindowStyle))) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_HeaderLabel)
            if (const auto* head = qstyleoption_cast<const QStyleOptionHeader*>(option))
                drawn << head->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable QStringList drawn;
};

// What a file dialog's list shows of one entry: its name, size, type and date.
struct ListedEntry {
    QString size, type, date;
};

// The program's file dialogs list a folder in Russian: a folder's type, the sizes and the dates
// (in the system's locale until Qt was told otherwise, so "Folder", "bytes", "KiB" and "16 Apr
// 2019" under LANG=C), and column heads drawn whole (Qt's widths fit "Date Modified", not "Дата
// изменения"). Each dialog kind the window opens is one row.
TEST_F(WindowLanguage, FileDialogsListAFolderInRussianUnderWholeColumnHeads) {
    // A folder and files of the program's kinds, all changed at a known minute; the dialogs start
    // here, in the home folder.
    const QDateTime changed(QDate(2019, 4, 16), QTime(14, 7, 35));
    const QString folder = QStringLiteral("показания");
    const QString small = QStringLiteral("orvek-000123-20190416-140735.csv");
    const QString picture = QStringLiteral("снимок.png");
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
    for (const auto& [name, bytes] : {std::pair{small, 5}, std::pair{picture, 3000}}) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    for (const QString& name : {folder, small, picture}) {
        const timespec at[2] = {{changed.toSecsSinceEpoch(), 0}, {changed.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(name)).constData(), at, 0), 0);
    }
    // Worked by hand: 3000 / 1024 = 2.93 kB; the date as a Russian reader writes it.
    const QString date = QStringLiteral("16.04.2019 14:07");
    const std::map<QString, ListedEntry> expected{
        {folder, {QString(), QStringLiteral("Папка"), date}},
        {small, {QStringLiteral("5 Б"), QString(), date}},
        {picture, {QStringLiteral("2,93 кБ"), QString(), date}},
    };

    struct Row {
        const char* name;
        std::function<void()> open;
        QStringList listed;  // the entries the dialog lists
    };
    const Row rows[] = {
        {"a folder dialog (the readings log's)",
         [&] {
             trigger(form->recorders().createDataPageMenu(),
                     QStringLiteral("Записывать показания…"));
         },
         {folder}},
        {"a file dialog (the capture's)",
         [&] { trigger(viewMenu(View::TerminalView), QStringLiteral("Записывать обмен в файл…")); },
         {folder, small, picture}},
        {"the trends window's file dialog",
         [&] {
             trigger(form->recorders().trends().createMenu(),
                     QStringLiteral("Сохранить картинку…"));
         },
         {folder, small, picture}},
    };
    // The program's style, and a desktop's larger font: Qt's widths are fixed, and at the
    // offscreen platform's 9 pt "Дата изменения" would still fit its 110 px, by 2 px.
    const QString styleBefore = QApplication::style()->name();
    const QFont fontBefore = QApplication::font();
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    QFont larger = fontBefore;
    larger.setPointSize(12);
    QApplication::setFont(larger);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        open(withFileDialogs());
        QStringList heads, cells;
        std::map<QString, ListedEntry> listed;
        DrawnHeads drawnHeads;
        textsOfModal(r.open, [&](QWidget* shown) {
            auto* list = shown->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr) << "no list in the dialog";
            list->show();  // the detailed list, whichever view the dialog opened in
            const auto entries = [&] {
                std::map<QString, ListedEntry> found;
                const QAbstractItemModel* model = list->model();
                for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                    const auto cell = [&](int c) {
                        return model->index(row, c, list->rootIndex()).data().toString();
                    };
                    found[cell(0)] = {cell(1), cell(2), cell(3)};
                }
                return found;
            };
            // The list is read by a thread of the dialog's; the types come last.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    listed = entries();
                    for (const QString& name : r.listed)
                        if (!listed.count(name) || listed[name].type.isEmpty()) return false;
                    return true;
                },
                5000));
            for (const auto& [name, entry] : listed)
                cells << entry.size << entry.type << entry.date;
            // Each size, type and date whole in its column ("Изображение PNG" is wider than
            // Qt's "mp3Folder"), once the dialog has fitted the columns to the listing.
            const auto cutCells = [&] {
                QStringList cut;
                for (const auto& [name, entry] : listed) {
                    const QString texts[] = {entry.size, entry.type, entry.date};
                    for (int c = 1; c <= 3; ++c)
                        if (list->fontMetrics().horizontalAdvance(texts[c - 1]) >
                            list->header()->sectionSize(c))
                            cut << texts[c - 1];
                }
                return cut;
            };
            const bool whole = QTest::qWaitFor([&] { return cutCells().isEmpty(); }, 5000);
            EXPECT_TRUE(whole) << cutCells().join('|').toStdString();

            // Every head drawn whole, and in sight without scrolling.
            QHeaderView* header = list->header();
            header->setStyle(&drawnHeads);
            header->grab();
            header->setStyle(nullptr);
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c)) continue;
                const QString text = list->model()->headerData(c, Qt::Horizontal).toString();
                heads << text;
                EXPECT_LE(header->fontMetrics().horizontalAdvance(text), header->sectionSize(c))
                    << text.toStdString();
                EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c),
                          header->width())
                    << text.toStdString() << " is out of sight";
            }
        });
        EXPECT_EQ(heads.join('|').toStdString(), "Имя|Размер|Тип|Дата изменения");
        EXPECT_EQ(drawnHeads.drawn.join('|').toStdString(), heads.join('|').toStdString())
            << "a head was cut";
        for (const QString& name : r.listed) {
            SCOPED_TRACE(name.toStdString());
            const ListedEntry& want = expected.at(name);
            const ListedEntry& got = listed[name];
            EXPECT_EQ(got.size.toStdString(), want.size.toStdString());
            if (!want.type.isEmpty()) {
                EXPECT_EQ(got.type.toStdString(), want.type.toStdString());
            }
            EXPECT_EQ(got.date.toStdString(), want.date.toStdString());
        }
        const QStringList bad = notRussian(heads + cells, windowAllowance());
        EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
    }
    QApplication::setFont(fontBefore);
    QApplication::setStyle(styleBefore);
}

// Without Qt's catalogue the window works on with Qt's English texts, and the program names the
// file that is missing.
TEST(WindowLanguageSetUp, AMissingCatalogueIsNamedAndNothingElseChanges) {
    QTemporaryDir empty;
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    EXPECT_EQ(speakRussian(empty.path()), QStringList{QDir(empty.path()).filePath("qtbase_ru.qm")});
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    // The catalogue the tests' main loaded is there, as in the program.
    EXPECT_EQ(cancel, "Отмена");
}

// The walk can fail: each row holds English where the window must not, and is rejected; the
// rows it takes hold only what the window may show in Latin letters.
TEST(LatinWords, TheWalkFindsEnglishWhereItStands) {
    struct Row {
        const char* name;
        std::function<QWidget*()> make;
        QStringList found;  // empty: taken
    };
    const Row rows[] = {
        {"a box whose details are English",
         [] {
             auto* box = new QMessageBox(QMessageBox::Warning, "ORVEK",
                                         "Порт COM3 отключён: устройство пропало");
             box->setDetailedText("The device /dev/ttyUSB0 is gone");
             return box;
         },
         {"The", "device", "is", "gone"}},
        {"a list item in English",
         [] {
             auto* combo = new QComboBox;
             combo->addItems({"Нет", "None"});
             return combo;
         },
         {"None"}},
        {"a tooltip in English",
         [] {
             auto* b = new QPushButton("Подключить");
             b->setToolTip("simulated instrument");
             return b;
         },
         {"simulated", "instrument"}},
        {"a menu entry in English",
         [] {
             auto* menu = new QMenu;
             menu->addAction("Копировать\tCtrl+C");
             menu->addAction("Select All");
             return menu;
         },
         {"Select", "All"}},
        {"an allowed word inside a longer one",
         [] { return new QLabel("Portable"); },
         {"Portable"}},
        {"a fixed text beside an English word",
         [] { return new QLabel("Setup dialog"); },
         {"dialog"}},
        {"what the window may show in Latin letters",
         [] {
             auto* box = new QMessageBox(QMessageBox::NoIcon, "ORVEK",
                                         "Unable to open com port (Error: 13)");
             box->setDetailedText(
                 "Отказано в доступе. Добавьте себя в группу устройства (sudo adduser $USER "
                 "dialout) и войдите в систему заново.");
             box->setInformativeText(
                 "Запись показаний остановлена: нет места "
                 "(/tmp/x/orvek-000123-20190416-140735.csv)");
             return box;
         },
         {}},
    };
    for (const Row& r : rows) {
        const std::unique_ptr<QWidget> w(r.make());
        QStringList found;
        for (const QString& t : visibleTexts(w.get())) found << latinWords(t, windowAllowance());
        EXPECT_EQ(found, r.found) << r.name;
    }
}

}  // namespace
}  // namespace orvek
