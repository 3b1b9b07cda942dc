// The recorders as the window wires them: context menus, the readings log following the port and
// the session's decodes, snapshots, saved views and the trends window, on a recording port with
// the file dialogs answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/DiagramSurface.h"
#include "app/LogView.h"
#include "app/ReportWorker.h"
#include "app/TForm1.h"
#include "app/TrendWindow.h"
#include "record/ReadingsLog.h"
#include "record/ReadingsRow.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/SampleFrames.h"

using namespace orvek;
using orvek::testing::fileBytes;
using orvek::testing::readCsv;

namespace {

const QDateTime kNow(QDate(2019, 4, 16), QTime(14, 7, 35));

// The widget class of the window's text views.
using ViewWidget = LogView;

QByteArray kkk(const QString& voltages = QStringLiteral("220.1,221.4,219.8")) {
    QString frame = samples::kkkFrame();
    frame.replace(QStringLiteral("220.1,221.4,219.8"), voltages);
    return frame.toLatin1();
}
QByteArray tech() {
    return samples::techFrame().toLatin1();
}
// A KkkFrame with a current angle that is not a number: its decode fails there.
QByteArray badKkk() {
    return kkk().replace("-24.5,95.3,190.25", "-24.5,x,190.25");
}

QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions())
        if (!a->isSeparator()) texts << a->text();
    return texts;
}

QAction* action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

// Public, so the rows of a table can name its steps.
class RecordedWindow : public ::testing::Test {
  public:
    // `logFolder`: as --log-readings gives it; empty starts without a log. `boxes`: notices come
    // as the window's own boxes instead of into `notices`.
    void open(const QString& logFolder = QString(), bool boxes = false) {
        TForm1Deps deps;
        deps.clock = [] { return kNow; };
        deps.message = [this](const QString& text, const QString&) { messages << text; };
        deps.pause = [](int) {};
        deps.portMap.setPath(1, QStringLiteral("/dev/ttyS0"));
        deps.opener = [](const QString&) { return PortAccess::Free; };
        deps.makePort = [this](const PortMap&) {
            auto p = std::make_unique<RecordingPort>();
            if (!port) port = p.get();  // ComPort1 is made first
            return std::unique_ptr<SerialPort>(std::move(p));
        };
        deps.recorders.chooseFolder = [this](const QString&, const QString& start) {
            ++dialogs;
            startFolder = start;
            return chosen;
        };
        deps.recorders.chooseSaveFile = [this](const QString&, const QString& suggested) {
            ++dialogs;
            suggestedFile = suggested;
            return chosen;
        };
        deps.recorders.chooseOpenFiles = [this](const QString&, const QString&) {
            ++openDialogs;
            return chosenFiles;
        };
        deps.recorders.chooseDevice = [this](const QStringList& devices) {
            devicesOffered = devices;
            return chosenDevice;
        };
        deps.recorders.reportProgram = QStringLiteral(ORVEK_REPORT_BIN);
        if (!boxes) deps.notice = [this](const QString& text, const QString&) { notices << text; };
        deps.recorders.logFolder = logFolder;
        form = std::make_unique<TForm1>(std::move(deps));
    }

    void click(const char* name) {
        auto* b = form->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr);
        b->click();
    }
    void connectPort() {
        click("Button2");
        ASSERT_TRUE(port->isOpen());
    }
    // One receive event; waits out the handler's gathering and lets queued reports arrive.
    void receive(const QByteArray& bytes) {
        port->feed(bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->session().chunkWaiting(); }, 5000));
        QCoreApplication::processEvents();
    }
    QWidget* dataPage() {
        return form->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->widget(0);
    }
    std::unique_ptr<QMenu> pageMenu() {
        return std::unique_ptr<QMenu>(form->recorders().createDataPageMenu());
    }
    std::unique_ptr<QMenu> diagramMenu() {
        return std::unique_ptr<QMenu>(form->recorders().createDiagramMenu());
    }
    std::unique_ptr<QMenu> viewMenu(View v) {
        auto* view = form->findChild<ViewWidget*>(viewControl(v));
        EXPECT_NE(view, nullptr) << viewName(v).toStdString();
        return std::unique_ptr<QMenu>(view ? view->createContextMenu() : new QMenu);
    }
    QStringList files(const QString& pattern = QStringLiteral("*")) const {
        return QDir(dir.path()).entryList({pattern}, QDir::Files, QDir::Name);
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    QString chosen;           // what the file dialogs answer; empty: the user cancels
    QStringList chosenFiles;  // what the dialog for files to read answers
    int openDialogs = 0;
    QString chosenDevice;  // the instrument chosen for a report of several
    QStringList devicesOffered;
    QString suggestedFile;
    QString startFolder;  // where the last folder dialog started
    int dialogs = 0;
    QStringList notices;
    QStringList messages;
    RecordingPort* port = nullptr;
    std::unique_ptr<TForm1> form;
};

const QString kLogName = QStringLiteral("orvek-000123-20190416-140735.csv");
const QString kFailuresName = QStringLiteral("orvek-000123-20190416-140735-failures.csv");

int column(const QString& name) {
    return static_cast<int>(readingsColumns().indexOf(name));
}

}  // namespace

TEST_F(RecordedWindow, EachMenuHoldsItsActions) {
    open();
    const QStringList page{QStringLiteral("Записывать показания…"),
                           QStringLiteral("Сохранить снимок…"), QStringLiteral("Графики…"),
                           QStringLiteral("Отчёт…"),
                           QStringLiteral("Переподключаться автоматически")};
    EXPECT_EQ(actionTexts(*pageMenu()), page);
    EXPECT_EQ(actionTexts(*diagramMenu()), (QStringList{QStringLiteral("Сохранить снимок…"),
                                                        QStringLiteral("Копировать диаграмму")}));
    // A view keeps the text edit's own menu and ends with its own action.
    for (View v : Recorders::kSavableViews) {
        const QStringList texts = actionTexts(*viewMenu(v));
        EXPECT_GT(texts.size(), 1) << viewName(v).toStdString();
        EXPECT_EQ(texts.value(texts.size() - 1), QStringLiteral("Сохранить как…"))
            << viewName(v).toStdString();
    }
    EXPECT_FALSE(actionTexts(*viewMenu(View::FrameLog)).contains(QStringLiteral("Сохранить как…")));
}

TEST_F(RecordedWindow, ARightClickOpensTheMenuOfWhatIsUnderIt) {
    open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    struct Row {
        const char* target;  // a control on the "Данные" page
        QString firstAction;
    };
    const Row rows[] = {
        {"Label36", QStringLiteral("Записывать показания…")},    // a caption: the page's menu
        {"GroupBox3", QStringLiteral("Записывать показания…")},  // a group of values
        {"PaintBox1", QStringLiteral("Сохранить снимок…")},      // the diagram has its own
    };
    for (const Row& r : rows) {
        auto* target = form->findChild<QWidget*>(QString::fromLatin1(r.target));
        ASSERT_NE(target, nullptr) << r.target;
        QStringList opened;
        // The menu runs its own event loop; look at it from inside and close it.
        QTimer probe;
        probe.setSingleShot(true);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            opened = actionTexts(*menu);
            menu->close();
        });
        probe.start(0);
        const QPoint at(2, 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        EXPECT_EQ(opened.value(0), r.firstAction) << r.target;
    }
}

TEST_F(RecordedWindow, TheLogGetsARowPerCompleteFrameAndItsFailuresBeside) {
    open(dir.path());
    connectPort();
    receive(kkk());
    receive(badKkk());
    receive(tech());
    EXPECT_EQ(files(), (QStringList{kFailuresName, kLogName}));  // by name: "-" before "."

    const auto log = readCsv(fileBytes(path(kLogName)));
    ASSERT_EQ(log.error, QString());
    ASSERT_EQ(log.records.size(), 3u);  // the header, the KkkFrame, the TechFrame
    EXPECT_EQ(log.records[0], readingsColumns());
    const QStringList& first = log.records[1];
    EXPECT_EQ(first[column(QStringLiteral("Kind"))], QStringLiteral("kkk"));
    // When its first byte came: the read's, before the line went quiet.
    const QDateTime pcTime =
        QDateTime::fromString(first[column(QStringLiteral("PcTime"))], Qt::ISODateWithMs);
    EXPECT_LE(pcTime, kNow);
    EXPECT_GT(pcTime, kNow.addSecs(-1));
    // The KkkFrame's number comes with a CR, which the window shows; the file has the number alone.
    EXPECT_EQ(first[column(QStringLiteral("DeviceNumber"))], QStringLiteral("000123"));
    EXPECT_EQ(first[column(QStringLiteral("VoltageB"))], QStringLiteral("221.4"));
    // The TechFrame's row is the window after it: every field as shown.
    EXPECT_EQ(log.records[2].mid(1),
              readingsRow(kNow, QStringLiteral("tech"), form->fields()).mid(1));

    const auto failures = readCsv(fileBytes(path(kFailuresName)));
    ASSERT_EQ(failures.error, QString());
    ASSERT_EQ(failures.records.size(), 2u);
    EXPECT_EQ(failures.records[1].value(1), QStringLiteral("kkk"));
    EXPECT_TRUE(failures.records[1].value(2).contains(QStringLiteral("'x'")))
        << failures.records[1].value(2).toStdString();
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(RecordedWindow, EachConnectionGetsItsOwnFileHoweverThePortClosed) {
    struct Row {
        const char* name;
        std::function<void(RecordedWindow&)> close;
    };
    const Row rows[] = {
        {"Отключить", [](RecordedWindow& t) { t.click("Button4"); }},
        {"device gone", [](RecordedWindow& t) { t.port->vanish(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir folder;
        open(folder.path());
        connectPort();
        receive(kkk());
        r.close(*this);
        QCoreApplication::processEvents();
        ASSERT_FALSE(port->isOpen());
        EXPECT_EQ(form->recorders().log()->currentFile(), QString());
        connectPort();
        receive(kkk(QStringLiteral("230.1,231.4,229.8")));
        // The same second on the test's clock: the second connection's name is numbered.
        const QDir files(folder.path());
        ASSERT_TRUE(files.exists(kLogName));
        const auto second = readCsv(
            fileBytes(files.filePath(QStringLiteral("orvek-000123-20190416-140735-1.csv"))));
        ASSERT_EQ(second.records.size(), 2u);
        EXPECT_EQ(second.records[1][column(QStringLiteral("VoltageA"))], QStringLiteral("230.1"));
        form.reset();
        port = nullptr;
        messages.clear();
    }
}

TEST_F(RecordedWindow, AStoppedLogSaysSoOnceAndReceptionGoesOn) {
    const QString folder = path(QStringLiteral("readings"));
    ASSERT_TRUE(QDir().mkpath(folder));
    open(folder);
    connectPort();
    receive(kkk());
    ASSERT_TRUE(QDir(folder).removeRecursively());

    receive(kkk(QStringLiteral("230.1,231.4,229.8")));
    receive(kkk(QStringLiteral("240.1,241.4,239.8")));
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices[0].startsWith(
        QStringLiteral("Запись показаний остановлена: файл или его папка удалены")))
        << notices[0].toStdString();
    EXPECT_EQ(form->fields().get(Field::VoltageA), QStringLiteral("240.1"));
    EXPECT_TRUE(messages.isEmpty());  // no box that waits for the user
    EXPECT_FALSE(form->recorders().logging());
    // The menu offers to start again, and the status line no longer speaks of a log.
    EXPECT_EQ(actionTexts(*pageMenu()).value(0), QStringLiteral("Записывать показания…"));
    EXPECT_FALSE(form->decodeStatus().contains(QStringLiteral("Запись показаний")))
        << form->decodeStatus().toStdString();
}

TEST_F(RecordedWindow, TheMenuStartsTheLogMidConnectionAndStopsIt) {
    open();
    connectPort();
    receive(kkk());
    EXPECT_FALSE(actionTexts(*pageMenu()).contains(QStringLiteral("Остановить запись показаний")));

    // Cancelling the dialog starts nothing.
    action(*pageMenu(), QStringLiteral("Записывать показания…"))->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(form->recorders().logging());

    chosen = dir.path();
    action(*pageMenu(), QStringLiteral("Записывать показания…"))->trigger();
    ASSERT_TRUE(form->recorders().logging());
    receive(tech());
    auto stop = pageMenu();
    QAction* stopLog = action(*stop, QStringLiteral("Остановить запись показаний"));
    ASSERT_NE(stopLog, nullptr);
    stopLog->trigger();
    receive(kkk());

    EXPECT_FALSE(form->recorders().logging());
    const auto log = readCsv(fileBytes(path(QStringLiteral("orvek-12345-20190416-140735.csv"))));
    ASSERT_EQ(log.error, QString());
    ASSERT_EQ(log.records.size(), 2u);  // the header and the one frame while logging
    EXPECT_EQ(log.records[1][column(QStringLiteral("Kind"))], QStringLiteral("tech"));
    EXPECT_TRUE(notices.isEmpty());
}

// Each recorder's menu offers what can be done now: start while it is not running, stop while
// it is, never both; the stop action's tooltip names the file.
TEST_F(RecordedWindow, EachMenuOffersStartOrStopNeverBoth) {
    struct Row {
        const char* recorder;
        std::unique_ptr<QMenu> (*menu)(RecordedWindow&);
        QString start;
        QString stop;
        QString chosen;  // what the dialog answers: a folder or a file in `dir`
        QString stopTip;
    };
    const Row rows[] = {
        {"readings log", [](RecordedWindow& t) { return t.pageMenu(); },
         QStringLiteral("Записывать показания…"), QStringLiteral("Остановить запись показаний"),
         QString(), kLogName},
        {"wire capture", [](RecordedWindow& t) { return t.viewMenu(View::TerminalView); },
         QStringLiteral("Записывать обмен в файл…"), QStringLiteral("Остановить запись"),
         QStringLiteral("exchange.cap"), QStringLiteral("exchange.cap")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.recorder);
        open();
        connectPort();
        EXPECT_TRUE(actionTexts(*r.menu(*this)).contains(r.start));
        EXPECT_FALSE(actionTexts(*r.menu(*this)).contains(r.stop));

        chosen = r.chosen.isEmpty() ? dir.path() : path(r.chosen);
        action(*r.menu(*this), r.start)->trigger();
        receive(kkk());
        {
            const auto running = r.menu(*this);  // the window's child: gone before the window
            EXPECT_FALSE(actionTexts(*running).contains(r.start));
            QAction* stop = action(*running, r.stop);
            ASSERT_NE(stop, nullptr);
            EXPECT_EQ(stop->toolTip(), path(r.stopTip));
            stop->trigger();
        }

        EXPECT_TRUE(actionTexts(*r.menu(*this)).contains(r.start));
        EXPECT_FALSE(actionTexts(*r.menu(*this)).contains(r.stop));
        form.reset();
        port = nullptr;
    }
}

// While the readings log or the wire capture runs, the line beside the tabs names its file (the
// log's folder until the connection's file exists), and forgets it when it stops.
TEST_F(RecordedWindow, TheStatusLineNamesWhatIsRecordedAndForgetsItWhenItStops) {
    open();
    connectPort();
    const auto tip = [this] { return form->findChild<QLabel*>("DecodeStatus")->toolTip(); };
    EXPECT_EQ(form->decodeStatus().toStdString(), "");

    // A folder of a name of fixed width: the line takes a shorter form when the whole does not
    // fit, and a temporary folder's random name was sometimes too wide for the capture's name.
    const QString logs = path(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    chosen = logs;
    action(*pageMenu(), QStringLiteral("Записывать показания…"))->trigger();
    const QString folder = QStringLiteral("logs");
    EXPECT_EQ(form->decodeStatus().toStdString(),
              QStringLiteral("Запись показаний в папку %1").arg(folder).toStdString());
    EXPECT_TRUE(tip().contains(logs)) << tip().toStdString();

    receive(kkk());
    EXPECT_EQ(form->decodeStatus().toStdString(),
              QStringLiteral("Запись показаний: %1").arg(kLogName).toStdString());
    EXPECT_EQ(tip(), QStringLiteral("Запись показаний: %1").arg(QDir(logs).filePath(kLogName)));

    chosen = path(QStringLiteral("exchange.cap"));
    action(*viewMenu(View::TerminalView), QStringLiteral("Записывать обмен в файл…"))->trigger();
    EXPECT_EQ(form->decodeStatus().toStdString(),
              QStringLiteral("Запись показаний: %1 · Запись обмена: exchange.cap")
                  .arg(kLogName)
                  .toStdString());

    // The connection's file closes with it; the log goes on in its folder, and the values are old.
    click("Button4");
    EXPECT_EQ(form->decodeStatus().toStdString(),
              QStringLiteral("Нет новых данных с 14:07:35 · Запись показаний в папку %1 · Запись "
                             "обмена: exchange.cap")
                  .arg(folder)
                  .toStdString());
    action(*pageMenu(), QStringLiteral("Остановить запись показаний"))->trigger();
    EXPECT_EQ(
        form->decodeStatus().toStdString(),
        QStringLiteral("Нет новых данных с 14:07:35 · Запись обмена: exchange.cap").toStdString());
    action(*viewMenu(View::TerminalView), QStringLiteral("Остановить запись"))->trigger();
    EXPECT_EQ(form->decodeStatus().toStdString(),
              QStringLiteral("Нет новых данных с 14:07:35").toStdString());
    // Connected again in the same second on the test's clock: not old yet.
    connectPort();
    EXPECT_EQ(form->decodeStatus().toStdString(), "");
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(RecordedWindow, ALogFromTheCommandLineIsOnTheStatusLineFromTheStart) {
    open(dir.path());
    EXPECT_EQ(form->decodeStatus(),
              QStringLiteral("Запись показаний в папку %1").arg(QFileInfo(dir.path()).fileName()));
}

TEST_F(RecordedWindow, AFolderThatCannotBeWrittenIsToldAndNoLogRuns) {
    const QString file = path(QStringLiteral("not-a-folder"));
    QFile(file).open(QIODevice::WriteOnly);
    open(file);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->recorders().logging());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Запись показаний не начата")));
}

TEST_F(RecordedWindow, ASnapshotFromEitherMenuSavesThePageAsShownAndItsRow) {
    struct Row {
        const char* menu;
        std::unique_ptr<QMenu> (RecordedWindow::*make)();
        QString suffix;  // the second snapshot in the same second is numbered
    };
    const Row rows[] = {
        {"Данные", &RecordedWindow::pageMenu, QString()},
        {"PaintBox1", &RecordedWindow::diagramMenu, QStringLiteral("-1")},
    };
    open();
    form->show();
    connectPort();
    receive(kkk());
    chosen = dir.path();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.menu);
        const QImage shown = dataPage()->grab().toImage();
        action(*(this->*r.make)(), QStringLiteral("Сохранить снимок…"))->trigger();
        const QString stem = QStringLiteral("orvek-000123-20190416-140735-snapshot") + r.suffix;
        const QImage saved(path(stem + QStringLiteral(".png")));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
                  shown.convertToFormat(QImage::Format_RGB32));
        const auto table = readCsv(fileBytes(path(stem + QStringLiteral(".csv"))));
        ASSERT_EQ(table.records.size(), 2u);
        EXPECT_EQ(table.records[1][column(QStringLiteral("Kind"))], QStringLiteral("snapshot"));
        EXPECT_EQ(table.records[1][column(QStringLiteral("VoltageC"))], QStringLiteral("219.8"));
        // The line beside the tabs names both files; its tooltip gives their paths.
        EXPECT_EQ(form->decodeStatus().toStdString(),
                  QStringLiteral("Снимок сохранён: %1.png, …-snapshot%2.csv")
                      .arg(stem, r.suffix)
                      .toStdString());
        EXPECT_EQ(form->findChild<QLabel*>("DecodeStatus")->toolTip().toStdString(),
                  QStringLiteral("Снимок сохранён: %1.png, %1.csv").arg(path(stem)).toStdString());
    }
    EXPECT_TRUE(notices.isEmpty());
    // Cancelled: nothing saved, nothing said anew.
    chosen.clear();
    action(*pageMenu(), QStringLiteral("Сохранить снимок…"))->trigger();
    EXPECT_TRUE(form->decodeStatus().endsWith(QStringLiteral("…-snapshot-1.csv")));
}

TEST_F(RecordedWindow, CopyDiagramPutsThePictureOnTheClipboard) {
    open();
    connectPort();
    receive(kkk());
    QGuiApplication::clipboard()->clear();
    action(*diagramMenu(), QStringLiteral("Копировать диаграмму"))->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32),
              form->paintBox().picture().convertToFormat(QImage::Format_RGB32));
}

TEST_F(RecordedWindow, SaveAsWritesEachViewAsTheBytesReceived) {
    open();
    connectPort();
    // Bytes above 127 and a lone CR, which the view shows differently from what it holds.
    const QByteArray noise("\xC0\xE9\xFF\r line\r\n", 12);
    receive(noise);
    receive(tech());
    receive(kkk());
    struct Row {
        View view;
        QByteArray bytes;
        QString suggested;
    };
    const Row rows[] = {
        {View::TerminalView, noise + tech() + kkk(), "orvek-terminal-20190416-140735.txt"},
        {View::TechFrameView, tech(), "orvek-techframe-20190416-140735.txt"},
        {View::KkkFrameView, kkk(), "orvek-kkkframe-20190416-140735.txt"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(viewName(r.view).toStdString());
        chosen = path(viewName(r.view) + QStringLiteral(".bin"));
        action(*viewMenu(r.view), QStringLiteral("Сохранить как…"))->trigger();
        EXPECT_EQ(QFileInfo(suggestedFile).fileName(), r.suggested);
        EXPECT_EQ(fileBytes(chosen), r.bytes);
    }
    EXPECT_TRUE(notices.isEmpty());
}

// The terminal's own items show when each line came and the bytes in hex; the frame views have
// neither. A saved view is still the bytes as they came, and the time is the first byte's.
TEST_F(RecordedWindow, TheTerminalShowsTimesAndHexOnRequestAndSavesTheBytesAsTheyCame) {
    open();
    connectPort();
    const QByteArray noise("\xC0\xE9\xFF\r line\r\n", 12);
    receive(noise);
    receive(tech());
    for (View v : {View::TechFrameView, View::KkkFrameView}) {
        const QStringList texts = actionTexts(*viewMenu(v));
        EXPECT_FALSE(texts.contains(QStringLiteral("Время приёма"))) << viewName(v).toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Шестнадцатеричный вид")));
    }
    auto* terminal = form->findChild<LogView*>(viewControl(View::TerminalView));
    ASSERT_NE(terminal, nullptr);
    action(*viewMenu(View::TerminalView), QStringLiteral("Время приёма"))->trigger();
    ASSERT_TRUE(terminal->showsTimes());
    // The read came at least the quiet time before it was read, at the PC's time kNow.
    const auto shownAt = [&](qint64 row) {
        return QTime::fromString(terminal->timeText(row), QStringLiteral("HH:mm:ss.zzz"));
    };
    const QTime first = shownAt(0);
    ASSERT_TRUE(first.isValid()) << terminal->timeText(0).toStdString();
    EXPECT_LE(first.msecsTo(kNow.time()), 10000);
    EXPECT_GE(first.msecsTo(kNow.time()), GatheringRule::kQuietUs / 1000);
    // The noise's last byte, a NUL, starts the line "###" goes on: it came with the noise. The
    // TechFrame's lines after it came in one read.
    EXPECT_EQ(shownAt(2), first);
    EXPECT_EQ(shownAt(3), shownAt(5));

    action(*viewMenu(View::TerminalView), QStringLiteral("Шестнадцатеричный вид"))->trigger();
    ASSERT_TRUE(terminal->hexView());
    EXPECT_EQ(terminal->rowText(0), hexDumpRow(noise + tech().left(4), 0, 8));

    chosen = path(QStringLiteral("terminal.bin"));
    action(*viewMenu(View::TerminalView), QStringLiteral("Сохранить как…"))->trigger();
    EXPECT_EQ(fileBytes(chosen), noise + tech());
    EXPECT_TRUE(notices.isEmpty());
}

// The instrument's PIN reply, read with a frame while the clock setting listens, reaches neither
// the terminal nor the frame view as it came, nor what "Сохранить как…" writes of them; the
// exchange finds it, and the wire capture the terminal's menu records holds it exactly, in a file
// only its owner reads, even where it replaced a file readable by all.
TEST_F(RecordedWindow, DuringTheClockExchangeThePinStaysInTheCaptureAlone) {
    open();
    connectPort();
    const QString capture = path(QStringLiteral("exchange.cap"));
    {
        QFile old(capture);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older");
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                           QFile::ReadOther);
    }
    chosen = capture;
    action(*viewMenu(View::TerminalView), QStringLiteral("Записывать обмен в файл…"))->trigger();
    ASSERT_TRUE(form->session().capturing());

    form->pinState().enteredPin = QStringLiteral("4821");  // confirmed in the dialog before
    click("Button12");
    ASSERT_TRUE(form->pinState().pinCaptureActive);
    const QByteArray reply = "PIN 4821\r\n";
    receive(reply + tech());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->timer2().isActive(); }, 5000));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Время установлено!")});
    action(*viewMenu(View::TerminalView), QStringLiteral("Остановить запись"))->trigger();

    const QByteArray masked = "PIN ****\r\n";
    const struct {
        View view;
        QByteArray saved;
    } rows[] = {{View::TerminalView, masked + tech()}, {View::TechFrameView, masked + tech()}};
    for (const auto& r : rows) {
        SCOPED_TRACE(viewName(r.view).toStdString());
        chosen = path(viewName(r.view) + QStringLiteral(".bin"));
        action(*viewMenu(r.view), QStringLiteral("Сохранить как…"))->trigger();
        EXPECT_EQ(fileBytes(chosen), r.saved);
    }
    EXPECT_EQ(QFileInfo(capture).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(fileBytes(capture).contains(" rx " + (reply + tech()).toHex() + "\n"));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(RecordedWindow, TheTrendsWindowIsOneForTheRunFedByCompleteFrames) {
    open();
    connectPort();
    receive(kkk());
    receive(badKkk());
    receive(tech());
    for (int i = 0; i < 2; ++i) action(*pageMenu(), QStringLiteral("Графики…"))->trigger();
    const auto windows = form->findChildren<TrendWindow*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_TRUE(windows[0]->isWindow());
    EXPECT_EQ(windows[0]->live().recording().size(), 2u);
    EXPECT_EQ(windows[0]->live().recording().column(analysis::Quantity::VoltageA).back(), 220.1f);
}

// The trends window asks for its files through the window's own file dialog, and saves the
// values the frames carried.
TEST_F(RecordedWindow, TheTrendsWindowSavesThroughTheWindowsFileDialog) {
    open();
    connectPort();
    receive(kkk());
    chosen = path(QStringLiteral("trends.csv"));
    const std::unique_ptr<QMenu> menu(form->recorders().trends().createMenu());
    action(*menu, QStringLiteral("Сохранить данные…"))->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QFileInfo(suggestedFile).fileName().startsWith(QStringLiteral("orvek-trends-")));
    const auto csv = readCsv(fileBytes(chosen));
    ASSERT_EQ(csv.error, QString());
    ASSERT_EQ(csv.records.size(), 2u);
    EXPECT_EQ(csv.records[1].value(1), form->fields().get(Field::VoltageA));
    EXPECT_EQ(csv.records[1].value(10), form->fields().get(Field::PowerPC));
}

// One remembered folder for the run, whichever window's dialog chose it last: the trends window's
// dialogs start where the main window's last saved, and the other way round.
TEST_F(RecordedWindow, EveryFileDialogStartsInTheFolderLastChosenInAny) {
    const QString snapshots = path(QStringLiteral("снимки"));
    const QString trends = path(QStringLiteral("графики"));
    ASSERT_TRUE(QDir().mkpath(snapshots) && QDir().mkpath(trends));
    open();
    connectPort();
    receive(kkk());
    const auto saveTrends = [this] {
        const std::unique_ptr<QMenu> menu(form->recorders().trends().createMenu());
        action(*menu, QStringLiteral("Сохранить данные…"))->trigger();
    };

    chosen = snapshots;
    action(*pageMenu(), QStringLiteral("Сохранить снимок…"))->trigger();
    chosen = QDir(trends).filePath(QStringLiteral("day.csv"));
    saveTrends();
    EXPECT_EQ(QFileInfo(suggestedFile).absolutePath().toStdString(), snapshots.toStdString());

    chosen.clear();  // cancelled: the folder stays the trends window's
    action(*viewMenu(View::TerminalView), QStringLiteral("Сохранить как…"))->trigger();
    EXPECT_EQ(QFileInfo(suggestedFile).absolutePath().toStdString(), trends.toStdString());
    action(*pageMenu(), QStringLiteral("Записывать показания…"))->trigger();
    EXPECT_EQ(startFolder.toStdString(), trends.toStdString());
    saveTrends();
    EXPECT_EQ(QFileInfo(suggestedFile).absolutePath().toStdString(), trends.toStdString());
    EXPECT_EQ(dialogs, 5);
}

// A frame the line garbled that still decodes is shown, but the log and the trends window take no
// reading from it: its reason goes to the failures file and the window's failure line.
TEST_F(RecordedWindow, AGarbledFrameIsShownButNeitherLoggedNorPlotted) {
    open(dir.path());
    connectPort();
    receive(kkk());
    receive(kkk().replace("5.02,4.98", "4.83\xF9,4.98"));
    // The noise byte named as it can be read; the label shows it as it came.
    const QString reason = QStringLiteral("CurrentA is not a number: '4.83\\xf9'");
    EXPECT_EQ(form->fields().get(Field::CurrentA), QString::fromLatin1("4.83\xF9"));
    // In red and alone; the log that also runs is counted and named in the tooltip.
    EXPECT_EQ(form->decodeStatus(), QStringLiteral("Ошибка кадра (1): %1 · ещё 1").arg(reason));

    const auto log = readCsv(fileBytes(path(kLogName)));
    ASSERT_EQ(log.error, QString());
    EXPECT_EQ(log.records.size(), 2u);  // the header and the good frame
    const auto failures = readCsv(fileBytes(path(kFailuresName)));
    ASSERT_EQ(failures.error, QString());
    ASSERT_EQ(failures.records.size(), 2u);
    EXPECT_EQ(failures.records[1].value(1), QStringLiteral("kkk"));
    EXPECT_EQ(failures.records[1].value(2), reason);
    EXPECT_EQ(form->recorders().trends().live().recording().size(), 1u);
}

// The terminal's menu starts and stops the wire capture; the file holds what crossed the port.
TEST_F(RecordedWindow, TheTerminalMenuRecordsTheExchangeToAFile) {
    open();
    connectPort();
    const QStringList texts = actionTexts(*viewMenu(View::TerminalView));
    ASSERT_TRUE(texts.contains(QStringLiteral("Записывать обмен в файл…")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Остановить запись")));

    chosen = path(QStringLiteral("exchange.cap"));
    action(*viewMenu(View::TerminalView), QStringLiteral("Записывать обмен в файл…"))->trigger();
    ASSERT_TRUE(form->session().capturing());
    EXPECT_EQ(QFileInfo(suggestedFile).fileName(), "orvek-20190416-140735.cap");
    receive(tech());
    const auto menu = viewMenu(View::TerminalView);  // the menu owns its actions
    QAction* stop = action(*menu, QStringLiteral("Остановить запись"));
    ASSERT_NE(stop, nullptr);
    stop->trigger();
    EXPECT_FALSE(form->session().capturing());

    const QByteArray written = fileBytes(chosen);
    // The header holds the window's clock at the start (the test's: 16 April 2019, 14:07:35).
    EXPECT_TRUE(written.startsWith("# orvek capture 2 2019-04-16T"))
        << written.left(60).toStdString();
    EXPECT_TRUE(written.contains(" open COM1 ")) << written.toStdString();
    EXPECT_TRUE(written.contains(" rx " + tech().left(16).toHex())) << written.toStdString();
    EXPECT_TRUE(written.contains(QByteArray(" chunk ") + QByteArray::number(tech().size())))
        << written.toStdString();
    EXPECT_TRUE(notices.isEmpty());
}

namespace {

// A capture whose file is deleted mid-run stops at the next line with one notice: in Russian,
// naming the file, in a box that blocks nothing and opens only after the receive handler has
// returned. Frames keep coming into the window all the while.
TEST_F(RecordedWindow, ACaptureFileDeletedMidRunStopsWithOneNonModalNotice) {
    open(QString(), true);
    connectPort();
    chosen = path(QStringLiteral("exchange.cap"));
    action(*viewMenu(View::TerminalView), QStringLiteral("Записывать обмен в файл…"))->trigger();
    ASSERT_TRUE(form->session().capturing());
    receive(kkk());
    ASSERT_EQ(form->decodeStatus(), QStringLiteral("Запись обмена: exchange.cap"));
    ASSERT_TRUE(QFile::remove(chosen));

    const auto boxes = [this] { return form->findChildren<QMessageBox*>(); };
    bool boxInsideHandler = false;
    QObject::connect(&form->session(), &Session::captureStopped,
                     [&] { boxInsideHandler = !boxes().isEmpty(); });
    receive(kkk(QStringLiteral("230.1,231.4,229.8")));
    receive(kkk(QStringLiteral("240.1,241.4,239.8")));

    EXPECT_FALSE(form->session().capturing());
    EXPECT_FALSE(form->decodeStatus().contains(QStringLiteral("Запись обмена")))
        << form->decodeStatus().toStdString();
    EXPECT_FALSE(boxInsideHandler);
    const QList<QMessageBox*> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->text(),
              QStringLiteral("Запись обмена остановлена: файл или его папка удалены (%1)")
                  .arg(QDir::toNativeSeparators(chosen)));
    EXPECT_TRUE(shown[0]->isVisible());
    EXPECT_EQ(shown[0]->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(form->fields().get(Field::VoltageA), QStringLiteral("240.1"));
    EXPECT_FALSE(QFile::exists(chosen));  // nothing made it again
    EXPECT_TRUE(messages.isEmpty());
    shown[0]->close();
}

// "Отчёт…": orvek-report, run by the window, makes the report while frames keep coming; a report of
// the log being written, else of the files asked for; a choice of instrument when they hold
// several; a failure told in a notice.
namespace report_menu {

QString writeLog(const QString& file, const std::string& device, std::int64_t seconds) {
    orvek::testing::Series s;
    s.startUtcMs = 1767571200000LL;
    s.seconds = seconds;
    s.script = [device](std::int64_t, orvek::testing::LogReading& r) { r.device = device; };
    EXPECT_TRUE(orvek::testing::writeLog(file.toStdString(), s));
    return file;
}

QByteArray head(const QString& file, int bytes) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

}  // namespace report_menu

TEST_F(RecordedWindow, AReportOfTheLogBeingWrittenIsMadeWhileFramesKeepComing) {
    open(dir.path());
    connectPort();
    for (int k = 0; k < 3; ++k) {
        receive(kkk());
        receive(tech());
    }
    ASSERT_TRUE(form->recorders().logging());
    // The sample frames carry two device numbers, the KkkFrame's and the TechFrame's.
    chosenDevice = QStringLiteral("000123");
    bool done = false, ok = false;
    QObject::connect(&form->recorders(), &Recorders::reportFinished,
                     [&](bool saved, const QString&) { done = true, ok = saved; });
    chosen = path(QStringLiteral("report.pdf"));
    action(*pageMenu(), QStringLiteral("Отчёт…"))->trigger();
    EXPECT_EQ(openDialogs, 0);  // the log's own file, no question
    EXPECT_TRUE(suggestedFile.endsWith(QStringLiteral(".pdf"))) << suggestedFile.toStdString();
    ASSERT_TRUE(form->recorders().reporting());
    EXPECT_FALSE(action(*pageMenu(), QStringLiteral("Отчёт…"))->isEnabled());  // one at a time
    const QList<QProgressDialog*> progress = form->findChildren<QProgressDialog*>();
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0]->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The window goes on receiving and logging meanwhile.
    const qsizetype rows = fileBytes(path(kLogName)).count("\r\n");
    receive(kkk(QStringLiteral("230.1,231.4,229.8")));
    EXPECT_EQ(form->fields().get(Field::VoltageA), QStringLiteral("230.1"));
    EXPECT_EQ(fileBytes(path(kLogName)).count("\r\n"), rows + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && !notices.isEmpty(); }, 60000));
    EXPECT_TRUE(ok) << notices.join(u'\n').toStdString();
    EXPECT_EQ(report_menu::head(chosen, 5), QByteArray("%PDF-"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Отчёт сохранён: %1").arg(chosen)});
    EXPECT_TRUE(action(*pageMenu(), QStringLiteral("Отчёт…"))->isEnabled());
}

// Cancelled, the run ends with no file of its own left, or, had it finished first, its whole
// report; neither is a failure to tell.
TEST_F(RecordedWindow, ACancelledReportLeavesNoFileBehind) {
    open();
    chosenFiles = {report_menu::writeLog(path(QStringLiteral("a.csv")), "000123", 3600)};
    chosen = path(QStringLiteral("report.pdf"));
    bool done = false, ok = false;
    QObject::connect(&form->recorders(), &Recorders::reportFinished,
                     [&](bool saved, const QString&) { done = true, ok = saved; });
    action(*pageMenu(), QStringLiteral("Отчёт…"))->trigger();
    const QList<QProgressDialog*> progress = form->findChildren<QProgressDialog*>();
    ASSERT_EQ(progress.size(), 1);
    progress[0]->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    QCoreApplication::processEvents();
    if (ok) {
        EXPECT_EQ(report_menu::head(chosen, 5), QByteArray("%PDF-"));
    } else {
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("a.csv")});
        EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
    }
    EXPECT_FALSE(form->recorders().reporting());
}

TEST_F(RecordedWindow, WithoutALogTheReportAsksForFilesAndMakesAnXlsxByItsName) {
    open();
    chosenFiles = {report_menu::writeLog(path(QStringLiteral("a.csv")), "000123", 900)};
    chosen = path(QStringLiteral("report.xlsx"));
    bool done = false;
    QObject::connect(&form->recorders(), &Recorders::reportFinished,
                     [&](bool, const QString&) { done = true; });
    action(*pageMenu(), QStringLiteral("Отчёт…"))->trigger();
    EXPECT_EQ(openDialogs, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && !notices.isEmpty(); }, 60000));
    EXPECT_EQ(report_menu::head(chosen, 4), QByteArray("PK\x03\x04"));  // a zip: the XLSX
    EXPECT_EQ(notices, QStringList{QStringLiteral("Отчёт сохранён: %1").arg(chosen)});
}

TEST_F(RecordedWindow, FilesOfSeveralInstrumentsAskWhichOne) {
    open();
    chosenFiles = {report_menu::writeLog(path(QStringLiteral("a.csv")), "000123", 300),
                   report_menu::writeLog(path(QStringLiteral("b.csv")), "000777", 300)};
    chosen = path(QStringLiteral("report.pdf"));
    chosenDevice = QStringLiteral("000777");
    int finished = 0;
    bool ok = false;
    QObject::connect(&form->recorders(), &Recorders::reportFinished,
                     [&](bool saved, const QString&) { ++finished, ok = saved; });
    action(*pageMenu(), QStringLiteral("Отчёт…"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok; }, 60000)) << notices.join(u'\n').toStdString();
    EXPECT_EQ(devicesOffered, (QStringList{QStringLiteral("000123"), QStringLiteral("000777")}));
    EXPECT_EQ(finished, 1);  // the first run asked, the second made it
    EXPECT_EQ(report_menu::head(chosen, 5), QByteArray("%PDF-"));
}

TEST_F(RecordedWindow, AReportThatCannotBeMadeIsToldAndLeavesNoFile) {
    open();
    const QString notALog = path(QStringLiteral("notes.csv"));
    QFile f(notALog);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("some text\n");
    f.close();
    chosenFiles = {notALog};
    chosen = path(QStringLiteral("report.pdf"));
    bool done = false, ok = true;
    QObject::connect(&form->recorders(), &Recorders::reportFinished,
                     [&](bool saved, const QString&) { done = true, ok = saved; });
    action(*pageMenu(), QStringLiteral("Отчёт…"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && !notices.isEmpty(); }, 60000));
    EXPECT_FALSE(ok);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], QStringLiteral("Отчёт не построен: %1 — не журнал показаний: в заголовке "
                                         "нет столбца PcTime")
                              .arg(notALog));
    EXPECT_EQ(files(), QStringList{QStringLiteral("notes.csv")});
}

TEST(ReportWorker, ArgumentsAndTheChoiceOfInstruments) {
    EXPECT_EQ(reportArguments({QStringLiteral("/logs"), QStringLiteral("-odd.csv")},
                              QStringLiteral("/r/Report.XLSX"), QStringLiteral("000777")),
              (QStringList{QStringLiteral("--progress"), QStringLiteral("--xlsx"),
                           QStringLiteral("/r/Report.XLSX"), QStringLiteral("--device"),
                           QStringLiteral("000777"), QStringLiteral("/logs"),
                           QStringLiteral("./-odd.csv")}));
    EXPECT_EQ(reportArguments({QStringLiteral("a.csv")}, QStringLiteral("r.pdf"), {}),
              (QStringList{QStringLiteral("--progress"), QStringLiteral("--out"),
                           QStringLiteral("r.pdf"), QStringLiteral("a.csv")}));
    EXPECT_EQ(severalInstruments(
                  QStringLiteral("several instruments: 000123, 000777; choose one with --device")),
              (QStringList{QStringLiteral("000123"), QStringLiteral("000777")}));
    EXPECT_TRUE(severalInstruments(QStringLiteral("no readings in the inputs")).isEmpty());
    EXPECT_EQ(reasonInRussian(QStringLiteral("cannot write /r/x.pdf: Disk quota exceeded")),
              QStringLiteral("не удаётся записать /r/x.pdf: Disk quota exceeded"));
    EXPECT_EQ(reasonInRussian(QStringLiteral("/logs: no readings log (*.csv) in this folder")),
              QStringLiteral("в папке /logs нет журналов показаний (*.csv)"));
    EXPECT_EQ(reasonInRussian(QStringLiteral("something new")), QStringLiteral("something new"));
}

}  // namespace
