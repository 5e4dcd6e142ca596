// The main dialog (resource 102): shows the chosen sensor's identity and
// configuration, writes changes back, copies the information to the
// clipboard and writes the diagnostics archive. Every sensor action runs on
// the dialog's thread through a fresh ConfigContext; the list of sensors is
// kept current by a monitor thread that only ever surveys.
#pragma once

#include "SensorSurvey.h"

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSensorMonitor;
class CXColorStatic;
class ConfigContext;
class IDialogPrompts;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

class CCorvConfigToolDlg : public QDialog {
    Q_OBJECT
public:
    // Questions and messages go to prompts, which must outlive the dialog.
    explicit CCorvConfigToolDlg(IDialogPrompts& prompts, QWidget* parent = nullptr);
    ~CCorvConfigToolDlg() override;

    // Values of the dialog (the first three are bound to controls).
    int m_nExtractor = 0; // radio pair 1002/1003
    int m_bNoTimeout = 1; // check box 1014
    int m_nTimeout = 0;   // edit 1001
    int m_nBaudCode = 0;  // baud rate / 2400
    bool m_bChanged = false;
    std::wstring m_strSensorInfo; // the clipboard text

    // The control with the given resource identifier (also its object name
    // and its "ctrlId" property); null for none.
    QWidget* Control(int id) const;

    // Folder for the contexts' local copies; empty (the default) keeps the
    // context's own, beside the program's bin folder.
    void SetWorkFolder(const std::wstring& folder) { m_WorkFolder = folder; }

    // Moves values between the controls and the members: towards the
    // members when saveAndValidate, else towards the controls. False when a
    // control's text was refused (the user has been told, the control has
    // the focus and the remaining members kept their values).
    bool UpdateData(bool saveAndValidate = true);

    // Window menu command (the nearest thing to a system menu here: the
    // dialog's context menu). 16 shows the about box.
    void OnSysCommand(unsigned id);
    // The window menu with the about entry appended.
    QMenu* WindowMenu() const { return m_WindowMenu; }

    void SetStatus(const QString& text);
    // 0: the eight controls disabled; 1: enabled but Save Changes;
    // 2: all enabled. The timeout edit only without "None".
    void EnableControls(int mode);
    bool SaveToSensor();

    // The interface or pipe path of the chosen sensor; empty before the
    // first survey, when the actions open the first sensor found.
    const std::string& ChosenSensorPath() const { return m_ChosenPath; }
    // Takes a survey of the sensors as the monitor hands it over (public for
    // the tests, which may hand one over themselves).
    // began: when the survey started, on CSensorMonitor::NowMs's clock.
    void OnSurvey(const std::vector<SurveyRow>& rows, int64_t began);

public slots:
    void OnQuery();
    void OnSaveChanges();
    void OnExtractorClick();
    void OnTimeoutEdit();
    void OnBaudSelection();
    void OnNoneToggle();
    void OnCopy();
    void OnDiagnostics();
    void OnSensorSelection();
    void accept() override;
    void reject() override;

protected:
    virtual bool DoDataExchange(bool saveAndValidate);
    virtual bool OnInitDialog();
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void LayOut();
    void SetValueField(int id, const QString& text);
    void EndChange();
    // Marks a change as handled until control is back in the event loop, so
    // that the click which caused it is not taken for a second change.
    void HandledInThisEvent(bool& handled);
    // Whether the mark was set; clears it.
    static bool TakeHandled(bool& handled);

    class Action;
    // A context for one action on the chosen sensor.
    void PrepareContext(ConfigContext& context) const;
    // Brackets a sensor action: no other action, no sensor switch and no
    // survey starts while one runs (the restart wait lets events through).
    void BeginAction();
    void EndAction();
    // The save's restart allowance, counted down on the status line while
    // the dialog keeps answering the window system and accessibility.
    void WaitForRestart(uint32_t ms);
    // The survey into the list, the chosen sensor followed by its path.
    void ApplySurvey();
    void FillSensorList();
    // The chosen sensor has left: controls as after a failed query.
    void SensorGone();
    void ClearSensorFields();
    bool InRestartGrace() const;

    IDialogPrompts& m_Prompts;
    // Set while the dialog itself moves values into the controls: those
    // updates are not the user's changes.
    bool m_Updating = false;
    bool m_ExtractorHandled = false;
    bool m_BaudHandled = false;
    std::wstring m_WorkFolder;
    QIcon m_hIcon;
    QMenu* m_WindowMenu = nullptr;

    // The sensors as last surveyed, and the chosen one by its path.
    std::vector<SurveyRow> m_Rows;
    int64_t m_RowsBegan = 0; // when the survey of m_Rows began
    // When the chosen sensor last answered a query.
    int64_t m_ChosenSeenAt = 0;
    std::string m_ChosenPath;
    SurveyRow m_ChosenRow; // as last seen, kept while it restarts
    bool m_ChosenGone = false;
    // Until then (a monotonic time in ms) the chosen sensor's absence is its
    // restart after a save.
    int64_t m_RestartGraceUntil = 0;
    int64_t m_RestartWaitEnded = 0;
    // Until two sensors were attached at a time, the dialog serves whichever
    // one is attached, as it always has; from then on the chosen one by its
    // path.
    bool m_SeveralAttached = false;
    bool m_Busy = false;
    bool m_SurveyPending = false;
    std::unique_ptr<CSensorMonitor> m_Monitor;

    QPushButton* m_Ok = nullptr;
    QPushButton* m_Cancel = nullptr;
    QLabel* m_SensorCaption = nullptr;
    QComboBox* m_Sensor = nullptr;
    QComboBox* m_Baud = nullptr;
    QLineEdit* m_Timeout = nullptr;
    QCheckBox* m_NoTimeout = nullptr;
    QRadioButton* m_Off = nullptr;
    QRadioButton* m_On = nullptr;
    QButtonGroup* m_ExtractorGroup = nullptr;
    CXColorStatic* m_Status = nullptr;
};
