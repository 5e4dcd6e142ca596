// Everything modal the main dialog asks or tells the user goes through this
// interface, so the dialog runs the same with a person or with a test that
// answers in place of one.
#pragma once

#include <QString>

class QDialog;
class QWidget;

class IDialogPrompts {
public:
    enum class Icon { None, Error, Warning, Question };

    virtual ~IDialogPrompts() = default;
    // A message with an OK button; returns when it is dismissed.
    virtual void Message(QWidget* owner, const QString& text, Icon icon) = 0;
    // A question with the question icon and Yes and No buttons; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& text) = 0;
    // The folder browser: 1 (OK) with path set (empty when the choice has no
    // file-system path) or 2 (Cancel).
    virtual int BrowseForFolder(QWidget* owner, const QString& title, QString& path) = 0;
    // Runs a companion dialog (the about box) modally; its result.
    virtual int RunDialog(QDialog& dialog) = 0;
};

// The real thing: message boxes, the folder browser, modal loops. The
// browser opens where the last folder was chosen in this run, at first in the
// user's home folder; nothing of it outlives the program.
class QtDialogPrompts : public IDialogPrompts {
public:
    void Message(QWidget* owner, const QString& text, Icon icon) override;
    bool AskYesNo(QWidget* owner, const QString& text) override;
    int BrowseForFolder(QWidget* owner, const QString& title, QString& path) override;
    int RunDialog(QDialog& dialog) override;

private:
    QString m_LastFolder;
};

// The caption of the program's message boxes.
QString MessageCaption();
