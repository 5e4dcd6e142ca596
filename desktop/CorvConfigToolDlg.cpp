// CCorvConfigToolDlg: controls, data exchange, handlers.
#include "CorvConfigToolDlg.h"

#include "AboutDlg.h"
#include "BackupFileSystem.h"
#include "BackupProgressDlg.h"
#include "ConfigContext.h"
#include "DialogPrompts.h"
#include "DialogUnits.h"
#include "ProgramIcon.h"
#include "Resource.h"
#include "SensorMonitor.h"
#include "TextUtil.h"
#include "XColorStatic.h"
#include "api/TarnRoute.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The eight controls that EnableControls switches, in its order.
const int kSwitched[] = {IDC_EXTRACTOR_OFF, IDC_EXTRACTOR_ON, IDC_BAUD, IDC_TIMEOUT,
                         IDC_NO_TIMEOUT,    IDC_SAVE,         IDC_COPY, IDC_DIAGNOSTICS};

const int kValueFields[] = {IDC_SERIAL, IDC_DEVICE_TYPE, IDC_FIRMWARE, IDC_BOARD, IDC_POLICY};

const struct {
    const char* text;
    int code;
} kBaudRates[] = {{"2400", 1},   {"9600", 4},   {"19200", 8},
                  {"38400", 16}, {"57600", 24}, {"115200", 48}};

const char kChangedStatus[] = "Click Save Changes to commit configuration to sensor.";
const char kSelectBaud[] = "Please select a valid baud rate";
// The data exchange's own refusal of a text that is no whole number.
const char kParseInt[] = "Please enter an integer.";
const char kOpeningStatus[] = "Query for the connected sensor's information...";
const char kSaveQuestion[] = "Do you want to save your changes?";
const char kNoSensor[] = "No sensor found";

// The sensor row above the two groups, in dialog units: the rest of the
// dialog is designed from its top and laid out this much lower.
constexpr int kSensorRowHeight = 20;
// After a save the chosen sensor may stay away this long while it restarts
// (the save's own wait is shorter than some sensors' restart) before its
// absence counts as its removal.
constexpr int64_t kRestartGraceMs = 15000;

int64_t NowMs() {
    return CSensorMonitor::NowMs();
}

// A record text from the sensor, bounded by its field even when the
// terminating zero is missing.
std::string RecordText(const char* field, size_t capacity) {
    return std::string(field, strnlen(field, capacity));
}

QString Shown(const std::string& narrow) {
    return QString::fromStdWString(Widen(narrow));
}

// The whole-number reading of the data exchange: white space around an
// optional sign and decimal digits, within the range of int.
bool ParseWholeNumber(const QString& text, int& value) {
    const std::string narrow = Narrow(text.toStdWString());
    const char* begin = narrow.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// One line of the sensor list: "0  USB  1234 RT20", or the reason the sensor
// cannot be read in place of its identity.
QString SensorLine(const SurveyRow& row) {
    const char* route = row.route == TARN_ROUTE_SERVICE ? "Service" : row.route == 0 ? "?" : "USB";
    QString line = QStringLiteral("%1  %2  ").arg(row.index).arg(QString::fromLatin1(route));
    if (row.readable) {
        const int32_t type = DeviceTypeOf(row.config.vendorId, row.config.productId);
        line += QStringLiteral("%1 %2")
                    .arg(row.Serial())
                    .arg(QString::fromLatin1(DeviceTypeName(type)));
    } else {
        line += Shown(row.reason);
    }
    return line;
}

const SurveyRow* FindRow(const std::vector<SurveyRow>& rows, const std::string& path) {
    for (const SurveyRow& row : rows) {
        if (!path.empty() && row.path == path) {
            return &row;
        }
    }
    return nullptr;
}

void SetId(QWidget* w, int id) {
    w->setObjectName(QString::number(id));
    w->setProperty("ctrlId", id);
}

void SetDesign(QWidget* w, int x, int y, int cx, int cy) {
    w->setProperty("dluRect", QRect(x, y, cx, cy));
}

} // namespace

CCorvConfigToolDlg::CCorvConfigToolDlg(IDialogPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_Prompts(prompts), m_hIcon(ProgramIcon()) {
    setObjectName(QString::number(IDD_CORVCONFIGTOOL_DIALOG));
    setWindowTitle(QStringLiteral("Corvanta Sensor Configuration Tool"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(DialogTemplateFont());
    CreateControls();
    LayOut();
    // The toolkit's own initialisation of a dialog: initial values into the
    // controls, then the dialog's opening.
    UpdateData(false);
    OnInitDialog();
    // The rows reach the dialog through its own event queue, so they are
    // taken between two events, never inside an action.
    m_Monitor =
        std::make_unique<CSensorMonitor>([this](const std::vector<SurveyRow>& rows, int64_t began) {
            QMetaObject::invokeMethod(
                this, [this, rows, began] { OnSurvey(rows, began); }, Qt::QueuedConnection);
        });
}

CCorvConfigToolDlg::~CCorvConfigToolDlg() {
    // Before the dialog goes: the monitor's thread hands rows to it.
    m_Monitor.reset();
}

// Brackets one sensor action (a query, a save, the diagnostics archive).
class CCorvConfigToolDlg::Action {
public:
    explicit Action(CCorvConfigToolDlg& dialog) : m_Dialog(dialog) { m_Dialog.BeginAction(); }
    ~Action() { m_Dialog.EndAction(); }
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

private:
    CCorvConfigToolDlg& m_Dialog;
};

void CCorvConfigToolDlg::CreateControls() {
    auto button = [this](int id, const char* text, int x, int y, int cx, int cy) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setAutoDefault(false);
        SetId(b, id);
        SetDesign(b, x, y, cx, cy);
        return b;
    };
    auto label = [this](const char* text, int x, int y, int cx, int cy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        SetDesign(l, x, y, cx, cy);
    };
    auto group = [this](const char* text, int x, int y, int cx, int cy) {
        auto* g = new QGroupBox(QString::fromLatin1(text), this);
        SetDesign(g, x, y, cx, cy);
        g->lower();
    };
    auto value = [this](int id, int x, int y) {
        auto* v = new CXColorStatic(QStringLiteral("val"), this);
        SetId(v, id);
        SetDesign(v, x, y, 94, 10);
    };

    m_Ok = button(IDOK, "OK", 364, 90, 44, 16);
    m_Ok->setDefault(true);
    connect(m_Ok, &QPushButton::clicked, this, &CCorvConfigToolDlg::accept);
    m_Cancel = button(IDCANCEL, "Cancel", 408, 90, 44, 16);
    connect(m_Cancel, &QPushButton::clicked, this, &CCorvConfigToolDlg::reject);

    group("Sensor Information", 7, 7, 172, 99);
    label("Serial Number:", 14, 23, 67, 10);
    value(IDC_SERIAL, 80, 23);
    label("Device Type:", 14, 43, 67, 10);
    value(IDC_DEVICE_TYPE, 80, 43);
    label("Firmware Rev:", 14, 63, 67, 10);
    value(IDC_FIRMWARE, 80, 63);
    label("Board Rev:", 14, 83, 67, 10);
    value(IDC_BOARD, 80, 83);

    group("Sensor Configuration", 187, 7, 172, 99);
    label("Policy:", 194, 23, 67, 10);
    value(IDC_POLICY, 260, 23);
    label("RS232 Baudrate:", 194, 44, 67, 8);
    m_Baud = new QComboBox(this);
    m_Baud->setMaxVisibleItems(6);
    SetId(m_Baud, IDC_BAUD);
    SetDesign(m_Baud, 260, 42, 92, 30);
    // A pick from the list (activated, also for the row already chosen) and
    // a selection moved any other way the user can move it (accessibility)
    // are one selection change; the dialog's own selections are none.
    connect(m_Baud, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!m_Updating) {
            HandledInThisEvent(m_BaudHandled);
            OnBaudSelection();
        }
    });
    connect(m_Baud, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (!TakeHandled(m_BaudHandled)) {
            OnBaudSelection();
        }
    });

    label("Extractor:", 194, 64, 67, 8);
    m_Off = new QRadioButton(QStringLiteral("Off"), this);
    SetId(m_Off, IDC_EXTRACTOR_OFF);
    SetDesign(m_Off, 260, 63, 27, 10);
    m_On = new QRadioButton(QStringLiteral("On"), this);
    SetId(m_On, IDC_EXTRACTOR_ON);
    SetDesign(m_On, 294, 63, 25, 10);
    m_ExtractorGroup = new QButtonGroup(this);
    m_ExtractorGroup->addButton(m_Off, 0);
    m_ExtractorGroup->addButton(m_On, 1);
    // A button turned on by the user (a click, the keyboard, a screen
    // reader's toggle) is one extractor change; so is a click on the button
    // already on, which turns nothing on. The dialog's own data exchange is
    // no change.
    for (QRadioButton* radio : {m_Off, m_On}) {
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked && !m_Updating) {
                HandledInThisEvent(m_ExtractorHandled);
                OnExtractorClick();
            }
        });
        connect(radio, &QRadioButton::clicked, this, [this] {
            if (!TakeHandled(m_ExtractorHandled)) {
                OnExtractorClick();
            }
        });
    }

    label("Timeout (sec):", 194, 84, 67, 8);
    m_Timeout = new QLineEdit(this);
    SetId(m_Timeout, IDC_TIMEOUT);
    SetDesign(m_Timeout, 260, 81, 58, 14);
    // Every change of the text but the dialog's own (a query, the None
    // toggle) is an edit: typed, pasted, or set through accessibility.
    connect(m_Timeout, &QLineEdit::textChanged, this, [this] {
        if (!m_Updating) {
            OnTimeoutEdit();
        }
    });
    m_NoTimeout = new QCheckBox(QStringLiteral("None"), this);
    SetId(m_NoTimeout, IDC_NO_TIMEOUT);
    SetDesign(m_NoTimeout, 321, 83, 33, 10);
    // Flipped by the user any way (click, Space, a screen reader's toggle);
    // the dialog's own data exchange does not count.
    connect(m_NoTimeout, &QCheckBox::toggled, this, [this] {
        if (!m_Updating) {
            OnNoneToggle();
        }
    });

    connect(button(IDC_QUERY, "Query Sensor", 364, 10, 88, 16), &QPushButton::clicked, this,
            &CCorvConfigToolDlg::OnQuery);
    connect(button(IDC_COPY, "Copy To Clipboard", 364, 30, 88, 16), &QPushButton::clicked, this,
            &CCorvConfigToolDlg::OnCopy);
    connect(button(IDC_SAVE, "Save Changes", 364, 50, 88, 16), &QPushButton::clicked, this,
            &CCorvConfigToolDlg::OnSaveChanges);
    connect(button(IDC_DIAGNOSTICS, "Create Diagnostics File", 364, 70, 88, 16),
            &QPushButton::clicked, this, &CCorvConfigToolDlg::OnDiagnostics);

    // The sensor row. Made after the other controls, so that the baud rate
    // list stays the dialog's first list to whoever walks its children, and
    // before the status line, which stays its last text.
    m_SensorCaption = new QLabel(QStringLiteral("Sensor:"), this);
    m_SensorCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetId(m_SensorCaption, IDC_SENSOR_CAPTION);
    SetDesign(m_SensorCaption, 7, 9, 32, 8);
    m_Sensor = new QComboBox(this);
    SetId(m_Sensor, IDC_SENSOR);
    SetDesign(m_Sensor, 40, 7, 319, 60);
    // A screen reader names the list by its caption: a combo box's own name
    // is its current line.
    m_SensorCaption->setBuddy(m_Sensor);
    // Taken after the pick is over (the popup closed), so that the question
    // about unsaved changes does not open under it.
    connect(m_Sensor, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!m_Updating) {
            QTimer::singleShot(0, this, &CCorvConfigToolDlg::OnSensorSelection);
        }
    });

    m_Status = new CXColorStatic(QStringLiteral("Status"), this);
    SetId(m_Status, IDC_STATUS);
    SetDesign(m_Status, 8, 109, 419, 22);

    // Tab order as the template lists the controls.
    QWidget* previous = nullptr;
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->focusPolicy() & Qt::TabFocus) {
            if (previous) {
                setTabOrder(previous, w);
            }
            previous = w;
        }
    }
    // The sensor list comes before the first group, as it stands above it.
    setTabOrder(m_Cancel, m_Sensor);
    setTabOrder(m_Sensor, m_Baud);
}

void CCorvConfigToolDlg::LayOut() {
    const DialogUnits du(font());
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant design = w->property("dluRect");
        if (!design.isValid()) {
            continue;
        }
        const QRect r = design.toRect();
        const bool row = w == m_Sensor || w == m_SensorCaption;
        QRect px = du.Rect(r.x(), r.y() + (row ? 0 : kSensorRowHeight), r.width(), r.height());
        if (w == m_Baud || w == m_Sensor) {
            // The designed height includes the dropped-down list; the closed
            // box is as tall as its font makes it.
            px.setHeight(static_cast<QComboBox*>(w)->sizeHint().height());
        }
        w->setGeometry(px);
    }
    setFixedSize(du.X(460), du.Y(138 + kSensorRowHeight));
}

void CCorvConfigToolDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_Status) {
        LayOut();
    }
}

QWidget* CCorvConfigToolDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

bool CCorvConfigToolDlg::UpdateData(bool saveAndValidate) {
    return DoDataExchange(saveAndValidate);
}

void CCorvConfigToolDlg::HandledInThisEvent(bool& handled) {
    handled = true;
    // The click that caused the change, if any, reports itself before control
    // returns to the event loop; after that the mark is stale.
    QTimer::singleShot(0, this, [&handled] { handled = false; });
}

bool CCorvConfigToolDlg::TakeHandled(bool& handled) {
    const bool was = handled;
    handled = false;
    return was;
}

bool CCorvConfigToolDlg::DoDataExchange(bool saveAndValidate) {
    if (!saveAndValidate) {
        const QScopedValueRollback<bool> own(m_Updating, true);
        m_Timeout->setText(QString::number(m_nTimeout));
        // No button for a value outside the pair: both show unchecked.
        m_ExtractorGroup->setExclusive(false);
        m_Off->setChecked(m_nExtractor == 0);
        m_On->setChecked(m_nExtractor == 1);
        m_ExtractorGroup->setExclusive(true);
        m_NoTimeout->setChecked(m_bNoTimeout != 0);
        return true;
    }
    // The timeout comes first: a refused text leaves it and everything after
    // it with the values held before.
    int timeout = 0;
    if (!ParseWholeNumber(m_Timeout->text(), timeout)) {
        m_Prompts.Message(this, QString::fromLatin1(kParseInt), IDialogPrompts::Icon::Warning);
        m_Timeout->setFocus();
        m_Timeout->selectAll();
        return false;
    }
    m_nTimeout = timeout;
    m_nExtractor = m_Off->isChecked() ? 0 : m_On->isChecked() ? 1 : -1;
    m_bNoTimeout = m_NoTimeout->isChecked() ? 1 : 0;
    return true;
}

bool CCorvConfigToolDlg::OnInitDialog() {
    const QString aboutText = QString::fromLatin1(LoadAboutMenuText());
    m_WindowMenu = new QMenu(this);
    m_WindowMenu->addAction(QStringLiteral("Mi&nimize"))->setData(SC_MINIMIZE);
    m_WindowMenu->addAction(QStringLiteral("&Close"))->setData(SC_CLOSE);
    if (!aboutText.isEmpty()) {
        m_WindowMenu->addSeparator();
        m_WindowMenu->addAction(aboutText)->setData(IDM_ABOUTBOX);
    }
    connect(m_WindowMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toUInt()); });

    setWindowIcon(m_hIcon);
    m_strSensorInfo.clear();
    for (int id : kValueFields) {
        auto* field = static_cast<CXColorStatic*>(Control(id));
        field->SetBold(true);
        SetValueField(id, QStringLiteral("---"));
    }
    SetStatus(QString::fromLatin1(kOpeningStatus));
    EnableControls(0);
    m_bChanged = false;

    const QScopedValueRollback<bool> own(m_Updating, true);
    for (const auto& rate : kBaudRates) {
        m_Baud->addItem(QString::fromLatin1(rate.text));
        m_Baud->setItemData(m_Baud->count() - 1, rate.code);
    }
    m_Baud->setCurrentIndex(-1);
    UpdateData(true);

    // F1, the usual key for help, shows the about box as its menu entry does.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    return true;
}

void CCorvConfigToolDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_Monitor->Start();
}

void CCorvConfigToolDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_WindowMenu->popup(event->globalPos());
}

void CCorvConfigToolDlg::OnSysCommand(unsigned id) {
    switch (id & 0xFFF0) {
    case IDM_ABOUTBOX: {
        CAboutDlg about(this);
        m_Prompts.RunDialog(about);
        break;
    }
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_CLOSE:
        reject();
        break;
    default:
        break;
    }
}

void CCorvConfigToolDlg::SetStatus(const QString& text) {
    m_Status->SetTextNow(text);
}

void CCorvConfigToolDlg::SetValueField(int id, const QString& text) {
    static_cast<CXColorStatic*>(Control(id))->SetTextNow(text);
}

void CCorvConfigToolDlg::EnableControls(int mode) {
    const bool active = mode == 1 || mode == 2;
    for (int id : kSwitched) {
        bool on = active;
        if (id == IDC_TIMEOUT) {
            on = active && m_bNoTimeout == 0;
        } else if (id == IDC_SAVE) {
            on = mode == 2;
        }
        Control(id)->setEnabled(on);
    }
}

void CCorvConfigToolDlg::EndChange() {
    for (int id : kSwitched) {
        Control(id)->setEnabled(id != IDC_TIMEOUT || m_bNoTimeout == 0);
    }
    SetStatus(QString::fromLatin1(kChangedStatus));
    m_bChanged = true;
}

void CCorvConfigToolDlg::PrepareContext(ConfigContext& context) const {
    if (!m_WorkFolder.empty()) {
        context.m_Work_Folder = m_WorkFolder;
    }
    context.m_Sensor.path = m_ChosenPath;
}

void CCorvConfigToolDlg::BeginAction() {
    m_Busy = true;
    m_Monitor->SetPaused(true);
    m_Sensor->setEnabled(false);
}

void CCorvConfigToolDlg::EndAction() {
    m_Busy = false;
    m_Sensor->setEnabled(true);
    m_Monitor->SetPaused(false);
    if (m_SurveyPending) {
        m_SurveyPending = false;
        ApplySurvey();
    }
}

void CCorvConfigToolDlg::ClearSensorFields() {
    for (int id : kValueFields) {
        SetValueField(id, QStringLiteral("---"));
    }
    m_nBaudCode = 0;
    m_nExtractor = 0;
    m_nTimeout = 0;
}

void CCorvConfigToolDlg::OnQuery() {
    if (m_Busy) {
        return; // a click let through by the restart wait
    }
    const Action action(*this);
    m_bChanged = false;
    ConfigContext context;
    PrepareContext(context);
    SetStatus(QStringLiteral("Loading sensor configuration..."));
    context.m_Message.clear();
    std::memset(&context.m_Config, 0, sizeof context.m_Config);

    int result = context.Query();

    if (result != 0) {
        m_Prompts.Message(this,
                          QStringLiteral("Error Loading Sensor Configuration!\n") +
                              QString::fromStdWString(context.m_Message),
                          IDialogPrompts::Icon::Error);
        SetStatus(QStringLiteral("Error Loading Sensor Configuration!"));
        ClearSensorFields();
        EnableControls(0);
        return;
    }

    // It answered: whatever a survey from before says, it is attached.
    m_ChosenSeenAt = NowMs();
    if (m_ChosenGone && !m_ChosenPath.empty()) {
        m_ChosenGone = false;
        FillSensorList();
    }
    const SensorConfig config = context.m_Config;
    SetStatus(QString::asprintf("Sensor %d connected", config.m_Serial_Number));
    const QString typeName = QString::fromLatin1(DeviceTypeName(config.m_Device_Type));
    const std::string board = RecordText(config.m_Board_Rev, sizeof config.m_Board_Rev);
    const std::string policy = RecordText(config.m_Policy, sizeof config.m_Policy);
    SetValueField(IDC_SERIAL, QString::number(config.m_Serial_Number));
    SetValueField(IDC_DEVICE_TYPE, typeName);
    SetValueField(IDC_FIRMWARE, QString::number(config.m_Firmware_Rev));
    SetValueField(IDC_BOARD, Shown(board));
    SetValueField(IDC_POLICY, Shown(policy));

    m_nBaudCode = config.m_Baud_Code;
    m_nExtractor = config.m_Extractor;
    m_nTimeout = config.m_Default_Timeout;
    m_bNoTimeout = config.m_Default_Timeout == 0 ? 1 : 0;

    const long long baud = static_cast<long long>(config.m_Baud_Code) * 2400;
    {
        const QScopedValueRollback<bool> own(m_Updating, true);
        m_Baud->setCurrentIndex(m_Baud->findText(QString::number(baud), Qt::MatchExactly));
    }

    std::string info = Format("Sensor %d information\r\n", config.m_Serial_Number);
    info += Format("Serial Number: %d\r\n", config.m_Serial_Number);
    info += Format("Device Type:   %s\r\n", DeviceTypeName(config.m_Device_Type));
    info += Format("Firmware Rev:  %d\r\n", config.m_Firmware_Rev);
    info += Format("Board Rev:     %s\r\n", board.c_str());
    info += Format("Policy:        %s\r\n", policy.c_str());
    info += Format("RS232 Baud:    %lld\r\n", baud);
    info += Format("Extractor:     %s\r\n", config.m_Extractor == 1 ? "On" : "Off");
    if (config.m_Default_Timeout == 0) {
        info += "Def Timeout:   None\r\n";
    } else {
        info += Format("Def Timeout:   %d\r\n", config.m_Default_Timeout);
    }
    m_strSensorInfo = Widen(info);

    UpdateData(false);
    EnableControls(1);
}

void CCorvConfigToolDlg::OnExtractorClick() {
    m_nExtractor = m_nExtractor == 0 ? 1 : 0;
    EndChange();
}

void CCorvConfigToolDlg::OnTimeoutEdit() {
    EndChange();
}

void CCorvConfigToolDlg::OnNoneToggle() {
    m_bNoTimeout = m_bNoTimeout == 0 ? 1 : 0;
    if (m_bNoTimeout == 0) {
        m_nTimeout = 15;
        m_Timeout->setEnabled(true);
    } else {
        m_nTimeout = 0;
        m_Timeout->setEnabled(false);
    }
    UpdateData(false);
    EndChange();
}

void CCorvConfigToolDlg::OnBaudSelection() {
    const int row = m_Baud->currentIndex();
    if (row < 0) {
        m_nBaudCode = 0;
        m_Prompts.Message(this, QString::fromLatin1(kSelectBaud), IDialogPrompts::Icon::None);
        return;
    }
    m_nBaudCode = m_Baud->itemData(row).toInt();
    EnableControls(2);
    SetStatus(QString::fromLatin1(kChangedStatus));
    m_bChanged = true;
}

bool CCorvConfigToolDlg::SaveToSensor() {
    UpdateData(true);
    if (m_Baud->currentIndex() < 0 || m_nBaudCode == 0) {
        m_Prompts.Message(this, QString::fromLatin1(kSelectBaud), IDialogPrompts::Icon::None);
        return false;
    }
    const Action action(*this);
    ConfigContext context;
    PrepareContext(context);
    context.m_Restart_Wait = [this](uint32_t ms) { WaitForRestart(ms); };
    SensorConfig config;
    std::memset(&config, 0, sizeof config);
    config.m_Baud_Code = m_nBaudCode;
    config.m_Extractor = static_cast<uint16_t>(m_nExtractor & 0xFFFF);
    config.m_Default_Timeout = static_cast<uint16_t>(m_nTimeout & 0xFFFF);

    SetStatus(QStringLiteral("Saving sensor configuration..."));
    if (context.Save(config) != 0) {
        m_Prompts.Message(this,
                          QStringLiteral("Error Saving Sensor Configuration!\n") +
                              QString::fromStdWString(context.m_Message),
                          IDialogPrompts::Icon::Error);
        SetStatus(QStringLiteral("Error Saving Sensor Configuration!"));
        return false;
    }
    // The sensor restarts: its absence for a while is no removal.
    m_RestartWaitEnded = NowMs();
    m_RestartGraceUntil = m_RestartWaitEnded + kRestartGraceMs;
    m_Monitor->Resurvey();
    return true;
}

void CCorvConfigToolDlg::WaitForRestart(uint32_t ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    const auto show = [&] {
        const qint64 left = qint64(ms) - clock.elapsed();
        if (left <= 0) {
            loop.quit();
            return;
        }
        SetStatus(
            QStringLiteral("Waiting for the sensor to restart... %1 s").arg((left + 999) / 1000));
        // Next at the turn of the shown second.
        tick.start(int((left - 1) % 1000 + 1));
    };
    connect(&tick, &QTimer::timeout, &loop, show);
    show();
    // Painting, the window system and accessibility are answered; the
    // user's clicks and keys wait until the save is over, as they would
    // behind a blocked thread.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CCorvConfigToolDlg::OnSaveChanges() {
    EnableControls(0);
    if (!SaveToSensor()) {
        return;
    }
    SetStatus(QStringLiteral("Sensor configuration saved!"));
    Control(IDC_COPY)->setEnabled(true);
    m_bChanged = false;
}

void CCorvConfigToolDlg::accept() {
    if (m_Busy) {
        return;
    }
    if (m_bChanged && m_Prompts.AskYesNo(this, QString::fromLatin1(kSaveQuestion)) &&
        !SaveToSensor()) {
        return;
    }
    QDialog::accept();
}

void CCorvConfigToolDlg::reject() {
    // Not in the middle of a save: the sensor would be left restarting with
    // nobody to tell the outcome to.
    if (!m_Busy) {
        QDialog::reject();
    }
}

void CCorvConfigToolDlg::OnSurvey(const std::vector<SurveyRow>& rows, int64_t began) {
    // Back after its save's restart: from now on its absence is a removal.
    if (began >= m_RestartWaitEnded && FindRow(rows, m_ChosenPath)) {
        m_RestartGraceUntil = 0;
    }
    m_Rows = rows;
    m_RowsBegan = began;
    if (m_Busy) {
        m_SurveyPending = true;
        return;
    }
    ApplySurvey();
}

bool CCorvConfigToolDlg::InRestartGrace() const {
    return NowMs() < m_RestartGraceUntil;
}

void CCorvConfigToolDlg::ApplySurvey() {
    const SurveyRow* chosen = FindRow(m_Rows, m_ChosenPath);
    if (m_ChosenPath.empty() && !m_Rows.empty()) {
        // Nothing chosen yet: the first sensor, the one the actions opened.
        chosen = &m_Rows[0];
    } else if (!chosen && !m_SeveralAttached && m_Rows.size() == 1 && !InRestartGrace()) {
        // With one sensor at a time the dialog serves whichever is there, as
        // it always has; one put in the place of another starts afresh.
        chosen = &m_Rows[0];
        if (!m_ChosenGone) {
            ClearSensorFields();
            EnableControls(0);
            m_bChanged = false;
        }
        m_ChosenGone = true;
    }
    if (chosen) {
        m_ChosenPath = chosen->path;
        m_ChosenRow = *chosen;
        if (m_ChosenGone) {
            m_ChosenGone = false;
            SetStatus(QString::fromLatin1(kOpeningStatus));
        }
    } else if (!m_ChosenPath.empty() && !m_ChosenGone) {
        if (m_RowsBegan < m_ChosenSeenAt) {
            // Surveyed before the sensor last answered: ask again.
            m_Monitor->Resurvey();
        } else if (InRestartGrace()) {
            // Looked at again once the restart has had its time.
            QTimer::singleShot(int(m_RestartGraceUntil - NowMs()) + 1, this, [this] {
                if (!m_Busy) {
                    ApplySurvey();
                }
            });
        } else {
            SensorGone();
        }
    }
    m_SeveralAttached = m_SeveralAttached || m_Rows.size() >= 2;
    FillSensorList();
}

void CCorvConfigToolDlg::FillSensorList() {
    std::vector<const SurveyRow*> shown;
    for (const SurveyRow& row : m_Rows) {
        shown.push_back(&row);
    }
    // The chosen sensor keeps its line while it restarts.
    if (!m_ChosenGone && !m_ChosenPath.empty() && !FindRow(m_Rows, m_ChosenPath)) {
        shown.push_back(&m_ChosenRow);
    }
    QStringList lines;
    QStringList paths;
    int current = -1;
    for (const SurveyRow* row : shown) {
        if (!m_ChosenGone && row->path == m_ChosenPath) {
            current = lines.size();
        }
        lines << SensorLine(*row);
        paths << QString::fromStdString(row->path);
    }
    if (lines.isEmpty()) {
        lines << QString::fromLatin1(kNoSensor);
        paths << QString();
        current = 0;
    }
    QStringList before;
    for (int i = 0; i < m_Sensor->count(); ++i) {
        before << m_Sensor->itemText(i);
    }
    const QScopedValueRollback<bool> own(m_Updating, true);
    if (before != lines) {
        // Only when something changed: a refill would close a list the
        // user has open.
        m_Sensor->clear();
        for (int i = 0; i < lines.size(); ++i) {
            m_Sensor->addItem(lines[i], paths[i]);
        }
    }
    m_Sensor->setCurrentIndex(current);
}

void CCorvConfigToolDlg::SensorGone() {
    m_ChosenGone = true;
    ClearSensorFields();
    EnableControls(0);
    m_bChanged = false;
    const int64_t serial = m_ChosenRow.Serial();
    SetStatus(serial >= 0 ? QStringLiteral("Sensor %1 disconnected").arg(serial)
                          : QStringLiteral("Sensor disconnected"));
}

void CCorvConfigToolDlg::OnSensorSelection() {
    if (m_Busy || m_Updating) {
        return;
    }
    const int row = m_Sensor->currentIndex();
    const std::string path =
        row < 0 ? std::string() : m_Sensor->itemData(row).toString().toStdString();
    if (path.empty() || (path == m_ChosenPath && !m_ChosenGone)) {
        // No sensor behind the line ("No sensor found", a route that could
        // not be told), or the one already chosen.
        FillSensorList();
        return;
    }
    // Changes belong to the sensor they were made for.
    if (m_bChanged && m_Prompts.AskYesNo(this, QString::fromLatin1(kSaveQuestion)) &&
        !SaveToSensor()) {
        FillSensorList();
        return;
    }
    const SurveyRow* chosen = FindRow(m_Rows, path);
    if (!chosen) {
        FillSensorList(); // gone while the question was open
        return;
    }
    m_ChosenPath = path;
    m_ChosenRow = *chosen;
    m_ChosenGone = false;
    m_RestartGraceUntil = 0;
    ClearSensorFields();
    m_strSensorInfo.clear();
    EnableControls(0);
    m_bChanged = false;
    FillSensorList();
    OnQuery();
}

void CCorvConfigToolDlg::OnCopy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    const std::string bytes = Narrow(m_strSensorInfo);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), QByteArray(bytes.data(), int(bytes.size())));
    clipboard->setMimeData(data);
    Control(IDC_COPY)->setEnabled(false);
}

void CCorvConfigToolDlg::OnDiagnostics() {
    if (m_Busy) {
        return;
    }
    UpdateData(true);
    QString folder;
    if (m_Prompts.BrowseForFolder(this, QStringLiteral("Please select a directory"), folder) != 1) {
        return;
    }
    const Action action(*this);
    SetStatus(QStringLiteral("Saving sensor diagnosics. Please wait..."));
    ConfigContext context;
    context.m_Sensor.path = m_ChosenPath;
    const std::string narrow = Narrow(folder.toStdWString());
    CBackupProgressDlg progress(this);
    progress.Begin();
    const bool written = BackupFileSystem(
        narrow.c_str(), context, nullptr,
        [&progress](std::size_t done, std::size_t found) { progress.SetFiles(done, found); });
    progress.hide();
    if (written) {
        SetStatus(QStringLiteral("Successfuly saved sensor diagnosics!"));
        Control(IDC_DIAGNOSTICS)->setEnabled(false);
    } else {
        SetStatus(QStringLiteral("Error saving sensor diagnosics!"));
    }
}
