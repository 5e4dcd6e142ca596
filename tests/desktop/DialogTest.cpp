// The main dialog against the emulated sensor (a real CorvSensorEmu process),
// driven the way a user drives it: clicks, typed text, keys. Prompts are
// answered by ScriptedPrompts instead of a person.
#include "AboutDlg.h"
#include "CorvConfigToolDlg.h"
#include "CorvTestSupport.h"
#include "DialogUnits.h"
#include "OutsideReaders.h"
#include "Resource.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "XColorStatic.h"
#include "YABFFW.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

using Icon = IDialogPrompts::Icon;

// The eight controls that the dialog enables and disables, in this order.
const int kSwitched[] = {IDC_EXTRACTOR_OFF, IDC_EXTRACTOR_ON, IDC_BAUD, IDC_TIMEOUT,
                         IDC_NO_TIMEOUT,    IDC_SAVE,         IDC_COPY, IDC_DIAGNOSTICS};
// The order matters: querySuccess pairs entry i with QueryCase::fields[i], so serial, type,
// firmware, board and policy must stay in step in both places.
const int kValueFields[] = {IDC_SERIAL, IDC_DEVICE_TYPE, IDC_FIRMWARE, IDC_BOARD, IDC_POLICY};
// The status line expected after each kind of edit, by click, by key or through accessibility. The
// comparison is exact, so it must match the dialog's text to the letter.
const char kChanged[] = "Click Save Changes to commit configuration to sensor.";

using corvtest::ReadAll;
using corvtest::ReadTree;
using corvtest::WriteAll;

// Which of the eight are enabled, as "10110..." in the order above.
QString EnabledPattern(const CCorvConfigToolDlg& dlg) {
    // Position decides the meaning: digit 3 (counting from 0) is the timeout edit, 5 is Save and 6
    // is Copy. "11101011" is therefore a sensor just queried with None ticked: timeout edit and
    // Save off, the rest on. Reordering kSwitched would silently change what each literal in the
    // tests says.
    QString pattern;
    for (int id : kSwitched) {
        pattern += dlg.Control(id)->isEnabled() ? '1' : '0';
    }
    return pattern;
}

// Every text the status line painted, in order.
class PaintLog : public QObject {
public:
    // Filters the label's events instead of watching its text, because a text that is set and
    // replaced within one blocking call may never reach the screen. Only a paint event shows that
    // the user could have seen it.
    explicit PaintLog(QLabel* label) : m_Label(label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_Label && event->type() == QEvent::Paint) {
            // Repaints of an unchanged text, caused by an expose or a focus change, are folded
            // into one entry. The same text is logged again once a different one has been painted
            // in between.
            if (texts.isEmpty() || texts.last() != m_Label->text()) {
                texts << m_Label->text();
            }
        }
        // Returning false passes the paint on to the label. True would swallow it and the label
        // would stay blank.
        return false;
    }

private:
    QLabel* m_Label;
};

// Every text a progress dialog's label painted, in order, and whether each
// such dialog was modal for the whole program while it painted.
class ProgressPaintLog : public QObject {
public:
    // The filter sits on the application because the progress dialog is created inside the click
    // under test, so there is no label to attach to beforehand. It sees each widget's events, and
    // eventFilter picks out the few that count.
    ProgressPaintLog() { qApp->installEventFilter(this); }
    ~ProgressPaintLog() override { qApp->removeEventFilter(this); }
    QStringList texts;
    // Starts true and can only turn false. It also stays true when no progress dialog painted at
    // all, so it has to be read together with texts.
    bool allModal = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* label = qobject_cast<QLabel*>(watched);
        // Only a label whose direct parent is a QProgressDialog counts. A null label or a null
        // parent leaves dialog null, and the event passes by unrecorded.
        auto* dialog = label ? qobject_cast<QProgressDialog*>(label->parentWidget()) : nullptr;
        if (dialog && event->type() == QEvent::Paint) {
            allModal = allModal && dialog->windowModality() == Qt::ApplicationModal;
            if (texts.isEmpty() || texts.last() != label->text()) {
                texts << label->text();
            }
        }
        return false;
    }
};

// One emulated sensor and one open dialog.
struct Bench {
    // Members are destroyed in reverse order, so the paint log and the dialog go before the
    // prompts the dialog was built with, then the emulator, and last the root that made the image
    // copy. Moving a declaration changes that order.
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    std::string image;
    ScriptedPrompts prompts;
    std::unique_ptr<CCorvConfigToolDlg> dlg;
    std::unique_ptr<PaintLog> painted;

    // Starts the emulator on a copy of image with the given options; an
    // empty image starts no sensor at all. edit may change the copy first.
    bool Start(const std::string& imageName, const std::vector<std::string>& options,
               const std::function<void(const std::string&)>& edit = {}) {
        // With an empty name the options and edit are ignored, image stays empty and the dialog
        // opens with no sensor attached.
        if (!imageName.empty()) {
            // Kept in a member so that a test can compare the sensor's files on disk before and
            // after a save.
            image = root.CopyImage(imageName);
            if (edit) {
                // Must run before the emulator starts, so that the sensor comes up with the edited
                // documents.
                edit(image);
            }
            // The first sensor is always s0; saveChanges and okSavesAndCloses wait for that name's
            // pipe. The options go last, so an identity follows the sensor it describes and
            // SecondSk40 can append a further --usb group after it.
            std::vector<std::string> args = {"--usb", "s0", "--image", image};
            args.insert(args.end(), options.begin(), options.end());
            if (!emu.Start(args)) {
                qWarning("%s", emu.Error().c_str());
                return false;
            }
        }
        // Created once the emulator is running, so a test with an image opens its dialog with the
        // sensor already attached.
        dlg = std::make_unique<CCorvConfigToolDlg>(prompts);
        // Each byte of the path becomes one wide character, which holds for plain ASCII paths
        // only.
        dlg->SetWorkFolder(std::wstring(root.Scratch().begin(), root.Scratch().end()));
        // Gives the prompts the status label, so that they can note its text at the moment of a
        // prompt. saveChangesFailure and diagnostics compare that record as statusAtPrompt.
        prompts.status = Label(IDC_STATUS);
        dlg->show();
        painted = std::make_unique<PaintLog>(Label(IDC_STATUS));
        // A window that is not exposed gets no paint events, so the paint log would stay empty.
        // False on a timeout makes the caller's QVERIFY fail.
        return QTest::qWaitForWindowExposed(dlg.get());
    }

    // Gives null when the control is not a label. Text dereferences the result without a check, so
    // pass it label ids only; Button, Baud, Timeout and Sensors cast in the same way.
    QLabel* Label(int id) const { return qobject_cast<QLabel*>(dlg->Control(id)); }
    QString Text(int id) const { return Label(id)->text(); }
    QAbstractButton* Button(int id) const {
        return qobject_cast<QAbstractButton*>(dlg->Control(id));
    }
    QComboBox* Baud() const { return qobject_cast<QComboBox*>(dlg->Control(IDC_BAUD)); }
    QLineEdit* Timeout() const { return qobject_cast<QLineEdit*>(dlg->Control(IDC_TIMEOUT)); }
    QComboBox* Sensors() const { return qobject_cast<QComboBox*>(dlg->Control(IDC_SENSOR)); }
    QStringList SensorLines() const {
        QStringList lines;
        for (int i = 0; i < Sensors()->count(); ++i) {
            lines << Sensors()->itemText(i);
        }
        return lines;
    }
    // Moves the sensor choice one line with the keyboard (the list closed).
    void StepSensor(Qt::Key key) {
        // Down or Up on a closed combo box moves the choice by one row. Callers then wait for the
        // resulting status with QTRY_COMPARE instead of reading it at once.
        Sensors()->setFocus();
        QTest::keyClick(Sensors(), key);
    }
    // Does nothing on a disabled button, as for a user. On an enabled one the click signal is
    // emitted before this returns, so tests read the outcome on the next line, even after a
    // complete save.
    void Click(int id) { Button(id)->click(); }

    // Replaces the timeout text the way a user does: select all, type.
    void TypeTimeout(const QString& text) {
        Timeout()->setFocus();
        Timeout()->selectAll();
        // Typing an empty string sends no key and would leave the old text selected but in place,
        // so the selection is deleted instead.
        if (text.isEmpty()) {
            QTest::keyClick(Timeout(), Qt::Key_Delete);
        } else {
            QTest::keyClicks(Timeout(), text);
        }
    }

    // Counts the emulator's logged exchanges that carry op=194; each matching line adds one. A
    // completed save is expected to give 1, and a refused or dropped one 0, which is how the tests
    // tell that the sensor was never restarted.
    int Resets() const {
        int resets = 0;
        for (const std::string& line : emu.Exchanges()) {
            resets += line.find("op=194") != std::string::npos;
        }
        return resets;
    }
};

// Serial 20417 and firmware 8300 come back in the query results, the clipboard text, kRt20Line and
// several status texts, so a change here has to be made there too. The same goes for kSk40 and
// kRt60.
const std::vector<std::string> kRt20 = {"--vendor",        "8110",  "--product",  "8292",
                                        "--serial-number", "20417", "--firmware", "8300"};
const std::vector<std::string> kSk40 = {"--vendor",        "1317",  "--product",  "13348",
                                        "--serial-number", "40123", "--firmware", "8300"};
const std::vector<std::string> kRt60 = {"--vendor",        "8110",  "--product",  "8492",
                                        "--serial-number", "60002", "--firmware", "8300"};

// Takes a by value, so the shared constants passed as the first argument stay unchanged. b's
// options land after a's, which matters because the order ties options to sensors.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A second sensor beside the first in the same emulator: an SK40 as s1.
std::vector<std::string> SecondSk40(const std::string& image) {
    // Append this after the first sensor's identity: its own --usb comes first and kSk40 after it,
    // so the identity belongs to s1. The image must be a copy of its own, made before Start is
    // called.
    return With({"--usb", "s1", "--image", image}, kSk40);
}

// Whether every text of wanted was painted, in this order (others between).
bool PaintedInOrder(const QStringList& painted, const QStringList& wanted) {
    // The index of the next text still awaited. With A, X, B painted and A, B wanted it goes 0, 1,
    // 1, 2 and the result is true. With B, A painted it only reaches 1, because B came before A
    // was found. An empty wanted list is true at once.
    int at = 0;
    for (const QString& text : painted) {
        if (at < wanted.size() && text == wanted[at]) {
            ++at;
        }
    }
    return at == wanted.size();
}

// A list line holds the row number, the connection, the serial number and the type. The number is
// the row and not the emulator's s0 or s1: oneSensorAtATime attaches an SK40 as s1 and expects it
// on row 0.
const char kRt20Line[] = "0  USB  20417 RT20";
const char kSk40Line[] = "1  USB  40123 SK40";

// Sets the baud code of the image's settings document.
std::function<void(const std::string&)> BaudCode(const std::string& from, const std::string& to) {
    // Captures copies, because from and to may refer to temporaries that the returned function
    // outlives.
    return [from, to](const std::string& image) {
        const std::string path = image + "/config/FWIni.xml";
        std::string text = ReadAll(path);
        // The search includes both tags so that the whole code has to match. Looking for a bare 4
        // could hit the 4 in 24 or 48, or a digit elsewhere in the document.
        const std::string old = "<Baud_Rate>" + from + "</Baud_Rate>";
        const size_t at = text.find(old);
        // On failure QVERIFY leaves just this lambda: the test is marked as failed, the document
        // stays unedited, and Start goes on.
        QVERIFY(at != std::string::npos);
        text.replace(at, old.size(), "<Baud_Rate>" + to + "</Baud_Rate>");
        WriteAll(path, text);
    };
}

// One sensor and all that a query should make of it. A row must agree with itself: when none is
// true, timeout is "0" and digit 3 of enabled is 0, since the timeout edit is off while None is
// ticked.
struct QueryCase {
    const char* name;
    const char* image;
    std::vector<std::string> identity;
    QStringList fields; // 1008 to 1012
    QString baud;
    // In each pair used here the rate is the code times 2400: 4 gives 9600, 24 gives 57600 and 48
    // gives 115200. The code is what the settings document stores and what the list keeps as item
    // data.
    int baudCode;
    int extractor;
    QString timeout;
    bool none;
    QString enabled;
    // Compared as raw bytes, so the CRLF line ends and the padding after each caption are part of
    // the expectation.
    QByteArray clipboard;
};

const std::vector<QueryCase>& QueryCases() {
    // Built on the first call and kept for the whole run, so references and row numbers stay
    // valid. Only an int passes through the QTest table, which spares QueryCase a metatype
    // declaration.
    static const std::vector<QueryCase> cases = {
        {"rt20 no timeout",
         "rt20",
         kRt20,
         {"20417", "RT20", "8300", "RT20-1100", "P5"},
         "9600",
         4,
         0,
         "0",
         true,
         "11101011",
         "Sensor 20417 information\r\n"
         "Serial Number: 20417\r\n"
         "Device Type:   RT20\r\n"
         "Firmware Rev:  8300\r\n"
         "Board Rev:     RT20-1100\r\n"
         "Policy:        P5\r\n"
         "RS232 Baud:    9600\r\n"
         "Extractor:     Off\r\n"
         "Def Timeout:   None\r\n"},
        {"sk40 extractor on",
         "sk40",
         kSk40,
         {"40123", "SK40", "8300", "SK40-0007", "V3P05"},
         "57600",
         24,
         1,
         "15",
         false,
         "11111011",
         "Sensor 40123 information\r\n"
         "Serial Number: 40123\r\n"
         "Device Type:   SK40\r\n"
         "Firmware Rev:  8300\r\n"
         "Board Rev:     SK40-0007\r\n"
         "Policy:        V3P05\r\n"
         "RS232 Baud:    57600\r\n"
         "Extractor:     On\r\n"
         "Def Timeout:   15\r\n"},
        {"rt60 115200",
         "rt60",
         kRt60,
         {"60002", "RT60", "8300", "RT60-0412", "P12"},
         "115200",
         48,
         0,
         "30",
         false,
         "11111011",
         "Sensor 60002 information\r\n"
         "Serial Number: 60002\r\n"
         "Device Type:   RT60\r\n"
         "Firmware Rev:  8300\r\n"
         "Board Rev:     RT60-0412\r\n"
         "Policy:        P12\r\n"
         "RS232 Baud:    115200\r\n"
         "Extractor:     Off\r\n"
         "Def Timeout:   30\r\n"},
    };
    return cases;
}

} // namespace

// Qt Test calls the private slots in declaration order and takes the rows for a slot from the one
// with the same name plus _data. Each test builds its own device root or dialog, so none relies on
// what an earlier one left behind. A new test needs a declaration here to run.
class DialogTest : public QObject {
    Q_OBJECT
private slots:
    void opening();
    void layoutFollowsTheFont_data();
    void layoutFollowsTheFont();
    void boldValueFields();
    void querySuccess_data();
    void querySuccess();
    void queryFailure_data();
    void queryFailure();
    void extractorInversion();
    void noneToggle();
    void accessibleChanges_data();
    void accessibleChanges();
    void baud4800IsNoSelection();
    void timeoutReadBack_data();
    void timeoutReadBack();
    void closing_data();
    void closing();
    void saveChangesFailure_data();
    void saveChangesFailure();
    void saveChanges();
    void okSavesAndCloses();
    void diagnostics_data();
    void diagnostics();
    void aboutBox();
    void folderBrowser_data();
    void folderBrowser();
    void folderBrowserStart();
    void libraryOutputGoesNowhere();
    void sensorChoice();
    void oneSensorAtATime();
    void switchSavesFirst();
    void serviceSensors();
};

void DialogTest::opening() {
    Bench b;
    QVERIFY(b.Start("", {}));
    QCOMPARE(b.dlg->windowTitle(), QStringLiteral("Corvanta Sensor Configuration Tool"));
    for (int id : kValueFields) {
        QCOMPARE(b.Text(id), QStringLiteral("---"));
    }
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Query for the connected sensor's information..."));
    // None of the eight makes sense before a query. Query, OK and Cancel are not among them and
    // are checked separately, since they must work from the start.
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("00000000"));
    QVERIFY(b.dlg->Control(IDC_QUERY)->isEnabled());
    QVERIFY(b.dlg->Control(IDOK)->isEnabled());
    QVERIFY(b.dlg->Control(IDCANCEL)->isEnabled());
    // As the default button, OK is what the Enter key presses; the "Enter unchanged" row of
    // closing depends on this.
    QVERIFY(qobject_cast<QPushButton*>(b.dlg->Control(IDOK))->isDefault());
    QCOMPARE(b.dlg->m_nExtractor, 0);
    QCOMPARE(b.dlg->m_bNoTimeout, 1);
    QCOMPARE(b.dlg->m_nTimeout, 0);
    QVERIFY(!b.dlg->m_bChanged);

    // Paired with codes by index. There is no entry for 4800, whose code would be 2;
    // baud4800IsNoSelection and timeoutReadBack both build on that gap.
    const QStringList texts = {"2400", "9600", "19200", "38400", "57600", "115200"};
    const QList<int> codes = {1, 4, 8, 16, 24, 48};
    QCOMPARE(b.Baud()->count(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(b.Baud()->itemText(i), texts[i]);
        QCOMPARE(b.Baud()->itemData(i).toInt(), codes[i]);
    }
    // No rate is preselected, so a rate on show has come from a sensor or from the user.
    QCOMPARE(b.Baud()->currentIndex(), -1);

    const struct {
        int id;
        const char* text;
    } buttons[] = {{IDOK, "OK"},
                   {IDCANCEL, "Cancel"},
                   {IDC_EXTRACTOR_OFF, "Off"},
                   {IDC_EXTRACTOR_ON, "On"},
                   {IDC_NO_TIMEOUT, "None"},
                   {IDC_QUERY, "Query Sensor"},
                   {IDC_COPY, "Copy To Clipboard"},
                   {IDC_SAVE, "Save Changes"},
                   {IDC_DIAGNOSTICS, "Create Diagnostics File"}};
    for (const auto& button : buttons) {
        QVERIFY2(b.Button(button.id), button.text);
        QCOMPARE(b.Button(button.id)->text(), QString::fromLatin1(button.text));
        QCOMPARE(b.Button(button.id)->property("ctrlId").toInt(), button.id);
    }
    QStringList labels;
    for (QLabel* l : b.dlg->findChildren<QLabel*>()) {
        // Labels without an object name are the fixed captions. Value fields, the status line and
        // the sensor caption carry names and are left out, which is why "Sensor:" is missing from
        // the expected list.
        if (l->objectName().isEmpty()) {
            labels << l->text();
        }
    }
    // Sorted so that the order in which the labels were created does not matter; the expected list
    // is alphabetical.
    labels.sort();
    QCOMPARE(labels,
             QStringList({"Board Rev:", "Device Type:", "Extractor:", "Firmware Rev:", "Policy:",
                          "RS232 Baudrate:", "Serial Number:", "Timeout (sec):"}));
}

void DialogTest::layoutFollowsTheFont_data() {
    QTest::addColumn<int>("points");
    QTest::newRow("8 pt") << 8;
    QTest::newRow("13 pt") << 13;
    QTest::newRow("20 pt") << 20;
}

void DialogTest::layoutFollowsTheFont() {
    QFETCH(int, points);
    ScriptedPrompts prompts;
    CCorvConfigToolDlg dlg(prompts);
    QFont font = dlg.font();
    font.setPointSize(points);
    // Set after construction on purpose: the dialog has to lay itself out again for a new font,
    // not just once when it is built.
    dlg.setFont(font);

    // Dialog units worked out here from the font, not taken from the dialog.
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded with integer arithmetic. A width of 364 gives
    // 14, then 15 / 2 = 7; a width of 390, averaging 7.5, gives 15, then 16 / 2 = 8. The divisions
    // must stay integer although the result is stored as a double.
    const double baseX = ((width / 26) + 1) / 2;
    const double baseY = metrics.height();
    auto px = [&](int x, int y, int cx, int cy) {
        // Both edges are rounded from their unit positions and the size is their difference, so
        // controls that share an edge in units also meet in pixels. With baseX 7, the "On" button
        // (x 294, width 25) runs from 515 to 558 and is 43 wide, whereas rounding 43.75 by itself
        // would give 44.
        const int l = qRound(x * baseX / 4), t = qRound(y * baseY / 8);
        return QRect(l, t, qRound((x + cx) * baseX / 4) - l, qRound((y + cy) * baseY / 8) - t);
    };
    // The sensor row on top; everything else as designed from its bottom.
    const int row = 20;
    // The designed height of 138 units grows by the 20 of the sensor row to 158; the width stays
    // 460.
    QCOMPARE(dlg.size(), px(0, 0, 460, 138 + row).size());
    const QRect caption = px(7, 9, 32, 8);
    QCOMPARE(dlg.Control(IDC_SENSOR_CAPTION)->geometry(), caption);
    const QRect sensor = px(40, 7, 319, 60);
    // Only the corner and the width are compared. The 60 units of height given above are not held
    // against the combo box, and the baud list below is treated the same way.
    QCOMPARE(dlg.Control(IDC_SENSOR)->geometry().topLeft(), sensor.topLeft());
    QCOMPARE(dlg.Control(IDC_SENSOR)->width(), sensor.width());
    const struct {
        int id;
        QRect units;
    } controls[] = {{IDOK, {364, 90, 44, 16}},
                    {IDCANCEL, {408, 90, 44, 16}},
                    {IDC_SERIAL, {80, 23, 94, 10}},
                    {IDC_POLICY, {260, 23, 94, 10}},
                    {IDC_EXTRACTOR_ON, {294, 63, 25, 10}},
                    {IDC_TIMEOUT, {260, 81, 58, 14}},
                    {IDC_NO_TIMEOUT, {321, 83, 33, 10}},
                    {IDC_DIAGNOSTICS, {364, 70, 88, 16}},
                    {IDC_STATUS, {8, 109, 419, 22}}};
    for (const auto& c : controls) {
        const QRect expected =
            px(c.units.x(), c.units.y() + row, c.units.width(), c.units.height());
        // The control's id serves as the failure message, since the loop would otherwise not tell
        // which control is off.
        QVERIFY2(dlg.Control(c.id)->geometry() == expected, qPrintable(QString::number(c.id)));
    }
    const QRect baud = px(260, 42 + row, 92, 30);
    QCOMPARE(dlg.Control(IDC_BAUD)->geometry().topLeft(), baud.topLeft());
    QCOMPARE(dlg.Control(IDC_BAUD)->width(), baud.width());
}

void DialogTest::boldValueFields() {
    ScriptedPrompts prompts;
    CCorvConfigToolDlg dlg(prompts);
    const QFont face = dlg.font();
    for (int id : kValueFields) {
        // A null cast means the field is not a CXColorStatic and has no own font to ask for. The
        // fields may differ from the dialog's font in weight only; family and size must follow it.
        auto* field = qobject_cast<CXColorStatic*>(dlg.Control(id));
        QVERIFY(field);
        QCOMPARE(field->GetOwnFont().weight(), QFont::Bold);
        QCOMPARE(field->GetOwnFont().family(), face.family());
        QCOMPARE(field->GetOwnFont().pointSizeF(), face.pointSizeF());
    }
    auto* status = qobject_cast<CXColorStatic*>(dlg.Control(IDC_STATUS));
    QVERIFY(status);
    QCOMPARE(status->GetOwnFont().weight(), QFont::Normal);
    QCOMPARE(status->GetOwnFont().family(), face.family());

    // A control with no window of its own to take a font from: the default
    // GUI font.
    CXColorStatic loose(QStringLiteral("x"));
    QCOMPARE(loose.GetOwnFont().family(), QApplication::font().family());
    QCOMPARE(loose.GetOwnFont().pointSizeF(), QApplication::font().pointSizeF());
}

void DialogTest::querySuccess_data() {
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < QueryCases().size(); ++i) {
        QTest::newRow(QueryCases()[i].name) << int(i);
    }
}

void DialogTest::querySuccess() {
    QFETCH(int, row);
    const QueryCase& c = QueryCases()[row];
    Bench b;
    QVERIFY(b.Start(c.image, c.identity));
    b.Click(IDC_QUERY);

    QVERIFY(b.prompts.messages.empty());
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor %1 connected").arg(c.fields[0]));
    // Looks in the paint log because the final status has replaced this text by the time Click
    // returns.
    QVERIFY(b.painted->texts.contains(QStringLiteral("Loading sensor configuration...")));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(b.Text(kValueFields[i]), c.fields[i]);
    }
    QCOMPARE(b.Baud()->currentText(), c.baud);
    QCOMPARE(b.Baud()->currentData().toInt(), c.baudCode);
    // The rate is held in three places: the shown text, the item data and the dialog's member. All
    // three must agree, because the member can hold a code for which the list has no row.
    QCOMPARE(b.dlg->m_nBaudCode, c.baudCode);
    QCOMPARE(b.Button(IDC_EXTRACTOR_OFF)->isChecked(), c.extractor == 0);
    QCOMPARE(b.Button(IDC_EXTRACTOR_ON)->isChecked(), c.extractor == 1);
    QCOMPARE(b.Button(IDC_NO_TIMEOUT)->isChecked(), c.none);
    QCOMPARE(b.Timeout()->text(), c.timeout);
    QCOMPARE(EnabledPattern(*b.dlg), c.enabled);
    QVERIFY(!b.dlg->m_bChanged);

    b.Click(IDC_COPY);
    // Takes the stored bytes rather than the clipboard's text(), so the line ends are compared
    // exactly as the dialog wrote them.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->data(QStringLiteral("text/plain")), c.clipboard);
    // Copying switches its own button off. In the pattern that is index 6, so "11101011" becomes
    // "11101001" in the check below.
    QVERIFY(!b.dlg->Control(IDC_COPY)->isEnabled());
    // Copying changes nothing else.
    QCOMPARE(EnabledPattern(*b.dlg), QString(c.enabled).replace(6, 1, '0'));
}

void DialogTest::queryFailure_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("queriedBefore");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("listed"); // the sensor list's lines
    const QString noSensor =
        "Communication Error! Call to Tarn_Open returned Unknown error code: 162";
    const QStringList none = {"No sensor found"};
    QTest::newRow("no sensor") << QString() << false << noSensor << none;
    // A sensor the tool refuses to load still has a line in the list, so the user can see what is
    // attached.
    QTest::newRow("unsupported device")
        << "unsupported" << false << "The connected device is not supported in this tool."
        << QStringList{"0  USB  999 Unknown Device"};
    // Covers the case in which good values are already on show: a failed query must clear them
    // instead of leaving the old sensor's data behind.
    QTest::newRow("sensor gone after a query") << "sk40" << true << noSensor << none;
}

void DialogTest::queryFailure() {
    QFETCH(QString, image);
    QFETCH(bool, queriedBefore);
    QFETCH(QString, message);
    QFETCH(QStringList, listed);
    Bench b;
    // Vendor 1317 is also the SK40's, but product 1 is not a supported one. In the "no sensor" row
    // Start ignores these options.
    const std::vector<std::string> identity =
        queriedBefore ? kSk40 : std::vector<std::string>{"--vendor", "1317", "--product", "1"};
    QVERIFY(b.Start(image.toStdString(), identity));
    if (queriedBefore) {
        b.Click(IDC_QUERY);
        QVERIFY(b.prompts.messages.empty());
        QCOMPARE(b.Text(IDC_SERIAL), QStringLiteral("40123"));
        // Ending the emulator takes the sensor away without a word to the dialog. The next click
        // comes at once, so the query itself has to find out. The 0 also confirms that the
        // emulator ended normally.
        QCOMPARE(b.emu.Stop(), 0);
    }
    b.Click(IDC_QUERY);

    QCOMPARE(b.prompts.messages.size(), size_t(1));
    QCOMPARE(b.prompts.messages[0].text, "Error Loading Sensor Configuration!\n" + message);
    QCOMPARE(b.prompts.messages[0].icon, Icon::Error);
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Error Loading Sensor Configuration!"));
    for (int id : kValueFields) {
        QCOMPARE(b.Text(id), QStringLiteral("---"));
    }
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("00000000"));
    QCOMPARE(b.dlg->m_nBaudCode, 0);
    QCOMPARE(b.dlg->m_nExtractor, 0);
    QCOMPARE(b.dlg->m_nTimeout, 0);
    // The sk40 had a timeout: the None value stays as the query left it.
    QCOMPARE(b.dlg->m_bNoTimeout, queriedBefore ? 0 : 1);
    QVERIFY(!b.dlg->m_bChanged);
    // The dialog refreshes its list in its own time, so the line is waited for. The values above
    // are compared directly, because they must be right as soon as the query returns.
    QTRY_COMPARE(b.SensorLines(), listed);
    QVERIFY(b.Sensors()->isVisible());
    QCOMPARE(b.Sensors()->currentText(), listed[0]);
}

void DialogTest::extractorInversion() {
    Bench b;
    QVERIFY(b.Start("rt20", kRt20));
    b.Click(IDC_QUERY);
    QCOMPARE(b.dlg->m_nExtractor, 0);

    b.Click(IDC_EXTRACTOR_ON);
    QCOMPARE(b.dlg->m_nExtractor, 1);
    QVERIFY(b.dlg->m_bChanged);
    QCOMPARE(b.Text(IDC_STATUS), QString::fromLatin1(kChanged));
    // Against the pattern after a query, digit 5 has changed: Save Changes is enabled by the first
    // change.
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("11101111"));

    // The already chosen button again: still a change, and the held value
    // flips although the buttons did not move...
    b.dlg->m_bChanged = false;
    b.Click(IDC_EXTRACTOR_ON);
    QVERIFY(b.dlg->m_bChanged);
    // The click handler inverts the held value instead of reading the buttons: 0 became 1 with the
    // first click and 0 again with the second, while the button "On" stayed checked.
    QCOMPARE(b.dlg->m_nExtractor, 0);
    QVERIFY(b.Button(IDC_EXTRACTOR_ON)->isChecked());
    // ...until the buttons are read back.
    QVERIFY(b.dlg->UpdateData(true));
    QCOMPARE(b.dlg->m_nExtractor, 1);
}

void DialogTest::noneToggle() {
    Bench b;
    QVERIFY(b.Start("rt20", kRt20));
    b.Click(IDC_QUERY);
    QVERIFY(b.Button(IDC_NO_TIMEOUT)->isChecked());
    QVERIFY(!b.Timeout()->isEnabled());

    // The sensor starts with None ticked, so the first click unticks it. Unticking offers 15 even
    // though this sensor's own timeout was 0, ticking sets 0 and locks the edit, and the third
    // step shows that 15 is offered again.
    const struct {
        bool checked;
        int timeout;
        bool editEnabled;
    } steps[] = {{false, 15, true}, {true, 0, false}, {false, 15, true}};
    for (const auto& step : steps) {
        b.Click(IDC_NO_TIMEOUT);
        QCOMPARE(b.Button(IDC_NO_TIMEOUT)->isChecked(), step.checked);
        QCOMPARE(b.dlg->m_bNoTimeout, step.checked ? 1 : 0);
        QCOMPARE(b.dlg->m_nTimeout, step.timeout);
        QCOMPARE(b.Timeout()->text(), QString::number(step.timeout));
        QCOMPARE(b.Timeout()->isEnabled(), step.editEnabled);
        QCOMPARE(b.Text(IDC_STATUS), QString::fromLatin1(kChanged));
        QVERIFY(b.dlg->m_bChanged);
        QCOMPARE(b.dlg->Control(IDC_SAVE)->isEnabled(), true);
    }
}

void DialogTest::accessibleChanges_data() {
    QTest::addColumn<int>("control"); // toggled, or the edit whose text is set
    QTest::addColumn<int>("extractor");
    QTest::addColumn<int>("noTimeout");
    QTest::addColumn<QString>("timeoutText");
    // The sensor has the extractor on and a timeout of 15.
    QTest::newRow("None ticked") << int(IDC_NO_TIMEOUT) << 1 << 1 << "0";
    QTest::newRow("Off chosen") << int(IDC_EXTRACTOR_OFF) << 0 << 0 << "15";
    QTest::newRow("timeout text set") << int(IDC_TIMEOUT) << 1 << 0 << "42";
}

// Changes made through the accessibility interface (a screen reader's way)
// behave as clicks and typing do; the dialog's own updates after a query
// are no changes.
void DialogTest::accessibleChanges() {
    QFETCH(int, control);
    QFETCH(int, extractor);
    QFETCH(int, noTimeout);
    QFETCH(QString, timeoutText);
    Bench b;
    QVERIFY(b.Start("sk40", kSk40));
    // The second round begins with an unsaved change from the first. The query has to drop it and
    // restore the sensor's values without asking and without counting its own updates as a change.
    for (int round = 0; round < 2; ++round) {
        // The query moves the edit, the None box, the radio pair and the
        // list (from the opening's values, then back from the change).
        b.Click(IDC_QUERY);
        QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor 40123 connected"));
        QVERIFY(!b.dlg->m_bChanged);
        QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("11111011"));
        QCOMPARE(b.Timeout()->text(), QStringLiteral("15"));
        QVERIFY(b.Button(IDC_EXTRACTOR_ON)->isChecked());

        QAccessibleInterface* target =
            QAccessible::queryAccessibleInterface(b.dlg->Control(control));
        QVERIFY(target);
        if (control == IDC_TIMEOUT) {
            QVERIFY(target->editableTextInterface());
            // Replaces from 0 to the full character count, so "15" becomes "42" in one step,
            // without a single key event. A handler that listened to keys alone would miss it.
            target->editableTextInterface()->replaceText(
                0, target->textInterface()->characterCount(), QStringLiteral("42"));
        } else {
            QAccessibleActionInterface* actions = target->actionInterface();
            QVERIFY(actions);
            // Checks that the control offers the toggle action first, so that a missing action
            // fails here and not later as an unexplained lack of change.
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            actions->doAction(QAccessibleActionInterface::toggleAction());
        }
        QVERIFY(b.dlg->m_bChanged);
        QCOMPARE(b.Text(IDC_STATUS), QString::fromLatin1(kChanged));
        // Save is on in both patterns. Digit 3 is what differs: the timeout edit goes off when
        // None was ticked.
        QCOMPARE(EnabledPattern(*b.dlg),
                 noTimeout ? QStringLiteral("11101111") : QStringLiteral("11111111"));
        QCOMPARE(b.dlg->m_nExtractor, extractor);
        QCOMPARE(b.dlg->m_bNoTimeout, noTimeout);
        QCOMPARE(b.Timeout()->text(), timeoutText);
    }
    // Toggling the radio button that is already on changes nothing, so it
    // is no change.
    b.Click(IDC_QUERY);
    // Unlike a click on the chosen button, which extractorInversion shows to count as a change,
    // this leaves the checked state as it was and must not raise the flag.
    QAccessible::queryAccessibleInterface(b.dlg->Control(IDC_EXTRACTOR_ON))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(b.Button(IDC_EXTRACTOR_ON)->isChecked());
    QVERIFY(!b.dlg->m_bChanged);
}

void DialogTest::baud4800IsNoSelection() {
    Bench b;
    QVERIFY(b.Start("rt20", kRt20, BaudCode("4", "2")));
    // Read after Start, so it already contains the edited code 2 and can be compared directly
    // after the refused save.
    const std::string settings = ReadAll(b.image + "/config/FWIni.xml");
    b.Click(IDC_QUERY);
    QVERIFY(b.prompts.messages.empty());
    QCOMPARE(b.Baud()->currentIndex(), -1);
    // The member keeps the sensor's real code although the list has no row for it. Nothing is
    // quietly replaced by a rate that can be shown.
    QCOMPARE(b.dlg->m_nBaudCode, 2);

    b.Click(IDC_EXTRACTOR_ON); // a change, so Save Changes can be clicked
    b.Click(IDC_SAVE);
    QCOMPARE(b.prompts.messages.size(), size_t(1));
    QCOMPARE(b.prompts.messages[0].text, QStringLiteral("Please select a valid baud rate"));
    QCOMPARE(b.prompts.messages[0].icon, Icon::None);
    // After a refused Save Changes all eight are off, the Save button included. Only a new query
    // brings them back, hence the second one below.
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("00000000"));
    // The rate is checked before the save announces itself, so this status must never have been
    // painted.
    QVERIFY(!b.painted->texts.contains(QStringLiteral("Saving sensor configuration...")));
    QCOMPARE(ReadAll(b.image + "/config/FWIni.xml"), settings);
    QCOMPARE(b.Resets(), 0);

    // Picking a rate from the list, after the next query, is what makes
    // saving possible again.
    b.Click(IDC_QUERY);
    QCOMPARE(b.Baud()->currentIndex(), -1);
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("11101011"));
    b.Baud()->setFocus();
    QTest::keyClick(b.Baud(), Qt::Key_Down);
    // Down with nothing selected lands on the first row, 2400, whose code is 1.
    QCOMPARE(b.Baud()->currentIndex(), 0);
    QCOMPARE(b.dlg->m_nBaudCode, 1);
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("11101111"));
    QVERIFY(b.dlg->m_bChanged);
}

void DialogTest::timeoutReadBack_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("timeout");
    // The refused rows expect 15, the timeout the query loaded: input that cannot be read leaves
    // the held value alone.
    QTest::newRow("letters") << "abc" << true << 15;
    QTest::newRow("digits then letters") << "12x" << true << 15;
    QTest::newRow("empty") << "" << true << 15;
    // Larger than 2147483647, so it is made of digits only and still does not fit an int.
    QTest::newRow("beyond int") << "99999999999" << true << 15;
    // The read-back sets no 16-bit limit. saveChanges shows what becomes of 70000 when it is
    // written.
    QTest::newRow("whole number") << "70000" << false << 70000;
    QTest::newRow("spaces around") << " 42 " << false << 42;
    QTest::newRow("negative") << "-5" << false << -5;
}

// The read-back ahead of a save, on a sensor whose baud rate has no row, so
// that nothing is written whatever the timeout.
void DialogTest::timeoutReadBack() {
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QFETCH(int, timeout);
    Bench b;
    QVERIFY(b.Start("sk40", kSk40, BaudCode("24", "2")));
    b.Click(IDC_QUERY);
    QCOMPARE(b.dlg->m_nTimeout, 15);
    // The held extractor flips to 0 while "On" stays chosen: a read-back
    // that gets past the timeout makes it 1 again.
    b.Click(IDC_EXTRACTOR_ON);
    QCOMPARE(b.dlg->m_nExtractor, 0);
    b.TypeTimeout(typed);
    QCOMPARE(b.Timeout()->text(), typed);
    // Starts the record afresh, so that the list below holds just the messages of the save itself,
    // in order.
    b.prompts.messages.clear();

    // Called directly, without the button, and false in every row: the rate has no list entry, so
    // even a good timeout ends in a refusal.
    QVERIFY(!b.dlg->SaveToSensor());
    QStringList shown;
    for (const auto& m : b.prompts.messages) {
        shown << m.text;
    }
    QStringList expected;
    if (refused) {
        // A bad timeout does not end the save by itself. The rate is still checked afterwards, so
        // two messages appear, this one first.
        expected << "Please enter an integer.";
    }
    expected << "Please select a valid baud rate";
    QCOMPARE(shown, expected);
    QCOMPARE(b.dlg->m_nTimeout, timeout);
    // Tells how far the read-back came. A refused timeout stops it before the extractor, which
    // keeps its flipped 0; otherwise the checked "On" button restores 1.
    QCOMPARE(b.dlg->m_nExtractor, refused ? 0 : 1);
    if (refused) {
        // The user is put back into the field that needs correcting.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(b.Timeout()));
    }
    QCOMPARE(b.Resets(), 0);
}

void DialogTest::closing_data() {
    QTest::addColumn<QString>("action"); // ok, enter, cancel, escape
    QTest::addColumn<bool>("change");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<bool>("asked");
    // Other values are the dialog's result codes, 1 for accepted and 0 for rejected.
    QTest::addColumn<int>("result"); // -1: still open
    QTest::newRow("OK unchanged") << "ok" << false << false << false << false << 1;
    QTest::newRow("Enter unchanged") << "enter" << false << false << false << false << 1;
    QTest::newRow("OK changed, No") << "ok" << true << false << false << true << 1;
    QTest::newRow("OK changed, Yes, save fails") << "ok" << true << true << true << true << -1;
    // Cancel and Escape drop a change without asking. answerYes is true in both rows, so if the
    // question did come up, it would lead to a save and the checks at the end would notice.
    QTest::newRow("Cancel changed") << "cancel" << true << true << false << false << 0;
    QTest::newRow("Escape changed") << "escape" << true << true << false << false << 0;
}

void DialogTest::closing() {
    QFETCH(QString, action);
    QFETCH(bool, change);
    QFETCH(bool, answerYes);
    QFETCH(bool, saveFails);
    QFETCH(bool, asked);
    QFETCH(int, result);
    Bench b;
    // Writing the settings document fails at once when asked to.
    QVERIFY(b.Start("rt20", saveFails ? With(kRt20, {"--error", "177:143"}) : kRt20));
    const std::string settings = ReadAll(b.image + "/config/FWIni.xml");
    b.Click(IDC_QUERY);
    if (change) {
        b.Click(IDC_EXTRACTOR_ON);
    }
    b.prompts.answerYes = answerYes;
    // Attached before the action, since the dialog emits finished while the click or key is still
    // being handled.
    QSignalSpy finished(b.dlg.get(), &QDialog::finished);
    if (action == "ok") {
        b.Click(IDOK);
    } else if (action == "enter") {
        // The key goes to the dialog itself and not to a button, so this tests that Enter finds
        // the default button.
        QTest::keyClick(b.dlg.get(), Qt::Key_Return);
    } else if (action == "cancel") {
        b.Click(IDCANCEL);
    } else {
        QTest::keyClick(b.dlg.get(), Qt::Key_Escape);
    }

    QCOMPARE(b.prompts.questions,
             asked ? QStringList{"Do you want to save your changes?"} : QStringList{});
    if (result < 0) {
        QVERIFY(b.dlg->isVisible());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(b.prompts.messages.size(), size_t(1));
        QCOMPARE(
            b.prompts.messages[0].text,
            QStringLiteral("Error Saving Sensor Configuration!\nFWIni.xml File Upload Failed.\n"
                           "The sensor was left as it was."));
        QCOMPARE(b.prompts.messages[0].icon, Icon::Error);
        // Compare with saveChangesFailure: after a failed Save Changes all eight controls are off,
        // but a failed save through OK leaves the dialog open with the changes still editable.
        QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Error Saving Sensor Configuration!"));
        // The controls are as they were before OK.
        QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("11101111"));
    } else {
        QVERIFY(!b.dlg->isVisible());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
        QVERIFY(b.prompts.messages.empty());
    }
    // Holds for each row: no way of closing here, the failing save included, may alter the
    // settings document or restart the sensor.
    QCOMPARE(ReadAll(b.image + "/config/FWIni.xml"), settings);
    QCOMPARE(b.Resets(), 0);
}

// An upload the sensor refuses, and documents whose untouched texts would
// not read back as they are, which the save refuses before the sensor is
// written to: the save-failure box with the message, the failure status, and
// the sensor's files as they were.
void DialogTest::saveChangesFailure_data() {
    QTest::addColumn<QString>("fault"); // --error rule, "" for none
    QTest::addColumn<QString>("file");  // edited in the image, "" for none
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("message");
    QTest::newRow("upload refused")
        << "177:143"
        << "" << QByteArray() << QByteArray()
        << "FWIni.xml File Upload Failed.\nThe sensor was left as it was.";
    // This row and the next put a raw 0xE9 byte in front of an &amp; entity, once in the settings
    // document and once in the policy. The two messages differ in form and name the entry that was
    // refused.
    QTest::newRow("part number that would not read back")
        << ""
        << "config/FWIni.xml" << QByteArray("RT20-1100") << QByteArray("RT20-\xE9&amp;1100")
        << "Error Generating FWIni.xml! IniFileParser returned: "
           "m_OEM_PartNumber would not read back unchanged";
    QTest::newRow("SKU that would not read back")
        << ""
        << "config/policy/P5.xml" << QByteArray("RT20 100% std") << QByteArray("RT20 \xE9&amp; std")
        << "Writing Temporary Policy File Failed\r\n"
           "XMLConfigSettings/VersionInfo/SKU would not read back unchanged";
}

void DialogTest::saveChangesFailure() {
    QFETCH(QString, fault);
    QFETCH(QString, file);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, message);
    Bench b;
    const auto edit = [&](const std::string& image) {
        if (!file.isEmpty()) {
            const std::string path = image + "/" + file.toStdString();
            std::string text = ReadAll(path);
            // The from text must occur in the file: with find returning npos, replace would throw.
            // The new text may differ in length, since only the old one's length is taken out.
            text.replace(text.find(from.toStdString()), from.size(), to.toStdString());
            WriteAll(path, text);
        }
    };
    QVERIFY(b.Start("rt20", fault.isEmpty() ? kRt20 : With(kRt20, {"--error", fault.toStdString()}),
                    edit));
    // Taken after Start has applied the edit, so the later comparison is with the edited files and
    // not with the original image.
    const std::string settings = ReadAll(b.image + "/config/FWIni.xml");
    const std::string policy = ReadAll(b.image + "/config/policy/P5.xml");
    b.Click(IDC_QUERY);
    b.Click(IDC_EXTRACTOR_ON);
    b.Click(IDC_SAVE);
    QCOMPARE(b.prompts.messages.size(), size_t(1));
    QCOMPARE(b.prompts.messages[0].text, "Error Saving Sensor Configuration!\n" + message);
    QCOMPARE(b.prompts.messages[0].icon, Icon::Error);
    // The box comes up while the status still says that saving is under way; the error status is
    // set after it is dismissed.
    QCOMPARE(b.prompts.statusAtPrompt, QStringList{"Saving sensor configuration..."});
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Error Saving Sensor Configuration!"));
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("00000000"));
    // The change was not stored, so it still counts as one.
    QVERIFY(b.dlg->m_bChanged);
    QCOMPARE(ReadAll(b.image + "/config/FWIni.xml"), settings);
    QCOMPARE(ReadAll(b.image + "/config/policy/P5.xml"), policy);
    QCOMPARE(b.Resets(), 0);
}

// Waits out the sensor's restart after the save.
void DialogTest::saveChanges() {
    Bench b;
    QVERIFY(b.Start("sk40", kSk40));
    b.Click(IDC_QUERY);
    // The text behind Copy To Clipboard, as the query built it. Further down it must be the same,
    // so a save does not rewrite it with the new values.
    const std::wstring info = b.dlg->m_strSensorInfo;
    b.Baud()->setFocus();
    QTest::keyClick(b.Baud(), Qt::Key_Down); // 57600 -> 115200
    QCOMPARE(b.dlg->m_nBaudCode, 48);
    b.Click(IDC_EXTRACTOR_OFF);
    b.TypeTimeout(QStringLiteral("70000"));
    b.Click(IDC_SAVE);

    QVERIFY(b.prompts.messages.empty());
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor configuration saved!"));
    QVERIFY(b.painted->texts.contains(QStringLiteral("Saving sensor configuration...")));
    // Only Copy is left on. The sensor is restarting, so further edits wait for a new query.
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("00000010"));
    QVERIFY(!b.dlg->m_bChanged);
    QCOMPARE(b.Text(IDC_POLICY), QStringLiteral("V3P05"));
    QVERIFY(b.dlg->m_strSensorInfo == info);
    QCOMPARE(b.Resets(), 1);
    const std::string settings = ReadAll(b.image + "/config/FWIni.xml");
    QVERIFY2(settings.find("<Baud_Rate>48</Baud_Rate>") != std::string::npos, settings.c_str());
    // The pipe reappears when the sensor is back from its restart. Without this wait, of up to 5
    // seconds, the query below could run while no sensor is there.
    QVERIFY(corvtest::WaitForPath(b.root.Root() + "/usb/s0/PIPE_0x00", 5000));

    // What the sensor now says: 70000 went out as its low 16 bits.
    b.Click(IDC_QUERY);
    QVERIFY(b.prompts.messages.empty());
    // 70000 - 65536 = 4464. The dialog now shows what the sensor holds, not what was typed.
    QCOMPARE(b.Timeout()->text(), QStringLiteral("4464"));
    QCOMPARE(b.dlg->m_nTimeout, 4464);
    QVERIFY(b.Button(IDC_EXTRACTOR_OFF)->isChecked());
    QCOMPARE(b.Baud()->currentText(), QStringLiteral("115200"));
    QVERIFY(!b.Button(IDC_NO_TIMEOUT)->isChecked());
}

// Waits out the sensor's restart after the save.
void DialogTest::okSavesAndCloses() {
    Bench b;
    QVERIFY(b.Start("rt20", kRt20));
    b.Click(IDC_QUERY);
    b.Click(IDC_EXTRACTOR_ON);
    b.prompts.answerYes = true;
    QSignalSpy finished(b.dlg.get(), &QDialog::finished);
    b.Click(IDOK);
    QCOMPARE(b.prompts.questions, QStringList{"Do you want to save your changes?"});
    QVERIFY(b.prompts.messages.empty());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    // Exactly one restart: OK saves once, and closing afterwards does not save again.
    QCOMPARE(b.Resets(), 1);

    QVERIFY(corvtest::WaitForPath(b.root.Root() + "/usb/s0/PIPE_0x00", 5000));
    // The dialog is closed but its object lives on in the bench, so the same instance can ask the
    // restarted sensor what was really stored.
    b.Click(IDC_QUERY);
    QVERIFY(b.prompts.messages.empty());
    QCOMPARE(b.dlg->m_nExtractor, 1);
    QCOMPARE(b.dlg->m_nBaudCode, 4);
}

void DialogTest::diagnostics_data() {
    // The prompt's answer: 1 for a chosen folder and 2 for a cancelled browser, the same values
    // CYABFFW returns in folderBrowser.
    QTest::addColumn<int>("browse");
    QTest::addColumn<QStringList>("sensor");   // emulator options after the identity
    QTest::addColumn<QStringList>("statuses"); // painted after the browser, in order
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("counted"); // whether the run got as far as counting the files
    const QStringList failed = {"Saving sensor diagnosics. Please wait...",
                                "Error saving sensor diagnosics!"};
    // 8191 passes and 8190, two rows down, is refused, so the pair pins the lowest accepted
    // firmware from both sides.
    QTest::newRow("written") << 1 << QStringList{"--firmware", "8191"}
                             << QStringList{"Saving sensor diagnosics. Please wait...",
                                            "Successfuly saved sensor diagnosics!"}
                             << true << true;
    QTest::newRow("cancelled") << 2 << QStringList{"--firmware", "8191"} << QStringList{} << false
                               << false;
    QTest::newRow("old firmware") << 1 << QStringList{"--firmware", "8190"} << failed << false
                                  << false;
    // A failure below the root fails the whole archive: nothing is left.
    QTest::newRow("file below the root unreadable")
        << 1 << QStringList{"--firmware", "8191", "--inject", "A:/data/nested|ghost.txt|1|5"}
        << failed << false << true;
    // Unlike the row above, this fails while the folders are still being listed, so no count is
    // ever shown.
    QTest::newRow("folder not entered")
        << 1 << QStringList{"--firmware", "8191", "--inject", "A:/logs|gone|2"} << failed << false
        << false;
}

void DialogTest::diagnostics() {
    QFETCH(int, browse);
    QFETCH(QStringList, sensor);
    QFETCH(QStringList, statuses);
    QFETCH(bool, written);
    QFETCH(bool, counted);
    Bench b;
    // The firmware is left out because each row brings its own. The serial number 40021 returns
    // below in the status, the archive's file name and the word that opens it.
    std::vector<std::string> options = {"--vendor",        "8110", "--product", "8292",
                                        "--serial-number", "40021"};
    for (const QString& option : sensor) {
        options.push_back(option.toStdString());
    }
    QVERIFY(b.Start("archive", options));
    const std::string chosen = b.root.ScratchPath("chosen");
    QCOMPARE(mkdir(chosen.c_str(), 0755), 0);
    b.Click(IDC_QUERY);
    QVERIFY(b.prompts.messages.empty());
    b.prompts.browseAnswer = browse;
    b.prompts.browsePath = QString::fromStdString(chosen);
    // Drops what the opening and the query painted, so the log can be compared with statuses as a
    // whole instead of being searched.
    b.painted->texts.clear();
    ProgressPaintLog progress;
    // The whole run happens inside this click, so the progress log has to exist before it.
    b.Click(IDC_DIAGNOSTICS);

    QCOMPARE(b.prompts.browseTitles, QStringList{"Please select a directory"});
    QCOMPARE(b.prompts.statusAtPrompt, QStringList{"Sensor 40021 connected"});
    QVERIFY(b.prompts.messages.empty());
    // Each text was on the screen before the next step began: nothing but
    // the dialog's own repaint could have shown it.
    QCOMPARE(b.painted->texts, statuses);
    // A written file switches the button off; after a cancel or a failure it stays on for another
    // try.
    QCOMPARE(b.dlg->Control(IDC_DIAGNOSTICS)->isEnabled(), !written);

    // The progress dialog painted while the run went on: the file count
    // from 0 up to all files, or only its first text when the run failed
    // before the files were counted.
    QVERIFY(progress.allModal);
    if (browse != 1) {
        QVERIFY(progress.texts.isEmpty());
    } else if (!counted) {
        QCOMPARE(progress.texts, QStringList{"Reading the sensor's file list..."});
    } else if (!written) {
        // A run that fails after the files were counted stops short of all.
        QVERIFY2(progress.texts.size() >= 2, qPrintable(progress.texts.join('|')));
        QCOMPARE(progress.texts.first(), QStringLiteral("Reading the sensor's file list..."));
        const QRegularExpression count(QStringLiteral("^Archived (\\d+) of (\\d+) files$"));
        // Skips the first text, which is not a count. The numbers must stay strictly below the
        // total, so a failing run never claims to have archived everything.
        for (const QString& text : progress.texts.mid(1)) {
            const QRegularExpressionMatch m = count.match(text);
            QVERIFY2(m.hasMatch() && m.captured(1).toInt() < m.captured(2).toInt(),
                     qPrintable(progress.texts.join('|')));
        }
    }

    const std::map<std::string, std::string> found = ReadTree(chosen);
    if (!written) {
        // A failed or cancelled run leaves the chosen folder empty, with no partial archive
        // behind.
        QVERIFY(found.empty());
        return;
    }
    QCOMPARE(found.size(), size_t(1));
    const std::string name = found.begin()->first;
    // The name must start with the serial number and firmware and end in .cvd. What stands between
    // them is not checked. The length test keeps the start position for the suffix from wrapping
    // below zero.
    QVERIFY2(name.rfind("V40021_FW8191_", 0) == 0 && name.size() > 4 &&
                 name.compare(name.size() - 4, 4, ".cvd") == 0,
             name.c_str());
    const std::string out = b.root.ScratchPath("out");
    // Unpacks with an outside reader, not the program's own code, so a fault shared by writer and
    // reader could not hide. The word is the test constant followed by the serial number.
    const RunResult r =
        PythonExtract(chosen + "/" + name, std::string(CORV_TEST_ARCHIVE_WORD) + "40021", out);
    QVERIFY2(r.exitCode == 0, r.output.c_str());
    std::map<std::string, std::string> expected;
    for (const auto& [path, content] : ReadTree(b.image)) {
        // The folder part of the path, up to and including the last slash. Files in folders whose
        // name starts with a dot are not expected: "logs/.x/a.txt" gives "logs/.x/" and is left
        // out. A dot file itself stays: "logs/.b" gives "logs/". A file at the top gives an empty
        // string and stays too.
        const std::string folders = path.back() == '/' ? path : path.substr(0, path.rfind('/') + 1);
        if (folders.rfind(".", 0) != 0 && folders.find("/.") == std::string::npos) {
            expected[path] = content;
        }
    }
    const std::map<std::string, std::string> extracted = ReadTree(out);
    // Compared first because it prints both counts, while the comparison of the maps only says
    // that they differ.
    QCOMPARE(extracted.size(), expected.size());
    QVERIFY(extracted == expected);

    size_t files = 0;
    for (const auto& entry : expected) {
        // ReadTree marks a folder with a trailing slash; the progress texts count files only.
        files += entry.first.back() != '/';
    }
    const QString all = QString::number(files);
    // At least the opening text, the count of 0 and the final count must have been painted. Counts
    // in between are not checked.
    QVERIFY2(progress.texts.size() >= 3, qPrintable(progress.texts.join('|')));
    QCOMPARE(progress.texts.first(), QStringLiteral("Reading the sensor's file list..."));
    QCOMPARE(progress.texts[1], QStringLiteral("Archived 0 of %1 files").arg(all));
    QCOMPARE(progress.texts.last(), QStringLiteral("Archived %1 of %1 files").arg(all));
}

void DialogTest::aboutBox() {
    Bench b;
    QVERIFY(b.Start("", {}));
    QMenu* menu = b.dlg->WindowMenu();
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    QVERIFY(actions.size() >= 2);
    QAction* about = actions.last();
    QCOMPARE(about->text(), QStringLiteral("&About CorvConfigTool..."));
    QCOMPARE(about->data().toUInt(), 16u);
    QVERIFY(actions[actions.size() - 2]->isSeparator());

    QStringList seen;
    // Runs in place of the modal loop, so nothing blocks. seen grows with each run, which means
    // that first() stays the title from the first run.
    b.prompts.onDialog = [&](QDialog& dialog) {
        seen << dialog.windowTitle();
        for (QLabel* l : dialog.findChildren<QLabel*>()) {
            if (!l->text().isEmpty()) {
                seen << l->text();
            }
        }
        // The static cast holds because the About box is the only dialog this test opens.
        auto* ok = qobject_cast<QPushButton*>(static_cast<CAboutDlg&>(dialog).Control(IDOK));
        // Adds an empty string when OK is missing or is not the default button, and the check on
        // the last entry then fails.
        seen << (ok && ok->isDefault() ? ok->text() : QString());
        return int(QDialog::Accepted);
    };
    about->trigger();
    QCOMPARE(b.prompts.dialogsRun, 1);
    QVERIFY(seen.size() >= 3);
    QCOMPARE(seen.first(), QStringLiteral("About CorvConfigTool"));
    QVERIFY(seen.contains(QStringLiteral("CorvConfigTool Version 4.10")));
    QCOMPARE(seen.last(), QStringLiteral("OK"));

    // The low four bits of a window command are the system's: 0x17 is 16.
    b.dlg->OnSysCommand(0x17);
    QCOMPARE(b.prompts.dialogsRun, 2);
    // 0x20 without its low four bits is 32, not the About command 16, so the count stays at 2.
    b.dlg->OnSysCommand(0x20);
    QCOMPARE(b.prompts.dialogsRun, 2);
    QVERIFY(b.dlg->isVisible());

    // F1 reaches it as well, wherever the focus is in the dialog.
    b.dlg->activateWindow();
    b.dlg->Control(IDC_QUERY)->setFocus();
    // Sent to the focused Query button and not to the dialog, so it shows that the key is picked
    // up from a child control.
    QTest::keyClick(b.dlg->Control(IDC_QUERY), Qt::Key_F1);
    QCOMPARE(b.prompts.dialogsRun, 3);
    QCOMPARE(seen.first(), QStringLiteral("About CorvConfigTool"));
}

void DialogTest::folderBrowser_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("folder chosen") << true;
    QTest::newRow("cancelled") << false;
}

void DialogTest::folderBrowser() {
    QFETCH(bool, accept);
    corvtest::DeviceRootScope root;
    const QString folder = QString::fromStdString(root.ScratchPath("pick"));
    QVERIFY(QDir().mkpath(folder));
    CYABFFW browser(nullptr, QStringLiteral("Please select a directory"));
    QString title;
    // Queued before DoModal blocks; it fires inside the browser's own event loop, the one moment
    // when the browser exists and can be answered.
    QTimer::singleShot(0, [&] {
        QFileDialog* shown = browser.GetBrowser();
        if (!shown) {
            return;
        }
        title = shown->windowTitle();
        shown->setDirectory(folder);
        if (accept) {
            // The cast is needed because accept is protected in QFileDialog and public in QDialog.
            // The call is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(shown)->accept();
        } else {
            shown->reject();
        }
    });
    const int answer = browser.DoModal();
    QCOMPARE(title, QStringLiteral("Please select a directory"));
    QCOMPARE(answer, accept ? 1 : 2);
    QCOMPARE(browser.GetPath(), accept ? folder : QString());
    // GetBrowser is null again once DoModal has returned, so the pointer may be used only while
    // the browser is open.
    QCOMPARE(browser.GetBrowser(), static_cast<QFileDialog*>(nullptr));
}

// The program's own browser opens at the home folder, then where the last
// folder was chosen in this run; a cancelled browser changes nothing.
void DialogTest::folderBrowserStart() {
    corvtest::DeviceRootScope root;
    const QString home = QString::fromStdString(root.ScratchPath("home"));
    const QString pick = home + QStringLiteral("/archives");
    QVERIFY(QDir().mkpath(pick));
    const QByteArray oldHome = qgetenv("HOME");
    // Qt takes the home folder from this variable on Unix, so the browser's starting point is
    // under the test's control. The old value is put back before the final comparison.
    qputenv("HOME", home.toLocal8Bit());
    QtDialogPrompts prompts;
    QStringList opened;
    // Each answer: choose a folder (or cancel) in the browser that is open.
    const auto answer = [&](const QString& choose) {
        // The path is captured by copy because the timer fires after this lambda has returned;
        // opened belongs to the test and outlives it.
        QTimer::singleShot(0, [&opened, choose] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!shown) {
                return;
            }
            // Noted before setDirectory moves the browser, so it records where the browser opened.
            opened << shown->directory().absolutePath();
            if (choose.isEmpty()) {
                shown->reject();
                return;
            }
            shown->setDirectory(choose);
            static_cast<QDialog*>(shown)->accept();
        });
    };
    QString path;
    answer(pick);
    QCOMPARE(prompts.BrowseForFolder(nullptr, QStringLiteral("Please select a directory"), path),
             1);
    QCOMPARE(path, pick);
    answer(QString());
    QCOMPARE(prompts.BrowseForFolder(nullptr, QStringLiteral("Please select a directory"), path),
             2);
    answer(home);
    QCOMPARE(prompts.BrowseForFolder(nullptr, QStringLiteral("Please select a directory"), path),
             1);
    answer(QString());
    QCOMPARE(prompts.BrowseForFolder(nullptr, QStringLiteral("Please select a directory"), path),
             2);
    qputenv("HOME", oldHome);
    // First the home folder; then pick, chosen in run one; pick again, because the cancel in run
    // two changed nothing; and home, chosen in run three.
    QCOMPARE(opened, (QStringList{home, pick, pick, home}));
}

// A service sensor whose pipe never appears makes the device access library
// print a diagnostic: the console tool shows it, the desktop program not.
void DialogTest::libraryOutputGoesNowhere() {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    const std::string image = root.CopyImage("rt20");
    QVERIFY2(emu.Start({"--service", "--service-sensor", "3", "--image", image, "--vendor", "8110",
                        "--product", "8292", "--service-missing-pipe"}),
             emu.Error().c_str());
    // Run first to prove that the library really prints something in this setup. Without that, the
    // empty output of the desktop program would show nothing.
    const corvtest::RunResult console =
        corvtest::RunProgram(corvtest::BinPath("CorvCfgTool"), {"-d"});
    QVERIFY2(console.out.find("\nError occurred while creating the pipe") != std::string::npos,
             console.out.c_str());

    const std::string shot = root.ScratchPath("shot.png");
    const corvtest::RunResult desktop =
        corvtest::RunProgram(corvtest::BinPath("CorvConfigTool"), {"--screenshot", shot});
    QCOMPARE(desktop.exitCode, 4); // the query failed
    // Standard output must be empty, while the program's own error report is expected on standard
    // error.
    QCOMPARE(desktop.out, std::string());
    QVERIFY2(desktop.err.find("Error Loading Sensor Configuration!") != std::string::npos,
             desktop.err.c_str());
}

// Two sensors: the list above the groups, named by its caption, first in the
// tab order; a choice queries the sensor chosen; a change is asked about
// before another sensor is chosen; and the list follows the sensors away.
void DialogTest::sensorChoice() {
    Bench b;
    // Copied before Start because its path is part of the options; the bench's root is ready as
    // soon as the bench exists.
    const std::string second = b.root.CopyImage("sk40");
    QVERIFY(b.Start("rt20", With(kRt20, SecondSk40(second))));
    const QSize opened = b.dlg->size();
    const int okTop = b.dlg->Control(IDOK)->y();
    QVERIFY(b.Sensors()->isVisible());
    QTRY_COMPARE(b.SensorLines(), QStringList({kRt20Line, kSk40Line}));
    QCOMPARE(b.Sensors()->currentText(), QString::fromLatin1(kRt20Line));
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Query for the connected sensor's information..."));
    // Finding sensors does not query them: the first one is preselected, but nothing is loaded
    // until the user asks.
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("00000000"));

    auto* caption = b.Label(IDC_SENSOR_CAPTION);
    QCOMPARE(caption->text(), QStringLiteral("Sensor:"));
    QCOMPARE(caption->buddy(), b.Sensors());
    // A row as wide as the two groups, above them, there from the start:
    // the second sensor moved nothing.
    QList<QGroupBox*> groups = b.dlg->findChildren<QGroupBox*>();
    QCOMPARE(groups.size(), 2);
    // findChildren does not promise an order from left to right, and the checks below need the
    // left group first.
    std::sort(groups.begin(), groups.end(),
              [](QGroupBox* l, QGroupBox* r) { return l->x() < r->x(); });
    QCOMPARE(caption->x(), groups[0]->x());
    QCOMPARE(b.Sensors()->geometry().right(), groups[1]->geometry().right());
    QVERIFY(b.Sensors()->geometry().bottom() < groups[0]->y());
    QVERIFY(caption->geometry().bottom() < groups[0]->y());
    QCOMPARE(b.dlg->size(), opened);
    QCOMPARE(b.dlg->Control(IDOK)->y(), okTop);
    // Tab order: after the two closing buttons, before the first group.
    QList<QWidget*> chain;
    // The focus chain also holds widgets that Tab skips, such as labels. Only those that accept
    // tab focus are collected, until there are two.
    for (QWidget* w = b.dlg->Control(IDCANCEL)->nextInFocusChain(); chain.size() < 2;
         w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) {
            chain << w;
        }
    }
    QCOMPARE(chain, (QList<QWidget*>{b.Sensors(), b.Baud()}));

    b.StepSensor(Qt::Key_Down);
    QTRY_COMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor 40123 connected"));
    QCOMPARE(b.Text(IDC_SERIAL), QStringLiteral("40123"));
    QVERIFY(QString::fromStdString(b.dlg->ChosenSensorPath()).endsWith("/usb/s1"));
    QVERIFY(b.prompts.questions.isEmpty());

    // A change, then the other sensor: No drops it and the other is queried.
    b.Click(IDC_EXTRACTOR_OFF);
    QVERIFY(b.dlg->m_bChanged);
    b.prompts.answerYes = false;
    b.StepSensor(Qt::Key_Up);
    QTRY_COMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor 20417 connected"));
    QCOMPARE(b.prompts.questions, QStringList{"Do you want to save your changes?"});
    QCOMPARE(b.Text(IDC_SERIAL), QStringLiteral("20417"));
    QVERIFY(!b.dlg->m_bChanged);
    // Answering No writes nothing: neither sensor was restarted.
    QCOMPARE(b.Resets(), 0);

    // Both pulled out: the chosen one is said to be gone, and the list
    // says there is none.
    QCOMPARE(b.emu.Stop(), 0);
    QTRY_COMPARE(b.SensorLines(), QStringList{"No sensor found"});
    QCOMPARE(b.Sensors()->currentText(), QStringLiteral("No sensor found"));
    // The status names the sensor that was last queried, though both disappeared together.
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor 20417 disconnected"));
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("00000000"));
    for (int id : kValueFields) {
        QCOMPARE(b.Text(id), QStringLiteral("---"));
    }
    // Query stays usable with an empty list, and it reports the failure in a box instead of doing
    // nothing.
    b.Click(IDC_QUERY);
    QCOMPARE(b.prompts.messages.size(), size_t(1));
    QVERIFY(b.prompts.messages[0].text.startsWith("Error Loading Sensor Configuration!\n"));
}

// One sensor at a time: the list shows that one, and the dialog serves
// whichever sensor is attached, also one put in the place of another.
void DialogTest::oneSensorAtATime() {
    Bench b;
    QVERIFY(b.Start("rt20", kRt20));
    const QSize single = b.dlg->size();
    // Waits until the dialog has found the sensor; the checks after it read the list directly.
    QTRY_VERIFY(!b.dlg->ChosenSensorPath().empty());
    QCOMPARE(b.SensorLines(), QStringList{kRt20Line});
    QCOMPARE(b.Sensors()->currentText(), QString::fromLatin1(kRt20Line));
    QVERIFY(b.Sensors()->isVisible());
    QVERIFY(b.Label(IDC_SENSOR_CAPTION)->isVisible());
    QCOMPARE(b.dlg->size(), single);
    b.Click(IDC_QUERY);
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor 20417 connected"));

    QCOMPARE(b.emu.Stop(), 0);
    QTRY_COMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor 20417 disconnected"));
    QCOMPARE(EnabledPattern(*b.dlg), QStringLiteral("00000000"));

    // A second emulator process in the same device root, started once the first has stopped. It
    // attaches as s1, so the dialog cannot simply keep using the path it had.
    corvtest::Emulator other;
    QVERIFY2(other.Start(With({"--usb", "s1", "--image", b.root.CopyImage("sk40")}, kSk40)),
             other.Error().c_str());
    // The new sensor is chosen but not queried: the status goes back to the invitation, and the
    // click below loads it.
    QTRY_COMPARE(b.Text(IDC_STATUS),
                 QStringLiteral("Query for the connected sensor's information..."));
    QVERIFY(QString::fromStdString(b.dlg->ChosenSensorPath()).endsWith("/usb/s1"));
    QCOMPARE(b.SensorLines(), QStringList{"0  USB  40123 SK40"});
    QCOMPARE(b.Sensors()->currentText(), QStringLiteral("0  USB  40123 SK40"));
    QCOMPARE(b.dlg->size(), single);
    b.Click(IDC_QUERY);
    QCOMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor 40123 connected"));
    QVERIFY(b.prompts.messages.empty());
}

// Waits out the sensor's restart after the save. Yes to the question saves
// the changes to the sensor they were made for, counting the restart down,
// and then queries the one chosen.
void DialogTest::switchSavesFirst() {
    Bench b;
    const std::string second = b.root.CopyImage("sk40");
    QVERIFY(b.Start("rt20", With(kRt20, SecondSk40(second))));
    // The first sensor's files, kept to show at the end that the save went to the second one only.
    const std::string firstSettings = ReadAll(b.image + "/config/FWIni.xml");
    const std::string firstPolicy = ReadAll(b.image + "/config/policy/P5.xml");
    QTRY_COMPARE(b.SensorLines(), QStringList({kRt20Line, kSk40Line}));
    b.StepSensor(Qt::Key_Down);
    QTRY_COMPARE(b.Text(IDC_STATUS), QStringLiteral("Sensor 40123 connected"));
    b.Click(IDC_EXTRACTOR_OFF);
    b.prompts.answerYes = true;
    b.painted->texts.clear();
    b.StepSensor(Qt::Key_Up);
    // The save, a countdown from 4 seconds and the following query all run in this wait, which
    // leaves too little room in the usual 5 seconds of QTRY_COMPARE.
    QTRY_COMPARE_WITH_TIMEOUT(b.Text(IDC_STATUS), QStringLiteral("Sensor 20417 connected"), 15000);
    QCOMPARE(b.prompts.questions, QStringList{"Do you want to save your changes?"});
    QVERIFY(b.prompts.messages.empty());
    QVERIFY2(PaintedInOrder(b.painted->texts,
                            {"Saving sensor configuration...",
                             "Waiting for the sensor to restart... 4 s",
                             "Waiting for the sensor to restart... 3 s",
                             "Waiting for the sensor to restart... 2 s",
                             "Waiting for the sensor to restart... 1 s",
                             "Loading sensor configuration...", "Sensor 20417 connected"}),
             qPrintable(b.painted->texts.join('|')));
    QCOMPARE(b.Resets(), 1);
    // What the save left on the second sensor: no Active.xml, and a V3P05.xml with
    // TemplateReturned at 0.
    QVERIFY(!QFile::exists(QString::fromStdString(second + "/config/policy/Active.xml")));
    QVERIFY(ReadAll(second + "/config/policy/V3P05.xml").find("<TemplateReturned>0<") !=
            std::string::npos);
    QCOMPARE(ReadAll(b.image + "/config/FWIni.xml"), firstSettings);
    QCOMPARE(ReadAll(b.image + "/config/policy/P5.xml"), firstPolicy);
}

// The device service's sensors are listed as the service's, and chosen and
// queried like any other.
void DialogTest::serviceSensors() {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    // Bench is not used here because its Start always attaches the image as USB sensor s0.
    // --service is given once, and then each --service-sensor group carries its own image and
    // identity.
    QVERIFY2(
        emu.Start(With(
            With({"--service", "--service-sensor", "3", "--image", root.CopyImage("rt20")}, kRt20),
            With({"--service-sensor", "3", "--image", root.CopyImage("sk40")}, kSk40))),
        emu.Error().c_str());
    ScriptedPrompts prompts;
    CCorvConfigToolDlg dlg(prompts);
    dlg.SetWorkFolder(std::wstring(root.Scratch().begin(), root.Scratch().end()));
    dlg.show();
    auto* list = qobject_cast<QComboBox*>(dlg.Control(IDC_SENSOR));
    QTRY_COMPARE(list->count(), 2);
    QCOMPARE(list->itemText(0), QStringLiteral("0  Service  20417 RT20"));
    QCOMPARE(list->itemText(1), QStringLiteral("1  Service  40123 SK40"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    auto* status = qobject_cast<QLabel*>(dlg.Control(IDC_STATUS));
    QTRY_COMPARE(status->text(), QStringLiteral("Sensor 40123 connected"));
    QVERIFY(prompts.messages.empty());

    QCOMPARE(emu.Stop(), 0);
    QTRY_COMPARE(list->itemText(0), QStringLiteral("No sensor found"));
    QCOMPARE(status->text(), QStringLiteral("Sensor 40123 disconnected"));
}

// Creates the QApplication and runs the slots. The moc file is included after it because the
// Q_OBJECT class is defined in a source file, so its generated code has to be compiled together
// with it.
QTEST_MAIN(DialogTest)
#include "DialogTest.moc"
