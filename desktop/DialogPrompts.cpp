// The program's modal prompts with the toolkit's message box and the folder
// browser.
#include "DialogPrompts.h"

#include "YABFFW.h"

#include <QDialog>
#include <QMessageBox>

QString MessageCaption() {
    return QStringLiteral("CorvConfigTool");
}

void QtDialogPrompts::Message(QWidget* owner, const QString& text, Icon icon) {
    // Icon::None leaves this value in place, so the box shows no icon.
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::Error:
        shown = QMessageBox::Critical;
        break;
    case Icon::Warning:
        shown = QMessageBox::Warning;
        break;
    case Icon::Question:
        shown = QMessageBox::Question;
        break;
    case Icon::None:
        break;
    }
    QMessageBox box(shown, MessageCaption(), text, QMessageBox::Ok, owner);
    box.exec();
}

bool QtDialogPrompts::AskYesNo(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Question, MessageCaption(), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    // Escape counts as No here, because the message box takes its single No button as the escape
    // button.
    return box.exec() == QMessageBox::Yes;
}

int QtDialogPrompts::BrowseForFolder(QWidget* owner, const QString& title, QString& path) {
    CYABFFW browser(owner, title);
    browser.SetStartFolder(m_LastFolder);
    const int answer = browser.DoModal();
    // After a cancel neither path nor the remembered folder changes, so the caller's string keeps
    // its old value.
    if (answer == CYABFFW::IDOK) {
        path = browser.GetPath();
        // A choice without a file-system path still returns IDOK with path empty. The remembered
        // folder then stays, so the next browser opens at the last real one.
        if (!path.isEmpty()) {
            m_LastFolder = path;
        }
    }
    return answer;
}

int QtDialogPrompts::RunDialog(QDialog& dialog) {
    return dialog.exec();
}
